// One-shot queries.

#include "drv_ingii/oneshot.h"

#include "drv_ingii/convert.h"
#include "drv_ingii/descriptors.h"
#include "drv_ingii/session.h"
#include "drv_ingii/statement.h"
#include "openapi/iiapi.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Starts the query; on success the transaction handle is written back.
// With an owner, the query's statement is the owner's OpenAPI statement
// from the start, so that a cancel of the owner reaches it.
uint32_t StartQuery(IIAPI_QUERYPARM &query, void **conn, void **tran, const char *sql,
                    IIAPI_QUERYTYPE type, ErrorList *list, AgentStmt *owner = nullptr)
{
    // Without a connection nothing is sent. The caller still goes on to its IIClose, with the null
    // statement handle its zeroed query block holds.
    if (!*conn)
        return IINoSession(list);
    // The request holds only a bare pointer to this text, so the owner of the buffer must outlive
    // IIWait below. Without an owning statement the SQL counts as narrow text.
    std::unique_ptr<char, decltype(&std::free)> text(IIToServerText(sql, std::strlen(sql), nullptr, owner && owner->textIsServer), &std::free);
    if (!text)
        return kAgMemory;
    query.qy_connHandle = *conn;
    query.qy_queryType = type;
    query.qy_queryText = text.get();
    query.qy_parameters = FALSE;
    query.qy_tranHandle = *tran;
    IIapi_query(&query);
    if (owner)
        AgentStmtSetApi(owner, query.qy_stmtHandle);
    const uint32_t rc = IIWait(&query.qy_genParm, list);
    // The transaction handle is written back on success only; after a failed query the caller
    // keeps the handle it passed in.
    if (rc == kAgOk)
        *tran = query.qy_tranHandle;
    return rc;
}

// The value buffers of one row, one per described column.
struct RowBuffers {
    // Owns the memory that the entries of `values` point into, index by index, so the two vectors
    // must stay the same length and live as long as any fetch that uses them.
    std::vector<std::unique_ptr<char[]>> buffers;
    std::vector<IIAPI_DATAVALUE> values;

    // Sizes the buffers from the description: columns of lengths 4 and 32 get 5 and 33 bytes. The
    // count must not be negative, since it is cast to size_t; each caller checks it first. False
    // means that a buffer could not be allocated, which the callers turn into kAgMemory.
    bool Make(const IIAPI_GETDESCRPARM &descr)
    {
        const auto n = static_cast<size_t>(descr.gd_descriptorCount);
        buffers.resize(n);
        values.resize(n);
        for (size_t i = 0; i < n; ++i) {
            buffers[i].reset(new (std::nothrow) char[descr.gd_descriptor[i].ds_length + 1u]);
            if (!buffers[i])
                return false;
            values[i] = IIAPI_DATAVALUE{FALSE, 0, buffers[i].get()};
        }
        return true;
    }
};

// Fetches one row into the buffers; the wait's code, 82 when no row came.
uint32_t GetOneRow(void *stmt, RowBuffers &row, int16_t columns, IIAPI_GETCOLPARM &get,
                   ErrorList *list)
{
    // Asks for a single row, so each call overwrites the values of the row before. The returned
    // code covers the request alone; how many rows came is in get.gc_rowsReturned, which the
    // callers check themselves.
    get.gc_stmtHandle = stmt;
    get.gc_rowCount = 1;
    get.gc_columnCount = columns;
    get.gc_columnData = row.values.data();
    IIapi_getColumns(&get);
    return IIWait(&get.gc_genParm, list);
}

}  // namespace

void SelectRow::Clear()
{
    // The count is set only once the array and the row buffers exist, so after a failure between
    // the two it is 0 and just the array is freed. Entries may be null, which free accepts.
    for (uint32_t i = 0; texts && i < count; ++i)
        std::free(texts[i]);
    std::free(texts);
    texts = nullptr;
    count = 0;
}

// Each stage runs only while rc is still kAgOk, and every path meets at the one close at the end.
// On failure the row is left empty, never half filled.
uint32_t IISelectRow(void **conn, void **tran, const char *sql, SelectRow *row, ErrorList *list)
{
    row->Clear();
    IIAPI_QUERYPARM query{};
    uint32_t rc = StartQuery(query, conn, tran, sql, IIAPI_QT_SELECT_SINGLETON, list);
    if (rc == kAgOk) {
        IIAPI_GETDESCRPARM descr{};
        rc = IIGetDescriptor(&descr, query.qy_stmtHandle, list);
        if (rc == kAgOk && descr.gd_descriptorCount <= 0)
            rc = kAgNoData;
        RowBuffers buffers;
        if (rc == kAgOk) {
            // Zeroed entries matter twice: a NULL value keeps its null pointer, and Clear can run
            // after a conversion that failed midway, when the later entries were not yet made.
            row->texts = static_cast<char **>(std::calloc(descr.gd_descriptorCount, sizeof(char *)));
            if (!row->texts || !buffers.Make(descr))
                rc = kAgMemory;
            else
                row->count = static_cast<uint32_t>(descr.gd_descriptorCount);
        }
        if (rc == kAgOk) {
            IIAPI_GETCOLPARM get{};
            rc = GetOneRow(query.qy_stmtHandle, buffers, descr.gd_descriptorCount, get, list);
            if (rc == kAgOk && get.gc_rowsReturned > 1)
                rc = kAgGeneral;
            else if (rc == kAgOk && get.gc_rowsReturned < 1)
                rc = kAgNoData;
        }
        for (uint32_t i = 0; rc == kAgOk && i < row->count; ++i) {
            if (!buffers.values[i].dv_null)
                rc = IIValue2String(&descr.gd_descriptor[i], &buffers.values[i], &row->texts[i]);
        }
        // Asked after the row is read and converted; an error reported here still discards the
        // row, through the Clear below.
        if (rc == kAgOk)
            rc = IIGetQueryInfo(query.qy_stmtHandle, nullptr, nullptr, list);
    }
    IIClose(query.qy_stmtHandle, nullptr);
    if (rc != kAgOk)
        row->Clear();
    return rc;
}

