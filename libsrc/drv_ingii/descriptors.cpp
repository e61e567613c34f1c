// Result descriptors into column descriptions.

#include "drv_ingii/descriptors.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/convert.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/session.h"
#include "drv_ingii/statement.h"
#include "shared/column_info.h"
#include "shared/dataset.h"
#include "util/alloc.h"
#include "util/log.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace {

// ODBC 2 codes of the date, time and timestamp types, which the agent
// reports whatever the application's version.
constexpr int32_t kSqlDate2 = 9;
constexpr int32_t kSqlTime2 = 10;
constexpr int32_t kSqlTimestamp2 = 11;

struct Dims {
    uint32_t size;
    int16_t digits;
    uint32_t display;
    uint32_t width;
};

// L, P, S: the descriptor's length, precision and scale; B: the most bytes
// one character takes in the server's character set.
using DimsFn = Dims (*)(int32_t L, int32_t P, int32_t S, int32_t B);

enum class Wide : uint8_t { Any, Yes, No };

// One row of the description table: the Ingres type (with the length it
// needs, 0 for any, and for national types whether the client is a Unicode
// client), the SQL type, the dataset cell type and the sizes.
struct DescrRow {
    int16_t ingresType;
    int32_t length;
    Wide wide;
    int32_t sqlType;
    uint32_t ctype;
    DimsFn dims;
};

constexpr Dims Fixed(uint32_t size, int16_t digits, uint32_t display, uint32_t width)
{
    return {size, digits, display, width};
}

// A timestamp with P digits of fractional seconds (the descriptor's
// precision): the text "yyyy-mm-dd hh:mm:ss" and, with digits, a point and
// the digits; the decimal digits are P.
constexpr Dims StampDims(int32_t P)
{
    const int32_t digits = P < 0 ? 0 : (P > 9 ? 9 : P);
    const uint32_t size = digits > 0 ? 20u + static_cast<uint32_t>(digits) : 19u;
    return Fixed(size, static_cast<int16_t>(digits), size, 6);
}

// The longest offset of a time zone in a value's text: "+hh:mm:ss", as a
// zone's local mean time before it took a standard offset has its seconds
// ('1900-01-01 00:00:00-00:16:08' in Africa/Abidjan).
constexpr uint32_t kZoneOffsetChars = 9;

// A time of day with P digits of fractional seconds: "hh:mm:ss" and, with
// digits, a point and the digits; with a time zone its offset after them.
// The cell holds the time and its fraction, or (with a zone) its text with
// room for nine digits.
constexpr Dims TimeDims(int32_t P, bool zone)
{
    const int32_t digits = P < 0 ? 0 : (P > 9 ? 9 : P);
    const uint32_t size =
        8u + (digits > 0 ? 1u + static_cast<uint32_t>(digits) : 0u) + (zone ? kZoneOffsetChars : 0u);
    return Fixed(size, static_cast<int16_t>(digits), size, zone ? 2 + 32 : 12);
}

// A timestamp with a time zone: the timestamp's text and its offset; the
// cell holds the text with room for nine digits of the fraction.
constexpr Dims ZonedStampDims(int32_t P)
{
    const Dims d = StampDims(P);
    return Fixed(d.size + kZoneOffsetChars, d.digits, d.size + kZoneOffsetChars, 2 + 48);
}

// Intervals arrive as their text, "[-]y-mm" and "[-]d hh:mm:ss[.f]": the
// cell holds the longest of them with its sign, so that no digit of a value
// (a fraction of a second) is cut before it reaches the application or a
// seek that compares with it.  The server's intervals reach 178,956,970
// years and, as days with the time added in, ten digits of days.
constexpr int32_t kYearDigits = 9;
constexpr int32_t kDayDigits = 10;

// The cell holds the text of the size and its sign; the text of a day
// interval has six digits of fraction whatever the column declares.
constexpr Dims IntervalDims(uint32_t size, int16_t digits, uint32_t text)
{
    return Fixed(size, digits, size + 1, std::max(size, text) + 1);
}

