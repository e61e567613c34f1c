#include "odbc/stmt/stmt_exec.h"

#include "odbc/connect/conn.h"
#include "odbc/connect/env.h"
#include "odbc/desc/bindings.h"
#include "odbc/desc/desc.h"
#include "odbc/diag/diag.h"
#include "odbc/diag/stmt_codes.h"
#include "odbc/results/getcolumn.h"
#include "odbc/results/param_dataset.h"
#include "odbc/stmt/data_at_exec.h"
#include "odbc/stmt/prepare.h"
#include "odbc/stmt/slot_call.h"
#include "odbc/stmt/stmt.h"
#include "odbc/stmt/stmt_attr.h"
#include "odbc/stmt/transact.h"
#include "shared/column_info.h"
#include "shared/dataset.h"
#include "shared/dataset_ops.h"
#include "shared/record_helpers.h"
#include "shared/rowset.h"
#include "shared/sqlstate.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kInfoRowCount = 0x32010000;
constexpr uint32_t kErrParamsNotBound = 48;  // 07001

SQLRETURN Fail(Stmt *stmt, uint32_t code)
{
    stmt->st_error = code;
    return SQL_ERROR;
}

// A failure about one parameter (its number from 1; 0 for none) of one
// parameter set (its number from 1, when known) becomes a diagnostic
// record that names them, the parameter in its column number and its
// message.
SQLRETURN FailOnParam(Stmt *stmt, uint32_t code, uint16_t param, int64_t set = SQL_ROW_NUMBER_UNKNOWN)
{
    if (param == 0 && set == SQL_ROW_NUMBER_UNKNOWN)
        return Fail(stmt, code);
    DiagCodePost(stmt->st_messages, code, set, param == 0 ? int32_t{SQL_COLUMN_NUMBER_UNKNOWN} : param,
                 param == 0 ? std::string() : " (parameter " + std::to_string(param) + ")");
    return SQL_ERROR;
}

uint16_t ConsideredParams(const Stmt *stmt)
{
    return std::min(stmt->st_paramCount, stmt->st_paramSlots);
}

// The parameter types to hand down (NULL for none): the statement's own,
// which the call below only reads, or for a session without wide text a
// narrowed copy made in `narrowed`.
const ParamType *TypesToSend(const Stmt *stmt, uint16_t n, std::vector<ParamType> &narrowed)
{
    if (n == 0)
        return nullptr;
    if (!stmt->st_conn->cn_narrowSession)
        return stmt->st_paramTypes;
    narrowed.assign(stmt->st_paramTypes, stmt->st_paramTypes + n);
    ParamTypesToNarrow(narrowed.data(), n);
    return narrowed.data();
}

// Whether the layer already holds these types by position: those of an
// earlier execute of the same prepared statement, bound again after a reset.
bool TypesHeld(const Stmt *stmt, uint16_t n)
{
    return n != 0 && stmt->st_typesSentCount == n && !stmt->st_conn->cn_hasExecute2Named &&
           memcmp(stmt->st_typesSent, stmt->st_paramTypes, sizeof(ParamType) * n) == 0;
}

// The types went down with an execute: kept for TypesHeld when they went by
// position (without room for the copy, nothing is kept).
void NoteTypesSent(Stmt *stmt, uint16_t n)
{
    stmt->st_flags |= kStmtParamTypesSent;
    if (n == 0 || stmt->st_conn->cn_hasExecute2Named) {
        stmt->st_typesSentCount = 0;
        return;
    }
    if (stmt->st_typesSentCount != n) {
        free(stmt->st_typesSent);
        stmt->st_typesSentCount = 0;
        stmt->st_typesSent = static_cast<ParamType *>(malloc(sizeof(ParamType) * n));
        if (!stmt->st_typesSent)
            return;
    }
    memcpy(stmt->st_typesSent, stmt->st_paramTypes, sizeof(ParamType) * n);
    stmt->st_typesSentCount = n;
}

// A parameter dataset on its way down: the layer keeps it unless the
// operation table says the caller does.
struct ParamRows {
    DatasetPtr ds;
    bool callerOwns;

    Dataset *handOver() { return callerOwns ? ds.get() : ds.release(); }
};

// The one-call execute with the types: named records for a layer that
// takes names.  A record array that cannot be made fails with 16 before
// anything is called; `localFailure` tells that apart from the slot's code.
uint32_t ExecuteWithTypes(Stmt *stmt, Dataset *rows, uint16_t n, bool &localFailure)
{
    const OpTableRef &ops = *stmt->st_ops;
    std::vector<ParamType> narrowed;
    const ParamType *types = TypesToSend(stmt, n, narrowed);
    if (stmt->st_conn->cn_hasExecute2Named) {
        NamedParamType *named = NamedParamTypesBuild(types, n, stmt->st_ipd);
        if (!named) {
            localFailure = true;
            return kErrMemory;
        }
        const uint32_t rc =
            SlotCall<OpSlot::DRV_Execute2Named>(ops, stmt->st_agentStmt, nullptr, rows, n, named);
        NamedParamTypesFree(named, n);
        return rc;
    }
    return SlotCall<OpSlot::DRV_Execute2>(ops, stmt->st_agentStmt, nullptr, rows, n, types);
}

