// The worker-thread layer of the operation table and its XA-mode flag.
#pragma once

#include "drv_ingii/optable.h"

#include <cstdint>

struct TPWorker;

// Per-connection thread-pool context, hung on an agent connection by its
// first XA open.
struct ThreadPool {
    uint32_t use_thread = 0;
    uint32_t xa_mode = 0;
    uint32_t keep = 0;
    TPWorker *worker = nullptr;
};

// Installs the layer over `ref` (which names the cursor library's table).
// 43 (S1C00) for a holder whose type is 0; otherwise the first call copies
// the table below and keeps its holder, and every call points `ref` at the
// layer's table; 0.
uint32_t TP_InstallOpTable(OpTableRef &ref);

// The holder of the layer below, as kept by the first installation.
const OpTableRef &TP_LowerRef();

// XA mode of a connection's context: 21 for a missing context, else 0.
uint32_t TP_SetXaMode(ThreadPool *pool, uint32_t on);
// 0 for a missing context, else its XA mode.
uint32_t TP_GetXaMode(const ThreadPool *pool);

// Global teardown hook; it holds nothing to release.
void TP_Shutdown();
