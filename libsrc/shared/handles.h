// Handle tables.
//
// No object of the driver crosses the ODBC interface or the operation table
// as a pointer.  Objects are named by 32-bit handles: the tag of their table
// in the upper 16 bits and a slot number in the lower 16 bits.  A lookup
// succeeds only while the slot is in range and still carries the handle's
// tag, so a stale handle of a freed slot, or a handle of another table,
// resolves to nothing.  Freed slots are reused lowest-first, so a freed
// handle value is handed out again to the next object of that table.
//
// A table never owns its objects: removing a handle or destroying the table
// frees only the slot array.  A lookup returns a plain pointer whose lifetime
// the caller guarantees by its own means (the core looks up under its global
// lock).
#pragma once

#include "shared/locks.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

using HandleId = uint32_t;

struct HandleSlot {
    uint16_t tag;  // 0 = free, otherwise the table's tag
    void *object;
};

struct HandleTable {
    uint32_t tag = 0;  // only the low 16 bits appear in handles and slots
    uint16_t capacity = 0;
    uint16_t freeSlots = 0;
    HandleSlot *slots = nullptr;
    uint32_t locking = 0;
    RecursiveLock lock;
    // No slot below this index is free: the scan for the lowest free slot
    // starts here.
    uint16_t lowestFree = 0;
    // Slots allocated behind the array; the table grows by 5 slots at a
    // time but its storage by doubling, so growth stays cheap.
    uint32_t reserved = 0;
    // Grows at every removal and every destruction, after the slot is
    // cleared: an object found while it had one value is still the
    // handle's while it has it (see HandleTableGetMemo).
    std::atomic<uint32_t> removals{0};
};

// The last object one thread found in a table, and the table's removals
// then.
struct HandleMemo {
    const HandleTable *table = nullptr;
    HandleId handle = 0;
    uint32_t removals = 0;
    void *object = nullptr;
};

// Internal error codes the tables report.
inline constexpr uint32_t kErrMemory = 16;         // S1001
inline constexpr uint32_t kErrHandleLimit = 131;   // S1014

// Destroys what the table held, then gives it 5 free slots and the low 16
// bits of `tag` (a tag of 0 is stored as 0xFFFFFFFF).  0, or 16 when the
// slots cannot be allocated.  Locking stays off.
uint32_t HandleTableInit(HandleTable &table, uint32_t tag);
// Turns the table's lock on; 0.
uint32_t HandleTableEnableLock(HandleTable &table);
// Frees the slot array and empties the table (capacity 0, locking off).
void HandleTableDestroy(HandleTable &table);
// Stores `object` in the lowest free slot, growing the table by 5 slots when
// none is free, and returns its handle through `out` (0 on failure).  0, 131
// when 65535 slots are in use, 16 when memory runs out; on failure the table
// is unchanged.
uint32_t HandleTableAdd(HandleTable &table, HandleId &out, void *object);
// The object named by `handle`, or nullptr.
void *HandleTableGet(HandleTable *table, HandleId handle);
// The same for a caller that holds a lock every change of the table is
// made under (the global lock, for the statement table): no change can run
// beside the lookup, so the table's own lock is not taken.
inline void *HandleTableGetHeld(const HandleTable &table, HandleId handle)
{
    const uint32_t index = handle & 0xFFFFu;
    const uint32_t tag = handle >> 16;
    if (index < table.capacity && table.slots[index].tag == tag && tag != 0)
        return table.slots[index].object;
    return nullptr;
}
// HandleTableGet for a caller that looks the same handle up again and
// again (each layer of a call finds its statement anew): the object the
// memo holds while nothing has left the table since, else the table's.
// The memo belongs to one thread.
inline void *HandleTableGetMemo(HandleTable *table, HandleId handle, HandleMemo &memo)
{
    if (!table)
        return nullptr;
    const uint32_t removals = table->removals.load(std::memory_order_acquire);
    if (memo.table == table && memo.handle == handle && memo.removals == removals && handle != 0)
        return memo.object;
    void *object = HandleTableGet(table, handle);
    if (object)
        memo = HandleMemo{table, handle, removals, object};
    return object;
}
// Frees the handle's slot when its tag matches; otherwise nothing.
void HandleTableRemove(HandleTable *table, HandleId handle);
void HandleTableLock(HandleTable &table);
void HandleTableUnlock(HandleTable &table);

inline HandleId HandleFromOdbc(const void *h)
{
    return static_cast<HandleId>(reinterpret_cast<uintptr_t>(h));
}

inline void *HandleToOdbc(HandleId id) { return reinterpret_cast<void *>(uintptr_t{id}); }

// The core's four tables, tags 1 (environments) to 4 (descriptors).  They
// exist for the whole process; start-up initialises them and shut-down
// destroys their slots.  The statement table is changed, after start-up,
// only under the global lock as well as its own (HandleTableGetHeld).
HandleTable &EnvTable();
HandleTable &ConnTable();
HandleTable &StmtTable();
HandleTable &DescTable();
