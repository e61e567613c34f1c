// Message queues of the core objects.
//
// Each environment, connection, statement and descriptor has one queue of
// message texts collected from the database layer; the texts carry their
// SQLSTATE inside ("...[SQLSTATE:42000]").  Messages are appended at the end
// and read from the front.  The queue owns its nodes and texts (allocated
// with malloc and released with free).
#pragma once

#include <sqlext.h>

#include <cstdint>

struct DiagMessage {
    DiagMessage *next;
    char *text;
    uint32_t native;
    int64_t row;     // the row of a rowset the message is about (from 1), or unknown
    int32_t column;  // the column (from 1), or unknown
};

// The list of messages the database layer hands over through DRV_GetErrors:
// one native code for every text, `count` NUL-terminated texts and, when a
// message is about one row of a rowset, `count` row numbers (from 1; 0 for a
// message about no row), else NULL.  The arrays and the texts are malloc'ed
// by the database layer and released by `MsgListFree`; the record itself
// belongs to the caller.
struct MsgList {
    uint32_t native;
    uint32_t count;
    char **texts;
    int64_t *rows;
};

// Appends a copy of `text`; a failed allocation drops the message silently.
// A message about one row (and column) of a rowset carries their numbers.
void DiagMessagePost(DiagMessage *&head, const char *text, uint32_t native,
                     int64_t row = SQL_ROW_NUMBER_UNKNOWN,
                     int32_t column = SQL_COLUMN_NUMBER_UNKNOWN);
// Unlinks the first message and returns its text (the caller frees it),
// storing its native code; nullptr when the queue is empty.
char *DiagMessagePop(DiagMessage *&head, uint32_t *native);
// Frees every node and its text.
void DiagMessageListFree(DiagMessage *first);
// Number of queued messages.
uint32_t DiagMessageCount(const DiagMessage *first);
// Frees the texts and the array; count 0, array nullptr.
void MsgListFree(MsgList &list);
