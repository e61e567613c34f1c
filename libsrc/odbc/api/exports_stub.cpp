// Placeholder entry points: every export exists and fails cleanly until the
// driver core's entry layer replaces this file.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

// Defined here as well because this file includes the ODBC headers but not export.h. C linkage
// keeps the exported names unmangled, and default visibility keeps them exported even in a build
// that hides symbols by default.
#define VNX_EXPORT extern "C" __attribute__((visibility("default")))

// Left incomplete on purpose of use: the two functions below return just a pointer to it, so no XA
// header is needed.
struct xa_switch_t;

// The answer is a null pointer, so a caller has to test it before it reads a member through it.
VNX_EXPORT xa_switch_t *vnx_xa_switch(void) { return nullptr; }
// Gives the same null answer under a second name. Neither function calls the other, so a change to
// one does not reach the other.
VNX_EXPORT xa_switch_t *GetXaSwitch(void) { return nullptr; }
// The handle behind `out` is not written, and the caller's variable keeps its old value. The
// return code is the sole sign that no environment was obtained.
VNX_EXPORT SQLRETURN SQLGetXaEnv(SQLHENV *out) { return SQL_ERROR; }
// Behaves as SQLGetXaEnv does, for a connection handle: an error and an untouched `out`.
VNX_EXPORT SQLRETURN SQLGetXaConnect(SQLHDBC *out) { return SQL_ERROR; }
// Returns 0 without storing even a terminating NUL, whatever the size, so the buffer must not be
// read as a string after the call.
VNX_EXPORT int GetSetupDatabase(char *buffer, int size) { return 0; }
// The same contract as GetSetupDatabase: zero as the result and the buffer left as it was.
VNX_EXPORT int GetSetupRegistry(char *buffer, int size) { return 0; }
// Answers 1 where the two functions above answer 0. The argument is not read, so a null module
// gives the same result.
VNX_EXPORT int LibMain(void *module) { return 1; }
// Also a constant 1; the reason code has no influence.
VNX_EXPORT int WEP(int reason) { return 1; }

// From here on the entry points share one pattern: no argument is read, no output is written, and
// the result is SQL_ERROR. The parameter lists have to stay those of the ODBC headers, because
// functions with C linkage cannot be overloaded and a differing list would clash with the header's
// declaration.
VNX_EXPORT SQLRETURN SQL_API SQLColAttribute(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute, SQLSMALLINT BufferLength, SQLSMALLINT *StringLength, SQLLEN *NumericAttribute)
{
    return SQL_ERROR;
}

// The wide forms are separate functions that do not call the narrow ones. Here nothing is
// converted, so the two differ in their parameter types alone.
VNX_EXPORT SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT hstmt, SQLUSMALLINT iCol, SQLUSMALLINT iField, SQLPOINTER pCharAttr, SQLSMALLINT cbCharAttrMax, SQLSMALLINT *pcbCharAttr, SQLLEN *pNumAttr)
{
    return SQL_ERROR;
}

// The catalog functions take pairs of a text pointer and a length. Neither half is looked at, so a
// null name or an impossible length gives the same SQL_ERROR as a proper one.
VNX_EXPORT SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT hstmt, SQLCHAR *szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR *szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR *szTableName, SQLSMALLINT cbTableName, SQLCHAR *szColumnName, SQLSMALLINT cbColumnName)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT hstmt, SQLWCHAR *szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR *szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR *szTableName, SQLSMALLINT cbTableName, SQLWCHAR *szColumnName, SQLSMALLINT cbColumnName)
{
    return SQL_ERROR;
}

// No result set is opened on the statement, so there is nothing for a later fetch to return.
VNX_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT StatementHandle, SQLCHAR *CatalogName, SQLSMALLINT NameLength1, SQLCHAR *SchemaName, SQLSMALLINT NameLength2, SQLCHAR *TableName, SQLSMALLINT NameLength3, SQLCHAR *ColumnName, SQLSMALLINT NameLength4)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLColumnsW(SQLHSTMT hstmt, SQLWCHAR *szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR *szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR *szTableName, SQLSMALLINT cbTableName, SQLWCHAR *szColumnName, SQLSMALLINT cbColumnName)
{
    return SQL_ERROR;
}

