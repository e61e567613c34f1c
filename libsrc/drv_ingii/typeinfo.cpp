// SQLGetTypeInfo as a local result: the type rows, the result's column
// descriptions, and the fetch that copies rows into a dataset.

#include "drv_ingii/typeinfo.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/env.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/session.h"
#include "drv_ingii/statement.h"
#include "odbc/column_info.h"
#include "odbc/dataset.h"
#include "odbc/form.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

// Answers a type-info request from constant tables. ING_DDGetTypeInfo attaches the column
// descriptions to the statement and stores the requested type and a zeroed counter; TypeInfoFetch
// then pulls rows one by one through TypeInfoNextRow and copies them into dataset cells. The
// counter on the statement is the only read position, so the request must come before the first
// fetch. Which row a count yields depends on the connection's ODBC version, DBMS version and API
// level, and on whether the driver is the Unicode one. The rows are shared constants: a value that
// varies by connection is replaced during the copy, not in the table.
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
    // Becomes the column's datasetLength in Descriptions.
    uint32_t cellWidth;
};

constexpr TypeInfoColumn kName{nullptr, 20, 12, 32, 32, CTYPE_VCHR, 32};
constexpr TypeInfoColumn kAffix{nullptr, 20, 12, 4, 4, CTYPE_VCHR, 4};
// The display size is the digits plus a sign: 10 + 1 = 11 here, and 5 + 1 = 6 for kShort.
constexpr TypeInfoColumn kInt{nullptr, 30, 4, 10, 11, CTYPE_SLONG, 4};
constexpr TypeInfoColumn kShort{nullptr, 30, 5, 5, 6, CTYPE_SSHORT, 2};

// Takes the template by value, so each column gets its own copy and the shared templates keep
// their null name.
constexpr TypeInfoColumn Named(const char *name, TypeInfoColumn c)
{
    c.name = name;
    return c;
}

// The order is a contract with TypeInfoFetch, which fills cells by position (c[0] to c[17]);
// moving an entry means moving its Put call too. The kShort or kInt choice also decides how many
// bytes PutNumber writes.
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
    Named("SQL_NUM_PREC_RADIX", kInt),
    Named("INTERVAL_PRECISION", kShort),
}};

// The rows as a DBMS of version 3.0 (300000) and above describes them, to
// ODBC 3 applications.
constexpr std::array<TypeInfoRow, 21> kRows{{
    {"C", 1, 32000, "'", "'", "maxlength", 1, 1, 3, N, 0, 0, N, N, 1, N, N},
    {"TEXT", 12, 32000, "'", "'", "maxlength", 1, 1, 3, N, 0, 0, N, N, 12, N, N},
    {"CHAR", 1, 32000, "'", "'", "maxlength", 1, 1, 3, N, 0, 0, N, N, 1, N, N},
    {"VARCHAR", 12, 32000, "'", "'", "maxlength", 1, 1, 3, N, 0, 0, N, N, 12, N, N},
    {"INTEGER1", -6, 3, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 0, -6, N, 10},
    {"SMALLINT", 5, 5, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 0, 5, N, 10},
    {"INTEGER", 4, 10, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 0, 4, N, 10},
    {"FLOAT", 6, 15, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 0, 6, N, 2},
    {"FLOAT", 8, 15, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 10, 8, N, 2},
    {"FLOAT4", 7, 7, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 0, 7, N, 2},
    {"MONEY", 8, 16, nullptr, nullptr, nullptr, 1, 0, 2, 0, 1, 0, 0, 2, 8, N, 2},
    {"DATE", 93, 20, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, N, N, 9, 3, N},
    {"DECIMAL", 3, 31, nullptr, nullptr, "precision, scale", 1, 0, 2, 0, 0, 0, 0, 0, 3, N, 10},
    {"LONG VARCHAR", -1, 2147483647, "'", "'", nullptr, 1, 1, 0, 0, 0, 0, N, N, -1, N, N},
    {"BYTE VARYING", -3, 32000, "X'", "'", "maxlength", 1, 1, 0, 0, 0, 0, N, N, -3, N, N},
    {"LONG BYTE", -4, 2147483647, "X'", "'", nullptr, 1, 1, 0, 0, 0, 0, N, N, -4, N, N},
    {"BYTE", -2, 32000, "X'", "'", "maxlength", 1, 1, 0, 0, 0, 0, N, N, -2, N, N},
    {"NCHAR", -8, 16000, "'", "'", "maxlength", 1, 1, 3, N, 0, 0, N, N, -8, N, N},
    {"NVARCHAR", -9, 16000, "'", "'", "maxlength", 1, 1, 3, N, 0, 0, N, N, -9, N, N},
    {"LONG NVARCHAR", -10, 1073741823, "'", "'", nullptr, 1, 1, 0, 0, 0, 0, N, N, -10, N, N},
    {"INTEGER8", -5, 19, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 0, -5, N, 10},
}};

