// Entry points of handle allocation and release, environment attributes,
// transactions and SQLCancel.
#include "odbc/api/export.h"

using namespace api;

// Turns each call on an environment, connection, statement or descriptor handle into a request to
// the shared dispatcher. The arguments go into a small struct on the stack, which is passed on
// with a kCall descriptor and, except when an environment is allocated, the handle the call works
// on. The dispatcher's return code goes back to the application unchanged. SQLCancel takes its own
// path through CancelStatement. Where a handle type is given, a switch picks the descriptor and
// answers SQL_INVALID_HANDLE for a type it doesn't know.
VNX_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle,
                                            SQLHANDLE *OutputHandle)
{
    AllocHandleArgs a{OutputHandle};
    switch (HandleType) {
    case SQL_HANDLE_ENV:
        // An environment has no parent, so InputHandle is ignored here. The other three types pass
        // it on as the handle to allocate under.
        return CallODBC(kCallAllocHandleEnv, a);
    case SQL_HANDLE_DBC:
        return CallODBC(kCallAllocHandleDbc, InputHandle, a);
    case SQL_HANDLE_STMT:
        return CallODBC(kCallAllocHandleStmt, InputHandle, a);
    case SQL_HANDLE_DESC:
        return CallODBC(kCallAllocHandleDesc, InputHandle, a);
    default:
        // Nothing has been dispatched at this point, so *OutputHandle still holds whatever the
        // caller had in it.
        return SQL_INVALID_HANDLE;
    }
}

VNX_EXPORT SQLRETURN SQL_API SQLAllocEnv(SQLHENV *EnvironmentHandle)
{
    AllocArgs a{EnvironmentHandle};
    return CallODBC(kCallAllocEnv, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLAllocConnect(SQLHENV EnvironmentHandle, SQLHDBC *ConnectionHandle)
{
    AllocArgs a{ConnectionHandle};
    return CallODBC(kCallAllocConnect, EnvironmentHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLAllocStmt(SQLHDBC ConnectionHandle, SQLHSTMT *StatementHandle)
{
    AllocArgs a{StatementHandle};
    return CallODBC(kCallAllocStmt, ConnectionHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle)
{
    // The struct is empty-initialised because the handle travels as a separate argument; the
    // descriptor alone says which kind is being freed.
    FreeHandleArgs a{};
    switch (HandleType) {
    case SQL_HANDLE_ENV:
        return CallODBC(kCallFreeHandleEnv, Handle, a);
    case SQL_HANDLE_DBC:
        return CallODBC(kCallFreeHandleDbc, Handle, a);
    case SQL_HANDLE_STMT:
        return CallODBC(kCallFreeHandleStmt, Handle, a);
    case SQL_HANDLE_DESC:
        return CallODBC(kCallFreeHandleDesc, Handle, a);
    default:
        return SQL_INVALID_HANDLE;
    }
}

VNX_EXPORT SQLRETURN SQL_API SQLFreeEnv(SQLHENV EnvironmentHandle)
{
    FreeHandleArgs a{};
    return CallODBC(kCallFreeEnv, EnvironmentHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLFreeConnect(SQLHDBC ConnectionHandle)
{
    FreeHandleArgs a{};
    return CallODBC(kCallFreeConnect, ConnectionHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option)
{
    // Option is passed on unchecked. In ODBC it chooses between closing the cursor, dropping the
    // bindings and freeing the statement itself.
    FreeStmtArgs a{Option};
    return CallStatement(kCallFreeStmt, StatementHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle)
{
    // Shares the argument struct of the free calls, so only kCallDisconnect tells the dispatcher
    // that the connection is to be closed and not freed.
    FreeHandleArgs a{};
    return CallODBC(kCallDisconnect, ConnectionHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT StatementHandle)
{
    // ODBC allows a cancel from another thread while a call on the same statement is still
    // running, unlike the ordinary calls that go through a descriptor.
    return CancelStatement(StatementHandle);
}

VNX_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute,
                                           SQLPOINTER Value, SQLINTEGER StringLength)
{
    SetEnvAttrArgs a{Attribute, Value, StringLength};
    return CallODBC(kCallSetEnvAttr, EnvironmentHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute,
                                           SQLPOINTER Value, SQLINTEGER BufferLength,
                                           SQLINTEGER *StringLength)
{
    GetEnvAttrArgs a{Attribute, Value, BufferLength, StringLength};
    return CallODBC(kCallGetEnvAttr, EnvironmentHandle, a);
}

// A valid connection handle decides for itself; otherwise the environment's
// descriptor gets the environment handle (the dispatcher refuses an invalid
// one).
VNX_EXPORT SQLRETURN SQL_API SQLTransact(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle,
                                         SQLUSMALLINT CompletionType)
{
    TransactArgs a{CompletionType};
    // The null test comes first, so HandleIsLive is asked only about a real pointer. With a live
    // connection EnvironmentHandle is not looked at.
    if (ConnectionHandle && HandleIsLive(HandleKind::Dbc, ConnectionHandle))
        return CallODBC(kCallTransactDbc, ConnectionHandle, a);
    return CallODBC(kCallTransactEnv, EnvironmentHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle,
                                        SQLSMALLINT CompletionType)
{
    // The cast lets both transaction calls share TransactArgs. SQL_COMMIT (0) and SQL_ROLLBACK (1)
    // keep their values, while a negative such as -1 arrives as 65535.
    TransactArgs a{static_cast<SQLUSMALLINT>(CompletionType)};
    switch (HandleType) {
    case SQL_HANDLE_ENV:
        // Liveness is asked for the kind named by HandleType, before any dispatch, so a null or
        // dead handle ends here.
        if (!Handle || !HandleIsLive(HandleKind::Env, Handle))
            return SQL_INVALID_HANDLE;
        return CallODBC(kCallTransactEnv, Handle, a);
    case SQL_HANDLE_DBC:
        if (!Handle || !HandleIsLive(HandleKind::Dbc, Handle))
            return SQL_INVALID_HANDLE;
        return CallODBC(kCallTransactDbc, Handle, a);
    // A statement or a descriptor is not a handle the call takes: a valid
    // one is told so (HY092); the dispatcher refuses an invalid one.
    case SQL_HANDLE_STMT:
        return CallODBC(kCallTransactStmt, Handle, a);
    case SQL_HANDLE_DESC:
        return CallODBC(kCallTransactDesc, Handle, a);
    default:
        return SQL_INVALID_HANDLE;
    }
}
