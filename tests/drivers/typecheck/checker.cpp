/*
 * Checks an ODBC driver's handling of column types by sending values through it and comparing what
 * returns with a model and with a second reader of the same tables, oracle_. RunType creates a
 * table, compares the column's descriptions, writes planned rows, lets oracle_ settle the expected
 * values, then reads them back by SQLGetData, in pieces, through bound columns, in CAST and in
 * expressions. ReadGetData has to run before ReadPieces and ReadBound, which take its deliveries
 * as their reference. Disagreements collect in a Sink as a Case with a Difference; RunCase replays
 * one Case, and Shrink calls it repeatedly to find a simpler one failing the same check. Queries
 * whose results are read run mainly on stmt_, while DDL, inserts and catalogue calls use aux_, so
 * a column can be looked up elsewhere while its SELECT stays open.
 */
#include "drivers/typecheck/checker.h"

#include "harness/text_codec.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>

#include <unistd.h>

namespace typecheck {

namespace {

constexpr size_t kFixedRoom = 64;

// The C type that SQL_C_DEFAULT stands for with a column described as SQL
// type `sqlType` (ODBC's default C data types); 0 for none.
SQLSMALLINT DefaultCType(SQLSMALLINT sqlType)
{
    // The integers map to the signed C types alone, so callers that compare with this result never
    // send an unsigned C type as SQL_C_DEFAULT. Exact numbers map to text: SQL_DECIMAL gives
    // SQL_C_CHAR.
    static constexpr std::pair<SQLSMALLINT, SQLSMALLINT> kDefaults[] = {
        {SQL_CHAR, SQL_C_CHAR},         {SQL_VARCHAR, SQL_C_CHAR},          {SQL_LONGVARCHAR, SQL_C_CHAR},
        {SQL_WCHAR, SQL_C_WCHAR},       {SQL_WVARCHAR, SQL_C_WCHAR},        {SQL_WLONGVARCHAR, SQL_C_WCHAR},
        {SQL_DECIMAL, SQL_C_CHAR},      {SQL_NUMERIC, SQL_C_CHAR},          {SQL_BIT, SQL_C_BIT},
        {SQL_TINYINT, SQL_C_STINYINT},  {SQL_SMALLINT, SQL_C_SSHORT},       {SQL_INTEGER, SQL_C_SLONG},
        {SQL_BIGINT, SQL_C_SBIGINT},    {SQL_REAL, SQL_C_FLOAT},            {SQL_FLOAT, SQL_C_DOUBLE},
        {SQL_DOUBLE, SQL_C_DOUBLE},     {SQL_BINARY, SQL_C_BINARY},         {SQL_VARBINARY, SQL_C_BINARY},
        {SQL_LONGVARBINARY, SQL_C_BINARY}, {SQL_TYPE_DATE, SQL_C_TYPE_DATE}, {SQL_TYPE_TIME, SQL_C_TYPE_TIME},
        {SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP}, {SQL_GUID, SQL_C_GUID},
    };
    // ODBC gives an interval's C type the same code as its SQL type, and the interval codes are
    // contiguous, so a range test replaces thirteen table entries.
    if (sqlType >= SQL_INTERVAL_YEAR && sqlType <= SQL_INTERVAL_MINUTE_TO_SECOND)
        return sqlType;
    for (const auto &[sql, c] : kDefaults)
        if (sql == sqlType)
            return c;
    // No C type has the code 0, so a caller's equality test against it fails and the type is
    // requested by its own code.
    return 0;
}

// Room for any text of the type in a C type, terminator included.
SQLLEN LargeBuffer(const Type &t, SQLSMALLINT c)
{
    // A fixed C type is exactly as large as its structure or number; the length of the column
    // plays no part.
    if (!IsVariableC(c))
        return static_cast<SQLLEN>(FixedBytes(c));
    // The floor of 64 characters gives numbers and date-times, whose text is not measured by
    // t.length, a usable buffer too. A length of 100 gives 100 * 8 + 128 = 928 bytes, a length of
    // 10 gives 64 * 8 + 128 = 640, and a long type 640128.
    const long chars = t.isLong ? 80000 : std::max(t.length, 64L);
    // Four bytes a character (UTF-8), two units of two bytes (UTF-16).
    return static_cast<SQLLEN>(chars * 4 * 2 + 128);
}

// Computed numbers are described with at most 38 digits, what ODBC's
// numeric structure holds.
constexpr long kMostDescribedDigits = 38;


// The described SQL type that the model expects, and its size and digits
// where the model knows them (0 for "not checked").
struct Expected {
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    // False leaves the size out of the comparison. Type and digits are compared regardless, so
    // digits of 0 is a real expectation and not a gap.
    bool sizeKnown = true;
};

// Builds the expectation from the model's type alone, without asking the driver. Sizes count
// digits for numbers, characters of the literal text for date-times and intervals, and the
// declared length for text and binary.
Expected ExpectedDescription(const Type &t)
{
    Expected e;
    e.type = t.listType;
    // The decimal point counts only when digits follow it: scale 6 adds 7 characters, scale 0 adds
    // none.
    const auto fraction = [&](int s) { return static_cast<SQLULEN>(s > 0 ? s + 1 : 0); };
    switch (t.kind) {
    case Kind::Int:
        // For integers the precision is a width in bytes, and the size is the digits of the
        // largest value: 1 byte gives 3 (127), 2 give 5 (32767), 4 give 10 (2147483647), and the
        // rest 19.
        e.size = t.precision == 1 ? 3 : t.precision == 2 ? 5 : t.precision == 4 ? 10 : 19;
        break;
    case Kind::Exact:
        e.size = static_cast<SQLULEN>(t.precision);
        e.digits = static_cast<SQLSMALLINT>(t.scale);
        break;
    case Kind::Approx:
        // Here too the precision is a width in bytes: 4 is a single-precision real with 7 reliable
        // digits, anything else a double with 15.
        e.size = t.precision == 4 ? 7 : 15;
        break;
    case Kind::Text:
    case Kind::Binary:
        e.size = static_cast<SQLULEN>(t.length);
        // A long type has no declared length to compare, so whatever size the driver gives is
        // accepted.
        e.sizeKnown = !t.isLong;
        break;
    case Kind::Date:
        e.size = 10;
        break;
    case Kind::Time:
        // With scale 6 and a zone this is 8 + 7 + 9 = 24 characters.
        e.size = 8 + fraction(t.scale) + (t.zone ? 9 : 0);  // +hh:mm:ss, a local mean time's offset
        e.digits = static_cast<SQLSMALLINT>(t.scale);
        break;
    case Kind::Timestamp:
        // The 19 characters are "yyyy-mm-dd hh:mm:ss"; with scale 6 and a zone the size is 19 + 7
        // + 9 = 35.
        e.size = 19 + fraction(t.scale) + (t.zone ? 9 : 0);
        e.digits = static_cast<SQLSMALLINT>(t.scale);
        break;
    case Kind::IntervalYM:
        // Years of nine digits, as far as the server's reach: "y-mm".
        e.size = 9 + 3;
        break;
    case Kind::IntervalDS:
        // Days of ten digits: "d hh:mm:ss.ffffff".
        e.size = 10 + 9 + 7;
        e.digits = 6;
        break;
    case Kind::Bool:
        e.size = 1;
        break;
    }
    return e;
}

// The verbose type and date-time subcode of a concise type.
std::pair<SQLSMALLINT, SQLSMALLINT> Verbose(SQLSMALLINT type)
{
    // The concise codes of date, time and timestamp run in the same order as their subcodes, so an
    // offset converts them: a timestamp is 93 - 91 + 1 = 3.
    if (type == SQL_TYPE_DATE || type == SQL_TYPE_TIME || type == SQL_TYPE_TIMESTAMP)
        return {SQL_DATETIME, static_cast<SQLSMALLINT>(type - SQL_TYPE_DATE + SQL_CODE_DATE)};
    // Interval codes are 100 above their subcodes: SQL_INTERVAL_DAY_TO_SECOND is 110 and its
    // subcode 10.
    if (type >= SQL_INTERVAL_YEAR && type <= SQL_INTERVAL_MINUTE_TO_SECOND)
        return {SQL_INTERVAL, static_cast<SQLSMALLINT>(type - 100)};
    // A subcode of 0 tells CheckDescriptions that SQL_DATETIME_SUB does not apply and is not to be
    // compared.
    return {type, 0};
}


}  // namespace

Checker::Checker(bool unicode) : E2eBase(unicode) {}

// The statement is freed before Close, because ODBC drops a connection's statements when it
// disconnects, and aux_ would then be a handle that no longer exists.
Checker::~Checker()
{
    // Null when Start was not called or did not get as far as allocating the statement.
    if (aux_)
        SQLFreeHandle(SQL_HANDLE_STMT, aux_);
    aux_ = nullptr;
    Close();
}

// Must succeed before any other method is used: it provides stmt_, aux_ and the oracle's session.
// On false, *error carries the reason, from here or from the oracle.
bool Checker::Start(std::string *error)
{
    Open();
    // Open returns nothing, so a null stmt_ is the sign that it failed; testing it first keeps the
    // allocation from running on a connection that was not made.
    if (!stmt_ || SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &aux_) != SQL_SUCCESS) {
        *error = "no connection through the driver";
        return false;
    }
    return oracle_.Open(error);
}

// Tells MakeCValue and CheckDelivery how SQL_C_CHAR bytes are encoded. The Unicode driver's narrow
// text counts as UTF-8 whatever the locale; the ANSI driver's does so only when the locale's text
// is UTF-8.
bool Checker::NarrowUtf8() const { return unicode_ || vnxtest::NarrowIsUtf8(); }

