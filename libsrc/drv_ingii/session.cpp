// The OpenAPI session layer: environment, connect, disconnect, transactions,
// close and cancel, session commands, prepare, query information and the
// procedure check.

#include "drv_ingii/session.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/convert.h"
#include "drv_ingii/descriptors.h"
#include "drv_ingii/oneshot.h"
#include "drv_ingii/statement.h"
#include "drv_ingii/xa/xa.h"
#include "shared/column_info.h"
#include "util/log.h"
#include "util/strutil.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Length of one wait, not a limit on a request: IIWaitLong starts another wait for as long as the
// request has not completed.
constexpr int32_t kWaitTimeout = 100000;
constexpr int32_t kSegmentLength = 8192;

// Indexed by the numeric status value, so the order has to follow the IIAPI_ST_* constants;
// IIStatusName checks the range before it indexes.
constexpr std::array<const char *, 9> kStatusNames{
    "IIAPI_ST_SUCCESS",       "IIAPI_ST_MESSAGE",        "IIAPI_ST_WARNING",
    "IIAPI_ST_NO_DATA",       "IIAPI_ST_ERROR",          "IIAPI_ST_FAILURE",
    "IIAPI_ST_NOT_INITIALIZED", "IIAPI_ST_INVALID_HANDLE",
    "!!!Check your II_SYSTEM variable (IIAPI_ST_OUT_OF_MEMORY)",
};

// The buffers held this way include one from malloc in IIPrepare, so they go back through free and
// not through delete.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
using CharPtr = std::unique_ptr<char, FreeDeleter>;

// Seconds as the milliseconds of an OpenAPI time, within its range.
int32_t MillisecondsOf(uint32_t seconds)
{
    // The product is formed in 64 bits because it can pass the 32-bit range: 5000000 seconds give
    // 5000000000 ms, which is cut to INT32_MAX (2147483647). Zero stays zero.
    return static_cast<int32_t>(std::min<uint64_t>(uint64_t{seconds} * 1000, INT32_MAX));
}

bool EqualsNoCase(const char *a, const char *b)
{
    // A null on either side counts as unequal. The lengths are compared first, so a mere prefix
    // does not match.
    return a && b && std::strlen(a) == std::strlen(b) && str_nicmp(a, b, std::strlen(b)) == 0;
}

}  // namespace

std::string Literal(const char *text)
{
    // The text must not be null. O'Brien comes out as 'O''Brien', and an empty text as a pair of
    // quotes.
    std::string out = "'";
    for (const char *p = text; *p; ++p) {
        out += *p;
        if (*p == '\'')
            out += '\'';
    }
    out += '\'';
    return out;
}

const char *IIStatusName(int32_t status)
{
    if (status >= 0 && status < static_cast<int32_t>(kStatusNames.size()))
        return kStatusNames[static_cast<size_t>(status)];
    return "(unknown status)";
}

uint32_t IIInitialize(void **envHandle)
{
    IIAPI_INITPARM init{};
    init.in_version = IIAPI_VERSION_8;
    init.in_timeout = -1;
    IIapi_initialize(&init);
    if (init.in_status != IIAPI_ST_SUCCESS) {
        log_printf(LOG_LEVEL_ALERT, __FILE__, __LINE__, "Error in IIapi_initialize: in_status = %s",
                   IIStatusName(init.in_status));
        return kAgGeneral;
    }
    // The segment length can only be set once the library has handed out an environment handle.
    // The outcome of this request does not change the result.
    IIAPI_SETENVPRMPARM env{};
    int32_t segment = kSegmentLength;
    env.se_envHandle = init.in_envHandle;
    env.se_paramID = IIAPI_EP_MAX_SEGMENT_LEN;
    env.se_paramValue = &segment;
    IIapi_setEnvParam(&env);
    *envHandle = init.in_envHandle;
    return kAgOk;
}

uint32_t IITerminate(void *envHandle)
{
    // The environment is released before the library is terminated, and only the status of the
    // terminate decides the result.
    IIAPI_RELENVPARM rel{};
    rel.re_envHandle = envHandle;
    IIapi_releaseEnv(&rel);
    IIAPI_TERMPARM term{};
    IIapi_terminate(&term);
    return term.tm_status == IIAPI_ST_SUCCESS ? kAgOk : kAgGeneral;
}