// connect.cpp defines the same symbol. The two files are alternatives: linking both into one
// library would give duplicate definitions.
VNX_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR *ServerName, SQLSMALLINT NameLength1, SQLCHAR *UserName, SQLSMALLINT NameLength2, SQLCHAR *Authentication, SQLSMALLINT NameLength3)
{
    return SQL_ERROR;
}

// The password is neither copied nor read, so there is no copy to wipe as there is in connect.cpp.
VNX_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC hdbc, SQLWCHAR *szDSN, SQLSMALLINT cbDSN, SQLWCHAR *szUID, SQLSMALLINT cbUID, SQLWCHAR *szAuthStr, SQLSMALLINT cbAuthStr)
{
    return SQL_ERROR;
}

// Name, type, size, digits and nullability are all outputs, and all keep the caller's old values.
// A caller must test the result before it uses any of them.
VNX_EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLCHAR *ColumnName, SQLSMALLINT BufferLength, SQLSMALLINT *NameLength, SQLSMALLINT *DataType, SQLULEN *ColumnSize, SQLSMALLINT *DecimalDigits, SQLSMALLINT *Nullable)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLWCHAR *szColName, SQLSMALLINT cbColNameMax, SQLSMALLINT *pcbColName, SQLSMALLINT *pfSqlType, SQLULEN *pcbColDef, SQLSMALLINT *pibScale, SQLSMALLINT *pfNullable)
{
    return SQL_ERROR;
}

// No dialog is shown and no completed connection string is returned: hwnd and fDriverCompletion
// are ignored, and *pcbConnStrOut is not set.
VNX_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR *szConnStrIn, SQLSMALLINT cbConnStrIn, SQLCHAR *szConnStrOut, SQLSMALLINT cbConnStrOutMax, SQLSMALLINT *pcbConnStrOut, SQLUSMALLINT fDriverCompletion)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC hdbc, SQLHWND hwnd, SQLWCHAR *szConnStrIn, SQLSMALLINT cbConnStrIn, SQLWCHAR *szConnStrOut, SQLSMALLINT cbConnStrOutMax, SQLSMALLINT *pcbConnStrOut, SQLUSMALLINT fDriverCompletion)
{
    return SQL_ERROR;
}

// Even with three null handles the result is SQL_ERROR, where the function in diag.cpp answers
// SQL_INVALID_HANDLE. No state or message is stored, so the failure of another placeholder cannot
// be explained through this call.
VNX_EXPORT SQLRETURN SQL_API SQLError(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle, SQLHSTMT StatementHandle, SQLCHAR *Sqlstate, SQLINTEGER *NativeError, SQLCHAR *MessageText, SQLSMALLINT BufferLength, SQLSMALLINT *TextLength)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLErrorW(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLWCHAR *szSqlState, SQLINTEGER *pfNativeError, SQLWCHAR *szErrorMsg, SQLSMALLINT cbErrorMsgMax, SQLSMALLINT *pcbErrorMsg)
{
    return SQL_ERROR;
}

// The statement text is not parsed or sent anywhere, so a failed call here has had no effect on
// any data.
VNX_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR *StatementText, SQLINTEGER TextLength)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT hstmt, SQLWCHAR *szSqlStr, SQLINTEGER cbSqlStr)
{
    return SQL_ERROR;
}

