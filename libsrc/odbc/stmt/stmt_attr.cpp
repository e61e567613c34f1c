/*
 * Sets and reads the options of a statement, for the option calls and for the attribute calls. An
 * option that the database layer must know is sent down under an information code first and copied
 * into the statement or its cursor block once the layer has answered. Attribute calls hand plain
 * options to the option functions, route array sizes, bind types and offsets through the current
 * descriptors, and keep most application pointers in the statement or its implementation
 * descriptors. The error code is shared state: while it says that an option was changed, the
 * getter asks the layer for several options that it otherwise answers from the statement's copy.
 */
#include "odbc/stmt/stmt_attr.h"

#include "odbc/connect/conn.h"
#include "odbc/desc/desc.h"
#include "odbc/desc/desc_field.h"
#include "odbc/diag/stmt_codes.h"
#include "odbc/stmt/stmt.h"
#include "scrs/scs_cursor.h"
#include "shared/locks.h"
#include "shared/sqlstate.h"

#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace {

// Driver options that travel to the layer under their bare number.
constexpr std::array<uint16_t, 15> kBareOptions{1225, 1226, 1227, 1228, 1229, 1250, 1251, 1260,
                                                1261, 1264, 1265, 1268, 1276, 1277, 1278};

// Asked by the setter and the getter after their own switch has found no case, so an option with a
// case of its own never gets here.
bool IsBareOption(uint32_t option)
{
    return std::find(kBareOptions.begin(), kBareOptions.end(), option) != kBareOptions.end();
}

// The layer keeps a value of SQL_MAX_LENGTH below this as this.
constexpr uint32_t kMinMaxLength = 8192;

// The low 16 bits of each code are the option's number: 0x041A is 1050, 0x041C is 1052 and 0x041E
// is 1054.
constexpr uint32_t kInfo1050 = 0x3203041A;
constexpr uint32_t kInfo1052 = 0x3203041C;
constexpr uint32_t kInfo1054 = 0x3203041E;

constexpr int32_t kAttrAppRowDesc = SQL_ATTR_APP_ROW_DESC;
constexpr int32_t kAttrAppParamDesc = SQL_ATTR_APP_PARAM_DESC;

// Returns the layer's code and leaves st_error alone, so each caller decides whether a refusal is
// an error, a warning or nothing. The layer gets the address of the local copy, good only for the
// time of the call.
uint32_t SendDown(Stmt *stmt, uint32_t code, uint32_t value)
{
    return OpCall<OpSlot::DRV_SetInfo>(*stmt->st_ops, stmt->st_agentStmt, code, &value);
}

// A 32-bit answer of the layer; 27 (S1092) when it has none.
uint32_t AskLayer(Stmt *stmt, uint32_t code, uint32_t &value)
{
    // Cleared first, so that an answer shorter than four bytes leaves nothing stale in the value;
    // the returned length is not looked at.
    value = 0;
    uint16_t length = 0;
    return OpCall<OpSlot::DRV_GetInfo>(*stmt->st_ops, stmt->st_agentStmt, code, &value,
                                       uint16_t{sizeof value}, &length);
}

// Lets a caller record the error code and leave in one return statement. It undoes nothing, so
// what was stored before it stays stored.
SQLRETURN Fail(Stmt *stmt, uint32_t code)
{
    stmt->st_error = code;
    return SQL_ERROR;
}

// The warning twin of Fail. It stores only the code: the caller must have put the value really in
// force into the statement, since that is what the application reads next.
SQLRETURN Changed(Stmt *stmt)
{
    stmt->st_error = kErrOptionChanged;
    return SQL_SUCCESS_WITH_INFO;
}

// Reads back what the layer granted after it answered 01S02.  The getter
// asks the layer while the error code is 75; when the read fails, its code
// stays and nothing is stored, the result still being a warning.
bool ReadBack(Stmt *stmt, uint16_t option, uint64_t &granted)
{
    // The code must be set before the getter runs. Without it StmtGetOption would answer a cursor
    // option or SQL_MAX_LENGTH from the statement's copy, which still holds the value from before
    // the change.
    stmt->st_error = kErrOptionChanged;
    // The getter may write only four of these eight bytes; clearing them first keeps the upper
    // half zero.
    granted = 0;
    if (StmtGetOption(stmt, option, &granted) != SQL_SUCCESS)
        return false;
    stmt->st_error = kErrOptionChanged;
    return true;
}

// Copies bytes instead of assigning through a cast pointer, so `out` need not be aligned. T is
// named by the callers because it fixes how many bytes of the application's buffer are written.
template <class T>
void Put(void *out, T value)
{
    memcpy(out, &value, sizeof value);
}

// SQLULEN values are written at their full width.
void PutULen(void *out, uint64_t value) { Put<uint64_t>(out, value); }
// For values that the layer holds in 32 bits and the application reads as signed: callers pass
// them through int32_t first, so 0xFFFFFFFF arrives as -1 and not as 4294967295.
void PutLen(void *out, int64_t value) { Put<int64_t>(out, value); }

