// The seek of dynamic and mixed cursors: the keys of the next window of
// rows, found from the boundary keys of the current one (see scs_dynamic.h).
//
// A window is read with one seek statement (ks_seek.h) on the cursor's first
// auxiliary statement.  A move of more rows than the window holds skips the
// rows in between while reading; a move backwards by less than a window
// reads back from the current window's last row, so that the one statement
// yields the whole new window.  Rows of a backward seek arrive in reverse
// order and are turned round before they become the window.
#include "scrs/scs_dynamic.h"

#include "drv_ingii/statement.h"
#include "scrs/keys/ks_keys.h"
#include "scrs/keys/ks_keyset.h"
#include "scrs/keys/ks_seek.h"
#include "scrs/scs_selectlist.h"
#include "scrs/sql/da_array.h"
#include "scrs/sql/scr_analysis.h"
#include "shared/dataset.h"
#include "shared/dataset_ops.h"
#include "shared/optable.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

uint32_t KeyCount(const ScsObject &o)
{
    return o.keyset && o.keyset->keyDescs ? o.keyset->keyDescs->count : 0;
}

uint32_t WindowRows(const ScsObject &o)
{
    return o.keyset && o.keyset->keys ? o.keyset->keys->rowsInUse : 0;
}

// The window length: one rowset for a dynamic cursor, the keyset size for a
// mixed one.
uint32_t WindowLength(const ScsObject &o)
{
    const SCS_CURSOR &c = *o.cursor;
    const uint32_t length = c.cursorType == SQL_CURSOR_DYNAMIC ? c.rowsetSize : c.keysetSize;
    return length ? length : 1;
}

uint16_t OrderingColumns(const ScsObject &o)
{
    if (o.orderingColumns)
        return o.orderingColumns;
    // Not decided by the analysis: every ORDER BY item and every key.
    const uint32_t items = o.orderBy ? o.orderBy->count : 0;
    return static_cast<uint16_t>(std::min<uint32_t>(items + KeyCount(o), 0xFFFF));
}

// Which rows of the seek's result become the window: `skip` rows are passed
// over, then up to `take` are kept.  A backward seek reads in reverse order;
// `target` is then the index of the row the new window must start at.
struct SeekPlan {
    uint16_t orientation = SQL_FETCH_FIRST;
    int mode = 0;
    uint32_t skip = 0;
    uint32_t take = 0;
    bool backward = false;
    uint64_t target = 0;
    bool nothing = false;  // no row can lie there
    // A read from the end: the window starts at the fromEnd-th row counted
    // back from the last (LAST: the window's length; ABSOLUTE: -offset).
    uint64_t fromEnd = 0;
    // With fromEnd: the result had fewer rows than that, so the window
    // holds the result from its first row.
    bool shortOfEnd = false;
};

