// The change regression table: change sequences the checker or a review
// found, shortened, each a fault that was mended.  Every row runs on both
// drivers.
#include "drivers/checker/changes.h"

#include <sql.h>
#include <sqlext.h>

namespace chk {

namespace {

// Builds short, fixed sequences of cursor operations for the change checker to run, together with
// the table and cursor they run on. Rows makes a plain table and cursor, Fetch, SetPos and Write
// make single steps, and ChangeRegressions lists the cases under a title that says what must hold.
// Nothing here touches a database: a case is plain data, built by its own function when that
// function is called. Steps depend on those before them, since a fetch fills the buffers, a write
// alters one cell, and a later update or add sends what the buffers then hold.
constexpr int kStatic = SQL_CURSOR_STATIC;
constexpr int kKeyset = SQL_CURSOR_KEYSET_DRIVEN;
constexpr int kDynamic = SQL_CURSOR_DYNAMIC;

// A table made through libpq, keyed by rid, of n rows (h, 10 h, a value of
// the type), and a cursor over h, rid and the value, rowset 3.
ChangeCase Rows(int type, int concurrency, bool autocommit, const std::string &column, int n)
{
    // A case starts from this and overwrites what it needs. Replacing the rows outright, as many
    // cases do, makes n irrelevant. The literals carry no value for the extra key column that key
    // 1 brings, so this fits keys 0 and 2 as it stands.
    ChangeCase c;
    // An alter of -1 means that no trigger sets a column to NULL. A case turns on a server effect
    // by setting its member afterwards, as with rekey further down.
    c.table = {.viaDriver = false, .key = 0, .types = {column}, .rows = {}, .skip = false, .alter = -1, .rekey = false,
               .check = false, .defaults = {}, .names = {}};
    // With n = 2 and "integer" this gives "(1, 10, 1)" and "(2, 20, 2)". Only the exact names
    // "interval" and "timestamp" get a quoted literal; "interval(6)", "varchar(30)" or "xml" would
    // get the bare number, so cases of those types supply their own rows. The spacing of 10
    // between rids leaves room to insert a row between two others.
    for (int h = 1; h <= n; ++h)
        c.table.rows.push_back("(" + std::to_string(h) + ", " + std::to_string(10 * h) + ", " +
                               (column == "interval" ? std::string("'1 day'") : column == "timestamp" ? "'2001-02-03 04:05:06'" : std::to_string(h)) + ")");
    // The order of items fixes the item numbers that writes and positioned updates use: 0 is h, 1
    // is rid, 2 is the value. A case that replaces items must renumber its steps to match.
    c.cursor = {.type = type, .keysetSize = 0, .concurrency = concurrency, .rowset = 3, .autocommit = autocommit,
                .rowVersions = false, .bookmarks = false, .descending = false, .items = {"t.h", "t.rid", "t.ca"}, .rowWise = false, .bindOffset = 0, .cTypes = {}};
    return c;
}

// The offset travels in the long member of the step. The pick of a known bookmark has a member of
// its own, which this helper leaves 0, so a SQL_FETCH_BOOKMARK step is spelled out in full where
// it is needed.
ChangeStep Fetch(int orientation, long offset = 0) { return {'F', orientation, 0, 0, offset, "", {}}; }
// Rows count from 1 here and 0 means every row of the rowset, while the slots of Write count from
// 0: SetPos(2, ...) works on what Write(1, ...) filled.
ChangeStep SetPos(int row, int operation) { return {'S', row, operation, 0, 0, "", {}}; }
// This changes only the application's buffer; the table sees the value when a later SetPos or bulk
// operation sends the slot. The long member, an offset in a fetch step, carries the pieces of a
// value given at execution.
ChangeStep Write(int slot, int item, const std::string &value, Put put = Put::Value, long pieces = 1)
{
    return {'W', slot, item, static_cast<int>(put), pieces, value, {}};
}

// Three rows added in one bulk SQL_ADD to a table (key as ChangeTable's)
// whose trigger stores one of them with its value NULL, then fetched by the
// bookmarks the add returned.
ChangeCase AddedUnderOtherValues(int type, int key, bool viaDriver, bool autocommit = true)
{
    // Two rows under a rowset of 3 leave the third slot without a row at the fetch, yet the bulk
    // add below uses that slot too.
    ChangeCase c = Rows(type, SQL_CONCUR_VALUES, autocommit, "integer", 2);
    // Key 2 is the table without a key, and it is made through the driver whatever the caller
    // passes. For the other keys the caller's choice stands.
    c.table.viaDriver = key == 2 || viaDriver;
    c.table.key = key;
    // Any value but -1 turns the trigger on, and 0 points at the value column. What the server
    // stores then differs from what the buffers sent, so a new row cannot be found again by the
    // values written.
    c.table.alter = 0;
    c.cursor.bookmarks = true;
    c.steps = {Fetch(SQL_FETCH_FIRST)};
    // The slots become (1000, 5000, 7), (1001, 5010, 8) and (1002, 5020, 9). All three cells are
    // written because the third slot holds nothing from the fetch, and the new rids stay clear of
    // the 10 and 20 already there.
    for (int slot = 0; slot < 3; ++slot) {
        c.steps.push_back(Write(slot, 0, std::to_string(1000 + slot)));
        c.steps.push_back(Write(slot, 1, std::to_string(5000 + 10 * slot)));
        c.steps.push_back(Write(slot, 2, std::to_string(7 + slot)));
    }
    c.steps.push_back({'B', 0, SQL_ADD, 0, 0, "", {}});
    // Picks count the bookmarks learnt so far from 0. The first fetch taught two, picks 0 and 1,
    // so the three added rows are 2, 3 and 4. More starting rows would shift these numbers.
    c.steps.push_back({'B', 0, SQL_FETCH_BY_BOOKMARK, 0, 0, "", {2, 3, 4}});
    // ODBC leaves the block cursor's position undefined after a bulk operation, so a fetch that
    // does not depend on the position comes next.
    c.steps.push_back(Fetch(SQL_FETCH_LAST));
    return c;
}

}  // namespace

const std::vector<ChangeRegression> &ChangeRegressions()
{
    // The table is built once, on the first call, and callers share it by reference. It holds
    // functions instead of finished cases, so calling an entry gives a fresh ChangeCase that the
    // caller may alter without affecting another run.
    static const std::vector<ChangeRegression> table = {
        {"an update writes a timestamp with all its microseconds", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "timestamp", 2);
             // The closing fetch reads the row back into the buffers, so a fraction lost on the
             // way to the server shows up there.
             c.steps = {Fetch(SQL_FETCH_FIRST), Write(0, 2, "#1"), SetPos(1, SQL_UPDATE), Fetch(SQL_FETCH_FIRST)};
             return c;
         }},
        {"a fixed-size value given at execution with length 0 is the whole value", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "integer", 3);
             // The trailing 0 replaces the default of one piece. An integer's C type already fixes
             // its size, so the 0 must not be read as an empty value.
             c.steps = {Fetch(SQL_FETCH_FIRST), Write(0, 2, "#3", Put::AtExec, 0), SetPos(1, SQL_UPDATE)};
             return c;
         }},
        {"SetPos on every row after the rowset size was lowered works on the rowset fetched", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "integer", 5);
             // The fetch fills three slots, then the rowset size drops to 2. A new size counts
             // from the next fetch, so the write to slot 2 must still reach row 3 through
             // SetPos(0), and SetPos(3) must still be a valid row.
             c.steps = {Fetch(SQL_FETCH_FIRST), {'R', 2, 0, 0, 0, "", {}}, Write(2, 2, "#3"), SetPos(0, SQL_UPDATE),
                        SetPos(3, SQL_REFRESH)};
             return c;
         }},
        {"lock concurrency shows a row another session held as that session committed it", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_LOCK, false, "integer", 4);
             // The other session sets column 2 of row 1 to -3 and holds the row before the first
             // fetch. The fetch therefore has to show -3 and not 1, and the update that follows
             // works on the row as that session left it. The last step commits, because the cursor
             // runs in manual commit mode.
             c.steps = {{'H', 1, 0, 2, 0, "-3", {}}, Fetch(SQL_FETCH_FIRST), Write(0, 2, "#3"), SetPos(1, SQL_UPDATE),
                        {'E', 1, 0, 0, 0, "", {}}};
             return c;
         }},
        {"a static cursor under lock concurrency reads its rows once another session let go of them", [] {
             ChangeCase c = Rows(kStatic, SQL_CONCUR_LOCK, false, "integer", 4);
             // Here the cursor is executed again while row 2 is held. A static cursor keeps the
             // rows as its execution read them, so the wait has to come before that reading: the
             // second slot must show -3, not the 2 from before.
             c.steps = {{'H', 2, 0, 2, 0, "-3", {}}, {'X', 0, 0, 0, 0, "", {}}, Fetch(SQL_FETCH_FIRST), Write(1, 2, "#3"),
                        SetPos(2, SQL_UPDATE), {'E', 1, 0, 0, 0, "", {}}};
             return c;
         }},
        {"a read under lock concurrency fires no UPDATE trigger", [] {
             ChangeCase c = Rows(kDynamic, SQL_CONCUR_LOCK, false, "integer", 5);
             c.cursor.rowset = 2;
             // With a rowset of 2 the fetches show rows 1 and 2, then 3 and 4, and the refresh
             // reads the last two again. No step writes, so the count of updates logged by the
             // table's trigger must stay at 0 even though the rows are locked.
             c.steps = {Fetch(SQL_FETCH_FIRST), Fetch(SQL_FETCH_NEXT), SetPos(0, SQL_REFRESH), {'E', 1, 0, 0, 0, "", {}}};
             return c;
         }},
        {"a row in conflict can be refreshed, changed again and deleted", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "integer", 4);
             // Row 2 becomes 7 behind the cursor, which still compares with the 2 it showed, so
             // the first update is a conflict. The refresh makes 7 the value to compare with and
             // the second update goes through. The delete must then compare with what that update
             // wrote, not with 7.
             c.steps = {Fetch(SQL_FETCH_FIRST), {'O', 2, 0, 2, 0, "7", {}}, Write(1, 2, "#3"), SetPos(2, SQL_UPDATE),
                        SetPos(2, SQL_REFRESH), Write(1, 2, "#1"), SetPos(2, SQL_UPDATE), SetPos(2, SQL_DELETE)};
             return c;
         }},
        {"a deleted row is left out of SetPos on every row", [] {
             ChangeCase c = Rows(kStatic, SQL_CONCUR_VALUES, true, "integer", 4);
             // Once row 2 is deleted, only slots 0 and 2 get new values. The update must change
             // rows 1 and 3, and the final delete must remove those two, without failing over the
             // gap between them. Row 4 lies outside the rowset and stays.
             c.steps = {Fetch(SQL_FETCH_FIRST), SetPos(2, SQL_DELETE), SetPos(0, SQL_REFRESH), Write(0, 2, "#3"),
                        Write(2, 2, "#3"), SetPos(0, SQL_UPDATE), SetPos(0, SQL_DELETE)};
             return c;
         }},
        {"refresh after an add refreshes the rows fetched", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "integer", 4);
             // The add borrows the buffers of slot 0 and sends (1000, 5000, 1), the last value
             // being left from the fetch. The slot still stands for row 1 afterwards, so the
             // refresh must bring back rows 1 to 3, with the 7 the other session gave row 2.
             c.steps = {Fetch(SQL_FETCH_FIRST), Write(0, 0, "1000"), Write(0, 1, "5000"), SetPos(1, SQL_ADD),
                        {'O', 2, 0, 2, 0, "7", {}}, SetPos(0, SQL_REFRESH)};
             return c;
         }},
        {"the bookmarks a bulk add returns fetch the added rows", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "integer", 4);
             c.cursor.bookmarks = true;
             c.cursor.rowset = 2;
             // The fetch of two rows teaches picks 0 and 1 and the add teaches 2 and 3, so pick 3
             // is the row with h 1001. It is reached both ways: by SQL_FETCH_BOOKMARK and by a
             // bulk fetch that asks for it in both slots.
             c.steps = {Fetch(SQL_FETCH_FIRST), Write(0, 0, "1000"), Write(0, 1, "5000"), Write(1, 0, "1001"),
                        Write(1, 1, "5001"), {'B', 0, SQL_ADD, 0, 0, "", {0, 0}}, {'F', SQL_FETCH_BOOKMARK, 0, 3, 0, "", {}},
                        {'B', 0, SQL_FETCH_BY_BOOKMARK, 0, 0, "", {3, 3}}};
             return c;
         }},
        {"a key changed through the cursor is followed", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "integer", 4);
             // Row 1's rid goes from 10 to 5000 and, through the positioned update of item 1, to
             // 5001. Every step after a key change has to look for the row under the newest key;
             // one that kept looking for 10 would find nothing.
             c.steps = {Fetch(SQL_FETCH_FIRST), Write(0, 1, "5000"), SetPos(1, SQL_UPDATE), SetPos(1, SQL_REFRESH),
                        Write(0, 2, "#3"), SetPos(1, SQL_UPDATE), {'P', 1, 0, 0, 0, "5001", {}},
                        {'P', 2, 0, 0, 0, "#1", {}}};
             return c;
         }},
        {"another session's change of a key leaves the keyset's row deleted", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "integer", 4);
             // The other session changes column 1, the rid, of row 2 from 20 to 5000 after the
             // cursor was opened. The keyset still names the row by 20, so both the fetch and the
             // refresh must report slot 1 as deleted while rows 1 and 3 read normally.
             c.steps = {{'O', 2, 0, 1, 0, "5000", {}}, Fetch(SQL_FETCH_FIRST), SetPos(0, SQL_REFRESH)};
             return c;
         }},
        {"a static cursor's refresh shows its own update", [] {
             ChangeCase c = Rows(kStatic, SQL_CONCUR_VALUES, true, "integer", 4);
             // The cursor's snapshot has to take in its own write. If it did not, the refreshes
             // would show the old value and the second update would compare with it and find a
             // conflict.
             c.steps = {Fetch(SQL_FETCH_FIRST), Write(1, 2, "#3"), SetPos(2, SQL_UPDATE), SetPos(2, SQL_REFRESH),
                        SetPos(0, SQL_REFRESH), Write(1, 2, "#1"), SetPos(2, SQL_UPDATE)};
             return c;
         }},
        {"an interval with a fraction of a second is no conflict", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "interval", 3);
             c.table.types.push_back("integer");
             // The added column needs a value in each row. Inserting just before the closing
             // parenthesis turns "(2, 20, '1 day')" into "(2, 20, '1 day', 1)".
             for (std::string &row : c.table.rows)
                 row.insert(row.size() - 1, ", 1");
             // This must come after the loop, which would otherwise append a fifth value to a row
             // of four columns.
             c.table.rows[0] = "(1, 10, '1 day 00:00:00.000001', 1)";
             c.cursor.items.push_back("t.cb");
             // Only the integer in item 3 is written. The interval merely takes part in finding
             // out whether the row changed, and losing its single microsecond on either side of
             // that comparison would look like a change by another session.
             c.steps = {Fetch(SQL_FETCH_FIRST), Write(0, 3, "#3"), SetPos(1, SQL_UPDATE)};
             return c;
         }},
        {"a positioned statement has no row before the start", [] {
             ChangeCase c = Rows(kStatic, SQL_CONCUR_VALUES, false, "integer", 2);
             // SQL_FETCH_ABSOLUTE with 0 puts the cursor before the start, and so does
             // SQL_FETCH_PRIOR from the first rowset. The positioned update after the one and the
             // positioned delete after the other must both leave the two rows alone, although the
             // buffers still hold fetched values.
             c.steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_ABSOLUTE, 0), {'P', 1, 0, 0, 0, "5003", {}},
                        Fetch(SQL_FETCH_FIRST), Fetch(SQL_FETCH_PRIOR), {'P', -1, 0, 0, 0, "", {}}};
             return c;
         }},
        {"a row whose every column is ignored keeps its status in SetPos on every row", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "integer", 4);
             // All three cells of slot 0 are ignored, so row 1 has nothing to write while row 2
             // has a new value. The call covers both, and the ignored row must not be reported as
             // updated.
             c.steps = {Fetch(SQL_FETCH_FIRST), Write(0, 0, "", Put::Ignore), Write(0, 1, "", Put::Ignore),
                        Write(0, 2, "", Put::Ignore), Write(1, 2, "#3"), SetPos(0, SQL_UPDATE)};
             return c;
         }},
        {"positioning on a row a short rowset did not reach is out of range", [] {
             ChangeCase c = Rows(kStatic, SQL_CONCUR_VALUES, true, "integer", 4);
             c.steps = {Fetch(SQL_FETCH_LAST), SetPos(2, SQL_POSITION), SetPos(2, SQL_REFRESH), SetPos(1, SQL_POSITION),
                        {'P', 2, 0, 0, 0, "#1", {}}};
             return c;
         }},
        {"a dynamic cursor's step back ends before the rowset's first row when a later one is gone", [] {
             ChangeCase c = Rows(kDynamic, SQL_CONCUR_LOCK, false, "integer", 5);
             c.cursor.rowset = 2;
             // The last rowset shows rows 4 and 5, and 5 is deleted. The step back must show 2 and
             // 3: it ends just before row 4, not at a place counted back from the end of the
             // table.
             c.steps = {Fetch(SQL_FETCH_LAST), SetPos(2, SQL_DELETE), Fetch(SQL_FETCH_PRIOR)};
             return c;
         }},
        {"a dynamic cursor's step back ends before the rowset's first row when a row came in between", [] {
             ChangeCase c = Rows(kDynamic, SQL_CONCUR_VALUES, true, "integer", 6);
             // The rowset shows rows 4 to 6, with rids 40 to 60, when a row with rid 45 arrives
             // between the first two. The step back must still end before rid 40 and show rows 1
             // to 3; counting back from the rowset's end would be off by one.
             c.steps = {Fetch(SQL_FETCH_LAST), {'O', 7, 2, 0, 0, "(7, 45, 7)", {}}, Fetch(SQL_FETCH_PRIOR)};
             return c;
         }},
        {"a dynamic cursor's step back from a rowset whose first row is gone ends before its place", [] {
             ChangeCase c = Rows(kDynamic, SQL_CONCUR_VALUES, true, "integer", 9);
             // Rows 7 to 9 are shown and row 7, the one a step back is measured from, is deleted.
             // Its place in the order has to be remembered without the row, so that the fetch
             // shows rows 4 to 6.
             c.steps = {Fetch(SQL_FETCH_LAST), SetPos(1, SQL_DELETE), Fetch(SQL_FETCH_PRIOR)};
             return c;
         }},
        {"a dynamic cursor's relative step back counts from the rowset's first row when a later one is gone", [] {
             ChangeCase c = Rows(kDynamic, SQL_CONCUR_VALUES, true, "integer", 6);
             // Rows 4 to 6 are shown and 5 is deleted. One back from row 4 starts the new rowset
             // at row 3, so it holds 3, 4 and 6.
             c.steps = {Fetch(SQL_FETCH_LAST), SetPos(2, SQL_DELETE), Fetch(SQL_FETCH_RELATIVE, -1)};
             return c;
         }},
        {"a fetch leaves the buffers of a deleted row as they were, a value given at execution too", [] {
             ChangeCase c = Rows(kStatic, SQL_CONCUR_VALUES, true, "integer", 2);
             c.cursor.bookmarks = true;
             c.cursor.rowset = 1;
             // Pick 0, row 1, is deleted, then row 2 is fetched as pick 1 and its value cell is
             // set to be given at execution. The next fetch lands on the deleted row and must not
             // touch the buffers. The bulk update of pick 1 therefore still finds row 2's h and
             // rid there and still asks for the value.
             c.steps = {Fetch(SQL_FETCH_FIRST), {'B', 0, SQL_DELETE_BY_BOOKMARK, 0, 0, "", {0}}, Fetch(SQL_FETCH_LAST),
                        Write(0, 2, "#3", Put::AtExec, 1), Fetch(SQL_FETCH_FIRST),
                        {'B', 0, SQL_UPDATE_BY_BOOKMARK, 0, 0, "", {1}}};
             return c;
         }},
        {"a bookmark given twice in a bulk update finds its row by the key the first update gave it", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "integer", 1);
             c.cursor.bookmarks = true;
             c.cursor.rowset = 1;
             // The table has one row, and both slots name it by pick 0. The first slot changes its
             // rid from 10 to 5001, so the second must look for 5001 within the same call. The
             // rowset size goes up to 2 only after the fetch, which leaves the second slot holding
             // nothing but the value written here.
             c.steps = {Fetch(SQL_FETCH_LAST), {'R', 2, 0, 0, 0, "", {}}, Write(0, 1, "5001", Put::AtExec, 1),
                        Write(1, 2, "#3"), {'B', 0, SQL_UPDATE_BY_BOOKMARK, 0, 0, "", {0, 0}}};
             return c;
         }},
        {"a positioned statement after an add to an empty dynamic cursor and a fetch changes the row fetched", [] {
             ChangeCase c = Rows(kDynamic, SQL_CONCUR_VALUES, true, "integer", 1);
             c.cursor.rowset = 1;
             // The second execution finds an empty table, so the fetch after it returns no row.
             // The added row sends the h and rid written here, and the last fetch must make it the
             // current row for the positioned update.
             c.steps = {Fetch(SQL_FETCH_FIRST), SetPos(1, SQL_DELETE), {'X', 0, 0, 0, 0, "", {}}, Fetch(SQL_FETCH_FIRST),
                        Write(0, 0, "1000"), Write(0, 1, "5001"), SetPos(0, SQL_ADD), Fetch(SQL_FETCH_FIRST),
                        {'P', 2, 0, 0, 0, "#3", {}}};
             return c;
         }},
        {"a row added again after the cursor deleted it is changed by a positioned statement", [] {
             ChangeCase c = Rows(kDynamic, SQL_CONCUR_VALUES, true, "integer", 1);
             c.cursor.rowset = 1;
             // The h cell still holds 1 from the fetch, so the new row has the h of the one just
             // deleted and only its rid differs. What the cursor remembers about deleting the old
             // row must not cling to the new one.
             c.steps = {Fetch(SQL_FETCH_FIRST), SetPos(1, SQL_DELETE), Write(0, 1, "5001"), SetPos(0, SQL_ADD),
                        Fetch(SQL_FETCH_FIRST), {'P', 2, 0, 0, 0, "#3", {}}};
             return c;
         }},
        {"a keyset cursor executed again after the commit that closed it adds a row to its empty result", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_LOCK, false, "integer", 1);
             c.cursor.rowset = 1;
             // The delete and commit leave the table empty. The commit step's second number is 0,
             // so the cursor is executed again before the next fetch without a separate step for
             // it. That fetch finds no row, and the add must work all the same.
             c.steps = {Fetch(SQL_FETCH_FIRST), {'P', -1, 0, 0, 0, "", {}}, {'E', 1, 0, 0, 0, "", {}},
                        Fetch(SQL_FETCH_FIRST), Write(0, 0, "1000"), Write(0, 1, "5000"), SetPos(0, SQL_ADD)};
             return c;
         }},
        {"a bookmark given twice fetches its row twice", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "integer", 4);
             c.cursor.bookmarks = true;
             // The three slots must show rows 2, 2 and 1, in the order the bookmarks are given and
             // not in the order of the table.
             c.steps = {Fetch(SQL_FETCH_FIRST), {'B', 0, SQL_FETCH_BY_BOOKMARK, 0, 0, "", {1, 1, 0}}};
             return c;
         }},
        {"a cursor a commit closed changes no row through a positioned statement until it is executed again", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_LOCK, false, "integer", 3);
             // The commit step's second number is 1, which keeps the cursor closed until the
             // explicit execution. The positioned update, the positioned delete and the fetch in
             // between must all fail, and the position on row 2 is gone. After the execution and a
             // fetch, the same update has to succeed on row 1.
             c.steps = {Fetch(SQL_FETCH_FIRST), SetPos(2, SQL_POSITION), {'E', 1, 1, 0, 0, "", {}},
                        {'P', 2, 0, 0, 0, "#3", {}}, {'P', -1, 0, 0, 0, "", {}}, Fetch(SQL_FETCH_NEXT),
                        {'X', 0, 0, 0, 0, "", {}}, Fetch(SQL_FETCH_FIRST), {'P', 2, 0, 0, 0, "#3", {}}};
             return c;
         }},
        {"switching autocommit on closes a lock cursor; executed again it compares values", [] {
             ChangeCase c = Rows(kStatic, SQL_CONCUR_LOCK, false, "integer", 3);
             // Turning autocommit on commits, and the cursor's locks go with that. The fetch, the
             // update and the delete that follow must change nothing. Executed again, the cursor
             // cannot hold locks between calls and compares values instead, so the same write then
             // succeeds.
             c.steps = {Fetch(SQL_FETCH_FIRST), {'A', 1, 0, 0, 0, "", {}}, Fetch(SQL_FETCH_NEXT), Write(0, 2, "#3"),
                        SetPos(1, SQL_UPDATE), {'P', -1, 0, 0, 0, "", {}},
                        {'X', 0, 0, 0, 0, "", {}}, Fetch(SQL_FETCH_FIRST), Write(0, 2, "#3"), SetPos(1, SQL_UPDATE)};
             return c;
         }},
        {"a bookmark that names no row fails its own row of a bulk operation", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "integer", 4);
             c.cursor.bookmarks = true;
             // Picks from 1000 up name no row: below 1500 they stand for the bookmark 0, from
             // there on for 99999. The first bulk fetch thus fills one slot, with row 2, and the
             // update changes only row 2, through its second slot. All three picks of the delete
             // are bad, so it removes nothing. The plain fetch between them fills the buffers
             // again.
             c.steps = {Fetch(SQL_FETCH_FIRST), {'B', 0, SQL_FETCH_BY_BOOKMARK, 0, 0, "", {1, 1000, 1600}},
                        Fetch(SQL_FETCH_FIRST), Write(0, 2, "#3"), Write(1, 2, "#3"), Write(2, 2, "#3"),
                        {'B', 0, SQL_UPDATE_BY_BOOKMARK, 0, 0, "", {1600, 1, 1000}},
                        {'B', 0, SQL_DELETE_BY_BOOKMARK, 0, 0, "", {1000, 1001, 1600}}};
             return c;
         }},
        {"integers bound as numeric structures are fetched whole and written back", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "integer", 3);
             // All three columns use the same structure binding, laid out row by row and shifted
             // by an offset, so the update and the refresh of every row find their cells through
             // the same address arithmetic as the fetch.
             c.cursor.cTypes = {2, 2, 2};
             c.cursor.rowWise = true;
             c.cursor.bindOffset = 24;
             c.steps = {Fetch(SQL_FETCH_FIRST), Write(1, 2, "#3"), SetPos(2, SQL_UPDATE), SetPos(0, SQL_REFRESH)};
             return c;
         }},
        {"a text the ANSI driver fetched with '?' into a buffer bound as SQL_C_DEFAULT is not written back", [] {
             ChangeCase c = Rows(kStatic, SQL_CONCUR_LOCK, true, "varchar(3000)", 1);
             // The octal escapes are the UTF-8 bytes of two letters, the second of which a Western
             // code page lacks. Repeated 1100 times they make 2200 characters, within the 3000
             // allowed. The row with rid 10 comes first although its h is 20, so the long text
             // lands in the second slot, the one updated below.
             c.table.rows = {"(7, 20, repeat('\303\251\316\251', 1100))", "(20, 10, NULL)"};
             c.cursor.items = {"t.ca", "t.h", "t.rid"};
             c.cursor.cTypes = {5, 2, 4};
             c.cursor.bindOffset = 256;
             // No cell is written by the application, so the update may not put the '?' text from
             // the buffer over the letters the table holds.
             c.steps = {Fetch(SQL_FETCH_FIRST), SetPos(2, SQL_UPDATE)};
             return c;
         }},
        {"a fixed-size value of a column bound as SQL_C_DEFAULT given at execution is its whole structure", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_LOCK, false, "interval year to month", 1);
             c.table.viaDriver = true;
             c.table.rows = {"(1, 30, '0-0')"};
             c.cursor.keysetSize = 9;
             c.cursor.rowset = 1;
             c.cursor.items = {"t.ca", "t.h", "t.rid"};
             c.cursor.cTypes = {5, 4, 4};
             c.cursor.rowWise = true;
             // Item 0 is the interval here, because items puts it first. As with the integer
             // earlier, the length of 0 must not shorten a value whose structure has a fixed size.
             c.steps = {Fetch(SQL_FETCH_NEXT), Write(0, 0, "#17", Put::AtExec, 0), SetPos(1, SQL_UPDATE)};
             return c;
         }},
        {"text exactly as long as its buffer, cut at the fetch for the terminator, is not written back short", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "varchar(30)", 2);
             // The first text has 8 characters and needs a ninth place for its terminator, so the
             // fetch cuts it. The second has room to spare.
             c.table.rows = {"(1, 10, 'abcdefgh')", "(2, 20, 'ab')"};
             c.cursor.cTypes = {0, 0, 100};
             // Row 1 cannot be sent from a buffer that holds only part of its value, so it is
             // refused whole and its rid stays 10, both in the call on every row and in the later
             // one that tries 5003. Row 2 must still get 5002 in the first call.
             c.steps = {Fetch(SQL_FETCH_FIRST), Write(0, 1, "5001"), Write(1, 1, "5002"), SetPos(0, SQL_UPDATE),
                        Write(0, 1, "5003"), SetPos(1, SQL_UPDATE)};
             return c;
         }},
        {"text the ANSI driver fetched with '?' goes once written back after an update wrote its column", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "varchar(3000)", 1);
             c.table.rows = {"(1, 10, repeat('\303\251\316\251', 1100))"};
             // The expected text of such a fetch: the first letter is kept and the second becomes
             // '?', 1100 times over, giving as many characters as the row holds.
             std::string lossy;
             for (int i = 0; i < 1100; ++i)
                 lossy += "\303\251?";
             // Written back with no update between, the buffer is as the
             // fetch left it; after an update of the column it is a value.
             c.steps = {Fetch(SQL_FETCH_FIRST), Write(0, 2, "ae", Put::AtExec), Write(0, 2, lossy), SetPos(1, SQL_UPDATE),
                        Write(0, 2, "ae"), SetPos(1, SQL_UPDATE), Write(0, 2, lossy), SetPos(1, SQL_UPDATE)};
             return c;
         }},
        {"a length that is no length of a value refuses its own row, and none past a short rowset's rows", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "varchar(30)", 4);
             c.cursor.bookmarks = true;
             // The first call changes rows 1 and 3 and refuses row 2, which is refused again when
             // updated alone. In the bulk update slot 0 has the bad length and slot 1 a bookmark
             // of no row, so only row 3 is written. The fetch at row 4 returns a single row; the
             // bad length in slot 1 then lies past it and must not disturb the update.
             c.steps = {Fetch(SQL_FETCH_FIRST), Write(0, 2, "a"), Write(1, 2, "b", Put::BadLength), Write(2, 2, "c"),
                        SetPos(0, SQL_UPDATE), SetPos(2, SQL_UPDATE), Fetch(SQL_FETCH_FIRST),
                        Write(0, 2, "d", Put::BadLength), Write(1, 2, "e"), Write(2, 2, "f"),
                        {'B', 0, SQL_UPDATE_BY_BOOKMARK, 0, 0, "", {0, 1000, 2}}, Fetch(SQL_FETCH_ABSOLUTE, 4),
                        Write(0, 2, "g"), Write(1, 2, "h", Put::BadLength), SetPos(0, SQL_UPDATE)};
             return c;
         }},
        {"rows a bulk add puts in a table without a key, beside an xml column, get bookmarks that reach them", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "xml", 2);
             c.table.viaDriver = true;
             c.table.key = 2;
             c.table.rows = {"(1, 10, '<a/>')", "(2, 20, NULL)"};
             c.cursor.bookmarks = true;
             c.steps = {Fetch(SQL_FETCH_FIRST)};
             // The new rows get h 100 to 102 and rids 1000, 1010 and 1020. PostgreSQL has no
             // equality operator for xml, so without a key a lookup of an added row by comparing
             // all its columns would fail.
             for (int slot = 0; slot < 3; ++slot) {
                 c.steps.push_back(Write(slot, 0, std::to_string(100 + slot)));
                 c.steps.push_back(Write(slot, 1, std::to_string(1000 + 10 * slot)));
                 c.steps.push_back(Write(slot, 2, "#" + std::to_string(slot)));
             }
             c.steps.push_back({'B', 0, SQL_ADD, 0, 0, "", {}});
             // The two fetched rows hold picks 0 and 1, which makes the added rows 2 to 4.
             c.steps.push_back({'B', 0, SQL_FETCH_BY_BOOKMARK, 0, 0, "", {2, 3, 4}});
             return c;
         }},
        {"a refresh of a row the cursor changed with a value cut to its buffer reads SQL_ROW_SUCCESS_WITH_INFO", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, false, "text", 2);
             c.table.types = {"text", "integer"};
             // The second row's text is 2101 characters long. Under the descending order its rid
             // of 80 puts it in the first slot, so it is the current row after the fetch and the
             // one the positioned update changes.
             c.table.rows = {"(1, 30, 'l', 1)", "(6, 80, repeat('x', 2100) || 'a', 2)"};
             c.cursor.rowset = 2;
             c.cursor.descending = true;
             c.cursor.items = {"t.h", "t.rid", "t.ca", "t.cb"};
             c.cursor.cTypes = {0, 0, 100, 0};
             // The update touches only the integer in item 3, yet both refreshes deliver the long
             // text again and cut it again. The row status has to tell of the cut and not merely
             // of the cursor's change.
             c.steps = {Fetch(SQL_FETCH_FIRST), {'P', 3, 0, 0, 0, "7", {}}, SetPos(0, SQL_REFRESH), SetPos(1, SQL_REFRESH)};
             return c;
         }},
        {"a day-time interval fetched as text and put back as it was keeps its months; with nothing else to write an "
         "update answers 21S02", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "interval(6)", 0);
             // The first two rows have months, which their fetched text gives as days. Writing
             // that text back would replace the months for good. The third has none and serves as
             // the plain case.
             c.table.rows = {"(1, 10, '1 mon 2 days')", "(2, 20, '-1 mons -00:00:01')", "(3, 30, '2 days')"};
             c.cursor.cTypes = {0, 0, 0};  // the interval as SQL_C_CHAR
             c.steps = {Fetch(SQL_FETCH_FIRST), Write(0, 1, "", Put::Ignore), Write(0, 2, "#0"), SetPos(1, SQL_UPDATE),
                        SetPos(2, SQL_UPDATE), Write(2, 2, "#0"), SetPos(3, SQL_UPDATE), Fetch(SQL_FETCH_FIRST)};
             return c;
         }},
        {"columns named in Greek and Cyrillic, selected as t.*, are written by SetPos and by bookmark", [] {
             ChangeCase c = Rows(kStatic, SQL_CONCUR_VALUES, true, "integer", 0);
             c.table.types = {"integer", "text", "interval year to month"};
             c.table.names = {"\u03a9n", "\u043a\u043b\u044e\u0447", "Nom"};
             c.table.rows = {"(1, 10, 1, 'a', '1-2')", "(2, 20, 2, 'b', '-1-0')"};
             // The select list is t.*, so items must name every column in table order: the numbers
             // in the writes below follow that list. The names are quoted because PostgreSQL folds
             // unquoted names to lower case.
             c.cursor.star = 1;
             c.cursor.rowset = 2;
             c.cursor.bookmarks = true;
             c.cursor.items = {"t.h", "t.rid", "t.\"\u03a9n\"", "t.\"\u043a\u043b\u044e\u0447\"", "t.\"Nom\""};
             c.cursor.cTypes = {0, 0, 0, 0, 0};
             // The first row is changed through SetPos and then again, beside the second, through
             // their bookmarks. Both ways of writing have to name the columns correctly, and the
             // last fetch shows the outcome.
             c.steps = {Fetch(SQL_FETCH_FIRST), Write(0, 2, "#1"), Write(0, 3, "#2"), Write(0, 4, "#0"), SetPos(1, SQL_UPDATE),
                        Write(1, 3, "#5"), Write(1, 4, "#3"), {'B', 0, SQL_UPDATE_BY_BOOKMARK, 0, 0, "", {0, 1}},
                        Fetch(SQL_FETCH_FIRST)};
             return c;
         }},
        {"a refresh of a row whose key the server moved on as the cursor wrote it finds it deleted", [] {
             // The plain numbers are ODBC's constants: cursor type 2 is dynamic, concurrency 4
             // compares values, fetch 2 is the first rowset. Descending order puts the row with
             // rid 90 first. The positioned update asks for rid 5000 and the server stores
             // another, so the refresh of row 1, looking for the key the cursor knows, must report
             // it deleted.
             return ChangeCase{.seed = 116,
                               .table = {.viaDriver = false, .key = 0, .types = {"varchar(20)", "char(6)"},
                                         .rows = {"(1, 60, 'x', 'a')", "(14, 90, 'x', ' ')"}, .computed = 2,
                                         .skip = false, .alter = 1, .rekey = true, .check = true, .defaults = {"", "'\u00e9'"}, .names = {}},
                               .cursor = {.type = 2, .keysetSize = 0, .concurrency = 4, .rowset = 5, .autocommit = false,
                                          .rowVersions = false, .bookmarks = false, .descending = true,
                                          .items = {"t.cx", "t.h", "t.ca", "t.rid AS v4", "t.cb"},
                                          .rowWise = false, .bindOffset = 0, .cTypes = {7, 0, 1, 105, 0}},
                               .steps = {{'F', 2, 0, 80, 0, "", {}}, {'P', 3, 0, 0, 0, "5000", {}}, {'S', 1, 1, 0, 0, "", {}}}};
         }},
        {"a ROLLBACK TO a savepoint set before the reader was executed closes it; the keyset cursor goes on", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, false, "integer", 8);
             // The savepoint comes before both the second execution and the reader's, so the
             // rollback to it reaches back past the two. Asking for the rest of the reader's rows
             // afterwards must be refused, while a fetch on the cursor follows the rollback
             // directly. The last execution shows that the connection is still usable.
             c.steps = {Fetch(SQL_FETCH_FIRST),           {'Q', 2, 0, 0, 0, "", {}}, {'X', 0, 0, 0, 0, "", {}},
                        Fetch(SQL_FETCH_FIRST),           {'D', 0, 0, 0, 0, "", {}}, {'Q', 3, 0, 0, 0, "", {}},
                        Fetch(SQL_FETCH_NEXT),            {'D', 1, 0, 0, 0, "", {}}, {'X', 0, 0, 0, 0, "", {}},
                        Fetch(SQL_FETCH_LAST)};
             return c;
         }},
        {"a static cursor executed before a savepoint reads on after a ROLLBACK TO it", [] {
             ChangeCase c = Rows(kStatic, SQL_CONCUR_READ_ONLY, false, "integer", 8);
             // The execution precedes the savepoint, so the rollback must leave both the result
             // and the position alone: the next fetch shows rows 4 to 6 and the last one 6 to 8.
             c.steps = {Fetch(SQL_FETCH_FIRST), {'Q', 2, 0, 0, 0, "", {}}, {'Q', 3, 0, 0, 0, "", {}},
                        Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_LAST)};
             return c;
         }},
        {"a key the server changes as the cursor writes it leaves the keyset: the row shows deleted, one it keeps moves", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "integer", 3);
             c.table.rekey = true;
             // Rows 1 and 2 ask for the new keys 600 and 500 in one call, while row 3 writes back
             // its 30. Each later step then has to find its row by the key the cursor believes it
             // has, which is where a key changed by the server and one it kept come apart.
             c.steps = {Fetch(SQL_FETCH_FIRST), Write(1, 1, "500"), Write(0, 1, "600"), SetPos(0, SQL_UPDATE),
                        Fetch(SQL_FETCH_FIRST), SetPos(2, SQL_UPDATE), SetPos(1, SQL_REFRESH), Fetch(SQL_FETCH_FIRST)};
             return c;
         }},
        {"a lock cursor executed again in autocommit mode compares a BYTE(n) value shorter than n as it holds it", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_LOCK, false, "integer", 2);
             c.table.viaDriver = true;
             c.table.types = {"byte(4)"};
             // The values hold 0 bytes and 1 byte in a column declared for 4. No step writes a new
             // value, so an update that fails would come from the comparison alone, for instance
             // from giving the two sides different lengths.
             c.table.rows = {"(1, 10, decode('', 'hex'))", "(2, 20, decode('ff', 'hex'))"};
             c.steps = {Fetch(SQL_FETCH_NEXT), {'A', 1, 0, 0, 0, "", {}}, {'X', 0, 0, 0, 0, "", {}},
                        Fetch(SQL_FETCH_FIRST), SetPos(1, SQL_UPDATE), SetPos(2, SQL_UPDATE), Fetch(SQL_FETCH_FIRST)};
             return c;
         }},
        {"a row added to a table without a key that a trigger stored under other values gets a bookmark that reaches it", [] {
             // The false is overruled for key 2, so this table is made through the driver like the
             // next two.
             return AddedUnderOtherValues(kKeyset, 2, false);
         }},
        {"a row added to a table without a key that a trigger stored under other values gets a bookmark; manual commit", [] {
             // No step commits, so the bookmarks have to reach rows that only this transaction can
             // see.
             return AddedUnderOtherValues(kKeyset, 2, false, false);
         }},
        {"a static cursor's row added to a table without a key that a trigger stored under other values gets a bookmark", [] {
             return AddedUnderOtherValues(kStatic, 2, false);
         }},
        {"a row added to a keyed table that a trigger stored under other values gets a bookmark that reaches it", [] {
             // Key 0 names rows by rid, which the trigger leaves as written, so the lookup has a
             // key to go by even though the value is stored as NULL.
             return AddedUnderOtherValues(kKeyset, 0, false);
         }},
        {"a row added to a keyed table through the driver that a trigger stored under other values gets a bookmark", [] {
             return AddedUnderOtherValues(kStatic, 0, true);
         }},
        {"a static cursor's row whose key the server moved on as the cursor updated it leaves the snapshot", [] {
             // By rid the rows come as h 4, 10 and 1, so the second slot is the row with h 10. Its
             // rid is written as 5001 and the server moves it on to another. The snapshot would
             // still show the row, but the cursor can no longer find it by its key, and the second
             // fetch must report it deleted.
             return ChangeCase{.seed = 141372,
                               .table = {.viaDriver = false, .key = 0, .types = {"varchar(20)", "money", "numeric", "numeric(12,3)"},
                                         .rows = {"(1, 80, '', 0.01, 1.50, NULL)", "(4, 10, 'X', 99999.99, 1, -0.001)",
                                                  "(10, 20, 'x', 0.01, 0, 0.5)"},
                                         .skip = false, .alter = -1, .rekey = true, .check = false,
                                         .defaults = {"", "0", "1", ""}, .names = {"", "", "", ""}},
                               .cursor = {.type = kStatic, .keysetSize = 0, .concurrency = SQL_CONCUR_LOCK, .rowset = 3,
                                          .autocommit = true, .rowVersions = false, .bookmarks = false, .descending = false,
                                          .items = {"t.h", "t.rid", "t.ca", "t.cb", "t.cc", "t.cd"},
                                          .rowWise = true, .bindOffset = 0, .cTypes = {0, 7, 2, 2, 100, 0}},
                               .steps = {{'F', 2, 0, 73, 0, "", {}}, {'W', 1, 1, 0, 0, "5001", {}}, {'S', 2, 2, 0, 0, "", {}},
                                         {'F', 2, 0, 0, 0, "", {}}}};
         }},
        {"a default of text past ASCII on a table made through the driver is the text the case means, in any locale",
         [] {
             // The default belongs to the second type, a column the cursor does not select. The
             // add therefore sends no value for it, and the stored row shows whether the letters
             // in the default reached the table intact when it was created. The row added has rid
             // 5001 and h 1000.
             return ChangeCase{.seed = 144201,
                               .table = {.viaDriver = true, .key = 1, .types = {"integer1", "varchar(3000)", "float"},
                                         .rows = {"(1, 60, 1, -128, '', 'NaN')"},
                                         .skip = true, .alter = -1, .rekey = false, .check = false,
                                         .defaults = {"", "repeat('\303\251\316\251', 1100)", ""}, .names = {}},
                               .cursor = {.type = 2, .keysetSize = 0, .concurrency = 4, .rowset = 2, .autocommit = false,
                                          .rowVersions = false, .bookmarks = false, .descending = false,
                                          .items = {"t.cc", "t.g", "t.rid AS v3", "t.h AS v4"},
                                          .rowWise = false, .bindOffset = 0, .cTypes = {5, 1, 0, 5}},
                               .steps = {{'F', 1, 0, 0, 0, "", {}}, {'W', 0, 2, 0, 0, "5001", {}},
                                         {'W', 0, 3, 0, 0, "1000", {}}, {'S', 1, 4, 1, 0, "", {}}}};
         }},
        {"a value given at execution that repeats the fetched text is still asked for: cancelled there, nothing changes",
         [] {
             // The first add leaves t.cc out, so that column takes its default. The last fetch
             // delivers a row, its t.cc cell is set to be given at execution, and the final update
             // is cancelled when the driver asks for that value. Skipping the question because the
             // text looks unchanged would let the call finish instead of being cancelled.
             return ChangeCase{.seed = 143303,
                               .table = {.viaDriver = false, .key = 0,
                                         .types = {"interval year to month", "interval", "interval", "timestamp(0)"},
                                         .rows = {"(1, 10, '1-2', '1 day 00:00:00.000001', '0', NULL)"},
                                         .skip = false, .alter = -1, .rekey = true, .check = false,
                                         .defaults = {"", "", "'-00:00:00.000001'", "'2001-02-03 04:05:06'"}, .names = {}},
                               .cursor = {.type = 2, .keysetSize = 0, .concurrency = 2, .rowset = 2, .autocommit = false,
                                          .rowVersions = false, .bookmarks = false, .descending = false,
                                          .items = {"t.h", "t.ca", "t.rid AS v3", "t.cc", "t.cd"},
                                          .rowWise = false, .bindOffset = 0, .cTypes = {0, 107, 0, 0, 7}},
                               .steps = {{'R', 1, 0, 0, 0, "", {}}, {'F', 2, 0, 14, 0, "", {}}, {'W', 0, 0, 0, 0, "1000", {}},
                                         {'W', 0, 2, 3, 1, "5002", {}}, {'W', 0, 3, 2, 0, "#49", {}}, {'S', 1, 4, 0, 0, "", {}},
                                         {'F', 3, 0, 29, 0, "", {}}, {'W', 0, 3, 3, 1, "#93", {}}, {'S', 1, 2, 1, 0, "", {}}}};
         }},
        {"a lock cursor's row the server re-keyed as a positioned update wrote it: the next positioned update changes no row",
         [] {
             // The row with h 2 comes first, having the lower rid. The first positioned update
             // asks for rid 5000 and the server stores another key, so the second, which writes
             // t.ca, names a row that no longer exists under that key. Holding the lock does not
             // help: it must report no change.
             return ChangeCase{.seed = 142030,
                               .table = {.viaDriver = false, .key = 0, .types = {"text"},
                                         .rows = {"(1, 20, NULL)", "(2, 10, 'ae')"},
                                         .skip = true, .alter = -1, .rekey = true, .check = false, .defaults = {""}, .names = {}},
                               .cursor = {.type = 2, .keysetSize = 0, .concurrency = 2, .rowset = 2, .autocommit = false,
                                          .rowVersions = false, .bookmarks = false, .descending = false,
                                          .items = {"t.h", "t.ca", "t.rid"},
                                          .rowWise = false, .bindOffset = 0, .cTypes = {0, 3, 0}},
                               .steps = {{'F', 2, 0, 0, 0, "", {}}, {'P', 2, 0, 0, 0, "5000", {}}, {'P', 1, 0, 0, 0, "#94", {}}}};
         }},
        {"the cursor's own delete and key update undone by a ROLLBACK TO SAVEPOINT show the rows again", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, false, "integer", 5);
             // After the savepoint row 2 is deleted and row 1's rid goes from 10 to 700; the
             // rollback undoes both. The cursor has to go back to the key 10 and drop its note
             // that row 2 is gone, or the fetch would show two deleted rows and the two updates
             // would find nothing.
             c.steps = {Fetch(SQL_FETCH_FIRST), {'Q', 2, 0, 0, 0, "", {}}, SetPos(2, SQL_DELETE), Write(0, 1, "700"),
                        SetPos(1, SQL_UPDATE), {'Q', 3, 0, 0, 0, "", {}}, Fetch(SQL_FETCH_FIRST), Write(1, 2, "#2"),
                        SetPos(2, SQL_UPDATE), Write(0, 2, "#3"), SetPos(1, SQL_UPDATE), Fetch(SQL_FETCH_FIRST)};
             return c;
         }},
        {"a static lock cursor's own update undone by a ROLLBACK TO SAVEPOINT shows and compares the row as before", [] {
             ChangeCase c = Rows(kStatic, SQL_CONCUR_LOCK, false, "integer", 5);
             // A static cursor has put its own write to row 1 into its snapshot, so the rollback
             // must take that out again as well as bring row 3 back. The final updates compare
             // with the values from before the savepoint; row 3 is sent just as it was fetched.
             c.steps = {Fetch(SQL_FETCH_FIRST), {'Q', 2, 0, 0, 0, "", {}}, Write(0, 2, "#4"), SetPos(1, SQL_UPDATE),
                        SetPos(3, SQL_DELETE), {'Q', 3, 0, 0, 0, "", {}}, Fetch(SQL_FETCH_FIRST), Write(0, 2, "#5"),
                        SetPos(1, SQL_UPDATE), SetPos(3, SQL_UPDATE), Fetch(SQL_FETCH_FIRST)};
             return c;
         }},
        {"the rows fetched after a bulk delete are the rows it deleted, not the bookmarks given", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "integer", 5);
             c.cursor.bookmarks = true;
             // Of the three bookmarks, picks 0 and 1 name rows and 1000 names none. The count of
             // rows fetched must therefore be 2, and the bad bookmark costs only its own slot.
             c.steps = {Fetch(SQL_FETCH_FIRST), {'B', 0, SQL_DELETE_BY_BOOKMARK, 0, 0, "", {0, 1000, 1}},
                        Fetch(SQL_FETCH_FIRST)};
             return c;
         }},
        {"an add of a row whose every column is SQL_COLUMN_IGNORE adds the columns' defaults", [] {
             ChangeCase c = Rows(kKeyset, SQL_CONCUR_VALUES, true, "integer", 3);
             // Neither h nor rid has a default and both refuse NULL, so the server rejects the row
             // with 23000. The fetch afterwards must show the same three rows as before.
             c.steps = {Fetch(SQL_FETCH_FIRST), Write(0, 0, "", Put::Ignore), Write(0, 1, "", Put::Ignore),
                        Write(0, 2, "", Put::Ignore), SetPos(1, SQL_ADD), Fetch(SQL_FETCH_FIRST)};
             return c;
         }},
        {"an add refused mid-rowset beside a row of every cell ignored; the refresh shows the row the cursor deleted",
         [] {
             // Slot 0 has all six cells ignored, so its row of defaults is refused for want of an
             // h and a rid. Slot 1, whose row was deleted just before, carries a new row with rid
             // 5001 and h 1001. The failed add must not change what the slots stand for: the
             // refresh still has to report on the row that was deleted.
             return ChangeCase{.seed = 144995,
                               .table = {.viaDriver = false, .key = 1, .types = {"text", "money"},
                                         .rows = {"(1, 20, 1, 'l', -12.34)", "(17, 80, 2, 'L', 12.34)"}, .computed = 2,
                                         .skip = false, .alter = -1, .rekey = true, .check = true, .defaults = {"", ""},
                                         .names = {}},
                               .cursor = {.type = 1, .keysetSize = 8, .concurrency = 2, .rowset = 2, .autocommit = false,
                                          .rowVersions = false, .bookmarks = false, .descending = false,
                                          .items = {"t.ca AS v1", "t.cx", "t.g", "t.rid", "t.cb", "t.h"},
                                          .rowWise = true, .bindOffset = 168, .cTypes = {3, 0, 4, 5, 1, 104}},
                               .steps = {{'F', 3, 0, 15, 0, "", {}}, {'S', 2, 3, 0, 0, "", {}}, {'W', 0, 0, 2, 0, "", {}},
                                         {'W', 0, 1, 2, 0, "", {}}, {'W', 0, 2, 2, 0, "", {}}, {'W', 0, 3, 2, 0, "", {}},
                                         {'W', 0, 4, 2, 0, "", {}}, {'W', 0, 5, 2, 0, "", {}}, {'W', 1, 3, 0, 0, "5001", {}},
                                         {'W', 1, 5, 0, 0, "1001", {}}, {'S', 0, 4, 0, 0, "", {}}, {'S', 0, 1, 0, 0, "", {}},
                                         {'F', 2, 0, 0, 0, "", {}}}};
         }},
        {"SetPos on every row of a static cursor over t.* under values concurrency changes each row, not the first alone",
         [] {
             // Descending order shows the rows with rids 160 and 140. Nothing is written to the
             // buffers, so the update sends both rows as fetched, and both must count as changed.
             // The columns include an xml value and a NULL, which a comparison has to cope with in
             // either row.
             return ChangeCase{.seed = 142519,
                               .table = {.viaDriver = true, .key = 1, .types = {"xml", "char(6)", "interval year to month"},
                                         .rows = {"(1, 110, 1, NULL, 'abcdef', '1-2')", "(15, 140, 0, '<a/>', ' ', '0-0')",
                                                  "(17, 160, 2, '<b x=\"1\"/>', ' ', '100-11')"},
                                         .skip = false, .alter = -1, .rekey = false, .check = false,
                                         .defaults = {"", "'a '", ""}, .names = {}},
                               .cursor = {.type = 3, .keysetSize = 0, .concurrency = 4, .rowset = 2, .autocommit = true,
                                          .rowVersions = false, .bookmarks = false, .descending = true,
                                          .items = {"t.h", "t.rid", "t.g", "t.ca", "t.cb", "t.cc"},
                                          .rowWise = true, .bindOffset = 0, .cTypes = {6, 0, 104, 3, 100, 5}, .star = 1},
                               .steps = {{'F', 2, 0, 0, 0, "", {}}, {'S', 0, 2, 0, 0, "", {}}}};
         }},
        {"a lock cursor executed again since a savepoint and rolled back to it: a positioned update of a row its own "
         "earlier update no longer holds is a conflict",
         [] {
             // The cursor updates t.ca, is executed again and so fetches its own new value. The
             // rollback then returns the table to the earlier value and takes the lock with it.
             // The last update compares with what the cursor showed, which the row no longer
             // holds, and must be a conflict instead of a change.
             return ChangeCase{.seed = 142525,
                               .table = {.viaDriver = false, .key = 0, .types = {"interval", "bytea"},
                                         .rows = {"(1, 90, '-00:00:00.000001', decode('01', 'hex'))"},
                                         .skip = false, .alter = -1, .rekey = false, .check = false,
                                         .defaults = {"'00:00:00.000009'", ""}, .names = {}},
                               .cursor = {.type = 1, .keysetSize = 0, .concurrency = 2, .rowset = 5, .autocommit = false,
                                          .rowVersions = false, .bookmarks = false, .descending = false,
                                          .items = {"t.ca", "t.h", "t.rid AS v3"},
                                          .rowWise = true, .bindOffset = 0, .cTypes = {2, 0, 4}},
                               .steps = {{'Q', 2, 0, 0, 0, "", {}}, {'F', 2, 0, 0, 0, "", {}}, {'P', 0, 0, 0, 0, "#30", {}},
                                         {'X', 0, 0, 0, 0, "", {}}, {'F', 1, 0, 0, 0, "", {}}, {'Q', 3, 0, 0, 0, "", {}},
                                         {'P', 2, 0, 0, 0, "5002", {}}}};
         }},
        {"a values cursor's own update undone by a ROLLBACK TO SAVEPOINT compares the row by the server's text it showed",
         [] {
             // No fetch stands between the rollback and the positioned delete, so the cursor
             // itself must return to the '1-2' it first showed as the value to compare with. Had
             // it kept the value it wrote, the delete would be taken for a conflict.
             return ChangeCase{.seed = 142542,
                               .table = {.viaDriver = false, .key = 1, .types = {"interval year to month"},
                                         .rows = {"(1, 70, 1, '1-2')"},
                                         .skip = false, .alter = -1, .rekey = true, .check = false, .defaults = {""}, .names = {}},
                               .cursor = {.type = 2, .keysetSize = 0, .concurrency = 3, .rowset = 3, .autocommit = false,
                                          .rowVersions = false, .bookmarks = false, .descending = false,
                                          .items = {"t.ca", "t.h", "t.g", "t.rid"},
                                          .rowWise = true, .bindOffset = 8, .cTypes = {5, 0, 3, 0}},
                               .steps = {{'Q', 2, 0, 0, 0, "", {}}, {'F', 2, 0, 0, 0, "", {}}, {'W', 0, 0, 0, 0, "#32", {}},
                                         {'S', 1, 2, 0, 0, "", {}}, {'Q', 3, 0, 0, 0, "", {}}, {'P', -1, 0, 0, 0, "", {}}}};
         }},
    };
    return table;
}

}  // namespace chk
