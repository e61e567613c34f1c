// Sessions: the libpq connection of an OpenAPI connection, driven in pipeline
// mode so that a statement and its bookkeeping (BEGIN, the internal savepoint,
// deferred cursor closes) travel in one round trip; Ingres transaction
// semantics on top of it; prepared statements; and the catalog look-ups that
// describing a result needs.
//
// Transactions: the agent's transaction handle exists from the first query
// until commit or rollback, but BEGIN goes to the server only with the first
// statement that needs it, so a prepare or a session statement costs nothing
// and a commit of a transaction that did no work needs no round trip.  Inside
// an open transaction every statement runs under the savepoint "ii:stmt" (a name
// an Ingres application cannot write): when it fails, ROLLBACK TO undoes it
// alone and the transaction stays usable, as Ingres undoes a failed statement.
#include "objects.h"
#include "request_log.h"
#include "stars.h"
#include "statement.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>
#include <thread>

namespace iiapi {

namespace {

constexpr const char *kSavepoint = "\"ii:stmt\"";
// The chain of statements' savepoints (Conn::Guard): its first link, and
// every other.
constexpr const char *kChainFirst = "\"ii:chain\"";
constexpr const char *kChainLink = "\"ii:link\"";
// How long a session whose link broke is waited for to end on the server:
// polls of pg_stat_activity, and the pause between them.
constexpr int kLostSessionPolls = 200;
constexpr int kLostSessionPollMs = 25;
constexpr size_t kPreparedCacheSize = 128;
// Parameters of one command: the protocol counts them in 16 bits.
constexpr size_t kMaxParameters = 65535;
// Parameters of a prepared statement: the server describes them in one
// message of 4 bytes each, and libpq takes a message of this kind for a lost
// connection when it is longer than 30000 bytes (7499 parameters and more).
constexpr int kMaxDescribedParameters = (30000 - 4 - 2) / 4;

bool failed(const PGresult *r)
{
    if (!r)
        return true;
    switch (PQresultStatus(r)) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
    case PGRES_SINGLE_TUPLE:  // a result read whole that has one row
    case PGRES_EMPTY_QUERY:
        return false;
    default:
        return true;
    }
}

// Whether a failure ended the whole transaction on the Ingres side: a
// deadlock's victim, or a serialization failure, loses its transaction
// (40001), not its statement alone.
bool endsTransaction(const PGresult *r)
{
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return state && (std::strcmp(state, "40P01") == 0 || std::strcmp(state, "40001") == 0);
}

Cmd query(std::string sql)
{
    Cmd c;
    c.sql = std::move(sql);
    return c;
}

// n of "could not determine data type of parameter $n", else 0.
size_t undeterminedParameter(const RequestError &e)
{
    if (e.records().empty() || e.records().front().sqlstate != "42P18")
        return 0;
    const std::string &m = e.records().front().message;
    size_t at = m.find('$');
    return at == std::string::npos ? 0 : std::strtoul(m.c_str() + at + 1, nullptr, 10);
}

std::string oidArray(const std::vector<Oid> &oids)
{
    std::string s = "{";
    for (size_t i = 0; i < oids.size(); ++i) {
        if (i)
            s += ',';
        s += std::to_string(oids[i]);
    }
    return s + "}";
}

bool builtinType(Oid t)
{
    return t < 10000;
}

// A request cancelled while it waited for the connection ends before it
// sends anything.
void failIfCancelled(const Stmt *busy)
{
    if (busy && busy->cancelled.load())
        fail("S1008", LibError::Cancelled, "the statement was cancelled");
}

std::string shorten(const std::string &v, size_t max)
{
    return v.size() <= max ? v : v.substr(0, max) + "...(" + std::to_string(v.size()) + " bytes)";
}

}  // namespace

void ErrorSet::set(std::vector<ErrorRecord> recs)
{
    std::lock_guard<std::mutex> lk(mu);
    records = std::move(recs);
    next = 0;
    message.clear();
    any.store(!records.empty());
}

void ErrorSet::clearRecords()
{
    std::lock_guard<std::mutex> lk(mu);
    any.store(false);
    if (!records.empty()) {
        std::vector<ErrorRecord>().swap(records);
        message.clear();
    }
    next = 0;
}

