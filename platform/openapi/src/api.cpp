// The exported IIapi_ functions: the C boundary of the library.  Each one
// validates its handles through the registry, runs the request to completion
// under the connection's lock, stores the messages of a failure in the
// request's error handle and completes the parameter block.  No exception
// leaves this file.
#include "convert.h"
#include "request_log.h"
#include "statement.h"
#include "values.h"
#include "xa_branch.h"

#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <type_traits>

using namespace iiapi;

namespace {

Registry &reg() { return Registry::instance(); }

bool initialised()
{
    Library &lib = Library::instance();
    std::lock_guard<std::mutex> lk(lib.mu);
    return lib.initCount > 0;
}

// Hands out the error handle of a request that has messages: it goes into
// the registry the first time.  Apart, so that complete, which every request
// ends with and most without messages, stays small enough to be inlined.
[[gnu::noinline]] void listErrors(const std::shared_ptr<ErrorSet> &errors)
{
    if (!errors->listed.exchange(true))
        reg().add(errors);
}

void complete(IIAPI_GENPARM *gp, IIAPI_STATUS status, const std::shared_ptr<ErrorSet> &errors)
{
    gp->gp_status = status;
    const bool haveErrors = errors && errors->any.load();
    if (haveErrors) [[unlikely]]
        listErrors(errors);
    gp->gp_errorHandle = haveErrors ? errors.get() : nullptr;
    gp->gp_completed = TRUE;
    if (gp->gp_callback)
        gp->gp_callback(gp->gp_closure, gp);
}

void completeInvalid(IIAPI_GENPARM *gp)
{
    gp->gp_status = initialised() ? IIAPI_ST_INVALID_HANDLE : IIAPI_ST_NOT_INITIALIZED;
    gp->gp_errorHandle = nullptr;
    gp->gp_completed = TRUE;
    if (gp->gp_callback)
        gp->gp_callback(gp->gp_closure, gp);
}

// Runs body, turning exceptions into a status and messages in errors.
template <typename F>
IIAPI_STATUS guarded(ErrorSet &errors, F &&body)
{
    try {
        return body();
    } catch (const RequestError &e) {
        errors.set(e.records());
        return IIAPI_ST_ERROR;
    } catch (const std::bad_alloc &) {
        errors.set({ErrorRecord{IIAPI_GE_ERROR, "HY001", 0, "out of memory"}});
        return IIAPI_ST_OUT_OF_MEMORY;
    } catch (const std::exception &e) {
        errors.set({ErrorRecord{IIAPI_GE_ERROR, "HY000", 0, e.what()}});
        return IIAPI_ST_FAILURE;
    } catch (...) {
        errors.set({ErrorRecord{IIAPI_GE_ERROR, "HY000", 0, "internal error"}});
        return IIAPI_ST_FAILURE;
    }
}

std::shared_ptr<Env> defaultEnv()
{
    Library &lib = Library::instance();
    std::lock_guard<std::mutex> lk(lib.mu);
    return lib.envs.empty() ? nullptr : lib.envs.back();
}

// Removes the statement from the registry and from its connection.
void forgetStmt(Conn &c, Stmt *s)
{
    s->released = true;
    if (s->slot < c.stmts.size() && c.stmts[s->slot] == s) {
        Stmt *last = c.stmts.back();
        c.stmts[s->slot] = last;
        last->slot = s->slot;
        c.stmts.pop_back();
    }
    c.forgetAhead(s);
    c.forgetBatch(s);
    forgetErrors(s->errors);
    reg().remove(s);
}

// Ends a connection's session and drops every handle that belongs to it.
void releaseConn(const std::shared_ptr<Conn> &c)
{
    std::lock_guard<ConnMutex> lk(c->mu);
    try {
        disconnectSession(*c);
    } catch (...) {
    }
    const std::vector<Stmt *> stmts = c->stmts;
    for (Stmt *s : stmts)
        forgetStmt(*c, s);
    c->spareStmt.reset();
    c->dropSpareTran();
    if (c->tran) {
        forgetErrors(c->tran->errors);
        reg().remove(c->tran.get());
        c->tran.reset();
    }
    if (c->autoTran) {
        forgetErrors(c->autoTran->errors);
        reg().remove(c->autoTran.get());
        c->autoTran.reset();
    }
    forgetErrors(c->errors);
    reg().remove(c.get());
}

void releaseEnvObject(const std::shared_ptr<Env> &env)
{
    std::vector<std::shared_ptr<Conn>> conns;
    {
        std::lock_guard<std::mutex> lk(env->mu);
        for (auto &w : env->conns)
            if (auto c = w.lock())
                conns.push_back(c);
        env->conns.clear();
    }
    for (auto &c : conns)
        releaseConn(c);
    forgetErrors(env->errors);
    reg().remove(env.get());
}

std::shared_ptr<Conn> newConn(const std::shared_ptr<Env> &env)
{
    auto c = std::make_shared<Conn>();
    c->env = env;
    c->errors = std::make_shared<ErrorSet>();
    c->self = c;
    c->id = ++Library::instance().connSeq;
    reg().add(c);
    std::lock_guard<std::mutex> lk(env->mu);
    env->conns.push_back(c);
    return c;
}

// The connection that a connect-time request names: an environment (a new
// connection), a connection not yet connected, or NULL (the newest
// environment).
std::shared_ptr<Conn> connFor(void *handle, bool *created, std::shared_ptr<Env> *envOut)
{
    *created = false;
    std::shared_ptr<Env> env = handle ? reg().get<Env>(handle, Kind::Env) : defaultEnv();
    if (env) {
        *envOut = env;
        *created = true;
        return newConn(env);
    }
    auto c = reg().get<Conn>(handle, Kind::Conn);
    if (c)
        *envOut = c->env.lock();
    return c;
}

// The statement and its connection, both still valid.
std::shared_ptr<Stmt> findStmt(void *handle)
{
    return reg().get<Stmt>(handle, Kind::Stmt);
}

// A connect with a registered XID attaches to that prepared branch of the
// database, whose commit or rollback then ends it; an XID that is not
// prepared there fails the connect.
void attachPreparedBranch(Conn &c, const xa::Xid &xid)
{
    std::string gid = xa::preparedGid(c, xid);
    if (gid.empty())
        fail("08004", LibError::Connect,
             "no prepared XA transaction " + xa::gidOf(xid, c.database) + " in database " + c.database);
    c.ensureTran(nullptr);
    c.branchGid = gid;
    c.branchPrepared = true;
    c.branchDdl = true;
}

// Runs a request on a transaction: the handle checked, its connection
// locked, and the transaction still the connection's own.
template <typename F>
void transactionRequest(IIAPI_GENPARM *gp, void *handle, F &&body)
{
    auto t = reg().get<Tran>(handle, Kind::Tran);
    std::shared_ptr<Conn> conn = t ? t->conn.lock() : nullptr;
    if (!conn) {
        completeInvalid(gp);
        return;
    }
    std::lock_guard<ConnMutex> lk(conn->mu);
    // The handle of an ended transaction, kept for the next one.
    if (conn->spareTran == t) {
        completeInvalid(gp);
        return;
    }
    const std::shared_ptr<ErrorSet> &errors = t->errors;  // t holds it
    errors->clear();
    IIAPI_STATUS st = guarded(*errors, [&]() -> IIAPI_STATUS {
        if (conn->tran != t)
            fail("25000", LibError::Sequence, "the transaction has ended already");
        if constexpr (std::is_void_v<decltype(body(*conn))>) {
            body(*conn);
            return IIAPI_ST_SUCCESS;
        } else {
            return body(*conn);
        }
    });
    complete(gp, st, errors);
}

void endTransaction(IIAPI_GENPARM *gp, void *handle, bool commit, void *savepoint)
{
    transactionRequest(gp, handle, [&](Conn &conn) {
        if (savepoint)
            fail("0A000", LibError::Unsupported,
                 "savepoint handles are not supported; roll back to a savepoint with ROLLBACK TO");
        conn.endTran(commit);
    });
}

// Runs a statement request: the statement found, its connection locked.
template <typename F>
void statementRequest(IIAPI_GENPARM *gp, void *handle, F &&body)
{
    auto s = findStmt(handle);
    if (!s) {
        completeInvalid(gp);
        return;
    }
    std::lock_guard<ConnMutex> lk(s->conn->mu);
    if (s->released) {  // released meanwhile
        completeInvalid(gp);
        return;
    }
    s->errors->clear();
    IIAPI_STATUS st = guarded(*s->errors, [&]() { return body(*s); });
    complete(gp, st, s->errors);
}

}  // namespace

