// DTC enlistment end to end: both drivers through the Driver Manager against
// the private server, with the coordinator stand-in linked into this program
// so that the drivers find it.
#include "drivers/e2e_fixture.h"
#include "dtc/coordinator.h"
#include "harness/odbc_config.h"
#include "harness/refusable_login.h"
#include "harness/server_env.h"
#include "harness/stall_relay.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The process that runs the pooled case, and its data sources: a driver
// entry of each library whose connections the Driver Manager pools.  Their
// sessions name themselves (the initial SQL sets the application name), so
// that the case counts its own among those of the tests running beside it.
constexpr const char *kPoolChild = "VNX_DTC_POOL_CHILD";
std::string PooledDsn(bool unicode) { return std::string("vnx_pooled_") + (unicode ? "w" : "a"); }
std::string PooledSessionName(bool unicode)
{
    return "vnx_pooled_" + std::to_string(getpid()) + (unicode ? "w" : "a");
}

class PoolingConfiguration : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!std::getenv(kPoolChild))
            return;
        auto &config = vnxtest::OdbcConfig::instance();
        config.setDriverValue("ODBC", "Pooling", "Yes");
        const char *user = std::getenv("PGUSER");
        for (const bool unicode : {true, false}) {
            const std::string driver =
                std::string(unicode ? vnxtest::kUnicodeDriverName : vnxtest::kAnsiDriverName) + "Pooled";
            config.setDriverValue(driver, "Driver", vnxtest::driverPath(unicode));
            config.setDriverValue(driver, "Threading", "2");
            config.setDriverValue(driver, "DontDLClose", "1");
            config.setDriverValue(driver, "CPTimeout", "120");
            const std::string file = "/tmp/" + PooledSessionName(unicode) + ".sql";
            std::ofstream(file) << "set application_name to '" << PooledSessionName(unicode) << "';\n";
            files_.push_back(file);
            config.addDataSource({PooledDsn(unicode), driver,
                                  {{"IngServer", vnxtest::OdbcConfig::testDatabase()},
                                   {"UID", user ? user : ""},
                                   {"InitialSQL", file}}});
        }
    }
    void TearDown() override
    {
        for (const std::string &file : files_)
            std::remove(file.c_str());
    }

private:
    std::vector<std::string> files_;
};
const ::testing::Environment *const kPooling = ::testing::AddGlobalTestEnvironment(new PoolingConfiguration);

class Dtc : public E2eTest {
public:
    void SetUp() override
    {
        E2eTest::SetUp();
        vnxdtc::ResetJournal();
        txn_ = vnxdtc::BeginTransaction();
    }
    void TearDown() override
    {
        if (enlisted_)
            Enlist(nullptr);
        txn_->Release();
        EXPECT_EQ(PreparedBranches(), 0) << "a branch was left in doubt";
        E2eTest::TearDown();
    }

protected:
    SQLRETURN SetEnlist(SQLHDBC dbc, void *txn) const
    {
        return W() ? SQLSetConnectAttrW(dbc, SQL_ATTR_ENLIST_IN_DTC, txn, SQL_IS_POINTER)
                   : SQLSetConnectAttr(dbc, SQL_ATTR_ENLIST_IN_DTC, txn, SQL_IS_POINTER);
    }
    // Enlists the test's connection in `txn` (NULL: leaves the transaction).
    SQLRETURN Enlist(oletx::ITransaction *txn)
    {
        const SQLRETURN rc = SetEnlist(conn_.dbc, txn);
        if (SQL_SUCCEEDED(rc))
            enlisted_ = txn != nullptr;
        return rc;
    }
    std::string ConnDiag() const { return Diag(SQL_HANDLE_DBC, conn_.dbc); }

