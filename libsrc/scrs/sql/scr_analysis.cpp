// The statement analysis (see scr_analysis.h): parse, statement kind and
// SELECT flags, the extractors of tables, select items and ORDER BY items,
// and the editors that put the placeholder into a statement.
//
// Items are told apart by the shape of their nodes, never by searching
// their text: a literal or a quoted name may hold any character.

#include "scrs/sql/scr_analysis.h"

#include "scrs/sql/da_array.h"
#include "scrs/sql/pt_node.h"
#include "scrs/sql/scr_nodes.h"
#include "scrs/sql/sql_parse.h"
#include "scrs/sql/sql_regen.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

using scr::Child;
using scr::ChildOfType;
using scr::Find;
using scr::FindChain;
using scr::FindWithin;
using scr::NodeList;

// Copies text into a fixed field, cut to the field's room.
template <size_t N>
void CopyField(char (&field)[N], std::string_view text)
{
    // At most N - 1 bytes are copied, so the terminator fits: a field of 509 keeps the first 508
    // bytes of a longer text. The cut is silent.
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Gives an empty view for a missing node as well as for a node without text, so callers can pass
// the result of a search unchecked. The view points into the node's own string and ends with it
// when Replace frees that string.
std::string_view TextOf(const PT_NODE *node)
{
    return node && node->text ? std::string_view(node->text) : std::string_view();
}

// Replaces an owned string of a node (its text or its template) by a copy
// of `value`; false when memory runs out.
bool Replace(char *&slot, std::string_view value)
{
    // The copy is made before the old string is freed, so `value` may point into the slot itself,
    // and a failed allocation leaves the slot as it was.
    char *copy = static_cast<char *>(std::malloc(value.size() + 1));
    if (!copy)
        return false;
    std::memcpy(copy, value.data(), value.size());
    copy[value.size()] = '\0';
    std::free(slot);
    slot = copy;
    return true;
}

// The editors below change leaves or templates first and call this last; until then the texts
// higher up in the tree still show the statement before the edit.
uint32_t Regenerate(SCR_INFO *info)
{
    return PT_Regenerate(info->root) ? SCR_OK : SCR_NO_MEMORY;
}

// The table expression of the statement's (first) query.
PT_NODE *TableExpression(SCR_INFO *info)
{
    return FindChain(info->root, {PT_SELECT, PT_QUERY_SPEC, PT_TABLE_EXPRESSION});
}

// A flag decided by whether the part found by the chain is filled (an empty
// optional part is a leaf, without template).
uint32_t PartFlag(SCR_INFO *info, std::initializer_list<uint32_t> chain, uint16_t flag, PT_NODE **part = nullptr)
{
    PT_NODE *node = FindChain(info->root, chain);
    // Handed out even when the search failed, so the caller's pointer is then null and not stale.
    if (part)
        *part = node;
    if (!node)
        return SCR_GENERAL_ERROR;
    // The flag is cleared as well as set, because SCR_OrderByPlaceholder calls this again on an
    // info whose flags are already filled.
    if (node->tmpl)
        info->flags |= flag;
    else
        info->flags &= static_cast<uint16_t>(~flag);
    return SCR_OK;
}

bool IsDistinct(const PT_NODE *quantifier)
{
    return quantifier && quantifier->text && std::strcmp(quantifier->text, "DISTINCT") == 0;
}

// DISTINCT on the query itself or on a query that a derived table of its
// FROM clause reads (a subquery of a condition does not shape the rows).
bool HasDistinctRows(PT_NODE *query)
{
    // The search stays within the query's own SELECT head, so a DISTINCT found here belongs to
    // this query.
    if (IsDistinct(FindWithin(ChildOfType(query, PT_SELECT_HEAD), PT_SET_QUANTIFIER)))
        return true;
    // From here the search covers just the FROM list, at any depth: SELECT a FROM (SELECT DISTINCT
    // a FROM t) x counts, while WHERE a IN (SELECT DISTINCT b FROM u) does not.
    PT_NODE *from = FindWithin(ChildOfType(query, PT_TABLE_EXPRESSION), PT_TABLE_REF_LIST);
    scr::NodeList quantifiers;
    if (!from || !quantifiers.CollectDescendants(PT_SET_QUANTIFIER, from))
        return false;
    for (uint32_t i = 0; i < quantifiers.Size(); ++i)
        if (IsDistinct(quantifiers[i]))
            return true;
    return false;
}

// A table derived by a query in the FROM clause of the query.
bool HasDerivedTable(PT_NODE *query)
{
    PT_NODE *from = FindWithin(ChildOfType(query, PT_TABLE_EXPRESSION), PT_TABLE_REF_LIST);
    scr::NodeList nested;
    if (!from || !nested.CollectDescendants(PT_NESTED_TABLE, from))
        return false;
    // A nested table counts if a query specification is its direct child; one without such a child
    // is passed over.
    for (uint32_t i = 0; i < nested.Size(); ++i)
        if (ChildOfType(nested[i], PT_QUERY_SPEC))
            return true;
    return false;
}

// Splits a written table name into catalog, schema and table: "o.t",
// "c.o.t", "c..t", "d:o.t", "d:t", "t@n", "o.t@n".
struct TableNameParts {
    std::string catalog, schema, table;
};

TableNameParts SplitTableName(std::string_view name, bool keepCatalog)
{
    TableNameParts parts;
    // The '@' form is tested first. What follows the '@' is dropped and the catalog stays empty:
    // "o.t@n" has its '@' at 3, leaving "o.t", which gives schema "o" and table "t".
    if (const size_t at = name.find('@'); at != std::string_view::npos) {
        const std::string_view left = name.substr(0, at);
        if (const size_t dot = left.find('.'); dot != std::string_view::npos) {
            parts.schema = left.substr(0, dot);
            parts.table = left.substr(dot + 1);
        } else {
            parts.table = left;
        }
        return parts;
    }
    // The last dot ends the owner part. For "c.o.t" it is at 3, so the table is "t" and "c.o"
    // remains, which its first dot splits into catalog "c" and schema "o". "c..t" leaves "c.",
    // hence catalog "c" and an empty schema.
    if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) {
        parts.table = name.substr(dot + 1);
        const std::string_view before = name.substr(0, dot);
        if (const size_t first = before.find('.'); first != std::string_view::npos) {
            parts.catalog = before.substr(0, first);
            parts.schema = before.substr(first + 1);
        } else if (const size_t colon = before.find(':'); colon != std::string_view::npos) {
            // "d:o.t" arrives here with "d:o" before the dot: catalog "d", schema "o".
            parts.catalog = before.substr(0, colon);
            parts.schema = before.substr(colon + 1);
        } else {
            parts.schema = before;
        }
    } else if (const size_t colon = name.find(':'); colon != std::string_view::npos) {
        parts.catalog = name.substr(0, colon);
        parts.table = name.substr(colon + 1);
    } else {
        parts.table = name;
    }
    // The catalog is split off even when it is not wanted, since it would otherwise end up in the
    // schema; it is dropped only here.
    if (!keepCatalog)
        parts.catalog.clear();
    return parts;
}

