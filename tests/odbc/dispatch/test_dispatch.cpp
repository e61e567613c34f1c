// The dispatcher: the descriptor table, handle validation, the busy mark and
// SQL_STILL_EXECUTING, SQLCancel, and handle allocation and release.
#include "../core_fixture.h"
#include "odbc/dispatch/calls.h"
#include "odbc/dispatch/dispatch.h"
#include "odbc/dispatch/startup.h"

#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>

namespace vnxtest {
namespace {

// The table is checked as a whole, by its totals, so adding or removing a call means changing the
// numbers here.
TEST(CallDescriptors, OneRecordPerCallAndHandleKind)
{
    std::map<HandleKind, int> perKind;
    // A name may occur more than once for one kind, as AllocHandle does with different trace
    // formats, so the format is part of the key. The counts per kind add up to 2 + 13 + 30 + 70 +
    // 14 = 129, the number of distinct keys, which shows that no record is there twice.
    std::set<std::tuple<HandleKind, std::string, std::string>> distinct;
    int keepDiagnostics = 0;
    for (const CallDescriptor *d : kAllCalls) {
        ++perKind[d->cd_kind];
        distinct.emplace(d->cd_kind, d->cd_name, d->cd_traceFmt);
        ASSERT_NE(d->cd_impl, nullptr);
        const std::string name = d->cd_name;
        const bool diagnostic = name.rfind("Error", 0) == 0 || name.rfind("GetDiag", 0) == 0;
        const bool envAlloc = name == "AllocHandle" && std::string(d->cd_traceFmt) == "handleType=1";
        // Calls that read diagnostics must not clear them first, or they would find nothing.
        // Allocating an environment keeps them too. All other calls start by clearing.
        EXPECT_EQ(d->cd_clearDiag, (diagnostic || envAlloc) ? 0u : 1u) << name;
        keepDiagnostics += d->cd_clearDiag == 0;
    }
    EXPECT_EQ(distinct.size(), 129u);
    EXPECT_EQ(keepDiagnostics, 23);
    EXPECT_EQ(perKind[HandleKind::None], 2);
    EXPECT_EQ(perKind[HandleKind::Env], 13);
    EXPECT_EQ(perKind[HandleKind::Dbc], 30);
    EXPECT_EQ(perKind[HandleKind::Stmt], 70);
    EXPECT_EQ(perKind[HandleKind::Desc], 14);
}

class Dispatch : public CoreTest {};

TEST_F(Dispatch, CallsFailBeforeStartUpAndAfterShutDown)
{
    ASSERT_EQ(CoreShutdown(), 0);
    SQLHENV env = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_ERROR);
    EXPECT_EQ(SQLAllocEnv(&env), SQL_ERROR);
    ASSERT_EQ(CoreInit(), 0);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    // After a new start the numbering begins again: the upper half of the handle is 1 for an
    // environment and the lower half is slot 0.
    EXPECT_EQ(HandleFromOdbc(env), 0x00010000u);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

TEST_F(Dispatch, BadAndFreedHandlesAreInvalid)
{
    Env(3);
    SQLHDBC dbc = Dbc();
    // A handle of another kind, a handle type out of range, a made-up handle.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, env_), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(5, dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLAllocHandle(5, dbc, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLDisconnect(HandleToOdbc(0x00020077)), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLDisconnect(nullptr), SQL_INVALID_HANDLE);

    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    // The second free finds an empty slot. The handle is looked up before anything is read through
    // it, so a freed one gives SQL_INVALID_HANDLE to every call, the diagnostic ones included.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).rc, SQL_INVALID_HANDLE);
}

TEST_F(Dispatch, FreedHandlesAreReissued)
{
    Env(3);
    SQLHDBC first = Dbc();
    SQLHDBC second = Dbc();
    EXPECT_EQ(HandleFromOdbc(second), HandleFromOdbc(first) + 1);
    SQLFreeConnect(first);
    SQLHDBC third = Dbc();
    // The freed slot is used before a new one, so the new connection has the same handle value as
    // the old. A copy of the old handle now names the new connection.
    EXPECT_EQ(third, first);
    // SQL_ERROR and not SQL_INVALID_HANDLE is the point here.
    EXPECT_EQ(SQLDisconnect(third), SQL_ERROR);  // a live, unconnected connection
}

TEST_F(Dispatch, AllocationPreconditions)
{
    for (int version : {2, 3}) {
        Env(version);
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, nullptr), SQL_ERROR);
        EXPECT_EQ(GetDiag(SQL_HANDLE_ENV, env_).state, version == 2 ? "S1009" : "HY009");