// Settles a request in steps: a connection without the capability, a statement that already holds
// a result, a value below the layer's minimum, and last the layer's own answer.
SQLRETURN SetMaxLength(Stmt *stmt, uint64_t value)
{
    const auto v = static_cast<uint32_t>(value);
    // Without the capability the length stays 0 and the layer is not asked. Asking for 0 is then a
    // plain success, anything else a changed value.
    if (!stmt->st_conn->cn_hasMaxLength) {
        stmt->st_maxLength = 0;
        return v != 0 ? Changed(stmt) : SQL_SUCCESS;
    }
    if (stmt->st_state == kStmtHasResult)
        return Fail(stmt, kErrInvalidNow);
    // A request for 100 is sent as 8192, stored as 8192 and answered 01S02; 10000 goes down as it
    // is. 0 is left out of the raising because it stands for no limit.
    const bool raised = v != 0 && v < kMinMaxLength;
    const uint32_t sent = raised ? kMinMaxLength : v;
    const uint32_t rc = SendDown(stmt, StmtOptionCode(SQL_MAX_LENGTH), sent);
    // The layer chose a length of its own, so that one is stored and not the one asked for, nor
    // the raised one.
    if (rc == kErrOptionChanged) {
        uint64_t granted = 0;
        if (ReadBack(stmt, SQL_MAX_LENGTH, granted))
            stmt->st_maxLength = granted;
        return SQL_SUCCESS_WITH_INFO;
    }
    if (rc != 0)
        return Fail(stmt, rc);
    if (raised) {
        stmt->st_maxLength = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(sent)));
        return Changed(stmt);
    }
    stmt->st_maxLength = value;
    return SQL_SUCCESS;
}

// A new rowset size; NEXT still moves by the size of the last fetch, so
// the first change since that fetch keeps it, and later ones leave it.
void NewRowsetSize(SCS_CURSOR &c, uint64_t value)
{
    // With a rowset of 10 set to 20 and then to 5 before the next fetch, the first change saves 10
    // and raises the flag; the second finds the flag up and leaves the 10, so NEXT still moves by
    // 10.
    if (!(c.flags & kCursorRowsetSizeChanged))
        c.previousRowsetSize = c.rowsetSize;
    c.rowsetSize = static_cast<uint32_t>(value);
    c.flags |= kCursorRowsetSizeChanged;
}

// The rowset size the layer grants for `value` (its limit may cut it): the
// layer's rowset size becomes that.  0 or 75 (01S02, the size cut), else
// the layer's failure.
uint32_t GrantRowsetSize(Stmt *stmt, uint64_t value, uint32_t &granted)
{
    granted = static_cast<uint32_t>(value);
    const uint32_t rc = SendDown(stmt, StmtOptionCode(SQL_ROWSET_SIZE), granted);
    // AskLayer has overwritten `granted` by the time it fails, so the size in force is put back;
    // otherwise the caller would store a rowset size that nobody granted.
    if (rc == kErrOptionChanged && AskLayer(stmt, StmtOptionCode(SQL_ROWSET_SIZE), granted) != 0)
        granted = stmt->st_cursor.rowsetSize;
    return rc;
}

// SQL_ROWSET_SIZE, SQLExtendedFetch's alone: the layer's limit applies to
// it as to any rowset, and the layer keeps the rowset of the other fetches.
SQLRETURN SetExtendedRowsetSize(Stmt *stmt, uint64_t value)
{
    // A rowset has at least one row, so 0 is taken as 1 without a warning.
    if (value == 0)
        value = 1;
    uint32_t granted = 0;
    // Asking for a grant also changes the layer's rowset size, which is why the ordinary size is
    // sent again afterwards. With an ordinary rowset of 1 and 50 asked for but 20 granted, the
    // layer is sent 50 and then 1, and 20 is kept for SQLExtendedFetch.
    const uint32_t rc = GrantRowsetSize(stmt, value, granted);
    if (rc != 0 && rc != kErrOptionChanged)
        return Fail(stmt, rc);
    (void)SendDown(stmt, StmtOptionCode(SQL_ROWSET_SIZE), stmt->st_cursor.rowsetSize);
    stmt->st_extendedRowsetSize = granted;
    return rc == kErrOptionChanged ? Changed(stmt) : SQL_SUCCESS;
}

// Options 6, 7, 8 and 10: sent down, granted value read back on 01S02,
// anything else refused as out of range.
SQLRETURN SetCursorOption(Stmt *stmt, uint16_t option, uint64_t value, uint32_t &field)
{
    // `field` refers to the member of the cursor block that belongs to the option. It changes only
    // after the layer has answered, so a refused value leaves the cursor as it was.
    const uint32_t rc = SendDown(stmt, StmtOptionCode(option), static_cast<uint32_t>(value));
    if (rc == 0) {
        field = static_cast<uint32_t>(value);
        return SQL_SUCCESS;
    }
    if (rc == kErrOptionChanged) {
        uint64_t granted = 0;
        // If the read fails, `field` keeps its old value and the call still ends as a warning.
        if (ReadBack(stmt, option, granted))
            field = static_cast<uint32_t>(granted);
        return SQL_SUCCESS_WITH_INFO;
    }
    return Fail(stmt, kErrOptionRange);
}

