// Statements: prepare with descriptions, execution with parameters of every
// type the agent sends, row counts, cursors over many rows, singleton selects,
// the type map, and values that do not fit their described length.
#include "openapi_support.h"

#include <algorithm>
#include <cstring>

using namespace iitest;

namespace {

// Column descriptions: the type map of result columns.
struct Described {
    const char *column;
    IIAPI_DT_ID type;
    uint16_t length;
    int16_t precision;
    int16_t scale;
    bool nullable;
};

TEST(OpenApiStatements, PrepareDescribesTheResultColumns)
{
    Library lib;
    std::string t = uniqueName("oa_describe");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t +
                       " (i2 smallint not null, i4 integer, i8 bigint, f4 real, f8 float, "
                       "d decimal(12,3), m money, b boolean, c char(5), v varchar(20), t text, "
                       "lv long varchar, bt byte(4), vb byte varying(10), lb long byte, "
                       "nc nchar(3), nv nvarchar(8), ln long nvarchar, i1 integer1, "
                       "id ingresdate, ad ansidate, tm time, tz time with time zone, "
                       "ts timestamp, tt timestamp with time zone, iv interval day to second, "
                       "ym interval year to month, ba bytea)")
                    .ok());
    ASSERT_TRUE(s.commit().ok());
    std::vector<IIAPI_DESCRIPTOR> d;
    std::vector<std::string> names;
    Outcome o = s.prepare("ST1", "select * from " + t + " where i4 = ?", &d, &names);
    ASSERT_TRUE(o.ok()) << o;
    const int seg = s.sizeAdvise();
    const Described expected[] = {
        {"i2", IIAPI_INT_TYPE, 2, 0, 0, false},
        {"i4", IIAPI_INT_TYPE, 4, 0, 0, true},
        {"i8", IIAPI_INT_TYPE, 8, 0, 0, true},
        {"f4", IIAPI_FLT_TYPE, 4, 0, 0, true},
        {"f8", IIAPI_FLT_TYPE, 8, 0, 0, true},
        {"d", IIAPI_DEC_TYPE, 7, 12, 3, true},
        {"m", IIAPI_MNY_TYPE, 8, 0, 0, true},
        {"b", IIAPI_BOOL_TYPE, 1, 0, 0, true},
        {"c", IIAPI_CHA_TYPE, 20, 0, 0, true},
        {"v", IIAPI_VCH_TYPE, 82, 0, 0, true},
        {"t", IIAPI_LVCH_TYPE, static_cast<uint16_t>(seg), 0, 0, true},
        {"lv", IIAPI_LVCH_TYPE, static_cast<uint16_t>(seg), 0, 0, true},
        {"bt", IIAPI_BYTE_TYPE, 4, 0, 0, true},
        {"vb", IIAPI_VBYTE_TYPE, 12, 0, 0, true},
        {"lb", IIAPI_LBYTE_TYPE, static_cast<uint16_t>(seg), 0, 0, true},
        {"nc", IIAPI_NCHA_TYPE, 6, 0, 0, true},
        {"nv", IIAPI_NVCH_TYPE, 18, 0, 0, true},
        {"ln", IIAPI_LNVCH_TYPE, static_cast<uint16_t>(seg), 0, 0, true},
        {"i1", IIAPI_INT_TYPE, 1, 0, 0, true},
        {"id", IIAPI_DTE_TYPE, 12, 0, 0, true},
        {"ad", IIAPI_DATE_TYPE, 4, 0, 0, true},
        {"tm", IIAPI_TMWO_TYPE, 8, 6, 0, true},
        {"tz", IIAPI_TMTZ_TYPE, 12, 6, 0, true},
        {"ts", IIAPI_TSWO_TYPE, 8, 6, 0, true},
        {"tt", IIAPI_TSTZ_TYPE, 12, 6, 0, true},
        {"iv", IIAPI_INTDS_TYPE, 12, 6, 0, true},
        {"ym", IIAPI_INTYM_TYPE, 4, 0, 0, true},
        {"ba", IIAPI_LBYTE_TYPE, static_cast<uint16_t>(seg), 0, 0, true},
    };
    ASSERT_EQ(d.size(), std::size(expected));  // tid is not among them
    for (size_t i = 0; i < d.size(); ++i) {
        SCOPED_TRACE(expected[i].column);
        EXPECT_EQ(names[i], expected[i].column);
        EXPECT_EQ(d[i].ds_dataType, expected[i].type);
        EXPECT_EQ(d[i].ds_length, expected[i].length);
        EXPECT_EQ(d[i].ds_precision, expected[i].precision);
        EXPECT_EQ(d[i].ds_scale, expected[i].scale);
        EXPECT_EQ(d[i].ds_nullable, expected[i].nullable ? 1 : 0);
        EXPECT_EQ(d[i].ds_columnType, IIAPI_COL_TUPLE);
    }
}

// Computed text whose operands tell its length is VARCHAR of that length
// (4 bytes a character and the count in a UTF-8 database); any other stays
// long, and so does what a set operation or a parameter makes.
TEST(OpenApiStatements, ComputedTextIsAsLongAsItsOperandsTell)
{
    Library lib;
    std::string t = uniqueName("oa_bounds");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (a varchar(20), b char(5), n nvarchar(7), x text)").ok());
    ASSERT_TRUE(s.commit().ok());
    struct Case {
        const char *item;
        int chars;  // -1: long
    };
    const Case cases[] = {
        {"'abc'", 3},
        {"upper(a)", 60},  // a full case mapping makes up to three characters of one
        {"a || b", 25},
        {"a || '-' || t.b", 26},
        {"trim(b)", 5},
        {"coalesce(a, 'x')", 20},
        {"case when a = 'q' then b else 'yy' end", 5},
        {"concat(a, n)", 27},
        {"substr(a, 2) as s", 20},
        {"lpad(a, 30)", 30},
        {"a || 12", 22},
        {"max(a) over ()", -1},
        {"a || x", -1},
        {"repeat(a, 2)", 40},
        {"repeat(a, length(b))", -1},
        {"replace(a, 'a', 'bb')", -1},
    };
    for (const Case &c : cases) {
        std::vector<IIAPI_DESCRIPTOR> d;
        const std::string sql = std::string("select ") + c.item + " from " + t + " t";
        ASSERT_TRUE(s.prepare("ST3", sql, &d).ok()) << sql;
        ASSERT_EQ(d.size(), 1u) << sql;
        if (c.chars < 0) {
            EXPECT_EQ(d[0].ds_dataType, IIAPI_LVCH_TYPE) << sql;
            continue;
        }
        EXPECT_EQ(d[0].ds_dataType, IIAPI_VCH_TYPE) << sql;
        EXPECT_EQ(d[0].ds_length, 4 * c.chars + 2) << sql;
    }
    for (const char *sql : {"select upper(a) from oa_none union select 'x'", "select a || $1 from oa_none"}) {
        std::vector<IIAPI_DESCRIPTOR> d;
        const std::string text = std::string(sql).replace(std::string(sql).find("oa_none"), 7, t);
        if (s.prepare("ST4", text, &d).ok() && !d.empty()) {
            EXPECT_EQ(d[0].ds_dataType, IIAPI_LVCH_TYPE) << text;
        }
    }
}

