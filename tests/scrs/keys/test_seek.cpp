// The generated keyset, refetch, key refetch and seek statements, compared
// with blanks collapsed.

#include "scrs/keys/ks_keys.h"
#include "scrs/keys/ks_keyset.h"
#include "scrs/keys/ks_seek.h"
#include "scrs/scs_object.h"
#include "scrs/sql/da_array.h"
#include "scrs/sql/scr_analysis.h"
#include "shared/dataset.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs of blanks become one; no blank after "(" or before ")" and ",".
std::string Collapse(const std::string &text)
{
    std::string out;
    for (char c : text) {
        // The last character written to out is the only state. Testing for an empty out also drops
        // leading blanks, and text inside quoted literals is collapsed the same way.
        if (c == ' ' && (out.empty() || out.back() == ' ' || out.back() == '('))
            continue;
        // At most one blank can be waiting here, so one pop is enough: "( id ,  ? )" becomes "(id,
        // ?)".
        if ((c == ')' || c == ',') && !out.empty() && out.back() == ' ')
            out.pop_back();
        out += c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// One key column as a test writes it. orderByMark is the 1-based position of the ORDER BY item
// that already names the column, or 0 if none does. An empty alias or schema means there is none.
struct Key {
    std::string column, table, alias = {}, schema = {};
    uint8_t orderByMark = 0;
};

// A keyset with the given key columns, freed with the object.
struct Keyset {
    // The destructor frees this, so the code under test only borrows the pointer and must not be
    // handed it beyond the life of the Keyset.
    KSD *ksd = nullptr;
    Keyset(std::vector<Key> keys, uint8_t tableCount = 1)
    {
        KSD_Alloc(&ksd);
        ksd->keyDescs = DA_Create(sizeof(COLDESC));
        ksd->tableCount = tableCount;
        for (const Key &k : keys) {
            // Value-initialised, so every descriptor field that is not set below stays zero.
            COLDESC d{};
            KS_CopyName(d.column, k.column);
            KS_CopyName(d.table, k.table);
            KS_CopyName(d.alias, k.alias);
            KS_CopyName(d.schema, k.schema);
            d.orderByMark = k.orderByMark;
            DA_Append(ksd->keyDescs, &d);
        }
    }
    ~Keyset() { KSD_Free(&ksd); }
};

// Input and expected texts for one statement. Both refetch texts are for two key sets, which is
// why each key column shows two markers. A maxOrderBy of 0 sets no limit on the ORDER BY items.
struct StatementCase {
    const char *name;
    std::string sql;
    std::vector<Key> keys;
    uint8_t tableCount;
    uint32_t maxOrderBy;
    std::string keyset, refetch2, keyRefetch2;
};

// A single key column gives an IN list, several give one AND group per key set joined by OR. The
// statement's own condition follows in brackets, so that an OR inside it could not escape the key
// condition. With two tables the columns are qualified, by the alias if there is one. Key columns
// not yet ordered by are appended to ORDER BY as tie-breakers; in the capped case v, k1, k2 is cut
// after two items, yet k2 stays in the select list.
const StatementCase kStatements[] = {
    {"single table", "SELECT id, name FROM t", {{"id", "t"}}, 1, 0,
     "SELECT id FROM t ORDER BY id",
     "SELECT id, name, id FROM t WHERE (id IN (?, ?)) ORDER BY id",
     "SELECT id FROM t WHERE (id IN (?, ?)) ORDER BY id"},
    {"where and descending order", "SELECT a, b FROM t WHERE a > 5 ORDER BY name DESC", {{"k1", "t"}, {"k2", "t"}},
     1, 0,
     "SELECT k1, k2 FROM t WHERE a > 5 ORDER BY name DESC, k1, k2",
     "SELECT a, b, k1, k2 FROM t WHERE (k1 = ? AND k2 = ? OR k1 = ? AND k2 = ?) AND (a > 5) ORDER BY name DESC, k1, k2",
     "SELECT k1, k2 FROM t WHERE (k1 = ? AND k2 = ? OR k1 = ? AND k2 = ?) AND (a > 5) ORDER BY name DESC, k1, k2"},
    {"aliases of a join", "SELECT x.a, y.b FROM t1 x, t2 y WHERE x.id = y.id",
     {{"tid", "t1", "x"}, {"\"id\"", "t2", "y"}}, 2, 0,
     "SELECT x.tid, y.\"id\" FROM t1 x, t2 y WHERE x.id = y.id ORDER BY x.tid, y.\"id\"",
     "SELECT x.a, y.b, x.tid, y.\"id\" FROM t1 x, t2 y "
     "WHERE (x.tid = ? AND y.\"id\" = ? OR x.tid = ? AND y.\"id\" = ?) AND "
     "(x.id = y.id) ORDER BY x.tid, y.\"id\"",
     "SELECT x.tid, y.\"id\" FROM t1 x, t2 y WHERE (x.tid = ? AND y.\"id\" = ? OR x.tid = ? AND y.\"id\" = ?) AND "
     "(x.id = y.id) ORDER BY x.tid, y.\"id\""},
    {"schema qualified tables", "SELECT * FROM s.t1, t2", {{"a", "t1", "", "s"}, {"b", "t2"}}, 2, 0,
     "SELECT s.t1.a, t2.b FROM s.t1, t2 ORDER BY s.t1.a, t2.b",
     "SELECT *, s.t1.a, t2.b FROM s.t1, t2 WHERE (s.t1.a = ? AND t2.b = ? OR s.t1.a = ? AND t2.b = ?) "
     "ORDER BY s.t1.a, t2.b",
     "SELECT s.t1.a, t2.b FROM s.t1, t2 WHERE (s.t1.a = ? AND t2.b = ? OR s.t1.a = ? AND t2.b = ?) "
     "ORDER BY s.t1.a, t2.b"},
    {"quoted names with quotes inside", "SELECT \"we\"\"ird\" FROM \"ta\"\"b\"", {{"\"i\"\"d\"", "\"ta\"\"b\""}}, 1, 0,
     "SELECT \"i\"\"d\" FROM \"ta\"\"b\" ORDER BY \"i\"\"d\"",
     "SELECT \"we\"\"ird\", \"i\"\"d\" FROM \"ta\"\"b\" WHERE (\"i\"\"d\" IN (?, ?)) ORDER BY \"i\"\"d\"",
     "SELECT \"i\"\"d\" FROM \"ta\"\"b\" WHERE (\"i\"\"d\" IN (?, ?)) ORDER BY \"i\"\"d\""},
    {"underscore names", "SELECT a_b FROM a_b WHERE a_b LIKE 'x_%'", {{"\"k_1\"", "a_b"}}, 1, 0,
     "SELECT \"k_1\" FROM a_b WHERE a_b LIKE 'x_%' ORDER BY \"k_1\"",
     "SELECT a_b, \"k_1\" FROM a_b WHERE (\"k_1\" IN (?, ?)) AND (a_b LIKE 'x_%') ORDER BY \"k_1\"",
     "SELECT \"k_1\" FROM a_b WHERE (\"k_1\" IN (?, ?)) AND (a_b LIKE 'x_%') ORDER BY \"k_1\""},
    {"key already ordered", "SELECT id, v FROM t ORDER BY id DESC", {{"id", "t", "", "", 1}, {"k2", "t"}}, 1, 0,
     "SELECT id, k2 FROM t ORDER BY id DESC, k2",
     "SELECT id, v, id, k2 FROM t WHERE (id = ? AND k2 = ? OR id = ? AND k2 = ?) ORDER BY id DESC, k2",
     "SELECT id, k2 FROM t WHERE (id = ? AND k2 = ? OR id = ? AND k2 = ?) ORDER BY id DESC, k2"},
    {"capped ORDER BY", "SELECT v FROM t ORDER BY v", {{"k1", "t"}, {"k2", "t"}}, 1, 2,
     "SELECT k1, k2 FROM t ORDER BY v, k1",
     "SELECT v, k1, k2 FROM t WHERE (k1 = ? AND k2 = ? OR k1 = ? AND k2 = ?) ORDER BY v, k1",
     "SELECT k1, k2 FROM t WHERE (k1 = ? AND k2 = ? OR k1 = ? AND k2 = ?) ORDER BY v, k1"},
};

// The same text variable goes through all three calls, so each builder has to replace its content
// rather than append to it.
TEST(KeyStatements, KeysetRefetchAndKeyRefetch)
{
    for (const StatementCase &c : kStatements) {
        SCOPED_TRACE(c.name);
        Keyset keys(c.keys, c.tableCount);
        std::string text;
        // A failed ASSERT leaves the whole test, so later cases do not run; a failed EXPECT only
        // records the mismatch and goes on.
        ASSERT_EQ(KS_KeysetStatement(c.sql.c_str(), keys.ksd, c.maxOrderBy, text), 0u);
        EXPECT_EQ(Collapse(text), c.keyset);
        ASSERT_EQ(KS_RefetchStatement(c.sql.c_str(), keys.ksd, c.maxOrderBy, 2, text), 0u);
        EXPECT_EQ(Collapse(text), c.refetch2);
        ASSERT_EQ(KS_KeyRefetchStatement(c.sql.c_str(), keys.ksd, c.maxOrderBy, 2, text), 0u);
        EXPECT_EQ(Collapse(text), c.keyRefetch2);
    }
}

// Two return codes are told apart: 68 for a statement without a usable select list and table, 15
// for unusable arguments, here a keyset with no key columns, a count of zero key sets and a null
// statement.
TEST(KeyStatements, FailuresAreReported)
{
    Keyset keys(std::vector<Key>{{"id", "t"}});
    Keyset none(std::vector<Key>{});
    std::string text;
    EXPECT_EQ(KS_KeysetStatement("SELECT FROM WHERE", keys.ksd, 0, text), 68u);
    EXPECT_EQ(KS_KeysetStatement("SELECT a FROM t", none.ksd, 0, text), 15u);
    EXPECT_EQ(KS_RefetchStatement("SELECT a FROM t", keys.ksd, 0, 0, text), 15u);
    EXPECT_EQ(KS_KeysetStatement(nullptr, keys.ksd, 0, text), 15u);
}

// ORDERDESC items for the seek.
struct OrderBy {
    DA_ARRAY *items = DA_Create(sizeof(ORDERDESC));
    // keyFlags may be shorter than list; items past its end get 0, the value for an item that is
    // not a key column.
    OrderBy(std::vector<std::pair<std::string, bool>> list, std::vector<uint32_t> keyFlags = {})
    {
        for (std::size_t i = 0; i < list.size(); ++i) {
            ORDERDESC item{};
            // The items are plain column names, so the expression text and the column name are the
            // same string.
            std::strcpy(item.text, list[i].first.c_str());
            std::strcpy(item.column, list[i].first.c_str());
            item.descending = list[i].second;
            item.key = i < keyFlags.size() ? keyFlags[i] : 0;
            item.sqlType = SQL_VARCHAR;
            DA_Append(items, &item);
        }
    }
    ~OrderBy() { DA_Destroy(&items, nullptr); }
};

// params holds, for each marker in order, the position of the ordering column whose boundary value
// it takes: with the order (name, id), 0 is name and 1 is id. boundaryNull uses the same
// positions, and leaving it empty means that no boundary value is NULL.
struct SeekCase {
    const char *name;
    std::string sql;
    // Ordering items as name and descending flag. The key column id is not listed, because the
    // builder adds it after them.
    std::vector<std::pair<std::string, bool>> orderBy;
    uint16_t orientation;
    // In the cases below, 0 leaves the boundary row out, while 2 and 3 let the last comparison
    // include it, turning id > ? into id >= ?.
    int mode;
    std::vector<bool> boundaryNull;
    // Decides where NULLs lie relative to the boundary. With 0 they sort highest, so an ascending
    // "next" must also accept name IS NULL; with 1 they sort lowest, so going on from a NULL means
    // name IS NOT NULL. With 2 the ascending "next" case needs no NULL test.
    uint32_t collation;
    std::string expected;
    std::vector<uint32_t> params;
    bool notNull = false;
};

// Key id; the statement orders by name; two ordering columns (name, id).
const SeekCase kSeeks[] = {
    {"next", "SELECT id, name FROM t ORDER BY name", {{"name", false}}, SQL_FETCH_NEXT, 0, {}, 0,
     "SELECT id, name FROM t WHERE ((name >= ? OR name IS NULL) AND ((name > ? OR name IS NULL) OR id > ?)) "
     "ORDER BY name, id",
     {0, 0, 1}},
    {"next from a NULL name", "SELECT id, name FROM t ORDER BY name", {{"name", false}}, SQL_FETCH_NEXT, 0,
     {true, false}, 0, "SELECT id, name FROM t WHERE (name IS NULL AND id > ?) ORDER BY name, id", {1}},
    {"next, NULLs low", "SELECT id, name FROM t ORDER BY name", {{"name", false}}, SQL_FETCH_NEXT, 0, {true, false},
     1, "SELECT id, name FROM t WHERE ((name IS NOT NULL OR id > ?)) ORDER BY name, id", {1}},
    {"prior", "SELECT id, name FROM t ORDER BY name", {{"name", false}}, SQL_FETCH_PRIOR, 0, {}, 0,
     "SELECT id, name FROM t WHERE (name <= ? AND (name < ? OR id < ?)) ORDER BY name DESC, id DESC", {0, 0, 1}},
    {"descending", "SELECT id, name FROM t ORDER BY name DESC", {{"name", true}}, SQL_FETCH_NEXT, 0, {}, 0,
     "SELECT id, name FROM t WHERE (name <= ? AND (name < ? OR id > ?)) ORDER BY name DESC, id", {0, 0, 1}},
    {"from the boundary row on", "SELECT id, name FROM t ORDER BY name", {{"name", false}}, SQL_FETCH_NEXT, 3, {}, 0,
     "SELECT id, name FROM t WHERE ((name >= ? OR name IS NULL) AND ((name > ? OR name IS NULL) OR id >= ?)) "
     "ORDER BY name, id",
     {0, 0, 1}},
    {"back to the boundary row", "SELECT id, name FROM t ORDER BY name", {{"name", false}}, SQL_FETCH_PRIOR, 2, {},
     0, "SELECT id, name FROM t WHERE (name <= ? AND (name < ? OR id <= ?)) ORDER BY name DESC, id DESC", {0, 0, 1}},
    {"first", "SELECT id, name FROM t ORDER BY name", {{"name", false}}, SQL_FETCH_FIRST, 0, {}, 0,
     "SELECT id, name FROM t ORDER BY name, id", {}},
    {"last", "SELECT id, name FROM t ORDER BY name", {{"name", false}}, SQL_FETCH_LAST, 0, {}, 0,
     "SELECT id, name FROM t ORDER BY name DESC, id DESC", {}},
    {"own condition kept", "SELECT id, v FROM t WHERE v <> 'x' ORDER BY name", {{"name", false}}, SQL_FETCH_NEXT, 0,
     {}, 2, "SELECT id, name FROM t WHERE (name >= ? AND (name > ? OR id > ?)) AND (v <> 'x') ORDER BY name, id",
     {0, 0, 1}},
    // A column that holds no NULL is a plain range.
    {"next on a NOT NULL column", "SELECT id, name FROM t ORDER BY name", {{"name", false}}, SQL_FETCH_NEXT, 0, {}, 0,
     "SELECT id, name FROM t WHERE (name >= ? AND (name > ? OR id > ?)) ORDER BY name, id", {0, 0, 1}, true},
};

// Moving backwards is expected to flip both the comparisons and every ORDER BY direction, so the
// rows come nearest first. First and last have no boundary and therefore no condition and no
// parameters.
TEST(KeyStatements, Seek)
{
    Keyset keys(std::vector<Key>{{"id", "t"}});
    for (const SeekCase &c : kSeeks) {
        SCOPED_TRACE(c.name);
        OrderBy orderBy(c.orderBy);
        // Set on the finished item because OrderBy takes no such argument. This needs at least one
        // ordering item, which each seek case has.
        DA_At<ORDERDESC>(orderBy.items, 0)->notNull = c.notNull;
        KsSeek seek;
        seek.keyset = keys.ksd;
        seek.orderBy = orderBy.items;
        // Counts name from the ORDER BY list plus the key column id.
        seek.orderingColumns = 2;
        seek.nullCollation = c.collation;
        seek.boundaryNull = &c.boundaryNull;
        std::string text;
        // The 99 is a leftover that the call must clear; "first" and "last" expect an empty list
        // and would fail if markers were merely appended.
        std::vector<uint32_t> params{99};
        ASSERT_EQ(KS_SeekStatement(c.sql.c_str(), seek, 0, c.orientation, c.mode, text, &params), 0u);
        EXPECT_EQ(Collapse(text), c.expected);
        EXPECT_EQ(params, c.params);
    }
}

// Only the comparison of the last ordering column may include the boundary
// row; every earlier one reaches beyond it only through the strict test.
TEST(KeyStatements, InclusiveSeekKeepsEarlierAlternativesStrict)
{
    // With no orderBy set, the order is that of the key columns alone. For a boundary of (1, 2,
    // 3), the row (1, 2, 3) passes only through k3 >= 3. If the inner k1 > ? were k1 >= ?, the row
    // (1, 0, 0) would pass too, although it lies before the boundary.
    Keyset keys(std::vector<Key>{{"k1", "t"}, {"k2", "t"}, {"k3", "t"}});
    KsSeek seek;
    seek.keyset = keys.ksd;
    seek.orderingColumns = 3;
    std::string text;
    // The parameter list is optional; null is passed because only the text matters here.
    ASSERT_EQ(KS_SeekStatement("SELECT v FROM t", seek, 0, SQL_FETCH_NEXT, 2, text, nullptr), 0u);
    EXPECT_EQ(Collapse(text), "SELECT k1, k2, k3 FROM t WHERE (k1 >= ? AND (k1 > ? OR k2 >= ? AND (k2 > ? OR k3 >= ?"
                              "))) ORDER BY k1, k2, k3");
}

TEST(KeyStatements, SeekOrderAndBoundaryRow)
{
    // Keys a (named by the second ORDER BY item) and b; the statement orders
    // by x, a, y: boundary columns a, b, x, y.
    Keyset keys(std::vector<Key>{{"a", "t", "", "", 2}, {"b", "t"}});
    OrderBy orderBy({{"x", false}, {"a", false}, {"y", true}}, {0, 1, 0});
    KsSeek seek;
    seek.keyset = keys.ksd;
    seek.orderBy = orderBy.items;
    seek.orderingColumns = 4;
    // Each entry maps an ordering position to its boundary column: x is at 2, a at 0, y at 3, and
    // the key b, which no ORDER BY item names, comes last from 1. Column a is both key and
    // ordering item but is held once, so there are four columns, not five.
    EXPECT_EQ(KS_SeekOrderMap(seek), (std::vector<uint32_t>{2, 0, 3, 1}));
    // A smaller count keeps just the leading positions, here x and a.
    seek.orderingColumns = 2;
    EXPECT_EQ(KS_SeekOrderMap(seek), (std::vector<uint32_t>{2, 0}));

    // In these rows a plain forward seek starts from row 1 and a plain backward seek from row 0.
    // An odd mode swaps the two, while adding 2 to the mode leaves the row unchanged.
    struct {
        uint16_t orientation;
        int mode;
        int row;
    } rows[] = {{SQL_FETCH_NEXT, 0, 1}, {SQL_FETCH_NEXT, 1, 0}, {SQL_FETCH_NEXT, 3, 0}, {SQL_FETCH_NEXT, 2, 1},
                {SQL_FETCH_PRIOR, 0, 0}, {SQL_FETCH_PRIOR, 1, 1}, {SQL_FETCH_PRIOR, 3, 1}};
    for (const auto &r : rows)
        EXPECT_EQ(KS_BoundaryRow(r.orientation, r.mode), r.row) << r.orientation << "/" << r.mode;
}

// Application markers before the key condition keep their place ahead of
// the key markers; those of a replaced select list are dropped.  The seek
// (after a boundary row, ordered by the key alone) replaces the select list
// like the keyset query and puts its markers where the refetch puts the keys'.
struct MarkerCase {
    const char *name;
    std::string sql;
    std::string refetch1;
    // appBefore counts the application markers bound ahead of the key markers, and appDropped
    // those that vanished with the select list. A refetch keeps the select list, so its marker
    // counts as before: {1, 0}. The keyset query replaces the list, so the same marker is dropped:
    // {0, 1}.
    KsMarkers refetch;
    KsMarkers keyset;
    KsMarkers seek;
    uint32_t seekRc = 0;
};

// In the join case the keyset query expects {0, 0} where the refetch expects {1, 0}, since it has
// no key markers for the join's marker to precede. Question marks inside string literals are not
// markers and must not be counted.
const MarkerCase kMarkers[] = {
    {"select list", "SELECT a, ? FROM t WHERE b = ?", "SELECT a, ?, id FROM t WHERE (id IN (?)) AND (b = ?) ORDER BY id",
     {1, 0}, {0, 1}, {0, 1}},
    {"join condition", "SELECT a FROM t x INNER JOIN u y ON y.k = x.k + ? WHERE x.b = ?",
     "SELECT a, id FROM t x INNER JOIN u y ON y.k = x.k + ? WHERE (id IN (?)) AND (x.b = ?) ORDER BY id", {1, 0}, {0, 0},
     {1, 0}},
    {"only in the WHERE clause", "SELECT a FROM t WHERE b = ? AND c = ?",
     "SELECT a, id FROM t WHERE (id IN (?)) AND (b = ? AND c = ?) ORDER BY id", {0, 0}, {0, 0}, {0, 0}},
    {"question marks in literals", "SELECT a, 'x?' FROM t WHERE b = '?' AND c = ?",
     "SELECT a, 'x?', id FROM t WHERE (id IN (?)) AND (b = '?' AND c = ?) ORDER BY id", {0, 0}, {0, 0}, {0, 0}},
    // Dropped markers and markers ahead of the seek's cannot share one row.
    {"select list and join condition", "SELECT a, ? FROM t x INNER JOIN u y ON y.k = x.k + ? WHERE x.b = ?",
     "SELECT a, ?, id FROM t x INNER JOIN u y ON y.k = x.k + ? WHERE (id IN (?)) AND (x.b = ?) ORDER BY id", {2, 0},
     {0, 1}, {0, 0}, KS_NOT_CAPABLE},
};

TEST(KeyStatements, ApplicationMarkersAroundTheKeyMarkers)
{
    Keyset keys(std::vector<Key>{{"id", "t"}});
    for (const MarkerCase &c : kMarkers) {
        SCOPED_TRACE(c.name);
        std::string text;
        // Starting from 99 shows that the call really writes both counts, even where the expected
        // value is 0.
        KsMarkers markers{99, 99};
        ASSERT_EQ(KS_RefetchStatement(c.sql.c_str(), keys.ksd, 0, 1, text, &markers), 0u);
        EXPECT_EQ(Collapse(text), c.refetch1);
        EXPECT_EQ(markers.appBefore, c.refetch.appBefore);
        EXPECT_EQ(markers.appDropped, c.refetch.appDropped);
        ASSERT_EQ(KS_KeysetStatement(c.sql.c_str(), keys.ksd, 0, text, &markers), 0u);
        EXPECT_EQ(markers.appBefore, c.keyset.appBefore);
        EXPECT_EQ(markers.appDropped, c.keyset.appDropped);
        KsSeek seek;
        seek.keyset = keys.ksd;
        seek.orderingColumns = 1;
        std::vector<uint32_t> own;
        markers = {99, 99};
        // The expected return code varies by case. When the seek is refused, the outputs are not
        // checked.
        ASSERT_EQ(KS_SeekStatement(c.sql.c_str(), seek, 0, SQL_FETCH_NEXT, 0, text, &own, &markers), c.seekRc);
        if (c.seekRc == 0) {
            // With a single ordering column one strict comparison is enough, so there is just one
            // marker, for position 0.
            EXPECT_EQ(own, std::vector<uint32_t>{0});
            EXPECT_EQ(markers.appBefore, c.seek.appBefore);
            EXPECT_EQ(markers.appDropped, c.seek.appDropped);
        }
    }
}

// A dataset of 32-bit integer columns, freed with the object.
struct Numbers {
    Dataset ds{};
    Numbers(uint16_t columns, std::vector<std::vector<int32_t>> rows)
    {
        DatasetInit(&ds, columns);
        // This assignment also nulls the two pointers of the column, so it has to come before
        // DatasetAllocRows, after which cells and indicators are used.
        for (uint16_t c = 0; c < columns; ++c)
            ds.columns[c] = {CTYPE_SLONG, 4, nullptr, nullptr};
        ds.columnsInUse = columns;
        DatasetAllocRows(&ds, static_cast<uint32_t>(rows.size()));
        ds.rowsInUse = static_cast<uint32_t>(rows.size());
        for (uint32_t r = 0; r < rows.size(); ++r)
            for (uint16_t c = 0; c < columns; ++c) {
                // Reads one value per column, so each row passed in must hold at least as many
                // values as there are columns.
                std::memcpy(DatasetCell(ds.columns[c], r), &rows[r][c], 4);
                ds.columns[c].indicators[r] = kIndValue;
            }
    }
    ~Numbers() { DatasetFree(&ds); }
};

// Reads row 0 only and looks at neither type nor indicator, so it suits just datasets whose
// columns are all 32-bit integers.
std::vector<int32_t> RowOf(const Dataset *ds)
{
    std::vector<int32_t> values;
    for (uint16_t c = 0; c < ds->columnsInUse; ++c) {
        int32_t v;
        std::memcpy(&v, DatasetCell(ds->columns[c], 0), 4);
        values.push_back(v);
    }
    return values;
}

// Asks for three key sets from the two rows starting at row 1. Rows 1 and 2 give 2, 20 and 3, 30,
// and the third set repeats 3, 30. A repeat fills the statement's fixed number of markers without
// selecting another row.
TEST(KeyParams, SetsPastTheRowsRepeatTheLastRow)
{
    Numbers keys(2, {{1, 10}, {2, 20}, {3, 30}, {4, 40}});
    Dataset *row = nullptr;
    ASSERT_EQ(KS_KeyParams(&keys.ds, 1, 3, 2, &row, 0), 0u);
    const DatasetPtr owned(row);
    EXPECT_EQ(RowOf(row), (std::vector<int32_t>{2, 20, 3, 30, 3, 30}));
    EXPECT_EQ(KS_KeyParams(&keys.ds, 0, 1, 2, &row, 0), 15u);  // fewer sets than rows
    // The failed call must reset the output pointer. The first dataset is still released, because
    // owned holds it independently of row.
    EXPECT_EQ(row, nullptr);
}

TEST(KeyParams, TextWidths)
{
    Dataset keys{};
    DatasetInit(&keys, 2);
    keys.columns[0] = {CTYPE_VCHR, 21, nullptr, nullptr};
    keys.columns[1] = {CTYPE_CHR, 4, nullptr, nullptr};
    keys.columnsInUse = 2;
    DatasetAllocRows(&keys, 1);
    keys.rowsInUse = 1;
    // Only the three letters are written; the string comparison below relies on the rest of the
    // fresh cell being zero.
    std::memcpy(DatasetCell(keys.columns[0], 0), "abc", 3);
    std::memcpy(DatasetCell(keys.columns[1], 0), "wxyz", 4);
    keys.columns[0].indicators[0] = keys.columns[1].indicators[0] = kIndValue;
    for (uint32_t mark : {0u, 1u}) {
        Dataset *row = nullptr;
        ASSERT_EQ(KS_KeyParams(&keys, 0, 1, 1, &row, mark), 0u);
        const DatasetPtr owned(row);
        // The variable-length column shrinks from 21 to the text plus its terminator: 3 + 1 = 4.
        // The fixed-length column keeps its 4 bytes and grows by mark, giving 4 or 5.
        EXPECT_EQ(row->columns[0].width, 4u);
        EXPECT_STREQ(reinterpret_cast<const char *>(DatasetCell(row->columns[0], 0)), "abc");
        EXPECT_EQ(row->columns[1].width, 4u + mark);
        // Compares exactly four bytes, since with mark 0 the cell has no room for a terminator.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(DatasetCell(row->columns[1], 0)), 4), "wxyz");
    }
    DatasetFree(&keys);
}

// The row is built from the first appBefore application values, then the keys, then what remains
// after skipping appDropped values. For {1, 1}, 1 is taken, 10 and 20 follow, 2 is skipped and 3
// ends the row. Dropped values thus come after the leading ones, so a dropped select list marker
// followed by a kept join marker cannot be expressed. Only the first application row is used.
TEST(KeyParams, ComposedInMarkerOrder)
{
    Numbers app(3, {{1, 2, 3}, {7, 8, 9}});
    Numbers keys(2, {{10, 20}});
    const struct {
        KsMarkers markers;
        std::vector<int32_t> row;
    } cases[] = {
        {{0, 0}, {10, 20, 1, 2, 3}},
        {{1, 0}, {1, 10, 20, 2, 3}},
        {{1, 1}, {1, 10, 20, 3}},
        {{3, 0}, {1, 2, 3, 10, 20}},
    };
    for (const auto &c : cases) {
        Dataset *row = nullptr;
        ASSERT_EQ(KS_ComposeParams(&keys.ds, &app.ds, c.markers, &row), 0u);
        const DatasetPtr owned(row);
        EXPECT_EQ(row->rowsInUse, 1u);
        EXPECT_EQ(RowOf(row), c.row);
    }
    Dataset *row = nullptr;
    // Without keys and application values there is nothing to bind, which counts as success with
    // no dataset.
    ASSERT_EQ(KS_ComposeParams(nullptr, nullptr, {}, &row), 0u);
    EXPECT_EQ(row, nullptr);
}

TEST(KeyParams, KeyImagesCompareValues)
{
    // The same texts in cells of two widths, an empty text and a NULL.
    Dataset narrow{}, wide{};
    // Width 4 just holds "abc" and its terminator, width 9 leaves spare room; the images must not
    // depend on that difference.
    for (auto [ds, width] : {std::pair{&narrow, 4u}, std::pair{&wide, 9u}}) {
        DatasetInit(ds, 2);
        ds->columns[0] = {CTYPE_SLONG, 4, nullptr, nullptr};
        ds->columns[1] = {CTYPE_VCHR, width, nullptr, nullptr};
        ds->columnsInUse = 2;
        DatasetAllocRows(ds, 3);
        ds->rowsInUse = 3;
        for (uint32_t r = 0; r < 3; ++r) {
            // The number is the same in every row, so any difference between two images comes from
            // the text column.
            const int32_t n = 7;
            std::memcpy(DatasetCell(ds->columns[0], r), &n, 4);
            ds->columns[0].indicators[r] = kIndValue;
        }
        std::memcpy(DatasetCell(ds->columns[1], 0), "abc", 3);
        ds->columns[1].indicators[0] = kIndValue;
        // The text indicator of row 2 is deliberately left as allocated, which makes that cell the
        // NULL.
        ds->columns[1].indicators[1] = kIndValue;  // ""
    }
    EXPECT_EQ(KS_KeyImage(&narrow, 0, 0, 2), KS_KeyImage(&wide, 0, 0, 2));
    EXPECT_EQ(KS_KeyImage(&narrow, 1, 0, 2), KS_KeyImage(&wide, 1, 0, 2));
    EXPECT_EQ(KS_KeyImage(&narrow, 2, 0, 2), KS_KeyImage(&wide, 2, 0, 2));
    EXPECT_NE(KS_KeyImage(&narrow, 1, 0, 2), KS_KeyImage(&narrow, 2, 0, 2));  // "" is not NULL
    EXPECT_NE(KS_KeyImage(&narrow, 0, 0, 2), KS_KeyImage(&narrow, 1, 0, 2));
    // The last two arguments are the first column and the number of columns, so this compares the
    // text column alone.
    EXPECT_EQ(KS_KeyImage(&narrow, 0, 1, 1), KS_KeyImage(&wide, 0, 1, 1));
    DatasetFree(&narrow);
    DatasetFree(&wide);
}

// Rows per block are the parameters left after the application's own, divided by the key columns
// and capped at the rowset. Three keys and a limit of 100 give 33 rows, so 100 rows need 4 blocks
// with 1 row in the last. Two application parameters leave 98, so 250 rows make 3 blocks ending
// with 54. An exact fit reports a full last block of 50, not 0.
TEST(KeyParams, BlockSplit)
{
    const struct {
        uint32_t keys, appParams;
        int32_t limit;
        uint32_t rowset;
        uint32_t rc, blocks, lastRows, perBlock;
    } cases[] = {
        {3, 0, 100, 100, 0, 4, 1, 33},
        {1, 0, 100, 10, 0, 1, 10, 10},
        {1, 2, 100, 250, 0, 3, 54, 98},
        {2, 0, 100, 100, 0, 2, 50, 50},
        {2, 99, 100, 10, 15, 0, 0, 0},  // not one key row fits
        {0, 0, 100, 10, 15, 0, 0, 0},
    };
    for (const auto &c : cases) {
        std::vector<Key> columns;
        for (uint32_t k = 0; k < c.keys; ++k)
            columns.push_back({"k" + std::to_string(k), "t"});
        Keyset keys(columns);
        ScsObject object;
        object.keyset = keys.ksd;
        object.maxParams = c.limit;
        // Only the number of entries matters here: it is the count of application parameters taken
        // off the limit.
        object.appTypes.resize(c.appParams);
        uint32_t blocks = 0, lastRows = 0, perBlock = 0;
        EXPECT_EQ(SCS_RowsetBlockCount(&object, c.rowset, &blocks, &lastRows, &perBlock), c.rc);
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(lastRows, c.lastRows);
        EXPECT_EQ(perBlock, c.perBlock);
    }
}

}  // namespace
