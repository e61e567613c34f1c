// The dynamic and mixed fetch engines over a model of a table: a sorted
// list of keys that the seek walks as the real seek walks the statement's
// order, and that other users may change between a seek and the read of its
// rows.  The tests check which rows each rowset holds, the position marks and
// how often the engines seek.

#include "drv_ingii/statement.h"
#include "scrs/keys/ks_keys.h"
#include "scrs/scs_dynamic.h"
#include "shared/dataset.h"
#include "shared/optable.h"
#include "shared/rowset.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// One integer column holding the given keys (0 for NULL).
void FillKeys(Dataset *ds, const std::vector<int> &keys)
{
    DatasetFree(ds);
    DatasetInit(ds, 1);
    ds->columns[0].type = CTYPE_SLONG;
    ds->columns[0].width = 4;
    ds->columnsInUse = 1;
    DatasetAllocRows(ds, static_cast<uint32_t>(keys.size()));
    for (uint32_t r = 0; r < keys.size(); ++r) {
        if (keys[r] == 0)
            continue;
        std::memcpy(DatasetCell(ds->columns[0], r), &keys[r], 4);
        ds->columns[0].indicators[r] = kIndValue;
    }
    ds->rowsInUse = static_cast<uint32_t>(keys.size());
}

struct Model {
    std::vector<int> table;   // the keys of the result, in order
    std::vector<int> window;  // the keys of the current window
    int boundaryFirst = 0, boundaryLast = 0;  // of the last window found
    int seeks = 0;
    int vanishOnRead = 0;  // reads before which another user deletes a row of the window
    ScsObject *object = nullptr;

    long Index(int key, bool after) const
    {
        const auto it = after ? std::upper_bound(table.begin(), table.end(), key)
                              : std::lower_bound(table.begin(), table.end(), key);
        return it - table.begin();
    }
};
Model *g_model = nullptr;

uint32_t ModelSeek(ScsObject *o, uint16_t orientation, int32_t offset, ScsCrossing *crossing)
{
    Model &m = *g_model;
    ++m.seeks;
    const long n = static_cast<long>(m.table.size());
    const long w = o->cursor->cursorType == SQL_CURSOR_DYNAMIC ? o->cursor->rowsetSize : o->cursor->keysetSize;
    long start = 0;
    bool backward = false;
    switch (orientation) {
    case SQL_FETCH_FIRST: start = 0; break;
    case SQL_FETCH_LAST: start = std::max(0L, n - w); break;
    case SQL_FETCH_NEXT: start = m.Index(m.boundaryLast, true); break;
    case SQL_FETCH_PRIOR: start = m.Index(m.boundaryFirst, false) - w; backward = true; break;
    // From an end: the RELATIVE of a cursor before the start or after the end.
    case SQL_FETCH_ABSOLUTE: start = offset > 0 ? offset - 1 : n + offset; backward = offset < 0; break;
    default: start = m.Index(m.boundaryFirst, false) + offset; backward = offset < 0; break;
    }
    if (crossing) {
        crossing->crossed = backward && start < 0;
        // A step back from a window reads from the window's last row (by
        // more than a window: from before its first) to the start, and so
        // knows the rows before the window, and has the first window in
        // hand when it read that many rows.
        if (crossing->crossed && (orientation == SQL_FETCH_PRIOR || orientation == SQL_FETCH_RELATIVE)) {
            const long before = m.Index(m.boundaryFirst, false);
            const long back = orientation == SQL_FETCH_PRIOR ? w : -static_cast<long>(offset);
            const long read = back > w ? before : m.Index(m.boundaryLast, true);
            crossing->fromFirst = before == 0;
            crossing->before = before;
            crossing->firstWindow = read >= w;
            if (crossing->firstWindow)
                start = 0;
        }
    }
    m.window.clear();
    for (long i = std::max(0L, start); i < std::min(n, start + w); ++i)
        m.window.push_back(m.table[i]);
    KSD_Reset(o->keyset);
    o->keyset->keys = DatasetNewRecord().release();
    FillKeys(o->keyset->keys, m.window);
    if (m.window.empty())
        return kScsNoData;
    m.boundaryFirst = m.window.front();
    m.boundaryLast = m.window.back();
    return kScsOk;
}

