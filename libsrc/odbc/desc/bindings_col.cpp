// Column bindings: SQLBindCol and SQL_UNBIND, and the part arrays that data
// at execution gathers per row.
#include "odbc/desc/bindings.h"
#include "odbc/desc/desc_field.h"

#include "odbc/connect/conn.h"
#include "odbc/connect/env.h"
#include "odbc/desc/bindings_ctypes.h"
#include "odbc/desc/desc.h"
#include "odbc/diag/stmt_codes.h"
#include "odbc/stmt/stmt.h"
#include "shared/column_info.h"
#include "shared/locks.h"
#include "shared/rowset.h"
#include "shared/sqlstate.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

void FreeNode(Stmt *stmt, BoundColumnNode *node)
{
    // With data at execution in the database layer the parts are the
    // layer's, never allocated here.
    if (!stmt->st_conn->cn_hasV2DAE)
        StmtPartsFree(&node->col.parts, node->col.partCount, &node->col.partLengths);
    delete node;
}

// The bookmark column binds only where the layer keeps bookmarks, and only
// as an integer or a byte string.
uint32_t CheckBookmarkBinding(Stmt *stmt, int16_t cType)
{
    std::lock_guard<RecursiveLock> guard(ConnectLock());
    uint32_t persistence = 0;
    if (const uint32_t rc = AgentGetInfo(stmt->st_cursor.ops, stmt->st_cursor.agentConn,
                                         SQL_BOOKMARK_PERSISTENCE, &persistence,
                                         sizeof persistence, nullptr))
        return rc;
    if (persistence == 0)
        return kErrNotCapable;
    if (cType != SQL_C_BINARY && cType != SQL_C_UBIGINT)
        return kErrProgramType;
    return 0;
}

}  // namespace

BoundColumn *StmtBoundColumnGet(uint16_t n, Stmt *stmt)
{
    for (BoundColumnNode *node = stmt->st_boundCols; node; node = node->next)
        if (node->col.column == n)
            return &node->col;
    return nullptr;
}

uint32_t StmtBindCol(Stmt *stmt, uint16_t column, int16_t cType, void *data, int64_t length,
                     int64_t *pointer)
{
    return StmtBindColPointers(stmt, column, cType, data, length, pointer, pointer);
}

uint32_t StmtBindColPointers(Stmt *stmt, uint16_t column, int16_t cType, void *data,
                             int64_t length, int64_t *lengthPtr, int64_t *indicatorPtr)
{
    stmt->st_error = 0;
    uint32_t code = 0;
    if (length < 0)
        code = kErrBufferLength;
    else if (length == 0 && column != 0 && cType != SQL_C_DEFAULT)
        length = CTypeSize(cType);
    if (column == 0) {
        // A bookmark takes 8 bytes.  A variable bookmark's buffer length is
        // the stride of a column-wise array of them, so it stays the
        // application's; a shorter one takes the first bytes of each
        // bookmark a fetch delivers (01004), and the bulk operations refuse
        // to read bookmarks from it or write them there.
        constexpr int64_t kBookmarkBytes = 8;
        if (const uint32_t rc = CheckBookmarkBinding(stmt, cType))
            code = rc;
        else if (cType != SQL_C_BINARY || length == 0)
            length = kBookmarkBytes;
    }
    if (code != 0) {
        stmt->st_error = code;
        return code;
    }

    const BoundColumn bound{column, cType, 0, data, length, lengthPtr, indicatorPtr, 0, nullptr,
                            nullptr, 0};
    if (data) {
        if (BoundColumnSet(stmt, bound) != 0)
            return stmt->st_error;
    } else {
        BoundColumnRemove(stmt, column);
    }

    // The ARD mirrors the binding, buffer length included, so that the
    // descriptor made current again binds the same buffer the same way.
    Desc *ard = stmt->st_ard;
    if (column > ard->dc_count && DescRecsExtend(ard, column) != 0) {
        stmt->st_error = kErrMemory;
        return kErrMemory;
    }
    DescRecord *rec = DescRecGet(ard, column);
    // A new type brings its fields' defaults; a binding of the record's
    // own type (its data pointer set) keeps what the application set.
    if (rec->concise_type != cType)
        DescRecordBindType(*rec, cType);
    rec->data_ptr = data;
    rec->indicator_ptr = indicatorPtr;
    rec->octet_length_ptr = lengthPtr;
    rec->octet_length = length;
    return 0;
}

int32_t BoundColumnSet(Stmt *stmt, const BoundColumn &column)
{
    auto *node = new (std::nothrow) BoundColumnNode{nullptr, column};
    if (!node) {
        stmt->st_error = kErrMemory;
        return -1;
    }
    BoundColumnNode **tail = &stmt->st_boundCols;
    for (; *tail; tail = &(*tail)->next) {
        if ((*tail)->col.column == column.column) {
            // Rebinding replaces the record in place; the list keeps the
            // order of first binding.  The old parts go with the old record.
            BoundColumn &old = (*tail)->col;
            if (!stmt->st_conn->cn_hasV2DAE)
                StmtPartsFree(&old.parts, old.partCount, &old.partLengths);
            old = column;
            delete node;
            return 0;
        }
    }
    *tail = node;
    return 0;
}

uint32_t BoundColumnRemove(Stmt *stmt, uint16_t column)
{
    for (BoundColumnNode **p = &stmt->st_boundCols; *p; p = &(*p)->next) {
        if ((*p)->col.column == column) {
            BoundColumnNode *node = *p;
            *p = node->next;
            FreeNode(stmt, node);
            return 0;
        }
    }
    return 0;
}

