// Every Ingres column type through both drivers: a row inserted with a SQL
// literal, one with a parameter of the type's own C type, one with a text
// parameter, and NULLs by literal and by parameter; each read back as text
// (SQL_C_WCHAR or SQL_C_CHAR) and in the type's own C type, with the SQL
// type that SQLDescribeCol reports; and the states of conversions that fail.
#include "drivers/e2e_fixture.h"

#include <cstring>
#include <tuple>

namespace {

using e2e::Bytes;
using e2e::Date;
using e2e::Native;
using e2e::Stamp;
using e2e::Time;

// One value of one column type, used both ways: literal, native and text are what RoundTrip
// writes, and native and text are also what it expects to read back. A value therefore has to come
// back exactly, digit for digit as text and byte for byte in its C type.
struct TypeCase {
    const char *name;
    const char *ddl;
    const char *literal;  // SQL literal of the value
    const char *text;     // the value read back as text
    // Needed where the text that comes back is not the text to send: char(10) takes "abç" and
    // returns it with seven blanks, and the time case sends "14:05:09" but reads
    // "14:05:09.000000".
    const char *textIn;   // the text sent as a parameter (nullptr: text)
    SQLSMALLINT sqlType;  // parameter SQL type
    // Goes to SQLBindParameter together with digits, for the native, the text and the NULL
    // parameter alike; the long types give 0.
    SQLULEN columnSize;
    SQLSMALLINT digits;
    SQLSMALLINT describedW;  // SQLDescribeCol on a Unicode session
    // Differs from describedW only for the three national types, which the ANSI driver reports as
    // SQL_CHAR, SQL_VARCHAR and SQL_LONGVARCHAR.
    SQLSMALLINT describedA;  // ... on the ANSI driver
    // With 0, RoundTrip writes no row 2 and leaves column 3 unread, so such a type is checked by
    // its text alone.
    SQLSMALLINT cType;       // the type's own C type; 0: text only
    // Compared as raw bytes, and its size is the length sent. The zero bytes inside the
    // byte-string values show that a value does not end at the first zero.
    Bytes native;
};

// The table is built on the first call, so the suite instantiation at the end of the file can ask
// for its size during static initialization. A case's index is its test parameter and its name
// becomes part of the test's name, so names must be unique and use only letters, digits and
// underscores.
const std::vector<TypeCase> &Cases()
{
    // The integers sit at the ends of their ranges. The integer case writes -2147483647 - 1
    // because 2147483648 by itself does not fit an int. The reals 1.5 and -1234.5625 are exact in
    // binary, so text and bytes can both be compared for equality. A timestamp's fraction counts
    // nanoseconds: .123456 is 123456000.
    static const std::vector<TypeCase> cases{
        {"integer1", "integer1", "-128", "-128", nullptr, SQL_TINYINT, 3, 0, SQL_TINYINT, SQL_TINYINT,
         SQL_C_STINYINT, Native(static_cast<signed char>(-128))},
        {"smallint", "smallint", "-32768", "-32768", nullptr, SQL_SMALLINT, 5, 0, SQL_SMALLINT, SQL_SMALLINT,
         SQL_C_SSHORT, Native(static_cast<SQLSMALLINT>(-32768))},
        {"integer", "integer", "-2147483648", "-2147483648", nullptr, SQL_INTEGER, 10, 0, SQL_INTEGER, SQL_INTEGER,
         SQL_C_SLONG, Native(static_cast<SQLINTEGER>(-2147483647 - 1))},
        {"bigint", "bigint", "9223372036854775807", "9223372036854775807", nullptr, SQL_BIGINT, 19, 0, SQL_BIGINT,
         SQL_BIGINT, SQL_C_SBIGINT, Native(static_cast<SQLBIGINT>(9223372036854775807LL))},
        {"decimal", "decimal(31,6)", "-123456789012345678901234.567891", "-123456789012345678901234.567891",
         nullptr, SQL_DECIMAL, 31, 6, SQL_DECIMAL, SQL_DECIMAL, 0, {}},
        {"float4", "float4", "1.5", "1.5", nullptr, SQL_REAL, 7, 0, SQL_REAL, SQL_REAL, SQL_C_FLOAT,
         Native(1.5f)},
        {"float", "float", "-1234.5625", "-1234.5625", nullptr, SQL_DOUBLE, 15, 0, SQL_DOUBLE, SQL_DOUBLE,
         SQL_C_DOUBLE, Native(-1234.5625)},
        {"char", "char(10)", "'abç'", "abç       ", "abç", SQL_CHAR, 10, 0, SQL_CHAR, SQL_CHAR, 0, {}},
        {"varchar", "varchar(20)", "'hello, wörld'", "hello, wörld", nullptr, SQL_VARCHAR, 20, 0, SQL_VARCHAR,
         SQL_VARCHAR, 0, {}},
        {"nchar", "nchar(6)", "'Grüße'", "Grüße ", "Grüße", SQL_WCHAR, 6, 0, SQL_WCHAR, SQL_CHAR, 0, {}},
        {"nvarchar", "nvarchar(20)", "'Ømega €uro ñ'", "Ømega €uro ñ", nullptr, SQL_WVARCHAR, 20, 0, SQL_WVARCHAR,
         SQL_VARCHAR, 0, {}},
        {"ansidate", "ansidate", "'2024-03-01'", "2024-03-01", nullptr, SQL_TYPE_DATE, 10, 0, SQL_TYPE_DATE,
         SQL_TYPE_DATE, SQL_C_TYPE_DATE, Native(Date(2024, 3, 1))},
        // A time of six digits of fraction shows them, as a timestamp does.
        {"time", "time", "'14:05:09'", "14:05:09.000000", "14:05:09", SQL_TYPE_TIME, 8, 0, SQL_TYPE_TIME, SQL_TYPE_TIME,
         SQL_C_TYPE_TIME, Native(Time(14, 5, 9))},
        {"timestamp", "timestamp(0)", "'2024-12-31 23:59:58'", "2024-12-31 23:59:58", nullptr, SQL_TYPE_TIMESTAMP, 19,
         0, SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, Native(Stamp(2024, 12, 31, 23, 59, 58, 0))},
        {"timestamp_fraction", "timestamp", "'2024-03-01 14:05:09.123456'", "2024-03-01 14:05:09.123456", nullptr,
         SQL_TYPE_TIMESTAMP, 26, 6, SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP,
         Native(Stamp(2024, 3, 1, 14, 5, 9, 123456000))},
        {"byte", "byte(4)", "X'00FF10AB'", "00FF10AB", nullptr, SQL_BINARY, 4, 0, SQL_BINARY, SQL_BINARY,
         SQL_C_BINARY, Bytes{0x00, 0xFF, 0x10, 0xAB}},
        {"varbyte", "varbyte(10)", "X'DEADBEEF01'", "DEADBEEF01", nullptr, SQL_VARBINARY, 10, 0, SQL_VARBINARY,
         SQL_VARBINARY, SQL_C_BINARY, Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0x01}},
        {"long_varchar", "long varchar", "'a löng text value'", "a löng text value", nullptr, SQL_LONGVARCHAR, 0, 0,
         SQL_LONGVARCHAR, SQL_LONGVARCHAR, 0, {}},
        {"long_byte", "long byte", "X'0102000405'", "0102000405", nullptr, SQL_LONGVARBINARY, 0, 0,
         SQL_LONGVARBINARY, SQL_LONGVARBINARY, SQL_C_BINARY, Bytes{0x01, 0x02, 0x00, 0x04, 0x05}},
        {"long_nvarchar", "long nvarchar", "'Ünïcødé lång'", "Ünïcødé lång", nullptr, SQL_WLONGVARCHAR, 0, 0,
         SQL_WLONGVARCHAR, SQL_LONGVARCHAR, 0, {}},
    };
    return cases;
}

