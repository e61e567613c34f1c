// Text beyond Windows-1252 through the ANSI driver, as an application of
// that driver sees it: SQL_C_CHAR values are text of its code page, one
// byte per character, '?' for what the page lacks; SQL_C_WCHAR values,
// read or sent, keep every character the server holds.
#include "drivers/e2e_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class AnsiNational : public ::testing::Test, public e2e::E2eBase {
public:
    AnsiNational() : E2eBase(false) {}
    void SetUp() override { Open(); }
    void TearDown() override
    {
        for (const std::string &f : functions_)
            Must("DROP FUNCTION " + f);
        Close();
    }

    // A function of this test, dropped when it ends; `signature` goes
    // between its parentheses and may go on with its RETURNS clause.
    std::string NewFunction(const std::string &signature, const std::string &body)
    {
        const std::string name = "e2e_fn_" + std::to_string(getpid()) + "_" + std::to_string(functions_.size());
        Must("CREATE FUNCTION " + name + "(" + signature + " LANGUAGE plpgsql AS $$ BEGIN " + body + " END $$");
        functions_.push_back(name);
        return name;
    }

private:
    std::vector<std::string> functions_;
};

// UTF-8 text as SQL text the server reads whatever the code page: an
// escaped Unicode literal of its UTF-16 units.
std::string Literal(const std::string &utf8)
{
    std::string escaped;
    for (char16_t u : vnxtest::Utf16(utf8)) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\%04X", static_cast<unsigned>(u));
        escaped += hex;
    }
    return "U&'" + escaped + "'";
}

// Wide text as a terminated buffer of SQLWCHAR.
std::vector<SQLWCHAR> WideBuffer(const std::string &utf8)
{
    const std::u16string w = vnxtest::Utf16(utf8);
    std::vector<SQLWCHAR> out(w.begin(), w.end());
    out.push_back(0);
    return out;
}

TEST_F(AnsiNational, ValuesArriveAsWindows1252Text)
{
    const std::string table = NewTable("n nchar(6), v nvarchar(20), l long nvarchar");
    ASSERT_FALSE(table.empty());
    // The values in ASCII SQL, whatever the code page of the statement text.
    Must("INSERT INTO " + table +
         " VALUES (U&'Gr\\00FC\\00DFe', U&'\\03A9mega \\20ACuro \\00F1', "
         "U&'\\00DCn\\00EFc\\00F8d\\00E9 l\\00E5ng')");
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT n, v, l FROM " + table))) << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    const struct {
        SQLUSMALLINT column;
        std::string bytes;
    } cases[] = {
        {1, "Gr\xFC\xDF" "e "},                       // nchar: blank-padded to 6
        {2, "?mega \x80uro \xF1"},                    // nvarchar: no omega in the page
        {3, "\xDCn\xEF" "c\xF8" "d\xE9 l\xE5ng"},  // long nvarchar
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column);
        char buffer[64] = {};
        SQLLEN ind = 0;
        ASSERT_EQ(SQLGetData(stmt_, c.column, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_SUCCESS)
            << StmtDiag();
        EXPECT_EQ(ind, static_cast<SQLLEN>(c.bytes.size()));
        EXPECT_EQ(std::string(buffer), c.bytes);
    }
    EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
    SQLFreeStmt(stmt_, SQL_CLOSE);
}

