// The agent's base operation table and the routine that stacks the layers.
#include "drv_ingii/optable.h"

#include "scrs/sc_s.h"
#include "xa/tp.h"

namespace {

// The agent fills its slots as its modules arrive; an empty slot holds
// nullptr and is never called through `OpCall`.
constexpr OpTable kAgentBaseTable{};

}  // namespace

const OpTable &AgentBaseOpTable() { return kAgentBaseTable; }

uint32_t AgentGetOpTableRef(OpTableRef &ref)
{
    ref.table = &kAgentBaseTable;
    ref.type = kOpTypeOperations;
    SCS_Init(ref);
    // The holder's type is never 0 here, so the worker-thread layer cannot
    // refuse it; its result carries nothing.
    (void)TP_InstallOpTable(ref);
    return 0;
}
