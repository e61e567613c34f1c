// SQLColAttribute, SQLColAttributes and SQLDescribeCol on a described result.
#include "../stmt_fixture.h"

#include "odbc/desc/desc_field.h"
#include "shared/form.h"

#include <cstring>
#include <string>

namespace vnxtest {
namespace {

// Every test here starts from one statement whose described result has six columns. The helpers
// check the return code themselves and name the column or statement state where that helps, so the
// test bodies mostly compare values. SQLColAttribute, SQLColAttributes and SQLDescribeCol are all
// asked about this same result.
class ColAttr : public StmtTest {
protected:
    void SetUp() override
    {
        StmtTest::SetUp();
        FakeColumn name = Col("CUSTOMER", SQL_VARCHAR, 20);
        name.baseTable = "ORDERS";
        FakeColumn flag = Col("FLAG", SQL_TINYINT, 3, 0, CTYPE_UTINY);
        // The order fixes the column numbers used in all tests: 1 WHEN, 2 CUSTOMER, 3 N, 4 NOTE, 5
        // AMT, 6 FLAG. Adding a column would change the expected SQL_DESC_COUNT of 6 and make
        // column 7, used as the first one past the end, a valid one.
        Result(stmt, {Col("WHEN", SQL_TYPE_TIMESTAMP, 26, 6, CTYPE_TIMESTAMP), name,
                      Col("N", SQL_INTEGER, 10, 0, CTYPE_SLONG), Col("NOTE", SQL_LONGVARCHAR, 2000),
                      Col("AMT", SQL_DECIMAL, 10, 2), flag});
    }

