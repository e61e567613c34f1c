// Fixture of the agent's tests against the private server: server
// references and connections made through the agent's slot functions, SQL
// run on a connection's session the way the agent runs its own statements,
// and the messages of a handle as the core receives them.
#pragma once

#include "drv_ingii/connection.h"
#include "drv_ingii/env.h"
#include "drv_ingii/info.h"
#include "drv_ingii/transaction.h"
#include "harness/server_env.h"
#include "shared/agent_options.h"
#include "shared/record_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace agenttest {

// The connect block's texts; `info()` lends them to a ConnectInfo.
struct ConnectParams {
    std::string client;
    std::optional<std::string> database;  // nullopt: no database given
    std::string options;
    uint32_t readOnly = 0;
    std::optional<std::string> user;
    std::optional<std::string> password;

    ConnectInfo info();

private:
    std::string server_, serverType_, dsn_ = "test", further_, application_ = "agenttest";
};

// The test database with the server's own user, as the data sources name it.
ConnectParams DefaultParams();
// The same over TCP (node localhost), where the server checks passwords.
ConnectParams TcpParams(const std::string &password);
// The client string of a connect through the wide entry points.
std::string UnicodeClient();

struct Messages {
    uint32_t rc = 0;
    uint32_t native = 0;
    std::vector<std::string> texts;
};
// DRV_GetErrors of a handle.
Messages Errors(uint32_t handle);

class AgentTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A server reference (released at tear-down unless released before).
    uint32_t Server();
    // Connects; the connection is disconnected at tear-down unless the test
    // did it.  Fails the test when the connect does not succeed.
    uint32_t Connect(ConnectParams params = DefaultParams());
    // The connect's result without failing the test; a connection made is
    // recorded for tear-down.
    uint32_t TryConnect(ConnectParams params, uint32_t &conn);
    void Disconnect(uint32_t conn);
    void FreeServer(uint32_t server);

    static AgentConn *ConnOf(uint32_t conn);
    // Runs one statement on the connection's session, ended as the agent
    // ends a statement (committed in autocommit mode); the agent's code.
    static uint32_t Exec(uint32_t conn, const std::string &sql);
    // The first column of a one-row query on the connection's session.
    static std::string Value(uint32_t conn, const std::string &sql);

    // A name for this process's own objects.
    static std::string Unique(const std::string &prefix);

    std::vector<uint32_t> servers_;
    std::vector<uint32_t> conns_;
};

}  // namespace agenttest