uint32_t IIWaitLong(IIAPI_GENPARM *gp, ErrorList *list)
{
    // The parameter block usually lives on the caller's stack and the library fills it in as the
    // request completes, so control must not go back before gp_completed is set.
    while (!gp->gp_completed) {
        IIAPI_WAITPARM wait{};
        wait.wt_timeout = kWaitTimeout;
        IIapi_wait(&wait);
    }
    switch (gp->gp_status) {
    case IIAPI_ST_SUCCESS:
    case IIAPI_ST_MESSAGE:
    case IIAPI_ST_WARNING:
        return kAgOk;
    case IIAPI_ST_NO_DATA:
        return kAgNoData;
    default:
        // Messages can be fetched only with an error handle and kept only with a list; without
        // either, the general code is all that can be told.
        if (!gp->gp_errorHandle || !list)
            return kAgGeneral;
        return IIGetErrors(gp->gp_errorHandle, list);
    }
}

uint32_t IIGetErrors(void *errorHandle, ErrorList *list)
{
    uint32_t result = 0;
    bool any = false;
    // The first message replaces what the list held (unless the list keeps
    // its messages); the handle's further ones join it.
    const uint32_t keep = list ? list->keep : 0;
    for (;;) {
        // Each call takes the next message of the handle. A status other than success means that
        // there are no more.
        IIAPI_GETEINFOPARM info{};
        info.ge_errorHandle = errorHandle;
        IIapi_getErrorInfo(&info);
        if (info.ge_status != IIAPI_ST_SUCCESS)
            break;
        any = true;
        // A writable array and not a literal, because the conversion below writes its result over
        // the text even when the library gave no message.
        char none[] = "NULL";
        char *text = info.ge_message ? info.ge_message : none;
        // The server's text in the driver's narrow form (the ANSI driver's
        // code page, '?' for what it lacks), in place: it is never longer.
        const size_t n = std::strlen(text);
        text[IIFromServerText(text, n, text, n)] = '\0';
        ErrAddDbms(&result, info.ge_SQLSTATE, text, info.ge_errorCode, list);
        ErrSetKeep(list, 1);
    }
    // Gives the caller's keep setting back, so that the next failure replaces or joins the list as
    // the caller chose.
    ErrSetKeep(list, keep);
    // A handle without messages, or messages that left no code, must still count as a failure,
    // hence the general code in place of 0.
    return any && result != 0 ? result : kAgGeneral;
}

uint32_t IISetConnectParam(void **handle, int32_t paramId, void *value, ErrorList *list)
{
    // The handle is replaced only on success. A refused parameter leaves the old one in place, and
    // the next parameter or the connect can go on with it.
    IIAPI_SETCONPRMPARM set{};
    set.sc_connHandle = *handle;
    set.sc_paramID = paramId;
    set.sc_paramValue = value;
    IIapi_setConnectParam(&set);
    const uint32_t rc = IIWait(&set.sc_genParm, list);
    if (rc == kAgOk)
        *handle = set.sc_connHandle;
    return rc;
}

// Builds an eight-digit number from two digits of major, two of minor and four of the part after
// the slash. "II 2.6/0305" gives the fields 2, 6 and 0305, the digits 02600305 and so 2600305. A
// text without any word that starts with a digit gives 0.
int32_t DbmsVersionFromText(const std::string &versionText)
{
    // Three digit fields; writing restarts at a field's first position when
    // its separator is met, and digits written earlier further along stay.
    struct Field {
        // A field starts as a single 0, so a part that the text lacks counts as zero.
        std::array<char, 4> digits{'0'};
        size_t length = 1;
        size_t capacity;
        size_t pos = 0;
    };
    std::array<Field, 3> fields{Field{{'0'}, 1, 2, 0}, Field{{'0'}, 1, 2, 0}, Field{{'0'}, 1, 4, 0}};
    Field *current = &fields[0];

    std::string text = versionText;
    size_t i = 0;
    // The major digit is overwritten by a dot and the old dot by the 6, which makes "6.4/05" read
    // ".64/05": major 0, minor 64, last field 05, in all 640005.
    if (!text.empty() && text[0] == '6') {
        // Ingres 6 texts ("6.4/05") carry no major field of their own.
        text[0] = '.';
        if (text.size() > 1)
            text[1] = '6';
        else
            text += '6';
    } else {
        // Skips whole words until one starts with a digit, such as the leading "II". The bounds
        // are tested at each step, as the text may end within a word or its blanks.
        while (i < text.size() && !std::isdigit(static_cast<unsigned char>(text[i]))) {
            while (i < text.size() && text[i] != ' ')
                ++i;
            while (i < text.size() && text[i] == ' ')
                ++i;
        }
    }
    for (; i < text.size() && text[i] != ' ' && text[i] != '('; ++i) {
        const char c = text[i];
        if (c == '.' || c == '/') {
            current = &fields[c == '.' ? 1 : 2];
            current->pos = 0;
        } else if (std::isdigit(static_cast<unsigned char>(c)) && current->pos < current->capacity) {
            current->digits[current->pos++] = c;
            current->length = std::max(current->length, current->pos);
        }
    }
    char number[9] = "00000000";
    const Field &a = fields[0], &b = fields[1], &c = fields[2];
    // The major and last fields are set flush right and the minor flush left. Minor 6 therefore
    // counts as 60 and last field 5 as 0005, and numbers of different versions compare in the
    // right order only with this layout.
    std::memcpy(number + 2 - a.length, a.digits.data(), a.length);
    std::memcpy(number + 2, b.digits.data(), b.length);
    std::memcpy(number + 8 - c.length, c.digits.data(), c.length);
    return static_cast<int32_t>(std::strtol(number, nullptr, 10));
}

