// Memory pool: chunk sizes, object placement and release.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util/mempool.h"

namespace {

// Checks where the pool places objects by reading its pointers directly. The object under
// construction lies between object_base and next_free; grow calls extend it, and finishing returns
// its address and aligns the start of the next. An object that outgrows its chunk moves to a new
// one, linked to the older chunk through prev. PoolGuard releases everything when a test ends,
// even if an ASSERT leaves it early.
int64_t chunk_size(const MemPool& pool)
{
    return pool.chunk->limit - reinterpret_cast<char*>(pool.chunk);
}

// Frees the pool whatever the test's outcome.
struct PoolGuard {
    MemPool pool{};
    ~PoolGuard() { mpl_free_all(&pool); }
};

// The temporary string dies on return, so this relies on the pool copying the bytes.
void grow_bytes(MemPool* pool, int64_t n, char fill = 'x')
{
    const std::string bytes(static_cast<size_t>(n), fill);
    mpl_grow(pool, bytes.data(), n);
}

TEST(MemPool, FirstGrowAllocatesOnePageAndStartsSixteenIn)
{
    PoolGuard g;
    char* at = mpl_grow(&g.pool, "0123456789", 10);
    ASSERT_NE(g.pool.chunk, nullptr);
    EXPECT_EQ(chunk_size(g.pool), 4096);
    EXPECT_EQ(at, reinterpret_cast<char*>(g.pool.chunk) + 16);
    EXPECT_EQ(g.pool.object_base, at);
    EXPECT_EQ(g.pool.next_free, at + 10);
    EXPECT_EQ(std::memcmp(at, "0123456789", 10), 0);
}

TEST(MemPool, NewChunkSizeFollowsGrowthRule)
{
    struct Case {
        int64_t used, need, size;
    };
    // Chunks come in whole pages of 4096. With nothing in use, a need of 3996 fits one page and
    // 3997 takes two, so 100 bytes are held back. With 40000 in use, one more byte gives 12 pages
    // although 10 would hold it, which leaves a large object room to grow.
    const Case cases[] = {
        {0, 10, 4096}, {0, 3996, 4096}, {0, 3997, 8192}, {4079, 1, 8192}, {5000, 1, 8192}, {40000, 1, 49152},
    };
    for (const Case& c : cases) {
        PoolGuard g;
        if (c.used > 0) {
            grow_bytes(&g.pool, c.used, 'q');
        }
        // Called directly, this moves the unfinished object even when it would still fit, so its
        // size and last byte are checked afterwards.
        mpl_new_chunk(&g.pool, c.need);
        EXPECT_EQ(chunk_size(g.pool), c.size) << c.used << "+" << c.need;
        EXPECT_EQ(mpl_object_size(&g.pool), c.used);
        EXPECT_EQ(g.pool.object_base, reinterpret_cast<char*>(g.pool.chunk) + 16);
        if (c.used > 0) {
            EXPECT_EQ(g.pool.object_base[c.used - 1], 'q');
        }
    }
}

TEST(MemPool, AppendReachingTheLimitMovesTheObject)
{
    PoolGuard g;
    grow_bytes(&g.pool, 10);
    MemChunk* first = g.pool.chunk;
    // Header and data come to 16 + 10 + 4068 = 4094 of the 4096 bytes.
    grow_bytes(&g.pool, 4068);  // next free two bytes before the limit
    EXPECT_EQ(g.pool.chunk, first);
    mpl_grow1(&g.pool, 'y');  // next free one byte before the limit
    EXPECT_EQ(g.pool.chunk, first);
    EXPECT_EQ(g.pool.chunk_limit - g.pool.next_free, 1);
    // An object may not touch the limit, so this byte forces a move although one byte is free. The
    // size becomes 10 + 4068 + 1 + 1 = 4080.
    mpl_grow(&g.pool, "z", 1);  // would end exactly at the limit
    ASSERT_NE(g.pool.chunk, first);
    EXPECT_EQ(chunk_size(g.pool), 8192);
    EXPECT_EQ(g.pool.chunk->prev, nullptr);  // the object was alone: old chunk freed
    EXPECT_EQ(mpl_object_size(&g.pool), 4080);
    EXPECT_EQ(g.pool.object_base[4078], 'y');
    EXPECT_EQ(g.pool.object_base[4079], 'z');
}

TEST(MemPool, MovingObjectKeepsEarlierObjectsInPlace)
{
    PoolGuard g;
    // Length 5 includes the terminating null, which the string comparison below needs.
    mpl_grow(&g.pool, "keep", 5);
    char* kept = mpl_finish(&g.pool);
    MemChunk* first = g.pool.chunk;
    grow_bytes(&g.pool, 5000);
    EXPECT_NE(g.pool.chunk, first);
    // The finished object stays at its address, so its chunk has to be kept behind the new one.
    EXPECT_EQ(g.pool.chunk->prev, first);
    EXPECT_STREQ(kept, "keep");
}

TEST(MemPool, FinishAlignsTheNextObject)
{
    PoolGuard g;
    char* start = mpl_grow(&g.pool, "abcde", 5);
    EXPECT_EQ(mpl_finish(&g.pool), start);
    // Five bytes are rounded up to the next multiple of 16.
    EXPECT_EQ(g.pool.next_free, start + 16);
    EXPECT_EQ(mpl_grow(&g.pool, "f", 1), start + 16);

    int64_t length = 0;
    EXPECT_EQ(mpl_finish_len(&g.pool, &length), start + 16);
    EXPECT_EQ(length, 1);

    char* before = g.pool.next_free;
    EXPECT_EQ(mpl_finish(&g.pool), before);  // empty object, already aligned
    EXPECT_EQ(g.pool.next_free, before);
}

TEST(MemPool, BlankAllocAndAlign)
{
    PoolGuard g;
    char* a = mpl_alloc(&g.pool, 20);
    EXPECT_EQ(g.pool.next_free, a + 32);
    char* b = mpl_blank(&g.pool, 3);
    EXPECT_EQ(b, a + 32);
    // The three blank bytes end at a + 35, and aligning moves on to a + 48.
    EXPECT_EQ(mpl_align(&g.pool), a + 48);
}

TEST(MemPool, BuildsStrings)
{
    PoolGuard g;
    mpl_grow_str(&g.pool, "SELECT ");
    mpl_grow_str(&g.pool, "1");
    // Growing by a string adds no terminator, which is why the two pieces join and the null is
    // added by hand.
    mpl_grow1(&g.pool, '\0');
    EXPECT_STREQ(mpl_finish(&g.pool), "SELECT 1");
}

TEST(MemPool, FreeToAndFreeAll)
{
    PoolGuard g;
    mpl_free_all(&g.pool);  // empty pool: nothing to free
    EXPECT_EQ(g.pool.chunk, nullptr);
    EXPECT_EQ(g.pool.next_free, nullptr);

    mpl_grow(&g.pool, "a", 2);
    char* a = mpl_finish(&g.pool);
    MemChunk* first = g.pool.chunk;
    grow_bytes(&g.pool, 3);
    // Null drops just the three unfinished bytes; the finished "a" and its chunk stay.
    mpl_free_to(&g.pool, nullptr);  // discard the object under construction
    EXPECT_EQ(mpl_object_size(&g.pool), 0);

    char* b = mpl_grow(&g.pool, "b", 2);
    mpl_finish(&g.pool);
    grow_bytes(&g.pool, 6000);  // a second chunk
    mpl_finish(&g.pool);
    ASSERT_NE(g.pool.chunk, first);
    // Everything from b onwards goes, including b itself and the second chunk, and the next object
    // will start at b's address.
    mpl_free_to(&g.pool, b);
    EXPECT_EQ(g.pool.chunk, first);
    EXPECT_EQ(g.pool.next_free, b);
    EXPECT_EQ(g.pool.object_base, b);
    EXPECT_STREQ(a, "a");

    int outside = 0;
    mpl_free_to(&g.pool, &outside);  // no chunk holds it: everything goes
    EXPECT_EQ(g.pool.chunk, nullptr);
}

}  // namespace