bool sendCancel(PGcancel *cancel)
{
    if (!cancel)
        return false;
    sigset_t pipe, old, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    sigpending(&pending);
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    char err[256];
    const bool sent = PQcancel(cancel, err, sizeof err) == 1;
    if (!pendingBefore) {
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            const timespec none{};
            sigtimedwait(&pipe, nullptr, &none);
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return sent;
}

Registry *const Registry::instance_ = new Registry;

void *Registry::add(std::shared_ptr<Handle> h)
{
    void *key = h.get();
    std::lock_guard<RegistryLock> lk(mu_);
    if (spare_.empty()) {
        map_[key] = std::move(h);
        return key;
    }
    Map::node_type node = std::move(spare_.back());
    spare_.pop_back();
    node.key() = key;
    node.mapped() = std::move(h);
    auto placed = map_.insert(std::move(node));
    if (!placed.inserted) {
        placed.position->second = std::move(placed.node.mapped());
        spare_.push_back(std::move(placed.node));
    }
    return key;
}

std::shared_ptr<Handle> Registry::find(const void *h, Kind k)
{
    if (!h)
        return nullptr;
    std::lock_guard<RegistryLock> lk(mu_);
    auto it = map_.find(h);
    if (it == map_.end() || it->second->kind != k)
        return nullptr;
    return it->second;
}

void Registry::remove(const void *h)
{
    std::shared_ptr<Handle> keep;
    {
        std::lock_guard<RegistryLock> lk(mu_);
        auto it = map_.find(h);
        if (it == map_.end())
            return;
        Map::node_type node = map_.extract(it);
        keep = std::move(node.mapped());
        if (spare_.size() < kSpareNodes)
            spare_.push_back(std::move(node));
    }
    // keep is released here, outside the registry lock.
}

Library &Library::instance()
{
    static Library *lib = new Library;
    return *lib;
}

Conn::~Conn()
{
    std::fill(rolePassword.begin(), rolePassword.end(), '\0');
}

void Conn::adoptCharacteristics()
{
    if (!autocommit || serverTxn || !branchGid.empty() || (isolation.empty() && access.empty()))
        return;
    const std::string &iso = isolation.empty() ? defaultIsolation : isolation;
    const bool readOnly = access.empty() ? defaultReadOnly : access == "READ ONLY";
    if (iso == defaultIsolation && readOnly == defaultReadOnly)
        return;
    std::string clause = "SET SESSION CHARACTERISTICS AS TRANSACTION";
    if (!isolation.empty())
        clause += " ISOLATION LEVEL " + isolation;
    if (!access.empty())
        clause += (isolation.empty() ? " " : ", ") + access;
    try {
        lookup({query(clause)});
    } catch (const RequestError &) {
        if (broken)
            throw;
        return;  // BEGIN carries them then
    }
    defaultIsolation = iso;
    defaultReadOnly = readOnly;
}

std::string Conn::beginText() const
{
    // Made for every transaction: appended in place, without temporaries.
    constexpr std::string_view kBegin = "BEGIN", kLevel = " ISOLATION LEVEL ";
    std::string s;
    s.reserve(kBegin.size() + kLevel.size() + isolation.size() + 2 + access.size());
    s.append(kBegin);
    if (!isolation.empty())
        s.append(kLevel).append(isolation);
    if (!access.empty())
        s.append(isolation.empty() ? " " : ", ").append(access);
    return s;
}

template <typename Add>
void Conn::beginTransaction(Add &&add) const
{
    add(query(beginText()));
    // A branch is prepared, which a notice of its schema changes would
    // prevent: the schema's trigger leaves the notice to the commit.
    if (inBranch())
        add(query("SELECT pg_catalog.set_config('ii_compat.ddl_notice', 'defer', true)"));
}

void Conn::logResults(const std::vector<Cmd> &cmds, const std::vector<PGresultPtr> &res)
{
    auto &log = RequestLog::instance();
    if (!log.on())
        return;
    for (size_t i = 0; i < cmds.size(); ++i) {
        const Cmd &c = cmds[i];
        std::ostringstream line;
        switch (c.op) {
        case Cmd::Op::Query: line << sql::maskSecrets(c.sql); break;
        case Cmd::Op::Prepare: line << "PREPARE " << c.name << " AS " << sql::maskSecrets(c.sql); break;
        case Cmd::Op::Describe: line << "DESCRIBE " << c.sql; break;
        case Cmd::Op::ExecPrepared: line << "EXECUTE " << c.sql; break;
        }
        for (size_t k = 0; k < c.params.size(); ++k) {
            const PgParam &p = c.params[k];
            line << (k == 0 ? " | " : ", ") << '$' << (k + 1) << '=';
            if (c.secretParams)
                line << "***";
            else if (p.null)
                line << "NULL";
            else if (p.binary)
                line << "<" << p.value.size() << " bytes>";
            else
                line << sql::quoteLiteral(shorten(p.value, 200));
        }
        const PGresult *r = i < res.size() ? res[i].get() : nullptr;
        if (!r) {
            line << " -> skipped";
        } else if (failed(r)) {
            const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            const char *msg = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
            line << " -> ERROR " << (state ? state : "") << ' ' << (msg ? msg : PQresultErrorMessage(r));
        } else if (PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
            line << " -> " << PQntuples(r) << " row(s)";
        } else {
            const char *tag = PQcmdStatus(const_cast<PGresult *>(r));
            line << " -> " << (tag && *tag ? tag : "OK");
        }
        log.write(id, line.str());
    }
}

// The session is over (the server ended it, went away, or stopped
// answering): every request after this one fails the same way, and only a
// disconnect is left to do.
void Conn::lost(const std::string &why)
{
    broken = true;
    std::string msg = why;
    if (msg.empty() && pg) {
        // libpq's text, each of its messages once: it can tell the same loss
        // twice, at the write that failed and at the read that found the
        // socket closed.  A message's own further lines begin with a tab.
        const std::string all = PQerrorMessage(pg.get());
        std::vector<std::string> seen;
        for (size_t at = 0; at < all.size();) {
            size_t end = at;
            do
                end = all.find('\n', end + 1);
            while (end != std::string::npos && end + 1 < all.size() && all[end + 1] == '\t');
            end = end == std::string::npos ? all.size() : end + 1;
            std::string one = all.substr(at, end - at);
            if (std::find(seen.begin(), seen.end(), one) == seen.end()) {
                msg += one;
                seen.push_back(std::move(one));
            }
            at = end;
        }
    }
    for (char &ch : msg)
        if (ch == '\n')
            ch = ' ';
    while (!msg.empty() && msg.back() == ' ')
        msg.pop_back();
    lostWhy = msg;
    fail("08S01", LibError::Connect, "the connection to the server is lost: " + msg);
}

ErrorRecord Conn::failure(const PGresult *res)
{
    ErrorRecord rec = errorFromResult(res, pg.get());
    const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    const char *primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (state && std::strcmp(state, "57014") == 0 &&
        (timedOut || (primary && std::strstr(primary, "statement timeout")))) {
        rec.sqlstate = "S1T00";
        rec.native = static_cast<int32_t>(LibError::Timeout);
        rec.message = "the statement did not complete within the time limit of " + std::to_string(timeoutMs) +
                      " ms and was cancelled";
    } else if (state && std::strcmp(state, "55P03") == 0 && lockTimeoutMs > 0) {
        // A lock not granted within the session's lock timeout (SET
        // LOCKMODE ... TIMEOUT): the statement ends, the transaction stays.
        rec.sqlstate = "S1T00";
        rec.native = static_cast<int32_t>(LibError::Timeout);
        rec.message = "a lock was not granted within the session's lock timeout of " +
                      std::to_string(lockTimeoutMs) + " ms: " + rec.message;
    }
    // Without a schema of its own (first on the search path) a user's new
    // table would go to ii_compat, which the user may not write to.
    if (state && std::strcmp(state, "42501") == 0 && !ownSchema && primary &&
        std::strcmp(primary, "permission denied for schema ii_compat") == 0)
        rec.message = "user " + user + " has no schema of its own in database " + database +
                      ", where the tables it creates go (" + rec.message +
                      "); a superuser creates it with: vnx-schema user -d " + database + " " + user;
    return rec;
}

namespace {

// The protocol counts parameters in 16 bits; libpq refuses more without
// sending, which must not leave half a batch behind: the commands are looked
// at before any is sent.
void checkParameterCount(const Cmd &cmd)
{
    if (cmd.params.size() > kMaxParameters)
        fail("54000", LibError::Limit,
             "a statement takes at most " + std::to_string(kMaxParameters) + " parameters; " +
                 std::to_string(cmd.params.size()) + " were given");
}

void checkParameterCounts(const std::vector<Cmd> &cmds, size_t from)
{
    for (size_t k = from; k < cmds.size(); ++k)
        checkParameterCount(cmds[k]);
}

}  // namespace

void Conn::send(std::vector<Cmd> &cmds)
{
    sendCmds(cmds, 0);
    endPipeline();
}

void Conn::sendCmds(std::vector<Cmd> &cmds, size_t from)
{
    if (broken || !pg)
        fail("08S01", LibError::Connect,
             "the connection to the server is lost" + (lostWhy.empty() ? std::string() : ": " + lostWhy));
    // A cancel still on its way could stop the command sent now.  Only a
    // request of this connection, which the caller's is, starts one.
    if (cancel->inFlight.load() != 0) {
        std::unique_lock<std::mutex> lk(cancel->mu);
        if (cancel->inFlight != 0 &&
            !cancel->answered.wait_for(lk, graceTime(), [&] { return cancel->inFlight == 0; })) {
            lk.unlock();
            lost("a cancel request sent to the server is not answered");
        }
    }
    checkParameterCounts(cmds, from);
    timedOut = false;
    PGconn *c = pg.get();
    // The arrays libpq reads a command's values from: on the stack for the
    // usual few parameters.
    constexpr size_t kFew = 16;
    const char *fewValues[kFew];
    int fewLengths[kFew], fewFormats[kFew];
    std::vector<const char *> manyValues;
    std::vector<int> manyLengths, manyFormats;
    for (size_t k = from; k < cmds.size(); ++k) {
        Cmd &cmd = cmds[k];
        const char **values = fewValues;
        int *lengths = fewLengths, *formats = fewFormats;
        if (cmd.params.size() > kFew) {
            manyValues.resize(cmd.params.size());
            manyLengths.resize(cmd.params.size());
            manyFormats.resize(cmd.params.size());
            values = manyValues.data();
            lengths = manyLengths.data();
            formats = manyFormats.data();
        }
        for (size_t i = 0; i < cmd.params.size(); ++i) {
            const PgParam &p = cmd.params[i];
            values[i] = p.null ? nullptr : p.value.c_str();
            lengths[i] = static_cast<int>(p.value.size());
            formats[i] = p.binary ? 1 : 0;
        }
        int n = static_cast<int>(cmd.params.size());
        const Oid *types = cmd.types.empty() ? nullptr : cmd.types.data();
        if (!cmd.types.empty() && static_cast<int>(cmd.types.size()) < n)
            cmd.types.resize(n, 0), types = cmd.types.data();
        int ok = 0;
        switch (cmd.op) {
        case Cmd::Op::Query:
            ok = PQsendQueryParams(c, cmd.sql.c_str(), n, types, values, lengths, formats, cmd.binaryResult ? 1 : 0);
            break;
        case Cmd::Op::Prepare:
            ok = PQsendPrepare(c, cmd.name.c_str(), cmd.sql.c_str(),
                               static_cast<int>(cmd.types.size()), types);
            break;
        case Cmd::Op::Describe:
            ok = PQsendDescribePrepared(c, cmd.sql.c_str());
            break;
        case Cmd::Op::ExecPrepared:
            ok = PQsendQueryPrepared(c, cmd.sql.c_str(), n, values, lengths, formats, cmd.binaryResult ? 1 : 0);
            break;
        }
        if (!ok)
            lost();
    }
}

void Conn::endPipeline()
{
    if (!PQpipelineSync(pg.get()))
        lost();
}

// The server enforces the limit T itself (statement_timeout) and answers at
// T with its own timeout, which the request waits for up to a margin past T:
// the time its message may take on a busy machine.  A late one costs only a
// cancel, whose answer is the same timeout.  Then the request cancels the
// statement and waits for the cancel's effect: a live server answers it
// within a fraction of a second (its postmaster starts a process that
// signals the statement's), so a live but slow session is lost only when
// that takes longer than the wait, whose floor of a second a loaded
// two-core machine stays well within.  Both grow by a tenth of T, so that a
// long limit keeps its proportion: a server that has stopped answering is
// given up T + 1.5 s after the request for T up to 5 s, 1.2 T beyond 10 s.
std::chrono::milliseconds Conn::cancelMargin() const
{
    return std::chrono::milliseconds(std::max(timeoutMs / 10, 500));
}

std::chrono::milliseconds Conn::cancelWait() const
{
    return std::chrono::milliseconds(std::max(timeoutMs / 10, 1000));
}

std::chrono::milliseconds Conn::graceTime() const
{
    return std::chrono::milliseconds(std::max(timeoutMs, 1000));
}

ErrorRecord Conn::givenUpTimeout(bool commit) const
{
    return ErrorRecord{IIAPI_GE_ERROR, "S1T00", static_cast<int32_t>(LibError::Timeout),
                       std::string("the server did not answer ") + (commit ? "the commit " : "") +
                           "within the time limit of " + std::to_string(timeoutMs) +
                           " ms, nor a request to cancel it within " + std::to_string(cancelWait().count()) +
                           " ms: the connection is given up" +
                           (commit ? ", and whether the commit took effect is not known" : "")};
}

void Conn::giveUp()
{
    broken = true;
    givenUp = true;
    timedOut = true;
    lostWhy = "the server stopped answering, and the connection was given up";
    if (RequestLog::instance().on())
        RequestLog::instance().write(id, "no answer to the cancel: the connection is given up");
    const ErrorRecord link{IIAPI_GE_ERROR, "08S01", static_cast<int32_t>(LibError::Connect),
                           "the connection to the server is lost: " + lostWhy};
    throw RequestError({givenUpTimeout(false), link});
}

void Conn::awaitResult(std::chrono::steady_clock::time_point &deadline, bool &cancelled, const Stmt *busy,
                       std::chrono::steady_clock::time_point &cancelAgain)
{
    using namespace std::chrono;
    constexpr milliseconds kCancelRepeat{50};
    if (timeoutMs <= 0 && !busy && !drainUntil_ && !stopServer_ && !giveUpAt)
        return;  // PQgetResult waits as long as it takes
    PGconn *c = pg.get();
    // Whether the socket is known to have input: the first look goes to the
    // socket's readiness, not to a read (right after a request, its answer
    // has not come yet, and a read would only find nothing).
    bool readable = false;
    for (;;) {
        // A result already read in is taken without asking the socket again
        // (in a batch most are); a broken connection ends the wait too:
        // PQgetResult reports it.
        if (!PQisBusy(c))
            return;
        if (readable && (!PQconsumeInput(c) || !PQisBusy(c)))
            return;
        // Bytes that come after the cancel show a server that answers (rows
        // on their way, the cancel's error to follow): the session is given
        // up only once the server has been silent for the whole wait.
        if (readable && cancelled)
            deadline = steady_clock::now() + cancelWait();
        readable = false;
        // A closed socket never becomes readable; PQgetResult reports it.
        if (PQsocket(c) < 0)
            return;
        // The clock is read where something below needs it (a cancel of
        // busy seen after this waits for the next turn, a short wait away).
        const bool clocked =
            timeoutMs > 0 || giveUpAt || drainUntil_ || stopServer_ || (busy && busy->cancelled.load());
        const auto now = clocked ? steady_clock::now() : steady_clock::time_point{};
        if (giveUpAt && now >= *giveUpAt) {
            // Nothing is cancelled: the session is given up, and the server
            // ends it as the connection closes.
            broken = true;
            lostWhy = (inLogin ? "login timeout expired: the server did not answer within the login's time limit of "
                               : "the server did not answer within the time limit of ") +
                      std::to_string(giveUpAfterMs) + " ms";
            timedOut = true;
            fail("S1T00", LibError::Timeout, lostWhy);
        }
        if (drainUntil_ && now >= *drainUntil_) {
            // Rows nobody wants that are slow to come: stop the server.
            drainUntil_.reset();
            std::lock_guard<std::mutex> lk(cancel->mu);
            sendCancel(cancel->cancel.get());
        }
        if (((busy && busy->cancelled.load()) || stopServer_) && now >= cancelAgain) {
            // Sent under the slot's lock and answered before the next
            // request goes out, as IIapi_cancel's own.
            std::lock_guard<std::mutex> lk(cancel->mu);
            sendCancel(cancel->cancel.get());
            cancelAgain = steady_clock::now() + kCancelRepeat;
        }
        if (timeoutMs > 0 && now >= deadline) {
            if (cancelled)
                giveUp();
            // The cancel travels on a connection of its own, which a server
            // that has stopped answering may never close: it must not hold up
            // this thread, and the next request waits for it (send).
            if (PGcancel *request = PQgetCancel(c)) {
                {
                    std::lock_guard<std::mutex> lk(cancel->mu);
                    ++cancel->inFlight;
                }
                std::thread([request, slot = cancel] {
                    sendCancel(request);
                    PQfreeCancel(request);
                    std::lock_guard<std::mutex> lk(slot->mu);
                    --slot->inFlight;
                    slot->answered.notify_all();
                }).detach();
            }
            if (RequestLog::instance().on())
                RequestLog::instance().write(id, "no answer within " + std::to_string(timeoutMs) +
                                                     " ms: the server is asked to cancel the statement");
            cancelled = true;
            timedOut = true;
            deadline = now + cancelWait();
            continue;
        }
        pollfd waiting{PQsocket(c), POLLIN, 0};
        long long left = timeoutMs > 0 ? duration_cast<milliseconds>(deadline - now).count() + 1 : INT_MAX;
        // A cancel of the statement can come at any time: it is looked for
        // between short waits.
        if (busy || stopServer_)
            left = std::min<long long>(left, kCancelRepeat.count());
        if (drainUntil_)
            left = std::min<long long>(left, duration_cast<milliseconds>(*drainUntil_ - now).count() + 1);
        if (giveUpAt)
            left = std::min<long long>(left, duration_cast<milliseconds>(*giveUpAt - now).count() + 1);
        const int ready = poll(&waiting, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready < 0 && errno != EINTR)
            return;
        readable = ready > 0;
    }
}

std::vector<PGresultPtr> Conn::receive(std::vector<Cmd> &cmds, const Stmt *busy)
{
    PGconn *c = pg.get();
    cancel->busy.store(busy);
    // The clock is read only where a time limit needs it; a cancel of busy
    // is sent again at once.
    auto deadline = timeoutMs > 0
                        ? std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs) + cancelMargin()
                        : std::chrono::steady_clock::time_point::max();
    bool cancelled = false;
    std::chrono::steady_clock::time_point cancelAgain{};
    const auto next = [&] {
        awaitResult(deadline, cancelled, busy, cancelAgain);
        return PQgetResult(c);
    };
    // The rows of a command read whole (Cmd::wholeUpTo) come one at a time
    // into one result; one too many asks the server to stop.  Should the
    // command end before the stop reaches it, its rows are all here; else it
    // fails, its implicit transaction with it, and answers "stopped".  A
    // result of one row is that row's own (PGRES_SINGLE_TUPLE); the rows are
    // copied into one result from the second on.
    const auto whole = [&](const Cmd &cmd, PGresult *r) {
        PGresultPtr rows, only;
        size_t bytes = 0;
        bool stopping = false;
        while (r && PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
            PGresultPtr row(r);
            const int fields = PQnfields(r);
            if (!rows && !only) {
                only = std::move(row);
            } else {
                if (!rows) {
                    rows.reset(PQcopyResult(only.get(), PG_COPYRES_ATTRS | PG_COPYRES_TUPLES));
                    only.reset();
                    if (!rows)
                        lost("out of memory for a result");
                }
                const int at = PQntuples(rows.get());
                for (int k = 0; k < fields && rows; ++k) {
                    const bool null = PQgetisnull(r, 0, k);
                    if (!PQsetvalue(rows.get(), at, k, null ? nullptr : PQgetvalue(r, 0, k),
                                    null ? -1 : PQgetlength(r, 0, k)))
                        rows.reset();
                }
            }
            if (!rows && !only)
                lost("out of memory for a result");
            for (int k = 0; k < fields; ++k)
                bytes += static_cast<size_t>(PQgetlength(r, 0, k)) + 1;
            if (!stopping && bytes > cmd.wholeUpTo) {
                std::lock_guard<std::mutex> lk(cancel->mu);
                sendCancel(cancel->cancel.get());
                stopping = true;
            }
            r = next();
        }
        if (r && PQresultStatus(r) == PGRES_TUPLES_OK && (rows || only)) {
            PQclear(r);
            return rows ? rows.release() : only.release();
        }
        if (stopping && r && PQresultStatus(r) == PGRES_FATAL_ERROR) {
            const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            if (state && std::strcmp(state, "57014") == 0 && cmd.stopFails) {
                wholeStopped = true;
                return r;
            }
            if (state && std::strcmp(state, "57014") == 0) {
                PQclear(r);
                return PQmakeEmptyPGresult(c, PGRES_EMPTY_QUERY);
            }
        }
        return r;
    };
    std::vector<PGresultPtr> results = takeResults(cmds.size());
    try {
        for (size_t i = 0; i < cmds.size(); ++i) {
            // libpq refuses single rows for a command the server skips (an
            // earlier command of the batch failed): its result is the
            // aborted mark, whole or not.  Only a link that went down is lost.
            if (cmds[i].wholeUpTo > 0 && !PQsetSingleRowMode(c) && linkDown(c))
                lost();
            PGresult *r = next();
            if (!r)
                r = next();  // tolerate a stray end marker
            if (cmds[i].wholeUpTo > 0)
                r = whole(cmds[i], r);
            if (r && PQresultStatus(r) == PGRES_PIPELINE_ABORTED) {
                PQclear(r);
                r = nullptr;
            }
            if (r && (PQresultStatus(r) == PGRES_COPY_IN || PQresultStatus(r) == PGRES_COPY_OUT ||
                      PQresultStatus(r) == PGRES_COPY_BOTH)) {
                // COPY has no place in a pipeline (statements refuse it before
                // sending); should one come, the session cannot go on.
                PQclear(r);
                broken = true;
                fail("08S01", LibError::Unsupported, "COPY cannot run through the OpenAPI interface");
            }
            results[i].reset(r);
            // Drain up to the end marker of this command.
            while (PGresult *extra = next()) {
                if (PQresultStatus(extra) == PGRES_PIPELINE_SYNC) {
                    PQclear(extra);
                    break;  // the server ended the batch early (a fatal error)
                }
                PQclear(extra);
            }
            if (linkDown(c) || endsSession(r))
                break;
        }
        // The sync point.  An error there is the end of the server's
        // implicit transaction failing (a deferred constraint at its
        // commit): the batch's last command takes it.
        if (!linkDown(c) && std::none_of(results.begin(), results.end(),
                                         [](const PGresultPtr &r) { return endsSession(r.get()); })) {
            for (int guard = 0; guard < 4; ++guard) {
                PGresult *r = next();
                if (!r)
                    continue;
                const ExecStatusType st = PQresultStatus(r);
                if (st == PGRES_FATAL_ERROR && !results.empty()) {
                    results.back().reset(r);
                    continue;
                }
                PQclear(r);
                if (st == PGRES_PIPELINE_SYNC)
                    break;
            }
        }
    } catch (...) {
        broken = true;
        cancel->leave();
        throw;
    }
    cancel->leave();
    if (RequestLog::instance().on()) {
        logResults(cmds, results);
        RequestLog::instance().write(id, "round trip " + std::to_string(++roundTrips) + " ended");
    }
    // However the session ended (the server's FATAL message, a socket that
    // closed, a write that failed), the request fails as lost, never with
    // the message of the command that met the end.  A failure of libpq's own
    // (no SQLSTATE) after a write to a server that has gone can leave the
    // socket open until it is read: a read looks.
    if (std::any_of(results.begin(), results.end(),
                    [](const PGresultPtr &r) {
                        return r && PQresultStatus(r.get()) == PGRES_FATAL_ERROR &&
                               !PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
                    }) &&
        !linkDown(c))
        PQconsumeInput(c);
    const auto ended =
        std::find_if(results.begin(), results.end(), [](const PGresultPtr &r) { return endsSession(r.get()); });
    serverEndedSession = ended != results.end();
    if (serverEndedSession)
        lost(errorFromResult(ended->get(), c).message);
    if (linkDown(c))
        lost();
    return results;
}

