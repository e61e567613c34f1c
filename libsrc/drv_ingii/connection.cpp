// Agent connections: connect, disconnect, the connect option letters,
// isolation levels and savepoints.

#include "drv_ingii/connection.h"

#include "drv_ingii/env.h"
#include "drv_ingii/initsql.h"
#include "drv_ingii/oneshot.h"
#include "drv_ingii/session.h"
#include "drv_ingii/transaction.h"
#include "drv_ingii/xa/xa.h"
#include "shared/form.h"
#include "util/log.h"
#include "util/strutil.h"

#include <getopt.h>
#include <sys/random.h>
#include <strings.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// getopt must read the words in their order (no permutation, hence the
// leading '+') and report an unknown letter or a missing value as '?'.
constexpr const char *kGetoptLetters = "+G:R:u:P:T";

char *Copy(const char *text) { return text ? strdup(text) : nullptr; }

void WipeAndFree(char *&text)
{
    if (text)
        explicit_bzero(text, std::strlen(text));
    std::free(text);
    text = nullptr;
}

void FreeText(char *&text)
{
    std::free(text);
    text = nullptr;
}

// The password, the DBMS password and the role word ("role/password"):
// needed only to open the session.
void WipeConnectSecrets(AgentConn *conn)
{
    WipeAndFree(conn->pwd);
    WipeAndFree(conn->dbmsPassword);
    WipeAndFree(conn->roleId);
}

// The fields of the login secrets, in the order of their masked copies.
std::array<char **, 3> SecretFields(AgentConn *conn) { return {&conn->pwd, &conn->dbmsPassword, &conn->roleId}; }

// The process's masking key: random bytes, made once.
const std::array<unsigned char, 64> &MaskKey()
{
    static const std::array<unsigned char, 64> key = [] {
        std::array<unsigned char, 64> k{};
        size_t got = 0;
        while (got < k.size()) {
            const ssize_t n = getrandom(k.data() + got, k.size() - got, 0);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        return k;
    }();
    return key;
}

void Mask(std::string &bytes)
{
    const auto &key = MaskKey();
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ key[i % key.size()]);
}

void WipeString(std::string &text)
{
    if (!text.empty())
        explicit_bzero(text.data(), text.size());
    text.clear();
}

void Replace(char *&field, const char *value)
{
    FreeText(field);
    field = Copy(value);
}

bool IsUnicodeClient(const char *client)
{
    return client && std::strlen(client) >= 4 && client[0] == 'W' && client[1] == 0x7F &&
           client[2] == 0x01 && client[3] == 0x01;
}

// Isolation clauses of the SET SESSION syntax, by ODBC level.
struct IsolationClause {
    uint32_t level;
    const char *clause;
};
constexpr std::array<IsolationClause, 4> kIsolationClauses{{
    {1, "ISOLATION LEVEL READ UNCOMMITTED"},
    {2, "ISOLATION LEVEL READ COMMITTED"},
    {4, "ISOLATION LEVEL REPEATABLE READ"},
    {8, "ISOLATION LEVEL SERIALIZABLE"},
}};

// Lock words of the older SET LOCKMODE syntax: with autocommit on a reading
// transaction never outlives its statement, so no read lock is taken.
struct LockWord {
    uint32_t level;
    const char *withoutAutocommit;
    const char *withAutocommit;
};
constexpr std::array<LockWord, 3> kLockWords{{
    {1, "NOLOCK", "NOLOCK"},
    {4, "SHARED", "NOLOCK"},
    {8, "EXCLUSIVE", "NOLOCK"},
}};

// Moves the messages of a failed connect to the server's list, where the
// core reads them.
void HandOverToServer(AgentEnv *env, AgentConn *conn)
{
    std::lock_guard<std::mutex> alive(AgentMutex());
    std::lock_guard<std::recursive_mutex> guard(env->lock);
    ErrMoveAll(&env->errors, &conn->errors);
}

}  // namespace

void AgentKeepLoginSecrets(AgentConn *conn)
{
    const auto fields = SecretFields(conn);
    for (size_t i = 0; i < fields.size(); ++i) {
        WipeString(conn->maskedSecrets[i]);
        conn->secretsKept[i] = *fields[i] != nullptr;
        if (*fields[i]) {
            conn->maskedSecrets[i] = *fields[i];
            Mask(conn->maskedSecrets[i]);
        }
    }
}

