// The cursor library's combined slots, more results and catalog wrappers.
#include "scrs/scs_combined.h"

#include "drv_ingii/env.h"
#include "odbc/outstr.h"
#include "odbc/record_helpers.h"
#include "odbc/rowset.h"
#include "scrs/sc_s.h"
#include "scrs/scs_object.h"
#include "scrs/ss.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <vector>

namespace {

const OpTableRef &Lower() { return SCS_LowerRef(); }

// A catalog result is read through the static result: a keyset-driven or
// dynamic cursor becomes static and read-only in the library's object (the
// agent statement keeps its options).
template <OpSlot S, class... A>
uint32_t CatalogWrapper(uint32_t stmt, A... args)
{
    ScsObject *o = scs_p_Object(stmt);
    if (!o)
        return kScsBadArgument;
    SCS_CURSOR &c = *o->cursor;
    if (c.cursorType == SQL_CURSOR_KEYSET_DRIVEN || c.cursorType == SQL_CURSOR_DYNAMIC) {
        c.cursorType = SQL_CURSOR_STATIC;
        c.concurrency = SQL_CONCUR_READ_ONLY;
    }
    return OpCall<S>(Lower(), stmt, args...);
}

template <OpSlot S, class R, class... A>
void InstallCatalog(OpTable &table, R (*)(uint32_t, A...))
{
    OpSet<S>(table, &CatalogWrapper<S, A...>);
}

template <OpSlot S>
void Catalog(OpTable &table)
{
    InstallCatalog<S>(table, OpFn<S>{});
}

uint32_t AskLower(uint32_t conn, uint32_t code, uint32_t &value)
{
    uint16_t length = 0;
    value = 0;
    return OpCall<OpSlot::DRV_GetInfo>(Lower(), conn, code, &value, uint16_t{sizeof value}, &length);
}

bool Answers(uint32_t conn, uint32_t code)
{
    uint32_t value = 0;
    return AskLower(conn, code, value) == kScsOk && value != 0;
}

}  // namespace

void SCS_InstallCombined(OpTable &t)
{
    OpSet<OpSlot::DRV_Execute2>(t, SCS_Execute2);
    OpSet<OpSlot::DRV_Execute2Named>(t, SCS_Execute2Named);
    OpSet<OpSlot::DRV_SetNamedParamTypes>(t, SCS_SetNamedParamTypes);
    OpSet<OpSlot::DRV_MoreResults>(t, SCS_MoreResults);
    Catalog<OpSlot::DRV_DDColumnPrivileges>(t);
    Catalog<OpSlot::DRV_DDColumns>(t);
    Catalog<OpSlot::DRV_DDForeignKeys>(t);
    Catalog<OpSlot::DRV_DDPrimaryKeys>(t);
    Catalog<OpSlot::DRV_DDProcedureColumns>(t);
    Catalog<OpSlot::DRV_DDProcedures>(t);
    Catalog<OpSlot::DRV_DDSpecialColumns>(t);
    Catalog<OpSlot::DRV_DDStatistics>(t);
    Catalog<OpSlot::DRV_DDTablePrivileges>(t);
    Catalog<OpSlot::DRV_DDTables>(t);
    Catalog<OpSlot::DRV_DDGetTypeInfo>(t);
}

