// The row identifier tid: given to every table, never among the columns of *,
// selectable by name, unchanged by UPDATE, findable by WHERE tid = ?, kept
// last when columns are added, and absent from the catalogs.
#include "openapi_support.h"

using namespace iitest;

namespace {

TEST(OpenApiRowIds, TidBehavesAsIngresRowIdentifier)
{
    Library lib;
    std::string t = uniqueName("oa_tid");
    Cleanup drop(lib, {"drop table if exists " + t, "drop table if exists " + t + "_copy"});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (a integer, b varchar(10))").ok());
    ASSERT_TRUE(s.exec("insert into " + t + " values (1, 'one'), (2, 'two'), (3, 'three')").ok());

    Rows star = s.select("select * from " + t + " order by a");
    ASSERT_TRUE(star.outcome.ok()) << star.outcome;
    EXPECT_EQ(star.names, (std::vector<std::string>{"a", "b"}));

    Rows named = s.select("select tid, a from " + t + " order by a");
    ASSERT_EQ(named.rows.size(), 3u) << named.outcome;
    EXPECT_EQ(named.descriptors[0].ds_dataType, IIAPI_INT_TYPE);
    EXPECT_EQ(named.descriptors[0].ds_length, 4);
    std::string tid2 = *named.rows[1][0];

    ASSERT_TRUE(s.exec("update " + t + " set b = 'deux' where a = 2").ok());
    Rows found = s.select("select a, b from " + t + " where tid = ?", {intParam(std::stoi(tid2))});
    ASSERT_EQ(found.rows.size(), 1u) << found.outcome;
    EXPECT_EQ(found.rows[0], (Row{"2", "deux"}));

    // A column added later goes before tid, so INSERT without a column list works.
    ASSERT_TRUE(s.exec("alter table " + t + " add column c integer").ok());
    ASSERT_TRUE(s.exec("insert into " + t + " values (4, 'four', 44)").ok());
    Rows after = s.select("select tid, a, c from " + t + " where a = 2");
    ASSERT_EQ(after.rows.size(), 1u) << after.outcome;
    EXPECT_EQ(after.rows[0][0], tid2);
    EXPECT_EQ(s.select("select * from " + t).names, (std::vector<std::string>{"a", "b", "c"}));

    // A copy gets a tid of its own.
    ASSERT_TRUE(s.exec("create table " + t + "_copy as select * from " + t).ok());
    Rows copy = s.select("select count(distinct tid) from " + t + "_copy");
    EXPECT_EQ(copy.rows.at(0).at(0), "4");

    Rows cols = s.select("select column_name from iicolumns where table_name = ?", {vchParam(t)});
    std::vector<std::string> names;
    for (auto &r : cols.rows)
        names.push_back(*r[0]);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
    Rows idx = s.select("select index_name from iiindexes where base_name = ?", {vchParam(t)});
    EXPECT_TRUE(idx.rows.empty());
    ASSERT_TRUE(s.commit().ok());
}

// * stands for the columns of the application only, wherever it is: in the
// rows that DISTINCT and set operations compare, in INSERT ... SELECT *, in a
// view of *.  A statement that names tid sees it.
TEST(OpenApiRowIds, StarNeverStandsForTid)
{
    Library lib;
    std::string t = uniqueName("oa_star"), u = t + "_u", v = t + "_v";
    Cleanup drop(lib, {"drop view if exists " + v, "drop table if exists " + u, "drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (a integer, b varchar(10))").ok());
    ASSERT_TRUE(s.exec("create table " + u + " (a integer, b varchar(10))").ok());
    ASSERT_TRUE(s.exec("insert into " + t + " values (1, 'x'), (1, 'x'), (2, 'y')").ok());

    const std::vector<Row> distinct{Row{"1", "x"}, Row{"2", "y"}};
    EXPECT_EQ(s.select("select distinct * from " + t + " order by a").rows, distinct);
    Rows unions = s.select("select * from " + t + " union select x.* from " + t + " x order by 1");
    EXPECT_EQ(unions.rows, distinct);
    EXPECT_EQ(unions.names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.select("select a, b from " + t + " union select * from " + t + " order by 1").rows, distinct);
    EXPECT_EQ(s.select("select * from " + t + " except select * from " + t + " where a = 2").rows,
              (std::vector<Row>{Row{"1", "x"}}));
    // Positions count the columns the application sees.
    EXPECT_EQ(s.select("select * from " + t + " p, " + t + " q where p.a = 2 order by 3, 4").names,
              (std::vector<std::string>{"a", "b", "a", "b"}));
    EXPECT_EQ(s.select("select a from (select * from " + t + " where a = ?) w group by a", {intParam(1)}).rows,
              (std::vector<Row>{Row{"1"}}));

    long count = 0;
    Outcome o = s.exec("insert into " + u + " select * from " + t, &count);
    ASSERT_TRUE(o.ok()) << o;
    EXPECT_EQ(count, 3);
    ASSERT_TRUE(s.exec("create view " + v + " as select * from " + t).ok());
    // The view leaves tid to its table: a new column still goes before it.
    ASSERT_TRUE(s.exec("alter table " + t + " add column c integer").ok());
    o = s.exec("insert into " + t + " values (3, 'z', 33)");
    ASSERT_TRUE(o.ok()) << o;
    EXPECT_EQ(s.select("select * from " + v + " where a = 3").rows, (std::vector<Row>{Row{"3", "z"}}));

    EXPECT_EQ(s.select("select *, tid from " + t).names, (std::vector<std::string>{"a", "b", "c", "tid"}));
    ASSERT_TRUE(s.commit().ok());
}

TEST(OpenApiRowIds, TidIsAReservedColumnName)
{
    Library lib;
    std::string t = uniqueName("oa_tid_reserved");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    Outcome o = s.exec("create table " + t + " (tid integer)");
    EXPECT_EQ(o.status, IIAPI_ST_ERROR);
    EXPECT_NE(o.message.find("reserved"), std::string::npos) << o;
}

}  // namespace
