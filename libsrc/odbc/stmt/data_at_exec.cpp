/*
 * Gathers values that an application supplies in pieces after a call has asked for data, then
 * resumes that call. cn_hasV2DAE picks one of two routes: the driver either keeps the pieces in
 * malloc'ed buffers per binding and row, or converts each piece and passes it to the database
 * layer. In the driver's route the scan position (st_daeScanParam, st_daeScanRow) moves ahead of
 * the current value (st_daeParam, st_daeRow), which shows early that the last value has been
 * named. ParamDataImpl names the value that PutDataImpl then adds to, and st_daeState carries the
 * progress between calls.
 */
#include "odbc/stmt/data_at_exec.h"

#include "odbc/common/arg_length.h"
#include "odbc/connect/conn.h"
#include "odbc/desc/bindings.h"
#include "odbc/diag/stmt_codes.h"
#include "odbc/results/getcolumn.h"
#include "odbc/results/input_values.h"
#include "odbc/results/param_dataset.h"
#include "odbc/stmt/data_at_exec_positioned.h"
#include "odbc/stmt/slot_call.h"
#include "odbc/stmt/stmt.h"
#include "odbc/stmt/stmt_exec.h"
#include "shared/dataset.h"
#include "shared/sqlstate.h"
#include "util/codepage.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The longest value data at execution collects: what a parameter cell
// (32-bit widths and counts) can carry.
constexpr uint64_t kMaxCollected = 0x7FFFFF00;

SQLRETURN Fail(Stmt *stmt, uint32_t code)
{
    stmt->st_error = code;
    return SQL_ERROR;
}

// Counts bytes, not units, without the terminator: u"ab" gives 4. Each unit is read with memcpy
// because the application's pointer need not be aligned for char16_t.
int64_t WideTextBytes(const void *data)
{
    const auto *p = static_cast<const uint8_t *>(data);
    int64_t n = 0;
    for (;;) {
        char16_t c;
        memcpy(&c, p + n, sizeof c);
        if (c == 0)
            return n;
        n += 2;
    }
}

// The bytes of a piece given with SQL_NTS: text up to its terminator; -1
// for bytes, which have none to look for (an invalid length).
int64_t TerminatedBytes(int16_t cType, const void *data)
{
    if (cType == SQL_C_BINARY)
        return -1;
    return cType == SQL_C_WCHAR ? WideTextBytes(data) : static_cast<int64_t>(strlen(static_cast<const char *>(data)));
}

// The part arrays of one binding: `parts` and `lengths` of `count` sets.
uint32_t AppendPart(uint8_t **parts, uint64_t *lengths, uint64_t count, int16_t cType,
                    const void *data, int64_t length, uint32_t row)
{
    // A NULL value is the whole value: no part goes before or after it.
    if (parts && row < count && (lengths[row] == kPartNull || (length == SQL_NULL_DATA && lengths[row] != 0)))
        return kErrConcatNull;
    // NULL replaces a value that is still empty. kPartNull in the length tells it from a value of
    // zero bytes, which may have no buffer either. No data pointer is needed, so this comes before
    // the pointer test.
    if (length == SQL_NULL_DATA) {
        if (!parts || row >= count)
            return kErrSequence;
        free(parts[row]);
        parts[row] = nullptr;
        lengths[row] = kPartNull;
        return 0;
    }
    // A value of a fixed-size C type is the whole buffer, whatever length
    // came with it, and comes in one piece.
    if (const int64_t fixed = CTypeSize(cType); fixed > 0) {
        if (!parts || row >= count)
            return kErrSequence;
        if (lengths[row] != 0)
            return kErrPiecesOfFixedValue;
        // The type's size replaces the caller's length before the pointer test, so a null pointer
        // is refused even with a length of 0, and SQL_NTS starts no terminator search for such a
        // type.
        length = fixed;
    }
    if (!data && length != 0)
        return kErrInvalidArgument;
    if ((length < 0 && length != SQL_NTS) || HalfUnitLength(cType == SQL_C_WCHAR, length))
        return kErrBufferLength;
    if (!parts || row >= count)
        return kErrSequence;
    if (length == SQL_NTS && (length = TerminatedBytes(cType, data)) < 0)
        return kErrBufferLength;
    const uint64_t have = lengths[row];
    if (length == 0) {
        lengths[row] = have;
        return 0;
    }
    // Subtracting on the right keeps the sum from wrapping; `have` cannot be kPartNull, which was
    // refused at the top. With 0x7FFFFEFF bytes held, 1 more byte fits and 2 are refused.
    if (static_cast<uint64_t>(length) > kMaxCollected - have)
        return kErrBufferLength;
    // The slot changes only after realloc succeeds; on failure the old block and its length stay
    // valid. For the first piece the pointer is null and realloc simply allocates.
    auto *grown = static_cast<uint8_t *>(realloc(parts[row], have + static_cast<uint64_t>(length)));
    if (!grown)
        return kErrMemory;
    memcpy(grown + have, data, static_cast<size_t>(length));
    parts[row] = grown;
    lengths[row] = have + static_cast<uint64_t>(length);
    return 0;
}

