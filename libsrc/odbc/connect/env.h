// The environment object: the root of an application's ODBC objects.
//
// It holds the application's ODBC version, the environment attributes, the
// list of its connections and its diagnostics.  All environments of the
// process hang in one list, newest first, which the library's shut-down
// walks to release what the application left open.  Every environment call
// runs under the global lock; the list has no lock of its own.
//
// ODBC version rule: an environment made by SQLAllocEnv keeps version 2, one
// made by SQLAllocHandle is set to 3 before it is opened; afterwards
// SQL_ATTR_ODBC_VERSION may set 2 or 3 (any other value is ignored).
#pragma once

#include "odbc/common/call_args.h"
#include "odbc/common/object_tags.h"
#include "shared/diag_queue.h"
#include "shared/handles.h"

#include <cstdint>

struct Conn;

enum : uint32_t { kEnvFreed = 0, kEnvAllocated = 1, kEnvOpen = 2 };

struct Envr {
    uint32_t ev_tag = kTagEnv;
    uint64_t ev_handle = 0;
    uint32_t ev_error = 0;
    uint32_t ev_state = kEnvAllocated;
    Envr *ev_next = nullptr;           // next (older) environment of the process
    Conn *ev_connections = nullptr;    // newest first
    DiagMessage *ev_messages = nullptr;
    uint32_t ev_number = 0;            // 1 for the first environment of the process
    uint32_t ev_connCounter = 0;
    uint16_t ev_diagRecord = 0;
    uint32_t ev_pooling = 0;
    uint32_t ev_cpMatch = 0;
    uint32_t ev_odbcVersion = 2;
    uint32_t ev_outputNts = 1;
};

// New environment in state 1, linked at the front of the process-wide list;
// nullptr when memory is exhausted.  The caller assigns the handle.
Envr *EnvrAlloc();
// State 1 becomes 2; any other state is left alone.
void EnvrOpen(Envr *env);
// In state 2: closes and releases every connection, then state 1.  A
// connection whose close fails (its disconnect failed, or a transaction
// coordinator still holds it) is not released under its user: it stays
// linked, the environment stays in state 2, and its code is returned (and
// set on the environment).  0 when every connection went.
uint32_t EnvrClose(Envr *env);
// Unlinks, frees the messages, removes the handle and frees the object.
void EnvrFree(Envr *env);
char *EnvrPopMessage(Envr *env, uint32_t *native);
void EnvrPostMessage(Envr *env, const char *text, uint32_t native);

// The newest environment of the process, or nullptr.
Envr *EnvrFirst();

SQLRETURN SetEnvAttrImpl(Envr *env, SetEnvAttrArgs &a);
SQLRETURN GetEnvAttrImpl(Envr *env, GetEnvAttrArgs &a);
