// The XA checker: cases of switch calls, application work, stray
// transaction statements, branch sessions that the server ends between two
// calls, links that break in the middle of a call (every session of the
// drivers goes through a relay) and deadlocks between branches on two
// threads and two resource
// managers (the
// test database and the second one), run through a driver loaded as a
// transaction manager loads it and compared step by step with the model of
// XA's state tables (xa_check_model.h).  After each case, and again after
// the transaction manager has decided what the case left undecided and
// closed everything, every table's rows, the server's prepared transactions
// and the row locks must be what the decisions say; libpq reads them.
//
// A difference prints the seed, the step, both answers and the case cut
// down to the steps that still show a difference, in the text form of the
// regression table (xa_check_cases.h).
//
// CTest runs the regression table and a fixed set of seeds.  A longer run,
// by hand:
//   build/tests/xa/test_xa_check --gtest_filter='*Seeds*' --seed=1000 --count=2000 [--steps=40] [--shrink=0]
// (--gtest_filter='*Seeds/Unicode' or '*Seeds/Ansi' for one driver); one
// case: --gtest_filter='*XaCheck.Case/*' --case='t0 r0 open; ...'.
#include "dtc/coordinator.h"
#include "harness/dm_session.h"
#include "harness/driver_lib.h"
#include "harness/odbc_config.h"
#include "harness/refusable_login.h"
#include "harness/server_env.h"
#include "harness/stall_relay.h"
#include "harness/text_codec.h"
#include "xa/xa_check_cases.h"
#include "xa/xa_check_model.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using namespace xacheck;

// This process's XIDs: a format identifier of its own, so that checkers
// run side by side on one server never count or end each other's branches
// after a case.  A recover step still lists every in-doubt branch of the
// database, so a long run by hand is one checker at a time per server.
long Format()
{
    static const long format = 0x58000000L | (static_cast<long>(getpid()) & 0xFFFFFFL);
    return format;
}
// The format's part of an XID's text form, as a LIKE pattern.
std::string FormatPattern()
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08lX:%%", static_cast<unsigned long>(Format()));
    return buf;
}
constexpr int kCiSeeds = 24;           // seeds a driver in CI (within the suite's time)
constexpr int kStepsPerCase = 40;
// How long a deadlock step's sessions wait before they look for the
// deadlock (the server's default is a second).
constexpr int kDeadlockTimeoutMs = 100;

// --- command line ------------------------------------------------------------------

struct RunOptions {
    uint64_t seed = 1;
    int count = kCiSeeds;
    int steps = kStepsPerCase;
    std::string text;  // a case given in the text form
    bool shrink = true;  // --shrink=0: a difference is printed as drawn
};

RunOptions Options()
{
    RunOptions o;
    for (const std::string &arg : ::testing::internal::GetArgvs()) {
        const auto value = [&](const char *name) -> const char * {
            const size_t n = std::strlen(name);
            return arg.compare(0, n, name) == 0 ? arg.c_str() + n : nullptr;
        };
        if (const char *v = value("--seed="))
            o.seed = std::strtoull(v, nullptr, 10);
        else if (const char *v = value("--count="))
            o.count = std::atoi(v);
        else if (const char *v = value("--steps="))
            o.steps = std::atoi(v);
        else if (const char *v = value("--case="))
            o.text = v;
        else if (const char *v = value("--shrink="))
            o.shrink = std::atoi(v) != 0;
    }
    return o;
}

// --- a thread of control ------------------------------------------------------------

// A thread that runs the calls handed to it, one at a time, while the
// caller waits: the switch binds resource managers to threads.
class Worker {
public:
    Worker() : thread_([this] { Loop(); }) {}
    ~Worker()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void Run(const std::function<void()> &fn)
    {
        std::unique_lock<std::mutex> lock(m_);
        task_ = &fn;
        cv_.notify_all();
        cv_.wait(lock, [this] { return task_ == nullptr; });
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            cv_.wait(lock, [this] { return task_ != nullptr || stop_; });
            if (!task_)
                return;
            const std::function<void()> *fn = task_;
            lock.unlock();
            (*fn)();
            lock.lock();
            task_ = nullptr;
            cv_.notify_all();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    const std::function<void()> *task_ = nullptr;
    bool stop_ = false;
    std::thread thread_;
};

// --- the oracle: the server as libpq sees it ----------------------------------------------

// The resource managers' login: a role of the checker's own, acting as the
// server role, whose new sessions a step refuses without refusing those of
// the suites running beside it.
vnxtest::RefusableLogin &Login()
{
    static vnxtest::RefusableLogin login("xacheck");
    return login;
}

std::string Database(int rm)
{
    const std::string first = vnxtest::OdbcConfig::testDatabase();
    return rm == 0 ? first : first + "2";
}

// The link of every session that the drivers open, the resource managers'
// and the pooled connections': a relay in front of the server that breaks
// it at a step's round trip (Step::cut).  The checker's own sessions (libpq)
// reach the server directly.
vnxtest::StallRelay &Link()
{
    static vnxtest::StallRelay relay(std::atoi(std::getenv("PGPORT") ? std::getenv("PGPORT") : "5432"),
                                     vnxtest::StallRelay::kUntilStalled, vnxtest::StallRelay::Mode::Cut);
    return relay;
}

// The server and database of a resource manager, through the relay.
std::string Target(int rm)
{
    return "127.0.0.1:" + std::to_string(Link().port()) + "::" + Database(rm);
}

class Server {
public:
    Server()
    {
        for (int r = 0; r < kRms; ++r)
            pg_[r] = Connect(Database(r));
        master_ = Connect("iidbdb");
    }
    ~Server()
    {
        for (PGconn *c : pg_)
            PQfinish(c);
        PQfinish(master_);
    }
    bool Ok() const { return PQstatus(pg_[0]) == CONNECTION_OK && PQstatus(pg_[1]) == CONNECTION_OK && PQstatus(master_) == CONNECTION_OK; }