uint32_t IIDisconnect(AgentConn *conn)
{
    IIAPI_DISCONNPARM disc{};
    disc.dc_connHandle = conn->apiConn;
    IIapi_disconnect(&disc);
    const uint32_t rc = IIWait(&disc.dc_genParm, &conn->errors);
    // After a failed disconnect the handle stays, so the connection still counts as having a
    // session.
    if (rc == kAgOk)
        conn->apiConn = nullptr;
    return rc;
}

namespace {

// The connect of IIOpenConnection, whose login goes on: the library's login
// time (co_timeout) bounds the requests that follow until a time limit is
// set.
uint32_t OpenLogin(AgentConn *conn, const char *target, void *xidHandle, void **apiConn, IIAPI_CONNPARM *cp)
{
    char decimal[] = ".";
    const struct {
        int32_t id;
        char *value;
    } params[] = {
        {IIAPI_CP_GROUP_ID, conn->groupId},
        {IIAPI_CP_EFFECTIVE_USER, conn->effectiveUser},
        {IIAPI_CP_DBMS_PASSWORD, conn->dbmsPassword},
        {IIAPI_CP_APP_ID, conn->roleId},
        {IIAPI_CP_DECIMAL_CHAR, decimal},
    };
    // These go out before the connect because they apply to the handle it uses. The first one
    // accepted turns the environment handle in *apiConn into a connection handle, which the later
    // ones and the connect build on. A refused one leaves its message in the connection's errors
    // but does not stop the login.
    for (const auto &p : params)
        if (p.value)
            IISetConnectParam(apiConn, p.id, p.value, &conn->errors);

    *cp = IIAPI_CONNPARM{};
    cp->co_target = const_cast<char *>(target);
    cp->co_username = conn->uid;
    cp->co_password = conn->pwd;
    // A login timeout of 0 means no limit and is sent as -1; 10 seconds are sent as 10000.
    cp->co_timeout = conn->loginTimeout ? MillisecondsOf(conn->loginTimeout) : -1;
    cp->co_connHandle = *apiConn;
    cp->co_tranHandle = xidHandle;
    cp->co_type = IIAPI_CT_SQL;
    IIapi_connect(cp);
    const uint32_t rc = IIWait(&cp->co_genParm, &conn->errors);
    if (rc == kAgOk)
        *apiConn = cp->co_connHandle;
    return rc;
}

}  // namespace

uint32_t IIOpenConnection(AgentConn *conn, const char *target, void *xidHandle, void **apiConn,
                          IIAPI_CONNPARM *cp)
{
    const uint32_t rc = OpenLogin(conn, target, xidHandle, apiConn, cp);
    if (rc != kAgOk)
        return rc;
    // The login ends with the connect: no time limit from here on.  A
    // library that has no such parameter keeps no login time either.
    II_LONG none = 0;
    // A list of its own keeps a refusal out of the connection's errors, and the result stays that
    // of the login.
    ErrorList refusal;
    IISetConnectParam(apiConn, IIAPI_CP_TIMEOUT, &none, &refusal);
    ErrClear(&refusal);
    return rc;
}

