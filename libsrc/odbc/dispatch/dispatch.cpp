#include "odbc/dispatch/dispatch.h"

#include "odbc/common/trace.h"
#include "odbc/connect/conn.h"
#include "odbc/connect/conn_dtc.h"
#include "odbc/connect/env.h"
#include "odbc/desc/desc.h"
#include "odbc/diag/diag.h"
#include "odbc/dispatch/calls.h"
#include "odbc/dispatch/startup.h"
#include "odbc/results/stmt_fetch.h"
#include "odbc/stmt/positioned.h"
#include "odbc/stmt/slot_call.h"
#include "odbc/stmt/stmt.h"
#include "odbc/stmt/stmt_attr.h"
#include "shared/handles.h"
#include "shared/locks.h"
#include "shared/optable.h"
#include "shared/sqlstate.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>

namespace {

// The call-lock latch: set once, at the first connection attempt of the
// process, from the database layer's type word.
uint32_t g_callLockLatched = 0;
std::atomic<uint32_t> g_callLockReentrant{0};

constexpr size_t kTraceArgsSize = 250;

using GlobalGuard = std::lock_guard<RecursiveLock>;

// The global lock and the statement table, looked up once when the library
// is loaded rather than on every call (both are made on first use and never
// destroyed).
RecursiveLock &g_globalLock = GlobalLock();
HandleTable &g_stmtTable = StmtTable();

// Runs an implementation.  Nothing thrown inside the driver may reach the
// application: an exhausted allocator becomes S1001 on the handle, anything
// else S1000.
[[gnu::always_inline]] inline SQLRETURN RunImpl(const CallDescriptor &d, void *object, void *args,
                                                uint32_t *error)
{
    try {
        return d.cd_impl(object, args);
    } catch (const std::bad_alloc &) {
        if (error)
            *error = kErrMemory;
    } catch (...) {
        if (error)
            *error = kErrGeneral;
    }
    return SQL_ERROR;
}

void TraceEntry(const CallDescriptor &d, HandleId handle, const void *args)
{
    const unsigned long tid = TraceThreadId();
    const auto h = static_cast<unsigned long>(handle);
    switch (d.cd_kind) {
    case HandleKind::Env:
        DebugLog("\n[%lX] SQL%s hEnv=%lX", tid, d.cd_name, h);
        break;
    case HandleKind::Dbc:
        DebugLog("\n[%lX] SQL%s hDbc=%lX", tid, d.cd_name, h);
        break;
    case HandleKind::Stmt:
        DebugLog("\n[%lX] SQL%s hStmt=%lX", tid, d.cd_name, h);
        break;
    case HandleKind::Desc:
        DebugLog("\n[%lX] SQL%s hDesc=%lX", tid, d.cd_name, h);
        break;
    default:
        DebugLog("\n[%lX] SQL%s", tid, d.cd_name);
        break;
    }
    if (d.cd_traceFmt[0] != '\0') {
        char buffer[kTraceArgsSize];
        d.cd_traceArgs(buffer, sizeof buffer, d.cd_traceFmt, args);
        DebugLog("%s", buffer);
    }
}

// SQLError, SQLGetDiagRec and SQLGetDiagField: the only calls on a
// connection, statement or descriptor that leave the handle's diagnostics as
// they are.  They run under the global lock and never behind the busy mark,
// so that a call refused because another thread's call is running on the
// connection can still report why, and so that reading diagnostics never
// refuses another thread's call.
bool IsDiagnosticCall(const CallDescriptor &d) { return d.cd_clearDiag == 0; }

// A call refused because another call is running on its connection.  Like
// any call it replaces the object's diagnostics, here with S1010.  Runs
// under the global lock; the object is not the one whose call is running.
void Refuse(uint32_t &error, DiagMessage *&messages)
{
    DiagMessageListFree(messages);
    messages = nullptr;
    error = kErrSequence;
}

// The calling thread's mark for Conn::cn_heldBy.
uintptr_t ThreadMark()
{
    static thread_local char mark;
    return reinterpret_cast<uintptr_t>(&mark);
}

// Whether another thread holds the connection (ConnHold).
bool HeldByOther(const Conn *conn)
{
    const uintptr_t by = conn->cn_heldBy.load(std::memory_order_relaxed);
    return by != 0 && by != ThreadMark();
}

void ClearBusy(Conn *conn)
{
    GlobalGuard guard(GlobalLock());
    if (conn->cn_refused) {
        // A call was refused while the connection's own call ran.  When
        // that call left no diagnostics of its own, the refusal is what the
        // connection reports from now on.
        if (conn->cn_busy == conn && !conn->cn_messages && conn->cn_error == 0)
            conn->cn_error = conn->cn_refused;
        conn->cn_refused = 0;
    }
    conn->cn_busy = nullptr;
}

// A failed call that reports the link to the server lost marks its
// connection dead for SQL_ATTR_CONNECTION_DEAD, whichever object it ran on.
void NoteLostLink(Conn *conn, uint32_t code, const DiagMessage *messages)
{
    if (!DiagReportsLostLink(code, messages))
        return;
    conn->cn_linkLost = true;
    uint32_t serial = 0;
    uint16_t length = 0;
    if (conn->cn_agentConn && OpCall<OpSlot::DRV_GetInfo>(conn->cn_ops, conn->cn_agentConn, kInfoSessionSerial,
                                                          &serial, uint16_t{sizeof serial}, &length) == 0)
        conn->cn_lostSession = serial;
}

SQLRETURN CallOnEnvironment(const CallDescriptor &d, HandleId handle, void *args)
{
    // Environment calls run whole under the global lock.
    GlobalGuard guard(GlobalLock());
    auto *env = static_cast<Envr *>(HandleTableGet(&EnvTable(), handle));
    if (!env || env->ev_tag != kTagEnv)
        return SQL_INVALID_HANDLE;
    if (d.cd_clearDiag) {
        DiagMessageListFree(env->ev_messages);
        env->ev_messages = nullptr;
        env->ev_error = 0;
    }
    return RunImpl(d, env, args, &env->ev_error);
}

// A pool's question whether it may hand the connection on, or its reset of
// a connection that goes back to it.
bool PoolsConnection(const CallDescriptor &d, const void *args)
{
    if (&d == &kCallGetConnectAttr.d || &d == &kCallGetConnectAttrW.d)
        return static_cast<const GetAttrArgs *>(args)->attribute == SQL_ATTR_CONNECTION_DEAD;
    if (&d == &kCallSetConnectAttr.d || &d == &kCallSetConnectAttrW.d)
        return static_cast<const SetAttrArgs *>(args)->attribute == SQL_ATTR_RESET_CONNECTION;
    return false;
}

SQLRETURN CallOnConnection(const CallDescriptor &d, HandleId handle, void *args)
{
    Conn *conn;
    bool useCallLock;
    {
        GlobalGuard guard(GlobalLock());
        conn = static_cast<Conn *>(HandleTableGet(&ConnTable(), handle));
        if (!conn || conn->cn_tag != kTagConn)
            return SQL_INVALID_HANDLE;
        if (IsDiagnosticCall(d))
            return RunImpl(d, conn, args, nullptr);
        if (conn->cn_busy || HeldByOther(conn)) {
            // While the connection's own call runs its diagnostics belong to
            // that call: the refusal is kept beside them (DiagSourceOf).
            if (conn->cn_busy == conn)
                conn->cn_refused = kErrSequence;
            else
                Refuse(conn->cn_error, conn->cn_messages);
            return SQL_ERROR;
        }
        conn->cn_busy = conn;
        // The first connect latches the value during this very call; the
        // local copy keeps the enter and leave of the call lock paired.
        useCallLock = g_callLockReentrant.load() == 0;
    }
    if (d.cd_clearDiag) {
        DiagMessageListFree(conn->cn_messages);
        conn->cn_messages = nullptr;
        conn->cn_error = 0;
    }
    // A pool asks whether it may hand the connection on before each reuse,
    // or resets it as it goes back, and neither may wait for another
    // user's transaction: a connection that waits for the outcome of its
    // prepared DTC branch stops waiting (it is dead then for the question;
    // the reset leaves the branch to its transaction).
    if (conn->cn_dtcDispenser && PoolsConnection(d, args))
        ConnDtcStopWaiting(conn);
    conn->cn_lock.enter();
    if (useCallLock)
        CallLock().lock();
    SQLRETURN rc = RunImpl(d, conn, args, &conn->cn_error);
    if (useCallLock)
        CallLock().unlock();
    conn->cn_lock.leave();

    if (conn->cn_tag == kTagFreed) {
        // Released inside its own call: the handle is gone and no other
        // thread can reach the object; its lock is left, so it goes now.
        delete conn;
        return rc;
    }
    if (rc == SQL_ERROR && d.cd_clearDiag)
        NoteLostLink(conn, conn->cn_error, conn->cn_messages);
    if (rc != SQL_SUCCESS && conn->cn_failoverCallback && d.cd_clearDiag)
        rc = FailoverNotice(conn, HandleKind::Dbc, rc);
    ClearBusy(conn);
    return rc;
}

// Statement and descriptor calls: the object's connection is the one whose
// busy mark and lock serialise the call.
template <class Obj>
SQLRETURN CallOnChild(const CallDescriptor &d, HandleKind kind, HandleId handle, void *args)
{
    constexpr bool isStmt = std::is_same_v<Obj, Stmt>;
    HandleTable &table = isStmt ? g_stmtTable : DescTable();
    Obj *object;
    Conn *conn;
    bool useCallLock;
    {
        GlobalGuard guard(g_globalLock);
        // Statement handles come and go under the global lock (see
        // AllocStatement and StmtFree): their table needs no lock of its own
        // here.  Descriptors are added under the connection's lock only.
        if constexpr (isStmt)
            object = static_cast<Obj *>(HandleTableGetHeld(table, handle));
        else
            object = static_cast<Obj *>(HandleTableGet(&table, handle));
        if constexpr (isStmt) {
            if (!object || object->st_tag != kTagStmt)
                return SQL_INVALID_HANDLE;
            conn = object->st_conn;
        } else {
            if (!object || object->dc_tag != kTagDesc)
                return SQL_INVALID_HANDLE;
            conn = DescConnection(object);
        }
        if (!conn)
            return SQL_INVALID_HANDLE;
        if (IsDiagnosticCall(d))
            return RunImpl(d, object, args, nullptr);
        if (const void *busy = conn->cn_busy.load(); busy || HeldByOther(conn)) {
            if (busy == object)
                return SQL_STILL_EXECUTING;
            if constexpr (isStmt)
                Refuse(object->st_error, object->st_messages);
            else
                Refuse(object->dc_error, object->dc_messages);
            return SQL_ERROR;
        }
        conn->cn_busy.store(object, std::memory_order_release);
        useCallLock = g_callLockReentrant.load() == 0;
        if constexpr (isStmt) {
            // A cancel that came during the statement's last call and found
            // no request of it to stop must not stop one of this call.
            if (object->st_cancelPassed) {
                object->st_cancelPassed = false;
                const uint32_t ended = 1;
                SlotCall<OpSlot::DRV_SetInfo>(*object->st_ops, object->st_agentStmt,
                                              StmtOptionCode(kStmtOptionCallEnded), &ended);
            }
        }
    }
    uint32_t *error;
    if constexpr (isStmt) {
        error = &object->st_error;
        if (d.cd_clearDiag) {
            // Most calls find no messages to drop: SQLGetData one a column.
            if (object->st_messages) {
                DiagMessageListFree(object->st_messages);
                object->st_messages = nullptr;
            }
            object->st_error = 0;
        }
    } else {
        error = &object->dc_error;
        if (d.cd_clearDiag) {
            DiagMessageListFree(object->dc_messages);
            object->dc_messages = nullptr;
            object->dc_error = 0;
        }
    }
    conn->cn_lock.enter();
    if (useCallLock)
        CallLock().lock();
    SQLRETURN rc = RunImpl(d, object, args, error);
    if (useCallLock)
        CallLock().unlock();
    conn->cn_lock.leave();
    // A call that released its own statement or descriptor succeeded, so
    // neither the lost-link check nor the notice reads a released object.
    if (rc == SQL_ERROR && d.cd_clearDiag) {
        if constexpr (isStmt)
            NoteLostLink(conn, object->st_error, object->st_messages);
        else
            NoteLostLink(conn, object->dc_error, object->dc_messages);
    }
    if (rc != SQL_SUCCESS && conn->cn_failoverCallback && d.cd_clearDiag)
        rc = FailoverNotice(conn, kind, rc);
    // Only a call of the connection itself collects refusals to report, so
    // the mark of a statement's or descriptor's call is dropped without the
    // global lock: statements and descriptors make most of the calls, and
    // SQLGetData one per column.
    conn->cn_busy.store(nullptr, std::memory_order_release);
    return rc;
}

}  // namespace

