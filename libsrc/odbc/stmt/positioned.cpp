// SQLSetPos and SQLBulkOperations on a scrollable cursor, and SQLSetPos's
// SQL_POSITION within a forward-only cursor's rowset.
//
// The core checks each request against the cursor's state and the current
// rowset's row statuses, moves the cursor's current row and hands what
// changes rows to the database layer (DRV_SetPos, DRV_BulkOperations): a
// dataset of the new values read from the bound columns (SQL_UPDATE,
// SQL_ADD, SQL_UPDATE_BY_BOOKMARK), one mark per row for a delete, the
// bookmarks for the bulk operations.  The row statuses the layer answers go
// to the rowset and the application's status arrays.  Positioning and
// refreshing need nothing from the layer: the rowset the last scrolling
// fetch delivered is the cursor's, and SQLGetData and SQL_ATTR_ROW_NUMBER
// read the current row from it.
//
// Values given at execution are collected on the driver's side before the
// dataset is built (SQLParamData and SQLPutData, data_at_exec.cpp, resume
// the call).  The rows an operation takes its values from are kept in the
// statement's own fields: neither call changes SQL_ATTR_PARAMSET_SIZE.
#include "odbc/stmt/positioned.h"

#include "odbc/desc/bindings.h"
#include "odbc/common/arg_length.h"
#include "odbc/desc/colattr.h"
#include "odbc/connect/conn.h"
#include "odbc/connect/env.h"
#include "shared/dataset.h"
#include "shared/dataset_ops.h"
#include "shared/form.h"
#include "odbc/stmt/data_at_exec_positioned.h"
#include "odbc/desc/desc.h"
#include "odbc/diag/diag.h"
#include "odbc/results/converters.h"
#include "odbc/results/fetch_scroll.h"
#include "odbc/results/getcolumn.h"
#include "shared/handles.h"
#include "odbc/results/input_values.h"
#include "odbc/results/param_dataset.h"
#include "shared/column_info.h"
#include "odbc/stmt/data_at_exec.h"
#include "shared/rowset.h"
#include "odbc/stmt/slot_call.h"
#include "shared/sqlstate.h"
#include "odbc/stmt/stmt.h"
#include "odbc/diag/stmt_codes.h"
#include "scrs/scs_cursor.h"
#include "util/textspan.h"

#include <sqlext.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kSlotErrorInRow = 81;          // 01S01
constexpr uint32_t kSlotNoRows = 91;              // 01S03
constexpr uint32_t kSlotMoreRows = 92;            // 01S04
constexpr uint32_t kErrNoBoundColumn = 56;        // 21S02

SQLRETURN Fail(Stmt *stmt, uint32_t code)
{
    stmt->st_error = code;
    return SQL_ERROR;
}

// A failed slot call: the layer's messages when it left any, else its code.
SQLRETURN SlotFailed(Stmt *stmt, uint32_t rc)
{
    if (!StmtAgentMessages(stmt))
        stmt->st_error = rc;
    return SQL_ERROR;
}

bool ChangesRows(uint16_t operation)
{
    return operation == SQL_UPDATE || operation == SQL_DELETE || operation == SQL_ADD;
}

// The row-operation array where it governs the operation: a refresh
// reads every row whatever the array says.
const uint16_t *RowOperations(const Stmt *stmt, uint16_t operation)
{
    return operation == SQL_REFRESH ? nullptr : static_cast<const uint16_t *>(stmt->st_ard->dc_arrayStatus);
}

// Rows of the rowset the last fetch delivered: SetPos works on those,
// whatever the rowset size became since (a new size counts from the next
// fetch on).
uint32_t RowsetRows(const Stmt *stmt)
{
    const SCS_CURSOR &cursor = stmt->st_cursor;
    return cursor.rowset ? cursor.rowset->rowCount : cursor.rowsetSize;
}

// The array row statuses are reported in: the one SQLExtendedFetch was
// given, else the IRD's row-status array as the application set it now,
// never one it replaced since the fetch.
uint16_t *AppRowStatuses(const Stmt *stmt)
{
    if (stmt->st_cursor.appRowStatus)
        return stmt->st_cursor.appRowStatus;
    return static_cast<uint16_t *>(stmt->st_ird->dc_arrayStatus);
}

struct StatusesFree {
    void operator()(uint16_t *p) const { free(p); }
};
using StatusesPtr = std::unique_ptr<uint16_t, StatusesFree>;

// Whether a deleted row is no row to change or refresh.
bool NeedsRow(uint16_t operation)
{
    return operation == SQL_UPDATE || operation == SQL_DELETE || operation == SQL_REFRESH;
}

// The rowset's row statuses allow the operation on row `row` (0: every row).
// A row that is not there (past the end of a short rowset, or deleted) is
// refused alone and left out among every row; a row in error (a change
// that found it changed by another session, say) is still the row fetched:
// it can be refreshed, changed again or deleted.
uint32_t CheckRowStatuses(const Stmt *stmt, uint32_t row, uint16_t operation)
{
    const SCS_CURSOR &cursor = stmt->st_cursor;
    const uint32_t first = row == 0 ? 1 : row;
    const uint32_t last = row == 0 ? RowsetRows(stmt) : row;
    const uint16_t *operations = RowOperations(stmt, operation);
    bool any = false;
    for (uint32_t n = first; n <= last; ++n) {
        if (row == 0 && operations && operations[n - 1] == SQL_ROW_IGNORE)
            continue;
        // A row whose fetch failed left buffers the fetch never filled:
        // there are no values of it to write.
        if (operation == SQL_UPDATE && n <= stmt->st_undelivered.size() && stmt->st_undelivered[n - 1])
            return kErrCursorPosition;
        const uint16_t status = SCS_RowStatusGet(cursor.rowset, n);
        if (status == SQL_ROW_NOROW || (status == SQL_ROW_DELETED && NeedsRow(operation))) {
            if (row != 0)
                return kErrCursorPosition;
            continue;
        }
        any = true;
    }
    return any ? 0u : uint32_t{kErrCursorPosition};
}

// The statuses the layer answered for the rows handled (row 0: every row of
// the rowset; `given` of them), stored in the rowset and in the
// application's status array, unless the row-operation array skipped the row.  The row-operation
// array only counts when every row is handled.
void ApplyStatuses(Stmt *stmt, const uint16_t *statuses, uint32_t given, uint32_t row)
{
    SCS_CURSOR &cursor = stmt->st_cursor;
    const uint16_t *operations = row == 0 ? RowOperations(stmt, stmt->st_cursor.setPosOperation) : nullptr;
    uint16_t *application = AppRowStatuses(stmt);
    const uint32_t first = row == 0 ? 1 : row;
    // Never more than the layer gave.
    const uint32_t count = std::min(row == 0 ? stmt->st_positionedRows : 1u, given);
    for (uint32_t k = 0; statuses && k < count; ++k) {
        const uint32_t n = first + k;
        // A row the row-operation array skips is left as it was.
        if (operations && operations[n - 1] == SQL_ROW_IGNORE)
            continue;
        SCS_RowStatusSet(cursor.rowset, n, statuses[k]);
        if (application)
            application[n - 1] = statuses[k];
    }
}

// Whether SetPos on every row leaves row a (from 0) alone: the
// row-operation array skips it, or it is deleted and the operation needs a
// row (CheckRowStatuses).
bool RowIgnored(const Stmt *stmt, uint32_t a)
{
    const SCS_CURSOR &cursor = stmt->st_cursor;
    const uint16_t *operations = RowOperations(stmt, cursor.setPosOperation);
    if (operations && operations[a] == SQL_ROW_IGNORE)
        return true;
    return NeedsRow(cursor.setPosOperation) && SCS_RowStatusGet(cursor.rowset, a + 1) == SQL_ROW_DELETED;
}

