// The connection object.
//
// `Conn` is what an application's connection handle names.  It holds the
// settings that connection establishment collects, the defaults that new
// statements inherit, the connection's operation-table holders, the database
// layer's server and connection handles, the capability flags that steer the
// core's code paths, the DTC enlistment state, two locks and the
// connection's diagnostic queue.
//
// Every call on a connection, or on one of its statements or descriptors,
// runs under the connection's busy mark and its per-connection lock (taken by
// the dispatcher).  Releasing a connection inside a call dispatched on it
// (SQLFreeConnect, SQLFreeHandle) leaves the memory and the lock to the
// dispatcher, which still holds the lock; any other release frees both.
#pragma once

#include "drv_ingii/optable.h"
#include "odbc/diag_queue.h"
#include "odbc/handles.h"
#include "odbc/locks.h"
#include "odbc/object_tags.h"

#include <cstdint>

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
    Conn *cn_next = nullptr;          // next connection of the same environment
    Stmt *cn_stmts = nullptr;         // newest first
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
    char *cn_appname = nullptr;
    uint32_t cn_loginTimeout = 120;
    char *cn_translateLib = nullptr;
    uint32_t cn_translateOption = 0;
    uint32_t cn_txnIsolation = 0;
    uint32_t cn_fetchSize = 60;

    OpTableRef cn_ops;             // the top operation table
    uint32_t cn_server = 0;        // the database layer's server handle
    uint32_t cn_agentConn = 0;     // the database layer's connection handle
    OpTableRef cn_convs;           // the table of conversions, type 1 while held

    // The object whose dispatched call is running on this connection, or
    // nullptr; set and tested only under the global lock.
    void *cn_busy = nullptr;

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
    ConnLock cn_dtcLock;
    ConnLock cn_lock;              // the per-connection call lock

    FailoverCallback cn_failoverCallback = nullptr;
    uint64_t cn_failoverContext = 0;

    uint32_t cn_number = 0;        // from the environment's connection counter
    uint32_t cn_stmtCounter = 0;
};

// New connection in state 1 at the head of the environment's list; nullptr
// and environment error 16 when memory is exhausted.
Conn *ConnAlloc(Envr *env);
// Closes every statement, releases a DTC dispenser, disconnects and frees
// the server handle (when connected); frees the connection's user
// descriptors.  An internal error code: 0, 65 (25000) while a DTC
// dispenser is still referenced, or the database layer's disconnect error.
uint32_t ConnClose(Conn *conn);
// Releases the connection (see the file comment).
void ConnFree(Conn *conn);
// Frees and clears the connection-string fields cn_dsn to cn_client.
void ConnFreeStrings(Conn *conn);
void ConnPostMessage(Conn *conn, const char *text, uint32_t native);
char *ConnPopMessage(Conn *conn, uint32_t *native);
// Moves the messages of the database layer's connection handle into the
// statement's queue when one is given, else into the connection's; the
// number moved.
uint32_t ConnAgentMessages(Conn *conn, Stmt *stmt);
// Moves the messages of the database layer's server handle into the
// connection's queue; the number moved.
uint32_t ConnServerMessages(Conn *conn);
