// The registrations of the higher layers.
#include "shared/layers.h"

#include <atomic>

namespace {

// Written only while the library is loaded or started, before any call.
OpLayerInstaller g_installers[kOpLayerCount] = {};
std::atomic<XaTraceWriter> g_xaTraceWriter{nullptr};

}  // namespace

void OpLayerRegister(OpLayer layer, OpLayerInstaller install)
{
    g_installers[static_cast<unsigned>(layer)] = install;
}

OpLayerInstaller OpLayerInstallerOf(OpLayer layer) { return g_installers[static_cast<unsigned>(layer)]; }

void SetXaTraceWriter(XaTraceWriter writer) { g_xaTraceWriter = writer; }

void XaTrace(int withThread, const char *format, ...)
{
    const XaTraceWriter writer = g_xaTraceWriter.load(std::memory_order_relaxed);
    if (!writer)
        return;
    va_list args;
    va_start(args, format);
    writer(withThread, format, args);
    va_end(args);
}
