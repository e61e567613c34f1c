/*
 * Ties a connection to a distributed transaction through a table of dispenser functions registered
 * once for the process. The connection carries the state: cn_dtcDispenser is the handle that
 * create returned, and cn_enlisted is set only after both connecting and enlisting succeeded.
 * ConnEnlistInDtc makes the handle, and every way out ends in ReleaseDispenser, which zeroes it. A
 * nonzero handle therefore implies that a table was registered, which is why the other functions
 * test the handle and not the table.
 */
#include "odbc/connect/conn_dtc.h"

#include "odbc/connect/conn.h"
#include "odbc/connect/env.h"
#include "odbc/diag/diag.h"
#include "shared/optable.h"
#include "shared/sqlstate.h"

namespace {

constexpr uint32_t kErrEnlistment = 170;  // IM932

const DtcDispenserOps *g_dispenser = nullptr;

SQLRETURN Fail(Conn *conn, uint32_t code)
{
    conn->cn_error = code;
    return SQL_ERROR;
}

// Needs a nonzero handle. It leaves cn_enlisted alone, so callers that may have it set clear it
// themselves.
void ReleaseDispenser(Conn *conn)
{
    g_dispenser->release(conn->cn_dtcDispenser);
    conn->cn_dtcDispenser = 0;
}

}  // namespace

void ConnSetDtcDispenser(const DtcDispenserOps *ops) { g_dispenser = ops; }

bool ConnInOpenDtcTransaction(const Conn *conn)
{
    if (!conn->cn_dtcDispenser)
        return false;
    // With no transaction to compare against, Same and Other both mean still open; Over and
    // Unknown count as ended.
    const RdEnlistment e = g_dispenser->enlistment(conn->cn_dtcDispenser, nullptr);
    return e == RdEnlistment::Same || e == RdEnlistment::Other;
}

void ConnDtcStopWaiting(Conn *conn)
{
    if (conn->cn_dtcDispenser)
        g_dispenser->stopWaiting(conn->cn_dtcDispenser);
}

void ConnLeaveDtc(Conn *conn)
{
    if (conn->cn_dtcDispenser)
        ReleaseDispenser(conn);
    conn->cn_enlisted = 0;
}

bool ConnLeaveDtcToTransaction(Conn *conn, bool goesOn)
{
    if (!goesOn) {
        // The takeover has to come before ConnLeaveDtc, which releases the handle it needs.
        const bool taken = conn->cn_dtcDispenser &&
                           g_dispenser->takeOver(conn->cn_dtcDispenser, conn->cn_server, conn->cn_agentConn) == 1;
        ConnLeaveDtc(conn);
        if (taken) {
            // The dispenser now owns both handles; zeroing them keeps the connection from using or
            // freeing them.
            conn->cn_server = 0;
            conn->cn_agentConn = 0;
        }
        return taken;
    }
    uint32_t server = 0, agentConn = 0;
    // The order of the tests matters: a second connection is opened only for an open transaction,
    // and closed again below unless takeOver returns 1.
    if (ConnInOpenDtcTransaction(conn) && ConnOpenSecond(conn, server, agentConn) &&
        g_dispenser->takeOver(conn->cn_dtcDispenser, server, agentConn) != 1) {
        // Over meanwhile: the second connection is not needed.
        OpCall<OpSlot::DRV_Disconnect>(conn->cn_ops, agentConn);
        OpCall<OpSlot::DRV_FreeServer>(conn->cn_ops, server);
    }
    ConnLeaveDtc(conn);
    return false;
}

SQLRETURN ConnEnlistInDtc(Conn *conn, void *transaction)
{
    const uint32_t version = conn->cn_env ? conn->cn_env->ev_odbcVersion : 3;
    if (version < 3 || !conn->cn_hasXa)
        return Fail(conn, kErrNotSupported);
    if (conn->cn_state != kConnConnected)
        return Fail(conn, kErrNotOpen);

    if (!transaction) {
        // A set mark implies a nonzero handle, so the release below is valid.
        if (!conn->cn_enlisted)
            return Fail(conn, kErrInvalidTxnState);
        ReleaseDispenser(conn);
        conn->cn_enlisted = 0;
        return SQL_SUCCESS;
    }
    if (conn->cn_dtcDispenser) {
        switch (g_dispenser->enlistment(conn->cn_dtcDispenser, transaction)) {
        case RdEnlistment::Same:
            return SQL_SUCCESS;
        case RdEnlistment::Other:
            // Its work belongs to the transaction still open; a second one
            // cannot take the connection over.
            DiagCodePost(conn->cn_messages, kErrInvalidTxnState, SQL_ROW_NUMBER_UNKNOWN, SQL_COLUMN_NUMBER_UNKNOWN,
                         ": the connection is enlisted in another distributed transaction that has not ended");
            return Fail(conn, kErrInvalidTxnState);
        case RdEnlistment::Over:
        case RdEnlistment::Unknown:
            // The earlier transaction is over: the connection becomes a
            // resource of the new one.
            ReleaseDispenser(conn);
            conn->cn_enlisted = 0;
            break;
        }
    }
    if (!g_dispenser || g_dispenser->init() != 0)
        return Fail(conn, kErrEnlistment);

    // The dispenser gets the connection's data source, user and password as
    // values; it builds whatever connect text its coordinator needs itself.
    const RdConnectValues values{conn->cn_dsn ? conn->cn_dsn : "", conn->cn_uid ? conn->cn_uid : "",
                                 conn->cn_pwd ? conn->cn_pwd : ""};
    // The handle is stored before the two calls below so that a failure in either can release it.
    // The operation table and both locks go by address, so the dispenser works on the connection's
    // own.
    conn->cn_dtcDispenser = g_dispenser->create(transaction, conn->cn_server, conn->cn_agentConn,
                                      &conn->cn_ops, &conn->cn_dtcLock, &conn->cn_lock, values);
    if (!conn->cn_dtcDispenser)
        return Fail(conn, kErrEnlistment);
    // Here 0 means success, unlike takeOver's 1; rmEnlist runs only after rmConnect succeeded.
    if (g_dispenser->rmConnect(conn->cn_dtcDispenser) == 0 && g_dispenser->rmEnlist(conn->cn_dtcDispenser) == 0) {
        conn->cn_enlisted = 1;
        return SQL_SUCCESS;
    }
    ReleaseDispenser(conn);
    // The database layer's reason (a local transaction in progress, say)
    // comes first.
    ConnAgentMessages(conn, nullptr);
    return Fail(conn, kErrEnlistment);
}
