// DTC enlistment: the resource dispenser and its transaction-resource object.
//
// A dispenser is a COM-style object: reference counted, with QueryInterface
// answering IUnknown and ITransactionResourceAsync.  The inner
// transaction-resource object is what the coordinator calls for the two
// phases; it shares the dispenser's reference count.  Every request of the
// coordinator becomes one or two XA operations on the connection's own
// session, called through the connection's operation table, and is answered
// through the enlistment's ...Done call.
//
// Locks: the core calls in with the connection's call lock held and then
// takes a dispenser's object lock; the coordinator's requests therefore
// enter the call lock before the object lock too, so the two are always
// taken in that order.  The list lock comes after the object lock.
#include "xa/dtc.h"

#include "dtc/oletx.h"
#include "shared/optable.h"
#include "odbc/connect/conn_secret.h"
#include "shared/layers.h"
#include "shared/locks.h"
#include "shared/record_helpers.h"
#include "odbc/common/trace.h"
#include "util/connstr.h"
#include "xa/tp.h"
#include "xa/xa_switch.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace oletx;

namespace {

// The heuristic outcomes XA_HEURMIX to XA_HEURHAZ.
constexpr int32_t kXaHeurFirst = 5;
constexpr int32_t kXaHeurLast = 8;

// Results of the dispenser's own that name no coordinator condition.
constexpr HRESULT kHrXaFailed = Hr(0x80044001);
constexpr HRESULT kHrNoXaInfo = Hr(0x80044006);

bool Heuristic(int32_t rc) { return rc >= kXaHeurFirst && rc <= kXaHeurLast; }

// ---------------------------------------------------------------------------
// The OLE Transactions trace: lines on the XA trace stream.

struct HresultNameRow {
    uint32_t value;
    const char *name;
};

constexpr HresultNameRow kHresultNames[] = {
    {0x00000000, "S_OK"},
    {0x0004D000, "XACT_S_ASYNC"},
    {0x0004D002, "XACT_S_READONLY"},
    {0x0004D008, "XACT_S_ABORTING"},
    {0x0004D009, "XACT_S_SINGLEPHASE"},
    {0x80004001, "E_NOTIMPL"},
    {0x80004002, "E_NOINTERFACE"},
    {0x80004004, "E_ABORT"},
    {0x80004005, "E_FAIL"},
    {0x8000FFFF, "E_UNEXPECTED"},
    {0x80044002, "E_VNX_DSN2HNDL_FAIL"},
    {0x8004D001, "XACT_E_CANTRETAIN"},
    {0x8004D002, "XACT_E_COMMITFAILED"},
    {0x8004D008, "XACT_E_ISOLATIONLEVEL"},
    {0x8004D00B, "XACT_E_NOISORETAIN"},
    {0x8004D00E, "XACT_E_NOTRANSACTION"},
    {0x8004D00F, "XACT_E_NOTSUPPORTED"},
    {0x8004D013, "XACT_E_XTIONEXISTS"},
    {0x8004D016, "XACT_E_INDOUBT"},
    {0x8004D017, "XACT_E_NOTIMEOUT"},
    {0x8004D018, "XACT_E_ALREADYINPROGRESS"},
    {0x8004D019, "XACT_E_ABORTED"},
    {0x8004D01A, "XACT_E_LOGFULL"},
    {0x8004D01B, "XACT_E_TMNOTAVAILABLE"},
    {0x8004D01C, "XACT_E_CONNECTION_DOWN"},
    {0x8004D01D, "XACT_E_CONNECTION_DENIED"},
    {0x8004D103, "XACT_E_NOTSINGLEPHASE"},
    {0x8007000E, "E_OUTOFMEMORY"},
    {0x80070057, "E_INVALIDARG"},
};

const char *HresultName(HRESULT hr)
{
    const auto value = static_cast<uint32_t>(hr);
    for (const auto &row : kHresultNames)
        if (row.value == value)
            return row.name;
    return "Unknown!";
}

std::atomic<bool> g_traceOn{false};

bool OleTxTraceOn() { return g_traceOn.load(std::memory_order_relaxed) && TraceOn(); }

void OleTxTrace(const char *format, ...) __attribute__((format(printf, 1, 2)));
void OleTxTrace(const char *format, ...)
{
    if (!OleTxTraceOn())
        return;
    char message[2048];
    va_list ap;
    va_start(ap, format);
    vsnprintf(message, sizeof message, format, ap);
    va_end(ap);
    XaLog(1, "%s", message);
}

// HRESULTs are 32-bit values and are written as such.
HRESULT TraceResult(HRESULT hr)
{
    OleTxTrace("%s: Returned HRESULT: %#.8x(%s)", hr >= 0 ? "Call success    " : "Call failure >>>",
               static_cast<uint32_t>(hr), HresultName(hr));
    return hr;
}

void OleTxTraceOpen()
{
    DebugFileOpen(TraceKind::Xa);
    if (!TraceStream(TraceKind::Xa))
        return;
    g_traceOn = true;
    char started[64] = "";
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    strftime(started, sizeof started, "** Started on %a %b %d, %H:%M **", &local);
    XaLog(0, "** Vornalex OLE Transactions Interface: Trace file **");
    XaLog(0, "%s\n", started);
}

void OleTxTraceClose()
{
    if (!g_traceOn.exchange(false))
        return;
    DebugFileClose(TraceKind::Xa);
}

// ---------------------------------------------------------------------------
// Process-wide state.

std::mutex &InitLock()
{
    static auto *lock = new std::mutex;
    return *lock;
}
bool g_initialised = false;

class COdbcResourceDispenser;

// The live dispensers.  Made once and never destroyed: a dispenser may be
// released by the coordinator while the process is ending.
struct DispenserList {
    std::recursive_mutex lock;
    std::vector<COdbcResourceDispenser *> items;
};

DispenserList &Dispensers()
{
    static auto *list = new DispenserList;
    return *list;
}

// The library DTC loads to open its recovery connection: this one.
std::string OwnLibraryFile()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&OleTxInit), &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