uint32_t ModelRead(ScsObject *, Rowset *rowset, uint32_t *found)
{
    Model &m = *g_model;
    if (m.vanishOnRead > 0 && !m.window.empty()) {
        --m.vanishOnRead;
        m.table.erase(std::find(m.table.begin(), m.table.end(), m.window[m.window.size() / 2]));
    }
    std::vector<int> rows;
    *found = 0;
    for (int key : m.window) {
        const bool present = std::binary_search(m.table.begin(), m.table.end(), key);
        rows.push_back(present ? key : 0);
        *found += present;
    }
    FillKeys(rowset->rows, rows);
    for (size_t i = 0; i < rows.size(); ++i)
        rowset->statuses[i] = rows[i] ? SQL_ROW_SUCCESS : SQL_ROW_DELETED;
    return kScsOk;
}

uint32_t ModelKeysetFetch(ScsObject *o, Rowset *rowset, int32_t index)
{
    const std::vector<int> &window = g_model->window;
    if (index < 0 || static_cast<size_t>(index) >= window.size())
        return kScsAfterEnd;
    const size_t end = std::min(window.size(), index + size_t{o->cursor->rowsetSize});
    FillKeys(rowset->rows, std::vector<int>(window.begin() + index, window.begin() + static_cast<long>(end)));
    for (size_t i = 0; i < end - index; ++i)
        rowset->statuses[i] = SQL_ROW_SUCCESS;
    return kScsOk;
}

constexpr ScsWindowSteps kModelSteps{ModelSeek, ModelRead, ModelKeysetFetch};

struct Result {
    uint32_t rc;
    std::vector<int> rows;
};

class WindowEngines : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_model = &model;
        scs_p_SetWindowSteps(&kModelSteps);
        ASSERT_EQ(KSD_Alloc(&object.keyset), 0u);
        CursorOptionsInit(&cursor, 0, 0, nullptr, nullptr);
        object.cursor = &cursor;
        object.lower = &lower;
        model.object = &object;
    }
    void TearDown() override
    {
        scs_p_SetWindowSteps(nullptr);
        KSD_Free(&object.keyset);
        g_model = nullptr;
    }
    void Table(int rows)
    {
        model.table.clear();
        for (int k = 1; k <= rows; ++k)
            model.table.push_back(k);
    }
    Result Fetch(uint16_t orientation, int32_t offset = 0)
    {
        Rowset *rowset = nullptr;
        EXPECT_EQ(RowsetCreate(&rowset, static_cast<int32_t>(cursor.rowsetSize)), 0u);
        RowsetPtr owned(rowset);
        Result result;
        result.rc = cursor.cursorType == SQL_CURSOR_DYNAMIC
                        ? scs_p_DynamicFetch(&object, offset, orientation, rowset)
                        : scs_p_MixedFetch(&object, offset, orientation, rowset);
        for (uint32_t r = 0; r < rowset->rows->rowsInUse; ++r) {
            int key = 0;
            std::memcpy(&key, DatasetCell(rowset->rows->columns[0], r), 4);
            result.rows.push_back(key);
            EXPECT_EQ(rowset->statuses[r], SQL_ROW_SUCCESS);
        }
        return result;
    }
    void Dynamic(uint32_t rowsetSize)
    {
        cursor.cursorType = SQL_CURSOR_DYNAMIC;
        cursor.rowsetSize = rowsetSize;
    }
    void Mixed(uint32_t keysetSize, uint32_t rowsetSize)
    {
        cursor.cursorType = SQL_CURSOR_KEYSET_DRIVEN;
        cursor.keysetSize = keysetSize;
        cursor.rowsetSize = rowsetSize;
    }

    Model model;
    SCS_CURSOR cursor{};
    OpTableRef lower;
    ScsObject object;
};

std::vector<int> Range(int first, int last)
{
    std::vector<int> rows;
    for (int k = first; k <= last; ++k)
        rows.push_back(k);
    return rows;
}