// SQL_ATTR_APP_ROW_DESC and SQL_ATTR_APP_PARAM_DESC.
SQLRETURN SetAppDescriptor(Stmt *stmt, bool row, SQLPOINTER value)
{
    Desc *own = row ? stmt->st_autoArd : stmt->st_autoApd;
    Desc *desc = own;
    if (value) {
        // The table is searched under the global lock. The tests below then make sure that an
        // application's descriptor belongs to this statement's connection.
        std::lock_guard<RecursiveLock> guard(GlobalLock());
        desc = static_cast<Desc *>(HandleTableGet(&DescTable(), HandleFromOdbc(value)));
        if (!desc || desc->dc_tag != kTagDesc ||
            (DescIsUser(desc) && desc->dc_conn != stmt->st_conn))
            return Fail(stmt, kErrAttrValue);
        // An automatic descriptor is accepted only back in its own place: neither another
        // statement's nor this statement's parameter descriptor can become its row descriptor.
        if (!DescIsUser(desc) && desc != own)
            return Fail(stmt, kErrAutoDescriptor);
    }
    // The header of an implicit descriptor lives in the statement while it
    // is current; leaving it, the descriptor keeps those values, so that it
    // sets the same ones when it is made current again.
    if (row && stmt->st_ard == own && desc != own) {
        own->dc_arraySize = stmt->st_cursor.rowsetSize;
        own->dc_bindType = stmt->st_bindType;
    } else if (!row && stmt->st_apd == own && desc != own) {
        // Only the paramset size is saved here. The parameter bind type is read straight from the
        // descriptor by GetStmtAttrImpl, so the statement has no copy of it to hand back.
        own->dc_arraySize = stmt->st_paramsetSize;
    }
    // NULL makes the statement's own descriptor current again.
    uint32_t code;
    if (row) {
        stmt->st_ard = desc;
        code = DescApplyARD(stmt, desc);
    } else {
        stmt->st_apd = desc;
        code = DescApplyAPD(stmt, desc);
    }
    return code != 0 ? Fail(stmt, code) : SQL_SUCCESS;
}

// Record 0 is the header, where the fields set this way live. The caller passes the current
// descriptor, so with an application's descriptor in place it is that one which changes.
SQLRETURN SetField(Desc *desc, int16_t field, SQLPOINTER value, int32_t length, char form)
{
    return DescFieldSet(desc, 0, field, value, length, form);
}

// What a cursor of the statement's type and concurrency shows of other
// cursors' changes: keyset-driven, mixed and dynamic cursors show their
// updates and deletes (dynamic ones their inserts too); a read-only static
// or forward-only cursor shows none; an updatable one shows its own.
uint32_t Sensitivity(const SCS_CURSOR &c)
{
    // The concurrency is not looked at for these two types: a read-only keyset-driven cursor still
    // shows the changes of others.
    if (c.cursorType == SQL_CURSOR_KEYSET_DRIVEN || c.cursorType == SQL_CURSOR_DYNAMIC)
        return SQL_SENSITIVE;
    return c.concurrency == SQL_CONCUR_READ_ONLY ? SQL_INSENSITIVE : SQL_UNSPECIFIED;
}

// SQL_ATTR_CURSOR_SENSITIVITY: the cursor type and concurrency that give
// it, as far as the application's own choices allow; a value the cursor
// then does not have is a changed value (01S02), read back as it is.
SQLRETURN SetSensitivity(Stmt *stmt, uint64_t value)
{
    SCS_CURSOR &c = stmt->st_cursor;
    SQLRETURN rc = SQL_SUCCESS;
    switch (value) {
    // Changes nothing, yet may be answered 01S02: a read-only static cursor is insensitive, which
    // is not the value asked for.
    case SQL_UNSPECIFIED:
        break;
    case SQL_INSENSITIVE:
        // The concurrency goes first, and a refusal leaves the cursor type untouched. Both go
        // through StmtSetOption so that the saved values, which a later prepare asks for again,
        // follow.
        rc = StmtSetOption(stmt, SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY);
        if (SQL_SUCCEEDED(rc))
            rc = StmtSetOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC);
        break;
    case SQL_SENSITIVE:
        // A static snapshot becomes keyset-driven; a forward-only cursor
        // stays one.
        if (c.cursorType == SQL_CURSOR_STATIC)
            rc = StmtSetOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
        break;
    default:
        return Fail(stmt, kErrAttrValue);
    }
    if (!SQL_SUCCEEDED(rc))
        return rc;
    // Judged by the cursor as it now is, since the layer may have granted something else.
    // SQL_SENSITIVE on a read-only forward-only cursor changes nothing, leaves it insensitive and
    // so gives 01S02.
    return Sensitivity(c) == value ? SQL_SUCCESS : Changed(stmt);
}

// Whether the current row's values could not be delivered by the fetch
// (a value its buffer's type cannot hold): the row was not fetched, so it
// has no number nor bookmark to give.
bool CurrentRowUndelivered(const Stmt *stmt)
{
    // The current row counts from 1 and the marks from 0, so row 3 is looked up at index 2. A row
    // below 1, or beyond the marks held, counts as delivered.
    const int64_t row = stmt->st_cursor.currentRow;
    return row >= 1 && static_cast<uint64_t>(row) <= stmt->st_undelivered.size() &&
           stmt->st_undelivered[static_cast<std::size_t>(row - 1)];
}

}  // namespace

