// Whole-character conversion between UTF-8, UTF-16 and a single-byte
// process code page, into buffers of limited room.
//
// Unlike the UCS-2 routines of utf8.h, these read UTF-16 with its surrogate
// pairs (a four-byte UTF-8 sequence is a pair of units and back) and decode
// UTF-8 strictly: a malformed sequence (a stray or missing continuation
// byte, an overlong form, an encoded surrogate, a code point beyond
// U+10FFFF), like a lone surrogate unit, reads as U+FFFD, replacing the
// longest part of it that could have begun a character; the byte that
// cannot continue it starts the next one.  The code page (single-byte: the
// UTF-8 page takes text as it is) takes one byte per character, '?' for
// every character it lacks (U+FFFD and all characters beyond 16 bits among
// them).
//
// Each routine converts n source units (bytes of UTF-8 and of the code
// page, 16-bit units of UTF-16, which need no alignment) while the next
// whole character fits in `room` target units (negative: no limit), never
// splitting a sequence or a pair, and tells how far it got.  With a null
// `out` it only measures.  No terminator is written.  The code page is
// never longer than its UTF-8, so that conversion may write over its own
// source (`out` == `text`).
#pragma once

#include <cstdint>

struct TextSpan {
    int64_t consumed;  // source units read
    int64_t produced;  // target units written (or that would be)
};

TextSpan utf8_to_utf16_span(const char* text, int64_t n, int64_t room, void* out);
TextSpan utf16_to_utf8_span(const void* units, int64_t n, int64_t room, char* out);
TextSpan utf8_to_cp_span(const char* text, int64_t n, int64_t room, char* out);
// Whether every character of n bytes of UTF-8 has a byte of its own in the
// code page (utf8_to_cp_span writes '?' for one that has none).
bool utf8_fits_cp(const char* text, int64_t n);

// How many of the n bytes from the start are ASCII (below 0x80): text that
// is ASCII throughout is the same in UTF-8 and the code page.
int64_t ascii_prefix(const char* text, int64_t n);

// The longest prefix of n bytes of UTF-8 that does not end inside a
// character: n, less the first bytes of a sequence that the n bytes cut.
int64_t utf8_whole_prefix(const char* text, int64_t n);

