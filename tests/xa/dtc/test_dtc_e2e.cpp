// DTC enlistment end to end: both drivers through the Driver Manager against
// the private server, with the coordinator stand-in linked into this program
// so that the drivers find it.
#include "drivers/e2e_fixture.h"
#include "dtc/coordinator.h"

#include <chrono>
#include <future>
#include <thread>

namespace e2e {
namespace {

using namespace std::chrono_literals;

class Dtc : public E2eTest {
public:
    void SetUp() override
    {
        E2eTest::SetUp();
        vnxdtc::ResetJournal();
        txn_ = vnxdtc::BeginTransaction();
    }
    void TearDown() override
    {
        if (enlisted_)
            Enlist(nullptr);
        txn_->Release();
        E2eTest::TearDown();
    }

protected:
    SQLRETURN SetEnlist(SQLHDBC dbc, void *txn) const
    {
        return W() ? SQLSetConnectAttrW(dbc, SQL_ATTR_ENLIST_IN_DTC, txn, SQL_IS_POINTER)
                   : SQLSetConnectAttr(dbc, SQL_ATTR_ENLIST_IN_DTC, txn, SQL_IS_POINTER);
    }
    // Enlists the test's connection in `txn` (NULL: leaves the transaction).
    SQLRETURN Enlist(oletx::ITransaction *txn)
    {
        const SQLRETURN rc = SetEnlist(conn_.dbc, txn);
        if (SQL_SUCCEEDED(rc))
            enlisted_ = txn != nullptr;
        return rc;
    }
    std::string ConnDiag() const { return Diag(SQL_HANDLE_DBC, conn_.dbc); }

    // A second connection that looks at the committed state.
    long Committed(const std::string &table)
    {
        Connection observer(W());
        EXPECT_TRUE(SQL_SUCCEEDED(observer.Open())) << Diag(SQL_HANDLE_DBC, observer.dbc);
        return Count(observer.dbc, table);
    }
    long PreparedBranches()
    {
        Connection observer(W());
        EXPECT_TRUE(SQL_SUCCEEDED(observer.Open()));
        return Count(observer.dbc, "pg_prepared_xacts");
    }

    oletx::ITransaction *txn_ = nullptr;
    bool enlisted_ = false;
};

TEST_P(Dtc, PreparedOnOneThreadCommittedOnAnotherWhileTheApplicationWaits)
{
    const std::string t = NewTable("id integer");
    EXPECT_EQ(Enlist(nullptr), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, conn_.dbc), "25000");

    ASSERT_EQ(Enlist(txn_), SQL_SUCCESS) << ConnDiag();
    EXPECT_EQ(vnxdtc::JournalCount("XARMCreate"), 1u);
    EXPECT_EQ(vnxdtc::JournalCount("ConvertTridToXID"), 1u);
    EXPECT_EQ(vnxdtc::JournalCount("EnlistWithRM"), 1u);
    // Enlisting again changes nothing.
    ASSERT_EQ(Enlist(txn_), SQL_SUCCESS) << ConnDiag();
    EXPECT_EQ(vnxdtc::Journal().size(), 3u);
    const auto managers = vnxdtc::ResourceManagers();
    ASSERT_EQ(managers.size(), 1u);
    EXPECT_NE(managers[0].library.find(W() ? "vnxdrvw" : "vnxdrva"), std::string::npos);

    Must("INSERT INTO " + t + " VALUES (1)");
    EXPECT_EQ(Committed(t), 0);

    std::thread([&] { EXPECT_EQ(vnxdtc::Prepare(txn_), oletx::S_OK); }).join();
    // The application's next call on the connection (here: leaving the
    // transaction) waits for the outcome.
    auto application = std::async(std::launch::async, [&] { return Enlist(nullptr); });
    EXPECT_EQ(application.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(Committed(t), 0);

    std::thread([&] { EXPECT_EQ(vnxdtc::CommitPrepared(txn_), oletx::S_OK); }).join();
    ASSERT_EQ(application.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(application.get(), SQL_SUCCESS) << ConnDiag();
    EXPECT_EQ(vnxdtc::JournalCount("CommitRequestDone 0x00000000"), 1u);
    EXPECT_EQ(Committed(t), 1);
    EXPECT_EQ(PreparedBranches(), 0);
    // The connection has its local transactions again.
    Must("INSERT INTO " + t + " VALUES (2)");
    EXPECT_EQ(Committed(t), 2);
}

TEST_P(Dtc, AbortBeforePrepare)
{
    const std::string t = NewTable("id integer");
    ASSERT_EQ(Enlist(txn_), SQL_SUCCESS) << ConnDiag();
    Must("INSERT INTO " + t + " VALUES (1)");
    EXPECT_EQ(txn_->Abort(nullptr, 0, 0), oletx::S_OK);
    EXPECT_EQ(vnxdtc::JournalCount("AbortRequestDone 0x00000000"), 1u);
    EXPECT_EQ(Enlist(nullptr), SQL_SUCCESS) << ConnDiag();
    EXPECT_EQ(Committed(t), 0);
    EXPECT_EQ(PreparedBranches(), 0);
}

// Leaving the transaction before it ends rolls the branch back and gives the
// connection its local transactions again; the coordinator can then only
// abort.  A disconnect while the coordinator still holds the enlistment is
// refused.
TEST_P(Dtc, UnenlistWithAStartedBranch)
{
    const std::string t = NewTable("id integer");
    ASSERT_EQ(Enlist(txn_), SQL_SUCCESS) << ConnDiag();
    Must("INSERT INTO " + t + " VALUES (1)");
    EXPECT_EQ(SQLDisconnect(conn_.dbc), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, conn_.dbc), "25000");

    EXPECT_EQ(Enlist(nullptr), SQL_SUCCESS) << ConnDiag();
    EXPECT_EQ(Committed(t), 0);
    ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS) << ConnDiag();
    Must("INSERT INTO " + t + " VALUES (2)");
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS) << ConnDiag();
    EXPECT_EQ(Committed(t), 1);

    EXPECT_EQ(txn_->Commit(0, 0, 0), oletx::XACT_E_ABORTED);
    EXPECT_EQ(Committed(t), 1);
    EXPECT_EQ(PreparedBranches(), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, Dtc, ::testing::Bool(), DriverName);

}  // namespace
}  // namespace e2e