// Also called by StmtSetAttr and SetSensitivity. Where the layer takes part it is asked before
// anything is stored, so that the statement does not claim a value the layer refused.
SQLRETURN StmtSetOption(Stmt *stmt, uint16_t option, uint64_t value)
{
    SCS_CURSOR &c = stmt->st_cursor;
    const auto v32 = static_cast<uint32_t>(value);
    switch (option) {
    case SQL_QUERY_TIMEOUT: {
        // A timeout that is negative as a 32-bit number is taken as 0: 0xFFFFFFFF is sent, and
        // stored, as 0.
        const uint32_t sent = static_cast<int32_t>(v32) < 0 ? 0 : v32;
        const uint32_t rc = SendDown(stmt, StmtOptionCode(option), sent);
        if (rc == 0) {
            stmt->st_queryTimeout = sent;
            return SQL_SUCCESS;
        }
        // A layer that cannot keep the timeout does not make the call fail: 0 is stored and the
        // application gets a warning. Other codes are errors and leave the old timeout.
        if (rc == kErrOptionChanged || rc == kErrNotCapable) {
            stmt->st_queryTimeout = 0;
            return Changed(stmt);
        }
        return Fail(stmt, rc);
    }
    case SQL_MAX_ROWS: {
        const uint32_t rc = SendDown(stmt, StmtOptionCode(option), v32);
        if (rc == 0) {
            stmt->st_maxRows = value;
            return SQL_SUCCESS;
        }
        if (rc == kErrOptionChanged) {
            uint64_t granted = 0;
            if (ReadBack(stmt, option, granted))
                stmt->st_maxRows = granted;
            return SQL_SUCCESS_WITH_INFO;
        }
        return Fail(stmt, rc);
    }
    case SQL_NOSCAN: {
        // Any non-zero value counts as on, and 1 is what is both sent and stored.
        const uint32_t sent = value != 0 ? 1 : 0;
        if (const uint32_t rc = SendDown(stmt, StmtOptionCode(option), sent))
            return Fail(stmt, rc);
        stmt->st_noScan = sent;
        return SQL_SUCCESS;
    }
    case SQL_MAX_LENGTH:
        return SetMaxLength(stmt, value);
    case SQL_ASYNC_ENABLE:
        stmt->st_asyncEnable = value != 0 ? 1 : 0;
        return SQL_SUCCESS;
    case SQL_BIND_TYPE:
        // Stored without passing through the row descriptor, unlike SQL_ATTR_ROW_BIND_TYPE in
        // StmtSetAttr.
        stmt->st_bindType = value;
        return SQL_SUCCESS;
    // A prepare that downgraded the cursor asks for what it had asked again
    // at the next prepare; what the application sets since replaces that.
    case SQL_CURSOR_TYPE: {
        // The cursor type is passed by reference, so the line after it saves what was granted and
        // not what was asked. If keyset-driven is asked for and static granted, both fields hold
        // static and the next prepare asks for static.
        const SQLRETURN rc = SetCursorOption(stmt, option, value, c.cursorType);
        if (SQL_SUCCEEDED(rc))
            c.savedCursorType = c.cursorType;
        return rc;
    }
    case SQL_CONCURRENCY: {
        const SQLRETURN rc = SetCursorOption(stmt, option, value, c.concurrency);
        if (SQL_SUCCEEDED(rc))
            c.savedConcurrency = c.concurrency;
        return rc;
    }
    case SQL_KEYSET_SIZE: {
        const SQLRETURN rc = SetCursorOption(stmt, option, value, c.keysetSize);
        // This saved value lies in the statement and not in the cursor block, but has the same use
        // as the two above.
        if (SQL_SUCCEEDED(rc))
            stmt->st_savedKeysetSize = c.keysetSize;
        return rc;
    }
    case SQL_ROWSET_SIZE:
        return SetExtendedRowsetSize(stmt, value);
    case SQL_SIMULATE_CURSOR:
        return SetCursorOption(stmt, option, value, c.simulateCursor);
    case SQL_RETRIEVE_DATA:
        // Every answer but 0 counts as a refusal here, a changed value included, and the old
        // setting stays.
        if (SendDown(stmt, StmtOptionCode(option), v32) != 0)
            return Fail(stmt, kErrOptionRange);
        c.retrieveData = v32;
        return SQL_SUCCESS;
    case SQL_USE_BOOKMARKS:
        // Variable bookmarks are told apart: they are described otherwise.
        c.useBookmarks = value == SQL_UB_VARIABLE ? SQL_UB_VARIABLE : value != 0 ? SQL_UB_ON : SQL_UB_OFF;
        return SQL_SUCCESS;
    case kStmtOption1050: {
        const uint32_t rc = SendDown(stmt, kInfo1050, v32);
        if (rc == 0) {
            c.option1050 = v32;
            return SQL_SUCCESS;
        }
        if (rc == kErrOptionChanged) {
            uint64_t granted = 0;
            if (ReadBack(stmt, option, granted))
                c.option1050 = static_cast<uint32_t>(granted);
            return SQL_SUCCESS_WITH_INFO;
        }
        return Fail(stmt, kErrOptionRange);
    }
    case kStmtOption1052:
    case kStmtOption1054: {
        // The call succeeds whatever the layer answers. A value it did not take is not stored, so
        // reading the option back shows which one is in force.
        const uint32_t code = option == kStmtOption1052 ? kInfo1052 : kInfo1054;
        if (SendDown(stmt, code, v32) == 0)
            (option == kStmtOption1052 ? c.option1052 : c.option1054) = v32;
        return SQL_SUCCESS;
    }
    default:
        break;
    }
    if (IsBareOption(option)) {
        // Nothing of these options is kept in the statement; StmtGetOption asks the layer for them
        // each time.
        const uint32_t rc = SendDown(stmt, option, v32);
        if (rc == 0)
            return SQL_SUCCESS;
        return Fail(stmt, rc == kErrNotCapable ? kErrOptionRange : rc);
    }
    return Fail(stmt, kErrOptionRange);
}

