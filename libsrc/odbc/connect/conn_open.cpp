// ConnOpen: turning a configured, unconnected connection into a connected
// one.
//
// The connection's holder is stacked afresh for every connect, the database
// layer gets a server handle and then a connection made from the block of
// parameters that the connect collected, and the layer's capability mask is
// read into the flags that choose the core's code paths.  Every failure
// leaves the connection in state 1 with its reasons queued on it.
#include "odbc/connect/conn.h"

#include "odbc/common/trace.h"
#include "odbc/connect/env.h"
#include "odbc/dispatch/dispatch.h"
#include "shared/agent_options.h"
#include "shared/locks.h"
#include "shared/record_helpers.h"
#include "shared/sqlstate.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

OpTableSource g_opTableSource = nullptr;

// One capability flag, its bit in the mask and the information code asked
// instead when the layer does not answer the mask (0: none).
struct Capability {
    uint32_t Conn::*flag;
    uint32_t bit;
    uint32_t fallback;
};

// Rows in the order the fallback codes are asked.
constexpr std::array<Capability, 14> kCapabilities{{
    {&Conn::cn_needbind, kCapNeedBind, 0x22010002},
    {&Conn::cn_hasMoreRes, kCapMoreResults, 0x22010003},
    {&Conn::cn_hasParamOp, kCapParamOp, 0x22010004},
    {&Conn::cn_hasScrlCurs, kCapScrollCursors, 0x22010006},
    {&Conn::cn_hasDynMixCurs, kCapDynMixCursors, 0x22010008},
    {&Conn::cn_hasV2DAE, kCapV2DataAtExec, 0x2201000a},
    {&Conn::cn_spOutDeferFetch, kCapOutDeferFetch, 0x22010005},
    {&Conn::cn_hasExecute2, kCapExecute2, 0x2201000e},
    {&Conn::cn_hasConvertInfo, kCapConvertInfo, 0},
    {&Conn::cn_hasDescribeColsEx, kCapDescribeColsEx, 0},
    {&Conn::cn_hasExecute2Named, kCapExecute2Named, 0},
    {&Conn::cn_hasMaxLength, kCapMaxLength, 0},
    {&Conn::cn_hasXa, kCapXa, 0},
    {&Conn::cn_hasFailover, kCapFailover, 0},
}};

// The flags traced after a connect, in their trace order.
struct TracedFlag {
    const char *format;
    uint32_t Conn::*flag;
};
constexpr std::array<TracedFlag, 8> kTracedFlags{{
    {"cn_needbind=%d", &Conn::cn_needbind},
    {"cn_hasMoreRes=%d", &Conn::cn_hasMoreRes},
    {"cn_hasParamOp=%d", &Conn::cn_hasParamOp},
    {"cn_hasScrlCurs=%d", &Conn::cn_hasScrlCurs},
    {"cn_hasDynMixCurs=%d", &Conn::cn_hasDynMixCurs},
    {"cn_hasV2DAE=%d", &Conn::cn_hasV2DAE},
    {"cn_spOutDeferFetch=%d", &Conn::cn_spOutDeferFetch},
    {"cn_hasExecute2=%d", &Conn::cn_hasExecute2},
}};

// A 32-bit answer of the database layer; false when it has none.
bool AskNumber(Conn *conn, uint32_t code, uint32_t &value)
{
    uint32_t answer = 0;
    uint16_t length = 0;
    if (OpCall<OpSlot::DRV_GetInfo>(conn->cn_ops, conn->cn_agentConn, code, &answer,
                                    uint16_t{sizeof answer}, &length) != 0)
        return false;
    value = answer;
    return true;
}

void Fail(Conn *conn, const char *text)
{
    if (TraceOn())
        DebugLog("ConnOpen: %s", text);
    ConnPostMessage(conn, text, 0);
}

void ReleaseServer(Conn *conn)
{
    OpCall<OpSlot::DRV_FreeServer>(conn->cn_ops, conn->cn_server);
    conn->cn_server = 0;
    conn->cn_agentConn = 0;
}

void ReadCapabilities(Conn *conn)
{
    for (const Capability &c : kCapabilities)
        conn->*c.flag = 0;
    uint32_t mask = 0;
    if (AskNumber(conn, kInfoCapabilities, mask)) {
        for (const Capability &c : kCapabilities)
            conn->*c.flag = (mask & c.bit) ? 1 : 0;
        if (mask & kCapAutocommit)
            conn->cn_flags |= kConnAutocommit;
        else
            conn->cn_flags &= static_cast<uint16_t>(~kConnAutocommit);
        return;
    }
    for (const Capability &c : kCapabilities) {
        uint32_t value = 0;
        if (c.fallback && AskNumber(conn, c.fallback, value) && value != 0)
            conn->*c.flag = 1;
    }
    uint32_t autocommit = 0;
    conn->cn_flags &= static_cast<uint16_t>(~kConnAutocommit);
    if (AskNumber(conn, kInfoAutocommit, autocommit) && autocommit != 0)
        conn->cn_flags |= kConnAutocommit;
}

