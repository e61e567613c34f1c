// The catalog functions: SQLTables, SQLColumns and the others as queries on
// the Ingres system catalogs.
//
// Each slot quotes its name arguments, expands one of the catalog templates
// (sql_template.h) into SQL, prepares and executes it on the given agent
// statement like an application statement, then gives some result columns
// the ODBC types and, where Ingres values must become ODBC values (type
// codes and names, "YES"/"NO", table types, privileges), installs a row
// fix-up that ING_Fetch runs on every block of fetched rows.  The result is
// read through the ordinary fetch slot.
//
// Every argument reaches the SQL as a quoted literal: its single quotes
// doubled, and, in a Unicode session, converted to the session's character
// set first (a name that cannot be converted matches nothing).
#pragma once

#include "drv_ingii/statement.h"
#include "shared/optable.h"

#include <cstdint>
#include <optional>
#include <string>

// A catalog function that needs its rows rewritten stores a RowFixup
// (statement.h) in AgentStmt::rowFixup after its execute.

// The ten catalog slots (25 to 34).  Each returns 0, 21 for an unknown
// statement handle, 43 for a catalog enumeration (DRV_DDTables), or the
// code of the prepare or execute, whose messages are in the statement's
// list.
uint32_t ING_DDColumnPrivileges(uint32_t stmt, const char **names);
uint32_t ING_DDColumns(uint32_t stmt, const char **names);
uint32_t ING_DDForeignKeys(uint32_t stmt, const char **names);
uint32_t ING_DDPrimaryKeys(uint32_t stmt, const char **names);
uint32_t ING_DDProcedureColumns(uint32_t stmt, const char **names);
uint32_t ING_DDProcedures(uint32_t stmt, const char **names);
uint32_t ING_DDSpecialColumns(uint32_t stmt, const SpecialColumnsArgs *args);
uint32_t ING_DDStatistics(uint32_t stmt, const StatisticsArgs *args);
uint32_t ING_DDTablePrivileges(uint32_t stmt, const char **names);
uint32_t ING_DDTables(uint32_t stmt, const char **names);

// The ProcedureColumns result (the same columns and fix-up as
// DRV_DDProcedureColumns) for exactly one procedure: owner and name are
// compared with '=', never as LIKE patterns, so a '_' or '%' in them matches
// only itself.  An empty or NULL owner means any owner.  This is the lookup
// that describes the parameters of a procedure call after its prepare.
uint32_t ProcedureParamColumns(uint32_t stmt, const char *owner, const char *procedure);

// A name argument as it enters the SQL of a catalog query: a malloc'ed copy
// with every single quote doubled; NULL for NULL.
char *_quote_arg(const char *s);
// The same in a Unicode session, after the conversion of the UTF-8 name
// into the session's character set; NULL for NULL and for a name that
// cannot be converted.
char *_quote_arg_unicode(const char *s);
// The Ingres table-type codes ('UT', 'UV', 'ST', 'SV', comma-separated) of
// an ODBC table-type list whose items are quoted ('TABLE', 'VIEW', 'SYSTEM
// TABLE', 'SYSTEM VIEW'); "" when no item is one of them, nullopt for
// NULL.  Only these constant codes reach the SQL, never the list itself.
std::optional<std::string> _table_type_codes(const char *list);
