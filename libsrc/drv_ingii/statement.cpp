// Agent statements: allocation, release, cursor close, cursor names, cancel.

#include "drv_ingii/statement.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/convert.h"
#include "drv_ingii/env.h"
#include "drv_ingii/session.h"
#include "drv_ingii/transaction.h"
#include "drv_ingii/xa/xa.h"
#include "shared/column_info.h"
#include "shared/dataset.h"
#include "shared/optable.h"
#include "shared/outstr.h"
#include "shared/rowset.h"
#include "util/utf8.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <strings.h>
#include <utility>

namespace {

// The holder through which an agent statement asks its own connection's
// information (cursor option negotiation) while no upper layer has given it
// another.
const OpTableRef &BaseRef()
{
    static const OpTableRef ref{kOpTypeOperations, 0, &AgentBaseOpTable()};
    return ref;
}

// The number in a statement's names.  A process-wide counter, never an
// address: two statements alive at the same time (or one freed and its
// successor allocated at the same address while the server still knows the
// old name) must never share a cursor or statement name.
uint64_t NextStatementNumber()
{
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

char *NameOf(const char *prefix, uint64_t number)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%" PRIX64, prefix, number);
    return strdup(buffer);
}

// A cursor name without its quotes (a doubled quote inside stands for one),
// and whether it was quoted.
std::pair<std::string, bool> PlainCursorName(std::string_view name)
{
    if (name.size() < 2 || name.front() != '"' || name.back() != '"')
        return {std::string(name), false};
    std::string plain;
    const std::string_view inner = name.substr(1, name.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
        plain += inner[i];
        if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"')
            ++i;
    }
    return {plain, true};
}

// Whether two cursor names could name one cursor in a WHERE CURRENT OF:
// two quoted names only when they are equal, else when they are equal in
// any case (an unquoted name written there matches in any case).
bool SameCursorName(std::string_view a, std::string_view b)
{
    const auto [plainA, quotedA] = PlainCursorName(a);
    const auto [plainB, quotedB] = PlainCursorName(b);
    return quotedA && quotedB ? plainA == plainB : strcasecmp(plainA.c_str(), plainB.c_str()) == 0;
}

// Why the application may not give `stmt` the cursor name: kAgCursorName
// for an empty or too long name or one of the driver's own prefixes,
// kAgDuplicateCursor for a name another statement of the connection holds;
// 0 when it may.
uint32_t CursorNameRefused(const AgentStmt *stmt, const char *name)
{
    const std::string plain = PlainCursorName(name).first;
    const int64_t characters = IINarrowIsCodePage() ? static_cast<int64_t>(plain.size())
                                                    : utf8_char_count(plain.c_str(), static_cast<int64_t>(plain.size()));
    if (plain.empty() || characters > kMaxCursorNameLength || strncasecmp(plain.c_str(), "SQL_CUR", 7) == 0 ||
        strncasecmp(plain.c_str(), "SQLCUR", 6) == 0)
        return kAgCursorName;
    HandleTable &table = AgentStmtTable();
    HandleTableLock(table);
    bool held = false;
    for (uint32_t i = 0; i < table.capacity && !held; ++i) {
        const HandleSlot &slot = table.slots[i];
        const auto *other = slot.tag ? static_cast<const AgentStmt *>(slot.object) : nullptr;
        held = other && other != stmt && other->conn == stmt->conn && other->cursorName &&
               SameCursorName(other->cursorName, name);
    }
    HandleTableUnlock(table);
    return held ? kAgDuplicateCursor : kAgOk;
}

void FreeStmtRecord(AgentStmt *stmt)
{
    std::free(stmt->cursorName);
    std::free(stmt->stmtName);
    if (stmt->params) {
        DatasetFree(stmt->params);
        std::free(stmt->params);
    }
    if (stmt->outParams) {
        DatasetFree(stmt->outParams);
        std::free(stmt->outParams);
    }
    std::free(stmt->paramTypes);
    AgentStmtFreeParamBuffers(stmt);
    std::free(stmt->longBuffer);
    ColumnInfoFree(stmt->givenColumns, stmt->givenCount);
    ErrClear(&stmt->errors);
    delete stmt;
}

}  // namespace

void AgentStmtSetApi(AgentStmt *stmt, void *handle)
{
    if (handle && stmt->conn)
        stmt->branchSerial = stmt->conn->branchSerial;
    std::lock_guard<std::mutex> lock(stmt->apiLock);
    stmt->apiStmt = handle;
    if (handle && stmt->cancelPending)
        IICancel(handle, nullptr);
}

