// Changing rows through a scrollable cursor: the UPDATE, DELETE and ADD
// operations of SetPos.
//
// A row of the rowset is the row its key names: every operation becomes a
// searched statement on the cursor's table that identifies the row by the
// key values the keyset holds for it, run once per row on auxiliary
// statement 1.  The order in which the server returned the rows plays no
// part, so the row changed is always the row the application was shown.
//
// The columns written are the table columns that the statement's select
// items name, never the names of the result columns: an item with an alias
// writes its own column, and an expression is left out (it has no column to
// write).  Each row gets a status, both in the keyset and in the array
// handed out; a failing row does not stop the others, and its diagnostics
// end up on the application's statement.
#include "scrs/scs_object.h"

#include "drv_ingii/convert.h"
#include "drv_ingii/env.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/execute.h"
#include "shared/optable.h"
#include "drv_ingii/connection.h"
#include "drv_ingii/statement.h"
#include "shared/handles.h"
#include "shared/column_info.h"
#include "shared/dataset.h"
#include "shared/dataset_ops.h"
#include "shared/rowset.h"
#include "scrs/sql/da_array.h"
#include "scrs/cache/dsc.h"
#include "scrs/keys/ks_keys.h"
#include "scrs/keys/ks_keyset.h"
#include "scrs/keys/ks_seek.h"
#include "scrs/sql/pt_node.h"
#include "scrs/sc_s.h"
#include "scrs/cache/ss.h"
#include "scrs/scs_catalog.h"
#include "scrs/scs_concurrency.h"
#include "scrs/scs_selectlist.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

namespace {

constexpr uint32_t kInfoRowsAffected = 0x32010000;

// SQLBulkOperations' operations.
constexpr uint16_t kBulkUpdate = 5;  // SQL_UPDATE_BY_BOOKMARK
constexpr uint16_t kBulkDelete = 6;  // SQL_DELETE_BY_BOOKMARK
constexpr uint16_t kBulkFetch = 7;   // SQL_FETCH_BY_BOOKMARK

// The status arrays handed out are malloc'ed: the caller frees them with
// std::free.
struct FreeMalloced {
    void operator()(uint16_t *list) const { std::free(list); }
};
using StatusesPtr = std::unique_ptr<uint16_t, FreeMalloced>;

uint32_t KeyColumns(const ScsObject &o)
{
    return o.keyset && o.keyset->keyDescs ? o.keyset->keyDescs->count : 0;
}

// The cursor's table as the statements write it: owner "." name.
std::string TableName(const ScsObject &o)
{
    const TBLREF *table = DA_At<TBLREF>(o.tables, 0);
    std::string name;
    if (table->schema && *table->schema)
        name = std::string(table->schema) + ".";
    return name + (table->table ? table->table : "");
}

// " WHERE k1 = ? AND k2 = ?" over the key columns.
std::string KeyCondition(const ScsObject &o)
{
    std::string text = " WHERE ";
    for (uint32_t k = 0; k < KeyColumns(o); ++k) {
        if (k)
            text += " AND ";
        text += KS_ColumnRef(*DA_At<COLDESC>(o.keyset->keyDescs, k), 1) + " = ?";
    }
    return text;
}

void RememberKey(ScsObject &o, int64_t i, DatasetPtr params, const std::vector<ParamType> &types);

void AppendKeyTypes(const ScsObject &o, std::vector<ParamType> &types)
{
    for (uint32_t k = 0; k < KeyColumns(o); ++k) {
        ParamType type{};
        scs_p_TextReadParamType(*DA_At<COLDESC>(o.keyset->keyDescs, k), &type);
        types.push_back(type);
    }
}

// The result columns of the cursor's SELECT: its select items (what each
// shows) and their descriptions.
class ResultColumns {
public:
    ResultColumns() = default;
    ResultColumns(const ResultColumns &) = delete;
    ResultColumns &operator=(const ResultColumns &) = delete;
    ~ResultColumns()
    {
        ColumnInfoFree(info_, described_);
        DA_Destroy(&items_, nullptr);
    }
    uint32_t Read(ScsObject &o)
    {
        if (const uint32_t rc = scs_p_ResultItems(&o, &items_); rc != kScsOk)
            return rc;
        return OpCall<OpSlot::DRV_DescribeCols>(*o.lower, o.stmtHandle, &described_, &info_);
    }
    // Result columns, from 1, that both tell of.
    uint16_t Count() const
    {
        return static_cast<uint16_t>(std::min<uint32_t>(items_ ? items_->count : 0, described_));
    }
    // The table column that result column `column` shows; NULL for an
    // expression.
    const COLDESC *Column(uint16_t column) const
    {
        const COLDESC *item = DA_At<COLDESC>(items_, column - 1u);
        return item && item->itemKind == COLDESC_COLUMN ? item : nullptr;
    }
    // The parameter type of a value for the column; `read` for one the
    // cursor read from the server and sends back as it came.
    ParamType Type(uint16_t column, bool read = false) const
    {
        COLDESC typed{};
        typed.sqlType = static_cast<int16_t>(info_[column - 1].sqlType);
        typed.columnSize = info_[column - 1].columnSize;
        typed.decimalDigits = info_[column - 1].decimalDigits;
        ParamType type{};
        if (read)
            scs_p_ServerParamType(typed, &type);
        else
            scs_p_ParamTypeFromColDesc(typed, &type);
        return type;
    }

private:
    DA_ARRAY *items_ = nullptr;
    uint16_t described_ = 0;
    ColumnInfo *info_ = nullptr;
};

// What the application's row values write: for each of their columns the
// table column it goes to, or nothing for an expression.  The columns come
// in the order the application bound them, each once.
struct Target {
    std::string name;  // as the statement (or the catalog, for a star) wrote it
    ParamType type;
};
using Targets = std::vector<std::optional<Target>>;

uint32_t FindTargets(const ResultColumns &result, const uint16_t *list, uint16_t count, Targets &out)
{
    std::vector<bool> seen(result.Count() + 1u, false);
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t column = list[i];
        if (column == 0 || column > result.Count() || seen[column])
            return kScsBadColumn;
        seen[column] = true;
        const COLDESC *item = result.Column(column);
        if (!item)
            out.emplace_back();
        else
            out.push_back(Target{item->column, result.Type(column)});
    }
    return kScsOk;
}

bool WritesAny(const Targets &targets)
{
    return std::any_of(targets.begin(), targets.end(), [](const auto &t) { return t.has_value(); });
}

// The columns row k of the row values writes: those with a table column
// whose cell the application did not mark SQL_COLUMN_IGNORE.
std::vector<bool> Written(const Targets &targets, const Dataset *values, uint32_t k)
{
    std::vector<bool> written(targets.size(), false);
    for (uint16_t c = 0; c < targets.size() && values && c < values->columnsInUse && k < values->rowsInUse; ++c)
        written[c] = targets[c] && values->columns[c].indicators[k] != kIndColumnIgnored;
    return written;
}

// "c1 = ?, c2 = ?" (UPDATE) or "c1, c2" (INSERT) over the columns written,
// their parameter types appended to `types`.
std::string ColumnList(const Targets &targets, const std::vector<bool> &written, bool assignments,
                       std::vector<ParamType> &types)
{
    std::string text;
    for (std::size_t c = 0; c < targets.size(); ++c) {
        if (!written[c])
            continue;
        text += (text.empty() ? "" : ", ") + targets[c]->name + (assignments ? " = ?" : "");
        types.push_back(targets[c]->type);
    }
    return text;
}

uint32_t FindTargets(ScsObject &o, const uint16_t *list, uint16_t count, Targets &out)
{
    ResultColumns result;
    if (const uint32_t rc = result.Read(o); rc != kScsOk)
        return rc;
    return FindTargets(result, list, count, out);
}

// Under values (and row-version) concurrency a change names the row by its
// key and by the values the cursor kept of it when it was shown: each
// result column that shows a table column, long ones included, must still
// hold its kept value, or still be NULL.  The test is part of the change
// itself, so a row another session changed in between, before the change
// or while it waited for the row, is not touched: no row is affected.
struct ValueTest {
    uint16_t column;  // result column, from 0
    std::string name;
    ParamType type;
};

// A varying character column is compared by its text, varchar(c) = ?: the
// server holds values shown as such text whose types have no equality of
// their own (json, xml), and the text of a text value is the value itself.
std::vector<ValueTest> FindValueTests(const ResultColumns &result, const Dataset *kept)
{
    std::vector<ValueTest> tests;
    for (uint16_t column = 1; kept && column <= result.Count() && column <= kept->columnsInUse; ++column) {
        const COLDESC *item = result.Column(column);
        if (!item)
            continue;
        const ParamType type = result.Type(column, true);
        const bool varying = type.sqlType == SQL_VARCHAR || type.sqlType == SQL_WVARCHAR;
        tests.push_back({static_cast<uint16_t>(column - 1),
                         varying ? "varchar(" + std::string(item->column) + ")" : std::string(item->column), type});
    }
    return tests;
}

// The condition of the value tests on row `row` of `kept`, its parameter
// row (NULL values take none; *params stays empty when no value is
// tested) and their types.
uint32_t scs_p_OptConcSqlBuild(const ScsObject &o, const std::vector<ValueTest> &tests, const Dataset *kept,
                               uint32_t row, std::string &condition, DatasetPtr &params,
                               std::vector<ParamType> &types)
{
    condition.clear();
    params.reset();
    std::vector<bool> wanted(kept ? kept->columnsInUse : 0, false);
    for (const ValueTest &test : tests) {
        const bool isNull = !IndHasValue(kept->columns[test.column].indicators[row]);
        condition += " AND " + test.name + (isNull ? " IS NULL" : " = ?");
        if (!isNull) {
            wanted[test.column] = true;
            types.push_back(test.type);
        }
    }
    if (std::find(wanted.begin(), wanted.end(), true) == wanted.end())
        return kScsOk;
    Dataset *made = nullptr;
    if (const uint32_t rc = KS_KeyParams(kept, row, 1, 1, &made, o.textParamMark); rc != kScsOk)
        return rc;
    params.reset(made);
    for (auto c = static_cast<uint16_t>(wanted.size()); c-- > 0;)
        if (!wanted[c])
            if (const uint32_t rc = DatasetRemoveColumn(made, c); rc != kScsOk)
                return rc;
    return kScsOk;
}

bool Ignored(const Dataset *values, uint32_t k)
{
    return values && values->columnsInUse > 0 && k < values->rowsInUse &&
           values->columns[0].indicators[k] == kIndRowIgnored;
}

// Row k of the row values as a parameter row of the columns it writes.
uint32_t ValueParams(const ScsObject &o, const Dataset *values, uint32_t k, const std::vector<bool> &written,
                     DatasetPtr &out)
{
    Dataset *row = nullptr;
    if (const uint32_t rc = KS_KeyParams(values, k, 1, 1, &row, o.textParamMark); rc != kScsOk)
        return rc;
    out.reset(row);
    for (auto c = static_cast<uint16_t>(written.size()); c-- > 0;)
        if (!written[c])
            if (const uint32_t rc = DatasetRemoveColumn(row, c); rc != kScsOk)
                return rc;
    return kScsOk;
}

// The key values of row `keyRow` of the key rows, after `before` (when
// given).
uint32_t KeyParams(const ScsObject &o, const Dataset *keys, uint32_t keyRow, DatasetPtr before, DatasetPtr &out)
{
    Dataset *row = nullptr;
    if (const uint32_t rc = KS_KeyParams(keys, keyRow, 1, 1, &row, o.textParamMark); rc != kScsOk)
        return rc;
    out.reset(row);
    if (before)
        return DatasetMergeColumns(row, before.get());
    return kScsOk;
}

// The key values of absolute row i, after `before` (when given).
uint32_t KeyParams(ScsObject &o, int64_t i, DatasetPtr before, DatasetPtr &out)
{
    DatasetPtr keys;
    if (const uint32_t rc = scs_p_RowKeys(&o, i, keys); rc != kScsOk)
        return rc;
    return KeyParams(o, keys.get(), 0, std::move(before), out);
}

// One execution of the prepared statement on auxiliary statement 1; the
// rows it changed in *affected.
uint32_t RunOnce(ScsObject &o, DatasetPtr params, const std::vector<ParamType> &types, int32_t *affected)
{
    *affected = 0;
    // The layer below takes the row over.
    if (const uint32_t rc = OpCall<OpSlot::DRV_SetParams>(*o.lower, o.aux1, params.release()); rc != kScsOk)
        return rc;
    if (o.paramTypesMark && !types.empty())
        if (const uint32_t rc = OpCall<OpSlot::DRV_SetParamTypes>(*o.lower, o.aux1, static_cast<uint16_t>(types.size()),
                                                                  types.data());
            rc != kScsOk)
            return rc;
    if (const uint32_t rc = OpCall<OpSlot::DRV_Execute>(*o.lower, o.aux1); rc != kScsOk)
        return rc;
    uint16_t length = 0;
    return OpCall<OpSlot::DRV_GetInfo>(*o.lower, o.aux1, kInfoRowsAffected, affected,
                                       static_cast<uint16_t>(sizeof *affected), &length);
}

// Auxiliary statement 1, allocated when there is none yet.  What it runs
// waits for a row another session holds no longer than the cursor's own
// statement would.
uint32_t EnsureAux(ScsObject &o)
{
    if (!o.aux1)
        if (const uint32_t rc = OpCall<OpSlot::DRV_AllocStmt>(*o.lower, o.connHandle, &o.aux1); rc != kScsOk)
            return rc;
    return scs_p_KeepTimeLimit(o, o.aux1);
}

