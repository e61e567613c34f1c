// The agent's handle tables as the fuzz targets see them: empty.  The
// translator and the error lists only look handles up in the slots that
// serve an application's connection, which no fuzz target calls; the real
// tables would bring the whole agent and the OpenAPI library along.  The
// driver's form, which the export layer gives, is the Unicode driver's.
#include "drv_ingii/env.h"
#include "drv_ingii/session.h"
#include "shared/form.h"

#include <mutex>

std::mutex &AgentMutex()
{
    static std::mutex mutex;
    return mutex;
}

AgentEnv *AgentFindServer(uint32_t) { return nullptr; }
AgentConn *AgentFindConn(uint32_t) { return nullptr; }
AgentStmt *AgentFindStmt(uint32_t) { return nullptr; }

// Only a handle found above names a session whose timeout could be named.
void IINameTimeout(AgentConn *, ErrorList *) {}

const DriverForm &ThisDriverForm()
{
    static constexpr DriverForm form{true, "fuzz", "fuzz"};
    return form;
}
