// The analysis behind prepare on the private server: the cursor library's
// object of a real agent statement, its catalog lookups through the agent,
// and the cursor it grants for each kind of statement and requested cursor.

#include "../drv_ingii/agent_fixture.h"

#include "drv_ingii/describe.h"
#include "drv_ingii/execute.h"
#include "drv_ingii/info.h"
#include "drv_ingii/statement.h"
#include "drv_ingii/transaction.h"
#include "scrs/keys/ks_keys.h"
#include "scrs/scs_catalog.h"
#include "scrs/scs_object.h"
#include "scrs/sql/da_array.h"
#include "scrs/sql/scr_analysis.h"
#include "shared/column_info.h"
#include "shared/dataset.h"
#include "shared/optable.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using agenttest::AgentTest;

// Attribute numbers for ING_SetInfo, which the tests call between opening the statement and
// preparing it. Granted reads the cursor type and concurrency back afterwards.
constexpr uint32_t kInfoCursorType = 0x32030006;
constexpr uint32_t kInfoConcurrency = 0x32030007;
constexpr uint32_t kInfoKeysetSize = 0x32030008;
constexpr uint32_t kInfoSelectList = 0x3203041A;
constexpr uint32_t kInfoKeyColumns = 0x3203041E;

// The agent's table with its key catalogs answering for a table that does
// not exist: no table has a key.
uint32_t NoSpecialColumns(uint32_t stmt, const SpecialColumnsArgs *args)
{
    // Only the copy is changed, so the caller's arguments stay as they were. The real catalog
    // function still runs and returns a genuine result, just one with no rows.
    SpecialColumnsArgs none = *args;
    none.table = "no such table";
    return OpGet<OpSlot::DRV_DDSpecialColumns>(AgentBaseOpTable())(stmt, &none);
}
uint32_t NoStatistics(uint32_t stmt, const StatisticsArgs *args)
{
    StatisticsArgs none = *args;
    none.table = "no such table";
    return OpGet<OpSlot::DRV_DDStatistics>(AgentBaseOpTable())(stmt, &none);
}
uint32_t NoPrimaryKeys(uint32_t stmt, const char **)
{
    // The caller's names are ignored and the whole list is replaced, because the table name is one
    // entry of a plain array here and not a field of a structure.
    const char *names[] = {nullptr, "%", "no such table"};
    return OpGet<OpSlot::DRV_DDPrimaryKeys>(AgentBaseOpTable())(stmt, names);
}

// The table is built once, on first use, and then lives until the program ends. That matters
// because an OpTableRef keeps only a pointer to it.
const OpTable &KeylessTable()
{
    static const OpTable table = [] {
        // Starting from a copy of the agent's table leaves every other slot working as usual; only
        // the three key lookups are replaced.
        OpTable t = AgentBaseOpTable();
        OpSet<OpSlot::DRV_DDSpecialColumns>(t, NoSpecialColumns);
        OpSet<OpSlot::DRV_DDStatistics>(t, NoStatistics);
        OpSet<OpSlot::DRV_DDPrimaryKeys>(t, NoPrimaryKeys);
        return t;
    }();
    return table;
}

