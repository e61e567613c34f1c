// The worker-thread layer over a recording table: which thread each wrapped
// slot runs on before, during and after a connection's XA mode, what the
// caller gets back, when workers come and go, and that a stop never cuts a
// task off.
#include "drv_ingii/connection.h"
#include "drv_ingii/env.h"
#include "drv_ingii/statement.h"
#include "shared/handles.h"
#include "xa/tp.h"
#include "xa/thread_count.h"

#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A number per thread, never given twice in the process (thread ids are
// reused once a thread has ended).
int ThreadSerial()
{
    // The counter is bumped once per thread, on that thread's first call. Numbers start at 1,
    // which leaves 0 free to mean "no thread" in LastThread.
    static std::atomic<int> next{0};
    thread_local const int serial = ++next;
    return serial;
}

// The table below the layer: every slot records the thread it ran on and
// answers the result set for it.
struct Lower {
    // Held for recording calls and for the two gate flags. The configured answers are read without
    // it, so a test sets them before the call that will read them.
    std::mutex m;
    // Slot and ThreadSerial of each call that came down, oldest first.
    std::vector<std::pair<OpSlot, int>> calls;
    uint32_t keepWorker = 0;
    uint32_t terminateAtOnce = 1;
    uint32_t disconnectResult = 0;
    // A gate that DRV_Execute waits at while it is closed.
    std::condition_variable cv;
    // Set and cleared by the test under m; LowerExecute only reads it.
    bool gateClosed = false;
    bool atGate = false;

    void Record(OpSlot slot)
    {
        std::lock_guard<std::mutex> lock(m);
        calls.emplace_back(slot, ThreadSerial());
    }
    // Searches from the newest entry, so a slot called twice answers for its latest call. Returns
    // 0 when the slot has not been recorded since the last clear.
    int LastThread(OpSlot slot)
    {
        std::lock_guard<std::mutex> lock(m);
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->first == slot)
                return it->second;
        return 0;
    }
};

// The slot functions are plain function pointers and can carry no state, so they all reach this
// one instance. It outlives a single test, which is why SetUp resets it.
Lower &L()
{
    static Lower lower;
    return lower;
}

// A distinct answer per slot, so a test sees the lower result come back.
constexpr int32_t ResultOf(OpSlot slot) { return 1000 + static_cast<int32_t>(slot); }

// Left undefined on purpose: the defaulted Fn exists only so that the specialization can take the
// slot's signature apart.
template <OpSlot S, class Fn = OpFn<S>>
struct Rec;

// Matches slots whose first parameter is a uint32_t handle and gives Call exactly that slot's
// signature. A slot of another shape fails to compile instead of being recorded wrongly.
template <OpSlot S, class Res, class... A>
struct Rec<S, Res (*)(uint32_t, A...)> {
    static Res Call(uint32_t, A...)
    {
        L().Record(S);
        return static_cast<Res>(ResultOf(S));
    }
};

uint32_t LowerExecute(uint32_t)
{
    // Record locks m itself and m is not recursive, so this has to come before the lock below.
    L().Record(OpSlot::DRV_Execute);
    std::unique_lock<std::mutex> lock(L().m);
    L().atGate = true;
    L().cv.notify_all();
    // Waiting releases m, so the test can open the gate and other slots can still record. With the
    // gate open the predicate holds at once and the call passes straight through.
    L().cv.wait(lock, [] { return !L().gateClosed; });
    L().atGate = false;
    return ResultOf(OpSlot::DRV_Execute);
}

// Code 0x22010017 is answered with keepWorker and any other code with terminateAtOnce, in both
// cases as a full uint32_t written to buffer.
uint32_t LowerGetInfo(uint32_t, uint32_t code, void *buffer, uint16_t, uint16_t *)
{
    L().Record(OpSlot::DRV_GetInfo);
    *static_cast<uint32_t *>(buffer) = code == 0x22010017 ? L().keepWorker : L().terminateAtOnce;
    return 0;
}

// Only reports the configured result: the connection stays in the agent's table even on 0, so the
// tests tidy up after it themselves.
uint32_t LowerDisconnect(uint32_t)
{
    L().Record(OpSlot::DRV_Disconnect);
    return L().disconnectResult;
}

// The agent's XA open and close set and clear the connection's XA mode on
// the thread they run on.
int32_t LowerXaOpen(uint32_t conn, uint32_t, const char *, int32_t, int32_t)
{
    L().Record(OpSlot::DRV_XaOpen);
    // Relies on conn being in the agent's connection table, which SetUp arranges. The object found
    // is the fixture's own agentConn_, so tests can read the mode back.
    AgentFindConn(conn)->xaMode = 1;
    return 0;
}