// Unique within the process: two connections opening XA at once must never
// share a resource manager id.
int32_t NextRmid()
{
    static std::atomic<int32_t> next{0x44540000};
    return next.fetch_add(1);
}

// ---------------------------------------------------------------------------
// The objects.

// The dispenser's own interface: IUnknown's three operations first, so that
// its handle is an IUnknown to whoever holds it.
class IOdbcResourceDispenser : public IUnknown {
public:
    virtual ~IOdbcResourceDispenser() = default;
    virtual HRESULT RMConnect() = 0;
    virtual HRESULT RMEnlist() = 0;
    virtual HRESULT GetHandle(void **out) = 0;
};

// Counts the live objects of the DTC support by type (1: resource dispenser).
class CObjCounter {
public:
    explicit CObjCounter(uint32_t type) : m_type(type) { ++s_live; }
    ~CObjCounter() { --s_live; }
    CObjCounter(const CObjCounter &) = delete;
    CObjCounter &operator=(const CObjCounter &) = delete;

private:
    static std::atomic<int> s_live;
    [[maybe_unused]] uint32_t m_type;
};
std::atomic<int> CObjCounter::s_live{0};

constexpr uint32_t kObjResourceDispenser = 1;

class CImpITransactionResourceAsync final : public ITransactionResourceAsync {
public:
    explicit CImpITransactionResourceAsync(COdbcResourceDispenser *owner) : m_owner(owner) {}

    HRESULT QueryInterface(const IID &riid, void **out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT PrepareRequest(int32_t fRetaining, DWORD grfRM, int32_t fWantMoniker, int32_t fSinglePhase) override;
    HRESULT CommitRequest(DWORD grfRM, XACTUOW *pNewUOW) override;
    HRESULT AbortRequest(BOID *pboidReason, int32_t fRetaining, XACTUOW *pNewUOW) override;
    HRESULT TMDown() override;

private:
    COdbcResourceDispenser *m_owner;
};

// Branch states.
enum BranchState : uint32_t {
    kIdle = 0,
    kStarted = 1,
    kEnded = 2,
    kPrepared = 3,
    kHeuristic = 5,
};

class COdbcResourceDispenser final : public IOdbcResourceDispenser, public CObjCounter {
public:
    COdbcResourceDispenser(ITransaction *txn, uint32_t hServer, uint32_t hConnect, const OpTableRef *ops,
                           ConnLock *connLock, const RdConnectValues &values);
    ~COdbcResourceDispenser() override;

