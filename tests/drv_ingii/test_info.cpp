// DRV_GetInfo, DRV_SetInfo and GetOpTable of the agent against a real
// session: every SQLGetInfo item with its answer, the driver items, the
// options and the cursor negotiation.
#include "agent_fixture.h"

#include "drv_ingii/info.h"
#include "drv_ingii/statement.h"
#include "shared/form.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>
#include <variant>

namespace agenttest {
namespace {

using Info = AgentTest;

// An info code is built by OR: the first hex digit picks the handle class, the second the value
// kind (1 text, 2 integer), and the low 16 bits hold the item. SQL_DBMS_NAME is 17, so asked as
// text it becomes 0x21040011.
constexpr uint32_t kInt = 0x22040000;
constexpr uint32_t kText = 0x21040000;

// One row of the table. The alternative held by the variant decides how the item is asked, so a
// number needs its u suffix to match uint32_t and a text must be a plain literal.
struct Expected {
    uint16_t type;
    std::variant<uint32_t, const char *> answer;
};

// Every SQLGetInfo item the agent answers the same on every session.
const Expected kExpected[] = {
    {2, " "}, {7, "1.5"}, {10, "03.50.0000"}, {13, "Ingres II"}, {14, "\\"}, {29, "\""},
    {39, "Owner"}, {40, "Stored Procedure"}, {41, ""}, {45, "Table"}, {77, "03.50"},
    {94, "&*@:,#$\"=/<>()-%.+?;' _|"}, {42, ""}, {89, ""}, {10000, ""}, {10004, ""},
    {21, "Y"}, {27, "Y"}, {36, "Y"}, {38, "Y"}, {87, "Y"}, {90, "Y"}, {111, "Y"}, {113, "Y"},
    {10002, "Y"}, {10003, "N"},
    {11, "N"}, {19, "N"}, {20, "N"}, {37, "N"}, {73, "N"}, {103, "N"},
    {26, 1u}, {8, 191u}, {43, 11u}, {49, 0x96D49u}, {50, 0x791255u}, {52, 0x1E1FE7u},
    {57, 0xA28301u}, {67, 0xA28301u},
    {53, 0xA073F9u}, {55, 0xA073F9u}, {58, 0xA073F9u}, {59, 0xA073F9u}, {60, 0xA073F9u},
    {61, 0xA073F9u}, {64, 0xA073F9u}, {65, 0xA073F9u}, {68, 0xA073F9u},
    {56, 0xE2F3F9u}, {62, 0xE2F3F9u}, {70, 0xE2F3F9u},
    {82, 74u}, {106, 15u}, {107, 18u}, {132, 0x3601u}, {144, 0x7E47u}, {145, 0x100FBu},
    {146, 0x241u}, {147, 0x10081u}, {150, 0xF7E4Fu}, {151, 0x110EBu}, {158, 0x1F70u},
    {160, 0x1E07u}, {162, 0x7DB0u}, {163, 9u}, {167, 0xF7E4Fu}, {168, 0x1108Bu}, {169, 64u},
    {10005, 30u}, {10021, 2u},
    {30, 32u}, {31, 32u}, {32, 32u}, {33, 32u}, {34, 32u}, {35, 32u},
    {104, 2000u}, {108, 2000u}, {112, 2000u},
    {100, 127u}, {101, 127u}, {115, 127u}, {65003, 127u},
    {97, 16u}, {98, 16u}, {99, 16u},
    {79, 31u}, {91, 31u}, {95, 31u},
    {51, 7u}, {81, 15u}, {172, 7u},
    {96, 3u}, {131, 3u}, {134, 3u}, {170, 3u},
    {15, 2u}, {88, 2u}, {153, 2u},
    {9, 1u}, {12, 1u}, {23, 1u}, {24, 1u}, {48, 1u}, {74, 1u}, {75, 1u}, {78, 1u}, {85, 0u},
    {116, 1u}, {118, 1u}, {141, 1u}, {143, 1u}, {152, 1u}, {154, 1u},
    {0, 0u}, {1, 0u}, {3, 0u}, {4, 0u}, {5, 0u}, {22, 0u}, {54, 0u}, {63, 0u}, {66, 0u},
    {69, 0u}, {71, 0u}, {76, 0u}, {80, 3u}, {83, 6u}, {84, 0u}, {86, 0u}, {92, 0u},
    {102, 0u}, {105, 0u}, {109, 0u}, {110, 0u}, {114, 0u}, {117, 0u}, {119, 0u}, {120, 0u},
    {121, 0u}, {123, 0u}, {124, 0u}, {127, 0u}, {128, 0u}, {129, 0u}, {130, 0u}, {133, 0u},
    {135, 0u}, {136, 0u}, {137, 0u}, {138, 0u}, {139, 0u}, {140, 0u}, {142, 0u}, {148, 0u},
    {149, 0u}, {155, 0u}, {156, 0u}, {157, 0u}, {159, 0u}, {161, 0u}, {164, 0u}, {165, 0u},
    {166, 0u}, {10001, 0u}, {10022, 0u},
    // From this session: a UTF-8 server of version 10 with lower-case names.
    {SQL_DRIVER_NAME, VNX_DRIVER_FILE}, {SQL_DBMS_NAME, "INGRES"}, {SQL_DATA_SOURCE_READ_ONLY, "N"},
    {SQL_IDENTIFIER_CASE, 2u}, {SQL_QUOTED_IDENTIFIER_CASE, 3u}, {SQL_SCROLL_OPTIONS, 0x1Fu},
    {SQL_TXN_CAPABLE, 1u}, {SQL_TXN_ISOLATION_OPTION, 15u},
    {SQL_CONVERT_WCHAR, 0u}, {SQL_CONVERT_WVARCHAR, 0u}, {SQL_CONVERT_WLONGVARCHAR, 0u},
};

// Asks for a text item. A failed call comes back as text such as "(rc 21)", so it can't pass for
// an empty answer and one comparison checks both the code and the value.
std::string AskText(uint32_t h, uint32_t code, uint32_t *rc = nullptr)
{
    char buffer[256];
    // The fill makes a buffer that was left untouched differ from an empty answer, which many
    // items really have.
    std::memset(buffer, '#', sizeof buffer);
    uint16_t length = 0;
    const uint32_t r = ING_GetInfo(h, code, buffer, sizeof buffer, &length);
    if (rc)
        *rc = r;
    return r == 0 ? std::string(buffer) : "(rc " + std::to_string(r) + ")";
}

// Asks for an integer item. After a refusal the returned value means nothing, so tests that expect
// one look at rc instead.
uint32_t AskNumber(uint32_t h, uint32_t code, uint32_t *rc = nullptr)
{
    // Many correct answers are 0. Starting from a value that no test expects exposes a call that
    // reports success without storing anything.
    uint32_t value = 0xDEADBEEF;
    uint16_t length = 0;
    const uint32_t r = ING_GetInfo(h, code, &value, 4, &length);
    if (rc)
        *rc = r;
    // The length is checked only on success; a refused call promises nothing about it.
    if (r == 0) {
        EXPECT_EQ(length, 4u);
    }
    return value;
}

// Asks each item both ways. The wrong kind is no error: it must succeed with an empty text or a 0,
// so changing an item's kind in the agent breaks both checks of its row.
TEST_F(Info, EverySqlGetInfoItemHasItsAnswer)
{
    const uint32_t h = Connect();
    for (const Expected &e : kExpected) {
        SCOPED_TRACE("info type " + std::to_string(e.type));
        // get_if gives null when the row holds a text, which sends the row to the other branch.
        if (const auto *n = std::get_if<uint32_t>(&e.answer)) {
            uint32_t rc = 0;
            EXPECT_EQ(AskNumber(h, kInt | e.type, &rc), *n);
            EXPECT_EQ(rc, 0u);
            EXPECT_EQ(AskText(h, kText | e.type), "") << "an integer item asked as text is empty";
        } else {
            EXPECT_EQ(AskText(h, kText | e.type), std::get<const char *>(e.answer));
            EXPECT_EQ(AskNumber(h, kInt | e.type), 0u) << "a text item asked as integer is 0";
        }
    }
}

// Separates two refusals: 1 means the code is not answered on a valid handle, 21 means the handle
// itself names nothing.
TEST_F(Info, ItemsNotListedAreNotAnswered)
{
    const uint32_t h = Connect();
    for (uint16_t type : {uint16_t{171}, uint16_t{173}, uint16_t{999}, uint16_t{1750}, uint16_t{10006}}) {
        uint32_t rc = 0;
        AskNumber(h, kInt | type, &rc);
        EXPECT_EQ(rc, 1u) << type;
    }
    uint32_t rc = 0;
    AskNumber(h, 0x23040000 | SQL_DBMS_NAME, &rc);
    EXPECT_EQ(rc, 1u) << "a value kind other than text and integer";
    AskNumber(h, 0x42040000 | SQL_DBMS_NAME, &rc);
    EXPECT_EQ(rc, 1u) << "a handle class the agent does not have";
    AskNumber(0xBBBB0077u, kInt | SQL_DBMS_NAME, &rc);
    EXPECT_EQ(rc, 21u);
}

TEST_F(Info, SessionAnswers)
{
    ConnectParams p = DefaultParams();
    // Read-only is a parameter of the connection, so it has to be set before Connect; the last
    // answer of this group turns from "N" to "Y" with it.
    p.readOnly = 1;
    const uint32_t h = Connect(p);
    EXPECT_EQ(AskText(h, kText | SQL_DATABASE_NAME), *DefaultParams().database);
    EXPECT_EQ(AskText(h, kText | SQL_DBMS_VER), ConnOf(h)->dbmsVersionText);
    EXPECT_EQ(AskText(h, kText | SQL_DATA_SOURCE_READ_ONLY), "Y");

    // The user name is folded in place, by the session's name case.
    AgentConn *c = ConnOf(h);
    // The agent rewrites this string where it lies, so the replacement must be writable heap
    // memory; a literal would not do. The old string is freed first because the connection holds
    // the only pointer used here.
    free(c->userName);
    c->userName = strdup("MixedUser");
    EXPECT_EQ(AskText(h, kText | SQL_USER_NAME), "mixeduser");
    // The stored name is already lower case from the previous question. Asking again after the
    // switch folds that copy to upper case, and the check on the field shows that the connection's
    // own string changed.
    c->identifierCase = 1;
    EXPECT_EQ(AskText(h, kText | SQL_USER_NAME), "MIXEDUSER");
    EXPECT_STREQ(c->userName, "MIXEDUSER");

    // The answer depends on the server version. 13 is 1 + 4 + 8, the mask without
    // SQL_TXN_READ_COMMITTED (2); the newer version gives all four levels, 15.
    c->dbmsVersion = 1200001;
    EXPECT_EQ(AskNumber(h, kInt | SQL_TXN_ISOLATION_OPTION), 13u);
    c->dbmsVersion = 2600305;
    EXPECT_EQ(AskNumber(h, kInt | SQL_TXN_ISOLATION_OPTION), 15u);
}

TEST_F(Info, OptionsFromTheConnectionString)
{
    // The pending options are picked up by the next Connect, so they must be filled in before it;
    // setting them afterwards would not affect this session.
    AgentOptions &pending = PendingAgentOptions();
    pending.dbmsName = strdup("MYDB");
    pending.sensitivity = 2;
    pending.noAutocommit = 1;
    const uint32_t h = Connect();
    EXPECT_EQ(AskText(h, kText | SQL_DBMS_NAME), "MYDB");
    // 0x11 is forward-only (0x01) plus static (0x10). Compared with the usual 0x1F, this
    // sensitivity drops keyset-driven, dynamic and mixed cursors.
    EXPECT_EQ(AskNumber(h, kInt | SQL_SCROLL_OPTIONS), 0x11u);
    EXPECT_EQ(AskNumber(h, 0x2201000B), 0u);
    // A default connection answers 0x359F; the difference is the single bit 0x100.
    EXPECT_EQ(AskNumber(h, 0x22010011), 0x349Fu) << "no autocommit bit with NOAC";
    EXPECT_EQ(AskNumber(h, 0x22030000), 0u);
}

// A data source that keeps row versions offers row-version concurrency, on
// dynamic cursors.
TEST_F(Info, RowVersionsOfferRowVersionConcurrency)
{
    PendingAgentOptions().sensitivity = 1;
    const uint32_t h = Connect();
    EXPECT_EQ(AskNumber(h, 0x2201000B), 1u);
    EXPECT_EQ(AskNumber(h, kInt | SQL_SCROLL_CONCURRENCY),
              static_cast<uint32_t>(SQL_SCCO_READ_ONLY | SQL_SCCO_LOCK | SQL_SCCO_OPT_ROWVER | SQL_SCCO_OPT_VALUES));
    // The mask narrows the check to the one bit that row versions add, so other attributes may
    // change without failing this test.
    EXPECT_EQ(AskNumber(h, kInt | SQL_DYNAMIC_CURSOR_ATTRIBUTES2) & SQL_CA2_OPT_ROWVER_CONCURRENCY,
              static_cast<uint32_t>(SQL_CA2_OPT_ROWVER_CONCURRENCY));
}

TEST_F(Info, DriverItems)
{
    const uint32_t h = Connect();
    AgentConn *c = ConnOf(h);
    struct Item {
        uint32_t code;
        uint32_t value;
    };
    // The return code is checked beside the value because several of these items are 0, and an
    // answered 0 must be told from a refusal.
    for (const Item &i : {Item{0x22010001, 196076}, Item{0x22010002, 1}, Item{0x22010003, 1},
                          Item{0x22010004, 1}, Item{0x22010005, 1}, Item{0x22010006, 1},
                          Item{0x22010007, 0}, Item{0x22010009, 100}, Item{0x2201000A, 0},
                          Item{0x2201000B, 0}, Item{0x2201000E, 1}, Item{0x22010014, 1},
                          Item{0x22010015, 1}, Item{0x22010017, 0}, Item{0x22010018, 1}}) {
        uint32_t rc = 0;
        EXPECT_EQ(AskNumber(h, i.code, &rc), i.value) << std::hex << i.code;
        EXPECT_EQ(rc, 0u);
    }
    // Refusal goes by the whole code, not just its low part: 0x2201000D is refused here as an
    // integer, while 0x2101000D is answered as text below.
    for (uint32_t code : {0x2201000Cu, 0x2201000Du, 0x2201000Fu, 0x22010010u, 0x22010016u, 0x2201001Au}) {
        uint32_t rc = 0;
        AskNumber(h, code, &rc);
        EXPECT_EQ(rc, 1u) << std::hex << code;
    }
    // The current catalog is the session's database.
    ASSERT_NE(c->databaseName, nullptr);
    EXPECT_EQ(AskText(h, 0x2101000D), c->databaseName);

    // Reading this mask has a side effect: it sets dynMixKnown on the connection. The order of
    // these checks matters, since the flag must be seen clear before the first read. Item
    // 0x22010012 marks options.reserved in the same way.
    EXPECT_EQ(c->dynMixKnown, 0u);
    EXPECT_EQ(AskNumber(h, 0x22010011), 0x359Fu);
    EXPECT_EQ(c->dynMixKnown, 1u);
    EXPECT_EQ(c->options.reserved, 0u);
    EXPECT_EQ(AskNumber(h, 0x22010012), 1u);
    EXPECT_EQ(c->options.reserved, 1u);

    // Codes whose first digit is 1 go with a server handle. A zero handle gives 21 even for a
    // valid code.
    EXPECT_EQ(AskText(0, 0x11010000), "(rc 21)");
    EXPECT_EQ(AskText(servers_.back(), 0x11010000), "ingresii");
    uint32_t rc = 0;
    AskNumber(servers_.back(), 0x12010001, &rc);
    EXPECT_EQ(rc, 1u);
    const uint32_t v = 1;
    // An unknown option on the right kind of handle gives 43, but a code of another handle class
    // gives 21.
    EXPECT_EQ(ING_SetInfo(servers_.back(), 0x12030000, &v), 43u);
    EXPECT_EQ(ING_SetInfo(servers_.back(), 0x22030000, &v), 21u) << "a connection code names a connection";
}

TEST_F(Info, ConnectionOptions)
{
    const uint32_t h = Connect();
    AgentConn *c = ConnOf(h);
    const uint32_t three = 3, one = 1, zero = 0;
    EXPECT_EQ(ING_SetInfo(h, 0x2201000C, &three), 0u);
    EXPECT_EQ(c->odbcVersion, 3u);
    EXPECT_EQ(ING_SetInfo(h, 0x22030001, &one), 0u);
    EXPECT_EQ(AskNumber(h, 0x22030001), 1u);
    EXPECT_EQ(ING_SetInfo(h, 0x22030001, &zero), 0u);
    EXPECT_EQ(AskNumber(h, 0x22030001), 0u);
    EXPECT_EQ(ING_SetInfo(h, 0x22030000, &zero), 0u);
    EXPECT_EQ(AskNumber(h, 0x22030000), 0u);
    EXPECT_EQ(c->autocommitMode, 0u);
    // Autocommit is off by now, yet bit 0x100 stays set. Only a connection opened with
    // noAutocommit lacks it, so this mask can't be used to read the current mode; 0x22030000 can.
    EXPECT_EQ(AskNumber(h, 0x22010011), 0x359Fu) << "the mask tells how the connection was made";
    // Being readable does not make a code settable: 0x22010001 has an answer in DriverItems but is
    // refused here.
    for (uint32_t code : {0x22030002u, 0x2203006Du, 0x21030001u, 0x22030500u, 0x22010001u})
        EXPECT_EQ(ING_SetInfo(h, code, &one), 43u) << std::hex << code;
}

TEST_F(Info, TheTableOfConversions)
{
    const uint32_t h = Connect();
    OpTableRef ref{kOpTypeConversions, 0, nullptr};
    ASSERT_EQ(ING_GetOpTable(h, &ref), 0u);
    // This has to be an ASSERT, since the loop below indexes eight rows and a shorter table would
    // be read past its end.
    ASSERT_EQ(ref.count, 8u);
    const auto *rows = static_cast<const TypeConvRow *>(ref.table);
    const TypeConvRow expected[] = {{1, 32767, 0x2A31EC}, {5, 0, 0x2821EC},   {4, 0, 0x2821EC},
                                    {7, 0, 0x2821EC},     {8, 0, 0x2821EC},   {9, 0, 0x282200},
                                    {-2, 65533, 0x2A3000}, {11, 0, 0x282800}};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(rows[i].cType, expected[i].cType) << i;
        EXPECT_EQ(rows[i].maxLength, expected[i].maxLength) << i;
        EXPECT_EQ(rows[i].mask, expected[i].mask) << i;
    }
    // The count 5 and the pointer to ref are markers. A refused request must leave both as they
    // were, so a caller's structure is not half filled.
    OpTableRef other{kOpTypeOperations, 5, &ref};
    EXPECT_EQ(ING_GetOpTable(h, &other), 43u);
    EXPECT_EQ(other.count, 5u);
    EXPECT_EQ(other.table, &ref);
    EXPECT_EQ(ING_GetOpTable(0xBBBB0077u, &ref), 21u);
    EXPECT_EQ(ING_GetOpTable(h, nullptr), 21u);
}

// Gives each test a fresh connection with one statement on it. Negotiation depends on what was
// read from the connection earlier, so sharing one between tests would change their results.
class StatementOptions : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        conn = Connect();
        ASSERT_EQ(ING_AllocStmt(conn, &stmt), 0u);
    }
    void TearDown() override
    {
        // The statement goes before the base class tears down the connection it belongs to.
        ING_FreeStmt(stmt);
        AgentTest::TearDown();
    }
    // Statement codes start with 3 and carry the ODBC option number in the low bits:
    // SQL_CURSOR_TYPE is 6, giving 0x32030006. The agent gets the value by address.
    uint32_t Set(uint32_t option, uint32_t value) { return ING_SetInfo(stmt, 0x32030000 | option, &value); }
    uint32_t Get(uint32_t option) { return AskNumber(stmt, 0x32030000 | option); }

    uint32_t conn = 0;
    uint32_t stmt = 0;
};

