// Release and copy routines of the records shared with the database layer.

#include "shared/record_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Exercises the routines that release or copy plain C records. The strings come from strdup, and
// the release routines set the pointers to null while leaving the numeric fields as they were. A
// null string is accepted, so a partly filled record can be released. The copy and allocation
// tests look at the limits: odd lengths and a count of 0.
TEST(RecordHelpers, ParsedSqlFreeClearsBothTexts)
{
    ParsedSql parsed{};
    parsed.givenText = strdup("select 1");
    parsed.markerCount = 3;
    ParsedSqlFree(&parsed);
    EXPECT_EQ(parsed.givenText, nullptr);
    EXPECT_EQ(parsed.translatedText, nullptr);
    EXPECT_EQ(parsed.markerCount, 3u);

    parsed.givenText = strdup("{fn now()}");
    parsed.translatedText = strdup("date('now')");
    EXPECT_EQ(ParsedSqlClear(&parsed), &parsed);
    EXPECT_EQ(parsed.givenText, nullptr);
    EXPECT_EQ(parsed.translatedText, nullptr);
}

TEST(RecordHelpers, ConnectInfoFreeReleasesEveryString)
{
    ConnectInfo info{};
    for (char **field : {&info.server, &info.client, &info.serverType, &info.database,
                         &info.dataSource, &info.options, &info.user, &info.password,
                         &info.further, &info.application})
        *field = strdup("text");
    // Freed by hand, since the release routine can no longer reach the text once the field is
    // null.
    std::free(info.database);
    info.database = nullptr;  // an unset string is skipped
    info.readOnly = 1;
    info.timeout = 99;
    info.flag = 5;
    EXPECT_EQ(ConnectInfoFree(&info), &info);
    EXPECT_EQ(info.server, nullptr);
    EXPECT_EQ(info.password, nullptr);
    EXPECT_EQ(info.application, nullptr);
    EXPECT_EQ(info.readOnly, 1u);
    EXPECT_EQ(info.timeout, 99u);
    EXPECT_EQ(info.flag, 5u);
}

TEST(RecordHelpers, XidCopyTakesGtridThenBqual)
{
    XID src{};
    src.formatID = 0x1234;
    src.gtrid_length = 3;
    src.bqual_length = 2;
    std::memcpy(src.data, "abcdeXYZ", 8);
    XID dst;
    // The marks show where the copy ends: 3 + 2 bytes are copied, so byte 5 keeps its '#' although
    // the source has an 'X' there.
    std::memset(&dst, '#', sizeof dst);
    EXPECT_EQ(XidCopy(&dst, &src), 1);
    EXPECT_EQ(dst.formatID, 0x1234);
    EXPECT_EQ(dst.gtrid_length, 3);
    EXPECT_EQ(dst.bqual_length, 2);
    EXPECT_EQ(std::string(dst.data, 6), "abcde#");
    EXPECT_EQ(std::string(dst.data + 3, 2), "de");

    // Lengths from outside never make the copy leave the data array.
    src.gtrid_length = 100;
    src.bqual_length = 100;
    EXPECT_EQ(XidCopy(&dst, &src), 1);
    src.gtrid_length = -5;
    src.bqual_length = 1000;
    EXPECT_EQ(XidCopy(&dst, &src), 1);
    // The length fields are copied as given, even out of range; the bound applies to the data
    // bytes.
    EXPECT_EQ(dst.gtrid_length, -5);
}

TEST(RecordHelpers, TwoWordArrayHasAtLeastOneZeroedRecord)
{
    // A count of 0 is allocated as one record, which can be read and has to be freed like any
    // other.
    TwoWordRecord *one = TwoWordArrayAlloc(0);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->first, 0u);
    EXPECT_EQ(one->second, 0u);
    std::free(one);
    TwoWordRecord *many = TwoWordArrayAlloc(300);
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many[299].second, 0u);
    std::free(many);
}

}  // namespace
