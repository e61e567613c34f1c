// Parameters of the agent: the descriptors of a parameter row, the values
// converted for sending, and queries started with parameter rows on the
// private server (rows, long values in segments, dates, numbers).
#include "agent_fixture.h"
#include "param_rows.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/describe.h"
#include "drv_ingii/env.h"
#include "drv_ingii/params.h"
#include "drv_ingii/session.h"
#include "drv_ingii/statement.h"
#include "shared/column_info.h"
#include "shared/dataset.h"

#include <sql.h>
#include <sqlext.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace agenttest {
namespace {

// The codes the conversions and the query start are compared with; 0 is success. This one means a
// number was read but does not fit the target integer, as with 70000 into two bytes or NaN into an
// INT.
constexpr uint32_t kRange = 58;       // 22003
// Returned where there is no route at all, whatever the value: a date to INT, narrow text to a
// wide type, an unsupported cell type, an unhandled query type.
constexpr uint32_t kNotCapable = 43;  // S1C00
// Text that cannot be read as one whole number, the empty text included. It is kept apart from
// kRange, which needs a well-formed number first.
constexpr uint32_t kCast = 121;       // 22018

// Three 16-bit fields with no padding make exactly the 6 bytes given as the width of a CTYPE_DATE
// cell, so the struct's bytes can be put in a cell as they are.
struct Date3 {
    uint16_t y, m, d;
};
// Six 16-bit fields take 12 bytes, which leaves the 32-bit fraction aligned at offset 12, so there
// is no padding and the size is the 16 bytes of a CTYPE_TIMESTAMP cell. The fraction counts
// nanoseconds: 123456000 is .123456 of a second.
struct Stamp {
    uint16_t y, mo, d, h, mi, s;
    uint32_t fraction;
};

// --- Coldata2IIValue ------------------------------------------------------------

struct ValueCase {
    const char *name;
    uint32_t ctype;
    // Width of the cell in the row, in bytes. Long types use 16 here however long the value is.
    uint32_t width;
    std::string cell;  // the cell's bytes (long cells: the value)
    // Counts characters, not bytes: the two-character wide value has 2 here but 4 bytes in the
    // cell string. Other cell types leave it 0, and the test does not use it for them.
    uint32_t longLength;  // long cells: the length word
    int16_t descrType;
    uint16_t descrLength;
    uint32_t rc;
    // The exact bytes to be sent, without a terminator; numbers are in the host's byte order. It
    // is not compared when rc is not 0, so the refused cases leave it empty.
    std::string expected;
};

// The terminator is added as a counted string because appending the literal "\0" would add
// nothing: it would be read as an empty C string.
std::string Text0(const std::string &s) { return s + std::string(1, '\0'); }

// Each row describes one cell, the descriptor it is converted for and the outcome. Neighbouring
// rows often differ in one thing only, to show where a rule ends: " -17.9 " gives -17, since
// blanks around the number are accepted and the fraction is cut, while " -17.9x" is refused;
// 3000000000 is out of range for four bytes, whose maximum is 2147483647, but larger numbers still
// fit eight.
std::vector<ValueCase> ValueCases()
{
    // 500 nanoseconds are 0.000000500 s, and trailing zeros are dropped, so the text ends in
    // .0000005. The two stamps below give six digits and no fraction at all.
    const Stamp stamp{2024, 3, 1, 14, 5, 9, 500};
    const Stamp micro{2024, 3, 1, 14, 5, 9, 123456000};
    const Stamp whole{2024, 3, 1, 14, 5, 9, 0};
    const Date3 date{2024, 3, 1};
    const uint16_t time[3] = {14, 5, 9};
    // Two UTF-16 units, 4 bytes, the second outside ASCII. The byte string made from it has no
    // terminator; the case that needs one adds two zero bytes.
    const std::u16string wide = u"h\u00e9";
    const std::string wideBytes = Bytes(wide.data(), wide.size() * 2);
    // Some rows depend on how their bytes are written. Binary values hold a zero byte, so they are
    // built with an explicit length. The count byte "\x02" is a separate literal because the hex
    // escape would otherwise swallow the letters a and b. The counted text of 127 zeros and a 5
    // becomes 5 only if all 128 characters are read; stopping one short would give 0.
    return {
        {"text to text", CTYPE_CHR, 8, Text0("42abc"), 0, IIAPI_CHA_TYPE, 7, 0, "42abc"},
        {"text to INT: a fraction is cut", CTYPE_VCHR, 10, Text0(" -17.9 "), 0, IIAPI_INT_TYPE, 4, 0, BytesOf<int32_t>(-17)},
        {"text to INT: a number and more", CTYPE_VCHR, 10, Text0(" -17.9x"), 0, IIAPI_INT_TYPE, 4, kCast, ""},
        {"text to INT: not a number", CTYPE_CHR, 4, Text0("abc"), 0, IIAPI_INT_TYPE, 4, kCast, ""},
        {"text to INT: empty", CTYPE_CHR, 4, Text0(""), 0, IIAPI_INT_TYPE, 4, kCast, ""},
        {"text to FLT: not a number", CTYPE_CHR, 8, Text0("1.5.2"), 0, IIAPI_FLT_TYPE, 8, kCast, ""},
        {"text to INT4 out of range", CTYPE_CHR, 12, Text0("3000000000"), 0, IIAPI_INT_TYPE, 4, kRange, ""},
        {"text to INT8", CTYPE_CHR, 24, Text0("9000000000000000000"), 0, IIAPI_INT_TYPE, 8, 0,
         BytesOf<int64_t>(9000000000000000000LL)},
        {"text beyond INT8", CTYPE_CHR, 24, Text0("99999999999999999999"), 0, IIAPI_INT_TYPE, 8, kRange, ""},
        {"text to FLT", CTYPE_CHR, 8, Text0("2.5e3"), 0, IIAPI_FLT_TYPE, 8, 0, BytesOf<double>(2500)},
        {"bit to BOOL", CTYPE_BIT, 1, BytesOf<uint8_t>(1), 0, IIAPI_BOOL_TYPE, 4, 0, BytesOf<int32_t>(1)},
        {"utiny to text", CTYPE_UTINY, 1, BytesOf<uint8_t>(200), 0, IIAPI_CHA_TYPE, 32, 0, "200"},
        {"stiny sign-extended", CTYPE_STINY, 1, BytesOf<int8_t>(-5), 0, IIAPI_INT_TYPE, 4, 0, BytesOf<int32_t>(-5)},
        {"sshort to FLT", CTYPE_SSHORT, 2, BytesOf<int16_t>(-300), 0, IIAPI_FLT_TYPE, 8, 0, BytesOf<double>(-300)},
        {"ushort zero-extended", CTYPE_USHORT, 2, BytesOf<uint16_t>(65535), 0, IIAPI_INT_TYPE, 4, 0,
         BytesOf<int32_t>(65535)},
        {"stiny to INT1", CTYPE_STINY, 1, BytesOf<int8_t>(-5), 0, IIAPI_INT_TYPE, 1, 0, BytesOf<int8_t>(-5)},
        {"sshort to INT2", CTYPE_SSHORT, 2, BytesOf<int16_t>(-300), 0, IIAPI_INT_TYPE, 2, 0, BytesOf<int16_t>(-300)},
        {"slong to INT4", CTYPE_SLONG, 4, BytesOf<int32_t>(-7), 0, IIAPI_INT_TYPE, 4, 0, BytesOf<int32_t>(-7)},
        {"slong to INT8", CTYPE_SLONG, 4, BytesOf<int32_t>(-7), 0, IIAPI_INT_TYPE, 8, 0, BytesOf<int64_t>(-7)},
        {"slong to INT2 out of range", CTYPE_SLONG, 4, BytesOf<int32_t>(70000), 0, IIAPI_INT_TYPE, 2, kRange, ""},
        {"double to FLT8", CTYPE_DOUBLE, 8, BytesOf<double>(-0.1), 0, IIAPI_FLT_TYPE, 8, 0, BytesOf<double>(-0.1)},
        {"double to FLT4", CTYPE_DOUBLE, 8, BytesOf<double>(1.5), 0, IIAPI_FLT_TYPE, 4, 0, BytesOf<float>(1.5f)},
        {"slong to text", CTYPE_SLONG, 4, BytesOf<int32_t>(std::numeric_limits<int32_t>::min()), 0, IIAPI_CHA_TYPE,
         32, 0, "-2147483648"},
        {"ulong to INT8", CTYPE_ULONG, 4, BytesOf<uint32_t>(4000000000u), 0, IIAPI_INT_TYPE, 8, 0,
         BytesOf<int64_t>(4000000000LL)},
        {"ulong to INT4 out of range", CTYPE_ULONG, 4, BytesOf<uint32_t>(4000000000u), 0, IIAPI_INT_TYPE, 4, kRange, ""},
        {"float to text", CTYPE_FLOAT, 4, BytesOf<float>(1.5f), 0, IIAPI_CHA_TYPE, 32, 0, "1.5"},
        {"double 0.1 to text", CTYPE_DOUBLE, 8, BytesOf<double>(0.1), 0, IIAPI_CHA_TYPE, 32, 0, "0.1"},
        {"double 0.1 to INT", CTYPE_DOUBLE, 8, BytesOf<double>(0.1), 0, IIAPI_INT_TYPE, 4, 0, BytesOf<int32_t>(0)},
        {"double truncated toward zero", CTYPE_DOUBLE, 8, BytesOf<double>(-2.9), 0, IIAPI_INT_TYPE, 4, 0,
         BytesOf<int32_t>(-2)},
        {"double beyond INT4", CTYPE_DOUBLE, 8, BytesOf<double>(3e10), 0, IIAPI_INT_TYPE, 4, kRange, ""},
        {"double beyond INT8", CTYPE_DOUBLE, 8, BytesOf<double>(1e19), 0, IIAPI_INT_TYPE, 8, kRange, ""},
        {"NaN to INT", CTYPE_DOUBLE, 8, BytesOf<double>(std::nan("")), 0, IIAPI_INT_TYPE, 4, kRange, ""},
        {"float beyond INT4", CTYPE_FLOAT, 4, BytesOf<float>(-3e9f), 0, IIAPI_INT_TYPE, 4, kRange, ""},
        {"date to text", CTYPE_DATE, 6, BytesOf(date), 0, IIAPI_CHA_TYPE, 32, 0, "2024-03-01"},
        {"time to text", CTYPE_TIME, 6, Bytes(time, 6), 0, IIAPI_CHA_TYPE, 32, 0, "14:05:09"},
        {"timestamp with nanoseconds", CTYPE_TIMESTAMP, 16, BytesOf(stamp), 0, IIAPI_CHA_TYPE, 32, 0,
         "2024-03-01 14:05:09.0000005"},
        {"timestamp with microseconds", CTYPE_TIMESTAMP, 16, BytesOf(micro), 0, IIAPI_CHA_TYPE, 32, 0,
         "2024-03-01 14:05:09.123456"},
        {"timestamp of whole seconds", CTYPE_TIMESTAMP, 16, BytesOf(whole), 0, IIAPI_CHA_TYPE, 32, 0,
         "2024-03-01 14:05:09"},
        {"date to INT", CTYPE_DATE, 6, BytesOf(date), 0, IIAPI_INT_TYPE, 4, kNotCapable, ""},
        {"binary as it is", CTYPE_BIN, 3, std::string("\x01\x00\x02", 3), 0, IIAPI_BYTE_TYPE, 3, 0,
         std::string("\x01\x00\x02", 3)},
        {"binary to INT", CTYPE_BIN, 3, std::string("\x01\x00\x02", 3), 0, IIAPI_INT_TYPE, 4, kNotCapable, ""},
        {"long text", CTYPE_LVCHR, 16, "12345", 5, IIAPI_LVCH_TYPE, 2000, 0, "12345"},
        {"long text to INT", CTYPE_LVCHR, 16, "12345", 5, IIAPI_INT_TYPE, 4, 0, BytesOf<int32_t>(12345)},
        {"long bytes", CTYPE_LVBIN, 16, std::string("\0\xff", 2), 2, IIAPI_LBYTE_TYPE, 2000, 0, std::string("\0\xff", 2)},
        {"counted text to INT", CTYPE_VCHR2, 22, Counted16("123456"), 0, IIAPI_INT_TYPE, 4, 0,
         BytesOf<int32_t>(123456)},
        {"counted text: read whole", CTYPE_VCHR2, 200, Counted16(std::string(127, '0') + "5"), 0,
         IIAPI_INT_TYPE, 4, 0, BytesOf<int32_t>(5)},
        {"counted text to text", CTYPE_VCHR2, 22, Counted16("abc"), 0, IIAPI_CHA_TYPE, 3, 0, "abc"},
        {"counted bytes", CTYPE_VBIN4, 12, Counted32("xyz"), 0, IIAPI_BYTE_TYPE, 12, 0, "xyz"},
        {"wide text", CTYPE_WVCHR, 8, wideBytes + std::string(2, '\0'), 0, IIAPI_NCHA_TYPE, 4, 0, wideBytes},
        {"wide text to narrow", CTYPE_WCHR, 8, wideBytes, 0, IIAPI_CHA_TYPE, 4, kNotCapable, ""},
        {"wide text to INT", CTYPE_WCHR, 8, Bytes(u" 42", 6), 0, IIAPI_INT_TYPE, 4, 0, BytesOf<int32_t>(42)},
        {"wide text to INT: not a number", CTYPE_WCHR, 8, wideBytes, 0, IIAPI_INT_TYPE, 4, kCast, ""},
        {"long wide text", CTYPE_WLVCHR, 16, wideBytes, 2, IIAPI_LNVCH_TYPE, 2000, 0, wideBytes},
        {"narrow text to wide", CTYPE_CHR, 4, Text0("ab"), 0, IIAPI_NCHA_TYPE, 4, kNotCapable, ""},
        {"8-bit counted text", CTYPE_VCHR1, 4, "\x02" "ab", 0, IIAPI_CHA_TYPE, 4, kNotCapable, ""},
    };
}

// Runs every table row through a fresh dataset and statement, so no conversion buffer of one case
// can serve the next.
TEST(Coldata2IIValue, ConvertsEachCellTypeForItsDescriptor)
{
    for (const ValueCase &k : ValueCases()) {
        SCOPED_TRACE(k.name);
        Dataset *ds = MakeParams({{k.ctype, k.width}}, 1);
        // Long values are stored with a byte size and a separate length word, because for wide
        // text the two differ; other cells are only bytes.
        if (DatasetIsLongType(k.ctype))
            SetLong(ds, 0, 0, k.cell.data(), k.cell.size(), k.longLength);
        else
            SetCell(ds, 0, 0, k.cell.data(), k.cell.size());
        AgentStmt stmt;
        stmt.params = ds;
        IIAPI_DESCRIPTOR d{};
        d.ds_dataType = k.descrType;
        d.ds_length = k.descrLength;
        // No case expects 99 bytes, so a call that reports success without setting the length
        // fails the comparison.
        uint32_t length = 99;
        void *value = nullptr;
        const uint32_t rc = Coldata2IIValue(&stmt, 0, 0, &ds->columns[0], &d, &length, &value);
        EXPECT_EQ(rc, k.rc);
        if (rc == 0) {
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(Bytes(value, length), k.expected);
        }
        // The value may lie in one of the statement's conversion buffers, so it has to be compared
        // before they are freed. The statement then lets go of the dataset before the test frees
        // it, which leaves no dangling pointer.
        AgentStmtFreeParamBuffers(&stmt);
        stmt.params = nullptr;
        FreeParams(ds);
    }
}

// A cell of a new dataset is NULL until one of the setters fills it, so nothing is set here. NULL
// is a success with length 0 and no value pointer, not an error.
TEST(Coldata2IIValue, NullCellHasNoValue)
{
    Dataset *ds = MakeParams({{CTYPE_SLONG, 4}}, 1);
    AgentStmt stmt;
    stmt.params = ds;
    IIAPI_DESCRIPTOR d{};
    d.ds_dataType = IIAPI_INT_TYPE;
    d.ds_length = 4;
    // Both outputs start with something other than the expected result, so the checks show that
    // the call resets them and does not merely leave them alone.
    uint32_t length = 7;
    void *value = &length;
    EXPECT_EQ(Coldata2IIValue(&stmt, 0, 0, &ds->columns[0], &d, &length, &value), 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(value, nullptr);
    stmt.params = nullptr;
    FreeParams(ds);
}

// Conversion buffers are freed by the array's own length.  A statement
// that describes more parameters than its buffer array holds (or fewer)
// still releases exactly the buffers it has, and a conversion after a reset
// (which dropped the array) gets a new one.
TEST(Coldata2IIValue, ConversionBuffersFollowTheirOwnArray)
{
    AgentStmt stmt;
    IIAPI_DESCRIPTOR text{};
    text.ds_dataType = IIAPI_CHA_TYPE;
    text.ds_length = 32;
    Dataset *two = MakeParams({{CTYPE_SLONG, 4}, {CTYPE_SLONG, 4}}, 1);
    SetValue<int32_t>(two, 0, 0, 1);
    SetValue<int32_t>(two, 1, 0, 2);
    stmt.params = two;
    uint32_t length = 0;
    void *value = nullptr;
    // Integers sent as text need a buffer of their own. After columns 0 and 1 are converted the
    // array holds two entries, which is the count checked below.
    for (uint16_t c = 0; c < 2; ++c)
        ASSERT_EQ(Coldata2IIValue(&stmt, c, 0, &two->columns[c], &text, &length, &value), 0u);
    EXPECT_EQ(stmt.paramBufferCount, 2);

    // Four described parameters, two buffers: only the two go.
    stmt.paramCount = 4;
    // The array's size must agree with paramCount, because the same count is passed when it is
    // freed at the end of the test.
    stmt.paramInfo = ColumnInfoAlloc(4);
    AgentStmtFreeParamBuffers(&stmt);
    EXPECT_EQ(stmt.paramBufferCount, 0);
    EXPECT_EQ(stmt.paramBuffers, nullptr);

    // After the array is gone a conversion makes a new one.
    ASSERT_EQ(Coldata2IIValue(&stmt, 1, 0, &two->columns[1], &text, &length, &value), 0u);
    EXPECT_EQ(Bytes(value, length), "2");
    // Column 1 is converted first this time, so the new array needs at least two entries. It may
    // be larger, since the statement now describes four parameters, and the check allows for that.
    EXPECT_GE(stmt.paramBufferCount, 2);
    AgentStmtFreeParamBuffers(&stmt);
    ColumnInfoFree(stmt.paramInfo, stmt.paramCount);
    stmt.params = nullptr;
    FreeParams(two);
}

// --- Coldata2IIDescr ------------------------------------------------------------

struct DescrCase {
    const char *name;
    uint32_t ctype;
    uint32_t width;
    std::function<void(Dataset *)> fill;  // nullptr: a NULL cell
    int32_t sqlType;                      // 0: no bound type
    int16_t type;
    // In bytes, also for wide text: a cell 42 bytes wide holds 20 characters and a two-byte
    // terminator, which gives 40.
    uint16_t length;
    // Where the bound type decides the number format this is that type's own precision, such as 10
    // for INTEGER or 19 for BIGINT, and not the column size of the binding.
    int16_t precision;
    // Expected to be true exactly for the rows whose cell is left NULL.
    bool nullable;
};

// Plain text is described by the cell's width less its terminator: 41 gives 40, and 16002 gives
// 16001, which is over the limit of 16000 and turns into a long type with the segment size of 2000
// as its length. Long cells go by the actual value instead, so 10 bytes are sent as an ordinary
// byte value and 32001 as a long one. NULL long cells are given the length of one character or
// byte, not 0. The decimal "1.5" has two digits, which packed take 2 / 2 + 1 = 2 bytes.
std::vector<DescrCase> DescrCases()
{
    // The string is captured by value because the returned function runs later, in the test loop,
    // when the argument it was made from is gone.
    const auto text = [](const std::string &s) { return [s](Dataset *ds) { SetText(ds, 0, 0, s); }; };
    const auto number = [](Dataset *ds) { SetValue<int32_t>(ds, 0, 0, 7); };
    // Makes a long value of n single-byte characters, so its byte size and its length word are the
    // same number.
    const auto longOf = [](size_t n) {
        return [n](Dataset *ds) {
            const std::string v(n, 'x');
            SetLong(ds, 0, 0, v.data(), v.size(), static_cast<uint32_t>(v.size()));
        };
    };
    // A bound type is applied without looking at the contents: the counted text "abcdef" bound as
    // INTEGER is still described as a four-byte integer, and only a conversion would find that it
    // is no number. A bit bound as INTEGER stays a BOOL but takes over the column size 30 as its
    // precision.
    return {
        {"text", CTYPE_CHR, 41, text("abc"), 0, IIAPI_CHA_TYPE, 40, 0, false},
        {"text beyond the longest character value", CTYPE_CHR, 16002, text("abc"), 0, IIAPI_LVCH_TYPE, 2000, 0, false},
        {"text bound as INTEGER", CTYPE_CHR, 11, text("12"), SQL_INTEGER, IIAPI_INT_TYPE, 4, 10, false},
        {"text bound as TINYINT", CTYPE_CHR, 11, text("12"), SQL_TINYINT, IIAPI_INT_TYPE, 1, 3, false},
        {"text bound as BIGINT", CTYPE_CHR, 21, text("12"), SQL_BIGINT, IIAPI_INT_TYPE, 8, 19, false},
        {"text bound as DECIMAL goes as a decimal of its digits", CTYPE_CHR, 31, text("1.5"), SQL_DECIMAL,
         IIAPI_DEC_TYPE, 2, 2, false},
        {"text bound as DOUBLE", CTYPE_CHR, 11, text("1.5"), SQL_DOUBLE, IIAPI_FLT_TYPE, 8, 15, false},
        {"NULL text", CTYPE_CHR, 11, nullptr, 0, IIAPI_CHA_TYPE, 10, 0, true},
        {"bit", CTYPE_BIT, 1, [](Dataset *ds) { SetValue<uint8_t>(ds, 0, 0, 1); }, 0, IIAPI_BOOL_TYPE, 4, 0, false},
        {"bit as SQL_INTEGER", CTYPE_BIT, 1, [](Dataset *ds) { SetValue<uint8_t>(ds, 0, 0, 1); }, SQL_INTEGER,
         IIAPI_BOOL_TYPE, 4, 30, false},
        {"bit as SQL_VARCHAR", CTYPE_BIT, 1, [](Dataset *ds) { SetValue<uint8_t>(ds, 0, 0, 1); }, SQL_VARCHAR,
         IIAPI_CHA_TYPE, 1, 30, false},
        {"signed long", CTYPE_SLONG, 4, number, 0, IIAPI_INT_TYPE, 4, 0, false},
        {"unsigned long", CTYPE_ULONG, 4, number, 0, IIAPI_INT_TYPE, 8, 0, false},
        {"double", CTYPE_DOUBLE, 8, [](Dataset *ds) { SetValue<double>(ds, 0, 0, 1); }, 0, IIAPI_FLT_TYPE, 8, 0, false},
        {"timestamp", CTYPE_TIMESTAMP, 16, [](Dataset *ds) { SetValue(ds, 0, 0, Stamp{2024, 1, 1, 0, 0, 0, 0}); }, 0,
         IIAPI_CHA_TYPE, 32, 0, false},
        {"NULL long bytes", CTYPE_LVBIN, 16, nullptr, 0, IIAPI_BYTE_TYPE, 1, 0, true},
        {"long bytes", CTYPE_LVBIN, 16, longOf(10), 0, IIAPI_BYTE_TYPE, 10, 0, false},
        {"long bytes beyond the longest", CTYPE_LVBIN, 16, longOf(32001), 0, IIAPI_LBYTE_TYPE, 2000, 0, false},
        {"long text", CTYPE_LVCHR, 16, longOf(20), 0, IIAPI_CHA_TYPE, 20, 0, false},
        {"long text beyond the longest", CTYPE_LVCHR, 16, longOf(16001), 0, IIAPI_LVCH_TYPE, 2000, 0, false},
        {"wide binary beyond the longest", CTYPE_BIN, 40000, [](Dataset *ds) { SetValue<uint8_t>(ds, 0, 0, 1); }, 0,
         IIAPI_LBYTE_TYPE, 2000, 0, false},
        {"wide text", CTYPE_WCHR, 42, [](Dataset *ds) { SetCell(ds, 0, 0, u"ab", 6); }, 0, IIAPI_NCHA_TYPE, 40, 0, false},
        {"wide text beyond the longest", CTYPE_WVCHR, 64002, [](Dataset *ds) { SetCell(ds, 0, 0, u"ab", 6); }, 0,
         IIAPI_LNVCH_TYPE, 2000, 0, false},
        {"long wide text", CTYPE_WLVCHR, 16, [](Dataset *ds) { SetLong(ds, 0, 0, u"0123456789", 20, 10); }, 0,
         IIAPI_NCHA_TYPE, 20, 0, false},
        {"NULL long wide text", CTYPE_WLVCHR, 16, nullptr, 0, IIAPI_NCHA_TYPE, 2, 0, true},
        {"counted text", CTYPE_VCHR2, 22, [](Dataset *ds) { const std::string c = Counted16("abcdef"); SetCell(ds, 0, 0, c.data(), c.size()); },
         SQL_INTEGER, IIAPI_INT_TYPE, 4, 10, false},
        {"NULL counted text", CTYPE_VCHR2, 22, nullptr, 0, IIAPI_CHA_TYPE, 1, 0, true},
    };
}

// A statement on a connection that exists only as a record: the session
// limits of a version 10 server with a UTF8 character set.
struct OfflineStmt {
    // Declared before the statement that points to it, so it is destroyed after it.
    AgentConn conn;
    AgentStmt stmt;

    OfflineStmt()
    {
        // Character values are measured against 16000 and byte values against 32000; anything
        // longer is described as a long type with sizeAdvise as its length. The limit rows of
        // DescrCases are built around these three numbers and must change with them.
        conn.maxCharLength = 16000;
        conn.maxCharBytes = 32000;
        conn.sizeAdvise = 2000;
        conn.apiLevel = 5;
        stmt.conn = &conn;
        // On the heap because the destructor releases both names with free. The cursor name's four
        // characters are also the descriptor length that CursorNameComesFirst expects.
        stmt.cursorName = strdup("CN1F");
        stmt.stmtName = strdup("ST1F");
    }
    ~OfflineStmt()
    {
        std::free(stmt.cursorName);
        std::free(stmt.stmtName);
        std::free(stmt.paramTypes);
        // Freed with the statement's own paramCount, so a test that sets paramInfo must set the
        // count to match.
        ColumnInfoFree(stmt.paramInfo, stmt.paramCount);
        AgentStmtFreeParamBuffers(&stmt);
        FreeParams(stmt.params);
    }
    // Replaces the bound types, so it can be called more than once. The array comes from calloc
    // because it is released with free, here and in the destructor.
    void Types(std::vector<ParamType> types)
    {
        std::free(stmt.paramTypes);
        stmt.paramTypes = static_cast<ParamType *>(std::calloc(types.size(), sizeof(ParamType)));
        std::copy(types.begin(), types.end(), stmt.paramTypes);
        stmt.paramTypeCount = static_cast<uint16_t>(types.size());
    }
};

// The statement is rebuilt for each row. The marker count of 1 is what makes the call describe one
// parameter; the dataset alone does not.
TEST(Coldata2IIDescr, ChoosesTypeAndLengthByCellAndBoundType)
{
    for (const DescrCase &k : DescrCases()) {
        SCOPED_TRACE(k.name);
        OfflineStmt s;
        s.stmt.parsed.markerCount = 1;
        s.stmt.params = MakeParams({{k.ctype, k.width}}, 1);
        if (k.fill)
            k.fill(s.stmt.params);
        // Without a bound type the array is never created, so those rows show the choice made from
        // the cell alone. The column size of 30 is unlike the precision of any number type in the
        // table, so the two cannot be confused.
        if (k.sqlType != 0)
            s.Types({ParamType{k.sqlType, SQL_C_CHAR, 30, 0, SQL_PARAM_INPUT}});
        // The TINYINT row is bound with column size 3, the precision it expects.
        if (k.sqlType == SQL_TINYINT)
            s.stmt.paramTypes[0].columnSize = 3;
        IIAPI_SETDESCRPARM sd{};
        uint16_t services = 0;
        ASSERT_EQ(Coldata2IIDescr(&s.stmt, IIAPI_QT_EXEC, 0, &sd, &services), 0u);
        // Stops the test before the first descriptor is read if there is none.
        ASSERT_EQ(sd.sd_descriptorCount, 1);
        const IIAPI_DESCRIPTOR &d = sd.sd_descriptor[0];
        EXPECT_EQ(d.ds_dataType, k.type);
        EXPECT_EQ(d.ds_length, k.length);
        EXPECT_EQ(d.ds_nullable != 0, k.nullable);
        EXPECT_EQ(d.ds_precision, k.precision);
        EXPECT_EQ(d.ds_columnType, IIAPI_COL_QPARM);
    }
}

// The first column is a supported type, so the refusal comes from the second. Its cell is NULL,
// which shows that the type is refused even when there is no value to convert.
TEST(Coldata2IIDescr, UnsupportedCellTypeIsRefused)
{
    OfflineStmt s;
    s.stmt.parsed.markerCount = 2;
    s.stmt.params = MakeParams({{CTYPE_SLONG, 4}, {CTYPE_VCHR4, 8}}, 1);
    IIAPI_SETDESCRPARM sd{};
    uint16_t services = 0;
    EXPECT_EQ(Coldata2IIDescr(&s.stmt, IIAPI_QT_EXEC, 0, &sd, &services), kNotCapable);
}

TEST(Coldata2IIDescr, NoMarkersNoDescriptors)
{
    OfflineStmt s;
    IIAPI_SETDESCRPARM sd{};
    // A value the call would not produce by itself: it must still be 9 afterwards, which shows
    // that with no markers the service count is left untouched and not set to 0.
    uint16_t services = 9;
    EXPECT_EQ(Coldata2IIDescr(&s.stmt, IIAPI_QT_EXEC, 0, &sd, &services), 0u);
    EXPECT_EQ(sd.sd_descriptor, nullptr);
    EXPECT_EQ(sd.sd_descriptorCount, 0);
    EXPECT_EQ(services, 9);
}

// Opening a cursor puts its name in front of the row's parameters as a service parameter, so one
// marker gives two descriptors. The service count tells how many of the leading descriptors are
// not query parameters.
TEST(Coldata2IIDescr, CursorNameComesFirst)
{
    OfflineStmt s;
    s.stmt.parsed.markerCount = 1;
    s.stmt.params = MakeParams({{CTYPE_SLONG, 4}}, 1);
    SetValue<int32_t>(s.stmt.params, 0, 0, 1);
    IIAPI_SETDESCRPARM sd{};
    uint16_t services = 0;
    ASSERT_EQ(Coldata2IIDescr(&s.stmt, IIAPI_QT_OPEN, 0, &sd, &services), 0u);
    EXPECT_EQ(services, 1);
    ASSERT_EQ(sd.sd_descriptorCount, 2);
    EXPECT_EQ(sd.sd_descriptor[0].ds_dataType, IIAPI_CHA_TYPE);
    EXPECT_EQ(sd.sd_descriptor[0].ds_length, 4);
    EXPECT_EQ(sd.sd_descriptor[0].ds_columnType, IIAPI_COL_SVCPARM);
    EXPECT_EQ(sd.sd_descriptor[1].ds_columnType, IIAPI_COL_QPARM);
}

// {? = call owner.proc(?, ?)}: name and owner, then the two parameters by
// name and mode; the return value is not sent.
TEST(Coldata2IIDescr, ProcedureCallParameters)
{
    // Level 5 has a separate kind for input parameters. At level 4 an input parameter is described
    // as by-reference, like the one that is both input and output.
    for (int32_t level : {5, 4}) {
        SCOPED_TRACE(level);
        OfflineStmt s;
        s.conn.apiLevel = level;
        s.stmt.flags = kStmtProcCall | kStmtProcReturn;
        std::strcpy(s.stmt.procName, "proc");
        std::strcpy(s.stmt.procOwner, "owner");
        // The marker of the return value is counted too, so the dataset has a column for it, which
        // stays NULL.
        s.stmt.parsed.markerCount = 3;
        s.stmt.params = MakeParams({{CTYPE_SLONG, 4}, {CTYPE_SLONG, 4}, {CTYPE_CHR, 11}}, 1);
        SetValue<int32_t>(s.stmt.params, 1, 0, 1);
        SetText(s.stmt.params, 2, 0, "x");
        s.stmt.paramCount = 3;
        s.stmt.paramInfo = ColumnInfoAlloc(3);
        const char *names[3] = {"iiret", "a", "b"};
        const char *modes[3] = {"*B", "*I", "*B"};
        for (int i = 0; i < 3; ++i) {
            // The mode is kept in the name field and the parameter's real name in baseColumn. The
            // descriptors checked below must carry the latter.
            std::strcpy(s.stmt.paramInfo[i].name, modes[i]);
            s.stmt.paramInfo[i].baseColumn = strdup(names[i]);
        }
        // The last field is the ODBC direction: 4 is output, 1 input, 2 input and output.
        s.Types({ParamType{SQL_INTEGER, SQL_C_LONG, 10, 0, 4}, ParamType{SQL_INTEGER, SQL_C_LONG, 10, 0, 1},
                 ParamType{SQL_VARCHAR, SQL_C_CHAR, 10, 0, 2}});
        IIAPI_SETDESCRPARM sd{};
        uint16_t services = 0;
        ASSERT_EQ(Coldata2IIDescr(&s.stmt, IIAPI_QT_EXEC_PROCEDURE, 0, &sd, &services), 0u);
        EXPECT_EQ(services, 2);
        // Two service parameters, name and owner, plus three markers less the return value make
        // four. The lengths 4 and 5 below are those of "proc" and "owner", which also fixes their
        // order.
        ASSERT_EQ(sd.sd_descriptorCount, 4);
        EXPECT_EQ(sd.sd_descriptor[0].ds_length, 4);
        EXPECT_EQ(sd.sd_descriptor[1].ds_length, 5);
        EXPECT_STREQ(sd.sd_descriptor[2].ds_columnName, "a");
        EXPECT_STREQ(sd.sd_descriptor[3].ds_columnName, "b");
        EXPECT_EQ(sd.sd_descriptor[2].ds_columnType, level >= 5 ? IIAPI_COL_PROCINPARM : IIAPI_COL_PROCBYREFPARM);
        EXPECT_EQ(sd.sd_descriptor[3].ds_columnType, IIAPI_COL_PROCBYREFPARM);
    }
}

// --- against the server ------------------------------------------------------------

class ParamsTest : public AgentTest {
protected:
    // A fatal failure here skips the test body but TearDown still runs, which is why the handles
    // start at 0 and are checked there before use.
    void SetUp() override
    {
        AgentTest::SetUp();
        conn_ = Connect();
        ASSERT_NE(conn_, 0u);
        ASSERT_EQ(ING_AllocStmt(conn_, &stmtHandle_), 0u);
        // The tests work on the statement record directly, to set fields such as the marker count
        // and to see whether a query is still open.
        stmt_ = AgentFindStmt(stmtHandle_);
        table_ = Unique("tparm");
    }
    void TearDown() override
    {
        // The statement goes before the table is dropped on the same connection, so it no longer
        // holds a query there. The result of the drop is ignored, because not every test creates
        // the table.
        if (stmtHandle_)
            ING_FreeStmt(stmtHandle_);
        if (conn_)
            Exec(conn_, "drop table " + table_);
        AgentTest::TearDown();
    }

    // Prepares `sql` on the server under the statement's name, as a
    // prepare of a statement with `markers` parameter markers does.
    void Prepare(const std::string &sql, uint16_t markers)
    {
        // A failed ASSERT in a helper returns only from the helper; the test that called it is
        // marked as failed but runs on.
        ASSERT_EQ(IIPrepare(stmt_, sql.c_str()), 0u) << Dump();
        // IIPrepare receives just the text, so the count is set by hand and has to equal the
        // number of question marks in it.
        stmt_->parsed.markerCount = markers;
    }
    // The tests do not free a dataset after handing it over here, unlike those that assign the
    // params field themselves.
    void Params(Dataset *ds) { ASSERT_EQ(ING_SetParams(stmtHandle_, ds), 0u); }
    // The entries are matched to the dataset's columns by position, so a test has to list one for
    // each column in the same order.
    void Types(std::vector<ParamType> types)
    {
        std::free(stmt_->paramTypes);
        stmt_->paramTypes = static_cast<ParamType *>(std::calloc(types.size(), sizeof(ParamType)));
        std::copy(types.begin(), types.end(), stmt_->paramTypes);
        stmt_->paramTypeCount = static_cast<uint16_t>(types.size());
    }
    uint32_t Run(uint32_t row, IIAPI_QUERYTYPE type = IIAPI_QT_EXEC, uint32_t *count = nullptr)
    {
        // Starts at 0, so a caller that asks for the count gets 0 and not an undefined value if
        // the run fails before setting it.
        uint32_t rows = 0;
        const uint32_t rc = _execute_param(stmt_, row, type, &rows);
        if (count)
            *count = rows;
        return rc;
    }
    // Used as the message of failed checks. The streamed part of an assertion is evaluated only
    // when it fails, so the errors are read at that moment.
    std::string Dump() const
    {
        std::string out;
        for (const auto &t : Errors(stmtHandle_).texts)
            out += t + "\n";
        return out;
    }
    // The value without the blanks a rendered number is padded with.
    std::string Q(const std::string &sql)
    {
        std::string v = Value(conn_, sql);
        // The emptiness test must come first, since back() on an empty string is undefined. Only
        // trailing blanks go, so a value made of blanks alone becomes empty.
        while (!v.empty() && v.back() == ' ')
            v.pop_back();
        return v;
    }

    uint32_t conn_ = 0;
    uint32_t stmtHandle_ = 0;
    // Belongs to the statement handle and is not freed here; it must not be used once the handle
    // has been freed.
    AgentStmt *stmt_ = nullptr;
    std::string table_;
};

// One dataset holds all rows and each run sends the one it is told to. A closed statement after
// each run is what lets the next row start on the same prepared query.
TEST_F(ParamsTest, EveryParameterRowRunsOnce)
{
    ASSERT_EQ(Exec(conn_, "create table " + table_ + " (a integer, b varchar(20))"), 0u);
    Prepare("insert into " + table_ + " values (?, ?)", 2);
    Dataset *ds = MakeParams({{CTYPE_SLONG, 4}, {CTYPE_CHR, 21}}, 3);
    const char *texts[3] = {"one", "two", "three"};
    for (uint32_t r = 0; r < 3; ++r) {
        SetValue<int32_t>(ds, 0, r, static_cast<int32_t>(r + 1));
        SetText(ds, 1, r, texts[r]);
    }
    Params(ds);
    for (uint32_t r = 0; r < 3; ++r) {
        uint32_t count = 0;
        ASSERT_EQ(Run(r, IIAPI_QT_EXEC, &count), 0u) << Dump();
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(stmt_->apiStmt, nullptr);
    }
    // The count for each run cannot show a row that was stored twice by separate runs, so the
    // total is checked too. Then a = 3, which is row 2, proves that both columns came from the
    // same row.
    EXPECT_EQ(Q("select count(*) from " + table_), "3");
    EXPECT_EQ(Q("select b from " + table_ + " where a = 3"), "three");
}

// Nothing is prepared and no rows are set, so the code can only come from the query type, and no
// query may be left open.
TEST_F(ParamsTest, UnknownQueryTypeIsRefused)
{
    EXPECT_EQ(Run(0, IIAPI_QT_QUERY), kNotCapable);
    EXPECT_EQ(stmt_->apiStmt, nullptr);
}

// Long values go in segments of the connection's segment size, each behind
// its count; a NULL or empty long value still completes its parameter.
TEST_F(ParamsTest, LongValuesInSegments)
{
    AgentConn *conn = ConnOf(conn_);
    conn->sizeAdvise = 2000;
    // Lowered after connecting so that moderate widths pass the limit: the 200-character columns
    // of the second dataset are then sent as long values, which the server's own limits might not
    // cause.
    conn->maxCharLength = 100;
    conn->maxCharBytes = 100;
    ASSERT_EQ(Exec(conn_, "create table " + table_ + " (k integer, t long varchar, w long nvarchar)"), 0u);
    Prepare("insert into " + table_ + " values (?, ?, ?)", 3);

    // 100000 bytes at 2000 to a segment are 50 segments. The 26-letter pattern does not divide
    // 2000 evenly, so neighbouring segments start with different letters, and a lost or swapped
    // one changes the text compared below.
    std::string big(100000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    // 1500 Greek letters are 3000 bytes. Mixing up characters and bytes in the length would show
    // in the length(w) check.
    std::u16string wide(1500, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(0x3b1 + i % 20);

    // Row 0: long cells; rows 1 and 2: text wider than the session's longest
    // character value, NULL and empty.
    Dataset *ds = MakeParams({{CTYPE_SLONG, 4}, {CTYPE_LVCHR, 16}, {CTYPE_WLVCHR, 16}}, 1);
    SetValue<int32_t>(ds, 0, 0, 1);
    SetLong(ds, 1, 0, big.data(), big.size(), static_cast<uint32_t>(big.size()));
    SetLong(ds, 2, 0, wide.data(), wide.size() * 2, static_cast<uint32_t>(wide.size()));
    Params(ds);
    ASSERT_EQ(Run(0), 0u) << Dump();

    // Row 0 sets only its key, which leaves both texts NULL; row 1 sets both to empty. The server
    // must keep the two apart, as the last two queries check.
    Dataset *empty = MakeParams({{CTYPE_SLONG, 4}, {CTYPE_CHR, 201}, {CTYPE_WCHR, 402}}, 2);
    SetValue<int32_t>(empty, 0, 0, 2);
    SetValue<int32_t>(empty, 0, 1, 3);
    SetText(empty, 1, 1, "");
    // The two bytes are the terminator alone: an empty value, but not a NULL one.
    SetCell(empty, 2, 1, u"", 2);
    Params(empty);
    for (uint32_t r = 0; r < 2; ++r) {
        // The descriptors are checked before each run because the type must follow the column's
        // width, 200 characters against a limit of 100. Were it chosen by the value, both rows
        // would go as ordinary text and the segment path would not be tested.
        IIAPI_SETDESCRPARM sd{};
        uint16_t services = 0;
        ASSERT_EQ(Coldata2IIDescr(stmt_, IIAPI_QT_EXEC, r, &sd, &services), 0u);
        EXPECT_EQ(sd.sd_descriptor[1].ds_dataType, IIAPI_LVCH_TYPE);
        EXPECT_EQ(sd.sd_descriptor[2].ds_dataType, IIAPI_LNVCH_TYPE);
        ASSERT_EQ(Run(r), 0u) << "row " << r << ": " << Dump();
    }

    EXPECT_EQ(Q("select length(t) from " + table_ + " where k = 1"), "100000");
    EXPECT_EQ(Q("select count(*) from " + table_ + " where k = 1 and t = '" + big + "'"), "1");
    EXPECT_EQ(Q("select length(w) from " + table_ + " where k = 1"), "1500");
    EXPECT_EQ(Q("select count(*) from " + table_ + " where k = 2 and t is null and w is null"), "1");
    EXPECT_EQ(Q("select count(*) from " + table_ + " where k = 3 and t = '' and w = ''"), "1");
}

// Numbers keep their values: unsigned 32-bit and BIGINT values as 8-byte
// integers, DECIMAL digits as text, a counted text bound as INTEGER as the
// number it holds, a timestamp in the Ingres date form with its fraction.
TEST_F(ParamsTest, NumbersAndDatesKeepTheirValues)
{
    ASSERT_EQ(Exec(conn_, "create table " + table_ +
                              " (u bigint, b bigint, d decimal(38,9), i integer, ts timestamp)"),
              0u);
    Prepare("insert into " + table_ + " values (?, ?, ?, ?, ?)", 5);
    Dataset *ds = MakeParams(
        {{CTYPE_ULONG, 4}, {CTYPE_CHR, 32}, {CTYPE_CHR, 48}, {CTYPE_VCHR2, 22}, {CTYPE_TIMESTAMP, 16}}, 1);
    // Larger than 2147483647, so sending it as a signed four-byte integer would make it negative.
    SetValue<uint32_t>(ds, 0, 0, 4000000000u);
    // Beyond 2 to the power of 53, so a detour through a double would lose the final 7.
    SetText(ds, 1, 0, "9000000000000000007");
    // 29 digits, more than an 8-byte integer or a double can hold, so the value survives only if
    // its digits are carried exactly.
    SetText(ds, 2, 0, "12345678901234567890.123456789");
    const std::string counted = Counted16("123456");
    SetCell(ds, 3, 0, counted.data(), counted.size());
    SetValue(ds, 4, 0, Stamp{2024, 3, 1, 14, 5, 9, 123456000});
    Params(ds);
    Types({ParamType{SQL_BIGINT, SQL_C_ULONG, 19, 0, 1}, ParamType{SQL_BIGINT, SQL_C_SBIGINT, 19, 0, 1},
           ParamType{SQL_DECIMAL, SQL_C_CHAR, 38, 9, 1}, ParamType{SQL_INTEGER, SQL_C_CHAR, 10, 0, 1},
           ParamType{SQL_TIMESTAMP, SQL_C_TIMESTAMP, 19, 0, 1}});
    ASSERT_EQ(Run(0), 0u) << Dump();
    EXPECT_EQ(Q("select u from " + table_), "4000000000");
    EXPECT_EQ(Q("select b from " + table_), "9000000000000000007");
    EXPECT_EQ(Q("select d from " + table_), "12345678901234567890.123456789");
    EXPECT_EQ(Q("select i from " + table_), "123456");
    // Compared on the server, so the result does not depend on how a timestamp is rendered as
    // text.
    EXPECT_EQ(Q("select count(*) from " + table_ + " where ts = '2024-03-01 14:05:09.123456'"), "1");
}

// Unlike an insert, an opened cursor keeps its query open for fetching: the handle stays set and
// the result description, one column here, is available until the cursor is closed.
TEST_F(ParamsTest, CursorOpensWithItsName)
{
    ASSERT_EQ(Exec(conn_, "create table " + table_ + " (a integer)"), 0u);
    ASSERT_EQ(Exec(conn_, "insert into " + table_ + " values (1), (2), (3)"), 0u);
    Prepare("select a from " + table_ + " where a > ?", 1);
    Dataset *ds = MakeParams({{CTYPE_SLONG, 4}}, 1);
    SetValue<int32_t>(ds, 0, 0, 1);
    Params(ds);
    ASSERT_EQ(Run(0, IIAPI_QT_OPEN), 0u) << Dump();
    EXPECT_NE(stmt_->apiStmt, nullptr);
    EXPECT_EQ(stmt_->resultDescr.gd_descriptorCount, 1);
    AgentStmtCloseCursor(stmt_);
    EXPECT_EQ(stmt_->apiStmt, nullptr);
}

// {? = call proc(?, ?)}: the procedure name goes as a service parameter,
// the return-value column is not sent, and finishing the call gives the
// procedure's return value.
TEST_F(ParamsTest, ProcedureCallAndItsReturnValue)
{
    const std::string proc = Unique("padd");
    ASSERT_EQ(Exec(conn_, "create function " + proc +
                              " (a integer, b integer) returns integer language sql as 'select a + b'"),
              0u);
    // Added to the flags already there, so whatever else the statement has set is kept.
    stmt_->flags |= kStmtProcCall | kStmtProcReturn;
    std::snprintf(stmt_->procName, sizeof stmt_->procName, "%s", proc.c_str());
    // Three markers including the return value, although the function takes two arguments.
    stmt_->parsed.markerCount = 3;
    stmt_->paramCount = 3;
    stmt_->paramInfo = ColumnInfoAlloc(3);
    const char *names[3] = {"iiret", "a", "b"};
    for (int i = 0; i < 3; ++i) {
        std::strcpy(stmt_->paramInfo[i].name, i == 0 ? "*B" : "*I");
        stmt_->paramInfo[i].baseColumn = strdup(names[i]);
    }
    // Column 0 stands for the return value and stays NULL. The arguments 2 and 3 are in columns 1
    // and 2, so the call has to give 5; if the columns were shifted by one the sum would differ.
    Dataset *ds = MakeParams({{CTYPE_SLONG, 4}, {CTYPE_SLONG, 4}, {CTYPE_SLONG, 4}}, 1);
    SetValue<int32_t>(ds, 1, 0, 2);
    SetValue<int32_t>(ds, 2, 0, 3);
    Params(ds);
    Types({ParamType{SQL_INTEGER, SQL_C_SLONG, 10, 0, 4}, ParamType{SQL_INTEGER, SQL_C_SLONG, 10, 0, 1},
           ParamType{SQL_INTEGER, SQL_C_SLONG, 10, 0, 1}});
    ASSERT_EQ(Run(0, IIAPI_QT_EXEC_PROCEDURE), 0u) << Dump();
    // The call must still be open after the run, since the return value is fetched through it.
    // IIFinishProcedure reads the value and then closes it.
    ASSERT_NE(stmt_->apiStmt, nullptr);
    int32_t result = 0;
    EXPECT_EQ(IIFinishProcedure(stmt_, &result), 0u) << Dump();
    EXPECT_EQ(result, 5);
    EXPECT_EQ(stmt_->apiStmt, nullptr);
    // TearDown drops only the table, so the function is removed here.
    Exec(conn_, "drop function " + proc);
}

// A failed send closes the statement and keeps the server's message.
TEST_F(ParamsTest, ServerRefusalClosesTheStatement)
{
    ASSERT_EQ(Exec(conn_, "create table " + table_ + " (a integer not null)"), 0u);
    Prepare("insert into " + table_ + " values (?)", 1);
    // The cell is never set and so goes as NULL, which the not null column refuses. The error
    // therefore comes from the server and not from a conversion.
    Params(MakeParams({{CTYPE_SLONG, 4}}, 1));  // NULL
    // Any code but 0 will do; what matters is that the query is closed and the server's message
    // can still be read from the statement.
    EXPECT_NE(Run(0), 0u);
    EXPECT_EQ(stmt_->apiStmt, nullptr);
    EXPECT_FALSE(Errors(stmtHandle_).texts.empty());
}

}  // namespace
}  // namespace agenttest
