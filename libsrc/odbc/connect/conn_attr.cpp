#include "odbc/connect/conn_attr.h"

#include "odbc/common/arg_length.h"
#include "odbc/connect/conn.h"
#include "odbc/connect/conn_dtc.h"
#include "odbc/connect/env.h"
#include "odbc/dispatch/startup.h"
#include "odbc/stmt/stmt.h"
#include "odbc/stmt/stmt_attr.h"
#include "odbc/stmt/transact.h"
#include "shared/form.h"
#include "shared/sqlstate.h"
#include "util/codepage.h"
#include "util/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kErrNotCapable = 43;        // S1C00
constexpr uint32_t kErrOptionChanged = 75;     // 01S02
constexpr uint32_t kErrCursorState = 64;       // 24000
constexpr uint32_t kPacketSize = 4096;
constexpr uint32_t kDatabaseNameSize = 1024;

// ODBC connection options by number.
enum : uint32_t {
    kOptQueryTimeout = 0,
    kOptMaxRows = 1,
    kOptNoScan = 2,
    kOptMaxLength = 3,
    kOptAsyncEnable = 4,
    kOptBindType = 5,
    kOptCursorType = 6,
    kOptConcurrency = 7,
    kOptKeysetSize = 8,
    kOptRowsetSize = 9,
    kOptSimulateCursor = 10,
    kOptRetrieveData = 11,
    kOptUseBookmarks = 12,
    kOptAccessMode = 101,
    kOptAutocommit = 102,
    kOptLoginTimeout = 103,
    kOptTrace = 104,
    kOptTraceFile = 105,
    kOptTranslateDll = 106,
    kOptTranslateOption = 107,
    kOptTxnIsolation = 108,
    kOptCurrentQualifier = 109,
    kOptOdbcCursors = 110,
    kOptQuietMode = 111,
    kOptPacketSize = 112,
    kOptConnectionTimeout = 113,
    kAttrAutoIpd = 10001,
    kAttrMetadataId = 10014,
};

struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};

bool Connected(const Conn *conn) { return conn->cn_state == kConnConnected; }

uint32_t OdbcVersion(const Conn *conn) { return conn->cn_env ? conn->cn_env->ev_odbcVersion : 3; }

SQLRETURN Fail(Conn *conn, uint32_t code)
{
    conn->cn_error = code;
    return SQL_ERROR;
}

// Whether the connection commits each statement: as the application set it,
// unless the database layer says otherwise (a connection in a distributed
// transaction commits nothing itself, whatever was set).
bool AutocommitInForce(Conn *conn)
{
    if (!(conn->cn_flags & kConnAutocommit))
        return false;
    uint32_t layer = 1;
    uint16_t length = 0;
    if (Connected(conn) && OpCall<OpSlot::DRV_GetInfo>(conn->cn_ops, conn->cn_agentConn, kInfoAutocommit, &layer,
                                                       uint16_t{sizeof layer}, &length) != 0)
        layer = 1;
    return layer != 0;
}

// The classic statement options that SQLSetConnectOption keeps as defaults.
bool IsStatementOption(uint32_t n) { return n <= kOptUseBookmarks && n != kOptAsyncEnable; }

bool IsDriverTextAttr(uint32_t n) { return n == 1212 || n == 1214 || n == 1254; }

// The attributes of SQLSetConnectAttr whose value is text.
bool IsTextAttr(uint32_t n)
{
    return n == kOptTraceFile || n == kOptTranslateDll || n == kOptCurrentQualifier ||
           n == kAttrApplicationName;
}

// Driver attributes that SQLSetConnectOption hands to the database layer.
bool IsDriverAttr(uint32_t n)
{
    return (n >= 1201 && n <= 1206) || n == 1208 || n == 1210 || n == 1211 || n == 1213 ||
           (n >= 1215 && n <= 1219) || n == 1252 || n == 1253 || (n >= 1255 && n <= 1259) ||
           n == 1262;
}

// Driver attributes that SQLGetConnectOption asks of the database layer.
bool IsDriverAttrRead(uint32_t n)
{
    return (n >= 1201 && n <= 1211) || n == 1213 || (n >= 1215 && n <= 1219) || n == 1252 ||
           n == 1253 || (n >= 1255 && n <= 1259) || n == 1262;
}

