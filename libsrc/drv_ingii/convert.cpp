// Result value conversion and the text conversions through OpenAPI.

#include "drv_ingii/convert.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/statement.h"
#include "shared/dataset.h"
#include "shared/form.h"
#include "util/codepage.h"
#include "util/log.h"
#include "util/strutil.h"
#include "util/textspan.h"
#include "util/utf8.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr uint16_t kRenderLength = 64;
constexpr std::string_view kMonths = "janfebmaraprmayjunjulaugsepoctnovdec";

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

IIAPI_DESCRIPTOR TextDescriptor(IIAPI_DT_ID type, uint16_t length)
{
    IIAPI_DESCRIPTOR d{};
    d.ds_dataType = type;
    d.ds_nullable = FALSE;
    d.ds_length = length;
    return d;
}

// IIapi_convertData of a value into `type` of `length` bytes in `out`;
// the converted length, or -1 on failure.
int32_t Convert(const IIAPI_DESCRIPTOR &src, const IIAPI_DATAVALUE &value, IIAPI_DT_ID type,
                uint16_t length, void *out)
{
    IIAPI_CONVERTPARM cv{};
    cv.cv_srcDesc = src;
    cv.cv_srcDesc.ds_columnName = nullptr;
    cv.cv_srcValue = value;
    cv.cv_dstDesc = TextDescriptor(type, length);
    cv.cv_dstValue.dv_value = out;
    IIapi_convertData(&cv);
    if (cv.cv_status != IIAPI_ST_SUCCESS)
        return -1;
    return cv.cv_dstValue.dv_length;
}

uint16_t CountPrefix(const void *value)
{
    uint16_t n;
    std::memcpy(&n, value, sizeof n);
    return n;
}

int32_t Digits(const char *t, size_t pos, size_t count)
{
    int32_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        const unsigned d = static_cast<unsigned char>(t[pos + i]) - unsigned{'0'};
        if (d > 9)
            break;
        n = n * 10 + static_cast<int32_t>(d);
    }
    return n;
}

int64_t SignedInt(const IIAPI_DATAVALUE &v)
{
    switch (v.dv_length) {
    case 1:
        return *static_cast<const int8_t *>(v.dv_value);
    case 2: {
        int16_t x;
        std::memcpy(&x, v.dv_value, sizeof x);
        return x;
    }
    case 4: {
        int32_t x;
        std::memcpy(&x, v.dv_value, sizeof x);
        return x;
    }
    default: {
        int64_t x;
        std::memcpy(&x, v.dv_value, sizeof x);
        return x;
    }
    }
}

char *Dup(std::string_view text)
{
    auto *out = static_cast<char *>(std::malloc(text.size() + 1));
    if (out) {
        std::memcpy(out, text.data(), text.size());
        out[text.size()] = '\0';
    }
    return out;
}

void StoreU16(uint8_t *cell, uint16_t n) { std::memcpy(cell, &n, sizeof n); }
void StoreU32(uint8_t *cell, uint32_t n) { std::memcpy(cell, &n, sizeof n); }

void StoreWideMarker(char16_t *dest, uint32_t limit, std::string_view marker)
{
    const size_t n = std::min<size_t>(marker.size(), limit);
    for (size_t i = 0; i < n; ++i)
        dest[i] = static_cast<char16_t>(marker[i]);
    dest[n] = 0;
}

// The ANSI driver's narrow text is the process code page: where that is a
// single-byte page national characters become text of that page ('?' for
// characters it cannot hold), one byte each, so a value fits the
// description's character count.  Where the narrow text is UTF-8 (the
// Unicode driver, or a UTF-8 code page) they take the session's character
// set.
bool NationalAsCodePage() { return !NarrowTextIsUtf8(); }

// `count` UCS-2 characters (not necessarily aligned) as code-page text.
std::string CodePageText(const void *units, size_t count)
{
    if (count == 0)
        return {};
    std::u16string wide(count, u'\0');
    std::memcpy(wide.data(), units, count * 2);
    std::string out(count, '\0');
    wide_to_cp_n(wide.data(), static_cast<int64_t>(count), out.data());
    return out;
}

// National text (UCS-2, surrogate pairs allowed) as server text, UTF-8: the
// narrow form of every cell.  A fixed-length value keeps its `pad`
// characters.
std::string NationalServerText(const void *units, size_t count, size_t pad = 0)
{
    std::string out(3 * count, '\0');
    out.resize(static_cast<size_t>(
        utf16_to_utf8_span(units, static_cast<int64_t>(count), -1, out.data()).produced));
    if (count < pad)
        out.append(pad - count, ' ');
    return out;
}

// White space as the C locale has it: blank, tab, newline, vertical tab,
// form feed, carriage return.
constexpr bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Cuts trailing white space of a NUL-terminated text; its new length.
size_t RightTrim(char *text)
{
    size_t n = std::strlen(text);
    const size_t whole = n;
    while (n > 0 && IsBlank(text[n - 1]))
        --n;
    if (n < whole)
        text[n] = '\0';
    return n;
}

// The two digits of each packed byte, high nibble first (a nibble above 9
// reads as 0).
constexpr auto kPackedDigitPairs = [] {
    std::array<char, 512> pairs{};
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned hi = b >> 4, lo = b & 0x0Fu;
        pairs[2 * b] = static_cast<char>('0' + (hi > 9 ? 0 : hi));
        pairs[2 * b + 1] = static_cast<char>('0' + (lo > 9 ? 0 : lo));
    }
    return pairs;
}();