// Positions in kRows, which must change together with that table. Rows 0 and 1 (C, TEXT) and 10
// (MONEY) have no name here because no single-type request picks them; they appear only in the
// full list. TypeInfoNextRow also relies on the order: the national-character rows are 17 to 19,
// with INTEGER8 right after them.
enum Row : uint32_t {
    kRowChar = 2,
    kRowVarchar = 3,
    kRowInteger1 = 4,
    kRowSmallint = 5,
    kRowInteger = 6,
    kRowFloat = 7,
    kRowDouble = 8,
    kRowFloat4 = 9,
    kRowDate = 11,
    kRowDecimal = 12,
    kRowLongVarchar = 13,
    kRowVarbyte = 14,
    kRowLongByte = 15,
    kRowByte = 16,
    kRowNchar = 17,
    kRowNvarchar = 18,
    kRowLongNvarchar = 19,
    kRowInteger8 = 20,
    kRowCount = 21,
};

// Before version 3.0 the character and byte types hold 2000 bytes.
constexpr int32_t kShortLength = 2000;

// Copies kRows at compile time and shortens by value, not by type name: a row changes only if its
// size is exactly 32000. NCHAR and NVARCHAR (16000) and the long types therefore keep their sizes,
// and a new row with another size would not be shortened.
constexpr std::array<TypeInfoRow, 21> ShortRows()
{
    std::array<TypeInfoRow, 21> rows = kRows;
    for (TypeInfoRow &r : rows) {
        if (r.columnSize == 32000)
            r.columnSize = kShortLength;
    }
    return rows;
}
constexpr std::array<TypeInfoRow, 21> kShortRows = ShortRows();

// Everything not passed in comes from the DATE row, so each variant keeps the name DATE and the
// SQL_DATA_TYPE 9. For example, DateVariant(91, 10, 3, 1) describes a date of 10 characters
// (yyyy-mm-dd) with datetime subcode 1, and DateVariant(92, 8, 2, 2) a time of 8 (hh:mm:ss) with
// subcode 2.
constexpr TypeInfoRow DateVariant(int16_t dataType, int32_t columnSize, int16_t searchable,
                                  int16_t datetimeSub)
{
    TypeInfoRow r = kRows[kRowDate];
    r.dataType = dataType;
    r.columnSize = columnSize;
    r.searchable = searchable;
    r.sqlDatetimeSub = datetimeSub;
    return r;
}

// DATE as an ODBC 2 application sees it, and the rows that answer a
// request for one of the other date and time types.
constexpr TypeInfoRow kDate2 = DateVariant(11, 20, 2, 3);
// kSingleTypes points at these by index, so the order 9, 10, 91, 92 matters.
constexpr std::array<TypeInfoRow, 4> kDateSingles{{
    DateVariant(9, 10, 3, 1),
    DateVariant(10, 8, 2, 2),
    DateVariant(91, 10, 3, 1),
    DateVariant(92, 8, 2, 2),
}};

// TIMESTAMP (from API level 3) keeps fractions of a second, up to nine
// digits: the type that holds a timestamp whole, offered before DATE, which
// holds whole seconds, to an application that asks for the timestamp type.
constexpr TypeInfoRow kTimestamp{"TIMESTAMP", 93, 29, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 9, 9, 3, N};
// Only DATA_TYPE differs. The size stays 29: 19 characters up to the seconds, a decimal point and
// nine fraction digits.
constexpr TypeInfoRow TimestampVariant(int16_t dataType)
{
    TypeInfoRow r = kTimestamp;
    r.dataType = dataType;
    return r;
}
constexpr TypeInfoRow kTimestamp2 = TimestampVariant(11);

