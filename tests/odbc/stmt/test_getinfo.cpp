// SQLGetInfo and SQLGetFunctions of the core over the fake operation table:
// the core's own answers, the caches, the writers and the refusals.
#include "../core_fixture.h"

#include "odbc/stmt/getfunctions.h"
#include "odbc/stmt/getinfo.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>

namespace vnxtest {
namespace {

// Tests drive the information calls of the core through a connection handle and compare values,
// reported lengths, SQLSTATEs and how often the fake operation table was asked. Ask picks the
// narrow or wide entry point at build time, and Text and Number wrap it with checks on the return
// code and length. The fake table holds the scripted answers, keyed by a kind prefix ORed with the
// information type, and its call counter shows whether a cache or the layer answered. Scripting
// must therefore come before the first question, because a cached answer hides later changes until
// the caches are reset. The second fixture covers the function lists, which are read on an
// unconnected handle.
class GetInfo : public CoreTest {
protected:
    // The form of the driver under test: SQLGetInfoW in the Unicode build.
    SQLRETURN Ask(SQLHDBC dbc, SQLUSMALLINT type, void *value, SQLSMALLINT size, SQLSMALLINT *length)
    {
#if VNX_UNICODE
        return SQLGetInfoW(dbc, type, value, size, length);
#else
        return SQLGetInfo(dbc, type, value, size, length);
#endif
    }

    std::string Text(SQLHDBC dbc, SQLUSMALLINT type, SQLRETURN expected = SQL_SUCCESS)
    {
        // Zeroed so that the text scans below still find an end if the call writes nothing.
        char buffer[512] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(Ask(dbc, type, buffer, sizeof buffer, &length), expected) << type;
#if VNX_UNICODE
        std::string out;
        for (auto *p = reinterpret_cast<const SQLWCHAR *>(buffer); *p; ++p)
            out += static_cast<char>(*p);
        // The wide form reports bytes without the terminator, so "INGRES" must give 12, while the
        // narrow form below gives 6.
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(out.size() * 2));
        return out;
#else
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(buffer)));
        return buffer;
#endif
    }

    uint32_t Number(SQLHDBC dbc, SQLUSMALLINT type, SQLSMALLINT width = 4)
    {
        // Starting from zero matters for two-byte answers: the call fills only part of the
        // variable, and the rest must not hold stray bits.
        uint32_t value = 0;
        SQLSMALLINT length = 0;
        EXPECT_EQ(Ask(dbc, type, &value, sizeof value, &length), SQL_SUCCESS) << type;
        // The buffer offered is four bytes in every case, so the reported length is what tells a
        // 16-bit answer from a 32-bit one.
        EXPECT_EQ(length, width) << type;
        return value;
    }
};

// Prefixes that leave the low 16 bits free for the information type: SQL_DBMS_NAME is 17, so its
// text answer is keyed 0x21040011. Numbers and texts need different prefixes, and an answer
// scripted under the wrong one is not the one these tests look for.
constexpr uint32_t kNumeric = 0x22040000;
constexpr uint32_t kTextCode = 0x21040000;