// Days, " hh:mm:ss" and, with P digits of fractional seconds (the
// descriptor's precision), a point and the digits.
constexpr Dims DayToSecondDims(int32_t P)
{
    const int32_t digits = P < 0 ? 0 : (P > 9 ? 9 : P);
    return IntervalDims(static_cast<uint32_t>(kDayDigits + 9 + (digits > 0 ? digits + 1 : 0)),
                        static_cast<int16_t>(digits), kDayDigits + 9 + 7);
}

// Server text of `bytes` bytes, where a character takes up to B bytes: the
// column and display sizes count characters, the cell holds the bytes.
constexpr Dims Chars(int32_t bytes, int32_t B)
{
    const uint32_t n = static_cast<uint32_t>(bytes / (B > 0 ? B : 1));
    return Fixed(n, 0, n, static_cast<uint32_t>(bytes));
}

// National text in a narrow cell is server text, UTF-8: up to three bytes
// for each 16-bit unit.
constexpr int32_t kUtf8PerUnit = 3;

constexpr uint32_t kLongSize = 2147483646;
constexpr uint32_t kLongNSize = 1073741823;

// clang-format off
constexpr std::array<DescrRow, 35> kDescrRows{{
    {IIAPI_DTE_TYPE, 0, Wide::Any, kSqlTimestamp2, CTYPE_TIMESTAMP, [](int32_t, int32_t, int32_t, int32_t) { return StampDims(0); }},
    {IIAPI_TSWO_TYPE, 0, Wide::Any, kSqlTimestamp2, CTYPE_TIMESTAMP, [](int32_t, int32_t P, int32_t, int32_t) { return StampDims(P); }},
    {IIAPI_TS_TYPE, 0, Wide::Any, kSqlTimestamp2, CTYPE_TIMESTAMP, [](int32_t, int32_t P, int32_t, int32_t) { return StampDims(P); }},
    {IIAPI_DATE_TYPE, 0, Wide::Any, kSqlDate2, CTYPE_DATE, [](int32_t, int32_t, int32_t, int32_t) { return Fixed(10, 0, 10, 6); }},
    // Money holds -999999999999.99 to 999999999999.99.  The cell holds its
    // text, exact where a double is not (a value the server holds beyond
    // that range, to the last cent).
    {IIAPI_MNY_TYPE, 0, Wide::Any, SQL_DECIMAL, CTYPE_VCHR2, [](int32_t, int32_t, int32_t, int32_t) { return Fixed(14, 2, 16, 2 + 24); }},
    {IIAPI_TMWO_TYPE, 0, Wide::Any, kSqlTime2, CTYPE_TIME2, [](int32_t, int32_t P, int32_t, int32_t) { return TimeDims(P, false); }},
    {IIAPI_TIME_TYPE, 0, Wide::Any, kSqlTime2, CTYPE_TIME2, [](int32_t, int32_t P, int32_t, int32_t) { return TimeDims(P, false); }},
    // With a time zone: text, which keeps the zone.
    {IIAPI_TMTZ_TYPE, 0, Wide::Any, kSqlTime2, CTYPE_VCHR2, [](int32_t, int32_t P, int32_t, int32_t) { return TimeDims(P, true); }},
    {IIAPI_TSTZ_TYPE, 0, Wide::Any, kSqlTimestamp2, CTYPE_VCHR2, [](int32_t, int32_t P, int32_t, int32_t) { return ZonedStampDims(P); }},
    // The cell holds the decimal's text, as long as a value of the described
    // length can render (a decimal in text form is longer than its digits).
    {IIAPI_DEC_TYPE, 0, Wide::Any, SQL_DECIMAL, CTYPE_VCHR, [](int32_t L, int32_t P, int32_t S, int32_t) {
         return Fixed(P, static_cast<int16_t>(S), P + 2, std::max(P + S + 2, L)); }},
    {IIAPI_LOGKEY_TYPE, 0, Wide::Any, SQL_CHAR, CTYPE_VCHR, [](int32_t L, int32_t, int32_t, int32_t) { return Fixed(2 * L + 2, 0, 2 * L + 2, 2 * L + 2); }},
    {IIAPI_TABKEY_TYPE, 0, Wide::Any, SQL_CHAR, CTYPE_VCHR, [](int32_t L, int32_t, int32_t, int32_t) { return Fixed(2 * L + 2, 0, 2 * L + 2, 2 * L + 2); }},
    {IIAPI_CHA_TYPE, 0, Wide::Any, SQL_CHAR, CTYPE_VCHR, [](int32_t L, int32_t, int32_t, int32_t B) { return Chars(L, B); }},
    {IIAPI_CHR_TYPE, 0, Wide::Any, SQL_CHAR, CTYPE_VCHR, [](int32_t L, int32_t, int32_t, int32_t B) { return Chars(L, B); }},
    {IIAPI_VCH_TYPE, 0, Wide::Any, SQL_VARCHAR, CTYPE_VCHR, [](int32_t L, int32_t, int32_t, int32_t B) { return Chars(L - 2, B); }},
    {IIAPI_TXT_TYPE, 0, Wide::Any, SQL_VARCHAR, CTYPE_VCHR, [](int32_t L, int32_t, int32_t, int32_t B) { return Chars(L - 2, B); }},
    {IIAPI_LVCH_TYPE, 0, Wide::Any, SQL_LONGVARCHAR, CTYPE_LVCHR, [](int32_t, int32_t, int32_t, int32_t) { return Fixed(kLongSize, 0, kLongSize, 0); }},
    {IIAPI_BYTE_TYPE, 0, Wide::Any, SQL_BINARY, CTYPE_VBIN4, [](int32_t L, int32_t, int32_t, int32_t) { return Fixed(L, 0, 2 * L, L); }},
    {IIAPI_VBYTE_TYPE, 0, Wide::Any, SQL_VARBINARY, CTYPE_VBIN4, [](int32_t L, int32_t, int32_t, int32_t) { return Fixed(L - 2, 0, 2 * (L - 2), L - 2); }},
    {IIAPI_LBYTE_TYPE, 0, Wide::Any, SQL_LONGVARBINARY, CTYPE_LVBIN, [](int32_t, int32_t, int32_t, int32_t) { return Fixed(kLongSize, 0, kLongSize, 0); }},
    {IIAPI_NCHA_TYPE, 0, Wide::Yes, SQL_WCHAR, CTYPE_WVCHR, [](int32_t L, int32_t, int32_t, int32_t) { return Fixed(L / 2, 0, L / 2, L / 2); }},
    {IIAPI_NCHA_TYPE, 0, Wide::No, SQL_CHAR, CTYPE_VCHR, [](int32_t L, int32_t, int32_t, int32_t) { return Fixed(L / 2, 0, L / 2, kUtf8PerUnit * (L / 2)); }},
    {IIAPI_NVCH_TYPE, 0, Wide::Yes, SQL_WVARCHAR, CTYPE_WVCHR, [](int32_t L, int32_t, int32_t, int32_t) {
         return Fixed((L - 2) / 2, 0, (L - 2) / 2, (L - 2) / 2); }},
    {IIAPI_NVCH_TYPE, 0, Wide::No, SQL_VARCHAR, CTYPE_VCHR, [](int32_t L, int32_t, int32_t, int32_t) {
         return Fixed((L - 2) / 2, 0, (L - 2) / 2, kUtf8PerUnit * ((L - 2) / 2)); }},
    {IIAPI_LNVCH_TYPE, 0, Wide::Yes, SQL_WLONGVARCHAR, CTYPE_WLVCHR, [](int32_t, int32_t, int32_t, int32_t) { return Fixed(kLongNSize, 0, kLongNSize, 0); }},
    {IIAPI_LNVCH_TYPE, 0, Wide::No, SQL_LONGVARCHAR, CTYPE_LVCHR, [](int32_t, int32_t, int32_t, int32_t) { return Fixed(kLongNSize, 0, kLongNSize, 0); }},
    {IIAPI_INT_TYPE, 1, Wide::Any, SQL_TINYINT, CTYPE_STINY, [](int32_t, int32_t, int32_t, int32_t) { return Fixed(3, 0, 4, 1); }},
    {IIAPI_INT_TYPE, 2, Wide::Any, SQL_SMALLINT, CTYPE_SSHORT, [](int32_t, int32_t, int32_t, int32_t) { return Fixed(5, 0, 6, 2); }},
    {IIAPI_INT_TYPE, 4, Wide::Any, SQL_INTEGER, CTYPE_SLONG, [](int32_t, int32_t, int32_t, int32_t) { return Fixed(10, 0, 11, 4); }},
    {IIAPI_INT_TYPE, 8, Wide::Any, SQL_BIGINT, CTYPE_VCHR2, [](int32_t, int32_t, int32_t, int32_t) { return Fixed(19, 0, 20, 22); }},
    {IIAPI_FLT_TYPE, 4, Wide::Any, SQL_REAL, CTYPE_FLOAT, [](int32_t, int32_t, int32_t, int32_t) { return Fixed(7, 0, 14, 4); }},
    {IIAPI_FLT_TYPE, 8, Wide::Any, SQL_DOUBLE, CTYPE_DOUBLE, [](int32_t, int32_t, int32_t, int32_t) { return Fixed(15, 0, 24, 8); }},
    {IIAPI_INTYM_TYPE, 0, Wide::Any, SQL_INTERVAL_YEAR_TO_MONTH, CTYPE_VCHR2, [](int32_t, int32_t, int32_t, int32_t) { return IntervalDims(kYearDigits + 3, 0, kYearDigits + 3); }},
    {IIAPI_INTDS_TYPE, 0, Wide::Any, SQL_INTERVAL_DAY_TO_SECOND, CTYPE_VCHR2, [](int32_t, int32_t P, int32_t, int32_t) { return DayToSecondDims(P); }},
    {IIAPI_BOOL_TYPE, 0, Wide::Any, SQL_BIT, CTYPE_BIT, [](int32_t, int32_t, int32_t, int32_t) { return Fixed(1, 0, 1, 0); }},
}};
// clang-format on

