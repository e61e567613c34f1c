// Connection options (SQLSetConnectOption, SQLGetConnectOption, ODBC 2) and
// connection attributes (SQLSetConnectAttr, SQLGetConnectAttr, ODBC 3).
//
// Two workers carry the logic, one per direction: the option
// implementations themselves.  The attribute implementations filter the
// attribute numbers, adapt string lengths and call the workers.  Some
// settings live on the connection, some are handed to the database layer as
// information codes, the ODBC 2 statement options become the connection's
// statement defaults and are pushed to every existing statement, and
// SQL_ATTR_ENLIST_IN_DTC enlists the connection in a DTC transaction.
//
// Text values carry the character form of their entry point: UTF-16 from the
// wide forms ('W'), narrow text from the others ('A').  The database layer
// gets UTF-8 ('W') or the text unchanged ('A'); the connection keeps its
// copies of the translation library, the current catalog and the
// application name in the process code page.  Everything runs under the
// connection's lock.
#pragma once

#include "odbc/common/call_args.h"

#include <cstdint>

struct Conn;

// Driver-specific connection attributes.
enum : uint32_t {
    kAttrResetConnection = 116,  // SQL_ATTR_RESET_CONNECTION (ODBC 3.8)
    kAttrApplicationName = 1051,
    kAttrEnlistInDtc = 1207,
    kAttrConnectionDead = 1209,
    kAttrFailoverCallback = 1280,
    kAttrFailoverContext = 1281,
};

// Longest text an option returns, without its terminator: ODBC's
// SQL_MAX_OPTION_STRING_LENGTH, the size an ODBC 2 application provides.
inline constexpr size_t kOptionTextMax = 256;

SQLRETURN SetConnectOptionImpl(Conn *conn, SetConnectOptionArgs &a);
SQLRETURN GetConnectOptionImpl(Conn *conn, GetConnectOptionArgs &a);
SQLRETURN SetConnectAttrImpl(Conn *conn, SetAttrArgs &a);
SQLRETURN GetConnectAttrImpl(Conn *conn, GetAttrArgs &a);