SeekPlan PlanSeek(uint16_t orientation, int32_t offset, uint32_t window, uint32_t current, bool haveBoundary)
{
    SeekPlan plan;
    plan.take = window;
    if (orientation == SQL_FETCH_ABSOLUTE && offset > 0) {
        // From the first row on, past offset - 1 rows.
        plan.orientation = SQL_FETCH_FIRST;
        plan.skip = static_cast<uint32_t>(offset - 1);
        return plan;
    }
    if (orientation == SQL_FETCH_ABSOLUTE) {
        // From the last row back: the window starts at the back-th row read.
        const uint64_t back = 0 - static_cast<int64_t>(offset);
        plan.orientation = SQL_FETCH_LAST;
        plan.backward = true;
        plan.fromEnd = back;
        plan.target = back - 1;
        plan.skip = static_cast<uint32_t>(back > window ? back - window : 0);
        plan.take = static_cast<uint32_t>(std::min<uint64_t>(window, back));
        return plan;
    }
    if (orientation == SQL_FETCH_RELATIVE && offset == 0) {
        // The current window again, from its first key on.
        plan.orientation = SQL_FETCH_NEXT;
        plan.mode = 3;
    } else if (orientation == SQL_FETCH_RELATIVE && offset > 0) {
        const auto o = static_cast<uint32_t>(offset);
        plan.orientation = SQL_FETCH_NEXT;
        if (current > 0 && o >= current) {
            plan.mode = 0;  // beyond the last key
            plan.skip = o - current;
        } else {
            plan.mode = 1;  // beyond the first key
            plan.skip = o - 1;
        }
    } else if (orientation == SQL_FETCH_RELATIVE) {
        const uint64_t back = 0 - static_cast<int64_t>(offset);
        plan.orientation = SQL_FETCH_PRIOR;
        plan.backward = true;
        if (back > window || current == 0) {
            // Before the first key: the new window's first row is the
            // back-th row read.
            plan.mode = 0;
            plan.target = back - 1;
            plan.skip = static_cast<uint32_t>(back > window ? back - window : 0);
            plan.take = static_cast<uint32_t>(std::min<uint64_t>(window, back));
        } else {
            // From the last key back, that one included.
            plan.mode = 3;
            plan.target = current - 1 + back;
            plan.skip = static_cast<uint32_t>(current + back > window ? current + back - window : 0);
            plan.take = static_cast<uint32_t>(std::min<uint64_t>(window, current + back));
        }
    } else {
        plan.orientation = orientation;
        plan.backward = orientation == SQL_FETCH_PRIOR || orientation == SQL_FETCH_LAST;
        plan.target = window - 1;
        if (orientation == SQL_FETCH_LAST)
            plan.fromEnd = window;
    }
    if (!haveBoundary && (plan.orientation == SQL_FETCH_NEXT || plan.orientation == SQL_FETCH_PRIOR)) {
        // No window yet: moves count from before the first row.
        if (plan.backward) {
            plan.nothing = true;
        } else {
            plan.skip = orientation == SQL_FETCH_RELATIVE && offset > 0 ? static_cast<uint32_t>(offset - 1) : 0;
            plan.orientation = SQL_FETCH_FIRST;
            plan.mode = 0;
        }
    }
    return plan;
}

// A statement of the layer below, closed when it goes out of scope.
struct OpenResult {
    const ScsObject &o;
    uint32_t handle;
    ~OpenResult() { OpCall<OpSlot::DRV_CloseCursor>(*o.lower, handle); }
};

// What a read watches on its way besides the rows it keeps (see ReadRows).
struct ReadWatch {
    // The last rows passed over, up to `tailLength` of them, in the order
    // read: a read that ends short completes its window from them.
    uint32_t tailLength = 0;
    DatasetPtr tail;
    // The key image (KS_KeyImage of the first keyCount columns) of a row to
    // find, and its place among the rows read (-1: not found).
    std::string find;
    uint16_t keyCount = 0;
    int64_t foundAt = -1;
};

// Keeps in w.tail the last w.tailLength rows of w.tail and then `passed`.
uint32_t KeepTail(ReadWatch &w, Dataset *passed)
{
    if (w.tailLength == 0 || passed->rowsInUse == 0)
        return kScsOk;
    if (!w.tail) {
        w.tail = DatasetNewRecord();
        if (!w.tail)
            return kScsNoMemory;
    }
    if (w.tail->columnsInUse == 0) {
        std::swap(*w.tail, *passed);
    } else if (const uint32_t rc = DatasetAppend(w.tail.get(), passed); rc != kScsOk) {
        return rc;
    }
    const uint32_t rows = w.tail->rowsInUse;
    if (rows <= w.tailLength)
        return kScsOk;
    Dataset *last = nullptr;
    if (const uint32_t rc = DatasetReshape(&last, w.tail.get(), w.tailLength); rc != kScsOk)
        return rc;
    DatasetPtr kept(last);
    for (uint32_t i = 0; i < w.tailLength; ++i)
        if (const uint32_t rc = DatasetCopyRow(last, w.tail.get(), i, rows - w.tailLength + i, 1); rc != kScsOk)
            return rc;
    last->rowsInUse = w.tailLength;
    w.tail = std::move(kept);
    return kScsOk;
}