// The parameter is a pair: which driver to use (true for the Unicode one) and an index into
// Cases(). SetUp opens the connection before each test body and TearDown closes it, also after a
// failed assertion.
class E2eTypes : public ::testing::TestWithParam<std::tuple<bool, size_t>>, public e2e::E2eBase {
public:
    // GetParam() can already be used here, since GoogleTest sets the parameter before it
    // constructs the fixture.
    E2eTypes() : E2eBase(std::get<0>(GetParam())) {}
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }
    const TypeCase &Case() const { return Cases()[std::get<1>(GetParam())]; }

    // INSERT INTO table VALUES (k, ?) with the value bound as given.
    void InsertParam(const std::string &table, SQLINTEGER k, SQLSMALLINT cType, void *value, SQLLEN octets,
                     SQLLEN *lengthOrInd)
    {
        const TypeCase &c = Case();
        // A failing ASSERT leaves only this helper, not the test that called it. RoundTrip then
        // goes on, and the missing row shows up again in its check of the keys.
        ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + table + " VALUES (?, ?)"))) << StmtDiag();
        // ODBC reads bound buffers at SQLExecute, not here. k is this function's own copy and
        // lives past that call; value and lengthOrInd must stay valid in the caller just as long.
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr),
                  SQL_SUCCESS)
            << StmtDiag();
        // The SQL type, size and digits are the case's own whatever the C type is, so the native,
        // text and NULL rows differ only in the conversion asked of the driver.
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, cType, c.sqlType, c.columnSize, c.digits, value,
                                   octets, lengthOrInd),
                  SQL_SUCCESS)
            << StmtDiag();
        const SQLRETURN rc = SQLExecute(stmt_);
        // EXPECT rather than ASSERT, so that Reset still runs after a failed execution and the
        // statement can be used for the next row.
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << "row " << k << ": " << StmtDiag();
        Reset(stmt_);
    }
};

