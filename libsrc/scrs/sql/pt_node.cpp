// Parse-tree nodes: creation, freeing, walks and the search visitors.
//
// Nodes and their strings come from malloc, so that a tree can be handed
// between the C-style interfaces of the cursor library and freed by any of
// them.  No function here recurses along the tree: the grammar's lists nest
// one level per item, and a statement with a long IN list must not be able
// to exhaust the thread's stack.
#include "scrs/sql/pt_node.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "scrs/sql/da_array.h"

namespace {

char *CopyText(const char *text)
{
    return strdup(text ? text : "");
}

// Pending nodes of a pre-order walk, kept on the heap.
class WalkStack {
public:
    bool Push(PT_NODE *node)
    {
        if (!node)
            return true;
        try {
            nodes_.push_back(node);
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }
    PT_NODE *Pop()
    {
        if (nodes_.empty())
            return nullptr;
        PT_NODE *node = nodes_.back();
        nodes_.pop_back();
        return node;
    }

private:
    std::vector<PT_NODE *> nodes_;
};

// The walk of PT_Walk without recursion: a node whose visit says go on
// leaves its next sibling and then its first child pending, so the child's
// subtree is walked first.  `visit` returns the visitor's answer.
template <typename Visit>
int WalkFrom(PT_NODE *node, bool withSiblings, Visit visit)
{
    if (!node)
        return 1;
    WalkStack pending;
    PT_NODE *current = node;
    bool first = true;
    while (current) {
        if (visit(current)) {
            if ((withSiblings || !first) && !pending.Push(current->next_sibling))
                return 0;
            if (!pending.Push(current->first_child))
                return 0;
        }
        first = false;
        current = pending.Pop();
    }
    return 1;
}

}  // namespace

PT_NODE *PT_LeafCreate(uint32_t type, const char *text)
{
    auto *node = static_cast<PT_NODE *>(calloc(1, sizeof(PT_NODE)));
    if (!node)
        return nullptr;
    node->type = type;
    node->text = CopyText(text);
    if (!node->text) {
        free(node);
        return nullptr;
    }
    return node;
}

PT_NODE *PT_NodeCreate(uint32_t type, const char *tmpl, uint32_t n, ...)
{
    PT_NODE *node = PT_LeafCreate(type, "");
    if (!node)
        return nullptr;
    node->tmpl = CopyText(tmpl);
    if (!node->tmpl) {
        PT_TreeFree(&node, PT_NodeTextsFree);
        return nullptr;
    }
    node->child_count = n;
    va_list children;
    va_start(children, n);
    PT_NODE **link = &node->first_child;
    for (uint32_t i = 0; i < n; ++i) {
        PT_NODE *child = va_arg(children, PT_NODE *);
        *link = child;
        if (child)
            link = &child->next_sibling;
    }
    va_end(children);
    return node;
}

PT_NODE *PT_UnaryCreate(uint32_t type, const char *tmpl, PT_NODE *child)
{
    return PT_NodeCreate(type, tmpl, 1, child);
}

// Children and siblings form a binary tree (first child left, next sibling
// right).  Each step either frees a node without a first child, moving on
// to its sibling, or rotates the first child up, hanging its former parent
// behind the child's last-but-one link: every node is freed exactly once and
// no memory is needed.
void PT_TreeFree(PT_NODE **slot, PT_FREE_VISITOR visitor)
{
    if (!slot)
        return;
    PT_NODE *node = *slot;
    *slot = nullptr;
    while (node) {
        if (PT_NODE *child = node->first_child) {
            node->first_child = child->next_sibling;
            child->next_sibling = node;
            node = child;
            continue;
        }
        PT_NODE *next = node->next_sibling;
        node->next_sibling = nullptr;
        if (visitor)
            visitor(node);
        free(node);
        node = next;
    }
}

void PT_NodeTextsFree(PT_NODE *node)
{
    if (!node)
        return;
    free(node->text);
    node->text = nullptr;
    free(node->tmpl);
    node->tmpl = nullptr;
}

int PT_Walk(PT_NODE *node, PT_VISITOR visitor, uint32_t arg, void *context)
{
    return WalkFrom(node, true, [&](PT_NODE *n) { return visitor(n, arg, context) != 0; });
}

int PT_Walk2(PT_NODE *node, PT_VISITOR2 visitor, uint32_t first, uint32_t second, void *context)
{
    return WalkFrom(node, true,
                    [&](PT_NODE *n) { return visitor(n, first, second, context) != 0; });
}

int PT_WalkNode(PT_NODE *node, PT_VISITOR visitor, uint32_t arg, void *context)
{
    return WalkFrom(node, false, [&](PT_NODE *n) { return visitor(n, arg, context) != 0; });
}

int PT_FindType(PT_NODE *node, uint32_t type, void *slot)
{
    auto **result = static_cast<PT_NODE **>(slot);
    if (!node || !result || *result)
        return 0;
    if (node->type != type)
        return 1;
    *result = node;
    return 0;
}

int PT_FindTypeOutside(PT_NODE *node, uint32_t type, uint32_t stop, void *slot)
{
    if (node && node->type == stop)
        return 0;
    return PT_FindType(node, type, slot);
}

int PT_CollectType(PT_NODE *node, uint32_t type, void *array)
{
    if (!node)
        return 0;
    if (node->type != type)
        return 1;
    return DA_Append(static_cast<DA_ARRAY *>(array), &node) ? 1 : 0;
}

int PT_CollectTypeOutside(PT_NODE *node, uint32_t type, uint32_t stop, void *array)
{
    if (node && node->type == stop)
        return 0;
    return PT_CollectType(node, type, array);
}

int PT_CollectDescendants(uint32_t type, PT_NODE *node, DA_ARRAY *array)
{
    if (!node)
        return 1;
    return PT_Walk(node->first_child, PT_CollectType, type, array);
}

PT_NODE *PT_FindFrom(uint32_t type, PT_NODE **slot)
{
    if (!slot)
        return nullptr;
    PT_NODE *from = *slot;
    *slot = nullptr;
    PT_Walk(from, PT_FindType, type, slot);
    return *slot;
}