TEST_F(WindowEngines, DynamicRowsetsAcrossTheResult)
{
    Table(25);
    Dynamic(10);
    struct Step {
        uint16_t orientation;
        int32_t offset;
        uint32_t rc;
        std::vector<int> rows;
        int32_t firstRow;  // checked when rows were returned
    };
    const Step steps[] = {
        {SQL_FETCH_FIRST, 0, 0, Range(1, 10), -1},
        {SQL_FETCH_NEXT, 0, 0, Range(11, 20), -1},
        {SQL_FETCH_NEXT, 0, 0, Range(21, 25), -4},
        {SQL_FETCH_NEXT, 0, kScsAfterEnd, {}, 0},
        {SQL_FETCH_LAST, 0, 0, Range(16, 25), -1},
        {SQL_FETCH_PRIOR, 0, 0, Range(6, 15), -1},
        // Back over the start: the first rowset, with a warning.
        {SQL_FETCH_PRIOR, 0, kScsOverStart, Range(1, 10), -1},
        {SQL_FETCH_PRIOR, 0, kScsBeforeStart, {}, 0},
        {SQL_FETCH_FIRST, 0, 0, Range(1, 10), -1},
        {SQL_FETCH_RELATIVE, 5, 0, Range(6, 15), -1},
        {SQL_FETCH_RELATIVE, -3, 0, Range(3, 12), -1},
        {SQL_FETCH_RELATIVE, 0, 0, Range(3, 12), -1},
        {SQL_FETCH_RELATIVE, -5, kScsOverStart, Range(1, 10), -1},
        {SQL_FETCH_RELATIVE, 17, 0, Range(18, 25), -4},
        {SQL_FETCH_RELATIVE, -2, 0, Range(16, 25), -1},
        {SQL_FETCH_RELATIVE, -12, 0, Range(4, 13), -1},
        // Back over the start by more than a rowset: before the start.
        {SQL_FETCH_RELATIVE, -14, kScsBeforeStart, {}, 0},
        // Back from the first rowset: before the start.
        {SQL_FETCH_FIRST, 0, 0, Range(1, 10), -1},
        {SQL_FETCH_RELATIVE, -1, kScsBeforeStart, {}, 0},
        {SQL_FETCH_FIRST, 0, 0, Range(1, 10), -1},
        {SQL_FETCH_RELATIVE, 30, kScsAfterEnd, {}, 0},
        // RELATIVE from an edge reaches the engine as ABSOLUTE: counted from
        // the first row, or back from the last; back by more rows than the
        // result has, the first rowset or (by more than a rowset) nothing.
        {SQL_FETCH_ABSOLUTE, 3, 0, Range(3, 12), -1},
        {SQL_FETCH_ABSOLUTE, -4, 0, Range(22, 25), -4},
        {SQL_FETCH_ABSOLUTE, -12, 0, Range(14, 23), -1},
        {SQL_FETCH_ABSOLUTE, 26, kScsAfterEnd, {}, 0},
        {SQL_FETCH_ABSOLUTE, -26, kScsBeforeStart, {}, 0},
        {SQL_FETCH_BOOKMARK, 3, kScsFetchTypeRange, {}, 0},
    };
    for (const Step &step : steps) {
        const Result result = Fetch(step.orientation, step.offset);
        EXPECT_EQ(result.rc, step.rc) << step.orientation << " " << step.offset;
        EXPECT_EQ(result.rows, step.rows) << step.orientation << " " << step.offset;
        if (step.rc == kScsOk || step.rc == kScsOverStart)
            EXPECT_EQ(cursor.firstRow, step.firstRow) << step.orientation << " " << step.offset;
    }
    EXPECT_EQ(cursor.totalRows, -1);
}

TEST_F(WindowEngines, DynamicCursorLearnsTheRowCountOfASmallResult)
{
    Table(7);
    Dynamic(10);
    EXPECT_EQ(Fetch(SQL_FETCH_FIRST).rows, Range(1, 7));
    EXPECT_EQ(cursor.totalRows, 7);
}

