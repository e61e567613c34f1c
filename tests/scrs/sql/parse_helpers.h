// Helpers of the parser and parse-tree tests: a parsed statement that frees
// itself, and a compact picture of a tree's shape.
#pragma once

#include <string>

#include "scrs/sql/pt_node.h"
#include "scrs/sql/sql_parse.h"
#include "scrs/sql/sql_regen.h"

namespace scrs_test {

// One statement parsed (and, when accepted, regenerated).
struct Parsed {
    explicit Parsed(const std::string &sql) : rc(SQL_ParseStatement(sql.c_str(), &result))
    {
        if (rc == 0)
            regenerated = PT_Regenerate(result.root);
    }
    ~Parsed() { SQL_ParseResultFree(&result); }
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;

    PT_NODE *root() const { return result.root; }
    std::string text() const { return result.root && result.root->text ? result.root->text : ""; }
    std::string message() const { return result.errorMessage ? result.errorMessage : ""; }
    std::string context() const { return result.errorContext ? result.errorContext : ""; }

    SQL_PARSE_RESULT result{};
    int rc;
    int regenerated = 0;
};

// The first node of `type` from `node` (its subtree and later siblings).
inline PT_NODE *Find(PT_NODE *node, uint32_t type)
{
    PT_NODE *slot = node;
    return PT_FindFrom(type, &slot);
}

// "type(child child ...)" down to `depth` levels; leaves as their type.
inline std::string Shape(const PT_NODE *node, int depth)
{
    std::string out = std::to_string(node->type);
    if (!node->first_child || depth == 0)
        return out;
    out += '(';
    for (const PT_NODE *c = node->first_child; c; c = c->next_sibling) {
        out += Shape(c, depth - 1);
        if (c->next_sibling)
            out += ' ';
    }
    return out + ')';
}

}  // namespace scrs_test
