// The application's buffers of a change sequence (change_cells.h).
#include "drivers/checker/change_cells.h"

#include "drivers/checker/cells.h"

#include "harness/text_codec.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace chk {

namespace {

// Converts single cells between the checker's canonical text and the C types of an ODBC
// application's buffers, and lays those buffers out and binds them to a statement. ChooseCType
// comes first for a column: it resolves SQL_C_DEFAULT and sets the width that Bind needs to place
// the column's cells. Bind then records each column's place in the ChangeColumn, and the accessors
// of ChangeBuffers find a slot's cell from it. ReadChangeCell and ChangeCellBytes are the two
// directions of the conversion; both switch on asType, the resolved type, and take everything
// without a case of its own as text.
constexpr long kTextCapacity = 16384;  // octets of a text cell, or of a byte string's digits
// Serves text cells of the other families, such as numbers, dates and intervals, whose text is
// short.
constexpr long kShortCapacity = 256;

bool IsText(SQLSMALLINT c) { return c == SQL_C_CHAR || c == SQL_C_WCHAR; }

// The octets of a fixed-size C type; 0 for the others.
long FixedSize(SQLSMALLINT c)
{
    switch (c) {
    case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT: case SQL_C_BIT: return 1;
    case SQL_C_SHORT: case SQL_C_SSHORT: return 2;
    case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_FLOAT: return 4;
    case SQL_C_SBIGINT: case SQL_C_DOUBLE: return 8;
    case SQL_C_TYPE_DATE: return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TYPE_TIMESTAMP: return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_C_NUMERIC: return sizeof(SQL_NUMERIC_STRUCT);
    case SQL_C_INTERVAL_YEAR_TO_MONTH: case SQL_C_INTERVAL_DAY_TO_SECOND: return sizeof(SQL_INTERVAL_STRUCT);
    // The 0 also tells ChooseCType to take one of the two capacities instead, as for text and
    // SQL_C_BINARY.
    default: return 0;
    }
}

// What SQL_C_DEFAULT stands for with an SQL type (ODBC 3's table).
SQLSMALLINT DefaultOf(SQLSMALLINT sqlType)
{
    switch (sqlType) {
    case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR: return SQL_C_WCHAR;
    case SQL_BIT: return SQL_C_BIT;
    case SQL_TINYINT: return SQL_C_TINYINT;
    case SQL_SMALLINT: return SQL_C_SHORT;
    case SQL_INTEGER: return SQL_C_LONG;
    case SQL_BIGINT: return SQL_C_SBIGINT;
    case SQL_REAL: return SQL_C_FLOAT;
    case SQL_FLOAT: case SQL_DOUBLE: return SQL_C_DOUBLE;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return SQL_C_BINARY;
    case SQL_TYPE_DATE: return SQL_C_TYPE_DATE;
    case SQL_TYPE_TIME: return SQL_C_TYPE_TIME;
    case SQL_TYPE_TIMESTAMP: return SQL_C_TYPE_TIMESTAMP;
    case SQL_INTERVAL_YEAR_TO_MONTH: return SQL_C_INTERVAL_YEAR_TO_MONTH;
    case SQL_INTERVAL_DAY_TO_SECOND: return SQL_C_INTERVAL_DAY_TO_SECOND;
    // SQL_DECIMAL and SQL_NUMERIC end here with the character types: ODBC's default for them is
    // text, not SQL_C_NUMERIC.
    default: return SQL_C_CHAR;
    }
}

// Whether a value of the family goes exactly through the C type (in the
// driver's form: the ANSI driver's narrow text is the model's too).
bool Exact(Family f, SQLSMALLINT c, bool unicode)
{
    switch (f) {
    case Family::Int:
        // The range is not looked at here. ChangeCTypes offers the 32-bit and 16-bit types only
        // for SQL types that fit them.
        return c == SQL_C_SBIGINT || c == SQL_C_LONG || c == SQL_C_SLONG || c == SQL_C_SHORT || c == SQL_C_SSHORT ||
               c == SQL_C_TINYINT || c == SQL_C_STINYINT || c == SQL_C_NUMERIC || IsText(c);
    // SQL_C_FLOAT is left out because a double would be rounded to single precision in it; the
    // Real4 case below admits it.
    case Family::Real: return c == SQL_C_DOUBLE || IsText(c);
    case Family::Real4: return c == SQL_C_DOUBLE || c == SQL_C_FLOAT || IsText(c);
    case Family::Decimal: return c == SQL_C_NUMERIC || IsText(c);
    case Family::Text: return c == SQL_C_CHAR || (c == SQL_C_WCHAR && unicode);
    case Family::Binary: return c == SQL_C_BINARY || IsText(c);
    case Family::Date: return c == SQL_C_TYPE_DATE || IsText(c);
    case Family::Timestamp: return c == SQL_C_TYPE_TIMESTAMP || IsText(c);
    // DefaultOf gives SQL_C_TYPE_TIME for SQL_TYPE_TIME, which this refuses, so ChangeCTypes does
    // not offer SQL_C_DEFAULT for such a column.
    case Family::Time: return IsText(c);
    case Family::Bit: return c == SQL_C_BIT || IsText(c);
    case Family::IntervalYM: return c == SQL_C_INTERVAL_YEAR_TO_MONTH || IsText(c);
    case Family::IntervalDS: return c == SQL_C_INTERVAL_DAY_TO_SECOND || IsText(c);
    default: return false;
    }
}

// Text of the application's narrow (SQL_C_CHAR) or wide form as UTF-8.
std::string TextOf(const unsigned char *p, long octets, SQLSMALLINT c, bool unicode)
{
    if (c == SQL_C_WCHAR)
        return vnxtest::Utf8(reinterpret_cast<const SQLWCHAR *>(p), static_cast<std::size_t>(octets / 2));
    // The length alone bounds the text, so no terminator is looked for. The Unicode driver's
    // narrow text is taken as UTF-8 already; the ANSI driver's is converted.
    const std::string narrow(reinterpret_cast<const char *>(p), static_cast<std::size_t>(octets));
    return unicode ? narrow : vnxtest::FromNarrow(narrow);
}

// The reverse of TextOf. The result carries no terminator, so its size is the value's length in
// octets, for wide text too.
std::string TextBytes(const std::string &utf8, SQLSMALLINT c, bool unicode)
{
    if (c == SQL_C_WCHAR) {
        const std::u16string w = vnxtest::Utf16(utf8);
        return std::string(reinterpret_cast<const char *>(w.data()), w.size() * 2);
    }
    return unicode ? utf8 : vnxtest::ToNarrow(utf8);
}

// A numeric structure's value as decimal text of `scale` digits after the point.
std::string NumericText(const SQL_NUMERIC_STRUCT &n, int scale)
{
    // The value is divided in a copy, which the loop below uses up.
    unsigned char v[SQL_MAX_NUMERIC_LEN];
    std::memcpy(v, n.val, sizeof v);
    std::string digits;
    bool zero = false;
    // Each pass divides the whole little-endian number by ten, from its highest byte down, and
    // puts the remainder in front as the next digit. It ends when the quotient is zero, so a value
    // of zero still yields one "0". For 1250 the remainders come as 0, 5, 2, 1.
    while (!zero) {
        unsigned rest = 0;
        zero = true;
        for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i) {
            const unsigned cur = rest * 256 + v[i];
            v[i] = static_cast<unsigned char>(cur / 10);
            rest = cur % 10;
            zero = zero && v[i] == 0;
        }
        digits.insert(digits.begin(), static_cast<char>('0' + rest));
    }
    // Leading zeros leave at least one digit before the point: 5 at scale 2 becomes "005" and then
    // "0.05".
    while (static_cast<int>(digits.size()) <= scale)
        digits.insert(digits.begin(), '0');
    if (scale > 0)
        digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
    return (n.sign ? "" : "-") + digits;
}

