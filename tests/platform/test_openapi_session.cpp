// Sessions: initialisation, connect with the session facts the agent asks
// for, the compatibility-schema check, transactions seen from a second session,
// and an error that leaves the transaction usable.
#include "openapi_support.h"
#include "harness/server_env.h"

#include <cstdlib>

using namespace iitest;

namespace {

TEST(OpenApiSession, ConnectAnswersTheDbmsinfoQuery)
{
    Library lib;
    Session s(lib);
    ASSERT_TRUE(s.connected()) << s.connectOutcome();
    EXPECT_GE(s.apiLevel(), IIAPI_LEVEL_3);
    EXPECT_EQ(s.sizeAdvise() % 2, 0);
    Rows r = s.singleton(
        "SELECT dbmsinfo('database'), dbmsinfo('username'),  dbmsinfo('db_name_case'), "
        "dbmsinfo('db_delimited_case'),  dbmsinfo('_version'), dbmsinfo('charset'),  "
        "dbmsinfo('unicode_level')");
    ASSERT_TRUE(r.outcome.ok()) << r.outcome;
    ASSERT_EQ(r.rows.size(), 1u);
    const Row &row = r.rows[0];
    ASSERT_EQ(row.size(), 7u);
    EXPECT_EQ(row[0], testDatabase());
    EXPECT_EQ(row[1], std::string(std::getenv("PGUSER")));
    EXPECT_EQ(row[2], "LOWER");
    EXPECT_EQ(row[3], "MIXED");
    EXPECT_EQ(row[4], "II 10.2.0 (a64.lnx/100)");
    EXPECT_EQ(row[5], "UTF8");
    EXPECT_EQ(row[6], "1");
    for (const auto &d : r.descriptors)
        EXPECT_EQ(d.ds_dataType, IIAPI_VCH_TYPE);
}

}  // namespace

