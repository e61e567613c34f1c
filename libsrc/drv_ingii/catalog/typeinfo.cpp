// SQLGetTypeInfo as a local result: the type rows, the result's column
// descriptions, and the fetch that copies rows into a dataset.

#include "drv_ingii/catalog/typeinfo.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/env.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/session.h"
#include "drv_ingii/statement.h"
#include "shared/column_info.h"
#include "shared/dataset.h"
#include "shared/form.h"

#include <array>
#include <string_view>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int16_t N = static_cast<int16_t>(kTypeInfoNull);

// The result's columns: name, Ingres type, SQL type, column size, display
// size, dataset type, cell width (nullable 0, decimal digits 0).
struct TypeInfoColumn {
    const char *name;
    int16_t ingresType;
    int32_t sqlType;
    uint32_t columnSize;
    uint32_t displaySize;
    uint32_t datasetType;
    uint32_t cellWidth;
};

constexpr TypeInfoColumn kName{nullptr, 20, 12, 32, 32, CTYPE_VCHR, 32};
constexpr TypeInfoColumn kAffix{nullptr, 20, 12, 4, 4, CTYPE_VCHR, 4};
constexpr TypeInfoColumn kInt{nullptr, 30, 4, 10, 11, CTYPE_SLONG, 4};
constexpr TypeInfoColumn kShort{nullptr, 30, 5, 5, 6, CTYPE_SSHORT, 2};

constexpr TypeInfoColumn Named(const char *name, TypeInfoColumn c)
{
    c.name = name;
    return c;
}

constexpr std::array<TypeInfoColumn, kTypeInfoColumnCount> kColumns{{
    Named("TYPE_NAME", kName),
    Named("DATA_TYPE", kShort),
    Named("COLUMN_SIZE", kInt),
    Named("LITERAL_PREFIX", kAffix),
    Named("LITERAL_SUFFIX", kAffix),
    Named("CREATE_PARAMS", kName),
    Named("NULLABLE", kShort),
    Named("CASE_SENSITIVE", kShort),
    Named("SEARCHABLE", kShort),
    Named("UNSIGNED_ATTRIBUTE", kShort),
    Named("FIXED_PREC_SCALE", kShort),
    Named("AUTO_UNIQUE_VALUE", kShort),
    Named("LOCAL_TYPE_NAME", kName),
    Named("MINIMUM_SCALE", kShort),
    Named("MAXIMUM_SCALE", kShort),
    Named("SQL_DATA_TYPE", kShort),
    Named("SQL_DATETIME_SUB", kShort),
    Named("NUM_PREC_RADIX", kInt),
    Named("INTERVAL_PRECISION", kShort),
}};

// Column 18 is NUM_PREC_RADIX to ODBC 3 applications and keeps its ODBC 2
// name for the others.
constexpr uint16_t kRadixColumn = 17;
constexpr const char *kRadixNameOdbc2 = "SQL_NUM_PREC_RADIX";

// One type of the list: its row as a DBMS of version 3.0 (300000) and above
// describes it to ODBC 3 applications, and what the session needs for it.
struct ListedType {
    TypeInfoRow row;
    int32_t apiLevel;  // the lowest OpenAPI level that has the type
    bool national;     // a national-character type: the Unicode driver only
};

