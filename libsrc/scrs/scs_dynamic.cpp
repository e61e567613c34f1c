// The fetch engines of dynamic and mixed cursors (see scs_dynamic.h).
//
// A dynamic cursor's key window is exactly its rowset: every fetch seeks it
// and reads the rows by its keys, and tries again from the same place when
// rows vanished in between.  A mixed cursor keeps a window of keyset-size
// keys and serves its rowsets from there through the keyset engine, seeking
// only when a rowset leaves the window; the window state says where the
// window stands in the result.  Neither cursor knows the absolute number of
// its rows, so their first row is only marked: -1 after a full rowset, -4
// after a partial one at the end (dynamic), or the rowset's place in the
// window (mixed).
#include "scrs/scs_dynamic.h"

#include "drv_ingii/statement.h"
#include "scrs/keys/ks_keys.h"
#include "shared/dataset.h"
#include "shared/dataset_ops.h"
#include "shared/optable.h"
#include "shared/rowset.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The first-row mark of a dynamic cursor after a partial rowset at the end.
constexpr int32_t kDynamicPartialEnd = -4;
// Attempts at a dynamic rowset before giving up on rows that keep vanishing.
constexpr int kDynamicAttempts = 3;

uint32_t ReadWindow(ScsObject *object, Rowset *rowset, uint32_t *found)
{
    const uint32_t rows = object->keyset->keys ? object->keyset->keys->rowsInUse : 0;
    return scs_p_FetchByKeys(object, object->keyset->keys, 0, rows, false, rowset, nullptr, found);
}

constexpr ScsWindowSteps kRealSteps{KS_SeekWindow, ReadWindow, scs_p_KeysetFetch};
const ScsWindowSteps *g_steps = &kRealSteps;

uint32_t WindowRows(const ScsObject &o)
{
    return o.keyset && o.keyset->keys ? o.keyset->keys->rowsInUse : 0;
}

uint32_t RowsetRows(const Rowset *rowset)
{
    return rowset->rows ? rowset->rows->rowsInUse : 0;
}

void EmptyRowset(Rowset *rowset)
{
    if (rowset->rows)
        DatasetFree(rowset->rows);
    for (uint32_t i = 0; i < rowset->rowCount; ++i)
        rowset->statuses[i] = SQL_ROW_NOROW;
}

uint32_t Position(ScsObject &o, int32_t row, uint32_t code)
{
    CursorSetPosition(o.cursor, row);
    return code;
}

// 82 from a seek is no error for the dynamic engine: it looks at the rows.
uint32_t Window(ScsObject &o, uint16_t orientation, int32_t offset, Rowset *rowset, ScsCrossing *crossed = nullptr,
                bool firstOnly = false)
{
    const uint32_t rc = scs_p_DynamicWindowFetch(&o, orientation, offset, rowset, crossed, firstOnly);
    return rc == kScsNoData ? kScsOk : rc;
}

// The first rowset in place of one that would have begun before it: a
// success that the application hears of (01S06).
uint32_t FirstInstead(ScsObject &o, Rowset *rowset)
{
    const uint32_t rc = Window(o, SQL_FETCH_FIRST, 0, rowset);
    return rc == kScsOk ? kScsOverStart : rc;
}

uint32_t Seek(ScsObject &o, uint16_t orientation, int32_t offset, ScsCrossing *crossed = nullptr)
{
    return g_steps->seek(&o, orientation, offset, crossed);
}

// Makes window rows `first` to `last` (from 0) the boundary of the next
// seek of a mixed cursor, as they were when the window was read: a step
// forward or back from the rowset they hold then starts at the rows the
// rowset showed, whatever became of the rows between them and the window's
// edges since (a changed ORDER BY value moves a row, not the rows after
// it).  False, the boundary left as it was, when the window's rows are not
// at hand.
bool RowsetBoundary(ScsObject &o, int64_t first, int64_t last)
{
    Dataset *rows = o.windowOrder.get();
    if (!rows || first < 0 || last < first || last >= rows->rowsInUse || o.cursor->firstRow < 1 ||
        WindowRows(o) != rows->rowsInUse)
        return false;
    Dataset *made = nullptr;
    DatasetPtr boundary;
    if (DatasetReshape(&made, rows, 2) != kScsOk)
        return false;
    boundary.reset(made);
    if (DatasetCopyRow(made, rows, 0, static_cast<uint32_t>(first), 0) != kScsOk ||
        DatasetCopyRow(made, rows, 1, static_cast<uint32_t>(last), 0) != kScsOk)
        return false;
    DatasetPtr(o.seekWork).reset();
    o.seekWork = boundary.release();
    o.seekSpan = static_cast<uint32_t>(last - first + 1);
    return true;
}

}  // namespace

