// Doubly linked list of untyped data pointers.
//
// The list owns its nodes; the data belong to the caller unless the list has
// a free function, which it calls on a datum whenever it deletes that datum's
// node.  Two kinds of removal: unlink (the node leaves the list and belongs to
// the caller, datum untouched) and delete (datum freed when free_data is set,
// node released).  Headers and nodes come zeroed from s_alloc, so nothing
// here fails; calls on NULL lists or nodes are not guarded.  No locking: a
// shared list is guarded by its owner.
#pragma once

#include <cstdint>

// 0 when a and b match; negative when a sorts before b, positive after.
using ListCompare = int32_t (*)(const void* a, const void* b);
using ListFree = void (*)(void* datum);

struct ListNode {
    ListNode* next;
    ListNode* prev;
    void* data;
};

struct List {
    uint32_t count;
    ListCompare compare;  // never NULL after list_init
    ListFree free_data;   // may be NULL
    ListNode* first;
    ListNode* last;
};

// Core operations.
List* list_insert_after(List* list, ListNode* after, ListNode* node);  // after NULL: at the head
ListNode* list_unlink(List* list, ListNode* node, int32_t del);       // returns the follower

// Set-up and teardown.  list_init leaves first and last alone: start from a
// zeroed header.  A header from list_new is released with free() after
// list_clear.
List* list_init(List* list, ListCompare compare, ListFree free_data);
List* list_new(ListCompare compare, ListFree free_data);
List* list_clear(List* list);
ListNode* list_node_new(void* datum);

// Adding.
List* list_append_node(List* list, ListNode* node);
List* list_append(List* list, void* datum);
List* list_prepend_node(List* list, ListNode* node);
List* list_prepend(List* list, void* datum);
List* list_push(List* list, void* datum);
List* list_append_all(List* dest, const List* src);
List* list_add_unique(List* list, void* datum);
// direction 1 keeps an ascending list ascending (a new datum goes before its
// equals), -1 a descending one.
List* list_insert_sorted(List* list, void* datum, int32_t direction);

// Reading.
uint32_t list_count(const List* list);
ListNode* list_first_node(const List* list);
ListNode* list_last_node(const List* list);
void* list_first(const List* list);
void* list_last(const List* list);
void* list_top(const List* list);
ListNode* list_nth_node(const List* list, int32_t index);
void* list_nth(const List* list, int32_t index);
void* list_find(const List* list, const void* key);

// Removing.
List* list_remove(List* list, ListNode* node);  // unlink, node and datum to the caller
List* list_delete_matching(List* list, const void* key, ListCompare cmp, int32_t all, int32_t del);
List* list_delete(List* list, const void* key);
List* list_delete_by(List* list, const void* key, ListCompare cmp);
List* list_delete_all(List* list, const void* key);
List* list_delete_all_by(List* list, const void* key, ListCompare cmp);
List* list_delete_first(List* list);
List* list_delete_last(List* list);
List* list_discard_top(List* list);
// Takes the first datum out of the list and hands it to the caller: the node
// is released but the free function is not called on the datum.
void* list_pop(List* list);

// Walking.  *cursor NULL starts at the first node.
ListNode* list_next(const List* list, ListNode** cursor);
void* list_next_data(const List* list, ListNode** cursor);
// Deletes the cursor node (if any) and moves to the node that followed it.
void* list_next_delete(List* list, ListNode** cursor);
// Stop at and return the first non-zero result of fn; 0 when all gave 0.
int32_t list_foreach(const List* list, int32_t (*fn)(void* datum, void* arg), void* arg);
int32_t list_foreach_node(List* list, int32_t (*fn)(ListNode* node, void* arg), void* arg);