// Every type in the order of the result: by DATA_TYPE, and among the types
// of one DATA_TYPE the one that maps most closely first (CHAR before its
// alias C, VARCHAR before TEXT, DECIMAL before MONEY, the timestamp that keeps
// fractions before the Ingres date).  Each TYPE_NAME is the name that a
// column of the type is described with and the name that creates one in DDL
// (with CREATE_PARAMS where they are given).
constexpr std::array<ListedType, 24> kTypes{{
    {{"LONG NVARCHAR", -10, 1073741823, "'", "'", nullptr, 1, 1, 0, 0, 0, 0, N, N, -10, N, N}, 2, true},
    {{"NVARCHAR", -9, 16000, "'", "'", "maxlength", 1, 1, 3, N, 0, 0, N, N, -9, N, N}, 2, true},
    {{"NCHAR", -8, 16000, "'", "'", "maxlength", 1, 1, 3, N, 0, 0, N, N, -8, N, N}, 2, true},
    {{"INTEGER1", -6, 3, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 0, -6, N, 10}, 0, false},
    {{"INTEGER8", -5, 19, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 0, -5, N, 10}, 3, false},
    {{"LONG BYTE", -4, 2147483647, "X'", "'", nullptr, 1, 1, 0, 0, 0, 0, N, N, -4, N, N}, 0, false},
    {{"BYTE VARYING", -3, 32000, "X'", "'", "maxlength", 1, 1, 0, 0, 0, 0, N, N, -3, N, N}, 0, false},
    {{"BYTE", -2, 32000, "X'", "'", "maxlength", 1, 1, 0, 0, 0, 0, N, N, -2, N, N}, 0, false},
    {{"LONG VARCHAR", -1, 2147483647, "'", "'", nullptr, 1, 1, 0, 0, 0, 0, N, N, -1, N, N}, 0, false},
    {{"CHAR", 1, 32000, "'", "'", "maxlength", 1, 1, 3, N, 0, 0, N, N, 1, N, N}, 0, false},
    {{"C", 1, 32000, "'", "'", "maxlength", 1, 1, 3, N, 0, 0, N, N, 1, N, N}, 0, false},
    // DECIMAL holds 39 digits, as many of them after the point as a column
    // says.
    {{"DECIMAL", 3, 39, nullptr, nullptr, "precision, scale", 1, 0, 2, 0, 0, 0, 0, 39, 3, N, 10}, 0, false},
    // MONEY is described as DECIMAL of 14 digits, 2 of them after the point.
    {{"MONEY", 3, 14, nullptr, nullptr, nullptr, 1, 0, 2, 0, 1, 0, 2, 2, 3, N, 10}, 0, false},
    {{"INTEGER", 4, 10, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 0, 4, N, 10}, 0, false},
    {{"SMALLINT", 5, 5, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 0, 5, N, 10}, 0, false},
    // The sizes of the floats count decimal digits (their radix is 10), as
    // SQLDescribeCol's and SQLColumns' do; a float has no scale.
    {{"FLOAT", 6, 15, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, N, N, 6, N, 10}, 0, false},
    {{"FLOAT4", 7, 7, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, N, N, 7, N, 10}, 0, false},
    {{"FLOAT", 8, 15, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, N, N, 8, N, 10}, 0, false},
    {{"VARCHAR", 12, 32000, "'", "'", "maxlength", 1, 1, 3, N, 0, 0, N, N, 12, N, N}, 0, false},
    {{"TEXT", 12, 32000, "'", "'", "maxlength", 1, 1, 3, N, 0, 0, N, N, 12, N, N}, 0, false},
    // The date and time types take their literals as quoted text, which
    // the server reads as a value of the type it is compared with or
    // assigned to.  The ANSI date and time types come from API level 3.
    {{"ANSIDATE", 91, 10, "'", "'", nullptr, 1, 0, 3, 0, 0, 0, N, N, 9, 1, N}, 3, false},
    // TIME and TIMESTAMP (from API level 3) keep fractions of a second, up
    // to the six digits the server holds; the Ingres date holds whole
    // seconds (a fixed scale of 0).
    {{"TIME WITHOUT TIME ZONE", 92, 15, "'", "'", nullptr, 1, 0, 2, 0, 0, 0, 0, 6, 9, 2, N}, 3, false},
    {{"TIMESTAMP WITHOUT TIME ZONE", 93, 26, "'", "'", nullptr, 1, 0, 2, 0, 0, 0, 0, 6, 9, 3, N}, 3, false},
    {{"INGRESDATE", 93, 20, "'", "'", nullptr, 1, 0, 2, 0, 0, 0, 0, 0, 9, 3, N}, 0, false},
}};

constexpr size_t kTypeCount = kTypes.size();

// Before version 3.0 the character and byte types hold 2000 bytes.
constexpr int32_t kShortLength = 2000;

// The ODBC 2 code of an ODBC 3 date, time or timestamp code, and back.
constexpr int16_t Odbc2DateTime(int16_t type) { return type >= 91 && type <= 93 ? static_cast<int16_t>(type - 82) : type; }
constexpr int16_t Odbc3DateTime(int16_t type) { return type >= 9 && type <= 11 ? static_cast<int16_t>(type + 82) : type; }

