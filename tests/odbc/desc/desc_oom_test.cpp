// Descriptors when memory runs out while records are added: the write
// fails with S1001 instead of going on as if the record existed.
//
// The test binary replaces the non-throwing operator new, which the
// descriptor code allocates its record nodes with, by one that can be told
// to fail for one allocation size.
#include "../stmt_fixture.h"

#include <cstddef>
#include <new>

namespace {

thread_local std::size_t g_failSize = 0;
thread_local int g_failCount = 0;
thread_local int g_skipCount = 0;

}  // namespace

void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    if (g_failCount > 0 && n == g_failSize) {
        if (g_skipCount == 0) {
            --g_failCount;
            return nullptr;
        }
        --g_skipCount;
    }
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}

namespace vnxtest {
namespace {

class DescMemory : public StmtTest {
protected:
    // The record node allocation after `skip` successful ones fails.
    void FailRecordNodes(int skip)
    {
        g_failSize = sizeof(DescRecordNode);
        g_skipCount = skip;
        g_failCount = 1;
    }
    void TearDown() override
    {
        g_failCount = 0;
        g_skipCount = 0;
        StmtTest::TearDown();
    }
};

TEST_F(DescMemory, ExtendingRecordsForAFieldWriteReportsS1001)
{
    SQLHDESC user = UserDesc(dbc);
    FailRecordNodes(1);
    EXPECT_EQ(SQLSetDescField(user, 2, SQL_DESC_PRECISION, IntValue(5), 0), SQL_ERROR);
    EXPECT_EQ(DescState(user), "S1001");
    // The record appended before the failure stays counted.
    EXPECT_EQ(DescOf(user)->dc_count, 1);
    EXPECT_EQ(DescRecCount(DescOf(user)), 1);
    EXPECT_EQ(SQLSetDescField(user, 2, SQL_DESC_PRECISION, IntValue(5), 0), SQL_SUCCESS);
}

TEST_F(DescMemory, ExtendingThroughTheCountReportsS1001)
{
    SQLHDESC ard = Handle(StmtOf(stmt)->st_ard);
    FailRecordNodes(2);
    EXPECT_EQ(SQLSetDescField(ard, 0, SQL_DESC_COUNT, IntValue(3), 0), SQL_ERROR);
    EXPECT_EQ(DescState(ard), "S1001");
    EXPECT_EQ(StmtOf(stmt)->st_ard->dc_count, DescRecCount(StmtOf(stmt)->st_ard));
}

TEST_F(DescMemory, BindingAColumnThatCannotBeMirroredReportsS1001)
{
    char buf[4];
    FailRecordNodes(0);
    EXPECT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buf, sizeof buf, nullptr), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1001");
}

}  // namespace
}  // namespace vnxtest
