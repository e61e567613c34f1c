// The analysis behind prepare: which cursor a statement gets.
//
// A statement prepared with a scrollable cursor (or forward-only with one of
// the column-description options) is parsed with the library's grammar
// before it first runs.  A SELECT has its tables checked against the
// catalog, its ORDER BY items and key columns found and, where needed, its
// select list completed; then the requested cursor is accepted, refused with
// a specific error, or downgraded to a static read-only cursor on the agent
// statement, which the driver core reads back and reports as an option
// change.  A statement whose rows no key identifies one by one (DISTINCT
// rows, aggregates, a statement the grammar does not know) scrolls its real
// rows as a static cursor rather than pretending to be keyset-driven.
//
// A cursor whose rows the library can change (one table, keys) keeps the
// concurrency asked for; every other scrollable cursor is served read-only.

#include "scrs/scs_object.h"

#include "drv_ingii/statement.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/convert.h"
#include "drv_ingii/env.h"
#include "drv_ingii/statement.h"
#include "shared/optable.h"
#include "drv_ingii/transaction.h"
#include "shared/column_info.h"
#include "shared/dataset.h"
#include "shared/rowset.h"
#include "scrs/sql/da_array.h"
#include "scrs/keys/ks_keys.h"
#include "scrs/sql/pt_node.h"
#include "scrs/sql/scr_analysis.h"
#include "scrs/scs_catalog.h"
#include "scrs/scs_selectlist.h"
#include "scrs/cache/ss.h"
#include "util/log.h"
#include "util/strutil.h"

#include <sqlext.h>

#include <cstring>

namespace {

constexpr uint32_t kInfoCursorType = 0x32030006;
constexpr uint32_t kInfoConcurrency = 0x32030007;
// Statement option 1050 at 2: the select list is typed from the table columns.
constexpr uint32_t kSelectListTyped = 2;

// Flags a new analysis leaves alone: those the agent keeps in the head for
// its own options, and the mark of parameters the application handed in,
// which may come before the prepare.
constexpr uint16_t kKeptFlags = 0x0001 | 0x0040 | 0x0100 | kScsHeldParams;

bool IsKeysetOrDynamic(const SCS_CURSOR &c)
{
    return c.cursorType == SQL_CURSOR_KEYSET_DRIVEN || c.cursorType == SQL_CURSOR_DYNAMIC;
}

bool IsMixed(const SCS_CURSOR &c) { return c.cursorType == SQL_CURSOR_KEYSET_DRIVEN && c.keysetSize > 0; }

bool StartsWithSelect(const char *sql)
{
    while (sql && (*sql == ' ' || *sql == '\t' || *sql == '\r' || *sql == '\n'))
        ++sql;
    return sql && keyword_match("SELECT", sql) != nullptr;
}

// An UPDATE or DELETE that may end in WHERE CURRENT OF: worth parsing.
bool MayBePositioned(const char *sql)
{
    while (*sql == ' ' || *sql == '\t' || *sql == '\r' || *sql == '\n')
        ++sql;
    if (!keyword_match("UPDATE", sql) && !keyword_match("DELETE", sql))
        return false;
    for (const char *p = sql; *p; ++p)
        if (keyword_match("CURRENT", p))
            return true;
    return false;
}

// A positioned statement is analysed for its kind, table and cursor name;
// whatever else the statement is, it runs as prepared.
uint32_t AnalysePositioned(ScsObject &o, const char *sql)
{
    o.cursor->flags |= kScsAnalysed;
    o.stmtText = sql;
    if (SCR_AnalyseSQL(&o.info[0], sql, 1, static_cast<int32_t>(o.noCatalog)) != kScsOk)
        o.info[0].kind = SCR_KIND_OTHER;
    return kScsOk;
}

// A fresh array in place of the one the holder had.
bool Renew(DA_ARRAY **holder, uint32_t elementSize, void (*freeElement)(void *))
{
    DA_Destroy(holder, freeElement);
    *holder = DA_Create(elementSize);
    return *holder != nullptr;
}

uint32_t SetOption(const ScsObject &o, uint32_t info, uint32_t value)
{
    const uint32_t rc = OpCall<OpSlot::DRV_SetInfo>(*o.lower, o.stmtHandle, info, &value);
    return rc == kScsOptionChanged ? kScsOk : rc;
}

// Another concurrency on the agent statement than the one asked for.
uint32_t GrantConcurrency(ScsObject &o, uint32_t concurrency)
{
    SCS_CURSOR &c = *o.cursor;
    if (c.concurrency == concurrency)
        return kScsOk;
    if (SetOption(o, kInfoConcurrency, concurrency) != kScsOk) {
        log_debug("scs_p_ChangeCursorType: Couldn't switch to concurrency %u", concurrency);
        return kScsNotCapable;
    }
    log_debug("scs_p_ChangeCursorType: Switched to concurrency %u", concurrency);
    c.concurrency = concurrency;
    c.flags |= kCursorDowngraded;
    return kScsOk;
}

uint32_t ReadOnlyConcurrency(ScsObject &o) { return GrantConcurrency(o, SQL_CONCUR_READ_ONLY); }

// What the select-list and key work needs of the object.
struct Work {
    explicit Work(ScsObject &o)
        : catalog(*o.lower, o.aux1)
    {
        AgentConn *conn = AgentFindConn(o.connHandle);
        select.catalog = &catalog;
        select.rules = ScsIdentRules{o.quote, o.identCase, o.quotedIdentCase, o.catalogText != 0};
        select.userName = o.userName;
        select.dbmsName = o.dbmsName;
        select.keyColumns = o.cursor->option1054 != 0;
        select.info = &o.info[0];
        select.tables = o.tables;
        select.keyset = o.keyset;
        select.selectList = o.selectList;
        select.tableColumns = o.tableColumns;
        select.orderBy = o.orderBy;
        select.orderAliases = &o.orderAliases;
        keys.catalog = &catalog;
        keys.keyCache = conn ? conn->scsKeyCache : nullptr;
        keys.quote = o.quote;
    }
    // The arrays are replaced while the analysis runs.
    void Refresh(const ScsObject &o)
    {
        select.tables = o.tables;
        select.selectList = o.selectList;
        select.tableColumns = o.tableColumns;
        select.orderBy = o.orderBy;
    }

