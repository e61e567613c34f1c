// The objects behind OpenAPI handles and the registry that validates them.
//
// A handle is the address of its object.  Every live object is in the
// registry, which owns it through a shared_ptr: a handle is looked up there
// before it is used, so a NULL, stale or foreign pointer, or one of the wrong
// kind, is reported as INVALID_HANDLE and never dereferenced.  A request keeps
// its own shared_ptr while it runs, so a handle released by another thread does
// not vanish under it.  The object of a closed statement or an ended
// transaction that nothing holds any more serves the next one of its
// connection, at the same address, as a new object may come to have the
// address of a freed one.
//
// Locking: requests on a connection and on its statements and transaction hold
// the connection's mutex for their whole length (the library's callers
// serialise per connection anyway).  IIapi_cancel is the exception: it takes
// only the connection's cancel slot, so that it can interrupt a request that
// another thread has in progress.
#pragma once

#include "errors.h"
#include "sql_text.h"
#include "type_map.h"
#include "values.h"
#include "zone.h"

#include "openapi/iiapi.h"

#include <libpq-fe.h>
#include <pthread.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <thread>
#include <condition_variable>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace iiapi {

struct PGresultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
using PGresultPtr = std::unique_ptr<PGresult, PGresultDeleter>;
struct PGconnDeleter {
    void operator()(PGconn *c) const { PQfinish(c); }
};
using PGconnPtr = std::unique_ptr<PGconn, PGconnDeleter>;
struct PGcancelDeleter {
    void operator()(PGcancel *c) const { PQfreeCancel(c); }
};
using PGcancelPtr = std::unique_ptr<PGcancel, PGcancelDeleter>;

enum class Kind : uint8_t { Env, Conn, Tran, Stmt, Errors, TranId };

struct Handle {
    explicit Handle(Kind k) : kind(k) {}
    virtual ~Handle() = default;
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    const Kind kind;
};

// The messages of the last request on a handle: IIapi_getErrorInfo hands them
// out one at a time, each in a writable copy owned here until the next request.
struct ErrorSet : Handle {
    ErrorSet() : Handle(Kind::Errors) {}
    std::mutex mu;
    std::vector<ErrorRecord> records;
    size_t next = 0;
    std::vector<char> message;
    // Whether records holds any: most requests end with none, and neither
    // their clear nor their completion needs the lock then.
    std::atomic<bool> any{false};
    // Whether the handle is in the registry: it goes there when a request
    // first hands it out (complete), not before.
    std::atomic<bool> listed{false};

    void set(std::vector<ErrorRecord> recs);
    // Every request clears its handle's messages, and most have none: that
    // look is inline, the clearing apart.
    void clear()
    {
        if (any.load())
            clearRecords();
    }

private:
    void clearRecords();
};

