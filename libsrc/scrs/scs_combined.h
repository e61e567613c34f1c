// The cursor library's combined slots (one call for several steps, built
// from the layer's own entries so that they behave as the steps made one by
// one), more results, and the wrappers of the catalog slots.
#pragma once

#include "shared/optable.h"

#include <cstdint>

// One statement of a batch: its text (NULL for the first entry: the
// statement's prepared text), parameter types and parameter rows (or NULL).
struct BatchEntry {
    const char *sql;
    uint16_t typeCount;
    const ParamType *types;
    Dataset *params;
};

// Writes the combined and catalog entries into the layer's table.
void SCS_InstallCombined(OpTable &table);

// The capability text of the connection: "001.005:" and twelve digits
// telling what the layers below offer.
uint32_t SCS_CapabilityString(uint32_t conn, void *buffer, uint16_t size, uint16_t *length);

uint32_t SCS_Execute2(uint32_t stmt, const char *sql, Dataset *params, uint16_t typeCount,
                      const ParamType *types);
uint32_t SCS_Execute2Named(uint32_t stmt, const char *sql, Dataset *params, uint16_t typeCount,
                           const NamedParamType *types);
uint32_t SCS_SetNamedParamTypes(uint32_t stmt, uint16_t count, const NamedParamType *types);
uint32_t SCS_MoreResults(uint32_t stmt);

// Allocates a statement with the cursor type and concurrency and prepares
// the text (when given).  A failed prepare frees the statement and leaves
// its messages on the connection.
uint32_t SCS_AllocPrepare(uint32_t conn, const char *sql, uint32_t concurrency, uint32_t cursorType,
                          uint32_t *stmt);

// Prepare (text given), parameters, execute, then the descriptions of the
// result and of the parameters and the row count.  80 (output parameter
// values waiting) counts as success and is returned.
uint32_t SCS_ExecDescribe(uint32_t stmt, const char *sql, Dataset *params, uint16_t typeCount,
                          const ParamType *types, uint32_t *rowsetSize, uint16_t *columnCount,
                          ColumnInfo **columns, uint16_t *paramCount, ColumnInfo **paramInfo,
                          uint32_t *rowCount);
uint32_t SCS_ExecDescribeEx(uint32_t stmt, const char *sql, Dataset *params, uint16_t typeCount,
                            const ParamType *types, uint32_t *rowsetSize, uint16_t *columnCount,
                            ColumnInfo **columns, uint16_t *paramCount, ColumnInfo **paramInfo,
                            uint16_t *attrCount, TypedValue **attrs, uint32_t *rowCount);

// The result columns as a describe-only fetch shows them.
uint32_t SCS_DescribeColsByFetch(uint32_t stmt, uint16_t *count, ColumnInfo **cols, Dataset *rows);

// A scrolling fetch that sets aside long values over 60000 bytes (their
// cells come back marked "not fetched") for SCS_GetScrollLongData, which
// hands them out in pieces.
uint32_t SCS_FetchScrollLong(uint32_t stmt, Rowset **rowset, uint32_t row, uint32_t *fetched,
                             uint32_t *total, uint16_t orientation);
uint32_t SCS_GetScrollLongData(uint32_t stmt, uint32_t column, uint32_t row, uint32_t maximum, void *data,
                               uint32_t *length, uint32_t *typeCode, uint32_t *left);

// Runs a batch of statements without results; a SELECT, or a call that
// returns rows, stops it with 162.
uint32_t SCS_ExecBatch(uint32_t stmt, uint16_t count, BatchEntry *entries, uint16_t *done,
                       uint32_t *rowCounts);
