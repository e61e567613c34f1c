#include "odbc/dispatch/startup.h"

#include "odbc/common/trace.h"
#include "odbc/connect/conn.h"
#include "odbc/connect/env.h"
#include "shared/form.h"
#include "shared/handles.h"
#include "shared/layers.h"
#include "shared/locks.h"
#include "util/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

std::atomic<bool> startup_detail::g_coreInitialised{false};

namespace {

using startup_detail::g_coreInitialised;
std::atomic<void *> g_messageBoxOwner{reinterpret_cast<void *>(intptr_t{-2})};
void *g_module = nullptr;
OpTableRef g_processOpTable;
LogDestination *g_traceLog = nullptr;
int (*g_detachHook)() = nullptr;

constexpr unsigned kMbIconExclamation = 0x30;

// Detach waits this long for threads to leave the global lock; past it, the
// application's objects are left as they are rather than pulled from under
// a thread that is still inside the driver.
constexpr auto kDetachLockWait = std::chrono::milliseconds(500);

struct StringResource {
    unsigned id;
    const char *text;
};

constexpr StringResource kStrings[] = {
    {1, "Vornalex ODBC"},
    {2, "Vornalex ODBC Agent Loaded."},
    {3, "Vornalex ODBC Agent Unloaded."},
    {4, "Session debugging is enabled.\nCheck %s for details."},
    {5, "Unable to initialize the ODBC layer."},
    {6, "Unable to determine the Vornalex installation directory."},
    {200, "Unable to initialize the working parameters."},
    {201, "Unable to initialize the network layer."},
    {202, "The Vornalex ODBC driver requires Win32."},
    {205, "1.5"},
    {208, "WIN32"},
};

bool AnyConnectionBusy(const Envr *env)
{
    for (const Conn *conn = env->ev_connections; conn; conn = conn->cn_next)
        if (conn->cn_busy)
            return true;
    return false;
}

}  // namespace

void *MessageBoxOwner() { return g_messageBoxOwner.load(); }
void SetMessageBoxOwner(void *owner) { g_messageBoxOwner = owner; }

const OpTableRef &ProcessOpTableRef() { return g_processOpTable; }

const char *LoadStringResource(unsigned id)
{
    if (id == 203)
        return ThisDriverForm().unicode ? "vnxdrvw.dll" : "vnxdrva.dll";
    if (id == 204)
        return ThisDriverForm().productDescription;
    for (const StringResource &s : kStrings)
        if (s.id == id)
            return s.text;
    return "";
}

int ShowMessageBox(void *, const char *text, const char *caption, unsigned)
{
    if (!MessageBoxOwner())
        return 0;
    fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return 1;
}

int ShowErrorBox(const char *text, unsigned style)
{
    return ShowMessageBox(nullptr, text, LoadStringResource(1), style);
}

int SystemCheck() { return 0; }

int CoreInit()
{
    if (g_coreInitialised)
        return 0;
    // The locks are made on first use and live as long as the process.
    GlobalLock();
    ConnectLock();
    CallLock();
    HandleTable *tables[] = {&EnvTable(), &ConnTable(), &StmtTable(), &DescTable()};
    uint32_t tag = 0x0DBC0001;
    for (HandleTable *t : tables)
        if (HandleTableInit(*t, tag++) != 0)
            return -1;
    for (HandleTable *t : tables)
        HandleTableEnableLock(*t);
    g_coreInitialised = true;
    return 0;
}

int CoreShutdown()
{
    if (!g_coreInitialised)
        return 0;
    RecursiveLock &global = GlobalLock();
    const bool locked = global.try_lock_for(kDetachLockWait);
    if (locked) {
        while (Envr *env = EnvrFirst()) {
            // A connection in a call, or one that refuses to close, is
            // left to its user rather than released under it.
            if (AnyConnectionBusy(env) || EnvrClose(env) != 0)
                break;
            EnvrFree(env);
        }
    }
    // From here on every dispatched call fails at once.
    g_coreInitialised = false;
    if (locked) {
        HandleTableDestroy(StmtTable());
        HandleTableDestroy(ConnTable());
        HandleTableDestroy(EnvTable());
        HandleTableDestroy(DescTable());
        global.unlock();
    }
    return 0;
}

int LibraryAttach(void *module)
{
    g_module = module;
    if (SystemCheck() != 0) {
        ShowErrorBox(LoadStringResource(202), kMbIconExclamation);
        return 0;
    }
    if (CoreInit() != 0) {
        ShowErrorBox(LoadStringResource(5), kMbIconExclamation);
        return 0;
    }
    // The layers below write the XA trace through the core's writer.
    SetXaTraceWriter(XaLogV);
    AgentGetOpTableRef(g_processOpTable);
    DebugFileOpen(TraceKind::Odbc);
    if (FILE *stream = TraceStream(TraceKind::Odbc); stream && !g_traceLog)
        g_traceLog = log_open_fp_noclose(stream, 7, 0xFFFFFFFFu, 3);
    return 1;
}

void LibraryDetach()
{
    CoreShutdown();
    if (g_traceLog) {
        log_close(g_traceLog);
        free(g_traceLog);
        g_traceLog = nullptr;
    }
    DebugFileClose(TraceKind::Odbc);
    if (g_detachHook)
        g_detachHook();
}

void SetLibraryDetachHook(int (*hook)()) { g_detachHook = hook; }
