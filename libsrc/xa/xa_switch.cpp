// The XA switch exports and the distributed-transaction shut-down.
//
// Transaction managers find the switch through two exported functions, and
// XA applications reach the ODBC handles of their resource managers through
// two more.  Until the switch is built they answer as a driver without XA
// support would: no switch, no handles, a failure code.
#include "xa/xa_switch.h"

#include "xa/tp.h"

#include <sql.h>

#include <cstdint>

#define VNX_EXPORT extern "C" __attribute__((visibility("default")))

struct xa_switch_t;

namespace {

constexpr int32_t kEFail = static_cast<int32_t>(0x80004005);

}  // namespace

VNX_EXPORT xa_switch_t *vnx_xa_switch(void) { return nullptr; }

VNX_EXPORT int32_t GetXaSwitch(uint32_t /*flags*/, xa_switch_t **out)
{
    if (out)
        *out = nullptr;
    return kEFail;
}

VNX_EXPORT SQLRETURN SQLGetXaEnv(SQLHENV *out)
{
    if (!out)
        return SQL_ERROR;
    *out = nullptr;
    return SQL_ERROR;
}

VNX_EXPORT SQLRETURN SQLGetXaConnect(SQLHDBC *out)
{
    if (!out)
        return SQL_ERROR;
    *out = nullptr;
    return SQL_ERROR;
}

int AgentTerm()
{
    TP_Shutdown();
    return 1;
}
