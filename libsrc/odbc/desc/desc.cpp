/*
 * Creates, sizes, copies out of and releases descriptors, and pushes application descriptors onto
 * statements. A descriptor is a linked list headed by record 0, with dc_count counting the nodes
 * after it; extension appends at the tail, while truncation moves cleared nodes to a bounded spare
 * list that extension draws on first. When a descriptor becomes current, the apply routines set
 * the header attributes, drop the bindings it lacks and then bind each record holding a data
 * pointer. Freeing a user descriptor runs the same apply routines with the implicit descriptors,
 * so its statements must still be intact at that point.
 */
#include "odbc/desc/desc.h"

#include "odbc/common/chain.h"
#include "odbc/connect/conn.h"
#include "odbc/desc/bindings.h"
#include "odbc/desc/desc_field.h"
#include "odbc/diag/stmt_codes.h"
#include "odbc/stmt/stmt.h"
#include "odbc/stmt/stmt_attr.h"
#include "shared/locks.h"
#include "shared/sqlstate.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace {

// Cleared records a descriptor keeps for reuse after a truncation.
constexpr int32_t kSpareRecords = 32;

// Sets one statement attribute from a descriptor header field; false when
// the statement refused it.
bool ApplyAttribute(Stmt *stmt, int32_t attribute, SQLPOINTER value)
{
    // A success with information still counts as accepted, so a statement that takes the value
    // with a warning does not stop the descriptor from being applied.
    const SQLRETURN rc = StmtSetAttr(stmt, attribute, value, 0, kFormNarrow);
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// Integer attributes travel in the pointer argument itself, so the number is cast to a pointer and
// is not the address of anything.
SQLPOINTER AsValue(uint64_t v) { return reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(v)); }

}  // namespace

// --- kinds ---------------------------------------------------------------

DescKind DescKindOf(const Desc *desc)
{
    // The allocation kind is tested before the type: a user descriptor is User whatever dc_type
    // holds.
    if (DescIsUser(desc))
        return DescKind::User;
    switch (desc->dc_type) {
    case kDescIrd:
        return DescKind::Ird;
    case kDescArd:
        return DescKind::Ard;
    case kDescIpd:
        return DescKind::Ipd;
    case kDescApd:
        return DescKind::Apd;
    default:
        return DescKind::Unknown;
    }
}

const char *DescTraceName(const Desc *desc)
{
    switch (DescKindOf(desc)) {
    case DescKind::User:
        return "USER";
    case DescKind::Ird:
        return "IRD";
    case DescKind::Ard:
        return "ARD";
    case DescKind::Ipd:
        return "IPD";
    case DescKind::Apd:
        return "APD";
    default:
        return "UNKNOWN_DESC";
    }
}

// --- life cycle ----------------------------------------------------------

Desc *DescAlloc(int16_t type, int16_t alloc, Stmt *stmt, Conn *conn)
{
    auto *desc = new (std::nothrow) Desc{};
    auto *record0 = desc ? new (std::nothrow) DescRecordNode{} : nullptr;
    // record0 is null whenever this branch is taken, since it is only allocated once desc exists,
    // so deleting desc alone leaks nothing. The error goes to the statement for an implicit
    // descriptor and otherwise to the connection.
    if (!desc || !record0) {
        delete desc;
        if (alloc == kDescAllocAuto && stmt)
            stmt->st_error = kErrMemory;
        else if (conn)
            conn->cn_error = kErrMemory;
        return nullptr;
    }
    desc->dc_type = type;
    desc->dc_alloc = alloc;
    if (alloc == kDescAllocAuto) {
        desc->dc_stmt = stmt;
    } else if (conn) {
        desc->dc_conn = conn;
        ChainPush<Desc, &Desc::dc_next, &Desc::dc_prev>(conn->cn_descs, desc);
    }
    desc->dc_records = record0;
    if (alloc == kDescAllocAuto && stmt) {
        switch (type) {
        case kDescArd:
            // The ARD and APD are stored twice: st_ard may later point to a user descriptor, while
            // st_autoArd keeps the implicit one for DescFree to restore. The IRD and IPD need only
            // one pointer each.
            stmt->st_autoArd = stmt->st_ard = desc;
            break;
        case kDescApd:
            stmt->st_autoApd = stmt->st_apd = desc;
            break;
        case kDescIrd:
            stmt->st_ird = desc;
            break;
        case kDescIpd:
            stmt->st_ipd = desc;
            break;
        default:
            break;
        }
    }
    return desc;
}

