// Keyset-driven cursors: the keyset built at execute, and the rowsets read
// by batches of keys.
//
// At execute the keys of every row of the result, in the order of the
// statement completed by the keys, are read on auxiliary statement 1 into
// the cursor's keyset; the dataset cache holds it, so a keyset of any size
// costs bounded memory.  A rowset is then the application's SELECT
// restricted to the keys of its rows, run on the cursor's own agent
// statement with as many keys per statement as the parameter limit allows.
// Every row comes back with its key columns after its own and is put at the
// place of its key; a key that finds no row any more is a deleted row.
// Parameters go down in the order of the markers of each generated text, so
// application markers ahead of the key condition keep their values.
#include "scrs/scs_object.h"
#include "scrs/scs_catalog.h"

#include "drv_ingii/env.h"
#include "drv_ingii/info.h"
#include "drv_ingii/statement.h"
#include "scrs/cache/dsc.h"
#include "scrs/cache/ss.h"
#include "scrs/keys/ks_keys.h"
#include "scrs/keys/ks_keyset.h"
#include "scrs/keys/ks_seek.h"
#include "scrs/scs_concurrency.h"
#include "scrs/scs_selectlist.h"
#include "scrs/sql/da_array.h"
#include "shared/dataset.h"
#include "shared/dataset_ops.h"
#include "shared/optable.h"
#include "shared/rowset.h"
#include "util/log.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The agent's statement option kOptionWholeResult, as a 32-bit integer.
constexpr uint32_t kWholeResultOption = 0x32030000 | kOptionWholeResult;
constexpr uint32_t kDirectExecuteOption = 0x32030000 | kOptionDirectExecute;
constexpr uint32_t kQueryTimeoutOption = 0x32030000 | SQL_QUERY_TIMEOUT;

uint32_t KeyColumns(const ScsObject &o)
{
    return o.keyset && o.keyset->keyDescs ? o.keyset->keyDescs->count : 0;
}

// The parameter types of a generated statement in the order of its markers:
// the application's, with `keyTypes` at the key markers.
std::vector<ParamType> ComposeTypes(const std::vector<ParamType> &app, const std::vector<ParamType> &keyTypes,
                                    const KsMarkers &markers)
{
    const std::size_t before = std::min<std::size_t>(markers.appBefore, app.size());
    const std::size_t resume = std::min<std::size_t>(std::size_t{markers.appBefore} + markers.appDropped, app.size());
    std::vector<ParamType> types(app.begin(), app.begin() + static_cast<std::ptrdiff_t>(before));
    types.insert(types.end(), keyTypes.begin(), keyTypes.end());
    types.insert(types.end(), app.begin() + static_cast<std::ptrdiff_t>(resume), app.end());
    return types;
}

}  // namespace

// Hands the parameter row of a generated statement to `stmt`: the held
// application parameters with the key row (NULL: none) at its markers.
uint32_t HandDownParams(const ScsObject &o, uint32_t stmt, const Dataset *keyRow, const KsMarkers &markers)
{
    const Dataset *app = (o.cursor->flags & kScsHeldParams) ? o.heldParams : nullptr;
    Dataset *row = nullptr;
    if (const uint32_t rc = KS_ComposeParams(keyRow, app, markers, &row); rc != kScsOk)
        return rc;
    if (!row)
        return kScsOk;
    // The layer below takes the row over.
    return OpCall<OpSlot::DRV_SetParams>(*o.lower, stmt, row);
}

namespace {

// Whether the held application parameters put columns beside the keys.
bool AppParamColumns(const ScsObject &o)
{
    const Dataset *app = (o.cursor->flags & kScsHeldParams) ? o.heldParams : nullptr;
    return app && app->rowsInUse > 0 && app->columnsInUse > 0;
}

}  // namespace

uint32_t HandDownKeyParams(const ScsObject &o, uint32_t stmt, DatasetPtr keyRow, const KsMarkers &markers,
                           const Dataset **lent)
{
    if (lent)
        *lent = nullptr;
    if (AppParamColumns(o) || !keyRow || keyRow->rowsInUse == 0 || keyRow->columnsInUse == 0)
        return HandDownParams(o, stmt, keyRow.get(), markers);
    // Without application parameters the composed row would be a column by
    // column copy of the key row: the key row goes down itself, and the
    // layer below takes it over.
    if (lent)
        *lent = keyRow.get();
    return OpCall<OpSlot::DRV_SetParams>(*o.lower, stmt, keyRow.release());
}

// With the parameter-types mark: the types of a generated statement.
uint32_t HandDownTypes(ScsObject &o, uint32_t stmt, const std::vector<ParamType> &keyTypes,
                       const KsMarkers &markers)
{
    if (!o.paramTypesMark)
        return kScsOk;
    o.cursorTypes = ComposeTypes(o.appTypes, keyTypes, markers);
    if (o.cursorTypes.empty())
        return kScsOk;
    return OpCall<OpSlot::DRV_SetParamTypes>(*o.lower, stmt, static_cast<uint16_t>(o.cursorTypes.size()),
                                             o.cursorTypes.data());
}

uint32_t scs_p_KeepTimeLimit(const ScsObject &o, uint32_t helper)
{
    const AgentStmt *own = AgentFindStmt(o.stmtHandle);
    if (!own)
        return kScsOk;
    const uint32_t seconds = own->queryTimeout;
    return OpCall<OpSlot::DRV_SetInfo>(*o.lower, helper, kQueryTimeoutOption, &seconds);
}

uint32_t PrepareGenerated(const ScsObject &o, uint32_t stmt, const std::string &text)
{
    if (o.paramTypesMark) {
        const uint32_t direct = kDirectTypedParams;
        (void)OpCall<OpSlot::DRV_SetInfo>(*o.lower, stmt, kDirectExecuteOption, &direct);
    }
    return ScsPrepareServerText(*o.lower, stmt, text.c_str());
}

