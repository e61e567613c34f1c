// The static result-set cache: the snapshot behind a static cursor.
//
// On its first fetch a static cursor reads the whole result of the lower
// statement into this cache and from then on serves every rowset from it,
// in any order, without asking the database again.  The cache is a dataset
// cache (scrs/cache/dsc.h) plus the bookkeeping of sequential reading: the
// cursor library's own DRV_Fetch of a static cursor reads the rows in
// order, the static fetch engine reads rowsets at absolute positions.
//
// Each cursor object owns one cache, created with it and freed with it,
// and uses it only inside calls on that statement.  Results are internal
// error codes: 0, 15 (S1000) for a missing argument or a cache file
// failure, 16 (S1001) when memory runs out, and the lower fetch's codes.
#pragma once

#include "scrs/cache/dsc.h"

#include <cstdint>

struct OpTableRef;

inline constexpr int32_t kSsEndReached = -2;  // position: sequential reading is over
inline constexpr int32_t kSsSequential = -1;  // row argument: read at the position

struct SS_RSLTSET {
    Dataset *rows;        // the whole result (up to 5000 rows) or the loaded window
    uint32_t windowBase;  // absolute number of rows' first row; kDscNoWindow: none loaded
    int32_t position;     // next row of sequential reading, or kSsEndReached
    DSC cache;
    uint32_t rowCount;    // rows of the whole result, so that reads past its end stop there
};

// A new cache with an empty rows dataset in *holder.  15 without a holder;
// 16 (holder NULL, nothing left allocated) when memory runs out.
uint32_t SS_Alloc(SS_RSLTSET **holder);

// Empties the rows, closes the dataset cache (deleting its files) and
// rewinds sequential reading.  Nothing for NULL.
void SS_Reset(SS_RSLTSET *cache);

// Resets and frees the cache; the holder becomes NULL.
void SS_Free(SS_RSLTSET **holder);

// Reads the whole result of the lower statement into the cache (reset
// first); the number of rows goes to *rowCount.
uint32_t SS_GetRsltSet(SS_RSLTSET *cache, const OpTableRef *lower, uint32_t stmt, uint32_t *rowCount);

// Copies up to n cached rows, from absolute row `row` on (or from the
// sequential position for kSsSequential), into the dataset *out holds,
// allocating one when the holder is empty.  Rows past the end of the
// result are simply not there: a rowset that starts past it comes back
// with the result's columns and no rows.  A sequential read that copies
// fewer than n rows ends sequential reading; after that, and for n = 0,
// the output is an empty dataset without columns.  On an error the output
// is left empty (and freed when this call allocated it).
uint32_t SS_GetRows(SS_RSLTSET *cache, int32_t row, uint32_t n, Dataset **out);
