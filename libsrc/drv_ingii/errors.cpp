// The agent's error lists and DRV_GetErrors.

#include "drv_ingii/errors.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/env.h"
#include "drv_ingii/session.h"
#include "drv_ingii/statement.h"
#include "shared/diag_queue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace {

// Filled by ErrListHandOver with a record's text first and its SQLSTATE second.
constexpr const char *kHandOverFormat = "[IngresII Server]%s[SQLSTATE:%s]";

// calloc leaves `next`, `native`, `row` and `text` zero, so a new record is unlinked, has no
// message and concerns no row until its caller fills it in. An empty `sqlstate` still gets a
// one-byte copy.
ErrorRecord *NewRecord(std::string_view sqlstate)
{
    auto *record = static_cast<ErrorRecord *>(std::calloc(1, sizeof(ErrorRecord)));
    if (!record)
        return nullptr;
    record->sqlstate = static_cast<char *>(std::malloc(sqlstate.size() + 1));
    if (!record->sqlstate) {
        std::free(record);
        return nullptr;
    }
    std::memcpy(record->sqlstate, sqlstate.data(), sqlstate.size());
    record->sqlstate[sqlstate.size()] = '\0';
    return record;
}

// Takes 64 bits so that a negative int32_t and a large uint32_t both keep their value and fail the
// range check. A code outside the table gives an empty state.
std::string_view RowState(int64_t code)
{
    if (code < 0 || code >= static_cast<int64_t>(ErrorTable.size()))
        return {};
    return ErrorTable[static_cast<size_t>(code)].state;
}

}  // namespace

// A code outside the table still yields a record, with empty text and empty SQLSTATE, so NULL
// means only that memory ran out.
ErrorRecord *ErrNewFromCode(int32_t code)
{
    std::string_view message;
    if (code >= 0 && code < static_cast<int32_t>(ErrorTable.size()))
        message = ErrorTable[static_cast<size_t>(code)].message;
    ErrorRecord *record = NewRecord(RowState(code));
    if (!record)
        return nullptr;
    // The table's message is a string_view, so its length is taken from the view, cut to 2047
    // bytes, and the terminator written by hand.
    const size_t n = std::min(message.size(), size_t{kErrorTextSize - 1});
    std::memcpy(record->text, message.data(), n);
    record->text[n] = '\0';
    return record;
}

ErrorRecord *ErrNewText(const char *text, int32_t native, const char *sqlstate)
{
    ErrorRecord *record = NewRecord(sqlstate ? std::string_view(sqlstate) : std::string_view());
    if (!record)
        return nullptr;
    record->native = native;
    // The cut keeps the native code from being truncated: 2028 bytes, a blank and parenthesis, up
    // to 11 characters for -2147483648, the closing parenthesis and the terminator make 2043 of
    // the 2048 bytes.
    std::snprintf(record->text, sizeof record->text, "%.*s (%ld)", kErrorTextKeep,
                  text ? text : "", static_cast<long>(native));
    return record;
}

void ErrFree(ErrorRecord *record)
{
    if (!record)
        return;
    std::free(record->sqlstate);
    std::free(record);
}

// The list owns the record from here on. Accepting a NULL record lets the ErrAdd functions pass on
// a failed allocation unchecked; the message is then simply not recorded.
void ErrAppend(ErrorList *list, ErrorRecord *record)
{
    if (!list || !record)
        return;
    record->next = nullptr;
    ErrorRecord **tail = &list->first;
    while (*tail)
        tail = &(*tail)->next;
    *tail = record;
}

void ErrClear(ErrorList *list)
{
    if (!list)
        return;
    ErrorRecord *r = list->first;
    list->first = nullptr;
    while (r) {
        ErrorRecord *next = r->next;
        ErrFree(r);
        r = next;
    }
}

void ErrAddCode(ErrorList *list, uint32_t code)
{
    if (!list)
        return;
    // With keep 0, adding code 22 and then 64 leaves only 64; with keep set, both stay in that
    // order.
    if (list->keep == 0)
        ErrClear(list);
    ErrAppend(list, ErrNewFromCode(static_cast<int32_t>(code)));
}

void ErrAddText(ErrorList *list, const char *text, uint32_t code)
{
    if (!list)
        return;
    if (list->keep == 0)
        ErrClear(list);
    const std::string_view state = RowState(code);
    // The state is a view without a promised terminator, while ErrNewText wants a C string. The
    // zeroed buffer, filled to 7 bytes at most, supplies one.
    char copy[8] = {};
    std::memcpy(copy, state.data(), std::min(state.size(), sizeof copy - 1));
    ErrAppend(list, ErrNewText(text, 0, copy));
}

void ErrAddDbms(uint32_t *result, const char *sqlstate, char *text, int32_t native,
                ErrorList *list)
{
    const char *state = (sqlstate && *sqlstate) ? sqlstate : "S1000";
    if (text) {
        // A message is one line: control characters are blanked, every
        // other character kept.
        for (char *p = text; *p; ++p)
            if (static_cast<unsigned char>(*p) < 32)
                *p = ' ';
    }
    if (!list)
        return;
    if (list->keep == 0)
        ErrClear(list);
    ErrAppend(list, ErrNewText(text, native, state));
    // The first message to arrive while `*result` is 0 decides the code; later ones leave it
    // alone. With a NULL list this point is not reached, and `*result` stays as it was.
    if (result && *result == 0)
        *result = ErrCodeOfState(state);
}