// An empty string becomes an allocated "", so a null result means that memory ran out and not that
// the part is absent.
char *Dup(const std::string &s) { return strdup(s.c_str()); }

// The sort items of the first ORDER BY part; 15 when there are none.
uint32_t SortItems(SCR_INFO *info, NodeList &items)
{
    // A statement without ORDER BY ends in 15, whether the part is missing or is an empty leaf
    // with no sort items. SCR_OrderByReplace, SCR_OrderByGet and SCR_OrderByReverse pass that code
    // on, so callers have to expect it for an unsorted SELECT.
    PT_NODE *part = Find(info->root, PT_ORDER_BY_PART);
    if (!part)
        return SCR_GENERAL_ERROR;
    if (!items.Valid() || !items.CollectDescendants(PT_SORT_ITEM, part))
        return SCR_NO_MEMORY;
    return items.Size() > 0 ? SCR_OK : SCR_GENERAL_ERROR;
}

}  // namespace

// Needed before the first SCR_Parse or SCR_AnalyseSQL on an info: both begin by freeing what it
// holds, which requires null or owned pointers.
void SCR_InfoInit(SCR_INFO *info)
{
    *info = SCR_INFO{};
    // Zeroing alone would leave kind 0, which is SCR_KIND_OTHER, a parsed or rejected statement.
    info->kind = SCR_KIND_NONE;
}

