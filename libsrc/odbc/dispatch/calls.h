// The call descriptors: one static record per (call, handle kind), 129 in
// all.  The narrow and wide forms X and XW of a call have descriptors of
// their own (their own trace name) that share one implementation; a call that
// accepts several handle types has one descriptor per type.  The diagnostic
// calls and SQLAllocHandle(SQL_HANDLE_ENV) leave the handle's diagnostics as
// they are (cd_clearDiag 0); every other call empties them first.
#pragma once

#include "odbc/connect/conn_attr.h"
#include "odbc/diag/diag.h"
#include "odbc/dispatch/dispatch.h"
#include "odbc/connect/drvconnect.h"
#include "odbc/connect/env.h"
#include "odbc/stmt/getfunctions.h"
#include "odbc/stmt/getinfo.h"
#include "odbc/dispatch/handle_alloc.h"
#include "odbc/desc/bindings.h"
#include "odbc/stmt/catalog.h"
#include "odbc/stmt/cursor_name.h"
#include "odbc/stmt/data_at_exec.h"
#include "odbc/results/fetch_scroll.h"
#include "odbc/stmt/positioned.h"
#include "odbc/stmt/prepare.h"
#include "odbc/stmt/stmt_exec.h"
#include "odbc/results/stmt_fetch.h"
#include "odbc/stmt/typeinfo.h"
#include "odbc/desc/colattr.h"
#include "odbc/desc/desc_copy.h"
#include "odbc/desc/desc_field.h"
#include "odbc/dispatch/pending.h"
#include "odbc/stmt/stmt.h"
#include "odbc/stmt/stmt_attr.h"
#include "odbc/stmt/transact.h"

#include <array>

