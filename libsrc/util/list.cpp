// Doubly linked list (see list.h).

#include "util/list.h"

#include <cstdlib>

#include "util/alloc.h"

namespace {

// Orders data by address.  Compared as integers rather than subtracted: the
// difference of two addresses does not fit the 32-bit result.
int32_t compare_pointers(const void* a, const void* b)
{
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Reduces a comparison result of any size to -1, 0 or 1, so that list_insert_sorted can test it
// against a direction; a comparator returning 17 counts as 1.
int32_t sign(int32_t v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

void delete_node(List* list, ListNode* node)
{
    // A NULL datum is passed on too, so the free function must accept NULL if such data are
    // stored.
    if (list->free_data != nullptr) {
        list->free_data(node->data);
    }
    std::free(node);
}

}  // namespace

// Links node in constant time and keeps first, last and count in step. The node must not be in a
// list already, because its old links are overwritten without being undone.
List* list_insert_after(List* list, ListNode* after, ListNode* node)
{
    if (after != nullptr) {
        node->prev = after;
        // Both neighbours are taken from after->next before that link is redirected to node; the
        // other order would lose the rest of the list.
        node->next = after->next;
        if (after->next != nullptr) {
            after->next->prev = node;
        } else {
            list->last = node;
        }
        after->next = node;
    } else {
        node->next = list->first;
        node->prev = nullptr;
        if (list->first != nullptr) {
            list->first->prev = node;
        } else {
            // An empty list has no old head, so the new node becomes both ends.
            list->last = node;
        }
        list->first = node;
    }
    ++list->count;
    return list;
}

// The node must belong to this list, since the ends and the count are adjusted without a check.
// Its own next and prev keep their old values when it is only unlinked.
ListNode* list_unlink(List* list, ListNode* node, int32_t del)
{
    // Read first, because delete_node releases the node before the return.
    ListNode* follower = node->next;
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    }
    if (list->first == node) {
        list->first = node->next;
    }
    if (list->last == node) {
        list->last = node->prev;
    }
    --list->count;
    if (del) {
        delete_node(list, node);
    }
    return follower;
}

// Keeps first and last as they are, so running it on a filled list would set the count to 0 while
// the nodes stay linked.
List* list_init(List* list, ListCompare compare, ListFree free_data)
{
    list->count = 0;
    list->compare = compare != nullptr ? compare : compare_pointers;
    list->free_data = free_data;
    return list;
}

List* list_new(ListCompare compare, ListFree free_data)
{
    return list_init(static_cast<List*>(s_alloc(1, sizeof(List))), compare, free_data);
}

// Leaves compare and free_data in place, so the list can be filled again straight away.
List* list_clear(List* list)
{
    ListNode* node = list->first;
    while (node != nullptr) {
        // Saved before the node that holds it is released.
        ListNode* next = node->next;
        delete_node(list, node);
        node = next;
    }
    list->first = list->last = nullptr;
    list->count = 0;
    return list;
}

ListNode* list_node_new(void* datum)
{
    auto* node = static_cast<ListNode*>(s_alloc(1, sizeof(ListNode)));
    node->data = datum;
    return node;
}

List* list_append_node(List* list, ListNode* node)
{
    return list_insert_after(list, list->last, node);
}

List* list_append(List* list, void* datum)
{
    return list_append_node(list, list_node_new(datum));
}

List* list_prepend_node(List* list, ListNode* node)
{
    return list_insert_after(list, nullptr, node);
}

List* list_prepend(List* list, void* datum)
{
    return list_prepend_node(list, list_node_new(datum));
}

List* list_push(List* list, void* datum)
{
    return list_prepend(list, datum);
}

// Copies the pointers, not the data, so both lists then refer to the same data and only one of
// them may free them. dest must differ from src, or the walk would keep meeting the nodes it has
// just appended.
List* list_append_all(List* dest, const List* src)
{
    for (ListNode* node = src->first; node != nullptr; node = node->next) {
        list_append(dest, node->data);
    }
    return dest;
}

// When an equal datum is present the list stays unchanged and the new datum is not taken over, so
// it remains the caller's to release. Otherwise it goes to the head.
List* list_add_unique(List* list, void* datum)
{
    for (ListNode* node = list->first; node != nullptr; node = node->next) {
        if (list->compare(node->data, datum) == 0) {
            return list;
        }
    }
    return list_prepend(list, datum);
}

List* list_insert_sorted(List* list, void* datum, int32_t direction)
{
    // Skips nodes while the new datum sorts beyond them. Inserting 20 into 10, 20, 30 with
    // direction 1 passes 10 (result 1), stops at the equal 20 (result 0) and links the new node
    // after 10. Stopping at the first node gives a NULL prev, which means insertion at the head.
    ListNode* node = list->first;
    while (node != nullptr && sign(list->compare(datum, node->data)) == direction) {
        node = node->next;
    }
    // Before node, or after the last node when the walk ran off the end.
    return list_insert_after(list, node != nullptr ? node->prev : list->last, list_node_new(datum));
}

uint32_t list_count(const List* list)
{
    return list->count;
}

ListNode* list_first_node(const List* list)
{
    return list->count != 0 ? list->first : nullptr;
}

ListNode* list_last_node(const List* list)
{
    return list->count != 0 ? list->last : nullptr;
}

void* list_first(const List* list)
{
    return list->count != 0 ? list->first->data : nullptr;
}

void* list_last(const List* list)
{
    return list->count != 0 ? list->last->data : nullptr;
}

void* list_top(const List* list)
{
    return list_first(list);
}

ListNode* list_nth_node(const List* list, int32_t index)
{
    // With a count of 3 the valid indexes are 0 to 2.
    if (index < 0 || static_cast<uint32_t>(index) >= list->count) {
        return nullptr;
    }
    ListNode* node = list->first;
    while (index-- > 0) {
        node = node->next;
    }
    return node;
}

void* list_nth(const List* list, int32_t index)
{
    ListNode* node = list_nth_node(list, index);
    return node != nullptr ? node->data : nullptr;
}

void* list_find(const List* list, const void* key)
{
    // The stored datum is the first argument of compare and the key the second, which matters to a
    // comparator whose two sides differ in type.
    for (ListNode* node = list->first; node != nullptr; node = node->next) {
        if (list->compare(node->data, key) == 0) {
            return node->data;
        }
    }
    return nullptr;
}

List* list_remove(List* list, ListNode* node)
{
    list_unlink(list, node, 0);
    return list;
}

// Shared by the list_delete functions: all chooses between the first match and every match, del
// between freeing and merely unlinking. The key is read again after each removal, so with all and
// del set it must not point into a datum that gets freed.
List* list_delete_matching(List* list, const void* key, ListCompare cmp, int32_t all, int32_t del)
{
    const ListCompare match = cmp != nullptr ? cmp : list->compare;
    ListNode* node = list->first;
    while (node != nullptr) {
        if (match(node->data, key) != 0) {
            node = node->next;
            continue;
        }
        // Continues from the returned follower, as node may already be released.
        node = list_unlink(list, node, del);
        if (!all) {
            break;
        }
    }
    return list;
}

List* list_delete(List* list, const void* key)
{
    return list_delete_matching(list, key, nullptr, 0, 1);
}

List* list_delete_by(List* list, const void* key, ListCompare cmp)
{
    return list_delete_matching(list, key, cmp, 0, 1);
}

List* list_delete_all(List* list, const void* key)
{
    return list_delete_matching(list, key, nullptr, 1, 1);
}

List* list_delete_all_by(List* list, const void* key, ListCompare cmp)
{
    return list_delete_matching(list, key, cmp, 1, 1);
}

List* list_delete_first(List* list)
{
    if (list->first != nullptr) {
        list_unlink(list, list->first, 1);
    }
    return list;
}

List* list_delete_last(List* list)
{
    if (list->last != nullptr) {
        list_unlink(list, list->last, 1);
    }
    return list;
}

List* list_discard_top(List* list)
{
    return list_delete_first(list);
}

// A NULL result means an empty list or a stored NULL datum; list_count tells them apart.
void* list_pop(List* list)
{
    ListNode* node = list->first;
    if (node == nullptr) {
        return nullptr;
    }
    void* datum = node->data;
    list_unlink(list, node, 0);
    // Released directly, since delete_node would also run the free function on the datum being
    // returned.
    std::free(node);
    return datum;
}

// The cursor becomes NULL past the last node, so one more call starts again at the head. The
// cursor node's next link is read here, so that node must not have been released in between.
ListNode* list_next(const List* list, ListNode** cursor)
{
    *cursor = *cursor == nullptr ? list->first : (*cursor)->next;
    return *cursor;
}

void* list_next_data(const List* list, ListNode** cursor)
{
    ListNode* node = list_next(list, cursor);
    return node != nullptr ? node->data : nullptr;
}

// The first call, with a NULL cursor, deletes nothing and only moves to the head; each later call
// deletes the node whose datum the previous call returned. Calling list_next instead steps on and
// keeps that node.
void* list_next_delete(List* list, ListNode** cursor)
{
    *cursor = *cursor == nullptr ? list->first : list_unlink(list, *cursor, 1);
    return *cursor != nullptr ? (*cursor)->data : nullptr;
}

int32_t list_foreach(const List* list, int32_t (*fn)(void* datum, void* arg), void* arg)
{
    // The next link is read after fn returns, so fn must not delete the node of its datum;
    // list_foreach_node allows that.
    for (ListNode* node = list->first; node != nullptr; node = node->next) {
        if (const int32_t rc = fn(node->data, arg); rc != 0) {
            return rc;
        }
    }
    return 0;
}

int32_t list_foreach_node(List* list, int32_t (*fn)(ListNode* node, void* arg), void* arg)
{
    for (ListNode* node = list->first; node != nullptr;) {
        ListNode* next = node->next;  // fn may unlink the node it is given
        if (const int32_t rc = fn(node, arg); rc != 0) {
            return rc;
        }
        node = next;
    }
    return 0;
}
