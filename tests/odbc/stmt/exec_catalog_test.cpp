// The core's side of the catalog functions and SQLGetTypeInfo over the fake
// operation table: what each slot is handed, the length and required-name
// checks in both character forms, and the result the statement holds.
#include "../exec_fixture.h"

#include "odbc/stmt/catalog.h"

#include <cstdlib>

namespace vnxtest {
namespace {

using Catalog = ExecTest;
using Names = std::vector<std::string>;

// The catalog entry points take non-const SQLCHAR pointers, so a literal needs its const cast
// away. That is right just for text the call reads, as here; a write through the result would hit
// a string literal.
SQLCHAR *T(const char *s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s)); }

TEST(TableTypes, TheTypeArgumentBecomesAQuotedList)
{
    // Commas split the text and blanks around an entry are dropped, while the blank inside SYSTEM
    // TABLE stays. An entry already in single quotes is not quoted twice, but double quotes count
    // as ordinary text and end up inside the single ones. A leading percent sign gives the bare
    // pattern, so "%x" loses its x.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"TABLE, VIEW", "'TABLE','VIEW'"},
        {"'TABLE','VIEW'", "'TABLE','VIEW'"},
        {"SYSTEM TABLE", "'SYSTEM TABLE'"},
        {"  TABLE  ,  VIEW  ", "'TABLE','VIEW'"},
        {"\"T\"", "'\"T\"'"},
        {"", ""},
        {"%", "%"},
        {"%x", "%"},
    };
    for (const auto &c : cases) {
        // The caller owns the returned list and releases it with free, also when the list is the
        // empty text.
        char *list = TableTypeList(c.in);
        ASSERT_NE(list, nullptr);
        EXPECT_STREQ(list, c.out) << c.in;
        free(list);
    }
    // Null in gives null out, unlike the empty text, which gives an allocated empty list.
    EXPECT_EQ(TableTypeList(nullptr), nullptr);
}

TEST_F(Catalog, OmittedNamesBecomeTheEmptyTextOrTheMatchAllPattern)
{
    // Of the omitted names, the catalog becomes the empty text while the schema and the column
    // become "%". Which replacement applies depends on the function and on the argument's
    // position, so the calls below each state their own expectation.
    ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, T("EMP"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(Fake().lastCatalogNames(), (Names{"", "%", "EMP", "%"}));
    // Foreign keys take no patterns, so the six omitted names arrive empty; a "%" here would be
    // looked up as a literal name.
    ASSERT_EQ(SQLForeignKeys(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                             nullptr, 0),
              SQL_SUCCESS);
    EXPECT_EQ(Fake().lastCatalogNames(), (Names{"", "", "", "", "", ""}));
    ASSERT_EQ(SQLProcedures(stmt, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(Fake().lastCatalogNames(), (Names{"", "%", "%"}));
    // The schema is empty here although SQLColumns turns it into "%"; just the column name is a
    // pattern.
    ASSERT_EQ(SQLColumnPrivileges(stmt, nullptr, 0, nullptr, 0, T("EMP"), 3, nullptr, 0),
              SQL_SUCCESS);
    EXPECT_EQ(Fake().lastCatalogNames(), (Names{"", "", "EMP", "%"}));
    // The numeric options travel as text behind the names: SQL_BEST_ROWID is 1, SQL_SCOPE_SESSION
    // 2 and SQL_NULLABLE 1. The double quotes around S are stripped on the way.
    ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, T("\"S\""), SQL_NTS, T("EMP"),
                                SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE),
              SQL_SUCCESS);
    EXPECT_EQ(Fake().lastCatalogNames(), (Names{"", "S", "EMP", "1", "2", "1"}));
    ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, nullptr, 0, T("EMP"), SQL_NTS, SQL_INDEX_UNIQUE,
                            SQL_QUICK),
              SQL_SUCCESS);
    EXPECT_EQ(Fake().lastCatalogNames(), (Names{"", "", "EMP", "0", "0"}));
}

TEST_F(Catalog, TablesUnquotesNamesAndAppliesTheDataSourceSettings)
{
    // The two arguments are treated in opposite ways: the name loses its quotes and the type gains
    // them.
    ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, T("'EMP'"), SQL_NTS, T("TABLE"), SQL_NTS),
              SQL_SUCCESS);
    EXPECT_EQ(Fake().lastCatalogNames(), (Names{"", "%", "EMP", "'TABLE'"}));
    // With this flag a request for TABLE also asks for VIEW. A list that already names VIEW, as in
    // the call after it, gets no second one and keeps its own order.
    C()->cn_flags |= kConnIncludeViews;
    ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, T("TABLE"), SQL_NTS),
              SQL_SUCCESS);
    EXPECT_EQ(Fake().lastCatalogNames()[3], "'TABLE','VIEW'");
    ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, T("VIEW,TABLE"), SQL_NTS),
              SQL_SUCCESS);
    EXPECT_EQ(Fake().lastCatalogNames()[3], "'VIEW','TABLE'");
    // The views flag is still set at this point, so the empty list also shows that kConnIncludeAll
    // wins over it: there is no type filter left to extend.
    C()->cn_flags |= kConnIncludeAll;
    ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, T("TABLE"), SQL_NTS),
              SQL_SUCCESS);
    EXPECT_EQ(Fake().lastCatalogNames()[3], "");
}