// Has to run straight after the call it is about, before anything else uses the handle, since the
// next ODBC call on it replaces the diagnostic records.
std::vector<std::string> Checker::States(SQLSMALLINT type, SQLHANDLE h) const
{
    std::vector<std::string> out;
    // Diagnostic records are numbered from 1 and have no gaps, so the first failing number ends
    // the list. The bound of 20 keeps the loop finite if a driver never says SQL_NO_DATA.
    for (SQLSMALLINT rec = 1; rec < 20; ++rec) {
        if (unicode_) {
            // Five characters of SQLSTATE and the terminator.
            SQLWCHAR state[6] = {};
            if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, h, rec, state, nullptr, nullptr, 0, nullptr)))
                break;
            out.push_back(vnxtest::Utf8(state));
        } else {
            SQLCHAR state[6] = {};
            if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, rec, state, nullptr, nullptr, 0, nullptr)))
                break;
            out.push_back(reinterpret_cast<char *>(state));
        }
    }
    return out;
}

// The value is kept as text, which RunCase turns back with ParseValue, so a Case can be replayed
// without the Row it came from. A buffer of 0 stands for "not a chosen size"; the expression of a
// computed column is filled in by the caller.
Case Checker::CaseOf(const Type &t, const Row &row, Read read, SQLSMALLINT cType, SQLLEN buffer) const
{
    Case c;
    c.ddl = t.ddl;
    c.value = ValueText(t, row.value);
    c.null = row.value.null;
    c.write = row.write;
    c.writeCType = row.cType;
    c.read = read;
    c.readCType = cType;
    c.buffer = buffer;
    return c;
}

// Returns the new table's name, or an empty string once the failure has been put in the sink;
// callers stop on the empty name. Needs aux_ to have no open cursor.
std::string Checker::MakeTable(const Type &t, Sink *sink)
{
    // Shared by all Checkers of the process, hence atomic. Together with the process id it keeps
    // concurrent runs apart: the first table of process 4711 is tc_4711_1w with the Unicode driver
    // and tc_4711_1a with the ANSI one.
    static std::atomic<int> counter{0};
    const std::string name = "tc_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + (unicode_ ? "w" : "a");
    const std::string sql = "CREATE TABLE " + name + " (k integer not null, v " + t.ddl + ")";
    if (!SQL_SUCCEEDED(Exec(aux_, sql))) {
        Case c;
        c.ddl = t.ddl;
        c.read = Read::Describe;
        // The diagnostics are read here, before the statement is closed below, because later calls
        // on aux_ replace them.
        sink->push_back({c, {"a type of the type list cannot make a column", sql + ": " + StmtDiag(aux_)}});
        SQLFreeStmt(aux_, SQL_CLOSE);
        return "";
    }
    SQLFreeStmt(aux_, SQL_CLOSE);
    // tables_ lists the tables created and not yet handed to Drop, so a name must enter it once
    // the CREATE has succeeded.
    tables_.push_back(name);
    return name;
}

// The result of the DROP is not looked at, and the name leaves tables_ either way.
void Checker::Drop(const std::string &table)
{
    Exec(aux_, "DROP TABLE " + table);
    SQLFreeStmt(aux_, SQL_CLOSE);
    tables_.erase(std::remove(tables_.begin(), tables_.end(), table), tables_.end());
}

// Works on a prepared statement as well as on an executed one; ReadComputed relies on this to
// compare the two. The column's name is not wanted, so no buffer is passed for it. Callers test ok
// before trusting the other fields.
Checker::Described Checker::Describe(SQLHSTMT s, SQLUSMALLINT column)
{
    Described d;
    SQLSMALLINT nameLength = 0;
    const SQLRETURN rc =
        unicode_ ? SQLDescribeColW(s, column, nullptr, 0, &nameLength, &d.type, &d.size, &d.digits, &d.nullable)
                 : SQLDescribeCol(s, column, nullptr, 0, &nameLength, &d.type, &d.size, &d.digits, &d.nullable);
    d.ok = SQL_SUCCEEDED(rc);
    return d;
}

// Takes col, what SQLDescribeCol said, as the common reference and holds the other sources against
// it: the model, SQLColAttribute, the IRD, SQLColumns, the type list and SQLDescribeParam. stmt_
// must still have "SELECT k, v" open, as column 2 is read from it, and aux_ must be free. Findings
// accumulate, so one type can yield several.
void Checker::CheckDescriptions(const Type &t, const std::string &table, const Described &col, Sink *sink)
{
    Case c;
    c.ddl = t.ddl;
    c.read = Read::Describe;
    const auto differ = [&](const std::string &check, const std::string &detail) {
        sink->push_back({c, {check, detail}});
    };
    const auto triple = [](SQLSMALLINT type, SQLULEN size, SQLSMALLINT digits) {
        return "type " + N(type) + ", size " + N(static_cast<long long>(size)) + ", digits " + N(digits);
    };
    if (!col.ok) {
        differ("SQLDescribeCol failed", StmtDiag());
        return;
    }
    const std::string described = triple(col.type, col.size, col.digits);
    // The model: the type, and the size and digits of what the column holds.
    const Expected e = ExpectedDescription(t);
    // The expected text below repeats the column's own size where the model has none, so that the
    // message does not show a difference that was not tested.
    if (col.type != e.type || (e.sizeKnown && col.size != e.size) || col.digits != e.digits)
        differ("SQLDescribeCol does not describe what the column holds",
               described + "; expected " + triple(e.type, e.sizeKnown ? e.size : col.size, e.digits));

    // SQLColAttribute of the same column (of the open statement stmt_).
    const auto attr = [&](SQLUSMALLINT field) {
        SQLLEN n = 0;
        if (unicode_)
            SQLColAttributeW(stmt_, 2, field, nullptr, 0, nullptr, &n);
        else
            SQLColAttribute(stmt_, 2, field, nullptr, 0, nullptr, &n);
        return static_cast<long long>(n);
    };
    const long long concise = attr(SQL_DESC_CONCISE_TYPE), verbose = attr(SQL_DESC_TYPE), length = attr(SQL_DESC_LENGTH),
                    precision = attr(SQL_DESC_PRECISION), scale = attr(SQL_DESC_SCALE),
                    display = attr(SQL_DESC_DISPLAY_SIZE), octets = attr(SQL_DESC_OCTET_LENGTH);
    const auto [vtype, sub] = Verbose(col.type);
    // Binary counts with text here because both are measured by a declared length.
    const bool charLike = t.kind == Kind::Text || t.kind == Kind::Binary;
    const bool datetime = t.kind == Kind::Date || t.kind == Kind::Time || t.kind == Kind::Timestamp;
    // Integers join the exact numbers: their precision is the described size and their scale the
    // described digits.
    const bool exact = t.kind == Kind::Exact || t.kind == Kind::Int;
    std::string attrs = "concise " + N(concise) + ", type " + N(verbose) + ", length " + N(length) + ", precision " +
                        N(precision) + ", scale " + N(scale) + ", display " + N(display) + ", octets " + N(octets);
    // The display size may exceed the column size, as a number needs room for its sign and binary
    // shows two hexadecimal digits a byte, but it may not fall below it. For text the two are
    // equal. The octet length is only reported here and is compared for intervals alone.
    if (concise != col.type || verbose != vtype || (charLike && length != static_cast<long long>(col.size)) ||
        (exact && (precision != static_cast<long long>(col.size) || scale != col.digits)) ||
        (datetime && (length != static_cast<long long>(col.size) || precision != col.digits)) ||
        display < static_cast<long long>(col.size) || (charLike && display != static_cast<long long>(col.size) && t.kind == Kind::Text))
        differ("SQLColAttribute disagrees with SQLDescribeCol", attrs + "; SQLDescribeCol: " + described);
    // An interval: its length is the size of its text, its precision the
    // digits of its seconds, its octets those of the interval structure,
    // and the IRD's interval precision the digits of its leading field.
    if (t.kind == Kind::IntervalDS || t.kind == Kind::IntervalYM) {
        const bool ds = t.kind == Kind::IntervalDS;
        SQLHDESC ird = nullptr;
        // Starts at -1 so that a call that sets nothing cannot pass for a leading precision of 0.
        SQLINTEGER leading = -1;
        SQLGetStmtAttr(stmt_, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr);
        if (unicode_)
            SQLGetDescFieldW(ird, 2, SQL_DESC_DATETIME_INTERVAL_PRECISION, &leading, 0, nullptr);
        else
            SQLGetDescField(ird, 2, SQL_DESC_DATETIME_INTERVAL_PRECISION, &leading, 0, nullptr);
        // Takes the fixed part of the text off the size. For days to seconds with 6 digits that is
        // 26 - 9 - 7 = 10, for years to months 12 - 3 = 9.
        const long long expectLeading = static_cast<long long>(col.size) - (ds ? 9 : 3) -
                                        (ds && col.digits > 0 ? col.digits + 1 : 0);
        if (length != static_cast<long long>(col.size) || precision != (ds ? col.digits : 0) || octets != 34 ||
            leading != expectLeading)
            differ("an interval's descriptor fields disagree with its description",
                   attrs + ", interval precision " + N(leading) + "; SQLDescribeCol: " + described);
    }

    // SQLColumns of the table's column.
    SQLHSTMT s = aux_;
    SQLRETURN rc;
    if (unicode_) {
        // Copies, because the catalogue functions take pointers to non-const text; they live until
        // the call returns, which is as long as it needs them.
        std::u16string tw = vnxtest::Utf16(table), cw = u"v";
        rc = SQLColumnsW(s, nullptr, 0, nullptr, 0, reinterpret_cast<SQLWCHAR *>(tw.data()), SQL_NTS,
                         reinterpret_cast<SQLWCHAR *>(cw.data()), SQL_NTS);
    } else {
        std::string tn = table, cn = "v";
        rc = SQLColumns(s, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR *>(tn.data()), SQL_NTS,
                        reinterpret_cast<SQLCHAR *>(cn.data()), SQL_NTS);
    }
    // NULL becomes -1, so that a NULL DECIMAL_DIGITS is not taken for a scale of 0.
    const auto slong = [&](SQLUSMALLINT column) {
        SQLINTEGER v = 0;
        SQLLEN ind = 0;
        SQLGetData(s, column, SQL_C_SLONG, &v, 0, &ind);
        return ind == SQL_NULL_DATA ? -1LL : static_cast<long long>(v);
    };
    std::string typeName;
    if (!SQL_SUCCEEDED(rc) || !SQL_SUCCEEDED(SQLFetch(s))) {
        differ("SQLColumns has no row for the column", StmtDiag(s));
    } else {
        // Column 6 is read before column 5, so the result set has to allow SQLGetData out of
        // column order. The name stays empty when there was no row, which switches off the name
        // comparison further down.
        typeName = GetText(s, 6).text;
        const long long dataType = slong(5), size = slong(7), digits = slong(9), radix = slong(10),
                        sqlType = slong(14), dtSub = slong(15), charOctets = slong(16);
        const std::string cols = "DATA_TYPE " + N(dataType) + ", COLUMN_SIZE " + N(size) + ", DECIMAL_DIGITS " +
                                 N(digits) + ", SQL_DATA_TYPE " + N(sqlType) + ", SQL_DATETIME_SUB " + N(dtSub) +
                                 ", CHAR_OCTET_LENGTH " + N(charOctets) + ", TYPE_NAME " + typeName;
        // A date has no fraction: its DECIMAL_DIGITS is NULL.
        const bool digitsApply = t.kind == Kind::Exact || (datetime && t.kind != Kind::Date) || t.kind == Kind::IntervalDS;
        // Digits are compared only where the type has any, and the subcode only where Verbose gave
        // one, as for a timestamp (3); a number's subcode is not looked at.
        if (dataType != col.type || size != static_cast<long long>(col.size) ||
            (digitsApply && digits != col.digits) || sqlType != vtype || (sub && dtSub != sub))
            differ("SQLColumns disagrees with SQLDescribeCol", cols + "; SQLDescribeCol: " + described);
        // The radix of the sizes of numbers, where the type list gives one.
        if (t.listRadix > 0 && radix != t.listRadix)
            differ("SQLColumns and the type list count a number's size in other radixes",
                   "NUM_PREC_RADIX " + N(radix) + " in SQLColumns, " + N(t.listRadix) + " in the type list");
    }
    SQLFreeStmt(s, SQL_CLOSE);

    // The type list's row of the type: the same type, a size at least the
    // column's, its digits within the scales.
    if (t.listType != 0 && !t.name.empty() && t.listSize > 0) {
        if (t.listType != col.type)
            differ("the type list and SQLDescribeCol name different types",
                   t.name + " is " + N(t.listType) + " in the list; " + described);
        // The list gives the largest size of a type while a column may be declared smaller, so
        // only a list size below the column's is a contradiction.
        if (t.listSize < static_cast<long>(col.size))
            differ("the type list's size is below a column's", t.name + " COLUMN_SIZE " + N(t.listSize) + "; " + described);
        // A negative bound is what TypeList makes of a NULL scale, and stands for "no limit
        // given".
        if ((t.listMinScale >= 0 && col.digits < t.listMinScale) || (t.listMaxScale >= 0 && col.digits > t.listMaxScale))
            differ("a column's digits are outside the type list's scales",
                   t.name + " MINIMUM_SCALE " + N(t.listMinScale) + ", MAXIMUM_SCALE " + N(t.listMaxScale) + "; " + described);
        // The four names listed here may appear in SQLColumns under another name, so they are
        // exempt from the comparison.
        if (!typeName.empty() && typeName != t.name && t.name != "C" && t.name != "TEXT" && t.name != "INTEGER8" &&
            t.name != "INTEGER1")
            differ("SQLColumns names another type than the type list", "TYPE_NAME " + typeName + " for " + t.name);
    }

    // SQLDescribeParam of a parameter that the column takes.
    if (SQL_SUCCEEDED(Prepare(s, "INSERT INTO " + table + " VALUES (?, ?)"))) {
        SQLSMALLINT ptype = 0, pdigits = 0, pnull = 0;
        SQLULEN psize = 0;
        if (!SQL_SUCCEEDED(SQLDescribeParam(s, 2, &ptype, &psize, &pdigits, &pnull)))
            differ("SQLDescribeParam failed", StmtDiag(s));
        else if (ptype != col.type || psize != col.size || pdigits != col.digits)
            differ("SQLDescribeParam disagrees with SQLDescribeCol", triple(ptype, psize, pdigits) + "; SQLDescribeCol: " + described);
    }
    SQLFreeStmt(s, SQL_CLOSE);
}