// Writes the value by each route under its own key, then reads all rows back in key order and
// checks every one against the same expected text and bytes. Keys 1 to 3 hold the value, 4 and 5
// hold NULL; the reading loop relies on that split.
TEST_P(E2eTypes, RoundTrip)
{
    const TypeCase &c = Case();
    const std::string table = NewTable(std::string("k integer not null, v ") + c.ddl);
    ASSERT_FALSE(table.empty());

    // 1: literal; 2: native parameter; 3: text parameter; 4: NULL literal; 5: NULL parameter.
    Must("INSERT INTO " + table + " VALUES (1, " + c.literal + ")");
    Must("INSERT INTO " + table + " VALUES (4, NULL)");
    if (c.cType != 0) {
        // A copy, because SQLBindParameter takes a pointer to non-const data while the case is
        // const. The length is passed explicitly, which the byte strings need: X'0102000405' must
        // arrive as five bytes.
        Bytes in = c.native;
        SQLLEN length = static_cast<SQLLEN>(in.size());
        InsertParam(table, 2, c.cType, in.data(), length, &length);
    }
    {
        // The text lives in this block, so its buffer and length outlast the execution inside
        // InsertParam.
        e2e::TextValue in = Text(c.textIn ? c.textIn : c.text);
        InsertParam(table, 3, TextCType(), in.bytes.data(), static_cast<SQLLEN>(in.bytes.size()), &in.length);
    }
    {
        // The indicator alone makes the parameter NULL; the four bytes of dummy are never meant to
        // arrive.
        SQLLEN nullData = SQL_NULL_DATA;
        char dummy[4] = {};
        InsertParam(table, 5, TextCType(), dummy, sizeof dummy, &nullData);
    }

    // Column 2 is read as text, column 3 in the native C type.
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, v, v FROM " + table + " ORDER BY k"))) << StmtDiag();
    SQLSMALLINT described = 0, digits = 0, nullable = 0, nameLength = 0;
    SQLULEN size = 0;
    // Only the type is checked. The name is not asked for, hence the null buffer of length 0.
    const SQLRETURN drc =
        W() ? SQLDescribeColW(stmt_, 2, nullptr, 0, &nameLength, &described, &size, &digits, &nullable)
            : SQLDescribeCol(stmt_, 2, nullptr, 0, &nameLength, &described, &size, &digits, &nullable);
    EXPECT_TRUE(SQL_SUCCEEDED(drc)) << StmtDiag();
    EXPECT_EQ(described, W() ? c.describedW : c.describedA);

    // The keys in the order fetched, so that a missing, doubled or misplaced row fails the
    // comparison after the loop.
    std::vector<SQLINTEGER> seen;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt_)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        SQLINTEGER k = 0;
        SQLLEN ind = 0;
        ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &k, 0, &ind), SQL_SUCCESS) << StmtDiag();
        seen.push_back(k);
        SCOPED_TRACE("row " + std::to_string(k));
        // The query selects v twice because a column read to its end by SQLGetData has nothing
        // more to give: the text uses up column 2 and the native read takes column 3. Columns are
        // read in ascending order, as ODBC requires of drivers without an extension for it.
        const Cell text = GetText(stmt_, 2);
        ASSERT_TRUE(SQL_SUCCEEDED(text.rc)) << StmtDiag();
        if (k >= 4) {
            EXPECT_EQ(text.indicator, SQL_NULL_DATA);
        } else {
            EXPECT_EQ(text.rc, SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(text.text, c.text);
            // The indicator counts octets, not characters: the six characters of the nchar case
            // are 12 octets as UTF-16.
            EXPECT_EQ(static_cast<size_t>(text.indicator), Text(c.text).length);
        }
        if (c.cType != 0) {
            const Cell native = GetNative(stmt_, 3, c.cType, c.native.size());
            ASSERT_TRUE(SQL_SUCCEEDED(native.rc)) << StmtDiag();
            if (k >= 4) {
                EXPECT_EQ(native.indicator, SQL_NULL_DATA);
            } else {
                EXPECT_EQ(native.rc, SQL_SUCCESS) << StmtDiag();
                EXPECT_EQ(native.indicator, static_cast<SQLLEN>(c.native.size()));
                // Comparing raw bytes works for the date, time and timestamp structures because
                // they have no padding between their fields.
                EXPECT_EQ(native.bytes, c.native);
            }
        }
    }
    // A fetch that fails ends the loop just as the last row does; this tells the two apart.
    EXPECT_EQ(rc, SQL_NO_DATA) << StmtDiag();
    // Without a native C type there was no row 2.
    const std::vector<SQLINTEGER> expected =
        c.cType != 0 ? std::vector<SQLINTEGER>{1, 2, 3, 4, 5} : std::vector<SQLINTEGER>{1, 3, 4, 5};
    EXPECT_EQ(seen, expected);
    SQLFreeStmt(stmt_, SQL_CLOSE);
}