// Twelve text arguments in two groups, the primary key table first and the foreign key table
// second. The order matters to callers even though nothing is read here, since it is part of the
// exported interface.
VNX_EXPORT SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR *szPkCatalogName, SQLSMALLINT cbPkCatalogName, SQLCHAR *szPkSchemaName, SQLSMALLINT cbPkSchemaName, SQLCHAR *szPkTableName, SQLSMALLINT cbPkTableName, SQLCHAR *szFkCatalogName, SQLSMALLINT cbFkCatalogName, SQLCHAR *szFkSchemaName, SQLSMALLINT cbFkSchemaName, SQLCHAR *szFkTableName, SQLSMALLINT cbFkTableName)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT hstmt, SQLWCHAR *szPkCatalogName, SQLSMALLINT cbPkCatalogName, SQLWCHAR *szPkSchemaName, SQLSMALLINT cbPkSchemaName, SQLWCHAR *szPkTableName, SQLSMALLINT cbPkTableName, SQLWCHAR *szFkCatalogName, SQLSMALLINT cbFkCatalogName, SQLWCHAR *szFkSchemaName, SQLSMALLINT cbFkSchemaName, SQLWCHAR *szFkTableName, SQLSMALLINT cbFkTableName)
{
    return SQL_ERROR;
}

// *Value and *StringLength stay as they were, so a caller that wants a default on failure can
// store it beforehand.
VNX_EXPORT SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength, SQLINTEGER *StringLength)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValueMax, SQLINTEGER *pcbValue)
{
    return SQL_ERROR;
}

// The older form has no length pointer, which leaves the return code as the one result.
VNX_EXPORT SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC ConnectionHandle, SQLUSMALLINT Option, SQLPOINTER Value)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLPOINTER pvParam)
{
    return SQL_ERROR;
}

// No name is generated for the statement, and *NameLength is not set to zero.
VNX_EXPORT SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT StatementHandle, SQLCHAR *CursorName, SQLSMALLINT BufferLength, SQLSMALLINT *NameLength)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT hstmt, SQLWCHAR *szCursor, SQLSMALLINT cbCursorMax, SQLSMALLINT *pcbCursor)
{
    return SQL_ERROR;
}

// Defined in descriptor.cpp too, like the other descriptor functions, so the rule about linking
// just one of the two definitions holds for them as well.
VNX_EXPORT SQLRETURN SQL_API SQLGetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier, SQLPOINTER Value, SQLINTEGER BufferLength, SQLINTEGER *StringLength)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC hdesc, SQLSMALLINT iRecord, SQLSMALLINT iField, SQLPOINTER rgbValue, SQLINTEGER cbValueMax, SQLINTEGER *pcbValue)
{
    return SQL_ERROR;
}

// None of the outputs is cleared. A caller that loops over records must stop on the result and not
// on the contents of Name or Type.
VNX_EXPORT SQLRETURN SQL_API SQLGetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLCHAR *Name, SQLSMALLINT BufferLength, SQLSMALLINT *StringLength, SQLSMALLINT *Type, SQLSMALLINT *SubType, SQLLEN *Length, SQLSMALLINT *Precision, SQLSMALLINT *Scale, SQLSMALLINT *Nullable)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC hdesc, SQLSMALLINT iRecord, SQLWCHAR *szName, SQLSMALLINT cbNameMax, SQLSMALLINT *pcbName, SQLSMALLINT *pfType, SQLSMALLINT *pfSubType, SQLLEN *pLength, SQLSMALLINT *pPrecision, SQLSMALLINT *pScale, SQLSMALLINT *pNullable)
{
    return SQL_ERROR;
}

// HandleType is not examined, so a known and an unknown type both end in SQL_ERROR.
VNX_EXPORT SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber, SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo, SQLSMALLINT BufferLength, SQLSMALLINT *StringLength)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT fHandleType, SQLHANDLE handle, SQLSMALLINT iRecord, SQLSMALLINT fDiagField, SQLPOINTER rgbDiagInfo, SQLSMALLINT cbDiagInfoMax, SQLSMALLINT *pcbDiagInfo)
{
    return SQL_ERROR;
}