// A statement without input values: only output parameters, or none.
uint32_t ExecuteWithoutInput(Stmt *stmt, uint16_t n, bool &localFailure)
{
    const OpTableRef &ops = *stmt->st_ops;
    Conn *conn = stmt->st_conn;
    const bool typesNeeded = stmt->st_outParams != 0 && (stmt->st_flags & kStmtNeedBind);
    if (conn->cn_hasExecute2) {
        CursorResetPosition(&stmt->st_cursor);
        if (typesNeeded && !(stmt->st_flags & kStmtParamTypesSent) && !TypesHeld(stmt, n)) {
            const uint32_t rc = ExecuteWithTypes(stmt, nullptr, n, localFailure);
            if (!localFailure)
                NoteTypesSent(stmt, n);
            return rc;
        }
        return SlotCall<OpSlot::DRV_Execute>(ops, stmt->st_agentStmt);
    }
    if (typesNeeded) {
        std::vector<ParamType> narrowed;
        (void)SlotCall<OpSlot::DRV_SetParamTypes>(ops, stmt->st_agentStmt, n,
                                                  TypesToSend(stmt, n, narrowed));
    }
    CursorResetPosition(&stmt->st_cursor);
    return SlotCall<OpSlot::DRV_Execute>(ops, stmt->st_agentStmt);
}

// Whether the slots that take the parameter dataset over are there.  The
// dataset changes hands only when the slot that takes it runs: checked before
// anything is handed down, so that an incomplete layer neither receives half
// an execute nor leaves the dataset without an owner.
bool InputSlotsPresent(const Stmt *stmt)
{
    const OpTableRef &ops = *stmt->st_ops;
    const Conn *conn = stmt->st_conn;
    if (!conn->cn_hasExecute2)
        return OpFind<OpSlot::DRV_SetParams>(ops) && OpFind<OpSlot::DRV_Execute>(ops);
    if (conn->cn_hasExecute2Named)
        return OpFind<OpSlot::DRV_Execute2Named>(ops) != nullptr;
    return OpFind<OpSlot::DRV_Execute2>(ops) != nullptr;
}

// Hands the dataset and, where needed, the types down and executes.
uint32_t ExecuteWithInput(Stmt *stmt, ParamRows &rows, uint16_t n, bool &localFailure)
{
    const OpTableRef &ops = *stmt->st_ops;
    Conn *conn = stmt->st_conn;
    if (!InputSlotsPresent(stmt)) {
        localFailure = true;
        return kErrSlotEmpty;
    }
    if (conn->cn_narrowSession)
        DatasetToNarrow(rows.ds.get());
    if (!conn->cn_hasExecute2) {
        uint32_t rc = SlotCall<OpSlot::DRV_SetParams>(ops, stmt->st_agentStmt, rows.handOver());
        if (rc != 0)
            return rc;
        if (stmt->st_flags & kStmtNeedBind) {
            std::vector<ParamType> narrowed;
            (void)SlotCall<OpSlot::DRV_SetParamTypes>(ops, stmt->st_agentStmt, n,
                                                      TypesToSend(stmt, n, narrowed));
        }
        CursorResetPosition(&stmt->st_cursor);
        return SlotCall<OpSlot::DRV_Execute>(ops, stmt->st_agentStmt);
    }
    CursorResetPosition(&stmt->st_cursor);
    if (!(stmt->st_flags & kStmtNeedBind) || (stmt->st_flags & kStmtParamTypesSent) || TypesHeld(stmt, n)) {
        if (conn->cn_hasExecute2Named)
            return SlotCall<OpSlot::DRV_Execute2Named>(ops, stmt->st_agentStmt, nullptr,
                                                       rows.handOver(), uint16_t{0}, nullptr);
        return SlotCall<OpSlot::DRV_Execute2>(ops, stmt->st_agentStmt, nullptr, rows.handOver(),
                                              uint16_t{0}, nullptr);
    }
    // The dataset goes down only when the records could be made.
    Dataset *ds = rows.ds.get();
    const uint32_t rc = ExecuteWithTypes(stmt, ds, n, localFailure);
    if (localFailure)
        return rc;
    (void)rows.handOver();
    NoteTypesSent(stmt, n);
    return rc;
}

// The parameter status array of the IPD after an execute that succeeded: a
// status per parameter set, ignored sets unused.
void ParamStatusesWrite(Stmt *stmt, uint16_t status)
{
    auto *statuses = static_cast<uint16_t *>(stmt->st_ipd->dc_arrayStatus);
    if (!statuses)
        return;
    const auto *ops = static_cast<const uint16_t *>(stmt->st_apd->dc_arrayStatus);
    for (uint64_t r = 0; r < stmt->st_paramsetSize; ++r)
        statuses[r] = ops && ops[r] == SQL_PARAM_IGNORE ? uint16_t{SQL_PARAM_UNUSED} : status;
}