// A computed number is a decimal of the digits its operands' types tell, as
// Ingres derives them: a literal's own, a column's declared ones, a sum's and
// a product's from its terms'; a quotient or an average, whose digits depend
// on the values, is DEC(38,16).
TEST(OpenApiStatements, ComputedNumbersHaveTheDigitsOfTheirOperands)
{
    Library lib;
    std::string t = uniqueName("oa_digits");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (d decimal(10,2), i integer, b bigint)").ok());
    ASSERT_TRUE(s.commit().ok());
    struct Case {
        const char *item;
        int precision, scale;
    };
    const Case cases[] = {
        {"1.50", 3, 2},
        {".5", 1, 1},
        {"d * 2", 11, 2},
        {"d * d", 20, 4},
        {"d + i", 13, 2},
        {"-t.d - 1", 11, 2},
        {"coalesce(d, 0)", 10, 2},
        {"case when i > 0 then d else 0.125 end", 11, 3},
        {"max(d)", 10, 2},
        {"sum(d) over ()", 38, 2},
        {"sum(b)", 38, 0},
        {"cast(i as numeric(6,1)) * 2", 7, 1},
        {"d / 3", 38, 16},
        {"avg(i)", 38, 16},
        {"round(d, 1)", 38, 16},
    };
    for (const Case &c : cases) {
        std::vector<IIAPI_DESCRIPTOR> d;
        const std::string sql = std::string("select ") + c.item + " from " + t + " t";
        ASSERT_TRUE(s.prepare("ST5", sql, &d).ok()) << sql;
        ASSERT_EQ(d.size(), 1u) << sql;
        EXPECT_EQ(d[0].ds_dataType, IIAPI_DEC_TYPE) << sql;
        EXPECT_EQ(d[0].ds_precision, c.precision) << sql;
        EXPECT_EQ(d[0].ds_scale, c.scale) << sql;
    }
}

// Computed text whose length its operands do not tell can be as long as the
// server makes it, so it is a long value; a literal's length is its own; in
// statements over the Ingres catalogs, whose answers must have bounded
// types, all of it is bounded (at the default length).  Other computed
// values have the types of their kind.
TEST(OpenApiStatements, ComputedColumnsAreLongTextOrBoundedTypes)
{
    Library lib;
    Session s(lib);
    std::vector<IIAPI_DESCRIPTOR> d;
    ASSERT_TRUE(s.prepare("ST1",
                          "select 'abc', varchar(1), count(*), 1.5, int1(3), date('today'), "
                          "x'00ff', avg(2), dbmsinfo('database') from (values (1)) v(x)",
                          &d)
                    .ok());
    ASSERT_EQ(d.size(), 9u);
    EXPECT_EQ(d[0].ds_dataType, IIAPI_VCH_TYPE);  // the literal's three characters
    EXPECT_EQ(d[1].ds_dataType, IIAPI_LVCH_TYPE);
    EXPECT_EQ(d[2].ds_dataType, IIAPI_INT_TYPE);  // count(*) is a 4-byte integer
    EXPECT_EQ(d[2].ds_length, 4);
    EXPECT_EQ(d[3].ds_dataType, IIAPI_DEC_TYPE);  // numeric without precision: the literal's digits
    EXPECT_EQ(d[3].ds_precision, 2);
    EXPECT_EQ(d[3].ds_scale, 1);
    EXPECT_EQ(d[4].ds_dataType, IIAPI_INT_TYPE);
    EXPECT_EQ(d[5].ds_dataType, IIAPI_TSWO_TYPE);
    EXPECT_EQ(d[6].ds_dataType, IIAPI_LBYTE_TYPE);  // bytes without a length, as a table's own
    EXPECT_EQ(d[7].ds_dataType, IIAPI_DEC_TYPE);  // an average's digits depend on its values
    EXPECT_EQ(d[7].ds_precision, 38);
    EXPECT_EQ(d[7].ds_scale, 16);
    EXPECT_EQ(d[8].ds_dataType, IIAPI_VCH_TYPE);  // the session facts are bounded
    for (auto &x : d)
        EXPECT_EQ(x.ds_nullable, 1);

    struct Case {
        const char *sql;
        IIAPI_DT_ID type;
    };
    const Case cases[] = {
        {"select 'abc', varchar(null), table_name || '' from iitables", IIAPI_VCH_TYPE},
        {"select 'abc' from iitables t, ii_compat.iicolumns c where 1 = 0", IIAPI_VCH_TYPE},
        {"select 'abc' from (select * from iitables) x join iicolumns c on true", IIAPI_VCH_TYPE},
        {"select 'abc' from iitables, (values (1)) v", IIAPI_VCH_TYPE},
        {"select replace('x', 'x', 'yy') from iitables, generate_series(1, 2)", IIAPI_LVCH_TYPE},
        {"select replace('x', 'x', 'yy') from iitables where exists (select 1 from pg_class)", IIAPI_LVCH_TYPE},
        {"select replace('x', 'x', 'yy') from ii_compat.iitables i, pg_catalog.pg_class c where 1 = 0",
         IIAPI_LVCH_TYPE},
        {"select 'abc' union all select 'x' from iitables", IIAPI_VCH_TYPE},
    };
    for (const Case &c : cases) {
        d.clear();
        ASSERT_TRUE(s.prepare("ST2", c.sql, &d).ok()) << c.sql;
        ASSERT_FALSE(d.empty()) << c.sql;
        for (auto &x : d)
            EXPECT_EQ(x.ds_dataType, c.type) << c.sql;
        if (c.type == IIAPI_VCH_TYPE)
            EXPECT_EQ(d[0].ds_length, 2002) << c.sql;
    }
}