void ErrSetKeep(ErrorList *list, uint32_t keep)
{
    if (list)
        list->keep = keep;
}

// The chain changes owner without copying, so `from` must let go of it or both lists would free
// the same records. Neither pointer may be NULL.
void ErrMoveAll(ErrorList *to, ErrorList *from)
{
    ErrClear(to);
    to->first = from->first;
    to->keep = from->keep;
    from->first = nullptr;
    from->keep = 0;
}

uint32_t ErrCount(const ErrorList *list)
{
    uint32_t n = 0;
    for (const ErrorRecord *r = list ? list->first : nullptr; r; r = r->next)
        ++n;
    return n;
}

namespace {

// Compares the first `n` characters: "22" with n = 2 matches a record with 22007. A NULL list
// matches nothing.
bool HasPrefix(const ErrorList *list, const char *prefix, size_t n)
{
    for (const ErrorRecord *r = list ? list->first : nullptr; r; r = r->next)
        if (r->sqlstate && std::strncmp(r->sqlstate, prefix, n) == 0)
            return true;
    return false;
}

}  // namespace

bool ErrHasClass(const ErrorList *list, const char *cls) { return HasPrefix(list, cls, 2); }

bool ErrHasState(const ErrorList *list, const char *sqlstate) { return HasPrefix(list, sqlstate, 5); }

bool ErrReportsLostLink(const ErrorList *list) { return ErrHasState(list, "08S01") || ErrHasState(list, "08007"); }

uint32_t ErrCodeOfState(const char *sqlstate)
{
    // Only the first five characters count; a shorter string cannot match and gets the general
    // code.
    const std::string_view wanted(sqlstate, strnlen(sqlstate, 5));
    if (wanted.size() == 5) {
        // Row 0 is skipped because code 0 means success, which must not be returned for an error.
        for (size_t code = 1; code < ErrorTable.size(); ++code)
            if (ErrorTable[code].state == wanted)
                return static_cast<uint32_t>(code);
    }
    return kAgGeneral;
}

// `out` and the list change only once every allocation has succeeded, so after kAgMemory the
// caller can ask again and lose no message.
uint32_t ErrListHandOver(ErrorList *list, MsgList *out)
{
    const uint32_t count = ErrCount(list);
    if (count == 0) {
        out->texts = nullptr;
        out->rows = nullptr;
        out->count = 0;
        return kAgOk;
    }
    auto **texts = static_cast<char **>(std::calloc(count, sizeof(char *)));
    if (!texts)
        return kAgMemory;
    int64_t *rows = nullptr;
    // The row array is allocated at the first record that names a row and then covers the whole
    // list, with 0 for records that name none. If no record does, `rows` stays NULL.
    for (const ErrorRecord *r = list->first; r && !rows; r = r->next)
        if (r->row != 0 && !(rows = static_cast<int64_t *>(std::calloc(count, sizeof(int64_t))))) {
            std::free(texts);
            return kAgMemory;
        }
    uint32_t i = 0;
    for (const ErrorRecord *r = list->first; r; r = r->next, ++i) {
        if (rows)
            rows[i] = r->row;
        // A record without a message keeps a NULL slot, so `texts` and `rows` stay aligned by
        // index.
        if (r->text[0] == '\0')
            continue;
        const char *state = r->sqlstate ? r->sqlstate : "";
        // The format's length counts its two "%s", so the size has room to spare: "abc" with
        // "S1000" reserves 3 + 5 + 32 + 5 = 45 bytes and writes 37 with the terminator.
        const size_t size = std::strlen(r->text) + std::strlen(state) + std::strlen(kHandOverFormat) + 5;
        texts[i] = static_cast<char *>(std::malloc(size));
        if (!texts[i]) {
            // Slots of skipped records are NULL here, which free accepts.
            for (uint32_t j = 0; j < i; ++j)
                std::free(texts[j]);
            std::free(texts);
            std::free(rows);
            return kAgMemory;
        }
        std::snprintf(texts[i], size, kHandOverFormat, r->text, state);
    }
    // Read before ErrClear frees the first record.
    out->native = static_cast<uint32_t>(list->first->native);
    out->count = count;
    out->texts = texts;
    out->rows = rows;
    ErrClear(list);
    return kAgOk;
}

uint32_t ING_GetErrors(uint32_t handle, MsgList *out)
{
    if (!out)
        return kAgBadHandle;
    if (AgentStmt *stmt = AgentFindStmt(handle)) {
        // Runs ahead of the hand-over, which empties the list it is given.
        IINameTimeout(stmt->conn, &stmt->errors);
        return ErrListHandOver(&stmt->errors, out);
    }
    if (AgentConn *conn = AgentFindConn(handle)) {
        IINameTimeout(conn, &conn->errors);
        return ErrListHandOver(&conn->errors, out);
    }
    // The server's list is shared by every connection: the agent mutex keeps
    // the environment alive while its own lock guards the list.
    std::lock_guard<std::mutex> alive(AgentMutex());
    AgentEnv *env = AgentFindServer(handle);
    if (!env)
        return kAgBadHandle;
    // Taken after the agent mutex and, as the later guard, released before it, so the environment
    // cannot be destroyed while its lock is still held here.
    std::lock_guard<std::recursive_mutex> guard(env->lock);
    return ErrListHandOver(&env->errors, out);
}