// Autocommit as the application set it wins over the session's own
// default (NOAC, the database layer's answer).  When the layer refuses the
// change the flag keeps saying what the session does.  The layer's code.
uint32_t ApplyAutocommit(Conn *conn)
{
    if (conn->cn_appAutocommit < 0)
        return 0;
    const uint32_t wanted = conn->cn_appAutocommit ? 1 : 0;
    if (wanted == ((conn->cn_flags & kConnAutocommit) ? 1u : 0u))
        return 0;
    if (const uint32_t rc = OpCall<OpSlot::DRV_SetInfo>(conn->cn_ops, conn->cn_agentConn, kInfoAutocommit, &wanted))
        return rc;
    if (wanted)
        conn->cn_flags |= kConnAutocommit;
    else
        conn->cn_flags &= static_cast<uint16_t>(~kConnAutocommit);
    return 0;
}

// A setting the connect sends after the login may be refused, and the
// session goes on with its own; but a request that finds the session gone
// (the server ended it, the link failed) fails the connect, which never
// hands back a lost session.  The request's messages are the connect's.
bool GivenUpAsLost(Conn *conn, uint32_t rc)
{
    if (rc != kErrLinkFailure && rc != kErrFailureInTxn)
        return false;
    if (TraceOn())
        DebugLog("ConnOpen: the session was lost during its setup (%u)", static_cast<unsigned>(rc));
    ConnAgentMessages(conn, nullptr);
    OpCall<OpSlot::DRV_Disconnect>(conn->cn_ops, conn->cn_agentConn);
    ReleaseServer(conn);
    conn->cn_state = kConnAllocated;
    conn->cn_error = rc;
    return true;
}

// The login block of the connection, borrowing its strings for the call;
// `empty` and `defaultDsn` stand in for what it does not hold.
ConnectInfo LoginOf(Conn *conn, char *empty, char *defaultDsn)
{
    auto orEmpty = [&](char *s) { return s ? s : empty; };
    ConnectInfo info{};
    info.server = orEmpty(conn->cn_dbhost);
    info.client = orEmpty(conn->cn_client);
    info.serverType = orEmpty(conn->cn_svtype);
    info.database = orEmpty(conn->cn_dbpath);
    info.dataSource = conn->cn_dsn ? conn->cn_dsn : defaultDsn;
    info.options = orEmpty(conn->cn_dbopts);
    info.readOnly = (conn->cn_flags & kConnReadOnly) ? 1 : 0;
    info.user = orEmpty(conn->cn_uid);
    info.password = orEmpty(conn->cn_pwd);
    info.timeout = static_cast<uint16_t>(std::min<uint32_t>(conn->cn_loginTimeout, UINT16_MAX));
    info.further = empty;
    info.application = orEmpty(conn->cn_appname);
    return info;
}

}  // namespace

void ConnSetOpTableSource(OpTableSource source) { g_opTableSource = source; }

