// Typed values: compaction of attribute lists, equality, release and the
// override lookup through an attribute table.

#include "shared/typed_value.h"

#include "util/hash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Builds small attribute records and runs them through compaction, copying, comparison and lookup.
// A record for column 0 is the default of its field; compaction drops column records equal to it
// and records with a negative field id. Lookup reverses this by trying the exact column first and
// then column 0. Shared copies keep the source's string pointers, so only the array is freed,
// while duplicated copies own strings that must be released before the array.
TypedValue Int(uint16_t column, int16_t field, uint32_t value)
{
    TypedValue v{};
    v.column = column;
    v.fieldId = field;
    v.kind = kTypedValueUInt;
    v.value.uint32 = value;
    return v;
}

// Stores the pointer itself, so the caller's characters must outlive the record and any shared
// copy of it. Pointer identity also decides whether two text records are equal.
TypedValue Text(uint16_t column, int16_t field, char *text)
{
    TypedValue v{};
    v.column = column;
    v.fieldId = field;
    v.kind = kTypedValueText;
    v.value.text = text;
    return v;
}

TypedValue Real(uint16_t column, int16_t field, double value)
{
    TypedValue v{};
    v.column = column;
    v.fieldId = field;
    v.kind = kTypedValueDouble;
    v.value.real = value;
    return v;
}

// An override list as the statement keeps it: its own array, with its own
// strings.
struct AttrTable {
    AttrOverrides list;
    // Refers to the list inside this same object. An implicit copy would keep the source's
    // address, so build each table in place.
    AttrOverrides *table = &list;
    explicit AttrTable(const std::vector<TypedValue> &records)
    {
        // The extra element keeps the request nonzero for an empty record list.
        list.values = static_cast<TypedValue *>(std::calloc(records.size() + 1, sizeof(TypedValue)));
        // Duplicating gives the table strings of its own, so the destructor can free them even
        // where the test passed in a local array.
        for (const TypedValue &r : records)
            TypedValueCopy(&list.values[list.count++], &r, kTypedValueDuplicate);
    }
    ~AttrTable() { AttrOverridesFree(&list); }
};

TEST(TypedValues, ColumnValuesEqualToTheDefaultAreDropped)
{
    // Column 1 repeats the default 2 and is dropped; column 2 differs with 1 and stays, which
    // leaves two records.
    const TypedValue list[] = {Int(0, 11, 2), Int(1, 11, 2), Int(2, 11, 1)};
    uint16_t count = 0;
    TypedValue *out = nullptr;
    ASSERT_EQ(TypedValuesCopy(3, list, &count, &out, kTypedValueShare), 0u);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(out[0].column, 0u);
    EXPECT_EQ(out[1].column, 2u);
    EXPECT_EQ(out[1].value.uint32, 1u);

    // The table takes its copies here, before the compacted array is freed on the next line.
    AttrTable attrs({out, out + count});
    std::free(out);
    uint32_t value = 0;
    // Column 1 no longer has a record, so the lookup falls back to column 0 and still yields 2.
    // Dropping equal records therefore loses nothing.
    ASSERT_EQ(AttrOverrideGet(attrs.table, 11, 1, &value, nullptr, nullptr), 1u);
    EXPECT_EQ(value, 2u);
    ASSERT_EQ(AttrOverrideGet(attrs.table, 11, 2, &value, nullptr, nullptr), 1u);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(AttrOverrideGet(attrs.table, 12, 1, &value, nullptr, nullptr), 0u);
}