TEST(OpenApiStatements, StatementWithoutResultColumnsPreparesWithNoDescriptors)
{
    Library lib;
    std::string t = uniqueName("oa_noresult");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (a integer)").ok());
    std::vector<IIAPI_DESCRIPTOR> d{IIAPI_DESCRIPTOR{}};
    Outcome o = s.prepare("ST1", "insert into " + t + " values (?)", &d);
    ASSERT_EQ(o.status, IIAPI_ST_SUCCESS) << o;
    EXPECT_TRUE(d.empty());
}

TEST(OpenApiStatements, ExecuteWithEveryParameterTypeTheAgentSends)
{
    Library lib;
    std::string t = uniqueName("oa_params");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t +
                       " (i integer, f float, c varchar(40), b boolean, bv byte varying(8), "
                       "n nvarchar(10), lv long varchar, lb long byte, ln long nvarchar, "
                       "ts timestamp, id ingresdate, ad date, d decimal(10,2), t2 smallint)")
                    .ok());
    ASSERT_TRUE(s.prepare("ST1", "insert into " + t + " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)").ok());
    std::string blob("\x00\x01\xff\x7f", 4);
    long rows = 0;
    Outcome o = s.execute("ST1",
                          {intParam(42), fltParam(2.5), chaParam("it's text"), boolParam(true),
                           byteParam(blob), ncharParam(u"na\u00efve"), longVarcharParam("long one"),
                           longByteParam(blob), longNvarcharParam(u"\u00e9t\u00e9"),
                           chaParam("2024_03_01 14:05:09"), chaParam("2024_03_02"),
                           chaParam("2024_03_03"), fltParam(12.25), intParam(-7)},
                          &rows);
    ASSERT_TRUE(o.ok()) << o;
    EXPECT_EQ(rows, 1);
    o = s.execute("ST1",
                  {nullParam(IIAPI_INT_TYPE, 4), nullParam(IIAPI_FLT_TYPE, 8), nullParam(),
                   nullParam(IIAPI_BOOL_TYPE, 4), nullParam(IIAPI_BYTE_TYPE, 1),
                   nullParam(IIAPI_NCHA_TYPE, 2), nullParam(IIAPI_LVCH_TYPE, 2000),
                   nullParam(IIAPI_LBYTE_TYPE, 2000), nullParam(IIAPI_LNVCH_TYPE, 2000), nullParam(),
                   nullParam(), nullParam(), nullParam(IIAPI_FLT_TYPE, 8), nullParam(IIAPI_INT_TYPE, 4)},
                  &rows);
    ASSERT_TRUE(o.ok()) << o;
    ASSERT_TRUE(s.commit().ok());
    Rows r = s.select("select i, f, c, b, bv, n, lv, lb, ln, ts, id, ad, d, t2 from " + t +
                      " order by i nulls last");
    ASSERT_TRUE(r.outcome.ok()) << r.outcome;
    ASSERT_EQ(r.rows.size(), 2u);
    const Row &v = r.rows[0];
    EXPECT_EQ(v[0], "42");
    EXPECT_EQ(v[1], "2.5");
    EXPECT_EQ(v[2], "it's text");
    EXPECT_EQ(v[3], "1");
    EXPECT_EQ(v[4], blob);
    EXPECT_EQ(v[5], "na\xc3\xafve");
    EXPECT_EQ(v[6], "long one");
    EXPECT_EQ(v[7], blob);
    EXPECT_EQ(v[8], "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(v[9], "2024-03-01 14:05:09.000000");
    EXPECT_EQ(v[10], "02-mar-2024");
    EXPECT_EQ(v[11], "2024-03-03");
    EXPECT_EQ(v[12], "12.25");
    EXPECT_EQ(v[13], "-7");
    for (const auto &cell : r.rows[1])
        EXPECT_FALSE(cell.has_value());
}

TEST(OpenApiStatements, RowCountsOfInsertUpdateAndDelete)
{
    Library lib;
    std::string t = uniqueName("oa_rowcount");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (a integer)").ok());
    long rows = -2;
    ASSERT_TRUE(s.exec("insert into " + t + " values (1), (2), (3)", &rows).ok());
    EXPECT_EQ(rows, 3);
    ASSERT_TRUE(s.exec("update " + t + " set a = a + 1 where a >= ?", {intParam(2)}, &rows).ok());
    EXPECT_EQ(rows, 2);
    ASSERT_TRUE(s.exec("delete from " + t + " where a = 99", &rows).ok());
    EXPECT_EQ(rows, 0);
    ASSERT_TRUE(s.exec("delete from " + t, &rows).ok());
    EXPECT_EQ(rows, 3);
}

// The counts stay exact inside a transaction, where each statement runs under
// a savepoint, after a statement that failed there, and for the single-row
// statements the cursor library keys on tid, prepared or not.
TEST(OpenApiStatements, RowCountsOfStatementsKeyedOnTid)
{
    Library lib;
    std::string t = uniqueName("oa_tidcount");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (a integer)").ok());
    ASSERT_TRUE(s.exec("insert into " + t + " values (1), (2), (3)").ok());
    ASSERT_TRUE(s.commit().ok());
    Rows tids = s.select("select tid from " + t + " order by a");
    ASSERT_EQ(tids.rows.size(), 3u) << tids.outcome;
    std::vector<int32_t> tid;
    for (const auto &r : tids.rows)
        tid.push_back(std::stoi(*r[0]));
    const int32_t noTid = *std::max_element(tid.begin(), tid.end()) + 1000;

    long rows = -2;
    ASSERT_TRUE(s.exec("update " + t + " set a = a + 10 where tid = ?", {intParam(tid[0])}, &rows).ok());
    EXPECT_EQ(rows, 1);
    ASSERT_TRUE(s.exec("update " + t + " set a = a + 10 where tid = ?", {intParam(noTid)}, &rows).ok());
    EXPECT_EQ(rows, 0);
    EXPECT_FALSE(s.exec("update " + t + " set a = 1 / 0 where tid = ?", {intParam(tid[1])}, &rows).ok());
    ASSERT_TRUE(s.prepare("TU", "update " + t + " set a = ? where tid = ?").ok());
    ASSERT_TRUE(s.execute("TU", {intParam(20), intParam(tid[1])}, &rows).ok());
    EXPECT_EQ(rows, 1);
    ASSERT_TRUE(s.execute("TU", {intParam(20), intParam(noTid)}, &rows).ok());
    EXPECT_EQ(rows, 0);
    ASSERT_TRUE(s.exec("update " + t + " set a = a + 1 where tid <> ?", {intParam(noTid)}, &rows).ok());
    EXPECT_EQ(rows, 3);
    ASSERT_TRUE(s.exec("delete from " + t + " where tid = ?", {intParam(tid[2])}, &rows).ok());
    EXPECT_EQ(rows, 1);
    ASSERT_TRUE(s.commit().ok());

    // The first statement of a transaction runs without a savepoint.
    ASSERT_TRUE(s.exec("delete from " + t + " where tid = ?", {intParam(tid[2])}, &rows).ok());
    EXPECT_EQ(rows, 0);
    ASSERT_TRUE(s.rollback().ok());
    ASSERT_TRUE(s.exec("delete from " + t + " where tid = ?", {intParam(tid[0])}, &rows).ok());
    EXPECT_EQ(rows, 1);
    ASSERT_TRUE(s.exec("delete from " + t, &rows).ok());
    EXPECT_EQ(rows, 1);
    ASSERT_TRUE(s.commit().ok());
}

