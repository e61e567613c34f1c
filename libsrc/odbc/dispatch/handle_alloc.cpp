/*
 * Builds and tears down environments, connections, statements and descriptors on behalf of the
 * dispatched calls. The allocators share one order: check the output pointer, null it, construct
 * the object, add it to its table, note the id in the object, then hand the id out. Failures that
 * have a code to report leave it on the parent object, while an environment has no parent and
 * yields a bare SQL_ERROR. The release paths close first and free second, and a refused close
 * leaves the object in place.
 */
#include "odbc/dispatch/handle_alloc.h"

#include "odbc/common/trace.h"
#include "odbc/connect/conn.h"
#include "odbc/connect/env.h"
#include "odbc/desc/desc.h"
#include "odbc/stmt/stmt.h"
#include "shared/locks.h"
#include "shared/sqlstate.h"

#include <mutex>

namespace {

void StoreHandle(SQLHANDLE *out, HandleId id) { *out = HandleToOdbc(id); }

SQLRETURN AllocEnvironment(SQLHANDLE *out, bool odbc3, const char *traceText)
{
    if (!out)
        return SQL_ERROR;
    *out = nullptr;
    Envr *env = EnvrAlloc();
    if (!env)
        return SQL_ERROR;
    // Set before EnvrOpen, so the environment is opened with its version already chosen. With
    // `odbc3` false the value from EnvrAlloc stands.
    if (odbc3)
        env->ev_odbcVersion = 3;
    EnvrOpen(env);
    // Success is judged by the state EnvrOpen leaves behind. No handle exists yet to carry a
    // diagnostic, so the reason goes only to the trace.
    if (env->ev_state != kEnvOpen) {
        if (TraceOn())
            DebugLog("%s", traceText);
        EnvrFree(env);
        return SQL_ERROR;
    }
    HandleId id = 0;
    if (HandleTableAdd(EnvTable(), id, env) != 0) {
        EnvrFree(env);
        return SQL_ERROR;
    }
    env->ev_handle = id;
    StoreHandle(out, id);
    return SQL_SUCCESS;
}

SQLRETURN AllocConnection(Envr *env, SQLHANDLE *out)
{
    if (!out) {
        env->ev_error = kErrInvalidArgument;
        return SQL_ERROR;
    }
    *out = nullptr;
    Conn *conn = ConnAlloc(env);
    if (!conn)
        return SQL_ERROR;
    HandleId id = 0;
    // HandleTableAdd returns 0 on success and otherwise an error code, which is kept on the
    // environment because the connection is freed here.
    if (uint32_t rc = HandleTableAdd(ConnTable(), id, conn)) {
        ConnFree(conn);
        env->ev_error = rc;
        return SQL_ERROR;
    }
    conn->cn_handle = id;
    StoreHandle(out, id);
    return SQL_SUCCESS;
}

SQLRETURN AllocStatement(Conn *conn, SQLHANDLE *out)
{
    if (!out) {
        conn->cn_error = kErrInvalidArgument;
        return SQL_ERROR;
    }
    *out = nullptr;
    // Tested after the output was nulled, so a caller on an unconnected handle gets a null
    // statement handle as well as the error.
    if (conn->cn_state != kConnConnected) {
        conn->cn_error = kErrNotOpen;
        return SQL_ERROR;
    }
    Stmt *stmt = StmtAlloc(conn);
    if (!stmt)
        return SQL_ERROR;
    HandleId id = 0;
    // Declared outside the block so that the result outlives the lock, which covers the insertion
    // alone and not the cleanup below.
    uint32_t rc;
    {
        // The statement table changes only under the global lock, so that
        // every call's lookup, made under it, needs no lock of the table.
        std::lock_guard<RecursiveLock> guard(GlobalLock());
        rc = HandleTableAdd(StmtTable(), id, stmt);
    }
    if (rc) {
        StmtFree(stmt);
        conn->cn_error = rc;
        return SQL_ERROR;
    }
    stmt->st_handle = id;
    StoreHandle(out, id);
    return SQL_SUCCESS;
}

SQLRETURN FreeEnvironment(Envr *env)
{
    // All connections are checked before EnvrClose starts, so one busy connection refuses the call
    // while the others are still untouched.
    for (Conn *conn = env->ev_connections; conn; conn = conn->cn_next) {
        if (conn->cn_busy) {
            env->ev_error = kErrSequence;
            return SQL_ERROR;
        }
    }
    // A connection that could not be closed keeps its environment.
    if (EnvrClose(env) != 0)
        return SQL_ERROR;
    EnvrFree(env);
    return SQL_SUCCESS;
}

SQLRETURN FreeConnection(Conn *conn)
{
    // A connected connection that belongs to an XA resource manager can't be freed from here; it
    // stays open and the call fails with a sequence error.
    if (conn->cn_state == kConnConnected && conn->cn_xaResourceManager) {
        ConnPostXaOwned(conn, kErrSequence);
        conn->cn_error = kErrSequence;
        return SQL_ERROR;
    }
    if (uint32_t rc = ConnClose(conn)) {
        conn->cn_error = rc;
        return SQL_ERROR;
    }
    // Releasing unlinks the connection from its environment, which
    // environment calls read under the global lock.
    std::lock_guard<RecursiveLock> guard(GlobalLock());
    ConnFree(conn);
    return SQL_SUCCESS;
}

}  // namespace