        SQLHDBC dbc = Dbc();
        // The marker value shows that a failed allocation writes null to the output and does not
        // leave it as it was.
        SQLHANDLE out = reinterpret_cast<SQLHANDLE>(0x77);
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &out), SQL_ERROR);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, "08003");
        out = reinterpret_cast<SQLHANDLE>(0x77);
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &out), SQL_ERROR);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(SQLAllocStmt(dbc, &out), SQL_ERROR);
        // The connection is still not open, but the state is the one for a null pointer and not
        // 08003: the output pointer is checked first.
        EXPECT_EQ(SQLAllocStmt(dbc, nullptr), SQL_ERROR);
        EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, version == 2 ? "S1009" : "HY009");
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        env_ = nullptr;
    }
}

TEST_F(Dispatch, StatementsAndDescriptorsOfAConnection)
{
    Env(3);
    SQLHDBC dbc = Connected();
    SQLHSTMT stmt = Statement(dbc);
    Stmt *s = StmtOf(stmt);
    ASSERT_NE(s, nullptr);
    // Agent statement numbers come from the fake layer, counting up from CCCC0000. The tests below
    // recognise a statement's calls by this number, and the second one of a connection is
    // CCCC0001.
    EXPECT_EQ(s->st_agentStmt, 0xCCCC0000u);
    EXPECT_EQ(s->st_state, kStmtNoResult);
    EXPECT_EQ(ConnOf(dbc)->cn_stmts, s);
    // The four automatic descriptors have handles of their own, and each handle must lead back to
    // its object.
    for (Desc *d : {s->st_ard, s->st_apd, s->st_ird, s->st_ipd}) {
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(DescOf(HandleToOdbc(d->dc_handle)), d);
    }
    EXPECT_EQ(s->st_ard, s->st_autoArd);

    // An automatic descriptor cannot be freed by the application.
    SQLHDESC ard = HandleToOdbc(s->st_ard->dc_handle);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, ard), SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DESC, ard).state, "HY017");

    // A user descriptor as the current ARD falls back when it is freed.
    SQLHDESC user = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &user), SQL_SUCCESS);
    // Assigned directly, as a statement attribute would do. Freeing the descriptor has to find the
    // statement that uses it and put the automatic one back; otherwise st_ard would point to freed
    // memory.
    s->st_ard = DescOf(user);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, user), SQL_SUCCESS);
    EXPECT_EQ(s->st_ard, s->st_autoArd);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, user), SQL_INVALID_HANDLE);

    // 4 is one past SQL_RESET_PARAMS, the highest option.
    EXPECT_EQ(SQLFreeStmt(stmt, 4), SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_STMT, stmt).state, "HY092");
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    // Dropping the statement takes it off the connection's list and frees its automatic
    // descriptors with it, so the handle in ard, which could not be freed before, is now invalid.
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, ard), SQL_INVALID_HANDLE);
    EXPECT_EQ(ConnOf(dbc)->cn_stmts, nullptr);
    EXPECT_EQ(FakeOpTable::instance().count("DRV_FreeStmt stmt=CCCC0000"), 1u);
}