// What stops a change of several rows after the row that ran last: the
// application cancelled the call (SQLCancel), the row's statement ran out
// of its time limit (HYT00, which is about the whole call), or the link to
// the server was lost (08S01: no later row can reach it).  The code the
// call answers then, or 0 to go on.
uint32_t Stop(const ScsObject &o, uint32_t rc)
{
    if (rc == kAgCancelled)
        return rc;
    const AgentStmt *aux = rc != kScsOk && o.aux1 ? AgentFindStmt(o.aux1) : nullptr;
    return aux && (ErrHasState(&aux->errors, "S1T00") || ErrHasState(&aux->errors, "08S01")) ? uint32_t{kScsGeneral}
                                                                                             : uint32_t{kScsOk};
}

uint32_t PrepareOnAux(ScsObject &o, const std::string &text)
{
    if (const uint32_t rc = EnsureAux(o); rc != kScsOk)
        return rc;
    // The auxiliary statement may still hold the result of a lookup.
    OpCall<OpSlot::DRV_CloseCursor>(*o.lower, o.aux1);
    return ScsPrepareServerText(*o.lower, o.aux1, text.c_str());
}

// What became of one row of an operation: changed; left alone because it
// no longer holds what the cursor showed of it (or the cursor kept nothing
// to compare it with); failed with an error; or not handled (nothing of it
// to write).
enum class RowOutcome { Changed, Conflict, Failed, Skipped };

// The rows of an operation and what it answers: 0 when every row handled
// changed; for a single row 91 when it conflicted (a warning) or 15 when it
// failed; for several rows 81 (a warning) when some were not changed, or 15
// when every one failed with an error.  The rows' own diagnostics tell the
// details.
struct Tally {
    uint32_t attempted = 0, changed = 0, conflicts = 0, failed = 0;
    void Add(RowOutcome outcome)
    {
        if (outcome == RowOutcome::Skipped)
            return;
        ++attempted;
        changed += outcome == RowOutcome::Changed ? 1 : 0;
        conflicts += outcome == RowOutcome::Conflict ? 1 : 0;
        failed += outcome == RowOutcome::Failed ? 1 : 0;
    }
    uint32_t Result(bool severalRows) const
    {
        if (changed == attempted)
            return kScsOk;
        if (!severalRows)
            return conflicts ? kScsNoRowsChanged : kScsGeneral;
        return changed == 0 && conflicts == 0 ? kScsGeneral : kScsErrorInRow;
    }
};

// While an operation runs, the diagnostics of its rows gather on auxiliary
// statement 1, each marked with its row; at the end they replace those of
// the application's statement, where the application reads them.
class RowDiagnostics {
public:
    explicit RowDiagnostics(ScsObject &o)
        : o_(o)
    {
        if (AgentStmt *aux = o.aux1 ? AgentFindStmt(o.aux1) : nullptr)
            ErrClear(&aux->errors);
        SCS_StmtKeepErrors(o.aux1, 1);
    }
    // The records the row handled last left are about row `row` (from 1: of
    // the rowset, or the place of its bookmark); a conflict gets one of its
    // own (01001).
    // A row that failed without a message of its own (a value the layer
    // below refused before it reached the server) gets one of its code
    // (`failure`).
    void Row(int64_t row, RowOutcome outcome, uint32_t failure = kScsOk)
    {
        AgentStmt *aux = o_.aux1 ? AgentFindStmt(o_.aux1) : nullptr;
        if (!aux)
            return;
        if (outcome == RowOutcome::Conflict)
            ErrAddCode(&aux->errors, kScsConflict);
        const auto unclaimed = [&] {
            for (const ErrorRecord *record = aux->errors.first; record; record = record->next)
                if (record->row == 0)
                    return true;
            return false;
        };
        if (outcome == RowOutcome::Failed && failure != kScsOk && failure != kAgCancelled && !unclaimed())
            ErrAddCode(&aux->errors, failure);
        // A fault that more than one call of the row met (a lost link) is
        // reported once for it.
        for (ErrorRecord **at = &aux->errors.first; *at;) {
            ErrorRecord *record = *at;
            if (record->row != 0) {
                at = &record->next;
                continue;
            }
            if (SameAsEarlier(aux->errors.first, record, row)) {
                *at = record->next;
                ErrFree(record);
                continue;
            }
            record->row = row;
            at = &record->next;
        }
    }
    ~RowDiagnostics()
    {
        SCS_StmtKeepErrors(o_.aux1, 0);
        ErrClear(&o_.stmt->errors);
        scs_p_CollectHelperDiags(&o_);
    }
    RowDiagnostics(const RowDiagnostics &) = delete;
    RowDiagnostics &operator=(const RowDiagnostics &) = delete;

private:
    // Whether a record of row `row` before `record` says the same.
    static bool SameAsEarlier(const ErrorRecord *first, const ErrorRecord *record, int64_t row)
    {
        for (const ErrorRecord *r = first; r != record; r = r->next)
            if ((r->row == 0 || r->row == row) && r->native == record->native && std::strcmp(r->text, record->text) == 0 &&
                (r->sqlstate && record->sqlstate ? std::strcmp(r->sqlstate, record->sqlstate) == 0
                                                 : r->sqlstate == record->sqlstate))
                return true;
        return false;
    }

    ScsObject &o_;
};

// Whether the end of a transaction closed the cursor since its execute, as
// SQL_CB_CLOSE says: the application's commit or rollback, the end of an
// XA association.  Its rows are no longer the rows of its transaction, so
// it changes none of them until it is executed again.  A change of the
// autocommit mode commits too: a lock cursor (granted only in a
// transaction) has lost its locks then, whichever way the mode went since
// (on and off again included); a cursor that compares values has nothing
// to lose, as it has nothing to lose at each statement's commit in
// autocommit mode.
bool ClosedByTransaction(const ScsObject &o)
{
    const AgentStmt *stmt = o.stmt;
    if (!stmt || !stmt->conn)
        return false;
    if (stmt->flags & kStmtClosedByXa)
        return true;
    const AgentConn &conn = *stmt->conn;
    return conn.transactionEnds != o.transactionEndsAtExecute ||
           (o.cursor->concurrency == SQL_CONCUR_LOCK && conn.modeSwitches != o.modeSwitchesAtExecute);
}

// Whether the cursor may change rows with `operation`, before anything runs.
uint32_t Refusal(const ScsObject &o, uint16_t operation)
{
    if (ClosedByTransaction(o))
        return kScsCursorState;
    if (const uint32_t rc = scs_p_NotUpdatableReason(&o); rc != kScsOk)
        return rc;
    const SCS_CURSOR &c = *o.cursor;
    if (c.concurrency == SQL_CONCUR_READ_ONLY)
        return kScsOptionType;
    if (!o.tables || o.tables->count != 1)
        return kScsNotCapable;
    if (operation == SQL_ADD)
        return kScsOk;
    // Rows are named by their keys: those of a keyset-driven cursor's
    // keyset, of the key window a mixed or dynamic cursor read its rowset
    // by, or those a static cursor keeps beside its snapshot.
    const bool keyed = (c.cursorType == SQL_CURSOR_KEYSET_DRIVEN || c.cursorType == SQL_CURSOR_DYNAMIC) &&
                       o.keyset->keys;
    const bool snapshot = c.cursorType == SQL_CURSOR_STATIC && o.staticKeyColumns != 0;
    if ((!keyed && !snapshot) || KeyColumns(o) == 0 || !o.keyset->keyStatuses)
        return kScsNotCapable;
    return kScsOk;
}

// Bookmarks number the rows of a whole result: a keyset-driven cursor's
// keyset, a static cursor's snapshot.
bool HasBookmarks(const ScsObject &o)
{
    const SCS_CURSOR &c = *o.cursor;
    if (c.cursorType == SQL_CURSOR_STATIC)
        return o.staticKeyColumns != 0;
    return c.cursorType == SQL_CURSOR_KEYSET_DRIVEN && c.keysetSize == 0 && KeyColumns(o) > 0 && o.keyset->keys;
}

// A dynamic cursor with row versions records the versions of the rows it
// changed itself, so that its next fetch does not report its own change as
// another session's.  The change is done whatever becomes of the record.
void RecordOwnChanges(ScsObject &o, int64_t first, int64_t count)
{
    if (o.cursor->cursorType != SQL_CURSOR_DYNAMIC || !o.cursor->rowVersions || !o.rowVersion.sideStmt)
        return;
    const KSD &keyset = *o.keyset;
    const int64_t base = keyset.windowBase < 0 ? 0 : keyset.windowBase;
    std::vector<uint32_t> rows;
    for (int64_t i = first; i < first + count; ++i)
        if (keyset.keyStatuses[i] == SQL_ROW_UPDATED)
            rows.push_back(static_cast<uint32_t>(i - base));
    if (!rows.empty())
        (void)rvc_UpdateVersions(&o, rows);
}

// The absolute rows (from 0) whose keys the cursor holds at the moment:
// [first, end).
struct Reach {
    int64_t first = 0;
    int64_t end = 0;
    bool Holds(int64_t i) const { return i >= first && i < end; }
};

Reach RowsInReach(const ScsObject &o)
{
    const KSD &keyset = *o.keyset;
    if (o.staticKeyColumns)
        return {0, keyset.keyCount};
    const int64_t base = keyset.windowBase < 0 ? 0 : keyset.windowBase;
    return {base, std::min<int64_t>(base + (keyset.keys ? keyset.keys->rowsInUse : 0), keyset.keyCount)};
}

// The values the cursor kept of absolute row i when it showed it: the
// values cache of the rowset, what a keyset-driven cursor's row showed when
// it was last delivered, a static cursor's snapshot (as read back after its
// own change).  *kept is NULL when the row's values are not at hand.
uint32_t KeptValues(ScsObject &o, int64_t i, DatasetPtr &holder, const Dataset **kept, uint32_t *row)
{
    *kept = nullptr;
    *row = 0;
    if (o.staticKeyColumns) {
        // A read at a row moves the cache's sequential reading, which is
        // the application's.
        const int32_t position = o.staticCache->position;
        Dataset *read = nullptr;
        const uint32_t rc = scs_p_StaticRows(&o, static_cast<int32_t>(i), 1, &read);
        o.staticCache->position = position;
        holder.reset(read);
        if (rc != kScsOk)
            return rc;
        if (read && read->rowsInUse == 1)
            *kept = read;
        return kScsOk;
    }
    const int64_t j = i - (int64_t{scs_p_RowsetFirstRow(&o)} - 1);
    if (o.valuesCache && j >= 0 && j < o.valuesCache->rowsInUse) {
        *kept = o.valuesCache;
        *row = static_cast<uint32_t>(j);
    } else if (const auto shown = o.shownValues.find(static_cast<uint32_t>(i)); shown != o.shownValues.end()) {
        *kept = shown->second.get();
    }
    return kScsOk;
}

// The values of absolute row i a change compares with: those kept of it
// (KeptValues), with the server's text of the values where the cursor read
// that too, so that the comparison is exact whatever the type.
uint32_t ComparedValues(ScsObject &o, int64_t i, DatasetPtr &holder, const Dataset **kept, uint32_t *row)
{
    if (const uint32_t rc = KeptValues(o, i, holder, kept, row); rc != kScsOk || !*kept)
        return rc;
    DatasetPtr exact;
    if (scs_p_ExactKeptValues(&o, i, *kept, *row, exact) == kScsOk && exact) {
        holder = std::move(exact);
        *kept = holder.get();
        *row = 0;
    }
    return kScsOk;
}

// After the cursor changed absolute row i itself, the row is read back by
// its key (row `keyRow` of `keys`, or the key the cursor holds for row i
// when `keys` is NULL): a static cursor shows it so from then on, and when
// the cursor compares values the values kept of it become the new ones, so
// that the cursor's next change of the row finds what it wrote.  A static
// cursor's row that its key no longer finds (the server gave the row
// another key as the cursor wrote it, or removed it) has left the snapshot
// as a keyset-driven cursor's row leaves its keyset: true, and its fetches
// show it deleted from then on (the caller marks it, once the change's own
// statuses are taken).
bool scs_p_OptConcRefresh(ScsObject &o, int64_t i, const Dataset *keys = nullptr, uint32_t keyRow = 0)
{
    // A row whose key the change itself changed is found by its new key.
    if (o.rekeyed.count(static_cast<uint32_t>(i)))
        keys = nullptr;
    const bool keepsValues = scs_p_ComparesValues(o);
    if (!o.staticKeyColumns && !keepsValues)
        return false;
    DatasetPtr own;
    if (!keys) {
        if (scs_p_RowKeys(&o, i, own) != kScsOk)
            return false;
        keys = own.get();
        keyRow = 0;
    }
    Rowset *made = nullptr;
    if (RowsetCreate(&made, 1) != kScsOk)
        return false;
    const RowsetPtr fresh(made);
    uint32_t found = 0;
    if (scs_p_FetchByKeys(&o, keys, keyRow, 1, false, made, nullptr, &found) != kScsOk)
        return false;
    if (found != 1 || !made->rows)
        return o.staticKeyColumns && found == 0;
    if (o.staticKeyColumns) {
        o.staticChanged[static_cast<uint32_t>(i)] = DatasetPtr(made->rows);
        made->rows = nullptr;
        return false;
    }
    const int64_t j = i - (int64_t{scs_p_RowsetFirstRow(&o)} - 1);
    if (o.valuesCache && j >= 0 && j < o.valuesCache->rowsInUse)
        DatasetCopyRow(o.valuesCache, made->rows, static_cast<uint32_t>(j), 0, 0);
    if (o.shownValues.count(static_cast<uint32_t>(i)))
        scs_p_KeepShownRow(o, static_cast<uint32_t>(i), made->rows, 0);
    return false;
}