// Whether SetPos on every row takes no values from row a: the rows
// RowIgnored leaves alone, and an UPDATE's rows past the end of a short
// rowset, which it has no row to write for (CheckRowStatuses).
bool RowLeftOut(const Stmt *stmt, uint32_t a)
{
    const SCS_CURSOR &cursor = stmt->st_cursor;
    return RowIgnored(stmt, a) ||
           (cursor.setPosOperation == SQL_UPDATE && SCS_RowStatusGet(cursor.rowset, a + 1) == SQL_ROW_NOROW);
}

// One CTYPE_BIT cell per row handled; rows the row-operation array skips,
// and deleted rows, are marked so the layer leaves them alone.
uint32_t DeleteDatasetMake(Stmt *stmt, uint32_t row, Dataset *out)
{
    const uint32_t rows = row == 0 ? stmt->st_positionedRows : 1;
    if (DatasetInit(out, 1) != 0)
        return kErrMemory;
    out->columns[0].type = CTYPE_BIT;
    out->columns[0].width = 1;
    out->columnsInUse = 1;
    if (DatasetAllocRows(out, rows) != 0)
        return kErrMemory;
    out->rowsInUse = rows;
    for (uint32_t r = 0; row == 0 && r < rows; ++r)
        if (RowIgnored(stmt, r))
            out->columns[0].indicators[r] = kIndRowIgnored;
    return 0;
}

struct ColumnsFree {
    void operator()(uint16_t *p) const { free(p); }
};
using ColumnsPtr = std::unique_ptr<uint16_t, ColumnsFree>;

// What the database layer answers a row change, whose rows' own
// diagnostics (each with its row number) it leaves on the statement: 91
// (the row was not as the cursor showed it, 01001) is a warning; 81 or 92
// (some rows of several were not changed) a warning with 01S01 before the
// rows' records; anything else an error.
SQLRETURN RowChangeOutcome(Stmt *stmt, uint32_t rc)
{
    if (rc == 0)
        return SQL_SUCCESS;
    if (rc == kSlotMoreRows || rc == kSlotErrorInRow) {
        DiagCodePost(stmt->st_messages, kSlotErrorInRow, SQL_NO_ROW_NUMBER, SQL_NO_COLUMN_NUMBER);
        StmtAgentMessages(stmt);
        return SQL_SUCCESS_WITH_INFO;
    }
    const SQLRETURN result = SlotFailed(stmt, rc);
    return rc == kSlotNoRows ? SQL_SUCCESS_WITH_INFO : result;
}

// The cells of `values` (row r the application's row first + r) that the
// layer wrote: those of the rows it answered SQL_ROW_UPDATED, but the cells
// left out.
void NoteRewritten(Stmt *stmt, const Dataset *values, const uint16_t *columns, const uint16_t *statuses,
                   uint32_t given, uint32_t first)
{
    if (!values || !columns || !statuses)
        return;
    for (uint32_t r = 0; r < given && r < values->rowsInUse; ++r) {
        if (statuses[r] != SQL_ROW_UPDATED)
            continue;
        for (uint16_t k = 0; k < values->columnsInUse; ++k) {
            const uint16_t indicator = values->columns[k].indicators[r];
            if (indicator != kIndColumnIgnored && indicator != kIndRowIgnored)
                stmt->st_rewritten.insert({first + r, columns[k]});
        }
    }
}

// DRV_SetPos with the values (or NULL) and the column list; the statuses
// go to the rows handled.
SQLRETURN SetPosCall(Stmt *stmt, uint32_t row, uint16_t operation, DatasetPtr values, ColumnsPtr columns,
                     uint16_t columnCount)
{
    if (values && stmt->st_conn->cn_narrowSession)
        if (const uint32_t code = DatasetToNarrow(values.get()))
            return Fail(stmt, code);
    const uint32_t slotRow = row == 0 ? static_cast<uint32_t>(kCursorAllRows) : row;
    // The layer only reads the values and the column list; they stay ours.
    uint16_t *raw = nullptr;
    uint32_t given = 0;
    const uint32_t rc = SlotCall<OpSlot::DRV_SetPos>(*stmt->st_ops, stmt->st_agentStmt, slotRow, operation,
                                                     uint16_t{0}, &raw, &given, values.get(), columns.get(),
                                                     columnCount);
    StatusesPtr statuses(raw);
    const SQLRETURN result = RowChangeOutcome(stmt, rc);
    ApplyStatuses(stmt, statuses.get(), raw ? given : 0, row);
    NoteRewritten(stmt, values.get(), columns.get(), statuses.get(), raw ? given : 0, stmt->st_positionedFirst);
    return result;
}

SQLRETURN SetPosDelete(Stmt *stmt, uint32_t row)
{
    DatasetPtr data = DatasetNewRecord();
    if (!data)
        return Fail(stmt, kErrMemory);
    if (const uint32_t code = DeleteDatasetMake(stmt, row, data.get()))
        return Fail(stmt, code);
    return SetPosCall(stmt, row, SQL_DELETE, std::move(data), nullptr, 0);
}

// --- row values from the bound columns -----------------------------------------

// A column the cursor describes as read-only (the row identifier, say)
// is left out of what a change writes.
bool ColumnReadOnly(Stmt *stmt, uint16_t column, const ColumnInfo &info)
{
    return ColumnUpdatability(stmt, column, info) == SQL_ATTR_READONLY;
}

// Internal error codes of a value the core refuses before it goes down.
constexpr uint32_t kErrInvalidCharValue = 121;  // 22018

// One application row's value of a bound column.  `refused` (an internal
// error code) when the buffer cannot give its value: its length says more
// bytes than the buffer holds, as after a value was cut at the fetch
// (01004), so that what the buffer holds is not the value.
struct BoundValue {
    enum Kind { Null, Empty, Present } kind = Null;
    const uint8_t *data = nullptr;
    int64_t length = 0;  // bytes, for text and byte strings
    uint32_t refused = 0;
};

bool IsBinarySqlType(int32_t t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }

// How one bound column's values go down: the C type they are read as
// (SQL_C_DEFAULT by the column's SQL type, and SQL_C_BINARY on a BIGINT
// column as its 8-byte integer, as a fetch delivers them), and whether its
// character data are the hexadecimal digits of a byte string's bytes (a
// binary column), two a byte, as a fetch delivers them too.
struct ValueForm {
    int16_t cType = SQL_C_CHAR;
    bool hex = false;
    // An interval structure's fraction counts in its ARD record's seconds
    // precision, as at the fetch.
    int16_t secondsPrecision = 6;
    // A numeric structure's digits and scale are its ARD record's.
    int16_t numericPrecision = kNumericDefaultPrecision;
    int16_t numericScale = 0;
    // The column's SQL type and decimal digits: a date, time or timestamp
    // value must fit them as a parameter's must.
    int32_t sqlType = 0;
    int16_t digits = 0;
};