// Records the size the layer grants, not the one asked for, and through NewRowsetSize, so that a
// NEXT after the change still moves by the rowset last fetched. With 10 rows delivered out of a
// block of 50, a change is turned down with 01S02; once all 50 are delivered it goes through.
SQLRETURN StmtSetRowArraySize(Stmt *stmt, uint64_t value)
{
    if (value == 0)
        value = 1;
    SCS_CURSOR &c = stmt->st_cursor;
    // A forward-only ODBC 2 fetch half way through its block keeps its
    // rowset size until the block is used up.
    if (stmt->st_state == kStmtHasResult && c.cursorType == SQL_CURSOR_FORWARD_ONLY &&
        c.rowsetSize == 1 && stmt->st_nextRow > 0 && stmt->st_nextRow < stmt->st_rowBlock.rowsInUse)
        return Changed(stmt);
    uint32_t granted = 0;
    const uint32_t rc = GrantRowsetSize(stmt, value, granted);
    if (rc != 0 && rc != kErrOptionChanged)
        return Fail(stmt, rc);
    NewRowsetSize(c, granted);
    return rc == kErrOptionChanged ? Changed(stmt) : SQL_SUCCESS;
}

// Stores the size as given and drops the layer's answer, so the caller should pass a size that was
// granted before, such as st_extendedRowsetSize.
void StmtUseRowsetSize(Stmt *stmt, uint32_t size)
{
    // An equal size must not reach NewRowsetSize, which would raise the changed flag and overwrite
    // the previous size although nothing changed.
    if (size == stmt->st_cursor.rowsetSize)
        return;
    (void)SendDown(stmt, StmtOptionCode(SQL_ROWSET_SIZE), size);
    NewRowsetSize(stmt->st_cursor, size);
}