// The result is SQL_ERROR for each record number, not SQL_NO_DATA. SQLSTATE and message buffers
// are left without a terminating NUL.
VNX_EXPORT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber, SQLCHAR *Sqlstate, SQLINTEGER *NativeError, SQLCHAR *MessageText, SQLSMALLINT BufferLength, SQLSMALLINT *TextLength)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT fHandleType, SQLHANDLE handle, SQLSMALLINT iRecord, SQLWCHAR *szSqlState, SQLINTEGER *pfNativeError, SQLWCHAR *szErrorMsg, SQLSMALLINT cbErrorMsgMax, SQLSMALLINT *pcbErrorMsg)
{
    return SQL_ERROR;
}

// InfoValue is untyped and may be meant for text or a number; in both cases it is left alone.
VNX_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue, SQLSMALLINT BufferLength, SQLSMALLINT *StringLength)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue, SQLSMALLINT cbInfoValueMax, SQLSMALLINT *pcbInfoValue)
{
    return SQL_ERROR;
}

// Statement attributes have no stored values here, so there is not even a default to report.
VNX_EXPORT SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength, SQLINTEGER *StringLength)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValueMax, SQLINTEGER *pcbValue)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT DataType)
{
    return SQL_ERROR;
}

// Takes the same arguments as the narrow form, since the call passes no text; the W in the name is
// the only difference in the interface.
VNX_EXPORT SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT StatementHandle, SQLSMALLINT DataType)
{
    return SQL_ERROR;
}

// The SQL text is not echoed to the output buffer, so a caller cannot fall back on szSqlStr after
// a failure.
VNX_EXPORT SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR *szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLCHAR *szSqlStr, SQLINTEGER cbSqlStrMax, SQLINTEGER *pcbSqlStr)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR *szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLWCHAR *szSqlStr, SQLINTEGER cbSqlStrMax, SQLINTEGER *pcbSqlStr)
{
    return SQL_ERROR;
}

// Nothing is kept of the text, and a later SQLExecute fails in the same way as it would without
// this call.
VNX_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR *StatementText, SQLINTEGER TextLength)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLPrepareW(SQLHSTMT hstmt, SQLWCHAR *szSqlStr, SQLINTEGER cbSqlStr)
{
    return SQL_ERROR;
}

// Like the other catalog functions, it fails before any name is considered, so an unknown table
// and an existing one cannot be told apart.
VNX_EXPORT SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR *szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR *szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR *szTableName, SQLSMALLINT cbTableName)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT hstmt, SQLWCHAR *szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR *szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR *szTableName, SQLSMALLINT cbTableName)
{
    return SQL_ERROR;
}

// The fourth name is a column of the procedure; it is ignored along with the first three.
VNX_EXPORT SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT hstmt, SQLCHAR *szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR *szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR *szProcName, SQLSMALLINT cbProcName, SQLCHAR *szColumnName, SQLSMALLINT cbColumnName)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT hstmt, SQLWCHAR *szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR *szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR *szProcName, SQLSMALLINT cbProcName, SQLWCHAR *szColumnName, SQLSMALLINT cbColumnName)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLProcedures(SQLHSTMT hstmt, SQLCHAR *szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR *szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR *szProcName, SQLSMALLINT cbProcName)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLProceduresW(SQLHSTMT hstmt, SQLWCHAR *szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR *szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR *szProcName, SQLSMALLINT cbProcName)
{
    return SQL_ERROR;
}

// The value is not stored, so a following SQLGetConnectAttr cannot return it.
VNX_EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER StringLength)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValue)
{
    return SQL_ERROR;
}

// Present here without a condition, whereas connect.cpp compiles the narrow form only when
// VNX_UNICODE is zero or undefined.
VNX_EXPORT SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC ConnectionHandle, SQLUSMALLINT Option, SQLULEN Value)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLULEN vParam)
{
    return SQL_ERROR;
}

// The name is neither checked nor remembered, so setting the same name twice gives no different
// result.
VNX_EXPORT SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT StatementHandle, SQLCHAR *CursorName, SQLSMALLINT NameLength)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT hstmt, SQLWCHAR *szCursor, SQLSMALLINT cbCursor)
{
    return SQL_ERROR;
}