// Wide parameters of the ANSI driver reach the server's character set
// whole: characters that Windows-1252 lacks are not replaced on the way.
TEST_F(AnsiNational, WideParametersKeepCharactersOutsideTheCodePage)
{
    const std::string table = NewTable("id integer, v varchar(20), n nvarchar(20), l long varchar");
    ASSERT_FALSE(table.empty());
    std::string insert = "INSERT INTO " + table + " VALUES (?, ?, ?, ?)";
    auto sqlText = [&] { return reinterpret_cast<SQLCHAR *>(insert.data()); };
    const struct {
        SQLSMALLINT sqlType;
        const char *utf8;
    } cases[] = {
        {SQL_VARCHAR, "\xE4\xB8\xAD \xC3\xA9\xE2\x82\xAC \xCE\xA9"},  // 中 é€ Ω
        {SQL_WVARCHAR, "\xE4\xB8\xAD\xE6\x96\x87"},                  // 中文
        {SQL_WLONGVARCHAR, "\xF0\x9F\x98\x80 \xE4\xB8\xAD"},          // a character beyond UCS-2, 中
        {SQL_CHAR, "\xE4\xB8\xAD"},
        {SQL_LONGVARCHAR, "\xE4\xB8\xAD\xE6\x96\x87"},
    };
    SQLINTEGER id = 0;
    for (const auto &c : cases) {
        ++id;
        SCOPED_TRACE(c.sqlType);
        const std::u16string w = vnxtest::Utf16(c.utf8);
        std::vector<SQLWCHAR> value(w.begin(), w.end());
        value.push_back(0);
        SQLLEN length = static_cast<SQLLEN>(w.size() * sizeof(SQLWCHAR));
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
                  SQL_SUCCESS);
        for (SQLUSMALLINT p = 2; p <= 4; ++p)
            ASSERT_EQ(SQLBindParameter(stmt_, p, SQL_PARAM_INPUT, SQL_C_WCHAR, c.sqlType, 20, 0, value.data(),
                                       static_cast<SQLLEN>(value.size() * sizeof(SQLWCHAR)), &length),
                      SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirect(stmt_, sqlText(), SQL_NTS), SQL_SUCCESS) << StmtDiag();
        SQLFreeStmt(stmt_, SQL_CLOSE);
        // Compared on the server in UTF-8 escapes, whatever the page.
        const std::string literal = Literal(c.utf8);
        EXPECT_EQ(Count(conn_.dbc, table,
                        "id = " + std::to_string(id) + " AND v = " + literal + " AND n = " + literal +
                            " AND l = " + literal),
                  1)
            << c.utf8;
    }
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
}

