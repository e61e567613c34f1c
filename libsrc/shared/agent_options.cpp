#include "shared/agent_options.h"

AgentOptions &PendingAgentOptions()
{
    // Zero-initialised, never destroyed: the database layer may take it over
    // from any connect, up to process exit.
    static AgentOptions pending{};
    return pending;
}
