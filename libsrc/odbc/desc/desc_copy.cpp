/*
 * Copies one descriptor to another and reads or writes the main fields of a single record in one
 * call. All of it goes through the descriptor field reader and writer, so implicit descriptors
 * answer from and change their statement's live state. The copy locks the target's connection when
 * it differs from the source's, then makes two passes over the same field list: one that only
 * reads, and one that reads again and writes. The record calls issue field operations in a fixed
 * order and stop at the first result other than SQL_SUCCESS.
 */
#include "odbc/desc/desc_copy.h"

#include "odbc/common/trace.h"
#include "odbc/connect/conn.h"
#include "odbc/desc/desc.h"
#include "odbc/desc/desc_field.h"
#include "odbc/diag/stmt_codes.h"
#include "odbc/stmt/stmt.h"
#include "shared/locks.h"
#include "shared/outstr.h"
#include "shared/sqlstate.h"

#include <sqlext.h>

#include <cstring>
#include <mutex>

namespace {

// Room for the widest field other than a name; the value is later picked up as one 64-bit integer.
constexpr int64_t kCopyBuffer = 8;
// Also sizes the buffer shared by all fields, so it must not fall below kCopyBuffer.
constexpr int64_t kCopyNameBuffer = 255;

// Holds the busy mark and the lock of a target's connection for the copy,
// when that connection is not the source's: the target is then written as
// a call of its own would write it.
class TargetConnection {
public:
    // False when the target's connection is running a call of its own.
    bool enter(Conn *source, Conn *target, Desc *desc)
    {
        // Within one connection the running call already holds the lock and the busy mark, so
        // nothing is taken and conn_ stays null, which tells the destructor to release nothing.
        if (!target || target == source)
            return true;
        {
            // The busy test and the marking share one hold of the global lock, so two threads
            // cannot both claim the connection. That lock is released before waiting for the
            // connection's own lock.
            std::lock_guard<RecursiveLock> guard(GlobalLock());
            if (target->cn_busy)
                return false;
            target->cn_busy = desc;
        }
        target->cn_lock.enter();
        conn_ = target;
        return true;
    }
    ~TargetConnection()
    {
        if (!conn_)
            return;
        // Released in reverse order: the connection stays marked busy until its lock has been
        // left.
        conn_->cn_lock.leave();
        std::lock_guard<RecursiveLock> guard(GlobalLock());
        conn_->cn_busy = nullptr;
    }

private:
    Conn *conn_ = nullptr;
};

bool BothUseBookmarks(const Desc *a, const Desc *b)
{
    // Record 0 is copied only between row descriptors whose statements both use bookmarks. A user
    // descriptor is never a row descriptor, so a copy to or from one starts at record 1.
    return DescIsRow(a) && DescIsRow(b) && a->dc_stmt && b->dc_stmt &&
           a->dc_stmt->st_cursor.useBookmarks && b->dc_stmt->st_cursor.useBookmarks;
}

// One field copied by a read of the source and a write of the target.
class Copier {
public:
    Copier(Desc *source, Desc *target) : source_(source), target_(target) {}

    // Copies when the source may be read (`read`); writes only when the
    // target may be written too.  False ends the copy with `rc`.
    bool field(int16_t rec, int16_t id, bool read, bool write)
    {
        // A field the source kind does not have is skipped as a success, leaving the target's own
        // value in place.
        if (!read)
            return true;
        // The buffer is zeroed because the reader may fill fewer than the 8 bytes picked up later.
        // A 16-bit 5 sets two bytes, and the zeros around them make the widened value 5 on a
        // little-endian machine.
        uint8_t buffer[kCopyNameBuffer] = {};
        int64_t length = 0;
        const bool name = id == SQL_DESC_NAME;
        rc = DescFieldGet(source_, rec, id, buffer, name ? kCopyNameBuffer : kCopyBuffer, &length,
                          kFormNarrow);
        // A success with information also ends the copy. The reader leaves its error on the
        // source, so it is carried over to the target, where the copy reports its errors.
        if (rc != SQL_SUCCESS) {
            target_->dc_error = source_->dc_error;
            return false;
        }
        if (!write)
            return true;
        SQLPOINTER value;
        if (name) {
            // A name is passed by address together with its length; other fields are passed as the
            // value itself, in the pointer argument.
            value = buffer;
        } else {
            uint64_t widened = 0;
            memcpy(&widened, buffer, sizeof widened);
            value = reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(widened));
        }
        rc = DescFieldSet(target_, rec, id, value, static_cast<int32_t>(length), kFormNarrow);
        return rc == SQL_SUCCESS;
    }

    SQLRETURN rc = SQL_SUCCESS;

private:
    Desc *source_;
    Desc *target_;
};

}  // namespace

