// Reading the database layer's type information on behalf of the core.
//
// The descriptor field reader needs the type name of an SQL type and the
// prefix and suffix that enclose its literals.  `TypeInfoValueGet` asks the
// database layer for its data-type rows of that type on a hidden statement
// of the connection and reads one character column of the first row.
#pragma once

#include <sql.h>

#include <cstdint>

struct Conn;

// Column `column` (1 TYPE_NAME, 4 LITERAL_PREFIX, 5 LITERAL_SUFFIX) of the
// first type-information row of `sqlType`, as narrow text into `target` of
// `bufferLength` bytes; *length (when given) gets its full length.
// SQL_SUCCESS (for a NULL value *length is SQL_NULL_DATA),
// SQL_SUCCESS_WITH_INFO (cut), SQL_NO_DATA (no row for the type) or SQL_ERROR (08003 on an unconnected connection, or the
// code of the failed statement allocation on the connection).  Runs under
// the connection's lock; the hidden statement never reaches the busy mark.
SQLRETURN TypeInfoValueGet(Conn *conn, uint16_t column, int16_t sqlType, char *target,
                           int64_t bufferLength, int64_t *length);
