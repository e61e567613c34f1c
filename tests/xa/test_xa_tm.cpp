// A small transaction manager: it loads each driver library directly (no
// Driver Manager between it and the switch), takes the switch from
// `vnx_xa_switch` and drives branches on the private server through it.
// The application work inside a branch runs on the resource manager's own
// connection (SQLGetXaConnect); what other sessions see is checked through
// the Driver Manager, which this program also has loaded.
#include "harness/dm_session.h"
#include "harness/driver_lib.h"
#include "harness/odbc_config.h"
#include "harness/server_env.h"
#include "xa/thread_count.h"
#include "xa/xa_switch.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vnxtest::DmSession;
using vnxtest::DriverLib;

constexpr const char *kSecret = "Xa-S3cret-Pwd";
constexpr long kXidFormat = 0x56584131;  // this program's XIDs

static_assert(sizeof(XID) == 152);
static_assert(offsetof(XID, data) == 3 * sizeof(long));
static_assert(offsetof(xa_switch_t, flags) == 32);
static_assert(offsetof(xa_switch_t, xa_open_entry) == 32 + 2 * sizeof(long));
static_assert(sizeof(xa_switch_t) == 32 + 2 * sizeof(long) + 10 * sizeof(void *));

using SwitchFn = xa_switch_t *(*)();
using GetXaConnectFn = SQLRETURN (*)(SQLHDBC *);
using GetXaEnvFn = SQLRETURN (*)(SQLHENV *);

// Trace files of this process, one set per driver.
const std::string &TraceDir()
{
    static const std::string dir = [] {
        char templ[] = "/tmp/vnx_xa_tm_XXXXXX";
        return std::string(mkdtemp(templ) ? templ : "/tmp");
    }();
    return dir;
}

// The trace files go with the process (the libraries may still write their
// last lines to the unlinked files).
class TraceCleanup : public ::testing::Environment {
public:
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(TraceDir(), ec);
    }
};
const ::testing::Environment *const kTraceCleanup = ::testing::AddGlobalTestEnvironment(new TraceCleanup);

std::string XaTracePath(bool unicode) { return TraceDir() + (unicode ? "/w" : "/a") + "-xa"; }

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One driver library as the transaction manager holds it.
struct XaDriver {
    explicit XaDriver(bool unicode) : unicode(unicode), lib(unicode)
    {
        sw = lib.fn<SwitchFn>("vnx_xa_switch") ? lib.fn<SwitchFn>("vnx_xa_switch")() : nullptr;
        getConnect = lib.fn<GetXaConnectFn>("SQLGetXaConnect");
        getEnv = lib.fn<GetXaEnvFn>("SQLGetXaEnv");
    }
    // SQL on a resource manager's connection, through the driver's own
    // entry points; the statement's first message when it fails.
    std::string Exec(SQLHDBC dbc, const std::string &sql)
    {
        auto alloc = lib.fn<decltype(&SQLAllocHandle)>("SQLAllocHandle");
        auto freeHandle = lib.fn<decltype(&SQLFreeHandle)>("SQLFreeHandle");
        SQLHSTMT st = SQL_NULL_HSTMT;
        if (!SQL_SUCCEEDED(alloc(SQL_HANDLE_STMT, dbc, &st)))
            return "no statement: " + Diag(SQL_HANDLE_DBC, dbc);
        SQLRETURN rc;
        if (unicode) {
            std::u16string w = vnxtest::Utf16(sql);
            rc = lib.fn<decltype(&SQLExecDirectW)>("SQLExecDirectW")(
                st, reinterpret_cast<SQLWCHAR *>(w.data()), SQL_NTS);
        } else {
            rc = lib.fn<decltype(&SQLExecDirect)>("SQLExecDirect")(
                st, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS);
        }
        std::string out = SQL_SUCCEEDED(rc) ? "" : "failed: " + Diag(SQL_HANDLE_STMT, st);
        freeHandle(SQL_HANDLE_STMT, st);
        return out;
    }