int32_t LowerXaClose(uint32_t conn, const char *, int32_t, int32_t)
{
    L().Record(OpSlot::DRV_XaClose);
    AgentFindConn(conn)->xaMode = 0;
    return 0;
}

// Slots that need to answer, block or change the connection get a function of their own; the
// others share the Rec template.
OpTable MakeLowerTable()
{
    OpTable t;
    OpSet<OpSlot::DRV_GetInfo>(t, LowerGetInfo);
    OpSet<OpSlot::DRV_Disconnect>(t, LowerDisconnect);
    OpSet<OpSlot::DRV_AllocStmt>(t, Rec<OpSlot::DRV_AllocStmt>::Call);
    OpSet<OpSlot::DRV_FreeStmt>(t, Rec<OpSlot::DRV_FreeStmt>::Call);
    OpSet<OpSlot::DRV_Prepare>(t, Rec<OpSlot::DRV_Prepare>::Call);
    OpSet<OpSlot::DRV_Execute>(t, LowerExecute);
    OpSet<OpSlot::DRV_Fetch>(t, Rec<OpSlot::DRV_Fetch>::Call);
    OpSet<OpSlot::DRV_CloseCursor>(t, Rec<OpSlot::DRV_CloseCursor>::Call);
    OpSet<OpSlot::DRV_MoreResults>(t, Rec<OpSlot::DRV_MoreResults>::Call);
    OpSet<OpSlot::DRV_ParamData>(t, Rec<OpSlot::DRV_ParamData>::Call);
    OpSet<OpSlot::DRV_PutData>(t, Rec<OpSlot::DRV_PutData>::Call);
    OpSet<OpSlot::DRV_Execute2>(t, Rec<OpSlot::DRV_Execute2>::Call);
    OpSet<OpSlot::DRV_Execute2Named>(t, Rec<OpSlot::DRV_Execute2Named>::Call);
    OpSet<OpSlot::DRV_XaClose>(t, LowerXaClose);
    OpSet<OpSlot::DRV_XaCommit>(t, Rec<OpSlot::DRV_XaCommit>::Call);
    OpSet<OpSlot::DRV_XaComplete>(t, Rec<OpSlot::DRV_XaComplete>::Call);
    OpSet<OpSlot::DRV_XaEnd>(t, Rec<OpSlot::DRV_XaEnd>::Call);
    OpSet<OpSlot::DRV_XaForget>(t, Rec<OpSlot::DRV_XaForget>::Call);
    OpSet<OpSlot::DRV_XaOpen>(t, LowerXaOpen);
    OpSet<OpSlot::DRV_XaPrepare>(t, Rec<OpSlot::DRV_XaPrepare>::Call);
    OpSet<OpSlot::DRV_XaRecover>(t, Rec<OpSlot::DRV_XaRecover>::Call);
    OpSet<OpSlot::DRV_XaRollback>(t, Rec<OpSlot::DRV_XaRollback>::Call);
    OpSet<OpSlot::DRV_XaStart>(t, Rec<OpSlot::DRV_XaStart>::Call);
    return t;
}

