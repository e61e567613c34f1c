// Long values: sent in segments with pp_moreSegments, read back in segments
// with gc_moreSegments, larger than one segment both ways.
#include "openapi_support.h"

#include <cstring>

using namespace iitest;

namespace {

// Writes values far larger than one segment through prepared inserts and reads them back, once
// through the session helper and once by calling the column fetch directly. The first test checks
// that content, NULL and empty values survive the trip; the second checks the size and number of
// the segments themselves. The test data is patterned so that lost, repeated or shifted pieces
// show up in a comparison.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    // With a period of 26, a dropped or doubled piece shifts all the letters after it, unless its
    // length is a multiple of 26.
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + i % 26);
    return s;
}

TEST(OpenApiLong, LongValuesTravelInSegmentsBothWays)
{
    Library lib;
    std::string t = uniqueName("oa_long");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t +
                       " (id integer, lv long varchar, lb long byte, ln long nvarchar)")
                    .ok());
    std::string text = pattern(100000);
    std::string bytes(70001, '\0');
    // As 7 and 256 share no factor, the low byte runs through all 256 values, zero included,
    // before it repeats.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    std::u16string wide;
    // The three characters take 2, 3 and 1 bytes in UTF-8, so 30000 units become 60000 bytes and a
    // mix-up of the two lengths shows.
    for (int i = 0; i < 30000; ++i)
        wide += static_cast<char16_t>(i % 3 == 0 ? 0x00e9 : (i % 3 == 1 ? 0x4e2d : u'x'));
    ASSERT_TRUE(s.prepare("ST1", "insert into " + t + " values (?, ?, ?, ?)").ok());
    Outcome o = s.execute("ST1", {intParam(1), longVarcharParam(text, 2000), longByteParam(bytes, 1998),
                                  longNvarcharParam(wide, 2000)});
    ASSERT_TRUE(o.ok()) << o;
    // Puts a NULL beside two empty values, which must come back as different things.
    o = s.execute("ST1", {intParam(2), nullParam(IIAPI_LVCH_TYPE, 2000), longByteParam("", 2000),
                          longNvarcharParam(u"", 2000)});
    ASSERT_TRUE(o.ok()) << o;
    Rows r = s.select("select id, lv, lb, ln, length(lv) from " + t + " order by id");
    ASSERT_TRUE(r.outcome.ok()) << r.outcome;
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0][1], text);
    EXPECT_EQ(r.rows[0][2], bytes);
    EXPECT_EQ(r.rows[0][3], utf8(wide));
    EXPECT_EQ(r.rows[0][4], "100000");
    // The first row alone carries 100000, 70001 and 60000 bytes (30000 two-byte units), over
    // 200000 together, which gives this lower bound on the calls.
    EXPECT_GT(r.segmentCalls, 2 * 100000 / s.sizeAdvise());
    EXPECT_FALSE(r.rows[1][1].has_value());
    EXPECT_EQ(r.rows[1][2], "");
    EXPECT_EQ(r.rows[1][3], "");
}

TEST(OpenApiLong, SegmentsOfTheResultAreAtMostTheAdvisedSize)
{
    Library lib;
    Session s(lib);
    std::string t = uniqueName("oa_long_seg");
    Cleanup drop(lib, {"drop table if exists " + t});
    ASSERT_TRUE(s.exec("create table " + t + " (v text)").ok());
    ASSERT_TRUE(s.exec("insert into " + t + " values (repeat('z', 20000))").ok());
    ASSERT_TRUE(s.prepare("ST1", "select v from " + t).ok());
    II_PTR stmt = nullptr;
    ASSERT_TRUE(s.query(IIAPI_QT_OPEN, "ST1 for readonly", true, &stmt).ok());
    ASSERT_TRUE(s.sendParams(stmt, {serviceParam("CN1")}).ok());
    IIAPI_GETDESCRPARM gd{};
    gd.gd_stmtHandle = stmt;
    IIapi_getDescriptor(&gd);
    ASSERT_TRUE(finish(gd.gd_genParm).ok());
    ASSERT_EQ(gd.gd_descriptor[0].ds_dataType, IIAPI_LVCH_TYPE);
    uint16_t segLength = gd.gd_descriptor[0].ds_length;
    std::string buf(segLength, '\0');
    // One buffer serves all the segments, so each has to be examined before the next fetch
    // overwrites it.
    IIAPI_DATAVALUE dv{FALSE, 0, buf.data()};
    size_t total = 0;
    int calls = 0;
    for (;;) {
        IIAPI_GETCOLPARM gc{};
        gc.gc_stmtHandle = stmt;
        gc.gc_rowCount = 1;
        gc.gc_columnCount = 1;
        gc.gc_columnData = &dv;
        IIapi_getColumns(&gc);
        ASSERT_TRUE(finish(gc.gc_genParm).ok());
        ++calls;
        EXPECT_LE(dv.dv_length, segLength);
        uint16_t n;
        // A segment begins with a two-byte count of its data, and dv_length includes those two
        // bytes.
        std::memcpy(&n, buf.data(), 2);
        EXPECT_EQ(n + 2, dv.dv_length);
        total += n;
        if (!gc.gc_moreSegments)
            break;
    }
    EXPECT_EQ(total, 20000u);
    // Division rounded up, with segLength - 2 data bytes to a segment. For a segLength of 2002
    // that is (20000 + 1999) / 2000 = 10, so segments before the last must be full and no empty
    // one may follow.
    EXPECT_EQ(calls, static_cast<int>((20000 + segLength - 3) / (segLength - 2)));
    s.close(stmt);
}

}  // namespace
