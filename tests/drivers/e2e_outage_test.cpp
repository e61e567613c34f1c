// Sessions whose server goes away under them, through both drivers: the
// server stopped as a crash stops it (pg_ctl -m immediate) and started
// again, or a server process frozen.  A lost link is reported as lost on
// every path (08S01, or 08007 for a commit whose outcome is not known) and
// SQL_ATTR_CONNECTION_DEAD says so; connects, disconnects and the calls to
// a server that has stopped answering end within their timeouts; nothing
// reaches the application's standard error; and processes that connect in
// a loop meanwhile go on.  Every test works on a cluster of its own
// (ScratchCluster), never on the server that the other tests share.
#include "harness/dm_session.h"
#include "harness/driver_lib.h"
#include "harness/files.h"
#include "harness/odbc_config.h"
#include "harness/scratch_cluster.h"
#include "harness/stall_relay.h"
#include "harness/text_codec.h"
#include "xa/xa_switch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using vnxtest::DmSession;

// The login and connection timeouts of the sessions here, in seconds.
constexpr SQLULEN kTimeout = 3;
// What a wait may take beyond its timeout: the time to give a connection up,
// on a machine busy with other tests.
constexpr auto kSlack = milliseconds(2500);

std::string ScratchDsn(bool unicode) { return unicode ? "vnx_scratch_w" : "vnx_scratch_a"; }

// The data sources of both drivers on a scratch cluster's database.
void AddScratchDsns(const std::string &target)
{
    auto &config = vnxtest::OdbcConfig::instance();
    for (bool unicode : {true, false})
        config.addDataSource({ScratchDsn(unicode), unicode ? vnxtest::kUnicodeDriverName : vnxtest::kAnsiDriverName,
                              {{"IngServer", target}}});
}

// The cluster of this program, made at its first use and removed as the
// program ends.
vnxtest::ScratchCluster &Cluster()
{
    static vnxtest::ScratchCluster cluster;
    static const bool registered = [] {
        if (cluster.ok())
            AddScratchDsns(cluster.Target());
        return true;
    }();
    (void)registered;
    return cluster;
}

SQLRETURN SetTimeout(SQLHDBC dbc, SQLINTEGER attribute, SQLULEN seconds)
{
    return SQLSetConnectAttr(dbc, attribute, reinterpret_cast<SQLPOINTER>(seconds), SQL_IS_UINTEGER);
}

SQLUINTEGER ConnectionDead(bool unicode, SQLHDBC dbc)
{
    SQLUINTEGER dead = 0xA5A5;
    const SQLRETURN rc = unicode ? SQLGetConnectAttrW(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)
                                 : SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    EXPECT_EQ(rc, SQL_SUCCESS);
    return dead;
}

// A session on the scratch cluster with the timeouts above.
std::unique_ptr<DmSession> OpenScratch(bool unicode)
{
    auto s = std::make_unique<DmSession>(unicode);
    EXPECT_EQ(s->Allocate(), SQL_SUCCESS);
    EXPECT_EQ(SetTimeout(s->dbc, SQL_ATTR_LOGIN_TIMEOUT, kTimeout), SQL_SUCCESS);
    const SQLRETURN rc = s->Open(ScratchDsn(unicode));
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << s->Diag(SQL_HANDLE_DBC, s->dbc);
    return s;
}

class E2eOutage : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (!Cluster().ok())
            GTEST_SKIP() << "no cluster of its own: " << Cluster().error();
    }
    bool W() const { return GetParam(); }
};

// One way for a call to meet the lost session: what the connection had
// done before the server went away, the call, and the SQLSTATE it answers.
struct LostPath {
    const char *name;
    bool transaction;   // autocommit off, a row inserted
    const char *cursor;  // a query left open with rows still to read
    std::function<SQLRETURN(DmSession &)> call;
    SQLSMALLINT handleType;
    const char *state;
};