    ScsLowerCatalog catalog;
    ScsSelect select;
    KsKeyContext keys;
};

uint32_t AllocAux(ScsObject &o, uint32_t *aux)
{
    if (*aux != 0)
        return kScsOk;
    return OpCall<OpSlot::DRV_AllocStmt>(*o.lower, o.connHandle, aux) == kScsOk ? kScsOk : kScsGeneral;
}

// The first column of `columns` with the key's column name and, where the
// key names them, its table and schema.
const COLDESC *SelectColFind(const DA_ARRAY *columns, const char *column, const char *table, const char *schema)
{
    for (uint32_t i = 0; columns && i < columns->count; ++i) {
        const COLDESC *c = DA_At<COLDESC>(columns, i);
        if (std::strcmp(c->column, column) == 0 && (!table[0] || std::strcmp(c->table, table) == 0) &&
            (!schema[0] || std::strcmp(c->schema, schema) == 0))
            return c;
    }
    return nullptr;
}

// The type of an ORDER BY item that stands for an expression of the select
// list, as the prepared statement describes that result column; left
// unknown (0) when stars in the select list leave its column unknown.
void DescribedType(ScsObject &o, ORDERDESC *item)
{
    DA_ARRAY *items = DA_Create(sizeof(COLDESC));
    bool stars = !items || SCR_SelectItemsGet(&o.info[0], items) != kScsOk;
    for (uint32_t i = 0; !stars && i < items->count; ++i) {
        const uint32_t kind = DA_At<COLDESC>(items, i)->itemKind;
        stars = kind == COLDESC_STAR || kind == COLDESC_TABLE_STAR;
    }
    DA_Destroy(&items, nullptr);
    uint16_t count = 0;
    ColumnInfo *columns = nullptr;
    if (!stars && OpCall<OpSlot::DRV_DescribeCols>(*o.lower, o.stmtHandle, &count, &columns) == kScsOk &&
        item->selectItem >= 1 && item->selectItem <= count) {
        const ColumnInfo &column = columns[item->selectItem - 1];
        item->sqlType = static_cast<uint16_t>(column.sqlType);
        item->columnSize = column.columnSize;
        item->decimalDigits = column.decimalDigits;
        item->notNull = (column.nullable & kNullabilityMask) == SQL_NO_NULLS;
    }
    ColumnInfoFree(columns, count);
}

// Nothing of the rows of an earlier statement stays.
void ResetResults(ScsObject &o)
{
    o.updFlags = kScsNotSelect;
    o.mixedState = kScsWindowNone;
    KSD_Reset(o.keyset);
    SS_Reset(o.staticCache);
    o.staticKeyColumns = 0;
    o.staticExactColumns = 0;
    o.staticChanged.clear();
    o.shownValues.clear();
    o.rekeyed.clear();
    scs_p_ForgetOwnChanges(&o);
    o.fetchedRows = 0;
    o.staticAdded.clear();
    CursorResetPosition(o.cursor);
    if (o.valuesCache)
        DatasetFree(o.valuesCache);
}

// A statement the grammar does not know but the agent prepared runs as the
// agent prepared it; one that returns rows scrolls them from the static
// cache, like any SELECT.
uint32_t Unparsed(ScsObject &o)
{
    uint16_t count = 0;
    ColumnInfo *columns = nullptr;
    const uint32_t rc = OpCall<OpSlot::DRV_DescribeCols>(*o.lower, o.stmtHandle, &count, &columns);
    ColumnInfoFree(columns, count);
    o.info[0].kind = rc == kScsOk && count > 0 ? SCR_KIND_SELECT : SCR_KIND_OTHER;
    ResetResults(o);
    return o.cursor->cursorType == SQL_CURSOR_FORWARD_ONLY ? kScsOk : scs_p_ChangeCursorType(&o);
}

// The columns of every table of the statement (long ones left out with
// skipLong) into the cursor's table columns.
uint32_t TableColumns(ScsObject &o, Work &w, bool skipLong)
{
    if (!Renew(&o.tableColumns, sizeof(COLDESC), nullptr))
        return kScsNoMemory;
    w.Refresh(o);
    const auto *tables = static_cast<const TBLREF *>(o.tables->data);
    const uint32_t rc = scs_p_GetTblColDescs(w.select, tables, o.tables->count, skipLong, o.tableColumns);
    if (rc != kScsOk)
        log_debug("scs_p_GetTblColDescs failed");
    return rc;
}

// The long columns out of the table columns, as TableColumns leaves them
// out with skipLong.
void DropLongColumns(DA_ARRAY *columns)
{
    for (uint32_t c = columns ? columns->count : 0; c-- > 0;) {
        const int16_t type = DA_At<COLDESC>(columns, c)->sqlType;
        if (type == SQL_WLONGVARCHAR || type == SQL_LONGVARBINARY || type == SQL_LONGVARCHAR)
            DA_Remove(columns, c, nullptr);
    }
}

// What writing each result column comes to, for a cursor that changes
// rows, by the table columns (long ones too).  Without it (the statement
// could not be read again) the columns are described as the agent has them.
void WriteTraits(ScsObject &o)
{
    o.writeTraits.clear();
    DA_ARRAY *items = nullptr;
    if (scs_p_ResultItems(&o, &items) != kScsOk) {
        log_debug("scs_p_ResultItems failed: result columns described without their write traits");
        return;
    }
    ScsSelect select;
    select.rules = ScsIdentRules{o.quote, o.identCase, o.quotedIdentCase, o.catalogText != 0};
    select.tableColumns = o.tableColumns;
    for (uint32_t i = 0; i < items->count; ++i)
        o.writeTraits.push_back(scs_p_ItemWriteTrait(select, *DA_At<COLDESC>(items, i)));
    DA_Destroy(&items, nullptr);
    if (!o.writeTraits.empty())
        o.cursor->flags |= kScsWriteTraits;
}

// The statement's select list, stars spelled out, into the cursor's.
uint32_t SelectList(ScsObject &o, Work &w)
{
    if (!Renew(&o.selectList, sizeof(COLDESC), nullptr))
        return kScsNoMemory;
    w.Refresh(o);
    const uint32_t rc = scs_p_SelectColsGet(w.select, o.selectList, nullptr);
    if (rc != kScsOk)
        log_debug("scs_p_SelectColsGet failed");
    return rc;
}

// Forward-only with a column-description option: the keys, the table
// columns and the completed select list, rewritten on the agent when keys
// were added or stars spelled out.
uint32_t DescribeColumns(ScsObject &o, Work &w)
{
    KSD *keyset = o.keyset;
    keyset->tableCount = static_cast<uint8_t>(o.tables->count);
    if (!Renew(&keyset->keyDescs, sizeof(COLDESC), nullptr))
        return kScsNoMemory;
    const auto *tables = static_cast<const TBLREF *>(o.tables->data);
    uint32_t rc = KS_GetKeyColDescs_PKeys(w.keys, keyset, tables, o.tables->count, nullptr);
    if (rc != kScsOk)
        rc = KS_GetKeyColDescs(w.keys, keyset, o.tables);
    if (rc != kScsOk && rc != KS_NO_KEY) {
        log_debug("ks_GetKeyColDescs_PKeys failed");
        return rc;
    }
    if ((rc = TableColumns(o, w, false)) != kScsOk || (rc = SelectList(o, w)) != kScsOk)
        return rc;
    if ((rc = scs_p_SelectCol_ColDescComplete(w.select)) != kScsOk) {
        log_debug("scs_p_SelectCol_ColDescComplete failed");
        return rc;
    }
    uint32_t rewritten = 0;
    if ((rc = scs_p_SelListAddKeysnXpandWC(w.select, &rewritten)) != kScsOk) {
        log_debug("scs_p_SelListAddKeysnXpandWC failed");
        return rc;
    }
    if (rewritten) {
        if ((rc = ScsPrepareServerText(*o.lower, o.stmtHandle, o.info[0].text)) != kScsOk)
            return rc;
        o.preparedText = o.info[0].text;
    }
    o.cursor->flags |= kScsSelectListKnown;
    return kScsOk;
}

// The table columns (long ones too: the seeks compare the ORDER BY columns,
// whatever their type) and, when asked for, the typed select list of a
// cursor that finds its rows by seeks (dynamic, mixed).
uint32_t ValueColumns(ScsObject &o, Work &w)
{
    if (const uint32_t rc = TableColumns(o, w, false); rc != kScsOk)
        return rc;
    if (o.cursor->option1050 != kSelectListTyped)
        return kScsOk;
    if (const uint32_t rc = SelectList(o, w); rc != kScsOk)
        return rc;
    if (!o.paramTypesMark)
        return kScsOk;
    // Column items take the catalog's names (and with them their types);
    // an expression has no table column to take a type from.
    scs_p_SelectCol_ColDescComplete(w.select);
    for (uint32_t i = 0; i < o.selectList->count; ++i) {
        COLDESC *item = DA_At<COLDESC>(o.selectList, i);
        if (item->sqlType != 0 || item->itemKind == COLDESC_EXPRESSION)
            continue;
        const COLDESC *column = SelectColFind(o.tableColumns, item->column, item->table, item->schema);
        if (!column)
            return kScsGeneral;
        item->sqlType = column->sqlType;
        item->columnSize = column->columnSize;
        item->decimalDigits = column->decimalDigits;
    }
    return kScsOk;
}

// Whether an output column of the select list takes the name of a key
// column it is not (SELECT v AS id, or SELECT id, v AS id): the statements
// the cursor makes of the application's name the key and order by it,
// and the server would read such a name as the output column.
bool AliasHidesKey(ScsObject &o)
{
    const DA_ARRAY *keys = o.keyset ? o.keyset->keyDescs : nullptr;
    if (!keys || keys->count == 0)
        return false;
    DA_ARRAY *aliases = DA_Create(sizeof(SCR_ALIAS));
    if (!aliases || SCR_SelectAliasesGet(&o.info[0], aliases) != kScsOk) {
        DA_Destroy(&aliases, nullptr);
        return false;
    }
    const ScsIdentRules rules{o.quote, o.identCase, o.quotedIdentCase, o.catalogText != 0};
    bool hides = false;
    for (uint32_t a = 0; a < aliases->count && !hides; ++a) {
        const SCR_ALIAS &alias = *DA_At<SCR_ALIAS>(aliases, a);
        for (uint32_t k = 0; k < keys->count && !hides; ++k) {
            const COLDESC &key = *DA_At<COLDESC>(keys, k);
            if (!scs_p_IdentEqual(alias.name, key.column, rules))
                continue;
            hides = alias.item.itemKind != COLDESC_COLUMN || !scs_p_IdentEqual(alias.item.column, key.column, rules);
        }
    }
    DA_Destroy(&aliases, nullptr);
    return hides;
}

// The analysis of a SELECT on a cursor that asked for it.
uint32_t AnalyseSelect(ScsObject &o)
{
    SCS_CURSOR &c = *o.cursor;
    SCR_INFO &info = o.info[0];
    o.updFlags = info.flags;

    if ((info.flags & SCR_HAS_OUTER_JOIN) && IsKeysetOrDynamic(c))
        return kScsOuterJoin;
    if (c.cursorType == SQL_CURSOR_KEYSET_DRIVEN)
        if (const uint32_t rc = scs_p_KeysetRestriction(&o))
            return rc;

    if (!Renew(&o.tables, sizeof(TBLREF), SCR_TblRefFree))
        return kScsNoMemory;
    if (const uint32_t rc = SCR_TablesGet(&info, o.tables, static_cast<int32_t>(o.noCatalog))) {
        log_debug("SCR_TablesGet failed");
        return rc;
    }

    // Rows that stand for several table rows, or for none (no table at all),
    // or the rows of a derived table or of a UNION have no key: such a
    // statement scrolls as static.  A dynamic cursor still refuses GROUP BY
    // as a keyset-driven one does.
    if (IsKeysetOrDynamic(c) &&
        (o.tables->count == 0 ||
         (info.flags & (SCR_HAS_DISTINCT | SCR_HAS_AGGREGATE | SCR_HAS_DERIVED_TABLE | SCR_HAS_UNION)))) {
        if (c.cursorType == SQL_CURSOR_DYNAMIC && (info.flags & SCR_HAS_GROUP_BY))
            return kScsGroupBy;
        if (const uint32_t rc = scs_p_ChangeCursorType(&o))
            return rc;
    }
    // A read-only static cursor scrolls the cached rows as the agent
    // returns them; it needs nothing of the catalog.
    if (c.cursorType == SQL_CURSOR_STATIC && !scs_p_StaticChangesRows(&o))
        return ReadOnlyConcurrency(o);

    Work w(o);
    if (const uint32_t rc = scs_p_GetTblDescs(w.select, o.tables)) {
        // The server prepared the statement, so the table is there; one the
        // catalog does not show (a partition of a partitioned table) has no
        // key to be found: the statement scrolls as static.
        if (rc != SCS_TABLE_NOT_FOUND)
            return rc;
        return c.cursorType == SQL_CURSOR_FORWARD_ONLY ? kScsOk : scs_p_ChangeCursorType(&o);
    }

    if (c.cursorType != SQL_CURSOR_FORWARD_ONLY) {
        if (!Renew(&o.orderBy, sizeof(ORDERDESC), nullptr))
            return kScsNoMemory;
        w.Refresh(o);
        // An ORDER BY item that is an expression (by its position in the
        // select list, or an alias of one with parameters) is as one the
        // grammar does not read: the statement scrolls as static and
        // read-only, as written (01S02).
        if (const uint32_t rc = scs_p_OrderByItemsGet(w.select, &o.updFlags))
            return rc == SCS_ORDER_BY_EXPRESSION ? scs_p_ChangeCursorType(&o) : rc;
        if (o.updFlags & SCR_ORDER_BY_NUMBER) {
            if (const uint32_t rc = SCR_OrderByNumbersToNames(&info, o.orderBy))
                return rc;
            o.stmtText = info.root && info.root->text ? info.root->text : o.stmtText;
        }
    }

    if (c.cursorType == SQL_CURSOR_FORWARD_ONLY)
        return DescribeColumns(o, w);

    // Seeks compare ORDER BY items that are not keys by their column types.
    if (c.cursorType == SQL_CURSOR_DYNAMIC || IsMixed(c))
        if (const uint32_t rc = ValueColumns(o, w))
            return rc;

    // Keys identify the rows of keyset-driven, mixed and dynamic cursors;
    // a statement whose tables have none scrolls as static.
    if (const uint32_t rc = KS_GetKeyColDescs(w.keys, o.keyset, o.tables); rc != kScsOk) {
        const uint32_t downgraded = rc == KS_NO_KEY ? scs_p_ChangeCursorType(&o) : rc;
        if (downgraded != kScsOk)
            log_debug("KS_GetKeyColDescs failed");
        return downgraded;
    }
    // Rows whose key the select list hides behind another output column's
    // name cannot be named again by it: they scroll as static.
    if (AliasHidesKey(o))
        return scs_p_ChangeCursorType(&o);
    if (c.cursorType == SQL_CURSOR_DYNAMIC || IsMixed(c))
        if (const uint32_t rc = scs_p_OrderingColumns(&o))
            return rc;
    if (o.updFlags & SCR_HAS_ORDER_BY)
        scs_p_MarkOrderByKeys(w.select);
    // Keyset-driven, mixed, dynamic and static cursors over the rows of one
    // table change them under lock or values concurrency (the lock statement sets
    // a table column to itself), and a dynamic cursor that records row
    // versions under row-version concurrency too; any other cursor asked
    // for row versions compares values instead.  Everything else is
    // read-only.  A lock cursor in autocommit mode compares instead
    // (scs_p_LockOutsideTransaction).
    const bool versioned = c.cursorType == SQL_CURSOR_DYNAMIC && c.rowVersions && o.rowVersion.sideStmt;
    if (scs_p_NotUpdatableReason(&o) != kScsOk || c.concurrency == SQL_CONCUR_READ_ONLY)
        return ReadOnlyConcurrency(o);
    bool relaxed = false;
    if (const uint32_t rc = scs_p_LockOutsideTransaction(&o, &relaxed); rc != kScsOk)
        return rc;
    if (c.concurrency == SQL_CONCUR_ROWVER && !versioned)
        if (const uint32_t rc = GrantConcurrency(o, SQL_CONCUR_VALUES); rc != kScsOk)
            return rc;
    if (c.concurrency != SQL_CONCUR_LOCK && c.concurrency != SQL_CONCUR_VALUES && c.concurrency != SQL_CONCUR_ROWVER)
        return ReadOnlyConcurrency(o);
    // Dynamic and mixed cursors read the table columns for their seeks.
    const bool seeks = c.cursorType == SQL_CURSOR_DYNAMIC || IsMixed(c);
    if (!seeks)
        if (const uint32_t rc = TableColumns(o, w, false); rc != kScsOk)
            return rc;
    WriteTraits(o);
    if (!seeks)
        DropLongColumns(o.tableColumns);
    return kScsOk;
}

// A dynamic cursor with row versions keeps them through a side connection
// of its own, opened afresh when the cursor type was changed; its rows of
// an earlier execution are dropped.
uint32_t RowVersionConnection(ScsObject &o)
{
    SCS_CURSOR &c = *o.cursor;
    const bool changed = (c.flags & kCursorSetType) != 0;
    c.flags &= static_cast<uint16_t>(~kCursorSetType);
    if (c.cursorType != SQL_CURSOR_DYNAMIC || !c.rowVersions)
        return kScsOk;
    if (!o.rowVersion.sideConn || changed)
        if (const uint32_t rc = rvc_Attach(&o); rc != kScsOk)
            return rc;
    return rvc_DeleteCursorRows(&o);
}

}  // namespace