TEST_F(StatementOptions, CursorTypeAndConcurrencyAreNegotiated)
{
    // Dynamic cursors wait until the layers above have read the mask.
    EXPECT_EQ(Set(SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC), 75u);
    EXPECT_EQ(Get(SQL_CURSOR_TYPE), uint32_t{SQL_CURSOR_KEYSET_DRIVEN});
    EXPECT_EQ(AgentFindStmt(stmt)->cursor.flags & kCursorSetType, kCursorSetType);
    // The answer is ignored; the read is made for its side effect of setting dynMixKnown. After it
    // the same request for a dynamic cursor is granted unchanged.
    AskNumber(conn, 0x22010011);
    EXPECT_EQ(Set(SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC), 0u);
    EXPECT_EQ(Get(SQL_CURSOR_TYPE), uint32_t{SQL_CURSOR_DYNAMIC});
    EXPECT_EQ(Set(SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), 0u);

    // 75 means the option was taken with another value. Row versions are not on offer in this
    // session, so concurrency by values replaces them, and the caller must read the option back to
    // learn that.
    EXPECT_EQ(Set(SQL_CONCURRENCY, SQL_CONCUR_ROWVER), 75u);
    EXPECT_EQ(Get(SQL_CONCURRENCY), uint32_t{SQL_CONCUR_VALUES});
    EXPECT_EQ(Set(SQL_CONCURRENCY, SQL_CONCUR_LOCK), 0u);
    EXPECT_EQ(Get(SQL_CONCURRENCY), uint32_t{SQL_CONCUR_LOCK});
}