extern "C" {

II_VOID IIapi_initialize(IIAPI_INITPARM *in)
{
    if (!in)
        return;
    try {
        Library &lib = Library::instance();
        RequestLog::instance().configure();
        auto env = std::make_shared<Env>();
        env->errors = std::make_shared<ErrorSet>();
        reg().add(env);
        {
            std::lock_guard<std::mutex> lk(lib.mu);
            ++lib.initCount;
            lib.envs.push_back(env);
        }
        in->in_envHandle = env.get();
        in->in_status = IIAPI_ST_SUCCESS;
    } catch (...) {
        in->in_envHandle = nullptr;
        in->in_status = IIAPI_ST_OUT_OF_MEMORY;
    }
}

II_VOID IIapi_terminate(IIAPI_TERMPARM *tm)
{
    if (!tm)
        return;
    try {
        Library &lib = Library::instance();
        std::vector<std::shared_ptr<Env>> release;
        {
            std::lock_guard<std::mutex> lk(lib.mu);
            if (lib.initCount == 0) {
                tm->tm_status = IIAPI_ST_NOT_INITIALIZED;
                return;
            }
            if (--lib.initCount == 0)
                release.swap(lib.envs);
        }
        for (auto &env : release)
            releaseEnvObject(env);
        tm->tm_status = IIAPI_ST_SUCCESS;
    } catch (...) {
        tm->tm_status = IIAPI_ST_FAILURE;
    }
}

II_VOID IIapi_releaseEnv(IIAPI_RELENVPARM *re)
{
    if (!re)
        return;
    try {
        auto env = reg().get<Env>(re->re_envHandle, Kind::Env);
        if (!env) {
            re->re_status = initialised() ? IIAPI_ST_INVALID_HANDLE : IIAPI_ST_NOT_INITIALIZED;
            return;
        }
        {
            Library &lib = Library::instance();
            std::lock_guard<std::mutex> lk(lib.mu);
            std::erase(lib.envs, env);
        }
        releaseEnvObject(env);
        re->re_status = IIAPI_ST_SUCCESS;
    } catch (...) {
        re->re_status = IIAPI_ST_FAILURE;
    }
}

II_VOID IIapi_setEnvParam(IIAPI_SETENVPRMPARM *se)
{
    if (!se)
        return;
    try {
        auto env = reg().get<Env>(se->se_envHandle, Kind::Env);
        if (!env) {
            se->se_status = initialised() ? IIAPI_ST_INVALID_HANDLE : IIAPI_ST_NOT_INITIALIZED;
            return;
        }
        if (se->se_paramID == IIAPI_EP_MAX_SEGMENT_LEN && se->se_paramValue) {
            II_LONG v;
            std::memcpy(&v, se->se_paramValue, sizeof v);
            if (v < 64 || v > 32000 || (v & 1)) {
                se->se_status = IIAPI_ST_ERROR;
                return;
            }
            std::lock_guard<std::mutex> lk(env->mu);
            env->segmentLength = v;
            se->se_status = IIAPI_ST_SUCCESS;
            return;
        }
        se->se_status = IIAPI_ST_ERROR;
    } catch (...) {
        se->se_status = IIAPI_ST_FAILURE;
    }
}

II_VOID IIapi_setConnectParam(IIAPI_SETCONPRMPARM *sc)
{
    if (!sc)
        return;
    try {
        bool created = false;
        std::shared_ptr<Env> env;
        auto c = connFor(sc->sc_connHandle, &created, &env);
        if (!c) {
            completeInvalid(&sc->sc_genParm);
            return;
        }
        std::lock_guard<ConnMutex> lk(c->mu);
        c->errors->clear();
        IIAPI_STATUS st = guarded(*c->errors, [&]() {
            if (sc->sc_paramID == IIAPI_CP_TIMEOUT) {
                II_LONG ms = 0;
                if (sc->sc_paramValue)
                    std::memcpy(&ms, sc->sc_paramValue, sizeof ms);
                if (ms < 0)
                    fail("HY024", LibError::Parameters, "a time limit cannot be negative");
                c->timeoutMs = ms;
                c->timeoutsUsed = c->timeoutsUsed || ms != 0;
                c->giveUpAt.reset();  // the login is over
                c->inLogin = false;
                return IIAPI_ST_SUCCESS;
            }
            if (c->pg)
                fail("HY010", LibError::Sequence, "the connection is open already");
            const char *text = static_cast<const char *>(sc->sc_paramValue);
            switch (sc->sc_paramID) {
            case IIAPI_CP_DECIMAL_CHAR:
                if (!text || std::strcmp(text, ".") != 0)
                    fail("0A000", LibError::Unsupported, "only '.' is supported as decimal character");
                break;
            case IIAPI_CP_APP_ID: {
                // role/password; a role name has no slash of its own.
                const std::string_view id = text ? text : "";
                const size_t slash = id.find('/');
                c->role = std::string(id.substr(0, slash));
                c->rolePassword = slash == std::string_view::npos ? std::string() : std::string(id.substr(slash + 1));
                break;
            }
            case IIAPI_CP_GROUP_ID:
                c->group = text ? text : "";
                break;
            case IIAPI_CP_EFFECTIVE_USER:
                c->effectiveUser = text ? text : "";
                break;
            case IIAPI_CP_DBMS_PASSWORD:
                break;  // no DBMS password on this server; never stored
            default:
                fail("0A000", LibError::Unsupported,
                     "connect parameter " + std::to_string(sc->sc_paramID) + " is not supported");
            }
            return IIAPI_ST_SUCCESS;
        });
        sc->sc_connHandle = c.get();
        complete(&sc->sc_genParm, st, c->errors);
    } catch (...) {
        completeInvalid(&sc->sc_genParm);
    }
}

II_VOID IIapi_connect(IIAPI_CONNPARM *co)
{
    if (!co)
        return;
    try {
        bool created = false;
        std::shared_ptr<Env> env;
        auto c = connFor(co->co_connHandle, &created, &env);
        if (!c || !env) {
            completeInvalid(&co->co_genParm);
            return;
        }
        std::lock_guard<ConnMutex> lk(c->mu);
        c->errors->clear();
        int segment;
        {
            std::lock_guard<std::mutex> elk(env->mu);
            segment = env->segmentLength;
        }
        IIAPI_STATUS st = guarded(*c->errors, [&]() {
            if (c->pg)
                fail("08002", LibError::Sequence, "the connection is open already");
            if (co->co_type != IIAPI_CT_SQL)
                fail("0A000", LibError::Unsupported,
                     "connection type " + std::to_string(co->co_type) + " is not supported");
            std::optional<xa::Xid> xid;
            if (co->co_tranHandle) {
                auto id = reg().get<TranId>(co->co_tranHandle, Kind::TranId);
                if (!id || id->id.ti_type != IIAPI_TI_XAXID)
                    fail("HY024", LibError::InvalidHandle, "the transaction handle is not a registered XA XID");
                xid = xa::xidOf(id->id.ti_value.xaXID);
            }
            connectSession(*c, *co, segment);
            if (xid)
                attachPreparedBranch(*c, *xid);
            return IIAPI_ST_SUCCESS;
        });
        if (st == IIAPI_ST_SUCCESS) {
            co->co_connHandle = c.get();
            co->co_tranHandle = c->tran ? c->tran.get() : nullptr;
            co->co_sizeAdvise = c->types.segmentLength;
            co->co_apiLevel = c->apiLevel;
            complete(&co->co_genParm, st, c->errors);
            return;
        }
        // A connection that could not open is gone; its messages stay with the
        // environment until its next request.
        std::vector<ErrorRecord> recs;
        {
            std::lock_guard<std::mutex> elk(c->errors->mu);
            recs = c->errors->records;
        }
        env->errors->set(std::move(recs));
        try {
            c->pg.reset();
        } catch (...) {
        }
        {
            std::lock_guard<std::mutex> elk(env->mu);
            std::erase_if(env->conns, [&](const std::weak_ptr<Conn> &w) {
                auto p = w.lock();
                return !p || p == c;
            });
        }
        forgetErrors(c->errors);
        reg().remove(c.get());
        complete(&co->co_genParm, st, env->errors);
    } catch (...) {
        completeInvalid(&co->co_genParm);
    }
}

II_VOID IIapi_disconnect(IIAPI_DISCONNPARM *dc)
{
    if (!dc)
        return;
    try {
        auto c = reg().get<Conn>(dc->dc_connHandle, Kind::Conn);
        if (!c) {
            completeInvalid(&dc->dc_genParm);
            return;
        }
        if (auto env = c->env.lock()) {
            std::lock_guard<std::mutex> lk(env->mu);
            std::erase_if(env->conns, [&](const std::weak_ptr<Conn> &w) {
                auto p = w.lock();
                return !p || p == c;
            });
        }
        releaseConn(c);
        complete(&dc->dc_genParm, IIAPI_ST_SUCCESS, nullptr);
    } catch (...) {
        completeInvalid(&dc->dc_genParm);
    }
}

II_VOID IIapi_autocommit(IIAPI_AUTOPARM *ac)
{
    if (!ac)
        return;
    try {
        auto c = reg().get<Conn>(ac->ac_connHandle, Kind::Conn);
        if (!c) {
            completeInvalid(&ac->ac_genParm);
            return;
        }
        std::lock_guard<ConnMutex> lk(c->mu);
        c->errors->clear();
        // On (no handle given): a statement that runs while no transaction
        // is open on the server is a transaction of its own, committed as it
        // ends; the handle returned turns it off again.  A cursor still
        // lives in a transaction that commit or rollback ends.
        IIAPI_STATUS st = guarded(*c->errors, [&]() -> IIAPI_STATUS {
            if (!c->pg)
                fail("HY010", LibError::Sequence, "the connection is not open");
            if (!ac->ac_tranHandle) {
                if (c->autocommit)
                    fail("25000", LibError::Sequence, "autocommit is on already");
                if (c->serverTxn || !c->branchGid.empty())
                    fail("25000", LibError::Sequence, "a transaction is open; end it first");
                auto t = std::make_shared<Tran>();
                t->errors = std::make_shared<ErrorSet>();
                t->conn = c;
                ac->ac_tranHandle = reg().add(t);
                c->autoTran = std::move(t);
                c->autocommit = true;
            } else {
                if (!c->autoTran || c->autoTran.get() != ac->ac_tranHandle)
                    fail("25000", LibError::Sequence, "not the connection's autocommit handle");
                forgetErrors(c->autoTran->errors);
                reg().remove(c->autoTran.get());
                c->autoTran.reset();
                c->autocommit = false;
                ac->ac_tranHandle = nullptr;
            }
            if (RequestLog::instance().on())
                RequestLog::instance().write(c->id, c->autocommit ? "autocommit on" : "autocommit off");
            c->adoptCharacteristics();
            return IIAPI_ST_SUCCESS;
        });
        complete(&ac->ac_genParm, st, c->errors);
    } catch (...) {
        completeInvalid(&ac->ac_genParm);
    }
}

II_VOID IIapi_commit(IIAPI_COMMITPARM *cm)
{
    if (!cm)
        return;
    try {
        endTransaction(&cm->cm_genParm, cm->cm_tranHandle, true, nullptr);
    } catch (...) {
        completeInvalid(&cm->cm_genParm);
    }
}

II_VOID IIapi_rollback(IIAPI_ROLLBACKPARM *rb)
{
    if (!rb)
        return;
    try {
        endTransaction(&rb->rb_genParm, rb->rb_tranHandle, false, rb->rb_savePointHandle);
    } catch (...) {
        completeInvalid(&rb->rb_genParm);
    }
}

}  // extern "C"

