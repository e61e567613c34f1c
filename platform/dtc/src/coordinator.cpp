// The coordinator stand-in: transaction manager, transactions, enlistments.
#include "dtc/coordinator.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <random>
#include <map>
#include <thread>

using namespace oletx;

// The X/Open layout of a transaction identifier.
struct XID {
    // The three counts are `long`, eight bytes each on 64-bit Linux, so the struct takes 3 * 8 +
    // 128 = 152 bytes. With a four-byte `long` it would take 140, and the assertion below would
    // stop the build.
    long formatID;
    long gtrid_length;
    long bqual_length;
    char data[128];
};
static_assert(sizeof(XID) == 152);

namespace {

constexpr long kFormatId = 0x56445443;  // "VDTC"

// ---------------------------------------------------------------------------
// The journal.

struct JournalState {
    // Guards the three fields below. It is not recursive, so code that already holds it appends to
    // `lines` directly instead of calling Record.
    std::mutex lock;
    std::vector<std::string> lines;
    std::vector<vnxdtc::ResourceManager> managers;
    // ResetJournal leaves this counter alone, so a cookie handed out before a reset is not given
    // to a manager created after it.
    DWORD nextCookie = 1;
};

// Never destroyed: a driver may still call in while the process ends.
JournalState &State()
{
    static auto *state = new JournalState;
    return *state;
}

void Record(std::string line)
{
    // Takes the journal lock itself, so a caller must not hold it already.
    std::lock_guard<std::mutex> guard(State().lock);
    State().lines.push_back(std::move(line));
}

std::string HexHr(HRESULT hr)
{
    char text[16];
    // The cast to unsigned keeps a failure code at eight hex digits: E_FAIL prints as 0x80004005.
    // With "0x" and the terminator that is 11 of the 16 bytes.
    snprintf(text, sizeof text, "0x%08x", static_cast<uint32_t>(hr));
    return text;
}

// ---------------------------------------------------------------------------
// Reference counting shared by the objects.

template <class Self>
class RefCounted {
public:
    // QueryInterface of an object with one interface `I` besides IUnknown.
    template <class I>
    HRESULT QueryOne(const IID &own, const IID &riid, void **out)
    {
        if (!out)
            return E_INVALIDARG;
        if (riid == IID_IUnknown || riid == own) {
            *out = static_cast<I *>(static_cast<Self *>(this));
            // The pointer handed out carries its own reference, which the caller has to release.
            ++refs_;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRefImpl() { return ++refs_; }
    ULONG ReleaseImpl()
    {
        // The count is kept in a local because the object may be gone by the return. The decrement
        // is atomic, so just one thread sees zero and deletes.
        const ULONG left = --refs_;
        if (left == 0)
            delete static_cast<Self *>(this);
        return left;
    }

protected:
    // Starts at one: whoever creates the object owns the first reference.
    std::atomic<ULONG> refs_{1};
};

class Transaction;

// What the coordinator keeps of one enlisted resource.
class Enlistment final : public ITransactionEnlistmentAsync, public RefCounted<Enlistment> {
public:
    // An enlistment starts Active and becomes Prepared when its resource votes S_OK. ReadOnly and
    // Done are both final, and the resource has been given back by then.
    enum class Phase { Active, Prepared, ReadOnly, Done };

    Enlistment(ITransactionResourceAsync *resource, DWORD cookie) : resource_(resource), cookie_(cookie)
    {
        // This reference lasts until LetGo, which runs when the transaction finishes with the
        // resource or, at the latest, in the destructor.
        resource_->AddRef();
    }

    HRESULT QueryInterface(const IID &riid, void **out) override
    {
        return QueryOne<ITransactionEnlistmentAsync>(IID_ITransactionEnlistmentAsync, riid, out);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(); }

    HRESULT PrepareRequestDone(HRESULT hr, IUnknown *, BOID *) override
    {
        // Journaled before `lock_` is taken, so the journal lock and the enlistment lock are not
        // held together.
        Record("PrepareRequestDone " + HexHr(hr));
        std::lock_guard<std::mutex> guard(lock_);
        // Only stored here. Transaction::Prepare reads it as soon as PrepareRequest returns, so a
        // resource has to report before it returns from that call for its vote to count.
        prepareDone_ = hr;
        return S_OK;
    }
    HRESULT CommitRequestDone(HRESULT hr) override
    {
        Record("CommitRequestDone " + HexHr(hr));
        std::lock_guard<std::mutex> guard(lock_);
        commitDone_ = hr;
        return S_OK;
    }
    HRESULT AbortRequestDone(HRESULT hr) override
    {
        Record("AbortRequestDone " + HexHr(hr));
        std::lock_guard<std::mutex> guard(lock_);
        abortDone_ = hr;
        return S_OK;
    }

    // The resource, while the coordinator still holds it.
    ITransactionResourceAsync *resource() const { return resource_; }
    Phase phase = Phase::Active;

    // Gives the resource back: the transaction is over for it.
    void LetGo()
    {
        // The null check makes a second call harmless: Finish calls this first, and the destructor
        // calls it again.
        if (resource_)
            resource_->Release();
        resource_ = nullptr;
        phase = Phase::Done;
    }

    HRESULT prepareDone()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return prepareDone_;
    }
    HRESULT commitDone()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return commitDone_;
    }

private:
    friend class RefCounted<Enlistment>;
    // Private, so that an enlistment ends only through its reference count and cannot be deleted
    // or placed on the stack by other code.
    ~Enlistment() { LetGo(); }