    // The first diagnostic record of a driver handle: "STATE message".
    std::string Diag(SQLSMALLINT type, SQLHANDLE h)
    {
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (unicode) {
            SQLWCHAR state[6] = {}, text[512] = {};
            if (!SQL_SUCCEEDED(lib.fn<decltype(&SQLGetDiagRecW)>("SQLGetDiagRecW")(
                    type, h, 1, state, &native, text, 512, &length)))
                return "";
            return vnxtest::Utf8(state) + " " + vnxtest::Utf8(text);
        }
        SQLCHAR state[6] = {}, text[512] = {};
        if (!SQL_SUCCEEDED(lib.fn<decltype(&SQLGetDiagRec)>("SQLGetDiagRec")(
                type, h, 1, state, &native, text, 512, &length)))
            return "";
        return std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(text);
    }

    bool unicode;
    DriverLib lib;
    xa_switch_t *sw = nullptr;
    GetXaConnectFn getConnect = nullptr;
    GetXaEnvFn getEnv = nullptr;
};

// Loads both drivers with their traces switched on (each its own files),
// before the Driver Manager loads them too.
XaDriver &Driver(bool unicode)
{
    static XaDriver *drivers[2] = {nullptr, nullptr};
    XaDriver *&d = drivers[unicode ? 1 : 0];
    if (!d) {
        vnxtest::ApplyServerEnvironment();
        vnxtest::OdbcConfig::instance();
        // The process that dies on purpose writes no trace: it could not
        // clean up after itself.
        if (!std::getenv("VNX_XA_CHILD"))
            setenv("VNX_DEBUGFILE", (TraceDir() + (unicode ? "/w" : "/a")).c_str(), 1);
        d = new XaDriver(unicode);  // kept for the life of the process
        unsetenv("VNX_DEBUGFILE");
    }
    return *d;
}

std::string SecondDsn(bool unicode) { return unicode ? "vnx_xa2_w" : "vnx_xa2_a"; }

void AddSecondDataSources()
{
    static bool added = false;
    if (added)
        return;
    added = true;
    for (bool unicode : {true, false}) {
        vnxtest::DataSource ds{SecondDsn(unicode),
                               unicode ? vnxtest::kUnicodeDriverName : vnxtest::kAnsiDriverName,
                               {{"IngServer", vnxtest::OdbcConfig::testDatabase()}}};
        vnxtest::OdbcConfig::instance().addDataSource(ds);
    }
}

XID MakeXid(long format, const std::string &gtrid, const std::string &bqual)
{
    XID x{};
    x.formatID = format;
    x.gtrid_length = static_cast<long>(gtrid.size());
    x.bqual_length = static_cast<long>(bqual.size());
    std::memcpy(x.data, gtrid.data(), gtrid.size());
    std::memcpy(x.data + gtrid.size(), bqual.data(), bqual.size());
    return x;
}

bool SameXid(const XID &a, const XID &b)
{
    return a.formatID == b.formatID && a.gtrid_length == b.gtrid_length &&
           a.bqual_length == b.bqual_length &&
           std::memcmp(a.data, b.data, static_cast<size_t>(a.gtrid_length + a.bqual_length)) == 0;
}

std::string Unique(const std::string &stem)
{
    static int n = 0;
    return stem + "_" + std::to_string(getpid()) + "_" + std::to_string(++n);
}

class XaTm : public ::testing::TestWithParam<bool> {
protected:
    bool W() const { return GetParam(); }
    XaDriver &D() { return Driver(W()); }
    xa_switch_t *Sw() { return D().sw; }

    void SetUp() override
    {
        AddSecondDataSources();
        ASSERT_TRUE(D().lib.loaded()) << D().lib.error();
        ASSERT_NE(Sw(), nullptr) << "vnx_xa_switch gives no switch";
        ASSERT_EQ(dm_.Open(), SQL_SUCCESS) << dm_.Diag(SQL_HANDLE_DBC, dm_.dbc);
    }

    void TearDown() override
    {
        for (const std::string &t : tables_)
            dm_.Exec("drop table " + t);
    }

    std::string OpenString(const std::string &dsn) const
    {
        const char *user = std::getenv("PGUSER");
        return "DSN=" + dsn + ";UID=" + (user ? user : "") + ";PWD=" + kSecret;
    }
    std::string Dsn1() const { return vnxtest::DsnFor(W()); }
    std::string Dsn2() const { return SecondDsn(W()); }

    int Open(int rmid, const std::string &info)
    {
        std::string s = info;
        return Sw()->xa_open_entry(s.data(), rmid, kTmNoFlags);
    }
    int Close(int rmid, const std::string &info)
    {
        std::string s = info;
        return Sw()->xa_close_entry(s.data(), rmid, kTmNoFlags);
    }