ValueForm FormOf(Stmt *stmt, const BoundColumn &bound)
{
    const ColumnInfo *info = StmtColDesc(stmt, bound.column);
    const int32_t sqlType = info ? info->sqlType : 0;
    ValueForm form;
    form.cType = bound.cType;
    if (form.cType == kCTypeDefault) {
        const Envr *env = stmt->st_conn->cn_env;
        form.cType = AppDefaultCType(sqlType, env ? env->ev_odbcVersion : 2);
    } else if (form.cType == SQL_C_BINARY && sqlType == SQL_BIGINT) {
        form.cType = SQL_C_SBIGINT;
    }
    form.sqlType = sqlType;
    form.digits = info ? info->decimalDigits : 0;
    form.hex = (form.cType == SQL_C_CHAR || form.cType == SQL_C_WCHAR) && IsBinarySqlType(sqlType);
    if (form.cType >= SQL_C_INTERVAL_YEAR && form.cType <= SQL_C_INTERVAL_MINUTE_TO_SECOND)
        if (const DescRecord *rec = DescRecGet(stmt->st_ard, bound.column); rec && rec->concise_type == form.cType)
            form.secondsPrecision = rec->precision;
    if (form.cType == SQL_C_NUMERIC)
        if (const DescRecord *rec = DescRecGet(stmt->st_ard, bound.column); rec && rec->concise_type == form.cType) {
            form.numericPrecision = rec->precision;
            form.numericScale = rec->scale;
        }
    return form;
}

// The bytes of text before its terminator, within `most` bytes (no bound
// when `most` is not positive).
int64_t TextBytes(const uint8_t *text, bool wide, int64_t most)
{
    const int64_t unit = wide ? 2 : 1;
    int64_t n = 0;
    for (;; n += unit) {
        if (most > 0 && n + unit > most)
            return n;
        if (!wide && text[n] == 0)
            return n;
        char16_t c;
        if (wide && (memcpy(&c, text + n, sizeof c), c == 0))
            return n;
    }
}

int64_t LengthAt(const BoundColumn &at, const BoundColumn &bound)
{
    if (!at.lengthPtr)
        return bound.bufferLength;
    int64_t v;
    memcpy(&v, at.lengthPtr, sizeof v);
    return v;
}

BoundValue ReadBound(Stmt *stmt, const BoundColumn &bound, int16_t cType, uint32_t a)
{
    BoundValue v;
    const BoundColumn at = BoundColumnAtRow(stmt, bound, a);
    const int64_t length = LengthAt(at, bound);
    int64_t indicator = 0;
    if (at.indicatorPtr)
        memcpy(&indicator, at.indicatorPtr, sizeof indicator);
    if (indicator == SQL_NULL_DATA)
        return v;
    if (LengthIsDataAtExec(length)) {
        // The value SQLPutData collected for the row.
        const bool have = bound.parts && a < bound.partCount;
        if (have && bound.partLengths[a] == kPartNull)
            return v;
        if (!have || !bound.parts[a]) {
            if (length == SQL_DATA_AT_EXEC || length == SQL_LEN_DATA_AT_EXEC(0) ||
                (have && bound.partLengths[a] == 0))
                v.kind = BoundValue::Empty;
            return v;
        }
        v.kind = BoundValue::Present;
        v.data = bound.parts[a];
        v.length = static_cast<int64_t>(bound.partLengths[a]);
        return v;
    }
    if (!at.data)
        return v;
    v.kind = BoundValue::Present;
    v.data = static_cast<const uint8_t *>(at.data);
    if (!VariableLengthCType(cType))
        return v;
    // Nothing is read past the buffer: a length beyond it (a value cut at
    // the fetch, whose whole length the fetch reported) refuses the row.
    const int64_t room = bound.bufferLength;
    if (length == SQL_NTS)
        v.length = cType == SQL_C_BINARY ? room : TextBytes(v.data, cType == SQL_C_WCHAR, room);
    else if (length == SQL_NO_TOTAL || (room > 0 && length > room))
        v.refused = kErrRightTruncation;
    // Text as long as the buffer that ends before it: a value the fetch cut
    // one character short to make room for the terminator.
    else if (room > 0 && length == room && cType != SQL_C_BINARY && TextBytes(v.data, cType == SQL_C_WCHAR, room) < room)
        v.refused = kErrRightTruncation;
    else if (HalfUnitLength(cType == SQL_C_WCHAR, length) || (length < 0 && length != SQL_NULL_DATA))
        v.refused = kErrBufferLength;
    else if (length < 0)
        v.length = room;
    else
        v.length = length & 0xFFFFFFFF;
    if (v.refused)
        v.kind = BoundValue::Null;
    return v;
}

// The octets a value takes in its cell: a byte string's hexadecimal digits
// make half as many bytes.
int64_t CellBytes(const BoundValue &v, const ValueForm &form)
{
    if (!form.hex)
        return v.length;
    return form.cType == SQL_C_WCHAR ? v.length / 4 : v.length / 2;
}

// The cell type and width of a bound column's values: fixed-size C types
// by their size, a GUID, a numeric structure and an interval structure as
// their text with room for the terminator, byte strings (and the digits of
// one) as long cells, text as wide as the longest value (at least 16
// bytes) and a terminator.
void CellLayout(Coldata &column, const ValueForm &form, int64_t longest)
{
    constexpr int64_t kShortestText = 16;
    const auto text = static_cast<uint32_t>(std::max(longest, kShortestText));
    const int16_t cType = form.cType;
    uint32_t width = 0;
    column.type = CTypeToRowType(cType, &width);
    column.width = width;
    if (cType == SQL_C_GUID) {
        column.type = CTYPE_CHR;
        column.width = kGuidCellWidth;
    } else if (cType == SQL_C_NUMERIC) {
        // The exact decimal text: every digit of the structure survives.
        column.type = CTYPE_CHR;
        column.width = kNumericTextWidth;
    } else if (cType >= SQL_C_INTERVAL_YEAR && cType <= SQL_C_INTERVAL_MINUTE_TO_SECOND) {
        // The text of its value, which the server reads as an interval.
        column.type = CTYPE_CHR;
        column.width = kIntervalTextWidth;
    } else if (cType == SQL_C_BINARY || form.hex) {
        column.type = CTYPE_LVBIN;
        column.width = DatasetElemSize(CTYPE_LVBIN, 0);
    } else if (cType == SQL_C_WCHAR) {
        column.width = text + 2;
    } else if (width == 0) {
        column.type = CTYPE_CHR;
        column.width = text + 1;
    }
}

