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
#include "harness/stall_relay.h"
#include "xa/thread_count.h"
#include "xa/xa_switch.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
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
constexpr int kXaRetry = 4;
constexpr long kTmNoWait = 0x10000000L;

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
    // A statement on a resource manager's connection, through the driver's
    // own entry points (SQL_NULL_HSTMT when it cannot be had).
    SQLHSTMT Statement(SQLHDBC dbc)
    {
        SQLHSTMT st = SQL_NULL_HSTMT;
        if (!SQL_SUCCEEDED(lib.fn<decltype(&SQLAllocHandle)>("SQLAllocHandle")(SQL_HANDLE_STMT, dbc, &st)))
            return SQL_NULL_HSTMT;
        return st;
    }
    void FreeStatement(SQLHSTMT st) { lib.fn<decltype(&SQLFreeHandle)>("SQLFreeHandle")(SQL_HANDLE_STMT, st); }
    SQLRETURN ExecDirect(SQLHSTMT st, const std::string &sql)
    {
        if (unicode) {
            std::u16string w = vnxtest::Utf16(sql);
            return lib.fn<decltype(&SQLExecDirectW)>("SQLExecDirectW")(
                st, reinterpret_cast<SQLWCHAR *>(w.data()), SQL_NTS);
        }
        return lib.fn<decltype(&SQLExecDirect)>("SQLExecDirect")(
            st, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS);
    }
    SQLRETURN Fetch(SQLHSTMT st) { return lib.fn<decltype(&SQLFetch)>("SQLFetch")(st); }

    // SQL on a resource manager's connection; the statement's first message
    // when it fails.
    std::string Exec(SQLHDBC dbc, const std::string &sql)
    {
        SQLHSTMT st = Statement(dbc);
        if (!st)
            return "no statement: " + Diag(SQL_HANDLE_DBC, dbc);
        const SQLRETURN rc = ExecDirect(st, sql);
        std::string out = SQL_SUCCEEDED(rc) ? "" : "failed: " + Diag(SQL_HANDLE_STMT, st);
        FreeStatement(st);
        return out;
    }

    // The first value of a query's first row as text on a resource
    // manager's connection; the failure's message when there is none.
    std::string Value(SQLHDBC dbc, const std::string &sql)
    {
        SQLHSTMT st = Statement(dbc);
        if (!st)
            return "no statement: " + Diag(SQL_HANDLE_DBC, dbc);
        std::string out;
        char text[256] = {};
        SQLLEN ind = 0;
        if (!SQL_SUCCEEDED(ExecDirect(st, sql)) || !SQL_SUCCEEDED(Fetch(st)) ||
            !SQL_SUCCEEDED(lib.fn<decltype(&SQLGetData)>("SQLGetData")(st, 1, SQL_C_CHAR, text, sizeof text, &ind)))
            out = "failed: " + Diag(SQL_HANDLE_STMT, st);
        else
            out = ind == SQL_NULL_DATA ? "NULL" : text;
        FreeStatement(st);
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
        // A process of its own (XaChild) writes its trace where its parent
        // reads it, or none when it dies on purpose: it could not clean up
        // after itself.
        if (const char *childTrace = std::getenv("VNX_XA_CHILD_TRACE"))
            setenv("VNX_DEBUGFILE", childTrace, 1);
        else if (!std::getenv("VNX_XA_CHILD"))
            setenv("VNX_DEBUGFILE", (TraceDir() + (unicode ? "/w" : "/a")).c_str(), 1);
        d = new XaDriver(unicode);  // kept for the life of the process
        unsetenv("VNX_DEBUGFILE");
    }
    return *d;
}

// A second data source of the test database, which names it with a server
// class after the name: another spelling of the same database is the same
// resource manager.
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
                               {{"IngServer", vnxtest::OdbcConfig::testDatabase() + "/ingres"}}};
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

// Runs XaChild.<test> in a process of its own with the branch `gtrid`/"b"
// and `table`; its wait status.  `trace`, when given, is where the child
// writes its XA trace.
int RunChild(const char *test, bool unicode, const std::string &gtrid, const std::string &table,
             const std::string &trace = "")
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        setenv("VNX_XA_CHILD", ((unicode ? "W:" : "A:") + gtrid + ":" + table).c_str(), 1);
        if (!trace.empty())
            setenv("VNX_XA_CHILD_TRACE", trace.c_str(), 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        const std::string filter = std::string("--gtest_filter=XaChild.") + test;
        execl("/proc/self/exe", "test_xa_tm", filter.c_str(), static_cast<char *>(nullptr));
        _exit(4);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child ? status : -1;
}

// Leaves a branch of `gtrid`/"b" prepared, with a row in `table`, by a
// process that then dies without a word.
::testing::AssertionResult PreparedByAProcessThatDied(bool unicode, const std::string &gtrid,
                                                      const std::string &table)
{
    const int status = RunChild("PrepareAndDie", unicode, gtrid, table);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the child did not reach its prepared branch (status " << status << ")";
}

// A branch of `gtrid`/"b" that another process holds (XaChild.HoldBranch):
// started with a row in `table`, then left as `state` says ("active",
// "ended" or "suspended") until Finish, which has the child roll it back
// and end.
class BranchOfAnotherProcess {
public:
    BranchOfAnotherProcess(bool unicode, const std::string &gtrid, const std::string &table, const char *state)
    {
        int toChild[2], toParent[2];
        if (pipe(toChild) != 0 || pipe(toParent) != 0)
            return;
        child_ = fork();
        if (child_ == 0) {
            close(toChild[1]);
            close(toParent[0]);
            setenv("VNX_XA_CHILD", ((unicode ? "W:" : "A:") + gtrid + ":" + table).c_str(), 1);
            setenv("VNX_XA_CHILD_HOLD",
                   (std::string(state) + ":" + std::to_string(toChild[0]) + ":" + std::to_string(toParent[1])).c_str(),
                   1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            execl("/proc/self/exe", "test_xa_tm", "--gtest_filter=XaChild.HoldBranch", static_cast<char *>(nullptr));
            _exit(4);
        }
        close(toChild[0]);
        close(toParent[1]);
        tell_ = toChild[1];
        hear_ = toParent[0];
    }
    ~BranchOfAnotherProcess() { Finish(); }
    // Whether the child holds its branch now.
    bool Holding()
    {
        char c = 0;
        return child_ > 0 && read(hear_, &c, 1) == 1 && c == 'h';
    }
    // Lets the child roll its branch back and end; whether all of that went well.
    bool Finish()
    {
        if (child_ <= 0)
            return false;
        const ssize_t told = write(tell_, "f", 1);
        close(tell_);
        close(hear_);
        int status = 0;
        const bool ended = waitpid(child_, &status, 0) == child_;
        child_ = -1;
        return told == 1 && ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t child_ = -1;
    int tell_ = -1;
    int hear_ = -1;
};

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
        // A run that was killed can leave branches prepared; they are not
        // this test's to count.
        RollBackLeftovers();
    }

    void TearDown() override
    {
        // Nothing stays in doubt after a test; a branch a failed test left
        // prepared is rolled back (it would hold its table's locks).
        EXPECT_EQ(RollBackLeftovers(), 0u) << "branches left prepared";
        for (const std::string &t : tables_)
            dm_.Exec("drop table " + t);
    }