    // A second connection that looks at the committed state.
    long Committed(const std::string &table, const std::string &where = "")
    {
        Connection observer(W());
        EXPECT_TRUE(SQL_SUCCEEDED(observer.Open())) << Diag(SQL_HANDLE_DBC, observer.dbc);
        return Count(observer.dbc, table, where);
    }
    // A connection of its own to the driver's data source, with further
    // connection-string keywords.
    void ConnectWith(Connection &c, const std::string &keywords) const
    {
        ASSERT_EQ(c.Allocate(), SQL_SUCCESS);
        const std::string text = std::string("DSN=") + vnxtest::DsnFor(W()) + ";" + keywords;
        SQLRETURN rc;
        if (W()) {
            std::u16string w = Utf16(text);
            rc = SQLDriverConnectW(c.dbc, nullptr, reinterpret_cast<SQLWCHAR *>(w.data()), SQL_NTS, nullptr, 0,
                                   nullptr, SQL_DRIVER_NOPROMPT);
        } else {
            rc = SQLDriverConnect(c.dbc, nullptr, reinterpret_cast<SQLCHAR *>(const_cast<char *>(text.c_str())),
                                  SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        }
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diag(SQL_HANDLE_DBC, c.dbc);
        c.connected = true;
    }
    // The first value of a query's first row as text, or the failure.
    std::string Value(SQLHDBC dbc, const std::string &sql) const
    {
        SQLHSTMT s = nullptr;
        if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s) != SQL_SUCCESS)
            return "no statement";
        char text[256] = {};
        SQLLEN ind = 0;
        std::string out;
        if (!SQL_SUCCEEDED(Exec(s, sql)) || !SQL_SUCCEEDED(SQLFetch(s)) ||
            !SQL_SUCCEEDED(SQLGetData(s, 1, SQL_C_CHAR, text, sizeof text, &ind)))
            out = "failed: " + Diag(SQL_HANDLE_STMT, s);
        else
            out = ind == SQL_NULL_DATA ? "NULL" : text;
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        return out;
    }
    SQLINTEGER ConnAttr(SQLHDBC dbc, SQLINTEGER attribute) const
    {
        SQLUINTEGER value = 0xFFFF;
        if (W())
            SQLGetConnectAttrW(dbc, attribute, &value, 0, nullptr);
        else
            SQLGetConnectAttr(dbc, attribute, &value, 0, nullptr);
        return static_cast<SQLINTEGER>(value);
    }
    long PreparedBranches()
    {
        Connection observer(W());
        EXPECT_TRUE(SQL_SUCCEEDED(observer.Open()));
        return Count(observer.dbc, "pg_prepared_xacts");
    }

    // unixODBC reads whether it pools when an environment is allocated,
    // from a configuration it caches for a while, and then pools every
    // connection of the process: a pooled case runs in a process of its own
    // whose configuration says so from the start (PoolingConfiguration).
    // True in the test's own process, once that process has run the case.
    bool RanInPoolingProcess()
    {
        if (std::getenv(kPoolChild))
            return false;
        const pid_t child = fork();
        EXPECT_GE(child, 0);
        if (child == 0) {
            setenv(kPoolChild, "1", 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            const std::string filter = std::string("--gtest_filter=") +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
                                       "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
            execl("/proc/self/exe", "test_dtc_e2e", filter.c_str(), static_cast<char *>(nullptr));
            _exit(4);
        }
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the pooled case failed (status " << status
                                                                    << "); its output is above";
        return true;
    }
    // A connection of the driver's pooled data source.
    std::unique_ptr<Connection> Pooled(SQLINTEGER version) const
    {
        auto c = std::make_unique<Connection>(W());
        c->odbcVersion = version;
        EXPECT_EQ(c->Allocate(), SQL_SUCCESS);
        EXPECT_TRUE(SQL_SUCCEEDED(c->Connect(PooledDsn(W())))) << Diag(SQL_HANDLE_DBC, c->dbc);
        c->connected = true;
        return c;
    }
    // The pooled connections' server sessions end, as an administrator
    // (or a failure of the network) ends them: how many there were.
    long EndPooledSessions()
    {
        Connection observer(W());
        EXPECT_TRUE(SQL_SUCCEEDED(observer.Open())) << Diag(SQL_HANDLE_DBC, observer.dbc);
        const std::string where = "application_name = '" + PooledSessionName(W()) + "'";
        const long n = Count(observer.dbc, "pg_stat_activity", where);
        Value(observer.dbc, "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE " + where);
        for (int i = 0; i < 2000 && Count(observer.dbc, "pg_stat_activity", where) > 0; ++i)
            usleep(10 * 1000);
        return n;
    }

    oletx::ITransaction *txn_ = nullptr;
    bool enlisted_ = false;
};

TEST_P(Dtc, PreparedOnOneThreadCommittedOnAnotherWhileTheApplicationWaits)
{
    const std::string t = NewTable("id integer");
    EXPECT_EQ(Enlist(nullptr), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, conn_.dbc), "25000");

    ASSERT_EQ(Enlist(txn_), SQL_SUCCESS) << ConnDiag();
    EXPECT_EQ(vnxdtc::JournalCount("XARMCreate"), 1u);
    EXPECT_EQ(vnxdtc::JournalCount("ConvertTridToXID"), 1u);
    EXPECT_EQ(vnxdtc::JournalCount("EnlistWithRM"), 1u);
    // Enlisting again changes nothing.
    ASSERT_EQ(Enlist(txn_), SQL_SUCCESS) << ConnDiag();
    EXPECT_EQ(vnxdtc::Journal().size(), 3u);
    const auto managers = vnxdtc::ResourceManagers();
    ASSERT_EQ(managers.size(), 1u);
    EXPECT_NE(managers[0].library.find(W() ? "vnxdrvw" : "vnxdrva"), std::string::npos);

    Must("INSERT INTO " + t + " VALUES (1)");
    EXPECT_EQ(Committed(t), 0);

    std::thread([&] { EXPECT_EQ(vnxdtc::Prepare(txn_), oletx::S_OK); }).join();
    // The application's next call on the connection (here: leaving the
    // transaction) waits for the outcome.
    auto application = std::async(std::launch::async, [&] { return Enlist(nullptr); });
    EXPECT_EQ(application.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(Committed(t), 0);

    std::thread([&] { EXPECT_EQ(vnxdtc::CommitPrepared(txn_), oletx::S_OK); }).join();
    ASSERT_EQ(application.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(application.get(), SQL_SUCCESS) << ConnDiag();
    EXPECT_EQ(vnxdtc::JournalCount("CommitRequestDone 0x00000000"), 1u);
    EXPECT_EQ(Committed(t), 1);
    EXPECT_EQ(PreparedBranches(), 0);
    // The connection has its local transactions again.
    Must("INSERT INTO " + t + " VALUES (2)");
    EXPECT_EQ(Committed(t), 2);
}

TEST_P(Dtc, AbortBeforePrepare)
{
    const std::string t = NewTable("id integer");
    ASSERT_EQ(Enlist(txn_), SQL_SUCCESS) << ConnDiag();
    Must("INSERT INTO " + t + " VALUES (1)");
    EXPECT_EQ(txn_->Abort(nullptr, 0, 0), oletx::S_OK);
    EXPECT_EQ(vnxdtc::JournalCount("AbortRequestDone 0x00000000"), 1u);
    EXPECT_EQ(Enlist(nullptr), SQL_SUCCESS) << ConnDiag();
    EXPECT_EQ(Committed(t), 0);
    EXPECT_EQ(PreparedBranches(), 0);
}

// Leaving the transaction before it ends rolls the branch back and gives the
// connection its local transactions again; the coordinator can then only
// abort.
TEST_P(Dtc, UnenlistWithAStartedBranch)
{
    const std::string t = NewTable("id integer");
    ASSERT_EQ(Enlist(txn_), SQL_SUCCESS) << ConnDiag();
    Must("INSERT INTO " + t + " VALUES (1)");

    EXPECT_EQ(Enlist(nullptr), SQL_SUCCESS) << ConnDiag();
    EXPECT_EQ(Committed(t), 0);
    ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS) << ConnDiag();
    Must("INSERT INTO " + t + " VALUES (2)");
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS) << ConnDiag();
    EXPECT_EQ(Committed(t), 1);

    EXPECT_EQ(txn_->Commit(0, 0, 0), oletx::XACT_E_ABORTED);
    EXPECT_EQ(Committed(t), 1);
    EXPECT_EQ(PreparedBranches(), 0);
}