// The option decides how many bytes are written: eight for most, four for the bookmark, for 1048
// to 1054 and for the bare options. A null `out` succeeds before the option is looked at, even an
// unknown one.
SQLRETURN StmtGetOption(Stmt *stmt, uint16_t option, void *out)
{
    if (!out)
        return SQL_SUCCESS;
    const SCS_CURSOR &c = stmt->st_cursor;
    // Read at the start, because a failed question below replaces the code. StmtFromHandle clears
    // the code, so a call that comes in through it gets the statement's copies; ReadBack sets it
    // to reach the layer.
    const bool changed = stmt->st_error == kErrOptionChanged;
    uint32_t asked = 0;
    // Turns every failure of the layer into an option out of range. The bare options at the end
    // call AskLayer themselves in order to keep the layer's own code.
    auto ask = [&](uint32_t code) {
        if (AskLayer(stmt, code, asked) != 0) {
            stmt->st_error = kErrOptionRange;
            return false;
        }
        return true;
    };
    switch (option) {
    case SQL_QUERY_TIMEOUT:
        PutULen(out, stmt->st_queryTimeout);
        return SQL_SUCCESS;
    case SQL_MAX_ROWS:
        // Asked of the layer even when no change is pending; st_maxRows is not used for the
        // answer.
        if (!ask(StmtOptionCode(option)))
            return SQL_ERROR;
        PutLen(out, static_cast<int32_t>(asked));
        return SQL_SUCCESS;
    case SQL_NOSCAN:
        if (!ask(StmtOptionCode(option)))
            return SQL_ERROR;
        PutULen(out, asked);
        return SQL_SUCCESS;
    case SQL_MAX_LENGTH:
        if (!changed) {
            PutULen(out, stmt->st_maxLength);
            return SQL_SUCCESS;
        }
        if (!ask(StmtOptionCode(option)))
            return SQL_ERROR;
        PutLen(out, static_cast<int32_t>(asked));
        return SQL_SUCCESS;
    case SQL_ASYNC_ENABLE:
        PutULen(out, stmt->st_asyncEnable != 0 ? 1 : 0);
        return SQL_SUCCESS;
    case SQL_BIND_TYPE:
        PutULen(out, stmt->st_bindType);
        return SQL_SUCCESS;
    case SQL_ROWSET_SIZE:
        PutULen(out, stmt->st_extendedRowsetSize);
        return SQL_SUCCESS;
    case SQL_CURSOR_TYPE:
    case SQL_CONCURRENCY:
    case SQL_SIMULATE_CURSOR:
    case SQL_KEYSET_SIZE: {
        // Inside a ReadBack the copies in the cursor block are out of date, so the layer's value
        // is returned. The caller then stores it there.
        if (changed) {
            if (!ask(StmtOptionCode(option)))
                return SQL_ERROR;
            if (option == SQL_KEYSET_SIZE)
                PutLen(out, static_cast<int32_t>(asked));
            else
                PutULen(out, asked);
            return SQL_SUCCESS;
        }
        const uint32_t value = option == SQL_CURSOR_TYPE    ? c.cursorType
                               : option == SQL_CONCURRENCY  ? c.concurrency
                               : option == SQL_KEYSET_SIZE  ? c.keysetSize
                                                            : c.simulateCursor;
        if (option == SQL_KEYSET_SIZE)
            PutLen(out, static_cast<int32_t>(value));
        else
            PutULen(out, value);
        return SQL_SUCCESS;
    }
    case SQL_RETRIEVE_DATA:
        PutULen(out, c.retrieveData);
        return SQL_SUCCESS;
    case SQL_USE_BOOKMARKS:
        PutULen(out, c.useBookmarks);
        return SQL_SUCCESS;
    case SQL_GET_BOOKMARK: {
        if (stmt->st_state != kStmtHasResult)
            return Fail(stmt, kErrCursorState);
        if (!c.useBookmarks)
            return Fail(stmt, kErrInvalidNow);
        // Tested before the bookmark is asked for, since the cursor may well have one for a row
        // whose values never reached the application.
        if (CurrentRowUndelivered(stmt))
            return Fail(stmt, kErrCursorPosition);
        uint32_t bookmark = 0;
        // The cursor block's function counts rows from 0: a current row of 3 is passed as 2.
        if (const uint32_t code = SCS_GetBookmark(&stmt->st_cursor,
                                                  static_cast<uint32_t>(c.currentRow - 1), &bookmark))
            return Fail(stmt, code);
        Put<uint32_t>(out, bookmark);
        return SQL_SUCCESS;
    }
    case SQL_ROW_NUMBER: {
        if (stmt->st_state != kStmtHasResult)
            return Fail(stmt, kErrCursorState);
        if (c.cursorType == SQL_CURSOR_FORWARD_ONLY) {
            // The first row of a rowset, or the row SQLSetPos positioned on.
            const bool positioned = c.rowset && stmt->st_rowNumber != 0 && c.currentRow > 1;
            // st_rowNumber is the number of the rowset's first row. If that is 11 and SQLSetPos
            // moved to row 3, the answer is 11 + 2 = 13; without a rowset, or with a row number of
            // 0, the position is not added.
            PutULen(out, stmt->st_rowNumber + (positioned ? static_cast<uint64_t>(c.currentRow - 1) : 0));
            return SQL_SUCCESS;
        }
        uint32_t number = 0;
        // Takes the row from 0, whereas SCS_RowStatusGet below takes it from 1. A number of 0 is
        // passed on without a look at the row's status.
        if (const uint32_t code = SCS_GetRowNumber(&stmt->st_cursor,
                                                   static_cast<uint32_t>(c.currentRow - 1), &number))
            return Fail(stmt, code);
        // A deleted row has no place in the result any more, and a row
        // whose fetch failed was never fetched.
        if (number != 0 && c.currentRow >= 1 &&
            (SCS_RowStatusGet(c.rowset, static_cast<uint32_t>(c.currentRow)) == SQL_ROW_DELETED ||
             CurrentRowUndelivered(stmt)))
            return Fail(stmt, kErrCursorPosition);
        PutLen(out, static_cast<int32_t>(number));
        return SQL_SUCCESS;
    }
    case SQL_ATTR_PARAMSET_SIZE:
        PutULen(out, stmt->st_paramsetSize);
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_ARRAY_SIZE:
        PutLen(out, static_cast<int32_t>(c.rowsetSize));
        return SQL_SUCCESS;
    // These two can only be read: StmtSetOption has no case for them and they are not bare
    // options, so setting them is refused.
    case 1048:
    case 1049:
        if (!ask(StmtOptionCode(option)))
            return SQL_ERROR;
        Put<uint32_t>(out, asked);
        return SQL_SUCCESS;
    case kStmtOption1050:
        Put<uint32_t>(out, c.option1050);
        return SQL_SUCCESS;
    case kStmtOption1052:
        Put<uint32_t>(out, c.option1052);
        return SQL_SUCCESS;
    case kStmtOption1054:
        Put<uint32_t>(out, c.option1054);
        return SQL_SUCCESS;
    default:
        break;
    }
    if (IsBareOption(option)) {
        // An option the layer does not support is reported as out of range, just as an unknown
        // number is; other failures keep their code.
        if (const uint32_t rc = AskLayer(stmt, option, asked))
            return Fail(stmt, rc == kErrNotSupported ? kErrOptionRange : rc);
        Put<uint32_t>(out, asked);
        return SQL_SUCCESS;
    }
    return Fail(stmt, kErrOptionRange);
}