// A packed decimal as the text its rendering gives ("-123.45", "0.50"),
// into `out` of at least 42 bytes, NUL-terminated; its length, or -1 for a
// value the rendering path must take: one that is not the packed form of
// its precision (a number that no packed decimal holds, which the library
// sends in a form of its own and renders whole).
int DecimalText(const IIAPI_DESCRIPTOR &d, const IIAPI_DATAVALUE &v, char *out)
{
    const int precision = d.ds_precision;
    const int scale = d.ds_scale;
    if (precision < 0 || precision > 39 || scale < 0 || scale > precision)
        return -1;
    const int bytes = precision / 2 + 1;
    if (v.dv_length != bytes)
        return -1;
    const auto *packed = static_cast<const unsigned char *>(v.dv_value);
    const int nibbles = bytes * 2 - 1;
    const int intDigits = nibbles - scale;
    // The digits unpacked in one pass, two from each byte's table entry; the
    // sign nibble's place after the last digit is written but never read.
    // The whole zero bytes that lead the integer digits are only leading
    // zeros: the unpacking starts after them.
    int skip = 0;
    for (uint32_t word; 2 * skip + 8 <= intDigits; skip += 4) {
        std::memcpy(&word, packed + skip, sizeof word);
        if (word != 0)
            break;
    }
    while (2 * skip + 2 <= intDigits && packed[skip] == 0)
        ++skip;
    char digits[40];
    for (int i = skip; i < bytes; ++i)
        std::memcpy(digits + 2 * i, kPackedDigitPairs.data() + 2 * packed[i], 2);
    const int sign = packed[bytes - 1] & 0x0F;
    int first = 2 * skip;
    while (first < intDigits && digits[first] == '0')
        ++first;
    bool zero = first == intDigits;
    for (int i = intDigits; zero && i < nibbles; ++i)
        zero = digits[i] == '0';
    int n = 0;
    if ((sign == 0x0D || sign == 0x0B) && !zero)
        out[n++] = '-';
    if (first == intDigits)
        out[n++] = '0';
    std::memcpy(out + n, digits + first, static_cast<size_t>(intDigits - first));
    n += intDigits - first;
    if (scale > 0) {
        out[n++] = '.';
        std::memcpy(out + n, digits + intDigits, static_cast<size_t>(scale));
        n += scale;
    }
    out[n] = '\0';
    return n;
}

}  // namespace

int32_t IIMonthNumber(const char *three)
{
    for (size_t i = 0; i + 3 <= kMonths.size(); i += 3)
        if (std::strncmp(three, kMonths.data() + i, 3) == 0)
            return static_cast<int32_t>(i / 3 + 1);
    return 0;
}

namespace {

// The rendering of a timestamp, "yyyy-mm-dd hh:mm:ss.ffffff", read at its
// fixed places; false, with nothing set, for any other text.
bool ParseIsoTimestamp(const char *t, RenderedDate &d)
{
    if (t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':' || t[19] != '.')
        return false;
    bool digits = true;
    const auto pair = [&](size_t at) {
        const unsigned hi = static_cast<unsigned char>(t[at]) - unsigned{'0'};
        const unsigned lo = static_cast<unsigned char>(t[at + 1]) - unsigned{'0'};
        digits = digits && hi <= 9 && lo <= 9;
        return static_cast<int32_t>(hi * 10 + lo);
    };
    const int32_t century = pair(0), year = pair(2), month = pair(5), day = pair(8);
    const int32_t hour = pair(11), minute = pair(14), second = pair(17);
    const int32_t f1 = pair(20), f2 = pair(22), f3 = pair(24);
    if (!digits)
        return false;
    d = RenderedDate{century * 100 + year, month, day, hour, minute, second,
                     (f1 * 100 + f2) * 100 + f3};
    return true;
}

// The rendering of a date, "yyyy-mm-dd" and blanks (or its end), read at
// its fixed places; false, with nothing set, for any other text.
bool ParseIsoDate(const char *t, RenderedDate &d)
{
    if (t[4] != '-' || t[7] != '-' || (t[10] != ' ' && t[10] != '\0'))
        return false;
    if (t[10] == ' ' && t[11] != ' ' && t[11] != '\0')
        return false;  // a time follows
    unsigned digits[8];
    constexpr int kAt[8] = {0, 1, 2, 3, 5, 6, 8, 9};
    for (int i = 0; i < 8; ++i) {
        digits[i] = static_cast<unsigned char>(t[kAt[i]]) - unsigned{'0'};
        if (digits[i] > 9)
            return false;
    }
    d = RenderedDate{static_cast<int32_t>(((digits[0] * 10 + digits[1]) * 10 + digits[2]) * 10 + digits[3]),
                     static_cast<int32_t>(digits[4] * 10 + digits[5]),
                     static_cast<int32_t>(digits[6] * 10 + digits[7]), 0, 0, 0, 0};
    return true;
}

}  // namespace