// Drops what the slot still holds when SQLParamData names its value, so the first new piece starts
// at length 0 instead of extending an old value or being refused after a NULL.
void EmptyPart(uint8_t **parts, uint64_t *lengths, uint64_t count, uint32_t row)
{
    if (!parts || row >= count)
        return;
    free(parts[row]);
    parts[row] = nullptr;
    lengths[row] = 0;
}

// Takes a zero-based position in the linked list, not a column number; a position past the end
// gives nullptr.
BoundColumn *BoundColumnAt(Stmt *stmt, int32_t index)
{
    BoundColumnNode *node = stmt->st_boundCols;
    for (int32_t i = 0; node && i < index; ++i)
        node = node->next;
    return node ? &node->col : nullptr;
}

// --- values the driver collects ----------------------------------------------

SQLRETURN ParamDataExecute(Stmt *stmt, SQLPOINTER *out)
{
    // The row the scan stopped on becomes the current one, so the next pieces land in that
    // parameter set. The application's counter is one-based: row 0 is reported as 1.
    stmt->st_daeRow = stmt->st_daeScanRow;
    if (stmt->st_paramsProcessed)
        *stmt->st_paramsProcessed = uint64_t{stmt->st_daeRow} + 1;
    if (stmt->st_daeState == kDaeExecuteLast)
        return ExecuteV1(stmt);

    // The binding the scan stopped on; gone only when the parameters were
    // reset in the middle of the sequence.
    BoundParam *p = StmtBoundParamGet(stmt->st_daeScanParam + 1, stmt);
    if (!p)
        return Fail(stmt, kErrSequence);
    stmt->st_daeParam = stmt->st_daeScanParam;
    ++stmt->st_daeScanParam;
    EmptyPart(p->parts, p->partLengths, p->partCount, stmt->st_daeRow);
    if (out)
        *out = p->value;
    // The value just named must still arrive, so this returns SQL_NEED_DATA even when no other
    // follows. With two such parameters in one set, the first call names one, the second names the
    // other and sets kDaeExecuteLast, and the third runs the execute.
    if (!ParamsNeedData(stmt))
        stmt->st_daeState = kDaeExecuteLast;
    return SQL_NEED_DATA;
}

SQLRETURN ParamDataColumns(Stmt *stmt, SQLPOINTER *out)
{
    stmt->st_daeRow = stmt->st_daeScanRow;
    // The resumed call takes its row and operation from the statement, since SQLParamData brings
    // none of its own.
    if (stmt->st_daeState == kDaeSetPosLast)
        return SetPosV1(stmt, stmt->st_cursor.setPosRow, stmt->st_cursor.setPosOperation);
    if (stmt->st_daeState == kDaeBulkLast)
        return StmtBulkOperations(stmt, stmt->st_bulkOperation);

    BoundColumn *col = BoundColumnAt(stmt, stmt->st_daeScanParam);
    if (!col)
        return Fail(stmt, kErrSequence);
    stmt->st_daeParam = stmt->st_daeScanParam;
    ++stmt->st_daeScanParam;
    EmptyPart(col->parts, col->partLengths, col->partCount, stmt->st_daeRow);
    if (out)
        *out = BoundColumnAtRow(stmt, *col, stmt->st_daeRow).data;
    // Read before the state changes, because it picks both the search and the matching final
    // state. Only a bulk operation passes a column list; SQLSetPos passes none.
    const bool bulk = stmt->st_daeState == kDaeBulk;
    if (!BoundColsNeedData(stmt, bulk ? stmt->st_bulkColumns : nullptr,
                           bulk ? stmt->st_bulkColumnCount : 0))
        stmt->st_daeState = bulk ? kDaeBulkLast : kDaeSetPosLast;
    return SQL_NEED_DATA;
}