    std::vector<std::string> Column(int rm, const std::string &sql) { return Column(pg_[rm], sql); }
    std::vector<std::string> Master(const std::string &sql) { return Column(master_, sql); }
    // Whether the checker's sessions may lower their deadlock_timeout.
    bool QuickDeadlocks()
    {
        if (quickDeadlocks_ < 0) {
            const auto may = Column(pg_[0], "select has_parameter_privilege('deadlock_timeout', 'SET') or "
                                            "(select rolsuper from pg_roles where rolname = current_user)");
            quickDeadlocks_ = may.size() == 1 && may[0] == "t" ? 1 : 0;
        }
        return quickDeadlocks_ == 1;
    }
    bool Exec(int rm, const std::string &sql)
    {
        PGresult *r = PQexec(pg_[rm], sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
        return ok;
    }
    // New sessions of the resource managers' login role refused (its
    // connection limit 0), or allowed again; the sessions open go on.
    bool RefuseSessions(bool refuse) { return Login().Refuse(refuse); }

    // Ends the server sessions of a database that hold the advisory lock
    // keyed by the text (an XA branch's claim of its XID, keyed by its
    // gid), as an administrator would, and waits until they are gone: how
    // many there were.
    int EndSessionsHolding(int rm, const std::string &keySql)
    {
        const auto pids = Column(rm, "with c as (select hashtextextended(" + keySql + ", 0) k) "
                                     "select l.pid from pg_locks l, c where l.locktype = 'advisory' and l.granted and "
                                     "l.database = (select oid from pg_database where datname = current_database()) "
                                     "and l.classid::bigint = (c.k >> 32) & 4294967295 and "
                                     "l.objid::bigint = c.k & 4294967295 and l.objsubid = 1");
        std::string list;
        for (const std::string &pid : pids) {
            if (pid.rfind("ERROR", 0) == 0)
                return -1;
            list += (list.empty() ? "" : ", ") + pid;
        }
        if (list.empty())
            return 0;
        Exec(rm, "select pg_terminate_backend(pid) from pg_stat_activity where pid in (" + list + ")");
        // Only a hang is caught here.
        for (int i = 0; i < 3000; ++i) {
            const auto left = Column(rm, "select count(*) from pg_stat_activity where pid in (" + list + ")");
            if (left.size() == 1 && left[0] == "0")
                break;
            usleep(10 * 1000);
        }
        return static_cast<int>(pids.size());
    }

private:
    static PGconn *Connect(const std::string &db)
    {
        const std::string info = "dbname='" + db + "' options='-c client_min_messages=warning'";
        return PQconnectdb(info.c_str());
    }
    static std::vector<std::string> Column(PGconn *c, const std::string &sql)
    {
        std::vector<std::string> out;
        PGresult *r = PQexec(c, sql.c_str());
        if (PQresultStatus(r) == PGRES_TUPLES_OK)
            for (int i = 0; i < PQntuples(r); ++i)
                out.emplace_back(PQgetisnull(r, i, 0) ? "NULL" : PQgetvalue(r, i, 0));
        else
            out.push_back("ERROR " + std::string(PQresultErrorMessage(r)));
        PQclear(r);
        return out;
    }
    PGconn *pg_[kRms] = {};
    PGconn *master_ = nullptr;
    int quickDeadlocks_ = -1;
};

// --- the system under test ------------------------------------------------------------------

using SwitchFn = xa_switch_t *(*)();
using GetXaConnectFn = SQLRETURN (*)(SQLHDBC *);

class Driver {
public:
    explicit Driver(bool unicode) : unicode_(unicode), lib_(unicode)
    {
        if (auto fn = lib_.fn<SwitchFn>("vnx_xa_switch"))
            sw = fn();
        getConnect = lib_.fn<GetXaConnectFn>("SQLGetXaConnect");
    }
    bool Loaded() const { return lib_.loaded() && sw && getConnect; }

    template <typename F>
    F Fn(const char *narrow, const char *wide) const
    {
        return lib_.fn<F>(unicode_ ? wide : narrow);
    }
    SQLRETURN ExecDirect(SQLHSTMT st, const std::string &sql) const
    {
        if (unicode_) {
            std::u16string w = vnxtest::Utf16(sql);
            return lib_.fn<decltype(&SQLExecDirectW)>("SQLExecDirectW")(st, reinterpret_cast<SQLWCHAR *>(w.data()),
                                                                          SQL_NTS);
        }
        return lib_.fn<decltype(&SQLExecDirect)>("SQLExecDirect")(
            st, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS);
    }
    // The first record's SQLSTATE, and every record as text.
    std::string State(SQLSMALLINT type, SQLHANDLE h, std::string *all = nullptr) const
    {
        std::string first;
        for (SQLSMALLINT i = 1;; ++i) {
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            std::string state, text;
            if (unicode_) {
                SQLWCHAR s[6] = {}, t[512] = {};
                if (!SQL_SUCCEEDED(lib_.fn<decltype(&SQLGetDiagRecW)>("SQLGetDiagRecW")(type, h, i, s, &native, t,
                                                                                          512, &length)))
                    break;
                state = vnxtest::Utf8(s);
                text = vnxtest::Utf8(t);
            } else {
                SQLCHAR s[6] = {}, t[512] = {};
                if (!SQL_SUCCEEDED(lib_.fn<decltype(&SQLGetDiagRec)>("SQLGetDiagRec")(type, h, i, s, &native, t, 512,
                                                                                        &length)))
                    break;
                state = reinterpret_cast<char *>(s);
                text = reinterpret_cast<char *>(t);
            }
            if (i == 1)
                first = state;
            else
                first += "+" + state;  // a second record: the call's diagnostics are more than its own
            if (all)
                *all += state + " " + text + "\n";
        }
        return first;
    }
    SQLRETURN Alloc(SQLHDBC dbc, SQLHSTMT *st) const
    {
        return lib_.fn<decltype(&SQLAllocHandle)>("SQLAllocHandle")(SQL_HANDLE_STMT, dbc, st);
    }
    void Free(SQLHSTMT st) const { lib_.fn<decltype(&SQLFreeHandle)>("SQLFreeHandle")(SQL_HANDLE_STMT, st); }
    SQLRETURN Close(SQLHSTMT st) const { return lib_.fn<decltype(&SQLFreeStmt)>("SQLFreeStmt")(st, SQL_CLOSE); }
    SQLRETURN SetCursorType(SQLHSTMT st, SQLULEN type) const
    {
        auto set = Fn<decltype(&SQLSetStmtAttr)>("SQLSetStmtAttr", "SQLSetStmtAttrW");
        return set(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0);
    }
    SQLRETURN Fetch(SQLHSTMT st) const { return lib_.fn<decltype(&SQLFetch)>("SQLFetch")(st); }
    SQLRETURN EndTran(SQLHDBC dbc, SQLSMALLINT how) const
    {
        return lib_.fn<decltype(&SQLEndTran)>("SQLEndTran")(SQL_HANDLE_DBC, dbc, how);
    }
    SQLRETURN SetAutocommit(SQLHDBC dbc, bool on) const
    {
        auto set = Fn<decltype(&SQLSetConnectAttr)>("SQLSetConnectAttr", "SQLSetConnectAttrW");
        return set(dbc, SQL_ATTR_AUTOCOMMIT,
                   reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)), 0);
    }
    long Autocommit(SQLHDBC dbc) const
    {
        auto get = Fn<decltype(&SQLGetConnectAttr)>("SQLGetConnectAttr", "SQLGetConnectAttrW");
        SQLUINTEGER value = 99;
        if (!SQL_SUCCEEDED(get(dbc, SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr)))
            return -1;
        return static_cast<long>(value);
    }

    xa_switch_t *sw = nullptr;
    GetXaConnectFn getConnect = nullptr;

private:
    bool unicode_;
    vnxtest::DriverLib lib_;
};

// The Driver Manager's environments of the pooled connections: an
// application of ODBC 3.8 and one of ODBC 3.0, for the process's life.
SQLHENV PoolEnvironment(int odbc30)
{
    static SQLHENV envs[2] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        const SQLINTEGER versions[2] = {SQL_OV_ODBC3_80, SQL_OV_ODBC3};
        for (int i = 0; i < 2; ++i)
            if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &envs[i]) != SQL_SUCCESS ||
                SQLSetEnvAttr(envs[i], SQL_ATTR_ODBC_VERSION,
                              reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(versions[i])), 0) != SQL_SUCCESS)
                envs[i] = SQL_NULL_HENV;
    });
    return envs[odbc30];
}

std::string OpenString(bool unicode, int rm)
{
    const std::string dsn = std::string(unicode ? "vnx_xachk_w" : "vnx_xachk_a") + std::to_string(rm);
    return "DSN=" + dsn + ";UID=" + Login().Name() + ";PWD=" + vnxtest::ServerPassword();
}

// The data source of a database whose connections the Driver Manager
// pools: a driver entry of each library with a pool timeout.
std::string PooledDsn(bool unicode, int rm)
{
    return std::string(unicode ? "vnx_xapool_w" : "vnx_xapool_a") + std::to_string(rm);
}

