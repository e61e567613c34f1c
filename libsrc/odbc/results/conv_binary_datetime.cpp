// Conversion from byte strings, dates, times and timestamps.
//
// Byte strings are delivered as they are or as hexadecimal text.  The
// date-time cells begin with the layouts of the ODBC date, time and
// timestamp structures (a time with a fraction has it after two bytes of
// padding), so a cell is delivered by copying its bytes; as text they follow
// the ODBC literal forms.  Date text is never cut (a short buffer is
// 22003); time and timestamp text may lose digits of their fraction
// (01004), never the time or the date; as bytes they are the structure
// whole or nothing (22003).  What a narrower structure leaves out
// is reported (01S07): a time of day dropped for a date, a fraction for a
// time.  A time read as a timestamp falls on today, with its fraction.
#include "odbc/common/trace.h"
#include "odbc/results/converters.h"
#include "odbc/results/getcolumn.h"
#include "util/datetime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

SQLRETURN Restricted(const ConvTarget &to)
{
    *to.error = conv::kRestrictedType;
    return SQL_ERROR;
}

// A time the server holds as the end of a day (24:00:00) has no hour that
// a time or timestamp structure may hold: as text it is delivered as it
// stands, into a structure it is a field overflow.
SQLRETURN EndOfDay(const ConvTarget &to)
{
    *to.error = conv::kDatetimeField;
    return SQL_ERROR;
}

// Text into a text target; `allowTruncation` false refuses a short buffer.
SQLRETURN WriteText(const char *text, int64_t n, bool allowTruncation, const ConvTarget &to)
{
    if (to.cType == SQL_C_WCHAR)
        return CopyOutCharToWide(text, n, n, n, true, allowTruncation, to.data, to.bufferLength,
                                 to.lengthPtr, to.error);
    return CopyOutChar(text, n, n, n, true, allowTruncation, to.data, to.bufferLength,
                       to.lengthPtr, to.error);
}

struct Fields {
    int16_t year;
    uint16_t month, day, hour, minute, second;
    uint32_t fraction;
};

uint16_t Field(const uint8_t *cell, int index)
{
    uint16_t v;
    std::memcpy(&v, cell + 2 * index, sizeof v);
    return v;
}

// The year as text shows it: made positive and at most 9999.
int TextYear(int16_t year) { return std::min(year < 0 ? -static_cast<int>(year) : year, 9999); }

unsigned Capped(uint16_t v) { return std::min<unsigned>(v, 99); }

SQLRETURN WriteTimestamp(const Fields &f, const ConvTarget &to)
{
    const SQL_TIMESTAMP_STRUCT ts{f.year, f.month, f.day, f.hour, f.minute, f.second, f.fraction};
    return WriteFixed(&ts, sizeof ts, to);
}

// A part of a timestamp into a narrower structure; `dropped` says whether
// what it leaves out was other than zero.
SQLRETURN WritePart(const uint8_t *part, bool dropped, const ConvTarget &to)
{
    const SQLRETURN rc = WriteFixed(part, 6, to);
    if (rc != SQL_SUCCESS || !dropped)
        return rc;
    *to.error = conv::kFractionCut;
    return SQL_SUCCESS_WITH_INFO;
}

// "yyyy-mm-dd hh:mm:ss" and "hh:mm:ss": what a timestamp and a time as
// text keep in any buffer.
constexpr int64_t kTimestampTextWhole = 19;
constexpr int64_t kTimeTextWhole = 8;

// The fraction of a second (billionths) as text: a point and nine digits,
// of which zeros at the end go, but never the first `scale`; nothing for a
// column without digits of it, or a zero fraction where they may all go.
int FractionText(uint32_t fraction, int32_t scale, char *out, size_t room)
{
    if (scale <= 0 && fraction == 0)
        return 0;
    char digits[16];
    const int k = std::snprintf(digits, sizeof digits, "%09u", fraction % 1000000000u);
    int keep = k;
    while (keep > scale && digits[keep - 1] == '0')
        --keep;
    if (keep == 0)
        return 0;
    return std::snprintf(out, room, ".%.*s", keep, digits);
}

}  // namespace