// Looks for w.find among `rows`, the rows read from place `at` on.
void Find(ReadWatch &w, const Dataset *rows, uint64_t at)
{
    if (w.find.empty() || w.foundAt >= 0)
        return;
    for (uint32_t i = 0; i < rows->rowsInUse; ++i)
        if (KS_KeyImage(rows, i, 0, w.keyCount) == w.find) {
            w.foundAt = static_cast<int64_t>(at + i);
            return;
        }
}

// Reads past `skip` rows, then up to `take` rows into `rows` (empty);
// *read gets every row the result gave, skipped ones included.  `seen`:
// the rows read before this read (for the places `watch` records).
uint32_t ReadRows(const ScsObject &o, uint32_t handle, uint32_t skip, uint32_t take, Dataset *rows, uint64_t *read,
                  ReadWatch &watch, uint64_t seen)
{
    *read = 0;
    constexpr uint32_t kChunk = std::numeric_limits<uint16_t>::max();
    const auto fetch = [&](uint32_t n, Dataset *into, uint32_t *got) {
        const uint32_t rc = OpCall<OpSlot::DRV_Fetch>(*o.lower, handle, static_cast<uint16_t>(std::min(n, kChunk)),
                                                      into);
        *got = rc == kScsOk ? into->rowsInUse : 0;
        if (rc == kScsOk)
            Find(watch, into, seen + *read);
        return rc == kScsNoData ? kScsOk : rc;
    };
    while (skip > 0) {
        Dataset passed{};
        uint32_t got = 0;
        uint32_t rc = fetch(skip, &passed, &got);
        if (rc == kScsOk)
            rc = KeepTail(watch, &passed);
        DatasetFree(&passed);
        if (rc != kScsOk)
            return rc;
        if (got == 0)
            return kScsOk;
        *read += got;
        skip -= std::min(skip, got);
    }
    uint32_t got = 0;
    if (const uint32_t rc = fetch(take, rows, &got); rc != kScsOk || got == 0)
        return rc;
    *read += got;
    while (rows->rowsInUse < take) {
        Dataset more{};
        uint32_t rc = fetch(take - rows->rowsInUse, &more, &got);
        if (rc == kScsOk && got > 0)
            rc = DatasetAppend(rows, &more);
        DatasetFree(&more);
        if (rc != kScsOk || got == 0)
            return rc;
        *read += got;
    }
    return kScsOk;
}

// The values of the seek's own markers, taken from the boundary row: one
// parameter row in marker order and the parameter type of each.
uint32_t SeekParams(const ScsObject &o, const std::vector<uint32_t> &markers, const std::vector<uint32_t> &map,
                    int row, DatasetPtr &out, std::vector<ParamType> &types)
{
    out.reset();
    types.clear();
    if (markers.empty())
        return kScsOk;
    Dataset *b = nullptr;
    uint32_t rc = DatasetReshape(&b, o.seekWork, 1);
    const DatasetPtr boundary(b);
    if (rc == kScsOk)
        rc = DatasetCopyRow(b, o.seekWork, 0, static_cast<uint32_t>(row), 0);
    DatasetPtr values = DatasetNewRecord();
    if (rc == kScsOk && (!values || DatasetInit(values.get(), static_cast<uint16_t>(markers.size())) != kScsOk))
        rc = kScsNoMemory;
    if (rc != kScsOk)
        return rc;
    for (std::size_t m = 0; m < markers.size(); ++m) {
        const uint32_t column = map[markers[m]];
        values->columns[m].type = b->columns[column].type;
        values->columns[m].width = b->columns[column].width;
    }
    values->columnsInUse = static_cast<uint16_t>(markers.size());
    const uint32_t keys = KeyCount(o);
    for (std::size_t m = 0; m < markers.size(); ++m) {
        const uint32_t position = markers[m];
        const uint32_t column = map[position];
        if (const uint32_t rc2 = DatasetCopyColumn(values.get(), b, static_cast<uint16_t>(m),
                                                   static_cast<uint16_t>(column));
            rc2 != kScsOk)
            return rc2;
        COLDESC described{};
        if (column < keys) {
            described = *DA_At<COLDESC>(o.keyset->keyDescs, column);
        } else {
            // The seek positions ahead of the keys' are the ORDER BY items;
            // one of a type not known was read as its text.
            const ORDERDESC *item = DA_At<ORDERDESC>(o.orderBy, position);
            described.sqlType = item->sqlType ? static_cast<int16_t>(item->sqlType) : int16_t{SQL_VARCHAR};
            described.columnSize = item->columnSize;
            described.decimalDigits = item->decimalDigits;
        }
        ParamType type{};
        scs_p_TextReadParamType(described, &type);
        types.push_back(type);
    }
    // Text values go down cut to their length, as key parameters do.
    Dataset *cut = nullptr;
    if (const uint32_t rc2 = KS_KeyParams(values.get(), 0, 1, 1, &cut, o.textParamMark); rc2 != kScsOk)
        return rc2;
    out.reset(cut);
    return kScsOk;
}