// A row the snapshot lost (scs_p_OptConcRefresh) is deleted for the cursor.
void MarkLost(ScsObject &o, int64_t i)
{
    KSD &keyset = *o.keyset;
    if (keyset.keyStatuses && i >= 0 && i < keyset.keyCount)
        keyset.keyStatuses[i] = SQL_ROW_DELETED;
}

// Row r of `rows` alone, as a dataset of one row; nullptr when it cannot be
// copied.
DatasetPtr OneRow(const Dataset *rows, uint32_t r)
{
    if (!rows || r >= rows->rowsInUse)
        return nullptr;
    Dataset *one = nullptr;
    if (DatasetReshape(&one, rows, 1) != kScsOk)
        return nullptr;
    DatasetPtr owner(one);
    if (DatasetCopyRow(one, const_cast<Dataset *>(rows), 0, r, 0) != kScsOk)
        return nullptr;
    one->rowsInUse = 1;
    return owner;
}

DatasetPtr CloneOf(const Dataset *rows)
{
    Dataset *copy = nullptr;
    if (!rows || DatasetClone(&copy, rows) != kScsOk)
        return nullptr;
    return DatasetPtr(copy);
}

// The key of absolute row i in the key window, as the cursor holds it
// there (nullptr when the window does not hold the row).
DatasetPtr WindowKey(const ScsObject &o, int64_t i)
{
    const KSD &keyset = *o.keyset;
    if (o.staticKeyColumns || !keyset.keys)
        return nullptr;
    const int64_t base = keyset.windowBase < 0 ? 0 : keyset.windowBase;
    if (i < base || i - base >= keyset.keys->rowsInUse)
        return nullptr;
    return OneRow(keyset.keys, static_cast<uint32_t>(i - base));
}

// What the cursor holds of absolute row i before a change of its own, while
// the transaction has a savepoint a rollback may return to (none without).
std::optional<ScsObject::OwnChange> BeforeOwnChange(ScsObject &o, int64_t i)
{
    const AgentConn *conn = o.stmt ? o.stmt->conn : nullptr;
    if (!conn || conn->savepoints.empty() || i < 0 || i > INT32_MAX || !o.keyset)
        return std::nullopt;
    const KSD &keyset = *o.keyset;
    ScsObject::OwnChange change;
    change.row = static_cast<uint32_t>(i);
    change.mark = conn->savepointsSet;
    change.status = keyset.keyStatuses && i < keyset.keyCount ? keyset.keyStatuses[i] : uint16_t{SQL_ROW_SUCCESS};
    change.keyBefore = WindowKey(o, i);
    if (const auto at = o.rekeyed.find(change.row); at != o.rekeyed.end()) {
        change.hadRekey = true;
        change.rekey = CloneOf(at->second.get());
    }
    if (const auto at = o.staticChanged.find(change.row); at != o.staticChanged.end()) {
        change.hadStatic = true;
        change.staticRow = CloneOf(at->second.get());
    }
    if (const auto at = o.shownValues.find(change.row); at != o.shownValues.end()) {
        change.hadShown = true;
        change.shown = CloneOf(at->second.get());
    }
    // The server's text of the values shown, which a refetch of the row
    // after the change replaces.
    if (DatasetPtr keys; scs_p_RowKeys(&o, i, keys) == kScsOk && keys) {
        change.exactKey = KS_KeyImage(keys.get(), 0, 0, keys->columnsInUse);
        if (const auto at = o.exactShown.find(change.exactKey); at != o.exactShown.end()) {
            change.hadExact = true;
            change.exact = CloneOf(at->second.get());
        }
    }
    change.rowsetFirst = scs_p_RowsetFirstRow(&o);
    const int64_t j = i - (change.rowsetFirst - 1);
    if (o.valuesCache && j >= 0 && j < o.valuesCache->rowsInUse)
        change.cached = OneRow(o.valuesCache, static_cast<uint32_t>(j));
    return change;
}

// The change recorded before (BeforeOwnChange) was made.
void OwnChangeMade(ScsObject &o, std::optional<ScsObject::OwnChange> &change)
{
    if (!change)
        return;
    change->keyAfter = WindowKey(o, change->row);
    o.ownChanges.push_back(std::move(*change));
    change.reset();
}

// The absolute rows (from 0) of an operation on `row` of the rowset, and
// the length of the status array.
struct Range {
    int64_t first = 0;
    int64_t count = 0;
    uint32_t statuses = 0;
    bool allRows = false;
};

uint32_t RowRange(const ScsObject &o, int32_t row, Range &range)
{
    const SCS_CURSOR &c = *o.cursor;
    const Reach reach = RowsInReach(o);
    const int64_t firstRow = scs_p_RowsetFirstRow(&o);
    if (firstRow < 1)
        return kScsCursorState;
    // The rowset the last fetch made, whatever the rowset size became since;
    // its slots past the rows it found hold none.
    const int64_t rows = o.fetchedRows ? o.fetchedRows : std::max<uint32_t>(c.rowsetSize, 1);
    const int64_t found = o.fetchedRows ? o.fetchedFound : rows;
    range.allRows = row == kCursorAllRows;
    range.first = range.allRows ? firstRow - 1 : firstRow + row - 2;
    const int64_t last = range.allRows ? std::min<int64_t>(firstRow - 2 + found, reach.end - 1) : range.first;
    if ((!range.allRows && row > found) || !reach.Holds(range.first) || !reach.Holds(last))
        return kScsRowRange;
    range.count = last - range.first + 1;
    range.statuses = range.allRows ? static_cast<uint32_t>(rows) : 1;
    return kScsOk;
}

// n statuses of rows no operation reached.
StatusesPtr NewStatuses(uint32_t n)
{
    StatusesPtr statuses(static_cast<uint16_t *>(std::malloc(sizeof(uint16_t) * (n ? n : 1))));
    if (statuses)
        std::fill(statuses.get(), statuses.get() + n, static_cast<uint16_t>(SQL_ROW_NOROW));
    return statuses;
}

// A DELETE or UPDATE of rows named by their keys: "UPDATE t SET c1 = ?, ...
// WHERE k1 = ? AND ..." or "DELETE FROM t WHERE k1 = ? AND ...", each
// execution's parameters the row's new values, then its key values, then,
// when the cursor compares values, the values kept of the row.  An UPDATE
// sets the columns the row writes: a cell the application marked
// SQL_COLUMN_IGNORE leaves its column as it is in that row.
class KeyedChange {
public:
    uint32_t Build(ScsObject &o, uint16_t operation, const Dataset *values, const uint16_t *columns,
                   uint16_t columnCount)
    {
        update_ = operation == SQL_UPDATE || operation == kBulkUpdate;
        ResultColumns result;
        if (const uint32_t rc = result.Read(o); rc != kScsOk)
            return rc;
        if (update_) {
            if (!values || !columns || columnCount != values->columnsInUse)
                return kScsBadArgument;
            if (const uint32_t rc = FindTargets(result, columns, columnCount, targets_); rc != kScsOk)
                return rc;
            // Nothing bound that a table column takes: every column is
            // unbound, ignored or read-only.
            if (!WritesAny(targets_))
                return kScsNothingWritten;
        }
        table_ = TableName(o);
        keys_ = KeyCondition(o);
        AppendKeyTypes(o, keyTypes_);
        if (scs_p_ComparesValues(o)) {
            // The layout of the kept values is that of the result.
            DatasetPtr holder;
            const Dataset *kept = nullptr;
            uint32_t row = 0;
            const Reach reach = RowsInReach(o);
            if (reach.end > reach.first)
                KeptValues(o, std::max<int64_t>(reach.first, int64_t{scs_p_RowsetFirstRow(&o)} - 1), holder, &kept,
                           &row);
            tests_ = FindValueTests(result, kept);
        }
        return kScsOk;
    }
    bool Updates() const { return update_; }
    // The code the last row's statement failed with.
    uint32_t Failure() const { return failure_; }
    // The code of the last row's statement when it stops the operation
    // (Stop): no further row runs.
    uint32_t Stopped() const { return stopped_; }

    // Absolute row i with row `valuesRow` of the row values.
    RowOutcome Run(ScsObject &o, const Dataset *values, int64_t i, uint32_t valuesRow)
    {
        DatasetPtr keys;
        if (!RowsInReach(o).Holds(i) || scs_p_RowKeys(&o, i, keys) != kScsOk)
            return RowOutcome::Failed;
        return RunByKey(o, values, i, keys.get(), 0, valuesRow);
    }

    // The row that row `keyRow` of `keys` names (absolute row i, -1 when
    // unknown) with row `valuesRow` of the row values.  When the cursor
    // compares values, a row whose kept values are not at hand cannot be
    // compared and is left alone.  The statement is prepared again on
    // auxiliary statement 1 whenever its text differs from the last one.
    RowOutcome RunByKey(ScsObject &o, const Dataset *values, int64_t i, const Dataset *keys, uint32_t keyRow,
                        uint32_t valuesRow)
    {
        failure_ = kScsOk;
        std::vector<ParamType> types;
        std::vector<bool> written;
        std::string text;
        if (update_) {
            written = Written(targets_, values, valuesRow);
            if (std::find(written.begin(), written.end(), true) == written.end())
                return RowOutcome::Skipped;
            text = "UPDATE " + table_ + " SET " + ColumnList(targets_, written, true, types);
        } else {
            text = "DELETE FROM " + table_;
        }
        text += keys_;
        types.insert(types.end(), keyTypes_.begin(), keyTypes_.end());
        DatasetPtr kept;
        if (scs_p_ComparesValues(o)) {
            const Dataset *shown = nullptr;
            uint32_t row = 0;
            DatasetPtr holder;
            std::string condition;
            if (i < 0 || ComparedValues(o, i, holder, &shown, &row) != kScsOk || !shown)
                return RowOutcome::Conflict;
            if (scs_p_OptConcSqlBuild(o, tests_, shown, row, condition, kept, types) != kScsOk)
                return RowOutcome::Failed;
            text += condition;
        }
        if (text != prepared_ || AuxSerial(o) != preparedSerial_) {
            prepared_.clear();
            if (const uint32_t rc = PrepareOnAux(o, text); rc != kScsOk) {
                stopped_ = Stop(o, rc);
                return RowOutcome::Failed;
            }
            prepared_ = text;
            preparedSerial_ = AuxSerial(o);
        }
        DatasetPtr params;
        DatasetPtr newValues;
        uint32_t rc = update_ ? ValueParams(o, values, valuesRow, written, newValues) : kScsOk;
        if (rc == kScsOk)
            rc = KeyParams(o, keys, keyRow, std::move(newValues), params);
        if (rc == kScsOk && kept) {
            rc = DatasetMergeColumns(kept.get(), params.get());
            params = std::move(kept);
        }
        int32_t affected = 0;
        std::optional<ScsObject::OwnChange> own = rc == kScsOk ? BeforeOwnChange(o, i) : std::nullopt;
        if (rc == kScsOk)
            rc = RunOnce(o, std::move(params), types, &affected);
        stopped_ = Stop(o, rc);
        failure_ = rc;
        if (rc != kScsOk)
            return RowOutcome::Failed;
        if (affected > 0 && update_ && i >= 0 && Rekey(o, i, keys, keyRow, written, values, valuesRow))
            prepared_.clear();  // the look-up ran on the same statement
        if (affected > 0)
            OwnChangeMade(o, own);
        return affected > 0 ? RowOutcome::Changed : RowOutcome::Conflict;
    }

private:
    // What auxiliary statement 1 was last prepared as: a look-up that runs
    // there between two rows (the refetch of a row just changed may read
    // the catalog to plan itself) leaves it holding another statement.
    static uint32_t AuxSerial(const ScsObject &o)
    {
        const AgentStmt *aux = o.aux1 ? AgentFindStmt(o.aux1) : nullptr;
        return aux ? aux->prepareSerial : 0;
    }

    uint32_t stopped_ = kScsOk;
    uint32_t failure_ = kScsOk;
    uint32_t preparedSerial_ = 0;
    // After an update that wrote key columns of absolute row i, the key the
    // row has now, read back by the values written and the old key's other
    // columns: the cursor names the row by it from then on.  Whether a
    // look-up ran.
    bool Rekey(ScsObject &o, int64_t i, const Dataset *keys, uint32_t keyRow, const std::vector<bool> &written,
               const Dataset *values, uint32_t valuesRow)
    {
        const ScsIdentRules rules{o.quote, o.identCase, o.quotedIdentCase, o.catalogText != 0};
        std::vector<int> from(KeyColumns(o), -1);
        bool any = false;
        for (uint32_t k = 0; k < KeyColumns(o); ++k) {
            const COLDESC &key = *DA_At<COLDESC>(o.keyset->keyDescs, k);
            for (std::size_t c = 0; c < targets_.size(); ++c)
                if (written[c] && scs_p_IdentEqual(targets_[c]->name, key.column, rules)) {
                    from[k] = static_cast<int>(c);
                    any = true;
                }
        }
        if (!any)
            return false;
        Dataset *made = nullptr;
        if (KS_KeyParams(keys, keyRow, 1, 1, &made, o.textParamMark) != kScsOk)
            return false;
        const DatasetPtr params(made);
        if (KS_KeyParams(values, valuesRow, 1, 1, &made, o.textParamMark) != kScsOk)
            return false;
        const DatasetPtr newValues(made);
        std::vector<ParamType> types = keyTypes_;
        for (uint32_t k = 0; k < from.size(); ++k) {
            if (from[k] < 0)
                continue;
            const auto c = static_cast<uint16_t>(from[k]);
            const Coldata &value = newValues->columns[c];
            if (!IndHasValue(value.indicators[0]) || DatasetRemoveColumn(params.get(), static_cast<uint16_t>(k)) != kScsOk ||
                DatasetInsertColumn(params.get(), static_cast<uint16_t>(k), value.type, value.width) != kScsOk ||
                DatasetCopyColumn(params.get(), newValues.get(), static_cast<uint16_t>(k), c) != kScsOk)
                return false;
            types[k] = targets_[c]->type;
        }
        Dataset *handed = nullptr;
        if (DatasetClone(&handed, params.get()) == kScsOk)
            RememberKey(o, i, DatasetPtr(handed), types);
        return true;
    }