    // The calling thread's most recently opened resource manager connection.
    SQLHDBC XaConnection()
    {
        SQLHDBC h = SQL_NULL_HDBC;
        EXPECT_EQ(D().getConnect(&h), SQL_SUCCESS);
        return h;
    }

    // A table of one integer column, made and later dropped through the
    // Driver Manager.
    std::string Table()
    {
        const std::string name = Unique("xa_tm");
        EXPECT_TRUE(SQL_SUCCEEDED(dm_.Exec("create table " + name + " (v integer)"))) << dm_.Diag();
        tables_.push_back(name);
        return name;
    }

    std::string XaExec(SQLHDBC dbc, const std::string &sql) { return D().Exec(dbc, sql); }
    std::string Diag(SQLSMALLINT type, SQLHANDLE h) { return D().Diag(type, h); }

    // A number that another session (the Driver Manager's) reads.
    long long Scalar(const std::string &sql)
    {
        SQLHSTMT st = SQL_NULL_HSTMT;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dm_.dbc, &st)))
            return -1;
        long long value = -1;
        SQLLEN ind = 0;
        if (SQL_SUCCEEDED(dm_.Exec(st, sql)) && SQL_SUCCEEDED(SQLFetch(st)))
            SQLGetData(st, 1, SQL_C_SBIGINT, &value, 0, &ind);
        else
            ADD_FAILURE() << sql << ": " << dm_.Diag(SQL_HANDLE_STMT, st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return value;
    }
    long long Rows(const std::string &table) { return Scalar("select count(*) from " + table); }
    long long Prepared() { return Scalar("select count(*) from pg_prepared_xacts"); }

    // Start, insert a row into `table`, end with TMSUCCESS.
    void Work(int rmid, SQLHDBC dbc, XID &xid, const std::string &table, int value = 1)
    {
        ASSERT_EQ(Sw()->xa_start_entry(&xid, rmid, kTmNoFlags), kXaOk);
        EXPECT_EQ(XaExec(dbc, "insert into " + table + " values (" + std::to_string(value) + ")"), "");
        ASSERT_EQ(Sw()->xa_end_entry(&xid, rmid, kTmSuccess), kXaOk);
    }

    // Every in-doubt branch of the installation, read in scans of `n`;
    // the counts each call returned.
    std::vector<XID> Recover(int rmid, long n, std::vector<int> *counts = nullptr)
    {
        std::vector<XID> all;
        std::vector<XID> buf(static_cast<size_t>(n));
        long flags = kTmStartRscan;
        for (;;) {
            const int got = Sw()->xa_recover_entry(buf.data(), n, rmid, flags);
            if (counts)
                counts->push_back(got);
            EXPECT_GE(got, 0);
            if (got <= 0)
                break;
            all.insert(all.end(), buf.begin(), buf.begin() + got);
            flags = got < n ? kTmEndRscan : kTmNoFlags;
            if (got < n)
                break;
        }
        return all;
    }

    DmSession dm_{GetParam()};
    std::vector<std::string> tables_;
};

TEST_P(XaTm, SwitchHasThePublishedShape)
{
    EXPECT_STREQ(Sw()->name, "VORNALEX");
    EXPECT_EQ(Sw()->flags, 0);
    EXPECT_EQ(Sw()->version, 0);
    for (void *entry : {reinterpret_cast<void *>(Sw()->xa_open_entry), reinterpret_cast<void *>(Sw()->xa_close_entry),
                        reinterpret_cast<void *>(Sw()->xa_start_entry), reinterpret_cast<void *>(Sw()->xa_end_entry),
                        reinterpret_cast<void *>(Sw()->xa_rollback_entry),
                        reinterpret_cast<void *>(Sw()->xa_prepare_entry),
                        reinterpret_cast<void *>(Sw()->xa_commit_entry),
                        reinterpret_cast<void *>(Sw()->xa_recover_entry),
                        reinterpret_cast<void *>(Sw()->xa_forget_entry),
                        reinterpret_cast<void *>(Sw()->xa_complete_entry)})
        EXPECT_NE(entry, nullptr);
    EXPECT_EQ(D().lib.fn<SwitchFn>("vnx_xa_switch")(), Sw()) << "one switch per library";
}