// The description of a type the table does not know: text of 64 bytes.
constexpr DescrRow kUnknownRow{0, 0, Wide::Any, SQL_VARCHAR, CTYPE_VCHR2,
                               [](int32_t, int32_t, int32_t, int32_t) { return Fixed(64, 0, 64, 64); }};

const DescrRow *FindRow(int16_t type, int32_t length, bool wide)
{
    for (const DescrRow &row : kDescrRows) {
        if (row.ingresType != type)
            continue;
        if (row.length != 0 && row.length != length)
            continue;
        if (row.wide == Wide::Yes && !wide)
            continue;
        if (row.wide == Wide::No && wide)
            continue;
        return &row;
    }
    return nullptr;
}

}  // namespace

uint32_t IIGetDescriptor(IIAPI_GETDESCRPARM *descr, void *stmtHandle, ErrorList *list)
{
    descr->gd_genParm.gp_callback = nullptr;
    descr->gd_genParm.gp_closure = nullptr;
    descr->gd_stmtHandle = stmtHandle;
    descr->gd_descriptorCount = 0;
    descr->gd_descriptor = nullptr;
    IIapi_getDescriptor(descr);
    return IIWait(&descr->gd_genParm, list);
}

void IIDescr2Column(const AgentConn *conn, const IIAPI_DESCRIPTOR &d, ColumnInfo &col)
{
    // Names are the application's narrow text, like any text it reads.
    const char *name = d.ds_columnName ? d.ds_columnName : "(unknown)";
    col.baseColumn = d.ds_columnName ? s_strdup(d.ds_columnName) : nullptr;
    if (IINarrowIsCodePage()) {
        col.name[IIFromServerText(name, std::strlen(name), col.name, kColumnInfoNameMax)] = '\0';
        if (col.baseColumn) {
            const size_t n = std::strlen(col.baseColumn);
            col.baseColumn[IIFromServerText(col.baseColumn, n, col.baseColumn, n)] = '\0';
        }
    } else {
        std::strncpy(col.name, name, kColumnInfoNameMax);
        col.name[kColumnInfoNameMax] = '\0';
    }
    col.nullable = d.ds_nullable == 1 ? 1 : 0;
    const int16_t type = d.ds_dataType == IIAPI_LTXT_TYPE ? static_cast<int16_t>(IIAPI_TXT_TYPE) : d.ds_dataType;
    col.ingresType = type;

    const bool wide = conn && conn->unicodeClient;
    const int32_t L = d.ds_length;
    const DescrRow *row = FindRow(type, L, wide);
    if (!row && (type == IIAPI_INT_TYPE || type == IIAPI_FLT_TYPE)) {
        log_printf(LOG_LEVEL_ERROR, __FILE__, __LINE__,
                   type == IIAPI_INT_TYPE ? "unknown INT length %d" : "unknown FLT length %d", L);
        return;
    }
    if (!row) {
        log_printf(LOG_LEVEL_ERROR, __FILE__, __LINE__, "unknown data type %d", type);
        row = &kUnknownRow;
    }
    const Dims dims = row->dims(L, d.ds_precision, d.ds_scale, conn ? static_cast<int32_t>(conn->charBytes) : 1);
    col.sqlType = row->sqlType;
    if (type == IIAPI_INT_TYPE && L == 8 && conn && conn->options.jet)
        col.sqlType = SQL_NUMERIC;
    col.columnSize = dims.size;
    col.decimalDigits = dims.digits;
    col.displaySize = dims.display;
    col.datasetType = row->ctype;
    col.datasetLength = dims.width;
}

