// Statements: what an IIapi_query becomes on the server, the sending of its
// parameters, and the reading of its rows.
//
// Query text is one of the Ingres request forms (sql::recognise): "prepare
// NAME into sqlda from TEXT" prepares TEXT on the server (or finds it prepared
// already) and describes it; "execute NAME" runs it; "NAME for readonly"
// (IIAPI_QT_OPEN) opens a cursor on it, DECLAREd and FETCHed in batches so that
// a large result is never held whole and a cancel can interrupt it (in
// autocommit, a result known to be small comes whole instead: runWhole); session
// statements set the characteristics of the next transaction; anything else is
// rewritten and run.  A statement with parameters runs when its last parameter
// value has arrived.  A database procedure is a PostgreSQL function (or
// procedure) called with named arguments.
#include "statement.h"
#include "xa_branch.h"

#include "request_log.h"
#include "stars.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace iiapi {

namespace {

constexpr int kFirstBatch = 100, kMaxBatch = 2000;
constexpr int kFirstLongBatch = 8, kMaxLongBatch = 64;
// Bytes that one batch of a cursor's rows may take in the client (two are
// held while the next arrives): wide rows come in batches of fewer rows, so
// that a cursor's memory does not grow with the width of its rows.
constexpr size_t kBatchBytes = 128 * 1024;

Cmd queryCmd(std::string sql)
{
    Cmd c;
    c.sql = std::move(sql);
    return c;
}

void checkCancel(const Stmt &s)
{
    if (s.cancelled.load())
        fail("S1008", LibError::Cancelled, "the statement was cancelled");
}

size_t serviceCount(const Stmt &s)
{
    size_t n = 0;
    while (n < s.paramDescs.size() && s.paramDescs[n].ds_columnType == IIAPI_COL_SVCPARM)
        ++n;
    return n;
}

std::string serviceText(const Stmt &s, size_t i)
{
    if (i >= serviceCount(s) || s.params[i].null)
        return std::string();
    const IIAPI_DESCRIPTOR &d = s.paramDescs[i];
    const std::string &b = s.params[i].bytes;
    if ((d.ds_dataType == IIAPI_VCH_TYPE || d.ds_dataType == IIAPI_TXT_TYPE) && b.size() >= 2) {
        uint16_t n;
        std::memcpy(&n, b.data(), 2);
        return b.substr(2, n);
    }
    std::string t = b;
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

bool binaryParam(IIAPI_DT_ID t)
{
    return t == IIAPI_BYTE_TYPE || t == IIAPI_VBYTE_TYPE || t == IIAPI_LBYTE_TYPE;
}

// The types that the statement's parameters (after the service parameters)
// are sent with as text: bytea for binary values, else inferred (0).
std::vector<Oid> textParamTypes(const Stmt &s, size_t first)
{
    std::vector<Oid> types;
    types.reserve(s.paramDescs.size() - first);
    for (size_t i = first; i < s.paramDescs.size(); ++i)
        types.push_back(binaryParam(s.paramDescs[i].ds_dataType) ? oid::Bytea : 0);
    return types;
}

// The statement's parameter values (after the service parameters) for
// PostgreSQL, each for the type it is sent with (0 or missing: inferred).
std::vector<PgParam> pgParams(Conn &c, const Stmt &s, size_t first, const std::vector<Oid> &types,
                              const std::vector<ParamTarget> *targets = nullptr)
{
    std::vector<PgParam> out;
    if (!c.spareParams.empty()) {
        out = std::move(c.spareParams.back());
        c.spareParams.pop_back();
    }
    // Every value is written afresh below.  A TIMESTAMP WITH TIME ZONE's
    // value that names no zone is in the session's zone: UTC's is added
    // while the session is in UTC, and one the application set reads it.
    const bool inZone = c.sessionZone() != nullptr;
    out.resize(s.paramDescs.size() - first);
    for (size_t i = first; i < s.paramDescs.size(); ++i) {
        size_t k = i - first;
        const IIAPI_DESCRIPTOR &d = s.paramDescs[i];
        const ParamValue &v = s.params[i];
        PgParam &p = out[k];
        if (v.null) {
            p.null = true;
            p.binary = false;
            p.value.clear();
            continue;
        }
        const ParamTarget target = !targets ? c.paramTarget(k < types.size() ? types[k] : 0)
                                   : k < targets->size() ? (*targets)[k]
                                                         : ParamTarget::Unknown;
        encodeParamInto(p, d, v.bytes.data(), v.bytes.size(),
                        inZone && target == ParamTarget::ZonedStamp ? ParamTarget::DateLike : target,
                        static_cast<int>(k + 1));
    }
    return out;
}

bool isNumber(Oid type)
{
    switch (type) {
    case oid::Int2:
    case oid::Int4:
    case oid::Int8:
    case oid::Float4:
    case oid::Float8:
    case oid::Numeric:
        return true;
    default:
        return false;
    }
}

Oid baseType(const Conn &c, Oid type)
{
    auto it = c.typeCache.find(type);
    return it != c.typeCache.end() && it->second.typtype == 'd' ? it->second.base : type;
}

// The prepared statement to run with the parameters of s (after the `first`
// service parameters): p itself, or p prepared again with the types that the
// descriptors declare where the server inferred others.  When the server
// refuses those types (text_column = integer), p's inferred types serve.
std::shared_ptr<Prepared> chooseParamTypes(Conn &c, const std::shared_ptr<Prepared> &p, const Stmt &s,
                                           size_t first)
{
    const size_t n = std::min(p->paramTypes.size(), s.paramDescs.size() > first ? s.paramDescs.size() - first : 0);
    // The type that parameter k declares, 0 for the inferred one.
    const auto declaredAt = [&](size_t k) -> Oid {
        const Oid declared = paramType(s.paramDescs[first + k]);
        const Oid inferred = baseType(c, p->paramTypes[k]);
        // A boolean is ODBC's bit, which a number takes as 0 or 1.
        if (declared == oid::Bool && isNumber(inferred))
            return 0;
        // Bytes for a character column are its characters, not the text
        // of a bytea (\x414243): the column's own type takes them.  A text
        // is a column's only where the statement writes (the server also
        // infers text for a SELECT ? of nothing).
        // A real for a DECIMAL or MONEY goes as its digits, which the
        // column's own type reads (and refuses NaN and the infinities).
        if ((declared == oid::Float8 || declared == oid::Float4) && (inferred == oid::Numeric || inferred == oid::Money))
            return 0;
        // So do a decimal and an integer for a MONEY, within MONEY's own
        // range.
        if ((declared == oid::Numeric || declared == oid::Int2 || declared == oid::Int4 || declared == oid::Int8) &&
            inferred == oid::Money)
            return 0;
        if (declared == oid::Bytea &&
            (inferred == oid::Varchar || inferred == oid::Bpchar ||
             (inferred == oid::Text && p->rw.kind == sql::StatementKind::Dml)))
            return 0;
        return declared;
    };
    bool differ = false;
    for (size_t k = 0; k < n && !differ; ++k) {
        const Oid declared = declaredAt(k);
        differ = declared != 0 && baseType(c, p->paramTypes[k]) != declared;
    }
    if (!differ)
        return p;
    std::vector<Oid> types(p->paramTypes.size(), 0);
    for (size_t k = 0; k < n; ++k)
        types[k] = declaredAt(k);
    auto known = p->typed.find(types);
    if (known != p->typed.end())
        return known->second ? known->second : p;
    auto typed = std::make_shared<Prepared>();
    typed->key = p->key;
    typed->serverName = "ii_p" + std::to_string(++c.preparedSeq);
    typed->rw = p->rw;
    typed->epoch = p->epoch;
    try {
        c.prepareOnServer(*typed, types);
    } catch (const RequestError &) {
        if (c.broken)
            throw;
        typed.reset();
    }
    p->typed[types] = typed;
    return typed ? typed : p;
}

// The same, where the agent sends the same descriptors at every execution:
// what they chose the last time serves while each parameter's type and
// length, all that its declared type depends on, are the same.  The
// statement chosen is p or the one that p keeps as its last choice.
const std::shared_ptr<Prepared> &withParamTypes(Conn &c, const std::shared_ptr<Prepared> &p, const Stmt &s,
                                         size_t first)
{
    Prepared::Choice &last = p->lastChoice;
    const size_t count = s.paramDescs.size() > first ? s.paramDescs.size() - first : 0;
    bool same = last.known && last.declared.size() == count;
    for (size_t k = 0; same && k < count; ++k) {
        const IIAPI_DESCRIPTOR &d = s.paramDescs[first + k];
        same = last.declared[k].first == d.ds_dataType && last.declared[k].second == d.ds_length;
    }
    if (same)
        return last.typed ? last.typed : p;
    std::shared_ptr<Prepared> chosen = chooseParamTypes(c, p, s, first);
    last.known = true;
    last.declared.clear();
    for (size_t k = 0; k < count; ++k)
        last.declared.emplace_back(s.paramDescs[first + k].ds_dataType, s.paramDescs[first + k].ds_length);
    last.typed = chosen == p ? nullptr : std::move(chosen);
    return last.typed ? last.typed : p;
}

void checkMarkers(int markers, size_t values)
{
    if (static_cast<size_t>(markers) != values)
        fail("07001", LibError::Parameters,
             "the statement has " + std::to_string(markers) + " parameter markers and " +
                 std::to_string(values) + " parameter values were sent");
}

// The parameter values of s for the server, and the prepared statement they
// run with, or for text the types they are sent with.
struct Bound {
    std::shared_ptr<Prepared> prepared;
    std::vector<Oid> textTypes;
    std::vector<PgParam> params;
    // The parameters' types, for a text that runs the statement.
    std::vector<Oid> types() &&
    {
        return prepared ? prepared->paramTypes : std::move(textTypes);
    }
};

Bound bindParams(Stmt &s)
{
    Conn &c = *s.conn;
    const size_t svc = serviceCount(s);
    checkMarkers(s.prepared ? static_cast<int>(s.prepared->paramTypes.size()) : s.rw.markers,
                 s.paramDescs.size() - svc);
    Bound b;
    if (s.prepared)
        b.prepared = withParamTypes(c, s.prepared, s, svc);
    else
        b.textTypes = textParamTypes(s, svc);
    b.params = b.prepared ? pgParams(c, s, svc, b.prepared->paramTypes, c.paramTargets(*b.prepared))
                          : pgParams(c, s, svc, b.textTypes);
    return b;
}

}  // namespace

// The domains are made on the connection's second session and committed
// there at once: made inside the session's own transaction, they would fail
// in a read-only one (25006), and every other session that names the same
// type would wait for that transaction to end.  Once made they are known to
// the connection, which asks no more.
void makeSizedTypes(Conn &c, const sql::Rewritten &rw)
{
    std::vector<const sql::SizedType *> missing;
    for (const auto &st : rw.sizedTypes)
        if (!c.sizedTypesMade.count({st.kind, st.length}))
            missing.push_back(&st);
    if (missing.empty())
        return;
    Conn &side = sideSession(c);
    side.timeoutMs = c.timeoutMs;
    side.timeoutsUsed = c.timeoutsUsed;
    std::vector<Cmd> cmds;
    for (const sql::SizedType *st : missing) {
        Cmd cmd = queryCmd("SELECT ii_compat.sized_type($1, $2)");
        cmd.params.push_back(PgParam{false, false, st->kind});
        cmd.params.push_back(PgParam{false, false, std::to_string(st->length)});
        cmds.push_back(std::move(cmd));
    }
    const std::vector<PGresultPtr> res = side.exchange(cmds, nullptr);
    for (const PGresultPtr &r : res)
        if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            throw RequestError({side.failure(r.get())});
    for (const sql::SizedType *st : missing)
        c.sizedTypesMade.insert({st->kind, st->length});
}

void refuseFixedSettingChange(std::string_view text)
{
    // The literals of every statement are written for conforming strings,
    // and every text is UTF-8: the session keeps both.
    if (const std::string setting = sql::changedFixedSetting(text); !setting.empty())
        fail("0A000", LibError::Unsupported,
             setting == "client_encoding"
                 ? "the session's client_encoding stays UTF8: the values' text is read and written in it"
                 : "the session's " + setting + " stays on: the statements' literals are written for it");
}

namespace {

void setResult(Stmt &s, PGresultPtr res)
{
    s.rows = std::move(res);
    s.row = 0;
    s.column = 0;
    s.hasResult = true;
    buildDescriptors(s);
}

void setCommandCount(Stmt &s, const PGresult *r)
{
    const char *n = PQcmdTuples(const_cast<PGresult *>(r));
    if (n && *n) {
        s.hasRowCount = true;
        s.rowCount = tagRowCount(n);
    }
}

// The command of a statement without a cursor: prepared (execute NAME) or
// text, with its parameters.  The prepared statement that runs goes to *ran.
Cmd statementCmd(Stmt &s, std::shared_ptr<Prepared> *ran = nullptr)
{
    const sql::Rewritten &rw = s.prepared ? s.prepared->rw : s.rw;
    if (rw.isCopy)
        fail("0A000", LibError::Unsupported, "COPY is not supported through the OpenAPI interface");
    Bound b = bindParams(s);
    Cmd cmd;
    if (b.prepared) {
        cmd.op = Cmd::Op::ExecPrepared;
        cmd.sql = b.prepared->serverName;
        if (ran)
            *ran = b.prepared;
    } else {
        cmd.sql = rw.text;
        cmd.types = std::move(b).types();
        cmd.standardIntervals = rw.signedIntervalText;
    }
    cmd.params = std::move(b.params);
    return cmd;
}

// The same, as the commands to run.
std::vector<Cmd> statementCmds(Stmt &s, std::shared_ptr<Prepared> *ran = nullptr)
{
    std::vector<Cmd> cmds = s.conn->takeCmds();
    cmds.push_back(statementCmd(s, ran));
    return cmds;
}

// Whether a result has the columns that p was described with (another
// session's DDL may have changed them since).
bool sameFields(const Prepared &p, const PGresult *r)
{
    const int n = PQnfields(r);
    if (static_cast<int>(p.fieldTypes.size()) != n)
        return false;
    for (int i = 0; i < n; ++i)
        if (p.fieldTypes[i] != PQftype(r, i))
            return false;
    return true;
}

// The statement's result columns: those described when p was prepared
// while the result has the same columns (another session's DDL may have
// changed them), else the result's own.
void describeResult(Stmt &s, const Prepared *p, const PGresult *r, const sql::Rewritten &rw)
{
    if (p && sameFields(*p, r)) {
        s.cols = p->cols;
        s.pgIndex = p->pgIndex;
        s.names = p->names;
    } else {
        s.conn->describe(r, rw, &s.cols, &s.pgIndex, &s.names);
    }
}

// A statement that begins, ends, chains or prepares the transaction (END,
// ABORT, COMMIT AND CHAIN, PREPARE TRANSACTION ...) runs without the internal
// savepoint: that would end with the transaction, and its release fail after
// the server had done what was asked.  The connection then takes the
// server's word for where its transaction stands, failure or not.
void runTransactionStatement(Stmt &s)
{
    Conn &c = *s.conn;
    std::vector<PGresultPtr> res;
    try {
        res = c.runGuarded(statementCmds(s), true, Conn::Guard::None, &s, true);
    } catch (const RequestError &e) {
        if (!c.transactionStatementRan(nullptr))
            throw;
        std::vector<ErrorRecord> recs = e.records();
        if (!recs.empty())
            recs.front().message += " (the transaction was rolled back)";
        throw RequestError(std::move(recs));
    }
    c.transactionStatementRan(res.back().get());
    setCommandCount(s, res.back().get());
}

void runStatement(Stmt &s)
{
    Conn &c = *s.conn;
    const sql::Rewritten &rw = s.prepared ? s.prepared->rw : s.rw;
    // What would go ahead of a statement that must come first in its
    // pipeline goes in a round trip of its own.
    if (rw.alone && c.ownTransaction() && c.hasAhead())
        c.run({}, false, &s);
    // Such a statement in autocommit while the connection's open cursors
    // keep a transaction: it runs on the connection's second session, a
    // transaction of its own there as it would be here.
    if (rw.alone && c.autocommit && c.serverTxn && !c.inBranch() && !c.branchPrepared && rw.markers == 0) {
        Conn &side = sideSession(c);
        side.timeoutMs = c.timeoutMs;
        side.timeoutsUsed = c.timeoutsUsed;
        std::vector<Cmd> cmds{queryCmd(rw.text)};
        const std::vector<PGresultPtr> res = side.exchange(cmds, nullptr);
        const PGresult *r = res.back().get();
        if (!r || (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK))
            throw RequestError({side.failure(r)});
        setCommandCount(s, r);
        return;
    }
    if (rw.kind == sql::StatementKind::Transaction && !rw.endsPrepared) {
        runTransactionStatement(s);
        return;
    }
    std::shared_ptr<Prepared> ran;
    // In autocommit the statement is a transaction of its own.
    auto res = c.run(statementCmds(s, &ran), true, &s, true);
    PGresultPtr r = std::move(res.back());
    c.recycle(res);
    if (rw.kind == sql::StatementKind::Ddl)
        c.markDdl();
    if (PQresultStatus(r.get()) == PGRES_TUPLES_OK) {
        if (s.type == IIAPI_QT_SELECT_SINGLETON && PQntuples(r.get()) > 1)
            fail("21000", LibError::Sequence, "a singleton select returned more than one row");
        describeResult(s, ran.get(), r.get(), rw);
        s.endOfRows = true;
        setCommandCount(s, r.get());
        setResult(s, std::move(r));
    } else {
        setCommandCount(s, r.get());
    }
}

// The most rows of a batch of a cursor without long values: the rows in
// hand tell the room a row takes, and a batch is at most kBatchBytes of
// them (at least one row).  Without rows in hand, the last limit stays.
int batchLimit(const Stmt &s)
{
    const int had = s.rows ? PQntuples(s.rows.get()) : 0;
    if (had <= 0)
        return std::max(1, std::min(s.batch, kMaxBatch));
    const size_t perRow = std::max<size_t>(1, PQresultMemorySize(s.rows.get()) / static_cast<size_t>(had));
    return static_cast<int>(std::clamp<size_t>(kBatchBytes / perRow, 1, kMaxBatch));
}

// Asks for the cursor's next batch ahead of need (not for long values, whose
// rows can be large: two batches of them are not held at once).
void readAhead(Stmt &s)
{
    if (s.endOfRows || !s.cursorLive || std::any_of(s.cols.begin(), s.cols.end(),
                                                    [](const ColumnType &t) { return isLong(t.type); }))
        return;
    const int most = batchLimit(s);
    const int n = std::min(s.batch, most);
    s.batch = std::min(n * 2, most);
    s.conn->fetchAhead(s, n);
}

// The text with its literals left out: statements of one shape tend to
// have results of one size.  spans, when given, receives where the literals
// are (offset and size in text); open, whether the text ends inside one.
std::string shapeOf(const std::string &text, std::vector<std::pair<size_t, size_t>> *spans = nullptr,
                    bool *open = nullptr)
{
    std::string shape;
    shape.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The characters up to the next literal go as they are.
        size_t plain = i;
        while (plain < text.size() && text[plain] != '\'' && (text[plain] < '0' || text[plain] > '9'))
            ++plain;
        if (plain > i) {
            shape.append(text, i, plain - i);
            i = plain;
            if (i == text.size())
                break;
        }
        const char ch = text[i];
        if (ch == '\'') {
            size_t j = i + 1;
            while (j < text.size() && (text[j] != '\'' || (j + 1 < text.size() && text[j + 1] == '\'')))
                j += text[j] == '\'' ? 2 : 1;
            shape += "''";
            if (spans)
                spans->emplace_back(i, std::min(j + 1, text.size()) - i);
            if (open && j >= text.size())
                *open = true;
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(ch)) &&
                   (shape.empty() || !(std::isalnum(static_cast<unsigned char>(shape.back())) ||
                                       shape.back() == '_' || shape.back() == '$'))) {
            const size_t from = i;
            while (i + 1 < text.size() && ((text[i + 1] >= '0' && text[i + 1] <= '9') || text[i + 1] == '.'))
                ++i;
            shape += '0';
            if (spans)
                spans->emplace_back(from, i + 1 - from);
        } else {
            shape += ch;
        }
    }
    return shape;
}