const char *ReturnCodeName(SQLRETURN rc)
{
    switch (rc) {
    case SQL_INVALID_HANDLE:
        return "INVALID_HANDLE";
    case SQL_ERROR:
        return "ERROR";
    case SQL_SUCCESS:
        return "SUCCESS";
    case SQL_SUCCESS_WITH_INFO:
        return "SUCCESS_WITH_INFO";
    case SQL_STILL_EXECUTING:
        return "STILL_EXECUTING";
    case SQL_NEED_DATA:
        return "NEED_DATA";
    case SQL_NO_DATA:
        return "NO_DATA_FOUND";
    default:
        return "UNKNOWN_ERROR";
    }
}

SQLRETURN CallODBC(const CallDescriptor &d, SQLHANDLE handle, void *args)
{
    if (!CoreInitialised())
        return SQL_ERROR;
    const HandleId id = HandleFromOdbc(handle);
    if (TraceOn())
        TraceEntry(d, id, args);

    SQLRETURN rc;
    switch (d.cd_kind) {
    case HandleKind::None: {
        GlobalGuard guard(GlobalLock());
        rc = RunImpl(d, nullptr, args, nullptr);
        break;
    }
    case HandleKind::Env:
        rc = CallOnEnvironment(d, id, args);
        break;
    case HandleKind::Dbc:
        rc = CallOnConnection(d, id, args);
        break;
    case HandleKind::Stmt:
        rc = CallOnChild<Stmt>(d, HandleKind::Stmt, id, args);
        break;
    case HandleKind::Desc:
        rc = CallOnChild<Desc>(d, HandleKind::Desc, id, args);
        break;
    default:
        DebugLog("CallODBC: internal error");
        rc = SQL_ERROR;
        break;
    }

    if (TraceOn())
        DebugLog("[%lX] SQL%s: returning SQL_%s", TraceThreadId(), d.cd_name, ReturnCodeName(rc));
    return rc;
}

