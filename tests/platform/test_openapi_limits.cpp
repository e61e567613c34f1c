// Limits of a session: the time a request may wait for the server (at the
// connect and on an open connection), a session that the server ends, and
// the number of parameters a prepared statement may have.
#include "openapi_support.h"

#include "harness/server_env.h"
#include "harness/silent_server.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

using namespace iitest;
using namespace std::chrono;

namespace {

// A comma-separated list of n parameter markers.
std::string Markers(int n)
{
    std::string list;
    for (int i = 0; i < n; ++i)
        list += i ? ",?" : "?";
    return list;
}

// The process id of the session's server process.
int BackendPid(Session &s)
{
    Rows r = s.singleton("select pg_backend_pid()");
    return r.rows.empty() || !r.rows[0][0] ? 0 : std::atoi(r.rows[0][0]->c_str());
}

TEST(OpenApiLimits, AConnectToAServerThatNeverAnswersEndsAtItsTimeout)
{
    Library lib;
    vnxtest::SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    vnxtest::ScopedEnvironment port("PGPORT", std::to_string(silent.port()));
    auto connect = std::async(std::launch::async, [&] {
        Session s(lib, "127.0.0.1::" + testDatabase(), 1000);
        return s.connectOutcome();
    });
    if (connect.wait_for(seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the connect did not end at its timeout";
        silent.Close();  // the waiting connect fails now
    }
    const Outcome o = connect.get();
    EXPECT_EQ(o.status, IIAPI_ST_ERROR);
    EXPECT_EQ(o.sqlstate, "S1T00") << o;
}

TEST(OpenApiLimits, AStatementOverTheTimeLimitIsCancelledAndTheSessionGoesOn)
{
    Library lib;
    Session s(lib);
    ASSERT_TRUE(s.connected()) << s.connectOutcome();
    ASSERT_TRUE(s.exec("select 1").ok());  // work in the transaction that must survive
    ASSERT_TRUE(s.setTimeout(500).ok());
    const Outcome slow = s.exec("select pg_sleep(5)");
    EXPECT_EQ(slow.status, IIAPI_ST_ERROR);
    EXPECT_EQ(slow.sqlstate, "S1T00") << slow;

    Rows fast = s.singleton("select 2");
    EXPECT_TRUE(fast.outcome.ok()) << fast.outcome;
    ASSERT_TRUE(s.setTimeout(0).ok());
    const Outcome unlimited = s.exec("select pg_sleep(0.7)");
    EXPECT_TRUE(unlimited.ok()) << unlimited;
    EXPECT_TRUE(s.commit().ok());
}

// A server process that stops answering altogether cancels nothing itself:
// the request sends a cancel of its own a moment after the limit, gives up a
// moment after that, and fails with the timeout and then the lost session,
// which every later request meets at once.
TEST(OpenApiLimits, AServerThatStopsAnsweringIsGivenUp)
{
    Library lib;
    Session s(lib);
    ASSERT_TRUE(s.connected()) << s.connectOutcome();
    const int pid = BackendPid(s);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(s.setTimeout(500).ok());
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    const Outcome o = s.exec("select 1");
    kill(pid, SIGCONT);
    EXPECT_EQ(o.status, IIAPI_ST_ERROR);
    EXPECT_EQ(o.sqlstate, "S1T00") << o;
    EXPECT_NE(o.message.find("given up | the connection to the server is lost"), std::string::npos) << o;
    EXPECT_EQ(s.exec("select 1").sqlstate, "08S01");
}

TEST(OpenApiLimits, ASessionTheServerEndsIsLostForEveryRequest)
{
    Library lib;
    Session s(lib);
    ASSERT_TRUE(s.connected()) << s.connectOutcome();
    const Outcome ended = s.exec("select pg_terminate_backend(pg_backend_pid())");
    EXPECT_EQ(ended.status, IIAPI_ST_ERROR);
    EXPECT_EQ(ended.sqlstate, "08S01") << ended;
    const Outcome next = s.exec("select 1");
    EXPECT_EQ(next.sqlstate, "08S01") << next;
    // Every later request says why, as the first did: a batch sends its
    // statements early, and the request that reports the loss may not be
    // the one that met it.
    const size_t why = ended.message.find("lost: ");
    ASSERT_NE(why, std::string::npos) << ended;
    EXPECT_NE(next.message.find(ended.message.substr(why)), std::string::npos) << next;

    Session fresh(lib);
    EXPECT_TRUE(fresh.singleton("select 1").outcome.ok());
}

// The server describes a prepared statement's parameters in one message,
// which libpq takes for a lost connection beyond 7498 parameters.
TEST(OpenApiLimits, APreparedStatementTakesAtMost7498Parameters)
{
    Library lib;
    Session s(lib);
    ASSERT_TRUE(s.connected()) << s.connectOutcome();
    const Outcome tooMany = s.prepare("ST1", "select 1 where 1 in (" + Markers(7499) + ")");
    EXPECT_EQ(tooMany.status, IIAPI_ST_ERROR);
    EXPECT_EQ(tooMany.sqlstate, "54000") << tooMany;
    EXPECT_NE(tooMany.message.find("7498"), std::string::npos) << tooMany;

    EXPECT_TRUE(s.prepare("ST2", "select 1 where 1 in (" + Markers(7498) + ")").ok());
    EXPECT_TRUE(s.singleton("select 1").outcome.ok());
    EXPECT_TRUE(s.commit().ok());
}

}  // namespace
