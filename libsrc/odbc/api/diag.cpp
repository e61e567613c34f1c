// Entry points of the diagnostic functions.
//
// The wide SQLErrorW and SQLGetDiagRecW read the record whole into a UTF-8
// work buffer as large as a 16-bit length can describe, then convert what
// the caller's buffer holds.  The length they report is the full length of
// the message in characters, so a caller that asks again with that length
// gets the whole message.
#include "odbc/api/export.h"

#include <memory>
#include <new>

using namespace api;

namespace {

// 32767, the largest value that the SQLSMALLINT buffer length in the record can hold.
constexpr SQLSMALLINT kDiagWorkBytes = SHRT_MAX;

// Runs a diagnostic call whose record has SQLSTATE and message buffers
// (ErrorArgs, GetDiagRecArgs) for a wide caller.
template <class Args>
SQLRETURN WideDiagRecord(const TypedCall<Args> &call, SQLHANDLE handle, Args &a,
                         SQLWCHAR *state, SQLWCHAR *message, SQLSMALLINT chars,
                         SQLSMALLINT *length)
{
    // Five characters and a terminating NUL. The zero fill matters because the copy below runs
    // even when the call fails: the caller then gets an empty state, not stack contents.
    SQLCHAR state8[6] = {};
    std::unique_ptr<SQLCHAR[]> work;
    // A negative size gets no work buffer and is passed on as it is, for the implementation to
    // judge. Zero still gets one, so that the message can be measured.
    if (chars >= 0) {
        // The nothrow form turns a failed allocation into SQL_ERROR rather than an exception
        // leaving a C entry point. The buffer has 32768 zeroed bytes, one more than the
        // implementation is told of, so the text stays terminated even when all 32767 are used.
        work.reset(new (std::nothrow) SQLCHAR[kDiagWorkBytes + 1]());
        if (!work)
            return SQL_ERROR;
    }
    // The callers leave these fields null or zero in the record; they are filled in here, after
    // the work buffer exists.
    a.sqlState = state8;
    a.messageText = work.get();
    // The implementation sees the size of the work buffer, not the caller's: 100 becomes 32767,
    // while -1 stays -1.
    a.bufferLength = chars >= 0 ? kDiagWorkBytes : chars;
    a.textLength = length;
    SQLRETURN rc = CallODBC(call, handle, a);
    if (state) {
        // Copies all six units, the NUL included, so the caller's buffer needs room for six
        // SQLWCHARs. Widening unit by unit is enough because a SQLSTATE is plain ASCII.
        for (int i = 0; i < 6; ++i)
            state[i] = state8[i];
    }
    // With no record or an error there is no message to convert, and *length stays as the
    // implementation left it.
    if (!work || (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO))
        return rc;
    uint16_t count = 0;
    // The caller's real size comes into play here. With a message of 40 characters and chars 10,
    // the caller gets the part that fits, count is 40 and cut is true.
    const bool cut =
        utf8_to_wide_out(reinterpret_cast<const char *>(work.get()), U16(message), chars, &count) != 0;
    // Replaces the byte length that the call reported with one in UTF-16 units. The cast cannot
    // turn negative: 32767 bytes of UTF-8 give at most 32767 units.
    if (length)
        *length = static_cast<SQLSMALLINT>(count);
    // A null message is a request for the length, so it is not reported as truncation. Otherwise a
    // cut message turns SQL_SUCCESS into SQL_SUCCESS_WITH_INFO.
    return (cut && message) ? SQL_SUCCESS_WITH_INFO : rc;
}

}  // namespace

VNX_EXPORT SQLRETURN SQL_API SQLError(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle,
                                      SQLHSTMT StatementHandle, SQLCHAR *Sqlstate,
                                      SQLINTEGER *NativeError, SQLCHAR *MessageText,
                                      SQLSMALLINT BufferLength, SQLSMALLINT *TextLength)
{
    ErrorArgs a{Sqlstate, NativeError, MessageText, BufferLength, TextLength};
    // The most specific handle wins: if a statement and a connection are both given, the
    // statement's diagnostics are read and the connection is ignored.
    if (StatementHandle)
        return CallODBC(kCallErrorStmt, StatementHandle, a);
    if (ConnectionHandle)
        return CallODBC(kCallErrorDbc, ConnectionHandle, a);
    if (EnvironmentHandle)
        return CallODBC(kCallErrorEnv, EnvironmentHandle, a);
    // Reached when all three handles are null; no output has been written.
    return SQL_INVALID_HANDLE;
}

VNX_EXPORT SQLRETURN SQL_API SQLErrorW(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt,
                                       SQLWCHAR *szSqlState, SQLINTEGER *pfNativeError,
                                       SQLWCHAR *szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                                       SQLSMALLINT *pcbErrorMsg)
{
    // Only the native error pointer is the caller's own; WideDiagRecord supplies the rest. The
    // handles are then tested in the same order as in SQLError.
    ErrorArgs a{nullptr, pfNativeError, nullptr, 0, nullptr};
    if (hstmt)
        return WideDiagRecord(kCallErrorWStmt, hstmt, a, szSqlState, szErrorMsg, cbErrorMsgMax,
                              pcbErrorMsg);
    if (hdbc)
        return WideDiagRecord(kCallErrorWDbc, hdbc, a, szSqlState, szErrorMsg, cbErrorMsgMax,
                              pcbErrorMsg);
    if (henv)
        return WideDiagRecord(kCallErrorWEnv, henv, a, szSqlState, szErrorMsg, cbErrorMsgMax,
                              pcbErrorMsg);
    return SQL_INVALID_HANDLE;
}