SQLRETURN AllocHandleEnvImpl(AllocHandleArgs &a)
{
    return AllocEnvironment(a.output, true, "SQLAllocHandle (SQL_HANDLE_ENV): EnvrOpen failed");
}

SQLRETURN AllocEnvImpl(AllocArgs &a)
{
    return AllocEnvironment(a.output, false, "SQLAllocEnv: EnvrOpen failed");
}

SQLRETURN AllocHandleDbcImpl(Envr *env, AllocHandleArgs &a) { return AllocConnection(env, a.output); }
SQLRETURN AllocConnectImpl(Envr *env, AllocArgs &a) { return AllocConnection(env, a.output); }
SQLRETURN AllocHandleStmtImpl(Conn *conn, AllocHandleArgs &a) { return AllocStatement(conn, a.output); }
SQLRETURN AllocStmtImpl(Conn *conn, AllocArgs &a) { return AllocStatement(conn, a.output); }

SQLRETURN AllocHandleDescImpl(Conn *conn, AllocHandleArgs &a)
{
    if (!a.output) {
        conn->cn_error = kErrInvalidArgument;
        return SQL_ERROR;
    }
    *a.output = nullptr;
    if (conn->cn_state != kConnConnected) {
        conn->cn_error = kErrNotOpen;
        return SQL_ERROR;
    }
    // The kDescAllocUser mark is what later lets FreeHandleDescImpl release this descriptor.
    Desc *desc = DescAlloc(kDescUser, kDescAllocUser, nullptr, conn);
    if (!desc)
        return SQL_ERROR;
    HandleId id = 0;
    if (uint32_t rc = HandleTableAdd(DescTable(), id, desc)) {
        DescFree(desc);
        conn->cn_error = rc;
        return SQL_ERROR;
    }
    desc->dc_handle = id;
    StoreHandle(a.output, id);
    return SQL_SUCCESS;
}

SQLRETURN FreeHandleEnvImpl(Envr *env, FreeHandleArgs &) { return FreeEnvironment(env); }
SQLRETURN FreeEnvImpl(Envr *env, FreeHandleArgs &) { return FreeEnvironment(env); }
SQLRETURN FreeHandleDbcImpl(Conn *conn, FreeHandleArgs &) { return FreeConnection(conn); }
SQLRETURN FreeConnectImpl(Conn *conn, FreeHandleArgs &) { return FreeConnection(conn); }

SQLRETURN FreeHandleStmtImpl(Stmt *stmt, FreeHandleArgs &)
{
    StmtClose(stmt);
    StmtFree(stmt);
    return SQL_SUCCESS;
}

SQLRETURN FreeHandleDescImpl(Desc *desc, FreeHandleArgs &)
{
    // Automatically allocated descriptors can't be freed through their own handle; the error is
    // left on the descriptor, which stays valid.
    if (desc->dc_alloc == kDescAllocAuto) {
        desc->dc_error = kErrAutoDescriptor;
        return SQL_ERROR;
    }
    DescFree(desc);
    return SQL_SUCCESS;
}

SQLRETURN FreeStmtImpl(Stmt *stmt, FreeStmtArgs &a)
{
    switch (a.option) {
    case SQL_CLOSE:
        StmtClose(stmt);
        break;
    // Returns directly, because the shared check after the switch would read the freed statement.
    case SQL_DROP:
        StmtClose(stmt);
        StmtFree(stmt);
        return SQL_SUCCESS;
    case SQL_UNBIND:
        StmtUnbindAll(stmt);
        break;
    case SQL_RESET_PARAMS:
        StmtResetParams(stmt);
        break;
    // The accepted options are 0 to 3, so a value such as 4 ends here with nothing changed but the
    // error code.
    default:
        stmt->st_error = kErrOptionRange;
        return SQL_ERROR;
    }
    // The helpers' outcome is read from st_error, so a code left from an earlier call would also
    // turn this into SQL_ERROR.
    return stmt->st_error != 0 ? SQL_ERROR : SQL_SUCCESS;
}

SQLRETURN DisconnectImpl(Conn *conn, FreeHandleArgs &)
{
    if (conn->cn_state != kConnConnected) {
        conn->cn_error = kErrNotOpen;
        return SQL_ERROR;
    }
    if (uint32_t rc = ConnClose(conn)) {
        conn->cn_error = rc;
        return SQL_ERROR;
    }
    // The object and its handle survive a disconnect. A zero from ConnClose is not enough: the
    // state must also be back at kConnAllocated.
    return conn->cn_state == kConnAllocated ? SQL_SUCCESS : SQL_ERROR;
}