namespace calls {

// Trace formats shared by several descriptors.
inline constexpr const char *kFmtNone = "";
// The formats are printf-style, so the number, order and types of the conversions must agree with
// what the argument structure's trace function supplies. None of the shared formats has a %s:
// caller text shows up as a number and a length, not as content.
inline constexpr const char *kFmtError =
    "szSqlState=%lX pfNativeError=%lX\nszErrorMsg=%lX cbErrorMsgMax=%d pcbErrorMsg=%lX";
// Serves the narrow and wide records of four handle kinds, so a change here alters the trace of
// eight calls.
inline constexpr const char *kFmtGetDiagField =
    "RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX BufferLength=%d StringLengthPtr=%lX";
// The outputs appear as addresses, because the trace describes the arguments of the call and not
// the record that was found.
inline constexpr const char *kFmtGetDiagRec =
    "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, "
    "TextLengthPtr=%lX";
inline constexpr const char *kFmtDriverConnect =
    "HWND=%p szConnStrIn=%lX cbConnStrIn=%d szConnStrOut=%lX cbConnStrOutMax=%d "
    "pcbConnStrOutMax=%lX fDriverCompletion=%u";
// Differs from kFmtDriverConnect only in the conversion for the window handle. It belongs with
// DriverConnectArgs::traceWide, which kCallDriverConnectW names; the two formats are not
// interchangeable, since %p takes a pointer and %x an unsigned int.
inline constexpr const char *kFmtDriverConnectW =
    "HWND=%x szConnStrIn=%lX cbConnStrIn=%d szConnStrOut=%lX cbConnStrOutMax=%d "
    "pcbConnStrOutMax=%lX fDriverCompletion=%u";
// The password is written as "***", never as its value or its address.
inline constexpr const char *kFmtConnect =
    "szDSN=%lX cbDSN=%d szUID=%lX cbUID=%d szAuthStr=*** cbAuthStr=%d";
// Shared by environment, connection and statement attributes. ValuePtr is written in hexadecimal
// because ODBC passes either an integer or an address through it, depending on the attribute.
inline constexpr const char *kFmtSetAttr = "Attribute=%ld ValuePtr=%lX StringLength=%ld";
// One conversion more than kFmtSetAttr: a read also has a place for the returned length.
inline constexpr const char *kFmtGetAttr =
    "Attribute=%ld ValuePtr=%lX BufferLength=%ld, StringLengthPtr=%lX";
// The older option calls have no length argument, so the value is written as a plain unsigned
// number even where the option takes a string.
inline constexpr const char *kFmtSetOption = "fOption=%u vParam=%lu";
inline constexpr const char *kFmtGetOption = "fOption=%u pvParam=%lX";
// The information value can be a string or a number by type, so the trace gives its address and
// leaves the type to fInfoType.
inline constexpr const char *kFmtGetInfo =
    "fInfoType=%u rgbInfoValue=%lX cbInfoValueMax=%d pcbInfoValue=%lX";
// Both the input and the output text have a length of their own, written with %ld, unlike the %d
// lengths of the catalog formats.
inline constexpr const char *kFmtNativeSql =
    "szSqlIn=%lX cbSqlIn=%ld szSqlStr=%lX cbSqlStrMax=%ld pcbSqlStr=%lX";
// Fits both GetData and BindCol, which take the same five arguments: column, C type, buffer,
// buffer size and length pointer.
inline constexpr const char *kFmtColumnData =
    "icol=%u fCType=%d rgbValue=%lX cbValueMax=%ld pcbValue=%lX";
// Ends with two outputs: pcbDesc for the length of a text attribute and pfDesc for a numeric one.
inline constexpr const char *kFmtColAttribute =
    "icol=%u fDescType=%u rgbDesc=%lX cbDescMax=%d pcbDesc=%lX pfDesc=%lX";
// Three names as address and length pairs, for the calls that identify one table and need nothing
// more.
inline constexpr const char *kFmtCatalog3 =
    "szCatalogName=%lX cbCatalogName=%d szSchemaName=%lX cbSchemaName=%d\n"
    "szTableName=%lX cbTableName=%d";
// Adds a column name to the three names of kFmtCatalog3; used for columns and for column
// privileges.
inline constexpr const char *kFmtColumns =
    "szCatalogName=%lX cbCatalogName=%d szSchemaName=%lX cbSchemaName=%d\n"
    "szTableName=%lX cbTableName=%d szColumnName=%lX cbColumnName=%d";
// The fourth pair is the table type list, which is why Tables cannot share kFmtColumns although
// the conversions are the same.
inline constexpr const char *kFmtTables =
    "szCatalogName=%lX cbCatalogName=%d szSchemaName=%lX cbSchemaName=%d\n"
    "szTableName=%lX cbTableName=%d szTableType=%lX cbTableType=%d";
// Keeps the shape of kFmtCatalog3 but labels the third name as a procedure, so the trace shows
// what was asked for.
inline constexpr const char *kFmtProcedures =
    "szCatalogName=%lX cbCatalogName=%d szSchemaName=%lX cbSchemaName=%d\n"
    "szProcName=%lX cbProcName=%d";
inline constexpr const char *kFmtProcedureColumns =
    "szCatalogName=%lX cbCatalogName=%d szSchemaName=%lX cbSchemaName=%d\n"
    "szProcName=%lX cbProcName=%d szColumnName=%lX cbColumnName=%d";
// Twelve conversions in six pairs: the primary key table's names come first, then those of the
// foreign key table. Swapping the halves would still print, but with misleading labels.
inline constexpr const char *kFmtForeignKeys =
    "szPkCatalogName=%lX cbPkCatalogName=%d szPkSchemaName=%lX cbPkSchemaName=%d\n"
    "szPkTableName=%lX cbPkTableName=%d szFkCatalogName=%lX cbFkCatalogName=%d\n"
    "szFkSchemaName=%lX cbFkSchemaName=%d szFkTableName=%lX cbFkTableName=%d";
// Here the numbers stand on both sides of the names: the column type comes first, the scope and
// nullability last.
inline constexpr const char *kFmtSpecialColumns =
    "fColType=%u szTableQual=%lX cbTableQual=%d szTableOwner=%lX cbTableOwner=%d "
    "szTableName=%lX cbTableName=%d fScope=%u fNullable==%u";
// The two trailing numbers choose between unique and all indexes and say how exact the statistics
// must be.
inline constexpr const char *kFmtStatistics =
    "szCatalogName=%lX cbCatalogName=%d szSchemaName=%lX cbSchemaName=%d\n"
    "szTableName=%lX cbTableName=%d fUnique=%u fAccuracy=%u";
// Apart from the column number and the name buffer's size, the arguments are outputs, shown as
// addresses.
inline constexpr const char *kFmtDescribeCol =
    "icol=%u szColName=%lX cbColNameMax=%d pcbColName=%lX\n"
    "pfSqlType=%lX pcbColDef=%lX pibScale=%lX pfNullable=%lX";
// Shared by Prepare and ExecDirect. The statement text itself stays out of the trace; its address
// and length are enough to match it with the caller.
inline constexpr const char *kFmtSqlText = "szSqlStr=%lX cbSqlStr=%ld";
// Has a length pointer that kFmtSetCursorName lacks, as only the reading call returns a length.
inline constexpr const char *kFmtGetCursorName = "szCursor=%lX cbCursorMax=%d pcbCursor=%lX";
inline constexpr const char *kFmtSetCursorName = "szCursor=%lX cbCursor=%d";
// The field value is traced by address because its type depends on FieldIdentifier.
inline constexpr const char *kFmtGetDescField =
    "RecNumber=%d FieldIdentifier=%d ValuePtr=%lX BufferLength=%ld StringLengthPtr=%lX";
inline constexpr const char *kFmtSetDescField =
    "RecNumber=%d FieldIdentifier=%d ValuePtr=%lX BufferLength=%ld";
// Ten arguments over two lines, the record number and the name buffer first and then the addresses
// of the numeric outputs.
inline constexpr const char *kFmtGetDescRec =
    "RecNumber=%d Name=%lX BufferLength=%d StringLengthPtr=%lX\nTypePtr=%lX SubTypePtr=%lX "
    "LengthPtr=%lX PrecisionPtr=%lX ScalePtr=%lX NullablePtr=%lX";

// A variable template: each Args type gives its own function pointer to PendingImpl for a
// statement. The two below do the same for connections and descriptors, so the handle type is
// fixed by the name used.
template <class Args>
inline constexpr auto PendingStmt = &PendingImpl<Stmt, Args>;
template <class Args>
inline constexpr auto PendingConn = &PendingImpl<Conn, Args>;
template <class Args>
inline constexpr auto PendingDesc = &PendingImpl<Desc, Args>;

}  // namespace calls