// Prepares statements on the agent and runs the library's analysis on them without the upper
// layers. A test calls Open, may set further options, then calls Prepare, and reads the outcome
// from Granted, the agent's statement or the library's object.
class PrepareAnalysis : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        conn = Connect();
        // Dynamic cursors are served by the layers above.
        AgentCapabilities(ConnOf(conn));
        // In a catalog pattern '_' stands for any one character, so "an_k" as a pattern also fits
        // "anxk". The look-alike has no key, which would show if the lookup mixed the two up.
        keyed = Unique("an_k");
        lookAlike = Unique("anxk");
        other = Unique("an_o");
        for (const std::string &t : {keyed, lookAlike, other})
            Exec(conn, "DROP TABLE IF EXISTS " + t);
        ASSERT_EQ(Exec(conn, "CREATE TABLE " + keyed + " (id INTEGER NOT NULL PRIMARY KEY, v INTEGER, w VARCHAR(10))"),
                  0u);
        ASSERT_EQ(Exec(conn, "CREATE TABLE " + lookAlike + " (a INTEGER)"), 0u);
        ASSERT_EQ(Exec(conn, "CREATE TABLE " + other + " (id INTEGER, x INTEGER)"), 0u);
    }
    void TearDown() override
    {
        // The open statement is closed first, so it no longer refers to the tables dropped below.
        Close();
        for (const std::string &t : {keyed, lookAlike, other})
            Exec(conn, "DROP TABLE " + t);
        AgentTest::TearDown();
    }

    // A statement with the library's object over `lower` and the cursor
    // options set as the core sets them.
    void Open(uint32_t type, uint32_t concurrency, uint32_t keysetSize = 0, const OpTable *lower = nullptr)
    {
        // Closing whatever is open lets one test call Open many times, once for each case of a
        // table.
        Close();
        // The reference is a member, not a local, because its address is passed to the library's
        // object, which is used after Open returns.
        lowerRef = OpTableRef{kOpTypeOperations, 0, lower ? lower : &AgentBaseOpTable()};
        ASSERT_EQ(ING_AllocStmt(conn, &stmt), 0u);
        agentStmt = AgentFindStmt(stmt);
        ASSERT_NE(agentStmt, nullptr);
        ASSERT_EQ(scs_p_CursorInit(agentStmt, stmt, conn, &lowerRef), 0u);
        // The object hangs on the agent statement's cursor and exists only after the
        // initialisation above. The test borrows the pointer, and Close gives the object up
        // through that cursor.
        object = agentStmt->cursor.lib;
        ASSERT_NE(object, nullptr);
        Set(kInfoCursorType, type);
        Set(kInfoConcurrency, concurrency);
        Set(kInfoKeysetSize, keysetSize);
    }
    void Set(uint32_t info, uint32_t value)
    {
        const uint32_t rc = ING_SetInfo(stmt, info, &value);
        // A changed option counts as success here: the agent may accept the request with another
        // value, and the tests compare what was finally granted.
        ASSERT_TRUE(rc == 0 || rc == kScsOptionChanged) << info;
    }
    void Close()
    {
        // Nothing is open while stmt is 0, so Open and TearDown can call this without checking
        // first.
        if (!stmt)
            return;
        // The library's part is released while the agent's statement that holds it still exists;
        // the other order would reach into a freed statement.
        scs_p_CursorFree(agentStmt);
        ING_FreeStmt(stmt);
        stmt = 0;
        object = nullptr;
    }
    // What SCS_Prepare does: the agent prepares, the library analyses.
    uint32_t Prepare(const std::string &sql)
    {
        // The analysis runs only after the agent has accepted the text. If the agent refuses it,
        // its code is returned and the object is left without an analysis.
        const uint32_t rc = ING_Prepare(stmt, sql.c_str());
        EXPECT_EQ(rc, 0u) << sql;
        return rc ? rc : scs_p_PrepareCursor(object, sql.c_str());
    }
    // Asks the agent, not the library's object, so it shows the cursor as a caller of the agent
    // would see it.
    uint32_t Granted(uint32_t info)
    {
        uint32_t value = 0;
        uint16_t length = 0;
        EXPECT_EQ(ING_GetInfo(stmt, info, &value, 4, &length), 0u);
        return value;
    }
    std::vector<std::string> KeyColumns()
    {
        std::vector<std::string> names;
        const DA_ARRAY *keys = object->keyset->keyDescs;
        // A keyset without descriptors gives an empty list of names instead of a null access.
        for (uint32_t i = 0; keys && i < keys->count; ++i)
            names.push_back(DA_At<COLDESC>(keys, i)->column);
        return names;
    }

    uint32_t conn = 0;
    uint32_t stmt = 0;
    AgentStmt *agentStmt = nullptr;
    ScsObject *object = nullptr;
    OpTableRef lowerRef{};
    std::string keyed, lookAlike, other;
};

constexpr uint32_t kForward = SQL_CURSOR_FORWARD_ONLY;
constexpr uint32_t kKeyset = SQL_CURSOR_KEYSET_DRIVEN;
constexpr uint32_t kDynamic = SQL_CURSOR_DYNAMIC;
constexpr uint32_t kStatic = SQL_CURSOR_STATIC;
constexpr uint32_t kReadOnly = SQL_CONCUR_READ_ONLY;
constexpr uint32_t kLock = SQL_CONCUR_LOCK;

