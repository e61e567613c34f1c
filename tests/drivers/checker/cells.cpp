// The application's side of the checkers (cells.h).
#include "drivers/checker/cells.h"

#include "harness/text_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace chk {

namespace {

constexpr long kTextCapacity = 16384;  // octets of a text or binary cell
// Room, in octets, for a cell fetched as characters in the families without a C type of their own
// in BindResult, such as decimals and times.
constexpr long kShortCapacity = 256;

}  // namespace

// Reads the diagnostic records from the first until one is not there, 49 at most. Each buffer
// holds the five characters of a state and its terminator.
std::vector<std::string> AllStates(bool unicode, SQLSMALLINT type, SQLHANDLE h)
{
    std::vector<std::string> states;
    for (SQLSMALLINT i = 1; i < 50; ++i) {
        std::string state;
        if (unicode) {
            SQLWCHAR s[6] = {};
            if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, h, i, s, nullptr, nullptr, 0, nullptr)))
                break;
            state = vnxtest::Utf8(s);
        } else {
            SQLCHAR s[6] = {};
            if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, i, s, nullptr, nullptr, 0, nullptr)))
                break;
            state = reinterpret_cast<char *>(s);
        }
        states.push_back(state);
    }
    return states;
}

std::string Joined(const std::vector<std::string> &v)
{
    std::string s;
    for (const auto &x : v)
        s += (s.empty() ? "" : ",") + x;
    return s;
}

// Binds each result column to its own array of `slots` cells, so the statement's row array size
// must not exceed slots. The driver keeps the addresses of these buffers: columns must live, and
// its buffers stay unresized, for as long as the binding is used. After a false, the columns
// before the failing one remain bound.
bool BindResult(SQLHSTMT stmt, bool unicode, long slots, std::vector<Binding> &columns, std::vector<Form> &forms,
                std::vector<int> *sqlTypes)
{
    SQLSMALLINT n = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &n)))
        return false;
    columns.assign(static_cast<std::size_t>(n), Binding{});
    forms.clear();
    if (sqlTypes)
        sqlTypes->clear();
    for (SQLSMALLINT j = 0; j < n; ++j) {
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(SQLDescribeCol(stmt, static_cast<SQLUSMALLINT>(j + 1), nullptr, 0, nullptr, &type, &size,
                                          &digits, &nullable)))
            return false;
        Binding &b = columns[j];
        b.family = FamilyOf(type, "");
        switch (b.family) {
        case Family::Int: b.cType = SQL_C_SBIGINT; b.width = 8; break;
        case Family::Real:
        case Family::Real4: b.cType = SQL_C_DOUBLE; b.width = 8; break;
        case Family::Text: b.cType = unicode ? SQL_C_WCHAR : SQL_C_CHAR; b.width = kTextCapacity; break;
        case Family::Binary: b.cType = SQL_C_BINARY; b.width = kTextCapacity; break;
        case Family::Date: b.cType = SQL_C_TYPE_DATE; b.width = sizeof(SQL_DATE_STRUCT); break;
        case Family::Timestamp: b.cType = SQL_C_TYPE_TIMESTAMP; b.width = sizeof(SQL_TIMESTAMP_STRUCT); break;
        // The remaining families come as characters, and ReadCell brings most of them into one
        // canonical spelling.
        default: b.cType = SQL_C_CHAR; b.width = kShortCapacity; break;
        }
        // Only a SQL_BINARY column passes its declared size on; the others give 0.
        forms.push_back({b.family, type == SQL_BINARY ? static_cast<long>(size) : 0});
        if (sqlTypes)
            sqlTypes->push_back(type);
        // One block for the whole column, in which cell k begins at k * width. SQLBindCol is given
        // the width of one cell, not the size of the block.
        b.data.assign(static_cast<std::size_t>(b.width * slots), 0);
        b.ind.assign(static_cast<std::size_t>(slots), 0);
        if (!SQL_SUCCEEDED(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(j + 1), b.cType, b.data.data(), b.width,
                                      b.ind.data())))
            return false;
    }
    return true;
}

// True when the indicator alone settles the cell and its data must not be read. SQL_NO_TOTAL is
// negative too, but there a value is present and only its full length is unknown.
bool NoValueIn(SQLLEN ind, Value &v)
{
    if (ind == SQL_NULL_DATA) {
        v.null = true;
        return true;
    }
    if (ind < 0 && ind != SQL_NO_TOTAL) {
        // A length the application set (SQL_COLUMN_IGNORE, given at
        // execution): no value of the driver's.
        v.error = true;
        v.text = "length " + std::to_string(ind);
        return true;
    }
    return false;
}