// The same after an execute that failed.  The layer runs the sets it was
// sent in order and stops at the first that fails, so the rows the sets
// before it affected (`affected`, one a set, as the parameters-processed
// count also reads them) name that set: the sets before it succeeded, it
// failed, the later ones were not run.  A count that names no set sent
// (unknown, or sets that affected several rows) leaves every set sent
// without diagnostics.
void ParamStatusesFailed(Stmt *stmt, int64_t affected, uint32_t rowsSent)
{
    auto *statuses = static_cast<uint16_t *>(stmt->st_ipd->dc_arrayStatus);
    if (!statuses)
        return;
    const auto *ops = static_cast<const uint16_t *>(stmt->st_apd->dc_arrayStatus);
    const bool named = affected >= 0 && affected < int64_t{rowsSent};
    int64_t k = 0;
    for (uint64_t r = 0; r < stmt->st_paramsetSize; ++r) {
        if (ops && ops[r] == SQL_PARAM_IGNORE) {
            statuses[r] = SQL_PARAM_UNUSED;
            continue;
        }
        if (!named)
            statuses[r] = SQL_PARAM_DIAG_UNAVAILABLE;
        else if (k < affected)
            statuses[r] = SQL_PARAM_SUCCESS;
        else if (k == affected)
            statuses[r] = SQL_PARAM_ERROR;
        else
            statuses[r] = SQL_PARAM_UNUSED;
        ++k;
    }
}

// The set of a parameter array that failed (from 1, counting the ignored
// sets as the application does) when the layer names it by the count of the
// sets it ran before (`done`, as ParamStatusesFailed reads it); 0 when it is
// not known.
uint64_t FailedSetNumber(const Stmt *stmt, int64_t done, uint32_t rowsSent)
{
    if (done < 0 || done >= int64_t{rowsSent})
        return 0;
    const auto *ops = static_cast<const uint16_t *>(stmt->st_apd->dc_arrayStatus);
    int64_t k = 0;
    for (uint64_t r = 0; r < stmt->st_paramsetSize; ++r) {
        if (ops && ops[r] == SQL_PARAM_IGNORE)
            continue;
        if (k++ == done)
            return r + 1;
    }
    return 0;
}

// The diagnostics of a failed execute of a parameter array name the set
// that failed (SQL_DIAG_ROW_NUMBER) where the layer's records name no row
// and the set is known; a failure that lost the link to the server names
// none (the sets before it went with the transaction).  The records from
// the `skip`th on that name no row name set `set`.
void NameTheSet(Stmt *stmt, uint64_t set, uint32_t skip = 0)
{
    if (set == 0 || DiagReportsLostLink(stmt->st_error, stmt->st_messages))
        return;
    for (DiagMessage *m = stmt->st_messages; m; m = m->next) {
        if (skip > 0)
            --skip;
        else if (m->row == SQL_ROW_NUMBER_UNKNOWN)
            m->row = static_cast<int64_t>(set);
    }
}

void NameTheFailedSet(Stmt *stmt, int64_t done, uint32_t rowsSent)
{
    const uint64_t set = FailedSetNumber(stmt, done, rowsSent);
    if (set != 0 && !stmt->st_messages && stmt->st_error != 0 && !DiagReportsLostLink(stmt->st_error, nullptr)) {
        // A failure the layer gave no record for: its code becomes one.
        DiagCodePost(stmt->st_messages, stmt->st_error, static_cast<int64_t>(set), SQL_COLUMN_NUMBER_UNKNOWN);
        if (stmt->st_messages)
            stmt->st_error = 0;
        return;
    }
    NameTheSet(stmt, set);
}

// Tells the layer whether the output values of the call it announced
// reached the application (`outcome` is their conversion's result): a call
// that autocommit holds is committed only then, and undone when they did
// not.  A layer that knows no such report answers 43 and is left alone; a
// failed commit fails the execute.
SQLRETURN OutputsDelivered(Stmt *stmt, SQLRETURN outcome)
{
    const uint32_t delivered = outcome == SQL_SUCCESS || outcome == SQL_SUCCESS_WITH_INFO ? 1 : 0;
    const uint32_t rc = SlotCall<OpSlot::DRV_SetInfo>(*stmt->st_ops, stmt->st_agentStmt,
                                                      StmtOptionCode(kStmtOptionOutputsDelivered), &delivered);
    if (rc == 0 || rc == kErrNotCapable || !delivered)
        return outcome;
    stmt->st_error = rc;
    StmtAgentMessages(stmt);
    return SQL_ERROR;
}