uint32_t scs_p_PrepareCursor(ScsObject *o, const char *sql, bool serverText)
{
    if (!o || !sql)
        return kScsGeneral;
    // The library reads and rewrites the statement as server text.
    std::string server;
    if (!serverText && ScsNarrowIsCodePage()) {
        server = ScsServerTextOf(sql);
        sql = server.c_str();
    }
    SCS_CURSOR &c = *o->cursor;
    // Parameters held for an earlier statement do not belong to one without
    // markers, nor to the statements the cursor makes of it.
    if (!(o->stmt->parsed.flags & kParsedHasMarkers))
        c.flags &= static_cast<uint16_t>(~kScsHeldParams);
    if (c.flags & kScsAnalysed)
        scs_p_AnalysisReset(o);
    // A forward-only cursor changes no row and locks none (SQLSetPos only
    // positions it on a row of its rowset): whatever concurrency was asked,
    // it is read-only, and the application learns so (01S02).
    if (c.cursorType == SQL_CURSOR_FORWARD_ONLY && c.concurrency != SQL_CONCUR_READ_ONLY)
        if (const uint32_t rc = ReadOnlyConcurrency(*o); rc != kScsOk)
            return rc;
    const bool option = c.option1052 != 0 || c.option1054 != 0;
    if (c.cursorType == SQL_CURSOR_FORWARD_ONLY && (!option || !StartsWithSelect(sql)))
        return MayBePositioned(sql) ? AnalysePositioned(*o, sql) : kScsOk;
    if (c.cursorType != SQL_CURSOR_FORWARD_ONLY && !IsKeysetOrDynamic(c) && c.cursorType != SQL_CURSOR_STATIC)
        return kScsOk;
    c.flags |= kScsAnalysed;

    if (AllocAux(*o, &o->aux1) != kScsOk || AllocAux(*o, &o->aux2) != kScsOk)
        return kScsGeneral;
    if (const uint32_t rc = RowVersionConnection(*o); rc != kScsOk)
        return rc;
    o->stmtText = sql;

    SCR_INFO &info = o->info[0];
    if (const uint32_t rc = SCR_AnalyseSQL(&info, sql, 0, static_cast<int32_t>(o->noCatalog))) {
        log_debug("SCR_AnalyseSQL failed: %s", sql);
        log_debug("%s", info.error ? info.error : "");
        log_debug("%s", info.text ? info.text : "");
        return rc == SCR_SYNTAX_ERROR ? Unparsed(*o) : rc;
    }

    if (info.kind != SCR_KIND_POSITIONED_DELETE && info.kind != SCR_KIND_POSITIONED_UPDATE)
        ResetResults(*o);

    switch (info.kind) {
    case SCR_KIND_POSITIONED_DELETE:
    case SCR_KIND_POSITIONED_UPDATE:
        return scs_p_NotUpdatableReason(o);
    case SCR_KIND_CALL:
        return c.cursorType == SQL_CURSOR_FORWARD_ONLY ? kScsOk : scs_p_ChangeCursorType(o);
    case SCR_KIND_OTHER:
        // A statement of another shape that returns rows (VALUES, WITH)
        // scrolls them from the static cache as a SELECT does, and counts
        // them once the cache holds them.
        return c.cursorType == SQL_CURSOR_FORWARD_ONLY ? kScsOk : Unparsed(*o);
    case SCR_KIND_SELECT:
        return AnalyseSelect(*o);
    default:
        return kScsOk;
    }
}