// Gives each value one row written as a literal and one for each C type able to carry it. Keys
// count the planned rows from 1 without gaps: a value with a literal and two C types takes 1 to 3,
// and the next value starts at 4. The key also selects the binding form in WriteRow and the
// request form in ReadGetData.
std::vector<Checker::Row> Checker::PlanRows(const Type &t, const std::vector<Val> &values)
{
    std::vector<Row> rows;
    int k = 0;
    for (const Val &v : values) {
        const std::string lit = Literal(t, v);
        // The ANSI driver's statement text is the locale's narrow text.
        if (unicode_ || vnxtest::FromNarrow(vnxtest::ToNarrow(lit)) == lit)
            rows.push_back({++k, v, Write::Literal, 0});
        for (SQLSMALLINT c : WriteCTypes(t)) {
            CValue cv;
            // False means that the C type cannot carry this value, so no row is planned; WriteRow
            // depends on this having been tested.
            if (MakeCValue(t, v, c, NarrowUtf8(), &cv))
                rows.push_back({++k, v, Write::Param, c});
        }
    }
    return rows;
}

// Leaves the outcome and its diagnostics on aux_ for the caller, who reads them and then resets
// the statement. The parameters point to locals of this call, which is why SQLExecute runs before
// it returns and why aux_ must not be executed again with these bindings.
SQLRETURN Checker::WriteRow(const Type &t, const std::string &table, const Described &col, const Row &row)
{
    SQLHSTMT s = aux_;
    if (row.write == Write::Literal)
        return Exec(s, "INSERT INTO " + table + " VALUES (" + std::to_string(row.k) + ", " + Literal(t, row.value) + ")");
    CValue cv;
    // The result is not tested, since the callers only pass rows for which the same call has
    // already succeeded.
    MakeCValue(t, row.value, row.cType, NarrowUtf8(), &cv);
    SQLINTEGER k = row.k;
    SQLLEN ind = row.value.null ? SQL_NULL_DATA : cv.length;
    // An empty vector may have a null data pointer. Eight zero bytes give the parameter a real
    // address, while the length in ind, taken before this, stays as it was.
    if (cv.bytes.empty())
        cv.bytes.resize(8, 0);
    SQLRETURN rc = Prepare(s, "INSERT INTO " + table + " VALUES (?, ?)");
    if (SQL_SUCCEEDED(rc))
        rc = SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr);
    // The C type given as itself, as SQL_C_DEFAULT where it is the SQL
    // type's default, or set afterwards through the APD's concise type (the
    // form of a regression row's, whose key is 1).
    const int form = (row.k + 1) % 3;
    // Where the C type is not the column's default, form 1 falls back to the C type's own code,
    // because SQL_C_DEFAULT would make the driver read the bytes as another type.
    const bool byDefault = form == 1 && row.cType == DefaultCType(col.type);
    if (SQL_SUCCEEDED(rc))
        rc = SQLBindParameter(s, 2, SQL_PARAM_INPUT, byDefault ? SQL_C_DEFAULT : row.cType,
                              BindSqlType(t, row.cType, col.type), col.size,
                              col.digits, cv.bytes.data(), static_cast<SQLLEN>(cv.bytes.size()), &ind);
    // SQL_C_NUMERIC is left out because the next block sets its descriptor record in any case.
    if (SQL_SUCCEEDED(rc) && form == 2 && row.cType != SQL_C_NUMERIC) {
        SQLHDESC apd = nullptr;
        SQLGetStmtAttr(s, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr);
        SQLSetDescField(apd, 2, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(row.cType)), 0);
        // Setting the concise type unbinds the record under ODBC's rules, so the data pointer has
        // to be given again, and after it.
        SQLSetDescField(apd, 2, SQL_DESC_DATA_PTR, cv.bytes.data(), 0);
    }
    if (SQL_SUCCEEDED(rc) && row.cType == SQL_C_NUMERIC && !row.value.null) {
        // The structure's precision and scale come from the application's
        // descriptor; the data pointer goes last.
        SQLHDESC apd = nullptr;
        SQLGetStmtAttr(s, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr);
        // The type goes first because setting it puts the precision and scale back to defaults.
        // Without the scale set after it, an unscaled 1234 meant as 12.34 would be read by the
        // default scale.
        SQLSetDescField(apd, 2, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_NUMERIC), 0);
        SQLSetDescField(apd, 2, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(cv.precision)), 0);
        SQLSetDescField(apd, 2, SQL_DESC_SCALE, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(cv.scale)), 0);
        SQLSetDescField(apd, 2, SQL_DESC_DATA_PTR, cv.bytes.data(), 0);
    }
    if (SQL_SUCCEEDED(rc))
        rc = SQLExecute(s);
    return rc;
}

// Narrows *rows to those that reached the table, so that the later steps do not look for rows that
// were refused. A row written with a warning is reported and still kept.
void Checker::WriteRows(const Type &t, const std::string &table, const Described &col, std::vector<Row> *rows,
                        Sink *sink)
{
    std::vector<Row> written;
    SQLHSTMT s = aux_;
    for (const Row &row : *rows) {
        const SQLRETURN rc = WriteRow(t, table, col, row);
        // The read named in this Case is nominal: a replay meets the failing write first and stops
        // there.
        if (!SQL_SUCCEEDED(rc))
            sink->push_back({CaseOf(t, row, Read::GetData, SQL_C_CHAR, 0), {"a value the column holds cannot be written", StmtDiag(s)}});
        else if (rc == SQL_SUCCESS_WITH_INFO)
            sink->push_back({CaseOf(t, row, Read::GetData, SQL_C_CHAR, 0), {"writing a value the column holds warns", StmtDiag(s)}});
        ++checks_;
        if (SQL_SUCCEEDED(rc))
            written.push_back(row);
        // Comes after StmtDiag, as it would take the diagnostics with it, and drops the bindings
        // to WriteRow's locals before the next row.
        Reset(s);
    }
    *rows = std::move(written);
}

