// Scripted statement slots of the fake operation table: result and
// parameter descriptions, the overrides of extended descriptions, the
// data-type rows of type information, and DRV_SetInfo answers that differ
// from the DRV_GetInfo answers of the same code (a layer that changes a
// value answers 01S02 when it is set and the granted value when it is read).
//
// The slots record their calls in the fake table's log, like its own slots,
// and answer its scripted slot results (FakeOpTable::setResult).  The first
// use installs them; `reset` forgets the scripts.
#pragma once

#include "harness/fake_optable.h"
#include "shared/record_helpers.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct Dataset;
struct Rowset;

namespace vnxtest {

struct FakeColumn {
    std::string name;
    int32_t sqlType = 0;
    uint32_t columnSize = 0;
    int16_t decimalDigits = 0;
    uint32_t nullable = 1;  // the nullability word
    uint32_t displaySize = 0;
    uint32_t datasetType = 0;
    uint32_t datasetLength = 0;
    std::string baseColumn, baseTable, baseSchema, baseCatalog;  // empty: none
};

struct FakeOverride {
    uint16_t column = 0;
    int16_t field = 0;
    int16_t kind = 1;  // 0 text, 1 and 2 integers, 3 double
    uint32_t number = 0;
    std::string text;
};

// One row of a scripted result: the raw bytes of each cell (as many as the
// column's cell holds; the rest stays zero), nullopt for NULL.
using FakeCell = std::optional<std::string>;
using FakeRow = std::vector<FakeCell>;

// What the last execute slot of a statement was handed.
struct FakeExecution {
    std::string slot;                // "DRV_Execute", "DRV_Execute2", ...
    std::shared_ptr<Dataset> params; // a copy of the parameter dataset, or none
    std::vector<ParamType> types;    // the parameter types handed with it
    std::vector<std::string> names;  // DRV_Execute2Named: each name, "<null>" for none
};

// One DRV_SetParamTypes call.
using FakeParamTypes = std::vector<ParamType>;

// A value the layer-side data at execution received through DRV_PutData.
struct FakePut {
    uint32_t type;
    uint16_t indicator;
    std::string bytes;
};

struct FakeTypeInfo {
    int16_t sqlType = 0;
    std::string name;
    std::optional<std::string> prefix, suffix;  // nullopt: NULL
};

class FakeStatements {
public:
    static FakeStatements &instance();

    void reset();
    void setColumns(std::vector<FakeColumn> columns);
    void setOverrides(std::vector<FakeOverride> overrides);
    void setParams(std::vector<FakeColumn> params);
    void setTypeInfo(std::vector<FakeTypeInfo> rows);
    // DRV_SetInfo answers `result` for `code` (DRV_GetInfo keeps its own
    // answers, FakeOpTable::setInfo).
    void setSetInfoResult(uint32_t code, uint32_t result);

    // --- execution and results ------------------------------------------
    // The rows every result of the columns of setColumns delivers, from its
    // first row after each execute, catalog or type-information call.
    void setRows(std::vector<FakeRow> rows);
    // The output parameter values a zero-row DRV_Fetch delivers as row 0.
    void setOutputRow(std::vector<FakeColumn> columns, FakeRow row);
    // Rows per rowset that DRV_FetchRowset builds (rows past the result's
    // end have SQL_ROW_NOROW), and statuses of absolute rows (from 1)
    // other than SQL_ROW_SUCCESS.
    void setRowsetRows(uint32_t rows);
    void setRowStatus(uint32_t row, uint16_t status);
    // The results of the next DRV_MoreResults calls, in order; 73 (no more
    // results) once they are used up.
    void setMoreResults(std::vector<uint32_t> codes);
    // The text DRV_NativeSql writes.
    void setNativeSql(const std::string &text);
    // The answers of the next DRV_ParamData calls of a layer that collects
    // data at execution: its result, parameter index and row.
    struct ParamDataStep {
        uint32_t result;
        uint32_t index;
        uint32_t row;
    };
    void setParamDataSteps(std::vector<ParamDataStep> steps);
    // Whether the core keeps the datasets it hands down (a holder of type
    // word 3): the fake then only copies them.
    void setCallerOwnsData(bool owns);

    FakeExecution lastExecution() const;
    std::string lastSql() const;                   // the last DRV_Prepare's text
    std::vector<std::string> lastCatalogNames() const;  // the last catalog slot's names
    std::vector<FakeParamTypes> paramTypeCalls() const; // every DRV_SetParamTypes
    std::vector<FakePut> puts() const;             // every DRV_PutData
    std::string cursorName(uint32_t stmt) const;

    // For the slot functions.
    uint32_t prepare(uint32_t stmt, const char *sql);
    uint32_t execute(uint32_t stmt, const std::string &slot, Dataset *params, uint16_t count,
                     const ParamType *types, const NamedParamType *named);
    uint32_t setParamTypes(uint32_t stmt, uint16_t count, const ParamType *types);
    uint32_t moreResults(uint32_t stmt);
    uint32_t nativeSql(const char *sql, char *buffer, uint32_t size, uint32_t *length);
    uint32_t catalog(uint32_t stmt, std::vector<std::string> names);
    uint32_t fetchRowset(uint32_t stmt, Rowset **rowset, uint32_t start, uint32_t *fetched,
                         uint32_t *total);
    uint32_t getCursorName(uint32_t stmt, char *buffer, uint16_t size, uint16_t *length);
    uint32_t setCursorName(uint32_t stmt, const char *name);
    uint32_t paramData(uint32_t *index, uint32_t *row);
    uint32_t putData(uint32_t type, uint16_t indicator, const void *data, uint32_t length);

    uint32_t describe(uint32_t stmt, bool params, uint16_t *count, ColumnInfo **out);
    uint32_t overrides(uint16_t *count, TypedValue **out);
    uint32_t typeInfo(uint32_t stmt, int16_t sqlType);
    uint32_t fetch(uint32_t stmt, uint16_t rows, Dataset *out);
    uint32_t setInfo(uint32_t handle, uint32_t code, const void *value);

private:
    FakeStatements();

    mutable std::mutex m_;
    std::vector<FakeColumn> columns_, params_;
    std::vector<FakeOverride> overrides_;
    std::vector<FakeTypeInfo> typeRows_;
    std::map<uint32_t, int16_t> typeInfoStmts_;
    std::map<uint32_t, uint32_t> setInfoResults_;

    std::vector<FakeRow> rows_;
    std::map<uint32_t, uint32_t> fetched_;  // next result row of each statement
    std::vector<FakeColumn> outColumns_;
    FakeRow outRow_;
    uint32_t rowsetRows_ = 1;
    std::map<uint32_t, uint16_t> rowStatuses_;
    std::vector<uint32_t> moreResults_;
    std::string nativeSql_;
    std::vector<ParamDataStep> paramDataSteps_;
    FakeExecution lastExecution_;
    std::map<uint32_t, std::shared_ptr<Dataset>> pendingParams_;  // from DRV_SetParams
    std::string lastSql_;
    std::vector<std::string> lastCatalogNames_;
    std::vector<FakeParamTypes> paramTypeCalls_;
    std::vector<FakePut> puts_;
    std::map<uint32_t, std::string> cursorNames_;
};

}  // namespace vnxtest