uint32_t IIConnect(AgentConn *conn)
{
    IIAPI_CONNPARM cp{};
    if (const uint32_t rc = OpenLogin(conn, conn->target, nullptr, &conn->apiConn, &cp); rc != kAgOk)
        return rc;
    ++conn->sessionsOpened;
    conn->apiTran = cp.co_tranHandle;
    conn->sizeAdvise = cp.co_sizeAdvise;
    conn->apiLevel = cp.co_apiLevel;
    // The rest of the connect is part of the login too, within the time the
    // connect began (the library keeps it until a time limit is set, which
    // the caller does once the login is over).

    auto fail = [&] {
        // The login succeeded but the session is unusable, so it is closed here. The caller gets
        // the general code whatever the disconnect returns.
        IIDisconnect(conn);
        return kAgGeneral;
    };
    if (conn->apiLevel < IIAPI_LEVEL_1) {
        log_printf(LOG_LEVEL_WARNING, __FILE__, __LINE__,
                   "The connection doesn't support IIAPI_LEVEL_1 and higher");
        return fail();
    }
    SelectRow row;
    // The indexes used below follow the column order of kSessionInfoQuery, so a change to that
    // query has to be matched here. The check for seven columns makes the indexes 0 to 6 valid.
    if (IISelectRow(&conn->apiConn, &conn->apiTran, kSessionInfoQuery, &row, &conn->errors) != kAgOk ||
        row.count < 7)
        return fail();
    // A NULL column reads as an empty text, which the comparisons and strdup below can take.
    auto value = [&](uint32_t i) { return row.texts[i] ? row.texts[i] : ""; };
    conn->sessionOpen = 1;
    // The connection may hold the texts of an earlier session. They are replaced by copies of its
    // own, as the row is local to this function.
    std::free(conn->databaseName);
    std::free(conn->userName);
    std::free(conn->dbmsVersionText);
    conn->databaseName = strdup(value(0));
    conn->userName = strdup(value(1));
    conn->dbmsVersionText = strdup(value(4));
    // These are the fold codes of FoldIdentifier: 1 upper, 2 lower, 3 unchanged. An answer other
    // than UPPER, or other than MIXED for delimited names, falls back to lower case.
    conn->identifierCase = EqualsNoCase(value(2), "UPPER") ? 1 : 2;
    conn->delimitedCase = EqualsNoCase(value(3), "MIXED") ? 3 : 2;
    conn->dbmsVersion = DbmsVersionFromText(value(4));
    const bool longChars = conn->dbmsVersion >= kVersionLongChars;
    conn->maxCharBytes = conn->maxCharLength = longChars ? 32000 : 2000;
    const bool utf8 = EqualsNoCase(value(5), "UTF8");
    // With long columns a UTF8 database gets 32000 bytes but 16000 characters. The older limit of
    // 2000 is not halved.
    if (utf8 && longChars)
        conn->maxCharLength /= 2;
    conn->charBytes = utf8 ? kUtf8CharBytes : 1;
    conn->dbmsUnicode = (EqualsNoCase(value(6), "1") && conn->apiLevel >= IIAPI_LEVEL_2) ? 1 : 0;
    return kAgOk;
}

uint32_t IIEndTran(void **tran, bool commit, ErrorList *list)
{
    if (!*tran)
        return kAgOk;
    uint32_t rc;
    if (commit) {
        IIAPI_COMMITPARM cm{};
        cm.cm_tranHandle = *tran;
        IIapi_commit(&cm);
        rc = IIWait(&cm.cm_genParm, list);
    } else {
        IIAPI_ROLLBACKPARM rb{};
        rb.rb_tranHandle = *tran;
        // No savepoint: the whole transaction is rolled back.
        rb.rb_savePointHandle = nullptr;
        IIapi_rollback(&rb);
        rc = IIWait(&rb.rb_genParm, list);
    }
    // The handle is cleared only on success. After a failure the transaction still counts as open
    // and can be ended again.
    if (rc == kAgOk)
        *tran = nullptr;
    return rc;
}