    // A numeric attribute, read into a pattern-filled SQLLEN.
    int64_t Numeric(SQLUSMALLINT column, SQLUSMALLINT field, SQLRETURN expect = SQL_SUCCESS)
    {
        // The pattern fills the whole variable, so an attribute written as a 2-byte or 4-byte
        // integer would leave A5 bytes behind and fail the comparison. When an error is expected
        // the returned value means nothing, and those callers drop it.
        SQLLEN v = static_cast<SQLLEN>(0xA5A5A5A5A5A5A5A5ull);
        EXPECT_EQ(SQLColAttribute(stmt, column, field, nullptr, 0, nullptr, &v), expect)
            << "column " << column << " field " << field << " " << StmtState(stmt);
        return v;
    }
    // The same read through the ODBC 2 function. It has to succeed for every field asked of it
    // here, even for one that has no attribute.
    int64_t Odbc2(SQLUSMALLINT column, SQLUSMALLINT field)
    {
        SQLLEN v = 0;
        EXPECT_EQ(SQLColAttributes(stmt, column, field, nullptr, 0, nullptr, &v), SQL_SUCCESS);
        return v;
    }
    // Reads a text attribute that must fit in 64 bytes with its terminator; a longer one would
    // return SQL_SUCCESS_WITH_INFO and fail the check.
    std::string Text(SQLUSMALLINT column, SQLUSMALLINT field)
    {
        char buf[64] = {};
        // Starting at -1 shows that the length is written for an empty text too, where it must
        // become 0.
        SQLSMALLINT length = -1;
        EXPECT_EQ(SQLColAttribute(stmt, column, field, buf, sizeof buf, &length, nullptr), SQL_SUCCESS)
            << StmtState(stmt);
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(strlen(buf)));
        return buf;
    }
};

struct NumericCase {
    SQLUSMALLINT column;
    SQLUSMALLINT field;
    int64_t value;
};

TEST_F(ColAttr, NumericAttributesOfADescribedResult)
{
    // ODBC 2 and ODBC 3 identifiers go through the same function and may differ for one column.
    // The INTEGER in column 3 has a SQL_COLUMN_LENGTH of 4 bytes but a SQL_DESC_LENGTH of 10
    // digits. DECIMAL(10,2) in column 5 has a transfer length of 12: ten digits plus a sign and a
    // point. VARCHAR(20) takes 20 * 4 = 80 octets in the Unicode driver.
    const NumericCase cases[] = {
        // The environment here declares no version: ODBC 2's code.
        {1, SQL_DESC_CONCISE_TYPE, SQL_TIMESTAMP},
        {1, SQL_DESC_TYPE, SQL_DATETIME},
        {1, SQL_DESC_PRECISION, 6},
        {2, SQL_DESC_LENGTH, 20},
        // Characters count in the length, bytes in the octets: UTF-8 at
        // worst in the Unicode driver, one in the ANSI driver's code page.
        {2, SQL_COLUMN_LENGTH, ThisDriverForm().unicode ? 80 : 20},
        {2, SQL_DESC_OCTET_LENGTH, ThisDriverForm().unicode ? 80 : 20},
        {3, SQL_COLUMN_LENGTH, 4},
        {3, SQL_DESC_LENGTH, 10},
        {3, SQL_DESC_NUM_PREC_RADIX, 10},
        {3, SQL_DESC_DISPLAY_SIZE, 10},
        {4, SQL_COLUMN_SEARCHABLE, SQL_LIKE_ONLY},
        {2, SQL_DESC_SEARCHABLE, SQL_SEARCHABLE},
        {5, SQL_COLUMN_LENGTH, 12},
        {5, SQL_COLUMN_SCALE, 2},
        {5, SQL_COLUMN_PRECISION, 10},
        {5, SQL_DESC_SCALE, 2},
        {3, SQL_DESC_UNSIGNED, SQL_FALSE},
        // As the IRD says: a TINYINT is signed whatever cell holds it.
        {6, SQL_DESC_UNSIGNED, SQL_FALSE},
        {4, SQL_DESC_UNSIGNED, SQL_TRUE},
        {3, SQL_DESC_NULLABLE, SQL_NULLABLE},
        {3, SQL_DESC_UPDATABLE, SQL_ATTR_READWRITE_UNKNOWN},
        {3, SQL_DESC_AUTO_UNIQUE_VALUE, 0},
        {3, SQL_DESC_UNNAMED, SQL_NAMED},
        {1, SQL_DESC_COUNT, 6},
        {3, SQL_COLUMN_MONEY, 0},
    };
    for (const NumericCase &c : cases) {
        // All rows fail at the same statement, so the trace is what tells which row it was.
        SCOPED_TRACE("column " + std::to_string(c.column) + " field " + std::to_string(c.field));
        EXPECT_EQ(Numeric(c.column, c.field), c.value);
    }
    // The IRD's searchability differs from the column attribute's.
    SQLSMALLINT searchable = 0;
    // This asks the descriptor itself and goes round SQLColAttribute. Column 4 answered
    // SQL_LIKE_ONLY above and must answer SQL_PRED_BASIC here. The target is a SQLSMALLINT, the
    // size of this descriptor field.
    ASSERT_EQ(SQLGetDescField(Handle(StmtOf(stmt)->st_ird), 4, SQL_DESC_SEARCHABLE, &searchable, 0,
                              nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(searchable, SQL_PRED_BASIC);
    EXPECT_EQ(Odbc2(2, SQL_COLUMN_TYPE), SQL_VARCHAR);
    // Identifiers without an attribute answer 0 in ODBC 2 and S1091 in ODBC 3.
    EXPECT_EQ(Odbc2(3, 30), 0);
    Numeric(3, 30, SQL_ERROR);
    // The state has its S1 form, not HY, because the environment declares no version.
    EXPECT_EQ(StmtState(stmt), "S1091");
}

TEST_F(ColAttr, TextAttributes)
{
    EXPECT_EQ(Text(2, SQL_DESC_NAME), "CUSTOMER");
    EXPECT_EQ(Text(2, SQL_DESC_LABEL), "CUSTOMER");
    EXPECT_EQ(Text(2, SQL_DESC_TABLE_NAME), "ORDERS");
    EXPECT_EQ(Text(2, SQL_DESC_BASE_TABLE_NAME), "ORDERS");
    EXPECT_EQ(Text(2, SQL_DESC_SCHEMA_NAME), "");
    EXPECT_EQ(Text(2, SQL_DESC_BASE_COLUMN_NAME), "CUSTOMER");
    // Four bytes hold three characters and the terminator, so "CUSTOMER" is cut to "CUS" while the
    // length still reports all 8.
    char buf[4];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLColAttribute(stmt, 2, SQL_DESC_NAME, buf, sizeof buf, &length, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "CUS");
    EXPECT_EQ(length, 8);
    EXPECT_EQ(StmtState(stmt), "01004");
    SQLWCHAR wide[16] = {};
    // The wide form counts bytes both ways: 8 bytes are four SQLWCHARs, which hold "CUS" and a
    // terminator, and the full length of 8 characters is reported as 16.
    EXPECT_EQ(SQLColAttributeW(stmt, 2, SQL_DESC_NAME, wide, 8, &length, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wide)), u"CUS");
    EXPECT_EQ(length, 16);
    EXPECT_EQ(SQLColAttributeW(stmt, 2, SQL_DESC_TABLE_NAME, wide, sizeof wide, &length, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wide)), u"ORDERS");
    EXPECT_EQ(length, 12);
}

TEST_F(ColAttr, ColumnsPastTheResultAndFieldsOutOfRange)
{
    // Past the last column every field is an invalid column number, the
    // fields read from the IRD too.
    for (SQLUSMALLINT field : {SQL_DESC_TYPE, SQL_DESC_CONCISE_TYPE, SQL_DESC_OCTET_LENGTH}) {
        Numeric(7, field, SQL_ERROR);
        EXPECT_EQ(StmtState(stmt), "S1002") << field;
    }
    // Column 1 exists, so the error is about the field: SQLColAttribute does not offer this one.
    Numeric(1, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1091");
    char buf[8];
    // The buffer is a real one; the negative length alone causes S1090.
    EXPECT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_NAME, buf, -2, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1090");
}

TEST_F(ColAttr, TheBookmarkColumn)
{
    Numeric(0, SQL_DESC_CONCISE_TYPE, SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1002");
    // Column 0 exists only while bookmarks are on. The setting is written straight into the cursor
    // and takes effect at the next read, without describing the result again.
    StmtOf(stmt)->st_cursor.useBookmarks = 1;
    EXPECT_EQ(Numeric(0, SQL_DESC_TYPE), SQL_CHAR);
    EXPECT_EQ(Numeric(0, SQL_DESC_OCTET_LENGTH), 8);
    EXPECT_EQ(Numeric(0, SQL_DESC_CONCISE_TYPE), SQL_CHAR);
    // A variable bookmark is the byte string it is read as.
    StmtOf(stmt)->st_cursor.useBookmarks = SQL_UB_VARIABLE;
    EXPECT_EQ(Numeric(0, SQL_DESC_TYPE), SQL_BINARY);
    EXPECT_EQ(Numeric(0, SQL_DESC_CONCISE_TYPE), SQL_BINARY);
    // Back to the fixed bookmark, since SQLDescribeCol below expects SQL_CHAR of size 8. Its name
    // is "BOOKMARK" although the label attribute is empty.
    StmtOf(stmt)->st_cursor.useBookmarks = 1;
    EXPECT_EQ(Text(0, SQL_DESC_LABEL), "");
    char name[16];
    SQLSMALLINT length = 0, type = 0, digits = -1, nullable = -1;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, 0, reinterpret_cast<SQLCHAR *>(name), sizeof name, &length, &type,
                             &size, &digits, &nullable),
              SQL_SUCCESS);
    EXPECT_STREQ(name, "BOOKMARK");
    EXPECT_EQ(type, SQL_CHAR);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(digits, 0);
    EXPECT_EQ(nullable, SQL_NO_NULLS);
}

TEST_F(ColAttr, DescribeCol)
{
    char name[16];
    SQLSMALLINT length = 0, type = 0, digits = -1, nullable = -1;
    // All bits are set so that a write of just the lower half would show.
    SQLULEN size = 0xFFFFFFFFFFFFFFFFull;
    ASSERT_EQ(SQLDescribeCol(stmt, 5, reinterpret_cast<SQLCHAR *>(name), sizeof name, &length, &type,
                             &size, &digits, &nullable),
              SQL_SUCCESS);
    EXPECT_STREQ(name, "AMT");
    EXPECT_EQ(length, 3);
    EXPECT_EQ(type, SQL_DECIMAL);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(digits, 2);
    EXPECT_EQ(nullable, SQL_NULLABLE);
    SQLWCHAR wide[8] = {};
    // The buffer size and the length count characters here, unlike in SQLColAttributeW: 4 means
    // "CUS" and a terminator, and the full length is 8, not 16.
    EXPECT_EQ(SQLDescribeColW(stmt, 2, wide, 4, &length, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wide)), u"CUS");
    EXPECT_EQ(length, 8);
    EXPECT_EQ(StmtState(stmt), "01004");
    // A buffer of size 0 counts as a cut name, not as an error.
    EXPECT_EQ(SQLDescribeColW(stmt, 2, wide, 0, &length, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(SQLDescribeCol(stmt, 9, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1002");
}

TEST_F(ColAttr, BeforeAResult)
{
    SQLHSTMT fresh = Statement(dbc);
    SQLLEN v = 0;
    EXPECT_EQ(SQLColAttribute(fresh, 1, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &v), SQL_ERROR);
    EXPECT_EQ(StmtState(fresh), "S1010");
    // DescribeCol does not check the state: the description request fails.
    FakeOpTable::instance().setResult(OpSlot::DRV_DescribeCols, 22);
    EXPECT_EQ(SQLDescribeCol(fresh, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              SQL_ERROR);
    EXPECT_EQ(StmtState(fresh), "S1010");
}

TEST_F(ColAttr, OverridesCountOnlyWithExtendedDescriptions)
{
    // The row for column 0 serves as a default: column 2 has no row of its own for searchability
    // and still answers SQL_PRED_NONE. A column with no row at all for kDescKeyColumn answers 0.
    FakeStatements::instance().setOverrides({{0, SQL_DESC_SEARCHABLE, 1, SQL_PRED_NONE, ""},
                                             {3, SQL_DESC_AUTO_UNIQUE_VALUE, 1, 1, ""},
                                             {3, kDescKeyColumn, 1, 1, ""},
                                             {3, SQL_DESC_UPDATABLE, 1, SQL_ATTR_READONLY, ""}});
    ConnOf(dbc)->cn_hasDescribeColsEx = 1;
    // Dropping the result makes the next read describe the columns again, now with the flag set.
    StmtFreeResult(StmtOf(stmt));
    EXPECT_EQ(Numeric(2, SQL_DESC_SEARCHABLE), SQL_PRED_NONE);
    EXPECT_EQ(Numeric(3, SQL_DESC_AUTO_UNIQUE_VALUE), 1);
    EXPECT_EQ(Numeric(3, kDescKeyColumn), 1);
    EXPECT_EQ(Numeric(3, SQL_DESC_UPDATABLE), SQL_ATTR_READONLY);
    EXPECT_EQ(Numeric(2, kDescKeyColumn), 0);
    // Clearing the flag is enough to get the plain answers back, with no new description, so the
    // overrides must depend on the flag at each read.
    ConnOf(dbc)->cn_hasDescribeColsEx = 0;
    EXPECT_EQ(Numeric(2, SQL_DESC_SEARCHABLE), SQL_SEARCHABLE);
    EXPECT_EQ(Numeric(3, SQL_DESC_AUTO_UNIQUE_VALUE), 0);
}

TEST_F(ColAttr, TheTypeNameComesThroughTheIrd)
{
    // Only SQL_INTEGER has a row. The VARCHAR in column 2 finds none and gets an empty name with
    // SQL_SUCCESS, not an error.
    FakeStatements::instance().setTypeInfo({{SQL_INTEGER, "INTEGER", std::nullopt, std::nullopt}});
    EXPECT_EQ(Text(3, SQL_DESC_TYPE_NAME), "INTEGER");
    EXPECT_EQ(Text(2, SQL_DESC_TYPE_NAME), "");
    EXPECT_EQ(Text(3, SQL_DESC_LOCAL_TYPE_NAME), "");
}

}  // namespace
}  // namespace vnxtest
