// Handle tables: handle values, reuse of freed slots, growth, refusal of
// stale and foreign handles.
#include "shared/handles.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Exercises the handle table by adding, looking up and removing pointers, on a fresh table that is
// set up with its lock enabled and destroyed after the test. The tag 0x0DBC0001 shows in the
// handles: its low 16 bits form their upper half and the slot index their lower half, so the tests
// can expect fixed values. Add reports a failed insertion without ending the test.
class HandleTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(HandleTableInit(table, 0x0DBC0001), 0u);
        HandleTableEnableLock(table);
    }
    void TearDown() override { HandleTableDestroy(table); }

    HandleId Add(void *object)
    {
        HandleId h = 0xDEAD;
        EXPECT_EQ(HandleTableAdd(table, h, object), 0u);
        return h;
    }

    HandleTable table;
    int a = 0, b = 0, c = 0;
};

TEST_F(HandleTableTest, HandlesCarryTagAndSlotAndFreedSlotsAreReusedLowestFirst)
{
    EXPECT_EQ(Add(&a), 0x00010000u);
    EXPECT_EQ(Add(&b), 0x00010001u);
    HandleTableRemove(&table, 0x00010000);
    EXPECT_EQ(HandleTableGet(&table, 0x00010000), nullptr);
    EXPECT_EQ(Add(&c), 0x00010000u);
    EXPECT_EQ(HandleTableGet(&table, 0x00010000), &c);
    EXPECT_EQ(HandleTableGet(&table, 0x00010001), &b);
}

TEST_F(HandleTableTest, ForeignAndOutOfRangeHandlesResolveToNothing)
{
    Add(&a);
    EXPECT_EQ(HandleTableGet(&table, 0x00020000), nullptr);
    EXPECT_EQ(HandleTableGet(&table, 0x00010004), nullptr);  // in range, never issued
    EXPECT_EQ(HandleTableGet(&table, 0x00010005), nullptr);  // beyond the capacity
    EXPECT_EQ(HandleTableGet(&table, 0), nullptr);
    EXPECT_EQ(HandleTableGet(nullptr, 0x00010000), nullptr);
}

TEST_F(HandleTableTest, RemovingTwiceOrAForeignHandleLeavesTheTableAlone)
{
    HandleId h = Add(&a);
    Add(&b);
    HandleTableRemove(&table, 0x00020001);
    EXPECT_EQ(HandleTableGet(&table, 0x00010001), &b);
    HandleTableRemove(&table, h);
    HandleTableRemove(&table, h);
    // The first add made five slots; two in use leave three free, and the one valid removal gives
    // four. Counting the repeated removal would give five.
    EXPECT_EQ(table.freeSlots, 4u);
}

TEST_F(HandleTableTest, GrowsByFiveAndStopsAt65535Slots)
{
    for (int i = 0; i < 5; ++i)
        Add(&a);
    EXPECT_EQ(table.capacity, 5u);
    EXPECT_EQ(Add(&b), 0x00010005u);
    EXPECT_EQ(table.capacity, 10u);

    for (int i = 6; i < 65535; ++i)
        Add(&a);
    // 13107 steps of five land exactly on 65535, so the last slot is 65534 and its handle
    // 0x0001FFFE.
    EXPECT_EQ(table.capacity, 65535u);
    // Starts non-zero so that the check below proves a refused add writes 0 to the handle.
    HandleId h = 0xDEAD;
    EXPECT_EQ(HandleTableAdd(table, h, &c), kErrHandleLimit);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(HandleTableGet(&table, 0x0001FFFE), &a);
}

TEST(HandleTableInitTest, TagZeroIsStoredAsAllOnes)
{
    HandleTable t;
    ASSERT_EQ(HandleTableInit(t, 0), 0u);
    EXPECT_EQ(t.tag, 0xFFFFFFFFu);
    HandleTableDestroy(t);
    EXPECT_EQ(t.capacity, 0u);
    EXPECT_EQ(t.slots, nullptr);
}

}  // namespace