TEST_F(StatementOptions, SizesAndLimits)
{
    EXPECT_EQ(Set(SQL_KEYSET_SIZE, 10000), 75u);
    EXPECT_EQ(Get(SQL_KEYSET_SIZE), 0u) << "refused before the mask was read";
    AskNumber(conn, 0x22010011);
    // Once the mask is read, 10000 is cut to 5000 and still returns 0, unlike the rowset size
    // below, where cutting 500 to 100 is reported with 75.
    EXPECT_EQ(Set(SQL_KEYSET_SIZE, 10000), 0u);
    EXPECT_EQ(Get(SQL_KEYSET_SIZE), 5000u);

    EXPECT_EQ(Set(SQL_ROWSET_SIZE, 500), 75u);
    EXPECT_EQ(Get(SQL_ROWSET_SIZE), 100u);
    EXPECT_EQ(Set(SQL_ROWSET_SIZE, 50), 0u);
    EXPECT_EQ(Get(SQL_ROWSET_SIZE), 50u);

    EXPECT_EQ(Set(SQL_MAX_ROWS, 7), 0u);
    EXPECT_EQ(Get(SQL_MAX_ROWS), 7u);
    // The connection's limits are changed after the statement was allocated and still count, so
    // they are consulted when the option is set. With a limit of 1000, asking for 0, which in ODBC
    // means no limit, yields 1000.
    ConnOf(conn)->options.maxRows = 1000;
    EXPECT_EQ(Set(SQL_MAX_ROWS, 0), 75u);
    EXPECT_EQ(Get(SQL_MAX_ROWS), 1000u);
    // Lifts the cap of 100, so the 500 that was cut before is now stored as asked.
    ConnOf(conn)->options.noRowsetSizeLimit = 1;
    EXPECT_EQ(Set(SQL_ROWSET_SIZE, 500), 0u);
    EXPECT_EQ(Get(SQL_ROWSET_SIZE), 500u);
}