TEST_F(Dispatch, DisconnectAndFree)
{
    Env(3);
    SQLHDBC dbc = Connected();
    SQLHSTMT stmt = Statement(dbc);
    SQLHDESC user = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &user), SQL_SUCCESS);
    // Disconnecting frees the statements and descriptors of the connection but not the connection
    // itself, which goes back to its allocated state and can still report errors.
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(ConnOf(dbc)->cn_state, kConnAllocated);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, user), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, "08003");

    SQLHDBC connected = Connected();
    // Freeing an open connection disconnects it first. Together with the explicit disconnect above
    // this makes two calls of each kind; the refused second disconnect never reached the database
    // layer.
    EXPECT_EQ(SQLFreeConnect(connected), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(connected), SQL_INVALID_HANDLE);
    EXPECT_EQ(FakeOpTable::instance().count("DRV_Disconnect"), 2u);
    EXPECT_EQ(FakeOpTable::instance().count("DRV_FreeServer"), 2u);
}

TEST_F(Dispatch, AFailedDisconnectKeepsTheConnection)
{
    Env(3);
    SQLHDBC dbc = Connected();
    auto &fake = FakeOpTable::instance();
    fake.setResult(OpSlot::DRV_Disconnect, 54);
    fake.addErrors(kFakeConn, 77, {"[IngresII Server]link down[SQLSTATE:08S01]"});
    // Freeing includes the disconnect, and when that fails the connection stays open and its
    // handle valid, so the reason can still be read. The database's text keeps its own bracketed
    // part behind the queue prefix and loses the marker.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_ERROR);
    DiagRecord d = GetDiag(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(d.state, "08S01");
    EXPECT_EQ(d.native, 77);
    EXPECT_EQ(d.message, "[Vornalex][ODBC][IngresII Server]link down");
    EXPECT_EQ(ConnOf(dbc)->cn_state, kConnConnected);
    fake.setResult(OpSlot::DRV_Disconnect, 0);
}

// A statement call held inside the database layer while other calls arrive.
class BusyConnection : public CoreTest {
protected:
    // Leaves a second thread stopped inside SQLFreeStmt, so that in each test body the connection
    // is busy with `running`. The order matters: the statement needs a result for the close to
    // reach DRV_CloseCursor, and the gate must be closed before the thread starts. Waiting at the
    // gate makes sure the call has arrived.
    void SetUp() override
    {
        CoreTest::SetUp();
        Env(3);
        dbc = Connected();
        running = Statement(dbc);
        other = Statement(dbc);
        StmtOf(running)->st_state = kStmtHasResult;
        FakeOpTable::instance().closeGate(OpSlot::DRV_CloseCursor, StmtOf(running)->st_agentStmt);
        call = std::async(std::launch::async, [this] { return SQLFreeStmt(running, SQL_CLOSE); });
        FakeOpTable::instance().waitAtGate();
    }
    // Lets the held call go on and waits for its result. It can be used once per test, since get
    // leaves the future empty.
    SQLRETURN Finish()
    {
        FakeOpTable::instance().openGate();
        return call.get();
    }
    void TearDown() override
    {
        // A test that stopped early has not called Finish. The thread must end before the fixture
        // goes on, and the future's destructor would wait for a thread still held at the gate.
        if (call.valid())
            Finish();
        CoreTest::TearDown();
    }

    SQLHDBC dbc = nullptr;
    SQLHSTMT running = nullptr, other = nullptr;
    std::future<SQLRETURN> call;
};

TEST_F(BusyConnection, TheRunningStatementIsStillExecutingAndEverythingElseASequenceError)
{
    SQLSMALLINT n = 0;
    // Calling again on the running statement is how an application asks whether it is done. This
    // is no failure and leaves no record.
    EXPECT_EQ(SQLFreeStmt(running, SQL_CLOSE), SQL_STILL_EXECUTING);
    // A refused call's record replaces what the object held before.
    StmtPostMessage(StmtOf(other), "an earlier failure[SQLSTATE:42000]", 0);
    EXPECT_EQ(SQLNumResultCols(other, &n), SQL_ERROR);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);
    // The refusals can be read at once, beside the running call, which has
    // none to show while it runs.
    for (SQLHANDLE h : {static_cast<SQLHANDLE>(other), static_cast<SQLHANDLE>(dbc)}) {
        const SQLSMALLINT type = h == dbc ? SQL_HANDLE_DBC : SQL_HANDLE_STMT;
        DiagRecord d = GetDiag(type, h);
        EXPECT_EQ(d.rc, SQL_SUCCESS);
        EXPECT_EQ(d.state, "HY010");
        EXPECT_EQ(d.message, "[Vornalex][ODBC][Driver]Function sequence error");
        EXPECT_EQ(GetDiag(type, h, 2).rc, SQL_NO_DATA);
        SQLINTEGER count = 0;
        // The count agrees with the records: the earlier failure is gone and the refusal is the
        // only one.
        EXPECT_EQ(SQLGetDiagField(type, h, 0, SQL_DIAG_NUMBER, &count, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(count, 1);
    }
    EXPECT_EQ(GetDiag(SQL_HANDLE_STMT, running).rc, SQL_NO_DATA);
    SQLLEN rows = 0;
    // The row count is not among the fields that can be read beside a running call.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, other, 0, SQL_DIAG_ROW_COUNT, &rows, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(Finish(), SQL_SUCCESS);
    // And afterwards.
    EXPECT_EQ(GetDiag(SQL_HANDLE_STMT, other).state, "HY010");
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, "HY010");
    EXPECT_EQ(GetDiag(SQL_HANDLE_STMT, running).rc, SQL_NO_DATA);
    EXPECT_EQ(FakeOpTable::instance().count("DRV_GetInfo"), 0u);
}

// The connection's own call held inside the database layer.
TEST_F(Dispatch, ACallRefusedBesideTheConnectionsOwnCallCanBeReadAtOnce)
{
    Env(3);
    SQLHDBC dbc = Connected();
    auto &fake = FakeOpTable::instance();
    // The failing round has to come first: it leaves the connection open, so the second round can
    // disconnect it again.
    for (uint32_t disconnectResult : {54u, 0u}) {
        SCOPED_TRACE(disconnectResult);
        fake.setResult(OpSlot::DRV_Disconnect, disconnectResult);
        fake.closeGate(OpSlot::DRV_Disconnect, kFakeConn);
        auto call = std::async(std::launch::async, [&] { return SQLDisconnect(dbc); });
        fake.waitAtGate();
        SQLHSTMT stmt = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_ERROR);
        EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, "HY010");
        EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc, 2).rc, SQL_NO_DATA);
        fake.openGate();
        // The refusal stays readable after a call that left nothing to
        // report; a call that failed reports its own failure.
        if (disconnectResult == 0) {
            EXPECT_EQ(call.get(), SQL_SUCCESS);
            EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, "HY010");
        } else {
            EXPECT_EQ(call.get(), SQL_ERROR);
            EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, "08S01");
        }
        // The refusal is kept apart from the diagnostics of the running call and must be gone from
        // there once that call has ended, whichever way it went.
        EXPECT_EQ(ConnOf(dbc)->cn_refused, 0u);
    }
    fake.setResult(OpSlot::DRV_Disconnect, 0);
}

