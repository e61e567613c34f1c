// The connection object.
//
// `Conn` is what an application's connection handle names.  It holds the
// settings that connection establishment collects, the defaults that new
// statements inherit, the connection's operation-table holders, the database
// layer's server and connection handles, the capability flags that steer the
// core's code paths, the DTC enlistment state, two locks, the caches of
// SQLGetInfo answers and the connection's diagnostic queue.  Connecting
// (ConnOpen) is in conn_open.cpp; the settings it uses are made by the
// connect functions (drvconnect.h).
//
// Every call on a connection, or on one of its statements or descriptors,
// runs under the connection's busy mark and its per-connection lock (taken by
// the dispatcher).  Releasing a connection inside a call dispatched on it
// (SQLFreeConnect, SQLFreeHandle) leaves the memory and the lock to the
// dispatcher, which still holds the lock; any other release frees both.
#pragma once

#include "odbc/common/object_tags.h"
#include "shared/cursor_block.h"
#include "shared/diag_queue.h"
#include "shared/handles.h"
#include "shared/locks.h"
#include "shared/optable.h"

#include <array>
#include <atomic>
#include <cstdint>

struct Desc;
struct Envr;
struct Stmt;

enum : uint32_t { kConnFreed = 0, kConnAllocated = 1, kConnConnected = 2 };

// cn_flags bits.
enum : uint16_t {
    kConnNoLoginDialog = 0x0001,
    kConnReadOnly = 0x0002,
    kConnAutocommit = 0x0004,
    kConnAsyncEnable = 0x0008,
    kConnIncludeViews = 0x0100,
    kConnIncludeAll = 0x0200,
};

// Called by the failover notice as callback(event, context, 0).
using FailoverCallback = void (*)(uint32_t event, uint64_t context, uint64_t reserved);

struct Conn {
    uint32_t cn_tag = kTagConn;
    HandleId cn_handle = 0;
    uint32_t cn_error = 0;
    uint32_t cn_state = kConnAllocated;
    Conn *cn_next = nullptr;          // next (older) connection of the same environment
    Conn *cn_prev = nullptr;          // previous (newer) one
    Stmt *cn_stmts = nullptr;         // newest first
    Desc *cn_descs = nullptr;         // user descriptors, newest first
    DiagMessage *cn_messages = nullptr;
    Envr *cn_env = nullptr;

    // Connection-string fields (owned, malloc'ed).
    char *cn_dsn = nullptr;
    char *cn_uid = nullptr;
    char *cn_pwd = nullptr;
    char *cn_dbpath = nullptr;
    char *cn_dbopts = nullptr;
    char *cn_dbhost = nullptr;
    char *cn_svtype = nullptr;
    char *cn_client = nullptr;
    uint16_t cn_flags = kConnAutocommit;
    // Autocommit and the access mode as the application last set them
    // through the connection options (1 on or read-only, 0 off or
    // read-write, -1 never set).  They outlive a disconnect: each connect
    // applies them, so that a choice made before connecting takes effect.
    int8_t cn_appAutocommit = -1;
    int8_t cn_appReadOnly = -1;
    char *cn_appname = nullptr;
    uint32_t cn_loginTimeout = 120;
    uint32_t cn_connectionTimeout = 0;  // seconds a request may wait; 0 none
    char *cn_translateLib = nullptr;
    uint32_t cn_translateOption = 0;
    uint32_t cn_txnIsolation = 0;
    uint32_t cn_fetchSize = 60;

    // Statement defaults that SQLSetConnectOption's statement options store
    // (ODBC 2); new statements take them over.
    uint64_t cn_bindType = 0;
    uint64_t cn_maxLength = 0;
    uint64_t cn_maxRows = 0;
    uint32_t cn_noScan = 0;
    uint32_t cn_queryTimeout = 0;
    // The defaults of rowset size, keyset size, cursor type, concurrency,
    // simulate cursor, use bookmarks and retrieve data; each new statement
    // copies them into its own cursor block.
    SCS_CURSOR cn_cursor{};

    OpTableRef cn_ops;             // the top operation table
    uint32_t cn_server = 0;        // the database layer's server handle
    uint32_t cn_agentConn = 0;     // the database layer's connection handle
    OpTableRef cn_convs;           // the table of conversions, type 1 while held