// SQL_C_WCHAR reads get the server's characters, not the code page's:
// SQLGetData whole and in pieces, bound columns over a row array and output
// parameters, from narrow, national, fixed-length and long columns alike.
TEST_F(AnsiNational, WideBuffersGetEveryCharacter)
{
    const std::string table =
        NewTable("k integer, v varchar(20), c char(5), n nvarchar(10), nc nchar(3), l long varchar, "
                 "ln long nvarchar");
    ASSERT_FALSE(table.empty());
    const std::string text = "\xE4\xB8\xAD" "a\xF0\x9F\x98\x80\xC3\xA9";  // 中a😀é
    const std::string fixed = "\xE4\xB8\xAD\xC3\xA9";                      // 中é
    for (int k = 1; k <= 2; ++k)
        Must("INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", " + Literal(text) + ", " +
             Literal(text) + ", " + Literal(text) + ", " + Literal(fixed) + ", " + Literal(text) + ", " +
             Literal(text) + ")");
    const std::string padded = text + " ";    // char(5): 4 characters and a blank
    const std::string npadded = fixed + " ";  // nchar(3)

    ASSERT_EQ(Exec(stmt_, "SELECT v, c, n, nc, l, ln FROM " + table + " ORDER BY k"), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    const std::string expected[] = {text, padded, text, npadded, text, text};
    for (SQLUSMALLINT col = 1; col <= 6; ++col) {
        SCOPED_TRACE(col);
        SQLWCHAR buffer[32] = {};
        SQLLEN ind = 0;
        ASSERT_EQ(SQLGetData(stmt_, col, SQL_C_WCHAR, buffer, sizeof buffer, &ind), SQL_SUCCESS) << StmtDiag();
        const std::u16string want = vnxtest::Utf16(expected[col - 1]);
        EXPECT_EQ(ind, static_cast<SQLLEN>(2 * want.size()));
        EXPECT_EQ(vnxtest::Utf8(buffer), expected[col - 1]);
    }
    // In pieces of two units: a surrogate pair is never split, and each
    // length is what is left.
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    for (SQLUSMALLINT col : {SQLUSMALLINT{1}, SQLUSMALLINT{6}}) {
        SCOPED_TRACE(col);
        const struct {
            const char *utf8;
            SQLLEN ind;
            SQLRETURN rc;
        } pieces[] = {{"\xE4\xB8\xAD" "a", 10, SQL_SUCCESS_WITH_INFO},
                      {"\xF0\x9F\x98\x80", 6, SQL_SUCCESS_WITH_INFO},
                      {"\xC3\xA9", 2, SQL_SUCCESS}};
        for (const auto &p : pieces) {
            SQLWCHAR buffer[3] = {};
            SQLLEN ind = 0;
            EXPECT_EQ(SQLGetData(stmt_, col, SQL_C_WCHAR, buffer, sizeof buffer, &ind), p.rc) << StmtDiag();
            EXPECT_EQ(ind, p.ind);
            EXPECT_EQ(vnxtest::Utf8(buffer), p.utf8);
        }
    }
    // SQL_C_CHAR stays the code page.
    char narrow[16] = {};
    SQLLEN narrowInd = 0;
    ASSERT_EQ(SQLGetData(stmt_, 3, SQL_C_CHAR, narrow, sizeof narrow, &narrowInd), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(std::string(narrow), "?a?\xE9");
    EXPECT_EQ(narrowInd, 4);
    SQLFreeStmt(stmt_, SQL_CLOSE);

    // Bound columns, two rows at a time.
    SQLWCHAR v[2][16] = {}, n[2][16] = {};
    SQLLEN vInd[2] = {}, nInd[2] = {};
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_WCHAR, v, sizeof v[0], vInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_WCHAR, n, sizeof n[0], nInd), SQL_SUCCESS);
    ASSERT_EQ(Exec(stmt_, "SELECT v, n FROM " + table + " ORDER BY k"), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(fetched, 2u);
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(vnxtest::Utf8(v[r]), text) << r;
        EXPECT_EQ(vnxtest::Utf8(n[r]), text) << r;
        EXPECT_EQ(vInd[r], 10);
        EXPECT_EQ(nInd[r], 10);
    }
    Reset(stmt_);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0), SQL_SUCCESS);

    // Output parameters: a wide value goes in and comes back out whole.
    const std::string f = NewFunction("INOUT t varchar, OUT u text)", "t := t || " + Literal(fixed) + "; u := t;");
    ASSERT_EQ(Prepare(stmt_, "{call " + f + "(?, ?)}"), SQL_SUCCESS) << StmtDiag();
    std::vector<SQLWCHAR> t = WideBuffer(text);
    t.resize(16, 0);
    SQLWCHAR u[16] = {};
    SQLLEN tInd = SQL_NTS, uInd = 0;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, 15, 0, t.data(),
                               static_cast<SQLLEN>(t.size() * sizeof(SQLWCHAR)), &tInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, 15, 0, u, sizeof u, &uInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(vnxtest::Utf8(t.data()), text + fixed);
    EXPECT_EQ(vnxtest::Utf8(u), text + fixed);
    EXPECT_EQ(uInd, 14);
    Reset(stmt_);
}

