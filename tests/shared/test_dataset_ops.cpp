// Dataset operations: rows, columns, widening, narrowing, truncation and
// cell access, with the ownership of long blocks watched by the sanitizers.

#include "records_fixture.h"

#include "shared/dataset.h"
#include "shared/dataset_ops.h"

#include <gtest/gtest.h>

#include <string>

using namespace records;

namespace {

// Starts with two of four allocated rows in use, so two inserts fill the storage. A position equal
// to `rowsInUse` appends; a smaller one shifts that row and the later ones down by one.
TEST(DatasetRows, InsertAtEndAndAtStart)
{
    DatasetPtr ds = MakeDataset({{CTYPE_SLONG, 4}, {CTYPE_LVCHR, 16}}, 4, 2);
    // The explicit length of 4 matters: built from the literal alone, the string would end at the
    // first NUL and hold one byte.
    PutBytes(*ds, 0, 0, std::string("\x01\0\0\0", 4));
    PutBytes(*ds, 0, 1, std::string("\x02\0\0\0", 4));
    PutLong(*ds, 1, 0, "zero");
    PutLong(*ds, 1, 1, "one");

    ASSERT_EQ(DatasetInsertRow(ds.get(), 2), 0u);
    EXPECT_EQ(ds->rowsInUse, 3u);
    EXPECT_EQ(ds->columns[0].indicators[2], kIndNull);

    // The rows are now "zero", "one" and the NULL row just appended. Inserting at 0 moves them to
    // 1, 2 and 3.
    ASSERT_EQ(DatasetInsertRow(ds.get(), 0), 0u);
    EXPECT_EQ(ds->rowsInUse, 4u);
    EXPECT_EQ(ds->columns[0].indicators[0], kIndNull);
    EXPECT_EQ(CellU32(*ds, 0, 0), 0u);
    // The new row must not keep the block pointer that was shifted to row 1, or both cells would
    // own "zero" and it would be freed twice.
    EXPECT_EQ(LongCellBlock(DatasetCell(ds->columns[1], 0)), nullptr);
    EXPECT_EQ(CellU32(*ds, 0, 1), 1u);
    EXPECT_EQ(LongValue(*ds, 1, 1), "zero");
    EXPECT_EQ(LongValue(*ds, 1, 2), "one");

    EXPECT_EQ(DatasetInsertRow(ds.get(), 0), 15u);  // full
    // This dataset has spare storage, so only the position can cause the refusal: with one row in
    // use, 1 would append and 2 would leave a gap.
    DatasetPtr spare = MakeDataset({{CTYPE_SLONG, 4}}, 4, 1);
    EXPECT_EQ(DatasetInsertRow(spare.get(), 2), 15u);  // past the rows in use
    DatasetPtr noColumns = MakeDataset({}, 0);
    EXPECT_EQ(DatasetInsertRow(noColumns.get(), 0), 15u);
}

TEST(DatasetRows, EqualityIgnoresIndicatorsAndComparesLongValues)
{
    // Rows 0 and 1 hold the same bytes in both columns, while row 2 differs from them only in its
    // long value.
    DatasetPtr a = MakeDataset({{CTYPE_VCHR, 6}, {CTYPE_WLVCHR, 16}}, 3, 3);
    PutBytes(*a, 0, 0, "abc");
    PutBytes(*a, 0, 1, "abc");
    // Only the mark changes; the bytes "abc" stay in the cell, and the comparison below still
    // reports the rows as equal.
    a->columns[0].indicators[1] = kIndNull;
    // Each `PutLong` call allocates its own block, so rows 0 and 1 can only compare equal by
    // content, not by block pointer.
    PutLong(*a, 1, 0, Wide("xy"));
    PutLong(*a, 1, 1, Wide("xy"));
    PutBytes(*a, 0, 2, "abc");
    PutLong(*a, 1, 2, Wide("xz"));

    // Starts at a value that is neither result, so a call that returned 0 without writing its
    // answer would be noticed.
    uint32_t equal = 7;
    ASSERT_EQ(DatasetRowsEqual(a.get(), 0, a.get(), 1, &equal), 0u);
    EXPECT_EQ(equal, 1u);
    ASSERT_EQ(DatasetRowsEqual(a.get(), 0, a.get(), 2, &equal), 0u);
    EXPECT_EQ(equal, 0u);
    EXPECT_EQ(DatasetRowsEqual(a.get(), 3, a.get(), 0, &equal), 15u);

    // The types match and only the first width differs, 7 against 6; that alone makes the rows
    // incomparable.
    DatasetPtr other = MakeDataset({{CTYPE_VCHR, 7}, {CTYPE_WLVCHR, 16}}, 1, 1);
    EXPECT_EQ(DatasetRowsEqual(a.get(), 0, other.get(), 0, &equal), 15u);
}

TEST(DatasetRows, CloneKeepsRowsInUseWithOwnBlocks)
{
    DatasetPtr src = MakeDataset({{CTYPE_SLONG, 4}, {CTYPE_LVBIN, 16}}, 10, 3);
    for (uint32_t r = 0; r < 3; ++r)
        PutLong(*src, 1, r, "v" + std::to_string(r));
    PutLong(*src, 1, 7, "beyond");  // not a row in use: not cloned

    Dataset *clone = nullptr;
    ASSERT_EQ(DatasetClone(&clone, src.get()), 0u);
    // The clone comes back as a raw pointer that the caller owns; wrapping it at once frees it
    // when the test ends.
    DatasetPtr owned(clone);
    EXPECT_EQ(clone->rowsInUse, 3u);
    // Storage is cut to the rows in use, so the ten allocated rows of the source become three.
    EXPECT_EQ(clone->rowsAllocated, 3u);
    EXPECT_EQ(clone->columnsInUse, 2u);
    for (uint32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(LongValue(*clone, 1, r), "v" + std::to_string(r));
        // Equal text is not enough: source and clone are freed separately, so each cell needs a
        // block of its own.
        EXPECT_NE(LongCellBlock(DatasetCell(clone->columns[1], r)),
                  LongCellBlock(DatasetCell(src->columns[1], r)));
    }

    DatasetPtr empty = MakeDataset({{CTYPE_SLONG, 4}}, 5, 0);
    Dataset *emptyClone = nullptr;
    ASSERT_EQ(DatasetClone(&emptyClone, empty.get()), 0u);
    DatasetPtr ownedEmpty(emptyClone);
    // Without rows in use the clone gets room for the source's column but counts none as in use,
    // so the column layout cannot be read from such a clone.
    EXPECT_EQ(emptyClone->columnsInUse, 0u);
    EXPECT_EQ(emptyClone->columnsAllocated, 1u);
}

// The arguments after the datasets are the target row, the source row and a flag: 1 moves the long
// block out of the source, 0 copies it.
TEST(DatasetRows, CopyRowMovesOrCopiesLongBlocks)
{
    DatasetPtr src = MakeDataset({{CTYPE_LVCHR, 16}}, 2, 2);
    PutLong(*src, 0, 0, "first");
    PutLong(*src, 0, 1, "second");
    DatasetPtr dst = MakeDataset({{CTYPE_LVCHR, 16}}, 3, 1);
    // This block is replaced by the first copy, which has to release it; the leak checker would
    // report it otherwise.
    PutLong(*dst, 0, 0, "old");

    ASSERT_EQ(DatasetCopyRow(dst.get(), src.get(), 0, 0, 1), 0u);
    EXPECT_EQ(LongValue(*dst, 0, 0), "first");
    // After a move the source cell must let go of the block, because the destination cell now
    // frees it.
    EXPECT_EQ(LongCellBlock(DatasetCell(src->columns[0], 0)), nullptr);

    // A row past the rows in use is appended.
    ASSERT_EQ(DatasetCopyRow(dst.get(), src.get(), 2, 1, 0), 0u);
    // Target row 2 was requested with one row in use, and the value landed in row 1, so no unused
    // gap appears between the rows.
    EXPECT_EQ(dst->rowsInUse, 2u);
    EXPECT_EQ(LongValue(*dst, 0, 1), "second");
    EXPECT_EQ(LongValue(*src, 0, 1), "second");

    // Row 3 equals the allocated row count, so it is refused, although a target past the rows in
    // use was accepted above.
    EXPECT_EQ(DatasetCopyRow(dst.get(), src.get(), 3, 1, 0), 15u);
    // Both long types have 16-byte cells, so this refusal rests on the type and not on the width.
    DatasetPtr other = MakeDataset({{CTYPE_LVBIN, 16}}, 2, 2);
    EXPECT_EQ(DatasetCopyRow(dst.get(), other.get(), 0, 0, 0), 15u);
}

// Widening gives NULL long rows a block of their own.  Copying such a row
// must copy the block too: copying the cell bytes alone would leave two
// cells owning one block (a double free when both datasets are freed).
TEST(DatasetRows, CopyOfNullLongRowNeverSharesItsBlock)
{
    DatasetPtr src = MakeDataset({{CTYPE_LVBIN, 16}}, 1, 1);
    ASSERT_EQ(DatasetWidenColumn(src.get(), 0, 8, 0), 0u);
    // These two checks secure the starting point: a row that is NULL and still owns a block.
    // Without it the copies below would prove nothing.
    ASSERT_NE(LongCellBlock(DatasetCell(src->columns[0], 0)), nullptr);
    ASSERT_EQ(src->columns[0].indicators[0], kIndNull);

    DatasetPtr dst = MakeDataset({{CTYPE_LVBIN, 16}}, 1, 0);
    ASSERT_EQ(DatasetCopyRow(dst.get(), src.get(), 0, 0, 0), 0u);
    EXPECT_NE(LongCellBlock(DatasetCell(dst->columns[0], 0)),
              LongCellBlock(DatasetCell(src->columns[0], 0)));

    // Column copy and clone have to treat the same row alike. Nothing is compared here; a shared
    // block would show as a double free when the four datasets are released.
    DatasetPtr column = MakeDataset({{CTYPE_LVBIN, 16}}, 0);
    ASSERT_EQ(DatasetCopyColumn(column.get(), src.get(), 0, 0), 0u);
    Dataset *clone = nullptr;
    ASSERT_EQ(DatasetClone(&clone, src.get()), 0u);
    DatasetPtr owned(clone);
}

TEST(DatasetRows, AppendMovesEverythingIntoOneBlock)
{
    // The destination is full, with three of three rows in use, so appending two rows needs new
    // storage for 3 + 2 = 5.
    DatasetPtr dst = MakeDataset({{CTYPE_SSHORT, 2}, {CTYPE_LVCHR, 16}}, 3, 3);
    DatasetPtr src = MakeDataset({{CTYPE_SSHORT, 2}, {CTYPE_LVCHR, 16}}, 2, 2);
    for (uint32_t r = 0; r < 3; ++r)
        PutLong(*dst, 1, r, "d" + std::to_string(r));
    for (uint32_t r = 0; r < 2; ++r)
        PutLong(*src, 1, r, "s" + std::to_string(r));

    ASSERT_EQ(DatasetAppend(dst.get(), src.get()), 0u);
    EXPECT_EQ(dst->rowsInUse, 5u);
    EXPECT_EQ(dst->rowsAllocated, 5u);
    EXPECT_EQ(LongValue(*dst, 1, 2), "d2");
    EXPECT_EQ(LongValue(*dst, 1, 3), "s0");
    EXPECT_EQ(LongValue(*dst, 1, 4), "s1");
    // The blocks now belong to the destination. The source is still freed at the end of the test,
    // so its cells must no longer point to them.
    EXPECT_EQ(LongCellBlock(DatasetCell(src->columns[1], 0)), nullptr);
    EXPECT_EQ(LongCellBlock(DatasetCell(src->columns[1], 1)), nullptr);

    DatasetPtr mismatch = MakeDataset({{CTYPE_SLONG, 4}, {CTYPE_LVCHR, 16}}, 1, 1);
    EXPECT_EQ(DatasetAppend(dst.get(), mismatch.get()), 15u);
    // A refused append leaves the row count as it was.
    EXPECT_EQ(dst->rowsInUse, 5u);
}

TEST(DatasetColumns, MergePutsTheSourceColumnsFirst)
{
    DatasetPtr a = MakeDataset({{CTYPE_SLONG, 4}, {CTYPE_DOUBLE, 8}}, 4, 4);
    DatasetPtr b = MakeDataset({{CTYPE_VCHR, 9}}, 4, 4);
    PutBytes(*b, 0, 3, "b1");
    ASSERT_EQ(DatasetMergeColumns(a.get(), b.get()), 0u);
    ASSERT_EQ(a->columnsInUse, 3u);
    EXPECT_EQ(a->columnsAllocated, 3u);
    EXPECT_EQ(a->columns[0].type, CTYPE_VCHR);
    EXPECT_EQ(a->columns[1].type, CTYPE_SLONG);
    EXPECT_EQ(a->columns[2].type, CTYPE_DOUBLE);
    EXPECT_EQ(Cell(*a, 0, 3), "b1");
    // The column storage itself changed hands, so the source must drop its pointer or both
    // datasets would free it.
    EXPECT_EQ(b->columns[0].data, nullptr);

    // Both datasets have four rows allocated; the differing rows in use, 4 against 3, are what
    // prevents the merge.
    DatasetPtr c = MakeDataset({{CTYPE_SLONG, 4}}, 4, 3);
    EXPECT_EQ(DatasetMergeColumns(a.get(), c.get()), 15u);
}

// Columns with storage for fewer rows than the dataset accounts for would
// be read past their end (DatasetFree walks every allocated long cell).
TEST(DatasetColumns, MergeOfUnequalAllocationsKeepsTheSmaller)
{
    DatasetPtr a = MakeDataset({{CTYPE_LVCHR, 16}}, 10, 2);
    DatasetPtr b = MakeDataset({{CTYPE_LVBIN, 16}}, 2, 2);
    PutLong(*a, 0, 1, "kept");
    // Row 8 lies outside the two rows that remain allocated after the merge, so `DatasetFree` will
    // not reach this block. The merge has to release it while cutting the storage down.
    PutLong(*a, 0, 8, "stale");
    PutLong(*b, 0, 1, "b");
    ASSERT_EQ(DatasetMergeColumns(a.get(), b.get()), 0u);
    EXPECT_EQ(a->rowsAllocated, 2u);
    EXPECT_EQ(LongValue(*a, 1, 1), "kept");
    EXPECT_EQ(LongValue(*a, 0, 1), "b");
}

TEST(DatasetColumns, RemoveInsertAndCopy)
{
    DatasetPtr ds = MakeDataset({{CTYPE_LVCHR, 16}, {CTYPE_SLONG, 4}, {CTYPE_DOUBLE, 8}}, 4, 2);
    PutLong(*ds, 0, 0, "gone");
    PutLong(*ds, 0, 3, "gone too");  // beyond the rows in use, still the column's
    ASSERT_EQ(DatasetRemoveColumn(ds.get(), 0), 0u);
    EXPECT_EQ(ds->columnsInUse, 2u);
    // Removal closes the gap but keeps the column array, leaving one spare slot at the end.
    EXPECT_EQ(ds->columnsAllocated, 3u);
    EXPECT_EQ(ds->columns[0].type, CTYPE_SLONG);
    EXPECT_EQ(ds->columns[1].type, CTYPE_DOUBLE);
    // The last slot must be cleared after the shift, or it would still hold the storage pointer of
    // the DOUBLE column now at index 1.
    EXPECT_EQ(ds->columns[2].data, nullptr);
    EXPECT_EQ(DatasetRemoveColumn(ds.get(), 2), 15u);

    ASSERT_EQ(DatasetInsertColumn(ds.get(), 1, CTYPE_VCHR, 5), 0u);
    uint32_t type = 0, width = 0;
    ASSERT_EQ(DatasetColumnType(ds.get(), 1, &type, &width), 0u);
    EXPECT_EQ(type, CTYPE_VCHR);
    EXPECT_EQ(width, 5u);
    // The insert takes the slot freed by the removal, so the column array does not grow.
    EXPECT_EQ(ds->columnsAllocated, 3u);
    // Row 3 is beyond the two rows in use; a new column is marked NULL over the whole allocated
    // storage.
    EXPECT_EQ(ds->columns[1].indicators[3], kIndNull);
    EXPECT_EQ(ds->columns[2].type, CTYPE_DOUBLE);
    EXPECT_EQ(DatasetInsertColumn(ds.get(), 4, CTYPE_VCHR, 5), 15u);
    EXPECT_EQ(DatasetColumnType(ds.get(), 3, &type, &width), 15u);

    DatasetPtr src = MakeDataset({{CTYPE_VCHR, 5}}, 2, 2);
    PutBytes(*src, 0, 1, "abcd");
    ASSERT_EQ(DatasetCopyColumn(ds.get(), src.get(), 1, 0), 0u);
    EXPECT_EQ(Cell(*ds, 1, 1), "abcd");
    EXPECT_EQ(DatasetCopyColumn(ds.get(), src.get(), 0, 0), 15u);  // type mismatch
    // Copying a column onto itself is refused; source and target would be the same cells and
    // blocks.
    EXPECT_EQ(DatasetCopyColumn(ds.get(), ds.get(), 1, 1), 15u);
}

// Copying a column into a dataset without rows: one that has no storage
// takes the source's row count; one with storage for fewer rows than the
// source holds must refuse, or its other columns would be read past their
// end.
TEST(DatasetColumns, CopyIntoEmptyDatasetRespectsItsStorage)
{
    DatasetPtr src = MakeDataset({{CTYPE_SLONG, 4}}, 5, 5);
    DatasetPtr fresh = MakeDataset({{CTYPE_SLONG, 4}}, 0);
    ASSERT_EQ(DatasetCopyColumn(fresh.get(), src.get(), 0, 0), 0u);
    EXPECT_EQ(fresh->rowsInUse, 5u);
    EXPECT_EQ(fresh->rowsAllocated, 5u);

    DatasetPtr small = MakeDataset({{CTYPE_SLONG, 4}, {CTYPE_LVCHR, 16}}, 2, 0);
    EXPECT_EQ(DatasetCopyColumn(small.get(), src.get(), 0, 0), 15u);

    // Eight allocated rows can hold the five copied ones, so the storage stays and only the rows
    // in use grow. The untouched LVCHR column has cells for all five.
    DatasetPtr large = MakeDataset({{CTYPE_SLONG, 4}, {CTYPE_LVCHR, 16}}, 8, 0);
    ASSERT_EQ(DatasetCopyColumn(large.get(), src.get(), 0, 0), 0u);
    EXPECT_EQ(large->rowsInUse, 5u);
    EXPECT_EQ(large->rowsAllocated, 8u);
}

TEST(DatasetRows, ReshapeAndReverse)
{
    DatasetPtr model = MakeDataset({{CTYPE_SLONG, 4}, {CTYPE_LVCHR, 16}}, 3, 3);
    for (uint32_t r = 0; r < 3; ++r) {
        PutBytes(*model, 0, r, std::string(1, char('a' + r)) + std::string(3, '\0'));
        PutLong(*model, 1, r, "row" + std::to_string(r));
    }
    // `DatasetReverse` takes the address of the pointer and may put another record there, so the
    // smart pointer gives up ownership first and a new one adopts whatever comes back.
    Dataset *held = model.release();
    ASSERT_EQ(DatasetReverse(&held), 0u);
    DatasetPtr reversed(held);
    ASSERT_EQ(reversed->rowsInUse, 3u);
    EXPECT_EQ(LongValue(*reversed, 1, 0), "row2");
    EXPECT_EQ(LongValue(*reversed, 1, 2), "row0");
    // Row 2 held 'c' and "row2"; finding both in row 0 shows that the columns were reversed
    // together.
    EXPECT_EQ(Cell(*reversed, 0, 0)[0], 'c');

    Dataset *shaped = nullptr;
    // Only the layout is taken from the model: six NULL rows are allocated and none is in use.
    ASSERT_EQ(DatasetReshape(&shaped, reversed.get(), 6), 0u);
    DatasetPtr ownedShape(shaped);
    EXPECT_EQ(shaped->rowsAllocated, 6u);
    EXPECT_EQ(shaped->rowsInUse, 0u);
    EXPECT_EQ(shaped->columns[1].type, CTYPE_LVCHR);
    EXPECT_EQ(shaped->columns[1].indicators[5], kIndNull);

    // Reshaping a dataset after its own layout reuses the record.
    Dataset *self = reversed.get();
    // Output and model are the same record here, so the types and widths must outlast the old
    // storage, and the three long values in it have to be released.
    ASSERT_EQ(DatasetReshape(&self, self, 2), 0u);
    // `reversed` still owns this record; a different pointer would leave the two out of step.
    EXPECT_EQ(self, reversed.get());
    EXPECT_EQ(reversed->columnsInUse, 2u);
    EXPECT_EQ(reversed->rowsAllocated, 2u);
    EXPECT_EQ(reversed->columns[1].width, 16u);

    Dataset *none = nullptr;
    EXPECT_EQ(DatasetReverse(&none), 15u);
}

// The arguments after the column are the new length and a flag that decides how the old fixed text
// is counted: 0 takes the full old width, 1 measures the text.
TEST(DatasetWiden, FixedTextBecomesCounted)
{
    DatasetPtr ds = MakeDataset({{CTYPE_CHR, 10}}, 3, 3);
    PutBytes(*ds, 0, 0, "0123456789");
    PutBytes(*ds, 0, 2, "short");
    ASSERT_EQ(DatasetWidenColumn(ds.get(), 0, 11, 0), 0u);
    EXPECT_EQ(ds->columns[0].type, CTYPE_VCHR4);
    // A four-byte count plus 11 characters is 15 bytes, rounded up to a multiple of 4.
    EXPECT_EQ(ds->columns[0].width, 16u);
    EXPECT_EQ(CellU32(*ds, 0, 0), 10u);
    EXPECT_EQ(CellU32(*ds, 0, 1), 0u);
    // "short" has five characters but is counted as 10, its zero padding included, because the
    // flag is 0. The NULL row above gets a count of 0.
    EXPECT_EQ(CellU32(*ds, 0, 2), 10u);
    EXPECT_EQ(Cell(*ds, 0, 0), "0123456789");

    DatasetPtr measured = MakeDataset({{CTYPE_CHR, 10}}, 1, 1);
    PutBytes(*measured, 0, 0, "short");
    ASSERT_EQ(DatasetWidenColumn(measured.get(), 0, 20, 1), 0u);
    EXPECT_EQ(Cell(*measured, 0, 0), "short");

    // Neither column changes: length 10 is no more than the CHR column already holds, and an
    // integer has no length to widen.
    DatasetPtr same = MakeDataset({{CTYPE_CHR, 10}, {CTYPE_SLONG, 4}}, 1, 1);
    ASSERT_EQ(DatasetWidenColumn(same.get(), 0, 10, 0), 0u);
    ASSERT_EQ(DatasetWidenColumn(same.get(), 1, 100, 0), 0u);
    EXPECT_EQ(same->columns[0].type, CTYPE_CHR);
    EXPECT_EQ(same->columns[1].width, 4u);
}

// A fixed wide column of an odd character count: the counted cell sized for
// n alone (2n + 4 rounded to 4) can be two bytes short of the count plus the
// old characters, which would spill into the next row.
TEST(DatasetWiden, FixedWideTextKeepsAllItsCharacters)
{
    // The width is in bytes, so 18 bytes hold nine characters. Both rows are filled so that a
    // spill from row 0 would damage the count or text of row 1.
    DatasetPtr ds = MakeDataset({{CTYPE_WCHR, 18}}, 2, 2);
    const std::string nine = Wide("ABCDEFGHI");
    PutBytes(*ds, 0, 0, nine);
    PutBytes(*ds, 0, 1, nine);
    ASSERT_EQ(DatasetWidenColumn(ds.get(), 0, 8, 0), 0u);
    EXPECT_EQ(ds->columns[0].type, CTYPE_WVCHR4);
    // For n = 8 the counted width would be 2 * 8 + 4 = 20, but the nine old characters need 4 + 18
    // = 22.
    EXPECT_GE(ds->columns[0].width, 22u);
    // The count of a wide cell is in characters, not bytes: 9, not 18.
    EXPECT_EQ(CellU32(*ds, 0, 0), 9u);
    EXPECT_EQ(Cell(*ds, 0, 0), nine);
    EXPECT_EQ(Cell(*ds, 0, 1), nine);
}

TEST(DatasetWiden, LongBlocksGrow)
{
    DatasetPtr ds = MakeDataset({{CTYPE_WLVCHR, 16}}, 2, 2);
    PutLong(*ds, 0, 0, Wide("ab"));
    ASSERT_EQ(DatasetWidenColumn(ds.get(), 0, 10, 0), 0u);
    EXPECT_EQ(LongValue(*ds, 0, 0), Wide("ab"));
    // The NULL row also receives a block, with length 0, so code that copies or frees rows cannot
    // take NULL to mean that there is no block.
    EXPECT_NE(LongCellBlock(DatasetCell(ds->columns[0], 1)), nullptr);
    EXPECT_EQ(LongCellLength(DatasetCell(ds->columns[0], 1)), 0u);
}

TEST(DatasetCells, GetCellOfEveryShape)
{
    struct Case {
        uint32_t type;
        uint32_t width;
        std::string cell;
        std::string value;
    };
    // `cell` is what gets stored and `value` what must be read back. Literals without a length
    // stop at their first NUL; the zeroed cell supplies the rest. Counted types return only what
    // the count covers: "\x02xyz" gives "xy", and a WVCHR4 count of 1 gives one character, two
    // bytes.
    const Case kCases[] = {
        {CTYPE_CHR, 4, "ab\0\0", std::string("ab\0\0", 4)},
        {CTYPE_SLONG, 4, "\x07\0\0\0", std::string("\x07\0\0\0", 4)},
        {CTYPE_VCHR, 6, "abc", "abc"},
        {CTYPE_VCHR1, 6, "\x02xyz", "xy"},
        {CTYPE_VBIN1, 6, "\x03xyz", "xyz"},
        {CTYPE_VCHR2, 6, std::string("\x02\0xyz", 5), "xy"},
        {CTYPE_VBIN2, 6, std::string("\x01\0xyz", 5), "x"},
        {CTYPE_VCHR4, 8, std::string("\x03\0\0\0wxyz", 8), "wxy"},
        {CTYPE_VBIN4, 8, std::string("\x04\0\0\0wxyz", 8), "wxyz"},
        {CTYPE_WVCHR, 8, Wide("ab"), Wide("ab")},
        {CTYPE_WVCHR4, 8, std::string("\x01\0\0\0", 4) + Wide("ab"), Wide("a")},
    };
    for (const Case &c : kCases) {
        DatasetPtr ds = MakeDataset({{c.type, c.width}}, 2, 2);
        // The value goes into row 1 and row 0 stays NULL, so a read that ignored the row number
        // would fail one of the two checks.
        PutBytes(*ds, 0, 1, c.cell);
        EXPECT_EQ(Cell(*ds, 0, 1), c.value) << "type " << c.type;
        EXPECT_EQ(Cell(*ds, 0, 0), "") << "type " << c.type;
    }
    DatasetPtr ds = MakeDataset({{CTYPE_LVBIN, 16}, {CTYPE_WLVCHR, 16}}, 1, 1);
    PutLong(*ds, 0, 0, "long bytes");
    PutLong(*ds, 1, 0, Wide("wide"));
    EXPECT_EQ(Cell(*ds, 0, 0), "long bytes");
    EXPECT_EQ(Cell(*ds, 1, 0), Wide("wide"));

    char buffer[4];
    // `length` is the room in the buffer on entry and the bytes copied on return. The ten-byte
    // value is cut to four without an error and without a terminator.
    uint32_t length = 4;
    ASSERT_EQ(DatasetGetCell(ds.get(), 0, 0, buffer, &length), 0u);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::string(buffer, 4), "long");
    // No room at all is still a success, with nothing copied.
    length = 0;
    ASSERT_EQ(DatasetGetCell(ds.get(), 0, 0, buffer, &length), 0u);
    EXPECT_EQ(length, 0u);
    length = 4;
    // Row 1 and then column 2 are each one past the last valid index.
    EXPECT_EQ(DatasetGetCell(ds.get(), 1, 0, buffer, &length), 15u);
    EXPECT_EQ(DatasetGetCell(ds.get(), 0, 2, buffer, &length), 15u);
}