// The server is stopped as a crash stops it and started again while each
// connection is idle between two calls; the call that next reaches it is
// told the link is lost (a commit, that its outcome is not known), the
// connection is dead from then on, its disconnect succeeds, and a new
// connection works.
TEST_P(E2eOutage, ACallThatMeetsARestartedServerReportsTheLinkLost)
{
    const bool w = W();
    const auto endTran = [](SQLSMALLINT op) {
        return [op](DmSession &s) { return SQLEndTran(SQL_HANDLE_DBC, s.dbc, op); };
    };
    const std::vector<LostPath> paths = {
        {"commit", true, nullptr, endTran(SQL_COMMIT), SQL_HANDLE_DBC, "08007"},
        {"autocommit on, which commits", true, nullptr,
         [](DmSession &s) {
             return SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
         },
         SQL_HANDLE_DBC, "08007"},
        {"rollback", true, nullptr, endTran(SQL_ROLLBACK), SQL_HANDLE_DBC, "08S01"},
        {"execute in a transaction", true, nullptr, [](DmSession &s) { return s.Exec("SELECT 1"); }, SQL_HANDLE_STMT,
         "08S01"},
        {"execute", false, nullptr, [](DmSession &s) { return s.Exec("SELECT 1"); }, SQL_HANDLE_STMT, "08S01"},
        {"prepare", false, nullptr, [](DmSession &s) { return s.Prepare("SELECT a FROM outage_rows WHERE a = ?"); },
         SQL_HANDLE_STMT, "08S01"},
        {"fetch", false, "SELECT g FROM generate_series(1, 200000) g",
         [](DmSession &s) {
             SQLRETURN rc;
             while ((rc = SQLFetch(s.stmt)) == SQL_SUCCESS) {
             }
             return rc;
         },
         SQL_HANDLE_STMT, "08S01"},
        {"catalog function", false, nullptr,
         [w](DmSession &s) {
             return w ? SQLTablesW(s.stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0)
                      : SQLTables(s.stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
         },
         SQL_HANDLE_STMT, "08S01"},
    };
    bool made = false;
    Cluster().Psql("CREATE TABLE IF NOT EXISTS outage_rows (a integer); GRANT ALL ON outage_rows TO \"" +
                       Cluster().Role() + "\"",
                   &made);
    ASSERT_TRUE(made);

    std::vector<std::unique_ptr<DmSession>> sessions;
    for (const LostPath &p : paths) {
        sessions.push_back(OpenScratch(w));
        DmSession &s = *sessions.back();
        ASSERT_TRUE(s.connected) << p.name;
        if (p.transaction) {
            ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                      SQL_SUCCESS);
            ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("INSERT INTO outage_rows VALUES (1)"))) << p.name << ": " << s.Diag();
            SQLFreeStmt(s.stmt, SQL_CLOSE);
        }
        if (p.cursor) {
            ASSERT_TRUE(SQL_SUCCEEDED(s.Exec(p.cursor))) << p.name << ": " << s.Diag();
            ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << p.name << ": " << s.Diag();
        }
        EXPECT_EQ(ConnectionDead(w, s.dbc), SQLUINTEGER{SQL_CD_FALSE}) << p.name;
    }

    ASSERT_TRUE(Cluster().Restart()) << Cluster().error();

    for (size_t i = 0; i < paths.size(); ++i) {
        const LostPath &p = paths[i];
        DmSession &s = *sessions[i];
        const SQLHANDLE h = p.handleType == SQL_HANDLE_DBC ? SQLHANDLE(s.dbc) : SQLHANDLE(s.stmt);
        EXPECT_EQ(p.call(s), SQL_ERROR) << p.name;
        EXPECT_EQ(s.State(p.handleType, h), p.state) << p.name << ": " << s.Diag(p.handleType, h);
        EXPECT_EQ(ConnectionDead(w, s.dbc), SQLUINTEGER{SQL_CD_TRUE}) << p.name;
        // Whatever is asked of it later reports the same.
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        EXPECT_EQ(s.Exec("SELECT 2"), SQL_ERROR) << p.name;
        EXPECT_EQ(s.State(), "08S01") << p.name << ": " << s.Diag();
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s.stmt), SQL_SUCCESS) << p.name;
        s.stmt = nullptr;
        EXPECT_EQ(SQLDisconnect(s.dbc), SQL_SUCCESS) << p.name << ": " << s.Diag(SQL_HANDLE_DBC, s.dbc);
        s.connected = false;
    }
    sessions.clear();

    auto fresh = OpenScratch(w);
    ASSERT_TRUE(fresh->connected);
    EXPECT_EQ(ConnectionDead(w, fresh->dbc), SQLUINTEGER{SQL_CD_FALSE});
    EXPECT_TRUE(SQL_SUCCEEDED(fresh->Exec("SELECT count(*) FROM outage_rows"))) << fresh->Diag();
}

// The SQLSTATEs of a handle's diagnostic records, in order, each followed by
// a blank.
std::string States(const DmSession &s, SQLSMALLINT type, SQLHANDLE h)
{
    std::string states;
    std::istringstream lines(s.Diag(type, h));
    for (std::string line; std::getline(lines, line);)
        states += line.substr(0, 5) + " ";
    return states;
}

