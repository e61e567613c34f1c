// The cursor library's operation-table layer.
//
// The layer copies the agent's table once per process and will replace the
// slots that give forward-only Ingres results scrolling; until those slots
// exist it forwards everything, so the stack already has its final shape.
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
        g_lowerRef = ref;
    }
    ref.table = &g_layerTable;
}

const OpTableRef &SCS_LowerRef() { return g_lowerRef; }
