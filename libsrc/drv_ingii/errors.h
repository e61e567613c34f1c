// The agent's error lists.
//
// Every agent handle (the server, each connection, each statement) carries
// an `ErrorList`: a chain of diagnostics, each with a SQLSTATE, a native code
// and a message.  The agent fills it when an operation fails, from its error
// table or from the messages that OpenAPI reports; the cursor library and the
// worker-thread layer add to the same lists.  The core collects them through
// DRV_GetErrors, which hands them over as finished texts
// "[IngresII Server]message[SQLSTATE:xxxxx]" and clears the list.
//
// Internal error codes throughout the agent are row numbers of the error
// table, which is the core's SQLSTATE table itself: one code means the same
// diagnostic in every layer.
//
// Records are malloc'ed; a record owns its SQLSTATE copy.  A list is used
// only by the calls on its handle's connection (which the core serialises),
// except the server's list, which its environment's lock guards.
#pragma once

#include "shared/sqlstate.h"

#include <cstdint>

struct MsgList;

// The agent's error table: the core's SQLSTATE table, row for row.
inline constexpr const auto &ErrorTable = SqlStateTable;

// The codes the agent produces by name.
enum : uint32_t {
    kAgOk = 0,
    kAgNotAnswered = 1,        // IM001: an information item the agent does not answer
    kAgGeneral = 15,           // S1000
    kAgMemory = 16,            // S1001
    kAgTruncated = 19,         // 01004
    kAgCancelled = 20,         // S1008
    kAgBadHandle = 21,         // S1009
    kAgSequence = 22,          // S1010
    kAgNotCapable = 43,        // S1C00
    kAgConnectRejected = 53,   // 08004
    kAgLinkFailure = 54,       // 08S01
    kAgCursorState = 64,       // 24000
    kAgCursorName = 67,        // 34000
    kAgInvalidTxnState = 65,   // 25000
    kAgSyntax = 68,            // 37000
    kAgDuplicateCursor = 69,   // 3C000
    kAgDatetimeFormat = 119,   // 22007
    kAgSerialization = 70,     // 40001
    kAgNoMoreResults = 73,     // IM901
    kAgOptionChanged = 75,     // 01S02
    kAgNoData = 82,            // IM907
    kAgTxnState = 124,         // 25S01
};

static_assert(ErrorTable[kAgCancelled].state == "S1008" && ErrorTable[kAgNotCapable].state == "S1C00");
static_assert(ErrorTable[kAgCursorState].state == "24000" && ErrorTable[kAgInvalidTxnState].state == "25000");
static_assert(ErrorTable[kAgLinkFailure].state == "08S01");

inline constexpr uint32_t kErrorTextSize = 2048;
// Room left for the message when the native code is appended to it.
inline constexpr int kErrorTextKeep = 2028;

struct ErrorRecord {
    ErrorRecord *next;
    int32_t native;              // 0 for the agent's own messages
    char text[kErrorTextSize];   // empty: a record without a message
    char *sqlstate;              // owned copy of the 5-character SQLSTATE
    int64_t row;                 // the rowset row (from 1) the record is about; 0 none
};

struct ErrorList {
    uint32_t keep = 0;             // 0: the next message added clears the list first
    ErrorRecord *first = nullptr;
};

// A record with the row's message, its SQLSTATE and native 0; NULL when
// memory runs out.
ErrorRecord *ErrNewFromCode(int32_t code);
// A record whose text is `text` cut to 2028 bytes, a blank and the native
// code in parentheses, with a copy of `sqlstate`; NULL when memory runs out.
ErrorRecord *ErrNewText(const char *text, int32_t native, const char *sqlstate);
// Frees a record and its SQLSTATE copy; NULL is fine.
void ErrFree(ErrorRecord *record);
// Appends at the tail; nothing when either is NULL.
void ErrAppend(ErrorList *list, ErrorRecord *record);
// Frees every record; the keep flag stays.
void ErrClear(ErrorList *list);
// Clears the list unless it keeps its messages, then appends the row's record.
void ErrAddCode(ErrorList *list, uint32_t code);
// As ErrAddCode with the record ErrNewText makes of the text, native 0 and
// the SQLSTATE of the code's row.
void ErrAddText(ErrorList *list, const char *text, uint32_t code);
// Records a message OpenAPI reported.  An empty SQLSTATE reads "S1000";
// control characters and bytes from 0x80 up in `text` become blanks, in
// place.  Unless the list is NULL, the record is added as ErrAddCode adds
// one; `*result`, while still 0, becomes the code of the first table row
// with the message's SQLSTATE (15 when none has it).
void ErrAddDbms(uint32_t *result, const char *sqlstate, char *text, int32_t native,
                ErrorList *list);
void ErrSetKeep(ErrorList *list, uint32_t keep);
// Moves every record and the keep flag of `from` to the end of `to` (which
// is cleared first); `from` is left empty with keep 0.
void ErrMoveAll(ErrorList *to, ErrorList *from);
// Number of records.
uint32_t ErrCount(const ErrorList *list);
// Whether a record's SQLSTATE is of the two-character class `cls` ("22").
bool ErrHasClass(const ErrorList *list, const char *cls);
// Whether a record's SQLSTATE is the five characters of `sqlstate`.
bool ErrHasState(const ErrorList *list, const char *sqlstate);
// Whether a record says that the session's link is lost: 08S01, or 08007
// (lost during a commit).  Other SQLSTATEs of class 08 may be a server's
// error on a session that goes on.
bool ErrReportsLostLink(const ErrorList *list);

// The code of the first table row whose SQLSTATE is the five characters of
// `sqlstate`, or 15.
uint32_t ErrCodeOfState(const char *sqlstate);

// Hands the list over as `out` (texts with the SQLSTATE embedded, native code
// of the first record, the records' row numbers when any has one) and clears
// it.  16 when memory runs out (the list
// stays as it was).
uint32_t ErrListHandOver(ErrorList *list, MsgList *out);

// DRV_GetErrors (slot 2): the list of a statement, connection or server
// handle; 21 for a handle of no agent kind.
uint32_t ING_GetErrors(uint32_t handle, MsgList *out);