TEST_F(GetInfo, TheCoresOwnAnswersNeedNoConnection)
{
    SQLHDBC dbc = Dbc();
    EXPECT_EQ(Number(dbc, SQL_ODBC_API_CONFORMANCE, 2), uint32_t{SQL_OAC_LEVEL1});
    EXPECT_EQ(Text(dbc, SQL_DRIVER_ODBC_VER), "03.50");
    EXPECT_EQ(Number(dbc, SQL_DTC_TRANSITION_COST), 3u);
    EXPECT_EQ(Text(dbc, SQL_DATA_SOURCE_NAME), "");
    EXPECT_EQ(Number(dbc, SQL_CONVERT_CHAR), VNX_UNICODE ? 0xE073FFu : 0x73FFu);
    EXPECT_EQ(Number(dbc, SQL_CONVERT_DATE), 0u) << "no table of conversions yet";
    // Proves that the answers above came from the core itself; the refusal that follows is for a
    // type that does need a connection.
    EXPECT_EQ(FakeOpTable::instance().count("DRV_GetInfo"), 0u);

    uint32_t value = 0;
    EXPECT_EQ(Ask(dbc, SQL_DBMS_NAME, &value, 4, nullptr), SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, "08003");
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

TEST_F(GetInfo, AnswersOfTheDatabaseLayerAreCachedByKind)
{
    SQLHDBC dbc = Connected();
    auto &fake = FakeOpTable::instance();
    fake.setInfo(kNumeric | SQL_STRING_FUNCTIONS, 0x791255);
    fake.setInfo(kNumeric | SQL_IDENTIFIER_CASE, 0x10002);
    fake.setInfoText(kTextCode | SQL_DBMS_NAME, "INGRES");
    fake.setInfoText(kTextCode | SQL_DATABASE_NAME, "db1");

    EXPECT_EQ(Number(dbc, SQL_STRING_FUNCTIONS), 0x791255u);
    EXPECT_EQ(Number(dbc, SQL_STRING_FUNCTIONS), 0x791255u);
    // Two questions, one call: the second answer came from the cache.
    EXPECT_EQ(fake.count("DRV_GetInfo"), 1u);

    // The script holds 0x10002 but the answer is two bytes wide, so 2 is left and the high part is
    // dropped.
    EXPECT_EQ(Number(dbc, SQL_IDENTIFIER_CASE, 2) & 0xFFFF, 2u) << "the low 16 bits";

    EXPECT_EQ(Text(dbc, SQL_DBMS_NAME), "INGRES");
    EXPECT_EQ(Text(dbc, SQL_DBMS_NAME), "INGRES");
    // Taken after the cached name, so that the two questions about the database name can be
    // counted on their own.
    const size_t before = fake.count("DRV_GetInfo");
    EXPECT_EQ(Text(dbc, SQL_DATABASE_NAME), "db1");
    fake.setInfoText(kTextCode | SQL_DATABASE_NAME, "db2");
    EXPECT_EQ(Text(dbc, SQL_DATABASE_NAME), "db2") << "the database name is never cached";
    EXPECT_EQ(fake.count("DRV_GetInfo"), before + 2);

    fake.setInfo(kNumeric | SQL_OJ_CAPABILITIES, 127);
    EXPECT_EQ(Number(dbc, SQL_OJ_CAPABILITIES), 127u);
    const size_t afterOj = fake.count("DRV_GetInfo");
    // 65003 and SQL_OJ_CAPABILITIES must keep sharing one slot; nothing is scripted for 65003, so
    // a separate slot would need a call to the layer and raise the count.
    EXPECT_EQ(Number(dbc, 65003), 127u) << "the ODBC 2 number shares the slot";
    EXPECT_EQ(fake.count("DRV_GetInfo"), afterOj);

    // Only the reset separates this question from the cached one above, so exactly one more call
    // is expected.
    ConnResetCaches(ConnOf(dbc));
    EXPECT_EQ(Number(dbc, SQL_STRING_FUNCTIONS), 0x791255u);
    EXPECT_EQ(fake.count("DRV_GetInfo"), afterOj + 1) << "a reset cache asks again";
}

TEST_F(GetInfo, RefusalsAndTypesOutOfRange)
{
    SQLHDBC dbc = Connected();
    uint32_t value = 0;
    EXPECT_EQ(Ask(dbc, SQL_DM_VER, &value, 4, nullptr), SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, "HY096");
    EXPECT_EQ(Ask(dbc, 4000, &value, 4, nullptr), SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, "HY096");
    // The layer does not answer: its code is the connection's error.
    EXPECT_EQ(Ask(dbc, SQL_MAX_ROW_SIZE, &value, 4, nullptr), SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, "IM001");
    // One call for three questions: the two HY096 types are refused before the layer is asked, and
    // only SQL_MAX_ROW_SIZE reaches it.
    EXPECT_EQ(FakeOpTable::instance().count("DRV_GetInfo"), 1u);
}

TEST_F(GetInfo, ACutTextReportsItsFullLength)
{
    SQLHDBC dbc = Connected();
    FakeOpTable::instance().setInfoText(kTextCode | SQL_DBMS_NAME, "INGRES");
    char buffer[16];
    // A non-zero fill, so that a terminator found later must have been written by the call.
    std::memset(buffer, 0x7F, sizeof buffer);
    SQLSMALLINT length = 0;
#if VNX_UNICODE
    // Sizes are in bytes here: 8 bytes hold three characters and the terminator, so "03.50" is cut
    // to "03." while the length still reports 5 * 2 = 10. With 12 bytes the whole text and its
    // terminator fit exactly.
    EXPECT_EQ(Ask(dbc, SQL_DRIVER_ODBC_VER, buffer, 8, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(length, 10);
    const auto *w = reinterpret_cast<const SQLWCHAR *>(buffer);
    EXPECT_EQ(w[0], '0');
    EXPECT_EQ(w[2], '.');
    EXPECT_EQ(w[3], 0);
    EXPECT_EQ(Ask(dbc, SQL_DRIVER_ODBC_VER, buffer, 12, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(Ask(dbc, SQL_DBMS_NAME, buffer, 8, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(length, 12);
#else
    // Four bytes hold "ING" and the terminator; the length still reports all six characters.
    EXPECT_EQ(Ask(dbc, SQL_DBMS_NAME, buffer, 4, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buffer, "ING");
    EXPECT_EQ(length, 6);
#endif
    // Belongs to the last cut of the database product name, which is the latest call in both
    // builds.
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, "01004");
    EXPECT_EQ(Ask(dbc, SQL_DBMS_NAME, nullptr, 0, &length), SQL_SUCCESS) << "no buffer: the length only";
    EXPECT_EQ(length, VNX_UNICODE ? 12 : 6);
}

TEST_F(GetInfo, ConversionMasksFollowTheTableOfConversions)
{
    // Static because the connection is given a pointer to these rows, not a copy made here. The
    // count passed with them below must match the number of rows.
    static const TypeConvRow rows[] = {{9, 0, 0x200}, {91, 0, 0}, {-2, 0, 0x1}, {11, 0, 0x800}};
    const uint32_t wide = VNX_UNICODE ? 0xE00000u : 0u;
    // Each version needs its own environment and connection, since the version set on the
    // environment decides which date and time codes are looked up.
    for (int version : {2, 3}) {
        SCOPED_TRACE(version);
        Env(version);
        SQLHDBC dbc = Connected();
        Conn *conn = ConnOf(dbc);
        conn->cn_convs = OpTableRef{kOpTypeConversions, 4, rows};
        // ODBC 2 applications ask about C type 9, ODBC 3 ones about 91.
        EXPECT_EQ(Number(dbc, SQL_CONVERT_DATE), version == 2 ? (0x28301u | wide) : 0u);
        // The row for 11 serves ODBC 2 only; ODBC 3 uses another code for timestamps, which has no
        // row here, so the mask is 0.
        EXPECT_EQ(Number(dbc, SQL_CONVERT_TIMESTAMP), version == 2 ? (0x38301u | wide) : 0u);
        EXPECT_EQ(Number(dbc, SQL_CONVERT_TIME), 0u);
        EXPECT_EQ(Number(dbc, SQL_CONVERT_VARBINARY), 0x40F01u | wide);
        // No row exists for integers, yet the mask is not 0: it equals the one SQL_CONVERT_CHAR
        // gave without a connection, so not every type depends on the table.
        EXPECT_EQ(Number(dbc, SQL_CONVERT_INTEGER), 0x73FFu | wide);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        // The handle was freed here by hand, so the fixture must not keep the old value.
        env_ = nullptr;
    }
}

TEST_F(GetInfo, TheCacheTablesUseDistinctSlots)
{
    auto unique = [](const auto &table, size_t size) {
        std::vector<int> seen(size, 0);
        for (const InfoSlot &row : table) {
            if (row.slot == 0)
                continue;
            // The range check comes first because it guards the index into seen. The
            // post-increment yields 0 at the first sighting, so only a repeat fails, except for
            // the ODBC 2 outer join number. That row must therefore stand after the row it shares
            // with; in the opposite order the other row would be the repeat and fail. Slot 0 is
            // skipped above and may repeat.
            if (row.slot >= size || (seen[row.slot]++ && row.type != kInfoOjCapabilities2))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(unique(kInfoShortTypes, 40));
    EXPECT_TRUE(unique(kInfoNumericTypes, 120));
    EXPECT_TRUE(unique(kInfoTextTypes, 40));
    // The conversion masks must keep clear of the numeric slots too, so a new slot in either table
    // has to be checked against the other.
    for (const ConvertRule &rule : kConvertRules)
        for (const InfoSlot &row : kInfoNumericTypes)
            EXPECT_NE(rule.slot, row.slot) << rule.type;
}

// --- SQLGetFunctions --------------------------------------------------------

class GetFunctions : public CoreTest {};

TEST_F(GetFunctions, SingleFunctions)
{
    SQLHDBC dbc = Dbc();  // no connection needed
    struct Case {
        SQLUSMALLINT function;
        SQLUSMALLINT exists;
    };
    const Case cases[] = {
        {SQL_API_SQLFETCHSCROLL, SQL_TRUE}, {SQL_API_SQLBROWSECONNECT, SQL_FALSE},
        {1002, SQL_FALSE} /* SQLBindParam */, {SQL_API_SQLALLOCHANDLE, SQL_TRUE},
        {SQL_API_SQLBINDPARAMETER, SQL_TRUE}, {SQL_API_SQLDATASOURCES, SQL_FALSE},
        {SQL_API_SQLDRIVERS, SQL_FALSE}, {SQL_API_SQLSETSCROLLOPTIONS, SQL_FALSE},
        {SQL_API_SQLBULKOPERATIONS, SQL_TRUE}, {SQL_API_SQLGETINFO, SQL_TRUE},
        {25, SQL_FALSE}, {100, SQL_FALSE}, {1013, SQL_FALSE}, {1021, SQL_TRUE},
        {3999, SQL_FALSE}, {4000, SQL_FALSE}, {65535, SQL_FALSE},
    };
    for (const Case &c : cases) {
        // 77 is neither SQL_TRUE nor SQL_FALSE, so a call that succeeds without writing is
        // noticed. The cases include 3999 and 4000, the last number the ODBC 3 bitmap can hold and
        // the first beyond it.
        SQLUSMALLINT exists = 77;
        EXPECT_EQ(SQLGetFunctions(dbc, c.function, &exists), SQL_SUCCESS);
        EXPECT_EQ(exists, c.exists) << c.function;
    }
    EXPECT_EQ(SQLGetFunctions(dbc, SQL_API_SQLFETCH, nullptr), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

TEST_F(GetFunctions, TheTwoTables)
{
    SQLHDBC dbc = Dbc();
    SQLUSMALLINT all[100];
    // Entries left unwritten would read 0x5555 and ruin the sum below, so the call has to fill the
    // whole array, zeros included.
    std::memset(all, 0x55, sizeof all);
    ASSERT_EQ(SQLGetFunctions(dbc, SQL_API_ALL_FUNCTIONS, all), SQL_SUCCESS);
    EXPECT_EQ(all[24], SQL_TRUE);
    for (int n = 25; n <= 39; ++n)
        EXPECT_EQ(all[n], 0) << n;
    EXPECT_EQ(all[0], 0);
    int count = 0;
    for (SQLUSMALLINT v : all)
        count += v;
    // The sum equals the number of supported functions only because entries are 0 or 1. Supporting
    // another function below 100 changes this number.
    EXPECT_EQ(count, 53);

    SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
    std::memset(bitmap, 0x55, sizeof bitmap);
    ASSERT_EQ(SQLGetFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap), SQL_SUCCESS);
    // The macro takes word n / 16 and bit n % 16: function 1021 is bit 13 of word 63.
    auto bit = [&](int n) { return SQL_FUNC_EXISTS(bitmap, n) ? 1 : 0; };
    for (int n : {1, 24, 72, 1001, 1021})
        EXPECT_EQ(bit(n), 1) << n;
    for (int n : {0, 55, 57, 69, 71, 1002, 1013, 1015, 1022})
        EXPECT_EQ(bit(n), 0) << n;
    int bits = 0;
    for (int n = 0; n < 4000; ++n)
        bits += bit(n);
    // Counts the full 250 * 16 = 4000 bits, so a stray bit from the 0x55 fill shows up even for
    // numbers not listed above.
    EXPECT_EQ(bits, 71);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

}  // namespace
}  // namespace vnxtest