namespace {

// Kept for the next run (Conn::recycle): the room of a vector of this many
// commands or results at most, and this many lists of parameter values.
constexpr size_t kSpareRunRoom = 64;
constexpr size_t kSpareParamLists = 4;
// A value's string whose room is larger is not kept.
constexpr size_t kSpareValueRoom = 64;

}  // namespace

std::vector<Cmd> Conn::takeCmds()
{
    for (std::vector<Cmd> &spare : spareCmds_) {
        if (spare.capacity() != 0)
            return std::move(spare);  // leaves it empty, without room
    }
    return {};
}

void Conn::recycle(std::vector<Cmd> &cmds)
{
    for (Cmd &cmd : cmds) {
        // Secret values do not stay behind in memory.
        if (cmd.params.empty() || cmd.secretParams || spareParams.size() >= kSpareParamLists)
            continue;
        for (PgParam &p : cmd.params) {
            if (p.value.capacity() > kSpareValueRoom)
                std::string().swap(p.value);
        }
        spareParams.push_back(std::move(cmd.params));
    }
    cmds.clear();
    if (cmds.capacity() == 0 || cmds.capacity() > kSpareRunRoom)
        return;
    std::vector<Cmd> *slot = &spareCmds_[0];
    for (std::vector<Cmd> &spare : spareCmds_) {
        if (spare.capacity() < slot->capacity())
            slot = &spare;
    }
    if (slot->capacity() < cmds.capacity())
        *slot = std::move(cmds);
}

std::vector<PGresultPtr> Conn::takeResults(size_t n)
{
    std::vector<PGresultPtr> res = std::move(spareResults_);
    res.resize(n);
    return res;
}

void Conn::recycle(std::vector<PGresultPtr> &res)
{
    res.clear();
    if (res.capacity() > spareResults_.capacity() && res.capacity() <= kSpareRunRoom)
        spareResults_ = std::move(res);
}

std::vector<PGresultPtr> Conn::exchange(std::vector<Cmd> &cmds, const Stmt *busy)
{
    collectAhead();
    send(cmds);
    return receive(cmds, busy);
}

std::vector<PGresultPtr> Conn::run(std::vector<Cmd> cmds, bool needsTxn, const Stmt *busy, bool ownTxn)
{
    return runGuarded(std::move(cmds), needsTxn, Guard::Statement, busy, ownTxn);
}

bool Conn::ownTransaction() const
{
    return autocommit && !serverTxn && branchGid.empty() && !branchPrepared;
}

bool Conn::hasAhead() const
{
    return (timeoutsUsed && serverTimeout != timeoutMs) || lockTimeoutDue || !heldClose.empty() ||
           !deferredDealloc.empty() ||
           (serverTxn && !deferredClose.empty());
}

bool Conn::implicitTransaction() const
{
    // Asked before every statement in autocommit: the access mode is one
    // of two words, told apart by their lengths before their letters.
    constexpr std::string_view readOnly = "READ ONLY";
    return (isolation.empty() || isolation == defaultIsolation) &&
           (access.empty() || (std::string_view(access) == readOnly) == defaultReadOnly);
}

void Conn::serverTxnEnded(bool committed)
{
    // A rollback takes back a SET of statement_timeout made in the
    // transaction: the session's value is not known then.
    if (timeoutInTxn && !committed)
        serverTimeout.reset();
    timeoutInTxn = false;
    if (lockTimeoutInTxn && !committed)
        lockTimeoutDue = true;
    lockTimeoutInTxn = false;
    // A schema change of the transaction taken back: the descriptions made
    // since it describe what is no more.
    if (ddlInTxn && !committed)
        markDdl();
    ddlInTxn = false;
}

void Conn::commitCursorTransaction()
{
    std::vector<Cmd> cmds;
    for (auto &d : deferredDealloc)
        cmds.push_back(query(d));
    deferredDealloc.clear();
    deferredClose.clear();  // the commit closes them
    cmds.push_back(query("COMMIT"));
    auto res = exchange(cmds, nullptr);
    serverTxn = false;
    const PGresult *r = res.back().get();
    const bool committed = !failed(r) && PQcmdStatus(const_cast<PGresult *>(r)) &&
                           std::strcmp(PQcmdStatus(const_cast<PGresult *>(r)), "COMMIT") == 0;
    serverTxnEnded(committed);
    ++txnSerial;
    if (failed(r))
        throw RequestError({failure(r)});
}

