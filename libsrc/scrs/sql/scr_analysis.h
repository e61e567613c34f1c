// The cursor library's view of a statement.
//
// SCR_AnalyseSQL parses a statement into a parse tree and records its kind
// and, for a SELECT, the properties that decide which cursors the library
// can offer.  The extractors list the tables of the FROM clause, the select
// items and the ORDER BY items; the editors put the placeholder (three 0x01
// bytes) into the select list, the WHERE clause or the ORDER BY clause, or
// reverse the sort directions, and regenerate, after which the root's text
// is the edited statement.  A builder puts its clause in at the placeholder
// with PT_SplicePlaceholder (sql_regen.h), never by expanding the text as a
// template, so the application's bytes reach the server as written.
//
// Everything here works without a connection.  Every operation returns an
// internal error code: 0, 15 (an expected node is missing), 16 (memory), 68
// (the statement does not parse).
#pragma once

#include "scrs/sql/coldesc.h"

#include <cstdint>

struct DA_ARRAY;
struct PT_NODE;

// Statement kinds: the type of the statement node.
inline constexpr int32_t SCR_KIND_NONE = -1;
inline constexpr int32_t SCR_KIND_OTHER = 0;
inline constexpr int32_t SCR_KIND_POSITIONED_DELETE = 18;
inline constexpr int32_t SCR_KIND_DELETE = 19;
inline constexpr int32_t SCR_KIND_INSERT = 28;
inline constexpr int32_t SCR_KIND_CALL = 61;
inline constexpr int32_t SCR_KIND_SELECT = 74;
inline constexpr int32_t SCR_KIND_POSITIONED_UPDATE = 96;
inline constexpr int32_t SCR_KIND_UPDATE = 97;

// SELECT properties.
inline constexpr uint16_t SCR_HAS_WHERE = 0x0002;
inline constexpr uint16_t SCR_HAS_ORDER_BY = 0x0004;
inline constexpr uint16_t SCR_HAS_GROUP_BY = 0x0008;
inline constexpr uint16_t SCR_HAS_UNION = 0x0010;
inline constexpr uint16_t SCR_MANY_TABLES = 0x0020;
inline constexpr uint16_t SCR_ORDER_BY_NUMBER = 0x0040;
inline constexpr uint16_t SCR_HAS_AGGREGATE = 0x0080;
inline constexpr uint16_t SCR_HAS_OUTER_JOIN = 0x0100;
// DISTINCT rows of the query or of a table derived in its FROM clause: a
// result row may stand for several table rows, so no key names it.
inline constexpr uint16_t SCR_HAS_DISTINCT = 0x0400;
// A table derived by a query in the FROM clause: its rows have no key the
// outer query can name.
inline constexpr uint16_t SCR_HAS_DERIVED_TABLE = 0x0800;

// Internal error codes of the analysis.
inline constexpr uint32_t SCR_OK = 0;
inline constexpr uint32_t SCR_GENERAL_ERROR = 15;
inline constexpr uint32_t SCR_NO_MEMORY = 16;
inline constexpr uint32_t SCR_SYNTAX_ERROR = 68;

// One analysis.  All pointers are owned.
struct SCR_INFO {
    char *SQL;      // the statement as analysed, leading white space removed
    char *text;     // after a failed parse the error context ending in "^"; a
                    // statement generated from the tree may be kept here later
    char *error;    // the parser's message, NULL when none
    PT_NODE *root;  // the parse tree
    int32_t kind;   // SCR_KIND_*
    uint16_t flags; // SCR_HAS_* and friends
};

// One table of the FROM clause: four owned strings, "" when absent.
struct TBLREF {
    char *catalog;
    char *schema;
    char *table;
    char *alias;
};

// One ORDER BY item.
struct ORDERDESC {
    char text[2036];   // the column reference as written
    char column[509];
    char table[509];   // qualifier of the column, "" when none
    char tableAlias[509];
    char schema[509];
    char catalog[509];
    uint32_t descending;
    uint8_t ordinal;   // the column number of an item given as a number, else 0
    uint32_t key;
    uint16_t sqlType;
    uint32_t columnSize;
    int16_t decimalDigits;
    uint8_t notNull;   // the column the item names holds no NULL (the catalog says so)
    // An item that names an output column of the select list (its alias)
    // stands for that item's expression: selectItem is the item (from 1);
    // a column shows in column, table and schema as if named here, any
    // other expression only in text, parenthesised, with `expression` set.
    uint16_t selectItem;
    uint8_t expression;
};

// An output column named in the select list: expression AS name.
struct SCR_ALIAS {
    char name[509];     // as written
    uint16_t position;  // the select item, from 1
    COLDESC item;       // the expression: a column (split) or, with kind
                        // COLDESC_EXPRESSION, its text in column
    uint8_t markers;    // the expression holds parameter markers
};

// Sort-item replacement: an ORDER BY item naming `name` becomes `text`.
struct SCR_REPLACEMENT {
    const char *name;
    const char *text;
};

void SCR_InfoInit(SCR_INFO *info);
void SCR_InfoFree(SCR_INFO *info);

// Parses `sql` into info (freeing what it held), under the parse mutex:
// the statement without leading white space, the tree, regenerated, and the
// kind.  68 when it does not parse.
uint32_t SCR_Parse(SCR_INFO *info, const char *sql);

// SCR_Parse, then the SELECT
// flags unless `skipFlags`.  A statement that does not parse gives 68 with
// kind 0, the error context in text and the message in error.
uint32_t SCR_AnalyseSQL(SCR_INFO *info, const char *sql, int32_t skipFlags, int32_t keepCatalog);

// Appends a TBLREF for every named table of the query's FROM clause
// (including those of joins and derived tables).  Catalogs stay only with
// `keepCatalog`.
uint32_t SCR_TablesGet(SCR_INFO *info, DA_ARRAY *tables, int32_t keepCatalog);
// The element-free function for TBLREF arrays.
void SCR_TblRefFree(void *element);

// Appends a COLDESC for every item of the top select list, in order.
uint32_t SCR_SelectItemsGet(SCR_INFO *info, DA_ARRAY *items);
// Appends an SCR_ALIAS for every item of the top select list that names
// its output column, in order.
uint32_t SCR_SelectAliasesGet(SCR_INFO *info, DA_ARRAY *aliases);
// Appends an ORDERDESC for every ORDER BY item, in order.
uint32_t SCR_OrderByGet(SCR_INFO *info, DA_ARRAY *items);
// Replaces every ORDER BY item that is the unqualified name of one of the
// `count` replacements (compared as written) by its text, all at once, and
// regenerates.  The result is for the server only: the grammar takes
// nothing but names and numbers as sort items.
uint32_t SCR_OrderByReplace(SCR_INFO *info, const SCR_REPLACEMENT *replacements, uint32_t count);
// Replaces the column numbers of the ORDER BY clause by the texts of the
// matching ORDERDESC records (by ordinal) and regenerates.
uint32_t SCR_OrderByNumbersToNames(SCR_INFO *info, DA_ARRAY *items);

uint32_t SCR_SelectListPlaceholder(SCR_INFO *info);
uint32_t SCR_WherePlaceholder(SCR_INFO *info);
uint32_t SCR_OrderByPlaceholder(SCR_INFO *info);
uint32_t SCR_OrderByReverse(SCR_INFO *info);

// Splits a column reference node into the column, table and schema of
// `record`, emptying its alias and catalog.
void SCR_ColumnRefSplit(const PT_NODE *node, COLDESC *record);
