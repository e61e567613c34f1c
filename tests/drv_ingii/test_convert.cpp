// Result descriptions and value conversion with real values of the server:
// each expression is described, fetched and put into a dataset cell the way
// the agent's fetch does it.
#include "agent_fixture.h"

#include "drv_ingii/convert.h"
#include "drv_ingii/descriptors.h"
#include "drv_ingii/oneshot.h"
#include "drv_ingii/session.h"
#include "drv_ingii/statement.h"
#include "shared/column_info.h"
#include "shared/dataset.h"
#include "shared/form.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace agenttest {
namespace {

class Convert : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        conn = Connect();
        ASSERT_EQ(ING_AllocStmt(conn, &stmt), 0u);
    }
    void TearDown() override
    {
        Clear();
        ING_FreeStmt(stmt);
        AgentTest::TearDown();
    }
    void Clear()
    {
        ColumnInfoFree(cols, count);
        cols = nullptr;
        count = 0;
        DatasetFree(&ds);
    }

    // Describes and fetches the one row of `sql` into `ds`.
    void Fetch(const std::string &sql)
    {
        Clear();
        AgentConn *c = ConnOf(conn);
        AgentStmt *s = AgentFindStmt(stmt);
        IIAPI_QUERYPARM q{};
        q.qy_connHandle = c->apiConn;
        q.qy_queryType = IIAPI_QT_QUERY;
        q.qy_queryText = const_cast<char *>(sql.c_str());
        q.qy_tranHandle = c->apiTran;
        IIapi_query(&q);
        ASSERT_EQ(IIWait(&q.qy_genParm, &s->errors), 0u) << sql;
        c->apiTran = q.qy_tranHandle;
        IIAPI_GETDESCRPARM d{};
        ASSERT_EQ(IIGetDescriptor(&d, q.qy_stmtHandle, &s->errors), 0u);
        ASSERT_EQ(IIDescr2ColumnInfo(s, IIAPI_QT_QUERY, &d, &cols, &count), 0u);
        ASSERT_EQ(DatasetFromColumnInfo(cols, count, 1, &ds), 0u);
        std::vector<std::unique_ptr<char[]>> buffers;
        std::vector<IIAPI_DATAVALUE> values(count);
        for (uint16_t i = 0; i < count; ++i) {
            buffers.emplace_back(new char[d.gd_descriptor[i].ds_length + 1u]);
            values[i].dv_value = buffers.back().get();
        }
        IIAPI_GETCOLPARM g{};
        g.gc_stmtHandle = q.qy_stmtHandle;
        g.gc_rowCount = 1;
        g.gc_columnCount = static_cast<int16_t>(count);
        g.gc_columnData = values.data();
        IIapi_getColumns(&g);
        ASSERT_EQ(IIWait(&g.gc_genParm, &s->errors), 0u);
        for (uint16_t i = 0; i < count; ++i)
            ASSERT_EQ(IIValue2Coldata(s, &d.gd_descriptor[i], &values[i], &ds.columns[i], 0), 0u);
        ds.rowsInUse = 1;
        IIClose(q.qy_stmtHandle, nullptr);
    }

    const uint8_t *Cell(uint16_t i) { return DatasetCell(ds.columns[i], 0); }
    bool Null(uint16_t i) { return ds.columns[i].indicators[0] == kIndNull; }
    std::string Text(uint16_t i) { return reinterpret_cast<const char *>(Cell(i)); }
    template <class T>
    T Number(uint16_t i)
    {
        T v;
        std::memcpy(&v, Cell(i), sizeof v);
        return v;
    }
    std::vector<uint16_t> Fields(uint16_t i, size_t n)
    {
        std::vector<uint16_t> f(n);
        std::memcpy(f.data(), Cell(i), n * 2);
        return f;
    }

    uint32_t conn = 0, stmt = 0;
    ColumnInfo *cols = nullptr;
    uint16_t count = 0;
    Dataset ds{};
};

