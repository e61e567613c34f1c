// Parse trees of the cursor library's SQL grammar.
//
// The grammar (sql_grammar.y) builds one PT_NODE per production.  An inner
// node carries a template that says how its SQL text is assembled from the
// texts of its children; the analysis and the parameter describer search the
// tree, edit single nodes (replace a text, drop a template, cut children) and
// then regenerate the whole tree (sql_regen.h), after which the root's text is
// the edited statement.
//
// Children form a singly linked chain from `first_child` through
// `next_sibling`.  The tree owns every node and every string in it; trees
// are freed with PT_TreeFree (&root, PT_NodeTextsFree).
//
// Lists of the grammar are left-recursive, so a list of n items nests n
// levels deep: nothing here recurses along child or sibling links, and the
// walks keep their pending nodes on the heap, so a long IN list or select
// list cannot exhaust the thread's stack.
#pragma once

#include <cstdint>

// Node types: the kinds of nodes the grammar builds.  The statement node
// types double as the statement kinds of the analysis.
enum PT_TYPE : uint32_t {
    PT_OTHER_STMT = 0,        // other statement (statement node)
    PT_AGGREGATE_NAME = 1,    // aggregate function name
    PT_QUANTIFIER = 2,        // ANY or ALL of a quantified comparison
    PT_ARGUMENT_LIST = 3,     // argument list of an escape function
    PT_ASSIGNMENT = 4,        // assignment of an UPDATE
    PT_ASSIGNMENT_LIST = 5,
    PT_BETWEEN = 6,           // BETWEEN predicate
    PT_HEXNUM = 7,            // hexadecimal literal
    PT_DIGIT_LITERAL = 8,     // the characters 0 and 1 as literals
    PT_COLUMN_ALIAS = 9,
    PT_COLUMN_NAME = 10,
    PT_COLUMN_REF = 11,
    PT_COLUMN_REF_LIST = 12,  // GROUP BY list, INSERT column list
    PT_COMPARISON_OP = 13,
    PT_COMPARISON = 14,       // comparison predicate
    PT_CORRELATION_NAME = 15, // correlation name of a table
    PT_CURSOR_NAME = 16,
    PT_DATE_LITERAL = 17,
    PT_POSITIONED_DELETE = 18,  // statement node
    PT_SEARCHED_DELETE = 19,    // statement node
    PT_PARAMETER = 20,          // parameter marker
    PT_ESCAPE_CLAUSE = 21,      // ESCAPE clause of LIKE
    PT_EXISTS = 22,             // EXISTS predicate
    PT_SCALAR_EXPR = 23,
    PT_FACTOR = 24,             // factor, optionally signed
    PT_FUNCTION_NAME = 25,      // escape function name
    PT_IN = 26,                 // IN predicate
    PT_INNER = 27,              // INNER keyword
    PT_INSERT = 28,             // statement node
    PT_NESTED_TABLE = 29,       // nested or derived table
    PT_JOIN_TYPE = 30,
    PT_LIKE = 31,               // LIKE predicate
    PT_LITERAL = 32,
    PT_NULL_TEST = 33,          // NULL predicate
    PT_DATE_ESCAPE = 34,
    PT_DATETIME_ESCAPE = 35,    // date, time or timestamp escape
    PT_ESCAPE_OPEN = 36,
    PT_ESCAPE_CLOSE = 37,
    PT_OJ_ESCAPE = 38,          // outer-join escape
    PT_FN_ESCAPE = 39,          // function escape
    PT_TIME_ESCAPE = 40,
    PT_TIMESTAMP_ESCAPE = 41,
    PT_SET_QUANTIFIER = 42,     // ALL, DISTINCT or empty
    PT_AS = 43,                 // AS keyword or empty
    PT_SORT_DIRECTION = 44,     // ASC, DESC or empty
    PT_INSERT_COLUMNS = 45,     // INSERT column list, possibly empty
    PT_NAMED_TABLE = 46,        // named table reference
    PT_GROUP_BY_PART = 47,      // possibly empty
    PT_HAVING_PART = 48,        // possibly empty
    PT_ESCAPE_PART = 49,        // ESCAPE part of LIKE, possibly empty
    PT_ORDER_BY_PART = 50,      // possibly empty
    PT_OUTER = 51,              // OUTER keyword or empty
    PT_UNION_PART = 52,         // possibly empty
    PT_SELECT_HEAD = 53,        // set quantifier and TOP; PERCENT and WITH TIES
    PT_WHERE_PART = 54,         // possibly empty
    PT_ORDER_BY = 55,           // ORDER BY clause
    PT_OUTER_SIDE = 56,         // LEFT, RIGHT, FULL, "*=" or "=*"
    PT_OWNER = 57,              // middle qualifier of a dotted name
    PT_LIKE_PATTERN = 58,
    PT_PREDICATE = 59,
    PT_PRIMARY = 60,
    PT_CALL_STMT = 61,          // procedure-call escape (statement node)
    PT_JOINED_TABLE = 62,
    PT_QUALIFIER = 63,          // first qualifier of a dotted name, or node@node
    PT_NODE_NAME = 64,          // node name in an @ qualifier
    PT_QUANTIFIED = 66,         // quantified comparison
    PT_FUNCTION_CALL = 67,      // escape function call
    PT_SEARCH_CONDITION = 68,
    PT_SEARCHED_CASE = 69,
    PT_SEARCHED_WHEN_LIST = 70,
    PT_SEARCHED_WHEN = 71,      // WHEN or ELSE of a searched CASE
    PT_QUERY_SPEC = 72,
    PT_SELECT_LIST = 73,
    PT_SELECT = 74,             // statement node
    PT_SELECT_ITEM = 75,
    PT_AGGREGATE_CALL = 76,
    PT_SIMPLE_CASE = 77,
    PT_SIMPLE_WHEN_LIST = 78,
    PT_SIMPLE_WHEN = 79,        // WHEN or ELSE of a simple CASE
    PT_SORT_ITEM = 80,
    PT_SORT_LIST = 81,
    PT_OUTER_JOIN_PRED = 84,    // outer-join predicate with "*=" or "=*"
    PT_SUBQUERY = 85,
    PT_TABLE_EXPRESSION = 86,   // FROM and the clauses after it
    PT_TABLE_IDENT = 87,        // table name
    PT_TABLE_NAME = 88,         // qualified table name
    PT_TABLE_REF = 89,          // element of a table reference list
    PT_TABLE_REF_LIST = 90,
    PT_TERM = 91,
    PT_TIME_LITERAL = 92,
    PT_TIMESTAMP_LITERAL = 93,
    PT_UNION = 94,              // UNION clause
    PT_INTEGER = 95,            // unsigned integer
    PT_POSITIONED_UPDATE = 96,  // statement node
    PT_SEARCHED_UPDATE = 97,    // statement node
    PT_ATOM = 98,               // parameter, literal or USER
    PT_VALUE_LIST = 99,
    PT_INSERT_SOURCE = 100,
    PT_WHERE_CLAUSE = 101,
    PT_CAST_TYPE = 102,         // the type of CAST (value AS type)
};