    bool update_ = false;
    Targets targets_;
    std::string table_;
    std::string keys_;
    std::vector<ParamType> keyTypes_;
    std::vector<ValueTest> tests_;
    std::string prepared_;
};

// DELETE or UPDATE of the rows of the range, each named by its key.
uint32_t ChangeByKeys(ScsObject &o, int32_t row, uint16_t operation, uint16_t **statusesOut, uint32_t *countOut,
                      const Dataset *values, const uint16_t *columns, uint16_t columnCount)
{
    if (const uint32_t rc = Refusal(o, operation); rc != kScsOk)
        return rc;
    Range range;
    if (const uint32_t rc = RowRange(o, row, range); rc != kScsOk)
        return rc;
    KeyedChange change;
    if (const uint32_t rc = change.Build(o, operation, values, columns, columnCount); rc != kScsOk)
        return rc;
    StatusesPtr statuses = NewStatuses(range.statuses);
    if (!statuses)
        return kScsNoMemory;
    if (const uint32_t rc = EnsureAux(o); rc != kScsOk)
        return rc;
    RowDiagnostics diagnostics(o);
    // SQLCancel of the application's statement stops the row running.
    const OnBehalf behalf(o, o.aux1);

    KSD &keyset = *o.keyset;
    const uint16_t done = change.Updates() ? SQL_ROW_UPDATED : SQL_ROW_DELETED;
    Tally tally;
    std::vector<bool> wasDeleted(static_cast<std::size_t>(range.count), false);
    std::vector<int64_t> lost;  // rows updated that the snapshot lost
    for (int64_t k = 0; k < range.count && !change.Stopped(); ++k) {
        const int64_t i = range.first + k;
        const auto valuesRow = static_cast<uint32_t>(range.allRows ? k : 0);
        if (Ignored(values, valuesRow))
            continue;
        wasDeleted[static_cast<std::size_t>(k)] = keyset.keyStatuses[i] == SQL_ROW_DELETED;
        // A row the cursor deleted itself (by a positioned DELETE, which
        // its rowset does not show) stays deleted: nothing of it to change.
        const bool deleted = keyset.keyStatuses[i] == SQL_ROW_DELETED;
        const RowOutcome outcome = deleted ? RowOutcome::Conflict : change.Run(o, values, i, valuesRow);
        tally.Add(outcome);
        diagnostics.Row(range.allRows ? k + 1 : row, outcome, change.Failure());
        if (outcome == RowOutcome::Skipped)
            continue;
        if (!deleted)
            keyset.keyStatuses[i] = outcome == RowOutcome::Changed ? done : static_cast<uint16_t>(SQL_ROW_ERROR);
        if (outcome == RowOutcome::Changed && change.Updates() && scs_p_OptConcRefresh(o, i))
            lost.push_back(i);
    }
    std::copy(keyset.keyStatuses + range.first, keyset.keyStatuses + range.first + range.count, statuses.get());
    for (const int64_t i : lost)
        MarkLost(o, i);
    for (int64_t k = 0; k < range.count; ++k)
        if (wasDeleted[static_cast<std::size_t>(k)])
            statuses.get()[k] = SQL_ROW_ERROR;
    if (change.Updates() && tally.changed > 0)
        RecordOwnChanges(o, range.first, range.count);

    o.positionedRowCount = static_cast<int32_t>(tally.changed);
    *statusesOut = statuses.release();
    *countOut = range.statuses;
    return change.Stopped() ? change.Stopped() : tally.Result(range.allRows);
}

// How a row the cursor just added is found again: the row values' columns
// (row k) compared with table columns, and the condition that compares
// them.  By the key columns when the application gave them all a value;
// else by every value it wrote (a NULL as IS NULL, long values left out),
// which names the row when the table holds no other row with those values.
struct AddedRowLookup {
    std::vector<uint16_t> columns;  // of the row values, one per marker
    std::vector<ParamType> types;
    std::string condition;          // " WHERE ..."
};

bool FindAddedRow(const ScsObject &o, const Targets &targets, const std::vector<bool> &written, const Dataset *values,
                  uint32_t k, AddedRowLookup &out)
{
    const ScsIdentRules rules{o.quote, o.identCase, o.quotedIdentCase, o.catalogText != 0};
    const auto given = [&](uint16_t c) { return written[c] && IndHasValue(values->columns[c].indicators[k]); };
    // By the key.
    for (uint32_t key = 0; key < KeyColumns(o); ++key) {
        const COLDESC &desc = *DA_At<COLDESC>(o.keyset->keyDescs, key);
        uint16_t c = 0;
        while (c < targets.size() && !(given(c) && scs_p_IdentEqual(targets[c]->name, desc.column, rules)))
            ++c;
        if (c == targets.size()) {
            out = {};
            break;
        }
        out.columns.push_back(c);
        out.types.push_back(targets[c]->type);
    }
    if (!out.columns.empty()) {
        out.condition = KeyCondition(o);
        return true;
    }
    // By every value written.
    for (uint16_t c = 0; c < targets.size(); ++c) {
        if (!written[c] || DatasetIsLongType(values->columns[c].type))
            continue;
        out.condition += (out.condition.empty() ? " WHERE " : " AND ") + targets[c]->name;
        if (!given(c)) {
            out.condition += " IS NULL";
            continue;
        }
        out.condition += " = ?";
        out.columns.push_back(c);
        out.types.push_back(targets[c]->type);
    }
    return !out.condition.empty();
}

// The keys of the rows the look-up of row k of the row values finds, at
// most `most` of them (it reads one more, so that a surplus shows);
// nullptr when it cannot run.
DatasetPtr LookUpRows(ScsObject &o, const AddedRowLookup &lookup, const Dataset *values, uint32_t k, uint16_t most)
{
    // The values compared, one parameter row in marker order.
    Dataset *all = nullptr;
    if (KS_KeyParams(values, k, 1, 1, &all, o.textParamMark) != kScsOk)
        return nullptr;
    const DatasetPtr allOwner(all);
    DatasetPtr params;
    if (!lookup.columns.empty()) {
        params = DatasetNewRecord();
        if (!params || DatasetInit(params.get(), static_cast<uint16_t>(lookup.columns.size())) != kScsOk)
            return nullptr;
        params->columnsInUse = static_cast<uint16_t>(lookup.columns.size());
        for (uint16_t c = 0; c < lookup.columns.size(); ++c) {
            params->columns[c].type = all->columns[lookup.columns[c]].type;
            params->columns[c].width = all->columns[lookup.columns[c]].width;
        }
        for (uint16_t c = 0; c < lookup.columns.size(); ++c)
            if (DatasetCopyColumn(params.get(), all, c, lookup.columns[c]) != kScsOk)
                return nullptr;
    }
    std::string text = "SELECT ";
    for (uint32_t key = 0; key < KeyColumns(o); ++key)
        text += (key ? ", " : "") + KS_ColumnRef(*DA_At<COLDESC>(o.keyset->keyDescs, key), 1);
    text += " FROM " + TableName(o) + lookup.condition;
    if (PrepareOnAux(o, text) != kScsOk ||
        (params && OpCall<OpSlot::DRV_SetParams>(*o.lower, o.aux1, params.release()) != kScsOk) ||
        (o.paramTypesMark && !lookup.types.empty() &&
         OpCall<OpSlot::DRV_SetParamTypes>(*o.lower, o.aux1, static_cast<uint16_t>(lookup.types.size()),
                                           lookup.types.data()) != kScsOk) ||
        OpCall<OpSlot::DRV_Execute>(*o.lower, o.aux1) != kScsOk)
        return nullptr;
    const auto wanted = static_cast<uint16_t>(most + 1);
    DatasetPtr keys = DatasetNewRecord();
    uint32_t fetched = keys ? OpCall<OpSlot::DRV_Fetch>(*o.lower, o.aux1, wanted, keys.get()) : kScsNoMemory;
    if (fetched == kScsOk)
        fetched = scs_p_FetchRest(*o.lower, o.aux1, wanted, keys.get());
    OpCall<OpSlot::DRV_CloseCursor>(*o.lower, o.aux1);
    if (fetched != kScsOk)
        return nullptr;
    return keys;
}

// How a row about to be added will be found once it is: the look-up
// (FindAddedRow) and the rows it finds before the INSERT.  The added row is
// then the one row the look-up finds that it did not find before, so a row
// the server stored under other values than those given (a trigger that
// changed its key or values, an identity key) is never taken for another
// row that holds the values given; it is not found at all.
struct AddedRowSearch {
    bool usable = false;
    AddedRowLookup lookup;
    DatasetPtr before;  // at most one row: more, and the added row cannot be told
};

AddedRowSearch BeforeAdd(ScsObject &o, const Targets &targets, const std::vector<bool> &written,
                         const Dataset *values, uint32_t k)
{
    AddedRowSearch search;
    const KSD &keyset = *o.keyset;
    if (!HasBookmarks(o) || (!o.staticKeyColumns && keyset.cache.state == kDscOnDisk) ||
        !FindAddedRow(o, targets, written, values, k, search.lookup))
        return search;
    search.before = LookUpRows(o, search.lookup, values, k, 1);
    search.usable = search.before && search.before->rowsInUse <= 1;
    return search;
}

// The key of the row the INSERT of row k added: among the rows the look-up
// finds now, the one it did not find before; nullptr when there is not
// exactly one such row.
DatasetPtr AddedKey(ScsObject &o, const AddedRowSearch &search, const Dataset *values, uint32_t k)
{
    const Dataset &before = *search.before;
    DatasetPtr after = LookUpRows(o, search.lookup, values, k, static_cast<uint16_t>(before.rowsInUse + 1));
    if (!after || after->rowsInUse != before.rowsInUse + 1)
        return nullptr;
    std::optional<uint32_t> added;
    for (uint32_t r = 0; r < after->rowsInUse; ++r) {
        uint32_t equal = 0;
        if (before.rowsInUse == 1 && DatasetRowsEqual(&before, 0, after.get(), r, &equal) != kScsOk)
            return nullptr;
        if (equal)
            continue;
        if (added)
            return nullptr;
        added = r;
    }
    Dataset *key = nullptr;
    if (!added || DatasetReshape(&key, after.get(), 1) != kScsOk)
        return nullptr;
    DatasetPtr owner(key);
    if (DatasetCopyRow(key, after.get(), 0, *added, 1) != kScsOk)
        return nullptr;
    return owner;
}

uint32_t NameAddedRow(ScsObject &o, DatasetPtr key);

// The bookmark of row k of the row values, which the cursor just added: the
// row's key is read back (AddedKey), and the row joins the keyset (or, for
// a static cursor, the rows past its snapshot that only bookmarks reach).
// 0 when the cursor cannot name the row: not found as the one new row, or
// a keyset kept in cache files.
uint32_t AddedBookmark(ScsObject &o, const AddedRowSearch &search, const Dataset *values, uint32_t k)
{
    if (!search.usable)
        return 0;
    DatasetPtr key = AddedKey(o, search, values, k);
    return key ? NameAddedRow(o, std::move(key)) : 0;
}

// Whether the cursor can name the rows it adds (it has bookmarks, and a
// keyset it can extend).
bool NamesAddedRows(const ScsObject &o)
{
    return HasBookmarks(o) && !(!o.staticKeyColumns && o.keyset->cache.state == kDscOnDisk);
}

