// UTF-16 / UTF-8 conversion, buffer filling and the Unicode 3.2 case tables.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "util/utf8.h"

namespace {

using Units = std::u16string;
using Bytes = std::string;

// Converts through the allocating call and takes the size from wide_utf8_length, not from strlen,
// so an embedded NUL stays in the result. The two functions must therefore agree on the size. The
// copy comes from malloc and is freed here.
Bytes encode(const Units& w)
{
    char* s = wide_to_utf8_dup(w.data(), static_cast<int64_t>(w.size()));
    Bytes out(s, static_cast<size_t>(wide_utf8_length(w.data(), static_cast<int64_t>(w.size()))));
    std::free(s);
    return out;
}

// Decodes the text up to its terminator, a raw NUL or the first invalid byte. One unit for each
// byte is enough room, since no sequence gives more units than it has bytes: the four bytes of
// U+1F600 give two units in a buffer of five.
Units decode(const Bytes& s)
{
    std::vector<char16_t> out(s.size() + 1);
    const int64_t n = utf8_to_wide_n(s.c_str(), out.data(), static_cast<int64_t>(out.size()));
    return Units(out.data(), static_cast<size_t>(n));
}

TEST(Utf8, EncodesCharactersAndPairs)
{
    struct Case {
        Units units;
        Bytes bytes;
    };
    // U+07FF and U+0800 sit on either side of the step from two bytes to three. A first unit of a
    // pair followed by an ordinary character becomes U+FFFD alone, and the character after it is
    // kept.
    const Case cases[] = {
        {u"a\u00E9\u20AC", "\x61\xC3\xA9\xE2\x82\xAC"},
        {Units{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},  // a pair: U+1F600 in four bytes
        {Units{0xD83D, 0x41}, "\xEF\xBF\xBD" "A"},     // a lone surrogate is U+FFFD
        {Units{0xDE00}, "\xEF\xBF\xBD"},
        {Units{0x07FF, 0x0800}, "\xDF\xBF\xE0\xA0\x80"},
        {Units{0x0041, 0x0000, 0x0042}, Bytes("A\0B", 3)},  // counted: NUL takes one byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wide_utf8_length(c.units.data(), static_cast<int64_t>(c.units.size())),
                  static_cast<int64_t>(c.bytes.size()));
        EXPECT_EQ(encode(c.units), c.bytes);
    }
    // With VNX_NTS the terminator ends the text: 1 + 2 + 3 bytes. A null text measures 0 whatever
    // count comes with it.
    EXPECT_EQ(wide_utf8_length(u"a\u00E9\u20AC", VNX_NTS), 6);
    EXPECT_EQ(wide_utf8_length(nullptr, 5), 0);
    EXPECT_EQ(wide_utf8_length(u"abc", 0), 0);
}

TEST(Utf8, DecodesAndStopsAtTheFirstInvalidByte)
{
    struct Case {
        Bytes bytes;
        Units units;
    };
    // An invalid byte ends the text but keeps what was decoded before it. Two malformed forms do
    // not stop the decoder: an encoded surrogate gives one U+FFFD for its three bytes, and C0 80
    // gives a zero unit.
    const Case cases[] = {
        {"\xF0\x9F\x98\x80", Units{0xD83D, 0xDE00}},  // U+1F600 as a pair
        {"\xED\xA0\xBD", Units{0xFFFD}},              // an encoded surrogate
        {Bytes("\xC0\x80" "A"), Units{0x0000, 0x41}},  // overlong NUL does not end the text
        {"a\x80" "b", u"a"},                          // lone continuation byte
        {"a\xF8" "b", u"a"},
        {"a\xFF", u"a"},
        {"\xE2\x82", u""},          // incomplete at the terminator: dropped
        {"a\xC3" "b", u"a"},        // bad continuation byte
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.bytes), c.units) << c.bytes;
    }
    // Units of ASCII runs between other characters, terminated or counted.
    struct Length {
        Bytes bytes;
        int64_t n;
        int64_t units;
    };
    // The first row adds up as 2 + 1 + 2 + 2 + 1 = 8 units, the four-byte character counting
    // twice. A sequence that the count cuts short adds nothing, so "ab" and half of the next
    // character measure 2.
    const Length lengths[] = {
        {"ab\xC3\xA9" "cd\xF0\x9F\x98\x80" "e", VNX_NTS, 8},
        {"ab\x80" "cd", VNX_NTS, 2},            // stops at the invalid byte
        {Bytes("ab\0c\xC3\xA9", 6), 6, 5},     // counted: a NUL is a character
        {"abcdef", 3, 3},
        {"ab\xC3\xA9", 3, 2},                  // counted to the middle of a character
        {"", VNX_NTS, 0},
    };
    for (const Length& l : lengths) {
        EXPECT_EQ(utf8_utf16_length(l.bytes.data(), l.n), l.units) << l.bytes;
    }
    char16_t out[4];
    // The limit counts units and none is set aside for a terminator: three units fill a limit of
    // 3, and "abcdef" fills all four below. The result must be read by the returned count.
    EXPECT_EQ(utf8_to_wide_n("ab\xC3\xA9" "cd", out, 3), 3);
    EXPECT_EQ(Units(out, 3), u"ab\u00E9");
    EXPECT_EQ(utf8_to_wide_n("a\xF0\x9F\x98\x80", out, 2), 1);  // no half of a pair
    EXPECT_EQ(utf8_to_wide_n("abcdef", out, 4), 4);
    EXPECT_EQ(utf8_to_ucs2_n("ab", out, 4), 2);
    EXPECT_EQ(utf8_to_wide_n(nullptr, out, 4), 0);
}

