// Keyset, refetch and seek statements (see ks_seek.h).

#include "scrs/keys/ks_seek.h"

#include "scrs/keys/ks_keys.h"
#include "scrs/sql/da_array.h"
#include "scrs/sql/pt_node.h"
#include "scrs/sql/scr_analysis.h"
#include "scrs/sql/scr_nodes.h"
#include "scrs/sql/sql_regen.h"
#include "util/log.h"
#include "util/strutil.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

// An analysis freed when it goes out of scope.
struct Analysis {
    SCR_INFO info;
    Analysis() { SCR_InfoInit(&info); }
    ~Analysis() { SCR_InfoFree(&info); }
    Analysis(const Analysis &) = delete;
    Analysis &operator=(const Analysis &) = delete;
};

uint32_t KeyCount(const KSD *keyset)
{
    return keyset && keyset->keyDescs ? keyset->keyDescs->count : 0;
}

const COLDESC *Key(const KSD *keyset, uint32_t i)
{
    return DA_At<COLDESC>(keyset->keyDescs, i);
}

// Analyses `sql` (copied first: it may be the analysis' own text) into info.
uint32_t Analyse(SCR_INFO *info, std::string sql)
{
    const uint32_t rc = SCR_AnalyseSQL(info, sql.c_str(), 1, 1);
    if (rc != SCR_OK) {
        log_debug("SCR_AnalyseSQL failed: %s", sql.c_str());
        log_debug("%s", info->error ? info->error : "");
        log_debug("%s", info->text ? info->text : "");
    }
    return rc;
}

// The regenerated text with `clause` at the placeholder becomes the
// analysis' generated text.
uint32_t Splice(SCR_INFO *info, const std::string &clause)
{
    if (!info->root || !info->root->text)
        return SCR_GENERAL_ERROR;
    if (std::string_view(info->root->text).find(PT_PLACEHOLDER) == std::string_view::npos)
        return SCR_GENERAL_ERROR;
    char *text = PT_SplicePlaceholderDup(info->root->text, clause.c_str());
    if (!text)
        return SCR_NO_MEMORY;
    std::free(info->text);
    info->text = text;
    return SCR_OK;
}

// The key columns as the statements read them (KS_ReadForm).
std::string KeyList(const KSD *keyset)
{
    std::string list;
    for (uint32_t i = 0; i < KeyCount(keyset); ++i) {
        if (i)
            list += ", ";
        const COLDESC &key = *Key(keyset, i);
        list += KS_SeekReadForm(KS_ColumnRef(key, keyset->tableCount), key.sqlType);
    }
    return list;
}

// The ORDER BY items of the analysed statement that name output columns of
// the select list replaced, in its tree, by what they stand for.  The
// regenerated text is no longer the grammar's: only the statement's final
// splice may follow, never another analysis.
uint32_t ApplyOrderAliases(SCR_INFO *info, const KsOrderAliases *aliases)
{
    if (!aliases || aliases->empty())
        return SCR_OK;
    std::vector<SCR_REPLACEMENT> replacements;
    for (const KsOrderAlias &alias : *aliases)
        replacements.push_back({alias.name.c_str(), alias.text.c_str()});
    return SCR_OrderByReplace(info, replacements.data(), static_cast<uint32_t>(replacements.size()));
}

// Markers before the placeholder of the regenerated text, and after it.
struct MarkersAround {
    uint32_t before = 0;
    uint32_t after = 0;
};

MarkersAround CountAround(const SCR_INFO &info)
{
    const std::string_view text = info.root && info.root->text ? info.root->text : "";
    const std::size_t at = text.find(PT_PLACEHOLDER);
    if (at == std::string_view::npos)
        return {KS_CountMarkers(text), 0};
    return {KS_CountMarkers(text.substr(0, at)), KS_CountMarkers(text.substr(at + PT_PLACEHOLDER.size()))};
}

// Appends the `extra` items and then (unless the select list names them
// already) the key columns to the select list of the analysed statement.
uint32_t SelectListWithKeys(SCR_INFO *info, const KSD *keyset, const std::vector<std::string> *extra,
                            bool keysListed = false)
{
    const PT_NODE *list = scr::FindChain(info->root, {PT_SELECT, PT_QUERY_SPEC, PT_SELECT_LIST});
    if (!list || !list->text)
        return SCR_GENERAL_ERROR;
    std::string items = list->text;
    for (std::size_t i = 0; extra && i < extra->size(); ++i)
        items += ", " + (*extra)[i];
    if (!keysListed)
        items += ", " + KeyList(keyset);
    if (const uint32_t rc = SCR_SelectListPlaceholder(info); rc != SCR_OK)
        return rc;
    return Splice(info, items);
}

