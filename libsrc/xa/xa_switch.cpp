// The XA switch: the driver as an X/Open resource manager.
//
// xa_open opens an ordinary ODBC connection through the driver's own entry
// points (the open string is a connection string), then asks the
// connection's operation table to open it for XA; the worker-thread layer
// gives it its own thread and the agent carries the branches out.  The
// connection is registered for the calling thread under the rmid, and the
// later entries on that thread find it by rmid.  A thread may hold several
// resource managers at once, one per rmid.
//
// The driver's entry points are bound inside the library (the link binds
// its own functions first), so the switch reaches this driver's
// connections even when a Driver Manager with the same entry names is
// loaded in the process.
#include "xa/xa_switch.h"

#include "odbc/common/trace.h"
#include "odbc/connect/conn.h"
#include "odbc/connect/conn_keywords.h"
#include "odbc/connect/conn_secret.h"
#include "odbc/connect/installer.h"
#include "odbc/dispatch/dispatch.h"
#include "odbc/dispatch/startup.h"
#include "shared/diag_queue.h"
#include "shared/handles.h"
#include "shared/layers.h"
#include "util/connstr.h"
#include "xa/dtc.h"
#include "xa/tp.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#define VNX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t kXaInfoValueSize = 256;

struct XaCodeRow {
    int code;
    const char *name;
};

constexpr std::array<XaCodeRow, 24> kXaCodeNames{{
    {0, "XA_OK"},          {3, "XA_RDONLY"},       {4, "XA_RETRY"},
    {5, "XA_HEURMIX"},     {6, "XA_HEURRB"},       {7, "XA_HEURCOM"},
    {8, "XA_HEURHAZ"},     {9, "XA_NOMIGRATE"},    {100, "XA_RBROLLBACK"},
    {101, "XA_RBCOMMFAIL"}, {102, "XA_RBDEADLOCK"}, {103, "XA_RBINTEGRITY"},
    {105, "XA_RBPROTO"},   {106, "XA_RBTIMEOUT"},  {107, "XA_RBTRANSIENT"},
    {-2, "XAER_ASYNC"},    {-3, "XAER_RMERR"},     {-4, "XAER_NOTA"},
    {-5, "XAER_INVAL"},    {-6, "XAER_PROTO"},     {-7, "XAER_RMFAIL"},
    {-8, "XAER_DUPID"},    {-9, "XAER_OUTSIDE"},   {-1, "Unknown"},
}};

// --- the shared ODBC environment ---------------------------------------------

// One environment serves every resource manager of the process; it lives
// from the first open to the last release.
struct XaEnv {
    std::mutex m;
    SQLHENV henv = SQL_NULL_HENV;
    uint32_t refs = 0;
};

XaEnv &Env()
{
    static XaEnv *env = new XaEnv;  // outlives the library's static objects
    return *env;
}

SQLHENV XaEnvAcquire()
{
    XaEnv &e = Env();
    std::lock_guard<std::mutex> lock(e.m);
    if (e.henv == SQL_NULL_HENV) {
        SQLHENV henv = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv)))
            return SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION,
                                         reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
            SQLFreeHandle(SQL_HANDLE_ENV, henv);
            return SQL_NULL_HENV;
        }
        e.henv = henv;
    }
    ++e.refs;
    return e.henv;
}

void XaEnvRelease()
{
    XaEnv &e = Env();
    std::lock_guard<std::mutex> lock(e.m);
    if (e.refs > 0 && --e.refs == 0) {
        SQLFreeHandle(SQL_HANDLE_ENV, e.henv);
        e.henv = SQL_NULL_HENV;
    }
}

SQLHENV XaEnvHandle()
{
    XaEnv &e = Env();
    std::lock_guard<std::mutex> lock(e.m);
    return e.henv;
}

// --- one resource manager's connection -------------------------------------

// An open ODBC connection of a resource manager, holding one reference on
// the shared environment.  Released: disconnected and freed.
class XaRmConn {
public:
    XaRmConn() = default;
    XaRmConn(const XaRmConn &) = delete;
    XaRmConn &operator=(const XaRmConn &) = delete;
    ~XaRmConn()
    {
        if (hdbc_ != SQL_NULL_HDBC && ConnHold(hdbc_)) {
            // Held, no other thread's call runs on it or starts: the
            // transaction manager lets it go, and the switch's own
            // disconnect is not refused.
            if (Conn *conn = Core())
                conn->cn_xaResourceManager = false;
            SQLDisconnect(hdbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, hdbc_);
        }
        if (haveEnv_)
            XaEnvRelease();
    }

