// Lock and values concurrency of updatable scrollable cursors.
#include "scrs/scs_concurrency.h"
#include "scrs/scs_catalog.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/statement.h"

#include "scrs/keys/ks_keys.h"
#include "scrs/keys/ks_keyset.h"
#include "scrs/scs_object.h"
#include "scrs/scs_selectlist.h"
#include "scrs/sql/coldesc.h"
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
#include <strings.h>

namespace {

// The leading space separates the clause from the statement it is appended to, and its 11
// characters are what scs_p_CutForUpdate takes off again.
constexpr std::string_view kForUpdate = " FOR UPDATE";
// Passed to DRV_GetInfo after the lock UPDATE runs, to read how many rows it touched.
constexpr uint32_t kInfoRowCount = 0x32010000;

// Row identifiers that the server keeps itself; SQLSpecialColumns offers
// them as keys of a table without a unique key.
constexpr std::string_view kPseudoColumns[] = {"tid"};

// Flattens a descriptor array into a vector, stopping at the first index for which DA_At gives
// null. The pointers are borrowed, so the array must outlive the result.
std::vector<const COLDESC *> Columns(const DA_ARRAY *array)
{
    std::vector<const COLDESC *> columns;
    for (uint32_t i = 0; const COLDESC *column = DA_At<COLDESC>(array, i); ++i)
        columns.push_back(column);
    return columns;
}

}  // namespace

bool scs_p_IsPseudoColumn(std::string_view column)
{
    // Sizes are compared first because strncasecmp over the column's length alone would accept a
    // mere prefix: "TID" matches, while "ti" and "tidy" do not.
    return std::any_of(std::begin(kPseudoColumns), std::end(kPseudoColumns), [&](std::string_view pseudo) {
        return column.size() == pseudo.size() && strncasecmp(column.data(), pseudo.data(), column.size()) == 0;
    });
}

std::string scs_p_LockStatementText(std::string_view owner, std::string_view table,
                                    const std::vector<const COLDESC *> &keys,
                                    const std::vector<const COLDESC *> &tableColumns)
{
    // Key columns are searched before table columns, and the first real one wins. With the key tid
    // and the table columns id and name, the text becomes UPDATE t SET id = id WHERE tid = ?.
    const COLDESC *target = nullptr;
    for (const auto *list : {&keys, &tableColumns})
        for (const COLDESC *column : *list)
            if (!target && !scs_p_IsPseudoColumn(column->column))
                target = column;
    // The empty text is the failure signal: scs_p_LockRows turns it into kScsGeneral.
    if (keys.empty() || !target || table.empty())
        return {};
    std::string text = "UPDATE ";
    if (!owner.empty())
        text.append(owner).append(".");
    text.append(table).append(" SET ").append(target->column).append(" = ").append(target->column);
    text.append(" WHERE ");
    // The markers follow the order of the keys, pseudo-columns included, so the parameter types
    // and values must be bound in that same order.
    for (size_t k = 0; k < keys.size(); ++k)
        text.append(k ? " AND " : "").append(keys[k]->column).append(" = ?");
    return text;
}

bool scs_p_ComparesValues(const ScsObject &o)
{
    const uint32_t concurrency = o.cursor->concurrency;
    if (concurrency == SQL_CONCUR_VALUES || concurrency == SQL_CONCUR_ROWVER)
        return true;
    // A lock cursor whose locks a rollback to a savepoint may have let go
    // of changes a row only while it holds what the cursor showed, as a
    // values cursor does: another session may have changed it since.
    const AgentConn *conn = o.stmt ? o.stmt->conn : nullptr;
    // The counter is compared with the copy scs_p_ProtectRowset took: 2 at the fetch and 3 now
    // means a rollback came between. The next protected rowset takes a new copy, which makes this
    // false again. Without a connection a lock cursor compares nothing.
    return concurrency == SQL_CONCUR_LOCK && conn && conn->savepointRollbacks != o.savepointRollbacksAtLock;
}

namespace {

// Keeps the values of the rowset shown in the values cache.
uint32_t KeepRowsetValues(ScsObject &o, const Rowset &rowset)
{
    // The clone is made before the old cache is freed, so a failed copy leaves the previous values
    // in place. A rowset without rows empties the cache.
    Dataset *shown = nullptr;
    if (rowset.rows)
        if (const uint32_t rc = DatasetClone(&shown, rowset.rows); rc != kScsOk)
            return rc;
    if (o.valuesCache) {
        DatasetFree(o.valuesCache);
        std::free(o.valuesCache);
    }
    o.valuesCache = shown;
    return kScsOk;
}

}  // namespace

