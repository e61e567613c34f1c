// The parameter describer and the column lookup before the statement
// analysis exists: every analysis succeeds with no probes and no column is
// known, which leaves the agent's descriptions as they are.

#include "scrs/scs_describe.h"

#include <cstdlib>
#include <cstring>

void SCS_ParamDescInit(SCS_PARAMDESC *ctx, const char *defaultType)
{
    *ctx = SCS_PARAMDESC{};
    ctx->kind = -1;
    ctx->defaultType = defaultType;
}

void SCS_ParamDescFree(SCS_PARAMDESC *ctx)
{
    for (int32_t i = 0; i < ctx->probeCount; ++i)
        std::free(ctx->probes[i]);
    std::free(ctx->probes);
    ctx->probes = nullptr;
    ctx->probeCount = 0;
    std::free(ctx->markers);
    ctx->markers = nullptr;
    std::free(ctx->text);
    ctx->text = nullptr;
    ctx->kind = -1;
    ctx->flags = 0;
    ctx->described = 0;
}

uint32_t SCS_ParamDescAnalyse(SCS_PARAMDESC *ctx, const char *sql)
{
    SCS_ParamDescFree(ctx);
    if (!sql)
        return 0;
    while (*sql == ' ' || *sql == '\t' || *sql == '\n' || *sql == '\r')
        ++sql;
    ctx->text = strdup(sql);
    if (!ctx->text)
        return 16;
    ctx->kind = 0;
    return 0;
}

uint32_t SCS_GetColAttrs(SCS_CURSOR *, uint32_t, ColumnInfo *, uint16_t, uint16_t, uint16_t,
                         TypedValue *)
{
    return 0;
}
