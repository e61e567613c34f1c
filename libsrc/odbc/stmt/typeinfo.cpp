/*
 * Replaces the statement's result with the database layer's data-type rows, marking it open only
 * after the layer succeeds, so a failed call never marks one.
 */
#include "odbc/stmt/typeinfo.h"

#include "odbc/stmt/slot_call.h"
#include "odbc/stmt/stmt.h"

SQLRETURN GetTypeInfoImpl(Stmt *stmt, GetTypeInfoArgs &a)
{
    StmtClose(stmt);
    StmtFreeResult(stmt);
    const uint32_t rc =
        SlotCall<OpSlot::DRV_DDGetTypeInfo>(*stmt->st_ops, stmt->st_agentStmt, a.dataType);
    stmt->st_error = rc;
    if (rc != 0) {
        StmtAgentMessages(stmt);
        return SQL_ERROR;
    }
    stmt->st_state = kStmtHasResult;
    stmt->st_flags |= kStmtResultOpen;
    return SQL_SUCCESS;
}