// A call run once per parameter set: the layer hands the output values of
// the first set over with the execute and runs each further set when asked
// for more results.  Each set's values go to that set's place in the bound
// buffers and each set gets its own status; the first set that fails ends
// the call (the sets after it are not run), as for any other statement.
SQLRETURN OutputsOfEverySet(Stmt *stmt, bool driverStatuses)
{
    auto *statuses = driverStatuses ? static_cast<uint16_t *>(stmt->st_ipd->dc_arrayStatus) : nullptr;
    const auto *ops = static_cast<const uint16_t *>(stmt->st_apd->dc_arrayStatus);
    const auto status = [statuses](uint64_t r, SQLUSMALLINT value) {
        if (statuses)
            statuses[r] = value;
    };
    SQLRETURN result = SQL_SUCCESS;
    uint32_t warning = 0;
    uint64_t run = 0;
    bool ended = false;  // by a failure, or by the layer's last set
    for (uint64_t r = 0; r < stmt->st_paramsetSize; ++r) {
        if (ended || (ops && ops[r] == SQL_PARAM_IGNORE)) {
            status(r, SQL_PARAM_UNUSED);
            continue;
        }
        if (run > 0) {
            const uint32_t rc = SlotCall<OpSlot::DRV_MoreResults>(*stmt->st_ops, stmt->st_agentStmt);
            if (rc != kOutParamsWaiting) {
                ended = true;
                if (rc == 0 || rc == kNoMoreResults) {
                    status(r, SQL_PARAM_UNUSED);
                    continue;
                }
                ++run;
                stmt->st_error = rc;
                const uint32_t before = DiagMessageCount(stmt->st_messages);
                StmtAgentMessages(stmt);
                NameTheSet(stmt, r + 1, before);
                status(r, SQL_PARAM_ERROR);
                result = SQL_ERROR;
                continue;
            }
        }
        ++run;
        const SQLRETURN got = OutputsDelivered(stmt, OutParamsReturn(stmt, static_cast<uint32_t>(r)));
        if (got == SQL_SUCCESS) {
            status(r, SQL_PARAM_SUCCESS);
        } else if (got == SQL_SUCCESS_WITH_INFO) {
            status(r, SQL_PARAM_SUCCESS_WITH_INFO);
            warning = stmt->st_error;
            result = SQL_SUCCESS_WITH_INFO;
        } else {
            status(r, SQL_PARAM_ERROR);
            result = SQL_ERROR;
            ended = true;
        }
    }
    if (stmt->st_paramsProcessed)
        *stmt->st_paramsProcessed = run;
    if (result == SQL_SUCCESS_WITH_INFO)
        stmt->st_error = warning;
    return result;
}

// A statement's answer to an information code of one number, 0 when it
// has none.
uint32_t StmtInfoNumber(Stmt *stmt, uint32_t code)
{
    uint32_t answer = 0;
    uint16_t length = 0;
    if (SlotCall<OpSlot::DRV_GetInfo>(*stmt->st_ops, stmt->st_agentStmt, code, &answer, uint16_t{sizeof answer},
                                      &length) != 0 ||
        length != sizeof answer)
        return 0;
    return answer;
}

// What the statement's text did to the transaction (information code
// 0x32010004): 1 it committed or rolled it back, 2 it rolled back to a
// savepoint, 0 neither.
constexpr uint32_t kInfoEndsTransaction = 0x32010004;
constexpr uint32_t kEndedTransaction = 1;
constexpr uint32_t kRolledBackToSavepoint = 2;
// Whether a rollback to a savepoint closed a statement's result.
constexpr uint32_t kInfoClosedBySavepoint = 0x32010005;

// After a rollback to a savepoint that `except` ran: the other statements'
// results that it closed (those opened since the savepoint was set, whose
// cursors the server closed) are closed as the end of a transaction closes
// them; the others stay open.
void SavepointCursorsEnded(Conn *conn, const Stmt *except)
{
    for (Stmt *other = conn->cn_stmts; other; other = other->st_next)
        if (other != except && (other->st_flags & kStmtResultOpen) &&
            StmtInfoNumber(other, kInfoClosedBySavepoint) == 1) {
            StmtClose(other);
            other->st_flags |= kStmtCursorEnded;
        }
}

// A searched UPDATE or DELETE that changed no row, which an ODBC 3
// application learns from SQL_NO_DATA.
bool NoRowChanged(Stmt *stmt)
{
    const auto *env = stmt->st_conn->cn_env;
    if (!stmt->st_isSearchedChange || (env && env->ev_odbcVersion < 3))
        return false;
    int64_t count = -1;
    return StmtRowCount(stmt, &count) == 0 && count == 0;
}