void AddDataSources()
{
    static bool added = false;
    if (added)
        return;
    added = true;
    vnxtest::ApplyServerEnvironment();
    Link().Arm(-1, vnxtest::StallRelay::Mode::Cut);
    // unixODBC reads whether it pools when the process's first environment
    // is allocated; this process's only environments are the pooled
    // connections' (the switch is reached without the Driver Manager).
    auto &config = vnxtest::OdbcConfig::instance();
    config.setDriverValue("ODBC", "Pooling", "Yes");
    for (bool unicode : {true, false}) {
        const std::string driver =
            std::string(unicode ? vnxtest::kUnicodeDriverName : vnxtest::kAnsiDriverName) + "Pooled";
        config.setDriverValue(driver, "Driver", vnxtest::driverPath(unicode));
        config.setDriverValue(driver, "Threading", "2");
        config.setDriverValue(driver, "DontDLClose", "1");
        config.setDriverValue(driver, "CPTimeout", "120");
        for (int r = 0; r < kRms; ++r)
            config.addDataSource({PooledDsn(unicode, r), driver,
                                  {{"IngServer", Target(r)}, {"UID", Login().Name()}}});
    }
    for (bool unicode : {true, false})
        for (int r = 0; r < kRms; ++r) {
            vnxtest::DataSource ds{std::string(unicode ? "vnx_xachk_w" : "vnx_xachk_a") + std::to_string(r),
                                   unicode ? vnxtest::kUnicodeDriverName : vnxtest::kAnsiDriverName,
                                   {{"IngServer", Target(r)}}};
            vnxtest::OdbcConfig::instance().addDataSource(ds);
        }
}