void IISetAutocommit(AgentConn *conn, bool on)
{
    // The autocommit handle belongs to the session it was made in, so after a reconnect it must
    // not be handed to the new one.
    if (conn->autocommitSession != conn->apiConn) {
        // A handle of a session that is gone.
        conn->apiAutocommit = nullptr;
        conn->autocommitSession = nullptr;
    }
    if (!conn->apiConn || on == (conn->apiAutocommit != nullptr))
        return;
    IIAPI_AUTOPARM ac{};
    ac.ac_connHandle = conn->apiConn;
    // OpenAPI switches autocommit on when this handle is null and off when it is given the handle
    // in force. The test above ensures that it is null exactly when switching on.
    ac.ac_tranHandle = conn->apiAutocommit;
    IIapi_autocommit(&ac);
    if (IIWait(&ac.ac_genParm, nullptr) != kAgOk)
        return;
    conn->apiAutocommit = on ? ac.ac_tranHandle : nullptr;
    conn->autocommitSession = on ? conn->apiConn : nullptr;
}

uint32_t IICommit(AgentConn *conn) { return IIEndTran(&conn->apiTran, true, &conn->errors); }
uint32_t IIRollback(AgentConn *conn) { return IIEndTran(&conn->apiTran, false, &conn->errors); }

namespace {

// IISetTimeLimit in milliseconds.
uint32_t SetTimeLimitMs(AgentConn *conn, int32_t ms)
{
    // Once refused, the library is not asked again. A limit of 0 still succeeds, as having no
    // limit is what such a library offers anyway.
    if (conn->timeLimitRefused)
        return ms == 0 ? kAgOk : kAgNotCapable;
    if (conn->timeLimitSent == ms)
        return kAgOk;
    II_LONG value = ms;
    // A copy, because IISetConnectParam writes the returned handle back and conn->apiConn is to
    // stay as it is.
    void *handle = conn->apiConn;
    // A refusal only means that the library has no such parameter: its
    // message is no diagnostic of the application's.
    ErrorList refusal;
    const uint32_t rc = IISetConnectParam(&handle, IIAPI_CP_TIMEOUT, &value, &refusal);
    ErrClear(&refusal);
    if (rc != kAgOk) {
        conn->timeLimitRefused = 1;
        return ms == 0 ? kAgOk : kAgNotCapable;
    }
    conn->timeLimitSent = ms;
    return kAgOk;
}

}  // namespace

uint32_t IISetTimeLimit(AgentConn *conn, uint32_t seconds)
{
    return SetTimeLimitMs(conn, MillisecondsOf(seconds));
}

// Only the outermost object sets the deadline. Nested ones just raise the depth, even for a
// statement without a query timeout, so that a call started with a limit keeps it throughout. An
// object that finds neither a running call nor a query timeout leaves conn_ null and its
// destructor does nothing.
CallTimeLimit::CallTimeLimit(AgentStmt *stmt)
{
    if (!stmt || !stmt->conn || (stmt->conn->callDepth == 0 && stmt->queryTimeout == 0))
        return;
    conn_ = stmt->conn;
    if (conn_->callDepth++ == 0)
        conn_->callDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(stmt->queryTimeout);
}

CallTimeLimit::~CallTimeLimit()
{
    if (conn_)
        --conn_->callDepth;
}

StatementTimeLimit::StatementTimeLimit(AgentStmt *stmt)
{
    if (!stmt || !stmt->conn)
        return;
    stmt_ = stmt;
    conn_ = stmt->conn;
    // Both values are saved before the limit changes, since the destructor puts them back.
    previous_ = conn_->timeLimitSent;
    previousQuery_ = conn_->queryTimeLimit;
    uint32_t seconds = stmt->queryTimeout;
    conn_->queryTimeLimit = seconds != 0;
    // The shorter limit wins and decides how a timeout is named. With a query timeout of 30 and a
    // connection timeout of 10, the limit is 10 seconds and counts as the connection's; with 5 and
    // 10 it is 5 and counts as the query's.
    if (conn_->connectionTimeout != 0 && (seconds == 0 || conn_->connectionTimeout < seconds)) {
        seconds = conn_->connectionTimeout;
        conn_->queryTimeLimit = false;
    }
    int32_t ms = MillisecondsOf(seconds);
    // Within a call that has a limit of its own, what remains of it, in
    // whole seconds rounded up (a second at least: a limit of 0 is none).
    // Its first request keeps the limit already in force, and each request
    // does not send a new one for the milliseconds that went by.
    if (conn_->callDepth > 0) {
        using namespace std::chrono;
        const auto left = duration_cast<milliseconds>(conn_->callDeadline - steady_clock::now()).count();
        // With 2300 ms left this gives 3 seconds; with the deadline 500 ms past, the division
        // gives 0 and the clamp makes it 1. The upper bound keeps the multiplication by 1000
        // within 32 bits.
        const int64_t seconds = std::clamp<int64_t>((left + 999) / 1000, 1, INT32_MAX / 1000);
        const int32_t remaining = static_cast<int32_t>(seconds * 1000);
        // An ms of 0 stands for no limit, so it must not win as the smaller number.
        if (ms == 0 || remaining < ms) {
            ms = remaining;
            conn_->queryTimeLimit = true;
        }
    }
    // Mostly the limit in force already: nothing to send (SetTimeLimitMs's
    // own first answers, without the call).
    if (conn_->timeLimitSent != ms)
        SetTimeLimitMs(conn_, ms);
}

