// Internal error codes that statements, bindings and descriptors set by
// name.  The numbers are rows of the SQLSTATE table (sqlstate.h), which also
// names the few codes every object uses (kErrTruncated, kErrSequence, ...).
#pragma once

#include <cstdint>

enum : uint32_t {
    kErrColumnNumber = 17,     // S1002
    kErrProgramType = 18,      // S1003
    kErrCancelled = 20,        // S1008
    kErrDescField = 26,        // S1091: field not available for this descriptor
    kErrParamNumber = 28,      // S1093
    kErrScale = 29,            // S1094
    kErrRowValue = 39,         // S1107
    kErrCursorPosition = 41,   // S1109
    kErrNotCapable = 43,       // S1C00
    kErrRestrictedType = 49,   // 07006
    kErrRightTruncation = 57,  // 22001
    kErrCursorState = 64,      // 24000
    kErrOptionChanged = 75,    // 01S02
    kErrInvalidNow = 93,       // S1011
    kErrDescIndex = 100,       // 07009
    kErrModifyIrd = 132,       // S1016
    kErrPiecesOfFixedValue = 135,  // S1019: non-character and non-binary data sent in pieces
    kErrDefaultParam = 116,    // 07S01
    kErrInvalidCharValue = 121,  // 22018
    kErrConcatNull = 136,      // S1020
    kErrAttrValue = 138,       // S1024
    kErrInconsistentDesc = 137,  // S1021
    kErrPrecisionScale = 140,  // S1104
    kErrSqlType = 163,         // S1004
};
