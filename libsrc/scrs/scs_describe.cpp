// The parameter describer (see scs_describe.h): walks a statement's parse
// tree by its kind, pairs each parameter marker with the expression that
// tells its type, and writes one probe query per SELECT of a UNION or per
// target table.
//
// The walk keeps the markers in the order they are written: predicates in
// pre-order, assignments before the WHERE clause, and select items in the
// order of the select list (an item is one position however many
// expressions it nests).

#include "scrs/scs_describe.h"

#include "drv_ingii/describe.h"
#include "scrs/sql/pt_node.h"
#include "scrs/sql/scr_nodes.h"
#include "util/strutil.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using scr::Child;
using scr::Contains;
using scr::NodeList;

constexpr uint32_t kOk = SCR_OK;
constexpr uint32_t kShape = SCR_GENERAL_ERROR;
constexpr uint32_t kMemory = SCR_NO_MEMORY;

std::string_view TextOf(const PT_NODE *node)
{
    return node && node->text ? std::string_view(node->text) : std::string_view();
}

// P(x): a parameter marker lies in x.
bool HasMarker(PT_NODE *node) { return Contains(node, PT_PARAMETER); }

// A parameter marker of x that is x's own, not one of a subquery's
// conditions (which describe their own markers).
bool HasOwnMarker(PT_NODE *node)
{
    if (!node)
        return false;
    if (node->type == PT_PARAMETER)
        return true;
    if (node->type == PT_SUBQUERY)
        return false;
    for (PT_NODE *c = node->first_child; c; c = c->next_sibling)
        if (HasOwnMarker(c))
            return true;
    return false;
}

// The aggregates whose argument has the aggregate's type.
constexpr std::string_view kTypedAggregates[] = {"SUM", "AVG", "MAX", "MIN"};

// Functions whose arguments after the first are counts or positions:
// a marker there is an integer.
constexpr std::string_view kCountingFunctions[] = {"SUBSTR", "SUBSTRING", "LEFT", "RIGHT", "REPEAT", "LPAD",
                                                   "RPAD", "SHIFT", "LOCATE", "INSERT", "MOD", "ROUND",
                                                   "TRUNCATE", "TRUNC", "SPACE", "CHAR", "CHR"};

// What describes one marker: an expression of the statement (its type is
// the marker's), evaluated in the scope of the query that holds it, or
// nothing (the default type text), or an integer.
struct Describing {
    PT_NODE *node = nullptr;
    PT_NODE *scope = nullptr;  // the query or subquery whose tables the expression reads
    bool assigned = false;     // the target column of an assignment
    bool integer = false;
    PT_NODE *castType = nullptr;  // the type the marker is cast to: a value of it
};

// The describer walks every marker of the statement in the order they are
// written, finds what describes it by climbing from the marker to the
// nearest construct that pairs it with an expression, and writes one probe
// whose columns describe the markers one each: an expression of the main
// query (or of the statement's target table) as it stands, one of another
// query (a subquery, a later part of a UNION) as a derived table over
// that query's tables.
class Walker {
public:
    explicit Walker(SCS_PARAMDESC *ctx) : ctx_(ctx), kind_(ctx->info.kind) {}

    uint32_t Run()
    {
        PT_NODE *root = ctx_->info.root;
        if (!root)
            return kShape;
        Parents(root, nullptr);
        switch (kind_) {
        case SCR_KIND_SELECT:
            main_ = scr::Find(root, PT_QUERY_SPEC);
            if (!main_)
                return kShape;
            if (const uint32_t rc = TablesStep(Child(main_, 2)); rc != kOk)
                return rc;
            break;
        case SCR_KIND_INSERT:
            return InsertWalk(root);
        case SCR_KIND_UPDATE:
        case SCR_KIND_POSITIONED_UPDATE:
        case SCR_KIND_DELETE:
            main_ = root;
            if (const uint32_t rc = AddTargetTable(root); rc != kOk)
                return rc;
            for (PT_NODE *part = Child(root, 1); kind_ == SCR_KIND_UPDATE && part; part = part->next_sibling)
                if (part->type == PT_TABLE_REF_LIST) {
                    hasFromList_ = true;
                    if (const uint32_t rc = TablesStep(part); rc != kOk)
                        return rc;
                }
            break;
        default:
            return kOk;
        }
        return DescribeAll(root);
    }

private:
    void Parents(PT_NODE *node, PT_NODE *parent)
    {
        for (; node; node = node->next_sibling) {
            parent_[node] = parent;
            Parents(node->first_child, node);
        }
    }
    PT_NODE *Parent(PT_NODE *node) const
    {
        const auto at = parent_.find(node);
        return at == parent_.end() ? nullptr : at->second;
    }

