// Concurrency control of updatable scrollable cursors.
//
// A cursor protects the rows the application sees in one of three ways:
// lock concurrency locks them for the rest of the transaction (an UPDATE
// that sets a real column to itself, or " FOR UPDATE" on the cursor's
// SELECT), values concurrency keeps the values it showed and lets a
// positioned UPDATE or DELETE go ahead only while the row still holds them,
// and row versions record a digest of every row a dynamic cursor showed in
// the RUZUVU table, through a side connection of the cursor's own, so that
// a later fetch can report the rows changed since.
//
// Results are internal error codes (0 success).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct COLDESC;
struct Dataset;
struct KSD;
struct Rowset;
struct ScsObject;

// --- lock concurrency --------------------------------------------------------

// The statement that locks one row by its keys: UPDATE [owner.]table SET c =
// c WHERE k1 = ? AND k2 = ? ...  The column set to itself is the first key
// column that is a real column, or else the first table column: a
// pseudo-column such as the row identifier tid cannot be assigned.  Empty
// when there are no keys or no column to set.
std::string scs_p_LockStatementText(std::string_view owner, std::string_view table,
                                    const std::vector<const COLDESC *> &keys,
                                    const std::vector<const COLDESC *> &tableColumns);

// Whether a key column is a pseudo-column of the row that cannot be set.
bool scs_p_IsPseudoColumn(std::string_view column);

// Locks the rows of the key window from rowset row `first` (0-based in the
// window) on, `count` of them, skipping rows whose key status is neither
// SQL_ROW_SUCCESS nor SQL_ROW_UPDATED.  81 (01S01) when a row could not be
// locked (the rows after it are not tried).
uint32_t scs_p_LockRows(ScsObject *object, uint32_t first, uint32_t count);

// What a fetch engine does for the cursor's concurrency once it has read a
// rowset whose keys are the `n` key-window rows from `windowFirst` on: lock
// concurrency locks them and keeps the values shown in the values cache
// (scs_p_ComparesValues); values and row-version concurrency keep the
// values shown in the values cache (and, for a keyset-driven cursor, each
// row's among the values it showed).  Nothing for read-only cursors.
uint32_t scs_p_ProtectRowset(ScsObject *object, const Rowset *rowset, uint32_t windowFirst, uint32_t n);

// Whether a change of a row must find it as the cursor showed it: values
// concurrency, row-version concurrency, whose version of a row is the
// digest of the values shown, and lock concurrency once the connection
// rolled back to a savepoint since the rowset was locked (the rollback lets
// go of the locks taken after the savepoint).  Such a change names the row
// by its key and by the values kept of it, in the statement itself, so that
// the test and the change are one.
bool scs_p_ComparesValues(const ScsObject &object);

// Keeps row `from` of `rows` as what absolute row `row` (from 0) of a
// keyset-driven cursor showed, the cells the cursor also read as the
// server's text in that form (scs_p_ExactKeptValues).
uint32_t scs_p_KeepShownRow(ScsObject &object, uint32_t row, const Dataset *rows, uint32_t from);

// " FOR UPDATE" on a SELECT text: Append returns the length the text had
// before, which Cut takes to restore it; the text is never searched for the
// clause, which a literal or a name in the statement could also contain.
size_t scs_p_AppendForUpdate(std::string &text);
void scs_p_CutForUpdate(std::string &text, size_t lengthBefore);

// --- values concurrency ------------------------------------------------------

// The value of a cell without prefix or terminator (long values whole);
// nullopt for NULL or a cell out of range.
std::optional<std::vector<unsigned char>> scs_p_CellValue(const Dataset *ds, uint32_t row, uint16_t column);

// Whether row i of `shown` and row j of `current` differ: a cell that is
// NULL in one and holds a value in the other differs whatever its bytes; two
// values differ by length or content (long values included).  15 when the
// layouts do not match or a row is out of range.
uint32_t scs_p_RowValuesDiffer(const Dataset *shown, uint32_t i, const Dataset *current,
                               uint32_t j, bool *differ);

// --- row versions ------------------------------------------------------------

// The digest of a row: for each column, long ones included (another
// session's change to a long value is a change of the row), its NULL mark,
// its value's length and its value bytes, so that '' and NULL, or ("ab",
// "c") and ("a", "bc"), give different digests.
uint32_t rvc_RowHash(const Dataset *ds, uint32_t row, unsigned char digest[16]);

// n bytes as upper-case hexadecimal digits (as many as fit with the NUL in
// `size`); *length (when given) gets the digits written.
void rvc_HexEncode(const unsigned char *bytes, uint32_t n, char *buffer, size_t size,
                   uint32_t *length);

// The text that tags the rows of one connection (HCONN) in the RUZUVU table,
// 32 hexadecimal digits: where the process's id can be checked (a digest of
// the kernel's boot and the pid namespace), the process id, a value drawn
// once per process, and the connection handle, so that two processes whose
// handles happen to be equal never share rows, and the rows of a process
// that ended without removing them can be told.
std::string rvc_ConnectionTag(uint32_t connHandle);
// The tag of a statement (HCURS): its handle as 8 hexadecimal digits.
std::string rvc_StatementTag(uint32_t stmtHandle);

// The row-version side connection of a cursor: a second session opened with
// the cursor connection's saved connection information, so that the
// statements on the RUZUVU table never disturb the application's statement
// or transaction.
struct RvcContext {
    uint32_t sideConn = 0;  // 0 while not attached
    uint32_t sideStmt = 0;
    std::string connTag;    // HCONN
    std::string stmtTag;    // HCURS
};

struct ConnectInfo;

// Keeps a copy of the connection information of a new connection (and the
// server handle it was opened on) for the side connections; Drop forgets
// and wipes it at disconnect.
uint32_t scs_p_SaveConnectInfo(uint32_t server, uint32_t connHandle, const ConnectInfo &info);
void scs_p_DropConnectInfo(uint32_t connHandle);
bool scs_p_HasConnectInfo(uint32_t connHandle);

// Opens the cursor's side connection and statement; a side connection the
// cursor already has is released first.  The connect runs under the
// connect lock with options of its own (autocommit on, no initial SQL), so
// that neither a concurrent connect's pending options nor the application's
// are taken.  The rows that processes of the same pid namespace left behind
// when they ended without freeing their cursors are removed then.  15
// without saved connection information.
uint32_t rvc_Attach(ScsObject *object);
// Closes the side statement and connection; nothing when there is none.
void rvc_Release(ScsObject *object);
// Removes the cursor's rows from the table; 151 (IM926) with the side
// diagnostics when the statement fails.
uint32_t rvc_DeleteCursorRows(ScsObject *object);
// The fetch-time check of a dynamic cursor over the rows of the rowset
// (their keys are rows 0.. of the key window): a row seen for the first
// time gets its version recorded, a row whose values changed since its
// recorded version SQL_ROW_UPDATED and its new version, a row whose
// version cannot be recorded SQL_ROW_ERROR.
uint32_t rvc_CheckRows(ScsObject *object, const Dataset *keys, const Dataset *values, uint16_t *statuses);
// Records the current versions of the listed key-window rows, which the
// cursor itself changed.
uint32_t rvc_UpdateVersions(ScsObject *object, const std::vector<uint32_t> &windowRows);