// The bytes the hexadecimal digits of a character value stand for, two
// digits a byte, an odd last digit dropped; false when the text is not
// such digits (a wide value's characters outside ASCII are none).
bool HexBytes(const BoundValue &v, bool wide, std::string &bytes)
{
    const int64_t unit = wide ? 2 : 1;
    const int64_t digits = v.length / unit;
    std::string text(static_cast<size_t>(digits), '\0');
    for (int64_t i = 0; i < digits; ++i) {
        char16_t c = v.data[i * unit];
        if (wide)
            memcpy(&c, v.data + i * unit, sizeof c);
        if (c >= 0x80 || !std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        text[static_cast<size_t>(i)] = static_cast<char>(c);
    }
    bytes.assign(static_cast<size_t>(digits / 2), '\0');
    HexToBytes(reinterpret_cast<uint8_t *>(bytes.data()), text.data(), digits);
    return true;
}

// n bytes into a long cell, as a block of their own.  16 when the block
// cannot be had.
uint32_t LongCellWrite(uint8_t *cell, const void *data, uint32_t n)
{
    void *block = n ? malloc(n) : nullptr;
    if (n && !block)
        return kErrMemory;
    if (n)
        memcpy(block, data, n);
    LongCellSetLength(cell, n);
    LongCellSetBlock(cell, block);
    return 0;
}

// A value into its cell.  16 when a byte string's block cannot be had; the
// code of a value that cannot be sent (22018: digits that are no byte
// string's; a date, time or timestamp the column cannot hold as it is, as
// DateTimeRefusal says for a parameter) refuses its row.
uint32_t WriteCell(Coldata &column, uint32_t r, const ValueForm &form, const BoundValue &v)
{
    uint8_t *cell = DatasetCell(column, r);
    column.indicators[r] = kIndValue;
    if (v.kind == BoundValue::Empty)
        return 0;
    const int16_t cType = form.cType;
    if (form.hex) {
        std::string bytes;
        if (!HexBytes(v, cType == SQL_C_WCHAR, bytes))
            return kErrInvalidCharValue;
        return LongCellWrite(cell, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    if (cType >= SQL_C_INTERVAL_YEAR && cType <= SQL_C_INTERVAL_MINUTE_TO_SECOND) {
        SQL_INTERVAL_STRUCT value;
        memcpy(&value, v.data, sizeof value);
        const std::string text = IntervalStructText(value, form.secondsPrecision);
        memcpy(cell, text.data(), std::min<size_t>(text.size(), column.width - 1));
        return 0;
    }
    const bool text = cType == SQL_C_CHAR || cType == SQL_C_WCHAR;
    // Text as the driver delivers it (a time zone's offset included) is
    // taken back.
    if (const uint32_t rc = DateTimeRefusal(cType, v.data, text ? v.length : -1, form.sqlType, form.digits, nullptr, true))
        return rc;
    switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
        // A date, time or timestamp escape goes as the ISO text of its
        // value, which the database reads for any such column.
        TextOrEscapeToCell(cell, column.width, v.data, v.length, cType == SQL_C_WCHAR);
        return 0;
    case SQL_C_BINARY:
        return LongCellWrite(cell, v.data, static_cast<uint32_t>(v.length));
    case SQL_C_NUMERIC: {
        SQL_NUMERIC_STRUCT value;
        memcpy(&value, v.data, sizeof value);
        return NumericInputToText(cell, value, form.numericPrecision, form.numericScale) ? 0 : uint32_t{conv::kOutOfRange};
    }
    case SQL_C_GUID: {
        SQLGUID value;
        memcpy(&value, v.data, sizeof value);
        GuidToText(cell, value);
        return 0;
    }
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT: {
        uint64_t raw;
        memcpy(&raw, v.data, sizeof raw);
        char text[32];
        const int n = cType == SQL_C_SBIGINT ? snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(raw))
                                             : snprintf(text, sizeof text, "%" PRIu64, raw);
        memcpy(cell, text, std::min<size_t>(static_cast<size_t>(n), column.width - 1));
        return 0;
    }
    default:
        memcpy(cell, v.data, column.width);
        return 0;
    }
}

// What the application's rows of values are: rows whose buffers hold what
// the last fetch delivered unless the application wrote them (the rows of
// the rowset a SetPos UPDATE changes; the rows an update by bookmarks
// changes, which the application fetched by scrolling or by their
// bookmarks), or rows of their own (an ADD).
enum class ValueRows { Fetched, Given };

ValueRows RowsOf(int operation)
{
    return operation == SQL_UPDATE || operation == SQL_UPDATE_BY_BOOKMARK ? ValueRows::Fetched : ValueRows::Given;
}

bool NarrowTextCell(uint32_t type)
{
    return type == CTYPE_CHR || type == CTYPE_VCHR || type == CTYPE_VCHR1 || type == CTYPE_VCHR2 ||
           type == CTYPE_VCHR4 || type == CTYPE_LVCHR;
}

// A day-time interval as the server delivers it: the server's interval
// may hold months, which its day-time form gives as 30 days each.
bool DayTimeInterval(int32_t sqlType)
{
    return (sqlType >= SQL_INTERVAL_DAY && sqlType <= SQL_INTERVAL_MINUTE_TO_SECOND &&
            sqlType != SQL_INTERVAL_YEAR_TO_MONTH);
}

// Text a fetch delivered that is not the value: in the ANSI driver's
// single-byte code page, text with characters the page lacks ('?' in their
// place, with a warning); in either driver, a day-time interval (whose
// months came as days).  While row a's buffer still holds exactly what the
// fetch delivered of the rowset's row, writing it back would replace those
// characters by '?', or the months by days.  Once a change through the
// cursor wrote the cell, the row no longer holds what was delivered: the
// buffer is a value like any.
bool UnchangedLossyText(Stmt *stmt, const BoundColumn &bound, uint32_t a)
{
    if (FormOf(stmt, bound).cType != SQL_C_CHAR || stmt->st_rewritten.count({a, bound.column}) != 0)
        return false;
    const ColumnInfo *info = StmtColDesc(stmt, bound.column);
    const bool interval = info && DayTimeInterval(info->sqlType);
    const bool codePage = !NarrowTextIsUtf8();
    if (!interval && !codePage)
        return false;
    const Rowset *rowset = stmt->st_cursor.rowset;
    const Dataset *rows = rowset ? rowset->rows : nullptr;
    if (!rows || a >= rows->rowsInUse || bound.column == 0 || bound.column > rows->columnsInUse)
        return false;
    const Coldata &column = rows->columns[bound.column - 1];
    const uint8_t *value = nullptr;
    size_t bytes = 0;
    if (!NarrowTextCell(column.type) || !DatasetCellValue(column, a, &value, &bytes) || !value)
        return false;
    const auto *text = reinterpret_cast<const char *>(value);
    if (column.type == CTYPE_CHR)
        bytes = strnlen(text, bytes);
    const bool fits = utf8_fits_cp(text, static_cast<int64_t>(bytes));
    if (!interval && fits)
        return false;
    std::string delivered(text, bytes);
    if (codePage && !fits)
        delivered.resize(static_cast<size_t>(
            utf8_to_cp_span(text, static_cast<int64_t>(bytes), static_cast<int64_t>(bytes), delivered.data()).produced));
    const BoundValue v = ReadBound(stmt, bound, SQL_C_CHAR, a);
    return v.kind == BoundValue::Present && !v.refused && v.length == static_cast<int64_t>(delivered.size()) &&
           memcmp(v.data, delivered.data(), delivered.size()) == 0;
}

// Whether the application's row a leaves the bound column out
// (SQL_COLUMN_IGNORE in its length buffer), or leaves it as the fetch
// delivered a value it could not hold (UnchangedLossyText): the column
// keeps its value in that row.
bool CellIgnored(Stmt *stmt, const BoundColumn &bound, uint32_t a, ValueRows rows)
{
    const BoundColumn at = BoundColumnAtRow(stmt, bound, a);
    if (at.lengthPtr && LengthAt(at, bound) == SQL_COLUMN_IGNORE)
        return true;
    return rows == ValueRows::Fetched && UnchangedLossyText(stmt, bound, a);
}

// The bound columns whose values go down: not the bookmark, described, not
// read-only, and not marked SQL_COLUMN_IGNORE in every row handled (rows
// the row-operation array skips aside, with `rowOperations`); in
// bound-column order.  15 for a bound column the result lacks.
uint32_t ColumnsToSend(Stmt *stmt, bool rowOperations, ValueRows rows, std::vector<uint16_t> &out)
{
    const uint32_t first = stmt->st_positionedFirst;
    const uint32_t end = first + stmt->st_positionedRows;
    for (BoundColumnNode *node = stmt->st_boundCols; node; node = node->next) {
        const BoundColumn &bound = node->col;
        if (bound.column == 0)
            continue;
        // A column bound past the end of the result, used or not, is
        // refused before anything is written (07009), as SQL_REFRESH
        // refuses it.
        const ColumnInfo *info = StmtColDesc(stmt, bound.column);
        if (!info)
            return kErrDescIndex;
        bool used = false;
        for (uint32_t a = first; a < end && !used; ++a)
            used = !(rowOperations && RowIgnored(stmt, a)) && !CellIgnored(stmt, bound, a, rows);
        if (!used)
            continue;
        if (!ColumnReadOnly(stmt, bound.column, *info))
            out.push_back(bound.column);
    }
    return 0;
}

// A row of those handled (from 0) that the core refused before the layer
// saw it, with the code of its value and that value's column.
struct RefusedRow {
    uint32_t row;
    uint32_t code;
    uint16_t column;
};
using RefusedRows = std::vector<RefusedRow>;

// The row values of the rows handled (st_positionedFirst, st_positionedRows)
// for the columns listed; rows the row-operation array skips are marked
// when `rowOperations`, and so are the cells the application marked
// SQL_COLUMN_IGNORE: their column keeps its value in that row.  A row with
// a value that cannot be sent is marked skipped too, and listed in
// `refused`: the layer changes it not at all.
uint32_t BuildValues(Stmt *stmt, const std::vector<uint16_t> &columns, bool rowOperations, ValueRows of,
                     Dataset *out, RefusedRows &refused)
{
    stmt->st_daeState = 0;
    refused.clear();
    const uint32_t first = stmt->st_positionedFirst;
    const uint32_t rows = stmt->st_positionedRows;
    if (DatasetInit(out, static_cast<uint16_t>(columns.size())) != 0)
        return kErrMemory;
    std::vector<const BoundColumn *> bound;
    std::vector<ValueForm> forms;
    for (size_t k = 0; k < columns.size(); ++k) {
        const BoundColumn *b = StmtBoundColumnGet(columns[k], stmt);
        if (!b)
            return kErrGeneral;
        bound.push_back(b);
        forms.push_back(FormOf(stmt, *b));
        int64_t longest = 0;
        for (uint32_t r = 0; r < rows; ++r)
            if (!CellIgnored(stmt, *b, first + r, of))
                longest = std::max(longest, CellBytes(ReadBound(stmt, *b, forms[k].cType, first + r), forms[k]));
        CellLayout(out->columns[k], forms[k], longest);
    }
    out->columnsInUse = static_cast<uint16_t>(columns.size());
    if (DatasetAllocRows(out, rows) != 0)
        return kErrMemory;
    out->rowsInUse = rows;
    for (uint32_t r = 0; r < rows; ++r) {
        if (rowOperations && RowLeftOut(stmt, first + r)) {
            for (size_t k = 0; k < columns.size(); ++k)
                out->columns[k].indicators[r] = kIndRowIgnored;
            continue;
        }
        for (size_t k = 0; k < columns.size(); ++k) {
            if (CellIgnored(stmt, *bound[k], first + r, of)) {
                out->columns[k].indicators[r] = kIndColumnIgnored;
                continue;
            }
            const BoundValue v = ReadBound(stmt, *bound[k], forms[k].cType, first + r);
            uint32_t code = v.refused;
            if (code == 0 && v.kind != BoundValue::Null)
                code = WriteCell(out->columns[k], r, forms[k], v);
            if (code == kErrMemory)
                return code;
            if (code != 0) {
                refused.push_back({r, code, columns[k]});
                for (size_t j = 0; j < columns.size(); ++j)
                    out->columns[j].indicators[r] = kIndRowIgnored;
                break;
            }
        }
    }
    return 0;
}

// Asks for the values given at execution before anything is built: 0 when
// there are none, else the data-at-execution state (2 SetPos, 3 bulk) is
// set and SQL_NEED_DATA comes back.
SQLRETURN NeedData(Stmt *stmt, const uint16_t *columns, uint16_t count, uint16_t state)
{
    if (stmt->st_daeState != 0)
        return Fail(stmt, kErrSequence);
    if (const uint32_t code = StmtAllocColumnPieces(stmt))
        return Fail(stmt, code);
    stmt->st_daeScanParam = 0;
    stmt->st_daeScanRow = stmt->st_positionedFirst;
    if (!BoundColsNeedData(stmt, columns, count))
        return SQL_SUCCESS;
    // Values the database layer would collect itself are not asked for
    // here: such a layer takes none from a positioned operation.
    if (stmt->st_conn->cn_hasV2DAE)
        return Fail(stmt, kErrNotCapable);
    stmt->st_daeState = state;
    return SQL_NEED_DATA;
}

// A malloc'ed copy of a column list, for the statement or the layer.
ColumnsPtr CopyColumns(const std::vector<uint16_t> &list)
{
    ColumnsPtr columns(static_cast<uint16_t *>(malloc(std::max<size_t>(list.size(), 1) * sizeof(uint16_t))));
    if (columns)
        std::copy(list.begin(), list.end(), columns.get());
    return columns;
}

// The columns an UPDATE or ADD of the rows handled writes: 21S02 when every
// bound column is left out (unbound, read-only or SQL_COLUMN_IGNORE in
// every row).  An ADD whose every bound column is SQL_COLUMN_IGNORE still
// adds its rows, with the columns' defaults: its bound columns go down, each
// cell ignored.
uint32_t ColumnsToWrite(Stmt *stmt, bool rowOperations, ValueRows rows, std::vector<uint16_t> &list)
{
    if (const uint32_t code = ColumnsToSend(stmt, rowOperations, rows, list))
        return code;
    const bool defaults = list.empty() && rows == ValueRows::Given;
    for (BoundColumnNode *node = stmt->st_boundCols; defaults && node; node = node->next) {
        const BoundColumn &bound = node->col;
        if (bound.column == 0)
            continue;
        const ColumnInfo *info = StmtColDesc(stmt, bound.column);
        if (info && !ColumnReadOnly(stmt, bound.column, *info))
            list.push_back(bound.column);
    }
    return list.empty() ? uint32_t{kErrNoBoundColumn} : 0u;
}

// After the layer answered for the other rows: each row the core refused
// (BuildValues) is SQL_ROW_ERROR, in the rowset and the application's
// array (`bulk`: the IRD's array, one element per row of the operation),
// with a record of its own that names its row and column.  When no row
// handled was left for the layer (`handled` of them) the call fails;
// otherwise the layer's success becomes a warning with 01S01.
SQLRETURN RefusedOutcome(Stmt *stmt, const RefusedRows &refused, SQLRETURN result, bool bulk, uint32_t row,
                         uint32_t handled)
{
    if (refused.empty())
        return result;
    if (refused.size() < handled && result == SQL_SUCCESS) {
        DiagCodePost(stmt->st_messages, kSlotErrorInRow, SQL_NO_ROW_NUMBER, SQL_NO_COLUMN_NUMBER);
        result = SQL_SUCCESS_WITH_INFO;
    }
    SCS_CURSOR &cursor = stmt->st_cursor;
    auto *ird = static_cast<uint16_t *>(stmt->st_ird->dc_arrayStatus);
    uint16_t *application = AppRowStatuses(stmt);
    for (const RefusedRow &r : refused) {
        const uint32_t n = bulk || row == 0 ? stmt->st_positionedFirst + r.row + 1 : row;
        if (bulk) {
            if (ird)
                ird[n - 1] = SQL_ROW_ERROR;
        } else {
            SCS_RowStatusSet(cursor.rowset, n, SQL_ROW_ERROR);
            if (application)
                application[n - 1] = SQL_ROW_ERROR;
        }
        DiagCodePost(stmt->st_messages, r.code, n, r.column);
    }
    return refused.size() < handled ? result : SQL_ERROR;
}

SQLRETURN SetPosValues(Stmt *stmt, uint32_t row, uint16_t operation)
{
    std::vector<uint16_t> list;
    DatasetPtr data = DatasetNewRecord();
    if (!data)
        return Fail(stmt, kErrMemory);
    RefusedRows refused;
    const ValueRows of = RowsOf(operation);
    uint32_t code = ColumnsToWrite(stmt, row == 0, of, list);
    if (code == 0)
        code = BuildValues(stmt, list, row == 0, of, data.get(), refused);
    if (code != 0)
        return Fail(stmt, code);
    ColumnsPtr columns = CopyColumns(list);
    if (!columns)
        return Fail(stmt, kErrMemory);
    uint32_t handled = 0;
    for (uint32_t a = 0; a < stmt->st_positionedRows; ++a)
        handled += row != 0 || !RowLeftOut(stmt, stmt->st_positionedFirst + a) ? 1 : 0;
    const SQLRETURN result =
        SetPosCall(stmt, row, operation, std::move(data), std::move(columns), static_cast<uint16_t>(list.size()));
    return RefusedOutcome(stmt, refused, result, false, row, handled);
}

// Each bookmark at its own element of the bound column 0: the stride of an
// 8-byte SQL_C_BOOKMARK, of a SQL_C_VARBOOKMARK's buffer length or of the
// row-wise structure.  The cursor's bookmarks are 32-bit row numbers, the
// low half of the element; they may name any row of the result, in the
// current rowset or not.
uint32_t BookmarksGet(Stmt *stmt, uint32_t n, std::vector<uint32_t> &out)
{
    const BoundColumn *bookmarkColumn = StmtBoundColumnGet(0, stmt);
    if (!bookmarkColumn || !bookmarkColumn->data)
        return kErrGeneral;
    try {
        out.resize(n);
    } catch (const std::bad_alloc &) {
        return kErrMemory;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const BoundColumn at = BoundColumnAtRow(stmt, *bookmarkColumn, i);
        memcpy(&out[i], at.data, sizeof(uint32_t));
    }
    return 0;
}

// The bookmarks of the rows SQL_ADD added, into the bound column 0 (when
// it is bound): 0 for a row that was not added or that the cursor cannot
// name.
void AddedBookmarksOut(Stmt *stmt, const std::vector<uint32_t> &bookmarks, const uint16_t *statuses)
{
    const BoundColumn *bookmarkColumn = StmtBoundColumnGet(0, stmt);
    if (!bookmarkColumn || !bookmarkColumn->data || stmt->st_cursor.useBookmarks == SQL_UB_OFF)
        return;
    for (uint32_t i = 0; i < bookmarks.size(); ++i) {
        BoundColumn at = BoundColumnAtRow(stmt, *bookmarkColumn, i);
        const bool added = statuses && statuses[i] == SQL_ROW_ADDED;
        BookmarkToBinding(stmt, added ? bookmarks[i] : 0, at);
    }
}

// DRV_BulkOperations on the bookmarks (SQL_ADD: one per row, which the
// layer gives the added rows); one status per bookmark to the IRD's array.
SQLRETURN BulkCall(Stmt *stmt, int16_t operation, std::vector<uint32_t> &bookmarks, DatasetPtr values,
                   ColumnsPtr columns, uint16_t columnCount)
{
    SCS_CURSOR &cursor = stmt->st_cursor;
    const auto n = static_cast<uint32_t>(bookmarks.size());
    if (values && stmt->st_conn->cn_narrowSession)
        if (const uint32_t code = DatasetToNarrow(values.get()))
            return Fail(stmt, code);
    // The layer only reads the values and the column list; they stay ours.
    uint16_t *raw = nullptr;
    uint16_t count = 0;
    Rowset *delivered = nullptr;
    const uint32_t rc = SlotCall<OpSlot::DRV_BulkOperations>(
        *stmt->st_ops, stmt->st_agentStmt, static_cast<uint16_t>(operation), bookmarks.data(), n, values.get(),
        columns.get(), columnCount, &raw, &count, operation == SQL_FETCH_BY_BOOKMARK ? &delivered : nullptr);
    StatusesPtr statuses(raw);
    SQLRETURN result = RowChangeOutcome(stmt, rc);
    // A fetch by bookmarks some of which name no row delivers the others.
    // A row whose value was cut to its buffer (or failed to convert) says
    // so in its status, as a fetch's row does.
    std::vector<uint16_t> deliveredStatuses;
    if (operation == SQL_FETCH_BY_BOOKMARK && (rc == 0 || rc == kSlotErrorInRow) && delivered) {
        StmtRowBlockReset(stmt);
        cursor.rowset = delivered;
        delivered = nullptr;
        deliveredStatuses.assign(cursor.rowset->rowCount, static_cast<uint16_t>(SQL_ROW_NOROW));
        const SQLRETURN delivery = RowsetToBoundCols(stmt, deliveredStatuses.data(), 0, SQL_FETCH_BY_BOOKMARK);
        result = delivery == SQL_SUCCESS ? result : delivery;
    }
    RowsetDestroy(&delivered);
    if (operation == SQL_UPDATE_BY_BOOKMARK)
        NoteRewritten(stmt, values.get(), columns.get(), statuses.get(), statuses ? count : 0, 0);
    if (statuses) {
        // One status per bookmark.
        auto *irdStatuses = static_cast<uint16_t *>(stmt->st_ird->dc_arrayStatus);
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t &status = statuses.get()[i];
            if (status == SQL_ROW_SUCCESS && i < deliveredStatuses.size() &&
                (deliveredStatuses[i] == SQL_ROW_SUCCESS_WITH_INFO || deliveredStatuses[i] == SQL_ROW_ERROR))
                status = deliveredStatuses[i];
            if (irdStatuses)
                irdStatuses[i] = status;
        }
        // The rows the operation affected (added, changed, deleted or
        // fetched), not the bookmarks it was given.
        if (auto *processed = static_cast<uint64_t *>(stmt->st_ird->dc_rowsProcessed))
            *processed = count;
        if (stmt->st_rowsFetched)
            *stmt->st_rowsFetched = count;
        if (operation == SQL_ADD)
            AddedBookmarksOut(stmt, bookmarks, statuses.get());
    }
    // The rowset's rows are no longer numbered from a first row.
    if (operation != SQL_ADD)
        cursor.firstRow = kCursorRowsUnknown;
    return result;
}

