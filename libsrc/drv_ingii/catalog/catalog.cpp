// The catalog functions: argument preparation, the query run, the result
// column overrides and the row fix-ups.

#include "drv_ingii/catalog/catalog.h"

#include "drv_ingii/catalog/catalog_sql.h"
#include "drv_ingii/connection.h"
#include "drv_ingii/convert.h"
#include "drv_ingii/env.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/session.h"
#include "drv_ingii/sql/sql_template.h"
#include "drv_ingii/statement.h"
#include "shared/column_info.h"
#include "shared/dataset.h"
#include "shared/dataset_ops.h"
#include "util/log.h"
#include "util/mempool.h"
#include "util/strutil.h"
#include "util/utf8.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

constexpr int32_t kSqlVarchar = 12;
constexpr int32_t kSqlWvarchar = -9;
constexpr int32_t kSqlWchar = -8;
constexpr int32_t kSqlChar = 1;
constexpr int32_t kSqlInteger = 4;
constexpr int32_t kSqlSmallint = 5;

// --- arguments -------------------------------------------------------------------

// Text that a name can hold: valid UTF-8 (characters beyond the BMP
// travel as surrogate pairs on their way to the session's character set).
bool FitsSessionText(std::string_view s)
{
    return utf8_valid(s.data(), static_cast<int64_t>(s.size()), false);
}

// Whether `s` ends in an odd run of the patterns' escape character.
bool EndsInBareEscape(std::string_view s)
{
    std::size_t run = 0;
    while (run < s.size() && s[s.size() - 1 - run] == '\\')
        ++run;
    return run % 2 == 1;
}

// The arguments of one catalog query, by template argument number.  A name
// is quote-doubled (after its conversion into the session's character set
// in a Unicode session); one that cannot be converted sets the no-match
// argument.
class QueryArgs {
public:
    explicit QueryArgs(const AgentConn &conn) : unicode_(conn.unicodeClient != 0) {}

    void Name(int n, const char *s)
    {
        if (!s)
            return;
        char *quoted = unicode_ ? _quote_arg_unicode(s) : _quote_arg(s);
        if (!quoted) {
            // Not in the session's character set, or no memory: no name
            // can equal it.
            NoMatch();
            return;
        }
        values_[n - 1] = quoted;
        std::free(quoted);
    }

    // A search pattern: a name, except that one ending in an escape
    // character that escapes nothing matches nothing.
    void Pattern(int n, const char *s)
    {
        if (s && EndsInBareEscape(s)) {
            NoMatch();
            return;
        }
        Name(n, s);
    }

    // A text of the driver's own making, inserted as it stands.
    void Text(int n, std::string s) { values_[n - 1] = std::move(s); }

    // The query is to return no rows.
    // (Constructed afresh: GCC 12 at -O2 warns falsely of overlapping copies
    // when a one-character literal is assigned to an engaged std::string.)
    void NoMatch() { values_[catalog_sql::kNoMatchArg - 1].emplace("1"); }

    char **Pointers()
    {
        for (std::size_t i = 0; i < values_.size(); ++i)
            pointers_[i] = values_[i] ? values_[i]->data() : nullptr;
        return pointers_.data();
    }

private:
    bool unicode_;
    std::array<std::optional<std::string>, catalog_sql::kArgCount> values_;
    std::array<char *, catalog_sql::kArgCount> pointers_{};
};

// Expands the template, prepares the SQL on the statement and executes it,
// exactly as an application statement: through the agent's own prepare and
// execute slots.
uint32_t RunCatalogQuery(uint32_t handle, const char *tmpl, QueryArgs &args)
{
    const OpTable &agent = AgentBaseOpTable();
    const auto prepare = OpGet<OpSlot::DRV_Prepare>(agent);
    const auto execute = OpGet<OpSlot::DRV_Execute>(agent);
    if (!prepare || !execute)
        return kAgNotCapable;
    MemPool pool;
    mpl_init(&pool);
    _expand_sql_template(&pool, tmpl, args.Pointers(), catalog_sql::kArgCount);
    const char *sql = mpl_finish(&pool);
    uint32_t rc = prepare(handle, sql);
    mpl_free_all(&pool);
    if (rc == kAgOk)
        rc = execute(handle);
    return rc;
}

// --- result column overrides ----------------------------------------------------------

int32_t TextType(const AgentStmt &stmt) { return stmt.conn->unicodeClient ? kSqlWvarchar : kSqlVarchar; }

// Gives result column `column` (1-based) an ODBC type; `length` 0 keeps the
// sizes Ingres described for a text column.
void _set_result_column(AgentStmt *stmt, uint16_t column, int32_t sqlType, uint32_t length)
{
    if (column < 1 || column > stmt->columnCount || !stmt->columns)
        return;
    AgentStmtDescriptionChanged(stmt);
    ColumnInfo &c = stmt->columns[column - 1];
    c.sqlType = sqlType;
    c.decimalDigits = 0;
    c.nullable = 2;
    auto text = [&](uint32_t ctype, int16_t ingres) {
        c.datasetType = ctype;
        c.ingresType = ingres;
        if (length == 0)
            return;
        c.columnSize = c.displaySize = length;
        // A narrow cell holds server text, UTF-8: up to four bytes a
        // character.
        c.datasetLength = ctype == CTYPE_VCHR ? 4 * length : length;
    };
    switch (sqlType) {
    case kSqlWvarchar:
        text(CTYPE_WVCHR, 27);
        break;
    case kSqlWchar:
        text(CTYPE_WVCHR, 26);
        break;
    case kSqlChar:
        text(CTYPE_VCHR, 20);
        break;
    case kSqlVarchar:
        text(CTYPE_VCHR, 21);
        break;
    case kSqlInteger:
        c.datasetType = CTYPE_SLONG;
        c.columnSize = 10;
        c.displaySize = 11;
        c.datasetLength = 4;
        break;
    case kSqlSmallint:
        c.datasetType = CTYPE_SSHORT;
        c.columnSize = 5;
        c.displaySize = 6;
        c.datasetLength = 2;
        break;
    default:
        break;
    }
}

