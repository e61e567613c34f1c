// The work buffer of the wide text outputs: four bytes per character, its
// byte count clamped to what the length field can carry, and the conversion
// back with the full length in characters.
#include "odbc/api/export.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using api::WideOut;

TEST(WideOut, ByteCountIsClampedToTheLengthField)
{
    SQLWCHAR buf[4];
    EXPECT_EQ(WideOut(buf, 100, SHRT_MAX).size(), 400);
    EXPECT_EQ(WideOut(buf, 8191, SHRT_MAX).size(), 32764);
    EXPECT_EQ(WideOut(buf, 8192, SHRT_MAX).size(), SHRT_MAX);
    EXPECT_EQ(WideOut(buf, 32767, SHRT_MAX).size(), SHRT_MAX);
    WideOut none(buf, 0, SHRT_MAX);
    EXPECT_EQ(none.buffer(), nullptr);
    EXPECT_EQ(none.size(), 0);
    EXPECT_EQ(WideOut(buf, -4, SHRT_MAX).size(), -4);
}

TEST(WideOut, ConvertsWithTheFullLengthAndReportsACut)
{
    std::u16string out(4, u'\0');
    WideOut w(reinterpret_cast<SQLWCHAR *>(out.data()), 4, SHRT_MAX);
    std::strcpy(reinterpret_cast<char *>(w.buffer()), "n\xC3\xA4me1");
    bool converted = false;
    uint16_t chars = 0;
    EXPECT_TRUE(w.convert(SQL_SUCCESS, converted, chars));
    EXPECT_TRUE(converted);
    EXPECT_EQ(chars, 5);
    EXPECT_EQ(std::u16string(out.c_str()), u"n\u00e4m");

    EXPECT_FALSE(w.convert(SQL_ERROR, converted, chars));
    EXPECT_FALSE(converted);
}

}  // namespace