TEST_F(BusyConnection, CancelReachesTheDatabaseLayerForTheRunningStatement)
{
    // SQLCancel is the call that gets through to a busy statement. It goes to the database layer
    // under the statement's agent number, and here the held call still ends normally.
    EXPECT_EQ(SQLCancel(running), SQL_SUCCESS);
    EXPECT_EQ(FakeOpTable::instance().count("DRV_Cancel stmt=CCCC0000"), 1u);
    EXPECT_EQ(Finish(), SQL_SUCCESS);
}

TEST_F(BusyConnection, CancelOfAnIdleStatementDoesNotCloseItBesideTheRunningCall)
{
    StmtOf(other)->st_state = kStmtHasResult;
    // Cancelling an idle statement normally closes its cursor, but that would be a second call on
    // a busy connection. It is refused, and the statement keeps its result.
    EXPECT_EQ(SQLCancel(other), SQL_ERROR);
    EXPECT_EQ(FakeOpTable::instance().count("DRV_CloseCursor stmt=CCCC0001"), 0u);
    EXPECT_EQ(StmtOf(other)->st_state, kStmtHasResult);
    EXPECT_EQ(Finish(), SQL_SUCCESS);
    EXPECT_EQ(GetDiag(SQL_HANDLE_STMT, other).state, "HY010");
}

