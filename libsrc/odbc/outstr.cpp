/*
 * Copies strings into caller buffers, cutting what does not fit and answering -1 for a cut.
 * CopyOutText does the work for CopyOutStrTotal and CopyOutTextBytes, which only convert sizes and
 * lengths. CopyOutStr goes through CopyCut instead and reports the length copied, not the full
 * one.
 */
#include "odbc/outstr.h"

#include "util/utf8.h"

#include <cstring>

namespace {

// Copies the first size - 1 bytes and a NUL; size is above 0.
void CopyCut(const char *text, size_t length, void *buffer, uint16_t size)
{
    const size_t n = length < size ? length : size - 1u;
    memcpy(buffer, text, n);
    static_cast<char *>(buffer)[n] = '\0';
}

}  // namespace

int32_t CopyOutStr(const char *text, void *buffer, uint16_t size, uint16_t *lengthOut)
{
    if (!text || !buffer || size == 0)
        return -1;
    const size_t length = strlen(text);
    CopyCut(text, length, buffer, size);
    const bool fits = size >= length + 1;
    if (lengthOut)
        *lengthOut = static_cast<uint16_t>(fits ? length : size - 1u);
    return fits ? 0 : -1;
}

int32_t CopyOutStrTotal(const char *text, void *buffer, uint16_t size, uint16_t *lengthOut)
{
    int64_t length = 0;
    const int32_t rc = CopyOutText(text, buffer, size, &length, false);
    if (lengthOut && text)
        *lengthOut = static_cast<uint16_t>(length);
    return rc;
}

int32_t CopyOutText(const char *text, void *buffer, int64_t room, int64_t *lengthOut, bool wide)
{
    if (!text)
        return -1;
    const int64_t length =
        wide ? utf8_char_count(text, VNX_NTS) : static_cast<int64_t>(strlen(text));
    if (lengthOut)
        *lengthOut = length;
    // A NULL buffer only asks for the length, already stored above.
    if (!buffer)
        return 0;
    // Must precede the subtraction below: room 0 would give n = -1, a huge size once cast for
    // memcpy.
    if (room <= 0)
        return -1;
    // Length 10 with room 8 copies 7, puts the NUL at index 7 and returns -1.
    const int64_t n = std::min(length, room - 1);
    if (wide) {
        auto *out = static_cast<char16_t *>(buffer);
        out[utf8_to_wide_n(text, out, n)] = u'\0';
    } else {
        memcpy(buffer, text, static_cast<size_t>(n));
        static_cast<char *>(buffer)[n] = '\0';
    }
    return n == length ? 0 : -1;
}

int32_t CopyOutTextBytes(const char *text, void *buffer, int64_t bytes, int64_t *lengthOut,
                         bool wide)
{
    const int64_t unit = wide ? static_cast<int64_t>(sizeof(char16_t)) : 1;
    // The division drops an odd byte: 9 bytes wide give room 4, so three characters and the NUL.
    const int32_t rc = CopyOutText(text, buffer, bytes / unit, lengthOut, wide);
    if (lengthOut && text)
        *lengthOut *= unit;
    return rc;
}