// One column of the seek order.
struct SeekColumn {
    std::string ref;
    bool descending;
    bool key;       // a key column: never NULL
    bool nullable;  // may hold NULL
    int16_t sqlType;
    uint32_t boundaryColumn;
};

std::vector<SeekColumn> SeekColumns(const KsSeek &seek)
{
    std::vector<SeekColumn> columns;
    const KSD *keyset = seek.keyset;
    const uint32_t keys = KeyCount(keyset);
    const uint32_t items = seek.orderBy ? seek.orderBy->count : 0;
    uint32_t nonKeyItems = 0;
    for (uint32_t i = 0; i < items; ++i) {
        const ORDERDESC *item = DA_At<ORDERDESC>(seek.orderBy, i);
        std::optional<uint32_t> key;
        for (uint32_t k = 0; item->key && k < keys && !key; ++k)
            if (Key(keyset, k)->orderByMark == i + 1)
                key = k;
        if (key)
            columns.push_back({item->text, item->descending != 0, true, false, Key(keyset, *key)->sqlType, *key});
        else
            columns.push_back({item->text, item->descending != 0, false, item->notNull == 0,
                               static_cast<int16_t>(item->sqlType), keys + nonKeyItems++});
    }
    for (uint32_t k = 0; k < keys; ++k)
        if (Key(keyset, k)->orderByMark == 0)
            columns.push_back(
                {KS_ColumnRef(*Key(keyset, k), keyset->tableCount), false, true, false, Key(keyset, k)->sqlType, k});
    columns.resize(std::min<std::size_t>(columns.size(), seek.orderingColumns));
    return columns;
}

// Whether NULLs lie beyond every value in this direction.
bool NullsAhead(uint16_t orientation, bool descending, uint32_t collation)
{
    bool ahead;
    switch (collation) {
    case SQL_NC_HIGH: ahead = !descending; break;
    case SQL_NC_LOW: ahead = descending; break;
    case SQL_NC_START: ahead = false; break;
    default: ahead = true; break;  // SQL_NC_END
    }
    return orientation == SQL_FETCH_PRIOR ? !ahead : ahead;
}

// A condition of the seek being built: always false, always true, or a text
// with the seek positions of its markers in order.
struct Condition {
    enum Kind { False, True, Text } kind = False;
    std::string text;
    std::vector<uint32_t> params;

    static Condition Of(std::string t, std::vector<uint32_t> p = {}) { return {Text, std::move(t), std::move(p)}; }
};

// a OR b (parenthesised), or a AND b.  True absorbs a disjunction and
// false a conjunction; the other constant drops out.
Condition Join(const Condition &a, const Condition &b, bool disjunction)
{
    const Condition::Kind absorbing = disjunction ? Condition::True : Condition::False;
    if (a.kind == absorbing || b.kind == absorbing)
        return {absorbing, {}, {}};
    if (a.kind != Condition::Text)
        return b;
    if (b.kind != Condition::Text)
        return a;
    std::vector<uint32_t> params = a.params;
    params.insert(params.end(), b.params.begin(), b.params.end());
    if (disjunction)
        return Condition::Of("( " + a.text + " OR " + b.text + " )", std::move(params));
    return Condition::Of(a.text + " AND " + b.text, std::move(params));
}

Condition Or(const Condition &a, const Condition &b) { return Join(a, b, true); }
Condition And(const Condition &a, const Condition &b) { return Join(a, b, false); }