// The bookmark of the row whose key (one row, the key columns) the INSERT
// returned.
uint32_t NameAddedRow(ScsObject &o, DatasetPtr key)
{
    KSD &keyset = *o.keyset;

    // The row as the cursor shows it: what a static cursor keeps of it
    // (its key after it), and what a change by its bookmark compares with.
    Rowset *made = nullptr;
    if (RowsetCreate(&made, 1) != kScsOk)
        return 0;
    const RowsetPtr shown(made);
    uint32_t found = 0;
    if (scs_p_FetchByKeys(&o, key.get(), 0, 1, false, made, nullptr, &found) != kScsOk)
        found = 0;
    const uint32_t row = keyset.keyCount;
    auto *statuses = static_cast<uint16_t *>(std::realloc(keyset.keyStatuses, sizeof(uint16_t) * (row + 1)));
    if (!statuses)
        return 0;
    keyset.keyStatuses = statuses;
    statuses[row] = SQL_ROW_SUCCESS;  // fetched again, an added row is a row like the others
    if (o.staticKeyColumns) {
        // In the layout of the snapshot's rows: the values, the values read
        // besides as the server's text, the keys.
        if (found != 1)
            return 0;
        if (o.staticExactColumns) {
            const auto exact = o.exactShown.find(KS_KeyImage(key.get(), 0, 0, key->columnsInUse));
            Dataset *copy = nullptr;
            if (exact == o.exactShown.end() || DatasetClone(&copy, exact->second.get()) != kScsOk)
                return 0;
            const DatasetPtr texts(copy);
            if (DatasetMergeColumns(texts.get(), made->rows) != kScsOk || DatasetMergeColumns(key.get(), texts.get()) != kScsOk)
                return 0;
        } else if (DatasetMergeColumns(key.get(), made->rows) != kScsOk) {
            return 0;
        }
        o.staticAdded[row] = std::move(key);
    } else {
        if (DatasetAppend(keyset.keys, key.get()) != kScsOk)
            return 0;
        if (found == 1 && scs_p_ComparesValues(o))
            scs_p_KeepShownRow(o, row, made->rows, 0);
    }
    keyset.keyCount = row + 1;
    return row + 1;
}

// ADD: one INSERT per row of the application's row values, of the columns
// the row writes.  With `bookmarks` (one per row) the added rows' bookmarks
// go there, 0 for a row the cursor cannot name.
uint32_t AddRows(ScsObject &o, int32_t row, uint16_t **statusesOut, uint32_t *countOut, const Dataset *values,
                 const uint16_t *columns, uint16_t columnCount, uint32_t *bookmarks = nullptr)
{
    if (const uint32_t rc = Refusal(o, SQL_ADD); rc != kScsOk)
        return rc;
    if (!values || !columns || columnCount != values->columnsInUse)
        return kScsBadArgument;
    const uint32_t n = row == kCursorAllRows ? values->rowsInUse : 1;
    if (values->rowsInUse < n || n == 0)
        return kScsBadArgument;
    Targets targets;
    if (const uint32_t rc = FindTargets(o, columns, columnCount, targets); rc != kScsOk)
        return rc;
    if (!WritesAny(targets))
        return kScsBadArgument;

    StatusesPtr statuses = NewStatuses(n);
    if (!statuses)
        return kScsNoMemory;
    if (bookmarks)
        std::fill(bookmarks, bookmarks + n, 0u);
    if (const uint32_t rc = EnsureAux(o); rc != kScsOk)
        return rc;
    RowDiagnostics diagnostics(o);
    const OnBehalf behalf(o, o.aux1);
    std::string prepared;
    Tally tally;
    uint32_t stopped = kScsOk;
    for (uint32_t k = 0; k < n && !stopped; ++k) {
        const std::vector<bool> written = Written(targets, values, k);
        if (Ignored(values, k))
            continue;
        std::vector<ParamType> types;
        const std::string names = ColumnList(targets, written, false, types);
        std::string markers;
        for (std::size_t c = 0; c < types.size(); ++c)
            markers += c ? ", ?" : "?";
        // A row whose every column is SQL_COLUMN_IGNORE is added with the
        // columns' defaults.
        std::string text = types.empty()
                               ? "INSERT INTO " + TableName(o) + " DEFAULT VALUES"
                               : "INSERT INTO " + TableName(o) + " ( " + names + " ) VALUES ( " + markers + " )";
        // The INSERT returns the key the server stored the row under, when
        // the agent delivers the rows of a RETURNING list: a row that a
        // trigger stored under other values is named all the same.  Else
        // the row is looked for by the values written (BeforeAdd).  The
        // agent keeps the RETURNING rows of a statement with parameters
        // only: a row of defaults alone is looked for.
        AgentStmt *returning = bookmarks && !types.empty() && NamesAddedRows(o) && KeyColumns(o) > 0
                                   ? AgentFindStmt(o.aux1)
                                   : nullptr;
        if (returning) {
            text += " RETURNING ";
            for (uint32_t key = 0; key < KeyColumns(o); ++key)
                text += (key ? ", " : "") + KS_ColumnRef(*DA_At<COLDESC>(o.keyset->keyDescs, key), 1);
        }
        AddedRowSearch search;
        if (bookmarks && !returning) {
            search = BeforeAdd(o, targets, written, values, k);
            prepared.clear();  // the look-up ran on the same statement
        }
        uint32_t rc = kScsOk;
        if (text != prepared) {
            prepared.clear();
            if ((rc = PrepareOnAux(o, text)) == kScsOk)
                prepared = text;
        }
        DatasetPtr params;
        if (rc == kScsOk)
            rc = ValueParams(o, values, k, written, params);
        int32_t affected = 0;
        DatasetPtr addedKey;
        if (returning) {
            returning->returningRows = true;
            if (rc == kScsOk)
                rc = RunOnce(o, std::move(params), types, &affected);
            if (rc == kScsOk) {
                // One row for the row added; none when a trigger turned it away.
                addedKey = DatasetNewRecord();
                rc = addedKey ? OpCall<OpSlot::DRV_Fetch>(*o.lower, o.aux1, 2, addedKey.get()) : kScsNoMemory;
                if (rc == kScsOk)
                    rc = scs_p_FetchRest(*o.lower, o.aux1, 2, addedKey.get());
                affected = rc == kScsOk ? static_cast<int32_t>(addedKey->rowsInUse) : 0;
            }
            // The close ends the statement (in autocommit mode, its commit).
            const uint32_t closed = OpCall<OpSlot::DRV_CloseCursor>(*o.lower, o.aux1);
            if (rc == kScsOk && closed != kScsOk)
                rc = closed;
            returning->returningRows = false;
        } else if (rc == kScsOk) {
            rc = RunOnce(o, std::move(params), types, &affected);
        }
        stopped = Stop(o, rc);
        // An INSERT that a trigger turned away added nothing: the row is not
        // added, and has no bookmark.
        const RowOutcome outcome = rc != kScsOk ? RowOutcome::Failed
                                   : affected > 0 ? RowOutcome::Changed
                                                  : RowOutcome::Conflict;
        if (bookmarks && outcome == RowOutcome::Changed) {
            bookmarks[k] = addedKey ? (addedKey->rowsInUse == 1 ? NameAddedRow(o, std::move(addedKey)) : 0)
                                    : AddedBookmark(o, search, values, k);
            prepared.clear();
        }
        tally.Add(outcome);
        diagnostics.Row(row == kCursorAllRows ? k + 1 : row, outcome, rc);
        statuses.get()[k] = outcome == RowOutcome::Changed ? SQL_ROW_ADDED : SQL_ROW_ERROR;
    }
    o.positionedRowCount = static_cast<int32_t>(tally.changed);
    *statusesOut = statuses.release();
    *countOut = n;
    return stopped ? stopped : tally.Result(row == kCursorAllRows);
}

// n statuses SQL_ROW_ERROR, until an operation tells otherwise.
StatusesPtr ErrorStatuses(uint32_t n)
{
    StatusesPtr statuses = NewStatuses(n);
    if (statuses)
        std::fill(statuses.get(), statuses.get() + n, static_cast<uint16_t>(SQL_ROW_ERROR));
    return statuses;
}

// The key rows of the bookmarks (absolute row numbers from 1), row k for
// bookmark k, whether or not they lie in the current rowset: from the
// keyset's rows in memory, or read from its cache files.  A bookmark that
// names no row of the keyset is marked in *valid and given some key row.
// The key window is left over the current rowset.
uint32_t BookmarkKeys(ScsObject &o, const uint32_t *bookmarks, uint16_t count, DatasetPtr &out,
                      std::vector<bool> &valid)
{
    KSD &keyset = *o.keyset;
    const bool onDisk = keyset.cache.state == kDscOnDisk;
    Dataset *made = nullptr;
    if (const uint32_t rc = DatasetReshape(&made, keyset.keys, count); rc != kScsOk)
        return rc;
    out.reset(made);
    valid.assign(count, false);
    if (keyset.keyCount == 0)
        return kScsOk;
    // A window that covers the rows from `row` on, `n` of them.
    const auto cover = [&](int64_t row, uint32_t n) -> uint32_t {
        if (!onDisk)
            return kScsOk;
        uint32_t base = static_cast<uint32_t>(keyset.windowBase);
        const uint32_t rc = DSC_SetWindow(&keyset.cache, static_cast<int32_t>(row), n, &base, keyset.keys);
        keyset.windowBase = static_cast<int32_t>(base);
        scs_p_WindowRekeyed(&o);
        return rc;
    };
    for (uint16_t k = 0; k < count; ++k) {
        const int64_t row = int64_t{bookmarks[k]} - 1;
        valid[k] = row >= 0 && row < keyset.keyCount;
        const int64_t wanted = valid[k] ? row : 0;
        if (const uint32_t rc = cover(wanted, 1); rc != kScsOk)
            return rc;
        const int64_t base = keyset.windowBase < 0 ? 0 : keyset.windowBase;
        const int64_t place = wanted - base;
        if (place < 0 || place >= keyset.keys->rowsInUse)
            return kScsGeneral;
        if (const uint32_t rc = DatasetCopyRow(made, keyset.keys, k, static_cast<uint32_t>(place), 0); rc != kScsOk)
            return rc;
    }
    const int64_t firstRow = scs_p_RowsetFirstRow(&o);
    return firstRow >= 1 ? cover(firstRow - 1, std::max<uint32_t>(o.cursor->rowsetSize, 1)) : kScsOk;
}

// UPDATE or DELETE of the rows that the bookmarks name, status k for
// bookmark k; the keyset's statuses stay.  When the cursor compares values
// a row is changed only while it is as the application was last shown it
// (a static cursor's snapshot, the values a keyset-driven cursor's row
// showed); a row the cursor never showed cannot be compared and is left
// alone.
uint32_t BulkChange(ScsObject &o, uint16_t operation, const uint32_t *bookmarks, uint16_t count,
                    const Dataset *values, const uint16_t *columns, uint16_t columnCount, uint16_t *statuses,
                    uint16_t *countOut)
{
    if (const uint32_t rc = Refusal(o, operation); rc != kScsOk)
        return rc;
    if (!HasBookmarks(o))
        return kScsNotCapable;
    KeyedChange change;
    if (const uint32_t rc = change.Build(o, operation, values, columns, columnCount); rc != kScsOk)
        return rc;
    DatasetPtr keys;
    std::vector<bool> valid;
    if (o.staticKeyColumns) {
        // Every row of the snapshot is within reach, values kept included.
        for (uint16_t k = 0; k < count; ++k)
            valid.push_back(bookmarks[k] >= 1 && int64_t{bookmarks[k]} <= o.keyset->keyCount);
    } else if (const uint32_t rc = BookmarkKeys(o, bookmarks, count, keys, valid); rc != kScsOk) {
        return rc;
    }
    if (const uint32_t rc = EnsureAux(o); rc != kScsOk)
        return rc;
    RowDiagnostics diagnostics(o);
    const OnBehalf behalf(o, o.aux1);
    const uint16_t done = change.Updates() ? SQL_ROW_UPDATED : SQL_ROW_DELETED;
    Tally tally;
    for (uint16_t k = 0; k < count && !change.Stopped(); ++k) {
        // A row the core refused keeps its status.
        if (Ignored(values, k))
            continue;
        const int64_t i = int64_t{bookmarks[k]} - 1;
        RowOutcome outcome = RowOutcome::Failed;
        if (valid[k])
            outcome = keys ? change.RunByKey(o, values, i, keys.get(), k, k) : change.Run(o, values, i, k);
        tally.Add(outcome);
        diagnostics.Row(k + 1, outcome, valid[k] ? change.Failure() : uint32_t{kScsBadBookmark});
        if (outcome == RowOutcome::Skipped)
            continue;
        statuses[k] = outcome == RowOutcome::Changed ? done : static_cast<uint16_t>(SQL_ROW_ERROR);
        // A fetch shows what the cursor did to the row.
        if (outcome == RowOutcome::Changed && o.keyset->keyStatuses && i >= 0 && i < o.keyset->keyCount)
            o.keyset->keyStatuses[i] = done;
        if (outcome == RowOutcome::Changed && change.Updates()) {
            if (scs_p_OptConcRefresh(o, i, keys.get(), k))
                MarkLost(o, i);
            // A later bookmark of the same row finds it by the key this
            // change gave it (should the copy fail, by its old key: not
            // found, a conflict).
            const auto rekeyed = keys ? o.rekeyed.find(static_cast<uint32_t>(i)) : o.rekeyed.end();
            for (uint16_t j = k + 1; rekeyed != o.rekeyed.end() && j < count; ++j)
                if (bookmarks[j] == bookmarks[k])
                    (void)DatasetCopyRow(keys.get(), rekeyed->second.get(), j, 0, 0);
        }
    }
    o.positionedRowCount = static_cast<int32_t>(tally.changed);
    *countOut = static_cast<uint16_t>(tally.changed);
    return change.Stopped() ? change.Stopped() : tally.Result(true);
}

// Bookmark k of a fetch by bookmarks names no row: its place in the rowset
// holds none (nothing is delivered there), its status is SQL_ROW_ERROR,
// and a record of its own says why (HY111).
void InvalidBookmark(ScsObject &o, uint16_t k, uint16_t *statuses, Rowset *rowset)
{
    statuses[k] = SQL_ROW_ERROR;
    rowset->statuses[k] = SQL_ROW_NOROW;
    if (ErrorRecord *record = ErrNewFromCode(static_cast<int32_t>(kScsBadBookmark))) {
        record->row = k + 1;
        ErrAppend(&o.stmt->errors, record);
    }
}