void scs_p_SetWindowSteps(const ScsWindowSteps *steps) { g_steps = steps ? steps : &kRealSteps; }

void scs_p_WindowReset(ScsObject *object)
{
    SCS_CURSOR &c = *object->cursor;
    const bool mixed = c.cursorType == SQL_CURSOR_KEYSET_DRIVEN && c.keysetSize > 0;
    if (!mixed && c.cursorType != SQL_CURSOR_DYNAMIC)
        return;
    object->mixedState = kScsWindowNone;
    object->mixedStep = 0;
    // The size a window learnt belongs to the result before.
    c.totalRows = kCursorRowsUnknown;
    // The cursor's statement runs the application's statement again, not
    // the refetch of the rows by their keys.
    c.flags &= static_cast<uint16_t>(~kScsRefetchPrepared);
    KSD_Reset(object->keyset);
    DatasetPtr(object->seekWork).reset();
    object->seekWork = nullptr;
    object->windowOrder.reset();
    object->seekTexts.clear();
}

uint32_t scs_p_DynamicWindowFetch(ScsObject *object, uint16_t orientation, int32_t offset, Rowset *rowset,
                                  ScsCrossing *crossing, bool firstOnly)
{
    ScsObject &o = *object;
    for (int attempt = 0; attempt < kDynamicAttempts; ++attempt) {
        OpCall<OpSlot::DRV_CloseCursor>(*o.lower, o.stmtHandle);
        EmptyRowset(rowset);
        o.exactShown.clear();
        // Later attempts read the window just found again, from its first
        // key on: the rows that vanished are no longer in it.
        const uint32_t rc = attempt == 0 ? g_steps->seek(&o, orientation, offset, crossing)
                                         : g_steps->seek(&o, SQL_FETCH_RELATIVE, 0, nullptr);
        if (rc != kScsOk)
            return rc;
        if (attempt == 0 && firstOnly && crossing && crossing->crossed &&
            (!crossing->firstWindow || crossing->fromFirst))
            return kScsOk;
        const uint32_t wanted = WindowRows(o);
        uint32_t found = 0;
        if (const uint32_t rc2 = g_steps->readWindow(&o, rowset, &found); rc2 != kScsOk)
            return rc2;
        // The rows read are the rowset: the cursor's concurrency protects
        // them as a keyset cursor's.
        if (found == wanted)
            return scs_p_ProtectRowset(&o, rowset, 0, found);
    }
    EmptyRowset(rowset);
    return kScsTooManyUpdates;
}