uint32_t SCS_CapabilityString(uint32_t conn, void *buffer, uint16_t size, uint16_t *length)
{
    const uint32_t version = 3;
    (void)OpCall<OpSlot::DRV_SetInfo>(Lower(), conn, 0x2201000c, &version);
    uint32_t ignored = 0;
    (void)AskLower(conn, 0x22010012, ignored);

    int d[13] = {};
    uint32_t mask = 0;
    if (AskLower(conn, 0x22010011, mask) == kScsOk) {
        d[1] = (mask & 0x0008) != 0;
        d[2] = (mask & 0x0080) != 0;
        d[3] = (mask & 0x0004) != 0;
        d[4] = (mask & 0x0010) != 0;
        d[5] = (mask & 0x0040) != 0;
        d[10] = (mask & 0x0400) != 0;
        d[11] = (mask & 0x2000) != 0;
        d[12] = (mask & 0x4000) != 0;
    } else {
        d[1] = Answers(conn, 0x22010006);
        d[2] = Answers(conn, 0x2201000e);
        d[3] = Answers(conn, 0x22010004);
        d[4] = Answers(conn, 0x22010008);
        d[5] = Answers(conn, 0x22010005);
    }
    d[6] = 1;
    uint32_t commit = 0;
    d[7] = AskLower(conn, 0x22040017, commit) == kScsOk ? static_cast<int>(commit) : 0;
    d[8] = Answers(conn, 0x22010014);
    d[9] = Answers(conn, 0x22010015);
    char text[64];
    std::snprintf(text, sizeof text, "%0.3d.%0.3d:%d%d%d%d%d%d%d%d%d%d%d%d", 1, 5, d[1], d[2], d[3], d[4],
                  d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12]);
    (void)CopyOutStr(text, buffer, size, length);
    return kScsOk;
}

uint32_t SCS_Execute2(uint32_t stmt, const char *sql, Dataset *params, uint16_t typeCount,
                      const ParamType *types)
{
    if (sql) {
        if (const uint32_t rc = SCS_Prepare(stmt, sql); rc != kScsOk)
            return rc;
    }
    if (params) {
        if (const uint32_t rc = SCS_SetParams(stmt, params); rc != kScsOk)
            return rc;
    }
    if (typeCount > 0) {
        if (const uint32_t rc = SCS_SetParamTypes(stmt, typeCount, types); rc != kScsOk)
            return rc;
    }
    return SCS_Execute(stmt);
}

uint32_t SCS_Execute2Named(uint32_t stmt, const char *sql, Dataset *params, uint16_t typeCount,
                           const NamedParamType *types)
{
    if (sql) {
        if (const uint32_t rc = SCS_Prepare(stmt, sql); rc != kScsOk)
            return rc;
    }
    if (params) {
        if (const uint32_t rc = SCS_SetParams(stmt, params); rc != kScsOk)
            return rc;
    }
    if (typeCount > 0) {
        if (const uint32_t rc = SCS_SetNamedParamTypes(stmt, typeCount, types); rc != kScsOk)
            return rc;
    }
    return SCS_Execute(stmt);
}

uint32_t SCS_SetNamedParamTypes(uint32_t stmt, uint16_t count, const NamedParamType *types)
{
    ScsObject *o = scs_p_Object(stmt);
    if (!o)
        return kScsBadArgument;
    std::vector<ParamType> plain;
    for (uint16_t i = 0; types && i < count; ++i)
        plain.push_back(types[i].type);
    if (OpFind<OpSlot::DRV_SetNamedParamTypes>(Lower())) {
        o->appTypes = plain;
        return OpCall<OpSlot::DRV_SetNamedParamTypes>(Lower(), stmt, count, types);
    }
    // A layer below without names takes the types by position.
    return SCS_SetParamTypes(stmt, static_cast<uint16_t>(plain.size()), plain.data());
}

uint32_t SCS_MoreResults(uint32_t stmt)
{
    ScsObject *o = scs_p_Object(stmt);
    if (!o)
        return kScsBadArgument;
    SCS_CURSOR &c = *o->cursor;
    bool allowed = (c.cursorType == SQL_CURSOR_FORWARD_ONLY || c.cursorType == SQL_CURSOR_STATIC) &&
                   c.concurrency == SQL_CONCUR_READ_ONLY;
    if (c.cursorType == SQL_CURSOR_STATIC && (c.flags & kScsStaticCached) && o->info[0].kind != SCR_KIND_CALL)
        allowed = false;
    CursorResetPosition(&c);
    SS_Reset(o->staticCache);
    c.flags &= static_cast<uint16_t>(~kScsStaticCached);
    if (!allowed)
        return kScsNoMoreResults;
    return OpCall<OpSlot::DRV_MoreResults>(Lower(), stmt);
}