Conn::Guarded Conn::guarded(std::vector<Cmd> cmds, bool needsTxn, Guard guard, bool ownTxn)
{
    Guarded g;
    // What goes before the caller's commands; room is made for all that may
    // go around them when the first comes.
    const auto ahead = [&](Cmd c) {
        if (g.batch.empty()) {
            if (g.batch.capacity() == 0)
                g.batch = takeCmds();
            g.batch.reserve(cmds.size() + 4 + heldClose.size() + deferredClose.size() + deferredDealloc.size());
        }
        g.batch.push_back(std::move(c));
    };
    bool commitAtEnd = false;
    if (needsTxn && !serverTxn) {
        if (!tran)
            fail("25000", LibError::Sequence, "no transaction is open on the connection");
        deferredClose.clear();  // cursors do not outlive their transaction
        g.own = ownTxn && ownTransaction();
        // A transaction of its own runs in the server's implicit transaction
        // where that has the characteristics asked for, else between BEGIN
        // and COMMIT in the same batch.
        const bool implicit = g.own && implicitTransaction();
        if (!implicit) {
            beginTransaction(ahead);
            g.began = true;
            commitAtEnd = g.own;
        }
    } else if (serverTxn) {
        if (chainSerial != txnSerial)
            chainDepth = 0;  // the chain ended with its transaction
        // The chain ends before it grows too long, and before anything
        // but a statement of the caller's runs.
        if (chainDepth > 0 && (guard != Guard::Statement || chainDepth >= kChainMost)) {
            ahead(query(std::string("RELEASE SAVEPOINT ") + kChainFirst));
            chainDepth = 0;
        }
        if (guard == Guard::Statement) {
            g.savepoint = chainDepth == 0 ? kChainFirst : kChainLink;
            g.chained = true;
        } else if (guard == Guard::NoRelease) {
            g.savepoint = kSavepoint;
        }
        if (g.savepoint) {
            g.savepointAt = g.batch.size();
            ahead(query(std::string("SAVEPOINT ") + g.savepoint));
            g.wrapped = true;
        }
    }
    // The limit goes only where the session does not have it already.
    if (timeoutsUsed && serverTimeout != timeoutMs) {
        ahead(timeLimit());
        g.setsTimeout = true;
    }
    if (lockTimeoutDue) {
        ahead(lockLimit());
        g.setsLockTimeout = true;
    }
    if (serverTxn || g.began) {
        for (auto &c : deferredClose)
            ahead(query(c));
    }
    deferredClose.clear();
    for (auto &c : heldClose)
        ahead(query(c));
    heldClose.clear();
    for (auto &d : deferredDealloc)
        ahead(query(d));
    deferredDealloc.clear();
    // A text that the server reads in the sql_standard interval style (an
    // interval's leading sign the whole interval's) is read so, and the
    // session's own style comes back right after it, before anything runs
    // that writes an interval's text.  Undone with a failing statement, the
    // setting goes with its transaction.
    std::string ownStyle;
    if (std::any_of(cmds.begin(), cmds.end(), [](const Cmd &c) { return c.standardIntervals; })) {
        const char *now = pg ? PQparameterStatus(pg.get(), "IntervalStyle") : nullptr;
        ownStyle = now && *now ? now : "postgres";
        if (ownStyle == "sql_standard")
            ownStyle.clear();
    }
    g.lead = g.batch.size();
    g.count = cmds.size();
    if (g.lead == 0 && !commitAtEnd && ownStyle.empty()) {
        g.batch = std::move(cmds);  // nothing around the caller's commands
        return g;
    }
    if (g.lead == 0) {
        g.batch = takeCmds();
        g.batch.reserve(cmds.size() + 2);
    }
    for (auto &c : cmds) {
        const bool standard = !ownStyle.empty() && c.standardIntervals;
        if (standard) {
            g.inserted.push_back(g.batch.size());
            g.batch.push_back(query("SET IntervalStyle TO sql_standard"));
        }
        g.batch.push_back(std::move(c));
        if (standard) {
            g.inserted.push_back(g.batch.size());
            g.batch.push_back(query("SET IntervalStyle TO " + sql::quoteLiteral(ownStyle)));
        }
    }
    recycle(cmds);
    if (commitAtEnd)
        g.batch.push_back(query("COMMIT"));
    return g;
}

std::vector<PGresultPtr> Conn::runGuarded(std::vector<Cmd> cmds, bool needsTxn, Guard guard,
                                          const Stmt *busy, bool ownTxn)
{
    collectAhead();  // before the bookkeeping below reads the transaction state
    failIfCancelled(busy);
    failedAt = kNoFailure;
    Guarded g = guarded(std::move(cmds), needsTxn, guard, ownTxn);
    // Nothing has gone ahead since the collect above: straight to the server.
    send(g.batch);
    std::vector<PGresultPtr> res = settle(g, receive(g.batch, busy));
    recycle(g.batch);
    return res;
}

std::vector<PGresultPtr> Conn::settle(Guarded &g, std::vector<PGresultPtr> res)
{
    size_t bad = res.size();
    for (size_t i = 0; i < res.size(); ++i) {
        if (failed(res[i].get())) {
            bad = i;
            break;
        }
    }
    // The caller's command at a position of the batch (kNoFailure for one
    // of the bookkeeping's).
    const auto callers = [&g](size_t at) {
        const size_t before = static_cast<size_t>(
            std::lower_bound(g.inserted.begin(), g.inserted.end(), at) - g.inserted.begin());
        if (at < g.lead || (before < g.inserted.size() && g.inserted[before] == at) ||
            at - g.lead - before >= g.count)
            return kNoFailure;
        return at - g.lead - before;
    };
    if (bad < res.size()) {
        failedAt = callers(bad);
        ErrorRecord rec = failure(res[bad].get());
        if (g.setsTimeout)
            serverTimeout.reset();  // undone with the statement, or not: not known
        // A deadlock ends the transaction, not the statement: what it did
        // before is gone and its locks with it (and a branch can only be
        // rolled back).
        const bool whole = endsTransaction(res[bad].get()) && (serverTxn || inBranch());
        // A failure before the savepoint was set (the chain's release) has
        // nothing of the statement's own to go back to.
        const bool unguarded = g.wrapped && bad <= g.savepointAt;
        std::vector<Cmd> undo;
        if (g.began) {
            undo.push_back(query("ROLLBACK"));
        } else if (g.wrapped && !whole && !unguarded) {
            undo.push_back(query(std::string("ROLLBACK TO SAVEPOINT ") + g.savepoint));
            undo.push_back(query(std::string("RELEASE SAVEPOINT ") + g.savepoint));
        }
        bool abandon = whole || unguarded;
        if (!undo.empty()) {
            auto undone = exchange(undo, nullptr);
            // The transaction could not be kept: it is over on the server.
            abandon = std::any_of(undone.begin(), undone.end(), [](const PGresultPtr &u) { return failed(u.get()); });
        } else if (serverTxn && !broken && PQtransactionStatus(pg.get()) == PQTRANS_INERROR) {
            // A statement that runs unguarded (SAVEPOINT) failed inside the
            // transaction, which the server has aborted with it.
            abandon = true;
        }
        if (abandon) {
            abandonTransaction(rec);
            rec.message += " (the transaction was rolled back)";
        }
        throw RequestError({rec});
    }
    // A command stopped on the way (Cmd::wholeUpTo) took its transaction,
    // and a SET in it, with it.
    const bool stopped = std::any_of(res.begin(), res.end(), [](const PGresultPtr &r) {
        return r && PQresultStatus(r.get()) == PGRES_EMPTY_QUERY;
    });
    if (g.setsLockTimeout && !stopped) {
        lockTimeoutDue = false;
        lockTimeoutInTxn = lockTimeoutInTxn || ((serverTxn || g.began) && !g.own);
    }
    if (g.setsTimeout && stopped) {
        serverTimeout.reset();
    } else if (g.setsTimeout) {
        serverTimeout = timeoutMs;
        // Set inside a transaction that stays open, a rollback can take it back.
        timeoutInTxn = timeoutInTxn || ((serverTxn || g.began) && !g.own);
    }
    if (g.chained) {
        // Its savepoint stays, the next link of the chain.
        if (chainDepth == 0)
            chainSerial = txnSerial;
        ++chainDepth;
    }
    if (g.own) {
        ++txnSerial;  // begun and ended (committed) in this batch
    } else if (g.began) {
        serverTxn = true;
        ++txnSerial;
    }
    if (g.lead == 0 && g.count == res.size())
        return res;
    // The caller's results move to the front (clearing those of the
    // bookkeeping before and among them) and the rest are cleared.
    for (size_t i = 0, at = g.lead, k = 0; i < g.count; ++at) {
        if (k < g.inserted.size() && g.inserted[k] == at) {
            ++k;
            continue;
        }
        res[i++] = std::move(res[at]);
    }
    res.resize(g.count);
    return res;
}

namespace {

// Where one statement's commands lie in a batch: [first, second).
using Span = std::pair<size_t, size_t>;

// Moves the commands of the first n statements of `from` to the end of `to`
// and returns where they lie there.
std::vector<Span> moveStatements(std::vector<Cmd> &from, const std::vector<Span> &spans, size_t n,
                                 std::vector<Cmd> &to)
{
    std::vector<Span> moved;
    moved.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        const size_t first = to.size();
        for (size_t i = spans[k].first; i < spans[k].second; ++i)
            to.push_back(std::move(from[i]));
        moved.emplace_back(first, to.size());
    }
    return moved;
}

// The first failed result from `from` on, or res.size().
size_t firstFailure(const std::vector<PGresultPtr> &res, size_t from)
{
    for (size_t i = from; i < res.size(); ++i) {
        if (failed(res[i].get()))
            return i;
    }
    return res.size();
}

// The most commands that a batch makes room for before its first.
constexpr size_t kBatchCmdsRoom = 4096;

// Keeps the parameter values of a batch that has run for the statements to
// come (Conn::spareParams): as many as make a batch's worth of short values,
// without the room of a long one.
void keepSpareParams(Conn &c, std::vector<Cmd> &cmds)
{
    constexpr size_t kSpareValues = 8192;
    constexpr size_t kSpareRoom = 64;
    size_t kept = 0;
    for (const std::vector<PgParam> &params : c.spareParams)
        kept += params.size();
    for (Cmd &cmd : cmds) {
        if (cmd.params.empty() || cmd.secretParams)
            continue;
        kept += cmd.params.size();
        if (kept > kSpareValues)
            break;
        for (PgParam &p : cmd.params) {
            if (p.value.capacity() > kSpareRoom)
                std::string().swap(p.value);
        }
        c.spareParams.push_back(std::move(cmd.params));
    }
}

// How many statements end before command i.
size_t statementsBefore(const std::vector<Span> &spans, size_t i)
{
    return static_cast<size_t>(
        std::partition_point(spans.begin(), spans.end(), [i](const Span &sp) { return sp.second <= i; }) -
        spans.begin());
}

}  // namespace

// The bookkeeping of a batch goes first: BEGIN when needed, the time limit,
// then the savepoint that guards the rest (the deferred closes and deallocs
// included).  One savepoint for the whole batch rather than one for each
// statement: a savepoint is a command of its own and a subtransaction on
// the server.
void Conn::openBatch(Stmt &owner)
{
    if (!tran)
        fail("25000", LibError::Sequence, "no transaction is open on the connection");
    OpenBatch b;
    b.cmds.reserve(lastBatchCmds_);
    b.spans.reserve(lastBatchCmds_);
    b.owner = &owner;
    b.began = !serverTxn;
    if (b.began) {
        deferredClose.clear();  // cursors do not outlive their transaction
        beginTransaction([&](Cmd c) { b.cmds.push_back(std::move(c)); });
    }
    if (timeoutsUsed && serverTimeout != timeoutMs) {
        // Confirmed by the next statement's batch: a batch has many ways to end.
        b.cmds.push_back(timeLimit());
        serverTimeout.reset();
    }
    if (lockTimeoutDue)
        b.cmds.push_back(lockLimit());  // and again with the next statement's batch
    b.cmds.push_back(query(std::string("SAVEPOINT ") + kSavepoint));
    for (auto &c : deferredClose)
        b.cmds.push_back(query(c));
    for (auto &d : deferredDealloc)
        b.cmds.push_back(query(d));
    deferredClose.clear();
    deferredDealloc.clear();
    batch_ = std::move(b);
    sendCmds(batch_->cmds, 0);
}

