// Trace files: the ODBC call trace and the XA trace.
//
// Both are switched on by naming a file, in the environment variable
// VNX_DEBUGFILE or else as "DebugFile" in the driver's own section of the
// ODBC driver configuration.  The name may hold macros ($P process id, $T
// time, $U user, $$ a dollar sign); the XA trace goes to the same name with
// "-xa" appended, and the name "stderr" sends every trace to standard error.
// A third kind ("-tpl") has a writer but is opened by nobody.
//
// The trace level is the switch every call site tests before it formats
// anything: 0 no stream open, 1 the streams are standard error, 2 the
// streams are files the driver opened.  Writes and the closing of a stream
// run under the trace lock, so lines of different threads never interleave
// within a line.  Trace files are private to their owner (util/private_file.h:
// never opened through a symbolic link, created 0600, an existing file of
// another user or with a wider mode refused or narrowed), and no secret (a
// password) is ever written to them.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

enum class TraceKind : int { Odbc = 0, Xa = 1, Tpl = 2 };

// Non-zero while any trace stream is open.  Read inline: every call of the
// driver and every cell it converts asks it.
extern std::atomic<uint32_t> g_traceLevel;
inline uint32_t TraceLevel() { return g_traceLevel.load(std::memory_order_relaxed); }
inline bool TraceOn() { return TraceLevel() != 0; }

// Opens the trace of `kind` when one is configured and it is not open yet.
// Silent on every failure: the driver then runs without that trace.
void DebugFileOpen(TraceKind kind);
// Writes the closing lines and closes the kind's stream (standard error is
// only forgotten).
void DebugFileClose(TraceKind kind);

// One line (a newline is added, the stream flushed) on the ODBC stream.
void DebugLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
// One line on the XA stream, prefixed with the thread id when `withThread`.
void XaLog(int withThread, const char *format, ...) __attribute__((format(printf, 2, 3)));
// XaLog with the arguments in a list: the writer that the core lends the
// layers below it (shared/layers.h, XaTrace).
void XaLogV(int withThread, const char *format, va_list args);
// One line on the third stream, always prefixed with the thread id.
void TplLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The stream of a kind, nullptr while it is closed (the logger's destination
// in the ODBC trace writes to it).
FILE *TraceStream(TraceKind kind);

// The file name of a trace kind built from a configured name: macros
// expanded, "-xa" or "-tpl" appended.
std::string TraceFileName(const std::string &configured, TraceKind kind);

// The id of the calling thread as traced.
unsigned long TraceThreadId();