// Kind 1: no handle.
inline constexpr auto kCallAllocHandleEnv =
    MakeCall<AllocHandleEnvImpl>("AllocHandle", "handleType=1", 0);
// Has an implementation separate from the AllocHandle route and traces the address that receives
// the new environment.
inline constexpr auto kCallAllocEnv = MakeCall<AllocEnvImpl>("AllocEnv", "phenv=%lX", 1);

// Kind 2: environment.
inline constexpr auto kCallFreeHandleEnv = MakeCall<FreeHandleEnvImpl>("FreeHandle", "handleType=1", 1);
// In a MakeCall the template argument is the implementation; the function arguments are the trace
// name, the trace format and the flag that empties the handle's diagnostics. A wrong flag on a
// diagnostic call would erase what it is about to report.
inline constexpr auto kCallSetEnvAttr = MakeCall<SetEnvAttrImpl>("SetEnvAttr", calls::kFmtSetAttr, 1);
inline constexpr auto kCallGetEnvAttr = MakeCall<GetEnvAttrImpl>("GetEnvAttr", calls::kFmtGetAttr, 1);
// Filed by the handle that is passed in, not by the one that is created: a connection is allocated
// from an environment. The handleType=2 in the trace is fixed text for the new handle's type, so
// this format has no conversion.
inline constexpr auto kCallAllocHandleDbc =
    MakeCall<AllocHandleDbcImpl>("AllocHandle", "handleType=2", 1);
// The flag is 0, so the error is still there when ErrorImpl consumes it. The W record below uses
// the same implementation, which writes byte text in either case.
inline constexpr auto kCallErrorEnv = MakeCall<ErrorEnvImpl>("Error", calls::kFmtError, 0);
inline constexpr auto kCallErrorWEnv = MakeCall<ErrorEnvImpl>("ErrorW", calls::kFmtError, 0);
inline constexpr auto kCallAllocConnect = MakeCall<AllocConnectImpl>("AllocConnect", "phdbc=%lX", 1);
// Transact has a record and an implementation for the environment, connection, statement and
// descriptor kinds, under one trace name.
inline constexpr auto kCallTransactEnv = MakeCall<TransactEnvImpl>("Transact", "fType=%u", 1);
// Takes nothing but the handle, hence the empty format. FreeHandle on an environment has its own
// implementation and record.
inline constexpr auto kCallFreeEnv = MakeCall<FreeEnvImpl>("FreeEnv", calls::kFmtNone, 1);
// GetDiagField is the diagnostic call whose implementation looks at the character form itself:
// CopyTextField tests a.form, so the narrow and wide records can share it.
inline constexpr auto kCallGetDiagFieldEnv =
    MakeCall<GetDiagFieldEnvImpl>("GetDiagField", calls::kFmtGetDiagField, 0);
inline constexpr auto kCallGetDiagFieldWEnv =
    MakeCall<GetDiagFieldEnvImpl>("GetDiagFieldW", calls::kFmtGetDiagField, 0);
// Reading must not change the queue, so the flag is 0 and the same record can be fetched
// repeatedly.
inline constexpr auto kCallGetDiagRecEnv =
    MakeCall<GetDiagRecEnvImpl>("GetDiagRec", calls::kFmtGetDiagRec, 0);
inline constexpr auto kCallGetDiagRecWEnv =
    MakeCall<GetDiagRecEnvImpl>("GetDiagRecW", calls::kFmtGetDiagRec, 0);

// Kind 3: connection.
inline constexpr auto kCallDriverConnect =
    MakeCall<DriverConnectImpl>("DriverConnect", calls::kFmtDriverConnect, 1);
// Names a second template argument, the trace function for the wide form. The other records in
// this header leave it at its default.
inline constexpr auto kCallDriverConnectW =
    MakeCall<DriverConnectImpl, &DriverConnectArgs::traceWide>("DriverConnectW",
                                                               calls::kFmtDriverConnectW, 1);
// For FreeHandle the fixed handleType is that of the handle being released, so kind and text
// agree; for AllocHandle they differ.
inline constexpr auto kCallFreeHandleDbc = MakeCall<FreeHandleDbcImpl>("FreeHandle", "handleType=2", 1);
// Statements and descriptors are both allocated from a connection, so these two records stand here
// and not under their own kinds.
inline constexpr auto kCallAllocHandleStmt =
    MakeCall<AllocHandleStmtImpl>("AllocHandle", "handleType=3", 1);
inline constexpr auto kCallAllocHandleDesc =
    MakeCall<AllocHandleDescImpl>("AllocHandle", "handleType=4", 1);
