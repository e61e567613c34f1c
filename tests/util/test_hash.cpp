// Hash table: key copies, buckets, collision accounting, statistics.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "util/hash.h"

namespace {

// Runs the hash table with string keys (key length 0) and fixed-length binary keys, passed by
// address. The guard owns each table and frees it on scope exit, also when a failed assertion
// leaves the test early. Stored values are plain pointers to test variables, so lookups compare
// addresses. Several tests rely on small bucket counts to place chosen keys in the same bucket and
// follow the collision count.
struct TableGuard {
    HashTable* t;
    explicit TableGuard(HashTable* table) : t(table) {}
    ~TableGuard() { hash_free(t); }
};

TEST(Hash, SizeIsAtLeastOne)
{
    // Zero and negative sizes are raised to 1, since picking a bucket needs a nonzero divisor.
    TableGuard a(hash_new(0, 4));
    TableGuard b(hash_new(-5, 0));
    EXPECT_EQ(a.t->size, 1u);
    EXPECT_EQ(b.t->size, 1u);
    int x = 1;
    hash_put(b.t, "k", &x);
    EXPECT_EQ(hash_get(b.t, "k"), &x);
}

TEST(Hash, SameFixedKeyTwiceKeepsOneEntry)
{
    TableGuard g(hash_new(101, 4));
    const uint32_t key = 17;
    int first = 1;
    int second = 2;
    hash_put(g.t, &key, &first);
    // Putting an existing key replaces its value and returns the entry already there, so the count
    // stays at 1.
    HashEntry* e = hash_put(g.t, &key, &second);
    EXPECT_EQ(g.t->entries, 1u);
    EXPECT_EQ(hash_get(g.t, &key), &second);
    EXPECT_EQ(hash_find_entry(g.t, &key), e);
}

TEST(Hash, TableKeepsItsOwnKeyCopy)
{
    TableGuard g(hash_new(101, 0));
    char key[] = "column";
    int v = 5;
    hash_put(g.t, key, &v);
    // Changes the caller's buffer after the put. The entry must still answer to the old spelling
    // and not to the new one.
    key[0] = 'C';
    EXPECT_EQ(hash_get(g.t, "column"), &v);
    EXPECT_EQ(hash_get(g.t, key), nullptr);
}

TEST(Hash, StringBuckets)
{
    TableGuard g(hash_new(101, 0));
    // A one-character key hashes to its character code, 97 for a, which is below 101 and so is the
    // bucket itself.
    EXPECT_EQ(hash_bucket(g.t, "a"), 97u);
    EXPECT_EQ(hash_bucket(g.t, "b"), 98u);
    // This key hashes to -2^31, which negation cannot make positive.
    EXPECT_EQ(hash_bucket(g.t, "vFFFFFFGH"), 34u);  // 2^31 mod 101
    int v = 1;
    hash_put(g.t, "vFFFFFFGH", &v);
    EXPECT_EQ(hash_get(g.t, "vFFFFFFGH"), &v);
}

TEST(Hash, FixedLengthKeysSpreadOverBuckets)
{
    TableGuard g(hash_new(101, 4));
    std::set<uint32_t> used;
    for (uint32_t k = 0; k < 1000; ++k) {
        used.insert(hash_bucket(g.t, &k));
        // A null value is allowed: the put returns the entry, not the value.
        ASSERT_NE(hash_put(g.t, &k, nullptr), nullptr);
    }
    EXPECT_GT(used.size(), 90u);
    EXPECT_EQ(g.t->entries, 1000u);
    // The bytes after the third are zero, so a key cut at the first zero byte would miss the
    // change made to the last byte below.
    unsigned char digest[16] = {1, 2, 3};
    TableGuard d(hash_new(101, 16));
    int v = 3;
    hash_put(d.t, digest, &v);
    EXPECT_EQ(hash_get(d.t, digest), &v);
    digest[15] = 1;
    EXPECT_EQ(hash_get(d.t, digest), nullptr);
}

TEST(Hash, DeleteAdjustsCollisions)
{
    // With 8 buckets "a" and "i" share bucket 1, "b" is alone in bucket 2.
    TableGuard g(hash_new(8, 0));
    // The codes 97 and 105 both leave 1 when divided by 8, and 98 leaves 2. Only the put of i
    // meets an occupied bucket, hence one collision.
    int v = 0;
    hash_put(g.t, "a", &v);
    hash_put(g.t, "b", &v);
    hash_put(g.t, "i", &v);
    EXPECT_EQ(g.t->entries, 3u);
    EXPECT_EQ(g.t->collisions, 1u);

    EXPECT_EQ(hash_delete(g.t, "b"), 1);  // only entry of its bucket
    EXPECT_EQ(g.t->collisions, 1u);
    EXPECT_EQ(hash_delete(g.t, "a"), 1);  // one of two
    EXPECT_EQ(g.t->collisions, 0u);
    // A second delete finds nothing, returns 0 and leaves the counts alone.
    EXPECT_EQ(hash_delete(g.t, "a"), 0);
    EXPECT_EQ(g.t->entries, 1u);
    EXPECT_EQ(hash_get(g.t, "i"), &v);
}

std::string stats_of(const HashTable* t)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    hash_stats(t, f);
    // The stream must be closed before text and size are read, as the buffer is only up to date
    // after a flush or close. The caller of open_memstream then frees it.
    std::fclose(f);
    std::string out(text, size);
    std::free(text);
    return out;
}

TEST(Hash, StatsLine)
{
    TableGuard g(hash_new(8, 0));
    // An empty table must print 0 for the collision share rather than divide by its zero entries.
    EXPECT_EQ(stats_of(g.t), "size=8, entries=0, colls=0, %full=0.000000, %coll=0.000000\n");
    int v = 0;
    hash_put(g.t, "a", &v);
    hash_put(g.t, "b", &v);
    hash_put(g.t, "i", &v);
    // Percentages are cut to whole numbers: 3 of 8 is 37.5 and prints as 37, and 1 of 3 prints as
    // 33.
    EXPECT_EQ(stats_of(g.t), "size=8, entries=3, colls=1, %full=37.000000, %coll=33.000000\n");
}

TEST(Hash, ForeachVisitsNewestFirstWithinABucket)
{
    TableGuard g(hash_new(8, 0));
    int a = 1, i = 2, b = 3;
    hash_put(g.t, "a", &a);
    hash_put(g.t, "i", &i);
    hash_put(g.t, "b", &b);
    std::string order;
    hash_foreach(
        g.t, [](void*, const void* key, void* arg) { *static_cast<std::string*>(arg) += static_cast<const char*>(key); },
        &order);
    // Bucket 1 comes first with i ahead of the older a, then bucket 2 with b.
    EXPECT_EQ(order, "iab");
}

}  // namespace
