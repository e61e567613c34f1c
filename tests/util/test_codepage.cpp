// Windows-1252 code page conversions and the SQLGetInfoW sizing rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "util/codepage.h"

namespace {

using Units = std::u16string;

TEST(CodePage, TableMapping)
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

TEST(CodePage, GetInfoOutputSizing)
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

TEST(CodePage, Copies)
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

TEST(CodePage, WideCopies)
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

TEST(CodePage, ToUtf8Buffer)
{
    char out[16];
    EXPECT_STREQ(ansi_to_utf8_buf(out, "caf\xE9", sizeof out), "caf\xC3\xA9");
    EXPECT_STREQ(ansi_to_utf8_buf(out, "\x80", sizeof out), "\xE2\x82\xAC");
    EXPECT_STREQ(ansi_to_utf8_buf(out, "caf\xE9", 5), "caf");  // no half characters
    char untouched[4] = "xyz";
    EXPECT_STREQ(ansi_to_utf8_buf(untouched, nullptr, 4), "xyz");
}

}  // namespace