// Every case compares three things after prepare: the return code, the cursor granted and the
// downgrade flag. A refusal keeps the cursor that was requested, while a downgrade succeeds with a
// weaker one. GROUP BY shows both: a keyset-driven cursor is refused with kScsGroupBy, but a
// static one with locks is granted as read-only.
TEST_F(PrepareAnalysis, GrantsRefusesOrDowngradesByStatementAndCursor)
{
    // $K is the keyed table, $O the other one.
    struct Case {
        // A non-zero keysetSize with a keyset-driven type asks for a mixed cursor.
        uint32_t type, concurrency, keysetSize;
        const char *sql;
        uint32_t rc, grantedType, grantedConcurrency;
    };
    // The statements are only prepared, never executed, so the CREATE TABLE and INSERT cases leave
    // nothing behind for TearDown to remove.
    const Case cases[] = {
        {kKeyset, kReadOnly, 0, "SELECT v FROM $K WHERE v > 1", 0, kKeyset, kReadOnly},
        {kDynamic, kReadOnly, 0, "SELECT v, w FROM $K ORDER BY w", 0, kDynamic, kReadOnly},
        {kKeyset, kReadOnly, 10, "SELECT v FROM $K", 0, kKeyset, kReadOnly},
        // The rows of one table change through keyset-driven, mixed,
        // dynamic and static cursors; a join's do not.
        {kKeyset, kLock, 0, "SELECT v FROM $K", 0, kKeyset, kLock},
        {kKeyset, kLock, 5, "SELECT v FROM $K", 0, kKeyset, kLock},
        {kDynamic, kLock, 0, "SELECT v, w FROM $K ORDER BY w", 0, kDynamic, kLock},
        {kDynamic, SQL_CONCUR_VALUES, 0, "SELECT v FROM $K", 0, kDynamic, SQL_CONCUR_VALUES},
        {kDynamic, kLock, 0, "SELECT a.v FROM $K a, $O b WHERE a.id = b.id", 0, kDynamic, kReadOnly},
        {kStatic, kLock, 0, "SELECT v FROM $K", 0, kStatic, kLock},
        {kStatic, kLock, 0, "SELECT DISTINCT v FROM $K", 0, kStatic, kReadOnly},
        {kStatic, kLock, 0, "SELECT v, COUNT(*) FROM $K GROUP BY v", 0, kStatic, kReadOnly},
        {kStatic, kReadOnly, 0, "SELECT v, COUNT(*) FROM $K GROUP BY v", 0, kStatic, kReadOnly},
        {kStatic, kReadOnly, 0, "SELECT a.v FROM $K a LEFT OUTER JOIN $O b ON a.id = b.id", 0, kStatic, kReadOnly},
        // Refusals.
        {kKeyset, kReadOnly, 0, "SELECT v, COUNT(*) FROM $K GROUP BY v", kScsGroupBy, kKeyset, kReadOnly},
        {kKeyset, kReadOnly, 10, "SELECT v FROM $K UNION SELECT x FROM $O", kScsUnion, kKeyset, kReadOnly},
        {kDynamic, kReadOnly, 0, "SELECT v FROM $K GROUP BY v", kScsGroupBy, kDynamic, kReadOnly},
        {kDynamic, kReadOnly, 0, "SELECT v, COUNT(*) FROM $K GROUP BY v", kScsGroupBy, kDynamic, kReadOnly},
        {kKeyset, kReadOnly, 0, "SELECT a.v FROM $K a LEFT OUTER JOIN $O b ON a.id = b.id", kScsOuterJoin, kKeyset,
         kReadOnly},
        {kDynamic, kReadOnly, 0, "SELECT a.v FROM $K a LEFT OUTER JOIN $O b ON a.id = b.id", kScsOuterJoin,
         kDynamic, kReadOnly},
        {kKeyset, kReadOnly, 0, "SELECT 1", 0, kStatic, kReadOnly},
        {kDynamic, kReadOnly, 0, "SELECT v FROM $K UNION SELECT x FROM $O", 0, kStatic, kReadOnly},
        // Rows no key names scroll as static rows.
        {kKeyset, kLock, 0, "SELECT DISTINCT v FROM $K", 0, kStatic, kReadOnly},
        {kDynamic, kReadOnly, 0, "SELECT DISTINCT v FROM $K", 0, kStatic, kReadOnly},
        {kKeyset, kReadOnly, 10, "SELECT * FROM (SELECT DISTINCT v FROM $K) d", 0, kStatic, kReadOnly},
        {kKeyset, kReadOnly, 0, "SELECT COUNT(*) FROM $K", 0, kStatic, kReadOnly},
        {kDynamic, kReadOnly, 0, "SELECT MAX(v) FROM $K", 0, kStatic, kReadOnly},
        {kKeyset, kReadOnly, 0, "SELECT v FROM $K WHERE v > (SELECT MAX(x) FROM $O)", 0, kStatic, kReadOnly},
        // Statements other than SELECT.
        {kKeyset, kLock, 0, "CREATE TABLE $K_new (a INTEGER)", 0, kStatic, kReadOnly},
        {kKeyset, kReadOnly, 0, "INSERT INTO $O VALUES (1, 2)", 0, kKeyset, kReadOnly},
        // A forward-only cursor locks no row: it is read-only.
        {kForward, kLock, 0, "SELECT v FROM $K", 0, kForward, kReadOnly},
        {kForward, kReadOnly, 0, "SELECT v FROM $K", 0, kForward, kReadOnly},
    };
    const auto check = [&](const Case &c) {
        std::string sql = c.sql;
        // Replaces every mark, searching again from the start each time, so the names themselves
        // must not contain a mark. Only the two characters are replaced: $K_new becomes the keyed
        // table's name followed by _new.
        for (auto [mark, name] : {std::pair{"$K", keyed}, std::pair{"$O", other}})
            for (size_t at; (at = sql.find(mark)) != std::string::npos;)
                sql.replace(at, 2, name);
        // The cases share these checks, so a failure message needs the statement and the requested
        // cursor to show which case it belongs to.
        SCOPED_TRACE(sql + " type " + std::to_string(c.type) + " concurrency " + std::to_string(c.concurrency));
        Open(c.type, c.concurrency, c.keysetSize);
        EXPECT_EQ(Prepare(sql), c.rc);
        EXPECT_EQ(Granted(kInfoCursorType), c.grantedType);
        EXPECT_EQ(Granted(kInfoConcurrency), c.grantedConcurrency);
        // A change in either value counts as a downgrade. The dynamic join with locks keeps its
        // type but becomes read-only, so the flag must be set. Refused cases keep both values, so
        // it must be clear.
        const bool downgraded = c.grantedType != c.type || c.grantedConcurrency != c.concurrency;
        EXPECT_EQ((agentStmt->cursor.flags & kCursorDowngraded) != 0, downgraded);
    };
    // Outside autocommit mode, where a lock lasts until the change it protects.
    ASSERT_EQ(AgentTxnEvent(ConnOf(conn), TxnEvent::AutocommitOff), 0u);
    for (const Case &c : cases)
        check(c);
    // In autocommit mode a lock would end with the statement that took it:
    // the rows are compared instead.
    ASSERT_EQ(AgentTxnEvent(ConnOf(conn), TxnEvent::AutocommitOn), 0u);
    // Only requests for locks change, to SQL_CONCUR_VALUES, and that counts as a downgrade too.
    // The read-only case shows that the mode leaves other requests alone.
    const Case autocommitCases[] = {
        {kKeyset, kLock, 0, "SELECT v FROM $K", 0, kKeyset, SQL_CONCUR_VALUES},
        {kDynamic, kLock, 0, "SELECT v, w FROM $K ORDER BY w", 0, kDynamic, SQL_CONCUR_VALUES},
        {kStatic, kLock, 0, "SELECT v FROM $K", 0, kStatic, SQL_CONCUR_VALUES},
        {kKeyset, kReadOnly, 0, "SELECT v FROM $K", 0, kKeyset, kReadOnly},
    };
    for (const Case &c : autocommitCases)
        check(c);
}

