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

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct Dataset;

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

    // For the slot functions.
    uint32_t describe(uint32_t stmt, bool params, uint16_t *count, ColumnInfo **out);
    uint32_t overrides(uint16_t *count, TypedValue **out);
    uint32_t typeInfo(uint32_t stmt, int16_t sqlType);
    uint32_t fetch(uint32_t stmt, uint16_t rows, Dataset *out);
    uint32_t setInfo(uint32_t handle, uint32_t code, const void *value);

private:
    FakeStatements();

    std::mutex m_;
    std::vector<FakeColumn> columns_, params_;
    std::vector<FakeOverride> overrides_;
    std::vector<FakeTypeInfo> typeRows_;
    std::map<uint32_t, int16_t> typeInfoStmts_;
    std::map<uint32_t, uint32_t> setInfoResults_;
};

}  // namespace vnxtest