// Locking reads cannot be declared WITH HOLD.
bool locksRows(std::string_view text)
{
    constexpr std::string_view kLocks[] = {"for update", "for share", "for no key", "for key share"};
    for (size_t at = 0; at + 3 <= text.size(); ++at) {
        if ((text[at] | 0x20) != 'f' || (text[at + 1] | 0x20) != 'o' || (text[at + 2] | 0x20) != 'r')
            continue;
        for (std::string_view lock : kLocks)
            if (at + lock.size() <= text.size() && sql::isKeyword(text.substr(at, lock.size()), lock))
                return true;
    }
    return false;
}

// The same, asked once of a prepared statement.
bool locksRows(const Stmt &s, const std::string &text)
{
    if (!s.prepared)
        return locksRows(text);
    if (s.prepared->locksRows < 0)
        s.prepared->locksRows = locksRows(text) ? 1 : 0;
    return s.prepared->locksRows == 1;
}

constexpr size_t kMaxShapes = 512;

// Whether the last cursor of this statement (or of its shape) had all its
// rows in its first batch; -1 when not known.
// The shape of the statement's text (kept with its prepared statement).
const std::string &shapeOfStatement(const Stmt &s, const std::string &text)
{
    if (!s.prepared) {
        if (s.shape.empty())
            s.shape = shapeOf(text);
        return s.shape;
    }
    if (s.prepared->shape.empty())
        s.prepared->shape = shapeOf(text);
    return s.prepared->shape;
}