// --- values the database layer collects ----------------------------------------

SQLRETURN ParamDataLayer(Stmt *stmt, SQLPOINTER *out)
{
    uint32_t index = 0;
    uint32_t row = 0;
    uint32_t kept = 0;
    uint32_t discarded = 0;
    // In this route the layer does the scanning and answers with the index and row of the value it
    // wants next.
    const uint32_t rc = SlotCall<OpSlot::DRV_ParamData>(*stmt->st_ops, stmt->st_agentStmt, &index,
                                                        &row, &kept, &discarded);
    stmt->st_error = rc;
    stmt->st_daeLayerWord = kept;
    if (stmt->st_paramsProcessed)
        *stmt->st_paramsProcessed = uint64_t{row} + 1;
    // Any other code, success or error, ends the collecting. It stays in st_error when the
    // finishing routine is called.
    if (rc != kLayerNeedsData) {
        switch (stmt->st_daeState) {
        case kDaeExecute:
            stmt->st_daeState = kDaeNone;
            return ExecuteFinish(stmt, stmt->st_daeRowsSent);
        case kDaeSetPos:
            return SetPosV2Finish(stmt);
        default:
            return SQL_ERROR;
        }
    }
    // kLayerNeedsData is a request, not an error, so it must not remain as the statement's error
    // code.
    stmt->st_error = 0;
    stmt->st_daeParam = static_cast<int16_t>(index);
    if (stmt->st_daeState == kDaeExecute) {
        stmt->st_daeRow = row;
        BoundParam *p = StmtBoundParamGet(static_cast<int32_t>(index) + 1, stmt);
        if (!p)
            return Fail(stmt, kErrSequence);
        if (out)
            *out = p->value;
        return SQL_NEED_DATA;
    }
    // SQLSetPos: the row of the rowset and the bound column the index names.
    const uint32_t setPosRow = stmt->st_cursor.setPosRow;
    // setPosRow counts from 1, with 0 for the whole rowset, while st_daeRow counts from 0:
    // setPosRow 3 with layer row 0 gives 2, and setPosRow 0 with row 4 gives 4.
    stmt->st_daeRow = setPosRow > 0 ? setPosRow + row - 1 : row;
    BoundColumn *col = SetPosV2Column(stmt, index);
    if (!col)
        return Fail(stmt, kErrSequence);
    if (out)
        *out = BoundColumnAtRow(stmt, *col, stmt->st_daeRow).data;
    return SQL_NEED_DATA;
}