SQLRETURN CallGetData(const TypedCall<GetDataArgs> &call, SQLHANDLE handle, GetDataArgs &args)
{
    if (!CoreInitialised() || TraceOn()) [[unlikely]]
        return CallODBC(call.d, handle, &args);
    const HandleId id = HandleFromOdbc(handle);
    Stmt *stmt;
    Conn *conn;
    {
        GlobalGuard guard(g_globalLock);
        stmt = static_cast<Stmt *>(HandleTableGetHeld(g_stmtTable, id));
        if (!stmt || stmt->st_tag != kTagStmt)
            return SQL_INVALID_HANDLE;
        conn = stmt->st_conn;
        // Everything but the plain case goes the general way, which looks
        // again under the global lock (its own caller, so that the general
        // statement path stays inlined in CallODBC).
        if (!conn || conn->cn_busy.load(std::memory_order_relaxed) || stmt->st_cancelPassed ||
            conn->cn_heldBy.load(std::memory_order_relaxed) ||
            g_callLockReentrant.load(std::memory_order_relaxed) == 0) [[unlikely]]
            conn = nullptr;
        else
            conn->cn_busy.store(stmt, std::memory_order_release);
    }
    if (!conn) [[unlikely]]
        return CallODBC(call.d, handle, &args);
    if (stmt->st_messages) {
        DiagMessageListFree(stmt->st_messages);
        stmt->st_messages = nullptr;
    }
    stmt->st_error = 0;
    SQLRETURN rc;
    // A cell copied straight from the statement's current row touches
    // neither the session nor anything outside the statement, which the
    // busy mark keeps to this call: the connection's lock is left alone when
    // no one holds it.  When someone does (a distributed transaction's
    // prepared branch, say) the call waits for it as any other does.
    if (conn->cn_lock.isFree() && GetDataDirect(stmt, args, &rc)) {
        conn->cn_busy.store(nullptr, std::memory_order_release);
        return rc;
    }
    conn->cn_lock.enter();
    try {
        rc = GetDataImpl(stmt, args);
    } catch (const std::bad_alloc &) {
        stmt->st_error = kErrMemory;
        rc = SQL_ERROR;
    } catch (...) {
        stmt->st_error = kErrGeneral;
        rc = SQL_ERROR;
    }
    conn->cn_lock.leave();
    if (rc == SQL_ERROR) [[unlikely]]
        NoteLostLink(conn, stmt->st_error, stmt->st_messages);
    if (rc != SQL_SUCCESS && conn->cn_failoverCallback) [[unlikely]]
        rc = FailoverNotice(conn, HandleKind::Stmt, rc);
    conn->cn_busy.store(nullptr, std::memory_order_release);
    return rc;
}

