// Copying output strings into caller buffers.  Both helpers store lengths in
// 16 bits and always terminate what they write inside the buffer.
#pragma once

#include <cstdint>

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