SQLRETURN CopyDescImpl(Desc *source, CopyDescArgs &a)
{
    Desc *target;
    {
        // Lookup and tag test run under the global lock, the same one DescRetire holds while it
        // removes a handle. With no valid target there is nowhere to record an error, so only the
        // return code tells.
        std::lock_guard<RecursiveLock> guard(GlobalLock());
        target = static_cast<Desc *>(HandleTableGet(&DescTable(), HandleFromOdbc(a.target)));
        if (!target || target->dc_tag != kTagDesc)
            return SQL_INVALID_HANDLE;
    }
    // Declared at function level so that every later return, including the error ones, releases
    // the target's connection.
    TargetConnection lock;
    if (!lock.enter(DescConnection(source), DescConnection(target), target)) {
        target->dc_error = kErrSequence;
        return SQL_ERROR;
    }
    if (TraceOn())
        DebugLog("Source Descriptor Type: %s", DescTraceName(source));
    if (DescKindOf(target) == DescKind::Ird) {
        target->dc_error = kErrModifyIrd;
        return SQL_ERROR;
    }
    // An IRD describes a statement's result, so its statement must have been prepared before there
    // is anything to copy.
    if (DescKindOf(source) == DescKind::Ird && !(source->dc_stmt->st_flags & kStmtPrepared)) {
        target->dc_error = kErrSequence;
        return SQL_ERROR;
    }

    // These flags decide field by field what is read and what is written. From an IRD to an ARD,
    // names are read but not written, and the array size is not even read, so the ARD keeps its
    // own.
    const bool srcApp = DescIsApplication(source);
    const bool dstApp = DescIsApplication(target);
    const bool srcImpl = DescIsImplementation(source);
    const bool dstImpl = DescIsImplementation(target);
    const bool srcIpd = DescKindOf(source) == DescKind::Ipd;
    const bool dstIpd = DescKindOf(target) == DescKind::Ipd;

    // Every field is read before any is written: a source that cannot be
    // read whole leaves the target as it was.
    Copier copy(source, target);
    const auto pass = [&](bool writing) {
        const bool toApp = writing && dstApp;
        const bool toImpl = writing && dstImpl;
        const bool toIpd = writing && dstIpd;
        if (!copy.field(0, SQL_DESC_ARRAY_SIZE, srcApp, toApp) ||
            !copy.field(0, SQL_DESC_ARRAY_STATUS_PTR, true, writing) ||
            !copy.field(0, SQL_DESC_BIND_OFFSET_PTR, srcApp, toApp) ||
            !copy.field(0, SQL_DESC_BIND_TYPE, srcApp, toApp) ||
            !copy.field(0, SQL_DESC_COUNT, true, writing) ||
            !copy.field(0, SQL_DESC_ROWS_PROCESSED_PTR, srcImpl, toImpl))
            return false;
        const int16_t first = BothUseBookmarks(source, target) ? 0 : 1;
        // In the writing pass the target's count has just been set by the header fields above, so
        // it bounds the loop. In the reading pass the target is still unchanged and the source's
        // count replaces it.
        int16_t last = target->dc_count;
        if (!writing && DescFieldGet(source, 0, SQL_DESC_COUNT, &last, sizeof last, nullptr, kFormNarrow) != SQL_SUCCESS)
            return false;
        for (int16_t r = first; r <= last; ++r) {
            // The data pointer comes last, so that the writer binds the
            // target record with all its other fields in place.
            if (!copy.field(r, SQL_DESC_TYPE, true, writing) ||
                !copy.field(r, SQL_DESC_CONCISE_TYPE, true, writing) ||
                !copy.field(r, SQL_DESC_DATETIME_INTERVAL_CODE, true, writing) ||
                !copy.field(r, SQL_DESC_DATETIME_INTERVAL_PRECISION, true, writing) ||
                !copy.field(r, SQL_DESC_INDICATOR_PTR, srcApp, toApp) ||
                !copy.field(r, SQL_DESC_LENGTH, true, writing) ||
                !copy.field(r, SQL_DESC_NAME, srcImpl, toImpl) ||
                !copy.field(r, SQL_DESC_NUM_PREC_RADIX, true, writing) ||
                !copy.field(r, SQL_DESC_OCTET_LENGTH, true, writing) ||
                !copy.field(r, SQL_DESC_OCTET_LENGTH_PTR, srcApp, toApp) ||
                !copy.field(r, SQL_DESC_PARAMETER_TYPE, srcIpd, toIpd) ||
                !copy.field(r, SQL_DESC_PRECISION, true, writing) ||
                !copy.field(r, SQL_DESC_SCALE, true, writing) ||
                !copy.field(r, SQL_DESC_UNNAMED, srcIpd, toIpd) ||
                !copy.field(r, SQL_DESC_DATA_PTR, srcApp, toApp))
                return false;
        }
        return true;
    };
    // The second pass runs only if the first read everything. A write refused in the second pass
    // ends the copy, and fields already written stay written.
    if (!pass(false) || !pass(true))
        return copy.rc;
    return SQL_SUCCESS;
}