// A disconnect while the transaction is open leaves the branch to it: the
// disconnect succeeds, the work and its session stay (uncommitted, its locks
// held), the coordinator's commit or abort decides the work, and the
// branch's session ends with the transaction.
TEST_P(Dtc, ADisconnectLeavesTheBranchToItsTransaction)
{
    const std::string t = NewTable("id integer");
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "aborted");
        const std::string id = commit ? "1" : "2";
        oletx::ITransaction *txn = vnxdtc::BeginTransaction();
        std::string pid;
        {
            Connection c(W());
            ConnectWith(c, "");
            ASSERT_EQ(SetEnlist(c.dbc, txn), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, c.dbc);
            pid = Value(c.dbc, "SELECT pg_backend_pid()");
            SQLHSTMT s = nullptr;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &s), SQL_SUCCESS);
            Must("INSERT INTO " + t + " VALUES (" + id + ")", s);
            // The statement is the connection's: the disconnect frees it.
        }
        Connection observer(W());
        ASSERT_TRUE(SQL_SUCCEEDED(observer.Open()));
        EXPECT_EQ(Count(observer.dbc, "pg_stat_activity", "pid = " + pid), 1) << "the branch's session stays";
        EXPECT_EQ(Committed(t, "id = " + id), 0);
        EXPECT_EQ(commit ? txn->Commit(0, 0, 0) : txn->Abort(nullptr, 0, 0), oletx::S_OK);
        EXPECT_EQ(Committed(t, "id = " + id), commit ? 1 : 0);
        long n = 1;
        for (int i = 0; i < 2000 && (n = Count(observer.dbc, "pg_stat_activity", "pid = " + pid)) > 0; ++i)
            usleep(10 * 1000);
        EXPECT_EQ(n, 0) << "the branch's session ends with the transaction";
        EXPECT_EQ(vnxdtc::Enlisted(txn), 0u);
        txn->Release();
    }
    EXPECT_EQ(PreparedBranches(), 0);
}

// Leaving a transaction (after its commit or abort) gives the connection
// back its local transactions in the autocommit mode the application last
// set, which SQL_ATTR_AUTOCOMMIT reports; nothing sets it again here.
TEST_P(Dtc, AfterTheTransactionAutocommitIsWhatTheApplicationSet)
{
    const std::string t = NewTable("id integer");
    struct Case {
        const char *what;
        const char *keywords;  // of the connect
        bool autocommit;       // as the application sets it before enlisting
        bool commit;           // the transaction's outcome
    };
    const Case cases[] = {
        {"set off, committed", "", false, true},
        {"set off, aborted", "", false, false},
        {"connected with NOAC, set on, committed", "NOAC=Yes", true, true},
        {"connected with NOAC, set on, aborted", "NOAC=Yes", true, false},
    };
    int id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string inside = std::to_string(++id), after = std::to_string(++id);
        Connection conn(W());
        ConnectWith(conn, c.keywords);
        ASSERT_EQ(conn.SetAutocommit(c.autocommit), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn.dbc);
        oletx::ITransaction *txn = vnxdtc::BeginTransaction();
        ASSERT_EQ(SetEnlist(conn.dbc, txn), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn.dbc);
        SQLHSTMT s = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn.dbc, &s), SQL_SUCCESS);
        Must("INSERT INTO " + t + " VALUES (" + inside + ")", s);
        EXPECT_EQ(c.commit ? txn->Commit(0, 0, 0) : txn->Abort(nullptr, 0, 0), oletx::S_OK);
        EXPECT_EQ(SetEnlist(conn.dbc, nullptr), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn.dbc);
        EXPECT_EQ(ConnAttr(conn.dbc, SQL_ATTR_AUTOCOMMIT), c.autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF);

        Must("INSERT INTO " + t + " VALUES (" + after + ")", s);
        const long visible = c.autocommit ? 1 : 0;
        EXPECT_EQ(Committed(t, "id = " + after), visible) << "right after the statement";
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn.dbc, SQL_ROLLBACK), SQL_SUCCESS);
        EXPECT_EQ(Committed(t, "id = " + after), visible) << "after a rollback";
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        conn.Close();
        EXPECT_EQ(Committed(t, "id = " + after), visible) << "after the disconnect";
        EXPECT_EQ(Committed(t, "id = " + inside), c.commit ? 1 : 0);
        txn->Release();
    }
}

