#include "harness/fake_stmt.h"

#include "shared/column_info.h"
#include "shared/dataset.h"
#include "shared/dataset_ops.h"
#include "shared/rowset.h"
#include "shared/typed_value.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vnxtest {

namespace {
// Decides who owns a dataset passed to an execute slot. False: the fake adopts the pointer and
// releases it with its last shared_ptr. True: the caller keeps the original and the fake holds a
// clone.
bool g_callerOwnsData = false;
}

namespace {

// Upper-case hex without prefix, so 26 becomes "1A". Eight digits and the terminator are the most
// a 32-bit value needs, well within the buffer. Log lines and default cursor names both use this
// form.
std::string Hex(uint32_t v)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

FakeStatements &S() { return FakeStatements::instance(); }
FakeOpTable &F() { return FakeOpTable::instance(); }

// Makes a heap copy that the receiver of a description owns; the fake keeps no pointer to it. An
// empty string becomes null, which is how a column without that base name is described.
char *Dup(const std::string &s) { return s.empty() ? nullptr : strdup(s.c_str()); }

uint32_t DescribeCols(uint32_t stmt, uint16_t *count, ColumnInfo **cols)
{
    if (const uint32_t rc = F().record(OpSlot::DRV_DescribeCols, stmt, "DRV_DescribeCols stmt=" + Hex(stmt)))
        return rc;
    return S().describe(stmt, false, count, cols);
}

// The result of describe can be dropped because it returns 0 on every path. A scripted error
// returns before either output array is allocated.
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

// Delivers the next block of rows into out, which must be a valid Dataset even when it holds
// nothing, because its columns pointer is read first.
uint32_t Fetch(uint32_t stmt, uint16_t rows, Dataset *out)
{
    // A block handed back filled (a core that recycles its row block) is
    // noted and freed: the fake fills a new one.
    const bool handed = out->columns != nullptr;
    // The log line is written before the block is freed, and a scripted error leaves the caller's
    // block as it was handed in.
    if (const uint32_t rc = F().record(OpSlot::DRV_Fetch, stmt,
                                       "DRV_Fetch stmt=" + Hex(stmt) + " rows=" + std::to_string(rows) +
                                           (handed ? " handed back" : "")))
        return rc;
    DatasetFree(out);
    return S().fetch(stmt, rows, out);
}

// Does not log here, unlike its neighbours: FakeStatements::setInfo either logs the call itself or
// passes it on to FakeOpTable::setInfo.
uint32_t SetInfo(uint32_t handle, uint32_t code, const void *value)
{
    return S().setInfo(handle, code, value);
}

uint32_t Prepare(uint32_t stmt, const char *sql)
{
    if (const uint32_t rc = F().record(OpSlot::DRV_Prepare, stmt,
                                       "DRV_Prepare stmt=" + Hex(stmt) + " sql=" + sql))
        return rc;
    return S().prepare(stmt, sql);
}

// The execution step runs whatever the scripted result is. Returning early on an error, as the
// describing slots do, would leave a handed-over dataset without an owner and hide it from the
// test. The other execute slots follow the same order.
uint32_t SetParams(uint32_t stmt, Dataset *rows)
{
    const uint32_t rc = F().record(OpSlot::DRV_SetParams, stmt,
                                   "DRV_SetParams stmt=" + Hex(stmt) + " rows=" +
                                       std::to_string(rows ? rows->rowsInUse : 0));
    // This slot name makes execute park the dataset for a later call instead of reporting an
    // execution.
    S().execute(stmt, "DRV_SetParams", rows, 0, nullptr, nullptr);
    return rc;
}

uint32_t Execute(uint32_t stmt)
{
    const uint32_t rc = F().record(OpSlot::DRV_Execute, stmt, "DRV_Execute stmt=" + Hex(stmt));
    S().execute(stmt, "DRV_Execute", nullptr, 0, nullptr, nullptr);
    return rc;
}

// Builds the shared log line of the two direct execute slots, such as "DRV_Execute2 stmt=1A rows=2
// types=3". A null dataset shows as rows=none, which keeps it apart from a dataset with zero rows
// in use. It has to be built before execute takes the dataset over.
std::string ExecuteLine(const char *slot, uint32_t stmt, Dataset *params, uint16_t count)
{
    return std::string(slot) + " stmt=" + Hex(stmt) +
           " rows=" + (params ? std::to_string(params->rowsInUse) : std::string("none")) +
           " types=" + std::to_string(count);
}

// The text argument is ignored, so lastSql still returns what the last DRV_Prepare passed.
uint32_t Execute2(uint32_t stmt, const char *, Dataset *params, uint16_t count,
                  const ParamType *types)
{
    const uint32_t rc = F().record(OpSlot::DRV_Execute2, stmt,
                                   ExecuteLine("DRV_Execute2", stmt, params, count));
    S().execute(stmt, "DRV_Execute2", params, count, types, nullptr);
    return rc;
}

uint32_t Execute2Named(uint32_t stmt, const char *, Dataset *params, uint16_t count,
                       const NamedParamType *types)
{
    const uint32_t rc = F().record(OpSlot::DRV_Execute2Named, stmt,
                                   ExecuteLine("DRV_Execute2Named", stmt, params, count));
    S().execute(stmt, "DRV_Execute2Named", params, count, nullptr, types);
    return rc;
}

uint32_t SetParamTypes(uint32_t stmt, uint16_t count, const ParamType *types)
{
    const uint32_t rc = F().record(OpSlot::DRV_SetParamTypes, stmt,
                                   "DRV_SetParamTypes stmt=" + Hex(stmt) +
                                       " types=" + std::to_string(count));
    S().setParamTypes(stmt, count, types);
    return rc;
}

// A result scripted for the slot is answered first and does not use up an entry of the
// setMoreResults list.
uint32_t MoreResults(uint32_t stmt)
{
    if (const uint32_t rc =
            F().record(OpSlot::DRV_MoreResults, stmt, "DRV_MoreResults stmt=" + Hex(stmt)))
        return rc;
    return S().moreResults(stmt);
}

uint32_t NativeSql(uint32_t conn, const char *sql, char *buffer, uint32_t size, uint32_t *length)
{
    if (const uint32_t rc = F().record(OpSlot::DRV_NativeSql, conn,
                                       "DRV_NativeSql conn=" + Hex(conn) + " sql=" + sql +
                                           " size=" + std::to_string(size)))
        return rc;
    return S().nativeSql(sql, buffer, size, length);
}

uint32_t GetCursorName(uint32_t stmt, char *buffer, uint16_t size, uint16_t *length)
{
    if (const uint32_t rc = F().record(OpSlot::DRV_GetCursorName, stmt,
                                       "DRV_GetCursorName stmt=" + Hex(stmt) +
                                           " size=" + std::to_string(size)))
        return rc;
    return S().getCursorName(stmt, buffer, size, length);
}

uint32_t SetCursorName(uint32_t stmt, const char *name)
{
    if (const uint32_t rc = F().record(OpSlot::DRV_SetCursorName, stmt,
                                       "DRV_SetCursorName stmt=" + Hex(stmt) + " name=" + name))
        return rc;
    return S().setCursorName(stmt, name);
}

// One body for the catalog slots whose arguments are a plain array of N strings. N must match the
// array the caller passes, since exactly N pointers are read, and each must be non-null because a
// std::string is built from it. For DRV_DDPrimaryKeys with N = 3 the log line reads
// "DRV_DDPrimaryKeys stmt=1A [C] [S] [T]".
template <OpSlot Slot, int N>
uint32_t Catalog(uint32_t stmt, const char **names)
{
    // Indexed by the slot's distance from DRV_DDColumnPrivileges, so the order must be that of the
    // OpSlot enumerators. The special-columns and statistics entries hold their places although
    // those slots have functions of their own; dropping them would shift the names after them.
    static constexpr const char *kNames[] = {
        "DRV_DDColumnPrivileges", "DRV_DDColumns",         "DRV_DDForeignKeys",
        "DRV_DDPrimaryKeys",      "DRV_DDProcedureColumns", "DRV_DDProcedures",
        "DRV_DDSpecialColumns",   "DRV_DDStatistics",       "DRV_DDTablePrivileges",
        "DRV_DDTables"};
    const char *slot = kNames[static_cast<unsigned>(Slot) - static_cast<unsigned>(OpSlot::DRV_DDColumnPrivileges)];
    std::vector<std::string> copies;
    std::string line = std::string(slot) + " stmt=" + Hex(stmt);
    for (int i = 0; i < N; ++i) {
        copies.emplace_back(names[i]);
        line += " [" + copies.back() + "]";
    }
    if (const uint32_t rc = F().record(Slot, stmt, line))
        return rc;
    return S().catalog(stmt, std::move(copies));
}

// The three numbers are stored as decimal text behind the three names, so lastCatalogNames returns
// six strings in this order. The log line carries the statement only.
uint32_t SpecialColumns(uint32_t stmt, const SpecialColumnsArgs *a)
{
    std::vector<std::string> copies{a->catalog, a->schema, a->table, std::to_string(a->identifierType),
                                    std::to_string(a->scope), std::to_string(a->nullable)};
    if (const uint32_t rc = F().record(OpSlot::DRV_DDSpecialColumns, stmt,
                                       "DRV_DDSpecialColumns stmt=" + Hex(stmt)))
        return rc;
    return S().catalog(stmt, std::move(copies));
}

// Like SpecialColumns, but with two numbers: lastCatalogNames then holds five strings, with unique
// and accuracy last.
uint32_t Statistics(uint32_t stmt, const StatisticsArgs *a)
{
    std::vector<std::string> copies{a->catalog, a->schema, a->table, std::to_string(a->unique),
                                    std::to_string(a->accuracy)};
    if (const uint32_t rc =
            F().record(OpSlot::DRV_DDStatistics, stmt, "DRV_DDStatistics stmt=" + Hex(stmt)))
        return rc;
    return S().catalog(stmt, std::move(copies));
}

uint32_t FetchRowset(uint32_t stmt, Rowset **rowset, uint32_t row, uint32_t *fetched,
                     uint32_t *total)
{
    if (const uint32_t rc = F().record(OpSlot::DRV_FetchRowset, stmt,
                                       "DRV_FetchRowset stmt=" + Hex(stmt) +
                                           " row=" + std::to_string(row)))
        return rc;
    return S().fetchRowset(stmt, rowset, row, fetched, total);
}

// The orientation is only logged. The rowset is chosen by row alone, exactly as in FetchRowset.
uint32_t FetchScroll(uint32_t stmt, Rowset **rowset, uint32_t row, uint32_t *fetched,
                     uint32_t *total, uint16_t orientation)
{
    if (const uint32_t rc = F().record(OpSlot::DRV_FetchScroll, stmt,
                                       "DRV_FetchScroll stmt=" + Hex(stmt) + " row=" +
                                           std::to_string(row) +
                                           " orientation=" + std::to_string(orientation)))
        return rc;
    return S().fetchRowset(stmt, rowset, row, fetched, total);
}

// The table passes index and row as untyped pointers; both must point to 32-bit values, which
// paramData writes when a step is scripted. The last two arguments are not used.
uint32_t ParamData(uint32_t stmt, void *index, void *row, void *, void *)
{
    if (const uint32_t rc =
            F().record(OpSlot::DRV_ParamData, stmt, "DRV_ParamData stmt=" + Hex(stmt)))
        return rc;
    return S().paramData(static_cast<uint32_t *>(index), static_cast<uint32_t *>(row));
}

uint32_t PutData(uint32_t stmt, uint32_t type, uint16_t indicator, const void *data,
                 uint32_t length)
{
    if (const uint32_t rc = F().record(OpSlot::DRV_PutData, stmt,
                                       "DRV_PutData stmt=" + Hex(stmt) + " type=" +
                                           std::to_string(type) + " length=" + std::to_string(length)))
        return rc;
    return S().putData(type, indicator, data, length);
}

// Must not call S(): the constructor runs this while instance() is still initialising its static,
// and entering that again would be recursive initialisation. The slot functions may use S()
// because they run only once they are called through the table.
void InstallSlots()
{
    F().install<OpSlot::DRV_DescribeCols>(DescribeCols);
    F().install<OpSlot::DRV_DescribeColsEx>(DescribeColsEx);
    F().install<OpSlot::DRV_DescribeParams>(DescribeParams);
    F().install<OpSlot::DRV_DDGetTypeInfo>(GetTypeInfo);
    F().install<OpSlot::DRV_Fetch>(Fetch);
    F().install<OpSlot::DRV_SetInfo>(SetInfo);
    F().install<OpSlot::DRV_Prepare>(Prepare);
    F().install<OpSlot::DRV_SetParams>(SetParams);
    F().install<OpSlot::DRV_Execute>(Execute);
    F().install<OpSlot::DRV_Execute2>(Execute2);
    F().install<OpSlot::DRV_Execute2Named>(Execute2Named);
    F().install<OpSlot::DRV_SetParamTypes>(SetParamTypes);
    F().install<OpSlot::DRV_MoreResults>(MoreResults);
    F().install<OpSlot::DRV_NativeSql>(NativeSql);
    F().install<OpSlot::DRV_GetCursorName>(GetCursorName);
    F().install<OpSlot::DRV_SetCursorName>(SetCursorName);
    // The second template argument is how many strings the slot's name array holds, here 4.
    F().install<OpSlot::DRV_DDColumnPrivileges>(Catalog<OpSlot::DRV_DDColumnPrivileges, 4>);
    F().install<OpSlot::DRV_DDColumns>(Catalog<OpSlot::DRV_DDColumns, 4>);
    F().install<OpSlot::DRV_DDForeignKeys>(Catalog<OpSlot::DRV_DDForeignKeys, 6>);
    F().install<OpSlot::DRV_DDPrimaryKeys>(Catalog<OpSlot::DRV_DDPrimaryKeys, 3>);
    F().install<OpSlot::DRV_DDProcedureColumns>(Catalog<OpSlot::DRV_DDProcedureColumns, 4>);
    F().install<OpSlot::DRV_DDProcedures>(Catalog<OpSlot::DRV_DDProcedures, 3>);
    F().install<OpSlot::DRV_DDSpecialColumns>(SpecialColumns);
    F().install<OpSlot::DRV_DDStatistics>(Statistics);
    F().install<OpSlot::DRV_DDTablePrivileges>(Catalog<OpSlot::DRV_DDTablePrivileges, 3>);
    F().install<OpSlot::DRV_DDTables>(Catalog<OpSlot::DRV_DDTables, 4>);
    F().install<OpSlot::DRV_FetchRowset>(FetchRowset);
    F().install<OpSlot::DRV_FetchScroll>(FetchScroll);
    F().install<OpSlot::DRV_ParamData>(ParamData);
    F().install<OpSlot::DRV_PutData>(PutData);
}

// A dataset of the given columns with `rows` rows from `cells`.
uint32_t FillDataset(Dataset *out, const std::vector<FakeColumn> &columns,
                     const std::vector<const FakeRow *> &cells, uint32_t allocated)
{
    // Returns 0, or 16 when the dataset or its rows cannot be set up. The allocated count must be
    // at least cells.size(), because the loop below writes one dataset row per entry; it may be
    // larger, as for a rowset that reaches past the end.
    if (DatasetInit(out, static_cast<uint16_t>(columns.size())) != 0)
        return 16;
    for (size_t c = 0; c < columns.size(); ++c) {
        out->columns[c].type = columns[c].datasetType;
        out->columns[c].width = DatasetElemSize(columns[c].datasetType, columns[c].datasetLength);
    }
    out->columnsInUse = static_cast<uint16_t>(columns.size());
    // An empty block still carries its column types and widths, but has no row storage.
    if (allocated == 0)
        return 0;
    if (DatasetAllocRows(out, allocated) != 0)
        return 16;
    for (uint32_t r = 0; r < cells.size(); ++r) {
        // A row with fewer cells than there are columns is accepted; the remaining columns are
        // left just as nullopt cells are.
        for (size_t c = 0; c < columns.size() && c < cells[r]->size(); ++c) {
            const FakeCell &cell = (*cells[r])[c];
            if (!cell)
                continue;
            Coldata &col = out->columns[c];
            // Copies raw bytes and adds no terminator. Bytes beyond the column width are dropped:
            // with width 4, a six-byte cell delivers its first four.
            memcpy(DatasetCell(col, r), cell->data(), std::min<size_t>(cell->size(), col.width));
            col.indicators[r] = kIndValue;
        }
    }
    out->rowsInUse = static_cast<uint32_t>(cells.size());
    return 0;
}

// The layer takes over what the core hands it and keeps it for the test;
// a dataset the core keeps is copied.
std::shared_ptr<Dataset> TakeOver(Dataset *ds)
{
    if (!ds)
        return nullptr;
    // Adopting the pointer means this must run once per dataset; a second shared_ptr made from the
    // same pointer would release it twice.
    if (!g_callerOwnsData)
        return std::shared_ptr<Dataset>(ds, DatasetRecordDeleter{});
    Dataset *copy = nullptr;
    DatasetClone(&copy, ds);
    return std::shared_ptr<Dataset>(copy, DatasetRecordDeleter{});
}

}  // namespace