// '?' is a marker only outside literals, delimited names and comments; a
// statement with 100 markers gets each value in its place.
TEST(OpenApiStatements, HundredMarkersBesideQuestionMarksInLiteralsAndNames)
{
    Library lib;
    std::string t = uniqueName("oa_markers");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (k integer, \"q?\" varchar(10))").ok());
    ASSERT_TRUE(s.exec("insert into " + t + " values (1, 'v?'), (2, '?')").ok());
    std::string text = "select '?' as \"x?\"";
    std::vector<Param> params;
    Row expected{"?"};
    for (int i = 0; i < 99; ++i) {
        text += ", ?";
        params.push_back(intParam(i * 7));
        expected.push_back(std::to_string(i * 7));
    }
    text += ", \"q?\" /* ? */ from " + t + " where k = ? and \"q?\" <> '''?'''";
    params.push_back(intParam(1));
    expected.push_back("v?");
    Rows r = s.select(text, params);
    ASSERT_TRUE(r.outcome.ok()) << r.outcome;
    EXPECT_EQ(r.rows, (std::vector<Row>{expected}));
    ASSERT_TRUE(s.commit().ok());
}

TEST(OpenApiStatements, CursorReadsMoreRowsThanOneBatch)
{
    Library lib;
    Session s(lib);
    for (int perCall : {1, 37, 500}) {
        SCOPED_TRACE(perCall);
        Rows r = s.select("select g, 'row ' || g from generate_series(1, 5000) g where g > ?",
                          {intParam(0)}, perCall);
        ASSERT_TRUE(r.outcome.ok()) << r.outcome;
        ASSERT_EQ(r.rows.size(), 5000u);
        long sum = 0;
        for (const auto &row : r.rows)
            sum += std::stol(*row[0]);
        EXPECT_EQ(sum, 5000L * 5001 / 2);
        EXPECT_EQ(r.rows[4999][1], "row 5000");
    }
}

// A cursor's next batch is asked for before it is needed; whatever runs on
// the connection in between (another cursor, a statement, a close) must
// neither lose nor reorder rows, and an error in a later batch comes with the
// fetch that needs it.
TEST(OpenApiStatements, CursorsReadAheadWithoutLosingRows)
{
    Library lib;
    std::string t = uniqueName("oa_ahead");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (a integer)").ok());
    ASSERT_TRUE(s.prepare("ST1", "select g from generate_series(1, 3000) g").ok());
    ASSERT_TRUE(s.prepare("ST2", "select g * 10 from generate_series(1, 3000) g").ok());
    ASSERT_TRUE(s.prepare("ST3", "select g from generate_series(1, 3000) g").ok());
    II_PTR a = nullptr, b = nullptr, c = nullptr;
    ASSERT_TRUE(s.query(IIAPI_QT_OPEN, "ST1 for readonly", true, &a).ok());
    ASSERT_TRUE(s.sendParams(a, {serviceParam("CN1")}).ok());
    ASSERT_TRUE(s.query(IIAPI_QT_OPEN, "ST2 for readonly", true, &b).ok());
    ASSERT_TRUE(s.sendParams(b, {serviceParam("CN2")}).ok());
    ASSERT_TRUE(s.query(IIAPI_QT_OPEN, "ST3 for readonly", true, &c).ok());
    ASSERT_TRUE(s.sendParams(c, {serviceParam("CN3")}).ok());
    // The third cursor reads one batch and a little, then closes while the
    // batch it asked for ahead is on its way.
    ASSERT_EQ(s.fetchAll(c, 150, 150).rows.size(), 150u);
    s.close(c);
    std::vector<long> fromA, fromB;
    for (int step = 0; step < 200; ++step) {
        Rows ra = s.fetchAll(a, 100, 100), rb = s.fetchAll(b, 37, 37);
        ASSERT_TRUE(ra.outcome.ok()) << ra.outcome;
        ASSERT_TRUE(rb.outcome.ok()) << rb.outcome;
        for (auto &row : ra.rows)
            fromA.push_back(std::stol(*row[0]));
        for (auto &row : rb.rows)
            fromB.push_back(std::stol(*row[0]));
        if (step % 3 == 0)
            ASSERT_TRUE(s.exec("insert into " + t + " values (?)", {intParam(step)}).ok());
    }
    s.close(a);
    s.close(b);
    ASSERT_EQ(fromA.size(), 3000u);
    ASSERT_EQ(fromB.size(), 3000u);
    for (long i = 0; i < 3000; ++i) {
        ASSERT_EQ(fromA[i], i + 1);
        ASSERT_EQ(fromB[i], (i + 1) * 10);
    }
    EXPECT_EQ(s.singleton("select count(*) from " + t).rows.at(0).at(0), "67");

    // Division by zero at the 2500th row: rows in order up to the batch that
    // fails, then the error, and the transaction goes on.
    Rows failing = s.select("select 1 / (g - 2500), g from generate_series(1, 3000) g", {}, 10);
    EXPECT_EQ(failing.outcome.status, IIAPI_ST_ERROR);
    EXPECT_EQ(failing.outcome.sqlstate, "22012") << failing.outcome;
    ASSERT_GT(failing.rows.size(), 100u);
    ASSERT_LT(failing.rows.size(), 2500u);
    for (size_t i = 0; i < failing.rows.size(); ++i)
        ASSERT_EQ(failing.rows[i].at(1), std::to_string(i + 1));
    EXPECT_EQ(s.singleton("select count(*) from " + t).rows.at(0).at(0), "67");
    EXPECT_TRUE(s.commit().ok());
}