int fitsFirstBatch(Conn &c, const Stmt &s, const std::string &text)
{
    if (s.prepared && s.prepared->fitsFirstBatch >= 0)
        return s.prepared->fitsFirstBatch;
    auto it = c.shapeFits.find(shapeOfStatement(s, text));
    return it == c.shapeFits.end() ? -1 : it->second;
}

void rememberFit(Conn &c, const Stmt &s, const std::string &text, bool fits)
{
    const int8_t was = s.prepared ? s.prepared->fitsFirstBatch : -1;
    if (s.prepared)
        s.prepared->fitsFirstBatch = fits ? 1 : 0;
    if (was == (fits ? 1 : 0))
        return;  // its shape has been told already
    if (c.shapeFits.size() >= kMaxShapes)
        c.shapeFits.clear();
    c.shapeFits[shapeOfStatement(s, text)] = fits;
}

// Bytes of values that a statement run whole may bring; past them it is
// stopped and runs again through a cursor.
constexpr size_t kWholeBytes = size_t(1) << 20;

// In autocommit, a statement whose results have fitted the first batch runs
// without a cursor, in the server's implicit transaction: one command, whose
// plan a prepared statement keeps.  It goes on doing so while its results
// fit kWholeBytes; should one be larger, the server is stopped (its
// transaction with it) and false returned, and the statement is known not to
// fit.
//
// A text with parameter markers (a cursor opened on its text, as the cursor
// library opens its own statements) is prepared in the same round trip and
// kept by its text (Conn::keptText): its next run binds the plan kept, as a
// prepared statement's does, without a prepare of its own before the first.
bool runWhole(Stmt &s, const sql::Rewritten &rw)
{
    Conn &c = *s.conn;
    std::shared_ptr<Prepared> ran;
    std::shared_ptr<Prepared> fresh;
    if (!s.prepared && rw.markers > 0) {
        s.prepared = c.keptText(rw.text);
        if (!s.prepared)
            fresh = c.textToKeep(rw);
    }
    std::vector<Cmd> cmds;
    if (fresh) {
        Bound b = bindParams(s);
        Cmd prep;
        prep.op = Cmd::Op::Prepare;
        prep.name = fresh->serverName;
        prep.sql = rw.text;
        prep.types = std::move(b).types();
        prep.standardIntervals = rw.signedIntervalText;
        cmds.push_back(std::move(prep));
        Cmd desc;
        desc.op = Cmd::Op::Describe;
        desc.sql = fresh->serverName;
        cmds.push_back(std::move(desc));
        Cmd exec;
        exec.op = Cmd::Op::ExecPrepared;
        exec.sql = fresh->serverName;
        exec.params = std::move(b.params);
        cmds.push_back(std::move(exec));
    } else {
        cmds = statementCmds(s, &ran);
    }
    cmds.back().wholeUpTo = kWholeBytes;
    // Inside a transaction a stop fails the statement, which is undone
    // alone (its savepoint, or the transaction it began).
    const bool inTransaction = !c.ownTransaction();
    cmds.back().stopFails = inTransaction;
    c.wholeStopped = false;
    const uint64_t abandoned = c.abandonedAt;
    std::vector<PGresultPtr> res;
    try {
        res = c.run(std::move(cmds), true, &s, true);
    } catch (const RequestError &) {
        // Prepared, though what came after failed: it leaves the server
        // with the next batch.
        if (fresh && c.failedAt != Conn::kNoFailure && c.failedAt > 0)
            c.deferredDealloc.push_back("DEALLOCATE " + fresh->serverName);
        const bool stopped = inTransaction && c.wholeStopped && c.abandonedAt == abandoned && !c.broken;
        c.wholeStopped = false;
        if (!stopped)
            throw;
        s.prepared->fitsInTransaction = 0;
        return false;
    } catch (...) {
        if (fresh && c.failedAt != Conn::kNoFailure && c.failedAt > 0)
            c.deferredDealloc.push_back("DEALLOCATE " + fresh->serverName);
        throw;
    }
    if (fresh) {
        c.described(*fresh, res[res.size() - 2].get());
        c.keep(fresh);
        s.prepared = fresh;
        ran = fresh;
    }
    PGresultPtr r = std::move(res.back());
    c.recycle(res);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK && PQresultStatus(r.get()) != PGRES_SINGLE_TUPLE) {
        rememberFit(c, s, rw.text, false);
        return false;
    }
    if (!inTransaction)
        rememberFit(c, s, rw.text, true);
    describeResult(s, ran.get(), r.get(), rw);
    s.cursorHeld = false;
    s.cursorLive = false;
    s.endOfRows = true;
    setResult(s, std::move(r));
    return true;
}

// A cursor opens inside the transaction, whose end closes it (in autocommit
// the agent commits once the cursor is done with: two round trips).  In
// autocommit, a statement whose results have fitted the first batch is
// run whole (runWhole) where the server's implicit transaction serves, else
// declared WITH HOLD in a transaction of its own: its first batch comes with
// the execute, the transaction ends in the same round trip, and should the
// result be larger this time, the server keeps the rest for the cursor's
// next FETCHes.
void openCursor(Stmt &s)
{
    Conn &c = *s.conn;
    const sql::Rewritten &rw = s.prepared ? s.prepared->rw : s.rw;
    if (rw.kind != sql::StatementKind::Select)
        fail("24000", LibError::Sequence, "a cursor can be opened on a SELECT statement only");
    // Rows of long values are fetched in small batches.  The columns are
    // those of the statement that runs: prepared again with the parameters'
    // declared types, `SELECT ?` returns the parameter's type, not the text
    // the server inferred.
    int first = kFirstBatch;
    const size_t svc = serviceCount(s);
    if (s.prepared && s.paramDescs.size() - svc == s.prepared->paramTypes.size()) {
        const std::shared_ptr<Prepared> &runs = withParamTypes(c, s.prepared, s, svc);
        if (std::any_of(runs->cols.begin(), runs->cols.end(), [](const ColumnType &t) { return isLong(t.type); }))
            first = kFirstLongBatch;
    }
    // A result its own text limits to a first batch fits it.
    const int limit = sql::rowLimitOf(rw);
    const bool bounded = limit > 0 && limit <= first;
    bool held = c.ownTransaction() && (bounded || fitsFirstBatch(c, s, rw.text) == 1) && !locksRows(s, rw.text);
    if (held && first == kFirstBatch && c.implicitTransaction()) {
        if (runWhole(s, rw))
            return;
        held = false;  // larger this time
    }
    // Inside a transaction without autocommit (not an XA branch's), a
    // prepared statement's result that fitted its first batch last time
    // comes whole with the execute too, no cursor to declare, fetch and
    // close: a larger one is stopped, undone with its statement, and read
    // through a cursor.
    const bool manual = !c.autocommit && s.prepared && c.branchGid.empty() && !c.branchPrepared;
    if (manual && first == kFirstBatch && (bounded || s.prepared->fitsInTransaction == 1) &&
        !locksRows(s, rw.text) && runWhole(s, rw))
        return;
    // A cursor that begins the server transaction in autocommit has it to
    // itself until the open returns.
    const bool alone = !held && c.ownTransaction() && !locksRows(s, rw.text);
    Bound b = bindParams(s);
    const std::shared_ptr<Prepared> &prepared = b.prepared;
    std::string name = "ii_c" + std::to_string(++c.cursorSeq);
    std::vector<Cmd> cmds = c.takeCmds();
    cmds.resize(2);
    Cmd &declare = cmds[0];
    const std::string_view how = held ? " NO SCROLL CURSOR WITH HOLD FOR " : " NO SCROLL CURSOR FOR ";
    declare.sql.reserve(8 + name.size() + how.size() + rw.text.size());
    declare.sql.append("DECLARE ").append(name).append(how).append(rw.text);
    declare.params = std::move(b.params);
    declare.types = std::move(b).types();
    declare.standardIntervals = rw.signedIntervalText;
    cmds[1].sql.append("FETCH FORWARD ").append(std::to_string(first)).append(" FROM ").append(name);
    auto res = c.run(std::move(cmds), true, &s, held);
    s.cursor = name;
    s.cursorHeld = held;
    s.cursorTxn = c.txnSerial;
    s.cursorRollbacks = c.rollbacksTo;
    s.cursorLive = true;
    PGresultPtr rows = std::move(res[1]);
    c.recycle(res);
    const PGresult *r = rows.get();
    if (c.autocommit)
        rememberFit(c, s, rw.text, PQntuples(r) < first || bounded);
    else if (manual && first == kFirstBatch)
        s.prepared->fitsInTransaction = PQntuples(r) < first || bounded ? 1 : 0;
    describeResult(s, prepared.get(), r, rw);
    bool hasLong = std::any_of(s.cols.begin(), s.cols.end(),
                               [](const ColumnType &t) { return isLong(t.type); });
    s.batch = hasLong ? kFirstLongBatch : kFirstBatch;
    if (PQntuples(r) < first || bounded) {
        s.endOfRows = true;
        if (held) {
            // Nothing is left in it: it goes with the next batch.
            c.heldClose.push_back("CLOSE " + name);
            s.cursorLive = false;
        } else if (alone) {
            // Nor is anything left for its transaction to keep.
            c.commitCursorTransaction();
            s.cursorLive = false;
        }
    }
    setResult(s, std::move(rows));
    readAhead(s);
}

// The server failed the cursor's next rows: the result is over.  The
// cursor is left to the end of its transaction (a CLOSE of it would fail
// too).
void resultFailed(Stmt &s)
{
    s.cursorLive = false;
    s.endOfRows = true;
    s.resultFailed = true;
}