SQLRETURN CallStatement(const CallDescriptor &d, SQLHANDLE handle, void *args)
{
    if (!CoreInitialised() || TraceOn() || d.cd_kind != HandleKind::Stmt || !d.cd_clearDiag) [[unlikely]]
        return CallODBC(d, handle, args);
    const HandleId id = HandleFromOdbc(handle);
    Stmt *stmt;
    Conn *conn;
    {
        GlobalGuard guard(g_globalLock);
        stmt = static_cast<Stmt *>(HandleTableGetHeld(g_stmtTable, id));
        if (!stmt || stmt->st_tag != kTagStmt)
            return SQL_INVALID_HANDLE;
        conn = stmt->st_conn;
        // As in CallGetData: anything but the plain case goes the general
        // way, which looks again under the global lock.
        if (!conn || conn->cn_busy.load(std::memory_order_relaxed) || stmt->st_cancelPassed ||
            conn->cn_heldBy.load(std::memory_order_relaxed) ||
            g_callLockReentrant.load(std::memory_order_relaxed) == 0) [[unlikely]]
            conn = nullptr;
        else
            conn->cn_busy.store(stmt, std::memory_order_release);
    }
    if (!conn) [[unlikely]]
        return CallODBC(d, handle, args);
    if (stmt->st_messages) {
        DiagMessageListFree(stmt->st_messages);
        stmt->st_messages = nullptr;
    }
    stmt->st_error = 0;
    conn->cn_lock.enter();
    SQLRETURN rc = RunImpl(d, stmt, args, &stmt->st_error);
    conn->cn_lock.leave();
    // A call that released its own statement succeeded: the object is read
    // again only after a failure.
    if (rc == SQL_ERROR) [[unlikely]]
        NoteLostLink(conn, stmt->st_error, stmt->st_messages);
    if (rc != SQL_SUCCESS && conn->cn_failoverCallback) [[unlikely]]
        rc = FailoverNotice(conn, HandleKind::Stmt, rc);
    conn->cn_busy.store(nullptr, std::memory_order_release);
    return rc;
}