// An enlistment lasts as long as its transaction: once that is over, the
// connection is back in local work (its statements run, in autocommit as
// the application left it) and the application enlists it in the next one
// without leaving the first; while it is open, enlisting in another one is
// refused.
TEST_P(Dtc, AnEnlistmentLastsAsLongAsItsTransaction)
{
    enum class First { Committed, Aborted, Open };
    struct Case {
        const char *what;
        First first;
        SQLRETURN second;  // enlisting in the second transaction
        long committed;    // rows committed in the end
    };
    const Case cases[] = {
        {"the first committed", First::Committed, SQL_SUCCESS, 2},
        {"the first aborted", First::Aborted, SQL_SUCCESS, 1},
        {"the first still open", First::Open, SQL_ERROR, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vnxdtc::ResetJournal();
        const std::string t = NewTable("id integer");
        oletx::ITransaction *first = vnxdtc::BeginTransaction();
        oletx::ITransaction *second = vnxdtc::BeginTransaction();
        ASSERT_EQ(Enlist(first), SQL_SUCCESS) << ConnDiag();
        Must("INSERT INTO " + t + " VALUES (1)");
        if (c.first != First::Open) {
            EXPECT_EQ(c.first == First::Committed ? first->Commit(0, 0, 0) : first->Abort(nullptr, 0, 0),
                      oletx::S_OK);
            EXPECT_EQ(Exec(stmt_, "SELECT count(*) FROM " + t), SQL_SUCCESS) << StmtDiag();
            SQLFreeStmt(stmt_, SQL_CLOSE);
            EXPECT_EQ(ConnAttr(conn_.dbc, SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_ON);
        }
        EXPECT_EQ(Enlist(second), c.second) << ConnDiag();
        if (c.second != SQL_SUCCESS)
            EXPECT_EQ(State(SQL_HANDLE_DBC, conn_.dbc), "25000");
        EXPECT_EQ(vnxdtc::JournalCount("EnlistWithRM"), c.second == SQL_SUCCESS ? 2u : 1u);
        // Work of the second transaction, or of the first while it is open.
        Must("INSERT INTO " + t + " VALUES (2)");
        if (c.first == First::Open)
            EXPECT_EQ(first->Abort(nullptr, 0, 0), oletx::S_OK);
        EXPECT_EQ(second->Commit(0, 0, 0), oletx::S_OK);
        EXPECT_EQ(Committed(t), c.committed);
        EXPECT_EQ(Enlist(nullptr), SQL_SUCCESS) << ConnDiag();
        first->Release();
        second->Release();
    }
}

// A cursor open when the connection's session changes hands (the branch
// ends, or the connection enlists) is closed then: the next fetch fails with
// 24000 and says why, a forward-only cursor's as well as a static one's,
// whose rows are all in its cache.
TEST_P(Dtc, ACursorIsClosedWhenItsSessionChangesHands)
{
    const std::string t = NewTable("id integer");
    Must("INSERT INTO " + t + " SELECT generate_series(1, 500)");
    enum class When { Aborted, Committed, Enlisting };
    struct Case {
        const char *what;
        When when;
    };
    const Case cases[] = {
        {"the coordinator aborts", When::Aborted},
        {"the coordinator commits", When::Committed},
        {"the connection enlists", When::Enlisting},
    };
    for (const SQLULEN type : {SQLULEN{SQL_CURSOR_FORWARD_ONLY}, SQLULEN{SQL_CURSOR_STATIC}}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (type == SQL_CURSOR_STATIC ? ", static cursor" : ""));
            ASSERT_TRUE(SQL_SUCCEEDED(
                SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0)));
            oletx::ITransaction *txn = vnxdtc::BeginTransaction();
            if (c.when != When::Enlisting)
                ASSERT_EQ(Enlist(txn), SQL_SUCCESS) << ConnDiag();
            ASSERT_EQ(Exec(stmt_, "SELECT id FROM " + t), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
            switch (c.when) {
            case When::Aborted:
                EXPECT_EQ(txn->Abort(nullptr, 0, 0), oletx::S_OK);
                break;
            case When::Committed:
                EXPECT_EQ(txn->Commit(0, 0, 0), oletx::S_OK);
                break;
            case When::Enlisting:
                ASSERT_EQ(Enlist(txn), SQL_SUCCESS) << ConnDiag();
                break;
            }
            SQLRETURN rc = SQL_SUCCESS;
            for (int i = 0; i < 500 && rc == SQL_SUCCESS; ++i)
                rc = SQLFetch(stmt_);
            EXPECT_EQ(rc, SQL_ERROR);
            const std::string diag = StmtDiag();
            EXPECT_EQ(diag.substr(0, 5), "24000") << diag;
            EXPECT_NE(diag.find("distributed transaction branch"), std::string::npos) << diag;
            SQLFreeStmt(stmt_, SQL_CLOSE);
            if (c.when == When::Enlisting)
                EXPECT_EQ(txn->Abort(nullptr, 0, 0), oletx::S_OK);
            EXPECT_EQ(Enlist(nullptr), SQL_SUCCESS) << ConnDiag();
            txn->Release();
        }
    }
}

// The sessions of a branch and the local one after it are the connection's
// as its connect and the application made it: the isolation level set
// before enlisting, the data source's initial SQL.
TEST_P(Dtc, BranchAndLocalSessionsKeepTheConnectionsSettings)
{
    const std::string file = "/tmp/vnx_dtc_initsql_" + std::to_string(getpid()) + (W() ? "w" : "a") + ".sql";
    {
        std::ofstream out(file);
        out << "set vnx.probe to 'initsql';\n";
    }
    struct Case {
        const char *what;
        std::string keywords;
        SQLUINTEGER isolation;  // set before enlisting (0: none)
        const char *query;
        const char *expected;
    };
    const Case cases[] = {
        {"isolation level", "", SQL_TXN_SERIALIZABLE, "SELECT current_setting('transaction_isolation')",
         "serializable"},
        {"initial SQL", "INITSQL=" + file, 0, "SELECT current_setting('vnx.probe', true)", "initsql"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Connection conn(W());
        ConnectWith(conn, c.keywords);
        if (c.isolation)
            ASSERT_EQ(SQLSetConnectAttr(conn.dbc, SQL_ATTR_TXN_ISOLATION,
                                        reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(c.isolation)), 0),
                      SQL_SUCCESS)
                << Diag(SQL_HANDLE_DBC, conn.dbc);
        EXPECT_EQ(Value(conn.dbc, c.query), c.expected) << "before enlisting";
        oletx::ITransaction *txn = vnxdtc::BeginTransaction();
        ASSERT_EQ(SetEnlist(conn.dbc, txn), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn.dbc);
        EXPECT_EQ(Value(conn.dbc, c.query), c.expected) << "in the branch";
        EXPECT_EQ(txn->Abort(nullptr, 0, 0), oletx::S_OK);
        EXPECT_EQ(SetEnlist(conn.dbc, nullptr), SQL_SUCCESS);
        EXPECT_EQ(Value(conn.dbc, c.query), c.expected) << "after leaving the transaction";
        if (c.isolation)
            EXPECT_EQ(ConnAttr(conn.dbc, SQL_ATTR_TXN_ISOLATION), static_cast<SQLINTEGER>(c.isolation));
        txn->Release();
    }
    std::remove(file.c_str());
}

