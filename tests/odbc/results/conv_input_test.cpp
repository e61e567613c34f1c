// Input values on their way into datasets: date-time escapes in narrow and
// wide text, numeric structures and GUIDs.
#include "conv_fixture.h"

#include "odbc/results/input_values.h"

namespace vnxtest {
namespace {

// Each row pairs an escape and the SQL type asked for with what the parser should leave behind,
// and the tests below run such rows through the narrow and the wide reader over a buffer of fill
// bytes. A nonzero type does two jobs: it is the column type expected afterwards, and it says the
// call returns EscapeRead::Stored. At 0 the text is expected as Kept, with the column still
// CTYPE_CHR and 40 wide.
struct EscapeCase {
    const char *text;
    // 0 leaves the choice to the escape itself: {d} then becomes a date, {t} a time and {ts} a
    // timestamp.
    int32_t sqlType;
    Bytes cell;          // kept text: empty, the cell then holds the text as given
    uint32_t type = 0;   // the column's type afterwards; 0: unchanged
    uint32_t width = 0;
};

// The type asked for wins over the escape's own: {d} read as SQL_TIME gives 00:00:00, and {ts}
// read as SQL_DATE drops its time. Fractions become nanoseconds, so .5 is 500000000 and the tenth
// digit of .1234567891 is dropped. {d '2015-11-07'} has 16 characters, just the size of a
// timestamp, while {t '10:20:30'} has 14 and stays text.
const EscapeCase kEscapes[] = {
    {"{d '2015-11-07'}", SQL_DATE, Date(2015, 11, 7), CTYPE_DATE, 6},
    {"{d '2015-11-07'}", SQL_TYPE_DATE, Date(2015, 11, 7), CTYPE_DATE, 6},
    {"{d '2015/11/07'}", SQL_DATE, Date(2015, 11, 7), CTYPE_DATE, 6},
    {"{d '2015-11-07'}", 0, Date(2015, 11, 7), CTYPE_DATE, 6},
    {"{d '2015-11-07'}", SQL_TYPE_TIMESTAMP, Stamp(2015, 11, 7, 0, 0, 0, 0), CTYPE_TIMESTAMP, 16},
    {"{d '2015-11-07'}", SQL_TIME, Time(0, 0, 0), CTYPE_TIME, 6},
    {"{t '10:20:30'}", 0, Time(10, 20, 30), CTYPE_TIME, 6},
    {"{t '10:20:30'}", SQL_TYPE_TIME, Time(10, 20, 30), CTYPE_TIME, 6},
    {"{t '10:20:30'}", SQL_TYPE_TIMESTAMP, ""},  // 14 bytes cannot hold a timestamp
    {"{ts '2015-11-07 10:20:30.5'}", 0, Stamp(2015, 11, 7, 10, 20, 30, 500000000), CTYPE_TIMESTAMP, 16},
    {"{ts '2015-11-07 10:20:30.123456789'}", SQL_TIMESTAMP, Stamp(2015, 11, 7, 10, 20, 30, 123456789), CTYPE_TIMESTAMP, 16},
    {"{ts '2015-11-07 10:20:30.1234567891'}", SQL_TIMESTAMP, Stamp(2015, 11, 7, 10, 20, 30, 123456789), CTYPE_TIMESTAMP, 16},
    {"{ts '2015-11-07 10:20:30'}", SQL_TIMESTAMP, Stamp(2015, 11, 7, 10, 20, 30, 0), CTYPE_TIMESTAMP, 16},
    {"{ts '2015-11-07 10:20:30'}", SQL_DATE, Date(2015, 11, 7), CTYPE_DATE, 6},
    {"{ts '2015-11-07 10:20:30'}", SQL_TIME, Time(10, 20, 30), CTYPE_TIME, 6},
    {"{ts '2015-11-07'}", SQL_TIMESTAMP, Stamp(2015, 11, 7, 0, 0, 0, 0), CTYPE_TIMESTAMP, 16},
    {"{d ' 2015-2-9 ' }", SQL_DATE, Date(2015, 2, 9), CTYPE_DATE, 6},
    {"{d '2016-02-29'}", SQL_DATE, Date(2016, 2, 29), CTYPE_DATE, 6},
    {"{t '23:59:59'}", SQL_TIME, Time(23, 59, 59), CTYPE_TIME, 6},
    {"{fn NOW()}", 0, ""},
    {"{D '2015-11-07'}", SQL_DATE, ""},
    {"{d '2015-11-07'}", SQL_VARCHAR, ""},
    {"{d '2015-11-07'}", SQL_INTEGER, ""},
    {"{", 0, ""},
};

// A parameter column of narrow text, as the parameter rows make it.
struct TextColumn {
    Coldata column{CTYPE_CHR, 40, nullptr, nullptr};
    unsigned char cell[64];
    TextColumn() { std::memset(cell, kFill, sizeof cell); }
    // Returns all 64 bytes and not the 40 of the column's width, so a byte written past the value
    // shows up in the comparison.
    Bytes Cell() const { return Bytes(reinterpret_cast<const char *>(cell), sizeof cell); }
};

Bytes Filled(const Bytes &start)
{
    // The 64 has to match TextColumn::cell. For a 6-byte date the result is those 6 bytes and 58
    // of fill, which also proves that no part of the escape's text stays behind the value.
    Bytes all(64, static_cast<char>(kFill));
    all.replace(0, start.size(), start);
    return all;
}

TEST(DateTimeEscapes, NarrowText)
{
    for (const EscapeCase &c : kEscapes) {
        SCOPED_TRACE(std::string(c.text) + " as " + std::to_string(c.sqlType));
        // A fresh column for each row, since a stored escape changes type and width.
        TextColumn t;
        const std::string text = c.text;
        EXPECT_EQ(ParseDateTimeEscape(t.cell, text.data(), static_cast<int64_t>(text.size()), &t.column,
                                      c.sqlType),
                  c.type ? EscapeRead::Stored : EscapeRead::Kept);
        EXPECT_EQ(t.Cell(), Filled(c.cell.empty() ? text : c.cell));
        EXPECT_EQ(t.column.type, c.type ? c.type : CTYPE_CHR);
        EXPECT_EQ(t.column.width, c.type ? c.width : 40u);
    }
}

TEST(DateTimeEscapes, WideTextReadsTheSameEscapesAndKeepsOtherTextAsItWas)
{
    const EscapeCase cases[] = {
        {"{d '2015-11-07'}", SQL_DATE, Date(2015, 11, 7), CTYPE_DATE, 6},
        {"{ts '2015-11-07 10:20:30.5'}", 0, Stamp(2015, 11, 7, 10, 20, 30, 500000000), CTYPE_TIMESTAMP, 16},
        {"{fn NOW()}", 0, ""},
        {"{d '2015-11-07'}", SQL_VARCHAR, ""},
    };
    for (const EscapeCase &c : cases) {
        SCOPED_TRACE(c.text);
        TextColumn t;
        // The length handed over is in bytes: the 16 characters of {d '2015-11-07'} make 32.
        const Bytes wide = U(c.text);
        ParseDateTimeEscapeW(t.cell, reinterpret_cast<const char16_t *>(wide.data()),
                             static_cast<int64_t>(wide.size()), &t.column, c.sqlType);
        EXPECT_EQ(t.Cell(), Filled(c.cell.empty() ? wide : c.cell));
        EXPECT_EQ(t.column.type, c.type ? c.type : CTYPE_CHR);
    }
}

// An escape of a date, a time or a timestamp whose value is none is refused
// for every SQL type that would take the escape: nothing is written, the
// column keeps its type.  For a text type the text goes as it is.
TEST(DateTimeEscapes, ThoseThatHoldNoDateOrTimeAreRefused)
{
    // 2015-02-29 fails because 2015 is no leap year, while the table above takes 2016-02-29. A {d}
    // with a time part is refused, though a {ts} with only a date is accepted as midnight.
    const char *const invalid[] = {
        "{d 'garbage'}", "{d '2015-11'}", "{d '2015-13-01'}", "{d '2015-02-29'}", "{d '2015-11-07 10:20:30'}",
        "{d '2015-11-07}", "{d ''}", "{d ?}", "{d '2015-11-07'} x", "{t '25:61:00'}", "{t '10:20'}",
        "{ts '2024-13-45 99:00:00'}", "{ts '2024-01-01 24:00:00'}", "{ts 'garbage-value'}", "{ts 'x'}",
    };
    for (const char *text : invalid) {
        for (const int32_t sqlType : {0, SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TIMESTAMP}) {
            SCOPED_TRACE(std::string(text) + " as " + std::to_string(sqlType));
            TextColumn t;
            const std::string narrow = text;
            EXPECT_EQ(ParseDateTimeEscape(t.cell, narrow.data(), static_cast<int64_t>(narrow.size()), &t.column,
                                          sqlType),
                      EscapeRead::Invalid);
            EXPECT_EQ(t.Cell(), Filled(""));
            EXPECT_EQ(t.column.type, CTYPE_CHR);
            // The same cell and column serve for the wide call, which works because the checks
            // above have shown them untouched.
            const Bytes wide = U(text);
            EXPECT_EQ(ParseDateTimeEscapeW(t.cell, reinterpret_cast<const char16_t *>(wide.data()),
                                           static_cast<int64_t>(wide.size()), &t.column, sqlType),
                      EscapeRead::Invalid);
            EXPECT_EQ(t.Cell(), Filled(""));
        }
        TextColumn t;
        const std::string narrow = text;
        EXPECT_EQ(ParseDateTimeEscape(t.cell, narrow.data(), static_cast<int64_t>(narrow.size()), &t.column,
                                      SQL_VARCHAR),
                  EscapeRead::Kept);
        EXPECT_EQ(t.Cell(), Filled(narrow));
    }
}

TEST(DateTimeEscapes, WithoutAColumnOnlyTheCellIsWritten)
{
    unsigned char cell[16];
    ParseDateTimeEscape(cell, "{t '01:02:03'}", 14, nullptr, SQL_TIME);
    EXPECT_EQ(Bytes(reinterpret_cast<char *>(cell), 6), Time(1, 2, 3));
}

TEST(InputValues, NumericStructureBecomesADouble)
{
    // The value is magnitude / 10^scale, negative when sign is 0: 12345 with scale 2 and sign 0 is
    // -123.45, and at scale -2 it is 12345 * 100 = 1234500. The last row, 2^32, needs more than
    // the low four bytes of the magnitude.
    const struct {
        int8_t scale;
        uint8_t sign;
        uint64_t magnitude;
        double value;
    } cases[] = {{2, 0, 12345, -123.45}, {-2, 1, 12345, 1234500.0}, {0, 1, 0, 0.0},
                 {0, 1, 4294967296ull, 4294967296.0}};
    for (const auto &c : cases) {
        SQL_NUMERIC_STRUCT n;
        const Bytes b = Numeric(38, c.scale, c.sign, c.magnitude);
        std::memcpy(&n, b.data(), sizeof n);
        // Starts at -1 so that the row for 0.0 cannot pass without a write.
        double out = -1;
        NumericToDouble(&out, n);
        EXPECT_DOUBLE_EQ(out, c.value);
    }
}

TEST(InputValues, NumericStructureBecomesItsExactText)
{
    const struct {
        int8_t scale;
        uint8_t sign;
        // The magnitude is high * 2^64 + low. The halves are copied into val as they lie in
        // memory, so the test needs a little-endian machine, the order val itself has.
        uint64_t low, high;
        const char *text;
    } cases[] = {
        {2, 0, 12345, 0, "-123.45"},
        {-2, 1, 12345, 0, "1234500"},
        {0, 1, 0, 0, "0"},
        {2, 0, 0, 0, "0.00"},
        {4, 1, 5, 0, "0.0005"},
        {0, 1, 4294967296ull, 0, "4294967296"},
        // 2^128 - 1: every digit a structure can hold, beyond any double.
        {0, 1, ~0ull, ~0ull, "340282366920938463463374607431768211455"},
        {6, 0, 0xC373E0EE4E3F0B00ull, 0x18EE90FF6ull, "-123456789012345678901234.567936"},
    };
    for (const auto &c : cases) {
        SQL_NUMERIC_STRUCT n{};
        n.precision = 38;
        n.scale = static_cast<SQLSCHAR>(c.scale);
        n.sign = c.sign;
        std::memcpy(n.val, &c.low, 8);
        std::memcpy(n.val + 8, &c.high, 8);
        char cell[kNumericTextWidth];
        std::memset(cell, 'x', sizeof cell);
        NumericToText(cell, n);
        EXPECT_STREQ(cell, c.text);
    }
}

TEST(InputValues, GuidBecomesItsTextWithATerminatorInsideTheCell)
{
    const SQLGUID g{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    unsigned char cell[kGuidCellWidth + 3];
    std::memset(cell, kFill, sizeof cell);
    GuidToText(cell, g);
    // 36 characters, the terminator from Z and 3 untouched bytes make up the 40 of the cell; the
    // small field values test the padding with zeros.
    Bytes expected = Z("00000001-0002-0003-0405-060708090A0B") + Bytes(3, static_cast<char>(kFill));
    EXPECT_EQ(Bytes(reinterpret_cast<char *>(cell), sizeof cell), expected);
    EXPECT_EQ(kGuidCellWidth, 37u);
}

}  // namespace
}  // namespace vnxtest