    // The object whose dispatched call is running on this connection, or
    // nullptr; set and tested under the global lock.  The call of a
    // statement or descriptor clears it without the lock when it ends (a
    // release that the next caller's test under the lock acquires), so a
    // test that finds it set may find it clear a moment later, never the
    // reverse.
    std::atomic<void *> cn_busy{nullptr};
    // The thread (its ConnHold mark) that holds the connection for itself
    // while it closes it, or 0: the calls of every other thread are refused
    // as if a call were running.  Set and tested under the global lock; the
    // statement calls' quick paths read it without the lock, and take the
    // general path when it is set.
    std::atomic<uintptr_t> cn_heldBy{0};
    // A connection call refused while the connection's own call was running
    // on another thread: its internal error code, and the record number
    // that diagnostic calls read it by (under the global lock).
    uint32_t cn_refused = 0;
    uint16_t cn_refusedRecord = 0;
    // A call on the connection or one of its objects reported the link to
    // the server lost (08S01, 08007) since the connect: SQL_ATTR_CONNECTION_DEAD.
    bool cn_linkLost = false;
    // The database layer's session serial (kInfoSessionSerial) when the
    // link was lost: a session opened since replaces the lost one.
    uint32_t cn_lostSession = 0;

    uint32_t cn_needbind = 0;
    uint32_t cn_hasMoreRes = 0;
    uint32_t cn_hasParamOp = 0;
    uint32_t cn_spOutDeferFetch = 0;
    uint32_t cn_hasScrlCurs = 0;
    uint32_t cn_hasDynMixCurs = 0;
    uint32_t cn_hasV2DAE = 0;
    uint32_t cn_narrowSession = 0;
    uint16_t cn_diagRecord = 0;
    uint32_t cn_asyncEnable = 0;
    uint32_t cn_hasExecute2 = 0;
    uint32_t cn_hasConvertInfo = 0;
    uint32_t cn_hasDescribeColsEx = 0;
    uint32_t cn_hasExecute2Named = 0;
    uint32_t cn_hasMaxLength = 0;
    uint32_t cn_hasFailover = 0;
    uint32_t cn_hasXa = 0;

    uint64_t cn_dtcDispenser = 0;
    uint32_t cn_enlisted = 0;
    // The connection of an open XA resource manager (xa/xa_switch.h): it is
    // the transaction manager's, and only its xa_close disconnects it.
    bool cn_xaResourceManager = false;
    ConnLock cn_dtcLock;
    ConnLock cn_lock;              // the per-connection call lock

    // SQLGetInfo answers, each asked of the database layer once per
    // connection: 0xFFFFFFFF, 0xFFFF and nullptr mark an empty slot.  The
    // cached texts are owned (malloc'ed).
    std::array<uint32_t, 120> cn_infoNumeric{};
    std::array<uint16_t, 40> cn_infoShort{};
    std::array<char *, 40> cn_infoText{};

    FailoverCallback cn_failoverCallback = nullptr;
    uint64_t cn_failoverContext = 0;

    uint32_t cn_number = 0;        // from the environment's connection counter
    uint32_t cn_stmtCounter = 0;
};

// Capability-mask bits of the database layer (information code 0x22010011).
enum : uint32_t {
    kCapNeedBind = 0x0001,
    kCapMoreResults = 0x0002,
    kCapParamOp = 0x0004,
    kCapScrollCursors = 0x0008,
    kCapDynMixCursors = 0x0010,
    kCapV2DataAtExec = 0x0020,
    kCapOutDeferFetch = 0x0040,
    kCapExecute2 = 0x0080,
    kCapAutocommit = 0x0100,
    kCapConvertInfo = 0x0200,
    kCapDescribeColsEx = 0x0400,
    kCapExecute2Named = 0x0800,
    kCapMaxLength = 0x1000,
    kCapXa = 0x2000,
    kCapFailover = 0x4000,
};