// The finishing step shared by both forms of the execute.  The driver
// fills the parameter status array itself unless the layer that collects
// data at execution does (`driverStatuses`).
SQLRETURN Finish(Stmt *stmt, uint32_t rowsSent, bool driverStatuses)
{
    StmtColDescsAfterExecute(stmt);
    const uint32_t code = stmt->st_error;
    const bool warned = code == kExecWarning;
    if (code != 0 && code != kOutParamsWaiting && !warned) {
        StmtAgentMessages(stmt);
        const bool statuses = driverStatuses && stmt->st_ipd->dc_arrayStatus;
        const bool array = driverStatuses && stmt->st_paramsetSize > 1;
        int64_t done = -1;
        if (stmt->st_paramsProcessed || statuses || array) {
            int32_t affected = 0;
            uint16_t length = 0;
            if (SlotCall<OpSlot::DRV_GetInfo>(*stmt->st_ops, stmt->st_agentStmt, kInfoRowCount,
                                              &affected, uint16_t{4}, &length) == 0) {
                done = affected;
                if (stmt->st_paramsProcessed)
                    *stmt->st_paramsProcessed = static_cast<uint32_t>(affected) + 1u;
            }
        }
        if (statuses)
            ParamStatusesFailed(stmt, done, rowsSent);
        if (array)
            NameTheFailedSet(stmt, done, rowsSent);
        return SQL_ERROR;
    }
    if (warned)
        StmtAgentMessages(stmt);
    if (stmt->st_paramsProcessed)
        *stmt->st_paramsProcessed = rowsSent;
    if (driverStatuses)
        ParamStatusesWrite(stmt, warned ? SQL_PARAM_SUCCESS_WITH_INFO : SQL_PARAM_SUCCESS);
    StmtRowsRestart(stmt);
    stmt->st_state = kStmtHasResult;
    if (const uint32_t ended = StmtInfoNumber(stmt, kInfoEndsTransaction); ended == kEndedTransaction)
        ConnCursorsEnded(stmt->st_conn, stmt);
    else if (ended == kRolledBackToSavepoint)
        SavepointCursorsEnded(stmt->st_conn, stmt);
    stmt->st_flags = static_cast<uint16_t>((stmt->st_flags | kStmtResultOpen) & ~kStmtCursorEnded);
    if (warned)
        StmtCursorRegranted(stmt);

    const SQLRETURN done = warned ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    if (stmt->st_conn->cn_spOutDeferFetch && code != kOutParamsWaiting)
        return done;
    if (stmt->st_outParams + stmt->st_inOutParams != 0) {
        if (code == kOutParamsWaiting && rowsSent > 1)
            return OutputsOfEverySet(stmt, driverStatuses);
        SQLRETURN r = OutParamsReturn(stmt);
        if (code == kOutParamsWaiting)
            r = OutputsDelivered(stmt, r);
        if (r == SQL_ERROR || !warned)
            return r;
        if (stmt->st_error == 0)
            stmt->st_error = kExecWarning;
        return SQL_SUCCESS_WITH_INFO;
    }
    // No output parameter waits for the values the layer announced.
    if (code == kOutParamsWaiting) {
        stmt->st_error = 0;
        return OutputsDelivered(stmt, done);
    }
    if (done == SQL_SUCCESS && NoRowChanged(stmt))
        return SQL_NO_DATA;
    return done;
}

bool BothPointersNull(const BoundParam &p) { return !p.value && !p.lengthPtr; }

uint32_t SetCount(const Stmt *stmt) { return static_cast<uint32_t>(stmt->st_paramsetSize); }

// Whether a dataset carries a value the layer will ask for at execution.
bool AsksForData(const Dataset &ds)
{
    for (uint16_t j = 0; j < ds.columnsInUse; ++j)
        for (uint32_t k = 0; k < ds.rowsInUse; ++k)
            if (ds.columns[j].indicators[k] == kIndDataAtExec)
                return true;
    return false;
}

