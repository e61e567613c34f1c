// Threads through both drivers, registered with the Driver Manager as
// applications register them (Threading = 2): two threads on two
// connections, each making and releasing its own handles; threads sharing
// one connection, whose calls the Driver Manager runs one after the other;
// and SQLCancel from another thread, which still reaches a running
// statement.
#include "drivers/e2e_fixture.h"

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

class E2eThreads : public e2e::E2eTest {};

// One thread connects and disconnects a connection of its own (with a user
// descriptor that the disconnect releases) while another allocates and
// frees statements, and with them their descriptors, on the fixture's
// connection.  Closing a connection must not reach the other connection's
// objects.
TEST_P(E2eThreads, ClosingAConnectionLeavesTheObjectsOfAnotherConnectionAlone)
{
    std::atomic<bool> done{false};
    std::atomic<int> churned{0};
    std::thread churn([&] {
        while (!done.load()) {
            SQLHSTMT s = nullptr;
            if (SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &s) != SQL_SUCCESS) {
                ADD_FAILURE() << Diag(SQL_HANDLE_DBC, conn_.dbc);
                break;
            }
            SQLFreeHandle(SQL_HANDLE_STMT, s);
            ++churned;
        }
    });
    for (int i = 0; i < 15 && !HasFailure(); ++i) {
        e2e::Connection cycling(GetParam());
        ASSERT_EQ(cycling.Open(), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, cycling.dbc);
        SQLHDESC desc = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, cycling.dbc, &desc), SQL_SUCCESS);
        cycling.Close();
    }
    done = true;
    churn.join();
    EXPECT_GT(churned.load(), 0);
}

// Threads with a statement each on one connection, and one thread asking
// the connection for an attribute: every call succeeds, as each waits for
// the other calls of the connection instead of being refused beside them.
TEST_P(E2eThreads, ThreadsSharingAConnectionTakeTurns)
{
    constexpr int kStatementThreads = 3;
    constexpr int kQueries = 60;
    std::atomic<int> running{kStatementThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kStatementThreads; ++t) {
        threads.emplace_back([&, t] {
            SQLHSTMT s = nullptr;
            if (SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &s) == SQL_SUCCESS) {
                for (int i = 0; i < kQueries; ++i) {
                    const std::string n = std::to_string(t * 1000 + i);
                    if (!SQL_SUCCEEDED(Exec(s, "SELECT " + n)) || !SQL_SUCCEEDED(SQLFetch(s))) {
                        ADD_FAILURE() << "thread " << t << ": " << StmtDiag(s);
                        break;
                    }
                    EXPECT_EQ(GetText(s, 1).text, n);
                    SQLFreeStmt(s, SQL_CLOSE);
                }
                SQLFreeHandle(SQL_HANDLE_STMT, s);
            } else {
                ADD_FAILURE() << Diag(SQL_HANDLE_DBC, conn_.dbc);
            }
            --running;
        });
    }
    int asked = 0;
    while (running.load() > 0) {
        SQLUINTEGER autocommit = 0;
        if (SQLGetConnectAttr(conn_.dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr) != SQL_SUCCESS) {
            ADD_FAILURE() << Diag(SQL_HANDLE_DBC, conn_.dbc);
            break;
        }
        EXPECT_EQ(autocommit, SQLUINTEGER{SQL_AUTOCOMMIT_ON});
        ++asked;
    }
    for (auto &t : threads)
        t.join();
    EXPECT_GT(asked, 0);
}

// SQLCancel from another thread ends a statement that is running, although
// the other calls of its connection wait for it.
TEST_P(E2eThreads, CancelFromAnotherThreadReachesARunningStatement)
{
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT pg_backend_pid()"))) << StmtDiag();
    const Cell session = (SQLFetch(stmt_), GetText(stmt_, 1));
    SQLFreeStmt(stmt_, SQL_CLOSE);
    auto call = std::async(std::launch::async, [&] { return Exec(stmt_, "SELECT pg_sleep(60)"); });
    // Cancel once the server runs the statement.
    e2e::Connection watcher(GetParam());
    ASSERT_EQ(watcher.Open(), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, watcher.dbc);
    const std::string sleeping = "pid = " + session.text + " AND wait_event = 'PgSleep'";
    for (int i = 0; i < 400 && Count(watcher.dbc, "pg_stat_activity", sleeping) != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(SQLCancel(stmt_), SQL_SUCCESS);
    EXPECT_EQ(call.get(), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY008");
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, E2eThreads, ::testing::Bool(), e2e::DriverName);

}  // namespace
