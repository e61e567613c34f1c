// Column and parameter bindings of a statement.
//
// A bound column (`BoundColumn`) records where SQLBindCol asked a result
// column to go; the statement keeps one node per column number in the order
// the columns were first bound.  A parameter binding (`BoundParam`) records
// where a parameter's value, length and indicator live; the statement keeps
// them in an array indexed by parameter number - 1, each with the compact
// `ParamType` that the database layer is told.  Both bindings are mirrored
// into the statement's current application descriptor (ARD or APD), type,
// pointers and buffer length alike, so that a descriptor made current again
// binds the same buffers with the same lengths.
//
// Data at execution collects values per row in part arrays: a part count, an
// array of separately allocated value parts and an array of their lengths.
//
// Everything here runs under the connection's lock.  Cores return internal
// error codes; the Impl functions ODBC return codes.
#pragma once

#include "odbc/common/call_args.h"

#include <sql.h>

#include <cstdint>

struct Stmt;
struct ParamType;
struct DescRecord;

struct BoundColumn {
    uint16_t column;        // 0 is the bookmark column
    int16_t cType;          // SQL_C_* of the application buffer
    uint16_t scale;         // decimal digits of an output parameter's binding
    void *data;             // the application buffer
    int64_t bufferLength;   // its length in bytes
    int64_t *lengthPtr;     // receives the length of the data
    int64_t *indicatorPtr;  // receives SQL_NULL_DATA for a NULL value
    uint64_t partCount;     // entries of the two part arrays
    uint8_t **parts;        // per-row value parts gathered for data at execution
    uint64_t *partLengths;  // byte length of each part
    uint16_t record;        // an output parameter's own APD record (its
                            // `column` numbers it among the outputs)
};

struct BoundColumnNode {
    BoundColumnNode *next;
    BoundColumn col;
};

struct BoundParam {
    uint16_t number;        // 1 to 1024; 0 in a slot never bound
    int16_t cType;          // never SQL_C_DEFAULT once stored
    int64_t elementSize;    // octets of one value; -3 for character, wide and binary
    int16_t sqlType;
    uint64_t columnSize;
    int16_t decimalDigits;
    void *value;            // ParameterValuePtr
    int64_t *lengthPtr;     // octet length or length/indicator per parameter set
    int64_t *indicatorPtr;  // indicator per parameter set
    int64_t bufferLength;   // BufferLength; 0 for SQLSetParam
    int16_t paramType;      // SQL_PARAM_INPUT 1, INPUT_OUTPUT 2, OUTPUT 4
    uint64_t partCount;     // parameter sets whose values can be collected
    uint8_t **parts;        // one collected value per parameter set, or NULL
    uint64_t *partLengths;  // byte length of each collected value
};

inline constexpr uint16_t kMaxParams = 1024;

// The collected length of a parameter set whose value SQLPutData made NULL.
inline constexpr uint64_t kPartNull = ~uint64_t{0};

// --- lookups -------------------------------------------------------------

// The statement's binding of column n, or nullptr when it is not bound.
BoundColumn *StmtBoundColumnGet(uint16_t n, Stmt *stmt);
// Parameter slot n (from 1), or nullptr when n is not within the slots the
// statement has allocated.  A slot never bound is all zero.
BoundParam *StmtBoundParamGet(int32_t n, Stmt *stmt);

// --- column binding ------------------------------------------------------

// The body of SQLBindCol: binds (a data pointer) or unbinds (NULL) column
// `column`, one pointer serving as length and indicator, and mirrors the
// binding into the current ARD.  An internal error code, also stored as
// the statement's error code.
uint32_t StmtBindCol(Stmt *stmt, uint16_t column, int16_t cType, void *data, int64_t length,
                     int64_t *pointer);
// As StmtBindCol with separate length and indicator pointers: a descriptor
// that holds both gives each its own place.
uint32_t StmtBindColPointers(Stmt *stmt, uint16_t column, int16_t cType, void *data,
                             int64_t length, int64_t *lengthPtr, int64_t *indicatorPtr);
// Adds the binding or replaces the one of the same column in place; 0, or
// -1 with 16 (S1001) on the statement.
int32_t BoundColumnSet(Stmt *stmt, const BoundColumn &column);
// Drops the binding of `column` (its part arrays included); 0.
uint32_t BoundColumnRemove(Stmt *stmt, uint16_t column);
SQLRETURN BindColImpl(Stmt *stmt, BindColArgs &a);

// Where row `row` (from 0) of a rowset goes for a bound column: the
// binding with its data, length and indicator pointers moved by the ARD's
// bind offset (its value now; none when the offset pointer is NULL) and by
// `row` times the row's stride.  Row-wise the stride is the structure's
// size; column-wise it is a value's size for the data (the C type's size
// for a fixed-size C type, SQL_C_DEFAULT resolved by the column's SQL type,
// whatever the buffer length; the buffer length otherwise) and 8 bytes for
// lengths and indicators.  The bound column itself never moves.
BoundColumn BoundColumnAtRow(Stmt *stmt, const BoundColumn &column, uint32_t row);

