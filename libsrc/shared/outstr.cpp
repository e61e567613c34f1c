/*
 * Copies NUL-terminated texts into caller buffers and reports 0 for a whole copy, -1 for a cut or
 * refused one. CopyOutText does the general work; CopyOutStrTotal narrows its length to 16 bits
 * and CopyOutTextBytes converts between bytes and units around it. CopyOutStr takes its own path
 * through CopyCut and reports the bytes copied instead of the full length.
 */
#include "shared/outstr.h"

#include "shared/form.h"
#include "util/utf8.h"

#include <cstring>

namespace {

// Copies the longest prefix of whole characters that leaves room for a NUL
// in `size` bytes (size is above 0), and the NUL; the bytes copied.
size_t CopyCut(const char *text, size_t length, void *buffer, uint16_t size)
{
    const size_t n = length < size ? length
                                   : static_cast<size_t>(NarrowWholePrefix(text, size - int64_t{1}));
    memcpy(buffer, text, n);
    static_cast<char *>(buffer)[n] = '\0';
    return n;
}

}  // namespace

int32_t CopyOutStr(const char *text, void *buffer, uint16_t size, uint16_t *lengthOut)
{
    if (!text || !buffer || size == 0)
        return -1;
    const size_t length = strlen(text);
    const size_t n = CopyCut(text, length, buffer, size);
    if (lengthOut)
        *lengthOut = static_cast<uint16_t>(n);
    return n == length ? 0 : -1;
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
    if (wide && buffer && room > 0) {
        // A text of ASCII that fits (names, most attributes) in one pass.
        auto *out = static_cast<char16_t *>(buffer);
        for (int64_t i = 0; i < room; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == 0) {
                out[i] = u'\0';
                if (lengthOut)
                    *lengthOut = i;
                return 0;
            }
            // The NUL test comes first, so with room 4 "abc" ends at i = 3, while "abcd" stops
            // here with no slot left for a terminator.
            if (c >= 0x80 || i == room - 1)
                break;  // the general way below writes it again
            out[i] = c;
        }
    }
    const int64_t length =
        wide ? utf8_utf16_length(text, VNX_NTS) : static_cast<int64_t>(strlen(text));
    if (lengthOut)
        *lengthOut = length;
    if (!buffer)
        return 0;
    if (room <= 0)
        return -1;
    int64_t n = std::min(length, room - 1);
    if (wide) {
        auto *out = static_cast<char16_t *>(buffer);
        out[utf8_to_wide_n(text, out, n)] = u'\0';
    } else {
        // Only a cut can split a character: "aé" is 3 bytes, so room 3 gives n = 2, which would
        // keep half of the é, and the prefix shrinks to 1.
        if (n < length)
            n = NarrowWholePrefix(text, n);
        memcpy(buffer, text, static_cast<size_t>(n));
        static_cast<char *>(buffer)[n] = '\0';
    }
    return n == length ? 0 : -1;
}

int32_t CopyOutTextBytes(const char *text, void *buffer, int64_t bytes, int64_t *lengthOut,
                         bool wide)
{
    const int64_t unit = wide ? static_cast<int64_t>(sizeof(char16_t)) : 1;
    // The division drops an odd byte: 7 wide bytes give 3 units, two for text and one for the
    // terminator.
    const int32_t rc = CopyOutText(text, buffer, bytes / unit, lengthOut, wide);
    // With a NULL text CopyOutText returns before storing a length, so there is nothing to scale.
    if (lengthOut && text)
        *lengthOut *= unit;
    return rc;
}