    uint32_t AddTargetTable(PT_NODE *statement)
    {
        PT_NODE *name = Child(statement, 0);
        if (!name || name->type != PT_TABLE_NAME)
            return kShape;
        tables_.emplace_back(TextOf(name));
        return kOk;
    }

    // The named tables of a FROM list: `node` is the list itself or a table
    // expression that leads with one.
    uint32_t TablesStep(PT_NODE *node)
    {
        PT_NODE *list = FromList(node);
        if (!list)
            return kOk;
        NodeList named;
        if (const uint32_t rc = scr::NamedTables(list, named); rc != kOk)
            return rc;
        for (uint32_t i = 0; i < named.Size(); ++i)
            tables_.emplace_back(TextOf(named[i]));
        return kOk;
    }

    static PT_NODE *FromList(PT_NODE *node)
    {
        PT_NODE *list = node && node->type == PT_TABLE_REF_LIST ? node : Child(node, 0);
        return list && list->type == PT_TABLE_REF_LIST ? list : nullptr;
    }

    // The query (a SELECT or a subquery) that holds `node`.
    PT_NODE *ScopeOf(PT_NODE *node) const
    {
        for (PT_NODE *p = Parent(node); p; p = Parent(p))
            if (p->type == PT_QUERY_SPEC || p->type == PT_SUBQUERY)
                return p;
        return main_;
    }

    // The FROM list of a query; NULL for one without, or one of the main
    // statement's own.
    static PT_NODE *ScopeTables(PT_NODE *scope)
    {
        if (!scope)
            return nullptr;
        if (scope->type == PT_SUBQUERY)
            return FromList(Child(scope, 2));
        if (scope->type == PT_QUERY_SPEC)
            return FromList(Child(scope, 2));
        return nullptr;
    }

    // A subquery by the first column of its select list over its tables:
    // its type is the type of the values it yields.  Empty text when its
    // select list holds a marker or is a star.
    std::string SubqueryColumn(PT_NODE *subquery)
    {
        PT_NODE *list = Child(subquery, 1);
        PT_NODE *from = Child(subquery, 2);
        if (!list || !from || HasMarker(list) || HasMarker(from) || TextOf(list) == "*")
            return {};
        return Derived(std::string(TextOf(list)), std::string(TextOf(from)));
    }

    // An expression of another query (a subquery, a later part of a UNION)
    // over that query's tables, as the first column of a derived table of
    // the probe's FROM list.  The server describes a column of a derived
    // table by the table column it reads, as it does a column of the main
    // query; a scalar subquery would be described by its bare value type
    // (a domain's base type, a byte string of no length).  LATERAL keeps
    // the names of the tables before it in reach, as a correlated
    // subquery's are.
    std::string Derived(const std::string &select, const std::string &from)
    {
        const std::string name = "ii_probe_" + std::to_string(derived_.size() + 1);
        derived_.push_back("LATERAL (SELECT " + select + " FROM " + from + " WHERE 1=0) AS " + name + " (v)");
        return name + ".v";
    }

    static Describing Nothing() { return {}; }
    Describing By(PT_NODE *node, bool assigned = false) const { return {node, ScopeOf(node), assigned, false}; }

    // What describes the expression `other` that a construct pairs with the
    // marker: it, unless it holds a marker of its own.
    Describing Other(PT_NODE *other) const
    {
        if (!other || HasOwnMarker(other))
            return Nothing();
        return By(other);
    }

    Describing FunctionArgument(PT_NODE *call, PT_NODE *argument) const
    {
        PT_NODE *name = Child(call, 0);
        PT_NODE *arguments = Child(call, 1);
        // CAST (? AS type): the marker stands for a value of the type.  A
        // marker inside a larger operand is described by that operand.
        PT_NODE *castType = Child(arguments, 1);
        if (castType && castType->type == PT_CAST_TYPE) {
            if (name && str_equal_nocase(TextOf(name), "CAST") && scr::PlainParameter(arguments->first_child))
                return {call, nullptr, false, false, castType};
            return Nothing();
        }
        // The first argument's scalar expression is the list's first child.
        const bool first = arguments && arguments->first_child && scr::FindWithin(arguments->first_child, PT_PARAMETER) ==
                                                                       scr::FindWithin(argument, PT_PARAMETER);
        for (std::string_view counting : kCountingFunctions)
            if (!first && name && str_equal_nocase(TextOf(name), counting))
                return {nullptr, nullptr, false, true};
        return Nothing();
    }