// A text argument as UTF-8 ('W') or as given ('A'); empty for NULL.
std::string TextForLayer(const void *value, char form)
{
    if (!value)
        return {};
    if (form == kFormWide) {
        std::unique_ptr<char, FreeDeleter> s(wide_to_utf8_strdup(static_cast<const char16_t *>(value)));
        return s ? std::string(s.get()) : std::string();
    }
    return static_cast<const char *>(value);
}

// A malloc'ed copy of a text argument in the process code page; nullptr
// for NULL.
char *TextForConnection(const void *value, char form)
{
    if (!value)
        return nullptr;
    if (form == kFormWide)
        return wide_to_ansi_dup(static_cast<const char16_t *>(value));
    return strdup(static_cast<const char *>(value));
}

void Store32(void *out, uint32_t value)
{
    if (out)
        memcpy(out, &value, sizeof value);
}

// A text result of an option in the caller's form, whole: UTF-16 ('W') or
// narrow ('A') characters, without a terminator.  `text` is UTF-8 ('W') or
// narrow ('A') text, or text in the process code page when `codePage`.
std::string TextInForm(const char *text, char form, bool codePage = false)
{
    if (form != kFormWide)
        return text;
    const auto length = static_cast<int64_t>(strlen(text));
    std::unique_ptr<char16_t, FreeDeleter> wide(codePage ? ansi_to_wide_ndup(text, length) : utf8_to_wide_dup(text));
    if (!wide)
        throw std::bad_alloc();
    return std::string(reinterpret_cast<const char *>(wide.get()),
                       std::char_traits<char16_t>::length(wide.get()) * sizeof(char16_t));
}

// Copies a text result into a buffer of `size` bytes, cut to whole
// characters of the form and terminated; true when it was cut.
bool PutText(void *out, size_t size, const std::string &bytes, char form)
{
    const size_t unit = form == kFormWide ? sizeof(char16_t) : 1;
    if (!out)
        return false;
    if (size < unit)
        return true;
    size_t n = std::min(bytes.size(), (size / unit - 1) * unit);
    if (unit == 1 && n < bytes.size())
        n = static_cast<size_t>(NarrowWholePrefix(bytes.data(), static_cast<int64_t>(n)));
    memcpy(out, bytes.data(), n);
    memset(static_cast<char *>(out) + n, 0, unit);
    return n < bytes.size();
}

// DRV_SetInfo with a 32-bit value on the connection's database-layer
// connection.
uint32_t SendNumber(Conn *conn, uint32_t code, uint32_t value)
{
    return OpCall<OpSlot::DRV_SetInfo>(conn->cn_ops, conn->cn_agentConn, code, &value);
}

SQLRETURN FailWithMessages(Conn *conn, uint32_t code)
{
    conn->cn_error = code;
    ConnAgentMessages(conn, nullptr);
    return SQL_ERROR;
}

void StoreStatementDefault(Conn *conn, uint32_t option, uint64_t value)
{
    const auto low = static_cast<uint32_t>(value);
    switch (option) {
    case kOptQueryTimeout:
        conn->cn_queryTimeout = low;
        break;
    case kOptMaxRows:
        conn->cn_maxRows = value;
        break;
    case kOptNoScan:
        conn->cn_noScan = low;
        break;
    case kOptMaxLength:
        conn->cn_maxLength = value;
        break;
    case kOptBindType:
        conn->cn_bindType = value;
        break;
    case kOptCursorType:
        conn->cn_cursor.cursorType = low;
        break;
    case kOptConcurrency:
        conn->cn_cursor.concurrency = low;
        break;
    case kOptKeysetSize:
        conn->cn_cursor.keysetSize = low;
        break;
    case kOptRowsetSize:
        conn->cn_cursor.rowsetSize = low;
        break;
    case kOptSimulateCursor:
        conn->cn_cursor.simulateCursor = SQL_SC_UNIQUE;  // what every statement's changes are (01S02)
        break;
    case kOptRetrieveData:
        conn->cn_cursor.retrieveData = low;
        break;
    case kOptUseBookmarks:
        conn->cn_cursor.useBookmarks = low;
        break;
    default:
        break;
    }
}

