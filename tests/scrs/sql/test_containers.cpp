// The cursor library's containers: the growable array, the search tree and
// the scanner's name table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scrs/sql/da_array.h"
#include "scrs/sql/name_table.h"
#include "scrs/sql/st_tree.h"

namespace {

// The tests store b as the negative of a, so an element copied only in part is noticed.
struct Pair {
    int32_t a;
    int32_t b;
};

// Checks the bytes between the last element in use and the end of the capacity. With 3 of 10 Pairs
// in use these are bytes 24 to 79; a full array has none and passes.
bool roomIsZero(const DA_ARRAY *array)
{
    const auto *bytes = static_cast<const unsigned char *>(array->data);
    for (uint64_t i = array->count * array->elementSize; i < array->capacity * array->elementSize; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

// An array of n Pairs {0, 0}, {1, -1}, {2, -2} and so on, which the caller must destroy. Each is
// appended from a local that dies with its loop pass, so the array has to copy it.
DA_ARRAY *filled(uint32_t n)
{
    DA_ARRAY *array = DA_Create(sizeof(Pair));
    for (uint32_t i = 0; i < n; ++i) {
        const Pair p{static_cast<int32_t>(i), -static_cast<int32_t>(i)};
        EXPECT_EQ(1, DA_Append(array, &p));
    }
    return array;
}

std::vector<int32_t> firsts(const DA_ARRAY *array)
{
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < array->count; ++i) {
        out.push_back(DA_At<Pair>(array, i)->a);
    }
    return out;
}

// Records the elements an element_free callback was given.
std::vector<int32_t> g_freed;
// Only notes the element's a value. The Pair lies inside the array's own block, so there is
// nothing to release here. Tests clear g_freed first, because it lives on from one test to the
// next.
void recordFree(void *element)
{
    g_freed.push_back(static_cast<Pair *>(element)->a);
}

TEST(DaArray, CreateGivesZeroedRoomForTenAndRefusesSizeZero)
{
    EXPECT_EQ(nullptr, DA_Create(0));
    DA_ARRAY *array = DA_Create(sizeof(Pair));
    ASSERT_NE(nullptr, array);
    EXPECT_EQ(0u, array->count);
    EXPECT_EQ(10u, array->capacity);
    EXPECT_EQ(sizeof(Pair), array->elementSize);
    EXPECT_TRUE(roomIsZero(array));
    // Takes the address of the pointer so that it can set the caller's copy to null, as the next
    // line checks.
    DA_Destroy(&array, nullptr);
    EXPECT_EQ(nullptr, array);
}

TEST(DaArray, GrowsByTenKeepingElementsAndZeroedRoom)
{
    struct Case {
        uint32_t appended;
        uint32_t capacity;
    };
    // The array grows only when an append finds it full: the 10th element still fits in 10, the
    // 11th takes the capacity to 20 and the 21st to 30.
    constexpr Case cases[] = {{10, 10}, {11, 20}, {20, 20}, {21, 30}, {31, 40}};
    for (const Case &c : cases) {
        DA_ARRAY *array = filled(c.appended);
        EXPECT_EQ(c.appended, array->count) << c.appended;
        EXPECT_EQ(c.capacity, array->capacity) << c.appended;
        for (uint32_t i = 0; i < c.appended; ++i) {
            EXPECT_EQ(-static_cast<int32_t>(i), DA_At<Pair>(array, i)->b) << c.appended;
        }
        EXPECT_TRUE(roomIsZero(array)) << c.appended;
        DA_Destroy(&array, nullptr);
    }
}

TEST(DaArray, AppendOfItsOwnElementSurvivesTheGrowth)
{
    DA_ARRAY *array = filled(10);
    // The array is full, so this append must grow it while the source pointer leads into the old
    // block. Reading the source after that block was released would copy garbage instead of
    // element 3.
    ASSERT_EQ(1, DA_Append(array, DA_Get(array, 3)));
    EXPECT_EQ(20u, array->capacity);
    EXPECT_EQ(3, DA_At<Pair>(array, 10)->a);
    DA_Destroy(&array, nullptr);
}

TEST(DaArray, AppendAllCopiesInOrderAndRefusesOtherElementSizes)
{
    DA_ARRAY *array = filled(3);
    DA_ARRAY *other = filled(9);
    // 3 elements and 9 more make 12, so one growth step to 20 is enough.
    ASSERT_EQ(1, DA_AppendAll(array, other));
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8}), firsts(array));
    EXPECT_EQ(20u, array->capacity);

    // Appending an array to itself must fix the number of elements to copy beforehand; a loop that
    // ran up to the live count would never end. The 9 elements become 18, and index 17 repeats
    // index 8.
    ASSERT_EQ(1, DA_AppendAll(other, other));
    EXPECT_EQ(18u, other->count);
    EXPECT_EQ(8, DA_At<Pair>(other, 17)->a);

    // Elements of 4 bytes against 8. The sizes are compared even though this array is empty, and a
    // refusal leaves both counts as they were.
    DA_ARRAY *narrow = DA_Create(sizeof(int32_t));
    EXPECT_EQ(0, DA_AppendAll(array, narrow));
    EXPECT_EQ(0, DA_AppendAll(narrow, array));
    EXPECT_EQ(12u, array->count);
    EXPECT_EQ(0u, narrow->count);
    EXPECT_EQ(0, DA_AppendAll(array, nullptr));
    EXPECT_EQ(0, DA_AppendAll(nullptr, array));
    DA_Destroy(&narrow, nullptr);
    DA_Destroy(&other, nullptr);
    DA_Destroy(&array, nullptr);
}

