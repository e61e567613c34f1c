// Values: the Ingres forms of results (read back as text through
// IIapi_convertData where they are opaque), and the conversions the agent uses.
#include "openapi_support.h"

#include <cstring>

using namespace iitest;

namespace {

// Checks values along two paths. The first runs selects on a live session and compares each
// result's descriptor type and text with what is expected. The second calls IIapi_convertData
// directly through convert(), on buffers built by hand. The last test joins the two, handing the
// descriptor and raw bytes of a fetched value to convert(). Tests that need the server open their
// own Library and Session, while the direct conversions run without either.
struct ValueCase {
    const char *expression;
    IIAPI_DT_ID type;
    // The match is exact, padding included: 'abc' as char(5) must read "abc" and two blanks.
    std::string text;
};

const ValueCase kValues[] = {
    {"cast(123.45 as decimal(5,2))", IIAPI_DEC_TYPE, "123.45"},
    {"cast(-0.5 as decimal(4,2))", IIAPI_DEC_TYPE, "-0.50"},
    {"cast(0 as decimal(3,0))", IIAPI_DEC_TYPE, "0"},
    {"cast(12345678901234567890123 as decimal(30,0))", IIAPI_DEC_TYPE, "12345678901234567890123"},
    {"cast(12.34 as money)", IIAPI_MNY_TYPE, "12.34"},
    {"cast(-5 as money)", IIAPI_MNY_TYPE, "-5.00"},
    {"9223372036854775807", IIAPI_INT_TYPE, "9223372036854775807"},
    {"cast(-7 as smallint)", IIAPI_INT_TYPE, "-7"},
    {"true", IIAPI_BOOL_TYPE, "1"},
    {"date '2024-03-01'", IIAPI_DATE_TYPE, "2024-03-01"},
    {"date '1899-12-31'", IIAPI_DATE_TYPE, "1899-12-31"},
    {"time '14:05:09'", IIAPI_TMWO_TYPE, "14:05:09"},
    {"time '14:05:09.25'", IIAPI_TMWO_TYPE, "14:05:09.250000"},
    {"timetz '14:05:09+01:30'", IIAPI_TMTZ_TYPE, "14:05:09+01:30"},
    {"timestamp '2024-03-01 14:05:09.123456'", IIAPI_TSWO_TYPE, "2024-03-01 14:05:09.123456"},
    {"timestamptz '2024-03-01 14:05:09+00'", IIAPI_TSTZ_TYPE, "2024-03-01 14:05:09.000000+00:00"},
    {"interval '1 day 02:03:04'", IIAPI_INTDS_TYPE, "1 02:03:04"},
    {"interval '-3 hours'", IIAPI_INTDS_TYPE, "-0 03:00:00"},
    {"cast(interval '1 year 2 months' as interval year to month)", IIAPI_INTYM_TYPE, "1-02"},
    // A cast to an Ingres type is that type, as a column of it is.
    {"cast('2024-03-01 14:05:09' as ingresdate)", IIAPI_DTE_TYPE, "01-mar-2024 14:05:09"},
    {"cast('ab' as nvarchar(4))", IIAPI_NVCH_TYPE, "ab"},
    {"cast(-5 as integer1)", IIAPI_INT_TYPE, "-5"},
    {"cast('abc' as char(5))", IIAPI_CHA_TYPE, "abc  "},
    {"cast('abc' as varchar(5))", IIAPI_VCH_TYPE, "abc"},
    {"'00000000-0000-0000-0000-000000000001'::uuid", IIAPI_VCH_TYPE,
     "00000000-0000-0000-0000-000000000001"},
    {"'{\"a\": 1}'::jsonb", IIAPI_LVCH_TYPE, "{\"a\": 1}"},
    {"cast(2.5 as real)", IIAPI_FLT_TYPE, "2.5"},
    // Numbers without a declared precision: decimals in text form, every
    // digit the server computed, never a float.
    {"sum(x) from (values (12345678901234567.01::decimal(20,2)), (0)) v(x)", IIAPI_DEC_TYPE,
     "12345678901234567.01"},
    {"sum(x) from (values (9223372036854775807::bigint), (1)) v(x)", IIAPI_DEC_TYPE, "9223372036854775808"},
    {"2.0 / 3", IIAPI_DEC_TYPE, "0.66666666666666666667"},
    {"-0.99999999999", IIAPI_DEC_TYPE, "-0.99999999999"},
    {"0.00000000004", IIAPI_DEC_TYPE, "0.00000000004"},
    {"1e30::numeric / 7 + 0.1234567890123456789", IIAPI_DEC_TYPE, "142857142857142857142857142857.1234567890123456789"},
};

TEST(OpenApiValues, ResultValuesInTheirIngresForms)
{
    Library lib;
    Session s(lib);
    for (const auto &c : kValues) {
        SCOPED_TRACE(c.expression);
        Rows r = s.singleton(std::string("select ") + c.expression);
        ASSERT_TRUE(r.outcome.ok()) << r.outcome;
        // Asserted, not merely expected, because the next line indexes the descriptors unchecked.
        ASSERT_EQ(r.descriptors.size(), 1u);
        EXPECT_EQ(r.descriptors[0].ds_dataType, c.type);
        EXPECT_EQ(r.rows.at(0).at(0), c.text);
    }
}

// Decimals across precisions and scales, signs, zeros and leading or
// trailing zero digits read as PostgreSQL writes them; NaN has no Ingres
// form.
TEST(OpenApiValues, DecimalsOfEveryPrecisionAndScale)
{
    Library lib;
    Session s(lib);
    // Pairs of precision and scale. They include the smallest shapes, shapes where every digit is
    // a fraction digit (1,1 and 15,15), and wide ones up to 39 digits.
    const int shapes[][2] = {{1, 0}, {1, 1}, {2, 1}, {5, 2}, {9, 0}, {12, 2}, {15, 15},
                             {18, 4}, {20, 7}, {31, 0}, {31, 30}, {38, 10}, {39, 3}};
    for (const auto &shape : shapes) {
        const std::string type =
            "decimal(" + std::to_string(shape[0]) + "," + std::to_string(shape[1]) + ")";
        SCOPED_TRACE(type);
        // The mod keeps the number below 10^precision, odd g are positive and even g negative, and
        // the division by 10^scale places the point. Every fifth g is divided again by 10^(g % 7)
        // to get leading zeros. For decimal(5,2), g = 1 gives 54321 and so 543.21, g = 2 gives
        // 8642 and so -86.42, and g = 5 gives 716.05 / 100000, which rounds to 0.01.
        const std::string value = "cast(mod(g::numeric * 98765432109876543210987654321, power(10::numeric, " +
                                  std::to_string(shape[0]) + ")) * (case when g % 2 = 0 then -1 else 1 end) / "
                                  "power(10::numeric, " + std::to_string(shape[1]) + ") / (case when g % 5 = 0 then "
                                  "power(10::numeric, g % 7) else 1 end) as " + type + ")";
        // Both columns hold the same value: v arrives as a decimal, v::text as the server's own
        // spelling, which serves as the expected text.
        Rows r = s.select("select v, v::text from (select " + value +
                          " as v from generate_series(0, 60) g) x");
        ASSERT_TRUE(r.outcome.ok()) << r.outcome;
        // The series includes both ends, 0 and 60. Without this check a result with no rows would
        // pass the loop below.
        ASSERT_EQ(r.rows.size(), 61u);
        EXPECT_EQ(r.descriptors[0].ds_dataType, IIAPI_DEC_TYPE);
        for (const Row &row : r.rows)
            EXPECT_EQ(row.at(0), row.at(1));
    }
    // The exact state matters: a statement refused because an earlier error had aborted the
    // transaction would fail too, but with a different state.
    for (const char *notANumber : {"'NaN'::numeric(5,2)", "'NaN'::numeric", "'Infinity'::numeric"}) {
        Rows nan = s.select(std::string("select ") + notANumber);
        EXPECT_EQ(nan.outcome.sqlstate, "22003") << notANumber << ": " << nan.outcome;
    }
}

// Ingres dates and timestamps have the years 1 to 9999: a value outside them
// is an error of its row (22008), delivered after the rows before it; the
// rows after it follow.
TEST(OpenApiValues, DatesOutsideTheIngresYearsFailTheirRow)
{
    Library lib;
    Session s(lib);
    // Rows 2 and 5 fail on the date and row 3 on the timestamp, while row 4 holds the first and
    // last values that must still pass. The order by fixes which rows stand before and after each
    // failure.
    ASSERT_TRUE(s.prepare("DT1", "select k, d, ts from (values (1, date '2024-03-15', timestamp '2024-03-15 10:00'), "
                                 "(2, date '0044-03-15 BC', timestamp '2024-03-15 10:00'), "
                                 "(3, date '9999-12-31', timestamp '10000-01-01 00:00'), "
                                 "(4, date '0001-01-01', timestamp '9999-12-31 23:59:59'), "
                                 "(5, 'infinity', timestamp '2024-03-15 10:00')) v(k, d, ts) order by k")
                    .ok());
    II_PTR stmt = nullptr;
    ASSERT_TRUE(s.query(IIAPI_QT_OPEN, "DT1 for readonly", true, &stmt).ok());
    // The cursor's name goes as a service parameter after the open and before the first fetch.
    ASSERT_TRUE(s.sendParams(stmt, {serviceParam("CNDT1")}).ok());
    std::vector<std::string> seen;
    // Each failing row ends one fetchAll, and the next call goes on with the same statement. The
    // expected run is: row 1 then an error, an error alone, row 4 then an error, and a clean end.
    // The limit of 10 stops the loop if the error were to repeat for ever.
    for (int call = 0; call < 10; ++call) {
        Rows r = s.fetchAll(stmt, 10);
        // Rows are recorded before the state, since they were delivered ahead of the row that
        // failed.
        for (const Row &row : r.rows)
            seen.push_back(*row.at(0) + " " + *row.at(1) + " " + *row.at(2));
        if (r.outcome.ok())
            break;
        seen.push_back(r.outcome.sqlstate);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1 2024-03-15 2024-03-15 10:00:00.000000", "22008", "22008",
                                              "4 0001-01-01 9999-12-31 23:59:59.000000", "22008"}));
    s.close(stmt);
}