uint32_t IIDescr2ColumnInfo(AgentStmt *stmt, int32_t kind, const IIAPI_GETDESCRPARM *descr,
                            ColumnInfo **out, uint16_t *count)
{
    *out = nullptr;
    *count = 0;
    if (kind != IIAPI_QT_QUERY && kind != IIAPI_QT_EXEC_PROCEDURE)
        return kAgOk;
    const int n = descr->gd_descriptorCount > 0 ? descr->gd_descriptorCount : 0;
    const bool returnValue = kind == IIAPI_QT_EXEC_PROCEDURE && (stmt->flags & kStmtProcReturn);
    const int total = n + (returnValue ? 1 : 0);
    auto *cols = static_cast<ColumnInfo *>(s_alloc(total > 0 ? total : 1, sizeof(ColumnInfo)));
    int first = 0;
    if (returnValue) {
        ColumnInfo &ret = cols[0];
        std::strcpy(ret.name, "iiret");
        ret.ingresType = IIAPI_INT_TYPE;
        ret.sqlType = SQL_INTEGER;
        ret.nullable = 0;
        ret.columnSize = 10;
        ret.decimalDigits = 0;
        ret.displaySize = 11;
        ret.datasetType = CTYPE_SLONG;
        ret.datasetLength = 4;
        first = 1;
    }
    for (int i = 0; i < n; ++i)
        IIDescr2Column(stmt->conn, descr->gd_descriptor[i], cols[first + i]);
    *out = cols;
    *count = static_cast<uint16_t>(total);
    return kAgOk;
}

