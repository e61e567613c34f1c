/*
 * Creates, closes and destroys a connection's statements, each paired with a statement of the
 * database layer. StmtAlloc obtains the memory, the layer's statement, the place in the
 * connection's list and the descriptors, in that order, and undoes them if a later step fails.
 * StmtClose ends an open result but keeps the statement for further use, while StmtFree gives
 * everything back. st_ops points into the connection, so the connection must outlive its
 * statements.
 */
#include "odbc/stmt.h"

#include "odbc/conn.h"
#include "odbc/desc.h"
#include "odbc/sqlstate.h"
#include "odbc/trace.h"

#include <new>

namespace {

// Walks the links instead of the statements: p is cn_stmts for the head and the predecessor's
// st_next otherwise, so the head needs no special case. A statement that is not in the list
// changes nothing.
void Unlink(Stmt *stmt)
{
    Conn *conn = stmt->st_conn;
    for (Stmt **p = &conn->cn_stmts; *p; p = &(*p)->st_next) {
        if (*p == stmt) {
            *p = stmt->st_next;
            return;
        }
    }
}

void FreeAutoDescriptors(Stmt *stmt)
{
    for (Desc **d : {&stmt->st_autoArd, &stmt->st_ird, &stmt->st_autoApd, &stmt->st_ipd}) {
        if (*d)
            DescFree(*d);
        *d = nullptr;
    }
    // The current ARD or APD may be the application's own descriptor, so these pointers are
    // dropped without freeing what they name.
    stmt->st_ard = nullptr;
    stmt->st_apd = nullptr;
}

}  // namespace

Stmt *StmtAlloc(Conn *conn)
{
    auto *stmt = new (std::nothrow) Stmt{};
    if (!stmt) {
        conn->cn_error = kErrMemory;
        return nullptr;
    }
    uint32_t agentStmt = 0;
    const uint32_t rc = OpCall<OpSlot::DRV_AllocStmt>(conn->cn_ops, conn->cn_agentConn, &agentStmt);
    if (rc != 0) {
        if (TraceOn())
            DebugLog("Unable to allocate statement handle");
        // Nothing is linked or registered yet, so deleting the object undoes everything.
        delete stmt;
        conn->cn_error = rc;
        return nullptr;
    }
    stmt->st_conn = conn;
    stmt->st_ops = &conn->cn_ops;
    stmt->st_agentStmt = agentStmt;
    stmt->st_next = conn->cn_stmts;
    conn->cn_stmts = stmt;
    stmt->st_number = ++conn->cn_stmtCounter;
    if (conn->cn_needbind)
        stmt->st_flags |= kStmtNeedBind;

    // The four automatic descriptors, in the order ARD, APD, IRD, IPD.
    for (int16_t type : {kDescArd, kDescApd, kDescIrd, kDescIpd}) {
        // Stands when DescAlloc returns nullptr; otherwise the handle table's code replaces it.
        uint32_t code = kErrMemory;
        if (Desc *desc = DescAlloc(type, kDescAllocAuto, stmt, nullptr)) {
            HandleId id = 0;
            code = HandleTableAdd(DescTable(), id, desc);
            if (code == 0) {
                desc->dc_handle = id;
                continue;
            }
            DescFree(desc);
        }
        FreeAutoDescriptors(stmt);
        OpCall<OpSlot::DRV_FreeStmt>(conn->cn_ops, agentStmt);
        // Must come before the delete, or cn_stmts would keep a dangling pointer.
        Unlink(stmt);
        delete stmt;
        conn->cn_error = code;
        return nullptr;
    }
    stmt->st_ard = stmt->st_autoArd;
    stmt->st_apd = stmt->st_autoApd;
    return stmt;
}

void StmtClose(Stmt *stmt)
{
    // Cleared in every state, so pending data at execution is dropped even when no cursor is open.
    stmt->st_daeState = 0;
    if (stmt->st_state == kStmtHasResult) {
        OpCall<OpSlot::DRV_CloseCursor>(*stmt->st_ops, stmt->st_agentStmt);
        stmt->st_state = kStmtNoResult;
        stmt->st_flags &= static_cast<uint16_t>(~kStmtResultOpen);
    }
}

uint32_t StmtUnbindAll(Stmt * /*stmt*/) { return 0; }

uint32_t StmtResetParams(Stmt *stmt)
{
    stmt->st_flags &= static_cast<uint16_t>(~kStmtParamTypesSent);
    return 0;
}

uint32_t StmtRowCount(Stmt * /*stmt*/, int64_t *count)
{
    if (count)
        *count = 0;
    return kErrNotSupported;
}

void StmtFree(Stmt *stmt)
{
    StmtUnbindAll(stmt);
    StmtResetParams(stmt);
    FreeAutoDescriptors(stmt);
    OpCall<OpSlot::DRV_FreeStmt>(*stmt->st_ops, stmt->st_agentStmt);
    Unlink(stmt);
    DiagMessageListFree(stmt->st_messages);
    stmt->st_messages = nullptr;
    stmt->st_tag = kTagFreed;
    stmt->st_state = kStmtFreed;
    // The handle goes before the memory, so the table never names a deleted statement.
    HandleTableRemove(&StmtTable(), stmt->st_handle);
    delete stmt;
}

void StmtPostMessage(Stmt *stmt, const char *text, uint32_t native)
{
    DiagMessagePost(stmt->st_messages, text, native);
}

char *StmtPopMessage(Stmt *stmt, uint32_t *native)
{
    return DiagMessagePop(stmt->st_messages, native);
}