    HRESULT QueryInterface(const IID &riid, void **out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT RMConnect() override;
    HRESULT RMEnlist() override;
    HRESULT GetHandle(void **out) override;

    HRESULT Prepare();
    HRESULT Commit();
    HRESULT Abort();
    HRESULT TmDown();
    // The connection lets go of the dispenser (see RD_Release).
    void LetGoOfConnection();
    // The dispenser takes a database connection over (see RD_TakeOver):
    // true when it did.
    bool TakeOver(uint32_t hServer, uint32_t hConnect);
    // Gives back the connection's call lock kept for a prepared branch (see
    // RD_StopWaiting).
    void StopWaiting();
    int RefCount() const { return m_cRef.load(); }
    RdEnlistment Enlistment(const void *transaction);

private:
    // Runs one request of the coordinator: inside the connection's call
    // lock (entered first, unless the dispenser holds it for a prepared
    // branch) and the object lock.  `body` keeps the call lock by setting
    // m_lockHeld, or gives a held one back with LeaveConnLock.
    template <class Body>
    HRESULT Request(Body body);
    // Enters the connection's call lock for a request, unless the dispenser
    // holds it already or has let go of the connection: the lock entered,
    // or nullptr.
    ConnLock *EnterConnLock();
    // Ends a started branch as `flags` says: XA_OK or the failure.
    int32_t EndStarted(long flags);
    void LeaveConnLock();
    // Rolls back a branch that was never prepared; a prepared one stays for
    // the coordinator's recovery.
    void RollBackUnprepared();
    // Finishes a branch that was never prepared, then closes XA.
    void CloseBranchAndXa();
    // Disconnects the database connection taken over, whose transaction is
    // over for it: its session ends, no local work begins on it.
    void DisconnectTakenOver();
    template <OpSlot S>
    int32_t Xa(long flags)
    {
        return OpCall<S>(*m_ops, m_hConnect, &m_xid, m_rmid, static_cast<int32_t>(flags));
    }
    // The coordinator learns a heuristic outcome from the request's answer
    // and has no call to forget it with: the resource manager forgets it
    // at once.
    void ForgetHeuristic(int32_t rc)
    {
        if (Heuristic(rc))
            Xa<OpSlot::DRV_XaForget>(kTmNoFlags);
    }

    std::atomic<int32_t> m_cRef{0};
    std::mutex m_lock;
    CImpITransactionResourceAsync *m_inner;
    ConnLock *m_connLock;
    SecretString m_connectString;
    std::string m_dsn;
    uint32_t m_hServer;
    uint32_t m_hConnect;
    const OpTableRef *m_ops;
    // The connection's table, kept once the database connection is taken
    // over (m_ops points here then): the application's connection, which
    // held the table, may be gone.
    OpTableRef m_ownOps{};
    bool m_takenOver = false;
    int32_t m_rmid = 0;
    uint32_t m_opened = 0;
    std::string m_xaInfo;
    uint32_t m_state = kIdle;
    bool m_lockHeld = false;
    ITransaction *m_txn;
    DWORD m_rmCookie = 0;
    XID m_xid{};
    IDtcToXaHelperSinglePipe *m_xaHelper = nullptr;
    ITransactionEnlistmentAsync *m_enlistment = nullptr;
};

COdbcResourceDispenser::COdbcResourceDispenser(ITransaction *txn, uint32_t hServer, uint32_t hConnect,
                                               const OpTableRef *ops, ConnLock *connLock,
                                               const RdConnectValues &values)
    : CObjCounter(kObjResourceDispenser),
      m_inner(nullptr),
      m_connLock(connLock),
      m_dsn(values.dsn ? values.dsn : ""),
      m_hServer(hServer),
      m_hConnect(hConnect),
      m_ops(ops),
      m_txn(txn)
{
    OleTxTrace("COdbcResourceDispenser::COdbcResourceDispenser()");
    // The coordinator's recovery connection opens with these values; each is
    // quoted when it holds a character that would change what the text says.
    const char *uid = values.uid ? values.uid : "";
    const char *pwd = values.pwd ? values.pwd : "";
    std::string &text = m_connectString.str();
    text.reserve(connstr_pair_room("DSN", m_dsn) + connstr_pair_room("UID", uid) +
                 connstr_pair_room("PWD", pwd) + 1);
    connstr_append_pair(text, "DSN", m_dsn);
    connstr_append_pair(text, "UID", uid);
    connstr_append_pair(text, "PWD", pwd);
    text += ';';
    m_inner = new CImpITransactionResourceAsync(this);
    std::lock_guard<std::recursive_mutex> guard(Dispensers().lock);
    Dispensers().items.push_back(this);
}

COdbcResourceDispenser::~COdbcResourceDispenser()
{
    OleTxTrace("COdbcResourceDispenser::~COdbcResourceDispenser()");
    if (m_takenOver) {
        // Released before its transaction ended (the process ends, say).
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_ops) {
            RollBackUnprepared();
            DisconnectTakenOver();
        }
    }
    LetGoOfConnection();
    if (m_rmCookie && m_xaHelper)
        m_xaHelper->ReleaseRMCookie(m_rmCookie, 1);
    if (m_xaHelper)
        m_xaHelper->Release();
    if (m_enlistment)
        m_enlistment->Release();
    delete m_inner;
}

HRESULT COdbcResourceDispenser::QueryInterface(const IID &riid, void **out)
{
    OleTxTrace("COdbcResourceDispense::QueryInterface()");
    if (!out)
        return TraceResult(E_INVALIDARG);
    if (riid == IID_IUnknown) {
        *out = this;
    } else if (riid == IID_ITransactionResourceAsync) {
        *out = static_cast<ITransactionResourceAsync *>(m_inner);
    } else {
        *out = nullptr;
        return TraceResult(E_NOINTERFACE);
    }
    AddRef();
    return TraceResult(S_OK);
}

ULONG COdbcResourceDispenser::AddRef()
{
    OleTxTrace("COdbcResourceDispenser::AddRef(), this=%p, m_hConnect=%lX, m_cRef=%d", static_cast<void *>(this),
               static_cast<unsigned long>(m_hConnect), m_cRef.load() + 1);
    const int32_t count = ++m_cRef;
    OleTxTrace("Call returned: %lu", static_cast<unsigned long>(count));
    return static_cast<ULONG>(count);
}

ULONG COdbcResourceDispenser::Release()
{
    OleTxTrace("COdbcResourceDispenser::Release(), this=%p, m_hConnect=%lX, m_cRef=%d", static_cast<void *>(this),
               static_cast<unsigned long>(m_hConnect), m_cRef.load() - 1);
    const int32_t count = --m_cRef;
    if (count > 0) {
        OleTxTrace("Call returned: %lu", static_cast<unsigned long>(count));
        return static_cast<ULONG>(count);
    }
    {
        DispenserList &list = Dispensers();
        std::lock_guard<std::recursive_mutex> guard(list.lock);
        auto it = std::find(list.items.begin(), list.items.end(), this);
        // Not listed: the process-detach shut-down has destroyed it already.
        if (it == list.items.end())
            return 0;
        list.items.erase(it);
        delete this;
    }
    OleTxTrace("Call returned: %lu", 0ul);
    return 0;
}

HRESULT COdbcResourceDispenser::GetHandle(void **out)
{
    if (!out)
        return E_INVALIDARG;
    *out = this;
    return S_OK;
}

HRESULT COdbcResourceDispenser::RMConnect()
{
    std::lock_guard<std::mutex> guard(m_lock);
    OleTxTrace("COdbcResourceDispenser::RMConnect()");
    auto getter = reinterpret_cast<DtcGetTransactionManagerFn>(dlsym(RTLD_DEFAULT, kDtcGetTransactionManagerName));
    if (!getter)
        return TraceResult(XACT_E_TMNOTAVAILABLE);
    IUnknown *tm = nullptr;
    HRESULT hr = getter(nullptr, nullptr, IID_IUnknown, 0, 0, nullptr, reinterpret_cast<void **>(&tm));
    if (!Succeeded(hr) || !tm)
        return TraceResult(Succeeded(hr) ? E_FAIL : hr);
    IDtcToXaHelperSinglePipe *helper = nullptr;
    hr = tm->QueryInterface(IID_IDtcToXaHelperSinglePipe, reinterpret_cast<void **>(&helper));
    tm->Release();
    if (!Succeeded(hr) || !helper)
        return TraceResult(Succeeded(hr) ? E_FAIL : hr);

    m_rmid = NextRmid();
    std::string library;
    if (!XaInfoOfDsn(m_dsn, m_xaInfo)) {
        hr = kHrNoXaInfo;
    } else if (OpCall<OpSlot::DRV_XaOpen>(*m_ops, m_hConnect, 1u, m_xaInfo.c_str(), m_rmid, kTmNoFlags) != kXaOk) {
        hr = kHrXaFailed;
    } else {
        m_opened = 1;
        library = OwnLibraryFile();
        hr = library.empty() ? E_FAIL
                             : helper->XARMCreate(m_connectString.str().data(), library.data(), &m_rmCookie);
    }
    if (Succeeded(hr))
        m_xaHelper = helper;
    else
        helper->Release();
    return TraceResult(hr);
}

HRESULT COdbcResourceDispenser::RMEnlist()
{
    std::lock_guard<std::mutex> guard(m_lock);
    OleTxTrace("COdbcResourceDispenser::RMEnlist()");
    if (!m_xaHelper || !m_ops)
        return TraceResult(E_UNEXPECTED);
    HRESULT hr = m_xaHelper->ConvertTridToXID(m_txn, m_rmCookie, &m_xid);
    if (!Succeeded(hr))
        return TraceResult(hr);
    if (Xa<OpSlot::DRV_XaStart>(kTmNoFlags) != kXaOk)
        return TraceResult(kHrXaFailed);
    m_state = kStarted;
    hr = m_xaHelper->EnlistWithRM(m_rmCookie, m_txn, m_inner, &m_enlistment);
    return TraceResult(hr);
}

int32_t COdbcResourceDispenser::EndStarted(long flags)
{
    if (m_state != kStarted)
        return kXaOk;
    const int32_t rc = Xa<OpSlot::DRV_XaEnd>(flags);
    if (rc == kXaOk)
        m_state = kEnded;
    return rc;
}

void COdbcResourceDispenser::LeaveConnLock()
{
    if (m_lockHeld && m_connLock)
        m_connLock->leave();
    m_lockHeld = false;
}

ConnLock *COdbcResourceDispenser::EnterConnLock()
{
    // The lock is only tried under the object lock while the connection is
    // still the dispenser's: a thread never waits inside the lock of a
    // connection that the application lets go of, closes and frees
    // meanwhile (LetGoOfConnection runs inside the application's call).
    // While a call of the application holds it, the request waits for the
    // call's end.
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_ops || m_lockHeld || !m_connLock)
                return nullptr;
            if (m_connLock->try_enter())
                return m_connLock;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
}

