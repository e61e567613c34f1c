// From the keyword table of a connect to the connection: the pending option
// block, the connection's fields, the option string for the database layer,
// the output connection string and the connect's trace lines.  Runs under
// the connect lock, after the optional login dialog and before ConnOpen.
#pragma once

#include "odbc/connect/conn_keywords.h"
#include "odbc/connect/conn_secret.h"

#include <string>
#include <string_view>

struct Conn;

// Writes the pending `AgentOptions` block and replaces the connection's
// strings, flags, fetch size and (when not set yet) application name.
void ConnApplyOptions(Conn *conn, const ConnOptions &table);

// The data-source name of a connect: DSN, or "Default" when DSN is empty and
// no FILEDSN is given (then empty).
std::string ConnDataSourceName(const ConnOptions &table);

// The option string for the database layer: " -G", " -u", " -P" and " -R"
// followed by GROUP, EFFUID, DBMSPWD and ROLENAME (with "/" and ROLEPWD when
// that is set), in this order and each only when its value is not empty.
// The layer splits the string into words as a command line is split
// (argv_build): every value is put in double quotes, with '"' and '\'
// escaped by a backslash, so that the split gives it back unchanged whatever
// blanks, quotes or option letters it holds.  `forTrace` writes the two
// passwords as "***".
std::string ConnDbOptions(const ConnOptions &table, bool forTrace);

// The output connection string of SQLDriverConnect: the short form
// "DSN=...;UID=...;PWD=...;JET=...;FBS=..." or, when DRIVER has a value, the
// long form that begins "DRIVER={...}".  A value that holds a ';', a brace
// or another character that a reader could take apart is written in braces
// (util/connstr.h), so the string reads back as the same values.  Reads the
// connection and the pending block as ConnApplyOptions left them.
void ConnOutString(const Conn *conn, const ConnOptions &table, SecretString &out);

// The trace lines of a connect (when tracing): the connection string with
// its secrets hidden (`connStr` nullptr: "<null>"), every traced row, and
// the connection's settings.
void ConnTraceSettings(const Conn *conn, const ConnOptions &table, const char *connStr);