// An ODBC 2 statement option on a connection: the default of the statements
// allocated afterwards changes, then every statement, first to last, until
// one refuses.  ODBC 3 applications still set them through the Driver
// Manager (an ODBC 3 driver serves them for the applications that do), so
// they mean the same whatever the environment's version.
SQLRETURN SetStatementDefault(Conn *conn, uint32_t option, uint64_t value)
{
    StoreStatementDefault(conn, option, value);
    for (Stmt *stmt = conn->cn_stmts; stmt; stmt = stmt->st_next) {
        const SQLRETURN rc = StmtSetOption(stmt, static_cast<uint16_t>(option), value);
        if (rc != SQL_SUCCESS)
            return rc;
    }
    return SQL_SUCCESS;
}

SQLRETURN SetCurrentQualifier(Conn *conn, const void *value, char form)
{
    if (!Connected(conn))
        return SQL_SUCCESS;
    for (const Stmt *stmt = conn->cn_stmts; stmt; stmt = stmt->st_next)
        if (stmt->st_flags & kStmtResultOpen)
            return Fail(conn, kErrCursorState);
    const std::string name = TextForLayer(value, form);
    if (uint32_t rc = OpCall<OpSlot::DRV_SetInfo>(conn->cn_ops, conn->cn_agentConn,
                                                  kInfoCurrentCatalog, name.c_str()))
        return FailWithMessages(conn, rc);
    free(conn->cn_dbpath);
    conn->cn_dbpath = value ? TextForConnection(value, form) : strdup("");
    return SQL_SUCCESS;
}

// SQL_ATTR_CONNECTION_TIMEOUT: kept on the connection and, once it is
// connected, handed to the database layer, which bounds every wait on the
// server by it.  A layer that cannot keep time leaves the connection without
// a timeout: 0, reported as a changed value.
SQLRETURN SetConnectionTimeout(Conn *conn, uint64_t value)
{
    const auto seconds = static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
    if (Connected(conn)) {
        const uint32_t rc = SendNumber(conn, kInfoConnectionTimeout, seconds);
        if (rc == kErrNotCapable) {
            conn->cn_connectionTimeout = 0;
            conn->cn_error = kErrOptionChanged;
            return SQL_SUCCESS_WITH_INFO;
        }
        if (rc != 0)
            return FailWithMessages(conn, rc);
    }
    conn->cn_connectionTimeout = seconds;
    return SQL_SUCCESS;
}

SQLRETURN SetFailover(Conn *conn, uint32_t attribute, uint64_t value)
{
    if (!Connected(conn))
        return Fail(conn, kErrSequence);
    if (!conn->cn_hasFailover)
        return Fail(conn, kErrNotCapable);
    if (attribute == kAttrFailoverContext) {
        conn->cn_failoverContext = value;
        return SQL_SUCCESS;
    }
    if (uint32_t rc = SendNumber(conn, kInfoFailover, value ? 1 : 0))
        return FailWithMessages(conn, rc);
    conn->cn_failoverCallback = reinterpret_cast<FailoverCallback>(static_cast<uintptr_t>(value));
    return SQL_SUCCESS;
}

