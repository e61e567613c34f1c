// The output-string helpers: the whole text, a cut text, and the lengths.
#include "odbc/outstr.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Pins down two helpers that copy text into a caller's buffer and return 0 when it fits or -1 when
// it is cut or refused. They differ in the length: CopyOutStr reports what it copied, 3 for
// "abcdef" in four bytes, and CopyOutStrTotal reports 6.
TEST(CopyOutStr, CopiesCutsAndRefuses)
{
    char buf[8];
    uint16_t len = 99;
    EXPECT_EQ(CopyOutStr("abc", buf, 4, &len), 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(len, 3);

    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(CopyOutStr("abcdef", buf, 4, &len), -1);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(len, 3);

    len = 99;
    std::memset(buf, 'x', sizeof buf);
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
    // A null buffer asks for the length only and succeeds, whereas a real buffer of size 0 below
    // fails and stays untouched.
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

}  // namespace
