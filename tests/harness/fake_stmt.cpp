#include "harness/fake_stmt.h"

#include "odbc/column_info.h"
#include "odbc/dataset.h"
#include "odbc/typed_value.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vnxtest {

namespace {

std::string Hex(uint32_t v)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

FakeStatements &S() { return FakeStatements::instance(); }
FakeOpTable &F() { return FakeOpTable::instance(); }

char *Dup(const std::string &s) { return s.empty() ? nullptr : strdup(s.c_str()); }

uint32_t DescribeCols(uint32_t stmt, uint16_t *count, ColumnInfo **cols)
{
    if (const uint32_t rc = F().record(OpSlot::DRV_DescribeCols, stmt, "DRV_DescribeCols stmt=" + Hex(stmt)))
        return rc;
    return S().describe(stmt, false, count, cols);
}

uint32_t DescribeColsEx(uint32_t stmt, uint16_t *count, uint16_t *attrCount, ColumnInfo **cols,
                        TypedValue **attrs)
{
    if (const uint32_t rc =
            F().record(OpSlot::DRV_DescribeColsEx, stmt, "DRV_DescribeColsEx stmt=" + Hex(stmt)))
        return rc;
    S().describe(stmt, false, count, cols);
    return S().overrides(attrCount, attrs);
}

uint32_t DescribeParams(uint32_t stmt, uint16_t *count, ColumnInfo **params)
{
    if (const uint32_t rc =
            F().record(OpSlot::DRV_DescribeParams, stmt, "DRV_DescribeParams stmt=" + Hex(stmt)))
        return rc;
    return S().describe(stmt, true, count, params);
}

uint32_t GetTypeInfo(uint32_t stmt, int16_t sqlType)
{
    if (const uint32_t rc = F().record(OpSlot::DRV_DDGetTypeInfo, stmt,
                                       "DRV_DDGetTypeInfo stmt=" + Hex(stmt) +
                                           " type=" + std::to_string(sqlType)))
        return rc;
    return S().typeInfo(stmt, sqlType);
}

uint32_t Fetch(uint32_t stmt, uint16_t rows, Dataset *out)
{
    if (const uint32_t rc = F().record(OpSlot::DRV_Fetch, stmt,
                                       "DRV_Fetch stmt=" + Hex(stmt) + " rows=" + std::to_string(rows)))
        return rc;
    return S().fetch(stmt, rows, out);
}

uint32_t SetInfo(uint32_t handle, uint32_t code, const void *value)
{
    return S().setInfo(handle, code, value);
}

}  // namespace

FakeStatements &FakeStatements::instance()
{
    static auto *fake = new FakeStatements;
    return *fake;
}

FakeStatements::FakeStatements()
{
    F().install<OpSlot::DRV_DescribeCols>(DescribeCols);
    F().install<OpSlot::DRV_DescribeColsEx>(DescribeColsEx);
    F().install<OpSlot::DRV_DescribeParams>(DescribeParams);
    F().install<OpSlot::DRV_DDGetTypeInfo>(GetTypeInfo);
    F().install<OpSlot::DRV_Fetch>(Fetch);
    F().install<OpSlot::DRV_SetInfo>(SetInfo);
}

void FakeStatements::reset()
{
    std::lock_guard<std::mutex> guard(m_);
    columns_.clear();
    params_.clear();
    overrides_.clear();
    typeRows_.clear();
    typeInfoStmts_.clear();
    setInfoResults_.clear();
}

void FakeStatements::setColumns(std::vector<FakeColumn> columns)
{
    std::lock_guard<std::mutex> guard(m_);
    columns_ = std::move(columns);
}

void FakeStatements::setOverrides(std::vector<FakeOverride> overrides)
{
    std::lock_guard<std::mutex> guard(m_);
    overrides_ = std::move(overrides);
}

void FakeStatements::setParams(std::vector<FakeColumn> params)
{
    std::lock_guard<std::mutex> guard(m_);
    params_ = std::move(params);
}

void FakeStatements::setTypeInfo(std::vector<FakeTypeInfo> rows)
{
    std::lock_guard<std::mutex> guard(m_);
    typeRows_ = std::move(rows);
}

void FakeStatements::setSetInfoResult(uint32_t code, uint32_t result)
{
    std::lock_guard<std::mutex> guard(m_);
    setInfoResults_[code] = result;
}

