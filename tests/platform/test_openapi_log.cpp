// The request log shows the SQL that reached PostgreSQL, after the rewrites
// of Ingres SQL, and never a password.
#include "openapi_support.h"
#include "harness/files.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <unistd.h>

using namespace iitest;

namespace {

// Points IIAPI_LOG at a file, runs statements through the library and then searches the file's
// text for what was recorded. The fixture sets the variable before a test body creates its Library
// and removes variable and file afterwards. The tests read the file while the session is still
// open, so they rely on a record being in the file by the time its call has returned. One test
// compares rewritten SQL, one looks for transaction statements and masked passwords, and one for a
// prepare that was reused.
class OpenApiLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run side by side apart. Tests within one
        // process share the path, so a file left by an earlier one is removed before use.
        path_ = "/tmp/iilibapi-log-" + std::to_string(getpid()) + ".txt";
        std::remove(path_.c_str());
        setenv("IIAPI_LOG", path_.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("IIAPI_LOG");
        std::remove(path_.c_str());
    }
    std::string path_;
};

// Ingres text in, PostgreSQL text out (as the request log shows it).
struct RewriteCase {
    const char *ingres;
    const char *postgres;
};

// Markers become $1, $2 and so on in order of appearance, but a question mark inside a string, a
// comment or a quoted name stays. Type names change only where a type is expected: "nvarchar"
// after "as" in a select list is an alias and is kept, and so is a column called text.
const RewriteCase kRewrites[] = {
    {"select ? + 1, '?' from t where a = ?", "select $1 + 1, '?' from t where a = $2"},
    {"select varchar(a), char(b), date('today') from t",
     "select \"varchar\"(a), bpchar(b), ii_compat.date('today') from t"},
    {"create table t (a varchar(10), b char(3), d date)", "create table t (a varchar(10), b char(3), d date)"},
    {"select cast(a as varchar(5)) from t", "select cast(a as varchar(5)) from t"},
    // The type list's names in a cast, in any statement; an alias is a name.
    {"select cast(a as nvarchar(5)), cast(b as long varchar) x, cast(c as integer8), cast(d as c(3)), "
     "e::byte varying(2), cast((a) as text(4)) from t where cast(a as ansidate) = ?",
     "select cast(a as ii_compat.nvarchar_5), cast(b as ii_compat.long_varchar) x, cast(c as bigint), "
     "cast(d as char(3)), e::ii_compat.varbyte_2, cast((a) as varchar(4)) from t where cast(a as date) = $1"},
    {"select a as nvarchar, b nchar, cast(c as integer) as integer1 from t",
     "select a as nvarchar, b nchar, cast(c as integer) as integer1 from t"},
    {"select a from t where n like 'ab%\\[ \\]%' escape '\\'", "select a from t where n like 'ab%' escape '\\'"},
    {"create table t (a long varchar, b long byte, c integer1, d ingresdate, e long nvarchar)",
     "create table t (a ii_compat.long_varchar, b ii_compat.long_byte, c ii_compat.integer1, d "
     "ii_compat.ingresdate, e ii_compat.long_nvarchar)"},
    {"create table t (a nchar(4), b nvarchar(8), c byte(2), d byte varying(6), e varbyte(3))",
     "create table t (a ii_compat.nchar_4, b ii_compat.nvarchar_8, c ii_compat.byte_2, d "
     "ii_compat.varbyte_6, e ii_compat.varbyte_3)"},
    {"create table t (a c(20), b text(30), c text, text c (2))",
     "create table t (a char(20), b varchar(30), c text, text char (2))"},
    {"alter table t add c integer, add text text", "alter table t add c integer, add text text"},
    {"insert into t values (X'00FF')", "insert into t values ('\\x00FF'::bytea)"},
    {"select a from t for readonly", "select a from t"},
    {"select a /* ? */ from t -- ?\n where b = ?", "select a /* ? */ from t -- ?\n where b = $1"},
    {"select \"varchar\" from t where \"date\" = ?", "select \"varchar\" from t where \"date\" = $1"},
};