// Prepares, parameters and executes the seek on auxiliary statement 1.
uint32_t RunSeek(ScsObject &o, const std::string &text, const Dataset *values, const std::vector<ParamType> &types,
                 const KsMarkers &markers)
{
    const OpTableRef &lower = *o.lower;
    if (o.aux1 == 0)
        if (const uint32_t rc = OpCall<OpSlot::DRV_AllocStmt>(lower, o.connHandle, &o.aux1); rc != kScsOk)
            return rc;
    if (const uint32_t rc = PrepareGenerated(o, o.aux1, text); rc != kScsOk)
        return rc;
    if (const uint32_t rc = HandDownParams(o, o.aux1, values, markers); rc != kScsOk)
        return rc;
    if (const uint32_t rc = HandDownTypes(o, o.aux1, types, markers); rc != kScsOk)
        return rc;
    return OpCall<OpSlot::DRV_Execute>(lower, o.aux1);
}

// The number of rows of a seek (text with its row limit), counted on the
// server.
uint32_t CountSeek(ScsObject &o, const std::string &text, const Dataset *values, const std::vector<ParamType> &types,
                   const KsMarkers &markers, uint64_t *count)
{
    *count = 0;
    if (const uint32_t rc = RunSeek(o, "SELECT COUNT(*) FROM (" + text + ") AS seek_rows", values, types, markers);
        rc != kScsOk)
        return rc;
    const OpenResult open{o, o.aux1};
    Dataset row{};
    const uint32_t rc = OpCall<OpSlot::DRV_Fetch>(*o.lower, o.aux1, uint16_t{1}, &row);
    int64_t n = 0;
    if (rc == kScsOk && row.rowsInUse == 1 && row.columnsInUse >= 1 && DatasetCellInteger(row.columns[0], 0, &n))
        *count = static_cast<uint64_t>(n);
    DatasetFree(&row);
    return rc == kScsOk || rc == kScsNoData ? kScsOk : rc;
}

}  // namespace