// Ends the session but not the handle, which FreeConnect or FreeHandle releases.
inline constexpr auto kCallDisconnect = MakeCall<DisconnectImpl>("Disconnect", calls::kFmtNone, 1);
inline constexpr auto kCallErrorDbc = MakeCall<ErrorDbcImpl>("Error", calls::kFmtError, 0);
inline constexpr auto kCallErrorWDbc = MakeCall<ErrorDbcImpl>("ErrorW", calls::kFmtError, 0);
inline constexpr auto kCallAllocStmt = MakeCall<AllocStmtImpl>("AllocStmt", "phstmt=%lX", 1);
// Both forms must keep kFmtConnect, which masks the password; a general format would put its
// address into the trace.
inline constexpr auto kCallConnect = MakeCall<ConnectImpl>("Connect", calls::kFmtConnect, 1);
inline constexpr auto kCallConnectW = MakeCall<ConnectImpl>("ConnectW", calls::kFmtConnect, 1);
inline constexpr auto kCallTransactDbc = MakeCall<TransactDbcImpl>("Transact", "fType=%u", 1);
// Empties the connection's diagnostics before the attempt, so what is found after a refused
// release belongs to that attempt.
inline constexpr auto kCallFreeConnect = MakeCall<FreeConnectImpl>("FreeConnect", calls::kFmtNone, 1);
// The option calls are the ODBC 2 counterparts of the attribute calls below and have
// implementations of their own, so a change to one family does not reach the other by itself.
inline constexpr auto kCallSetConnectOption =
    MakeCall<SetConnectOptionImpl>("SetConnectOption", calls::kFmtSetOption, 1);
inline constexpr auto kCallGetConnectOption =
    MakeCall<GetConnectOptionImpl>("GetConnectOption", calls::kFmtGetOption, 1);
inline constexpr auto kCallSetConnectOptionW =
    MakeCall<SetConnectOptionImpl>("SetConnectOptionW", calls::kFmtSetOption, 1);
inline constexpr auto kCallGetConnectOptionW =
    MakeCall<GetConnectOptionImpl>("GetConnectOptionW", calls::kFmtGetOption, 1);
// The attribute forms carry a string length, which the option forms lack, and so need the longer
// format.
inline constexpr auto kCallSetConnectAttr =
    MakeCall<SetConnectAttrImpl>("SetConnectAttr", calls::kFmtSetAttr, 1);
inline constexpr auto kCallGetConnectAttr =
    MakeCall<GetConnectAttrImpl>("GetConnectAttr", calls::kFmtGetAttr, 1);
inline constexpr auto kCallSetConnectAttrW =
    MakeCall<SetConnectAttrImpl>("SetConnectAttrW", calls::kFmtSetAttr, 1);
inline constexpr auto kCallGetConnectAttrW =
    MakeCall<GetConnectAttrImpl>("GetConnectAttrW", calls::kFmtGetAttr, 1);
// A connection can be asked for diagnostics while its own call runs; DiagSourceOf then offers the
// refusal kept for calls made beside it.
inline constexpr auto kCallGetDiagFieldDbc =
    MakeCall<GetDiagFieldDbcImpl>("GetDiagField", calls::kFmtGetDiagField, 0);
inline constexpr auto kCallGetDiagFieldWDbc =
    MakeCall<GetDiagFieldDbcImpl>("GetDiagFieldW", calls::kFmtGetDiagField, 0);
inline constexpr auto kCallGetDiagRecDbc =
    MakeCall<GetDiagRecDbcImpl>("GetDiagRec", calls::kFmtGetDiagRec, 0);
inline constexpr auto kCallGetDiagRecWDbc =
    MakeCall<GetDiagRecDbcImpl>("GetDiagRecW", calls::kFmtGetDiagRec, 0);
// There is no W record, since neither the function number nor the result involves text.
inline constexpr auto kCallGetFunctions =
    MakeCall<GetFunctionsImpl>("GetFunctions", "fFunction=%u pfExists=%lX", 1);
// Although it only reads, this call empties the connection's diagnostics first. An application
// must fetch an earlier error before it asks for information.
inline constexpr auto kCallGetInfo =
    MakeCall<GetInfoImpl>("GetInfo", calls::kFmtGetInfo, 1);
inline constexpr auto kCallGetInfoW =
    MakeCall<GetInfoImpl>("GetInfoW", calls::kFmtGetInfo, 1);
// Stands under the connection kind because the text is translated without a statement.
inline constexpr auto kCallNativeSql =
    MakeCall<NativeSqlImpl>("NativeSql", calls::kFmtNativeSql, 1);
inline constexpr auto kCallNativeSqlW =
    MakeCall<NativeSqlImpl>("NativeSqlW", calls::kFmtNativeSql, 1);

// Kind 4: statement.
inline constexpr auto kCallFreeHandleStmt =
    MakeCall<FreeHandleStmtImpl>("FreeHandle", "handleType=3", 1);
// Takes no arguments besides the handle; the buffers it fills were given earlier through BindCol
// or the descriptors.
inline constexpr auto kCallFetch = MakeCall<FetchImpl>("Fetch", calls::kFmtNone, 1);
// Has the same arguments as BindCol but delivers one column at once, whereas a binding takes
// effect on later fetches.
inline constexpr auto kCallGetData =
    MakeCall<GetDataImpl>("GetData", calls::kFmtColumnData, 1);