uint32_t scs_p_KeepShownRow(ScsObject &o, uint32_t row, const Dataset *rows, uint32_t from)
{
    // With the server's text of the values it read so, while that is at
    // hand: the row is compared with it after it left the rowset too.
    DatasetPtr kept;
    if (const uint32_t rc = scs_p_ExactKeptValues(&o, row, rows, from, kept); rc != kScsOk)
        return rc;
    // Replaces what was kept for this row earlier. A failure above returns first and leaves the
    // older entry standing.
    o.shownValues[row] = std::move(kept);
    return kScsOk;
}

uint32_t scs_p_ProtectRowset(ScsObject *o, const Rowset *rowset, uint32_t windowFirst, uint32_t n)
{
    if (!o || !rowset)
        return kScsGeneral;
    if (o->cursor->concurrency == SQL_CONCUR_LOCK) {
        // The rows are locked as they are read (or just after): the values
        // shown are kept for a change after a rollback to a savepoint.
        if (const AgentConn *conn = o->stmt ? o->stmt->conn : nullptr)
            o->savepointRollbacksAtLock = conn->savepointRollbacks;
        // The values are kept before locking starts, so they are in the cache even when
        // scs_p_LockRows then reports a row it could not lock.
        if (const uint32_t rc = KeepRowsetValues(*o, *rowset); rc != kScsOk)
            return rc;
        // Without lockByUpdateMark no lock statement is sent from here.
        return o->lockByUpdateMark ? scs_p_LockRows(o, windowFirst, n) : kScsOk;
    }
    if (!scs_p_ComparesValues(*o))
        return kScsOk;
    if (const uint32_t rc = KeepRowsetValues(*o, *rowset); rc != kScsOk)
        return rc;
    const Dataset *shown = o->valuesCache;
    // A keyset-driven cursor numbers its rows: each keeps what it showed.
    const SCS_CURSOR &c = *o->cursor;
    if (!shown || c.cursorType != SQL_CURSOR_KEYSET_DRIVEN || c.keysetSize != 0 || !o->keyset)
        return kScsOk;
    // Turns window positions into absolute rows, counting a negative base as 0: with windowBase 20
    // and windowFirst 5, the rowset's third row (i = 2) is kept as row 27.
    const int64_t base = o->keyset->windowBase < 0 ? 0 : o->keyset->windowBase;
    // The count is bounded by the cloned rows and by the rowset as well as by n, since a rowset
    // may hold fewer rows than were asked for. Rows with another status have no values worth
    // keeping and are passed over.
    for (uint32_t i = 0; i < n && i < shown->rowsInUse && i < rowset->rowCount; ++i)
        if (rowset->statuses[i] == SQL_ROW_SUCCESS || rowset->statuses[i] == SQL_ROW_UPDATED)
            if (const uint32_t rc = scs_p_KeepShownRow(*o, static_cast<uint32_t>(base + windowFirst + i), shown, i);
                rc != kScsOk)
                return rc;
    return kScsOk;
}

// "SELECT a FROM t" grows from 15 to 26 characters and 15 is returned; cutting at 15 restores it.
size_t scs_p_AppendForUpdate(std::string &text)
{
    const size_t before = text.size();
    text.append(kForUpdate);
    return before;
}

void scs_p_CutForUpdate(std::string &text, size_t lengthBefore)
{
    // A length beyond the text is ignored, because resize would otherwise pad the text with NUL
    // characters.
    if (lengthBefore <= text.size())
        text.resize(lengthBefore);
}

std::optional<std::vector<unsigned char>> scs_p_CellValue(const Dataset *ds, uint32_t row, uint16_t column)
{
    if (!ds || column >= ds->columnsInUse || row >= ds->rowsInUse)
        return std::nullopt;
    const Coldata &data = ds->columns[column];
    if (!IndHasValue(data.indicators[row]))
        return std::nullopt;
    const uint8_t *cell = DatasetCell(data, row);
    // Long cells are sized by their own stored length, converted to bytes for the type; other
    // cells by the column width.
    uint32_t length = DatasetIsLongType(data.type)
                          ? static_cast<uint32_t>(LongCellBytes(data.type, LongCellLength(cell)))
                          : data.width;
    // The extra byte keeps the buffer non-empty for a zero-length value. DatasetGetCell then sets
    // the real length, so an empty value comes back as an empty vector, distinct from the nullopt
    // of NULL.
    std::vector<unsigned char> value(length + 1);
    length = static_cast<uint32_t>(value.size());
    if (DatasetGetCell(ds, row, column, value.data(), &length) != kScsOk)
        return std::nullopt;
    value.resize(length);
    return value;
}

