// The statement object.
//
// `Stmt` is what an application's statement handle names.  It ties together
// its connection, the database layer's statement, its options, result
// descriptions and bindings, its data-at-execution state, its four automatic
// descriptors and its diagnostic queue.  Every operation here runs inside a
// call that the dispatcher has validated and locked.
#pragma once

#include "drv_ingii/optable.h"
#include "odbc/diag_queue.h"
#include "odbc/handles.h"
#include "odbc/object_tags.h"

#include <cstdint>

struct Conn;
struct Desc;

enum : uint32_t { kStmtFreed = 0, kStmtNoResult = 1, kStmtHasResult = 2 };

// st_flags bits.
enum : uint16_t {
    kStmtPrepared = 0x1,
    kStmtResultOpen = 0x2,
    kStmtNeedBind = 0x4,
    kStmtParamTypesSent = 0x8,
};

struct Stmt {
    uint32_t st_tag = kTagStmt;
    HandleId st_handle = 0;
    uint32_t st_error = 0;
    uint32_t st_state = kStmtNoResult;
    DiagMessage *st_messages = nullptr;
    Stmt *st_next = nullptr;           // next statement of the same connection
    Conn *st_conn = nullptr;
    uint32_t st_number = 0;            // from the connection's statement counter
    const OpTableRef *st_ops = nullptr;  // the connection's operation table holder
    uint32_t st_agentStmt = 0;         // the database layer's statement handle
    uint16_t st_flags = 0;
    uint32_t st_isQuery = 0;           // the prepared text begins with SELECT
    uint16_t st_daeState = 0;          // data at execution: 0 nothing pending
    uint16_t st_diagRecord = 0;

    Desc *st_autoArd = nullptr;
    Desc *st_autoApd = nullptr;
    Desc *st_ard = nullptr;            // the current ARD: automatic or the application's
    Desc *st_apd = nullptr;
    Desc *st_ird = nullptr;
    Desc *st_ipd = nullptr;
};

// New statement at the head of the connection's list, with its database-layer
// statement and its four automatic descriptors registered in the descriptor
// table; nullptr with the connection's error code set on failure.
Stmt *StmtAlloc(Conn *conn);
// Closes the cursor (SQL_CLOSE).
void StmtClose(Stmt *stmt);
// Releases the statement (SQL_DROP): descriptors, database-layer statement,
// messages, handle and memory.
void StmtFree(Stmt *stmt);
// SQL_UNBIND; 0.
uint32_t StmtUnbindAll(Stmt *stmt);
// SQL_RESET_PARAMS; 0.
uint32_t StmtResetParams(Stmt *stmt);
// The affected-row count of the statement's last operation: an internal
// error code, the count through `count`.
uint32_t StmtRowCount(Stmt *stmt, int64_t *count);
void StmtPostMessage(Stmt *stmt, const char *text, uint32_t native);
char *StmtPopMessage(Stmt *stmt, uint32_t *native);