// The strings are set to null after being freed, so the info can be freed again or handed straight
// to SCR_Parse. The info itself belongs to the caller.
void SCR_InfoFree(SCR_INFO *info)
{
    std::free(info->SQL);
    std::free(info->text);
    std::free(info->error);
    info->SQL = nullptr;
    info->text = nullptr;
    info->error = nullptr;
    PT_TreeFree(&info->root, PT_NodeTextsFree);
    info->flags = 0;
    info->kind = SCR_KIND_NONE;
}

uint32_t SCR_Parse(SCR_INFO *info, const char *sql)
{
    // The old contents go first, so `sql` must not point into this info's SQL, text or tree; a
    // caller that wants to parse an edited statement again has to copy it out beforehand.
    SCR_InfoFree(info);
    if (!sql)
        sql = "";
    // The cast keeps bytes above 0x7F from reaching isspace as negative values, for which its
    // behaviour is undefined.
    while (*sql && std::isspace(static_cast<unsigned char>(*sql)))
        ++sql;
    info->SQL = strdup(sql);
    if (!info->SQL)
        return SCR_NO_MEMORY;
    // Set before parsing, so a statement that fails to parse is left with kind 0 and not with
    // SCR_KIND_NONE.
    info->kind = SCR_KIND_OTHER;
    SQL_PARSE_RESULT result{};
    const int rc = SQL_ParseStatement(info->SQL, &result);
    // The tree and both strings are taken over before the result is checked; SCR_InfoFree then
    // releases them after a failure too, and the caller can read the error context and message.
    info->root = result.root;
    info->text = result.errorContext;
    info->error = result.errorMessage;
    if (rc != 0 || !info->root)
        return SCR_SYNTAX_ERROR;
    info->kind = static_cast<int32_t>(info->root->type);
    // A tree too large to write out again (a list of many thousands of
    // items) leaves its nodes without texts: nothing can be built from it.
    if (!PT_Regenerate(info->root))
        return SCR_GENERAL_ERROR;
    return SCR_OK;
}

uint32_t SCR_AnalyseSQL(SCR_INFO *info, const char *sql, int32_t skipFlags, int32_t keepCatalog)
{
    if (const uint32_t rc = SCR_Parse(info, sql); rc != SCR_OK)
        return rc;
    // With `skipFlags`, or for another kind of statement, success leaves the flags at 0, so a
    // clear flag then says nothing about the statement.
    if (skipFlags || info->kind != SCR_KIND_SELECT)
        return SCR_OK;

    // SCR_HAS_WHERE and SCR_ORDER_BY_NUMBER are not decided in this function: SCR_WherePlaceholder
    // sets or clears the first, and SCR_OrderByGet sets the second.
    uint32_t rc = PartFlag(info, {PT_SELECT, PT_ORDER_BY_PART}, SCR_HAS_ORDER_BY);
    if (rc == SCR_OK)
        rc = PartFlag(info, {PT_SELECT, PT_QUERY_SPEC, PT_TABLE_EXPRESSION, PT_GROUP_BY_PART}, SCR_HAS_GROUP_BY);
    if (rc == SCR_OK)
        rc = PartFlag(info, {PT_SELECT, PT_QUERY_SPEC, PT_TABLE_EXPRESSION, PT_UNION_PART}, SCR_HAS_UNION);
    if (rc != SCR_OK)
        return rc;

    // The list is built just to be counted. Entries are not merged, so FROM t a, t b counts as two
    // tables, and so do two tables inside one derived table.
    DA_ARRAY *tables = DA_Create(sizeof(TBLREF));
    if (!tables)
        return SCR_NO_MEMORY;
    rc = SCR_TablesGet(info, tables, keepCatalog);
    if (rc == SCR_OK && tables->count >= 2)
        info->flags |= SCR_MANY_TABLES;
    else
        info->flags &= static_cast<uint16_t>(~SCR_MANY_TABLES);
    // Destroyed before the code is checked, so the entries gathered ahead of a failure are freed
    // as well.
    DA_Destroy(&tables, SCR_TblRefFree);
    if (rc != SCR_OK)
        return rc;

    PT_NODE *query = FindChain(info->root, {PT_SELECT, PT_QUERY_SPEC});
    if (!query)
        return SCR_GENERAL_ERROR;
    // From here on flags are only set, not cleared; that is enough because SCR_Parse has just
    // reset them to 0.
    if (Find(query, PT_AGGREGATE_CALL))
        info->flags |= SCR_HAS_AGGREGATE;
    if (Find(info->root, PT_OUTER_SIDE))
        info->flags |= SCR_HAS_OUTER_JOIN;
    if (HasDistinctRows(query))
        info->flags |= SCR_HAS_DISTINCT;
    if (HasDerivedTable(query))
        info->flags |= SCR_HAS_DERIVED_TABLE;
    return SCR_OK;
}

