// Narrow text through the ANSI driver, as an application of that driver
// writes and reads it: Windows-1252 bytes in statements, in SQL_C_CHAR
// parameters and in SQL_C_CHAR results, while the server keeps proper
// UTF-8 (checked through the Unicode driver and by character counts).
#include "drivers/e2e_fixture.h"

#include <sql.h>
#include <sqlext.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

// The values in UTF-8, as this source file holds them.
const std::string kValues[] = {"ab\xC3\xA7", "Gr\xC3\xBC\xC3\x9F" "e", "\xE2\x82\xAC" "uro"};
constexpr long kLongChars = 100000;

// kLongChars characters cycling through ASCII and 1252 letters of one, two
// and three UTF-8 bytes.
std::string LongValueUtf8()
{
    const std::string cycle[] = {"a", "\xC3\xA7", "\xE2\x82\xAC", "\xC3\xBC", "z"};
    std::string out;
    for (long i = 0; i < kLongChars; ++i)
        out += cycle[i % 5];
    return out;
}

// A connection through the Unicode driver next to the ANSI one.
class WideSide : public e2e::E2eBase {
public:
    WideSide() : E2eBase(true) {}
    SQLHDBC Dbc() const { return conn_.dbc; }
};

class AnsiText : public ::testing::Test, public e2e::E2eBase {
public:
    AnsiText() : E2eBase(false) {}
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }

    // The first column of the single row of `sql`, as narrow text.
    std::string Scalar(const std::string &sql)
    {
        std::string out = "<none>";
        if (SQL_SUCCEEDED(Exec(stmt_, sql)) && SQL_SUCCEEDED(SQLFetch(stmt_))) {
            char buffer[64] = {};
            SQLLEN ind = 0;
            if (SQL_SUCCEEDED(SQLGetData(stmt_, 1, SQL_C_CHAR, buffer, sizeof buffer, &ind)))
                out = ind == SQL_NULL_DATA ? "<null>" : buffer;
        } else {
            ADD_FAILURE() << sql << "\n" << StmtDiag();
        }
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return out;
    }
};

TEST_F(AnsiText, LiteralsAndParametersTravelAsWindows1252)
{
    const std::string table = NewTable("k integer, v varchar(40), l long varchar");
    ASSERT_FALSE(table.empty());
    const std::string longValue = e2e::ToCp1252(LongValueUtf8());
    ASSERT_EQ(longValue.size(), static_cast<size_t>(kLongChars));

    // Literals in the statement text (the fixture sends Windows-1252).
    for (size_t i = 0; i < std::size(kValues); ++i)
        Must("INSERT INTO " + table + " VALUES (" + std::to_string(i) + ", '" + kValues[i] + "', '" +
             kValues[i] + "')");

    // The same values as SQL_C_CHAR parameters, and one long value.
    ASSERT_EQ(Prepare(stmt_, "INSERT INTO " + table + " VALUES (?, ?, ?)"), SQL_SUCCESS) << StmtDiag();
    SQLINTEGER key = 0;
    std::vector<char> shortText(64, 0);
    std::vector<char> longText;
    SQLLEN keyInd = 0, shortInd = 0, longInd = 0;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, &keyInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, shortText.data(),
                               static_cast<SQLLEN>(shortText.size()), &shortInd),
              SQL_SUCCESS);
    const auto bindLong = [&](const std::string &value) {
        longText.assign(value.begin(), value.end());
        longText.push_back(0);
        longInd = static_cast<SQLLEN>(value.size());
        return SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR,
                                static_cast<SQLULEN>(value.size()), 0, longText.data(),
                                static_cast<SQLLEN>(longText.size()), &longInd);
    };
    for (size_t i = 0; i <= std::size(kValues); ++i) {
        const bool isLong = i == std::size(kValues);
        const std::string narrow = isLong ? "long" : e2e::ToCp1252(kValues[i]);
        key = static_cast<SQLINTEGER>(10 + i);
        std::fill(shortText.begin(), shortText.end(), 0);
        narrow.copy(shortText.data(), narrow.size());
        shortInd = static_cast<SQLLEN>(narrow.size());
        ASSERT_EQ(bindLong(isLong ? longValue : narrow), SQL_SUCCESS) << StmtDiag();
        ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << key << ": " << StmtDiag();
    }
    Reset(stmt_);

    // Back as SQL_C_CHAR: the application's code page again.
    ASSERT_EQ(Exec(stmt_, "SELECT k, v, l FROM " + table + " ORDER BY k"), SQL_SUCCESS) << StmtDiag();
    for (long k : {0L, 1L, 2L, 10L, 11L, 12L, 13L}) {
        SCOPED_TRACE(k);
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        SQLINTEGER got = -1;
        ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &got, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(got, k);
        const bool isLong = k == 13;
        const std::string expectShort = isLong ? "long" : e2e::ToCp1252(kValues[k % 10]);
        const std::string expectLong = isLong ? longValue : expectShort;
        std::vector<char> buffer(kLongChars + 1, 0);
        SQLLEN ind = 0;
        ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, buffer.data(), 64, &ind), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(ind)), expectShort);
        ASSERT_EQ(SQLGetData(stmt_, 3, SQL_C_CHAR, buffer.data(), static_cast<SQLLEN>(buffer.size()), &ind),
                  SQL_SUCCESS)
            << StmtDiag();
        ASSERT_EQ(ind, static_cast<SQLLEN>(expectLong.size()));
        EXPECT_TRUE(std::string(buffer.data(), static_cast<size_t>(ind)) == expectLong) << "long value differs";
    }
    EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
    SQLFreeStmt(stmt_, SQL_CLOSE);

    // The server holds characters, not code-page bytes.
    EXPECT_EQ(Scalar("SELECT length(v) FROM " + table + " WHERE k = 11"), "5");
    EXPECT_EQ(Scalar("SELECT length(l) FROM " + table + " WHERE k = 13"), std::to_string(kLongChars));
    EXPECT_EQ(Scalar("SELECT count(*) FROM " + table + " WHERE v = U&'\\20ACuro' AND l = v"), "2");
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS);

    // The Unicode driver finds the rows by its own literals, long one included.
    WideSide wide;
    wide.Open();
    for (size_t i = 0; i < std::size(kValues); ++i)
        EXPECT_EQ(wide.Count(wide.Dbc(), table, "v = '" + kValues[i] + "' AND l = v"), 2) << i;
    EXPECT_EQ(wide.Count(wide.Dbc(), table, "l = '" + LongValueUtf8() + "'"), 1);
    wide.Close();
}

