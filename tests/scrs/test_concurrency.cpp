// Row digests, version tags, the lock statement and the values comparison
// of the cursor library's concurrency control.
#include "cache_helpers.h"

#include "scrs/scs_concurrency.h"
#include "scrs/sql/coldesc.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

namespace {

using cachetest::OwnedDataset;
using cachetest::Shape;

using Cell = std::optional<std::string>;

// Row 0 of a dataset of CTYPE_VCHR2 text columns.
void TextRow(Dataset *ds, std::initializer_list<Cell> cells)
{
    // A failing ASSERT returns from this helper alone; the calling test goes on.
    ASSERT_EQ(0u, DatasetInit(ds, static_cast<uint16_t>(cells.size())));
    for (uint16_t k = 0; k < cells.size(); ++k) {
        ds->columns[k].type = CTYPE_VCHR2;
        ds->columns[k].width = 12;
    }
    ds->columnsInUse = static_cast<uint16_t>(cells.size());
    ASSERT_EQ(0u, DatasetAllocRows(ds, 1));
    ds->rowsInUse = 1;
    uint16_t k = 0;
    for (const Cell &cell : cells) {
        // An absent cell is left untouched, so it keeps the mark it had after DatasetAllocRows,
        // which the tests count on to mean NULL.
        if (cell) {
            const uint16_t n = static_cast<uint16_t>(cell->size());
            uint8_t *at = DatasetCell(ds->columns[k], 0);
            // A text cell is a two-byte length followed by the characters without a terminator:
            // "ab" is stored as the number 2, then a and b.
            std::memcpy(at, &n, sizeof n);
            std::memcpy(at + 2, cell->data(), n);
            ds->columns[k].indicators[0] = kIndValue;
        }
        ++k;
    }
}

std::string Digest(std::initializer_list<Cell> cells)
{
    OwnedDataset ds;
    TextRow(ds.get(), cells);
    unsigned char digest[16];
    EXPECT_EQ(0u, rvc_RowHash(ds.get(), 0, digest));
    // Sixteen bytes make 32 hex digits, plus one place for the terminator.
    char text[33];
    rvc_HexEncode(digest, 16, text, sizeof text, nullptr);
    return text;
}

bool Differ(std::initializer_list<Cell> a, std::initializer_list<Cell> b)
{
    OwnedDataset x, y;
    TextRow(x.get(), a);
    TextRow(y.get(), b);
    bool differ = false;
    EXPECT_EQ(0u, scs_p_RowValuesDiffer(x.get(), 0, y.get(), 0, &differ));
    return differ;
}

TEST(RowVersions, DigestTellsNullEmptyAndSplitValuesApart)
{
    EXPECT_NE(Digest({Cell{""}}), Digest({std::nullopt}));
    // Both rows join to "abc", so a digest over the bare characters could not tell them apart;
    // where one value ends has to count too.
    EXPECT_NE(Digest({Cell{"ab"}, Cell{"c"}}), Digest({Cell{"a"}, Cell{"bc"}}));
    // Both rows hold one x and one NULL, so the position of the NULL has to enter the digest.
    EXPECT_NE(Digest({Cell{"x"}, std::nullopt}), Digest({std::nullopt, Cell{"x"}}));
    EXPECT_EQ(Digest({Cell{"ab"}, Cell{"c"}}), Digest({Cell{"ab"}, Cell{"c"}}));
    EXPECT_EQ(32u, Digest({Cell{"a"}}).size());
}

// Another session's change to a long value is a change of the row.
TEST(RowVersions, DigestCoversLongColumns)
{
    OwnedDataset ds;
    Shape(ds.get(), {{CTYPE_SLONG, 4}, {CTYPE_LVCHR, kLongCellWidth}}, 1);
    const int32_t v = 7;
    std::memcpy(DatasetCell(ds->columns[0], 0), &v, sizeof v);
    ds->columns[0].indicators[0] = kIndValue;
    unsigned char before[16], after[16];
    ASSERT_EQ(0u, rvc_RowHash(ds.get(), 0, before));
    // Nothing but this mark changes between the two hashes, so a digest that skipped the long
    // column would come out equal.
    ds->columns[1].indicators[0] = kIndValue;  // an empty long value instead of NULL
    ASSERT_EQ(0u, rvc_RowHash(ds.get(), 0, after));
    EXPECT_NE(0, std::memcmp(before, after, sizeof before));
}

TEST(RowVersions, HexEncodeWritesWhatFits)
{
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<unsigned char>(0xA0 + i);
    char text[33];
    uint32_t length = 0;
    rvc_HexEncode(bytes, 16, text, sizeof text, &length);
    EXPECT_EQ(32u, length);
    EXPECT_STREQ("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF", text);
    // Ten places leave nine for digits after the terminator. A byte is written whole or not at
    // all, so four bytes give eight digits, and the length leaves out the terminator.
    rvc_HexEncode(bytes, 16, text, 10, &length);
    EXPECT_EQ(8u, length);
    EXPECT_STREQ("A0A1A2A3", text);
}

// Handles are counters that every process hands out alike: the tags of two
// processes with the same connection handle must still differ.
TEST(RowVersions, ConnectionTagsDifferAcrossProcesses)
{
    const std::string mine = rvc_ConnectionTag(1);
    EXPECT_EQ(mine, rvc_ConnectionTag(1));
    EXPECT_NE(mine, rvc_ConnectionTag(2));
    // 42 is 2A in hexadecimal, padded with zeros to eight digits.
    EXPECT_EQ("0000002A", rvc_StatementTag(42));

    std::array<int, 2> pipeEnds{};
    ASSERT_EQ(0, pipe(pipeEnds.data()));
    // The child inherits the parent's memory, including anything already computed for the first
    // tag, and must still arrive at another tag for the same handle.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        const std::string tag = rvc_ConnectionTag(1);
        (void)!write(pipeEnds[1], tag.data(), tag.size());
        // Leaves without running exit handlers or flushing stdio buffers copied from the parent,
        // which would otherwise repeat test output.
        _exit(0);
    }
    // The parent has to drop its own write end before reading; otherwise a child that died without
    // writing would leave read waiting forever instead of returning 0.
    close(pipeEnds[1]);
    char buffer[64] = {};
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer - 1);
    close(pipeEnds[0]);
    int status = 0;
    // Reaps the child before the assertion below, which could leave the test early.
    waitpid(child, &status, 0);
    ASSERT_GT(got, 0);
    // Equal lengths show that the tags differ in content and not merely in size.
    EXPECT_EQ(mine.size(), static_cast<size_t>(got));
    EXPECT_NE(mine, std::string(buffer, static_cast<size_t>(got)));
}

