// Typed values: compaction, comparison, release and the override lookup.

#include "shared/typed_value.h"

#include "util/alloc.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kOk = 0;
// The row of SqlStateTable for a memory allocation failure, so the result doubles as an internal
// error code.
constexpr uint32_t kNoMemory = 16;

}  // namespace

// The assignment copies the string pointer too; duplicate mode then replaces it with a new string.
// No failure is reported, since s_strdup ends the process when memory runs out.
void TypedValueCopy(TypedValue *dst, const TypedValue *src, uint32_t mode)
{
    *dst = *src;
    if (mode == kTypedValueDuplicate && src->kind == kTypedValueText && src->value.text)
        dst->value.text = s_strdup(src->value.text);
}

uint32_t TypedValuesEqual(const TypedValue *a, const TypedValue *b)
{
    if (a->kind != b->kind)
        return 0;
    switch (a->kind) {
    case kTypedValueText:
        // Equal strings at different addresses count as different. That only keeps a redundant
        // record, and the lookup still gives the same text.
        return a->value.text == b->value.text ? 1 : 0;
    case kTypedValueUInt:
    case kTypedValueUInt2:
        return a->value.uint32 == b->value.uint32 ? 1 : 0;
    case kTypedValueDouble:
        return a->value.real == b->value.real ? 1 : 0;
    default:
        return 0;
    }
}

// With dst NULL this only counts: capacity is ignored and no string is duplicated. Both passes
// make the same choices, because `every` points into src and not into dst.
uint16_t TypedValuesFilter(uint16_t n, const TypedValue *src, uint16_t capacity, TypedValue *dst,
                           uint32_t mode)
{
    if (n == 0 || !src)
        return 0;
    // The negation is done in 32 bits, so a field id of -32768 becomes 32768 without overflow.
    int32_t currentField = src[0].fieldId < 0 ? -int32_t{src[0].fieldId} : src[0].fieldId;
    const TypedValue *every = nullptr;  // the current field's column-0 record
    uint16_t taken = 0;
    for (uint16_t i = 0; i < n; ++i) {
        if (dst && taken >= capacity)
            break;
        const TypedValue &record = src[i];
        // A placeholder inside a group is skipped without ending it, so the column-0 record stays
        // in force.
        if (record.fieldId < 0)
            continue;
        if (record.fieldId != currentField) {
            currentField = record.fieldId;
            every = nullptr;
        }
        // For one field with column 0 = 7, column 1 = 7 and column 2 = 9, columns 0 and 2 are
        // taken. A column record that comes before its column-0 record is kept, as there is
        // nothing to compare it with yet.
        if (record.column == 0)
            every = &record;
        else if (every && TypedValuesEqual(&record, every))
            continue;
        ++taken;
        if (dst)
            TypedValueCopy(&dst[taken - 1], &record, mode);
    }
    return taken;
}

uint32_t TypedValuesCopy(uint16_t n, const TypedValue *src, uint16_t *outCount, TypedValue **out,
                         uint32_t mode)
{
    *outCount = 0;
    *out = nullptr;
    if (n == 0 || !src)
        return kOk;
    // A short list (the attributes of a few columns) is filtered once, into
    // the stack, and copied from there.
    constexpr uint16_t kOnStack = 64;
    if (n <= kOnStack) {
        TypedValue kept[kOnStack];
        const uint16_t count = TypedValuesFilter(n, src, kOnStack, kept, mode);
        if (count == 0)
            return kOk;
        auto *array = static_cast<TypedValue *>(std::calloc(count, sizeof(TypedValue)));
        if (!array) {
            // Duplicated strings belong to `kept` until the array takes them over; in the other
            // modes they are still the source's and must not be freed here.
            if (mode == kTypedValueDuplicate)
                for (uint16_t i = 0; i < count; ++i)
                    TypedValueFreeValue(&kept[i]);
            return kNoMemory;
        }
        // The string pointers move with the bytes, so `kept` must not free them afterwards.
        std::memcpy(array, kept, sizeof(TypedValue) * count);
        *outCount = count;
        *out = array;
        return kOk;
    }
    // Counting first gives the exact array size and leaves nothing to release if the allocation
    // fails.
    const uint16_t count = TypedValuesFilter(n, src, 0, nullptr, mode);
    if (count == 0)
        return kOk;
    auto *array = static_cast<TypedValue *>(std::calloc(count, sizeof(TypedValue)));
    if (!array)
        return kNoMemory;
    *outCount = TypedValuesFilter(n, src, count, array, mode);
    *out = array;
    return kOk;
}

void TypedValueFreeValue(TypedValue *value)
{
    // The kind is tested first because a number in the union would otherwise be freed as a
    // pointer.
    if (value->kind == kTypedValueText && value->value.text) {
        std::free(value->value.text);
        value->value.text = nullptr;
    }
}

void TypedValueFree(void *value, const void *, void *)
{
    auto *record = static_cast<TypedValue *>(value);
    if (!record)
        return;
    TypedValueFreeValue(record);
    std::free(record);
}

void AttrOverridesFree(AttrOverrides *overrides)
{
    if (!overrides->values)
        return;
    for (uint16_t i = 0; i < overrides->count; ++i)
        TypedValueFreeValue(&overrides->values[i]);
    std::free(overrides->values);
    // Emptying the list makes a second call harmless.
    overrides->values = nullptr;
    overrides->count = 0;
}

uint32_t AttrOverrideGet(const AttrOverrides *overrides, int16_t fieldId, uint16_t column,
                         uint32_t *intOut, const char **textOut, double *realOut)
{
    if (!overrides || fieldId < 0)
        return 0;
    // The last record of the field for the column, else for every column.
    const TypedValue *own = nullptr, *every = nullptr;
    // The scan runs to the end so that a later record replaces an earlier one.
    for (uint16_t i = 0; i < overrides->count; ++i) {
        const TypedValue &r = overrides->values[i];
        if (r.fieldId != fieldId)
            continue;
        if (r.column == column)
            own = &r;
        else if (r.column == 0)
            every = &r;
    }
    // The column's own value wins wherever it stands in the list.
    const TypedValue *found = own ? own : every;
    if (!found)
        return 0;
    switch (found->kind) {
    case kTypedValueUInt:
    case kTypedValueUInt2:
        if (!intOut)
            return 0;
        *intOut = found->value.uint32;
        return 1;
    // A NULL text also counts as found: it is stored and 1 returned.
    case kTypedValueText:
        if (!textOut)
            return 0;
        *textOut = found->value.text;
        return 1;
    case kTypedValueDouble:
        if (!realOut)
            return 0;
        *realOut = found->value.real;
        return 1;
    default:
        return 0;
    }
}
