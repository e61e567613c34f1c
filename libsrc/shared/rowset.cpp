// Rowsets, the cursor block's head, and cursor information requests.

#include "shared/rowset.h"

#include "shared/cursor_block.h"
#include "shared/dataset.h"
#include "shared/optable.h"

#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kInvalid = 15;
constexpr uint32_t kNoMemory = 16;
constexpr uint32_t kTruncated = 19;
constexpr uint32_t kBadArgument = 21;
constexpr uint32_t kInfoTypeRange = 27;
constexpr uint32_t kRowRange = 39;

// Information codes of DRV_GetInfo: SQLGetInfo items (group 4) answered as
// a 32-bit value or as text; the low 16 bits carry the information type.
constexpr uint32_t kInfoInt = 0x22040000;
constexpr uint32_t kInfoText = 0x21040000;
constexpr uint16_t kInfoTextBuffer = 256;

// Membership in this list or the next decides how AgentGetInfo asks for an item and copies the
// answer; a type in neither is refused.
constexpr std::array<uint16_t, 13> kIntInfoTypes{
    SQL_FETCH_DIRECTION,    SQL_DEFAULT_TXN_ISOLATION,   SQL_IDENTIFIER_CASE,
    SQL_SCROLL_CONCURRENCY, SQL_SCROLL_OPTIONS,          SQL_TXN_ISOLATION_OPTION,
    SQL_LOCK_TYPES,         SQL_POS_OPERATIONS,          SQL_POSITIONED_STATEMENTS,
    SQL_BOOKMARK_PERSISTENCE, SQL_STATIC_SENSITIVITY,    SQL_QUOTED_IDENTIFIER_CASE,
    SQL_MAX_COLUMNS_IN_ORDER_BY,
};
constexpr std::array<uint16_t, 4> kTextInfoTypes{
    SQL_ROW_UPDATES, SQL_DBMS_NAME, SQL_IDENTIFIER_QUOTE_CHAR, SQL_USER_NAME,
};

template <size_t N>
bool Listed(const std::array<uint16_t, N> &types, uint16_t type)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

void RowsetClear(Rowset *rowset)
{
    if (!rowset)
        return;
    // DatasetFree releases what the dataset holds, so the record itself needs its own free.
    // Clearing both pointers afterwards makes a second call harmless.
    DatasetFree(rowset->rows);
    std::free(rowset->rows);
    std::free(rowset->statuses);
    rowset->rows = nullptr;
    rowset->statuses = nullptr;
}

uint32_t RowsetInit(Rowset *rowset, int32_t n)
{
    if (!rowset || n < 1)
        return kInvalid;
    // The old contents go before the new ones are allocated, so a failure below leaves both
    // pointers NULL. The pointers must therefore be valid or NULL on entry.
    RowsetClear(rowset);
    // n is at least 1 here, and the product is formed in size_t, so it does not overflow 32-bit
    // arithmetic.
    auto *statuses = static_cast<uint16_t *>(std::malloc(sizeof(uint16_t) * size_t(n)));
    DatasetPtr rows = DatasetNewRecord();
    // One test covers all three failures: the status array is freed by hand, NULL included, while
    // DatasetPtr disposes of the record.
    if (!statuses || !rows || DatasetInit(rows.get(), 0) != kOk) {
        std::free(statuses);
        return kNoMemory;
    }
    std::fill_n(statuses, n, static_cast<uint16_t>(SQL_ROW_NOROW));
    rowset->statuses = statuses;
    rowset->rows = rows.release();
    rowset->rowCount = static_cast<uint32_t>(n);
    return kOk;
}

uint32_t RowsetCreate(Rowset **out, int32_t n)
{
    if (!out || n < 1)
        return kInvalid;
    // The record must start zeroed because RowsetInit first clears it, freeing whatever its
    // pointers hold.
    RowsetPtr rowset(static_cast<Rowset *>(std::calloc(1, sizeof(Rowset))));
    if (!rowset)
        return kNoMemory;
    // On failure the RowsetPtr destroys the record and *out keeps its value.
    const uint32_t rc = RowsetInit(rowset.get(), n);
    if (rc != kOk)
        return rc;
    *out = rowset.release();
    return kOk;
}

// The holder itself must not be NULL, only what it points to may be. RowsetDeleter passes the
// address of its own parameter, so the NULL stored there is simply dropped.
void RowsetDestroy(Rowset **holder)
{
    if (*holder) {
        RowsetClear(*holder);
        std::free(*holder);
    }
    *holder = nullptr;
}

