// SQLEndTran and SQLTransact on a connection and on an environment.
#include "conn_fixture.h"

#include <thread>

namespace vnxtest {
namespace {

// Runs commits and rollbacks through SQLEndTran and SQLTransact and compares two things: the
// diagnostics on the handle the call was given, and the fake table's counts of what reached the
// database layer. Each test chooses its ODBC version with Env before it opens connections, as the
// expected SQLSTATEs are those of version 3. Busy connections are produced either by setting
// cn_busy directly or by holding a real call at a gate on another thread.
class Transactions : public ConnTest {
protected:
    SQLHDBC Open()
    {
        SQLHDBC dbc = Dbc();
        EXPECT_EQ(DriverConnect(dbc, "UID=u").rc, SQL_SUCCESS);
        return dbc;
    }
};

TEST_F(Transactions, CommitAndRollbackOfAConnection)
{
    Env(3);
    SQLHDBC dbc = Open();
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(SQLTransact(nullptr, dbc, SQL_COMMIT), SQL_SUCCESS);
    // One commit came from SQLEndTran and one from SQLTransact with a null environment.
    EXPECT_EQ(fake().count("DRV_Commit conn=BBBB0001"), 2u);
    EXPECT_EQ(fake().count("DRV_Rollback conn=BBBB0001"), 1u);
}

TEST_F(Transactions, ACompletionTypeOtherThanCommitOrRollback)
{
    Env(3);
    SQLHDBC dbc = Open();
    // SQL_COMMIT is 0 and SQL_ROLLBACK is 1, so 2 is the first value out of range. A connected
    // handle reports it as HY012; the unconnected one below reports 08003 for the same value, so
    // the missing connection takes precedence.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, 2), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY012");
    SQLHDBC idle = Dbc();
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, idle, 2), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, idle), "08003");
    EXPECT_EQ(fake().count("DRV_Commit"), 0u);
    EXPECT_EQ(fake().count("DRV_Rollback"), 0u);
}

TEST_F(Transactions, AFailureOfTheDatabaseLayerBringsItsMessages)
{
    Env(3);
    SQLHDBC dbc = Open();
    // The failing result and its message are queued separately. The SQLSTATE comes from the
    // bracketed tag at the end of the text, the native code from the 3 given to addErrors.
    fake().setResult(OpSlot::DRV_Commit, 124);
    fake().addErrors(FakeOpTable::kConnection, 3,
                     {"Local txn control disallowed while in global txn.[SQLSTATE:25S01]"});
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_ERROR);
    DiagRecord d = GetDiag(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(d.state, "25S01");
    EXPECT_EQ(d.native, 3);
}

TEST_F(Transactions, AnEnvironmentCommitsEveryConnection)
{
    Env(3);
    SQLHDBC first = Open(), second = Open();
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env_, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(fake().count("DRV_Commit"), 2u);
    // With an unconnected connection among them: the others are still
    // committed, and the environment reports 08003.
    SQLHDBC idle = Dbc();
    ConnOf(second)->cn_error = 21;  // a code the call must leave alone
    EXPECT_EQ(SQLTransact(env_, nullptr, SQL_ROLLBACK), SQL_ERROR);
    // One rollback each for first and second; idle adds none.
    EXPECT_EQ(fake().count("DRV_Rollback"), 2u);
    EXPECT_EQ(State(SQL_HANDLE_ENV, env_), "08003");
    // The failure is recorded on the environment alone: second keeps its 21 and idle stays at 0.
    EXPECT_EQ(ConnOf(second)->cn_error, 21u);
    EXPECT_EQ(ConnOf(idle)->cn_error, 0u);
    (void)first;
}

TEST_F(Transactions, AnEnvironmentWithABusyConnectionTouchesNone)
{
    Env(3);
    SQLHDBC dbc = Open();
    SQLHSTMT stmt = Statement(dbc);
    // The mark names a statement here, as if one of its calls were running. The environment call
    // must see it before any commit is sent, hence the count of 0.
    ConnOf(dbc)->cn_busy = StmtOf(stmt);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env_, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_ENV, env_), "HY010");
    EXPECT_EQ(fake().count("DRV_Commit"), 0u);
    ConnOf(dbc)->cn_busy = nullptr;
}

TEST_F(Transactions, HandleRules)
{
    Env(3);
    SQLHDBC dbc = Open();
    SQLHSTMT stmt = Statement(dbc);
    // A statement is not a handle of the call.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_STMT, stmt, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "HY092");
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, nullptr, SQL_COMMIT), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, nullptr, SQL_COMMIT), SQL_INVALID_HANDLE);
    // A made-up value that was not handed out as a handle is refused just like null.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, reinterpret_cast<SQLHDBC>(0x7777), SQL_COMMIT),
              SQL_INVALID_HANDLE);
    EXPECT_EQ(fake().count("DRV_Commit"), 0u);
    // A valid connection handle wins over the environment handle.
    EXPECT_EQ(SQLTransact(reinterpret_cast<SQLHENV>(0x7777), dbc, SQL_COMMIT), SQL_SUCCESS);
    // Without a connection handle the environment handle counts, and the made-up one is refused.
    EXPECT_EQ(SQLTransact(reinterpret_cast<SQLHENV>(0x7777), nullptr, SQL_COMMIT), SQL_INVALID_HANDLE);
}

TEST_F(Transactions, CommitWhileAStatementRunsOnAnotherThread)
{
    Env(3);
    SQLHDBC dbc = Open();
    SQLHSTMT stmt = Statement(dbc);
    // Holds the free of this one statement inside the database layer, which keeps its connection
    // busy for as long as the gate is closed.
    fake().closeGate(OpSlot::DRV_FreeStmt, StmtOf(stmt)->st_agentStmt);
    std::thread t([&] { SQLFreeHandle(SQL_HANDLE_STMT, stmt); });
    // Without this wait the commit could run before the other thread has entered its call, and
    // would then succeed.
    fake().waitAtGate();
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env_, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_ENV, env_), "HY010");
    // The gate must open before the join, or the thread would stay held and the join would not
    // return.
    fake().openGate();
    t.join();
    // With the free finished the same call goes through, so the refusal left nothing behind that
    // blocks a later commit.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env_, SQL_COMMIT), SQL_SUCCESS);
}

}  // namespace
}  // namespace vnxtest
