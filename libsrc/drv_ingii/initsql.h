// The initial SQL file of a data source: statements run on every new
// session of the data source, just before the connect returns.
//
// The file is read line by line.  Blank lines and lines whose first
// non-blank character is '#' are skipped; a statement runs when a line ends
// in ';' (the ';' removed) and may span lines, which are joined by single
// blanks.  Results and errors of the statements are not reported, and a
// missing file does not fail the connect; a session that a statement finds
// lost (or given up at the end of the login's time) does.
#pragma once

#include <cstdint>
#include <string>

struct AgentConn;
struct ErrorList;

// The file name opened for `name`: ".sql" is appended when the last path
// component has no extension (a '.' that is not its first character).
std::string InitialSqlFileName(const char *name);

// Runs the file on the connection's session: 0 when the whole file was read
// and every statement ended with ';', -1 when the file could not be opened or
// its last statement was left open (that statement is not run).  When the
// session is lost (a statement or its commit fails with 08S01, 08007 or a
// timeout) the file stops there: `*sessionLost` (when given) becomes the
// failure's code, whose messages are left on the connection; it is 0
// otherwise.
int32_t _run_initial_sql(AgentConn *conn, const char *name, uint32_t *sessionLost = nullptr);

// Whether the messages of a request show the session itself gone: the link
// lost (08S01, 08007) or, while the login's time bounds every request, that
// time run out (S1T00).
bool AgentSessionLost(const ErrorList *list);
