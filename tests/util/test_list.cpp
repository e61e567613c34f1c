// Linked list: core links, deletion by key, sorted insertion, walking.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "util/list.h"

namespace {

// Checks the doubly linked list through its calls and by reading its first, last, next and prev
// links. The tests store addresses of local ints, so the comparison casts both pointers back to
// int, and the free callback merely counts because there is nothing to release. IntList sets the
// list up in its constructor and clears it in its destructor, while values() and reversed() turn
// the two link directions into vectors that a test can compare.
int32_t compare_ints(const void* a, const void* b)
{
    const int x = *static_cast<const int*>(a);
    const int y = *static_cast<const int*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Shared by the tests that pass count_free. Each of them sets it to zero first, because clearing a
// list at the end of an earlier test can raise it again.
int g_freed = 0;
void count_free(void*)
{
    ++g_freed;
}

// A list of ints over caller storage, cleared at the end of the test.
struct IntList {
    List list{};
    explicit IntList(ListFree free_data = nullptr) { list_init(&list, compare_ints, free_data); }
    ~IntList() { list_clear(&list); }
    // Hands over the address of each element rather than a copy, which lets later checks compare
    // results with pointers such as &v[1].
    void append(int* values, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            list_append(&list, &values[i]);
        }
    }
    std::vector<int> values() const
    {
        std::vector<int> out;
        for (ListNode* n = list.first; n != nullptr; n = n->next) {
            out.push_back(*static_cast<int*>(n->data));
        }
        return out;
    }
    // Walks backwards too, so the prev links are checked with the next links.
    std::vector<int> reversed() const
    {
        std::vector<int> out;
        for (ListNode* n = list.last; n != nullptr; n = n->prev) {
            // Inserting at the front undoes the backward walk, so sound links give the same order
            // as values().
            out.insert(out.begin(), *static_cast<int*>(n->data));
        }
        return out;
    }
};

TEST(List, InsertIntoEmptyAndUnlinkOnlyNode)
{
    IntList l;
    int v = 7;
    ListNode* node = list_node_new(&v);
    // A null position in an empty list makes the node both first and last.
    list_insert_after(&l.list, nullptr, node);
    EXPECT_EQ(l.list.first, node);
    EXPECT_EQ(l.list.last, node);
    EXPECT_EQ(list_count(&l.list), 1u);

    // Unlinking leaves the node itself allocated, so the test still owns it and releases it at the
    // end.
    EXPECT_EQ(list_unlink(&l.list, node, 0), nullptr);
    EXPECT_EQ(l.list.first, nullptr);
    EXPECT_EQ(l.list.last, nullptr);
    EXPECT_EQ(list_count(&l.list), 0u);
    std::free(node);
}

TEST(List, DeleteAllRemovesScatteredMatchesAndFreesThem)
{
    g_freed = 0;
    IntList l(count_free);
    int v[] = {2, 1, 3, 2, 4, 2};
    l.append(v, 6);
    const int key = 2;
    // The 2s sit at indexes 0, 3 and 5, so one call has to relink at the head, in the middle and
    // at the tail.
    list_delete_all(&l.list, &key);
    EXPECT_EQ(g_freed, 3);
    EXPECT_EQ(l.values(), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(l.reversed(), l.values());
    EXPECT_EQ(list_count(&l.list), 3u);

    const int absent = 9;
    list_delete(&l.list, &absent);
    EXPECT_EQ(l.values(), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(g_freed, 3);

    const int three = 3;
    list_delete(&l.list, &three);  // first match only
    EXPECT_EQ(l.values(), (std::vector<int>{1, 4}));
}

TEST(List, InsertSortedKeepsOrder)
{
    IntList up;
    int v[] = {1, 3, 3, 5};
    up.append(v, 4);
    int three = 3;
    int six = 6;
    // The last argument gives the direction of the existing order: 1 for ascending, -1 for
    // descending.
    list_insert_sorted(&up.list, &three, 1);
    list_insert_sorted(&up.list, &six, 1);
    EXPECT_EQ(up.values(), (std::vector<int>{1, 3, 3, 3, 5, 6}));
    // Positions count from zero. Comparing addresses tells the new 3 from the two equal values
    // already in v.
    EXPECT_EQ(list_nth(&up.list, 1), &three);  // before its equals
    EXPECT_EQ(up.reversed(), up.values());

    IntList down;
    int w[] = {5, 3, 1};
    down.append(w, 3);
    int four = 4;
    int zero = 0;
    list_insert_sorted(&down.list, &four, -1);
    list_insert_sorted(&down.list, &zero, -1);
    EXPECT_EQ(down.values(), (std::vector<int>{5, 4, 3, 1, 0}));
}

TEST(List, PositionalReads)
{
    IntList l;
    EXPECT_EQ(list_first(&l.list), nullptr);
    EXPECT_EQ(list_last_node(&l.list), nullptr);
    int v[] = {10, 20, 30};
    l.append(v, 3);
    EXPECT_EQ(list_first(&l.list), &v[0]);
    EXPECT_EQ(list_top(&l.list), &v[0]);
    EXPECT_EQ(list_last(&l.list), &v[2]);
    EXPECT_EQ(list_nth(&l.list, 2), &v[2]);
    EXPECT_EQ(list_nth(&l.list, 3), nullptr);
    EXPECT_EQ(list_nth(&l.list, -1), nullptr);
    const int key = 20;
    // The result is the stored pointer, not the address of the key that was searched for.
    EXPECT_EQ(list_find(&l.list, &key), &v[1]);
}

TEST(List, AddUniquePrependsOnlyNewData)
{
    IntList l;
    int v[] = {1, 2};
    l.append(v, 2);
    int again = 2;
    // This 2 lives at another address than the one in v, so it is rejected by value.
    list_add_unique(&l.list, &again);
    EXPECT_EQ(list_count(&l.list), 2u);
    int fresh = 3;
    list_add_unique(&l.list, &fresh);
    EXPECT_EQ(list_first(&l.list), &fresh);
}

TEST(List, PushPopAndEnds)
{
    g_freed = 0;
    IntList l(count_free);
    int v[] = {1, 2, 3};
    list_push(&l.list, &v[0]);
    list_push(&l.list, &v[1]);
    list_append(&l.list, &v[2]);
    // Each push goes to the front and the append to the back: 1, then 2 1, then 2 1 3.
    EXPECT_EQ(l.values(), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(list_pop(&l.list), &v[1]);
    EXPECT_EQ(g_freed, 0);  // the popped datum belongs to the caller
    // After the pop 1 and 3 remain; this frees the 3 and the next call frees the 1, giving a count
    // of two.
    list_delete_last(&l.list);
    list_discard_top(&l.list);
    EXPECT_EQ(g_freed, 2);
    EXPECT_EQ(list_count(&l.list), 0u);
    EXPECT_EQ(list_pop(&l.list), nullptr);
}

TEST(List, WalkingAndDeletingWhileWalking)
{
    IntList l;
    ListNode* cursor = nullptr;
    EXPECT_EQ(list_next_delete(&l.list, &cursor), nullptr);

    int v[] = {1, 2, 3};
    l.append(v, 3);
    // A null cursor means start at the head, so it is reset before each walk.
    cursor = nullptr;
    std::vector<int> seen;
    while (void* d = list_next_data(&l.list, &cursor)) {
        seen.push_back(*static_cast<int*>(d));
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));

    cursor = nullptr;
    int visited = 0;
    // The cursor has to survive the removal of nodes: three non-null results, then null with the
    // list empty.
    while (list_next_delete(&l.list, &cursor) != nullptr) {
        ++visited;
    }
    EXPECT_EQ(visited, 3);
    EXPECT_EQ(list_count(&l.list), 0u);
    EXPECT_EQ(l.list.first, nullptr);
}

TEST(List, ForeachStopsAtFirstNonZero)
{
    IntList l;
    int v[] = {1, 2, 3, 4};
    l.append(v, 4);
    int calls = 0;
    // The callback returns 42 on the third element, which ends the walk and becomes the result, so
    // the 4 is not visited.
    const int32_t rc = list_foreach(
        &l.list,
        [](void* d, void* arg) -> int32_t {
            ++*static_cast<int*>(arg);
            return *static_cast<int*>(d) == 3 ? 42 : 0;
        },
        &calls);
    EXPECT_EQ(rc, 42);
    EXPECT_EQ(calls, 3);
}

TEST(List, AppendAllAndDefaultCompare)
{
    List* a = list_new(nullptr, nullptr);
    int v[] = {1, 2};
    list_append(a, &v[0]);
    list_append(a, &v[1]);
    IntList b;
    // The source keeps its entries, as the lookups in it below show.
    list_append_all(&b.list, a);
    EXPECT_EQ(b.values(), (std::vector<int>{1, 2}));
    EXPECT_EQ(list_find(a, &v[1]), &v[1]);  // default: same address
    const int copy = 2;
    EXPECT_EQ(list_find(a, &copy), nullptr);
    // Clearing comes first, since freeing the list header alone would lose the nodes.
    list_clear(a);
    std::free(a);
}

}  // namespace
