// Executing with parameters over the fake operation table: which slots an
// execute calls, and the parameter dataset it hands down (cell types and
// widths, arrays, row-wise binding, ignored sets, the status array).
#include "../exec_fixture.h"

#include <cstddef>

namespace vnxtest {
namespace {

using Params = ExecTest;

// Binds one input parameter with no decimal digits. `length` serves as both length and indicator,
// and nullptr means no set can be NULL. ODBC reads the value and the length only at execute time,
// so both must outlive every SQLExecute that uses the binding.
SQLRETURN BindIn(SQLHSTMT stmt, SQLUSMALLINT n, SQLSMALLINT cType, SQLSMALLINT sqlType,
                 SQLPOINTER value, SQLLEN bufferLength, SQLLEN *length, SQLULEN size = 10)
{
    return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, cType, sqlType, size, 0, value, bufferLength,
                            length);
}

TEST_F(Params, TheTypesGoDownWithTheFirstExecuteAndAfterEveryChange)
{
    PrepareWithParams({Param("*I")});
    SQLINTEGER v = 5;
    SQLLEN ind = 0;
    ASSERT_EQ(BindIn(stmt, 1, SQL_C_LONG, SQL_INTEGER, &v, 0, &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << State();
    // The beginning of the log entry for a one-call execute of this statement, with its number in
    // hexadecimal. The counts below append the rows and the types flag to it.
    const std::string line = "DRV_Execute2 stmt=" + [&] {
        char b[16];
        snprintf(b, sizeof b, "%X", Agent());
        return std::string(b);
    }();
    EXPECT_EQ(Table().count(line + " rows=1 types=1"), 1u);
    ASSERT_EQ(Fake().lastExecution().types.size(), 1u);
    EXPECT_EQ(Fake().lastExecution().types[0].sqlType, SQL_INTEGER);
    EXPECT_EQ(Fake().lastExecution().types[0].cType, SQL_C_LONG);
    EXPECT_EQ(CellValue<int32_t>(Sent(), 0, 0), 5);

    // Nothing was bound since the last execute, so the types stay behind: types=0.
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(Table().count(line + " rows=1 types=0"), 1u);
    // Only the SQL type differs from the first binding, and that is enough to send the types
    // again. The log is not reset, so the count of types=1 entries rises to 2, from the first and
    // the third execute.
    ASSERT_EQ(BindIn(stmt, 1, SQL_C_LONG, SQL_BIGINT, &v, 0, &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(Table().count(line + " rows=1 types=1"), 2u);
    // The blank and "stmt" after the name keep DRV_Execute2 entries from matching.
    EXPECT_EQ(Table().count("DRV_Execute stmt"), 0u);
}

TEST_F(Params, OutputParametersAloneGoWithTheTypesOnceThenThePlainExecute)
{
    PrepareWithParams({Param("*O")}, "CALL p(?)");
    // The row that the fake layer supplies as output values; the driver fetches it after the
    // execute and stores it in the bound buffer.
    Fake().setOutputRow({ExecCol("p", SQL_INTEGER, CTYPE_SLONG, 4)}, {Raw<int32_t>(42)});
    SQLINTEGER out = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &out, 0,
                               &ind),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << State();
    EXPECT_EQ(out, 42);
    EXPECT_EQ(ind, 4);
    EXPECT_EQ(Fake().lastExecution().slot, "DRV_Execute2");
    // There are no input values, so no dataset goes down. The first execute still uses
    // DRV_Execute2 because the types have to reach the layer; the second has nothing left to send
    // and uses DRV_Execute.
    EXPECT_EQ(Fake().lastExecution().params, nullptr);
    EXPECT_EQ(Fake().lastExecution().types.size(), 1u);
    EXPECT_EQ(Table().count("DRV_Fetch stmt"), 1u);
    // Cleared so that the 42 checked below can only come from the second execute.
    out = 0;
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(Fake().lastExecution().slot, "DRV_Execute");
    EXPECT_EQ(out, 42);
}

TEST_F(Params, WithoutTheOneCallSlotEveryExecuteSendsRowsTypesAndExecutes)
{
    // Takes the one-call execute out of the layer's capabilities before the statement is prepared,
    // which leaves the driver the separate slots.
    Capabilities(kIngresCaps & ~kCapExecute2);
    Restatement();
    PrepareWithParams({Param("*I")});
    SQLINTEGER v = 9;
    SQLLEN ind = 0;
    ASSERT_EQ(BindIn(stmt, 1, SQL_C_LONG, SQL_INTEGER, &v, 0, &ind), SQL_SUCCESS);
    for (int i = 0; i < 2; ++i) {
        // With the log emptied in each round, the comparison covers the complete sequence of one
        // execute. The second round expects the same four slots: here the types go down again
        // although nothing was rebound, unlike with DRV_Execute2.
        Table().reset();
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << State();
        const std::vector<std::string> calls = Table().calls();
        std::vector<std::string> slots;
        // Keeps the slot's name, the part of the entry before the first blank; an entry without
        // arguments stays whole.
        for (const std::string &c : calls)
            slots.push_back(c.substr(0, c.find(' ')));
        // The last asks whether the statement's text ended the transaction.
        EXPECT_EQ(slots, (std::vector<std::string>{"DRV_SetParams", "DRV_SetParamTypes",
                                                   "DRV_Execute", "DRV_GetInfo"}));
    }
    EXPECT_EQ(CellValue<int32_t>(Sent(), 0, 0), 9);
}

// With no markers there are neither values nor types to send, so even the first execute takes the
// plain slot.
TEST_F(Params, AStatementWithoutParametersRunsThePlainExecute)
{
    ASSERT_EQ(ExecDirect("DELETE FROM t"), SQL_SUCCESS);
    EXPECT_EQ(Fake().lastExecution().slot, "DRV_Execute");
}

TEST_F(Params, AParameterWithoutBufferOrLengthIsNotBound)
{
    // Two markers are prepared but only the first is bound. The execute must fail with 07001
    // before any execute slot is called.
    PrepareWithParams({Param("*I"), Param("*I")});
    SQLINTEGER v = 1;
    SQLLEN ind = 0;
    ASSERT_EQ(BindIn(stmt, 1, SQL_C_LONG, SQL_INTEGER, &v, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(State(), "07001");
    EXPECT_EQ(Table().count("DRV_Execute"), 0u);
}

// One parameter set of each C type: the cell the layer receives.
struct CellCase {
    const char *name;
    int16_t cType;
    int16_t sqlType;
    std::string value;
    SQLLEN length;
    uint32_t type;
    uint32_t width;
    std::string cell;  // the first bytes of the cell
};

// Takes a list because a string literal converted from a pointer would end at the first zero byte,
// and wide text has one in every ASCII character.
std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s.push_back(static_cast<char>(c));
    return s;
}

// The value's bytes as they lie in memory, in the machine's own byte order. T must be trivially
// copyable, and padding inside it would make comparisons unreliable.
template <class T>
std::string Of(T v)
{
    std::string s(sizeof v, '\0');
    memcpy(s.data(), &v, sizeof v);
    return s;
}

// Holds -123.45 by its own fields: the digits 12345 with scale 2, and sign 0, which means
// negative. 12345 is 0x3039, stored low byte first as 0x39, 0x30. The case that uses it expects
// "-12345", because the scale in the structure is not the one applied.
std::string Numeric()
{
    SQL_NUMERIC_STRUCT n{};
    n.precision = 5;
    n.scale = 2;
    n.sign = 0;
    n.val[0] = 12345 & 0xFF;
    n.val[1] = 12345 >> 8;
    return Of(n);
}

// Every field has a different value, so swapped or misplaced fields show up. The text has 36
// characters, which with the terminator makes the expected width of 37.
std::string Guid()
{
    SQLGUID g{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    return Of(g);
}

TEST_F(Params, EachCTypeBecomesItsCell)
{
    SQL_TIMESTAMP_STRUCT ts{2015, 11, 7, 10, 20, 30, 0};
    // Text widths include the terminator: "ab" takes 3 bytes, or 6 as wide text, and the 16
    // characters of {d '2015-11-07'} take 17. A CTYPE_VBIN4 cell starts with a four-byte count.
    // Hexadecimal text becomes half as many bytes, so "0A0B" is 2 wide. The same kind of escape is
    // converted for a timestamp parameter but stays plain text for a VARCHAR one.
    const CellCase cases[] = {
        {"char nts", SQL_C_CHAR, SQL_VARCHAR, std::string("ab\0", 3), SQL_NTS, CTYPE_CHR, 3, "ab"},
        {"char counted", SQL_C_CHAR, SQL_VARCHAR, "abc", 2, CTYPE_CHR, 3, std::string("ab\0", 3)},
        {"wide", SQL_C_WCHAR, SQL_WVARCHAR, Bytes({'a', 0, 'b', 0, 0, 0}), SQL_NTS, CTYPE_WCHR, 6,
         Bytes({'a', 0, 'b', 0, 0, 0})},
        {"binary", SQL_C_BINARY, SQL_VARBINARY, "\x01\x02\x03", 3, CTYPE_VBIN4, 11,
         Of<uint32_t>(3) + "\x01\x02\x03"},
        {"long", SQL_C_LONG, SQL_INTEGER, Of<int32_t>(-7), 0, CTYPE_SLONG, 4, Of<int32_t>(-7)},
        {"short", SQL_C_SSHORT, SQL_SMALLINT, Of<int16_t>(3), 0, CTYPE_SSHORT, 2, Of<int16_t>(3)},
        {"double", SQL_C_DOUBLE, SQL_DOUBLE, Of(2.5), 0, CTYPE_DOUBLE, 8, Of(2.5)},
        {"float", SQL_C_FLOAT, SQL_REAL, Of(1.5f), 0, CTYPE_FLOAT, 4, Of(1.5f)},
        {"bit", SQL_C_BIT, SQL_BIT, "\x01", 0, CTYPE_BIT, 1, "\x01"},
        {"sbigint", SQL_C_SBIGINT, SQL_BIGINT, Of<int64_t>(-5), 0, CTYPE_CHR, 32,
         std::string("-5\0", 3)},
        // The largest BIGINT as an unsigned value (beyond it: 22003).
        {"ubigint", SQL_C_UBIGINT, SQL_BIGINT, Of<uint64_t>(0x7FFFFFFFFFFFFFFFull), 0,
         CTYPE_CHR, 32, "9223372036854775807"},
        // Read with the APD's scale (0 unless set), never the structure's own.
        {"numeric", SQL_C_NUMERIC, SQL_DECIMAL, Numeric(), 0, CTYPE_CHR, 48, "-12345"},
        {"guid", SQL_C_GUID, SQL_GUID, Guid(), 0, CTYPE_CHR, 37,
         "00000001-0002-0003-0405-060708090A0B"},
        {"hex for a byte string", SQL_C_CHAR, SQL_VARBINARY, "0A0B", SQL_NTS, CTYPE_BIN, 2,
         "\x0A\x0B"},
        {"wide hex for a byte string", SQL_C_WCHAR, SQL_BINARY,
         Bytes({'0', 0, 'A', 0, 'f', 0, 'F', 0, 0, 0}), SQL_NTS, CTYPE_BIN, 2, "\x0A\xFF"},
        {"timestamp escape", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, "{ts '2015-11-07 10:20:30'}", SQL_NTS,
         CTYPE_TIMESTAMP, 16, Of(ts)},
        {"escape for text", SQL_C_CHAR, SQL_VARCHAR, "{d '2015-11-07'}", SQL_NTS, CTYPE_CHR, 17,
         "{d '2015-11-07'}"},
    };
    for (const CellCase &c : cases) {
        SCOPED_TRACE(c.name);
        PrepareWithParams({Param("*I", c.sqlType)});
        // Four zero bytes terminate both narrow and wide text for the SQL_NTS cases. They also
        // count in the buffer length given to the bind: "abc" is bound with 7.
        std::string value = c.value + std::string(4, '\0');
        SQLLEN length = c.length;
        ASSERT_EQ(BindIn(stmt, 1, c.cType, c.sqlType, value.data(),
                         static_cast<SQLLEN>(value.size()), &length, 32),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << State();
        const Dataset &ds = Sent();
        ASSERT_EQ(ds.columnsInUse, 1);
        ASSERT_EQ(ds.rowsInUse, 1u);
        EXPECT_EQ(ds.columns[0].type, c.type);
        EXPECT_EQ(ds.columns[0].width, c.width);
        // Only as many bytes as the case lists are compared; what follows in a wider cell is not
        // checked. For "-5" that is 3 bytes of a cell of 32.
        EXPECT_EQ(CellBytes(ds, 0, 0, c.cell.size()), c.cell);
        EXPECT_FALSE(CellNull(ds, 0, 0));
    }
}

// The buffer length of 10 is the distance from one text to the next. The cell is narrower than
// that: its width of 7 is the longest text, "abcdef", plus the terminator.
TEST_F(Params, ArraysBoundColumnWiseAreReadAtTheBufferLength)
{
    PrepareWithParams({Param("*I", SQL_VARCHAR)});
    char texts[2][10] = {"ab", "abcdef"};
    SQLLEN lengths[2] = {SQL_NTS, SQL_NTS};
    SQLULEN processed = 0;
    // Sets the number of sets and the address of the processed count in one call; the other tests
    // use separate statement attributes for these.
    ASSERT_EQ(SQLParamOptions(stmt, 2, &processed), SQL_SUCCESS);
    ASSERT_EQ(BindIn(stmt, 1, SQL_C_CHAR, SQL_VARCHAR, texts, 10, lengths), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << State();
    const Dataset &ds = Sent();
    ASSERT_EQ(ds.rowsInUse, 2u);
    EXPECT_EQ(ds.columns[0].type, CTYPE_CHR);
    EXPECT_EQ(ds.columns[0].width, 7u);
    EXPECT_EQ(CellBytes(ds, 0, 0, 3), std::string("ab\0", 3));
    EXPECT_EQ(CellBytes(ds, 0, 1, 7), std::string("abcdef\0", 7));
    EXPECT_EQ(processed, 2u);
}

TEST_F(Params, RowWiseBindingIsMovedByTheBindOffset)
{
    // With an 8-byte SQLLEN the fields lie at 0, 16, 24 and 32, and `pad` fills bytes 40 to 63.
    // Its formula counts 6 bytes of alignment after `text` and a full SQLLEN for `id` with its
    // alignment. The static_assert stops the build where another SQLLEN size breaks this.
    struct Row {
        char text[10];
        SQLLEN length;
        SQLINTEGER id;
        SQLLEN idInd;
        char pad[64 - 10 - 6 - 3 * sizeof(SQLLEN)];
    };
    static_assert(sizeof(Row) == 64);
    // The first 128 bytes stay zero and the two rows lie behind them. Parameters are bound to the
    // zero part, so a driver that overlooked the offset would read empty texts and zeros instead
    // of the rows.
    alignas(8) unsigned char buffer[128 + 2 * 64] = {};
    auto *rows = reinterpret_cast<Row *>(buffer + 128);
    snprintf(rows[0].text, sizeof rows[0].text, "one");
    rows[0].length = SQL_NTS;
    rows[0].id = 1;
    snprintf(rows[1].text, sizeof rows[1].text, "three");
    rows[1].length = SQL_NTS;
    rows[1].id = 3;
    rows[1].idInd = SQL_NULL_DATA;
    // The driver gets the address of this variable, so it must live until the execute. The offset
    // moves value and length pointers alike: the indicator of the second id is read at 128 + 64 +
    // 32 = 224.
    SQLLEN offset = 128;

    PrepareWithParams({Param("*I", SQL_VARCHAR), Param("*I")});
    // A nonzero bind type is the size of a row and becomes the step between sets, for values and
    // indicators; the buffer length of 10 then only limits the text.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE, IntValuePtr(64), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, IntValuePtr(2), 0), SQL_SUCCESS);
    auto *base = reinterpret_cast<Row *>(buffer);
    ASSERT_EQ(BindIn(stmt, 1, SQL_C_CHAR, SQL_VARCHAR, base[0].text, 10, &base[0].length),
              SQL_SUCCESS);
    ASSERT_EQ(BindIn(stmt, 2, SQL_C_LONG, SQL_INTEGER, &base[0].id, 0, &base[0].idInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << State();
    const Dataset &ds = Sent();
    ASSERT_EQ(ds.rowsInUse, 2u);
    EXPECT_EQ(CellBytes(ds, 0, 0, 4), std::string("one\0", 4));
    EXPECT_EQ(CellBytes(ds, 0, 1, 6), std::string("three\0", 6));
    EXPECT_EQ(CellValue<int32_t>(ds, 1, 0), 1);
    EXPECT_TRUE(CellNull(ds, 1, 1));
}

TEST_F(Params, IgnoredSetsAreNotSentAndTheStatusArrayTellsEverySet)
{
    PrepareWithParams({Param("*I")});
    SQLINTEGER values[3] = {10, 20, 30};
    SQLUSMALLINT operations[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
    // 99 is none of the expected statuses, so an entry the driver leaves untouched is noticed.
    SQLUSMALLINT statuses[3] = {99, 99, 99};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, IntValuePtr(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_OPERATION_PTR, operations, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(BindIn(stmt, 1, SQL_C_LONG, SQL_INTEGER, values, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << State();
    const Dataset &ds = Sent();
    // The dataset closes the gap: its row 1 is the application's third set, 30. The status array
    // keeps the application's numbering instead, so that row's result must land in statuses[2],
    // with SQL_PARAM_UNUSED between the two.
    ASSERT_EQ(ds.rowsInUse, 2u);
    EXPECT_EQ(CellValue<int32_t>(ds, 0, 0), 10);
    EXPECT_EQ(CellValue<int32_t>(ds, 0, 1), 30);
    EXPECT_EQ(processed, 2u);
    EXPECT_EQ(statuses[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(statuses[1], SQL_PARAM_UNUSED);
    EXPECT_EQ(statuses[2], SQL_PARAM_SUCCESS);
}

// The type of a parameter column is decided once for the column: a NULL
// in one set never changes how the values of the other sets are read.
TEST_F(Params, AColumnsTypeIsDecidedOnceForAllItsSets)
{
    // An escape makes a timestamp column only if no other set holds plain text. NULLs do not count
    // against it, and a column of NULLs alone is a timestamp too. Once one set is plain text the
    // whole column is text, and the escape goes down without its braces.
    const struct {
        const char *name;
        const char *first;  // nullptr: NULL
        const char *second;
        uint32_t type;
    } cases[] = {
        {"text and NULL stay text", "2015-11-07 10:20:30", nullptr, CTYPE_CHR},
        {"NULL and text stay text", nullptr, "2015-11-07 10:20:30", CTYPE_CHR},
        {"escape and NULL", "{ts '2015-11-07 10:20:30'}", nullptr, CTYPE_TIMESTAMP},
        {"only NULLs", nullptr, nullptr, CTYPE_TIMESTAMP},
        {"escape and text: text, the escape as its value", "{ts '2015-11-07 10:20:30'}", "2016-01-02 03:04:05",
         CTYPE_CHR},
    };
    // The text a mixed column sends for an escape.
    const auto sentText = [](const char *given) -> std::string {
        return given[0] == '{' ? "2015-11-07 10:20:30" : given;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // 19 is the number of characters in a timestamp without fraction, such as 2015-11-07
        // 10:20:30.
        PrepareWithParams({Param("*I", SQL_TYPE_TIMESTAMP, 19)});
        char texts[2][32] = {};
        // Both sets start as NULL, and the loop below turns a set into text only where the case
        // gives one.
        SQLLEN lengths[2] = {SQL_NULL_DATA, SQL_NULL_DATA};
        const char *given[2] = {c.first, c.second};
        for (int r = 0; r < 2; ++r) {
            if (given[r]) {
                snprintf(texts[r], sizeof texts[r], "%s", given[r]);
                lengths[r] = SQL_NTS;
            }
        }
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, IntValuePtr(2), 0), SQL_SUCCESS);
        ASSERT_EQ(BindIn(stmt, 1, SQL_C_CHAR, SQL_TYPE_TIMESTAMP, texts, 32, lengths, 19),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << State();
        const Dataset &ds = Sent();
        EXPECT_EQ(ds.columns[0].type, c.type);
        for (uint32_t r = 0; r < 2; ++r) {
            EXPECT_EQ(CellNull(ds, 0, r), given[r] == nullptr);
            if (given[r] && c.type == CTYPE_CHR)
                EXPECT_EQ(CellBytes(ds, 0, r, sentText(given[r]).size() + 1), sentText(given[r]) + '\0');
            if (given[r] && c.type == CTYPE_TIMESTAMP)
                EXPECT_EQ(CellValue<SQL_TIMESTAMP_STRUCT>(ds, 0, r).year, 2015);
        }
    }
}

// A single hexadecimal value goes down as CTYPE_BIN with exactly its width, as in
// EachCTypeBecomesItsCell. Here the sets have two bytes and one byte, so each cell carries its own
// count in front. The longest needs 4 + 2 = 6 bytes.
TEST_F(Params, HexadecimalTextForSeveralSetsCarriesItsCount)
{
    PrepareWithParams({Param("*I", SQL_VARBINARY)});
    char texts[2][8] = {"0A0B", "0C"};
    SQLLEN lengths[2] = {SQL_NTS, SQL_NTS};
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, IntValuePtr(2), 0), SQL_SUCCESS);
    ASSERT_EQ(BindIn(stmt, 1, SQL_C_CHAR, SQL_VARBINARY, texts, 8, lengths), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << State();
    const Dataset &ds = Sent();
    EXPECT_EQ(ds.columns[0].type, CTYPE_VBIN4);
    EXPECT_GE(ds.columns[0].width, 6u);
    EXPECT_EQ(CellBytes(ds, 0, 0, 6), Of<uint32_t>(2) + "\x0A\x0B");
    EXPECT_EQ(CellBytes(ds, 0, 1, 5), Of<uint32_t>(1) + "\x0C");

    // The same digits as wide text.
    char16_t wide[2][8] = {u"0A0B", u"0C"};
    // The buffer length is in bytes, so eight wide characters make 16. The number of sets is a
    // statement attribute and still 2, and `lengths` still says SQL_NTS for both.
    ASSERT_EQ(BindIn(stmt, 1, SQL_C_WCHAR, SQL_VARBINARY, wide, 16, lengths), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << State();
    const Dataset &w = Sent();
    EXPECT_EQ(w.columns[0].type, CTYPE_VBIN4);
    EXPECT_GE(w.columns[0].width, 6u);
    EXPECT_EQ(CellBytes(w, 0, 0, 6), Of<uint32_t>(2) + "\x0A\x0B");
    EXPECT_EQ(CellBytes(w, 0, 1, 5), Of<uint32_t>(1) + "\x0C");
}

TEST_F(Params, ANarrowSessionGetsNarrowTypesAndText)
{
    // Set before the prepare and the bind, so both already see a narrow session. The application
    // keeps binding wide text; the driver converts the value and also reports narrow SQL and C
    // types to the layer.
    C()->cn_narrowSession = 1;
    PrepareWithParams({Param("*I", SQL_WVARCHAR)});
    std::u16string text = u"xy";
    SQLLEN length = SQL_NTS;
    ASSERT_EQ(BindIn(stmt, 1, SQL_C_WCHAR, SQL_WVARCHAR, text.data(), 6, &length), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << State();
    const FakeExecution e = Fake().lastExecution();
    ASSERT_EQ(e.types.size(), 1u);
    EXPECT_EQ(e.types[0].sqlType, SQL_VARCHAR);
    EXPECT_EQ(e.types[0].cType, SQL_C_CHAR);
    EXPECT_EQ(e.params->columns[0].type, CTYPE_VCHR);
    EXPECT_EQ(CellBytes(*e.params, 0, 0, 3), std::string("xy\0", 3));
    // The statement's own record keeps what the application bound.
    EXPECT_EQ(S()->st_paramTypes[0].cType, SQL_C_WCHAR);
}

TEST_F(Params, ALayerThatTakesNamesGetsTheIpdNames)
{
    // Adds the named execute to the layer's capabilities; the call then goes to DRV_Execute2Named,
    // with one name per parameter.
    Capabilities(kIngresCaps | kCapExecute2Named);
    Restatement();
    PrepareWithParams({Param("*I"), Param("*I")});
    SQLINTEGER a = 1, b = 2;
    ASSERT_EQ(BindIn(stmt, 1, SQL_C_LONG, SQL_INTEGER, &a, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(BindIn(stmt, 2, SQL_C_LONG, SQL_INTEGER, &b, 0, nullptr), SQL_SUCCESS);
    SQLHDESC ipd = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_PARAM_DESC, &ipd, SQL_IS_POINTER, nullptr),
              SQL_SUCCESS);
    SQLCHAR name[] = "@first";
    // Only the first IPD record gets a name. The second must still have its place in the list,
    // where the fake shows "<null>", so that names and parameters stay aligned.
    ASSERT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_NAME, name, SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << State();
    const FakeExecution e = Fake().lastExecution();
    EXPECT_EQ(e.slot, "DRV_Execute2Named");
    EXPECT_EQ(e.names, (std::vector<std::string>{"@first", "<null>"}));
}

TEST_F(Params, SetParamBindsAnInputWithoutNumericOrIntervalTypes)
{
    SQLINTEGER v = 3;
    SQLLEN ind = 0;
    ASSERT_EQ(SQLSetParam(stmt, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, &ind), SQL_SUCCESS);
    // SQLSetParam has no argument for a direction or a buffer length, so the record must say input
    // and 0. Its single length pointer fills both the length and the indicator, and the element
    // size of 4 follows from SQL_C_LONG.
    const BoundParam *p = StmtBoundParamGet(1, S());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->paramType, SQL_PARAM_INPUT);
    EXPECT_EQ(p->bufferLength, 0);
    EXPECT_EQ(p->elementSize, 4);
    EXPECT_EQ(p->lengthPtr, &ind);
    EXPECT_EQ(p->indicatorPtr, &ind);
    SQL_NUMERIC_STRUCT n{};
    // The three refusals differ in one thing each: a numeric C type, a negative scale, and value
    // and length pointers that are both null. Each state is read before the next call on the
    // statement replaces it.
    EXPECT_EQ(SQLSetParam(stmt, 2, SQL_C_NUMERIC, SQL_NUMERIC, 10, 2, &n, &ind), SQL_ERROR);
    EXPECT_EQ(State(), "07006");
    EXPECT_EQ(SQLSetParam(stmt, 2, SQL_C_LONG, SQL_INTEGER, 0, -1, &v, &ind), SQL_ERROR);
    EXPECT_EQ(State(), "S1094");
    EXPECT_EQ(SQLSetParam(stmt, 2, SQL_C_LONG, SQL_INTEGER, 0, 0, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "S1009");
    // The numeric type just refused is accepted here for the same parameter, so the limit belongs
    // to SQLSetParam and not to parameters in general.
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_NUMERIC, 10, 2, &n, 0,
                               &ind),
              SQL_SUCCESS);
}

TEST_F(Params, DescribeParamAnswersFromTheDescriptions)
{
    FakeColumn p = Param("*I", SQL_DECIMAL, 12);
    p.decimalDigits = 3;
    // Not one of ODBC's nullability values, which run from 0 to 2, so getting it back shows that
    // the description's value is passed on unchanged.
    p.nullable = 0x21;
    PrepareWithParams({p});
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeParam(stmt, 1, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_DECIMAL);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(digits, 3);
    EXPECT_EQ(nullable, 0x21);
    // Parameters are numbered from 1 and only one is prepared, so 0 and 2 are the nearest numbers
    // outside the range on either side.
    EXPECT_EQ(SQLDescribeParam(stmt, 0, &type, &size, &digits, &nullable), SQL_ERROR);
    EXPECT_EQ(State(), "S1093");
    EXPECT_EQ(SQLDescribeParam(stmt, 2, &type, &size, &digits, &nullable), SQL_ERROR);
    EXPECT_EQ(State(), "S1093");
}

}  // namespace
}  // namespace vnxtest