TEST_F(PrepareAnalysis, KeysetFindsTheKeyOfItsTableAndNamesOrderByNumbers)
{
    // The table's name has a '_': it is looked up as written, not as a
    // pattern that the look-alike table matches too.
    Open(kKeyset, kReadOnly);
    // ORDER BY 2 means the second item of the select list, w.
    ASSERT_EQ(Prepare("SELECT v, w FROM " + keyed + " ORDER BY 2 DESC"), 0u);
    // The key chosen is tid, although the table declares id as its primary key.
    EXPECT_EQ(KeyColumns(), std::vector<std::string>{"tid"});
    // The statement the library runs names the column instead of its number.
    EXPECT_NE(object->stmtText.find("ORDER BY w DESC"), std::string::npos) << object->stmtText;
    EXPECT_EQ(object->info[0].kind, SCR_KIND_SELECT);
    ASSERT_EQ(object->tables->count, 1u);
    // The table name is kept in its quoted form, so the comparison has to include the quotes.
    EXPECT_EQ(std::string(DA_At<TBLREF>(object->tables, 0)->table), "\"" + keyed + "\"");

    // A mixed cursor seeks by the ORDER BY item, then the key.
    Open(kKeyset, kReadOnly, 10);
    ASSERT_EQ(Prepare("SELECT v FROM " + keyed + " ORDER BY v"), 0u);
    // v is one ordering column and the key adds the second, which makes rows with equal v
    // distinct.
    EXPECT_EQ(object->orderingColumns, 2u);
}

