// Height-balanced search tree driven by callbacks (see st_tree.h).
#include "scrs/sql/st_tree.h"

#include <algorithm>
#include <cstdlib>

namespace {

// An AVL tree of 2^32 nodes is less than 1.45 * 32 + 2 levels deep.
constexpr int kMaxDepth = 64;

int32_t height(const ST_NODE *node)
{
    return node == nullptr ? 0 : node->height;
}

void update(ST_NODE *node)
{
    node->height = 1 + std::max(height(node->left), height(node->right));
}

using Side = ST_NODE *ST_NODE::*;

// Lifts the child on side `up` into the node's place; the in-order sequence
// (and so every search) stays as it was.
void rotate(ST_NODE **link, Side up, Side down)
{
    // With `up` = left, the pivot's right subtree holds the entries between pivot and node. It
    // becomes the node's left subtree, and the node becomes the pivot's right child.
    ST_NODE *node = *link;
    ST_NODE *pivot = node->*up;
    node->*up = pivot->*down;
    pivot->*down = node;
    // The node now lies below the pivot, so its height has to be settled first.
    update(node);
    update(pivot);
    *link = pivot;
}

// Restores the height balance at *link after one insertion below it.
void rebalance(ST_NODE **link)
{
    ST_NODE *node = *link;
    update(node);
    const int32_t balance = height(node->left) - height(node->right);
    if (balance > 1 || balance < -1) {
        const Side high = balance > 1 ? &ST_NODE::left : &ST_NODE::right;
        const Side low = balance > 1 ? &ST_NODE::right : &ST_NODE::left;
        ST_NODE *child = node->*high;
        // The inner grandchild is the taller one, so one rotation would only move the imbalance
        // across. Inserting 10, 30, 20 in ascending comparison puts 30 left of 10 and 20 right of
        // 30. This step lifts 20 above 30, and the next lifts it above 10, leaving 20 on top with
        // 30 left and 10 right.
        if (height(child->*high) < height(child->*low)) {
            rotate(&(node->*high), low, high);
        }
        rotate(link, high, low);
    }
}

void walk(const ST_NODE *node, ST_Visit visit)
{
    if (node == nullptr) {
        return;
    }
    walk(node->left, visit);
    // The right link is read after the callback returns, so the visitor must not free this node or
    // change the tree.
    visit(node->entry);
    walk(node->right, visit);
}

void destroy(ST_TREE *tree, ST_NODE *node)
{
    if (node == nullptr) {
        return;
    }
    destroy(tree, node->left);
    destroy(tree, node->right);
    if (node->entry != nullptr) {
        tree->free(node->entry);
        std::free(node->entry);
    }
    std::free(node);
    --tree->count;
}

}  // namespace

ST_TREE *ST_Create(ST_Compare compare, ST_CreateEntry create, ST_FreeEntry free)
{
    if (compare == nullptr || create == nullptr || free == nullptr) {
        return nullptr;
    }
    auto *tree = static_cast<ST_TREE *>(std::calloc(1, sizeof(ST_TREE)));
    if (tree == nullptr) {
        return nullptr;
    }
    tree->compare = compare;
    tree->create = create;
    tree->free = free;
    return tree;
}

ST_NODE *ST_Find(const ST_TREE *tree, const void *key)
{
    if (tree == nullptr) {
        return nullptr;
    }
    ST_NODE *node = tree->root;
    while (node != nullptr) {
        const int order = tree->compare(node->entry, key);
        if (order == 0) {
            return node;
        }
        // Must turn the same way as the descent in ST_Insert, or stored entries would not be
        // found.
        node = order < 0 ? node->left : node->right;
    }
    return nullptr;
}

ST_NODE *ST_Insert(ST_TREE *tree, const void *key)
{
    if (tree == nullptr) {
        return nullptr;
    }
    // Keeps the addresses of the links followed, not the nodes, so that rebalance can put a new
    // subtree top into the parent or tree->root.
    ST_NODE **path[kMaxDepth];
    int depth = 0;
    ST_NODE **link = &tree->root;
    while (*link != nullptr) {
        const int order = tree->compare((*link)->entry, key);
        if (order == 0) {
            return *link;
        }
        path[depth++] = link;
        link = order < 0 ? &(*link)->left : &(*link)->right;
    }
    auto *node = static_cast<ST_NODE *>(std::calloc(1, sizeof(ST_NODE)));
    if (node == nullptr) {
        return nullptr;
    }
    node->tree = tree;
    node->height = 1;
    // The node is not linked yet, so a failed create leaves the tree unchanged.
    if (tree->create(&node->entry, key) == 0) {
        std::free(node);
        return nullptr;
    }
    *link = node;
    ++tree->count;
    // Works from the deepest link up to the root, since each height is computed from child heights
    // that the step below has settled.
    while (depth > 0) {
        rebalance(path[--depth]);
    }
    return node;
}

void ST_Walk(const ST_TREE *tree, ST_Visit visit)
{
    if (tree == nullptr || visit == nullptr) {
        return;
    }
    walk(tree->root, visit);
}

void ST_Destroy(ST_TREE *tree)
{
    if (tree == nullptr) {
        return;
    }
    destroy(tree, tree->root);
    std::free(tree);
}