// An ODBC 3 application reads each state in its ODBC 3 meaning: a number
// beyond its target's range is 22003, a change that an open cursor forbids
// 24000.
using E2eStates = e2e::E2eTest;

TEST_P(E2eStates, NumericOverflowAndCursorStateKeepTheirStates)
{
    // Each value is too large for the target it is read into below: 300 against 127 for a signed
    // tiny integer, and 39 nines (about 1e39) and 1E300 against about 3.4e38 for a float.
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT 300, CAST(999999999999999999999999999999999999999 AS decimal(39,0)), CAST(1E300 AS float8)"))) << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    SQLSCHAR tiny = 0;
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_STINYINT, &tiny, 0, &ind), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22003") << StmtDiag();
    for (SQLUSMALLINT column : {SQLUSMALLINT{2}, SQLUSMALLINT{3}}) {
        SQLREAL real = 0;
        EXPECT_EQ(SQLGetData(stmt_, column, SQL_C_FLOAT, &real, 0, &ind), SQL_ERROR) << column;
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22003") << StmtDiag();
    }

    const std::u16string wide = e2e::Utf16("other");
    std::string narrow = "other";
    // The SELECT's cursor is still open at this point, which is what makes the change of catalog
    // fail. Closing it any earlier would take away the condition being tested. The state is read
    // from the connection handle, on which the call was made.
    const SQLRETURN rc =
        W() ? SQLSetConnectAttrW(conn_.dbc, SQL_ATTR_CURRENT_CATALOG,
                                 const_cast<char16_t *>(wide.c_str()), SQL_NTS)
            : SQLSetConnectAttr(conn_.dbc, SQL_ATTR_CURRENT_CATALOG, narrow.data(), SQL_NTS);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, conn_.dbc), "24000") << Diag(SQL_HANDLE_DBC, conn_.dbc);
    SQLFreeStmt(stmt_, SQL_CLOSE);
}

