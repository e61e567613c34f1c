/*
 * Implements the connect parameters and the test fixture on top of the agent's ING_ functions.
 * TryConnect takes a new server reference from Server, lends the parameter texts to a ConnectInfo
 * and connects; the handles go into servers_ and conns_. Disconnect and FreeServer take them out
 * again, and TearDown releases what is left, connections before servers. Exec and Value skip the
 * ING_ layer: they look up the connection and run SQL directly on its session and transaction.
 */
#include "agent_fixture.h"

#include "drv_ingii/oneshot.h"
#include "drv_ingii/transaction.h"
#include "harness/server_env.h"
#include "shared/diag_queue.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace agenttest {

namespace {

char *Text(std::string &s) { return s.data(); }

// A missing value gives a null pointer and an empty string a pointer to an empty text, so the two
// stay distinct in the connect block.
char *Optional(std::optional<std::string> &s) { return s ? s->data() : nullptr; }

std::string Env(const char *name, const char *fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? v : fallback;
}

}  // namespace

ConnectInfo ConnectParams::info()
{
    // The pointers lead into this object's strings, so the result may be used while this object
    // lives and its strings stay unchanged.
    ConnectInfo ci{};
    ci.server = Text(server_);
    ci.client = Text(client);
    ci.serverType = Text(serverType_);
    ci.database = Optional(database);
    ci.dataSource = Text(dsn_);
    ci.options = Text(options);
    ci.readOnly = readOnly;
    ci.user = Optional(user);
    ci.password = Optional(password);
    ci.further = Text(further_);
    ci.application = Text(application_);
    return ci;
}

ConnectParams DefaultParams()
{
    vnxtest::ApplyServerEnvironment();
    ConnectParams p;
    p.database = Env("PGDATABASE", "vnxtest");
    p.user = Env("PGUSER", "");
    p.password = "";
    return p;
}

ConnectParams TcpParams(const std::string &password)
{
    ConnectParams p = DefaultParams();
    p.database = "localhost::" + *p.database;
    p.password = password;
    return p;
}

std::string UnicodeClient() { return std::string("W\x7f\x01\x01"); }

Messages Errors(uint32_t handle)
{
    Messages m;
    MsgList list{};
    m.rc = ING_GetErrors(handle, &list);
    m.native = list.native;
    for (uint32_t i = 0; i < list.count; ++i)
        m.texts.push_back(list.texts[i] ? list.texts[i] : "");
    MsgListFree(list);
    return m;
}

void AgentTest::SetUp()
{
    vnxtest::ApplyServerEnvironment();
    PendingAgentOptions() = AgentOptions{};
}

void AgentTest::TearDown()
{
    for (uint32_t c : conns_)
        ING_Disconnect(c);
    conns_.clear();
    for (uint32_t s : servers_)
        ING_FreeServer(s);
    servers_.clear();
    // The texts must be freed before the reset below overwrites their pointers.
    free(PendingAgentOptions().initSqlFile);
    free(PendingAgentOptions().dbmsName);
    PendingAgentOptions() = AgentOptions{};
    EXPECT_EQ(AgentServerRefs(), 0u) << "a test left a server reference behind";
}

uint32_t AgentTest::Server()
{
    uint32_t server = 0;
    EXPECT_EQ(ING_AllocServer(nullptr, &server), 0u);
    servers_.push_back(server);
    return server;
}

uint32_t AgentTest::TryConnect(ConnectParams params, uint32_t &conn)
{
    const uint32_t server = Server();
    ConnectInfo ci = params.info();
    conn = 0;
    const uint32_t rc = ING_Connect(server, &ci, &conn);
    if (rc == 0)
        conns_.push_back(conn);
    return rc;
}

uint32_t AgentTest::Connect(ConnectParams params)
{
    uint32_t conn = 0;
    const uint32_t rc = TryConnect(std::move(params), conn);
    if (rc != 0) {
        std::string why;
        // The messages of a failed connect are read from its server reference, which TryConnect
        // has just put last in servers_.
        for (const auto &t : Errors(servers_.back()).texts)
            why += t + "\n";
        ADD_FAILURE() << "connect failed with " << rc << ":\n" << why;
    }
    return conn;
}

void AgentTest::Disconnect(uint32_t conn)
{
    EXPECT_EQ(ING_Disconnect(conn), 0u);
    // Without this, TearDown would disconnect the handle a second time.
    conns_.erase(std::remove(conns_.begin(), conns_.end(), conn), conns_.end());
}

void AgentTest::FreeServer(uint32_t server)
{
    EXPECT_EQ(ING_FreeServer(server), 0u);
    auto it = std::find(servers_.begin(), servers_.end(), server);
    if (it != servers_.end())
        servers_.erase(it);
}

AgentConn *AgentTest::ConnOf(uint32_t conn) { return AgentFindConn(conn); }

uint32_t AgentTest::Exec(uint32_t conn, const std::string &sql)
{
    AgentConn *c = AgentFindConn(conn);
    if (!c)
        return 21;
    const uint32_t rc = IIExecImmediate(&c->apiConn, &c->apiTran, sql.c_str(), nullptr, &c->errors);
    // A failed statement returns its own code and skips the StatementDone event.
    return rc != 0 ? rc : AgentTxnEvent(c, TxnEvent::StatementDone);
}

std::string AgentTest::Value(uint32_t conn, const std::string &sql)
{
    AgentConn *c = AgentFindConn(conn);
    if (!c)
        return "(no connection)";
    SelectRow row;
    const uint32_t rc = IISelectRow(&c->apiConn, &c->apiTran, sql.c_str(), &row, &c->errors);
    if (rc != 0)
        return "(error " + std::to_string(rc) + ")";
    // No row and a NULL first column both read as "(null)".
    return row.count > 0 && row.texts[0] ? row.texts[0] : "(null)";
}

std::string AgentTest::Unique(const std::string &prefix)
{
    return prefix + "_" + std::to_string(getpid());
}

}  // namespace agenttest