TEST(DaArray, RemoveMovesLaterElementsDownAndFreesTheRemovedOne)
{
    struct Case {
        uint32_t index;
        std::vector<int32_t> left;
    };
    // The last element, where nothing has to move, then the first, where all others do, and one in
    // between.
    const Case cases[] = {{3, {0, 1, 2}}, {0, {1, 2, 3}}, {1, {0, 2, 3}}};
    for (const Case &c : cases) {
        DA_ARRAY *array = filled(4);
        g_freed.clear();
        ASSERT_EQ(1, DA_Remove(array, c.index, recordFree)) << c.index;
        EXPECT_EQ(c.left, firsts(array)) << c.index;
        // Element values equal their original indexes, so the recorded value shows that the
        // callback got the removed element and not the one moved into its place.
        EXPECT_EQ(std::vector<int32_t>{static_cast<int32_t>(c.index)}, g_freed);
        // The slot given up at the end must be cleared again, or later room would hold a stale
        // copy of the last element.
        EXPECT_TRUE(roomIsZero(array)) << c.index;
        // Three elements are left, so index 3 is now one past the end and is refused.
        EXPECT_EQ(0, DA_Remove(array, 3, recordFree)) << c.index;
        DA_Destroy(&array, nullptr);
    }
    EXPECT_EQ(0, DA_Remove(nullptr, 0, nullptr));
}

TEST(DaArray, DestroyFreesEveryElementInUseAndAcceptsNothing)
{
    // Twelve elements put the array past its first growth, so elements from before and after it
    // must all be handed to the callback.
    DA_ARRAY *array = filled(12);
    g_freed.clear();
    DA_Destroy(&array, recordFree);
    EXPECT_EQ(nullptr, array);
    EXPECT_EQ(12u, g_freed.size());
    EXPECT_EQ(11, g_freed.back());
    // The pointer is already null here, and the next call passes no pointer at all. Neither may
    // reach the callback, so the count stays at 12.
    DA_Destroy(&array, recordFree);
    DA_Destroy(nullptr, recordFree);
    EXPECT_EQ(12u, g_freed.size());
}

