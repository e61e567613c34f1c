// Search tree driven by three callbacks, the base of the scanner's name
// table.
//
// The compare callback gets a node's entry data and a key and answers 0 when
// the entry matches the key, a negative value when the entry's key sorts
// before the key (the descent goes on to the left) and a positive one when
// it sorts after it (to the right).  The left subtree therefore holds the
// keys that sort after a node's, and ST_Walk visits the entries in
// descending order of the comparison.  The tree keeps itself height-balanced
// so that keys inserted in sorted order (a long IN list of numbers) cost
// logarithmic time and stack; balancing never changes which entry a key
// finds, nor the order of a walk.
//
// A node owns its entry data: the create callback stores a malloc'd block in
// the node's slot, the free callback releases what that block holds, and the
// tree frees the block itself.  No lock: a tree belongs to one user.
#pragma once

#include <cstdint>

struct ST_TREE;

struct ST_NODE {
    ST_NODE *left;
    ST_NODE *right;
    ST_TREE *tree;
    void *entry;     // owned by the node
    int32_t height;  // of the subtree rooted here, 1 for a leaf
};

using ST_Compare = int (*)(const void *entry, const void *key);
// Stores new entry data in *slot; non-zero when it did.
using ST_CreateEntry = int (*)(void **slot, const void *key);
using ST_FreeEntry = void (*)(void *entry);
using ST_Visit = void (*)(void *entry);

struct ST_TREE {
    ST_NODE *root;
    ST_Compare compare;
    ST_CreateEntry create;
    ST_FreeEntry free;
    uint32_t count;  // nodes
};

// An empty tree; NULL when a callback is missing or memory is exhausted.
ST_TREE *ST_Create(ST_Compare compare, ST_CreateEntry create, ST_FreeEntry free);

// The node whose entry matches key; NULL when there is none or tree is NULL.
ST_NODE *ST_Find(const ST_TREE *tree, const void *key);

// The node whose entry matches key, creating it when there is none (a zeroed
// node whose entry the create callback fills).  NULL when tree is NULL,
// memory is exhausted or the create callback fails; nothing is then added.
ST_NODE *ST_Insert(ST_TREE *tree, const void *key);

// Calls visit(entry data) for every node: left subtree, node, right subtree.
void ST_Walk(const ST_TREE *tree, ST_Visit visit);

// Frees every node, children before their parent, with the free callback and
// then free() for each entry data, and the tree.
void ST_Destroy(ST_TREE *tree);