// The reverse of NumericText, for plain decimal text with an optional minus sign and no exponent.
// "12.5" at scale 2 becomes the digits 1250, stored as the bytes E2 04 and then zeros.
SQL_NUMERIC_STRUCT NumericOf(const std::string &text, SQLULEN precision, int scale)
{
    SQL_NUMERIC_STRUCT n{};
    n.precision = static_cast<SQLCHAR>(precision);
    n.scale = static_cast<SQLSCHAR>(scale);
    // In this structure 1 means positive and 0 negative, the opposite sense of an interval's sign
    // flag.
    n.sign = text.rfind('-', 0) == 0 ? 0 : 1;
    std::string s = text.substr(n.sign ? 0 : 1);
    const std::size_t dot = s.find('.');
    std::string whole = dot == std::string::npos ? s : s.substr(0, dot);
    std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
    // The fraction is brought to exactly `scale` digits, because the structure stores an integer
    // without a point. Missing digits become zeros and further ones are cut off.
    frac.resize(static_cast<std::size_t>(std::max(scale, 0)), '0');
    for (const char d : whole + frac) {
        unsigned carry = static_cast<unsigned>(d - '0');
        // Multiplies the number so far by ten and adds the digit, lowest byte first, with the
        // carry going on to the next byte.
        for (SQLCHAR &byte : n.val) {
            carry += byte * 10u;
            byte = static_cast<SQLCHAR>(carry & 0xFF);
            carry >>= 8;
        }
    }
    return n;
}