TEST_F(AnsiText, CharactersThePageLacksArriveAsQuestionMarks)
{
    const std::string table = NewTable("v varchar(20)");
    ASSERT_FALSE(table.empty());
    // Omega, a character beyond 16 bits and a euro sign, in ASCII SQL.
    Must("INSERT INTO " + table + " VALUES (U&'\\03A9 \\+01F600 \\20AC')");
    EXPECT_EQ(Scalar("SELECT v FROM " + table), "? ? \x80");
    EXPECT_EQ(Scalar("SELECT length(v) FROM " + table), "5");
}

// Result column names are narrow text of the code page too, in results and
// in catalog results.
TEST_F(AnsiText, ColumnNamesArriveAsWindows1252)
{
    const std::string table = NewTable("\"citt\xC3\xA0\" integer");
    ASSERT_FALSE(table.empty());
    ASSERT_EQ(Exec(stmt_, "SELECT \"citt\xC3\xA0\", 1 AS \"\xE2\x82\xACuro\" FROM " + table), SQL_SUCCESS)
        << StmtDiag();
    const std::string expected[] = {"citt\xE0", "\x80uro"};
    for (SQLUSMALLINT col = 1; col <= 2; ++col) {
        SQLCHAR name[64] = {};
        SQLSMALLINT length = -1, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(stmt_, col, name, sizeof name, &length, &type, &size, &digits, &nullable),
                  SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(reinterpret_cast<char *>(name), expected[col - 1]);
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(expected[col - 1].size()));
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);

    // Names in catalog results likewise, and whole in a wide buffer.
    std::string pattern = table;
    ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR *>(pattern.data()), SQL_NTS,
                         nullptr, 0),
              SQL_SUCCESS)
        << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    char column[64] = {};
    SQLLEN ind = 0;
    ASSERT_EQ(SQLGetData(stmt_, 4, SQL_C_CHAR, column, sizeof column, &ind), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(std::string(column), "citt\xE0");
    SQLWCHAR wide[64] = {};
    SQLFreeStmt(stmt_, SQL_CLOSE);
    ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR *>(pattern.data()), SQL_NTS,
                         nullptr, 0),
              SQL_SUCCESS)
        << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLGetData(stmt_, 4, SQL_C_WCHAR, wide, sizeof wide, &ind), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(vnxtest::Utf8(wide), "citt\xC3\xA0");
    SQLFreeStmt(stmt_, SQL_CLOSE);
}

// A procedure whose name and parameter name are outside ASCII: found in the
// catalog and called by names the server knows.
TEST_F(AnsiText, AProcedureNamedOutsideAsciiIsFoundAndCalled)
{
    const std::string name = "pr\xC3\xBC" "f_" + std::to_string(getpid());
    Must("DROP FUNCTION IF EXISTS " + name);
    Must("CREATE FUNCTION " + name + "(gr\xC3\xB6\xC3\x9F" "e integer, OUT iiret integer) LANGUAGE plpgsql AS "
         "$$ BEGIN iiret := gr\xC3\xB6\xC3\x9F" "e * 2; END $$");
    ASSERT_EQ(Prepare(stmt_, "{? = call " + name + "(?)}"), SQL_SUCCESS) << StmtDiag();
    SQLINTEGER ret = -1, a = 21;
    SQLLEN retInd = 0, aInd = 0;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &ret, 0, &retInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, &aInd),
              SQL_SUCCESS);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    EXPECT_EQ(ret, 42);
    Reset(stmt_);
    Must("DROP FUNCTION IF EXISTS " + name);
}

}  // namespace
