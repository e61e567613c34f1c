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

#include "scrs/pt_node.h"
#include "scrs/scr_nodes.h"
#include "util/strutil.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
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

// One describing expression: a node whose type the marker takes, or NULL
// for the default type text.  `assigned` marks the target column of an
// assignment, which always belongs to the statement's target table.
struct Describing {
    PT_NODE *node;
    bool assigned;
};

// The aggregates whose argument has the aggregate's type.
constexpr std::string_view kTypedAggregates[] = {"SUM", "AVG", "MAX", "MIN"};

class Walker {
public:
    explicit Walker(SCS_PARAMDESC *ctx) : ctx_(ctx), kind_(ctx->info.kind) {}

    uint32_t Run()
    {
        PT_NODE *root = ctx_->info.root;
        switch (kind_) {
        case SCR_KIND_SELECT:
            return SelectWalk(root);
        case SCR_KIND_INSERT:
            return InsertWalk(root);
        case SCR_KIND_UPDATE:
            return UpdateWalk(root);
        case SCR_KIND_POSITIONED_UPDATE:
            return PositionedUpdateWalk(root);
        case SCR_KIND_DELETE:
            return DeleteWalk(root);
        default:
            return kOk;
        }
    }

private:
    void Reset()
    {
        tables_.clear();
        exprs_.clear();
        hasFromList_ = false;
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
        PT_NODE *list = node && node->type == PT_TABLE_REF_LIST ? node : Child(node, 0);
        if (!list || list->type != PT_TABLE_REF_LIST)
            return kOk;
        NodeList named;
        if (const uint32_t rc = scr::NamedTables(list, named); rc != kOk)
            return rc;
        for (uint32_t i = 0; i < named.Size(); ++i)
            tables_.emplace_back(TextOf(named[i]));
        return kOk;
    }

    // The predicates of the WHERE clause (`clauseType` 101) or the HAVING
    // part (48) found from `from`, not past a UNION.
    uint32_t PredicatesStep(PT_NODE *from, uint32_t clauseType)
    {
        PT_NODE *clause = scr::FindOutside(from, clauseType, PT_UNION_PART);
        if (!clause || !clause->first_child)
            return kOk;
        PT_NODE *condition = scr::Find(clause->first_child, PT_SEARCH_CONDITION);
        if (!condition)
            return kShape;
        NodeList predicates;
        if (!predicates.Valid() || !predicates.CollectDescendantsOutside(PT_PREDICATE, PT_SUBQUERY, condition))
            return kMemory;
        for (uint32_t i = 0; i < predicates.Size(); ++i)
            if (const uint32_t rc = Predicate(Child(predicates[i], 0)); rc != kOk)
                return rc;
        return kOk;
    }

    void Append(PT_NODE *node, bool assigned = false) { exprs_.push_back({node, assigned}); }

    // One side describes the other when only the other holds a marker.
    void Pair(PT_NODE *left, bool leftMarked, PT_NODE *right, bool rightMarked)
    {
        if (leftMarked && !rightMarked)
            Append(right);
        else if (!leftMarked && rightMarked)
            Append(left);
    }

    uint32_t Predicate(PT_NODE *p)
    {
        if (!p)
            return kShape;
        switch (p->type) {
        case PT_COMPARISON: {
            PT_NODE *left = Child(p, 0);
            PT_NODE *right = Child(p, 2);
            if (!left || !right)
                return kShape;
            Pair(left, HasMarker(left), right, right->type != PT_SUBQUERY && HasMarker(right));
            return kOk;
        }
        case PT_BETWEEN: {
            PT_NODE *operands[3] = {Child(p, 0), Child(p, 1), Child(p, 2)};
            bool marked[3];
            PT_NODE *chosen = nullptr;
            for (int i = 0; i < 3; ++i) {
                if (!operands[i])
                    return kShape;
                marked[i] = HasMarker(operands[i]);
                if (!marked[i] && !chosen)
                    chosen = operands[i];
            }
            for (int i = 0; chosen && i < 3; ++i)
                if (marked[i])
                    Append(chosen);
            return kOk;
        }
        case PT_LIKE: {
            PT_NODE *tested = Child(p, 0);
            PT_NODE *pattern = Child(p, 1);
            if (!tested || !pattern)
                return kShape;
            Pair(tested, HasMarker(tested), pattern, HasMarker(pattern));
            return kOk;
        }
        case PT_IN:
            return InPredicate(p);
        case PT_NULL_TEST: {
            PT_NODE *tested = Child(p, 0);
            if (!tested)
                return kShape;
            if (HasMarker(tested))
                Append(nullptr);
            return kOk;
        }
        case PT_QUANTIFIED: {
            PT_NODE *tested = Child(p, 0);
            PT_NODE *subquery = Child(p, 3);
            if (!tested || !subquery)
                return kShape;
            Pair(tested, HasMarker(tested), subquery, HasMarker(subquery));
            return kOk;
        }
        default:
            return kOk;
        }
    }