// SQL_UPDATE_BY_BOOKMARK with the bookmarks, SQL_ADD with a place for the
// added rows' bookmarks: the values of the columns kept in the statement.
SQLRETURN BulkWrite(Stmt *stmt, int16_t operation, std::vector<uint32_t> &bookmarks)
{
    std::vector<uint16_t> list(stmt->st_bulkColumns, stmt->st_bulkColumns + stmt->st_bulkColumnCount);
    ColumnsPtr columns(stmt->st_bulkColumns);
    stmt->st_bulkColumns = nullptr;
    stmt->st_bulkColumnCount = 0;
    DatasetPtr data = DatasetNewRecord();
    if (!data)
        return Fail(stmt, kErrMemory);
    RefusedRows refused;
    if (const uint32_t code = BuildValues(stmt, list, false, RowsOf(operation), data.get(), refused))
        return Fail(stmt, code);
    const SQLRETURN result =
        BulkCall(stmt, operation, bookmarks, std::move(data), std::move(columns), static_cast<uint16_t>(list.size()));
    return RefusedOutcome(stmt, refused, result, true, 0, static_cast<uint32_t>(bookmarks.size()));
}

// The layer keeps the current row too: a positioned UPDATE or DELETE on
// another statement works on the row positioned on (row 0: every row).
SQLRETURN PositionLayer(Stmt *stmt, uint32_t row)
{
    const uint32_t slotRow = row == 0 ? static_cast<uint32_t>(kCursorAllRows) : row;
    if (const uint32_t rc = SlotCall<OpSlot::DRV_SetPos>(*stmt->st_ops, stmt->st_agentStmt, slotRow,
                                                         uint16_t{SQL_POSITION}, uint16_t{0}, nullptr, nullptr,
                                                         nullptr, nullptr, uint16_t{0}))
        return SlotFailed(stmt, rc);
    return SQL_SUCCESS;
}

