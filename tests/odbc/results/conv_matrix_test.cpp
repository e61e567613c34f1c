// The conversion matrix: one cell of each kind read into each C type through
// GetColumn, with the bytes that reach the target (and nothing beyond them),
// the length reported and the SQLSTATE left on the statement.
#include "conv_fixture.h"

#include "shared/form.h"

#include <cfloat>
#include <cmath>
#include <ctime>

namespace vnxtest {
namespace {

// A row describes one conversion from end to end: the cell and its column description go in, the
// target's C type and size make up the binding, and the remaining fields are what GetColumn should
// leave in the buffer, the length, the return code and the SQLSTATE. The test runs each row
// through the same steps, so a new conversion needs only a new row. In the ERR rows the expected
// bytes are empty, which means that a failed conversion must not touch the target at all; a cut
// value, by contrast, arrives in part with INFO.
struct MatrixCase {
    const char *name;
    Cell cell;
    // Decides how a cell is treated where its layout alone does not. A double of -0.1 under
    // SQL_DECIMAL is money and prints as -0.10, while under SQL_DOUBLE 0.1 prints as 0.1. Text
    // under SQL_VARCHAR may be cut to HE, but the digits 12345 under SQL_BIGINT in 5 bytes are
    // refused with 22003, as a cut number would be a different number.
    int32_t sqlType;     // of the column's description
    // For a timestamp as text it is the least number of fraction digits, not a limit: 120000000 ns
    // prints as .120 at 3 and as .12 at 1, and 123456789 ns prints all nine digits at 3. At 0 a
    // zero fraction is left out together with its point. A DECIMAL that arrives as text is not cut
    // to it either: -1.23456 with 2 digits goes whole into a text target.
    int16_t digits;      // its decimal digits
    // The rows mix the codes of ODBC 2 and ODBC 3, such as SQL_C_DATE and SQL_C_TYPE_DATE, which
    // must act alike. SQL_C_DEFAULT takes the target from the column's SQL type, so a SQL_TIME
    // column that arrives as text still gives a 6-byte time.
    int16_t cType;
    // Counted in bytes, for wide text too: 5 bytes hold two UTF-16 units, one of them the
    // terminator, so ABC arrives as A and the fifth byte stays as it was. Numbers, dates, GUIDs
    // and numeric structures are stored whole with 0 here, as their size follows from the C type.
    // For SQL_C_CHAR and SQL_C_BINARY a 0 means no room at all: the rows then expect just the
    // length and 01004.
    int64_t bufferLength;
    Bytes expected;      // the target's first bytes; the rest stays untouched
    // The full length of the converted value in bytes, without a terminator, even if only a part
    // fits: HELLO in 3 bytes gives HE and 5. Some failures still report it and others do not: the
    // integer 300 as text in 3 bytes reports 3 with 22003, while the BIGINT that arrived as text
    // reports nothing.
    int64_t length;      // kUnset: not written
    SQLRETURN rc;
    // The two INFO states must not be mixed up: 01004 is text or bytes cut by the buffer, 01S07 a
    // fraction or a time of day lost to the target type. Among the errors 22003 is a value out of
    // range or digits that do not fit, and 07006 a pair of types with no conversion. A date that
    // does not exist gives 22005 from a VARCHAR column (2015-11-31) but 22008 from a timestamp
    // column that arrives as text (2015-02-29).
    std::string state;   // "" for none
    // 0 lets the source decide. Text gives the number of digits kept, so 1234.5 at scale 1 has 5;
    // a 4-byte integer gives 9, a double 15, a float 7 and a signed tiny 2, while money of 12.34
    // gives 4.
    int16_t precision = 0;  // ARD record of an SQL_C_NUMERIC target
    // Digits beyond the scale are cut, not rounded: 1.56 at scale 1 is 15 with 01S07, and 1.50 is
    // 15 with no warning because only a zero goes. Missing digits are filled up, so -7.5 at scale
    // 3 has the magnitude 7500. The whole part has precision less scale digits: 12.345 at 4 and 3
    // has room for one, needs two and fails with 22003.
    int16_t scale = 0;
};

constexpr SQLRETURN OK = SQL_SUCCESS;
constexpr SQLRETURN INFO = SQL_SUCCESS_WITH_INFO;
constexpr SQLRETURN ERR = SQL_ERROR;

// The explicit type argument sets the number of bytes expected: V<int32_t>(42) is 4 bytes and
// V<uint8_t>(1) is one. Without it a plain 1 would deduce int and ask for four bytes in a one-byte
// target.
template <class T>
Bytes V(T v)
{
    return Raw(v);
}

// A timestamp of today's local date at the time given.
Bytes Today(uint16_t h, uint16_t m, uint16_t s)
{
    // A time converted to a timestamp takes the current date, so this expectation cannot be a
    // constant. It has to be the local date, as UTC can name another day for hours at a stretch.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0: November 2015 is held as 115 and 10 and becomes
    // 2015 and 11. The fraction is 0 in the rows that use this, as their times have none.
    return Stamp(static_cast<int16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                 static_cast<uint16_t>(local.tm_mday), h, m, s, 0);
}

Bytes Guid()
{
    // The same value as the text 12345678-9ABC-def0-0123-456789ABCDEF of the rows. The first three
    // fields are integers in the machine's byte order, the last eight bytes stand in the order of
    // the text. The rows spell one group in small letters, so hexadecimal digits of both cases
    // have to be read.
    SQLGUID g{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    return Raw(g);
}

const std::vector<MatrixCase> &Matrix()
{
    // Read before the table is built, as it picks the expected bytes of rows whose target is
    // narrow text. The cell C3 B1 E2 82 AC 61 62 stays UTF-8 in the Unicode driver: into 3 bytes
    // go C3 B1 and the terminator, with a length of 7. In the ANSI driver the same text is F1 80
    // 61 62, so F1 80 fit and the length is 4. As the table is built only once, the form must not
    // change during a run.
    const bool u = ThisDriverForm().unicode;
    // What may be cut depends on what would be lost. Plain text and hex may lose their end: 9
    // bytes hold four wide units, so 01AB arrives as 01A. Numbers may lose fraction digits only:
    // -123.45 in 6 bytes is "-123." with 01004, but in 4 bytes the whole digits do not fit and
    // nothing is written. 1e+300 in 6 bytes fails, since a shorter text would change the exponent.
    // A timestamp needs 20 bytes for its 19 characters and terminator; beyond that only its
    // fraction may be cut.
    static const std::vector<MatrixCase> cases = {
        // --- narrow text into numbers -------------------------------------------
        {"text to long", Vchr("42"), SQL_VARCHAR, 0, SQL_C_LONG, 0, V<int32_t>(42), 4, OK, ""},
        {"text with blanks to long", Vchr(" 42  "), SQL_VARCHAR, 0, SQL_C_LONG, 0, V<int32_t>(42), 4, OK, ""},
        {"stray character", Vchr("42x"), SQL_VARCHAR, 0, SQL_C_LONG, 0, "", kUnset, ERR, "22005"},
        {"no digits", Vchr("  "), SQL_VARCHAR, 0, SQL_C_LONG, 0, "", kUnset, ERR, "22005"},
        {"negative zero to ulong", Vchr("-0"), SQL_VARCHAR, 0, SQL_C_ULONG, 0, V<uint32_t>(0), 4, OK, ""},
        {"negative to ulong", Vchr("-1"), SQL_VARCHAR, 0, SQL_C_ULONG, 0, "", kUnset, ERR, "22003"},
        {"long overflow", Vchr("2147483648"), SQL_VARCHAR, 0, SQL_C_LONG, 0, "", kUnset, ERR, "22003"},
        {"long minimum", Vchr("-2147483648"), SQL_VARCHAR, 0, SQL_C_SLONG, 0, V<int32_t>(INT32_MIN), 4, OK, ""},
        {"utinyint overflow", Vchr("256"), SQL_VARCHAR, 0, SQL_C_UTINYINT, 0, "", kUnset, ERR, "22003"},
        {"stinyint", Vchr("-128"), SQL_VARCHAR, 0, SQL_C_STINYINT, 0, V<int8_t>(-128), 1, OK, ""},
        {"ushort", Vchr("65535"), SQL_VARCHAR, 0, SQL_C_USHORT, 0, V<uint16_t>(65535), 2, OK, ""},
        {"bit 2", Vchr("2"), SQL_VARCHAR, 0, SQL_C_BIT, 0, "", kUnset, ERR, "22003"},
        {"bit from letters", Vchr("abc"), SQL_VARCHAR, 0, SQL_C_BIT, 0, "", kUnset, ERR, "22005"},
        {"bit 1", Vchr("1"), SQL_VARCHAR, 0, SQL_C_BIT, 0, V<uint8_t>(1), 1, OK, ""},
        {"ubigint maximum", Vchr("18446744073709551615"), SQL_VARCHAR, 0, SQL_C_UBIGINT, 0, V<uint64_t>(UINT64_MAX), 8, OK, ""},
        {"ubigint overflow", Vchr("18446744073709551616"), SQL_VARCHAR, 0, SQL_C_UBIGINT, 0, "", kUnset, ERR, "22003"},
        {"sbigint minimum", Vchr("-9223372036854775808"), SQL_VARCHAR, 0, SQL_C_SBIGINT, 0, V<int64_t>(INT64_MIN), 8, OK, ""},
        {"money text is no numeric literal", Vchr("$1,234.50"), SQL_VARCHAR, 0, SQL_C_DOUBLE, 0, "", kUnset, ERR, "22005"},
        {"a group separator is no numeric literal", Vchr("1,5"), SQL_VARCHAR, 0, SQL_C_DOUBLE, 0, "", kUnset, ERR, "22005"},
        {"exponent into an integer", Vchr("2.5E+2"), SQL_VARCHAR, 0, SQL_C_SLONG, 0, V<int32_t>(250), 4, OK, ""},
        {"double with blanks around it", Vchr(" 12.5 "), SQL_VARCHAR, 0, SQL_C_DOUBLE, 0, V<double>(12.5), 8, OK, ""},
        {"float with blanks around it", Vchr("\t0.25  "), SQL_VARCHAR, 0, SQL_C_FLOAT, 0, V<float>(0.25f), 4, OK, ""},
        {"double of 513 characters", Vchr(std::string(513, '1')), SQL_VARCHAR, 0, SQL_C_DOUBLE, 0, "", kUnset, ERR, "22003"},
        {"double beyond its range", Vchr("1e999"), SQL_VARCHAR, 0, SQL_C_DOUBLE, 0, "", kUnset, ERR, "22003"},
        {"float", Vchr("0.25"), SQL_VARCHAR, 0, SQL_C_FLOAT, 0, V<float>(0.25f), 4, OK, ""},
        {"float overflow", Vchr("-1e39"), SQL_VARCHAR, 0, SQL_C_FLOAT, 0, "", kUnset, ERR, "22003"},
        {"numeric cut to its scale", Vchr("123.456"), SQL_VARCHAR, 0, SQL_C_NUMERIC, 0, Numeric(6, 2, 1, 12345), 19, INFO, "01S07", 6, 2},
        {"numeric drops zeros beyond its scale without a loss", Vchr("1.50"), SQL_DECIMAL, 2, SQL_C_NUMERIC, 0, Numeric(3, 1, 1, 15), 19, OK, "", 3, 1},
        {"numeric cuts digits beyond its scale", Vchr("1.56"), SQL_DECIMAL, 2, SQL_C_NUMERIC, 0, Numeric(3, 1, 1, 15), 19, INFO, "01S07", 3, 1},
        {"numeric at its scale", Vchr("123.456"), SQL_VARCHAR, 0, SQL_C_NUMERIC, 0, Numeric(6, 3, 1, 123456), 19, OK, "", 6, 3},
        {"numeric below one", Vchr("0.5"), SQL_VARCHAR, 0, SQL_C_NUMERIC, 0, Numeric(1, 1, 1, 5), 19, OK, "", 1, 1},
        {"numeric negative, padded scale", Vchr("-7.5"), SQL_VARCHAR, 0, SQL_C_NUMERIC, 0, Numeric(4, 3, 0, 7500), 19, OK, "", 4, 3},
        {"numeric too many whole digits", Vchr("12345"), SQL_VARCHAR, 0, SQL_C_NUMERIC, 0, "", kUnset, ERR, "22003", 4, 0},
        {"numeric precision from the text", Vchr("1234.5"), SQL_VARCHAR, 0, SQL_C_NUMERIC, 0, Numeric(5, 1, 1, 12345), 19, OK, "", 0, 1},
        {"numeric of 38 digits", Vchr(std::string(38, '9')), SQL_VARCHAR, 0, SQL_C_NUMERIC, 0,
         Bytes("\x26\0\1", 3) + Bytes("\xff\xff\xff\xff\x3f\x22\x8a\x09\x7a\xc4\x86\x5a\xa8\x4c\x3b\x4b", 16), 19, OK, "", 38, 0},
        {"guid", Vchr("12345678-9ABC-def0-0123-456789ABCDEF"), SQL_VARCHAR, 0, SQL_C_GUID, 0, Guid(), 16, OK, ""},
        {"guid of 35 characters", Vchr("12345678-9ABC-def0-0123-456789ABCDE"), SQL_VARCHAR, 0, SQL_C_GUID, 0, "", kUnset, ERR, "22026"},
        {"guid without its first dash", Vchr("12345678 9ABC-def0-0123-456789ABCDEF"), SQL_VARCHAR, 0, SQL_C_GUID, 0, "", kUnset, ERR, "22005"},
        {"numeric with more whole digits than precision less scale", Vchr("12.345"), SQL_VARCHAR, 0, SQL_C_NUMERIC, 0, "", kUnset, ERR, "22003", 4, 3},
        {"numeric with fraction digits beyond its scale", Vchr("1.2345"), SQL_VARCHAR, 0, SQL_C_NUMERIC, 0, Numeric(4, 3, 1, 1234), 19, INFO, "01S07", 4, 3},
        {"numeric that cuts only zeros", Vchr("9.99900"), SQL_VARCHAR, 0, SQL_C_NUMERIC, 0, Numeric(4, 3, 1, 9999), 19, OK, "", 4, 3},
        {"numeric precision is the digits held", Vchr("1.5e0"), SQL_VARCHAR, 0, SQL_C_NUMERIC, 0, Numeric(1, 0, 1, 1), 19, INFO, "01S07", 0, 0},
        {"numeric far below one", Vchr("1e-400"), SQL_VARCHAR, 0, SQL_C_NUMERIC, 0, Numeric(1, 0, 1, 0), 19, INFO, "01S07", 0, 0},
        {"text to date", Vchr("2015-11-07"), SQL_VARCHAR, 0, SQL_C_TYPE_DATE, 0, Date(2015, 11, 7), 6, OK, ""},
        {"text that is no date", Vchr("2015-11-31"), SQL_VARCHAR, 0, SQL_C_TYPE_DATE, 0, "", kUnset, ERR, "22005"},
        {"text to interval", Vchr("1"), SQL_VARCHAR, 0, SQL_C_INTERVAL_DAY, 0, DayInterval(1), 28, OK, ""},
        {"text that is no interval", Vchr("1 day"), SQL_VARCHAR, 0, SQL_C_INTERVAL_DAY, 0, "", kUnset, ERR, "22005"},

        // --- narrow text as text ---------------------------------------------
        {"text cut", Vchr("HELLO"), SQL_VARCHAR, 0, SQL_C_CHAR, 3, Z("HE"), 5, INFO, "01004"},
        {"text whole", Vchr("HELLO"), SQL_VARCHAR, 0, SQL_C_CHAR, 6, Z("HELLO"), 5, OK, ""},
        {"text into no buffer", Vchr("HELLO"), SQL_VARCHAR, 0, SQL_C_CHAR, 0, "", 5, INFO, "01004"},
        // Narrow cells hold UTF-8 (a lone 0xE9 is malformed there): wide
        // targets get its characters in both drivers, the ANSI driver's
        // narrow targets its code page.
        {"malformed text to wide", Vchr("a\xE9"), SQL_VARCHAR, 0, SQL_C_WCHAR, 10,
         Bytes("a\0\xFD\xFF\0\0", 6), 4, OK, ""},
        {"two-byte text to wide", Vchr("\xC3\xB1"), SQL_VARCHAR, 0, SQL_C_WCHAR, 10,
         Bytes("\xF1\0\0\0", 4), 2, OK, ""},
        {"text beyond the code page to wide", Vchr("\xE4\xB8\xAD" "a"), SQL_VARCHAR, 0, SQL_C_WCHAR, 10,
         Bytes("\x2D\x4E" "a\0\0\0", 6), 4, OK, ""},
        {"text to the narrow form", Vchr("\xC3\xB1\xE4\xB8\xAD\xE2\x82\xAC"), SQL_VARCHAR, 0, SQL_C_CHAR, 10,
         Z(u ? "\xC3\xB1\xE4\xB8\xAD\xE2\x82\xAC" : "\xF1?\x80"), u ? 8 : 3, OK, ""},
        {"text to the narrow form cut", Vchr("\xC3\xB1\xE2\x82\xAC" "ab"), SQL_VARCHAR, 0, SQL_C_CHAR, 3,
         Z(u ? "\xC3\xB1" : "\xF1\x80"), u ? 7 : 4, INFO, "01004"},
        {"text as bytes of the narrow form", Vchr("\xC3\xB1" "b"), SQL_VARCHAR, 0, SQL_C_BINARY, 10,
         u ? Bytes("\xC3\xB1" "b") : Bytes("\xF1" "b"), u ? 3 : 2, OK, ""},
        {"text to wide cut", Vchr("ABC"), SQL_VARCHAR, 0, SQL_C_WCHAR, 5, UZ("A"), 6, INFO, "01004"},
        {"text to wide, one byte", Vchr("ABC"), SQL_VARCHAR, 0, SQL_C_WCHAR, 1, "", 6, INFO, "01004"},
        {"text as bytes", Vchr("AB"), SQL_VARCHAR, 0, SQL_C_BINARY, 10, "AB", 2, OK, ""},
        {"fixed-width text ends at its terminator", Cell{CTYPE_CHR, Bytes("ab\0\0\0", 5)}, SQL_CHAR, 0, SQL_C_CHAR, 10, Z("ab"), 2, OK, ""},

        // --- wide text -------------------------------------------------------------
        {"wide to short", Wvchr("12"), SQL_WVARCHAR, 0, SQL_C_SHORT, 0, V<int16_t>(12), 2, OK, ""},
        {"fixed-width wide with blanks to short", Wchr("12  "), SQL_WCHAR, 0, SQL_C_SHORT, 0, V<int16_t>(12), 2, OK, ""},
        {"wide to double", Wvchr("2.5"), SQL_WVARCHAR, 0, SQL_C_DOUBLE, 0, V<double>(2.5), 8, OK, ""},
        {"wide to date", Wvchr("2015-11-07"), SQL_WVARCHAR, 0, SQL_C_TYPE_DATE, 0, Date(2015, 11, 7), 6, OK, ""},
        {"wide to numeric", Wvchr("-1.25"), SQL_WVARCHAR, 0, SQL_C_NUMERIC, 0, Numeric(3, 2, 0, 125), 19, OK, "", 0, 2},
        {"wide to ubigint overflow", Wvchr("-1"), SQL_WVARCHAR, 0, SQL_C_UBIGINT, 0, "", kUnset, ERR, "22003"},
        {"wide to guid", Wvchr("12345678-9ABC-def0-0123-456789ABCDEF"), SQL_WVARCHAR, 0, SQL_C_GUID, 0, Guid(), 16, OK, ""},
        {"wide to guid of 35 characters", Wvchr("12345678-9ABC-def0-0123-456789ABCDE"), SQL_WVARCHAR, 0, SQL_C_GUID, 0, "",
         kUnset, ERR, "22026"},
        {"wide through the code page", Cell{CTYPE_WVCHR, Bytes("\xAC\x20" "a\0\0\0", 6)}, SQL_WVARCHAR, 0, SQL_C_CHAR, 10,
         Z(u ? "\xE2\x82\xAC" "a" : "\x80" "a"), u ? 4 : 2, OK, ""},
        {"wide to narrow cut", Wvchr("ABC"), SQL_WVARCHAR, 0, SQL_C_CHAR, 2, Z("A"), 3, INFO, "01004"},
        {"wide to wide", Wvchr("AB"), SQL_WVARCHAR, 0, SQL_C_WCHAR, 10, UZ("AB"), 4, OK, ""},
        {"wide to wide cut", Wvchr("ABC"), SQL_WVARCHAR, 0, SQL_C_WCHAR, 5, UZ("A"), 6, INFO, "01004"},
        {"wide as bytes", Wvchr("AB"), SQL_WVARCHAR, 0, SQL_C_BINARY, 10, U("AB"), 4, OK, ""},

        // --- DECIMAL and NUMERIC, which arrive as text ---------------------------------
        {"decimal to long cuts its fraction", Vchr("12.34"), SQL_DECIMAL, 2, SQL_C_LONG, 0, V<int32_t>(12), 4, INFO, "01S07"},
        {"decimal to short", Vchr("-12.50"), SQL_DECIMAL, 2, SQL_C_SHORT, 0, V<int16_t>(-12), 2, INFO, "01S07"},
        {"decimal without a fraction", Vchr("12.00"), SQL_DECIMAL, 2, SQL_C_LONG, 0, V<int32_t>(12), 4, OK, ""},
        {"decimal to sbigint", Vchr("-9007199254740993.7"), SQL_DECIMAL, 1, SQL_C_SBIGINT, 0, V<int64_t>(-9007199254740993), 8, INFO, "01S07"},
        {"decimal to bit", Vchr("0.5"), SQL_NUMERIC, 1, SQL_C_BIT, 0, V<uint8_t>(0), 1, INFO, "01S07"},
        {"decimal whole part out of range", Vchr("300.5"), SQL_DECIMAL, 1, SQL_C_UTINYINT, 0, "", kUnset, ERR, "22003"},
        {"decimal to double", Vchr("12.34"), SQL_DECIMAL, 2, SQL_C_DOUBLE, 0, V<double>(12.34), 8, OK, ""},
        {"decimal to float", Vchr("12.34"), SQL_DECIMAL, 2, SQL_C_FLOAT, 0, V<float>(12.34f), 4, OK, ""},
        {"decimal as text loses fraction digits", Vchr("-123.45"), SQL_DECIMAL, 2, SQL_C_CHAR, 6, Z("-123."), 7, INFO, "01004"},
        {"decimal as text loses no whole digit", Vchr("-123.45"), SQL_DECIMAL, 2, SQL_C_CHAR, 4, "", kUnset, ERR, "22003"},
        {"decimal as wide text loses no whole digit", Vchr("123.45"), SQL_NUMERIC, 2, SQL_C_WCHAR, 7, "", kUnset, ERR, "22003"},
        // A computed number has as many digits as the server gives it,
        // whatever its description's scale: text and reals take them all,
        // an integer cuts the fraction (01S07).
        {"decimal beyond its scale goes whole into text", Vchr("-1.23456"), SQL_DECIMAL, 2, SQL_C_CHAR, 64, Z("-1.23456"), 8, OK, ""},
        {"decimal beyond its scale by zeros", Vchr("1.2300"), SQL_DECIMAL, 2, SQL_C_CHAR, 64, Z("1.2300"), 6, OK, ""},
        {"decimal beyond its scale into a real", Vchr("1.239"), SQL_DECIMAL, 2, SQL_C_DOUBLE, 0, V<double>(1.239), 8, OK, ""},
        {"decimal beyond its scale into an integer", Vchr("7.239"), SQL_DECIMAL, 2, SQL_C_SLONG, 0, V<int32_t>(7), 4, INFO, "01S07"},
        {"decimal beyond its whole digits goes whole into text", Vchr("1234567890123456789012345678901234567.5"), SQL_DECIMAL, 2, SQL_C_CHAR, 64, Z("1234567890123456789012345678901234567.5"), 39, OK, ""},
        {"bigint as text loses no digit", Vchr2("12345"), SQL_BIGINT, 0, SQL_C_CHAR, 5, "", kUnset, ERR, "22003"},
        {"bigint as text", Vchr2("12345"), SQL_BIGINT, 0, SQL_C_CHAR, 6, Z("12345"), 5, OK, ""},

        // --- date-time columns that arrive as text (with a time zone) --------------------
        {"time with zone", Vchr2("10:20:30+01:00"), SQL_TIME, 0, SQL_C_TYPE_TIME, 0, Time(10, 20, 30), 6, OK, ""},
        {"time with zone by default", Vchr2("10:20:30-05:30"), SQL_TIME, 0, SQL_C_DEFAULT, 0, Time(10, 20, 30), 6, OK, ""},
        {"time with zone and fraction", Vchr2("10:20:30.25+01:00"), SQL_TIME, 0, SQL_C_TIME, 0, Time(10, 20, 30), 6, INFO, "01S07"},
        {"time with zone to timestamp", Vchr2("10:20:30+01:00"), SQL_TIME, 0, SQL_C_TYPE_TIMESTAMP, 0, Today(10, 20, 30), 16, OK, ""},
        {"timestamp with zone", Vchr2("2015-11-07 10:20:30.500000+01:00"), SQL_TIMESTAMP, 6, SQL_C_TYPE_TIMESTAMP, 0, Stamp(2015, 11, 7, 10, 20, 30, 500000000), 16, OK, ""},
        {"timestamp with zone by default", Vchr2("2015-11-07 10:20:30.000000+00:00"), SQL_TIMESTAMP, 6, SQL_C_DEFAULT, 0, Stamp(2015, 11, 7, 10, 20, 30, 0), 16, OK, ""},
        {"timestamp with zone to date", Vchr2("2015-11-07 10:20:30.000000+01:00"), SQL_TIMESTAMP, 6, SQL_C_TYPE_DATE, 0, Date(2015, 11, 7), 6, INFO, "01S07"},
        {"timestamp with zone at midnight to date", Vchr2("2015-11-07 00:00:00.000000+01:00"), SQL_TIMESTAMP, 6, SQL_C_DATE, 0, Date(2015, 11, 7), 6, OK, ""},
        {"timestamp with zone to time", Vchr2("2015-11-07 10:20:30.000000+01:00"), SQL_TIMESTAMP, 6, SQL_C_TYPE_TIME, 0, Time(10, 20, 30), 6, OK, ""},
        {"timestamp with zone as text", Vchr2("2015-11-07 10:20:30.000000+01:00"), SQL_TIMESTAMP, 6, SQL_C_CHAR, 64, Z("2015-11-07 10:20:30.000000+01:00"), 32, OK, ""},
        {"time with zone to date", Vchr2("10:20:30+01:00"), SQL_TIME, 0, SQL_C_TYPE_DATE, 0, "", kUnset, ERR, "07006"},
        {"date-time text out of range", Vchr2("2015-02-29 00:00:00.000000+00:00"), SQL_TIMESTAMP, 6, SQL_C_TYPE_TIMESTAMP, 0, "", kUnset, ERR, "22008"},
        {"date-time text that is none", Vchr2("soon"), SQL_TIMESTAMP, 6, SQL_C_TYPE_TIMESTAMP, 0, "", kUnset, ERR, "22005"},

        // --- BIGINT (text) as bytes ---------------------------------------------------
        {"bigint as bytes", Vchr2("-1234"), SQL_BIGINT, 0, SQL_C_BINARY, 8, V<int64_t>(-1234), 8, OK, ""},
        {"bigint as bytes, short buffer", Vchr2("1234"), SQL_BIGINT, 0, SQL_C_BINARY, 4, "", kUnset, ERR, "S1090"},
        {"bigint as bytes, no buffer", Vchr2("1234"), SQL_BIGINT, 0, SQL_C_BINARY, 0, "", 8, INFO, "01004"},

        // --- integers ------------------------------------------------------------------
        {"smallint -1 to ushort", Num<int16_t>(CTYPE_SSHORT, -1), SQL_SMALLINT, 0, SQL_C_USHORT, 0, "", kUnset, ERR, "22003"},
        {"smallint -1 to utinyint", Num<int16_t>(CTYPE_SSHORT, -1), SQL_SMALLINT, 0, SQL_C_UTINYINT, 0, "", kUnset, ERR, "22003"},
        {"smallint -1 to sbigint", Num<int16_t>(CTYPE_SSHORT, -1), SQL_SMALLINT, 0, SQL_C_SBIGINT, 0, V<int64_t>(-1), 8, OK, ""},
        {"smallint -2 to ulong", Num<int16_t>(CTYPE_SSHORT, -2), SQL_SMALLINT, 0, SQL_C_ULONG, 0, "", kUnset, ERR, "22003"},
        {"integer -1 to ubigint", Num<int32_t>(CTYPE_SLONG, -1), SQL_INTEGER, 0, SQL_C_UBIGINT, 0, "", kUnset, ERR, "22003"},
        {"smallint 7 to ushort", Num<int16_t>(CTYPE_SSHORT, 7), SQL_SMALLINT, 0, SQL_C_USHORT, 0, V<uint16_t>(7), 2, OK, ""},
        {"integer 300 to tinyint", Num<int32_t>(CTYPE_SLONG, 300), SQL_INTEGER, 0, SQL_C_TINYINT, 0, "", kUnset, ERR, "22003"},
        {"integer 127 to tinyint", Num<int32_t>(CTYPE_SLONG, 127), SQL_INTEGER, 0, SQL_C_TINYINT, 0, V<int8_t>(127), 1, OK, ""},
        {"integer as text loses no digit", Num<int32_t>(CTYPE_SLONG, 300), SQL_INTEGER, 0, SQL_C_CHAR, 3, "", 3, ERR, "22003"},
        {"integer as wide text loses no digit", Num<int32_t>(CTYPE_SLONG, -300), SQL_INTEGER, 0, SQL_C_WCHAR, 8, "", 8, ERR, "22003"},
        {"integer as text, just fits", Num<int32_t>(CTYPE_SLONG, 300), SQL_INTEGER, 0, SQL_C_CHAR, 4, Z("300"), 3, OK, ""},
        {"integer as wide text", Num<int32_t>(CTYPE_SLONG, -42), SQL_INTEGER, 0, SQL_C_WCHAR, 10, UZ("-42"), 6, OK, ""},
        {"integer 70000 to short", Num<int32_t>(CTYPE_SLONG, 70000), SQL_INTEGER, 0, SQL_C_SHORT, 0, "", kUnset, ERR, "22003"},
        {"integer as bytes", Num<int32_t>(CTYPE_SLONG, 70000), SQL_INTEGER, 0, SQL_C_BINARY, 4, V<int32_t>(70000), 4, OK, ""},
        {"integer as bytes, short buffer", Num<int32_t>(CTYPE_SLONG, 70000), SQL_INTEGER, 0, SQL_C_BINARY, 2, "", 4, ERR, "22003"},
        {"integer to numeric", Num<int32_t>(CTYPE_SLONG, 12345), SQL_INTEGER, 0, SQL_C_NUMERIC, 0, Numeric(9, 2, 1, 1234500), 19, OK, "", 0, 2},
        {"integer to double", Num<int32_t>(CTYPE_SLONG, -7), SQL_INTEGER, 0, SQL_C_DOUBLE, 0, V<double>(-7), 8, OK, ""},
        {"integer to bit", Num<int32_t>(CTYPE_SLONG, 2), SQL_INTEGER, 0, SQL_C_BIT, 0, "", kUnset, ERR, "22003"},
        {"integer to guid", Num<int32_t>(CTYPE_SLONG, 1), SQL_INTEGER, 0, SQL_C_GUID, 0, "", kUnset, ERR, "07006"},
        {"integer to date", Num<int32_t>(CTYPE_SLONG, 1), SQL_INTEGER, 0, SQL_C_TYPE_DATE, 0, "", kUnset, ERR, "07006"},
        {"unsigned long above the signed range", Num<uint32_t>(CTYPE_ULONG, 3000000000u), SQL_INTEGER, 0, SQL_C_LONG, 0, "", kUnset, ERR, "22003"},
        {"unsigned tiny above 127", Num<uint8_t>(CTYPE_UTINY, 200), SQL_TINYINT, 0, SQL_C_STINYINT, 0, "", kUnset, ERR, "22003"},
        {"unsigned short to short", Num<uint16_t>(CTYPE_USHORT, 65535), SQL_SMALLINT, 0, SQL_C_SHORT, 0, "", kUnset, ERR, "22003"},
        {"unsigned short to ulong", Num<uint16_t>(CTYPE_USHORT, 65535), SQL_SMALLINT, 0, SQL_C_ULONG, 0, V<uint32_t>(65535), 4, OK, ""},
        {"signed tiny -1 to utinyint", Num<int8_t>(CTYPE_STINY, -1), SQL_TINYINT, 0, SQL_C_UTINYINT, 0, "", kUnset, ERR, "22003"},
        {"signed tiny to numeric", Num<int8_t>(CTYPE_STINY, -5), SQL_TINYINT, 0, SQL_C_NUMERIC, 0, Numeric(2, 0, 0, 5), 19, OK, "", 0, 0},
        {"unsigned long as text", Num<uint32_t>(CTYPE_ULONG, 4000000000u), SQL_INTEGER, 0, SQL_C_CHAR, 16, Z("4000000000"), 10, OK, ""},
        {"short as bytes into no buffer", Num<int16_t>(CTYPE_SSHORT, 1), SQL_SMALLINT, 0, SQL_C_BINARY, 0, "", 2, INFO, "01004"},
        {"signed tiny as text", Num<int8_t>(CTYPE_STINY, -5), SQL_TINYINT, 0, SQL_C_CHAR, 10, Z("-5"), 2, OK, ""},
        {"bit as text", Num<uint8_t>(CTYPE_BIT, 1), SQL_BIT, 0, SQL_C_CHAR, 10, Z("1"), 1, OK, ""},

        // --- reals -----------------------------------------------------------------------
        {"double 0.1 as text", Num<double>(CTYPE_DOUBLE, 0.1), SQL_DOUBLE, 0, SQL_C_CHAR, 64, Z("0.1"), 3, OK, ""},
        {"double 12.7 as text", Num<double>(CTYPE_DOUBLE, 12.7), SQL_DOUBLE, 0, SQL_C_CHAR, 64, Z("12.7"), 4, OK, ""},
        {"double 1/3 as text", Num<double>(CTYPE_DOUBLE, 1.0 / 3), SQL_DOUBLE, 0, SQL_C_CHAR, 64, Z("0.3333333333333333"), 18, OK, ""},
        {"double 1e300 as text", Num<double>(CTYPE_DOUBLE, 1e300), SQL_DOUBLE, 0, SQL_C_CHAR, 64, Z("1e+300"), 6, OK, ""},
        {"float 12.7 as text", Num<float>(CTYPE_FLOAT, 12.7f), SQL_REAL, 0, SQL_C_CHAR, 64, Z("12.7"), 4, OK, ""},
        {"double as text loses fraction digits", Num<double>(CTYPE_DOUBLE, 12.75), SQL_DOUBLE, 0, SQL_C_CHAR, 5, Z("12.7"), 5, INFO, "01004"},
        {"double as text loses no whole digit", Num<double>(CTYPE_DOUBLE, 12345.5), SQL_DOUBLE, 0, SQL_C_CHAR, 5, "", 7, ERR, "22003"},
        {"double as text keeps its exponent", Num<double>(CTYPE_DOUBLE, 1e300), SQL_DOUBLE, 0, SQL_C_CHAR, 6, "", 6, ERR, "22003"},
        {"float 0.1 as text", Num<float>(CTYPE_FLOAT, 0.1f), SQL_REAL, 0, SQL_C_CHAR, 64, Z("0.1"), 3, OK, ""},
        {"double 255 to utinyint", Num<double>(CTYPE_DOUBLE, 255.0), SQL_DOUBLE, 0, SQL_C_UTINYINT, 0, V<uint8_t>(255), 1, OK, ""},
        {"double 255.5 to utinyint", Num<double>(CTYPE_DOUBLE, 255.5), SQL_DOUBLE, 0, SQL_C_UTINYINT, 0, V<uint8_t>(255), 1, INFO, "01S07"},
        {"double 256.5 to utinyint", Num<double>(CTYPE_DOUBLE, 256.5), SQL_DOUBLE, 0, SQL_C_UTINYINT, 0, "", kUnset, ERR, "22003"},
        {"double -0.5 to utinyint", Num<double>(CTYPE_DOUBLE, -0.5), SQL_DOUBLE, 0, SQL_C_UTINYINT, 0, V<uint8_t>(0), 1, INFO, "01S07"},
        {"double -1 to ushort", Num<double>(CTYPE_DOUBLE, -1.0), SQL_DOUBLE, 0, SQL_C_USHORT, 0, "", kUnset, ERR, "22003"},
        {"double 255.5 to long", Num<double>(CTYPE_DOUBLE, 255.5), SQL_DOUBLE, 0, SQL_C_SLONG, 0, V<int32_t>(255), 4, INFO, "01S07"},
        {"double truncates toward zero", Num<double>(CTYPE_DOUBLE, -2.9), SQL_DOUBLE, 0, SQL_C_LONG, 0, V<int32_t>(-2), 4, INFO, "01S07"},
        {"float fraction to short", Num<float>(CTYPE_FLOAT, 2.5f), SQL_REAL, 0, SQL_C_SHORT, 0, V<int16_t>(2), 2, INFO, "01S07"},
        {"double NaN to long", Num<double>(CTYPE_DOUBLE, std::nan("")), SQL_DOUBLE, 0, SQL_C_LONG, 0, "", kUnset, ERR, "22003"},
        {"double 2^63 to sbigint", Num<double>(CTYPE_DOUBLE, 9223372036854775808.0), SQL_DOUBLE, 0, SQL_C_SBIGINT, 0, "", kUnset, ERR, "22003"},
        {"double 2^63 to ubigint", Num<double>(CTYPE_DOUBLE, 9223372036854775808.0), SQL_DOUBLE, 0, SQL_C_UBIGINT, 0, V<uint64_t>(9223372036854775808ull), 8, OK, ""},
        {"double above 2^63 to ubigint", Num<double>(CTYPE_DOUBLE, 9223372036854777856.0), SQL_DOUBLE, 0, SQL_C_UBIGINT, 0, V<uint64_t>(9223372036854777856ull), 8, OK, ""},
        {"float 2^31 to long", Num<float>(CTYPE_FLOAT, 2147483648.0f), SQL_REAL, 0, SQL_C_LONG, 0, "", kUnset, ERR, "22003"},
        {"double 2^31 - 1 to long", Num<double>(CTYPE_DOUBLE, 2147483647.0), SQL_DOUBLE, 0, SQL_C_LONG, 0, V<int32_t>(INT32_MAX), 4, OK, ""},
        {"double 1.5 to bit", Num<double>(CTYPE_DOUBLE, 1.5), SQL_DOUBLE, 0, SQL_C_BIT, 0, V<uint8_t>(1), 1, INFO, "01S07"},
        {"double 2 to bit", Num<double>(CTYPE_DOUBLE, 2.0), SQL_DOUBLE, 0, SQL_C_BIT, 0, "", kUnset, ERR, "22003"},
        {"double -0.5 to bit", Num<double>(CTYPE_DOUBLE, -0.5), SQL_DOUBLE, 0, SQL_C_BIT, 0, "", kUnset, ERR, "22003"},
        {"double 1 to bit", Num<double>(CTYPE_DOUBLE, 1.0), SQL_DOUBLE, 0, SQL_C_BIT, 0, V<uint8_t>(1), 1, OK, ""},
        {"double as bytes, short buffer", Num<double>(CTYPE_DOUBLE, 1.0), SQL_DOUBLE, 0, SQL_C_BINARY, 4, "", 8, ERR, "22003"},
        {"double to float", Num<double>(CTYPE_DOUBLE, 0.5), SQL_DOUBLE, 0, SQL_C_FLOAT, 0, V<float>(0.5f), 4, OK, ""},
        {"double to float overflow", Num<double>(CTYPE_DOUBLE, 1e300), SQL_DOUBLE, 0, SQL_C_FLOAT, 0, "", kUnset, ERR, "22003"},
        {"double 2^32 to numeric", Num<double>(CTYPE_DOUBLE, 4294967296.0), SQL_DOUBLE, 0, SQL_C_NUMERIC, 0, Numeric(15, 0, 1, 4294967296ull), 19, OK, "", 0, 0},
        {"double to numeric of precision 18", Num<double>(CTYPE_DOUBLE, -2.5), SQL_DOUBLE, 0, SQL_C_NUMERIC, 0, Numeric(18, 1, 0, 25), 19, OK, "", 18, 1},
        {"double too large for the scale", Num<double>(CTYPE_DOUBLE, 1e30), SQL_DOUBLE, 0, SQL_C_NUMERIC, 0, "", kUnset, ERR, "22003", 0, 10},
        {"float to numeric", Num<float>(CTYPE_FLOAT, 2.5f), SQL_REAL, 0, SQL_C_NUMERIC, 0, Numeric(7, 1, 1, 25), 19, OK, "", 0, 1},
        {"float as bytes", Num<float>(CTYPE_FLOAT, 2.5f), SQL_REAL, 0, SQL_C_BINARY, 4, V<float>(2.5f), 4, OK, ""},
        {"double as wide text", Num<double>(CTYPE_DOUBLE, 2.5), SQL_DOUBLE, 0, SQL_C_WCHAR, 64, UZ("2.5"), 6, OK, ""},
        {"double 100 as text has no point", Num<double>(CTYPE_DOUBLE, 100.0), SQL_DOUBLE, 0, SQL_C_CHAR, 64, Z("100"), 3, OK, ""},
        {"double to time", Num<double>(CTYPE_DOUBLE, 1.0), SQL_DOUBLE, 0, SQL_C_TYPE_TIME, 0, "", kUnset, ERR, "07006"},

        // --- MONEY: a decimal of two digits carried in a double ------------------------------
        {"money as text", Num<double>(CTYPE_DOUBLE, 12.34), SQL_DECIMAL, 2, SQL_C_CHAR, 64, Z("12.34"), 5, OK, ""},
        {"money as text loses fraction digits", Num<double>(CTYPE_DOUBLE, 12.34), SQL_DECIMAL, 2, SQL_C_CHAR, 4, Z("12."), 5, INFO, "01004"},
        {"money as text loses no whole digit", Num<double>(CTYPE_DOUBLE, 1234.5), SQL_DECIMAL, 2, SQL_C_CHAR, 4, "", 7, ERR, "22003"},
        {"money as wide text", Num<double>(CTYPE_DOUBLE, -0.1), SQL_DECIMAL, 2, SQL_C_WCHAR, 64, UZ("-0.10"), 10, OK, ""},
        {"money to numeric", Num<double>(CTYPE_DOUBLE, 12.34), SQL_DECIMAL, 2, SQL_C_NUMERIC, 0, Numeric(4, 2, 1, 1234), 19, OK, "", 0, 2},
        {"money to long", Num<double>(CTYPE_DOUBLE, 12.34), SQL_DECIMAL, 2, SQL_C_LONG, 0, V<int32_t>(12), 4, INFO, "01S07"},
        {"money to double", Num<double>(CTYPE_DOUBLE, 12.34), SQL_DECIMAL, 2, SQL_C_DOUBLE, 0, V<double>(12.34), 8, OK, ""},
        {"money as bytes", Num<double>(CTYPE_DOUBLE, 12.34), SQL_DECIMAL, 2, SQL_C_BINARY, 8, V<double>(12.34), 8, OK, ""},

        // --- byte strings ------------------------------------------------------------------
        {"binary as hex", Vbin4(Bytes("\x01\xAB", 2)), SQL_VARBINARY, 0, SQL_C_CHAR, 5, Z("01AB"), 4, OK, ""},
        {"binary as hex cut", Vbin4(Bytes("\x01\xAB", 2)), SQL_VARBINARY, 0, SQL_C_CHAR, 4, Z("01A"), 4, INFO, "01004"},
        {"binary as wide hex", Vbin4(Bytes("\x01\xAB", 2)), SQL_VARBINARY, 0, SQL_C_WCHAR, 10, UZ("01AB"), 8, OK, ""},
        {"binary as wide hex cut", Vbin4(Bytes("\x01\xAB", 2)), SQL_VARBINARY, 0, SQL_C_WCHAR, 9, UZ("01A"), 8, INFO, "01004"},
        {"binary as bytes", Vbin4(Bytes("\x01\xAB", 2)), SQL_VARBINARY, 0, SQL_C_BINARY, 10, Bytes("\x01\xAB", 2), 2, OK, ""},
        {"binary into no buffer", Vbin4(Bytes("\x01\xAB", 2)), SQL_VARBINARY, 0, SQL_C_BINARY, 0, "", 2, INFO, "01004"},
        {"binary as wide hex into one byte", Vbin4(Bytes("\x01\xAB", 2)), SQL_VARBINARY, 0, SQL_C_WCHAR, 1, "", 8, INFO, "01004"},
        {"binary to long", Vbin4(Bytes("\x01\xAB", 2)), SQL_VARBINARY, 0, SQL_C_LONG, 0, "", kUnset, ERR, "07006"},

        // --- dates, times, timestamps ---------------------------------------------------------
        {"date as text", DateCell(2015, 11, 7), SQL_DATE, 0, SQL_C_CHAR, 11, Z("2015-11-07"), 10, OK, ""},
        {"date as text, short buffer", DateCell(2015, 11, 7), SQL_DATE, 0, SQL_C_CHAR, 10, "", 10, ERR, "22003"},
        {"date as wide text", DateCell(2015, 11, 7), SQL_DATE, 0, SQL_C_WCHAR, 22, UZ("2015-11-07"), 20, OK, ""},
        {"date as wide text into one byte", DateCell(2015, 11, 7), SQL_DATE, 0, SQL_C_WCHAR, 1, "", 20, ERR, "22003"},
        {"date as wide text, short buffer", DateCell(2015, 11, 7), SQL_DATE, 0, SQL_C_WCHAR, 21, "", 20, ERR, "22003"},
        {"date of a negative year", DateCell(-44, 3, 15), SQL_DATE, 0, SQL_C_CHAR, 11, Z("0044-03-15"), 10, OK, ""},
        {"date beyond 9999", DateCell(12000, 1, 1), SQL_DATE, 0, SQL_C_CHAR, 11, Z("9999-01-01"), 10, OK, ""},
        {"date", DateCell(2015, 11, 7), SQL_DATE, 0, SQL_C_TYPE_DATE, 0, Date(2015, 11, 7), 6, OK, ""},
        {"date to timestamp", DateCell(2015, 11, 7), SQL_DATE, 0, SQL_C_TYPE_TIMESTAMP, 0, Stamp(2015, 11, 7, 0, 0, 0, 0), 16, OK, ""},
        {"date to time", DateCell(2015, 11, 7), SQL_DATE, 0, SQL_C_TIME, 0, "", kUnset, ERR, "07006"},
        {"date as bytes, short buffer", DateCell(2015, 11, 7), SQL_DATE, 0, SQL_C_BINARY, 4, "", 6, ERR, "22003"},
        {"time as text", TimeCell(10, 20, 30), SQL_TIME, 0, SQL_C_CHAR, 9, Z("10:20:30"), 8, OK, ""},
        {"time as text, short buffer", TimeCell(10, 20, 30), SQL_TIME, 0, SQL_C_CHAR, 8, "", 8, ERR, "22003"},
        {"time", TimeCell(10, 20, 30), SQL_TIME, 0, SQL_C_TYPE_TIME, 0, Time(10, 20, 30), 6, OK, ""},
        {"time to timestamp", TimeCell(10, 20, 30), SQL_TIME, 0, SQL_C_TIMESTAMP, 0, Today(10, 20, 30), 16, OK, ""},
        {"time to date", TimeCell(10, 20, 30), SQL_TIME, 0, SQL_C_DATE, 0, "", kUnset, ERR, "07006"},
        {"timestamp fraction at scale 3", StampCell(2015, 11, 7, 10, 20, 30, 120000000), SQL_TIMESTAMP, 3, SQL_C_CHAR, 64, Z("2015-11-07 10:20:30.120"), 23, OK, ""},
        {"timestamp fraction at scale 1", StampCell(2015, 11, 7, 10, 20, 30, 120000000), SQL_TIMESTAMP, 1, SQL_C_CHAR, 64, Z("2015-11-07 10:20:30.12"), 22, OK, ""},
        {"timestamp at scale 0 keeps a fraction it has", StampCell(2015, 11, 7, 10, 20, 30, 120000000), SQL_TIMESTAMP, 0, SQL_C_CHAR, 64, Z("2015-11-07 10:20:30.12"), 22, OK, ""},
        {"timestamp zero fraction at scale 3", StampCell(2015, 11, 7, 10, 20, 30, 0), SQL_TIMESTAMP, 3, SQL_C_CHAR, 64, Z("2015-11-07 10:20:30.000"), 23, OK, ""},
        {"timestamp fraction beyond its scale", StampCell(2015, 11, 7, 10, 20, 30, 123456789), SQL_TIMESTAMP, 3, SQL_C_CHAR, 64, Z("2015-11-07 10:20:30.123456789"), 29, OK, ""},
        {"timestamp as text loses no date or time", StampCell(2015, 11, 7, 10, 20, 30, 0), SQL_TIMESTAMP, 0, SQL_C_CHAR, 11, "", 19, ERR, "22003"},
        {"timestamp as text needs its terminator", StampCell(2015, 11, 7, 10, 20, 30, 0), SQL_TIMESTAMP, 0, SQL_C_CHAR, 19, "", 19, ERR, "22003"},
        {"timestamp as wide text loses no date or time", StampCell(2015, 11, 7, 10, 20, 30, 0), SQL_TIMESTAMP, 0, SQL_C_WCHAR, 38, "", 38, ERR, "22003"},
        {"timestamp as text loses fraction digits", StampCell(2015, 11, 7, 10, 20, 30, 120000000), SQL_TIMESTAMP, 3, SQL_C_CHAR, 22, Z("2015-11-07 10:20:30.1"), 23, INFO, "01004"},
        {"timestamp as bytes", StampCell(2015, 11, 7, 10, 20, 30, 5), SQL_TIMESTAMP, 0, SQL_C_BINARY, 16, Stamp(2015, 11, 7, 10, 20, 30, 5), 16, OK, ""},
        {"timestamp as bytes, short buffer", StampCell(2015, 11, 7, 10, 20, 30, 5), SQL_TIMESTAMP, 0, SQL_C_BINARY, 6, "", 16, ERR, "22003"},
        {"timestamp to date", StampCell(2015, 11, 7, 10, 20, 30, 5), SQL_TIMESTAMP, 0, SQL_C_TYPE_DATE, 0, Date(2015, 11, 7), 6, INFO, "01S07"},
        {"timestamp at midnight to date", StampCell(2015, 11, 7, 0, 0, 0, 0), SQL_TIMESTAMP, 0, SQL_C_DATE, 0, Date(2015, 11, 7), 6, OK, ""},
        {"timestamp to time", StampCell(2015, 11, 7, 10, 20, 30, 5), SQL_TIMESTAMP, 0, SQL_C_TYPE_TIME, 0, Time(10, 20, 30), 6, INFO, "01S07"},
        {"timestamp without fraction to time", StampCell(2015, 11, 7, 10, 20, 30, 0), SQL_TIMESTAMP, 0, SQL_C_TIME, 0, Time(10, 20, 30), 6, OK, ""},
        {"timestamp", StampCell(2015, 11, 7, 10, 20, 30, 5), SQL_TIMESTAMP, 0, SQL_C_TIMESTAMP, 0, Stamp(2015, 11, 7, 10, 20, 30, 5), 16, OK, ""},
        {"timestamp as wide text", StampCell(2015, 11, 7, 10, 20, 30, 0), SQL_TIMESTAMP, 0, SQL_C_WCHAR, 64, UZ("2015-11-07 10:20:30"), 38, OK, ""},
        {"time as bytes", TimeCell(10, 20, 30), SQL_TIME, 0, SQL_C_BINARY, 6, Time(10, 20, 30), 6, OK, ""},
        {"timestamp to long", StampCell(2015, 11, 7, 10, 20, 30, 5), SQL_TIMESTAMP, 0, SQL_C_LONG, 0, "", kUnset, ERR, "07006"},
    };
    // The reference stays valid to the end of the program, since the table is static. The rows for
    // times with a zone expect the clock reading as it stands: 10:20:30+01:00 becomes 10:20:30
    // with no shift, and a timestamp at +01:00 keeps its date. Converting a timestamp to a date
    // gives 01S07 only if there is a time to lose, so midnight passes with plain success; a time
    // target gives it only for a fraction.
    return cases;
}

using ConversionMatrix = ConvTest;

// Each row gets the steps of a fetch in their order: describe the column, set the application's
// row descriptor, lay out the row, bind the target, then read it. The descriptor record has to be
// ready before GetColumn, because the precision and scale of a numeric target come from there.
TEST_F(ConversionMatrix, EveryCellTypeIntoEveryCType)
{
    for (const MatrixCase &c : Matrix()) {
        SCOPED_TRACE(c.name);
        // A decimal column as wide as any value of its cases.
        const bool decimal = c.sqlType == SQL_DECIMAL || c.sqlType == SQL_NUMERIC;
        // Columns other than decimals get a precision of 10 whatever the value's length. The
        // 36-character GUID text and the 19 characters of a timestamp go past it and must still
        // convert whole, so these rows also show that the description does not limit the value.
        Describe({Col("c", c.sqlType, decimal ? 38 : 10, c.digits, c.cell.type)});
        Stmt *s = S();
        // The record must exist before DescRecGet fetches it. This is an ASSERT because the lines
        // below write through the record; a failure here ends the whole test, not just the row.
        ASSERT_EQ(DescRecsExtend(s->st_ard, 1), 0u);
        DescRecord *rec = DescRecGet(s->st_ard, 1);
        // Written for each row, with 0 as well, so that the 6 and 2 of one numeric row cannot
        // carry over into the next.
        rec->precision = c.precision;
        rec->scale = c.scale;

        CellRow row({c.cell});
        BoundColumn b = SplitBinding(1, c.cType, c.bufferLength);
        // The return code is compared first, but the state, the length and the buffer are checked
        // whatever it is: a call that returns ERR and has still written to the target must fail
        // the test.
        EXPECT_EQ(GetColumn(s, 0, &b, row.get()), c.rc);
        EXPECT_EQ(StateOf(s->st_error), c.state);
        // For a row with kUnset the length must still hold the value it had before the call; a
        // length written ahead of a failing conversion would be caught here.
        EXPECT_EQ(len_, c.length);
        // None of the cells is a NULL, so the indicator is 0 in each row, failed conversions
        // included.
        EXPECT_EQ(ind_, 0);
        // Compares the whole buffer, with the fill bytes after the expected ones, so a terminator
        // written one position too far is caught as well as a wrong value. For a cut text the
        // terminator belongs to the expected bytes: HE in 3 bytes is 48 45 00.
        EXPECT_EQ(Buffer(), Expected(c.expected));
    }
}

// UTF-16 text (any characters) without a terminator, for wide cells and
// wide targets.
Bytes W16(const std::u16string &s)
{
    // The size is in bytes, two for each UTF-16 unit, so a character beyond U+FFFF counts for
    // four. The units are copied in the machine's byte order and not checked for valid pairs,
    // which the rows use to build lone surrogates.
    return Bytes(reinterpret_cast<const char *>(s.data()), 2 * s.size());
}
// The two zero bytes end the text of a variable-width cell and are not part of its length. The row
// with a CTYPE_WCHR cell does without them and is built by hand.
Cell WideCell(const std::u16string &s) { return {CTYPE_WVCHR, W16(s) + Bytes(2, '\0')}; }

// Between UTF-8 (every narrow cell, the Unicode driver's narrow text) and
// UTF-16: lengths in bytes of the result, a cut value filling the buffer
// but for its terminator (a character that does not fit whole is split, its
// rest beginning the next piece), malformed input as U+FFFD.  Wide cells become UTF-8 only in the Unicode
// driver; the ANSI driver's narrow text is its code page.
TEST_F(ConversionMatrix, TextBetweenUtf8AndUtf16)
{
    const bool u = ThisDriverForm().unicode;
    // Built from a count, because a literal of two zero characters would be read as an empty
    // string.
    const Bytes z2(2, '\0');
    // Smaller than MatrixCase: only text goes in and out, so the SQL type follows from the cell
    // and the SQLSTATE from the return code.
    struct Case {
        const char *name;
        Cell cell;
        int16_t cType;
        int64_t bufferLength;
        Bytes expected;
        // Measured in the target's encoding, not the cell's: the euro sign takes 3 bytes in a
        // narrow cell and 2 in a wide target, so two of them report 4 even when only one fits.
        int64_t length;
        SQLRETURN rc;
    };
    // A cut fills the room before the terminator, even in the middle of a character. 7 bytes hold
    // three units: the letter a, the first half D83D of the pair and the terminator; the length is
    // still 6. In 4 narrow bytes the letter a is followed by E2 82, two of the euro sign's three
    // bytes. Bytes that cannot form a sequence count one by one, so ED A0 80 gives three U+FFFD
    // and F4 90 80 80 four, but E2 82, a good start cut off by the end of the text, gives a single
    // one.
    const std::vector<Case> all = {
        {"UTF-8 to UTF-16", Vchr("cinq \xC3\xB1"), SQL_C_WCHAR, 64, W16(u"cinq \u00F1") + z2, 12, OK},
        {"four bytes to a surrogate pair", Vchr("\xF0\x9F\x98\x80!"), SQL_C_WCHAR, 64, W16(u"\U0001F600!") + z2, 6, OK},
        {"a pair that just fits", Vchr("a\xF0\x9F\x98\x80"), SQL_C_WCHAR, 8, W16(u"a\U0001F600") + z2, 6, OK},
        {"a pair that does not fit is split", Vchr("a\xF0\x9F\x98\x80"), SQL_C_WCHAR, 7, W16(u"a\xD83D") + z2, 6, INFO},
        {"three bytes are one unit", Vchr("\xE2\x82\xAC\xE2\x82\xAC"), SQL_C_WCHAR, 5, W16(u"\u20AC") + z2, 4, INFO},
        {"stray byte", Vchr("a\xE9z"), SQL_C_WCHAR, 64, W16(u"a\uFFFDz") + z2, 6, OK},
        {"sequence cut at the end", Vchr("a\xE2\x82"), SQL_C_WCHAR, 64, W16(u"a\uFFFD") + z2, 4, OK},
        {"overlong form", Vchr("\xC0\xAFx"), SQL_C_WCHAR, 64, W16(u"\uFFFD\uFFFDx") + z2, 6, OK},
        {"encoded surrogate", Vchr("\xED\xA0\x80"), SQL_C_WCHAR, 64, W16(u"\uFFFD\uFFFD\uFFFD") + z2, 6, OK},
        {"beyond U+10FFFF", Vchr("\xF4\x90\x80\x80"), SQL_C_WCHAR, 64, W16(u"\uFFFD\uFFFD\uFFFD\uFFFD") + z2, 8, OK},
        {"UTF-16 to UTF-8", WideCell(u"Gr\u00FC\u00DFe"), SQL_C_CHAR, 64, Z("Gr\xC3\xBC\xC3\x9F" "e"), 7, OK},
        {"a pair to four bytes", WideCell(u"\U0001F600"), SQL_C_CHAR, 64, Z("\xF0\x9F\x98\x80"), 4, OK},
        {"three bytes that do not fit are split", WideCell(u"a\u20AC"), SQL_C_CHAR, 4, Z("a\xE2\x82"), 4, INFO},
        {"four bytes that do not fit are split", WideCell(u"a\U0001F600"), SQL_C_CHAR, 5, Z("a\xF0\x9F\x98"), 5, INFO},
        {"lone surrogate", WideCell(u"\xD800" u"a"), SQL_C_CHAR, 64, Z("\xEF\xBF\xBD" "a"), 4, OK},
        {"wide into no buffer", WideCell(u"\u00F1"), SQL_C_CHAR, 0, "", 2, INFO},
        {"fixed-width wide", Cell{CTYPE_WCHR, W16(u"\u00F1 ")}, SQL_C_CHAR, 64, Z("\xC3\xB1 "), 3, OK},
    };
    std::vector<Case> cases;
    // The ANSI driver runs only the rows with a wide target, whose result is the same in both
    // drivers. The narrow rows expect UTF-8 and would fail there.
    for (const Case &c : all)
        if (u || c.cType == SQL_C_WCHAR)
            cases.push_back(c);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool wide = c.cell.type == CTYPE_WVCHR || c.cell.type == CTYPE_WCHR;
        Describe({Col("c", wide ? SQL_WVARCHAR : SQL_VARCHAR, 10, 0, c.cell.type)});
        CellRow row({c.cell});
        // No descriptor record is prepared here as in the matrix test: precision and scale matter
        // to numeric targets only, and these rows have none.
        BoundColumn b = SplitBinding(1, c.cType, c.bufferLength);
        EXPECT_EQ(GetColumn(S(), 0, &b, row.get()), c.rc);
        // The state follows from the code: a row with INFO is a text that was cut, while malformed
        // input replaced by U+FFFD must give plain success with no state.
        EXPECT_EQ(StateOf(S()->st_error), c.rc == INFO ? "01004" : "");
        EXPECT_EQ(len_, c.length);
        // With the buffer of 7 bytes the split text and its terminator take 6, and the odd last
        // byte must keep its fill.
        EXPECT_EQ(Buffer(), Expected(c.expected));
    }
}

}  // namespace
}  // namespace vnxtest