// One override: column, type (0 for the catalog text type T) and length.
struct Override {
    uint16_t column;
    int32_t sqlType;
    uint32_t length;
};
constexpr int32_t T = 0;

template <std::size_t N>
void ApplyOverrides(AgentStmt *stmt, const std::array<Override, N> &overrides)
{
    for (const Override &o : overrides)
        _set_result_column(stmt, o.column, o.sqlType == T ? TextType(*stmt) : o.sqlType, o.length);
}

constexpr std::array<Override, 4> kSchemaListOverrides{{{3, T, 2}, {4, T, 24}, {1, T, 2}, {5, T, 2}}};
constexpr std::array<Override, 5> kTypeListOverrides{
    {{2, T, 2}, {3, T, 2}, {4, T, 24}, {1, T, 2}, {5, T, 2}}};
constexpr std::array<Override, 5> kTablesOverrides{{{1, T, 2}, {2, T, 0}, {3, T, 0}, {4, T, 24}, {5, T, 2}}};
constexpr std::array<Override, 17> kColumnsOverrides{{
    {1, T, 2}, {2, T, 0}, {3, T, 0}, {4, T, 0}, {5, kSqlSmallint, 0}, {6, T, 32},
    {7, kSqlInteger, 0}, {8, kSqlInteger, 0}, {9, kSqlSmallint, 0}, {10, kSqlSmallint, 0},
    {11, kSqlSmallint, 0}, {12, T, 2}, {13, T, 0}, {14, kSqlSmallint, 0}, {15, kSqlSmallint, 0},
    {16, kSqlInteger, 0}, {18, T, 3},
}};
constexpr std::array<Override, 14> kForeignKeysOverrides{{
    {1, T, 2}, {2, T, 0}, {3, T, 0}, {4, T, 0}, {5, T, 2}, {6, T, 0}, {7, T, 0}, {8, T, 0},
    {9, kSqlSmallint, 0}, {10, kSqlSmallint, 0}, {11, kSqlSmallint, 0}, {12, T, 0}, {13, T, 0},
    {14, kSqlSmallint, 0},
}};
constexpr std::array<Override, 6> kPrimaryKeysOverrides{
    {{1, T, 2}, {2, T, 0}, {3, T, 0}, {4, T, 0}, {5, kSqlSmallint, 0}, {6, T, 0}}};
constexpr std::array<Override, 17> kProcedureColumnsOverrides{{
    {1, T, 2}, {2, T, 32}, {3, T, 32}, {4, T, 32}, {5, kSqlSmallint, 0}, {6, kSqlSmallint, 0},
    {7, T, 32}, {8, kSqlInteger, 0}, {9, kSqlInteger, 0}, {10, kSqlSmallint, 0},
    {11, kSqlSmallint, 0}, {12, kSqlSmallint, 0}, {15, kSqlSmallint, 0}, {16, kSqlSmallint, 0},
    {17, kSqlInteger, 0}, {18, kSqlInteger, 0}, {19, T, 4},
}};
constexpr std::array<Override, 8> kProceduresOverrides{{
    {1, T, 2}, {2, T, 0}, {3, T, 0}, {4, kSqlSmallint, 0}, {5, kSqlSmallint, 0},
    {6, kSqlSmallint, 0}, {7, T, 2}, {8, kSqlSmallint, 0},
}};
constexpr std::array<Override, 5> kSpecialColumnsOverrides{
    {{1, kSqlSmallint, 0}, {2, T, 0}, {3, kSqlSmallint, 0}, {4, T, 32}, {8, kSqlSmallint, 0}}};
// COLUMN_NAME (9) is narrow text in every session.
constexpr std::array<Override, 9> kStatisticsOverrides{{
    {2, T, 32}, {3, T, 0}, {5, T, 0}, {6, T, 0}, {7, kSqlSmallint, 0}, {8, kSqlSmallint, 0},
    {9, kSqlVarchar, 0}, {12, kSqlInteger, 0}, {13, T, 0},
}};
constexpr std::array<Override, 7> kTablePrivilegesOverrides{
    {{1, T, 1}, {2, T, 32}, {3, T, 32}, {4, T, 32}, {5, T, 32}, {6, T, 32}, {7, T, 3}}};

// The names of the result columns, as ODBC 3 names them and, where ODBC 2
// named a column otherwise, as ODBC 2 did: the application reads the names
// of the version it declared.
struct ResultName {
    const char *odbc3;
    const char *odbc2 = nullptr;  // nullptr: the same name
};
using ResultNames = std::span<const ResultName>;

constexpr ResultName kNameTableCat{"TABLE_CAT", "TABLE_QUALIFIER"};
constexpr ResultName kNameTableSchem{"TABLE_SCHEM", "TABLE_OWNER"};
constexpr ResultName kNameColumnSize{"COLUMN_SIZE", "PRECISION"};
constexpr ResultName kNameBufferLength{"BUFFER_LENGTH", "LENGTH"};
constexpr ResultName kNameDecimalDigits{"DECIMAL_DIGITS", "SCALE"};
constexpr ResultName kNameNumPrecRadix{"NUM_PREC_RADIX", "RADIX"};

constexpr ResultName kTablesNames[]{kNameTableCat, kNameTableSchem, {"TABLE_NAME"},
                                    {"TABLE_TYPE"}, {"REMARKS"}};
constexpr ResultName kColumnsNames[]{
    kNameTableCat,         kNameTableSchem,         {"TABLE_NAME"},       {"COLUMN_NAME"},
    {"DATA_TYPE"},     {"TYPE_NAME"},       kNameColumnSize,          kNameBufferLength,
    kNameDecimalDigits,    kNameNumPrecRadix,       {"NULLABLE"},         {"REMARKS"},
    {"COLUMN_DEF"},    {"SQL_DATA_TYPE"},   {"SQL_DATETIME_SUB"}, {"CHAR_OCTET_LENGTH"},
    {"ORDINAL_POSITION"}, {"IS_NULLABLE"},
    // Beyond ODBC's columns, 'Y' or 'N': the server writes the column itself
    // (an ALWAYS identity, a generated column); an identity, ALWAYS or BY
    // DEFAULT.
    {"SYSTEM_MAINTAINED"}, {"ALWAYS_IDENT"}, {"BYDEFAULT_IDENT"}};
