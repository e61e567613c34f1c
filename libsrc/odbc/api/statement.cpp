// Entry points of statements: attributes and options, binding, preparing
// and executing, fetching, positioning and statement information.
#include "odbc/api/export.h"

using namespace api;

// Passes statement calls from the application to the dispatcher. Each entry point packs its
// arguments into a struct local to the call and hands it on with the statement handle and a kCall
// descriptor, through CallStatement, CallODBC or, for SQLGetData, CallGetData; the result is
// returned as it comes. Narrow and wide variants share one struct type and differ in descriptor.
// Typed wide text is adapted on the way, input through WideIn and output through WideOutBuffer,
// while untyped pointers go through as they are. Some structs also carry kFormNarrow or kFormWide.
VNX_EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute,
                                            SQLPOINTER Value, SQLINTEGER StringLength)
{
    SetAttrArgs a{Attribute, Value, StringLength, kFormNarrow};
    return CallStatement(kCallSetStmtAttr, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute,
                                             SQLPOINTER rgbValue, SQLINTEGER cbValueMax)
{
    // Value is an untyped pointer that may hold an integer or text depending on the attribute, so
    // it can't be converted here. kFormWide records how any text in it is to be read.
    SetAttrArgs a{fAttribute, rgbValue, cbValueMax, kFormWide};
    return CallStatement(kCallSetStmtAttrW, hstmt, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute,
                                            SQLPOINTER Value, SQLINTEGER BufferLength,
                                            SQLINTEGER *StringLength)
{
    // Unlike SetAttrArgs this struct has no form member, so the descriptor is the only thing that
    // separates the narrow call from the wide one.
    GetStmtAttrArgs a{Attribute, Value, BufferLength, StringLength};
    return CallStatement(kCallGetStmtAttr, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute,
                                             SQLPOINTER rgbValue, SQLINTEGER cbValueMax,
                                             SQLINTEGER *pcbValue)
{
    GetStmtAttrArgs a{fAttribute, rgbValue, cbValueMax, pcbValue};
    return CallStatement(kCallGetStmtAttrW, hstmt, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option,
                                              SQLULEN Value)
{
    // The ODBC 2 option call has one integer-sized Value and no length, hence a struct of its own
    // instead of SetAttrArgs.
    SetStmtOptionArgs a{Option, Value};
    return CallODBC(kCallSetStmtOption, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option,
                                              SQLPOINTER Value)
{
    GetStmtOptionArgs a{Option, Value};
    return CallODBC(kCallGetStmtOption, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                        SQLSMALLINT TargetType, SQLPOINTER TargetValue,
                                        SQLLEN BufferLength, SQLLEN *StrLen_or_Ind)
{
    // The struct ends with this call, but in ODBC the two pointers are deferred: later fetches
    // write through them. They must therefore be the application's own addresses, never those of a
    // local copy.
    BindColArgs a{ColumnNumber, TargetType, TargetValue, BufferLength, StrLen_or_Ind};
    return CallStatement(kCallBindCol, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                        SQLSMALLINT TargetType, SQLPOINTER TargetValue,
                                        SQLLEN BufferLength, SQLLEN *StrLen_or_Ind)
{
    GetDataArgs a{ColumnNumber, TargetType, TargetValue, BufferLength, StrLen_or_Ind};
    // SQLGetData has its own dispatch function, although its arguments have the same shape as
    // those of SQLBindCol. Here the buffers are filled during the call, and an application may
    // call again for the next part of a long value.
    return CallGetData(kCallGetData, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar,
                                              SQLSMALLINT fParamType, SQLSMALLINT fCType,
                                              SQLSMALLINT fSqlType, SQLULEN cbColDef,
                                              SQLSMALLINT ibScale, SQLPOINTER rgbValue,
                                              SQLLEN cbValueMax, SQLLEN *pcbValue)
{
    // The three type arguments are neighbouring SQLSMALLINTs: direction, C type, SQL type.
    // Swapping two of them still compiles, so keep the order in step with the struct. rgbValue and
    // pcbValue are deferred in ODBC and are read when the statement executes, so they too are
    // passed as the caller's addresses.
    BindParameterArgs a{ipar,    fParamType, fCType,     fSqlType, cbColDef,
                        ibScale, rgbValue,   cbValueMax, pcbValue};
    return CallStatement(kCallBindParameter, hstmt, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLSetParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                         SQLSMALLINT ValueType, SQLSMALLINT ParameterType,
                                         SQLULEN LengthPrecision, SQLSMALLINT ParameterScale,
                                         SQLPOINTER ParameterValue, SQLLEN *StrLen_or_Ind)
{
    // Seven members against the nine of BindParameterArgs: this older call has neither a parameter
    // direction nor a buffer length. ValueType is the C type and ParameterType the SQL type, in
    // that order.
    SetParamArgs a{ParameterNumber, ValueType,      ParameterType, LengthPrecision,
                   ParameterScale,  ParameterValue, StrLen_or_Ind};
    return CallODBC(kCallSetParam, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT ipar,
                                              SQLSMALLINT *pfSqlType, SQLULEN *pcbParamDef,
                                              SQLSMALLINT *pibScale, SQLSMALLINT *pfNullable)
{
    DescribeParamArgs a{ipar, pfSqlType, pcbParamDef, pibScale, pfNullable};
    return CallStatement(kCallDescribeParam, hstmt, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER *Value)
{
    // Part of the data-at-execution loop: after an execute returns SQL_NEED_DATA, this call names
    // the parameter that is wanted through *Value, SQLPutData supplies it in one or more pieces,
    // and this call is made again to move on.
    ParamDataArgs a{Value};
    return CallODBC(kCallParamData, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER Data,
                                        SQLLEN StrLen_or_Ind)
{
    // StrLen_or_Ind can be a byte length or an indicator such as SQL_NULL_DATA, so it is passed on
    // without a range check.
    PutDataArgs a{Data, StrLen_or_Ind};
    return CallODBC(kCallPutData, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLParamOptions(SQLHSTMT hstmt, SQLULEN crow, SQLULEN *pirow)
{
    // pirow outlives this call: ODBC reports progress through it while the parameter sets are
    // being executed.
    ParamOptionsArgs a{crow, pirow};
    return CallODBC(kCallParamOptions, hstmt, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT *pcpar)
{
    // CountArgs is shared with SQLNumResultCols, as both return a single SQLSMALLINT; the
    // descriptor decides what is counted.
    CountArgs a{pcpar};
    return CallStatement(kCallNumParams, hstmt, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT *ColumnCount)
{
    CountArgs a{ColumnCount};
    return CallStatement(kCallNumResultCols, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR *StatementText,
                                        SQLINTEGER TextLength)
{
    SqlTextArgs a{StatementText, TextLength};
    return CallStatement(kCallPrepare, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLPrepareW(SQLHSTMT hstmt, SQLWCHAR *szSqlStr, SQLINTEGER cbSqlStr)
{
    // The struct below keeps the pointer that sql hands out, so sql has to be a named local that
    // lives until the dispatcher returns. A temporary would be gone before the call was made.
    WideIn sql(szSqlStr, cbSqlStr);
    // Pointer and length both come from sql. Pairing sql.get() with the caller's cbSqlStr could
    // describe a different text, since cbSqlStr refers to the wide input and may be SQL_NTS.
    SqlTextArgs a{sql.get(), sql.length<SQLINTEGER>()};
    return CallStatement(kCallPrepareW, hstmt, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR *StatementText,
                                           SQLINTEGER TextLength)
{
    SqlTextArgs a{StatementText, TextLength};
    return CallStatement(kCallExecDirect, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT hstmt, SQLWCHAR *szSqlStr, SQLINTEGER cbSqlStr)
{
    WideIn sql(szSqlStr, cbSqlStr);
    // From here on the wide call looks like the narrow one: the same SqlTextArgs, with
    // kCallExecDirectW as the only sign of where the text came from.
    SqlTextArgs a{sql.get(), sql.length<SQLINTEGER>()};
    return CallStatement(kCallExecDirectW, hstmt, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT StatementHandle)
{
    // The dispatcher takes an argument struct even when there is nothing to pass, so calls with
    // only a handle supply an empty one.
    NoArgs a{};
    return CallStatement(kCallExecute, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT StatementHandle)
{
    NoArgs a{};
    return CallStatement(kCallFetch, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation,
                                            SQLLEN FetchOffset)
{
    // FetchOffset is signed because a relative fetch can go backwards: SQL_FETCH_RELATIVE with -10
    // starts ten rows before the current rowset.
    FetchScrollArgs a{FetchOrientation, FetchOffset};
    return CallStatement(kCallFetchScroll, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow,
                                              SQLULEN *pcrow, SQLUSMALLINT *rgfRowStatus)
{
    // The row count and the row status array are arguments of this call, whereas SQLFetchScroll
    // reports them through pointers set beforehand as statement attributes. The two therefore
    // can't share a struct.
    ExtendedFetchArgs a{fFetchType, irow, pcrow, rgfRowStatus};
    return CallODBC(kCallExtendedFetch, hstmt, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow, SQLUSMALLINT fOption,
                                       SQLUSMALLINT fLock)
{
    // Rows are numbered from 1 within the rowset; in ODBC 0 addresses the whole rowset for the
    // operations that allow it, so a zero is not turned away here.
    SetPosArgs a{irow, fOption, fLock};
    return CallODBC(kCallSetPos, hstmt, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLBulkOperations(SQLHSTMT StatementHandle, SQLSMALLINT Operation)
{
    BulkOperationsArgs a{Operation};
    return CallODBC(kCallBulkOperations, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT StatementHandle)
{
    NoArgs a{};
    return CallStatement(kCallCloseCursor, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt)
{
    NoArgs a{};
    return CallStatement(kCallMoreResults, hstmt, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT StatementHandle, SQLLEN *RowCount)
{
    RowCountArgs a{RowCount};
    return CallStatement(kCallRowCount, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT DataType)
{
    GetTypeInfoArgs a{DataType};
    return CallODBC(kCallGetTypeInfo, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT StatementHandle, SQLSMALLINT DataType)
{
    // The call carries no text in, so the arguments equal those of the narrow call. The separate
    // descriptor still matters, because the result set it opens has character columns.
    GetTypeInfoArgs a{DataType};
    return CallODBC(kCallGetTypeInfoW, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT StatementHandle, SQLCHAR *CursorName,
                                              SQLSMALLINT NameLength)
{
    SetCursorNameArgs a{CursorName, NameLength};
    return CallODBC(kCallSetCursorName, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT hstmt, SQLWCHAR *szCursor,
                                               SQLSMALLINT cbCursor)
{
    WideIn cursor(szCursor, cbCursor);
    // The length is asked for as SQLSMALLINT, the width ODBC uses for cursor names, where the SQL
    // text calls ask for SQLINTEGER. Braced initialisation rejects a narrowing conversion, so the
    // type has to suit the member.
    SetCursorNameArgs a{cursor.get(), cursor.length<SQLSMALLINT>()};
    return CallODBC(kCallSetCursorNameW, hstmt, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT StatementHandle, SQLCHAR *CursorName,
                                              SQLSMALLINT BufferLength, SQLSMALLINT *NameLength)
{
    GetCursorNameArgs a{CursorName, BufferLength, NameLength, kFormNarrow};
    return CallODBC(kCallGetCursorName, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT hstmt, SQLWCHAR *szCursor,
                                               SQLSMALLINT cbCursorMax, SQLSMALLINT *pcbCursor)
{
    // WideOutBuffer lets the wide pointer sit in the member that the narrow call fills with an
    // SQLCHAR pointer. kFormWide has to go with it, as the pointer's type no longer shows that the
    // buffer is wide.
    GetCursorNameArgs a{WideOutBuffer(szCursor), cbCursorMax, pcbCursor, kFormWide};
    return CallODBC(kCallGetCursorNameW, hstmt, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                            SQLCHAR *ColumnName, SQLSMALLINT BufferLength,
                                            SQLSMALLINT *NameLength, SQLSMALLINT *DataType,
                                            SQLULEN *ColumnSize, SQLSMALLINT *DecimalDigits,
                                            SQLSMALLINT *Nullable)
{
    DescribeColArgs a{ColumnNumber, ColumnName,    BufferLength, NameLength, DataType,
                      ColumnSize,   DecimalDigits, Nullable,     kFormNarrow};
    return CallStatement(kCallDescribeCol, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT hstmt, SQLUSMALLINT icol,
                                             SQLWCHAR *szColName, SQLSMALLINT cbColNameMax,
                                             SQLSMALLINT *pcbColName, SQLSMALLINT *pfSqlType,
                                             SQLULEN *pcbColDef, SQLSMALLINT *pibScale,
                                             SQLSMALLINT *pfNullable)
{
    // cbColNameMax is passed on unscaled. ODBC counts it in characters here, so an array of 128
    // SQLWCHAR is given as 128.
    DescribeColArgs a{icol,      WideOutBuffer(szColName), cbColNameMax, pcbColName, pfSqlType,
                      pcbColDef, pibScale,                 pfNullable,   kFormWide};
    return CallStatement(kCallDescribeColW, hstmt, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLColAttribute(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                             SQLUSMALLINT FieldIdentifier,
                                             SQLPOINTER CharacterAttribute,
                                             SQLSMALLINT BufferLength, SQLSMALLINT *StringLength,
                                             SQLLEN *NumericAttribute)
{
    // FieldIdentifier decides which output is used: text goes to CharacterAttribute with its
    // length in StringLength, and numbers go to NumericAttribute. All are passed on, since the
    // choice is not made here.
    ColAttributeArgs a{ColumnNumber, FieldIdentifier, CharacterAttribute, BufferLength,
                       StringLength, NumericAttribute, kFormNarrow};
    return CallStatement(kCallColAttribute, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT hstmt, SQLUSMALLINT iCol,
                                              SQLUSMALLINT iField, SQLPOINTER pCharAttr,
                                              SQLSMALLINT cbCharAttrMax, SQLSMALLINT *pcbCharAttr,
                                              SQLLEN *pNumAttr)
{
    // pCharAttr is already untyped and needs no WideOutBuffer. ODBC counts cbCharAttrMax in bytes,
    // unlike the name length of SQLDescribeColW: with a two-byte SQLWCHAR an array of 128 is given
    // as 256.
    ColAttributeArgs a{iCol, iField, pCharAttr, cbCharAttrMax, pcbCharAttr, pNumAttr, kFormWide};
    return CallStatement(kCallColAttributeW, hstmt, a);
}

// The ODBC 2 column attributes: present in both drivers, exported by
// neither (a Driver Manager maps them onto SQLColAttribute).
extern "C" SQLRETURN SQL_API SQLColAttributes(SQLHSTMT hstmt, SQLUSMALLINT icol,
                                              SQLUSMALLINT fDescType, SQLPOINTER rgbDesc,
                                              SQLSMALLINT cbDescMax, SQLSMALLINT *pcbDesc,
                                              SQLLEN *pfDesc)
{
    // Uses the same struct as SQLColAttribute but goes through CallODBC under its own descriptor.
    // fDescType is passed on untranslated, so whatever handles kCallColAttributes receives the
    // ODBC 2 codes.
    ColAttributeArgs a{icol, fDescType, rgbDesc, cbDescMax, pcbDesc, pfDesc, kFormNarrow};
    return CallODBC(kCallColAttributes, hstmt, a);
}

// Declared with plain extern "C" and not VNX_EXPORT, like its narrow twin; changing that would
// alter which symbols the library offers.
extern "C" SQLRETURN SQL_API SQLColAttributesW(SQLHSTMT hstmt, SQLUSMALLINT icol,
                                               SQLUSMALLINT fDescType, SQLPOINTER rgbDesc,
                                               SQLSMALLINT cbDescMax, SQLSMALLINT *pcbDesc,
                                               SQLLEN *pfDesc)
{
    ColAttributeArgs a{icol, fDescType, rgbDesc, cbDescMax, pcbDesc, pfDesc, kFormWide};
    return CallODBC(kCallColAttributesW, hstmt, a);
}