// The list in one variant: sizes of a DBMS before version 3.0 (shortSizes)
// and the date and time codes of ODBC 2, sorted again by DATA_TYPE (ODBC 2
// codes come before 12); the sort is stable, so closeness keeps its order.
constexpr std::array<ListedType, kTypeCount> Variant(bool shortSizes, bool odbc2)
{
    std::array<ListedType, kTypeCount> rows = kTypes;
    for (ListedType &t : rows) {
        if (shortSizes && t.row.columnSize == 32000)
            t.row.columnSize = kShortLength;
        if (odbc2)
            t.row.dataType = Odbc2DateTime(t.row.dataType);
    }
    for (size_t i = 1; i < rows.size(); ++i)
        for (size_t j = i; j > 0 && rows[j - 1].row.dataType > rows[j].row.dataType; --j) {
            const ListedType swapped = rows[j - 1];
            rows[j - 1] = rows[j];
            rows[j] = swapped;
        }
    return rows;
}
constexpr std::array<std::array<ListedType, kTypeCount>, 4> kVariants{
    Variant(false, false), Variant(false, true), Variant(true, false), Variant(true, true)};

const std::array<ListedType, kTypeCount> &VariantOf(const AgentConn &conn, bool odbc2)
{
    return kVariants[(conn.dbmsVersion >= kVersionLongChars ? 0 : 2) + (odbc2 ? 1 : 0)];
}

bool Offered(const AgentConn &conn, const ListedType &t)
{
    return conn.apiLevel >= t.apiLevel && (!t.national || (ThisDriverForm().unicode && conn.apiLevel >= 2));
}

// The row of the list that is the session's n-th with DATA_TYPE `type` (any
// type for 0), in the ODBC version's variant; nullptr past the last.
const TypeInfoRow *ListedRow(const AgentConn &conn, bool odbc2, int16_t type, uint32_t n)
{
    for (const ListedType &t : VariantOf(conn, odbc2)) {
        if (!Offered(conn, t) || (type != 0 && t.row.dataType != type))
            continue;
        if (n-- == 0)
            return &t.row;
    }
    return nullptr;
}

// Single-type requests for a type that the list has no row of: the row of
// the closest listed type stands in, SQL_BIT (-7) by INTEGER1, SQL_NUMERIC
// (2) by DECIMAL and, below API level 3, SQL_BIGINT (-5) by FLOAT and the
// date and time types by the Ingres date with the requested code.
constexpr const TypeInfoRow &kIngresDate = kTypes.back().row;
static_assert(std::string_view(kIngresDate.typeName) == "INGRESDATE");
constexpr TypeInfoRow DateVariant(int16_t dataType, int32_t columnSize, int16_t searchable, int16_t datetimeSub)
{
    TypeInfoRow r = kIngresDate;
    r.dataType = dataType;
    r.columnSize = columnSize;
    r.searchable = searchable;
    r.sqlDatetimeSub = datetimeSub;
    return r;
}
struct StandIn {
    int16_t sqlType;
    int16_t listed;  // the DATA_TYPE of the row that stands in; 0: `fixed`
    TypeInfoRow fixed;
};
constexpr std::array<StandIn, 7> kStandIns{{
    {-7, -6, {}},
    {-5, 6, {}},
    {2, 3, {}},
    {9, 0, DateVariant(9, 10, 3, 1)},
    {10, 0, DateVariant(10, 8, 2, 2)},
    {91, 0, DateVariant(91, 10, 3, 1)},
    {92, 0, DateVariant(92, 8, 2, 2)},
}};

// The n-th row of a single-type request.  A date or time code of the other
// ODBC version (an ODBC 3 application asking for SQL_DATE) answers that
// version's rows.
const TypeInfoRow *SingleTypeRow(const AgentConn &conn, int16_t type, uint32_t n)
{
    const bool odbc2 = conn.odbcVersion != 3;
    if (const TypeInfoRow *r = ListedRow(conn, odbc2, type, n))
        return r;
    const bool otherCode = odbc2 ? Odbc2DateTime(type) != type : Odbc3DateTime(type) != type;
    if (otherCode && ListedRow(conn, !odbc2, type, 0))
        return ListedRow(conn, !odbc2, type, n);
    if (n != 0)
        return nullptr;
    for (const StandIn &s : kStandIns) {
        if (s.sqlType != type)
            continue;
        return s.listed == 0 ? &s.fixed : ListedRow(conn, odbc2, s.listed, 0);
    }
    return nullptr;
}

void PutText(Coldata &column, uint32_t row, const char *text)
{
    if (!text)
        return;  // the cell stays NULL
    column.indicators[row] = kIndValue;
    uint8_t *cell = DatasetCell(column, row);
    const std::size_t n = std::min<std::size_t>(std::strlen(text), column.width - 1);
    std::memcpy(cell, text, n);
    cell[n] = '\0';
}