// The set worker: SQLSetConnectOption's behaviour for every number, reached
// from SQLSetConnectAttr after its filter has dealt with the numbers that
// the attribute form treats differently.
SQLRETURN SetOption(Conn *conn, uint32_t option, uint64_t value, char form)
{
    const void *text = reinterpret_cast<const void *>(static_cast<uintptr_t>(value));
    if (IsStatementOption(option))
        return SetStatementDefault(conn, option, value);
    if (IsDriverAttr(option) || IsDriverTextAttr(option)) {
        // Before the connect there is nobody to hand them to.
        if (!Connected(conn))
            return SQL_SUCCESS;
        uint32_t rc;
        if (IsDriverTextAttr(option)) {
            const std::string t = TextForLayer(text, form);
            rc = OpCall<OpSlot::DRV_SetInfo>(conn->cn_ops, conn->cn_agentConn,
                                             kInfoDriverTextAttr + option, t.c_str());
        } else {
            rc = SendNumber(conn, kInfoDriverAttr + option, static_cast<uint32_t>(value));
        }
        if (rc == 0)
            return SQL_SUCCESS;
        conn->cn_error = rc == kErrNotCapable ? kErrOptionRange : rc;
        if (IsDriverTextAttr(option))
            ConnAgentMessages(conn, nullptr);
        return SQL_ERROR;
    }
    switch (option) {
    case kOptAsyncEnable:
        if (OdbcVersion(conn) >= 3)
            return Fail(conn, kErrNotSupported);
        if (value)
            conn->cn_flags |= kConnAsyncEnable;
        else
            conn->cn_flags &= static_cast<uint16_t>(~kConnAsyncEnable);
        return SQL_SUCCESS;
    case kOptAccessMode:
        if (Connected(conn)) {
            if (uint32_t rc = SendNumber(conn, kInfoAccessMode, value ? 1 : 0))
                return FailWithMessages(conn, rc);
        }
        if (value == 1)
            conn->cn_flags |= kConnReadOnly;
        else if (value == 0)
            conn->cn_flags &= static_cast<uint16_t>(~kConnReadOnly);
        if (value <= 1)
            conn->cn_appReadOnly = static_cast<int8_t>(value);
        return SQL_SUCCESS;
    case kOptAutocommit:
        if (Connected(conn)) {
            // The mode in force, not the one last set: a connection in a
            // distributed transaction is in manual mode whatever was set.
            const bool wasOn = AutocommitInForce(conn);
            if (uint32_t rc = SendNumber(conn, kInfoAutocommit, value ? 1 : 0))
                return FailWithMessages(conn, rc);
            // A switch on commits the open transaction, which closes the
            // cursors; a switch off keeps the open cursors in the
            // transaction that begins; a switch to the mode in force
            // changes nothing.
            if (value != 0 && !wasOn)
                ConnCursorsEnded(conn);
        }
        if (value)
            conn->cn_flags |= kConnAutocommit;
        else
            conn->cn_flags &= static_cast<uint16_t>(~kConnAutocommit);
        conn->cn_appAutocommit = value ? 1 : 0;
        return SQL_SUCCESS;
    case kOptLoginTimeout:
        conn->cn_loginTimeout = static_cast<uint32_t>(value);
        return SQL_SUCCESS;
    case kOptTrace:
    case kOptTraceFile:
    case kOptPacketSize:
        return SQL_SUCCESS;
    case kOptTranslateDll:
        free(conn->cn_translateLib);
        conn->cn_translateLib = TextForConnection(text, form);
        return SQL_SUCCESS;
    case kOptTranslateOption:
        conn->cn_translateOption = static_cast<uint32_t>(value);
        return SQL_SUCCESS;
    case kOptTxnIsolation:
        if (Connected(conn)) {
            if (uint32_t rc = SendNumber(conn, kInfoIsolation, static_cast<uint32_t>(value)))
                return FailWithMessages(conn, rc);
        }
        conn->cn_txnIsolation = static_cast<uint32_t>(value);
        return SQL_SUCCESS;
    case kOptCurrentQualifier:
        return SetCurrentQualifier(conn, text, form);
    case kOptQuietMode:
        SetMessageBoxOwner(reinterpret_cast<void *>(static_cast<uintptr_t>(value)));
        return SQL_SUCCESS;
    case kAttrApplicationName:
        if (Connected(conn))
            return Fail(conn, kErrSequence);
        free(conn->cn_appname);
        conn->cn_appname = TextForConnection(text, form);
        return SQL_SUCCESS;
    case kAttrEnlistInDtc:
        return ConnEnlistInDtc(conn, reinterpret_cast<void *>(static_cast<uintptr_t>(value)));
    case kAttrFailoverCallback:
    case kAttrFailoverContext:
        return SetFailover(conn, option, value);
    default:
        // SQL_ODBC_CURSORS, SQL_ATTR_CONNECTION_DEAD and every unknown number.
        return Fail(conn, kErrOptionRange);
    }
}