void Conn::queueBatch(Stmt &s, Cmd cmd)
{
    if (s.batchWithdrawn) {
        s.batchQueue.emplace_back().push_back(std::move(cmd));
        return;
    }
    checkParameterCount(cmd);  // sent now or never
    if (!batch_ || batch_->owner != &s) {
        collectAhead();  // another batch on its way goes back
        failIfCancelled(&s);
        openBatch(s);
    }
    std::vector<Cmd> &cmds = batch_->cmds;
    const size_t first = cmds.size();
    cmds.push_back(std::move(cmd));
    batch_->spans.emplace_back(first, first + 1);
    sendCmds(cmds, first);
}

void Conn::forgetBatch(const Stmt *s)
{
    if (batch_ && batch_->owner == s) {
        if (s->cancelled.load())
            batch_->cancelled = true;
        batch_->owner = nullptr;
    }
}

void Conn::withdrawBatch()
{
    if (!batch_)
        return;
    OpenBatch b = std::move(*batch_);
    batch_.reset();
    endPipeline();
    // A cancel that came while the statements were being sent found no
    // request in progress: the server may still run one (a long trigger),
    // and it is stopped now instead of waited for.  One that comes while the
    // batch is withdrawn finds its statement busy here.
    stopServer_ = b.cancelled || (b.owner && b.owner->cancelled.load());
    std::vector<PGresultPtr> res;
    try {
        res = receive(b.cmds, b.owner);
    } catch (...) {
        stopServer_ = false;
        throw;
    }
    stopServer_ = false;
    if (b.owner) {
        b.owner->batchWithdrawn = true;
        for (const auto &[first, end] : b.spans)
            b.owner->batchQueue.emplace_back(std::make_move_iterator(b.cmds.begin() + first),
                                             std::make_move_iterator(b.cmds.begin() + end));
    }
    if (b.began) {
        if (failed(res[0].get())) {
            std::vector<Cmd> end{query("ROLLBACK")};
            exchange(end, nullptr);
            return;
        }
        serverTxn = true;
        ++txnSerial;
    }
    std::vector<Cmd> undo{query(std::string("ROLLBACK TO SAVEPOINT ") + kSavepoint),
                          query(std::string("RELEASE SAVEPOINT ") + kSavepoint)};
    auto undone = exchange(undo, nullptr);
    if (failed(undone[0].get()) || failed(undone[1].get()))
        abandonTransaction();
}

std::vector<BatchOutcome> Conn::runBatch(Stmt &s)
{
    const Stmt *busy = &s;
    if (!batch_ || batch_->owner != &s) {
        collectAhead();
        failIfCancelled(busy);
        for (const auto &st : s.batchQueue)
            checkParameterCounts(st, 0);
        openBatch(s);
        OpenBatch &b = *batch_;
        const size_t lead = b.cmds.size();
        for (auto &st : s.batchQueue)
            b.append(std::move(st));
        sendCmds(b.cmds, lead);
    } else if (busy->cancelled.load()) {
        withdrawBatch();
        failIfCancelled(busy);
    }
    s.batchQueue.clear();
    OpenBatch b = std::move(*batch_);
    batch_.reset();
    std::vector<Cmd> &batch = b.cmds;
    const std::vector<Span> &spans = b.spans;
    const bool began = b.began;
    batch.push_back(query(std::string("RELEASE SAVEPOINT ") + kSavepoint));
    sendCmds(batch, batch.size() - 1);
    endPipeline();
    auto res = receive(batch, busy);

    std::vector<BatchOutcome> out;
    if (began) {
        if (failed(res[0].get())) {
            out.push_back(BatchOutcome{-1, {failure(res[0].get())}});
            std::vector<Cmd> end{query("ROLLBACK")};
            exchange(end, nullptr);
            return out;
        }
        serverTxn = true;
        ++txnSerial;
    }
    const size_t bad = firstFailure(res, began ? 1 : 0);
    // The statements done before the failure (all when none failed).  Should
    // the closing RELEASE fail, the last statement takes the blame.
    size_t kept = statementsBefore(spans, bad);
    if (bad < res.size() && kept == spans.size() && kept > 0)
        --kept;
    out.reserve(kept + 1);
    for (size_t k = 0; k < kept; ++k) {
        out.push_back(BatchOutcome{tagRowCount(PQcmdTuples(res[spans[k].second - 1].get())), {}});
    }
    if (bad == res.size()) {
        lastBatchCmds_ = std::min<size_t>(batch.size(), kBatchCmdsRoom);
        keepSpareParams(*this, batch);
        return out;
    }

    // The failure aborted the whole batch.  Back to the savepoint (which
    // stays), and the statements before the failing one once more: they ran
    // in the same state a moment ago, but should one of them fail now, the
    // same is done up to that one, so that what is reported is what the
    // transaction holds.  The deferred bookkeeping is not repeated: a
    // rollback to a savepoint does not undo CLOSE or DEALLOCATE.
    ErrorRecord rec = failure(res[bad].get());
    if (endsTransaction(res[bad].get())) {
        // The transaction is over, and every statement of the batch with it.
        abandonTransaction(rec);
        rec.message += " (the transaction was rolled back)";
        out.clear();
        out.push_back(BatchOutcome{-1, {rec}});
        return out;
    }
    std::vector<Cmd> cmds = std::move(batch);
    std::vector<Span> ran = spans;
    for (;;) {
        std::vector<Cmd> again{query(std::string("ROLLBACK TO SAVEPOINT ") + kSavepoint)};
        std::vector<Span> replayed = moveStatements(cmds, ran, kept, again);
        again.push_back(query(std::string("RELEASE SAVEPOINT ") + kSavepoint));
        auto redone = exchange(again, nullptr);
        const size_t at = firstFailure(redone, 0);
        if (at == redone.size())
            break;
        if (at == 0 || at + 1 == redone.size() || endsTransaction(redone[at].get())) {
            // The transaction could not be kept: it is over on the server,
            // and with it every statement of the batch.
            abandonTransaction(failure(redone[at].get()));
            rec.message += " (the transaction was rolled back)";
            out.clear();
            break;
        }
        rec = failure(redone[at].get());
        kept = statementsBefore(replayed, at);
        out.resize(kept);
        cmds = std::move(again);
        ran = std::move(replayed);
    }
    out.push_back(BatchOutcome{-1, {rec}});
    return out;
}

void Conn::fetchAhead(Stmt &s, int rows)
{
    collectAhead();
    if (!serverTxn)
        return;  // a cursor lives in a transaction; there is nothing to read ahead
    Guarded g = guarded({query("FETCH FORWARD " + std::to_string(rows) + " FROM " + s.cursor)}, true,
                        Guard::Statement);
    s.ahead = {};
    s.ahead.asked = rows;
    s.ahead.txnSerial = txnSerial;
    send(g.batch);
    ahead_ = Ahead{&s, std::move(g)};
}

void Conn::collectAhead()
{
    withdrawBatch();  // statements of a batch that has not run go back to it
    if (!ahead_)
        return;
    Ahead a = std::move(*ahead_);
    ahead_.reset();
    // Nobody wants these rows any more.  Rows that come at once (a cursor
    // closed after its last rows, a lookup by keys) are cheaper to take than
    // to cancel, which costs a connection of its own and a wait for the
    // server; rows that take longer are stopped (a cancel that comes too
    // late does nothing to an idle session).
    if (!a.owner)
        drainUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    struct DrainEnd {
        Conn &c;
        ~DrainEnd() { c.drainUntil_.reset(); }
    } drainEnd{*this};
    const uint64_t serial = txnSerial;
    try {
        auto rows = settle(a.sent, receive(a.sent.batch, a.owner));
        if (a.owner) {
            a.owner->ahead.rows = std::move(rows.at(0));
            a.owner->ahead.ready = true;
        }
    } catch (const RequestError &e) {
        if (broken)
            throw;  // the connection is gone for every statement
        if (a.owner) {
            a.owner->ahead.error = e.records();
            a.owner->ahead.ready = true;
        }
        if (txnSerial != serial)
            throw;  // the transaction is lost: the request under way must not go on as if not
    }
}

void Conn::forgetAhead(const Stmt *s)
{
    if (ahead_ && ahead_->owner == s)
        ahead_->owner = nullptr;
}

// The server cancels a command over the time limit itself, each command
// counted on its own: a cancel request from here could arrive late and hit
// the next command.  A batch sets the limit where the session may not have
// it (serverTimeout): a transaction that is rolled back takes its SETs back
// with it.
Cmd Conn::timeLimit() const
{
    return query("SET statement_timeout = " + std::to_string(timeoutMs));
}

Cmd Conn::lockLimit() const
{
    return query("SET lock_timeout = " + std::to_string(lockTimeoutMs));
}

std::vector<PGresultPtr> Conn::lookup(std::vector<Cmd> cmds)
{
    return run(std::move(cmds), false, nullptr);
}

void Conn::ensureTran(bool *created)
{
    if (tran)
        return;
    // The spare is held by the connection and the registry only: a request
    // that found it in the registry holds a third count, and gets a new
    // object's handle rather than this one's.  An error handle of the spare
    // once handed out may still be held: not reused either.
    if (spareTran && spareTran.use_count() == 2 && !spareTran->errors->listed.load()) {
        std::atomic_thread_fence(std::memory_order_acquire);  // after the last holder's release
        tran = std::move(spareTran);
    } else {
        dropSpareTran();
        tran = std::make_shared<Tran>();
        tran->errors = std::make_shared<ErrorSet>();
        tran->conn = self;
        Registry::instance().add(tran);
    }
    if (created)
        *created = true;
}

void Conn::dropSpareTran()
{
    if (!spareTran)
        return;
    Registry::instance().remove(spareTran.get());
    spareTran.reset();
}

void Conn::releaseTran()
{
    forgetErrors(tran->errors);
    // An error handle once handed out may still be held: not reused.
    if (tran->errors->listed.load()) {
        Registry::instance().remove(tran.get());
        tran.reset();
    } else {
        tran->errors->clear();
        dropSpareTran();
        spareTran = std::move(tran);
    }
}

void Conn::forgetTransactionObjects()
{
    // In autocommit every statement ends a transaction: the names of
    // prepared statements stay (the agent then does not prepare again).
    if (!autocommit)
        named.clear();
    sweepRetired();
}

void Conn::dropTran()
{
    if (!broken) {
        try {
            collectAhead();  // a batch on its way may have begun the transaction
        } catch (...) {
        }
    }
    if (serverTxn && !broken) {
        std::vector<Cmd> cmds{query("ROLLBACK")};
        try {
            exchange(cmds, nullptr);
        } catch (...) {
        }
    }
    if (serverTxn)
        ++txnSerial;
    serverTxn = false;
    serverTxnEnded(false);
    // A prepared branch outlives the session; it is ended by its gid.
    branchGid.clear();
    branchPrepared = false;
    branchDdl = false;
    branchLost = false;
    deferredClose.clear();
    if (tran)
        releaseTran();
    forgetTransactionObjects();
}

