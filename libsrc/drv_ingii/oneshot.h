// One-shot queries: small statements of the agent's own, each run from
// start to close in one call on a given OpenAPI connection and transaction,
// without an agent statement.
//
// The transaction handle is passed in (NULL: OpenAPI begins a transaction)
// and the handle the query returns is written back, so every statement joins
// the session's current transaction.  None of them leaves a statement open.
#pragma once

#include "drv_ingii/errors.h"

#include <cstdint>
#include <string>
#include <vector>

struct AgentStmt;

// The row of IISelectRow: one malloc'ed text per column (NULL for a NULL
// value).  Owns its texts.
struct SelectRow {
    uint32_t count = 0;
    char **texts = nullptr;

    SelectRow() = default;
    SelectRow(const SelectRow &) = delete;
    SelectRow &operator=(const SelectRow &) = delete;
    ~SelectRow() { Clear(); }
    void Clear();
};

// A query of at most one row, every column as text: 0 with the row, 82 when
// there is no column or no row, 15 for more than one row.
uint32_t IISelectRow(void **conn, void **tran, const char *sql, SelectRow *row, ErrorList *list);
// A query of one integer column and one row: the number (0 unless it is a
// 1-, 2- or 4-byte integer).
uint32_t IISelectCount(void **conn, void **tran, const char *sql, int32_t *number, ErrorList *list);
// A query's rows, the first column of each as text (NULL as an empty
// text): 0 with every row, 82 when the result has no column.
uint32_t IISelectColumn(void **conn, void **tran, const char *sql, std::vector<std::string> *texts,
                        ErrorList *list);
// A statement without parameters; its row count (when asked) as OpenAPI
// reports it, 0 when it reports none.  Run for an agent statement (`owner`,
// whose OpenAPI statement must be closed), it can be cancelled through it
// while it runs.
uint32_t IIExecImmediate(void **conn, void **tran, const char *sql, uint32_t *rowCount,
                         ErrorList *list, AgentStmt *owner = nullptr);