uint32_t CursorOptionsInit(SCS_CURSOR *block, uint32_t agentStmt, uint32_t agentConn,
                           const OpTableRef *ops, void *owner)
{
    block->rowsetSize = 1;
    block->keysetSize = 0;
    // While the total is unknown, CursorSetPosition accepts any positive row.
    block->totalRows = kCursorRowsUnknown;
    block->cursorType = SQL_CURSOR_FORWARD_ONLY;
    block->concurrency = SQL_CONCUR_READ_ONLY;
    block->simulateCursor = SQL_SC_UNIQUE;  // what the cursor library's changes are
    block->useBookmarks = SQL_UB_OFF;
    block->retrieveData = SQL_RD_ON;
    block->agentConn = agentConn;
    block->agentStmt = agentStmt;
    block->currentRow = kCursorBeforeStart;
    block->firstRow = kCursorBeforeStart;
    block->ops = ops;
    block->owner = owner;
    block->dynamicCursors = 0;
    block->option1050 = 1;
    block->rowVersions = 0;
    block->option1052 = 0;
    block->option1054 = 0;
    return kOk;
}

uint32_t CursorSetPosition(SCS_CURSOR *block, int32_t row)
{
    // The special positions are tested before the sign check, which would otherwise refuse the
    // negative ones.
    if (row == kCursorBeforeStart || row == kCursorAfterEnd) {
        block->currentRow = row;
        block->firstRow = row;
        return kOk;
    }
    if (row == kCursorAllRows) {
        block->currentRow = row;
        return kOk;
    }
    if (row < 0)
        return kRowRange;
    // The unknown total is -1, so without the first test every positive row would count as beyond
    // the end. With a total of 10, row 10 is accepted and row 11 gives 39.
    if (block->totalRows != kCursorRowsUnknown && row > block->totalRows)
        return kRowRange;
    block->currentRow = row;
    return kOk;
}

void CursorResetPosition(SCS_CURSOR *block)
{
    // CursorSetPosition accepts the position before the start without looking at the total, so its
    // result needs no check.
    block->totalRows = kCursorRowsUnknown;
    CursorSetPosition(block, kCursorBeforeStart);
}

uint32_t AgentGetInfo(const OpTableRef *ops, uint32_t handle, uint16_t type, void *out,
                      int16_t length, uint16_t *outLength)
{
    // The type is checked before the table, so an unlisted type gives 27 even when ops is NULL.
    const bool isInt = Listed(kIntInfoTypes, type);
    if (!isInt && !Listed(kTextInfoTypes, type))
        return kInfoTypeRange;
    // A holder without a table answers like an empty slot.
    if (!ops)
        return 1;
    uint16_t got = 0;
    if (isInt) {
        uint32_t value = 0;
        // The type fills the low 16 bits of the code: item 8 is asked for as 0x22040008.
        const uint32_t rc = OpCall<OpSlot::DRV_GetInfo>(*ops, handle, kInfoInt | type, &value,
                                                        uint16_t{sizeof value}, &got);
        if (rc != kOk)
            return rc;
        // Checked after the call, so a failing slot's code wins over this one. Lengths 0 to 3 are
        // refused, even with a NULL out; a negative length passes.
        if (length >= 0 && length < static_cast<int16_t>(sizeof value))
            return kBadArgument;
        if (out)
            std::memcpy(out, &value, sizeof value);
        if (outLength)
            *outLength = sizeof value;
        return kOk;
    }
    char text[kInfoTextBuffer] = {};
    const uint32_t rc =
        OpCall<OpSlot::DRV_GetInfo>(*ops, handle, kInfoText | type, text, kInfoTextBuffer, &got);
    if (rc != kOk)
        return rc;
    // Guarantees that strlen stops inside the buffer even if the slot filled all 256 bytes.
    text[kInfoTextBuffer - 1] = '\0';
    const auto n = static_cast<uint16_t>(std::strlen(text));
    // Stored before the fit test, so a caller whose buffer was too small still learns the full
    // length.
    if (outLength)
        *outLength = n;
    // Strictly less leaves room for the terminator: a text of 3 characters needs length 4. With
    // length 3 its three bytes are copied bare below and the result is 19.
    if (n < length) {
        if (out)
            std::memcpy(out, text, size_t{n} + 1);
        return kOk;
    }
    // Here length is at most n, so the copy stays within the text; a zero or negative length
    // copies nothing.
    if (out && length > 0)
        std::memcpy(out, text, static_cast<size_t>(length));
    return kTruncated;
}
