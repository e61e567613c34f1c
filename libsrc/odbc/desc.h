// The descriptor object.
//
// A descriptor is a small header and a list of records, record 0 (the
// bookmark record) always present.  Every statement owns four implicit
// descriptors, made and freed with it (ARD, APD, IRD, IPD); an application
// may also allocate user descriptors on a connection and make one the
// current ARD or APD of its statements.
#pragma once

#include "odbc/diag_queue.h"
#include "odbc/handles.h"
#include "odbc/object_tags.h"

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
    int16_t fixed_prec_scale = 0;
    void *indicator_ptr = nullptr;
    uint64_t length = 0;
    char *name = nullptr;
    int32_t num_prec_radix = 0;
    int32_t octet_length = 0;
    void *octet_length_ptr = nullptr;
    int16_t parameter_type = 0;
    int16_t precision = 0;
    int16_t scale = 0;
    int16_t type = 0;
    int16_t unnamed = 0;
    int16_t unsigned_ = 0;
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
    Stmt *dc_stmt = nullptr;        // owner of an implicit descriptor
    int16_t dc_type = kDescUser;
    int16_t dc_alloc = kDescAllocUser;
    uint64_t dc_arraySize = 1;
    void *dc_arrayStatus = nullptr;
    void *dc_bindOffset = nullptr;
    uint32_t dc_bindType = 0;
    int16_t dc_count = 0;
    void *dc_rowsProcessed = nullptr;
    DescRecordNode *dc_records = nullptr;  // record 0 first
    uint16_t dc_diagRecord = 0;
};

// New descriptor with record 0.  Implicit descriptors (allocation 1) pass
// their statement and become its ARD, APD, IRD or IPD by type; user
// descriptors pass their connection.  nullptr with the owner's error code 16
// when memory runs out.  The caller registers the handle.
Desc *DescAlloc(int16_t type, int16_t alloc, Stmt *stmt, Conn *conn);
// Releases the descriptor: a user descriptor first stops being the current
// ARD or APD of every statement; records, messages, handle, memory.
void DescFree(Desc *desc);
void DescPostMessage(Desc *desc, const char *text, uint32_t native);
char *DescPopMessage(Desc *desc, uint32_t *native);
// The connection a descriptor's calls run on: its own for a user
// descriptor, its statement's for an implicit one.
Conn *DescConnection(const Desc *desc);
