// The parameter dataset: the application's bound parameter buffers turned
// into one dataset for the database layer.
//
// Before an execute the core reads every parameter set of every input and
// input-output parameter out of the application's buffers (column-wise or
// row-wise binding, moved by the binding offset, with length and indicator
// buffers) and builds one dataset: a row per parameter set that is not
// ignored, a column per parameter that is not output-only.  All sets go down
// in one call, so each column's cell type and width are fixed once, from the
// parameter's types and the longest value over all sets, before any cell is
// written: a NULL, an empty or a data-at-execution cell never changes how the
// other cells of its column are read.
//
// Also here: the direction of a parameter, the mapping of C types to dataset
// cell types, and the two adaptations of the parameter types that some
// database layers need (narrow text only, parameter names).
//
// Runs under the connection's lock, inside the execute path.
#pragma once

#include <cstdint>

struct Stmt;
struct Desc;
struct Dataset;
struct BoundParam;
struct ParamType;
struct NamedParamType;

enum class ParamDir { Input, Output, InputOutput };

// A length that asks for the value at execution: SQL_DATA_AT_EXEC, or
// SQL_LEN_DATA_AT_EXEC(n) for any n.
constexpr bool LengthIsDataAtExec(int64_t length) { return length == -2 || length < -99; }

// Direction of parameter i (from 0): output when its description is named
// "*O", or "*U" and bound as SQL_PARAM_OUTPUT; input-output for "*B", or
// "*U" bound as SQL_PARAM_INPUT_OUTPUT; input otherwise.
ParamDir ParamDirection(const Stmt *stmt, uint16_t i);
// Whether parameter i (from 0) is a procedure's input parameter with a
// default of its own, which SQL_DEFAULT_PARAM leaves out of the call.
bool TakesDefault(const Stmt *stmt, uint16_t i);

// The value of the current APD's binding offset (0 without a pointer).
int64_t ParamBindOffset(const Stmt *stmt);

// Length and indicator of parameter set r, read under the APD's binding
// (row-wise of `rowSize` bytes, else column-wise) moved by `offset`.  Without
// a length pointer the length is the element size; without an indicator
// pointer the indicator is 0.
struct ParamCell {
    int64_t length;
    int64_t indicator;
};
ParamCell ParamCellRead(const BoundParam &p, uint32_t r, uint64_t rowSize, int64_t offset);

// Where parameter set r lies in a binding's buffers under the same rules:
// the value, length and indicator pointers moved to it (a NULL pointer
// stays NULL).
struct ParamSetPlace {
    void *value;
    int64_t *lengthPtr;
    int64_t *indicatorPtr;
};
ParamSetPlace ParamSetAt(const BoundParam &p, uint32_t r, uint64_t rowSize, int64_t offset);

// The stride of one value under column-wise binding: the buffer length
// for character and binary values (the column size, doubled for wide text,
// when the buffer length is 0), else the element size.
int64_t ParamBufferLength(const BoundParam &p);

// Dataset cell type of a C type, and its width through `width` (0 for the
// variable-length kinds).
uint32_t CTypeToRowType(int16_t cType, uint32_t *width);

// Wide SQL and C types become their narrow counterparts, in place.
void ParamTypesToNarrow(ParamType *types, uint16_t count);

// New records carrying `types` and the names of the IPD's records 1 to
// count (a name only where the record is named); nullptr when memory runs
// out.  NamedParamTypesFree frees the names and the array.
NamedParamType *NamedParamTypesBuild(const ParamType *types, uint16_t count, Desc *ipd);
void NamedParamTypesFree(NamedParamType *records, uint16_t count);

// Which form of data at execution the dataset carries: values the driver
// collected (kDriverSide), or a mark (indicator 0xFFFE) for each value the
// database layer will ask for itself (kLayerSide).
enum class ParamValues { kDriverSide, kLayerSide };

// Builds the parameter dataset of the first `n` parameters and the first
// `sets` parameter sets into `out` (an empty record).  0; 16 (S1001) when
// it cannot be allocated; 25 (S1090) when a value is too long to be sent,
// the code of a value that cannot be sent (22007 for a date escape that is
// no date, ...): then *param is the number of the parameter at fault (else
// 0).  A set's values are checked whatever sets follow it, so the sets
// before the first one that fails build alone.
uint32_t ParamDatasetBuild(Stmt *stmt, uint16_t n, ParamValues form, Dataset *out, uint16_t *param, uint32_t sets);