TEST_F(Dispatch, CancelOfAnIdleStatementClosesIt)
{
    Env(3);
    SQLHDBC dbc = Connected();
    SQLHSTMT stmt = Statement(dbc);
    StmtOf(stmt)->st_state = kStmtHasResult;
    // With nothing running the cancel acts as a close, and 01S05 tells the application so.
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(FakeOpTable::instance().count("DRV_CloseCursor stmt=CCCC0000"), 1u);
    EXPECT_EQ(StmtOf(stmt)->st_state, kStmtNoResult);
    EXPECT_EQ(GetDiag(SQL_HANDLE_STMT, stmt).state, "01S05");
    EXPECT_EQ(SQLCancel(dbc), SQL_INVALID_HANDLE);
}

TEST_F(Dispatch, CancelSkipsTheDatabaseLayerWhenItsTypeWordSaysSo)
{
    Env(3);
    // This flag in the type word is what turns the call to DRV_Cancel off; the cancel still
    // returns success.
    SQLHDBC dbc = Connected(kOpTypeOperations | kOpFlagCallerOwnsData);
    SQLHSTMT stmt = Statement(dbc);
    StmtOf(stmt)->st_state = kStmtHasResult;
    // Marked busy by hand, so the cancel takes the path of a running statement without a second
    // thread. The mark is removed before the fixture closes the connection.
    ConnOf(dbc)->cn_busy = StmtOf(stmt);
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    ConnOf(dbc)->cn_busy = nullptr;
    EXPECT_EQ(FakeOpTable::instance().count("DRV_Cancel"), 0u);
}

TEST_F(Dispatch, FunctionsTheLayerLacksAnswerDriverDoesNotSupportThisFunction)
{
    Env(2);
    SQLHDBC dbc = Connected();
    SQLHSTMT stmt = Statement(dbc);
    // A database layer without scrollable cursors.
    EXPECT_EQ(SQLSetPos(stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    DiagRecord d = GetDiag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(d.state, "IM001");
    EXPECT_EQ(d.message, "[Vornalex][ODBC][Driver]Driver does not support this function");
    SQLCHAR info[32];
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DRIVER_NAME, info, sizeof info, nullptr), SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, "IM001");
    // A transaction can be ended on an environment or a connection. The statement handle is valid,
    // so the error is about the handle type and is recorded on that statement.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_STMT, stmt, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_STMT, stmt).state, "S1092");
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, nullptr, SQL_COMMIT), SQL_INVALID_HANDLE);
}

TEST(CallLock, LatchesOnceFromTheFirstConnection)
{
    OpTableRef reentrant;
    reentrant.type = kOpTypeOperations;
    OpTableRef plain;
    plain.type = kOpTypeConversions;
    // The first table decides for good whether calls are serialised. This one needs no lock, and
    // the second table, of another type, can no longer change that.
    CallLockLatch(reentrant);
    EXPECT_FALSE(CallLockInUse());
    CallLockLatch(plain);
    EXPECT_FALSE(CallLockInUse());
}

}  // namespace
}  // namespace vnxtest