    // Connects through the driver's own entry points; false on failure.
    bool Connect(const char *connStr)
    {
        const SQLHENV henv = XaEnvAcquire();
        if (henv == SQL_NULL_HENV)
            return false;
        haveEnv_ = true;
        SQLHDBC hdbc = SQL_NULL_HDBC;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, henv, &hdbc)))
            return false;
        SQLCHAR out[1024];
        SQLSMALLINT outLength = 0;
        const SQLRETURN rc = SQLDriverConnect(
            hdbc, nullptr, reinterpret_cast<SQLCHAR *>(const_cast<char *>(connStr)), SQL_NTS, out,
            static_cast<SQLSMALLINT>(sizeof out), &outLength, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc)) {
            SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
            return false;
        }
        hdbc_ = hdbc;
        // Work that the data source's initial SQL left open (without
        // autocommit) is committed: the open takes the session over, and
        // refuses a local transaction in progress.
        return SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, hdbc, SQL_COMMIT));
    }

    SQLHDBC Handle() const { return hdbc_; }

    // The core's connection behind the handle, or nullptr.
    Conn *Core() const
    {
        return static_cast<Conn *>(HandleTableGet(&ConnTable(), HandleFromOdbc(hdbc_)));
    }

private:
    SQLHDBC hdbc_ = SQL_NULL_HDBC;
    bool haveEnv_ = false;
};

// --- the registry --------------------------------------------------------------

// One resource manager opened by a thread.
struct XaRmEntry {
    int rmid;
    std::string xaInfo;  // the open string, as given
    std::unique_ptr<XaRmConn> conn;
};

// The calling thread's resource managers, in the order they were opened.
// Each thread sees only its own; no lock is needed.  A thread that ends
// without closing them takes them with it: their connections close (after
// a call that another thread is making on one), which rolls back a branch
// still active on one and gives up its locks and its XID (no other thread
// could ever end it); a branch it ended or prepared stays for the
// transaction manager.
struct XaRegistry {
    std::vector<XaRmEntry *> entries;
    ~XaRegistry()
    {
        while (!entries.empty()) {
            XaRmEntry *e = entries.back();
            entries.pop_back();
            XaLog(1, "xa: the thread that opened rmid %d ended without xa_close: its connection is closed", e->rmid);
            delete e;
        }
    }
};
thread_local XaRegistry t_rms;
thread_local std::vector<XaRmEntry *> &t_registry = t_rms.entries;

XaRmEntry *XaRmFind(int rmid, const char *xaInfo)
{
    for (XaRmEntry *e : t_registry)
        if (e->rmid == rmid && (!xaInfo || e->xaInfo == xaInfo))
            return e->conn ? e : nullptr;
    return nullptr;
}

void XaRmRegister(XaRmEntry *entry) { t_registry.push_back(entry); }

// Removes the entry from the calling thread's registrations and frees it
// (releasing its connection).
void XaRmUnregister(XaRmEntry *entry)
{
    t_registry.erase(std::remove(t_registry.begin(), t_registry.end(), entry), t_registry.end());
    delete entry;
}

// The most recently opened resource manager of the calling thread.
XaRmEntry *XaRmCurrent() { return t_registry.empty() ? nullptr : t_registry.back(); }

// --- helpers -------------------------------------------------------------------

