// The agent's environment, connections and session layer against the
// private server, through the slot functions.
#include "agent_fixture.h"

#include "drv_ingii/descriptors.h"
#include "drv_ingii/oneshot.h"
#include "drv_ingii/session.h"
#include "drv_ingii/statement.h"
#include "shared/column_info.h"
#include "shared/form.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>

namespace agenttest {
namespace {

using Session = AgentTest;

// Looks for part anywhere inside a message, so callers depend neither on the position in the list
// nor on the surrounding text. An empty list gives false.
bool AnyContains(const std::vector<std::string> &texts, const std::string &part)
{
    for (const auto &t : texts)
        if (t.find(part) != std::string::npos)
            return true;
    return false;
}

TEST_F(Session, ConnectReadsTheSessionsProperties)
{
    const uint32_t h = Connect();
    AgentConn *c = ConnOf(h);
    ASSERT_NE(c, nullptr);
    // The upper 16 bits of a handle tell its kind, 0xBBBB for connections, and the lower 16 bits
    // number the handles of that kind from 0.
    EXPECT_EQ(h >> 16, 0xBBBBu);
    EXPECT_EQ(c->sessionOpen, 1u);
    EXPECT_STREQ(c->databaseName, DefaultParams().database->c_str());
    EXPECT_STREQ(c->userName, DefaultParams().user->c_str());
    EXPECT_EQ(c->identifierCase, 2u);  // the schema answers "LOWER"
    EXPECT_EQ(c->delimitedCase, 3u);   // ... and "MIXED"
    // The number is checked against a fresh conversion of the stored text, so the test is not tied
    // to one server version.
    EXPECT_EQ(c->dbmsVersion, DbmsVersionFromText(c->dbmsVersionText));
    EXPECT_GE(c->dbmsVersion, kVersionSetSession);
    EXPECT_EQ(c->maxCharBytes, 32000u);
    EXPECT_EQ(c->maxCharLength, 16000u);  // a UTF8 server halves it
    EXPECT_EQ(c->dbmsUnicode, 1u);
    EXPECT_GE(c->apiLevel, 1);
    EXPECT_GT(c->sizeAdvise, 0);
    EXPECT_EQ(c->autocommit, 1u);
    EXPECT_EQ(c->autocommitMode, 1u);
    EXPECT_EQ(c->isolation, 1u);
    EXPECT_EQ(c->xid.formatID, -1);
    EXPECT_EQ(c->unicodeClient, 0u);
    EXPECT_EQ(Errors(h).texts.size(), 0u) << "a successful connect leaves no messages";
}

TEST_F(Session, TheEnvironmentLivesFromTheFirstConnectToTheLastDisconnect)
{
    const uint32_t a = Connect();
    const uint32_t b = Connect();
    EXPECT_EQ(a, 0xBBBB0000u);
    EXPECT_EQ(b, 0xBBBB0001u);
    // Both entries hold the same handle, so a reference count and not the handle's value tells how
    // many users remain.
    EXPECT_EQ(servers_[0], servers_[1]) << "one server handle for the process";
    EXPECT_EQ(AgentServerRefs(), 2u);

    Disconnect(a);
    // The same handle is freed twice in this test. The first call takes the count from 2 to 1 and
    // leaves b usable; the second takes it to 0 and ends the environment.
    FreeServer(servers_[0]);
    EXPECT_EQ(AgentServerRefs(), 1u);
    EXPECT_NE(ConnOf(b), nullptr);

    Disconnect(b);
    FreeServer(servers_[0]);
    EXPECT_EQ(AgentServerRefs(), 0u);
    EXPECT_EQ(ConnOf(b), nullptr) << "the tables went with the environment";

    EXPECT_EQ(Connect(), 0xBBBB0000u) << "a new environment issues the first handle again";
}

TEST_F(Session, UnknownHandlesAnswer21)
{
    // A live connection makes sure the handle tables exist, so 21 comes from the lookup and not
    // from a missing environment.
    const uint32_t h = Connect();
    EXPECT_EQ(ING_Disconnect(0xBBBB0077u), 21u);
    EXPECT_EQ(ING_FreeServer(0xAAAA0077u), 21u);
    EXPECT_EQ(ING_Commit(0xCCCC0000u), 21u);
    EXPECT_EQ(ING_Savepoint(0, 0, "x"), 21u);
    ConnectInfo ci = DefaultParams().info();
    uint32_t out = 7;
    EXPECT_EQ(ING_Connect(h, &ci, &out), 21u) << "a connection handle is no server handle";
    EXPECT_EQ(Errors(0x12345678u).rc, 21u);
}

TEST_F(Session, AWrongPasswordGivesTheServersMessageOnTheServerHandle)
{
    uint32_t conn = 0;
    EXPECT_EQ(TryConnect(TcpParams("not-the-password"), conn), 53u);
    // A failed connect hands out no connection handle, which is why its messages are fetched from
    // the server handle.
    EXPECT_EQ(conn, 0u);
    const Messages m = Errors(servers_.back());
    ASSERT_EQ(m.rc, 0u);
    ASSERT_FALSE(m.texts.empty());
    SCOPED_TRACE(m.texts[0]);
    // rfind with position 0 can match just at the start, so this checks the prefix.
    EXPECT_EQ(m.texts[0].rfind("[IngresII Server]", 0), 0u);
    EXPECT_NE(m.texts[0].find("password authentication failed"), std::string::npos);
    EXPECT_NE(m.texts[0].find("[SQLSTATE:28000]"), std::string::npos);
    EXPECT_EQ(Errors(servers_.back()).texts.size(), 0u) << "handing over clears the list";
}

TEST_F(Session, TheRightPasswordOverTcpConnectsAndNoCopyOfASecretStays)
{
    ConnectParams p = TcpParams(vnxtest::ServerPassword());
    p.options = " -P\"dbms-secret\"";
    uint32_t conn = 0;
    ASSERT_EQ(TryConnect(p, conn), 0u)
        << (Errors(servers_.back()).texts.empty() ? "" : Errors(servers_.back()).texts[0]);
    // The checks below go through this pointer, so a missing connection has to end the test here.
    ASSERT_NE(ConnOf(conn), nullptr);
    EXPECT_EQ(ConnOf(conn)->pwd, nullptr);
    EXPECT_EQ(ConnOf(conn)->dbmsPassword, nullptr);
    EXPECT_EQ(ConnOf(conn)->roleId, nullptr);
}

TEST_F(Session, AConnectWithoutADatabaseTargetsDefault)
{
    // The first round passes a null database pointer, the second an empty string; both must end up
    // at the same default name.
    for (bool empty : {false, true}) {
        ConnectParams p = DefaultParams();
        if (empty)
            p.database = "";
        else
            p.database.reset();
        uint32_t conn = 0;
        EXPECT_EQ(TryConnect(p, conn), 53u);
        const Messages m = Errors(servers_.back());
        EXPECT_TRUE(AnyContains(m.texts, "cannot connect to default")) << (m.texts.empty() ? "" : m.texts[0]);
        if (!empty) {
            EXPECT_EQ(p.info().database, nullptr) << "the caller's block stays as it was";
        }
    }
}

TEST_F(Session, AWideClientNeedsAUnicodeSession)
{
    // An OpenAPI level below 2 has no national characters.
    setenv("IIAPI_LEVEL", "1", 1);
    ConnectParams p = DefaultParams();
    p.client = UnicodeClient();
    uint32_t conn = 0;
    const uint32_t rc = TryConnect(p, conn);
    // The variable belongs to the whole process, so it is removed right after the connect, before
    // an early return or a failed check could leave it set for later tests.
    unsetenv("IIAPI_LEVEL");
    if (!ThisDriverForm().unicode) {
        // The ANSI driver never opens Unicode sessions.
        EXPECT_EQ(rc, 0u);
        EXPECT_EQ(ConnOf(conn)->unicodeClient, 0u);
        return;
    }
    EXPECT_EQ(rc, 53u);
    const Messages m = Errors(servers_.back());
    EXPECT_TRUE(AnyContains(m.texts, "[IngresII Server]DBMS doesn't support Unicode connections (0)[SQLSTATE:S1000]"))
        << (m.texts.empty() ? "" : m.texts[0]);
}

TEST_F(Session, AWideClientOnAUnicodeSessionIsAUnicodeClient)
{
    ConnectParams p = DefaultParams();
    p.client = UnicodeClient();
    const uint32_t h = Connect(p);
    // Starts at 9 so that the 1 expected from a Unicode driver must have been written by the call.
    // The ANSI driver answers with return code 1 instead, and there the value is not looked at.
    uint32_t answer = 9;
    uint16_t length = 0;
    if (ThisDriverForm().unicode) {
        EXPECT_EQ(ConnOf(h)->unicodeClient, 1u);
        EXPECT_EQ(ING_GetInfo(h, 0x22010013, &answer, 4, &length), 0u);
        EXPECT_EQ(answer, 1u);
    } else {
        EXPECT_EQ(ConnOf(h)->unicodeClient, 0u);
        EXPECT_EQ(ING_GetInfo(h, 0x22010013, &answer, 4, &length), 1u);
    }
}

TEST_F(Session, TheConnectTakesThePendingOptionsOver)
{
    // These options belong to no connection yet; the next connect picks them up, so they must be
    // set before it.
    AgentOptions &pending = PendingAgentOptions();
    pending.noAutocommit = 1;
    pending.maxRows = 1000;
    // The string is on the heap because the connect takes over the pointer: afterwards the pending
    // slot is null and the connection holds the name.
    pending.dbmsName = strdup("MYDB");
    pending.sensitivity = 2;
    const uint32_t h = Connect();
    AgentConn *c = ConnOf(h);
    EXPECT_EQ(pending.dbmsName, nullptr);
    EXPECT_STREQ(c->options.dbmsName, "MYDB");
    // The option is stated negatively, so noAutocommit = 1 turns both autocommit fields to 0.
    EXPECT_EQ(c->autocommit, 0u);
    EXPECT_EQ(c->autocommitMode, 0u);
    EXPECT_EQ(c->options.maxRows, 1000u);
}

TEST_F(Session, TheOptionLettersReachTheConnectParameters)
{
    ConnectParams p = DefaultParams();
    // The library checks the group, which the user does not belong to:
    // the letter reached it.
    p.options = " -Gstaff";
    uint32_t conn = 0;
    EXPECT_EQ(TryConnect(p, conn), 53u);
    EXPECT_TRUE(AnyContains(Errors(servers_.back()).texts, "is not a member of group \"staff\""));

    // An effective user that is the connecting user is accepted; an unknown
    // letter is skipped.
    p.options = "-x -u " + *p.user + " -T";
    // The group above followed its letter directly, while the user name here comes after a blank.
    // Both -u and the closing -T must still take effect after the skipped -x.
    const uint32_t h = Connect(p);
    ASSERT_NE(ConnOf(h), nullptr);
    EXPECT_STREQ(ConnOf(h)->effectiveUser, p.user->c_str());
    EXPECT_EQ(ConnOf(h)->options.trimTrailingBlanks, 1u);
}

TEST_F(Session, AReadOnlyConnectionAsksForReadOnlyTransactions)
{
    ConnectParams p = DefaultParams();
    p.readOnly = 1;
    const uint32_t h = Connect(p);
    EXPECT_EQ(ConnOf(h)->readOnly, 1u);
    // This asks the server itself, so it shows that the mode took effect there and not just in the
    // connection's own field.
    EXPECT_EQ(Value(h, "SELECT current_setting('transaction_read_only')"), "on");
    const std::string table = Unique("agent_ro");
    // The refused statement leaves no table behind, so there is nothing to drop.
    EXPECT_NE(Exec(h, "CREATE TABLE " + table + " (a integer)"), 0u);
}

TEST_F(Session, IsolationLevelsBecomeSessionCommands)
{
    const uint32_t h = Connect();
    struct Case {
        uint32_t level;
        const char *pg;
    };
    // The numbers are ODBC's SQL_TXN_ bits, from 1 for read uncommitted up to 8 for serializable.
    // Every level is checked three ways: in the connection, through ING_GetInfo and on the server.
    for (const Case c : {Case{8, "serializable"}, Case{4, "repeatable read"}, Case{2, "read committed"},
                         Case{1, "read uncommitted"}}) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(ING_SetInfo(h, 0x2203006C, &c.level), 0u);
        EXPECT_EQ(ConnOf(h)->isolation, c.level);
        uint32_t got = 0;
        uint16_t length = 0;
        EXPECT_EQ(ING_GetInfo(h, 0x2203006C, &got, 4, &length), 0u);
        EXPECT_EQ(got, c.level);
        EXPECT_EQ(Value(h, "SELECT current_setting('transaction_isolation')"), c.pg);
        // PostgreSQL fixes a transaction's level with its first query, so no transaction may stay
        // open when the next round sets another level.
        EXPECT_EQ(ING_Commit(h), 0u);
    }
    // 3 combines two level bits and is no level itself. After the refusal the connection still has
    // 1, the last level the loop set.
    const uint32_t bad = 3;
    EXPECT_EQ(ING_SetInfo(h, 0x2203006C, &bad), 43u);
    EXPECT_EQ(ConnOf(h)->isolation, 1u);
}

TEST_F(Session, AnOlderServerGetsLockModesAndRefusesReadCommitted)
{
    const uint32_t h = Connect();
    AgentConn *c = ConnOf(h);
    // Only the recorded version changes, the server stays the same; the isolation code goes by
    // this field.
    c->dbmsVersion = 1200001;
    c->autocommit = 0;
    EXPECT_EQ(AgentSetIsolation(c, 2), 43u);
    EXPECT_EQ(AgentSetIsolation(c, 8), 0u);
    EXPECT_EQ(c->isolation, 8u);
    uint32_t options = 0;
    uint16_t length = 0;
    EXPECT_EQ(ING_GetInfo(h, 0x22040000 | SQL_TXN_ISOLATION_OPTION, &options, 4, &length), 0u);
    // 13 is 8 + 4 + 1, all levels except read committed with its value 2, which agrees with the
    // refusal above.
    EXPECT_EQ(options, 13u);
}

TEST_F(Session, BeforeTheSessionOpensOnlyReadUncommittedIsAccepted)
{
    // This structure was never connected and has no handle, so the internal function is called on
    // it directly.
    AgentConn c;
    EXPECT_EQ(AgentSetIsolation(&c, 8), 43u);
    EXPECT_EQ(AgentSetIsolation(&c, 1), 0u);
    EXPECT_EQ(c.isolation, 1u);
}

TEST_F(Session, SavepointsRunInTheSessionsTransaction)
{
    const uint32_t h = Connect();
    const uint32_t off = 0;
    // PostgreSQL accepts savepoints just inside a transaction block, so autocommit is switched off
    // to keep everything below in one transaction.
    ASSERT_EQ(ING_SetInfo(h, 0x22030000, &off), 0u);
    const std::string table = Unique("agent_sp");
    ASSERT_EQ(Exec(h, "CREATE TABLE " + table + " (a integer)"), 0u);
    ASSERT_EQ(Exec(h, "INSERT INTO " + table + " VALUES (1)"), 0u);
    // The second argument picks the action: 0 sets the savepoint and 1 rolls back to it. 2 is
    // accepted here with a name that was never set, and 9 is refused with 21.
    EXPECT_EQ(ING_Savepoint(h, 0, "a_savepoint_name_of_forty_characters_xyz"), 0u);
    ASSERT_EQ(Exec(h, "INSERT INTO " + table + " VALUES (2)"), 0u);
    // The name was cut to 32 characters when it was set.
    EXPECT_EQ(ING_Savepoint(h, 1, "a_savepoint_name_of_forty_charac"), 0u);
    // Two rows were inserted, and the second came after the savepoint, so going back leaves one.
    EXPECT_EQ(Value(h, "SELECT count(*) FROM " + table), "1");
    EXPECT_EQ(ING_Savepoint(h, 2, "whatever"), 0u);
    EXPECT_EQ(ING_Savepoint(h, 9, "x"), 21u);
    // The table was created in this same transaction, so the rollback removes it as well.
    EXPECT_EQ(ING_Rollback(h), 0u);
}

TEST_F(Session, OneShotQueries)
{
    const uint32_t h = Connect();
    AgentConn *c = ConnOf(h);
    SelectRow row;
    // The query must give exactly one row: no row answers 82 and a second row answers 15, as the
    // next two calls show.
    EXPECT_EQ(IISelectRow(&c->apiConn, &c->apiTran, kSessionInfoQuery, &row, &c->errors), 0u);
    EXPECT_EQ(row.count, 7u);
    EXPECT_EQ(IISelectRow(&c->apiConn, &c->apiTran, "SELECT 1 WHERE 1 = 0", &row, &c->errors), 82u);
    EXPECT_EQ(IISelectRow(&c->apiConn, &c->apiTran, "SELECT 1 UNION ALL SELECT 2", &row, &c->errors), 15u);

    // The start value -1 makes sure that the 0 below was delivered by the query.
    int32_t n = -1;
    EXPECT_EQ(IISelectCount(&c->apiConn, &c->apiTran, "select count(*) from iiprocedure where dbp_name='no_such_procedure'",
                            &n, &c->errors), 0u);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(IISelectCount(&c->apiConn, &c->apiTran, "SELECT 5::int8", &n, &c->errors), 0u);
    EXPECT_EQ(n, 0) << "an 8-byte count reads as 0";
    EXPECT_EQ(IISelectCount(&c->apiConn, &c->apiTran, "SELECT 42", &n, &c->errors), 0u);
    EXPECT_EQ(n, 42);

    uint32_t rows = 99;
    EXPECT_EQ(IIExecImmediate(&c->apiConn, &c->apiTran, "SET LOCKMODE SESSION WHERE LEVEL = PAGE, READLOCK = NOLOCK",
                              &rows, &c->errors), 0u);
    EXPECT_NE(c->apiTran, nullptr) << "the statement joined a transaction";
    const uint32_t rc = IIExecImmediate(&c->apiConn, &c->apiTran, "SELEKT", &rows, &c->errors);
    // The calls above put their messages into this same list, so a count of one also shows that
    // the 82 and 15 answers left nothing in it.
    ASSERT_EQ(ErrCount(&c->errors), 1u);
    EXPECT_NE(rc, 0u);
    // The return code is derived from the SQLSTATE of the error, so the test needs no fixed number
    // for a syntax error.
    EXPECT_EQ(rc, ErrCodeOfState(c->errors.first->sqlstate)) << c->errors.first->sqlstate;
    // The list belongs to the connection and outlasts the call, so the expected error is taken out
    // again.
    ErrClear(&c->errors);
}

TEST_F(Session, TheProcedureCheckQuotesTheNames)
{
    const uint32_t h = Connect();
    uint32_t s = 0;
    ASSERT_EQ(ING_AllocStmt(h, &s), 0u);
    // The function under test works on the statement structure, while the slot functions take the
    // handle s; both mean the same statement.
    AgentStmt *stmt = AgentFindStmt(s);
    EXPECT_EQ(IIProcedureExists(stmt, "no_such_procedure"), 68u);
    const Messages m = Errors(s);
    ASSERT_EQ(m.texts.size(), 1u);
    EXPECT_EQ(m.texts[0], "[IngresII Server]Can't find procedure (0)[SQLSTATE:37000]");

    // A quote in a name is part of the name, never the end of the literal.
    EXPECT_EQ(IIProcedureExists(stmt, "x' OR '1'='1"), 68u);
    // The dot separates owner and procedure, and the quotes stay in both parts.
    EXPECT_EQ(IIProcedureExists(stmt, "own'er.pr'oc"), 68u);
    EXPECT_STREQ(stmt->procOwner, "own'er");
    EXPECT_STREQ(stmt->procName, "pr'oc");
    // An unquoted name is folded to lower case, so OWNER becomes owner. A name in double quotes
    // keeps its case and loses the quotes.
    EXPECT_EQ(IIProcedureExists(stmt, "OWNER.\"Mixed\""), 68u);
    EXPECT_STREQ(stmt->procOwner, "owner");
    EXPECT_STREQ(stmt->procName, "Mixed");
    EXPECT_EQ(ING_FreeStmt(s), 0u);
}

TEST_F(Session, PrepareDescribesTheResult)
{
    const uint32_t h = Connect();
    uint32_t s = 0;
    ASSERT_EQ(ING_AllocStmt(h, &s), 0u);
    AgentStmt *stmt = AgentFindStmt(s);
    ASSERT_EQ(IIPrepare(stmt, "SELECT 1 AS one, 'abc'::varchar(20) AS txt, 2.5::float8"), 0u);
    ASSERT_EQ(stmt->columnCount, 3u);
    EXPECT_STREQ(stmt->columns[0].name, "one");
    EXPECT_EQ(stmt->columns[0].sqlType, SQL_INTEGER);
    EXPECT_EQ(stmt->columns[1].sqlType, SQL_VARCHAR);
    EXPECT_EQ(stmt->columns[1].columnSize, 20u) << "characters, whatever bytes they take in UTF-8";
    EXPECT_EQ(stmt->columns[1].datasetLength, 80u) << "4 bytes per character in a UTF-8 database";
    EXPECT_EQ(stmt->columns[2].sqlType, SQL_DOUBLE);
    // The description is copied into stmt->columns, and no API statement stays open after the
    // prepare.
    EXPECT_EQ(stmt->apiStmt, nullptr);
    ASSERT_EQ(IIPrepare(stmt, "CREATE TABLE never_made (a integer)"), 0u);
    // A statement without a result must also clear the three columns left by the prepare before
    // it.
    EXPECT_EQ(stmt->columnCount, 0u);
    // Ends whatever transaction the prepares joined. The table was never made, since its statement
    // was prepared but not executed.
    EXPECT_EQ(ING_Rollback(h), 0u);
    EXPECT_EQ(ING_FreeStmt(s), 0u);
}

TEST_F(Session, StatementNamesAndCursorNames)
{
    const uint32_t h = Connect();
    uint32_t s = 0;
    ASSERT_EQ(ING_AllocStmt(h, &s), 0u);
    EXPECT_EQ(s >> 16, 0xCCCCu);
    AgentStmt *stmt = AgentFindStmt(s);
    char name[64] = {};
    uint16_t length = 0;
    EXPECT_EQ(ING_GetCursorName(s, name, sizeof name, &length), 0u);
    ASSERT_EQ(std::strncmp(name, "SQL_CUR", 7), 0) << name;
    // The offsets skip the prefixes, two characters of the statement name and the seven of
    // SQL_CUR, which leaves the number.
    EXPECT_STREQ(stmt->stmtName + 2, name + 7) << "the statement and cursor names share their number";
    // A second live statement never shares the names.
    uint32_t s2 = 0;
    ASSERT_EQ(ING_AllocStmt(h, &s2), 0u);
    EXPECT_STRNE(AgentFindStmt(s2)->cursorName, name);
    EXPECT_EQ(ING_FreeStmt(s2), 0u);
    const size_t full = std::strlen(name);
    // With fewer than three characters the name would fit the short buffer below and nothing would
    // be cut.
    ASSERT_GE(full, 3u);
    // Three bytes hold two characters and the terminator. The answer is 19, and the length reports
    // the 2 characters delivered, not the full length of the name.
    EXPECT_EQ(ING_GetCursorName(s, name, 3, &length), 19u);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(std::strlen(name), 2u);
    EXPECT_EQ(ING_SetCursorName(s, "mine"), 0u);
    EXPECT_EQ(ING_GetCursorName(s, name, sizeof name, &length), 0u);
    EXPECT_STREQ(name, "mine");
    // Closing and cancelling both succeed on a statement that never ran.
    EXPECT_EQ(ING_CloseCursor(s), 0u);
    EXPECT_EQ(ING_Cancel(s), 0u);
    EXPECT_EQ(ING_FreeStmt(s), 0u);
    // The first call removed the handle from the table, so the second finds nothing and answers 21
    // like any unknown handle.
    EXPECT_EQ(ING_FreeStmt(s), 21u);
}

}  // namespace
}  // namespace agenttest
