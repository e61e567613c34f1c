// The worker-thread layer.
//
// It will run the operations of XA-opened connections on their own worker
// thread; until those wrappers exist it copies the table below unchanged,
// so the stack of layers already has its final shape.
#include "xa/tp.h"

namespace {

constexpr uint32_t kDriverNotCapable = 43;

OpTable g_layerTable;
OpTableRef g_lowerRef;
bool g_installed = false;

}  // namespace

uint32_t TP_InstallOpTable(OpTableRef &ref)
{
    if (ref.type == 0)
        return kDriverNotCapable;
    // The first installation runs at library start-up; later ones only
    // repoint the holder, so the table is never rewritten under callers.
    if (!g_installed) {
        if (const OpTable *lower = OpTableOf(ref))
            g_layerTable = *lower;
        g_lowerRef = ref;
        g_installed = true;
    }
    ref.table = &g_layerTable;
    return 0;
}

const OpTableRef &TP_LowerRef() { return g_lowerRef; }

uint32_t TP_SetXaMode(ThreadPool *pool, uint32_t on)
{
    if (!pool)
        return 21;
    pool->xa_mode = on ? 1 : 0;
    return 0;
}

uint32_t TP_GetXaMode(const ThreadPool *pool) { return pool ? pool->xa_mode : 0; }

void TP_Shutdown() {}