void IIRememberDescriptors(AgentStmt *stmt, const IIAPI_GETDESCRPARM *descr)
{
    const int n = descr->gd_descriptorCount > 0 ? descr->gd_descriptorCount : 0;
    stmt->describedFrom.assign(descr->gd_descriptor, descr->gd_descriptor + n);
    for (auto &d : stmt->describedFrom)
        d.ds_columnName = nullptr;
}

void IIRedescribeOpenResult(AgentStmt *stmt)
{
    const IIAPI_GETDESCRPARM &open = stmt->resultDescr;
    if (!open.gd_descriptor || open.gd_descriptorCount != static_cast<int>(stmt->describedFrom.size()) ||
        stmt->describedFrom.size() != stmt->columnCount)
        return;
    for (size_t i = 0; i < stmt->describedFrom.size(); ++i) {
        const IIAPI_DESCRIPTOR &now = open.gd_descriptor[i];
        IIAPI_DESCRIPTOR &was = stmt->describedFrom[i];
        if (now.ds_dataType == was.ds_dataType && now.ds_length == was.ds_length &&
            now.ds_precision == was.ds_precision && now.ds_scale == was.ds_scale &&
            now.ds_nullable == was.ds_nullable)
            continue;
        AgentStmtDescriptionChanged(stmt);
        ColumnInfo fresh{};
        IIDescr2Column(stmt->conn, now, fresh);
        std::free(fresh.baseColumn);
        ColumnInfo &col = stmt->columns[i];
        col.ingresType = fresh.ingresType;
        col.sqlType = fresh.sqlType;
        col.nullable = fresh.nullable;
        col.columnSize = fresh.columnSize;
        col.decimalDigits = fresh.decimalDigits;
        col.displaySize = fresh.displaySize;
        col.datasetType = fresh.datasetType;
        col.datasetLength = fresh.datasetLength;
        was = now;
        was.ds_columnName = nullptr;
    }
}