// Windows-1252 and UTF-8 either way, whatever the driver.
TEST(NarrowServerText, CodePageAndUtf8Conversions)
{
    const struct {
        std::string utf8, page;
    } both[] = {
        {"abc", "abc"},
        {"ab\xC3\xA7", "ab\xE7"},
        {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xFC\xDF" "e"},
        {"\xE2\x82\xAC" "uro", "\x80uro"},
        {"\xC5\xB8\xC2\x81\xC3\xBF", "\x9F\x81\xFF"},  // U+0178, an undefined byte, U+00FF
        {"", ""},
    };
    for (const auto &c : both) {
        SCOPED_TRACE(c.utf8);
        char out[32] = {};
        EXPECT_EQ(std::string(out, IICodePageToUtf8(c.page.data(), c.page.size(), out)), c.utf8);
        EXPECT_EQ(std::string(out, IIUtf8ToCodePage(c.utf8.data(), c.utf8.size(), out, sizeof out)), c.page);
    }
    // What the page lacks, and broken server text, becomes '?': one for
    // each part of a broken sequence that could have begun a character.
    const struct {
        std::string utf8, page;
    } lossy[] = {
        {"\xCE\xA9mega", "?mega"},              // U+03A9
        {"\xF0\x9F\x98\x80!", "?!"},            // beyond 16 bits: one character
        {"\xED\xA0\x80\xED\xB0\x80", "??????"},  // encoded surrogates
        {"a\xC3", "a?"},                        // cut short
        {"\xE2\x82" "a", "?a"},
        {"\xC3" "a", "?a"},
        {"\x80\xBF", "??"},                     // stray continuation bytes
        {"\xC0\xAF\xE0\x80\xAF", "?????"},       // overlong forms
        {"\xF8\x88\x80\x80\x80", "?????"},       // no such lead byte
    };
    for (const auto &c : lossy) {
        SCOPED_TRACE(c.utf8);
        char out[32] = {};
        EXPECT_EQ(std::string(out, IIUtf8ToCodePage(c.utf8.data(), c.utf8.size(), out, sizeof out)), c.page);
    }
    // Every byte of the page survives the round trip, in place too.
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[static_cast<size_t>(i)] = static_cast<char>(i);
    std::string utf8(3 * all.size(), '\0');
    utf8.resize(IICodePageToUtf8(all.data(), all.size(), utf8.data()));
    utf8.resize(IIUtf8ToCodePage(utf8.data(), utf8.size(), utf8.data(), utf8.size()));
    EXPECT_EQ(utf8, all);
    // A full destination stops on a whole character.
    char two[2] = {};
    EXPECT_EQ(IIUtf8ToCodePage("\xC3\xA7\xC3\xA7\xC3\xA7", 6, two, 2), 2u);
    EXPECT_EQ(std::string(two, 2), "\xE7\xE7");
}

// The narrow text of the driver to and from the session's UTF-8: converted
// in the ANSI driver, passed as it is in the Unicode driver.
TEST(NarrowServerText, FollowsTheDriverForm)
{
    const bool ansi = !ThisDriverForm().unicode;
    EXPECT_EQ(IINarrowIsCodePage(), ansi);
    const std::string narrow = ansi ? "\x80 \xE7" : "\xE2\x82\xAC \xC3\xA7";
    const std::string server = "\xE2\x82\xAC \xC3\xA7";
    EXPECT_EQ(IIServerTextLength(narrow.data(), narrow.size()), server.size());
    size_t n = 0;
    char *text = IIToServerText(narrow.data(), narrow.size(), &n);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, n), server);
    EXPECT_EQ(text[n], '\0');
    // Back in place, cut to the room given.
    EXPECT_EQ(std::string(text, IIFromServerText(text, n, text, n)), narrow);
    std::free(text);
    char small[3] = {};
    EXPECT_EQ(IIFromServerText(server.data(), server.size(), small, sizeof small), 3u);
    EXPECT_EQ(std::string(small, 3), narrow.substr(0, 3));
}