uint32_t ExecuteOnAux1(ScsObject &o, const std::string &text, const KsMarkers &markers)
{
    // The auxiliary statement may still hold the result of a lookup.
    OpCall<OpSlot::DRV_CloseCursor>(*o.lower, o.aux1);
    if (const uint32_t rc = ScsPrepareServerText(*o.lower, o.aux1, text.c_str()); rc != kScsOk)
        return rc;
    if (const uint32_t rc = HandDownParams(o, o.aux1, nullptr, markers); rc != kScsOk)
        return rc;
    if (const uint32_t rc = HandDownTypes(o, o.aux1, {}, markers); rc != kScsOk)
        return rc;
    if (const uint32_t rc = scs_p_KeepTimeLimit(o, o.aux1); rc != kScsOk)
        return rc;
    return OpCall<OpSlot::DRV_Execute>(*o.lower, o.aux1);
}

namespace {

// While it lives, the application's statement runs the library's own
// reads of rows by their keys: SQL_ATTR_MAX_ROWS, which bounds the
// application's result (its keyset), does not bound them, whatever the
// application set since the execute.
class OwnRead {
public:
    explicit OwnRead(const ScsObject &o) : stmt_(o.stmt), saved_(o.stmt ? o.stmt->maxRows : 0)
    {
        if (stmt_)
            stmt_->maxRows = 0;
    }
    ~OwnRead()
    {
        if (stmt_)
            stmt_->maxRows = saved_;
    }
    OwnRead(const OwnRead &) = delete;
    OwnRead &operator=(const OwnRead &) = delete;

private:
    AgentStmt *stmt_;
    uint32_t saved_;
};

// One type per key column, `groups` times over.
std::vector<ParamType> KeyTypes(const ScsObject &o, uint32_t groups)
{
    std::vector<ParamType> types;
    for (uint32_t g = 0; g < groups; ++g)
        for (uint32_t k = 0; k < KeyColumns(o); ++k) {
            ParamType type{};
            scs_p_TextReadParamType(*DA_At<COLDESC>(o.keyset->keyDescs, k), &type);
            types.push_back(type);
        }
    return types;
}

bool IntegerType(int16_t sqlType)
{
    return sqlType == SQL_INTEGER || sqlType == SQL_SMALLINT || sqlType == SQL_TINYINT || sqlType == SQL_BIGINT;
}

// The result columns (from 0) that are the key columns themselves, one per
// key in key order, when the select list names every key column plainly;
// else none, and the refetch adds the keys to its select list.  Integer
// keys only: a text key on the application's statement may come back cut
// to its maximum length, which the keyset's own copy is not.
uint32_t ListedKeyColumns(ScsObject &o, std::vector<uint16_t> &at)
{
    at.clear();
    const uint32_t keys = KeyColumns(o);
    if (keys == 0 || !o.tables || o.tables->count != 1)
        return kScsOk;
    for (uint32_t k = 0; k < keys; ++k) {
        const COLDESC &key = *DA_At<COLDESC>(o.keyset->keyDescs, k);
        const std::string ref = KS_ColumnRef(key, 1);
        if (!IntegerType(key.sqlType) || KS_ReadForm(ref, key.sqlType) != ref)
            return kScsOk;
    }
    DA_ARRAY *items = nullptr;
    if (const uint32_t rc = scs_p_ResultItems(&o, &items); rc != kScsOk)
        return rc;
    const ScsIdentRules rules{o.quote, o.identCase, o.quotedIdentCase, o.catalogText != 0};
    for (uint32_t k = 0; k < keys; ++k) {
        const COLDESC &key = *DA_At<COLDESC>(o.keyset->keyDescs, k);
        for (uint32_t i = 0; i < items->count && i < UINT16_MAX; ++i) {
            const COLDESC *item = DA_At<COLDESC>(items, i);
            if (item->itemKind == COLDESC_COLUMN && scs_p_IdentEqual(item->column, key.column, rules)) {
                at.push_back(static_cast<uint16_t>(i));
                break;
            }
        }
        if (at.size() != k + 1)
            break;
    }
    DA_Destroy(&items, nullptr);
    if (at.size() != keys)
        at.clear();
    return kScsOk;
}

// The text of the refetch for `groups` key rows, or (`range`) of the one
// for a range of keys; its select list as o.exactReads and
// o.refetchKeyColumns say.
uint32_t RefetchText(const ScsObject &o, uint32_t groups, bool range, std::string &text, KsMarkers &markers)
{
    std::vector<std::string> extra;
    for (const ScsObject::ExactRead &read : o.exactReads)
        extra.push_back(read.read);
    const uint32_t rc = KS_RefetchStatement(o.stmtText.c_str(), o.keyset, o.maxOrderBy, groups, text, &markers,
                                            &extra, !o.refetchKeyColumns.empty(), range);
    // Under lock concurrency the rows are locked as they are read, so that
    // the values shown are those of the rows locked: a row another session
    // holds is read once it let go of it, as it then is.
    if (rc == kScsOk && o.cursor->concurrency == SQL_CONCUR_LOCK && !o.lockByUpdateMark)
        scs_p_AppendForUpdate(text);
    return rc;
}

// The refetch of `groups` key rows: its select list, markers and text.
// It is prepared on the cursor's statement only when a rowset needs it
// (PrepareListRefetch): rowsets read as a range of keys never do.
uint32_t PlanRefetch(ScsObject &o, uint32_t groups)
{
    o.cursor->flags &= static_cast<uint16_t>(~kScsRefetchPrepared);
    o.listRefetchPrepared = false;
    if (const uint32_t rc = scs_p_ExactReads(&o); rc != kScsOk)
        return rc;
    if (const uint32_t rc = ListedKeyColumns(o, o.refetchKeyColumns); rc != kScsOk)
        return rc;
    // The range lookup follows this statement's select list: prepared
    // again when next needed.
    o.rangeRefetchPrepared = false;
    KsMarkers markers;
    if (const uint32_t rc = RefetchText(o, groups, false, o.refetchText, markers); rc != kScsOk)
        return rc;
    // A row a key at most: the bound lets the first run of the text come
    // whole with its execute too.
    o.refetchText += " FETCH FIRST " + std::to_string(groups) + " ROWS ONLY";
    o.refetchExact = static_cast<uint16_t>(o.exactReads.size());
    // The statement may still hold the result of the application's own
    // execute, which the keyset has replaced.
    OpCall<OpSlot::DRV_CloseCursor>(*o.lower, o.stmtHandle);
    o.cursor->flags |= kScsRefetchPrepared;
    o.refetchGroups = groups;
    o.refetchAppBefore = markers.appBefore;
    o.refetchKeyTypes = KeyTypes(o, groups);
    return kScsOk;
}

// The planned refetch, prepared on the cursor's statement.
uint32_t PrepareListRefetch(ScsObject &o)
{
    if (const uint32_t rc = PrepareGenerated(o, o.stmtHandle, o.refetchText); rc != kScsOk)
        return rc;
    // At most a row per key comes back: one request that brings them all
    // beats a cursor's open, further fetch and close on every rowset.  A
    // layer below that cannot do so opens a cursor as before.
    const uint32_t whole = 1;
    (void)OpCall<OpSlot::DRV_SetInfo>(*o.lower, o.stmtHandle, kWholeResultOption, &whole);
    o.listRefetchPrepared = true;
    return kScsOk;
}

// The key parameters of a refetch of n key groups from key row `first` on
// (m of them distinct), handed to the cursor's statement.  The row handed
// down last is filled again where the statement still holds it and its
// layout fits: the parameters are the same, without a new row's allocations.
uint32_t HandDownRefetchKeys(ScsObject &o, const Dataset *keys, uint32_t first, uint32_t n, uint32_t m,
                             const KsMarkers &markers)
{
    const Dataset *lent = o.refetchKeyRow;
    o.refetchKeyRow = nullptr;
    const AgentStmt *agent = lent && !AppParamColumns(o) ? AgentFindStmt(o.stmtHandle) : nullptr;
    if (agent && agent->params == lent && KS_RefillKeyParams(keys, first, n, m, agent->params, o.textParamMark)) {
        if (const uint32_t rc = OpCall<OpSlot::DRV_SetParams>(*o.lower, o.stmtHandle, agent->params); rc != kScsOk)
            return rc;
        o.refetchKeyRow = lent;
        return kScsOk;
    }
    Dataset *keyRow = nullptr;
    if (const uint32_t rc = KS_KeyParams(keys, first, n, m, &keyRow, o.textParamMark); rc != kScsOk)
        return rc;
    const Dataset *handed = nullptr;
    if (const uint32_t rc = HandDownKeyParams(o, o.stmtHandle, DatasetPtr(keyRow), markers, &handed); rc != kScsOk)
        return rc;
    o.refetchKeyRow = handed;
    return kScsOk;
}

// Rowsets of at least this many keys are read by a range of keys when
// their keys make one: shorter ones are not worth a statement of their own.
constexpr uint32_t kRangeLookupMinimum = 4;

// Whether the keys[first, first + n) are every integer from one end of a
// range to the other, in ascending or descending order, each once: then the
// rows of those keys are exactly the rows of the range, and *low and *high
// (rows of `keys`) hold its ends.
bool KeysFormRange(const Dataset *keys, uint32_t first, uint32_t n, uint32_t *low, uint32_t *high)
{
    if (keys->columnsInUse != 1 || n < 2)
        return false;
    const Coldata &column = keys->columns[0];
    const auto value = [&](uint32_t row, int64_t *v) {
        return IndHasValue(column.indicators[row]) && DatasetCellInteger(column, row, v);
    };
    int64_t start = 0, previous = 0;
    if (!value(first, &start) || !value(first + 1, &previous) || (previous != start + 1 && previous != start - 1))
        return false;
    const int64_t step = previous - start;
    for (uint32_t i = 2; i < n; ++i) {
        int64_t v = 0;
        if (!value(first + i, &v) || v != previous + step)
            return false;
        previous = v;
    }
    *low = step > 0 ? first : first + n - 1;
    *high = step > 0 ? first + n - 1 : first;
    return true;
}

// The range lookup, prepared on the second auxiliary statement.
uint32_t PrepareRangeRefetch(ScsObject &o)
{
    std::string text;
    KsMarkers markers;
    if (const uint32_t rc = RefetchText(o, 1, true, text, markers); rc != kScsOk)
        return rc;
    OpCall<OpSlot::DRV_CloseCursor>(*o.lower, o.aux2);
    if (const uint32_t rc = ScsPrepareServerText(*o.lower, o.aux2, text.c_str()); rc != kScsOk)
        return rc;
    const uint32_t whole = 1;
    (void)OpCall<OpSlot::DRV_SetInfo>(*o.lower, o.aux2, kWholeResultOption, &whole);
    o.rangeKeyTypes = KeyTypes(o, 2);
    o.rangeRefetchPrepared = true;
    return kScsOk;
}

// Executes the range lookup of the keys between rows `low` and `high` of
// `keys`.
uint32_t ExecuteRangeRefetch(ScsObject &o, const Dataset *keys, uint32_t low, uint32_t high)
{
    if (!o.rangeRefetchPrepared)
        if (const uint32_t rc = PrepareRangeRefetch(o); rc != kScsOk)
            return rc;
    Dataset *ends = nullptr;
    uint32_t rc = DatasetReshape(&ends, keys, 2);
    const DatasetPtr held(ends);
    if (rc == kScsOk)
        rc = DatasetCopyRow(ends, const_cast<Dataset *>(keys), 0, low, 0);
    if (rc == kScsOk)
        rc = DatasetCopyRow(ends, const_cast<Dataset *>(keys), 1, high, 0);
    Dataset *row = nullptr;
    if (rc == kScsOk)
        rc = KS_KeyParams(ends, 0, 2, 2, &row, o.textParamMark);
    if (rc != kScsOk)
        return rc;
    const KsMarkers markers{o.refetchAppBefore, 0};
    if (const uint32_t rc2 = HandDownKeyParams(o, o.aux2, DatasetPtr(row), markers, nullptr); rc2 != kScsOk)
        return rc2;
    if (const uint32_t rc2 = HandDownTypes(o, o.aux2, o.rangeKeyTypes, markers); rc2 != kScsOk)
        return rc2;
    if (const uint32_t rc2 = scs_p_KeepTimeLimit(o, o.aux2); rc2 != kScsOk)
        return rc2;
    return OpCall<OpSlot::DRV_Execute>(*o.lower, o.aux2);
}

// All rows of the refetch executed on `handle` (at most `wanted`) into
// *rows.  The storage of `spare` (emptied) is handed to the layer below to
// be filled again when its layout still fits.  A row whose value the layer
// below could not deliver is passed over: *undelivered counts such rows,
// *mark gets the mark of the last (DSC_ValueError).
uint32_t FetchAll(const ScsObject &o, uint32_t handle, uint32_t wanted, Dataset *spare, DatasetPtr &rows,
                  uint32_t *undelivered, uint16_t *mark)
{
    rows = DatasetNewRecord();
    if (!rows)
        return kScsNoMemory;
    if (spare)
        std::swap(*rows, *spare);
    const auto count = static_cast<uint16_t>(wanted);
    uint32_t rc = OpCall<OpSlot::DRV_Fetch>(*o.lower, handle, count, rows.get());
    if (rc == kScsOk)
        rc = scs_p_FetchRest(*o.lower, handle, count, rows.get());
    while (rc != kScsOk) {
        const uint16_t passed = DSC_ValueError(handle);
        if (passed == 0)
            return rc;
        ++*undelivered;
        *mark = passed;
        if (rows->rowsInUse + *undelivered >= wanted)
            return kScsOk;
        Dataset more{};
        rc = OpCall<OpSlot::DRV_Fetch>(*o.lower, handle, static_cast<uint16_t>(wanted - rows->rowsInUse - *undelivered),
                                       &more);
        const bool ended = rc == kScsOk && more.rowsInUse == 0;
        if (rc == kScsOk && !ended)
            rc = rows->columnsInUse == 0 ? (std::swap(*rows, more), kScsOk) : DatasetAppend(rows.get(), &more);
        DatasetFree(&more);
        if (ended)
            return kScsOk;
        if (rc == kScsOk)
            rc = scs_p_FetchRest(*o.lower, handle, static_cast<uint16_t>(wanted - *undelivered), rows.get());
    }
    return kScsOk;
}

// Of the keys[first, first + n) whose rows the refetch did not bring
// (present false), those whose rows are there but hold a value the layer
// below could not deliver: each is read alone by the list refetch, and
// marks[i] gets the mark of such a row.  Only after a refetch that passed
// over such rows: a row not there is a deleted one.
uint32_t FindUndelivered(ScsObject &o, const Dataset *keys, uint32_t first, uint32_t n, uint32_t perBlock,
                         const std::vector<bool> &present, std::vector<uint16_t> &marks)
{
    const KsMarkers markers{o.refetchAppBefore, 0};
    if (!o.listRefetchPrepared)
        if (const uint32_t rc = PrepareListRefetch(o); rc != kScsOk)
            return rc;
    bool typed = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (present[i])
            continue;
        if (const uint32_t rc = HandDownRefetchKeys(o, keys, first + i, perBlock, 1, markers); rc != kScsOk)
            return rc;
        if (!typed) {
            if (const uint32_t rc = HandDownTypes(o, o.stmtHandle, o.refetchKeyTypes, markers); rc != kScsOk)
                return rc;
            typed = true;
        }
        const OwnRead own(o);
        if (const uint32_t rc = OpCall<OpSlot::DRV_Execute>(*o.lower, o.stmtHandle); rc != kScsOk)
            return rc;
        DatasetPtr got;
        uint32_t undelivered = 0;
        uint16_t mark = 0;
        const uint32_t rc = FetchAll(o, o.stmtHandle, 1, nullptr, got, &undelivered, &mark);
        OpCall<OpSlot::DRV_CloseCursor>(*o.lower, o.stmtHandle);
        if (rc != kScsOk)
            return rc;
        if (undelivered > 0)
            marks[i] = mark;
    }
    return kScsOk;
}