// An interval (months, or microseconds) as ODBC writes its literal: "-1-02",
// "-3 02:00:01.500000".
std::string IntervalText(Family f, long long n)
{
    // The fields are taken from the magnitude, as the remainder of a negative number would be
    // negative and put a sign into each field. -266401500000 gives 3 days, 02 hours, 00 minutes,
    // 01 second and 500000 microseconds behind one sign.
    const long long a = std::llabs(n);
    char buf[64];
    if (f == Family::IntervalYM)
        std::snprintf(buf, sizeof buf, "%s%lld-%02lld", n < 0 ? "-" : "", a / 12, a % 12);
    else
        std::snprintf(buf, sizeof buf, "%s%lld %02lld:%02lld:%02lld.%06lld", n < 0 ? "-" : "", a / 86400000000LL,
                      a / 3600000000LL % 24, a / 60000000LL % 60, a / 1000000LL % 60, a % 1000000LL);
    return buf;
}

// Copies the object's bytes as they lie in memory, so T has to be trivially copyable.
template <class T>
std::string Raw(const T &v)
{
    return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

// Copying with memcpy asks nothing of the alignment of `p`, which a cast to T would.
template <class T>
T Load(const unsigned char *p)
{
    T v{};
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

// The order of the list matters: a case stores an index that is taken modulo the list's size, so
// moving an entry changes what a given index binds. An SQL_SMALLINT column has six entries
// (SQL_C_SBIGINT, SQL_C_CHAR, SQL_C_NUMERIC, SQL_C_SLONG, SQL_C_SSHORT, SQL_C_DEFAULT), so index 7
// picks SQL_C_CHAR.
std::vector<SQLSMALLINT> ChangeCTypes(const ChangeColumn &column, bool unicode)
{
    std::vector<SQLSMALLINT> out;
    const SQLSMALLINT text = unicode ? SQL_C_WCHAR : SQL_C_CHAR;
    switch (column.family) {
    case Family::Int:
        out = {SQL_C_SBIGINT, SQL_C_CHAR, SQL_C_NUMERIC};
        if (column.sqlType == SQL_INTEGER || column.sqlType == SQL_SMALLINT || column.sqlType == SQL_TINYINT)
            out.push_back(SQL_C_SLONG);
        if (column.sqlType == SQL_SMALLINT || column.sqlType == SQL_TINYINT)
            out.push_back(SQL_C_SSHORT);
        break;
    case Family::Real: out = {SQL_C_DOUBLE}; break;
    case Family::Real4: out = {SQL_C_DOUBLE, SQL_C_FLOAT}; break;
    case Family::Decimal:
        // SQL_C_NUMERIC holds its digits at one fixed scale, so it is added only for a column that
        // declares one.
        out = {SQL_C_CHAR, SQL_C_WCHAR};
        if (column.exactScale)
            out.push_back(SQL_C_NUMERIC);
        break;
    case Family::Text: out = unicode ? std::vector<SQLSMALLINT>{SQL_C_WCHAR, SQL_C_CHAR} : std::vector<SQLSMALLINT>{SQL_C_CHAR}; break;
    case Family::Binary: out = {SQL_C_BINARY, SQL_C_CHAR, SQL_C_WCHAR}; break;
    case Family::Date: out = {SQL_C_TYPE_DATE, text}; break;
    case Family::Timestamp: out = {SQL_C_TYPE_TIMESTAMP, text}; break;
    case Family::IntervalYM: out = {SQL_C_CHAR, SQL_C_INTERVAL_YEAR_TO_MONTH}; break;
    case Family::IntervalDS: out = {SQL_C_CHAR, SQL_C_INTERVAL_DAY_TO_SECOND}; break;
    default: out = {SQL_C_CHAR}; break;
    }
    // SQL_C_DEFAULT wherever its C type goes exactly.
    if (Exact(column.family, DefaultOf(column.sqlType), unicode))
        out.push_back(SQL_C_DEFAULT);
    // Floating-point numbers and intervals as text too, narrow and wide.
    switch (column.family) {
    case Family::Real: case Family::Real4: out.push_back(SQL_C_CHAR); out.push_back(SQL_C_WCHAR); break;
    case Family::IntervalYM: case Family::IntervalDS: out.push_back(SQL_C_WCHAR); break;
    default: break;
    }
    return out;
}

// Only fills in the column and calls nothing on the statement. As the width decides the layout, a
// change of type takes effect with the next Bind.
void ChooseCType(ChangeColumn &column, SQLSMALLINT cType, bool unicode)
{
    column.cType = cType;
    // Both types are kept: Bind passes cType, so the driver resolves SQL_C_DEFAULT itself, while
    // the conversions here go by asType.
    column.asType = cType == SQL_C_DEFAULT ? DefaultOf(column.sqlType) : cType;
    const long fixed = FixedSize(column.asType);
    const bool bulky = column.family == Family::Text || column.family == Family::Binary;
    column.width = fixed ? fixed : bulky ? kTextCapacity : kShortCapacity;
    column.writable = Exact(column.family, column.asType, unicode);
}

// NULL and lengths the application set itself are settled by NoValueIn before the buffer is looked
// at. A C type with a case of its own is decoded directly; the rest is text, brought to canonical
// form by family.
Value ReadChangeCell(const ChangeColumn &column, const unsigned char *p, SQLLEN ind, bool unicode)
{
    Value v;
    if (NoValueIn(ind, v))
        return v;
    // The driver may report the full length of a value longer than the buffer, or SQL_NO_TOTAL
    // when it does not know it. Both are held to the buffer's width so that nothing beyond the
    // cell is read.
    const long length = ind == SQL_NO_TOTAL ? column.width : std::min<long>(ind, column.width);
    switch (column.asType) {
    case SQL_C_TINYINT: case SQL_C_STINYINT: v.text = std::to_string(Load<signed char>(p)); return v;
    case SQL_C_SHORT: case SQL_C_SSHORT: v.text = std::to_string(Load<short>(p)); return v;
    // SQL_C_LONG is 32 bits wide in ODBC, so this loads an int; a C++ long has 64 bits on many
    // platforms.
    case SQL_C_LONG: case SQL_C_SLONG: v.text = std::to_string(Load<int>(p)); return v;
    case SQL_C_SBIGINT: v.text = std::to_string(Load<SQLBIGINT>(p)); return v;
    case SQL_C_DOUBLE: v.text = CanonDouble(Load<double>(p)); return v;
    case SQL_C_FLOAT: v.text = CanonDouble(static_cast<double>(Load<float>(p))); return v;
    case SQL_C_BIT: v.text = p[0] ? "1" : "0"; return v;
    case SQL_C_NUMERIC: {
        // The scale comes from the column, not from the structure's own field; it is the one Bind
        // sets in the descriptor.
        const std::string text = NumericText(Load<SQL_NUMERIC_STRUCT>(p), column.family == Family::Int ? 0 : column.digits);
        v.text = column.family == Family::Int ? CanonDecimal(text) : CanonDecimal(text);
        return v;
    }
    case SQL_C_TYPE_DATE: {
        const auto d = Load<SQL_DATE_STRUCT>(p);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, d.month, d.day);
        v.text = buf;
        return v;
    }
    case SQL_C_TYPE_TIMESTAMP: {
        const auto t = Load<SQL_TIMESTAMP_STRUCT>(p);
        char buf[64];
        // A timestamp's fraction counts nanoseconds, so 500000000 is divided down to 500000 and
        // printed as ".500000".
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%06u", t.year, t.month, t.day, t.hour, t.minute,
                      t.second, static_cast<unsigned>(t.fraction / 1000));
        v.text = buf;
        return v;
    }
    case SQL_C_INTERVAL_YEAR_TO_MONTH: {
        const auto i = Load<SQL_INTERVAL_STRUCT>(p);
        // Year and month are magnitudes with the sign kept apart: 1 year 2 months is 14, and -14
        // when the sign flag is set.
        const long long months = 12LL * i.intval.year_month.year + i.intval.year_month.month;
        v.text = std::to_string(i.interval_sign == SQL_TRUE ? -months : months);
        return v;
    }
    case SQL_C_INTERVAL_DAY_TO_SECOND: {
        const auto i = Load<SQL_INTERVAL_STRUCT>(p);
        const SQL_DAY_SECOND_STRUCT &ds = i.intval.day_second;
        // The fraction is added as it is because it counts microseconds at precision 6, unlike a
        // timestamp's nanoseconds. The cast of the days makes the sum 64-bit: 3 days 02:00:01.5 is
        // 4440 minutes, and altogether 266401500000.
        const long long micros = ((static_cast<long long>(ds.day) * 24 + ds.hour) * 60 + ds.minute) * 60000000LL +
                                 static_cast<long long>(ds.second) * 1000000LL + ds.fraction;
        v.text = std::to_string(i.interval_sign == SQL_TRUE ? -micros : micros);
        return v;
    }
    case SQL_C_BINARY: {
        static const char hex[] = "0123456789abcdef";
        for (long k = 0; k < length; ++k) {
            v.text += hex[p[k] >> 4];
            v.text += hex[p[k] & 15];
        }
        return v;
    }
    default:
        break;
    }
    // Text: the family's value as the driver writes it.
    const std::string text = TextOf(p, std::max<long>(0, length), column.asType, unicode);
    // Text is compared as it came, without passing through CanonOracle.
    if (column.family == Family::Text) {
        v.text = text;
        return v;
    }
    if (column.family == Family::Binary) {
        v.text = text;
        // Folded to lower case to agree with the digits that the SQL_C_BINARY case writes.
        std::transform(v.text.begin(), v.text.end(), v.text.begin(), [](unsigned char c) { return std::tolower(c); });
        return v;
    }
    return CanonOracle(column.family, text, false, column.padTo);
}