// Outside the C block: a function declared there has C linkage, which one
// that returns a C++ type cannot have.
namespace {

// The connection of a query request, locked, once its handle and the
// transaction handle given with it are checked; no connection when either
// is not valid.
struct LockedConn {
    std::shared_ptr<Conn> conn;
    std::unique_lock<ConnMutex> lock;  // released before conn
};

LockedConn queryConnection(II_PTR connHandle, II_PTR tranHandle)
{
    auto c = reg().get<Conn>(connHandle, Kind::Conn);
    if (!c)
        return {};
    std::unique_lock<ConnMutex> lk(c->mu);
    if (!c->pg)
        return {};
    // The connection's transaction is in the registry for as long as it is
    // the connection's: a handle that is that object's address is valid,
    // and any other is refused, without a look-up.
    if (tranHandle && (!c->tran || c->tran.get() != tranHandle))
        return {};
    return LockedConn{std::move(c), std::move(lk)};
}

// A query whose statement runs in the caller's next IIapi_wait.
struct PendingQuery {
    IIAPI_QUERYPARM *qy;
    std::shared_ptr<Stmt> stmt;
    bool began;  // the query started the transaction
};

// The queries each thread has started and not waited for: the waits of a
// thread complete its own requests.  NULL once the thread's list is gone:
// a process that exits with connections open has them closed (and their
// last statements run) after its main thread's thread-local objects were
// destroyed.
std::deque<PendingQuery> *pendingQueries()
{
    static thread_local bool gone = false;  // trivially destructible: still readable then
    struct List {
        std::deque<PendingQuery> queries;
        ~List() { gone = true; }
    };
    if (gone)
        return nullptr;
    static thread_local List list;
    return &list.queries;
}

// Runs a query that was started for the caller's next wait, and completes it.
void runPending(const PendingQuery &q)
{
    try {
        const std::shared_ptr<Conn> c = q.stmt->conn;
        std::lock_guard<ConnMutex> lk(c->mu);
        if (!reg().find(q.stmt.get(), Kind::Stmt)) {  // closed before it ran
            completeInvalid(&q.qy->qy_genParm);
            return;
        }
        c->errors->clear();
        const IIAPI_STATUS st = guarded(*c->errors, [&]() {
            runQuery(*q.stmt, q.began);
            return IIAPI_ST_SUCCESS;
        });
        q.qy->qy_tranHandle = c->tran ? c->tran.get() : nullptr;
        complete(&q.qy->qy_genParm, st, c->errors);
    } catch (...) {
        completeInvalid(&q.qy->qy_genParm);
    }
}

// A new statement becomes a handle of its connection.
void registerStmt(Conn &c, const std::shared_ptr<Stmt> &s)
{
    reg().add(s);
    s->slot = c.stmts.size();
    c.stmts.push_back(s.get());
}

}  // namespace