// Information codes of the connection class that the core asks or sets.
enum : uint32_t {
    kInfoCapabilities = 0x22010011,
    kInfoUnicodeSession = 0x22010013,
    kInfoSessionSerial = 0x22010019,  // the number of sessions opened for the connection
    kInfoOdbcVersion = 0x2201000c,
    kInfoAutocommit = 0x22030000,
    kInfoAccessMode = 0x22030001,
    kInfoIsolation = 0x2203006c,
    kInfoConnectionTimeout = 0x22030071,
    kInfoFailover = 0x22030500,
    kInfoDatabaseName = 0x2101000d,
    kInfoCurrentCatalog = 0x2103006d,
    kInfoDriverAttr = 0x22030000,      // + the attribute number
    kInfoDriverTextAttr = 0x21030000,  // + the attribute number
};

// The four bytes that open the client string of a Unicode session.
inline constexpr char kUnicodeClientMarker[] = {'W', 0x7F, 0x01, 0x01, '\0'};

// New connection in state 1 at the head of the environment's list; nullptr
// and environment error 16 when memory is exhausted.
Conn *ConnAlloc(Envr *env);
// Marks the three SQLGetInfo caches empty and frees the cached texts.
void ConnResetCaches(Conn *conn);
// Connects a configured connection in state 1: stacks the operation table,
// allocates the database layer's server handle, hands it the connection's
// settings (DRV_Connect) and reads the layer's capabilities into the
// capability flags.  Success is state 2 with error 0; a failure leaves state
// 1, a non-zero error and the reasons queued on the connection.  `form` is
// 'W' (ask for a Unicode session) or 'A'.  Runs under the connect lock.
void ConnOpen(Conn *conn, char form);
// A second database connection with the login of a connected connection
// (its database, user, password and options; the data source's agent
// settings, such as the initial SQL, are not applied): its server and
// connection handles, which the caller owns, or false.  For work that needs
// the database but not this connection's session.  Takes the connect lock.
bool ConnOpenSecond(Conn *conn, uint32_t &server, uint32_t &agentConn);
// GetOpTable on the connection's database-layer connection for the type in
// `ref`'s type word; the slot's result code.
uint32_t ConnGetConversions(Conn *conn, OpTableRef *ref);
// Closes every statement, releases a DTC dispenser, disconnects, frees the
// server handle and wipes the connection's secrets (when connected); frees
// the connection's user descriptors (its own list: the objects of other
// connections are never looked at) and resets the SQLGetInfo caches.  A DTC
// transaction still open keeps its branch and the database connection under
// it, which it ends itself (ConnLeaveDtcToTransaction).  An internal error
// code: 0, or the database layer's disconnect error (the connection stays
// connected).  A connection whose close failed must not be freed.  The
// connection of an open XA resource manager refuses (25000, with its reason
// queued).
uint32_t ConnClose(Conn *conn);
// Queues the refusal of a disconnect or release of an open XA resource
// manager's connection as `code` (25000, or S1010 for a release) with its
// reason.
void ConnPostXaOwned(Conn *conn, uint32_t code);
// Releases the connection (see the file comment).
void ConnFree(Conn *conn);
// Frees and clears the connection-string fields cn_dsn to cn_client (the
// secrets are wiped first).
void ConnFreeStrings(Conn *conn);
// Wipes, frees and clears the connection's copies of its secrets: the
// password and the option string with the DBMS and role passwords.  A
// connection keeps them only while it is connected (a DTC enlistment opens
// further sessions with them); a failed connect and a disconnect drop them.
void ConnWipeSecrets(Conn *conn);
void ConnPostMessage(Conn *conn, const char *text, uint32_t native);
char *ConnPopMessage(Conn *conn, uint32_t *native);
// Moves the messages of the database layer's connection handle into the
// statement's queue when one is given, else into the connection's; the
// number moved.
uint32_t ConnAgentMessages(Conn *conn, Stmt *stmt);
// Moves the messages of the database layer's server handle into the
// connection's queue; the number moved.
uint32_t ConnServerMessages(Conn *conn);

// The routine that stacks a connection's operation-table layers into its
// holder (AgentGetOpTableRef).  Test builds substitute a scripted table
// here; nullptr restores the database layer's own.
using OpTableSource = uint32_t (*)(OpTableRef &ref);
void ConnSetOpTableSource(OpTableSource source);