void AgentStmtCallEnded(AgentStmt *stmt)
{
    std::lock_guard<std::mutex> lock(stmt->apiLock);
    stmt->cancelPending = false;
}

// Lock order: a statement's apiLock, then its helper's.
void AgentStmtLinkHelper(AgentStmt *stmt, AgentStmt *helper)
{
    std::lock_guard<std::mutex> lock(stmt->apiLock);
    stmt->helper = helper;
    if (helper && stmt->cancelPending) {
        std::lock_guard<std::mutex> helperLock(helper->apiLock);
        helper->cancelPending = true;
        if (helper->apiStmt)
            IICancel(helper->apiStmt, nullptr);
    }
}

void AgentStmtUnlinkHelper(AgentStmt *stmt)
{
    std::lock_guard<std::mutex> lock(stmt->apiLock);
    if (AgentStmt *helper = stmt->helper) {
        std::lock_guard<std::mutex> helperLock(helper->apiLock);
        helper->cancelPending = false;
    }
    stmt->helper = nullptr;
}

void *AgentStmtTakeApi(AgentStmt *stmt)
{
    std::lock_guard<std::mutex> lock(stmt->apiLock);
    void *handle = stmt->apiStmt;
    stmt->apiStmt = nullptr;
    return handle;
}

void AgentStmtCloseCursor(AgentStmt *stmt)
{
    // A call still held when its statement moves on was not reported on:
    // it is committed, as autocommit would have done.
    if (stmt->conn && stmt->conn->heldCall == stmt)
        (void)AgentEndHeldCall(stmt, true);
    stmt->flags &= static_cast<uint16_t>(
        ~(kStmtExecuted | kStmtNoMoreRows | kStmtRowsEnded | kStmtOutParams | kStmtClosedByXa));
    stmt->rowsFetched = 0;
    stmt->localKind = 0;
    if (stmt->apiStmt) {
        IIClose(AgentStmtTakeApi(stmt), &stmt->errors);
        stmt->flags &= static_cast<uint16_t>(~kStmtApiOpen);
    }
    // The descriptors belonged to the closed statement.
    stmt->resultDescr = IIAPI_GETDESCRPARM{};
}

void AgentStmtResultOpens(AgentStmt *stmt)
{
    stmt->resultMaxRows = stmt->maxRows;
    stmt->flags &= static_cast<uint16_t>(~(kStmtClosedByXa | kStmtClosedByTxn));
    std::atomic_ref<uint32_t>(stmt->rowsCutOff).store(0, std::memory_order_release);
    if (stmt->conn)
        stmt->branchSerial = stmt->conn->branchSerial;
}

uint32_t AgentStmtBranchCheck(AgentStmt *stmt)
{
    if (stmt->flags & kStmtClosedByXa) {
        ErrAddText(&stmt->errors, kCursorClosedByBranch, kAgCursorState);
        return kAgCursorState;
    }
    const AgentConn *conn = stmt->conn;
    if (conn && conn->xaMode.load() && stmt->branchSerial != conn->branchSerial) {
        ErrAddText(&stmt->errors, kCursorOfSuspendedBranch, kAgInvalidTxnState);
        return kAgInvalidTxnState;
    }
    return kAgOk;
}

void AgentStmtCloseApi(AgentStmt *stmt)
{
    IIClose(AgentStmtTakeApi(stmt), nullptr);
    stmt->flags &= static_cast<uint16_t>(~kStmtApiOpen);
    stmt->resultDescr = IIAPI_GETDESCRPARM{};
}

void AgentStmtFreeParamBuffers(AgentStmt *stmt)
{
    for (uint16_t i = 0; i < stmt->paramBufferCount; ++i)
        std::free(stmt->paramBuffers[i]);
    std::free(stmt->paramBuffers);
    stmt->paramBuffers = nullptr;
    stmt->paramBufferCount = 0;
}