// Narrow text results stay server text, UTF-8, in both drivers: the
// application's form is made where the value leaves the driver, so that a
// wide buffer gets every character.
TEST_F(Convert, NarrowTextResultsAreServerText)
{
    const std::string table = Unique("agent_narrow");
    ASSERT_EQ(Exec(conn, "CREATE TABLE " + table + " (c char(8), v varchar(20))"), 0u);
    ASSERT_EQ(Exec(conn, "INSERT INTO " + table + " VALUES (U&'\\00E7\\20AC', U&'Gr\\00FC\\00DFe \\03A9\\4E2D')"), 0u);
    Fetch("SELECT c, v FROM " + table);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(Text(0), "\xC3\xA7\xE2\x82\xAC      ");
    EXPECT_EQ(Text(1), "Gr\xC3\xBC\xC3\x9F" "e \xCE\xA9\xE4\xB8\xAD");
    EXPECT_EQ(Exec(conn, "DROP TABLE " + table), 0u);
}

TEST_F(Convert, Numbers)
{
    Fetch("SELECT 7::int2, -70000::int4, 9000000000::int8, 1.5::float4, 2.25::float8, "
          "123.45::numeric(5,2), 12.34::money, true");
    ASSERT_EQ(count, 8u);
    EXPECT_EQ(cols[0].sqlType, SQL_SMALLINT);
    EXPECT_EQ(Number<int16_t>(0), 7);
    EXPECT_EQ(cols[1].sqlType, SQL_INTEGER);
    EXPECT_EQ(Number<int32_t>(1), -70000);
    EXPECT_EQ(cols[2].sqlType, SQL_BIGINT);
    EXPECT_EQ(cols[2].datasetType, uint32_t{CTYPE_VCHR2});
    uint16_t n = Number<uint16_t>(2);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(Cell(2)) + 2, n), "9000000000");
    EXPECT_EQ(cols[3].sqlType, SQL_REAL);
    EXPECT_EQ(Number<float>(3), 1.5f);
    EXPECT_EQ(cols[4].sqlType, SQL_DOUBLE);
    EXPECT_EQ(Number<double>(4), 2.25);
    EXPECT_EQ(cols[5].sqlType, SQL_DECIMAL);
    EXPECT_EQ(cols[5].columnSize, 5u);
    EXPECT_EQ(cols[5].decimalDigits, 2);
    EXPECT_EQ(Text(5), "123.45");
    EXPECT_EQ(cols[6].sqlType, SQL_DECIMAL);
    EXPECT_EQ(cols[6].datasetType, uint32_t{CTYPE_VCHR2});  // money as its exact text
    n = Number<uint16_t>(6);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(Cell(6)) + 2, n), "12.34");
    EXPECT_EQ(cols[7].sqlType, SQL_BIT);
    EXPECT_EQ(Cell(7)[0], 1);
}

TEST_F(Convert, CharactersAndBytes)
{
    Fetch("SELECT 'abc'::char(10), 'xyz'::varchar(20), cast(x'010203' as varbyte(3)), NULL::varchar(5)");
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(cols[0].sqlType, SQL_CHAR);
    EXPECT_EQ(Text(0), "abc       ") << "fixed-length values keep their blanks";
    EXPECT_EQ(cols[1].sqlType, SQL_VARCHAR);
    EXPECT_EQ(Text(1), "xyz");
    EXPECT_EQ(cols[2].sqlType, SQL_VARBINARY);
    EXPECT_EQ(Number<uint32_t>(2), 3u);
    EXPECT_EQ(std::memcmp(Cell(2) + 4, "\x01\x02\x03", 3), 0);
    EXPECT_TRUE(Null(3));
    EXPECT_EQ(cols[3].nullable, 1u);

    ConnOf(conn)->options.trimTrailingBlanks = 1;
    Fetch("SELECT 'abc'::char(10)");
    EXPECT_EQ(Text(0), "abc");
}

