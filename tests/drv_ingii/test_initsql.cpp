// The initial SQL file of a data source: its name, and its statements run on
// the new session when the agent connects.
#include "harness/build_paths.h"
#include "agent_fixture.h"

#include "drv_ingii/initsql.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace agenttest {
namespace {

TEST(InitialSqlFileName, ExtensionOnlyWhenTheFileHasNone)
{
    const struct {
        const char *name;
        const char *file;
    } cases[] = {
        {"init", "init.sql"},
        {"init.txt", "init.txt"},
        {"c:\\cfg.d\\init", "c:\\cfg.d\\init.sql"},
        {"/etc/cfg.d/init", "/etc/cfg.d/init.sql"},
        {"/etc/cfg/init.sql", "/etc/cfg/init.sql"},
        {"/etc/.init", "/etc/.init.sql"},  // a leading dot starts no extension
        {"dir\\a.b", "dir\\a.b"},
    };
    for (const auto &k : cases)
        EXPECT_EQ(InitialSqlFileName(k.name), k.file) << k.name;
}

class InitialSqlTest : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        table_ = Unique("tinit");
        path_ = vnxtest::BinaryDir() + "/initsql_" + std::to_string(getpid()) + ".sql";
    }
    void TearDown() override
    {
        std::remove(path_.c_str());
        AgentTest::TearDown();
    }
    void Write(const std::string &content)
    {
        std::ofstream out(path_, std::ios::binary);
        out << content;
    }
    // Connects with the file as the connection's initial SQL file.
    uint32_t ConnectWithFile(const std::string &name)
    {
        PendingAgentOptions().initSqlFile = strdup(name.c_str());
        return Connect();
    }

    std::string table_;
    std::string path_;
};

// Statements over several lines, comments and blank lines, a statement the
// server refuses, a line far longer than any line buffer, and a last
// statement without a newline.
TEST_F(InitialSqlTest, StatementsRunOnTheNewSession)
{
    const std::string longValue(3000, 'q');
    Write("# set up the session\n"
          "\n"
          "create table " + table_ + " (\n"
          "   a integer,\n"
          "   b varchar(4000))  ;  \n"
          "   # comment inside nothing\n"
          "insert into no_such_table_" + table_ + " values (1);\n"
          "insert into " + table_ + " values (1, 'one');\n"
          "insert into " + table_ + "\n"
          "  # a comment in the middle of a statement\n"
          "  values (2, '" + longValue + "');\n"
          "insert into " + table_ + " values (3, 'x;y');");
    const uint32_t conn = ConnectWithFile(path_);
    ASSERT_NE(conn, 0u);
    EXPECT_EQ(Value(conn, "select count(*) from " + table_), "3");
    EXPECT_EQ(Value(conn, "select b from " + table_ + " where a = 1"), "one");
    EXPECT_EQ(Value(conn, "select length(b) from " + table_ + " where a = 2"), "3000");
    EXPECT_EQ(Value(conn, "select count(*) from " + table_ + " where a = 2 and b = '" + longValue + "'"), "1");
    EXPECT_EQ(Value(conn, "select b from " + table_ + " where a = 3"), "x;y");
    EXPECT_EQ(_run_initial_sql(ConnOf(conn), path_.c_str()), 0);
    Exec(conn, "drop table " + table_);
}

TEST_F(InitialSqlTest, UnterminatedLastStatementIsNotRun)
{
    Write("create table " + table_ + " (a integer);\n"
          "insert into " + table_ + " values (1)\n");
    const uint32_t conn = ConnectWithFile(path_);
    ASSERT_NE(conn, 0u);
    EXPECT_EQ(Value(conn, "select count(*) from " + table_), "0");
    EXPECT_EQ(_run_initial_sql(ConnOf(conn), path_.c_str()), -1);
    Exec(conn, "drop table " + table_);
}

// The name without extension finds the .sql file; a missing file leaves the
// connection as it is.
TEST_F(InitialSqlTest, NameWithoutExtensionAndMissingFile)
{
    Write("create table " + table_ + " (a integer);\n");
    const std::string stem = path_.substr(0, path_.size() - 4);
    const uint32_t conn = ConnectWithFile(stem);
    ASSERT_NE(conn, 0u);
    EXPECT_EQ(Value(conn, "select count(*) from " + table_), "0");
    Exec(conn, "drop table " + table_);

    const uint32_t other = ConnectWithFile(path_ + ".missing");
    ASSERT_NE(other, 0u);
    EXPECT_EQ(_run_initial_sql(ConnOf(other), (path_ + ".missing").c_str()), -1);
}

}  // namespace
}  // namespace agenttest