// The XIDs of a case: x0 and x1 share their gtrid, x2 has its own.  Their
// lengths (gtrid 1 to 64 bytes, bqual 0 to 64, the ends of each range drawn
// more often) and bytes (NUL, 0xFF, the text form's ':', quotes and
// backslashes among any others) are drawn from `shape`, so that a case
// names the same XIDs each time it runs.  The nonce fills the last eight
// bytes of a gtrid that has room for it, so that a case never meets
// another's branches.
std::array<XID, kXids> CaseXids(uint64_t shape, uint64_t nonce)
{
    uint64_t state = shape;
    const auto next = [&] {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    const auto length = [&](int low, int high) {
        switch (next() % 4) {
        case 0: return low + static_cast<int>(next() % 2);
        case 1: return high - static_cast<int>(next() % 2);
        default: return low + static_cast<int>(next() % static_cast<uint64_t>(high - low + 1));
        }
    };
    const auto bytes = [&](int n) {
        static constexpr unsigned char kOdd[] = {0x00, 0xFF, ':', '\'', '\\', 0x80, '%', '_'};
        std::string b;
        for (int i = 0; i < n; ++i)
            b += static_cast<char>(next() % 3 == 0 ? kOdd[next() % sizeof kOdd] : next() % 256);
        return b;
    };
    std::string gtrid[2] = {bytes(length(1, 64)), ""};
    gtrid[1] = bytes(length(1, 64));
    if (gtrid[1] == gtrid[0])
        gtrid[1][0] = static_cast<char>(gtrid[1][0] ^ 1);
    for (std::string &g : gtrid)
        if (g.size() >= 9)
            for (int i = 0; i < 8; ++i)
                g[g.size() - 8 + i] = static_cast<char>((nonce >> (8 * i)) & 0xFF);
    std::string bqual[2] = {bytes(length(0, 64)), bytes(length(0, 64))};
    if (bqual[1] == bqual[0])
        bqual[1] += 'x';
    if (bqual[1].size() > 64)
        bqual[1] = bqual[1].substr(0, 63) + static_cast<char>(bqual[0].back() ^ 1);
    std::array<XID, kXids> xids{};
    for (int i = 0; i < kXids; ++i) {
        const std::string &g = gtrid[i == 2 ? 1 : 0];
        const std::string &b = bqual[i == 1 ? 1 : 0];
        XID &x = xids[static_cast<size_t>(i)];
        x.formatID = Format();
        x.gtrid_length = static_cast<long>(g.size());
        x.bqual_length = static_cast<long>(b.size());
        std::memcpy(x.data, g.data(), g.size());
        std::memcpy(x.data + g.size(), b.data(), b.size());
    }
    return xids;
}

// One case's run: the driver's resource managers on two threads, with the
// case's own XIDs (CaseXids).
class System {
public:
    System(Driver &d, bool unicode, const std::string &table, uint64_t shape, uint64_t nonce, Server &server)
        : d_(d), unicode_(unicode), table_(table), server_(server)
    {
        const std::array<XID, kXids> xids = CaseXids(shape, nonce);
        std::copy(xids.begin(), xids.end(), xids_);
    }

    // The XID's Ingres text form, as the recovery catalog lists it.
    std::string Text(int x) const
    {
        const XID &id = xids_[x];
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08lX", static_cast<unsigned long>(id.formatID) & 0xFFFFFFFFul);
        std::string t = std::string(buf) + ":" + std::to_string(id.gtrid_length) + ":" +
                        std::to_string(id.bqual_length) + ":";
        const long words = (id.gtrid_length + id.bqual_length + 3) / 4;
        for (long w = 0; w < words; ++w) {
            const auto *p = reinterpret_cast<const unsigned char *>(id.data) + 4 * w;
            std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X:", p[0], p[1], p[2], p[3]);
            t += buf;
        }
        return t + "XA:0:7:EX";
    }

    // The server's key of the XID's branch in a database, as SQL text: the
    // gid that its session claims (and prepares) the branch under.
    std::string GidSql(int rm, int x) const
    {
        const XID &id = xids_[x];
        uint32_t hash = 2166136261u;  // FNV-1a of the database's name
        for (const char c : Database(rm)) {
            hash ^= static_cast<uint8_t>(c);
            hash *= 16777619u;
        }
        char head[48];
        std::snprintf(head, sizeof head, "ixd:%08lX:%ld:%08X:", static_cast<unsigned long>(id.formatID) & 0xFFFFFFFFul,
                      id.gtrid_length, static_cast<unsigned>(hash));
        std::string bytes;
        for (long i = 0; i < id.gtrid_length + id.bqual_length; ++i) {
            char h[3];
            std::snprintf(h, sizeof h, "%02X", static_cast<unsigned char>(id.data[i]));
            bytes += h;
        }
        return "'" + std::string(head) + "' || replace(encode('\\x" + bytes + "'::bytea, 'base64'), E'\\n', '')";
    }

    // An administrator's COMMIT or ROLLBACK PREPARED of a branch by the
    // text form of its XID: XA_OK when done, XAER_NOTA when nothing is
    // prepared under it.
    using Admin = std::function<int(int rm, const std::string &xid, bool commit)>;
    void SetAdmin(Admin admin) { admin_ = std::move(admin); }

    Outcome Run(const Step &s, int value, std::string *detail)
    {
        Outcome o;
        if (s.op == Op::Admin) {
            o.code = admin_(s.rm, Text(s.xid), s.arg == 0);
            return o;
        }
        if (s.op == Op::Kill) {
            o.value = server_.EndSessionsHolding(s.rm, GidSql(s.rm, s.xid));
            return o;
        }
        if (s.op == Op::Deadlock)
            return Deadlock(s.rm, value, detail);
        if (s.op == Op::Refused) {
            if (!server_.RefuseSessions(true)) {
                o.code = -100;  // never an XA answer: the difference shows the step could not be made
                return o;
            }
            workers_[s.thread]->Run([&] { o = RunHere(s, value, detail); });
            server_.RefuseSessions(false);
            return o;
        }
        if (s.thread == kBothThreads) {
            // The same call on both threads at once.
            Step mine = s;
            mine.thread = 1;
            Outcome other;
            std::thread helper([&] { workers_[1]->Run([&] { other = RunHere(mine, value, nullptr); }); });
            mine.thread = 0;
            workers_[0]->Run([&] { o = RunHere(mine, value, detail); });
            helper.join();
            o.counts = {o.code, other.code};
            o.code = 0;
            return o;
        }
        if (IsPoolOp(s.op)) {
            workers_[s.thread]->Run([&] { o = Pool(s, value, detail); });
            return o;
        }
        if (s.op == Op::Exit) {
            // The thread ends with whatever it holds; another takes its place.
            workers_[s.thread] = std::make_unique<Worker>();
            return o;
        }
        workers_[s.thread]->Run([&] { o = RunHere(s, value, detail); });
        return o;
    }

    // Ends, rolls back and closes whatever the driver may still hold,
    // whatever the model thinks (after a difference it is not to be
    // trusted): every XID on every resource manager, on both threads.
    void Reset()
    {
        for (int t = 0; t < kThreads; ++t)
            workers_[t]->Run([&] {
                for (int r = 0; r < kRms; ++r) {
                    if (!open_[r])
                        continue;
                    for (XID &x : xids_) {
                        d_.sw->xa_end_entry(&x, r + 1, kTmFail);
                        if (d_.sw->xa_start_entry(&x, r + 1, kTmResume) == kXaOk)
                            d_.sw->xa_end_entry(&x, r + 1, kTmFail);
                        d_.sw->xa_rollback_entry(&x, r + 1, kTmNoFlags);
                    }
                }
            });
        for (int t = 0; t < kThreads; ++t)
            workers_[t]->Run([&] {
                for (int r = 0; r < kRms; ++r)
                    if (open_[r]) {
                        std::string info = OpenString(unicode_, r);
                        if (d_.sw->xa_close_entry(info.data(), r + 1, kTmNoFlags) == kXaOk)
                            Forget(r);
                    }
            });
    }

    // The application's pooled connections go back to the pool, and the
    // DTC transaction still open is aborted.
    void ResetPooled()
    {
        for (auto &row : pooled_)
            for (SQLHDBC &dbc : row)
                if (dbc != SQL_NULL_HDBC) {
                    SQLDisconnect(dbc);
                    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
                    dbc = SQL_NULL_HDBC;
                }
        if (txn_) {
            txn_->Abort(nullptr, 0, 0);
            txn_->Release();
            txn_ = nullptr;
        }
    }

    // The units of work of the case's DTC transactions, each as the start
    // of its branches' XID text form.
    const std::vector<std::string> &DtcXidPrefixes() const { return dtcPrefixes_; }

    bool AnyOpen()
    {
        bool any = false;
        for (int t = 0; t < kThreads; ++t)
            workers_[t]->Run([&] {
                for (int r = 0; r < kRms; ++r)
                    any = any || open_[r];
            });
        return any;
    }

private:
    // Per thread: what the thread holds of each resource manager.
    static thread_local bool open_[kRms];
    static thread_local SQLHDBC dbc_[kRms];
    static thread_local SQLHSTMT cursor_[kRms];
    static thread_local bool reading_[kRms];  // the cursor statement has a result to fetch from

    void Forget(int r)
    {
        open_[r] = false;
        dbc_[r] = SQL_NULL_HDBC;
        cursor_[r] = SQL_NULL_HSTMT;  // freed with its connection
        reading_[r] = false;
    }

    Outcome Xa(int code)
    {
        Outcome o;
        o.code = code;
        return o;
    }

    // An ODBC call's outcome: its return and, on failure, its SQLSTATE.
    Outcome Sql(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, std::string *detail)
    {
        Outcome o;
        o.code = rc;
        if (!SQL_SUCCEEDED(rc))
            o.state = d_.State(type, h, detail);
        return o;
    }

    // SQLConnect to a data source as the resource managers' login.
    SQLRETURN Connect(SQLHDBC dbc, const std::string &dsn) const
    {
        const std::string user = Login().Name(), password = vnxtest::ServerPassword();
        if (unicode_) {
            std::u16string d = vnxtest::Utf16(dsn), u = vnxtest::Utf16(user), p = vnxtest::Utf16(password);
            return SQLConnectW(dbc, reinterpret_cast<SQLWCHAR *>(d.data()), SQL_NTS,
                               reinterpret_cast<SQLWCHAR *>(u.data()), SQL_NTS, reinterpret_cast<SQLWCHAR *>(p.data()),
                               SQL_NTS);
        }
        return SQLConnect(dbc, reinterpret_cast<SQLCHAR *>(const_cast<char *>(dsn.c_str())), SQL_NTS,
                          reinterpret_cast<SQLCHAR *>(const_cast<char *>(user.c_str())), SQL_NTS,
                          reinterpret_cast<SQLCHAR *>(const_cast<char *>(password.c_str())), SQL_NTS);
    }

    // A step on a pooled connection or the DTC transaction (Model::PoolCall).
    Outcome Pool(const Step &s, int value, std::string *detail)
    {
        Outcome o;
        SQLHDBC &dbc = pooled_[s.thread][s.rm];
        const auto sql = [&](SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h) {
            Outcome out;
            out.code = rc;
            if (rc != SQL_SUCCESS) {
                out.state = vnxtest::DmState(unicode_, type, h);
                if (detail)
                    *detail += vnxtest::DmDiag(unicode_, type, h);
            }
            return out;
        };
        if (s.op == Op::Dtc) {
            if (!txn_) {
                o.skipped = true;
                return o;
            }
            const bool refused = s.arg >= 2;
            if (refused && !server_.RefuseSessions(true)) {
                o.code = -100;  // never an HRESULT of the call: the difference shows the step could not be made
                return o;
            }
            o.code = s.arg % 2 == 0 ? txn_->Commit(0, 0, 0) : txn_->Abort(nullptr, 0, 0);
            if (refused)
                server_.RefuseSessions(false);
            txn_->Release();
            txn_ = nullptr;
            return o;
        }
        if (s.op == Op::Take) {
            if (dbc != SQL_NULL_HDBC) {
                o.skipped = true;
                return o;
            }
            const SQLHENV env = PoolEnvironment(s.arg);
            if (env == SQL_NULL_HENV || SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS) {
                dbc = SQL_NULL_HDBC;
                o.code = SQL_ERROR;
                o.state = "no environment";
                return o;
            }
            o = sql(Connect(dbc, PooledDsn(unicode_, s.rm)), SQL_HANDLE_DBC, dbc);
            // The Driver Manager notes (01000) that a driver of ODBC 3.5 does
            // not take ODBC 3.8, when it sets up a new connection rather
            // than hands out a pooled one: the connection is had either way.
            if (o.code == SQL_SUCCESS_WITH_INFO) {
                o.code = SQL_SUCCESS;
                o.state.clear();
            }
            if (!SQL_SUCCEEDED(o.code)) {
                SQLFreeHandle(SQL_HANDLE_DBC, dbc);
                dbc = SQL_NULL_HDBC;
                return o;
            }
            SQLUINTEGER on = 99;
            const SQLRETURN read = unicode_ ? SQLGetConnectAttrW(dbc, SQL_ATTR_AUTOCOMMIT, &on, 0, nullptr)
                                            : SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &on, 0, nullptr);
            if (!SQL_SUCCEEDED(read))
                o.state = sql(read, SQL_HANDLE_DBC, dbc).state;
            o.value = static_cast<long>(on);
            return o;
        }
        if (dbc == SQL_NULL_HDBC) {
            o.skipped = true;
            return o;
        }
        switch (s.op) {
        case Op::Enlist: {
            if (!txn_) {
                txn_ = vnxdtc::BeginTransaction();
                oletx::XACTTRANSINFO info{};
                txn_->GetTransactionInfo(&info);
                char buf[16];
                std::string prefix = "56445443:16:4:";
                for (int w = 0; w < 4; ++w) {
                    std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X:", info.uow.rgb[4 * w], info.uow.rgb[4 * w + 1],
                                  info.uow.rgb[4 * w + 2], info.uow.rgb[4 * w + 3]);
                    prefix += buf;
                }
                dtcPrefixes_.push_back(prefix);
            }
            const SQLRETURN rc = unicode_ ? SQLSetConnectAttrW(dbc, SQL_ATTR_ENLIST_IN_DTC, txn_, SQL_IS_POINTER)
                                          : SQLSetConnectAttr(dbc, SQL_ATTR_ENLIST_IN_DTC, txn_, SQL_IS_POINTER);
            return sql(rc, SQL_HANDLE_DBC, dbc);
        }
        case Op::Use: {
            SQLHSTMT st = SQL_NULL_HSTMT;
            if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st) != SQL_SUCCESS)
                return sql(SQL_ERROR, SQL_HANDLE_DBC, dbc);
            o = sql(vnxtest::DmExecDirect(unicode_, st,
                                          "insert into " + table_ + " values (" + std::to_string(value) + ")"),
                    SQL_HANDLE_STMT, st);
            SQLFreeHandle(SQL_HANDLE_STMT, st);
            return o;
        }
        case Op::Give: {
            o = sql(SQLDisconnect(dbc), SQL_HANDLE_DBC, dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            dbc = SQL_NULL_HDBC;
            return o;
        }
        default: break;
        }
        o.code = SQL_ERROR;
        return o;
    }

    Outcome Statement(int r, const std::string &sql, std::string *detail)
    {
        SQLHSTMT st = SQL_NULL_HSTMT;
        if (!SQL_SUCCEEDED(d_.Alloc(dbc_[r], &st)))
            return Sql(SQL_ERROR, SQL_HANDLE_DBC, dbc_[r], detail);
        Outcome o = Sql(d_.ExecDirect(st, sql), SQL_HANDLE_STMT, st, detail);
        d_.Free(st);
        return o;
    }

    // Each thread's branch updates a fresh row of its own, then both update
    // the other's at once (the second a moment later, so that the first
    // usually waits first); a lock waits ten seconds at most, so that no
    // mistake hangs the case.  Where the role may, the branches' sessions
    // look for the deadlock sooner than the server's second: either may
    // find it, and the model takes the victim the server picked.
    Outcome Deadlock(int r, int value, std::string *detail)
    {
        const auto rows = DeadlockRows(value);
        server_.Exec(r, "insert into " + table_ + "_l values (" + std::to_string(rows[0]) + ", 0), (" +
                            std::to_string(rows[1]) + ", 0)");
        std::string answer[kThreads];
        const auto update = [&](int t, int row, std::string *into) {
            const Outcome o =
                Statement(r, "update " + table_ + "_l set n = n + 1 where k = " + std::to_string(row), into);
            answer[t] = o.code == SQL_SUCCESS ? "ok" : o.state;
        };
        for (int t = 0; t < kThreads; ++t)
            workers_[t]->Run([&] {
                if (!open_[r] || dbc_[r] == SQL_NULL_HDBC) {
                    answer[t] = "-";
                    return;
                }
                Outcome o = Statement(r, "set lockmode session where timeout = 10", detail);
                if (o.code == SQL_SUCCESS && server_.QuickDeadlocks())
                    o = Statement(r, "set deadlock_timeout = " + std::to_string(kDeadlockTimeoutMs), detail);
                if (o.code != SQL_SUCCESS)
                    answer[t] = o.state;
                else
                    update(t, rows[t], detail);
            });
        std::thread helper([&] {
            workers_[1]->Run([&] {
                if (answer[1] != "ok")
                    return;
                usleep(100 * 1000);
                update(1, rows[0], nullptr);
            });
        });
        workers_[0]->Run([&] {
            if (answer[0] == "ok")
                update(0, rows[1], detail);
        });
        helper.join();
        return DeadlockOutcome(answer[0], answer[1]);
    }

    Outcome RunHere(const Step &s, int value, std::string *detail)
    {
        const int rmid = s.rm + 1;
        XID *x = &xids_[s.xid];
        xa_switch_t *sw = d_.sw;
        // A flag above the low 32 bits, which no call takes.
        const long high = s.highBit ? static_cast<long>(1UL << s.highBit) : 0;
        const bool connected = open_[s.rm] && dbc_[s.rm] != SQL_NULL_HDBC;
        switch (s.op) {
        case Op::Open: {
            std::string info = OpenString(unicode_, s.rm);
            const int rc = sw->xa_open_entry(info.data(), rmid, kTmNoFlags | high);
            if (rc == kXaOk && !open_[s.rm]) {
                // The thread's most recent open is the one SQLGetXaConnect hands out.
                open_[s.rm] = true;
                d_.getConnect(&dbc_[s.rm]);
            }
            return Xa(rc);
        }
        case Op::Close: {
            std::string info = OpenString(unicode_, s.rm);
            const int rc = sw->xa_close_entry(info.data(), rmid, kTmNoFlags | high);
            if (rc == kXaOk)
                Forget(s.rm);
            return Xa(rc);
        }
        case Op::Start:
            return Xa(sw->xa_start_entry(x, rmid, (s.arg == 0 ? kTmNoFlags : s.arg == 1 ? kTmJoin : kTmResume) | high));
        case Op::End:
            return Xa(sw->xa_end_entry(x, rmid, (s.arg == 0 ? kTmSuccess : s.arg == 1 ? kTmFail : kTmSuspend) | high));
        case Op::Prepare: return Xa(sw->xa_prepare_entry(x, rmid, kTmNoFlags | high));
        case Op::Commit: return Xa(sw->xa_commit_entry(x, rmid, (s.arg == 1 ? kTmOnePhase : kTmNoFlags) | high));
        case Op::Rollback: return Xa(sw->xa_rollback_entry(x, rmid, kTmNoFlags | high));
        case Op::Refused:
            return Xa(s.arg == 0 ? sw->xa_commit_entry(x, rmid, kTmNoFlags) : sw->xa_rollback_entry(x, rmid, kTmNoFlags));
        case Op::Forget: return Xa(sw->xa_forget_entry(x, rmid, kTmNoFlags | high));
        case Op::Recover: {
            Outcome o;
            std::vector<XID> page(static_cast<size_t>(s.arg));
            long flags = kTmStartRscan | high;
            for (int calls = 0; calls < 100; ++calls) {
                const int got = sw->xa_recover_entry(page.data(), s.arg, rmid, flags);
                if (got < 0 && calls == 0)
                    return Xa(got);
                o.counts.push_back(got);
                for (int i = 0; i < got; ++i) {
                    int which = -1;
                    for (int k = 0; k < kXids; ++k)
                        if (page[static_cast<size_t>(i)].formatID == xids_[k].formatID &&
                            page[static_cast<size_t>(i)].gtrid_length == xids_[k].gtrid_length &&
                            page[static_cast<size_t>(i)].bqual_length == xids_[k].bqual_length &&
                            std::memcmp(page[static_cast<size_t>(i)].data, xids_[k].data,
                                        static_cast<size_t>(xids_[k].gtrid_length + xids_[k].bqual_length)) == 0)
                            which = k;
                    o.found.insert(which);
                }
                flags = kTmNoFlags;
                if (got < s.arg)
                    break;
            }
            o.counts.push_back(sw->xa_recover_entry(page.data(), 0, rmid, kTmEndRscan));
            return o;
        }
        default: break;
        }
        if (!connected) {
            Outcome o;
            o.skipped = true;
            return o;
        }
        const SQLHDBC dbc = dbc_[s.rm];
        switch (s.op) {
        case Op::Insert:
            return Statement(s.rm, "insert into " + table_ + " values (" + std::to_string(value) + ")", detail);
        case Op::Ddl:
            return Statement(s.rm, "create sequence " + table_ + "_s" + std::to_string(value), detail);
        case Op::Stray: return Statement(s.rm, kStrays[static_cast<size_t>(s.arg)].sql, detail);
        case Op::Lock: {
            // Without waiting: a lock that another branch holds times out.
            Outcome o = Statement(s.rm, "set lockmode session where timeout = nowait", detail);
            if (o.code != SQL_SUCCESS)
                return o;
            return Statement(s.rm, "update " + table_ + "_l set n = n + 1 where k = 1", detail);
        }
        case Op::Autocommit: {
            Outcome o = Sql(d_.SetAutocommit(dbc, s.arg == 1), SQL_HANDLE_DBC, dbc, detail);
            o.value = d_.Autocommit(dbc);
            return o;
        }
        case Op::EndTran:
            return Sql(d_.EndTran(dbc, s.arg == 0 ? SQL_COMMIT : SQL_ROLLBACK), SQL_HANDLE_DBC, dbc, detail);
        case Op::Cursor: {
            SQLHSTMT &st = cursor_[s.rm];
            if (st == SQL_NULL_HSTMT && !SQL_SUCCEEDED(d_.Alloc(dbc, &st)))
                return Sql(SQL_ERROR, SQL_HANDLE_DBC, dbc, detail);
            d_.Close(st);
            const auto kind = static_cast<CursorKind>(s.arg);
            const SQLULEN type = kind == CursorKind::Static   ? SQL_CURSOR_STATIC
                                 : kind == CursorKind::Keyset ? SQL_CURSOR_KEYSET_DRIVEN
                                                              : SQL_CURSOR_FORWARD_ONLY;
            d_.SetCursorType(st, type);
            const int rows = kind == CursorKind::Small ? kSmallCursorRows : kCursorRows;
            const std::string sql = "select g from generate_series(1, " + std::to_string(rows) + ") g";
            SQLRETURN rc = d_.ExecDirect(st, sql);
            if (SQL_SUCCEEDED(rc))
                rc = d_.Fetch(st);
            reading_[s.rm] = rc == SQL_SUCCESS;
            return Sql(rc, SQL_HANDLE_STMT, st, detail);
        }
        case Op::Fetch: {
            SQLHSTMT st = cursor_[s.rm];
            if (st == SQL_NULL_HSTMT || !reading_[s.rm]) {
                Outcome o;
                o.skipped = true;
                return o;
            }
            Outcome o = Sql(d_.Fetch(st), SQL_HANDLE_STMT, st, detail);
            // A cursor whose branch is suspended waits for the resume.
            if (o.code != SQL_SUCCESS && o.state != "25000") {
                d_.Close(st);
                reading_[s.rm] = false;
            }
            return o;
        }
        default: break;
        }
        return Xa(kXaerInval);
    }

    Driver &d_;
    bool unicode_;
    std::string table_;
    Server &server_;
    Admin admin_;
    XID xids_[kXids];
    // The application's pooled connections, by thread and database, and the
    // open DTC transaction.
    SQLHDBC pooled_[kThreads][kRms] = {};
    oletx::ITransaction *txn_ = nullptr;
    std::vector<std::string> dtcPrefixes_;
    std::unique_ptr<Worker> workers_[kThreads] = {std::make_unique<Worker>(), std::make_unique<Worker>()};
};