TEST_F(Convert, DatesAndTimes)
{
    const std::string table = Unique("agent_dates");
    ASSERT_EQ(Exec(conn, "CREATE TABLE " + table + " (d ingresdate, e ingresdate)"), 0u);
    ASSERT_EQ(Exec(conn, "INSERT INTO " + table + " VALUES (date('2024_03_01 14:05:09'), NULL)"), 0u);
    Fetch("SELECT '2024-03-01'::date, '14:05:09'::time, '2024-03-01 14:05:09.123456'::timestamp, d, e, "
          "'2024-03-01 14:05:09'::timestamp(0) FROM " +
          table);
    ASSERT_EQ(count, 6u);
    EXPECT_EQ(cols[0].sqlType, 9);
    EXPECT_EQ(Fields(0, 3), (std::vector<uint16_t>{2024, 3, 1}));
    EXPECT_EQ(cols[1].sqlType, 10);
    EXPECT_EQ(Fields(1, 3), (std::vector<uint16_t>{14, 5, 9}));
    EXPECT_EQ(cols[2].sqlType, 11);
    EXPECT_EQ(Fields(2, 6), (std::vector<uint16_t>{2024, 3, 1, 14, 5, 9}));
    // Microseconds of the server as the billionths of the ODBC timestamp,
    // and the column described with its six fractional digits.
    uint32_t fraction;
    std::memcpy(&fraction, Cell(2) + 12, 4);
    EXPECT_EQ(fraction, 123456000u);
    EXPECT_EQ(cols[2].decimalDigits, 6);
    EXPECT_EQ(cols[2].columnSize, 26u);
    EXPECT_EQ(cols[2].displaySize, 26u);
    EXPECT_EQ(cols[3].ingresType, IIAPI_DTE_TYPE);
    EXPECT_EQ(Fields(3, 6), (std::vector<uint16_t>{2024, 3, 1, 14, 5, 9}));
    EXPECT_EQ(cols[3].decimalDigits, 0);
    EXPECT_TRUE(Null(4));
    // Whole seconds: no fractional digits.
    EXPECT_EQ(cols[5].sqlType, 11);
    EXPECT_EQ(cols[5].decimalDigits, 0);
    EXPECT_EQ(cols[5].columnSize, 19u);
    std::memcpy(&fraction, Cell(5) + 12, 4);
    EXPECT_EQ(fraction, 0u);
    EXPECT_EQ(Exec(conn, "DROP TABLE " + table), 0u);
}

