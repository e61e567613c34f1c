// The descriptor object.
//
// A descriptor is a small header and a list of records, record 0 (the
// bookmark record) always present.  Every statement owns four implicit
// descriptors, made and freed with it (ARD, APD, IRD, IPD); an application
// may also allocate user descriptors on a connection and make one the
// current ARD or APD of that connection's statements.
//
// The descriptor stores only what has no other home.  For the implicit
// descriptors the field reader and writer (desc_field.h) answer from and
// write into the statement's live state (bindings, descriptions,
// attributes); the records are the fallback, and the store of user
// descriptors.  A statement follows an application descriptor made current
// through DescApplyARD and DescApplyAPD.
//
// Every routine runs inside a dispatched call on the descriptor's or the
// statement's connection, so that connection's lock is held.
#pragma once

#include "odbc/common/object_tags.h"
#include "shared/diag_queue.h"
#include "shared/handles.h"

#include <sql.h>

#include <cstdint>

struct Conn;
struct Stmt;

// Descriptor types and allocation kinds (the SQL_DESC_ALLOC_TYPE values).
enum : int16_t { kDescUser = 0, kDescIrd = 1, kDescArd = 2, kDescIpd = 3, kDescApd = 4 };
enum : int16_t { kDescAllocAuto = 1, kDescAllocUser = 2 };

struct DescRecord {
    int16_t concise_type = 0;
    void *data_ptr = nullptr;
    int16_t datetime_interval_code = 0;
    int32_t datetime_interval_precision = 0;
    // Whether the application gave the interval leading precision itself
    // (not the default that a type brings), which then bounds a leading
    // field delivered into the record's interval structure.
    bool leading_given = false;
    int16_t fixed_prec_scale = 0;        // read only: never written
    void *indicator_ptr = nullptr;
    uint64_t length = 0;
    char *name = nullptr;                // private copy in the internal text form
    int32_t num_prec_radix = 0;
    int64_t octet_length = 0;            // the buffer length of a binding
    void *octet_length_ptr = nullptr;
    int16_t parameter_type = 0;
    int16_t precision = 0;
    int16_t scale = 0;
    int16_t type = 0;                    // the verbose type
    int16_t unnamed = 0;
    int16_t unsigned_ = 0;               // read only: never written
};

struct DescRecordNode {
    DescRecordNode *next = nullptr;
    DescRecord rec;
};

struct Desc {
    uint32_t dc_tag = kTagDesc;
    DiagMessage *dc_messages = nullptr;
    uint32_t dc_error = 0;
    HandleId dc_handle = 0;
    Conn *dc_conn = nullptr;        // owner of a user descriptor
    Desc *dc_next = nullptr;        // next (older) user descriptor of dc_conn
    Desc *dc_prev = nullptr;        // previous (newer) one
    Stmt *dc_stmt = nullptr;        // owner of an implicit descriptor
    int16_t dc_type = kDescUser;
    int16_t dc_alloc = kDescAllocUser;
    uint64_t dc_arraySize = 1;
    void *dc_arrayStatus = nullptr;
    void *dc_bindOffset = nullptr;
    uint64_t dc_bindType = 0;       // row-wise binding: the row size (SQLULEN)
    int16_t dc_count = 0;           // records after record 0
    void *dc_rowsProcessed = nullptr;
    DescRecordNode *dc_records = nullptr;  // record 0 first
    // Records a truncation dropped, cleared, for the next extension: an
    // application that resets its parameters binds them again at once.
    DescRecordNode *dc_spare = nullptr;
    uint16_t dc_diagRecord = 0;
    // IPD: records above this number were deleted since the statement was
    // last prepared; those made again are the application's to describe and
    // no longer answer from the parameter descriptions.
    int16_t dc_describedUpTo = INT16_MAX;
};

// --- kinds ---------------------------------------------------------------

// The five kinds every descriptor routine tells apart.  A user descriptor
// counts as an application descriptor and never as a row descriptor.
enum class DescKind : uint8_t { Ird = 0, Ipd = 1, Ard = 2, Apd = 3, User = 4, Unknown = 5 };

