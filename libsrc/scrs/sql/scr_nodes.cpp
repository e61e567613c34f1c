// Tools over parse trees for the statement analysis and the parameter
// describer (see scr_nodes.h).

#include "scrs/sql/scr_nodes.h"

#include "scrs/sql/scr_analysis.h"

#include <cstring>
#include <iterator>

namespace scr {

bool NodeList::CollectDescendants(uint32_t type, PT_NODE *node)
{
    if (!array_)
        return false;
    return PT_CollectDescendants(type, node, array_) != 0;
}

bool NodeList::CollectDescendantsOutside(uint32_t type, uint32_t stop, PT_NODE *node)
{
    if (!array_)
        return false;
    if (!node || !node->first_child)
        return true;
    return PT_Walk2(node->first_child, PT_CollectTypeOutside, type, stop, array_) != 0;
}

PT_NODE *Find(PT_NODE *from, uint32_t type)
{
    PT_NODE *slot = from;
    return from ? PT_FindFrom(type, &slot) : nullptr;
}

PT_NODE *FindChain(PT_NODE *from, std::initializer_list<uint32_t> types)
{
    PT_NODE *node = from;
    for (uint32_t type : types) {
        node = Find(node, type);
        if (!node)
            return nullptr;
    }
    return node;
}

PT_NODE *FindOutside(PT_NODE *from, uint32_t type, uint32_t stop)
{
    PT_NODE *found = nullptr;
    if (from)
        PT_Walk2(from, PT_FindTypeOutside, type, stop, &found);
    return found;
}

PT_NODE *FindWithin(PT_NODE *node, uint32_t type)
{
    PT_NODE *found = nullptr;
    if (node)
        PT_WalkNode(node, PT_FindType, type, &found);
    return found;
}

PT_NODE *Child(const PT_NODE *node, uint32_t index)
{
    PT_NODE *child = node ? node->first_child : nullptr;
    for (uint32_t i = 0; child && i < index; ++i)
        child = child->next_sibling;
    return child;
}

PT_NODE *ChildOfType(const PT_NODE *node, uint32_t type)
{
    for (PT_NODE *child = node ? node->first_child : nullptr; child; child = child->next_sibling)
        if (child->type == type)
            return child;
    return nullptr;
}

bool Contains(PT_NODE *node, uint32_t type)
{
    if (!node)
        return false;
    return FindWithin(node, type) != nullptr;
}

bool ListItems(PT_NODE *list, uint32_t listType, NodeList &out)
{
    // The list nests one level per item, the last item outermost: gather
    // from the outside in, then reverse into statement order.
    NodeList reversed;
    if (!reversed.Valid())
        return false;
    PT_NODE *node = list;
    while (node && node->type == listType) {
        PT_NODE *first = Child(node, 0);
        if (node->child_count >= 2 && first && first->type == listType) {
            if (!reversed.Append(Child(node, 1)))
                return false;
            node = first;
        } else {
            if (first && !reversed.Append(first))
                return false;
            break;
        }
    }
    for (uint32_t i = reversed.Size(); i > 0; --i)
        if (!out.Append(reversed[i - 1]))
            return false;
    return true;
}

uint32_t NamedTables(PT_NODE *fromList, NodeList &out)
{
    if (!out.Valid() || !out.CollectDescendants(PT_NAMED_TABLE, fromList))
        return SCR_NO_MEMORY;
    return out.Size() > 0 ? SCR_OK : SCR_GENERAL_ERROR;
}

namespace {

// The primary of type `type` under an expression node that is nothing but
// it: scalar expression -> term -> factor -> primary -> it, each the only
// child of the one before, from whichever of these the node is; an unsigned
// factor's template is just its child.
PT_NODE *PlainPrimary(PT_NODE *expression, uint32_t type)
{
    static constexpr uint32_t kChain[] = {PT_SCALAR_EXPR, PT_TERM, PT_FACTOR, PT_PRIMARY};
    PT_NODE *node = expression;
    uint32_t i = 0;
    while (node && i < std::size(kChain) && node->type != kChain[i])
        ++i;
    for (; i < std::size(kChain); ++i) {
        if (!node || node->type != kChain[i] || node->child_count != 1 || !node->first_child)
            return nullptr;
        if (node->type == PT_FACTOR && (!node->tmpl || std::strcmp(node->tmpl, "\xFF\x01\x01") != 0))
            return nullptr;
        node = node->first_child;
    }
    return node && node->type == type ? node : nullptr;
}

}  // namespace

PT_NODE *PlainColumnRef(PT_NODE *expression) { return PlainPrimary(expression, PT_COLUMN_REF); }

PT_NODE *PlainParameter(PT_NODE *expression) { return PlainPrimary(expression, PT_PARAMETER); }

}  // namespace scr