RenderedDate ParseRenderedDate(const char *t)
{
    RenderedDate d{};
    if (ParseIsoTimestamp(t, d))
        return d;
    if (ParseIsoDate(t, d))
        return d;
    size_t timeAt;
    if (t[2] == '-') {
        d.day = Digits(t, 0, 2);
        d.month = IIMonthNumber(t + 3);
        d.year = Digits(t, 7, 4);
        timeAt = 12;
    } else if (t[2] == '/') {
        d.day = Digits(t, 0, 2);
        d.month = Digits(t, 3, 2);
        if (t[8] != ' ') {
            d.year = Digits(t, 6, 4);
            timeAt = 11;
        } else {
            d.year = 1900 + Digits(t, 6, 2);
            timeAt = 9;
        }
    } else if (t[2] == '.') {
        d.day = Digits(t, 0, 2);
        d.month = Digits(t, 3, 2);
        d.year = Digits(t, 6, 4);
        timeAt = 11;
    } else if (t[4] == '-') {
        d.year = Digits(t, 0, 4);
        d.month = Digits(t, 5, 2);
        d.day = Digits(t, 8, 2);
        timeAt = 11;
    } else {
        d.year = 1900 + Digits(t, 0, 2);
        d.month = Digits(t, 2, 2);
        d.day = Digits(t, 4, 2);
        timeAt = 7;
    }
    if (t[timeAt] != ' ' && t[timeAt] != '\0') {
        d.hour = Digits(t, timeAt, 2);
        d.minute = Digits(t, timeAt + 3, 2);
        d.second = Digits(t, timeAt + 6, 2);
        if (t[timeAt + 8] == '.')
            d.fraction = Digits(t, timeAt + 9, 6);
    }
    return d;
}

namespace {

// The seconds of a rendered time ("hh:mm:ss" at `at`) with P digits of
// their fraction: more only where they are not zero, and at least P; the
// zone or whatever follows stays.
void FitFraction(std::string &text, size_t at, int32_t P)
{
    const size_t point = at + 8;
    if (text.size() < point || text.compare(at + 2, 1, ":") != 0 || text.compare(at + 5, 1, ":") != 0)
        return;
    size_t end = point;
    std::string digits;
    if (end < text.size() && text[end] == '.')
        for (++end; end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])); ++end)
            digits += text[end];
    const size_t keep = std::max<size_t>(static_cast<size_t>(std::max(P, 0)), digits.find_last_not_of('0') + 1);
    digits.resize(keep, '0');
    text.replace(point, end - point, digits.empty() ? std::string() : "." + digits);
}

// The fraction of "hh:mm:ss[.f...]" in billionths, or 0.
uint32_t RenderedFraction(const char *text)
{
    if (text[8] != '.')
        return 0;
    uint32_t f = 0;
    int n = 0;
    for (const char *p = text + 9; n < 9 && *p >= '0' && *p <= '9'; ++p, ++n)
        f = f * 10 + static_cast<uint32_t>(*p - '0');
    for (; n < 9; ++n)
        f *= 10;
    return f;
}

// The types whose text is the conversion's rendering of the value.
bool RendersByConversion(int type)
{
    switch (std::abs(type)) {
    case IIAPI_DTE_TYPE:
    case IIAPI_DATE_TYPE:
    case IIAPI_MNY_TYPE:
    case IIAPI_TMWO_TYPE:
    case IIAPI_TMTZ_TYPE:
    case IIAPI_TIME_TYPE:
    case IIAPI_TSWO_TYPE:
    case IIAPI_DEC_TYPE:
    case IIAPI_TSTZ_TYPE:
    case IIAPI_TS_TYPE:
    case IIAPI_INTYM_TYPE:
    case IIAPI_INTDS_TYPE:
        return true;
    default:
        return false;
    }
}

// The rendering of such a value, terminated, into a buffer of length + 1
// bytes, zeros after a rendering shorter than the blank-padded one; false
// when the conversion fails.
bool RenderInto(const IIAPI_DESCRIPTOR &d, const IIAPI_DATAVALUE &v, char *buffer,
                uint16_t length = kRenderLength)
{
    const int32_t n = Convert(d, v, IIAPI_CHA_TYPE, length, buffer);
    if (n < 0)
        return false;
    const int32_t end = std::min<int32_t>(n, length);
    std::memset(buffer + end, 0, static_cast<size_t>(length + 1 - end));
    return true;
}

// The cell of a date, time or timestamp straight from the value's fields,
// where the library gives them (IIAPI_DTPARTS) and they are the fields its
// text would show: a date or timestamp into a date or timestamp cell, a
// time into a time cell.  False leaves the value to its text.
bool DateTimeFieldsInto(const IIAPI_DESCRIPTOR &d, const IIAPI_DATAVALUE &v, int cellType, uint8_t *cell)
{
    const int type = d.ds_dataType;
    const bool dated = type == IIAPI_DATE_TYPE || type == IIAPI_TSWO_TYPE || type == IIAPI_TS_TYPE;
    const bool timed = type == IIAPI_TMWO_TYPE || type == IIAPI_TIME_TYPE;
    const bool timeCell = cellType == CTYPE_TIME || cellType == CTYPE_TIME2;
    if (timeCell ? !timed : !dated)
        return false;
    IIAPI_DTPARTS parts;
    if (Convert(d, v, IIAPI_DTPARTS_TYPE, sizeof parts, &parts) != static_cast<int32_t>(sizeof parts))
        return false;
    uint16_t fields[6] = {static_cast<uint16_t>(parts.dp_year), parts.dp_month, parts.dp_day,
                          parts.dp_hour, parts.dp_minute, parts.dp_second};
    const uint32_t fraction = parts.dp_nanosecond;
    switch (cellType) {
    case CTYPE_DATE:
        std::memcpy(cell, fields, 6);
        break;
    case CTYPE_TIME:
        std::memcpy(cell, fields + 3, 6);
        break;
    case CTYPE_TIME2:
        // The fraction after two bytes of padding.
        std::memcpy(cell, fields + 3, 6);
        std::memset(cell + 6, 0, 2);
        std::memcpy(cell + 8, &fraction, 4);
        break;
    default:
        std::memcpy(cell, fields, 12);
        std::memcpy(cell + 12, &fraction, 4);
        break;
    }
    return true;
}

}  // namespace

