#include "odbc/stmt/cursor_name.h"

#include "odbc/common/arg_length.h"
#include "odbc/common/trace.h"
#include "odbc/diag/stmt_codes.h"
#include "odbc/stmt/slot_call.h"
#include "odbc/stmt/stmt.h"
#include "shared/outstr.h"
#include "shared/sqlstate.h"
#include "util/strutil.h"

#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A name longer than this the layer cannot report: its length is 16-bit.
constexpr size_t kNameRoomMax = UINT16_MAX;

// The whole name from the layer, read into a buffer that grows until the
// name fits.  0, or the layer's failure.
uint32_t ReadName(Stmt *stmt, std::string &name)
{
    size_t room = 64;
    for (;;) {
        std::string buffer(room, '\0');
        uint16_t length = 0;
        const uint32_t rc = SlotCall<OpSlot::DRV_GetCursorName>(
            *stmt->st_ops, stmt->st_agentStmt, buffer.data(), static_cast<uint16_t>(room), &length);
        if (rc != 0 && rc != kErrTruncated)
            return rc;
        const size_t n = strnlen(buffer.data(), room);
        if (rc == 0 || room >= kNameRoomMax) {
            name.assign(buffer.data(), n);
            return 0;
        }
        room = std::min(room * 4, kNameRoomMax);
    }
}

}  // namespace

SQLRETURN SetCursorNameImpl(Stmt *stmt, SetCursorNameArgs &a)
{
    if (RefusedLength(a.length)) {
        stmt->st_error = kErrBufferLength;
        return SQL_ERROR;
    }
    char *copy = nullptr;
    str_ndup(&copy, reinterpret_cast<const char *>(a.cursor), a.length);
    if (TraceOn())
        DebugLog("SetCursorName [%s]\n", copy ? copy : "");
    if (!copy) {
        stmt->st_error = kErrMemory;
        return SQL_ERROR;
    }
    const uint32_t rc = SlotCall<OpSlot::DRV_SetCursorName>(*stmt->st_ops, stmt->st_agentStmt, copy);
    free(copy);
    if (rc != 0) {
        stmt->st_error = rc;
        StmtAgentMessages(stmt);
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

SQLRETURN GetCursorNameImpl(Stmt *stmt, GetCursorNameArgs &a)
{
    if (a.bufferLength < 0) {
        stmt->st_error = kErrBufferLength;
        return SQL_ERROR;
    }
    std::string name;
    if (const uint32_t rc = ReadName(stmt, name)) {
        stmt->st_error = rc;
        StmtAgentMessages(stmt);
        return SQL_ERROR;
    }
    // Without a buffer nothing of the name reaches the caller, which counts
    // as cut.
    if (PutOutText(name.c_str(), a.cursor, a.bufferLength, a.nameLength, a.form == kFormWide) ||
        !a.cursor) {
        stmt->st_error = kErrTruncated;
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}
