// The XID text form in which XA branches reach the DBMS and come back from
// its recovery catalog.
#include "drv_ingii/xa/xa.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

XID MakeXid(long formatId, const std::string &gtrid, const std::string &bqual, const std::string &tail = "")
{
    XID x;
    XidClear(&x);
    x.formatID = formatId;
    x.gtrid_length = static_cast<long>(gtrid.size());
    x.bqual_length = static_cast<long>(bqual.size());
    const std::string data = gtrid + bqual + tail;
    std::memcpy(x.data, data.data(), data.size());
    return x;
}

TEST(XidText, FormsAndReadsBack)
{
    struct Case {
        XID xid;
        const char *text;
    };
    const Case cases[] = {
        {MakeXid(0x1234, "abc", "d"), "'00001234:3:1:61626364:XA:0:7:EX'"},
        // The last word's bytes beyond both lengths come from the data.
        {MakeXid(7, "abcde", "XY", "Z"), "'00000007:5:2:61626364:6558595A:XA:0:7:EX'"},
        {MakeXid(0, "g", ""), "'00000000:1:0:67000000:XA:0:7:EX'"},
        {MakeXid(0x7FFFFFFF, "g", "b"), "'7FFFFFFF:1:1:67620000:XA:0:7:EX'"},
        // Format identifiers with the top bit set keep every bit.
        {MakeXid(0x80000000L, "g", "b"), "'80000000:1:1:67620000:XA:0:7:EX'"},
        {MakeXid(0xFFFFFFFEL, "\xff\x01", "\x80"), "'FFFFFFFE:2:1:FF018000:XA:0:7:EX'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(XidFormat(c.xid), c.text);
        XID back;
        ASSERT_TRUE(XidParse(std::string(c.text + 1), &back));
        EXPECT_EQ(back.formatID, c.xid.formatID);
        EXPECT_TRUE(XidEqual(&back, &c.xid));
    }
}

TEST(XidText, LongestXidReadsBackByteForByte)
{
    std::string gtrid(64, '\0'), bqual(64, '\0');
    for (int i = 0; i < 64; ++i) {
        gtrid[i] = static_cast<char>(i * 3 + 1);
        bqual[i] = static_cast<char>(255 - i);
    }
    const XID x = MakeXid(0xCAFEBABEL, gtrid, bqual);
    const std::string text = XidFormat(x);
    EXPECT_LE(text.size(), 314u);
    XID back;
    ASSERT_TRUE(XidParse(text.substr(1), &back));
    EXPECT_EQ(std::memcmp(&back, &x, sizeof x), 0);
}

TEST(XidText, TextsThatAreNoXid)
{
    const char *texts[] = {
        "",
        "00001234",
        "00001234:3:1",
        "00001234:0:1:61626364:XA:0:7:EX",     // no gtrid
        "00001234:65:1:61626364:XA:0:7:EX",    // gtrid too long
        "00001234:3:65:61626364:XA:0:7:EX",    // bqual too long
        "00001234:3:-1:61626364:XA:0:7:EX",
        "00001234:3:1:616263:XA:0:7:EX",       // short word
        "00001234:3:1:6162636G:XA:0:7:EX",     // not hexadecimal
        "00001234:5:2:61626364:XA:0:7:EX",     // a word missing
        "100001234:3:1:61626364:XA:0:7:EX",    // more than 32 bits
        "00001234:3:1:61626364",               // the word not ended
    };
    for (const char *text : texts) {
        XID x;
        EXPECT_FALSE(XidParse(text, &x)) << text;
    }
}

TEST(XidText, UsableXidsAndNullXids)
{
    EXPECT_TRUE(XidUsable(MakeXid(0, "g", "")));
    EXPECT_TRUE(XidUsable(MakeXid(0xFFFFFFFFL, std::string(64, 'g'), std::string(64, 'b'))));
    EXPECT_FALSE(XidUsable(MakeXid(-1, "g", "b")));
    EXPECT_FALSE(XidUsable(MakeXid(-2, "g", "b")));
    EXPECT_FALSE(XidUsable(MakeXid(0x100000000L, "g", "b")));
    EXPECT_FALSE(XidUsable(MakeXid(1, "", "b")));
    XID x = MakeXid(1, "g", "b");
    x.bqual_length = 65;
    EXPECT_FALSE(XidUsable(x));

    XID null;
    XidClear(&null);
    EXPECT_TRUE(XidIsNull(&null));
    EXPECT_TRUE(XidIsNull(nullptr));
    EXPECT_FALSE(XidEqual(&null, nullptr));
    // Bytes beyond both lengths do not make two XIDs differ.
    const XID a = MakeXid(9, "ab", "c", "x"), b = MakeXid(9, "ab", "c", "y");
    EXPECT_TRUE(XidEqual(&a, &b));
    const XID c = MakeXid(9, "a", "bc");
    EXPECT_FALSE(XidEqual(&a, &c));
}

}  // namespace