// Turns a fetched cell into comparable text. CellBytes goes the other way for the families that
// Writable accepts.
Value ReadCell(const Binding &b, long slot, bool unicode)
{
    Value v;
    const SQLLEN ind = b.ind[slot];
    const unsigned char *p = b.data.data() + b.width * slot;
    if (NoValueIn(ind, v))
        return v;
    // The indicator carries the value's full length even if the driver cut it, so it is held to
    // the cell: a value of 20000 octets in a cell of 16384 is read for 16384.
    const long length = ind == SQL_NO_TOTAL ? b.width : std::min<long>(ind, b.width);
    const std::string narrow(reinterpret_cast<const char *>(p), static_cast<std::size_t>(std::max<long>(0, length)));
    switch (b.family) {
    case Family::Int: {
        SQLBIGINT x = 0;
        // Copied out rather than read through a cast pointer, since the cell is a plain run of
        // bytes.
        std::memcpy(&x, p, sizeof x);
        v.text = std::to_string(x);
        break;
    }
    case Family::Real:
    case Family::Real4: {
        double x = 0;
        std::memcpy(&x, p, sizeof x);
        v.text = CanonDouble(x);
        break;
    }
    case Family::Text:
        // The length is in octets, and a wide character here takes two.
        v.text = unicode ? vnxtest::Utf8(reinterpret_cast<const SQLWCHAR *>(p), static_cast<std::size_t>(length / 2))
                         : vnxtest::FromNarrow(narrow);
        break;
    case Family::Binary: {
        static const char hex[] = "0123456789abcdef";
        // Two lower-case digits for each byte, the high half first: 0x0A becomes "0a".
        for (long i = 0; i < length; ++i) {
            v.text += hex[p[i] >> 4];
            v.text += hex[p[i] & 15];
        }
        break;
    }
    case Family::Date: {
        SQL_DATE_STRUCT d{};
        std::memcpy(&d, p, sizeof d);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, d.month, d.day);
        v.text = buf;
        break;
    }
    case Family::Timestamp: {
        SQL_TIMESTAMP_STRUCT t{};
        std::memcpy(&t, p, sizeof t);
        char buf[64];
        // The fraction counts nanoseconds and the text shows microseconds, the rest being cut:
        // 123456789 becomes .123456.
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%06u", t.year, t.month, t.day, t.hour,
                      t.minute, t.second, static_cast<unsigned>(t.fraction / 1000));
        v.text = buf;
        break;
    }
    case Family::Decimal: v.text = CanonDecimal(narrow); break;
    case Family::Time: v.text = CanonTime(narrow); break;
    case Family::IntervalYM: v.text = CanonInterval(narrow, true); break;
    case Family::IntervalDS: v.text = CanonInterval(narrow, false); break;
    case Family::Bit:
        // Both spellings of a truth value become 1 or 0. Anything else stays as it came, so that
        // it shows up in a comparison.
        v.text = narrow == "1" || narrow == "t" || narrow == "T" ? "1" : narrow == "0" || narrow == "f" || narrow == "F" ? "0" : narrow;
        break;
    default: v.text = narrow; break;
    }
    return v;
}

// The families whose text CellBytes can put into a parameter cell. Decimal is among them although
// CellBytes has no case for it, as it is sent as its own text.
bool Writable(Family f)
{
    switch (f) {
    case Family::Int:
    case Family::Real:
    case Family::Real4:
    case Family::Decimal:
    case Family::Text:
    case Family::Binary:
    case Family::Date:
    case Family::Timestamp:
        return true;
    default:
        return false;
    }
}