// One part for the database layer: converted into a cell of the type it
// expects and handed down with DRV_PutData.
SQLRETURN PutDataLayer(Stmt *stmt, const void *data, int64_t length)
{
    if (!data && length != SQL_NULL_DATA && length != 0)
        return Fail(stmt, kErrInvalidArgument);
    // Tested before the general check of negative lengths, which would otherwise report
    // SQL_DEFAULT_PARAM as a bad length.
    if (length == SQL_DEFAULT_PARAM)
        return Fail(stmt, kErrNotCapable);
    if (length < 0 && length != SQL_NTS && length != SQL_NULL_DATA)
        return Fail(stmt, kErrBufferLength);

    int16_t cType = 0;
    // Stays 0 for a bound column, which limits the date and hexadecimal conversions below to
    // parameters of an execute.
    int16_t sqlType = 0;
    if (stmt->st_daeState == kDaeExecute) {
        const BoundParam *p = StmtBoundParamGet(stmt->st_daeParam + 1, stmt);
        if (!p)
            return Fail(stmt, kErrSequence);
        cType = p->cType;
        sqlType = p->sqlType;
    } else {
        const BoundColumn *col = SetPosV2Column(stmt, static_cast<uint32_t>(stmt->st_daeParam));
        if (!col)
            return Fail(stmt, kErrSequence);
        cType = col->cType;
    }
    if (HalfUnitLength(cType == SQL_C_WCHAR, length))
        return Fail(stmt, kErrBufferLength);
    uint32_t width = 0;
    uint32_t type = CTypeToRowType(cType, &width);

    // An indicator of -1 marks NULL and keeps it distinct from an empty text, which also goes down
    // with a null pointer and size 0.
    int16_t indicator = 0;
    int64_t bytes = length;
    if (length == SQL_NULL_DATA) {
        bytes = 0;
        indicator = -1;
    } else if (length == SQL_NTS && (bytes = TerminatedBytes(cType, data)) < 0) {
        return Fail(stmt, kErrBufferLength);
    }
    if (static_cast<uint64_t>(bytes) > kMaxCollected)
        return Fail(stmt, kErrBufferLength);
    const bool variable = cType == SQL_C_CHAR || cType == SQL_C_BINARY || cType == SQL_C_WCHAR;
    const uint64_t size = indicator == -1 ? 0 : variable ? static_cast<uint64_t>(bytes) : width;

    std::vector<uint8_t> buffer;
    uint64_t sent = size;
    if (size != 0) {
        const auto *src = static_cast<const uint8_t *>(data);
        const bool dateType = sqlType == SQL_DATE || sqlType == SQL_TIME || sqlType == SQL_TIMESTAMP ||
                              sqlType == SQL_TYPE_DATE || sqlType == SQL_TYPE_TIME ||
                              sqlType == SQL_TYPE_TIMESTAMP;
        const bool binaryType = sqlType == SQL_BINARY || sqlType == SQL_VARBINARY ||
                                sqlType == SQL_LONGVARBINARY;
        if (cType == SQL_C_CHAR && dateType) {
            // The buffer also receives the parsed result, so it has at least 16 bytes even for a
            // shorter text. If the parse sets a type other than CTYPE_CHR, that type and its width
            // replace those of the text.
            buffer.assign(std::max<uint64_t>(size, 16), 0);
            Coldata probe{};
            probe.type = CTYPE_CHR;
            if (ParseDateTimeEscape(buffer.data(), reinterpret_cast<const char *>(src),
                                    static_cast<int64_t>(size), &probe, sqlType) == EscapeRead::Invalid)
                return Fail(stmt, kErrDatetimeFormat);
            if (probe.type != CTYPE_CHR) {
                type = probe.type;
                sent = probe.width;
            }
        } else if (cType == SQL_C_CHAR && binaryType) {
            // Two hexadecimal digits make one byte: 6 characters are sent as 3 bytes of CTYPE_BIN.
            buffer.assign(size / 2 + 1, 0);
            HexToBytes(buffer.data(), reinterpret_cast<const char *>(src), static_cast<int64_t>(size));
            type = CTYPE_BIN;
            sent = size / 2;
        } else if (cType == SQL_C_SBIGINT || cType == SQL_C_UBIGINT) {
            // 64-bit integers travel as decimal text, left-aligned and padded with blanks to width
            // - 1 characters, which leaves the last byte for the terminator.
            uint64_t raw = 0;
            memcpy(&raw, src, sizeof raw);
            buffer.assign(width, 0);
            char text[40];
            if (cType == SQL_C_SBIGINT)
                snprintf(text, sizeof text, "%-*" PRId64, static_cast<int>(width - 1),
                         static_cast<int64_t>(raw));
            else
                snprintf(text, sizeof text, "%-*" PRIu64, static_cast<int>(width - 1), raw);
            memcpy(buffer.data(), text, std::min<size_t>(strlen(text) + 1, width));
        } else {
            buffer.assign(src, src + size);
        }
        // Runs after the conversions, on the type they settled on. One byte is sent per UTF-16
        // unit: 10 bytes are 5 units, converted in a buffer of 6 bytes, of which 5 go down.
        if (stmt->st_conn->cn_narrowSession && type == CTYPE_WCHR) {
            const uint64_t chars = sent / 2;
            std::vector<char16_t> wide(chars);
            memcpy(wide.data(), buffer.data(), chars * 2);
            std::vector<uint8_t> narrow(chars + 1, 0);
            wide_to_cp_n(wide.data(), static_cast<int64_t>(chars), reinterpret_cast<char *>(narrow.data()));
            buffer.swap(narrow);
            sent = chars;
            type = CTYPE_CHR;
        }
    }
    const uint32_t rc = SlotCall<OpSlot::DRV_PutData>(
        *stmt->st_ops, stmt->st_agentStmt, type, static_cast<uint16_t>(indicator),
        buffer.empty() ? nullptr : buffer.data(), static_cast<uint32_t>(sent));
    stmt->st_error = rc;
    return rc != 0 ? SQL_ERROR : SQL_SUCCESS;
}

}  // namespace