// Work of a local transaction in progress is not silently rolled back by
// enlisting: the enlistment is refused (25000), and the work is the
// application's to commit.
TEST_P(Dtc, EnlistingWithLocalWorkInProgressIsRefused)
{
    const std::string t = NewTable("id integer");
    ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS) << ConnDiag();
    Must("INSERT INTO " + t + " VALUES (1)");
    EXPECT_EQ(Enlist(txn_), SQL_ERROR);
    const std::string diag = ConnDiag();
    EXPECT_EQ(diag.substr(0, 5), "25000") << diag;
    EXPECT_NE(diag.find("local transaction in progress"), std::string::npos) << diag;
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS) << ConnDiag();
    EXPECT_EQ(Committed(t), 1);
    // With the work committed the connection enlists.
    ASSERT_EQ(Enlist(txn_), SQL_SUCCESS) << ConnDiag();
    EXPECT_EQ(txn_->Abort(nullptr, 0, 0), oletx::S_OK);
}

// While enlisted, the transaction's outcome is the coordinator's alone:
// transaction statements in any spelling and switching autocommit on are
// refused (25S01) and commit or discard nothing, autocommit reads off, and
// the abort takes back every row.
TEST_P(Dtc, OnlyTheCoordinatorDecidesTheEnlistedWork)
{
    const std::string t = NewTable("id integer");
    ASSERT_EQ(Enlist(txn_), SQL_SUCCESS) << ConnDiag();
    Must("INSERT INTO " + t + " VALUES (1)");
    for (const char *statement : {"commit", "COMMIT WORK", "end", "abort", "rollback", "prepare transaction 'zz'",
                                  "/* done */ commit"}) {
        EXPECT_EQ(Exec(stmt_, statement), SQL_ERROR) << statement;
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "25S01") << statement << "\n" << StmtDiag();
        SQLFreeStmt(stmt_, SQL_CLOSE);
    }
    EXPECT_EQ(conn_.SetAutocommit(true), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, conn_.dbc), "25S01") << ConnDiag();
    EXPECT_EQ(ConnAttr(conn_.dbc, SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_OFF) << "nothing is committed by itself";
    Must("INSERT INTO " + t + " VALUES (2)");
    EXPECT_EQ(Committed(t), 0);
    EXPECT_EQ(txn_->Abort(nullptr, 0, 0), oletx::S_OK);
    EXPECT_EQ(Committed(t), 0);
    EXPECT_EQ(PreparedBranches(), 0) << "no stray prepared transaction";
    EXPECT_EQ(Enlist(nullptr), SQL_SUCCESS) << ConnDiag();
    EXPECT_EQ(ConnAttr(conn_.dbc, SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_ON) << "as set before the enlistment";
}

// The branch's session ends with its prepare (a branch in doubt holds no
// server session): the commit is done by its XID at the coordinator's first
// request, and the application gets its connection back.
TEST_P(Dtc, TheCommitOutlivesTheBranchsSession)
{
    const std::string t = NewTable("id integer");
    ASSERT_EQ(Enlist(txn_), SQL_SUCCESS) << ConnDiag();
    const std::string pid = Value(conn_.dbc, "SELECT pg_backend_pid()");
    Must("INSERT INTO " + t + " VALUES (1)");
    std::thread([&] { EXPECT_EQ(vnxdtc::Prepare(txn_), oletx::S_OK); }).join();
    // The prepared branch holds no session: its own is gone already.
    {
        Connection observer(W());
        ASSERT_TRUE(SQL_SUCCEEDED(observer.Open()));
        long n = 1;
        for (int i = 0; i < 500 && (n = Count(observer.dbc, "pg_stat_activity", "pid = " + pid)) > 0; ++i)
            usleep(10 * 1000);
        EXPECT_EQ(n, 0);
    }
    std::thread([&] { EXPECT_EQ(vnxdtc::CommitPrepared(txn_), oletx::S_OK); }).join();
    // What the commit met was its business: the application's next failure
    // carries its own record only.
    EXPECT_EQ(Exec(stmt_, "INSERT INTO " + t + "_missing VALUES (2)"), SQL_ERROR);
    const std::string records = StmtDiag();
    EXPECT_EQ(records.substr(0, 5), "42S02") << records;
    EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 1) << records;
    SQLFreeStmt(stmt_, SQL_CLOSE);
    auto application = std::async(std::launch::async, [&] { return Enlist(nullptr); });
    if (application.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "the application is still kept waiting";
        std::thread([&] { vnxdtc::CommitPrepared(txn_); }).join();
    }
    EXPECT_EQ(application.get(), SQL_SUCCESS) << ConnDiag();
    EXPECT_EQ(vnxdtc::JournalCount("CommitRequestDone 0x00000000"), 1u);
    EXPECT_EQ(Committed(t), 1);
    EXPECT_EQ(PreparedBranches(), 0);
}

