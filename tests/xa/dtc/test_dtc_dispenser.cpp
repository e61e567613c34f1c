// The resource dispenser alone: its COM-style behaviour, the mapping of the
// coordinator's requests onto XA operations and the connection lock, against
// the coordinator stand-in and a scripted table of XA operations.
#include "dtc/coordinator.h"
#include "shared/optable.h"
#include "harness/files.h"
#include "shared/locks.h"
#include "shared/record_helpers.h"
#include "xa/dtc.h"
#include "xa/xa_switch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace oletx;

extern "C" int32_t GetXaSwitch(uint32_t flags, xa_switch_t **out);

namespace {

constexpr int32_t kTmSuccess = 0x04000000;
constexpr int32_t kTmFail = 0x20000000;

// The XA operations of one connection: each call is logged ("start",
// "end 20000000", ...) and answers the result scripted for it (XA_OK by
// default; a scripted list is used up one result per call).
struct ScriptedXa {
    std::mutex lock;
    std::vector<std::string> log;
    std::map<std::string, std::vector<int32_t>> results;
    uint32_t conn = 0;

    int32_t Call(const std::string &name, uint32_t handle, int32_t flags = 0)
    {
        std::lock_guard<std::mutex> guard(lock);
        conn = handle;
        log.push_back(flags ? name + " " + Hex(flags) : name);
        auto &queue = results[name];
        if (queue.empty())
            return 0;
        const int32_t rc = queue.front();
        queue.erase(queue.begin());
        return rc;
    }
    static std::string Hex(int32_t v)
    {
        std::ostringstream s;
        s << std::hex << v;
        return s.str();
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
};

ScriptedXa &Xa()
{
    static ScriptedXa xa;
    return xa;
}

const OpTableRef &ScriptedTable()
{
    static OpTable table = [] {
        OpTable t;
        OpSet<OpSlot::DRV_XaOpen>(t, [](uint32_t c, uint32_t, const char *, int32_t, int32_t f) {
            return Xa().Call("open", c, f);
        });
        OpSet<OpSlot::DRV_XaClose>(t, [](uint32_t c, const char *, int32_t, int32_t f) {
            return Xa().Call("close", c, f);
        });
        OpSet<OpSlot::DRV_XaStart>(t, [](uint32_t c, XID *, int32_t, int32_t f) { return Xa().Call("start", c, f); });
        OpSet<OpSlot::DRV_XaEnd>(t, [](uint32_t c, XID *, int32_t, int32_t f) { return Xa().Call("end", c, f); });
        OpSet<OpSlot::DRV_XaPrepare>(t, [](uint32_t c, XID *, int32_t, int32_t f) {
            return Xa().Call("prepare", c, f);
        });
        OpSet<OpSlot::DRV_XaCommit>(t, [](uint32_t c, XID *, int32_t, int32_t f) {
            return Xa().Call("commit", c, f);
        });
        OpSet<OpSlot::DRV_XaRollback>(t, [](uint32_t c, XID *, int32_t, int32_t f) {
            return Xa().Call("rollback", c, f);
        });
        OpSet<OpSlot::DRV_Disconnect>(t, [](uint32_t c) { return static_cast<uint32_t>(Xa().Call("disconnect", c)); });
        OpSet<OpSlot::DRV_FreeServer>(t, [](uint32_t s) {
            return static_cast<uint32_t>(Xa().Call("free server " + std::to_string(s), s));
        });
        return t;
    }();
    static OpTableRef ref{kOpTypeOperations, 0, &table};
    return ref;
}

using Log = std::vector<std::string>;

vnxtest::TempDir &TraceDir()
{
    static vnxtest::TempDir dir("dtc_trace");
    return dir;
}
std::string TraceFile() { return TraceDir().path() + "/trace"; }

class Dispenser : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        // Every dispenser of this program writes the OLE Transactions lines
        // to the XA trace.
        setenv("VNX_DEBUGFILE", TraceFile().c_str(), 1);
        ASSERT_EQ(OleTxInit(), 0);
        ASSERT_EQ(OleTxInit(), 0);
    }

protected:
    void SetUp() override
    {
        vnxdtc::ResetJournal();
        Xa().Take();
        Xa().results.clear();
        txn_ = vnxdtc::BeginTransaction();
    }
    void TearDown() override
    {
        if (handle_)
            RD_Release(handle_);
        handle_ = 0;
        if (txn_)
            txn_->Release();
        txn_ = nullptr;
    }
    // Lets go of the dispenser and the transaction and starts anew.
    void Fresh()
    {
        TearDown();
        SetUp();
    }

