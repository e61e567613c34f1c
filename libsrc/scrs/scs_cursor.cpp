// The cursor library's functions on the core's own cursor blocks: set-up
// from the connection's defaults, the scrolling fetch by orientation,
// bookmarks, row numbers and row statuses.
//
// The scrolling fetch turns an ODBC orientation and offset into an absolute
// starting row, refuses what the cursor type or the layer below cannot do,
// settles fetches that fall wholly before the start or after the end of a
// result of known size without asking the layer, and otherwise asks the
// operation table for the new rowset.  Positions follow the block's marks:
// current row 0 before the start, -3 after the end, 1 after a delivered
// rowset.

#include "scrs/scs_cursor.h"

#include "shared/dataset.h"
#include "shared/locks.h"
#include "shared/optable.h"
#include "shared/rowset.h"

#include <sqlext.h>

#include <algorithm>
#include <mutex>

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kBadArgument = 21;
constexpr uint32_t kFetchTypeRange = 38;
constexpr uint32_t kCursorPosition = 41;
constexpr uint32_t kNotCapable = 43;
constexpr uint32_t kCursorState = 64;
constexpr uint32_t kNoData = 82;
constexpr uint32_t kFetchBeforeStart = 85;
constexpr uint32_t kFetchAfterEnd = 86;

// The ODBC 1 orientation and its direction bit, which the ODBC 3 headers
// no longer define.
constexpr uint16_t kFetchResume = 7;
constexpr uint32_t kFdFetchResume = 0x40;

enum class Kind { ForwardOnly, Keyset, Mixed, Dynamic, Static };

Kind CursorKind(const SCS_CURSOR &block)
{
    switch (block.cursorType) {
    case SQL_CURSOR_KEYSET_DRIVEN:
        return block.keysetSize == 0 ? Kind::Keyset : Kind::Mixed;
    case SQL_CURSOR_DYNAMIC:
        return Kind::Dynamic;
    case SQL_CURSOR_STATIC:
        return Kind::Static;
    default:
        return Kind::ForwardOnly;
    }
}

bool Numbered(Kind kind) { return kind == Kind::Keyset || kind == Kind::Static; }
bool Unnumbered(Kind kind) { return kind == Kind::Dynamic || kind == Kind::Mixed; }

// The SQL_FD_FETCH_* bit of an orientation.
uint32_t DirectionBit(uint16_t orientation)
{
    switch (orientation) {
    case SQL_FETCH_NEXT:
        return SQL_FD_FETCH_NEXT;
    case SQL_FETCH_FIRST:
        return SQL_FD_FETCH_FIRST;
    case SQL_FETCH_LAST:
        return SQL_FD_FETCH_LAST;
    case SQL_FETCH_PRIOR:
        return SQL_FD_FETCH_PRIOR;
    case SQL_FETCH_ABSOLUTE:
        return SQL_FD_FETCH_ABSOLUTE;
    case SQL_FETCH_RELATIVE:
        return SQL_FD_FETCH_RELATIVE;
    case kFetchResume:
        return kFdFetchResume;
    case SQL_FETCH_BOOKMARK:
        return SQL_FD_FETCH_BOOKMARK;
    default:
        return 0;
    }
}

// Where a rowset of s rows starting at t lies in a result of n rows (-1 not
// known), the current rowset starting at f.
enum class Placement {
    Unknown = 0,      // past the current rowset of a result of unknown size
    BeforeStart = 1,  // wholly before the first row
    OverStart = 2,    // overlaps the start: fetch from the first row
    Within = 3,
    OverEnd = 4,      // runs past the last row
    AfterEnd = 5,     // starts after the last row
};

Placement Place(int64_t f, int64_t t, int64_t s, int64_t n)
{
    // A start before the first row is placed by the start alone: a rowset
    // larger than the result also runs past the end.
    if (t <= 1 - s)
        return Placement::BeforeStart;
    if (t < 1)
        return Placement::OverStart;
    if (n != kCursorRowsUnknown) {
        if (t > n)
            return Placement::AfterEnd;
        if (t > n - s + 1)
            return Placement::OverEnd;
    } else if (t > f) {
        return Placement::Unknown;
    }
    return Placement::Within;
}

