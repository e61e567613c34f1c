// The output-string helpers: the whole text, a cut text, and the lengths,
// in bytes and in UTF-16 characters.
#include "shared/outstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks how the copy helpers fill a caller's buffer, cut text that does not fit and report
// lengths. They return 0 for a full copy and -1 for a cut or a refusal, but differ in the length:
// CopyOutStr gives what it copied, CopyOutStrTotal and CopyOutText what the whole text has.
// Several buffers are filled with a marker first, so that an unwanted write shows.
TEST(CopyOutStr, CopiesCutsAndRefuses)
{
    char buf[8];
    uint16_t len = 99;
    EXPECT_EQ(CopyOutStr("abc", buf, 4, &len), 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(len, 3);

    std::memset(buf, 'x', sizeof buf);
    // The room of 4 includes the terminator, so three characters are copied, and the length is
    // those 3, not the 6 of the source.
    EXPECT_EQ(CopyOutStr("abcdef", buf, 4, &len), -1);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(len, 3);

    len = 99;
    std::memset(buf, 'x', sizeof buf);
    // Without room for a terminator neither the buffer nor the length is written, so len stays 99.
    EXPECT_EQ(CopyOutStr("abc", buf, 0, &len), -1);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(len, 99);
    EXPECT_EQ(CopyOutStr(nullptr, buf, 8, &len), -1);
    EXPECT_EQ(CopyOutStr("abc", nullptr, 8, &len), -1);
}

TEST(CopyOutStrTotal, ReportsTheFullLengthWhateverItCopies)
{
    char buf[8];
    uint16_t len = 0;
    EXPECT_EQ(CopyOutStrTotal("abcdef", buf, 4, &len), -1);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(len, 6);

    len = 0;
    // A null buffer asks for the length alone and succeeds here, whereas CopyOutStr refuses it.
    EXPECT_EQ(CopyOutStrTotal("abcdef", nullptr, 4, &len), 0);
    EXPECT_EQ(len, 6);

    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(CopyOutStrTotal("abcdef", buf, 0, &len), -1);
    EXPECT_EQ(buf[0], 'x');

    EXPECT_EQ(CopyOutStrTotal("abc", buf, 4, &len), 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(len, 3);
    EXPECT_EQ(CopyOutStrTotal(nullptr, buf, 4, &len), -1);
}

// CopyOutText in either form: the length is always the whole text's, in
// bytes or in characters, beyond what 16 bits hold; a cut copy keeps whole
// characters and its terminator.
TEST(CopyOutText, CopiesOrCutsAndReportsTheWholeLengthInEitherForm)
{
    const std::string longText(70000, 'x');
    const std::u16string longWide(longText.begin(), longText.end());
    const struct {
        const char *what;
        std::string text;
        bool wide;
        int64_t room;  // -1: no buffer
        int32_t rc;
        std::u16string out;  // what the buffer holds (widened), when it was written
        int64_t length;
    } cases[] = {
        {"narrow, whole", "abc", false, 4, 0, u"abc", 3},
        {"narrow, cut", "abcdef", false, 4, -1, u"abc", 6},
        {"narrow, no room", "abcdef", false, 0, -1, u"", 6},
        {"narrow, no buffer", "abcdef", false, -1, 0, u"", 6},
        {"narrow, long", longText, false, 80000, 0, longWide, 70000},
        {"wide, whole", "n\xC3\xA4me1", true, 6, 0, u"n\u00e4me1", 5},
        {"wide, cut to whole characters", "n\xC3\xA4me1", true, 4, -1, u"n\u00e4m", 5},
        {"wide, terminator only", "n\xC3\xA4me1", true, 1, -1, u"", 5},
        {"wide, no buffer", "n\xC3\xA4me1", true, -1, 0, u"", 5},
        {"wide, long cut", longText, true, 100, -1, longWide.substr(0, 99), 70000},
        {"wide ASCII, exactly room", "name1", true, 6, 0, u"name1", 5},
        {"wide ASCII, one short", "name1", true, 5, -1, u"name", 5},
        {"wide ASCII, empty", "", true, 1, 0, u"", 0},
        {"wide, ASCII then more", "name\xC3\xA4", true, 8, 0, u"name\u00e4", 5},
        {"wide, ASCII then more, cut", "name\xC3\xA4", true, 5, -1, u"name", 5},
    };
    // Longer than the largest room, 80000, so a buffer that was not written reads back as 90000
    // marks.
    const std::u16string untouched(90000, u'?');
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string wideOut = untouched;
        std::string narrowOut(untouched.size(), '?');
        // The buffer matches the character form of the case; a room of -1 goes with a null
        // pointer.
        void *buffer = c.room < 0 ? nullptr : c.wide ? static_cast<void *>(wideOut.data()) : narrowOut.data();
        int64_t length = -1;
        EXPECT_EQ(CopyOutText(c.text.c_str(), buffer, c.room, &length, c.wide), c.rc);
        EXPECT_EQ(length, c.length);
        const std::u16string got =
            c.wide ? std::u16string(wideOut.c_str())
                   : std::u16string(narrowOut.begin(), narrowOut.begin() + strlen(narrowOut.c_str()));
        // With room 0 or no buffer the marks must be intact and c.out is not consulted. Room 1 is
        // different: the terminator is written and the text reads as empty.
        EXPECT_EQ(got, c.room <= 0 ? untouched : c.out);
    }
    int64_t length = 7;
    EXPECT_EQ(CopyOutText(nullptr, nullptr, 0, &length, true), -1);
    // A null source is refused and leaves the caller's length as it was.
    EXPECT_EQ(length, 7);
}

// The byte-counting form: a wide buffer of n bytes holds n / 2 characters,
// and the length is twice the character count.
TEST(CopyOutTextBytes, CountsBytesInEitherForm)
{
    char16_t wide[8];
    int64_t length = 0;
    // Eight bytes are four UTF-16 units: three characters and the terminator. The source has 6
    // bytes of UTF-8 but 5 characters, hence a length of 10.
    EXPECT_EQ(CopyOutTextBytes("n\xC3\xA4me1", wide, 8, &length, true), -1);
    EXPECT_EQ(std::u16string(wide), u"n\u00e4m");
    EXPECT_EQ(length, 10);
    // Five characters and the terminator take exactly 12 bytes.
    EXPECT_EQ(CopyOutTextBytes("n\xC3\xA4me1", wide, 12, &length, true), 0);
    EXPECT_EQ(std::u16string(wide), u"n\u00e4me1");
    char narrow[8];
    EXPECT_EQ(CopyOutTextBytes("abcdef", narrow, 4, &length, false), -1);
    EXPECT_STREQ(narrow, "abc");
    EXPECT_EQ(length, 6);
}

}  // namespace