TEST(Utf8, EveryCharacterSurvivesARoundTrip)
{
    // Starts at 1 because decode reads up to a terminator, so U+0000 would come back empty.
    // Surrogates are skipped since a lone one encodes as U+FFFD and cannot come back as itself.
    for (uint32_t u = 1; u <= 0xFFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        const Units one(1, static_cast<char16_t>(u));
        ASSERT_EQ(decode(encode(one)), one) << u;
    }
    // The step is one less than the 0x400 characters that share a first unit, so from one sample
    // to the next the second unit changes as well. 1025 steps of 0x3FF make 0xFFFFF, which puts
    // the last sample exactly on U+10FFFF.
    for (uint32_t cp = 0x10000; cp <= 0x10FFFF; cp += 0x3FF) {
        // The offset from 0x10000 is split into two halves of ten bits. For U+1F600 it is 0xF600:
        // 0x3D goes to 0xD83D and 0x200 to 0xDE00.
        const Units pair{static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
                         static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
        ASSERT_EQ(encode(pair).size(), 4u) << cp;
        ASSERT_EQ(decode(encode(pair)), pair) << cp;
    }
}

TEST(Utf8, NoBufferEndsInsideAPair)
{
    // "a" U+1F600 "b": four units, the pair never cut in two.
    const char *text = "a\xF0\x9F\x98\x80" "b";
    EXPECT_EQ(utf8_utf16_length(text, VNX_NTS), 4);
    char16_t out[8] = {};
    uint16_t length = 0;
    // The size here includes the terminator, so 3 leaves two units for text. The pair is dropped
    // whole, and the length still reports the four units of the full text.
    EXPECT_EQ(utf8_to_wide_out(text, out, 3, &length), -1);  // room for "a" and half the pair
    EXPECT_EQ(length, 4);
    EXPECT_EQ(Units(out), u"a");
    // "a", the pair and the terminator fill the four units; only "b" is missing, which is still a
    // truncation and answers -1.
    EXPECT_EQ(utf8_to_wide_out(text, out, 4, &length), -1);
    EXPECT_EQ(Units(out), u"a\U0001F600");
    char bytes[8] = {};
    uint16_t consumed = 0;
    const Units w = u"a\U0001F600";
    // The third argument is the units to read, the fourth the bytes of room. After "a" three bytes
    // are left, too few for the pair, so neither of its units counts as consumed.
    EXPECT_EQ(wide_to_utf8_n(w.data(), bytes, 3, 4, &consumed), 1);  // the pair needs four bytes
    EXPECT_EQ(consumed, 1);
    // Without its second unit the first is a lone surrogate.
    EXPECT_EQ(wide_to_utf8_n(w.data(), bytes, 2, 8, &consumed), 4);
    EXPECT_EQ(Bytes(bytes, 4), "a\xEF\xBF\xBD");
}

TEST(Utf8, CountedDecoding)
{
    char16_t out[8] = {};
    // Starts at a value no call here should give, so a count that was not stored shows up.
    uint16_t used = 99;
    EXPECT_EQ(utf8_to_wide_counted("a\0b", out, 3, 8, &used), 3);  // NUL is a character here
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(used, 3);
    // Two bytes end between C3 and A9. The incomplete character is left unread and used stays at
    // 1, so a caller can go on from there with more bytes.
    EXPECT_EQ(utf8_to_wide_counted("a\xC3\xA9", out, 2, 8, &used), 1);  // sequence runs past n
    EXPECT_EQ(used, 1);
    EXPECT_EQ(utf8_to_wide_counted("abc", out, 3, 2, &used), 2);  // max units
    EXPECT_EQ(used, 2);
    // Four bytes are x, the two of U+00E9 and y; z is outside the count. Reading the copy as a
    // plain string also checks that it is terminated.
    char16_t* dup = utf8_to_wide_ndup("x\xC3\xA9yz", 4);
    EXPECT_EQ(Units(dup), u"x\u00E9y");
    std::free(dup);
}

TEST(Utf8, CharacterCount)
{
    // A text that begins with NUL counts as empty even when five bytes are claimed, while a NUL
    // further on counts as a character.
    EXPECT_EQ(utf8_char_count("", 5), 0);
    EXPECT_EQ(utf8_char_count("", VNX_NTS), 0);
    EXPECT_EQ(utf8_char_count("ab\0c", 4), 4);
    EXPECT_EQ(utf8_char_count("a\xC3\xA9\xE2\x82\xAC", VNX_NTS), 3);
    // The fourth byte only begins the euro sign, yet the cut character is counted, unlike in
    // utf8_utf16_length, which leaves it out.
    EXPECT_EQ(utf8_char_count("a\xC3\xA9\xE2\x82\xAC", 4), 3);
    EXPECT_EQ(utf8_char_count("abc", 0), 0);
    // A negative length other than VNX_NTS counts nothing; it does not mean a terminated text.
    EXPECT_EQ(utf8_char_count("abc", -7), 0);
}

TEST(Utf8, Validity)
{
    struct Case {
        Bytes text;
        bool valid;
        // Whether the text also passes with the last argument true, which refuses characters
        // beyond U+FFFF.
        bool bmp;
    };
    // Validity is stricter than decoding: C0 80 and encoded surrogates are refused here although
    // utf8_to_wide_n gives units for them. F4 90 80 80 would be 0x110000, the first value past the
    // Unicode range.
    const Case cases[] = {
        {"", true, true},
        {"abc", true, true},
        {"\xC3\xA9\xE2\x82\xAC", true, true},
        {"\xF0\x9F\x98\x80", true, false},
        {"\xC3", false, false},            // cut
        {"\xA9", false, false},            // stray continuation
        {"\xC3\x41", false, false},        // missing continuation
        {"\xC0\x80", false, false},        // overlong
        {"\xE0\x80\x80", false, false},    // overlong
        {"\xED\xA0\x80", false, false},    // surrogate
        {"\xF4\x90\x80\x80", false, false},  // beyond U+10FFFF
        {"\xF8\x88\x80\x80\x80", false, false},
        {Bytes("a\0b", 3), true, true},
    };
    for (const Case& c : cases) {
        const auto n = static_cast<int64_t>(c.text.size());
        EXPECT_EQ(utf8_valid(c.text.data(), n, false), c.valid) << c.text;
        EXPECT_EQ(utf8_valid(c.text.data(), n, true), c.valid && c.bmp) << c.text;
    }
}

TEST(Utf8, WholePrefix)
{
    const Bytes s = "a\xC3\xA9\xE2\x82\xAC";  // 1 + 2 + 3 bytes
    const auto n = static_cast<int64_t>(s.size());
    // Indexed by the limit. Limit 2 falls inside the second character and goes back to 1; 4 and 5
    // fall inside the third and go back to 3; 7 is beyond the text and gives its 6 bytes.
    const int64_t expected[] = {0, 1, 1, 3, 3, 3, 6, 6};
    for (int64_t limit = 0; limit <= 7; ++limit)
        EXPECT_EQ(utf8_whole_prefix(s.data(), n, limit), expected[limit]) << limit;
}

TEST(Utf8, WideToUtf8CopyCutsWholeCharacters)
{
    const char16_t* text = u"a\u00E9";
    struct Case {
        int64_t size;
        int32_t rc;
        Bytes written;  // terminator included
        // Bytes actually stored without the terminator, not the length the whole text would need.
        uint16_t length;
    };
    // The whole text needs 1 + 2 bytes and a terminator, so 4 is the smallest size that answers 0.
    // At 3 the second character would fit only without the terminator and is left out.
    const Case cases[] = {
        {3, -1, Bytes("a\0", 2), 1},
        {4, 0, Bytes("a\xC3\xA9\0", 4), 3},
        {2, -1, Bytes("a\0", 2), 1},
        {1, -1, Bytes("\0", 1), 0},
    };
    for (const Case& c : cases) {
        char out[8];
        // The filler makes sure that a terminator found afterwards was written by the call.
        std::fill(std::begin(out), std::end(out), '#');
        uint16_t length = 999;
        EXPECT_EQ(wide_to_utf8_copy(text, out, c.size, &length), c.rc) << c.size;
        EXPECT_EQ(Bytes(out, c.written.size()), c.written) << c.size;
        EXPECT_EQ(length, c.length) << c.size;
    }
    char out[4] = {'#', '#', '#', '#'};
    uint16_t length = 999;
    // With no room even for a terminator the call fails and leaves both the buffer and the length
    // as they were.
    EXPECT_EQ(wide_to_utf8_copy(text, out, 0, &length), -1);
    EXPECT_EQ(out[0], '#');
    EXPECT_EQ(length, 999);
    EXPECT_EQ(wide_to_utf8_copy(nullptr, out, 4, &length), -1);
}

TEST(Utf8, OdbcOutputFormReportsTheFullLength)
{
    uint16_t length = 0;
    // A null buffer of size 0 only asks for the length and succeeds.
    EXPECT_EQ(utf8_to_wide_out("h\xC3\xA9llo", nullptr, 0, &length), 0);
    EXPECT_EQ(length, 5);

    char16_t out[8];
    std::fill(std::begin(out), std::end(out), u'#');
    length = 0;
    // One unit holds just the terminator. The unit after it must stay untouched, and the length is
    // still that of the whole text, so the caller can size a second try.
    EXPECT_EQ(utf8_to_wide_out("h\xC3\xA9llo", out, 1, &length), -1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], u'#');
    EXPECT_EQ(length, 5);

    EXPECT_EQ(utf8_to_wide_out("h\xC3\xA9llo", out, 3, &length), -1);
    EXPECT_EQ(Units(out), u"h\u00E9");
    EXPECT_EQ(utf8_to_wide_out("h\xC3\xA9llo", out, 6, &length), 0);
    EXPECT_EQ(Units(out), u"h\u00E9llo");
    EXPECT_EQ(utf8_to_wide_out(nullptr, out, 6, &length), -1);
}