thread_local bool System::open_[kRms] = {};
thread_local SQLHDBC System::dbc_[kRms] = {};
thread_local SQLHSTMT System::cursor_[kRms] = {};
thread_local bool System::reading_[kRms] = {};

// --- running a case ---------------------------------------------------------------------------

struct Difference {
    size_t step = 0;  // the step that answered otherwise; the case's size for a state difference
    std::string what;
};

class Checker {
public:
    explicit Checker(bool unicode) : unicode_(unicode), driver_(unicode)
    {
        table_ = "xa_check_" + std::to_string(getpid()) + (unicode ? "_w" : "_a");
    }
    ~Checker()
    {
        for (int r = 0; r < kRms; ++r) {
            DropSequences(r);
            server_.Exec(r, "drop table if exists " + table_ + ", " + LockTable());
        }
    }

    ::testing::AssertionResult Ready()
    {
        if (!driver_.Loaded())
            return ::testing::AssertionFailure() << "the driver's switch cannot be had";
        if (!server_.Ok())
            return ::testing::AssertionFailure() << "libpq cannot reach both databases and iidbdb";
        for (int r = 0; r < kRms; ++r)
            if (!server_.Exec(r, "drop table if exists " + table_ + ", " + LockTable()) ||
                !server_.Exec(r, "create table " + table_ + " (v integer)") ||
                !server_.Exec(r, "create table " + LockTable() + " (k integer primary key, n integer)") ||
                !server_.Exec(r, "insert into " + LockTable() + " values (1, 0)"))
                return ::testing::AssertionFailure() << "cannot make the tables in " << Database(r);
        RollBackLeftovers();
        return ::testing::AssertionSuccess();
    }

