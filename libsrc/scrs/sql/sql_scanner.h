// The cursor library's SQL scanner: cuts one statement into the tokens of
// the statement grammar.
//
// All scanner state is process-wide; every function here is called only
// while the cursor library's parse mutex is held.  One parse goes:
//   NameTableInit(); scsql_set_input(sql); scsql_clear_error();
//   scsql_parse(); scsql_restart(); take the error pair; NameTableFree();
//
// A statement the scanner cannot cut faithfully (an unterminated string
// literal, or a character that no token takes, such as the "!" of "a != 1")
// makes scsql_lex return scsql_bad_token(): a code that no grammar rule
// accepts, so the parse ends with "syntax error" instead of going on with
// text silently dropped.
#pragma once

// Next token code (0 at the end of the statement); for the tokens that carry
// a value, sets scsql_lval.text to the text of the token's name-table entry
// (which lives until the name table is freed).
int scsql_lex();

// The scanner's input source: copies up to max unread statement bytes into
// buffer and returns their count, 0 at the end.
int scsql_input(char *buffer, int max);

// Points the input at a NUL-terminated statement (kept by the caller until
// the parse ends) and resets the scanner for it: start condition INITIAL,
// no open escape, empty context.
void scsql_set_input(const char *statement);

// Discards what is left of the statement after a parse.
void scsql_restart();

// Back to statement classification; the parser calls it after a complete
// SELECT, UPDATE, DELETE or INSERT.
void scsql_begin_initial();

// Records an error: the context (the statement from its last statement
// keyword up to the current token, white space normalised) followed by "^",
// and a copy of message.  Replaces the previous pair.
void scsql_error(const char *message);

// Frees the error pair (both NULL afterwards).
void scsql_clear_error();
// The error pair, as malloc'd strings that the caller now owns and frees;
// NULL when there was no error.  The scanner forgets them.
char *scsql_take_error_context();
char *scsql_take_error_message();

// The token code that scsql_lex returns for text it cannot cut into tokens.
int scsql_bad_token();

// The text and length of the token scsql_lex returned last.
char *scsql_get_text();
int scsql_get_leng();