// The registry's lock.  Every request takes it to find its handle, and
// holds it for one look-up in a hash map (or the insert or removal of a
// node), so a thread that finds it taken spins, yielding, instead of
// sleeping: taking and releasing it are one atomic operation each, where a
// mutex's are calls into the C library.
class RegistryLock {
public:
    void lock() noexcept
    {
        while (held_.exchange(true, std::memory_order_acquire))
            while (held_.load(std::memory_order_relaxed))
                std::this_thread::yield();
    }
    void unlock() noexcept { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

// The connection's lock: taken by every request, again by the same thread
// where a request calls another (recursive), and hardly ever contended (the
// library's callers serialise per connection).  Taking and releasing it
// uncontended is one atomic operation each, with no call into the C
// library; a thread that finds it held sleeps on its state (a futex),
// woken by the release.
class ConnMutex {
public:
    void lock() noexcept
    {
        const pthread_t me = pthread_self();
        if (owner_.load(std::memory_order_relaxed) == me) {
            ++depth_;  // only the owner sees itself there
            return;
        }
        int held = 0;
        if (!state_.compare_exchange_strong(held, 1, std::memory_order_acquire)) {
            // 2: held, and a thread may be waiting (its release wakes one).
            if (held != 2)
                held = state_.exchange(2, std::memory_order_acquire);
            while (held != 0) {
                state_.wait(2, std::memory_order_relaxed);
                held = state_.exchange(2, std::memory_order_acquire);
            }
        }
        owner_.store(me, std::memory_order_relaxed);
        depth_ = 1;
    }
    void unlock() noexcept
    {
        if (--depth_ > 0)
            return;
        owner_.store(pthread_t{}, std::memory_order_relaxed);
        if (state_.exchange(0, std::memory_order_release) == 2)
            state_.notify_one();
    }

private:
    std::atomic<int> state_{0};  // 0 free, 1 held, 2 held and maybe waited for
    std::atomic<pthread_t> owner_{};
    unsigned depth_ = 0;
};

class Registry {
public:
    // Made when the library is loaded, and never destroyed: it outlives
    // every static destructor.  Inline, as every request asks for it.
    static Registry &instance() { return *instance_; }
    void *add(std::shared_ptr<Handle> h);
    std::shared_ptr<Handle> find(const void *h, Kind k);
    template <typename T>
    std::shared_ptr<T> get(const void *h, Kind k)
    {
        return std::static_pointer_cast<T>(find(h, k));
    }
    void remove(const void *h);

private:
    using Map = std::unordered_map<const void *, std::shared_ptr<Handle>>;
    // Nodes of removed handles, kept for the next ones: every statement
    // and transaction adds two handles and removes them again.
    static constexpr size_t kSpareNodes = 16;

    Registry() { spare_.reserve(kSpareNodes); }
    static Registry *const instance_;

    RegistryLock mu_;
    Map map_;
    std::vector<Map::node_type> spare_;  // never beyond its reserved size
};

// Takes an error handle out of the registry, if it was ever handed out.
inline void forgetErrors(const std::shared_ptr<ErrorSet> &errors)
{
    if (errors && errors->listed.load())
        Registry::instance().remove(errors.get());
}

struct Conn;
struct Stmt;

struct Env : Handle {
    Env() : Handle(Kind::Env) {}
    std::shared_ptr<ErrorSet> errors;
    std::mutex mu;
    int segmentLength = 8192;
    std::vector<std::weak_ptr<Conn>> conns;
};

struct Tran : Handle {
    Tran() : Handle(Kind::Tran) {}
    std::shared_ptr<ErrorSet> errors;
    std::weak_ptr<Conn> conn;
};

struct TranId : Handle {
    TranId() : Handle(Kind::TranId) {}
    IIAPI_TRAN_ID id{};
};

// A statement prepared on the server: the library's name for it, the text it
// was made from and its description.  Kept by text so that preparing the same
// text again (the agent does after every transaction end) costs no round trip.
//
// A prepare request carries no parameter types, so the statement is first
// prepared with the types that the server infers (text where it cannot).  The
// parameters' descriptors then tell their Ingres types at every execution;
// where these differ from the inferred ones the statement is prepared again
// with them (once for each set of types), so that the server reads the value
// as the type the application gave it, as Ingres does.
struct Prepared {
    std::string source;  // the Ingres text it was prepared from
    std::string key;  // the rewritten text it is found by (before tid was left out of its * and natural joins)
    std::string shape;  // key with its literals left out (see openCursor), made when first needed
    std::string serverName;
    sql::Rewritten rw;
    std::vector<Oid> paramTypes;          // as the server prepared it
    // Conn::paramTarget of each of paramTypes (see Conn::paramTargets).
    std::vector<ParamTarget> targets;
    std::vector<Oid> fieldTypes;          // the result's columns as PostgreSQL described them
    std::vector<ColumnType> cols;
    std::vector<int> pgIndex;             // result column of each described column
    std::vector<std::string> names;
    uint64_t epoch = 0;
    // Whether its last cursor's rows all came with its first batch (-1: not
    // known yet): then, in autocommit, the next one is opened in the
    // server's own transaction (see Conn::ownTransaction).
    int8_t fitsFirstBatch = -1;
    // The same of its last result read inside a transaction without
    // autocommit, where a result that fitted comes whole next time.
    int8_t fitsInTransaction = -1;
    // Whether it is a locking read (FOR UPDATE, FOR SHARE, ...; -1: not
    // looked at yet), which a cursor WITH HOLD cannot be.
    int8_t locksRows = -1;
    // The same statement prepared with other parameter types; null for types
    // that the server refused (the inferred ones serve then).
    std::map<std::vector<Oid>, std::shared_ptr<Prepared>> typed;
    // The statement that the last execution's parameter descriptors chose
    // (typed null: this one), and what of them chose it: each parameter's
    // type and length.
    struct Choice {
        bool known = false;
        std::vector<std::pair<IIAPI_DT_ID, II_UINT2>> declared;
        std::shared_ptr<Prepared> typed;
    } lastChoice;
};

// What is known of a relation's columns: NOT NULL and ii_compat domains.
struct RelColumn {
    bool notNull = false;
    std::string domain;
    bool rowId = false;  // the row identifier tid (see the compatibility schema)
};
struct RelInfo {
    std::map<int, RelColumn> columns;  // by attnum
};
struct TypeInfo {
    std::string name;
    char typtype = 'b';
    Oid base = 0;
    bool ours = false;  // a domain of ii_compat
};

// The row count of a command's tag as PQcmdTuples gives it (its digits, or
// empty: -1).  Read by hand: strtol's locale handling costs more than the
// few digits.
inline int64_t tagRowCount(const char *n)
{
    if (!n || !*n)
        return -1;
    int64_t v = 0;
    const char *end = n;
    while (*end >= '0' && *end <= '9')
        ++end;
    std::from_chars(n, end, v);
    return v;
}

// What one statement of an IIapi_batch came to: its row count, or its error.
struct BatchOutcome {
    int64_t rowCount = -1;  // -1: none reported
    std::vector<ErrorRecord> error;
};

// One command of a batch sent to the server in pipeline mode.
struct Cmd {
    enum class Op { Query, Prepare, Describe, ExecPrepared } op = Op::Query;
    std::string sql;   // Query, Prepare: the text; Describe, ExecPrepared: the statement name
    std::string name;  // Prepare: the statement name
    std::vector<Oid> types;
    std::vector<PgParam> params;
    bool binaryResult = true;
    bool secretParams = false;  // the request log shows no parameter values
    // Query, Prepare: the server reads the text in the sql_standard
    // interval style (Rewritten::signedIntervalText), set around it.
    bool standardIntervals = false;
    // Rows read whole, one at a time: past this many bytes of values the
    // server is asked to stop, and a command it stopped answers "stopped"
    // (an empty result with status PGRES_EMPTY_QUERY).  0: read as libpq does.
    size_t wholeUpTo = 0;
    // Inside a transaction the stop is the command's failure (the server's
    // cancel), which undoes it as any failed statement; Conn::wholeStopped
    // tells it from other failures.
    bool stopFails = false;
};

// The cancel slot of a connection: the statement whose request is running,
// the libpq cancel object, and the cancel requests still on their way.
//
// A cancel request travels on a connection of its own to the postmaster,
// which signals the session's server process (twice: the process and its
// group) and then closes that connection.  Once PQcancel has returned, the
// signals are pending in the server process, which takes them before it
// reads another command, and a cancel that finds no command running is
// dropped when the next command is read.  A cancel still on its way,
// though, can reach the next command.  So a request is never sent while a
// cancel of this connection is on its way: IIapi_cancel cancels under the
// slot's lock, which the request in progress takes before it ends, and the
// cancel sent from a thread of its own after a time limit is counted in
// `inFlight` until it is answered.
// Sends a cancel request (PQcancel) with SIGPIPE blocked in the calling
// thread: PQcancel writes to its socket without MSG_NOSIGNAL, and a server
// that closes that connection first (one that is stopping) would raise the
// signal, whose default action ends the application.  A SIGPIPE it raised
// is taken before the thread's mask is restored.  False when the request
// could not be sent (or `cancel` is null).
bool sendCancel(PGcancel *cancel);

// The statement in progress (`busy`) is set and cleared by the request
// without the lock: IIapi_cancel raises `cancelling` under the lock before
// it looks at `busy`, and the request, having cleared `busy`, looks at
// `cancelling` (both sequentially consistent): either IIapi_cancel sees the
// request gone and sends nothing, or the request sees the cancel and takes
// the lock, which waits until it has been sent.
struct CancelSlot {
    std::mutex mu;
    std::condition_variable answered;
    PGcancelPtr cancel;
    std::atomic<const Stmt *> busy{nullptr};
    std::atomic<bool> cancelling{false};
    // The request in progress ends: once this returns, no cancel of it is
    // being sent.
    void leave()
    {
        busy.store(nullptr);
        if (cancelling.load()) {
            std::lock_guard<std::mutex> wait(mu);
        }
    }
    // Changed under mu; read without it where no cancel is on its way (the
    // usual case) needs no lock.
    std::atomic<int> inFlight{0};
};

struct Conn : Handle {
    Conn() : Handle(Kind::Conn) {}
    ~Conn() override;

    std::weak_ptr<Env> env;
    std::weak_ptr<Conn> self;
    std::shared_ptr<ErrorSet> errors;
    ConnMutex mu;
    int id = 0;

    // Connect parameters.
    std::string role;
    std::string rolePassword;  // wiped when the session has opened
    std::string effectiveUser;
    std::string group;
    // Milliseconds a command may run (0: no limit).  The server enforces it
    // (statement_timeout, set at the head of every batch once the session
    // has had a limit); a wait for the server that lasts well beyond it
    // cancels the command from here, and timedOut says so.
    int timeoutMs = 0;
    bool timeoutsUsed = false;
    bool timedOut = false;
    // A time by which the request in progress must have its answer, or the
    // session is given up (S1T00, then lost): the end of the login's time,
    // from the connect until a time limit is set, and of a disconnect's
    // rollback.  No cancel is sent: the server ends the session as the
    // connection closes.
    std::optional<std::chrono::steady_clock::time_point> giveUpAt;
    int giveUpAfterMs = 0;
    bool inLogin = false;  // giveUpAt is the end of the login's time

    // The session, and its second session when one has been opened (see
    // sideSession).
    PGconnPtr pg;
    std::unique_ptr<Conn> side;
    // The sized types (kind, length) made or found by makeSizedTypes.
    std::set<std::pair<std::string, int>> sizedTypesMade;
    std::shared_ptr<CancelSlot> cancel = std::make_shared<CancelSlot>();
    bool broken = false;
    std::string lostWhy;  // what the server or the socket said when the connection was lost
    bool givenUp = false;  // lost because the server stopped answering (giveUp)
    bool serverEndedSession = false;  // the server said so (FATAL), rather than the link failing unannounced
    int apiLevel = IIAPI_LEVEL_5;
    TypeSettings types;
    std::string user, database;
    bool ownSchema = true;  // the user has the schema of its name, where its tables go
    Oid ingresDate = 0;

    // The transaction: the handle the agent holds, and whether BEGIN has been
    // sent (a transaction starts on the server with its first statement).
    // The object of an ended transaction serves the next one once nothing
    // else holds it (spareTran; in autocommit every statement is one).  The
    // spare stays in the registry, where the next transaction would put it
    // again under the same handle: a request on it finds it and is refused
    // as on a handle that is gone (see dropSpareTran).
    std::shared_ptr<Tran> tran, spareTran;
    bool serverTxn = false;
    uint64_t txnSerial = 0;  // grows at every BEGIN and every transaction end
    // txnSerial when a failure rolled the open transaction back (0: never).
    uint64_t abandonedAt = 0;
    uint64_t roundTrips = 0;  // batches exchanged with the server (the request log counts them)
    uint64_t rollbacksTo = 0;  // ROLLBACK TO statements of the application
    std::string isolation, access;
    // Autocommit (IIapi_autocommit): a statement that runs while no
    // transaction is open on the server is a transaction of its own, in
    // the server's implicit transaction (see ownTransaction).  autoTran is
    // the handle that turns it off.
    bool autocommit = false;
    std::shared_ptr<Tran> autoTran;
    // The session's own transaction characteristics (default_transaction_*
    // as read at connect, in upper case as `isolation` writes the level): an
    // implicit transaction has them.
    std::string defaultIsolation = "READ COMMITTED";
    bool defaultReadOnly = false;
    // statement_timeout as the session has it, when known; timeoutInTxn:
    // it was set inside the open transaction, whose rollback takes it back.
    std::optional<int> serverTimeout;
    bool timeoutInTxn = false;
    // The session's lock wait (SET LOCKMODE SESSION WHERE TIMEOUT), as
    // lock_timeout in milliseconds (0: without limit).  lockTimeoutDue: the
    // next batch sets it (given since, or taken back with the transaction it
    // was set in); lockTimeoutInTxn: it was set inside the open transaction.
    int lockTimeoutMs = 0;
    bool lockTimeoutDue = false;
    bool lockTimeoutInTxn = false;
    // Statement texts by their shape (literals left out): whether the last
    // cursor of that shape had all its rows in its first batch.
    std::unordered_map<std::string, bool> shapeFits;
    // Rewritings by the shape of the Ingres text: the rewritten text, and
    // the places (offset, size) in it of the literals, to be replaced by
    // another text's of that shape.
    struct RewriteTemplate {
        sql::Rewritten rw;
        std::vector<std::pair<size_t, size_t>> literals;
    };
    std::unordered_map<std::string, RewriteTemplate> rewrites;
    // The last text of a cursor's open that was read for the statement it
    // names (see openedName).
    struct OpenedName {
        bool read = false;
        bool named = false;
        std::string text, name;
    } lastOpened;
    // CLOSE of cursors WITH HOLD, which outlive their transaction: sent with
    // the next batch, in a transaction or not.
    std::vector<std::string> heldClose;
    // The XA branch that the transaction belongs to (its gid, empty when
    // none), and whether it is prepared: then the session has no transaction
    // of its own, and commit and rollback end the branch by its gid.
    std::string branchGid;
    bool branchPrepared = false;
    // The gid of the branch that the session claimed last (xa::claimBranch),
    // empty when none: its advisory lock is held until the session ends or
    // claims another.
    std::string branchClaim;
    // The server ended the branch's transaction on its own (a failure that
    // could not be undone to the statement's savepoint): its work is gone, so
    // the branch can only be rolled back.
    bool branchLost = false;
    ErrorRecord branchLostWhy;
    // A schema change of the branch left its notice (the schema's
    // ddl_notice) to the commit of the prepared branch; also set for a
    // prepared branch attached to, whose changes are not known.
    bool branchDdl = false;

    // Prepared statements by the agent's names (they end with the transaction,
    // as Ingres's do) and by text (kept across transactions).
    std::unordered_map<std::string, std::shared_ptr<Prepared>> named;
    std::list<std::shared_ptr<Prepared>> byText;  // most recent first
    std::vector<std::shared_ptr<Prepared>> retired;  // deallocated once no name holds them
    uint64_t epoch = 0;  // grows with every DDL statement of this session
    // A DDL statement ran in the open transaction: a rollback (of the
    // transaction, or to a savepoint) may take its change back, which no
    // notice announces, and drops the descriptions made since.
    bool ddlInTxn = false;
    int preparedSeq = 0, cursorSeq = 0;

    // Commands that wait for the next batch: CLOSE of cursors, DEALLOCATE.
    std::vector<std::string> deferredClose, deferredDealloc;
    // Of the last batch that failed, the caller's command it failed at (its
    // index among the caller's commands), or kNoFailure when the failure came
    // before them.
    static constexpr size_t kNoFailure = static_cast<size_t>(-1);
    size_t failedAt = kNoFailure;
    // Set when a command read whole was stopped as its failure
    // (Cmd::stopFails); its caller clears it before the run.
    bool wholeStopped = false;

    std::unordered_map<Oid, RelInfo> relations;
    std::unordered_map<Oid, TypeInfo> typeCache;

    // The open statements, each at its `slot`.
    std::vector<Stmt *> stmts;
    // The object of the last statement closed, for the next one (see Stmt).
    std::shared_ptr<Stmt> spareStmt;

    // Sends the batch and reads one result per command (NULL for a command that
    // the pipeline skipped after an error).  Throws on a broken connection.
    // A batch of cursor rows asked for ahead is read first.
    std::vector<PGresultPtr> exchange(std::vector<Cmd> &cmds, const Stmt *busy);

    // Runs a batch as one statement: inside the transaction (BEGIN sent first
    // when needed) and under an internal savepoint when a transaction is open,
    // so that a failure undoes this statement only.  Throws the first error.
    // ownTxn: in autocommit, the batch may be a transaction of its own (a
    // statement the caller will not want to undo after it has run).
    std::vector<PGresultPtr> run(std::vector<Cmd> cmds, bool needsTxn, const Stmt *busy, bool ownTxn = false);
    // Whether a batch run now with ownTxn is its own transaction.
    bool ownTransaction() const;
    // Whether bookkeeping waits to go ahead of the next statement (a time
    // limit, closes, deallocations).
    bool hasAhead() const;
    // Whether that transaction is the server's implicit one (the session has
    // the characteristics asked for): no BEGIN and COMMIT around the batch.
    bool implicitTransaction() const;
    // In autocommit, makes the transaction characteristics asked for
    // (isolation, access) the session's own, so that a statement's implicit
    // transaction has them; where that fails, BEGIN carries them.
    void adoptCharacteristics();
    // The transaction on the server ended; committed or rolled back.
    void serverTxnEnded(bool committed);
    // In autocommit, commits the server transaction that a cursor's open
    // began for itself alone, once every row of the cursor came with its
    // first batch: no lock nor snapshot stays on the server while the rows
    // are read.  The transaction handle stays the caller's (its commit then
    // finds nothing open on the server).
    void commitCursorTransaction();

    // The guard of a batch in an open transaction: the internal savepoint set
    // and released (Statement), set only (NoRelease: for ROLLBACK TO and
    // RELEASE of the application's savepoints, which end it themselves), or
    // none (SAVEPOINT of the application's, which must not be released by ours).
    //
    // A Statement's savepoint is not released after it: it stays, and the
    // next statement's is set inside it, so that a statement costs one
    // command more, not two.  A failed statement is rolled back to its own
    // savepoint (the newest), which is released then.  The chain's first
    // savepoint has a name of its own, and its RELEASE ends the chain at
    // once: before the chain grows past kChainMost, and before any
    // savepoint command of the application, so that the application's
    // savepoints and the chain never interleave.
    enum class Guard { Statement, NoRelease, None };
    static constexpr size_t kChainMost = 16;
    size_t chainDepth = 0;     // savepoints of the chain open on the server
    uint64_t chainSerial = 0;  // txnSerial of the transaction they are in
    std::vector<PGresultPtr> runGuarded(std::vector<Cmd> cmds, bool needsTxn, Guard guard,
                                        const Stmt *busy, bool ownTxn = false);

    // The next batch of a cursor's rows can be asked for before it is needed,
    // so that the server produces it while the application reads the rows it
    // has: the FETCH (under the internal savepoint, as always) is sent and its
    // results stay on the connection until the cursor wants them or anything
    // else is sent; then they are read into the statement's `ahead`.
    void fetchAhead(Stmt &s, int rows);

    // The statements of an IIapi_batch go to the server as they are queued
    // (queueBatch), so that it runs them while the next are put together;
    // the batch's end and the results wait until the batch runs (runBatch),
    // which makes it one round trip.  All run under the internal savepoint,
    // so that a failure undoes that statement alone and leaves the ones
    // before it done; the statements after a failure do not run.  One
    // outcome for each statement that ran.  Anything else the connection
    // is asked to do before the batch runs, or the batch's close, takes the
    // statements sent back (withdrawBatch): the server undoes them and the
    // batch keeps them, to send when it runs, as if they had waited.
    void queueBatch(Stmt &s, Cmd cmd);
    std::vector<BatchOutcome> runBatch(Stmt &s);
    void forgetBatch(const Stmt *s);
    void withdrawBatch();
    void collectAhead();
    void forgetAhead(const Stmt *s);

    // The command that sets the server's limit of the batch's commands.
    Cmd timeLimit() const;
    Cmd lockLimit() const;  // SET lock_timeout as the session asked for it

    // Runs quiet bookkeeping queries (catalog look-ups) that cannot fail.
    std::vector<PGresultPtr> lookup(std::vector<Cmd> cmds);

    // The message of a failed result: a command that the time limit cancelled
    // reports the expired limit, not the cancel.
    ErrorRecord failure(const PGresult *res);

    // The transaction handle, made when there is none (*created set then).
    void ensureTran(bool *created);
    void dropTran();
    // Takes the spare transaction object out of the registry and drops it.
    void dropSpareTran();
    void endTran(bool commit);
    // The first phase of two-phase commit of the branch's transaction
    // (PREPARE TRANSACTION); the transaction handle stays for the second.
    // Throws when the server refuses, and the transaction is then gone.
    // False when the branch wrote nothing: then it is not prepared but
    // ended at once (read-only), and the handle's commit or rollback has
    // nothing left to do.
    bool prepareBranch();
    // Rolls back a transaction that a failure left unusable.
    // Rolls the open transaction back after a failure that it cannot
    // outlive; a branch keeps `why` for its refusals (refuseLostBranch).
    void abandonTransaction(const ErrorRecord &why = {});
    // After a statement of the application's that begins, ends, chains or
    // prepares the transaction (r its result, NULL when it failed): the
    // connection's transaction stands where the server's does.  True when
    // the statement failed and the transaction is gone with it.
    bool transactionStatementRan(const PGresult *r);
    // 40001 for a request of a branch whose work the server rolled back,
    // with the failure that did it.
    [[noreturn]] void refuseLostBranch() const;
    // Whether the server process `backend` of this connection's broken
    // link has ended (ended by a second session where the role may end it):
    // false when that cannot be seen within a few seconds.
    bool lostSessionEnded(int backend);
    // Ends the branch of a lost session, whose work the server rolled back
    // with it, and fails with the lost link (08S01).
    [[noreturn]] void failLostBranch();
    // The session's transaction is an XA branch: statements that would
    // begin, end or prepare it are refused (only the transaction manager
    // decides a branch), with 25S01 as ODBC's local commit is.
    bool inBranch() const { return !branchGid.empty(); }
    void refuseTransactionControl() const;
    // Refuses a statement of the kind in a branch: transaction control
    // (refuseTransactionControl), and LISTEN, UNLISTEN and NOTIFY, which the
    // server cannot prepare (0A000), before they touch the branch.
    void refuseInBranch(sql::StatementKind kind) const;
    void forgetTransactionObjects();
    void markDdl();
    // Sends the notice of schema changes that a branch committed in two
    // phases made.
    void announceDdl();
    // Takes the notices of schema changes that have reached the session
    // (LISTEN ii_compat_ddl): descriptions made before them are dropped.
    // Called before a description is reused, never while one is being made.
    void takeDdlNotices();

    // Relation and type information for describing results.
    void resolve(const std::vector<Oid> &relids, const std::vector<Oid> &typeOids);

    std::shared_ptr<Prepared> prepare(std::string_view ingresText);
    // Prepares p->rw.text as p->serverName with the parameter types given (0:
    // inferred; a parameter whose type the server cannot infer gets text) and
    // describes it.  Throws when the server refuses it.
    void prepareOnServer(Prepared &p, std::vector<Oid> types);
    // Computed text whose length its operands tell (sql::textBounds) is a
    // VARCHAR of that length, and a computed number whose digits they tell a
    // DECIMAL of them: text and numbers are (column, item of the select
    // list).
    void boundComputed(const sql::Rewritten &rw, const std::vector<std::pair<size_t, int>> &text,
                       const std::vector<std::pair<size_t, int>> &numbers, std::vector<ColumnType> *cols);
    // Computed text of a statement over the catalogs alone (described at the
    // default length) that may be longer than that whatever the names it
    // reads: long text, added to `computedText` to be bounded as any other.
    void widenCatalogText(const sql::Rewritten &rw, const std::vector<std::pair<size_t, int>> &items,
                          std::vector<std::pair<size_t, int>> *computedText, std::vector<ColumnType> *cols);
    // A SELECT with parameter markers that a cursor opens on its text (no
    // prepare before) is prepared in the same round trip as its first run
    // and kept by its text: the statement kept for rw.text, or null; and a
    // new one for it, not yet on the server (prepareInPassing's commands
    // prepare it, `described` takes the server's description and keeps it).
    // Null from the latter where it cannot be kept (too many markers).
    std::shared_ptr<Prepared> keptText(const std::string &text);
    std::shared_ptr<Prepared> textToKeep(const sql::Rewritten &rw);
    void described(Prepared &p, const PGresult *d);
    void keep(std::shared_ptr<Prepared> p);
    void describe(const PGresult *res, const sql::Rewritten &rw, std::vector<ColumnType> *cols,
                  std::vector<int> *pgIndex, std::vector<std::string> *names);
    ParamTarget paramTarget(Oid type);
    // The session's time zone as the server last reported it (TimeZone):
    // null while it is UTC, as the session starts, or when its rules
    // cannot be read (then a TIMESTAMP WITH TIME ZONE stays in UTC both
    // ways).  A zone the application sets is that of the values it reads
    // and of the zoneless values it writes.
    const ZoneRules *sessionZone();
    std::string zoneName = "UTC";
    std::shared_ptr<const ZoneRules> zone;
    // paramTarget of each of p's parameter types, made once and kept with
    // it; null while a type is not known for good (one that the type cache
    // has not seen yet may turn out a domain).
    const std::vector<ParamTarget> *paramTargets(Prepared &p);
    // The parameter values of a batch's statements once it has run, for
    // the values of the statements to come (pgParams): an array's rows take
    // values of the same sizes, whose room serves again.
    std::vector<std::vector<PgParam>> spareParams;
    // The room of a run's commands and of its results, kept for the next
    // run: most runs are one statement's command or two, and the vectors
    // (with their commands' parameter values, see spareParams) serve again
    // instead of being made and freed every time.  takeCmds hands out an
    // empty vector, takeResults one of n null results; recycle empties the
    // vector given (its results cleared) and keeps its room.
    std::vector<Cmd> takeCmds();
    void recycle(std::vector<Cmd> &cmds);
    std::vector<PGresultPtr> takeResults(size_t n);
    void recycle(std::vector<PGresultPtr> &res);
    std::string beginText() const;
    // Hands `add` the commands that begin the session's transaction.
    template <typename Add>
    void beginTransaction(Add &&add) const;
    void sweepRetired();
    void logResults(const std::vector<Cmd> &cmds, const std::vector<PGresultPtr> &res);

private:
    // Takes the transaction handle off the connection: kept as the spare (in
    // the registry still), or out of the registry when its error handle was
    // handed out.
    void releaseTran();
    // A batch with its transaction bookkeeping around the caller's commands.
    struct Guarded {
        std::vector<Cmd> batch;
        size_t lead = 0, count = 0;  // where the caller's commands are
        std::vector<size_t> inserted;  // positions among them of the bookkeeping's (ascending)
        bool began = false, wrapped = false;
        // The savepoint the batch sets (wrapped), where in the batch, and
        // whether it is a link of the statements' chain (Conn::chainDepth).
        const char *savepoint = nullptr;
        size_t savepointAt = 0;
        bool chained = false;
        bool own = false;         // a transaction of its own: implicit, or BEGIN ... COMMIT in the batch
        bool setsTimeout = false;  // the batch sets statement_timeout
        bool setsLockTimeout = false;  // the batch sets lock_timeout
    };
    Guarded guarded(std::vector<Cmd> cmds, bool needsTxn, Guard guard, bool ownTxn = false);
    // The caller's results of a guarded batch; on an error, undoes the
    // statement (or the transaction it began) and throws.
    std::vector<PGresultPtr> settle(Guarded &g, std::vector<PGresultPtr> res);
    void send(std::vector<Cmd> &cmds);
    std::vector<PGresultPtr> receive(std::vector<Cmd> &cmds, const Stmt *busy);
    // Waits until the next result can be read without blocking.  With a
    // time limit, a wait that outlasts it by cancelMargin() cancels the
    // command from here, and `deadline` moves on by cancelWait() (again as
    // anything comes); a server silent that long is given up (giveUp).
    // While the request of a cancelled statement (`busy`) runs, the cancel
    // is sent again at `cancelAgain` and then every kCancelRepeat: a cancel
    // that reaches the server before the command has begun is dropped there.
    void awaitResult(std::chrono::steady_clock::time_point &deadline, bool &cancelled, const Stmt *busy,
                     std::chrono::steady_clock::time_point &cancelAgain);
    // A request waits for the server's own timeout up to cancelMargin()
    // past the limit, then sends a cancel and waits cancelWait() for its
    // effect (see session.cpp).
    std::chrono::milliseconds cancelMargin() const;
    std::chrono::milliseconds cancelWait() const;
    // The time a request waits for a cancel sent before it, still on its way,
    // to be answered.
    std::chrono::milliseconds graceTime() const;
    [[noreturn]] void lost(const std::string &why = {});
    // The server answered a request neither within the time limit nor to a
    // cancel: the session is given up.  Fails with the timeout (S1T00) and
    // the lost link (08S01).
    [[noreturn]] void giveUp();
    // The record of the timeout that gave the session up; `commit` when the
    // request was the commit, whose outcome is then not known.
    ErrorRecord givenUpTimeout(bool commit) const;

    // The last description made (describe), for the next result of the
    // same columns: a text of one shape that runs again is described once.
    // It holds while no schema change has come (epoch).
    struct Described {
        uint64_t epoch = 0;
        bool catalogStatement = false, selectListNamesTid = false;  // of the statement's rewriting
        std::vector<std::string> castDomains;
        // The text of a statement whose computed text its operands bound:
        // its description holds for that text alone.
        std::string boundText;
        struct Field {
            Oid type, table;
            int mod, column;
            std::string name;
        };
        std::vector<Field> fields;
        std::vector<ColumnType> cols;
        std::vector<int> pgIndex;
        std::vector<std::string> names;
        bool describes(const PGresult *res, const sql::Rewritten &rw, uint64_t now) const;
    };
    std::optional<Described> lastDescribed_;

    // The FETCH sent ahead whose results are not read yet.
    struct Ahead {
        Stmt *owner = nullptr;  // null once the statement is gone
        Guarded sent;
    };
    std::optional<Ahead> ahead_;
    // The batch whose statements are on their way, not yet ended.
    struct OpenBatch {
        Stmt *owner = nullptr;  // null once the statement is gone
        std::vector<Cmd> cmds;  // every command sent, the bookkeeping first
        std::vector<std::pair<size_t, size_t>> spans;  // each statement's commands in cmds
        bool began = false;  // its BEGIN starts the transaction
        // Its statement was cancelled: what the server still runs of it is
        // stopped rather than waited for when the batch is withdrawn.
        bool cancelled = false;
        // Adds one statement's commands after the others.
        void append(std::vector<Cmd> &&statement)
        {
            const size_t first = cmds.size();
            cmds.insert(cmds.end(), std::make_move_iterator(statement.begin()),
                        std::make_move_iterator(statement.end()));
            spans.emplace_back(first, cmds.size());
        }
    };
    std::optional<OpenBatch> batch_;
    // See takeCmds and takeResults: two vectors of commands, as a batch
    // with bookkeeping around the caller's commands holds two at once.
    std::vector<Cmd> spareCmds_[2];
    std::vector<PGresultPtr> spareResults_;
    // The commands of the last batch that ran: room made at once for the
    // next, which an array's rows make of the same size.
    size_t lastBatchCmds_ = 0;
    void openBatch(Stmt &owner);
    // Sends cmds[from...] without ending the pipeline's batch.
    void sendCmds(std::vector<Cmd> &cmds, size_t from);
    void endPipeline();
    // While unwanted rows are received: when they have not come by then,
    // the server is asked to stop producing them.
    std::optional<std::chrono::steady_clock::time_point> drainUntil_;
    // While a cancelled batch is withdrawn: the server is asked, again and
    // again, to stop the statement it runs (a cancel that reaches it between
    // two of the batch's statements is lost).
    bool stopServer_ = false;
};

// A value received through IIapi_putParms.
struct ParamValue {
    bool null = false;
    bool complete = false;
    std::string bytes;  // the value as sent (long values: the data of all segments)
};

// One row whose Ingres values are ready (a procedure's output row).
using IngresRow = std::vector<std::optional<std::string>>;

// What a statement holds of its query and result, but the results of the
// server (move-only, in Stmt): all of it starts afresh when the object
// serves the connection's next statement (Stmt::renew), its strings and
// vectors keeping their room.
struct StmtState {
    // Set, under the connection's lock, when the handle leaves the registry:
    // a request that found it before then sees it released once it holds
    // that lock.
    bool released = false;
    // The shape of the text that runs, for a statement without a prepared
    // one (which keeps its own); made when first asked.
    mutable std::string shape;
    IIAPI_QUERYTYPE type = IIAPI_QT_QUERY;
    std::string text;

    // What runs: a prepared statement, or rewritten text.
    std::shared_ptr<Prepared> prepared;
    sql::Rewritten rw;
    bool prepareOnly = false;  // a "prepare ... into sqlda" request

    // Parameters.
    bool awaitingParams = false;
    std::vector<IIAPI_DESCRIPTOR> paramDescs;
    std::vector<std::string> paramNames;
    std::vector<ParamValue> params;
    size_t nextParam = 0;
    bool descriptorsSet = false;

    // The result.
    std::vector<ColumnType> cols;
    std::vector<int> pgIndex;
    std::vector<std::string> names;
    std::vector<IIAPI_DESCRIPTOR> descs;
    bool hasResult = false;
    std::vector<IngresRow> ingresRows;  // used instead of rows when not empty
    bool ingresResult = false;
    int row = 0;
    int column = 0;  // next column of the current row
    std::string cursor;
    bool cursorHeld = false;  // declared WITH HOLD, in a transaction of its own
    uint64_t cursorTxn = 0;
    uint64_t cursorRollbacks = 0;  // the connection's rollbacksTo when it was declared
    bool cursorLive = false;
    bool endOfRows = false;
    // The server failed the result after its first rows (an error in a row,
    // the time limit, a cancel): no rows follow, and getQueryInfo says so
    // apart from the end of the rows and from one value that could not be
    // delivered (which fails its row alone).
    bool resultFailed = false;
    int batch = 100;
    int64_t fetched = 0;
    // A batch (IIapi_batch): the statements queued until it runs (on their
    // way to the server, see Conn::queueBatch, or here once withdrawn from
    // it), then the outcome of each that ran, reported one by one.
    bool isBatch = false;
    bool batchRan = false;
    bool batchWithdrawn = false;  // the statements wait in batchQueue until the batch runs
    std::string batchExecText, batchExecName;  // the last "execute NAME" queued, and its NAME
    std::vector<std::vector<Cmd>> batchQueue;
    std::vector<bool> batchDdl;
    std::vector<BatchOutcome> batchOutcomes;
    size_t batchNext = 0;
    std::string longValue;
    size_t longOffset = 0;
    bool longActive = false;

    bool hasRowCount = false;
    int64_t rowCount = 0;
    bool hasProcReturn = false;
    int32_t procReturn = 0;

    // Makes every member as a new state has it, the strings and vectors
    // empty but keeping their room.  A member added here is added there too.
    void reset();
};

// A statement handle.  The object of a closed statement that nothing else
// holds any more serves its connection's next one (Conn::spareStmt), so
// that its buffers keep their room.
struct Stmt : Handle, StmtState {
    Stmt() : Handle(Kind::Stmt) {}
    std::shared_ptr<Conn> conn;  // null while the object is a spare
    std::shared_ptr<ErrorSet> errors;
    std::atomic<bool> cancelled{false};
    size_t slot = 0;  // where the connection's stmts has it
    PGresultPtr rows;  // the result's rows in hand (see StmtState::ingresRows)
    // Rows read ahead (Conn::fetchAhead): the next batch, or its error.
    struct Ahead {
        bool ready = false;
        int asked = 0;
        uint64_t txnSerial = 0;
        PGresultPtr rows;
        std::vector<ErrorRecord> error;  // not empty: the FETCH failed
    } ahead;

    // Makes the object that of a new statement: every part of its state
    // as a new one has it, its buffers empty but keeping their room.
    void renew();
};

// The library's global state: initialisation count and environments.
struct Library {
    static Library &instance();
    std::mutex mu;
    int initCount = 0;
    std::vector<std::shared_ptr<Env>> envs;
    std::atomic<int> connSeq{0};
};

void buildDescriptors(Stmt &s);

// Fails a statement that would change a session setting the statements'
// text is written for (sql::changedFixedSetting).
void refuseFixedSettingChange(std::string_view text);

}  // namespace iiapi
