// Agent connections.
//
// An `AgentConn` is one Ingres session opened through OpenAPI, with the
// properties the session reported when it opened and the options that the
// data source and the connection string gave.  The core opens it with
// DRV_Connect from a `ConnectInfo` block after taking a server reference,
// closes it with DRV_Disconnect, and drives its transaction through
// DRV_Commit, DRV_Rollback and DRV_Savepoint.  Connections are found through
// the agent's connection table; everything on one connection runs inside the
// core's serialisation of that connection.
#pragma once

#include "drv_ingii/errors.h"
#include "shared/agent_options.h"
#include "shared/record_helpers.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct AgentEnv;
struct AgentStmt;
struct ThreadPool;

// The connection's copy of the pending options: its `reserved` word is the
// flag the agent sets when the procedure-output item has been read.
using AgentConnOptions = AgentOptions;

struct HashTable;

// A flag that other threads read (an atomic word), copied with the
// connection that holds it.
class SharedFlag {
public:
    SharedFlag() = default;
    SharedFlag(const SharedFlag &other) : value_(other.load()) {}
    SharedFlag &operator=(const SharedFlag &other)
    {
        value_ = other.load();
        return *this;
    }
    SharedFlag &operator=(uint32_t value)
    {
        value_ = value;
        return *this;
    }
    uint32_t load() const { return value_.load(); }

private:
    std::atomic<uint32_t> value_{0};
};

struct AgentConn {
    ErrorList errors;
    ThreadPool *threadPool = nullptr;  // the worker layer's, set by its first XA open
    // The agent holds the connection in XA mode, from its XA open to its XA
    // close: local transaction control is refused, and the worker layer runs
    // the connection's statements on the connection's worker.
    SharedFlag xaMode;
    AgentEnv *env = nullptr;
    uint32_t handle = 0;
    void *apiConn = nullptr;  // the environment handle until the connect
    void *apiTran = nullptr;  // the open transaction, nullptr when none
    // The session's autocommit handle (IISetAutocommit) while the session
    // commits each statement itself, and the session it belongs to.
    void *apiAutocommit = nullptr;
    void *autocommitSession = nullptr;
    int32_t sizeAdvise = 0;
    int32_t apiLevel = 0;
    uint32_t maxCharBytes = 0;   // longest character column in bytes
    uint32_t maxCharLength = 0;  // ... as SQLGetTypeInfo reports it
    // Most bytes one character takes in the server's character set: the
    // lengths of character descriptors are in bytes, sizes in characters.
    uint32_t charBytes = 1;
    char *dbmsVersionText = nullptr;
    uint32_t dbmsUnicode = 0;
    uint32_t readOnly = 0;
    uint32_t accessReadOnly = 0;
    uint32_t autocommit = 0;      // the option as last set
    uint32_t autocommitMode = 0;  // 1: commit after each statement
    // A procedure call whose autocommit waits until its output values
    // have reached the application (transaction.h); nullptr when none.
    AgentStmt *heldCall = nullptr;
    char *databaseName = nullptr;
    char *userName = nullptr;
    char *target = nullptr;
    char *uid = nullptr;
    // pwd, roleId ("role/password") and dbmsPassword are secrets that only
    // the session's opening needs: wiped and cleared right after it.
    char *pwd = nullptr;
    char *groupId = nullptr;
    char *roleId = nullptr;
    char *effectiveUser = nullptr;
    char *dbmsPassword = nullptr;
    uint32_t isolation = 0;      // ODBC level in force: 1, 2, 4, 8
    uint32_t dynMixKnown = 0;    // someone has read the capability mask
    // The cursor library's cache of key columns by table list (kept from its
    // connect to its disconnect).
    HashTable *scsKeyCache = nullptr;
    uint32_t odbcVersion = 2;
    uint32_t sessionOpen = 0;    // the session answered its dbmsinfo() query
    uint32_t identifierCase = 0; // 1 upper, 2 lower
    uint32_t delimitedCase = 0;  // 2 lower, 3 mixed
    int32_t dbmsVersion = 0;
    uint32_t unicodeClient = 0;
    // Sessions opened for the connection so far: one that a lost link took
    // may be replaced by a new one (after a distributed transaction).
    uint32_t sessionsOpened = 0;
    uint32_t loginTimeout = 0;       // seconds the connect may take; 0 none
    uint32_t connectionTimeout = 0;  // seconds any request may wait; 0 none
    int64_t timeLimitSent = -1;      // the OpenAPI time limit in force (ms); -1 not sent yet
    // The end of the time an application's call may take, set while a
    // CallTimeLimit is open (callDepth > 0): each request within the call
    // gets what remains of it.
    std::chrono::steady_clock::time_point callDeadline{};
    uint32_t callDepth = 0;
    // The limit in force is a statement's query timeout (StatementTimeLimit),
    // not the connection timeout.
    bool queryTimeLimit = false;
    // The session whose give-up has had its timeout named (IINameTimeout).
    void *timeoutNamed = nullptr;
    uint32_t timeLimitRefused = 0;   // the OpenAPI library keeps no time
    AgentConnOptions options{};
    // The login secrets, masked (see AgentKeepLoginSecrets): XA opens
    // sessions of its own after the connect.
    std::string maskedSecrets[3];
    bool secretsKept[3] = {false, false, false};
    // XA: the branch the connection's session works for (xa.h).
    XID xid{-1, 0, 0, {}};       // the current branch; formatID -1 when none
    void *xidHandle = nullptr;   // the XID's OpenAPI registration
    uint32_t branchState = 0;    // XaBranchState
    uint32_t parked = 0;         // the session went into the parked list at xa_end
    // The association (start, join or resume) the session serves, 0 when
    // none: a statement's result belongs to the association it was opened
    // in (AgentStmt::branchSerial), and a suspended one takes its number
    // back at its resume.  branchSerials counts the numbers given out.
    uint32_t branchSerial = 0;
    uint32_t branchSerials = 0;
    // The transactions the application ended (SQLEndTran), and the commits
    // that changes of the autocommit mode made, counted: by them the cursor
    // library tells whether a cursor's transaction ended since its execute.
    uint32_t transactionEnds = 0;
    uint32_t modeSwitches = 0;
    // The rollbacks to a savepoint (by SQL or DRV_Savepoint): each lets go
    // of the row locks taken since the savepoint, the transaction going on.
    uint32_t savepointRollbacks = 0;
    // The results its statements opened, counted (AgentStmt::openSerial),
    // and the savepoints of the open transaction in the order they were set:
    // each name (as the server compares it) with the count when it was set.
    // A rollback to one closes the results opened since, as the server
    // closes their cursors, and forgets the savepoints set after it.
    uint64_t resultsOpened = 0;
    struct SavepointMark {
        std::string name;
        uint64_t resultsOpened = 0;
        uint32_t serial = 0;  // savepointsSet when it was set
    };
    std::vector<SavepointMark> savepoints;
    // The savepoints set, counted: a change made while the count stood at n
    // is undone by a rollback to a savepoint of serial n or less.  The
    // serial of the savepoint of each rollback to one that succeeded, in
    // order, the first `savepointUndoBase` of them forgotten (at the end of
    // each transaction, whose cursors close): by them the cursor library
    // takes back the record of its own changes that a rollback undid.
    uint32_t savepointsSet = 0;
    std::vector<uint32_t> savepointUndos;
    uint64_t savepointUndoBase = 0;
    std::vector<XID> inDoubtXids;  // the open recovery scan
    bool inDoubtOpen = false;
    size_t inDoubtPos = 0;
};