SQLRETURN StmtSetAttr(Stmt *stmt, int32_t attribute, SQLPOINTER value, int32_t length, char form)
{
    // Integer attributes arrive in the pointer argument itself, so its bits are the value and it
    // must not be followed. Only the pointer attributes below use it as an address.
    const auto v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
    SCS_CURSOR &c = stmt->st_cursor;
    switch (attribute) {
    case SQL_ATTR_CURSOR_SENSITIVITY:
        return SetSensitivity(stmt, v);
    case SQL_ATTR_CURSOR_SCROLLABLE:
        if (v == SQL_NONSCROLLABLE)
            return StmtSetOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
        // A cursor that already scrolls keeps its type, so a static one is not turned into a
        // keyset-driven one.
        if (v == SQL_SCROLLABLE && c.cursorType == SQL_CURSOR_FORWARD_ONLY) {
            const SQLRETURN rc = StmtSetOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
            // The application asked only for scrolling. If the layer grants static instead of
            // keyset-driven the wish is met, so the warning and its code are dropped; if the
            // cursor stays forward-only, the warning stands.
            if (rc == SQL_SUCCESS_WITH_INFO && c.cursorType != SQL_CURSOR_FORWARD_ONLY) {
                stmt->st_error = 0;
                return SQL_SUCCESS;
            }
            return rc;
        }
        return SQL_SUCCESS;
    // These attributes have the same numbers as the options of the 16-bit calls, so one switch in
    // StmtSetOption serves both.
    case SQL_ATTR_QUERY_TIMEOUT:
    case SQL_ATTR_MAX_ROWS:
    case SQL_ATTR_NOSCAN:
    case SQL_ATTR_MAX_LENGTH:
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_CURSOR_TYPE:
    case SQL_ATTR_CONCURRENCY:
    case SQL_ATTR_KEYSET_SIZE:
    case SQL_ROWSET_SIZE:
    case SQL_ATTR_SIMULATE_CURSOR:
    case SQL_ATTR_RETRIEVE_DATA:
    case SQL_ATTR_USE_BOOKMARKS:
    // Passed on only to be refused: StmtSetOption has no case for the row number, which can be
    // read but not set.
    case SQL_ATTR_ROW_NUMBER:
    case kStmtOption1052:
    case kStmtOption1054:
        return StmtSetOption(stmt, static_cast<uint16_t>(attribute), v);
    case SQL_ATTR_ROW_BIND_TYPE:
        return SetField(stmt->st_ard, SQL_DESC_BIND_TYPE, value, length, form);
    case SQL_GET_BOOKMARK:
        return Fail(stmt, kErrOptionRange);
    case SQL_ATTR_ENABLE_AUTO_IPD:
        // Automatic filling of the parameter descriptor stays off: turning it on is answered as a
        // changed value, and the getter returns 0.
        return v != 0 ? Changed(stmt) : SQL_SUCCESS;
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
        stmt->st_fetchBookmark = value;
        return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
        return SetField(stmt->st_apd, SQL_DESC_BIND_OFFSET_PTR, value, length, form);
    case SQL_ATTR_PARAM_BIND_TYPE:
        return SetField(stmt->st_apd, SQL_DESC_BIND_TYPE, value, length, form);
    case SQL_ATTR_PARAM_OPERATION_PTR:
        return SetField(stmt->st_apd, SQL_DESC_ARRAY_STATUS_PTR, value, length, form);
    case SQL_ATTR_PARAM_STATUS_PTR:
        // NULL included: the driver stops writing statuses there.
        stmt->st_ipd->dc_arrayStatus = value;
        return SQL_SUCCESS;
    case SQL_ATTR_PARAMS_PROCESSED_PTR: {
        // NULL included; the paramset size stays what it is.
        auto *processed = static_cast<uint64_t *>(value);
        stmt->st_ipd->dc_rowsProcessed = processed;
        // The function sets the size and the pointer together, so the present size is passed again
        // to change the pointer alone.
        if (const uint32_t code = StmtParamsetSizeSet(
                stmt, static_cast<uint32_t>(stmt->st_paramsetSize), processed))
            return Fail(stmt, code);
        return SQL_SUCCESS;
    }
    case SQL_ATTR_PARAMSET_SIZE:
        return SetField(stmt->st_apd, SQL_DESC_ARRAY_SIZE, value, length, form);
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
        return SetField(stmt->st_ard, SQL_DESC_BIND_OFFSET_PTR, value, length, form);
    case SQL_ATTR_ROW_OPERATION_PTR:
        return SetField(stmt->st_ard, SQL_DESC_ARRAY_STATUS_PTR, value, length, form);
    case SQL_ATTR_ROW_STATUS_PTR:
        stmt->st_ird->dc_arrayStatus = value;
        return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR:
        // NULL included: the driver stops writing the count there.
        stmt->st_rowsFetched = static_cast<uint64_t *>(value);
        // The pointer is held twice and both copies must change together: GetStmtAttrImpl answers
        // from st_rowsFetched, while this one is the descriptor's field.
        stmt->st_ird->dc_rowsProcessed = value;
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_ARRAY_SIZE:
        return SetField(stmt->st_ard, SQL_DESC_ARRAY_SIZE, value, length, form);
    case kAttrAppRowDesc:
        return SetAppDescriptor(stmt, true, value);
    case kAttrAppParamDesc:
        return SetAppDescriptor(stmt, false, value);
    case SQL_ATTR_METADATA_ID:
        return Fail(stmt, kErrNotCapable);
    default:
        return Fail(stmt, kErrOptionRange);
    }
}

SQLRETURN SetStmtOptionImpl(Stmt *stmt, SetStmtOptionArgs &a)
{
    return StmtSetOption(stmt, a.option, a.value);
}

SQLRETURN GetStmtOptionImpl(Stmt *stmt, GetStmtOptionArgs &a)
{
    return StmtGetOption(stmt, a.option, a.value);
}

SQLRETURN SetStmtAttrImpl(Stmt *stmt, SetAttrArgs &a)
{
    return StmtSetAttr(stmt, a.attribute, a.value, a.stringLength, a.form);
}