// Each test calls through top_, the table with the layer installed, and then reads from L() what
// reached the lower table and on which thread.
class WorkerLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Static because its address is handed to the layer and must stay valid from one test to
        // the next.
        static const OpTable lower = MakeLowerTable();
        OpTableRef holder{kOpTypeOperations, 0, &lower};
        // Must run before top_ is copied from holder, so that top_ gets the table the install
        // leaves there and not the bare lower one.
        TP_InstallOpTable(holder);
        TP_SetLowerRef(OpTableRef{kOpTypeOperations, 0, &lower});
        top_ = holder;
        {
            std::lock_guard<std::mutex> lock(L().m);
            // Without this, LastThread could answer with a call from an earlier test, and the
            // checks for 0 would mean nothing.
            L().calls.clear();
        }
        L().keepWorker = 0;
        L().terminateAtOnce = 1;
        L().disconnectResult = 0;
        ASSERT_EQ(ING_AllocServer(nullptr, &server_), 0u);
        // Fills in conn_, so the handle can be stored in the object only afterwards.
        ASSERT_EQ(HandleTableAdd(AgentConnTable(), conn_, &agentConn_), 0u);
        agentConn_.handle = conn_;
        // The statement slots are given just a statement handle; this pointer ties it to the
        // connection whose XA mode matters.
        stmtObj_.conn = &agentConn_;
        ASSERT_EQ(HandleTableAdd(AgentStmtTable(), stmt_, &stmtObj_), 0u);
    }

    // The handle tables refer to members of this fixture, so both entries have to go before it is
    // destroyed.
    void TearDown() override
    {
        HandleTableRemove(&AgentStmtTable(), stmt_);
        if (AgentFindConn(conn_)) {
            // A failed disconnect keeps the worker, so a result left non-zero by a test would let
            // its thread run on into the next one.
            L().disconnectResult = 0;
            EXPECT_EQ(Top<OpSlot::DRV_Disconnect>()(conn_), 0u);
        }
        HandleTableRemove(&AgentConnTable(), conn_);
        ING_FreeServer(server_);
    }

    template <OpSlot S>
    OpFn<S> Top()
    {
        return OpFind<S>(top_);
    }

    int32_t XaOpen() { return Top<OpSlot::DRV_XaOpen>()(conn_, 1, "", 1, 0); }

    // Calls every wrapped statement slot and the connection's statement
    // allocation, checking each result; the threads they ran on.
    std::vector<int> OrdinaryThreads()
    {
        // Stays 0, since the recorder writes nothing to it; the calls below use stmt_ from SetUp
        // instead.
        uint32_t newStmt = 0;
        EXPECT_EQ(Top<OpSlot::DRV_AllocStmt>()(conn_, &newStmt), ResultOf(OpSlot::DRV_AllocStmt));
        EXPECT_EQ(Top<OpSlot::DRV_Prepare>()(stmt_, "select 1"), ResultOf(OpSlot::DRV_Prepare));
        EXPECT_EQ(Top<OpSlot::DRV_Execute>()(stmt_), ResultOf(OpSlot::DRV_Execute));
        EXPECT_EQ(Top<OpSlot::DRV_Fetch>()(stmt_, 1, nullptr), ResultOf(OpSlot::DRV_Fetch));
        EXPECT_EQ(Top<OpSlot::DRV_MoreResults>()(stmt_), ResultOf(OpSlot::DRV_MoreResults));
        EXPECT_EQ(Top<OpSlot::DRV_CloseCursor>()(stmt_), ResultOf(OpSlot::DRV_CloseCursor));
        EXPECT_EQ(Top<OpSlot::DRV_ParamData>()(stmt_, nullptr, nullptr, nullptr, nullptr),
                  ResultOf(OpSlot::DRV_ParamData));
        EXPECT_EQ(Top<OpSlot::DRV_PutData>()(stmt_, 0, 1, nullptr, 0), ResultOf(OpSlot::DRV_PutData));
        EXPECT_EQ(Top<OpSlot::DRV_Execute2>()(stmt_, "x", nullptr, 0, nullptr),
                  ResultOf(OpSlot::DRV_Execute2));
        EXPECT_EQ(Top<OpSlot::DRV_Execute2Named>()(stmt_, "x", nullptr, 0, nullptr),
                  ResultOf(OpSlot::DRV_Execute2Named));
        // The recorder frees nothing, so stmt_ remains registered and this helper can be called
        // again in the same test.
        EXPECT_EQ(Top<OpSlot::DRV_FreeStmt>()(stmt_), ResultOf(OpSlot::DRV_FreeStmt));
        std::vector<int> out;
        // Results follow this list and not the call order above. Callers compare every element
        // with one thread, so the order does not matter to them.
        for (OpSlot s : {OpSlot::DRV_AllocStmt, OpSlot::DRV_Prepare, OpSlot::DRV_Execute,
                         OpSlot::DRV_Fetch, OpSlot::DRV_MoreResults, OpSlot::DRV_CloseCursor,
                         OpSlot::DRV_ParamData, OpSlot::DRV_PutData, OpSlot::DRV_Execute2,
                         OpSlot::DRV_Execute2Named, OpSlot::DRV_FreeStmt})
            out.push_back(L().LastThread(s));
        return out;
    }

    // Calls the XA slots but open and close; the threads they ran on.
    std::vector<int> XaThreads()
    {
        // An all-zero XID and dummy arguments are enough, because the recorders ignore everything
        // after the handle.
        XID xid{};
        int handle = 0, retval = 0;
        EXPECT_EQ(Top<OpSlot::DRV_XaStart>()(conn_, &xid, 1, 0), ResultOf(OpSlot::DRV_XaStart));
        EXPECT_EQ(Top<OpSlot::DRV_XaEnd>()(conn_, &xid, 1, 0), ResultOf(OpSlot::DRV_XaEnd));
        EXPECT_EQ(Top<OpSlot::DRV_XaPrepare>()(conn_, &xid, 1, 0), ResultOf(OpSlot::DRV_XaPrepare));
        EXPECT_EQ(Top<OpSlot::DRV_XaCommit>()(conn_, &xid, 1, 0), ResultOf(OpSlot::DRV_XaCommit));
        EXPECT_EQ(Top<OpSlot::DRV_XaRollback>()(conn_, &xid, 1, 0), ResultOf(OpSlot::DRV_XaRollback));
        EXPECT_EQ(Top<OpSlot::DRV_XaForget>()(conn_, &xid, 1, 0), ResultOf(OpSlot::DRV_XaForget));
        EXPECT_EQ(Top<OpSlot::DRV_XaRecover>()(conn_, &xid, 1, 1, 0), ResultOf(OpSlot::DRV_XaRecover));
        EXPECT_EQ(Top<OpSlot::DRV_XaComplete>()(conn_, &handle, &retval, 1, 0),
                  ResultOf(OpSlot::DRV_XaComplete));
        std::vector<int> out;
        for (OpSlot s : {OpSlot::DRV_XaStart, OpSlot::DRV_XaEnd, OpSlot::DRV_XaPrepare,
                         OpSlot::DRV_XaCommit, OpSlot::DRV_XaRollback, OpSlot::DRV_XaForget,
                         OpSlot::DRV_XaRecover, OpSlot::DRV_XaComplete})
            out.push_back(L().LastThread(s));
        return out;
    }

    // The lower open runs on the worker, so its latest record identifies the current one.
    // Meaningful only after XaOpen has been called.
    int WorkerThread() { return L().LastThread(OpSlot::DRV_XaOpen); }

    OpTableRef top_;
    uint32_t server_ = 0;
    AgentConn agentConn_;
    AgentStmt stmtObj_;
    HandleId conn_ = 0;
    HandleId stmt_ = 0;
};