    uint32_t InPredicate(PT_NODE *p)
    {
        PT_NODE *tested = Child(p, 0);
        PT_NODE *list = Child(p, 1);
        if (!tested || !list)
            return kShape;
        const bool testedMarked = HasMarker(tested);
        if (!testedMarked && !HasMarker(list))
            return kOk;
        if (list->type == PT_SUBQUERY) {
            if (testedMarked)
                Append(list);
            return kOk;
        }
        NodeList atoms;
        if (!atoms.Valid() || !atoms.CollectDescendants(PT_ATOM, list))
            return kMemory;
        if (atoms.Size() == 0)
            return kShape;
        if (testedMarked) {
            if (HasMarker(atoms[0]))
                return kShape;
            Append(atoms[0]);
            return kOk;
        }
        for (uint32_t i = 0; i < atoms.Size(); ++i)
            if (HasMarker(atoms[i]))
                Append(tested);
        return kOk;
    }

    uint32_t AssignmentsStep(PT_NODE *list)
    {
        if (!list || list->type != PT_ASSIGNMENT_LIST)
            return kShape;
        NodeList assignments;
        if (!assignments.Valid() || !assignments.CollectDescendants(PT_ASSIGNMENT, list))
            return kMemory;
        for (uint32_t i = 0; i < assignments.Size(); ++i) {
            PT_NODE *value = Child(assignments[i], 1);
            if (value && HasMarker(value))
                Append(Child(assignments[i], 0), true);
        }
        return kOk;
    }

    // Whether a describing expression is written with the target table's
    // name in front in an UPDATE's probe: an assigned column always (the
    // FROM list may name a column of the same name), any other unqualified
    // plain column only when the target is the statement's only table.
    bool QualifiedByTarget(const Describing &e) const
    {
        if (kind_ != SCR_KIND_UPDATE && kind_ != SCR_KIND_POSITIONED_UPDATE)
            return false;
        if (tables_.empty() || !e.node)
            return false;
        if (e.node->type == PT_COLUMN_NAME)
            return e.assigned || !hasFromList_;
        if (hasFromList_)
            return false;
        const PT_NODE *column = e.node->type == PT_COLUMN_REF ? e.node : scr::PlainColumnRef(e.node);
        return column && column->child_count == 1 && column->first_child &&
               column->first_child->type == PT_COLUMN_NAME;
    }

    // The select-list text of one describing expression.
    std::string Column(const Describing &e) const
    {
        if (!e.node)
            return ctx_->defaultType ? ctx_->defaultType : "NULL";
        std::string prefix;
        if (QualifiedByTarget(e))
            prefix = tables_.front() + ".";
        if (exprs_.size() > 1) {
            // An aggregate beside other columns would need a GROUP BY: its
            // argument or a constant of its type stands in for it.
            if (PT_NODE *aggregate = scr::FindWithin(e.node, PT_AGGREGATE_CALL)) {
                PT_NODE *name = Child(aggregate, 0);
                const std::string_view word = name ? TextOf(name) : std::string_view("COUNT");
                for (std::string_view typed : kTypedAggregates)
                    if (str_equal_nocase(word, typed))
                        return "(" + prefix + std::string(TextOf(Child(aggregate, 1))) + ")";
                if (str_equal_nocase(word, "COUNT"))
                    return "1";
            }
        }
        return prefix + std::string(TextOf(e.node));
    }