// The link to the server breaks at any round trip of the coordinator's
// commit, before the request reaches the server or after the server did
// it: the outcome is learnt from the server, so the commit answers S_OK (at
// the latest when the coordinator asks again), the work is committed,
// nothing stays prepared, and the connection is back in local work (unless
// the link of its new local session was the one cut: 08S01).
TEST_P(Dtc, ACommitWhoseLinkBreaksLearnsItsOutcome)
{
    const std::string t = NewTable("id integer");
    const char *port = std::getenv("PGPORT");
    ASSERT_NE(port, nullptr);
    using Mode = vnxtest::StallRelay::Mode;
    vnxtest::StallRelay relay(std::atoi(port), -1, Mode::Cut);
    ASSERT_NE(relay.port(), 0);
    relay.Arm(-1, Mode::Cut);
    const std::string keywords = "IngServer=127.0.0.1:" + std::to_string(relay.port()) +
                                 "::" + vnxtest::OdbcConfig::testDatabase() + ";PWD={" + vnxtest::ServerPassword() +
                                 "}";
    int id = 0;
    for (const Mode mode : {Mode::Cut, Mode::CutAfter}) {
        for (int rounds = 0;; ++rounds) {
            SCOPED_TRACE((mode == Mode::Cut ? "cut before round trip " : "cut after round trip ") +
                         std::to_string(rounds + 1));
            const int value = ++id;
            Connection c(W());
            ConnectWith(c, keywords);
            oletx::ITransaction *txn = vnxdtc::BeginTransaction();
            ASSERT_EQ(SetEnlist(c.dbc, txn), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, c.dbc);
            SQLHSTMT s = nullptr;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &s), SQL_SUCCESS);
            EXPECT_EQ(Exec(s, "INSERT INTO " + t + " VALUES (" + std::to_string(value) + ")"), SQL_SUCCESS)
                << Diag(SQL_HANDLE_STMT, s);
            SQLFreeHandle(SQL_HANDLE_STMT, s);
            std::thread([&] { EXPECT_EQ(vnxdtc::Prepare(txn), oletx::S_OK); }).join();
            relay.Arm(rounds, mode);
            oletx::HRESULT hr = oletx::E_FAIL;
            std::thread([&] { hr = vnxdtc::CommitPrepared(txn); }).join();
            const bool cut = relay.Failed();
            relay.Arm(-1, mode);
            if (hr != oletx::S_OK)
                std::thread([&] { hr = vnxdtc::CommitPrepared(txn); }).join();
            EXPECT_EQ(hr, oletx::S_OK) << "asked again";
            EXPECT_EQ(vnxdtc::Enlisted(txn), 0u);
            EXPECT_EQ(Committed(t, "id = " + std::to_string(value)), 1);
            EXPECT_EQ(PreparedBranches(), 0);
            const std::string seen =
                Value(c.dbc, "SELECT count(*) FROM " + t + " WHERE id = " + std::to_string(value));
            if (seen.rfind("failed: 08S01", 0) != 0)
                EXPECT_EQ(seen, "1");
            txn->Release();
            if (!cut)
                break;
        }
    }
}

// The Driver Manager's pool never hands a connection's enlistment to its
// next user, and a connection given back while its transaction is open
// leaves its work to the transaction, whose commit or abort decides it.  An
// application of ODBC 3.8 on the ANSI driver has the pool reset the
// connection as it goes back (SQL_ATTR_RESET_CONNECTION, which unixODBC
// calls through the narrow SQLSetConnectAttr alone, so never on the Unicode
// driver): the branch keeps its session and the connection gets a new one.
// Otherwise the pool only asks SQL_ATTR_CONNECTION_DEAD before it reuses a
// connection; one still enlisted in an open transaction is no connection to
// hand on, and the pool's disconnect of it leaves the branch to the
// transaction the same way.  Either way the next user's autocommit work is
// committed at once, the branch's session ends with its transaction (round
// after round, the driver's sessions do not grow), and a connection whose
// transaction ended without its application unenlisting it is back in local
// work.
TEST_P(Dtc, ThePoolHandsOutNoEnlistment)
{
    if (RanInPoolingProcess())
        return;
    const std::string t = NewTable("id integer");
    // The driver's sessions of this case, once the server has seen those
    // that ended go (a session's end reaches it a moment after the client's).
    const auto sessions = [&](long atMost) {
        Connection observer(W());
        EXPECT_TRUE(SQL_SUCCEEDED(observer.Open())) << Diag(SQL_HANDLE_DBC, observer.dbc);
        const std::string where = "application_name = '" + PooledSessionName(W()) + "'";
        long n = Count(observer.dbc, "pg_stat_activity", where);
        for (int i = 0; i < 2000 && n > atMost; ++i) {
            usleep(10 * 1000);
            n = Count(observer.dbc, "pg_stat_activity", where);
        }
        return n;
    };
    int id = 0;
    constexpr int kRounds = 4;
    for (const SQLINTEGER version : {SQL_OV_ODBC3_80, SQL_OV_ODBC3}) {
        SCOPED_TRACE(version == SQL_OV_ODBC3 ? "ODBC 3.0" : "ODBC 3.8");
        const auto session = [&] { return Pooled(version); };
        const auto insert = [&](Connection &c, int value) {
            SQLHSTMT s = nullptr;
            EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &s), SQL_SUCCESS);
            const SQLRETURN rc = Exec(s, "INSERT INTO " + t + " VALUES (" + std::to_string(value) + ")");
            EXPECT_EQ(rc, SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, s);
            SQLFreeHandle(SQL_HANDLE_STMT, s);
        };
        // Enlisted, then back to the pool while the transaction is open;
        // another user meanwhile; then the transaction commits or aborts.
        long steady = -1;
        for (int round = 0; round < kRounds; ++round) {
            const bool commit = round % 2 == 0;
            SCOPED_TRACE(std::string("round ") + std::to_string(round) + (commit ? ", committed" : ", aborted"));
            oletx::ITransaction *open = vnxdtc::BeginTransaction();
            const int inOpen = ++id;
            {
                auto c = session();
                ASSERT_EQ(SetEnlist(c->dbc, open), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, c->dbc);
                insert(*c, inOpen);
                EXPECT_EQ(SQLDisconnect(c->dbc), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, c->dbc);
                c->connected = false;
            }
            const int next = ++id;
            {
                auto c = session();
                EXPECT_EQ(ConnAttr(c->dbc, SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_ON);
                insert(*c, next);
                EXPECT_EQ(Committed(t, "id = " + std::to_string(next)), 1) << "the next user's autocommit work";
            }
            EXPECT_EQ(Committed(t, "id = " + std::to_string(inOpen)), 0) << "before the outcome";
            EXPECT_EQ(commit ? open->Commit(0, 0, 0) : open->Abort(nullptr, 0, 0), oletx::S_OK);
            EXPECT_EQ(Committed(t, "id = " + std::to_string(next)), 1) << "after the outcome";
            EXPECT_EQ(Committed(t, "id = " + std::to_string(inOpen)), commit ? 1 : 0);
            open->Release();
            if (round == 0) {
                // The pooled connection, and no branch's session left.
                steady = sessions(1);
                EXPECT_EQ(steady, 1);
            }
        }
        EXPECT_EQ(sessions(steady), steady) << "after " << kRounds << " rounds";
        // Enlisted, the transaction committed, back to the pool enlisted.
        oletx::ITransaction *ended = vnxdtc::BeginTransaction();
        const int inEnded = ++id;
        {
            auto c = session();
            ASSERT_EQ(SetEnlist(c->dbc, ended), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, c->dbc);
            insert(*c, inEnded);
            EXPECT_EQ(ended->Commit(0, 0, 0), oletx::S_OK);
        }
        const int later = ++id;
        {
            auto c = session();
            EXPECT_EQ(ConnAttr(c->dbc, SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_ON);
            insert(*c, later);
            EXPECT_EQ(Committed(t, "id = " + std::to_string(later)), 1);
        }
        EXPECT_EQ(Committed(t, "id = " + std::to_string(inEnded)), 1);
        ended->Release();
    }
    EXPECT_EQ(PreparedBranches(), 0);
}