namespace {

uint32_t DynamicRows(ScsObject *object, int32_t row, uint16_t orientation, Rowset *rowset)
{
    if (!object || !rowset)
        return kScsGeneral;
    ScsObject &o = *object;
    SCS_CURSOR &c = *o.cursor;
    const uint32_t size = c.rowsetSize ? c.rowsetSize : 1;
    uint32_t rc = kScsOk;
    switch (orientation) {
    case SQL_FETCH_NEXT:
        if ((rc = Window(o, SQL_FETCH_NEXT, 0, rowset)) != kScsOk)
            return rc;
        if (RowsetRows(rowset) == 0)
            return Position(o, kCursorAfterEnd, kScsAfterEnd);
        c.firstRow = RowsetRows(rowset) == size ? kCursorRowsUnknown : kDynamicPartialEnd;
        return kScsOk;
    case SQL_FETCH_FIRST:
    case SQL_FETCH_LAST:
        if ((rc = Window(o, orientation, 0, rowset)) != kScsOk)
            return rc;
        c.firstRow = kCursorRowsUnknown;
        if (RowsetRows(rowset) < size)
            c.totalRows = static_cast<int32_t>(RowsetRows(rowset));  // the whole result
        return kScsOk;
    case SQL_FETCH_PRIOR: {
        ScsCrossing crossing;
        if ((rc = Window(o, SQL_FETCH_PRIOR, 0, rowset, &crossing, true)) != kScsOk)
            return rc;
        if ((crossing.crossed && crossing.fromFirst) || (!crossing.crossed && RowsetRows(rowset) == 0)) {
            EmptyRowset(rowset);
            return Position(o, kCursorBeforeStart, kScsBeforeStart);
        }
        c.firstRow = kCursorRowsUnknown;
        // A step back over the start gives the first rowset, which the seek
        // may have read on its way.
        if (crossing.crossed && crossing.firstWindow)
            return kScsOverStart;
        if (crossing.crossed || RowsetRows(rowset) < size)
            return FirstInstead(o, rowset);
        return kScsOk;
    }
    case SQL_FETCH_ABSOLUTE: {
        // A RELATIVE from an edge: the rowset that starts `row` rows from
        // the first row, or (row < 0) -row rows back from the last.
        ScsCrossing crossing;
        if ((rc = Window(o, SQL_FETCH_ABSOLUTE, row, rowset, &crossing)) != kScsOk)
            return rc;
        // Fewer rows than -row: before the start when that is more than a
        // rowset, else the rowset holds the result from its first row.
        // An empty result otherwise: after the end, as ABSOLUTE counts
        // the first row's place from there.
        if (crossing.crossed && -static_cast<int64_t>(row) > size) {
            EmptyRowset(rowset);
            return Position(o, kCursorBeforeStart, kScsBeforeStart);
        }
        if (RowsetRows(rowset) == 0) {
            EmptyRowset(rowset);
            return Position(o, kCursorAfterEnd, kScsAfterEnd);
        }
        c.firstRow = RowsetRows(rowset) == size ? kCursorRowsUnknown : kDynamicPartialEnd;
        return kScsOk;
    }
    case SQL_FETCH_RELATIVE: {
        ScsCrossing crossing;
        if ((rc = Window(o, SQL_FETCH_RELATIVE, row, rowset, &crossing, true)) != kScsOk)
            return rc;
        if ((!crossing.crossed && RowsetRows(rowset) == 0) ||
            (crossing.crossed && (crossing.fromFirst || -static_cast<int64_t>(row) > size))) {
            // Nothing there, or a move back to before the start from the
            // first rowset or by more than a rowset.
            EmptyRowset(rowset);
            return row < 0 ? Position(o, kCursorBeforeStart, kScsBeforeStart)
                           : Position(o, kCursorAfterEnd, kScsAfterEnd);
        }
        if (crossing.crossed) {
            // A short move back over the start gives the first rowset,
            // which the seek may have read on its way.
            c.firstRow = kCursorRowsUnknown;
            return crossing.firstWindow ? kScsOverStart : FirstInstead(o, rowset);
        }
        c.firstRow = RowsetRows(rowset) == size ? kCursorRowsUnknown : kDynamicPartialEnd;
        return kScsOk;
    }
    default:
        return kScsFetchTypeRange;
    }
}

}  // namespace

// With row versions the rows of the rowset are compared with the versions
// the cursor recorded when it showed them before.
uint32_t scs_p_DynamicFetch(ScsObject *object, int32_t row, uint16_t orientation, Rowset *rowset)
{
    const uint32_t rc = DynamicRows(object, row, orientation, rowset);
    if ((rc != kScsOk && rc != kScsOverStart) || !object->cursor->rowVersions || !object->rowVersion.sideStmt ||
        !rowset->rows || rowset->rows->rowsInUse == 0 || !object->keyset)
        return rc;
    const uint32_t checked = rvc_CheckRows(object, object->keyset->keys, rowset->rows, rowset->statuses);
    return checked == kScsOk ? rc : checked;
}

