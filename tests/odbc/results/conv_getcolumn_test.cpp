// GetColumn around the converters: values read in pieces, NULL values, the
// bookmark column, SQL_C_DEFAULT and SQL_ARD_TYPE, output parameters, long
// values, and the copy-out and hexadecimal helpers.
#include "conv_fixture.h"

#include "shared/form.h"
#include "shared/rowset.h"

namespace vnxtest {
namespace {

using GetColumnTest = ConvTest;

// The place in the value is kept in the statement, not in the binding: each pass builds a new
// BoundColumn, yet GetColumn goes on where the last piece ended. A buffer of 3 holds two
// characters and the terminator, so HELLO comes as HE, LL and O. The length is what was left
// before the piece: 5, 3, 1.
TEST_F(GetColumnTest, ACutTextIsReadInPiecesThenNoData)
{
    Describe({Col("c", SQL_VARCHAR, 5)});
    CellRow row({Vchr("HELLO")});
    const struct {
        Bytes text;
        int64_t length;
        SQLRETURN rc;
    } pieces[] = {{Z("HE"), 5, SQL_SUCCESS_WITH_INFO},
                  {Z("LL"), 3, SQL_SUCCESS_WITH_INFO},
                  {Z("O"), 1, SQL_SUCCESS}};
    for (const auto &p : pieces) {
        // Without this reset the truncation recorded for the previous piece would still be
        // pending, and the last piece would return SQL_SUCCESS_WITH_INFO although it fits.
        S()->st_error = 0;
        BoundColumn b = Binding(1, SQL_C_CHAR, 3);
        EXPECT_EQ(GetColumn(S(), 0, &b, row.get()), p.rc);
        EXPECT_EQ(Buffer(), Expected(p.text));
        EXPECT_EQ(len_, p.length);
    }
    // The last piece returned SQL_SUCCESS, so the end of the value shows only on one more call.
    // That call leaves the buffer as it was, without even a terminator.
    BoundColumn b = Binding(1, SQL_C_CHAR, 3);
    EXPECT_EQ(GetColumn(S(), 0, &b, row.get()), SQL_NO_DATA);
    EXPECT_EQ(Buffer(), Expected(""));
}

TEST_F(GetColumnTest, PiecesOfWideAndHexadecimalValues)
{
    Describe({Col("w", SQL_WVARCHAR, 3), Col("b", SQL_VARBINARY, 3)});
    CellRow row({Wvchr("ABC"), Vbin4(Bytes("\x01\x02\x03", 3))});
    // Four bytes hold one UCS-2 character and its two-byte terminator.
    BoundColumn w = Binding(1, SQL_C_WCHAR, 4);
    EXPECT_EQ(GetColumn(S(), 0, &w, row.get()), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Buffer(), Expected(UZ("A")));
    S()->st_error = 0;
    w = Binding(1, SQL_C_DEFAULT, 6);  // SQL_C_DEFAULT continues in the first piece's type
    EXPECT_EQ(GetColumn(S(), 0, &w, row.get()), SQL_SUCCESS);
    EXPECT_EQ(Buffer(), Expected(UZ("BC")));
    EXPECT_EQ(len_, 4);

    S()->st_error = 0;
    // Three bytes become six hexadecimal digits, and the length counts digits, not bytes of the
    // cell. The buffer of 3 takes the two digits of the first byte and a terminator.
    BoundColumn h = Binding(2, SQL_C_CHAR, 3);
    EXPECT_EQ(GetColumn(S(), 0, &h, row.get()), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Buffer(), Expected(Z("01")));
    EXPECT_EQ(len_, 6);
    // st_error is not cleared before this read, so the call returns SQL_SUCCESS_WITH_INFO although
    // the four digits left fit in 10 bytes.
    h = Binding(2, SQL_C_CHAR, 10);
    EXPECT_EQ(GetColumn(S(), 0, &h, row.get()), SQL_SUCCESS_WITH_INFO);  // 01004 still pending
    EXPECT_EQ(Buffer(), Expected(Z("0203")));
    EXPECT_EQ(len_, 4);
}

// Narrow cells hold UTF-8.  Each piece fills the buffer but for its
// terminator, a character that does not fit whole split between two pieces,
// and the next piece starts right after it; the length is what is left, in
// the target's units: UTF-16 bytes, the Unicode driver's UTF-8 bytes, the
// ANSI driver's code-page bytes ('?' for what the page lacks).
TEST_F(GetColumnTest, TextPiecesFillTheBuffer)
{
    const bool u = ThisDriverForm().unicode;
    // The five characters take 1, 2, 3, 4 and 1 bytes in UTF-8, 11 in all. In UTF-16 they take six
    // units, the fourth character being a surrogate pair, so 12 bytes. In the code page each takes
    // one byte, 5 in all. These totals are the first lengths of the cases below, and each later
    // length is the one before less the bytes just written.
    const std::u16string text = u"a\u00F1\u20AC\U0001F600z";
    const Bytes wideText(reinterpret_cast<const char *>(text.data()), 2 * text.size());
    const Cell utf8 = Vchr("a\xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80z");
    auto wide = [](const std::u16string &s) {
        return Bytes(reinterpret_cast<const char *>(s.data()), 2 * s.size()) + Bytes(2, '\0');
    };
    struct Piece {
        Bytes text;
        int64_t length;
        SQLRETURN rc;
    };
    struct Case {
        const char *name;
        Cell cell;
        int32_t sqlType;
        int16_t cType;
        int64_t bufferLength;
        std::vector<Piece> pieces;
    };
    // Six bytes hold two units and the terminator. The second piece takes the euro sign and the
    // high surrogate D83D, and the third begins with the low surrogate DE00, so the caller gets
    // the pair back by joining the pieces. The lengths fall by 4 each time: 12, 8, 4.
    std::vector<Case> cases = {
        {"UTF-8 read as UTF-16", utf8, SQL_VARCHAR, SQL_C_WCHAR, 6,
         {{wide(u"a\u00F1"), 12, SQL_SUCCESS_WITH_INFO},
          {wide(u"\u20AC\xD83D"), 8, SQL_SUCCESS_WITH_INFO},
          {wide(u"\xDE00z"), 4, SQL_SUCCESS}}},
        {"UTF-8 read as UTF-16, one unit at a time", utf8, SQL_VARCHAR, SQL_C_WCHAR, 4,
         {{wide(u"a"), 12, SQL_SUCCESS_WITH_INFO},
          {wide(u"\u00F1"), 10, SQL_SUCCESS_WITH_INFO},
          {wide(u"\u20AC"), 8, SQL_SUCCESS_WITH_INFO},
          {wide(u"\xD83D"), 6, SQL_SUCCESS_WITH_INFO},
          {wide(u"\xDE00"), 4, SQL_SUCCESS_WITH_INFO},
          {wide(u"z"), 2, SQL_SUCCESS}}},
    };
    if (u) {
        // A buffer of 5 takes four bytes of text. The first piece ends with E2, the first byte of
        // the euro sign, and the second starts with its other two, 82 AC. What is left goes 11, 7,
        // 3.
        cases.push_back({"UTF-16 read as UTF-8", Cell{CTYPE_WVCHR, wideText + Bytes(2, '\0')}, SQL_WVARCHAR,
                         SQL_C_CHAR, 5,
                         {{Z("a\xC3\xB1\xE2"), 11, SQL_SUCCESS_WITH_INFO},
                          {Z("\x82\xAC\xF0\x9F"), 7, SQL_SUCCESS_WITH_INFO},
                          {Z("\x98\x80z"), 3, SQL_SUCCESS}}});
        // With room for a single byte, reading must stop and resume inside each multibyte
        // character, so the place kept between calls has to be finer than a whole character of the
        // cell.
        cases.push_back({"UTF-16 read as UTF-8, a byte at a time", Cell{CTYPE_WVCHR, wideText + Bytes(2, '\0')},
                         SQL_WVARCHAR, SQL_C_CHAR, 2,
                         {{Z("a"), 11, SQL_SUCCESS_WITH_INFO},
                          {Z("\xC3"), 10, SQL_SUCCESS_WITH_INFO},
                          {Z("\xB1"), 9, SQL_SUCCESS_WITH_INFO},
                          {Z("\xE2"), 8, SQL_SUCCESS_WITH_INFO},
                          {Z("\x82"), 7, SQL_SUCCESS_WITH_INFO},
                          {Z("\xAC"), 6, SQL_SUCCESS_WITH_INFO},
                          {Z("\xF0"), 5, SQL_SUCCESS_WITH_INFO},
                          {Z("\x9F"), 4, SQL_SUCCESS_WITH_INFO},
                          {Z("\x98"), 3, SQL_SUCCESS_WITH_INFO},
                          {Z("\x80"), 2, SQL_SUCCESS_WITH_INFO},
                          {Z("z"), 1, SQL_SUCCESS}}});
    } else {
        // The page has F1 and 80 for the second and third characters. The four-byte one becomes a
        // single '?', which is why the length starts at 5 and not at the 11 bytes of the cell.
        cases.push_back({"UTF-8 read as the code page", utf8, SQL_VARCHAR, SQL_C_CHAR, 3,
                         {{Z("a\xF1"), 5, SQL_SUCCESS_WITH_INFO},
                          {Z("\x80?"), 3, SQL_SUCCESS_WITH_INFO},
                          {Z("z"), 1, SQL_SUCCESS}}});
        // SQL_C_BINARY converts to the code page as well but adds no terminator, so a buffer of 2
        // gives the same pieces as a buffer of 3 does for SQL_C_CHAR.
        cases.push_back({"UTF-8 read as bytes of the code page", utf8, SQL_VARCHAR, SQL_C_BINARY, 2,
                         {{Bytes("a\xF1"), 5, SQL_SUCCESS_WITH_INFO},
                          {Bytes("\x80?"), 3, SQL_SUCCESS_WITH_INFO},
                          {Bytes("z"), 1, SQL_SUCCESS}}});
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Describe also forgets the place reached in the previous case, so each case starts at the
        // first character.
        Describe({Col("c", c.sqlType, 10, 0, c.cell.type)});
        CellRow row({c.cell});
        for (const Piece &p : c.pieces) {
            S()->st_error = 0;
            BoundColumn b = Binding(1, c.cType, c.bufferLength);
            EXPECT_EQ(GetColumn(S(), 0, &b, row.get()), p.rc);
            EXPECT_EQ(Buffer(), Expected(p.text));
            EXPECT_EQ(len_, p.length);
        }
        BoundColumn b = Binding(1, c.cType, c.bufferLength);
        EXPECT_EQ(GetColumn(S(), 0, &b, row.get()), SQL_NO_DATA);
    }
}

TEST_F(GetColumnTest, AnotherCTypeAfterAPieceIsNoData)
{
    Describe({Col("c", SQL_VARCHAR, 5)});
    CellRow row({Vchr("12345")});
    BoundColumn b = Binding(1, SQL_C_CHAR, 3);
    EXPECT_EQ(GetColumn(S(), 0, &b, row.get()), SQL_SUCCESS_WITH_INFO);
    // The rest, 345, would be a valid integer. It is still not converted: a value begun in one C
    // type goes on only in that type, and the target stays untouched.
    b = Binding(1, SQL_C_LONG, 0);
    EXPECT_EQ(GetColumn(S(), 0, &b, row.get()), SQL_NO_DATA);
    EXPECT_EQ(Buffer(), Expected(""));
}

// st_error is left alone between the first two columns, as when one call fills several bound
// columns. What column a records therefore decides the return code of column b.
TEST_F(GetColumnTest, TruncationStaysPendingForTheRestOfTheCall)
{
    Describe({Col("a", SQL_VARCHAR, 5), Col("b", SQL_VARCHAR, 2), Col("n", SQL_INTEGER, 4)});
    CellRow row({Vchr("HELLO"), Vchr("OK"), Num<int32_t>(CTYPE_SLONG, 7)});
    BoundColumn a = Binding(1, SQL_C_CHAR, 3);
    EXPECT_EQ(GetColumn(S(), 0, &a, row.get()), SQL_SUCCESS_WITH_INFO);
    BoundColumn b = Binding(2, SQL_C_CHAR, 10);
    // OK fits easily in 10 bytes. The SQL_SUCCESS_WITH_INFO comes from the cut of column a, still
    // held in st_error.
    EXPECT_EQ(GetColumn(S(), 0, &b, row.get()), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Buffer(), Expected(Z("OK")));
    // The second value was whole: nothing of it is left for the next call.
    S()->st_error = 0;
    // The new column replaced the remembered piece of column a, and its value was read to the end,
    // so the statement now has nothing left of column b.
    b = Binding(2, SQL_C_CHAR, 10);
    EXPECT_EQ(GetColumn(S(), 0, &b, row.get()), SQL_NO_DATA);

    // An integer reads once, then no data, also after a cut text.
    BoundColumn n = Binding(3, SQL_C_LONG, 0);
    EXPECT_EQ(GetColumn(S(), 0, &n, row.get()), SQL_SUCCESS);
    EXPECT_EQ(Buffer(), Expected(Raw<int32_t>(7)));
    EXPECT_EQ(GetColumn(S(), 0, &n, row.get()), SQL_NO_DATA);

    // A successful text-to-integer conversion drops a pending 01004.
    S()->st_piece = PieceState{};
    S()->st_error = 0;
    // This read is cut again, and only st_piece is reset after it. The truncation is thus still in
    // st_error when the integer conversion starts.
    EXPECT_EQ(GetColumn(S(), 0, &a, row.get()), SQL_SUCCESS_WITH_INFO);
    S()->st_piece = PieceState{};  // the next row
    CellRow numbers({Vchr("5")});
    BoundColumn i = Binding(1, SQL_C_LONG, 0);
    EXPECT_EQ(GetColumn(S(), 0, &i, numbers.get()), SQL_SUCCESS);
    EXPECT_EQ(S()->st_error, 0u);
}

TEST_F(GetColumnTest, DefaultCTypeFollowsTheOdbcVersion)
{
    // BIGINT defaults to a 64-bit integer under version 3 and to text under version 2. For a
    // fixed-size type GetColumn puts the size of the type into the binding, so a length of 0
    // becomes 8, 16, 6 or 4. For text the length stays 0 and nothing is written. The last text
    // timestamp has a fraction of six millionths of a second, which is 6000 in the structure
    // because its fraction counts nanoseconds.
    const struct {
        uint32_t version;
        int32_t sqlType;
        Cell cell;
        Bytes expected;
        int64_t bufferLength;  // what the binding holds afterwards
    } cases[] = {
        {3, SQL_BIGINT, Vchr2("-5"), Raw<int64_t>(-5), 8},
        {2, SQL_BIGINT, Vchr2("-5"), "", 0},  // text into a buffer of length 0
        {3, SQL_WVARCHAR, Wvchr("A"), "", 0},
        {2, SQL_WVARCHAR, Wvchr("A"), "", 0},
        {3, SQL_TIMESTAMP, StampCell(2015, 1, 2, 3, 4, 5, 6), Stamp(2015, 1, 2, 3, 4, 5, 6), 16},
        // TIME and TIMESTAMP WITH TIME ZONE arrive as text.
        {3, SQL_TIME, Vchr2("10:20:30+01:00"), Time(10, 20, 30), 6},
        {3, SQL_TIMESTAMP, Vchr2("2015-01-02 03:04:05.000006-08:00"), Stamp(2015, 1, 2, 3, 4, 5, 6000), 16},
        {2, SQL_INTEGER, Num<int32_t>(CTYPE_SLONG, 9), Raw<int32_t>(9), 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.sqlType));
        S()->st_conn->cn_env->ev_odbcVersion = c.version;
        Describe({Col("c", c.sqlType, 10, 0, c.cell.type)});
        CellRow row({c.cell});
        BoundColumn b = Binding(1, SQL_C_DEFAULT, 0);
        // The return code is not compared here; a case is judged by the length left in the binding
        // and by the bytes of the target.
        GetColumn(S(), 0, &b, row.get());
        EXPECT_EQ(b.bufferLength, c.bufferLength);
        EXPECT_EQ(Buffer(), Expected(c.expected));
    }
    // The text forms tell themselves apart by the length they report.
    S()->st_conn->cn_env->ev_odbcVersion = 3;
    // With room in the buffer the two defaults can be told apart: version 3 gives UTF-16, six
    // bytes with the terminator, and version 2 gives narrow text, three bytes.
    Describe({Col("c", SQL_WVARCHAR, 10, 0, CTYPE_WVCHR)});
    CellRow wide({Wvchr("AB")});
    BoundColumn b = Binding(1, SQL_C_DEFAULT, 20);
    EXPECT_EQ(GetColumn(S(), 0, &b, wide.get()), SQL_SUCCESS);
    EXPECT_EQ(Buffer(), Expected(UZ("AB")));
    S()->st_conn->cn_env->ev_odbcVersion = 2;
    // Describing the result again forgets that the cell was read to its end; otherwise the second
    // read of the same cell would return SQL_NO_DATA.
    Describe({Col("c", SQL_WVARCHAR, 10, 0, CTYPE_WVCHR)});
    b = Binding(1, SQL_C_DEFAULT, 20);
    EXPECT_EQ(GetColumn(S(), 0, &b, wide.get()), SQL_SUCCESS);
    EXPECT_EQ(Buffer(), Expected(Z("AB")));
}

TEST_F(GetColumnTest, NullValues)
{
    Describe({Col("n", SQL_INTEGER, 4), Col("t", SQL_VARCHAR, 4)});
    CellRow row({Num<int32_t>(CTYPE_SLONG, 1), Vchr("abc")});
    // The cells keep their bytes, 1 and abc, and only the indicators change. GetColumn must go by
    // the indicator, or these values would show up in the target.
    row.column(0).indicators[0] = kIndNull;
    row.column(1).indicators[0] = kIndNull;

    // With Binding the length and the indicator would share len_, and the SQL_NULL_DATA written
    // there would hide whether the length was touched.
    BoundColumn n = SplitBinding(1, SQL_C_LONG, 0);
    EXPECT_EQ(GetColumn(S(), 0, &n, row.get()), SQL_SUCCESS);
    EXPECT_EQ(ind_, SQL_NULL_DATA);
    EXPECT_EQ(len_, kUnset);
    // Four bytes are cleared although the buffer length is 0: a fixed-size type is cleared by its
    // own size. Text has no such size, so the next read clears the 10 bytes the caller gave.
    EXPECT_EQ(Buffer(), Expected(Raw<int32_t>(0)));

    BoundColumn t = SplitBinding(2, SQL_C_CHAR, 10);
    EXPECT_EQ(GetColumn(S(), 0, &t, row.get()), SQL_SUCCESS);
    EXPECT_EQ(Buffer(), Expected(Bytes(10, '\0')));
    // A second read of the NULL cell has nothing more.
    EXPECT_EQ(GetColumn(S(), 0, &t, row.get()), SQL_NO_DATA);

    // A NULL BIGINT asked for as bytes clears the buffer it was given, not
    // the 8 bytes of the integer.
    Describe({Col("b", SQL_BIGINT, 19, 0, CTYPE_VCHR2)});
    CellRow big({Vchr2("1")});
    big.column(0).indicators[0] = kIndNull;
    BoundColumn bytes = SplitBinding(1, SQL_C_BINARY, 4);
    EXPECT_EQ(GetColumn(S(), 0, &bytes, big.get()), SQL_SUCCESS);
    EXPECT_EQ(ind_, SQL_NULL_DATA);
    EXPECT_EQ(Buffer(), Expected(Bytes(4, '\0')));

    Describe({Col("n", SQL_INTEGER, 4), Col("t", SQL_VARCHAR, 4)});
    BoundColumn bare = Binding(2, SQL_C_CHAR, 10);
    // The length pointer still points at len_, but it does not stand in for the missing indicator:
    // a NULL value that cannot be reported is an error.
    bare.indicatorPtr = nullptr;
    EXPECT_EQ(GetColumn(S(), 0, &bare, row.get()), SQL_ERROR);
    EXPECT_EQ(StateOf(S()->st_error), "22002");
}

TEST_F(GetColumnTest, RefusedCalls)
{
    Describe({Col("c", SQL_VARCHAR, 4)});
    CellRow row({Vchr("abc")});
    // Columns count from 1, with 0 for the bookmark, while rows count from 0. Column 2 and row 1
    // are therefore the first ones outside a dataset of one column and one row.
    const struct {
        const char *name;
        uint16_t column;
        uint32_t row;
        bool noBuffer;
        uint32_t cellType;  // 0: the row's own
        std::string state;
    } cases[] = {
        {"column beyond the dataset", 2, 0, false, 0, "S1002"},
        {"bookmark without bookmarks", 0, 0, false, 0, "S1002"},
        {"row beyond the dataset", 1, 1, false, 0, "24000"},
        {"no buffer", 1, 0, true, 0, "S1009"},
        {"unknown cell type", 1, 0, false, 99, "07006"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        S()->st_piece = PieceState{};
        S()->st_error = 0;
        // The cell was built as CTYPE_VCHR, and only its type field changes here, so each case has
        // to set it again lest the 99 of another case remain.
        row.column(0).type = c.cellType ? c.cellType : CTYPE_VCHR;
        BoundColumn b = Binding(c.column, SQL_C_CHAR, 10);
        if (c.noBuffer)
            b.data = nullptr;
        EXPECT_EQ(GetColumn(S(), c.row, &b, row.get()), SQL_ERROR);
        EXPECT_EQ(StateOf(S()->st_error), c.state);
        // A refused call must not touch the target: the filler is intact in all of these cases.
        EXPECT_EQ(Buffer(), Expected(""));
    }
    row.column(0).type = CTYPE_VCHR;
}

// Sets up a static cursor with bookmarks on and a rowset of two good rows. The rowset starts at
// row 41 and the current row has index 1, so the bookmark expected is 42.
class BookmarkTest : public ConvTest {
protected:
    void SetUp() override
    {
        ConvTest::SetUp();
        Describe({Col("c", SQL_INTEGER, 4, 0, CTYPE_SLONG)});
        SCS_CURSOR &cursor = S()->st_cursor;
        cursor.useBookmarks = SQL_UB_ON;
        cursor.cursorType = SQL_CURSOR_STATIC;
        cursor.rowsetSize = 2;
        cursor.currentRow = 1;
        cursor.firstRow = 41;
        // ASSERT rather than EXPECT, because the next line uses the rowset through its pointer.
        ASSERT_EQ(RowsetCreate(&cursor.rowset, 2), 0u);
        cursor.rowset->statuses[0] = cursor.rowset->statuses[1] = SQL_ROW_SUCCESS;
    }
};

TEST_F(BookmarkTest, TheBookmarkIsTheRowNumberInEightBytesNeverBeyondTheBuffer)
{
    // The dataset has one row while the calls below ask for row 1, which for a normal column fails
    // with 24000. The bookmark is taken from the cursor, not from a cell, so here it works.
    CellRow row({Num<int32_t>(CTYPE_SLONG, 1)});
    // SQL_C_UBIGINT has a fixed size and ignores the buffer length of 0. SQL_C_VARBOOKMARK keeps
    // to the buffer: with 4 bytes it writes the first four of the number and still reports 8, and
    // with 0 it writes nothing. SQL_C_LONG is refused before the length is written.
    const struct {
        int16_t cType;
        int64_t bufferLength;
        SQLRETURN rc;
        Bytes expected;
        int64_t length;
        std::string state;
    } cases[] = {
        {SQL_C_UBIGINT, 0, SQL_SUCCESS, Raw<int64_t>(42), 8, ""},
        {SQL_C_VARBOOKMARK, 8, SQL_SUCCESS, Raw<int64_t>(42), 8, ""},
        {SQL_C_VARBOOKMARK, 16, SQL_SUCCESS, Raw<int64_t>(42), 8, ""},
        {SQL_C_VARBOOKMARK, 4, SQL_SUCCESS_WITH_INFO, Raw<int32_t>(42), 8, "01004"},
        {SQL_C_VARBOOKMARK, 0, SQL_SUCCESS_WITH_INFO, "", 8, "01004"},
        {SQL_C_LONG, 4, SQL_ERROR, "", kUnset, "S1003"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.cType) + "/" + std::to_string(c.bufferLength));
        S()->st_error = 0;
        BoundColumn b = SplitBinding(0, c.cType, c.bufferLength);
        EXPECT_EQ(GetColumn(S(), 1, &b, row.get()), c.rc);
        EXPECT_EQ(Buffer(), Expected(c.expected));
        EXPECT_EQ(len_, c.length);
        EXPECT_EQ(StateOf(S()->st_error), c.state);
    }
}

TEST_F(BookmarkTest, ARowWithoutABookmarkFails)
{
    CellRow row({Num<int32_t>(CTYPE_SLONG, 1)});
    // Only the status of the row differs from the setup above, so it alone decides that the row
    // has no bookmark.
    S()->st_cursor.rowset->statuses[1] = SQL_ROW_ERROR;
    BoundColumn b = Binding(0, SQL_C_UBIGINT, 8);
    EXPECT_EQ(GetColumn(S(), 1, &b, row.get()), SQL_ERROR);
    EXPECT_EQ(StateOf(S()->st_error), "S1109");
    EXPECT_EQ(Buffer(), Expected(""));
}

TEST_F(GetColumnTest, ArdTypeAndOutputParameters)
{
    Describe({Col("c", SQL_VARCHAR, 10)});
    CellRow row({Vchr("12.345")});
    Stmt *s = S();
    ASSERT_EQ(DescRecsExtend(s->st_ard, 1), 0u);
    DescRecord *ard = DescRecGet(s->st_ard, 1);
    // SQL_ARD_TYPE takes the type, precision and scale from this record. With a scale of 2 the
    // text 12.345 becomes the magnitude 1234, and the lost digit makes the call return
    // SQL_SUCCESS_WITH_INFO.
    ard->concise_type = SQL_C_NUMERIC;
    ard->precision = 5;
    ard->scale = 2;
    BoundColumn b = Binding(1, SQL_ARD_TYPE, 0);
    EXPECT_EQ(GetColumn(s, 0, &b, row.get()), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Buffer(), Expected(Numeric(5, 2, 1, 1234)));

    // An output parameter reads its own record of the APD (here the
    // second parameter, the first output), not the ARD's.
    ASSERT_EQ(DescRecsExtend(s->st_apd, 2), 0u);
    // Record 1 gets other values than record 2. The precision ends up in the target structure, so
    // a read of the wrong record would show in the bytes.
    DescRecGet(s->st_apd, 1)->precision = 2;
    DescRecord *apd = DescRecGet(s->st_apd, 2);
    apd->precision = 6;
    apd->scale = 3;
    s->st_piece = PieceState{};
    // This value in st_error tells GetColumn that it is filling output parameters. It is an input
    // here, and the successful call leaves 0 in its place.
    s->st_error = conv::kOutputParams;
    b = Binding(1, SQL_C_NUMERIC, 19);
    // The binding names the column of the dataset, 1, apart from the descriptor record, 2. A scale
    // of 3 keeps every digit of 12.345, so nothing is cut.
    b.record = 2;
    EXPECT_EQ(GetColumn(s, 0, &b, row.get()), SQL_SUCCESS);
    EXPECT_EQ(Buffer(), Expected(Numeric(6, 3, 1, 12345)));
    EXPECT_EQ(s->st_error, 0u);

    // SQL_ARD_TYPE reads a cut text in pieces, in the type of its record.
    Describe({Col("c", SQL_VARCHAR, 10)});
    CellRow hello({Vchr("HELLO")});
    ard = DescRecGet(s->st_ard, 1);
    ard->concise_type = SQL_C_CHAR;
    const struct {
        Bytes text;
        int64_t length;
        SQLRETURN rc;
    } pieces[] = {{Z("HEL"), 5, SQL_SUCCESS_WITH_INFO}, {Z("LO"), 2, SQL_SUCCESS}};
    // The type is looked up in the record on each call and comes out as SQL_C_CHAR each time, so
    // the second call counts as going on in the same type. Four bytes give HEL, then LO.
    for (const auto &p : pieces) {
        s->st_error = 0;
        b = Binding(1, SQL_ARD_TYPE, 4);
        EXPECT_EQ(GetColumn(s, 0, &b, hello.get()), p.rc);
        EXPECT_EQ(Buffer(), Expected(p.text));
        EXPECT_EQ(len_, p.length);
    }
    b = Binding(1, SQL_ARD_TYPE, 4);
    EXPECT_EQ(GetColumn(s, 0, &b, hello.get()), SQL_NO_DATA);

    // SQL_ARD_TYPE without a record for the column reads as the record's
    // default type, SQL_C_DEFAULT: a VARCHAR as text.
    Describe({Col("a", SQL_VARCHAR, 10), Col("b", SQL_VARCHAR, 10)});
    CellRow two({Vchr("1"), Vchr("2")});
    s->st_error = 0;
    // The ARD was extended to one record only, so column 2 has none.
    b = Binding(2, SQL_ARD_TYPE, 10);
    EXPECT_EQ(GetColumn(s, 0, &b, two.get()), SQL_SUCCESS);
    EXPECT_EQ(Buffer(), Expected(Z("2")));
    EXPECT_EQ(len_, 1);
}

// A long-data slot that hands out "ABCDEFG" in pieces of the size asked.
struct LongSource {
    // The state is static because the slot takes a plain function. A test must set offset back to
    // 0 before it reads the value from its start.
    static inline std::string value = "ABCDEFG";
    static inline size_t offset = 0;
    static uint32_t Get(uint32_t, uint16_t, uint16_t, uint32_t wanted, void *out, uint32_t *bytes,
                        uint32_t *cellType, int32_t *total)
    {
        // A piece is never longer than what is left. The total is computed before offset moves on,
        // so it includes the piece being handed out: 7 for the first call.
        const size_t n = std::min<size_t>(wanted, value.size() - offset);
        *static_cast<void **>(out) = nullptr;
        *bytes = static_cast<uint32_t>(n);
        *cellType = CTYPE_VCHR;
        *total = static_cast<int32_t>(value.size() - offset);
        // At the end the call still succeeds, with a null piece and 0 bytes; that is how the
        // caller learns that nothing is left.
        if (n == 0)
            return 0;
        // Each piece is a fresh allocation that passes to the caller; nothing here keeps or frees
        // it.
        char *piece = static_cast<char *>(malloc(n));
        memcpy(piece, value.data() + offset, n);
        offset += n;
        *static_cast<void **>(out) = piece;
        return 0;
    }
};

TEST_F(GetColumnTest, LongValuesComeFromTheLayerOrAreNotSupported)
{
    Describe({Col("c", SQL_LONGVARCHAR, 100, 0, CTYPE_LVCHR)});
    CellRow row({Cell{CTYPE_LVCHR, Bytes(16, '\0')}});
    // This indicator says that the value is still with the layer, so GetColumn has to fetch it
    // instead of reading the bytes of the cell.
    row.column(0).indicators[0] = kIndLongPending;

    // No layer reads long values: the empty slot is not capable.
    BoundColumn b = Binding(1, SQL_C_CHAR, 4);
    EXPECT_EQ(GetColumn(S(), 0, &b, row.get()), SQL_ERROR);
    EXPECT_EQ(StateOf(S()->st_error), "S1C00");

    FakeOpTable::instance().install<OpSlot::DRV_GetLongData>(&LongSource::Get);
    LongSource::offset = 0;
    S()->st_piece = PieceState{};
    S()->st_error = 0;
    // The layer's narrow text is UTF-8: the Unicode driver's narrow text
    // counts its bytes, the ANSI driver's code page cannot tell its length
    // from what is still with the layer.
    const bool u = ThisDriverForm().unicode;
    // Four bytes hold three characters and the terminator. For the last piece nothing remains with
    // the layer, so both drivers can report its length, 1.
    const struct {
        Bytes text;
        int64_t length;
        SQLRETURN rc;
    } pieces[] = {{Z("ABC"), u ? 7 : SQL_NO_TOTAL, SQL_SUCCESS_WITH_INFO},
                  {Z("DEF"), u ? 4 : SQL_NO_TOTAL, SQL_SUCCESS_WITH_INFO},
                  {Z("G"), 1, SQL_SUCCESS}};
    for (const auto &p : pieces) {
        b = Binding(1, SQL_C_CHAR, 4);
        EXPECT_EQ(GetColumn(S(), 0, &b, row.get()), p.rc);
        EXPECT_EQ(Buffer(), Expected(p.text));
        EXPECT_EQ(len_, p.length);
        S()->st_error = 0;
    }
    b = Binding(1, SQL_C_CHAR, 4);
    EXPECT_EQ(GetColumn(S(), 0, &b, row.get()), SQL_NO_DATA);

    // Into a wide buffer of an odd length each piece the layer hands out
    // fits whole with its terminator, so no character is lost between
    // pieces.  Neither driver can tell the UTF-16 length of what is still
    // with the layer.
    LongSource::offset = 0;
    // The piece state has to go back together with LongSource::offset: the narrow read ended the
    // value, and a new C type would otherwise get SQL_NO_DATA.
    S()->st_piece = PieceState{};
    // Of 7 bytes, 2 go to the terminator, and the 5 left hold two whole units, so each piece has
    // two characters and the last byte of the buffer keeps its filler.
    const struct {
        Bytes text;
        int64_t length;
        SQLRETURN rc;
    } widePieces[] = {{UZ("AB"), SQL_NO_TOTAL, SQL_SUCCESS_WITH_INFO},
                      {UZ("CD"), SQL_NO_TOTAL, SQL_SUCCESS_WITH_INFO},
                      {UZ("EF"), SQL_NO_TOTAL, SQL_SUCCESS_WITH_INFO},
                      {UZ("G"), 2, SQL_SUCCESS}};
    for (const auto &p : widePieces) {
        S()->st_error = 0;
        b = Binding(1, SQL_C_WCHAR, 7);
        EXPECT_EQ(GetColumn(S(), 0, &b, row.get()), p.rc);
        EXPECT_EQ(Buffer(), Expected(p.text));
        EXPECT_EQ(len_, p.length);
    }
    b = Binding(1, SQL_C_WCHAR, 7);
    EXPECT_EQ(GetColumn(S(), 0, &b, row.get()), SQL_NO_DATA);
    // The piece state may hold memory of the long value, so it is released before the slot is
    // emptied. The empty slot is what the first check of this test relies on.
    ColumnValueFree(&S()->st_piece);
    FakeOpTable::instance().install<OpSlot::DRV_GetLongData>(nullptr);
}

// --- the helpers ---------------------------------------------------------------------

TEST(CopyOut, TruncationRules)
{
    // A terminator takes one of the bytes given: size 10 leaves room for nine digits, and all ten
    // need size 11. When cutting is not allowed, nothing is written at all. The length is 10 in
    // each case, even when the call is refused.
    const struct {
        const char *name;
        bool terminate, allowTruncation;
        int64_t size;
        SQLRETURN rc;
        Bytes written;
        uint32_t error;
    } cases[] = {
        {"no room at all", true, true, 0, SQL_SUCCESS_WITH_INFO, "", 19},
        {"cut and terminated", true, true, 10, SQL_SUCCESS_WITH_INFO, Z("012345678"), 19},
        {"refused", true, false, 10, SQL_ERROR, "", 58},
        {"exactly without terminator", false, false, 10, SQL_SUCCESS, "0123456789", 0},
        {"room to spare", true, false, 11, SQL_SUCCESS, Z("0123456789"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char out[16];
        std::memset(out, '#', sizeof out);
        int64_t length = 0;
        uint32_t error = 0;
        EXPECT_EQ(CopyOutChar("0123456789", 10, 10, 0, c.terminate, c.allowTruncation, out, c.size,
                              &length, &error),
                  c.rc);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(length, 10);
        // The filler after the expected bytes shows that nothing is written past them, also where
        // the size given is smaller than the array.
        Bytes expected(16, '#');
        expected.replace(0, c.written.size(), c.written);
        EXPECT_EQ(Bytes(out, sizeof out), expected);
    }
    // A piece of a longer value is cut even when it fits.
    char out[8];
    int64_t length = 0;
    uint32_t error = 0;
    // The 9 is the length of the longer value. It is reported in place of 2, and it makes the call
    // count as a cut although both characters and the terminator fit in 8 bytes.
    EXPECT_EQ(CopyOutChar("ab", 2, 2, 9, true, true, out, sizeof out, &length, &error),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(length, 9);
    EXPECT_EQ(error, 19u);
}

TEST(CopyOut, WideTargetsNeverTakeHalfAUnit)
{
    char out[4] = {'#', '#', '#', '#'};
    int64_t length = 0;
    uint32_t error = 0;
    // One byte cannot hold a UTF-16 unit, so not even half a terminator is written. The length is
    // still that of the converted text, 4 bytes for two characters.
    EXPECT_EQ(CopyOutCharToWide("ab", 2, 2, 0, true, true, out, 1, &length, &error),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(Bytes(out, 4), "####");
    // Of three bytes only two are usable. The terminator takes them, no character fits, and the
    // odd byte stays as it was.
    EXPECT_EQ(CopyOutWide(U("ab").data(), 4, 4, 0, true, true, out, 3, &length, &error),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Bytes(out, 4), Bytes("\0\0##", 4));
}

TEST(Hex, DigitsAndBytes)
{
    uint8_t out[4] = {};
    // The count is in digits, not bytes: four digits make two bytes, and both letter cases are
    // accepted.
    HexToBytes(out, "0aFF", 4);
    EXPECT_EQ(Bytes(reinterpret_cast<char *>(out), 2), Bytes("\x0a\xff", 2));
    HexToBytes(out, "abc", 3);
    EXPECT_EQ(out[0], 0xAB);
    // A character that is not a hexadecimal digit counts as 0 and is not reported as an error.
    EXPECT_EQ(HexDigitValue('g'), 0);
    EXPECT_EQ(HexDigitValue('F'), 15);
}

TEST(CTypes, DefaultsSizesAndNames)
{
    // The older date code follows the ODBC version, while SQL_TYPE_TIMESTAMP below gives the same
    // C type even under version 2. A code without a mapping, such as 100 or 0, comes back
    // unchanged.
    EXPECT_EQ(DefaultCType(SQL_DATE, 2), SQL_C_DATE);
    EXPECT_EQ(DefaultCType(SQL_DATE, 3), SQL_C_TYPE_DATE);
    EXPECT_EQ(DefaultCType(SQL_TIME, 3), SQL_C_TYPE_TIME);
    EXPECT_EQ(DefaultCType(SQL_GUID, 3), SQL_C_CHAR);
    EXPECT_EQ(DefaultCType(SQL_BIGINT, 2), SQL_C_CHAR);
    EXPECT_EQ(DefaultCType(SQL_BIGINT, 3), SQL_C_SBIGINT);
    EXPECT_EQ(DefaultCType(SQL_TYPE_TIMESTAMP, 2), SQL_C_TYPE_TIMESTAMP);
    EXPECT_EQ(DefaultCType(100, 3), 100);
    EXPECT_EQ(DefaultCType(0, 3), 0);
    // The numeric structure has 19 bytes: precision, scale and sign with one each, and 16 for the
    // magnitude. A size of 0 marks a type whose length comes from the buffer.
    EXPECT_EQ(CTypeSize(SQL_C_NUMERIC), 19);
    EXPECT_EQ(CTypeSize(SQL_C_GUID), 16);
    EXPECT_EQ(CTypeSize(SQL_C_TYPE_TIME), 6);
    EXPECT_EQ(CTypeSize(SQL_C_CHAR), 0);
    EXPECT_EQ(CTypeSize(SQL_C_DEFAULT), 0);
    EXPECT_STREQ(CTypeName(SQL_C_TYPE_TIMESTAMP), "SQL_C_TYPE_TIMESTAMP");
    EXPECT_STREQ(CTypeName(12345), "(unknown type)");
}

TEST(NullTarget, ClearsTheFixedSizeOrTheWholeBuffer)
{
    unsigned char buf[24];
    // A fixed size wins over the buffer length in both directions: 19 bytes are cleared with a
    // length of 0, and only 4 with a length of 12. Text and binary clear just the length given, so
    // 0 clears nothing.
    const struct {
        int16_t cType;
        int64_t bufferLength;
        size_t cleared;
    } cases[] = {{SQL_C_NUMERIC, 0, 19}, {SQL_C_SHORT, 0, 2},  {SQL_C_TYPE_DATE, 0, 6},
                 {SQL_C_SLONG, 12, 4},   {SQL_C_GUID, 20, 16}, {SQL_C_CHAR, 10, 10},
                 {SQL_C_BINARY, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cType);
        std::memset(buf, 0xCC, sizeof buf);
        // Both the length and the indicator pointers are null, as NullTargetClear is asked only to
        // clear the data.
        BoundColumn b{1, c.cType, 0, buf, c.bufferLength, nullptr, nullptr, 0, nullptr, nullptr, 0};
        NullTargetClear(&b, c.cType);
        Bytes expected(sizeof buf, '\xCC');
        expected.replace(0, c.cleared, Bytes(c.cleared, '\0'));
        EXPECT_EQ(Bytes(reinterpret_cast<char *>(buf), sizeof buf), expected);
    }
}

}  // namespace
}  // namespace vnxtest