TEST(DatasetCells, ToNarrowConvertsEachRowsOwnCell)
{
    // Values are placed in row 1 only, so a conversion that read row 0 for every row would give
    // empty text.
    DatasetPtr ds = MakeDataset(
        {{CTYPE_WVCHR, 12}, {CTYPE_WCHR, 6}, {CTYPE_WLVCHR, 16}, {CTYPE_WVCHR4, 12}}, 2, 2);
    // The bytes E9 00 are the character U+00E9 in little-endian UTF-16; narrowing leaves the
    // single byte E9.
    PutBytes(*ds, 0, 1, Wide("caf") + std::string("\xE9\0", 2));  // "café"
    PutBytes(*ds, 1, 1, Wide("xyz"));
    PutLong(*ds, 2, 1, Wide("long"));
    PutBytes(*ds, 3, 1, std::string("\x02\0\0\0", 4) + Wide("hi"));
    ASSERT_EQ(DatasetToNarrow(ds.get()), 0u);
    EXPECT_EQ(ds->columns[0].type, CTYPE_VCHR);
    EXPECT_EQ(ds->columns[1].type, CTYPE_VCHR);
    EXPECT_EQ(ds->columns[2].type, CTYPE_LVCHR);
    EXPECT_EQ(ds->columns[3].type, CTYPE_VCHR4);
    // The cell width stays at 12 bytes although the narrowed text needs less, so row offsets in
    // this column do not change.
    EXPECT_EQ(ds->columns[0].width, 12u);
    EXPECT_EQ(Cell(*ds, 0, 1), "caf\xE9");
    EXPECT_EQ(Cell(*ds, 1, 1), "xyz");
    EXPECT_EQ(Cell(*ds, 2, 1), "long");
    EXPECT_EQ(Cell(*ds, 3, 1), "hi");
    EXPECT_EQ(Cell(*ds, 0, 0), "");
}

