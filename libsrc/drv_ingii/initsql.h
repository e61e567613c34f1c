// The initial SQL file of a data source: statements run on every new
// session of the data source, just before the connect returns.
//
// The file is read line by line.  Blank lines and lines whose first
// non-blank character is '#' are skipped; a statement runs when a line ends
// in ';' (the ';' removed) and may span lines, which are joined by single
// blanks.  Results and errors of the statements are not reported, and a
// missing file does not fail the connect.
#pragma once

#include <cstdint>
#include <string>

struct AgentConn;

// The file name opened for `name`: ".sql" is appended when the last path
// component has no extension (a '.' that is not its first character).
std::string InitialSqlFileName(const char *name);

// Runs the file on the connection's session: 0 when the whole file was read
// and every statement ended with ';', -1 when the file could not be opened or
// its last statement was left open (that statement is not run).
int32_t _run_initial_sql(AgentConn *conn, const char *name);