// The older form of BindParameter: seven arguments, with neither a parameter direction nor a
// buffer size.
inline constexpr auto kCallSetParam = MakeCall<SetParamImpl>(
    "SetParam",
    "ipar=%u fCType=%d fSqlType=%d cbColDef=%lu ibScale=%d rgbValue=%lX pcbValue=%lX", 1);
// Nine arguments. The two that SetParam lacks, fParamType and cbValueMax, are what output
// parameters depend on.
inline constexpr auto kCallBindParameter = MakeCall<BindParameterImpl>(
    "BindParameter",
    "ipar=%u fParamType=%d fCType=%d fSqlType=%d cbColDef=%lu ibScale=%d "
    "rgbValue=%lX cbValueMax=%ld pcbValue=%lX",
    1);
// Works in turn with PutData: ParamData names the parameter that needs data, and PutData supplies
// it, in pieces if need be.
inline constexpr auto kCallParamData =
    MakeCall<ParamDataImpl>("ParamData", "prgbValue=%lX", 1);
inline constexpr auto kCallPutData =
    MakeCall<PutDataImpl>("PutData", "rgbValue=%lX cbValue=%ld", 1);
// The four outputs follow the parameter number and are traced as addresses, as in DescribeCol but
// without a name.
inline constexpr auto kCallDescribeParam = MakeCall<DescribeParamImpl>(
    "DescribeParam", "ipar=%u pfSqlType=%lX pcbParamDef=%lX pibScale=%lX pfNullable=%lX", 1);
// No W records exist for the statement options, while the statement attributes below have them.
inline constexpr auto kCallSetStmtOption =
    MakeCall<SetStmtOptionImpl>("SetStmtOption", calls::kFmtSetOption, 1);
inline constexpr auto kCallGetStmtOption =
    MakeCall<GetStmtOptionImpl>("GetStmtOption", calls::kFmtGetOption, 1);
inline constexpr auto kCallGetStmtAttr =
    MakeCall<GetStmtAttrImpl>("GetStmtAttr", calls::kFmtGetAttr, 1);
inline constexpr auto kCallSetStmtAttr =
    MakeCall<SetStmtAttrImpl>("SetStmtAttr", calls::kFmtSetAttr, 1);
inline constexpr auto kCallGetStmtAttrW =
    MakeCall<GetStmtAttrImpl>("GetStmtAttrW", calls::kFmtGetAttr, 1);
inline constexpr auto kCallSetStmtAttrW =
    MakeCall<SetStmtAttrImpl>("SetStmtAttrW", calls::kFmtSetAttr, 1);
inline constexpr auto kCallBindCol =
    MakeCall<BindColImpl>("BindCol", calls::kFmtColumnData, 1);
// SQLError covers environments, connections and statements. Descriptors have no Error record, so
// their diagnostics are reached through GetDiagRec and GetDiagField.
inline constexpr auto kCallErrorStmt = MakeCall<ErrorStmtImpl>("Error", calls::kFmtError, 0);
inline constexpr auto kCallErrorWStmt = MakeCall<ErrorStmtImpl>("ErrorW", calls::kFmtError, 0);
// The offset is signed (%ld), because a relative or absolute fetch may count backwards.
inline constexpr auto kCallFetchScroll =
    MakeCall<FetchScrollImpl>("FetchScroll", "fOrient=%d, fOffset=%ld", 1);
// The row number is unsigned: in ODBC row 0 addresses the whole rowset and the others count from
// 1.
inline constexpr auto kCallSetPos =
    MakeCall<SetPosImpl>("SetPos", "irow=%lu fOption=%u fLock=%u", 1);
inline constexpr auto kCallBulkOperations =
    MakeCall<BulkOperationsImpl>("BulkOperations", "Operation=%d", 1);
// Runs what Prepare left on the statement, so no text appears in the trace.
inline constexpr auto kCallExecute = MakeCall<ExecuteImpl>("Execute", calls::kFmtNone, 1);
// The sole argument is a number, so the narrow and wide records differ only in their trace name.
inline constexpr auto kCallGetTypeInfo =
    MakeCall<GetTypeInfoImpl>("GetTypeInfo", "fSqlType=%d", 1);
inline constexpr auto kCallGetTypeInfoW =
    MakeCall<GetTypeInfoImpl>("GetTypeInfoW", "fSqlType=%d", 1);
// Unlike FetchScroll, it takes the addresses for the row count and the row status array as
// arguments, which makes the trace longer.
inline constexpr auto kCallExtendedFetch = MakeCall<ExtendedFetchImpl>(
    "ExtendedFetch", "fFetchType=%u irow=%ld pcrow=%lX rgfRowStatus=%lX", 1);
// Closes the cursor and nothing else; FreeStmt below has an fOption that selects what is released.
inline constexpr auto kCallCloseCursor =
    MakeCall<CloseCursorImpl>("CloseCursor", calls::kFmtNone, 1);
// ColAttributes is the ODBC 2 call and ColAttribute the ODBC 3 one. They share a format but not an
// implementation, and their names differ by one letter, so check which is meant before editing.
inline constexpr auto kCallColAttributes =
    MakeCall<ColAttributesImpl>("ColAttributes", calls::kFmtColAttribute, 1);