TEST(OpenApiStatements, CursorEndsWithNoDataAndReportsItsRowCount)
{
    Library lib;
    Session s(lib);
    ASSERT_TRUE(s.prepare("ST1", "select g from generate_series(1, 3) g").ok());
    II_PTR stmt = nullptr;
    ASSERT_TRUE(s.query(IIAPI_QT_OPEN, "ST1 for readonly", true, &stmt).ok());
    ASSERT_TRUE(s.sendParams(stmt, {serviceParam("CN1")}).ok());
    Rows r = s.fetchAll(stmt, 2);
    EXPECT_EQ(r.rows.size(), 3u);
    IIAPI_GETQINFOPARM gq;
    ASSERT_TRUE(s.queryInfo(stmt, &gq).ok());
    EXPECT_TRUE(gq.gq_mask & IIAPI_GQ_ROW_COUNT);
    EXPECT_EQ(gq.gq_rowCount, 3);
    s.close(stmt);
}

// A cursor whose next batch the server fails tells so in its query
// information (IIAPI_GQF_FAIL, its rows ended), apart from a value of one
// row that cannot be delivered (which fails that row alone) and from a
// result read to its end.
TEST(OpenApiStatements, AFailedResultIsToldApartFromAValueThatFailsItsRow)
{
    Library lib;
    Session s(lib);
    const struct {
        const char *sql;
        const char *state;  // of the failure that stops the reading, "" none
        bool failed;
    } cases[] = {
        {"select g, 10 / (g - 700) from generate_series(1, 1000) g", "22012", true},
        {"select g, case g when 1000 then date '12000-01-01' else date '2000-01-01' end "
         "from generate_series(1, 1000) g", "22008", false},
        {"select g from generate_series(1, 1000) g", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        ASSERT_TRUE(s.prepare("ST1", c.sql).ok());
        II_PTR stmt = nullptr;
        ASSERT_TRUE(s.query(IIAPI_QT_OPEN, "ST1 for readonly", true, &stmt).ok());
        ASSERT_TRUE(s.sendParams(stmt, {serviceParam("CN1")}).ok());
        const Rows r = s.fetchAll(stmt, 100);
        EXPECT_EQ(r.outcome.sqlstate, c.state) << r.outcome;
        EXPECT_GT(r.rows.size(), 0u);
        IIAPI_GETQINFOPARM gq;
        ASSERT_TRUE(s.queryInfo(stmt, &gq).ok());
        EXPECT_EQ((gq.gq_flags & IIAPI_GQF_FAIL) != 0, c.failed);
        if (c.failed)
            EXPECT_TRUE(gq.gq_flags & IIAPI_GQF_END_OF_DATA);
        s.close(stmt);
        s.rollback();
    }
}

// A cursor opens on a prepared statement named in any spelling of the
// statement-name form, and an execute runs one named in any spacing; text
// that only resembles those forms runs as the statement it is.
TEST(OpenApiStatements, StatementNamesAreReadInEverySpelling)
{
    Library lib;
    Session s(lib);
    ASSERT_TRUE(s.prepare("ST_4", "select 7").ok());
    const struct {
        IIAPI_QUERYTYPE type;
        const char *text;
        const char *first;  // the first value of the result, or nullptr: no result
    } cases[] = {
        {IIAPI_QT_OPEN, "ST_4 for readonly", "7"},
        {IIAPI_QT_OPEN, "  ST_4\tFOR\nREAD   ONLY ", "7"},
        {IIAPI_QT_OPEN, "ST_4 for update", "7"},
        {IIAPI_QT_OPEN, "ST_4", "7"},
        {IIAPI_QT_OPEN, "ST_4 /* a comment */ for readonly", "7"},
        {IIAPI_QT_OPEN, "select 8 for readonly", "8"},
        {IIAPI_QT_OPEN, "values (9)", "9"},
        {IIAPI_QT_EXEC, "execute ST_4", nullptr},
        {IIAPI_QT_EXEC, " EXECUTE\n ST_4 ", nullptr},
        {IIAPI_QT_EXEC, "execute ST_4 -- a comment", nullptr},
    };
    for (const auto &c : cases) {
        II_PTR stmt = nullptr;
        const bool open = c.type == IIAPI_QT_OPEN;
        ASSERT_TRUE(s.query(c.type, c.text, open, &stmt).ok()) << c.text;
        if (open) {
            ASSERT_TRUE(s.sendParams(stmt, {serviceParam("CN4")}).ok()) << c.text;
            Rows r = s.fetchAll(stmt, 10);
            ASSERT_TRUE(r.outcome.ok()) << c.text << ": " << r.outcome;
            ASSERT_EQ(r.rows.size(), 1u) << c.text;
            EXPECT_EQ(r.rows[0][0], std::optional<std::string>(c.first)) << c.text;
        }
        s.close(stmt);
    }
    // Not a name: a number, or a second name.
    II_PTR stmt = nullptr;
    EXPECT_FALSE(s.query(IIAPI_QT_EXEC, "execute 4ST", false, &stmt).ok());
    s.close(stmt);
    EXPECT_FALSE(s.query(IIAPI_QT_EXEC, "execute ST_4 ST_4", false, &stmt).ok());
    s.close(stmt);
    s.rollback();
}

TEST(OpenApiStatements, CursorOnQueryTextWithParameters)
{
    Library lib;
    Session s(lib);
    II_PTR stmt = nullptr;
    ASSERT_TRUE(s.query(IIAPI_QT_OPEN, "select ? + 1, ? for readonly", true, &stmt).ok());
    ASSERT_TRUE(s.sendParams(stmt, {serviceParam("CN7"), intParam(41), vchParam("x")}).ok());
    Rows r = s.fetchAll(stmt, 10);
    ASSERT_TRUE(r.outcome.ok()) << r.outcome;
    EXPECT_EQ(r.rows, (std::vector<Row>{Row{"42", "x"}}));
    s.close(stmt);
}

// A prepared statement learns the types of its parameters from their
// descriptors: where nothing around a parameter types it, the value keeps
// the type it was sent with; where the statement's context refuses that type,
// the context's type serves.
TEST(OpenApiStatements, ParametersKeepTheTypesOfTheirDescriptors)
{
    Library lib;
    std::string t = uniqueName("oa_ptypes");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (i smallint, v varchar(10), b byte varying(8))").ok());

    // One statement executed with an integer, then with text.
    ASSERT_TRUE(s.prepare("PT1", "select ?").ok());
    Rows asInt = s.openAndFetch("PT1", {intParam(42)});
    ASSERT_EQ(asInt.rows.size(), 1u) << asInt.outcome;
    EXPECT_EQ(asInt.descriptors.at(0).ds_dataType, IIAPI_INT_TYPE);
    EXPECT_EQ(asInt.rows[0][0], "42");
    Rows asBig = s.openAndFetch("PT1", {int8Param(5000000000)});  // the same type, longer
    ASSERT_EQ(asBig.rows.size(), 1u) << asBig.outcome;
    EXPECT_EQ(asBig.rows[0][0], "5000000000");
    Rows asText = s.openAndFetch("PT1", {vchParam("x")});
    ASSERT_EQ(asText.rows.size(), 1u) << asText.outcome;
    EXPECT_EQ(asText.descriptors.at(0).ds_dataType, IIAPI_LVCH_TYPE);  // computed text
    EXPECT_EQ(asText.rows[0][0], "x");

    const std::string zero("a\0b", 3);
    Rows bytes = s.select("select ?", {byteParam(zero)});
    ASSERT_EQ(bytes.rows.size(), 1u) << bytes.outcome;
    EXPECT_EQ(bytes.descriptors.at(0).ds_dataType, IIAPI_LBYTE_TYPE);  // computed bytes
    EXPECT_EQ(bytes.rows[0][0], zero);
    EXPECT_EQ(s.select("select 1 where '555' > ?", {intParam(6)}).rows.size(), 1u);
    Rows concat = s.select("select ? || ?", {vchParam("a"), vchParam("b")});
    EXPECT_EQ(concat.rows, (std::vector<Row>{Row{"ab"}})) << concat.outcome;

    // The columns take what they are given; a comparison of text with an
    // integer compares text.
    ASSERT_TRUE(s.prepare("PT2", "insert into " + t + " values (?, ?, ?)").ok());
    long count = 0;
    Outcome o = s.execute("PT2", {intParam(7), intParam(12), byteParam(zero)}, &count);
    ASSERT_TRUE(o.ok()) << o;
    EXPECT_EQ(count, 1);
    Rows found = s.select("select i, b from " + t + " where v = ?", {intParam(12)});
    EXPECT_EQ(found.rows, (std::vector<Row>{Row{"7", zero}})) << found.outcome;
    ASSERT_TRUE(s.commit().ok());
}

// The values of one run never reach the next, whatever their sizes and
// NULLs, in one statement run again and in statements of other counts.
TEST(OpenApiStatements, ParameterValuesOfOneRunLeaveNothingToTheNext)
{
    Library lib;
    Session s(lib);
    const std::string wide(300, 'w');
    const std::string shortText = "ab";
    struct Run {
        std::vector<Param> params;
        Row expected;
    };
    ASSERT_TRUE(s.prepare("PV1", "select ?, ?").ok());
    const std::vector<Run> runs = {
        {{vchParam(wide), intParam(1)}, Row{wide, "1"}},
        {{vchParam(shortText), intParam(-2)}, Row{shortText, "-2"}},
        {{nullParam(IIAPI_VCH_TYPE, 10), intParam(3)}, Row{std::nullopt, "3"}},
        {{vchParam(""), nullParam(IIAPI_INT_TYPE, 4)}, Row{"", std::nullopt}},
        {{vchParam(wide + wide), intParam(2147483647)}, Row{wide + wide, "2147483647"}},
        {{vchParam("z"), intParam(-2147483647 - 1)}, Row{"z", "-2147483648"}},
    };
    for (size_t k = 0; k < runs.size(); ++k) {
        Rows r = s.openAndFetch("PV1", runs[k].params);
        ASSERT_TRUE(r.outcome.ok()) << "run " << k << ": " << r.outcome;
        EXPECT_EQ(r.rows, (std::vector<Row>{runs[k].expected})) << "run " << k;
    }
    // Statements of three, one and two values in turn.
    Rows three = s.select("select ?, ?, ?", {vchParam(wide), intParam(7), vchParam("c")});
    EXPECT_EQ(three.rows, (std::vector<Row>{Row{wide, "7", "c"}})) << three.outcome;
    Rows one = s.select("select ?", {nullParam(IIAPI_VCH_TYPE, 5)});
    EXPECT_EQ(one.rows, (std::vector<Row>{Row{std::nullopt}})) << one.outcome;
    Rows two = s.select("select ? || ?", {vchParam("x"), vchParam("y")});
    EXPECT_EQ(two.rows, (std::vector<Row>{Row{"xy"}})) << two.outcome;
    ASSERT_TRUE(s.commit().ok());
}

TEST(OpenApiStatements, SingletonSelectReturnsOneRowAndRefusesTwo)
{
    Library lib;
    Session s(lib);
    Rows one = s.singleton("select 7, 'seven'");
    ASSERT_TRUE(one.outcome.ok()) << one.outcome;
    EXPECT_EQ(one.rows.at(0).at(1), "seven");
    Rows none = s.singleton("select 1 where false");
    EXPECT_TRUE(none.outcome.ok());
    EXPECT_TRUE(none.rows.empty());
    Rows two = s.singleton("select * from (values (1), (2)) v");
    EXPECT_EQ(two.outcome.status, IIAPI_ST_ERROR);
    EXPECT_EQ(two.outcome.sqlstate, "21000");
}

TEST(OpenApiStatements, CountIsAFourByteInteger)
{
    Library lib;
    Session s(lib);
    Rows r = s.singleton("select count(*), count(x), count(distinct x) from (values (1), (1), (null)) v(x)");
    ASSERT_TRUE(r.outcome.ok()) << r.outcome;
    for (auto &d : r.descriptors) {
        EXPECT_EQ(d.ds_dataType, IIAPI_INT_TYPE);
        EXPECT_EQ(d.ds_length, 4);
    }
    EXPECT_EQ(r.rows.at(0), (Row{"3", "2", "1"}));
}

// Computed text comes whole, however long; bounded text (of a catalog
// statement) longer than its description is an error, never cut.
TEST(OpenApiStatements, AValueLongerThanItsDescriptionIsAnError)
{
    Library lib;
    Session s(lib);
    Rows whole = s.select("select repeat('x', 100000)");
    ASSERT_TRUE(whole.outcome.ok()) << whole.outcome;
    EXPECT_EQ(whole.rows.at(0).at(0)->size(), 100000u);
    Rows ok = s.select("select repeat('x', 2000) from iitables limit 1");
    ASSERT_TRUE(ok.outcome.ok()) << ok.outcome;
    EXPECT_EQ(ok.rows.at(0).at(0)->size(), 2000u);
    // Text whose length nothing tells keeps the default length.
    Rows tooLong = s.select("select replace(repeat('x', 400), 'x', 'xxxxxx') from iitables limit 1");
    EXPECT_EQ(tooLong.outcome.status, IIAPI_ST_ERROR);
    EXPECT_EQ(tooLong.outcome.sqlstate, "22001") << tooLong.outcome;
}

TEST(OpenApiStatements, AParameterLongerThanItsDescriptorIsAnError)
{
    Library lib;
    Session s(lib);
    Param p = chaParam("abcdef");
    p.length = 3;
    Outcome o = s.exec("select ?", {p});
    EXPECT_EQ(o.status, IIAPI_ST_ERROR);
    EXPECT_EQ(o.sqlstate, "22001");
}

TEST(OpenApiStatements, PreparedStatementsEndWithTheTransaction)
{
    Library lib;
    Session s(lib);
    ASSERT_TRUE(s.prepare("ST9", "select 1").ok());
    ASSERT_TRUE(s.openAndFetch("ST9", {}).outcome.ok());
    ASSERT_TRUE(s.commit().ok());
    Rows gone = s.openAndFetch("ST9", {});
    EXPECT_EQ(gone.outcome.status, IIAPI_ST_ERROR);
    EXPECT_EQ(gone.outcome.sqlstate, "26000");
    s.rollback();
}

TEST(OpenApiStatements, CursorClosedByCommitReportsIt)
{
    Library lib;
    Session s(lib);
    ASSERT_TRUE(s.prepare("ST1", "select g from generate_series(1, 1000) g").ok());
    II_PTR stmt = nullptr;
    ASSERT_TRUE(s.query(IIAPI_QT_OPEN, "ST1 for readonly", true, &stmt).ok());
    ASSERT_TRUE(s.sendParams(stmt, {serviceParam("CN1")}).ok());
    Rows first = s.fetchAll(stmt, 0);  // reads the first batch, then more
    ASSERT_TRUE(first.outcome.ok());
    s.close(stmt);
    ASSERT_TRUE(s.query(IIAPI_QT_OPEN, "ST1 for readonly", true, &stmt).ok());
    ASSERT_TRUE(s.sendParams(stmt, {serviceParam("CN2")}).ok());
    ASSERT_TRUE(s.commit().ok());
    Rows after = s.fetchAll(stmt, 1000);
    EXPECT_EQ(after.outcome.status, IIAPI_ST_ERROR);
    EXPECT_EQ(after.outcome.sqlstate, "24000");
    s.close(stmt);
}

// A closed statement leaves nothing to the statements that come after it
// on its connection: not its query, parameters, result, cursor or cancel;
// and statements closed in any order leave the others open and usable.
TEST(OpenApiStatements, AClosedStatementLeavesNothingToTheNext)
{
    Library lib;
    std::string t = uniqueName("oa_next");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (a integer, b varchar(10))").ok());
    ASSERT_TRUE(s.prepare("ST1", "select g, 'row ' || g from generate_series(1, 500) g where g > ?").ok());
    // A cursor in the middle of its rows, its next batch asked for, cancelled.
    II_PTR cursor = nullptr;
    ASSERT_TRUE(s.query(IIAPI_QT_OPEN, "ST1 for readonly", true, &cursor).ok());
    ASSERT_TRUE(s.sendParams(cursor, {serviceParam("CN1"), intParam(0)}).ok());
    ASSERT_EQ(s.fetchAll(cursor, 150, 150).rows.size(), 150u);
    IIAPI_CANCELPARM cn{};
    cn.cn_stmtHandle = cursor;
    IIapi_cancel(&cn);
    ASSERT_EQ(cn.cn_genParm.gp_status, IIAPI_ST_SUCCESS);
    ASSERT_TRUE(s.close(cursor).ok());

    // An insert runs, counts its own row and has no rows to fetch.
    II_PTR insert = nullptr;
    ASSERT_TRUE(s.query(IIAPI_QT_QUERY, "insert into " + t + " values (?, ?)", true, &insert).ok());
    Outcome sent = s.sendParams(insert, {intParam(7), vchParam("seven")});
    ASSERT_TRUE(sent.ok()) << sent;
    IIAPI_GETQINFOPARM gq;
    ASSERT_TRUE(s.queryInfo(insert, &gq).ok());
    EXPECT_TRUE(gq.gq_mask & IIAPI_GQ_ROW_COUNT);
    EXPECT_EQ(gq.gq_rowCount, 1);
    EXPECT_FALSE(gq.gq_mask & IIAPI_GQ_CURSOR);
    IIAPI_GETDESCRPARM gd{};
    gd.gd_stmtHandle = insert;
    IIapi_getDescriptor(&gd);
    EXPECT_EQ(finish(gd.gd_genParm).status, IIAPI_ST_NO_DATA);
    EXPECT_EQ(gd.gd_descriptorCount, 0);
    IIAPI_DATAVALUE dv{};
    IIAPI_GETCOLPARM gc{};
    gc.gc_stmtHandle = insert;
    gc.gc_rowCount = 1;
    gc.gc_columnCount = 1;
    gc.gc_columnData = &dv;
    IIapi_getColumns(&gc);
    EXPECT_EQ(finish(gc.gc_genParm).sqlstate, "24000");
    ASSERT_TRUE(s.close(insert).ok());

    // A singleton of other columns has its own description and row.
    Rows one = s.singleton("select b, a from " + t);
    ASSERT_TRUE(one.outcome.ok()) << one.outcome;
    EXPECT_EQ(one.names, (std::vector<std::string>{"b", "a"}));
    ASSERT_EQ(one.rows.size(), 1u);
    EXPECT_EQ(one.rows[0], (Row{"seven", "7"}));

    // Four cursors, three closed out of order around other statements.
    II_PTR open[4] = {};
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(s.query(IIAPI_QT_OPEN, "ST1 for readonly", true, &open[k]).ok());
        ASSERT_TRUE(s.sendParams(open[k], {serviceParam("CN" + std::to_string(k + 2)), intParam(100 * k)}).ok());
    }
    for (int k : {2, 0, 3}) {
        ASSERT_TRUE(s.close(open[k]).ok());
        long updated = -1;
        ASSERT_TRUE(s.exec("update " + t + " set a = a + 1", &updated).ok());
        EXPECT_EQ(updated, 1);
    }
    Rows rest = s.fetchAll(open[1], 100);
    ASSERT_TRUE(rest.outcome.ok()) << rest.outcome;
    ASSERT_EQ(rest.rows.size(), 400u);
    EXPECT_EQ(rest.rows.front().at(0), "101");
    EXPECT_EQ(rest.rows.back().at(1), "row 500");
    ASSERT_TRUE(s.close(open[1]).ok());
    EXPECT_EQ(s.singleton("select a from " + t).rows.at(0).at(0), "10");
    EXPECT_TRUE(s.commit().ok());
}