// The data source is the value of a DSN keyword; a keyword that merely ends
// in "DSN=" (FILEDSN) or a string without one is refused, and only three
// asterisks stand for the name in the trace.
TEST_P(XaTm, OpenStringWithoutDataSourceIsRefusedAndNeverTracesThePassword)
{
    const std::string secretInfo = std::string("PWD=") + kSecret;
    for (const std::string &info : {"UID=someone;" + secretInfo, "FILEDSN=" + Dsn1() + ";" + secretInfo,
                                    "XDSN=" + Dsn1() + ";" + secretInfo, secretInfo + ";DSN="})
        EXPECT_EQ(Open(5, info), kXaerRmerr) << info;
    const std::string trace = ReadFile(XaTracePath(W()));
    EXPECT_NE(trace.find("xa_switch_open(***, 5, 0)"), std::string::npos) << trace;
    EXPECT_NE(trace.find("xa_switch_open: invalid xaInfo string format"), std::string::npos);
    EXPECT_NE(trace.find("Call returned: XAER_RMERR(-3)"), std::string::npos);
    EXPECT_EQ(trace.find(kSecret), std::string::npos) << trace;
}

TEST_P(XaTm, EntriesOfAnRmidTheThreadDidNotOpenAnswerRmerr)
{
    XID x = MakeXid(kXidFormat, Unique("g"), "b");
    EXPECT_EQ(Sw()->xa_start_entry(&x, 99, kTmNoFlags), kXaerRmerr);
    EXPECT_EQ(Close(99, OpenString(Dsn1())), kXaerRmerr);
    SQLHDBC dbc = reinterpret_cast<SQLHDBC>(1);
    EXPECT_EQ(D().getConnect(&dbc), SQL_ERROR);
    EXPECT_EQ(dbc, nullptr);
    SQLHENV env = reinterpret_cast<SQLHENV>(1);
    EXPECT_EQ(D().getEnv(&env), SQL_ERROR);
    EXPECT_EQ(D().getConnect(nullptr), SQL_ERROR);
}

// The key in any case: the name alone reaches the trace, without the
// blanks that follow it; another thread cannot reach this thread's resource
// manager; a close with another open string leaves it open.
TEST_P(XaTm, OpenTakesTheDataSourceKeywordAndRegistersForTheThread)
{
    const char *user = std::getenv("PGUSER");
    const std::string credentials = std::string(";UID=") + (user ? user : "") + ";PWD=" + kSecret;
    EXPECT_EQ(Open(8, "DSN=" + Dsn1() + "   " + credentials), kXaerRmerr) << "no data source of that name";
    const std::string info = "dsn=" + Dsn1() + credentials;
    ASSERT_EQ(Open(7, info), kXaOk);
    SQLHENV env = SQL_NULL_HENV;
    EXPECT_EQ(D().getEnv(&env), SQL_SUCCESS);
    EXPECT_NE(env, nullptr);
    EXPECT_NE(XaConnection(), nullptr);

    std::thread other([&] {
        XID x = MakeXid(kXidFormat, Unique("g"), "b");
        EXPECT_EQ(Sw()->xa_start_entry(&x, 7, kTmNoFlags), kXaerRmerr);
        SQLHDBC dbc = SQL_NULL_HDBC;
        EXPECT_EQ(D().getConnect(&dbc), SQL_ERROR);
    });
    other.join();

    EXPECT_EQ(Close(7, info + ";"), kXaerRmerr);
    EXPECT_NE(XaConnection(), nullptr) << "the failed close left the registration";
    EXPECT_EQ(Close(7, info), kXaOk);
    SQLHDBC dbc = SQL_NULL_HDBC;
    EXPECT_EQ(D().getConnect(&dbc), SQL_ERROR);

    const std::string trace = ReadFile(XaTracePath(W()));
    EXPECT_NE(trace.find("xa_switch_open(" + Dsn1() + ", 8, 0)"), std::string::npos) << trace;
    EXPECT_NE(trace.find("xa_switch_open(" + Dsn1() + ", 7, 0)"), std::string::npos);
    EXPECT_NE(trace.find("xa_switch_close(" + Dsn1() + ", 7, 0)"), std::string::npos);
    EXPECT_EQ(trace.find(kSecret), std::string::npos) << trace;
}

