// MD5 message digest (RFC 1321), computed incrementally.
//
// The cursor library keys its cache of key-column information by the digest
// of a table name and makes its row-version values from digests.  A context
// belongs to its caller; after md5_final it must be initialised again.
#pragma once

#include <cstdint>

struct Md5Context {
    uint32_t state[4];     // A B C D
    uint32_t count[2];     // message length in bits, low word first
    unsigned char buffer[64];
};

void md5_init(Md5Context* context);
void md5_update(Md5Context* context, const void* data, uint32_t length);
// The digest comes first, as in the reference interface.
void md5_final(unsigned char digest[16], Md5Context* context);