// Keeps a masked copy of the password, the DBMS password and the role word
// once the session is open (the fields themselves are wiped), so that the
// sessions that XA opens later log in the same way.  The copy is never in
// plain text while nothing logs in.
void AgentKeepLoginSecrets(AgentConn *conn);

// The login secrets back in the connection's fields for the length of a
// login; wiped again at the end of the scope.
class LoginSecretsInUse {
public:
    explicit LoginSecretsInUse(AgentConn *conn);
    ~LoginSecretsInUse();
    LoginSecretsInUse(const LoginSecretsInUse &) = delete;
    LoginSecretsInUse &operator=(const LoginSecretsInUse &) = delete;

private:
    AgentConn *conn_;
};

// Option words of the connect option string.
inline constexpr const char *kConnectOptionLetters = "G:R:u:P:T";

// DRV_Connect (slot 5).  53 when the session cannot be opened (the reasons
// are in the server's list), 16 when the record cannot be allocated, 21 for
// an unknown server handle.
uint32_t ING_Connect(uint32_t server, ConnectInfo *info, uint32_t *conn);
// DRV_Disconnect (slot 6): rolls back, ends the session, frees the
// connection.  21 for an unknown handle; other failures are not reported.
uint32_t ING_Disconnect(uint32_t conn);
// DRV_Savepoint (slot 50): 0 set, 1 roll back to, 2 release (nothing sent).
uint32_t ING_Savepoint(uint32_t conn, uint32_t operation, const char *name);

// Parses the connect option string into the connection (-G, -R, -u, -P
// with a value; -T).  Unknown letters are logged and skipped.  Takes the
// environment's lock for the process-wide parser state.
void AgentParseConnectOptions(AgentConn *conn, const char *options);

// Sets the ODBC isolation level on the session: 43 for a level the DBMS
// version cannot express (or any level but 1 before the session is open),
// else the result of the session command; the level in force changes only
// on success.
uint32_t AgentSetIsolation(AgentConn *conn, uint32_t level);

// The ODBC isolation level that a session statement sets ("SET SESSION ...
// ISOLATION LEVEL SERIALIZABLE", in any letter case and spacing), 0 for any
// other statement.
uint32_t IsolationSetBy(const char *statement);

// Whether the session's isolation command depends on autocommit (the lock
// mode of a DBMS older than the SET SESSION syntax), so that a switch of
// autocommit must apply it again.
bool IsolationFollowsAutocommit(const AgentConn &conn);

// Puts the settings of the connection's first session on a session that XA
// opened later (a branch's, or the local one after XA): the isolation level
// in force, with the access mode, and the data source's initial SQL.  Sends
// no commit; failures are not reported here (the session's trouble meets
// its next request).
void AgentRestoreSessionSettings(AgentConn *conn);

// Frees the record and every string it owns.
void AgentConnFree(AgentConn *conn);

// The connection and savepoint statements, as sent.
inline constexpr const char *kSavepointFormat = "SAVEPOINT %.32s ";
inline constexpr const char *kRollbackToFormat = "ROLLBACK TO %.32s";
