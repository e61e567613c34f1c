// Values: PostgreSQL's binary result form into the Ingres forms of the type
// map, Ingres parameter values into PostgreSQL parameter text (or binary for
// bytea), the text renderings of the opaque Ingres forms (dates, times,
// intervals, decimals, money) and the UTF-8/UCS-2 conversions they need.
#pragma once

#include "type_map.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace iiapi {

class ZoneRules;

// The Ingres payload of one value: the bytes that follow the 16-bit count for
// counted and long types, the whole value for the others.  A value that does
// not fit the column's length is an error (SQLSTATE 22001), never cut.
// A TIMESTAMP WITH TIME ZONE is read in `zone` (null: UTC), its offset there
// beside it.
std::string decodeValue(const ColumnType &col, const char *data, int length, int column,
                        const ZoneRules *zone = nullptr);

// The same value written straight into the caller's buffer (dv_value, with
// dv_length and dv_null set), for the common encodings whose value fits.
// False, with nothing written, when the value needs decodeValue: another
// encoding, a value out of range or too long, a malformed value, no buffer.
bool decodeInto(const ColumnType &col, const char *data, int length, IIAPI_DATAVALUE *dv,
                const ZoneRules *zone = nullptr);

// Class of a parameter's PostgreSQL type, which decides its wire form.
// IngresDate is the Ingres date, which holds whole seconds: a fraction sent
// for it is cut, as Ingres does, where PostgreSQL would round it.  Interval
// text takes its sign for the whole interval (see normaliseIntervalText).
// ZonedStamp: a TIMESTAMP WITH TIME ZONE, whose values are read back in UTC
// and so are written in UTC when their text names no zone.  Numeric and
// Money: a DECIMAL and a MONEY, which hold no NaN nor infinity, and MONEY no
// more than twelve whole digits.
enum class ParamTarget { Unknown, Bytea, DateLike, ZonedStamp, IngresDate, Interval, Numeric, Money, Other };

struct PgParam {
    bool null = true;
    bool binary = false;
    std::string value;
};

// One Ingres parameter value (its descriptor and its bytes, counts included)
// as a PostgreSQL parameter, written into `out` whatever it held: its
// string's room serves again.
void encodeParamInto(PgParam &out, const IIAPI_DESCRIPTOR &desc, const void *data, size_t length,
                     ParamTarget target, int number);

// Text of an Ingres value in the form IIapi_convertData gives to character
// destinations.  False for a type that has no text form here.
bool renderText(const IIAPI_DESCRIPTOR &desc, const void *data, size_t length, std::string *out);

// The same text for the types whose rendering is short and common (dates
// and timestamps without a zone) written into buf, of at least
// kShortTextRoom bytes, without allocating: its length, or 0 for a value
// that only renderText renders.
constexpr size_t kShortTextRoom = 64;
size_t renderShortText(const IIAPI_DESCRIPTOR &desc, const void *data, size_t length, char *buf);

// The fields of a date, time or timestamp without a zone, the numbers its
// text (renderText) shows; false for the other types, and for a value whose
// text is not the plain one (a year beyond 1..9999, 100 hours or more).
bool dateTimeParts(const IIAPI_DESCRIPTOR &desc, const void *data, size_t length, IIAPI_DTPARTS *out);

// Packed decimals.
std::string decimalToText(const unsigned char *packed, int precision, int scale);
bool textToDecimal(std::string_view text, int precision, int scale, unsigned char *packed);

// UTF-8 and UCS-2 (UTF-16 in host order, surrogate pairs beyond the BMP).
bool utf8ToUcs2(std::string_view utf8, std::u16string *out);
bool ucs2ToUtf8(const char16_t *units, size_t count, std::string *out);

// Ingres date forms of text parameters: yyyy_mm_dd becomes yyyy-mm-dd; for
// an Ingres date the fraction of the seconds is dropped; a date or time
// without a zone for a TIMESTAMP WITH TIME ZONE gets UTC's.
std::string normaliseDateText(std::string_view text, ParamTarget target = ParamTarget::DateLike);
// The same, of a text in place.
void normaliseDateTextInPlace(std::string &text, ParamTarget target = ParamTarget::DateLike);

// The text of an interval of days to seconds, "-d hh:mm:ss[.f]", whose sign
// is the whole interval's, in the form PostgreSQL reads so: each part
// signed ("-d -hh:mm:ss[.f]"); any other text as it is.
std::string normaliseIntervalText(std::string_view text);

// Calendar arithmetic on days since 2000-01-01.
void civilFromDays(int64_t days, int *year, int *month, int *day);
int64_t daysFromCivil(int year, int month, int day);

}  // namespace iiapi