uint32_t scs_p_RowValuesDiffer(const Dataset *shown, uint32_t i, const Dataset *current, uint32_t j, bool *differ)
{
    if (!shown || !current || !differ || i >= shown->rowsInUse || j >= current->rowsInUse ||
        shown->columnsInUse != current->columnsInUse)
        return kScsGeneral;
    *differ = false;
    // Stops at the first differing column, so the types of later columns are not checked once a
    // difference is found.
    for (uint16_t k = 0; k < shown->columnsInUse && !*differ; ++k) {
        // Comparing the optionals covers NULL too: two NULLs are equal, and NULL against an empty
        // value differs.
        if (shown->columns[k].type != current->columns[k].type)
            return kScsGeneral;
        *differ = scs_p_CellValue(shown, i, k) != scs_p_CellValue(current, j, k);
    }
    return kScsOk;
}

uint32_t scs_p_LockRows(ScsObject *o, uint32_t first, uint32_t count)
{
    // A static cursor's keys are those of its whole snapshot.
    if (!o || !o->keyset || (!o->keyset->keys && !o->staticKeyColumns) || !o->lower)
        return kScsGeneral;
    const KSD &keyset = *o->keyset;
    const uint32_t windowRows = o->staticKeyColumns ? keyset.keyCount : keyset.keys->rowsInUse;
    const uint32_t base = keyset.windowBase < 0 ? 0 : static_cast<uint32_t>(keyset.windowBase);
    // The sum is formed in 64 bits so that a large first plus count cannot wrap round before it is
    // limited to the window.
    const uint32_t last = std::min<uint64_t>(uint64_t{first} + count, windowRows);
    // Statuses are indexed by absolute row, hence base + row. Without a status array every row
    // counts as lockable.
    auto lockable = [&](uint32_t row) {
        const uint16_t status = keyset.keyStatuses ? keyset.keyStatuses[base + row] : SQL_ROW_SUCCESS;
        return status == SQL_ROW_SUCCESS || status == SQL_ROW_UPDATED;
    };
    // Counted beforehand to judge the outcome at the end: statuses success, deleted, success give
    // 2, and locking just one of them is an error.
    uint32_t wanted = 0;
    for (uint32_t row = first; row < last; ++row)
        wanted += lockable(row) ? 1 : 0;
    if (wanted == 0)
        return kScsOk;

    const TBLREF *table = DA_At<TBLREF>(o->tables, 0);
    const std::string text = table ? scs_p_LockStatementText(table->schema ? table->schema : "", table->table ? table->table : "",
                                                             Columns(keyset.keyDescs), Columns(o->tableColumns))
                                   : std::string{};
    if (text.empty() || !o->aux1)
        return kScsGeneral;
    const OpTableRef &lower = *o->lower;
    uint32_t locked = 0;
    // The UPDATE is prepared once on the auxiliary statement and executed per row with new key
    // values. A failed prepare leaves locked at 0 and ends in the same row error below.
    if (ScsPrepareServerText(lower, o->aux1, text.c_str()) == kScsOk) {
        std::vector<ParamType> types;
        for (const COLDESC *key : Columns(keyset.keyDescs)) {
            ParamType type{};
            scs_p_TextReadParamType(*key, &type);
            types.push_back(type);
        }
        bool typed = !o->paramTypesMark ||
                     OpCall<OpSlot::DRV_SetParamTypes>(lower, o->aux1, static_cast<uint16_t>(types.size()),
                                                       types.data()) == kScsOk;
        for (uint32_t row = first; typed && row < last; ++row) {
            if (!lockable(row))
                continue;
            DatasetPtr keys;
            Dataset *keyRow = nullptr;
            if (scs_p_RowKeys(o, int64_t{base} + row, keys) != kScsOk ||
                KS_KeyParams(keys.get(), 0, 1, 1, &keyRow, o->textParamMark) != kScsOk)
                break;
            int32_t affected = 0;
            uint16_t length = 0;
            if (OpCall<OpSlot::DRV_SetParams>(lower, o->aux1, keyRow) != kScsOk ||
                OpCall<OpSlot::DRV_Execute>(lower, o->aux1) != kScsOk ||
                OpCall<OpSlot::DRV_GetInfo>(lower, o->aux1, kInfoRowCount, &affected, uint16_t{sizeof affected},
                                            &length) != kScsOk ||
                affected <= 0)
                break;
            ++locked;
        }
    }
    // Covers a failed prepare, failed parameter types and a loop that broke off. Locks already
    // taken are not released here.
    if (locked < wanted) {
        log_warning("scs_p_LockRows: Couldn't acquire row lock(s).");
        return kScsErrorInRow;
    }
    return kScsOk;
}
