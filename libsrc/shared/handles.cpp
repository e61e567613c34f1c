#include "shared/handles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint16_t kGrowth = 5;

// Every operation takes the table's mutex, whether or not the table's
// locking is switched on: an uncontended lock costs next to nothing, and
// taking it unconditionally keeps a lookup safe while start-up or shut-down
// switches the flag.
using TableGuard = std::lock_guard<RecursiveLock>;

// Makes room for `count` zeroed slots.  The storage at least doubles when
// it grows, so that growing the table 5 slots at a time up to its limit
// copies the array only a few times.
bool ReserveSlots(HandleTable &table, uint32_t count)
{
    if (count <= table.reserved)
        return true;
    const uint32_t room = std::max(count, std::min<uint32_t>(table.reserved * 2, 0xFFFF));
    auto *grown = static_cast<HandleSlot *>(realloc(table.slots, room * sizeof(HandleSlot)));
    if (!grown)
        return false;
    std::memset(grown + table.reserved, 0, (room - table.reserved) * sizeof(HandleSlot));
    table.slots = grown;
    table.reserved = room;
    return true;
}

}  // namespace

uint32_t HandleTableInit(HandleTable &table, uint32_t tag)
{
    HandleTableDestroy(table);
    if (!ReserveSlots(table, kGrowth))
        return kErrMemory;
    table.capacity = kGrowth;
    table.freeSlots = kGrowth;
    table.tag = tag == 0 ? 0xFFFFFFFFu : (tag & 0xFFFFu);
    return 0;
}

uint32_t HandleTableEnableLock(HandleTable &table)
{
    table.locking = 1;
    return 0;
}

void HandleTableDestroy(HandleTable &table)
{
    // The mutex lives on with the table's storage, so a lookup racing with
    // the destruction finds an empty table instead of a deleted lock.
    TableGuard guard(table.lock);
    free(table.slots);
    table.slots = nullptr;
    table.reserved = 0;
    table.lowestFree = 0;
    table.capacity = 0;
    table.freeSlots = 0;
    table.tag = 0;
    table.locking = 0;
    table.removals.fetch_add(1, std::memory_order_release);
}

uint32_t HandleTableAdd(HandleTable &table, HandleId &out, void *object)
{
    out = 0;
    TableGuard guard(table.lock);
    uint32_t index = 0;
    if (table.freeSlots != 0) {
        index = table.lowestFree;
        while (index < table.capacity && table.slots[index].tag != 0)
            ++index;
    } else {
        uint32_t grown = uint32_t{table.capacity} + kGrowth;
        if (grown > 0xFFFF)
            return kErrHandleLimit;
        if (!ReserveSlots(table, grown))
            return kErrMemory;
        index = table.capacity;
        table.freeSlots = kGrowth;
        table.capacity = static_cast<uint16_t>(grown);
    }
    const uint16_t tag = static_cast<uint16_t>(table.tag);
    table.slots[index] = HandleSlot{tag, object};
    --table.freeSlots;
    table.lowestFree = static_cast<uint16_t>(index + 1);
    out = (HandleId{tag} << 16) | index;
    return 0;
}

void *HandleTableGet(HandleTable *table, HandleId handle)
{
    if (!table)
        return nullptr;
    TableGuard guard(table->lock);
    return HandleTableGetHeld(*table, handle);
}

void HandleTableRemove(HandleTable *table, HandleId handle)
{
    if (!table)
        return;
    TableGuard guard(table->lock);
    const uint32_t index = handle & 0xFFFFu;
    if (index >= table->capacity)
        return;
    HandleSlot &slot = table->slots[index];
    if (slot.tag != 0 && slot.tag == (handle >> 16)) {
        slot = HandleSlot{0, nullptr};
        ++table->freeSlots;
        if (index < table->lowestFree)
            table->lowestFree = static_cast<uint16_t>(index);
        table->removals.fetch_add(1, std::memory_order_release);
    }
}

void HandleTableLock(HandleTable &table) { table.lock.lock(); }

void HandleTableUnlock(HandleTable &table) { table.lock.unlock(); }

HandleTable &EnvTable()
{
    static auto *table = new HandleTable;
    return *table;
}

HandleTable &ConnTable()
{
    static auto *table = new HandleTable;
    return *table;
}

HandleTable &StmtTable()
{
    static auto *table = new HandleTable;
    return *table;
}

HandleTable &DescTable()
{
    static auto *table = new HandleTable;
    return *table;
}