void fetchMore(Stmt &s, int wanted)
{
    Conn &c = *s.conn;
    if (s.cancelled.load())
        resultFailed(s);  // a cancelled result has no more rows either
    checkCancel(s);
    const bool hasLong = std::any_of(s.cols.begin(), s.cols.end(),
                                     [](const ColumnType &t) { return isLong(t.type); });
    const int most = hasLong ? kMaxLongBatch : batchLimit(s);
    if (!s.ahead.ready)
        c.collectAhead();  // the batch asked for ahead, if it is this cursor's
    Stmt::Ahead ahead = std::move(s.ahead);
    s.ahead = {};
    if (ahead.ready && !ahead.error.empty()) {
        resultFailed(s);
        throw RequestError(ahead.error);
    }
    if (!s.cursorLive || (!s.cursorHeld && (s.cursorTxn != c.txnSerial || !c.serverTxn)))
        fail("24000", LibError::Sequence, "the cursor was closed by the end of its transaction");
    int n = 0;
    if (ahead.ready && ahead.txnSerial == c.txnSerial) {
        n = ahead.asked;
        s.rows = std::move(ahead.rows);
    } else {
        n = std::max(wanted, std::min(s.batch, most));
        s.batch = std::min(s.batch * 2, most);
        std::vector<Cmd> cmds = c.takeCmds();
        cmds.push_back(queryCmd("FETCH FORWARD " + std::to_string(n) + " FROM " + s.cursor));
        std::vector<PGresultPtr> res;
        try {
            // A cursor WITH HOLD is read in or out of a transaction.
            res = c.run(std::move(cmds), !s.cursorHeld, &s);
        } catch (...) {
            resultFailed(s);
            throw;
        }
        s.rows = std::move(res[0]);
        c.recycle(res);
    }
    s.row = 0;
    if (PQntuples(s.rows.get()) < n)
        s.endOfRows = true;
    readAhead(s);
}

// --- Procedures -----------------------------------------------------------

struct ProcArg {
    std::string name;
    char mode;  // i, o, b, v
    std::string type;
};

struct ProcInfo {
    std::string schema, name;
    char kind = 'f';
    bool returnsSet = false;
    Oid returnType = 0;
    std::vector<ProcArg> args;
};

std::vector<std::string> parseTextArray(const char *s)
{
    // {a,b,"c d"} as written by PostgreSQL's array output.
    std::vector<std::string> out;
    if (!s || *s != '{')
        return out;
    ++s;
    while (*s && *s != '}') {
        std::string item;
        if (*s == '"') {
            ++s;
            while (*s && *s != '"') {
                if (*s == '\\' && s[1])
                    ++s;
                item += *s++;
            }
            if (*s == '"')
                ++s;
        } else {
            while (*s && *s != ',' && *s != '}')
                item += *s++;
        }
        out.push_back(item);
        if (*s == ',')
            ++s;
    }
    return out;
}

ProcInfo findProcedure(Conn &c, const std::string &name, const std::string &owner)
{
    Cmd q = queryCmd(
        "SELECT n.nspname, p.proname, p.prokind, p.proretset, p.prorettype, "
        "coalesce(p.proargnames, '{}'), coalesce(p.proargmodes, '{}'), "
        "ARRAY(SELECT pg_catalog.format_type(t, NULL) FROM "
        "pg_catalog.unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) WITH ORDINALITY "
        "AS a(t, i) ORDER BY i) "
        "FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
        "WHERE p.proname = $1 AND p.prokind IN ('f', 'p') AND CASE WHEN $2 = '' "
        "THEN n.nspname = ANY (pg_catalog.current_schemas(false)) AND n.nspname <> 'pg_catalog' "
        "ELSE n.nspname = $2 END "
        "ORDER BY pg_catalog.array_position(pg_catalog.current_schemas(false), n.nspname)");
    q.params.push_back(PgParam{false, false, name});
    q.params.push_back(PgParam{false, false, owner});
    q.binaryResult = false;
    std::vector<Cmd> cmds;
    cmds.push_back(std::move(q));
    auto res = c.lookup(std::move(cmds));
    const PGresult *r = res[0].get();
    std::string shown = owner.empty() ? name : owner + "." + name;
    if (PQntuples(r) == 0)
        fail("42000", LibError::Unsupported, "procedure " + shown + " does not exist");
    if (PQntuples(r) > 1 && std::strcmp(PQgetvalue(r, 0, 0), PQgetvalue(r, 1, 0)) == 0)
        fail("42000", LibError::Unsupported,
             "procedure " + shown + " is ambiguous: it has several signatures");
    ProcInfo p;
    p.schema = PQgetvalue(r, 0, 0);
    p.name = PQgetvalue(r, 0, 1);
    p.kind = PQgetvalue(r, 0, 2)[0];
    p.returnsSet = PQgetvalue(r, 0, 3)[0] == 't';
    p.returnType = static_cast<Oid>(std::strtoul(PQgetvalue(r, 0, 4), nullptr, 10));
    auto names = parseTextArray(PQgetvalue(r, 0, 5));
    auto modes = parseTextArray(PQgetvalue(r, 0, 6));
    auto types = parseTextArray(PQgetvalue(r, 0, 7));
    for (size_t i = 0; i < types.size(); ++i) {
        ProcArg a;
        a.name = i < names.size() ? names[i] : std::string();
        a.mode = i < modes.size() && !modes[i].empty() ? modes[i][0] : 'i';
        a.type = types[i];
        p.args.push_back(a);
    }
    return p;
}