bool IsTextResult(uint32_t option)
{
    return IsDriverTextAttr(option) || option == kOptTraceFile || option == kOptTranslateDll ||
           option == kOptCurrentQualifier;
}

// A text of the database layer: a driver text attribute or the database name.
SQLRETURN LayerText(Conn *conn, uint32_t code, char form, std::string &bytes)
{
    char text[kDatabaseNameSize] = "";
    uint16_t length = 0;
    if (uint32_t rc = OpCall<OpSlot::DRV_GetInfo>(conn->cn_ops, conn->cn_agentConn, code, text,
                                                  uint16_t{sizeof text}, &length))
        return Fail(conn, rc);
    text[sizeof text - 1] = '\0';
    bytes = TextInForm(text, form);
    return SQL_SUCCESS;
}

// The whole text of a text option (IsTextResult) in the caller's form.
SQLRETURN OptionText(Conn *conn, uint32_t option, char form, std::string &bytes)
{
    bytes.clear();
    switch (option) {
    case kOptTraceFile:
        return SQL_SUCCESS;
    case kOptTranslateDll:
        if (!conn->cn_translateLib)
            return SQL_NO_DATA;
        bytes = TextInForm(conn->cn_translateLib, form, true);
        return SQL_SUCCESS;
    case kOptCurrentQualifier:
        return Connected(conn) ? LayerText(conn, kInfoDatabaseName, form, bytes) : SQL_SUCCESS;
    default: {
        const SQLRETURN rc = LayerText(conn, kInfoDriverTextAttr + option, form, bytes);
        if (rc == SQL_ERROR && conn->cn_error == kErrNotSupported)
            conn->cn_error = kErrOptionRange;
        return rc;
    }
    }
}

