// The worker-thread layer.
//
// XA work of a connection must keep to one thread: the transaction manager,
// the application and DTC may all call on the connection, from threads of
// their own, and the branch's session has to see one caller.  The layer
// gives every connection opened for XA a worker thread and hands the
// connection's calls to it one at a time; the caller waits for the result.
#include "xa/tp.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/env.h"
#include "drv_ingii/statement.h"
#include "shared/layers.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

constexpr uint32_t kBadHandle = 21;        // S1009
constexpr uint32_t kDriverNotCapable = 43;  // S1C00
constexpr uint32_t kHandOverFailed = 171;   // IM933
constexpr int32_t kXaerRmerrCode = -3;

// Information codes the layer asks the layer below at a connection's first
// XA open: whether a later XA open keeps the worker, and whether an idle
// worker may be ended without asking it to stop.
constexpr uint32_t kInfoKeepWorker = 0x22010017;
constexpr uint32_t kInfoTerminateAtOnce = 0x22010018;

OpTable g_layerTable;
OpTableRef g_lowerRef;
bool g_installed = false;

}  // namespace

// One worker thread and its one-slot hand-over.  One submitter at a time
// owns the hand-over from putting its task in the slot until it has taken
// the result back; a stop waits for that hand-over to finish, so a task in
// flight always runs to its end.
struct TPWorker {
    using TaskFn = void (*)(void *);

    // 0: stop by asking the thread and waiting for it.  1: the layer below
    // allows ending the thread at once; it is still only ended while idle,
    // which here is the same as asking it.
    uint32_t terminate_mode = 0;

    TPWorker()
    {
        try {
            thread_ = std::thread([this] { Loop(); });
            running_ = true;
        } catch (const std::system_error &) {
            // No thread: every later hand-over fails.
        }
    }

    ~TPWorker() { Stop(); }

    TPWorker(const TPWorker &) = delete;
    TPWorker &operator=(const TPWorker &) = delete;

    // Runs fn(arg) on the worker and waits for it: true when it ran.
    bool Run(TaskFn fn, void *arg)
    {
        if (!running_)
            return false;
        // A task that itself calls through the layer must not wait for the
        // thread it runs on.
        if (std::this_thread::get_id() == thread_.get_id()) {
            fn(arg);
            return true;
        }
        std::lock_guard<std::mutex> handOver(submit_);
        std::unique_lock<std::mutex> lock(m_);
        if (stop_)
            return false;
        fn_ = fn;
        arg_ = arg;
        done_ = false;
        cv_.notify_all();
        cv_.wait(lock, [this] { return done_; });
        return true;
    }

    // Ends the thread once the hand-over in flight, if any, has its result.
    void Stop()
    {
        if (!running_)
            return;
        std::lock_guard<std::mutex> handOver(submit_);
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
        running_ = false;
    }

    std::thread::id ThreadId() const { return thread_.get_id(); }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            cv_.wait(lock, [this] { return fn_ != nullptr || stop_; });
            if (!fn_)
                return;
            TaskFn fn = fn_;
            void *arg = arg_;
            lock.unlock();
            fn(arg);
            lock.lock();
            fn_ = nullptr;
            arg_ = nullptr;
            done_ = true;
            cv_.notify_all();
        }
    }

    std::mutex submit_;  // one hand-over at a time
    std::mutex m_;
    std::condition_variable cv_;
    std::thread thread_;
    bool running_ = false;
    bool stop_ = false;
    TaskFn fn_ = nullptr;
    void *arg_ = nullptr;
    bool done_ = false;
};