constexpr ResultName kForeignKeysNames[]{
    {"PKTABLE_CAT", "PKTABLE_QUALIFIER"}, {"PKTABLE_SCHEM", "PKTABLE_OWNER"}, {"PKTABLE_NAME"},
    {"PKCOLUMN_NAME"}, {"FKTABLE_CAT", "FKTABLE_QUALIFIER"}, {"FKTABLE_SCHEM", "FKTABLE_OWNER"},
    {"FKTABLE_NAME"}, {"FKCOLUMN_NAME"}, {"KEY_SEQ"}, {"UPDATE_RULE"}, {"DELETE_RULE"},
    {"FK_NAME"}, {"PK_NAME"}, {"DEFERRABILITY"}};
constexpr ResultName kPrimaryKeysNames[]{kNameTableCat,       kNameTableSchem, {"TABLE_NAME"},
                                         {"COLUMN_NAME"}, {"KEY_SEQ"}, {"PK_NAME"}};
constexpr ResultName kProcedureColumnsNames[]{
    {"PROCEDURE_CAT", "PROCEDURE_QUALIFIER"}, {"PROCEDURE_SCHEM", "PROCEDURE_OWNER"},
    {"PROCEDURE_NAME"}, {"COLUMN_NAME"}, {"COLUMN_TYPE"}, {"DATA_TYPE"}, {"TYPE_NAME"},
    kNameColumnSize, kNameBufferLength, kNameDecimalDigits, kNameNumPrecRadix, {"NULLABLE"}, {"REMARKS"},
    {"COLUMN_DEF"}, {"SQL_DATA_TYPE"}, {"SQL_DATETIME_SUB"}, {"CHAR_OCTET_LENGTH"},
    {"ORDINAL_POSITION"}, {"IS_NULLABLE"}};
constexpr ResultName kProceduresNames[]{
    {"PROCEDURE_CAT", "PROCEDURE_QUALIFIER"}, {"PROCEDURE_SCHEM", "PROCEDURE_OWNER"},
    {"PROCEDURE_NAME"}, {"NUM_INPUT_PARAMS"}, {"NUM_OUTPUT_PARAMS"}, {"NUM_RESULT_SETS"},
    {"REMARKS"}, {"PROCEDURE_TYPE"}};
constexpr ResultName kSpecialColumnsNames[]{
    {"SCOPE"}, {"COLUMN_NAME"}, {"DATA_TYPE"}, {"TYPE_NAME"}, kNameColumnSize, kNameBufferLength,
    kNameDecimalDigits, {"PSEUDO_COLUMN"}};
constexpr ResultName kStatisticsNames[]{
    kNameTableCat, kNameTableSchem, {"TABLE_NAME"}, {"NON_UNIQUE"}, {"INDEX_QUALIFIER"}, {"INDEX_NAME"},
    {"TYPE"}, {"ORDINAL_POSITION", "SEQ_IN_INDEX"}, {"COLUMN_NAME"}, {"ASC_OR_DESC", "COLLATION"},
    {"CARDINALITY"}, {"PAGES"}, {"FILTER_CONDITION"}};
constexpr ResultName kTablePrivilegesNames[]{kNameTableCat,   kNameTableSchem,   {"TABLE_NAME"}, {"GRANTOR"},
                                             {"GRANTEE"}, {"PRIVILEGE"}, {"IS_GRANTABLE"}};
constexpr ResultName kColumnPrivilegesNames[]{kNameTableCat,   kNameTableSchem, {"TABLE_NAME"},
                                              {"COLUMN_NAME"}, {"GRANTOR"}, {"GRANTEE"},
                                              {"PRIVILEGE"}, {"IS_GRANTABLE"}};

// Names the first result columns, those the table has (a column name
// and its base column name alike).
void ApplyNames(AgentStmt *stmt, ResultNames names)
{
    if (!stmt->columns)
        return;
    AgentStmtDescriptionChanged(stmt);
    const bool odbc3 = stmt->conn->odbcVersion == 3;
    const std::size_t count = std::min<std::size_t>(names.size(), stmt->columnCount);
    for (std::size_t i = 0; i < count; ++i) {
        const char *name = odbc3 || !names[i].odbc2 ? names[i].odbc3 : names[i].odbc2;
        ColumnInfo &c = stmt->columns[i];
        std::strncpy(c.name, name, kColumnInfoNameMax);
        c.name[kColumnInfoNameMax] = '\0';
        // The name the query gave is no name of the result's any more.
        std::free(c.baseColumn);
        c.baseColumn = strdup(name);
    }
}

// --- cells ------------------------------------------------------------------------------

bool IsNull(const Coldata &c, uint32_t row) { return c.indicators[row] == kIndNull; }
void SetNull(Coldata &c, uint32_t row) { c.indicators[row] = kIndNull; }

bool IsWideText(const Coldata &c) { return c.type == CTYPE_WCHR || c.type == CTYPE_WVCHR; }
bool IsNarrowText(const Coldata &c) { return c.type == CTYPE_CHR || c.type == CTYPE_VCHR; }

// A text cell the fix-ups may rewrite: not NULL and in the connection's
// form.
bool Rewritable(const AgentStmt &stmt, const Coldata &c, uint32_t row)
{
    if (IsNull(c, row))
        return false;
    return stmt.conn->unicodeClient ? IsWideText(c) : IsNarrowText(c);
}

