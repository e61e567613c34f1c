// Operations on datasets beyond creating and freeing them.
//
// Inserting, copying, appending and reversing rows, comparing rows, cloning,
// reshaping, adding, removing and copying columns, widening fixed-width
// columns to length-prefixed ones, narrowing wide text, cutting values to a
// maximum length and reading one cell.  The cursor library uses most of them
// for its caches, keysets and rowsets; the core narrows the datasets it hands
// to a database layer that takes no wide text.
//
// Rows and columns count from 0.  A cell has a value when its indicator is
// below 0xFFFF; two columns match when their types and widths are equal.
// Copying a long cell copies its block (deep copy) unless the operation
// moves it, in which case the source cell's pointer becomes NULL.  Whether a
// long cell has a block to copy, move or free is decided by its pointer, not
// its indicator: a NULL row may still own a block (widening gives every row
// one), and a block must never end up shared by two cells.
//
// Results: 0, 15 (S1000) for invalid arguments (NULL pointers, indexes out
// of range, layouts that do not match), 16 (S1001) when memory is exhausted.
#pragma once

#include "shared/dataset.h"

#include <cstdint>

// Inserts an empty row (zeroed cells, indicators 0xFFFF) at `pos`, moving
// the rows from `pos` on down by one.  Needs a spare allocated row, a column
// in use and pos <= rowsInUse; 15 otherwise.
uint32_t DatasetInsertRow(Dataset *ds, uint32_t pos);

// *equal = 1 when row i of a and row j of b hold the same bytes in every
// column (long values by length and content; indicators not compared).
// 15 for a row out of range, differing column counts or a column mismatch.
uint32_t DatasetRowsEqual(const Dataset *a, uint32_t i, const Dataset *b, uint32_t j,
                          uint32_t *equal);

// A new heap record holding a deep copy of the source's rows in use (rows
// allocated = rows in use) in *out.  16, with nothing stored, on failure.
uint32_t DatasetClone(Dataset **out, const Dataset *src);

// Copies row j of src over row i of dst, or appends it when i >= dst's rows
// in use (within dst's allocated rows).  With `move` non-zero long blocks
// move out of the source.
uint32_t DatasetCopyRow(Dataset *dst, Dataset *src, uint32_t i, uint32_t j, uint32_t move);

// Appends all rows of src to dst (same layout); long blocks move out of src.
// Afterwards dst has exactly as many rows allocated as in use.  All or
// nothing: on 16 both datasets are as they were.
uint32_t DatasetAppend(Dataset *dst, Dataset *src);

// dst's columns become src's columns followed by its own; src's columns give
// up their storage.  Equal rows in use are required.
uint32_t DatasetMergeColumns(Dataset *dst, Dataset *src);

// Makes *holder (emptied and reused, or newly allocated) an empty dataset
// with the model's columns, types and widths and `rows` rows allocated.
uint32_t DatasetReshape(Dataset **holder, const Dataset *model, uint32_t rows);

// Replaces *holder by a new heap record with its rows in reverse order; the
// old record is freed.  On failure the old dataset stays.
uint32_t DatasetReverse(Dataset **holder);

// Frees column k and moves the later columns down one place.
uint32_t DatasetRemoveColumn(Dataset *ds, uint16_t k);

uint32_t DatasetColumnType(const Dataset *ds, uint16_t k, uint32_t *type, uint32_t *width);

// Inserts a column of the given type and width at place k, with storage for
// the dataset's allocated rows.  On 16 the dataset keeps its columns.
uint32_t DatasetInsertColumn(Dataset *ds, uint16_t k, uint32_t type, uint32_t width);

// Rebuilds dst's column k as a deep copy of src's column m.  dst must have no
// rows in use or as many as src.
uint32_t DatasetCopyColumn(Dataset *dst, const Dataset *src, uint16_t k, uint16_t m);

// Makes column k able to hold values of length n (bytes; characters for wide
// text): CTYPE_CHR, CTYPE_BIN and CTYPE_WCHR become the 32-bit-prefixed
// types, prefixed and terminated types get wider cells, long types get value
// blocks of at least n bytes.  With `measure` a fixed text's length is taken
// up to its terminator, else it is the full old width.
uint32_t DatasetWidenColumn(Dataset *ds, uint16_t k, uint64_t n, uint32_t measure);

// The value of a cell in place, without prefix or terminator: *value and
// *bytes (a long cell without a block: NULL and 0).  False, with NULL and 0,
// for a NULL cell.  The row must be allocated.
bool DatasetCellValue(const Coldata &col, uint32_t row, const uint8_t **value, size_t *bytes);
// The value of a cell of an integer of at most 32 bits (CTYPE_STINY,
// CTYPE_SSHORT, CTYPE_SLONG, CTYPE_ULONG) into *value; false for another
// type.  The cell's indicator is not looked at.
bool DatasetCellInteger(const Coldata &col, uint32_t row, int64_t *value);

// Copies the value of a cell (without prefix or terminator) into out,
// at most *length bytes, and sets *length to the bytes copied (0 for NULL).
uint32_t DatasetGetCell(const Dataset *ds, uint32_t row, uint16_t column, void *out,
                        uint32_t *length);

// Converts the wide text columns to narrow text in place, through the
// process code page one byte a character (a UTF-8 page keeps ASCII only,
// '?' for the rest): CTYPE_WCHR and CTYPE_WVCHR become CTYPE_VCHR,
// CTYPE_WLVCHR becomes CTYPE_LVCHR, CTYPE_WVCHR4 becomes CTYPE_VCHR4.
uint32_t DatasetToNarrow(Dataset *ds);

// Cuts every text and byte-string value to at most maxLength bytes
// (characters for wide text), widening fixed-width columns first.
uint32_t DatasetTruncate(Dataset *ds, uint32_t maxLength);