// The columns of the refetch's rows that hold the keys: those of the
// select list, or the `keyCount` appended last.
std::vector<uint16_t> RefetchKeyColumns(const ScsObject &o, const Dataset *got, uint16_t keyCount)
{
    if (!o.refetchKeyColumns.empty())
        return o.refetchKeyColumns;
    std::vector<uint16_t> at(keyCount);
    for (uint16_t k = 0; k < keyCount; ++k)
        at[k] = static_cast<uint16_t>(got->columnsInUse - keyCount + k);
    return at;
}

// The key image (KS_KeyImage) of a refetched row, read from its key columns.
std::string RowKeyImage(const Dataset *got, uint32_t row, const std::vector<uint16_t> &at)
{
    std::string image;
    for (const uint16_t column : at)
        image += KS_KeyImage(got, row, column, 1);
    return image;
}

// Whether the refetch's rows are those of keys[first, first + n) in their
// order, one each: then they are the rowset as they stand.
bool RowsInKeyOrder(const Dataset *keys, uint32_t first, uint32_t n, const Dataset *got,
                    const std::vector<uint16_t> &at)
{
    return got->rowsInUse == n && at.size() == keys->columnsInUse && KS_RowsHoldKeys(got, at.data(), keys, first, n);
}

}  // namespace

