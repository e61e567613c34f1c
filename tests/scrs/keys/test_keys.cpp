// Key columns and the key cache, over a fake catalog that answers like the
// agent: LIKE patterns with '\' as escape for the column lookup.

#include "../catalog_pattern.h"
#include "scrs/keys/ks_keys.h"
#include "scrs/sql/da_array.h"
#include "scrs/sql/scr_analysis.h"
#include "util/hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Row = KsCatalogRow;

using scrs_test::Like;

// A column as the fake knows it. It has no schema, because FakeCatalog::Columns reports "sch" for
// every match.
struct Column {
    std::string table, name;
    int type, size, digits;
};

// Answers the four lookups from lists that a test fills in. Special columns, statistics and
// primary keys are found by exact table name, columns by pattern.
class FakeCatalog : public KsCatalog {
public:
    // Keyed by the bare table name, without quotes, since Answer compares it exactly with what the
    // key lookup passes.
    std::map<std::string, std::vector<Row>> special, stats, pkeys;
    std::vector<Column> columns;
    // Counts lookups of all four kinds, so an unchanged count across a Get shows that the key
    // cache answered.
    int calls = 0;
    std::vector<std::string> columnPatterns;  // "schema|table|column"

    uint32_t SpecialColumns(std::string_view, std::string_view, std::string_view table, KsCatalogRows &rows) override
    {
        return Answer(special, table, rows);
    }
    uint32_t Statistics(std::string_view, std::string_view, std::string_view table, KsCatalogRows &rows) override
    {
        return Answer(stats, table, rows);
    }
    uint32_t PrimaryKeys(std::string_view, std::string_view, std::string_view table, KsCatalogRows &rows) override
    {
        return Answer(pkeys, table, rows);
    }
    // The schema pattern is recorded but not matched. One pattern can bring back rows of several
    // tables, in list order, and telling them apart is left to the caller.
    uint32_t Columns(std::string_view, std::string_view schema, std::string_view table, std::string_view column,
                     KsCatalogRows &rows) override
    {
        ++calls;
        columnPatterns.push_back(std::string(schema) + "|" + std::string(table) + "|" + std::string(column));
        for (const Column &c : columns)
            if (Like(c.table, table) && Like(c.name, column))
                rows.push_back({std::nullopt, "sch", c.table, c.name, std::to_string(c.type), "t",
                                std::to_string(c.size), "0", std::to_string(c.digits)});
        return 0;
    }

private:
    // An unknown table is no error: the code is 0 and rows stays as it came, so discovery can go
    // on to the next kind of key.
    uint32_t Answer(const std::map<std::string, std::vector<Row>> &from, std::string_view table, KsCatalogRows &rows)
    {
        ++calls;
        if (auto it = from.find(std::string(table)); it != from.end())
            rows = it->second;
        return 0;
    }
};

// Carries the column's type itself, which is why t1.tid needs no entry in catalog.columns.
Row SpecialRow(const std::string &name, int type, int pseudo)
{
    return {"2", name, std::to_string(type), "t", "10", "4", "0", std::to_string(pseudo)};
}
// The index name is "ix" in every row, so only a position that starts again at 1 shows where
// another index begins.
Row StatsRow(const std::string &table, const std::string &column, int position)
{
    return {std::nullopt, "sch", table, "0", "sch", "ix", "3", std::to_string(position), column};
}
// Has no type, so a key found this way must be completed through Columns.
Row PkeyRow(const std::string &table, const std::string &column)
{
    return {std::nullopt, "sch", table, column, "1", "pk"};
}

// The TBLREF entries point into the strings of names, so names must stay unchanged while array is
// in use. DA_Destroy gets no element callback because the texts belong to names.
struct Tables {
    std::vector<std::vector<std::string>> names;  // catalog, schema, table, alias
    DA_ARRAY *array = DA_Create(sizeof(TBLREF));
    explicit Tables(std::vector<std::vector<std::string>> list) : names(std::move(list))
    {
        for (auto &n : names) {
            TBLREF ref{n[0].data(), n[1].data(), n[2].data(), n[3].data()};
            DA_Append(array, &ref);
        }
    }
    ~Tables() { DA_Destroy(&array, nullptr); }
};