inline constexpr auto kCallColAttributesW =
    MakeCall<ColAttributesImpl>("ColAttributesW", calls::kFmtColAttribute, 1);
inline constexpr auto kCallColAttribute =
    MakeCall<ColAttributeImpl>("ColAttribute", calls::kFmtColAttribute, 1);
inline constexpr auto kCallColAttributeW =
    MakeCall<ColAttributeImpl>("ColAttributeW", calls::kFmtColAttribute, 1);
// Takes a column name as a fourth filter, so it uses the format of Columns and not that of
// TablePrivileges.
inline constexpr auto kCallColumnPrivileges =
    MakeCall<ColumnPrivilegesImpl>("ColumnPrivileges", calls::kFmtColumns, 1);
inline constexpr auto kCallColumnPrivilegesW =
    MakeCall<ColumnPrivilegesImpl>("ColumnPrivilegesW", calls::kFmtColumns, 1);
inline constexpr auto kCallColumns =
    MakeCall<ColumnsImpl>("Columns", calls::kFmtColumns, 1);
inline constexpr auto kCallColumnsW =
    MakeCall<ColumnsImpl>("ColumnsW", calls::kFmtColumns, 1);
inline constexpr auto kCallDescribeCol =
    MakeCall<DescribeColImpl>("DescribeCol", calls::kFmtDescribeCol, 1);
inline constexpr auto kCallDescribeColW =
    MakeCall<DescribeColImpl>("DescribeColW", calls::kFmtDescribeCol, 1);
// Carries the statement text itself, so it traces like Prepare although it also executes.
inline constexpr auto kCallExecDirect =
    MakeCall<ExecDirectImpl>("ExecDirect", calls::kFmtSqlText, 1);
inline constexpr auto kCallExecDirectW =
    MakeCall<ExecDirectImpl>("ExecDirectW", calls::kFmtSqlText, 1);
inline constexpr auto kCallForeignKeys =
    MakeCall<ForeignKeysImpl>("ForeignKeys", calls::kFmtForeignKeys, 1);
inline constexpr auto kCallForeignKeysW =
    MakeCall<ForeignKeysImpl>("ForeignKeysW", calls::kFmtForeignKeys, 1);
inline constexpr auto kCallFreeStmt = MakeCall<FreeStmtImpl>("FreeStmt", "fOption=%u", 1);
inline constexpr auto kCallGetCursorName =
    MakeCall<GetCursorNameImpl>("GetCursorName", calls::kFmtGetCursorName, 1);
inline constexpr auto kCallGetCursorNameW =
    MakeCall<GetCursorNameImpl>("GetCursorNameW", calls::kFmtGetCursorName, 1);
// The statement source is the one for which DiagGetField answers row counts, dynamic functions and
// row or column numbers; other kinds get SQL_ERROR for those.
inline constexpr auto kCallGetDiagFieldStmt =
    MakeCall<GetDiagFieldStmtImpl>("GetDiagField", calls::kFmtGetDiagField, 0);
inline constexpr auto kCallGetDiagFieldWStmt =
    MakeCall<GetDiagFieldStmtImpl>("GetDiagFieldW", calls::kFmtGetDiagField, 0);
inline constexpr auto kCallGetDiagRecStmt =
    MakeCall<GetDiagRecStmtImpl>("GetDiagRec", calls::kFmtGetDiagRec, 0);
inline constexpr auto kCallGetDiagRecWStmt =
    MakeCall<GetDiagRecStmtImpl>("GetDiagRecW", calls::kFmtGetDiagRec, 0);
// Moves the statement to its next result and has no arguments to trace.
inline constexpr auto kCallMoreResults =
    MakeCall<MoreResultsImpl>("MoreResults", calls::kFmtNone, 1);
inline constexpr auto kCallNumParams =
    MakeCall<NumParamsImpl>("NumParams", "pcpar=%lX", 1);
inline constexpr auto kCallNumResultCols =
    MakeCall<NumResultColsImpl>("NumResultCols", "pccol=%lX", 1);
// crow is the number of parameter sets and pirow the address that receives the current one.
inline constexpr auto kCallParamOptions =
    MakeCall<ParamOptionsImpl>("ParamOptions", "crow=%lu pirow=%lX", 1);
inline constexpr auto kCallPrepare =
    MakeCall<PrepareImpl>("Prepare", calls::kFmtSqlText, 1);
inline constexpr auto kCallPrepareW =
    MakeCall<PrepareImpl>("PrepareW", calls::kFmtSqlText, 1);
inline constexpr auto kCallPrimaryKeys =
    MakeCall<PrimaryKeysImpl>("PrimaryKeys", calls::kFmtCatalog3, 1);
inline constexpr auto kCallPrimaryKeysW =
    MakeCall<PrimaryKeysImpl>("PrimaryKeysW", calls::kFmtCatalog3, 1);
inline constexpr auto kCallProcedureColumns = MakeCall<ProcedureColumnsImpl>(
    "ProcedureColumns", calls::kFmtProcedureColumns, 1);
inline constexpr auto kCallProcedureColumnsW = MakeCall<ProcedureColumnsImpl>(
    "ProcedureColumnsW", calls::kFmtProcedureColumns, 1);
