// Allocation that never returns NULL, and its fatal path.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/log.h"
#include "util/mempool.h"

// Under AddressSanitizer an impossible allocation aborts the process unless
// the allocator may return NULL; the out-of-memory path needs the NULL.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

// Larger than any address space: fails in every build.
constexpr uint64_t kImpossible = uint64_t{1} << 62;

TEST(Alloc, ZeroCountOrSizeGivesDistinctOneByteBlocks)
{
    const uint64_t cases[][2] = {{0, 8}, {8, 0}, {0, 0}};
    void* blocks[3];
    for (int i = 0; i < 3; ++i) {
        blocks[i] = s_alloc(cases[i][0], cases[i][1]);
        ASSERT_NE(blocks[i], nullptr);
        EXPECT_EQ(*static_cast<unsigned char*>(blocks[i]), 0);
    }
    EXPECT_NE(blocks[0], blocks[1]);
    EXPECT_NE(blocks[1], blocks[2]);
    EXPECT_NE(blocks[0], blocks[2]);
    for (void* b : blocks) {
        std::free(b);
    }
}

TEST(Alloc, CountTimesSizeZeroed)
{
    auto* p = static_cast<unsigned char*>(s_alloc(3, 4));
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(p[i], 0) << i;
    }
    std::free(p);
}

TEST(Alloc, StrdupOfEmptyAndOfText)
{
    char* empty = s_strdup("");
    EXPECT_EQ(empty[0], '\0');
    char* text = s_strdup("abc");
    EXPECT_STREQ(text, "abc");
    std::free(empty);
    std::free(text);
}

TEST(Alloc, ReallocKeepsContents)
{
    auto* p = static_cast<char*>(s_realloc(nullptr, 4));
    std::memcpy(p, "abc", 4);
    p = static_cast<char*>(s_realloc(p, 4096));
    EXPECT_STREQ(p, "abc");
    std::free(p);
}

// A fresh process for each death test: the logger's destinations of other
// tests must not capture the fatal line.  The child logs to a destination on
// its standard error, where the line is matched as a whole line of its own;
// AddressSanitizer may report the failed allocation before it.
class AllocDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void LogToStandardError()
{
    log_open_fp_noclose(stderr, LOG_LEVEL_DEBUG, LOG_ALL_CATEGORIES, 0);
}

TEST_F(AllocDeathTest, ExhaustedAllocatorLogsAndExitsWithOne)
{
    EXPECT_EXIT(
        {
            LogToStandardError();
            s_alloc(kImpossible, 1);
        },
        ::testing::ExitedWithCode(1), "(^|\n)s_alloc: out of memory\n$");
    EXPECT_EXIT(
        {
            LogToStandardError();
            s_realloc(nullptr, kImpossible);
        },
        ::testing::ExitedWithCode(1), "(^|\n)s_realloc: out of memory\n$");
}

TEST_F(AllocDeathTest, PoolChunkFailureLogsAndExitsWithOne)
{
    EXPECT_EXIT(
        {
            LogToStandardError();
            MemPool pool{};
            mpl_blank(&pool, static_cast<int64_t>(kImpossible));
        },
        ::testing::ExitedWithCode(1), "(^|\n)out of memory\n$");
}

}  // namespace
