// The text scrambler for stored passwords: its form and its round trips.
#include "odbc/connect/scramble.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Scrambler, FormOfAScrambledText)
{
    const std::string s = ScrambleBytes("secret");
    ASSERT_EQ(s.size(), 1u + 2 * 6);
    EXPECT_EQ(s[0], '1');
    EXPECT_EQ(s.find_first_not_of("0123456789ABCDEF", 1), std::string::npos) << s;
    EXPECT_EQ(ScrambleBytes(""), "1");
    // The key stream changes the bytes.
    EXPECT_NE(s.substr(1), "736563726574");
}

TEST(Scrambler, RoundTripsInEveryForm)
{
    for (const std::string &text : {std::string("p"), std::string("pa55 w;o'r\"d"), std::string(300, 'x')}) {
        EXPECT_EQ(UnscrambleBytes(ScrambleBytes(text)), text);
        EXPECT_EQ(UnscrambleText(ScrambleText(std::string_view(text))), text);
        const std::u16string wide(text.begin(), text.end());
        EXPECT_EQ(UnscrambleTextW(ScrambleText(std::u16string_view(wide))), wide);
    }
    // Non-ASCII text goes through UTF-8: the code page's 0xE9 is U+00E9.
    const std::string latin = "caf\xE9";
    const std::u16string wide = u"caf\u00E9";
    const std::u16string scrambledWide = ScrambleText(std::u16string_view(wide));
    EXPECT_EQ(ScrambleText(std::string_view(latin)),
              std::string(scrambledWide.begin(), scrambledWide.end()));
    const std::string scrambledNarrow = ScrambleText(std::string_view(latin));
    EXPECT_EQ(UnscrambleTextW(std::u16string(scrambledNarrow.begin(), scrambledNarrow.end())), wide);
    EXPECT_EQ(UnscrambleText(ScrambleBytes("caf\xC3\xA9")), latin);
}

TEST(Scrambler, TextsThatAreNotScrambled)
{
    EXPECT_FALSE(UnscrambleBytes("1"));
    EXPECT_FALSE(UnscrambleBytes("2ABCD"));
    EXPECT_FALSE(UnscrambleBytes(""));
    EXPECT_FALSE(UnscrambleTextW(u"x"));
    // A trailing odd digit is ignored; a character that is not a digit
    // counts as 0.
    const std::string s = ScrambleBytes("ab");
    EXPECT_EQ(UnscrambleBytes(s + "F"), "ab");
    EXPECT_EQ(UnscrambleBytes("1zz")->size(), 1u);
    EXPECT_EQ(UnscrambleBytes("1zz"), UnscrambleBytes("100"));
}

}  // namespace