// Unlike IISelectRow, an empty result is an error here (kAgGeneral), and so is more than one row.
// A column count other than 1 gives kAgNoData. *number starts at 0 and is not reset by a late
// failure, so the return code must be checked before it is used.
uint32_t IISelectCount(void **conn, void **tran, const char *sql, int32_t *number, ErrorList *list)
{
    *number = 0;
    IIAPI_QUERYPARM query{};
    uint32_t rc = StartQuery(query, conn, tran, sql, IIAPI_QT_SELECT_SINGLETON, list);
    IIAPI_GETDESCRPARM descr{};
    if (rc == kAgOk)
        rc = IIGetDescriptor(&descr, query.qy_stmtHandle, list);
    if (rc == kAgOk && descr.gd_descriptorCount != 1)
        rc = kAgNoData;
    RowBuffers buffers;
    if (rc == kAgOk && !buffers.Make(descr))
        rc = kAgMemory;
    if (rc == kAgOk) {
        IIAPI_GETCOLPARM get{};
        const uint32_t wait = GetOneRow(query.qy_stmtHandle, buffers, 1, get, list);
        if (wait == kAgGeneral || get.gc_genParm.gp_status == IIAPI_ST_NO_DATA || get.gc_rowsReturned > 1) {
            rc = kAgGeneral;
        } else {
            const IIAPI_DATAVALUE &v = buffers.values[0];
            // Dropping the sign makes a type code and its negative count as the same type. A NULL
            // or a value of another type leaves the 0 in place without raising an error.
            const int type = std::abs(descr.gd_descriptor[0].ds_dataType);
            if (!v.dv_null && type == IIAPI_INT_TYPE) {
                // The narrow widths are sign-extended: a single byte 0xFF gives -1. An integer of
                // another width, such as 8 bytes, leaves the 0.
                if (v.dv_length == 1)
                    *number = *static_cast<const int8_t *>(v.dv_value);
                else if (v.dv_length == 2) {
                    int16_t x;
                    std::memcpy(&x, v.dv_value, sizeof x);
                    *number = x;
                } else if (v.dv_length == 4)
                    std::memcpy(number, v.dv_value, sizeof *number);
            }
            rc = IIGetQueryInfo(query.qy_stmtHandle, nullptr, nullptr, list);
        }
    }
    IIClose(query.qy_stmtHandle, nullptr);
    return rc;
}

uint32_t IIExecImmediate(void **conn, void **tran, const char *sql, uint32_t *rowCount,
                         ErrorList *list, AgentStmt *owner)
{
    if (rowCount)
        *rowCount = 0;
    IIAPI_QUERYPARM query{};
    uint32_t rc = StartQuery(query, conn, tran, sql, IIAPI_QT_QUERY, list, owner);
    if (rc == kAgOk)
        rc = IIGetQueryInfo(query.qy_stmtHandle, rowCount, nullptr, list);
    // With an owner the handle is taken back from it before the close, so a later cancel cannot
    // reach a closed statement. This also runs when StartQuery returned before it set a handle,
    // which is why the owner must come in without an open one.
    IIClose(owner ? AgentStmtTakeApi(owner) : query.qy_stmtHandle, nullptr);
    return rc;
}

// Runs as an ordinary query, not a singleton, because any number of rows may come. One set of
// buffers serves them all, with one request for each row.
uint32_t IISelectColumn(void **conn, void **tran, const char *sql, std::vector<std::string> *texts,
                        ErrorList *list)
{
    texts->clear();
    IIAPI_QUERYPARM query{};
    uint32_t rc = StartQuery(query, conn, tran, sql, IIAPI_QT_QUERY, list);
    IIAPI_GETDESCRPARM descr{};
    if (rc == kAgOk)
        rc = IIGetDescriptor(&descr, query.qy_stmtHandle, list);
    if (rc == kAgOk && descr.gd_descriptorCount <= 0)
        rc = kAgNoData;
    RowBuffers buffers;
    if (rc == kAgOk && !buffers.Make(descr))
        rc = kAgMemory;
    // Running out of rows is the normal end and leaves rc at kAgOk: three rows take four fetches,
    // the fourth answering kAgNoData. A failed conversion sets rc and so ends the loop as well.
    while (rc == kAgOk) {
        IIAPI_GETCOLPARM get{};
        const uint32_t wait = GetOneRow(query.qy_stmtHandle, buffers, descr.gd_descriptorCount, get, list);
        if (wait == kAgNoData)
            break;
        if (wait != kAgOk || get.gc_rowsReturned != 1) {
            rc = wait != kAgOk ? wait : kAgGeneral;
            break;
        }
        const IIAPI_DATAVALUE &v = buffers.values[0];
        char *text = nullptr;
        if (v.dv_null)
            texts->emplace_back();
        else if ((rc = IIValue2String(&descr.gd_descriptor[0], &buffers.values[0], &text)) == kAgOk)
            texts->emplace_back(text);
        // The vector holds its own copy by now; for a NULL value or a failed conversion without a
        // text this frees a null pointer.
        std::free(text);
    }
    if (rc == kAgOk)
        rc = IIGetQueryInfo(query.qy_stmtHandle, nullptr, nullptr, list);
    IIClose(query.qy_stmtHandle, nullptr);
    // Rows read before a failure are dropped, so a caller never takes a partial list for the whole
    // one.
    if (rc != kAgOk)
        texts->clear();
    return rc;
}