// A connection given back to the pool after its transaction was prepared
// keeps no one waiting for the outcome: the pool's question whether it may
// hand the connection on (SQL_ATTR_CONNECTION_DEAD) is answered at once,
// "dead", so the next user gets another connection and works at once; nor
// does the pool's reset (ODBC 3.8, the ANSI driver) keep the connection's
// own user waiting.  The coordinator's outcome still decides the prepared
// work.
TEST_P(Dtc, APreparedConnectionGivenBackKeepsTheNextUserWaitingForNothing)
{
    if (RanInPoolingProcess())
        return;
    const std::string t = NewTable("id integer");
    const auto insert = [&](Connection &c, int value) {
        SQLHSTMT s = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &s), SQL_SUCCESS);
        const SQLRETURN rc = Exec(s, "INSERT INTO " + t + " VALUES (" + std::to_string(value) + ")");
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        return rc;
    };
    int id = 0;
    for (const auto &[version, commit] : {std::pair{SQL_OV_ODBC3, true}, std::pair{SQL_OV_ODBC3, false},
                                          std::pair{SQL_OV_ODBC3_80, true}, std::pair{SQL_OV_ODBC3_80, false}}) {
        SCOPED_TRACE(std::string(version == SQL_OV_ODBC3 ? "ODBC 3.0, " : "ODBC 3.8, ") +
                     (commit ? "committed" : "aborted"));
        oletx::ITransaction *open = vnxdtc::BeginTransaction();
        const int prepared = ++id;
        const int next = ++id;
        auto users = std::async(std::launch::async, [&, version = version] {
            {
                auto c = Pooled(version);
                EXPECT_EQ(SetEnlist(c->dbc, open), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, c->dbc);
                EXPECT_EQ(insert(*c, prepared), SQL_SUCCESS);
                std::thread([&] { EXPECT_EQ(vnxdtc::Prepare(open), oletx::S_OK); }).join();
                EXPECT_EQ(SQLDisconnect(c->dbc), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, c->dbc);
                c->connected = false;
            }
            auto c = Pooled(version);
            return insert(*c, next);
        });
        if (users.wait_for(20s) != std::future_status::ready)
            ADD_FAILURE() << "a user of the pool waits for the outcome of the prepared transaction";
        const oletx::HRESULT outcome = commit ? vnxdtc::CommitPrepared(open) : vnxdtc::AbortAll(open);
        EXPECT_EQ(outcome, oletx::S_OK);
        EXPECT_EQ(users.get(), SQL_SUCCESS);
        EXPECT_EQ(Committed(t, "id = " + std::to_string(next)), 1) << "the next user's autocommit work";
        EXPECT_EQ(Committed(t, "id = " + std::to_string(prepared)), commit ? 1 : 0);
        open->Release();
    }
    EXPECT_EQ(PreparedBranches(), 0);
}

// Whatever its previous user left, a connection the pool hands out is a
// fresh one: autocommit on, no transaction of the previous user's (its
// uncommitted work rolled back, or left to its DTC transaction), no cursor,
// and a live session.  The previous user leaves work in manual commit, a
// cursor with rows to read, its session lost (a link failure or an
// administrator), alone or with manual-commit work or an enlistment.
// Manual commit on a live session is undone by the reset alone, which
// unixODBC makes for an application of ODBC 3.8 on the ANSI driver only
// (see the README): otherwise no call tells the driver that the connection
// changes hands, and the pool hands the connection on as it was.
TEST_P(Dtc, APooledConnectionCarriesNothingOfItsPreviousUser)
{
    if (RanInPoolingProcess())
        return;
    const std::string t = NewTable("id integer");
    struct Leaving {
        const char *what;
        bool manualWork;   // autocommit off, a row neither committed nor rolled back
        bool cursor;       // a cursor with rows still to read
        bool enlisted;     // enlisted in a DTC transaction that is still open
        bool sessionLost;  // its session ends under it, and a statement fails
    };
    static constexpr Leaving kLeavings[] = {
        {"nothing", false, false, false, false},
        {"manual-commit work", true, false, false, false},
        {"a cursor with rows to read", false, true, false, false},
        {"manual-commit work and a cursor", true, true, false, false},
        {"a lost session", false, false, false, true},
        {"manual-commit work on a lost session", true, false, false, true},
        {"an enlistment whose session was lost", false, false, true, true},
        {"an enlistment and a cursor", false, true, true, false},
    };
    int id = 0;
    for (const SQLINTEGER version : {SQL_OV_ODBC3_80, SQL_OV_ODBC3}) {
        for (const Leaving &l : kLeavings) {
            if (l.manualWork && !l.sessionLost && (W() || version != SQL_OV_ODBC3_80))
                continue;
            SCOPED_TRACE(std::string(version == SQL_OV_ODBC3 ? "ODBC 3.0" : "ODBC 3.8") + ", the previous user left " +
                         l.what);
            oletx::ITransaction *txn = l.enlisted ? vnxdtc::BeginTransaction() : nullptr;
            const int left = ++id;
            {
                auto c = Pooled(version);
                if (l.enlisted) {
                    ASSERT_EQ(SetEnlist(c->dbc, txn), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, c->dbc);
                }
                if (l.manualWork) {
                    EXPECT_EQ(c->SetAutocommit(false), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, c->dbc);
                }
                SQLHSTMT s = nullptr;
                ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &s), SQL_SUCCESS);
                if (l.manualWork || l.enlisted) {
                    EXPECT_EQ(Exec(s, "INSERT INTO " + t + " VALUES (" + std::to_string(left) + ")"), SQL_SUCCESS)
                        << Diag(SQL_HANDLE_STMT, s);
                }
                if (l.cursor) {
                    EXPECT_EQ(Exec(s, "SELECT relname FROM pg_class"), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, s);
                    EXPECT_EQ(SQLFetch(s), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, s);
                }
                if (l.sessionLost) {
                    EXPECT_GE(EndPooledSessions(), 1);
                    SQLHSTMT other = nullptr;
                    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &other), SQL_SUCCESS);
                    EXPECT_EQ(Exec(other, "SELECT 1"), SQL_ERROR);
                    EXPECT_EQ(State(SQL_HANDLE_STMT, other), "08S01");
                }
                // Back to the pool as the application left it.
                SQLDisconnect(c->dbc);
                c->connected = false;
            }
            const int next = ++id;
            {
                auto c = Pooled(version);
                EXPECT_EQ(ConnAttr(c->dbc, SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_ON);
                SQLHSTMT s = nullptr;
                ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &s), SQL_SUCCESS);
                EXPECT_EQ(Exec(s, "INSERT INTO " + t + " VALUES (" + std::to_string(next) + ")"), SQL_SUCCESS)
                    << Diag(SQL_HANDLE_STMT, s);
                EXPECT_EQ(Committed(t, "id = " + std::to_string(next)), 1) << "the next user's autocommit work";
                EXPECT_EQ(Value(c->dbc, "SELECT count(*) FROM " + t + " WHERE id = " + std::to_string(left)), "0")
                    << "the previous user's work, as the next user sees it";
            }
            EXPECT_EQ(Committed(t, "id = " + std::to_string(left)), 0) << "the previous user's work";
            if (txn) {
                EXPECT_EQ(txn->Abort(nullptr, 0, 0), oletx::S_OK);
                txn->Release();
            }
            EXPECT_EQ(Committed(t, "id = " + std::to_string(left)), 0);
        }
    }
    EXPECT_EQ(PreparedBranches(), 0);
}