// The text of a cell of either form, as UTF-8 (wide) or as it is (narrow).
std::string ReadText(const Coldata &c, uint32_t row)
{
    const uint8_t *cell = DatasetCell(c, row);
    if (IsWideText(c)) {
        const std::size_t units = c.width / 2;
        std::u16string wide(units, u'\0');
        std::memcpy(wide.data(), cell, units * 2);
        wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
        std::string out(static_cast<std::size_t>(wide_utf8_length(wide.c_str(), VNX_NTS)) + 1, '\0');
        const int64_t n = wide_to_utf8_bytes(wide.c_str(), out.data(), static_cast<int64_t>(out.size()));
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    if (IsNarrowText(c))
        return std::string(reinterpret_cast<const char *>(cell), strnlen(reinterpret_cast<const char *>(cell), c.width));
    return {};
}

// Writes text over a cell in its own form, cut to the cell and terminated.
void WriteText(Coldata &c, uint32_t row, std::string_view text)
{
    uint8_t *cell = DatasetCell(c, row);
    std::memset(cell, 0, c.width);
    const std::string copy(text);
    if (IsWideText(c)) {
        const int64_t units = c.width / 2;
        if (units < 1)
            return;
        utf8_to_wide_copy(reinterpret_cast<char16_t *>(cell), copy.c_str(), units);
    } else if (c.width > 0) {
        std::memcpy(cell, copy.data(), std::min<std::size_t>(copy.size(), c.width - 1));
    }
    c.indicators[row] = kIndValue;
}

int64_t ReadInt(const Coldata &c, uint32_t row)
{
    int64_t v = 0;
    return DatasetCellInteger(c, row, &v) ? v : 0;
}

void WriteInt(Coldata &c, uint32_t row, int64_t value)
{
    uint8_t *cell = DatasetCell(c, row);
    switch (c.type) {
    case CTYPE_STINY:
        cell[0] = static_cast<uint8_t>(static_cast<int8_t>(value));
        break;
    case CTYPE_SSHORT: {
        const auto v = static_cast<int16_t>(value);
        std::memcpy(cell, &v, sizeof v);
        break;
    }
    case CTYPE_SLONG: {
        const auto v = static_cast<int32_t>(value);
        std::memcpy(cell, &v, sizeof v);
        break;
    }
    default:
        return;
    }
    c.indicators[row] = kIndValue;
}

bool HasColumns(const Dataset *rows, uint16_t n) { return rows && rows->columns && rows->columnsInUse >= n; }

// --- type mapping of Columns and ProcedureColumns -------------------------------------

// Special values of the type map.
// Markers lie outside every value a cell can take, SQL type codes included.
constexpr int32_t kKeep = -32767;      // the catalog's value stays
constexpr int32_t kAbsent = -2;        // the cell becomes NULL
constexpr int32_t kLen = -3;           // the catalog's BUFFER_LENGTH
constexpr int32_t kWideTwice = -4;     // len x 2 in a Unicode session, x 4 where the narrow text is UTF-8, else kept
constexpr int32_t kBufferLength = -5;  // the BUFFER_LENGTH the map wrote
constexpr int32_t kLongNchars = -6;    // 1073741823, x 2 in a Unicode session
constexpr int32_t kUtf8Bytes = -7;     // len x 4 (UTF-8 at worst) where the narrow text is UTF-8, else kept
// Sizes that follow from the digits of the fraction (DECIMAL_DIGITS, the
// catalog's scale): "hh:mm:ss", "yyyy-mm-dd hh:mm:ss" or "dddddddddd
// hh:mm:ss" and the point and digits; with a time zone its "+hh:mm:ss".
constexpr int32_t kTimeSize = -8;
constexpr int32_t kTimeZoneSize = -9;
constexpr int32_t kStampSize = -10;
constexpr int32_t kStampZoneSize = -11;
constexpr int32_t kIntervalSize = -12;
constexpr int32_t kDigitsAndSign = -13;  // the digits, a sign and a point: a decimal's text
// BUFFER_LENGTH of an interval: the size of SQL_INTERVAL_STRUCT as the
// driver's descriptors count it (SQL_DESC_OCTET_LENGTH).
constexpr int32_t kIntervalOctets = 34;
constexpr int16_t kSame = -32768;      // SQL_DATA_TYPE equals DATA_TYPE

struct TypeMapRow {
    int16_t ingres;      // absolute Ingres type code
    int16_t length;      // 0: any length
    const char *name;    // nullptr: the catalog's TYPE_NAME stays
    int16_t odbc3;       // DATA_TYPE for ODBC 3 (kKeep: as delivered)
    int16_t odbc2;       // ... for ODBC 2
    int16_t wide;        // ... in a Unicode session (0: as for narrow)
    int16_t sqlDataType; // kSame, or the value
    int16_t datetimeSub; // kAbsent, or the value
    int32_t bufferLength;
    int32_t columnSize;
    int16_t decimalDigits;  // kAbsent where the type has none (ODBC: not applicable)
    int32_t octetLength;
    int16_t radix;          // NUM_PREC_RADIX: 10 for the numbers, else kAbsent
};

constexpr std::array<TypeMapRow, 32> kTypeMap{{
    {3, 0, "INGRESDATE", 93, 11, 0, 9, 3, 16, 19, 0, kAbsent, kAbsent},
    {4, 0, "ANSIDATE", 91, 9, 0, 9, 1, 6, 10, kAbsent, kAbsent, kAbsent},
    {5, 0, "MONEY", 3, 3, 0, kSame, kAbsent, 16, 14, 2, kAbsent, 10},
    {6, 0, "TIME WITHOUT TIME ZONE", 92, 10, 0, 9, 2, 6, kTimeSize, kKeep, kAbsent, kAbsent},
    {7, 0, "TIME WITH TIME ZONE", 92, 10, 0, 9, 2, 6, kTimeZoneSize, kKeep, kAbsent, kAbsent},
    {8, 0, "TIME WITH LOCAL TIME ZONE", 92, 10, 0, 9, 2, 6, kTimeSize, kKeep, kAbsent, kAbsent},
    {9, 0, "TIMESTAMP WITHOUT TIME ZONE", 93, 11, 0, 9, 3, 16, kStampSize, kKeep, kAbsent, kAbsent},
    {10, 0, "DECIMAL", 3, 3, 0, kSame, kAbsent, kDigitsAndSign, kKeep, kKeep, kAbsent, 10},
    {12, 0, "CHAR", 1, 1, 0, kSame, kAbsent, kKeep, kKeep, kAbsent, kAbsent, kAbsent},
    {18, 0, "TIMESTAMP WITH TIME ZONE", 93, 11, 0, 9, 3, 16, kStampZoneSize, kKeep, kAbsent, kAbsent},
    {19, 0, "TIMESTAMP WITH LOCAL TIME ZONE", 93, 11, 0, 9, 3, 16, kStampSize, kKeep, kAbsent, kAbsent},
    {20, 0, "CHAR", 1, 1, 0, kSame, kAbsent, kUtf8Bytes, kKeep, kAbsent, kBufferLength, kAbsent},
    {32, 0, "CHAR", 1, 1, 0, kSame, kAbsent, kUtf8Bytes, kKeep, kAbsent, kBufferLength, kAbsent},
    {21, 0, "VARCHAR", 12, 12, 0, kSame, kAbsent, kUtf8Bytes, kKeep, kAbsent, kBufferLength, kAbsent},
    {37, 0, "VARCHAR", 12, 12, 0, kSame, kAbsent, kUtf8Bytes, kKeep, kAbsent, kBufferLength, kAbsent},
    {22, 0, "LONG VARCHAR", -1, -1, 0, kSame, kAbsent, 2147483646, 2147483646, kAbsent, 2147483646, kAbsent},
    {23, 0, "BYTE", -2, -2, 0, kSame, kAbsent, kKeep, kKeep, kAbsent, kLen, kAbsent},
    {24, 0, "BYTE VARYING", -3, -3, 0, kSame, kAbsent, kKeep, kKeep, kAbsent, kLen, kAbsent},
    {25, 0, "LONG BYTE", -4, -4, 0, kSame, kAbsent, 2147483646, 2147483646, kAbsent, 2147483646, kAbsent},
    {26, 0, "NCHAR", 1, 1, -8, kSame, kAbsent, kWideTwice, kKeep, kAbsent, kBufferLength, kAbsent},
    {27, 0, "NVARCHAR", 12, 12, -9, kSame, kAbsent, kWideTwice, kKeep, kAbsent, kBufferLength, kAbsent},
    {28, 0, "LONG NVARCHAR", -1, -1, -10, kSame, kAbsent, kLongNchars, 1073741823, kAbsent, kLongNchars, kAbsent},
    {30, 1, "INTEGER1", -6, -6, 0, kSame, kAbsent, kKeep, 3, kKeep, kAbsent, 10},
    {30, 2, "SMALLINT", 5, 5, 0, kSame, kAbsent, kKeep, 5, kKeep, kAbsent, 10},
    {30, 4, "INTEGER", 4, 4, 0, kSame, kAbsent, kKeep, 10, kKeep, kAbsent, 10},
    {30, 0, "INTEGER8", -5, -5, 0, kSame, kAbsent, kKeep, 19, kKeep, kAbsent, 10},
    {31, 4, "FLOAT4", 7, 7, 0, kSame, kAbsent, kKeep, 7, kAbsent, kAbsent, 10},
    {31, 8, "FLOAT", 8, 8, 0, kSame, kAbsent, kKeep, 15, kAbsent, kAbsent, 10},
    {31, 0, nullptr, kKeep, kKeep, 0, kSame, kAbsent, kKeep, kKeep, kAbsent, kAbsent, 10},
    {33, 0, "INTERVAL YEAR TO MONTH", 107, 107, 0, 10, 7, kIntervalOctets, 12, kAbsent, kAbsent, kAbsent},
    {34, 0, "INTERVAL DAY TO SECOND", 110, 110, 0, 10, 10, kIntervalOctets, kIntervalSize, kKeep, kAbsent, kAbsent},
    {38, 0, "BOOLEAN", -7, -7, 0, kSame, kAbsent, kKeep, 1, kKeep, kAbsent, kAbsent},
}};

const TypeMapRow *FindTypeRow(int16_t t, int64_t len)
{
    for (const TypeMapRow &r : kTypeMap) {
        if (r.ingres == t && (r.length == 0 || r.length == len))
            return &r;
    }
    return nullptr;
}

// The columns of the type map's cells in one result (1-based).
struct TypeColumns {
    uint16_t dataType, typeName, columnSize, bufferLength, decimalDigits, radix, nullable, sqlDataType,
        datetimeSub, octetLength, isNullable;
};
constexpr TypeColumns kColumnsTypeColumns{5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 18};
constexpr TypeColumns kProcedureTypeColumns{6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 19};

void _map_column_type(AgentStmt *stmt, Dataset *rows, uint32_t row, const TypeColumns &tc)
{
    Coldata *c = rows->columns;
    auto col = [&](uint16_t n) -> Coldata & { return c[n - 1]; };
    const bool unicode = stmt->conn->unicodeClient != 0;
    const int64_t code = IsNull(col(tc.dataType), row) ? 0 : ReadInt(col(tc.dataType), row);
    WriteInt(col(tc.nullable), row, code < 0 ? 1 : 0);
    const auto t = static_cast<int16_t>(code < 0 ? -code : code);
    const int64_t len = IsNull(col(tc.bufferLength), row) ? 0 : ReadInt(col(tc.bufferLength), row);
    const TypeMapRow *m = FindTypeRow(t, len);
    if (!m) {
        log_printf(LOG_LEVEL_ERROR, __FILE__, __LINE__, "Unhandled column type %d", static_cast<int>(t));
        return;
    }
    int64_t dataType = code;
    if (m->odbc3 != kKeep) {
        dataType = stmt->conn->odbcVersion == 3 ? m->odbc3 : m->odbc2;
        if (unicode && m->wide != 0)
            dataType = m->wide;
        WriteInt(col(tc.dataType), row, dataType);
    }
    Coldata &typeName = col(tc.typeName);
    if (m->name && !IsNull(typeName, row) && (IsWideText(typeName) || IsNarrowText(typeName)))
        WriteText(typeName, row, m->name);

    int64_t bufferLength = len;
    if (m->bufferLength == kWideTwice || m->bufferLength == kUtf8Bytes) {
        // A character of UTF-8 text takes up to four bytes: the Unicode
        // driver's narrow text, and the ANSI driver's in a UTF-8 locale,
        // national text included there (as its results' octet lengths
        // count them).
        if (unicode)
            bufferLength = len * (m->bufferLength == kWideTwice ? 2 : kUtf8CharBytes);
        else if (!IINarrowIsCodePage())
            bufferLength = len * kUtf8CharBytes;
    } else if (m->bufferLength == kLongNchars) {
        bufferLength = unicode ? 2LL * 1073741823 : 1073741823;
    } else if (m->bufferLength == kDigitsAndSign) {
        // Transferred as text, a decimal takes its digits, a sign and a
        // point (SQL_DESC_OCTET_LENGTH counts the same).
        bufferLength = len + 2;
    } else if (m->bufferLength != kKeep) {
        bufferLength = m->bufferLength;
    }
    if (bufferLength != len)
        WriteInt(col(tc.bufferLength), row, bufferLength);
    if (m->columnSize <= kTimeSize && m->columnSize >= kIntervalSize) {
        const int64_t digits = IsNull(col(tc.decimalDigits), row) ? 0 : ReadInt(col(tc.decimalDigits), row);
        const int64_t fraction = digits > 0 ? digits + 1 : 0;
        // An interval's days have ten digits, as the server's reach.
        const int64_t base = m->columnSize == kTimeSize || m->columnSize == kTimeZoneSize ? 8
                             : m->columnSize == kIntervalSize                            ? 10 + 9
                                                                                          : 19;
        // A zone's offset may have seconds: "+hh:mm:ss".
        const int64_t zone = m->columnSize == kTimeZoneSize || m->columnSize == kStampZoneSize ? 9 : 0;
        WriteInt(col(tc.columnSize), row, base + fraction + zone);
    } else if (m->columnSize != kKeep) {
        WriteInt(col(tc.columnSize), row, m->columnSize);
    }
    if (m->decimalDigits == kAbsent)
        SetNull(col(tc.decimalDigits), row);
    else if (m->decimalDigits != kKeep)
        WriteInt(col(tc.decimalDigits), row, m->decimalDigits);
    // NUM_PREC_RADIX is the numbers' alone; the floats' sizes count decimal
    // digits, as SQLGetTypeInfo's and the descriptors' do.
    if (m->radix == kAbsent)
        SetNull(col(tc.radix), row);
    else
        WriteInt(col(tc.radix), row, m->radix);
    WriteInt(col(tc.sqlDataType), row, m->sqlDataType == kSame ? dataType : m->sqlDataType);

    // SQL_DATETIME_SUB and CHAR_OCTET_LENGTH exist only for the types that
    // have them; for every other type they are NULL.
    if (m->datetimeSub == kAbsent)
        SetNull(col(tc.datetimeSub), row);
    else
        WriteInt(col(tc.datetimeSub), row, m->datetimeSub);
    int64_t octet = 0;
    switch (m->octetLength) {
    case kAbsent:
        SetNull(col(tc.octetLength), row);
        return;
    case kLen:
        octet = len;
        break;
    case kBufferLength:
        octet = bufferLength;
        break;
    case kLongNchars:
        octet = unicode ? 2LL * 1073741823 : 1073741823;
        break;
    default:
        octet = m->octetLength;
        break;
    }
    WriteInt(col(tc.octetLength), row, octet);
}

void FixNullableText(AgentStmt *stmt, Coldata &c, uint32_t row)
{
    if (!Rewritable(*stmt, c, row))
        return;
    const std::string v = ReadText(c, row);
    WriteText(c, row, v.empty() ? "" : v[0] == 'N' ? "NO" : v[0] == 'Y' ? "YES" : "");
}

void FixTypedRows(AgentStmt *stmt, Dataset *rows, uint32_t count, const TypeColumns &tc, uint16_t need)
{
    if (!HasColumns(rows, need))
        return;
    for (uint32_t r = 0; r < count && r < rows->rowsAllocated; ++r) {
        FixNullableText(stmt, rows->columns[tc.isNullable - 1], r);
        _map_column_type(stmt, rows, r, tc);
    }
}

void _fix_column_rows(AgentStmt *stmt, Dataset *rows, uint32_t count)
{
    FixTypedRows(stmt, rows, count, kColumnsTypeColumns, 18);
}

void _fix_procedure_column_rows(AgentStmt *stmt, Dataset *rows, uint32_t count)
{
    FixTypedRows(stmt, rows, count, kProcedureTypeColumns, 19);
}

// --- table types ------------------------------------------------------------------------

// The two-character Ingres table type (system_use, table_type) as the ODBC
// table type.
std::string _expand_table_type(std::string_view ingres, bool jet)
{
    std::string out = (!ingres.empty() && ingres[0] == 'S') ? "SYSTEM " : "";
    out += (ingres.size() > 1 && ingres[1] == 'V') ? "VIEW" : "TABLE";
    // Jet treats the tables of a linked data source as views.
    if (jet && out == "TABLE")
        out = "VIEW";
    return out;
}

void ExpandTableTypes(AgentStmt *stmt, Dataset *rows, uint32_t count, uint16_t column)
{
    const bool jet = stmt->conn->options.jet != 0;
    Coldata &c = rows->columns[column - 1];
    for (uint32_t r = 0; r < count && r < rows->rowsAllocated; ++r) {
        if (Rewritable(*stmt, c, r))
            WriteText(c, r, _expand_table_type(ReadText(c, r), jet));
    }
}

void NullColumns(Dataset *rows, uint32_t count, std::initializer_list<uint16_t> columns)
{
    for (const uint16_t n : columns) {
        for (uint32_t r = 0; r < count && r < rows->rowsAllocated; ++r)
            SetNull(rows->columns[n - 1], r);
    }
}

void _fix_table_rows(AgentStmt *stmt, Dataset *rows, uint32_t count)
{
    if (HasColumns(rows, 4))
        ExpandTableTypes(stmt, rows, count, 4);
}

void _fix_table_type_rows(AgentStmt *stmt, Dataset *rows, uint32_t count)
{
    if (!HasColumns(rows, 5))
        return;
    ExpandTableTypes(stmt, rows, count, 4);
    NullColumns(rows, count, {1, 2, 3, 5});
}

void _fix_schema_rows(AgentStmt *, Dataset *rows, uint32_t count)
{
    if (HasColumns(rows, 5))
        NullColumns(rows, count, {1, 3, 4, 5});
}

void _fix_statistics_rows(AgentStmt *, Dataset *rows, uint32_t count)
{
    if (!HasColumns(rows, 14))
        return;
    Coldata &rule = rows->columns[13];
    Coldata &nonUnique = rows->columns[3];
    for (uint32_t r = 0; r < count && r < rows->rowsAllocated; ++r) {
        if (IsNull(rule, r))
            continue;
        const std::string v = ReadText(rule, r);
        if (!v.empty() && v[0] == 'U')
            WriteInt(nonUnique, r, 0);
    }
}

// Ingres permit texts read "grant <privilege> on ...": the privilege
// column keeps the privilege word in upper case.
void _fix_privilege_rows(AgentStmt *stmt, Dataset *rows, uint32_t count)
{
    if (!HasColumns(rows, 7))
        return;
    Coldata &c = rows->columns[5];
    for (uint32_t r = 0; r < count && r < rows->rowsAllocated; ++r) {
        if (!Rewritable(*stmt, c, r))
            continue;
        const std::string text = ReadText(c, r);
        const char *rest = keyword_match("GRANT", text.c_str());
        if (!rest || !*rest) {
            SetNull(c, r);
            continue;
        }
        std::string word;
        for (const char *p = rest; *p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r'; ++p)
            word += (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
        WriteText(c, r, word);
    }
}

}  // namespace

// The Ingres table-type codes of an ODBC table-type list (items in single
// quotes, as the driver core passes them).  Only these constant codes reach
// the SQL; the list itself never does.
std::optional<std::string> _table_type_codes(const char *list)
{
    if (!list)
        return std::nullopt;
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"'VIEW'", ",'UV'"},
        {"'TABLE'", ",'UT'"},
        {"'SYSTEM VIEW'", ",'SV'"},
        {"'SYSTEM TABLE'", ",'ST'"},
    };
    std::string out;
    for (const auto &[word, code] : kTypes) {
        for (std::string_view items = list;;) {
            const std::size_t comma = items.find(',');
            std::string_view item = items.substr(0, comma);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
                item.remove_prefix(1);
            if (item == word) {
                out.append(code);
                break;
            }
            if (comma == std::string_view::npos)
                break;
            items.remove_prefix(comma + 1);
        }
    }
    return out.empty() ? std::string() : out.substr(1);
}