Aux1RowLimit::Aux1RowLimit(const ScsObject &o)
    : aux_(o.aux1 ? AgentFindStmt(o.aux1) : nullptr)
{
    if (!aux_)
        return;
    saved_ = aux_->resultMaxRows;
    aux_->resultMaxRows = o.stmt ? o.stmt->resultMaxRows : 0;
}

Aux1RowLimit::~Aux1RowLimit()
{
    if (aux_)
        aux_->resultMaxRows = saved_;
}

OnBehalf::OnBehalf(const ScsObject &o, uint32_t helper)
{
    AgentStmt *stmt = AgentFindStmt(o.stmtHandle);
    AgentStmt *aux = helper ? AgentFindStmt(helper) : nullptr;
    if (!stmt || !aux)
        return;
    AgentStmtLinkHelper(stmt, aux);
    stmt_ = stmt;
}

OnBehalf::~OnBehalf()
{
    if (stmt_)
        AgentStmtUnlinkHelper(stmt_);
}

uint32_t KS_GetKeySet_KSD(ScsObject *o)
{
    if (!o || !o->keyset || KeyColumns(*o) == 0)
        return kScsGeneral;
    KSD *keyset = o->keyset;
    // The rows a new keyset numbers are not those the old one showed.
    o->shownValues.clear();
    o->rekeyed.clear();
    scs_p_ForgetOwnChanges(o);
    o->fetchedRows = 0;
    if (o->aux1 == 0)
        if (const uint32_t rc = OpCall<OpSlot::DRV_AllocStmt>(*o->lower, o->connHandle, &o->aux1); rc != kScsOk)
            return rc;

    // The statement with the key ORDER BY, for the cursors that read the
    // application's own statement in a stable order.
    o->cursor->flags &= static_cast<uint16_t>(~(kScsRefetchOrdered | kScsRefetchPrepared));
    SCR_InfoFree(&o->info[0]);
    SCR_InfoInit(&o->info[0]);
    if (const uint32_t rc = SCR_AnalyseSQL(&o->info[0], o->stmtText.c_str(), 1, static_cast<int32_t>(o->noCatalog));
        rc != kScsOk) {
        log_debug("SCR_AnalyseSQL failed: %s", o->stmtText.c_str());
        log_debug("%s", o->info[0].error ? o->info[0].error : "");
        return rc;
    }
    if (const uint32_t rc = KS_OrderByKeys(&o->info[0], keyset, o->maxOrderBy); rc != kScsOk)
        return rc;
    o->cursor->flags |= kScsRefetchOrdered;

    std::string text;
    KsMarkers markers;
    if (const uint32_t rc =
            KS_KeysetStatement(o->stmtText.c_str(), keyset, o->maxOrderBy, text, &markers, &o->orderAliases);
        rc != kScsOk)
        return rc;
    const OnBehalf behalf(*o, o->aux1);
    if (const uint32_t rc = ExecuteOnAux1(*o, text, markers); rc != kScsOk)
        return rc;

    KSD_Reset(keyset);
    keyset->keys = DatasetNewRecord().release();
    if (!keyset->keys)
        return kScsNoMemory;
    keyset->windowBase = 0;
    uint32_t total = 0;
    uint32_t rc = kScsOk;
    {
        const Aux1RowLimit limit(*o);
        rc = DSC_Fill(&keyset->cache, o->lower, o->aux1, keyset->keys, &total);
    }
    OpCall<OpSlot::DRV_CloseCursor>(*o->lower, o->aux1);
    if (rc != kScsOk) {
        log_error("KS_GetKeySet_KSD: Could not fill dataset cache");
        KSD_Reset(keyset);
        return rc;
    }
    if (keyset->cache.state == kDscOnDisk)
        keyset->windowBase = -1;
    keyset->keyStatuses = static_cast<uint16_t *>(std::calloc(total ? total : 1, sizeof(uint16_t)));
    if (!keyset->keyStatuses) {
        KSD_Reset(keyset);
        return kScsNoMemory;
    }
    keyset->keyCount = total;
    o->cursor->totalRows = static_cast<int32_t>(total);
    return kScsOk;
}