// Wide parameters reach the server whole on every way a statement runs: a
// prepared statement executed again with other values, a procedure call,
// values given at execution, and parameter arrays with and without
// autocommit.
TEST_F(AnsiNational, WideParametersReachTheServerWholeOnEveryPath)
{
    const std::string table = NewTable("id integer, v varchar(20), n nvarchar(20), l long varchar");
    ASSERT_FALSE(table.empty());
    const std::string f =
        NewFunction("i integer, a varchar, b text) RETURNS void", "INSERT INTO " + table + " VALUES (i, a, a, b);");
    const std::string values[] = {"\xE4\xB8\xAD" "a\xF0\x9F\x98\x80", "\xCE\xA9\xE6\x96\x87"};  // 中a😀, Ω文
    const SQLSMALLINT sqlTypes[] = {SQL_VARCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR};
    const std::string insert = "INSERT INTO " + table + " VALUES (?, ?, ?, ?)";
    const std::string call = "{call " + f + "(?, ?, ?)}";
    const struct {
        const char *name;
        std::string sql;
        bool direct;
        bool atExec;
        SQLULEN rows;
        bool autocommit;
    } paths[] = {
        {"prepared insert", insert, false, false, 1, true},
        {"procedure call", call, false, false, 1, true},
        {"procedure call run directly", call, true, false, 1, true},
        {"values at execution", insert, false, true, 1, true},
        {"procedure call, values at execution", call, false, true, 1, true},
        {"parameter array", insert, false, false, 2, true},
        {"parameter array in a transaction", insert, false, false, 2, false},
        {"procedure calls in an array", call, false, false, 2, true},
    };
    SQLINTEGER id = 0;
    for (const auto &path : paths) {
        for (SQLSMALLINT sqlType : sqlTypes) {
            SCOPED_TRACE(std::string(path.name) + ", SQL type " + std::to_string(sqlType));
            ASSERT_EQ(conn_.SetAutocommit(path.autocommit), SQL_SUCCESS);
            const bool isCall = path.sql == call;
            if (!path.direct) {
                ASSERT_EQ(Prepare(stmt_, path.sql), SQL_SUCCESS) << StmtDiag();
            }
            // Row-wise rows of an id and a wide value.
            struct Row {
                SQLINTEGER id;
                SQLLEN idInd;
                SQLWCHAR text[16];
                SQLLEN textInd;
            } rows[2] = {};
            for (SQLULEN r = 0; r < path.rows; ++r) {
                rows[r].id = ++id;
                const std::vector<SQLWCHAR> w = WideBuffer(values[r]);
                std::copy(w.begin(), w.end(), rows[r].text);
                rows[r].textInd = path.atExec ? SQL_LEN_DATA_AT_EXEC(0) : SQL_NTS;
            }
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(path.rows), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &rows[0].id, 0,
                                       &rows[0].idInd),
                      SQL_SUCCESS);
            const SQLUSMALLINT texts = isCall ? 3 : 4;
            for (SQLUSMALLINT p = 2; p <= texts; ++p) {
                ASSERT_EQ(SQLBindParameter(stmt_, p, SQL_PARAM_INPUT, SQL_C_WCHAR, sqlType, 20, 0, rows[0].text,
                                           sizeof rows[0].text, &rows[0].textInd),
                          SQL_SUCCESS);
            }
            SQLRETURN rc = path.direct ? Exec(stmt_, path.sql) : SQLExecute(stmt_);
            // Each value at execution goes in two parts, split inside the
            // surrogate pair of the first.
            while (rc == SQL_NEED_DATA) {
                SQLPOINTER token = nullptr;
                rc = SQLParamData(stmt_, &token);
                if (rc != SQL_NEED_DATA)
                    break;
                const auto *w = static_cast<const SQLWCHAR *>(token);
                const SQLLEN units = static_cast<SQLLEN>(std::char_traits<char16_t>::length(
                    reinterpret_cast<const char16_t *>(w)));
                ASSERT_EQ(SQLPutData(stmt_, const_cast<SQLWCHAR *>(w), 3 * sizeof(SQLWCHAR)), SQL_SUCCESS)
                    << StmtDiag();
                ASSERT_EQ(SQLPutData(stmt_, const_cast<SQLWCHAR *>(w + 3),
                                     static_cast<SQLLEN>((units - 3) * sizeof(SQLWCHAR))),
                          SQL_SUCCESS)
                    << StmtDiag();
            }
            EXPECT_EQ(rc, SQL_SUCCESS) << StmtDiag();
            while (SQLMoreResults(stmt_) == SQL_SUCCESS) {
            }
            if (!path.autocommit) {
                ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS);
            }
            Reset(stmt_);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_BIND_TYPE, SQL_PARAM_BIND_BY_COLUMN, 0), SQL_SUCCESS);
            for (SQLULEN r = 0; r < path.rows; ++r) {
                const std::string literal = Literal(values[r]);
                EXPECT_EQ(Count(conn_.dbc, table,
                                "id = " + std::to_string(rows[r].id) + " AND v = " + literal + " AND n = " +
                                    literal + " AND l = " + literal),
                          1)
                    << "row " << r;
            }
        }
    }
    ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS);
}

}  // namespace
