// The agent environment, its reference count and the agent's handle tables.

#include "drv_ingii/env.h"

#include "drv_ingii/session.h"
#include "util/list.h"
#include "util/log.h"

#include <memory>
#include <new>

namespace {

// Process-wide state, made once and never destroyed: the library's
// destructor and threads still inside the driver may use it at process exit,
// after the static destructors have run.
struct AgentGlobals {
    std::mutex mutex;
    uint32_t refs = 0;
    uint32_t serverHandle = 0;
    HandleTable servers;
    HandleTable connections;
    HandleTable statements;
};

AgentGlobals &G()
{
    static auto *globals = new AgentGlobals;
    return *globals;
}

void DestroyTables()
{
    HandleTableDestroy(G().statements);
    HandleTableDestroy(G().connections);
    HandleTableDestroy(G().servers);
}

void FreeEnv(AgentEnv *env)
{
    {
        std::lock_guard<std::recursive_mutex> guard(env->lock);
        ErrClear(&env->errors);
        if (env->parked) {
            list_clear(env->parked);
            std::free(env->parked);
            env->parked = nullptr;
        }
    }
    delete env;
}

}  // namespace

std::mutex &AgentMutex() { return G().mutex; }
HandleTable &AgentServerTable() { return G().servers; }
HandleTable &AgentConnTable() { return G().connections; }
HandleTable &AgentStmtTable() { return G().statements; }

AgentEnv *AgentFindServer(uint32_t handle)
{
    return static_cast<AgentEnv *>(HandleTableGet(&G().servers, handle));
}

AgentConn *AgentFindConn(uint32_t handle)
{
    return static_cast<AgentConn *>(HandleTableGet(&G().connections, handle));
}

namespace {

// One call of the application finds its statement in every layer it passes
// through: each thread keeps the last one found.  The memo names the
// statement table itself, which lives as long as the process: a hit needs
// neither the globals nor the table's lock.
thread_local HandleMemo tStmtMemo;

// The lookup past the memo, apart so that a hit saves no registers.
[[gnu::noinline]] AgentStmt *FindStmtInTable(uint32_t handle)
{
    return static_cast<AgentStmt *>(HandleTableGetMemo(&G().statements, handle, tStmtMemo));
}

}  // namespace

AgentStmt *AgentFindStmt(uint32_t handle)
{
    const HandleMemo &m = tStmtMemo;
    if (handle != 0 && m.handle == handle && m.table &&
        m.removals == m.table->removals.load(std::memory_order_acquire))
        return static_cast<AgentStmt *>(m.object);
    return FindStmtInTable(handle);
}

uint32_t AgentServerRefs()
{
    std::lock_guard<std::mutex> guard(G().mutex);
    return G().refs;
}

uint32_t ING_AllocServer(AllocServerInfo * /*info*/, uint32_t *server)
{
    AgentGlobals &g = G();
    std::lock_guard<std::mutex> guard(g.mutex);
    if (g.refs != 0) {
        ++g.refs;
        *server = g.serverHandle;
        return kAgOk;
    }
    *server = 0;
    if (HandleTableInit(g.servers, kServerTableTag) != 0 ||
        HandleTableInit(g.connections, kConnTableTag) != 0 ||
        HandleTableInit(g.statements, kStmtTableTag) != 0) {
        DestroyTables();
        return kAgGeneral;
    }
    std::unique_ptr<AgentEnv> env(new (std::nothrow) AgentEnv);
    if (!env) {
        DestroyTables();
        return kAgMemory;
    }
    if (IIInitialize(&env->apiEnv) != 0) {
        DestroyTables();
        return kAgGeneral;
    }
    HandleTableEnableLock(g.servers);
    HandleTableEnableLock(g.connections);
    HandleTableEnableLock(g.statements);
    env->parked = list_new(nullptr, ParkedBranchFree);
    uint32_t handle = 0;
    if (HandleTableAdd(g.servers, handle, env.get()) != 0) {
        IITerminate(env->apiEnv);
        FreeEnv(env.release());
        DestroyTables();
        return kAgMemory;
    }
    env.release();
    g.serverHandle = handle;
    g.refs = 1;
    *server = handle;
    return kAgOk;
}

uint32_t ING_FreeServer(uint32_t server)
{
    AgentGlobals &g = G();
    std::lock_guard<std::mutex> guard(g.mutex);
    AgentEnv *env = AgentFindServer(server);
    if (!env)
        return kAgBadHandle;
    if (--g.refs != 0)
        return kAgOk;
    {
        std::lock_guard<std::recursive_mutex> lock(env->lock);
        if (env->parked)
            list_clear(env->parked);
    }
    IITerminate(env->apiEnv);
    HandleTableRemove(&g.servers, server);
    DestroyTables();
    g.serverHandle = 0;
    FreeEnv(env);
    return kAgOk;
}