std::string IIRealText(const void *real, uint16_t width)
{
    IIAPI_DESCRIPTOR d = TextDescriptor(IIAPI_FLT_TYPE, width);
    IIAPI_DATAVALUE v{};
    v.dv_length = width;
    v.dv_value = const_cast<void *>(real);
    char buffer[kRenderLength + 2];
    if (Convert(d, v, IIAPI_VCH_TYPE, sizeof buffer, buffer) < 0)
        return {};
    return std::string(buffer + 2, std::min<size_t>(CountPrefix(buffer), kRenderLength));
}

uint32_t IIValue2String(const IIAPI_DESCRIPTOR *descr, const IIAPI_DATAVALUE *value, char **text)
{
    *text = nullptr;
    const IIAPI_DESCRIPTOR &d = *descr;
    const IIAPI_DATAVALUE &v = *value;
    if (RendersByConversion(d.ds_dataType)) {
        // A value longer than the renderings of its kind (a decimal in text
        // form) renders in as many characters as its description has bytes;
        // a packed decimal in its digits, a sign, a point and a leading zero.
        uint16_t length = std::max<uint16_t>(kRenderLength, d.ds_length);
        if (std::abs(d.ds_dataType) == IIAPI_DEC_TYPE)
            length = std::max<uint16_t>(length, static_cast<uint16_t>(d.ds_precision + 3));
        std::string buffer(length + 1u, '\0');
        *text = Dup(RenderInto(d, v, buffer.data(), length) ? buffer.c_str() : "(invalid type)");
        return *text ? kAgOk : kAgMemory;
    }
    std::string out;
    switch (std::abs(d.ds_dataType)) {
    case IIAPI_LOGKEY_TYPE:
    case IIAPI_TABKEY_TYPE: {
        const auto *bytes = static_cast<const unsigned char *>(v.dv_value);
        char hex[4];
        for (uint16_t i = 0; i < v.dv_length; ++i) {
            std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
            out += hex;
        }
        break;
    }
    case IIAPI_CHA_TYPE:
    case IIAPI_CHR_TYPE:
        out.assign(static_cast<const char *>(v.dv_value), v.dv_length);
        out.resize(IIFromServerText(out.data(), out.size(), out.data(), out.size()));
        break;
    case IIAPI_BYTE_TYPE:
        out.assign(static_cast<const char *>(v.dv_value), v.dv_length);
        break;
    case IIAPI_VCH_TYPE:
    case IIAPI_LVCH_TYPE:
    case IIAPI_TXT_TYPE:
    case IIAPI_LTXT_TYPE:
        out.assign(static_cast<const char *>(v.dv_value) + 2, CountPrefix(v.dv_value));
        out.resize(IIFromServerText(out.data(), out.size(), out.data(), out.size()));
        break;
    case IIAPI_VBYTE_TYPE:
    case IIAPI_LBYTE_TYPE:
        out.assign(static_cast<const char *>(v.dv_value) + 2, CountPrefix(v.dv_value));
        break;
    case IIAPI_NCHA_TYPE: {
        const uint16_t length = static_cast<uint16_t>(d.ds_length / 2);
        if (NationalAsCodePage()) {
            // Fixed length: blank-padded to the described characters.
            out = CodePageText(v.dv_value, v.dv_length / 2u);
            if (out.size() < length)
                out.append(length - out.size(), ' ');
            break;
        }
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[length + 1u]);
        if (!buffer)
            return kAgMemory;
        const int32_t n = Convert(d, v, IIAPI_CHA_TYPE, length, buffer.get());
        out = n < 0 ? "(invalid type)" : std::string(buffer.get(), static_cast<size_t>(n));
        break;
    }
    case IIAPI_NVCH_TYPE:
    case IIAPI_LNVCH_TYPE: {
        if (NationalAsCodePage()) {
            out = CodePageText(static_cast<const char *>(v.dv_value) + 2, CountPrefix(v.dv_value));
            break;
        }
        const uint16_t length = static_cast<uint16_t>((d.ds_length - 2) / 2 + 2);
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[length + 1u]);
        if (!buffer)
            return kAgMemory;
        const int32_t n = Convert(d, v, IIAPI_VCH_TYPE, length, buffer.get());
        out = n < 0 ? "(invalid type)" : std::string(buffer.get() + 2, CountPrefix(buffer.get()));
        break;
    }
    case IIAPI_INT_TYPE:
        if (v.dv_length == 1 || v.dv_length == 2 || v.dv_length == 4) {
            out = std::to_string(SignedInt(v));
        } else if (v.dv_length == 8) {
            char buffer[kRenderLength + 1] = {};
            const int32_t n = Convert(d, v, IIAPI_CHA_TYPE, kRenderLength, buffer);
            out = n < 0 ? "(invalid type)" : std::string(buffer, static_cast<size_t>(n));
        } else {
            out = "invalid integer length";
        }
        break;
    case IIAPI_FLT_TYPE: {
        ScopedCLocale c;
        char buffer[400];
        if (v.dv_length == 4) {
            float f;
            std::memcpy(&f, v.dv_value, sizeof f);
            std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(f));
            out = buffer;
        } else if (v.dv_length == 8) {
            double f;
            std::memcpy(&f, v.dv_value, sizeof f);
            std::snprintf(buffer, sizeof buffer, "%f", f);
            out = buffer;
        } else {
            out = "invalid float length";
        }
        break;
    }
    case IIAPI_BOOL_TYPE:
        out = std::to_string(v.dv_length ? SignedInt(v) : 0);
        break;
    default:
        out = "invalid type";
        break;
    }
    *text = Dup(out);
    return *text ? kAgOk : kAgMemory;
}

