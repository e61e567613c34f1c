// Dynamic and mixed cursors: key windows found by seeks.
//
// Neither cursor holds the keys of its whole result.  A dynamic cursor finds
// the keys of each rowset anew with a seek from the boundary keys of the
// rowset before it (the first and last key row of the window) and reads the
// rows by those keys; a mixed cursor finds a window of keyset-size keys the
// same way and moves its rowsets inside that window until they leave it.
//
// The key window lives in the keyset (KSD::keys, window base 0, one status
// per window row); the boundary keys of the last window found are the
// object's seek work.  Everything runs on the statement's own calls, which
// the core serialises per connection.  Results are internal error codes
// (scs_object.h).
#pragma once

#include "scrs/scs_object.h"

#include <cstdint>

// Reads the key window the orientation asks for, relative to the current
// one: FIRST and LAST the first and last window of the result, NEXT and
// PRIOR the one after and before it, RELATIVE the window that starts
// `offset` rows from the current window's first row.  The window is
// keyset-size rows long for a mixed cursor and rowset-size rows for a
// dynamic one, in the order of the statement.  82 when the seek finds no
// rows (the window is then empty).  *crossing (when given) tells how a move
// backwards met the start of the result.
struct ScsCrossing {
    // The move wanted rows before the first row of the result: the window
    // then begins at the first row and is short.
    bool crossed = false;
    // With `crossed`, for PRIOR and RELATIVE: no row lay before the first
    // row of the window the move counted from (that window began the
    // result).
    bool fromFirst = false;
    // With `crossed`: the seek read the whole first window of the result on
    // its way, and the window is that one (no seek of FIRST needed).
    bool firstWindow = false;
    // With `crossed`, where the seek learnt it: the rows before the first
    // row of the window the move counted from (-1: not known).
    int64_t before = -1;
};
uint32_t KS_SeekWindow(ScsObject *object, uint16_t orientation, int32_t offset, ScsCrossing *crossing = nullptr);

// The boundary keys of the window just read: a two-row dataset (first and
// last row of the window) with every column the seek selected, in *out
// (replacing what it held); the columns past the keys are then removed from
// the window itself.
uint32_t scs_p_WindowBoundaryKeys(ScsObject *object, Dataset **out);

// One seek and read of a dynamic cursor's rowset, tried again from the same
// place while rows vanish between the seek and the read; 101 after the third
// short read.  The offset is used only with RELATIVE.  With `firstOnly`, a
// window whose seek met the start of the result is read only when it is the
// first window and the move did not start from it (crossing->firstWindow
// without fromFirst); else the rowset stays empty.
uint32_t scs_p_DynamicWindowFetch(ScsObject *object, uint16_t orientation, int32_t offset, Rowset *rowset,
                                  ScsCrossing *crossing = nullptr, bool firstOnly = false);

// Forgets the key window and its boundary, so that the first fetch after an
// execute seeks in the new result and reads its rows with a refetch prepared
// anew.  Nothing for other cursor types, whose keyset the execute builds.
void scs_p_WindowReset(ScsObject *object);

// The steps the engines are built from.  Tests of the engines' arithmetic
// put a model of a table in their place; nullptr puts the real ones back.
struct ScsWindowSteps {
    // KS_SeekWindow.
    uint32_t (*seek)(ScsObject *object, uint16_t orientation, int32_t offset, ScsCrossing *crossing);
    // Every row of the key window into the rowset, each at the place of its
    // key; *found gets the rows found.
    uint32_t (*readWindow)(ScsObject *object, Rowset *rowset, uint32_t *found);
    // scs_p_KeysetFetch with the index of the rowset's first row in the window.
    uint32_t (*keysetFetch)(ScsObject *object, Rowset *rowset, int32_t index);
};
void scs_p_SetWindowSteps(const ScsWindowSteps *steps);