// A call to a server that has stopped answering (every process of it
// stopped, or its host hung: its own statement timeout never comes).
struct SilentCall {
    const char *name;
    SQLULEN connectionTimeout, queryTimeout;  // seconds; 0 none
    bool transaction;                         // autocommit off, a row inserted
    std::function<SQLRETURN(DmSession &)> call;
    SQLSMALLINT handleType;
    const char *states;  // of its diagnostic records
    const char *says;    // what the first record's message says
};

// The call ends soon after the limit in force: it is cancelled in vain a
// moment after the limit and given up a moment after that, never at a
// multiple of the limit.  It answers the timeout of that limit (HYT00 for a
// statement's query timeout, HYT01 for the connection timeout, which is
// SQLEndTran's) and then the lost link (08S01; 08007 for a commit, whose
// outcome is not known); the connection is dead and its next call fails at
// once.  The server goes silent for these sessions only: they reach it
// through a relay that stops passing anything on; a session on the server
// itself meanwhile meets the same connection timeout as a live server's,
// HYT00 alone, and goes on.
TEST_P(E2eOutage, ACallToAServerThatStopsAnsweringEndsSoonAfterItsLimit)
{
    const bool w = W();
    constexpr SQLULEN kLimit = kTimeout;
    const auto endTran = [](SQLSMALLINT op) {
        return [op](DmSession &s) { return SQLEndTran(SQL_HANDLE_DBC, s.dbc, op); };
    };
    const auto select = [](DmSession &s) { return s.Exec("SELECT 1"); };
    constexpr const char *kGivenUp = "the connection is given up";
    const std::vector<SilentCall> calls = {
        {"query timeout", 0, kLimit, false, select, SQL_HANDLE_STMT, "HYT00 08S01 ", kGivenUp},
        {"connection timeout", kLimit, 0, false, select, SQL_HANDLE_STMT, "HYT01 08S01 ", kGivenUp},
        {"query timeout the smaller", kLimit * 4, kLimit, false, select, SQL_HANDLE_STMT, "HYT00 08S01 ", kGivenUp},
        {"connection timeout the smaller", kLimit, kLimit * 4, false, select, SQL_HANDLE_STMT, "HYT01 08S01 ",
         kGivenUp},
        {"execute in a transaction", kLimit, 0, true, select, SQL_HANDLE_STMT, "HYT01 08S01 ", kGivenUp},
        {"prepare", kLimit, 0, false, [](DmSession &s) { return s.Prepare("SELECT a FROM outage_silent WHERE a = ?"); },
         SQL_HANDLE_STMT, "HYT01 08S01 ", kGivenUp},
        {"commit", kLimit, kLimit * 4, true, endTran(SQL_COMMIT), SQL_HANDLE_DBC, "HYT01 08007 ",
         "whether the commit took effect is not known"},
        {"rollback", kLimit, 0, true, endTran(SQL_ROLLBACK), SQL_HANDLE_DBC, "HYT01 08S01 ", kGivenUp},
    };
    bool made = false;
    Cluster().Psql("CREATE TABLE IF NOT EXISTS outage_silent (a integer); GRANT ALL ON outage_silent TO \"" +
                       Cluster().Role() + "\"",
                   &made);
    ASSERT_TRUE(made);
    auto relay = std::make_unique<vnxtest::StallRelay>(Cluster().port(), vnxtest::StallRelay::kUntilStalled,
                                                       vnxtest::StallRelay::Mode::Stall);
    ASSERT_NE(relay->port(), 0);
    const std::string relayed = w ? "vnx_relayed_w" : "vnx_relayed_a";
    vnxtest::OdbcConfig::instance().addDataSource(
        {relayed, w ? vnxtest::kUnicodeDriverName : vnxtest::kAnsiDriverName,
         {{"IngServer", "127.0.0.1:" + std::to_string(relay->port()) + "::" + Cluster().database()}}});

    std::vector<std::unique_ptr<DmSession>> sessions;
    for (const SilentCall &c : calls) {
        auto s = std::make_unique<DmSession>(w);
        ASSERT_EQ(s->Allocate(), SQL_SUCCESS);
        ASSERT_EQ(SetTimeout(s->dbc, SQL_ATTR_LOGIN_TIMEOUT, kTimeout), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(s->Connect(relayed))) << c.name << ": " << s->Diag(SQL_HANDLE_DBC, s->dbc);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s->dbc, &s->stmt), SQL_SUCCESS);
        ASSERT_EQ(SetTimeout(s->dbc, SQL_ATTR_CONNECTION_TIMEOUT, c.connectionTimeout), SQL_SUCCESS) << c.name;
        ASSERT_EQ(SQLSetStmtAttr(s->stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(c.queryTimeout), 0),
                  SQL_SUCCESS)
            << c.name;
        if (c.transaction) {
            ASSERT_EQ(
                SQLSetConnectAttr(s->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                SQL_SUCCESS);
            ASSERT_TRUE(SQL_SUCCEEDED(s->Exec("INSERT INTO outage_silent VALUES (1)"))) << c.name << ": " << s->Diag();
            SQLFreeStmt(s->stmt, SQL_CLOSE);
        }
        sessions.push_back(std::move(s));
    }
    // The live server's own timeout, on the connection timeout alone.
    auto live = OpenScratch(w);
    ASSERT_TRUE(live->connected);
    ASSERT_EQ(SetTimeout(live->dbc, SQL_ATTR_CONNECTION_TIMEOUT, kLimit), SQL_SUCCESS);

    relay->Stall();
    struct Ended {
        SQLRETURN rc;
        steady_clock::duration took;
    };
    std::vector<std::future<Ended>> ends;
    for (size_t i = 0; i < calls.size(); ++i) {
        ends.push_back(std::async(std::launch::async, [&, i] {
            const auto start = steady_clock::now();
            const SQLRETURN rc = calls[i].call(*sessions[i]);
            return Ended{rc, steady_clock::now() - start};
        }));
    }
    EXPECT_EQ(live->Exec("SELECT 1 FROM pg_sleep(30)"), SQL_ERROR);
    EXPECT_EQ(States(*live, SQL_HANDLE_STMT, live->stmt), "HYT00 ") << live->Diag();
    EXPECT_EQ(ConnectionDead(w, live->dbc), SQLUINTEGER{SQL_CD_FALSE});
    SQLFreeStmt(live->stmt, SQL_CLOSE);
    EXPECT_TRUE(SQL_SUCCEEDED(live->Exec("SELECT 2"))) << live->Diag();

    const auto hang = steady_clock::now() + seconds(60);
    for (auto &end : ends) {
        if (end.wait_until(hang) != std::future_status::ready) {
            ADD_FAILURE() << "a call to the silent server did not end";
            relay.reset();  // its connections close: the calls end now
            break;
        }
    }
    for (size_t i = 0; i < calls.size(); ++i) {
        const SilentCall &c = calls[i];
        DmSession &s = *sessions[i];
        const SQLHANDLE h = c.handleType == SQL_HANDLE_DBC ? SQLHANDLE(s.dbc) : SQLHANDLE(s.stmt);
        const Ended end = ends[i].get();
        const auto ms = duration_cast<milliseconds>(end.took).count();
        EXPECT_EQ(end.rc, SQL_ERROR) << c.name;
        EXPECT_EQ(States(s, c.handleType, h), c.states) << c.name << ": " << s.Diag(c.handleType, h);
        const std::string diag = s.Diag(c.handleType, h);
        EXPECT_NE(diag.substr(0, diag.find('\n')).find(c.says), std::string::npos) << c.name << ": " << diag;
        // Bounds that a busy machine keeps, and that three times the limit
        // would not.
        EXPECT_GE(end.took, seconds(kLimit)) << c.name << ": " << ms << " ms";
        EXPECT_LT(end.took, 2 * seconds(kLimit) + seconds(1)) << c.name << ": " << ms << " ms";
        EXPECT_EQ(ConnectionDead(w, s.dbc), SQLUINTEGER{SQL_CD_TRUE}) << c.name;
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        const auto next = steady_clock::now();
        EXPECT_EQ(s.Exec("SELECT 2"), SQL_ERROR) << c.name;
        EXPECT_EQ(s.State(), "08S01") << c.name << ": " << s.Diag();
        EXPECT_LT(steady_clock::now() - next, seconds(kLimit)) << c.name;
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s.stmt), SQL_SUCCESS) << c.name;
        s.stmt = nullptr;
        EXPECT_EQ(SQLDisconnect(s.dbc), SQL_SUCCESS) << c.name << ": " << s.Diag(SQL_HANDLE_DBC, s.dbc);
        s.connected = false;
    }
}