inline constexpr auto kCallProcedures =
    MakeCall<ProceduresImpl>("Procedures", calls::kFmtProcedures, 1);
inline constexpr auto kCallProceduresW =
    MakeCall<ProceduresImpl>("ProceduresW", calls::kFmtProcedures, 1);
// Empties the statement's diagnostics first, whereas SQL_DIAG_ROW_COUNT through GetDiagField
// obtains a count and leaves them in place.
inline constexpr auto kCallRowCount =
    MakeCall<RowCountImpl>("RowCount", "pcrow=%lX", 1);
inline constexpr auto kCallSetCursorName =
    MakeCall<SetCursorNameImpl>("SetCursorName", calls::kFmtSetCursorName, 1);
inline constexpr auto kCallSetCursorNameW =
    MakeCall<SetCursorNameImpl>("SetCursorNameW", calls::kFmtSetCursorName, 1);
inline constexpr auto kCallSpecialColumns = MakeCall<SpecialColumnsImpl>(
    "SpecialColumns", calls::kFmtSpecialColumns, 1);
inline constexpr auto kCallSpecialColumnsW = MakeCall<SpecialColumnsImpl>(
    "SpecialColumnsW", calls::kFmtSpecialColumns, 1);
inline constexpr auto kCallStatistics =
    MakeCall<StatisticsImpl>("Statistics", calls::kFmtStatistics, 1);
inline constexpr auto kCallStatisticsW =
    MakeCall<StatisticsImpl>("StatisticsW", calls::kFmtStatistics, 1);
// Privileges on whole tables need just the three names, as PrimaryKeys does.
inline constexpr auto kCallTablePrivileges =
    MakeCall<TablePrivilegesImpl>("TablePrivileges", calls::kFmtCatalog3, 1);
inline constexpr auto kCallTablePrivilegesW =
    MakeCall<TablePrivilegesImpl>("TablePrivilegesW", calls::kFmtCatalog3, 1);
inline constexpr auto kCallTables =
    MakeCall<TablesImpl>("Tables", calls::kFmtTables, 1);
inline constexpr auto kCallTablesW =
    MakeCall<TablesImpl>("TablesW", calls::kFmtTables, 1);
// Listed last in its kind here and in kAllCalls; keeping the two orders alike makes a forgotten
// entry easier to spot.
inline constexpr auto kCallTransactStmt = MakeCall<TransactStmtImpl>("Transact", "fType=%u", 1);

// Kind 5: descriptor.
inline constexpr auto kCallFreeHandleDesc =
    MakeCall<FreeHandleDescImpl>("FreeHandle", "handleType=4", 1);
// Reading a descriptor field empties the descriptor's diagnostics, in contrast to the GetDiagField
// records further down.
inline constexpr auto kCallGetDescField =
    MakeCall<GetDescFieldImpl>("GetDescField", calls::kFmtGetDescField, 1);
inline constexpr auto kCallSetDescField =
    MakeCall<SetDescFieldImpl>("SetDescField", calls::kFmtSetDescField, 1);
inline constexpr auto kCallGetDescFieldW =
    MakeCall<GetDescFieldImpl>("GetDescFieldW", calls::kFmtGetDescField, 1);
inline constexpr auto kCallSetDescFieldW =
    MakeCall<SetDescFieldImpl>("SetDescFieldW", calls::kFmtSetDescField, 1);
// The handle of the call is the source descriptor, and the trace adds the target, so both ends of
// the copy can be identified.
inline constexpr auto kCallCopyDesc =
    MakeCall<CopyDescImpl>("CopyDesc", "hDescTarget=%lX", 1);
// Has no W form, because the record it sets contains no name; GetDescRec returns one and therefore
// has both.
inline constexpr auto kCallSetDescRec = MakeCall<SetDescRecImpl>(
    "SetDescRec",
    "RecNumber=%d Type=%d SubType=%d Length=%ld Precision=%d Scale=%d\n"
    "DataPtr=%lX StringLengthPtr=%lX IndicatorPtr=%lX",
    1);
inline constexpr auto kCallGetDescRec =
    MakeCall<GetDescRecImpl>("GetDescRec", calls::kFmtGetDescRec, 1);
inline constexpr auto kCallGetDescRecW =
    MakeCall<GetDescRecImpl>("GetDescRecW", calls::kFmtGetDescRec, 1);
// While the descriptor's own call runs on another thread, DiagSourceOf gives these calls an empty
// source instead of its live queue.
inline constexpr auto kCallGetDiagFieldDesc =
    MakeCall<GetDiagFieldDescImpl>("GetDiagField", calls::kFmtGetDiagField, 0);
inline constexpr auto kCallGetDiagFieldWDesc =
    MakeCall<GetDiagFieldDescImpl>("GetDiagFieldW", calls::kFmtGetDiagField, 0);
inline constexpr auto kCallGetDiagRecDesc =
    MakeCall<GetDiagRecDescImpl>("GetDiagRec", calls::kFmtGetDiagRec, 0);
inline constexpr auto kCallGetDiagRecWDesc =
    MakeCall<GetDiagRecDescImpl>("GetDiagRecW", calls::kFmtGetDiagRec, 0);