// A parameter set whose values cannot be sent (`code`, about parameter
// `param`) fails as a set that the layer refuses does: the sets before it
// are sent and run, it fails with its diagnostic, the later ones are not
// run.  The first such set is the shortest run of sets that fails to
// build.  A call with output parameters, or sets before it that would give
// values at execution, is refused whole as before.
SQLRETURN RunSetsBeforeFailure(Stmt *stmt, uint16_t n, ParamValues form, uint32_t code, uint16_t param)
{
    const uint32_t sets = SetCount(stmt);
    if (code == kErrMemory || sets < 2 || stmt->st_outParams + stmt->st_inOutParams != 0)
        return FailOnParam(stmt, code, param);
    uint32_t lo = 1;
    uint32_t hi = sets;  // the shortest run known to fail
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        DatasetPtr probe(DatasetNewRecord());
        if (!probe)
            return Fail(stmt, kErrMemory);
        uint16_t at = 0;
        const uint32_t rc = ParamDatasetBuild(stmt, n, form, probe.get(), &at, mid);
        if (rc == kErrMemory)
            return Fail(stmt, kErrMemory);
        if (rc != 0) {
            hi = mid;
            code = rc;
            param = at;
        } else {
            lo = mid + 1;
        }
    }
    const uint32_t failed = hi - 1;  // from 0
    bool warned = false;
    if (failed > 0) {
        ParamRows rows{DatasetNewRecord(), (stmt->st_ops->type & kOpFlagCallerOwnsData) != 0};
        if (!rows.ds)
            return Fail(stmt, kErrMemory);
        uint16_t at = 0;
        if (const uint32_t rc = ParamDatasetBuild(stmt, n, form, rows.ds.get(), &at, failed))
            return FailOnParam(stmt, rc, at);
        if (AsksForData(*rows.ds))
            return FailOnParam(stmt, code, param);
        const uint32_t sent = rows.ds->rowsInUse;
        bool localFailure = false;
        const uint32_t rc = sent == 0 ? 0 : ExecuteWithInput(stmt, rows, n, localFailure);
        if (localFailure)
            return Fail(stmt, rc);
        if (rc != 0 && rc != kExecWarning) {
            // A set before it failed in the layer: that failure is the call's.
            stmt->st_error = rc;
            return Finish(stmt, sent, true);
        }
        warned = rc == kExecWarning;
        if (warned)
            StmtAgentMessages(stmt);
        if (sent != 0 && stmt->st_isQuery)
            OpCall<OpSlot::DRV_CloseCursor>(*stmt->st_ops, stmt->st_agentStmt);
    }
    if (auto *statuses = static_cast<uint16_t *>(stmt->st_ipd->dc_arrayStatus)) {
        const auto *ops = static_cast<const uint16_t *>(stmt->st_apd->dc_arrayStatus);
        const uint16_t done = warned ? SQL_PARAM_SUCCESS_WITH_INFO : SQL_PARAM_SUCCESS;
        for (uint32_t r = 0; r < sets; ++r) {
            if (r == failed)
                statuses[r] = SQL_PARAM_ERROR;
            else
                statuses[r] = r > failed || (ops && ops[r] == SQL_PARAM_IGNORE) ? uint16_t{SQL_PARAM_UNUSED} : done;
        }
    }
    // Counted as the layer counts the sets it ran: ignored ones are none.
    if (stmt->st_paramsProcessed) {
        const auto *ops = static_cast<const uint16_t *>(stmt->st_apd->dc_arrayStatus);
        *stmt->st_paramsProcessed = 1;
        for (uint32_t r = 0; r < failed; ++r)
            *stmt->st_paramsProcessed += ops && ops[r] == SQL_PARAM_IGNORE ? 0 : 1;
    }
    stmt->st_error = 0;
    return FailOnParam(stmt, code, param, int64_t{failed} + 1);
}

}  // namespace

void ParamDirectionsCount(Stmt *stmt)
{
    stmt->st_inParams = stmt->st_outParams = stmt->st_inOutParams = 0;
    for (uint16_t i = 0; i < stmt->st_paramCount; ++i) {
        switch (ParamDirection(stmt, i)) {
        case ParamDir::Output:
            ++stmt->st_outParams;
            break;
        case ParamDir::InputOutput:
            ++stmt->st_inOutParams;
            break;
        case ParamDir::Input:
            ++stmt->st_inParams;
            break;
        }
    }
}

SQLRETURN ExecuteImpl(Stmt *stmt, NoArgs &)
{
    if (StmtCursorOpen(stmt))
        return Fail(stmt, kErrCursorState);
    return StmtExecute(stmt);
}

SQLRETURN StmtExecute(Stmt *stmt)
{
    if (stmt->st_conn->cn_hasV2DAE)
        return ExecuteV2(stmt);
    const SQLRETURN rc = ExecuteNeedDataCheck(stmt);
    return rc == SQL_SUCCESS ? ExecuteV1(stmt) : rc;
}

SQLRETURN ExecuteNeedDataCheck(Stmt *stmt)
{
    if (stmt->st_daeState != 0)
        return Fail(stmt, kErrSequence);
    stmt->st_daeScanParam = 0;
    stmt->st_daeScanRow = 0;
    stmt->st_daeRow = 0;
    // Part arrays are made only for an execution that collects values
    // with SQLPutData; the others just drop what an earlier one collected.
    if (ParamsNeedData(stmt)) {
        if (StmtAllocParamPieces(stmt) != 0)
            return Fail(stmt, kErrMemory);
        stmt->st_daeState = kDaeExecute;
        return SQL_NEED_DATA;
    }
    StmtClearParamPieces(stmt);
    return SQL_SUCCESS;
}

uint32_t ParamsNeedData(Stmt *stmt)
{
    const uint16_t n = ConsideredParams(stmt);
    const uint64_t rowSize = stmt->st_apd->dc_bindType;
    const int64_t offset = ParamBindOffset(stmt);
    // A set the application marked SQL_PARAM_IGNORE is never asked for.
    const auto *operations = static_cast<const uint16_t *>(stmt->st_apd->dc_arrayStatus);
    if (n != 0) {
        for (uint32_t row = stmt->st_daeScanRow; row < stmt->st_paramsetSize; ++row) {
            if (operations && operations[row] == SQL_PARAM_IGNORE) {
                stmt->st_daeScanParam = 0;
                continue;
            }
            for (auto i = static_cast<uint16_t>(stmt->st_daeScanParam); i < n; ++i) {
                const BoundParam &p = stmt->st_params[i];
                if (p.number != i + 1 || !p.lengthPtr || p.paramType == SQL_PARAM_OUTPUT)
                    continue;
                if (LengthIsDataAtExec(ParamCellRead(p, row, rowSize, offset).length)) {
                    stmt->st_daeScanRow = row;
                    stmt->st_daeScanParam = static_cast<int16_t>(i);
                    return 1;
                }
            }
            stmt->st_daeScanParam = 0;
        }
    }
    stmt->st_daeScanParam = 0;
    stmt->st_daeScanRow = 0;
    return 0;
}