// Serves both DA_Destroy and the failure path of SCR_TablesGet, where some of the four strings may
// be null. Clearing the element afterwards keeps its pointers from being freed twice.
void SCR_TblRefFree(void *element)
{
    auto *ref = static_cast<TBLREF *>(element);
    std::free(ref->catalog);
    std::free(ref->schema);
    std::free(ref->table);
    std::free(ref->alias);
    *ref = TBLREF{};
}

uint32_t SCR_TablesGet(SCR_INFO *info, DA_ARRAY *tables, int32_t keepCatalog)
{
    PT_NODE *expression = TableExpression(info);
    if (!expression)
        return SCR_GENERAL_ERROR;
    // The FROM list leads the table expression; a query without FROM has none.
    PT_NODE *from = Child(expression, 0);
    // A query without FROM is a success that appends nothing, unlike a FROM list in which no named
    // table is found: there NamedTables gives 15.
    if (!from || from->type != PT_TABLE_REF_LIST)
        return SCR_OK;
    NodeList named;
    if (const uint32_t rc = scr::NamedTables(from, named); rc != SCR_OK)
        return rc;
    for (uint32_t i = 0; i < named.Size(); ++i) {
        PT_NODE *name = FindWithin(named[i], PT_TABLE_NAME);
        if (!name)
            return SCR_GENERAL_ERROR;
        const TableNameParts parts = SplitTableName(TextOf(name), keepCatalog != 0);
        // A table without a correlation name gets the alias "", as TextOf turns the missing node
        // into an empty text.
        TBLREF ref{Dup(parts.catalog), Dup(parts.schema), Dup(parts.table),
                   Dup(std::string(TextOf(FindWithin(named[i], PT_CORRELATION_NAME))))};
        // DA_Append comes last, so it runs only with four valid strings, and from then on the
        // array owns them. If anything fails they are still owned here and are freed; entries
        // appended earlier stay in `tables` for the caller to destroy.
        if (!ref.catalog || !ref.schema || !ref.table || !ref.alias || !DA_Append(tables, &ref)) {
            SCR_TblRefFree(&ref);
            return SCR_NO_MEMORY;
        }
    }
    return SCR_OK;
}

void SCR_ColumnRefSplit(const PT_NODE *node, COLDESC *record)
{
    // Emptied first, so parts the reference lacks read as "". The record's itemKind is left alone;
    // the callers set it.
    record->column[0] = record->table[0] = record->alias[0] = record->schema[0] = record->catalog[0] = '\0';
    if (!node)
        return;
    // A node without children is taken whole as the column name. Otherwise the parts decide: o.t.c
    // fills schema "o", table "t" and column "c".
    if (!node->first_child) {
        CopyField(record->column, TextOf(node));
        return;
    }
    // The reference's parts are leaves: owner, table, column.
    for (const PT_NODE *part = node->first_child; part; part = part->next_sibling) {
        if (part->type == PT_OWNER)
            CopyField(record->schema, TextOf(part));
        else if (part->type == PT_TABLE_IDENT)
            CopyField(record->table, TextOf(part));
        else if (part->type == PT_COLUMN_NAME)
            CopyField(record->column, TextOf(part));
    }
}