// A new record must also be entered in kAllCalls below and its size of 129 raised. One entry too
// many does not compile, but one too few leaves a null pointer at the end of the array without a
// message.
inline constexpr auto kCallTransactDesc = MakeCall<TransactDescImpl>("Transact", "fType=%u", 1);

// Every descriptor, for the tests that walk them.
inline constexpr std::array<const CallDescriptor *, 129> kAllCalls{
    &kCallAllocHandleEnv.d, &kCallAllocEnv.d,

    &kCallFreeHandleEnv.d, &kCallSetEnvAttr.d, &kCallGetEnvAttr.d, &kCallAllocHandleDbc.d,
    &kCallErrorEnv.d, &kCallErrorWEnv.d, &kCallAllocConnect.d, &kCallTransactEnv.d,
    &kCallFreeEnv.d, &kCallGetDiagFieldEnv.d, &kCallGetDiagFieldWEnv.d, &kCallGetDiagRecEnv.d,
    &kCallGetDiagRecWEnv.d,

    &kCallDriverConnect.d, &kCallDriverConnectW.d, &kCallFreeHandleDbc.d,
    &kCallAllocHandleStmt.d, &kCallAllocHandleDesc.d, &kCallDisconnect.d, &kCallErrorDbc.d,
    &kCallErrorWDbc.d, &kCallAllocStmt.d, &kCallConnect.d, &kCallConnectW.d,
    &kCallTransactDbc.d, &kCallFreeConnect.d, &kCallSetConnectOption.d,
    &kCallGetConnectOption.d, &kCallSetConnectOptionW.d, &kCallGetConnectOptionW.d,
    &kCallSetConnectAttr.d, &kCallGetConnectAttr.d, &kCallSetConnectAttrW.d,
    &kCallGetConnectAttrW.d, &kCallGetDiagFieldDbc.d, &kCallGetDiagFieldWDbc.d,
    &kCallGetDiagRecDbc.d, &kCallGetDiagRecWDbc.d, &kCallGetFunctions.d, &kCallGetInfo.d,
    &kCallGetInfoW.d, &kCallNativeSql.d, &kCallNativeSqlW.d,

    &kCallFreeHandleStmt.d, &kCallFetch.d, &kCallGetData.d, &kCallSetParam.d,
    &kCallBindParameter.d, &kCallParamData.d, &kCallPutData.d, &kCallDescribeParam.d,
    &kCallSetStmtOption.d, &kCallGetStmtOption.d, &kCallGetStmtAttr.d, &kCallSetStmtAttr.d,
    &kCallGetStmtAttrW.d, &kCallSetStmtAttrW.d, &kCallBindCol.d, &kCallErrorStmt.d,
    &kCallErrorWStmt.d, &kCallFetchScroll.d, &kCallSetPos.d, &kCallBulkOperations.d,
    &kCallExecute.d, &kCallGetTypeInfo.d, &kCallGetTypeInfoW.d, &kCallExtendedFetch.d,
    &kCallCloseCursor.d, &kCallColAttributes.d, &kCallColAttributesW.d, &kCallColAttribute.d,
    &kCallColAttributeW.d, &kCallColumnPrivileges.d, &kCallColumnPrivilegesW.d,
    &kCallColumns.d, &kCallColumnsW.d, &kCallDescribeCol.d, &kCallDescribeColW.d,
    &kCallExecDirect.d, &kCallExecDirectW.d, &kCallForeignKeys.d, &kCallForeignKeysW.d,
    &kCallFreeStmt.d, &kCallGetCursorName.d, &kCallGetCursorNameW.d, &kCallGetDiagFieldStmt.d,
    &kCallGetDiagFieldWStmt.d, &kCallGetDiagRecStmt.d, &kCallGetDiagRecWStmt.d,
    &kCallMoreResults.d, &kCallNumParams.d, &kCallNumResultCols.d, &kCallParamOptions.d,
    &kCallPrepare.d, &kCallPrepareW.d, &kCallPrimaryKeys.d, &kCallPrimaryKeysW.d,
    &kCallProcedureColumns.d, &kCallProcedureColumnsW.d, &kCallProcedures.d,
    &kCallProceduresW.d, &kCallRowCount.d, &kCallSetCursorName.d, &kCallSetCursorNameW.d,
    &kCallSpecialColumns.d, &kCallSpecialColumnsW.d, &kCallStatistics.d, &kCallStatisticsW.d,
    &kCallTablePrivileges.d, &kCallTablePrivilegesW.d, &kCallTables.d, &kCallTablesW.d,
    &kCallTransactStmt.d,

    &kCallFreeHandleDesc.d, &kCallGetDescField.d, &kCallSetDescField.d, &kCallGetDescFieldW.d,
    &kCallSetDescFieldW.d, &kCallCopyDesc.d, &kCallSetDescRec.d, &kCallGetDescRec.d,
    &kCallGetDescRecW.d, &kCallGetDiagFieldDesc.d, &kCallGetDiagFieldWDesc.d,
    &kCallGetDiagRecDesc.d, &kCallGetDiagRecWDesc.d, &kCallTransactDesc.d,
};