// One node.  Field order is fixed.
struct PT_NODE {
    PT_NODE *first_child;    // NULL for a leaf
    PT_NODE *next_sibling;   // NULL for the last child
    uint32_t type;           // a PT_TYPE
    uint32_t child_count;    // children linked from first_child; 0 for a leaf
    uint32_t children_done;  // working counter of the regeneration
    char *text;      // owned: a leaf's text; an inner node's generated SQL ("" before the first regeneration)
    char *tmpl;      // owned: an inner node's template, NULL for a leaf
};

// In templates the three bytes 0xFF 0x01 n stand for the text of child n
// (1-based); every other byte is copied as it stands.
inline constexpr char PT_ARG_INTRO[] = "\xFF\x01";

// --- creation (returns NULL when memory is exhausted) -----------------------

// A node without children whose text is a copy of `text` ("" for NULL) and
// whose template is NULL.
PT_NODE *PT_LeafCreate(uint32_t type, const char *text);
// A node of `type` with text "", a copy of `tmpl` as template and the `n`
// children that follow (PT_NODE *), linked in argument order.  On failure
// the children are left untouched (still owned by the caller).
PT_NODE *PT_NodeCreate(uint32_t type, const char *tmpl, uint32_t n, ...);
// PT_NodeCreate (type, tmpl, 1, child).
PT_NODE *PT_UnaryCreate(uint32_t type, const char *tmpl, PT_NODE *child);