void CallLockLatch(const OpTableRef &ref)
{
    GlobalGuard guard(GlobalLock());
    if (g_callLockLatched)
        return;
    g_callLockLatched = 1;
    g_callLockReentrant = ref.type & kOpFlagReentrant;
}

bool CallLockInUse() { return g_callLockReentrant.load() == 0; }

SQLRETURN CancelStatement(SQLHSTMT handle)
{
    const HandleId id = HandleFromOdbc(handle);
    if (TraceOn())
        DebugLog("\nSQLCancel hStmt=%lX", static_cast<unsigned long>(id));

    SQLRETURN rc;
    {
        // Only the global lock: the statement's own call may be running on
        // another thread, holding the connection's lock.
        GlobalGuard guard(GlobalLock());
        auto *stmt = static_cast<Stmt *>(HandleTableGet(&StmtTable(), id));
        if (!stmt || stmt->st_tag != kTagStmt) {
            rc = SQL_INVALID_HANDLE;
        } else if (const void *busy = stmt->st_conn->cn_busy.load(); busy == stmt) {
            rc = SQL_SUCCESS;
            // Whatever step the call has reached (a prepare not yet done
            // included), the layer stops its request in progress or the
            // next one the call starts.
            if (!(stmt->st_ops->type & kOpFlagCallerOwnsData)) {
                stmt->st_cancelPassed = true;
                if (uint32_t code = OpCall<OpSlot::DRV_Cancel>(*stmt->st_ops, stmt->st_agentStmt)) {
                    stmt->st_error = code;
                    rc = SQL_ERROR;
                }
            }
            stmt->st_daeState = 0;
        } else if (busy || HeldByOther(stmt->st_conn)) {
            // Another call of the same connection is running (or another
            // thread holds it): closing this statement now would run beside
            // that call on the connection.
            stmt->st_error = kErrSequence;
            rc = SQL_ERROR;
        } else if (PositionedNeedsData(stmt)) {
            // A SetPos or bulk operation waiting for values is dropped; its
            // cursor stays open on its rowset, as before the call.
            PositionedCancel(stmt);
            rc = SQL_SUCCESS;
        } else {
            stmt->st_daeState = 0;
            StmtClose(stmt);
            stmt->st_error = kErrCancelClosed;
            rc = SQL_SUCCESS_WITH_INFO;
        }
    }
    if (TraceOn()) {
        if (rc == SQL_SUCCESS || rc == SQL_ERROR)
            DebugLog("SQLCancel: returning %d", static_cast<int>(rc));
        else
            DebugLog("SQLCancel: returning SQL_%s", ReturnCodeName(rc));
    }
    return rc;
}

