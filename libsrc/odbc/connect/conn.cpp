// The connection object: allocation, close and release, the SQLGetInfo
// caches and the connection's message queue.  Connecting is in
// conn_open.cpp.
#include "odbc/connect/conn.h"

#include "odbc/common/chain.h"
#include "odbc/connect/conn_dtc.h"
#include "odbc/connect/conn_secret.h"
#include "odbc/connect/env.h"
#include "odbc/desc/desc.h"
#include "odbc/diag/diag.h"
#include "odbc/stmt/stmt.h"
#include "shared/rowset.h"
#include "shared/sqlstate.h"

#include <cstdlib>
#include <new>

namespace {

// Moves the messages of a database-layer handle into a queue, each with the
// list's native code.
uint32_t MoveAgentMessages(const OpTableRef &ops, uint32_t handle, DiagMessage *&queue)
{
    MsgList list{};
    if (OpCall<OpSlot::DRV_GetErrors>(ops, handle, &list) != 0)
        return 0;
    for (uint32_t i = 0; i < list.count; ++i)
        DiagMessagePost(queue, list.texts[i], list.native);
    const uint32_t moved = list.count;
    MsgListFree(list);
    return moved;
}

}  // namespace

Conn *ConnAlloc(Envr *env)
{
    auto *conn = new (std::nothrow) Conn{};
    if (!conn) {
        env->ev_error = kErrMemory;
        return nullptr;
    }
    conn->cn_env = env;
    ChainPush<Conn, &Conn::cn_next, &Conn::cn_prev>(env->ev_connections, conn);
    conn->cn_number = ++env->ev_connCounter;
    // The connection's block holds defaults only: no statement, no handles.
    CursorOptionsInit(&conn->cn_cursor, 0, 0, nullptr, nullptr);
    ConnResetCaches(conn);
    return conn;
}

void ConnResetCaches(Conn *conn)
{
    conn->cn_infoNumeric.fill(0xFFFFFFFFu);
    conn->cn_infoShort.fill(0xFFFF);
    for (char *&text : conn->cn_infoText) {
        free(text);
        text = nullptr;
    }
}

uint32_t ConnGetConversions(Conn *conn, OpTableRef *ref)
{
    return OpCall<OpSlot::GetOpTable>(conn->cn_ops, conn->cn_agentConn, ref);
}

void ConnPostXaOwned(Conn *conn, uint32_t code)
{
    DiagCodePost(conn->cn_messages, code, SQL_ROW_NUMBER_UNKNOWN, SQL_COLUMN_NUMBER_UNKNOWN,
                 ": the connection belongs to an open XA resource manager; the transaction manager's "
                 "xa_close ends it");
}

uint32_t ConnClose(Conn *conn)
{
    if (conn->cn_state == kConnConnected) {
        // The transaction manager drives branches on this session; closing
        // it behind the manager would end them and leave it a dead
        // resource manager.
        if (conn->cn_xaResourceManager) {
            ConnPostXaOwned(conn, kErrInvalidTxnState);
            return kErrInvalidTxnState;
        }
        while (Stmt *stmt = conn->cn_stmts) {
            StmtClose(stmt);
            StmtFree(stmt);
        }
        // A DTC transaction that is still open keeps the branch, with the
        // database connection it runs on, and ends that connection itself
        // when it is over: nothing is left to disconnect here.
        if (!ConnLeaveDtcToTransaction(conn, false)) {
            const uint32_t rc = OpCall<OpSlot::DRV_Disconnect>(conn->cn_ops, conn->cn_agentConn);
            if (rc != 0) {
                ConnAgentMessages(conn, nullptr);
                return rc;
            }
            OpCall<OpSlot::DRV_FreeServer>(conn->cn_ops, conn->cn_server);
        }
        conn->cn_state = kConnAllocated;
        conn->cn_linkLost = false;
        conn->cn_server = 0;
        conn->cn_agentConn = 0;
        // Kept while connected for a DTC enlistment; a new connect brings
        // its own.
        ConnWipeSecrets(conn);
    }
    free(conn->cn_translateLib);
    conn->cn_translateLib = nullptr;
    // The table of conversions belongs to the database layer; only the
    // reference is dropped.
    conn->cn_convs.type = 0;
    // User descriptors of this connection go with it; each leaves the list
    // as it is freed.  Only this connection's own objects are touched: those
    // of other connections may be in use, or being freed, on other threads.
    while (Desc *desc = conn->cn_descs)
        DescFree(desc);
    ConnResetCaches(conn);
    return 0;
}

void ConnWipeSecrets(Conn *conn)
{
    // The option string may hold the DBMS and role passwords.
    for (char **field : {&conn->cn_pwd, &conn->cn_dbopts}) {
        WipeText(*field);
        free(*field);
        *field = nullptr;
    }
}

void ConnFreeStrings(Conn *conn)
{
    ConnWipeSecrets(conn);
    for (char **field : {&conn->cn_dsn, &conn->cn_uid, &conn->cn_dbpath, &conn->cn_dbhost,
                         &conn->cn_svtype, &conn->cn_client}) {
        free(*field);
        *field = nullptr;
    }
}

void ConnFree(Conn *conn)
{
    ConnFreeStrings(conn);
    free(conn->cn_appname);
    conn->cn_appname = nullptr;
    // Normally gone with the close; a connection released without one (a
    // failed allocation) still owns them.
    free(conn->cn_translateLib);
    conn->cn_translateLib = nullptr;
    ConnResetCaches(conn);
    if (Envr *env = conn->cn_env)
        ChainUnlink<Conn, &Conn::cn_next, &Conn::cn_prev>(env->ev_connections, conn);
    DiagMessageListFree(conn->cn_messages);
    conn->cn_messages = nullptr;
    conn->cn_tag = kTagFreed;
    conn->cn_state = kConnFreed;
    HandleTableRemove(&ConnTable(), conn->cn_handle);
    // Inside a call dispatched on this connection the dispatcher still holds
    // the per-connection lock; it deletes the object once it has left it.
    if (conn->cn_busy != conn)
        delete conn;
}

void ConnPostMessage(Conn *conn, const char *text, uint32_t native)
{
    DiagMessagePost(conn->cn_messages, text, native);
}

char *ConnPopMessage(Conn *conn, uint32_t *native)
{
    return DiagMessagePop(conn->cn_messages, native);
}

uint32_t ConnAgentMessages(Conn *conn, Stmt *stmt)
{
    DiagMessage *&queue = stmt ? stmt->st_messages : conn->cn_messages;
    return MoveAgentMessages(conn->cn_ops, conn->cn_agentConn, queue);
}

uint32_t ConnServerMessages(Conn *conn)
{
    return MoveAgentMessages(conn->cn_ops, conn->cn_server, conn->cn_messages);
}
