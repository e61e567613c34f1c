#include "odbc/stmt/prepare.h"

#include "odbc/common/arg_length.h"
#include "odbc/common/trace.h"
#include "odbc/connect/conn.h"
#include "odbc/diag/diag.h"
#include "odbc/desc/desc.h"
#include "odbc/diag/stmt_codes.h"
#include "odbc/stmt/slot_call.h"
#include "odbc/stmt/stmt.h"
#include "odbc/stmt/stmt_attr.h"
#include "odbc/stmt/stmt_exec.h"
#include "shared/column_info.h"
#include "shared/outstr.h"
#include "shared/rowset.h"
#include "shared/sqlstate.h"
#include "util/strutil.h"

#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The text's first word, after blanks, is `word` (in any case).
bool BeginsWithWord(const char *text, const char *word)
{
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        ++text;
    const size_t n = strlen(word);
    if (str_nicmp(text, word, n) != 0)
        return false;
    const unsigned char next = static_cast<unsigned char>(text[n]);
    return !isalnum(next) && next != '_';
}

constexpr uint32_t kInfoCursorType = 0x32030006;
constexpr uint32_t kInfoConcurrency = 0x32030007;
constexpr uint32_t kInfoKeysetSize = 0x32030008;
// The buffer a translation is first read into.
constexpr size_t kTranslationRoom = 1024;

struct FreeDeleter {
    void operator()(char *p) const { free(p); }
};
using Text = std::unique_ptr<char, FreeDeleter>;

// The statement text, NUL-terminated: the caller's own when it is given so
// (SQL_NTS), else a copy that `copy` owns.
struct SqlText {
    const char *text = nullptr;
    Text copy;
};

// The statement text, or a null text with the error set: S1090 for a
// negative length other than SQL_NTS, S1009 for a missing text.
SqlText StatementText(Stmt *stmt, const SqlTextArgs &a)
{
    SqlText out;
    if (RefusedLength(a.length) || !a.sql) {
        stmt->st_error = RefusedLength(a.length) ? kErrBufferLength : kErrInvalidArgument;
        return out;
    }
    if (a.length == SQL_NTS) {
        out.text = reinterpret_cast<const char *>(a.sql);
    } else {
        char *copy = nullptr;
        str_ndup(&copy, reinterpret_cast<const char *>(a.sql), a.length);
        if (!copy) {
            stmt->st_error = kErrMemory;
            return out;
        }
        out.copy.reset(copy);
        out.text = copy;
    }
    if (TraceOn())
        DebugLog("  [%s]", out.text);
    return out;
}

// Asks the layer what it granted for a cursor option; true when it
// differs from the current value, which then takes the granted one.
bool Granted(Stmt *stmt, uint32_t info, uint32_t &current)
{
    uint32_t value = 0;
    uint16_t length = 0;
    if (SlotCall<OpSlot::DRV_GetInfo>(*stmt->st_ops, stmt->st_agentStmt, info, &value, uint16_t{4},
                                      &length) != 0 ||
        value == current)
        return false;
    current = value;
    return true;
}

// The direction counts of the descriptions, up to a parameter whose
// direction the binding decides.
void CountDirections(Stmt *stmt)
{
    stmt->st_inParams = stmt->st_outParams = stmt->st_inOutParams = 0;
    stmt->st_returnValue = 0;
    for (uint16_t i = 0; i < stmt->st_paramCount; ++i) {
        const char *name = stmt->st_paramDescs[i].name;
        if (name[0] == '*' && name[1] == 'U') {
            stmt->st_returnValue = 1;
            return;
        }
        if (name[0] == '*' && name[1] == 'O')
            ++stmt->st_outParams;
        else if (name[0] == '*' && name[1] == 'B')
            ++stmt->st_inOutParams;
        else
            ++stmt->st_inParams;
    }
}

// A failed prepare: nothing of a prepared statement stays.
int32_t PrepareFailed(Stmt *stmt, uint32_t code)
{
    stmt->st_error = code;
    stmt->st_flags &= static_cast<uint16_t>(~(kStmtPrepared | kStmtResultOpen));
    StmtParamDescsFree(stmt);
    stmt->st_inParams = stmt->st_outParams = stmt->st_inOutParams = 0;
    stmt->st_returnValue = 0;
    return -1;
}

// The whole translation of `sql` from the database layer, read into a
// buffer that grows until it fits.  0, or the layer's failure.
uint32_t Translate(Conn *conn, const char *sql, std::string &out)
{
    out.assign(kTranslationRoom, '\0');
    for (;;) {
        uint32_t length = 0;
        const uint32_t rc =
            SlotCall<OpSlot::DRV_NativeSql>(conn->cn_ops, conn->cn_agentConn, sql, out.data(),
                                            static_cast<uint32_t>(out.size()), &length);
        if (rc != 0 && rc != kErrTruncated)
            return rc;
        if (length < out.size()) {
            out.resize(length);
            return 0;
        }
        out.assign(static_cast<size_t>(length) + 1, '\0');
    }
}

}  // namespace