SQLRETURN ConvertBINARY(const uint8_t *bytes, int64_t a, int64_t t, const ConvTarget &to)
{
    if (TraceOn())
        DebugLog("ConvertBINARY: retBufferLength(%ld) to %s", static_cast<long>(to.bufferLength),
                 CTypeName(to.cType));
    if (to.cType == SQL_C_BINARY)
        return CopyOutChar(bytes, a, a, t, false, true, to.data, to.bufferLength, to.lengthPtr,
                           to.error);
    if (to.cType != SQL_C_CHAR && to.cType != SQL_C_WCHAR)
        return Restricted(to);

    // Hexadecimal text: two digits a byte, in 1 (narrow) or 2 (wide) bytes
    // per digit.
    const bool wide = to.cType == SQL_C_WCHAR;
    const int64_t unit = wide ? 2 : 1;
    const int64_t L = to.bufferLength;
    if (to.lengthPtr)
        *to.lengthPtr = t == SQL_NO_TOTAL ? SQL_NO_TOTAL : 2 * unit * t;
    // Whole bytes, and a cut piece's last digit: the high one of the next
    // byte when the room is an odd count of digits.
    int64_t count = a;
    int64_t half = 0;
    if (L < 2 * unit * a + unit) {
        *to.error = conv::kTruncated;
        const int64_t digits = L < unit ? -1 : (L - unit) / unit;
        count = digits < 0 ? -1 : digits / 2;
        half = digits < 0 ? 0 : digits % 2;
    } else if (t != SQL_NO_TOTAL && a < t) {
        *to.error = conv::kTruncated;
    }
    if (count >= 0) {
        auto *out = static_cast<uint8_t *>(to.data);
        auto put = [&](int64_t index, char c) {
            if (wide) {
                const char16_t u = static_cast<unsigned char>(c);
                std::memcpy(out + 2 * index, &u, sizeof u);
            } else {
                out[index] = static_cast<uint8_t>(c);
            }
        };
        for (int64_t i = 0; i < count; ++i) {
            put(2 * i, kHexDigits[bytes[i] >> 4]);
            put(2 * i + 1, kHexDigits[bytes[i] & 0x0F]);
        }
        if (half)
            put(2 * count, kHexDigits[bytes[count] >> 4]);
        put(2 * count + half, '\0');
    }
    return *to.error == conv::kTruncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN ConvertDATE(const uint8_t *cell, const ConvTarget &to)
{
    if (TraceOn())
        DebugLog("ConvertDATE: retBufferLength(%ld) to %s", static_cast<long>(to.bufferLength),
                 CTypeName(to.cType));
    const auto year = static_cast<int16_t>(Field(cell, 0));
    const uint16_t month = Field(cell, 1), day = Field(cell, 2);
    switch (to.cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
        char text[16];
        const int n = std::snprintf(text, sizeof text, "%04d-%02u-%02u", TextYear(year),
                                    Capped(month), Capped(day));
        return WriteText(text, n, false, to);
    }
    case SQL_C_BINARY:
        return CopyOutChar(cell, 6, 6, 0, false, false, to.data, to.bufferLength, to.lengthPtr,
                           to.error);
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
        return WriteFixed(cell, 6, to);
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
        return WriteTimestamp({year, month, day, 0, 0, 0, 0}, to);
    default:
        return Restricted(to);
    }
}

SQLRETURN ConvertTIME(const uint8_t *cell, uint32_t fraction, int32_t scale, const ConvTarget &to)
{
    if (TraceOn())
        DebugLog("ConvertTIME: retBufferLength(%ld) to %s", static_cast<long>(to.bufferLength),
                 CTypeName(to.cType));
    const uint16_t hour = Field(cell, 0), minute = Field(cell, 1), second = Field(cell, 2);
    switch (to.cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
        char text[32];
        int n = std::snprintf(text, sizeof text, "%02u:%02u:%02u", Capped(hour), Capped(minute),
                              Capped(second));
        n += FractionText(fraction, scale, text + n, sizeof text - static_cast<size_t>(n));
        // "hh:mm:ss" is kept whole; only digits of the fraction may go.
        const int64_t room = to.cType == SQL_C_WCHAR ? to.bufferLength / 2 : to.bufferLength;
        return WriteText(text, n, room > kTimeTextWhole, to);
    }
    case SQL_C_BINARY:
        return CopyOutChar(cell, 6, 6, 0, false, false, to.data, to.bufferLength, to.lengthPtr,
                           to.error);
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
        if (hour > 23)
            return EndOfDay(to);
        return WritePart(cell, fraction != 0, to);
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: {
        if (hour > 23)
            return EndOfDay(to);
        DateTimeFields today;
        datetime_today(today);
        return WriteTimestamp({static_cast<int16_t>(today.year), static_cast<uint16_t>(today.month),
                               static_cast<uint16_t>(today.day), hour, minute, second, fraction},
                              to);
    }
    default:
        return Restricted(to);
    }
}

SQLRETURN ConvertTIMESTAMP(const uint8_t *cell, int32_t scale, const ConvTarget &to)
{
    if (TraceOn())
        DebugLog("ConvertTIMESTAMP: precision,scale (%ld,%ld) to %s",
                 static_cast<long>(to.bufferLength), static_cast<long>(scale), CTypeName(to.cType));
    // The cell is the structure itself: nothing to take apart.
    if (to.cType == SQL_C_TIMESTAMP || to.cType == SQL_C_TYPE_TIMESTAMP)
        return WriteFixed(cell, 16, to);
    Fields f{static_cast<int16_t>(Field(cell, 0)), Field(cell, 1), Field(cell, 2), Field(cell, 3),
             Field(cell, 4), Field(cell, 5), 0};
    std::memcpy(&f.fraction, cell + 12, sizeof f.fraction);
    switch (to.cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
        char text[48];
        int n = std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", TextYear(f.year),
                              Capped(f.month), Capped(f.day), Capped(f.hour), Capped(f.minute),
                              Capped(f.second));
        n += FractionText(f.fraction, scale, text + n, sizeof text - static_cast<size_t>(n));
        const int64_t room = to.cType == SQL_C_WCHAR ? to.bufferLength / 2 : to.bufferLength;
        return WriteText(text, n, room > kTimestampTextWhole, to);
    }
    case SQL_C_BINARY:
        return CopyOutChar(cell, 16, 16, 0, false, false, to.data, to.bufferLength, to.lengthPtr,
                           to.error);
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
        return WritePart(cell, f.hour || f.minute || f.second || f.fraction, to);
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
        return WritePart(cell + 6, f.fraction != 0, to);
    default:
        return Restricted(to);
    }
}
