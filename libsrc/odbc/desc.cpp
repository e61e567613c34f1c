/*
 * Creates and destroys descriptors and ties them to their owner. DescAlloc links an implicit
 * descriptor into its statement and a user descriptor to its connection; DescFree undoes the ties
 * to statements for user descriptors before releasing anything. The message functions pass the
 * descriptor's own list to the shared diagnostic queue.
 */
#include "odbc/desc.h"

#include "odbc/conn.h"
#include "odbc/sqlstate.h"
#include "odbc/stmt.h"

#include <cstdlib>
#include <new>

namespace {

void RecordClear(DescRecord &rec)
{
    rec.data_ptr = nullptr;
    rec.indicator_ptr = nullptr;
    rec.octet_length_ptr = nullptr;
    // The record owns its name, which must come from malloc or a relative. The other pointers are
    // only forgotten, not freed.
    free(rec.name);
    rec.name = nullptr;
}

}  // namespace

Desc *DescAlloc(int16_t type, int16_t alloc, Stmt *stmt, Conn *conn)
{
    auto *desc = new (std::nothrow) Desc{};
    auto *record0 = desc ? new (std::nothrow) DescRecordNode{} : nullptr;
    if (!desc || !record0) {
        // Record 0 is tried only once the descriptor exists, so deleting the descriptor, possibly
        // null, releases all there is.
        delete desc;
        if (alloc == kDescAllocAuto && stmt)
            stmt->st_error = kErrMemory;
        else if (conn)
            conn->cn_error = kErrMemory;
        return nullptr;
    }
    desc->dc_type = type;
    desc->dc_alloc = alloc;
    if (alloc == kDescAllocAuto)
        desc->dc_stmt = stmt;
    else
        desc->dc_conn = conn;
    desc->dc_records = record0;
    if (alloc == kDescAllocAuto && stmt) {
        switch (type) {
        case kDescArd:
            // The second pointer remembers the statement's own descriptor, so DescFree can restore
            // it when a user descriptor that replaced it goes away.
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
    if (desc->dc_alloc == kDescAllocUser) {
        // Statements that use it as their ARD or APD fall back to their own.
        for (void *object : HandleTableObjects(StmtTable())) {
            auto *stmt = static_cast<Stmt *>(object);
            if (stmt->st_ard == desc)
                stmt->st_ard = stmt->st_autoArd;
            if (stmt->st_apd == desc)
                stmt->st_apd = stmt->st_autoApd;
        }
    }
    while (DescRecordNode *node = desc->dc_records) {
        // The head moves on before the node is deleted, since the link lives inside the node.
        desc->dc_records = node->next;
        RecordClear(node->rec);
        delete node;
    }
    DiagMessageListFree(desc->dc_messages);
    desc->dc_messages = nullptr;
    desc->dc_tag = kTagFreed;
    // Must come before the delete because the handle is read from the descriptor.
    HandleTableRemove(&DescTable(), desc->dc_handle);
    delete desc;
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
    // DescAlloc sets just one of the two owners, so a null connection here means an implicit
    // descriptor.
    if (desc->dc_conn)
        return desc->dc_conn;
    return desc->dc_stmt ? desc->dc_stmt->st_conn : nullptr;
}