template <class Body>
HRESULT COdbcResourceDispenser::Request(Body body)
{
    ConnLock *entered = EnterConnLock();
    HRESULT hr;
    bool kept;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        hr = body();
        // The transaction is over for this connection: it goes back to
        // local work (as the application last set autocommit) rather than
        // refuse every statement until the application unenlists it.  A
        // connection taken over has no application any more: it ends.
        if (m_ops && m_state == kIdle && m_opened && !m_takenOver) {
            OpCall<OpSlot::DRV_XaClose>(*m_ops, m_hConnect, m_xaInfo.c_str(), m_rmid, kTmNoFlags);
            m_opened = 0;
        }
        kept = m_lockHeld;
        // What the request met on the way (a lost session that a second
        // phase went around, say) is the coordinator's, not the
        // application's next call's.
        if (m_ops)
            XaTakeMessages(*m_ops, m_hConnect);
        if (m_ops && m_state == kIdle && m_takenOver)
            DisconnectTakenOver();
    }
    if (entered && !kept)
        entered->leave();
    return hr;
}

HRESULT COdbcResourceDispenser::Prepare()
{
    const HRESULT hr = Request([this] {
        if (!m_ops)
            return E_FAIL;
        int32_t rc = EndStarted(kTmSuccess);
        if (rc == kXaOk && m_state == kEnded) {
            rc = Xa<OpSlot::DRV_XaPrepare>(kTmNoFlags);
            if (rc == kXaOk) {
                // Kept until the outcome: the application waits for it.
                m_state = kPrepared;
                m_lockHeld = true;
            } else {
                // Failed, the branch may still be there: not prepared (an
                // error of the resource manager), or prepared after all
                // (XAER_RMFAIL: the link was lost and the outcome could not
                // be learnt); the abort that follows rolls it back by its
                // XID.  XA_RB*: rolled back already.
                m_state = rc == kXaerRmerr || rc == kXaerRmfail ? kEnded : kIdle;
            }
        } else if (rc == kXaOk) {
            // Nothing started to prepare.
            rc = kXaerRmerr;
        }
        return rc == kXaOk ? S_OK : rc == kXaRdOnly ? XACT_S_READONLY : E_FAIL;
    });
    if (m_enlistment)
        m_enlistment->PrepareRequestDone(hr, nullptr, nullptr);
    return TraceResult(hr);
}

