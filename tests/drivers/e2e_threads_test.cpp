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
// the same connection once SQLCancel is back, while the server may still be
// acting on the cancel, and every one of them completes.  A query, a statement that returns no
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
            std::atomic<bool> cancelReturned{false};
            auto worker = std::async(std::launch::async, [&] {
                std::vector<std::string> failures;
                const SQLRETURN rc = Exec(stmt_, st.sql);
                if (rc != SQL_ERROR || State(SQL_HANDLE_STMT, stmt_) != "HY008")
                    failures.push_back("the statement returned " + std::to_string(rc) + ": " + StmtDiag());
                // unixODBC sets the state of a statement that SQLCancel finds
                // idle as the call returns (a follower's fetched cursor then
                // reads as closed: HY010 from the Driver Manager): the
                // followers start once the call is back, while the server may
                // still be acting on the cancel.
                for (int i = 0; i < 60000 && !cancelReturned.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                Reset(stmt_);
                for (int i = 0; i < kFollowers; ++i) {
                    const std::string n = std::to_string(i);
                    if (!SQL_SUCCEEDED(Exec(stmt_, "SELECT " + n)) || !SQL_SUCCEEDED(SQLFetch(stmt_))) {
                        failures.push_back("SELECT " + n + ": " + StmtDiag());
                    } else if (const Cell c = GetText(stmt_, 1); c.text != n) {
                        failures.push_back("SELECT " + n + " read '" + c.text + "', SQLGetData returned " +
                                           std::to_string(c.rc) + ", indicator " + std::to_string(c.indicator) +
                                           ": " + StmtDiag());
                    }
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
            cancelReturned = true;
            ASSERT_EQ(worker.wait_for(std::chrono::seconds(60)), std::future_status::ready)
                << "the cancel did not reach the statement";
            for (const std::string &f : worker.get())
                ADD_FAILURE() << f;
        }
    }
    EXPECT_EQ(Count(conn_.dbc, t), 0);
}

// A parameter array of an INSERT in a transaction, stopped from another
// thread while the server runs one of its sets (a trigger holds that set):
// by SQLCancel, or by the end of the session.  Afterwards the statuses,
// the parameters-processed count and the rows the transaction holds agree:
// the sets reported as done are exactly the rows held, the set after them
// failed and no later set ran.  A cancel undoes the stopped set (or the
// batch it stopped while it was being sent); the end of the session takes
// the transaction, and with it every set, along.
TEST_P(E2eThreads, AParameterArrayStoppedFromAnotherThreadReportsWhatTheTransactionHolds)
{
    const std::string t = NewTable("a integer");
    ASSERT_FALSE(t.empty());
    const std::string hold = t + "_hold";
    Must("CREATE FUNCTION " + hold +
         "() RETURNS trigger LANGUAGE plpgsql AS "
         "'BEGIN IF NEW.a < 0 THEN PERFORM pg_sleep(60); END IF; RETURN NEW; END'");
    Must("CREATE TRIGGER " + hold + " BEFORE INSERT ON " + t + " FOR EACH ROW EXECUTE FUNCTION " + hold + "()");
    e2e::Connection watcher(GetParam());
    ASSERT_EQ(watcher.Open(), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, watcher.dbc);

    constexpr SQLULEN kSets = 5000;
    const struct {
        const char *how;
        bool cancel;  // else the session is ended
        SQLINTEGER held;  // the set the trigger holds (its value is negative)
    } cases[] = {
        {"cancelled in the first batch", true, 7},
        {"cancelled in a later batch", true, 3000},
        {"session ended in the first batch", false, 7},
        {"session ended in a later batch", false, 3000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        std::vector<SQLINTEGER> values(kSets);
        for (SQLULEN i = 0; i < kSets; ++i)
            values[i] = i == static_cast<SQLULEN>(c.held) ? -1 : static_cast<SQLINTEGER>(i);
        // A session of its own, which the session's end may take.
        vnxtest::DmSession session(GetParam());
        ASSERT_EQ(session.Open(), SQL_SUCCESS) << session.Diag(SQL_HANDLE_DBC, session.dbc);
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(session.stmt, "SELECT pg_backend_pid()"))) << StmtDiag(session.stmt);
        const Cell pid = (SQLFetch(session.stmt), GetText(session.stmt, 1));
        SQLFreeStmt(session.stmt, SQL_CLOSE);
        ASSERT_EQ(SQLSetConnectAttr(session.dbc, SQL_ATTR_AUTOCOMMIT,
                                    reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                  SQL_SUCCESS);
        std::vector<SQLUSMALLINT> statuses(kSets, 0xBEEF);
        SQLULEN processed = 0xBEEF;
        SQLHSTMT s = session.stmt;
        ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(kSets), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_PARAM_STATUS_PTR, statuses.data(), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, values.data(), 0, nullptr),
                  SQL_SUCCESS);

        auto insert = std::async(std::launch::async, [&] { return Exec(s, "INSERT INTO " + t + " VALUES (?)"); });
        const std::string sleeping = "pid = " + pid.text + " AND wait_event = 'PgSleep'";
        bool running = false;
        for (int i = 0; i < 3000 && !(running = Count(watcher.dbc, "pg_stat_activity", sleeping) == 1); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(running) << "the held set did not start within a minute";
        if (c.cancel) {
            EXPECT_EQ(SQLCancel(s), SQL_SUCCESS);
        } else {
            SQLHSTMT end = nullptr;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, watcher.dbc, &end), SQL_SUCCESS);
            EXPECT_TRUE(SQL_SUCCEEDED(Exec(end, "SELECT pg_terminate_backend(" + pid.text + ")")))
                << StmtDiag(end);
            SQLFreeHandle(SQL_HANDLE_STMT, end);
        }
        ASSERT_EQ(insert.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the array did not stop";
        EXPECT_EQ(insert.get(), SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_STMT, s), c.cancel ? "HY008" : "08S01") << StmtDiag(s);

        // The rows the transaction holds: none once the session is gone.  A
        // cancel that lands while the array's sets are still being sent stops
        // the unfinished batch whole, so fewer sets than the held one's
        // predecessors may be done; the statuses say which.
        const long rows = c.cancel ? Count(session.dbc, t) : 0;
        if (c.cancel)
            EXPECT_LE(rows, c.held);
        else
            EXPECT_EQ(rows, 0);
        SQLULEN done = 0, failed = 0, unused = 0;
        for (SQLULEN i = 0; i < kSets; ++i) {
            const SQLUSMALLINT st = statuses[i];
            if (st == SQL_PARAM_SUCCESS && failed == 0 && unused == 0)
                ++done;
            else if (st == SQL_PARAM_ERROR && failed == 0 && unused == 0)
                ++failed;
            else if (st == SQL_PARAM_UNUSED && failed == 1)
                ++unused;
            else
                ADD_FAILURE() << "set " << i << " has the status " << st << " after " << done << " done, " << failed
                              << " failed and " << unused << " unused";
        }
        EXPECT_EQ(static_cast<long>(done), rows) << "sets reported done";
        EXPECT_EQ(failed, 1u);
        EXPECT_EQ(processed, done + failed);
        if (c.cancel)
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, session.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    }
    EXPECT_EQ(Count(conn_.dbc, t), 0);
    Must("DROP TABLE " + t);
    tables_.clear();
    Must("DROP FUNCTION " + hold + "()");
}

