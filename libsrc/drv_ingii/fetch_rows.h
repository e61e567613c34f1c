// Reading result rows: the fetch slot and the row reader.
//
// OpenAPI hands a long value (long varchar, long nvarchar, long byte) over
// in segments and one column at a time, so a row is read in column groups:
// each long column alone, segment after segment, into one growing buffer
// that then passes to the dataset cell, and every run of other columns
// together, many rows at a time.
#pragma once

#include <cstdint>

struct AgentStmt;
struct Dataset;

// DRV_Fetch (slot 19): up to `rows` rows of the statement's result into
// `out` (an empty dataset the fetch builds, or a dataset that an earlier
// fetch filled, handed back: its storage is refilled when it has this
// result's shape, and freed otherwise; at the end of the result it comes
// back with no rows and its storage).  A procedure call asked for 0
// rows hands over its row of output parameter values.  A result with a long
// column is read one row per call; the columns that the ORDER BY retry
// added are not shown.
uint32_t ING_Fetch(uint32_t stmt, uint16_t rows, Dataset *out);
// ING_Fetch of a statement found already (by a layer above).
uint32_t AgentFetch(AgentStmt *stmt, uint16_t rows, Dataset *out);

// Reads up to `rows` rows (0 is taken as 1) of the started query into the
// dataset built from the statement's descriptions: 0 with the rows read (0
// at the end of the result), or the failure.  A long value fills row 0
// only.
uint32_t _read_longdata(AgentStmt *stmt, uint16_t rows, Dataset *out, uint32_t *returned);

// The long-data buffer's first capacity and its least growth.
inline constexpr uint32_t kLongBufferStep = 32768;