uint32_t IIValue2Wide(const IIAPI_DESCRIPTOR *descr, const IIAPI_DATAVALUE *value, char16_t *dest,
                      uint32_t limit)
{
    uint32_t n;
    switch (descr->ds_dataType) {
    case IIAPI_CHA_TYPE:
    case IIAPI_CHR_TYPE:
        n = value->dv_length;
        break;
    case IIAPI_VCH_TYPE:
    case IIAPI_LVCH_TYPE:
        n = CountPrefix(value->dv_value);
        break;
    default:
        StoreWideMarker(dest, limit, "invalid type");
        return kAgOk;
    }
    const uint32_t length = (n + 1) * 2 + 2;
    if (length > 0xFFFF) {
        StoreWideMarker(dest, limit, "(invalid type)");
        return kAgOk;
    }
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[length]);
    if (!buffer)
        return kAgMemory;
    if (Convert(*descr, *value, IIAPI_NVCH_TYPE, static_cast<uint16_t>(length), buffer.get()) < 0) {
        StoreWideMarker(dest, limit, "(invalid type)");
        return kAgOk;
    }
    const uint32_t count = std::min<uint32_t>(CountPrefix(buffer.get()), limit);
    std::memcpy(dest, buffer.get() + 2, count * 2u);
    dest[count] = 0;
    return kAgOk;
}

uint32_t IIMoney2Double(const IIAPI_DESCRIPTOR *descr, const IIAPI_DATAVALUE *value, void *dest)
{
    return Convert(*descr, *value, IIAPI_FLT_TYPE, 8, dest) < 0 ? kAgGeneral : kAgOk;
}

uint32_t IINchar2Char(uint32_t srcLength, const char16_t *src, uint32_t dstLength, char *dst)
{
    if (srcLength > 0xFFFF || dstLength > 0xFFFF)
        return kAgGeneral;
    if (NationalAsCodePage()) {
        // As a conversion into a fixed-length text: blank-padded, and a
        // failure when the characters do not fit.
        const std::string text = CodePageText(src, srcLength / 2);
        if (text.size() > dstLength)
            return kAgGeneral;
        std::memcpy(dst, text.data(), text.size());
        std::memset(dst + text.size(), ' ', dstLength - text.size());
        return kAgOk;
    }
    const IIAPI_DESCRIPTOR d = TextDescriptor(IIAPI_NCHA_TYPE, static_cast<uint16_t>(srcLength));
    const IIAPI_DATAVALUE v{FALSE, static_cast<II_UINT2>(srcLength), const_cast<char16_t *>(src)};
    return Convert(d, v, IIAPI_CHA_TYPE, static_cast<uint16_t>(dstLength), dst) < 0 ? kAgGeneral : kAgOk;
}

namespace {

// A counted UCS-2 value as NUL-terminated text of the session's character
// set, through OpenAPI: 0 or 15.
uint32_t NvarcharToSessionText(uint32_t srcLength, const void *src, uint32_t dstLength, char *dst)
{
    if (srcLength > 0xFFFF || dstLength > 0xFFFF || dstLength < 2)
        return kAgGeneral;
    const IIAPI_DESCRIPTOR d = TextDescriptor(IIAPI_NVCH_TYPE, static_cast<uint16_t>(srcLength));
    const IIAPI_DATAVALUE v{FALSE, static_cast<II_UINT2>(srcLength), const_cast<void *>(src)};
    if (Convert(d, v, IIAPI_VCH_TYPE, static_cast<uint16_t>(dstLength), dst) < 0)
        return kAgGeneral;
    const uint16_t n = CountPrefix(dst);
    std::memmove(dst, dst + 2, n);
    dst[n] = '\0';
    return kAgOk;
}

}  // namespace

uint32_t IINvarchar2Varchar(uint32_t srcLength, const void *src, uint32_t dstLength, char *dst)
{
    if (!NationalAsCodePage())
        return NvarcharToSessionText(srcLength, src, dstLength, dst);
    if (srcLength > 0xFFFF || dstLength > 0xFFFF || dstLength < 2 || srcLength < 2)
        return kAgGeneral;
    const uint16_t count = CountPrefix(src);
    if (2u + 2u * count > srcLength || count + 1u > dstLength)
        return kAgGeneral;
    const std::string text = CodePageText(static_cast<const char *>(src) + 2, count);
    std::memcpy(dst, text.data(), text.size());
    dst[text.size()] = '\0';
    return kAgOk;
}