uint32_t SCR_SelectItemsGet(SCR_INFO *info, DA_ARRAY *items)
{
    PT_NODE *list = Find(info->root, PT_SELECT_LIST);
    if (!list)
        return SCR_GENERAL_ERROR;
    // A bare star is recognised by the text of the whole list, which makes it a single record
    // instead of a list of items.
    if (TextOf(list) == "*") {
        COLDESC star{};
        star.itemKind = COLDESC_STAR;
        return DA_Append(items, &star) ? SCR_OK : SCR_NO_MEMORY;
    }
    NodeList selected;
    if (!selected.Valid() || !scr::ListItems(list, PT_SELECT_LIST, selected))
        return SCR_NO_MEMORY;
    if (selected.Size() == 0)
        return SCR_GENERAL_ERROR;
    for (uint32_t i = 0; i < selected.Size(); ++i) {
        PT_NODE *item = selected[i];
        auto record = std::make_unique<COLDESC>();
        PT_NODE *first = Child(item, 0);
        if (first && first->type == PT_TABLE_NAME) {
            // t.*, o.t.* and the like: the item is built over the table name.
            record->itemKind = COLDESC_TABLE_STAR;
            // The name is copied unsplit, so o.t.* gives table "o.t" and an empty schema.
            CopyField(record->table, TextOf(first));
        } else if (PT_NODE *column = scr::PlainColumnRef(first);
                   column && TextOf(column).find('-') == std::string_view::npos) {
            // A name with a hyphen is one word to the scanner but a
            // subtraction to the server: it stays an expression.
            SCR_ColumnRefSplit(column, record.get());
            record->itemKind = COLDESC_COLUMN;
        } else {
            record->itemKind = COLDESC_EXPRESSION;
            // The text of the whole item is kept, with any alias that belongs to it, whereas
            // SCR_SelectAliasesGet takes the text of the expression child alone.
            CopyField(record->column, TextOf(item));
        }
        if (!DA_Append(items, record.get()))
            return SCR_NO_MEMORY;
    }
    return SCR_OK;
}

uint32_t SCR_SelectAliasesGet(SCR_INFO *info, DA_ARRAY *aliases)
{
    PT_NODE *list = Find(info->root, PT_SELECT_LIST);
    if (!list)
        return SCR_GENERAL_ERROR;
    NodeList selected;
    if (!selected.Valid() || !scr::ListItems(list, PT_SELECT_LIST, selected))
        return SCR_NO_MEMORY;
    // The bound keeps i + 1 within the 16-bit position: the last index used is 65534, giving
    // position 65535.
    for (uint32_t i = 0; i < selected.Size() && i < UINT16_MAX; ++i) {
        PT_NODE *item = selected[i];
        PT_NODE *name = ChildOfType(item, PT_COLUMN_ALIAS);
        PT_NODE *expression = Child(item, 0);
        // Items without an alias are skipped but still counted: in SELECT a, b AS x the one record
        // has position 2. A list without aliases is a success with nothing appended.
        if (!name || !expression)
            continue;
        auto record = std::make_unique<SCR_ALIAS>();
        CopyField(record->name, TextOf(name));
        record->position = static_cast<uint16_t>(i + 1);
        // The same test as in SCR_SelectItemsGet, hyphen rule included, so both functions agree on
        // which items are columns.
        if (PT_NODE *column = scr::PlainColumnRef(expression);
            column && TextOf(column).find('-') == std::string_view::npos) {
            SCR_ColumnRefSplit(column, &record->item);
            record->item.itemKind = COLDESC_COLUMN;
        } else {
            record->item.itemKind = COLDESC_EXPRESSION;
            CopyField(record->item.column, TextOf(expression));
        }
        record->markers = scr::Contains(expression, PT_PARAMETER) ? 1 : 0;
        if (!DA_Append(aliases, record.get()))
            return SCR_NO_MEMORY;
    }
    return SCR_OK;
}