// The object is allocated and never deleted, so slots called during static destruction still find
// it. The first call also installs the slots.
FakeStatements &FakeStatements::instance()
{
    static auto *fake = new FakeStatements;
    return *fake;
}

FakeStatements::FakeStatements() { InstallSlots(); }

void FakeStatements::reset()
{
    // Installs the slots again, so one that a test replaced with its own function is back in place
    // for the next test.
    InstallSlots();
    g_callerOwnsData = false;
    std::lock_guard<std::mutex> guard(m_);
    rows_.clear();
    fetched_.clear();
    outColumns_.clear();
    outRow_.clear();
    rowsetRows_ = 1;
    rowStatuses_.clear();
    moreResults_.clear();
    nativeSql_.clear();
    paramDataSteps_.clear();
    lastExecution_ = FakeExecution{};
    // Drops the references to parked datasets. One that a test still holds through a FakeExecution
    // lives on until that copy goes.
    pendingParams_.clear();
    lastSql_.clear();
    lastCatalogNames_.clear();
    paramTypeCalls_.clear();
    puts_.clear();
    cursorNames_.clear();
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

// Picks one of three sources: the scripted parameters, the five fixed type-information columns if
// the statement's last result came from DRV_DDGetTypeInfo, or the scripted columns. It returns a
// newly allocated array whose strings are copies, so later changes to the script do not reach it.
uint32_t FakeStatements::describe(uint32_t stmt, bool params, uint16_t *count, ColumnInfo **out)
{
    std::lock_guard<std::mutex> guard(m_);
    static const std::vector<FakeColumn> kTypeInfoColumns = [] {
        std::vector<FakeColumn> cols;
        for (const char *name :
             {"TYPE_NAME", "DATA_TYPE", "COLUMN_SIZE", "LITERAL_PREFIX", "LITERAL_SUFFIX"}) {
            FakeColumn c;
            c.name = name;
            c.sqlType = SQL_VARCHAR;
            // 63 characters plus the terminator fill the 64-byte cells that fetch builds for these
            // columns. DATA_TYPE and COLUMN_SIZE are described as text too.
            c.columnSize = 63;
            c.displaySize = 63;
            c.datasetType = CTYPE_VCHR;
            c.datasetLength = 63;
            cols.push_back(c);
        }
        return cols;
    }();
    const std::vector<FakeColumn> &src =
        params ? params_ : typeInfoStmts_.count(stmt) ? kTypeInfoColumns : columns_;
    *count = static_cast<uint16_t>(src.size());
    *out = ColumnInfoAlloc(*count);
    for (size_t i = 0; i < src.size(); ++i) {
        ColumnInfo &c = (*out)[i];
        const FakeColumn &f = src[i];
        // A name longer than the fixed field is cut and still terminated.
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

// Hands out a zeroed array allocated with calloc, or null and count 0 when nothing is scripted.
// Text entries point to their own strdup copies, while other kinds store the number in the union,
// so kind must be checked before the text pointer is used.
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

// An entry in typeInfoStmts_ is what switches describe and fetch to the type-information result
// for this statement. It stays until prepare, catalog or reset removes it. The type is kept for
// fetch to filter by.
uint32_t FakeStatements::typeInfo(uint32_t stmt, int16_t sqlType)
{
    std::lock_guard<std::mutex> guard(m_);
    typeInfoStmts_[stmt] = sqlType;
    fetched_[stmt] = 0;
    return 0;
}

uint32_t FakeStatements::fetch(uint32_t stmt, uint16_t rows, Dataset *out)
{
    std::lock_guard<std::mutex> guard(m_);
    auto it = typeInfoStmts_.find(stmt);
    if (it == typeInfoStmts_.end()) {
        // A zero-row fetch delivers the output parameters and leaves the read position alone.
        // Without scripted output columns it falls through and yields an empty block.
        if (rows == 0 && !outColumns_.empty())
            return FillDataset(out, outColumns_, {&outRow_}, 1);
        // The reference goes into the map, so advancing it moves the statement's position. With
        // five rows and a request for two, successive calls deliver 2, 2, 1 and then 0 rows, all
        // answering 0.
        uint32_t &next = fetched_[stmt];
        std::vector<const FakeRow *> cells;
        while (next < rows_.size() && cells.size() < rows)
            cells.push_back(&rows_[next++]);
        return FillDataset(out, columns_, cells, static_cast<uint32_t>(cells.size()));
    }
    // Five narrow text columns of the type-information result:
    // TYPE_NAME, DATA_TYPE, COLUMN_SIZE, LITERAL_PREFIX, LITERAL_SUFFIX.
    constexpr uint32_t kWidth = 64;
    std::vector<const FakeTypeInfo *> match;
    uint32_t &next = fetched_[stmt];
    uint32_t seen = 0;
    for (const FakeTypeInfo &row : typeRows_) {
        // Type 0 is SQL_ALL_TYPES in ODBC and lets all scripted rows through.
        if (it->second != 0 && row.sqlType != it->second)
            continue;
        // Counts the matching rows and skips those already delivered. With next = 2 and rows = 2,
        // matches 0 and 1 are passed over, 2 and 3 are taken, and next becomes 4.
        if (seen++ >= next && match.size() < rows)
            match.push_back(&row);
    }
    next += static_cast<uint32_t>(match.size());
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
        // Writes one text cell, cut to 63 characters plus terminator, and marks it as a value. For
        // nullopt it does nothing, so the cell keeps the indicator it was allocated with.
        auto put = [&](uint16_t c, const std::optional<std::string> &text) {
            if (!text)
                return;
            snprintf(reinterpret_cast<char *>(DatasetCell(out->columns[c], r)), kWidth, "%s",
                     text->c_str());
            out->columns[c].indicators[r] = kIndValue;
        };
        // Column 2, COLUMN_SIZE, is skipped on purpose of the index sequence 0, 1, 3, 4 and
        // therefore carries no value. The type number goes out as decimal text.
        put(0, match[r]->name);
        put(1, std::to_string(match[r]->sqlType));
        put(3, match[r]->prefix);
        put(4, match[r]->suffix);
    }
    out->rowsInUse = static_cast<uint32_t>(match.size());
    return 0;
}

// Answers the result scripted for the code, or lets FakeOpTable::setInfo decide when there is
// none.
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
    // A non-null value is read as a 32-bit integer, so a code scripted through setSetInfoResult
    // must be one whose value has that form.
    const std::string shown = value ? std::to_string(*static_cast<const uint32_t *>(value)) : "<null>";
    // The result of record is ignored here: for a scripted code, setSetInfoResult wins over a
    // result set for the whole slot.
    F().record(OpSlot::DRV_SetInfo, handle,
               "DRV_SetInfo handle=" + Hex(handle) + " info=" + Hex(code) + " value=" + shown);
    return result;
}

}  // namespace vnxtest