// The starting row t of an orientation on a cursor that numbers its rows,
// and where that rowset lies.
Placement TargetRow(uint16_t o, int64_t k, int64_t f, int64_t n, int64_t s, int64_t p, int64_t &t)
{
    const int64_t c = f == kCursorAfterEnd ? n + 1 : f;
    t = 0;
    switch (o) {
    case SQL_FETCH_NEXT:
        t = c + p;
        return Place(f, t, s, n);
    case SQL_FETCH_FIRST:
        t = 1;
        return Placement::Within;
    case SQL_FETCH_LAST:
        // A result shorter than the rowset is all of it, from row 1.
        t = n != kCursorRowsUnknown ? std::max<int64_t>(1, n - s + 1) : 0;
        return Placement::Within;
    case SQL_FETCH_PRIOR:
        t = c - s;
        return Place(f, t, s, n);
    case SQL_FETCH_ABSOLUTE:
        if (k == 0)
            return Placement::BeforeStart;
        if (k > 0) {
            t = k;
            return Place(f, t, s, n);
        }
        if (n == kCursorRowsUnknown) {
            t = k;
            return Placement::Unknown;
        }
        t = n + k + 1;
        if (Placement at = Place(f, t, s, n); !(at == Placement::OverStart && -k > s))
            return at;
        return Placement::BeforeStart;
    case SQL_FETCH_RELATIVE:
        t = c + k;
        // Back from the first rowset, or back over the start by more than
        // a rowset, is before the start.
        if (k < 0 && (c == 1 || (t < 1 && -k > s)))
            return Placement::BeforeStart;
        return Place(f, t, s, n);
    default:
        return Placement::Unknown;
    }
}

uint32_t NoRows(uint32_t *rows)
{
    *rows = 0;
    return kNoData;
}

bool HasDynamicCursors(const SCS_CURSOR &block) { return block.owner && block.dynamicCursors; }

// The row index of the current rowset that bookmarks and row numbers may
// name: 21 beyond the rowset, 64 when the cursor has no current row.
uint32_t CheckCurrentRow(const SCS_CURSOR &block, uint32_t index)
{
    // The rows of the rowset fetched, whatever the rowset size became since;
    // SetPos on every row (current row "all rows") leaves each of them there.
    if (index >= (block.rowset ? block.rowset->rowCount : block.rowsetSize))
        return kBadArgument;
    if (block.currentRow == kCursorBeforeStart || block.currentRow == kCursorAfterEnd)
        return kCursorState;
    return kOk;
}

}  // namespace

uint32_t SCS_CursorInitFromDbc(SCS_CURSOR *block, uint32_t agentStmt, uint32_t agentConn,
                               const OpTableRef *ops, void *owner, const SCS_CURSOR *defaults,
                               bool dynamicCursors)
{
    CursorOptionsInit(block, agentStmt, agentConn, ops, owner);
    block->dynamicCursors = owner && dynamicCursors ? 1 : 0;
    block->rowset = nullptr;
    block->appRowStatus = nullptr;
    block->fetchDirections = 0;
    if (owner && defaults) {
        block->rowsetSize = defaults->rowsetSize;
        block->keysetSize = defaults->keysetSize;
        block->cursorType = defaults->cursorType;
        block->concurrency = defaults->concurrency;
        block->simulateCursor = defaults->simulateCursor;
        block->useBookmarks = defaults->useBookmarks;
        block->retrieveData = defaults->retrieveData;
    }
    return kOk;
}

void SCS_CursorFreeRowset(SCS_CURSOR *block) { RowsetDestroy(&block->rowset); }

namespace {

uint32_t FetchByOrientation(SCS_CURSOR *block, uint16_t orientation, int32_t offset, uint32_t *rows, bool *asked);

}  // namespace

uint32_t SCS_FetchByOrientation(SCS_CURSOR *block, uint16_t orientation, int32_t offset,
                                uint32_t *rows)
{
    bool asked = false;
    const uint32_t rc = FetchByOrientation(block, orientation, offset, rows, &asked);
    // A fetch that ends before the start or after the end leaves no current
    // row, also for a positioned statement the layer runs on the cursor
    // (which the layer learns here when the fetch never reached it).
    if (rc == kNoData && !asked && block->cursorType != SQL_CURSOR_FORWARD_ONLY)
        (void)OpCall<OpSlot::DRV_SetPos>(*block->ops, block->agentStmt, static_cast<uint32_t>(block->currentRow),
                                         uint16_t{SQL_POSITION}, uint16_t{0}, nullptr, nullptr, nullptr, nullptr,
                                         uint16_t{0});
    return rc;
}