// Negative lengths other than SQL_NTS are refused (S1090) in both forms
// before any text is read, SQLTables' included, and a missing required name
// is S1009; neither closes the statement's result.
TEST_F(Catalog, BadLengthsAreRefusedInBothForms)
{
    // The wide arguments are pointers into these strings, which have to outlive the calls. SQL_NTS
    // is -3, so the lengths -7 and -2 used below lie on either side of it.
    std::u16string wemp = u"EMP", wsch = u"S";
    auto *we = reinterpret_cast<SQLWCHAR *>(wemp.data());
    auto *ws = reinterpret_cast<SQLWCHAR *>(wsch.data());
    // An open result is needed first, or the closing checks that the refusals left it alone would
    // prove nothing. The table is reset after it so that the counts cover the refused calls.
    Result({ExecCol("X", SQL_INTEGER, CTYPE_SLONG, 4)}, {});
    Table().reset();

    EXPECT_EQ(SQLTables(stmt, nullptr, 0, T("S"), -7, T("EMP"), SQL_NTS, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(State(), "S1090");
    EXPECT_EQ(SQLTablesW(stmt, nullptr, 0, ws, -7, we, SQL_NTS, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(State(), "S1090");
    EXPECT_EQ(SQLColumns(stmt, nullptr, 0, T("S"), -7, T("EMP"), SQL_NTS, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(State(), "S1090");
    EXPECT_EQ(SQLColumnsW(stmt, nullptr, 0, ws, -7, we, SQL_NTS, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(State(), "S1090");
    EXPECT_EQ(SQLPrimaryKeysW(stmt, nullptr, 0, nullptr, 0, we, -2), SQL_ERROR);
    EXPECT_EQ(State(), "S1090");
    // A length of 0 is valid, so the missing table name alone causes this refusal, with a
    // different state from the bad lengths.
    EXPECT_EQ(SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(State(), "S1009");
    EXPECT_EQ(Table().count("DRV_DD"), 0u);
    EXPECT_EQ(Table().count("DRV_CloseCursor"), 0u);
    EXPECT_TRUE(S()->st_flags & kStmtResultOpen);
}

TEST_F(Catalog, ACatalogCallClosesAnOpenResultAndLeavesItsOwn)
{
    Result({ExecCol("X", SQL_INTEGER, CTYPE_SLONG, 4)}, {});
    // No close is needed between two results: the call closes the open one itself, once, and then
    // holds the privileges as the new result.
    ASSERT_EQ(SQLTablePrivileges(stmt, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(Table().count("DRV_CloseCursor"), 1u);
    EXPECT_EQ(S()->st_state, kStmtHasResult);
    EXPECT_TRUE(S()->st_flags & kStmtResultOpen);

    // The slot's failing return and the queued message are set up separately; the return makes the
    // call fail and the message supplies the text.
    Table().setResult(OpSlot::DRV_DDTablePrivileges, 15);
    Table().addErrors(Agent(), 2, {"no such table [SQLSTATE:42S02]"});
    EXPECT_EQ(SQLTablePrivileges(stmt, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_NE(Message().find("no such table"), std::string::npos);
    // A failed call does not bring the earlier result back, so the statement ends with none.
    EXPECT_EQ(S()->st_state, kStmtNoResult);
}

TEST_F(Catalog, TypeInformationIsAResultOfTheLayersRows)
{
    // An absent prefix or suffix is given as nullopt; VARCHAR has both, which is why the prefix is
    // read from its row below.
    Fake().setTypeInfo({{SQL_INTEGER, "INTEGER", std::nullopt, std::nullopt},
                        {SQL_VARCHAR, "VARCHAR", "'", "'"}});
    Result({ExecCol("X", SQL_INTEGER, CTYPE_SLONG, 4)}, {});
    ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    EXPECT_EQ(Table().count("DRV_CloseCursor"), 1u);
    char name[16] = {};
    SQLLEN length = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << State();
    EXPECT_STREQ(name, "INTEGER");
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_STREQ(name, "VARCHAR");
    char prefix[4] = {};
    // Column 4 of the type result is the literal prefix. It is not bound, so it is read from the
    // current row, VARCHAR's, after the second fetch.
    ASSERT_EQ(SQLGetData(stmt, 4, SQL_C_CHAR, prefix, sizeof prefix, &length), SQL_SUCCESS);
    EXPECT_STREQ(prefix, "'");
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);

    // A type without a row is no error: the call succeeds with an empty result, and the first
    // fetch reports the end.
    ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_TYPE_TIMESTAMP), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    Table().setResult(OpSlot::DRV_DDGetTypeInfo, 16);
    EXPECT_EQ(SQLGetTypeInfo(stmt, SQL_INTEGER), SQL_ERROR);
    EXPECT_EQ(State(), "S1001");
}

TEST_F(Catalog, TheTypeNameOfADescriptorComesFromTheTypeRows)
{
    Fake().setTypeInfo({{SQL_INTEGER, "INTEGER", std::nullopt, std::nullopt}});
    Result({ExecCol("X", SQL_INTEGER, CTYPE_SLONG, 4)}, {});
    char name[32] = {};
    SQLSMALLINT length = 0;
    // The result column is known by its type, SQL_INTEGER, and the name is found in the type row
    // with the same number. The column's own name, X, plays no part.
    ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_TYPE_NAME, name, sizeof name, &length, nullptr),
              SQL_SUCCESS);
    EXPECT_STREQ(name, "INTEGER");
    // The hidden statement came and went.
    EXPECT_EQ(Table().count("DRV_FreeStmt"), 1u);
}

}  // namespace
}  // namespace vnxtest