    ITransactionResourceAsync *resource_;
    DWORD cookie_;
    std::mutex lock_;
    // Until the resource reports, each result reads as a failure, so silence is not taken for a
    // yes vote or a finished commit.
    HRESULT prepareDone_ = E_UNEXPECTED;
    HRESULT commitDone_ = E_UNEXPECTED;
    HRESULT abortDone_ = E_UNEXPECTED;
};

std::mutex &LiveLock()
{
    static auto *lock = new std::mutex;
    return *lock;
}
// Each live transaction under the address of its ITransaction, so that any
// pointer a caller hands in can be looked up without being dereferenced.
std::map<const void *, Transaction *> &Live()
{
    static auto *live = new std::map<const void *, Transaction *>;
    return *live;
}

class Transaction final : public ITransaction, public RefCounted<Transaction> {
public:
    Transaction()
    {
        std::random_device random;
        for (auto &b : uow_.rgb)
            b = static_cast<uint8_t>(random());
        std::lock_guard<std::mutex> guard(LiveLock());
        // The key is the address of the ITransaction base, since that is the pointer callers hold.
        // The destructor and Known must use the same base, or the lookup would miss.
        Live()[static_cast<ITransaction *>(this)] = this;
    }

    HRESULT QueryInterface(const IID &riid, void **out) override
    {
        return QueryOne<ITransaction>(IID_ITransaction, riid, out);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(); }

    // Prepares on one thread and finishes on another, as DTC does.
    HRESULT Commit(int32_t, DWORD, DWORD) override
    {
        HRESULT prepared = E_FAIL;
        // Joined at once, so Commit is synchronous for its caller and the lambda may write to the
        // local by reference.
        std::thread([&] { prepared = Prepare(); }).join();
        HRESULT outcome = E_FAIL;
        if (Succeeded(prepared)) {
            std::thread([&] { outcome = CommitPrepared(); }).join();
            return outcome;
        }
        // One failed vote aborts everything still enlisted, including resources that had already
        // prepared. The caller gets XACT_E_ABORTED whatever the resource's own error was.
        std::thread([&] { AbortAll(); }).join();
        return XACT_E_ABORTED;
    }
    HRESULT Abort(BOID *, int32_t, int32_t) override
    {
        HRESULT outcome = E_FAIL;
        std::thread([&] { outcome = AbortAll(); }).join();
        return outcome;
    }
    HRESULT GetTransactionInfo(XACTTRANSINFO *info) override
    {
        if (!info)
            return E_INVALIDARG;
        info->uow = uow_;
        info->isoLevel = 0;
        return S_OK;
    }

