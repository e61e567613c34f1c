// The row identifier tid: given to every table, never among the columns of *
// nor among those a natural join joins on (in read-only transactions too),
// selectable by name, unchanged by UPDATE, findable by WHERE tid = ?, kept
// last when columns are added, and absent from the catalogs.
#include "openapi_support.h"

#include <libpq-fe.h>

using namespace iitest;

namespace {

// Runs statements that must succeed.
void run(Session &s, const std::vector<std::string> &statements)
{
    for (const std::string &statement : statements) {
        const Outcome o = s.exec(statement);
        ASSERT_TRUE(o.ok()) << statement << ": " << o;
    }
}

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

// A natural join joins on the columns in common other than tid; one that
// cannot be rewritten safely is refused, and one that the server cannot read
// fails with the server's reason.
TEST(OpenApiRowIds, NaturalJoinsNeverJoinOnTid)
{
    Library lib;
    std::string p = uniqueName("oa_nat_p"), q = p + "_q";
    Cleanup drop(lib, {"drop table if exists " + p, "drop table if exists " + q});
    Session s(lib);
    run(s, {"create table " + p + " (k integer, v varchar(5))",
            "create table " + q + " (k integer, v varchar(5), w integer)",
            "insert into " + p + " values (1, 'a'), (2, 'b'), (3, 'c')",
            "insert into " + q + " values (3, 'c', 30), (2, 'b', 20), (2, 'x', 21)"});

    const std::vector<Row> matches{Row{"2", "b", "20"}, Row{"3", "c", "30"}};
    Rows all = s.select("select * from " + p + " natural join " + q + " order by k");
    EXPECT_EQ(all.rows, matches) << all.outcome;
    EXPECT_EQ(all.names, (std::vector<std::string>{"k", "v", "w"}));
    EXPECT_EQ(s.select("select k, v, w from " + p + " natural full join " + q + " where w is not null or k = 1 "
                       "order by k, w").rows,
              (std::vector<Row>{Row{"1", "a", std::nullopt}, Row{"2", "b", "20"}, Row{"2", "x", "21"},
                                Row{"3", "c", "30"}}));
    // A parameter that nothing types, and a chain whose second join meets
    // the first one's columns, with a comment at the end.
    EXPECT_EQ(s.select("select k, v, w from " + p + " natural join " + q + " where ? is not null order by k",
                       {vchParam("x")})
                  .rows,
              matches);
    EXPECT_EQ(s.select("select count(*) from " + p + " a natural join " + q + " b natural join " + p + " c -- all")
                  .rows,
              (std::vector<Row>{Row{"2"}}));

    Outcome renamed = s.exec("select j.a from (" + p + " natural join " + q + ") as j (a, b, c)");
    EXPECT_EQ(renamed.status, IIAPI_ST_ERROR);
    EXPECT_NE(renamed.message.find("NATURAL JOIN"), std::string::npos) << renamed;
    Outcome missing = s.exec("select * from " + p + "_none natural join " + q);
    EXPECT_EQ(missing.sqlstate, "42S02") << missing;
    ASSERT_TRUE(s.commit().ok());
}

// A read-only transaction, whether the session says so or the server's
// default does, gets * and natural joins as a read-write one does.  The text
// of a statement is one statement: no second one in it runs while it is read.
TEST(OpenApiRowIds, ReadOnlyTransactionsLeaveTidOutToo)
{
    Library lib;
    std::string t = uniqueName("oa_ro_t"), u = t + "_u";
    Cleanup drop(lib, {"drop table if exists " + t, "drop table if exists " + u});
    Session s(lib);
    run(s, {"create table " + t + " (a integer, b varchar(10))",
            "create table " + u + " (a integer, c varchar(10))",
            "insert into " + t + " values (1, 'x'), (1, 'x'), (2, 'y')",
            "insert into " + u + " values (2, 'p'), (1, 'q')"});
    ASSERT_TRUE(s.commit().ok());

    const struct {
        std::string on, off, alias;
    } ways[] = {
        {"set session characteristics as transaction read only",
         "set session characteristics as transaction read write", " x"},
        {"set session read only", "set session read write", " y"},
    };
    const std::vector<Row> distinct{Row{"1", "x"}, Row{"2", "y"}};
    for (const auto &way : ways) {
        SCOPED_TRACE(way.on);
        const std::string x = t + way.alias;  // texts of their own: a text prepared before is reused
        run(s, {way.on});
        ASSERT_TRUE(s.commit().ok());
        EXPECT_EQ(s.select("select distinct * from " + x + " where a > 0 order by a").rows, distinct);
        // The same inside the read-only transaction.
        EXPECT_EQ(s.exec("insert into " + u + " values (3, 'r')").status, IIAPI_ST_ERROR);
        EXPECT_EQ(s.select("select distinct * from " + x + " order by a").rows, distinct);
        EXPECT_EQ(s.select("select * from " + x + " union select * from " + x + " order by 1").rows, distinct);
        EXPECT_EQ(s.select("select * from " + x + " natural join " + u + " order by a").rows,
                  (std::vector<Row>{Row{"1", "x", "q"}, Row{"1", "x", "q"}, Row{"2", "y", "p"}}));
        EXPECT_EQ(s.exec("select distinct * from " + x + "; delete from " + u).status, IIAPI_ST_ERROR);
        ASSERT_TRUE(s.rollback().ok());
        run(s, {way.off});
        ASSERT_TRUE(s.commit().ok());
    }
    EXPECT_EQ(s.exec("select distinct * from " + t + "; delete from " + u).status, IIAPI_ST_ERROR);
    EXPECT_EQ(s.select("select count(*) from " + u).rows, (std::vector<Row>{Row{"2"}}));
    ASSERT_TRUE(s.commit().ok());
}

// A session of another client (psql, another driver): libpq as it is, on
// the test database.
class OtherClient {
public:
    OtherClient() : pg_(PQconnectdb("")) {}
    ~OtherClient() { PQfinish(pg_); }
    OtherClient(const OtherClient &) = delete;
    OtherClient &operator=(const OtherClient &) = delete;
    bool connected() const { return PQstatus(pg_) == CONNECTION_OK; }
    // "" when the statement succeeded, else its SQLSTATE and message.
    std::string run(const std::string &sql)
    {
        PGresult *r = PQexec(pg_, sql.c_str());
        std::string failure;
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) {
            const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            failure = std::string(state ? state : "?") + " " + PQresultErrorMessage(r);
        }
        PQclear(r);
        return failure;
    }
    // The first value of a query's first row.
    std::string value(const std::string &sql)
    {
        PGresult *r = PQexec(pg_, sql.c_str());
        std::string v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "?";
        PQclear(r);
        return v;
    }

private:
    PGconn *pg_;
};