namespace {

uint32_t FetchByOrientation(SCS_CURSOR *block, uint16_t orientation, int32_t offset, uint32_t *rows, bool *asked)
{
    uint32_t ignored = 0;
    if (!rows)
        rows = &ignored;
    *rows = 0;
    RowsetDestroy(&block->rowset);
    if (!(block->flags & kCursorRowsetSizeChanged))
        block->previousRowsetSize = block->rowsetSize;

    const Kind kind = CursorKind(*block);
    uint16_t o = orientation;
    if (kind == Kind::ForwardOnly && o != SQL_FETCH_NEXT)
        return kFetchTypeRange;
    if (block->fetchDirections == 0) {
        std::lock_guard<RecursiveLock> guard(ConnectLock());
        uint32_t mask = 0;
        if (AgentGetInfo(block->ops, block->agentConn, SQL_FETCH_DIRECTION, &mask, sizeof mask,
                         nullptr) == kOk)
            block->fetchDirections = mask;
    }
    if (!(block->fetchDirections & DirectionBit(o)))
        return kFetchTypeRange;
    if (block->firstRow == kCursorRowsUnknown && Numbered(kind) && o != SQL_FETCH_FIRST &&
        o != SQL_FETCH_LAST && o != SQL_FETCH_ABSOLUTE && o != SQL_FETCH_BOOKMARK)
        return kFetchTypeRange;

    // Orientations relative to a position that is an edge become absolute.
    const int32_t current = block->currentRow;
    int64_t k = offset;
    if (o == SQL_FETCH_NEXT && current == kCursorBeforeStart)
        o = SQL_FETCH_FIRST;
    if ((o == SQL_FETCH_NEXT && current == kCursorAfterEnd) || (o == SQL_FETCH_PRIOR && current == kCursorBeforeStart))
        return NoRows(rows);
    // PRIOR from after the end is the last rowset; a result shorter than a
    // rowset then starts before it would have, which the application hears
    // of (01S06) as from any other step back over the start.
    const bool priorFromEnd = o == SQL_FETCH_PRIOR && current == kCursorAfterEnd;
    if (priorFromEnd)
        o = SQL_FETCH_LAST;
    if (o == SQL_FETCH_RELATIVE) {
        // RELATIVE 0 refetches the rowset there is: at an edge, none.
        if ((current == kCursorAfterEnd && k >= 0) || (current == kCursorBeforeStart && k <= 0))
            return NoRows(rows);
        // From an edge, RELATIVE is the ABSOLUTE fetch of its offset.
        if ((current == kCursorAfterEnd && k < 0) || (current == kCursorBeforeStart && k >= 1))
            o = SQL_FETCH_ABSOLUTE;
    }
    // A bookmark also reaches the rows the cursor added past the end of
    // its result, which no other fetch scrolls to: the layer tells how far.
    const bool byBookmark = o == SQL_FETCH_BOOKMARK;
    if (byBookmark) {
        if (Unnumbered(kind))
            return kFetchTypeRange;
        if (k < 1) {
            CursorSetPosition(block, kCursorBeforeStart);
            return NoRows(rows);
        }
        o = SQL_FETCH_ABSOLUTE;
    }
    // The engines of dynamic and mixed cursors, which number no rows, count
    // an ABSOLUTE fetch from the end it names themselves.
    if (o == SQL_FETCH_ABSOLUTE) {
        if (k == 0) {
            CursorSetPosition(block, kCursorBeforeStart);
            return NoRows(rows);
        }
    }

    int64_t t = 0;
    // A step back that overlaps the start gives the first rowset, with a
    // warning: PRIOR, or RELATIVE back by no more than a rowset.
    bool overStart = false;
    if (kind == Kind::ForwardOnly) {
        t = int64_t{block->firstRow} + block->previousRowsetSize;
    } else if (Unnumbered(kind)) {
        t = k;
    } else {
        switch (TargetRow(o, k, block->firstRow, byBookmark ? int64_t{kCursorRowsUnknown} : block->totalRows,
                          block->rowsetSize, block->previousRowsetSize, t)) {
        case Placement::BeforeStart:
            CursorSetPosition(block, kCursorBeforeStart);
            return NoRows(rows);
        case Placement::AfterEnd:
            CursorSetPosition(block, kCursorAfterEnd);
            return NoRows(rows);
        case Placement::OverStart:
            overStart = o == SQL_FETCH_PRIOR || o == SQL_FETCH_RELATIVE;
            o = SQL_FETCH_FIRST;
            t = 1;
            break;
        default:
            break;
        }
    }

    block->flags &= static_cast<uint16_t>(~kCursorRowsetSizeChanged);
    auto *total = reinterpret_cast<uint32_t *>(&block->totalRows);
    const auto start = static_cast<uint32_t>(t);
    uint32_t rc;
    // The last forward-only or keyset-driven rowset's rows, when the caller
    // kept them, go down for refilling in a rowset of their own.
    // A carrier a layer on the way did not take is not a fetched rowset.
    Rowset *carrier = nullptr;
    if ((kind == Kind::ForwardOnly || kind == Kind::Keyset) && block->recycledRows && RowsetCreate(&block->rowset, 1) == kOk) {
        std::swap(block->rowset->rows, block->recycledRows);
        DatasetPtr(block->recycledRows).reset();
        block->recycledRows = nullptr;
        carrier = block->rowset;
    }
    *asked = true;
    if (HasDynamicCursors(*block))
        rc = OpCall<OpSlot::DRV_FetchScroll>(*block->ops, block->agentStmt, &block->rowset, start,
                                             rows, total, byBookmark ? uint16_t{SQL_FETCH_BOOKMARK} : o);
    else
        rc = OpCall<OpSlot::DRV_FetchRowset>(*block->ops, block->agentStmt, &block->rowset, start,
                                             rows, total);
    if (carrier && block->rowset == carrier)
        RowsetDestroy(&block->rowset);
    // The size of the result, as the fetch has told it, or (a cursor that
    // does not count its rows) the rows of a last rowset that began it.
    const int64_t known = Numbered(kind) && block->totalRows >= 0 ? block->totalRows : int64_t{*rows};
    if (rc == kCursorFetchOverStart || (rc == kOk && priorFromEnd && known < block->rowsetSize))
        overStart = true;
    const uint32_t fetched = overStart ? kCursorFetchOverStart : kOk;
    switch (rc) {
    case kOk:
    case kCursorFetchOverStart:
        block->currentRow = 1;
        if (Unnumbered(kind)) {
            block->firstRow = kCursorRowsUnknown;
            return fetched;
        }
        // A start counted from an end not known before the fetch (LAST, or
        // ABSOLUTE with a negative offset) is a row number once the fetch
        // has told the size of the result.
        if (t < 1 && block->totalRows >= 0) {
            const int64_t n = block->totalRows;
            t = t == 0 ? std::max<int64_t>(1, n - block->rowsetSize + 1) : std::max<int64_t>(1, n + t + 1);
        }
        block->firstRow = static_cast<int32_t>(t);
        return fetched;
    case kFetchBeforeStart:
        CursorSetPosition(block, kCursorBeforeStart);
        return NoRows(rows);
    case kFetchAfterEnd:
        CursorSetPosition(block, kCursorAfterEnd);
        return NoRows(rows);
    case kNoData:
        // No rows where the fetch looked (an empty result): a move back
        // ends before the start, any other after the end.
        CursorSetPosition(block, o == SQL_FETCH_PRIOR || ((o == SQL_FETCH_RELATIVE || o == SQL_FETCH_ABSOLUTE) && k < 0)
                                     ? kCursorBeforeStart
                                     : kCursorAfterEnd);
        return NoRows(rows);
    default:
        return rc;
    }
}

}  // namespace