// Holds one keyset and one key cache across several Get calls, which lets a test ask twice and see
// the second answer come from the cache.
struct Keys {
    KSD *keyset = nullptr;
    HashTable *cache = KS_KeyCacheNew();
    Keys() { KSD_Alloc(&keyset); }
    ~Keys()
    {
        KSD_Free(&keyset);
        KS_KeyCacheFree(&cache);
    }
    uint32_t Get(FakeCatalog &catalog, const Tables &tables)
    {
        KsKeyContext context;
        context.catalog = &catalog;
        context.keyCache = cache;
        return KS_GetKeyColDescs(context, keyset, tables.array);
    }
    // Renders each key column as label.column:type, the label being the alias if there is one,
    // else the table: x."a":4 for t2 with alias x. Without descriptors the list is empty.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; keyset->keyDescs && i < keyset->keyDescs->count; ++i) {
            const COLDESC *d = DA_At<COLDESC>(keyset->keyDescs, i);
            out.push_back(std::string(d->alias[0] ? d->alias : d->table) + "." + d->column + ":" +
                          std::to_string(d->sqlType));
        }
        return out;
    }
};

using Names = std::vector<std::string>;

TEST(KeyColumns, DiscoveryOrderSpecialColumnsThenIndexThenPrimaryKey)
{
    FakeCatalog catalog;
    catalog.special["t1"] = {SpecialRow("tid", 4, 2)};
    // The first row has neither position nor column and describes the table, not an index, so it
    // must add no key column. Positions 1, 2, 1 then make a and b the first index and c the start
    // of a second.
    catalog.stats["t2"] = {Row{std::nullopt, "sch", "t2", "0", "", "", "0", std::nullopt, std::nullopt},
                           StatsRow("t2", "a", 1), StatsRow("t2", "b", 2), StatsRow("t2", "c", 1)};
    catalog.pkeys["t3"] = {PkeyRow("t3", "id")};
    catalog.columns = {{"t2", "a", 4, 10, 0}, {"t2", "b", 3, 10, 2}, {"t3", "id", 12, 20, 0}};
    Tables tables({{"", "", "t1", ""}, {"", "", "t2", "x"}, {"", "", "t3", ""}});
    Keys keys;
    ASSERT_EQ(keys.Get(catalog, tables), 0u);
    // The pseudo column stays unquoted; the second index of t2 is not used.
    EXPECT_EQ(keys.Names(), (Names{"t1.tid:4", "x.\"a\":4", "x.\"b\":3", "t3.\"id\":12"}));
    EXPECT_EQ(DA_At<COLDESC>(keys.keyset->keyDescs, 2)->decimalDigits, 2);
    EXPECT_EQ(keys.keyset->tableCount, 3);
    // Schema-less tables are completed with the schema pattern "%".
    EXPECT_EQ(catalog.columnPatterns.front(), "%|t2|a");

    // The same tables again come from the cache; another order does not.
    const int calls = catalog.calls;
    ASSERT_EQ(keys.Get(catalog, tables), 0u);
    EXPECT_EQ(catalog.calls, calls);
    // Still four: a repeated Get replaces the descriptors in the keyset and does not append to
    // them.
    EXPECT_EQ(keys.Names().size(), 4u);
    Tables reordered({{"", "", "t3", ""}, {"", "", "t1", ""}, {"", "", "t2", "x"}});
    ASSERT_EQ(keys.Get(catalog, reordered), 0u);
    EXPECT_GT(catalog.calls, calls);
}

TEST(KeyColumns, TableWithoutKeyIsReported)
{
    FakeCatalog catalog;
    catalog.special["t1"] = {SpecialRow("tid", 4, 2)};
    Tables tables({{"", "", "t1", ""}, {"", "", "nokey", ""}});
    Keys keys;
    EXPECT_EQ(keys.Get(catalog, tables), KS_NO_KEY);
    // The key found for t1 is not cached on its own; one table without a key leaves the cache
    // empty.
    EXPECT_EQ(keys.cache->entries, 0u);
}

// A key column named a_b must not be completed from a column axb of a table
// whose name the pattern also matches.
TEST(KeyColumns, ColumnLookupMatchesUnderscoresLiterally)
{
    FakeCatalog catalog;
    catalog.pkeys["a_b"] = {PkeyRow("a_b", "k_1"), PkeyRow("axb", "kx1")};
    // The axb row comes first, so an unescaped a_b would meet it before the right one. The last
    // row tests the column name the same way: unescaped, k_1 also matches kx1.
    catalog.columns = {{"axb", "kx1", 12, 5, 0}, {"a_b", "k_1", 4, 10, 0}, {"a_b", "kx1", 8, 8, 0}};
    Tables tables({{"", "", "a_b", ""}});
    Keys keys;
    ASSERT_EQ(keys.Get(catalog, tables), 0u);
    EXPECT_EQ(keys.Names(), (Names{"a_b.\"k_1\":4"}));
    EXPECT_EQ(catalog.columnPatterns, (std::vector<std::string>{"%|a\\_b|k\\_1"}));
}