namespace {

// One seek statement run on auxiliary statement 1 from the current
// boundary: rows beyond it in the orientation (FIRST and LAST: from either
// end of the result), `skip` of them passed over and up to `take` read into
// `rows`; *seen gets every row the result gave.
uint32_t ReadSeek(ScsObject &o, uint16_t orientation, int mode, uint32_t skip, uint32_t take, Dataset *rows,
                  uint64_t *seen, ReadWatch *watch = nullptr)
{
    ReadWatch none;
    ReadWatch &w = watch ? *watch : none;
    KsSeek seek;
    seek.keyset = o.keyset;
    seek.orderBy = o.orderBy;
    seek.orderingColumns = OrderingColumns(o);
    seek.nullCollation = o.nullCollation;
    seek.aliases = &o.orderAliases;
    const std::vector<uint32_t> map = KS_SeekOrderMap(seek);
    const int boundaryRow = KS_BoundaryRow(orientation, mode);
    const bool haveBoundary = o.seekWork && o.seekWork->rowsInUse == 2;
    std::vector<bool> boundaryNull(map.size(), false);
    if (haveBoundary)
        for (std::size_t p = 0; p < map.size(); ++p)
            boundaryNull[p] = !IndHasValue(o.seekWork->columns[map[p]].indicators[boundaryRow]);
    seek.boundaryNull = &boundaryNull;

    // One statement, or the rows with a leading value and then the NULLs
    // that lie beyond them.
    const bool split = haveBoundary && KS_SeekSplitsNulls(seek, orientation);
    // A forward read that watches nothing of the rows it passes over has
    // the server pass over them (OFFSET): a long move sends no rows it does
    // not keep.  *seen then counts them as read.
    const bool serverSkip = (orientation == SQL_FETCH_NEXT || orientation == SQL_FETCH_FIRST) &&
                            w.tailLength == 0 && w.find.empty();
    *seen = 0;
    for (int part = split ? 1 : 0; part <= (split ? 2 : 0); ++part) {
        seek.nullPart = part;
        // Made once an execute for each form: the statement's analysis
        // stays the same.
        std::string form = {static_cast<char>('0' + orientation), static_cast<char>('0' + mode),
                            static_cast<char>('0' + part)};
        for (const bool isNull : boundaryNull)
            form += isNull ? '1' : '0';
        auto made = o.seekTexts.find(form);
        if (made == o.seekTexts.end()) {
            ScsObject::SeekText fresh;
            if (const uint32_t rc = KS_SeekStatement(o.stmtText.c_str(), seek, o.maxOrderBy, orientation, mode,
                                                     fresh.text, &fresh.markers, &fresh.appMarkers);
                rc != kScsOk)
                return rc;
            made = o.seekTexts.emplace(std::move(form), std::move(fresh)).first;
        }
        std::string text = made->second.text;
        const std::vector<uint32_t> &markers = made->second.markers;
        const KsMarkers &appMarkers = made->second.appMarkers;
        DatasetPtr values;
        std::vector<ParamType> types;
        if (const uint32_t rc = SeekParams(o, markers, map, boundaryRow, values, types); rc != kScsOk)
            return rc;
        uint32_t passOver = 0;  // rows the server passes over
        if (serverSkip && skip > 0) {
            // The rows with a leading value may end before the skip does:
            // counted first (up to the skip), they leave the rest of it to
            // the NULLs.
            if (split && part == 1) {
                uint64_t before = 0;
                if (const uint32_t rc = CountSeek(o, text + " FETCH FIRST " + std::to_string(skip) + " ROWS ONLY",
                                                  values.get(), types, appMarkers, &before);
                    rc != kScsOk)
                    return rc;
                if (before < skip) {
                    skip -= static_cast<uint32_t>(before);
                    *seen += before;
                    continue;
                }
            }
            passOver = skip;
            text += " OFFSET " + std::to_string(skip) + " ROWS";
        }
        // The seek reads no more rows than it passes over and keeps: the
        // server stops there, and a window that fits the library's first
        // batch comes whole with the execute.
        text += " FETCH FIRST " + std::to_string(uint64_t{skip - passOver} + take - rows->rowsInUse) + " ROWS ONLY";
        const uint32_t rc = RunSeek(o, text, values.get(), types, appMarkers);
        const OpenResult open{o, o.aux1};
        if (rc != kScsOk)
            return rc;
        const uint32_t had = rows->rowsInUse;
        DatasetPtr more = DatasetNewRecord();
        if (!more)
            return kScsNoMemory;
        Dataset *into = had == 0 ? rows : more.get();
        uint64_t read = 0;
        if (const uint32_t rc2 = ReadRows(o, o.aux1, skip - passOver, take - had, into, &read, w, *seen);
            rc2 != kScsOk)
            return rc2;
        if (into != rows && more->rowsInUse > 0)
            if (const uint32_t rc2 = DatasetAppend(rows, more.get()); rc2 != kScsOk)
                return rc2;
        // Rows passed over on the server were there when a row came after
        // them, or when they were counted.
        if (passOver > 0 && (read > 0 || (split && part == 1)))
            read += passOver;
        *seen += read;
        skip -= static_cast<uint32_t>(std::min<uint64_t>(skip, read));
        if (rows->rowsInUse >= take)
            break;
    }
    return kScsOk;
}

// How many rows (up to `limit`) lie before those of a forward seek from the
// boundary in `mode`: the rows a backward seek from the same boundary row
// finds, the boundary row counted where the forward seek leaves it out.
uint32_t RowsBefore(ScsObject &o, int mode, uint32_t limit, uint64_t *count)
{
    DatasetPtr rows = DatasetNewRecord();
    if (!rows)
        return kScsNoMemory;
    // NEXT with boundary row 1 strictly beyond it is PRIOR from row 1 on,
    // and so on: the other boundary row's bit and the inclusive bit flip.
    return ReadSeek(o, SQL_FETCH_PRIOR, mode ^ 3, 0, limit, rows.get(), count);
}

// The application's SQL_ATTR_MAX_ROWS bounds the result the cursor shows:
// the plan keeps within its first `limit` rows.  A LAST reads forward to
// the last rowset within the limit; a forward move counts the rows before
// it.  *beyond is set when no row of the plan lies within the limit.
uint32_t KeepWithinLimit(ScsObject &o, uint32_t limit, uint32_t window, SeekPlan &plan, bool *beyond)
{
    *beyond = false;
    if (limit == 0 || (plan.backward && plan.orientation != SQL_FETCH_LAST))
        return kScsOk;
    uint64_t before = 0;
    if (plan.orientation == SQL_FETCH_LAST) {
        // The end is the limit's: count the rows within it, then read
        // forward to the window that starts fromEnd rows before it, no
        // further than the limit.
        DatasetPtr rows = DatasetNewRecord();
        if (!rows)
            return kScsNoMemory;
        uint64_t total = 0;
        if (const uint32_t rc = ReadSeek(o, SQL_FETCH_FIRST, 0, 0, limit, rows.get(), &total); rc != kScsOk)
            return rc;
        plan.orientation = SQL_FETCH_FIRST;
        plan.backward = false;
        plan.mode = 0;
        plan.shortOfEnd = total < plan.fromEnd;
        plan.skip = static_cast<uint32_t>(plan.shortOfEnd ? 0 : total - plan.fromEnd);
        plan.take = static_cast<uint32_t>(std::min<uint64_t>(plan.take, total - plan.skip));
        *beyond = total == 0;
        return kScsOk;
    }
    if (plan.orientation == SQL_FETCH_NEXT)
        if (const uint32_t rc = RowsBefore(o, plan.mode, limit, &before); rc != kScsOk)
            return rc;
    const uint64_t used = before + plan.skip;
    if (used >= limit) {
        *beyond = true;
        return kScsOk;
    }
    plan.take = static_cast<uint32_t>(std::min<uint64_t>(plan.take, limit - used));
    return kScsOk;
}

// The window of a read that met the start of the result before its
// target: the last `window` rows it read (those passed over included), in
// the order read, when it read that many.  Null when it did not.
DatasetPtr FirstWindow(ReadWatch &watch, Dataset *read, uint32_t window)
{
    const uint32_t fromTail = window > read->rowsInUse ? window - read->rowsInUse : 0;
    const uint32_t tailRows = watch.tail ? watch.tail->rowsInUse : 0;
    if (fromTail > tailRows)
        return nullptr;
    if (fromTail == 0 && read->rowsInUse == window) {
        DatasetPtr same = DatasetNewRecord();
        if (same)
            std::swap(*same, *read);
        return same;
    }
    Dataset *made = nullptr;
    if (DatasetReshape(&made, watch.tail.get(), window) != kScsOk)
        return nullptr;
    DatasetPtr first(made);
    uint32_t at = 0;
    for (uint32_t i = tailRows - fromTail; i < tailRows; ++i)
        if (DatasetCopyRow(made, watch.tail.get(), at++, i, 1) != kScsOk)
            return nullptr;
    for (uint32_t i = 0; i < read->rowsInUse && at < window; ++i)
        if (DatasetCopyRow(made, read, at++, i, 1) != kScsOk)
            return nullptr;
    made->rowsInUse = window;
    return first;
}

}  // namespace