uint32_t scs_p_RowKeys(ScsObject *o, int64_t i, DatasetPtr &out)
{
    out.reset();
    if (!o || !o->keyset || i < 0)
        return kScsGeneral;
    const KSD &keyset = *o->keyset;
    // A key the cursor changed itself.
    if (const auto rekeyed = o->rekeyed.find(static_cast<uint32_t>(i)); rekeyed != o->rekeyed.end()) {
        Dataset *row = nullptr;
        uint32_t rc = DatasetReshape(&row, rekeyed->second.get(), 1);
        out.reset(row);
        if (rc == kScsOk)
            rc = DatasetCopyRow(row, rekeyed->second.get(), 0, 0, 0);
        return rc;
    }
    if (o->staticKeyColumns) {
        // The keys stand after the row's own columns in the snapshot.
        if (i >= keyset.keyCount)
            return kScsGeneral;
        // A read at a row moves the cache's sequential reading, which is
        // the application's.
        const int32_t position = o->staticCache->position;
        Dataset *row = nullptr;
        uint32_t rc = kScsOk;
        if (const auto added = o->staticAdded.find(static_cast<uint32_t>(i)); added != o->staticAdded.end()) {
            rc = DatasetReshape(&row, added->second.get(), 1);
            if (rc == kScsOk)
                rc = DatasetCopyRow(row, added->second.get(), 0, 0, 0);
        } else {
            rc = SS_GetRows(o->staticCache, static_cast<int32_t>(i), 1, &row);
        }
        o->staticCache->position = position;
        out.reset(row);
        if (rc != kScsOk)
            return rc;
        if (row->rowsInUse != 1 || row->columnsInUse < o->staticKeyColumns)
            return kScsGeneral;
        while (row->columnsInUse > o->staticKeyColumns)
            if (const uint32_t rc = DatasetRemoveColumn(row, 0); rc != kScsOk)
                return rc;
        return kScsOk;
    }
    const int64_t base = keyset.windowBase < 0 ? 0 : keyset.windowBase;
    if (!keyset.keys || i < base || i - base >= keyset.keys->rowsInUse)
        return kScsGeneral;
    Dataset *row = nullptr;
    if (const uint32_t rc = DatasetReshape(&row, keyset.keys, 1); rc != kScsOk)
        return rc;
    out.reset(row);
    return DatasetCopyRow(row, keyset.keys, 0, static_cast<uint32_t>(i - base), 0);
}

