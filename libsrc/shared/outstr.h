// Copying output strings into caller buffers.  CopyOutStr and
// CopyOutStrTotal store lengths in 16 bits; CopyOutText has no such limit
// and writes in either character form.  All of them terminate what they
// write inside the buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

// Copies a NUL-terminated text into a caller buffer of `size` bytes.  Text or
// buffer NULL: -1, nothing written.  The whole text fits: copied with its
// NUL, length = its length, 0.  Size 0: -1, nothing written, length left
// alone.  Otherwise size - 1 bytes and a NUL, length = size - 1, -1.
int32_t CopyOutStr(const char *text, void *buffer, uint16_t size, uint16_t *lengthOut);

// The ODBC rule for output strings.  Text NULL: -1, nothing written.
// Otherwise the full length is stored first (when asked for); buffer NULL:
// 0; the text fits: whole copy, 0; size 0: nothing written, -1; else size - 1
// bytes and a NUL, -1.
int32_t CopyOutStrTotal(const char *text, void *buffer, uint16_t size, uint16_t *lengthOut);

// The same rule in the caller's character form: with `wide` the UTF-8 text
// is written as UTF-16 into a buffer of `room` units and its length counts
// characters; otherwise its bytes are copied into `room` bytes.  The length
// stored is always that of the whole text; a cut copy ends with the longest
// prefix of whole characters that leaves room for the terminator.
int32_t CopyOutText(const char *text, void *buffer, int64_t room, int64_t *lengthOut, bool wide);

// CopyOutText for the functions whose buffer size and length count bytes in
// either form (attributes, information, descriptor and diagnostic fields):
// a wide buffer of `bytes` holds bytes / 2 characters, and the length
// stored is twice the character count.
int32_t CopyOutTextBytes(const char *text, void *buffer, int64_t bytes, int64_t *lengthOut,
                         bool wide);

// Stores a length into an application's length field (16 or 32 bits), the
// largest value the field holds when the length exceeds it.
template <class Len>
void StoreOutLength(Len *field, int64_t length)
{
    if (field)
        *field = static_cast<Len>(std::min<int64_t>(length, std::numeric_limits<Len>::max()));
}

// An output text of a call: CopyOutText into the caller's buffer, the whole
// length into the caller's length field.  True when a buffer was given and
// cut the text (the call's 01004).
template <class Len>
bool PutOutText(const char *text, void *buffer, int64_t room, Len *lengthField, bool wide)
{
    int64_t length = 0;
    const bool cut = CopyOutText(text, buffer, room, &length, wide) != 0;
    StoreOutLength(lengthField, length);
    return cut && buffer;
}
