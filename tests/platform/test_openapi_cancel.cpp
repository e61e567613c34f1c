// IIapi_cancel from another thread: a long query and a long fetch end at once
// with the cancel error, and the transaction stays usable.
#include "openapi_support.h"

#include <chrono>
#include <thread>

using namespace iitest;
using namespace std::chrono;

namespace {

void cancelLater(II_PTR stmt, milliseconds delay)
{
    std::this_thread::sleep_for(delay);
    IIAPI_CANCELPARM cn{};
    cn.cn_stmtHandle = stmt;
    IIapi_cancel(&cn);
    EXPECT_EQ(cn.cn_genParm.gp_status, IIAPI_ST_SUCCESS);
}

TEST(OpenApiCancel, CancelInterruptsALongQuery)
{
    Library lib;
    Session s(lib);
    ASSERT_TRUE(s.exec("select 1").ok());  // a transaction with work in it
    II_PTR stmt = nullptr;
    ASSERT_TRUE(s.query(IIAPI_QT_QUERY, "select pg_sleep(?)", true, &stmt).ok());
    std::thread canceller(cancelLater, stmt, milliseconds(300));
    auto start = steady_clock::now();
    Outcome o = s.sendParams(stmt, {fltParam(30)});
    auto took = steady_clock::now() - start;
    canceller.join();
    EXPECT_EQ(o.status, IIAPI_ST_ERROR);
    EXPECT_EQ(o.sqlstate, "S1008") << o;
    EXPECT_LT(took, seconds(10));
    s.close(stmt);
    Rows after = s.singleton("select 2");
    EXPECT_TRUE(after.outcome.ok()) << after.outcome;
    EXPECT_TRUE(s.commit().ok());
}

TEST(OpenApiCancel, CancelInterruptsALongFetch)
{
    Library lib;
    Session s(lib);
    ASSERT_TRUE(s.prepare("ST1", "select g, pg_sleep(case when g > 100 then 0.05 else 0 end) "
                                 "from generate_series(1, 100000) g").ok());
    II_PTR stmt = nullptr;
    ASSERT_TRUE(s.query(IIAPI_QT_OPEN, "ST1 for readonly", true, &stmt).ok());
    ASSERT_TRUE(s.sendParams(stmt, {serviceParam("CN1")}).ok());
    std::thread canceller(cancelLater, stmt, milliseconds(300));
    auto start = steady_clock::now();
    Rows r = s.fetchAll(stmt, 100);
    auto took = steady_clock::now() - start;
    canceller.join();
    EXPECT_EQ(r.outcome.status, IIAPI_ST_ERROR);
    EXPECT_EQ(r.outcome.sqlstate, "S1008") << r.outcome;
    EXPECT_LT(took, seconds(10));
    s.close(stmt);
    EXPECT_TRUE(s.singleton("select 3").outcome.ok());
}

// The rows a cursor asked for ahead are not waited for once it is closed:
// the next request goes ahead at once.
TEST(OpenApiCancel, AClosedCursorsRowsDoNotHoldUpTheNextRequest)
{
    Library lib;
    Session s(lib);
    ASSERT_TRUE(s.prepare("ST1", "select g, pg_sleep(case when g > 100 then 0.1 else 0 end) "
                                 "from generate_series(1, 100000) g").ok());
    II_PTR stmt = nullptr;
    ASSERT_TRUE(s.query(IIAPI_QT_OPEN, "ST1 for readonly", true, &stmt).ok());
    ASSERT_TRUE(s.sendParams(stmt, {serviceParam("CN1")}).ok());
    ASSERT_EQ(s.fetchAll(stmt, 100, 100).rows.size(), 100u);  // the next rows are on their way
    s.close(stmt);
    auto start = steady_clock::now();
    Rows next = s.singleton("select 1");
    EXPECT_TRUE(next.outcome.ok()) << next.outcome;
    EXPECT_LT(steady_clock::now() - start, seconds(5));
    EXPECT_TRUE(s.commit().ok());
}

}  // namespace