    // A dispenser for connection 7 of server handle 5, connected and
    // enlisted.
    void Enlist()
    {
        const RdConnectValues values{"dtc_dsn", "dtc user", "pa;ss"};
        handle_ = RD_Create(txn_, 5, 7, &ScriptedTable(), nullptr, &lock_, values);
        ASSERT_NE(handle_, 0u);
        ASSERT_EQ(RD_RMConnect(handle_), 0);
        ASSERT_EQ(RD_RMEnlist(handle_), 0);
        EXPECT_EQ(Xa().Take(), (Log{"open", "start"}));
        EXPECT_EQ(Xa().conn, 7u);
    }
    // The dispenser as the COM-style object it is.
    IUnknown *Unknown() const { return reinterpret_cast<IUnknown *>(handle_); }
    ITransactionResourceAsync *Resource() const
    {
        void *out = nullptr;
        EXPECT_EQ(Unknown()->QueryInterface(IID_ITransactionResourceAsync, &out), S_OK);
        auto *resource = static_cast<ITransactionResourceAsync *>(out);
        resource->Release();  // the coordinator keeps the dispenser alive
        return resource;
    }

    // Whether another thread can take the connection lock within `wait`;
    // when it cannot, `pending_` keeps the waiting thread until the lock is
    // given back.
    bool LockFree(std::chrono::milliseconds wait = std::chrono::milliseconds(20000))
    {
        if (!pending_.valid())
            pending_ = std::async(std::launch::async, [this] {
                lock_.enter();
                lock_.leave();
            });
        if (pending_.wait_for(wait) != std::future_status::ready)
            return false;
        pending_.get();
        return true;
    }
    bool LockHeld() { return !LockFree(std::chrono::milliseconds(200)); }

    ITransaction *txn_ = nullptr;
    ConnLock lock_;
    uint64_t handle_ = 0;
    std::future<void> pending_;
};

TEST_F(Dispenser, EnlistsOnceAndCommitsInTwoPhasesOnTwoThreads)
{
    Enlist();
    EXPECT_EQ(vnxdtc::JournalCount("XARMCreate"), 1u);
    EXPECT_EQ(vnxdtc::JournalCount("ConvertTridToXID"), 1u);
    EXPECT_EQ(vnxdtc::JournalCount("EnlistWithRM"), 1u);
    const auto managers = vnxdtc::ResourceManagers();
    ASSERT_EQ(managers.size(), 1u);
    // The recovery connection's text keeps each value whole.
    EXPECT_EQ(managers[0].openString, "DSN=dtc_dsn;UID={dtc user};PWD={pa;ss};");
    EXPECT_NE(managers[0].library, "");
    EXPECT_EQ(RD_RefCount(handle_), 2);  // the core's and the coordinator's

    std::thread([&] { EXPECT_EQ(vnxdtc::Prepare(txn_), S_OK); }).join();
    EXPECT_EQ(Xa().Take(), (Log{"end 4000000", "prepare"}));
    EXPECT_TRUE(LockHeld());
    std::thread([&] { EXPECT_EQ(vnxdtc::CommitPrepared(txn_), S_OK); }).join();
    EXPECT_TRUE(LockFree());
    // The transaction is over: XA closes, and the connection works locally.
    EXPECT_EQ(Xa().Take(), (Log{"commit", "close"}));
    EXPECT_EQ(vnxdtc::JournalCount("PrepareRequestDone 0x00000000"), 1u);
    EXPECT_EQ(vnxdtc::JournalCount("CommitRequestDone 0x00000000"), 1u);
    EXPECT_EQ(RD_RefCount(handle_), 1);

    EXPECT_EQ(RD_Release(handle_), 0);
    EXPECT_EQ(Xa().Take(), Log{});
    EXPECT_EQ(vnxdtc::JournalCount("ReleaseRMCookie cookie=" + std::to_string(managers[0].cookie) + " normal=1"),
              1u);
    EXPECT_EQ(RD_RefCount(handle_), -1);
    EXPECT_EQ(RD_Release(handle_), -1);
    handle_ = 0;
}