// The rows of a static cursor's snapshot that the bookmarks name, in the
// bookmarks' order, as the cursor shows them; bookmarks that name none
// fail alone (InvalidBookmark), unless every one does.
uint32_t BulkFetchSnapshot(ScsObject &o, const uint32_t *bookmarks, uint16_t count, uint16_t *statuses,
                           uint16_t *countOut, Rowset **rowsetOut)
{
    const SCS_CURSOR &c = *o.cursor;
    if (!(c.flags & kScsStaticCached))
        return kScsCursorState;
    Rowset *made = nullptr;
    if (const uint32_t rc = RowsetCreate(&made, count); rc != kScsOk)
        return rc;
    RowsetPtr rowset(made);
    const uint16_t *keyStatuses = o.staticKeyColumns ? o.keyset->keyStatuses : nullptr;
    // The snapshot's rows and those the cursor added past it.
    const int64_t rows = o.staticKeyColumns ? int64_t{o.keyset->keyCount} : c.totalRows;
    std::vector<bool> valid;
    for (uint16_t k = 0; k < count; ++k)
        valid.push_back(bookmarks[k] >= 1 && int64_t{bookmarks[k]} <= rows);
    if (std::find(valid.begin(), valid.end(), true) == valid.end())
        return kScsBadBookmark;
    for (uint16_t k = 0; k < count; ++k) {
        Dataset *one = nullptr;
        // An invalid bookmark's place holds the first row, never delivered.
        const uint32_t rc = scs_p_StaticRows(&o, valid[k] ? static_cast<int32_t>(bookmarks[k] - 1) : 0, 1, &one);
        const DatasetPtr owner(one);
        if (rc != kScsOk)
            return rc;
        if (k == 0)
            if (const uint32_t rc2 = DatasetReshape(&made->rows, one, count); rc2 != kScsOk)
                return rc2;
        if (const uint32_t rc2 = DatasetCopyRow(made->rows, one, k, 0, 0); rc2 != kScsOk)
            return rc2;
        if (!valid[k]) {
            InvalidBookmark(o, k, statuses, made);
            continue;
        }
        const uint16_t status = keyStatuses ? keyStatuses[bookmarks[k] - 1] : uint16_t{SQL_ROW_SUCCESS};
        statuses[k] = made->statuses[k] = status == SQL_ROW_ERROR ? uint16_t{SQL_ROW_SUCCESS} : status;
    }
    *countOut = count;
    *rowsetOut = rowset.release();
    return std::find(valid.begin(), valid.end(), false) == valid.end() ? kScsOk : kScsErrorInRow;
}

// The rows that the bookmarks name, read by their keys into a new rowset in
// the bookmarks' order; a row gone since gives an empty row, SQL_ROW_DELETED.
uint32_t BulkFetch(ScsObject &o, const uint32_t *bookmarks, uint16_t count, uint16_t *statuses, uint16_t *countOut,
                   Rowset **rowsetOut)
{
    const SCS_CURSOR &c = *o.cursor;
    if (c.cursorType == SQL_CURSOR_STATIC)
        return BulkFetchSnapshot(o, bookmarks, count, statuses, countOut, rowsetOut);
    if (!HasBookmarks(o))
        return kScsNotCapable;
    DatasetPtr keys;
    std::vector<bool> valid;
    if (const uint32_t rc = BookmarkKeys(o, bookmarks, count, keys, valid); rc != kScsOk)
        return rc;
    if (std::find(valid.begin(), valid.end(), true) == valid.end())
        return kScsBadBookmark;
    Rowset *made = nullptr;
    uint32_t found = 0;
    if (const uint32_t rc = scs_p_ReadRowsByKeys(&o, keys.get(), &made, &found); rc != kScsOk)
        return rc;
    RowsetPtr rowset(made);
    std::copy(made->statuses, made->statuses + count, statuses);
    for (uint16_t k = 0; k < count; ++k)
        if (!valid[k])
            InvalidBookmark(o, k, statuses, made);
    // The rows shown are what a later change by bookmark compares with.
    for (uint16_t k = 0; scs_p_ComparesValues(o) && made->rows && k < count; ++k)
        if (statuses[k] == SQL_ROW_SUCCESS)
            if (const uint32_t rc = scs_p_KeepShownRow(o, bookmarks[k] - 1, made->rows, k); rc != kScsOk)
                return rc;
    made = rowset.release();
    *countOut = static_cast<uint16_t>(found);
    *rowsetOut = made;
    return std::find(valid.begin(), valid.end(), false) == valid.end() ? kScsOk : kScsErrorInRow;
}

// --- positioned statements ------------------------------------------------

// The library's scrollable cursor that the statement's WHERE CURRENT OF
// names: a statement of the same connection with that cursor name (quotes
// removed, case ignored), or NULL.  A forward-only cursor is the
// database's own, which resolves the name itself.
ScsObject *CursorNamed(const ScsObject &o, std::string_view written)
{
    // A quoted name (as written, or as the application set it) is an
    // identifier of its own case, which may hold blanks; others match in
    // any case.
    const char quote = o.quote ? o.quote : '"';
    const auto quoted = [quote](std::string_view n) { return n.size() >= 2 && n.front() == quote && n.back() == quote; };
    const std::string name = KS_UnquoteName(written, quote);
    const auto matches = [&](const char *given) {
        // The name as the application set it, in the statement's form.
        const std::string plain = KS_UnquoteName(ScsServerTextOf(given), quote);
        return quoted(written) || quoted(given) ? plain == name : strcasecmp(plain.c_str(), name.c_str()) == 0;
    };
    HandleTable &table = AgentStmtTable();
    HandleTableLock(table);
    ScsObject *found = nullptr;
    for (uint32_t i = 0; i < table.capacity && !found; ++i) {
        const HandleSlot &slot = table.slots[i];
        const auto *stmt = slot.tag ? static_cast<const AgentStmt *>(slot.object) : nullptr;
        if (stmt && stmt != o.stmt && stmt->conn == o.stmt->conn && stmt->cursorName && stmt->cursor.lib &&
            stmt->cursor.cursorType != SQL_CURSOR_FORWARD_ONLY && matches(stmt->cursorName))
            found = stmt->cursor.lib;
    }
    HandleTableUnlock(table);
    return found;
}

// The parts of the analysed positioned statement: its table, its SET list
// (UPDATE only) and the cursor name.
struct PositionedParts {
    std::string table, assignments, cursor;
};

// The parts of a table name as written: owner (empty when none) and table,
// split at the last dot outside quotes.
std::pair<std::string_view, std::string_view> SplitTableName(std::string_view written, char quote)
{
    std::size_t dot = std::string_view::npos;
    bool quoted = false;
    for (std::size_t k = 0; k < written.size(); ++k) {
        if (quote && written[k] == quote)
            quoted = !quoted;
        else if (written[k] == '.' && !quoted)
            dot = k;
    }
    if (dot == std::string_view::npos)
        return {{}, written};
    return {written.substr(0, dot), written.substr(dot + 1)};
}

// Whether the table a positioned statement names is the cursor's: the same
// table, and the same owner where both name one.  A name without an owner
// is the table the server finds for it, which must be the cursor's when
// the cursor's table has an owner (one of that name may be the user's own);
// the lookup runs on an auxiliary statement of `o`.
bool NamesCursorTable(ScsObject &o, const ScsObject &cur, std::string_view written)
{
    const TBLREF *table = DA_At<TBLREF>(cur.tables, 0);
    if (!table || !table->table)
        return false;
    const ScsIdentRules rules{cur.quote, cur.identCase, cur.quotedIdentCase, cur.catalogText != 0};
    const auto [owner, name] = SplitTableName(written, cur.quote);
    if (!scs_p_IdentEqual(name, table->table, rules))
        return false;
    if (!table->schema || !*table->schema)
        return true;
    if (!owner.empty())
        return scs_p_IdentEqual(owner, table->schema, rules);
    if (o.aux1 == 0 && OpCall<OpSlot::DRV_AllocStmt>(*o.lower, o.connHandle, &o.aux1) != kScsOk)
        return false;
    ScsLowerCatalog catalog(*o.lower, o.aux1);
    ScsSelect select;
    select.catalog = &catalog;
    select.rules = rules;
    select.userName = cur.userName;
    KsCatalogRow found;
    if (scs_p_FindTable(select, "", "", name, found) != kScsOk || found.size() < 2 || !found[1])
        return false;
    return *found[1] == KS_UnquoteName(table->schema, cur.quote);
}

bool SplitPositioned(const SCR_INFO &info, PositionedParts &parts)
{
    PT_NODE *node = nullptr;
    if (info.root)
        PT_Walk(info.root, PT_FindType, static_cast<uint32_t>(info.kind), &node);
    if (!node)
        return false;
    const PT_NODE *table = node->first_child;
    const PT_NODE *assignments = info.kind == SCR_KIND_POSITIONED_UPDATE && table ? table->next_sibling : nullptr;
    const PT_NODE *cursor = assignments ? assignments->next_sibling : table ? table->next_sibling : nullptr;
    if (!table || !cursor || !table->text || !cursor->text || (assignments && !assignments->text))
        return false;
    parts.table = table->text;
    parts.assignments = assignments ? assignments->text : "";
    parts.cursor = cursor->text;
    return true;
}

// The assignments of a SET list, each its column as written and its
// expression, split at the commas and equal signs outside quotes and
// parentheses.
std::vector<std::pair<std::string, std::string>> SplitAssignments(std::string_view list)
{
    std::vector<std::pair<std::string, std::string>> out;
    const auto trim = [](std::string_view t) {
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
            t.remove_prefix(1);
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
            t.remove_suffix(1);
        return std::string(t);
    };
    int depth = 0;
    char quote = 0;
    std::size_t start = 0, equals = std::string_view::npos;
    for (std::size_t k = 0; k <= list.size(); ++k) {
        const char ch = k < list.size() ? list[k] : ',';
        if (quote) {
            quote = ch == quote ? 0 : quote;
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
        } else if (ch == '(') {
            ++depth;
        } else if (ch == ')') {
            --depth;
        } else if (depth == 0 && ch == '=' && equals == std::string_view::npos) {
            equals = k;
        } else if (depth == 0 && ch == ',') {
            if (equals == std::string_view::npos)
                return {};
            out.emplace_back(trim(list.substr(start, equals - start)), trim(list.substr(equals + 1, k - equals - 1)));
            start = k + 1;
            equals = std::string_view::npos;
        }
    }
    return out;
}

// A positioned UPDATE that assigns key columns of the cursor's row gives
// the row a new key, which the cursor must know.  The SET list's
// expressions are evaluated once, by a read of the row as it is (its
// markers the application's), with the present values of the columns they
// assign; the UPDATE then assigns the values read to the row while it
// still holds those present values.  So no expression runs twice (a
// sequence's nextval would count twice, and the row would get another key
// than the one read), and a row another session changed in between is left
// alone.
struct KeyAssignment {
    std::string set;     // "c1 = ?, c2 = ?"
    std::string tests;   // " AND c1 = ? AND c2 IS NULL"
    DatasetPtr valuesAndKey;  // parameter row: the values assigned, then the row's key
    DatasetPtr present;       // parameter row: the present values tested (not NULL); nullptr when none
    std::vector<ParamType> valueTypes, presentTypes;
    DatasetPtr newKey;  // one row of the key columns' values after the change
};

