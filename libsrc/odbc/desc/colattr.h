// Column attributes and column description: SQLColAttribute (ODBC 3),
// SQLColAttributes (ODBC 2) and SQLDescribeCol.
//
// All three read the statement's result column descriptions; the attributes
// the database layer may override come from the statement's attribute table
// (when the connection takes extended descriptions), and a few ODBC 3
// fields are read from the statement's IRD through the descriptor field
// reader.  `ColAttributesGet`, the ODBC 2 reader, is the core; SQLColAttribute
// maps the ODBC 3 field identifiers onto it or onto the IRD.  Numeric
// attributes are written as 64-bit values.  Errors are recorded on the
// statement.
#pragma once

#include "odbc/common/call_args.h"

#include <sql.h>

#include <cstdint>

struct ColumnInfo;
struct Stmt;

// SQL_DESC_UPDATABLE of result column `column` (from 1), described by
// `col`: what the database layer's extended description says of it, else
// the description's own updatability, else SQL_ATTR_READWRITE_UNKNOWN.
int64_t ColumnUpdatability(Stmt *stmt, uint16_t column, const ColumnInfo &col);

SQLRETURN ColAttributesGet(Stmt *stmt, uint16_t column, uint16_t identifier, void *text,
                           int16_t bufferLength, int16_t *stringLength, int64_t *numeric,
                           char form);
SQLRETURN ColAttributesImpl(Stmt *stmt, ColAttributeArgs &a);
SQLRETURN ColAttributeImpl(Stmt *stmt, ColAttributeArgs &a);
SQLRETURN DescribeColImpl(Stmt *stmt, DescribeColArgs &a);