namespace {

}  // namespace

char *_quote_arg(const char *s)
{
    if (!s)
        return nullptr;
    std::string out;
    for (const char *p = s; *p; ++p) {
        out += *p;
        if (*p == '\'')
            out += '\'';
    }
    return strdup(out.c_str());
}

char *_quote_arg_unicode(const char *s)
{
    if (!s || !FitsSessionText(s))
        return nullptr;
    char *converted = IIUtf8ToSessionText(s);
    if (!converted)
        return nullptr;
    char *quoted = _quote_arg(converted);
    std::free(converted);
    return quoted;
}

namespace {

// --- the slots ------------------------------------------------------------------------------

template <std::size_t N>
uint32_t Finish(AgentStmt *stmt, uint32_t rc, const std::array<Override, N> &overrides,
                ResultNames names, RowFixup fixup)
{
    if (rc != kAgOk)
        return rc;
    ApplyOverrides(stmt, overrides);
    ApplyNames(stmt, names);
    stmt->rowFixup = fixup;
    return kAgOk;
}

bool Empty(const char *s) { return !s || !*s; }
bool All(const char *s) { return s && std::strcmp(s, "%") == 0; }

uint32_t RunProcedureColumns(uint32_t handle, AgentStmt *stmt, QueryArgs &args)
{
    const char *tmpl = stmt->conn->dbmsVersion < kVersionLongChars ? catalog_sql::kProcedureColumnsOld.c_str()
                                                                   : catalog_sql::kProcedureColumns.c_str();
    const uint32_t rc = RunCatalogQuery(handle, tmpl, args);
    return Finish(stmt, rc, kProcedureColumnsOverrides, kProcedureColumnsNames, _fix_procedure_column_rows);
}

// A name compared with '=' through a template's pattern test: its
// wildcards escaped, so the test finds no pattern and takes the escapes
// out again.
std::string ExactName(const char *s)
{
    std::string out;
    for (const char *p = s; *p; ++p) {
        if (*p == '%' || *p == '_')
            out += '\\';
        out += *p;
    }
    return out;
}

// The common shape of a catalog slot: template arguments taken from the
// caller's names (argument slot <- names index), the template run, the
// result's descriptions overridden and its row fix-up set.
struct NameArg {
    int slot;
    int name;
};

template <std::size_t N>
uint32_t RunNamed(uint32_t handle, const char **names, std::initializer_list<NameArg> map,
                  const char *tmpl, const std::array<Override, N> &overrides, ResultNames resultNames,
                  RowFixup fixup, bool patterns = false)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    if (!stmt)
        return kAgBadHandle;
    QueryArgs args(*stmt->conn);
    if (names)
        for (const NameArg &a : map) {
            if (patterns)
                args.Pattern(a.slot, names[a.name]);
            else
                args.Name(a.slot, names[a.name]);
        }
    const uint32_t rc = RunCatalogQuery(handle, tmpl, args);
    return Finish(stmt, rc, overrides, resultNames, fixup);
}

}  // namespace