void scs_p_AnalysisReset(ScsObject *o)
{
    o->stmtText.clear();
    for (SCR_INFO &info : o->info) {
        SCR_InfoFree(&info);
        SCR_InfoInit(&info);
    }
    RowsetDestroy(&o->cursor->rowset);
    o->cursor->flags &= kKeptFlags;
    o->flags2 = 0;
    DA_Destroy(&o->tables, SCR_TblRefFree);
    DA_Destroy(&o->tableColumns, nullptr);
    DA_Destroy(&o->orderBy, nullptr);
    DA_Destroy(&o->selectList, nullptr);
    o->writeTraits.clear();
    o->orderAliases.clear();
    o->exactReads.clear();
    o->exactReadsKnown = false;
    o->exactShown.clear();
    o->cursorTypes.clear();
}

uint32_t scs_p_LockOutsideTransaction(ScsObject *o, bool *relaxed)
{
    *relaxed = false;
    SCS_CURSOR &c = *o->cursor;
    if (c.concurrency != SQL_CONCUR_LOCK || !AgentCommitsEachStatement(o->stmt->conn))
        return kScsOk;
    const bool versioned = c.cursorType == SQL_CURSOR_DYNAMIC && c.rowVersions && o->rowVersion.sideStmt;
    const uint32_t rc = GrantConcurrency(*o, versioned ? SQL_CONCUR_ROWVER : SQL_CONCUR_VALUES);
    *relaxed = rc == kScsOk;
    return rc;
}