TEST_F(WorkerLayer, ConnectionNeverOpenedForXaRunsEverythingOnTheCaller)
{
    for (int id : OrdinaryThreads())
        EXPECT_EQ(id, ThreadSerial());
    XID xid{};
    EXPECT_EQ(Top<OpSlot::DRV_XaStart>()(conn_, &xid, 1, 0), -5) << "no context: XAER_INVAL";
    // 0 means no record at all: the call was refused before it reached the lower table.
    EXPECT_EQ(L().LastThread(OpSlot::DRV_XaStart), 0);
}

TEST_F(WorkerLayer, UnknownHandlesAreRefusedWithoutCallingDown)
{
    // SetUp registers one statement and one connection, so a handle 7 higher is in neither table.
    // Ordinary slots answer 21 for it, XA slots -5.
    EXPECT_EQ(Top<OpSlot::DRV_Fetch>()(stmt_ + 7, 1, nullptr), 21u);
    EXPECT_EQ(Top<OpSlot::DRV_AllocStmt>()(conn_ + 7, nullptr), 21u);
    EXPECT_EQ(Top<OpSlot::DRV_Disconnect>()(conn_ + 7), 21u);
    EXPECT_EQ(Top<OpSlot::DRV_XaOpen>()(conn_ + 7, 1, "", 1, 0), -5);
    XID xid{};
    EXPECT_EQ(Top<OpSlot::DRV_XaCommit>()(conn_ + 7, &xid, 1, 0), -5);
    // Stricter than asking slot by slot, since even a DRV_GetInfo query would have left an entry.
    EXPECT_TRUE(L().calls.empty());
}

TEST_F(WorkerLayer, XaModeRunsStatementWorkAndXaSlotsOnOneWorker)
{
    ASSERT_EQ(XaOpen(), 0);
    // Taken right after the open, as the reference for every later check in this test.
    const int worker = WorkerThread();
    EXPECT_NE(worker, ThreadSerial());
    for (int id : OrdinaryThreads())
        EXPECT_EQ(id, worker);
    for (int id : XaThreads())
        EXPECT_EQ(id, worker);

    // Out of XA mode the statement work comes back to the caller; the XA
    // slots stay on the worker.
    ASSERT_EQ(Top<OpSlot::DRV_XaClose>()(conn_, "", 1, 0), 0);
    // The close clears XA mode while it is itself running on the worker; the change shows only in
    // the calls that follow.
    EXPECT_EQ(L().LastThread(OpSlot::DRV_XaClose), worker);
    for (int id : OrdinaryThreads())
        EXPECT_EQ(id, ThreadSerial());
    for (int id : XaThreads())
        EXPECT_EQ(id, worker);
}