uint32_t ParamPartAppend(BoundParam &param, const void *data, int64_t length, uint32_t row)
{
    return AppendPart(param.parts, param.partLengths, param.partCount, param.cType, data, length,
                      row);
}

// The caller supplies the C type because the column's own may be SQL_C_DEFAULT, which PutDataImpl
// resolves with BoundColumnCType.
uint32_t ColumnPartAppend(BoundColumn &column, int16_t cType, const void *data, int64_t length, uint32_t row)
{
    return AppendPart(column.parts, column.partLengths, column.partCount, cType, data, length, row);
}

SQLRETURN ParamDataImpl(Stmt *stmt, ParamDataArgs &a)
{
    if (stmt->st_conn->cn_hasV2DAE) {
        if (stmt->st_daeState == kDaeNone)
            return Fail(stmt, kErrSequence);
        return ParamDataLayer(stmt, a.value);
    }
    switch (stmt->st_daeState) {
    case kDaeNone:
        return Fail(stmt, kErrSequence);
    case kDaeExecute:
    case kDaeExecuteLast:
        return ParamDataExecute(stmt, a.value);
    case kDaeSetPos:
    case kDaeBulk:
    case kDaeSetPosLast:
    case kDaeBulkLast:
        return ParamDataColumns(stmt, a.value);
    default:
        return SQL_ERROR;
    }
}

SQLRETURN PutDataImpl(Stmt *stmt, PutDataArgs &a)
{
    const uint16_t state = stmt->st_daeState;
    if (state == kDaeNone)
        return Fail(stmt, kErrSequence);
    if (stmt->st_conn->cn_hasV2DAE) {
        if (state != kDaeExecute && state != kDaeSetPos)
            return SQL_SUCCESS;
        return PutDataLayer(stmt, a.data, a.length);
    }
    uint32_t code = 0;
    switch (state) {
    // The "last" states accept pieces too: they are set when the final value is named, before any
    // of it has arrived.
    case kDaeExecute:
    case kDaeExecuteLast: {
        BoundParam *p = StmtBoundParamGet(stmt->st_daeParam + 1, stmt);
        stmt->st_paramPartsHeld = true;
        code = p ? ParamPartAppend(*p, a.data, a.length, stmt->st_daeRow) : kErrSequence;
        break;
    }
    case kDaeSetPos:
    case kDaeBulk:
    case kDaeSetPosLast:
    case kDaeBulkLast: {
        BoundColumn *col = BoundColumnAt(stmt, stmt->st_daeParam);
        code = col ? ColumnPartAppend(*col, BoundColumnCType(stmt, *col), a.data, a.length, stmt->st_daeRow)
                   : kErrSequence;
        break;
    }
    default:
        return SQL_SUCCESS;
    }
    return code != 0 ? Fail(stmt, code) : SQL_SUCCESS;
}
