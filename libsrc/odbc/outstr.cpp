#include "odbc/outstr.h"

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
    if (!text)
        return -1;
    const size_t length = strlen(text);
    if (lengthOut)
        *lengthOut = static_cast<uint16_t>(length);
    if (!buffer)
        return 0;
    if (size == 0)
        return -1;
    CopyCut(text, length, buffer, size);
    return size >= length + 1 ? 0 : -1;
}