// A query that runs in the caller's next IIapi_wait, closed before that
// wait: the wait reports its handle invalid and runs nothing, whatever
// statement has begun on the connection since.
TEST(OpenApiStatements, AQueryClosedBeforeItsWaitDoesNotRun)
{
    Library lib;
    std::string t = uniqueName("oa_unwaited");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (a integer)").ok());
    const std::string first = "insert into " + t + " values (1)";
    IIAPI_QUERYPARM qy{};
    qy.qy_connHandle = s.conn();
    qy.qy_queryType = IIAPI_QT_QUERY;
    qy.qy_queryText = const_cast<char *>(first.c_str());
    qy.qy_tranHandle = s.tran();
    IIapi_query(&qy);
    ASSERT_NE(qy.qy_stmtHandle, nullptr);
    IIAPI_CLOSEPARM cl{};
    cl.cl_stmtHandle = qy.qy_stmtHandle;
    IIapi_close(&cl);
    ASSERT_EQ(cl.cl_genParm.gp_status, IIAPI_ST_SUCCESS);
    II_PTR second = nullptr;
    ASSERT_TRUE(s.query(IIAPI_QT_QUERY, "insert into " + t + " values (?)", true, &second).ok());
    IIAPI_WAITPARM wt{};
    IIapi_wait(&wt);
    EXPECT_TRUE(qy.qy_genParm.gp_completed);
    EXPECT_EQ(qy.qy_genParm.gp_status, IIAPI_ST_INVALID_HANDLE);
    Outcome sent = s.sendParams(second, {intParam(2)});
    EXPECT_TRUE(sent.ok()) << sent;
    s.close(second);
    Rows rows = s.select("select a from " + t);
    ASSERT_TRUE(rows.outcome.ok()) << rows.outcome;
    EXPECT_EQ(rows.rows, (std::vector<Row>{Row{"2"}}));
    EXPECT_TRUE(s.commit().ok());
}