TEST(DaArray, NullArguments)
{
    const Pair p{1, 2};
    EXPECT_EQ(0, DA_Append(nullptr, &p));
    DA_ARRAY *array = DA_Create(sizeof(Pair));
    EXPECT_EQ(0, DA_Append(array, nullptr));
    EXPECT_EQ(0u, array->count);
    // Index 0 of an empty array is out of range although room for it is allocated.
    EXPECT_EQ(nullptr, DA_Get(array, 0));
    EXPECT_EQ(nullptr, DA_Get(nullptr, 0));
    DA_Destroy(&array, nullptr);
}

// --- search tree -------------------------------------------------------------

// Entries are malloc'd ints; the comparison sorts them in ascending order.
int compareInt(const void *entry, const void *key)
{
    const int a = *static_cast<const int *>(entry);
    const int b = *static_cast<const int *>(key);
    return a < b ? -1 : a > b ? 1 : 0;
}

// A non-zero value makes createInt refuse, standing in for an allocation that fails. A test has to
// set it back to 0, or later inserts fail as well.
int g_createFails = 0;
// Makes the entry for a new key: stores its own copy of the key through slot and returns 1, or
// returns 0 and leaves slot alone.
int createInt(void **slot, const void *key)
{
    if (g_createFails != 0) {
        return 0;
    }
    auto *value = static_cast<int *>(std::malloc(sizeof(int)));
    *value = *static_cast<const int *>(key);
    *slot = value;
    return 1;
}

std::vector<int> g_seen;
// Serves both as the walk's visitor and as the tree's free callback, so g_seen is cleared before
// each use that is checked.
void seeInt(void *entry)
{
    g_seen.push_back(*static_cast<int *>(entry));
}

TEST(StTree, CreateNeedsAllThreeCallbacks)
{
    EXPECT_EQ(nullptr, ST_Create(nullptr, createInt, seeInt));
    EXPECT_EQ(nullptr, ST_Create(compareInt, nullptr, seeInt));
    EXPECT_EQ(nullptr, ST_Create(compareInt, createInt, nullptr));
    EXPECT_EQ(nullptr, ST_Find(nullptr, nullptr));
    EXPECT_EQ(nullptr, ST_Insert(nullptr, nullptr));
    ST_Walk(nullptr, seeInt);
    ST_Destroy(nullptr);
}

TEST(StTree, InsertFindsOrCreatesAndWalkDescends)
{
    ST_TREE *tree = ST_Create(compareInt, createInt, seeInt);
    ASSERT_NE(nullptr, tree);
    const int keys[] = {5, 2, 8, 1, 9, 3};
    std::vector<ST_NODE *> nodes;
    for (int k : keys) {
        ST_NODE *node = ST_Insert(tree, &k);
        ASSERT_NE(nullptr, node);
        EXPECT_EQ(tree, node->tree);
        EXPECT_EQ(k, *static_cast<int *>(node->entry));
        nodes.push_back(node);
    }
    EXPECT_EQ(6u, tree->count);
    for (size_t i = 0; i < std::size(keys); ++i) {
        // Inserting a key that is present returns its existing node and leaves the count at 6. The
        // nodes were noted during the inserts, so this also shows that a node keeps its address
        // and entry while others are added.
        EXPECT_EQ(nodes[i], ST_Insert(tree, &keys[i]));
        EXPECT_EQ(nodes[i], ST_Find(tree, &keys[i]));
    }
    EXPECT_EQ(6u, tree->count);
    const int absent = 4;
    EXPECT_EQ(nullptr, ST_Find(tree, &absent));

    // When the entry cannot be made, the insert must leave no half-built node behind: the count
    // stays at 6 and 4 is still not found.
    g_createFails = 1;
    EXPECT_EQ(nullptr, ST_Insert(tree, &absent));
    g_createFails = 0;
    EXPECT_EQ(6u, tree->count);
    EXPECT_EQ(nullptr, ST_Find(tree, &absent));

    g_seen.clear();
    ST_Walk(tree, seeInt);
    // The walk runs from the greatest entry to the smallest, although compareInt itself is
    // ascending.
    EXPECT_EQ((std::vector<int>{9, 8, 5, 3, 2, 1}), g_seen);

    g_seen.clear();
    ST_Destroy(tree);  // the free callback sees every entry once
    EXPECT_EQ(6u, g_seen.size());
}