StatementTimeLimit::~StatementTimeLimit()
{
    if (!conn_)
        return;
    // The timeouts are named before queryTimeLimit is restored, because IINameTimeout reads that
    // flag to tell whose limit expired. Both lists are looked at, as requests report to the
    // statement or to the connection.
    IINameTimeout(conn_, &stmt_->errors);
    IINameTimeout(conn_, &conn_->errors);
    conn_->queryTimeLimit = previousQuery_;
    // A negative previous_ is not a limit that could be sent again, so the current one then stays.
    if (previous_ >= 0 && conn_->timeLimitSent != previous_)
        SetTimeLimitMs(conn_, static_cast<int32_t>(previous_));
}

void IINameTimeout(AgentConn *conn, ErrorList *list)
{
    // timeoutNamed holds the session handle and not a flag, so a session with another handle can
    // have its own timeout named.
    if (!conn || !conn->apiConn || conn->timeoutNamed == conn->apiConn || !ErrReportsLostLink(list))
        return;
    for (ErrorRecord *r = list->first; r; r = r->next) {
        if (r->sqlstate && std::strcmp(r->sqlstate, "S1T00") == 0) {
            // The session is marked even when the record stays S1T00. A later look, under another
            // limit, then cannot rename it.
            conn->timeoutNamed = conn->apiConn;
            // Both states have five characters, so the record's text is changed in place and its
            // terminator stays.
            if (!conn->queryTimeLimit)
                std::memcpy(r->sqlstate, "S1T01", 5);
            return;
        }
    }
}

uint32_t IIClose(void *stmtHandle, ErrorList *list)
{
    if (!stmtHandle)
        return kAgOk;
    IIAPI_CLOSEPARM close{};
    close.cl_stmtHandle = stmtHandle;
    IIapi_close(&close);
    return IIWait(&close.cl_genParm, list);
}

uint32_t IICancel(void *stmtHandle, ErrorList *list)
{
    if (!stmtHandle)
        return kAgOk;
    IIAPI_CANCELPARM cancel{};
    cancel.cn_stmtHandle = stmtHandle;
    IIapi_cancel(&cancel);
    return IIWait(&cancel.cn_genParm, list);
}

uint32_t IISetLockmode(AgentConn *conn, const char *lockWord)
{
    char sql[96];
    // The lock word is cut at 16 characters: the fixed text has 52, so with the terminator at most
    // 69 of the 96 bytes are used.
    std::snprintf(sql, sizeof sql, "SET LOCKMODE SESSION WHERE LEVEL = PAGE, READLOCK = %.16s",
                  lockWord);
    return IIExecImmediate(&conn->apiConn, &conn->apiTran, sql, nullptr, &conn->errors);
}

uint32_t IISetSession(AgentConn *conn, const char *isolationClause)
{
    // The clause comes without a leading comma; a read-only connection sends "SET SESSION READ
    // ONLY , " followed by the clause.
    std::string sql = "SET SESSION ";
    sql += conn->readOnly ? "READ ONLY " : "READ WRITE ";
    sql += ", ";
    sql += isolationClause;
    return IIExecImmediate(&conn->apiConn, &conn->apiTran, sql.c_str(), nullptr, &conn->errors);
}

uint32_t IIResultFlags(void *stmtHandle)
{
    if (!stmtHandle)
        return 0;
    IIAPI_GETQINFOPARM info{};
    info.gq_stmtHandle = stmtHandle;
    IIapi_getQueryInfo(&info);
    // No list is passed, so a failure here adds no message and simply reads as no flags.
    return IIWait(&info.gq_genParm, nullptr) == kAgOk ? static_cast<uint32_t>(info.gq_flags) : 0;
}