// Returns what the server holds under each key, not what was written. Rows that are absent or
// unreadable get a finding and no entry, and the readers skip keys without one.
std::map<int, Val> Checker::ReadOracle(const Type &t, const std::string &table, const std::vector<Row> &rows, Sink *sink)
{
    std::map<int, Val> expected;
    std::map<int, std::optional<std::string>> texts;
    std::string error;
    if (!oracle_.Read(t, table, &texts, &error)) {
        Case c;
        c.ddl = t.ddl;
        c.read = Read::Describe;
        sink->push_back({c, {"the oracle cannot read the table", error}});
        return expected;
    }
    for (const Row &row : rows) {
        auto it = texts.find(row.k);
        if (it == texts.end()) {
            sink->push_back({CaseOf(t, row, Read::GetData, SQL_C_CHAR, 0), {"a written row is missing", ""}});
            continue;
        }
        Val held;
        // An entry without text is the server's NULL, which is different from an entry that is
        // absent.
        held.null = !it->second;
        if (it->second) {
            auto parsed = ParseValue(t, *it->second);
            if (!parsed) {
                sink->push_back({CaseOf(t, row, Read::GetData, SQL_C_CHAR, 0),
                                 {"the model cannot read the server's text", *it->second}});
                continue;
            }
            held = *parsed;
        }
        // Both sides pass through Stored, so that changes the column type itself makes to a value
        // do not count as differences.
        held = Stored(t, held);
        if (!SameValue(t, held, Stored(t, row.value)))
            sink->push_back({CaseOf(t, row, Read::GetData, SQL_C_CHAR, 0),
                             {"the server holds another value than was written", "holds '" + ValueText(t, held) + "'"}});
        // Recorded even after a mismatch: the reads are then judged by what the server really
        // holds, and one bad write does not show up again as a failure of each read.
        expected[row.k] = held;
    }
    return expected;
}

// Makes one SQLGetData call and records all that CheckDelivery needs. The driver is asked for
// "asked" where it is not 0, but the bytes are decoded by cType, since SQL_C_DEFAULT and
// SQL_ARD_TYPE do not say what they deliver. A repeated call on the same column continues the
// value, which ReadPieces uses.
Delivered Checker::GetData(SQLHSTMT s, SQLUSMALLINT column, SQLSMALLINT cType, SQLLEN buffer, SQLSMALLINT asked)
{
    Delivered d;
    // The filler is not zero, so a terminator found below was written by the driver. Only the
    // stated buffer length is passed on; the 8 bytes behind it are spare.
    std::vector<unsigned char> buf(static_cast<size_t>(buffer) + 8, 0xA5);
    // Preset to a nonzero value so that an indicator the driver leaves untouched does not look
    // like a length of 0.
    SQLLEN ind = 0x7A7A7A;
    d.rc = SQLGetData(s, column, asked ? asked : cType, buf.data(), buffer, &ind);
    d.indicator = ind;
    if (d.rc != SQL_SUCCESS)
        d.states = States(SQL_HANDLE_STMT, s);
    // After a failure, SQL_NO_DATA or a NULL, the buffer holds nothing meaningful, so bytes stays
    // empty.
    if (!SQL_SUCCEEDED(d.rc) || ind == SQL_NULL_DATA)
        return d;
    if (IsTextC(cType)) {
        const size_t unit = static_cast<size_t>(UnitOf(cType));
        size_t n = 0;
        d.terminated = false;
        // Steps by whole units, so a zero byte inside a UTF-16 character does not end the text:
        // 'A' is 41 00 in little-endian order, and only 00 00 on a unit boundary counts. Without a
        // terminator the whole units of the buffer are taken and terminated stays false.
        for (; n + unit <= static_cast<size_t>(buffer); n += unit) {
            if (buf[n] == 0 && (unit == 1 || buf[n + 1] == 0)) {
                d.terminated = true;
                break;
            }
        }
        d.bytes.assign(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(n));
    } else if (cType == SQL_C_BINARY) {
        // The indicator gives the length that was available before the call and can exceed what
        // was delivered: 100 with a buffer of 30 means 30 bytes. SQL_NO_TOTAL means the buffer was
        // filled.
        const SQLLEN n = ind == SQL_NO_TOTAL || ind > buffer ? buffer : ind;
        d.bytes.assign(buf.begin(), buf.begin() + std::max<SQLLEN>(n, 0));
    } else {
        d.bytes.assign(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(FixedBytes(cType)));
    }
    return d;
}

namespace {

// Repeats column v once per C type, because SQLGetData delivers a column's value once and a second
// request would continue it. C type i is therefore read from column i + 2, after k.
std::string SelectColumns(const std::string &table, size_t copies)
{
    std::string sql = "SELECT k";
    for (size_t i = 0; i < copies; ++i)
        sql += ", v";
    return sql + " FROM " + table + " ORDER BY k";
}

}  // namespace

// Reads each row in each C type with a buffer large enough for the whole value, and checks it
// against the oracle's value. Deliveries also go into *got, by key and C type, as the reference
// for ReadPieces and ReadBound.
void Checker::ReadGetData(const Type &t, const std::string &table, const std::vector<Row> &rows,
                          const std::map<int, Val> &expected, const Described &col,
                          const std::vector<SQLSMALLINT> &cTypes, std::map<std::pair<int, SQLSMALLINT>, Got> *got,
                          Sink *sink)
{
    std::map<int, const Row *> byK;
    // The pointers lead into the caller's vector, which must not change while this map is in use.
    for (const Row &r : rows)
        byK[r.k] = &r;
    if (!SQL_SUCCEEDED(Exec(stmt_, SelectColumns(table, cTypes.size())))) {
        Case c;
        c.ddl = t.ddl;
        c.read = Read::GetData;
        sink->push_back({c, {"the table cannot be read", StmtDiag()}});
        Reset(stmt_);
        return;
    }
    // A C type is asked for as itself, as SQL_C_DEFAULT where it is the
    // column's default, or as SQL_ARD_TYPE with the ARD's concise type set
    // to it (the record's defaults with it): each delivers the same.
    SQLHDESC ard = nullptr;
    SQLGetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr);
    // No data pointer is set, so the columns stay unbound and SQLGetData can still read them; the
    // record only tells SQL_ARD_TYPE what to deliver.
    for (size_t i = 0; i < cTypes.size(); ++i)
        SQLSetDescField(ard, static_cast<SQLSMALLINT>(i + 2), SQL_DESC_CONCISE_TYPE,
                        reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(cTypes[i])), 0);
    const SQLSMALLINT byDefault = DefaultCType(col.type);
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt_)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        SQLINTEGER k = 0;
        SQLLEN ind = 0;
        SQLGetData(stmt_, 1, SQL_C_SLONG, &k, 0, &ind);
        auto row = byK.find(k);
        auto want = expected.find(k);
        // Passes over rows for which the oracle gave no value, as there is nothing to compare
        // with.
        if (row == byK.end() || want == expected.end())
            continue;
        for (size_t i = 0; i < cTypes.size(); ++i) {
            const SQLSMALLINT c = cTypes[i];
            const SQLLEN buffer = LargeBuffer(t, c);
            // C type codes can be negative, and so can the remainder in C++, hence the second
            // step. Key 1 with SQL_C_WCHAR (-8) gives -7 % 4 = -3, then 1, and so asks through
            // SQL_ARD_TYPE.
            const int form = ((k + c) % 4 + 4) % 4;
            // Forms 0 and 3 use the C type's own code, and so does form 2 when the type is not the
            // column's default.
            const SQLSMALLINT asked = form == 1 ? SQL_ARD_TYPE : form == 2 && c == byDefault ? SQL_C_DEFAULT : c;
            const Delivered d = GetData(stmt_, static_cast<SQLUSMALLINT>(i + 2), c, buffer, asked);
            ++checks_;
            if (auto diff = CheckDelivery(t, want->second, c, buffer, NarrowUtf8(), d, nullptr)) {
                if (asked != c)
                    diff->detail += asked == SQL_ARD_TYPE ? " (asked as SQL_ARD_TYPE)" : " (asked as SQL_C_DEFAULT)";
                sink->push_back({CaseOf(t, *row->second, Read::GetData, c, 0), *diff});
            } else if (c == SQL_C_WCHAR && !want->second.null) {
                // The wide text is the one held against the described size and digits, because it
                // does not depend on the locale. The byte count is halved to get UTF-16 units.
                const std::string text = vnxtest::Utf8(reinterpret_cast<const char16_t *>(d.bytes.data()), d.bytes.size() / 2);
                if (auto fits = CheckFits(t, col.size, col.digits, want->second, text))
                    sink->push_back({CaseOf(t, *row->second, Read::GetData, c, 0), *fits});
            }
            // Stored even when the check failed, so that ReadBound still compares the two ways of
            // reading with each other.
            if (got)
                (*got)[{k, c}] = Got{d};
        }
    }
    // The loop also ends on an error, which would otherwise look like a shorter table.
    if (rc != SQL_NO_DATA) {
        Case c;
        c.ddl = t.ddl;
        sink->push_back({c, {"the fetch failed", StmtDiag()}});
    }
    Reset(stmt_);
}