void Conn::abandonTransaction(const ErrorRecord &why)
{
    std::vector<Cmd> rollback{query("ROLLBACK")};
    exchange(rollback, nullptr);
    serverTxn = false;
    serverTxnEnded(false);
    ++txnSerial;
    abandonedAt = txnSerial;
    if (inBranch()) {
        branchLost = true;
        branchLostWhy = why;
    }
}

bool Conn::transactionStatementRan(const PGresult *r)
{
    if (broken || !pg)
        return false;
    const PGTransactionStatusType now = PQtransactionStatus(pg.get());
    if (!serverTxn) {
        // BEGIN where none was open: the transaction is the connection's.
        if (now == PQTRANS_INTRANS) {
            serverTxn = true;
            ++txnSerial;
        }
        return false;
    }
    const char *tag = r ? PQcmdStatus(const_cast<PGresult *>(r)) : nullptr;
    const auto is = [&](const char *word) { return tag && std::strcmp(tag, word) == 0; };
    const bool idle = now == PQTRANS_IDLE;
    // A failure that left the server without a transaction took it back.
    if (!idle && !is("COMMIT") && !is("ROLLBACK") && !is("PREPARE TRANSACTION"))
        return false;  // BEGIN inside the transaction, or a failure it outlived
    serverTxnEnded(is("COMMIT"));
    ++txnSerial;
    deferredClose.clear();  // the end closed them
    if (idle) {
        serverTxn = false;
        if (!r)
            abandonedAt = txnSerial;
        if (tran)
            releaseTran();
    }
    // AND CHAIN began the next transaction at once: its handle stays.
    forgetTransactionObjects();
    return !r && idle;
}

void Conn::refuseTransactionControl() const
{
    if (inBranch())
        fail("25S01", LibError::Sequence,
             "the transaction is a branch of a distributed transaction: only its transaction manager begins, "
             "commits, prepares or rolls it back");
}

void Conn::refuseInBranch(sql::StatementKind kind) const
{
    if (kind == sql::StatementKind::Transaction)
        refuseTransactionControl();
    else if (kind == sql::StatementKind::Notification && inBranch())
        fail("0A000", LibError::Unsupported,
             "LISTEN, UNLISTEN and NOTIFY cannot be part of a branch of a distributed transaction: the server "
             "cannot prepare a transaction that ran them");
}

namespace {

// The refusal of a branch whose work the server rolled back: 40001, with
// the native code of the failure that did it (a deadlock's, say).
[[noreturn]] void branchRolledBack(const ErrorRecord &why)
{
    ErrorRecord rec{1, "40001", why.native ? why.native : static_cast<int32_t>(LibError::Sequence),
                    "the XA branch's work was rolled back after a failure; the branch can only be rolled back" +
                        (why.message.empty() ? std::string() : " (" + why.message + ")")};
    throw RequestError({rec});
}

}  // namespace

void Conn::refuseLostBranch() const { branchRolledBack(branchLostWhy); }

bool Conn::prepareBranch()
{
    if (branchGid.empty())
        fail("25000", LibError::Sequence, "the transaction is not a branch of an XA transaction");
    if (branchPrepared)
        fail("25000", LibError::Sequence, "the XA branch is prepared already");
    collectAhead();
    if (branchLost) {
        branchGid.clear();
        branchLost = false;
        branchRolledBack(branchLostWhy);
    }
    // The link broke under a request of the branch, whose answer went with
    // it: the request may have reached the server, which rolled the work
    // back with the session.  The branch is not read-only then but over
    // without success.  (When the server's own word that it ended the
    // session answered the request instead, the request found no session.)
    if (broken && !serverEndedSession)
        failLostBranch();
    std::vector<Cmd> cmds;
    for (auto &d : deferredDealloc)
        cmds.push_back(query(d));
    deferredDealloc.clear();
    deferredClose.clear();
    // A branch that wrote nothing (no transaction identifier assigned) has
    // nothing to keep for a second phase: it ends now, and its locks go.
    // Whether a schema change of the branch left its notice to the commit
    // (the schema's ddl_notice).
    bool wrote = false;
    branchDdl = false;
    if (serverTxn) {
        std::vector<Cmd> ask = cmds;
        Cmd wroteQuery = query("SELECT pg_catalog.pg_current_xact_id_if_assigned() IS NOT NULL, "
                               "ii_compat.ddl_notice_due(false)");
        wroteQuery.binaryResult = false;
        ask.push_back(std::move(wroteQuery));
        auto res = exchange(ask, nullptr);
        const PGresult *r = res.back().get();
        if (failed(r))
            throw RequestError({failure(r)});
        wrote = PQntuples(r) == 1 && std::strcmp(PQgetvalue(r, 0, 0), "t") == 0;
        branchDdl = PQntuples(r) == 1 && std::strcmp(PQgetvalue(r, 0, 1), "t") == 0;
        cmds.clear();
    }
    // Descriptions made in the branch may describe its schema changes, which
    // the session does not see once the branch is prepared.
    if (branchDdl)
        markDdl();
    if (!wrote) {
        bool ended = true;
        if (serverTxn || !cmds.empty()) {
            cmds.push_back(query(serverTxn ? "COMMIT" : "SELECT 1"));
            auto res = exchange(cmds, nullptr);
            const PGresult *r = res.back().get();
            // A COMMIT that the server answers with ROLLBACK ended a failed
            // transaction: read-only or not, the branch did not succeed.
            ended = !failed(r) && !(serverTxn && PQcmdStatus(const_cast<PGresult *>(r)) &&
                                    std::strcmp(PQcmdStatus(const_cast<PGresult *>(r)), "ROLLBACK") == 0);
            serverTxn = false;
            serverTxnEnded(ended);
            ++txnSerial;
            if (!ended) {
                branchGid.clear();
                forgetTransactionObjects();
                if (failed(r))
                    throw RequestError({failure(r)});
                throw RequestError("40001", LibError::Sequence,
                                   "the XA branch could not be committed and was rolled back");
            }
        }
        branchGid.clear();
        forgetTransactionObjects();
        if (RequestLog::instance().on())
            RequestLog::instance().write(id, "XA branch read-only: ended without a prepare");
        return false;
    }
    cmds.push_back(query("PREPARE TRANSACTION '" + branchGid + "'"));
    const bool linkWasUp = !broken;
    const int backend = pg ? PQbackendPID(pg.get()) : 0;
    std::vector<PGresultPtr> res;
    try {
        res = exchange(cmds, nullptr);
    } catch (const RequestError &) {
        serverTxn = false;
        serverTxnEnded(false);
        ++txnSerial;
        forgetTransactionObjects();
        branchGid.clear();
        // The link broke with the PREPARE on its way or done: the server
        // may hold the branch prepared or not.  Whoever asks (by the XID,
        // from a new session) gets a true answer only once the session's
        // server process has ended.
        if (linkWasUp && broken && !serverEndedSession && !lostSessionEnded(backend))
            fail("08007", LibError::Connect,
                 "the connection to the server was lost during the prepare, and its server session may still be "
                 "working: whether the branch is prepared is not known: " + lostWhy);
        throw;
    }
    serverTxn = false;
    serverTxnEnded(false);
    ++txnSerial;
    forgetTransactionObjects();
    const PGresult *r = res.back().get();
    const bool bad = failed(r);
    if (bad || (PQcmdStatus(const_cast<PGresult *>(r)) &&
                std::strcmp(PQcmdStatus(const_cast<PGresult *>(r)), "ROLLBACK") == 0)) {
        // The server rolled the transaction back: the branch is over.
        branchGid.clear();
        if (bad)
            throw RequestError({failure(r)});
        throw RequestError("40001", LibError::Sequence,
                           "the XA branch could not be prepared and was rolled back");
    }
    branchPrepared = true;
    if (RequestLog::instance().on())
        RequestLog::instance().write(id, "XA branch prepared: " + branchGid);
    return true;
}

void Conn::failLostBranch()
{
    serverTxn = false;
    serverTxnEnded(false);
    ++txnSerial;
    forgetTransactionObjects();
    branchGid.clear();
    fail("08S01", LibError::Connect,
         "the connection to the server is lost with the XA branch's work" +
             (lostWhy.empty() ? std::string() : ": " + lostWhy));
}

bool Conn::lostSessionEnded(int backend)
{
    if (backend <= 0)
        return false;
    try {
        Conn &side = sideSession(*this);
        const std::string pid = std::to_string(backend);
        // Ended at once where the role may; else it ends by itself once it
        // reads the closed link after its request.
        std::vector<Cmd> stop{query("SELECT pg_catalog.pg_terminate_backend(pid) FROM pg_catalog.pg_stat_activity "
                                    "WHERE pid = " + pid + " AND pg_catalog.pg_has_role(usename, 'MEMBER')")};
        side.exchange(stop, nullptr);
        for (int i = 0; i < kLostSessionPolls; ++i) {
            std::vector<Cmd> ask{query("SELECT 1 FROM pg_catalog.pg_stat_activity WHERE pid = " + pid)};
            ask.back().binaryResult = false;
            auto res = side.exchange(ask, nullptr);
            if (failed(res.back().get()))
                return false;
            if (PQntuples(res.back().get()) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(kLostSessionPollMs));
        }
    } catch (const RequestError &) {
    }
    return false;
}

void Conn::endTran(bool commit)
{
    collectAhead();  // its failure can end the transaction on the server
    // A commit right after a failure that rolled the transaction back (no
    // statement has begun another since) would lose that work silently.
    if (commit && !serverTxn && !inBranch() && abandonedAt != 0 && abandonedAt == txnSerial) {
        abandonedAt = 0;
        throw RequestError("40001", LibError::Sequence,
                           "the transaction could not be committed: a failed statement rolled it back");
    }
    // A commit whose answer the lost session took with it may have been
    // done or not (08007): that is not a lost link alone (08S01), whose
    // transaction is known to have been rolled back with the session.
    const auto sendEnd = [&](std::vector<Cmd> &cmds) {
        const bool linkWasUp = !broken;
        const int backend = pg ? PQbackendPID(pg.get()) : 0;
        try {
            return exchange(cmds, nullptr);
        } catch (const RequestError &) {
            // The second phase of a prepared branch is asked about again from
            // another session: the lost one must be over first, or that
            // session may see the branch still prepared while it ends.
            if (branchPrepared && linkWasUp && broken && !serverEndedSession)
                lostSessionEnded(backend);
            // The server's word that it ended the session came first: it
            // did not commit.
            if (!commit || !linkWasUp || !broken || serverEndedSession)
                throw;
            const std::string unknown =
                "the connection to the server was lost during the commit, whose outcome is not known: " + lostWhy;
            if (!givenUp)
                fail("08007", LibError::Connect, unknown);
            const ErrorRecord link{IIAPI_GE_ERROR, "08007", static_cast<int32_t>(LibError::Connect), unknown};
            throw RequestError({givenUpTimeout(true), link});
        }
    };
    // A one-phase commit of a branch whose session is lost (see
    // prepareBranch) commits nothing.
    if (commit && inBranch() && !branchPrepared && broken && !serverEndedSession)
        failLostBranch();
    if (branchPrepared) {
        // The second phase.  A failure leaves the branch prepared (and this
        // handle to it) for another try.
        std::vector<Cmd> cmds{query(std::string(commit ? "COMMIT" : "ROLLBACK") + " PREPARED '" + branchGid + "'")};
        auto res = sendEnd(cmds);
        if (failed(res.back().get()))
            throw RequestError({failure(res.back().get())});
        branchPrepared = false;
        if (commit && branchDdl)
            announceDdl();
    }
    // A branch that is not prepared can send the notice of its schema
    // changes itself, with its commit.  (In a transaction that failed the
    // query would fail, and the COMMIT after it would not run.)
    const bool noticeWithCommit = commit && inBranch() && pg && PQtransactionStatus(pg.get()) == PQTRANS_INTRANS;
    branchGid.clear();
    branchDdl = false;
    // Whatever ran after the branch's work was lost is not committed either.
    const bool lost = branchLost;
    const bool wanted = commit;
    branchLost = false;
    if (lost)
        commit = false;
    if (serverTxn) {
        std::vector<Cmd> cmds;
        for (auto &d : deferredDealloc)
            cmds.push_back(query(d));
        deferredDealloc.clear();
        deferredClose.clear();
        if (noticeWithCommit && commit)
            cmds.push_back(query("SELECT ii_compat.ddl_notice_due(true)"));
        cmds.push_back(query(commit ? "COMMIT" : "ROLLBACK"));
        auto res = sendEnd(cmds);
        serverTxn = false;
        serverTxnEnded(commit && !failed(res.back().get()) && PQcmdStatus(res.back().get()) &&
                       std::strcmp(PQcmdStatus(res.back().get()), "COMMIT") == 0);
        ++txnSerial;
        const PGresult *r = res.back().get();
        bool bad = failed(r);
        if (!bad && commit && PQcmdStatus(const_cast<PGresult *>(r)) &&
            std::strcmp(PQcmdStatus(const_cast<PGresult *>(r)), "ROLLBACK") == 0) {
            // COMMIT of a transaction that had failed: PostgreSQL rolled it back.
            throw RequestError("40001", LibError::Sequence,
                               "the transaction could not be committed and was rolled back");
        }
        if (bad)
            throw RequestError({failure(r)});
    }
    if (lost && wanted)
        branchRolledBack(branchLostWhy);
    if (RequestLog::instance().on())
        RequestLog::instance().write(id, commit ? "transaction committed" : "transaction rolled back");
    if (tran)
        releaseTran();
    forgetTransactionObjects();
    abandonedAt = 0;
}