// The list as the agent builds it: per field a column-0 record and one per
// column, placeholders negative.  Groups change the column-0 reference.
TEST(TypedValues, CompactionOfSeveralFields)
{
    char a[] = "CHAR";
    char b[] = "CHAR";
    const TypedValue list[] = {
        Int(0, 11, 0),   Int(1, 11, 0),    Int(2, 11, 0),     // all default
        Int(0, -13, 0),  Int(1, -13, 0),   Int(2, -13, 0),    // placeholders
        Text(0, 14, a),  Text(1, 14, b),   Text(2, 14, a),    // same text, other pointer
        Int(0, 1053, 0), Int(1, -1053, 0), Int(2, 1053, 1),   // one computed value
    };
    const uint16_t n = std::size(list);
    // A capacity of 0 with no output only counts. Field 11 leaves one record, field 14 two and
    // field 1053 two, so the total is 5. With a capacity of 3 the filter stops at three records
    // although five qualify.
    EXPECT_EQ(TypedValuesFilter(n, list, 0, nullptr, kTypedValueShare), 5u);
    TypedValue first[3];
    EXPECT_EQ(TypedValuesFilter(n, list, 3, first, kTypedValueShare), 3u);

    uint16_t count = 0;
    TypedValue *out = nullptr;
    ASSERT_EQ(TypedValuesCopy(n, list, &count, &out, kTypedValueShare), 0u);
    ASSERT_EQ(count, 5u);
    const int16_t fields[] = {11, 14, 14, 1053, 1053};
    const uint16_t columns[] = {0, 0, 1, 0, 2};
    for (uint16_t i = 0; i < count; ++i) {
        EXPECT_EQ(out[i].fieldId, fields[i]) << i;
        EXPECT_EQ(out[i].column, columns[i]) << i;
        EXPECT_GE(out[i].fieldId, 0);
    }
    // The sharing copy hands over the very pointer of the source record. Column 1 survived because
    // b is another array than a, even though both read CHAR.
    EXPECT_EQ(out[2].value.text, b);
    std::free(out);

    const TypedValue onlyPlaceholders[] = {Int(0, -5, 1), Int(1, -5, 1)};
    // Starts from a junk pointer and count to show that both outputs are overwritten when no
    // record survives.
    out = reinterpret_cast<TypedValue *>(1);
    count = 9;
    ASSERT_EQ(TypedValuesCopy(2, onlyPlaceholders, &count, &out, kTypedValueShare), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(out, nullptr);
    // An empty list, or a null one with a nonzero count, counts as success and leaves no array to
    // free.
    ASSERT_EQ(TypedValuesCopy(0, list, &count, &out, kTypedValueShare), 0u);
    ASSERT_EQ(TypedValuesCopy(3, nullptr, &count, &out, kTypedValueShare), 0u);
    EXPECT_EQ(out, nullptr);
}

TEST(TypedValues, DuplicatingCopyOwnsItsStrings)
{
    const TypedValue list[] = {Text(0, 14, strdup("VARCHAR")), Text(1, 14, strdup("BYTE"))};
    uint16_t count = 0;
    TypedValue *out = nullptr;
    ASSERT_EQ(TypedValuesCopy(2, list, &count, &out, kTypedValueDuplicate), 0u);
    ASSERT_EQ(count, 2u);
    // The loop variable is a copy because the list is const, but its pointer is the original
    // string, which is freed here. The checks that follow read the duplicates after their sources
    // are gone.
    for (TypedValue record : list)
        TypedValueFreeValue(&record);
    EXPECT_STREQ(out[0].value.text, "VARCHAR");
    EXPECT_STREQ(out[1].value.text, "BYTE");
    for (uint16_t i = 0; i < count; ++i)
        TypedValueFreeValue(&out[i]);
    // Freeing a value also clears its pointer.
    EXPECT_EQ(out[0].value.text, nullptr);
    std::free(out);
    TypedValueFree(nullptr, nullptr, nullptr);
}

TEST(TypedValues, Equality)
{
    char text[] = "x";
    char same[] = "x";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        TypedValue a;
        TypedValue b;
        uint32_t equal;
    };
    // Same number as the plain integer record but another kind, which is enough to make the two
    // unequal.
    TypedValue uint2 = Int(0, 1, 5);
    uint2.kind = kTypedValueUInt2;
    TypedValue odd = Int(0, 1, 5);
    odd.kind = 9;
    // The column is not compared, so columns 0 and 3 match. Text is compared by address, not
    // content. NaN differs from itself as usual for floating point, and kind 9 is unequal even to
    // itself.
    const Case kCases[] = {
        {Int(0, 1, 5), Int(3, 1, 5), 1},
        {Int(0, 1, 5), Int(0, 1, 6), 0},
        {Int(0, 1, 5), uint2, 0},
        {uint2, uint2, 1},
        {Text(0, 1, text), Text(0, 1, text), 1},
        {Text(0, 1, text), Text(0, 1, same), 0},
        {Real(0, 1, 1.5), Real(0, 1, 1.5), 1},
        {Real(0, 1, nan), Real(0, 1, nan), 0},
        {odd, odd, 0},
    };
    for (const Case &c : kCases)
        EXPECT_EQ(TypedValuesEqual(&c.a, &c.b), c.equal) << c.a.kind << "/" << c.b.kind;
}

TEST(TypedValues, LookupOutPointersByKind)
{
    char name[] = "INTEGER4";
    AttrTable attrs({Int(0, 10, 2), Text(3, 14, name), Real(0, 30, 2.5)});
    uint32_t value = 7;
    const char *text = nullptr;
    double real = 0;
    // The record exists, but it is an integer and the integer pointer is null, so the lookup
    // reports 0. The pointer supplied for doubles does not help.
    EXPECT_EQ(AttrOverrideGet(attrs.table, 10, 4, nullptr, nullptr, &real), 0u);
    EXPECT_EQ(AttrOverrideGet(attrs.table, 10, 4, &value, &text, &real), 1u);
    EXPECT_EQ(value, 2u);
    ASSERT_EQ(AttrOverrideGet(attrs.table, 14, 3, &value, &text, nullptr), 1u);
    EXPECT_STREQ(text, "INTEGER4");
    // Field 14 has a record for column 3 only and no default, so column 2 finds nothing.
    EXPECT_EQ(AttrOverrideGet(attrs.table, 14, 2, &value, &text, &real), 0u);
    ASSERT_EQ(AttrOverrideGet(attrs.table, 30, 9, nullptr, nullptr, &real), 1u);
    EXPECT_EQ(real, 2.5);

    // Fresh marker values show that a lookup without a table leaves the outputs as they were.
    value = 7;
    text = "untouched";
    EXPECT_EQ(AttrOverrideGet(nullptr, 10, 4, &value, &text, &real), 0u);
    EXPECT_EQ(value, 7u);
    EXPECT_STREQ(text, "untouched");
}

TEST(TypedValues, RecordLayout)
{
    // Pins the offsets at compile time, so a reordered or resized member breaks the build.
    static_assert(offsetof(TypedValue, column) == 0);
    static_assert(offsetof(TypedValue, fieldId) == 2);
    static_assert(offsetof(TypedValue, kind) == 4);
    static_assert(offsetof(TypedValue, value) == 8);
    TypedValue v{};
    // Writing the 32-bit member leaves the upper half of raw alone, so raw must be zero first for
    // the comparison to hold.
    v.value.raw = 0;
    v.value.uint32 = 0x12345678;
    EXPECT_EQ(v.value.raw, 0x12345678u);  // the integer sits in the low 32 bits
    // The field id fills the upper 16 bits and the column the lower: 14 is 0xE, giving 0x000E0003.
    EXPECT_EQ(TypedValueKey(14, 3), 0x000E0003u);
}

}  // namespace
