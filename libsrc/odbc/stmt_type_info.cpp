/*
 * Looks up one text value of a type's description without using any of the application's
 * statements. TypeInfoValueGet allocates a statement of its own on the connection, has the layer
 * open the type rows on it, fetches a single row into a local block and turns the wanted cell into
 * narrow text. Local guards own both the block and the statement, so every later return releases
 * them, the block first. Codes of failed layer calls are set on the hidden statement and go with
 * it.
 */
#include "odbc/stmt_type_info.h"

#include "odbc/conn.h"
#include "odbc/dataset.h"
#include "odbc/dataset_ops.h"
#include "odbc/sqlstate.h"
#include "odbc/stmt.h"
#include "util/codepage.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Releases the hidden statement with its diagnostics.
struct HiddenStmt {
    Stmt *stmt;
    ~HiddenStmt()
    {
        StmtClose(stmt);
        StmtFree(stmt);
    }
};

struct RowBlock {
    Dataset ds{};
    ~RowBlock() { DatasetFree(&ds); }
};

bool IsWide(uint32_t type)
{
    return type == CTYPE_WCHR || type == CTYPE_WVCHR || type == CTYPE_WLVCHR ||
           type == CTYPE_WVCHR4;
}

// The cell as narrow text: wide text goes through the process code page,
// one byte per character; a fixed-width text ends at its first NUL.
std::string CellText(const Dataset &ds, uint16_t column)
{
    const Coldata &col = ds.columns[column];
    size_t room = col.width;
    // A long cell holds a length and a block pointer, so the room comes from the value, not from
    // the column width.
    if (DatasetIsLongType(col.type))
        room = LongCellBytes(col.type, LongCellLength(DatasetCell(col, 0)));
    // Two spare bytes leave room for a terminator, wide or narrow, that the length passed does not
    // count.
    std::vector<char> bytes(room + 2);
    auto length = static_cast<uint32_t>(room);
    if (DatasetGetCell(&ds, 0, column, bytes.data(), &length) != 0)
        return {};
    if (IsWide(col.type)) {
        const size_t units = length / 2;
        std::vector<char16_t> wide(units);
        memcpy(wide.data(), bytes.data(), units * 2);
        std::string narrow(units, '\0');
        wide_to_cp_n(wide.data(), static_cast<int64_t>(units), narrow.data());
        return narrow.substr(0, strnlen(narrow.c_str(), units));
    }
    return std::string(bytes.data(), strnlen(bytes.data(), length));
}

}  // namespace

SQLRETURN TypeInfoValueGet(Conn *conn, uint16_t column, int16_t sqlType, char *target,
                           int64_t bufferLength, int64_t *length)
{
    if (conn->cn_state != kConnConnected) {
        conn->cn_error = kErrNotOpen;
        return SQL_ERROR;
    }
    Stmt *stmt = StmtAlloc(conn);
    if (!stmt)
        return SQL_ERROR;
    HiddenStmt hidden{stmt};
    if (const uint32_t rc = OpCall<OpSlot::DRV_DDGetTypeInfo>(*stmt->st_ops, stmt->st_agentStmt,
                                                              sqlType)) {
        stmt->st_error = rc;
        return SQL_ERROR;
    }
    // Marked open before the fetch, so that the close in ~HiddenStmt finds an open result even
    // when the fetch fails.
    stmt->st_state = kStmtHasResult;
    stmt->st_flags |= kStmtResultOpen;

    // The first row is all that is read.
    RowBlock block;
    if (const uint32_t rc = OpCall<OpSlot::DRV_Fetch>(*stmt->st_ops, stmt->st_agentStmt,
                                                      uint16_t{1}, &block.ds)) {
        stmt->st_error = rc;
        return SQL_ERROR;
    }
    if (block.ds.rowsInUse == 0)
        return SQL_NO_DATA;
    if (column < 1 || column > block.ds.columnsInUse)
        return SQL_ERROR;
    const uint16_t c = static_cast<uint16_t>(column - 1);
    if (!IndHasValue(block.ds.columns[c].indicators[0])) {
        if (length)
            *length = SQL_NULL_DATA;
        return SQL_SUCCESS;
    }
    const std::string text = CellText(block.ds, c);
    const auto n = static_cast<int64_t>(text.size());
    if (length)
        *length = n;
    if (!target || bufferLength <= 0)
        return SQL_SUCCESS_WITH_INFO;
    // Strictly less, to keep a byte for the NUL: a 7-character name fits 8 bytes, while 7 bytes
    // take 6 characters and the NUL, with *length still 7.
    if (n < bufferLength) {
        memcpy(target, text.c_str(), static_cast<size_t>(n) + 1);
        return SQL_SUCCESS;
    }
    memcpy(target, text.data(), static_cast<size_t>(bufferLength - 1));
    target[bufferLength - 1] = '\0';
    return SQL_SUCCESS_WITH_INFO;
}