HRESULT COdbcResourceDispenser::Commit()
{
    const HRESULT hr = Request([this] {
        if (!m_ops)
            return E_FAIL;
        // XA_HEURCOM: someone else committed the prepared branch first; the
        // work is committed as asked.
        int32_t rc = Xa<OpSlot::DRV_XaCommit>(kTmNoFlags);
        ForgetHeuristic(rc);
        if (rc == kXaHeurCom)
            rc = kXaOk;
        if (rc == kXaOk || rc == kXaerNota)
            m_state = kIdle;  // committed, or gone: nothing left to wait for
        else if (Heuristic(rc))
            m_state = kHeuristic;
        // Any other failure (XA_RETRY, a resource manager that cannot be
        // reached) leaves the branch prepared for the coordinator's next
        // request or its recovery; nothing is decided here, and the
        // application gets its connection back meanwhile.
        LeaveConnLock();
        return rc == kXaOk ? S_OK : E_FAIL;
    });
    if (m_enlistment)
        m_enlistment->CommitRequestDone(hr);
    return TraceResult(hr);
}

HRESULT COdbcResourceDispenser::Abort()
{
    const HRESULT hr = Request([this] {
        if (!m_ops) {
            // Let go of by its connection: a branch that was not prepared
            // was rolled back then.
            return m_state == kIdle ? S_OK : E_FAIL;
        }
        if (m_state == kIdle)
            return S_OK;  // the branch is over already (a failed prepare rolled it back)
        int32_t rc = EndStarted(kTmSuccess);
        if (rc == kXaOk)
            rc = Xa<OpSlot::DRV_XaRollback>(kTmNoFlags);
        ForgetHeuristic(rc);
        LeaveConnLock();
        m_state = Heuristic(rc) ? kHeuristic : kIdle;
        // XAER_NOTA: the database holds no such branch, prepared or not;
        // its work is gone.  Any other failure (the database cannot be
        // reached) is reported: the branch may still hold its locks.
        return rc == kXaOk || rc == kXaerNota ? S_OK : E_FAIL;
    });
    if (m_enlistment)
        m_enlistment->AbortRequestDone(hr);
    return TraceResult(hr);
}

