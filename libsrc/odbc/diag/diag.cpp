/*
 * Queues and reports the driver's diagnostics. DiagSourceOf turns a handle into a DiagSource,
 * pointers to that object's error code, message queue and record number, and the SQLError,
 * SQLGetDiagRec and SQLGetDiagField implementations read through it. DiagFetch is their common
 * path: a queued message wins over the internal code, and its text is split at the SQLSTATE
 * marker. The record number must be stored in the object before a Read, which takes its position
 * from there. DiagCodePost writes the marker that FindMarker looks for, so both sides must change
 * together. The remaining functions scan the same diagnostics for a lost link or a failover.
 */
#include "odbc/diag/diag.h"

#include "odbc/common/trace.h"
#include "odbc/connect/conn.h"
#include "odbc/connect/env.h"
#include "odbc/desc/desc.h"
#include "odbc/stmt/stmt.h"
#include "shared/form.h"
#include "shared/locks.h"
#include "shared/outstr.h"
#include "shared/sqlstate.h"
#include "util/utf8.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace {

// Must stay in upper case: FindMarker folds the text it searches but not this constant.
constexpr std::string_view kMarker = "[SQLSTATE:";
constexpr SQLSMALLINT kNoRecordLength = 0;

// Message texts come from strdup or from the queue, whose texts are released with free, so delete
// would be the wrong release.
struct FreeText {
    void operator()(char *p) const { free(p); }
};
using OwnedText = std::unique_ptr<char, FreeText>;

// Without a connection or an environment the application counts as ODBC 3, so StoreState maps its
// states to the ODBC 3 form.
uint32_t VersionOfConn(const Conn *conn)
{
    return conn && conn->cn_env ? conn->cn_env->ev_odbcVersion : 3;
}