SQLRETURN GetDescRecImpl(Desc *desc, GetDescRecArgs &a)
{
    if (a.bufferLength < 0) {
        desc->dc_error = kErrBufferLength;
        return SQL_ERROR;
    }
    if (a.type || a.subType) {
        // The type is read into a local even if only the subtype was asked for, because it decides
        // whether a subtype exists.
        int16_t type = 0;
        SQLRETURN rc = DescFieldGet(desc, a.recNumber, SQL_DESC_TYPE, &type, 2, nullptr, a.form);
        if (rc != SQL_SUCCESS)
            return rc;
        if (a.type)
            *a.type = type;
        // Stays 0 for types other than SQL_DATETIME and SQL_INTERVAL, so the caller's variable is
        // still set.
        int16_t subType = 0;
        if (type == SQL_DATETIME || type == SQL_INTERVAL) {
            rc = DescFieldGet(desc, a.recNumber, SQL_DESC_DATETIME_INTERVAL_CODE, &subType, 2,
                              nullptr, a.form);
            if (rc != SQL_SUCCESS)
                return rc;
        }
        if (a.subType)
            *a.subType = subType;
    }
    SQLRETURN rc = DescFieldGet(desc, a.recNumber, SQL_DESC_OCTET_LENGTH, a.length,
                                sizeof(SQLLEN), nullptr, a.form);
    if (rc != SQL_SUCCESS)
        return rc;
    rc = DescFieldGet(desc, a.recNumber, SQL_DESC_PRECISION, a.precision, 2, nullptr, a.form);
    if (rc != SQL_SUCCESS)
        return rc;
    rc = DescFieldGet(desc, a.recNumber, SQL_DESC_SCALE, a.scale, 2, nullptr, a.form);
    // An application descriptor ends here, with the nullable and name outputs untouched: those two
    // are read only for an IRD or IPD.
    if (rc != SQL_SUCCESS || !DescIsImplementation(desc))
        return rc;
    rc = DescFieldGet(desc, a.recNumber, SQL_DESC_NULLABLE, a.nullable, 2, nullptr, a.form);
    if (rc != SQL_SUCCESS)
        return rc;
    // The name's buffer and length count characters (UTF-16 ones in the
    // wide form), where the field reader counts bytes.
    const int32_t unit = a.form == kFormWide ? 2 : 1;
    // Starts at -1 so that a reader that reports no length leaves the caller's value alone. In the
    // wide form a 5-character name is reported as 10 bytes and stored as 5, and a length is stored
    // even when the reader's result is not a plain success.
    int64_t length = -1;
    rc = DescFieldGet(desc, a.recNumber, SQL_DESC_NAME, a.name, a.bufferLength * unit, &length,
                      a.form);
    if (length >= 0)
        StoreOutLength(a.nameLength, length / unit);
    return rc;
}

SQLRETURN SetDescRecImpl(Desc *desc, SetDescRecArgs &a)
{
    if (DescKindOf(desc) == DescKind::Ird) {
        desc->dc_error = kErrModifyIrd;
        return SQL_ERROR;
    }
    // Goes through a signed 64-bit value, so a negative number keeps its sign bits: -1 becomes a
    // pointer with all bits set, and its low 16 bits still read as -1.
    auto asValue = [](int64_t v) {
        return reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(static_cast<uint64_t>(v)));
    };
    // The narrow form is used whatever the call, as none of the fields written here is text.
    auto write = [&](int16_t field, SQLPOINTER value) {
        return DescFieldSet(desc, a.recNumber, field, value, 0, kFormNarrow);
    };
    SQLRETURN rc = write(SQL_DESC_TYPE, asValue(a.type));
    // The subtype is written after the type that gives it meaning, and ignored for any other type.
    // Each later step runs only while the result is SQL_SUCCESS; nothing already written is
    // undone.
    if (rc == SQL_SUCCESS && (a.type == SQL_DATETIME || a.type == SQL_INTERVAL))
        rc = write(SQL_DESC_DATETIME_INTERVAL_CODE, asValue(a.subType));
    if (rc == SQL_SUCCESS)
        rc = write(SQL_DESC_OCTET_LENGTH, asValue(a.length));
    if (rc == SQL_SUCCESS)
        rc = write(SQL_DESC_PRECISION, asValue(a.precision));
    if (rc == SQL_SUCCESS)
        rc = write(SQL_DESC_SCALE, asValue(a.scale));
    if (rc == SQL_SUCCESS)
        rc = write(SQL_DESC_DATA_PTR, a.data);
    // The length and indicator pointers are application buffers, so an IPD is finished at this
    // point and the two arguments are ignored.
    if (rc != SQL_SUCCESS || !DescIsApplication(desc))
        return rc;
    rc = write(SQL_DESC_OCTET_LENGTH_PTR, a.stringLength);
    if (rc == SQL_SUCCESS)
        rc = write(SQL_DESC_INDICATOR_PTR, a.indicator);
    return rc;
}
