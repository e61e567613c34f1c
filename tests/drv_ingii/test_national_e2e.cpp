// National-character values read as SQL_C_CHAR through the ANSI driver, as
// an application of that driver sees them: text of its code page,
// Windows-1252, one byte per character, '?' for what the page lacks.
#include "drivers/e2e_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

class AnsiNational : public ::testing::Test, public e2e::E2eBase {
public:
    AnsiNational() : E2eBase(false) {}
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }
};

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
        std::string escaped;
        for (char16_t u : w) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\%04X", static_cast<unsigned>(u));
            escaped += hex;
        }
        const std::string literal = "U&'" + escaped + "'";
        EXPECT_EQ(Count(conn_.dbc, table,
                        "id = " + std::to_string(id) + " AND v = " + literal + " AND n = " + literal +
                            " AND l = " + literal),
                  1)
            << c.utf8;
    }
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
}

}  // namespace
