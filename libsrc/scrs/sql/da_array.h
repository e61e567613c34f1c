// Growable array of fixed-size elements, the cursor library's list type.
//
// Elements are stored by value, one after another, in a block that grows by
// ten elements at a time (10, 20, 30, ...).  Room beyond the elements in use
// is always zero, so a user may read a fresh slot as a cleared record.  The
// array has no lock; it belongs to one user.  Every operation accepts a NULL
// array and then does nothing or reports failure.
#pragma once

#include <cstdint>

struct DA_ARRAY {
    uint32_t count;       // elements in use
    uint32_t capacity;    // elements that fit in data
    void *data;           // capacity * elementSize bytes
    uint64_t elementSize; // bytes per element, fixed at creation
};

// Releases what one element owns (not the element's own bytes).
using DA_ElementFree = void (*)(void *element);

// An empty array with zeroed room for 10 elements; NULL for element size 0
// or when memory is exhausted.
DA_ARRAY *DA_Create(uint64_t elementSize);

// Destroys the array that *slot holds (if any): elementFree (when given)
// gets the address of every element in use, then the array goes and *slot
// becomes NULL.
void DA_Destroy(DA_ARRAY **slot, DA_ElementFree elementFree);

// Copies elementSize bytes from element behind the last element, growing
// first when full.  1; 0 when array or element is NULL or growing fails (the
// array is then unchanged).
int32_t DA_Append(DA_ARRAY *array, const void *element);

// Appends every element of other in order (other may be array itself).  1;
// 0 when either is NULL, the element sizes differ, or an append fails; the
// elements appended before a failing append stay.
int32_t DA_AppendAll(DA_ARRAY *array, const DA_ARRAY *other);

// Removes element index: elementFree (when given) gets its address, the
// later elements move down by one.  1; 0 when the array is NULL or index is
// not below count.
int32_t DA_Remove(DA_ARRAY *array, uint32_t index, DA_ElementFree elementFree);

// Address of element index; NULL when the array is NULL or index is not
// below count.  The address is valid until the next append or remove.
void *DA_Get(const DA_ARRAY *array, uint32_t index);

// Typed access for arrays whose element size is sizeof(T).
template <typename T>
T *DA_At(const DA_ARRAY *array, uint32_t index)
{
    return static_cast<T *>(DA_Get(array, index));
}