// The rows of one seek column that lie beyond the boundary row's value in
// the seek's direction, with (`inclusive`) or without the rows equal to it.
// A NULL boundary value is compared by where NULLs sort; NULLs count only on
// a column that may hold them.
Condition Beyond(const SeekColumn &column, uint32_t position, bool boundaryNull, const KsSeek &seek,
                 uint16_t orientation, bool inclusive)
{
    const bool nullsAhead = NullsAhead(orientation, column.descending, seek.nullCollation);
    const std::string isNull = column.ref + " IS NULL";
    if (boundaryNull) {
        // Equal rows are the NULLs; beyond them lie the values, when NULLs
        // come first in this direction.
        if (nullsAhead)
            return inclusive ? Condition::Of(isNull) : Condition{Condition::False, {}, {}};
        return inclusive ? Condition{Condition::True, {}, {}} : Condition::Of(column.ref + " IS NOT NULL");
    }
    const bool greater = column.descending == (orientation == SQL_FETCH_PRIOR);
    const std::string op = std::string(greater ? ">" : "<") + (inclusive ? "=" : "");
    Condition compare = Condition::Of(column.ref + " " + op + " ?", {position});
    if (column.nullable && nullsAhead)
        return Or(compare, Condition::Of(isNull));
    return compare;
}

// *ahead gets the application's markers that stand before the condition.
//
// The condition is nested so that the server can use it as a range of its
// leading column: c1 >= ?1 AND (c1 > ?1 OR (c2 >= ?2 AND (c2 > ?2 OR ...))),
// the last column compared strictly, or inclusively by the seek mode.
uint32_t SeekWhere(SCR_INFO *info, const KsSeek &seek, uint16_t orientation, int seekMode,
                   std::vector<uint32_t> &params, uint32_t *ahead)
{
    if (orientation != SQL_FETCH_NEXT && orientation != SQL_FETCH_PRIOR)
        return SCR_GENERAL_ERROR;
    if (const uint32_t rc = SCR_WherePlaceholder(info); rc != SCR_OK)
        return rc;
    *ahead = CountAround(*info).before;
    const std::vector<SeekColumn> columns = SeekColumns(seek);
    const auto isNull = [&](std::size_t j) {
        return columns[j].nullable && seek.boundaryNull && j < seek.boundaryNull->size() && (*seek.boundaryNull)[j];
    };
    Condition condition{Condition::False, {}, {}};
    // The leading column taken apart: its values beyond the boundary's
    // without the NULLs, or the NULLs alone.
    std::vector<SeekColumn> leading = columns;
    if (seek.nullPart == 1 && !leading.empty())
        leading[0].nullable = false;
    for (std::size_t j = columns.size(); j-- > 0;) {
        const auto position = static_cast<uint32_t>(j);
        if (j + 1 == columns.size()) {
            condition = Beyond(leading[j], position, isNull(j), seek, orientation,
                               seekMode >= KS_SEEK_INCLUSIVE_FIRST);
            continue;
        }
        condition = And(Beyond(leading[j], position, isNull(j), seek, orientation, true),
                        Or(Beyond(leading[j], position, isNull(j), seek, orientation, false), condition));
    }
    if (seek.nullPart == 2 && !columns.empty())
        condition = Condition::Of(columns[0].ref + " IS NULL");
    std::string text;
    switch (condition.kind) {
    case Condition::False: text = "1 = 0"; break;  // nothing lies beyond the boundary
    case Condition::True: text = "1 = 1"; break;
    default: text = condition.text; break;
    }
    params.insert(params.end(), condition.params.begin(), condition.params.end());
    std::string clause = (info->flags & SCR_HAS_WHERE) ? "" : " WHERE ";
    clause += "( " + text + " )";
    return Splice(info, clause);
}