void Conn::announceDdl()
{
    std::vector<Cmd> cmds{query("NOTIFY ii_compat_ddl")};
    try {
        exchange(cmds, nullptr);
    } catch (const RequestError &) {
        // The branch is committed; a session that cannot send the notice
        // has lost its connection, and the next request says so.
    }
}

void Conn::markDdl()
{
    ++epoch;
    relations.clear();
    if (serverTxn)
        ddlInTxn = true;
}

void Conn::takeDdlNotices()
{
    if (!pg || broken)
        return;
    // What has arrived; never waits.  The socket is asked first, as it has
    // nothing far more often than not, and asking costs less than a read
    // (a closed socket answers too, and the read then finds the end).  An
    // encrypted session may hold data that its socket no longer shows: it
    // is read at once.
    PGconn *c = pg.get();
    pollfd arrived{PQsocket(c), POLLIN, 0};
    if (PQsslInUse(c) || PQgssEncInUse(c) || arrived.fd < 0 || poll(&arrived, 1, 0) != 0)
        PQconsumeInput(c);
    bool any = false;
    while (PGnotify *n = PQnotifies(pg.get())) {
        any = true;
        PQfreemem(n);
    }
    if (any) {
        markDdl();
        if (RequestLog::instance().on())
            RequestLog::instance().write(id, "schema changed: descriptions dropped");
    }
}

void Conn::resolve(const std::vector<Oid> &relids, const std::vector<Oid> &typeOids)
{
    takeDdlNotices();
    std::vector<Oid> rels, types;
    for (Oid r : relids)
        if (r && !relations.count(r) && std::find(rels.begin(), rels.end(), r) == rels.end())
            rels.push_back(r);
    for (Oid t : typeOids)
        if (t && !builtinType(t) && !typeCache.count(t) &&
            std::find(types.begin(), types.end(), t) == types.end())
            types.push_back(t);
    if (rels.empty() && types.empty())
        return;
    std::vector<Cmd> cmds;
    if (!rels.empty()) {
        Cmd c = query(
            "SELECT a.attrelid, a.attnum, a.attnotnull, "
            "CASE WHEN t.typnamespace = 'ii_compat'::regnamespace THEN t.typname ELSE '' END, "
            "a.attname = 'tid' AND (a.attidentity <> '' OR r.relkind IN ('v', 'm')) "
            "FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
            "JOIN pg_catalog.pg_class r ON r.oid = a.attrelid "
            "WHERE a.attrelid = ANY ($1::oid[]) AND a.attnum > 0 AND NOT a.attisdropped");
        c.params.push_back(PgParam{false, false, oidArray(rels)});
        c.binaryResult = false;
        cmds.push_back(std::move(c));
    }
    if (!types.empty()) {
        Cmd c = query(
            "SELECT t.oid, t.typname, t.typtype, t.typbasetype, "
            "t.typnamespace = 'ii_compat'::regnamespace "
            "FROM pg_catalog.pg_type t WHERE t.oid = ANY ($1::oid[])");
        c.params.push_back(PgParam{false, false, oidArray(types)});
        c.binaryResult = false;
        cmds.push_back(std::move(c));
    }
    auto res = lookup(std::move(cmds));
    size_t k = 0;
    if (!rels.empty()) {
        for (Oid r : rels)
            relations[r];
        const PGresult *r = res[k++].get();
        for (int i = 0; i < PQntuples(r); ++i) {
            Oid rel = static_cast<Oid>(std::strtoul(PQgetvalue(r, i, 0), nullptr, 10));
            int att = std::atoi(PQgetvalue(r, i, 1));
            RelColumn &col = relations[rel].columns[att];
            col.notNull = PQgetvalue(r, i, 2)[0] == 't';
            col.domain = PQgetvalue(r, i, 3);
            col.rowId = PQgetvalue(r, i, 4)[0] == 't';
        }
    }
    if (!types.empty()) {
        const PGresult *r = res[k++].get();
        for (int i = 0; i < PQntuples(r); ++i) {
            Oid t = static_cast<Oid>(std::strtoul(PQgetvalue(r, i, 0), nullptr, 10));
            TypeInfo &ti = typeCache[t];
            ti.name = PQgetvalue(r, i, 1);
            ti.typtype = PQgetvalue(r, i, 2)[0];
            ti.base = static_cast<Oid>(std::strtoul(PQgetvalue(r, i, 3), nullptr, 10));
            ti.ours = PQgetvalue(r, i, 4)[0] == 't';
        }
        for (Oid t : types)
            typeCache[t];  // unknown OIDs are not asked for again
    }
}

bool Conn::Described::describes(const PGresult *res, const sql::Rewritten &rw, uint64_t now) const
{
    if (epoch != now || catalogStatement != rw.readsCatalogsOnly || selectListNamesTid != rw.selectListNamesTid ||
        castDomains != rw.castDomains || (!boundText.empty() && boundText != rw.text) ||
        static_cast<int>(fields.size()) != PQnfields(res))
        return false;
    for (int i = 0; i < PQnfields(res); ++i) {
        const Field &f = fields[i];
        if (f.type != PQftype(res, i) || f.table != PQftable(res, i) || f.mod != PQfmod(res, i) ||
            f.column != PQftablecol(res, i) || f.name != PQfname(res, i))
            return false;
    }
    return true;
}

void Conn::describe(const PGresult *res, const sql::Rewritten &rw, std::vector<ColumnType> *cols,
                    std::vector<int> *pgIndex, std::vector<std::string> *names)
{
    takeDdlNotices();  // a description made before a schema change is not reused
    if (lastDescribed_ && lastDescribed_->describes(res, rw, epoch)) {
        *cols = lastDescribed_->cols;
        *pgIndex = lastDescribed_->pgIndex;
        *names = lastDescribed_->names;
        return;
    }
    int n = PQnfields(res);
    std::vector<Oid> rels, typeOids;
    rels.reserve(n);
    typeOids.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (PQftable(res, i) != InvalidOid)
            rels.push_back(PQftable(res, i));
        typeOids.push_back(PQftype(res, i));
    }
    resolve(rels, typeOids);
    cols->clear();
    pgIndex->clear();
    names->clear();
    cols->reserve(n);
    pgIndex->reserve(n);
    names->reserve(n);
    std::vector<std::pair<size_t, int>> computedText;  // column, item of the select list
    std::vector<std::pair<size_t, int>> computedNumbers;
    std::vector<std::pair<size_t, int>> catalogText;  // computed text of a statement over the catalogs
    for (int i = 0; i < n; ++i) {
        Oid type = PQftype(res, i);
        Oid rel = PQftable(res, i);
        int att = PQftablecol(res, i);
        std::string name = PQfname(res, i);
        ColumnOrigin origin;
        origin.tableColumn = rel != InvalidOid && att > 0;
        origin.catalogStatement = rw.readsCatalogsOnly;
        if (!origin.tableColumn && static_cast<size_t>(i) < rw.castDomains.size())
            origin.domain = rw.castDomains[static_cast<size_t>(i)];
        if (origin.tableColumn) {
            bool rowId = false;
            auto it = relations.find(rel);
            if (it != relations.end()) {
                auto c = it->second.columns.find(att);
                if (c != it->second.columns.end()) {
                    origin.notNull = c->second.notNull;
                    origin.domain = c->second.domain;
                    rowId = c->second.rowId;
                }
            }
            // The row identifier reaches a result through * only when asked
            // for; a table's own column tid is a column like any other.
            if (rowId && !rw.selectListNamesTid)
                continue;
        }
        if (!builtinType(type)) {
            auto t = typeCache.find(type);
            if (t != typeCache.end()) {
                origin.typeName = t->second.name;
                origin.typeType = t->second.typtype;
            }
        }
        ColumnType ct;
        std::string reason;
        if (!mapColumn(type, PQfmod(res, i), origin, types, &ct, &reason))
            fail("0A000", LibError::Unsupported,
                 "result column " + std::to_string(i + 1) + " (" + name + ") has " + reason +
                     ", which has no Ingres equivalent; cast it to a supported type");
        if (ct.encoding == Encoding::LongChars && !origin.tableColumn && origin.domain.empty() &&
            (type == oid::Text || type == oid::Varchar || type == oid::Bpchar) && PQfmod(res, i) < 0)
            computedText.emplace_back(cols->size(), i);
        if (ct.encoding == Encoding::WideDecimal && !origin.tableColumn && origin.domain.empty())
            computedNumbers.emplace_back(cols->size(), i);
        if ((ct.encoding == Encoding::VarChars || ct.encoding == Encoding::Chars) && origin.catalogStatement &&
            !origin.tableColumn && origin.domain.empty() &&
            (type == oid::Text || type == oid::Varchar || type == oid::Bpchar) && PQfmod(res, i) < 0)
            catalogText.emplace_back(cols->size(), i);
        cols->push_back(ct);
        pgIndex->push_back(i);
        names->push_back(std::move(name));
    }
    if (!catalogText.empty())
        widenCatalogText(rw, catalogText, &computedText, cols);
    if (!computedText.empty() || !computedNumbers.empty())
        boundComputed(rw, computedText, computedNumbers, cols);
    // Made here, where the class is complete: clang decides inside Conn, before
    // the member initialisers of Described are read, that optional's emplace()
    // cannot make one without arguments.
    Described &d = lastDescribed_.emplace(Described{});
    d.epoch = epoch;
    d.catalogStatement = rw.readsCatalogsOnly;
    d.selectListNamesTid = rw.selectListNamesTid;
    d.castDomains = rw.castDomains;
    if (!computedText.empty() || !computedNumbers.empty())
        d.boundText = rw.text;
    d.fields.reserve(n);
    for (int i = 0; i < n; ++i)
        d.fields.push_back(
            Described::Field{PQftype(res, i), PQftable(res, i), PQfmod(res, i), PQftablecol(res, i), PQfname(res, i)});
    d.cols = *cols;
    d.pgIndex = *pgIndex;
    d.names = *names;
}

