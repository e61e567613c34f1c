/*
 * Answers an application's questions about result columns: single attributes by identifier, or the
 * whole description at once. ColAttributesImpl hands its arguments straight to ColAttributesGet,
 * which works mostly from the column's ColumnInfo. ColAttributeImpl first answers the bookmark
 * column itself, then sends each field either to ColAttributesGet or, through ReadIrd, to the
 * statement's IRD. DescribeColImpl reads ColumnInfo without either of them. Failures and
 * truncation leave their code in st_error, and the return value tells the caller to look there.
 * Apart from the bookmark column, attributes can be read only while the statement has a result.
 */
#include "odbc/desc/colattr.h"

#include "odbc/common/trace.h"
#include "odbc/connect/conn.h"
#include "odbc/desc/desc.h"
#include "odbc/desc/desc_field.h"
#include "odbc/desc/desc_types.h"
#include "odbc/diag/stmt_codes.h"
#include "odbc/stmt/stmt.h"
#include "shared/column_info.h"
#include "shared/dataset.h"
#include "shared/outstr.h"
#include "shared/sqlstate.h"
#include "shared/typed_value.h"
#include "util/utf8.h"

#include <sqlext.h>

#include <cstring>

namespace {

// DescribeColImpl gives column 0 this name when bookmarks are on, while ColAttributeImpl answers
// the bookmark's text fields with an empty string.
constexpr const char *kBookmarkName = "BOOKMARK";

SQLRETURN Fail(Stmt *stmt, uint32_t code)
{
    stmt->st_error = code;
    return SQL_ERROR;
}

// Text out in the caller's character form: UTF-16 into BufferLength / 2
// characters ('W', length in bytes), or the text itself ('A').  A cut text
// gives 01004.
SQLRETURN PutText(Stmt *stmt, const char *text, void *buffer, int16_t bufferLength,
                  int16_t *stringLength, char form)
{
    int32_t cut;
    if (form == kFormWide) {
        uint16_t chars = 0;
        // The byte count is halved to whole characters, so a 7-byte buffer is passed as 3. The
        // length goes back in bytes: 5 characters are reported as 10.
        cut = utf8_to_wide_out(text, static_cast<char16_t *>(buffer), bufferLength / 2, &chars);
        if (stringLength)
            *stringLength = static_cast<int16_t>(chars * 2);
    } else {
        uint16_t length = 0;
        cut = CopyOutStrTotal(text, buffer, static_cast<uint16_t>(bufferLength), &length);
        if (stringLength)
            *stringLength = static_cast<int16_t>(length);
    }
    // Without a buffer the call is a query for the length, so a cut is not reported.
    if (cut != 0 && buffer) {
        stmt->st_error = kErrTruncated;
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

// SQL_COLUMN_LENGTH: the bytes a value of the SQL type transfers.
int64_t ColumnLength(const ColumnInfo &col)
{
    const int64_t size = col.columnSize;
    switch (col.sqlType) {
    case SQL_GUID:
        return 16;
    case SQL_WLONGVARCHAR:
    case SQL_WVARCHAR:
    case SQL_WCHAR:
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
    case SQL_LONGVARCHAR:
    case SQL_CHAR:
    case SQL_VARCHAR:
        return ColumnInfoOctets(col);
    case SQL_BIT:
    case SQL_TINYINT:
        return 1;
    case SQL_BIGINT:
        return 8;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        // The digits plus a sign and a decimal point: DECIMAL(10,2) gives 12.
        return size + 2;
    case SQL_INTEGER:
    case SQL_REAL:
        return 4;
    case SQL_SMALLINT:
        return 2;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return 8;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
        return 6;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        // Six 16-bit fields and a 32-bit fraction, as in TIMESTAMP_STRUCT.
        return 16;
    default:
        // 101 to 113 are the concise interval types, from SQL_INTERVAL_YEAR to
        // SQL_INTERVAL_MINUTE_TO_SECOND, and 28 is the size of SQL_INTERVAL_STRUCT. Other types
        // have no known length.
        return col.sqlType >= 101 && col.sqlType <= 113 ? 28 : SQL_NO_TOTAL;
    }
}

// The fallback for SQL_COLUMN_SEARCHABLE when no override exists. Types not named here, such as
// numbers and dates, can be compared but not used with LIKE.
int64_t SearchableByType(int32_t sqlType)
{
    switch (sqlType) {
    case SQL_WVARCHAR:
    case SQL_WCHAR:
    case SQL_CHAR:
    case SQL_VARCHAR:
        return SQL_SEARCHABLE;
    case SQL_WLONGVARCHAR:
    case SQL_LONGVARCHAR:
        return SQL_LIKE_ONLY;
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
        return SQL_UNSEARCHABLE;
    default:
        return SQL_ALL_EXCEPT_LIKE;
    }
}

// The override of an attribute when the connection takes them.
bool Override(Stmt *stmt, int16_t field, uint16_t column, int64_t &out)
{
    uint32_t value = 0;
    if (!stmt->st_conn->cn_hasDescribeColsEx ||
        !AttrOverrideGet(&stmt->st_attrs, field, column, &value, nullptr, nullptr))
        return false;
    out = value;
    return true;
}

}  // namespace

int64_t ColumnUpdatability(Stmt *stmt, uint16_t column, const ColumnInfo &col)
{
    int64_t v = 0;
    if (Override(stmt, SQL_COLUMN_UPDATABLE, column, v))
        return v;
    // The bits hold the value plus 1, so that 0 can mean not told: 1 gives 0 (read-only), 2 gives
    // 1 (writable) and 0 gives SQL_ATTR_READWRITE_UNKNOWN.
    const uint32_t updatable = (col.nullable & kUpdatabilityMask) >> kUpdatabilityShift;
    return updatable != 0 ? updatable - 1 : SQL_ATTR_READWRITE_UNKNOWN;
}

namespace {

// Must name every identifier that ColAttributesGet answers with text. A text identifier missing
// here would return early, without its text, when numeric is null; a numeric one added here would
// reach the final write through a null pointer.
bool IsTextAttribute(uint16_t id)
{
    return id == SQL_COLUMN_NAME || id == SQL_COLUMN_LABEL || id == SQL_COLUMN_TYPE_NAME ||
           id == SQL_COLUMN_TABLE_NAME || id == SQL_COLUMN_OWNER_NAME ||
           id == SQL_COLUMN_QUALIFIER_NAME;
}

// A field of the IRD, read for SQLColAttribute: text into the caller's
// buffer, or a number widened to 64 bits.  The IRD's error goes to the
// statement; the read's result is returned (SQL_NO_DATA included).
SQLRETURN ReadIrd(Stmt *stmt, uint16_t column, uint16_t field, void *text, int16_t bufferLength,
                  int16_t *stringLength, int64_t *numeric, char form)
{
    // A field that DescFieldFind does not know is treated as a number.
    const DescFieldInfo *info = DescFieldFind(field);
    const bool isText = info && info->form == DescForm::Text;
    // A text field without a buffer still reports its length.
    if (!isText && !numeric)
        return SQL_SUCCESS;
    // Stays -1 if the read sets no length, and the caller then gets 0.
    int64_t length = -1;
    SQLRETURN rc;
    if (isText) {
        rc = DescFieldGet(stmt->st_ird, static_cast<int16_t>(column), static_cast<int16_t>(field),
                          text, bufferLength, &length, form);
    } else {
        uint8_t buffer[8] = {};
        rc = DescFieldGet(stmt->st_ird, static_cast<int16_t>(column), static_cast<int16_t>(field),
                          buffer, sizeof buffer, &length, form);
        if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            int64_t v = 0;
            // The reported length tells which integer was written. Reading it at that width keeps
            // the sign: the two bytes FF FF become -1, not 65535. Other lengths are taken as 8
            // bytes from the buffer, which starts zeroed.
            if (length == 2) {
                int16_t n;
                memcpy(&n, buffer, 2);
                v = n;
            } else if (length == 4) {
                int32_t n;
                memcpy(&n, buffer, 4);
                v = n;
            } else {
                memcpy(&v, buffer, 8);
            }
            *numeric = v;
        }
    }
    // The caller looks for diagnostics on the statement, so the descriptor's code is copied there,
    // for a warning as well as for an error.
    if (rc == SQL_ERROR)
        stmt->st_error = stmt->st_ird->dc_error;
    else if (rc == SQL_SUCCESS_WITH_INFO)
        stmt->st_error = stmt->st_ird->dc_error;
    if (stringLength)
        *stringLength = static_cast<int16_t>(length >= 0 ? length : 0);
    return rc;
}

}  // namespace

SQLRETURN ColAttributesGet(Stmt *stmt, uint16_t column, uint16_t identifier, void *text,
                           int16_t bufferLength, int16_t *stringLength, int64_t *numeric,
                           char form)
{
    if (stmt->st_state != kStmtHasResult)
        return Fail(stmt, kErrSequence);
    if (bufferLength < 0)
        return Fail(stmt, kErrBufferLength);
    // Handled before the column lookup, since the count belongs to the whole result and the column
    // number is ignored.
    if (identifier == SQL_COLUMN_COUNT) {
        // Hidden parameter columns count here, unlike SQLNumResultCols.
        if (!StmtColDescs(stmt) && stmt->st_error != 0)
            return SQL_ERROR;
        if (numeric)
            *numeric = stmt->st_colCount;
        return SQL_SUCCESS;
    }
    const ColumnInfo *col = StmtColDesc(stmt, column);
    if (!col)
        return SQL_ERROR;
    // Comes after the lookup, so a bad column number fails even when no numeric pointer was given.
    // Past this point numeric is non-null for every identifier that reaches the write at the end.
    if (!IsTextAttribute(identifier) && !numeric)
        return SQL_SUCCESS;

    int64_t v = 0;
    switch (identifier) {
    case SQL_COLUMN_NAME:
    case SQL_COLUMN_LABEL:
        return PutText(stmt, ColumnInfoLabel(*col), text, bufferLength, stringLength, form);
    case SQL_COLUMN_TYPE:
        v = desc_rules::ForVersion(col->sqlType, StmtOdbcVersion(stmt));
        break;
    case SQL_COLUMN_LENGTH:
        v = ColumnLength(*col);
        break;
    case SQL_COLUMN_PRECISION:
        v = col->columnSize;
        break;
    case SQL_COLUMN_SCALE:
        v = col->decimalDigits;
        break;
    case SQL_COLUMN_DISPLAY_SIZE:
        v = col->displaySize;
        break;
    case SQL_COLUMN_NULLABLE:
        // Masks off the updatability bits that share this field.
        v = col->nullable & kNullabilityMask;
        break;
    case SQL_COLUMN_UNSIGNED:
        v = desc_rules::Unsigned(col->sqlType);
        break;
    case SQL_COLUMN_MONEY:
        v = 0;
        break;
    case SQL_COLUMN_UPDATABLE:
        v = ColumnUpdatability(stmt, column, *col);
        break;
    case SQL_COLUMN_AUTO_INCREMENT:
    case SQL_COLUMN_CASE_SENSITIVE:
    case SQL_DESC_ROWVER:
    case kDescKeyColumn:
    case kDescExpression:
        // ColumnInfo is not asked for these: without an override the answer is 0.
        if (!Override(stmt, static_cast<int16_t>(identifier), column, v))
            v = 0;
        break;
    case SQL_COLUMN_SEARCHABLE:
        if (!Override(stmt, SQL_COLUMN_SEARCHABLE, column, v))
            v = SearchableByType(col->sqlType);
        break;
    case SQL_COLUMN_TYPE_NAME: {
        // The type name comes from the IRD and not from ColumnInfo, so a result other than
        // SQL_SUCCESS needs its code copied to the statement.
        int64_t length = -1;
        const SQLRETURN rc = DescFieldGet(stmt->st_ird, static_cast<int16_t>(column),
                                          SQL_DESC_TYPE_NAME, text, bufferLength, &length, form);
        if (rc != SQL_SUCCESS)
            stmt->st_error = stmt->st_ird->dc_error;
        if (stringLength)
            *stringLength = static_cast<int16_t>(length >= 0 ? length : 0);
        return rc;
    }
    case SQL_COLUMN_TABLE_NAME:
    case SQL_COLUMN_OWNER_NAME:
    case SQL_COLUMN_QUALIFIER_NAME: {
        const char *name = identifier == SQL_COLUMN_TABLE_NAME   ? col->baseTable
                           : identifier == SQL_COLUMN_OWNER_NAME ? col->baseSchema
                                                                 : col->baseCatalog;
        return PutText(stmt, name ? name : "", text, bufferLength, stringLength, form);
    }
    // An unknown identifier reads as 0 and succeeds. ColAttributeImpl filters its fields first, so
    // this is met through ColAttributesImpl.
    default:
        v = 0;
        break;
    }
    *numeric = v;
    return SQL_SUCCESS;
}

// The bookmark column has no special case on this path: column 0 goes to StmtColDesc like any
// other number.
SQLRETURN ColAttributesImpl(Stmt *stmt, ColAttributeArgs &a)
{
    return ColAttributesGet(stmt, a.column, a.field, a.charAttr, a.bufferLength, a.stringLength,
                            a.numericAttr, a.form);
}

SQLRETURN ColAttributeImpl(Stmt *stmt, ColAttributeArgs &a)
{
    const uint16_t field = a.field;
    // With bookmarks off, column 0 takes the other branch and is looked up as an ordinary column.
    if (a.column == 0 && stmt->st_cursor.useBookmarks) {
        // The bookmark column, answered without a description.
        switch (field) {
        case SQL_DESC_TYPE:
        case SQL_DESC_CONCISE_TYPE:
        case SQL_DESC_OCTET_LENGTH:
            if (a.numericAttr)
                *a.numericAttr = field == SQL_DESC_OCTET_LENGTH ? 8 : StmtBookmarkType(stmt);
            return SQL_SUCCESS;
        case SQL_DESC_DISPLAY_SIZE:
        case SQL_DESC_UNSIGNED:
        case SQL_DESC_FIXED_PREC_SCALE:
        case SQL_DESC_UPDATABLE:
        case SQL_DESC_AUTO_UNIQUE_VALUE:
        case SQL_DESC_CASE_SENSITIVE:
        case SQL_DESC_SEARCHABLE:
        case SQL_DESC_NUM_PREC_RADIX:
        case SQL_DESC_ROWVER:
        case SQL_DESC_COUNT:
        case SQL_DESC_LENGTH:
        case SQL_DESC_PRECISION:
        case SQL_DESC_SCALE:
        case SQL_DESC_NULLABLE:
        case SQL_DESC_UNNAMED:
        case kDescKeyColumn:
        case kDescExpression:
            if (a.numericAttr)
                *a.numericAttr = 0;
            return SQL_SUCCESS;
        case SQL_DESC_TYPE_NAME:
        case SQL_DESC_TABLE_NAME:
        case SQL_DESC_SCHEMA_NAME:
        case SQL_DESC_CATALOG_NAME:
        case SQL_DESC_LABEL:
        case SQL_DESC_BASE_COLUMN_NAME:
        case SQL_DESC_BASE_TABLE_NAME:
        case SQL_DESC_LITERAL_PREFIX:
        case SQL_DESC_LITERAL_SUFFIX:
        case SQL_DESC_LOCAL_TYPE_NAME:
        case SQL_DESC_NAME:
            if (a.charAttr) {
                if (a.form == kFormWide)
                    static_cast<char16_t *>(a.charAttr)[0] = 0;
                else
                    static_cast<char *>(a.charAttr)[0] = '\0';
            }
            if (a.stringLength)
                *a.stringLength = 0;
            return SQL_SUCCESS;
        default:
            break;
        }
    } else {
        auto attributes = [&](uint16_t identifier) {
            return ColAttributesGet(stmt, a.column, identifier, a.charAttr, a.bufferLength,
                                    a.stringLength, a.numericAttr, a.form);
        };
        // COUNT, NAME and NULLABLE have different numbers in their SQL_COLUMN_ and SQL_DESC_ forms
        // (1 and 1011 for the name), so both forms are mapped to the one ColAttributesGet knows.
        switch (field) {
        case SQL_COLUMN_COUNT:
        case SQL_DESC_COUNT:
            return attributes(SQL_COLUMN_COUNT);
        case SQL_COLUMN_NAME:
        case SQL_DESC_NAME:
            return attributes(SQL_COLUMN_NAME);
        case SQL_COLUMN_NULLABLE:
        case SQL_DESC_NULLABLE:
            return attributes(SQL_COLUMN_NULLABLE);
        // These go on unchanged; SQL_DESC_CONCISE_TYPE and SQL_COLUMN_TYPE, for example, are both
        // 2. For length, precision and scale the two forms differ: the SQL_COLUMN_ ones are
        // answered from ColumnInfo, the SQL_DESC_ ones from the IRD below.
        case SQL_DESC_CONCISE_TYPE:
        case SQL_COLUMN_LENGTH:
        case SQL_COLUMN_PRECISION:
        case SQL_COLUMN_SCALE:
        case SQL_DESC_DISPLAY_SIZE:
        case SQL_DESC_UNSIGNED:
        case SQL_DESC_FIXED_PREC_SCALE:
        case SQL_DESC_UPDATABLE:
        case SQL_DESC_AUTO_UNIQUE_VALUE:
        case SQL_DESC_CASE_SENSITIVE:
        case SQL_DESC_SEARCHABLE:
        case SQL_DESC_TYPE_NAME:
        case SQL_DESC_TABLE_NAME:
        case SQL_DESC_SCHEMA_NAME:
        case SQL_DESC_CATALOG_NAME:
        case SQL_DESC_LABEL:
        case SQL_DESC_ROWVER:
        case kDescKeyColumn:
        case kDescExpression:
            return attributes(field);
        case SQL_DESC_BASE_COLUMN_NAME:
        case SQL_DESC_BASE_TABLE_NAME:
        case SQL_DESC_LITERAL_PREFIX:
        case SQL_DESC_LITERAL_SUFFIX:
        case SQL_DESC_LOCAL_TYPE_NAME:
        case SQL_DESC_TYPE:
        case SQL_DESC_PRECISION:
        case SQL_DESC_SCALE:
        case SQL_DESC_UNNAMED:
        case SQL_DESC_LENGTH:
        case SQL_DESC_OCTET_LENGTH:
        case SQL_DESC_NUM_PREC_RADIX:
            // A column past the last is 07009 here as for every other field.
            if (stmt->st_state != kStmtHasResult)
                return Fail(stmt, kErrSequence);
            // Called for its check alone; the description is not used, as ReadIrd fetches the
            // field from the IRD.
            if (!StmtColDesc(stmt, a.column))
                return SQL_ERROR;
            return ReadIrd(stmt, a.column, field, a.charAttr, a.bufferLength, a.stringLength,
                           a.numericAttr, a.form);
        default:
            break;
        }
    }
    // Reached from the default case of both switches, so a field with no answer for the bookmark
    // column is an error too.
    if (TraceOn())
        DebugLog("SQLColAttribute - unknown field identifier\n");
    return Fail(stmt, kErrDescField);
}

// Fills the numbers before the name, so a cut name still leaves them set alongside
// SQL_SUCCESS_WITH_INFO. A null pointer for one of the numbers skips that result.
SQLRETURN DescribeColImpl(Stmt *stmt, DescribeColArgs &a)
{
    if (a.nameMax < 0)
        return Fail(stmt, kErrBufferLength);
    const char *name;
    if (a.column == 0 && stmt->st_cursor.useBookmarks) {
        if (a.sqlType)
            *a.sqlType = StmtBookmarkType(stmt);
        if (a.columnSize)
            *a.columnSize = 8;
        if (a.decimalDigits)
            *a.decimalDigits = 0;
        if (a.nullable)
            *a.nullable = SQL_NO_NULLS;
        name = kBookmarkName;
    } else {
        const ColumnInfo *col = StmtColDesc(stmt, a.column);
        if (!col)
            return SQL_ERROR;
        if (a.sqlType)
            *a.sqlType = static_cast<SQLSMALLINT>(desc_rules::ForVersion(col->sqlType, StmtOdbcVersion(stmt)));
        if (a.columnSize)
            *a.columnSize = col->columnSize;
        if (a.decimalDigits)
            *a.decimalDigits = col->decimalDigits;
        if (a.nullable)
            *a.nullable = static_cast<SQLSMALLINT>(col->nullable & kNullabilityMask);
        name = ColumnInfoLabel(*col);
    }
    if (PutOutText(name, a.name, a.nameMax, a.nameLength, a.form == kFormWide)) {
        stmt->st_error = kErrTruncated;
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}
