// The cursor library's operation-table layer.
//
// The layer copies the agent's table once per process and replaces the
// slots that turn forward-only Ingres results into rowsets (scs_fetch.cpp);
// everything else it forwards, so the stack already has its final shape.
#include "scrs/sc_s.h"

namespace {

OpTable g_layerTable;
OpTableRef g_lowerRef;

}  // namespace

void SCS_Init(OpTableRef &ref)
{
    // The first call runs at library start-up, before any other thread can
    // be inside the driver; later calls only read the table.
    if (g_lowerRef.table == nullptr) {
        if (const OpTable *lower = OpTableOf(ref))
            g_layerTable = *lower;
        OpSet<OpSlot::DRV_FetchRowset>(g_layerTable, SCS_FetchRowset);
        OpSet<OpSlot::DRV_FetchScroll>(g_layerTable, SCS_FetchScroll);
        g_lowerRef = ref;
    }
    ref.table = &g_layerTable;
}

const OpTableRef &SCS_LowerRef() { return g_lowerRef; }
