// Statement options (ODBC 2) and statement attributes (ODBC 3).
//
// `StmtSetOption` stores a classic option in the statement or its cursor
// block and hands most of them to the database layer as the information
// code 0x32030000 | option, reading back what the layer granted when it
// changed the value (01S02).  `StmtGetOption` answers from the stored
// values or asks the layer.  The attribute functions map ODBC 3 attributes
// onto these options, onto descriptor fields of the current ARD, APD, IRD
// and IPD, and onto the statement's descriptor pointers.  SQLSetConnectOption
// pushes statement options to every statement of a connection through
// `StmtSetOption` too.
//
// Integer options and attributes are written back at the full width of
// SQLULEN, as the ODBC headers declare them; only the bookmark of
// SQL_GET_BOOKMARK and the driver's own options are 32-bit values.
//
// Everything runs under the connection's lock.
#pragma once

#include "odbc/common/call_args.h"

#include <sql.h>

#include <cstdint>

struct Stmt;

// The driver statement options that are passed down or stored.
inline constexpr uint16_t kStmtOption1050 = 1050;
inline constexpr uint16_t kStmtOption1052 = 1052;
inline constexpr uint16_t kStmtOption1054 = 1054;
// Told to the layer, never stored: whether the output values of a procedure
// call reached the application (1) or not (0).
inline constexpr uint16_t kStmtOptionOutputsDelivered = 1056;
// Told to the layer, never stored: the call during which a cancel was
// passed down has ended, so a cancel it still holds for that call's next
// request is dropped.
inline constexpr uint16_t kStmtOptionCallEnded = 1057;
// Told to the layer, never stored: the statement prepared next is executed
// at once, nothing asking for its description in between.
inline constexpr uint16_t kStmtOptionDirectExecute = 1059;

// The information code of a statement option.
constexpr uint32_t StmtOptionCode(uint32_t option) { return 0x32030000u | option; }

// ODBC return code: 0, 1 (SQL_SUCCESS_WITH_INFO with 75, 01S02, set) or -1
// (error code set).
SQLRETURN StmtSetOption(Stmt *stmt, uint16_t option, uint64_t value);
// SQL_ATTR_ROW_ARRAY_SIZE (the ARD's array size): the rowset of SQLFetch
// and SQLFetchScroll.  ODBC return code as StmtSetOption's.
SQLRETURN StmtSetRowArraySize(Stmt *stmt, uint64_t value);
// Makes `size` (a value the layer granted) the rowset of the fetch that
// follows, as a change of the rowset size between fetches does.
void StmtUseRowsetSize(Stmt *stmt, uint32_t size);
// ODBC return code; a NULL out pointer writes nothing and succeeds.
SQLRETURN StmtGetOption(Stmt *stmt, uint16_t option, void *out);
// ODBC return code; `form` is the character form of the caller ('A', 'W').
SQLRETURN StmtSetAttr(Stmt *stmt, int32_t attribute, SQLPOINTER value, int32_t length, char form);

SQLRETURN SetStmtOptionImpl(Stmt *stmt, SetStmtOptionArgs &a);
SQLRETURN GetStmtOptionImpl(Stmt *stmt, GetStmtOptionArgs &a);
SQLRETURN SetStmtAttrImpl(Stmt *stmt, SetAttrArgs &a);
SQLRETURN GetStmtAttrImpl(Stmt *stmt, GetStmtAttrArgs &a);