// Value may be an integer in a pointer or an address. Since it is not dereferenced, both kinds are
// harmless to pass.
VNX_EXPORT SQLRETURN SQL_API SQLSetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier, SQLPOINTER Value, SQLINTEGER BufferLength)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier, SQLPOINTER Value, SQLINTEGER BufferLength)
{
    return SQL_ERROR;
}

// The same holds for statement attributes, where many values are integers passed in the pointer.
VNX_EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER StringLength)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValueMax)
{
    return SQL_ERROR;
}

// IdentifierType, Scope and Nullable are not validated, so an out-of-range option gives the
// general error and not a specific one.
VNX_EXPORT SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType, SQLCHAR *CatalogName, SQLSMALLINT NameLength1, SQLCHAR *SchemaName, SQLSMALLINT NameLength2, SQLCHAR *TableName, SQLSMALLINT NameLength3, SQLUSMALLINT Scope, SQLUSMALLINT Nullable)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT hstmt, SQLUSMALLINT fColType, SQLWCHAR *szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR *szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR *szTableName, SQLSMALLINT cbTableName, SQLUSMALLINT fScope, SQLUSMALLINT fNullable)
{
    return SQL_ERROR;
}

// Unique and Reserved are ignored in the same way as the names.
VNX_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT StatementHandle, SQLCHAR *CatalogName, SQLSMALLINT NameLength1, SQLCHAR *SchemaName, SQLSMALLINT NameLength2, SQLCHAR *TableName, SQLSMALLINT NameLength3, SQLUSMALLINT Unique, SQLUSMALLINT Reserved)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT hstmt, SQLWCHAR *szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR *szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR *szTableName, SQLSMALLINT cbTableName, SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT hstmt, SQLCHAR *szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR *szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR *szTableName, SQLSMALLINT cbTableName)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT hstmt, SQLWCHAR *szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR *szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR *szTableName, SQLSMALLINT cbTableName)
{
    return SQL_ERROR;
}

// TableType is a fourth text argument beside the three names; it is not split into a list of
// types.
VNX_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT StatementHandle, SQLCHAR *CatalogName, SQLSMALLINT NameLength1, SQLCHAR *SchemaName, SQLSMALLINT NameLength2, SQLCHAR *TableName, SQLSMALLINT NameLength3, SQLCHAR *TableType, SQLSMALLINT NameLength4)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLTablesW(SQLHSTMT hstmt, SQLWCHAR *szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR *szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR *szTableName, SQLSMALLINT cbTableName, SQLWCHAR *szTableType, SQLSMALLINT cbTableType)
{
    return SQL_ERROR;
}

// No connection object is created and *ConnectionHandle is not written. A caller has to initialise
// its variable itself if it means to test it later.
VNX_EXPORT SQLRETURN SQL_API SQLAllocConnect(SQLHENV EnvironmentHandle, SQLHDBC *ConnectionHandle)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLAllocEnv(SQLHENV *EnvironmentHandle)
{
    return SQL_ERROR;
}

// One function for each kind of handle, told apart by HandleType, which is not read. With no
// handle produced here, a caller has none from this library to pass to the functions below.
VNX_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE *OutputHandle)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLAllocStmt(SQLHDBC ConnectionHandle, SQLHSTMT *StatementHandle)
{
    return SQL_ERROR;
}

// No address is remembered, so the caller may release TargetValue and StrLen_or_Ind right after
// the call. A real binding would need them to stay valid until the fetch.
VNX_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType, SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN *StrLen_or_Ind)
{
    return SQL_ERROR;
}

// The same goes for rgbValue and pcbValue: nothing is deferred to the time of execution.
VNX_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType, SQLSMALLINT fCType, SQLSMALLINT fSqlType, SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax, SQLLEN *pcbValue)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLBulkOperations(SQLHSTMT StatementHandle, SQLSMALLINT Operation)
{
    return SQL_ERROR;
}