void StmtCursorRegranted(Stmt *stmt)
{
    SCS_CURSOR &cursor = stmt->st_cursor;
    if (cursor.cursorType == SQL_CURSOR_FORWARD_ONLY)
        return;
    if (Granted(stmt, kInfoCursorType, cursor.cursorType))
        cursor.flags |= kCursorDowngraded;
    if (cursor.concurrency != SQL_CONCUR_READ_ONLY && Granted(stmt, kInfoConcurrency, cursor.concurrency))
        cursor.flags |= kCursorDowngraded;
}

int32_t StmtPrepare(Stmt *stmt, const char *sql)
{
    StmtClose(stmt);
    StmtColDescsSetAside(stmt);
    StmtFreeResult(stmt);
    stmt->st_typesSentCount = 0;

    const OpTableRef &ops = *stmt->st_ops;
    SCS_CURSOR &cursor = stmt->st_cursor;
    if (cursor.flags & kCursorDowngraded) {
        // Ask again for what the last prepare asked; failures are the
        // layer's to report at the prepare itself.
        if (SlotCall<OpSlot::DRV_SetInfo>(ops, stmt->st_agentStmt, kInfoCursorType,
                                          &cursor.savedCursorType) == 0)
            cursor.cursorType = cursor.savedCursorType;
        if (SlotCall<OpSlot::DRV_SetInfo>(ops, stmt->st_agentStmt, kInfoConcurrency,
                                          &cursor.savedConcurrency) == 0)
            cursor.concurrency = cursor.savedConcurrency;
        if (cursor.keysetSize != stmt->st_savedKeysetSize &&
            SlotCall<OpSlot::DRV_SetInfo>(ops, stmt->st_agentStmt, kInfoKeysetSize,
                                          &stmt->st_savedKeysetSize) == 0)
            cursor.keysetSize = stmt->st_savedKeysetSize;
        cursor.flags &= static_cast<uint16_t>(~kCursorDowngraded);
    }

    // Neither a dynamic cursor nor a mixed one (a key window moving over a
    // dynamic result) holds a whole result whose rows bookmarks could
    // number: asked with bookmarks, the cursor is keyset-driven, its keyset
    // the whole result.
    const uint32_t asked = cursor.cursorType;
    const uint32_t askedKeyset = cursor.keysetSize;
    const auto setCursor = [&](uint32_t type, uint32_t keysetSize) {
        return SlotCall<OpSlot::DRV_SetInfo>(ops, stmt->st_agentStmt, kInfoCursorType, &type) == 0 &&
               SlotCall<OpSlot::DRV_SetInfo>(ops, stmt->st_agentStmt, kInfoKeysetSize, &keysetSize) == 0;
    };
    const bool window = cursor.cursorType == SQL_CURSOR_DYNAMIC ||
                        (cursor.cursorType == SQL_CURSOR_KEYSET_DRIVEN && cursor.keysetSize != 0);
    const bool forBookmarks =
        window && cursor.useBookmarks != SQL_UB_OFF && setCursor(SQL_CURSOR_KEYSET_DRIVEN, 0);
    if (forBookmarks) {
        cursor.cursorType = SQL_CURSOR_KEYSET_DRIVEN;
        cursor.keysetSize = 0;
    }
    if (const uint32_t rc = SlotCall<OpSlot::DRV_Prepare>(ops, stmt->st_agentStmt, sql)) {
        if (forBookmarks && setCursor(asked, askedKeyset)) {
            cursor.cursorType = asked;
            cursor.keysetSize = askedKeyset;
        }
        StmtAgentMessages(stmt);
        return PrepareFailed(stmt, rc);
    }
    stmt->st_savedKeysetSize = askedKeyset;
    cursor.savedCursorType = asked;
    cursor.savedConcurrency = cursor.concurrency;
    bool changed = forBookmarks;
    if (cursor.cursorType != SQL_CURSOR_FORWARD_ONLY &&
        Granted(stmt, kInfoCursorType, cursor.cursorType))
        changed = true;
    if (cursor.concurrency != SQL_CONCUR_READ_ONLY &&
        Granted(stmt, kInfoConcurrency, cursor.concurrency))
        changed = true;
    if (changed) {
        cursor.flags |= kCursorDowngraded;
        stmt->st_error = kErrOptionChanged;
    }

    uint16_t count = 0;
    ColumnInfo *descs = nullptr;
    if (const uint32_t rc =
            SlotCall<OpSlot::DRV_DescribeParams>(ops, stmt->st_agentStmt, &count, &descs)) {
        ColumnInfoFree(descs, count);
        SlotCall<OpSlot::DRV_CloseCursor>(ops, stmt->st_agentStmt);
        return PrepareFailed(stmt, rc);
    }
    stmt->st_paramDescs = descs;
    stmt->st_paramCount = descs ? count : 0;
    if (stmt->st_ipd)
        stmt->st_ipd->dc_describedUpTo = INT16_MAX;
    CountDirections(stmt);

    stmt->st_daeState = 0;
    stmt->st_daeScanParam = 0;
    stmt->st_daeParam = 0;
    stmt->st_daeScanRow = 0;
    if (stmt->st_conn->cn_needbind)
        stmt->st_flags &= static_cast<uint16_t>(~kStmtParamTypesSent);
    stmt->st_flags |= kStmtPrepared;
    stmt->st_flags &= static_cast<uint16_t>(~kStmtResultOpen);
    StmtRowsRestart(stmt);
    stmt->st_state = kStmtHasResult;
    stmt->st_isQuery = str_nicmp(sql, "SELECT", 5) == 0 ? 1 : 0;
    stmt->st_isSearchedChange = BeginsWithWord(sql, "UPDATE") || BeginsWithWord(sql, "DELETE") ? 1 : 0;
    return changed ? 1 : 0;
}

