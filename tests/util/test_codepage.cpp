// The process code page: its choice by the locale's character set, the
// Windows-1252 and UTF-8 conversions, and the SQLGetInfoW sizing rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "util/codepage.h"

namespace {

using Units = std::u16string;

// Tests of one page, chosen by name; the process's page is restored after.
class PageTest : public ::testing::Test {
protected:
    explicit PageTest(const char* charset) : charset_(charset) {}
    void SetUp() override
    {
        saved_ = cp_name();
        cp_select(charset_);
    }
    void TearDown() override { cp_select(saved_.c_str()); }

private:
    const char* charset_;
    std::string saved_;
};

class CodePage : public PageTest {
protected:
    CodePage() : PageTest("CP1252") {}
};

class Utf8Page : public PageTest {
protected:
    Utf8Page() : PageTest("UTF-8") {}
};

// The page a character set gives: itself where the driver converts it
// (UTF-8, or single-byte through iconv), else Windows-1252.
TEST(CodePageChoice, TheLocalesCharacterSetChoosesThePage)
{
    const std::string saved = cp_name();
    const struct {
        const char* charset;
        bool taken;
        bool utf8;
        unsigned char byte;  // a byte and its character in the page chosen
        char16_t unit;
    } cases[] = {
        {"UTF-8", true, true, 'A', u'A'},
        {"utf8", true, true, 'A', u'A'},
        {"ANSI_X3.4-1968", false, false, 0x80, u'\u20AC'},  // the C locale's: Windows-1252
        {"", false, false, 0x80, u'\u20AC'},
        {"CP1252", true, false, 0x80, u'\u20AC'},
        {"ISO-8859-15", true, false, 0xA4, u'\u20AC'},
        {"ISO-8859-1", true, false, 0xE9, u'\u00E9'},
        {"KOI8-R", true, false, 0xC1, u'\u0430'},
        {"EUC-JP", false, false, 0x80, u'\u20AC'},  // multi-byte: not converted
        {"no-such-charset", false, false, 0x80, u'\u20AC'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(cp_select(c.charset), c.taken);
        EXPECT_EQ(cp_is_utf8(), c.utf8);
        EXPECT_EQ(cp_byte_to_wide(c.byte), c.unit);
        EXPECT_EQ(cp_wide_to_byte(c.unit), c.byte);
    }
    cp_select(saved.c_str());
}

// The UTF-8 page takes text as it is, a character beyond the BMP as a
// surrogate pair on the 16-bit side, and cuts copies on whole characters.
TEST_F(Utf8Page, ConvertsWholeCharacters)
{
    const char* text = "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // e-acute, a CJK character, an emoji
    const Units wide = u"\u00E9\u4E2D\U0001F600";
    char16_t* w = ansi_to_wide_ndup(text, VNX_NTS);
    EXPECT_EQ(Units(w), wide);
    std::free(w);
    char* a = wide_to_ansi_dup(wide.c_str());
    EXPECT_STREQ(a, text);
    std::free(a);

    char16_t out[8];
    uint16_t length = 0;
    EXPECT_EQ(ansi_to_wide_out(text, out, sizeof out, &length), 0);
    EXPECT_EQ(length, 8);  // four units
    EXPECT_EQ(ansi_to_wide_out(text, out, 8, &length), -1);  // room 4: two units and no half pair
    EXPECT_EQ(Units(out), u"\u00E9\u4E2D");
    EXPECT_EQ(Units(ansi_to_wide_buf(out, text, 3)), u"\u00E9\u4E2D");
    EXPECT_EQ(Units(ansi_to_wide_buf(out, text, 4)), u"\u00E9\u4E2D");
    char narrow[8];
    EXPECT_STREQ(wide_to_ansi_buf(narrow, wide.c_str(), 4), "\xC3\xA9");  // the CJK character needs 3
    EXPECT_STREQ(ansi_to_utf8_buf(narrow, text, 6), "\xC3\xA9\xE4\xB8\xAD");
    // One character at a time only sees ASCII.
    EXPECT_EQ(cp_wide_to_byte(0x00E9), '?');
    EXPECT_EQ(cp_byte_to_wide(0xC3), 0xFFFD);
    EXPECT_EQ(cp_byte_to_wide('x'), u'x');
}

TEST_F(CodePage, TableMapping)
{
    struct Case {
        unsigned char byte;
        char16_t unit;
    };
    const Case cases[] = {
        {0x41, 0x0041}, {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x99, 0x2122},
        {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp_byte_to_wide(c.byte), c.unit) << int{c.byte};
    }
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        ASSERT_EQ(cp_wide_to_byte(cp_byte_to_wide(byte)), byte) << b;
    }
    EXPECT_EQ(cp_wide_to_byte(0x4E2D), '?');
    EXPECT_EQ(cp_wide_to_byte(0x0100), '?');
}

TEST_F(CodePage, GetInfoOutputSizing)
{
    struct Case {
        int64_t size_bytes;
        int32_t rc;
        Units written;
    };
    const Case cases[] = {
        {12, 0, u"03.50"},
        {10, -1, u"03.5"},  // room 5 units: four and the terminator
        {11, -1, u"03.5"},  // odd size: still room 5
        {2, -1, u""},
        {1, -1, u"#"},      // room 0: nothing written
    };
    for (const Case& c : cases) {
        char16_t out[8];
        std::fill(std::begin(out), std::end(out), u'#');
        out[7] = 0;
        uint16_t length = 0;
        EXPECT_EQ(ansi_to_wide_out("03.50", out, c.size_bytes, &length), c.rc) << c.size_bytes;
        EXPECT_EQ(length, 10) << c.size_bytes;
        EXPECT_EQ(Units(out).substr(0, c.written.size()), c.written) << c.size_bytes;
        if (c.size_bytes >= 2) {
            EXPECT_EQ(out[c.written.size()], 0) << c.size_bytes;
        }
    }
    uint16_t length = 0;
    EXPECT_EQ(ansi_to_wide_out("03.50", nullptr, 0, &length), 0);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(ansi_to_wide_out(nullptr, nullptr, 0, &length), -1);
}

TEST_F(CodePage, Copies)
{
    char16_t* w = ansi_to_wide_ndup("", VNX_NTS);
    EXPECT_EQ(w[0], 0);
    std::free(w);

    w = ansi_to_wide_ndup("\x80uro", 2);
    EXPECT_EQ(Units(w), u"\u20ACu");
    std::free(w);

    char* a = wide_to_ansi_dup(u"caf\u00E9 \u4E2D");
    EXPECT_STREQ(a, "caf\xE9 ?");
    std::free(a);
    a = wide_to_ansi_ndup(u"abc", 2);
    EXPECT_STREQ(a, "ab");
    std::free(a);
    EXPECT_EQ(wide_to_ansi_ndup(nullptr, 2), nullptr);

    char16_t out[8];
    EXPECT_EQ(Units(ansi_to_wide_copy(out, "xyz")), u"xyz");
    EXPECT_EQ(Units(ansi_to_wide_buf(out, "abcdef", 4)), u"abc");
    char narrow[8];
    EXPECT_STREQ(wide_to_ansi_buf(narrow, u"abcdef", 3), "ab");
    EXPECT_STREQ(wide_to_ansi_buf(narrow, u"ab", 8), "ab");
}

TEST_F(CodePage, WideCopies)
{
    char16_t out[8];
    uint16_t length = 99;
    EXPECT_EQ(wide_copy_buf(u"abc", out, 1, &length), -1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(wide_copy_buf(u"abc", out, 4, &length), 0);
    EXPECT_EQ(Units(out), u"abc");
    EXPECT_EQ(length, 3);
    EXPECT_EQ(wide_copy_buf(u"abc", out, 0, &length), -1);
    EXPECT_EQ(wide_copy_buf(nullptr, out, 4, &length), -1);

    length = 0;
    EXPECT_EQ(wide_copy_out(u"abcd", nullptr, 0, &length), 0);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(wide_copy_out(u"abcd", out, 3, &length), -1);
    EXPECT_EQ(Units(out), u"ab");
    EXPECT_EQ(length, 4);
}

TEST_F(CodePage, ToUtf8Buffer)
{
    char out[16];
    EXPECT_STREQ(ansi_to_utf8_buf(out, "caf\xE9", sizeof out), "caf\xC3\xA9");
    EXPECT_STREQ(ansi_to_utf8_buf(out, "\x80", sizeof out), "\xE2\x82\xAC");
    EXPECT_STREQ(ansi_to_utf8_buf(out, "caf\xE9", 5), "caf");  // no half characters
    char untouched[4] = "xyz";
    EXPECT_STREQ(ansi_to_utf8_buf(untouched, nullptr, 4), "xyz");
}

}  // namespace