void PutNumber(Coldata &column, uint32_t row, int32_t value)
{
    if (value == kTypeInfoNull)
        return;
    column.indicators[row] = kIndValue;
    uint8_t *cell = DatasetCell(column, row);
    if (column.type == CTYPE_SSHORT) {
        const auto v = static_cast<int16_t>(value);
        std::memcpy(cell, &v, sizeof v);
    } else {
        std::memcpy(cell, &value, sizeof value);
    }
}

ColumnInfo *Descriptions(const AgentConn &conn)
{
    ColumnInfo *cols = ColumnInfoAlloc(kTypeInfoColumnCount);
    if (!cols)
        return nullptr;
    for (uint16_t i = 0; i < kTypeInfoColumnCount; ++i) {
        const TypeInfoColumn &d = kColumns[i];
        ColumnInfo &c = cols[i];
        const char *name = i == kRadixColumn && conn.odbcVersion != 3 ? kRadixNameOdbc2 : d.name;
        std::strncpy(c.name, name, kColumnInfoNameMax);
        c.baseColumn = strdup(name);
        if (!c.baseColumn) {
            ColumnInfoFree(cols, kTypeInfoColumnCount);
            return nullptr;
        }
        c.ingresType = d.ingresType;
        c.sqlType = d.sqlType;
        c.nullable = 0;
        c.columnSize = d.columnSize;
        c.decimalDigits = 0;
        c.displaySize = d.displaySize;
        c.datasetType = d.datasetType;
        c.datasetLength = d.cellWidth;
    }
    return cols;
}

}  // namespace

uint32_t ING_DDGetTypeInfo(uint32_t handle, int16_t sqlType)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    if (!stmt)
        return kAgBadHandle;
    AgentStmtReset(stmt);
    ColumnInfo *cols = Descriptions(*stmt->conn);
    if (!cols)
        return kAgMemory;
    stmt->columns = cols;
    stmt->columnCount = kTypeInfoColumnCount;
    AgentStmtDescriptionChanged(stmt);
    stmt->localKind = kLocalTypeInfo;
    stmt->localType = sqlType;
    stmt->localCounter = 0;
    stmt->flags |= kStmtExecuted;
    return kAgOk;
}

const TypeInfoRow *TypeInfoNextRow(AgentStmt *stmt)
{
    const uint32_t c = stmt->localCounter++;
    const AgentConn &conn = *stmt->conn;
    if (stmt->localType != 0)
        return SingleTypeRow(conn, stmt->localType, c);
    return ListedRow(conn, conn.odbcVersion != 3, 0, c);
}

uint32_t TypeInfoFetch(AgentStmt *stmt, uint16_t rows, Dataset *out)
{
    if (rows == 0)
        return DatasetInit(out, 0);
    ColumnInfo *cols = stmt->columns;
    if (!cols || stmt->columnCount != kTypeInfoColumnCount)
        return kAgGeneral;
    if (const uint32_t rc = DatasetFromColumnInfo(cols, kTypeInfoColumnCount, rows, out); rc != kAgOk)
        return rc;
    out->rowsInUse = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        const TypeInfoRow *row = TypeInfoNextRow(stmt);
        if (!row)
            break;
        Coldata *c = out->columns;
        int32_t columnSize = row->columnSize;
        if (row->dataType == 1 || row->dataType == 12)
            columnSize = static_cast<int32_t>(stmt->conn->maxCharLength);
        PutText(c[0], r, row->typeName);
        PutNumber(c[1], r, row->dataType);
        PutNumber(c[2], r, columnSize);
        PutText(c[3], r, row->literalPrefix);
        PutText(c[4], r, row->literalSuffix);
        PutText(c[5], r, row->createParams);
        PutNumber(c[6], r, row->nullable);
        PutNumber(c[7], r, row->caseSensitive);
        PutNumber(c[8], r, row->searchable);
        PutNumber(c[9], r, row->unsignedAttribute);
        PutNumber(c[10], r, row->fixedPrecScale);
        PutNumber(c[11], r, row->autoUniqueValue);
        // LOCAL_TYPE_NAME (12) and INTERVAL_PRECISION (18) stay NULL.
        PutNumber(c[13], r, row->minimumScale);
        PutNumber(c[14], r, row->maximumScale);
        PutNumber(c[15], r, row->sqlDataType);
        PutNumber(c[16], r, row->sqlDatetimeSub);
        PutNumber(c[17], r, row->numPrecRadix);
        out->rowsInUse = r + 1;
    }
    return kAgOk;
}
