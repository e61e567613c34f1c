// SQLDriverConnect and SQLConnect: the connect of an allocated connection.
//
// Both end in one body.  It reads the application's connection string and
// the data sources into a keyword table, decides whether to show the login
// dialog of libvnxdialog, applies the settings to the connection, builds the
// output connection string, runs ConnOpen and returns the output string.
// SQLConnect hands its data-source name, user name and password to the body
// as the values of DSN, UID and PWD directly, never as a connection string,
// so that no character inside them can split a value or add a keyword; it
// never shows the dialog and discards the output string.
//
// Every connect runs under the connect lock, held across the dialog and the
// database connect.  Every copy of the input and of the keyword table is
// wiped on every way out of the body.
#pragma once

#include "odbc/common/call_args.h"

struct Conn;

// Completion modes of SQLDriverConnect; any other value acts as NOPROMPT.
enum : SQLUSMALLINT {
    kDriverNoPrompt = 0,
    kDriverComplete = 1,
    kDriverPrompt = 2,
    kDriverCompleteRequired = 3,
};

// "DriverConnect" and "DriverConnectW": the body under the connect lock.
SQLRETURN DriverConnectImpl(Conn *conn, DriverConnectArgs &a);
// "Connect" and "ConnectW".
SQLRETURN ConnectImpl(Conn *conn, ConnectArgs &a);
// The connect itself; the caller holds the connect lock.  SQL_SUCCESS,
// SQL_SUCCESS_WITH_INFO (output string cut, 01004), SQL_NO_DATA (dialog
// cancelled or failed; the connection is unchanged) or SQL_ERROR.
SQLRETURN DriverConnectBody(Conn *conn, DriverConnectArgs &a);
