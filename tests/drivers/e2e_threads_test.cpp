// Threads through both drivers: two threads on two connections, each
// making and releasing its own handles while the other does the same.
#include "drivers/e2e_fixture.h"

#include <atomic>
#include <thread>

namespace {

class E2eThreads : public e2e::E2eTest {};

// One thread connects and disconnects a connection of its own (with a user
// descriptor that the disconnect releases) while another allocates and
// frees statements, and with them their descriptors, on the fixture's
// connection.  Closing a connection must not reach the other connection's
// objects.
TEST_P(E2eThreads, ClosingAConnectionLeavesTheObjectsOfAnotherConnectionAlone)
{
    std::atomic<bool> done{false};
    std::atomic<int> churned{0};
    std::thread churn([&] {
        while (!done.load()) {
            SQLHSTMT s = nullptr;
            if (SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &s) != SQL_SUCCESS) {
                ADD_FAILURE() << Diag(SQL_HANDLE_DBC, conn_.dbc);
                break;
            }
            SQLFreeHandle(SQL_HANDLE_STMT, s);
            ++churned;
        }
    });
    for (int i = 0; i < 15 && !HasFailure(); ++i) {
        e2e::Connection cycling(GetParam());
        ASSERT_EQ(cycling.Open(), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, cycling.dbc);
        SQLHDESC desc = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, cycling.dbc, &desc), SQL_SUCCESS);
        cycling.Close();
    }
    done = true;
    churn.join();
    EXPECT_GT(churned.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, E2eThreads, ::testing::Bool(), e2e::DriverName);

}  // namespace