    void Enlist(Enlistment *e)
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The list holds its own reference, besides the one the caller of EnlistWithRM receives.
        // Finish or the destructor drops it.
        e->AddRef();
        enlisted_.push_back(e);
    }

    HRESULT Prepare()
    {
        HRESULT result = S_OK;
        // Works on a snapshot so that `lock_` is not held while the resource runs, and so that
        // Finish can erase from the list during the loop.
        for (Enlistment *e : Snapshot(Enlistment::Phase::Active)) {
            e->resource()->PrepareRequest(0, 0, 0, 0);
            const HRESULT hr = e->prepareDone();
            // A read-only resource has nothing to commit. It is given back now and gets no
            // CommitRequest in the second phase.
            if (hr == XACT_S_READONLY) {
                Finish(e, Enlistment::Phase::ReadOnly);
            } else if (hr == S_OK) {
                e->phase = Enlistment::Phase::Prepared;
            } else if (Succeeded(result)) {
                // The first failure is the one returned, but the loop still asks the remaining
                // resources. A success code other than S_OK or XACT_S_READONLY, such as S_FALSE,
                // counts as E_FAIL. The failed enlistment stays Active, so AbortAll still reaches
                // it.
                result = Succeeded(hr) ? E_FAIL : hr;
            }
            // Drops the reference Snapshot added. It must come last, as Finish may already have
            // dropped the list's one.
            e->Release();
        }
        return result;
    }

    HRESULT CommitPrepared()
    {
        HRESULT result = S_OK;
        // Only enlistments that voted S_OK are asked. With none left, as when all were read-only,
        // the result is S_OK.
        for (Enlistment *e : Snapshot(Enlistment::Phase::Prepared)) {
            e->resource()->CommitRequest(0, nullptr);
            const HRESULT hr = e->commitDone();
            // A resource whose commit fails is not finished: it stays in the list as Prepared, is
            // still counted by Held, and is asked again by another CommitPrepared.
            if (hr == S_OK)
                Finish(e, Enlistment::Phase::Done);
            else if (Succeeded(result))
                result = Succeeded(hr) ? E_FAIL : hr;
            e->Release();
        }
        return result;
    }

    HRESULT AbortAll()
    {
        // Takes Active and Prepared enlistments alike. The resource's answer does not affect the
        // result: each one is given back and S_OK is returned.
        for (Enlistment *e : Snapshot(std::nullopt)) {
            e->resource()->AbortRequest(nullptr, 0, nullptr);
            Finish(e, Enlistment::Phase::Done);
            e->Release();
        }
        return S_OK;
    }

    void GoDown()
    {
        for (Enlistment *e : Snapshot(std::nullopt)) {
            // The resource is told that the manager is gone instead of being asked to commit or
            // abort, and is then given back in the same way.
            e->resource()->TMDown();
            Finish(e, Enlistment::Phase::Done);
            e->Release();
        }
    }

    size_t Held()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return enlisted_.size();
    }

    XACTUOW uow() const { return uow_; }

private:
    friend class RefCounted<Transaction>;
    ~Transaction()
    {
        {
            // Leaves the table first, so Known no longer finds the transaction while its
            // enlistments are released. The inner scope frees the table lock before those releases
            // can call into a resource.
            std::lock_guard<std::mutex> guard(LiveLock());
            Live().erase(static_cast<ITransaction *>(this));
        }
        for (Enlistment *e : enlisted_)
            e->Release();
    }

    // The enlistments in a phase (any phase but done for nullopt), each with
    // a reference for the caller.
    std::vector<Enlistment *> Snapshot(std::optional<Enlistment::Phase> phase)
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<Enlistment *> out;
        for (Enlistment *e : enlisted_) {
            if (!e->resource() || (phase && e->phase != *phase))
                continue;
            // Added under the lock, while the list's own reference still keeps the enlistment
            // alive.
            e->AddRef();
            out.push_back(e);
        }
        return out;
    }

    // The transaction is over for the resource: it is given back and the
    // enlistment leaves the list.
    void Finish(Enlistment *e, Enlistment::Phase phase)
    {
        // LetGo sets the phase to Done, so the wanted phase must be written after it. In the other
        // order ReadOnly would be lost.
        e->LetGo();
        e->phase = phase;
        std::lock_guard<std::mutex> guard(lock_);
        auto it = std::find(enlisted_.begin(), enlisted_.end(), e);
        // The list's reference is dropped only if the enlistment was still listed, so finishing it
        // twice does not release it twice. The caller's snapshot reference keeps `e` valid here.
        if (it != enlisted_.end()) {
            enlisted_.erase(it);
            e->Release();
        }
    }

    XACTUOW uow_{};
    std::mutex lock_;
    std::vector<Enlistment *> enlisted_;
};