// With the select-list option 2 a dynamic cursor knows the types of its
// column items; an expression has none to take.
TEST_F(PrepareAnalysis, DynamicSelectListTypedFromTheTableColumns)
{
    Open(kDynamic, kReadOnly);
    // The option has to be set after Open, which starts a new statement, and before Prepare, which
    // reads it.
    Set(kInfoSelectList, 2);
    ASSERT_EQ(Prepare("SELECT v, w, v + 1 FROM " + keyed + " ORDER BY w"), 0u);
    EXPECT_EQ(Granted(kInfoCursorType), kDynamic);
    // Checked with ASSERT because the lines below go through the pointer; the count check after it
    // likewise protects the access to items 0 to 2.
    ASSERT_NE(object->selectList, nullptr);
    ASSERT_EQ(object->selectList->count, 3u);
    EXPECT_EQ(DA_At<COLDESC>(object->selectList, 0)->sqlType, SQL_INTEGER);
    // For w it is enough that some type was found; the exact character type is left open.
    EXPECT_NE(DA_At<COLDESC>(object->selectList, 1)->sqlType, 0);
    EXPECT_EQ(DA_At<COLDESC>(object->selectList, 2)->itemKind, COLDESC_EXPRESSION);
    // Seeks order by w, then the key.
    EXPECT_EQ(object->orderingColumns, 2u);
}

TEST_F(PrepareAnalysis, TablesWithoutKeyScrollAsStatic)
{
    // Both scrolling types depend on a key to find their rows again, so both must fall back when
    // the three lookups return nothing.
    for (uint32_t type : {kKeyset, kDynamic}) {
        Open(type, kLock, 0, &KeylessTable());
        EXPECT_EQ(Prepare("SELECT v FROM " + keyed), 0u);
        EXPECT_EQ(Granted(kInfoCursorType), kStatic);
        EXPECT_EQ(Granted(kInfoConcurrency), kReadOnly);
        // The requested type is remembered beside the granted one, so the downgrade does not lose
        // what was asked for.
        EXPECT_EQ(agentStmt->cursor.savedCursorType, type);
    }
}

// The agent accepts IS DISTINCT FROM but the library's parser does not. Prepare must still
// succeed, only with the cursor that needs no knowledge of the statement.
TEST_F(PrepareAnalysis, SelectTheGrammarDoesNotKnowScrollsAsStatic)
{
    // The static case is included because there only the concurrency changes: the type is already
    // the fallback, but the lock still becomes read-only.
    for (uint32_t type : {kKeyset, kDynamic, kStatic}) {
        Open(type, kLock);
        EXPECT_EQ(Prepare("SELECT v FROM " + keyed + " WHERE v IS DISTINCT FROM 3"), 0u);
        EXPECT_EQ(Granted(kInfoCursorType), kStatic);
        EXPECT_EQ(Granted(kInfoConcurrency), kReadOnly);
        // Executed, it is read from the static cache like any SELECT.
        EXPECT_EQ(object->info[0].kind, SCR_KIND_SELECT);
    }
}

TEST_F(PrepareAnalysis, OtherStatementTheGrammarDoesNotKnowRunsAsPrepared)
{
    const std::string sql = "UPDATE " + keyed + " SET w = 'x' WHERE w IS DISTINCT FROM 'b'";
    // First makes sure that the parser really rejects this text. If the grammar learned it one
    // day, the checks below would no longer test the fallback, and this assertion would say so.
    SCR_INFO probe;
    SCR_InfoInit(&probe);
    ASSERT_EQ(SCR_AnalyseSQL(&probe, sql.c_str(), 0, 0), SCR_SYNTAX_ERROR);
    SCR_InfoFree(&probe);
    Open(kKeyset, kReadOnly);
    EXPECT_EQ(Prepare(sql), 0u);
    // An UPDATE the parser cannot read is given a static cursor, while the INSERT it can read, in
    // the cases above, keeps the keyset-driven one.
    EXPECT_EQ(Granted(kInfoCursorType), kStatic);
    EXPECT_EQ(object->info[0].kind, SCR_KIND_OTHER);
}