bool HandleIsLive(HandleKind kind, SQLHANDLE handle)
{
    const HandleId id = HandleFromOdbc(handle);
    GlobalGuard guard(GlobalLock());
    switch (kind) {
    case HandleKind::Env: {
        auto *o = static_cast<Envr *>(HandleTableGet(&EnvTable(), id));
        return o && o->ev_tag == kTagEnv;
    }
    case HandleKind::Dbc: {
        auto *o = static_cast<Conn *>(HandleTableGet(&ConnTable(), id));
        return o && o->cn_tag == kTagConn;
    }
    case HandleKind::Stmt: {
        auto *o = static_cast<Stmt *>(HandleTableGet(&StmtTable(), id));
        return o && o->st_tag == kTagStmt;
    }
    case HandleKind::Desc: {
        auto *o = static_cast<Desc *>(HandleTableGet(&DescTable(), id));
        return o && o->dc_tag == kTagDesc;
    }
    default:
        return false;
    }
}

bool ConnHold(SQLHDBC handle)
{
    const HandleId id = HandleFromOdbc(handle);
    {
        GlobalGuard guard(GlobalLock());
        auto *conn = static_cast<Conn *>(HandleTableGet(&ConnTable(), id));
        if (!conn || conn->cn_tag != kTagConn)
            return false;
        conn->cn_heldBy.store(ThreadMark());
    }
    // No call of another thread starts now; the one running ends on its
    // own.  The object cannot go meanwhile: only the holder may free it.
    for (;;) {
        {
            GlobalGuard guard(GlobalLock());
            auto *conn = static_cast<Conn *>(HandleTableGet(&ConnTable(), id));
            if (!conn || conn->cn_tag != kTagConn)
                return false;
            if (!conn->cn_busy.load())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ConnLetGo(SQLHDBC handle)
{
    GlobalGuard guard(GlobalLock());
    auto *conn = static_cast<Conn *>(HandleTableGet(&ConnTable(), HandleFromOdbc(handle)));
    if (conn && conn->cn_tag == kTagConn && conn->cn_heldBy.load() == ThreadMark())
        conn->cn_heldBy.store(0);
}

void SetErrorOnHandle(HandleKind kind, SQLHANDLE handle, uint32_t code)
{
    const HandleId id = HandleFromOdbc(handle);
    GlobalGuard guard(GlobalLock());
    switch (kind) {
    case HandleKind::Dbc:
        if (auto *o = static_cast<Conn *>(HandleTableGet(&ConnTable(), id)); o && o->cn_tag == kTagConn)
            o->cn_error = code;
        break;
    case HandleKind::Stmt:
        if (auto *o = static_cast<Stmt *>(HandleTableGet(&StmtTable(), id)); o && o->st_tag == kTagStmt)
            o->st_error = code;
        break;
    default:
        break;
    }
}