std::string ChangeCellBytes(const ChangeColumn &column, bool unicode, const std::string &text)
{
    // Parsed once for the integer types and the intervals, whose canonical text is a count of
    // months or microseconds. The other types ignore it.
    const long long integer = std::strtoll(text.c_str(), nullptr, 10);
    switch (column.asType) {
    case SQL_C_TINYINT: case SQL_C_STINYINT: return Raw(static_cast<signed char>(integer));
    case SQL_C_SHORT: case SQL_C_SSHORT: return Raw(static_cast<short>(integer));
    case SQL_C_LONG: case SQL_C_SLONG: return Raw(static_cast<int>(integer));
    case SQL_C_SBIGINT: return Raw(static_cast<SQLBIGINT>(integer));
    case SQL_C_DOUBLE: return Raw(std::strtod(text.c_str(), nullptr));
    case SQL_C_FLOAT: return Raw(std::strtof(text.c_str(), nullptr));
    case SQL_C_BIT: return Raw(static_cast<unsigned char>(text == "1" ? 1 : 0));
    case SQL_C_NUMERIC:
        // Precision and scale follow the same rule as in Bind, so the structure agrees with the
        // descriptor. 19 digits hold any 64-bit signed integer.
        return Raw(NumericOf(text, column.family == Family::Int ? 19 : column.size,
                             column.family == Family::Int ? 0 : column.digits));
    case SQL_C_INTERVAL_YEAR_TO_MONTH: {
        SQL_INTERVAL_STRUCT i{};
        i.interval_type = SQL_IS_YEAR_TO_MONTH;
        const long long months = integer;
        // The sign goes into its own flag and the fields hold magnitudes: -14 becomes the flag
        // with 1 year and 2 months.
        i.interval_sign = months < 0 ? SQL_TRUE : SQL_FALSE;
        i.intval.year_month.year = static_cast<SQLUINTEGER>(std::llabs(months) / 12);
        i.intval.year_month.month = static_cast<SQLUINTEGER>(std::llabs(months) % 12);
        return Raw(i);
    }
    case SQL_C_INTERVAL_DAY_TO_SECOND: {
        SQL_INTERVAL_STRUCT i{};
        i.interval_type = SQL_IS_DAY_TO_SECOND;
        const long long micros = integer;
        i.interval_sign = micros < 0 ? SQL_TRUE : SQL_FALSE;
        const long long a = std::llabs(micros);
        i.intval.day_second.day = static_cast<SQLUINTEGER>(a / 86400000000LL);
        i.intval.day_second.hour = static_cast<SQLUINTEGER>(a / 3600000000LL % 24);
        i.intval.day_second.minute = static_cast<SQLUINTEGER>(a / 60000000LL % 60);
        i.intval.day_second.second = static_cast<SQLUINTEGER>(a / 1000000LL % 60);
        i.intval.day_second.fraction = static_cast<SQLUINTEGER>(a % 1000000LL);  // microseconds: the default precision 6
        return Raw(i);
    }
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_BINARY: {
        // The family's own C form, as the scrolling checker writes it.
        Binding b;
        // Only the family and the C type are filled in; the Binding has no buffer, since just the
        // value's bytes are wanted.
        b.family = column.family;
        b.cType = column.asType;
        return CellBytes(b, unicode, text);
    }
    default:
        // Text: a byte string as its digits, an interval in ODBC's form of
        // its literal, anything else as its text.
        if (column.family == Family::IntervalYM || column.family == Family::IntervalDS)
            return TextBytes(IntervalText(column.family, integer), column.asType, unicode);
        return TextBytes(text, column.asType, unicode);
    }
}