// Builds the octets a cell of this family holds, from text in the spelling ReadCell produces. The
// text is not checked: one that is no number gives 0, and parts missing from a date or timestamp
// stay 0.
std::string CellBytes(const Binding &b, bool unicode, const std::string &text)
{
    switch (b.family) {
    case Family::Int: {
        const SQLBIGINT x = std::strtoll(text.c_str(), nullptr, 10);
        return std::string(reinterpret_cast<const char *>(&x), sizeof x);
    }
    case Family::Real:
    case Family::Real4: {
        const double x = std::strtod(text.c_str(), nullptr);
        return std::string(reinterpret_cast<const char *>(&x), sizeof x);
    }
    case Family::Text:
        if (unicode) {
            const std::u16string w = vnxtest::Utf16(text);
            return std::string(reinterpret_cast<const char *>(w.data()), w.size() * 2);
        }
        return vnxtest::ToNarrow(text);
    case Family::Binary: {
        std::string bytes;
        // Takes the digits in pairs, so an odd one at the end is left out.
        for (std::size_t i = 0; i + 1 < text.size(); i += 2)
            bytes += static_cast<char>(std::strtol(text.substr(i, 2).c_str(), nullptr, 16));
        return bytes;
    }
    case Family::Date: {
        SQL_DATE_STRUCT d{};
        int y = 0;
        unsigned m = 0, day = 0;
        std::sscanf(text.c_str(), "%d-%u-%u", &y, &m, &day);
        d.year = static_cast<SQLSMALLINT>(y);
        d.month = static_cast<SQLUSMALLINT>(m);
        d.day = static_cast<SQLUSMALLINT>(day);
        return std::string(reinterpret_cast<const char *>(&d), sizeof d);
    }
    case Family::Timestamp: {
        SQL_TIMESTAMP_STRUCT t{};
        int y = 0;
        unsigned m = 0, day = 0, hh = 0, mm = 0, ss = 0, us = 0;
        // The fraction is read as a whole number of microseconds, so it needs all six digits:
        // ".000120" gives 120 and then 120000 nanoseconds, while ".5" would count as 5
        // microseconds.
        std::sscanf(text.c_str(), "%d-%u-%u %u:%u:%u.%u", &y, &m, &day, &hh, &mm, &ss, &us);
        t.year = static_cast<SQLSMALLINT>(y);
        t.month = static_cast<SQLUSMALLINT>(m);
        t.day = static_cast<SQLUSMALLINT>(day);
        t.hour = static_cast<SQLUSMALLINT>(hh);
        t.minute = static_cast<SQLUSMALLINT>(mm);
        t.second = static_cast<SQLUSMALLINT>(ss);
        t.fraction = us * 1000;
        return std::string(reinterpret_cast<const char *>(&t), sizeof t);
    }
    default:
        return text;
    }
}

void WriteCell(Binding &b, long slot, bool unicode, const Value &v, SQLLEN lengthOverride)
{
    // A null sets the indicator only; the cell's bytes stay as they were.
    if (v.null) {
        b.ind[slot] = SQL_NULL_DATA;
        return;
    }
    const std::string bytes = CellBytes(b, unicode, v.text);
    unsigned char *p = b.At(slot);
    // Clears the whole cell, so nothing of an earlier, longer value remains and a text is followed
    // by zeros as its terminator.
    std::memset(p, 0, static_cast<std::size_t>(b.width));
    // Text keeps room for its terminator.
    const std::size_t room = static_cast<std::size_t>(b.width) - (b.family == Family::Text || b.cType == SQL_C_CHAR ? 2 : 0);
    std::memcpy(p, bytes.data(), std::min(bytes.size(), room));
    // An override of 0 means none, so a length of 0 comes only from an empty value. Another value
    // replaces the true length, for instance with SQL_COLUMN_IGNORE.
    b.ind[slot] = lengthOverride ? lengthOverride : static_cast<SQLLEN>(bytes.size());
}

// Writes a cell's text as an SQL expression for PostgreSQL.
std::string LiteralOf(Family f, const std::string &text)
{
    const auto quoted = [](const std::string &s) {
        std::string q = "'";
        // A quote within the text is doubled: O'Brien becomes 'O''Brien'.
        for (char ch : s)
            q += ch == '\'' ? std::string("''") : std::string(1, ch);
        return q + "'";
    };
    switch (f) {
    case Family::Int:
    case Family::Decimal:
        // Goes in without quotes, so the text must already be a number.
        return text;
    case Family::Real:
    case Family::Real4:
        // Quoted and cast, because NaN and Infinity have no form as a bare number.
        return quoted(text) + "::float8";
    case Family::Binary:
        return "decode(" + quoted(text) + ", 'hex')";
    case Family::IntervalYM:
        // The text of an interval is a bare count, of months here and of microseconds below: "14"
        // becomes '14 months'.
        return quoted(text + " months");
    case Family::IntervalDS:
        return quoted(text + " microseconds");
    default:
        return quoted(text);
    }
}

}  // namespace chk