void DescFree(Desc *desc)
{
    // Retiring comes first so that no other thread can find the handle while the contents are
    // being torn down. It is harmless if the caller has already retired the descriptor.
    DescRetire(desc);
    if (DescIsUser(desc) && desc->dc_conn) {
        // Only statements of its own connection can use the descriptor, and
        // the caller holds that connection's lock: they go back to their
        // implicit descriptors, whose bindings apply again.
        for (Stmt *stmt = desc->dc_conn->cn_stmts; stmt; stmt = stmt->st_next) {
            if (stmt->st_ard == desc) {
                stmt->st_ard = stmt->st_autoArd;
                DescApplyARD(stmt, stmt->st_autoArd);
            }
            if (stmt->st_apd == desc) {
                stmt->st_apd = stmt->st_autoApd;
                DescApplyAPD(stmt, stmt->st_autoApd);
            }
        }
        ChainUnlink<Desc, &Desc::dc_next, &Desc::dc_prev>(desc->dc_conn->cn_descs, desc);
    }
    // The head is advanced before its node is deleted, and DescRecClear must run first because the
    // node does not free its name itself.
    while (DescRecordNode *node = desc->dc_records) {
        desc->dc_records = node->next;
        DescRecClear(node->rec);
        delete node;
    }
    // Spare nodes were cleared when truncation set them aside, so they own no name and can be
    // deleted directly.
    while (DescRecordNode *node = desc->dc_spare) {
        desc->dc_spare = node->next;
        delete node;
    }
    desc->dc_count = 0;
    DiagMessageListFree(desc->dc_messages);
    desc->dc_messages = nullptr;
    delete desc;
}

void DescRetire(Desc *desc)
{
    std::lock_guard<RecursiveLock> guard(GlobalLock());
    // The tag is tested and changed under one hold of the global lock, so the handle is removed
    // from the table once even if two callers retire the same descriptor.
    if (desc->dc_tag == kTagFreed)
        return;
    desc->dc_tag = kTagFreed;
    HandleTableRemove(&DescTable(), desc->dc_handle);
}

void DescPostMessage(Desc *desc, const char *text, uint32_t native)
{
    DiagMessagePost(desc->dc_messages, text, native);
}

char *DescPopMessage(Desc *desc, uint32_t *native)
{
    return DiagMessagePop(desc->dc_messages, native);
}

Conn *DescConnection(const Desc *desc)
{
    if (desc->dc_conn)
        return desc->dc_conn;
    return desc->dc_stmt ? desc->dc_stmt->st_conn : nullptr;
}

// --- records -------------------------------------------------------------

int16_t DescRecCount(const Desc *desc)
{
    // Counts the nodes actually linked instead of reading dc_count, so the result does not depend
    // on the caller having updated the count after a truncation.
    int16_t n = 0;
    if (desc->dc_records)
        for (const DescRecordNode *node = desc->dc_records->next; node; node = node->next)
            ++n;
    return n;
}

DescRecord *DescRecGet(Desc *desc, int32_t n)
{
    // Walks the list from record 0, so the cost grows with n: record 3 takes three steps.
    // Extension adds nodes without moving existing ones, so the returned pointer holds until its
    // record is truncated or the descriptor freed.
    DescRecordNode *node = desc->dc_records;
    for (int32_t i = 0; node && i < n; ++i)
        node = node->next;
    return node ? &node->rec : nullptr;
}

uint32_t DescRecsExtend(Desc *desc, int32_t n)
{
    // The tail is found once and then carried along. Record 0 must exist, because the first append
    // writes through last.
    DescRecordNode *last = desc->dc_records;
    while (last && last->next)
        last = last->next;
    // The loop trusts dc_count and not the list length, so after a truncation the count must be
    // set before extending. With a count of 2 and n of 5, three records are appended.
    while (desc->dc_count < n) {
        DescRecordNode *node = desc->dc_spare;
        if (node) {
            // The spare list must move on before the node is reset, as the reset wipes its next
            // pointer along with values left from its former use.
            desc->dc_spare = node->next;
            *node = DescRecordNode{};
        } else {
            node = new (std::nothrow) DescRecordNode{};
            if (!node)
                return kErrMemory;
        }
        DescRecInit(desc, node->rec);
        last->next = node;
        last = node;
        ++desc->dc_count;
    }
    return 0;
}