    // Climbs from the marker to the nearest construct that pairs it with an
    // expression.
    Describing Describe(PT_NODE *marker) const
    {
        PT_NODE *child = marker;
        for (PT_NODE *p = Parent(child); p; child = p, p = Parent(p)) {
            switch (p->type) {
            case PT_TERM:
            case PT_SCALAR_EXPR:
                // An operand of arithmetic beside a column: that column.
                if (p->child_count == 2) {
                    PT_NODE *other = p->first_child == child ? p->first_child->next_sibling : p->first_child;
                    if (other && !HasOwnMarker(other) && Contains(other, PT_COLUMN_REF))
                        return By(other);
                }
                break;
            case PT_FUNCTION_CALL:
                return FunctionArgument(p, child);
            case PT_COMPARISON: {
                PT_NODE *left = Child(p, 0);
                PT_NODE *right = Child(p, 2);
                PT_NODE *other = child == left ? right : left;
                if (other && other->type == PT_SUBQUERY)
                    return {other, ScopeOf(p), false, false};
                return Other(other);
            }
            case PT_QUANTIFIED: {
                PT_NODE *subquery = Child(p, 3);
                if (child == subquery)
                    return Nothing();
                return subquery ? Describing{subquery, ScopeOf(p), false, false} : Nothing();
            }
            case PT_BETWEEN:
                for (PT_NODE *operand = p->first_child; operand; operand = operand->next_sibling)
                    if (operand != child && !HasOwnMarker(operand))
                        return By(operand);
                return Nothing();
            case PT_LIKE:
                return Other(child == Child(p, 0) ? Child(p, 1) : Child(p, 0));
            case PT_IN: {
                PT_NODE *tested = Child(p, 0);
                PT_NODE *list = Child(p, 1);
                if (child != tested)
                    return Other(tested);
                if (list && list->type == PT_SUBQUERY)
                    return {list, ScopeOf(p), false, false};
                // The first value of the list that is no marker.
                NodeList atoms;
                if (list && atoms.Valid() && atoms.CollectDescendants(PT_ATOM, list))
                    for (uint32_t i = 0; i < atoms.Size(); ++i)
                        if (!HasMarker(atoms[i]))
                            return By(atoms[i]);
                return Nothing();
            }
            case PT_SIMPLE_CASE: {
                PT_NODE *operand = Child(p, 0);
                return child == operand ? Nothing() : Other(operand);
            }
            case PT_SIMPLE_WHEN:
                // WHEN ? compares with the CASE operand: climb on; THEN ? has
                // no other expression.
                if (child != Child(p, 0))
                    return Nothing();
                break;
            case PT_ASSIGNMENT:
                return child == Child(p, 0) ? Nothing() : By(Child(p, 0), true);
            case PT_NULL_TEST:
            case PT_SELECT_ITEM:
            case PT_SEARCH_CONDITION:
            case PT_SUBQUERY:
            case PT_QUERY_SPEC:
            case PT_INSERT_SOURCE:
                return Nothing();
            default:
                break;
            }
        }
        return Nothing();
    }

    // Whether a describing expression is written with the target table's
    // name in front in an UPDATE's probe: an assigned column always (the
    // FROM list may name a column of the same name), any other unqualified
    // plain column only when the target is the statement's only table.
    bool QualifiedByTarget(const Describing &e) const
    {
        if (kind_ != SCR_KIND_UPDATE && kind_ != SCR_KIND_POSITIONED_UPDATE)
            return false;
        if (tables_.empty() || !e.node || e.scope != main_)
            return false;
        if (e.node->type == PT_COLUMN_NAME)
            return e.assigned || !hasFromList_;
        if (hasFromList_)
            return false;
        const PT_NODE *column = e.node->type == PT_COLUMN_REF ? e.node : scr::PlainColumnRef(e.node);
        return column && column->child_count == 1 && column->first_child &&
               column->first_child->type == PT_COLUMN_NAME;
    }

