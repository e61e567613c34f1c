// Opening and closing a session.  The target "[node::]database[/class]"
// names a PostgreSQL database; an empty node or "(local)" takes libpq's
// defaults (PGHOST, PGPORT), another node is the server's host, with its
// port after a colon ("db.example.com:5433", "[::1]:5433" for an IPv6
// address); without one, libpq's port (PGPORT, else 5432).  The
// session's settings travel in the startup packet (no round trip): the search
// path puts the user's schema first, then ii_compat ahead of pg_catalog, so that
// the compatibility functions win over built-ins of the same name.  One query
// then checks the compatibility schema and reads the session's facts.  A
// second session, with the same parameters and identity, opens when first
// needed.
#include "request_log.h"
#include "statement.h"
#include "xa_branch.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace iiapi {

namespace {

// The version of the compatibility schema this library needs at least.
constexpr int kSchemaVersion = 11;

std::string trim(std::string s)
{
    size_t a = s.find_first_not_of(" \t");
    size_t b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

int envInt(const char *name, int fallback, int lo, int hi)
{
    const char *v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    int n = std::atoi(v);
    return n < lo ? lo : n > hi ? hi : n;
}

// A value of the libpq options string: blanks and backslashes escaped.
std::string optionValue(const std::string &v)
{
    std::string out;
    for (char c : v) {
        if (c == ' ' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

int bytesPerChar(const char *encoding)
{
    if (!encoding)
        return 4;
    std::string e = encoding;
    if (e == "UTF8")
        return 4;
    if (e == "SQL_ASCII" || e.compare(0, 5, "LATIN") == 0 || e.compare(0, 3, "WIN") == 0 ||
        e.compare(0, 4, "ISO_") == 0 || e.compare(0, 4, "KOI8") == 0)
        return 1;
    if (e == "EUC_TW" || e == "MULE_INTERNAL")
        return 4;
    return 3;
}

// Notices (NOTICE, WARNING) go to the request log, never to standard error
// (libpq's default): the argument is the id of the connection they are of.
void logNotice(void *arg, const char *message)
{
    if (RequestLog::instance().on()) {
        std::string m = message;
        while (!m.empty() && m.back() == '\n')
            m.pop_back();
        RequestLog::instance().write(*static_cast<const int *>(arg), m);
    }
}

// libpq's message without its line ends.
std::string connectError(const PGconnPtr &pg)
{
    std::string msg = pg ? PQerrorMessage(pg.get()) : "out of memory";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
        msg.pop_back();
    return msg;
}

using Clock = std::chrono::steady_clock;

// Opens a libpq connection with the keywords and values given (NULL-ended)
// for the connection whose id is *logId, by `deadline` when there is one.
// The connection is driven without blocking (libpq's connect_timeout only
// bounds its blocking connect, and each address on its own), so that the
// whole of it, every address, the handshake and the login, ends by then;
// and its notices go to the request log from its first message on: a
// server that stops while the session starts up says so with a WARNING.
// Throws with `what` and libpq's reason when it cannot; S1T00 when the
// time ran out.
PGconnPtr openServerConnection(const char *const *keys, const char *const *values, const int *logId,
                               std::optional<Clock::time_point> deadline, const std::string &what)
{
    PGconnPtr pg(PQconnectStartParams(keys, values, 0));
    if (!pg)
        fail("08001", LibError::Connect, what + ": out of memory");
    PQsetNoticeProcessor(pg.get(), logNotice, const_cast<int *>(logId));
    PostgresPollingStatusType step = PGRES_POLLING_WRITING;
    while (PQstatus(pg.get()) != CONNECTION_BAD && step != PGRES_POLLING_OK && step != PGRES_POLLING_FAILED) {
        int wait = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0)
                fail("S1T00", LibError::Timeout, what + ": the server did not complete the login within its time limit");
            wait = static_cast<int>(std::min<long long>(left, INT_MAX));
        }
        pollfd socket{PQsocket(pg.get()), static_cast<short>(step == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int ready = poll(&socket, 1, wait);
        if (ready < 0 && errno != EINTR)
            fail("08001", LibError::Connect, what + ": " + std::strerror(errno));
        if (ready > 0)
            step = PQconnectPoll(pg.get());
    }
    if (step == PGRES_POLLING_OK && PQstatus(pg.get()) == CONNECTION_OK)
        return pg;
    const std::string msg = connectError(pg);
    const char *state = "08001";
    if (msg.find("password authentication failed") != std::string::npos || msg.find("role \"") != std::string::npos)
        state = "28000";
    else if (msg.find("does not exist") != std::string::npos)
        state = "08004";
    else if (msg.find("timeout expired") != std::string::npos)
        state = "S1T00";
    fail(state, LibError::Connect, what + ": " + msg);
}

// Makes an open libpq connection the session of c: commands travel in
// pipeline mode; the cancel slot knows it.
void attach(Conn &c, PGconnPtr pg)
{
    if (!PQenterPipelineMode(pg.get()))
        fail("08001", LibError::Connect, "the connection cannot enter pipeline mode");
    c.cancel->cancel.reset(PQgetCancel(pg.get()));
    c.pg = std::move(pg);
}

// Overwrites a secret before its memory is given back.
void wipe(std::string &secret)
{
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

// A call of a function of the schema with one text argument, bound.
Cmd schemaCall(const char *function, const std::string &argument)
{
    Cmd call;
    call.sql = std::string("SELECT ii_compat.") + function + "($1)";
    call.params.push_back(PgParam{false, false, argument});
    call.binaryResult = false;
    return call;
}

// The commands that give a session the identity its connect parameters ask
// for, in Ingres's order: the effective user (the schema becomes it with SET
// SESSION AUTHORIZATION or SET ROLE), the group (checked, named for
// dbmsinfo), then the role.  Names travel as bound parameters or quoted
// identifiers.  The role's password is checked by the schema, from a bound
// parameter (never statement text, which logs and messages may show), where
// `checkRolePassword` says so; a failure ends the batch before the SET ROLE.
std::vector<Cmd> identityCommands(const Conn &c, bool checkRolePassword)
{
    std::vector<Cmd> cmds;
    if (!c.effectiveUser.empty())
        cmds.push_back(schemaCall("set_effective_user", c.effectiveUser));
    if (!c.group.empty())
        cmds.push_back(schemaCall("set_group", c.group));
    if (!c.role.empty()) {
        if (checkRolePassword) {
            Cmd check;
            check.sql = "SELECT ii_compat.check_role_password($1, $2)";
            check.params.push_back(PgParam{false, false, c.role});
            check.params.push_back(c.rolePassword.empty() ? PgParam{} : PgParam{false, false, c.rolePassword});
            check.secretParams = true;
            check.binaryResult = false;
            cmds.push_back(std::move(check));
        }
        Cmd role;
        role.sql = "SET ROLE " + sql::quoteIdent(c.role);
        cmds.push_back(std::move(role));
    }
    return cmds;
}

// The session settings that the values' text depends on, as the connect
// options set them.  libpq sends PGTZ and PGDATESTYLE from the environment
// after the options, so a session can start with another zone or date
// style: a TIMESTAMP WITH TIME ZONE is then written in that zone and read
// back in UTC.  The settings that differ are set again with the session's
// first commands.
struct SessionSetting {
    const char *name;   // as the server reports it
    const char *value;  // as the options set it
};
constexpr SessionSetting kSessionSettings[] = {
    {"TimeZone", "UTC"},
    {"DateStyle", "ISO, MDY"},
    {"IntervalStyle", "postgres"},
};

void appendSettingCommands(PGconn *pg, std::vector<Cmd> &cmds)
{
    for (const SessionSetting &s : kSessionSettings) {
        const char *now = PQparameterStatus(pg, s.name);
        if (now && std::strcmp(now, s.value) == 0)
            continue;
        Cmd set;
        set.sql = std::string("SET ") + s.name + " TO '" + s.value + "'";
        cmds.push_back(std::move(set));
    }
}

// The node of a target as libpq's host and port: "host", "host:port",
// "[v6address]" or "[v6address]:port"; empty for libpq's defaults.
struct Node {
    std::string host, port;
};

Node parseNode(const std::string &node)
{
    Node n;
    if (node.empty() || node == "(local)")
        return n;
    size_t colon = std::string::npos;
    if (node.front() == '[') {
        const size_t close = node.find(']');
        if (close == std::string::npos || (close + 1 < node.size() && node[close + 1] != ':'))
            fail("08001", LibError::Connect, "the node " + node + " is not an address in brackets with an optional :port");
        n.host = node.substr(1, close - 1);
        colon = close + 1 < node.size() ? close + 1 : std::string::npos;
    } else {
        colon = node.find(':');
        n.host = node.substr(0, colon);
    }
    if (colon != std::string::npos) {
        n.port = node.substr(colon + 1);
        const bool digits = !n.port.empty() && n.port.size() <= 5 &&
                            std::all_of(n.port.begin(), n.port.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        if (!digits || std::atoi(n.port.c_str()) < 1 || std::atoi(n.port.c_str()) > 65535)
            fail("08001", LibError::Connect,
                 "the node " + node + " names no port from 1 to 65535 after its colon (host:port)");
    }
    if (n.host.empty())
        fail("08001", LibError::Connect, "the node " + node + " names no host");
    return n;
}

// A target for a message: the password of a URI's user part
// ("postgresql://user:password@host/db", with or without the scheme) shown
// as ***.
std::string targetForMessage(const std::string &target)
{
    const size_t scheme = target.find("://");
    const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = std::min(target.find('/', from), target.size());
    const size_t at = target.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < from)
        return target;
    const size_t colon = target.find(':', from);
    if (colon == std::string::npos || colon > at)
        return target;
    return target.substr(0, colon + 1) + "***" + target.substr(at);
}

}  // namespace

void connectSession(Conn &c, const IIAPI_CONNPARM &cp, int segmentLength)
{
    std::string target = trim(cp.co_target ? cp.co_target : "");
    std::string node, database = target;
    // The node ends at the first "::" after an address in brackets.
    const size_t bracket = !target.empty() && target.front() == '[' ? target.find(']') : 0;
    size_t sep = target.find("::", bracket == std::string::npos ? 0 : bracket);
    if (sep != std::string::npos) {
        node = trim(target.substr(0, sep));
        database = target.substr(sep + 2);
    }
    // A PostgreSQL habit, "host:port:db" or "host:port/db", would otherwise
    // read as a database of that name on the local server.  No Ingres
    // database name holds a colon.
    if (sep == std::string::npos && database.find(':') != std::string::npos)
        fail("08001", LibError::Connect,
             "the connect target " + targetForMessage(target) +
                 " is not [node::]database: a server's host and port come before two colons, "
                 "as in host:port::database");
    size_t slash = database.find('/');
    if (slash != std::string::npos)
        database = database.substr(0, slash);
    database = trim(database);
    if (database.empty())
        fail("08001", LibError::Connect, "the connect target names no database");

    std::string user = cp.co_username ? cp.co_username : "";
    std::string password = cp.co_password ? cp.co_password : "";
    // The login's time runs from here.
    std::optional<Clock::time_point> deadline;
    if (cp.co_timeout > 0)
        deadline = Clock::now() + std::chrono::milliseconds(cp.co_timeout);
    // A failing statement's parameters never reach the server's log (they
    // may hold a role password).  ii_compat.row_ids tells the schema's event
    // trigger that the tables this session creates get the row identifier.
    std::string options =
        "-c search_path=\"$user\",ii_compat,pg_catalog,public -c DateStyle=ISO,MDY -c TimeZone=UTC "
        "-c IntervalStyle=postgres -c standard_conforming_strings=on -c extra_float_digits=3 "
        "-c lc_monetary=C -c log_parameter_max_length_on_error=0 -c ii_compat.row_ids=on";
    if (const char *df = std::getenv("II_DATE_FORMAT"); df && *df)
        options += " -c ii_compat.date_format=" + optionValue(df);

    std::vector<const char *> keys, values;
    auto add = [&](const char *k, const std::string &v) {
        keys.push_back(k);
        values.push_back(v.c_str());
    };
    const Node where = parseNode(node);
    add("dbname", database);
    if (!where.host.empty())
        add("host", where.host);
    if (!where.port.empty())
        add("port", where.port);
    if (!user.empty())
        add("user", user);
    if (!password.empty())
        add("password", password);
    // A session over TCP whose server host vanishes (no reset ever comes) is
    // found dead within about a minute of silence, rather than the system's
    // two hours.
    static const std::string keepalivesIdle = "30", keepalivesInterval = "10", keepalivesCount = "3";
    add("keepalives_idle", keepalivesIdle);
    add("keepalives_interval", keepalivesInterval);
    add("keepalives_count", keepalivesCount);
    static const std::string appName = "iilibapi", encoding = "UTF8";
    add("application_name", appName);
    add("client_encoding", encoding);
    add("options", options);
    keys.push_back(nullptr);
    values.push_back(nullptr);

    if (RequestLog::instance().on())
        RequestLog::instance().write(c.id, "connect to " + target +
                                               (user.empty() ? std::string() : " as " + user));
    attach(c, openServerConnection(keys.data(), values.data(), &c.id, deadline, "cannot connect to " + target));
    const char *serverEncoding = PQparameterStatus(c.pg.get(), "server_encoding");
    c.types.bytesPerChar = bytesPerChar(serverEncoding);
    c.types.maxChars =
        maxShortChars(serverEncoding && std::strcmp(serverEncoding, "UTF8") == 0, c.types.bytesPerChar);
    c.types.segmentLength = segmentLength;
    c.types.defaultLength = envInt("IIAPI_TEXT_LENGTH", 2000, 16, 32000);
    c.apiLevel = envInt("IIAPI_LEVEL", IIAPI_LEVEL_5, IIAPI_LEVEL_0, IIAPI_LEVEL_5);

    std::vector<Cmd> cmds = identityCommands(c, true);
    appendSettingCommands(c.pg.get(), cmds);
    // Schema changes of any client are announced on this channel (the
    // schema's ddl_notice): the session drops its descriptions then.
    Cmd listen;
    listen.sql = "LISTEN ii_compat_ddl";
    cmds.push_back(std::move(listen));
    Cmd facts;
    facts.sql =
        "SELECT ii_compat.schema_version(), 'ii_compat.ingresdate'::pg_catalog.regtype::oid, "
        "current_user, pg_catalog.current_database(), "
        "pg_catalog.current_setting('default_transaction_isolation'), "
        "pg_catalog.current_setting('default_transaction_read_only'), "
        "EXISTS (SELECT FROM pg_catalog.pg_namespace WHERE nspname = current_user), "
        "(SELECT pg_catalog.to_jsonb(d) ->> 'datlocprovider' = 'i' FROM pg_catalog.pg_database d "
        "WHERE d.datname = pg_catalog.current_database()) "
        "OR EXISTS (SELECT FROM pg_catalog.pg_collation WHERE collprovider = 'i')";
    facts.binaryResult = false;
    cmds.push_back(std::move(facts));
    // The session's first exchange counts against the login's time too, and
    // so do the requests after the connect until the caller sets a time
    // limit (IIAPI_CP_TIMEOUT), which ends the login.
    c.giveUpAt = deadline;
    c.giveUpAfterMs = cp.co_timeout;
    c.inLogin = true;
    std::vector<PGresultPtr> res;
    try {
        res = c.exchange(cmds, nullptr);
    } catch (const RequestError &) {
        wipe(c.rolePassword);
        if (c.timedOut)
            fail("S1T00", LibError::Timeout, "the server did not complete the connect within its time limit");
        throw;
    }
    wipe(c.rolePassword);
    for (const auto &step : res) {
        const PGresult *r = step.get();
        if (r && (PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK))
            continue;
        const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const std::string st = state ? state : "";
        if (st == "3F000" || st == "42883" || st == "42704" || st == "42P01")
            fail("08004", LibError::Schema,
                 "database " + database +
                     " lacks the Ingres compatibility schema ii_compat; install it with "
                     "vnx-schema install (scripts/dbserver start does so for the test databases)");
        throw RequestError({c.failure(r)});
    }
    const PGresult *r = res.back().get();
    int version = std::atoi(PQgetvalue(r, 0, 0));
    if (version < kSchemaVersion)
        fail("08004", LibError::Schema,
             "database " + database + " has version " + std::to_string(version) +
                 " of the Ingres compatibility schema ii_compat; this library needs version " +
                 std::to_string(kSchemaVersion) + " (upgrade it with vnx-schema install)");
    c.ingresDate = static_cast<Oid>(std::strtoul(PQgetvalue(r, 0, 1), nullptr, 10));
    c.user = PQgetvalue(r, 0, 2);
    c.database = PQgetvalue(r, 0, 3);
    c.defaultIsolation = PQgetvalue(r, 0, 4);
    for (char &ch : c.defaultIsolation)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    c.defaultReadOnly = std::strcmp(PQgetvalue(r, 0, 5), "on") == 0;
    c.ownSchema = PQgetvalue(r, 0, 6)[0] == 't';
    c.types.caseGrowth = PQgetvalue(r, 0, 7)[0] == 't' ? 3 : 1;
    TypeInfo &date = c.typeCache[c.ingresDate];
    date.name = "ingresdate";
    date.typtype = 'd';
    date.base = oid::Timestamp;
    date.ours = true;
    if (RequestLog::instance().on())
        RequestLog::instance().write(c.id, "connected: database " + c.database + ", user " + c.user +
                                               ", schema version " + std::to_string(version));
}

Conn &sideSession(Conn &c)
{
    if (c.side && !c.side->broken)
        return *c.side;
    c.side.reset();
    if (!c.pg)
        fail("08S01", LibError::Connect, "the connection to the server is lost");
    // The session's own connect parameters, as libpq used them.
    std::vector<std::string> keys, values;
    PQconninfoOption *info = PQconninfo(c.pg.get());
    if (!info)
        fail("08001", LibError::Connect, "cannot read the parameters of the session: out of memory");
    for (const PQconninfoOption *o = info; o->keyword; ++o) {
        if (o->val && *o->val) {
            keys.emplace_back(o->keyword);
            values.emplace_back(o->val);
        }
    }
    PQconninfoFree(info);
    std::vector<const char *> k, v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].c_str());
        v.push_back(values[i].c_str());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    auto side = std::make_unique<Conn>();
    side->id = c.id;
    side->user = c.user;
    side->database = c.database;
    // It opens within the request's time: the session's limit, or what is
    // left of the login's.
    std::optional<Clock::time_point> deadline = c.giveUpAt;
    if (!deadline && c.timeoutMs > 0)
        deadline = Clock::now() + std::chrono::milliseconds(c.timeoutMs);
    side->giveUpAt = deadline;  // for its opening only
    side->giveUpAfterMs = c.giveUpAt ? c.giveUpAfterMs : c.timeoutMs;
    PGconnPtr pg;
    try {
        pg = openServerConnection(k.data(), v.data(), &side->id, deadline,
                                  "cannot open a second session to " + c.database);
    } catch (...) {
        for (std::string &value : values)
            wipe(value);  // a password among them
        throw;
    }
    for (std::string &value : values)
        wipe(value);
    attach(*side, std::move(pg));
    // The same identity as the session's, whose connect checked the role's
    // password.
    std::vector<Cmd> cmds = identityCommands(c, false);
    appendSettingCommands(side->pg.get(), cmds);
    if (!cmds.empty()) {
        const std::vector<PGresultPtr> res = side->exchange(cmds, nullptr);
        for (const PGresultPtr &r : res)
            if (!r || (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK))
                throw RequestError({side->failure(r.get())});
    }
    side->giveUpAt.reset();
    if (RequestLog::instance().on())
        RequestLog::instance().write(c.id, "second session opened");
    c.side = std::move(side);
    return *c.side;
}

void disconnectSession(Conn &c)
{
    c.side.reset();
    // dropTran rolls back what the server still has, and takes the
    // transaction handle out of the registry whatever the session's state.
    // Its answer is waited for within the connection's time limit only
    // (the login's, if that has not ended): a server that does not answer
    // by then rolls back as the connection closes.
    if (!c.giveUpAt && c.timeoutMs > 0) {
        c.giveUpAt = Clock::now() + std::chrono::milliseconds(c.timeoutMs);
        c.giveUpAfterMs = c.timeoutMs;
    }
    if (c.tran)
        c.dropTran();
    c.tran.reset();
    c.dropSpareTran();
    xa::releaseClaim(c);
    if (c.cancel) {
        std::lock_guard<std::mutex> lk(c.cancel->mu);
        c.cancel->cancel.reset();
    }
    c.pg.reset();
    if (RequestLog::instance().on())
        RequestLog::instance().write(c.id, "disconnected");
}

}  // namespace iiapi