uint32_t KS_SeekWindow(ScsObject *object, uint16_t orientation, int32_t offset, ScsCrossing *crossing)
{
    ScsCrossing ignored;
    if (!crossing)
        crossing = &ignored;
    *crossing = {};
    if (!object || !object->keyset || KeyCount(*object) == 0)
        return kScsGeneral;
    ScsObject &o = *object;
    KSD &keyset = *o.keyset;
    const uint32_t window = WindowLength(o);
    const bool haveBoundary = o.seekWork && o.seekWork->rowsInUse == 2;
    // A step back reads from the boundary's last row, that one included:
    // should it meet the start of the result, it has read the first window
    // on its way, and whether a row lay before the boundary.
    const uint32_t span = haveBoundary && WindowRows(o) > 0 ? o.seekSpan : 0;
    const bool prior = orientation == SQL_FETCH_PRIOR && span > 0;
    // A dynamic cursor's RELATIVE counts from its rowset's first row in the
    // result as it is now: rows of the rowset that another session deleted
    // no longer lie between its first and last row, so a move forward reads
    // from the first row, and a move back is planned again from where the
    // read met the first row (below).
    const bool dynamic = o.cursor && o.cursor->cursorType == SQL_CURSOR_DYNAMIC;
    const int32_t back = prior ? -static_cast<int32_t>(window) : offset;
    const uint32_t current =
        dynamic && orientation == SQL_FETCH_RELATIVE && offset > 0 ? 0 : span > 0 ? span : WindowRows(o);
    SeekPlan plan = prior ? PlanSeek(SQL_FETCH_RELATIVE, back, window, span, true)
                          : PlanSeek(orientation, offset, window, current, haveBoundary);
    bool beyond = plan.nothing;
    if (!beyond)
        if (const uint32_t rc = KeepWithinLimit(o, o.rowLimit, window, plan, &beyond);
            rc != kScsOk)
            return rc;
    if (beyond) {
        KSD_Reset(&keyset);
        crossing->crossed = plan.backward;
        return kScsNoData;
    }

    DatasetPtr read = DatasetNewRecord();
    if (!read)
        return kScsNoMemory;
    // A move back from a boundary watches for the rows it passes over and
    // for the boundary's first row.
    const bool fromBoundary = plan.backward && haveBoundary && (plan.orientation == SQL_FETCH_PRIOR);
    ReadWatch watch;
    if (fromBoundary) {
        watch.tailLength = window;
        if (plan.mode == 3) {
            watch.keyCount = static_cast<uint16_t>(KeyCount(o));
            watch.find = KS_KeyImage(o.seekWork, 0, 0, watch.keyCount);
        }
    }
    uint64_t seen = 0;
    if (const uint32_t rc =
            ReadSeek(o, plan.orientation, plan.mode, plan.skip, plan.take, read.get(), &seen, &watch);
        rc != kScsOk)
        return rc;
    // Should the first row be gone (deleted since), PRIOR reads the rows
    // before its place instead.
    const bool firstGone = prior && watch.foundAt < 0;
    if (dynamic && fromBoundary && plan.mode == 3 &&
        (firstGone || (watch.foundAt >= 0 && static_cast<uint64_t>(watch.foundAt) + 1 != span))) {
        plan = firstGone ? PlanSeek(orientation, offset, window, span, haveBoundary)
                         : PlanSeek(SQL_FETCH_RELATIVE, back, window, static_cast<uint32_t>(watch.foundAt + 1), true);
        read = DatasetNewRecord();
        if (!read)
            return kScsNoMemory;
        ReadWatch again;
        again.tailLength = watch.tailLength;
        if (plan.mode == 3) {
            again.keyCount = watch.keyCount;
            again.find = std::move(watch.find);
        }
        watch = std::move(again);
        if (const uint32_t rc =
                ReadSeek(o, plan.orientation, plan.mode, plan.skip, plan.take, read.get(), &seen, &watch);
            rc != kScsOk)
            return rc;
    }
    crossing->crossed = (plan.backward && seen <= plan.target) || plan.shortOfEnd;
    if (crossing->crossed && fromBoundary) {
        // Every row before the read's start was read: those before the
        // boundary's first row are known by where that row was found.
        if (plan.mode != 3)
            crossing->before = static_cast<int64_t>(seen);
        else if (watch.foundAt >= 0)
            crossing->before = static_cast<int64_t>(seen) - watch.foundAt - 1;
        // The first window, when the read passed over all of it.
        if (crossing->before >= 0 && seen >= window)
            if (DatasetPtr first = FirstWindow(watch, read.get(), window)) {
                read = std::move(first);
                crossing->firstWindow = true;
            }
    }
    // Whether the window moved from began the result: a row before its
    // first key, while that window is still the boundary.
    if (crossing->crossed && (orientation == SQL_FETCH_RELATIVE || orientation == SQL_FETCH_PRIOR)) {
        if (crossing->before < 0) {
            uint64_t before = 0;
            if (const uint32_t rc = RowsBefore(o, 3, 1, &before); rc != kScsOk)
                return rc;
            crossing->fromFirst = before == 0;
        } else {
            crossing->fromFirst = crossing->before == 0;
        }
    }
    KSD_Reset(&keyset);
    if (read->rowsInUse == 0)
        return kScsNoData;

    if (plan.backward) {
        Dataset *turned = read.release();
        const uint32_t rc2 = DatasetReverse(&turned);
        read.reset(turned);
        if (rc2 != kScsOk)
            return rc2;
    }
    const uint32_t rows = read->rowsInUse;
    auto *statuses = static_cast<uint16_t *>(std::malloc(sizeof(uint16_t) * std::max(window, rows)));
    if (!statuses)
        return kScsNoMemory;
    for (uint32_t i = 0; i < std::max(window, rows); ++i)
        statuses[i] = i < rows ? SQL_ROW_SUCCESS : SQL_ROW_NOROW;
    keyset.keyStatuses = statuses;
    keyset.keys = read.release();
    keyset.windowBase = 0;
    keyset.keyCount = rows;
    return scs_p_WindowBoundaryKeys(&o, &o.seekWork);
}