// The rows of the current rowset read again (row `row`, from 1, or every
// row), so that a refresh shows what became of them since the fetch: the
// layer reads them by their keys (a static cursor from its snapshot, with
// its own changes).  The cursor's position, the numbering and the other
// rows of its rowset stay; on failure the rowset the application was shown
// stays too.
uint32_t RereadRowset(Stmt *stmt, uint32_t row)
{
    SCS_CURSOR &cursor = stmt->st_cursor;
    if (cursor.cursorType == SQL_CURSOR_FORWARD_ONLY || !cursor.rowset || !stmt->st_conn->cn_hasDynMixCurs)
        return 0;
    // Every row but those the refresh leaves alone, which keep what the
    // application was shown of them: the rows to refresh one by one.
    if (row == 0) {
        bool some = false;
        for (uint32_t a = 0; a < cursor.rowset->rowCount && !some; ++a)
            some = RowIgnored(stmt, a);
        for (uint32_t a = 0; some && a < cursor.rowset->rowCount; ++a)
            if (!RowIgnored(stmt, a) && SCS_RowStatusGet(cursor.rowset, a + 1) != SQL_ROW_NOROW)
                if (const uint32_t rc = RereadRowset(stmt, a + 1))
                    return rc;
        if (some)
            return 0;
    }
    Rowset *fresh = nullptr;
    uint32_t fetched = 0;
    const uint32_t rc = SlotCall<OpSlot::DRV_FetchScroll>(*stmt->st_ops, stmt->st_agentStmt, &fresh, row, &fetched,
                                                          reinterpret_cast<uint32_t *>(&cursor.totalRows),
                                                          uint16_t{kCursorRefreshRows});
    const RowsetPtr owner(fresh);
    if (rc != 0 || !fresh)
        return rc;
    // A value SQLGetData was reading in pieces is read afresh.
    ColumnValueFree(&stmt->st_piece);
    Rowset &kept = *cursor.rowset;
    // A rowset fetched without its data (SQL_RD_OFF) holds none: the rows
    // read now give it its columns, the others' cells staying NULL.
    if (fresh->rows && kept.rows && kept.rows->columnsInUse == 0 && fresh->rows->columnsInUse != 0) {
        if (DatasetReshape(&kept.rows, fresh->rows, kept.rowCount) != 0)
            return kErrMemory;
        kept.rows->rowsInUse = kept.rowCount;
    }
    const uint32_t first = row == 0 ? 0 : row - 1;
    for (uint32_t k = 0; k < fresh->rowCount && first + k < kept.rowCount; ++k) {
        // A row the refresh of every row leaves alone stays as it was.
        if ((row == 0 && RowIgnored(stmt, first + k)) || !fresh->rows || k >= fresh->rows->rowsInUse || !kept.rows ||
            DatasetCopyRow(kept.rows, fresh->rows, first + k, k, 1) != 0)
            continue;
        kept.statuses[first + k] = fresh->statuses[k];
    }
    return 0;
}

}  // namespace