std::optional<KeyAssignment> ReadKeyAssignment(ScsObject &cur, const std::string &table, const std::string &assignments,
                                               const Dataset *params, const std::vector<ParamType> &types)
{
    const ScsIdentRules rules{cur.quote, cur.identCase, cur.quotedIdentCase, cur.catalogText != 0};
    const auto list = SplitAssignments(assignments);
    const uint32_t keys = KeyColumns(cur);
    std::vector<int> from(keys, -1);
    bool any = false;
    for (uint32_t k = 0; k < keys; ++k)
        for (std::size_t a = 0; a < list.size(); ++a)
            if (scs_p_IdentEqual(list[a].first, DA_At<COLDESC>(cur.keyset->keyDescs, k)->column, rules)) {
                from[k] = static_cast<int>(a);
                any = true;
            }
    if (!any || list.empty() || !params)
        return std::nullopt;
    const auto n = static_cast<uint16_t>(list.size());
    std::string text = "SELECT ";
    for (std::size_t a = 0; a < n; ++a)
        text += (a ? ", " : "") + list[a].second;
    for (std::size_t a = 0; a < n; ++a)
        text += ", " + list[a].first;
    for (uint32_t k = 0; k < keys; ++k)
        text += ", " + KS_ColumnRef(*DA_At<COLDESC>(cur.keyset->keyDescs, k), 1);
    text += " FROM " + table + KeyCondition(cur);
    Dataset *copy = nullptr;
    if (DatasetClone(&copy, params) != kScsOk)
        return std::nullopt;
    if (PrepareOnAux(cur, text) != kScsOk || OpCall<OpSlot::DRV_SetParams>(*cur.lower, cur.aux1, copy) != kScsOk ||
        (cur.paramTypesMark &&
         OpCall<OpSlot::DRV_SetParamTypes>(*cur.lower, cur.aux1, static_cast<uint16_t>(types.size()), types.data()) !=
             kScsOk) ||
        OpCall<OpSlot::DRV_Execute>(*cur.lower, cur.aux1) != kScsOk)
        return std::nullopt;
    struct Described {
        uint16_t count = 0;
        ColumnInfo *info = nullptr;
        ~Described() { ColumnInfoFree(info, count); }
    } described;
    const uint32_t describedRc = OpCall<OpSlot::DRV_DescribeCols>(*cur.lower, cur.aux1, &described.count, &described.info);
    const ColumnInfo *info = described.info;
    DatasetPtr row = DatasetNewRecord();
    uint32_t fetched = row ? OpCall<OpSlot::DRV_Fetch>(*cur.lower, cur.aux1, 2, row.get()) : kScsNoMemory;
    if (fetched == kScsOk)
        fetched = scs_p_FetchRest(*cur.lower, cur.aux1, 2, row.get());
    OpCall<OpSlot::DRV_CloseCursor>(*cur.lower, cur.aux1);
    const uint32_t width = 2u * n + keys;
    if (describedRc != kScsOk || described.count < width || fetched != kScsOk || row->rowsInUse != 1 ||
        row->columnsInUse != width)
        return std::nullopt;
    // The parameter type of a value read: the server's own text.
    const auto typeOf = [&](uint16_t c) {
        COLDESC typed{};
        typed.sqlType = static_cast<int16_t>(info[c].sqlType);
        typed.columnSize = info[c].columnSize;
        typed.decimalDigits = info[c].decimalDigits;
        ParamType type{};
        scs_p_ServerParamType(typed, &type);
        return type;
    };
    KeyAssignment out;
    Dataset *made = nullptr;
    if (KS_KeyParams(row.get(), 0, 1, 1, &made, cur.textParamMark) != kScsOk)
        return std::nullopt;
    out.valuesAndKey.reset(made);
    if (KS_KeyParams(row.get(), 0, 1, 1, &made, cur.textParamMark) != kScsOk)
        return std::nullopt;
    DatasetPtr present(made);
    for (uint16_t a = 0; a < n; ++a) {
        out.set += (a ? ", " : "") + list[a].first + " = ?";
        out.valueTypes.push_back(typeOf(a));
        const uint16_t c = static_cast<uint16_t>(n + a);
        const bool null = !IndHasValue(row->columns[c].indicators[0]);
        out.tests += " AND " + list[a].first + (null ? " IS NULL" : " = ?");
        if (!null)
            out.presentTypes.push_back(typeOf(c));
    }
    // Present values tested: columns n .. 2n of the row, less the NULLs.
    for (auto c = static_cast<uint16_t>(width); c-- > 0;)
        if ((c < n || c >= 2 * n || !IndHasValue(row->columns[c].indicators[0])) &&
            DatasetRemoveColumn(present.get(), c) != kScsOk)
            return std::nullopt;
    if (present->columnsInUse > 0)
        out.present = std::move(present);
    for (auto c = static_cast<uint16_t>(2 * n); c-- > n;)
        if (DatasetRemoveColumn(out.valuesAndKey.get(), c) != kScsOk)
            return std::nullopt;
    // Each key column's new value: the value assigned to it (in the type of
    // its expression), else its own.
    for (auto k = static_cast<uint16_t>(keys); k-- > 0;) {
        if (from[k] < 0)
            continue;
        const auto at = static_cast<uint16_t>(2 * n + k);
        const auto source = static_cast<uint16_t>(from[k]);
        const uint32_t type = row->columns[source].type, cellWidth = row->columns[source].width;
        if (DatasetRemoveColumn(row.get(), at) != kScsOk || DatasetInsertColumn(row.get(), at, type, cellWidth) != kScsOk ||
            DatasetCopyColumn(row.get(), row.get(), at, source) != kScsOk)
            return std::nullopt;
    }
    while (row->columnsInUse > keys)
        if (DatasetRemoveColumn(row.get(), 0) != kScsOk)
            return std::nullopt;
    out.newKey = std::move(row);
    return out;
}

// The key that row i of the cursor has after the cursor itself changed it,
// looked up by the key values given (a parameter row, with their types), in
// the layout of the keys.
void RememberKey(ScsObject &o, int64_t i, DatasetPtr params, const std::vector<ParamType> &types)
{
    if (!params)
        return;
    std::string text = "SELECT ";
    for (uint32_t k = 0; k < KeyColumns(o); ++k)
        text += (k ? ", " : "") + KS_ColumnRef(*DA_At<COLDESC>(o.keyset->keyDescs, k), 1);
    text += " FROM " + TableName(o) + KeyCondition(o);
    if (PrepareOnAux(o, text) != kScsOk || OpCall<OpSlot::DRV_SetParams>(*o.lower, o.aux1, params.release()) != kScsOk ||
        (o.paramTypesMark &&
         OpCall<OpSlot::DRV_SetParamTypes>(*o.lower, o.aux1, static_cast<uint16_t>(types.size()), types.data()) != kScsOk) ||
        OpCall<OpSlot::DRV_Execute>(*o.lower, o.aux1) != kScsOk)
        return;
    DatasetPtr key = DatasetNewRecord();
    uint32_t fetched = key ? OpCall<OpSlot::DRV_Fetch>(*o.lower, o.aux1, 2, key.get()) : kScsNoMemory;
    if (fetched == kScsOk)
        fetched = scs_p_FetchRest(*o.lower, o.aux1, 2, key.get());
    OpCall<OpSlot::DRV_CloseCursor>(*o.lower, o.aux1);
    if (fetched != kScsOk || key->rowsInUse != 1)
        return;
    KSD &keyset = *o.keyset;
    const SCS_CURSOR &c = *o.cursor;
    if (!o.staticKeyColumns && keyset.keys) {
        const int64_t base = keyset.windowBase < 0 ? 0 : keyset.windowBase;
        if (i >= base && i - base < keyset.keys->rowsInUse)
            DatasetCopyRow(keyset.keys, key.get(), static_cast<uint32_t>(i - base), 0, 0);
    }
    // Keysets and snapshots number their rows for good; the windows of
    // mixed and dynamic cursors are read again by their seeks.
    if (o.staticKeyColumns || (c.cursorType == SQL_CURSOR_KEYSET_DRIVEN && c.keysetSize == 0))
        o.rekeyed[static_cast<uint32_t>(i)] = std::move(key);
}

// A positioned statement that left the cursor's row alone, since it was no
// longer as the cursor showed it: done, with a warning (01001).
uint32_t Conflict(ScsObject &o)
{
    ErrAddCode(&o.stmt->errors, kScsConflict);
    return kAgCompletedWithInfo;
}

}  // namespace

uint32_t scs_p_ReadRowsByKeys(ScsObject *o, const Dataset *keys, Rowset **out, uint32_t *found)
{
    if (!o || !keys || !out || keys->rowsInUse == 0)
        return kScsGeneral;
    *out = nullptr;
    Rowset *made = nullptr;
    if (const uint32_t rc = RowsetCreate(&made, static_cast<int32_t>(keys->rowsInUse)); rc != kScsOk)
        return rc;
    RowsetPtr rowset(made);
    if (const uint32_t rc = scs_p_FetchByKeys(o, keys, 0, keys->rowsInUse, false, made, nullptr, found); rc != kScsOk)
        return rc;
    *out = rowset.release();
    return kScsOk;
}

uint32_t scs_p_KeyWindowRows(const ScsObject *o, const std::vector<uint32_t> &rows, Dataset **out)
{
    if (!o || !out || !o->keyset || !o->keyset->keys || rows.empty())
        return kScsGeneral;
    const Dataset *window = o->keyset->keys;
    Dataset *keys = nullptr;
    if (const uint32_t rc = DatasetReshape(&keys, window, static_cast<uint32_t>(rows.size())); rc != kScsOk)
        return rc;
    DatasetPtr owner(keys);
    for (uint32_t k = 0; k < rows.size(); ++k) {
        if (rows[k] >= window->rowsInUse)
            return kScsGeneral;
        if (const uint32_t rc = DatasetCopyRow(keys, const_cast<Dataset *>(window), k, rows[k], 0); rc != kScsOk)
            return rc;
    }
    keys->rowsInUse = static_cast<uint32_t>(rows.size());
    *out = owner.release();
    return kScsOk;
}

uint32_t scs_p_RefreshRows(ScsObject *o, uint32_t row, Rowset **out)
{
    *out = nullptr;
    const SCS_CURSOR &c = *o->cursor;
    const int64_t firstRow = scs_p_RowsetFirstRow(o);
    const uint32_t size = o->fetchedRows;
    if (firstRow < 1 || size == 0 || row > size || !o->keyset)
        return kScsCursorState;
    const uint32_t from = row ? row - 1 : 0;
    const uint32_t n = row ? 1 : size;
    Rowset *made = nullptr;
    if (const uint32_t rc = RowsetCreate(&made, static_cast<int32_t>(n)); rc != kScsOk)
        return rc;
    RowsetPtr rowset(made);
    KSD &keyset = *o->keyset;
    const int64_t first = firstRow - 1 + from;  // absolute row (window row for dynamic cursors) of the first
    if (c.cursorType == SQL_CURSOR_STATIC) {
        // The snapshot's rows, with those the cursor changed itself as it
        // changed them.
        const int64_t total = c.totalRows < 0 ? 0 : c.totalRows;
        const int32_t position = o->staticCache->position;
        const int64_t wanted = std::min<int64_t>({int64_t{n}, total - first, int64_t{o->fetchedFound} - from});
        const uint32_t rc = wanted > 0 ? scs_p_StaticRows(o, static_cast<int32_t>(first), static_cast<uint32_t>(wanted),
                                                          &made->rows)
                                       : kScsOk;
        o->staticCache->position = position;
        if (rc != kScsOk)
            return rc;
        const uint32_t got = made->rows ? std::min(made->rows->rowsInUse, n) : 0;
        for (uint32_t k = 0; k < got; ++k) {
            uint16_t status = SQL_ROW_SUCCESS;
            if (o->staticKeyColumns && keyset.keyStatuses && first + k < keyset.keyCount) {
                uint16_t &kept = keyset.keyStatuses[first + k];
                if (kept == SQL_ROW_ERROR)
                    kept = SQL_ROW_SUCCESS;
                status = kept;
            }
            made->statuses[k] = status;
        }
        *out = rowset.release();
        return kScsOk;
    }
    // The other cursors read the rows again by their keys.
    if (!keyset.keyStatuses)
        return kScsGeneral;
    const Reach reach = RowsInReach(*o);
    std::vector<int64_t> rows;
    for (uint32_t k = 0; k < n && from + k < o->fetchedFound && reach.Holds(first + k); ++k)
        rows.push_back(first + k);
    if (rows.empty()) {
        *out = rowset.release();
        return kScsOk;
    }
    Dataset *keys = nullptr;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        DatasetPtr key;
        if (const uint32_t rc = scs_p_RowKeys(o, rows[k], key); rc != kScsOk)
            return rc;
        if (k == 0)
            if (const uint32_t rc = DatasetReshape(&keys, key.get(), static_cast<uint32_t>(rows.size())); rc != kScsOk)
                return rc;
        if (const uint32_t rc = DatasetCopyRow(keys, key.get(), static_cast<uint32_t>(k), 0, 0); rc != kScsOk) {
            DatasetPtr(keys).reset();
            return rc;
        }
    }
    const DatasetPtr keyRows(keys);
    Rowset *read = nullptr;
    uint32_t found = 0;
    if (const uint32_t rc = scs_p_ReadRowsByKeys(o, keys, &read, &found); rc != kScsOk)
        return rc;
    const RowsetPtr fresh(read);
    std::swap(made->rows, read->rows);
    const bool keepsValues = scs_p_ComparesValues(*o);
    const bool numbered = c.cursorType == SQL_CURSOR_KEYSET_DRIVEN && c.keysetSize == 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const int64_t i = rows[k];
        uint16_t &kept = keyset.keyStatuses[i];
        if (read->statuses[k] == SQL_ROW_DELETED) {
            kept = SQL_ROW_DELETED;
        } else {
            if (kept != SQL_ROW_UPDATED)
                kept = SQL_ROW_SUCCESS;
            // What the application is shown now is what a change of the
            // row must find.
            const int64_t j = int64_t{from} + static_cast<int64_t>(k);
            if (keepsValues && o->valuesCache && j < o->valuesCache->rowsInUse)
                DatasetCopyRow(o->valuesCache, made->rows, static_cast<uint32_t>(j), static_cast<uint32_t>(k), 0);
            if (keepsValues && numbered)
                scs_p_KeepShownRow(*o, static_cast<uint32_t>(i), made->rows, static_cast<uint32_t>(k));
        }
        made->statuses[k] = kept;
    }
    *out = rowset.release();
    return kScsOk;
}

uint32_t scs_p_SetPosOp(ScsObject *o, int32_t row, uint16_t operation, uint16_t **statuses, uint32_t *statusCount,
                        const Dataset *values, const uint16_t *columns, uint16_t columnCount)
{
    if (!o)
        return kScsGeneral;
    switch (operation) {
    case SQL_REFRESH:
        return kScsNotCapable;
    case SQL_UPDATE:
    case SQL_DELETE:
        if (!statuses || !statusCount)
            return kScsBadArgument;
        return ChangeByKeys(*o, row, operation, statuses, statusCount, values, columns, columnCount);
    case SQL_ADD:
        if (!statuses || !statusCount)
            return kScsBadArgument;
        return AddRows(*o, row, statuses, statusCount, values, columns, columnCount);
    default:
        return kScsOk;  // the position was set already
    }
}