char *IIUtf8ToSessionText(const char *utf8)
{
    // ASCII is the same in every session character set: a text of ASCII
    // alone (most statements) is copied as it is.  The limit is the one of
    // the conversion below, which refuses longer texts.
    const size_t length = std::strlen(utf8);
    if (4 * length + 2 <= 0xFFFF &&
        std::all_of(utf8, utf8 + length, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        auto *copy = static_cast<char *>(std::malloc(length + 1));
        if (copy)
            std::memcpy(copy, utf8, length + 1);
        return copy;
    }
    const int64_t n = utf8_utf16_length(utf8, VNX_NTS);
    std::unique_ptr<char16_t[]> units(new (std::nothrow) char16_t[static_cast<size_t>(n) + 2]);
    if (!units)
        return nullptr;
    const int64_t count = utf8_to_ucs2_n(utf8, units.get() + 1, n);
    units[0] = static_cast<char16_t>(count);
    std::unique_ptr<char, FreeDeleter> result(static_cast<char *>(std::malloc(static_cast<size_t>(4 * count + 3))));
    if (!result)
        return nullptr;
    if (NvarcharToSessionText(static_cast<uint32_t>(2 * count + 2), units.get(),
                              static_cast<uint32_t>(4 * count + 2), result.get()) != kAgOk)
        return nullptr;
    return result.release();
}

bool IINarrowIsCodePage() { return !NarrowTextIsUtf8(); }

size_t IICodePageToUtf8(const char *text, size_t n, char *out)
{
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = cp_byte_to_wide(static_cast<unsigned char>(text[i]));
        if (c < 0x80) {
            out[k++] = static_cast<char>(c);
        } else if (c < 0x800) {
            out[k++] = static_cast<char>(0xC0 | (c >> 6));
            out[k++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out[k++] = static_cast<char>(0xE0 | (c >> 12));
            out[k++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[k++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return k;
}

size_t IIUtf8ToCodePage(const char *text, size_t n, char *out, size_t room)
{
    return static_cast<size_t>(
        utf8_to_cp_span(text, static_cast<int64_t>(n), static_cast<int64_t>(room), out).produced);
}

size_t IIServerTextLength(const char *text, size_t n)
{
    if (!IINarrowIsCodePage())
        return n;
    size_t length = 0;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = cp_byte_to_wide(static_cast<unsigned char>(text[i]));
        length += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
    return length;
}

char *IIToServerText(const char *text, size_t n, size_t *length, bool already)
{
    const bool convert = !already && IINarrowIsCodePage();
    auto *out = static_cast<char *>(std::malloc((convert ? 3 * n : n) + 1));
    if (!out)
        return nullptr;
    size_t k = n;
    if (convert)
        k = IICodePageToUtf8(text, n, out);
    else if (n)
        std::memcpy(out, text, n);
    out[k] = '\0';
    if (length)
        *length = k;
    return out;
}

size_t IIFromServerText(const char *text, size_t n, char *out, size_t room)
{
    if (IINarrowIsCodePage())
        return IIUtf8ToCodePage(text, n, out, room);
    const size_t k = std::min(n, room);
    if (k && out != text)
        std::memmove(out, text, k);
    return k;
}

namespace {

// Any value into its cell: the types and lengths the short path of
// IIValue2Coldata leaves.  Its frame is a large one, kept off that path.
[[gnu::noinline]] uint32_t ValueIntoCell(const AgentStmt *stmt, const IIAPI_DESCRIPTOR *descr,
                                         const IIAPI_DATAVALUE *value, Coldata *column, uint32_t row)
{
    const IIAPI_DATAVALUE &v = *value;
    column->indicators[row] = kIndValue;
    uint8_t *cell = DatasetCell(*column, row);
    const uint32_t w = column->width;
    const int type = descr->ds_dataType;

    // The rendered text of the value, for the cell types that parse text.
    auto render = [&](std::unique_ptr<char, FreeDeleter> &t) -> uint32_t {
        char *raw = nullptr;
        const uint32_t rc = IIValue2String(descr, value, &raw);
        t.reset(raw);
        return rc;
    };
    auto unknownLength = [&](const char *format) {
        log_printf(LOG_LEVEL_ERROR, __FILE__, __LINE__, format, static_cast<int>(v.dv_length));
        return kAgOk;
    };

    switch (column->type) {
    case CTYPE_BIT:
        cell[0] = *static_cast<const uint8_t *>(v.dv_value);
        return kAgOk;
    case CTYPE_STINY:
        if (v.dv_length != 1 && v.dv_length != 2 && v.dv_length != 4)
            return unknownLength("unknown INT length %d");
        cell[0] = *static_cast<const uint8_t *>(v.dv_value);
        return kAgOk;
    case CTYPE_SSHORT: {
        if (v.dv_length != 1 && v.dv_length != 2 && v.dv_length != 4)
            return unknownLength("unknown INT length %d");
        int16_t x;
        if (v.dv_length == 1)
            x = *static_cast<const int8_t *>(v.dv_value);
        else
            std::memcpy(&x, v.dv_value, sizeof x);
        std::memcpy(cell, &x, sizeof x);
        return kAgOk;
    }
    case CTYPE_SLONG: {
        if (v.dv_length != 1 && v.dv_length != 2 && v.dv_length != 4)
            return unknownLength("unknown INT length %d");
        const auto x = static_cast<int32_t>(SignedInt(v));
        std::memcpy(cell, &x, sizeof x);
        return kAgOk;
    }
    case CTYPE_FLOAT:
        if (v.dv_length != 4)
            return unknownLength("unknown FLT length %d");
        std::memcpy(cell, v.dv_value, 4);
        return kAgOk;
    case CTYPE_DOUBLE:
        if (type == IIAPI_MNY_TYPE)
            return IIMoney2Double(descr, value, cell);
        if (v.dv_length != 8)
            return unknownLength("unknown FLT length %d");
        std::memcpy(cell, v.dv_value, 8);
        return kAgOk;
    case CTYPE_DATE:
    case CTYPE_TIME:
    case CTYPE_TIME2:
    case CTYPE_TIMESTAMP: {
        if (DateTimeFieldsInto(*descr, v, column->type, cell))
            return kAgOk;
        // Rendered in place, the common case, or as any other value is.
        // Either way every byte up to the terminator at kRenderLength is
        // set: the conversion pads with blanks, strncpy with zeros.
        char text[kRenderLength + 1];
        if (!RendersByConversion(type) || !RenderInto(*descr, v, text)) {
            std::unique_ptr<char, FreeDeleter> t;
            if (const uint32_t rc = render(t); rc != kAgOk)
                return rc;
            std::strncpy(text, t.get(), kRenderLength);
            text[kRenderLength] = '\0';
        }
        // An empty Ingres date renders as blanks.
        if (text[0] == ' ' || text[0] == '\0') {
            column->indicators[row] = kIndNull;
            return kAgOk;
        }
        uint16_t fields[6] = {};
        uint32_t fraction = 0;
        if (column->type == CTYPE_TIME || column->type == CTYPE_TIME2) {
            fields[0] = static_cast<uint16_t>(Digits(text, 0, 2));
            fields[1] = static_cast<uint16_t>(Digits(text, 3, 2));
            fields[2] = static_cast<uint16_t>(Digits(text, 6, 2));
            std::memcpy(cell, fields, 6);
            if (column->type == CTYPE_TIME2) {
                // The fraction after two bytes of padding.
                fraction = RenderedFraction(text);
                std::memset(cell + 6, 0, 2);
                std::memcpy(cell + 8, &fraction, 4);
            }
            return kAgOk;
        }
        const RenderedDate d = ParseRenderedDate(text);
        fields[0] = static_cast<uint16_t>(d.year);
        fields[1] = static_cast<uint16_t>(d.month);
        fields[2] = static_cast<uint16_t>(d.day);
        if (column->type == CTYPE_DATE) {
            std::memcpy(cell, fields, 6);
            return kAgOk;
        }
        fields[3] = static_cast<uint16_t>(d.hour);
        fields[4] = static_cast<uint16_t>(d.minute);
        fields[5] = static_cast<uint16_t>(d.second);
        // The rendering carries microseconds; the cell holds billionths.
        fraction = static_cast<uint32_t>(d.fraction) * 1000u;
        std::memcpy(cell, fields, 12);
        std::memcpy(cell + 12, &fraction, 4);
        return kAgOk;
    }
    case CTYPE_LVCHR:
    case CTYPE_LVBIN: {
        const char *from = static_cast<const char *>(v.dv_value) + 2;
        size_t n = CountPrefix(v.dv_value);
        std::string national;
        if (column->type == CTYPE_LVCHR && type == IIAPI_LNVCH_TYPE) {
            national = NationalServerText(from, n);
            from = national.data();
            n = national.size();
        }
        auto *block = static_cast<char *>(std::calloc(n ? n : 1, 1));
        if (!block)
            return kAgMemory;
        std::memcpy(block, from, n);
        LongCellSetLength(cell, static_cast<uint32_t>(n));
        LongCellSetBlock(cell, block);
        return kAgOk;
    }
    case CTYPE_VCHR: {
        // The cell keeps room for its terminator.  Text stays the server's,
        // UTF-8: each driver converts it on its way to the application.
        const size_t room = w > 0 ? w - 1 : 0;
        auto *out = reinterpret_cast<char *>(cell);
        const auto put = [&](const char *text, size_t length) {
            size_t n = std::min(length, room);
            // A cut value ends on a whole character.
            while (n > 0 && n < length && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
                --n;
            std::memcpy(out, text, n);
            out[n] = '\0';
        };
        if (type == IIAPI_CHA_TYPE || type == IIAPI_CHR_TYPE) {
            put(static_cast<const char *>(v.dv_value), v.dv_length);
            if (stmt && stmt->conn && stmt->conn->options.trimTrailingBlanks)
                RightTrim(out);
            return kAgOk;
        }
        if (type == IIAPI_VCH_TYPE || type == IIAPI_TXT_TYPE || type == IIAPI_LTXT_TYPE) {
            put(static_cast<const char *>(v.dv_value) + 2, CountPrefix(v.dv_value));
            return kAgOk;
        }
        if (type == IIAPI_NCHA_TYPE) {
            const std::string text = NationalServerText(v.dv_value, v.dv_length / 2u, descr->ds_length / 2u);
            put(text.data(), text.size());
            return kAgOk;
        }
        if (type == IIAPI_NVCH_TYPE) {
            const std::string text =
                NationalServerText(static_cast<const char *>(v.dv_value) + 2, CountPrefix(v.dv_value));
            put(text.data(), text.size());
            return kAgOk;
        }
        if (type == IIAPI_DEC_TYPE) {
            char text[48];
            const int length = DecimalText(*descr, v, text);
            if (length >= 0) {
                const size_t n = std::min(static_cast<size_t>(length), room);
                std::memcpy(out, text, n);
                out[n] = '\0';
                return kAgOk;
            }
        }
        std::unique_ptr<char, FreeDeleter> t;
        if (const uint32_t rc = render(t); rc != kAgOk)
            return rc;
        const bool keepBlanks = type == IIAPI_LOGKEY_TYPE || type == IIAPI_TABKEY_TYPE;
        const size_t length = keepBlanks ? std::strlen(t.get()) : RightTrim(t.get());
        const size_t n = std::min(length, room);
        std::memcpy(out, t.get(), n);
        out[n] = '\0';
        return kAgOk;
    }
    case CTYPE_VCHR2: {
        if (type == IIAPI_INT_TYPE && v.dv_length == 8) {
            // A BIGINT, the common case: its digits straight into the cell,
            // as the rendering writes them, without the text in between.
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, SignedInt(v)).ptr;
            const size_t n = std::min<size_t>(static_cast<size_t>(end - digits), w >= 2 ? w - 2 : 0);
            StoreU16(cell, static_cast<uint16_t>(n));
            std::memcpy(cell + 2, digits, n);
            return kAgOk;
        }
        std::unique_ptr<char, FreeDeleter> t;
        if (const uint32_t rc = render(t); rc != kAgOk)
            return rc;
        size_t n = RightTrim(t.get());
        if (type == IIAPI_TMTZ_TYPE || type == IIAPI_TSTZ_TYPE) {
            // The fraction as the column's precision has it, like a time's
            // or a timestamp's without a zone.
            std::string text(t.get(), n);
            FitFraction(text, type == IIAPI_TSTZ_TYPE ? 11 : 0, descr->ds_precision);
            n = std::min<size_t>(text.size(), w >= 2 ? w - 2 : 0);
            StoreU16(cell, static_cast<uint16_t>(n));
            std::memcpy(cell + 2, text.data(), n);
            return kAgOk;
        }
        n = std::min<size_t>(n, w >= 2 ? w - 2 : 0);
        StoreU16(cell, static_cast<uint16_t>(n));
        std::memcpy(cell + 2, t.get(), n);
        return kAgOk;
    }
    case CTYPE_VBIN4: {
        const size_t room = w >= 4 ? w - 4 : 0;
        const char *src = static_cast<const char *>(v.dv_value);
        size_t n = v.dv_length;
        if (type == IIAPI_VBYTE_TYPE) {
            n = CountPrefix(v.dv_value);
            src += 2;
        }
        n = std::min(n, room);
        StoreU32(cell, static_cast<uint32_t>(n));
        std::memcpy(cell + 4, src, n);
        return kAgOk;
    }
    case CTYPE_WVCHR: {
        auto *out = reinterpret_cast<char16_t *>(cell);
        const uint32_t capacity = w >= 2 ? w / 2 - 1 : 0;
        if (type == IIAPI_CHA_TYPE || type == IIAPI_VCH_TYPE)
            return IIValue2Wide(descr, value, out, capacity);
        if (type == IIAPI_NVCH_TYPE || type == IIAPI_NCHA_TYPE) {
            const char *src = static_cast<const char *>(v.dv_value);
            uint32_t n = v.dv_length / 2u;
            if (type == IIAPI_NVCH_TYPE) {
                n = CountPrefix(v.dv_value);
                src += 2;
            }
            n = std::min(n, capacity);
            std::memcpy(out, src, n * 2u);
            out[n] = 0;
            return kAgOk;
        }
        log_printf(LOG_LEVEL_ERROR, __FILE__, __LINE__, "unsupported conversion for CTYPE_WVCHR");
        return kAgOk;
    }
    case CTYPE_WLVCHR: {
        const uint16_t n = CountPrefix(v.dv_value);
        void *block = std::calloc(n ? n * 2u : 1u, 1);
        if (!block)
            return kAgMemory;
        std::memcpy(block, static_cast<const char *>(v.dv_value) + 2, n * 2u);
        LongCellSetLength(cell, n);
        LongCellSetBlock(cell, block);
        return kAgOk;
    }
    default:
        log_printf(LOG_LEVEL_ERROR, __FILE__, __LINE__, "unknown data type %d", type);
        return kAgOk;
    }
}

}  // namespace

uint32_t IIValue2Coldata(const AgentStmt *stmt, const IIAPI_DESCRIPTOR *descr,
                         const IIAPI_DATAVALUE *value, Coldata *column, uint32_t row)
{
    // NULLs and the fixed-size numbers of their usual lengths here, every
    // other value in ValueIntoCell.
    const IIAPI_DATAVALUE &v = *value;
    if (v.dv_null == 1) {
        column->indicators[row] = kIndNull;
        return kAgOk;
    }
    switch (column->type) {
    case CTYPE_SSHORT:
        if (v.dv_length == 2) {
            column->indicators[row] = kIndValue;
            std::memcpy(DatasetCell(*column, row), v.dv_value, 2);
            return kAgOk;
        }
        break;
    case CTYPE_VCHR:
        // Counted text that fits its cell whole: no character to cut.
        if (descr->ds_dataType == IIAPI_VCH_TYPE) {
            const size_t n = CountPrefix(v.dv_value);
            if (n < column->width) {
                column->indicators[row] = kIndValue;
                auto *out = DatasetCell(*column, row);
                std::memcpy(out, static_cast<const char *>(v.dv_value) + 2, n);
                out[n] = '\0';
                return kAgOk;
            }
        }
        break;
    case CTYPE_SLONG:
    case CTYPE_FLOAT:
        if (v.dv_length == 4) {
            column->indicators[row] = kIndValue;
            std::memcpy(DatasetCell(*column, row), v.dv_value, 4);
            return kAgOk;
        }
        break;
    case CTYPE_DOUBLE:
        if (v.dv_length == 8 && descr->ds_dataType != IIAPI_MNY_TYPE) {
            column->indicators[row] = kIndValue;
            std::memcpy(DatasetCell(*column, row), v.dv_value, 8);
            return kAgOk;
        }
        break;
    default:
        break;
    }
    return ValueIntoCell(stmt, descr, value, column, row);
}