namespace {

// The columns [from, from + count) of row `row` of `rows` as a dataset of
// one row.
uint32_t RowColumns(const Dataset *rows, uint32_t row, uint16_t from, uint16_t count, DatasetPtr &out)
{
    Dataset *one = nullptr;
    uint32_t rc = DatasetReshape(&one, rows, 1);
    out.reset(one);
    if (rc == kScsOk)
        rc = DatasetCopyRow(one, const_cast<Dataset *>(rows), 0, row, 0);
    if (rc == kScsOk)
        one->rowsInUse = 1;
    while (rc == kScsOk && one->columnsInUse > from + count)
        rc = DatasetRemoveColumn(one, static_cast<uint16_t>(one->columnsInUse - 1));
    for (uint16_t c = 0; rc == kScsOk && c < from; ++c)
        rc = DatasetRemoveColumn(one, 0);
    return rc;
}

// The refetch's exact reads stand last in its rows (the keys gone): each
// found row's go to the object by its key, and leave the rows.
uint32_t KeepExactValues(ScsObject &o, const Dataset *keys, uint32_t first, uint32_t n,
                         const std::vector<bool> &present, Dataset *rows)
{
    const uint16_t exact = o.refetchExact;
    if (exact == 0 || rows->columnsInUse < exact)
        return kScsOk;
    const auto from = static_cast<uint16_t>(rows->columnsInUse - exact);
    for (uint32_t i = 0; i < n; ++i) {
        if (!present[i])
            continue;
        DatasetPtr values;
        if (const uint32_t rc = RowColumns(rows, i, from, exact, values); rc != kScsOk)
            return rc;
        o.exactShown[KS_KeyImage(keys, first + i, 0, keys->columnsInUse)] = std::move(values);
    }
    while (rows->columnsInUse > from)
        if (const uint32_t rc = DatasetRemoveColumn(rows, static_cast<uint16_t>(rows->columnsInUse - 1)); rc != kScsOk)
            return rc;
    return kScsOk;
}

}  // namespace

uint32_t scs_p_ExactReads(ScsObject *o)
{
    if (!o)
        return kScsOk;
    // An execution of the statement with another concurrency (a lock
    // cursor's executed in autocommit mode compares values) chooses again.
    const bool compares = scs_p_ComparesValues(*o);
    if (o->exactReadsKnown && o->exactReadsCompared == compares)
        return kScsOk;
    o->exactReads.clear();
    o->exactReadsCompared = compares;
    if (compares && o->tableColumns && o->tables && o->tables->count == 1) {
        DA_ARRAY *items = nullptr;
        if (const uint32_t rc = scs_p_ResultItems(o, &items); rc != kScsOk)
            return rc;
        const ScsIdentRules rules{o->quote, o->identCase, o->quotedIdentCase, o->catalogText != 0};
        for (uint32_t i = 0; i < items->count && i < UINT16_MAX; ++i) {
            const COLDESC *item = DA_At<COLDESC>(items, i);
            if (item->itemKind != COLDESC_COLUMN)
                continue;
            for (uint32_t c = 0; c < o->tableColumns->count; ++c) {
                const COLDESC *column = DA_At<COLDESC>(o->tableColumns, c);
                if (!scs_p_IdentEqual(item->column, column->column, rules))
                    continue;
                const std::string ref = KS_ColumnRef(*item, 1);
                const std::string read = KS_ReadForm(ref, column->sqlType);
                if (read != ref)
                    o->exactReads.push_back({static_cast<uint16_t>(i + 1), read});
                break;
            }
        }
        DA_Destroy(&items, nullptr);
    }
    o->exactReadsKnown = true;
    return kScsOk;
}

uint32_t scs_p_ExactKeptValues(ScsObject *o, int64_t i, const Dataset *kept, uint32_t row, DatasetPtr &out)
{
    out.reset();
    if (!o || !kept || row >= kept->rowsInUse)
        return kScsGeneral;
    if (const uint32_t rc = RowColumns(kept, row, 0, kept->columnsInUse, out); rc != kScsOk)
        return rc;
    if (o->exactReads.empty())
        return kScsOk;
    // The values shown: a snapshot row's own, or those read by its key.
    DatasetPtr exact;
    const auto changed = o->staticChanged.find(static_cast<uint32_t>(i));
    if (o->staticKeyColumns && o->staticExactColumns && changed == o->staticChanged.end()) {
        const int32_t position = o->staticCache->position;
        Dataset *read = nullptr;
        const uint32_t rc = SS_GetRows(o->staticCache, static_cast<int32_t>(i), 1, &read);
        o->staticCache->position = position;
        const DatasetPtr snapshot(read);
        const int from = read ? read->columnsInUse - o->staticKeyColumns - o->staticExactColumns : -1;
        if (rc != kScsOk || !read || read->rowsInUse != 1 || from < 0)
            return rc != kScsOk ? rc : kScsGeneral;
        if (const uint32_t rc2 = RowColumns(read, 0, static_cast<uint16_t>(from), o->staticExactColumns, exact);
            rc2 != kScsOk)
            return rc2;
    } else {
        DatasetPtr keys;
        if (scs_p_RowKeys(o, i, keys) != kScsOk || !keys)
            return kScsOk;
        const auto found = o->exactShown.find(KS_KeyImage(keys.get(), 0, 0, keys->columnsInUse));
        if (found == o->exactShown.end())
            return kScsOk;
        Dataset *copy = nullptr;
        const uint32_t rc = DatasetClone(&copy, found->second.get());
        exact.reset(copy);
        if (rc != kScsOk)
            return rc;
    }
    if (!exact || exact->columnsInUse != o->exactReads.size())
        return kScsOk;
    // Each such column becomes a text column holding the exact value.
    for (uint16_t e = 0; e < exact->columnsInUse; ++e) {
        const uint16_t column = o->exactReads[e].column;
        if (column < 1 || column > out->columnsInUse)
            continue;
        const auto k = static_cast<uint16_t>(column - 1);
        const Coldata &text = exact->columns[e];
        uint32_t rc = DatasetRemoveColumn(out.get(), k);
        if (rc == kScsOk)
            rc = DatasetInsertColumn(out.get(), k, text.type, text.width);
        if (rc == kScsOk)
            rc = DatasetCopyColumn(out.get(), exact.get(), k, e);
        if (rc != kScsOk)
            return rc;
    }
    return kScsOk;
}