uint32_t ING_DDColumnPrivileges(uint32_t handle, const char **names)
{
    return RunNamed(handle, names, {}, catalog_sql::kColumnPrivileges.c_str(),
                    std::array<Override, 0>{}, kColumnPrivilegesNames, nullptr);
}

uint32_t ING_DDTables(uint32_t handle, const char **names)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    if (!stmt)
        return kAgBadHandle;
    const char *catalog = names ? names[0] : nullptr;
    const char *schema = names ? names[1] : nullptr;
    const char *table = names ? names[2] : nullptr;
    const char *types = names ? names[3] : nullptr;
    QueryArgs args(*stmt->conn);

    if (All(catalog) && Empty(schema) && Empty(table) && !All(types))
        return kAgNotCapable;
    if (All(schema) && Empty(catalog) && Empty(table) && !All(types)) {
        const uint32_t rc = RunCatalogQuery(handle, catalog_sql::kSchemaList.c_str(), args);
        return Finish(stmt, rc, kSchemaListOverrides, kTablesNames, _fix_schema_rows);
    }
    if (All(types) && Empty(catalog) && Empty(schema) && Empty(table)) {
        const uint32_t rc = RunCatalogQuery(handle, catalog_sql::kTypeList.c_str(), args);
        return Finish(stmt, rc, kTypeListOverrides, kTablesNames, _fix_table_type_rows);
    }
    args.Pattern(1, catalog);
    args.Pattern(2, schema);
    args.Pattern(3, table);
    if (std::optional<std::string> codes = _table_type_codes(types))
        args.Text(4, std::move(*codes));
    args.Text(5, "");
    args.Text(6, "");
    args.Text(7, "");
    const uint32_t rc = RunCatalogQuery(handle, catalog_sql::kTables.c_str(), args);
    return Finish(stmt, rc, kTablesOverrides, kTablesNames, _fix_table_rows);
}