TEST_F(WorkerLayer, DisconnectRunsOnTheCallerAndEndsTheWorker)
{
    // Counts are compared with this baseline because the process may have other threads of its
    // own.
    const size_t before = ThreadCount();
    ASSERT_EQ(XaOpen(), 0);
    EXPECT_EQ(ThreadCount(), before + 1);

    // Any non-zero value would do; 7 also shows that the lower result reaches the caller
    // unchanged.
    L().disconnectResult = 7;
    EXPECT_EQ(Top<OpSlot::DRV_Disconnect>()(conn_), 7u);
    EXPECT_EQ(L().LastThread(OpSlot::DRV_Disconnect), ThreadSerial());
    EXPECT_EQ(ThreadCount(), before + 1) << "a failed disconnect keeps the worker";

    L().disconnectResult = 0;
    EXPECT_EQ(Top<OpSlot::DRV_Disconnect>()(conn_), 0u);
    EXPECT_EQ(ThreadCountAfterExit(before), before);
    // The recording table does not drop the connection; the layer has
    // forgotten its context with the disconnect.
    agentConn_.threadPool = nullptr;
}

TEST_F(WorkerLayer, ASecondXaOpenReplacesTheWorkerUnlessTheLayerBelowKeepsIt)
{
    const size_t before = ThreadCount();
    ASSERT_EQ(XaOpen(), 0);
    const int first = WorkerThread();
    ASSERT_EQ(XaOpen(), 0);
    // Serials are never reused, so a different number proves a different thread even if the first
    // one has already ended.
    EXPECT_NE(WorkerThread(), first);
    // One worker replaced by another leaves the count at baseline plus one; plus two would mean
    // the old one was still running.
    EXPECT_EQ(ThreadCountAfterExit(before + 1), before + 1);
    EXPECT_EQ(agentConn_.xaMode.load(), 1u) << "XA mode survives the new worker";
    ASSERT_EQ(Top<OpSlot::DRV_Disconnect>()(conn_), 0u);
    // Drops the pointer to the context that the disconnect ended, so the next open starts as on a
    // fresh connection.
    agentConn_.threadPool = nullptr;

    // From here the lower table answers that the worker is to be kept, so the second open below
    // must land on the same thread as the first.
    L().keepWorker = 1;
    ASSERT_EQ(XaOpen(), 0);
    const int kept = WorkerThread();
    ASSERT_EQ(XaOpen(), 0);
    EXPECT_EQ(WorkerThread(), kept);
}

// A stop that meets a task in flight lets it finish: the caller of the task
// gets the lower result, and the stop returns only after it.
TEST_F(WorkerLayer, StopWaitsForTheTaskInFlight)
{
    ASSERT_EQ(XaOpen(), 0);
    {
        std::lock_guard<std::mutex> lock(L().m);
        L().gateClosed = true;
    }
    // The async policy forces a separate thread; a deferred call would not start until get() and
    // nothing would be in flight.
    auto execute = std::async(std::launch::async, [this] { return Top<OpSlot::DRV_Execute>()(stmt_); });
    {
        std::unique_lock<std::mutex> lock(L().m);
        // Proves that the worker is inside the task before the second open begins. Otherwise the
        // open could get there first and the test would pass without testing anything.
        ASSERT_TRUE(L().cv.wait_for(lock, std::chrono::seconds(20), [] { return L().atGate; }));
    }
    std::atomic<bool> reopened{false};
    // keepWorker is 0 here, so this open has to stop the old worker, which is still held at the
    // gate.
    auto reopen = std::async(std::launch::async, [&] {
        const int32_t rc = XaOpen();
        reopened = true;
        return rc;
    });
    // Gives a stop that does not wait enough time to return and set reopened. The check can only
    // catch such a stop within this window.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(reopened.load()) << "the old worker was stopped in the middle of its task";
    {
        std::lock_guard<std::mutex> lock(L().m);
        // Changed under m so that the worker cannot miss the wake-up between testing the flag and
        // going to sleep.
        L().gateClosed = false;
    }
    L().cv.notify_all();
    // The caller gets the real lower result, so the task ran to its end although a stop was
    // pending.
    EXPECT_EQ(execute.get(), static_cast<uint32_t>(ResultOf(OpSlot::DRV_Execute)));
    EXPECT_EQ(reopen.get(), 0);
}

}  // namespace