    uint32_t ProbeStep()
    {
        std::string sql = "SELECT ";
        uint32_t counted = 0;
        for (const Describing &e : exprs_) {
            if (counted > 0)
                sql += ", ";
            sql += Column(e);
            ++counted;
        }
        // A query without FROM is probed without one.
        for (size_t i = 0; i < tables_.size(); ++i) {
            sql += i > 0 ? ", " : " FROM ";
            sql += tables_[i];
        }
        sql += " WHERE 1=0 ";
        return AddProbe(sql, counted);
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

    uint32_t SelectWalk(PT_NODE *from)
    {
        NodeList queries;
        if (!queries.Valid())
            return kMemory;
        for (PT_NODE *query = scr::Find(from, PT_QUERY_SPEC); query;) {
            if (!queries.Append(query))
                return kMemory;
            // The query's own UNION part, not one of a derived table.
            PT_NODE *unionPart = scr::ChildOfType(Child(query, 2), PT_UNION_PART);
            query = unionPart && unionPart->first_child ? scr::Find(unionPart->first_child, PT_QUERY_SPEC) : nullptr;
        }
        if (queries.Size() == 0)
            return kShape;
        for (uint32_t i = 0; i < queries.Size(); ++i) {
            PT_NODE *expression = Child(queries[i], 2);
            if (!expression)
                return kOk;
            Reset();
            if (const uint32_t rc = TablesStep(expression); rc != kOk)
                return rc;
            if (PredicatesStep(expression, PT_WHERE_CLAUSE) == kOk)
                PredicatesStep(expression, PT_HAVING_PART);
            if (!exprs_.empty())
                ProbeStep();
        }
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
        NodeList columns;
        if (!columns.Valid() || !columns.CollectDescendants(PT_COLUMN_REF, columnList))
            return kMemory;
        PT_NODE *values = source->first_child;
        if (values->type == PT_VALUE_LIST) {
            NodeList atoms;
            if (!atoms.Valid() || !atoms.CollectDescendants(PT_ATOM, values))
                return kMemory;
            if (columns.Size() == 0)
                return MarkerProbe(atoms);
            if (atoms.Size() > columns.Size())
                return kShape;
            for (uint32_t i = 0; i < atoms.Size(); ++i)
                if (HasMarker(atoms[i]))
                    Append(columns[i]);
            if (!exprs_.empty())
                ProbeStep();
            return kOk;
        }
        if (values->type != PT_QUERY_SPEC)
            return kShape;
        // Each select item fills the column at its own position.
        NodeList items;
        if (!items.Valid() || !scr::ListItems(Child(values, 1), PT_SELECT_LIST, items))
            return kMemory;
        for (uint32_t i = 0; i < items.Size(); ++i) {
            if (!HasMarker(items[i]))
                continue;
            if (i >= columns.Size())
                return kShape;
            Append(columns[i]);
        }
        if (!exprs_.empty())
            ProbeStep();
        Reset();
        return SelectWalk(values);
    }

    // INSERT ... VALUES without a column list: the values fill the table's
    // columns in order, so the table's own columns describe them.
    uint32_t MarkerProbe(NodeList &atoms)
    {
        auto *markers = static_cast<char *>(std::malloc(atoms.Size() + 1));
        if (!markers)
            return kMemory;
        for (uint32_t i = 0; i < atoms.Size(); ++i)
            markers[i] = HasMarker(atoms[i]) ? '?' : 'X';
        markers[atoms.Size()] = '\0';
        ctx_->markers = markers;
        return AddProbe("SELECT * FROM " + tables_.front() + " WHERE 1=0 ", atoms.Size());
    }

    uint32_t UpdateWalk(PT_NODE *update)
    {
        if (const uint32_t rc = AddTargetTable(update); rc != kOk)
            return rc;
        PT_NODE *where = nullptr;
        bool assigned = false;
        for (PT_NODE *part = Child(update, 1); part; part = part->next_sibling) {
            uint32_t rc = kOk;
            if (part->type == PT_TABLE_REF_LIST) {
                hasFromList_ = true;
                rc = TablesStep(part);
            } else if (part->type == PT_ASSIGNMENT_LIST) {
                assigned = true;
                rc = AssignmentsStep(part);
            } else if (part->type == PT_WHERE_PART) {
                where = part;
            }
            if (rc != kOk)
                return rc;
        }
        if (!assigned)
            return kShape;
        const uint32_t rc = where ? PredicatesStep(where, PT_WHERE_CLAUSE) : kOk;
        if (!exprs_.empty())
            ProbeStep();
        return rc;
    }

    uint32_t PositionedUpdateWalk(PT_NODE *update)
    {
        if (const uint32_t rc = AddTargetTable(update); rc != kOk)
            return rc;
        PT_NODE *list = Child(update, 1);
        const uint32_t rc = list && list->type == PT_ASSIGNMENT_LIST ? AssignmentsStep(list) : kOk;
        if (!exprs_.empty())
            ProbeStep();
        return rc;
    }

    uint32_t DeleteWalk(PT_NODE *del)
    {
        if (const uint32_t rc = AddTargetTable(del); rc != kOk)
            return rc;
        PT_NODE *where = Child(del, 1);
        const uint32_t rc = where ? PredicatesStep(where, PT_WHERE_CLAUSE) : kOk;
        if (!exprs_.empty())
            ProbeStep();
        return rc;
    }

    SCS_PARAMDESC *ctx_;
    int32_t kind_;
    std::vector<std::string> tables_;
    std::vector<Describing> exprs_;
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
    SCR_InfoFree(&ctx->info);
    ctx->described = 0;
}

uint32_t SCS_ParamDescAnalyse(SCS_PARAMDESC *ctx, const char *sql)
{
    SCS_ParamDescFree(ctx);
    if (const uint32_t rc = SCR_Parse(&ctx->info, sql); rc != kOk)
        return rc;
    try {
        return Walker(ctx).Run();
    } catch (const std::bad_alloc &) {
        return kMemory;
    }
}
