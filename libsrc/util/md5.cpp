// MD5 (see md5.h).  The transform is RFC 1321's, written with a round table
// instead of 64 unrolled steps.

#include "util/md5.h"

#include <cstring>

namespace {

// Computes MD5 digests of data supplied in pieces of any size. A context goes through md5_init,
// any number of md5_update calls and one md5_final, and it carries the chaining state, the message
// length in bits and the bytes of an unfinished block. md5_update feeds whole 64-byte blocks to
// transform, and md5_final pads through md5_update as well, so the last block takes the same path.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// One row per round of 16 steps; within a round the four amounts repeat.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// A 0x80 byte followed by zeros; md5_final uses from 1 to 64 bytes of it.
constexpr unsigned char kPadding[64] = {0x80};

// n must lie between 1 and 31, as shifting by 32 is undefined; kShift stays within that.
uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

void transform(uint32_t state[4], const unsigned char block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // Assembled byte by byte, lowest first, so the host's byte order does not matter: 01 02 03
        // 04 gives 0x04030201.
        x[i] = uint32_t{block[i * 4]} | (uint32_t{block[i * 4 + 1]} << 8) |
               (uint32_t{block[i * 4 + 2]} << 16) | (uint32_t{block[i * 4 + 3]} << 24);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
        case 0: f = (b & c) | (~b & d); k = i; break;
        // Each round visits all 16 words once in its own order; step 17 takes word (5 * 17 + 1) %
        // 16 = 6.
        case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
        }
        // Needs the old a and b, so it is computed before the four variables shift along.
        const uint32_t next = b + rotl(a + f + kSine[i] + x[k], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void store_le(unsigned char* out, const uint32_t* words, int count)
{
    for (int i = 0; i < count; ++i) {
        out[i * 4] = static_cast<unsigned char>(words[i]);
        out[i * 4 + 1] = static_cast<unsigned char>(words[i] >> 8);
        out[i * 4 + 2] = static_cast<unsigned char>(words[i] >> 16);
        out[i * 4 + 3] = static_cast<unsigned char>(words[i] >> 24);
    }
}

}  // namespace

void md5_init(Md5Context* context)
{
    // A count of 0 marks the buffer as empty, so its contents need no clearing.
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void md5_update(Md5Context* context, const void* data, uint32_t length)
{
    const auto* input = static_cast<const unsigned char*>(data);
    // Number of bytes waiting in the buffer, taken before the new length is added.
    uint32_t index = (context->count[0] >> 3) & 0x3F;

    const uint32_t bits = length << 3;
    context->count[0] += bits;
    // A sum smaller than what was added has wrapped, so one is carried into the high word.
    if (context->count[0] < bits) {
        ++context->count[1];
    }
    // Adds the three top bits that length << 3 pushed out.
    context->count[1] += length >> 29;

    const uint32_t part = 64 - index;
    uint32_t i = 0;
    // With 60 bytes waiting and 100 arriving, 4 complete the buffer, the next 64 are transformed
    // straight from the input and the last 32 are kept.
    if (length >= part) {
        std::memcpy(&context->buffer[index], input, part);
        transform(context->state, context->buffer);
        for (i = part; i + 63 < length; i += 64) {
            transform(context->state, input + i);
        }
        index = 0;
    }
    if (length > i) {
        std::memcpy(&context->buffer[index], input + i, length - i);
    }
}

void md5_final(unsigned char digest[16], Md5Context* context)
{
    unsigned char bits[8];
    // Saved before padding, because md5_update counts the padding bytes too.
    store_le(bits, context->count, 2);
    const uint32_t index = (context->count[0] >> 3) & 0x3F;
    // Pads to 56 bytes modulo 64, leaving 8 for the length. 3 waiting bytes take 53; 60 take 60
    // and spill into a second block.
    const uint32_t pad = index < 56 ? 56 - index : 120 - index;
    md5_update(context, kPadding, pad);
    md5_update(context, bits, 8);
    store_le(digest, context->state, 4);
}