HRESULT COdbcResourceDispenser::TmDown()
{
    return TraceResult(Request([this] {
        if (m_ops && m_state == kPrepared) {
            // The coordinator went down after the branch was prepared: only
            // its recovery may decide the outcome.  The branch stays
            // prepared, and the application gets its connection back.
            LeaveConnLock();
        } else if (m_ops && (m_state == kStarted || m_state == kEnded)) {
            // Not prepared: the coordinator presumes an abort.
            int32_t rc = EndStarted(kTmFail);
            if (rc == kXaOk)
                rc = Xa<OpSlot::DRV_XaRollback>(kTmNoFlags);
            m_state = kIdle;
            return rc == kXaOk ? S_OK : E_FAIL;
        }
        return S_OK;
    }));
}

RdEnlistment COdbcResourceDispenser::Enlistment(const void *transaction)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const bool open = m_ops && (m_state == kStarted || m_state == kEnded || m_state == kPrepared);
    if (!open)
        return RdEnlistment::Over;
    return static_cast<const void *>(m_txn) == transaction ? RdEnlistment::Same : RdEnlistment::Other;
}

void COdbcResourceDispenser::RollBackUnprepared()
{
    // Rolled back rather than left ended on the session.
    if (EndStarted(kTmFail) == kXaOk && m_state == kEnded) {
        Xa<OpSlot::DRV_XaRollback>(kTmNoFlags);
        m_state = kIdle;
    }
}

void COdbcResourceDispenser::CloseBranchAndXa()
{
    RollBackUnprepared();
    LeaveConnLock();
    if (m_opened) {
        OpCall<OpSlot::DRV_XaClose>(*m_ops, m_hConnect, m_xaInfo.c_str(), m_rmid, kTmNoFlags);
        m_opened = 0;
    }
}

void COdbcResourceDispenser::LetGoOfConnection()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_ops || m_takenOver)
        return;
    CloseBranchAndXa();
    m_ops = nullptr;
    m_connLock = nullptr;
}