uint32_t scs_p_ChangeCursorType(ScsObject *o)
{
    SCS_CURSOR &c = *o->cursor;
    c.savedCursorType = c.cursorType;
    c.savedConcurrency = c.concurrency;
    if (IsKeysetOrDynamic(c)) {
        if (SetOption(*o, kInfoCursorType, SQL_CURSOR_STATIC) != kScsOk) {
            log_debug("scs_p_ChangeCursorType: Couldn't switch to static cursor");
            return kScsNotCapable;
        }
        log_debug("scs_p_ChangeCursorType: Switched to static cursor");
        c.cursorType = SQL_CURSOR_STATIC;
        c.flags |= kCursorDowngraded;
    }
    return ReadOnlyConcurrency(*o);
}

uint32_t scs_p_ForwardOnlyForSets(ScsObject *o)
{
    SCS_CURSOR &c = *o->cursor;
    if (SetOption(*o, kInfoCursorType, SQL_CURSOR_FORWARD_ONLY) != kScsOk)
        return kScsNotCapable;
    c.cursorType = SQL_CURSOR_FORWARD_ONLY;
    c.flags |= kCursorDowngraded;
    return ReadOnlyConcurrency(*o);
}

uint32_t scs_p_KeysetRestriction(const ScsObject *o)
{
    if (o->updFlags & SCR_HAS_GROUP_BY)
        return kScsGroupBy;
    if (o->updFlags & SCR_HAS_UNION)
        return kScsUnion;
    return kScsOk;
}