uint32_t scs_p_MixedFetch(ScsObject *object, int32_t row, uint16_t orientation, Rowset *rowset)
{
    if (!object || !rowset)
        return kScsGeneral;
    ScsObject &o = *object;
    SCS_CURSOR &c = *o.cursor;
    const int64_t size = c.rowsetSize ? c.rowsetSize : 1;
    // NEXT moves on by the rows of the rowset fetched before, whatever the
    // rowset size is now.
    const int64_t step = o.mixedStep > 0 ? o.mixedStep : size;
    const int64_t keysetSize = c.keysetSize;
    if (c.flags & kCursorSetKeysetSize) {
        o.mixedState = kScsWindowNone;
        c.flags &= static_cast<uint16_t>(~kCursorSetKeysetSize);
    }
    int32_t &state = o.mixedState;
    // The rowset's place in the window (0-based); first row is its place + 1.
    const int64_t first = c.firstRow > 0 ? c.firstRow : 1;
    int64_t w = 0;
    uint32_t rc = kScsOk;
    ScsCrossing crossing;
    // The first rowset comes in place of one that would begin before it.
    bool overStart = false;
    const auto windowRows = [&] { return static_cast<int64_t>(WindowRows(o)); };
    // A seek that finds nothing leaves the cursor before the start or after
    // the end.
    const auto seekFailed = [&](uint32_t code, bool backward) {
        if (code != kScsNoData)
            return code;
        state = backward ? kScsWindowNone : kScsWindowPastEnd;
        return backward ? Position(o, kCursorBeforeStart, kScsBeforeStart)
                        : Position(o, kCursorAfterEnd, kScsAfterEnd);
    };

    switch (orientation) {
    case SQL_FETCH_NEXT:
        if (state == kScsWindowPastEnd)
            return Position(o, kCursorAfterEnd, kScsAfterEnd);
        if (state != kScsWindowNone) {
            w = first - 1 + step;
            const bool holdsEnd =
                state == kScsWindowAtEnd || (state == kScsWindowAtStart && windowRows() < keysetSize);
            if (w + size > windowRows() && !holdsEnd)
                state = kScsWindowNone;
            // The window holds the end of the result: nothing after it.
            else if (w >= windowRows())
                return seekFailed(kScsNoData, false);
        }
        if (state == kScsWindowNone) {
            // The rows after the rowset's last, or a count of rows from the
            // window's start when the window's rows are not at hand.
            const bool fromRowset = RowsetBoundary(o, first - 1, std::min(first - 2 + step, windowRows() - 1));
            if ((rc = fromRowset ? Seek(o, SQL_FETCH_NEXT, 0)
                                 : Seek(o, SQL_FETCH_RELATIVE, static_cast<int32_t>(first - 1 + step))) != kScsOk)
                return seekFailed(rc, false);
            state = kScsWindowInside;
            w = 0;
        }
        break;
    case SQL_FETCH_FIRST:
        w = 0;
        if (!(state == kScsWindowAtStart || (state == kScsWindowAtEnd && windowRows() < keysetSize))) {
            if ((rc = Seek(o, SQL_FETCH_FIRST, 0)) != kScsOk)
                return seekFailed(rc, false);
            state = kScsWindowAtStart;
        }
        break;
    case SQL_FETCH_LAST:
        if (state != kScsWindowAtEnd) {
            if ((rc = Seek(o, SQL_FETCH_LAST, 0)) != kScsOk)
                return seekFailed(rc, false);
            state = kScsWindowAtEnd;
        }
        w = std::max<int64_t>(0, windowRows() - size);
        break;
    case SQL_FETCH_PRIOR:
        if (state == kScsWindowPastEnd) {
            if ((rc = Seek(o, SQL_FETCH_LAST, 0)) != kScsOk)
                return seekFailed(rc, true);
            state = kScsWindowAtEnd;
            w = std::max<int64_t>(0, windowRows() - size);
            break;
        }
        if (state != kScsWindowNone) {
            w = first - 1 - size;
            // A window that begins the result (a last one that holds all of
            // it too) places the rowset among the first rows.
            const bool windowAtStart =
                state == kScsWindowAtStart || (state == kScsWindowAtEnd && windowRows() < keysetSize);
            if (w < 0 && windowAtStart && first == 1)
                return Position(o, kCursorBeforeStart, kScsBeforeStart);
            if (w < 0) {
                if (windowAtStart) {
                    w = 0;  // a short step back to the start
                    overStart = true;
                } else {
                    state = kScsWindowNone;
                }
            }
        }
        if (state == kScsWindowNone) {
            // The new window ends just before the current rowset's first row.
            const bool fromRowset = RowsetBoundary(o, first - 1, std::min(first - 2 + step, windowRows() - 1));
            if ((rc = fromRowset ? Seek(o, SQL_FETCH_PRIOR, 0, &crossing)
                                 : Seek(o, SQL_FETCH_RELATIVE, static_cast<int32_t>(first - keysetSize - 1),
                                        &crossing)) != kScsOk)
                return seekFailed(rc, true);
            state = kScsWindowInside;
            w = windowRows() - size;
            // Where the rowset shown begins, counted from the first row,
            // when the seek met the start and learnt it.
            const int64_t shownAt = crossing.before < 0 ? -1 : crossing.before + (fromRowset ? 0 : first - 1);
            if (crossing.crossed && shownAt == 0)
                return seekFailed(kScsNoData, true);
            if (crossing.crossed && crossing.firstWindow && shownAt > 0) {
                // The seek read the first window on its way.
                state = kScsWindowAtStart;
                w = shownAt - size;
                overStart = w < 0;
                w = std::max<int64_t>(0, w);
            } else if (crossing.crossed || windowRows() < keysetSize) {
                if ((rc = Seek(o, SQL_FETCH_FIRST, 0)) != kScsOk)
                    return seekFailed(rc, true);
                state = kScsWindowAtStart;
                overStart = w < 0;
                w = std::max<int64_t>(0, w);
            }
        }
        break;
    case SQL_FETCH_ABSOLUTE:
        // A RELATIVE from an edge: the window starts `row` rows from the
        // first row, or (row < 0) -row rows back from the last, and holds
        // the end when it reaches it.
        if ((rc = Seek(o, SQL_FETCH_ABSOLUTE, row, &crossing)) != kScsOk)
            return seekFailed(rc, row < 0 && -static_cast<int64_t>(row) > size);
        if (crossing.crossed && -static_cast<int64_t>(row) > size)
            return Position(o, kCursorBeforeStart, kScsBeforeStart);
        w = 0;
        // A window read back from the end may be shorter than the keyset
        // without holding the whole result: it is not taken for one.
        state = crossing.crossed || row == 1 ? kScsWindowAtStart : kScsWindowInside;
        break;
    case SQL_FETCH_RELATIVE:
        if (state == kScsWindowPastEnd) {
            if (row >= 0)
                return Position(o, kCursorAfterEnd, kScsAfterEnd);
            // Counting back from after the end: from the last rowset's place.
            if ((rc = Seek(o, SQL_FETCH_LAST, 0)) != kScsOk)
                return seekFailed(rc, true);
            state = kScsWindowAtEnd;
            w = windowRows() + row;
            if (w < 0)
                state = kScsWindowNone;
            else
                break;
        }
        if (state != kScsWindowNone) {
            w = first - 1 + row;
            const bool windowAtStart =
                state == kScsWindowAtStart || (state == kScsWindowAtEnd && windowRows() < keysetSize);
            if (w < 0 && windowAtStart) {
                // Back over the start of the result: from the first rowset,
                // or by more than a rowset, before the start; else the
                // first rowset.
                if (first == 1 || -static_cast<int64_t>(row) > size)
                    return Position(o, kCursorBeforeStart, kScsBeforeStart);
                w = 0;
                overStart = true;
            } else if (w < 0 || w + size > windowRows()) {
                state = kScsWindowNone;
            }
        }
        if (state == kScsWindowNone) {
            if ((rc = Seek(o, SQL_FETCH_RELATIVE, static_cast<int32_t>(first - 1 + row), &crossing)) != kScsOk)
                return seekFailed(rc, row < 0);
            w = 0;
            state = kScsWindowInside;
            if (crossing.crossed) {
                // Back over the start: from the first rowset (the window
                // began the result and the rowset the window) or by more
                // than a rowset is before the start, else the first rowset.
                if ((crossing.fromFirst && first == 1) || -static_cast<int64_t>(row) > size)
                    return Position(o, kCursorBeforeStart, kScsBeforeStart);
                if (!crossing.firstWindow)
                    if ((rc = Seek(o, SQL_FETCH_FIRST, 0)) != kScsOk)
                        return seekFailed(rc, true);
                state = kScsWindowAtStart;
                overStart = true;
            }
        }
        break;
    default:
        return kScsFetchTypeRange;
    }

    if ((rc = g_steps->keysetFetch(&o, rowset, static_cast<int32_t>(w))) != kScsOk)
        return rc;
    c.firstRow = static_cast<int32_t>(w + 1);
    o.mixedStep = size;
    // The row count is known once a window holds the whole result.
    if (c.totalRows < 0 && windowRows() < keysetSize &&
        ((state == kScsWindowAtStart) || (state == kScsWindowAtEnd)))
        c.totalRows = static_cast<int32_t>(windowRows());
    return overStart ? kScsOverStart : kScsOk;
}