// Reads values again with a buffer that is usually too small and puts the parts together. In
// onlyCType and onlyBuffer, 0 leaves the choice open; RunCase passes the values of its Case, so a
// replay cuts the value in the same places.
void Checker::ReadPieces(const Type &t, const std::string &table, const std::vector<Row> &rows,
                         const std::map<int, Val> &expected, const std::map<std::pair<int, SQLSMALLINT>, Got> &whole,
                         std::mt19937_64 &rng, SQLSMALLINT onlyCType, SQLLEN onlyBuffer, Sink *sink)
{
    std::vector<SQLSMALLINT> cTypes;
    for (SQLSMALLINT c : ReadCTypes(t))
        if (IsVariableC(c) && (onlyCType == 0 || c == onlyCType))
            cTypes.push_back(c);
    if (cTypes.empty())
        return;
    std::map<int, const Row *> byK;
    for (const Row &r : rows)
        byK[r.k] = &r;
    if (!SQL_SUCCEEDED(Exec(stmt_, SelectColumns(table, cTypes.size())))) {
        Reset(stmt_);
        return;
    }
    while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
        SQLINTEGER k = 0;
        SQLLEN ind = 0;
        SQLGetData(stmt_, 1, SQL_C_SLONG, &k, 0, &ind);
        auto row = byK.find(k);
        auto want = expected.find(k);
        // A NULL has no pieces.
        if (row == byK.end() || want == expected.end() || want->second.null)
            continue;
        for (size_t i = 0; i < cTypes.size(); ++i) {
            const SQLSMALLINT c = cTypes[i];
            auto w = whole.find({k, c});
            // The reference must be a value that arrived whole and without a warning.
            if (w == whole.end() || w->second.d.rc != SQL_SUCCESS)
                continue;
            const std::vector<unsigned char> &all = w->second.d.bytes;
            // These lengths are in bytes, and total leaves the terminator out: "abc" as
            // SQL_C_WCHAR has a unit of 2, a terminator of 2 and a total of 6.
            const SQLLEN unit = c == SQL_C_BINARY ? 1 : UnitOf(c);
            const SQLLEN terminator = c == SQL_C_BINARY ? 0 : unit;
            const SQLLEN total = static_cast<SQLLEN>(all.size());
            // A buffer that cuts the value: below its length and terminator.
            if (total + terminator <= (c == SQL_C_BINARY ? 1 : unit))
                continue;
            SQLLEN buffer = onlyBuffer;
            if (buffer == 0) {
                // Short, but not so short that a long value takes more than
                // a few hundred pieces; at times one short of the value and
                // its terminator, or exactly their room (01004's bounds).
                const SQLLEN most = total + terminator - 1;
                // For 3000 bytes of SQL_C_CHAR, least is 3000 / 300 + 1 = 11 and most is 3000, so
                // the buffer lies from 11 to 35, or at times anywhere up to 3000. Rounding to
                // units keeps the lower end at whole characters. The outer max below keeps the
                // range from turning round for very short values.
                const SQLLEN least = std::max<SQLLEN>(c == SQL_C_BINARY ? 1 : unit, (total / 300 + 1) / unit * unit);
                buffer = Pick<SQLLEN>(rng, least, std::max(least, std::min(most, Pick<int>(rng, 0, 3) == 0 ? most : least + 24)));
                if (Pick<int>(rng, 0, 5) == 0)
                    buffer = total + terminator;
            }
            // Only a buffer handed in can be this large; a value shortened by Shrink may no longer
            // fill it.
            if (buffer > total + terminator)
                continue;
            const std::string wholeText(all.begin(), all.end());
            const Delivered first = GetData(stmt_, static_cast<SQLUSMALLINT>(i + 2), c, buffer);
            ++checks_;
            const Case here = CaseOf(t, *row->second, Read::Pieces, c, buffer);
            // A buffer of exactly the value's room takes it whole.
            const bool exact = buffer == total + terminator;
            // A cut value is checked as a part of wholeText; with exact room there is no cut, so
            // it is checked as a full delivery.
            if (auto diff = CheckDelivery(t, want->second, c, buffer, NarrowUtf8(), first, exact ? nullptr : &wholeText)) {
                sink->push_back({here, *diff});
                continue;
            }
            // The rest in pieces, where a piece holds a character (two
            // digits of hexadecimal text) besides its terminator.
            const SQLLEN leastPiece = c == SQL_C_BINARY ? 1 : (t.kind == Kind::Binary ? 3 : 2) * unit;
            // Values of every type read as text go on where the piece
            // ended, as character data does; numbers as bytes are whole.
            if (first.rc == SQL_ERROR || (!IsTextC(c) && t.kind != Kind::Text && t.kind != Kind::Binary) ||
                buffer < leastPiece)
                continue;
            // The rest in pieces of the same buffer: each full but for its
            // terminator, the last one what remains; then SQL_NO_DATA.
            std::vector<unsigned char> collected = first.bytes;
            // The bound ends the loop for a driver that never answers SQL_NO_DATA.
            for (int guard = 0; guard < 100000; ++guard) {
                const Delivered p = GetData(stmt_, static_cast<SQLUSMALLINT>(i + 2), c, buffer);
                // Counted before this piece is added, which is also how the driver's indicator
                // counts: what was left when the call began.
                const SQLLEN left = total - static_cast<SQLLEN>(collected.size());
                if (p.rc == SQL_NO_DATA) {
                    if (left != 0)
                        sink->push_back({here, {"SQL_NO_DATA before the whole value", N(left) + " octets left"}});
                    break;
                }
                const bool last = left + terminator <= buffer;
                // A buffer of 11 bytes for SQL_C_WCHAR holds (11 - 2) / 2 * 2 = 8 bytes of text;
                // the odd byte goes unused.
                const size_t room = static_cast<size_t>((buffer - terminator) / unit * unit);
                const size_t full = room;
                if (!last && p.bytes.size() != full) {
                    sink->push_back({here, {"a piece is not full", N(static_cast<long long>(p.bytes.size())) + " octets of " + N(static_cast<long long>(full))}});
                    break;
                }
                // A piece with more to follow needs both the warning and SQLSTATE 01004; the last
                // one has to come without a warning.
                if (last ? p.rc != SQL_SUCCESS : (p.rc != SQL_SUCCESS_WITH_INFO ||
                                                  std::find(p.states.begin(), p.states.end(), "01004") == p.states.end())) {
                    sink->push_back({here, {"a piece's return code", "piece at " + N(static_cast<long long>(collected.size())) +
                                                                          ": rc " + N(p.rc) + ", " + N(left) + " octets left"}});
                    break;
                }
                if (p.indicator != left && p.indicator != SQL_NO_TOTAL) {
                    sink->push_back({here, {"a piece's length is not what remains", "indicator " + N(p.indicator) + ", " + N(left) + " left"}});
                    break;
                }
                collected.insert(collected.end(), p.bytes.begin(), p.bytes.end());
                if (p.bytes.empty() && !last) {
                    sink->push_back({here, {"a piece delivered nothing", ""}});
                    break;
                }
            }
            // A loop left early arrives here as well, so a faulty piece often gives two findings.
            // RunCase returns the first, which is the more precise one.
            if (collected != all)
                sink->push_back({here, {"the pieces are not the whole value", N(static_cast<long long>(collected.size())) +
                                                                                    " octets collected of " + N(total)}});
        }
    }
    Reset(stmt_);
}

// Here success is the failure: each row must be refused with the SQLSTATE that belongs to it. The
// table has to be empty beforehand, because any row found at the end counts as a refused value
// that was stored.
void Checker::WriteBeyond(const Type &t, const std::string &table, const Described &col, const std::vector<Row> &rows,
                          const std::string &state, Sink *sink)
{
    for (const Row &row : rows) {
        const SQLRETURN rc = WriteRow(t, table, col, row);
        // States and text are both fetched before Reset, which would discard them.
        const std::vector<std::string> states = States(SQL_HANDLE_STMT, aux_);
        const std::string diag = StmtDiag(aux_);
        Reset(aux_);
        ++checks_;
        // Text that loses whole digits of the exact type it is bound as is
        // a truncation of the text (C to SQL: Character).
        const bool text = row.write == Write::Param && IsTextC(row.cType) &&
                          (t.kind == Kind::Int || t.kind == Kind::Exact);
        const std::string want = text ? "22001" : state;
        if (rc != SQL_ERROR || std::find(states.begin(), states.end(), want) == states.end())
            sink->push_back({CaseOf(t, row, Read::Refused, 0, 0),
                             {"a value beyond the column is not refused with " + want,
                              "rc " + N(rc) + (diag.empty() ? "" : ": " + diag)}});
    }
    std::optional<std::string> count;
    std::string error;
    // The count comes from oracle_, so it does not depend on the driver under test. It cannot tell
    // which row got in, so the finding is filed under the first.
    if (!rows.empty() && oracle_.Eval("SELECT count(*) FROM " + table, &count, &error) && count && *count != "0")
        sink->push_back({CaseOf(t, rows.front(), Read::Refused, 0, 0), {"a refused value was stored", *count + " rows"}});
}