SQLRETURN ExecuteV1(Stmt *stmt)
{
    if (!(stmt->st_flags & kStmtPrepared))
        return Fail(stmt, kErrSequence);
    const uint16_t n = ConsideredParams(stmt);
    for (uint16_t i = 0; i < n; ++i)
        if (BothPointersNull(stmt->st_params[i]))
            return Fail(stmt, kErrParamsNotBound);
    stmt->st_daeState = 0;
    if (stmt->st_returnValue)
        ParamDirectionsCount(stmt);

    bool localFailure = false;
    if (stmt->st_inParams + stmt->st_inOutParams == 0) {
        const uint32_t rc = ExecuteWithoutInput(stmt, n, localFailure);
        if (localFailure)
            return Fail(stmt, rc);
        stmt->st_error = rc;
        return Finish(stmt, 0, true);
    }

    if (stmt->st_paramSlots < stmt->st_paramCount)
        return Fail(stmt, kErrParamsNotBound);
    ParamRows rows{DatasetNewRecord(), (stmt->st_ops->type & kOpFlagCallerOwnsData) != 0};
    if (!rows.ds)
        return Fail(stmt, kErrMemory);
    uint16_t param = 0;
    if (const uint32_t code = ParamDatasetBuild(stmt, n, ParamValues::kDriverSide, rows.ds.get(), &param, SetCount(stmt)))
        return RunSetsBeforeFailure(stmt, n, ParamValues::kDriverSide, code, param);
    const uint32_t sent = rows.ds->rowsInUse;
    const uint32_t rc = ExecuteWithInput(stmt, rows, n, localFailure);
    if (localFailure)
        return Fail(stmt, rc);
    stmt->st_error = rc;
    return Finish(stmt, sent, true);
}

SQLRETURN ExecuteV2(Stmt *stmt)
{
    if (!(stmt->st_flags & kStmtPrepared))
        return Fail(stmt, kErrSequence);
    const uint16_t n = ConsideredParams(stmt);
    for (uint16_t i = 0; i < n; ++i) {
        const BoundParam &p = stmt->st_params[i];
        if (BothPointersNull(p) && p.paramType != SQL_PARAM_OUTPUT)
            return Fail(stmt, kErrInvalidArgument);
    }
    stmt->st_daeState = 0;
    if (auto *statuses = static_cast<uint16_t *>(stmt->st_ipd->dc_arrayStatus))
        std::fill_n(statuses, stmt->st_paramsetSize, uint16_t{SQL_PARAM_DIAG_UNAVAILABLE});
    if (stmt->st_returnValue)
        ParamDirectionsCount(stmt);

    bool localFailure = false;
    if (stmt->st_inParams + stmt->st_inOutParams == 0) {
        const uint32_t rc = ExecuteWithoutInput(stmt, n, localFailure);
        if (localFailure)
            return Fail(stmt, rc);
        stmt->st_error = rc;
        return ExecuteFinish(stmt, 0);
    }

    if (stmt->st_paramSlots < stmt->st_paramCount)
        return Fail(stmt, kErrParamsNotBound);
    ParamRows rows{DatasetNewRecord(), (stmt->st_ops->type & kOpFlagCallerOwnsData) != 0};
    if (!rows.ds)
        return Fail(stmt, kErrMemory);
    uint16_t param = 0;
    if (const uint32_t code = ParamDatasetBuild(stmt, n, ParamValues::kLayerSide, rows.ds.get(), &param, SetCount(stmt)))
        return RunSetsBeforeFailure(stmt, n, ParamValues::kLayerSide, code, param);
    Dataset *ds = rows.ds.get();
    const uint32_t sent = ds->rowsInUse;
    // The record outlives the call while the layer asks for values: keep
    // it out of the owner's hands until the execute is complete.
    const bool callerOwns = rows.callerOwns;
    rows.callerOwns = false;
    const uint32_t rc = ExecuteWithInput(stmt, rows, n, localFailure);
    if (localFailure) {
        DatasetPtr drop(rows.ds.release());
        return Fail(stmt, rc);
    }
    stmt->st_error = rc;
    if (rc == kLayerNeedsData) {
        stmt->st_daeState = kDaeExecute;
        stmt->st_daeData = ds;
        stmt->st_daeRowsSent = sent;
        return SQL_NEED_DATA;
    }
    if (callerOwns)
        DatasetPtr drop(ds);
    return ExecuteFinish(stmt, sent);
}