// Statements sharing a connection in autocommit mode: each statement
// commits as it ends, and the commit ends the connection's other cursors
// (as Ingres ends every cursor of a transaction).  The statement that loses
// its cursor learns it from its next fetch, 40001 with a message that names
// the cause and says how to avoid it; the statement that committed, and a
// new execute of the other, go on.
TEST_P(E2eThreads, AStatementWhoseCursorAnotherStatementsCommitEndedIsToldWhy)
{
    const std::string t = NewTable("a integer");
    ASSERT_FALSE(t.empty());
    SQLHSTMT reader = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &reader), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(reader, "SELECT a FROM generate_series(1, 20000) AS g(a)"))) << StmtDiag(reader);
    ASSERT_EQ(SQLFetch(reader), SQL_SUCCESS) << StmtDiag(reader);
    Must("INSERT INTO " + t + " VALUES (1)");
    SQLRETURN rc = SQL_SUCCESS;
    int rows = 1;
    while ((rc = SQLFetch(reader)) == SQL_SUCCESS)
        ++rows;
    EXPECT_EQ(rc, SQL_ERROR) << "after " << rows << " rows";
    EXPECT_EQ(State(SQL_HANDLE_STMT, reader), "40001");
    const std::string diag = StmtDiag(reader);
    EXPECT_NE(diag.find("closed by the commit of another statement of this connection"), std::string::npos) << diag;
    EXPECT_NE(diag.find("turn autocommit off"), std::string::npos) << diag;
    SQLFreeStmt(reader, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(reader, "SELECT count(*) FROM " + t))) << StmtDiag(reader);
    ASSERT_EQ(SQLFetch(reader), SQL_SUCCESS);
    EXPECT_EQ(GetText(reader, 1).text, "1");
    SQLFreeHandle(SQL_HANDLE_STMT, reader);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, E2eThreads, ::testing::Bool(), e2e::DriverName);

}  // namespace
