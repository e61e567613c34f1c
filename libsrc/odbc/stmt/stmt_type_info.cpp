/*
 * Looks up one column of the type description for an SQL type as character data, running the
 * layer's type-info slot on a temporary statement that is gone again on return.
 */
#include "odbc/stmt/stmt_type_info.h"

#include "odbc/connect/conn.h"
#include "odbc/results/stmt_fetch.h"
#include "odbc/stmt/slot_call.h"
#include "odbc/stmt/stmt.h"
#include "shared/sqlstate.h"

#include <sqlext.h>

namespace {

// Releases the hidden statement with its diagnostics.
struct HiddenStmt {
    Stmt *stmt;
    ~HiddenStmt()
    {
        StmtClose(stmt);
        StmtFree(stmt);
    }
};

}  // namespace

SQLRETURN TypeInfoValueGet(Conn *conn, uint16_t column, int16_t sqlType, char *target,
                           int64_t bufferLength, int64_t *length)
{
    if (conn->cn_state != kConnConnected) {
        conn->cn_error = kErrNotOpen;
        return SQL_ERROR;
    }
    Stmt *stmt = StmtAlloc(conn);
    if (!stmt)
        return SQL_ERROR;
    HiddenStmt hidden{stmt};
    if (const uint32_t rc = SlotCall<OpSlot::DRV_DDGetTypeInfo>(*stmt->st_ops, stmt->st_agentStmt,
                                                                sqlType)) {
        stmt->st_error = rc;
        return SQL_ERROR;
    }
    // The slot was called directly, so the result is marked open here by hand before the fetch.
    stmt->st_state = kStmtHasResult;
    stmt->st_flags |= kStmtResultOpen;
    // The first row, read as the ODBC 2 SQLFetch reads it.
    const SQLRETURN fetched = StmtFetchRow(stmt);
    // SQL_SUCCESS_WITH_INFO also leaves here, like SQL_NO_DATA, before target and length are
    // passed on.
    if (fetched != SQL_SUCCESS)
        return fetched;
    // The return value is computed before hidden's destructor closes and frees the statement.
    return StmtGetData(stmt, column, SQL_C_CHAR, target, bufferLength, length);
}