uint32_t IIGetQueryInfo(void *stmtHandle, uint32_t *rowCount, uint32_t *procReturn, ErrorList *list)
{
    IIAPI_GETQINFOPARM info{};
    info.gq_stmtHandle = stmtHandle;
    IIapi_getQueryInfo(&info);
    const uint32_t rc = IIWait(&info.gq_genParm, list);
    if (rc == kAgOk) {
        // The mask tells which fields the library filled in; one that it did not reads as 0. After
        // a failed request the outputs are not written at all.
        if (rowCount)
            *rowCount = (info.gq_mask & IIAPI_GQ_ROW_COUNT) ? static_cast<uint32_t>(info.gq_rowCount) : 0;
        if (procReturn)
            *procReturn = (info.gq_mask & IIAPI_GQ_PROCEDURE_RET)
                              ? static_cast<uint32_t>(info.gq_procedureReturn)
                              : 0;
    }
    return rc;
}

uint32_t IINoSession(ErrorList *list)
{
    ErrAddText(list, kNoBranchSession, kAgInvalidTxnState);
    return kAgInvalidTxnState;
}

// Sends the prepare as a plain query, reads the descriptors of its result, turns them into column
// information and closes the OpenAPI statement. The prepared statement goes on under its name on
// the server, which is how later executes and cursors refer to it.
uint32_t IIPrepare(AgentStmt *stmt, const char *sql)
{
    AgentConn *conn = stmt->conn;
    if (!conn->apiConn) {
        // Asking for a session again can succeed and still leave none, so the handle is tested as
        // well as the code.
        if (const uint32_t rc = AgentSessionAgain(conn, &stmt->errors); rc != kAgOk || !conn->apiConn)
            return rc != kAgOk ? rc : IINoSession(&stmt->errors);
    }
    // Owns the converted text that sql then points to, so it has to live until the statement text
    // is put together. If the conversion gives nothing, the caller's text is used.
    CharPtr sessionText;
    if (conn->unicodeClient) {
        sessionText.reset(IIUtf8ToSessionText(sql));
        if (sessionText)
            sql = sessionText.get();
    }
    // "prepare <name> into sqlda from <sql>", the name cut at 20 characters,
    // put together by hand: this runs again after every commit.
    constexpr std::string_view kHead = "prepare ", kInto = " into sqlda from ";
    // The length is measured with the same cut that the copy uses, so the allocation fits exactly,
    // with one byte more for the terminator.
    const size_t nameLen = strnlen(stmt->stmtName, 20), sqlLen = std::strlen(sql);
    const size_t length = kHead.size() + nameLen + kInto.size() + sqlLen;
    CharPtr text(static_cast<char *>(std::malloc(length + 1)));
    if (!text)
        return kAgMemory;
    char *out = text.get();
    out = std::copy(kHead.begin(), kHead.end(), out);
    out = std::copy_n(stmt->stmtName, nameLen, out);
    out = std::copy(kInto.begin(), kInto.end(), out);
    out = std::copy_n(sql, sqlLen, out);
    *out = '\0';
    CharPtr serverText(IIToServerText(text.get(), length, nullptr, stmt->textIsServer));
    if (!serverText)
        return kAgMemory;

    IIAPI_QUERYPARM query{};
    query.qy_connHandle = conn->apiConn;
    query.qy_queryType = IIAPI_QT_QUERY;
    query.qy_queryText = serverText.get();
    query.qy_parameters = FALSE;
    query.qy_tranHandle = conn->apiTran;
    IIapi_query(&query);
    // Recorded before the wait, so that the failure path can take the handle back and close it.
    AgentStmtSetApi(stmt, query.qy_stmtHandle);
    if (const uint32_t rc = IIWait(&query.qy_genParm, &stmt->errors); rc != kAgOk) {
        // The close gets no list, since its own messages could otherwise replace the reason why
        // the prepare failed.
        IIClose(AgentStmtTakeApi(stmt), nullptr);
        return rc;
    }
    // The query may have started a transaction. Its handle is kept even if a later step fails, so
    // that it can be committed or rolled back.
    conn->apiTran = query.qy_tranHandle;

    IIAPI_GETDESCRPARM descr{};
    uint32_t rc = IIGetDescriptor(&descr, stmt->apiStmt, &stmt->errors);
    if (rc == kAgNoData) {
        // A statement without result columns describes as no columns.
        descr.gd_descriptorCount = 0;
        rc = kAgOk;
    }
    // Neither output is wanted, only the code: a failure reported at this point fails the prepare.
    if (rc == kAgOk)
        rc = IIGetQueryInfo(stmt->apiStmt, nullptr, nullptr, &stmt->errors);
    if (rc == kAgOk) {
        // The new description is built completely before the old one is freed, so a failed prepare
        // leaves the statement's former columns intact.
        ColumnInfo *columns = nullptr;
        uint16_t count = 0;
        rc = IIDescr2ColumnInfo(stmt, IIAPI_QT_QUERY, &descr, &columns, &count);
        if (rc == kAgOk) {
            ColumnInfoFree(stmt->columns, stmt->columnCount);
            stmt->columns = columns;
            stmt->columnCount = count;
            IIRememberDescriptors(stmt, &descr);
            AgentStmtDescriptionChanged(stmt);
        }
    }
    IIClose(AgentStmtTakeApi(stmt), nullptr);
    return rc;
}