// An XA branch committed in one phase whose link is lost before the server
// answers the COMMIT (the server crashed and came back): the resource manager
// cannot tell whether the COMMIT got there first, so xa_commit says the
// outcome is not known (XA_HEURHAZ) instead of claiming a rollback.  That
// answer is remembered until xa_forget, after which nothing of the branch
// is left to ask about.
TEST_P(E2eOutage, AOnePhaseCommitThatLosesItsLinkHasAnOutcomeNotKnown)
{
    const bool w = W();
    vnxtest::DriverLib lib(w);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    const auto switchOf = lib.fn<xa_switch_t *(*)()>("vnx_xa_switch");
    const auto getConnect = lib.fn<SQLRETURN (*)(SQLHDBC *)>("SQLGetXaConnect");
    ASSERT_TRUE(switchOf && getConnect);
    xa_switch_t *sw = switchOf();
    std::string info = "DSN=" + ScratchDsn(w);
    ASSERT_EQ(sw->xa_open_entry(info.data(), 1, kTmNoFlags), kXaOk);
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_EQ(getConnect(&dbc), SQL_SUCCESS);
    XID x{};
    x.formatID = 0x4F555447;
    x.gtrid_length = 6;
    x.bqual_length = 1;
    std::memcpy(x.data, "outageb", 7);
    ASSERT_EQ(sw->xa_start_entry(&x, 1, kTmNoFlags), kXaOk);
    SQLHSTMT st = SQL_NULL_HSTMT;
    ASSERT_EQ(lib.fn<decltype(&SQLAllocHandle)>("SQLAllocHandle")(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
    const std::string sql = "SELECT 1";
    std::u16string wide = vnxtest::Utf16(sql);
    const SQLRETURN rc =
        w ? lib.fn<decltype(&SQLExecDirectW)>("SQLExecDirectW")(st, reinterpret_cast<SQLWCHAR *>(wide.data()), SQL_NTS)
          : lib.fn<decltype(&SQLExecDirect)>("SQLExecDirect")(
                st, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc));
    lib.fn<decltype(&SQLFreeHandle)>("SQLFreeHandle")(SQL_HANDLE_STMT, st);
    ASSERT_EQ(sw->xa_end_entry(&x, 1, kTmSuccess), kXaOk);

    ASSERT_TRUE(Cluster().Restart()) << Cluster().error();
    EXPECT_EQ(sw->xa_commit_entry(&x, 1, kTmOnePhase), kXaHeurHaz);
    EXPECT_EQ(sw->xa_rollback_entry(&x, 1, kTmNoFlags), kXaHeurHaz);
    EXPECT_EQ(sw->xa_forget_entry(&x, 1, kTmNoFlags), kXaOk);
    EXPECT_EQ(sw->xa_rollback_entry(&x, 1, kTmNoFlags), kXaerNota);
    std::string none;
    EXPECT_EQ(sw->xa_close_entry(none.data(), 1, kTmNoFlags), kXaOk);
}

// A change of several rows (SQLSetPos on the rowset, a bulk add) whose
// link goes away as it starts: the row that met the loss fails with 08S01,
// reported once, and the change stops there, SQL_ERROR, the rows after it
// left as they were (an add: no row).
TEST_P(E2eOutage, AChangeOfSeveralRowsStopsAtTheLostLink)
{
    const bool w = W();
    bool made = false;
    Cluster().Psql("DROP TABLE IF EXISTS outage_change; CREATE TABLE outage_change (k integer primary key, v varchar(20)); "
                   "INSERT INTO outage_change SELECT g, 'row ' || g FROM generate_series(1, 3) g; "
                   "GRANT ALL ON outage_change TO \"" + Cluster().Role() + "\"",
                   &made);
    ASSERT_TRUE(made);
    for (const bool bulk : {false, true}) {
        SCOPED_TRACE(bulk ? "bulk add" : "update of the rowset");
        auto s = OpenScratch(w);
        ASSERT_TRUE(s->connected);
        SQLHSTMT h = s->stmt;
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
        SQLUSMALLINT statuses[3] = {};
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
        SQLINTEGER keys[3] = {};
        SQLLEN keyInd[3] = {}, vInd[3] = {};
        char v[3][21] = {};
        ASSERT_EQ(SQLBindCol(h, 1, SQL_C_SLONG, keys, 0, keyInd), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(h, 2, SQL_C_CHAR, v, sizeof v[0], vInd), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(s->Exec("SELECT k, v FROM outage_change ORDER BY k"))) << s->Diag();
        ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s->Diag();
        for (int i = 0; i < 3; ++i) {
            if (bulk)
                keys[i] = 11 + i;
            std::snprintf(v[i], sizeof v[i], "changed %d", i);
            vInd[i] = SQL_NTS;
        }

        ASSERT_TRUE(Cluster().Restart()) << Cluster().error();
        const SQLRETURN rc = bulk ? SQLBulkOperations(h, SQL_ADD) : SQLSetPos(h, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(States(*s, SQL_HANDLE_STMT, h), "08S01 ") << s->Diag();
        SQLLEN row = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetDiagField(SQL_HANDLE_STMT, h, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr)));
        EXPECT_EQ(row, 1);
        EXPECT_EQ(statuses[0], SQL_ROW_ERROR);
        const SQLUSMALLINT untouched = bulk ? SQL_ROW_NOROW : SQL_ROW_SUCCESS;
        EXPECT_EQ((std::vector<SQLUSMALLINT>{statuses[1], statuses[2]}), (std::vector<SQLUSMALLINT>(2, untouched)));
        EXPECT_EQ(ConnectionDead(w, s->dbc), SQLUINTEGER{SQL_CD_TRUE});
        // The statement goes before the disconnect, which would free it
        // behind the session's back.
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        s->stmt = nullptr;
        EXPECT_EQ(SQLDisconnect(s->dbc), SQL_SUCCESS);
        s->connected = false;
    }
    bool unchanged = false;
    Cluster().Psql("DO $$BEGIN IF (SELECT count(*) FROM outage_change WHERE v LIKE 'row %') <> 3 OR "
                   "(SELECT count(*) FROM outage_change) <> 3 THEN RAISE EXCEPTION 'changed'; END IF; END$$",
                   &unchanged);
    EXPECT_TRUE(unchanged);
}

