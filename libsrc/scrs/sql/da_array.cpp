// Growable array of fixed-size elements (see da_array.h).
#include "scrs/sql/da_array.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Serves as both the starting capacity and the growth step. Growth is linear, so filling an array
// with n appends copies about n*n/20 elements in total.
constexpr uint32_t kGrowth = 10;

unsigned char *bytes(const DA_ARRAY *array)
{
    return static_cast<unsigned char *>(array->data);
}

// New zeroed room for capacity + 10 elements with the old contents copied;
// leaves the array as it was when it has no data or memory is exhausted.
bool grow(DA_ARRAY *array)
{
    // The capacity field is 32 bits wide, so a capacity above 4294967285 cannot take ten more.
    if (array->data == nullptr || array->capacity > std::numeric_limits<uint32_t>::max() - kGrowth) {
        return false;
    }
    const uint64_t capacity = uint64_t{array->capacity} + kGrowth;
    // Dividing keeps the test itself from overflowing; DA_Create refuses element size 0, so the
    // divisor is not zero.
    if (capacity > std::numeric_limits<size_t>::max() / array->elementSize) {
        return false;
    }
    // A fresh zeroed block, not realloc, keeps the added room zero and leaves the old block intact
    // if the allocation fails.
    void *data = std::calloc(capacity, array->elementSize);
    if (data == nullptr) {
        return false;
    }
    std::memcpy(data, array->data, array->capacity * array->elementSize);
    std::free(array->data);
    array->data = data;
    array->capacity = static_cast<uint32_t>(capacity);
    return true;
}

}  // namespace

DA_ARRAY *DA_Create(uint64_t elementSize)
{
    // The upper bound guarantees that ten elements fit in size_t.
    if (elementSize == 0 || elementSize > std::numeric_limits<size_t>::max() / kGrowth) {
        return nullptr;
    }
    auto *array = static_cast<DA_ARRAY *>(std::calloc(1, sizeof(DA_ARRAY)));
    if (array == nullptr) {
        return nullptr;
    }
    array->data = std::calloc(kGrowth, elementSize);
    if (array->data == nullptr) {
        std::free(array);
        return nullptr;
    }
    array->capacity = kGrowth;
    array->elementSize = elementSize;
    return array;
}

void DA_Destroy(DA_ARRAY **slot, DA_ElementFree elementFree)
{
    if (slot == nullptr || *slot == nullptr) {
        return;
    }
    DA_ARRAY *array = *slot;
    // Must run before the block is freed, because the callback receives addresses inside it.
    if (elementFree != nullptr) {
        for (uint32_t i = 0; i < array->count; ++i) {
            elementFree(bytes(array) + i * array->elementSize);
        }
    }
    std::free(array->data);
    std::free(array);
    *slot = nullptr;
}

int32_t DA_Append(DA_ARRAY *array, const void *element)
{
    if (array == nullptr || element == nullptr) {
        return 0;
    }
    // element may point into this array's own room, which a growth moves.
    const auto *from = static_cast<const unsigned char *>(element);
    // Compared as integers, since ordering pointers into unrelated objects is not defined by the
    // language.
    const auto at = reinterpret_cast<uintptr_t>(from);
    const auto base = reinterpret_cast<uintptr_t>(array->data);
    // The subtraction runs only when at >= base, so it cannot wrap. With 8-byte elements and
    // capacity 10, an element at base + 16 is inside and gives offset 16; after growth it is read
    // at the new base + 16.
    const bool inside = at >= base && at - base < uint64_t{array->capacity} * array->elementSize;
    const uint64_t offset = inside ? at - base : 0;
    if (array->count >= array->capacity && !grow(array)) {
        return 0;
    }
    if (inside) {
        from = bytes(array) + offset;
    }
    // memmove, because the source may lie in this same block and even overlap the target slot.
    std::memmove(bytes(array) + array->count * array->elementSize, from, array->elementSize);
    ++array->count;
    return 1;
}

int32_t DA_AppendAll(DA_ARRAY *array, const DA_ARRAY *other)
{
    if (array == nullptr || other == nullptr || array->elementSize != other->elementSize) {
        return 0;
    }
    // Appending an array to itself copies its elements once: the count is
    // taken before the first append.
    const uint32_t n = other->count;
    for (uint32_t i = 0; i < n; ++i) {
        // bytes(other) is evaluated afresh on each pass, because in a self-append the previous
        // append may have moved the block.
        if (!DA_Append(array, bytes(other) + i * other->elementSize)) {
            return 0;
        }
    }
    return 1;
}

int32_t DA_Remove(DA_ARRAY *array, uint32_t index, DA_ElementFree elementFree)
{
    if (array == nullptr || index >= array->count) {
        return 0;
    }
    const uint64_t size = array->elementSize;
    unsigned char *at = bytes(array) + index * size;
    if (elementFree != nullptr) {
        // Comes before the shift, which overwrites this element's bytes.
        elementFree(at);
    }
    // With count 5 and index 1, three elements move down; removing the last one moves zero bytes.
    std::memmove(at, at + size, (array->count - index - 1) * size);
    // Lowered first, so that count now indexes the vacated slot: from 5 to 4, slot 4 is cleared.
    --array->count;
    // Keep the room beyond count zero.
    std::memset(bytes(array) + array->count * size, 0, size);
    return 1;
}

void *DA_Get(const DA_ARRAY *array, uint32_t index)
{
    if (array == nullptr || index >= array->count) {
        return nullptr;
    }
    return bytes(array) + index * array->elementSize;
}