// The select list of the seek: the keys, then the ORDER BY columns that
// are not keys and take part in the ordering.  The application's `total`
// markers keep their places around the seek's own (appMarkers), except those
// of the select list, which the seek replaces.
uint32_t SeekSql(SCR_INFO *info, const KsSeek &seek, uint16_t orientation, int seekMode,
                 std::vector<uint32_t> &params, uint32_t total, KsMarkers &appMarkers)
{
    if (const uint32_t rc = SCR_SelectListPlaceholder(info); rc != SCR_OK)
        return rc;
    const MarkersAround around = CountAround(*info);
    appMarkers.appBefore = around.before;
    appMarkers.appDropped = total > around.before + around.after ? total - around.before - around.after : 0;
    std::string list = KeyList(seek.keyset);
    for (const SeekColumn &column : SeekColumns(seek))
        if (!column.key)
            // An expression of a type not known is read as its text.
            list += ", " + KS_SeekReadForm(column.ref, column.sqlType ? column.sqlType : int16_t{SQL_NUMERIC});
    if (const uint32_t rc = Splice(info, list); rc != SCR_OK)
        return rc;
    if (const uint32_t rc = Analyse(info, info->text); rc != SCR_OK)
        return rc;
    // A backward seek reads the order reversed.  The condition comes last:
    // the grammar does not read every condition the seek writes.
    if (orientation == SQL_FETCH_PRIOR || orientation == SQL_FETCH_LAST)
        if (const uint32_t rc = SCR_OrderByReverse(info); rc != SCR_OK)
            return rc;
    if (const uint32_t rc = ApplyOrderAliases(info, seek.aliases); rc != SCR_OK)
        return rc;
    if (orientation == SQL_FETCH_FIRST || orientation == SQL_FETCH_LAST) {
        char *text = strdup(info->root->text);
        if (!text)
            return SCR_NO_MEMORY;
        std::free(info->text);
        info->text = text;
        return SCR_OK;
    }
    uint32_t ahead = 0;
    if (const uint32_t rc = SeekWhere(info, seek, orientation, seekMode, params, &ahead); rc != SCR_OK)
        return rc;
    if (ahead != appMarkers.appBefore) {
        // Markers between the select list and the condition (in FROM) come
        // ahead of the seek's; together with dropped select-list markers
        // their values could not be told apart in one parameter row.
        if (appMarkers.appDropped != 0)
            return KS_NOT_CAPABLE;
        appMarkers.appBefore = ahead;
    }
    return SCR_OK;
}

// The statement with the key ORDER BY, analysed again into `out`.
uint32_t OrderedByKeys(const char *sql, const KSD *keyset, uint32_t maxOrderByColumns, SCR_INFO *out)
{
    if (!sql || !keyset)
        return SCR_GENERAL_ERROR;
    Analysis first;
    if (const uint32_t rc = Analyse(&first.info, sql); rc != SCR_OK)
        return rc;
    if (const uint32_t rc = KS_OrderByKeys(&first.info, keyset, maxOrderByColumns); rc != SCR_OK)
        return rc;
    return Analyse(out, first.info.text);
}

}  // namespace

bool KS_SeekReadsText(int16_t sqlType)
{
    switch (sqlType) {
    case SQL_DATE:
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return true;
    default:
        return false;
    }
}

std::string KS_ReadForm(std::string_view ref, int16_t sqlType)
{
    switch (sqlType) {
    case SQL_TIME:
    case SQL_TYPE_TIME:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    // An interval's text carries one sign for the whole ("-0 00:00:01"),
    // which the server reads as a sign of the days alone.
    case SQL_INTERVAL_YEAR_TO_MONTH:
    case SQL_INTERVAL_DAY_TO_SECOND:
        return "varchar(" + std::string(ref) + ")";
    // A BYTE(n) value reads padded to n bytes: the seek compares with the
    // bytes the row holds.
    case SQL_BINARY:
        return "varbyte(" + std::string(ref) + ")";
    default:
        return std::string(ref);
    }
}

std::string KS_SeekReadForm(std::string_view ref, int16_t sqlType)
{
    return KS_SeekReadsText(sqlType) ? "varchar(" + std::string(ref) + ")" : KS_ReadForm(ref, sqlType);
}

std::string KS_ColumnRef(const COLDESC &column, uint8_t tableCount)
{
    std::string ref;
    if (tableCount > 1) {
        if (column.alias[0])
            ref = std::string(column.alias) + ".";
        else if (column.schema[0])
            ref = std::string(column.schema) + "." + column.table + ".";
        else if (column.table[0])
            ref = std::string(column.table) + ".";
    }
    return ref + column.column;
}

uint32_t KS_OrderByKeys(SCR_INFO *info, const KSD *keyset, uint32_t maxOrderByColumns)
{
    if (!info || !keyset)
        return SCR_GENERAL_ERROR;
    if (const uint32_t rc = SCR_OrderByPlaceholder(info); rc != SCR_OK)
        return rc;
    const bool hadOrderBy = (info->flags & SCR_HAS_ORDER_BY) != 0;
    uint32_t itemCount = 0;
    if (hadOrderBy) {
        DA_ARRAY *items = DA_Create(sizeof(ORDERDESC));
        if (!items)
            return SCR_NO_MEMORY;
        const uint32_t rc = SCR_OrderByGet(info, items);
        itemCount = items->count;
        DA_Destroy(&items, nullptr);
        if (rc != SCR_OK)
            return rc;
    }
    std::string keys;
    uint32_t added = 0;
    for (uint32_t i = 0; i < KeyCount(keyset); ++i) {
        const COLDESC *key = Key(keyset, i);
        if (key->orderByMark != 0)
            continue;
        if (maxOrderByColumns != 0 && itemCount + added >= maxOrderByColumns)
            break;
        if (itemCount || added)
            keys += ", ";
        keys += KS_ColumnRef(*key, keyset->tableCount);
        ++added;
    }
    return Splice(info, !hadOrderBy && added ? " ORDER BY " + keys : keys);
}

