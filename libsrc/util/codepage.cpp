// Windows-1252 conversion (see codepage.h).

#include "util/codepage.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "util/utf8.h"

namespace {

// Bytes 80-9F; the rest of the page is Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr unsigned char kUnmappable = '?';

int64_t text_length(const char* text, int64_t n)
{
    if (n == VNX_NTS) {
        return static_cast<int64_t>(std::strlen(text));
    }
    return n < 0 ? 0 : n;
}

int64_t text_length(const char16_t* text, int64_t n)
{
    if (n == VNX_NTS) {
        return wide_strlen(text);
    }
    return n < 0 ? 0 : n;
}

void store16(uint16_t* target, int64_t value)
{
    if (target != nullptr) {
        *target = static_cast<uint16_t>(value);
    }
}

}  // namespace

char16_t cp_byte_to_wide(unsigned char byte)
{
    if (byte >= 0x80 && byte < 0xA0) {
        return kHigh[byte - 0x80];
    }
    return byte;
}

unsigned char cp_wide_to_byte(char16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        return static_cast<unsigned char>(unit);
    }
    for (size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == unit) {
            return static_cast<unsigned char>(0x80 + i);
        }
    }
    return kUnmappable;
}

void cp_to_wide_n(const char* text, int64_t n, char16_t* out)
{
    for (int64_t i = 0; i < n; ++i) {
        out[i] = cp_byte_to_wide(static_cast<unsigned char>(text[i]));
    }
}

void wide_to_cp_n(const char16_t* text, int64_t n, char* out)
{
    for (int64_t i = 0; i < n; ++i) {
        out[i] = static_cast<char>(cp_wide_to_byte(text[i]));
    }
}

char* wide_to_ansi_ndup(const char16_t* text, int64_t n)
{
    if (text == nullptr) {
        return nullptr;
    }
    n = text_length(text, n);
    auto* out = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (out != nullptr) {
        wide_to_cp_n(text, n, out);
        out[n] = '\0';
    }
    return out;
}

char16_t* ansi_to_wide_ndup(const char* text, int64_t n)
{
    if (text == nullptr) {
        return nullptr;
    }
    n = text_length(text, n);
    auto* out = static_cast<char16_t*>(std::calloc(static_cast<size_t>(n) + 1, sizeof(char16_t)));
    if (out != nullptr) {
        cp_to_wide_n(text, n, out);
        out[n] = 0;
    }
    return out;
}

char* wide_to_ansi_dup(const char16_t* text)
{
    return wide_to_ansi_ndup(text, VNX_NTS);
}

int32_t ansi_to_wide_out(const char* text, char16_t* out, int64_t size, uint16_t* length)
{
    if (text == nullptr) {
        return -1;
    }
    const auto len = static_cast<int64_t>(std::strlen(text));
    store16(length, len * 2);
    if (out == nullptr) {
        return 0;
    }
    const int64_t room = size / 2;
    if (room >= len + 1) {
        cp_to_wide_n(text, len, out);
        out[len] = 0;
        return 0;
    }
    if (room <= 0) {
        return -1;
    }
    cp_to_wide_n(text, room - 1, out);
    out[room - 1] = 0;
    return -1;
}

char16_t* ansi_to_wide_copy(char16_t* out, const char* text)
{
    if (out == nullptr || text == nullptr) {
        return out;
    }
    const auto len = static_cast<int64_t>(std::strlen(text));
    cp_to_wide_n(text, len, out);
    out[len] = 0;
    return out;
}

char16_t* ansi_to_wide_buf(char16_t* out, const char* text, int64_t size)
{
    if (out == nullptr || text == nullptr || size <= 0) {
        return out;
    }
    const auto len = static_cast<int64_t>(std::strlen(text));
    const int64_t n = size >= len + 1 ? len : size - 1;
    cp_to_wide_n(text, n, out);
    out[n] = 0;
    return out;
}

char* wide_to_ansi_buf(char* out, const char16_t* text, int64_t size)
{
    if (out == nullptr || text == nullptr || size <= 0) {
        return out;
    }
    const int64_t len = wide_strlen(text);
    const int64_t n = size >= len + 1 ? len : size - 1;
    wide_to_cp_n(text, n, out);
    out[n] = '\0';
    return out;
}

int32_t wide_copy_buf(const char16_t* src, char16_t* out, uint16_t size, uint16_t* length)
{
    if (src == nullptr || out == nullptr) {
        return -1;
    }
    const int64_t len = wide_strlen(src);
    if (size >= len + 1) {
        std::memcpy(out, src, static_cast<size_t>(len + 1) * sizeof(char16_t));
        store16(length, len);
        return 0;
    }
    if (size == 0) {
        return -1;
    }
    std::memcpy(out, src, size * sizeof(char16_t));
    out[size - 1] = 0;
    store16(length, size - 1);
    return -1;
}

int32_t wide_copy_out(const char16_t* src, char16_t* out, uint16_t size, uint16_t* length)
{
    if (src == nullptr) {
        return -1;
    }
    store16(length, wide_strlen(src));
    if (out == nullptr) {
        return 0;
    }
    return wide_copy_buf(src, out, size, nullptr);
}

char* ansi_to_utf8_buf(char* out, const char* text, int64_t size)
{
    if (out == nullptr || text == nullptr) {
        return out;
    }
    char16_t* wide = ansi_to_wide_ndup(text, VNX_NTS);
    if (wide == nullptr) {
        return out;
    }
    const int64_t needed = wide_utf8_length(wide, VNX_NTS);
    if (size >= needed + 1) {
        out[wide_to_utf8_bytes(wide, out, size)] = '\0';
    } else if (size > 0) {
        out[wide_to_utf8_bytes(wide, out, size - 1)] = '\0';
    }
    std::free(wide);
    return out;
}