void DescRecsTruncate(Desc *desc, int32_t n)
{
    DescRecordNode *keep = desc->dc_records;
    for (int32_t i = 0; keep && i < n; ++i)
        keep = keep->next;
    // A list that ends before record n has nothing to cut, and dc_describedUpTo is then left alone
    // too.
    if (!keep)
        return;
    // The mark is only ever lowered here. After a cut to 3, records 4 and up stay beyond it even
    // if the list grows again.
    if (n < desc->dc_describedUpTo)
        desc->dc_describedUpTo = static_cast<int16_t>(n);
    DescRecordNode *node = keep->next;
    keep->next = nullptr;
    // A few records are kept aside for the next extension; the rest go.
    int32_t kept = 0;
    // Spares from earlier cuts count towards the limit. With 30 already kept and 5 records
    // dropped, 2 join the spares and 3 are deleted.
    for (const DescRecordNode *s = desc->dc_spare; s; s = s->next)
        ++kept;
    while (node) {
        // The successor is saved first, because the node is about to be relinked into the spare
        // list or deleted.
        DescRecordNode *next = node->next;
        DescRecClear(node->rec);
        if (kept < kSpareRecords) {
            node->next = desc->dc_spare;
            desc->dc_spare = node;
            ++kept;
        } else {
            delete node;
        }
        node = next;
    }
}

void DescRecInit(const Desc *desc, DescRecord &rec)
{
    // A user descriptor is an application descriptor: its records start as
    // those of the ARD and APD do.
    switch (DescIsUser(desc) ? int16_t{kDescArd} : desc->dc_type) {
    case kDescArd:
    case kDescApd:
        // Only defaults that differ from zero matter here; the remaining fields are expected to be
        // zero from a freshly constructed record.
        rec.type = SQL_C_DEFAULT;
        rec.concise_type = SQL_C_DEFAULT;
        rec.length = 0;
        rec.octet_length_ptr = nullptr;
        rec.data_ptr = nullptr;
        break;
    case kDescIpd:
        rec.parameter_type = SQL_PARAM_INPUT;
        break;
    default:
        break;
    }
}

void DescRecClear(DescRecord &rec)
{
    // The three pointers refer to application memory and are only forgotten, whereas the name is
    // the record's own heap copy and is freed. Other fields keep their values, which is why a
    // spare is reset before reuse.
    rec.data_ptr = nullptr;
    rec.indicator_ptr = nullptr;
    rec.octet_length_ptr = nullptr;
    free(rec.name);
    rec.name = nullptr;
}

// --- statements following an application descriptor -------------------------

uint32_t DescApplyARD(Stmt *stmt, Desc *desc)
{
    // The header goes first and the first refused attribute ends the work, before any column
    // binding has been touched.
    if (!ApplyAttribute(stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, desc->dc_bindOffset) ||
        !ApplyAttribute(stmt, SQL_ATTR_ROW_BIND_TYPE, AsValue(desc->dc_bindType)) ||
        !ApplyAttribute(stmt, SQL_ATTR_ROW_OPERATION_PTR, desc->dc_arrayStatus) ||
        !ApplyAttribute(stmt, SQL_ATTR_ROW_ARRAY_SIZE, AsValue(desc->dc_arraySize)))
        return kErrGeneral;

    // What the statement had bound and the descriptor does not bind goes
    // first, so the columns are exactly the descriptor's.
    for (BoundColumnNode *node = stmt->st_boundCols; node;) {
        // The column number is copied and the iterator advanced before the removal, which may take
        // the current node out of the list.
        const uint16_t column = node->col.column;
        node = node->next;
        const DescRecord *rec = column <= desc->dc_count ? DescRecGet(desc, column) : nullptr;
        if (!rec || !rec->data_ptr)
            BoundColumnRemove(stmt, column);
    }
    // Starts at 0 so that a bound bookmark column is carried over too. A binding error stops the
    // loop, and columns bound before it stay bound.
    for (int32_t r = 0; r <= desc->dc_count; ++r) {
        DescRecord *rec = DescRecGet(desc, r);
        if (!rec || !rec->data_ptr)
            continue;
        if (const uint32_t code = DescBindColumnRecord(stmt, static_cast<uint16_t>(r), *rec))
            return code;
    }
    return 0;
}