TEST(DatasetCells, TruncateCutsEveryValueAndSkipsNullRows)
{
    DatasetPtr ds = MakeDataset({{CTYPE_VCHR, 11}, {CTYPE_CHR, 8}, {CTYPE_VBIN2, 10},
                                 {CTYPE_LVCHR, 16}, {CTYPE_WVCHR, 20}, {CTYPE_SLONG, 4}},
                                3, 3);
    // Row 1 stays NULL between two rows with values, so a loop that stopped at the first NULL
    // would leave row 2 uncut.
    for (uint32_t r : {0u, 2u}) {
        PutBytes(*ds, 0, r, "abcdefghij");
        PutBytes(*ds, 1, r, "ABCDEFGH");
        PutBytes(*ds, 2, r, std::string("\x06\0uvwxyz", 8));
        PutLong(*ds, 3, r, "long value");
        PutBytes(*ds, 4, r, Wide("wide text"));
        PutBytes(*ds, 5, r, std::string("\x05\0\0\0", 4));
    }
    // Ten digits in an 11-byte cell, whose zeroed last byte ends the text. The bytes are written
    // first because `PutBytes` marks the row as a value; the next line turns it into NULL.
    PutBytes(*ds, 0, 1, "0123456789");
    ds->columns[0].indicators[1] = kIndNull;

    // The limit counts characters for wide text, so "wide text" keeps four characters, eight
    // bytes. For the VBIN2 column the stored count drops from 6 to 4.
    ASSERT_EQ(DatasetTruncate(ds.get(), 4), 0u);
    // A fixed CHR cell has nowhere to record a shorter length, so the column becomes a counted
    // one.
    EXPECT_EQ(ds->columns[1].type, CTYPE_VCHR4);
    for (uint32_t r : {0u, 2u}) {
        EXPECT_EQ(Cell(*ds, 0, r), "abcd");
        EXPECT_EQ(Cell(*ds, 1, r), "ABCD");
        EXPECT_EQ(Cell(*ds, 2, r), "uvwx");
        EXPECT_EQ(Cell(*ds, 3, r), "long");
        EXPECT_EQ(Cell(*ds, 4, r), Wide("wide"));
        EXPECT_EQ(CellU32(*ds, 5, r), 5u);
    }
    // The NULL row keeps its bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(DatasetCell(ds->columns[0], 1))), "0123456789");
}

}  // namespace