bool ChangeBuffers::Bind(SQLHSTMT stmt, std::vector<ChangeColumn> &columns, long slots, bool rowWise, long offset,
                         bool bookmarks)
{
    // Kept for At, which has to compute the same addresses as the driver does from the settings
    // made below.
    rowWise_ = rowWise;
    offset_ = static_cast<std::size_t>(offset);
    // Rounds up to a multiple of 8, so each field starts where a length or a 64-bit value may lie:
    // after a 19-octet SQL_NUMERIC_STRUCT the next field starts at 24. It also makes the row-wise
    // structure's size such a multiple, which keeps later slots aligned.
    const auto align = [](std::size_t n) { return (n + 7) / 8 * 8; };
    // Row-wise, one structure a slot; column-wise, an array a field.
    std::size_t at = 0;
    // Reserves a field and returns where its slot 0 lies, the offset not counted. An SQL_C_SBIGINT
    // column over five slots puts its values at 0 and its lengths at 40 column-wise, but at 0 and
    // 8 row-wise.
    const auto place = [&](long width) {
        const std::size_t here = at;
        at = align(at + static_cast<std::size_t>(rowWise ? width : width * slots));
        return here;
    };
    for (ChangeColumn &c : columns) {
        c.value = place(c.width);
        c.length = place(sizeof(SQLLEN));
    }
    // Room for the bookmarks is reserved whether or not they are bound.
    bookmark_ = place(kBookmarkWidth);
    bookmarkLength_ = place(sizeof(SQLLEN));
    rowSize_ = static_cast<long>(at);
    // Sized before any address is handed to the driver, because a reallocation would leave bound
    // pointers dangling. Column-wise, `at` already covers all slots; row-wise it is one slot's
    // structure and is multiplied.
    block_.assign(offset_ + (rowWise ? at * static_cast<std::size_t>(slots) : at), 0);
    const auto attr = [&](SQLINTEGER a, SQLPOINTER v) { return SQL_SUCCEEDED(SQLSetStmtAttr(stmt, a, v, 0)); };
    if (!attr(SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(rowWise ? static_cast<SQLULEN>(rowSize_)
                                                                             : static_cast<SQLULEN>(SQL_BIND_BY_COLUMN))))
        return false;
    // The driver keeps the address of this member and reads it at later calls, so the object must
    // stay where it is while the statement uses the binding.
    bindOffset_ = static_cast<SQLULEN>(offset);
    if (!attr(SQL_ATTR_ROW_BIND_OFFSET_PTR, offset ? &bindOffset_ : nullptr))
        return false;
    SQLHDESC ard = nullptr;
    SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr);
    for (std::size_t j = 0; j < columns.size(); ++j) {
        ChangeColumn &c = columns[j];
        const auto number = static_cast<SQLUSMALLINT>(j + 1);
        // The bound address leaves the offset out, as the driver adds it through the pointer set
        // above. With an offset of 64, a field bound at block octet 0 has its first cell at octet
        // 64, where At looks too.
        unsigned char *data = block_.data() + c.value;
        auto *ind = reinterpret_cast<SQLLEN *>(block_.data() + c.length);
        if (!SQL_SUCCEEDED(SQLBindCol(stmt, number, c.cType, data, c.width, ind)))
            return false;
        if (c.asType == SQL_C_NUMERIC) {
            // The structure's precision and scale are the column's; setting
            // them unbinds the record until its data pointer is set again.
            const SQLULEN precision = c.family == Family::Int ? 19 : c.size;
            const SQLSMALLINT scale = c.family == Family::Int ? 0 : c.digits;
            if (!SQL_SUCCEEDED(SQLSetDescField(ard, number, SQL_DESC_PRECISION,
                                               reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(precision)), 0)) ||
                !SQL_SUCCEEDED(SQLSetDescField(ard, number, SQL_DESC_SCALE,
                                               reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(scale)), 0)) ||
                !SQL_SUCCEEDED(SQLSetDescField(ard, number, SQL_DESC_DATA_PTR, data, 0)))
                return false;
        }
    }
    // Column 0 is ODBC's bookmark column; the result columns above are numbered from 1.
    if (bookmarks &&
        !SQL_SUCCEEDED(SQLBindCol(stmt, 0, SQL_C_VARBOOKMARK, block_.data() + bookmark_, kBookmarkWidth,
                                  reinterpret_cast<SQLLEN *>(block_.data() + bookmarkLength_))))
        return false;
    return true;
}

}  // namespace chk