// Wide text read in pieces of one unit: a character beyond the BMP comes
// as its two halves in two calls, as wide text that the buffer cuts does,
// each call making progress, the length the rest of the value.
TEST_P(E2eStates, WideTextInOneUnitPiecesSplitsSurrogatePairs)
{
    // U+1D11E is four bytes in UTF-8 and the pair D834 DD1E in UTF-16, so the value has four
    // units: a, D834, DD1E, z. The escape \x9E ends before the z only because z is no hexadecimal
    // digit.
    const std::string value = "a\xF0\x9D\x84\x9Ez";  // a, U+1D11E, z
    const std::u16string units = e2e::Utf16(value);
    ASSERT_EQ(units.size(), 4u);
    for (const char *column : {"varchar(20)", "nvarchar(20)", "long nvarchar"}) {
        const std::string table = NewTable(std::string("v ") + column);
        // Written as escapes: the ANSI driver's code page has no U+1D11E.
        Must("INSERT INTO " + table + " VALUES (U&'a\\+01D11Ez')");
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT v FROM " + table))) << StmtDiag();
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        std::u16string got;
        SQLRETURN rc = SQL_SUCCESS_WITH_INFO;
        // Four pieces and one more call, which must report SQL_NO_DATA. The bound also ends the
        // loop if the driver keeps returning data.
        for (size_t piece = 0; piece <= units.size() && rc != SQL_NO_DATA; ++piece) {
            // Room for one unit and its terminator. Filling it with 0xFFFF proves that the zero
            // checked in buffer[1] was written by the call.
            SQLWCHAR buffer[2] = {0xFFFF, 0xFFFF};
            SQLLEN ind = 0;
            rc = SQLGetData(stmt_, 1, SQL_C_WCHAR, buffer, sizeof buffer, &ind);
            if (piece == units.size()) {
                EXPECT_EQ(rc, SQL_NO_DATA) << column;
                break;
            }
            EXPECT_EQ(rc, piece + 1 < units.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << column << " " << piece;
            // The length is what remained before this call, in octets: 8, 6, 4 and 2 for pieces 0
            // to 3. Only the last piece returns plain SQL_SUCCESS.
            EXPECT_EQ(ind, static_cast<SQLLEN>(2 * (units.size() - piece))) << column << " " << piece;
            EXPECT_EQ(buffer[1], 0) << column << " " << piece;
            got += static_cast<char16_t>(buffer[0]);
        }
        EXPECT_EQ(got, units) << column;
        SQLFreeStmt(stmt_, SQL_CLOSE);
    }
}

// A field that no descriptor has is HY091 wherever it is asked for; a
// column past the last is 07009 for every field of SQLColAttribute.
TEST_P(E2eStates, UnknownFieldsAndColumnsPastTheLast)
{
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT 1"))) << StmtDiag();
    SQLLEN v = 0;
    // The result has one column, so column 2 is past the last although each of these fields is a
    // valid one.
    for (SQLUSMALLINT field : {SQL_DESC_TYPE, SQL_DESC_OCTET_LENGTH, SQL_DESC_CONCISE_TYPE}) {
        const SQLRETURN rc = W() ? SQLColAttributeW(stmt_, 2, field, nullptr, 0, nullptr, &v)
                                 : SQLColAttribute(stmt_, 2, field, nullptr, 0, nullptr, &v);
        EXPECT_EQ(rc, SQL_ERROR) << field;
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "07009") << field;
    }
    const SQLRETURN rc = W() ? SQLColAttributeW(stmt_, 1, 9999, nullptr, 0, nullptr, &v)
                             : SQLColAttribute(stmt_, 1, 9999, nullptr, 0, nullptr, &v);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY091");
    for (SQLINTEGER which : {SQL_ATTR_IMP_ROW_DESC, SQL_ATTR_APP_ROW_DESC}) {
        SQLHDESC desc = nullptr;
        ASSERT_EQ(SQLGetStmtAttr(stmt_, which, &desc, 0, nullptr), SQL_SUCCESS);
        // Record 1 belongs to the result's only column and record 5 lies beyond it; the unknown
        // field must be reported the same way for both.
        for (SQLSMALLINT rec : {1, 5}) {
            const SQLRETURN got = W() ? SQLGetDescFieldW(desc, rec, 9999, &v, sizeof v, nullptr)
                                      : SQLGetDescField(desc, rec, 9999, &v, sizeof v, nullptr);
            EXPECT_EQ(got, SQL_ERROR) << which << " " << rec;
            EXPECT_EQ(State(SQL_HANDLE_DESC, desc), "HY091") << which << " " << rec;
        }
    }
    // The setter is tried on the application's row descriptor, because an implementation row
    // descriptor is largely read-only and would be refused for that reason instead.
    SQLHDESC ard = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
    const SQLRETURN set = W() ? SQLSetDescFieldW(ard, 1, 9999, reinterpret_cast<SQLPOINTER>(1), 0)
                              : SQLSetDescField(ard, 1, 9999, reinterpret_cast<SQLPOINTER>(1), 0);
    EXPECT_EQ(set, SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DESC, ard), "HY091");
    SQLFreeStmt(stmt_, SQL_CLOSE);
}