LoginSecretsInUse::LoginSecretsInUse(AgentConn *conn) : conn_(conn)
{
    const auto fields = SecretFields(conn);
    for (size_t i = 0; i < fields.size(); ++i) {
        WipeAndFree(*fields[i]);
        if (!conn->secretsKept[i])
            continue;
        std::string plain = conn->maskedSecrets[i];
        Mask(plain);
        *fields[i] = Copy(plain.c_str());
        WipeString(plain);
    }
}

LoginSecretsInUse::~LoginSecretsInUse() { WipeConnectSecrets(conn_); }

void AgentConnFree(AgentConn *conn)
{
    if (!conn)
        return;
    ErrClear(&conn->errors);
    WipeConnectSecrets(conn);
    for (std::string &masked : conn->maskedSecrets)
        WipeString(masked);
    for (char **field : {&conn->target, &conn->uid, &conn->groupId,
                         &conn->effectiveUser, &conn->databaseName, &conn->userName,
                         &conn->dbmsVersionText, &conn->options.initSqlFile,
                         &conn->options.dbmsName})
        FreeText(*field);
    delete conn;
}

void AgentParseConnectOptions(AgentConn *conn, const char *options)
{
    if (!options || !*options)
        return;
    int32_t argc = 0;
    char **words = nullptr;
    if (argv_build(options, &argc, &words) != 0)
        return;
    // getopt reads the arguments after a program name.
    static char programName[] = "vnxdrv";
    std::vector<char *> argv;
    argv.push_back(programName);
    for (int32_t i = 0; i < argc; ++i)
        argv.push_back(words[i]);
    argv.push_back(nullptr);
    {
        // The parser keeps its state in process-wide variables.
        std::lock_guard<std::recursive_mutex> guard(conn->env->lock);
        optind = 0;
        opterr = 0;
        int letter;
        while ((letter = getopt(argc + 1, argv.data(), kGetoptLetters)) != -1) {
            switch (letter) {
            case 'G':
                Replace(conn->groupId, optarg);
                break;
            case 'R':
                WipeAndFree(conn->roleId);
                conn->roleId = Copy(optarg);
                break;
            case 'u':
                Replace(conn->effectiveUser, optarg);
                break;
            case 'P':
                WipeAndFree(conn->dbmsPassword);
                conn->dbmsPassword = Copy(optarg);
                break;
            case 'T':
                conn->options.trimTrailingBlanks = 1;
                break;
            default:
                log_printf(LOG_LEVEL_WARNING, __FILE__, __LINE__, "invalid connect option specified");
                break;
            }
        }
    }
    argv_free(words);
}

namespace {

// The session command of an isolation level: a SET SESSION clause, or a
// lock word for a DBMS version before SET SESSION; nullptr when the version
// cannot express the level.
const char *IsolationCommand(const AgentConn *conn, uint32_t level)
{
    if (conn->dbmsVersion >= kVersionSetSession) {
        for (const IsolationClause &c : kIsolationClauses)
            if (c.level == level)
                return c.clause;
        return nullptr;
    }
    for (const LockWord &w : kLockWords)
        if (w.level == level)
            return conn->autocommit ? w.withAutocommit : w.withoutAutocommit;
    return nullptr;
}

uint32_t SendIsolation(AgentConn *conn, const char *command)
{
    return conn->dbmsVersion >= kVersionSetSession ? IISetSession(conn, command) : IISetLockmode(conn, command);
}

}  // namespace

uint32_t AgentSetIsolation(AgentConn *conn, uint32_t level)
{
    // Open for distributed transactions and outside a branch, the
    // connection holds no session: the level (and the access mode beside
    // it) is for the branches to come, whose sessions take it at their
    // start.
    if (conn->threadPool && conn->xaMode.load() && !conn->apiConn) {
        if (!IsolationCommand(conn, level))
            return kAgNotCapable;
        conn->isolation = level;
        return kAgOk;
    }
    if (!conn->sessionOpen) {
        if (level != 1)
            return kAgNotCapable;
        conn->isolation = level;
        return kAgOk;
    }
    const char *command = IsolationCommand(conn, level);
    if (!command)
        return kAgNotCapable;
    if (conn->autocommit) {
        if (const uint32_t rc = AgentTxnEvent(conn, TxnEvent::Commit); rc != kAgOk)
            return rc;
    }
    const uint32_t rc = SendIsolation(conn, command);
    if (rc != kAgOk)
        return rc;
    conn->isolation = level;
    return kAgOk;
}

