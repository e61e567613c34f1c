// National-character values read as SQL_C_CHAR through the ANSI driver, as
// an application of that driver sees them: text of its code page,
// Windows-1252, one byte per character, '?' for what the page lacks.
#include "drivers/e2e_fixture.h"

#include <string>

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

}  // namespace