// The get worker.  A text result goes into the buffer of kOptionTextMax
// characters and a terminator that ODBC 2 callers provide: a longer text is
// cut there with 01004.
SQLRETURN GetOption(Conn *conn, uint32_t option, void *out, char form)
{
    if (IsTextResult(option)) {
        // A driver text attribute before the connect writes nothing.
        if (IsDriverTextAttr(option) && !Connected(conn))
            return SQL_SUCCESS;
        std::string bytes;
        if (const SQLRETURN rc = OptionText(conn, option, form, bytes); rc != SQL_SUCCESS)
            return rc;
        const size_t unit = form == kFormWide ? sizeof(char16_t) : 1;
        if (PutText(out, (kOptionTextMax + 1) * unit, bytes, form)) {
            conn->cn_error = kErrTruncated;
            return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_SUCCESS;
    }
    if (IsDriverAttrRead(option)) {
        if (!Connected(conn))
            return SQL_SUCCESS;
        uint16_t length = 0;
        uint32_t value = 0;
        const uint32_t rc = OpCall<OpSlot::DRV_GetInfo>(conn->cn_ops, conn->cn_agentConn,
                                                        kInfoDriverAttr + option, &value,
                                                        uint16_t{sizeof value}, &length);
        if (rc == 0) {
            Store32(out, value);
            return SQL_SUCCESS;
        }
        return Fail(conn, rc == kErrNotSupported ? kErrOptionRange : rc);
    }
    switch (option) {
    case kOptAsyncEnable:
        Store32(out, (conn->cn_flags & kConnAsyncEnable) ? 1 : 0);
        return SQL_SUCCESS;
    case kOptAccessMode:
        Store32(out, (conn->cn_flags & kConnReadOnly) ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE);
        return SQL_SUCCESS;
    case kOptAutocommit:
        Store32(out, AutocommitInForce(conn) ? 1 : 0);
        return SQL_SUCCESS;
    case kOptLoginTimeout:
        Store32(out, conn->cn_loginTimeout);
        return SQL_SUCCESS;
    case kOptTrace:
    case kOptOdbcCursors:
        Store32(out, 0);
        return SQL_SUCCESS;
    case kOptTranslateOption:
        Store32(out, conn->cn_translateOption);
        return SQL_SUCCESS;
    case kOptTxnIsolation:
        Store32(out, conn->cn_txnIsolation);
        return SQL_SUCCESS;
    case kOptQuietMode: {
        // The owner window as the application set it; 0 while never set.
        void *owner = MessageBoxOwner();
        if (out) {
            const uintptr_t window =
                owner == kNoOwnerWindow ? 0 : reinterpret_cast<uintptr_t>(owner);
            memcpy(out, &window, sizeof window);
        }
        return SQL_SUCCESS;
    }
    case kOptPacketSize:
        Store32(out, kPacketSize);
        return SQL_SUCCESS;
    default:
        return Fail(conn, kErrOptionRange);
    }
}

// SQLGetConnectAttr's text attributes: the whole text, then a copy cut to
// the caller's buffer of BufferLength bytes (whole UTF-16 characters in the
// wide form).  The length is that of the whole text in bytes; a cut copy
// gives 01004.
SQLRETURN GetTextAttr(Conn *conn, GetAttrArgs &a)
{
    if (a.bufferLength < 0)
        return Fail(conn, kErrBufferLength);
    std::string bytes;
    if (SQLRETURN rc = OptionText(conn, static_cast<uint32_t>(a.attribute), a.form, bytes))
        return rc;
    if (a.stringLength)
        *a.stringLength = static_cast<SQLINTEGER>(bytes.size());
    if (PutText(a.value, static_cast<size_t>(a.bufferLength), bytes, a.form)) {
        conn->cn_error = kErrTruncated;
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

}  // namespace

SQLRETURN SetConnectOptionImpl(Conn *conn, SetConnectOptionArgs &a)
{
    return SetOption(conn, a.option, a.value, a.form);
}

SQLRETURN GetConnectOptionImpl(Conn *conn, GetConnectOptionArgs &a)
{
    if (IsStatementOption(a.option) || a.option == kOptConnectionTimeout)
        return Fail(conn, kErrOptionRange);
    return GetOption(conn, a.option, a.value, a.form);
}

// SQL_ATTR_RESET_CONNECTION: the Driver Manager's pool hands the
// connection to its next user.  Whatever the last one left goes: the
// statements the Driver Manager forgot, the DTC enlistment (a transaction
// still open keeps its branch and the session under it, and decides the
// work as after a disconnect: the connection goes on with a new session),
// an open local transaction (rolled back), and manual commit (autocommit
// again, the default).
SQLRETURN ResetConnection(Conn *conn, uint64_t value)
{
    if (value != SQL_RESET_CONNECTION_YES)
        return Fail(conn, kErrOptionRange);
    if (!Connected(conn))
        return SQL_SUCCESS;
    if (conn->cn_xaResourceManager) {
        ConnPostXaOwned(conn, kErrInvalidTxnState);
        return Fail(conn, kErrInvalidTxnState);
    }
    while (Stmt *stmt = conn->cn_stmts) {
        StmtClose(stmt);
        StmtFree(stmt);
    }
    ConnLeaveDtcToTransaction(conn, true);
    // A link that is lost leaves nothing open on the server; the pool asks
    // SQL_ATTR_CONNECTION_DEAD before it hands the connection out.
    if (!(conn->cn_flags & kConnAutocommit))
        (void)ConnEndTran(conn, SQL_ROLLBACK);
    if (!(conn->cn_flags & kConnAutocommit) && SetOption(conn, kOptAutocommit, 1, kFormNarrow) != SQL_SUCCESS)
        return SQL_ERROR;
    return SQL_SUCCESS;
}

SQLRETURN SetConnectAttrImpl(Conn *conn, SetAttrArgs &a)
{
    const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a.value));
    if (a.attribute < 0 || a.attribute > 0xFFFF)
        return Fail(conn, kErrOptionRange);
    const auto attr = static_cast<uint32_t>(a.attribute);
    if (IsTextAttr(attr) && a.value && RefusedLength(a.stringLength))
        return Fail(conn, kErrBufferLength);
    switch (attr) {
    case kOptRowsetSize:
    case kAttrConnectionDead:
        return Fail(conn, kErrOptionRange);
    case kOptAsyncEnable:
        conn->cn_asyncEnable = static_cast<uint32_t>(value);
        for (Stmt *stmt = conn->cn_stmts; stmt; stmt = stmt->st_next)
            stmt->st_asyncEnable = static_cast<uint32_t>(value);
        return SQL_SUCCESS;
    case kOptConnectionTimeout:
        return SetConnectionTimeout(conn, value);
    case kAttrResetConnection:
        return ResetConnection(conn, value);
    case kAttrAutoIpd:
    case kAttrMetadataId:
        return Fail(conn, kErrNotSupported);
    default:
        if (IsDriverAttr(attr) || IsDriverTextAttr(attr))
            return Fail(conn, kErrOptionRange);
        if (IsTextAttr(attr) && a.value && a.stringLength != SQL_NTS) {
            // A counted text need not be terminated: the worker reads a
            // terminated copy of exactly that many bytes, of UTF-16 for 'W'.
            const auto bytes = static_cast<size_t>(std::max<SQLINTEGER>(a.stringLength, 0));
            if (a.form == kFormWide) {
                const std::u16string text(static_cast<const char16_t *>(a.value), bytes / 2);
                return SetOption(conn, attr, reinterpret_cast<uintptr_t>(text.c_str()), a.form);
            }
            const std::string text(static_cast<const char *>(a.value), bytes);
            return SetOption(conn, attr, reinterpret_cast<uintptr_t>(text.c_str()), a.form);
        }
        return SetOption(conn, attr, value, a.form);
    }
}