// A DTC transaction that ends (or an enlistment that fails) while no new
// session can be had leaves the connection without one: it is no
// connection in a transaction then.  Used while sessions are refused, it
// reports the link lost and dead, for the pool to drop it, and SQLEndTran
// ends nothing; used once they are allowed again, it has a session of its
// own again, with the autocommit the application set.
TEST_P(Dtc, ATransactionEndingWhileNewSessionsAreRefusedLeavesTheConnectionHonest)
{
    enum class Ending { Abort, Unenlist, Enlist };
    for (const Ending ending : {Ending::Abort, Ending::Unenlist, Ending::Enlist}) {
        SCOPED_TRACE(ending == Ending::Abort ? "abort" : ending == Ending::Unenlist ? "unenlist" : "enlist");
        // The connection logs in as a role of the test's own, whose new
        // sessions are refused as a server at its limit would refuse them.
        vnxtest::RefusableLogin login("dtc");
        ASSERT_TRUE(login.Ok()) << "the test's login role cannot be made";
        Connection c(W());
        ConnectWith(c, "UID=" + login.Name() + ";PWD=" + vnxtest::ServerPassword());
        ASSERT_TRUE(c.connected);
        const std::string t = NewTable("id integer");
        oletx::ITransaction *txn = vnxdtc::BeginTransaction();
        if (ending != Ending::Enlist) {
            ASSERT_EQ(SetEnlist(c.dbc, txn), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, c.dbc);
            SQLHSTMT s = nullptr;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &s), SQL_SUCCESS);
            EXPECT_TRUE(SQL_SUCCEEDED(Exec(s, "INSERT INTO " + t + " VALUES (1)"))) << StmtDiag(s);
            SQLFreeHandle(SQL_HANDLE_STMT, s);
        }
        {
            ASSERT_TRUE(login.Refuse(true)) << "the role's connection limit cannot be set";
            if (ending == Ending::Abort)
                EXPECT_EQ(txn->Abort(nullptr, 0, 0), oletx::S_OK);
            else if (ending == Ending::Unenlist)
                EXPECT_EQ(SetEnlist(c.dbc, nullptr), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, c.dbc);
            else
                EXPECT_EQ(SetEnlist(c.dbc, txn), SQL_ERROR);
            SQLHSTMT s = nullptr;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &s), SQL_SUCCESS);
            EXPECT_EQ(Exec(s, "INSERT INTO " + t + " VALUES (2)"), SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, s), "08S01") << StmtDiag(s);
            SQLFreeHandle(SQL_HANDLE_STMT, s);
            EXPECT_EQ(ConnAttr(c.dbc, SQL_ATTR_CONNECTION_DEAD), SQL_CD_TRUE);
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT), SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_DBC, c.dbc), "08S01") << Diag(SQL_HANDLE_DBC, c.dbc);
            ASSERT_TRUE(login.Refuse(false));
        }
        // Allowed again: the connection's next statement has a session,
        // committing each statement as the application left autocommit.
        SQLHSTMT s = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &s), SQL_SUCCESS);
        EXPECT_TRUE(SQL_SUCCEEDED(Exec(s, "INSERT INTO " + t + " VALUES (3)"))) << StmtDiag(s);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        // It is alive again: the session it lost was replaced.
        EXPECT_EQ(ConnAttr(c.dbc, SQL_ATTR_CONNECTION_DEAD), SQL_CD_FALSE);
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, c.dbc);
        EXPECT_EQ(Committed(t), 1);
        EXPECT_EQ(Committed(t, "id = 3"), 1);
        if (ending == Ending::Abort)
            SetEnlist(c.dbc, nullptr);
        else if (ending == Ending::Enlist)
            txn->Abort(nullptr, 0, 0);
        txn->Release();
    }
    EXPECT_EQ(PreparedBranches(), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, Dtc, ::testing::Bool(), DriverName);

}  // namespace
}  // namespace e2e