// Decimals go into their cells from their packed digits without OpenAPI's
// text rendering; the cells must hold exactly that rendering, across
// precisions, scales and signs.
TEST(ConvertCells, MatchTheRendering)
{
    const auto cellOf = [](uint32_t ctype, uint32_t width, const IIAPI_DESCRIPTOR &d, IIAPI_DATAVALUE v) {
        std::vector<uint8_t> data(width, 0xAB);
        uint16_t indicator = 0;
        Coldata column{ctype, width, &indicator, data.data()};
        EXPECT_EQ(IIValue2Coldata(nullptr, &d, &v, &column, 0), 0u);
        return data;
    };
    const auto rendered = [](const IIAPI_DESCRIPTOR &d, IIAPI_DATAVALUE v) {
        char *text = nullptr;
        EXPECT_EQ(IIValue2String(&d, &v, &text), 0u);
        std::string out(text ? text : "");
        std::free(text);
        return out;
    };
    // Decimals: packed digits with the sign in the last nibble.
    uint64_t seed = 12345;
    for (int precision = 1; precision <= 39; ++precision)
        for (int scale : {0, 1, 2, precision / 2, precision}) {
            if (scale > precision)
                continue;
            for (int k = 0; k < 12; ++k) {
                const int bytes = precision / 2 + 1;
                uint8_t packed[20] = {};
                for (int i = 0; i < bytes * 2 - 1; ++i) {
                    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                    const int digit = k < 2 ? 0 : k < 6 && i < precision ? 0 : static_cast<int>(seed >> 60) % 10;
                    packed[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
                }
                packed[bytes - 1] |= (k % 2) ? 0x0D : (k % 3 ? 0x0C : 0x0B);
                IIAPI_DESCRIPTOR d{};
                d.ds_dataType = IIAPI_DEC_TYPE;
                d.ds_length = static_cast<uint16_t>(bytes);
                d.ds_precision = static_cast<int16_t>(precision);
                d.ds_scale = static_cast<int16_t>(scale);
                const IIAPI_DATAVALUE v{FALSE, static_cast<uint16_t>(bytes), packed};
                std::string text = rendered(d, v);
                text.erase(text.find_last_not_of(' ') + 1);
                for (uint32_t width : {64u, 6u}) {
                    std::vector<uint8_t> cell = cellOf(CTYPE_VCHR, width, d, v);
                    EXPECT_EQ(reinterpret_cast<const char *>(cell.data()), text.substr(0, width - 1))
                        << precision << "," << scale;
                }
            }
        }
}

// National characters in narrow cells (a client that is not a Unicode
// client) become server text, UTF-8, like other narrow text: a fixed-length
// value keeps its blanks, a character beyond 16 bits (a surrogate pair)
// becomes one sequence, and the cell holds three bytes a character.
TEST_F(Convert, NationalCharactersAsNarrowText)
{
    const bool ansi = !ThisDriverForm().unicode;
    const std::string table = Unique("agent_national");
    ASSERT_EQ(Exec(conn, "CREATE TABLE " + table + " (n nchar(6), v nvarchar(20))"), 0u);
    ASSERT_EQ(Exec(conn, "INSERT INTO " + table +
                             " VALUES (U&'Gr\\00FC\\00DFe', U&'\\03A9mega \\20ACuro \\00F1 \\+01F600')"),
              0u);
    Fetch("SELECT n, v FROM " + table);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(cols[0].sqlType, SQL_CHAR);
    EXPECT_EQ(cols[0].datasetType, uint32_t{CTYPE_VCHR});
    EXPECT_EQ(cols[1].sqlType, SQL_VARCHAR);
    EXPECT_EQ(Text(0), "Gr\xC3\xBC\xC3\x9F" "e ");
    EXPECT_EQ(Text(1), "\xCE\xA9mega \xE2\x82\xACuro \xC3\xB1 \xF0\x9F\x98\x80");
    EXPECT_EQ(Exec(conn, "DROP TABLE " + table), 0u);

    // The conversion of national text on its own: blank-padded to the
    // destination, a failure when it does not fit.
    const std::u16string units = ansi ? u"Grüße€" : u"Grüß";
    const std::string expected = ansi ? "Gr\xFC\xDF" "e\x80  " : "Grüß  ";
    char out[9] = {};
    ASSERT_EQ(IINchar2Char(static_cast<uint32_t>(units.size() * 2), units.data(), 8, out), 0u);
    EXPECT_EQ(std::string(out, 8), expected);
    EXPECT_NE(IINchar2Char(static_cast<uint32_t>(units.size() * 2), units.data(), 5, out), 0u);

    // A counted value (long nvarchar segments) likewise, terminated.
    const char16_t counted[] = {4, u'\u03A9', u'\u20AC', u'\u00F1', u'x'};
    char text[16] = {};
    ASSERT_EQ(IINvarchar2Varchar(sizeof counted, counted, sizeof text, text), 0u);
    EXPECT_STREQ(text, ansi ? "?\x80\xF1x" : "Ω€ñx");

    // Text sent to the server stays in the session's character set.
    char *session = IIUtf8ToSessionText("Ωmega €");
    ASSERT_NE(session, nullptr);
    EXPECT_STREQ(session, "Ωmega €");
    std::free(session);
}

TEST_F(Convert, ValuesAsText)
{
    AgentConn *c = ConnOf(conn);
    SelectRow row;
    ASSERT_EQ(IISelectRow(&c->apiConn, &c->apiTran,
                          "SELECT 42::int2, 1.5::float8, 123.45::numeric(6,2), 'v'::varchar(4), "
                          "'2024-03-01 14:05:09'::timestamp, NULL::int4",
                          &row, &c->errors),
              0u);
    ASSERT_EQ(row.count, 6u);
    EXPECT_STREQ(row.texts[0], "42");
    EXPECT_STREQ(row.texts[1], "1.500000");
    EXPECT_EQ(std::string(row.texts[2]).substr(0, 6), "123.45");
    EXPECT_STREQ(row.texts[3], "v");
    EXPECT_EQ(std::string(row.texts[4]).substr(0, 19), "2024-03-01 14:05:09");
    EXPECT_EQ(row.texts[5], nullptr);
}

TEST_F(Convert, UnnamedColumnsAndDescriptions)
{
    IIAPI_GETDESCRPARM d{};
    IIAPI_DESCRIPTOR descr[3] = {};
    descr[0] = IIAPI_DESCRIPTOR{IIAPI_VCH_TYPE, TRUE, 22, 0, 0, 0, nullptr};
    descr[1] = IIAPI_DESCRIPTOR{IIAPI_NCHA_TYPE, FALSE, 20, 0, 0, 0, const_cast<char *>("n")};
    descr[2] = IIAPI_DESCRIPTOR{IIAPI_INT_TYPE, FALSE, 8, 0, 0, 0, const_cast<char *>("big")};
    d.gd_descriptorCount = 3;
    d.gd_descriptor = descr;
    AgentStmt *s = AgentFindStmt(stmt);
    ASSERT_EQ(IIDescr2ColumnInfo(s, IIAPI_QT_QUERY, &d, &cols, &count), 0u);
    ASSERT_EQ(count, 3u);
    EXPECT_STREQ(cols[0].name, "(unknown)");
    EXPECT_EQ(cols[0].baseColumn, nullptr);
    EXPECT_EQ(cols[0].sqlType, SQL_VARCHAR);
    EXPECT_EQ(cols[0].columnSize, 5u) << "20 bytes of UTF-8 hold 5 characters for sure";
    EXPECT_EQ(cols[0].datasetLength, 20u);
    EXPECT_EQ(cols[0].datasetType, uint32_t{CTYPE_VCHR});
    EXPECT_EQ(cols[0].nullable, 1u);
    EXPECT_EQ(cols[1].sqlType, SQL_CHAR) << "not a Unicode client";
    EXPECT_EQ(cols[1].columnSize, 10u);
    EXPECT_EQ(cols[2].sqlType, SQL_BIGINT);
    Clear();

    s->conn->unicodeClient = 1;
    s->conn->options.jet = 1;
    ASSERT_EQ(IIDescr2ColumnInfo(s, IIAPI_QT_QUERY, &d, &cols, &count), 0u);
    EXPECT_EQ(cols[1].sqlType, SQL_WCHAR);
    EXPECT_EQ(cols[1].datasetType, uint32_t{CTYPE_WVCHR});
    EXPECT_EQ(cols[2].sqlType, SQL_NUMERIC);
    Clear();

    s->flags |= kStmtProcReturn;
    ASSERT_EQ(IIDescr2ColumnInfo(s, IIAPI_QT_EXEC_PROCEDURE, &d, &cols, &count), 0u);
    ASSERT_EQ(count, 4u);
    EXPECT_STREQ(cols[0].name, "iiret");
    EXPECT_EQ(cols[0].sqlType, SQL_INTEGER);
    Clear();
    ASSERT_EQ(IIDescr2ColumnInfo(s, IIAPI_QT_OPEN, &d, &cols, &count), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(cols, nullptr);
}

}  // namespace
}  // namespace agenttest
