// The regression table: cases the checker or a review found, shortened,
// each a fault that was mended.  Every row runs on both drivers.
#include "drivers/checker/checker.h"

#include <sql.h>
#include <sqlext.h>

namespace chk {

namespace {

constexpr int kStatic = SQL_CURSOR_STATIC;
// The same type serves for keyset-driven and for mixed cursors. A case that also gives a
// keysetSize above 0 asks for a mixed cursor: keys are kept for that many rows, and rows beyond
// them are found by stepping through the order.
constexpr int kKeyset = SQL_CURSOR_KEYSET_DRIVEN;
constexpr int kDynamic = SQL_CURSOR_DYNAMIC;

// The braces fill Step by position: kind, orientation, offset, argument, SQL text. The steps
// written out below, such as {'C', 0, 0, 0, "..."}, rely on the same order, so a field added in
// the middle would shift them all. ODBC reads the offset for ABSOLUTE, RELATIVE and bookmark
// fetches and ignores it for the others.
Step Fetch(int orientation, long offset = 0) { return {'F', orientation, offset, 0, ""}; }
// The size travels in the fourth field, the one Do() fills with its argument, and not in the
// offset.
Step Rowset(int size) { return {'R', 0, 0, size, ""}; }
// Kept apart from Fetch() because SQLExtendedFetch takes its row count from SQL_ROWSET_SIZE, which
// a Do('S', n) step sets, while Rowset() and the cursor's rowset govern SQLFetchScroll.
Step Extended(int orientation, long offset = 0) { return {'E', orientation, offset, 0, ""}; }
// A step of the statement's state: `kind` with its argument (and, for an
// execute, offset 1: no close before it).
Step Do(char kind, int arg = 0, long offset = 0) { return {kind, 0, offset, arg, ""}; }

// Rows 1 .. n of a table made through the driver: rid and v = rid.
std::vector<Setup> Numbered(int n)
{
    std::vector<Setup> s = {{true, "CREATE TABLE @t1 (rid integer NOT NULL PRIMARY KEY, v integer)"}};
    // One INSERT for each row. With n of 0 or less the loop adds nothing and the table stays
    // empty. As v equals rid, a row can be told by either column, and a result ordered by rid has
    // row k of the result at rid = k, which the traces below use.
    for (int i = 1; i <= n; ++i)
        s.push_back({false, "INSERT INTO @t1 VALUES (" + std::to_string(i) + ", " + std::to_string(i) + ")"});
    return s;
}

// Six rows with dates and timestamps inside and outside the years 1 to
// 9999 (which the drivers cannot deliver), ordered by `order`.
Case OutOfRange(Cursor cursor, const std::string &order, std::vector<Step> steps)
{
    // Rows 2, 3 and 5 each hold a value that cannot be delivered: a BC date, an infinite
    // timestamp, an infinite date. Rows 1, 4 and 6 can be read, row 4 at the lowest date allowed
    // and row 6 with NULLs. Row 3's date is the highest one allowed, so it is the timestamp alone
    // that fails that row. Changing a value here shifts the expected outcome of every case built
    // on it.
    return Case{.setup = {{true, "CREATE TABLE @t1 (rid integer NOT NULL PRIMARY KEY, d ansidate, ts timestamp)"},
                          {false, "INSERT INTO @t1 VALUES (1, '2024-03-15', '2024-03-15 10:20:30'), "
                                  "(2, '0044-03-15 BC', '2024-03-15 10:20:30'), (3, '9999-12-31', 'infinity'), "
                                  "(4, '0001-01-01', '0001-01-01 00:00:00'), (5, 'infinity', NULL), (6, NULL, NULL)"}},
                .query = {.head = "SELECT ", .items = {"t.rid", "t.d", "t.ts"}, .from = " FROM @t1 t",
                          .order = {{order, order, ""}}, .identity = {0}},
                .cursor = cursor,
                .steps = std::move(steps)};
}

// An order entry holds the text written in the ORDER BY, the expression it stands for, and a
// direction with its leading space. The two texts differ when a case orders by a position or an
// alias, as in {"2", "u.rid", ""}. `identity` holds indexes into `items`, counted from 0, so it
// must be changed along with the select list.
Query ById() { return {.head = "SELECT ", .items = {"t.rid", "t.v"}, .from = " FROM @t1 t", .order = {{"t.rid", "t.rid", ""}}, .identity = {0}}; }

// Rows 1 .. n whose v, a nullable column with an index, holds rid for the
// first `values` rows and NULL after them.
std::vector<Setup> NullableTail(int n, int values)
{
    std::vector<Setup> s = {{true, "CREATE TABLE @t1 (rid integer NOT NULL PRIMARY KEY, v integer)"},
                            {false, "CREATE INDEX ON @t1 (v)"}};
    // With values >= n no row is NULL; with values of 0 or less they all are. NullableTail(30, 12)
    // gives 12 rows with v = rid and then 18 rows, 13 to 30, that tie on NULL.
    for (int i = 1; i <= n; ++i)
        s.push_back({false, "INSERT INTO @t1 VALUES (" + std::to_string(i) + ", " +
                                (i <= values ? std::to_string(i) : std::string("NULL")) + ")"});
    return s;
}

// The ORDER BY does not settle the order by itself: the NULL rows tie on t.v, so the key has to
// complete it. That is why rid is selected and serves as the identity, since v cannot tell those
// rows apart.
Query ByNullable() { return {.head = "SELECT ", .items = {"t.rid", "t.v"}, .from = " FROM @t1 t", .order = {{"t.v", "t.v", ""}}, .identity = {0}}; }


}  // namespace

const std::vector<Regression> &Regressions()
{
    // Built on the first call and kept until the program ends, so the reference returned stays
    // valid. Each entry pairs its name with a lambda that captures nothing and makes a new Case
    // when called: building the table runs no case, and a caller that alters its Case does not
    // affect the next call.
    static const std::vector<Regression> table = {
        {"a table keyed by a unique index on a nullable column scrolls as static: its NULL-keyed rows are shown", [] {
             // A unique index lets several NULLs in, and a comparison with NULL is never true, so
             // rows 2 and 4 could not be found again by u = NULL. Ordered by v, the three fetches
             // should show rows 1 to 3, then 4 and 5, then the end. The identity is item 2, t.rid,
             // because u cannot name the NULL rows.
             return Case{.setup = {{false, "CREATE TABLE @t1 (u integer UNIQUE, v integer, rid integer NOT NULL)"},
                                   {false, "INSERT INTO @t1 VALUES (1, 10, 1), (NULL, 20, 2), (3, 30, 3), (NULL, 40, 4), (5, 50, 5)"}},
                         .query = {.head = "SELECT ", .items = {"t.v", "t.u", "t.rid"}, .from = " FROM @t1 t",
                                   .order = {{"t.v", "t.v", ""}}, .identity = {2}, .grant = 1},
                         .cursor = {.type = kKeyset, .keysetSize = 0, .rowset = 3},
                         .steps = {Fetch(SQL_FETCH_FIRST), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT)}};
         }},
        {"a dynamic cursor ordered by an interval with microseconds steps through every row", [] {
             std::vector<Setup> s = {{true, "CREATE TABLE @t1 (rid integer NOT NULL PRIMARY KEY, i interval day to second)"}};
             // g % 3 makes three groups of whole days, and within a group the values differ by a
             // few microseconds. Descending, the rids run 11, 8, 5, then 2, 10, 7, then 4, 1, 12,
             // then 9, 6, 3; the fifth NEXT meets the end. A position kept without its
             // microseconds would repeat or skip rows inside a group.
             for (int g = 1; g <= 12; ++g)
                 s.push_back({false, "INSERT INTO @t1 VALUES (" + std::to_string(g) + ", interval '1 day' * (" +
                                         std::to_string(g % 3) + ") + " + std::to_string(g) + " * interval '1 microsecond')"});
             return Case{.setup = s,
                         .query = {.head = "SELECT ", .items = {"t.rid", "t.i"}, .from = " FROM @t1 t",
                                   .order = {{"t.i", "t.i", " DESC"}}, .identity = {0}},
                         .cursor = {.type = kDynamic, .rowset = 3},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT),
                                   Fetch(SQL_FETCH_NEXT)}};
         }},
        {"a dynamic step from a negative interval compares with the server's own text of it", [] {
             // Rows 98 and 102 tie one microsecond below zero and fill the first rowset, so the
             // second NEXT must step from that value to row 95 at zero. If the minus sign were
             // lost on the way, zero would lie before the position and row 95 would be missed.
             return Case{.setup = {{true, "CREATE TABLE @t1 (rid integer NOT NULL PRIMARY KEY, cc interval day to second)"},
                                   {false, "INSERT INTO @t1 VALUES (98, '-00:00:00.000001'), (102, '-00:00:00.000001'), (95, '0')"}},
                         .query = {.head = "SELECT ", .items = {"t.rid"}, .from = " FROM @t1 t",
                                   .order = {{"t.cc", "t.cc", ""}}, .identity = {0}},
                         .cursor = {.type = kDynamic, .rowset = 2},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT)}};
         }},
        {"a mixed cursor keeps LAST and PRIOR within SQL_ATTR_MAX_ROWS smaller than its keyset", [] {
             // The limit of 7 must end the result although the keyset could hold 10 keys and the
             // table has 25 rows. LAST gives rows 5 to 7 and PRIOR rows 2 to 4. The next PRIOR has
             // one row before it, fewer than a rowset, and so starts at row 1; the last one is
             // before the start.
             return Case{.setup = Numbered(25), .query = ById(),
                         .cursor = {.type = kKeyset, .keysetSize = 10, .rowset = 3, .maxRows = 7},
                         .steps = {Fetch(SQL_FETCH_LAST), Fetch(SQL_FETCH_PRIOR), Fetch(SQL_FETCH_PRIOR), Fetch(SQL_FETCH_PRIOR)}};
         }},
        {"RELATIVE from before the start and from after the end on dynamic and mixed cursors", [] {
             // From before the start or after the end, RELATIVE counts as ABSOLUTE does. After
             // FIRST, -1 goes before the start, and 3 then gives rows 3 to 6. After the end, -5
             // gives rows 21 to 24. NEXT then reads row 25 and another NEXT passes the end; -30
             // overshoots to before the start, 24 gives rows 24 and 25, and the closing -3, again
             // from after the end, gives rows 23 to 25.
             return Case{.setup = Numbered(25), .query = ById(), .cursor = {.type = kDynamic, .rowset = 4},
                         .steps = {Fetch(SQL_FETCH_FIRST), Fetch(SQL_FETCH_RELATIVE, -1), Fetch(SQL_FETCH_RELATIVE, 3),
                                   Fetch(SQL_FETCH_LAST), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_RELATIVE, -5),
                                   Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_RELATIVE, -30),
                                   Fetch(SQL_FETCH_RELATIVE, 24), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_RELATIVE, -3)}};
         }},
        {"RELATIVE from the edges of a mixed cursor", [] {
             // The first step starts at row 7, just beyond the 6 rows of the keyset, with nothing
             // fetched before it. NEXT gives rows 11 to 14 and LAST rows 22 to 25. From after the
             // end, -2 gives rows 24 and 25, and PRIOR then rows 20 to 23. The closing 30 starts
             // before the first row and lands past row 25, after the end.
             return Case{.setup = Numbered(25), .query = ById(), .cursor = {.type = kKeyset, .keysetSize = 6, .rowset = 4},
                         .steps = {Fetch(SQL_FETCH_RELATIVE, 7), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_LAST),
                                   Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_RELATIVE, -2), Fetch(SQL_FETCH_PRIOR),
                                   Fetch(SQL_FETCH_FIRST), Fetch(SQL_FETCH_PRIOR), Fetch(SQL_FETCH_RELATIVE, 30)}};
         }},
        {"RELATIVE 0 at either edge stays there", [] {
             // An offset of 0 fetches the current rowset again, and at an edge there is none. The
             // fetch that follows tells where the cursor stands: the final NEXT must give rows 1
             // to 4, which shows that the RELATIVE 0 before it did not move the cursor.
             return Case{.setup = Numbered(25), .query = ById(), .cursor = {.type = kDynamic, .rowset = 4},
                         .steps = {Fetch(SQL_FETCH_RELATIVE, 0), Fetch(SQL_FETCH_LAST), Fetch(SQL_FETCH_NEXT),
                                   Fetch(SQL_FETCH_RELATIVE, 0), Fetch(SQL_FETCH_FIRST), Fetch(SQL_FETCH_PRIOR),
                                   Fetch(SQL_FETCH_RELATIVE, 0), Fetch(SQL_FETCH_NEXT)}};
         }},
        {"a keyset-driven cursor's first row deleted by another session has no row number to give", [] {
             // A 'C' step runs its SQL from another session. With a rowset of one, the deleted row
             // is the whole rowset, so there is no neighbour in it from which a row number could
             // be taken.
             return Case{.setup = Numbered(3), .query = ById(), .cursor = {.type = kKeyset, .rowset = 1},
                         .steps = {{'C', 0, 0, 0, "DELETE FROM @t1 WHERE rid = 1"}, Extended(SQL_FETCH_FIRST),
                                   Fetch(SQL_FETCH_NEXT), Extended(SQL_FETCH_FIRST)}};
         }},
        {"RELATIVE 0 before the start of a static cursor", [] {
             // The rowset of 6 is larger than the 5 rows, so the NEXT must give all five rows from
             // row 1 and leave the sixth place empty.
             return Case{.setup = Numbered(5), .query = ById(), .cursor = {.type = kStatic, .rowset = 6},
                         .steps = {Fetch(SQL_FETCH_RELATIVE, 0), Fetch(SQL_FETCH_NEXT)}};
         }},
        {"PRIOR from after the end over a result shorter than the rowset warns (01S06)", [] {
             // LAST gives rows 1 to 3, since 3 rows do not fill a rowset of 5, and NEXT goes after
             // the end. PRIOR would have to start at row -1, so it starts at row 1 instead and
             // warns that it was cut at the front.
             return Case{.setup = Numbered(3), .query = ById(), .cursor = {.type = kStatic, .rowset = 5},
                         .steps = {Fetch(SQL_FETCH_LAST), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_PRIOR)}};
         }},
        {"ABSOLUTE back by more rows than the result holds but no more than a rowset gives the first rowset", [] {
             // Two offsets on either side of the rule. -11 goes back further than the one row but
             // not further than the rowset of 16, so it gives the first rowset; -17 exceeds both
             // and is before the start.
             return Case{.setup = Numbered(1), .query = ById(), .cursor = {.type = kStatic, .rowset = 16},
                         .steps = {Fetch(SQL_FETCH_ABSOLUTE, -11), Fetch(SQL_FETCH_ABSOLUTE, -17)}};
         }},
        {"RELATIVE from before the start past the end leaves the cursor after the end", [] {
             // The NEXT proves the position: from after the end it finds nothing, whereas a cursor
             // left before the start would give row 1.
             return Case{.setup = Numbered(1), .query = ById(), .cursor = {.type = kStatic, .rowset = 1},
                         .steps = {Fetch(SQL_FETCH_RELATIVE, 23), Fetch(SQL_FETCH_NEXT)}};
         }},
        {"NEXT moves by the rowset size of the last fetch however often it changed since", [] {
             // The last fetch read 6 rows from row 1, so NEXT starts at 1 + 6 = 7 and, with the
             // size now 1, reads row 7 alone. Counting by either later size would start at row 3
             // or row 2.
             return Case{.setup = Numbered(9), .query = ById(), .cursor = {.type = kStatic, .rowset = 6},
                         .steps = {Fetch(SQL_FETCH_FIRST), Rowset(2), Rowset(1), Fetch(SQL_FETCH_NEXT)}};
         }},
        {"PRIOR before the start of a dynamic cursor stays there", [] {
             // LAST gives rows 2 to 4, and -34 reaches further back than both the result and the
             // rowset, so the cursor is before the start. PRIOR must leave it there for NEXT to
             // give rows 1 to 3.
             return Case{.setup = Numbered(4), .query = ById(), .cursor = {.type = kDynamic, .rowset = 3},
                         .steps = {Fetch(SQL_FETCH_LAST), Fetch(SQL_FETCH_RELATIVE, -34), Fetch(SQL_FETCH_PRIOR),
                                   Fetch(SQL_FETCH_NEXT)}};
         }},
        {"LAST on an empty dynamic result leaves the cursor after the end: PRIOR finds a row inserted since", [] {
             // The order of the steps matters: the row has to be inserted after LAST has met the
             // empty result. PRIOR then finds it from after the end; from before the start it
             // would find nothing.
             return Case{.setup = {{true, "CREATE TABLE @t1 (rid integer NOT NULL PRIMARY KEY, v integer)"}},
                         .query = ById(), .cursor = {.type = kDynamic, .rowset = 5},
                         .steps = {Fetch(SQL_FETCH_LAST), {'C', 0, 0, 0, "INSERT INTO @t1 VALUES (1, 1)"},
                                   Fetch(SQL_FETCH_PRIOR)}};
         }},
        {"a dynamic cursor executed again forgets the size of the result before", [] {
             // The 'X' step is written out in full: its fourth field, 1, picks the second
             // parameter set, and its offset of 0 means a close comes first. The first execute
             // finds row 8 alone, the second the six rows 3 to 8. RELATIVE 23 passes the end and
             // PRIOR must then give all six, which a remembered size of 1 would spoil.
             Case c{.setup = Numbered(8), .query = ById(), .cursor = {.type = kDynamic, .rowset = 6},
                    .steps = {Fetch(SQL_FETCH_NEXT), {'X', 0, 0, 1, ""}, Fetch(SQL_FETCH_RELATIVE, 23),
                              Fetch(SQL_FETCH_PRIOR)}};
             c.query.from = " FROM @t1 t WHERE t.rid > ?";
             // One inner list for each execute, chosen by the index in the 'X' step. Each must
             // hold as many values as the statement has markers.
             c.query.params = {{7}, {2}};
             return c;
         }},
        {"dates and timestamps outside the years 1 to 9999 fail their rows of a static cursor, not the cursor", [] {
             // The limit of 5 leaves row 6 out, so the third rowset is row 5 alone and has no
             // readable row. PRIOR must still go back to rows 3 and 4. With the size at 1, rows 3
             // and 5 are each fetched by themselves: the fetch as a whole fails, and the cursor
             // has to remain usable for the step after it.
             return OutOfRange({.type = kStatic, .rowset = 2, .maxRows = 5}, "t.rid",
                               {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_PRIOR),
                                Rowset(1), Fetch(SQL_FETCH_ABSOLUTE, 3), Fetch(SQL_FETCH_ABSOLUTE, 5),
                                Fetch(SQL_FETCH_LAST)});
         }},
        {"dates outside the years 1 to 9999 fail their rows of a keyset-driven cursor, not the rowset", [] {
             // At size 3, ABSOLUTE 3 takes rows 3 to 5, of which only row 4 can be read. Once row
             // 4 is deleted, the same fetch meets a failed row, a deleted row and a failed row,
             // three places with no data between them that must still be told apart.
             return OutOfRange({.type = kKeyset, .rowset = 2}, "t.rid",
                               {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_PRIOR),
                                Rowset(3), Fetch(SQL_FETCH_ABSOLUTE, 3), Fetch(SQL_FETCH_LAST),
                                {'C', 0, 0, 0, "DELETE FROM @t1 WHERE rid = 4"}, Fetch(SQL_FETCH_ABSOLUTE, 3)});
         }},
        {"dates outside the years 1 to 9999 fail their rows of a mixed cursor, not the rowset", [] {
             // Rows 3 and 4 lie on either side of the keyset's edge, so the second rowset and the
             // PRIOR read one row by its key and one beyond the keys. From LAST at row 5, -3
             // starts at row 2 and gives rows 2 and 3, both failing.
             return OutOfRange({.type = kKeyset, .keysetSize = 3, .rowset = 2}, "t.rid",
                               {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_PRIOR),
                                Fetch(SQL_FETCH_LAST), Fetch(SQL_FETCH_RELATIVE, -3)});
         }},
        {"dates outside the years 1 to 9999 fail their rows of a dynamic cursor, not the rowset", [] {
             // The update makes row 6 unreadable too, so LAST gives rows 5 and 6, both failing.
             // The cursor must still know where that rowset begins, for -3 counts from row 5 and
             // gives rows 2 and 3, which fail as well.
             return OutOfRange({.type = kDynamic, .rowset = 2}, "t.rid",
                               {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_PRIOR),
                                {'C', 0, 0, 0, "UPDATE @t1 SET d = 'infinity' WHERE rid = 6"}, Fetch(SQL_FETCH_LAST),
                                Fetch(SQL_FETCH_RELATIVE, -3)});
         }},
        {"a static cursor positioned on a row whose fetch failed has no row number (HY109), on the others their places", [] {
             // Do('P', n) positions on the n-th row of the rowset, counted from 1. In the first
             // rowset place 1 is row 1, while 2 and 3 failed; in the second, place 2 is the failed
             // row 5 and place 3 is row 6. Good and failed places are taken in mixed order, so an
             // answer left over from the step before would show.
             return OutOfRange({.type = kStatic, .rowset = 3}, "t.rid",
                               {Do('S', 3), Extended(SQL_FETCH_NEXT), Do('P', 3), Do('P', 1), Do('P', 2),
                                Extended(SQL_FETCH_NEXT), Do('P', 2), Do('P', 3), Fetch(SQL_FETCH_FIRST), Do('P', 2)});
         }},
        {"a keyset-driven cursor positioned on a row whose fetch failed has no row number (HY109)", [] {
             // In both rowsets the failed place 2 is asked for before the good place 1: rows 2 and
             // 1 first, then rows 5 and 4. The good row must give its number although the request
             // before it had none.
             return OutOfRange({.type = kKeyset, .rowset = 3}, "t.rid",
                               {Fetch(SQL_FETCH_NEXT), Do('P', 2), Do('P', 1), Fetch(SQL_FETCH_NEXT), Do('P', 2),
                                Do('P', 1)});
         }},
        {"a dynamic cursor ordered by a date steps over dates outside the years 1 to 9999", [] {
             // Here the column that fails is also the one the cursor steps by. Ascending, the rids
             // run 2, 4, then 1, 3, then 5, 6: the BC date first, infinity and NULL last. The
             // fourth NEXT meets the end and PRIOR returns to rows 5 and 6, so the position must
             // hold values the program itself never receives.
             return OutOfRange({.type = kDynamic, .rowset = 2}, "t.d",
                               {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT),
                                Fetch(SQL_FETCH_PRIOR), Fetch(SQL_FETCH_LAST), Fetch(SQL_FETCH_FIRST)});
         }},
        {"RELATIVE back from after the end of an empty dynamic result by no more than a rowset stays after the end", [] {
             // Going back 5 from the end is more than the result holds but within the rowset of
             // 13, which over a filled result gives the first rowset. With no rows there is none
             // to give, and the cursor must stay after the end so that PRIOR finds the row
             // inserted later.
             return Case{.setup = {{true, "CREATE TABLE @t1 (rid integer NOT NULL PRIMARY KEY, v integer)"}},
                         .query = ById(), .cursor = {.type = kDynamic, .rowset = 13},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_RELATIVE, -5),
                                   {'C', 0, 0, 0, "INSERT INTO @t1 VALUES (1, 1)"}, Fetch(SQL_FETCH_PRIOR)}};
         }},
        {"a key the ORDER BY names twice still leaves the other keys to complete a mixed cursor's order", [] {
             // The ORDER BY has two entries and the key has two columns, but both entries are g,
             // so counting entries would suggest a complete order. Without rid the four rows of
             // each g tie, and a rowset that ends inside a group has no exact place to go on from.
             // Completed by rid, the rowsets are 3, 6, 9, 12, 1, then 4, 7, 10, 2, 5, then 8, 11,
             // then the end.
             std::vector<Setup> s = {{false, "CREATE TABLE @t1 (rid integer NOT NULL, g integer NOT NULL, PRIMARY KEY (g, rid))"}};
             for (int rid = 1; rid <= 12; ++rid)
                 s.push_back({false, "INSERT INTO @t1 VALUES (" + std::to_string(rid) + ", " + std::to_string(rid % 3) + ")"});
             return Case{.setup = s,
                         .query = {.head = "SELECT ", .items = {"t.g", "t.rid"}, .from = " FROM @t1 t",
                                   .order = {{"1", "t.g", ""}, {"t.g", "t.g", " ASC"}}, .identity = {1}},
                         .cursor = {.type = kKeyset, .keysetSize = 12, .rowset = 5},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT)}};
         }},
        {"a bookmark before the first row leaves the cursor before the start", [] {
             // An offset of -6 falls before row 1 whichever of the 4 rows the bookmark belongs to.
             // The NEXT after it must give rows 1 and 2 again.
             return Case{.setup = Numbered(4), .query = ById(), .cursor = {.type = kStatic, .rowset = 2, .bookmarks = true},
                         .steps = {Fetch(SQL_FETCH_NEXT), {'B', 0, -6, 0, ""}, Fetch(SQL_FETCH_NEXT)}};
         }},
        {"PRIOR from a mixed cursor's last rowset that begins the result is before the start", [] {
             // With one row, LAST gives a rowset that already begins at row 1, so PRIOR has
             // nothing before it. It must report the start and not give the same row again.
             return Case{.setup = Numbered(1), .query = ById(), .cursor = {.type = kKeyset, .keysetSize = 13, .rowset = 8},
                         .steps = {Fetch(SQL_FETCH_LAST), Fetch(SQL_FETCH_PRIOR)}};
         }},
        {"a dynamic step compares a BYTE(n) ORDER BY value with the bytes the row holds, not the padded ones", [] {
             std::vector<Setup> s = {{true, "CREATE TABLE @t1 (rid integer NOT NULL, ca byte(4))"}};
             // One byte is stored in a column declared with four. The six rows tie on it, so a
             // comparison with ff 00 00 00 would match none of them and would misjudge where the
             // cursor stands among them.
             for (int rid : {11, 14, 13, 17, 22, 10})
                 s.push_back({false, "INSERT INTO @t1 (rid, ca) VALUES (" + std::to_string(rid) + ", decode('ff', 'hex'))"});
             s.push_back({false, "INSERT INTO @t1 (rid, ca) VALUES (8, NULL)"});
             // The seven rows fit in the first rowset of eight. RELATIVE 12 then aims at row 13,
             // so the cursor has to count on from its first row and end up after the end.
             return Case{.setup = s,
                         .query = {.head = "SELECT ", .items = {"t.rid"}, .from = " FROM @t1 t",
                                   .order = {{"t.ca", "t.ca", " DESC"}}, .identity = {0}},
                         .cursor = {.type = kKeyset, .keysetSize = 10, .rowset = 8},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_RELATIVE, 12)}};
         }},
        {"a column number in the ORDER BY of a join names its column with its table", [] {
             // Both tables have a column rid, so a bare name put in place of the number would be
             // ambiguous. The join keeps all four pairs, ordered by u.rid and then t.rid: (1,1),
             // (2,1), (1,2), (2,2) as t.rid, u.rid. It takes both items to identify a row. From
             // the second pair, RELATIVE 19 goes past the end.
             return Case{.setup = {{true, "CREATE TABLE @t1 (rid integer NOT NULL, ca decimal(12,3))"},
                                   {false, "CREATE TABLE @t2 (rid integer NOT NULL, u integer NOT NULL, UNIQUE (u))"},
                                   {false, "INSERT INTO @t1 VALUES (1, 1), (2, 2)"},
                                   {false, "INSERT INTO @t2 VALUES (1, 10), (2, 20)"}},
                         .query = {.head = "SELECT ", .items = {"t.rid AS v4", "u.rid AS v5"},
                                   .from = " FROM @t1 t INNER JOIN @t2 u ON t.rid < u.rid + 2 AND u.rid < t.rid + 2",
                                   .order = {{"2", "u.rid", ""}, {"1", "t.rid", ""}}, .identity = {0, 1}},
                         .cursor = {.type = kDynamic, .rowset = 1},
                         .steps = {Fetch(SQL_FETCH_FIRST), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_RELATIVE, 19)}};
         }},
        {"a unique index partial to some rows is no key: a keyset-driven cursor scrolls as static and shows every row", [] {
             // The index keeps u unique only among rows with v > 0, so three rows share u = 1 and
             // reading by u would confuse them. Ordered by v the rids run 5, 3, then 2, 1, then 4,
             // 6, and PRIOR returns to 2, 1.
             return Case{.setup = {{false, "CREATE TABLE @t1 (rid integer NOT NULL, u integer NOT NULL, v integer)"},
                                   {false, "CREATE UNIQUE INDEX ON @t1 (u) WHERE v > 0"},
                                   {false, "INSERT INTO @t1 VALUES (1, 1, 10), (2, 1, -1), (3, 1, -2), (4, 2, 20), (5, 2, -3), (6, 3, 30)"}},
                         .query = {.head = "SELECT ", .items = {"t.v", "t.u", "t.rid"}, .from = " FROM @t1 t",
                                   .order = {{"t.v", "t.v", ""}}, .identity = {2}, .grant = 1},
                         .cursor = {.type = kKeyset, .rowset = 2},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_PRIOR)}};
         }},
        {"a unique index over a column and an expression is no key of the column: a dynamic cursor scrolls as static", [] {
             // The index is unique over the pair, while u alone repeats. Descending, u runs 2, 2,
             // 1, 1, and the first rowset ends on the first of the 1s: a step to u < 1 would lose
             // the fourth row. LAST gives the last three rows.
             return Case{.setup = {{false, "CREATE TABLE @t1 (rid integer NOT NULL, u integer NOT NULL, v integer)"},
                                   {false, "CREATE UNIQUE INDEX ON @t1 (u, (v + 0))"},
                                   {false, "INSERT INTO @t1 VALUES (1, 1, 10), (2, 1, 11), (3, 2, 12), (4, 2, 13)"}},
                         .query = {.head = "SELECT ", .items = {"t.rid", "t.u"}, .from = " FROM @t1 t",
                                   .order = {{"t.u", "t.u", " DESC"}}, .identity = {0}, .grant = 1},
                         .cursor = {.type = kDynamic, .rowset = 3},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_LAST)}};
         }},
        {"a comment after the statement that names a row limit does not cut the result short", [] {
             std::vector<Setup> s = {{true, "CREATE TABLE @t1 (rid integer NOT NULL PRIMARY KEY, v long varchar)"}};
             for (int i = 1; i <= 20; ++i)
                 s.push_back({false, "INSERT INTO @t1 VALUES (" + std::to_string(i) + ", 'x')"});
             // Rowsets of 6 over 20 rows give 6, 6, 6 and 2 rows, and LAST rows 15 to 20. A limit
             // of 5 taken from the comment would already show in the first rowset.
             Case c{.setup = s, .query = ById(), .cursor = {.type = kStatic, .rowset = 6},
                    .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT),
                              Fetch(SQL_FETCH_LAST)}};
             // A comment opened by two dashes runs to the end of its line, so text added behind
             // this tail on the same line would be swallowed by it.
             c.query.tail = " -- limit 5";
             return c;
         }},
        {"a keyset-driven cursor finds rows keyed by timestamps outside the years 1 to 9999", [] {
             // The key k is not selected, so no value out of range has to be delivered and each
             // row still there can be read. What is tested is that the keys go back to the server
             // exactly, infinities and BC years included. After the delete, FIRST gives rows 1 to
             // 4 with row 2 marked as gone, and LAST rows 3 to 6.
             return Case{.setup = {{false, "CREATE TABLE @t1 (rid integer NOT NULL, k timestamp NOT NULL PRIMARY KEY)"},
                                   {false, "INSERT INTO @t1 VALUES (1, '-infinity'), (2, '4000-01-01 BC'), (3, '2020-01-01'), "
                                           "(4, '20000-01-01'), (5, 'infinity'), (6, '2020-01-02')"}},
                         .query = {.head = "SELECT ", .items = {"t.rid"}, .from = " FROM @t1 t",
                                   .order = {{"t.rid", "t.rid", ""}}, .identity = {0}},
                         .cursor = {.type = kKeyset, .rowset = 4},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), {'C', 0, 0, 0, "DELETE FROM @t1 WHERE rid = 2"},
                                   Fetch(SQL_FETCH_FIRST), Fetch(SQL_FETCH_LAST)}};
         }},
        {"a dynamic cursor ordered by a timestamp key outside the years 1 to 9999 steps through every row", [] {
             // Descending by k the rids run 5, 4, then 6, 3, then 2, 1, so the rowsets begin or
             // end on infinity, the year 20000, a BC year and minus infinity. From LAST, which
             // begins at the fifth row, -3 starts at the second and gives 4, 6.
             return Case{.setup = {{false, "CREATE TABLE @t1 (rid integer NOT NULL, k timestamp NOT NULL PRIMARY KEY)"},
                                   {false, "INSERT INTO @t1 VALUES (1, '-infinity'), (2, '4000-01-01 BC'), (3, '2020-01-01'), "
                                           "(4, '20000-01-01'), (5, 'infinity'), (6, '2020-01-02')"}},
                         .query = {.head = "SELECT ", .items = {"t.rid"}, .from = " FROM @t1 t",
                                   .order = {{"t.k", "t.k", " DESC"}}, .identity = {0}},
                         .cursor = {.type = kDynamic, .rowset = 2},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_PRIOR),
                                   Fetch(SQL_FETCH_LAST), Fetch(SQL_FETCH_RELATIVE, -3)}};
         }},
        {"dynamic RELATIVE and PRIOR count from the rowset's first row after rows inside the rowset were deleted", [] {
             // LAST gives 10 to 12. With 11 gone, -1 counts from 10 and gives 9, 10, 12; with 10
             // gone too, PRIOR gives 6 to 8. After FIRST and the loss of row 2, moving 3 on from
             // row 1 passes 3 and 4 and gives 5 to 7. Row 2 is back before the final -2, which
             // gives 3 to 5.
             return Case{.setup = Numbered(12), .query = ById(), .cursor = {.type = kDynamic, .rowset = 3},
                         .steps = {Fetch(SQL_FETCH_LAST), {'C', 0, 0, 0, "DELETE FROM @t1 WHERE rid = 11"},
                                   Fetch(SQL_FETCH_RELATIVE, -1), {'C', 0, 0, 0, "DELETE FROM @t1 WHERE rid = 10"},
                                   Fetch(SQL_FETCH_PRIOR), Fetch(SQL_FETCH_FIRST), {'C', 0, 0, 0, "DELETE FROM @t1 WHERE rid = 2"},
                                   Fetch(SQL_FETCH_RELATIVE, 3), {'C', 0, 0, 0, "INSERT INTO @t1 VALUES (2, 2)"},
                                   Fetch(SQL_FETCH_RELATIVE, -2)}};
         }},
        {"PRIOR from after the end of an empty dynamic result stays after the end: the next PRIOR finds a row inserted since", [] {
             // The first PRIOR runs while the result is still empty and must not carry the cursor
             // to before the start, or the second one would find nothing.
             return Case{.setup = {{true, "CREATE TABLE @t1 (rid integer NOT NULL PRIMARY KEY, v integer)"}},
                         .query = ById(), .cursor = {.type = kDynamic, .rowset = 3},
                         .steps = {Fetch(SQL_FETCH_LAST), Fetch(SQL_FETCH_PRIOR), {'C', 0, 0, 0, "INSERT INTO @t1 VALUES (1, 1)"},
                                   Fetch(SQL_FETCH_PRIOR)}};
         }},
        {"a prepared SELECT executed again after a commit, with no close, gives its rows on every cursor type", [] {
             // Do('T', 0) commits and Do('T', 1) rolls back. Both executes are of the no-close
             // form, so the end of the transaction is all that stands between the old cursor and
             // the new one. The fetches after the commit must start over with rows 1 to 3 and then
             // 4 to 6.
             Case c{.setup = Numbered(12), .query = ById(), .cursor = {.type = kStatic, .rowset = 3, .autocommit = false},
                    .steps = {Fetch(SQL_FETCH_NEXT), Do('T', 0), Do('X', 0, 1), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT),
                              Do('T', 1), Do('X', 0, 1), Fetch(SQL_FETCH_NEXT)}};
             return c;
         }},
        {"a keyset-driven cursor executed again after a rollback, with no close, describes its own columns", [] {
             // LAST comes straight after the second execute, so it has to find rows 10 to 12 from
             // the new result and not from anything kept of the old one.
             return Case{.setup = Numbered(12), .query = ById(), .cursor = {.type = kKeyset, .rowset = 3, .autocommit = false},
                         .steps = {Fetch(SQL_FETCH_NEXT), Do('T', 1), Do('X', 0, 1), Fetch(SQL_FETCH_LAST)}};
         }},
        {"dynamic and mixed cursors executed again after a commit of the environment and SQLCloseCursor", [] {
             // Do('T', 2) commits through the environment and Do('K', 0) closes with
             // SQLCloseCursor. The closing PRIOR follows the first rowset of the new result, so it
             // must go before the start.
             return Case{.setup = Numbered(12), .query = ById(), .cursor = {.type = kKeyset, .keysetSize = 4, .rowset = 3},
                         .steps = {Fetch(SQL_FETCH_NEXT), Do('T', 2), Fetch(SQL_FETCH_NEXT), Do('K', 0), Do('X', 0, 1),
                                   Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_PRIOR)}};
         }},
        {"a dynamic cursor granted static over a UNION ordered by a number executes again as static after a commit, "
         "a close, SQLMoreResults and a rollback", [] {
             // The execute is repeated after each way a result can end here: commit, close,
             // SQLMoreResults, rollback and an autocommit switch, every time with no close of its
             // own. Adding 1000 keeps the rows of the two halves distinct, so UNION drops none: 3,
             // 4, 9 and then 1001 to 1004, seven rows, with LAST giving 1003 and 1004.
             return Case{.seed = 112825,
                         .setup = {{false, "CREATE TABLE @t1 (rid integer NOT NULL, u integer, ca timestamp, UNIQUE (u))"},
                                   {false, "INSERT INTO @t1 VALUES (1, 1, '2024-01-01 10:00:00'), (2, NULL, NULL), "
                                           "(3, 3, '2023-05-06 07:08:09'), (4, NULL, '2024-01-01 10:00:00'), (9, 9, NULL)"}},
                         .query = {.head = "SELECT ", .items = {"t.ca AS v1", "t.rid AS v2"},
                                   .from = " FROM @t1 t WHERE t.rid > 2",
                                   .unionPart = " UNION SELECT t.ca, t.rid + 1000 FROM @t1 t WHERE t.rid < 9",
                                   .order = {{"2", "c2", " ASC"}}, .grant = 3},
                         .cursor = {.type = kDynamic, .rowset = 2, .autocommit = false},
                         .steps = {Fetch(SQL_FETCH_NEXT), Do('T', 0), Do('X', 0, 1), Fetch(SQL_FETCH_NEXT), Do('K', 0),
                                   Do('X', 0, 1), Fetch(SQL_FETCH_LAST), Do('M'), Do('X', 0, 1), Fetch(SQL_FETCH_FIRST),
                                   Do('T', 1), Do('X', 0, 1), Fetch(SQL_FETCH_NEXT), Do('A', 1), Do('X', 0, 1),
                                   Fetch(SQL_FETCH_PRIOR)}};
         }},
        {"a dynamic cursor executed again after SQLMoreResults gives its rows", [] {
             return Case{.setup = Numbered(12), .query = ById(), .cursor = {.type = kDynamic, .rowset = 3},
                         .steps = {Fetch(SQL_FETCH_NEXT), Do('M'), Do('X', 0, 1), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT)}};
         }},
        {"an autocommit switch closes the cursor; a switch to the mode it has changes nothing", [] {
             // The cursor starts in autocommit mode, so Do('A', 1) changes nothing and the next
             // fetch goes on to rows 5 to 8. Do('A', 0) is a real switch: the fetch after it finds
             // no open cursor, and it takes a new execute before LAST can give rows 9 to 12.
             return Case{.setup = Numbered(12), .query = ById(), .cursor = {.type = kStatic, .rowset = 4},
                         .steps = {Fetch(SQL_FETCH_NEXT), Do('A', 1), Fetch(SQL_FETCH_NEXT), Do('A', 0),
                                   Fetch(SQL_FETCH_NEXT), Do('K', 1), Do('X', 0, 1), Fetch(SQL_FETCH_LAST)}};
         }},
        {"an execute on a cursor not fetched from is refused (24000) and leaves it open", [] {
             // The fetches around the refused executes prove the cursor untouched: they go on with
             // rows 1 to 3 and then 4 to 6 and do not start again. The last execute is tried with
             // the cursor after its end, a third state next to unread and on a row.
             return Case{.setup = Numbered(12), .query = ById(), .cursor = {.type = kKeyset, .rowset = 3},
                         .steps = {Do('X', 0, 1), Fetch(SQL_FETCH_NEXT), Do('X', 0, 1), Fetch(SQL_FETCH_NEXT),
                                   Fetch(SQL_FETCH_LAST), Fetch(SQL_FETCH_NEXT), Do('X', 0, 1)}};
         }},
        {"a mixed cursor asked with bookmarks is keyset-driven and fetches by them", [] {
             // NEXT gives rows 5 to 8, which would straddle the edge of a keyset of 6, and
             // ABSOLUTE 7 starts beyond it. With bookmarks the whole result is keyed, so neither
             // may be treated differently.
             return Case{.setup = Numbered(12), .query = ById(),
                         .cursor = {.type = kKeyset, .keysetSize = 6, .rowset = 4, .bookmarks = true},
                         .steps = {Fetch(SQL_FETCH_FIRST), Fetch(SQL_FETCH_NEXT), {'B', 0, 3, 1, ""}, Fetch(SQL_FETCH_ABSOLUTE, 7)}};
         }},
        {"SQLExtendedFetch reads SQL_ROWSET_SIZE rows, SQLFetchScroll SQL_ATTR_ROW_ARRAY_SIZE ones", [] {
             // SQL_ROWSET_SIZE is 5 and the array size 2, so the row counts tell which one was
             // used: rows 1 to 5 and 6 to 10, and after the new execute rows 1 to 2 and 3 to 4.
             // The two functions may not be mixed on one open cursor, so the fetch that changes
             // over in either direction is refused; Do('X') closes first and frees the choice.
             return Case{.setup = Numbered(20), .query = ById(), .cursor = {.type = kStatic, .rowset = 2},
                         .steps = {Do('S', 5), Extended(SQL_FETCH_NEXT), Extended(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT),
                                   Do('X'), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Extended(SQL_FETCH_NEXT)}};
         }},
        {"after a fetch that failed, either fetch function may read the cursor", [] {
             // Do('S', 1) makes row 2, which cannot be read, the whole rowset, so that the fetch
             // itself fails. With a larger size one good row would make it succeed and tie the
             // cursor to SQLExtendedFetch.
             return OutOfRange({.type = kStatic, .rowset = 2}, "t.rid",
                               {Do('S', 1), Extended(SQL_FETCH_ABSOLUTE, 2), Fetch(SQL_FETCH_NEXT), Extended(SQL_FETCH_NEXT),
                                Fetch(SQL_FETCH_NEXT)});
         }},
        {"SQLExtendedFetch ABSOLUTE 0 on a cursor an autocommit switch closed is before the start, the next fetch refused", [] {
             return Case{.setup = Numbered(12), .query = ById(), .cursor = {.type = kStatic, .rowset = 4},
                         .steps = {Do('A', 0), Extended(SQL_FETCH_ABSOLUTE, 0), Extended(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT)}};
         }},
        {"a forward-only cursor read by SQLExtendedFetch numbers its rows", [] {
             // The rowsets hold rows 1 to 3, 4 to 6 and 7, so numbering has to go on across
             // rowsets and through a short one. The rowset of 1 plays no part, since
             // SQLExtendedFetch goes by the 3 set in the first step.
             return Case{.setup = Numbered(7), .query = ById(), .cursor = {.type = SQL_CURSOR_FORWARD_ONLY, .rowset = 1},
                         .steps = {Do('S', 3), Extended(SQL_FETCH_NEXT), Extended(SQL_FETCH_NEXT), Extended(SQL_FETCH_NEXT),
                                   Extended(SQL_FETCH_NEXT)}};
         }},
        {"SQL_ATTR_MAX_ROWS changed on an open dynamic cursor applies from the next execute", [] {
             // Do('N', 3) sets SQL_ATTR_MAX_ROWS. On the open cursor LAST must still give rows 24
             // and 25; after the new execute it gives rows 2 and 3.
             return Case{.setup = Numbered(25), .query = ById(), .cursor = {.type = kDynamic, .rowset = 2},
                         .steps = {Fetch(SQL_FETCH_FIRST), Do('N', 3), Fetch(SQL_FETCH_LAST), Fetch(SQL_FETCH_NEXT), Do('X'),
                                   Fetch(SQL_FETCH_LAST), Fetch(SQL_FETCH_NEXT)}};
         }},
        {"SQL_ATTR_MAX_ROWS set lower on an open keyset-driven or mixed cursor leaves the rows read by their keys whole", [] {
             // The limit of 7 is chosen below the rowset of 10: applied to the read by keys, it
             // would cut the first rowset to 7 rows. The open cursor must give rows 1 to 10 and
             // then 11 and 12; after the new execute the result is rows 1 to 7.
             return Case{.setup = Numbered(12), .query = ById(), .cursor = {.type = kKeyset, .rowset = 10},
                         .steps = {Do('N', 7), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_FIRST), Do('X'),
                                   Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_LAST)}};
         }},
        {"a forward-only cursor whose rows all came with its execute holds nothing, at rowset sizes 2 to 7", [] {
             std::vector<Step> steps;
             // Each round sets the size and then executes again, so that it starts at row 1. At
             // sizes 2 and 3 two fetches leave rows undelivered, at 4 to 6 they reach the last
             // row, and at 7 the second one meets the end; in all of them nothing may be held.
             for (int rowset = 2; rowset <= 7; ++rowset) {
                 steps.push_back(Rowset(rowset));
                 steps.push_back(Do('X'));
                 steps.push_back(Fetch(SQL_FETCH_NEXT));
                 steps.push_back(Fetch(SQL_FETCH_NEXT));
             }
             // TRUNCATE needs the table to itself, so a cursor that still held it would stand in
             // its way. It runs before the last fetch, while the statement has not been closed.
             steps.push_back({'D', 0, 0, 0, "TRUNCATE @t1"});
             steps.push_back(Fetch(SQL_FETCH_NEXT));
             return Case{.setup = Numbered(7), .query = ById(),
                         .cursor = {.type = SQL_CURSOR_FORWARD_ONLY, .rowset = 1, .watchLocks = true}, .steps = steps};
         }},
        {"a forward-only cursor over more rows than its first batch holds its table until its end or its close", [] {
             // The first batch is 100 rows, so row 101 is the one that keeps the cursor holding
             // its table. The first run reads to the end to let go, the second is closed after 50
             // rows. With the limit at 60 the third run fits in the batch, so nothing should be
             // held even while rows 51 to 60 are unread.
             return Case{.setup = Numbered(101), .query = ById(),
                         .cursor = {.type = SQL_CURSOR_FORWARD_ONLY, .rowset = 50, .watchLocks = true},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT),
                                   Do('X'), Fetch(SQL_FETCH_NEXT), Do('K', 0), Do('N', 60), Do('X'), Fetch(SQL_FETCH_NEXT),
                                   Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT)}};
         }},
        {"a forward-only cursor whose block read past its first batch reached the end holds nothing", [] {
             // The first fetch takes exactly the batch of 100 and leaves two rows. With the size
             // at 1, the block read for row 101 also reaches row 102, so the table must be free
             // while row 102 is still to be delivered.
             return Case{.setup = Numbered(102), .query = ById(),
                         .cursor = {.type = SQL_CURSOR_FORWARD_ONLY, .rowset = 100, .watchLocks = true},
                         .steps = {Fetch(SQL_FETCH_NEXT), Rowset(1), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT),
                                   Fetch(SQL_FETCH_NEXT)}};
         }},
        {"a forward-only cursor read a row at a time holds nothing once its block reached the end of its first batch", [] {
             // A result of exactly the first batch: 50 rows, then a block from
             // row 51; again from the start, a block of rows 61 to 100.
             std::vector<Step> steps = {Fetch(SQL_FETCH_NEXT), Rowset(1), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Do('X')};
             // 62 fetches go two rows into the block that begins at row 61, so the checks cover
             // the fetch that reads the block and one served from it, with rows 63 to 100 still
             // undelivered.
             for (int i = 0; i < 62; ++i)
                 steps.push_back(Fetch(SQL_FETCH_NEXT));
             return Case{.setup = Numbered(100), .query = ById(),
                         .cursor = {.type = SQL_CURSOR_FORWARD_ONLY, .rowset = 50, .watchLocks = true}, .steps = steps};
         }},
        {"a long RELATIVE move of a dynamic cursor over a nullable ordering passes from the values to the NULLs", [] {
             // Values end at row 12. From row 6, a move of 14 passes the six values left and eight
             // NULLs and lands on row 20; from row 1, 25 lands on row 26. Comparing with v alone
             // cannot count across that change, since NULL is neither above nor below a value. A
             // move of 40 passes the end, and PRIOR gives rows 28 to 30.
             return Case{.setup = NullableTail(30, 12), .query = ByNullable(), .cursor = {.type = kDynamic, .rowset = 3},
                         .steps = {Fetch(SQL_FETCH_FIRST), Fetch(SQL_FETCH_RELATIVE, 5), Fetch(SQL_FETCH_RELATIVE, 14),
                                   Fetch(SQL_FETCH_FIRST), Fetch(SQL_FETCH_RELATIVE, 25), Fetch(SQL_FETCH_NEXT),
                                   Fetch(SQL_FETCH_FIRST), Fetch(SQL_FETCH_RELATIVE, 40), Fetch(SQL_FETCH_PRIOR)}};
         }},
        {"a long RELATIVE move of a mixed cursor over a nullable ordering passes from the values to the NULLs", [] {
             // A move of 11 from row 1 leaves the keyset of 4 and lands on row 12, so the rowset
             // holds the last value and the first two NULLs, and NEXT has to step from a NULL to
             // rows 15 to 17. A move of 27 gives rows 28 to 30, and PRIOR rows 25 to 27.
             return Case{.setup = NullableTail(30, 12), .query = ByNullable(),
                         .cursor = {.type = kKeyset, .keysetSize = 4, .rowset = 3},
                         .steps = {Fetch(SQL_FETCH_FIRST), Fetch(SQL_FETCH_RELATIVE, 11), Fetch(SQL_FETCH_NEXT),
                                   Fetch(SQL_FETCH_FIRST), Fetch(SQL_FETCH_RELATIVE, 27), Fetch(SQL_FETCH_PRIOR)}};
         }},
        {"the row count of a static or keyset-driven cursor stays after a fetch past either end", [] {
             // The cursor passes the end once and stands before the start by two routes, ABSOLUTE
             // 0 and PRIOR. The count must remain 25 at each of these, although no rows are
             // returned there.
             return Case{.setup = Numbered(25), .query = ById(), .cursor = {.type = kKeyset, .rowset = 1},
                         .steps = {Fetch(SQL_FETCH_LAST), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_FIRST),
                                   Fetch(SQL_FETCH_ABSOLUTE, 0), Fetch(SQL_FETCH_PRIOR), Extended(SQL_FETCH_NEXT)}};
         }},
        {"a mixed cursor fetches ABSOLUTE from either end, 0 before the start", [] {
             // ABSOLUTE 4 gives rows 4 to 6 across the edge of the keyset of 5. Negative offsets
             // count from the end: -4 is row 25 - 4 + 1 = 22, and -2 leaves a short rowset of rows
             // 24 and 25. 26 is one past the last row and goes after the end, from where PRIOR
             // gives rows 23 to 25; -27 goes before the start.
             return Case{.setup = Numbered(25), .query = ById(), .cursor = {.type = kKeyset, .keysetSize = 5, .rowset = 3},
                         .steps = {Fetch(SQL_FETCH_ABSOLUTE, 4), Fetch(SQL_FETCH_RELATIVE, 3), Fetch(SQL_FETCH_ABSOLUTE, -4),
                                   Fetch(SQL_FETCH_ABSOLUTE, 0), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_ABSOLUTE, 26),
                                   Fetch(SQL_FETCH_PRIOR), Fetch(SQL_FETCH_ABSOLUTE, -27), Fetch(SQL_FETCH_ABSOLUTE, -2)}};
         }},
        {"a dynamic cursor fetches ABSOLUTE from either end, 0 before the start", [] {
             // -2 and 24 name the same row from the two ends, so both must give rows 24 and 25,
             // and NEXT from there passes the end. -30 and 30 overshoot on either side, and PRIOR
             // shows that the cursor ended after the last row by giving rows 23 to 25.
             return Case{.setup = Numbered(25), .query = ById(), .cursor = {.type = kDynamic, .rowset = 3},
                         .steps = {Fetch(SQL_FETCH_ABSOLUTE, 0), Fetch(SQL_FETCH_ABSOLUTE, 2), Fetch(SQL_FETCH_NEXT),
                                   Fetch(SQL_FETCH_ABSOLUTE, -2), Fetch(SQL_FETCH_ABSOLUTE, 24), Fetch(SQL_FETCH_NEXT),
                                   Fetch(SQL_FETCH_ABSOLUTE, -30), Fetch(SQL_FETCH_ABSOLUTE, 30), Fetch(SQL_FETCH_PRIOR)}};
         }},
        {"a SELECT for several parameter sets is forward-only on every cursor type, each set's result in turn", [] {
             Query q = ById();
             q.from = " FROM @t1 t WHERE t.rid <= ?";
             // The sets select 2, 5 and 9 rows, so the limit of 4 lies above the first result and
             // below the other two. The number of sets here must agree with paramSets.
             q.params = {{2}, {5}, {9}};
             return Case{.setup = Numbered(10), .query = q,
                         .cursor = {.type = kKeyset, .keysetSize = 4, .rowset = 2, .maxRows = 4, .paramSets = 3}};
         }},
        {"a SELECT for several parameter sets executed directly on a static cursor gives every set's rows", [] {
             Query q = ById();
             q.from = " FROM @t1 t WHERE t.rid > ?";
             // The sets select three rows, all ten rows and none. An empty result comes last and
             // the longest lies between the two others, so no set's size can pass for another's.
             q.params = {{7}, {-1}, {12}};
             return Case{.setup = Numbered(10), .query = q,
                         .cursor = {.type = kStatic, .rowset = 3, .prepare = false, .paramSets = 3}};
         }},
        {"a forward-only cursor's fixed bookmarks are the rows' places, and so is the row positioned on", [] {
             // A place is counted from the start of the result, not of the rowset: position 2 in
             // the first rowset is row 2, but position 1 in the second is row 4.
             return Case{.setup = Numbered(7), .query = ById(),
                         .cursor = {.type = SQL_CURSOR_FORWARD_ONLY, .rowset = 3, .bookmarks = true, .fixedBookmarks = true},
                         .steps = {Fetch(SQL_FETCH_NEXT), Do('P', 2), Fetch(SQL_FETCH_NEXT), Do('P', 0), Do('P', 1),
                                   Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT)}};
         }},
        {"a forward-only cursor's variable bookmarks are the rows' places, a row at a time too", [] {
             // The size drops to 1 after rows 1 and 2, so the places must go on as 3, 4 and 5 and
             // not be worked out from the rowset size. The last fetches go past the end.
             return Case{.setup = Numbered(5), .query = ById(),
                         .cursor = {.type = SQL_CURSOR_FORWARD_ONLY, .rowset = 2, .bookmarks = true},
                         .steps = {Fetch(SQL_FETCH_NEXT), Rowset(1), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT),
                                   Do('P', 0), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT)}};
         }},
        {"a keyset-driven cursor positioned on a deleted row has no row number (HY109), on the others their places", [] {
             // Row 5 is deleted before its rowset is first read, so the second rowset is row 4, a
             // gap and row 6. Position 1 is row 4 and position 2 has no number. After PRIOR the
             // same position 2 is row 2 and must have its number again.
             return Case{.setup = Numbered(6), .query = ById(), .cursor = {.type = kKeyset, .rowset = 3},
                         .steps = {Fetch(SQL_FETCH_NEXT), {'C', 0, 0, 0, "DELETE FROM @t1 WHERE rid = 5"},
                                   Fetch(SQL_FETCH_NEXT), Do('P', 1), Do('P', 2), Do('P', 0), Fetch(SQL_FETCH_PRIOR),
                                   Do('P', 2)}};
         }},
        {"a forward-only cursor whose rows fitted its first batch under manual commit, executed again in autocommit "
         "mode over more rows, holds its transaction", [] {
             // The first execute finds 99 rows, within a batch of 100; the two rows inserted make
             // 101, one more than fits. What was learned about the statement at the first execute
             // must therefore not be taken as true for the later ones.
             return Case{.setup = Numbered(99), .query = ById(),
                         .cursor = {.type = SQL_CURSOR_FORWARD_ONLY, .rowset = 2, .prepare = true, .autocommit = false,
                                    .watchLocks = true},
                         .steps = {{'C', 1, 0, 0, "INSERT INTO @t1 VALUES (100, 100), (101, 101)"}, {'A', 1, 0, 1, ""},
                                   {'X', 1, 0, 1, ""}, Fetch(SQL_FETCH_NEXT), {'X', 1, 0, 1, ""}, Fetch(SQL_FETCH_NEXT)}};
         }},
        {"a select list naming its items after the table's key and columns runs on every cursor type, "
         "the key's name on another column, names swapped, two items of one name, ORDER BY a position and an alias",
         [] {
             // In an ORDER BY, a bare name that matches an output column means that column, so
             // "rid" here orders by t.v, as the second text of the entry records. The identity is
             // item 1, since t.rid is selected under the name v. The rowsets are 6 and 5, then 2
             // and 1 for LAST, then 4 and 3.
             return Case{.setup = Numbered(6),
                         .query = {.head = "SELECT ", .items = {"t.v AS rid", "t.rid AS v"}, .from = " FROM @t1 t",
                                   .order = {{"rid", "t.v", " DESC"}, {"2", "t.rid", ""}}, .identity = {1}, .grant = 4},
                         .cursor = {.type = kKeyset, .rowset = 2},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_LAST), Fetch(SQL_FETCH_PRIOR)}};
         }},
        {"a static cursor with values concurrency over an item named after the key, autocommit off", [] {
             // Two items are called rid, so ordering by that name would be ambiguous and the
             // position is used. Descending, the first rowset is rows 5 and 4 and LAST gives 2 and
             // 1. The commit is followed by an execute that closes first.
             return Case{.setup = Numbered(5),
                         .query = {.head = "SELECT ", .items = {"t.rid", "t.v AS rid"}, .from = " FROM @t1 t",
                                   .order = {{"1", "t.rid", " DESC"}}, .identity = {0}, .grant = 4},
                         .cursor = {.type = kStatic, .rowset = 2, .autocommit = false,
                                    .concurrency = SQL_CONCUR_VALUES},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_LAST), Do('T', 0), Do('X', 0)}};
         }},
        {"a keyset-driven cursor over the key and a column under the key's name, ordered by a position, "
         "autocommit on and off", [] {
             // Do('A', 0) ends the cursor in the middle of the case, and the execute opens it anew
             // with autocommit off. PRIOR on the unread cursor finds nothing, and FIRST then gives
             // rows 1 and 2.
             return Case{.setup = Numbered(5),
                         .query = {.head = "SELECT ", .items = {"t.rid", "t.v AS rid"}, .from = " FROM @t1 t",
                                   .order = {{"1", "t.rid", ""}}, .identity = {0}, .grant = 4},
                         .cursor = {.type = kKeyset, .rowset = 2},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_LAST), Do('A', 0), Do('X', 0),
                                   Fetch(SQL_FETCH_PRIOR), Fetch(SQL_FETCH_FIRST)}};
         }},
        {"a static cursor with values concurrency over names swapped with a column's, ordered by a position, "
         "executed again", [] {
             // The key k is not in the select list, and each of the two selected columns goes
             // under the other's name, so neither key nor columns can be found by output name. The
             // first parameter excludes no row and gives rowsets of 3 and 1. Do('X', 1) takes the
             // second, which drops row 3, and LAST gives rows 1, 2 and 4.
             return Case{.setup = {{false, "CREATE TABLE @t1 (rid integer NOT NULL, k serial, cc varchar(10), PRIMARY KEY (k))"},
                                   {false, "INSERT INTO @t1 (rid, cc) VALUES (1, 'c'), (2, 'x'), (3, 'a'), (4, 'b')"}},
                         .query = {.head = "SELECT ", .items = {"t.rid AS cc", "t.cc AS rid"},
                                   .from = " FROM @t1 t WHERE t.rid <> ?", .order = {{"1", "t.rid", ""}},
                                   .identity = {0}, .params = {{0}, {3}}, .grant = 4},
                         .cursor = {.type = kStatic, .rowset = 3, .concurrency = SQL_CONCUR_VALUES},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Do('X', 1), Fetch(SQL_FETCH_LAST)}};
         }},
        {"a keyset-driven cursor with lock concurrency, autocommit off, over an alias equal to another selected "
         "column's name, ordered by positions", [] {
             // The alias ce stands for cd, while position 3 is the real ce. Rows 2 and 3 tie on
             // ce, so the second position is needed to order them. LAST gives rows 2 and 3, FIRST
             // rows 1 and 2.
             return Case{.setup = {{true, "CREATE TABLE @t1 (rid integer NOT NULL, u integer, cd integer, ce integer, UNIQUE (u))"},
                                   {false, "INSERT INTO @t1 VALUES (1, 10, 5, 1), (2, 20, 6, 2), (3, 30, 7, 2)"}},
                         .query = {.head = "SELECT ", .items = {"t.rid", "t.cd AS ce", "t.ce"}, .from = " FROM @t1 t",
                                   .order = {{"3", "t.ce", ""}, {"1", "t.rid", ""}}, .identity = {0}, .grant = 4},
                         .cursor = {.type = kKeyset, .rowset = 2, .autocommit = false, .concurrency = SQL_CONCUR_LOCK},
                         .steps = {Fetch(SQL_FETCH_LAST), Fetch(SQL_FETCH_FIRST)}};
         }},
        {"a dynamic cursor over an expression named after the key, with lock concurrency", [] {
             // The qualified t.rid orders by the table's column; the bare name would fit both
             // items. The step from rows 1 and 2 to rows 3 and 4 must use the key's value 2 and
             // not the doubled 4 under the same name.
             return Case{.setup = Numbered(5),
                         .query = {.head = "SELECT ", .items = {"t.rid", "t.rid * 2 AS rid"}, .from = " FROM @t1 t",
                                   .order = {{"t.rid", "t.rid", ""}}, .identity = {0}, .grant = 4},
                         .cursor = {.type = kDynamic, .rowset = 2, .concurrency = SQL_CONCUR_LOCK},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_FIRST)}};
         }},
        {"a SELECT without FROM scrolls as static on a keyset-driven cursor (01S02)", [] {
             // The query reads no table, so there is no key to keep, and with a single row neither
             // order nor identity is given. FIRST must return the same row as NEXT, which a cursor
             // that could not scroll would refuse.
             return Case{.setup = Numbered(1),
                         .query = {.head = "SELECT ", .items = {"1 AS v1", "upper('a') AS v2"}, .grant = 1},
                         .cursor = {.type = kKeyset, .rowset = 1},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_FIRST)}};
         }},
        {"a UNION scrolls as static on a dynamic cursor (01S02)", [] {
             // The order is named c1 because the result of a UNION belongs to neither table
             // reference. The halves give 2 to 4 and 1001 to 1004; descending, the first rowset is
             // 1004 to 1002 and LAST gives 4, 3, 2.
             return Case{.setup = Numbered(4),
                         .query = {.head = "SELECT ", .items = {"t.rid AS v1"}, .from = " FROM @t1 t WHERE t.rid > 1",
                                   .unionPart = " UNION SELECT t.rid + 1000 FROM @t1 t",
                                   .order = {{"1", "c1", " DESC"}}, .grant = 2},
                         .cursor = {.type = kDynamic, .rowset = 3},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_LAST)}};
         }},
        {"VALUES on a mixed cursor scrolls as static (01S02)", [] {
             // The parts are joined as text: the head opens the first row's parenthesis, and
             // unionPart closes it before adding two more rows. Ordered by the first column the
             // keys are 1, 2, 3, so LAST gives 2 and 3 with the NULL first.
             return Case{.setup = Numbered(1),
                         .query = {.head = "VALUES (", .items = {"1", "'a'"}, .unionPart = "), (3, 'c'), (2, NULL)",
                                   .order = {{"1", "c1", ""}}, .grant = 1},
                         .cursor = {.type = kKeyset, .keysetSize = 3, .rowset = 2},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_PRIOR), Fetch(SQL_FETCH_LAST)}};
         }},
        {"a common table expression scrolls as static on a keyset-driven cursor (01S02)", [] {
             // The outer FROM names w and not the table itself, so the key of the table beneath is
             // not available to fetch rows by. The four rows come as 1 to 3 and then 4.
             return Case{.setup = Numbered(4),
                         .query = {.head = "WITH w AS (SELECT * FROM @t1) SELECT ", .items = {"t.rid", "t.v AS rid"},
                                   .from = " FROM w t", .order = {{"1", "t.rid", ""}}, .identity = {0}, .grant = 1},
                         .cursor = {.type = kKeyset, .rowset = 3},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT)}};
         }},
        {"an aggregate without GROUP BY on a dynamic cursor", [] {
             return Case{.setup = Numbered(4),
                         .query = {.head = "SELECT ", .items = {"count(*) AS v1", "max(t.rid) AS v2"},
                                   .from = " FROM @t1 t", .grant = 1},
                         .cursor = {.type = kDynamic, .rowset = 1},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT)}};
         }},
        {"an ORDER BY the position of an expression scrolls as static on a keyset-driven cursor (01S02)", [] {
             // 10 - v falls as rid rises, so the rows come in the reverse of the key's order: 5
             // and 4 first, 2 and 1 for LAST, then 4 and 3. Rows given in key order would show at
             // once.
             return Case{.setup = Numbered(5),
                         .query = {.head = "SELECT ", .items = {"t.rid", "10 - t.v AS d"}, .from = " FROM @t1 t",
                                   .order = {{"2", "10 - t.v", ""}}, .identity = {0}, .grant = 4},
                         .cursor = {.type = kKeyset, .rowset = 2},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_LAST), Fetch(SQL_FETCH_PRIOR)}};
         }},
        {"an ORDER BY the position of an expression on a static cursor with row-version concurrency, "
         "autocommit off", [] {
             // The alias rid covers an expression while the real t.rid is the second item, hence
             // identity 1. The position must order by v * 2 descending, giving rows 5, 4 and then
             // 3, 2. The last FIRST follows a commit with no execute between them.
             return Case{.setup = Numbered(5),
                         .query = {.head = "SELECT ", .items = {"t.v * 2 AS rid", "t.rid"}, .from = " FROM @t1 t",
                                   .order = {{"1", "t.v * 2", " DESC"}}, .identity = {1}, .grant = 4},
                         .cursor = {.type = kStatic, .rowset = 2, .autocommit = false,
                                    .concurrency = SQL_CONCUR_ROWVER},
                         .steps = {Fetch(SQL_FETCH_NEXT), Fetch(SQL_FETCH_NEXT), Do('T', 0), Fetch(SQL_FETCH_FIRST)}};
         }},
    };
    return table;
}

}  // namespace chk