uint32_t scs_p_OrderingColumns(ScsObject *o)
{
    if (const uint32_t rc = scs_p_KeysetRestriction(o))
        return rc;
    const DA_ARRAY *keys = o->keyset ? o->keyset->keyDescs : nullptr;
    const uint32_t k = keys ? keys->count : 0;
    if (!(o->updFlags & SCR_HAS_ORDER_BY) || !o->orderBy) {
        o->orderingColumns = static_cast<uint16_t>(k);
        return kScsOk;
    }
    for (uint32_t j = 0; j < k; ++j)
        DA_At<COLDESC>(keys, j)->orderByMark = 0;
    uint32_t matched = 0;
    uint32_t unmatched = 0;
    uint32_t lastMatched = 0;
    for (uint32_t i = 1; i <= o->orderBy->count && (k == 0 || matched < k); ++i) {
        ORDERDESC *item = DA_At<ORDERDESC>(o->orderBy, i - 1);
        COLDESC *key = nullptr;
        for (uint32_t j = 0; j < k && !key; ++j) {
            COLDESC *candidate = DA_At<COLDESC>(keys, j);
            if (std::strcmp(candidate->column, item->column) == 0 &&
                (!item->table[0] || std::strcmp(candidate->table, item->table) == 0) &&
                (!item->schema[0] || std::strcmp(candidate->schema, item->schema) == 0))
                key = candidate;
        }
        // A key the ORDER BY names again orders nothing more: it counts once,
        // so that the keys it did not name still complete the order.
        if (key && key->orderByMark == 0) {
            key->orderByMark = static_cast<uint8_t>(i);
            item->key = 1;
            item->sqlType = static_cast<uint16_t>(key->sqlType);
            item->columnSize = key->columnSize;
            item->decimalDigits = key->decimalDigits;
            lastMatched = i;
            ++matched;
            continue;
        }
        ++unmatched;
        if (item->sqlType != 0)
            continue;
        if (item->expression) {
            DescribedType(*o, item);
            continue;
        }
        const COLDESC *column = SelectColFind(o->tableColumns, item->column, item->table, item->schema);
        if (!column)
            return kScsGeneral;
        item->sqlType = static_cast<uint16_t>(column->sqlType);
        item->columnSize = column->columnSize;
        item->decimalDigits = column->decimalDigits;
        item->notNull = column->nullable == 0;
    }
    o->orderingColumns = static_cast<uint16_t>(matched > 0 && matched == k ? lastMatched : unmatched + k);
    return kScsOk;
}