// Binds one array per C type and fetches rowset rows at a time, then compares each cell, indicator
// and row status with what ReadGetData recorded. A rowset of 1 is reported as Read::Bound, a
// larger one as Read::Rowset.
void Checker::ReadBound(const Type &t, const std::string &table, const std::vector<Row> &rows,
                        const std::map<std::pair<int, SQLSMALLINT>, Got> &got, const std::vector<SQLSMALLINT> &cTypes,
                        SQLULEN rowset, Sink *sink)
{
    // What SQLGetData delivered is the model here: a bound column must
    // deliver the same value, length and warning.  C types that fail for
    // some row are left out (a failed row leaves its rowset's buffers open).
    std::vector<SQLSMALLINT> use;
    for (SQLSMALLINT c : cTypes) {
        // Without rows no C type qualifies, and the method returns before binding anything.
        bool ok = !rows.empty();
        for (const Row &r : rows) {
            auto g = got.find({r.k, c});
            ok = ok && g != got.end() && g->second.d.rc != SQL_ERROR;
        }
        if (ok)
            use.push_back(c);
    }
    if (use.empty())
        return;
    std::map<int, const Row *> byK;
    for (const Row &r : rows)
        byK[r.k] = &r;
    std::vector<SQLLEN> width(use.size());
    for (size_t i = 0; i < use.size(); ++i) {
        if (!IsVariableC(use[i])) {
            width[i] = static_cast<SQLLEN>(FixedBytes(use[i]));
            continue;
        }
        size_t most = 0;
        for (const Row &r : rows)
            most = std::max(most, got.at({r.k, use[i]}).d.bytes.size());
        // Room for the longest recorded value and a terminator of one or two bytes, so a bound
        // column has no reason to truncate.
        width[i] = static_cast<SQLLEN>(most) + 2;
    }
    std::vector<std::vector<unsigned char>> data(use.size());
    std::vector<std::vector<SQLLEN>> ind(use.size(), std::vector<SQLLEN>(rowset, 0));
    for (size_t i = 0; i < use.size(); ++i)
        data[i].assign(static_cast<size_t>(width[i]) * rowset, 0xA5);
    std::vector<SQLINTEGER> ks(rowset, 0);
    std::vector<SQLLEN> kInd(rowset, 0);
    std::vector<SQLUSMALLINT> status(rowset, 0);
    SQLULEN fetched = 0;
    // The attributes belong to the shared stmt_ and point to locals here, so they have to be put
    // back before returning.
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    const Read read = rowset == 1 ? Read::Bound : Read::Rowset;
    if (SQL_SUCCEEDED(Exec(stmt_, SelectColumns(table, use.size())))) {
        SQLBindCol(stmt_, 1, SQL_C_SLONG, ks.data(), 4, kInd.data());
        for (size_t i = 0; i < use.size(); ++i)
            SQLBindCol(stmt_, static_cast<SQLUSMALLINT>(i + 2), use[i], data[i].data(), width[i], ind[i].data());
        SQLRETURN rc;
        while ((rc = SQLFetch(stmt_)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            bool anyInfo = false;
            // The last rowset is usually partial: 5 rows with a rowset of 3 arrive as 3 and then
            // 2. The entries after fetched still hold the previous rowset.
            for (SQLULEN r = 0; r < fetched && r < rowset; ++r) {
                auto row = byK.find(ks[r]);
                if (row == byK.end())
                    continue;
                bool info = false;
                for (size_t i = 0; i < use.size(); ++i) {
                    // The entry exists, since the C types in use were chosen for having one under
                    // every row's key.
                    const Delivered &g = got.at({ks[r], use[i]}).d;
                    ++checks_;
                    info = info || g.rc == SQL_SUCCESS_WITH_INFO;
                    // With column-wise binding, row r starts at r times the column's width.
                    const unsigned char *cell = data[i].data() + static_cast<size_t>(width[i]) * r;
                    bool same = ind[i][r] == g.indicator;
                    if (same && g.indicator != SQL_NULL_DATA) {
                        // The empty case is separate because an empty vector's data pointer may be
                        // null, which memcmp does not allow. The terminator is tested below, as it
                        // is not part of the recorded bytes.
                        same = g.bytes.empty() || std::memcmp(cell, g.bytes.data(), g.bytes.size()) == 0;
                        if (IsTextC(use[i]))
                            same = same && cell[g.bytes.size()] == 0 && (use[i] == SQL_C_CHAR || cell[g.bytes.size() + 1] == 0);
                    }
                    if (!same)
                        sink->push_back({CaseOf(t, *row->second, read, use[i], 0),
                                         {"a bound column delivers otherwise than SQLGetData",
                                          "indicator " + N(ind[i][r]) + " where SQLGetData gave " + N(g.indicator)}});
                }
                anyInfo = anyInfo || info;
                // One column with a warning is enough to put the warning on its row, and one such
                // row puts it on the whole fetch, which is tested after the loop.
                const SQLUSMALLINT want = info ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS;
                if (status[r] != want)
                    sink->push_back({CaseOf(t, *row->second, read, use.front(), 0),
                                     {"a row's status", "status " + N(status[r]) + ", expected " + N(want)}});
            }
            if ((rc == SQL_SUCCESS_WITH_INFO) != anyInfo && fetched > 0) {
                auto row = byK.find(ks[0]);
                if (row != byK.end())
                    sink->push_back({CaseOf(t, *row->second, read, use.front(), 0),
                                     {"the fetch's return code", "rc " + N(rc) + (anyInfo ? " with a warning expected" : "")}});
            }
        }
    }
    // The statement is reset first and its attributes afterwards. The null pointers matter: status
    // and fetched go out of scope here, and a later fetch on stmt_ would write to them.
    Reset(stmt_);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
}

// Casts the literal of a written value to the column's own type and expects both the description
// and the value of the stored column. NULLs and rows written as parameters are passed over, and
// three values are enough for a type.
void Checker::ReadCast(const Type &t, const std::vector<Row> &rows, const std::map<int, Val> &expected,
                       const Described &col, const std::vector<SQLSMALLINT> &cTypes, Sink *sink)
{
    int done = 0;
    for (const Row &row : rows) {
        if (row.write != Write::Literal || row.value.null || expected.find(row.k) == expected.end())
            continue;
        if (++done > 3)
            break;
        const std::string cast = "CAST(" + Literal(t, row.value) + " AS " + t.ddl + ")";
        std::string sql = "SELECT " + cast;
        // Starts at 1 because the first cast is already in the text; each further C type needs a
        // copy of its own to read from.
        for (size_t i = 1; i < cTypes.size(); ++i)
            sql += ", " + cast;
        // A C type of 0 tells RunCase that the trouble was not with one C type, and it then uses
        // those of CastCTypes.
        const Case here = CaseOf(t, row, Read::Cast, 0, 0);
        if (!SQL_SUCCEEDED(Exec(stmt_, sql))) {
            sink->push_back({here, {"a type of the type list cannot be named in CAST", sql + ": " + StmtDiag()}});
            Reset(stmt_);
            continue;
        }
        // The casts are the same expression, so describing the first column covers the others.
        const Described d = Describe(stmt_, 1);
        if (d.type != col.type || d.size != col.size || d.digits != col.digits)
            sink->push_back({here, {"CAST is described otherwise than the column",
                                    "type " + N(d.type) + ", size " + N(static_cast<long long>(d.size)) + ", digits " +
                                        N(d.digits) + "; the column: type " + N(col.type) + ", size " +
                                        N(static_cast<long long>(col.size)) + ", digits " + N(col.digits)}});
        if (SQL_SUCCEEDED(SQLFetch(stmt_))) {
            for (size_t i = 0; i < cTypes.size(); ++i) {
                const SQLLEN buffer = LargeBuffer(t, cTypes[i]);
                // The list starts with the cast itself, without a key, so C type i is in column i
                // + 1.
                const Delivered got = GetData(stmt_, static_cast<SQLUSMALLINT>(i + 1), cTypes[i], buffer);
                if (auto diff = CheckDelivery(t, expected.at(row.k), cTypes[i], buffer, NarrowUtf8(), got, nullptr))
                    sink->push_back({CaseOf(t, row, Read::Cast, cTypes[i], 0), *diff});
            }
        }
        Reset(stmt_);
    }
}

// Takes one type through the whole course. The order is fixed by the data: WriteRows trims rows,
// ReadOracle turns them into expected values, and ReadGetData fills got for the three reads after
// it. The draws from rng follow the same order, so an added draw changes what later types of the
// seed get.
void Checker::RunType(const Type &t, std::mt19937_64 &rng, int valuesPerType, Sink *sink)
{
    const std::string table = MakeTable(t, sink);
    if (table.empty())
        return;
    Described col;
    if (SQL_SUCCEEDED(Exec(stmt_, "SELECT k, v FROM " + table))) {
        col = Describe(stmt_, 2);
        CheckDescriptions(t, table, col, sink);
    }
    // Closes the SELECT that CheckDescriptions needed open, before rows are written to the table.
    Reset(stmt_);
    std::vector<Row> rows = PlanRows(t, DrawValues(t, rng, valuesPerType, !NarrowUtf8()));
    WriteRows(t, table, col, &rows, sink);
    const std::map<int, Val> expected = ReadOracle(t, table, rows, sink);
    std::map<std::pair<int, SQLSMALLINT>, Got> got;
    ReadGetData(t, table, rows, expected, col, ReadCTypes(t), &got, sink);
    ReadPieces(t, table, rows, expected, got, rng, 0, 0, sink);
    ReadBound(t, table, rows, got, ReadCTypes(t), 1, sink);
    ReadBound(t, table, rows, got, ReadCTypes(t), Pick<SQLULEN>(rng, 2, 7), sink);
    ReadCast(t, rows, expected, col, CastCTypes(t), sink);
    ReadComputed(t, table, rows, ComputedExpressions(t), sink);
    Drop(table);

    // Values beyond the column, through a literal and the text and byte
    // C types, into a table of their own.
    if (auto beyond = BeyondLimit(t)) {
        const std::string empty = MakeTable(t, sink);
        if (empty.empty())
            return;
        // The literal takes key 1 and the parameters continue from 2, following the size of the
        // list.
        std::vector<Row> tries{{1, beyond->first, Write::Literal, 0}};
        for (SQLSMALLINT c : {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY}) {
            CValue cv;
            if (MakeCValue(t, beyond->first, c, NarrowUtf8(), &cv))
                tries.push_back({static_cast<int>(tries.size() + 1), beyond->first, Write::Param, c});
        }
        // The description of the first table's column is used again, since both tables declare v
        // with the same type.
        WriteBeyond(t, empty, col, tries, beyond->second, sink);
        Drop(empty);
    }
}

// Reads the expressions in one statement and judges each by a type built from its own description,
// not by the column's type t. The expected texts come from oracle_. Exact results are then read
// once more in other C types by ReadComputedNumber.
void Checker::ReadComputed(const Type &t, const std::string &table, const std::vector<Row> &rows,
                           const std::vector<std::string> &exprs, Sink *sink)
{
    if (exprs.empty() || rows.empty())
        return;
    std::map<int, std::vector<std::optional<std::string>>> want;
    std::string error;
    std::string sql = "SELECT k";
    for (const std::string &e : exprs)
        sql += ", " + e;
    sql += " FROM " + table + " ORDER BY k";
    Case c;
    c.ddl = t.ddl;
    c.read = Read::Computed;
    // Prepared and described, then executed: a description never depends
    // on the rows.
    std::vector<Described> prepared;
    if (SQL_SUCCEEDED(Prepare(stmt_, sql)))
        for (size_t i = 0; i < exprs.size(); ++i)
            prepared.push_back(Describe(stmt_, static_cast<SQLUSMALLINT>(i + 2)));
    // Evaluated in this order, so SQLExecute runs only when the oracle answered and the statement
    // was prepared and described. Execution uses the statement prepared above.
    if (!oracle_.ReadExpressions(table, exprs, &want, &error) || prepared.size() != exprs.size() ||
        !SQL_SUCCEEDED(SQLExecute(stmt_))) {
        c.expression = exprs.front();
        sink->push_back({c, {"the expressions cannot be read", error + StmtDiag()}});
        Reset(stmt_);
        return;
    }
    // Each expression as a type of its own description.
    std::vector<Described> described;
    std::vector<Type> types;
    for (size_t i = 0; i < exprs.size(); ++i) {
        const Described d = Describe(stmt_, static_cast<SQLUSMALLINT>(i + 2));
        if (d.type != prepared[i].type || d.size != prepared[i].size || d.digits != prepared[i].digits) {
            c.expression = exprs[i];
            sink->push_back({c, {"the description of a computed column is the same before and after its rows",
                                 "prepared: type " + N(prepared[i].type) + ", size " +
                                     N(static_cast<long long>(prepared[i].size)) + ", digits " + N(prepared[i].digits) +
                                     "; executed: type " + N(d.type) + ", size " + N(static_cast<long long>(d.size)) +
                                     ", digits " + N(d.digits)}});
        }
        if ((d.type == SQL_DECIMAL || d.type == SQL_NUMERIC) && d.size > static_cast<SQLULEN>(kMostDescribedDigits)) {
            c.expression = exprs[i];
            sink->push_back({c, {"a computed number is described with at most 38 digits",
                                 "size " + N(static_cast<long long>(d.size)) + ", digits " + N(d.digits)}});
        }
        // Results that are neither exact numbers, integers nor day-to-second intervals are
        // compared as text.
        Type e;
        e.kind = d.type == SQL_DECIMAL || d.type == SQL_NUMERIC ? Kind::Exact
                 : d.type == SQL_INTEGER || d.type == SQL_SMALLINT || d.type == SQL_BIGINT || d.type == SQL_TINYINT
                     ? Kind::Int
                 : d.type == SQL_INTERVAL_DAY_TO_SECOND ? Kind::IntervalDS
                                                        : Kind::Text;
        e.length = static_cast<long>(d.size);
        // A described size of 2^30 (1073741824) or more is taken as the mark of a long type, not
        // as a length.
        e.isLong = d.size >= (1u << 30);
        e.national = d.type == SQL_WCHAR || d.type == SQL_WVARCHAR;
        described.push_back(d);
        types.push_back(e);
    }
    std::map<int, const Row *> byK;
    for (const Row &r : rows)
        byK[r.k] = &r;
    SQLRETURN fetched;
    // The last return code is kept, because it tells the end of the rows from an error after the
    // loop.
    while (SQL_SUCCEEDED(fetched = SQLFetch(stmt_))) {
        SQLINTEGER k = 0;
        SQLLEN ind = 0;
        SQLGetData(stmt_, 1, SQL_C_SLONG, &k, 0, &ind);
        auto row = byK.find(k);
        auto w = want.find(k);
        if (row == byK.end() || w == want.end())
            continue;
        for (size_t i = 0; i < exprs.size(); ++i) {
            Case here = CaseOf(t, *row->second, Read::Computed, SQL_C_WCHAR, 0);
            here.expression = exprs[i];
            // Four times the column's own room, as an expression can be longer than its operands:
            // with the smallest size, 640 * 4 = 2560 bytes.
            const Delivered d = GetData(stmt_, static_cast<SQLUSMALLINT>(i + 2), SQL_C_WCHAR, LargeBuffer(t, SQL_C_WCHAR) * 4);
            ++checks_;
            Val v;
            v.null = !w->second[i];
            if (!v.null) {
                // The server writes an interval result in its own form, which needs a parser other
                // than the one for the model's values.
                auto parsed = types[i].kind == Kind::IntervalDS ? ParseServerInterval(*w->second[i])
                                                                : ParseValue(types[i], *w->second[i]);
                if (!parsed) {
                    sink->push_back({here, {"the model cannot read the server's text", *w->second[i]}});
                    continue;
                }
                v = *parsed;
            }
            if (auto diff = CheckDelivery(types[i], v, SQL_C_WCHAR, 0, true, d, nullptr)) {
                sink->push_back({here, *diff});
                continue;
            }
            // A computed number's description is no bound on its values (a
            // quotient has as many digits as the server gives it, a sum may
            // need a 39th): values are held against a description drawn
            // from the operands below the 38 digits where it is cut.
            if (types[i].kind == Kind::Exact && !v.null &&
                described[i].size >= static_cast<SQLULEN>(kMostDescribedDigits))
                continue;
            const std::string text = vnxtest::Utf8(reinterpret_cast<const char16_t *>(d.bytes.data()), d.bytes.size() / 2);
            if (auto fits = CheckFits(types[i], described[i].size, described[i].digits, v, text))
                sink->push_back({here, *fits});
        }
    }
    // A row the server computed is one the application can fetch.
    if (fetched != SQL_NO_DATA) {
        c.expression = exprs.front();
        sink->push_back({c, {"every row fetched", "the fetch failed: " + StmtDiag()}});
    }
    Reset(stmt_);
    // Waits until stmt_ has been reset, as ReadComputedNumber runs a new query on it. The index i
    // picks the expression's text out of each row of want.
    for (size_t i = 0; i < exprs.size(); ++i)
        if (types[i].kind == Kind::Exact)
            ReadComputedNumber(t, table, rows, exprs[i], types[i], want, i, sink);
}

// Reads one exact expression in the C types listed for its type e. The expected texts are passed
// in from ReadComputed, with index naming the expression's place in each row, so the oracle is not
// asked again.
void Checker::ReadComputedNumber(const Type &t, const std::string &table, const std::vector<Row> &rows,
                                 const std::string &expr, const Type &e,
                                 const std::map<int, std::vector<std::optional<std::string>>> &want, size_t index,
                                 Sink *sink)
{
    // Into every C type of a number, each from a column of its own: the
    // whole value into text and reals whatever the description's scale,
    // the numeric structure and the integers by their own limits.
    const std::vector<SQLSMALLINT> cTypes = ReadCTypes(e);
    std::string sql = "SELECT k";
    for (size_t i = 0; i < cTypes.size(); ++i)
        sql += ", " + expr;
    sql += " FROM " + table + " ORDER BY k";
    std::map<int, const Row *> byK;
    for (const Row &r : rows)
        byK[r.k] = &r;
    if (!SQL_SUCCEEDED(Exec(stmt_, sql))) {
        Case c;
        c.ddl = t.ddl;
        c.read = Read::Computed;
        c.expression = expr;
        sink->push_back({c, {"the expressions cannot be read", StmtDiag()}});
        Reset(stmt_);
        return;
    }
    while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
        SQLINTEGER k = 0;
        SQLLEN ind = 0;
        SQLGetData(stmt_, 1, SQL_C_SLONG, &k, 0, &ind);
        auto row = byK.find(k);
        auto w = want.find(k);
        // NULL results were covered by the wide text read in ReadComputed, and so were texts that
        // the parser cannot read, which it has already reported.
        if (row == byK.end() || w == want.end() || !w->second[index])
            continue;
        const auto v = ParseValue(e, *w->second[index]);
        if (!v)
            continue;
        for (size_t i = 0; i < cTypes.size(); ++i) {
            Case here = CaseOf(t, *row->second, Read::Computed, cTypes[i], 0);
            here.expression = expr;
            // Room for the thousand digits a computed number may have.
            const SQLLEN buffer = IsVariableC(cTypes[i]) ? 8192 : LargeBuffer(e, cTypes[i]);
            const Delivered d = GetData(stmt_, static_cast<SQLUSMALLINT>(i + 2), cTypes[i], buffer);
            ++checks_;
            if (auto diff = CheckDelivery(e, *v, cTypes[i], buffer, NarrowUtf8(), d, nullptr))
                sink->push_back({here, *diff});
        }
    }
    Reset(stmt_);
}