// Balancing must not change what a key finds nor the order of a walk,
// whatever the order of insertion.
TEST(StTree, StaysShallowInAnyInsertionOrder)
{
    constexpr int n = 100000;
    const struct {
        const char *name;
        int (*key)(int i);
    } orders[] = {
        {"ascending", [](int i) { return i; }},
        {"descending", [](int i) { return n - 1 - i; }},
        {"scattered", [](int i) { return static_cast<int>((int64_t{i} * 7919) % n); }},
    };
    for (const auto &order : orders) {
        ST_TREE *tree = ST_Create(compareInt, createInt, seeInt);
        for (int i = 0; i < n; ++i) {
            const int k = order.key(i);
            ASSERT_NE(nullptr, ST_Insert(tree, &k)) << order.name;
        }
        EXPECT_EQ(static_cast<uint32_t>(n), tree->count) << order.name;
        // Without balancing, the ascending and descending orders would build a chain 100000 nodes
        // high. A perfectly filled tree needs 17 levels, so 25 leaves room for a looser balance.
        EXPECT_LE(tree->root->height, 25) << order.name;
        // A sample of 101 keys, from 0 to 99700; the walk below covers the rest.
        for (int k = 0; k < n; k += 997) {
            ASSERT_NE(nullptr, ST_Find(tree, &k)) << order.name;
        }
        g_seen.clear();
        ST_Walk(tree, seeInt);
        ASSERT_EQ(static_cast<size_t>(n), g_seen.size()) << order.name;
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(n - 1 - i, g_seen[i]) << order.name;
        }
        ST_Destroy(tree);
    }
}

// --- name table --------------------------------------------------------------

TEST(NameTable, InternKeepsOneOwnedEntryPerExactText)
{
    EXPECT_EQ(nullptr, NameTableIntern("abc"));  // no table
    ASSERT_EQ(1, NameTableInit());
    char text[] = "abc";
    NameEntry *abc = NameTableIntern(text);
    ASSERT_NE(nullptr, abc);
    // The entry holds its own copy of the text. Overwriting the buffer next proves it, since the
    // entry must still read abc.
    EXPECT_NE(text, abc->text);
    text[0] = 'x';
    EXPECT_STREQ("abc", abc->text);
    EXPECT_EQ(abc, NameTableIntern("abc"));
    NameEntry *upper = NameTableIntern("ABC");
    ASSERT_NE(nullptr, upper);
    // Names are told apart by case, so folding is not done here.
    EXPECT_NE(abc, upper);
    EXPECT_STREQ("ABC", upper->text);
    // An empty name is a valid entry, distinct from the null that means there is no table.
    NameEntry *empty = NameTableIntern("");
    ASSERT_NE(nullptr, empty);
    EXPECT_STREQ("", empty->text);
    EXPECT_EQ(abc, NameTableIntern("abc"));
    NameTableFree();
    EXPECT_EQ(nullptr, NameTableIntern("abc"));
    // Freeing when there is no table must do nothing, so cleanup may run twice.
    NameTableFree();
}

TEST(NameTable, EachParseStartsEmpty)
{
    ASSERT_EQ(1, NameTableInit());
    NameEntry *first = NameTableIntern("t1");
    ASSERT_NE(nullptr, first);
    ASSERT_EQ(1, NameTableInit());  // an earlier table is freed, not leaked
    NameEntry *again = NameTableIntern("t1");
    ASSERT_NE(nullptr, again);
    // Only the text is checked. The first entry went with the earlier table, and its address may
    // be handed out again, so comparing the two pointers would prove nothing.
    EXPECT_STREQ("t1", again->text);
    NameTableFree();
}

}  // namespace