std::string_view WithoutTrailingBlanks(std::string_view text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The data-source name of an open string: the value of its DSN keyword (in
// any case, as the connection string says it), trailing blanks removed.
// Empty when the string names none.
std::string XaDsnFromInfo(const char *xaInfo)
{
    if (!xaInfo)
        return {};
    ConnOptions options;
    ConnOptionsSplit(options, xaInfo);
    return std::string(WithoutTrailingBlanks(options.text(ConnKey::DSN)));
}

// The connection string the switch connects with: the open string, with
// the data-source name as the trace names it (without the blanks that may
// follow it).
void XaConnectString(const char *xaInfo, SecretString &out)
{
    std::string &text = out.str();
    // Reserved once for the worst case, so that no partial copy of the
    // password is left behind by a reallocation.
    text.reserve(2 * std::strlen(xaInfo) + 4);
    ConnStrReader reader(xaInfo);
    bool first = true;
    for (ConnStrItem item; reader.next(item);) {
        if (!first)
            text += ';';
        first = false;
        if (!item.hasValue || ConnKeyFind(item.key) != ConnKey::DSN) {
            text.append(item.text);
            continue;
        }
        std::string value;
        connstr_decode(item, value);
        text.append(item.key).append("=");
        connstr_append_value(text, WithoutTrailingBlanks(value));
    }
}

}  // namespace

bool XaInfoOfDsn(const std::string &dsn, std::string &value)
{
    char buffer[kXaInfoValueSize] = {};
    const int n = InstGetPrivateProfileString(dsn.c_str(), "XaInfo", "", buffer,
                                              static_cast<int>(sizeof buffer), "odbc.ini");
    if (n < 0 || static_cast<size_t>(n) >= kXaInfoValueSize)
        return false;
    value.assign(buffer, static_cast<size_t>(n));
    return true;
}

namespace {

// The flags word of the operation table's XA slots: the low 32 bits of the
// X/Open flags, so that TMASYNC (bit 31) stays a set bit.  No flag of any
// call lies above them: a word with such a bit is refused whole (false)
// rather than cut down to flags the call takes.
bool SlotFlags(long flags, int32_t &out)
{
    const auto word = static_cast<unsigned long>(flags);
    if (word > 0xFFFFFFFFul)
        return false;
    out = static_cast<int32_t>(static_cast<uint32_t>(word));
    return true;
}

// The result of an XA call on a resource manager's connection, its
// messages taken off the connection.
int Returned(Conn *conn, int code)
{
    if (conn)
        XaTakeMessages(conn->cn_ops, conn->cn_agentConn);
    XaLog(1, "Call returned: %s(%d)", XaCodeName(code), code);
    return code;
}

int Returned(int code)
{
    XaLog(1, "Call returned: %s(%d)", XaCodeName(code), code);
    return code;
}

// --- the switch ----------------------------------------------------------------

std::once_flag g_switchBuilt;
bool g_switchUsed = false;
std::mutex g_initLock;
xa_switch_t g_switch{};

}  // namespace

void XaTakeMessages(const OpTableRef &ops, uint32_t agentConn)
{
    MsgList list{};
    if (OpCall<OpSlot::DRV_GetErrors>(ops, agentConn, &list) != 0)
        return;
    for (uint32_t i = 0; i < list.count; ++i)
        XaLog(1, "xa: message: %s", list.texts[i] ? list.texts[i] : "");
    MsgListFree(list);
}

const char *XaCodeName(int code)
{
    for (const XaCodeRow &row : kXaCodeNames)
        if (row.code == code)
            return row.name;
    return "Unknown";
}

// The entries are C functions of the switch; they are reached through it,
// never by name.
namespace {

int xa_switch_open(char *xaInfo, int rmid, long flags)
{
    const std::string dsn = XaDsnFromInfo(xaInfo);
    if (dsn.empty()) {
        XaLog(1, "xa_switch_open(***, %d, %lX)", rmid, flags);
        XaLog(1, "xa_switch_open: invalid xaInfo string format");
        return Returned(kXaerRmerr);
    }
    XaLog(1, "xa_switch_open(%s, %d, %lX)", dsn.c_str(), rmid, flags);
    // xa_open takes no flag: a refused open connects nothing.
    if (flags != kTmNoFlags)
        return Returned((flags & kTmAsync) ? kXaerAsync : kXaerInval);

    // A thread opens a resource manager once: the same open again is
    // answered as done, another open string under the rmid is refused and
    // leaves the first as it is.
    for (XaRmEntry *e : t_registry)
        if (e->rmid == rmid)
            return Returned(e->xaInfo == xaInfo ? kXaOk : kXaerInval);

    auto entry = std::make_unique<XaRmEntry>();
    entry->rmid = rmid;
    entry->xaInfo = xaInfo;
    entry->conn = std::make_unique<XaRmConn>();
    SecretString connectString;
    XaConnectString(xaInfo, connectString);
    if (!entry->conn->Connect(connectString.str().c_str()))
        return Returned(kXaerRmerr);
    Conn *conn = entry->conn->Core();
    if (!conn)
        return Returned(kXaerRmerr);
    if (!conn->cn_hasXa) {
        XaLog(0, "Agent does not support XA");
        return Returned(kXaerRmerr);
    }
    std::string agentInfo;
    if (!XaInfoOfDsn(dsn, agentInfo))
        return Returned(kXaerRmerr);
    const int32_t rc = OpCall<OpSlot::DRV_XaOpen>(conn->cn_ops, conn->cn_agentConn, 1u,
                                                  agentInfo.c_str(), rmid, kTmNoFlags);
    if (rc != kXaOk)
        return Returned(conn, rc);
    conn->cn_xaResourceManager = true;
    XaRmRegister(entry.release());
    return Returned(kXaOk);
}

int xa_switch_close(char *xaInfo, int rmid, long flags)
{
    // Transaction managers commonly close with an empty string: the rmid
    // alone names the resource manager then.  Any other string must be the
    // open string.
    // A resource manager that the thread has not opened is closed already:
    // the close does nothing.
    const bool byRmid = !xaInfo || !*xaInfo;
    const bool open = XaRmFind(rmid, nullptr) != nullptr;
    XaRmEntry *entry = byRmid ? XaRmFind(rmid, nullptr) : nullptr;
    const std::string dsn = XaDsnFromInfo(entry ? entry->xaInfo.c_str() : xaInfo);
    if (dsn.empty()) {
        XaLog(1, "xa_switch_close(***, %d, %lX)", rmid, flags);
        XaLog(1, "xa_switch_close: invalid xaInfo string format");
        return Returned(open ? kXaerRmerr : kXaOk);
    }
    XaLog(1, "xa_switch_close(%s, %d, %lX)", dsn.c_str(), rmid, flags);
    if (!entry)
        entry = XaRmFind(rmid, xaInfo);
    Conn *conn = entry ? entry->conn->Core() : nullptr;
    if (!conn)
        return Returned(open ? kXaerRmerr : kXaOk);
    if (flags != kTmNoFlags)
        return Returned((flags & kTmAsync) ? kXaerAsync : kXaerInval);
    // A call that another thread makes on the connection ends first, and
    // none starts until the connection is gone: nothing runs beside the
    // close, or after it on a session of its own.
    const SQLHDBC hdbc = entry->conn->Handle();
    if (!ConnHold(hdbc))
        return Returned(kXaerRmerr);
    // The connection is disconnected next: no session for local work.
    const int32_t rc =
        OpCall<OpSlot::DRV_XaClose>(conn->cn_ops, conn->cn_agentConn, xaInfo, rmid, kCloseThenDisconnect);
    // A refused close (a branch still active, a bad flag) changed nothing:
    // the resource manager stays open.
    if (rc != kXaerProto && rc != kXaerInval) {
        XaRmUnregister(entry);
        return Returned(rc);
    }
    ConnLetGo(hdbc);
    return Returned(conn, rc);
}

// The core connection of the calling thread's resource manager `rmid`, or
// nullptr: a call on a resource manager that the thread has not opened
// comes out of turn (XAER_PROTO).
Conn *XaRmConnection(int rmid)
{
    XaRmEntry *entry = XaRmFind(rmid, nullptr);
    return entry ? entry->conn->Core() : nullptr;
}

template <OpSlot S>
int XidEntry(const char *name, XID *xid, int rmid, long flags)
{
    XaLog(1, "%s(%p, %d, %lX)", name, static_cast<void *>(xid), rmid, flags);
    Conn *conn = XaRmConnection(rmid);
    if (!conn)
        return Returned(kXaerProto);
    int32_t slotFlags = 0;
    if (!SlotFlags(flags, slotFlags))
        return Returned(kXaerInval);
    return Returned(conn, OpCall<S>(conn->cn_ops, conn->cn_agentConn, xid, rmid, slotFlags));
}

int xa_switch_start(XID *xid, int rmid, long flags)
{
    return XidEntry<OpSlot::DRV_XaStart>("xa_switch_start", xid, rmid, flags);
}

int xa_switch_end(XID *xid, int rmid, long flags)
{
    return XidEntry<OpSlot::DRV_XaEnd>("xa_switch_end", xid, rmid, flags);
}

int xa_switch_rollback(XID *xid, int rmid, long flags)
{
    return XidEntry<OpSlot::DRV_XaRollback>("xa_switch_rollback", xid, rmid, flags);
}

int xa_switch_prepare(XID *xid, int rmid, long flags)
{
    return XidEntry<OpSlot::DRV_XaPrepare>("xa_switch_prepare", xid, rmid, flags);
}

int xa_switch_commit(XID *xid, int rmid, long flags)
{
    return XidEntry<OpSlot::DRV_XaCommit>("xa_switch_commit", xid, rmid, flags);
}

int xa_switch_forget(XID *xid, int rmid, long flags)
{
    return XidEntry<OpSlot::DRV_XaForget>("xa_switch_forget", xid, rmid, flags);
}

int xa_switch_recover(XID *xids, long count, int rmid, long flags)
{
    XaLog(1, "xa_switch_recover(%p, %ld, %d, %lX)", static_cast<void *>(xids), count, rmid, flags);
    Conn *conn = XaRmConnection(rmid);
    if (!conn)
        return Returned(kXaerProto);
    int32_t slotFlags = 0;
    if (!SlotFlags(flags, slotFlags))
        return Returned(kXaerInval);
    // A count beyond the slot's range asks for no more than it can carry.
    const auto slotCount = static_cast<int32_t>(std::clamp<long>(count, INT32_MIN, INT32_MAX));
    return Returned(conn, OpCall<OpSlot::DRV_XaRecover>(conn->cn_ops, conn->cn_agentConn, xids,
                                                        slotCount, rmid, slotFlags));
}

int xa_switch_complete(int *handle, int *retval, int rmid, long flags)
{
    XaLog(1, "xa_switch_complete(%d,, %d, %lX)", handle ? *handle : 0, rmid, flags);
    Conn *conn = XaRmConnection(rmid);
    if (!conn)
        return Returned(kXaerProto);
    int32_t slotFlags = 0;
    if (!SlotFlags(flags, slotFlags))
        return Returned(kXaerInval);
    int h = handle ? *handle : 0;
    int r = 0;
    const int32_t rc =
        OpCall<OpSlot::DRV_XaComplete>(conn->cn_ops, conn->cn_agentConn, &h, &r, rmid, slotFlags);
    if (retval)
        *retval = r;
    return Returned(conn, rc);
}

void XaSwitchBuild()
{
    std::memcpy(g_switch.name, "VORNALEX", sizeof "VORNALEX");
    g_switch.flags = kTmNoMigrate;
    g_switch.version = 0;
    g_switch.xa_open_entry = xa_switch_open;
    g_switch.xa_close_entry = xa_switch_close;
    g_switch.xa_start_entry = xa_switch_start;
    g_switch.xa_end_entry = xa_switch_end;
    g_switch.xa_rollback_entry = xa_switch_rollback;
    g_switch.xa_prepare_entry = xa_switch_prepare;
    g_switch.xa_commit_entry = xa_switch_commit;
    g_switch.xa_recover_entry = xa_switch_recover;
    g_switch.xa_forget_entry = xa_switch_forget;
    g_switch.xa_complete_entry = xa_switch_complete;
}

void XaSwitchShutdown()
{
    std::lock_guard<std::mutex> lock(g_initLock);
    if (!g_switchUsed)
        return;
    XaLog(0, "** normal end **");
    DebugFileClose(TraceKind::Xa);
    TP_Shutdown();
    g_switchUsed = false;
}

}  // namespace

xa_switch_t *XaSwitchInit()
{
    std::call_once(g_switchBuilt, XaSwitchBuild);
    std::lock_guard<std::mutex> lock(g_initLock);
    if (!g_switchUsed) {
        DebugFileOpen(TraceKind::Xa);
        g_switchUsed = true;
    }
    return &g_switch;
}

VNX_EXPORT xa_switch_t *vnx_xa_switch(void) { return XaSwitchInit(); }

VNX_EXPORT int32_t GetXaSwitch(uint32_t /*flags*/, xa_switch_t **out)
{
    return OleTxGetXaSwitch(out);
}

namespace {

// Hands out a handle of the calling thread's resource manager (the most
// recently opened one) through `out`.
template <class H, class Get>
SQLRETURN XaHandleOut(const char *call, H *out, Get get)
{
    XaLog(1, "%s(%p)", call, static_cast<void *>(out));
    if (!out)
        return SQL_ERROR;
    *out = nullptr;
    const XaRmEntry *entry = XaRmCurrent();
    if (!entry || !entry->conn) {
        XaLog(1, "Call returned: %s(%d)", "Unknown", -1);
        return SQL_ERROR;
    }
    *out = get(*entry);
    XaLog(1, "Call returned: %s(%d)", "XA_OK", 0);
    return SQL_SUCCESS;
}

}  // namespace

VNX_EXPORT SQLRETURN SQLGetXaEnv(SQLHENV *out)
{
    return XaHandleOut("SQLGetXaEnv", out, [](const XaRmEntry &) { return XaEnvHandle(); });
}

VNX_EXPORT SQLRETURN SQLGetXaConnect(SQLHDBC *out)
{
    return XaHandleOut("SQLGetXaConnect", out, [](const XaRmEntry &e) { return e.conn->Handle(); });
}

int AgentTerm()
{
    OleTxShutdown();
    XaSwitchShutdown();
    return 1;
}

namespace {

VNX_REGISTRATION void RegisterDetach() { SetLibraryDetachHook(AgentTerm); }

}  // namespace