    // The select-list text of one describing expression; `several` when the
    // probe has more than one column.
    std::string Column(const Describing &e, bool several)
    {
        const std::string byDefault = ctx_->defaultType ? ctx_->defaultType : "NULL";
        if (e.integer)
            return "1";
        if (e.castType)
            return "CAST(NULL AS " + std::string(TextOf(e.castType)) + ")";
        if (!e.node)
            return byDefault;
        std::string text;
        if (e.node->type == PT_SUBQUERY) {
            text = SubqueryColumn(e.node);
            return text.empty() ? byDefault : text;
        } else {
            std::string prefix;
            if (QualifiedByTarget(e))
                prefix = tables_.front() + ".";
            text = prefix + std::string(TextOf(e.node));
            // An aggregate of the main query beside other columns would need
            // a GROUP BY: its argument or a constant of its type stands in.
            PT_NODE *aggregate = scr::FindWithin(e.node, PT_AGGREGATE_CALL);
            if (several && aggregate && e.scope == main_) {
                PT_NODE *name = Child(aggregate, 0);
                const std::string_view word = name ? TextOf(name) : std::string_view("COUNT");
                for (std::string_view typed : kTypedAggregates)
                    if (str_equal_nocase(word, typed))
                        return "(" + prefix + std::string(TextOf(Child(aggregate, 1))) + ")";
                if (str_equal_nocase(word, "COUNT"))
                    return "1";
            }
        }
        if (e.scope == main_ || !e.scope)
            return text;
        // An expression of another query, over that query's tables.
        PT_NODE *from = ScopeTables(e.scope);
        if (!from || HasMarker(from))
            return byDefault;
        return Derived(text, std::string(TextOf(from)));
    }

    // One column per marker, in the order they are written.
    uint32_t DescribeAll(PT_NODE *root)
    {
        NodeList markers;
        if (!markers.Valid() || !markers.CollectDescendants(PT_PARAMETER, root))
            return kMemory;
        if (root->type == PT_PARAMETER && !markers.Append(root))
            return kMemory;
        for (uint32_t i = 0; i < markers.Size(); ++i)
            exprs_.push_back(Describe(markers[i]));
        return ProbeStep();
    }

    uint32_t ProbeStep()
    {
        if (exprs_.empty())
            return kOk;
        std::string sql = "SELECT ";
        for (size_t i = 0; i < exprs_.size(); ++i) {
            if (i > 0)
                sql += ", ";
            sql += Column(exprs_[i], exprs_.size() > 1);
        }
        // A query without FROM is probed without one (but for the derived
        // tables of other queries' expressions, which follow its tables).
        size_t from = 0;
        for (const std::string &t : tables_)
            sql += (from++ > 0 ? ", " : " FROM ") + t;
        for (const std::string &t : derived_)
            sql += (from++ > 0 ? ", " : " FROM ") + t;
        sql += " WHERE 1=0 ";
        auto *targets = static_cast<char *>(std::malloc(exprs_.size() + 1));
        if (!targets)
            return kMemory;
        for (size_t i = 0; i < exprs_.size(); ++i) {
            const bool described = exprs_[i].node || exprs_[i].integer;
            targets[i] = !described ? 'U' : exprs_[i].assigned ? 'T' : '-';
        }
        targets[exprs_.size()] = '\0';
        std::free(ctx_->targets);
        ctx_->targets = targets;
        return AddProbe(sql, static_cast<uint32_t>(exprs_.size()));
    }

    uint32_t AddProbe(const std::string &sql, uint32_t counted)
    {
        char *copy = strdup(sql.c_str());
        if (!copy)
            return kMemory;
        auto **grown = static_cast<char **>(
            std::realloc(ctx_->probes, sizeof(char *) * (static_cast<size_t>(ctx_->probeCount) + 1)));
        if (!grown) {
            std::free(copy);
            return kMemory;
        }
        ctx_->probes = grown;
        ctx_->probes[ctx_->probeCount++] = copy;
        ctx_->described += counted;
        return kOk;
    }