TEST_F(Dispenser, QueryInterface)
{
    Enlist();
    void *out = reinterpret_cast<void *>(1);
    EXPECT_EQ(Unknown()->QueryInterface(IID_ITransaction, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Unknown()->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
    EXPECT_EQ(RD_RefCount(handle_), 2);

    ASSERT_EQ(Unknown()->QueryInterface(IID_ITransactionResourceAsync, &out), S_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(RD_RefCount(handle_), 3);
    auto *resource = static_cast<ITransactionResourceAsync *>(out);
    // The resource object answers for the dispenser and shares its count.
    void *unknown = nullptr;
    ASSERT_EQ(resource->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, Unknown());
    EXPECT_EQ(resource->Release(), 3u);
    EXPECT_EQ(Unknown()->Release(), 2u);
}

// What a commit's outcome does to the branch and the connection lock: the
// connection is given back whatever the outcome, so the application never
// waits on a commit that cannot be done now; a failure that keeps the
// branch prepared (XA_RETRY, a resource manager out of reach or failing)
// leaves it for the coordinator's next request, which commits it.
TEST_F(Dispenser, CommitOutcomes)
{
    struct Case {
        int32_t first;
        HRESULT hr;
        bool stillPrepared;
    };
    const Case cases[] = {
        {0, S_OK, false},     {4, E_FAIL, true},  {-7, E_FAIL, true}, {-3, E_FAIL, true},
        {6, E_FAIL, false},   {-4, E_FAIL, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        Fresh();
        Enlist();
        ASSERT_EQ(Resource()->PrepareRequest(0, 0, 0, 0), S_OK);
        EXPECT_TRUE(LockHeld());
        Xa().results["commit"] = {c.first};
        // Each request on a thread of its own, as the coordinator's.
        HRESULT hr = S_OK;
        std::thread([&] { hr = Resource()->CommitRequest(0, nullptr); }).join();
        EXPECT_EQ(hr, c.hr);
        EXPECT_TRUE(LockFree());
        if (c.stillPrepared) {
            std::thread([&] { hr = Resource()->CommitRequest(0, nullptr); }).join();
            EXPECT_EQ(hr, S_OK);
            EXPECT_TRUE(LockFree());
            EXPECT_EQ(Xa().Take(), (Log{"end 4000000", "prepare", "commit", "commit", "close"}));
        }
        // The lock was given back exactly once: this thread takes it in turn.
        lock_.enter();
        EXPECT_TRUE(LockHeld());
        lock_.leave();
        EXPECT_TRUE(LockFree());
    }
}

TEST_F(Dispenser, ReadOnlyBranchAndAbortBeforePrepare)
{
    Enlist();
    Xa().results["prepare"] = {3};
    EXPECT_EQ(Resource()->PrepareRequest(0, 0, 0, 1), XACT_S_READONLY);
    EXPECT_TRUE(LockFree());
    EXPECT_EQ(vnxdtc::JournalCount("PrepareRequestDone 0x0004d002"), 1u);

    Fresh();
    Enlist();
    EXPECT_EQ(vnxdtc::AbortAll(txn_), S_OK);
    EXPECT_EQ(Xa().Take(), (Log{"end 4000000", "rollback", "close"}));
    EXPECT_EQ(vnxdtc::JournalCount("AbortRequestDone 0x00000000"), 1u);
    EXPECT_TRUE(LockFree());
}

// The coordinator going down decides nothing about a prepared branch: it
// stays prepared for recovery, and the application gets the connection back.
// A branch that was not prepared is rolled back.
TEST_F(Dispenser, CoordinatorDown)
{
    Enlist();
    ASSERT_EQ(Resource()->PrepareRequest(0, 0, 0, 0), S_OK);
    EXPECT_TRUE(LockHeld());
    vnxdtc::GoDown(txn_);
    EXPECT_TRUE(LockFree());
    EXPECT_EQ(RD_Release(handle_), 0);
    handle_ = 0;
    EXPECT_EQ(Xa().Take(), (Log{"end 4000000", "prepare", "close"}));

    Fresh();
    Enlist();
    vnxdtc::GoDown(txn_);
    EXPECT_EQ(Xa().Take(), (Log{"end 20000000", "rollback", "close"}));
}

// The connection letting go of a dispenser that the coordinator still holds
// ends and rolls back the branch and closes XA; the coordinator's later
// requests touch the connection no more.
TEST_F(Dispenser, ReleasedWhileStarted)
{
    Enlist();
    EXPECT_EQ(RD_Release(handle_), 1);
    handle_ = 0;
    EXPECT_EQ(Xa().Take(), (Log{"end 20000000", "rollback", "close"}));
    EXPECT_EQ(vnxdtc::Prepare(txn_), E_FAIL);
    EXPECT_EQ(vnxdtc::AbortAll(txn_), S_OK);
    EXPECT_EQ(Xa().Take(), Log{});
    EXPECT_TRUE(LockFree());
    EXPECT_EQ(vnxdtc::Enlisted(txn_), 0u);
}

// A connection that goes away, or to its pool's next user, while its
// transaction is open leaves the branch to the transaction: the dispenser
// takes a database connection over (the connection's own, 5/7, or a second
// one, 9/8, after ending the branch on the connection's, which is closed
// for XA), and the core's release then decides nothing; the coordinator's
// outcome reaches the branch there, and once the transaction is over that
// database connection is disconnected and its server handle freed, rather
// than closed for local work.  A connection whose transaction is over is
// not taken.
TEST_F(Dispenser, TakenOverBranchIsDecidedByItsTransaction)
{
    enum class Outcome { Commit, Abort, Down };
    struct Case {
        const char *what;
        bool prepared;  // prepared, and its first commit answered XA_RETRY, before the take-over
        uint32_t server, conn;
        Outcome outcome;
        Log atTakeOver;
        Log log;        // after the take-over
    };
    const Case cases[] = {
        {"committed", false, 5, 7, Outcome::Commit, {}, {"end 4000000", "prepare", "commit", "disconnect", "free server 5"}},
        {"aborted", false, 5, 7, Outcome::Abort, {}, {"end 4000000", "rollback", "disconnect", "free server 5"}},
        {"coordinator down", false, 5, 7, Outcome::Down, {}, {"end 20000000", "rollback", "disconnect", "free server 5"}},
        {"prepared, committed at the second request", true, 5, 7, Outcome::Commit, {},
         {"commit", "disconnect", "free server 5"}},
        {"on a second connection, committed", false, 9, 8, Outcome::Commit, {"open", "end 4000000", "close"},
         {"prepare", "commit", "disconnect", "free server 9"}},
        {"on a second connection, coordinator down", false, 9, 8, Outcome::Down, {"open", "end 4000000", "close"},
         {"rollback", "disconnect", "free server 9"}},
        {"prepared, on a second connection", true, 9, 8, Outcome::Commit, {"open", "close"},
         {"commit", "disconnect", "free server 9"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Enlist();
        if (c.prepared) {
            ASSERT_EQ(vnxdtc::Prepare(txn_), S_OK);
            Xa().results["commit"] = {4};
            std::thread([&] { EXPECT_EQ(vnxdtc::CommitPrepared(txn_), E_FAIL); }).join();
            EXPECT_EQ(Xa().Take(), (Log{"end 4000000", "prepare", "commit"}));
        }
        EXPECT_EQ(RD_TakeOver(handle_, c.server, c.conn), 1);
        EXPECT_EQ(Xa().Take(), c.atTakeOver);
        EXPECT_EQ(RD_Release(handle_), 1);
        handle_ = 0;
        EXPECT_EQ(Xa().Take(), Log{}) << "nothing decided by the connection";
        EXPECT_TRUE(LockFree());
        std::thread([&] {
            switch (c.outcome) {
            case Outcome::Commit:
                if (!c.prepared)
                    EXPECT_EQ(vnxdtc::Prepare(txn_), S_OK);
                EXPECT_EQ(vnxdtc::CommitPrepared(txn_), S_OK);
                break;
            case Outcome::Abort: EXPECT_EQ(vnxdtc::AbortAll(txn_), S_OK); break;
            case Outcome::Down: vnxdtc::GoDown(txn_); break;
            }
        }).join();
        EXPECT_EQ(Xa().Take(), c.log);
        EXPECT_EQ(Xa().conn, c.server) << "the last call: the server handle's release";
        EXPECT_EQ(vnxdtc::Enlisted(txn_), 0u);
        EXPECT_TRUE(LockFree());
    }

    Fresh();
    Enlist();
    ASSERT_EQ(vnxdtc::Prepare(txn_), S_OK);
    ASSERT_EQ(vnxdtc::CommitPrepared(txn_), S_OK);
    EXPECT_EQ(RD_TakeOver(handle_, 9, 8), 0);
    EXPECT_EQ(RD_Release(handle_), 0);
    handle_ = 0;
    EXPECT_EQ(Xa().Take(), (Log{"end 4000000", "prepare", "commit", "close"}));
    EXPECT_EQ(RD_TakeOver(handle_, 5, 7), -1);
}

TEST_F(Dispenser, FailuresToConnectAndEnlist)
{
    // The agent refusing XA.
    const RdConnectValues values{"dtc_dsn", "", ""};
    Xa().results["open"] = {-3};
    handle_ = RD_Create(txn_, 0, 7, &ScriptedTable(), nullptr, &lock_, values);
    EXPECT_EQ(RD_RMConnect(handle_), -1);
    EXPECT_EQ(RD_Release(handle_), 0);
    EXPECT_EQ(Xa().Take(), (Log{"open"}));

    // A transaction the coordinator does not know: XA opened, nothing started.
    int notATransaction = 0;
    handle_ = RD_Create(&notATransaction, 0, 7, &ScriptedTable(), nullptr, &lock_, values);
    EXPECT_EQ(RD_RMConnect(handle_), 0);
    EXPECT_EQ(RD_RMEnlist(handle_), -1);
    EXPECT_EQ(RD_Release(handle_), 0);
    handle_ = 0;
    EXPECT_EQ(Xa().Take(), (Log{"open", "close"}));
    EXPECT_EQ(RD_RMConnect(0), -1);
    EXPECT_EQ(RD_RefCount(0), -1);
}

TEST_F(Dispenser, TraceLines)
{
    Enlist();
    void *out = nullptr;
    Unknown()->QueryInterface(IID_ITransaction, &out);
    EXPECT_EQ(Resource()->PrepareRequest(0, 0, 0, 0), S_OK);
    EXPECT_EQ(Resource()->CommitRequest(0, nullptr), S_OK);
    // DTC's XA transaction manager asks for the switch through this export.
    xa_switch_t *xaSwitch = nullptr;
    EXPECT_EQ(GetXaSwitch(0, &xaSwitch), S_OK);
    ASSERT_NE(xaSwitch, nullptr);
    EXPECT_STREQ(xaSwitch->name, "VORNALEX");

    std::ifstream in(TraceFile() + "-xa");
    std::stringstream text;
    text << in.rdbuf();
    const std::string trace = text.str();
    for (const char *line : {"** Vornalex OLE Transactions Interface: Trace file **",
                             "COdbcResourceDispenser::COdbcResourceDispenser()\n",
                             "COdbcResourceDispenser::RMConnect()\n",
                             "Call failure >>>: Returned HRESULT: 0x80004002(E_NOINTERFACE)\n",
                             "CImpITransactionResourceAsync::PrepareRequest(fSinglePhase=0)\n",
                             "CImpITransactionResourceAsync::CommitRequest()\n", "] GetXaSwitch()\n",
                             "Call success    : Returned HRESULT: 00000000(S_OK)\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line;
    // HRESULTs are 32-bit values.
    EXPECT_EQ(trace.find("0xffffffff"), std::string::npos);
    EXPECT_EQ(trace.find("pa;ss"), std::string::npos);
}

}  // namespace