    // Runs a case from a clean start; the first difference, if any.
    std::optional<Difference> Run(const std::vector<Step> &steps)
    {
        for (int r = 0; r < kRms; ++r) {
            server_.Exec(r, "truncate " + table_);
            server_.Exec(r, "delete from " + LockTable() + " where k > 1");
            DropSequences(r);
        }
        // The XIDs are drawn from the switch's steps alone.
        std::vector<Step> own;
        std::copy_if(steps.begin(), steps.end(), std::back_inserter(own), [](const Step &s) { return !IsPoolOp(s.op); });
        System sys(driver_, unicode_, table_, std::hash<std::string>{}(ToText(own)), ++nonce_, server_);
        sys.SetAdmin([this](int r, const std::string &xid, bool commit) {
            const auto gids = server_.Column(r, "select gid from pg_prepared_xacts where database = current_database() "
                                                "and trim(ii_compat.xa_xid_text(gid)) = '" + xid + "'");
            if (gids.size() != 1 || gids[0].rfind("ERROR", 0) == 0)
                return kXaerNota;
            return server_.Exec(r, (commit ? "commit prepared '" : "rollback prepared '") + gids[0] + "'") ? kXaOk
                                                                                                         : kXaerRmerr;
        });
        Model m;
        std::optional<Difference> diff;
        int value = 0;
        bool cut = false;  // a step's link broke
        const auto play = [&](const std::vector<Step> &list, size_t base) {
            for (size_t i = 0; i < list.size() && !diff; ++i) {
                ++value;
                std::string detail;
                // The server picks a deadlock's victim: the model takes
                // the one it picked.
                std::optional<Outcome> ran;
                if (list[i].op == Op::Deadlock) {
                    ran = sys.Run(list[i], value, &detail);
                    m.SetDeadlockVictim(Model::DeadlockVictim(*ran));
                }
                if (list[i].cut) {
                    using Mode = vnxtest::StallRelay::Mode;
                    Link().Arm(list[i].cut - 1, list[i].cutAfter ? Mode::CutAfter : Mode::Cut);
                    ran = sys.Run(list[i], value, &detail);
                    const bool met = Link().Failed();
                    Link().Arm(-1, Mode::Cut);
                    if (met) {
                        // The link broke: the model follows the answer, if
                        // it is one that a lost link allows.
                        cut = true;
                        const Model::CutAnswer answer = m.ApplyCut(list[i], value, *ran);
                        if (!answer.allowed) {
                            std::ostringstream os;
                            os << "step " << base + i + 1 << " (" << ToText(list[i]) << ", the link broke): expected "
                               << answer.expected << ", got " << ToText(*ran, list[i]);
                            if (!detail.empty())
                                os << "\n  diagnostics: " << detail;
                            diff = Difference{base + i, os.str()};
                        }
                        continue;
                    }
                }
                const Outcome expected = m.Apply(list[i], value);
                // A fetch the model leaves out (nothing to read, or rows it
                // cannot predict) is not made.
                const Outcome actual = ran                                                 ? *ran
                                       : expected.skipped && list[i].op == Op::Fetch ? expected
                                                                                     : sys.Run(list[i], value, &detail);
                if (!Allows(list[i], expected, actual)) {
                    std::ostringstream os;
                    os << "step " << base + i + 1 << " (" << ToText(list[i]) << "): expected "
                       << ToText(expected, list[i]) << ", got " << ToText(actual, list[i]);
                    if (!detail.empty())
                        os << "\n  diagnostics: " << detail;
                    diff = Difference{base + i, os.str()};
                }
            }
        };
        play(steps, 0);
        if (!diff && !m.Hazards().empty())
            diff = SettleHazards(m, steps.size());
        if (!diff)
            diff = CompareStateSettled(m, sys, steps.size(), "after the case", cut);
        if (!diff) {
            const std::vector<Step> cleanup = Cleanup(m);
            play(cleanup, steps.size());
            if (!diff)
                diff = CompareStateSettled(m, sys, steps.size(), "after the transaction manager's cleanup (" +
                                                                     ToText(cleanup) + ")", cut);
        }
        sys.Reset();
        sys.ResetPooled();
        for (int r = 0; r < kRms; ++r)
            for (const std::string &prefix : sys.DtcXidPrefixes())
                for (const std::string &gid : server_.Column(
                         r, "select gid from pg_prepared_xacts where database = current_database() and "
                            "ii_compat.xa_xid_text(gid) like '" + prefix + "%'"))
                    server_.Exec(r, "rollback prepared '" + gid + "'");
        if (sys.AnyOpen() && !diff)
            diff = Difference{steps.size(), "a resource manager could not be closed after the case"};
        RollBackLeftovers();
        return diff;
    }