uint32_t StmtReadRowsetData(Stmt *stmt)
{
    const SCS_CURSOR &cursor = stmt->st_cursor;
    if (!cursor.rowset || !cursor.rowset->rows || cursor.rowset->rows->columnsInUse != 0)
        return 0;
    return RereadRowset(stmt, 0);
}

int16_t BoundColumnCType(Stmt *stmt, const BoundColumn &bound) { return FormOf(stmt, bound).cType; }

bool PositionedNeedsData(const Stmt *stmt)
{
    const uint16_t state = stmt->st_daeState;
    return state == kDaeSetPos || state == kDaeSetPosLast || state == kDaeBulk || state == kDaeBulkLast;
}

void PositionedCancel(Stmt *stmt)
{
    stmt->st_daeState = kDaeNone;
    stmt->st_daeScanParam = 0;
    stmt->st_daeScanRow = 0;
    free(stmt->st_bulkColumns);
    stmt->st_bulkColumns = nullptr;
    stmt->st_bulkColumnCount = 0;
}

SQLRETURN SetPosImpl(Stmt *stmt, SetPosArgs &a)
{
    return StmtSetPos(stmt, a.row, a.operation, a.lockType);
}

SQLRETURN BulkOperationsImpl(Stmt *stmt, BulkOperationsArgs &a)
{
    return StmtBulkOperations(stmt, a.operation);
}

SQLRETURN StmtSetPos(Stmt *stmt, uint64_t row, uint16_t operation, uint16_t lockType)
{
    if (lockType != SQL_LOCK_NO_CHANGE)
        return Fail(stmt, kErrNotCapable);
    return SetPosV1(stmt, row, operation);
}

SQLRETURN SetPosV1(Stmt *stmt, uint64_t row64, uint16_t operation)
{
    if (!stmt->st_conn->cn_hasScrlCurs)
        return Fail(stmt, kErrNotSupported);
    SCS_CURSOR &cursor = stmt->st_cursor;
    // Every value given at execution is in: build and send.
    if (stmt->st_daeState == kDaeSetPosLast)
        return SetPosValues(stmt, static_cast<uint32_t>(row64), operation);

    if (operation > SQL_ADD)
        return Fail(stmt, kErrOptionRange);
    // A forward-only cursor is only positioned within the rowset it fetched
    // (for SQLGetData); it changes and refreshes no row.
    const bool forwardOnly = cursor.cursorType == SQL_CURSOR_FORWARD_ONLY;
    if (forwardOnly && operation != SQL_POSITION)
        return Fail(stmt, kErrCursorPosition);
    if (stmt->st_state != kStmtHasResult)
        return Fail(stmt, kErrCursorState);
    // Positioning is on one row: row 0 (every row of the rowset) leaves no
    // row for SQLGetData to read, and ODBC refuses it here rather than at
    // the read.
    if (operation == SQL_POSITION && row64 == 0)
        return Fail(stmt, kErrCursorPosition);
    if (forwardOnly && !cursor.rowset) {
        // Fetched a row at a time: the last row fetched is the rowset.
        if (stmt->st_nextRow == 0 || stmt->st_nextRow > stmt->st_rowBlock.rowsInUse)
            return Fail(stmt, kErrCursorState);
        if (row64 > 1)
            return Fail(stmt, kErrRowValue);
        StmtPieceRestart(stmt);
        return SQL_SUCCESS;
    }
    // Rows are added whether or not a rowset was fetched; every other
    // operation works on the rowset.
    if (operation != SQL_ADD && (!cursor.rowset || cursor.currentRow == kCursorBeforeStart ||
                                 cursor.currentRow == kCursorAfterEnd))
        return Fail(stmt, kErrCursorState);
    if (stmt->st_bulkSinceFetch)
        return Fail(stmt, kErrCursorPosition);
    // A row beyond the rowset is refused for every operation, SQL_ADD too:
    // its values would be read past the application's arrays.
    const uint32_t rows = RowsetRows(stmt);
    if (row64 > rows)
        return Fail(stmt, kErrRowValue);
    if (ChangesRows(operation) && cursor.concurrency == SQL_CONCUR_READ_ONLY)
        return Fail(stmt, kErrOptionRange);
    const auto row = static_cast<uint32_t>(row64);
    // A row of a short last rowset that the fetch did not reach is past the
    // rows of the rowset, as a row past its size is: positioning on it is
    // out of range (HY107).  (Changing or refreshing it is an invalid
    // position, as for a deleted row.)
    if (operation == SQL_POSITION && SCS_RowStatusGet(cursor.rowset, row) == SQL_ROW_NOROW)
        return Fail(stmt, kErrRowValue);
    if (operation != SQL_ADD)
        if (const uint32_t code = CheckRowStatuses(stmt, row, operation))
            return Fail(stmt, code);

    // A row of the rowset (checked above): whatever the cursor knows of the
    // size of its result, which a dynamic cursor's rowset need not fit.
    if (operation != SQL_ADD)
        cursor.currentRow = row == 0 ? kCursorAllRows : static_cast<int32_t>(row);
    cursor.setPosRow = row;
    cursor.setPosOperation = operation;
    stmt->st_positionedFirst = row == 0 ? 0 : row - 1;
    stmt->st_positionedRows = row == 0 ? rows : 1;
    switch (operation) {
    case SQL_POSITION:
        // SQLGetData reads the row from the start of each value, the row
        // read before included.  The layer keeps no position within a
        // forward-only cursor's rowset (such a cursor has no positioned
        // UPDATE or DELETE).
        StmtPieceRestart(stmt);
        return forwardOnly ? SQL_SUCCESS : PositionLayer(stmt, row);
    case SQL_REFRESH:
        if (const uint32_t rc = RereadRowset(stmt, row))
            return SlotFailed(stmt, rc);
        if (const SQLRETURN rc = PositionLayer(stmt, row); rc != SQL_SUCCESS)
            return rc;
        return RowsetToBoundCols(stmt, AppRowStatuses(stmt), row, SQL_REFRESH);
    case SQL_DELETE:
        return SetPosDelete(stmt, row);
    default:
        break;
    }
    if (!stmt->st_boundCols)
        return Fail(stmt, kErrNoBoundColumn);
    if (const SQLRETURN rc = NeedData(stmt, nullptr, 0, kDaeSetPos); rc != SQL_SUCCESS)
        return rc;
    return SetPosValues(stmt, row, operation);
}