void FoldIdentifier(char *name, uint32_t delimitedCase, uint32_t regularCase)
{
    if (!name || !*name)
        return;
    uint32_t foldCase = regularCase;
    // Only the first character decides whether a name is delimited. With delimited case 3, "Abc"
    // in quotes becomes Abc; the same name without quotes and with regular case 2 becomes abc.
    if (name[0] == '"' || name[0] == '\'') {
        const size_t n = std::strlen(name);
        // Drop the first and the last character; a lone quote leaves nothing.
        const size_t inner = n >= 2 ? n - 2 : 0;
        std::memmove(name, name + 1, inner);
        name[inner] = '\0';
        foldCase = delimitedCase;
    }
    for (char *p = name; *p; ++p) {
        // Only the ASCII letters change, whatever the locale; bytes of other characters pass
        // through.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (foldCase == 1 && c >= 'a' && c <= 'z')
            *p = static_cast<char>(c - 'a' + 'A');
        else if (foldCase == 2 && c >= 'A' && c <= 'Z')
            *p = static_cast<char>(c - 'A' + 'a');
    }
}

// Splits the name into owner and procedure, folds them the way the database stores them and counts
// the matches in iiprocedure. The folded parts remain in procOwner and procName of the statement;
// the owner is empty when the name has no dot.
uint32_t IIProcedureExists(AgentStmt *stmt, const char *name)
{
    AgentConn *conn = stmt->conn;
    CharPtr sessionText;
    if (conn->unicodeClient) {
        sessionText.reset(IIUtf8ToSessionText(name));
        if (sessionText)
            name = sessionText.get();
    }
    // strncpy writes no terminator when it fills its count. Cleared buffers and a count one below
    // their size provide it.
    std::memset(stmt->procOwner, 0, sizeof stmt->procOwner);
    std::memset(stmt->procName, 0, sizeof stmt->procName);
    constexpr size_t kMax = kProcNameSize - 1;
    std::string sql;
    if (const char *dot = std::strchr(name, '.')) {
        std::strncpy(stmt->procOwner, name, std::min<size_t>(static_cast<size_t>(dot - name), kMax));
        std::strncpy(stmt->procName, dot + 1, kMax);
        for (char *part : {stmt->procOwner, stmt->procName}) {
            // Trimming comes first, because FoldIdentifier drops the last character as the closing
            // quote, and a trailing blank would take its place.
            str_rtrim(part);
            FoldIdentifier(part, conn->delimitedCase, conn->identifierCase);
        }
        // The parts are quoted after folding. With lower case for regular names, Joe.Proc asks for
        // dbp_owner='joe' AND dbp_name='proc'.
        sql = "select count(*) from iiprocedure where dbp_owner=" + Literal(stmt->procOwner) +
              " AND dbp_name=" + Literal(stmt->procName);
    } else {
        std::strncpy(stmt->procName, name, kMax);
        str_rtrim(stmt->procName);
        FoldIdentifier(stmt->procName, conn->delimitedCase, conn->identifierCase);
        sql = "select count(*) from iiprocedure where dbp_name=" + Literal(stmt->procName);
    }
    int32_t count = 0;
    const uint32_t rc = IISelectCount(&conn->apiConn, &conn->apiTran, sql.c_str(), &count, &stmt->errors);
    // A query that failed returns its own code; only one that ran and counted nothing means that
    // the procedure does not exist.
    if (rc == kAgOk && count == 0) {
        ErrAddText(&stmt->errors, "Can't find procedure", kAgSyntax);
        return kAgSyntax;
    }
    return rc;
}