// Two resource managers opened by one thread: both stay reachable, the
// branches commit in two phases, the rows appear only after the commit
// and nothing is left prepared.
TEST_P(XaTm, TwoPhaseCommitAcrossTwoResourceManagers)
{
    const std::string t1 = Table(), t2 = Table();
    const long preparedBefore = Prepared();
    ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
    SQLHDBC dbc1 = XaConnection();
    ASSERT_EQ(Open(2, OpenString(Dsn2())), kXaOk);
    SQLHDBC dbc2 = XaConnection();
    ASSERT_NE(dbc1, dbc2);

    const std::string gtrid = Unique("g2pc");
    XID x1 = MakeXid(kXidFormat, gtrid, "rm1");
    XID x2 = MakeXid(kXidFormat, gtrid, "rm2");
    Work(1, dbc1, x1, t1);
    Work(2, dbc2, x2, t2);
    EXPECT_EQ(Rows(t1), 0);
    EXPECT_EQ(Rows(t2), 0);

    EXPECT_EQ(Sw()->xa_prepare_entry(&x1, 1, kTmNoFlags), kXaOk);
    EXPECT_EQ(Sw()->xa_prepare_entry(&x2, 2, kTmNoFlags), kXaOk);
    EXPECT_EQ(Prepared(), preparedBefore + 2);
    EXPECT_EQ(Rows(t1), 0);

    EXPECT_EQ(Sw()->xa_commit_entry(&x1, 1, kTmNoFlags), kXaOk);
    EXPECT_EQ(Sw()->xa_commit_entry(&x2, 2, kTmNoFlags), kXaOk);
    EXPECT_EQ(Rows(t1), 1);
    EXPECT_EQ(Rows(t2), 1);
    EXPECT_EQ(Prepared(), preparedBefore);

    // Closing the first leaves the second working.
    EXPECT_EQ(Close(1, OpenString(Dsn1())), kXaOk);
    XID x3 = MakeXid(kXidFormat, Unique("g2pc"), "rm2");
    Work(2, dbc2, x3, t2, 2);
    EXPECT_EQ(Sw()->xa_commit_entry(&x3, 2, kTmOnePhase), kXaOk);
    EXPECT_EQ(Rows(t2), 2);
    EXPECT_EQ(Close(2, OpenString(Dsn2())), kXaOk);
}

TEST_P(XaTm, OnePhaseCommitAndRollbackOfEndedBranches)
{
    const std::string t = Table();
    ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
    SQLHDBC dbc = XaConnection();

    XID committed = MakeXid(kXidFormat, Unique("g1pc"), "b");
    Work(1, dbc, committed, t, 1);
    EXPECT_EQ(Rows(t), 0);
    EXPECT_EQ(Sw()->xa_commit_entry(&committed, 1, kTmOnePhase), kXaOk);
    EXPECT_EQ(Rows(t), 1);

    XID rolledBack = MakeXid(kXidFormat, Unique("grb"), "b");
    Work(1, dbc, rolledBack, t, 2);
    EXPECT_EQ(Sw()->xa_rollback_entry(&rolledBack, 1, kTmNoFlags), kXaOk);
    EXPECT_EQ(Rows(t), 1);
    EXPECT_EQ(Scalar("select count(*) from " + t + " where v = 2"), 0);

    EXPECT_EQ(Close(1, OpenString(Dsn1())), kXaOk);
}

TEST_P(XaTm, LocalTransactionControlIsRefusedOnAnXaConnection)
{
    ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
    SQLHDBC dbc = XaConnection();
    auto endTran = D().lib.fn<decltype(&SQLEndTran)>("SQLEndTran");
    for (SQLSMALLINT completion : {SQL_COMMIT, SQL_ROLLBACK}) {
        EXPECT_EQ(endTran(SQL_HANDLE_DBC, dbc, completion), SQL_ERROR);
        EXPECT_EQ(Diag(SQL_HANDLE_DBC, dbc).substr(0, 5), "25S01") << Diag(SQL_HANDLE_DBC, dbc);
    }
    EXPECT_EQ(Close(1, OpenString(Dsn1())), kXaOk);
}