VNX_EXPORT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle,
                                           SQLSMALLINT RecNumber, SQLCHAR *Sqlstate,
                                           SQLINTEGER *NativeError, SQLCHAR *MessageText,
                                           SQLSMALLINT BufferLength, SQLSMALLINT *TextLength)
{
    GetDiagRecArgs a{RecNumber, Sqlstate, NativeError, MessageText, BufferLength, TextLength};
    // Handle is untyped, so HandleType is the only thing that says which call constant fits it. A
    // type that does not match the handle cannot be noticed here.
    switch (HandleType) {
    case SQL_HANDLE_ENV:
        return CallODBC(kCallGetDiagRecEnv, Handle, a);
    case SQL_HANDLE_DBC:
        return CallODBC(kCallGetDiagRecDbc, Handle, a);
    case SQL_HANDLE_STMT:
        return CallODBC(kCallGetDiagRecStmt, Handle, a);
    case SQL_HANDLE_DESC:
        return CallODBC(kCallGetDiagRecDesc, Handle, a);
    // An unknown type is refused before any dispatch, with the outputs untouched.
    default:
        return SQL_INVALID_HANDLE;
    }
}

VNX_EXPORT SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT fHandleType, SQLHANDLE handle,
                                            SQLSMALLINT iRecord, SQLWCHAR *szSqlState,
                                            SQLINTEGER *pfNativeError, SQLWCHAR *szErrorMsg,
                                            SQLSMALLINT cbErrorMsgMax, SQLSMALLINT *pcbErrorMsg)
{
    // The placeholders are for the state, message, size and length, which WideDiagRecord sets
    // before it makes the call.
    GetDiagRecArgs a{iRecord, nullptr, pfNativeError, nullptr, 0, nullptr};
    switch (fHandleType) {
    case SQL_HANDLE_ENV:
        return WideDiagRecord(kCallGetDiagRecWEnv, handle, a, szSqlState, szErrorMsg,
                              cbErrorMsgMax, pcbErrorMsg);
    case SQL_HANDLE_DBC:
        return WideDiagRecord(kCallGetDiagRecWDbc, handle, a, szSqlState, szErrorMsg,
                              cbErrorMsgMax, pcbErrorMsg);
    case SQL_HANDLE_STMT:
        return WideDiagRecord(kCallGetDiagRecWStmt, handle, a, szSqlState, szErrorMsg,
                              cbErrorMsgMax, pcbErrorMsg);
    case SQL_HANDLE_DESC:
        return WideDiagRecord(kCallGetDiagRecWDesc, handle, a, szSqlState, szErrorMsg,
                              cbErrorMsgMax, pcbErrorMsg);
    default:
        return SQL_INVALID_HANDLE;
    }
}

namespace {

// Shared by both forms of SQLGetDiagField. `wide` selects the call constant, while the text form
// sits in the record, so the two must agree: kFormWide goes with true, kFormNarrow with false.
SQLRETURN DiagField(SQLSMALLINT type, SQLHANDLE handle, GetDiagFieldArgs &a, bool wide)
{
    switch (type) {
    case SQL_HANDLE_ENV:
        return CallODBC(wide ? kCallGetDiagFieldWEnv : kCallGetDiagFieldEnv, handle, a);
    case SQL_HANDLE_DBC:
        return CallODBC(wide ? kCallGetDiagFieldWDbc : kCallGetDiagFieldDbc, handle, a);
    case SQL_HANDLE_STMT:
        return CallODBC(wide ? kCallGetDiagFieldWStmt : kCallGetDiagFieldStmt, handle, a);
    case SQL_HANDLE_DESC:
        return CallODBC(wide ? kCallGetDiagFieldWDesc : kCallGetDiagFieldDesc, handle, a);
    default:
        return SQL_INVALID_HANDLE;
    }
}

}  // namespace

VNX_EXPORT SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT HandleType, SQLHANDLE Handle,
                                             SQLSMALLINT RecNumber, SQLSMALLINT DiagIdentifier,
                                             SQLPOINTER DiagInfo, SQLSMALLINT BufferLength,
                                             SQLSMALLINT *StringLength)
{
    GetDiagFieldArgs a{RecNumber, DiagIdentifier, DiagInfo, BufferLength, StringLength, kFormNarrow};
    return DiagField(HandleType, Handle, a, false);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT fHandleType, SQLHANDLE handle,
                                              SQLSMALLINT iRecord, SQLSMALLINT fDiagField,
                                              SQLPOINTER rgbDiagInfo, SQLSMALLINT cbDiagInfoMax,
                                              SQLSMALLINT *pcbDiagInfo)
{
    // No work buffer here, unlike SQLGetDiagRecW: the field may be a number as well as text, so
    // the implementation writes the caller's buffer itself, guided by the form flag.
    GetDiagFieldArgs a{iRecord, fDiagField, rgbDiagInfo, cbDiagInfoMax, pcbDiagInfo, kFormWide};
    return DiagField(fHandleType, handle, a, true);
}