TEST(OpenApiValues, IngresDateColumnsReadAsIngresDates)
{
    Library lib;
    std::string t = uniqueName("oa_dates");
    // Locals are destroyed in reverse order, so the session ends before this object does and the
    // library outlives both. Dropping a table waits for any transaction that still holds a lock on
    // it.
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (d ingresdate, n nchar(4))").ok());
    ASSERT_TRUE(s.exec("insert into " + t + " values ('2024-03-01 14:05:09', 'ab'), "
                       "('2024-12-25', 'cd')").ok());
    Rows r = s.select("select d, n from " + t + " order by d");
    ASSERT_TRUE(r.outcome.ok()) << r.outcome;
    EXPECT_EQ(r.descriptors[0].ds_dataType, IIAPI_DTE_TYPE);
    EXPECT_EQ(r.rows.at(0).at(0), "01-mar-2024 14:05:09");
    EXPECT_EQ(r.rows.at(1).at(0), "25-dec-2024");  // a date without time shows none
    // nchar is blank-padded to its declared length, unlike the nvarchar in the table above.
    EXPECT_EQ(r.rows.at(0).at(1), "ab  ");
}

// Runs one conversion and returns its status. Precision and scale go into both descriptors, so one
// pair serves a decimal on either side. After an error only the status is meaningful, not the
// contents of out.
IIAPI_STATUS convert(IIAPI_DT_ID from, const void *value, uint16_t length, IIAPI_DT_ID to,
                     uint16_t toLength, std::string *out, int16_t precision = 0, int16_t scale = 0)
{
    IIAPI_CONVERTPARM cv{};
    cv.cv_srcDesc.ds_dataType = from;
    cv.cv_srcDesc.ds_length = length;
    cv.cv_srcDesc.ds_precision = precision;
    cv.cv_srcDesc.ds_scale = scale;
    cv.cv_srcValue = IIAPI_DATAVALUE{FALSE, length, const_cast<void *>(value)};
    // The buffer must have its full size before data() is taken below, because assign may
    // reallocate it and the conversion writes straight into it.
    out->assign(toLength, '\0');
    cv.cv_dstDesc.ds_dataType = to;
    cv.cv_dstDesc.ds_length = toLength;
    cv.cv_dstDesc.ds_precision = precision;
    cv.cv_dstDesc.ds_scale = scale;
    cv.cv_dstValue.dv_value = out->data();
    IIapi_convertData(&cv);
    // Cuts the buffer to the length the call reported, which lets callers check the size of
    // varying-length results.
    out->resize(cv.cv_dstValue.dv_length);
    return cv.cv_status;
}