namespace {

TEST(OpenApiSession, InitializeAndTerminateCycle)
{
    for (int i = 0; i < 5; ++i) {
        Library lib;
        Session s(lib);
        ASSERT_TRUE(s.connected()) << s.connectOutcome();
        Rows r = s.singleton("select 1");
        ASSERT_TRUE(r.outcome.ok()) << r.outcome;
        EXPECT_EQ(r.rows.at(0).at(0), "1");
    }
    // No initialisation in force: every request says so.
    IIAPI_WAITPARM wt{};
    IIapi_wait(&wt);
    EXPECT_EQ(wt.wt_status, IIAPI_ST_NOT_INITIALIZED);
    IIAPI_QUERYPARM qy{};
    qy.qy_connHandle = &wt;
    IIapi_query(&qy);
    EXPECT_EQ(qy.qy_genParm.gp_status, IIAPI_ST_NOT_INITIALIZED);
    IIAPI_TERMPARM tm{};
    IIapi_terminate(&tm);
    EXPECT_EQ(tm.tm_status, IIAPI_ST_NOT_INITIALIZED);
}

TEST(OpenApiSession, SegmentLengthComesFromTheEnvironment)
{
    Library lib;
    IIAPI_SETENVPRMPARM se{};
    II_LONG segment = 4000;
    se.se_envHandle = lib.env();
    se.se_paramID = IIAPI_EP_MAX_SEGMENT_LEN;
    se.se_paramValue = &segment;
    IIapi_setEnvParam(&se);
    ASSERT_EQ(se.se_status, IIAPI_ST_SUCCESS);
    Session s(lib);
    ASSERT_TRUE(s.connected());
    EXPECT_EQ(s.sizeAdvise(), 4000);
    segment = 4001;  // odd lengths are refused
    IIapi_setEnvParam(&se);
    EXPECT_EQ(se.se_status, IIAPI_ST_ERROR);
}

TEST(OpenApiSession, DatabaseWithoutTheSchemaIsRefusedClearly)
{
    Library lib;
    Session s(lib, "postgres");
    EXPECT_FALSE(s.connected());
    EXPECT_EQ(s.connectOutcome().status, IIAPI_ST_ERROR);
    EXPECT_EQ(s.connectOutcome().sqlstate, "08004");
    EXPECT_NE(s.connectOutcome().message.find("lacks the Ingres compatibility schema"), std::string::npos)
        << s.connectOutcome();
}

TEST(OpenApiSession, UnknownDatabaseIsRefused)
{
    Library lib;
    Session s(lib, "(local)::no_such_database_vnx/ingres");
    EXPECT_FALSE(s.connected());
    EXPECT_EQ(s.connectOutcome().status, IIAPI_ST_ERROR);
    EXPECT_EQ(s.connectOutcome().sqlstate, "08004") << s.connectOutcome();
}

// The node of a target is the server's host with its port after a colon,
// whatever the environment's PGHOST and PGPORT say; an IPv6 address goes in
// brackets.  A port that is not one is refused, naming the node.
TEST(OpenApiSession, TheNodeOfATargetNamesTheServersHostAndPort)
{
    Library lib;
    const char *port = std::getenv("PGPORT");
    ASSERT_NE(port, nullptr);
    const std::string db = testDatabase(), real = port;
    vnxtest::ScopedEnvironment password("PGPASSWORD", vnxtest::ServerPassword());
    vnxtest::ScopedEnvironment elsewhere("PGPORT", "1");
    vnxtest::ScopedEnvironment nohost("PGHOST", "/nonexistent");
    const struct {
        std::string target;
        const char *state;  // nullptr: connects
    } cases[] = {
        {"127.0.0.1:" + real + "::" + db, nullptr},
        {"[127.0.0.1]:" + real + "::" + db + "/ingres", nullptr},
        {" 127.0.0.1:" + real + " ::" + db, nullptr},
        {"127.0.0.1::" + db, "08001"},  // the environment's port, where no server is
        {"127.0.0.1:55x::" + db, "08001"},
        {"127.0.0.1:70000::" + db, "08001"},
        {":" + real + "::" + db, "08001"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        Session s(lib, c.target);
        if (!c.state) {
            ASSERT_TRUE(s.connected()) << s.connectOutcome();
            Rows r = s.singleton("select dbmsinfo('database')");
            ASSERT_EQ(r.rows.size(), 1u) << r.outcome;
            EXPECT_EQ(*r.rows[0][0], db);
            EXPECT_TRUE(s.rollback().ok());
            continue;
        }
        EXPECT_FALSE(s.connected());
        EXPECT_EQ(s.connectOutcome().sqlstate, c.state) << s.connectOutcome();
        if (c.target.find("55x") != std::string::npos || c.target.find("70000") != std::string::npos)
            EXPECT_NE(s.connectOutcome().message.find("port"), std::string::npos) << s.connectOutcome();
    }
}

TEST(OpenApiSession, CommitAndRollbackAreSeenFromASecondSession)
{
    Library lib;
    std::string t = uniqueName("oa_commit");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session a(lib), b(lib);
    ASSERT_TRUE(a.exec("create table " + t + " (id integer not null, v varchar(10))").ok());
    ASSERT_TRUE(a.commit().ok());

    ASSERT_TRUE(a.exec("insert into " + t + " values (1, 'one')").ok());
    EXPECT_TRUE(b.select("select id from " + t).rows.empty());  // not committed yet
    ASSERT_TRUE(b.rollback().ok());
    ASSERT_TRUE(a.commit().ok());
    EXPECT_EQ(b.select("select id from " + t).rows.size(), 1u);
    ASSERT_TRUE(b.rollback().ok());

    ASSERT_TRUE(a.exec("insert into " + t + " values (2, 'two')").ok());
    ASSERT_TRUE(a.rollback().ok());
    EXPECT_EQ(b.select("select id from " + t).rows.size(), 1u);
    ASSERT_TRUE(b.rollback().ok());
}

TEST(OpenApiSession, AnErrorLeavesTheTransactionUsable)
{
    Library lib;
    std::string t = uniqueName("oa_stmt_rollback");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (id integer primary key)").ok());
    ASSERT_TRUE(s.commit().ok());
    ASSERT_TRUE(s.exec("insert into " + t + " values (1)").ok());
    II_PTR tran = s.tran();
    Outcome dup = s.exec("insert into " + t + " values (1)");
    EXPECT_EQ(dup.status, IIAPI_ST_ERROR);
    EXPECT_EQ(dup.sqlstate, "23000") << dup;
    EXPECT_EQ(s.tran(), tran);
    Outcome bad = s.exec("select no_such_column from " + t);
    EXPECT_EQ(bad.sqlstate, "42S22") << bad;
    ASSERT_TRUE(s.exec("insert into " + t + " values (2)").ok());
    ASSERT_TRUE(s.commit().ok());
    Rows r = s.select("select id from " + t + " order by id");
    ASSERT_EQ(r.rows.size(), 2u) << r.outcome;
    EXPECT_EQ(r.rows[0][0], "1");
    EXPECT_EQ(r.rows[1][0], "2");
}

TEST(OpenApiSession, AFailingFirstStatementLeavesNoTransaction)
{
    Library lib;
    Session s(lib);
    ASSERT_EQ(s.tran(), nullptr);
    EXPECT_EQ(s.exec("select * from no_such_table_vnx").sqlstate, "42S02");
    EXPECT_EQ(s.tran(), nullptr);
    EXPECT_TRUE(s.exec("select 1").ok());
    EXPECT_NE(s.tran(), nullptr);
}

TEST(OpenApiSession, SessionStatementsApplyToTheNextTransaction)
{
    Library lib;
    std::string t = uniqueName("oa_session_stmt");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (id integer)").ok());
    ASSERT_TRUE(s.commit().ok());
    ASSERT_TRUE(s.exec("SET SESSION READ ONLY , ISOLATION LEVEL SERIALIZABLE").ok());
    EXPECT_EQ(s.tran(), nullptr);  // no transaction for a session statement
    EXPECT_TRUE(s.exec("SET LOCKMODE SESSION WHERE LEVEL = PAGE, READLOCK = NOLOCK").ok());
    Rows r = s.singleton("select current_setting('transaction_isolation')");
    EXPECT_EQ(r.rows.at(0).at(0), "serializable");
    Outcome ro = s.exec("insert into " + t + " values (1)");
    EXPECT_EQ(ro.sqlstate, "25006") << ro;
    ASSERT_TRUE(s.rollback().ok());
    ASSERT_TRUE(s.exec("SET SESSION READ WRITE , ISOLATION LEVEL READ COMMITTED").ok());
    EXPECT_TRUE(s.exec("insert into " + t + " values (1)").ok());
    r = s.singleton("select current_setting('transaction_isolation')");
    EXPECT_EQ(r.rows.at(0).at(0), "read committed");
    ASSERT_TRUE(s.commit().ok());
}

// SET LOCKMODE SESSION ... TIMEOUT sets how long the session waits for a
// lock (seconds; 0 and SYSTEM without limit, NOWAIT the shortest wait); a
// table's lock mode and the other items have no effect.  The setting
// outlives a transaction that is rolled back, and a lock not granted in
// time fails the statement (S1T00), not the transaction.
TEST(OpenApiSession, LockModeTimeoutIsTheSessionsLockWait)
{
    Library lib;
    std::string t = uniqueName("oa_lockwait");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (id integer)").ok());
    ASSERT_TRUE(s.exec("insert into " + t + " values (1)").ok());
    ASSERT_TRUE(s.commit().ok());
    const auto lockWait = [&] {
        Rows r = s.singleton("select current_setting('lock_timeout')");
        return r.rows.empty() ? std::string("?") : r.rows.at(0).at(0);
    };
    const struct {
        std::string where;
        const char *expected;
    } cases[] = {
        {"SESSION WHERE TIMEOUT = 3", "3s"},
        {"SESSION WHERE LEVEL = ROW", "3s"},
        {"ON " + t + " WHERE TIMEOUT = 7", "3s"},
        {"SESSION WHERE READLOCK = NOLOCK, TIMEOUT = 0", "0"},
        {"session where timeout = nowait", "1ms"},
        {"SESSION WHERE TIMEOUT = SYSTEM", "0"},
        {"SESSION WHERE MAXLOCKS = 50, TIMEOUT = 1", "1s"},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(s.exec("SET LOCKMODE " + c.where).ok()) << c.where;
        EXPECT_EQ(lockWait(), c.expected) << c.where;
        ASSERT_TRUE(s.rollback().ok());
        EXPECT_EQ(lockWait(), c.expected) << c.where << ", after a rollback";
        ASSERT_TRUE(s.rollback().ok());
    }
    Session holder(lib);
    ASSERT_TRUE(holder.exec("update " + t + " set id = 2").ok());
    ASSERT_TRUE(s.exec("insert into " + t + " values (3)").ok());
    const Outcome waited = s.exec("update " + t + " set id = 4 where id = 1");
    EXPECT_EQ(waited.sqlstate, "S1T00") << waited;
    Rows mine = s.singleton("select count(*) from " + t + " where id = 3");
    EXPECT_EQ(mine.rows.at(0).at(0), "1") << "the transaction goes on";
    ASSERT_TRUE(s.rollback().ok());
    ASSERT_TRUE(holder.rollback().ok());
}

TEST(OpenApiSession, SavepointsPassThrough)
{
    Library lib;
    std::string t = uniqueName("oa_savepoint");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (id integer)").ok());
    ASSERT_TRUE(s.exec("insert into " + t + " values (1)").ok());
    ASSERT_TRUE(s.exec("SAVEPOINT sp1 ").ok());
    ASSERT_TRUE(s.exec("insert into " + t + " values (2)").ok());
    ASSERT_TRUE(s.exec("ROLLBACK TO sp1").ok());
    EXPECT_EQ(s.exec("ROLLBACK TO no_such_savepoint").status, IIAPI_ST_ERROR);
    ASSERT_TRUE(s.exec("insert into " + t + " values (3)").ok());
    ASSERT_TRUE(s.commit().ok());
    Rows r = s.select("select id from " + t + " order by id");
    ASSERT_EQ(r.rows.size(), 2u) << r.outcome;
    EXPECT_EQ(r.rows[1][0], "3");
}

// Inside a transaction each statement's savepoint stays after it, the next
// one's inside it: a failure undoes its own statement alone, however long
// the transaction (the chain is released on the way) and wherever the
// application's savepoints come (before which it is released too).
TEST(OpenApiSession, AFailedStatementUndoesItselfAloneInALongTransaction)
{
    Library lib;
    std::string t = uniqueName("oa_savepoint_chain");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (id integer primary key)").ok());
    ASSERT_TRUE(s.commit().ok());
    const auto insert = [&](int id) { return "insert into " + t + " values (" + std::to_string(id) + ")"; };
    struct Step {
        std::string text;
        bool ok;
    };
    std::vector<Step> steps{{insert(1), true}, {insert(1), false}};
    for (int id = 2; id <= 40; ++id) {
        steps.push_back({insert(id), true});
        if (id % 7 == 0)
            steps.push_back({insert(id), false});  // among the chain's links, and past its release
    }
    for (Step step : std::vector<Step>{{"savepoint a", true},   {insert(41), true},     {insert(41), false},
                                        {insert(42), true},      {"rollback to a", true}, {insert(43), true},
                                        {"savepoint b", true},   {insert(44), true},      {"release b", true},
                                        {insert(44), false},     {"release a", true},     {insert(45), true},
                                        {"select 1 / 0", false}, {insert(46), true}})
        steps.push_back(step);
    for (const Step &step : steps) {
        const Outcome o = s.exec(step.text);
        EXPECT_EQ(o.ok(), step.ok) << step.text << ": " << o;
    }
    ASSERT_TRUE(s.commit().ok());
    Rows r = s.select("select string_agg(id::text, ',' order by id) from " + t);
    std::string expected;
    for (int id = 1; id <= 40; ++id)
        expected += std::to_string(id) + ",";
    EXPECT_EQ(r.rows.at(0).at(0), expected + "43,44,45,46") << r.outcome;
    ASSERT_TRUE(s.commit().ok());
}

// A SAVEPOINT statement runs unguarded (its own savepoint would be released
// with ours), so its failure aborts the transaction: the statement says
// that the transaction was rolled back, and a commit right after it
// answers 40001 rather than a success that lost the work.  Statements after
// it begin a new transaction, which commits.
TEST(OpenApiSession, AFailedSavepointStatementRollsTheTransactionBackAndSaysSo)
{
    Library lib;
    std::string t = uniqueName("oa_savepoint_fail");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (id integer)").ok());
    ASSERT_TRUE(s.commit().ok());
    ASSERT_TRUE(s.exec("insert into " + t + " values (1)").ok());
    Outcome bad = s.exec("savepoint 1x");
    EXPECT_EQ(bad.status, IIAPI_ST_ERROR);
    EXPECT_NE(bad.message.find("(the transaction was rolled back)"), std::string::npos) << bad;
    Outcome commit = s.commit();
    EXPECT_EQ(commit.sqlstate, "40001") << commit;
    ASSERT_TRUE(s.exec("insert into " + t + " values (2)").ok());
    EXPECT_FALSE(s.exec("savepoint 1x").ok());
    ASSERT_TRUE(s.exec("insert into " + t + " values (3)").ok());
    ASSERT_TRUE(s.commit().ok());
    Rows r = s.select("select id from " + t + " order by id");
    ASSERT_EQ(r.rows.size(), 1u) << r.outcome;
    EXPECT_EQ(r.rows[0][0], "3");
    ASSERT_TRUE(s.commit().ok());
}

TEST(OpenApiSession, VersionTextCanBeSetForTests)
{
    Library lib;
    Session s(lib);
    ASSERT_TRUE(s.exec("set ii_compat.version = 'II 9.2.0 (int.w32/143)'").ok());
    EXPECT_EQ(s.singleton("select dbmsinfo('_version')").rows.at(0).at(0), "II 9.2.0 (int.w32/143)");
}

TEST(OpenApiSession, CommitTextEndsTheTransaction)
{
    Library lib;
    Session s(lib);
    ASSERT_TRUE(s.exec("select 1").ok());
    ASSERT_NE(s.tran(), nullptr);
    II_PTR stmt = nullptr;
    ASSERT_TRUE(s.query(IIAPI_QT_QUERY, "commit", false, &stmt).ok());
    s.close(stmt);
    EXPECT_EQ(s.tran(), nullptr);
}

}  // namespace

// Texts that differ in their literals only share one rewriting on a session;
// each runs with its own literals, and a text whose rewriting reads a
// literal's value (a LIKE pattern, a length, an escaped or hex string) or
// ends inside one (whose trailing blanks the rewriting drops) is rewritten
// for itself.
TEST(OpenApiSession, TextsOfOneShapeRunWithTheirOwnLiterals)
{
    Library lib;
    std::string t = uniqueName("oa_shape");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.connected()) << s.connectOutcome();
    struct Case {
        std::string text, value;
        std::string sqlstate = {};  // of the failure, when it fails
    };
    const Case cases[] = {
        {"select 'it''s' || 7", "it's7"},
        {"select 'x' || 42", "x42"},
        {"select 'abc' like 'zz'", "0"},
        {"select 'abc' like 'abc\\[ \\]%'", "1"},  // Ingres's padding suffix, dropped
        {"select 1e5 + 0", "100000"},
        {"select 2e5 + 0", "200000"},
        {"select 'a' || X'41'", "aA"},
        {"select 'a' || 'b'", "ab"},
        {"select E'a\\'b' || 'c'", "a'bc"},
        {"select E'a\\'x' || 'y'", "a'xy"},
        {"select 'a ", "", "42000"},
        {"select 'b'", "b"},
    };
    for (const Case &c : cases) {
        Rows r = s.singleton(c.text);
        if (!c.sqlstate.empty()) {
            EXPECT_EQ(r.outcome.sqlstate, c.sqlstate) << c.text << ": " << r.outcome;
            ASSERT_TRUE(s.rollback().ok());
            continue;
        }
        ASSERT_TRUE(r.outcome.ok()) << c.text << ": " << r.outcome;
        ASSERT_EQ(r.rows.size(), 1u) << c.text;
        EXPECT_EQ(r.rows[0][0].value_or("NULL"), c.value) << c.text;
    }
    // A length in DDL is read: the second table's column is wider.
    ASSERT_TRUE(s.exec("create table " + t + " (a nchar(2))").ok());
    ASSERT_TRUE(s.exec("drop table " + t).ok());
    ASSERT_TRUE(s.exec("create table " + t + " (a nchar(8))").ok());
    EXPECT_TRUE(s.exec("insert into " + t + " values ('abcdef')").ok());
    ASSERT_TRUE(s.commit().ok());
}