    // Rolls back every branch that the installation holds prepared; their
    // number.
    size_t RollBackLeftovers()
    {
        if (Prepared() == 0)
            return 0;
        const int rmid = 999;
        if (Open(rmid, OpenString(Dsn1())) != kXaOk)
            return 0;
        size_t n = 0;
        for (XID &x : Recover(rmid, 50)) {
            Sw()->xa_rollback_entry(&x, rmid, kTmNoFlags);
            ++n;
        }
        Close(rmid, OpenString(Dsn1()));
        return n;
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

    // A table (by default of one integer column), made and later dropped
    // through the Driver Manager.
    std::string Table(const std::string &columns = "v integer")
    {
        const std::string name = Unique("xa_tm");
        EXPECT_TRUE(SQL_SUCCEEDED(dm_.Exec("create table " + name + " (" + columns + ")"))) << dm_.Diag();
        tables_.push_back(name);
        return name;
    }

    // The server process of a resource manager connection's session (the
    // branch's, while one is active).
    long long BackendPid(SQLHDBC dbc)
    {
        const std::string pid = D().Value(dbc, "select pg_backend_pid()");
        return std::atoll(pid.c_str());
    }
    // Ends a session from the server's side, as an administrator or a
    // crash would, and waits until its process is gone.
    void KillSession(long long pid)
    {
        ASSERT_GT(pid, 0);
        const std::string p = std::to_string(pid);
        EXPECT_EQ(Scalar("select case when pg_terminate_backend(" + p + ") then 1 else 0 end"), 1);
        for (int i = 0; i < 1000 && Scalar("select count(*) from pg_stat_activity where pid = " + p) > 0; ++i)
            usleep(10 * 1000);
        EXPECT_EQ(Scalar("select count(*) from pg_stat_activity where pid = " + p), 0);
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
    // Associations do not migrate: a branch suspended on one thread is
    // resumed on that thread.
    EXPECT_EQ(Sw()->flags, kTmNoMigrate);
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

// A call on a resource manager that the thread has not opened comes out of
// turn; closing it does nothing.
TEST_P(XaTm, EntriesOfAnRmidTheThreadDidNotOpenAnswerProto)
{
    XID x = MakeXid(kXidFormat, Unique("g"), "b");
    xa_switch_t *s = Sw();
    const int answers[] = {
        s->xa_start_entry(&x, 99, kTmNoFlags),    s->xa_end_entry(&x, 99, kTmSuccess),
        s->xa_prepare_entry(&x, 99, kTmNoFlags),  s->xa_commit_entry(&x, 99, kTmNoFlags),
        s->xa_rollback_entry(&x, 99, kTmNoFlags), s->xa_recover_entry(&x, 1, 99, kTmStartRscan),
        s->xa_forget_entry(&x, 99, kTmNoFlags),
    };
    for (size_t i = 0; i < std::size(answers); ++i)
        EXPECT_EQ(answers[i], kXaerProto) << "entry " << i;
    EXPECT_EQ(Close(99, OpenString(Dsn1())), kXaOk);
    EXPECT_EQ(Close(99, ""), kXaOk);
    SQLHDBC dbc = reinterpret_cast<SQLHDBC>(1);
    EXPECT_EQ(D().getConnect(&dbc), SQL_ERROR);
    EXPECT_EQ(dbc, nullptr);
    SQLHENV env = reinterpret_cast<SQLHENV>(1);
    EXPECT_EQ(D().getEnv(&env), SQL_ERROR);
    EXPECT_EQ(D().getConnect(nullptr), SQL_ERROR);
}

// The key in any case: the name alone is the data source, without the
// blanks that follow it, and reaches the trace so; another thread cannot
// reach this thread's resource manager; a close with another open string
// leaves it open, and an empty close string (as transaction managers pass
// it) closes the resource manager of the rmid.
TEST_P(XaTm, OpenTakesTheDataSourceKeywordAndRegistersForTheThread)
{
    const char *user = std::getenv("PGUSER");
    const std::string credentials = std::string(";UID=") + (user ? user : "") + ";PWD=" + kSecret;
    EXPECT_EQ(Open(8, "DSN=" + Dsn1() + "   " + credentials), kXaOk);
    EXPECT_EQ(Close(8, ""), kXaOk);
    const std::string info = "dsn=" + Dsn1() + credentials;
    ASSERT_EQ(Open(7, info), kXaOk);
    SQLHENV env = SQL_NULL_HENV;
    EXPECT_EQ(D().getEnv(&env), SQL_SUCCESS);
    EXPECT_NE(env, nullptr);
    EXPECT_NE(XaConnection(), nullptr);

    std::thread other([&] {
        XID x = MakeXid(kXidFormat, Unique("g"), "b");
        EXPECT_EQ(Sw()->xa_start_entry(&x, 7, kTmNoFlags), kXaerProto);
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
    EXPECT_NE(trace.find("xa_switch_close(" + Dsn1() + ", 8, 0)"), std::string::npos);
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
        {"resume of a branch never suspended", false, [](xa_switch_t *s, XID &x, XID &) { return s->xa_start_entry(&x, 1, kTmResume); }, kXaerNota},
        {"suspend for another thread", true, [](xa_switch_t *s, XID &x, XID &) { return s->xa_end_entry(&x, 1, kTmSuspend | 0x00100000L); }, kXaerInval},
        {"second start while active", true, [](xa_switch_t *s, XID &, XID &y) { return s->xa_start_entry(&y, 1, kTmNoFlags); }, kXaerProto},
        {"end of an unknown XID", true, [](xa_switch_t *s, XID &, XID &y) { return s->xa_end_entry(&y, 1, kTmSuccess); }, kXaerNota},
        {"forget", false, [](xa_switch_t *s, XID &x, XID &) { return s->xa_forget_entry(&x, 1, kTmNoFlags); }, kXaerNota},
        {"complete", false, [](xa_switch_t *s, XID &, XID &) { int h = 0, r = 0; return s->xa_complete_entry(&h, &r, 1, kTmNoFlags); }, kXaerInval},
        {"recover without TMSTARTRSCAN", false, [](xa_switch_t *s, XID &x, XID &) { return s->xa_recover_entry(&x, 1, 1, kTmNoFlags); }, kXaerInval},
        {"start with TMASYNC", false, [](xa_switch_t *s, XID &x, XID &) { return s->xa_start_entry(&x, 1, kTmAsync); }, kXaerAsync},
        {"end with TMASYNC", true, [](xa_switch_t *s, XID &x, XID &) { return s->xa_end_entry(&x, 1, kTmSuccess | kTmAsync); }, kXaerAsync},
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

// The flags word is a long: a bit above the low 32 is a flag that no call
// takes, and every call refuses it whole (XAER_INVAL) and changes nothing;
// the same call without it then does what it says.
TEST_P(XaTm, FlagBitsAboveTheLowWordAreRefusedByEveryCall)
{
    const std::string t = Table();
    const std::string info = OpenString(Dsn1());
    ASSERT_EQ(Open(1, info), kXaOk);
    SQLHDBC dbc = XaConnection();
    // Each row: the state its call finds, then the call with extra flags and
    // what it answers without them.
    enum class Before { Nothing, Open2, Active, Ended, Prepared };
    struct Case {
        const char *what;
        Before before;
        std::function<int(xa_switch_t *, XID &, long)> call;
        int without;
    };
    const std::vector<Case> cases = {
        {"open", Before::Nothing, [&](xa_switch_t *s, XID &, long f) { std::string i = info; return s->xa_open_entry(i.data(), 2, f); }, kXaOk},
        {"close", Before::Open2, [&](xa_switch_t *s, XID &, long f) { std::string i = info; return s->xa_close_entry(i.data(), 2, f); }, kXaOk},
        {"start", Before::Nothing, [](xa_switch_t *s, XID &x, long f) { return s->xa_start_entry(&x, 1, f); }, kXaOk},
        {"join", Before::Ended, [](xa_switch_t *s, XID &x, long f) { return s->xa_start_entry(&x, 1, kTmJoin | f); }, kXaOk},
        {"end", Before::Active, [](xa_switch_t *s, XID &x, long f) { return s->xa_end_entry(&x, 1, kTmSuccess | f); }, kXaOk},
        {"prepare", Before::Ended, [](xa_switch_t *s, XID &x, long f) { return s->xa_prepare_entry(&x, 1, f); }, kXaOk},
        {"commit", Before::Prepared, [](xa_switch_t *s, XID &x, long f) { return s->xa_commit_entry(&x, 1, f); }, kXaOk},
        {"one-phase commit", Before::Ended, [](xa_switch_t *s, XID &x, long f) { return s->xa_commit_entry(&x, 1, kTmOnePhase | f); }, kXaOk},
        {"rollback", Before::Ended, [](xa_switch_t *s, XID &x, long f) { return s->xa_rollback_entry(&x, 1, f); }, kXaOk},
        {"forget", Before::Nothing, [](xa_switch_t *s, XID &x, long f) { return s->xa_forget_entry(&x, 1, f); }, kXaerNota},
        {"recover", Before::Nothing, [](xa_switch_t *s, XID &x, long f) { return std::min(s->xa_recover_entry(&x, 1, 1, kTmStartRscan | kTmEndRscan | f), 0); }, kXaOk},
    };
    const long highBits[] = {1L << 32, 1L << 40, static_cast<long>(1UL << 63)};
    for (const Case &c : cases) {
        for (const long high : highBits) {
            SCOPED_TRACE(std::string(c.what) + " with flags " + std::to_string(static_cast<unsigned long>(high)));
            XID x = MakeXid(kXidFormat, Unique("ghigh"), "b");
            switch (c.before) {
            case Before::Nothing: break;
            case Before::Open2: ASSERT_EQ(Open(2, info), kXaOk); break;
            case Before::Active:
                ASSERT_EQ(Sw()->xa_start_entry(&x, 1, kTmNoFlags), kXaOk);
                EXPECT_EQ(XaExec(dbc, "insert into " + t + " values (1)"), "");
                break;
            case Before::Ended: Work(1, dbc, x, t); break;
            case Before::Prepared:
                Work(1, dbc, x, t);
                ASSERT_EQ(Sw()->xa_prepare_entry(&x, 1, kTmNoFlags), kXaOk);
                break;
            }
            EXPECT_EQ(c.call(Sw(), x, high), kXaerInval);
            EXPECT_EQ(c.call(Sw(), x, 0), c.without);
            // What the call left: an association ends, a branch is rolled
            // back, the second resource manager closes.
            if (std::string_view(c.what) == "start" || std::string_view(c.what) == "join")
                EXPECT_EQ(Sw()->xa_end_entry(&x, 1, kTmFail), kXaOk);
            if (c.before == Before::Active || c.before == Before::Ended || std::string_view(c.what) == "start")
                Sw()->xa_rollback_entry(&x, 1, kTmNoFlags);
            if (std::string_view(c.what) == "open")
                EXPECT_EQ(Close(2, info), kXaOk);
        }
    }
    EXPECT_EQ(Rows(t), 2 * 3) << "the rows of the commits without extra flags, and only theirs";
    EXPECT_EQ(Close(1, info), kXaOk);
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
    ASSERT_TRUE(PreparedByAProcessThatDied(W(), gtrid, t));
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
    EXPECT_EQ(ThreadCountAfterExit(before), before);
}

// A cursor that a branch's work left open is closed when the branch ends:
// its session leaves the connection, and whatever becomes of the branch, the
// next fetch fails cleanly with 24000 and says why (the session it read
// from may be gone by then), also when rows read ahead are still at hand.
TEST_P(XaTm, ACursorOpenWhenItsBranchEndsIsClosedWithIt)
{
    const std::string t = Table();
    ASSERT_TRUE(SQL_SUCCEEDED(dm_.Exec("insert into " + t + " select generate_series(1, 500)"))) << dm_.Diag();
    ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
    SQLHDBC dbc = XaConnection();
    ASSERT_EQ(Open(2, OpenString(Dsn2())), kXaOk);
    struct Case {
        const char *what;
        long endFlags;
        std::function<void(XID &)> outcome;
    };
    xa_switch_t *sw = Sw();
    const std::vector<Case> cases = {
        {"rolled back", kTmSuccess, [&](XID &x) { EXPECT_EQ(sw->xa_rollback_entry(&x, 1, kTmNoFlags), kXaOk); }},
        {"prepared (the branch only read: it is over then)", kTmSuccess,
         [&](XID &x) {
             EXPECT_EQ(sw->xa_prepare_entry(&x, 1, kTmNoFlags), kXaRdOnly);
             EXPECT_EQ(sw->xa_commit_entry(&x, 1, kTmNoFlags), kXaerNota);
         }},
        {"committed in one phase", kTmSuccess,
         [&](XID &x) { EXPECT_EQ(sw->xa_commit_entry(&x, 1, kTmOnePhase), kXaOk); }},
        {"ended with TMFAIL and rolled back", kTmFail,
         [&](XID &x) { EXPECT_EQ(sw->xa_rollback_entry(&x, 1, kTmNoFlags), kXaOk); }},
        {"joined and committed by another resource manager", kTmSuccess,
         [&](XID &x) {
             EXPECT_EQ(sw->xa_start_entry(&x, 2, kTmJoin), kXaOk);
             EXPECT_EQ(sw->xa_end_entry(&x, 2, kTmSuccess), kXaOk);
             EXPECT_EQ(sw->xa_commit_entry(&x, 2, kTmOnePhase), kXaOk);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        XID x = MakeXid(kXidFormat, Unique("gcursor"), "b");
        ASSERT_EQ(Sw()->xa_start_entry(&x, 1, kTmNoFlags), kXaOk);
        SQLHSTMT st = D().Statement(dbc);
        ASSERT_NE(st, nullptr);
        ASSERT_EQ(D().ExecDirect(st, "select v from " + t), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(D().Fetch(st), SQL_SUCCESS);
        ASSERT_EQ(Sw()->xa_end_entry(&x, 1, c.endFlags), kXaOk);
        c.outcome(x);
        // Not even the rows the driver had read ahead come any more.
        EXPECT_EQ(D().Fetch(st), SQL_ERROR);
        const std::string diag = Diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(diag.substr(0, 5), "24000") << diag;
        EXPECT_NE(diag.find("distributed transaction branch"), std::string::npos) << diag;
        D().FreeStatement(st);
    }
    EXPECT_EQ(Rows(t), 500);
    EXPECT_EQ(Close(2, OpenString(Dsn2())), kXaOk);
    EXPECT_EQ(Close(1, OpenString(Dsn1())), kXaOk);
}

// The second phase of a prepared branch whose session died (killed by an
// administrator, a crash of the server process) is done at the first
// request, through a new session; a repeat finds the branch gone.
TEST_P(XaTm, TheSecondPhaseOutlivesTheBranchsSession)
{
    const std::string t = Table();
    ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
    SQLHDBC dbc = XaConnection();
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        XID x = MakeXid(kXidFormat, Unique("glost"), "b");
        ASSERT_EQ(Sw()->xa_start_entry(&x, 1, kTmNoFlags), kXaOk);
        const long long pid = BackendPid(dbc);
        EXPECT_EQ(XaExec(dbc, "insert into " + t + " values (1)"), "");
        ASSERT_EQ(Sw()->xa_end_entry(&x, 1, kTmSuccess), kXaOk);
        ASSERT_EQ(Sw()->xa_prepare_entry(&x, 1, kTmNoFlags), kXaOk);
        // The branch's session ends with the prepare.
        long long left = 1;
        for (int i = 0; i < 500 && (left = Scalar("select count(*) from pg_stat_activity where pid = " +
                                                  std::to_string(pid))) > 0;
             ++i)
            usleep(10 * 1000);
        EXPECT_EQ(left, 0);
        const auto end = commit ? Sw()->xa_commit_entry : Sw()->xa_rollback_entry;
        EXPECT_EQ(end(&x, 1, kTmNoFlags), kXaOk) << "at the first request";
        EXPECT_EQ(Prepared(), 0);
        EXPECT_EQ(end(&x, 1, kTmNoFlags), kXaerNota);
    }
    EXPECT_EQ(Rows(t), 1);
    EXPECT_EQ(Close(1, OpenString(Dsn1())), kXaOk);
}

// A prepared branch that an administrator decides (COMMIT or ROLLBACK
// PREPARED) before the transaction manager's second phase: the answer
// tells what became of the work, never that the second phase did it when
// the work went the other way.  A heuristic answer is remembered until
// xa_forget: recovery lists the branch, a second phase answers the same
// again, a start of its XID is a duplicate, and after the forget the XID is
// unknown.  A branch that another process prepared is unknown to this one
// once it is gone.
TEST_P(XaTm, ABranchDecidedBySomeoneElseAnswersWhatBecameOfIt)
{
    const std::string t = Table();
    PGconn *admin = PQconnectdb("options='-c client_min_messages=warning'");
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
    const auto decide = [&](const std::string &how) {
        PGresult *r = PQexec(admin, "select gid from pg_prepared_xacts where database = current_database()");
        ASSERT_EQ(PQntuples(r), 1);
        const std::string gid = PQgetvalue(r, 0, 0);
        PQclear(r);
        r = PQexec(admin, (how + " '" + gid + "'").c_str());
        EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(admin);
        PQclear(r);
    };
    struct Case {
        const char *admin;
        bool commit;     // the transaction manager's second phase
        bool elsewhere;  // prepared by another process (that died)
        int expected;
        long long rows;
    };
    const Case cases[] = {
        {"commit prepared", false, false, kXaHeurCom, 1},
        {"commit prepared", true, false, kXaHeurCom, 1},
        {"rollback prepared", true, false, kXaHeurRb, 0},
        {"rollback prepared", false, false, kXaOk, 0},
        {"commit prepared", false, true, kXaerNota, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.admin) + (c.commit ? ", then commit" : ", then rollback") +
                     (c.elsewhere ? ", prepared elsewhere" : ""));
        const std::string gtrid = Unique("gheur");
        XID x = MakeXid(kXidFormat, gtrid, "b");
        if (c.elsewhere)
            ASSERT_TRUE(PreparedByAProcessThatDied(W(), gtrid, t));
        ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
        if (!c.elsewhere) {
            Work(1, XaConnection(), x, t);
            ASSERT_EQ(Sw()->xa_prepare_entry(&x, 1, kTmNoFlags), kXaOk);
        }
        decide(c.admin);
        const auto end = c.commit ? Sw()->xa_commit_entry : Sw()->xa_rollback_entry;
        EXPECT_EQ(end(&x, 1, kTmNoFlags), c.expected);
        EXPECT_EQ(Rows(t), c.rows);
        EXPECT_EQ(Prepared(), 0);
        const auto listed = [&] {
            int n = 0;
            for (const XID &r : Recover(1, 4))
                n += SameXid(r, x) ? 1 : 0;
            return n;
        };
        const bool heuristic = c.expected >= kXaHeurRb && c.expected <= kXaHeurHaz;
        EXPECT_EQ(listed(), heuristic ? 1 : 0);
        if (heuristic) {
            EXPECT_EQ(Sw()->xa_commit_entry(&x, 1, kTmNoFlags), c.expected);
            EXPECT_EQ(Sw()->xa_rollback_entry(&x, 1, kTmNoFlags), c.expected);
            EXPECT_EQ(Sw()->xa_commit_entry(&x, 1, kTmOnePhase), kXaerProto);
            EXPECT_EQ(Sw()->xa_prepare_entry(&x, 1, kTmNoFlags), kXaerProto);
            EXPECT_EQ(Sw()->xa_start_entry(&x, 1, kTmNoFlags), kXaerDupid);
            EXPECT_EQ(Sw()->xa_start_entry(&x, 1, kTmJoin), kXaerProto);
            EXPECT_EQ(Sw()->xa_forget_entry(&x, 1, kTmNoFlags), kXaOk);
            EXPECT_EQ(listed(), 0);
        }
        EXPECT_EQ(Sw()->xa_forget_entry(&x, 1, kTmNoFlags), kXaerNota);
        EXPECT_EQ(end(&x, 1, kTmNoFlags), kXaerNota);
        EXPECT_EQ(Rows(t), c.rows);
        dm_.Exec("delete from " + t);
        EXPECT_EQ(Close(1, OpenString(Dsn1())), kXaOk);
    }
    PQfinish(admin);
}

// A link that breaks at any round trip of a branch's life, from the open
// to the second phase, before the request reaches the server or after the
// server did it: every answer is true.  A prepare answered XA_OK leaves the
// branch prepared, XA_RB* leaves nothing, XAER_RMFAIL leaves it to the
// transaction manager's rollback by XID; the branch's insert was sent, so
// it is never read-only (XA_RDONLY), not even when the link took the
// insert's answer.  A second phase whose answer the link took learns the
// outcome from the server: XA_OK, never XA_HEURHAZ.  A one-phase commit
// answers XA_OK, XA_RB* or, when the link broke during the commit itself,
// XA_HEURHAZ.  At the end nothing is prepared, no session of the branch
// holds a lock, and the row is there exactly when the commit said so.
TEST_P(XaTm, ALinkThatBreaksAtAnyRoundTripLeavesTrueAnswers)
{
    const std::string t = Table();
    const char *port = std::getenv("PGPORT");
    ASSERT_NE(port, nullptr);
    vnxtest::StallRelay relay(std::atoi(port), 0, vnxtest::StallRelay::Mode::Cut);
    ASSERT_NE(relay.port(), 0);
    relay.Arm(-1, vnxtest::StallRelay::Mode::Cut);
    const std::string dsn = Unique(W() ? "vnx_xa_relay_w" : "vnx_xa_relay_a");
    vnxtest::OdbcConfig::instance().addDataSource(
        {dsn, W() ? vnxtest::kUnicodeDriverName : vnxtest::kAnsiDriverName,
         {{"IngServer", "127.0.0.1:" + std::to_string(relay.port()) + "::" + vnxtest::OdbcConfig::testDatabase()}}});
    const char *user = std::getenv("PGUSER");
    const std::string info = "DSN=" + dsn + ";UID=" + (user ? user : "") + ";PWD={" + vnxtest::ServerPassword() + "}";
    using Mode = vnxtest::StallRelay::Mode;
    int value = 0;
    for (const auto &[mode, onePhase] : {std::pair{Mode::Cut, false}, std::pair{Mode::CutAfter, false},
                                         std::pair{Mode::Cut, true}, std::pair{Mode::CutAfter, true}}) {
        for (int rounds = 0;; ++rounds) {
            const std::string where = (mode == Mode::Cut ? "cut before round trip " : "cut after round trip ") +
                                      std::to_string(rounds + 1) + (onePhase ? ", one-phase commit" : "");
            SCOPED_TRACE(where);
            ++value;
            XID x = MakeXid(kXidFormat, Unique("gcut"), "b");
            relay.Arm(rounds, mode);
            bool committed = false, unknown = false, hazard = false;
            int prepared = 0;
            std::string seen;
            const auto note = [&](const char *call, int rc) {
                seen += std::string(call) + " " + std::to_string(rc) + "; ";
                return rc;
            };
            if (note("open", Open(3, info)) == kXaOk) {
                SQLHDBC dbc = XaConnection();
                if (note("start", Sw()->xa_start_entry(&x, 3, kTmNoFlags)) == kXaOk) {
                    seen += "insert " + XaExec(dbc, "insert into " + t + " values (" + std::to_string(value) + ")") +
                            "; ";
                    EXPECT_EQ(note("end", Sw()->xa_end_entry(&x, 3, kTmSuccess)), kXaOk) << seen;
                    if (onePhase) {
                        const int rc = note("commit", Sw()->xa_commit_entry(&x, 3, kTmOnePhase));
                        EXPECT_TRUE(rc == kXaOk || (rc >= 100 && rc <= 107) || rc == kXaHeurHaz) << seen;
                        committed = rc == kXaOk;
                        hazard = rc == kXaHeurHaz;
                        if (hazard)
                            EXPECT_EQ(Sw()->xa_forget_entry(&x, 3, kTmNoFlags), kXaOk);
                    } else {
                        prepared = note("prepare", Sw()->xa_prepare_entry(&x, 3, kTmNoFlags));
                        EXPECT_TRUE(prepared == kXaOk || (prepared >= 100 && prepared <= 107) ||
                                    prepared == kXaerRmfail)
                            << seen;
                    }
                    if (onePhase) {
                        // Decided above.
                    } else if (prepared == kXaOk) {
                        EXPECT_EQ(Scalar("select count(*) from pg_prepared_xacts where gid like 'ixd:56584131:%'"), 1)
                            << "XA_OK from the prepare: " << seen;
                        const int rc = note("commit", Sw()->xa_commit_entry(&x, 3, kTmNoFlags));
                        EXPECT_TRUE(rc == kXaOk || rc == kXaerRmfail || rc == kXaRetry) << seen;
                        committed = rc == kXaOk;
                        unknown = rc == kXaerRmfail || rc == kXaRetry;
                    } else if (prepared != kXaerRmfail) {
                        EXPECT_EQ(Scalar("select count(*) from pg_prepared_xacts where gid like 'ixd:56584131:%'"), 0)
                            << "XA_RB* from the prepare: " << prepared;
                    } else {
                        unknown = true;
                    }
                }
            }
            Close(3, info);
            const bool cut = relay.Failed();
            relay.Arm(-1, mode);
            if (unknown) {
                // The transaction manager finishes the branch: the second
                // phase again, or the rollback by XID.
                ASSERT_EQ(Open(4, OpenString(Dsn1())), kXaOk);
                const int rc = note(prepared == kXaOk ? "commit again" : "rollback by XID",
                                    prepared == kXaOk ? Sw()->xa_commit_entry(&x, 4, kTmNoFlags)
                                                      : Sw()->xa_rollback_entry(&x, 4, kTmNoFlags));
                EXPECT_TRUE(rc == kXaOk || rc == kXaerNota) << rc;
                committed = prepared == kXaOk && (rc == kXaOk || committed);
                EXPECT_EQ(Close(4, OpenString(Dsn1())), kXaOk);
            }
            EXPECT_EQ(Prepared(), 0) << seen;
            // The lost sessions end on the server; none holds a lock.
            long long locks = 0;
            for (int i = 0; i < 500; ++i) {
                locks = Scalar("select count(*) from pg_locks where relation = '" + t + "'::regclass");
                if (locks == 0)
                    break;
                usleep(10 * 1000);
            }
            EXPECT_EQ(locks, 0) << seen;
            if (!hazard)
                EXPECT_EQ(Scalar("select count(*) from " + t + " where v = " + std::to_string(value)),
                          committed ? 1 : 0)
                    << seen;
            if (!cut)
                break;
        }
    }
}

// Two branches that wait for each other's rows: the DBMS ends one of them.
// Its statement answers 40001, and its whole branch is gone (the work
// before the deadlock, and the locks: the other branch goes on at once);
// its prepare answers XA_RBDEADLOCK.  The other commits its own work alone.
TEST_P(XaTm, ADeadlockRollsTheVictimsWholeBranchBack)
{
    const std::string t = Table("k integer, v integer");
    ASSERT_TRUE(SQL_SUCCEEDED(dm_.Exec("insert into " + t + " values (1, 0), (2, 0), (3, 0)"))) << dm_.Diag();
    struct Side {
        int rmid;
        int mine, other, add;
        std::string crossing;  // the crossing update's failure, or ""
        std::string after;     // the next statement's
        int end = 0, prepare = 0, commit = 0;
    };
    Side a{1, 1, 2, 10, "", ""}, b{2, 2, 1, 20, "", ""};
    std::atomic<int> first{0};
    const auto run = [&](Side &side) {
        const std::string info = OpenString(Dsn1());
        ASSERT_EQ(Open(side.rmid, info), kXaOk);
        SQLHDBC dbc = XaConnection();
        XID x = MakeXid(kXidFormat, Unique("gdead"), "b");
        ASSERT_EQ(Sw()->xa_start_entry(&x, side.rmid, kTmNoFlags), kXaOk);
        EXPECT_EQ(XaExec(dbc, "update " + t + " set v = v + " + std::to_string(side.add) + " where k = " +
                                  std::to_string(side.mine)),
                  "");
        ++first;
        while (first.load() < 2)
            usleep(1000);
        if (side.rmid == 2)
            usleep(300 * 1000);  // the first to wait is the other
        side.crossing = XaExec(dbc, "update " + t + " set v = v + 1000 where k = " + std::to_string(side.other));
        side.after = XaExec(dbc, "update " + t + " set v = v + 1 where k = 3");
        side.end = Sw()->xa_end_entry(&x, side.rmid, kTmSuccess);
        side.prepare = side.end == kXaOk ? Sw()->xa_prepare_entry(&x, side.rmid, kTmNoFlags) : side.end;
        side.commit = side.prepare == kXaOk ? Sw()->xa_commit_entry(&x, side.rmid, kTmNoFlags) : -100;
        if (side.prepare != kXaOk && side.end == kXaOk && side.prepare < 100)
            Sw()->xa_rollback_entry(&x, side.rmid, kTmNoFlags);
        EXPECT_EQ(Close(side.rmid, info), kXaOk);
    };
    std::thread ta([&] { run(a); });
    std::thread tb([&] { run(b); });
    ta.join();
    tb.join();
    Side &victim = a.crossing.empty() ? b : a;
    Side &winner = a.crossing.empty() ? a : b;
    ASSERT_NE(victim.crossing, "") << "no deadlock";
    EXPECT_EQ(winner.crossing, "");
    EXPECT_EQ(victim.crossing.substr(0, 13), "failed: 40001") << victim.crossing;
    // The branch is over: its next statement is refused the same way.
    EXPECT_EQ(victim.after.substr(0, 13), "failed: 40001") << victim.after;
    EXPECT_EQ(victim.prepare, 102) << "XA_RBDEADLOCK";
    EXPECT_EQ(winner.commit, kXaOk);
    // Only the winner's work: its own row, the crossing one, and k = 3.
    EXPECT_EQ(Scalar("select v from " + t + " where k = " + std::to_string(victim.mine)), 1000);
    EXPECT_EQ(Scalar("select v from " + t + " where k = " + std::to_string(winner.mine)), winner.add);
    EXPECT_EQ(Scalar("select v from " + t + " where k = 3"), 1);
}

// The same in local transactions through the Driver Manager: the victim's
// 40001 means its transaction is rolled back, the work before the deadlock
// included, and its locks are gone at once; what it does next is a new
// transaction.
TEST_P(XaTm, ADeadlockRollsTheVictimsLocalTransactionBack)
{
    const std::string t = Table("k integer, v integer");
    ASSERT_TRUE(SQL_SUCCEEDED(dm_.Exec("insert into " + t + " values (1, 0), (2, 0), (3, 0)"))) << dm_.Diag();
    struct Side {
        int mine, other, add;
        std::string crossing, state;
        bool committed = false;
    };
    Side a{1, 2, 10, "", ""}, b{2, 1, 20, "", ""};
    std::atomic<int> first{0};
    const auto run = [&](Side &side, bool late) {
        DmSession s(W());
        ASSERT_EQ(s.Open(), SQL_SUCCESS) << s.Diag(SQL_HANDLE_DBC, s.dbc);
        ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                  SQL_SUCCESS);
        EXPECT_TRUE(SQL_SUCCEEDED(s.Exec("update " + t + " set v = v + " + std::to_string(side.add) +
                                         " where k = " + std::to_string(side.mine))))
            << s.Diag();
        ++first;
        while (first.load() < 2)
            usleep(1000);
        if (late)
            usleep(300 * 1000);
        if (!SQL_SUCCEEDED(s.Exec("update " + t + " set v = v + 1000 where k = " + std::to_string(side.other)))) {
            side.crossing = s.Diag();
            side.state = s.State();
        }
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        EXPECT_TRUE(SQL_SUCCEEDED(s.Exec("update " + t + " set v = v + 1 where k = 3"))) << s.Diag();
        side.committed = SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT) == SQL_SUCCESS;
    };
    std::thread ta([&] { run(a, false); });
    std::thread tb([&] { run(b, true); });
    ta.join();
    tb.join();
    Side &victim = a.crossing.empty() ? b : a;
    Side &winner = a.crossing.empty() ? a : b;
    ASSERT_NE(victim.crossing, "") << "no deadlock";
    EXPECT_EQ(victim.state, "40001") << victim.crossing;
    EXPECT_TRUE(victim.committed && winner.committed);
    EXPECT_EQ(Scalar("select v from " + t + " where k = " + std::to_string(victim.mine)), 1000);
    EXPECT_EQ(Scalar("select v from " + t + " where k = " + std::to_string(winner.mine)), winner.add);
    EXPECT_EQ(Scalar("select v from " + t + " where k = 3"), 2);
}

// Flags outside a call's set are refused (XAER_INVAL) and change nothing;
// TMNOWAIT, a flag of xa_start, is taken (the start never waits).
TEST_P(XaTm, EachCallTakesItsOwnFlagsOnly)
{
    const std::string t = Table();
    const std::string info = OpenString(Dsn1());
    EXPECT_EQ(Open(5, info), kXaOk);
    std::string s = info;
    EXPECT_EQ(Sw()->xa_open_entry(s.data(), 6, kTmJoin), kXaerInval);
    EXPECT_EQ(Sw()->xa_close_entry(s.data(), 5, kTmJoin), kXaerInval);
    XID buf[4];
    EXPECT_EQ(Sw()->xa_recover_entry(buf, 4, 5, kTmStartRscan | kTmJoin), kXaerInval);
    EXPECT_GE(Sw()->xa_recover_entry(buf, 4, 5, kTmStartRscan | kTmEndRscan), 0);
    SQLHDBC dbc = XaConnection();
    XID x = MakeXid(kXidFormat, Unique("gnowait"), "b");
    ASSERT_EQ(Sw()->xa_start_entry(&x, 5, kTmNoFlags | kTmNoWait), kXaOk);
    EXPECT_EQ(XaExec(dbc, "insert into " + t + " values (1)"), "");
    EXPECT_EQ(Sw()->xa_end_entry(&x, 5, kTmSuccess), kXaOk);
    // A flag that does not belong to the call is refused, and leaves the
    // branch as it was.
    const struct {
        int (*xa_switch_t::*entry)(XID *, int, long);
        long flags;
        int expected;
    } refused[] = {
        {&xa_switch_t::xa_prepare_entry, kTmJoin, kXaerInval},
        {&xa_switch_t::xa_prepare_entry, kTmStartRscan, kXaerInval},
        {&xa_switch_t::xa_prepare_entry, kTmAsync, kXaerAsync},
        {&xa_switch_t::xa_rollback_entry, kTmSuspend, kXaerInval},
        {&xa_switch_t::xa_rollback_entry, kTmOnePhase, kXaerInval},
        {&xa_switch_t::xa_commit_entry, kTmOnePhase | kTmFail, kXaerInval},
        {&xa_switch_t::xa_forget_entry, kTmResume, kXaerInval},
    };
    for (const auto &r : refused)
        EXPECT_EQ((Sw()->*r.entry)(&x, 5, r.flags), r.expected) << std::hex << r.flags;
    EXPECT_EQ(Sw()->xa_commit_entry(&x, 5, kTmOnePhase | kTmNoWait), kXaOk);
    EXPECT_EQ(Rows(t), 1);
    EXPECT_EQ(Close(5, info), kXaOk);
}

// A prepared branch holds no session of the server until its second phase
// (any session of the database does that by its XID).
TEST_P(XaTm, APreparedBranchHoldsNoServerSession)
{
    const std::string t = Table();
    ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
    SQLHDBC dbc = XaConnection();
    std::vector<XID> xids;
    std::vector<long long> pids;
    for (int i = 0; i < 3; ++i) {
        xids.push_back(MakeXid(kXidFormat, Unique("gsess"), "b"));
        ASSERT_EQ(Sw()->xa_start_entry(&xids.back(), 1, kTmNoFlags), kXaOk);
        pids.push_back(BackendPid(dbc));
        EXPECT_EQ(XaExec(dbc, "insert into " + t + " values (1)"), "");
        ASSERT_EQ(Sw()->xa_end_entry(&xids.back(), 1, kTmSuccess), kXaOk);
        ASSERT_EQ(Sw()->xa_prepare_entry(&xids.back(), 1, kTmNoFlags), kXaOk);
    }
    for (long long pid : pids) {
        long long n = 1;
        for (int i = 0; i < 500 && n > 0; ++i) {
            n = Scalar("select count(*) from pg_stat_activity where pid = " + std::to_string(pid));
            if (n > 0)
                usleep(10 * 1000);
        }
        EXPECT_EQ(n, 0) << "the session of a prepared branch";
    }
    for (XID &x : xids)
        EXPECT_EQ(Sw()->xa_commit_entry(&x, 1, kTmNoFlags), kXaOk);
    EXPECT_EQ(Rows(t), 3);
    EXPECT_EQ(Close(1, OpenString(Dsn1())), kXaOk);
}

// xa_close while another thread runs statements on the resource manager's
// connection: the close waits for the statement, and what comes after it
// finds the connection gone (never a session of its own).
TEST_P(XaTm, ACloseWhileAnotherThreadCallsLeavesNoSession)
{
    const std::string info = OpenString(Dsn1());
    ASSERT_EQ(Open(1, info), kXaOk);
    SQLHDBC dbc = XaConnection();
    std::atomic<bool> stop{false}, closed{false};
    std::atomic<int> after{0}, calls{0};
    std::thread caller([&] {
        while (!stop.load()) {
            const std::string r = D().Value(dbc, "select 1");
            ++calls;
            if (closed.load() && r == "1")
                ++after;
        }
    });
    while (calls.load() < 5)
        usleep(1000);
    EXPECT_EQ(Close(1, info), kXaOk);
    closed = true;
    usleep(100 * 1000);
    stop = true;
    caller.join();
    EXPECT_EQ(after.load(), 0) << "statements ran after the close";
}

// A thread that ends with its branch active (and another thread calling on
// its connection) takes the branch with it: its work is rolled back and
// its locks go; the XID is free again.
TEST_P(XaTm, AThreadThatEndsMidBranchLeavesNothingClaimed)
{
    const std::string t = Table();
    XID x = MakeXid(kXidFormat, Unique("gexit"), "b");
    for (const bool withCaller : {false, true}) {
        SCOPED_TRACE(withCaller ? "another thread calls on the connection" : "alone");
        std::atomic<bool> stop{false};
        std::atomic<int> calls{0};
        std::thread caller;
        std::thread worker([&] {
            ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
            SQLHDBC dbc = XaConnection();
            ASSERT_EQ(Sw()->xa_start_entry(&x, 1, kTmNoFlags), kXaOk);
            EXPECT_EQ(XaExec(dbc, "insert into " + t + " values (1)"), "");
            if (withCaller) {
                caller = std::thread([&, dbc] {
                    while (!stop.load()) {
                        D().Value(dbc, "select 1");
                        ++calls;
                    }
                });
                while (calls.load() < 5)
                    usleep(1000);
            }
        });
        worker.join();
        stop = true;
        if (caller.joinable())
            caller.join();
        EXPECT_EQ(Scalar("select count(*) from pg_locks where relation = '" + t + "'::regclass"), 0);
        ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
        EXPECT_EQ(Sw()->xa_rollback_entry(&x, 1, kTmNoFlags), kXaerNota);
        ASSERT_EQ(Sw()->xa_start_entry(&x, 1, kTmNoFlags), kXaOk);
        EXPECT_EQ(Sw()->xa_end_entry(&x, 1, kTmSuccess), kXaOk);
        EXPECT_EQ(Sw()->xa_rollback_entry(&x, 1, kTmNoFlags), kXaOk);
        EXPECT_EQ(Rows(t), 0);
        EXPECT_EQ(Close(1, OpenString(Dsn1())), kXaOk);
    }
}

// With the server gone, every call that needs it answers XAER_RMFAIL (the
// transaction manager retries later), and a prepared branch stays prepared
// for that later second phase.
TEST_P(XaTm, TheServerGoneAnswersRmfail)
{
    const std::string t = Table();
    const char *port = std::getenv("PGPORT");
    ASSERT_NE(port, nullptr);
    auto relay = std::make_unique<vnxtest::StallRelay>(std::atoi(port), vnxtest::StallRelay::kUntilStalled,
                                                       vnxtest::StallRelay::Mode::Cut);
    ASSERT_NE(relay->port(), 0);
    const std::string dsn = Unique(W() ? "vnx_xa_gone_w" : "vnx_xa_gone_a");
    vnxtest::OdbcConfig::instance().addDataSource(
        {dsn, W() ? vnxtest::kUnicodeDriverName : vnxtest::kAnsiDriverName,
         {{"IngServer", "127.0.0.1:" + std::to_string(relay->port()) + "::" + vnxtest::OdbcConfig::testDatabase()}}});
    const char *user = std::getenv("PGUSER");
    const std::string info = "DSN=" + dsn + ";UID=" + (user ? user : "") + ";PWD={" + vnxtest::ServerPassword() + "}";
    ASSERT_EQ(Open(5, info), kXaOk);
    XID prepared = MakeXid(kXidFormat, Unique("ggone"), "p");
    Work(5, XaConnection(), prepared, t);
    ASSERT_EQ(Sw()->xa_prepare_entry(&prepared, 5, kTmNoFlags), kXaOk);
    relay.reset();  // the server stops listening, its sessions are cut
    XID fresh = MakeXid(kXidFormat, Unique("ggone"), "f");
    std::vector<XID> page(4);
    EXPECT_EQ(Sw()->xa_start_entry(&fresh, 5, kTmNoFlags), kXaerRmfail);
    EXPECT_EQ(Sw()->xa_recover_entry(page.data(), 4, 5, kTmStartRscan | kTmEndRscan), kXaerRmfail);
    EXPECT_EQ(Sw()->xa_commit_entry(&prepared, 5, kTmNoFlags), kXaerRmfail);
    EXPECT_EQ(Sw()->xa_rollback_entry(&prepared, 5, kTmNoFlags), kXaerRmfail);
    EXPECT_EQ(Prepared(), 1);
    Close(5, info);
    ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
    EXPECT_EQ(Sw()->xa_commit_entry(&prepared, 1, kTmNoFlags), kXaOk);
    EXPECT_EQ(Rows(t), 1);
    EXPECT_EQ(Close(1, OpenString(Dsn1())), kXaOk);
}

// XIDs are equal only when all three words and the data are: one whose
// format identifier differs above bit 31 is not the branch the resource
// manager holds, on any path, and cannot even start.
TEST_P(XaTm, AnXidThatDiffersAboveBit31IsAnotherBranch)
{
    const std::string t = Table();
    ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
    XID held = MakeXid(1, Unique("gwide"), "b");
    Work(1, XaConnection(), held, t);
    ASSERT_EQ(Sw()->xa_prepare_entry(&held, 1, kTmNoFlags), kXaOk);
    struct Case {
        const char *what;
        int (*xa_switch_t::*entry)(XID *, int, long);
        long flags;
        int expected;
    };
    const Case cases[] = {
        {"start", &xa_switch_t::xa_start_entry, kTmNoFlags, kXaerInval},
        {"prepare", &xa_switch_t::xa_prepare_entry, kTmNoFlags, kXaerNota},
        {"commit", &xa_switch_t::xa_commit_entry, kTmNoFlags, kXaerNota},
        {"one-phase commit", &xa_switch_t::xa_commit_entry, kTmOnePhase, kXaerNota},
        {"rollback", &xa_switch_t::xa_rollback_entry, kTmNoFlags, kXaerNota},
    };
    for (const Case &c : cases) {
        XID wide = held;
        wide.formatID = 0x100000001L;
        EXPECT_EQ((Sw()->*c.entry)(&wide, 1, c.flags), c.expected) << c.what;
        EXPECT_EQ(Rows(t), 0) << c.what;
        EXPECT_EQ(Prepared(), 1) << c.what;
    }
    EXPECT_EQ(Sw()->xa_commit_entry(&held, 1, kTmNoFlags), kXaOk);
    EXPECT_EQ(Rows(t), 1);
    EXPECT_EQ(Close(1, OpenString(Dsn1())), kXaOk);
}

// A branch that already exists, anywhere in the process or prepared in the
// database, cannot be started again: XAER_DUPID, and the existing branch is
// left as it was.
TEST_P(XaTm, StartingABranchThatExistsIsRefused)
{
    const std::string t = Table();
    ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
    SQLHDBC dbc1 = XaConnection();
    ASSERT_EQ(Open(2, OpenString(Dsn2())), kXaOk);
    struct Case {
        const char *what;
        std::function<void(XID &)> make;  // leaves the branch where the case says
    };
    xa_switch_t *sw = Sw();
    const bool unicode = W();
    const std::vector<Case> cases = {
        {"active on another resource manager",
         [&](XID &x) {
             ASSERT_EQ(sw->xa_start_entry(&x, 1, kTmNoFlags), kXaOk);
             EXPECT_EQ(XaExec(dbc1, "insert into " + t + " values (1)"), "");
         }},
        {"ended on another resource manager", [&](XID &x) { Work(1, dbc1, x, t); }},
        {"prepared in this process",
         [&](XID &x) {
             Work(1, dbc1, x, t);
             ASSERT_EQ(sw->xa_prepare_entry(&x, 1, kTmNoFlags), kXaOk);
         }},
        {"prepared by a process that died",
         [&](XID &x) {
             const std::string gtrid(x.data, static_cast<size_t>(x.gtrid_length));
             ASSERT_TRUE(PreparedByAProcessThatDied(unicode, gtrid, t));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        XID x = MakeXid(kXidFormat, Unique("gdup"), "b");
        c.make(x);
        EXPECT_EQ(Sw()->xa_start_entry(&x, 2, kTmNoFlags), kXaerDupid);
        // The existing branch is still whole: it ends and rolls back.
        if (std::string(c.what).find("active") != std::string::npos)
            EXPECT_EQ(Sw()->xa_end_entry(&x, 1, kTmFail), kXaOk);
        EXPECT_EQ(Sw()->xa_rollback_entry(&x, 1, kTmNoFlags), kXaOk);
        EXPECT_EQ(Rows(t), 0);
        EXPECT_EQ(Prepared(), 0);
    }
    EXPECT_EQ(Close(2, OpenString(Dsn2())), kXaOk);
    EXPECT_EQ(Close(1, OpenString(Dsn1())), kXaOk);
}

// A branch that another process (another transaction manager, or its
// restarted twin) works in, has ended or suspended cannot be started here
// too: XAER_DUPID, with the other process's branch left whole; nor is it
// joined from here (XAER_NOTA: this process holds no such branch).  The
// other driver library loaded in this process is another resource manager
// of the same database, and is refused alike.  Once the branch is over its
// XID is free at once.
TEST_P(XaTm, AnXidThatAnotherProcessHoldsIsADuplicate)
{
    const std::string t = Table();
    ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
    for (const char *state : {"active", "ended", "suspended"}) {
        SCOPED_TRACE(state);
        const std::string gtrid = Unique("gdupx");
        XID x = MakeXid(kXidFormat, gtrid, "b");
        BranchOfAnotherProcess other(W(), gtrid, t, state);
        ASSERT_TRUE(other.Holding());
        EXPECT_EQ(Sw()->xa_start_entry(&x, 1, kTmNoFlags), kXaerDupid);
        EXPECT_EQ(Sw()->xa_start_entry(&x, 1, kTmJoin), kXaerNota);
        EXPECT_EQ(Scalar("select count(*) from " + t), 0);
        ASSERT_TRUE(other.Finish());
        EXPECT_EQ(Rows(t), 0) << "the other process's branch was rolled back";
        // Free again: a start right after the other process's end.
        EXPECT_EQ(Sw()->xa_start_entry(&x, 1, kTmNoFlags), kXaOk);
        EXPECT_EQ(Sw()->xa_end_entry(&x, 1, kTmSuccess), kXaOk);
        EXPECT_EQ(Sw()->xa_rollback_entry(&x, 1, kTmNoFlags), kXaOk);
    }
    // The other driver library of this process.
    XaDriver &other = Driver(!W());
    ASSERT_NE(other.sw, nullptr);
    std::string info = OpenString(vnxtest::DsnFor(!W()));
    ASSERT_EQ(other.sw->xa_open_entry(info.data(), 7, kTmNoFlags), kXaOk);
    XID x = MakeXid(kXidFormat, Unique("gdupl"), "b");
    ASSERT_EQ(Sw()->xa_start_entry(&x, 1, kTmNoFlags), kXaOk);
    EXPECT_EQ(other.sw->xa_start_entry(&x, 7, kTmNoFlags), kXaerDupid);
    ASSERT_EQ(Sw()->xa_end_entry(&x, 1, kTmSuccess), kXaOk);
    EXPECT_EQ(other.sw->xa_start_entry(&x, 7, kTmNoFlags), kXaerDupid);
    EXPECT_EQ(Sw()->xa_commit_entry(&x, 1, kTmOnePhase), kXaOk);
    EXPECT_EQ(other.sw->xa_start_entry(&x, 7, kTmNoFlags), kXaOk);
    EXPECT_EQ(other.sw->xa_end_entry(&x, 7, kTmSuccess), kXaOk);
    EXPECT_EQ(other.sw->xa_rollback_entry(&x, 7, kTmNoFlags), kXaOk);
    EXPECT_EQ(other.sw->xa_close_entry(info.data(), 7, kTmNoFlags), kXaOk);
    EXPECT_EQ(Close(1, OpenString(Dsn1())), kXaOk);
}

// When the resource manager rolls a branch back instead of doing what was
// asked, it says so with XA_RB* (and forgets the branch): a rollback-only
// branch, a session lost under the branch, a deferred constraint broken at
// the end.  Nothing is committed, nothing stays prepared.
TEST_P(XaTm, ABranchThatIsRolledBackAnswersXaRb)
{
    const std::string t = Table("v integer unique deferrable initially deferred");
    ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
    SQLHDBC dbc = XaConnection();
    enum class Call { Prepare, OnePhase, Rollback, Join };
    enum class Trouble { None, LostSession, DuplicateKey };
    struct Step {
        Call call;
        int expected;
    };
    struct Case {
        const char *what;
        long endFlags;
        Trouble trouble;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"rollback-only, prepare", kTmFail, Trouble::None, {{Call::Prepare, kXaRbRollback}, {Call::Rollback, kXaerNota}}},
        {"rollback-only, one-phase commit", kTmFail, Trouble::None,
         {{Call::OnePhase, kXaRbRollback}, {Call::Rollback, kXaerNota}}},
        {"rollback-only, join", kTmFail, Trouble::None, {{Call::Join, kXaRbRollback}, {Call::Rollback, kXaOk}}},
        {"session lost, prepare", kTmSuccess, Trouble::LostSession,
         {{Call::Prepare, kXaRbCommFail}, {Call::Rollback, kXaerNota}}},
        {"session lost, one-phase commit", kTmSuccess, Trouble::LostSession,
         {{Call::OnePhase, kXaRbCommFail}, {Call::Rollback, kXaerNota}}},
        {"session lost, rollback", kTmSuccess, Trouble::LostSession,
         {{Call::Rollback, kXaOk}, {Call::Rollback, kXaerNota}}},
        {"deferred unique key broken, prepare", kTmSuccess, Trouble::DuplicateKey,
         {{Call::Prepare, kXaRbIntegrity}, {Call::Rollback, kXaerNota}}},
        {"deferred unique key broken, one-phase commit", kTmSuccess, Trouble::DuplicateKey,
         {{Call::OnePhase, kXaRbIntegrity}, {Call::Rollback, kXaerNota}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        XID x = MakeXid(kXidFormat, Unique("grb"), "b");
        ASSERT_EQ(Sw()->xa_start_entry(&x, 1, kTmNoFlags), kXaOk);
        const long long pid = BackendPid(dbc);
        EXPECT_EQ(XaExec(dbc, "insert into " + t + " values (1)"), "");
        if (c.trouble == Trouble::DuplicateKey)
            EXPECT_EQ(XaExec(dbc, "insert into " + t + " values (1)"), "");
        if (c.trouble == Trouble::LostSession)
            KillSession(pid);
        ASSERT_EQ(Sw()->xa_end_entry(&x, 1, c.endFlags), kXaOk);
        for (const Step &step : c.steps) {
            switch (step.call) {
            case Call::Prepare:
                EXPECT_EQ(Sw()->xa_prepare_entry(&x, 1, kTmNoFlags), step.expected) << "prepare";
                break;
            case Call::OnePhase:
                EXPECT_EQ(Sw()->xa_commit_entry(&x, 1, kTmOnePhase), step.expected) << "one-phase commit";
                break;
            case Call::Rollback:
                EXPECT_EQ(Sw()->xa_rollback_entry(&x, 1, kTmNoFlags), step.expected) << "rollback";
                break;
            case Call::Join:
                EXPECT_EQ(Sw()->xa_start_entry(&x, 1, kTmJoin), step.expected) << "join";
                break;
            }
        }
        EXPECT_EQ(Rows(t), 0);
        EXPECT_EQ(Prepared(), 0);
    }
    EXPECT_EQ(Close(1, OpenString(Dsn1())), kXaOk);
}

// The resource manager's connection is the transaction manager's: the
// application cannot disconnect or free it (or its environment) behind the
// manager, and an xa_close refused while a branch is active leaves it open.
// After each refusal the resource manager works on as before.
TEST_P(XaTm, TheResourceManagersConnectionStaysWithTheTransactionManager)
{
    const std::string t = Table();
    auto disconnect = D().lib.fn<decltype(&SQLDisconnect)>("SQLDisconnect");
    auto freeHandle = D().lib.fn<decltype(&SQLFreeHandle)>("SQLFreeHandle");
    struct Case {
        const char *what;
        bool active;                                 // a branch works on the connection meanwhile
        std::function<std::string(SQLHDBC)> refuse;  // the refusal's SQLSTATE ("" for an XA code)
        const char *state;
    };
    const std::vector<Case> cases = {
        {"SQLDisconnect with a branch active", true,
         [&](SQLHDBC dbc) { return disconnect(dbc) == SQL_ERROR ? Diag(SQL_HANDLE_DBC, dbc).substr(0, 5) : "done"; },
         "25000"},
        {"SQLDisconnect between branches", false,
         [&](SQLHDBC dbc) { return disconnect(dbc) == SQL_ERROR ? Diag(SQL_HANDLE_DBC, dbc).substr(0, 5) : "done"; },
         "25000"},
        {"SQLFreeHandle of the connection", false,
         [&](SQLHDBC dbc) {
             return freeHandle(SQL_HANDLE_DBC, dbc) == SQL_ERROR ? Diag(SQL_HANDLE_DBC, dbc).substr(0, 5) : "done";
         },
         "HY010"},
        {"SQLFreeHandle of the environment", false,
         [&](SQLHDBC) {
             SQLHENV env = SQL_NULL_HENV;
             EXPECT_EQ(D().getEnv(&env), SQL_SUCCESS);
             return freeHandle(SQL_HANDLE_ENV, env) == SQL_ERROR ? std::string("refused") : "done";
         },
         "refused"},
        {"xa_close with a branch active", true,
         [&](SQLHDBC) { return Close(1, OpenString(Dsn1())) == kXaerProto ? std::string("refused") : "done"; },
         "refused"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Open(1, OpenString(Dsn1())), kXaOk);
        SQLHDBC dbc = XaConnection();
        XID x = MakeXid(kXidFormat, Unique("gowner"), "b");
        if (c.active) {
            ASSERT_EQ(Sw()->xa_start_entry(&x, 1, kTmNoFlags), kXaOk);
            EXPECT_EQ(XaExec(dbc, "insert into " + t + " values (1)"), "");
        }
        EXPECT_EQ(c.refuse(dbc), c.state);
        EXPECT_EQ(XaConnection(), dbc);
        if (!c.active) {
            ASSERT_EQ(Sw()->xa_start_entry(&x, 1, kTmNoFlags), kXaOk);
            EXPECT_EQ(XaExec(dbc, "insert into " + t + " values (1)"), "");
        }
        EXPECT_EQ(Sw()->xa_end_entry(&x, 1, kTmSuccess), kXaOk);
        EXPECT_EQ(Sw()->xa_commit_entry(&x, 1, kTmOnePhase), kXaOk);
        EXPECT_EQ(Close(1, OpenString(Dsn1())), kXaOk);
    }
    EXPECT_EQ(Rows(t), static_cast<long long>(cases.size()));
}

// A branch's session is the connection's as its connect made it: the data
// source's initial SQL has run on it and it keeps the connection's isolation
// level.
TEST_P(XaTm, BranchSessionsTakeTheConnectionsSettings)
{
    const std::string file = TraceDir() + "/initsql-" + std::to_string(W()) + ".sql";
    {
        std::ofstream out(file);
        out << "set vnx.probe to 'initsql';\n";
    }
    const std::string info = OpenString(Dsn1()) + ";INITSQL=" + file;
    ASSERT_EQ(Open(1, info), kXaOk);
    SQLHDBC dbc = XaConnection();
    XID x = MakeXid(kXidFormat, Unique("gsettings"), "b");
    ASSERT_EQ(Sw()->xa_start_entry(&x, 1, kTmNoFlags), kXaOk);
    EXPECT_EQ(D().Value(dbc, "select current_setting('vnx.probe', true)"), "initsql");
    // The connection's level since its connect (SQL_TXN_READ_UNCOMMITTED).
    EXPECT_EQ(D().Value(dbc, "select current_setting('transaction_isolation')"), "read uncommitted");
    EXPECT_EQ(Sw()->xa_end_entry(&x, 1, kTmSuccess), kXaOk);
    EXPECT_EQ(Sw()->xa_rollback_entry(&x, 1, kTmNoFlags), kXaOk);
    // The level and access mode set between branches are the next
    // branches' own.
    const auto setAttr = [&](SQLINTEGER attr, SQLULEN value) {
        const auto set = W() ? D().lib.fn<decltype(&SQLSetConnectAttrW)>("SQLSetConnectAttrW")
                             : D().lib.fn<decltype(&SQLSetConnectAttr)>("SQLSetConnectAttr");
        return set(dbc, attr, reinterpret_cast<SQLPOINTER>(value), 0);
    };
    const struct {
        SQLULEN isolation, access;
        const char *level, *readOnly;
    } between[] = {
        {SQL_TXN_SERIALIZABLE, SQL_MODE_READ_ONLY, "serializable", "on"},
        {SQL_TXN_READ_COMMITTED, SQL_MODE_READ_WRITE, "read committed", "off"},
    };
    for (const auto &b : between) {
        EXPECT_EQ(setAttr(SQL_ATTR_TXN_ISOLATION, b.isolation), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, dbc);
        EXPECT_EQ(setAttr(SQL_ATTR_ACCESS_MODE, b.access), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, dbc);
        XID y = MakeXid(kXidFormat, Unique("gsettings"), "b");
        ASSERT_EQ(Sw()->xa_start_entry(&y, 1, kTmNoFlags), kXaOk);
        EXPECT_EQ(D().Value(dbc, "select current_setting('transaction_isolation')"), b.level);
        EXPECT_EQ(D().Value(dbc, "select current_setting('transaction_read_only')"), b.readOnly);
        EXPECT_EQ(Sw()->xa_end_entry(&y, 1, kTmSuccess), kXaOk);
        EXPECT_EQ(Sw()->xa_rollback_entry(&y, 1, kTmNoFlags), kXaOk);
    }
    EXPECT_EQ(Close(1, info), kXaOk);
}

// An ended branch that was never prepared does not vanish unnoticed when the
// process's last connection closes: it is rolled back then, and the XA
// trace says so; a later prepare does not find it.
TEST_P(XaTm, AnEndedBranchIsRolledBackWhenTheLastConnectionCloses)
{
    const std::string t = Table();
    const std::string gtrid = Unique("glast");
    const std::string trace = TraceDir() + "/child-" + gtrid;
    const int status = RunChild("EndAndCloseTheLastConnection", W(), gtrid, t, trace);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    EXPECT_EQ(Rows(t), 0);
    const std::string text = ReadFile(trace + "-xa");
    EXPECT_NE(text.find("was ended but not prepared when the last connection closed: rolled back"),
              std::string::npos)
        << text;
}

INSTANTIATE_TEST_SUITE_P(Drivers, XaTm, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Unicode" : "Ansi"; });

// What a child process (RunChild) is asked to do: the driver, the branch's
// gtrid and the table; nothing when the process is no child.
struct ChildArgs {
    bool unicode = false;
    std::string gtrid;
    std::string table;
};
bool ChildArgsOf(ChildArgs &out)
{
    const char *childArgs = std::getenv("VNX_XA_CHILD");
    if (!childArgs)
        return false;
    const std::string s = childArgs;
    out.unicode = s[0] == 'W';
    const size_t colon = s.find(':', 2);
    out.gtrid = s.substr(2, colon - 2);
    out.table = s.substr(colon + 1);
    return true;
}

// A child's own resource manager (rmid 1), with its branch started and a
// row inserted under it.
XaDriver &ChildBranch(const ChildArgs &a, std::string &info, XID &x)
{
    XaDriver &d = Driver(a.unicode);
    const char *user = std::getenv("PGUSER");
    info = std::string("DSN=") + vnxtest::DsnFor(a.unicode) + ";UID=" + (user ? user : "");
    EXPECT_EQ(d.sw->xa_open_entry(info.data(), 1, kTmNoFlags), kXaOk);
    SQLHDBC dbc = SQL_NULL_HDBC;
    EXPECT_EQ(d.getConnect(&dbc), SQL_SUCCESS);
    x = MakeXid(kXidFormat, a.gtrid, "b");
    EXPECT_EQ(d.sw->xa_start_entry(&x, 1, kTmNoFlags), kXaOk);
    EXPECT_EQ(d.Exec(dbc, "insert into " + a.table + " values (1)"), "");
    return d;
}

// Run by the tests that need a branch left prepared by another process:
// prepares a branch and dies without a word.
TEST(XaChild, PrepareAndDie)
{
    ChildArgs a;
    if (!ChildArgsOf(a))
        GTEST_SKIP() << "run in a process of its own";
    std::string info;
    XID x;
    XaDriver &d = ChildBranch(a, info, x);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(d.sw->xa_end_entry(&x, 1, kTmSuccess), kXaOk);
    ASSERT_EQ(d.sw->xa_prepare_entry(&x, 1, kTmNoFlags), kXaOk);
    raise(SIGKILL);
}

// Run by BranchOfAnotherProcess: holds a branch as VNX_XA_CHILD_HOLD says
// ("STATE:READFD:WRITEFD"), tells the parent, and rolls it back when the
// parent says so.
TEST(XaChild, HoldBranch)
{
    ChildArgs a;
    const char *hold = std::getenv("VNX_XA_CHILD_HOLD");
    if (!ChildArgsOf(a) || !hold)
        GTEST_SKIP() << "run in a process of its own";
    const std::string how = hold;
    const std::string state = how.substr(0, how.find(':'));
    int hear = -1, tell = -1;
    ASSERT_EQ(std::sscanf(how.c_str() + state.size(), ":%d:%d", &hear, &tell), 2);
    std::string info;
    XID x;
    XaDriver &d = ChildBranch(a, info, x);
    ASSERT_FALSE(HasFailure());
    if (state != "active")
        ASSERT_EQ(d.sw->xa_end_entry(&x, 1, state == "suspended" ? kTmSuspend : kTmSuccess), kXaOk);
    ASSERT_EQ(write(tell, "h", 1), 1);
    char c = 0;
    ASSERT_EQ(read(hear, &c, 1), 1);
    if (state != "ended")
        EXPECT_EQ(d.sw->xa_end_entry(&x, 1, kTmFail), kXaOk);
    EXPECT_EQ(d.sw->xa_rollback_entry(&x, 1, kTmNoFlags), kXaOk);
    EXPECT_EQ(d.sw->xa_close_entry(info.data(), 1, kTmNoFlags), kXaOk);
}

// Run by AnEndedBranchIsRolledBackWhenTheLastConnectionCloses: ends a
// branch and closes the process's only connection before the prepare.
TEST(XaChild, EndAndCloseTheLastConnection)
{
    ChildArgs a;
    if (!ChildArgsOf(a))
        GTEST_SKIP() << "run in a process of its own";
    std::string info;
    XID x;
    XaDriver &d = ChildBranch(a, info, x);
    ASSERT_EQ(d.sw->xa_end_entry(&x, 1, kTmSuccess), kXaOk);
    ASSERT_EQ(d.sw->xa_close_entry(info.data(), 1, kTmNoFlags), kXaOk);
    ASSERT_EQ(d.sw->xa_open_entry(info.data(), 1, kTmNoFlags), kXaOk);
    EXPECT_EQ(d.sw->xa_prepare_entry(&x, 1, kTmNoFlags), kXaerNota);
    EXPECT_EQ(d.sw->xa_close_entry(info.data(), 1, kTmNoFlags), kXaOk);
}

}  // namespace