void Conn::widenCatalogText(const sql::Rewritten &rw, const std::vector<std::pair<size_t, int>> &items,
                            std::vector<std::pair<size_t, int>> *computedText, std::vector<ColumnType> *cols)
{
    // The bound of each item with every name it reads taken as empty: the
    // least that its longest value may take.  Where that passes the default
    // length (an application's text over the catalogs, never one of the
    // catalog functions' answers, whose texts are names and short codes),
    // the item is long text like a computed text of any other statement,
    // bounded again by the names it reads where they tell.
    const sql::TextBounds b = sql::textBounds(rw.text);
    const std::vector<long> empty(b.operands.size(), 0);
    for (const auto &[column, item] : items) {
        if (static_cast<size_t>(item) >= b.items.size())
            continue;
        const long chars = b.items[item].evaluate(empty, types.caseGrowth);
        if (chars < 0 || chars * types.bytesPerChar <= types.defaultLength)
            continue;
        ColumnType &ct = (*cols)[column];
        ct.type = IIAPI_LVCH_TYPE;
        ct.length = static_cast<uint16_t>(types.segmentLength);
        ct.encoding = Encoding::LongChars;
        computedText->emplace_back(column, item);
    }
}

void Conn::boundComputed(const sql::Rewritten &rw, const std::vector<std::pair<size_t, int>> &text,
                         const std::vector<std::pair<size_t, int>> &numbers, std::vector<ColumnType> *cols)
{
    const sql::TextBounds b = sql::textBounds(rw.text);
    if (b.items.empty())
        return;
    // The declared types of the names the items take their values from, as
    // the server describes them in the query's FROM clause; a name it
    // cannot describe there, or of another type, leaves its items unbounded.
    std::vector<long> lengths(b.operands.size(), -1);
    std::vector<std::pair<int, int>> digits(b.operands.size(), {-1, 0});
    if (!b.operands.empty() && !b.from.empty()) {
        std::string sql = "SELECT ";
        for (size_t k = 0; k < b.operands.size(); ++k)
            sql += (k ? ", " : "") + b.operands[k];
        sql += " " + b.from;
        std::vector<Cmd> cmds(2);
        cmds[0].op = Cmd::Op::Prepare;
        cmds[0].sql = std::move(sql);
        cmds[1].op = Cmd::Op::Describe;
        try {
            const auto res = lookup(std::move(cmds));
            const PGresult *d = res[1].get();
            for (int k = 0; k < PQnfields(d) && static_cast<size_t>(k) < lengths.size(); ++k) {
                const Oid type = PQftype(d, k);
                const int mod = PQfmod(d, k);
                if ((type == oid::Varchar || type == oid::Bpchar) && mod >= 4)
                    lengths[k] = mod - 4;
                if (type == oid::Numeric && mod >= 4) {
                    const int precision = ((mod - 4) >> 16) & 0xFFFF, scale = (mod - 4) & 0x7FF;
                    if (scale <= precision)
                        digits[k] = {precision - scale, scale};
                }
                if (type == oid::Int2 || type == oid::Int4 || type == oid::Int8)
                    digits[k] = {type == oid::Int2 ? 5 : type == oid::Int4 ? 10 : 19, 0};
            }
        } catch (const RequestError &) {
            return;
        }
    }
    for (const auto &[column, item] : text) {
        if (static_cast<size_t>(item) >= b.items.size())
            continue;
        const long chars = b.items[item].evaluate(lengths, types.caseGrowth);
        ColumnType bounded = (*cols)[column];
        if (boundedText(chars, types, &bounded))
            (*cols)[column] = bounded;
    }
    for (const auto &[column, item] : numbers) {
        int whole = 0, scale = 0;
        if (static_cast<size_t>(item) >= b.numbers.size() || !b.numbers[item].evaluate(digits, &whole, &scale))
            continue;
        boundedDecimal(whole, scale, &(*cols)[column]);
    }
}

ParamTarget Conn::paramTarget(Oid type)
{
    if (type == 0)
        return ParamTarget::Unknown;
    if (type == ingresDate)
        return ParamTarget::IngresDate;
    Oid base = type;
    if (!builtinType(type)) {
        auto it = typeCache.find(type);
        if (it != typeCache.end() && it->second.typtype == 'd')
            base = it->second.base;
    }
    if (base == oid::Bytea)
        return ParamTarget::Bytea;
    if (base == oid::Timestamptz)
        return ParamTarget::ZonedStamp;
    if (base == oid::Date || base == oid::Timestamp)
        return ParamTarget::DateLike;
    if (base == oid::Interval)
        return ParamTarget::Interval;
    if (base == oid::Numeric)
        return ParamTarget::Numeric;
    if (base == oid::Money)
        return ParamTarget::Money;
    return ParamTarget::Other;
}

const ZoneRules *Conn::sessionZone()
{
    const char *now = pg ? PQparameterStatus(pg.get(), "TimeZone") : nullptr;
    if (!now || zoneName == now)
        return zone.get();
    zoneName = now;
    zone = ZoneRules::load(zoneName);
    if (zone && zone->alwaysUtc())
        zone.reset();
    return zone.get();
}

const std::vector<ParamTarget> *Conn::paramTargets(Prepared &p)
{
    if (p.targets.size() != p.paramTypes.size()) {
        for (Oid t : p.paramTypes)
            if (t != 0 && t != ingresDate && !builtinType(t) && typeCache.find(t) == typeCache.end())
                return nullptr;
        p.targets.clear();
        p.targets.reserve(p.paramTypes.size());
        for (Oid t : p.paramTypes)
            p.targets.push_back(paramTarget(t));
    }
    return &p.targets;
}

std::shared_ptr<Prepared> Conn::prepare(std::string_view ingresText)
{
    takeDdlNotices();
    // The same text again (the agent prepares again after every transaction
    // end) is found without being rewritten.
    for (auto it = byText.begin(); it != byText.end(); ++it) {
        if ((*it)->source != ingresText || (*it)->epoch != epoch)
            continue;
        auto p = *it;
        if (it != byText.begin()) {
            byText.erase(it);
            byText.push_front(p);
        }
        if (RequestLog::instance().on())
            RequestLog::instance().write(id, "PREPARE " + p->serverName + " reused");
        return p;
    }
    refuseFixedSettingChange(ingresText);
    sql::Rewritten rw = sql::rewrite(ingresText);
    for (auto it = byText.begin(); it != byText.end(); ++it) {
        if ((*it)->key != rw.text)
            continue;
        auto p = *it;
        byText.erase(it);
        if (p->epoch == epoch) {
            byText.push_front(p);
            if (RequestLog::instance().on())
                RequestLog::instance().write(id, "PREPARE " + p->serverName + " reused");
            return p;
        }
        retired.push_back(std::move(p));
        break;
    }
    if (rw.markers > kMaxDescribedParameters)
        fail("54000", LibError::Limit,
             "a prepared statement takes at most " + std::to_string(kMaxDescribedParameters) +
                 " parameter markers; this one has " + std::to_string(rw.markers));
    sweepRetired();
    auto p = std::make_shared<Prepared>();
    p->source = ingresText;
    p->key = rw.text;
    p->serverName = "ii_p" + std::to_string(++preparedSeq);
    p->rw = std::move(rw);
    p->epoch = epoch;
    hideRowIds(*this, p->rw);
    prepareOnServer(*p, {});
    keep(p);
    return p;
}

void Conn::prepareOnServer(Prepared &p, std::vector<Oid> types)
{
    for (;;) {
        // The sized types it names exist before it is prepared.
        makeSizedTypes(*this, p.rw);
        std::vector<Cmd> cmds;
        Cmd prep;
        prep.op = Cmd::Op::Prepare;
        prep.name = p.serverName;
        prep.sql = p.rw.text;
        prep.types = types;
        prep.standardIntervals = p.rw.signedIntervalText;
        cmds.push_back(std::move(prep));
        Cmd desc;
        desc.op = Cmd::Op::Describe;
        desc.sql = p.serverName;
        cmds.push_back(std::move(desc));
        std::vector<PGresultPtr> res;
        try {
            res = run(std::move(cmds), false, nullptr);
        } catch (const RequestError &e) {
            // A parameter that nothing around it types (SELECT ? || ?) is
            // text until its descriptor tells otherwise.
            size_t n = undeterminedParameter(e);
            if (n == 0 || (n <= types.size() && types[n - 1] != 0))
                throw;
            types.resize(std::max(types.size(), n), 0);
            types[n - 1] = oid::Text;
            continue;
        }
        described(p, res[1].get());
        return;
    }
}

void Conn::described(Prepared &p, const PGresult *d)
{
    p.paramTypes.clear();
    p.targets.clear();
    p.fieldTypes.clear();
    for (int i = 0; i < PQnparams(d); ++i)
        p.paramTypes.push_back(PQparamtype(d, i));
    for (int i = 0; i < PQnfields(d); ++i)
        p.fieldTypes.push_back(PQftype(d, i));
    resolve({}, p.paramTypes);
    try {
        describe(d, p.rw, &p.cols, &p.pgIndex, &p.names);
    } catch (...) {
        deferredDealloc.push_back("DEALLOCATE " + p.serverName);
        throw;
    }
}

void Conn::keep(std::shared_ptr<Prepared> p)
{
    byText.push_front(std::move(p));
    if (byText.size() > kPreparedCacheSize) {
        retired.push_back(std::move(byText.back()));
        byText.pop_back();
    }
}

std::shared_ptr<Prepared> Conn::keptText(const std::string &text)
{
    takeDdlNotices();
    for (auto it = byText.begin(); it != byText.end(); ++it) {
        if ((*it)->key != text || (*it)->epoch != epoch)
            continue;
        auto p = *it;
        if (it != byText.begin()) {
            byText.erase(it);
            byText.push_front(p);
        }
        return p;
    }
    return nullptr;
}

std::shared_ptr<Prepared> Conn::textToKeep(const sql::Rewritten &rw)
{
    if (rw.markers > kMaxDescribedParameters)
        return nullptr;
    // One kept before a schema change is made again under a new name.
    for (auto it = byText.begin(); it != byText.end(); ++it) {
        if ((*it)->key == rw.text) {
            retired.push_back(std::move(*it));
            byText.erase(it);
            break;
        }
    }
    sweepRetired();
    auto p = std::make_shared<Prepared>();
    p->key = rw.text;
    p->serverName = "ii_p" + std::to_string(++preparedSeq);
    p->rw = rw;
    p->epoch = epoch;
    return p;
}

void Conn::sweepRetired()
{
    for (auto it = retired.begin(); it != retired.end();) {
        if (it->use_count() == 1) {
            deferredDealloc.push_back("DEALLOCATE " + (*it)->serverName);
            for (const auto &[types, typed] : (*it)->typed)
                if (typed)
                    deferredDealloc.push_back("DEALLOCATE " + typed->serverName);
            it = retired.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace iiapi