// No state is shared between these functions, so a call from a second thread has nothing to
// interrupt.
VNX_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT StatementHandle)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT StatementHandle)
{
    return SQL_ERROR;
}

// Both handles are ignored, and the target descriptor keeps its contents.
VNX_EXPORT SQLRETURN SQL_API SQLCopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT *pfSqlType, SQLULEN *pcbParamDef, SQLSMALLINT *pibScale, SQLSMALLINT *pfNullable)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle)
{
    return SQL_ERROR;
}

// Nothing is committed or rolled back, and CompletionType is not checked for a valid value.
VNX_EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT StatementHandle)
{
    return SQL_ERROR;
}

// *pcrow and the row status array are left unset, so they must not be used to count rows after the
// error.
VNX_EXPORT SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN *pcrow, SQLUSMALLINT *rgfRowStatus)
{
    return SQL_ERROR;
}

// The result is SQL_ERROR and not SQL_NO_DATA, so a fetch loop that tells the two apart sees a
// failure instead of an empty result.
VNX_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT StatementHandle)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation, SQLLEN FetchOffset)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLFreeConnect(SQLHDBC ConnectionHandle)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLFreeEnv(SQLHENV EnvironmentHandle)
{
    return SQL_ERROR;
}

// Frees nothing. By the ODBC rules a handle stays valid when this call returns SQL_ERROR.
VNX_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option)
{
    return SQL_ERROR;
}

// Neither the data nor the length indicator is written, so a NULL column cannot be recognised from
// *StrLen_or_Ind.
VNX_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType, SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN *StrLen_or_Ind)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength, SQLINTEGER *StringLength)
{
    return SQL_ERROR;
}

// The array or value behind Supported is not filled, so a caller cannot learn from it which
// functions work.
VNX_EXPORT SQLRETURN SQL_API SQLGetFunctions(SQLHDBC ConnectionHandle, SQLUSMALLINT FunctionId, SQLUSMALLINT *Supported)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLPOINTER Value)
{
    return SQL_ERROR;
}

// SQL_ERROR again and not SQL_NO_DATA, which would mean that the results had been read to the end.
VNX_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT *pcpar)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT *ColumnCount)
{
    return SQL_ERROR;
}

// SQL_NEED_DATA is not returned, so the exchange in which a caller supplies values through
// SQLPutData does not begin.
VNX_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER *Value)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLParamOptions(SQLHSTMT hstmt, SQLULEN crow, SQLULEN *pirow)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind)
{
    return SQL_ERROR;
}

// *RowCount keeps its earlier value; it is not set to -1 or 0.
VNX_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT StatementHandle, SQLLEN *RowCount)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLSetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT Type, SQLSMALLINT SubType, SQLLEN Length, SQLSMALLINT Precision, SQLSMALLINT Scale, SQLPOINTER Data, SQLLEN *StringLength, SQLLEN *Indicator)
{
    return SQL_ERROR;
}

// Also fails for the ODBC version, which applications usually set on a new environment before they
// allocate a connection.
VNX_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER StringLength)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLSetParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber, SQLSMALLINT ValueType, SQLSMALLINT ParameterType, SQLULEN LengthPrecision, SQLSMALLINT ParameterScale, SQLPOINTER ParameterValue, SQLLEN *StrLen_or_Ind)
{
    return SQL_ERROR;
}

// The row is declared with the header's SQLSETPOSIROW because its width depends on the platform; a
// fixed integer type could clash with the header's prototype.
VNX_EXPORT SQLRETURN SQL_API SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow, SQLUSMALLINT fOption, SQLUSMALLINT fLock)
{
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLULEN Value)
{
    return SQL_ERROR;
}

// The older counterpart of SQLEndTran, with two handles in place of a handle type. Neither handle
// is given precedence, since neither is read.
VNX_EXPORT SQLRETURN SQL_API SQLTransact(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle, SQLUSMALLINT CompletionType)
{
    return SQL_ERROR;
}