    // The case cut down to steps that still show a difference: chunks of
    // halving size are left out while the difference stays.
    std::vector<Step> Shrink(std::vector<Step> steps)
    {
        for (size_t chunk = std::max<size_t>(1, steps.size() / 2);; chunk /= 2) {
            for (size_t at = 0; at < steps.size();) {
                std::vector<Step> shorter(steps.begin(), steps.begin() + static_cast<long>(at));
                shorter.insert(shorter.end(), steps.begin() + static_cast<long>(std::min(steps.size(), at + chunk)),
                               steps.end());
                if (!shorter.empty() && Run(shorter))
                    steps = shorter;
                else
                    at += chunk;
            }
            if (chunk == 1)
                break;
        }
        return steps;
    }

private:
    // The table of the row that lock steps update.
    std::string LockTable() const { return table_ + "_l"; }

    // The sequences that the cases' schema changes made: "<table>_s<row>".
    std::string SequenceNames() const
    {
        return "select relname from pg_class where relkind = 'S' and starts_with(relname, '" + table_ + "_s')";
    }
    void DropSequences(int r)
    {
        for (const std::string &name : server_.Column(r, SequenceNames()))
            if (name.rfind("ERROR", 0) != 0)
                server_.Exec(r, "drop sequence if exists " + name);
    }

    // The sessions of the resource managers' login that still work on a
    // request: a session whose link broke may finish its request before it
    // notices.  Waits a while for them to be done.
    void WaitForLostSessions()
    {
        for (int i = 0; i < 200; ++i) {
            const auto busy = server_.Master("select count(*) from pg_stat_activity where usename = '" +
                                             Login().Name() + "' and state = 'active' and pid <> pg_backend_pid()");
            if (busy.size() == 1 && busy[0] == "0")
                return;
            usleep(10 * 1000);
        }
    }

    // What the database holds of work whose outcome no answer told: all of
    // it or none; the model takes it.
    std::optional<Difference> SettleHazards(Model &m, size_t at)
    {
        WaitForLostSessions();
        std::vector<bool> committed;
        std::ostringstream os;
        for (const Model::Hazard &h : m.Hazards()) {
            size_t found = 0, of = 0;
            const auto count = [&](const std::string &sql) {
                const auto n = server_.Column(h.rm, sql);
                return n.size() == 1 ? static_cast<size_t>(std::atol(n[0].c_str())) : 0;
            };
            const auto list = [](const std::vector<int> &v) {
                std::string out;
                for (int x : v)
                    out += (out.empty() ? "" : ", ") + std::to_string(x);
                return out;
            };
            if (!h.rows.empty()) {
                of += h.rows.size();
                found += count("select count(*) from " + table_ + " where v in (" + list(h.rows) + ")");
            }
            for (int o : h.objects) {
                ++of;
                found += count("select count(*) from pg_class where relkind = 'S' and relname = '" + table_ + "_s" +
                               std::to_string(o) + "'");
            }
            if (!h.crossed.empty()) {
                of += h.crossed.size();
                found += count("select count(*) from " + LockTable() + " where n <> 0 and k in (" + list(h.crossed) +
                               ")");
            }
            if (found != 0 && found != of)
                os << "r" << h.rm << ": of the work of a branch whose outcome was not known, " << found << " of "
                   << of << " parts are committed\n";
            committed.push_back(of != 0 && found == of);
        }
        m.Settle(committed);
        if (os.str().empty())
            return std::nullopt;
        return Difference{at, "after the case:\n" + os.str()};
    }

    // CompareState, once sessions whose link broke have had time to end
    // (their locks go with them).
    std::optional<Difference> CompareStateSettled(const Model &m, System &sys, size_t at, const std::string &when,
                                                  bool cut)
    {
        std::optional<Difference> diff = CompareState(m, sys, at, when);
        for (int i = 0; cut && diff && i < 100; ++i) {
            usleep(20 * 1000);
            diff = CompareState(m, sys, at, when);
        }
        return diff;
    }

