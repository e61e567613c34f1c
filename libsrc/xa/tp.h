// The worker-thread layer of the operation table.
//
// The layer is the top one of the operation-table stack.  A connection that
// is opened for XA with a worker gets its own thread: from then on the
// connection's XA slots, and its statement work while the agent holds the
// connection in XA mode, run on that thread while the caller waits.  Every
// other call goes straight down on the caller's thread.
#pragma once

#include "shared/optable.h"

#include <atomic>
#include <cstdint>

struct TPWorker;

// Per-connection thread-pool context, hung on an agent connection by its
// first XA open and freed by its disconnect.
struct ThreadPool {
    uint32_t use_thread = 0;     // calls may run on the worker (while the agent
                                 // holds the connection in XA mode, AgentConn::xaMode)
    uint32_t keep = 0;           // a later XA open keeps this context and worker
    TPWorker *worker = nullptr;  // present exactly when use_thread is 1
};

// Installs the layer over `ref` (which names the cursor library's table; the
// stacking calls it as the layer's registered installer, shared/layers.h).
// 43 (S1C00) for a holder whose type is 0; otherwise the first call copies
// the table below and keeps its holder, and every call points `ref` at the
// layer's table; 0.
uint32_t TP_InstallOpTable(OpTableRef &ref);

// The holder of the layer below, as kept by the first installation.
const OpTableRef &TP_LowerRef();
// Puts the layer over another table below (the layer's own table is left as
// it is): lets a test stand a recording table beneath the wrappers.
void TP_SetLowerRef(const OpTableRef &lower);

// Global teardown hook; it holds nothing to release.
void TP_Shutdown();

// The wrappers the layer puts in its table.  Each takes its slot's
// arguments; the XA ones answer X/Open codes.
uint32_t TP_Disconnect(uint32_t conn);
int32_t TP_XaOpen(uint32_t conn, uint32_t useWorker, const char *xaInfo, int32_t rmid,
                  int32_t flags);