void ConnOpen(Conn *conn, char form)
{
    if (conn->cn_state != kConnAllocated) {
        conn->cn_error = kErrSequence;
        return;
    }
    conn->cn_server = 0;
    conn->cn_agentConn = 0;
    conn->cn_error = kErrConnectRejected;

    const uint32_t stacked =
        g_opTableSource ? g_opTableSource(conn->cn_ops) : AgentGetOpTableRef(conn->cn_ops);
    if (stacked != 0) {
        Fail(conn, "Unable to initialize driver");
        return;
    }
    CallLockLatch(conn->cn_ops);

    AllocServerInfo serverInfo{conn->cn_client ? conn->cn_client : "",
                               conn->cn_svtype ? conn->cn_svtype : ""};
    uint32_t server = 0;
    if (OpCall<OpSlot::DRV_AllocServer>(conn->cn_ops, &serverInfo, &server) != 0) {
        conn->cn_server = 0;
        Fail(conn, "Unable to allocate server handle");
        return;
    }
    conn->cn_server = server;

    conn->cn_narrowSession = 0;
    if (form == 'W') {
        const char *old = conn->cn_client ? conn->cn_client : "";
        const size_t markerLength = sizeof kUnicodeClientMarker - 1;
        auto *client = static_cast<char *>(malloc(markerLength + strlen(old) + 1));
        if (!client) {
            ConnPostMessage(conn, "Unable to allocate memory", 0);
            ReleaseServer(conn);
            return;
        }
        memcpy(client, kUnicodeClientMarker, markerLength);
        strcpy(client + markerLength, old);
        free(conn->cn_client);
        conn->cn_client = client;
    }

    // Read-only access chosen by the application makes the session
    // read-only as the READONLY keyword does; either is enough.
    if (conn->cn_appReadOnly == 1)
        conn->cn_flags |= kConnReadOnly;

    // The block borrows the connection's strings for the call; the database
    // layer copies what it keeps.
    char empty[1] = "";
    char defaultDsn[] = "Default";
    ConnectInfo info = LoginOf(conn, empty, defaultDsn);

    uint32_t agentConn = 0;
    const uint32_t rc = OpCall<OpSlot::DRV_Connect>(conn->cn_ops, conn->cn_server, &info, &agentConn);
    conn->cn_error = rc;
    if (rc != 0) {
        if (TraceOn())
            DebugLog("ConnOpen: %s", "Unable to allocate connection handle");
        conn->cn_agentConn = agentConn;
        ConnAgentMessages(conn, nullptr);
        ConnServerMessages(conn);
        ReleaseServer(conn);
        return;
    }
    conn->cn_agentConn = agentConn;

    if (form == 'W') {
        uint32_t unicode = 0;
        if (AskNumber(conn, kInfoUnicodeSession, unicode) && unicode != 1)
            conn->cn_narrowSession = 1;
    }

    conn->cn_state = kConnConnected;
    conn->cn_linkLost = false;
    conn->cn_error = 0;
    conn->cn_convs.type = kOpTypeConversions;
    if (ConnGetConversions(conn, &conn->cn_convs) != 0) {
        conn->cn_convs.type = 0;
        if (TraceOn())
            DebugLog("GetOpTable failed for type %d", static_cast<int>(kOpTypeConversions));
    }

    ReadCapabilities(conn);
    if (GivenUpAsLost(conn, ApplyAutocommit(conn)))
        return;
    if (TraceOn()) {
        for (const TracedFlag &f : kTracedFlags)
            DebugLog(f.format, static_cast<int>(conn->*f.flag));
        DebugLog("autocommit=%d", (conn->cn_flags & kConnAutocommit) ? 1 : 0);
    }

    // An isolation level chosen before the connect is sent now; otherwise,
    // or when the layer refuses it, the session's own level is kept.
    bool isolationSet = false;
    if (conn->cn_txnIsolation != 0) {
        const uint32_t level = conn->cn_txnIsolation;
        const uint32_t rc = OpCall<OpSlot::DRV_SetInfo>(conn->cn_ops, conn->cn_agentConn, kInfoIsolation, &level);
        if (GivenUpAsLost(conn, rc))
            return;
        isolationSet = rc == 0;
    }
    if (!isolationSet) {
        uint32_t level = 0;
        if (AskNumber(conn, kInfoIsolation, level) && level != 0)
            conn->cn_txnIsolation = level;
    }

    // A connection timeout chosen before the connect holds from now on; a
    // layer that cannot keep it leaves the connection without one.
    if (conn->cn_connectionTimeout != 0 &&
        OpCall<OpSlot::DRV_SetInfo>(conn->cn_ops, conn->cn_agentConn, kInfoConnectionTimeout,
                                    &conn->cn_connectionTimeout) != 0)
        conn->cn_connectionTimeout = 0;

    const uint32_t version = conn->cn_env ? conn->cn_env->ev_odbcVersion : 3;
    if (GivenUpAsLost(conn, OpCall<OpSlot::DRV_SetInfo>(conn->cn_ops, conn->cn_agentConn, kInfoOdbcVersion, &version)))
        return;
}

bool ConnOpenSecond(Conn *conn, uint32_t &server, uint32_t &agentConn)
{
    std::lock_guard<RecursiveLock> guard(ConnectLock());
    AllocServerInfo serverInfo{conn->cn_client ? conn->cn_client : "", conn->cn_svtype ? conn->cn_svtype : ""};
    server = 0;
    agentConn = 0;
    if (OpCall<OpSlot::DRV_AllocServer>(conn->cn_ops, &serverInfo, &server) != 0)
        return false;
    char empty[1] = "";
    char defaultDsn[] = "Default";
    ConnectInfo info = LoginOf(conn, empty, defaultDsn);
    // The pending settings are some other connect's business (or none).
    AgentOptions &pending = PendingAgentOptions();
    const AgentOptions kept = pending;
    pending = AgentOptions{};
    const uint32_t rc = OpCall<OpSlot::DRV_Connect>(conn->cn_ops, server, &info, &agentConn);
    pending = kept;
    if (rc != 0) {
        // The layer's messages stay on its server handle, which goes.
        OpCall<OpSlot::DRV_FreeServer>(conn->cn_ops, server);
        server = 0;
        agentConn = 0;
        return false;
    }
    return true;
}
