// SQLGetInfo: the core's own answers, the cached answers of the database
// layer, and the writers of an answer into the application's buffer.

#include "odbc/stmt/getinfo.h"

#include "odbc/connect/conn.h"
#include "odbc/connect/env.h"
#include "odbc/desc/bindings_ctypes.h"
#include "shared/optable.h"
#include "shared/outstr.h"
#include "shared/sqlstate.h"
#include "util/codepage.h"
#include "util/utf8.h"

#include <cstdlib>
#include <cstring>
#include <span>

namespace {

// Marks an empty cache slot. A real answer of this value looks empty too and is simply asked for
// again; the same holds for kEmptyShort.
constexpr uint32_t kEmptyNumeric = 0xFFFFFFFFu;
constexpr uint16_t kEmptyShort = 0xFFFF;
constexpr uint32_t kErrInfoRange = 31;  // S1096
constexpr const char *kDriverOdbcVersion = "03.50";
constexpr uint32_t kDtcTransitionCost = SQL_DTC_ENLIST_EXPENSIVE | SQL_DTC_UNENLIST_EXPENSIVE;

SQLSMALLINT *LengthOut(GetInfoArgs &a) { return a.stringLength; }

void StoreLength(GetInfoArgs &a, uint32_t length)
{
    if (SQLSMALLINT *out = LengthOut(a))
        *out = static_cast<SQLSMALLINT>(length);
}

// The length is stored even without a value pointer, and the buffer length is not consulted for
// numbers. memcpy allows an unaligned buffer.
SQLRETURN InfoPutShort(GetInfoArgs &a, uint16_t answer)
{
    if (a.value)
        std::memcpy(a.value, &answer, sizeof answer);
    StoreLength(a, sizeof answer);
    return SQL_SUCCESS;
}

SQLRETURN InfoPutLong(GetInfoArgs &a, uint32_t answer)
{
    if (a.value)
        std::memcpy(a.value, &answer, sizeof answer);
    StoreLength(a, sizeof answer);
    return SQL_SUCCESS;
}

SQLRETURN Truncated(Conn *conn)
{
    conn->cn_error = kErrTruncated;
    return SQL_SUCCESS_WITH_INFO;
}

uint16_t BufferBytes(const GetInfoArgs &a)
{
    return a.bufferLength > 0 ? static_cast<uint16_t>(a.bufferLength) : 0;
}

// The length is stored before the result is judged, so the application receives it also when the
// text was cut.
SQLRETURN InfoPutText(Conn *conn, GetInfoArgs &a, const char *text)
{
    uint16_t length = 0;
    const int32_t rc = CopyOutStrTotal(text, a.value, BufferBytes(a), &length);
    StoreLength(a, length);
    return rc == 0 ? SQL_SUCCESS : Truncated(conn);
}

// The converter counts in UTF-16 units, the application in bytes: a 10-byte buffer is offered as 5
// units, and a count of 4 is stored as 8.
SQLRETURN InfoPutTextW(Conn *conn, GetInfoArgs &a, const char *text)
{
    uint16_t chars = 0;
    const int32_t rc = utf8_to_wide_out(text, static_cast<char16_t *>(a.value), BufferBytes(a) / 2, &chars);
    StoreLength(a, uint32_t{chars} * 2);
    return rc == 0 ? SQL_SUCCESS : Truncated(conn);
}

// The driver's own fixed texts, which pass through the process code page.
SQLRETURN InfoPutTextAnsiW(Conn *conn, GetInfoArgs &a, const char *text)
{
    // Unlike utf8_to_wide_out above, this converter takes and returns bytes, so nothing is halved
    // or doubled.
    uint16_t bytes = 0;
    const int32_t rc = ansi_to_wide_out(text, static_cast<char16_t *>(a.value), BufferBytes(a), &bytes);
    StoreLength(a, bytes);
    return rc == 0 ? SQL_SUCCESS : Truncated(conn);
}

SQLRETURN PutText(Conn *conn, GetInfoArgs &a, const char *text)
{
    return a.form == kFormWide ? InfoPutTextW(conn, a, text) : InfoPutText(conn, a, text);
}

const InfoSlot *Find(std::span<const InfoSlot> table, uint16_t type)
{
    for (const InfoSlot &row : table)
        if (row.type == type)
            return &row;
    return nullptr;
}

enum class InfoKind { Short, Numeric, Text };

// The cache step: the cached answer, or the database layer's (cached when
// the type has a slot), written in the kind of the type.
SQLRETURN AskLayer(Conn *conn, GetInfoArgs &a, InfoKind kind, uint16_t slot)
{
    const uint16_t type = a.infoType;
    uint32_t number = 0;
    char text[kInfoTextBuffer] = {};
    bool cached = false;
    // Slot 0 means that the type is not cached: the layer is asked each time and nothing is stored
    // afterwards.
    if (slot > 0) {
        switch (kind) {
        case InfoKind::Short:
            if (conn->cn_infoShort[slot] != kEmptyShort) {
                number = conn->cn_infoShort[slot];
                cached = true;
            }
            break;
        case InfoKind::Numeric:
            if (conn->cn_infoNumeric[slot] != kEmptyNumeric) {
                number = conn->cn_infoNumeric[slot];
                cached = true;
            }
            break;
        case InfoKind::Text:
            if (const char *t = conn->cn_infoText[slot]) {
                // The buffer starts zeroed and its last byte is left alone, so the copy stays
                // terminated.
                std::strncpy(text, t, sizeof text - 1);
                cached = true;
            }
            break;
        }
    }
    // A cached answer makes no layer call that would set cn_error, so an earlier error is cleared
    // here.
    if (cached) {
        conn->cn_error = 0;
    } else {
        const bool isText = kind == InfoKind::Text;
        // The layer's code joins the kind of answer, text or numeric, with the info type. Short
        // answers are also fetched as 32-bit numbers and narrowed when written.
        const uint32_t code = (isText ? kInfoTextCode : kInfoNumericCode) | type;
        uint16_t length = 0;
        const uint32_t rc =
            isText ? OpCall<OpSlot::DRV_GetInfo>(conn->cn_ops, conn->cn_agentConn, code, text,
                                                 kInfoTextBuffer, &length)
                   : OpCall<OpSlot::DRV_GetInfo>(conn->cn_ops, conn->cn_agentConn, code, &number,
                                                 uint16_t{sizeof number}, &length);
        conn->cn_error = rc;
        // A failure returns before the cache is touched, so the next request asks the layer again.
        if (rc != 0)
            return SQL_ERROR;
        text[sizeof text - 1] = '\0';
    }

    SQLRETURN result;
    switch (kind) {
    case InfoKind::Short:
        result = InfoPutShort(a, static_cast<uint16_t>(number));
        break;
    case InfoKind::Numeric:
        result = InfoPutLong(a, number);
        break;
    default:
        result = PutText(conn, a, text);
        break;
    }
    // Caching comes after the answer is written but uses the full local copy. A text cut by a
    // small buffer is therefore still cached whole, and a retry with a larger buffer needs no
    // layer call. The connection owns the strdup copy; if strdup fails, the null slot just counts
    // as empty.
    if (!cached && slot > 0) {
        switch (kind) {
        case InfoKind::Short:
            conn->cn_infoShort[slot] = static_cast<uint16_t>(number);
            break;
        case InfoKind::Numeric:
            conn->cn_infoNumeric[slot] = number;
            break;
        case InfoKind::Text:
            std::free(conn->cn_infoText[slot]);
            conn->cn_infoText[slot] = strdup(text);
            break;
        }
    }
    return result;
}

// Answers from the layer, which requires an open connection, or from the fixed rule, which does
// not. In the fixed case a type that cannot be converted yields a mask of 0, while a rule with
// sqlType 0 skips that test.
SQLRETURN ConvertAnswer(Conn *conn, GetInfoArgs &a, const ConvertRule &rule)
{
    if (conn->cn_hasConvertInfo) {
        if (conn->cn_state != kConnConnected) {
            conn->cn_error = kErrNotOpen;
            return SQL_ERROR;
        }
        return AskLayer(conn, a, InfoKind::Numeric, rule.slot);
    }
    uint32_t mask = rule.mask;
    if (rule.sqlType != 0 && !InfoCanConvert(conn, rule.sqlType, rule.bit))
        mask = 0;
    // The wide bit is added only to a nonzero mask; otherwise an unsupported conversion would look
    // partly supported to a wide caller.
    if (mask != 0 && a.form == kFormWide)
        mask |= kConvertWide;
    return InfoPutLong(a, mask);
}

}  // namespace