uint32_t SCS_BulkOperations(uint32_t handle, uint16_t operation, uint32_t *bookmarks, uint32_t count,
                            Dataset *values, uint16_t *columns, uint16_t columnCount, uint16_t **statuses,
                            uint16_t *statusCount, Rowset **rowset)
{
    if (statuses)
        *statuses = nullptr;
    if (statusCount)
        *statusCount = 0;
    if (rowset)
        *rowset = nullptr;
    ScsObject *o = scs_p_Object(handle);
    if (!o)
        return kScsBadArgument;
    // An add or an update needs the new values.
    if (!bookmarks || count == 0 || count > UINT16_MAX || !statuses || !statusCount ||
        ((operation == kBulkUpdate || operation == SQL_ADD) && !values) || (operation == kBulkFetch && !rowset))
        return kScsGeneral;
    if (!(o->cursor->flags & kScsThroughLayer))
        return kScsCursorState;
    scs_p_FollowSavepoints(o);
    if (operation == SQL_ADD) {
        uint16_t *added = nullptr;
        uint32_t n = 0;
        const uint32_t rc = AddRows(*o, kCursorAllRows, &added, &n, values, columns, columnCount, bookmarks);
        *statuses = added;
        *statusCount = static_cast<uint16_t>(o->positionedRowCount > 0 ? o->positionedRowCount : 0);
        if (rc != kScsOk && rc != kScsNoRowsChanged && rc != kScsErrorInRow)
            scs_p_CollectHelperDiags(o);
        return rc;
    }
    const auto n = static_cast<uint16_t>(count);
    StatusesPtr list = ErrorStatuses(n);
    if (!list)
        return kScsNoMemory;
    uint32_t rc = kScsOk;
    switch (operation) {
    case kBulkUpdate:
    case kBulkDelete:
        rc = BulkChange(*o, operation, bookmarks, n, values, columns, columnCount, list.get(), statusCount);
        break;
    case kBulkFetch:
        rc = BulkFetch(*o, bookmarks, n, list.get(), statusCount, rowset);
        break;
    default:
        break;
    }
    *statuses = list.release();
    if (rc != kScsOk && rc != kScsNoRowsChanged && rc != kScsSomeRowsChanged && rc != kScsErrorInRow)
        scs_p_CollectHelperDiags(o);
    return rc;
}

uint32_t scs_p_PositionedExecute(ScsObject *o, bool *handled)
{
    *handled = false;
    const SCR_INFO &info = o->info[0];
    if (info.kind != SCR_KIND_POSITIONED_DELETE && info.kind != SCR_KIND_POSITIONED_UPDATE)
        return kScsOk;
    PositionedParts parts;
    ScsObject *cursorObject = SplitPositioned(info, parts) ? CursorNamed(*o, parts.cursor) : nullptr;
    if (!cursorObject) {
        // Not a cursor of the library's: the database resolves the name.
        if (!o->positionedRewritten)
            return kScsOk;
        o->positionedRewritten = false;
        return ScsPrepareServerText(*o->lower, o->stmtHandle, o->stmtText.c_str());
    }
    *handled = true;
    ScsObject &cur = *cursorObject;
    scs_p_FollowSavepoints(&cur);
    const bool update = info.kind == SCR_KIND_POSITIONED_UPDATE;
    // The cursor named was closed: the name names no cursor the statement
    // could reach, as for a forward-only cursor the database resolves.  One
    // the end of its transaction or a change of the autocommit mode closed
    // answers as SQLSetPos does on it until it is executed again.  A
    // statement on another table than the cursor's has none of its rows to
    // change.
    if (!(cur.cursor->flags & kScsThroughLayer)) {
        const bool switched = cur.stmt && cur.stmt->conn && cur.stmt->conn->modeSwitches != cur.modeSwitchesAtExecute;
        return ClosedByTransaction(cur) || switched ? kScsCursorState : kScsCursorNotOpen;
    }
    if (!cur.tables || cur.tables->count != 1 || !NamesCursorTable(*o, cur, parts.table))
        return kScsCursorState;
    // The current row: the row SetPos positioned on, or the rowset's first;
    // none before the first fetch of the cursor's execute, before its start
    // or after its end.
    const SCS_CURSOR &c = *cur.cursor;
    const int64_t firstRow = scs_p_RowsetFirstRow(&cur);
    if (cur.fetchedRows == 0 || firstRow < 1 || c.currentRow == kCursorBeforeStart || c.currentRow == kCursorAfterEnd)
        return kScsCursorState;
    if (const uint32_t rc = Refusal(cur, update ? SQL_UPDATE : SQL_DELETE); rc != kScsOk)
        return rc;
    KSD &keyset = *cur.keyset;
    const int64_t i = firstRow + (c.currentRow >= 1 ? c.currentRow : 1) - 2;
    if (!RowsInReach(cur).Holds(i) || keyset.keyStatuses[i] == SQL_ROW_DELETED)
        return kScsCursorPosition;

    std::string text = (update ? "UPDATE " + parts.table + " SET " + parts.assignments : "DELETE FROM " + parts.table) +
                       KeyCondition(cur);
    // The key markers come after every marker of the application, the
    // kept values' after them.
    const Dataset *app = (o->cursor->flags & kScsHeldParams) ? o->heldParams : nullptr;
    std::vector<ParamType> types(o->appTypes);
    // The application's types, one per application marker (text where it
    // gave none, as the layer below takes an untyped parameter).
    types.resize(app ? app->columnsInUse : 0, ParamType{SQL_CHAR, SQL_C_CHAR, 0, 0, SQL_PARAM_INPUT});
    AppendKeyTypes(cur, types);
    const bool values = scs_p_ComparesValues(cur);
    DatasetPtr kept;
    std::string condition;
    std::vector<ParamType> keptTypes;
    if (values) {
        ResultColumns result;
        DatasetPtr holder;
        const Dataset *shown = nullptr;
        uint32_t row = 0;
        if (const uint32_t rc = result.Read(cur); rc != kScsOk)
            return rc;
        if (const uint32_t rc = ComparedValues(cur, i, holder, &shown, &row); rc != kScsOk)
            return rc;
        if (!shown)
            return Conflict(*o);  // nothing to compare the row with
        if (const uint32_t rc = scs_p_OptConcSqlBuild(cur, FindValueTests(result, shown), shown, row, condition,
                                                      kept, keptTypes);
            rc != kScsOk)
            return rc;
    }
    DatasetPtr keyRow;
    if (const uint32_t rc = KeyParams(cur, i, nullptr, keyRow); rc != kScsOk)
        return rc;
    const KsMarkers markers{app ? app->columnsInUse : 0u, 0};
    Dataset *row = nullptr;
    if (const uint32_t rc = KS_ComposeParams(keyRow.get(), app, markers, &row); rc != kScsOk)
        return rc;
    DatasetPtr params(row);
    // A change of the row's key columns assigns the values read once, and
    // knows the key it gives the row (ReadKeyAssignment).
    DatasetPtr newKey;
    DatasetPtr present;
    std::optional<KeyAssignment> assignment;
    if (update && params)
        assignment = ReadKeyAssignment(cur, parts.table, parts.assignments, params.get(), types);
    if (assignment) {
        text = "UPDATE " + parts.table + " SET " + assignment->set + KeyCondition(cur);
        types = assignment->valueTypes;
        AppendKeyTypes(cur, types);
        params = std::move(assignment->valuesAndKey);
        present = std::move(assignment->present);
        newKey = std::move(assignment->newKey);
    }
    text += condition;
    types.insert(types.end(), keptTypes.begin(), keptTypes.end());
    if (assignment) {
        text += assignment->tests;
        types.insert(types.end(), assignment->presentTypes.begin(), assignment->presentTypes.end());
    }
    o->positionedRewritten = true;
    if (const uint32_t rc = ScsPrepareServerText(*o->lower, o->stmtHandle, text.c_str()); rc != kScsOk)
        return rc;
    for (DatasetPtr *after : {&kept, &present}) {
        if (!*after || !params)
            continue;
        if (const uint32_t rc = DatasetMergeColumns(after->get(), params.get()); rc != kScsOk)
            return rc;
        params = std::move(*after);
    }
    // The layer below takes the row over.
    if (const uint32_t rc = OpCall<OpSlot::DRV_SetParams>(*o->lower, o->stmtHandle, params.release()); rc != kScsOk)
        return rc;
    if (o->paramTypesMark)
        if (const uint32_t rc = OpCall<OpSlot::DRV_SetParamTypes>(*o->lower, o->stmtHandle,
                                                                  static_cast<uint16_t>(types.size()), types.data());
            rc != kScsOk)
            return rc;
    std::optional<ScsObject::OwnChange> own = BeforeOwnChange(cur, i);
    if (const uint32_t rc = OpCall<OpSlot::DRV_Execute>(*o->lower, o->stmtHandle); rc != kScsOk)
        return rc;
    int32_t affected = 0;
    uint16_t length = 0;
    if (OpCall<OpSlot::DRV_GetInfo>(*o->lower, o->stmtHandle, kInfoRowsAffected, &affected,
                                    static_cast<uint16_t>(sizeof affected), &length) == kScsOk &&
        affected > 0) {
        keyset.keyStatuses[i] = update ? SQL_ROW_UPDATED : SQL_ROW_DELETED;
        if (update) {
            Dataset *keyParams = nullptr;
            if (newKey && KS_KeyParams(newKey.get(), 0, 1, 1, &keyParams, cur.textParamMark) == kScsOk) {
                std::vector<ParamType> keyTypes;
                AppendKeyTypes(cur, keyTypes);
                RememberKey(cur, i, DatasetPtr(keyParams), keyTypes);
            }
            if (scs_p_OptConcRefresh(cur, i))
                MarkLost(cur, i);
            RecordOwnChanges(cur, i, 1);
        }
        OwnChangeMade(cur, own);
        return kScsOk;
    }
    // Another session changed the row since the cursor showed it.
    return values ? Conflict(*o) : kScsOk;
}

namespace {

// Takes back one change of the cursor's own that a rollback undid: the row
// is again as the cursor held it before.
void UndoOwnChange(ScsObject &o, ScsObject::OwnChange &change)
{
    KSD &keyset = *o.keyset;
    const int64_t i = change.row;
    // A key window read again since (a mixed or dynamic cursor's) holds
    // other rows at that place: nothing of the row to take back there.
    const bool numbered = o.staticKeyColumns || (o.cursor->cursorType == SQL_CURSOR_KEYSET_DRIVEN && o.cursor->keysetSize == 0);
    bool same = numbered;
    if (!numbered) {
        const DatasetPtr now = WindowKey(o, i);
        uint32_t equal = 0;
        same = now && change.keyAfter && DatasetRowsEqual(now.get(), 0, change.keyAfter.get(), 0, &equal) == kScsOk &&
               equal != 0;
    }
    if (!same)
        return;
    if (keyset.keyStatuses && i < keyset.keyCount)
        keyset.keyStatuses[i] = change.status;
    if (change.hadRekey)
        o.rekeyed[change.row] = std::move(change.rekey);
    else
        o.rekeyed.erase(change.row);
    if (change.keyBefore && keyset.keys) {
        const int64_t base = keyset.windowBase < 0 ? 0 : keyset.windowBase;
        if (i >= base && i - base < keyset.keys->rowsInUse)
            DatasetCopyRow(keyset.keys, change.keyBefore.get(), static_cast<uint32_t>(i - base), 0, 0);
    }
    if (change.hadStatic)
        o.staticChanged[change.row] = std::move(change.staticRow);
    else
        o.staticChanged.erase(change.row);
    if (change.hadShown)
        o.shownValues[change.row] = std::move(change.shown);
    else
        o.shownValues.erase(change.row);
    if (!change.exactKey.empty()) {
        if (change.hadExact && change.exact)
            o.exactShown[change.exactKey] = std::move(change.exact);
        else
            o.exactShown.erase(change.exactKey);
    }
    const int64_t j = i - (change.rowsetFirst - 1);
    if (change.cached && o.valuesCache && scs_p_RowsetFirstRow(&o) == change.rowsetFirst && j >= 0 &&
        j < o.valuesCache->rowsInUse)
        DatasetCopyRow(o.valuesCache, change.cached.get(), static_cast<uint32_t>(j), 0, 0);
}

}  // namespace

void scs_p_FollowSavepoints(ScsObject *o)
{
    const AgentConn *conn = o && o->stmt ? o->stmt->conn : nullptr;
    if (!conn || !o->keyset)
        return;
    const uint64_t base = conn->savepointUndoBase;
    const uint64_t total = base + conn->savepointUndos.size();
    // Changes of an earlier transaction: their cursor closed with it.
    if (o->savepointUndosSeen < base)
        o->ownChanges.clear();
    for (uint64_t k = std::max(o->savepointUndosSeen, base); k < total; ++k) {
        // Every change made since the savepoint was set is undone: the
        // newest first, each row back to what it was before.
        const uint32_t serial = conn->savepointUndos[static_cast<std::size_t>(k - base)];
        while (!o->ownChanges.empty() && o->ownChanges.back().mark >= serial) {
            UndoOwnChange(*o, o->ownChanges.back());
            o->ownChanges.pop_back();
        }
    }
    o->savepointUndosSeen = total;
}

void scs_p_ForgetOwnChanges(ScsObject *o)
{
    if (!o)
        return;
    o->ownChanges.clear();
    const AgentConn *conn = o->stmt ? o->stmt->conn : nullptr;
    o->savepointUndosSeen = conn ? conn->savepointUndoBase + conn->savepointUndos.size() : 0;
}