bool sameName(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The output row of a procedure: one column per parameter sent by reference,
// holding the procedure's output of that name or, for a parameter the
// procedure only reads, the value sent.  When none was sent by reference, the
// procedure's OUT parameters.
void callProcedure(Stmt &s)
{
    Conn &c = *s.conn;
    size_t svc = serviceCount(s);
    std::string procName = serviceText(s, 0);
    std::string owner = svc > 1 ? serviceText(s, 1) : std::string();
    if (procName.empty())
        fail("07001", LibError::Parameters, "a procedure call needs the procedure name");
    ProcInfo proc = findProcedure(c, procName, owner);

    // Match the parameters sent to the procedure's arguments.
    std::vector<int> argOf(s.paramDescs.size(), -1);
    std::vector<bool> used(proc.args.size(), false);
    for (size_t i = svc; i < s.paramDescs.size(); ++i) {
        const std::string &pname = s.paramNames[i];
        if (pname.empty())
            continue;
        for (size_t a = 0; a < proc.args.size(); ++a) {
            if (!used[a] && sameName(proc.args[a].name, pname)) {
                argOf[i] = static_cast<int>(a);
                used[a] = true;
                break;
            }
        }
        if (argOf[i] < 0)
            fail("42000", LibError::Parameters,
                 "procedure " + proc.name + " has no parameter " + pname);
    }
    for (size_t i = svc; i < s.paramDescs.size(); ++i) {
        if (argOf[i] >= 0)
            continue;
        for (size_t a = 0; a < proc.args.size(); ++a) {
            if (!used[a] && proc.args[a].mode != 'o' && proc.args[a].mode != 't' &&
                proc.args[a].name != "iiret") {
                argOf[i] = static_cast<int>(a);
                used[a] = true;
                break;
            }
        }
        if (argOf[i] < 0)
            fail("07001", LibError::Parameters,
                 "procedure " + proc.name + " takes fewer parameters than were sent");
    }

    std::vector<PgParam> all = pgParams(c, s, svc, {});
    std::string call = proc.kind == 'p' ? "CALL " : "SELECT * FROM ";
    call += sql::quoteIdent(proc.schema) + "." + sql::quoteIdent(proc.name) + "(";
    std::vector<PgParam> params;
    bool firstArg = true;
    for (size_t a = 0; a < proc.args.size(); ++a) {
        const ProcArg &arg = proc.args[a];
        if (arg.mode == 't')
            continue;
        int sent = -1;
        for (size_t i = svc; i < s.paramDescs.size(); ++i)
            if (argOf[i] == static_cast<int>(a))
                sent = static_cast<int>(i);
        bool outOnly = arg.mode == 'o';
        if (outOnly && proc.kind != 'p')
            continue;  // a function's OUT parameters are not arguments
        if (sent < 0 && !outOnly)
            continue;  // left to its default
        if (!firstArg)
            call += ", ";
        firstArg = false;
        if (!arg.name.empty())
            call += sql::quoteIdent(arg.name) + " => ";
        if (outOnly) {
            call += "NULL::" + arg.type;
        } else {
            params.push_back(all[sent - svc]);
            call += "$" + std::to_string(params.size()) + "::" + arg.type;
        }
    }
    call += ")";
    Cmd cmd = queryCmd(call);
    cmd.params = std::move(params);
    std::vector<Cmd> cmds;
    cmds.push_back(std::move(cmd));
    auto res = c.run(std::move(cmds), true, &s);
    PGresultPtr r = std::move(res[0]);
    const PGresult *pr = r.get();

    if (proc.returnsSet) {
        // A row-producing procedure: its rows are the result.
        sql::Rewritten none;
        c.describe(pr, none, &s.cols, &s.pgIndex, &s.names);
        s.endOfRows = true;
        setResult(s, std::move(r));
        return;
    }
    if (PQresultStatus(pr) != PGRES_TUPLES_OK || PQntuples(pr) == 0)
        return;

    bool hasOut = std::any_of(proc.args.begin(), proc.args.end(),
                              [](const ProcArg &a) { return a.mode == 'o' || a.mode == 'b'; });
    int retColumn = -1;
    if (!hasOut) {
        if (proc.returnType == oid::Void)
            return;
        if (proc.returnType != oid::Int2 && proc.returnType != oid::Int4 &&
            proc.returnType != oid::Int8)
            fail("0A000", LibError::Unsupported,
                 "procedure " + proc.name +
                     " returns a value that is not an integer; return other values through OUT "
                     "parameters");
        retColumn = 0;
    } else {
        retColumn = PQfnumber(pr, "\"iiret\"");
    }
    if (retColumn >= 0 && !PQgetisnull(pr, 0, retColumn)) {
        ColumnType ct;
        ct.type = IIAPI_INT_TYPE;
        ct.length = 8;
        ct.encoding = Encoding::Int;
        std::string v = decodeValue(ct, PQgetvalue(pr, 0, retColumn), PQgetlength(pr, 0, retColumn),
                                    retColumn + 1);
        int64_t ret;
        std::memcpy(&ret, v.data(), 8);
        if (ret < INT32_MIN || ret > INT32_MAX)
            fail("22003", LibError::Overflow, "the procedure's return value does not fit 4 bytes");
        s.hasProcReturn = true;
        s.procReturn = static_cast<int32_t>(ret);
    }
    if (!hasOut)
        return;

    // Describe the procedure's outputs.
    std::vector<ColumnType> outCols;
    std::vector<int> outIndex;
    std::vector<std::string> outNames;
    sql::Rewritten none;
    c.describe(pr, none, &outCols, &outIndex, &outNames);

    IngresRow row;
    bool byRef = false;
    for (size_t i = svc; i < s.paramDescs.size(); ++i) {
        if (s.paramDescs[i].ds_columnType != IIAPI_COL_PROCBYREFPARM)
            continue;
        byRef = true;
        const ProcArg &arg = proc.args[argOf[i]];
        size_t k = 0;
        for (; k < outNames.size(); ++k)
            if (outNames[k] == arg.name && arg.mode != 'i')
                break;
        if (k < outNames.size()) {
            int pg = outIndex[k];
            s.cols.push_back(outCols[k]);
            s.names.push_back(s.paramNames[i].empty() ? outNames[k] : s.paramNames[i]);
            if (PQgetisnull(pr, 0, pg))
                row.push_back(std::nullopt);
            else
                row.push_back(decodeValue(outCols[k], PQgetvalue(pr, 0, pg), PQgetlength(pr, 0, pg),
                                          static_cast<int>(s.cols.size()), c.sessionZone()));
        } else {
            // Echo of a parameter the procedure does not change.
            const IIAPI_DESCRIPTOR &d = s.paramDescs[i];
            ColumnType ct;
            ct.type = d.ds_dataType;
            ct.length = d.ds_length;
            ct.precision = d.ds_precision;
            ct.scale = d.ds_scale;
            ct.nullable = true;
            const ParamValue &v = s.params[i];
            std::string payload = v.bytes;
            switch (d.ds_dataType) {
            case IIAPI_VCH_TYPE: case IIAPI_VBYTE_TYPE: case IIAPI_TXT_TYPE: case IIAPI_NVCH_TYPE:
                ct.encoding = d.ds_dataType == IIAPI_NVCH_TYPE ? Encoding::NVarChars
                                                                : Encoding::VarChars;
                payload = payload.size() >= 2 ? payload.substr(2) : std::string();
                break;
            case IIAPI_LVCH_TYPE: ct.encoding = Encoding::LongChars; break;
            case IIAPI_LBYTE_TYPE: ct.encoding = Encoding::LongBytes; break;
            case IIAPI_LNVCH_TYPE: ct.encoding = Encoding::LongNChars; break;
            default: ct.encoding = Encoding::Chars; break;
            }
            if (isLong(ct.type))
                ct.length = static_cast<uint16_t>(c.types.segmentLength);
            s.cols.push_back(ct);
            s.names.push_back(s.paramNames[i].empty() ? arg.name : s.paramNames[i]);
            row.push_back(v.null ? std::nullopt : std::optional<std::string>(payload));
        }
    }
    if (!byRef) {
        for (size_t k = 0; k < outNames.size(); ++k) {
            if (outNames[k] == "iiret")
                continue;
            int pg = outIndex[k];
            s.cols.push_back(outCols[k]);
            s.names.push_back(outNames[k]);
            if (PQgetisnull(pr, 0, pg))
                row.push_back(std::nullopt);
            else
                row.push_back(decodeValue(outCols[k], PQgetvalue(pr, 0, pg), PQgetlength(pr, 0, pg),
                                          static_cast<int>(s.cols.size()), c.sessionZone()));
        }
    }
    if (s.cols.empty())
        return;
    s.ingresRows.push_back(std::move(row));
    s.ingresResult = true;
    s.endOfRows = true;
    s.hasResult = true;
    s.row = 0;
    s.column = 0;
    buildDescriptors(s);
}

// Queues the batch's current statement, whose parameters (if any) are
// complete, and makes the batch ready for the next.
void queueInBatch(Stmt &s)
{
    const sql::Rewritten &rw = s.prepared ? s.prepared->rw : s.rw;
    const bool ddl = rw.kind == sql::StatementKind::Ddl;
    // Queued or refused, the statement makes way for the next.  The values
    // and names keep their room for the next row's (setDescriptors sets
    // them afresh; nothing reads them past paramDescs).
    struct Next {
        Stmt &s;
        ~Next()
        {
            s.prepared.reset();
            s.rw = sql::Rewritten{};
            s.paramDescs.clear();
            s.nextParam = 0;
            s.descriptorsSet = false;
            s.awaitingParams = false;
        }
    } next{s};
    checkCancel(s);
    makeSizedTypes(*s.conn, rw);
    s.conn->queueBatch(s, statementCmd(s));
    s.batchDdl.push_back(ddl);
}

void execute(Stmt &s)
{
    if (s.isBatch) {
        queueInBatch(s);
        return;
    }
    checkCancel(s);
    makeSizedTypes(*s.conn, s.prepared ? s.prepared->rw : s.rw);
    switch (s.type) {
    case IIAPI_QT_OPEN:
        openCursor(s);
        break;
    case IIAPI_QT_EXEC_PROCEDURE:
        callProcedure(s);
        break;
    default:
        runStatement(s);
        break;
    }
}

// White space of the C locale, and the letters, digits and underscore of a
// plain word, told without the locale's tables.
bool blank(char ch)
{
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

bool wordChar(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}

// A word of letters, digits and underscores at i, after white space.
std::string_view plainWord(std::string_view text, size_t &i)
{
    while (i < text.size() && blank(text[i]))
        ++i;
    const size_t from = i;
    while (i < text.size() && wordChar(text[i]))
        ++i;
    return text.substr(from, i - from);
}

// "prepare NAME [into sqlda] from TEXT" in plain words, told by them without
// tokenizing TEXT (the agent prepares its statements again after every
// transaction end): NAME and TEXT, which stay in text.
bool prepareRequest(std::string_view text, std::string_view &name, std::string_view &body)
{
    using sql::isKeyword;
    size_t i = 0;
    if (!isKeyword(plainWord(text, i), "prepare"))
        return false;
    name = plainWord(text, i);
    std::string_view word = plainWord(text, i);
    if (isKeyword(word, "into") && isKeyword(plainWord(text, i), "sqlda"))
        word = plainWord(text, i);
    size_t at = i;
    while (at < text.size() && blank(text[at]))
        ++at;
    if (name.empty() || !isKeyword(word, "from") || at == i || at >= text.size() ||
        text.compare(at, 2, "--") == 0 || text.compare(at, 2, "/*") == 0)
        return false;
    body = text.substr(at);
    return true;
}

// The prepared statement of an Ingres name.  After a schema change since
// its prepare (a name kept in autocommit) it is made again from its text,
// unless the caller has commands of it on their way (the statements of a
// batch already sent refer to its server name, which must outlive them; the
// server plans a prepared statement again itself when its tables change).
std::shared_ptr<Prepared> namedStatement(Conn &c, const std::string &name, bool mayPrepareAgain = true)
{
    auto it = c.named.find(name);
    if (it == c.named.end())
        fail("26000", LibError::Sequence,
             "statement " + name + " is not prepared (prepared statements end with their transaction)");
    if (!mayPrepareAgain)
        return it->second;
    c.takeDdlNotices();
    if (it->second->epoch != c.epoch && !it->second->source.empty())
        it->second = c.prepare(it->second->source);
    return it->second;
}

// The statement that the text of a cursor's open names (NAME for readonly),
// or null.  The agent opens its cursors on a statement with the same text
// again and again: the last text is read once.
const std::string *openedName(Conn &c, const std::string &text)
{
    Conn::OpenedName &last = c.lastOpened;
    if (!last.read || text != last.text) {
        last.read = true;
        last.text = text;
        last.name.clear();
        last.named = sql::isStatementName(text, &last.name);
    }
    return last.named ? &last.name : nullptr;
}

// Savepoints of the application: SAVEPOINT must not run under the internal
// savepoint (releasing ours would release it); ROLLBACK TO and RELEASE end ours
// themselves.
void runSavepoint(Conn &c, const sql::Request &req, Stmt &s)
{
    std::vector<Cmd> cmds{queryCmd(sql::rewrite(req.body).text)};
    Conn::Guard g = req.form == sql::Request::Form::Savepoint ? Conn::Guard::None
                                                              : Conn::Guard::NoRelease;
    if (req.form == sql::Request::Form::RollbackTo) {
        ++c.rollbacksTo;  // cursors declared since the savepoint are gone
        if (c.timeoutInTxn)
            c.serverTimeout.reset();  // and a limit set since then
    }
    c.runGuarded(std::move(cmds), true, g, &s);
    // A schema change since the savepoint may be taken back.
    if (req.form == sql::Request::Form::RollbackTo && c.ddlInTxn)
        c.markDdl();
}

// Text to run as it is: rewritten, tid left out of its * and natural joins.
// Texts that differ in their literals only (a new key each time) are
// rewritten alike: the first one's rewriting, when it copied every literal
// as it was and had nothing of the schema to ask, serves the others, their
// literals put in its literals' places.  A text that ends inside a literal
// is rewritten for itself: the rewriting drops trailing blanks and
// semicolons, there the literal's own.  shape, when given, receives the
// text's shape.
sql::Rewritten rewritten(Conn &c, const std::string &text, std::string *shape = nullptr)
{
    refuseFixedSettingChange(text);
    std::vector<std::pair<size_t, size_t>> spans;
    std::string own;
    std::string &key = shape ? *shape : own;
    bool open = false;
    key = shapeOf(text, &spans, &open);
    if (auto it = open ? c.rewrites.end() : c.rewrites.find(key); it != c.rewrites.end()) {
        const Conn::RewriteTemplate &t = it->second;
        sql::Rewritten rw;
        rw.markers = t.rw.markers;
        rw.sizedTypes = t.rw.sizedTypes;
        rw.selectListNamesTid = t.rw.selectListNamesTid;
        rw.isCopy = t.rw.isCopy;
        rw.alone = t.rw.alone;
        rw.readsCatalogsOnly = t.rw.readsCatalogsOnly;
        rw.kind = t.rw.kind;
        rw.endsPrepared = t.rw.endsPrepared;
        rw.castDomains = t.rw.castDomains;
        rw.text.reserve(t.rw.text.size() + text.size());
        size_t at = 0;
        for (size_t k = 0; k < spans.size(); ++k) {
            rw.text.append(t.rw.text, at, t.literals[k].first - at);
            rw.text.append(text, spans[k].first, spans[k].second);
            at = t.literals[k].first + t.literals[k].second;
            rw.signedIntervalText = rw.signedIntervalText ||
                                    sql::signsWholeInterval(std::string_view(text).substr(spans[k].first, spans[k].second));
        }
        rw.text.append(t.rw.text, at);
        return rw;
    }
    std::vector<sql::LiteralCopy> copies;
    sql::Rewritten rw = sql::rewrite(text, &copies);
    // Long texts are not kept: a template holds its first text's literals.
    constexpr size_t kLongestTemplate = 4096;
    if (hideRowIds(c, rw) || open || copies.size() != spans.size() || text.size() > kLongestTemplate)
        return rw;
    // Every literal where the shape saw it, copied whole: the rewriting read
    // the same tokens as the shape, and none of their values.
    Conn::RewriteTemplate t;
    t.literals.reserve(copies.size());
    for (size_t k = 0; k < copies.size(); ++k) {
        if (copies[k].in != spans[k].first || copies[k].size != spans[k].second)
            return rw;
        t.literals.emplace_back(copies[k].out, copies[k].size);
    }
    t.rw = rw;
    if (c.rewrites.size() >= kMaxShapes)
        c.rewrites.clear();
    c.rewrites.emplace(key, std::move(t));
    return rw;
}

}  // namespace

void buildDescriptors(Stmt &s)
{
    s.descs.clear();
    s.descs.reserve(s.cols.size());
    for (size_t i = 0; i < s.cols.size(); ++i) {
        const ColumnType &t = s.cols[i];
        IIAPI_DESCRIPTOR d{};
        d.ds_dataType = t.type;
        d.ds_nullable = t.nullable ? TRUE : FALSE;
        d.ds_length = t.length;
        d.ds_precision = t.precision;
        d.ds_scale = t.scale;
        d.ds_columnType = IIAPI_COL_TUPLE;
        d.ds_columnName = const_cast<char *>(s.names[i].c_str());
        s.descs.push_back(d);
    }
}

std::shared_ptr<Stmt> startQuery(const std::shared_ptr<Conn> &conn, const IIAPI_QUERYPARM &qp, bool *later,
                                 bool *began)
{
    Conn &c = *conn;
    auto s = newStatement(conn);
    s->type = qp.qy_queryType;
    s->text = qp.qy_queryText ? qp.qy_queryText : "";
    bool params = qp.qy_parameters != FALSE;
    bool created = false;
    try {
        if (c.branchLost)
            c.refuseLostBranch();
        switch (s->type) {
        case IIAPI_QT_QUERY: {
            // A prepare, most often of a text the session holds prepared
            // already: found by its text, nothing copied but the name.
            const auto prepareNamed = [&](std::string_view name, std::string_view body) {
                c.ensureTran(&created);
                s->prepared = c.prepare(body);
                c.named.insert_or_assign(std::string(name), s->prepared);
                s->prepareOnly = true;
                s->cols = s->prepared->cols;
                s->pgIndex = s->prepared->pgIndex;
                s->names = s->prepared->names;
                buildDescriptors(*s);
                return s;
            };
            if (std::string_view name, body; prepareRequest(s->text, name, body))
                return prepareNamed(name, body);
            sql::Request req = sql::recognise(s->text);
            using F = sql::Request::Form;
            switch (req.form) {
            case F::Prepare:
                return prepareNamed(req.name, req.body);
            case F::Execute:
                c.ensureTran(&created);
                s->prepared = namedStatement(c, req.name);
                break;
            case F::Session:
                if (!req.isolation.empty())
                    c.isolation = req.isolation;
                if (!req.access.empty())
                    c.access = req.access;
                if (RequestLog::instance().on())
                    RequestLog::instance().write(c.id, "session characteristics for the next transaction: " +
                                                           c.beginText());
                c.adoptCharacteristics();
                return s;
            case F::LockMode:
                // The session's lock timeout goes with the next batch; the
                // other parts have no counterpart in the server.
                if (req.lockTimeoutMs >= 0) {
                    c.lockTimeoutMs = req.lockTimeoutMs;
                    c.lockTimeoutDue = true;
                }
                if (RequestLog::instance().on())
                    RequestLog::instance().write(c.id, req.lockTimeoutMs >= 0
                                                           ? "SET LOCKMODE: lock_timeout " +
                                                                 std::to_string(req.lockTimeoutMs) + " ms"
                                                           : std::string("SET LOCKMODE accepted, no effect"));
                return s;
            case F::XaBranch: {
                // The transaction that the session begins next is the branch.
                const xa::Xid xid = xa::xidOfSessionClause(req.body);
                std::string gid = xa::gidOf(xid, c.database);
                if (c.serverTxn || !c.branchGid.empty())
                    fail("25000", LibError::Sequence,
                         "an XA branch must begin the session's transaction; end the open one first");
                // A branch that a session of the database (in any process)
                // works in, or that it holds prepared, is not begun a second
                // time.
                if (const std::string why = xa::claimBranch(c, xid); !why.empty())
                    fail("42710", LibError::Sequence, "the XA transaction branch " + gid + " exists already: " + why);
                c.ensureTran(&created);
                c.branchGid = std::move(gid);
                if (RequestLog::instance().on())
                    RequestLog::instance().write(c.id, "XA branch begins: " + c.branchGid);
                return s;
            }
            case F::Savepoint:
            case F::Release:
            case F::RollbackTo:
                c.ensureTran(&created);
                runSavepoint(c, req, *s);
                return s;
            case F::Commit:
            case F::Rollback:
                c.refuseTransactionControl();
                if (c.tran)
                    c.endTran(req.form == F::Commit);
                return s;
            case F::Plain:
                c.ensureTran(&created);
                s->rw = rewritten(c, s->text, &s->shape);
                break;
            }
            break;
        }
        case IIAPI_QT_SELECT_SINGLETON:
            c.ensureTran(&created);
            s->rw = rewritten(c, s->text, &s->shape);
            break;
        case IIAPI_QT_EXEC: {
            c.ensureTran(&created);
            sql::Request req = sql::recognise(s->text);
            if (req.form == sql::Request::Form::Execute)
                s->prepared = namedStatement(c, req.name);
            else
                s->rw = rewritten(c, s->text, &s->shape);
            break;
        }
        case IIAPI_QT_OPEN: {
            c.ensureTran(&created);
            if (const std::string *name = openedName(c, s->text))
                s->prepared = namedStatement(c, *name);
            else
                s->rw = rewritten(c, s->text, &s->shape);
            break;
        }
        case IIAPI_QT_EXEC_PROCEDURE:
            c.ensureTran(&created);
            if (!params)
                fail("07001", LibError::Parameters,
                     "a procedure call needs parameters: the procedure name at least");
            break;
        default:
            fail("0A000", LibError::Unsupported,
                 "query type " + std::to_string(s->type) + " is not supported");
        }
        c.refuseInBranch((s->prepared ? s->prepared->rw : s->rw).kind);
        if (params) {
            s->awaitingParams = true;
        } else if (later) {
            *later = true;
            *began = created;
        } else {
            execute(*s);
        }
    } catch (...) {
        if (created)
            c.dropTran();
        throw;
    }
    return s;
}

void runQuery(Stmt &s, bool began)
{
    try {
        execute(s);
    } catch (...) {
        if (began)
            s.conn->dropTran();
        throw;
    }
}

std::shared_ptr<Stmt> addToBatch(const std::shared_ptr<Conn> &conn, std::shared_ptr<Stmt> batch,
                                 const IIAPI_BATCHPARM &ba)
{
    Conn &c = *conn;
    if (batch && batch->batchRan)
        fail("HY010", LibError::Sequence, "the batch has run; a new batch is needed");
    if (batch && batch->awaitingParams)
        fail("HY010", LibError::Sequence, "the batch's last statement still waits for parameter values");
    if (ba.ba_queryType != IIAPI_QT_QUERY && ba.ba_queryType != IIAPI_QT_EXEC)
        fail("0A000", LibError::Unsupported,
             "query type " + std::to_string(ba.ba_queryType) + " cannot be part of a batch");
    const std::string_view text = ba.ba_queryText ? ba.ba_queryText : "";
    std::shared_ptr<Prepared> prepared;
    sql::Rewritten rw;
    if (batch && !batch->batchExecText.empty() && text == batch->batchExecText) {
        // The same statement again, as a parameter array sends it.
        prepared = namedStatement(c, batch->batchExecName, false);
    } else {
        sql::Request req = sql::recognise(text);
        if (req.form == sql::Request::Form::Execute)
            prepared = namedStatement(c, req.name, !batch);
        else if (req.form == sql::Request::Form::Plain)
            rw = rewritten(c, std::string(text));
        else
            fail("0A000", LibError::Unsupported, "only plain statements and execute can be part of a batch");
        if (batch && prepared) {
            batch->batchExecText = text;
            batch->batchExecName = std::move(req.name);
        }
    }
    if ((prepared ? prepared->rw : rw).kind == sql::StatementKind::Select)
        fail("0A000", LibError::Unsupported, "a statement that returns rows cannot be part of a batch");
    c.refuseInBranch((prepared ? prepared->rw : rw).kind);
    bool created = false;
    c.ensureTran(&created);
    if (!batch) {
        batch = newStatement(conn);
        batch->type = IIAPI_QT_EXEC;
        batch->isBatch = true;
    }
    batch->text = text;
    batch->prepared = std::move(prepared);
    batch->rw = std::move(rw);
    if (ba.ba_parameters)
        batch->awaitingParams = true;
    else
        queueInBatch(*batch);
    return batch;
}

void setDescriptors(Stmt &s, const IIAPI_SETDESCRPARM &sd)
{
    if (!s.awaitingParams || s.descriptorsSet)
        fail("HY010", LibError::Sequence, "the statement does not expect parameter descriptors now");
    if (sd.sd_descriptorCount <= 0 || !sd.sd_descriptor)
        fail("07001", LibError::Parameters, "no parameter descriptors were given");
    for (int i = 0; i < sd.sd_descriptorCount; ++i) {
        const IIAPI_DESCRIPTOR &d = sd.sd_descriptor[i];
        switch (d.ds_dataType) {
        case IIAPI_INT_TYPE: case IIAPI_FLT_TYPE: case IIAPI_CHA_TYPE: case IIAPI_CHR_TYPE:
        case IIAPI_VCH_TYPE: case IIAPI_TXT_TYPE: case IIAPI_LTXT_TYPE: case IIAPI_LVCH_TYPE:
        case IIAPI_BYTE_TYPE: case IIAPI_VBYTE_TYPE: case IIAPI_LBYTE_TYPE: case IIAPI_NCHA_TYPE:
        case IIAPI_NVCH_TYPE: case IIAPI_LNVCH_TYPE: case IIAPI_BOOL_TYPE: case IIAPI_DEC_TYPE:
        case IIAPI_MNY_TYPE: case IIAPI_DATE_TYPE: case IIAPI_TMWO_TYPE: case IIAPI_TMTZ_TYPE:
        case IIAPI_TIME_TYPE: case IIAPI_TSWO_TYPE: case IIAPI_TSTZ_TYPE: case IIAPI_TS_TYPE:
        case IIAPI_DTE_TYPE: case IIAPI_INTYM_TYPE: case IIAPI_INTDS_TYPE:
            break;
        default:
            fail("0A000", LibError::Unsupported,
                 "parameter " + std::to_string(i + 1) + " has data type " +
                     std::to_string(d.ds_dataType) + ", which is not supported");
        }
        if (d.ds_columnType == IIAPI_COL_SVCPARM && i > 0 &&
            sd.sd_descriptor[i - 1].ds_columnType != IIAPI_COL_SVCPARM)
            fail("07001", LibError::Parameters, "service parameters must come first");
    }
    // Assigned in place: a batch's rows set the same descriptors again and
    // again, and its names and values keep their room from row to row.
    const size_t n = static_cast<size_t>(sd.sd_descriptorCount);
    s.paramDescs.assign(sd.sd_descriptor, sd.sd_descriptor + n);
    s.paramNames.resize(n);
    for (size_t i = 0; i < n; ++i) {
        IIAPI_DESCRIPTOR &d = s.paramDescs[i];
        if (d.ds_columnName)
            s.paramNames[i].assign(d.ds_columnName);
        else
            s.paramNames[i].clear();
        d.ds_columnName = nullptr;
    }
    s.params.resize(n);
    for (ParamValue &v : s.params) {
        v.null = false;
        v.complete = false;
        v.bytes.clear();
    }
    s.nextParam = 0;
    s.descriptorsSet = true;
    size_t svc = serviceCount(s);
    if (s.type == IIAPI_QT_OPEN && svc < 1)
        fail("07001", LibError::Parameters, "opening a cursor needs its name as a service parameter");
    if (s.type == IIAPI_QT_EXEC_PROCEDURE && svc < 1)
        fail("07001", LibError::Parameters, "a procedure call needs the procedure name first");
}

void putParams(Stmt &s, const IIAPI_PUTPARMPARM &pp)
{
    if (!s.awaitingParams || !s.descriptorsSet)
        fail("HY010", LibError::Sequence, "the statement does not expect parameter values now");
    if (pp.pp_parmCount <= 0 || !pp.pp_parmData)
        fail("07001", LibError::Parameters, "no parameter values were given");
    for (int k = 0; k < pp.pp_parmCount; ++k) {
        if (s.nextParam >= s.paramDescs.size())
            fail("07001", LibError::Parameters,
                 "more parameter values were sent than descriptors were set");
        const IIAPI_DESCRIPTOR &d = s.paramDescs[s.nextParam];
        const IIAPI_DATAVALUE &dv = pp.pp_parmData[k];
        ParamValue &v = s.params[s.nextParam];
        // Named as the statement's text numbers its markers: the service
        // parameters (a cursor's name, a procedure's) come first and apart.
        const size_t services = serviceCount(s);
        const std::string number = s.nextParam < services
                                       ? "service " + std::to_string(s.nextParam + 1)
                                       : std::to_string(s.nextParam - services + 1);
        if (!dv.dv_null && dv.dv_length > 0 && !dv.dv_value)
            fail("07001", LibError::Parameters, "parameter " + number + " has no value");
        if (isLong(d.ds_dataType)) {
            if (pp.pp_parmCount != 1)
                fail("07001", LibError::Parameters,
                     "parameter " + number +
                         " is a long value and must be sent alone, in segments");
            if (dv.dv_null) {
                v.null = true;
            } else {
                if (dv.dv_length < 2)
                    fail("07001", LibError::Parameters,
                         "a segment of parameter " + number + " lacks its count");
                uint16_t count;
                std::memcpy(&count, dv.dv_value, 2);
                size_t bytes = d.ds_dataType == IIAPI_LNVCH_TYPE ? count * 2u : count;
                if (bytes + 2 > dv.dv_length)
                    fail("07001", LibError::Parameters,
                         "a segment of parameter " + number +
                             " is shorter than its count");
                v.bytes.append(static_cast<const char *>(dv.dv_value) + 2, bytes);
                if (pp.pp_moreSegments)
                    return;
            }
        } else {
            v.null = dv.dv_null != FALSE;
            if (!v.null) {
                if (d.ds_length && dv.dv_length > d.ds_length)
                    fail("22001", LibError::Overflow,
                         "parameter " + number + " has " + std::to_string(dv.dv_length) +
                             " bytes, more than its descriptor's " + std::to_string(d.ds_length));
                // Appended to the emptied value, which keeps its room from
                // row to row (setDescriptors).
                v.bytes.clear();
                v.bytes.append(static_cast<const char *>(dv.dv_value), dv.dv_length);
            }
        }
        v.complete = true;
        ++s.nextParam;
    }
    if (s.nextParam == s.paramDescs.size()) {
        s.awaitingParams = false;
        execute(s);
    }
}

IIAPI_STATUS getDescriptors(Stmt &s, IIAPI_GETDESCRPARM *gd)
{
    if (s.awaitingParams)
        fail("HY010", LibError::Sequence,
             "the statement still waits for " + std::to_string(s.paramDescs.size() - s.nextParam) +
                 " parameter values");
    gd->gd_descriptorCount = static_cast<II_INT2>(s.descs.size());
    gd->gd_descriptor = s.descs.empty() ? nullptr : s.descs.data();
    if (s.descs.empty() && !s.prepareOnly)
        return IIAPI_ST_NO_DATA;
    return IIAPI_ST_SUCCESS;
}

namespace {

// Writes value (the Ingres payload) of column type t into dv.
void putValue(const ColumnType &t, const std::string &payload, IIAPI_DATAVALUE *dv, int column)
{
    if (!dv->dv_value)
        fail("HY009", LibError::Parameters,
             "no buffer was given for result column " + std::to_string(column));
    char *out = static_cast<char *>(dv->dv_value);
    dv->dv_null = FALSE;
    switch (t.type) {
    case IIAPI_VCH_TYPE:
    case IIAPI_VBYTE_TYPE:
    case IIAPI_NVCH_TYPE: {
        uint16_t count = static_cast<uint16_t>(t.type == IIAPI_NVCH_TYPE ? payload.size() / 2
                                                                          : payload.size());
        if (payload.size() + 2 > t.length)
            fail("22001", LibError::Overflow,
                 "value of result column " + std::to_string(column) + " does not fit its length");
        std::memcpy(out, &count, 2);
        std::memcpy(out + 2, payload.data(), payload.size());
        dv->dv_length = static_cast<II_UINT2>(payload.size() + 2);
        break;
    }
    default:
        if (payload.size() > t.length)
            fail("22001", LibError::Overflow,
                 "value of result column " + std::to_string(column) + " does not fit its length");
        std::memcpy(out, payload.data(), payload.size());
        dv->dv_length = static_cast<II_UINT2>(payload.size());
        break;
    }
}

int rowsAvailable(const Stmt &s)
{
    if (s.ingresResult)
        return static_cast<int>(s.ingresRows.size()) - s.row;
    return s.rows ? PQntuples(s.rows.get()) - s.row : 0;
}

bool valueIsNull(const Stmt &s, int col)
{
    if (s.ingresResult)
        return !s.ingresRows[s.row][col].has_value();
    return PQgetisnull(s.rows.get(), s.row, s.pgIndex[col]);
}

std::string payloadOf(const Stmt &s, int col)
{
    if (s.ingresResult)
        return *s.ingresRows[s.row][col];
    int k = s.pgIndex[col];
    return decodeValue(s.cols[col], PQgetvalue(s.rows.get(), s.row, k),
                       PQgetlength(s.rows.get(), s.row, k), col + 1, s.conn->sessionZone());
}

// Makes a row current; false at the end of the rows.
bool haveRow(Stmt &s, int wanted)
{
    if (rowsAvailable(s) > 0)
        return true;
    if (s.endOfRows || s.ingresResult || s.cursor.empty())
        return false;
    fetchMore(s, wanted);
    return rowsAvailable(s) > 0;
}

}  // namespace

IIAPI_STATUS getColumns(Stmt &s, IIAPI_GETCOLPARM *gc)
{
    gc->gc_rowsReturned = 0;
    gc->gc_moreSegments = FALSE;
    checkCancel(s);
    if (s.awaitingParams)
        fail("HY010", LibError::Sequence, "the statement still waits for parameter values");
    if (!s.hasResult)
        fail("24000", LibError::Sequence, "the statement has no rows to fetch");
    int ncols = static_cast<int>(s.cols.size());
    int count = gc->gc_columnCount;
    const ZoneRules *zone = s.conn->sessionZone();
    if (count <= 0 || s.column + count > ncols)
        fail("07009", LibError::Parameters,
             "columns " + std::to_string(s.column + 1) + " to " + std::to_string(s.column + count) +
                 " asked for; the result has " + std::to_string(ncols));
    if (!gc->gc_columnData)
        fail("HY009", LibError::Parameters, "no column data array was given");
    // Looked at once a call: most results have no long column, and their
    // cells then skip the test.
    const bool anyLong = std::any_of(s.cols.begin(), s.cols.end(),
                                     [](const ColumnType &t) { return isLong(t.type); });
    for (int j = 0; anyLong && j < count - 1; ++j)
        if (isLong(s.cols[s.column + j].type))
            fail("07009", LibError::Parameters,
                 "long column " + std::to_string(s.column + j + 1) + " must end its column group");

    bool wholeRows = s.column == 0 && count == ncols && !s.longActive && !anyLong;
    int rows = wholeRows ? std::max<int>(1, gc->gc_rowCount) : 1;
    int returned = 0;
    for (int r = 0; r < rows; ++r) {
        if (!s.longActive && s.column == 0 && !haveRow(s, rows - r))
            break;
        try {
            if (!anyLong && !s.ingresResult) {
                // The common case, a row of a server result without long
                // columns: what the loop below does for it, with the
                // result, the row and the arrays read once a row rather
                // than again after each call into libpq.
                PGresult *res = s.rows.get();
                const int row = s.row;
                const int first = s.column;
                const int *pgIndex = s.pgIndex.data();
                const ColumnType *cols = s.cols.data();
                IIAPI_DATAVALUE *dvs = &gc->gc_columnData[r * count];
                for (int j = 0; j < count; ++j) {
                    const int col = first + j;
                    IIAPI_DATAVALUE *dv = dvs + j;
                    const int k = pgIndex[col];
                    // Only an empty value can be a NULL: the others are not asked.
                    const int length = PQgetlength(res, row, k);
                    if (length == 0 && PQgetisnull(res, row, k)) {
                        dv->dv_null = TRUE;
                        dv->dv_length = 0;
                    } else if (!decodeInto(cols[col], PQgetvalue(res, row, k), length, dv, zone)) {
                        putValue(cols[col], payloadOf(s, col), dv, col + 1);
                    }
                }
            } else {
                for (int j = 0; j < count; ++j) {
                    int col = s.column + j;
                    IIAPI_DATAVALUE *dv = &gc->gc_columnData[r * count + j];
                    const ColumnType &t = s.cols[col];
                    if (anyLong && isLong(t.type)) {
                        if (!s.longActive) {
                            if (valueIsNull(s, col)) {
                                dv->dv_null = TRUE;
                                dv->dv_length = 0;
                                break;
                            }
                            s.longValue = payloadOf(s, col);
                            s.longOffset = 0;
                            s.longActive = true;
                        }
                        size_t room = t.length > 2 ? t.length - 2u : 0u;
                        if (t.type == IIAPI_LNVCH_TYPE)
                            room &= ~static_cast<size_t>(1);
                        size_t n = std::min(room, s.longValue.size() - s.longOffset);
                        if (!dv->dv_value)
                            fail("HY009", LibError::Parameters, "no buffer was given for a long column");
                        uint16_t segCount = static_cast<uint16_t>(t.type == IIAPI_LNVCH_TYPE ? n / 2 : n);
                        char *out = static_cast<char *>(dv->dv_value);
                        std::memcpy(out, &segCount, 2);
                        std::memcpy(out + 2, s.longValue.data() + s.longOffset, n);
                        dv->dv_null = FALSE;
                        dv->dv_length = static_cast<II_UINT2>(n + 2);
                        s.longOffset += n;
                        if (s.longOffset < s.longValue.size()) {
                            gc->gc_moreSegments = TRUE;
                            gc->gc_rowsReturned = 1;
                            return IIAPI_ST_SUCCESS;
                        }
                        s.longActive = false;
                        s.longValue.clear();
                        break;
                    }
                    if (!s.ingresResult) {
                        // Straight from the result into the caller's buffer; values
                        // the short way leaves aside (and their errors) go the long one.
                        PGresult *res = s.rows.get();
                        int k = s.pgIndex[col];
                        // Only an empty value can be a NULL: the others are not asked.
                        const int length = PQgetlength(res, s.row, k);
                        if (length == 0 && PQgetisnull(res, s.row, k)) {
                            dv->dv_null = TRUE;
                            dv->dv_length = 0;
                        } else if (!decodeInto(t, PQgetvalue(res, s.row, k), length, dv, zone)) {
                            putValue(t, payloadOf(s, col), dv, col + 1);
                        }
                    } else if (valueIsNull(s, col)) {
                        dv->dv_null = TRUE;
                        dv->dv_length = 0;
                    } else {
                        putValue(t, payloadOf(s, col), dv, col + 1);
                    }
                }
            }
        } catch (const RequestError &) {
            // A value that cannot be delivered fails its row alone: the rows
            // before it go out first, and the call that reports the error
            // moves past the row.
            if (returned > 0)
                break;
            s.column = 0;
            s.longActive = false;
            s.longValue.clear();
            ++s.row;
            throw;
        }
        s.column += count;
        if (s.column >= ncols) {
            s.column = 0;
            ++s.row;
            ++s.fetched;
        }
        ++returned;
    }
    gc->gc_rowsReturned = static_cast<II_INT2>(returned);
    return returned == 0 ? IIAPI_ST_NO_DATA : IIAPI_ST_SUCCESS;
}

IIAPI_STATUS getQueryInfo(Stmt &s, IIAPI_GETQINFOPARM *gq)
{
    if (s.awaitingParams)
        fail("HY010", LibError::Sequence, "the statement still waits for parameter values");
    gq->gq_flags = 0;
    gq->gq_mask = 0;
    gq->gq_rowCount = 0;
    gq->gq_readonly = TRUE;
    gq->gq_procedureReturn = 0;
    gq->gq_procedureHandle = nullptr;
    gq->gq_cursorType = 0;
    if (s.isBatch) {
        Conn &c = *s.conn;
        if (!s.batchRan) {
            checkCancel(s);
            s.batchRan = true;
            s.batchOutcomes = c.runBatch(s);
            for (size_t k = 0; k < s.batchOutcomes.size(); ++k) {
                if (s.batchOutcomes[k].error.empty() && s.batchDdl[k])
                    c.markDdl();
            }
            s.batchQueue.clear();
        }
        if (s.batchNext >= s.batchOutcomes.size())
            return IIAPI_ST_NO_DATA;
        const BatchOutcome &o = s.batchOutcomes[s.batchNext++];
        if (!o.error.empty())
            throw RequestError(o.error);
        gq->gq_readonly = FALSE;
        if (o.rowCount >= 0) {
            gq->gq_mask |= IIAPI_GQ_ROW_COUNT;
            gq->gq_rowCount = static_cast<II_LONG>(std::min<int64_t>(o.rowCount, INT32_MAX));
        }
        return IIAPI_ST_SUCCESS;
    }
    if (s.hasProcReturn) {
        gq->gq_mask |= IIAPI_GQ_PROCEDURE_RET;
        gq->gq_procedureReturn = s.procReturn;
    }
    if (s.type == IIAPI_QT_OPEN && s.hasResult) {  // a cursor, or a result read whole for one
        gq->gq_mask |= IIAPI_GQ_CURSOR;
        if (s.resultFailed)
            gq->gq_flags |= IIAPI_GQF_FAIL;
        if (s.endOfRows && rowsAvailable(s) <= 0) {
            gq->gq_flags |= IIAPI_GQF_END_OF_DATA;
            gq->gq_mask |= IIAPI_GQ_ROW_COUNT;
            gq->gq_rowCount = static_cast<II_LONG>(s.fetched);
        }
    } else if (s.hasRowCount) {
        gq->gq_mask |= IIAPI_GQ_ROW_COUNT;
        gq->gq_rowCount = static_cast<II_LONG>(std::min<int64_t>(s.rowCount, INT32_MAX));
    }
    return IIAPI_ST_SUCCESS;
}

void closeStatement(Stmt &s)
{
    Conn &c = *s.conn;
    // A cursor that a ROLLBACK TO of the application may have removed is left
    // to the end of its transaction: a CLOSE of a missing cursor would fail.
    if (s.cursorLive && s.cursorHeld)
        c.heldClose.push_back("CLOSE " + s.cursor);
    else if (s.cursorLive && s.cursorTxn == c.txnSerial && c.serverTxn &&
        s.cursorRollbacks == c.rollbacksTo)
        c.deferredClose.push_back("CLOSE " + s.cursor);
    s.cursorLive = false;
    s.rows.reset();
    c.forgetAhead(&s);
    if (s.isBatch) {
        // Statements sent that are not to run are undone now, not at the
        // connection's next request: their locks go with them.
        c.forgetBatch(&s);
        try {
            c.withdrawBatch();
        } catch (const RequestError &) {
            // The connection is lost: nothing is left to undo.
        }
    }
    s.ahead = {};
}

// The sizes (on 64-bit targets) the member lists of StmtState::reset are
// written for: a member added to either struct stops the build here until
// reset has it too.
static_assert(sizeof(void *) != 8 || sizeof(sql::Rewritten) == 136,
              "StmtState::reset: a member of sql::Rewritten is new");
static_assert(sizeof(void *) != 8 || sizeof(StmtState) == 776, "StmtState::reset: a member of StmtState is new");

void StmtState::reset()
{
    // Member by member: a copy of a new state would assign each of its
    // strings and vectors (and free their elements' room) at every statement.
    // The values of the scalars are a new state's own.
    static const StmtState fresh;
    released = fresh.released;
    shape.clear();
    type = fresh.type;
    text.clear();
    prepared.reset();
    rw.text.clear();
    rw.markers = fresh.rw.markers;
    rw.sizedTypes.clear();
    rw.selectListNamesTid = fresh.rw.selectListNamesTid;
    rw.isCopy = fresh.rw.isCopy;
    rw.alone = fresh.rw.alone;
    rw.readsCatalogsOnly = fresh.rw.readsCatalogsOnly;
    rw.kind = fresh.rw.kind;
    rw.endsPrepared = fresh.rw.endsPrepared;
    rw.castDomains.clear();
    rw.limitText.clear();
    rw.limit = fresh.rw.limit;
    rw.limitKnown = fresh.rw.limitKnown;
    prepareOnly = fresh.prepareOnly;
    awaitingParams = fresh.awaitingParams;
    paramDescs.clear();
    paramNames.clear();
    params.clear();
    nextParam = fresh.nextParam;
    descriptorsSet = fresh.descriptorsSet;
    cols.clear();
    pgIndex.clear();
    names.clear();
    descs.clear();
    hasResult = fresh.hasResult;
    ingresRows.clear();
    ingresResult = fresh.ingresResult;
    row = fresh.row;
    column = fresh.column;
    cursor.clear();
    cursorHeld = fresh.cursorHeld;
    cursorTxn = fresh.cursorTxn;
    cursorRollbacks = fresh.cursorRollbacks;
    cursorLive = fresh.cursorLive;
    endOfRows = fresh.endOfRows;
    resultFailed = fresh.resultFailed;
    batch = fresh.batch;
    fetched = fresh.fetched;
    isBatch = fresh.isBatch;
    batchRan = fresh.batchRan;
    batchWithdrawn = fresh.batchWithdrawn;
    batchExecText.clear();
    batchExecName.clear();
    batchQueue.clear();
    batchDdl.clear();
    batchOutcomes.clear();
    batchNext = fresh.batchNext;
    longValue.clear();
    longOffset = fresh.longOffset;
    longActive = fresh.longActive;
    hasRowCount = fresh.hasRowCount;
    rowCount = fresh.rowCount;
    hasProcReturn = fresh.hasProcReturn;
    procReturn = fresh.procReturn;
}

void Stmt::renew()
{
    reset();
    rows.reset();
    ahead = {};
    cancelled.store(false);
}

std::shared_ptr<Stmt> newStatement(const std::shared_ptr<Conn> &conn)
{
    std::shared_ptr<Stmt> s = std::move(conn->spareStmt);
    if (!s) {
        s = std::make_shared<Stmt>();
        s->errors = std::make_shared<ErrorSet>();
    }
    s->conn = conn;
    return s;
}

void keepForReuse(Conn &c, std::shared_ptr<Stmt> s)
{
    // Out of the registry nobody can take the object any more: a count of
    // one is final.  An error handle once handed out may still be held.
    if (s.use_count() != 1 || s->errors->listed.load())
        return;
    std::atomic_thread_fence(std::memory_order_acquire);  // after the last holder's release
    s->renew();
    s->errors->clear();
    s->conn.reset();  // the connection holds the spare, not the other way round
    c.spareStmt = std::move(s);
}

}  // namespace iiapi
