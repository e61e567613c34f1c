// What a higher layer lends the layers below it.
//
// Each layer calls only the layers below it by name (docs/ARCHITECTURE.md,
// "Who may call whom"; scripts/layers checks it).  Where a lower layer needs
// something of a higher one, the higher layer registers it as a function
// pointer (or a small table of them) when the library is loaded: from a
// function marked VNX_REGISTRATION, a constructor of a priority that runs
// before every constructor and static initialiser of default priority, the
// library's start-up among them.  Such a function only stores pointers.
#pragma once

#include <cstdarg>
#include <cstdint>

#define VNX_REGISTRATION __attribute__((constructor(200)))

struct OpTableRef;

// The layers of the operation table above the agent, bottom up.  At the
// stacking (AgentGetOpTableRef) each registered installer is handed the
// holder of the table below: its first call copies that table into the
// layer's own and keeps the holder to call down; every call points the
// holder at the layer's table.
enum class OpLayer : unsigned { CursorLibrary = 0, Worker = 1 };
inline constexpr unsigned kOpLayerCount = 2;
using OpLayerInstaller = void (*)(OpTableRef &ref);
void OpLayerRegister(OpLayer layer, OpLayerInstaller install);
// The installer of a layer, nullptr when none is registered.
OpLayerInstaller OpLayerInstallerOf(OpLayer layer);

// The XA trace, which the core keeps (odbc/common/trace.h): the core sets
// the writer at start-up; before that a line goes nowhere.  The writer
// writes only while the trace is open.
using XaTraceWriter = void (*)(int withThread, const char *format, va_list args);
void SetXaTraceWriter(XaTraceWriter writer);
// One line on the XA trace, prefixed with the thread id when `withThread`.
void XaTrace(int withThread, const char *format, ...) __attribute__((format(printf, 2, 3)));
