// Small tools over parse trees shared by the statement analysis and the
// parameter describer: chained searches, node lists that free themselves,
// the items of the grammar's left-recursive lists in statement order, and
// the shape tests both need.
#pragma once

#include "scrs/sql/da_array.h"
#include "scrs/sql/pt_node.h"

#include <cstdint>
#include <initializer_list>

namespace scr {

// A DA_ARRAY of node pointers (not owned) that is destroyed with the object.
class NodeList {
public:
    NodeList() : array_(DA_Create(sizeof(PT_NODE *))) {}
    ~NodeList() { DA_Destroy(&array_, nullptr); }
    NodeList(const NodeList &) = delete;
    NodeList &operator=(const NodeList &) = delete;

    bool Valid() const { return array_ != nullptr; }
    DA_ARRAY *Array() { return array_; }
    uint32_t Size() const { return array_ ? array_->count : 0; }
    PT_NODE *operator[](uint32_t i) const { return *DA_At<PT_NODE *>(array_, i); }
    bool Append(PT_NODE *node) { return DA_Append(array_, &node) != 0; }

    // Appends the nodes of `type` among the descendants of `node`, in
    // pre-order; false when memory ran out.
    bool CollectDescendants(uint32_t type, PT_NODE *node);
    // As CollectDescendants, without looking into nodes of type `stop`.
    bool CollectDescendantsOutside(uint32_t type, uint32_t stop, PT_NODE *node);

private:
    DA_ARRAY *array_;
};

// The first node of `type` in pre-order from `from`: its subtree and its
// following siblings with theirs.  NULL when none (or `from` is NULL).
PT_NODE *Find(PT_NODE *from, uint32_t type);
// Find for each type in turn, each search starting at the node the previous
// one found; NULL as soon as one finds nothing.
PT_NODE *FindChain(PT_NODE *from, std::initializer_list<uint32_t> types);
// As Find, but a node of type `stop` ends the search there (it, its subtree
// and its following siblings are not searched).
PT_NODE *FindOutside(PT_NODE *from, uint32_t type, uint32_t stop);

// The first node of `type` in pre-order within `node`'s own subtree, the
// node itself included.  NULL when none.
PT_NODE *FindWithin(PT_NODE *node, uint32_t type);

// Child `index` (from 0) of `node`; NULL when it has no such child.
PT_NODE *Child(const PT_NODE *node, uint32_t index);
// The first child of `node` of `type`; NULL when none.
PT_NODE *ChildOfType(const PT_NODE *node, uint32_t type);

// True when `node` is of `type` or one of its descendants is.
bool Contains(PT_NODE *node, uint32_t type);

// The items of a left-recursive list node (`listType` "{1}, {2}" over
// (list, item), or "{1}" over (item)), in the order they are written, into
// `out`.  Items of lists nested inside an item are not included.  False
// when memory ran out.
bool ListItems(PT_NODE *list, uint32_t listType, NodeList &out);

// The named tables of a FROM list, at any depth (joined and derived tables
// included), in pre-order: 0, 15 when there is none, 16 when memory ran out.
uint32_t NamedTables(PT_NODE *fromList, NodeList &out);

// The column reference under an expression (a scalar expression, term,
// factor or primary) that is nothing but that column (no sign, operator,
// parentheses, function or aggregate); NULL for any other expression.
PT_NODE *PlainColumnRef(PT_NODE *expression);
// The same for a parameter marker that is the whole expression.
PT_NODE *PlainParameter(PT_NODE *expression);

}  // namespace scr