void AgentStmtReset(AgentStmt *stmt)
{
    ++stmt->prepareSerial;
    AgentStmtCloseCursor(stmt);
    AgentStmtDescriptionChanged(stmt);
    stmt->resultIndex = 0;
    stmt->flags &= static_cast<uint16_t>(~(kStmtPrepared | kStmtProcCall | kStmtProcReturn | kStmtOutParams));
    stmt->hiddenColumns = 0;
    stmt->describeAtOpen = false;
    ColumnInfoFree(stmt->columns, stmt->columnCount);
    stmt->columns = nullptr;
    stmt->columnCount = 0;
    stmt->describedFrom.clear();
    ColumnInfoFree(stmt->outParamColumns, stmt->outParamColumnCount);
    stmt->outParamColumns = nullptr;
    stmt->outParamColumnCount = 0;
    AgentStmtFreeParamBuffers(stmt);
    ColumnInfoFree(stmt->paramInfo, stmt->paramCount);
    stmt->paramInfo = nullptr;
    stmt->paramCount = 0;
    stmt->paramsDescribed = 0;
    ParsedSqlFree(&stmt->parsed);
    stmt->parsed.flags = 0;
    std::free(stmt->preparedText);
    stmt->preparedText = nullptr;
}

uint32_t ING_AllocStmt(uint32_t connHandle, uint32_t *out)
{
    *out = 0;
    AgentConn *conn = AgentFindConn(connHandle);
    if (!conn)
        return kAgBadHandle;
    auto *stmt = new (std::nothrow) AgentStmt;
    if (!stmt)
        return kAgMemory;
    const uint64_t number = NextStatementNumber();
    stmt->cursorName = NameOf("SQL_CUR", number);
    stmt->stmtName = NameOf("ST", number);
    if (!stmt->cursorName || !stmt->stmtName) {
        FreeStmtRecord(stmt);
        return kAgMemory;
    }
    stmt->conn = conn;
    stmt->maxRows = conn->options.maxRows;
    uint32_t handle = 0;
    if (const uint32_t rc = HandleTableAdd(AgentStmtTable(), handle, stmt); rc != 0) {
        FreeStmtRecord(stmt);
        return rc;
    }
    CursorOptionsInit(&stmt->cursor, handle, connHandle, &BaseRef(), nullptr);
    *out = handle;
    return kAgOk;
}

uint32_t ING_FreeStmt(uint32_t handle)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    if (!stmt)
        return kAgBadHandle;
    AgentConn *conn = stmt->conn;
    AgentStmtReset(stmt);
    HandleTableRemove(&AgentStmtTable(), handle);
    FreeStmtRecord(stmt);
    AgentAutocommitIdle(conn);
    return kAgOk;
}

uint32_t ING_GetCursorName(uint32_t handle, char *buffer, uint16_t size, uint16_t *length)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    if (!stmt)
        return kAgBadHandle;
    return CopyOutStr(stmt->cursorName, buffer, size, length) == 0 ? kAgOk : kAgTruncated;
}

uint32_t ING_SetCursorName(uint32_t handle, const char *name)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    if (!stmt)
        return kAgBadHandle;
    if (const uint32_t rc = CursorNameRefused(stmt, name ? name : ""))
        return rc;
    char *copy = strdup(name ? name : "");
    if (!copy)
        return kAgMemory;
    std::free(stmt->cursorName);
    stmt->cursorName = copy;
    return kAgOk;
}

uint32_t ING_CloseCursor(uint32_t handle)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    return stmt ? AgentCloseCursor(stmt) : kAgBadHandle;
}

uint32_t AgentCloseCursor(AgentStmt *stmt)
{
    AgentStmtCloseCursor(stmt);
    AgentAutocommitIdle(stmt->conn);
    return kAgOk;
}

uint32_t ING_Cancel(uint32_t handle)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    if (!stmt)
        return kAgBadHandle;
    // The statement's own call may be running on another thread: the
    // handle is read and cancelled under the lock that its close takes
    // first.  The cancel's messages, if any, go to the canceller's list,
    // since the statement's belongs to the call in progress.
    // The rest of the call is cancelled too (AgentStmtSetApi), however
    // early the cancel came.
    std::lock_guard<std::mutex> lock(stmt->apiLock);
    stmt->cancelPending = true;
    if (AgentStmt *helper = stmt->helper) {
        // The request in progress may be the helper's, on this one's behalf.
        std::lock_guard<std::mutex> helperLock(helper->apiLock);
        helper->cancelPending = true;
        if (helper->apiStmt)
            (void)IICancel(helper->apiStmt, nullptr);
    }
    return stmt->apiStmt ? IICancel(stmt->apiStmt, nullptr) : kAgOk;
}