    std::optional<Difference> CompareState(const Model &m, System &sys, size_t at, const std::string &when)
    {
        std::ostringstream os;
        for (int r = 0; r < kRms; ++r) {
            std::set<int> made;
            for (const std::string &name : server_.Column(r, SequenceNames()))
                made.insert(std::atoi(name.c_str() + table_.size() + 2));
            if (made != m.CommittedObjects(r)) {
                os << "r" << r << " schema changes: expected sequences";
                for (int v : m.CommittedObjects(r))
                    os << " " << v;
                os << ", the database has";
                for (int v : made)
                    os << " " << v;
                os << "\n";
            }
            std::string rows;
            for (const std::string &v : server_.Column(r, "select v from " + table_ + " order by v"))
                rows += v + " ";
            std::string want;
            for (int v : m.Committed(r))
                want += std::to_string(v) + " ";
            if (rows != want)
                os << "r" << r << " rows: expected [" << want << "], the table holds [" << rows << "]\n";
            std::string crossings, crossed;
            for (const std::string &v :
                 server_.Column(r, "select k || ':' || n from " + LockTable() + " where k > 1 and n <> 0 order by k"))
                crossings += v + " ";
            for (int k : m.CommittedCrossings(r))
                crossed += std::to_string(k) + ":1 ";
            if (crossings != crossed)
                os << "r" << r << " deadlocks' rows: expected [" << crossed << "] updated, the table holds ["
                   << crossings << "]\n";

            std::multiset<std::string> listed, expected;
            for (const std::string &t :
                 server_.Master("select trim(xa_dis_tran_id) from ii_compat.lgmo_xa_dis_tran_ids where xa_database_name = '" +
                                Database(r) + "' and xa_dis_tran_id like '" + FormatPattern() + "'"))
                listed.insert(t);
            for (int x : m.Prepared(r))
                expected.insert(sys.Text(x));
            if (listed != expected) {
                os << "r" << r << " prepared: expected";
                for (int x : m.Prepared(r))
                    os << " x" << x;
                os << ", the server holds " << listed.size() << " of this case's\n";
            }
            for (const std::string &prefix : sys.DtcXidPrefixes()) {
                const auto dtc = server_.Column(
                    r, "select count(*) from pg_prepared_xacts where database = current_database() and "
                       "ii_compat.xa_xid_text(gid) like '" + prefix + "%'");
                if (dtc.size() != 1 || dtc[0] != "0")
                    os << "r" << r << " prepared: " << (dtc.empty() ? "?" : dtc[0])
                       << " branches of a DTC transaction of the case\n";
            }
            const auto all = server_.Master("select count(*) from pg_prepared_xacts where database = '" + Database(r) +
                                            "' and gid not like 'ix_:%'");
            if (all.size() != 1 || all[0] != "0")
                os << "r" << r << " prepared: " << (all.empty() ? "?" : all[0])
                   << " transactions that are no XA branch (a stray PREPARE TRANSACTION?)\n";
            const auto holders = server_.Column(
                r, "select count(distinct virtualtransaction) from pg_locks where mode = 'RowExclusiveLock' and "
                   "relation = '" + table_ + "'::regclass");
            if (holders.size() != 1 || holders[0] != std::to_string(m.LockHolders(r)))
                os << "r" << r << " row locks: expected " << m.LockHolders(r) << " transactions to hold them, "
                   << (holders.empty() ? "?" : holders[0]) << " do\n";
            const auto rowHolders = server_.Column(
                r, "select count(distinct virtualtransaction) from pg_locks where mode = 'RowExclusiveLock' and "
                   "relation = '" + LockTable() + "'::regclass");
            if (rowHolders.size() != 1 || rowHolders[0] != std::to_string(m.LockRowHolders(r)))
                os << "r" << r << " lock row: expected " << m.LockRowHolders(r) << " transactions to hold it, "
                   << (rowHolders.empty() ? "?" : rowHolders[0]) << " do\n";
        }
        if (os.str().empty())
            return std::nullopt;
        return Difference{at, when + ":\n" + os.str()};
    }

    // Branches of this program's format that a failed case left prepared,
    // and sessions still holding its table, are ended from outside.
    void RollBackLeftovers()
    {
        for (int r = 0; r < kRms; ++r) {
            for (const std::string &gid : server_.Column(
                     r, "select gid from pg_prepared_xacts where database = current_database() and "
                        "ii_compat.xa_xid_text(gid) like '" + FormatPattern() + "'"))
                server_.Exec(r, "rollback prepared '" + gid + "'");
            for (const std::string &table : {table_, LockTable()})
                server_.Column(r, "select pg_terminate_backend(pid) from pg_locks where pid <> pg_backend_pid() and "
                                  "relation = '" + table + "'::regclass and pid is not null");
        }
    }

    bool unicode_;
    Driver driver_;
    Server server_;
    std::string table_;
    uint64_t nonce_ = static_cast<uint64_t>(getpid()) * 100000;
};

class XaCheck : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        AddDataSources();
        checker_ = std::make_unique<Checker>(GetParam());
        ASSERT_TRUE(checker_->Ready());
    }
    std::unique_ptr<Checker> checker_;
};

// Each mended fault, as the case that showed it.
TEST_P(XaCheck, RegressionCases)
{
    for (const RegressionCase &c : kRegressionCases) {
        std::string why;
        const auto steps = Parse(c.steps, &why);
        ASSERT_TRUE(steps) << c.name << ": " << why;
        if (const auto diff = checker_->Run(*steps))
            ADD_FAILURE() << c.name << "\n" << diff->what << "\ncase: " << c.steps;
    }
}

TEST_P(XaCheck, Seeds)
{
    const RunOptions o = Options();
    for (int i = 0; i < o.count; ++i) {
        const uint64_t seed = o.seed + static_cast<uint64_t>(i);
        const std::vector<Step> steps = Generate(seed, o.steps);
        const auto diff = checker_->Run(steps);
        if (!diff) {
            // A long run that is stopped still tells how far it came.
            if ((i + 1) % 25 == 0)
                std::printf("XA checker: seeds %llu to %llu, no difference\n", static_cast<unsigned long long>(o.seed),
                            static_cast<unsigned long long>(seed));
            std::fflush(stdout);
            continue;
        }
        const std::vector<Step> shorter = o.shrink ? checker_->Shrink(steps) : steps;
        const auto again = checker_->Run(shorter);
        ADD_FAILURE() << "seed " << seed << " (" << o.steps << " steps): " << diff->what << "\nshortened ("
                      << shorter.size() << " steps): " << (again ? again->what : "(no longer shows)")
                      << "\nregression row: {\"seed " << seed << "\", \"" << ToText(shorter) << "\"},";
        return;  // one difference is enough to read
    }
    std::printf("XA checker: %d cases of %d steps from seed %llu, no difference\n", o.count, o.steps,
                static_cast<unsigned long long>(o.seed));
}

// A case given by hand (--case='t0 r0 open; ...'), as a difference or the
// regression table prints it.
TEST_P(XaCheck, Case)
{
    const RunOptions o = Options();
    if (o.text.empty())
        GTEST_SKIP() << "no --case given";
    std::string why;
    const auto steps = Parse(o.text, &why);
    ASSERT_TRUE(steps) << why;
    if (const auto diff = checker_->Run(*steps))
        ADD_FAILURE() << diff->what;
}

INSTANTIATE_TEST_SUITE_P(Drivers, XaCheck, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "Unicode" : "Ansi"; });

// The language reads what it writes.
TEST(XaCheckLanguage, TextRoundTrips)
{
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        const std::vector<Step> steps = Generate(seed, 60);
        const auto back = Parse(ToText(steps));
        ASSERT_TRUE(back);
        EXPECT_EQ(ToText(*back), ToText(steps));
    }
    std::string why;
    EXPECT_FALSE(Parse("t0 r0 start", &why));
    EXPECT_FALSE(Parse("t2 r0 open", &why));
    EXPECT_FALSE(Parse("t0 r0 end x0 sideways", &why));
}

}  // namespace