void scs_p_WindowRekeyed(ScsObject *o)
{
    KSD &keyset = *o->keyset;
    if (!keyset.keys || o->rekeyed.empty())
        return;
    const int64_t base = keyset.windowBase < 0 ? 0 : keyset.windowBase;
    for (const auto &[row, key] : o->rekeyed)
        if (row >= base && row - base < keyset.keys->rowsInUse)
            DatasetCopyRow(keyset.keys, key.get(), static_cast<uint32_t>(row - base), 0, 0);
}

uint32_t scs_p_FetchByKeys(ScsObject *o, const Dataset *keys, uint32_t first, uint32_t n, bool rebuild,
                           Rowset *rowset, uint16_t *statuses, uint32_t *found)
{
    if (found)
        *found = 0;
    if (!o || !keys || !rowset || first + uint64_t{n} > keys->rowsInUse || keys->columnsInUse != KeyColumns(*o))
        return kScsGeneral;
    if (n == 0)
        return kScsOk;
    uint32_t blocks = 0, lastRows = 0, perBlock = 0;
    const uint32_t size = std::max(o->cursor->rowsetSize, n);
    if (SCS_RowsetBlockCount(o, size, &blocks, &lastRows, &perBlock) != kScsOk) {
        log_error("scs_p_FetchByKeys: no key row fits beside %u application parameters",
                  static_cast<unsigned>(o->appTypes.size()));
        return kScsGeneral;
    }
    if (rebuild || !(o->cursor->flags & kScsRefetchPrepared) || o->refetchGroups != perBlock)
        if (const uint32_t rc = PlanRefetch(*o, perBlock); rc != kScsOk)
            return rc;
    const KsMarkers markers{o->refetchAppBefore, 0};
    const uint16_t keyCount = keys->columnsInUse;
    std::vector<bool> present(n, false);
    Dataset *&rows = rowset->rows;
    if (!rows) {
        rows = DatasetNewRecord().release();
        if (!rows)
            return kScsNoMemory;
    }

    // A keyset-driven cursor's rowset whose keys are a run of integers is
    // read as the range they span, by two markers instead of one a key.
    uint32_t low = 0, high = 0;
    const SCS_CURSOR &cursor = *o->cursor;
    const bool range = cursor.cursorType == SQL_CURSOR_KEYSET_DRIVEN && cursor.keysetSize == 0 && o->aux2 &&
                       n >= kRangeLookupMinimum && n <= perBlock && KeysFormRange(keys, first, n, &low, &high);
    const uint32_t handle = range ? o->aux2 : o->stmtHandle;
    if (!range && !o->listRefetchPrepared)
        if (const uint32_t rc = PrepareListRefetch(*o); rc != kScsOk)
            return rc;
    std::optional<OnBehalf> behalf;
    if (range)
        behalf.emplace(*o, o->aux2);
    // Rows the refetch passed over, whose values the layer below could not
    // deliver, and the mark of the last.
    uint32_t undelivered = 0;
    uint16_t mark = 0;
    for (uint32_t start = 0; start < n; start += perBlock) {
        const uint32_t m = std::min(perBlock, n - start);
        if (range) {
            if (const uint32_t rc = ExecuteRangeRefetch(*o, keys, low, high); rc != kScsOk)
                return rc;
        } else {
            if (const uint32_t rc = HandDownRefetchKeys(*o, keys, first + start, perBlock, m, markers); rc != kScsOk)
                return rc;
            if (start == 0)
                if (const uint32_t rc = HandDownTypes(*o, o->stmtHandle, o->refetchKeyTypes, markers); rc != kScsOk)
                    return rc;
            const OwnRead own(*o);
            if (const uint32_t rc = OpCall<OpSlot::DRV_Execute>(*o->lower, o->stmtHandle); rc != kScsOk)
                return rc;
        }
        // The storage of the rowset's rows (a rowset's before, when the
        // caller recycles them) is filled again by the first fetch.
        DatasetPtr got;
        if (const uint32_t rc = FetchAll(*o, handle, m, start == 0 ? rows : nullptr, got, &undelivered, &mark);
            rc != kScsOk)
            return rc;
        const uint16_t appended = o->refetchKeyColumns.empty() ? keyCount : 0;
        if (got->columnsInUse < appended || (appended == 0 && o->refetchKeyColumns.size() != keyCount))
            return kScsGeneral;
        const std::vector<uint16_t> at = RefetchKeyColumns(*o, got.get(), keyCount);
        if (std::any_of(at.begin(), at.end(), [&](uint16_t c) { return c >= got->columnsInUse; }))
            return kScsGeneral;
        if (start == 0 && m == n && undelivered == 0 && RowsInKeyOrder(keys, first, n, got.get(), at)) {
            // Every key found its row, in order (the refetch keeps the
            // keyset's order): the rows are the rowset, the key columns
            // added for the placing kept out of use.
            std::swap(*rows, *got);
            rows->columnsInUse = static_cast<uint16_t>(rows->columnsInUse - appended);
            std::fill(present.begin(), present.end(), true);
            break;
        }
        // The rowset takes the layout of the refetch's rows, all NULL at
        // first: a key that finds no row keeps its NULL row.
        if (start == 0) {
            if (const uint32_t rc = DatasetReshape(&rows, got.get(), n); rc != kScsOk)
                return rc;
            rows->rowsInUse = n;
        }
        // A key asked for twice (the same bookmark twice) gets its row at
        // each of its places.
        std::unordered_multimap<std::string, uint32_t> places;
        places.reserve(m);
        for (uint32_t i = 0; i < m; ++i)
            places.emplace(KS_KeyImage(keys, first + start + i, 0, keyCount), start + i);
        for (uint32_t j = 0; j < got->rowsInUse; ++j) {
            const auto [from, to] = places.equal_range(RowKeyImage(got.get(), j, at));
            for (auto place = from; place != to; ++place) {
                const bool last = std::next(place) == to;
                if (const uint32_t rc = DatasetCopyRow(rows, got.get(), place->second, j, last ? 1 : 0); rc != kScsOk)
                    return rc;
                present[place->second] = true;
            }
        }
        if (start + m >= n) {
            // The key columns added for the placing leave; the rowset keeps
            // the statement's.
            for (uint16_t k = 0; k < appended; ++k)
                if (const uint32_t rc = DatasetRemoveColumn(rows, static_cast<uint16_t>(rows->columnsInUse - 1));
                    rc != kScsOk)
                    return rc;
        }
    }
    OpCall<OpSlot::DRV_CloseCursor>(*o->lower, handle);

    // A row whose value could not be delivered stays in the rowset as a row
    // of cells with that mark, which fail when the application reads them.
    std::vector<uint16_t> marks(n, 0);
    if (undelivered > 0) {
        if (const uint32_t rc = FindUndelivered(*o, keys, first, n, perBlock, present, marks); rc != kScsOk)
            return rc;
        for (uint32_t i = 0; i < n; ++i)
            for (uint16_t c = 0; marks[i] != 0 && c < rows->columnsInUse; ++c)
                rows->columns[c].indicators[i] = marks[i];
    }

    // The values read besides as the server's text are kept by key.
    if (const uint32_t rc = KeepExactValues(*o, keys, first, n, present, rows); rc != kScsOk)
        return rc;
    for (uint32_t i = 0; i < n; ++i) {
        const bool there = present[i] || marks[i] != 0;
        if (i < rowset->rowCount)
            rowset->statuses[i] = there ? SQL_ROW_SUCCESS : SQL_ROW_DELETED;
        if (!there && statuses)
            statuses[first + i] = SQL_ROW_DELETED;
    }
    if (found)
        *found = static_cast<uint32_t>(std::count(present.begin(), present.end(), true) +
                                       std::count_if(marks.begin(), marks.end(), [](uint16_t m) { return m != 0; }));
    return kScsOk;
}