TEST_F(StatementOptions, StoredOptions)
{
    struct Case {
        uint32_t option, value, expected;
    };
    // Most values are stored as given, but SQL_NOSCAN is reduced to a flag: 5 reads back as 1.
    for (const Case c : {Case{SQL_NOSCAN, 5, 1}, Case{SQL_MAX_LENGTH, 300, 300}, Case{SQL_SIMULATE_CURSOR, 2, 2},
                         Case{SQL_RETRIEVE_DATA, 0, 0}, Case{SQL_USE_BOOKMARKS, 1, 1}, Case{1050, 2, 2},
                         Case{1052, 9, 9}, Case{1054, 4, 4}}) {
        EXPECT_EQ(Set(c.option, c.value), 0u) << c.option;
        EXPECT_EQ(Get(c.option), c.expected) << c.option;
    }
    // A known option with a value it does not take gives 21, while an option that can't be set
    // gives 43.
    EXPECT_EQ(Set(1050, 3), 21u);
    // Changes through a cursor name one row whatever is asked.
    EXPECT_EQ(Set(SQL_SIMULATE_CURSOR, 0), 75u);
    EXPECT_EQ(Get(SQL_SIMULATE_CURSOR), 2u);
    EXPECT_EQ(Set(SQL_QUERY_TIMEOUT, 30), 0u);
    for (uint32_t option : {4u, 5u, 13u, 14u, 16u})
        EXPECT_EQ(Set(option, 1), 43u) << option;
    // Options 13 and 14 were just refused for setting, yet they can be read and answer 0.
    EXPECT_EQ(Get(13), 0u);
    EXPECT_EQ(Get(14), 0u);
    // The row count starts as all ones, so that "nothing ran" differs from a statement that
    // changed 0 rows.
    EXPECT_EQ(AskNumber(stmt, 0x32010000), 0xFFFFFFFFu) << "no data-modifying statement ran";
}

}  // namespace
}  // namespace agenttest