// Two C types stand for all in CAST: the text type and the first other one that ReadCTypes offers.
// This keeps the CAST statement at two columns or fewer.
std::vector<SQLSMALLINT> Checker::CastCTypes(const Type &t) const
{
    std::vector<SQLSMALLINT> out{TextCType()};
    for (SQLSMALLINT c : ReadCTypes(t))
        if (!IsTextC(c)) {
            out.push_back(c);
            break;
        }
    return out;
}

// Reads SQLGetTypeInfo through aux_, which must have no open cursor. When the call fails the list
// is empty, and RunSeed then runs the extra types alone.
std::vector<Checker::ListRow> Checker::TypeList()
{
    std::vector<ListRow> list;
    const SQLRETURN rc = unicode_ ? SQLGetTypeInfoW(aux_, SQL_ALL_TYPES) : SQLGetTypeInfo(aux_, SQL_ALL_TYPES);
    if (SQL_SUCCEEDED(rc)) {
        while (SQL_SUCCEEDED(SQLFetch(aux_))) {
            const auto number = [&](SQLUSMALLINT column) {
                SQLINTEGER v = 0;
                SQLLEN ind = 0;
                SQLGetData(aux_, column, SQL_C_SLONG, &v, 0, &ind);
                // NULL becomes -1, which the checks on scales and sizes treat as "not given".
                return ind == SQL_NULL_DATA ? -1 : static_cast<long>(v);
            };
            ListRow r;
            r.name = GetText(aux_, 1).text;
            r.type = static_cast<SQLSMALLINT>(number(2));
            r.size = number(3);
            r.params = GetText(aux_, 6).text;
            r.minScale = static_cast<int>(number(14));
            r.maxScale = static_cast<int>(number(15));
            r.radix = static_cast<int>(number(18));
            list.push_back(r);
        }
    }
    SQLFreeStmt(aux_, SQL_CLOSE);
    return list;
}