uint32_t KS_KeysetSql(SCR_INFO *info, const KSD *keyset)
{
    if (!info || KeyCount(keyset) == 0)
        return SCR_GENERAL_ERROR;
    if (const uint32_t rc = SCR_SelectListPlaceholder(info); rc != SCR_OK)
        return rc;
    return Splice(info, KeyList(keyset));
}

uint32_t KS_WhereByKeys(SCR_INFO *info, const KSD *keyset, uint32_t n)
{
    if (!info || KeyCount(keyset) == 0 || n == 0)
        return SCR_GENERAL_ERROR;
    if (const uint32_t rc = SCR_WherePlaceholder(info); rc != SCR_OK)
        return rc;
    std::string clause = (info->flags & SCR_HAS_WHERE) ? "( " : " WHERE ( ";
    if (KeyCount(keyset) == 1) {
        // One key column: a list, which the server looks up as one set
        // instead of planning one alternative per row.
        clause += KS_ColumnRef(*Key(keyset, 0), keyset->tableCount) + " IN ( ?";
        for (uint32_t row = 1; row < n; ++row)
            clause += ", ?";
        clause += " ) )";
        return Splice(info, clause);
    }
    std::string group;
    for (uint32_t i = 0; i < KeyCount(keyset); ++i) {
        if (i)
            group += " AND ";
        group += KS_ColumnRef(*Key(keyset, i), keyset->tableCount) + " = ?";
    }
    for (uint32_t row = 0; row < n; ++row) {
        if (row)
            clause += " OR ";
        clause += group;
    }
    clause += " )";
    return Splice(info, clause);
}

uint32_t KS_WhereByKeyRange(SCR_INFO *info, const KSD *keyset)
{
    if (!info || KeyCount(keyset) != 1)
        return SCR_GENERAL_ERROR;
    if (const uint32_t rc = SCR_WherePlaceholder(info); rc != SCR_OK)
        return rc;
    std::string clause = (info->flags & SCR_HAS_WHERE) ? "( " : " WHERE ( ";
    clause += KS_ColumnRef(*Key(keyset, 0), keyset->tableCount) + " BETWEEN ? AND ? )";
    return Splice(info, clause);
}

uint32_t KS_CountMarkers(std::string_view text)
{
    uint32_t count = 0;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            // A doubled quote closes and opens again: the count is the same.
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (const size_t comment = sql_comment_length(text.substr(i))) {
            i += comment - 1;
        } else if (c == '?') {
            ++count;
        }
    }
    return count;
}

uint32_t KS_KeysetStatement(const char *sql, const KSD *keyset, uint32_t maxOrderByColumns, std::string &out,
                            KsMarkers *markers, const KsOrderAliases *aliases)
{
    Analysis analysis;
    uint32_t rc = OrderedByKeys(sql, keyset, maxOrderByColumns, &analysis.info);
    const uint32_t total = rc == SCR_OK ? CountAround(analysis.info).before : 0;
    if (rc == SCR_OK)
        rc = ApplyOrderAliases(&analysis.info, aliases);
    if (rc == SCR_OK)
        rc = KS_KeysetSql(&analysis.info, keyset);
    if (rc != SCR_OK)
        return rc;
    if (markers) {
        const MarkersAround kept = CountAround(analysis.info);
        markers->appBefore = kept.before;
        markers->appDropped = total - kept.before - kept.after;
    }
    out = analysis.info.text;
    return SCR_OK;
}