uint32_t IsolationSetBy(const char *statement)
{
    // The words of the statement in upper case, single blanks between them.
    std::string words;
    for (const char *p = statement ? statement : ""; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (std::isspace(c)) {
            if (!words.empty() && words.back() != ' ')
                words += ' ';
        } else {
            words += static_cast<char>(std::toupper(c));
        }
    }
    if (words.rfind("SET SESSION ", 0) != 0)
        return 0;
    for (const IsolationClause &c : kIsolationClauses) {
        const size_t at = words.find(c.clause);
        if (at == std::string::npos)
            continue;
        const size_t end = at + std::strlen(c.clause);
        if (end == words.size() || words[end] == ' ' || words[end] == ',')
            return c.level;
    }
    return 0;
}

bool IsolationFollowsAutocommit(const AgentConn &conn) { return conn.dbmsVersion < kVersionSetSession; }

void AgentRestoreSessionSettings(AgentConn *conn)
{
    // The level was in force on the connection's earlier sessions, so the
    // DBMS can express it; a session that refuses it shows that at its
    // first statement.
    if (const char *command = IsolationCommand(conn, conn->isolation))
        (void)SendIsolation(conn, command);
    // The file's own troubles never fail the session, as at the connect.
    if (conn->options.initSqlFile && *conn->options.initSqlFile)
        (void)_run_initial_sql(conn, conn->options.initSqlFile);
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kLoginTimeout = "Login timeout expired: the session's setup did not complete within the login's time";

// The session's settings after its login: the autocommit mode (the open
// work committed) and the isolation level of a new connection.
uint32_t SetUpSession(AgentConn *conn)
{
    conn->autocommit = conn->options.noAutocommit ? 0 : 1;
    const uint32_t rc =
        AgentTxnEvent(conn, conn->autocommit ? TxnEvent::AutocommitOn : TxnEvent::AutocommitOff);
    if (rc != kAgOk)
        return rc;
    conn->isolation = 4;
    return AgentSetIsolation(conn, 1);
}

}  // namespace