namespace vnxtest {

// Clears the read positions too, so all statements start the new rows from the first one.
void FakeStatements::setRows(std::vector<FakeRow> rows)
{
    std::lock_guard<std::mutex> guard(m_);
    rows_ = std::move(rows);
    fetched_.clear();
}

void FakeStatements::setOutputRow(std::vector<FakeColumn> columns, FakeRow row)
{
    std::lock_guard<std::mutex> guard(m_);
    outColumns_ = std::move(columns);
    outRow_ = std::move(row);
}

void FakeStatements::setRowsetRows(uint32_t rows)
{
    std::lock_guard<std::mutex> guard(m_);
    rowsetRows_ = rows;
}

// Keyed by the row's number in the whole result, not by its place in the rowset, so the status
// follows the row whichever rowset it appears in.
void FakeStatements::setRowStatus(uint32_t row, uint16_t status)
{
    std::lock_guard<std::mutex> guard(m_);
    rowStatuses_[row] = status;
}

void FakeStatements::setMoreResults(std::vector<uint32_t> codes)
{
    std::lock_guard<std::mutex> guard(m_);
    moreResults_ = std::move(codes);
}

// An empty text returns nativeSql to echoing the statement it is given.
void FakeStatements::setNativeSql(const std::string &text)
{
    std::lock_guard<std::mutex> guard(m_);
    nativeSql_ = text;
}

void FakeStatements::setParamDataSteps(std::vector<ParamDataStep> steps)
{
    std::lock_guard<std::mutex> guard(m_);
    paramDataSteps_ = std::move(steps);
}

void FakeStatements::setCallerOwnsData(bool owns)
{
    std::lock_guard<std::mutex> guard(m_);
    g_callerOwnsData = owns;
}

// The returned struct is a copy, but its params pointer shares the dataset, which stays valid for
// as long as the test holds it.
FakeExecution FakeStatements::lastExecution() const
{
    std::lock_guard<std::mutex> guard(m_);
    return lastExecution_;
}

std::string FakeStatements::lastSql() const
{
    std::lock_guard<std::mutex> guard(m_);
    return lastSql_;
}

std::vector<std::string> FakeStatements::lastCatalogNames() const
{
    std::lock_guard<std::mutex> guard(m_);
    return lastCatalogNames_;
}

std::vector<FakeParamTypes> FakeStatements::paramTypeCalls() const
{
    std::lock_guard<std::mutex> guard(m_);
    return paramTypeCalls_;
}

std::vector<FakePut> FakeStatements::puts() const
{
    std::lock_guard<std::mutex> guard(m_);
    return puts_;
}

// A statement that was never named gets a generated name, for example "CN2F" for statement 0x2F.
// It is not stored.
std::string FakeStatements::cursorName(uint32_t stmt) const
{
    std::lock_guard<std::mutex> guard(m_);
    auto it = cursorNames_.find(stmt);
    return it != cursorNames_.end() ? it->second : "CN" + Hex(stmt);
}

// Starts an ordinary result: the position goes back to the first row and the statement leaves
// type-information mode.
uint32_t FakeStatements::prepare(uint32_t stmt, const char *sql)
{
    std::lock_guard<std::mutex> guard(m_);
    lastSql_ = sql;
    fetched_[stmt] = 0;
    typeInfoStmts_.erase(stmt);
    return 0;
}

// Records what an execute slot received. The slot name selects the behaviour, so it must match the
// literals used by the slot functions.
uint32_t FakeStatements::execute(uint32_t stmt, const std::string &slot, Dataset *params,
                                 uint16_t count, const ParamType *types,
                                 const NamedParamType *named)
{
    // Comes before any return, so the dataset has an owner on every path.
    std::shared_ptr<Dataset> copy = TakeOver(params);
    std::lock_guard<std::mutex> guard(m_);
    // Parks the dataset per statement and replaces an earlier one. lastExecution and the read
    // position stay as they were, since nothing has been executed yet.
    if (slot == "DRV_SetParams") {
        pendingParams_[stmt] = copy;
        return 0;
    }
    FakeExecution e;
    e.slot = slot;
    e.params = copy;
    // Only a call without a dataset of its own uses the parked one, and it uses it up: a second
    // DRV_Execute without a new DRV_SetParams reports no parameters. A call that brings its own
    // dataset leaves the parked one in place.
    if (!copy) {
        auto it = pendingParams_.find(stmt);
        if (it != pendingParams_.end()) {
            e.params = it->second;
            pendingParams_.erase(it);
        }
    }
    // The slots pass at most one of the two arrays. For named types, types and names grow
    // together, so the same index refers to the same parameter.
    for (uint16_t i = 0; i < count; ++i) {
        if (types)
            e.types.push_back(types[i]);
        if (named) {
            e.types.push_back(named[i].type);
            e.names.emplace_back(named[i].name ? named[i].name : "<null>");
        }
    }
    lastExecution_ = e;
    fetched_[stmt] = 0;
    return 0;
}

uint32_t FakeStatements::setParamTypes(uint32_t, uint16_t count, const ParamType *types)
{
    std::lock_guard<std::mutex> guard(m_);
    // Copies the array, since the caller's memory need not outlive the call. A count of 0 is
    // recorded as an empty list.
    paramTypeCalls_.emplace_back(types, types + count);
    return 0;
}

uint32_t FakeStatements::moreResults(uint32_t stmt)
{
    std::lock_guard<std::mutex> guard(m_);
    if (moreResults_.empty())
        return 73;
    const uint32_t rc = moreResults_.front();
    moreResults_.erase(moreResults_.begin());
    // Only a result of 0 opens a further result, which delivers the same scripted rows again from
    // the first. Other codes leave the position where it was.
    if (rc == 0)
        fetched_[stmt] = 0;
    return rc;
}

// Length receives the full text length even when the buffer is too small. For "SELECT 1" and size
// 5 it writes "SELE" and the terminator, sets length to 8 and returns 19; size 9 fits the whole
// text and returns 0. A null buffer only asks for the length.
uint32_t FakeStatements::nativeSql(const char *sql, char *buffer, uint32_t size, uint32_t *length)
{
    std::lock_guard<std::mutex> guard(m_);
    const std::string text = nativeSql_.empty() ? sql : nativeSql_;
    *length = static_cast<uint32_t>(text.size());
    if (!buffer)
        return 0;
    // Has to precede the subtraction below, where size - 1u would wrap round for 0.
    if (size == 0)
        return 19;
    const size_t n = std::min<size_t>(text.size(), size - 1u);
    memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n < text.size() ? 19 : 0;
}

// Replaces the names of the previous catalog call and starts an ordinary result, so the rows that
// follow come from setRows.
uint32_t FakeStatements::catalog(uint32_t stmt, std::vector<std::string> names)
{
    std::lock_guard<std::mutex> guard(m_);
    lastCatalogNames_ = std::move(names);
    fetched_[stmt] = 0;
    typeInfoStmts_.erase(stmt);
    return 0;
}

// Builds a rowset from the scripted rows, counted from 1. It ignores the statement and does not
// move the position used by fetch, so both ways of reading can be mixed. Total is set on every
// path, including the failures.
uint32_t FakeStatements::fetchRowset(uint32_t, Rowset **rowset, uint32_t start, uint32_t *fetched,
                                     uint32_t *total)
{
    std::lock_guard<std::mutex> guard(m_);
    const auto size = static_cast<uint32_t>(rows_.size());
    *total = size;
    // Row 0 asks for the last rowset of a result whose size the cursor
    // does not know yet.
    if (start == 0 && size != 0)
        start = size > rowsetRows_ ? size - rowsetRows_ + 1 : 1;
    // An empty result ends here for any start: row 0 answers 85 and row 1 or later answers 86. No
    // rowset is created in either case.
    if (start < 1 || start > size) {
        *fetched = 0;
        return start < 1 ? 85 : 86;
    }
    if (RowsetCreate(rowset, static_cast<int32_t>(rowsetRows_)) != 0)
        return 16;
    std::vector<const FakeRow *> cells;
    for (uint32_t r = start; r <= size && cells.size() < rowsetRows_; ++r)
        cells.push_back(&rows_[r - 1]);
    Dataset *ds = (*rowset)->rows;
    // Empties the dataset that came with the new rowset, because FillDataset initialises the same
    // record again.
    DatasetFree(ds);
    // Allocates the full rowset size even near the end of the result. Starting at row 9 of 10 with
    // rowsets of 4, four rows are allocated, two are filled, and fetched becomes 2.
    if (FillDataset(ds, columns_, cells, rowsetRows_) != 0)
        return 16;
    for (uint32_t i = 0; i < cells.size(); ++i) {
        // Turns the place in the rowset into the absolute row: place 1 of a rowset starting at row
        // 9 is row 10. Places past the last filled row are not touched.
        auto it = rowStatuses_.find(start + i);
        (*rowset)->statuses[i] = it != rowStatuses_.end() ? it->second : uint16_t{SQL_ROW_SUCCESS};
    }
    *fetched = static_cast<uint32_t>(cells.size());
    return 0;
}

uint32_t FakeStatements::getCursorName(uint32_t stmt, char *buffer, uint16_t size,
                                       uint16_t *length)
{
    // Called before any lock is taken, because cursorName locks m_ itself and the mutex is not
    // recursive.
    const std::string name = cursorName(stmt);
    if (!buffer || size == 0)
        return 19;
    // Unlike nativeSql, length reports the characters written, not those needed. For "CN1A" and
    // size 3 the buffer gets "CN", length is 2 and the result is 19.
    const size_t n = std::min<size_t>(name.size(), size - 1u);
    memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    if (length)
        *length = static_cast<uint16_t>(n);
    return n < name.size() ? 19 : 0;
}

uint32_t FakeStatements::setCursorName(uint32_t stmt, const char *name)
{
    std::lock_guard<std::mutex> guard(m_);
    cursorNames_[stmt] = name;
    return 0;
}

uint32_t FakeStatements::paramData(uint32_t *index, uint32_t *row)
{
    std::lock_guard<std::mutex> guard(m_);
    // With no step left the answer is 0, and index and row keep whatever the caller had in them.
    if (paramDataSteps_.empty())
        return 0;
    const ParamDataStep step = paramDataSteps_.front();
    paramDataSteps_.erase(paramDataSteps_.begin());
    *index = step.index;
    *row = step.row;
    return step.result;
}

uint32_t FakeStatements::putData(uint32_t type, uint16_t indicator, const void *data,
                                 uint32_t length)
{
    std::lock_guard<std::mutex> guard(m_);
    FakePut put{type, indicator, {}};
    // The explicit length keeps embedded zero bytes. A null pointer is recorded as empty bytes,
    // and its length is then visible only in the log line.
    if (data)
        put.bytes.assign(static_cast<const char *>(data), length);
    puts_.push_back(std::move(put));
    return 0;
}

}  // namespace vnxtest