bool COdbcResourceDispenser::TakeOver(uint32_t hServer, uint32_t hConnect)
{
    std::lock_guard<std::mutex> guard(m_lock);
    OleTxTrace("COdbcResourceDispenser::TakeOver(), m_hConnect=%lX, hConnect=%lX, state=%u",
               static_cast<unsigned long>(m_hConnect), static_cast<unsigned long>(hConnect), m_state);
    if (!m_ops || m_takenOver)
        return false;
    // Over (committed, aborted, read-only), or decided heuristically: the
    // connection has nothing left that the transaction needs.
    if (m_state == kIdle || m_state == kHeuristic)
        return false;
    if (hConnect != m_hConnect) {
        // The branch leaves the connection's session, parked where any
        // connection of the database opened for XA reaches it by its XID;
        // the connection goes back to local work.
        if (OpCall<OpSlot::DRV_XaOpen>(*m_ops, hConnect, 1u, m_xaInfo.c_str(), m_rmid, kTmNoFlags) != kXaOk) {
            XaTakeMessages(*m_ops, hConnect);
            return false;
        }
        if (EndStarted(kTmSuccess) != kXaOk) {
            OpCall<OpSlot::DRV_XaClose>(*m_ops, hConnect, m_xaInfo.c_str(), m_rmid, kTmNoFlags);
            XaTakeMessages(*m_ops, hConnect);
            return false;
        }
        if (m_opened)
            OpCall<OpSlot::DRV_XaClose>(*m_ops, m_hConnect, m_xaInfo.c_str(), m_rmid, kTmNoFlags);
        m_opened = 0;
        XaTakeMessages(*m_ops, m_hConnect);
        m_hConnect = hConnect;
    }
    m_hServer = hServer;
    m_ownOps = *m_ops;
    m_ops = &m_ownOps;
    // The application's connection and its lock may be freed from now on.
    LeaveConnLock();
    m_connLock = nullptr;
    m_takenOver = true;
    return true;
}

void COdbcResourceDispenser::StopWaiting()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_lockHeld)
        return;
    OleTxTrace("COdbcResourceDispenser: the connection %lX stops waiting for the outcome",
               static_cast<unsigned long>(m_hConnect));
    // The branch stays prepared for the coordinator, as after a second
    // phase that could not be done: the connection refuses local work
    // until the outcome.
    LeaveConnLock();
}

void COdbcResourceDispenser::DisconnectTakenOver()
{
    OleTxTrace("COdbcResourceDispenser: the transaction is over; disconnecting %lX",
               static_cast<unsigned long>(m_hConnect));
    // The disconnect ends the XA state with the connection (its worker
    // too); the server handle was the connection's alone.
    OpCall<OpSlot::DRV_Disconnect>(*m_ops, m_hConnect);
    OpCall<OpSlot::DRV_FreeServer>(*m_ops, m_hServer);
    m_opened = 0;
    m_ops = nullptr;
}

HRESULT CImpITransactionResourceAsync::QueryInterface(const IID &riid, void **out)
{
    return m_owner->QueryInterface(riid, out);
}
ULONG CImpITransactionResourceAsync::AddRef() { return m_owner->AddRef(); }
ULONG CImpITransactionResourceAsync::Release() { return m_owner->Release(); }

HRESULT CImpITransactionResourceAsync::PrepareRequest(int32_t, DWORD, int32_t, int32_t fSinglePhase)
{
    OleTxTrace("CImpITransactionResourceAsync::PrepareRequest(fSinglePhase=%d)", fSinglePhase);
    return m_owner->Prepare();
}

HRESULT CImpITransactionResourceAsync::CommitRequest(DWORD, XACTUOW *)
{
    OleTxTrace("CImpITransactionResourceAsync::CommitRequest()");
    return m_owner->Commit();
}

HRESULT CImpITransactionResourceAsync::AbortRequest(BOID *, int32_t, XACTUOW *)
{
    OleTxTrace("CImpITransactionResourceAsync::AbortRequest()");
    return m_owner->Abort();
}

HRESULT CImpITransactionResourceAsync::TMDown()
{
    OleTxTrace("CImpITransactionResourceAsync::TMDown()");
    return m_owner->TmDown();
}

// The live dispenser that a handle names, or nullptr.  The caller holds the
// list lock.
COdbcResourceDispenser *Listed(uint64_t handle)
{
    if (!handle)
        return nullptr;
    for (COdbcResourceDispenser *d : Dispensers().items)
        if (reinterpret_cast<uint64_t>(d) == handle)
            return d;
    return nullptr;
}