TEST_F(PrepareAnalysis, ForwardOnlyWithKeyColumnsAppendsKeysAndKeepsAliases)
{
    Open(kForward, kReadOnly);
    // Asks for the key columns to be added to the select list; it must be set before Prepare,
    // where the statement is rewritten.
    Set(kInfoKeyColumns, 1);
    ASSERT_EQ(Prepare("SELECT v AS renamed, w FROM " + keyed), 0u);
    // The pointer is checked first because building a std::string from null is undefined.
    ASSERT_NE(object->info[0].text, nullptr);
    const std::string text = object->info[0].text;
    // The key follows the selected items in quotes, and the alias stays in place, so the first two
    // columns keep their positions and names.
    EXPECT_NE(text.find("v AS renamed, w, \"id\""), std::string::npos) << text;
    EXPECT_NE(agentStmt->cursor.flags & kScsSelectListKnown, 0);
    // The agent runs the rewritten statement.
    uint16_t count = 0;
    ColumnInfo *columns = nullptr;
    ASSERT_EQ(ING_DescribeCols(stmt, &count, &columns), 0u);
    // Two selected columns and the added id make three. The agent reports this count only if it
    // holds the rewritten text and not the original.
    EXPECT_EQ(count, 3u);
    // The description belongs to the caller, who frees it with the count it was returned with.
    ColumnInfoFree(columns, count);
}

// The cells are filled by hand, one column for each kind of storage, so the conversion is tested
// without a server.
TEST(ScsCatalogCells, TextAndIntegerCellsBecomeText)
{
    Dataset ds{};
    ASSERT_EQ(DatasetInit(&ds, 3), 0u);
    ds.columnsInUse = 3;
    ds.columns[0].type = CTYPE_VCHR2;
    ds.columns[0].width = DatasetElemSize(CTYPE_VCHR2, 8);
    ds.columns[1].type = CTYPE_WCHR;
    ds.columns[1].width = DatasetElemSize(CTYPE_WCHR, 4);
    ds.columns[2].type = CTYPE_SSHORT;
    ds.columns[2].width = DatasetElemSize(CTYPE_SSHORT, 0);
    ASSERT_EQ(DatasetAllocRows(&ds, 1), 0u);
    // A CTYPE_VCHR2 cell starts with a two-byte length and the text follows. Six characters are
    // stored but the length says 3, so only "abc" may come back.
    const uint16_t length = 3;
    std::memcpy(DatasetCell(ds.columns[0], 0), &length, 2);
    std::memcpy(DatasetCell(ds.columns[0], 0) + 2, "abcdef", 6);
    const char16_t wide[] = u"\u00e9t\u00e9";
    // Three UTF-16 units are 6 bytes; as UTF-8 they become 5, because each accented letter takes
    // two.
    std::memcpy(DatasetCell(ds.columns[1], 0), wide, 6);
    const int16_t number = -12;
    std::memcpy(DatasetCell(ds.columns[2], 0), &number, 2);

    std::string text;
    ASSERT_TRUE(ScsCatalogCellText(ds.columns[0], 0, false, text));
    EXPECT_EQ(text, "abc");
    ASSERT_TRUE(ScsCatalogCellText(ds.columns[1], 0, false, text));
    EXPECT_EQ(text, "\xc3\xa9t\xc3\xa9");
    ASSERT_TRUE(ScsCatalogCellText(ds.columns[2], 0, false, text));
    EXPECT_EQ(text, "-12");
    // Where names are code-page text (the ANSI driver) the server's UTF-8
    // and wide text become the code page.
    const uint16_t utf8Length = 5;
    std::memcpy(DatasetCell(ds.columns[0], 0), &utf8Length, 2);
    std::memcpy(DatasetCell(ds.columns[0], 0) + 2, "\xc3\xa9t\xc3\xa9", 5);
    ASSERT_TRUE(ScsCatalogCellText(ds.columns[0], 0, true, text));
    EXPECT_EQ(text, "\xe9t\xe9");
    ASSERT_TRUE(ScsCatalogCellText(ds.columns[1], 0, true, text));
    EXPECT_EQ(text, "\xe9t\xe9");
    // Only the type of the copy changes, so the refusal depends on the type alone and not on the
    // cell's contents.
    Coldata binary = ds.columns[0];
    binary.type = CTYPE_BIN;
    EXPECT_FALSE(ScsCatalogCellText(binary, 0, false, text));
    DatasetFree(&ds);
}

}  // namespace
