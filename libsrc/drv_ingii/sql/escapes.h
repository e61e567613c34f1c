// ODBC escape translation: the agent's reading of every statement text.
//
// Every text the agent prepares passes through `_parse_sql`, which rewrites
// the ODBC escape sequences ({d ...}, {fn ...}, {oj ...}, {call ...}, and
// the long form --*( ... --*)) into Ingres SQL, counts the parameter
// markers, recognises procedure calls and classifies the statement.  A
// SELECT with more than ten markers goes on to the OR-chain rewrite
// (orchain.h).  The translation is one left-to-right scan; escapes nest and
// are translated inside-out.
//
// An escape the driver cannot translate fails the statement (68, SQLSTATE
// 37000 / 42000) rather than vanishing from it: a statement that silently
// loses a condition or a literal would do something else than the
// application asked.  Nothing is kept between calls, so statements may be
// translated on several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ErrorList;
struct ParsedSql;

// Fills `rec` from `text`: the given text (without its leading white
// space), the translated text, the marker count, the kind (1 SELECT, 2
// INSERT/DELETE/UPDATE, 3 other) and the kParsed* flags (added to those
// already set).  Texts the record held before are freed first.  Returns 0,
// or 68 when an escape cannot be translated: the record is then left
// without texts and, when `errors` is given, the message is added to it.
uint32_t _parse_sql(ParsedSql *rec, const char *text, ErrorList *errors = nullptr);

// The savepoint that a SAVEPOINT, ROLLBACK [WORK] TO [SAVEPOINT] or RELEASE
// [SAVEPOINT] statement names, as the server compares names: a delimited
// name as written between its quotes, any other in lower case.  Empty for
// any other statement or a name that cannot be read.
std::string SavepointNameOf(std::string_view text);

// DRV_NativeSql (slot 17): the translation of `text` copied into `out` (a
// buffer of `outSize` bytes) with the output-string rule: `outLen`
// (optional) gets the length of the whole translation, whatever fits.  21
// for a handle that is not an agent connection, 68 for an untranslatable
// escape (message on the connection's list), 19 when `out` cut the text,
// else 0.
uint32_t ING_NativeSql(uint32_t conn, const char *text, char *out, uint32_t outSize,
                       uint32_t *outLen);