SQLRETURN GetConnectAttrImpl(Conn *conn, GetAttrArgs &a)
{
    if (a.attribute < 0 || a.attribute > 0xFFFF)
        return Fail(conn, kErrOptionRange);
    const auto attr = static_cast<uint32_t>(a.attribute);
    switch (attr) {
    case kOptQueryTimeout:
        if (OdbcVersion(conn) >= 3)
            return Fail(conn, kErrNotSupported);
        Store32(a.value, conn->cn_queryTimeout);
        return SQL_SUCCESS;
    case kOptMaxRows:
        if (a.stringLength)
            *a.stringLength = SQL_NTS;
        return Fail(conn, kErrOptionRange);
    case kOptAsyncEnable:
        Store32(a.value, conn->cn_asyncEnable);
        return SQL_SUCCESS;
    case kOptTraceFile:
    case kOptTranslateDll:
    case kOptCurrentQualifier:
        return GetTextAttr(conn, a);
    case kOptAccessMode:
    case kOptAutocommit:
    case kOptLoginTimeout:
    case kOptTrace:
    case kOptTranslateOption:
    case kOptTxnIsolation:
    case kOptOdbcCursors:
    case kOptQuietMode:
    case kOptPacketSize:
        return GetOption(conn, attr, a.value, a.form);
    case kOptConnectionTimeout:
        Store32(a.value, conn->cn_connectionTimeout);
        return SQL_SUCCESS;
    case kAttrMetadataId:
        return Fail(conn, kErrNotSupported);
    case kAttrConnectionDead:
        // What the calls so far have seen: asking costs no round trip.  A
        // connection enlisted in a DTC transaction that is still open is
        // no connection to hand on either: the pool of a Driver Manager
        // that does not reset connections (for applications below ODBC
        // 3.8) asks this before it reuses one, and drops it instead.
        // A connection whose lost session was replaced by a new one since
        // (a DTC connection opens one when next used after its
        // transaction) is alive again.
        if (conn->cn_linkLost && conn->cn_agentConn) {
            uint32_t serial = 0;
            uint16_t length = 0;
            if (OpCall<OpSlot::DRV_GetInfo>(conn->cn_ops, conn->cn_agentConn, kInfoSessionSerial, &serial,
                                            uint16_t{sizeof serial}, &length) == 0 &&
                serial != conn->cn_lostSession)
                conn->cn_linkLost = false;
        }
        Store32(a.value, conn->cn_linkLost || ConnInOpenDtcTransaction(conn) ? SQL_CD_TRUE : SQL_CD_FALSE);
        return SQL_SUCCESS;
    case kAttrAutoIpd:
        Store32(a.value, 0);
        return SQL_SUCCESS;
    default:
        // The other statement options, the application name, DTC
        // enlistment, the driver and failover attributes, unknown numbers.
        return Fail(conn, kErrOptionRange);
    }
}