uint32_t DescApplyAPD(Stmt *stmt, Desc *desc)
{
    if (!ApplyAttribute(stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, desc->dc_bindOffset) ||
        !ApplyAttribute(stmt, SQL_ATTR_PARAM_BIND_TYPE, AsValue(desc->dc_bindType)) ||
        !ApplyAttribute(stmt, SQL_ATTR_PARAM_OPERATION_PTR, desc->dc_arrayStatus) ||
        !ApplyAttribute(stmt, SQL_ATTR_PARAMSET_SIZE, AsValue(desc->dc_arraySize)))
        return kErrGeneral;

    Desc *ipd = stmt->st_ipd;
    // The IPD is grown to cover every APD record before binding, since it supplies the SQL side of
    // each parameter. An APD with 4 records and an IPD with 2 raise the IPD count to 4; a longer
    // IPD is not shortened.
    if (desc->dc_count > ipd->dc_count &&
        DescFieldSet(ipd, 0, SQL_DESC_COUNT, AsValue(static_cast<uint16_t>(desc->dc_count)), 0,
                     kFormNarrow) != SQL_SUCCESS)
        return kErrGeneral;

    // Parameters the statement had bound and the descriptor does not bind
    // lose their buffers first.
    for (int32_t n = 1; n <= stmt->st_paramSlots; ++n) {
        const BoundParam *slot = StmtBoundParamGet(n, stmt);
        const DescRecord *rec = n <= desc->dc_count ? DescRecGet(desc, n) : nullptr;
        // Only slots that hold a buffer are unbound, so a parameter without one is left alone.
        if (slot && slot->value && (!rec || !rec->data_ptr))
            StmtParamUnbind(stmt, n);
    }
    for (int32_t r = 0; r <= desc->dc_count; ++r) {
        DescRecord *rec = DescRecGet(desc, r);
        if (!rec || !rec->data_ptr)
            continue;
        // The binding core answers with an ODBC return code, so the internal code this routine
        // must return is fetched from the statement.
        if (DescBindParamRecord(stmt, r, *rec) != SQL_SUCCESS)
            return stmt->st_error;
    }
    return 0;
}

uint32_t DescBindColumnRecord(Stmt *stmt, uint16_t column, const DescRecord &rec)
{
    // The record keeps the length and indicator pointers untyped; both are handed on as pointers
    // to 64-bit values and stay separate, so an application may give two different addresses.
    return StmtBindColPointers(stmt, column, rec.concise_type, rec.data_ptr, rec.octet_length,
                               static_cast<int64_t *>(rec.octet_length_ptr),
                               static_cast<int64_t *>(rec.indicator_ptr));
}

SQLRETURN DescBindParamRecord(Stmt *stmt, int32_t number, const DescRecord &apdRec)
{
    DescRecord empty{};
    const DescRecord *ipdRec = DescRecGet(stmt->st_ipd, number);
    // The count is checked as well as the node, so a record linked beyond dc_count is not used. A
    // zeroed record stands in for it, giving zero for the parameter type and SQL type.
    if (!ipdRec || number > stmt->st_ipd->dc_count)
        ipdRec = &empty;
    const int16_t sqlType = ipdRec->concise_type;
    uint64_t columnSize = 0;
    int16_t decimalDigits = 0;
    // Column size and decimal digits are not stored as such; they are derived from the IPD record,
    // while the C type and buffer come from the APD.
    IpdSizes(*ipdRec, &columnSize, &decimalDigits);
    return BindParameterCore(stmt, static_cast<uint16_t>(number), ipdRec->parameter_type,
                             apdRec.concise_type, sqlType, columnSize, decimalDigits,
                             apdRec.data_ptr, apdRec.octet_length,
                             static_cast<int64_t *>(apdRec.octet_length_ptr),
                             static_cast<int64_t *>(apdRec.indicator_ptr));
}
