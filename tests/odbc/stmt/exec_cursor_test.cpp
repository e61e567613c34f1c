// Cursor names over the fake operation table, in both character forms.
#include "../exec_fixture.h"

namespace vnxtest {
namespace {

using CursorName = ExecTest;

// In this file the cast also wraps output buffers. Those are writable arrays; literals go just to
// the calls that set a name.
SQLCHAR *T(const char *s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s)); }

TEST_F(CursorName, ANewStatementHasTheLayersDefaultName)
{
    char name[32] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetCursorName(stmt, T(name), sizeof name, &length), SQL_SUCCESS);
    // No name has been set, so the expected text is taken from the fake layer for this agent
    // instead of being spelled out here.
    EXPECT_EQ(name, Fake().cursorName(Agent()));
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(strlen(name)));
}

// The length is the whole name's, also when the buffer cuts it.
TEST_F(CursorName, ANameThatIsCutReportsItsFullLength)
{
    ASSERT_EQ(SQLSetCursorName(stmt, T("C1"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(Fake().cursorName(Agent()), "C1");
    char name[10] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetCursorName(stmt, T(name), sizeof name, &length), SQL_SUCCESS);
    EXPECT_STREQ(name, "C1");
    EXPECT_EQ(length, 2);
    // Two bytes leave room for one character and the terminator, so "C1" comes back as "C" with a
    // warning while the length stays 2.
    ASSERT_EQ(SQLGetCursorName(stmt, T(name), 2, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "C");
    EXPECT_EQ(length, 2);
    EXPECT_EQ(State(), "01004");

    const std::string longName(100, 'N');
    ASSERT_EQ(SQLSetCursorName(stmt, T(longName.c_str()), 100), SQL_SUCCESS);
    // The ten byte buffer takes nine characters and the terminator; the reported 100 tells the
    // caller what size to allocate.
    ASSERT_EQ(SQLGetCursorName(stmt, T(name), sizeof name, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(length, 100);
    EXPECT_EQ(std::string(name), std::string(9, 'N'));
}

TEST_F(CursorName, TheWideFormReportsTheLengthInCharacters)
{
    std::u16string five = u"ABCDE";
    ASSERT_EQ(SQLSetCursorNameW(stmt, reinterpret_cast<SQLWCHAR *>(five.data()), SQL_NTS),
              SQL_SUCCESS);
    SQLWCHAR out[2] = {};
    SQLSMALLINT length = 0;
    // The buffer size counts characters too, not bytes: 2 holds A and the terminator, and the
    // length is 5 rather than 10.
    ASSERT_EQ(SQLGetCursorNameW(stmt, out, 2, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(out[0], u'A');
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(State(), "01004");

    // A name longer than four bytes a character.
    const std::u16string longName(40, u'L');
    ASSERT_EQ(SQLSetCursorNameW(stmt, reinterpret_cast<SQLWCHAR *>(
                                          const_cast<char16_t *>(longName.data())),
                                40),
              SQL_SUCCESS);
    ASSERT_EQ(SQLGetCursorNameW(stmt, out, 2, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(length, 40);
    SQLWCHAR whole[64] = {};
    // Reading the name again with enough room shows that the cut reads above did not shorten the
    // stored name.
    ASSERT_EQ(SQLGetCursorNameW(stmt, whole, 64, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 40);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(whole)), longName);
}

TEST_F(CursorName, ANegativeLengthOtherThanNtsIsRefusedInBothForms)
{
    std::u16string wide = u"C2";
    EXPECT_EQ(SQLSetCursorName(stmt, T("C2"), -5), SQL_ERROR);
    EXPECT_EQ(State(), "S1090");
    EXPECT_EQ(SQLSetCursorNameW(stmt, reinterpret_cast<SQLWCHAR *>(wide.data()), -5), SQL_ERROR);
    EXPECT_EQ(State(), "S1090");
    // Both refusals come before the layer is called, so its cursor name cannot have changed.
    EXPECT_EQ(Table().count("DRV_SetCursorName"), 0u);
}

TEST_F(CursorName, TheLayersRefusalIsAnError)
{
    // The state follows the slot's return value: 16 becomes S1001 and the 21 set below becomes
    // S1009.
    Table().setResult(OpSlot::DRV_SetCursorName, 16);
    EXPECT_EQ(SQLSetCursorName(stmt, T("C3"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(), "S1001");
    Table().setResult(OpSlot::DRV_GetCursorName, 21);
    // The buffer is left without a value because the call must fail and nothing reads it
    // afterwards. The null length pointer has to be accepted on this path as well.
    char name[8];
    EXPECT_EQ(SQLGetCursorName(stmt, T(name), sizeof name, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "S1009");
}

}  // namespace
}  // namespace vnxtest