    uint32_t InsertWalk(PT_NODE *insert)
    {
        PT_NODE *columnList = Child(insert, 1);
        PT_NODE *source = Child(insert, 2);
        if (!columnList || !source || !source->first_child)
            return kShape;
        if (const uint32_t rc = AddTargetTable(insert); rc != kOk)
            return rc;
        main_ = insert;
        NodeList columns;
        if (!columns.Valid() || !columns.CollectDescendants(PT_COLUMN_REF, columnList))
            return kMemory;
        PT_NODE *values = source->first_child;
        // The items of the VALUES list, or the select list, each filling the
        // column at its own position.
        NodeList items;
        if (values->type == PT_VALUE_LIST) {
            if (!items.Valid() || !scr::ListItems(values, PT_VALUE_LIST, items))
                return kMemory;
            if (columns.Size() == 0)
                return MarkerProbe(items);
        } else if (values->type == PT_QUERY_SPEC) {
            if (!items.Valid() || !scr::ListItems(Child(values, 1), PT_SELECT_LIST, items))
                return kMemory;
        } else {
            return kShape;
        }
        // A marker that is a whole item takes its column's type; one inside
        // an item is described where it stands, or else by the column.
        std::unordered_map<const PT_NODE *, uint32_t> itemOf;
        std::unordered_map<const PT_NODE *, bool> whole;
        for (uint32_t i = 0; i < items.Size(); ++i) {
            NodeList inItem;
            if (!inItem.Valid() || !inItem.CollectDescendants(PT_PARAMETER, items[i]))
                return kMemory;
            if (inItem.Size() > 0 && i >= columns.Size())
                return kShape;
            for (uint32_t m = 0; m < inItem.Size(); ++m)
                itemOf[inItem[m]] = i;
            if (PT_NODE *plain = scr::PlainParameter(items[i]); plain)
                whole[plain] = true;
        }
        NodeList markers;
        if (!markers.Valid() || !markers.CollectDescendants(PT_PARAMETER, insert))
            return kMemory;
        for (uint32_t i = 0; i < markers.Size(); ++i) {
            const auto item = itemOf.find(markers[i]);
            Describing described = whole.count(markers[i]) ? Describing{} : Describe(markers[i]);
            if (item != itemOf.end() && !described.node && !described.integer)
                described = {columns[item->second], main_, true, false};
            exprs_.push_back(described);
        }
        return ProbeStep();
    }

    // INSERT ... VALUES without a column list: the values fill the table's
    // columns in order, so the table's own columns describe them, one
    // marker to an item.
    uint32_t MarkerProbe(NodeList &items)
    {
        auto *markers = static_cast<char *>(std::malloc(items.Size() + 1));
        if (!markers)
            return kMemory;
        for (uint32_t i = 0; i < items.Size(); ++i) {
            NodeList inItem;
            if (!inItem.Valid() || !inItem.CollectDescendants(PT_PARAMETER, items[i])) {
                std::free(markers);
                return kMemory;
            }
            if (inItem.Size() > 1) {
                std::free(markers);
                return kShape;  // two values for one column
            }
            markers[i] = inItem.Size() == 1 ? '?' : 'X';
        }
        markers[items.Size()] = '\0';
        ctx_->markers = markers;
        ctx_->targets = strdup(markers);
        if (!ctx_->targets)
            return kMemory;
        for (char *t = ctx_->targets; *t; ++t)
            *t = 'T';
        return AddProbe("SELECT * FROM " + tables_.front() + " WHERE 1=0 ", items.Size());
    }

    SCS_PARAMDESC *ctx_;
    int32_t kind_;
    PT_NODE *main_ = nullptr;  // the query or statement whose tables the probe reads
    std::unordered_map<const PT_NODE *, PT_NODE *> parent_;
    std::vector<std::string> tables_;
    std::vector<Describing> exprs_;
    std::vector<std::string> derived_;  // the derived tables of other queries' expressions
    bool hasFromList_ = false;
};

}  // namespace

void SCS_ParamDescInit(SCS_PARAMDESC *ctx, const char *defaultType)
{
    *ctx = SCS_PARAMDESC{};
    SCR_InfoInit(&ctx->info);
    ctx->defaultType = defaultType;
}

void SCS_ParamDescFree(SCS_PARAMDESC *ctx)
{
    for (int32_t i = 0; i < ctx->probeCount; ++i)
        std::free(ctx->probes[i]);
    std::free(ctx->probes);
    ctx->probes = nullptr;
    ctx->probeCount = 0;
    std::free(ctx->markers);
    ctx->markers = nullptr;
    std::free(ctx->targets);
    ctx->targets = nullptr;
    SCR_InfoFree(&ctx->info);
    ctx->described = 0;
}

uint32_t SCS_ParamDescAnalyse(SCS_PARAMDESC *ctx, const char *sql)
{
    SCS_ParamDescFree(ctx);
    // A statement may end in ";", which the grammar does not take.
    std::string_view text = sql ? sql : "";
    while (!text.empty() && (std::strchr(" \t\r\n", text.back()) || text.back() == ';'))
        text.remove_suffix(1);
    if (const uint32_t rc = SCR_Parse(&ctx->info, std::string(text).c_str()); rc != kOk)
        return rc;
    try {
        return Walker(ctx).Run();
    } catch (const std::bad_alloc &) {
        return kMemory;
    }
}