TEST(KeyColumns, QuotedNamesAreUnquotedForTheCatalogAndQuotedWithDoubling)
{
    FakeCatalog catalog;
    catalog.pkeys["we\"ird"] = {PkeyRow("we\"ird", "i\"d")};
    catalog.columns = {{"we\"ird", "i\"d", 4, 10, 0}};
    Tables tables({{"", "", "\"we\"\"ird\"", ""}});
    Keys keys;
    ASSERT_EQ(keys.Get(catalog, tables), 0u);
    EXPECT_EQ(keys.Names(), (Names{"\"we\"\"ird\".\"i\"\"d\":4"}));
}

TEST(KeyColumns, DigestSeparatesTheNames)
{
    // Each pair would collide if a part were ignored: the borders between tables (ab, c against a,
    // bc), the borders between schema and table, the order of tables, and the alias.
    struct Case {
        std::vector<std::vector<std::string>> a, b;
    } cases[] = {
        {{{"", "", "ab", ""}, {"", "", "c", ""}}, {{"", "", "a", ""}, {"", "", "bc", ""}}},
        {{{"", "s", "t", ""}}, {{"", "", "st", ""}}},
        {{{"", "", "t", ""}, {"", "", "u", ""}}, {{"", "", "u", ""}, {"", "", "t", ""}}},
        {{{"", "", "t", "a"}}, {{"", "", "t", "b"}}},
    };
    for (const Case &c : cases) {
        Tables a(c.a), b(c.b);
        unsigned char da[16], db[16];
        KS_KeyDigest(static_cast<TBLREF *>(a.array->data), a.array->count, da);
        KS_KeyDigest(static_cast<TBLREF *>(b.array->data), b.array->count, db);
        EXPECT_NE(std::memcmp(da, db, 16), 0) << c.a[0][2];
    }
}

TEST(KeyColumns, NameCopiesAreBounded)
{
    // Room for 508 characters and the terminator. Quoting adds two, so 506 is the longest plain
    // name that still fits.
    char field[509];
    const std::string fits(508, 'n');
    EXPECT_TRUE(KS_CopyName(field, fits));
    EXPECT_EQ(std::strlen(field), 508u);
    EXPECT_FALSE(KS_CopyName(field, fits + "n"));
    EXPECT_STREQ(field, "");
    EXPECT_TRUE(KS_QuoteName(field, std::string(506, 'q'), '"'));
    EXPECT_FALSE(KS_QuoteName(field, std::string(507, 'q'), '"'));
    EXPECT_FALSE(KS_QuoteName(field, std::string(505, 'q') + "\"", '"'));  // 510 once doubled

    // A catalog name that does not fit once quoted fails the lookup instead of
    // being cut into another name.
    FakeCatalog catalog;
    // Fits a field as it is, but needs 510 characters with its quotes.
    catalog.pkeys["t"] = {PkeyRow("t", std::string(508, 'k'))};
    Tables tables({{"", "", "t", ""}});
    Keys keys;
    EXPECT_EQ(keys.Get(catalog, tables), 15u);
    Tables longTable({{"", "", std::string(600, 't'), ""}});
    EXPECT_EQ(keys.Get(catalog, longTable), 15u);
}

TEST(KeyColumns, UnquoteAndEscape)
{
    EXPECT_EQ(KS_UnquoteName("\"a\"\"b\"", '"'), "a\"b");
    EXPECT_EQ(KS_UnquoteName("ab", '"'), "ab");
    // A blank quote character means that quoting is not supported, so the quotes count as part of
    // the name.
    EXPECT_EQ(KS_UnquoteName("\"ab\"", ' '), "\"ab\"");
    // The escape character is escaped as well, otherwise \d would be read as an escaped d.
    EXPECT_EQ(KS_EscapePattern("a_b%c\\d"), "a\\_b\\%c\\\\d");
}

}  // namespace