// A server that stops while a login is under way (past the password, as the
// session starts) tells the client with a WARNING; it goes nowhere near the
// application's standard error, and the connect fails.
TEST_P(E2eOutage, ALoginThatTheServerStopsUnderWritesNothingToStandardError)
{
    // Each session waits after its authentication: the time to stop the server.
    ASSERT_TRUE(Cluster().StopImmediately());
    ASSERT_TRUE(Cluster().Start("-c post_auth_delay=3")) << Cluster().error();
    DmSession s(W());
    ASSERT_EQ(s.Allocate(), SQL_SUCCESS);
    ASSERT_EQ(SetTimeout(s.dbc, SQL_ATTR_LOGIN_TIMEOUT, 20), SQL_SUCCESS);
    vnxtest::StandardErrorCapture captured;
    auto connect = std::async(std::launch::async, [&] { return s.Connect(ScratchDsn(W())); });
    std::this_thread::sleep_for(seconds(1));
    ASSERT_TRUE(Cluster().StopImmediately());
    const SQLRETURN rc = connect.get();
    const std::string written = captured.Stop();
    EXPECT_EQ(rc, SQL_ERROR);
    const std::string state = s.State(SQL_HANDLE_DBC, s.dbc);
    EXPECT_TRUE(state == "08001" || state == "08S01") << s.Diag(SQL_HANDLE_DBC, s.dbc);
    EXPECT_EQ(written, "");
    ASSERT_TRUE(Cluster().Start()) << Cluster().error();
}