uint32_t SCR_OrderByReplace(SCR_INFO *info, const SCR_REPLACEMENT *replacements, uint32_t count)
{
    NodeList sorted;
    if (const uint32_t rc = SortItems(info, sorted); rc != SCR_OK)
        return rc;
    bool replaced = false;
    for (uint32_t i = 0; i < sorted.Size(); ++i) {
        // A sort item given as a number has no column reference, and a qualified one such as t.a
        // has more than one part; both leave `name` null and are not touched.
        PT_NODE *column = FindWithin(sorted[i], PT_COLUMN_REF);
        // An unqualified name: the reference's only part.
        PT_NODE *name = column && column->child_count == 1 ? ChildOfType(column, PT_COLUMN_NAME) : nullptr;
        for (uint32_t r = 0; name && r < count; ++r) {
            if (TextOf(name) != replacements[r].name)
                continue;
            // The loop stops at the first match, so a text just put in is not matched again: with
            // a replaced by b and b by c, ORDER BY a, b becomes ORDER BY b, c and not c, c.
            if (!Replace(name->text, replacements[r].text))
                return SCR_NO_MEMORY;
            replaced = true;
            break;
        }
    }
    // Without a match the tree is unchanged and its texts still hold, so nothing is regenerated.
    return replaced ? Regenerate(info) : SCR_OK;
}

uint32_t SCR_OrderByGet(SCR_INFO *info, DA_ARRAY *items)
{
    NodeList sorted;
    if (const uint32_t rc = SortItems(info, sorted); rc != SCR_OK)
        return rc;
    for (uint32_t i = 0; i < sorted.Size(); ++i) {
        PT_NODE *item = sorted[i];
        // Value-initialised, so fields not filled here stay zero or "": a named item keeps ordinal
        // 0, and a numbered one keeps an empty text. The record is over 4 KB, hence the heap.
        auto record = std::make_unique<ORDERDESC>();
        PT_NODE *direction = FindWithin(item, PT_SORT_DIRECTION);
        if (!direction)
            return SCR_GENERAL_ERROR;
        // An item without a written direction counts as ascending, but its direction node has to
        // exist.
        record->descending = TextOf(direction).find("DESC") != std::string_view::npos ? 1 : 0;
        if (PT_NODE *number = FindWithin(item, PT_INTEGER)) {
            info->flags |= SCR_ORDER_BY_NUMBER;
            record->ordinal = static_cast<uint8_t>(std::strtoul(number->text, nullptr, 10) % 256);
        } else {
            PT_NODE *column = FindWithin(item, PT_COLUMN_REF);
            if (!column)
                return SCR_GENERAL_ERROR;
            CopyField(record->text, TextOf(column));
            COLDESC split{};
            SCR_ColumnRefSplit(column, &split);
            CopyField(record->column, split.column);
            CopyField(record->table, split.table);
            CopyField(record->schema, split.schema);
        }
        if (!DA_Append(items, record.get()))
            return SCR_NO_MEMORY;
    }
    return SCR_OK;
}

// SCR_OrderByGet leaves the text of numbered items empty, so the caller has to fill it in the
// records before calling this; the text found there goes into the statement as it stands.
uint32_t SCR_OrderByNumbersToNames(SCR_INFO *info, DA_ARRAY *items)
{
    if (!items)
        return SCR_GENERAL_ERROR;
    if (items->count == 0)
        return SCR_OK;
    PT_NODE *clause = Find(info->root, PT_ORDER_BY);
    if (!clause)
        return SCR_GENERAL_ERROR;
    NodeList numbers;
    if (!numbers.Valid() || !numbers.CollectDescendants(PT_INTEGER, clause))
        return SCR_NO_MEMORY;
    for (uint32_t i = 0; i < numbers.Size(); ++i) {
        PT_NODE *number = numbers[i];
        if (!number->text || !std::isdigit(static_cast<unsigned char>(number->text[0])))
            return SCR_GENERAL_ERROR;
        const unsigned long value = std::strtoul(number->text, nullptr, 10);
        const ORDERDESC *match = nullptr;
        for (uint32_t k = 0; k < items->count && !match; ++k) {
            const ORDERDESC *record = DA_At<ORDERDESC>(items, k);
            if (record->ordinal == value)
                match = record;
        }
        // A number without a record gives 15. Numbers ahead of it are already replaced in the tree
        // by then, but not regenerated, so the info should not be used further as a statement.
        if (!match)
            return SCR_GENERAL_ERROR;
        if (!Replace(number->text, match->text))
            return SCR_NO_MEMORY;
    }
    return Regenerate(info);
}