bool InfoCanConvert(Conn *conn, int32_t sqlType, uint32_t bit)
{
    // The table pointer is untyped, so the type tag must match before the cast to TypeConvRow.
    // Without a usable table nothing is convertible.
    if (conn->cn_convs.type != kOpTypeConversions || !conn->cn_convs.table)
        return false;
    // The default C type depends on the ODBC version, taken as 2 when there is no environment. The
    // first row with that C type decides, and a type without a row gives false.
    const uint32_t version = conn->cn_env ? conn->cn_env->ev_odbcVersion : 2;
    const int32_t cType = DefaultCType(sqlType, version);
    const auto *rows = static_cast<const TypeConvRow *>(conn->cn_convs.table);
    for (uint32_t i = 0; i < conn->cn_convs.count; ++i)
        if (rows[i].cType == cType)
            return (rows[i].mask & bit) != 0;
    return false;
}

SQLRETURN GetInfoImpl(Conn *conn, GetInfoArgs &a)
{
    // Checked before the type is looked at, so a negative length is refused for numeric answers
    // too.
    if (a.bufferLength < 0) {
        conn->cn_error = kErrBufferLength;
        return SQL_ERROR;
    }
    const uint16_t type = a.infoType;
    switch (type) {
    case SQL_DATA_SOURCE_NAME:
        return PutText(conn, a, conn->cn_dsn ? conn->cn_dsn : "");
    case SQL_ODBC_API_CONFORMANCE:
        return InfoPutShort(a, SQL_OAC_LEVEL1);
    case SQL_DRIVER_ODBC_VER:
        return a.form == kFormWide ? InfoPutTextAnsiW(conn, a, kDriverOdbcVersion)
                                   : InfoPutText(conn, a, kDriverOdbcVersion);
    case SQL_DTC_TRANSITION_COST:
        return InfoPutLong(a, kDtcTransitionCost);
    default:
        break;
    }
    // These rules come before the connection test because ConvertAnswer makes its own, and only
    // when the layer has to answer.
    for (const ConvertRule &rule : kConvertRules)
        if (rule.type == type)
            return ConvertAnswer(conn, a, rule);

    if (conn->cn_state != kConnConnected) {
        conn->cn_error = kErrNotOpen;
        return SQL_ERROR;
    }
    if (const InfoSlot *row = Find(kInfoShortTypes, type))
        return AskLayer(conn, a, InfoKind::Short, row->slot);
    if (const InfoSlot *row = Find(kInfoNumericTypes, type))
        return AskLayer(conn, a, InfoKind::Numeric, row->slot);
    if (const InfoSlot *row = Find(kInfoTextTypes, type))
        return AskLayer(conn, a, InfoKind::Text, row->slot);
    // A type in none of the tables is refused without asking the layer.
    conn->cn_error = kErrInfoRange;
    return SQL_ERROR;
}
