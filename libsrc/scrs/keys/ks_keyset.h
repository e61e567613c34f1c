// Parameter rows of the statements that name rows by their keys, and the
// matching of returned rows to keys.
//
// The keyset query, the refetch and the key refetch carry the application's
// parameters and, for the refetch, one key group per key row wanted.  Both
// go down as one parameter row whose columns stand in the order of the
// markers in the generated text (KsMarkers, ks_seek.h).  A refetch returns
// each row with its key columns last, so that a row is placed by its key and
// never by the order in which the server returns it.
//
// Results are internal error codes: 0, 15 (missing or inconsistent
// arguments), 16 (memory).
#pragma once

#include "scrs/keys/ks_seek.h"

#include <cstdint>
#include <string>

struct Dataset;

// One parameter row holding n key groups from the key rows first,
// first + 1, ... of `keys`; the groups past the m-th repeat row first + m - 1
// (and never reach beyond the last key row), so a short last block needs no
// other statement text.  Each parameter column keeps its key column's type;
// narrow and wide terminated text is cut to its value plus terminator, and
// fixed-width text gets room for a terminator when `terminatorMark` is set.
// 15 when keys have no columns or rows, out is missing, n or m is 0 or
// n < m; *out is NULL on failure.
uint32_t KS_KeyParams(const Dataset *keys, uint32_t first, uint32_t n, uint32_t m, Dataset **out,
                      uint32_t terminatorMark);

// Fills `row`, a parameter row that KS_KeyParams made for the same key
// columns, with what KS_KeyParams(keys, first, n, m, ..., terminatorMark)
// would make, byte for byte, without allocating.  False, the row untouched,
// when the layouts differ (column count, a type or a width, say for text of
// another length) or a key column is long.
bool KS_RefillKeyParams(const Dataset *keys, uint32_t first, uint32_t n, uint32_t m, Dataset *row,
                        uint32_t terminatorMark);

// The parameter row of a generated statement: the first row of the
// application's parameters `app` (NULL: none) with the key parameters
// `keyRow` (NULL: none) put at their markers' place and the dropped
// application columns left out.  *out is NULL when the row has no column.
uint32_t KS_ComposeParams(const Dataset *keyRow, const Dataset *app, const KsMarkers &markers, Dataset **out);

// The key of row `row` of `rows`, read from its `count` columns from column
// `firstColumn` on, as bytes that two rows share exactly when their key
// values are equal (NULLs equal), whatever the width of their cells.
std::string KS_KeyImage(const Dataset *rows, uint32_t row, uint16_t firstColumn, uint16_t count);

// Whether rows 0 .. n - 1 of `rows` hold the keys of key rows first ..
// first + n - 1 of `keys`, row for row: key column k of `keys` compared
// with column columns[k] of `rows`, equal exactly when their KS_KeyImage
// would be, without building either.  False for rows or columns out of
// range.
bool KS_RowsHoldKeys(const Dataset *rows, const uint16_t *columns, const Dataset *keys, uint32_t first, uint32_t n);