uint32_t FakeStatements::describe(uint32_t /*stmt*/, bool params, uint16_t *count, ColumnInfo **out)
{
    std::lock_guard<std::mutex> guard(m_);
    const std::vector<FakeColumn> &src = params ? params_ : columns_;
    *count = static_cast<uint16_t>(src.size());
    *out = ColumnInfoAlloc(*count);
    for (size_t i = 0; i < src.size(); ++i) {
        ColumnInfo &c = (*out)[i];
        const FakeColumn &f = src[i];
        snprintf(c.name, sizeof c.name, "%s", f.name.c_str());
        c.sqlType = f.sqlType;
        c.columnSize = f.columnSize;
        c.decimalDigits = f.decimalDigits;
        c.nullable = f.nullable;
        c.displaySize = f.displaySize;
        c.datasetType = f.datasetType;
        c.datasetLength = f.datasetLength;
        c.baseColumn = Dup(f.baseColumn);
        c.baseTable = Dup(f.baseTable);
        c.baseSchema = Dup(f.baseSchema);
        c.baseCatalog = Dup(f.baseCatalog);
    }
    return 0;
}

uint32_t FakeStatements::overrides(uint16_t *count, TypedValue **out)
{
    std::lock_guard<std::mutex> guard(m_);
    *count = static_cast<uint16_t>(overrides_.size());
    *out = nullptr;
    if (overrides_.empty())
        return 0;
    *out = static_cast<TypedValue *>(calloc(overrides_.size(), sizeof(TypedValue)));
    for (size_t i = 0; i < overrides_.size(); ++i) {
        TypedValue &v = (*out)[i];
        const FakeOverride &f = overrides_[i];
        v.column = f.column;
        v.fieldId = f.field;
        v.kind = f.kind;
        if (f.kind == kTypedValueText)
            v.value.text = strdup(f.text.c_str());
        else
            v.value.uint32 = f.number;
    }
    return 0;
}

uint32_t FakeStatements::typeInfo(uint32_t stmt, int16_t sqlType)
{
    std::lock_guard<std::mutex> guard(m_);
    typeInfoStmts_[stmt] = sqlType;
    return 0;
}

uint32_t FakeStatements::fetch(uint32_t stmt, uint16_t rows, Dataset *out)
{
    std::lock_guard<std::mutex> guard(m_);
    auto it = typeInfoStmts_.find(stmt);
    if (it == typeInfoStmts_.end()) {
        DatasetInit(out, 0);
        return 0;
    }
    // Five narrow text columns of the type-information result:
    // TYPE_NAME, DATA_TYPE, COLUMN_SIZE, LITERAL_PREFIX, LITERAL_SUFFIX.
    constexpr uint32_t kWidth = 64;
    std::vector<const FakeTypeInfo *> match;
    for (const FakeTypeInfo &row : typeRows_)
        if ((it->second == 0 || row.sqlType == it->second) && match.size() < rows)
            match.push_back(&row);
    if (DatasetInit(out, 5) != 0)
        return 16;
    for (uint16_t c = 0; c < 5; ++c) {
        out->columns[c].type = CTYPE_VCHR;
        out->columns[c].width = kWidth;
    }
    out->columnsInUse = 5;
    if (match.empty())
        return 0;
    if (DatasetAllocRows(out, static_cast<uint32_t>(match.size())) != 0)
        return 16;
    for (uint32_t r = 0; r < match.size(); ++r) {
        auto put = [&](uint16_t c, const std::optional<std::string> &text) {
            if (!text)
                return;
            snprintf(reinterpret_cast<char *>(DatasetCell(out->columns[c], r)), kWidth, "%s",
                     text->c_str());
            out->columns[c].indicators[r] = kIndValue;
        };
        put(0, match[r]->name);
        put(1, std::to_string(match[r]->sqlType));
        put(3, match[r]->prefix);
        put(4, match[r]->suffix);
    }
    out->rowsInUse = static_cast<uint32_t>(match.size());
    return 0;
}

uint32_t FakeStatements::setInfo(uint32_t handle, uint32_t code, const void *value)
{
    uint32_t result = 0;
    {
        std::lock_guard<std::mutex> guard(m_);
        auto it = setInfoResults_.find(code);
        if (it == setInfoResults_.end())
            return F().setInfo(handle, code, value);
        result = it->second;
    }
    const std::string shown = value ? std::to_string(*static_cast<const uint32_t *>(value)) : "<null>";
    F().record(OpSlot::DRV_SetInfo, handle,
               "DRV_SetInfo handle=" + Hex(handle) + " info=" + Hex(code) + " value=" + shown);
    return result;
}

}  // namespace vnxtest
