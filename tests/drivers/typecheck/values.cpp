// Value classes at the edges of ODBC's conversion tables, drawn after the
// other cells of a seed from a stream of their own: they are cells of the
// families that cells.cpp runs and models ("text", "write"), with values
// drawn where the tables' tests change their answer.
//  - Text read into SQL_C_NUMERIC through the ARD's precision and scale:
//    whole digits just below, at and beyond precision - scale and beyond
//    the precision, fractions that end in zeros, exponents far past a
//    double's range.
//  - Exponent literals with more digits than a double holds, for the
//    integer SQL types (9.223372036854775807e18 as SQL_BIGINT).
//  - Odd counts of hexadecimal digits for byte-string SQL types.
//  - Date and time structures for the wider date-time SQL types (a time
//    as a timestamp is that time of the current date).
#include "drivers/typecheck/checker.h"

#include <algorithm>
#include <string>
#include <vector>

namespace typecheck {

namespace {

// A number's text for a numeric structure of precision p and scale s.
std::string NumericText(std::mt19937_64 &rng, int p, int s)
{
    std::string text = OneIn(rng, 4) ? "-" : "";
    if (OneIn(rng, 6)) {
        // Far beyond a double's exponents, either way.
        text += Digits(rng, Pick<int>(rng, 1, 3), true);
        text += OneIn(rng, 2) ? "e-" : "e+";
        text += N(Pick<int>(rng, 300, 500));
        return text;
    }
    const int room = std::max(p - s, 0);
    static constexpr int kAround[] = {-1, 0, 0, 1, 2};
    int whole = room + kAround[Pick<int>(rng, 0, 4)];
    if (OneIn(rng, 5))
        whole = p + Pick<int>(rng, 0, 1);
    whole = std::clamp(whole, 0, 40);
    text += whole == 0 ? "0" : Digits(rng, whole, true);
    const int fraction = std::max(0, s + Pick<int>(rng, -1, 3));
    if (fraction > 0 || OneIn(rng, 3)) {
        text += "." + Digits(rng, fraction, false);
        // Zeros after the scale: cut without a loss.
        if (OneIn(rng, 2))
            text = text.substr(0, text.size() - static_cast<size_t>(std::max(0, fraction - s))) +
                   std::string(static_cast<size_t>(Pick<int>(rng, 1, 4)), '0');
    }
    if (OneIn(rng, 5)) {
        // The same number with an exponent that moves the point back.
        const int shift = Pick<int>(rng, 1, 3);
        std::string mantissa = text;
        const size_t point = mantissa.find('.');
        std::string digits = point == std::string::npos ? mantissa : mantissa.erase(point, 1);
        const size_t sign = digits[0] == '-' ? 1 : 0;
        const size_t wholeEnd = point == std::string::npos ? digits.size() : point;
        const size_t at = wholeEnd >= sign + static_cast<size_t>(shift) ? wholeEnd - static_cast<size_t>(shift) : sign;
        if (at > sign)
            text = digits.substr(0, at) + "." + digits.substr(at) + "e" + N(static_cast<long long>(wholeEnd - at));
    }
    return text;
}

// An exponent literal about an integer SQL type's ends, with more digits
// than a double holds.
std::string IntegerExponentText(std::mt19937_64 &rng, SQLSMALLINT sqlType)
{
    static const char *const kBig[] = {"9223372036854775807", "9223372036854775808", "9223372036854775806",
                                       "1234567890123456789", "999999999999999999"};
    static const char *const kInt[] = {"2147483647", "2147483648", "32767", "32768", "127", "128"};
    std::string digits = sqlType == SQL_BIGINT ? kBig[Pick<int>(rng, 0, 4)] : kInt[Pick<int>(rng, 0, 5)];
    const bool negative = OneIn(rng, 3);
    if (negative && OneIn(rng, 2) && sqlType == SQL_BIGINT)
        digits = "9223372036854775808";
    const int whole = static_cast<int>(digits.size());
    // A fraction beyond the integer now and then (cut: 22001).
    if (OneIn(rng, 5))
        digits += "5";
    // The point after the first digits, the exponent moving it back.
    const int point = Pick<int>(rng, 1, whole);
    return (negative ? "-" : "") + digits.substr(0, static_cast<size_t>(point)) + "." +
           digits.substr(static_cast<size_t>(point)) + (OneIn(rng, 2) ? "e" : "E") + N(whole - point);
}

}  // namespace

std::vector<CellDraw> Checker::DrawValueCells(std::mt19937_64 &rng, int count)
{
    std::vector<CellDraw> cells;
    for (int i = 0; i < count; ++i) {
        CellDraw c;
        switch (Pick<int>(rng, 0, 3)) {
        case 0: {
            c.family = "text";
            c.ddl = OneIn(rng, 3) ? "NVARCHAR(60)" : "VARCHAR(60)";
            c.cType = SQL_C_NUMERIC;
            c.precision = Pick<int>(rng, 1, OneIn(rng, 3) ? 38 : 8);
            c.scale = Pick<int>(rng, 0, std::min(c.precision, 10));
            c.value = NumericText(rng, c.precision, c.scale);
            break;
        }
        case 1: {
            c.family = "write";
            c.ddl = "DECIMAL(38,4)";
            static constexpr SQLSMALLINT kSql[] = {SQL_BIGINT, SQL_BIGINT, SQL_INTEGER, SQL_SMALLINT, SQL_TINYINT};
            c.sqlType = kSql[Pick<int>(rng, 0, 4)];
            c.cType = OneIn(rng, 3) ? SQL_C_WCHAR : SQL_C_CHAR;
            c.value = "x:" + IntegerExponentText(rng, c.sqlType);
            break;
        }
        case 2: {
            c.family = "write";
            c.ddl = OneIn(rng, 2) ? "BYTE VARYING(8)" : "LONG BYTE";
            c.length = c.ddl == "LONG BYTE" ? 0 : 8;
            c.cType = SQL_C_CHAR;
            c.sqlType = c.ddl == "LONG BYTE" ? SQL_LONGVARBINARY : (OneIn(rng, 2) ? SQL_VARBINARY : SQL_BINARY);
            static const char kHex[] = "0123456789abcdefABCDEF";
            std::string text;
            const int n = 2 * Pick<int>(rng, 0, 8) + 1;
            for (int k = 0; k < n; ++k)
                text += kHex[Pick<int>(rng, 0, 21)];
            c.value = "hex:" + text;
            break;
        }
        default: {
            c.family = "write";
            static const char *const kColumns[] = {"TIMESTAMP WITHOUT TIME ZONE", "TIME WITHOUT TIME ZONE"};
            const int which = Pick<int>(rng, 0, 1);
            c.ddl = kColumns[which];
            c.sqlType = which == 0 ? SQL_TYPE_TIMESTAMP : SQL_TYPE_TIME;
            if (which == 0 && OneIn(rng, 3)) {
                c.cType = SQL_C_TYPE_DATE;
                const int y = Pick<int>(rng, 1, 9999), m = Pick<int>(rng, 1, 12);
                c.value = "date:" + N(y) + "," + N(m) + "," + N(Pick<int>(rng, 1, 28));
            } else {
                c.cType = SQL_C_TYPE_TIME;
                c.value = "time:" + N(OneIn(rng, 8) ? 24 : Pick<int>(rng, 0, 23)) + "," + N(Pick<int>(rng, 0, 59)) +
                          "," + N(Pick<int>(rng, 0, 59));
            }
            break;
        }
        }
        cells.push_back(c);
    }
    return cells;
}

std::vector<Finding> Checker::RunValueCells(std::mt19937_64 &rng, int count)
{
    std::vector<Finding> found;
    for (const CellDraw &c : DrawValueCells(rng, count))
        if (auto d = RunCell(c))
            found.push_back({CellCase(c), *d});
    return found;
}

}  // namespace typecheck