uint32_t ING_DDColumns(uint32_t handle, const char **names)
{
    return RunNamed(handle, names, {{1, 1}, {2, 2}, {3, 3}}, catalog_sql::kColumns.c_str(),
                    kColumnsOverrides, kColumnsNames, _fix_column_rows, true);
}

uint32_t ING_DDForeignKeys(uint32_t handle, const char **names)
{
    return RunNamed(handle, names, {{2, 1}, {3, 2}, {5, 4}, {6, 5}}, catalog_sql::kForeignKeys.c_str(),
                    kForeignKeysOverrides, kForeignKeysNames, nullptr);
}

uint32_t ING_DDPrimaryKeys(uint32_t handle, const char **names)
{
    return RunNamed(handle, names, {{2, 1}, {3, 2}}, catalog_sql::kPrimaryKeys.c_str(),
                    kPrimaryKeysOverrides, kPrimaryKeysNames, nullptr);
}

uint32_t ING_DDProcedureColumns(uint32_t handle, const char **names)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    if (!stmt)
        return kAgBadHandle;
    QueryArgs args(*stmt->conn);
    if (names) {
        args.Pattern(2, names[1]);
        args.Pattern(3, names[2]);
        args.Pattern(4, names[3]);
    }
    return RunProcedureColumns(handle, stmt, args);
}

