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

// One thread makes many statements at once on a connection of its own, so
// that the table of statement handles grows while it is read, and frees
// them again; meanwhile another thread asks its statement on the fixture's
// connection about its result.  Every call of the asking thread finds its
// statement.
TEST_P(E2eThreads, StatementsMadeOnOneConnectionLeaveAnotherConnectionsCallsAlone)
{
    e2e::Connection other(GetParam());
    ASSERT_EQ(other.Open(), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, other.dbc);
    SQLHSTMT reader = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &reader), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(reader, "SELECT 4711, 815"))) << StmtDiag(reader);

    std::atomic<bool> done{false};
    std::thread maker([&] {
        constexpr int kRounds = 4;
        constexpr int kStatements = 300;
        for (int round = 0; round < kRounds && !done.load(); ++round) {
            std::vector<SQLHSTMT> made;
            for (int i = 0; i < kStatements; ++i) {
                SQLHSTMT s = nullptr;
                if (SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &s) != SQL_SUCCESS) {
                    ADD_FAILURE() << Diag(SQL_HANDLE_DBC, other.dbc);
                    break;
                }
                made.push_back(s);
            }
            for (SQLHSTMT s : made)
                SQLFreeHandle(SQL_HANDLE_STMT, s);
        }
        done = true;
    });
    int reads = 0;
    while (!done.load()) {
        SQLSMALLINT columns = 0;
        if (SQLNumResultCols(reader, &columns) != SQL_SUCCESS) {
            ADD_FAILURE() << StmtDiag(reader);
            done = true;
            break;
        }
        EXPECT_EQ(columns, 2);
        ++reads;
    }
    maker.join();
    EXPECT_GT(reads, 0);
    SQLFreeHandle(SQL_HANDLE_STMT, reader);
    other.Close();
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

// A cancel reaches the statement it was made for and no other: the thread
// whose statement was cancelled goes straight on with quick statements on
// the same connection, while the cancelling thread may still be returning,
// and every one of them completes.  A query, a statement that returns no
// rows and one with a parameter, each a few rounds, since a late cancel
// would hit only now and then.
TEST_P(E2eThreads, ACancelReachesTheRunningStatementAndNoneAfterIt)
{
    const std::string t = NewTable("a integer");
    ASSERT_FALSE(t.empty());
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT pg_backend_pid()"))) << StmtDiag();
    const Cell session = (SQLFetch(stmt_), GetText(stmt_, 1));
    SQLFreeStmt(stmt_, SQL_CLOSE);
    e2e::Connection watcher(GetParam());
    ASSERT_EQ(watcher.Open(), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, watcher.dbc);
    const std::string sleeping = "pid = " + session.text + " AND wait_event = 'PgSleep'";
    const struct {
        std::string sql;
        bool parameter;
    } statements[] = {
        {"SELECT 1 FROM pg_sleep(60)", false},
        {"INSERT INTO " + t + " SELECT 1 FROM pg_sleep(60)", false},
        {"INSERT INTO " + t + " SELECT ? FROM pg_sleep(60)", true},
    };
    constexpr int kRounds = 3;
    constexpr int kFollowers = 40;
    SQLINTEGER one = 1;
    for (const auto &st : statements) {
        for (int round = 0; round < kRounds && !HasFailure(); ++round) {
            SCOPED_TRACE(st.sql + ", round " + std::to_string(round));
            if (st.parameter)
                ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &one, 0,
                                           nullptr),
                          SQL_SUCCESS);
            auto worker = std::async(std::launch::async, [&] {
                std::vector<std::string> failures;
                const SQLRETURN rc = Exec(stmt_, st.sql);
                if (rc != SQL_ERROR || State(SQL_HANDLE_STMT, stmt_) != "HY008")
                    failures.push_back("the statement returned " + std::to_string(rc) + ": " + StmtDiag());
                Reset(stmt_);
                for (int i = 0; i < kFollowers; ++i) {
                    const std::string n = std::to_string(i);
                    if (!SQL_SUCCEEDED(Exec(stmt_, "SELECT " + n)) || !SQL_SUCCEEDED(SQLFetch(stmt_)))
                        failures.push_back("SELECT " + n + ": " + StmtDiag());
                    else if (GetText(stmt_, 1).text != n)
                        failures.push_back("SELECT " + n + " read " + GetText(stmt_, 1).text);
                    SQLFreeStmt(stmt_, SQL_CLOSE);
                }
                return failures;
            });
            // However loaded the machine, the cancel comes once the server
            // runs the statement.
            bool running = false;
            for (int i = 0; i < 3000 && !(running = Count(watcher.dbc, "pg_stat_activity", sleeping) == 1); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_TRUE(running) << "the statement did not start within a minute";
            EXPECT_EQ(SQLCancel(stmt_), SQL_SUCCESS);
            ASSERT_EQ(worker.wait_for(std::chrono::seconds(60)), std::future_status::ready)
                << "the cancel did not reach the statement";
            for (const std::string &f : worker.get())
                ADD_FAILURE() << f;
        }
    }
    EXPECT_EQ(Count(conn_.dbc, t), 0);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, E2eThreads, ::testing::Bool(), e2e::DriverName);

}  // namespace
