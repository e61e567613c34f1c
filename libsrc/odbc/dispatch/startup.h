// Library start-up and shut-down.
//
// On this platform process attach and detach are the library's constructor
// and destructor.  A load cannot be refused: when start-up fails the core
// stays uninitialised and every dispatched call returns SQL_ERROR.  The
// destructor runs at process exit, possibly while application threads are
// still inside the driver; it never waits long for the global lock and never
// destroys a lock that such a thread may hold.
#pragma once

#include "shared/optable.h"

#include <atomic>
#include <cstdint>

namespace startup_detail {
extern std::atomic<bool> g_coreInitialised;
}

// Whether the core is up (between `CoreInit` and `CoreShutdown`); asked on
// every call.
inline bool CoreInitialised() { return startup_detail::g_coreInitialised.load(); }

// Process attach: core start-up, the operation-table layers, the ODBC trace
// and the logger's destination in it.  1 on success, 0 when the core could
// not start (after one line on standard error).
int LibraryAttach(void *module);
// Process detach: releases what the application left open, then the logger
// destination, the ODBC trace and the distributed-transaction support.
void LibraryDetach();
// The last step of the detach: the shut-down of the XA switch and of the DTC
// support, a layer above the core, which registers it when the library is
// loaded (shared/layers.h).
void SetLibraryDetachHook(int (*hook)());

// The core start-up: handle tables and the initialised flag; 0, or -1.
int CoreInit();
// The core shut-down: environments newest first (stopping at the first with
// a connection in a call), then the handle tables; 0.
int CoreShutdown();

// 0 when the system is supported (always, on this platform).
int SystemCheck();

// The message-box owner: -2 shows boxes without an owner window (the
// default), nullptr is quiet mode, in which nothing is shown.
void *MessageBoxOwner();
void SetMessageBoxOwner(void *owner);
inline void *const kNoOwnerWindow = reinterpret_cast<void *>(intptr_t{-2});

// A message box becomes one line on standard error: "caption: text".  With a
// NULL owner nothing is shown and the result is 0; otherwise 1 (OK).
int ShowMessageBox(void *ignored, const char *text, const char *caption, unsigned style);
// `ShowMessageBox` with the library's caption (string 1).
int ShowErrorBox(const char *text, unsigned style);

// The library's string resources; "" for an id it does not carry.
const char *LoadStringResource(unsigned id);

// The process-wide operation-table holder filled at attach.
const OpTableRef &ProcessOpTableRef();