// The single row that answers a request for one SQL type: a row of the
// table (in the session's variant) or a fixed DATE row.  SQL_BIGINT (-5) is
// INTEGER8 from API level 3 and FLOAT before it.
struct SingleType {
    int16_t sqlType;
    // Not read when `fixed` is set; the 0 in those entries does not mean row 0.
    uint32_t row;
    const TypeInfoRow *fixed;
};
// The row's own DATA_TYPE can differ from the type asked for: -7 is answered by INTEGER1, which
// reports -6, and 2 by DECIMAL, which reports 3.
constexpr std::array<SingleType, 25> kSingleTypes{{
    {-10, kRowLongNvarchar, nullptr},
    {-9, kRowNvarchar, nullptr},
    {-8, kRowNchar, nullptr},
    {-7, kRowInteger1, nullptr},
    {-6, kRowInteger1, nullptr},
    {-5, kRowInteger8, nullptr},
    {-4, kRowLongByte, nullptr},
    {-3, kRowVarbyte, nullptr},
    {-2, kRowByte, nullptr},
    {-1, kRowLongVarchar, nullptr},
    {1, kRowChar, nullptr},
    {2, kRowDecimal, nullptr},
    {3, kRowDecimal, nullptr},
    {4, kRowInteger, nullptr},
    {5, kRowSmallint, nullptr},
    {6, kRowFloat, nullptr},
    {7, kRowFloat4, nullptr},
    {8, kRowDouble, nullptr},
    {9, 0, &kDateSingles[0]},
    {10, 0, &kDateSingles[1]},
    {11, 0, &kDate2},
    {12, kRowVarchar, nullptr},
    {91, 0, &kDateSingles[2]},
    {92, 0, &kDateSingles[3]},
    {93, 0, &kRows[kRowDate]},
}};

bool IsNationalRow(uint32_t row) { return row >= kRowNchar && row <= kRowLongNvarchar; }

// The index must be below kRowCount; nothing checks it here. The DATE test comes first because an
// application that is not ODBC 3 must see type 11 instead of 93, whatever the DBMS version. The
// result points into static tables and is not to be freed.
const TypeInfoRow *RowOf(const AgentConn &conn, uint32_t index)
{
    if (index == kRowDate && conn.odbcVersion != 3)
        return &kDate2;
    const auto &rows = conn.dbmsVersion >= kVersionLongChars ? kRows : kShortRows;
    return &rows[index];
}

// A null result means that the type has no row in this driver; the fetch then delivers an empty
// result, not an error.
const TypeInfoRow *SingleTypeRow(const AgentConn &conn, int16_t type)
{
    auto pick = [&](const SingleType &s) -> const TypeInfoRow * {
        // Fixed rows skip RowOf, so the answer follows the type asked for: 93 gives the ODBC 3
        // DATE row even to an ODBC 2 application.
        if (s.fixed)
            return s.fixed;
        // The ANSI driver has no national-character types.
        if (IsNationalRow(s.row) && !ThisDriverForm().unicode)
            return nullptr;
        if (s.row == kRowInteger8 && conn.apiLevel < 3)
            return RowOf(conn, kRowFloat);
        return RowOf(conn, s.row);
    };
    for (const SingleType &s : kSingleTypes) {
        if (s.sqlType == type)
            return pick(s);
    }
    return nullptr;
}

// The TIMESTAMP row of the session, or nullptr below API level 3.
const TypeInfoRow *TimestampRow(const AgentConn &conn)
{
    if (conn.apiLevel < 3)
        return nullptr;
    return conn.odbcVersion == 3 ? &kTimestamp : &kTimestamp2;
}

// Longer text is cut to width - 1 bytes to leave room for the terminator, so the width must be at
// least 1; at 0 the subtraction would wrap.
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
    // The table stores NULL as N, a 16-bit cast of kTypeInfoNull. It matches here only while that
    // constant fits in 16 bits, and no real value may equal it.
    if (value == kTypeInfoNull)
        return;
    column.indicators[row] = kIndValue;
    uint8_t *cell = DatasetCell(column, row);
    // The copy must match the cell's width: four bytes put into a two-byte cell would run past it.
    // COLUMN_SIZE needs the four-byte form, as 2147483647 does not fit in a short.
    if (column.type == CTYPE_SSHORT) {
        const auto v = static_cast<int16_t>(value);
        std::memcpy(cell, &v, sizeof v);
    } else {
        std::memcpy(cell, &value, sizeof value);
    }
}