TEST(OpenApiValues, ConversionsTheAgentUses)
{
    std::string out;
    // Character text into national text (IIValue2Wide) and back.
    std::string cha = "h\xc3\xa9!";
    ASSERT_EQ(convert(IIAPI_CHA_TYPE, cha.data(), 4, IIAPI_NVCH_TYPE, 12, &out), IIAPI_ST_SUCCESS);
    // A two-byte count followed by three UTF-16 units: the four source bytes hold three
    // characters. On a little-endian host, byte 0 is the low byte of the count and byte 4 that of
    // the second unit.
    ASSERT_EQ(out.size(), 2u + 3 * 2);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(static_cast<unsigned char>(out[4]), 0xe9);
    std::u16string wide = u"h\u00e9!";
    ASSERT_EQ(convert(IIAPI_NCHA_TYPE, wide.data(), 6, IIAPI_CHA_TYPE, 8, &out), IIAPI_ST_SUCCESS);
    EXPECT_EQ(out, "h\xc3\xa9!    ");
    // The text needs four bytes in UTF-8, so three are refused, not filled with a cut character.
    EXPECT_EQ(convert(IIAPI_NCHA_TYPE, wide.data(), 6, IIAPI_CHA_TYPE, 3, &out), IIAPI_ST_ERROR);
    // Money into a float.
    int64_t cents = 1234;
    // The money source is an eight-byte integer count of cents, so 1234 becomes 12.34.
    ASSERT_EQ(convert(IIAPI_MNY_TYPE, &cents, 8, IIAPI_FLT_TYPE, 8, &out), IIAPI_ST_SUCCESS);
    double d;
    std::memcpy(&d, out.data(), 8);
    EXPECT_DOUBLE_EQ(d, 12.34);
    // An 8-byte integer into text, blank-padded.
    int64_t big = -1234567890123LL;
    ASSERT_EQ(convert(IIAPI_INT_TYPE, &big, 8, IIAPI_CHA_TYPE, 64, &out), IIAPI_ST_SUCCESS);
    // The number takes 14 characters, so the fifteenth is the first blank of the padding.
    EXPECT_EQ(out.substr(0, 15), "-1234567890123 ");
    EXPECT_EQ(out.size(), 64u);
    // Text into a decimal and back.
    std::string text = "-12.5";
    // Six packed digits and a sign take seven half-bytes, hence a length of 4.
    ASSERT_EQ(convert(IIAPI_CHA_TYPE, text.data(), 5, IIAPI_DEC_TYPE, 4, &out, 6, 2), IIAPI_ST_SUCCESS);
    std::string back;
    ASSERT_EQ(convert(IIAPI_DEC_TYPE, out.data(), 4, IIAPI_CHA_TYPE, 10, &back, 6, 2), IIAPI_ST_SUCCESS);
    EXPECT_EQ(back, "-12.50    ");
    text = "12345.678";
    // Five digits stand before the point, where decimal(6,2) has room for four.
    EXPECT_EQ(convert(IIAPI_CHA_TYPE, text.data(), 9, IIAPI_DEC_TYPE, 4, &out, 6, 2), IIAPI_ST_ERROR);
    // A NULL converts to NULL; an unsupported pair is an error.
    IIAPI_CONVERTPARM cv{};
    cv.cv_srcDesc.ds_dataType = IIAPI_INT_TYPE;
    // Filled in by hand because convert() passes a source that is not null. The source pointer
    // stays null here, so the flag has to be honoured before any value is read.
    cv.cv_srcValue.dv_null = TRUE;
    char buf[8];
    cv.cv_dstDesc.ds_dataType = IIAPI_CHA_TYPE;
    cv.cv_dstDesc.ds_length = 8;
    cv.cv_dstValue.dv_value = buf;
    IIapi_convertData(&cv);
    EXPECT_EQ(cv.cv_status, IIAPI_ST_SUCCESS);
    EXPECT_TRUE(cv.cv_dstValue.dv_null);
    int32_t four = 4;
    EXPECT_EQ(convert(IIAPI_INT_TYPE, &four, 4, IIAPI_DATE_TYPE, 4, &out), IIAPI_ST_ERROR);
}