SQLRETURN StmtBulkOperations(Stmt *stmt, int16_t operation)
{
    SCS_CURSOR &cursor = stmt->st_cursor;
    std::vector<uint32_t> bookmarks;
    if (stmt->st_daeState == kDaeBulkLast) {
        // Every value given at execution is in: build and send.
        uint32_t code = 0;
        if (operation == SQL_ADD)
            bookmarks.assign(stmt->st_positionedRows, 0);
        else
            code = BookmarksGet(stmt, stmt->st_positionedRows, bookmarks);
        if (code) {
            stmt->st_daeState = 0;
            return Fail(stmt, code);
        }
        return BulkWrite(stmt, operation, bookmarks);
    }
    // The bulk operations are those of keyset-driven and static cursors, as
    // SQLGetInfo tells; a mixed cursor is keyset-driven, and adds rows, but
    // numbers none for bookmarks; a dynamic cursor has none of them.
    const bool mixed = cursor.cursorType == SQL_CURSOR_KEYSET_DRIVEN && cursor.keysetSize != 0;
    const bool numbered =
        cursor.cursorType == SQL_CURSOR_STATIC || (cursor.cursorType == SQL_CURSOR_KEYSET_DRIVEN && !mixed);
    if (!numbered && !(mixed && operation == SQL_ADD))
        return Fail(stmt, kErrNotCapable);
    if (operation < SQL_ADD || operation > SQL_FETCH_BY_BOOKMARK)
        return Fail(stmt, kErrOptionRange);
    if (operation != SQL_FETCH_BY_BOOKMARK && cursor.concurrency == SQL_CONCUR_READ_ONLY)
        return Fail(stmt, kErrOptionRange);
    if (stmt->st_state != kStmtHasResult || (operation != SQL_ADD && !cursor.rowset))
        return Fail(stmt, kErrCursorState);
    // A variable bookmark buffer shorter than the bookmark holds none whole:
    // the bookmarks read from it would name other rows, and those SQL_ADD
    // gives back could not be used.  Nothing is changed.
    constexpr int64_t kBookmarkBytes = 8;
    if (const BoundColumn *bookmarkColumn = StmtBoundColumnGet(0, stmt);
        cursor.useBookmarks != SQL_UB_OFF && bookmarkColumn && bookmarkColumn->data &&
        bookmarkColumn->cType == SQL_C_BINARY && bookmarkColumn->bufferLength < kBookmarkBytes)
        return Fail(stmt, kErrBufferLength);
    stmt->st_bulkSinceFetch = true;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(stmt->st_ard->dc_arraySize, cursor.rowsetSize));
    if (n == 0)
        return SQL_SUCCESS;
    if (operation == SQL_ADD) {
        // Rows added whether or not a rowset was fetched; their bookmarks
        // come back in the bound column 0.
        bookmarks.assign(n, 0);
    } else {
        const BoundColumn *bookmarkColumn = StmtBoundColumnGet(0, stmt);
        if (cursor.useBookmarks == SQL_UB_OFF || !bookmarkColumn || !bookmarkColumn->data)
            return Fail(stmt, kErrOptionRange);
        if (const uint32_t code = BookmarksGet(stmt, n, bookmarks))
            return Fail(stmt, code);
        if (operation != SQL_UPDATE_BY_BOOKMARK)
            return BulkCall(stmt, operation, bookmarks, nullptr, nullptr, 0);
    }

    stmt->st_positionedFirst = 0;
    stmt->st_positionedRows = n;
    std::vector<uint16_t> list;
    if (const uint32_t code = ColumnsToWrite(stmt, false, RowsOf(operation), list))
        return Fail(stmt, code);
    free(stmt->st_bulkColumns);
    stmt->st_bulkColumns = CopyColumns(list).release();
    if (!stmt->st_bulkColumns)
        return Fail(stmt, kErrMemory);
    stmt->st_bulkColumnCount = static_cast<uint16_t>(list.size());
    stmt->st_bulkOperation = operation;
    if (const SQLRETURN rc = NeedData(stmt, stmt->st_bulkColumns, stmt->st_bulkColumnCount, kDaeBulk);
        rc != SQL_SUCCESS)
        return rc;
    return BulkWrite(stmt, operation, bookmarks);
}

uint32_t BoundColsNeedData(Stmt *stmt, const uint16_t *columns, uint16_t count)
{
    const uint32_t end = stmt->st_positionedFirst + stmt->st_positionedRows;
    // SetPos on every row leaves the rows the row-operation array ignores
    // alone: nothing is asked of them.
    const bool rowOperations = !columns && stmt->st_cursor.setPosRow == 0;
    if (!columns || count != 0) {
        for (uint32_t row = stmt->st_daeScanRow; row < end; ++row, stmt->st_daeScanParam = 0) {
            if (rowOperations && RowIgnored(stmt, row))
                continue;
            int16_t index = 0;
            for (BoundColumnNode *node = stmt->st_boundCols; node; node = node->next, ++index) {
                const BoundColumn &bound = node->col;
                if (index < stmt->st_daeScanParam || bound.column == 0)
                    continue;
                if (columns && std::find(columns, columns + count, bound.column) == columns + count)
                    continue;
                const BoundColumn at = BoundColumnAtRow(stmt, bound, row);
                if (at.lengthPtr && LengthIsDataAtExec(LengthAt(at, bound))) {
                    stmt->st_daeScanRow = row;
                    stmt->st_daeScanParam = index;
                    return 1;
                }
            }
        }
    }
    stmt->st_daeScanParam = 0;
    stmt->st_daeScanRow = 0;
    return 0;
}