// Returns a complete set of descriptions or nullptr, never a partly filled one. The caller takes
// over the array.
ColumnInfo *Descriptions()
{
    ColumnInfo *cols = ColumnInfoAlloc(kTypeInfoColumnCount);
    if (!cols)
        return nullptr;
    for (uint16_t i = 0; i < kTypeInfoColumnCount; ++i) {
        const TypeInfoColumn &d = kColumns[i];
        ColumnInfo &c = cols[i];
        std::strncpy(c.name, d.name, kColumnInfoNameMax);
        c.baseColumn = strdup(d.name);
        if (!c.baseColumn) {
            // Passes the full count although later entries are still unfilled, since the array was
            // allocated with that count.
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

// Sends no rows and does not check the type: an unknown one still returns kAgOk and shows up as an
// empty result at the fetch.
uint32_t ING_DDGetTypeInfo(uint32_t handle, int16_t sqlType)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    if (!stmt)
        return kAgBadHandle;
    // The reset comes before the new state is set, so if the allocation below fails, the statement
    // is left reset and without a type-info result.
    AgentStmtReset(stmt);
    ColumnInfo *cols = Descriptions();
    if (!cols)
        return kAgMemory;
    stmt->columns = cols;
    stmt->columnCount = kTypeInfoColumnCount;
    AgentStmtDescriptionChanged(stmt);
    // A nonzero localKind also makes the cursor closing at a transaction's end, or at a rollback
    // to a savepoint, pass this statement by.
    stmt->localKind = kLocalTypeInfo;
    stmt->localType = sqlType;
    stmt->localCounter = 0;
    stmt->flags |= kStmtExecuted;
    return kAgOk;
}

const TypeInfoRow *TypeInfoNextRow(AgentStmt *stmt)
{
    // The count advances even when no row is returned. Every count past the last row also gives
    // nullptr, so fetching again after the end stays at the end.
    const uint32_t c = stmt->localCounter++;
    const AgentConn &conn = *stmt->conn;
    const int16_t type = stmt->localType;
    if (type != 0) {
        // The timestamp type has two rows, TIMESTAMP first.
        const TypeInfoRow *first = type == 93 || type == 11 ? TimestampRow(conn) : nullptr;
        // From API level 3, a request for 93 gives TIMESTAMP at count 0, DATE at 1 and nothing
        // from 2 on. Below that level `first` is null and DATE alone is returned, at count 0.
        if (first && c <= 1)
            return c == 0 ? first : SingleTypeRow(conn, type);
        return c == 0 ? SingleTypeRow(conn, type) : nullptr;
    }

    // Rows 0 to 16 go to every session, and for them the count is the table index.
    if (c < kRowNchar)
        return RowOf(conn, c);
    // The national-character rows need API level 2 and the Unicode driver;
    // INTEGER8 and then TIMESTAMP need level 3 and come last (right after
    // BYTE in the ANSI driver, which has no national-character rows).
    const bool national = ThisDriverForm().unicode && conn.apiLevel >= 2;
    // With the Unicode driver at level 3, counts 17 to 19 are the national rows, 20 is INTEGER8
    // and 21 is TIMESTAMP, 22 rows in all. At level 2 the list ends after count 19.
    if (national) {
        if (c <= kRowLongNvarchar)
            return RowOf(conn, c);
        if (c == kRowInteger8 && conn.apiLevel >= 3)
            return RowOf(conn, kRowInteger8);
        return c == kRowInteger8 + 1 ? TimestampRow(conn) : nullptr;
    }
    // Here the count no longer equals the table index: at level 3 the ANSI driver gives INTEGER8
    // at count 17 and TIMESTAMP at 18, 19 rows in all.
    if (!ThisDriverForm().unicode && c == kRowNchar && conn.apiLevel >= 3)
        return RowOf(conn, kRowInteger8);
    if (!ThisDriverForm().unicode && c == kRowNchar + 1)
        return TimestampRow(conn);
    return nullptr;
}

uint32_t TypeInfoFetch(AgentStmt *stmt, uint16_t rows, Dataset *out)
{
    // Asking for no rows leaves the read position where it is.
    if (rows == 0)
        return DatasetInit(out, 0);
    ColumnInfo *cols = stmt->columns;
    // The Put calls below index columns up to 17, so any other description is refused before a
    // cell is touched.
    if (!cols || stmt->columnCount != kTypeInfoColumnCount)
        return kAgGeneral;
    if (const uint32_t rc = DatasetFromColumnInfo(cols, kTypeInfoColumnCount, rows, out); rc != kAgOk)
        return rc;
    out->rowsInUse = 0;
    // The end is told by rowsInUse, not by the return code. With 22 rows and blocks of 10,
    // successive fetches give 10, 10, 2 and then 0 rows, each with kAgOk.
    for (uint32_t r = 0; r < rows; ++r) {
        const TypeInfoRow *row = TypeInfoNextRow(stmt);
        if (!row)
            break;
        Coldata *c = out->columns;
        int32_t columnSize = row->columnSize;
        // C, TEXT, CHAR and VARCHAR report the connection's own limit, so their 32000 or 2000 from
        // the table is not what the application sees. The byte types do keep the table's size.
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
        // Counted only once the row's cells are filled, so a stop at the end of the list leaves
        // the exact number of rows delivered.
        out->rowsInUse = r + 1;
    }
    return kAgOk;
}