uint32_t scs_p_KeysetFetch(ScsObject *o, Rowset *rowset, int32_t row)
{
    if (!o || !rowset || !o->keyset || !o->keyset->keyStatuses)
        return kScsGeneral;
    // The rows the rowset came with (the last rowset's, recycled) are no
    // part of the new one: their storage only serves the refetch again.
    struct Recycled {
        Dataset rows{};
        ~Recycled() { DatasetFree(&rows); }
    } recycled;
    if (rowset->rows)
        std::swap(recycled.rows, *rowset->rows);
    SCS_CURSOR &cursor = *o->cursor;
    KSD &keyset = *o->keyset;
    // Keys past the result's own are the rows the cursor added: bookmarks
    // reach them, scrolling does not.
    // (A mixed cursor's keys are those of its window.)
    const bool numbered = cursor.keysetSize == 0 && !o->byBookmark && cursor.totalRows >= 0;
    const int64_t count = numbered ? std::min<int64_t>(keyset.keyCount, cursor.totalRows) : int64_t{keyset.keyCount};
    const int64_t size = std::max<int64_t>(cursor.rowsetSize, 1);
    int64_t r = row;
    if (cursor.keysetSize == 0) {
        if (const uint32_t rc = scs_p_RowsetStart(cursor, row, count, size, &r); rc != kScsOk)
            return rc;
        uint32_t base = static_cast<uint32_t>(keyset.windowBase);
        if (const uint32_t rc = DSC_SetRowsetWindow(&keyset.cache, static_cast<int32_t>(r),
                                                    static_cast<uint32_t>(size), &base, keyset.keys);
            rc != kScsOk)
            return rc;
        keyset.windowBase = static_cast<int32_t>(base);
        scs_p_WindowRekeyed(o);
    }
    const int64_t base = keyset.windowBase < 0 ? 0 : keyset.windowBase;
    const int64_t inWindow = int64_t{keyset.keys ? keyset.keys->rowsInUse : 0} - (r - base);
    const int64_t n = std::min({size, count - r, inWindow});
    if (r < base || n <= 0)
        return kScsGeneral;

    const bool rebuild = (cursor.flags & kCursorRowsetSizeChanged) != 0;
    cursor.flags &= static_cast<uint16_t>(~kCursorRowsetSizeChanged);
    // The values kept are the new rowset's.
    o->exactShown.clear();
    if (rowset->rows)
        std::swap(recycled.rows, *rowset->rows);
    if (const uint32_t rc = scs_p_FetchByKeys(o, keyset.keys, static_cast<uint32_t>(r - base),
                                              static_cast<uint32_t>(n), rebuild, rowset,
                                              keyset.keyStatuses + base, nullptr);
        rc != kScsOk)
        return rc;
    // A row left in error by a positioned operation is read afresh.
    for (int64_t i = 0; i < n && i < rowset->rowCount; ++i) {
        uint16_t &status = keyset.keyStatuses[r + i];
        if (status == SQL_ROW_ERROR)
            status = SQL_ROW_SUCCESS;
        rowset->statuses[i] = status;
    }
    return scs_p_ProtectRowset(o, rowset, static_cast<uint32_t>(r - base), static_cast<uint32_t>(n));
}