DescKind DescKindOf(const Desc *desc);
inline bool DescIsUser(const Desc *d) { return d->dc_alloc == kDescAllocUser; }
inline bool DescIsApplication(const Desc *d)
{
    return DescIsUser(d) || d->dc_type == kDescArd || d->dc_type == kDescApd;
}
inline bool DescIsRow(const Desc *d)
{
    return !DescIsUser(d) && (d->dc_type == kDescArd || d->dc_type == kDescIrd);
}
inline bool DescIsImplementation(const Desc *d)
{
    return !DescIsUser(d) && (d->dc_type == kDescIrd || d->dc_type == kDescIpd);
}
// "USER", "IRD", "ARD", "IPD", "APD" or "UNKNOWN_DESC".
const char *DescTraceName(const Desc *desc);

// --- life cycle ----------------------------------------------------------

// New descriptor with record 0.  Implicit descriptors (allocation 1) pass
// their statement and become its ARD, APD, IRD or IPD by type; user
// descriptors pass their connection and join its list of descriptors.
// nullptr with the owner's error code 16 when memory runs out.  The caller
// registers the handle.
Desc *DescAlloc(int16_t type, int16_t alloc, Stmt *stmt, Conn *conn);
// Releases the descriptor.  Its handle goes first (DescRetire).  A user
// descriptor then stops being the current ARD or APD of the statements of
// its own connection, which go back to their implicit descriptors (rebound
// from them), and leaves its connection's list; then records, messages,
// memory.
void DescFree(Desc *desc);
// Makes the descriptor unreachable through its handle (tag and handle
// table), under the global lock, where other threads look handles up and
// read diagnostics; nothing for one already retired.  The first step of
// every release.
void DescRetire(Desc *desc);
void DescPostMessage(Desc *desc, const char *text, uint32_t native);
char *DescPopMessage(Desc *desc, uint32_t *native);
// The connection a descriptor's calls run on: its own for a user
// descriptor, its statement's for an implicit one.
Conn *DescConnection(const Desc *desc);

// --- records -------------------------------------------------------------

// Number of record nodes after record 0.
int16_t DescRecCount(const Desc *desc);
// Record n; record 0 for n <= 0; nullptr when the list has no record n.
DescRecord *DescRecGet(Desc *desc, int32_t n);
// Appends defaulted records while the count is below n; 0, or 16 (S1001)
// when a node cannot be allocated (records appended so far stay counted).
uint32_t DescRecsExtend(Desc *desc, int32_t n);
// Cuts the list after record n, clearing and freeing the dropped records;
// the caller sets the count.
void DescRecsTruncate(Desc *desc, int32_t n);
// The record defaults by descriptor type (ARD and APD: SQL_C_DEFAULT; IPD:
// an input parameter; IRD and user descriptors: all zero).
void DescRecInit(const Desc *desc, DescRecord &rec);
// Clears the three pointers and releases the name.
void DescRecClear(DescRecord &rec);

// --- statements following an application descriptor -------------------------

// Makes the statement's columns follow an ARD: the header's attributes, then
// unbinds what the descriptor does not bind and binds every record with a
// data pointer.  An internal error code: 15 (S1000) for a refused
// attribute, else the binding's code.
uint32_t DescApplyARD(Stmt *stmt, Desc *desc);
// The same for parameters and an APD, with the IPD supplying the SQL types.
uint32_t DescApplyAPD(Stmt *stmt, Desc *desc);
// Binds column `column` from an ARD record: its concise type, data pointer,
// octet length and its two pointers.  StmtBindColPointers' code.
uint32_t DescBindColumnRecord(Stmt *stmt, uint16_t column, const DescRecord &rec);
// Binds parameter `number` from an APD record, the IPD's record of the same
// number supplying the parameter type, SQL type, size and digits.  The
// binding core's return code.
SQLRETURN DescBindParamRecord(Stmt *stmt, int32_t number, const DescRecord &apdRec);