SQLRETURN ExecuteFinish(Stmt *stmt, uint32_t rowsSent)
{
    if (stmt->st_daeData && (stmt->st_ops->type & kOpFlagCallerOwnsData))
        DatasetPtr drop(stmt->st_daeData);
    stmt->st_daeData = nullptr;
    return Finish(stmt, rowsSent, false);
}

SQLRETURN OutParamsReturn(Stmt *stmt, uint32_t set)
{
    const uint16_t n = ConsideredParams(stmt);
    StmtRowBlockReset(stmt);
    if (const uint32_t rc = SlotCall<OpSlot::DRV_Fetch>(*stmt->st_ops, stmt->st_agentStmt,
                                                        uint16_t{0}, &stmt->st_rowBlock)) {
        StmtAgentMessages(stmt);
        return Fail(stmt, rc);
    }

    PieceState &piece = stmt->st_piece;
    piece.column = 0;
    piece.rowPlus1 = 0;
    const int64_t offset = ParamBindOffset(stmt);
    const uint64_t rowSize = stmt->st_apd->dc_bindType;
    const uint32_t version = StmtOdbcVersion(stmt);

    SQLRETURN result = SQL_SUCCESS;
    uint32_t warning = 0;
    uint16_t k = 0;
    for (uint16_t i = 0; i < n; ++i) {
        if (ParamDirection(stmt, i) == ParamDir::Input)
            continue;
        ++k;
        const BoundParam &p = stmt->st_params[i];
        if (!p.value)
            continue;
        const ParamSetPlace at = ParamSetAt(p, set, rowSize, offset);
        BoundColumn b{};
        b.column = k;
        b.record = static_cast<uint16_t>(i + 1);
        b.cType = p.cType == SQL_C_DEFAULT ? DefaultCType(p.sqlType, version) : p.cType;
        b.scale = static_cast<uint16_t>(p.decimalDigits);
        b.data = at.value;
        b.bufferLength = p.cType == SQL_C_CHAR || p.cType == SQL_C_BINARY || p.cType == SQL_C_WCHAR
                             ? p.bufferLength
                             : p.elementSize;
        b.lengthPtr = at.lengthPtr;
        b.indicatorPtr = at.indicatorPtr;
        // Marks the conversion as one of an output parameter.
        stmt->st_error = kOutParamsWaiting;
        const SQLRETURN r = GetColumn(stmt, 0, &b, &stmt->st_rowBlock);
        if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) {
            result = r;
            break;
        }
        if (r == SQL_SUCCESS_WITH_INFO) {
            result = SQL_SUCCESS_WITH_INFO;
            warning = stmt->st_error;
        }
    }
    // The values are the parameters', not a row of the result.
    StmtRowBlockReset(stmt);
    ColumnValueFree(&piece);
    piece.column = 0;
    piece.rowPlus1 = 0;
    piece.bytesLeft = 0;
    if (result == SQL_SUCCESS_WITH_INFO)
        stmt->st_error = warning != 0 ? warning : uint32_t{kErrTruncated};
    return result;
}

SQLRETURN MoreResultsImpl(Stmt *stmt, NoArgs &)
{
    // The last result is over: the statement is closed as SQLCloseCursor
    // closes it (prepared, it stays prepared), so that an execute again
    // starts a new result.
    const auto noMore = [stmt] {
        if (stmt->st_flags & kStmtResultOpen)
            StmtClose(stmt);
        stmt->st_error = 0;
        return SQL_NO_DATA;
    };
    if (stmt->st_state != kStmtHasResult || !stmt->st_conn->cn_hasMoreRes)
        return noMore();
    StmtRowBlockReset(stmt);
    StmtRowsRestart(stmt);
    StmtFreeColDescs(stmt);
    CursorSetPosition(&stmt->st_cursor, kCursorBeforeStart);

    const OpTableRef &ops = *stmt->st_ops;
    uint32_t rc = SlotCall<OpSlot::DRV_MoreResults>(ops, stmt->st_agentStmt);
    SQLRETURN outcome = SQL_SUCCESS;
    uint32_t outWarning = 0;
    if (rc == kOutParamsWaiting) {
        SQLRETURN r = SQL_SUCCESS;
        if (stmt->st_outParams + stmt->st_inOutParams != 0)
            r = OutParamsReturn(stmt);
        r = OutputsDelivered(stmt, r);
        if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO)
            return r;
        if (r == SQL_SUCCESS_WITH_INFO) {
            outcome = r;
            outWarning = stmt->st_error;
        }
        rc = SlotCall<OpSlot::DRV_MoreResults>(ops, stmt->st_agentStmt);
    }
    stmt->st_error = rc;
    if (rc == kNoMoreResults)
        return noMore();
    if (rc != 0) {
        StmtAgentMessages(stmt);
        return SQL_ERROR;
    }
    // A result of no columns is described all the same.
    if (!StmtColDescs(stmt) && stmt->st_error != 0)
        return SQL_ERROR;
    stmt->st_error = outWarning;
    return outcome;
}