SQLRETURN PrepareImpl(Stmt *stmt, SqlTextArgs &a)
{
    if (StmtCursorOpen(stmt)) {
        stmt->st_error = kErrCursorState;
        return SQL_ERROR;
    }
    const SqlText sql = StatementText(stmt, a);
    if (!sql.text)
        return SQL_ERROR;
    switch (StmtPrepare(stmt, sql.text)) {
    case -1:
        return SQL_ERROR;
    case 1:
        return SQL_SUCCESS_WITH_INFO;
    default:
        return SQL_SUCCESS;
    }
}

SQLRETURN ExecDirectImpl(Stmt *stmt, SqlTextArgs &a)
{
    if (StmtCursorOpen(stmt)) {
        stmt->st_error = kErrCursorState;
        return SQL_ERROR;
    }
    SqlText sql = StatementText(stmt, a);
    if (!sql.text)
        return SQL_ERROR;
    // A forward-only cursor is executed right after its prepare: the layer
    // may describe its result by the execute alone.  A layer that knows no
    // such option ignores it.
    const SCS_CURSOR &cursor = stmt->st_cursor;
    if ((cursor.flags & kCursorDowngraded ? cursor.savedCursorType : cursor.cursorType) == SQL_CURSOR_FORWARD_ONLY) {
        const uint32_t direct = 1;
        (void)SlotCall<OpSlot::DRV_SetInfo>(*stmt->st_ops, stmt->st_agentStmt,
                                            StmtOptionCode(kStmtOptionDirectExecute), &direct);
    }
    const int32_t prepared = StmtPrepare(stmt, sql.text);
    sql.copy.reset();
    if (prepared == -1)
        return SQL_ERROR;
    if (prepared == 0)
        return StmtExecute(stmt);
    // The cursor granted is not the one asked for: the application learns it
    // here as it would at SQLPrepare, whatever the execute reports besides.
    stmt->st_error = 0;
    DiagCodePost(stmt->st_messages, kErrOptionChanged, SQL_NO_ROW_NUMBER, SQL_NO_COLUMN_NUMBER);
    const SQLRETURN rc = StmtExecute(stmt);
    return rc == SQL_SUCCESS ? SQL_SUCCESS_WITH_INFO : rc;
}

SQLRETURN NativeSqlImpl(Conn *conn, NativeSqlArgs &a)
{
    if (RefusedLength(a.sqlInLength) || (a.sqlOut && a.sqlOutMax < 0)) {
        conn->cn_error = kErrBufferLength;
        return SQL_ERROR;
    }
    if (!a.sqlIn) {
        conn->cn_error = kErrInvalidArgument;
        return SQL_ERROR;
    }
    char *copy = nullptr;
    str_ndup(&copy, reinterpret_cast<const char *>(a.sqlIn), a.sqlInLength);
    if (!copy) {
        conn->cn_error = kErrMemory;
        return SQL_ERROR;
    }
    Text in(copy);
    std::string translated;
    if (const uint32_t rc = Translate(conn, in.get(), translated)) {
        conn->cn_error = rc;
        ConnAgentMessages(conn, nullptr);
        return SQL_ERROR;
    }
    const bool wide = a.form == kFormWide;
    if (PutOutText(translated.c_str(), a.sqlOut, a.sqlOutMax, a.sqlOutLength, wide)) {
        conn->cn_error = kErrTruncated;
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}