// --- freeing ----------------------------------------------------------------

typedef void (*PT_FREE_VISITOR)(PT_NODE *node);

// When *slot is not NULL: frees the node it points at, with all its children
// and all its following siblings (and their subtrees), calling visitor (when
// given) on each node just before the node itself is freed; sets *slot to
// NULL.  Freeing the children of `n` is PT_TreeFree (&n->first_child, ...);
// the caller then sets n->child_count to 0.  Needs no memory and no stack in
// proportion to the tree.
void PT_TreeFree(PT_NODE **slot, PT_FREE_VISITOR visitor);
// The visitor that frees a node's text and template (setting both to NULL).
// Trees of the cursor library are always freed with it.
void PT_NodeTextsFree(PT_NODE *node);

// --- walking ----------------------------------------------------------------

// A visitor returns non-zero to go on into the node's children and its
// following siblings, 0 to skip both.
typedef int (*PT_VISITOR)(PT_NODE *node, uint32_t arg, void *context);
typedef int (*PT_VISITOR2)(PT_NODE *node, uint32_t first, uint32_t second, void *context);

// Pre-order walk from `node`: visits the node; when the visitor returns
// non-zero, walks the first child, then the next sibling, the same way.  A
// walk from a node therefore covers the node, its subtree and its later
// siblings with their subtrees.  A NULL node visits nothing.  Returns 1, or
// 0 when the walk could not get the memory for its pending nodes (it then
// stopped early).
int PT_Walk(PT_NODE *node, PT_VISITOR visitor, uint32_t arg, void *context);
int PT_Walk2(PT_NODE *node, PT_VISITOR2 visitor, uint32_t first, uint32_t second, void *context);
// Visits `node` alone and, when the visitor returns non-zero, walks from its
// first child; the node's own siblings are not visited.
int PT_WalkNode(PT_NODE *node, PT_VISITOR visitor, uint32_t arg, void *context);

// --- visitors ---------------------------------------------------------------
// `context` of the Find visitors: a PT_NODE ** result slot; of the Collect
// visitors: a DA_ARRAY * of PT_NODE * elements.

// Stops at once when the node or the slot is NULL or the slot is filled; the
// first node of type `type` is stored in the slot and stops the walk.
int PT_FindType(PT_NODE *node, uint32_t type, void *slot);
// As PT_FindType, but a node of type `stop` is not searched: it, its subtree
// and its following siblings are skipped.  (For PT_Walk2: first = type,
// second = stop.)
int PT_FindTypeOutside(PT_NODE *node, uint32_t type, uint32_t stop, void *slot);
// Appends every node of `type` to the array, going on into its children
// when the append succeeded.
int PT_CollectType(PT_NODE *node, uint32_t type, void *array);
// As PT_CollectType, skipping nodes of type `stop` as PT_FindTypeOutside.
int PT_CollectTypeOutside(PT_NODE *node, uint32_t type, uint32_t stop, void *array);

struct DA_ARRAY;

// Appends to `array` (PT_NODE * elements) every node of `type` among the
// descendants of `node`, in pre-order; the node itself and its siblings are
// not tested.  Returns 1, 0 when the walk ran out of memory.
int PT_CollectDescendants(uint32_t type, PT_NODE *node, DA_ARRAY *array);
// Takes the node held in *slot, clears the slot and searches from that node
// (its subtree and its following siblings) for the first node of `type`;
// returns it (also left in *slot) or NULL.
PT_NODE *PT_FindFrom(uint32_t type, PT_NODE **slot);