// Calls that the protocol does not allow, each from a fresh branch state.
TEST_P(XaTm, ProtocolErrors)
{
    const std::string t = Table();
    ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
    SQLHDBC dbc = XaConnection();
    struct Case {
        const char *what;
        bool active;  // a branch X is started first
        std::function<int(xa_switch_t *, XID &, XID &)> call;
        int expected;
    };
    const std::vector<Case> cases = {
        {"start with TMRESUME", false, [](xa_switch_t *s, XID &x, XID &) { return s->xa_start_entry(&x, 1, kTmResume); }, kXaerInval},
        {"end with TMSUSPEND", true, [](xa_switch_t *s, XID &x, XID &) { return s->xa_end_entry(&x, 1, kTmSuspend); }, kXaerInval},
        {"second start while active", true, [](xa_switch_t *s, XID &, XID &y) { return s->xa_start_entry(&y, 1, kTmNoFlags); }, kXaerProto},
        {"end of an unknown XID", true, [](xa_switch_t *s, XID &, XID &y) { return s->xa_end_entry(&y, 1, kTmSuccess); }, kXaerNota},
        {"forget", false, [](xa_switch_t *s, XID &x, XID &) { return s->xa_forget_entry(&x, 1, kTmNoFlags); }, kXaerNota},
        {"complete", false, [](xa_switch_t *s, XID &, XID &) { int h = 0, r = 0; return s->xa_complete_entry(&h, &r, 1, kTmNoFlags); }, kXaerInval},
        {"recover without TMSTARTRSCAN", false, [](xa_switch_t *s, XID &x, XID &) { return s->xa_recover_entry(&x, 1, 1, kTmNoFlags); }, kXaerInval},
        {"start with TMASYNC", false, [](xa_switch_t *s, XID &x, XID &) { return s->xa_start_entry(&x, 1, kTmAsync); }, kXaerInval},
        {"end with TMASYNC", true, [](xa_switch_t *s, XID &x, XID &) { return s->xa_end_entry(&x, 1, kTmSuccess | kTmAsync); }, kXaerInval},
    };
    for (const Case &c : cases) {
        XID x = MakeXid(kXidFormat, Unique("gproto"), "b");
        XID y = MakeXid(kXidFormat, Unique("gproto"), "b");
        if (c.active) {
            ASSERT_EQ(Sw()->xa_start_entry(&x, 1, kTmNoFlags), kXaOk) << c.what;
            EXPECT_EQ(XaExec(dbc, "insert into " + t + " values (1)"), "") << c.what;
        }
        EXPECT_EQ(c.call(Sw(), x, y), c.expected) << c.what;
        if (c.active) {
            // The refused call left the branch active: it ends and rolls back.
            EXPECT_EQ(Sw()->xa_end_entry(&x, 1, kTmFail), kXaOk) << c.what;
            EXPECT_EQ(Sw()->xa_rollback_entry(&x, 1, kTmNoFlags), kXaOk) << c.what;
        }
    }
    EXPECT_EQ(Rows(t), 0);
    EXPECT_EQ(Close(1, OpenString(Dsn1())), kXaOk);
}

// 25 branches left prepared: a scan in steps of 10 returns 10, 10 and 5 of
// them (beside whatever else the installation holds in doubt), each equal
// to its XID byte for byte, and they commit from a connection that never
// held them.
TEST_P(XaTm, RecoversTwentyFiveInDoubtBranchesInScansOfTen)
{
    const std::string t = Table();
    ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
    const size_t before = Recover(1, 10).size();
    EXPECT_EQ(Close(1, OpenString(Dsn1())), kXaOk);

    std::vector<XID> xids;
    for (int i = 0; i < 25; ++i) {
        // Format IDs beyond 31 bits and branch qualifiers of every length.
        const long format = i % 5 == 0 ? static_cast<long>(0x80000000UL + static_cast<unsigned>(i)) : kXidFormat;
        xids.push_back(MakeXid(format, Unique("gindoubt"), std::string(static_cast<size_t>(i % 4), 'q')));
        // Each branch from a fresh open: a prepared branch stays with the
        // connection that prepared it.
        ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
        Work(1, XaConnection(), xids.back(), t, i);
        ASSERT_EQ(Sw()->xa_prepare_entry(&xids.back(), 1, kTmNoFlags), kXaOk);
        ASSERT_EQ(Close(1, OpenString(Dsn1())), kXaOk);
    }
    EXPECT_EQ(Rows(t), 0);

    ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
    std::vector<int> counts;
    const std::vector<XID> found = Recover(1, 10, &counts);
    EXPECT_EQ(found.size(), before + 25);
    if (before == 0) {
        EXPECT_EQ(counts, (std::vector<int>{10, 10, 5}));
    }
    for (XID &x : xids) {
        bool seen = false;
        for (const XID &f : found)
            seen = seen || SameXid(f, x);
        EXPECT_TRUE(seen) << "XID with format " << std::hex << x.formatID << " not recovered";
        EXPECT_EQ(Sw()->xa_commit_entry(&x, 1, kTmNoFlags), kXaOk);
    }
    EXPECT_EQ(Rows(t), 25);
    EXPECT_EQ(Recover(1, 10).size(), before);
    EXPECT_EQ(Close(1, OpenString(Dsn1())), kXaOk);
}