uint32_t scs_p_WindowBoundaryKeys(ScsObject *object, Dataset **out)
{
    if (!object || !out || !object->keyset || !object->keyset->keys || object->keyset->keys->rowsInUse == 0)
        return kScsGeneral;
    Dataset *keys = object->keyset->keys;
    object->seekSpan = keys->rowsInUse;
    if (const uint32_t rc = DatasetReshape(out, keys, 2); rc != kScsOk)
        return rc;
    if (const uint32_t rc = DatasetCopyRow(*out, keys, 0, 0, 0); rc != kScsOk)
        return rc;
    if (const uint32_t rc = DatasetCopyRow(*out, keys, 1, keys->rowsInUse - 1, 0); rc != kScsOk)
        return rc;
    // A mixed cursor's rowsets lie inside the window: their rows' ordering
    // values are where its next steps start.
    const SCS_CURSOR &c = *object->cursor;
    if (c.cursorType == SQL_CURSOR_KEYSET_DRIVEN && c.keysetSize > 0) {
        Dataset *order = nullptr;
        if (const uint32_t rc = DatasetClone(&order, keys); rc != kScsOk)
            return rc;
        object->windowOrder.reset(order);
    }
    // The window keeps the keys alone: the rows are read back by them.
    const uint32_t keyColumns = KeyCount(*object);
    while (keys->columnsInUse > keyColumns)
        if (const uint32_t rc = DatasetRemoveColumn(keys, static_cast<uint16_t>(keys->columnsInUse - 1));
            rc != kScsOk)
            return rc;
    return kScsOk;
}