void RD_DestroyAll()
{
    DispenserList &list = Dispensers();
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    std::vector<COdbcResourceDispenser *> items;
    items.swap(list.items);
    for (COdbcResourceDispenser *d : items)
        delete d;
}

}  // namespace

int OleTxInit()
{
    std::lock_guard<std::mutex> guard(InitLock());
    if (g_initialised)
        return 0;
    OleTxTraceOpen();
    XaSwitchInit();
    g_initialised = true;
    return 0;
}

void OleTxShutdown()
{
    std::lock_guard<std::mutex> guard(InitLock());
    if (!g_initialised)
        return;
    RD_DestroyAll();
    OleTxTraceClose();
    TP_Shutdown();
    g_initialised = false;
}

int32_t OleTxGetXaSwitch(xa_switch_t **out)
{
    if (!out || OleTxInit() != 0)
        return E_FAIL;
    OleTxTrace("GetXaSwitch()");
    *out = XaSwitchInit();
    return TraceResult(S_OK);
}

uint64_t RD_Create(void *transaction, uint32_t agentServer, uint32_t agentConn, const OpTableRef *ops,
                   ConnLock * /*dtcLock*/, ConnLock *connLock, const RdConnectValues &values)
{
    if (!ops || !connLock)
        return 0;
    auto *d = new (std::nothrow) COdbcResourceDispenser(static_cast<ITransaction *>(transaction), agentServer,
                                                        agentConn, ops, connLock, values);
    if (!d)
        return 0;
    d->AddRef();
    void *handle = nullptr;
    d->GetHandle(&handle);
    return reinterpret_cast<uint64_t>(handle);
}

namespace {

// Runs `op` on the listed dispenser of a handle, holding a reference of its
// own meanwhile; -1 for a handle that names none.
template <class Op>
int WithDispenser(uint64_t handle, Op op)
{
    COdbcResourceDispenser *d;
    {
        std::lock_guard<std::recursive_mutex> guard(Dispensers().lock);
        d = Listed(handle);
        if (!d)
            return -1;
        d->AddRef();
    }
    const int result = op(*d);
    d->Release();
    return result;
}

}  // namespace

int RD_RMConnect(uint64_t dispenser)
{
    return WithDispenser(dispenser, [](COdbcResourceDispenser &d) { return Succeeded(d.RMConnect()) ? 0 : -1; });
}

int RD_RMEnlist(uint64_t dispenser)
{
    return WithDispenser(dispenser, [](COdbcResourceDispenser &d) { return Succeeded(d.RMEnlist()) ? 0 : -1; });
}

RdEnlistment RD_Enlistment(uint64_t dispenser, const void *transaction)
{
    RdEnlistment result = RdEnlistment::Unknown;
    WithDispenser(dispenser, [&](COdbcResourceDispenser &d) {
        result = d.Enlistment(transaction);
        return 0;
    });
    return result;
}

int RD_TakeOver(uint64_t dispenser, uint32_t agentServer, uint32_t agentConn)
{
    return WithDispenser(dispenser,
                         [&](COdbcResourceDispenser &d) { return d.TakeOver(agentServer, agentConn) ? 1 : 0; });
}

void RD_StopWaiting(uint64_t dispenser)
{
    WithDispenser(dispenser, [](COdbcResourceDispenser &d) {
        d.StopWaiting();
        return 0;
    });
}

int RD_RefCount(uint64_t dispenser)
{
    std::lock_guard<std::recursive_mutex> guard(Dispensers().lock);
    COdbcResourceDispenser *d = Listed(dispenser);
    return d ? d->RefCount() : -1;
}

int RD_Release(uint64_t dispenser)
{
    // The reference WithDispenser holds meanwhile is given back after the
    // core's, so the count left is one less than this Release reports.
    return WithDispenser(dispenser, [](COdbcResourceDispenser &d) {
        d.LetGoOfConnection();
        return static_cast<int>(d.Release()) - 1;
    });
}

namespace {

constexpr DtcDispenserOps kDispenser{OleTxInit,     RD_Create,   RD_RMConnect, RD_RMEnlist,
                                     RD_Enlistment, RD_TakeOver, RD_Release,  RD_StopWaiting};

VNX_REGISTRATION void RegisterDispenser() { ConnSetDtcDispenser(&kDispenser); }

}  // namespace
