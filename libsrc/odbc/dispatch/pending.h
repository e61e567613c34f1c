// The implementation of calls whose behaviour is not built yet: the call is
// dispatched like any other (handle checks, locks, trace) and answers IM001,
// "Driver does not support this function", on its handle.
#pragma once

#include "odbc/connect/conn.h"
#include "odbc/connect/env.h"
#include "odbc/desc/desc.h"
#include "odbc/stmt/stmt.h"
#include "shared/sqlstate.h"

#include <sql.h>

inline void SetObjectError(Envr *o, uint32_t code) { o->ev_error = code; }
inline void SetObjectError(Conn *o, uint32_t code) { o->cn_error = code; }
inline void SetObjectError(Stmt *o, uint32_t code) { o->st_error = code; }
inline void SetObjectError(Desc *o, uint32_t code) { o->dc_error = code; }

template <class Obj, class Args>
SQLRETURN PendingImpl(Obj *object, Args &)
{
    SetObjectError(object, kErrNotSupported);
    return SQL_ERROR;
}