// The fields of dates, times and timestamps without a zone, the numbers
// their text shows; any other source, or too short a destination, fails (the
// agent then reads the text).
TEST(OpenApiValues, DateTimeFieldsAsTheirTextShowsThem)
{
    Library lib;
    Session s(lib);
    struct Case {
        const char *expression;
        IIAPI_DTPARTS parts;
    };
    // Fractions are in nanoseconds, so .000001 is 1000. A date has zero time fields and a time
    // zero date fields, and 24:00:00 keeps hour 24 instead of wrapping to 0.
    const Case cases[] = {
        {"timestamp '2024-03-01 14:05:09.123456'", {2024, 3, 1, 14, 5, 9, 123456000}},
        {"timestamp '0001-01-01 00:00:00'", {1, 1, 1, 0, 0, 0, 0}},
        {"timestamp '9999-12-31 23:59:59.999999'", {9999, 12, 31, 23, 59, 59, 999999000}},
        {"timestamp '2000-02-29 12:00:00.000001'", {2000, 2, 29, 12, 0, 0, 1000}},
        {"date '1899-12-31'", {1899, 12, 31, 0, 0, 0, 0}},
        {"time '14:05:09.25'", {0, 0, 0, 14, 5, 9, 250000000}},
        {"time '24:00:00'", {0, 0, 0, 24, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expression);
        Rows r = s.singleton(std::string("select ") + c.expression);
        ASSERT_TRUE(r.outcome.ok()) << r.outcome;
        ASSERT_TRUE(r.bytes.at(0).at(0).has_value());
        const IIAPI_DESCRIPTOR &d = r.descriptors.at(0);
        // The raw bytes as fetched, not the text in r.rows, since the conversion must start from
        // the value in its own type.
        const std::string &bytes = *r.bytes[0][0];
        std::string out;
        ASSERT_EQ(convert(d.ds_dataType, bytes.data(), static_cast<uint16_t>(bytes.size()), IIAPI_DTPARTS_TYPE,
                          sizeof(IIAPI_DTPARTS), &out),
                  IIAPI_ST_SUCCESS);
        ASSERT_EQ(out.size(), sizeof(IIAPI_DTPARTS));
        IIAPI_DTPARTS p;
        std::memcpy(&p, out.data(), sizeof p);
        // Compared field by field, so padding bytes in the structure cannot matter.
        EXPECT_EQ(p.dp_year, c.parts.dp_year);
        EXPECT_EQ(p.dp_month, c.parts.dp_month);
        EXPECT_EQ(p.dp_day, c.parts.dp_day);
        EXPECT_EQ(p.dp_hour, c.parts.dp_hour);
        EXPECT_EQ(p.dp_minute, c.parts.dp_minute);
        EXPECT_EQ(p.dp_second, c.parts.dp_second);
        EXPECT_EQ(p.dp_nanosecond, c.parts.dp_nanosecond);
        // The same input has just succeeded, so the one missing byte is the only reason to fail.
        EXPECT_EQ(convert(d.ds_dataType, bytes.data(), static_cast<uint16_t>(bytes.size()), IIAPI_DTPARTS_TYPE,
                          sizeof(IIAPI_DTPARTS) - 1, &out),
                  IIAPI_ST_ERROR);
    }
    std::string out;
    int64_t micros = 0;
    int32_t four = 4;
    EXPECT_EQ(convert(IIAPI_INT_TYPE, &four, 4, IIAPI_DTPARTS_TYPE, sizeof(IIAPI_DTPARTS), &out), IIAPI_ST_ERROR);
    char zoned[12] = {};
    EXPECT_EQ(convert(IIAPI_TSTZ_TYPE, zoned, 12, IIAPI_DTPARTS_TYPE, sizeof(IIAPI_DTPARTS), &out), IIAPI_ST_ERROR);
    // A time of 100 hours has no plain text form.
    micros = 100LL * 3600 * 1000000;
    EXPECT_EQ(convert(IIAPI_TMWO_TYPE, &micros, 8, IIAPI_DTPARTS_TYPE, sizeof(IIAPI_DTPARTS), &out), IIAPI_ST_ERROR);
}

}  // namespace