// The same seed and arguments draw the same run. The types share rng in sequence, so one draw
// added to any of them shifts those after it; newer groups therefore have generators of their own.
std::vector<Finding> Checker::RunSeed(uint64_t seed, int valuesPerType, int cells, int arrays, bool arraysOnly,
                                      int literals, int reaches, unsigned pending)
{
    Sink sink;
    std::mt19937_64 rng(seed);
    // The whole seed runs in session settings of its own.
    session_ = SetSession(rng);
    // The arrays draw from a stream of their own, so that the other draws
    // of a seed stay as they were.
    std::mt19937_64 arraysRng(seed * 0x9E3779B97F4A7C15ULL + 0x5E75);
    // So do the cells of the value classes drawn after the others.
    std::mt19937_64 valuesRng(seed * 0xC2B2AE3D27D4EB4FULL + 0x7A1E);
    // Uses the same stream and session settings as a full run, so the arrays of a seed are drawn
    // alike in both.
    if (arraysOnly)
        return RunSetArrays(arraysRng, arrays);
    // The full run calls RunReaches with the seed itself too, so what was drawn before it has no
    // influence on the reaches.
    if (pending & kOnlyReaches)
        return RunReaches(seed, reaches, pending);
    const std::vector<ListRow> list = TypeList();
    std::vector<Type> types;
    for (const ListRow &r : list) {
        // May draw from rng to choose a type's parameters, so the order of the list is part of
        // what a seed means.
        auto t = TypeFromList(r.name, r.type, r.size, r.params, r.minScale, r.maxScale, r.radix, rng);
        if (!t) {
            Case c;
            c.ddl = r.name;
            c.read = Read::Describe;
            sink.push_back({c, {"the model does not know a type of the type list", r.name + " (" + N(r.type) + ")"}});
            continue;
        }
        types.push_back(*t);
    }
    for (Type &t : ExtraTypes(rng))
        types.push_back(t);
    for (const Type &t : types)
        RunType(t, rng, valuesPerType, &sink);
    for (Finding &f : RunCells(rng, cells))
        sink.push_back(std::move(f));
    for (Finding &f : RunValueCells(valuesRng, cells))
        sink.push_back(std::move(f));
    for (Finding &f : RunSetArrays(arraysRng, arrays))
        sink.push_back(std::move(f));
    // The literals last, from a stream of their own.
    std::mt19937_64 literalsRng(seed * 0xBF58476D1CE4E5B9ULL + 0x11AB);
    for (Finding &f : RunLiterals(literalsRng, literals))
        sink.push_back(std::move(f));
    // The reaches of the type mapping, each class from a stream of its own.
    for (Finding &f : RunReaches(seed, reaches, pending))
        sink.push_back(std::move(f));
    return sink;
}

// Runs one Case in a fresh table and returns the first finding, or nothing when it passes. A
// Difference whose check is "case" says that the Case could not be understood, which Shrink does
// not confuse with the failure it follows.
std::optional<Difference> Checker::RunCase(const Case &c)
{
    if (c.read == Read::Cell) {
        const auto cell = CellFromCase(c);
        return cell ? RunCell(*cell) : std::optional<Difference>(Difference{"case", "no cell in " + c.expression});
    }
    Sink sink;
    auto t = TypeFromDdl(c.ddl);
    if (!t)
        return Difference{"case", "the model does not know the type " + c.ddl};
    // What the type list says of the type, for its descriptions.
    for (const ListRow &r : TypeList()) {
        // The list may call a type SQL_FLOAT where the model has SQL_DOUBLE; both are double
        // precision, so they count as the same entry.
        if (r.name == t->name && (r.type == t->listType || (r.type == SQL_FLOAT && t->listType == SQL_DOUBLE))) {
            t->listSize = r.size;
            t->listMinScale = r.minScale;
            t->listMaxScale = r.maxScale;
            t->listRadix = r.radix;
        }
    }
    const std::string table = MakeTable(*t, &sink);
    if (table.empty())
        return sink.front().d;
    Described col;
    if (SQL_SUCCEEDED(Exec(stmt_, "SELECT k, v FROM " + table))) {
        col = Describe(stmt_, 2);
        if (c.read == Read::Describe)
            CheckDescriptions(*t, table, col, &sink);
    }
    Reset(stmt_);
    if (c.read != Read::Describe) {
        Row row;
        // Key 1 settles the binding form in WriteRow and, together with the C type, the request
        // form in ReadGetData.
        row.k = 1;
        row.write = c.write;
        row.cType = c.writeCType;
        if (c.null) {
            row.value.null = true;
        } else if (auto v = ParseValue(*t, c.value)) {
            row.value = *v;
        } else {
            Drop(table);
            return Difference{"case", "the model cannot read the value " + c.value};
        }
        // A value that the driver's narrow text cannot write (the ANSI
        // driver in the C locale) is no case of this run.
        CValue probe;
        if ((c.write == Write::Literal && !unicode_ &&
             vnxtest::FromNarrow(vnxtest::ToNarrow(Literal(*t, row.value))) != Literal(*t, row.value)) ||
            (c.write == Write::Param && !MakeCValue(*t, row.value, c.writeCType, NarrowUtf8(), &probe))) {
            Drop(table);
            return std::nullopt;
        }
        std::vector<Row> rows{row};
        // Has to branch off before WriteRows, which would report the refusal this Case expects.
        // The table is new and empty, as WriteBeyond needs it.
        if (c.read == Read::Refused) {
            auto beyond = BeyondLimit(*t);
            WriteBeyond(*t, table, col, rows, beyond ? beyond->second : "22001", &sink);
            Drop(table);
            return sink.empty() ? std::nullopt : std::optional<Difference>(sink.front().d);
        }
        WriteRows(*t, table, col, &rows, &sink);
        const std::map<int, Val> expected = ReadOracle(*t, table, rows, &sink);
        std::map<std::pair<int, SQLSMALLINT>, Got> got;
        // A fixed seed keeps replays alike. It only matters for a Pieces case without a buffer
        // size, since a given size is used without drawing.
        std::mt19937_64 rng(1);
        // After a failed write or oracle read the cause is already known, and reading on would
        // only add findings behind it.
        if (sink.empty()) {
            switch (c.read) {
            case Read::GetData:
                ReadGetData(*t, table, rows, expected, col, {c.readCType}, &got, &sink);
                break;
            case Read::Pieces:
                // Fills got, without which ReadPieces finds no reference and skips the row.
                ReadGetData(*t, table, rows, expected, col, {c.readCType}, &got, &sink);
                ReadPieces(*t, table, rows, expected, got, rng, c.readCType, c.buffer, &sink);
                break;
            case Read::Bound:
            case Read::Rowset:
                ReadGetData(*t, table, rows, expected, col, {c.readCType}, &got, &sink);
                // One row is fetched with a rowset of 3, so this replays a rowset that is only
                // partly filled.
                ReadBound(*t, table, rows, got, {c.readCType}, c.read == Read::Bound ? 1 : 3, &sink);
                break;
            case Read::Cast:
                ReadCast(*t, rows, expected, col, c.readCType ? std::vector<SQLSMALLINT>{c.readCType} : CastCTypes(*t), &sink);
                break;
            case Read::Computed:
                ReadComputed(*t, table, rows, {c.expression}, &sink);
                break;
            // These three are dealt with before the switch and are listed so that it names them.
            case Read::Describe:
            case Read::Refused:
            case Read::Cell:
                break;
            }
        }
    }
    Drop(table);
    if (sink.empty())
        return std::nullopt;
    return sink.front().d;
}

// Looks for a simpler Case that fails the same check. Each attempt is a full RunCase with a table
// of its own, and the Case returned is either the one given or one that was seen to fail.
Case Checker::Shrink(const Case &c, const Difference &d)
{
    Case best = c;
    // Cells of this family have a structure that the steps on single values below do not know, so
    // they have a method of their own.
    if (const auto cell = CellFromCase(c); cell && cell->family == "sets")
        return CellCase(ShrinkSetArray(*cell, d));
    auto t = TypeFromDdl(c.ddl);
    // A description has no value to simplify.
    if (!t || c.read == Read::Describe || c.read == Read::Cell)
        return best;
    // Compares the check's name alone. The detail contains the value and its lengths, so it
    // changes as the value shrinks.
    const auto still = [&](const Case &x) {
        auto r = RunCase(x);
        return r && r->check == d.check;
    };
    // A literal takes parameter binding out of the picture. If the failure depends on the binding,
    // the literal passes and the parameter stays.
    if (best.write == Write::Param) {
        Case literal = best;
        literal.write = Write::Literal;
        literal.writeCType = 0;
        if (still(literal))
            best = literal;
    }
    if (best.null)
        return best;
    // Greedy: the first simpler value that still fails becomes the new start, and a round without
    // one ends the search. The bound of 200 limits the number of tables made if the values shrink
    // slowly.
    for (int round = 0; round < 200; ++round) {
        auto v = ParseValue(*t, best.value);
        if (!v)
            break;
        bool progress = false;
        for (const Val &s : Simpler(*t, *v)) {
            Case x = best;
            x.value = ValueText(*t, s);
            // A candidate with the same text is the same Case; taking it would count as progress
            // without getting any simpler.
            if (x.value != best.value && still(x)) {
                best = x;
                progress = true;
                break;
            }
        }
        if (!progress)
            break;
    }
    return best;
}

}  // namespace typecheck