uint32_t SCS_GetRowNumber(SCS_CURSOR *block, uint32_t index, uint32_t *rowNumber)
{
    if (!rowNumber)
        return kBadArgument;
    *rowNumber = 0;
    if (!Numbered(CursorKind(*block)))
        return kOk;
    if (const uint32_t rc = CheckCurrentRow(*block, index); rc != kOk)
        return rc;
    if (SCS_RowStatusGet(block->rowset, index + 1) == SQL_ROW_ERROR)
        return kCursorPosition;
    // A rowset that stands at no place of the result (rows fetched by
    // their bookmarks) numbers no row: 0.
    if (block->firstRow < 1)
        return kOk;
    *rowNumber = static_cast<uint32_t>(block->firstRow) + index;
    return kOk;
}

uint32_t SCS_GetBookmark(SCS_CURSOR *block, uint32_t index, uint32_t *bookmark)
{
    if (!bookmark)
        return kBadArgument;
    *bookmark = 0;
    if (const uint32_t rc = CheckCurrentRow(*block, index); rc != kOk)
        return rc;
    if (!Numbered(CursorKind(*block)))
        return kNotCapable;
    return SCS_GetRowNumber(block, index, bookmark);
}

uint16_t SCS_RowStatusGet(const Rowset *rowset, uint32_t n)
{
    if (!rowset || !rowset->statuses || n < 1 || n > rowset->rowCount)
        return SQL_ROW_ERROR;
    return rowset->statuses[n - 1];
}

void SCS_RowStatusSet(Rowset *rowset, uint32_t n, uint16_t status)
{
    if (!rowset || !rowset->statuses || n < 1 || n > rowset->rowCount)
        return;
    rowset->statuses[n - 1] = status;
}