// A NULL sent at execution is the whole value: a piece after it is HY020.
// (A NULL after a piece the Driver Manager refuses itself.)
TEST_P(E2eStates, APieceAfterANullIsRefused)
{
    const std::string table = NewTable("k integer, v long varchar");
    SQLINTEGER k = 1;
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr)));
    // With SQL_DATA_AT_EXEC the pointer is no buffer but a token that SQLParamData hands back, so
    // the 2 is never dereferenced. atExec itself is read at execution and must still exist then.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100, 0,
                                               reinterpret_cast<SQLPOINTER>(2), 0, &atExec)));
    ASSERT_EQ(Exec(stmt_, "INSERT INTO " + table + " VALUES (?, ?)"), SQL_NEED_DATA) << StmtDiag();
    SQLPOINTER token = nullptr;
    // This call selects the parameter that the following SQLPutData calls feed; it has to come
    // before them.
    ASSERT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA) << StmtDiag();
    char piece[] = "abc";
    EXPECT_EQ(SQLPutData(stmt_, nullptr, SQL_NULL_DATA), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(SQLPutData(stmt_, piece, 3), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY020") << StmtDiag();
    // The statement is still waiting for data, and cancelling ends that state so that it can be
    // reset. SQLParamData was not called again, so the INSERT never ran and the count below is 0.
    SQLCancel(stmt_);
    Reset(stmt_);
    EXPECT_EQ(Count(conn_.dbc, table), 0);
}

// An ODBC 3 application learns from SQL_NO_DATA that a searched UPDATE or
// DELETE changed no row.
TEST_P(E2eStates, SearchedChangesOfNoRowReturnNoData)
{
    const std::string table = NewTable("k integer");
    Must("INSERT INTO " + table + " VALUES (1)");
    struct Case {
        std::string sql;
        SQLRETURN want;
    };
    // The order matters, as each statement works on what the ones before left: the row with k = 1
    // becomes 2, the first DELETE of all rows removes it, and the same DELETE then finds none. The
    // leading blanks and lower case of "delete" must not hide the verb, and an INSERT that adds no
    // row stays SQL_SUCCESS.
    const Case cases[] = {
        {"UPDATE " + table + " SET k = 2 WHERE k = 5", SQL_NO_DATA},
        {"  delete FROM " + table + " WHERE k = 5", SQL_NO_DATA},
        {"UPDATE " + table + " SET k = 2 WHERE k = 1", SQL_SUCCESS},
        {"INSERT INTO " + table + " SELECT k FROM " + table + " WHERE k = 5", SQL_SUCCESS},
        {"DELETE FROM " + table, SQL_SUCCESS},
        {"DELETE FROM " + table, SQL_NO_DATA},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Exec(stmt_, c.sql), c.want) << c.sql << "\n" << StmtDiag();
        SQLFreeStmt(stmt_, SQL_CLOSE);
    }
    // Prepared, executed twice.
    ASSERT_EQ(Prepare(stmt_, "UPDATE " + table + " SET k = 3 WHERE k = 7"), SQL_SUCCESS) << StmtDiag();
    // The table is empty by now, so both executions change nothing. Starting rows at -1 shows that
    // SQLRowCount really stored the 0.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(SQLExecute(stmt_), SQL_NO_DATA) << StmtDiag();
        SQLLEN rows = -1;
        EXPECT_EQ(SQLRowCount(stmt_, &rows), SQL_SUCCESS);
        EXPECT_EQ(rows, 0);
        SQLFreeStmt(stmt_, SQL_CLOSE);
    }
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, E2eStates, ::testing::Bool(), e2e::DriverName);

// Pairs each driver with each index of Cases(), the end of the range excluded, so a case added to
// the table is run without a change here.
INSTANTIATE_TEST_SUITE_P(
    BothDrivers, E2eTypes, ::testing::Combine(::testing::Bool(), ::testing::Range<size_t>(0, Cases().size())),
    [](const ::testing::TestParamInfo<std::tuple<bool, size_t>> &info) {
        // For example, false with index 0 gives "Ansi_integer1".
        return std::string(std::get<0>(info.param) ? "Unicode_" : "Ansi_") + Cases()[std::get<1>(info.param)].name;
    });

}  // namespace
