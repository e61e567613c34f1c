// The dataset cache: an arbitrarily long result in bounded memory.
//
// The cursor library keeps every row store that must hold a whole result
// (the static result-set cache, the keyset, the optimistic-concurrency
// values) in one of these.  A fill reads the lower statement to its end in
// blocks of 200 rows into the owner's dataset; while there are at most 5000
// rows they stay there, past that they all move into two temporary cache
// files (scrs/cache/cache_file.h) and from then on the owner's dataset holds one
// window of rows read back from disk.
//
// The owner keeps the rows dataset and the window base: the absolute
// 0-based number of the dataset's first row, 0 before a fill and
// kDscNoWindow when a fill left the rows on disk.  The cache holds only its
// state, its files and the window size.
//
// The cache files are created in $TMPDIR (when it is an absolute path, else
// /tmp) exclusively, never through a symbolic link, readable by the owner
// only, and unlinked at once: nobody else can open them, and they vanish
// when the cache closes them or the process ends.
//
// A cache belongs to one cursor and is used only inside calls on that
// statement, which the driver core serialises per connection.  Results are
// internal error codes: 0, 15 (S1000) for a missing argument, a cache file
// that cannot be created, written or read, and the lower fetch's own codes.
#pragma once

#include "shared/dataset.h"

#include <cstdint>
#include <cstdio>

struct OpTableRef;
struct CacheScratch;

enum : uint32_t {
    kDscClosed = 0,     // no files; the rows, if any, are all in the owner's dataset
    kDscFilesOpen = 1,  // files created, no rows in them yet (during the first spill)
    kDscOnDisk = 2,     // the whole result is in the files; the dataset holds one window
};

inline constexpr uint32_t kDscFetchBlock = 200;
inline constexpr uint32_t kDscSpillThreshold = 5000;  // more rows than this go to disk
inline constexpr uint32_t kDscDefaultWindow = 5000;
inline constexpr uint32_t kDscNoWindow = 0xFFFFFFFF;  // window base: none loaded

struct DSC {
    uint32_t state;
    FILE *dataFile;
    FILE *indexFile;
    uint32_t window;  // rows per window read; grows to twice a larger rowset, never shrinks
    char failure[256];  // why the last fill could not write its rows, "" when it could
    // The buffers of the transfers to and from the files, kept while they
    // are open and reused by every block written and window read.
    CacheScratch *scratch;
};

// State closed, no files, default window.
void DSC_Init(DSC *cache);

// Closes (and so deletes) the files and frees their buffers; state closed.
// The window size stays.
void DSC_Close(DSC *cache);

// Reads the whole result of the lower statement `stmt` through DRV_Fetch
// of the table that `lower` names into the cache and `rows` (emptied
// first).  The number of rows read goes to *total when given.  A cache that
// still has files is closed first: every fill starts from scratch.  When
// the cache files cannot be created the error comes back at once, the rows
// read so far staying in the dataset and *total untouched.  Any other
// failure (of the lower fetch, or of a write to the files) closes the cache
// at once, its files deleted, and empties the dataset; a write's cause goes
// to the diagnostics of the statement read, with 15 (S1000).
uint32_t DSC_Fill(DSC *cache, const OpTableRef *lower, uint32_t stmt, Dataset *rows, uint32_t *total);
// The mark of a row whose value the agent statement's last fetch could not
// deliver (an error of class 22, after which the statement reads on from
// the next row): kIndDateError or kIndValueError, its messages then
// dropped; 0 for any other failure.
uint16_t DSC_ValueError(uint32_t stmt);

// Replaces the dataset's content by at most `window` rows from the files,
// from absolute row `first` on (in the storage the dataset has when it
// holds rows of the files and has room: see cf_Transfer).  15, with the dataset empty, when the cache
// has no rows on disk or the read fails (a first row past the last one too).
uint32_t DSC_ReadWindow(DSC *cache, Dataset *rows, uint32_t first);

// Makes sure the rows `row` .. `row` + n - 1 are in the dataset: nothing to
// do while the rows are all in memory or the loaded window already covers
// them; otherwise a window of max(window, 2n) rows (the window size grows to
// 2n for good) centred on the rowset and clamped at row 0 is read, and the
// owner's *windowBase set to its first row.  Whether the result has that
// many rows is not checked: callers compare with the result's total.
uint32_t DSC_SetWindow(DSC *cache, int32_t row, uint32_t n, uint32_t *windowBase, Dataset *rows);

// DSC_SetWindow for a cursor's rowset, except for a rowset that neither
// overlaps nor adjoins the loaded window (a jump): that one gets a window of
// its own n rows only, since a whole window around a position that the next
// jump leaves again would read many times the rows it uses.  Scrolling on
// from there adjoins the small window and so reads whole windows again.
uint32_t DSC_SetRowsetWindow(DSC *cache, int32_t row, uint32_t n, uint32_t *windowBase, Dataset *rows);