uint32_t SCR_SelectListPlaceholder(SCR_INFO *info)
{
    PT_NODE *list = FindChain(info->root, {PT_SELECT, PT_QUERY_SPEC, PT_SELECT_LIST});
    if (!list)
        return SCR_GENERAL_ERROR;
    if (!Replace(list->text, PT_PLACEHOLDER))
        return SCR_NO_MEMORY;
    // Without template and children the list is a leaf, whose own text stands in the regenerated
    // statement: SELECT a, b FROM t keeps everything but "a, b", which the placeholder replaces.
    std::free(list->tmpl);
    list->tmpl = nullptr;
    PT_TreeFree(&list->first_child, PT_NodeTextsFree);
    list->child_count = 0;
    return Regenerate(info);
}

uint32_t SCR_WherePlaceholder(SCR_INFO *info)
{
    // The query's own WHERE part, not one of a derived table in its FROM list.
    PT_NODE *part = scr::ChildOfType(TableExpression(info), PT_WHERE_PART);
    if (!part)
        return SCR_GENERAL_ERROR;
    // The flag tells the builder which form it gets: after an existing WHERE the keyword and the
    // AND are already in the text, otherwise the placeholder stands alone.
    if (part->tmpl) {
        info->flags |= SCR_HAS_WHERE;
        PT_NODE *clause = Find(part, PT_WHERE_CLAUSE);
        if (!clause)
            return SCR_GENERAL_ERROR;
        std::string tmpl = "WHERE ";
        tmpl += PT_PLACEHOLDER;
        // The marker bytes stand for the clause's first child, the written condition. The
        // parentheses keep it together, since AND binds tighter than OR: a = 1 OR b = 2 becomes
        // WHERE, the placeholder, then AND (a = 1 OR b = 2).
        tmpl += " AND (\xFF\x01\x01)";
        if (!Replace(clause->tmpl, tmpl))
            return SCR_NO_MEMORY;
    } else {
        info->flags &= static_cast<uint16_t>(~SCR_HAS_WHERE);
        // Nothing but the placeholder is put here, so the clause spliced in must bring its own
        // WHERE.
        if (!Replace(part->text, PT_PLACEHOLDER))
            return SCR_NO_MEMORY;
    }
    return Regenerate(info);
}

uint32_t SCR_OrderByPlaceholder(SCR_INFO *info)
{
    PT_NODE *part = nullptr;
    if (const uint32_t rc = PartFlag(info, {PT_SELECT, PT_ORDER_BY_PART}, SCR_HAS_ORDER_BY, &part); rc != SCR_OK)
        return rc;
    if (part->tmpl) {
        PT_NODE *clause = Find(part, PT_ORDER_BY);
        if (!clause)
            return SCR_GENERAL_ERROR;
        std::string tmpl = clause->tmpl ? clause->tmpl : "";
        // The placeholder follows the last sort item directly, so what is spliced in there must
        // begin with its own separator, such as a comma; without an ORDER BY it must bring the
        // keywords instead.
        tmpl += PT_PLACEHOLDER;
        if (!Replace(clause->tmpl, tmpl))
            return SCR_NO_MEMORY;
    } else if (!Replace(part->text, PT_PLACEHOLDER)) {
        return SCR_NO_MEMORY;
    }
    return Regenerate(info);
}

uint32_t SCR_OrderByReverse(SCR_INFO *info)
{
    NodeList sorted;
    if (const uint32_t rc = SortItems(info, sorted); rc != SCR_OK)
        return rc;
    // Every item has to be flipped for the rows to come in the opposite order: ORDER BY a, b DESC
    // becomes ORDER BY a DESC, b.
    for (uint32_t i = 0; i < sorted.Size(); ++i) {
        PT_NODE *direction = FindWithin(sorted[i], PT_SORT_DIRECTION);
        if (!direction)
            return SCR_GENERAL_ERROR;
        const bool descending = TextOf(direction).find("DESC") != std::string_view::npos;
        // Ascending is written as an empty direction, so a written ASC does not come back when the
        // order is reversed twice, though the sort is the same.
        if (!Replace(direction->text, descending ? "" : "DESC"))
            return SCR_NO_MEMORY;
    }
    return Regenerate(info);
}