// Position of the SQLSTATE marker, ignoring case, or npos.
size_t FindMarker(std::string_view text)
{
    if (text.size() < kMarker.size())
        return std::string_view::npos;
    // The bound adds instead of subtracting, so it cannot wrap below zero. The marker has 10
    // characters: a text of 10 is tried at i = 0 alone, one of 12 at 0, 1 and 2.
    for (size_t i = 0; i + kMarker.size() <= text.size(); ++i) {
        bool match = true;
        for (size_t k = 0; k < kMarker.size() && match; ++k) {
            const char a = text[i + k];
            const char b = kMarker[k];
            // Folds ASCII letters by hand, so the result does not depend on the process locale.
            match = (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b;
        }
        if (match)
            return i;
    }
    return std::string_view::npos;
}

// Copies a message into a caller buffer cut to size - 1 bytes (nothing for a
// size of 0); true when it fit.
bool CopyMessage(std::string_view text, SQLCHAR *buffer, SQLSMALLINT size)
{
    // The extra 1 is the terminator, and a negative size counts as 0. "abc" fits a size of 4; with
    // a size of 3 it does not, and at most 2 bytes are copied.
    const bool fits = text.size() + 1 <= static_cast<size_t>(std::max<int>(size, 0));
    if (buffer && size > 0) {
        // The returned length is used unchecked as the copy count, so it must not exceed size - 1;
        // otherwise the terminator lands outside the buffer.
        const size_t n = fits ? text.size()
                              : static_cast<size_t>(NarrowWholePrefix(text.data(), size - int64_t{1}));
        memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return fits;
}

// Reads exactly five characters of state5, which need no terminator. Callers pass version 2 to
// keep a state from being mapped, whatever the application's version.
void StoreState(SQLCHAR *out, const char *state5, uint32_t version)
{
    if (!out)
        return;
    // The mapping works on a local copy because state5 may point into the SQLSTATE table.
    char state[6];
    memcpy(state, state5, 5);
    state[5] = '\0';
    if (version == 3)
        Odbc3State(state);
    memcpy(out, state, 6);
}

// Clamps instead of letting the cast wrap: a length of 40000 is reported as 32767, not as a
// negative number.
SQLSMALLINT Length16(size_t n)
{
    return static_cast<SQLSMALLINT>(std::min<size_t>(n, SHRT_MAX));
}

// The text of the queued message at record `record` (a record below 2 is the
// first), or nullptr.
const DiagMessage *MessageAt(const DiagMessage *first, uint16_t record)
{
    // For record 3 the walk passes positions 1 and 2 and returns the third message, or nullptr
    // when only two are queued.
    for (uint16_t pos = 1; first; first = first->next, ++pos)
        if (pos >= record)
            return first;
    return nullptr;
}

// What an internal error code reports: its SQLSTATE (ODBC 2 form) and its
// message with the driver's prefix.
struct CodeMessage {
    // Points into the table row or at a literal, so it is read as five characters and not as a
    // terminated string.
    const char *sqlstate;
    char full[300];
};

CodeMessage CodeMessageOf(uint32_t code)
{
    // S1000, the general error, stands for a code that has no row.
    CodeMessage m{"S1000", ""};
    char inner[256];
    if (const SqlStateRow *row = SqlStateFind(code)) {
        m.sqlstate = row->state.data();
        // The row's message is a view without a promised terminator, hence the explicit length.
        snprintf(inner, sizeof inner, "%.*s", static_cast<int>(row->message.size()),
                 row->message.data());
    } else {
        snprintf(inner, sizeof inner, kUndefinedCodeFormat, static_cast<int>(code));
    }
    // inner holds at most 255 characters, which leaves 44 for the rest of the format; a longer
    // result is cut, not overrun.
    snprintf(m.full, sizeof m.full, kDiagTableFormat, inner);
    return m;
}

// What a diagnostic call reads of an object whose own call is running on
// another thread: nothing.  That call owns the object's diagnostics until it
// ends.  Diagnostic calls run one at a time under the global lock, which
// guards these fields.
uint32_t g_runningError = 0;
// Stays empty, because the readers that get its address count, walk or pop messages but add none.
DiagMessage *g_runningMessages = nullptr;
uint16_t g_runningRecord = 0;

// The null connection in the result also withholds the data-source name and the row counts. The
// version is still the application's, taken from conn.
DiagSource WhileRunning(HandleKind kind, void *object, Conn *conn)
{
    g_runningError = 0;
    return {kind, object, &g_runningError, &g_runningMessages, &g_runningRecord,
            VersionOfConn(conn), nullptr};
}

}  // namespace

void DiagCodePost(DiagMessage *&queue, uint32_t code, int64_t row, int32_t column,
                  std::string_view detail)
{
    // Queued as a message reads back as the code itself would: the queue
    // adds the prefix again, and the marker carries the SQLSTATE.
    const CodeMessage m = CodeMessageOf(code);
    std::string_view body(m.full);
    // Without this the prefix would appear twice, since DiagFetch puts it before every queued
    // text.
    if (body.substr(0, kDiagPrefix.size()) == kDiagPrefix)
        body.remove_prefix(kDiagPrefix.size());
    // A state that keeps its name in ODBC 3 says so after its five
    // characters.
    const std::string text = std::string(body) + std::string(detail) + std::string(kMarker) +
                             std::string(m.sqlstate, 5) + (KeepsState(code) ? "=]" : "]");
    // The native code is 0, as DiagFetch reports for a bare internal code. For kErrNotCapable
    // (S1C00) the text ends in "[SQLSTATE:S1C00]", or in "[SQLSTATE:S1C00=]" if the state is kept.
    DiagMessagePost(queue, text.c_str(), 0, row, column);
}

void DiagAppendToFirst(DiagMessage *&queue, uint32_t code, std::string_view detail)
{
    if (!queue) {
        DiagCodePost(queue, code, SQL_ROW_NUMBER_UNKNOWN, SQL_COLUMN_NUMBER_UNKNOWN, detail);
        return;
    }
    const std::string_view text(queue->text);
    // npos is the largest size_t, so a text without a marker takes the detail at its end.
    const size_t at = std::min(FindMarker(text), text.size());
    std::string joined;
    joined.reserve(text.size() + detail.size());
    joined.append(text.substr(0, at)).append(detail).append(text.substr(at));
    char *copy = strdup(joined.c_str());
    if (!copy)
        return;
    // The old text goes only after the copy exists. The view into it is not used past this point.
    free(queue->text);
    queue->text = copy;
}

DiagSource DiagSourceOf(Envr *env)
{
    return {HandleKind::Env, env, &env->ev_error, &env->ev_messages, &env->ev_diagRecord,
            env->ev_odbcVersion, nullptr};
}

DiagSource DiagSourceOf(Conn *conn)
{
    // Equality with the connection itself means its own call is running. When a statement or
    // descriptor is the busy one, the connection's diagnostics remain readable.
    if (conn->cn_busy == conn) {
        // What can be read meanwhile is the refusal of a call made beside it.
        return {HandleKind::Dbc, conn, &conn->cn_refused, &g_runningMessages,
                &conn->cn_refusedRecord, VersionOfConn(conn), nullptr};
    }
    return {HandleKind::Dbc, conn, &conn->cn_error, &conn->cn_messages, &conn->cn_diagRecord,
            VersionOfConn(conn), conn};
}

DiagSource DiagSourceOf(Stmt *stmt)
{
    // A statement is closed to readers only while it is the busy object itself, not while a
    // sibling on the same connection runs.
    if (stmt->st_conn && stmt->st_conn->cn_busy == stmt)
        return WhileRunning(HandleKind::Stmt, stmt, stmt->st_conn);
    return {HandleKind::Stmt, stmt, &stmt->st_error, &stmt->st_messages, &stmt->st_diagRecord,
            VersionOfConn(stmt->st_conn), stmt->st_conn};
}

DiagSource DiagSourceOf(Desc *desc)
{
    // The result may be null, in which case there is no busy mark to test and the version falls
    // back to 3.
    Conn *conn = DescConnection(desc);
    if (conn && conn->cn_busy == desc)
        return WhileRunning(HandleKind::Desc, desc, conn);
    return {HandleKind::Desc, desc, &desc->dc_error, &desc->dc_messages, &desc->dc_diagRecord,
            VersionOfConn(conn), conn};
}

// Message, then code, then no data: the three outcomes are tried in that order, and each fills all
// the outputs the caller supplied.
SQLRETURN DiagFetch(const DiagSource &src, SQLCHAR *state, SQLINTEGER *native, SQLCHAR *message,
                    SQLSMALLINT size, SQLSMALLINT *length, DiagMode mode)
{
    if (length)
        *length = 0;

    OwnedText text;
    uint32_t nativeCode = 0;
    if (mode == DiagMode::Consume) {
        // Popping takes the message off the queue and hands its text to this function, which frees
        // it on return.
        text.reset(DiagMessagePop(*src.messages, &nativeCode));
    } else if (const DiagMessage *m = MessageAt(*src.messages, *src.diagRecord)) {
        // A copy, so that both modes own their text alike. If it cannot be allocated, the internal
        // code is reported instead.
        text.reset(strdup(m->text));
        nativeCode = m->native;
    }
    const uint32_t code = text ? 0 : *src.error;
    // Cleared even when a message was returned. With code 43 and one queued message, the first
    // SQLError gives the message and the second SQL_NO_DATA.
    if (mode == DiagMode::Consume)
        *src.error = 0;

    if (text) {
        std::string_view body(text.get());
        // A text of nothing but spaces gives npos, which the minimum turns into an empty body.
        body.remove_prefix(std::min(body.find_first_not_of(' '), body.size()));
        // The SQLSTATE follows the marker up to "]" or the end.  One shorter
        // than five characters is padded with '0' rather than read past its
        // end; an empty one counts as none.
        char sqlstate[6] = "S1000";
        bool kept = false;
        const size_t at = FindMarker(body);
        if (at != std::string_view::npos) {
            std::string_view field = body.substr(at + kMarker.size());
            field = field.substr(0, std::min(field.find(']'), field.size()));
            if (!field.empty()) {
                // "08" becomes "08000"; a field longer than five characters gives its first five.
                for (size_t i = 0; i < 5; ++i)
                    sqlstate[i] = i < field.size() ? field[i] : '0';
            }
            // A sixth character '=', as DiagCodePost writes it, says that the state must not be
            // mapped.
            kept = field.size() == 6 && field[5] == '=';
            // The marker and whatever follows it are dropped from the reported message.
            body = body.substr(0, at);
        }
        const std::string full = std::string(kDiagPrefix) + std::string(body);
        SQLRETURN rc = SQL_SUCCESS;
        if (!CopyMessage(full, message, size)) {
            if (TraceOn())
                DebugLog("returning SUCCESS_WITH_INFO");
            rc = SQL_SUCCESS_WITH_INFO;
        }
        if (native)
            *native = static_cast<SQLINTEGER>(nativeCode);
        StoreState(state, sqlstate, kept ? 2 : src.odbcVersion);
        // The uncut length, so that a caller whose buffer was too small can tell how much it
        // needs.
        if (length)
            *length = Length16(full.size());
        if (TraceOn())
            DebugLog("Returning %s", std::string(body).c_str());
        return rc;
    }

    if (code != 0) {
        const CodeMessage m = CodeMessageOf(code);
        if (TraceOn())
            DebugLog("returning %s", m.full);
        if (native)
            *native = 0;
        // KeepsState has the same effect here as the '=' mark has on a queued text.
        StoreState(state, m.sqlstate, KeepsState(code) ? 2 : src.odbcVersion);
        if (length)
            *length = Length16(strlen(m.full));
        return CopyMessage(m.full, message, size) ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
    }

    // The outputs are reset so that a caller who ignores the return value does not read a previous
    // record.
    CopyMessage("", message, size);
    if (state)
        memcpy(state, "00000", 6);
    if (native)
        *native = 0;
    if (TraceOn())
        DebugLog("returning NO_DATA_FOUND");
    return SQL_NO_DATA;
}

namespace {

SQLRETURN ErrorImpl(const DiagSource &src, ErrorArgs &a)
{
    // Tested before the fetch: a refused call must not consume the diagnostic it failed to
    // deliver.
    if (a.bufferLength < 0)
        return SQL_ERROR;
    return DiagFetch(src, a.sqlState, a.nativeError, a.messageText, a.bufferLength, a.textLength,
                     DiagMode::Consume);
}

SQLRETURN GetDiagRecImpl(const DiagSource &src, GetDiagRecArgs &a)
{
    // Records count from 1; the header is no record.
    if (a.recNumber < 1)
        return SQL_ERROR;
    // An empty queue still counts as one record, since record 1 may be the internal error code.
    // With two messages, record 3 is the first one past the end.
    const uint32_t count = std::max<uint32_t>(DiagMessageCount(*src.messages), 1);
    if (a.recNumber > 0 && static_cast<uint32_t>(a.recNumber) > count) {
        if (a.sqlState)
            memcpy(a.sqlState, "00000", 6);
        if (a.nativeError)
            *a.nativeError = 0;
        if (a.messageText && a.bufferLength > 0)
            a.messageText[0] = '\0';
        if (a.textLength)
            *a.textLength = kNoRecordLength;
        return SQL_NO_DATA;
    }
    // Comes after the range test, so a record past the end gives SQL_NO_DATA even with a negative
    // buffer length.
    if (a.bufferLength < 0)
        return SQL_ERROR;
    *src.diagRecord = static_cast<uint16_t>(a.recNumber);
    return DiagFetch(src, a.sqlState, a.nativeError, a.messageText, a.bufferLength, a.textLength,
                     DiagMode::Read);
}

// Copies a text field by the character form: UTF-16 into a buffer of
// bufferLength / 2 characters with the length in bytes ('W'), or the text as
// it stands ('A').  A cut copy gives SQL_SUCCESS_WITH_INFO; the function
// records nothing about itself.
SQLRETURN CopyTextField(const char *text, GetDiagFieldArgs &a)
{
    // A negative length matters only with a buffer; without one the call just asks for the length.
    if (a.bufferLength < 0 && a.diagInfo)
        return SQL_ERROR;
    int64_t length = 0;
    const bool cut =
        CopyOutTextBytes(text, a.diagInfo, a.bufferLength, &length, a.form == kFormWide) != 0;
    StoreOutLength(a.stringLength, length);
    return cut && a.diagInfo ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

template <class T>
void StoreValue(void *out, T value)
{
    // T is named at each call and fixes how many bytes are written. memcpy makes no demand on the
    // alignment of the caller's pointer.
    if (out)
        memcpy(out, &value, sizeof value);
}

}  // namespace

SQLRETURN DiagGetField(const DiagSource &src, GetDiagFieldArgs &a)
{
    if (!src.object)
        return SQL_INVALID_HANDLE;
    const uint32_t count = std::max<uint32_t>(DiagMessageCount(*src.messages), 1);
    if (a.recNumber > 0 && static_cast<uint32_t>(a.recNumber) > count)
        return SQL_NO_DATA;
    const bool isStmt = src.kind == HandleKind::Stmt;
    // The cast is valid for a statement source alone, so the cases that use stmt test isStmt
    // first.
    auto *stmt = isStmt ? static_cast<Stmt *>(src.object) : nullptr;

    if (a.recNumber == 0) {
        switch (a.diagIdentifier) {
        case SQL_DIAG_RETURNCODE:
            return SQL_SUCCESS;
        case SQL_DIAG_NUMBER:
            StoreValue<SQLINTEGER>(a.diagInfo, static_cast<SQLINTEGER>(count));
            return SQL_SUCCESS;
        case SQL_DIAG_ROW_COUNT:
        case SQL_DIAG_CURSOR_ROW_COUNT: {
            if (!isStmt)
                return SQL_ERROR;
            if (!a.diagInfo)
                return SQL_SUCCESS;
            // The count is the database layer's.  This call holds neither
            // the busy mark nor the connection's lock, so it asks only while
            // no call runs on the connection (and, for a layer that is not
            // re-entrant, while no call runs in it at all).
            if (!src.conn || src.conn->cn_busy)
                return SQL_ERROR;
            std::unique_lock<RecursiveLock> layer(CallLock(), std::defer_lock);
            // try_lock, not lock: waiting here would hold up the other diagnostic calls, which
            // share the global lock. The guard releases the layer only if it was taken.
            if (CallLockInUse() && !layer.try_lock())
                return SQL_ERROR;
            int64_t rows = 0;
            if (uint32_t rc = StmtRowCount(stmt, &rows, a.diagIdentifier == SQL_DIAG_CURSOR_ROW_COUNT)) {
                // The failure becomes the statement's own diagnostic, readable by the next call.
                stmt->st_error = rc;
                return SQL_ERROR;
            }
            StoreValue<SQLLEN>(a.diagInfo, static_cast<SQLLEN>(rows));
            return SQL_SUCCESS;
        }
        case SQL_DIAG_DYNAMIC_FUNCTION:
            if (!isStmt)
                return SQL_ERROR;
            if (!a.diagInfo)
                return SQL_SUCCESS;
            return CopyTextField(stmt->st_isQuery ? "SELECT CURSOR" : "", a);
        case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
            if (!isStmt)
                return SQL_ERROR;
            StoreValue<SQLINTEGER>(a.diagInfo, stmt->st_isQuery ? SQL_DIAG_SELECT_CURSOR : 0);
            return SQL_SUCCESS;
        default:
            return SQL_ERROR;
        }
    }

    // The record is read whole: the work buffer is as large as a message
    // length can report, so a long message comes back with its own text and
    // SQLSTATE rather than cut.
    *src.diagRecord = static_cast<uint16_t>(a.recNumber);
    std::string message(SHRT_MAX + 1, '\0');
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    // Passes one byte less than the buffer holds, so the zero-filled string stays terminated.
    const SQLRETURN rc = DiagFetch(src, state, &native, reinterpret_cast<SQLCHAR *>(message.data()),
                                   SHRT_MAX, nullptr, DiagMode::Read);
    // A cut message is still a record, so both results count.
    const bool found = rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
    const char *stateText = reinterpret_cast<const char *>(state);

    switch (a.diagIdentifier) {
    case SQL_DIAG_SQLSTATE:
        return CopyTextField(found ? stateText : "00000", a);
    case SQL_DIAG_NATIVE:
        StoreValue<SQLINTEGER>(a.diagInfo, native);
        return SQL_SUCCESS;
    case SQL_DIAG_MESSAGE_TEXT:
        return found ? CopyTextField(message.c_str(), a) : SQL_NO_DATA;
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
        if (!found)
            return SQL_NO_DATA;
        return CopyTextField(strncmp(stateText, "IM", 2) == 0 ? "ODBC 3.0" : "ISO 9075", a);
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
        return CopyTextField(src.conn && src.conn->cn_dsn ? src.conn->cn_dsn : "", a);
    case SQL_DIAG_ROW_NUMBER: {
        if (!isStmt)
            return SQL_ERROR;
        // DiagFetch does not return the position, so the record is looked up again. It is null
        // when the record was the internal code, which belongs to no row.
        const DiagMessage *m = MessageAt(*src.messages, *src.diagRecord);
        StoreValue<SQLLEN>(a.diagInfo, m ? static_cast<SQLLEN>(m->row) : SQL_ROW_NUMBER_UNKNOWN);
        return SQL_SUCCESS;
    }
    case SQL_DIAG_COLUMN_NUMBER: {
        if (!isStmt)
            return SQL_ERROR;
        const DiagMessage *m = MessageAt(*src.messages, *src.diagRecord);
        StoreValue<SQLINTEGER>(a.diagInfo, m ? m->column : SQL_COLUMN_NUMBER_UNKNOWN);
        return SQL_SUCCESS;
    }
    default:
        return SQL_SUCCESS;
    }
}

bool DiagReportsLostLink(uint32_t code, const DiagMessage *first)
{
    // The link failed, or it failed during a commit whose outcome is not
    // known: the session is gone either way.
    constexpr std::array kLostCodes{kErrLinkFailure, kErrFailureInTxn};
    if (std::find(kLostCodes.begin(), kLostCodes.end(), code) != kLostCodes.end())
        return true;
    for (; first; first = first->next) {
        const std::string_view text(first->text);
        const size_t at = FindMarker(text);
        if (at == std::string_view::npos)
            continue;
        // Five characters from the marker on, or fewer at the end of the text; a shorter state
        // cannot equal a table state.
        const std::string_view state = text.substr(at + kMarker.size(), 5);
        for (uint32_t lost : kLostCodes)
            if (state == SqlStateTable[lost].state)
                return true;
    }
    return false;
}

// Looks for the two table messages anywhere in a text. The earliest message that matches decides,
// even if a later one reports the other outcome.
uint32_t FailoverScan(const DiagMessage *first)
{
    const std::string_view done = SqlStateTable[kErrFailoverDone].message;
    const std::string_view aborted = SqlStateTable[kErrFailoverAborted].message;
    for (; first; first = first->next) {
        const std::string_view text(first->text);
        if (text.find(done) != std::string_view::npos)
            return kErrFailoverDone;
        if (text.find(aborted) != std::string_view::npos)
            return kErrFailoverAborted;
    }
    return 0;
}

SQLRETURN FailoverNotice(Conn *conn, HandleKind kind, SQLRETURN result)
{
    if (!conn || !conn->cn_failoverCallback)
        return result;
    uint32_t code = 0;
    const DiagMessage *queue = nullptr;
    switch (kind) {
    case HandleKind::Dbc:
        code = conn->cn_error;
        queue = conn->cn_messages;
        break;
    case HandleKind::Stmt: {
        // Relies on the busy mark still naming the statement whose call failed, so this must run
        // before the mark is cleared.
        auto *stmt = static_cast<Stmt *>(conn->cn_busy.load());
        code = stmt->st_error;
        queue = stmt->st_messages;
        break;
    }
    case HandleKind::Desc: {
        auto *desc = static_cast<Desc *>(conn->cn_busy.load());
        code = desc->dc_error;
        queue = desc->dc_messages;
        break;
    }
    default:
        return result;
    }
    constexpr uint32_t kEventDone = 16;
    constexpr uint32_t kEventAborted = 17;
    uint32_t event = 0;
    // A code for a completed failover softens the result to SQL_SUCCESS_WITH_INFO, whereas the
    // same news found in a queued message gives SQL_ERROR.
    if (code == kErrFailoverDone) {
        event = kEventDone;
        result = SQL_SUCCESS_WITH_INFO;
    } else if (code == kErrFailoverAborted) {
        event = kEventAborted;
        result = SQL_ERROR;
    } else if (uint32_t scanned = FailoverScan(queue)) {
        event = scanned == kErrFailoverDone ? kEventDone : kEventAborted;
        result = SQL_ERROR;
    }
    if (event)
        conn->cn_failoverCallback(event, conn->cn_failoverContext, 0);
    return result;
}

// The handle's type picks the DiagSourceOf overload. The source is built anew on each call, so it
// reflects the busy mark of that moment.
SQLRETURN ErrorEnvImpl(Envr *env, ErrorArgs &a) { return ErrorImpl(DiagSourceOf(env), a); }
SQLRETURN ErrorDbcImpl(Conn *conn, ErrorArgs &a) { return ErrorImpl(DiagSourceOf(conn), a); }
SQLRETURN ErrorStmtImpl(Stmt *stmt, ErrorArgs &a) { return ErrorImpl(DiagSourceOf(stmt), a); }

SQLRETURN GetDiagRecEnvImpl(Envr *env, GetDiagRecArgs &a)
{
    return GetDiagRecImpl(DiagSourceOf(env), a);
}
SQLRETURN GetDiagRecDbcImpl(Conn *conn, GetDiagRecArgs &a)
{
    return GetDiagRecImpl(DiagSourceOf(conn), a);
}
SQLRETURN GetDiagRecStmtImpl(Stmt *stmt, GetDiagRecArgs &a)
{
    return GetDiagRecImpl(DiagSourceOf(stmt), a);
}
SQLRETURN GetDiagRecDescImpl(Desc *desc, GetDiagRecArgs &a)
{
    return GetDiagRecImpl(DiagSourceOf(desc), a);
}

SQLRETURN GetDiagFieldEnvImpl(Envr *env, GetDiagFieldArgs &a)
{
    return DiagGetField(DiagSourceOf(env), a);
}
SQLRETURN GetDiagFieldDbcImpl(Conn *conn, GetDiagFieldArgs &a)
{
    return DiagGetField(DiagSourceOf(conn), a);
}
SQLRETURN GetDiagFieldStmtImpl(Stmt *stmt, GetDiagFieldArgs &a)
{
    return DiagGetField(DiagSourceOf(stmt), a);
}
SQLRETURN GetDiagFieldDescImpl(Desc *desc, GetDiagFieldArgs &a)
{
    return DiagGetField(DiagSourceOf(desc), a);
}