// Works in two passes. Plain options go to StmtGetOption, which handles a null `out` itself; the
// rest are answered here from the statement and its descriptors, after the null test that the
// writes below rely on.
SQLRETURN GetStmtAttrImpl(Stmt *stmt, GetStmtAttrArgs &a)
{
    const int32_t attribute = a.attribute;
    void *out = a.value;
    const SCS_CURSOR &c = stmt->st_cursor;
    switch (attribute) {
    case SQL_ATTR_QUERY_TIMEOUT:
    case SQL_ATTR_MAX_ROWS:
    case SQL_ATTR_NOSCAN:
    case SQL_ATTR_MAX_LENGTH:
    case SQL_ATTR_ASYNC_ENABLE:
    // Has the number of SQL_BIND_TYPE, so the answer comes from st_bindType and not from the
    // descriptor through which it is set.
    case SQL_ATTR_ROW_BIND_TYPE:
    case SQL_ATTR_CURSOR_TYPE:
    case SQL_ATTR_CONCURRENCY:
    case SQL_ATTR_KEYSET_SIZE:
    case SQL_ROWSET_SIZE:
    case SQL_ATTR_SIMULATE_CURSOR:
    case SQL_ATTR_RETRIEVE_DATA:
    case SQL_ATTR_USE_BOOKMARKS:
    case SQL_GET_BOOKMARK:
    case SQL_ATTR_ROW_NUMBER:
    case 1048:
    case 1049:
    case kStmtOption1052:
    case kStmtOption1054:
        return StmtGetOption(stmt, static_cast<uint16_t>(attribute), out);
    case SQL_ATTR_METADATA_ID:
        return Fail(stmt, kErrNotCapable);
    default:
        break;
    }
    if (!out) {
        // With no place for the answer, a known attribute succeeds with nothing written and an
        // unknown one still fails. An attribute added to the switch below must be covered here
        // too.
        const bool known = attribute == SQL_ATTR_CURSOR_SENSITIVITY ||
                           attribute == SQL_ATTR_CURSOR_SCROLLABLE ||
                           (attribute >= SQL_ATTR_ENABLE_AUTO_IPD &&
                            attribute <= SQL_ATTR_ROW_ARRAY_SIZE) ||
                           (attribute >= kAttrAppRowDesc && attribute <= SQL_ATTR_IMP_PARAM_DESC);
        return known ? SQL_SUCCESS : Fail(stmt, kErrOptionRange);
    }
    // Writes the descriptor's handle, not its address, at the full width of an ODBC handle. The
    // length pointer is optional.
    auto descHandle = [&](const Desc *desc) {
        Put<uint64_t>(out, desc->dc_handle);
        if (a.stringLength)
            *a.stringLength = SQL_IS_POINTER;
        return SQL_SUCCESS;
    };
    switch (attribute) {
    case SQL_ATTR_CURSOR_SENSITIVITY:
        PutULen(out, Sensitivity(c));
        return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_SCROLLABLE:
        // Types 1 to 3 are keyset-driven, dynamic and static; forward-only is 0.
        PutULen(out, c.cursorType >= 1 && c.cursorType <= 3 ? SQL_SCROLLABLE : SQL_NONSCROLLABLE);
        return SQL_SUCCESS;
    case SQL_ATTR_ENABLE_AUTO_IPD:
        PutULen(out, 0);
        return SQL_SUCCESS;
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
        Put<void *>(out, stmt->st_fetchBookmark);
        return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
        // Read from whichever descriptor is current, so after an application's descriptor is put
        // in place its values are the ones returned.
        Put<void *>(out, stmt->st_apd->dc_bindOffset);
        return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_TYPE:
        PutULen(out, stmt->st_apd->dc_bindType);
        return SQL_SUCCESS;
    case SQL_ATTR_PARAM_OPERATION_PTR:
        Put<void *>(out, stmt->st_apd->dc_arrayStatus);
        return SQL_SUCCESS;
    case SQL_ATTR_PARAM_STATUS_PTR:
        Put<void *>(out, stmt->st_ipd->dc_arrayStatus);
        return SQL_SUCCESS;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
        Put<void *>(out, stmt->st_paramsProcessed);
        return SQL_SUCCESS;
    case SQL_ATTR_PARAMSET_SIZE:
        PutULen(out, stmt->st_paramsetSize);
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
        Put<void *>(out, stmt->st_ard->dc_bindOffset);
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_OPERATION_PTR:
        Put<void *>(out, stmt->st_ard->dc_arrayStatus);
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_STATUS_PTR:
        Put<void *>(out, stmt->st_ird->dc_arrayStatus);
        return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR:
        Put<void *>(out, stmt->st_rowsFetched);
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_ARRAY_SIZE:
        PutLen(out, static_cast<int32_t>(c.rowsetSize));
        return SQL_SUCCESS;
    case kAttrAppRowDesc:
        // The current descriptor, which is the application's own after SetAppDescriptor and the
        // automatic one again once NULL was set.
        return descHandle(stmt->st_ard);
    case kAttrAppParamDesc:
        return descHandle(stmt->st_apd);
    case SQL_ATTR_IMP_ROW_DESC:
        return descHandle(stmt->st_ird);
    case SQL_ATTR_IMP_PARAM_DESC:
        return descHandle(stmt->st_ipd);
    default:
        return Fail(stmt, kErrOptionRange);
    }
}