namespace {

ThreadPool *ThreadPoolNew(uint32_t useThread)
{
    auto *pool = new (std::nothrow) ThreadPool;
    if (!pool)
        return nullptr;
    pool->use_thread = useThread ? 1 : 0;
    pool->keep = 1;
    if (pool->use_thread)
        pool->worker = new (std::nothrow) TPWorker;
    return pool;
}

void ThreadPoolFree(ThreadPool *pool)
{
    if (!pool)
        return;
    delete pool->worker;  // stops it first
    delete pool;
}

// The connection behind a handle, nullptr when the handle names no
// connection (or statement) of the agent.
enum class Owner { Conn, Stmt };

template <Owner O>
AgentConn *ConnOf(uint32_t handle)
{
    if constexpr (O == Owner::Conn) {
        return AgentFindConn(handle);
    } else {
        const AgentStmt *stmt = AgentFindStmt(handle);
        return stmt ? stmt->conn : nullptr;
    }
}

// Runs `call` on the pool's worker: true when it ran.
template <class Call>
bool RunOnWorker(ThreadPool *pool, Call &call)
{
    return pool->worker &&
           pool->worker->Run([](void *arg) { (*static_cast<Call *>(arg))(); }, &call);
}

enum class Rule { Ordinary, Xa };

// The wrapper of slot S: looks the handle up, then calls the slot below on
// the worker or on the calling thread as the rule says.
template <OpSlot S, Owner O, Rule R, class Fn = OpFn<S>>
struct Wrapper;

template <OpSlot S, Owner O, Rule R, class Res, class... A>
struct Wrapper<S, O, R, Res (*)(uint32_t, A...)> {
    static Res Call(uint32_t handle, A... args)
    {
        const AgentConn *conn = ConnOf<O>(handle);
        if (!conn)
            return R == Rule::Xa ? static_cast<Res>(kXaerInval) : static_cast<Res>(kBadHandle);
        ThreadPool *pool = conn->threadPool;
        if constexpr (R == Rule::Xa) {
            if (!pool)
                return static_cast<Res>(kXaerInval);
        }
        return CallDown(pool, conn->xaMode.load() != 0, handle, args...);
    }

    // `xaMode`: the agent holds the connection in XA mode (the XA slots run
    // on the worker whatever it says).
    static Res CallDown(ThreadPool *pool, bool xaMode, uint32_t handle, A... args)
    {
        bool onWorker = pool && pool->use_thread;
        if constexpr (R == Rule::Ordinary)
            onWorker = onWorker && xaMode;
        if (!onWorker)
            return OpCall<S>(g_lowerRef, handle, args...);
        Res result{};
        auto call = [&] { result = OpCall<S>(g_lowerRef, handle, args...); };
        if (!RunOnWorker(pool, call))
            return R == Rule::Xa ? static_cast<Res>(kXaerRmerrCode)
                                 : static_cast<Res>(kHandOverFailed);
        return result;
    }
};

template <OpSlot S, Owner O, Rule R>
void Wrap(OpTable &t)
{
    OpSet<S>(t, &Wrapper<S, O, R>::Call);
}

void FillLayerTable(OpTable &t)
{
    OpSet<OpSlot::DRV_Disconnect>(t, TP_Disconnect);
    Wrap<OpSlot::DRV_AllocStmt, Owner::Conn, Rule::Ordinary>(t);
    Wrap<OpSlot::DRV_FreeStmt, Owner::Stmt, Rule::Ordinary>(t);
    Wrap<OpSlot::DRV_Prepare, Owner::Stmt, Rule::Ordinary>(t);
    Wrap<OpSlot::DRV_Execute, Owner::Stmt, Rule::Ordinary>(t);
    Wrap<OpSlot::DRV_Fetch, Owner::Stmt, Rule::Ordinary>(t);
    Wrap<OpSlot::DRV_CloseCursor, Owner::Stmt, Rule::Ordinary>(t);
    Wrap<OpSlot::DRV_MoreResults, Owner::Stmt, Rule::Ordinary>(t);
    Wrap<OpSlot::DRV_ParamData, Owner::Stmt, Rule::Ordinary>(t);
    Wrap<OpSlot::DRV_PutData, Owner::Stmt, Rule::Ordinary>(t);
    Wrap<OpSlot::DRV_Execute2, Owner::Stmt, Rule::Ordinary>(t);
    Wrap<OpSlot::DRV_Execute2Named, Owner::Stmt, Rule::Ordinary>(t);
    Wrap<OpSlot::DRV_XaClose, Owner::Conn, Rule::Xa>(t);
    Wrap<OpSlot::DRV_XaCommit, Owner::Conn, Rule::Xa>(t);
    Wrap<OpSlot::DRV_XaComplete, Owner::Conn, Rule::Xa>(t);
    Wrap<OpSlot::DRV_XaEnd, Owner::Conn, Rule::Xa>(t);
    Wrap<OpSlot::DRV_XaForget, Owner::Conn, Rule::Xa>(t);
    OpSet<OpSlot::DRV_XaOpen>(t, TP_XaOpen);
    Wrap<OpSlot::DRV_XaPrepare, Owner::Conn, Rule::Xa>(t);
    Wrap<OpSlot::DRV_XaRecover, Owner::Conn, Rule::Xa>(t);
    Wrap<OpSlot::DRV_XaRollback, Owner::Conn, Rule::Xa>(t);
    Wrap<OpSlot::DRV_XaStart, Owner::Conn, Rule::Xa>(t);
}

// A 4-byte information value of the layer below: true when it answers with
// a non-zero value.
bool LowerInfoSet(uint32_t conn, uint32_t code)
{
    uint32_t value = 0;
    uint16_t length = 0;
    return OpCall<OpSlot::DRV_GetInfo>(g_lowerRef, conn, code, &value,
                                       static_cast<uint16_t>(sizeof value), &length) == 0 &&
           value != 0;
}

}  // namespace