TEST_F(WindowEngines, DynamicFetchSeeksAgainWhenRowsVanish)
{
    Table(25);
    Dynamic(10);
    model.vanishOnRead = 1;  // row 6 goes between the first seek and its read
    EXPECT_EQ(Fetch(SQL_FETCH_FIRST).rows, (std::vector<int>{1, 2, 3, 4, 5, 7, 8, 9, 10, 11}));
    EXPECT_EQ(model.seeks, 2);

    model.vanishOnRead = 3;  // three short reads in a row
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT).rc, kScsTooManyUpdates);
    EXPECT_EQ(model.seeks, 5);
}

TEST_F(WindowEngines, MixedCursorScrollsThroughEveryRowBothWays)
{
    Table(250);
    Mixed(100, 10);
    std::vector<int> seen;
    Result result = Fetch(SQL_FETCH_FIRST);
    while (result.rc == kScsOk) {
        seen.insert(seen.end(), result.rows.begin(), result.rows.end());
        result = Fetch(SQL_FETCH_NEXT);
    }
    EXPECT_EQ(result.rc, kScsAfterEnd);
    EXPECT_EQ(seen, Range(1, 250));
    EXPECT_LE(model.seeks, 4);

    std::vector<int> back;
    result = Fetch(SQL_FETCH_LAST);
    while (result.rc == kScsOk) {
        back.insert(back.begin(), result.rows.begin(), result.rows.end());
        result = Fetch(SQL_FETCH_PRIOR);
    }
    EXPECT_EQ(result.rc, kScsBeforeStart);
    EXPECT_EQ(back, Range(1, 250));
}

TEST_F(WindowEngines, MixedCursorSeeksOnlyWhenTheRowsetLeavesItsWindow)
{
    Table(250);
    Mixed(100, 10);
    ASSERT_EQ(Fetch(SQL_FETCH_FIRST).rows, Range(1, 10));
    for (int i = 1; i < 10; ++i)
        ASSERT_EQ(Fetch(SQL_FETCH_NEXT).rc, kScsOk);
    EXPECT_EQ(model.seeks, 1);
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT).rows, Range(101, 110));
    EXPECT_EQ(model.seeks, 2);

    EXPECT_EQ(Fetch(SQL_FETCH_RELATIVE, 35).rows, Range(136, 145));
    EXPECT_EQ(Fetch(SQL_FETCH_RELATIVE, -40).rows, Range(96, 105));
    EXPECT_EQ(Fetch(SQL_FETCH_PRIOR).rows, Range(86, 95));
    EXPECT_EQ(Fetch(SQL_FETCH_RELATIVE, -85).rows, Range(1, 10));
    EXPECT_EQ(Fetch(SQL_FETCH_RELATIVE, 5).rows, Range(6, 15));
    // Back over the start: by less than a rowset the first rowset, by more
    // before the start.
    EXPECT_EQ(Fetch(SQL_FETCH_RELATIVE, -8).rows, Range(1, 10));
    EXPECT_EQ(Fetch(SQL_FETCH_RELATIVE, -20).rc, kScsBeforeStart);
    // And back from the first rowset.
    ASSERT_EQ(Fetch(SQL_FETCH_FIRST).rows, Range(1, 10));
    EXPECT_EQ(Fetch(SQL_FETCH_RELATIVE, -1).rc, kScsBeforeStart);
    // RELATIVE from an edge: the window from that row on.
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 5).rows, Range(5, 14));
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT).rows, Range(15, 24));
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, -3).rows, Range(248, 250));

    // A new keyset size drops the window: the next fetch seeks.
    ASSERT_EQ(Fetch(SQL_FETCH_FIRST).rows, Range(1, 10));
    const int before = model.seeks;
    cursor.keysetSize = 20;
    cursor.flags |= kCursorSetKeysetSize;
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT).rows, Range(11, 20));
    EXPECT_EQ(model.seeks, before + 1);
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT).rows, Range(21, 30));
    EXPECT_EQ(model.seeks, before + 1);
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT).rows, Range(31, 40));
    EXPECT_EQ(model.seeks, before + 2);
}

TEST_F(WindowEngines, MixedCursorLearnsTheRowCountFromAWholeWindow)
{
    Table(42);
    Mixed(100, 10);
    EXPECT_EQ(Fetch(SQL_FETCH_LAST).rows, Range(33, 42));
    EXPECT_EQ(cursor.totalRows, 42);
}

}  // namespace
