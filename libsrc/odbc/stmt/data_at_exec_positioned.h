// What SQLSetPos and SQLBulkOperations give the data-at-execution calls.
//
// SQLParamData and SQLPutData serve three callers: the execute path, and
// the positioned operations, whose bound-column values may also be given at
// execution (data-at-execution states 2/8 for SQLSetPos, 3/9 for
// SQLBulkOperations).  For those states they walk the bound columns with
// the positioned operation's own search, and resume the operation once
// every value is in.  The positioned operations define these routines.
#pragma once

#include <sql.h>

#include <cstdint>

struct Stmt;
struct BoundColumn;

// 1 when a bound column at or after the statement's data-at-execution
// position (st_daeScanParam: the index in the bound-column list, and
// st_daeScanRow) takes its value at execution, the position left on it;
// else 0 with the position reset.  With a column list only the listed
// columns count.
uint32_t BoundColsNeedData(Stmt *stmt, const uint16_t *columns, uint16_t count);

// SQLSetPos resumed with its kept row and operation once its values are in.
SQLRETURN SetPosV1(Stmt *stmt, uint64_t row, uint16_t operation);

// The C type a bound column's values are in: SQL_C_DEFAULT as the default
// C type of the column's SQL type (the value given at execution of a
// fixed-size one is its whole structure).
int16_t BoundColumnCType(Stmt *stmt, const BoundColumn &bound);

// SQLBulkOperations resumed with its kept operation once its values are in.
SQLRETURN StmtBulkOperations(Stmt *stmt, int16_t operation);

// The end of a SQLSetPos whose values the database layer collected.
SQLRETURN SetPosV2Finish(Stmt *stmt);

// The bound column that the database layer's data-at-execution index names
// for a pending SQLSetPos; nullptr when there is none.
BoundColumn *SetPosV2Column(Stmt *stmt, uint32_t index);