// The transaction manager dies between prepare and commit; a new process
// finds the branch by recovery and commits it.
TEST_P(XaTm, ANewProcessRecoversAndCommitsAfterTheTransactionManagerDied)
{
    const std::string t = Table();
    const std::string gtrid = Unique("gkill");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("VNX_XA_CHILD", ((W() ? "W:" : "A:") + gtrid + ":" + t).c_str(), 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        execl("/proc/self/exe", "test_xa_tm", "--gtest_filter=XaChild.*", static_cast<char *>(nullptr));
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child did not reach its prepared branch (status " << status << ")";
    EXPECT_EQ(Rows(t), 0);

    const XID wanted = MakeXid(kXidFormat, gtrid, "b");
    ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
    bool seen = false;
    for (const XID &f : Recover(1, 10))
        seen = seen || SameXid(f, wanted);
    EXPECT_TRUE(seen);
    XID x = wanted;
    EXPECT_EQ(Sw()->xa_commit_entry(&x, 1, kTmNoFlags), kXaOk);
    EXPECT_EQ(Rows(t), 1);
    EXPECT_EQ(Close(1, OpenString(Dsn1())), kXaOk);
}

TEST_P(XaTm, AResourceManagerHasOneWorkerThreadUntilItCloses)
{
    const size_t before = ThreadCount();
    ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
    EXPECT_EQ(ThreadCount(), before + 1);
    ASSERT_EQ(Open(2, OpenString(Dsn2())), kXaOk);
    EXPECT_EQ(ThreadCount(), before + 2);
    EXPECT_EQ(Close(1, OpenString(Dsn1())), kXaOk);
    EXPECT_EQ(Close(2, OpenString(Dsn2())), kXaOk);
    EXPECT_EQ(ThreadCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Drivers, XaTm, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Unicode" : "Ansi"; });

// Run by ANewProcessRecoversAndCommitsAfterTheTransactionManagerDied in a
// process of its own: prepares a branch and dies without a word.
TEST(XaChild, PrepareAndDie)
{
    const char *childArgs = std::getenv("VNX_XA_CHILD");
    if (!childArgs)
        GTEST_SKIP() << "run by ANewProcessRecoversAndCommitsAfterTheTransactionManagerDied";
    const std::string s = childArgs;
    const bool unicode = s[0] == 'W';
    const size_t colon = s.find(':', 2);
    const std::string gtrid = s.substr(2, colon - 2), table = s.substr(colon + 1);
    XaDriver &d = Driver(unicode);
    ASSERT_NE(d.sw, nullptr);
    const char *user = std::getenv("PGUSER");
    std::string info = std::string("DSN=") + vnxtest::DsnFor(unicode) + ";UID=" + (user ? user : "");
    ASSERT_EQ(d.sw->xa_open_entry(info.data(), 1, kTmNoFlags), kXaOk);
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_EQ(d.getConnect(&dbc), SQL_SUCCESS);
    XID x = MakeXid(kXidFormat, gtrid, "b");
    ASSERT_EQ(d.sw->xa_start_entry(&x, 1, kTmNoFlags), kXaOk);
    ASSERT_EQ(d.Exec(dbc, "insert into " + table + " values (1)"), "");
    ASSERT_EQ(d.sw->xa_end_entry(&x, 1, kTmSuccess), kXaOk);
    ASSERT_EQ(d.sw->xa_prepare_entry(&x, 1, kTmNoFlags), kXaOk);
    raise(SIGKILL);
}

}  // namespace