uint32_t ProcedureParamColumns(uint32_t handle, const char *owner, const char *procedure)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    if (!stmt)
        return kAgBadHandle;
    QueryArgs args(*stmt->conn);
    if (owner && *owner)
        args.Name(2, ExactName(owner).c_str());
    if (procedure && *procedure)
        args.Name(3, ExactName(procedure).c_str());
    else
        args.NoMatch();
    return RunProcedureColumns(handle, stmt, args);
}

uint32_t ING_DDProcedures(uint32_t handle, const char **names)
{
    return RunNamed(handle, names, {{2, 1}, {3, 2}}, catalog_sql::kProcedures.c_str(),
                    kProceduresOverrides, kProceduresNames, nullptr, true);
}

namespace {

// A name as a delimited identifier, its quotes doubled.
std::string Delimited(std::string_view name)
{
    std::string out = "\"";
    for (const char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

// Whether the table has the row identifier tid: the server is asked to
// read it, since a table the database held before its tables got row
// identifiers, or a partitioned one, has none, and the catalogs do not say.
// The question leaves no diagnostic behind.
bool HasRowId(uint32_t handle, AgentStmt *stmt, const SpecialColumnsArgs &a)
{
    const auto prepare = OpGet<OpSlot::DRV_Prepare>(AgentBaseOpTable());
    if (!prepare || !a.table)
        return false;
    std::string sql = "select tid from ";
    if (a.schema && a.schema[0])
        sql += Delimited(a.schema) + ".";
    sql += Delimited(a.table) + " where 1 = 0";
    if (prepare(handle, sql.c_str()) == kAgOk)
        return true;
    ErrClear(&stmt->errors);
    return false;
}

}  // namespace

uint32_t ING_DDSpecialColumns(uint32_t handle, const SpecialColumnsArgs *a)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    if (!stmt)
        return kAgBadHandle;
    QueryArgs args(*stmt->conn);
    const char *tmpl = catalog_sql::kSpecialColumnsNone.c_str();
    if (a && a->identifierType == 1) {  // SQL_BEST_ROWID
        args.Name(1, a->table);
        if (a->schema && a->schema[0] != '\0')
            args.Name(2, a->schema);
        // Without its row identifier a table has no best row identifier
        // here: its primary key (or unique index) is found by the statistics.
        if (!HasRowId(handle, stmt, *a))
            args.NoMatch();
        tmpl = catalog_sql::kRowId.c_str();
    }
    const uint32_t rc = RunCatalogQuery(handle, tmpl, args);
    return Finish(stmt, rc, kSpecialColumnsOverrides, kSpecialColumnsNames, nullptr);
}

uint32_t ING_DDStatistics(uint32_t handle, const StatisticsArgs *a)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    if (!stmt)
        return kAgBadHandle;
    QueryArgs args(*stmt->conn);
    if (a) {
        args.Name(1, a->schema);
        args.Name(2, a->table);
        args.Text(3, a->unique == 0 ? "U" : "");  // SQL_INDEX_UNIQUE
    }
    const uint32_t rc = RunCatalogQuery(handle, catalog_sql::kStatistics.c_str(), args);
    return Finish(stmt, rc, kStatisticsOverrides, kStatisticsNames, _fix_statistics_rows);
}

uint32_t ING_DDTablePrivileges(uint32_t handle, const char **names)
{
    return RunNamed(handle, names, {{2, 1}, {3, 2}}, catalog_sql::kTablePrivileges.c_str(),
                    kTablePrivilegesOverrides, kTablePrivilegesNames, _fix_privilege_rows, true);
}