uint32_t ING_Connect(uint32_t server, ConnectInfo *info, uint32_t *out)
{
    AgentEnv *env = AgentFindServer(server);
    if (!env || !info || !out)
        return kAgBadHandle;
    *out = 0;
    auto *conn = new (std::nothrow) AgentConn;
    if (!conn) {
        std::lock_guard<std::mutex> alive(AgentMutex());
        std::lock_guard<std::recursive_mutex> guard(env->lock);
        ErrAddText(&env->errors, "Memory allocation failure", kAgMemory);
        return kAgMemory;
    }
    // The connection takes the pending strings over.
    AgentOptions &pending = PendingAgentOptions();
    conn->options = pending;
    conn->options.reserved = 0;
    pending.initSqlFile = nullptr;
    pending.dbmsName = nullptr;

    if (ThisDriverForm().unicode)
        conn->unicodeClient = IsUnicodeClient(info->client) ? 1 : 0;
    conn->odbcVersion = 2;
    const char *database = (info->database && *info->database) ? info->database : "default";
    conn->readOnly = conn->accessReadOnly = info->readOnly ? 1 : 0;
    conn->loginTimeout = info->timeout;
    conn->env = env;

    AgentParseConnectOptions(conn, info->options);
    conn->target = Copy(database);
    conn->uid = Copy(info->user);
    conn->pwd = Copy(info->password);

    ErrSetKeep(&conn->errors, 1);
    conn->apiConn = env->apiEnv;

    // The login's time runs from here (the library's own from its connect,
    // a little later).
    std::optional<Clock::time_point> loginEnds;
    if (conn->loginTimeout)
        loginEnds = Clock::now() + std::chrono::seconds(conn->loginTimeout);
    uint32_t rc = IIConnect(conn);
    // The session has them now; no plain copy stays for the life of the
    // connection.
    if (rc == kAgOk)
        AgentKeepLoginSecrets(conn);
    WipeConnectSecrets(conn);
    if (rc == kAgOk && conn->unicodeClient && !conn->dbmsUnicode) {
        static constexpr const char *kNoUnicode = "DBMS doesn't support Unicode connections";
        ErrAddText(&conn->errors, kNoUnicode, kAgGeneral);
        log_printf(LOG_LEVEL_ERROR, __FILE__, __LINE__, "%s", kNoUnicode);
        IIDisconnect(conn);
        rc = kAgGeneral;
    }
    if (rc == kAgOk) {
        // The session's settings and the initial SQL are the end of the
        // login, within its time: a step that fails (the server gone, the
        // login's time run out) fails the connect, which never hands back a
        // session that is lost already.  The step's messages say why.
        rc = SetUpSession(conn);
        uint32_t handle = 0;
        if (rc == kAgOk && (rc = HandleTableAdd(AgentConnTable(), handle, conn)) == kAgOk) {
            conn->handle = handle;
            uint32_t lost = 0;
            // The file's own troubles never fail the connect.
            if (conn->options.initSqlFile && *conn->options.initSqlFile)
                (void)_run_initial_sql(conn, conn->options.initSqlFile, &lost);
            if (lost == kAgOk) {
                *out = handle;
                // The login is over; the connection's own timeout holds from now on.
                IISetTimeLimit(conn, 0);
                ErrSetKeep(&conn->errors, 0);
                return kAgOk;
            }
            HandleTableRemove(&AgentConnTable(), handle);
            conn->handle = 0;
        }
        log_printf(LOG_LEVEL_ERROR, __FILE__, __LINE__, "the session's setup failed; the connect is refused");
        // What the disconnect says adds nothing to the step's messages.
        ErrorList failure;
        ErrMoveAll(&failure, &conn->errors);
        IIDisconnect(conn);
        // A login whose time ran out says so first, whatever the request
        // that met the end said (a commit given up has an unknown outcome).
        if (loginEnds && Clock::now() >= *loginEnds && !ErrHasState(&failure, "S1T00"))
            if (ErrorRecord *timeout = ErrNewText(kLoginTimeout, 0, "S1T00")) {
                timeout->next = failure.first;
                failure.first = timeout;
            }
        ErrMoveAll(&conn->errors, &failure);
    }
    HandOverToServer(env, conn);
    AgentConnFree(conn);
    return kAgConnectRejected;
}

uint32_t ING_Disconnect(uint32_t handle)
{
    AgentConn *conn = AgentFindConn(handle);
    if (!conn)
        return kAgBadHandle;
    // The disconnect rolls back what the session still holds, waiting for
    // the server's answer within the connection's time limit only; a
    // rollback request of its own first would wait for the limit and then
    // for a cancel.  In XA mode the session may be parked or closed:
    // nothing to end here.
    conn->heldCall = nullptr;
    if (conn->apiConn)
        IIDisconnect(conn);
    AgentXaRelease(conn);
    ErrClear(&conn->errors);
    HandleTableRemove(&AgentConnTable(), handle);
    AgentConnFree(conn);
    return kAgOk;
}

uint32_t ING_Savepoint(uint32_t handle, uint32_t operation, const char *name)
{
    AgentConn *conn = AgentFindConn(handle);
    if (!conn)
        return kAgBadHandle;
    if (conn->xaMode.load()) {
        log_printf(LOG_LEVEL_DEBUG, __FILE__, __LINE__, "Local txn control disallowed while in global txn.");
        ErrAddText(&conn->errors, kTransactionManagerDecides, kAgTxnState);
        return kAgTxnState;
    }
    char sql[64];
    switch (operation) {
    case 0:
        std::snprintf(sql, sizeof sql, kSavepointFormat, name ? name : "");
        break;
    case 1:
        std::snprintf(sql, sizeof sql, kRollbackToFormat, name ? name : "");
        ++conn->savepointRollbacks;
        break;
    case 2:
        return kAgOk;
    default:
        return kAgBadHandle;
    }
    const uint32_t rc = IIExecImmediate(&conn->apiConn, &conn->apiTran, sql, nullptr, &conn->errors);
    if (rc == kAgOk)
        AgentSavepointStatement(conn, operation == 0 ? kParsedSetsSavepoint : kParsedRollsBackToSavepoint, sql);
    return rc;
}
