// Parsing one SQL statement into a parse tree.
//
// The scanner (sql_scanner.l) and the parser (sql_grammar.y) keep their
// state in process-wide variables, so every parse of the process runs under
// one mutex, the parse mutex; SQL_ParseStatement takes it.  Regeneration of
// the tree does not need it (see sql_regen.h).
//
// A parse returns the statement node: its type is the statement kind (74
// SELECT, 18/19 positioned/searched DELETE, 28 INSERT, 96/97 positioned/
// searched UPDATE, 61 procedure-call escape, 0 any other statement).  The
// inner nodes' texts are "" until the tree is regenerated.
#pragma once

#include <mutex>

struct PT_NODE;

// The parse mutex.  It exists from first use on, so statements can be
// parsed without a connection.
std::mutex &SQL_ParseMutex();

// What one parse leaves.  Everything is owned by the caller.
struct SQL_PARSE_RESULT {
    PT_NODE *root;        // statement node; NULL after a failed parse
    char *errorContext;   // after an error: the text consumed since the last statement
                          // keyword followed by "^" (malloc'ed); else NULL
    char *errorMessage;   // "syntax error", "memory exhausted" or "Unterminated string
                          // literal." (malloc'ed); NULL when no error was reported
};

// Parses the NUL-terminated statement `sql` under the parse mutex.  Returns
// 0 when it was accepted, 1 after a syntax error, 2 when the parser ran out
// of stack or memory.  The result's fields are overwritten (not freed
// first).  A failed parse frees the nodes it built: root is then NULL.  A
// message may be present after a successful parse too (an unterminated
// string literal skipped by the scanner).
int SQL_ParseStatement(const char *sql, SQL_PARSE_RESULT *result);

// Frees the tree (with its texts) and the strings of a result and clears it.
void SQL_ParseResultFree(SQL_PARSE_RESULT *result);

// --- the interface between the generated parser and the scanner -----------
// (called only under the parse mutex)

// The parser (sql_grammar.y): 0 accepted, 1 syntax error, 2 out of stack or
// memory.  Each node-building production stores its node in scsql_root.
int scsql_parse();
extern PT_NODE *scsql_root;

// The scanner's side of the interface is in sql_scanner.h.