// Texts of the same columns run one after the other: each is described by
// its own names, and by the table as it is after a change of its schema.
TEST(OpenApiStatements, TextsOfTheSameColumnsAreDescribedByTheirOwn)
{
    Library lib;
    std::string t = uniqueName("oa_described");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (a integer, b varchar(5))").ok());
    ASSERT_TRUE(s.exec("insert into " + t + " values (1, 'one')").ok());
    struct Case {
        std::string sql;  // run as a singleton select, or as a statement when it has no FROM
        std::vector<std::string> names;
        std::vector<int> nullable;
    };
    const Case cases[] = {
        {"select a, b from " + t, {"a", "b"}, {1, 1}},
        {"select a as x, b as y from " + t, {"x", "y"}, {1, 1}},
        {"select a, b from " + t, {"a", "b"}, {1, 1}},
        {"alter table " + t + " alter column a set not null", {}, {}},
        {"select a, b from " + t, {"a", "b"}, {0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        if (c.names.empty()) {
            ASSERT_TRUE(s.exec(c.sql).ok());
            continue;
        }
        Rows r = s.singleton(c.sql);
        ASSERT_TRUE(r.outcome.ok()) << r.outcome;
        EXPECT_EQ(r.names, c.names);
        ASSERT_EQ(r.descriptors.size(), c.nullable.size());
        for (size_t k = 0; k < c.nullable.size(); ++k)
            EXPECT_EQ(r.descriptors[k].ds_nullable, c.nullable[k]) << k;
    }
    EXPECT_TRUE(s.commit().ok());
}

// The rows of a changing statement's RETURNING come as its result, read as a
// singleton select's are, in autocommit and inside a transaction: text run
// at once and a prepared statement executed.
TEST(OpenApiStatements, ReturningRowsOfAChangeAreItsResult)
{
    Library lib;
    const std::string t = uniqueName("oa_ret");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (a integer, b varchar(10))").ok());
    ASSERT_TRUE(s.commit().ok());
    for (const bool autocommit : {true, false}) {
        SCOPED_TRACE(autocommit ? "autocommit" : "transaction");
        II_PTR autoTran = nullptr;
        if (autocommit) {
            IIAPI_AUTOPARM ac{};
            ac.ac_connHandle = s.conn();
            IIapi_autocommit(&ac);
            ASSERT_TRUE(finish(ac.ac_genParm).ok());
            autoTran = ac.ac_tranHandle;
        }
        II_PTR stmt = nullptr;
        const Outcome ran = s.query(IIAPI_QT_QUERY, "insert into " + t + " values (1, 'one') returning tid, a", false, &stmt);
        ASSERT_TRUE(ran.ok()) << ran;
        Rows direct = s.fetchAll(stmt, 10);
        EXPECT_TRUE(direct.outcome.ok()) << direct.outcome;
        ASSERT_EQ(direct.rows.size(), 1u);
        ASSERT_EQ(direct.names, (std::vector<std::string>{"tid", "a"}));
        EXPECT_TRUE(direct.rows[0][0].has_value());
        EXPECT_EQ(direct.rows[0][1], "1");
        IIAPI_GETQINFOPARM info{};
        EXPECT_TRUE(s.queryInfo(stmt, &info).ok());
        EXPECT_TRUE(s.close(stmt).ok());

        const std::string name = autocommit ? "ret_a" : "ret_t";
        ASSERT_TRUE(s.prepare(name, "insert into " + t + " values (?, 'two') returning tid, a").ok());
        ASSERT_TRUE(s.query(IIAPI_QT_EXEC, "execute " + name, true, &stmt).ok());
        ASSERT_TRUE(s.sendParams(stmt, {intParam(2)}).ok());
        Rows prepared = s.fetchAll(stmt, 10);
        EXPECT_TRUE(prepared.outcome.ok()) << prepared.outcome;
        ASSERT_EQ(prepared.rows.size(), 1u);
        EXPECT_EQ(prepared.rows[0][1], "2");
        EXPECT_TRUE(s.close(stmt).ok());
        if (autocommit) {
            IIAPI_AUTOPARM off{};
            off.ac_connHandle = s.conn();
            off.ac_tranHandle = autoTran;
            IIapi_autocommit(&off);
            ASSERT_TRUE(finish(off.ac_genParm).ok());
            s.tran() = nullptr;
        } else {
            ASSERT_TRUE(s.commit().ok());
        }
    }
    Rows all = s.select("select count(*) from " + t);
    ASSERT_EQ(all.rows.size(), 1u);
    EXPECT_EQ(all.rows[0][0], "4");
    EXPECT_TRUE(s.commit().ok());
}

}  // namespace