uint32_t KS_RefetchStatement(const char *sql, const KSD *keyset, uint32_t maxOrderByColumns, uint32_t n,
                             std::string &out, KsMarkers *markers, const std::vector<std::string> *extra,
                             bool keysListed, bool range)
{
    Analysis analysis;
    uint32_t rc = OrderedByKeys(sql, keyset, maxOrderByColumns, &analysis.info);
    if (rc == SCR_OK)
        rc = range ? KS_WhereByKeyRange(&analysis.info, keyset) : KS_WhereByKeys(&analysis.info, keyset, n);
    if (rc != SCR_OK)
        return rc;
    // The key markers come at the start of the WHERE clause: the
    // application's markers before it (select list, joins, derived tables)
    // stay ahead of them.
    const uint32_t before = CountAround(analysis.info).before;
    if (const uint32_t rc2 = Analyse(&analysis.info, analysis.info.text); rc2 != SCR_OK)
        return rc2;
    if (const uint32_t rc2 = SelectListWithKeys(&analysis.info, keyset, extra, keysListed); rc2 != SCR_OK)
        return rc2;
    if (markers)
        *markers = {before, 0};
    out = analysis.info.text;
    return SCR_OK;
}

uint32_t KS_StaticStatement(const char *sql, const KSD *keyset, uint32_t maxOrderByColumns, std::string &out,
                            const std::vector<std::string> *extra)
{
    Analysis analysis;
    uint32_t rc = OrderedByKeys(sql, keyset, maxOrderByColumns, &analysis.info);
    if (rc == SCR_OK)
        rc = SelectListWithKeys(&analysis.info, keyset, extra);
    if (rc == SCR_OK)
        out = analysis.info.text;
    return rc;
}

uint32_t KS_KeyRefetchStatement(const char *sql, const KSD *keyset, uint32_t maxOrderByColumns, uint32_t n,
                                std::string &out, const KsOrderAliases *aliases)
{
    std::string keysetSql;
    if (const uint32_t rc = KS_KeysetStatement(sql, keyset, maxOrderByColumns, keysetSql); rc != SCR_OK)
        return rc;
    Analysis analysis;
    uint32_t rc = Analyse(&analysis.info, keysetSql);
    if (rc == SCR_OK)
        rc = ApplyOrderAliases(&analysis.info, aliases);
    if (rc == SCR_OK)
        rc = KS_WhereByKeys(&analysis.info, keyset, n);
    if (rc == SCR_OK)
        out = analysis.info.text;
    return rc;
}

bool KS_SeekSplitsNulls(const KsSeek &seek, uint16_t orientation)
{
    if (orientation != SQL_FETCH_NEXT && orientation != SQL_FETCH_PRIOR)
        return false;
    const std::vector<SeekColumn> columns = SeekColumns(seek);
    if (columns.empty() || !columns[0].nullable)
        return false;
    if (seek.boundaryNull && !seek.boundaryNull->empty() && (*seek.boundaryNull)[0])
        return false;
    return NullsAhead(orientation, columns[0].descending, seek.nullCollation);
}

std::vector<uint32_t> KS_SeekOrderMap(const KsSeek &seek)
{
    std::vector<uint32_t> map;
    for (const SeekColumn &column : SeekColumns(seek))
        map.push_back(column.boundaryColumn);
    return map;
}

int KS_BoundaryRow(uint16_t orientation, int seekMode)
{
    const bool next = orientation == SQL_FETCH_NEXT;
    const bool otherRow = seekMode == 1 || seekMode == 3;
    return next != otherRow ? 1 : 0;
}


uint32_t KS_SeekStatement(const char *sql, const KsSeek &seek, uint32_t maxOrderByColumns, uint16_t orientation,
                          int seekMode, std::string &out, std::vector<uint32_t> *params, KsMarkers *appMarkers)
{
    if (!seek.keyset || KeyCount(seek.keyset) == 0)
        return SCR_GENERAL_ERROR;
    Analysis analysis;
    if (const uint32_t rc = OrderedByKeys(sql, seek.keyset, maxOrderByColumns, &analysis.info); rc != SCR_OK)
        return rc;
    std::vector<uint32_t> markers;
    KsMarkers app;
    if (const uint32_t rc = SeekSql(&analysis.info, seek, orientation, seekMode, markers, KS_CountMarkers(sql), app);
        rc != SCR_OK)
        return rc;
    if (appMarkers)
        *appMarkers = app;
    out = analysis.info.text;
    if (params)
        *params = std::move(markers);
    return SCR_OK;
}