// The same places for the columns of one row in turn: the row, the ARD's
// bind offset and the bind type, read once for the row (BoundRowOf), and
// each column's three pointers moved by them (BoundColumnPlacesAt), without
// a copy of the binding.
struct BoundRow {
    uint32_t row;
    int64_t offset;
    uint64_t bindType;
};
struct BoundPlaces {
    void *data;
    int64_t *lengthPtr;
    int64_t *indicatorPtr;
};
BoundRow BoundRowOf(const Stmt *stmt, uint32_t row);
// A column-wise value's octets (the stride of BoundColumnAtRow).
uint64_t BoundValueStride(Stmt *stmt, const BoundColumn &column);

inline BoundPlaces BoundColumnPlacesAt(Stmt *stmt, const BoundRow &at, const BoundColumn &column)
{
    int64_t dataStep = 0;
    int64_t lengthStep = 0;
    if (at.row != 0) {
        dataStep = static_cast<int64_t>(uint64_t{at.row} *
                                        (at.bindType != 0 ? at.bindType : BoundValueStride(stmt, column)));
        lengthStep = static_cast<int64_t>(uint64_t{at.row} * (at.bindType != 0 ? at.bindType : sizeof(int64_t)));
    }
    const auto moved = [](auto *p, int64_t bytes) {
        return p ? reinterpret_cast<decltype(p)>(reinterpret_cast<uint8_t *>(p) + bytes) : nullptr;
    };
    return {moved(column.data, at.offset + dataStep), moved(column.lengthPtr, at.offset + lengthStep),
            moved(column.indicatorPtr, at.offset + lengthStep)};
}

// --- parameter binding ---------------------------------------------------

// Binds parameter `number` and mirrors it into the current APD and the IPD
// (both extended when needed).  An ODBC return code; the internal code is on
// the statement.
SQLRETURN BindParameterCore(Stmt *stmt, uint16_t number, int16_t paramType, int16_t cType,
                            int16_t sqlType, uint64_t columnSize, int16_t decimalDigits,
                            void *value, int64_t bufferLength, int64_t *lengthPtr,
                            int64_t *indicatorPtr);
// The column size and decimal digits an IPD record holds for its SQL type,
// as BindParameterCore mirrors them there.
void IpdSizes(const DescRecord &rec, uint64_t *columnSize, int16_t *decimalDigits);
// Stores a parameter record in its slot (growing the slots) and its
// ParamType, clearing the types-sent flag when the types changed.
SQLRETURN StmtBindParam(Stmt *stmt, const BoundParam &record);
// Slot n loses its data pointer: the parameter is no longer bound to a
// buffer.  Nothing when there is no such slot.
void StmtParamUnbind(Stmt *stmt, int32_t n);
// Parameter n is no longer described (its APD record was deleted): slot n
// and its ParamType go back to zero, as after a reset of the parameters.
// Nothing when there is no such slot.
void StmtParamDelete(Stmt *stmt, int32_t n);
// Parameter n's IPD record was deleted: the slot keeps its buffers but its
// SQL type, size, digits and direction are those of a new record.
void StmtParamTypesClear(Stmt *stmt, int32_t n);
// Whether slot n holds a binding (a zero slot has no C type); nullptr
// counts as no binding.
inline bool BoundParamHeld(const BoundParam *slot) { return slot && slot->cType != 0; }
// Rebuilds slot n's ParamType after one of its type fields changed in
// place; clears the types-sent flag when it differs.
void StmtParamTypeSync(Stmt *stmt, int32_t n);
SQLRETURN BindParameterImpl(Stmt *stmt, BindParameterArgs &a);
// The ODBC 1 binding: an input parameter whose value, length and indicator
// share one pointer; no SQL_C_NUMERIC or interval C types.
SQLRETURN SetParamImpl(Stmt *stmt, SetParamArgs &a);
SQLRETURN ParamOptionsImpl(Stmt *stmt, ParamOptionsArgs &a);
// The description of a parameter of the prepared statement.
SQLRETURN DescribeParamImpl(Stmt *stmt, DescribeParamArgs &a);

// --- part arrays ---------------------------------------------------------

// Frees every non-NULL part of the first `count`, both arrays, and sets
// both array pointers to NULL.
void StmtPartsFree(uint8_t ***parts, uint64_t count, uint64_t **lengths);
// New zeroed part arrays of paramset-size entries for every parameter
// binding (slots never bound have none); 0, or 16 (S1001) at the first
// failure.
uint32_t StmtAllocParamPieces(Stmt *stmt);
// Frees the values collected in parts for an earlier execution, keeping
// whatever arrays there are and allocating none: an execution that takes
// no value at execution time reads no parts.
void StmtClearParamPieces(Stmt *stmt);
// The same for every bound column, sized by the larger of the pending
// SetPos row and the rowset size.
uint32_t StmtAllocColumnPieces(Stmt *stmt);
