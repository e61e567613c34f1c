// SQLPrepare, SQLExecDirect, SQLNumParams and SQLNativeSql over the fake
// operation table.
#include "../exec_fixture.h"

namespace vnxtest {
namespace {

using Preparing = ExecTest;

TEST_F(Preparing, CountsParametersByDirectionUpToOneTheBindingDecides)
{
    // An empty direction counts as an input: "*I" and "" make 2, "*B" and "*O" add one each, and
    // SQLNumParams reports the sum, 2 + 1 + 1 = 4.
    PrepareWithParams({Param("*I"), Param("*B"), Param("*O"), Param("")});
    Stmt *s = S();
    EXPECT_EQ(s->st_inParams, 2);
    EXPECT_EQ(s->st_inOutParams, 1);
    EXPECT_EQ(s->st_outParams, 1);
    EXPECT_EQ(s->st_returnValue, 0u);
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumParams(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 4);

    // Counting stops at "*U", which sets the return-value field instead: only the "*I" before it
    // is counted, and the "*O" and "*B" after it leave the other two counts at 0.
    PrepareWithParams({Param("*I"), Param("*U"), Param("*O"), Param("*B")});
    EXPECT_EQ(s->st_inParams, 1);
    EXPECT_EQ(s->st_outParams, 0);
    EXPECT_EQ(s->st_inOutParams, 0);
    EXPECT_EQ(s->st_returnValue, 1u);
}

TEST_F(Preparing, MarksStatementsThatBeginWithSelec)
{
    // "SeLeCx" departs from the keyword at the sixth letter and still counts, so no more than five
    // letters decide, in either case. A leading blank or a text as short as "sel" does not match.
    const struct {
        const char *sql;
        uint32_t select;
    } cases[] = {{"select * from t", 1}, {"SeLeCx", 1}, {" SELECT 1", 0}, {"WITH x AS", 0},
                 {"sel", 0}};
    for (const auto &c : cases) {
        ASSERT_EQ(Prepare(c.sql), SQL_SUCCESS) << c.sql;
        EXPECT_EQ(S()->st_isQuery, c.select) << c.sql;
        EXPECT_EQ(Fake().lastSql(), c.sql);
    }
}

TEST_F(Preparing, LeavesThePreparedStatementReadyAndResetsExecutionState)
{
    Stmt *s = S();
    // Values as an earlier execution might leave them are planted here, so the zeros checked below
    // can only come from the prepare.
    s->st_daeState = 7;
    s->st_rowNumber = 9;
    ASSERT_EQ(Prepare("INSERT"), SQL_SUCCESS);
    // The state is already kStmtHasResult after a prepare alone; the clear kStmtResultOpen flag
    // tells it from a statement whose result is open.
    EXPECT_EQ(s->st_state, kStmtHasResult);
    EXPECT_TRUE(s->st_flags & kStmtPrepared);
    EXPECT_FALSE(s->st_flags & kStmtResultOpen);
    EXPECT_EQ(s->st_daeState, 0);
    EXPECT_EQ(s->st_rowNumber, 0u);
    EXPECT_EQ(Table().count("DRV_Prepare"), 1u);
    EXPECT_EQ(Table().count("DRV_DescribeParams"), 1u);
}

TEST_F(Preparing, ACursorTypeTheLayerChangesGives01S02AndIsAskedForAgain)
{
    Stmt *s = S();
    // The request is written straight into the cursor block. The fake then answers static for info
    // item 0x32030006, and the difference between asked and answered raises 01S02.
    s->st_cursor.cursorType = SQL_CURSOR_KEYSET_DRIVEN;
    Table().setInfo(0x32030006, SQL_CURSOR_STATIC);
    ASSERT_EQ(Prepare("SELECT"), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01S02");
    SQLULEN type = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, static_cast<SQLULEN>(SQL_CURSOR_STATIC));

    // The reset drops the recorded calls, so the indexes below count from the second prepare. The
    // answer now matches the keyset request, hence plain success.
    Table().reset();
    Table().setInfo(0x32030006, SQL_CURSOR_KEYSET_DRIVEN);
    ASSERT_EQ(Prepare("SELECT"), SQL_SUCCESS);
    // The statement's cursor closes, then the asked type goes down again
    // before the prepare.
    const std::vector<std::string> calls = Table().calls();
    ASSERT_GE(calls.size(), 4u);
    // Keyset-driven is 1 and static is 3, so value=1 shows that the application's original request
    // goes down again, not the type the layer put in its place.
    EXPECT_EQ(calls[1].substr(calls[1].find(" info=")), " info=32030006 value=1");
    EXPECT_EQ(calls[3].substr(0, 11), "DRV_Prepare");
    EXPECT_EQ(s->st_cursor.cursorType, static_cast<uint32_t>(SQL_CURSOR_KEYSET_DRIVEN));
}

TEST_F(Preparing, AForwardOnlyReadOnlyCursorIsNotReadBack)
{
    ASSERT_EQ(Prepare("SELECT"), SQL_SUCCESS);
    EXPECT_EQ(Table().count("DRV_GetInfo"), 0u);
}

// A failed prepare must not leave the earlier statement to run.
TEST_F(Preparing, AFailedPrepareLeavesNoPreparedStatement)
{
    ASSERT_EQ(Prepare("INSERT INTO a VALUES (1)"), SQL_SUCCESS);
    // The first prepare succeeded, so there is an older statement that could be run by mistake
    // once the layer fails the second one.
    Table().setResult(OpSlot::DRV_Prepare, 15);
    Table().addErrors(Agent(), 7, {"syntax error [SQLSTATE:42000]"});
    EXPECT_EQ(Prepare("INSERT INTO b VALUE"), SQL_ERROR);
    EXPECT_NE(Message().find("syntax error"), std::string::npos);
    EXPECT_EQ(S()->st_state, kStmtNoResult);
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(State(), "S1010");
    EXPECT_EQ(Table().count("DRV_Execute"), 0u);
}

TEST_F(Preparing, AFailingParameterDescriptionClosesTheCursorAndFails)
{
    // By this point the layer has accepted the prepare, so the failure path must close the cursor
    // there, once. No message is queued, so S1001 does not come from the layer's text.
    Table().setResult(OpSlot::DRV_DescribeParams, 16);
    EXPECT_EQ(Prepare("INSERT"), SQL_ERROR);
    EXPECT_EQ(State(), "S1001");
    EXPECT_EQ(Table().count("DRV_CloseCursor"), 1u);
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(State(), "S1010");
}

TEST_F(Preparing, AnEmptySlotIsDriverNotCapable)
{
    // An empty slot is a null function pointer, so it has to be tested before the call is made
    // through it.
    Table().install<OpSlot::DRV_Prepare>(nullptr);
    EXPECT_EQ(Prepare("SELECT"), SQL_ERROR);
    EXPECT_EQ(State(), "S1C00");
}

TEST_F(Preparing, ABadLengthIsRefusedInBothFormsWithoutTouchingTheStatement)
{
    ASSERT_EQ(Prepare("SELECT"), SQL_SUCCESS);
    Table().reset();
    SQLCHAR narrow[] = "SELECT 1";
    std::u16string wide = u"SELECT 1";
    auto *w = reinterpret_cast<SQLWCHAR *>(wide.data());
    EXPECT_EQ(SQLExecDirect(stmt, narrow, -5), SQL_ERROR);
    EXPECT_EQ(State(), "S1090");
    EXPECT_EQ(SQLExecDirectW(stmt, w, -5), SQL_ERROR);
    EXPECT_EQ(State(), "S1090");
    EXPECT_EQ(SQLPrepareW(stmt, w, -5), SQL_ERROR);
    EXPECT_EQ(State(), "S1090");
    EXPECT_EQ(SQLPrepare(stmt, nullptr, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(), "S1009");
    // With both arguments bad the length wins: null text with SQL_NTS (-3) gives S1009, but null
    // text with -5, which is neither a length nor SQL_NTS, gives S1090.
    EXPECT_EQ(SQLPrepareW(stmt, nullptr, -5), SQL_ERROR);
    EXPECT_EQ(State(), "S1090");
    EXPECT_EQ(Table().count("DRV_Prepare"), 0u);
    EXPECT_EQ(S()->st_state, kStmtHasResult);
    EXPECT_TRUE(S()->st_flags & kStmtPrepared);
}

TEST_F(Preparing, CountsNeedAPreparedStatement)
{
    SQLSMALLINT count = -1;
    EXPECT_EQ(SQLNumParams(stmt, &count), SQL_ERROR);
    EXPECT_EQ(State(), "S1010");
    EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_ERROR);
    EXPECT_EQ(State(), "S1010");
}

using Native = ExecTest;

TEST_F(Native, NativeSqlCopiesTheTranslationAndReportsItsLength)
{
    Fake().setNativeSql("SELECT DATE('2015-11-07')");
    SQLCHAR in[] = "SELECT {d '2015-11-07'}";
    SQLCHAR out[64] = {};
    SQLINTEGER length = -1;
    ASSERT_EQ(SQLNativeSql(dbc, in, SQL_NTS, out, sizeof out, &length), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(out), "SELECT DATE('2015-11-07')");
    EXPECT_EQ(length, 25);
    // The layer is offered a buffer of 1024, not the application's 64, so cutting to the
    // application's size is done above the layer.
    EXPECT_EQ(Table().count("DRV_NativeSql conn=BBBB0001 sql=SELECT {d '2015-11-07'} size=1024"), 1u);

    // A cut translation reports its whole length.
    SQLCHAR small[8] = {};
    // Eight bytes hold seven characters and the terminator. The length stays 25, which lets the
    // application size a second call.
    EXPECT_EQ(SQLNativeSql(dbc, in, SQL_NTS, small, sizeof small, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char *>(small), "SELECT ");
    EXPECT_EQ(length, 25);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, "01004");
}

// A translation longer than the layer's first buffer is read whole: a
// large buffer gets all of it.
TEST_F(Native, ALongTranslationIsReadWhole)
{
    // This makes 8 + 70000 + 1 = 70009 characters, over the 1024 first offered and over the 65535
    // that 16 bits can count. The second DRV_NativeSql call reads the whole.
    const std::string translation = "SELECT '" + std::string(70000, 'x') + "'";
    Fake().setNativeSql(translation);
    SQLCHAR in[] = "SELECT 1";
    std::string out(80000, '\0');
    SQLINTEGER length = -1;
    ASSERT_EQ(SQLNativeSql(dbc, in, SQL_NTS, reinterpret_cast<SQLCHAR *>(out.data()),
                           static_cast<SQLINTEGER>(out.size()), &length),
              SQL_SUCCESS);
    EXPECT_EQ(std::string(out.c_str()), translation);
    EXPECT_EQ(length, static_cast<SQLINTEGER>(translation.size()));
    EXPECT_EQ(Table().count("DRV_NativeSql"), 2u);
}

TEST_F(Native, AFailureOfTheTranslationIsAnError)
{
    Table().setResult(OpSlot::DRV_NativeSql, 15);
    // The errors are queued under the connection, not Agent(), because a translation involves no
    // statement; the diagnostics are read from dbc for the same reason.
    Table().addErrors(kFakeConn, 3, {"bad escape [SQLSTATE:37000]"});
    SQLCHAR in[] = "{fn X(}";
    SQLCHAR out[32] = {};
    EXPECT_EQ(SQLNativeSql(dbc, in, SQL_NTS, out, sizeof out, nullptr), SQL_ERROR);
    EXPECT_NE(GetDiag(SQL_HANDLE_DBC, dbc).message.find("bad escape"), std::string::npos);

    std::u16string win = u"{fn X(}";
    SQLWCHAR wout[32] = {};
    EXPECT_EQ(SQLNativeSqlW(dbc, reinterpret_cast<SQLWCHAR *>(win.data()), SQL_NTS, wout, 32,
                            nullptr),
              SQL_ERROR);
    Table().install<OpSlot::DRV_NativeSql>(nullptr);
    EXPECT_EQ(SQLNativeSql(dbc, in, SQL_NTS, out, sizeof out, nullptr), SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, "S1C00");
}

}  // namespace
}  // namespace vnxtest