uint32_t StmtUnbindAll(Stmt *stmt)
{
    while (BoundColumnNode *node = stmt->st_boundCols) {
        stmt->st_boundCols = node->next;
        FreeNode(stmt, node);
    }
    if (Desc *ard = stmt->st_ard; ard && ard->dc_count > 0) {
        DescRecsTruncate(ard, 0);
        ard->dc_count = 0;
    }
    return 0;
}

SQLRETURN BindColImpl(Stmt *stmt, BindColArgs &a)
{
    const uint32_t code =
        StmtBindCol(stmt, a.column, a.cType, a.value, a.bufferLength, a.indicator);
    return code != 0 ? SQL_ERROR : SQL_SUCCESS;
}

// Octets of one value of a column bound column-wise.  ODBC ignores the
// buffer length of a fixed-size C type, so an application may pass any
// length there (or 0) and still expects its values side by side.
uint64_t BoundValueStride(Stmt *stmt, const BoundColumn &column)
{
    int16_t cType = column.cType;
    if (cType == SQL_C_DEFAULT && column.column >= 1) {
        const ColumnInfo *descs = StmtColDescs(stmt);
        if (descs && column.column <= stmt->st_colCount) {
            const Envr *env = stmt->st_conn->cn_env;
            cType = AppDefaultCType(descs[column.column - 1].sqlType, env ? env->ev_odbcVersion : 2);
        }
    }
    const int64_t fixed = CTypeSize(cType);
    return static_cast<uint64_t>(fixed > 0 ? fixed : std::max<int64_t>(column.bufferLength, 0));
}

BoundRow BoundRowOf(const Stmt *stmt, uint32_t row)
{
    const auto *offsetPtr = static_cast<const int64_t *>(stmt->st_ard->dc_bindOffset);
    return {row, offsetPtr ? *offsetPtr : 0, stmt->st_bindType};
}

BoundColumn BoundColumnAtRow(Stmt *stmt, const BoundColumn &column, uint32_t row)
{
    const BoundPlaces places = BoundColumnPlacesAt(stmt, BoundRowOf(stmt, row), column);
    BoundColumn at = column;
    at.data = places.data;
    at.lengthPtr = places.lengthPtr;
    at.indicatorPtr = places.indicatorPtr;
    return at;
}

// --- part arrays ---------------------------------------------------------

void StmtPartsFree(uint8_t ***parts, uint64_t count, uint64_t **lengths)
{
    if (*parts) {
        for (uint64_t i = 0; i < count; ++i)
            free((*parts)[i]);
        free(*parts);
        *parts = nullptr;
    }
    free(*lengths);
    *lengths = nullptr;
}

namespace {

// Zeroed part arrays of n entries in place of the old ones (arrays of that
// size already there are emptied and kept: an execute runs this for every
// binding slot); 16 when either cannot be allocated.
template <class Binding>
uint32_t AllocParts(Binding &b, uint64_t n)
{
    if (n != 0 && b.partCount == n && b.parts && b.partLengths) {
        // Most executions send no value in parts: nothing to free.
        for (uint64_t i = 0; i < n; ++i) {
            if (b.parts[i]) {
                free(b.parts[i]);
                b.parts[i] = nullptr;
            }
            b.partLengths[i] = 0;
        }
        return 0;
    }
    StmtPartsFree(&b.parts, b.partCount, &b.partLengths);
    b.partCount = n;
    if (n == 0)
        return 0;
    b.parts = static_cast<uint8_t **>(calloc(n, sizeof(uint8_t *)));
    b.partLengths = static_cast<uint64_t *>(calloc(n, sizeof(uint64_t)));
    if (!b.parts || !b.partLengths) {
        StmtPartsFree(&b.parts, 0, &b.partLengths);
        b.partCount = 0;
        return kErrMemory;
    }
    return 0;
}

}  // namespace

uint32_t StmtAllocParamPieces(Stmt *stmt)
{
    stmt->st_paramPartsHeld = true;
    for (uint16_t i = 0; i < stmt->st_paramSlots; ++i) {
        BoundParam &p = stmt->st_params[i];
        // The spare slots past the bound ones (never bound, all zero) take
        // no values: they need no parts.
        if (p.number == 0)
            continue;
        if (const uint32_t code = AllocParts(p, stmt->st_paramsetSize))
            return code;
    }
    return 0;
}

void StmtClearParamPieces(Stmt *stmt)
{
    if (!stmt->st_paramPartsHeld)
        return;
    stmt->st_paramPartsHeld = false;
    for (uint16_t i = 0; i < stmt->st_paramSlots; ++i) {
        BoundParam &p = stmt->st_params[i];
        if (!p.parts)
            continue;
        for (uint64_t r = 0; r < p.partCount; ++r) {
            free(p.parts[r]);
            p.parts[r] = nullptr;
            if (p.partLengths)
                p.partLengths[r] = 0;
        }
    }
}

uint32_t StmtAllocColumnPieces(Stmt *stmt)
{
    // Every application row the operation takes values from: a SetPos on
    // a rowset fetched before the rowset size changed takes that rowset's.
    const int32_t rows = std::max({static_cast<int32_t>(stmt->st_cursor.setPosRow),
                                   static_cast<int32_t>(stmt->st_cursor.rowsetSize),
                                   static_cast<int32_t>(stmt->st_positionedFirst + stmt->st_positionedRows)});
    for (BoundColumnNode *node = stmt->st_boundCols; node; node = node->next)
        if (const uint32_t code = AllocParts(node->col, rows > 0 ? uint64_t(rows) : 0))
            return code;
    return 0;
}