// The server process of a session stops answering (frozen) while the
// session holds a transaction: the disconnect gives it up within the
// connection timeout, and the server rolls the transaction back once the
// process runs again and finds the connection closed.
TEST_P(E2eOutage, ADisconnectFromAFrozenServerEndsWithinTheConnectionTimeout)
{
    const bool w = W();
    bool made = false;
    Cluster().Psql("CREATE TABLE IF NOT EXISTS outage_frozen (driver text); GRANT ALL ON outage_frozen TO \"" +
                       Cluster().Role() + "\"",
                   &made);
    ASSERT_TRUE(made);
    auto s = OpenScratch(w);
    ASSERT_TRUE(s->connected);
    ASSERT_EQ(SetTimeout(s->dbc, SQL_ATTR_CONNECTION_TIMEOUT, kTimeout), SQL_SUCCESS) << s->Diag(SQL_HANDLE_DBC, s->dbc);
    ASSERT_EQ(SQLSetConnectAttr(s->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    const std::string driver = w ? "W" : "A";
    ASSERT_TRUE(SQL_SUCCEEDED(s->Exec("INSERT INTO outage_frozen VALUES ('" + driver + "')"))) << s->Diag();
    SQLFreeStmt(s->stmt, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(s->Exec("SELECT pg_backend_pid()"))) << s->Diag();
    ASSERT_EQ(SQLFetch(s->stmt), SQL_SUCCESS);
    SQLINTEGER pid = 0;
    ASSERT_EQ(SQLGetData(s->stmt, 1, SQL_C_SLONG, &pid, 0, nullptr), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, s->stmt);
    s->stmt = nullptr;
    ASSERT_GT(pid, 0);

    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    const auto start = steady_clock::now();
    auto disconnect = std::async(std::launch::async, [&] { return SQLDisconnect(s->dbc); });
    const bool ended = disconnect.wait_for(seconds(30)) == std::future_status::ready;
    kill(pid, SIGCONT);
    ASSERT_TRUE(ended) << "the disconnect did not end";
    const auto took = steady_clock::now() - start;
    EXPECT_EQ(disconnect.get(), SQL_SUCCESS) << s->Diag(SQL_HANDLE_DBC, s->dbc);
    s->connected = false;
    EXPECT_LT(took, seconds(kTimeout) + kSlack) << duration_cast<milliseconds>(took).count() << " ms";

    // The server process ends with its connection, the row with it.
    std::string left;
    for (int i = 0; i < 100; ++i) {
        left = Cluster().Psql("SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid));
        if (left == "0")
            break;
        std::this_thread::sleep_for(milliseconds(100));
    }
    EXPECT_EQ(left, "0");
    EXPECT_EQ(Cluster().Psql("SELECT count(*) FROM outage_frozen WHERE driver = '" + driver + "'"), "0");
}

// A program that connects, runs SELECT 1 and disconnects in a loop, with
// the login and connection timeouts above, until a file appears; then it
// connects once more (the server runs again by then) and writes what it saw
// to a report.  Run as a child by ConnectLoopsInOtherProcessesGoOn.
TEST(E2eOutageChild, ConnectsInALoop)
{
    const char *driver = std::getenv("VNX_OUTAGE_DRIVER");
    if (!driver)
        GTEST_SKIP() << "run by ConnectLoopsInOtherProcessesGoOn";
    const bool w = driver[0] == 'W';
    AddScratchDsns(std::getenv("VNX_OUTAGE_TARGET"));
    const std::string stopFile = std::getenv("VNX_OUTAGE_STOP");
    long cycles = 0, ok = 0;
    milliseconds longestConnect{0}, longestDisconnect{0};
    std::map<std::string, std::string> states;  // SQLSTATE -> a message
    const auto note = [&](DmSession &s, SQLSMALLINT type, SQLHANDLE h) {
        const std::string state = s.State(type, h);
        if (!states.count(state))
            states[state] = s.Diag(type, h);
    };
    const auto cycle = [&] {
        ++cycles;
        DmSession s(w);
        if (s.Allocate() != SQL_SUCCESS)
            return false;
        SetTimeout(s.dbc, SQL_ATTR_LOGIN_TIMEOUT, kTimeout);
        auto start = steady_clock::now();
        const SQLRETURN rc = s.Connect(ScratchDsn(w));
        longestConnect = std::max(longestConnect, duration_cast<milliseconds>(steady_clock::now() - start));
        if (!SQL_SUCCEEDED(rc)) {
            note(s, SQL_HANDLE_DBC, s.dbc);
            return false;
        }
        SetTimeout(s.dbc, SQL_ATTR_CONNECTION_TIMEOUT, kTimeout);
        bool selected = false;
        if (SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &s.stmt) == SQL_SUCCESS) {
            selected = SQL_SUCCEEDED(s.Exec("SELECT 1")) && SQL_SUCCEEDED(SQLFetch(s.stmt));
            if (!selected)
                note(s, SQL_HANDLE_STMT, s.stmt);
            SQLFreeHandle(SQL_HANDLE_STMT, s.stmt);
            s.stmt = nullptr;
        }
        start = steady_clock::now();
        if (SQLDisconnect(s.dbc) != SQL_SUCCESS)
            note(s, SQL_HANDLE_DBC, s.dbc);
        s.connected = false;
        longestDisconnect = std::max(longestDisconnect, duration_cast<milliseconds>(steady_clock::now() - start));
        ok += selected;
        return selected;
    };
    while (access(stopFile.c_str(), F_OK) != 0)
        cycle();
    const bool last = cycle();
    std::ofstream report(std::getenv("VNX_OUTAGE_REPORT"));
    report << "cycles " << cycles << "\nok " << ok << "\nlast " << last << "\nconnect " << longestConnect.count()
           << "\ndisconnect " << longestDisconnect.count() << "\n";
    for (const auto &[state, message] : states) {
        std::string line = message.substr(0, message.find('\n'));
        report << "state " << state << ' ' << line << "\n";
    }
}

// Processes of both drivers connect, run a statement and disconnect in a
// loop while the server is stopped as a crash stops it and started again,
// several times: none of them stalls or dies, every connect and disconnect
// ends (within a few times its timeout: the processes share a machine that
// the server's restarts and the other tests load; the tests above hold the
// timeout itself), each failure is a connect failure, a lost link
// (during a commit too) or a timeout, nothing reaches their standard error, and they connect again
// once the server is back.
TEST(E2eOutageLoops, ConnectLoopsInOtherProcessesGoOn)
{
    if (!Cluster().ok())
        GTEST_SKIP() << "no cluster of its own: " << Cluster().error();
    vnxtest::TempDir dir("vnxoutage");
    ASSERT_FALSE(dir.path().empty());
    const std::string stopFile = dir.path() + "/stop";
    struct Child {
        std::string driver;
        pid_t pid = -1;
        std::string report, errors;
    };
    std::vector<Child> children;
    for (const char *driver : {"W", "A", "W"}) {
        Child c;
        c.driver = driver;
        const std::string base = dir.path() + "/" + std::to_string(children.size());
        c.report = base + ".report";
        c.errors = base + ".stderr";
        c.pid = fork();
        ASSERT_GE(c.pid, 0);
        if (c.pid == 0) {
            setenv("VNX_OUTAGE_DRIVER", driver, 1);
            setenv("VNX_OUTAGE_TARGET", Cluster().Target().c_str(), 1);
            setenv("VNX_OUTAGE_STOP", stopFile.c_str(), 1);
            setenv("VNX_OUTAGE_REPORT", c.report.c_str(), 1);
            const int err = open(c.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int out = open("/dev/null", O_WRONLY);
            if (err < 0 || out < 0 || dup2(err, STDERR_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0)
                _exit(5);
            execl("/proc/self/exe", "e2e_outage", "--gtest_filter=E2eOutageChild.*",
                  static_cast<char *>(nullptr));
            _exit(4);
        }
        children.push_back(c);
    }

    // Stops of different lengths, each while the loops run.
    std::this_thread::sleep_for(milliseconds(800));
    for (int down : {300, 800, 100, 500}) {
        ASSERT_TRUE(Cluster().StopImmediately());
        std::this_thread::sleep_for(milliseconds(down));
        ASSERT_TRUE(Cluster().Start()) << Cluster().error();
        std::this_thread::sleep_for(milliseconds(700));
    }
    std::ofstream(stopFile) << "stop\n";

    const auto deadline = steady_clock::now() + seconds(30);
    for (Child &c : children) {
        int status = 0;
        pid_t done = 0;
        while ((done = waitpid(c.pid, &status, WNOHANG)) == 0 && steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(50));
        if (done == 0) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &status, 0);
            ADD_FAILURE() << c.driver << " " << c.pid << ": stalled";
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status)) << c.driver << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.driver;
        EXPECT_EQ(vnxtest::ReadFile(c.errors), "") << c.driver << ": its standard error";

        std::map<std::string, long> values;
        std::vector<std::string> states;
        std::istringstream report(vnxtest::ReadFile(c.report));
        std::string key;
        while (report >> key) {
            if (key == "state") {
                std::string line;
                std::getline(report, line);
                states.push_back(line);
            } else {
                report >> values[key];
            }
        }
        SCOPED_TRACE(c.driver + ": " + vnxtest::ReadFile(c.report));
        EXPECT_GT(values["ok"], 0);
        EXPECT_EQ(values["last"], 1) << "no connection once the server was back";
        const long ended = duration_cast<milliseconds>(4 * (seconds(kTimeout) + kSlack)).count();
        EXPECT_LT(values["connect"], ended);
        EXPECT_LT(values["disconnect"], ended);
        for (const std::string &line : states) {
            const std::string state = line.substr(1, 5);
            // (A connect whose own setup, or a statement whose commit, meets
            // the stop loses the link during a commit: 08007.)
            EXPECT_TRUE(state == "08001" || state == "08S01" || state == "08007" || state == "HYT00") << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, E2eOutage, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Unicode" : "Ansi"; });

}  // namespace