uint32_t scs_p_ResultItems(ScsObject *o, DA_ARRAY **out)
{
    if (!o || !out || !o->tables)
        return kScsGeneral;
    *out = nullptr;
    // Analysed afresh: the cursor's own analysis has been rewritten for
    // its keyset and refetch statements by now.
    SCR_INFO info;
    SCR_InfoInit(&info);
    uint32_t rc = SCR_AnalyseSQL(&info, o->stmtText.c_str(), 0, static_cast<int32_t>(o->noCatalog));
    DA_ARRAY *items = rc == kScsOk ? DA_Create(sizeof(COLDESC)) : nullptr;
    if (rc == kScsOk && !items)
        rc = kScsNoMemory;
    if (rc == kScsOk) {
        Work w(*o);
        w.select.info = &info;
        rc = scs_p_SelectColsGet(w.select, items, nullptr);
    }
    SCR_InfoFree(&info);
    if (rc != kScsOk) {
        DA_Destroy(&items, nullptr);
        return rc;
    }
    *out = items;
    return kScsOk;
}

bool scs_p_StaticChangesRows(const ScsObject *o)
{
    const SCS_CURSOR &c = *o->cursor;
    return c.cursorType == SQL_CURSOR_STATIC && o->updFlags != kScsNotSelect &&
           (c.concurrency == SQL_CONCUR_LOCK || c.concurrency == SQL_CONCUR_VALUES) && o->tables &&
           o->tables->count == 1 && !(o->updFlags & SCR_HAS_DISTINCT) && scs_p_NotUpdatableReason(o) == kScsOk;
}