// A live transaction of this coordinator, or nullptr for any other pointer.
Transaction *Known(ITransaction *txn)
{
    // The result carries no reference of its own, so the caller must keep the transaction alive
    // while using it.
    std::lock_guard<std::mutex> guard(LiveLock());
    auto it = Live().find(txn);
    return it == Live().end() ? nullptr : it->second;
}

bool KnownCookie(DWORD cookie)
{
    std::lock_guard<std::mutex> guard(State().lock);
    // A released manager stays in the list for ResourceManagers to show, but its cookie is no
    // longer accepted.
    for (const auto &rm : State().managers)
        if (rm.cookie == cookie && !rm.released)
            return true;
    return false;
}

// The transaction manager: one object for the process.
class TransactionManager final : public ITransactionDispenser, public IDtcToXaHelperSinglePipe {
public:
    HRESULT QueryInterface(const IID &riid, void **out) override
    {
        if (!out)
            return E_INVALIDARG;
        if (riid == IID_IUnknown || riid == IID_ITransactionDispenser) {
            *out = static_cast<ITransactionDispenser *>(this);
        } else if (riid == IID_IDtcToXaHelperSinglePipe) {
            *out = static_cast<IDtcToXaHelperSinglePipe *>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // Lives as long as the process.
    ULONG AddRef() override { return 2; }
    // The counts are constants that never reach zero, so extra releases cannot destroy the
    // manager.
    ULONG Release() override { return 1; }

    HRESULT GetOptionsObject(IUnknown **options) override
    {
        if (options)
            *options = nullptr;
        return E_NOTIMPL;
    }
    HRESULT BeginTransaction(IUnknown *, int32_t, ULONG, IUnknown *, ITransaction **out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = new Transaction;
        // The new object's first reference passes to the caller, whose last Release ends the
        // transaction object.
        return S_OK;
    }

    HRESULT XARMCreate(char *openString, char *library, DWORD *cookie) override
    {
        if (!openString || !library || !cookie)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(State().lock);
        vnxdtc::ResourceManager rm;
        rm.openString = openString;
        rm.library = library;
        rm.cookie = State().nextCookie++;
        State().managers.push_back(rm);
        State().lines.push_back("XARMCreate cookie=" + std::to_string(rm.cookie));
        *cookie = rm.cookie;
        return S_OK;
    }

    HRESULT ConvertTridToXID(ITransaction *txn, DWORD cookie, XID *xid) override
    {
        // Journaled before the checks, so refused calls show up in the journal too.
        Record("ConvertTridToXID cookie=" + std::to_string(cookie));
        Transaction *t = Known(txn);
        if (!t)
            return XACT_E_NOTRANSACTION;
        if (!xid || !KnownCookie(cookie))
            return E_INVALIDARG;
        *xid = XID{};
        xid->formatID = kFormatId;
        const XACTUOW uow = t->uow();
        xid->gtrid_length = sizeof uow.rgb;
        std::copy(std::begin(uow.rgb), std::end(uow.rgb), xid->data);
        // The branch part is the cookie, high byte first: cookie 258 (0x00000102) gives the bytes
        // 0, 0, 1, 2 right after the unit of work. Two managers in one transaction thus share the
        // global part and differ in the branch.
        xid->bqual_length = 4;
        for (int i = 0; i < 4; ++i)
            xid->data[sizeof uow.rgb + i] = static_cast<char>(cookie >> (24 - 8 * i));
        return S_OK;
    }

    HRESULT EnlistWithRM(DWORD cookie, ITransaction *txn, ITransactionResourceAsync *resource,
                         ITransactionEnlistmentAsync **out) override
    {
        Record("EnlistWithRM cookie=" + std::to_string(cookie));
        Transaction *t = Known(txn);
        if (!t)
            return XACT_E_NOTRANSACTION;
        if (!resource || !out || !KnownCookie(cookie))
            return E_INVALIDARG;
        auto *e = new Enlistment(resource, cookie);
        // From here the count is two: one reference for the list and one for the caller.
        t->Enlist(e);
        *out = e;  // the reference it was made with
        return S_OK;
    }

    void ReleaseRMCookie(DWORD cookie, int32_t normal) override
    {
        std::lock_guard<std::mutex> guard(State().lock);
        // An unknown cookie changes no manager, yet the call is still journaled.
        for (auto &rm : State().managers)
            if (rm.cookie == cookie)
                rm.released = true;
        State().lines.push_back("ReleaseRMCookie cookie=" + std::to_string(cookie) +
                                " normal=" + std::to_string(normal ? 1 : 0));
    }
};

TransactionManager &Manager()
{
    static auto *tm = new TransactionManager;
    return *tm;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DtcGetTransactionManager(
    char *, char *, const IID &riid, DWORD, uint16_t, void *, void **out)
{
    if (!out)
        return E_INVALIDARG;
    // Only the interface asked for matters, and each call reaches the same process-wide manager.
    return Manager().QueryInterface(riid, out);
}
// Stops the build if the exported function drifts from the pointer type declared for it.
static_assert(std::is_same_v<decltype(&DtcGetTransactionManager), DtcGetTransactionManagerFn>);

namespace vnxdtc {

ITransaction *BeginTransaction()
{
    ITransaction *txn = nullptr;
    Manager().BeginTransaction(nullptr, 0, 0, nullptr, &txn);
    return txn;
}

HRESULT Prepare(ITransaction *txn)
{
    // Runs on the caller's thread, unlike Commit, so the phases can be driven one at a time.
    Transaction *t = Known(txn);
    return t ? t->Prepare() : XACT_E_NOTRANSACTION;
}

HRESULT CommitPrepared(ITransaction *txn)
{
    Transaction *t = Known(txn);
    return t ? t->CommitPrepared() : XACT_E_NOTRANSACTION;
}

HRESULT AbortAll(ITransaction *txn)
{
    Transaction *t = Known(txn);
    return t ? t->AbortAll() : XACT_E_NOTRANSACTION;
}

void GoDown(ITransaction *txn)
{
    if (Transaction *t = Known(txn))
        t->GoDown();
}

size_t Enlisted(ITransaction *txn)
{
    Transaction *t = Known(txn);
    // Counts enlistments not yet finished. An unknown transaction gives 0, the same as one with
    // nothing left.
    return t ? t->Held() : 0;
}

std::vector<ResourceManager> ResourceManagers()
{
    std::lock_guard<std::mutex> guard(State().lock);
    // Returns a copy made under the lock, so later calls do not change what the caller holds.
    return State().managers;
}

std::vector<std::string> Journal()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().lines;
}

size_t JournalCount(std::string_view prefix)
{
    std::lock_guard<std::mutex> guard(State().lock);
    return static_cast<size_t>(std::count_if(State().lines.begin(), State().lines.end(), [&](const std::string &l) {
        // `substr` stops at the end of the line, so a line shorter than the prefix does not match.
        // An empty prefix counts every line.
        return std::string_view(l).substr(0, prefix.size()) == prefix;
    }));
}

void ResetJournal()
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().lines.clear();
    // Cookies given out earlier are refused from now on, since KnownCookie no longer finds them.
    // Live transactions and their enlistments are untouched.
    State().managers.clear();
}

}  // namespace vnxdtc