TEST_F(OpenApiLog, RewritesOfIngresSql)
{
    Library lib;
    Session s(lib);
    for (const auto &c : kRewrites) {
        std::vector<Param> params;  // one value per marker; t need not exist
        // Counts the markers in the expected text, where each shows as one dollar sign: the first
        // case has $1 and $2 and so gets two values. A new case whose PostgreSQL text holds a
        // dollar sign for another reason would get too many.
        for (const char *p = c.postgres; (p = std::strchr(p, '$')) != nullptr; ++p)
            params.push_back(intParam(1));
        // The outcome is ignored on purpose, since only the logged text matters here.
        s.exec(c.ingres, params);
    }
    s.rollback();
    std::string log = vnxtest::ReadFile(path_);
    for (const auto &c : kRewrites) {
        std::string line = std::string(": ") + c.postgres;
        // A record goes on with " -> " and the result, or with " | " and the parameter values
        // first. Requiring one of them, and ": " in front, makes the whole statement match, not
        // just the beginning of a longer one.
        EXPECT_TRUE(log.find(line + " -> ") != std::string::npos ||
                    log.find(line + " | ") != std::string::npos)
            << c.ingres << "\nexpected: " << c.postgres;
    }
}

TEST_F(OpenApiLog, ShowsTheStatementsOfARequestAndNoPassword)
{
    Library lib;
    {
        IIAPI_CONNPARM co{};
        std::string target = testDatabase();
        // The parameter block takes plain char pointers, so target has to outlive the connect
        // call.
        co.co_target = target.data();
        co.co_username = std::getenv("PGUSER");
        co.co_password = const_cast<char *>("hidden-pw-1");
        co.co_timeout = -1;
        co.co_connHandle = lib.env();
        co.co_type = IIAPI_CT_SQL;
        IIapi_connect(&co);
        // The connect must succeed, so the server has to admit this user with the password given
        // above.
        ASSERT_TRUE(finish(co.co_genParm).ok());
        IIAPI_DISCONNPARM dc{};
        dc.dc_connHandle = co.co_connHandle;
        IIapi_disconnect(&dc);
        finish(dc.dc_genParm);
    }
    Session s(lib);
    ASSERT_TRUE(s.exec("select 1").ok());
    ASSERT_TRUE(s.exec("select ?", {intParam(5)}).ok());
    // The role may be refused, depending on the user's rights, so the outcome is not checked. If
    // it is created, the rollback below removes it again.
    s.exec("create role oa_never_created login password 'hidden-pw-2'");
    ASSERT_TRUE(s.rollback().ok());
    std::string log = vnxtest::ReadFile(path_);
    EXPECT_NE(log.find("BEGIN -> BEGIN"), std::string::npos) << log;
    EXPECT_NE(log.find("SAVEPOINT \"ii:"), std::string::npos);
    EXPECT_NE(log.find("select $1 | $1='5' -> 1 row(s)"), std::string::npos) << log;
    EXPECT_NE(log.find("password '***'"), std::string::npos) << log;
    EXPECT_NE(log.find("ROLLBACK -> ROLLBACK"), std::string::npos);
    // The common beginning of both passwords is searched for, which covers the one given at
    // connect and the one inside the SQL text.
    EXPECT_EQ(log.find("hidden-pw"), std::string::npos);
}

TEST_F(OpenApiLog, RepreparingTheSameTextNeedsNoRoundTrip)
{
    // Any session's DDL drops every session's descriptions, and other suites
    // run beside this one: try again while one lands between the prepares.
    std::string log;
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Each attempt starts with a fresh log, so a "schema changed" from an earlier attempt
        // cannot force another. After ten attempts the last log is judged as it is.
        std::remove(path_.c_str());
        Library lib;
        Session s(lib);
        ASSERT_TRUE(s.prepare("ST1", "select 42").ok());
        ASSERT_TRUE(s.commit().ok());
        ASSERT_TRUE(s.prepare("ST1", "select 42").ok());
        log = vnxtest::ReadFile(path_);
        if (log.find("schema changed") == std::string::npos)
            break;
    }
    EXPECT_NE(log.find(" reused"), std::string::npos) << log;
    size_t first = log.find("PREPARE ii_p");
    ASSERT_NE(first, std::string::npos);
    // The second mention of a prepared name must be the reuse record itself. Had the statement
    // been prepared again under any ii_p name, that record would be found first and the positions
    // would differ.
    EXPECT_EQ(log.find("PREPARE ii_p", first + 1), log.find("PREPARE ii_p1 reused")) << log;
}

}  // namespace