TEST(Utf8, WideBufferFillers)
{
    char16_t out[8];
    uint16_t length = 0;
    // This form reports the units stored, 2 of 4, where utf8_to_wide_out would report the full 4.
    // Both count the terminator in the size.
    EXPECT_EQ(utf8_to_wide_buf("abcd", out, 3, &length), -1);
    EXPECT_EQ(Units(out), u"ab");
    EXPECT_EQ(length, 2);
    EXPECT_EQ(utf8_to_wide_buf("abcd", out, 5, &length), 0);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(utf8_to_wide_buf("abcd", out, 0, &length), -1);
    EXPECT_EQ(utf8_to_wide_buf("abcd", nullptr, 5, &length), -1);

    EXPECT_EQ(Units(utf8_to_wide_copy(out, "xyz", 3)), u"xy");
    EXPECT_EQ(Units(utf8_to_wide_copy(out, "xyz", 8)), u"xyz");
    // Takes no size, so the caller must provide the room: here two units and the terminator.
    EXPECT_EQ(Units(utf8_to_wide_strcpy(out, "\xE2\x82\xAC!")), u"\u20AC!");
}

TEST(Utf8, CopiesWithEmbeddedNul)
{
    const char16_t units[] = {0x0041, 0x0000};
    char* s = wide_to_utf8_dup(units, 2);
    // Reads three bytes for two units: "A", the embedded NUL as one byte, and the terminator added
    // after the counted text.
    EXPECT_EQ(Bytes(s, 3), Bytes("A\0\0", 3));
    std::free(s);

    s = wide_to_utf8_dup(u"\u00E9t\u00E9", VNX_NTS);
    EXPECT_STREQ(s, "\xC3\xA9t\xC3\xA9");
    std::free(s);
    EXPECT_EQ(wide_to_utf8_dup(nullptr, 3), nullptr);

    char16_t* w = utf8_to_wide_dup("\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(Units(w), u"\u00E9t\u00E9");
    EXPECT_EQ(wide_strlen(w), 3);
    std::free(w);

    char out[8];
    uint16_t consumed = 0;
    EXPECT_EQ(wide_to_utf8_n(u"a\u00E9b", out, 3, 2, &consumed), 1);  // room for 'a' only
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(wide_to_utf8_n(u"abcd", out, 4, 2, &consumed), 2);  // room ends inside an ASCII run
    EXPECT_EQ(consumed, 2);
    EXPECT_EQ(wide_to_utf8_n(u"ab\u00E9c", out, 4, 8, &consumed), 5);
    EXPECT_EQ(std::string(out, 5), "ab\xC3\xA9" "c");
    EXPECT_EQ(consumed, 4);
    // The limit is in bytes: 1 + 2 fill it exactly and "b" is left out.
    EXPECT_EQ(wide_to_utf8_bytes(u"a\u00E9b", out, 3), 3);
}

// --- case tables ----------------------------------------------------------

uint32_t code_point(uint32_t entry)
{
    // The low 18 bits of an entry hold the character. The bits above must be masked off before
    // entries are compared or printed.
    return entry & 0x3FFFF;
}

// Goes through the lookup itself instead of unpacking the entry, so each entry is also shown to be
// reachable by its character.
int32_t delta_of(const uint32_t* table, int32_t n, uint32_t entry)
{
    return case_delta_find(table, n, code_point(entry));
}

TEST(CaseTables, SortedUniqueAndWithinTheirRanges)
{
    struct Table {
        const uint32_t* entries;
        int32_t n;
        uint32_t first, last;
    };
    const Table tables[] = {
        {case_upper_table, CASE_UPPER_COUNT, 0x0061, 0x1044D},
        {case_lower_table, CASE_LOWER_COUNT, 0x0041, 0x10425},
    };
    for (const Table& t : tables) {
        EXPECT_EQ(code_point(t.entries[0]), t.first);
        EXPECT_EQ(code_point(t.entries[t.n - 1]), t.last);
        for (int32_t i = 1; i < t.n; ++i) {
            // Strictly less, so a duplicate fails as well as a wrong order.
            ASSERT_LT(code_point(t.entries[i - 1]), code_point(t.entries[i])) << i;
        }
        for (int32_t i = 0; i < t.n; ++i) {
            const int32_t d = delta_of(t.entries, t.n, t.entries[i]);
            ASSERT_NE(d, 0) << std::hex << code_point(t.entries[i]);
            const uint32_t cp = code_point(t.entries[i]);
            // KELVIN SIGN and ANGSTROM SIGN map down to U+006B and U+00E5, deltas of -8383 and
            // -8262, outside the bounds below. Those bounds are themselves reached: U+2126 to
            // U+03C9 is -7517 and U+00B5 to U+039C is 743.
            if (cp != 0x212A && cp != 0x212B) {
                EXPECT_GE(d, -7517) << std::hex << cp;
                EXPECT_LE(d, 743) << std::hex << cp;
            }
        }
    }
    EXPECT_EQ(CASE_UPPER_COUNT, 759);
    EXPECT_EQ(CASE_LOWER_COUNT, 749);
}

TEST(CaseTables, LeadingRows)
{
    struct Row {
        const uint32_t* table;
        int32_t n;
        uint32_t from, to;
        int32_t delta;
    };
    // Ranges include both ends and the delta is added to the character: 0x00FF + 121 = 0x0178. The
    // gaps at U+00F7 and U+00D7 are the division and multiplication signs, which have no case.
    const Row rows[] = {
        {case_upper_table, CASE_UPPER_COUNT, 0x0061, 0x007A, -32},
        {case_upper_table, CASE_UPPER_COUNT, 0x00B5, 0x00B5, 743},
        {case_upper_table, CASE_UPPER_COUNT, 0x00E0, 0x00F6, -32},
        {case_upper_table, CASE_UPPER_COUNT, 0x00F8, 0x00FE, -32},
        {case_upper_table, CASE_UPPER_COUNT, 0x00FF, 0x00FF, 121},
        {case_upper_table, CASE_UPPER_COUNT, 0x0101, 0x0101, -1},
        {case_upper_table, CASE_UPPER_COUNT, 0x10428, 0x1044D, -40},
        {case_lower_table, CASE_LOWER_COUNT, 0x0041, 0x005A, 32},
        {case_lower_table, CASE_LOWER_COUNT, 0x00C0, 0x00D6, 32},
        {case_lower_table, CASE_LOWER_COUNT, 0x00D8, 0x00DE, 32},
        {case_lower_table, CASE_LOWER_COUNT, 0x0100, 0x0100, 1},
        {case_lower_table, CASE_LOWER_COUNT, 0x10400, 0x10425, 40},
    };
    for (const Row& r : rows) {
        for (uint32_t c = r.from; c <= r.to; ++c) {
            EXPECT_EQ(case_delta_find(r.table, r.n, c), r.delta) << std::hex << c;
        }
    }
    // The leading rows are the first 58 upper entries, with nothing in between.
    EXPECT_EQ(code_point(case_upper_table[57]), 0x00FFu);
    // The rows up to U+00FF hold 26 + 1 + 23 + 7 + 1 = 58 entries, indexes 0 to 57.
    EXPECT_EQ(code_point(case_upper_table[58]), 0x0101u);
}

TEST(CaseTables, SampleMappings)
{
    struct Map {
        char16_t (*fn)(char16_t);
        char16_t from, to;
    };
    // The mappings are one unit to one unit, so sharp s, whose capital form is two letters, stays
    // as it is. They are not inverses: U+03C2 and U+03F2 share one capital, and dotless i goes to
    // a plain I. Characters without a mapping come back unchanged.
    const Map maps[] = {
        {wide_toupper, 0x0131, 0x0049}, {wide_toupper, 0x017F, 0x0053}, {wide_toupper, 0x03C2, 0x03A3},
        {wide_toupper, 0x03F2, 0x03A3}, {wide_toupper, 0x1F80, 0x1F88}, {wide_toupper, 0xFF41, 0xFF21},
        {wide_toupper, 0xFF5A, 0xFF3A}, {wide_toupper, 0x00B5, 0x039C}, {wide_toupper, 0x00FF, 0x0178},
        {wide_toupper, 0x00DF, 0x00DF}, {wide_toupper, 0x1F88, 0x1F88}, {wide_toupper, 0x0041, 0x0041},
        {wide_toupper, 0x10D0, 0x10D0},  // no Georgian case pairs in 3.2
        {wide_tolower, 0x212A, 0x006B}, {wide_tolower, 0x212B, 0x00E5}, {wide_tolower, 0x0130, 0x0069},
        {wide_tolower, 0x2126, 0x03C9}, {wide_tolower, 0x00C0, 0x00E0}, {wide_tolower, 0x13A0, 0x13A0},
        {wide_tolower, 0x0061, 0x0061},
    };
    for (const Map& m : maps) {
        EXPECT_EQ(static_cast<uint32_t>(m.fn(m.from)), static_cast<uint32_t>(m.to)) << std::hex << static_cast<uint32_t>(m.from);
    }
}

TEST(CaseTables, Utf8InPlace)
{
    // Five bytes become four: dotless i takes two bytes and its capital one, so what follows moves
    // down and the terminator with it.
    char text[16] = "\xC3\x9F\xC4\xB1x";  // sharp s, dotless i, x
    EXPECT_EQ(utf8_strupr(text, sizeof text), text);
    EXPECT_STREQ(text, "\xC3\x9FIX");  // shorter by one byte

    char lower[16] = "\xE2\x84\xAA" "ABC";  // KELVIN SIGN
    utf8_strlwr(lower, sizeof lower);
    EXPECT_STREQ(lower, "kabc");

    char small[4] = "abc";
    // The size limits the result even though the text already fits its array: the third letter is
    // cut off, not left in lower case.
    utf8_strupr(small, 3);  // room for two bytes and the terminator
    EXPECT_STREQ(small, "AB");
}

}  // namespace
