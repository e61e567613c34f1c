// Column attribute overrides: typed values.
//
// Besides the column descriptions of a result, the database layer can hand
// over a list of typed values: for a column and a column attribute field (a
// descriptor field identifier such as SQL_DESC_TYPE_NAME) a value that
// overrides what the driver would report for that field.  A value for column
// 0 applies to every column without a value of its own.
//
// The database layer builds the list grouped by field, each group starting
// with its column-0 record, and compacts it with TypedValuesCopy before
// handing it up: placeholders (negative field ids) are dropped, and so is a
// column's value that equals its group's column-0 value, since the lookup
// finds that one anyway.  The statement keeps the compacted list of its
// current result as it is handed over (AttrOverrides: the array and the text
// records' strings are its own); AttrOverrideGet looks in it.  The list is
// used under the connection's lock.
#pragma once

#include <cstdint>


// Kinds of value.
enum : int16_t {
    kTypedValueText = 0,    // NUL-terminated string owned by the record, or NULL
    kTypedValueUInt = 1,    // 32-bit unsigned integer
    kTypedValueUInt2 = 2,   // 32-bit unsigned integer
    kTypedValueDouble = 3,  // double
};

// Copy modes: kTypedValueDuplicate gives each copied text its own string;
// any other mode shares (takes over) the source's strings.
enum : uint32_t {
    kTypedValueShare = 1,
    kTypedValueDuplicate = 2,
};

struct TypedValue {
    uint16_t column;  // from 1; 0 = the value for every column
    int16_t fieldId;  // descriptor field identifier; negative = placeholder
    int16_t kind;
    union {
        char *text;
        uint32_t uint32;  // the low 32 bits
        double real;
        uint64_t raw;
    } value;
};
static_assert(sizeof(TypedValue) == 16);

// The attribute table's key: the field id in the high 16 bits, the column
// in the low 16 bits.
inline uint32_t TypedValueKey(int16_t fieldId, uint16_t column)
{
    return (uint32_t{static_cast<uint16_t>(fieldId)} << 16) | column;
}

// Compacted copy of n source records into a new array.  *outCount and *out
// are 0 and NULL when n is 0, the source is NULL or nothing remains.  0, or
// 16 (S1001) when the array cannot be allocated.
uint32_t TypedValuesCopy(uint16_t n, const TypedValue *src, uint16_t *outCount, TypedValue **out,
                         uint32_t mode);

// The counting and copying pass of TypedValuesCopy: the number of records
// taken; with a destination, at most `capacity` of them are copied there.
uint16_t TypedValuesFilter(uint16_t n, const TypedValue *src, uint16_t capacity, TypedValue *dst,
                           uint32_t mode);

// Copies the record; in kTypedValueDuplicate mode a text record with a
// string gets its own copy of the string.
void TypedValueCopy(TypedValue *dst, const TypedValue *src, uint32_t mode);

// 1 when both have the same kind and value (texts: the same pointer;
// doubles: equal, a NaN never), else 0.
uint32_t TypedValuesEqual(const TypedValue *a, const TypedValue *b);

// Frees a text record's string and clears the pointer.
void TypedValueFreeValue(TypedValue *value);

// TypedValueFreeValue, then frees the record itself (may be NULL).  Shaped
// as a hash_foreach visitor to empty the attribute table.
void TypedValueFree(void *value, const void *key, void *arg);

// The column attribute overrides of a result: a compacted list of records
// (a later record of a field and column replaces an earlier one).
struct AttrOverrides {
    TypedValue *values = nullptr;
    uint16_t count = 0;
};

// Frees the list's text strings and its array, and empties it.
void AttrOverridesFree(AttrOverrides *overrides);

// Looks up the override of `fieldId` for `column` (the column's own value,
// else the column-0 value) and stores it through the out pointer that suits
// its kind: intOut for kinds 1 and 2, textOut for text (the list keeps the
// string), realOut for doubles.  1 when a value was stored, else 0 (no
// list, no record, or no out pointer for its kind).
uint32_t AttrOverrideGet(const AttrOverrides *overrides, int16_t fieldId, uint16_t column,
                         uint32_t *intOut, const char **textOut, double *realOut);