COLDESC Column(const char *name)
{
    COLDESC column{};
    // The structure starts zeroed and the copy stops one short of the array, so the name stays
    // terminated even when it is cut.
    std::strncpy(column.column, name, sizeof column.column - 1);
    return column;
}

TEST(LockConcurrency, LockStatementSetsARealColumnToItself)
{
    // Named locals, because the cases store pointers to these descriptors.
    const COLDESC tid = Column("tid"), k1 = Column("k1"), k2 = Column("k2"), c = Column("c");
    // With tid as the key, the first listed column c is assigned to itself; with k1 and k2 as
    // keys, k1 is taken although c is listed first. An empty key list or column list yields an
    // empty text.
    struct Case {
        std::string_view owner;
        std::vector<const COLDESC *> keys, columns;
        std::string_view text;
    } const cases[] = {
        {"", {&tid}, {&c, &k1}, "UPDATE t SET c = c WHERE tid = ?"},
        {"", {&k1, &k2}, {&c, &k1, &k2}, "UPDATE t SET k1 = k1 WHERE k1 = ? AND k2 = ?"},
        {"own", {&k1}, {&k1}, "UPDATE own.t SET k1 = k1 WHERE k1 = ?"},
        {"", {&tid}, {}, ""},
        {"", {}, {&c}, ""},
    };
    for (const Case &test : cases)
        EXPECT_EQ(test.text, scs_p_LockStatementText(test.owner, "t", test.keys, test.columns));
    // The name matches regardless of case, but as a whole: one extra letter makes it an ordinary
    // column.
    EXPECT_TRUE(scs_p_IsPseudoColumn("TID"));
    EXPECT_FALSE(scs_p_IsPseudoColumn("tids"));
}

TEST(LockConcurrency, ForUpdateIsCutAtTheRememberedLength)
{
    // The literal itself contains the clause, so cutting at the first match would damage the
    // condition. The text grows from 39 to 50 characters and must return to 39.
    std::string text = "SELECT a FROM t WHERE b = ' FOR UPDATE'";
    const std::string original = text;
    const size_t before = scs_p_AppendForUpdate(text);
    EXPECT_EQ(original + " FOR UPDATE", text);
    scs_p_CutForUpdate(text, before);
    EXPECT_EQ(original, text);
}

TEST(ValuesConcurrency, RowsDifferByNullMarkLengthAndContent)
{
    // Two NULLs in the same column count as equal here, unlike in an SQL comparison.
    EXPECT_FALSE(Differ({Cell{"a"}, std::nullopt}, {Cell{"a"}, std::nullopt}));
    // NULL against empty is tried in both directions, so a check that looks at one side's mark
    // alone would fail.
    EXPECT_TRUE(Differ({std::nullopt}, {Cell{""}}));
    EXPECT_TRUE(Differ({Cell{""}}, {std::nullopt}));
    // A trailing blank is a difference; the values are not compared as if padded to equal length.
    EXPECT_TRUE(Differ({Cell{"a"}}, {Cell{"a "}}));
    EXPECT_TRUE(Differ({Cell{"a"}}, {Cell{"b"}}));

    // A NULL integer whose cell bytes happen to be zero against the value 0.
    OwnedDataset x, y;
    Shape(x.get(), {{CTYPE_SLONG, 4}}, 1);
    Shape(y.get(), {{CTYPE_SLONG, 4}}, 1);
    // Neither cell's bytes are written by the test, so the marks are what sets the two rows apart.
    y->columns[0].indicators[0] = kIndValue;
    bool differ = false;
    ASSERT_EQ(0u, scs_p_RowValuesDiffer(x.get(), 0, y.get(), 0, &differ));
    EXPECT_TRUE(differ);
}

}  // namespace