extern "C" {

II_VOID IIapi_query(IIAPI_QUERYPARM *qy)
{
    if (!qy)
        return;
    try {
        LockedConn lc = queryConnection(qy->qy_connHandle, qy->qy_tranHandle);
        if (!lc.conn) {
            completeInvalid(&qy->qy_genParm);
            return;
        }
        const std::shared_ptr<Conn> &c = lc.conn;
        c->errors->clear();
        std::shared_ptr<Stmt> s;
        bool later = false;
        bool began = false;
        IIAPI_STATUS st = guarded(*c->errors, [&]() {
            s = startQuery(c, *qy, &later, &began);
            return IIAPI_ST_SUCCESS;
        });
        if (st != IIAPI_ST_SUCCESS) {
            qy->qy_stmtHandle = nullptr;
            complete(&qy->qy_genParm, st, c->errors);
            return;
        }
        registerStmt(*c, s);
        qy->qy_stmtHandle = s.get();
        qy->qy_tranHandle = c->tran ? c->tran.get() : nullptr;
        if (later) {
            // The statement runs in the caller's next IIapi_wait, as a
            // request in progress: its handle is out first, so that
            // another thread can cancel it.  The handle stays the caller's
            // to close, whatever the outcome.  A thread on its way out
            // runs it at once.
            qy->qy_genParm.gp_completed = FALSE;
            if (std::deque<PendingQuery> *pending = pendingQueries()) {
                pending->push_back(PendingQuery{qy, s, began});
            } else {
                runPending(PendingQuery{qy, s, began});
            }
            return;
        }
        complete(&qy->qy_genParm, st, c->errors);
    } catch (...) {
        completeInvalid(&qy->qy_genParm);
    }
}

II_VOID IIapi_batch(IIAPI_BATCHPARM *ba)
{
    if (!ba)
        return;
    try {
        LockedConn lc = queryConnection(ba->ba_connHandle, ba->ba_tranHandle);
        if (!lc.conn) {
            completeInvalid(&ba->ba_genParm);
            return;
        }
        const std::shared_ptr<Conn> &c = lc.conn;
        std::shared_ptr<Stmt> batch;
        if (ba->ba_stmtHandle) {
            batch = findStmt(ba->ba_stmtHandle);
            if (!batch || batch->conn != c || !batch->isBatch) {
                completeInvalid(&ba->ba_genParm);
                return;
            }
        }
        c->errors->clear();
        std::shared_ptr<Stmt> s;
        IIAPI_STATUS st = guarded(*c->errors, [&]() {
            s = addToBatch(c, batch, *ba);
            return IIAPI_ST_SUCCESS;
        });
        if (st == IIAPI_ST_SUCCESS && !batch)
            registerStmt(*c, s);
        if (st == IIAPI_ST_SUCCESS) {
            ba->ba_stmtHandle = s.get();
            ba->ba_tranHandle = c->tran ? c->tran.get() : nullptr;
        }
        complete(&ba->ba_genParm, st, c->errors);
    } catch (...) {
        completeInvalid(&ba->ba_genParm);
    }
}

II_VOID IIapi_getDescriptor(IIAPI_GETDESCRPARM *gd)
{
    if (!gd)
        return;
    try {
        gd->gd_descriptorCount = 0;
        gd->gd_descriptor = nullptr;
        statementRequest(&gd->gd_genParm, gd->gd_stmtHandle,
                         [&](Stmt &s) { return getDescriptors(s, gd); });
    } catch (...) {
        completeInvalid(&gd->gd_genParm);
    }
}

II_VOID IIapi_setDescriptor(IIAPI_SETDESCRPARM *sd)
{
    if (!sd)
        return;
    try {
        statementRequest(&sd->sd_genParm, sd->sd_stmtHandle, [&](Stmt &s) {
            setDescriptors(s, *sd);
            return IIAPI_ST_SUCCESS;
        });
    } catch (...) {
        completeInvalid(&sd->sd_genParm);
    }
}

II_VOID IIapi_putParms(IIAPI_PUTPARMPARM *pp)
{
    if (!pp)
        return;
    try {
        statementRequest(&pp->pp_genParm, pp->pp_stmtHandle, [&](Stmt &s) {
            putParams(s, *pp);
            return IIAPI_ST_SUCCESS;
        });
    } catch (...) {
        completeInvalid(&pp->pp_genParm);
    }
}

II_VOID IIapi_getColumns(IIAPI_GETCOLPARM *gc)
{
    if (!gc)
        return;
    try {
        gc->gc_rowsReturned = 0;
        gc->gc_moreSegments = FALSE;
        statementRequest(&gc->gc_genParm, gc->gc_stmtHandle,
                         [&](Stmt &s) { return getColumns(s, gc); });
    } catch (...) {
        completeInvalid(&gc->gc_genParm);
    }
}

II_VOID IIapi_getQueryInfo(IIAPI_GETQINFOPARM *gq)
{
    if (!gq)
        return;
    try {
        statementRequest(&gq->gq_genParm, gq->gq_stmtHandle, [&](Stmt &s) { return getQueryInfo(s, gq); });
    } catch (...) {
        completeInvalid(&gq->gq_genParm);
    }
}

II_VOID IIapi_close(IIAPI_CLOSEPARM *cl)
{
    if (!cl)
        return;
    try {
        auto s = findStmt(cl->cl_stmtHandle);
        if (!s) {
            completeInvalid(&cl->cl_genParm);
            return;
        }
        auto conn = s->conn;
        std::lock_guard<ConnMutex> lk(conn->mu);
        if (s->released) {
            completeInvalid(&cl->cl_genParm);
            return;
        }
        closeStatement(*s);
        forgetStmt(*conn, s.get());
        keepForReuse(*conn, std::move(s));
        complete(&cl->cl_genParm, IIAPI_ST_SUCCESS, nullptr);
    } catch (...) {
        completeInvalid(&cl->cl_genParm);
    }
}

II_VOID IIapi_cancel(IIAPI_CANCELPARM *cn)
{
    if (!cn)
        return;
    try {
        auto s = findStmt(cn->cn_stmtHandle);
        if (!s) {
            completeInvalid(&cn->cn_genParm);
            return;
        }
        s->cancelled.store(true);
        // Interrupt the request in progress, if it is this statement's.
        auto slot = s->conn->cancel;
        {
            std::lock_guard<std::mutex> lk(slot->mu);
            slot->cancelling.store(true);
            if (slot->busy.load() == s.get())
                sendCancel(slot->cancel.get());
            slot->cancelling.store(false);
        }
        complete(&cn->cn_genParm, IIAPI_ST_SUCCESS, nullptr);
    } catch (...) {
        completeInvalid(&cn->cn_genParm);
    }
}

II_VOID IIapi_getErrorInfo(IIAPI_GETEINFOPARM *ge)
{
    if (!ge)
        return;
    try {
        auto e = reg().get<ErrorSet>(ge->ge_errorHandle, Kind::Errors);
        if (!e) {
            ge->ge_status = initialised() ? IIAPI_ST_INVALID_HANDLE : IIAPI_ST_NOT_INITIALIZED;
            return;
        }
        std::lock_guard<std::mutex> lk(e->mu);
        if (e->next >= e->records.size()) {
            ge->ge_status = IIAPI_ST_NO_DATA;
            return;
        }
        const ErrorRecord &r = e->records[e->next++];
        ge->ge_type = r.type;
        std::memset(ge->ge_SQLSTATE, 0, sizeof ge->ge_SQLSTATE);
        std::memcpy(ge->ge_SQLSTATE, r.sqlstate.data(), std::min<size_t>(r.sqlstate.size(), 5));
        ge->ge_errorCode = r.native;
        // The server's text as it is, in the server's character set
        // (UTF-8), like every other text the library hands out.
        e->message.assign(r.message.begin(), r.message.end());
        e->message.push_back('\0');
        ge->ge_message = e->message.data();
        ge->ge_serverInfoAvail = FALSE;
        ge->ge_serverInfo = nullptr;
        ge->ge_status = IIAPI_ST_SUCCESS;
    } catch (...) {
        ge->ge_status = IIAPI_ST_FAILURE;
    }
}

II_VOID IIapi_wait(IIAPI_WAITPARM *wt)
{
    if (!wt)
        return;
    wt->wt_status = initialised() ? IIAPI_ST_SUCCESS : IIAPI_ST_NOT_INITIALIZED;
    std::deque<PendingQuery> *pending = pendingQueries();
    if (!pending || pending->empty())
        return;
    const PendingQuery q = std::move(pending->front());
    pending->pop_front();
    runPending(q);
}

II_VOID IIapi_convertData(IIAPI_CONVERTPARM *cv)
{
    if (!cv)
        return;
    // The fields of a date or timestamp, asked once per fetched value of one:
    // straight to them.  Every other case, a NULL or a missing buffer among
    // them, takes the general conversion.
    if (cv->cv_dstDesc.ds_dataType == IIAPI_DTPARTS_TYPE && !cv->cv_srcValue.dv_null &&
        cv->cv_srcValue.dv_value && cv->cv_dstValue.dv_value) {
        IIAPI_DATAVALUE &out = cv->cv_dstValue;
        out.dv_null = FALSE;
        IIAPI_DTPARTS parts;
        if (cv->cv_dstDesc.ds_length < sizeof parts ||
            !dateTimeParts(cv->cv_srcDesc, cv->cv_srcValue.dv_value, cv->cv_srcValue.dv_length, &parts)) {
            cv->cv_status = IIAPI_ST_ERROR;
            return;
        }
        std::memcpy(out.dv_value, &parts, sizeof parts);
        out.dv_length = sizeof parts;
        cv->cv_status = IIAPI_ST_SUCCESS;
        return;
    }
    try {
        cv->cv_status = convertValue(cv);
    } catch (const std::bad_alloc &) {
        cv->cv_status = IIAPI_ST_OUT_OF_MEMORY;
    } catch (...) {
        cv->cv_status = IIAPI_ST_FAILURE;
    }
}

II_VOID IIapi_registerXID(IIAPI_REGXIDPARM *rg)
{
    if (!rg)
        return;
    try {
        if (!initialised()) {
            rg->rg_status = IIAPI_ST_NOT_INITIALIZED;
            return;
        }
        if (rg->rg_tranID.ti_type != IIAPI_TI_XAXID && rg->rg_tranID.ti_type != IIAPI_TI_IIXID) {
            rg->rg_status = IIAPI_ST_ERROR;
            return;
        }
        auto t = std::make_shared<TranId>();
        t->id = rg->rg_tranID;
        rg->rg_tranIdHandle = reg().add(t);
        rg->rg_status = IIAPI_ST_SUCCESS;
    } catch (const std::bad_alloc &) {
        rg->rg_status = IIAPI_ST_OUT_OF_MEMORY;
    } catch (...) {
        rg->rg_status = IIAPI_ST_FAILURE;
    }
}

II_VOID IIapi_releaseXID(IIAPI_RELXIDPARM *rl)
{
    if (!rl)
        return;
    try {
        if (!reg().find(rl->rl_tranIdHandle, Kind::TranId)) {
            rl->rl_status = initialised() ? IIAPI_ST_INVALID_HANDLE : IIAPI_ST_NOT_INITIALIZED;
            return;
        }
        reg().remove(rl->rl_tranIdHandle);
        rl->rl_status = IIAPI_ST_SUCCESS;
    } catch (...) {
        rl->rl_status = IIAPI_ST_FAILURE;
    }
}

II_VOID IIapi_prepareCommit(IIAPI_PREPCMTPARM *pr)
{
    if (!pr)
        return;
    try {
        // A branch that wrote nothing is ended instead: IIAPI_ST_NO_DATA
        // (the resource manager's read-only answer).
        transactionRequest(&pr->pr_genParm, pr->pr_tranHandle,
                           [](Conn &conn) -> IIAPI_STATUS { return conn.prepareBranch() ? IIAPI_ST_SUCCESS : IIAPI_ST_NO_DATA; });
    } catch (...) {
        completeInvalid(&pr->pr_genParm);
    }
}

}  // extern "C"