uint32_t TP_InstallOpTable(OpTableRef &ref)
{
    if (ref.type == 0)
        return kDriverNotCapable;
    // The first installation runs at library start-up; later ones only
    // repoint the holder, so the table is never rewritten under callers.
    if (!g_installed) {
        if (const OpTable *lower = OpTableOf(ref))
            g_layerTable = *lower;
        FillLayerTable(g_layerTable);
        g_lowerRef = ref;
        g_installed = true;
    }
    ref.table = &g_layerTable;
    return 0;
}

const OpTableRef &TP_LowerRef() { return g_lowerRef; }

void TP_SetLowerRef(const OpTableRef &lower) { g_lowerRef = lower; }

uint32_t TP_Disconnect(uint32_t handle)
{
    AgentConn *conn = AgentFindConn(handle);
    if (!conn)
        return kBadHandle;
    ThreadPool *pool = conn->threadPool;
    const uint32_t rc = OpCall<OpSlot::DRV_Disconnect>(g_lowerRef, handle);
    if (rc == 0)
        ThreadPoolFree(pool);
    return rc;
}

int32_t TP_XaOpen(uint32_t handle, uint32_t useWorker, const char *xaInfo, int32_t rmid,
                  int32_t flags)
{
    AgentConn *conn = AgentFindConn(handle);
    if (!conn)
        return kXaerInval;
    const bool hadPool = conn->threadPool != nullptr;
    uint32_t keep = 0;
    uint32_t terminateMode = 0;
    if (ThreadPool *old = conn->threadPool) {
        keep = old->keep;
        terminateMode = old->worker ? old->worker->terminate_mode : 0;
        if (!keep) {
            // A fresh context and worker; whether the agent holds the
            // connection in XA mode (the connection's) does not change
            // with the thread.
            conn->threadPool = nullptr;
            ThreadPoolFree(old);
        }
    }
    if (!conn->threadPool) {
        conn->threadPool = ThreadPoolNew(useWorker);
        if (!conn->threadPool)
            return kXaerRmerrCode;
        if (!hadPool) {
            keep = LowerInfoSet(handle, kInfoKeepWorker) ? 1 : 0;
            terminateMode = LowerInfoSet(handle, kInfoTerminateAtOnce) ? 1 : 0;
        }
    }
    ThreadPool *pool = conn->threadPool;
    pool->keep = keep;
    if (pool->worker)
        pool->worker->terminate_mode = terminateMode;
    using Lower = Wrapper<OpSlot::DRV_XaOpen, Owner::Conn, Rule::Xa>;
    return Lower::CallDown(pool, conn->xaMode.load() != 0, handle, useWorker, xaInfo, rmid, flags);
}

void TP_Shutdown() {}

namespace {

VNX_REGISTRATION void RegisterLayer()
{
    // The holder's type is never 0 at the stacking, so the layer cannot
    // refuse it; the result carries nothing.
    OpLayerRegister(OpLayer::Worker, [](OpTableRef &ref) { (void)TP_InstallOpTable(ref); });
}

}  // namespace
