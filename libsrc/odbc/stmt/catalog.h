// The core's side of the ten catalog functions.
//
// The database layer produces each catalog result in its own slot
// (DRV_DDTables to DRV_DDColumnPrivileges) and leaves it open on the agent
// statement, to be described and fetched like any result.  The core's part
// is the same for all ten: close the statement's cursor, check the lengths
// of the name arguments, copy the names (without one pair of surrounding
// quotes, "%" or the empty text for an omitted one), trace them, call the
// slot and leave the statement holding the result.  SQLTables also turns
// its table-type argument into a quoted list and applies the data source's
// IncludeViews and IncludeAll settings.
//
// Runs under the connection's lock.
#pragma once

#include "odbc/common/call_args.h"

#include <sql.h>

struct Stmt;

SQLRETURN ColumnPrivilegesImpl(Stmt *stmt, CatalogArgs<4> &a);
SQLRETURN ColumnsImpl(Stmt *stmt, CatalogArgs<4> &a);
SQLRETURN ForeignKeysImpl(Stmt *stmt, CatalogArgs<6> &a);
SQLRETURN PrimaryKeysImpl(Stmt *stmt, CatalogArgs<3> &a);
SQLRETURN ProcedureColumnsImpl(Stmt *stmt, CatalogArgs<4> &a);
SQLRETURN ProceduresImpl(Stmt *stmt, CatalogArgs<3> &a);
SQLRETURN SpecialColumnsImpl(Stmt *stmt, SpecialColumnsCallArgs &a);
SQLRETURN StatisticsImpl(Stmt *stmt, StatisticsCallArgs &a);
SQLRETURN TablePrivilegesImpl(Stmt *stmt, CatalogArgs<3> &a);
SQLRETURN TablesImpl(Stmt *stmt, CatalogArgs<4> &a);

// A table-type argument as a quoted list: "TABLE, VIEW" and "'TABLE','VIEW'"
// both give 'TABLE','VIEW'; the empty text stays empty; a text beginning
// with '%' gives "%"; NULL gives nullptr.  A new string (malloc), or
// nullptr when memory runs out.
char *TableTypeList(const char *text);