// Tables that other clients make (before the schema, or beside the drivers)
// are theirs: they get no row identifier, their ALTER TABLE changes nothing
// else, and a column of theirs named tid is a column like any other, in *
// and in the catalogs.  ii_compat.adopt (vnx-schema adopt) gives such a table
// the row identifier, unless it has a tid of its own.
TEST(OpenApiRowIds, TablesOfOtherClientsAreLeftAloneUntilAdopted)
{
    Library lib;
    const std::string plain = uniqueName("oa_plain"), own = uniqueName("oa_owntid");
    Cleanup drop(lib, {"drop table if exists " + plain, "drop table if exists " + own});
    OtherClient other;
    ASSERT_TRUE(other.connected());
    ASSERT_EQ(other.run("create table " + plain + " (a integer, b varchar(10))"), "");
    ASSERT_EQ(other.run("create table " + own + " (tid varchar(10), a integer)"), "");
    ASSERT_EQ(other.run("insert into " + plain + " values (1, 'one'), (2, 'two')"), "");
    ASSERT_EQ(other.run("insert into " + own + " values ('t1', 1), ('t2', 2)"), "");
    const auto columnsOf = [&](const std::string &t) {
        return other.value("select string_agg(attname, ',' order by attnum) from pg_attribute where attrelid = '" +
                           t + "'::regclass and attnum > 0 and not attisdropped");
    };
    EXPECT_EQ(columnsOf(plain), "a,b");
    EXPECT_EQ(columnsOf(own), "tid,a");

    Session s(lib);
    ASSERT_TRUE(s.connected()) << s.connectOutcome();
    Rows star = s.select("select * from " + own + " order by a");
    EXPECT_EQ(star.names, (std::vector<std::string>{"tid", "a"})) << star.outcome;
    EXPECT_EQ(star.rows, (std::vector<Row>{Row{"t1", "1"}, Row{"t2", "2"}}));
    EXPECT_EQ(s.select("select distinct * from " + own + " order by a").names,
              (std::vector<std::string>{"tid", "a"}));
    EXPECT_EQ(s.select("select * from " + plain + " order by a").names, (std::vector<std::string>{"a", "b"}));
    Rows cols = s.select("select column_name from iicolumns where table_name = ? order by column_sequence",
                         {vchParam(own)});
    ASSERT_EQ(cols.rows.size(), 2u) << cols.outcome;
    EXPECT_EQ(*cols.rows[0][0], "tid");
    ASSERT_TRUE(s.commit().ok());

    // Their ALTER TABLE, from either side, adds and refuses nothing.
    EXPECT_EQ(other.run("alter table " + plain + " add column c integer"), "");
    EXPECT_EQ(other.run("alter table " + own + " add column c integer"), "");
    ASSERT_TRUE(s.exec("alter table " + plain + " add column d integer").ok());
    ASSERT_TRUE(s.commit().ok());
    EXPECT_EQ(columnsOf(plain), "a,b,c,d");
    EXPECT_EQ(columnsOf(own), "tid,a,c");

    // Adopted, a table has the row identifier as the drivers' own tables do.
    EXPECT_NE(other.value("select ii_compat.adopt('" + plain + "')"), "?");
    EXPECT_EQ(columnsOf(plain), "a,b,c,d,tid");
    EXPECT_EQ(s.select("select * from " + plain + " order by a").names,
              (std::vector<std::string>{"a", "b", "c", "d"}));
    Rows ids = s.select("select tid, a from " + plain + " order by a");
    ASSERT_EQ(ids.rows.size(), 2u) << ids.outcome;
    ASSERT_TRUE(s.exec("alter table " + plain + " add column e integer").ok());
    ASSERT_TRUE(s.commit().ok());
    EXPECT_EQ(columnsOf(plain), "a,b,c,d,e,tid");
    EXPECT_NE(other.value("select ii_compat.adopt('" + plain + "')"), "?") << "adopting again changes nothing";
    const std::string refused = other.run("select ii_compat.adopt('" + own + "')");
    EXPECT_EQ(refused.substr(0, 5), "42701") << refused;
    EXPECT_NE(refused.find("column tid of its own"), std::string::npos) << refused;
    EXPECT_EQ(columnsOf(own), "tid,a,c");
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
