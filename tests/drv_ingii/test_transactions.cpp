// Local transactions of agent connections against the private server:
// commit, rollback and autocommit changes through the stacked operation
// table, seen from a second session; cursors closed by the transaction's end; refusal while a
// distributed transaction owns the session.
#include "agent_fixture.h"

#include "drv_ingii/session.h"
#include "drv_ingii/statement.h"
#include "drv_ingii/transaction.h"

namespace agenttest {
namespace {

class Transactions : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        AgentGetOpTableRef(ops);
        writer = Connect();
        reader = Connect();
        table = Unique("agent_txn");
    }
    void TearDown() override
    {
        Exec(writer, "DROP TABLE IF EXISTS " + table);
        Commit();
        AgentTest::TearDown();
    }
    // Rows of the table as the second session sees them, or -1 when the
    // table does not exist for it.
    int Rows()
    {
        const std::string v = Value(reader, "SELECT count(*) FROM " + table);
        ING_Rollback(reader);
        ErrClear(&ConnOf(reader)->errors);
        return v.rfind("(error", 0) == 0 ? -1 : std::stoi(v);
    }
    uint32_t SetAutocommit(uint32_t on) { return OpCall<OpSlot::DRV_SetInfo>(ops, writer, 0x22030000u, &on); }
    uint32_t Commit() { return OpCall<OpSlot::DRV_Commit>(ops, writer); }
    uint32_t Rollback() { return OpCall<OpSlot::DRV_Rollback>(ops, writer); }

    OpTableRef ops;
    uint32_t writer = 0;
    uint32_t reader = 0;
    std::string table;
};

TEST_F(Transactions, CommitAndRollbackEndTheSessionsTransaction)
{
    ASSERT_EQ(SetAutocommit(0), 0u);
    ASSERT_EQ(Exec(writer, "CREATE TABLE " + table + " (a integer)"), 0u);
    EXPECT_EQ(Rows(), -1);
    EXPECT_EQ(Rollback(), 0u);
    EXPECT_EQ(ConnOf(writer)->apiTran, nullptr);
    EXPECT_EQ(Rows(), -1);

    ASSERT_EQ(Exec(writer, "CREATE TABLE " + table + " (a integer)"), 0u);
    ASSERT_EQ(Exec(writer, "INSERT INTO " + table + " VALUES (1)"), 0u);
    EXPECT_EQ(Commit(), 0u);
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Commit(), 0u) << "nothing to commit is no error";
}

TEST_F(Transactions, SwitchingAutocommitOnCommits)
{
    ASSERT_EQ(SetAutocommit(0), 0u);
    ASSERT_EQ(Exec(writer, "CREATE TABLE " + table + " (a integer)"), 0u);
    ASSERT_EQ(Exec(writer, "INSERT INTO " + table + " VALUES (1)"), 0u);
    EXPECT_EQ(Rows(), -1);
    ASSERT_EQ(SetAutocommit(1), 0u);
    EXPECT_EQ(ConnOf(writer)->autocommitMode, 1u);
    EXPECT_EQ(Rows(), 1);

    // In autocommit mode each finished statement commits.
    ASSERT_EQ(Exec(writer, "INSERT INTO " + table + " VALUES (2)"), 0u);
    EXPECT_EQ(AgentTxnEvent(ConnOf(writer), TxnEvent::StatementDone), 0u);
    EXPECT_EQ(Rows(), 2);

    // Without it, a finished statement stays in the transaction.
    ASSERT_EQ(SetAutocommit(0), 0u);
    ASSERT_EQ(Exec(writer, "INSERT INTO " + table + " VALUES (3)"), 0u);
    EXPECT_EQ(AgentTxnEvent(ConnOf(writer), TxnEvent::StatementStart), 0u);
    EXPECT_EQ(AgentTxnEvent(ConnOf(writer), TxnEvent::StatementDone), 0u);
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(AgentTxnEvent(ConnOf(writer), 99), 15u);
    EXPECT_EQ(Commit(), 0u);
    EXPECT_EQ(Rows(), 3);
}

TEST_F(Transactions, TheEndOfATransactionClosesTheConnectionsCursors)
{
    uint32_t s = 0, other = 0;
    ASSERT_EQ(ING_AllocStmt(writer, &s), 0u);
    ASSERT_EQ(ING_AllocStmt(reader, &other), 0u);
    AgentStmt *stmt = AgentFindStmt(s);
    AgentConn *c = ConnOf(writer);

    // An open result, as an execute leaves it.
    IIAPI_QUERYPARM q{};
    q.qy_connHandle = c->apiConn;
    q.qy_queryType = IIAPI_QT_QUERY;
    q.qy_queryText = const_cast<char *>("SELECT 1");
    q.qy_tranHandle = c->apiTran;
    IIapi_query(&q);
    ASSERT_EQ(IIWait(&q.qy_genParm, &stmt->errors), 0u);
    c->apiTran = q.qy_tranHandle;
    stmt->apiStmt = q.qy_stmtHandle;
    stmt->flags = kStmtPrepared | kStmtExecuted | kStmtApiOpen;

    // Its prepared statement ends with the transaction too, unless the
    // session is in autocommit, which keeps them.
    const uint16_t ended = c->apiAutocommit ? 0 : kStmtPrepareEnded;
    EXPECT_EQ(Commit(), 0u);
    EXPECT_EQ(stmt->apiStmt, nullptr);
    EXPECT_EQ(stmt->flags, kStmtPrepared | kStmtExecuted | kStmtNoMoreRows | kStmtClosedByTxn | ended);
    EXPECT_EQ(AgentFindStmt(other)->flags & kStmtClosedByTxn, 0) << "other connections keep theirs";

    stmt->flags = kStmtPrepared;
    EXPECT_EQ(Rollback(), 0u);
    EXPECT_EQ(stmt->flags, kStmtPrepared | kStmtNoMoreRows | kStmtClosedByTxn | ended);
    EXPECT_EQ(ING_FreeStmt(s), 0u);
    EXPECT_EQ(ING_FreeStmt(other), 0u);
}

TEST_F(Transactions, ADistributedTransactionRefusesLocalControl)
{
    AgentConn *c = ConnOf(writer);
    c->xaMode = 1;
    EXPECT_EQ(Commit(), 124u);
    EXPECT_EQ(Rollback(), 124u);
    EXPECT_EQ(ING_Savepoint(writer, 0, "s"), 124u);
    EXPECT_EQ(SetAutocommit(0), 0u) << "the option changes";
    EXPECT_EQ(c->autocommit, 0u);
    EXPECT_EQ(c->autocommitMode, 1u) << "the session's mode does not";
    const Messages m = Errors(writer);
    ASSERT_FALSE(m.texts.empty());
    // It says why: the transaction manager decides.
    EXPECT_NE(m.texts.back().find("only the transaction manager commits or rolls back"), std::string::npos)
        << m.texts.back();
    EXPECT_NE(m.texts.back().find("[SQLSTATE:25S01]"), std::string::npos) << m.texts.back();
    c->xaMode = 0;
}

TEST_F(Transactions, NothingHappensBeforeTheSessionOpens)
{
    AgentConn closed;
    for (uint32_t event = 1; event <= 7; ++event)
        EXPECT_EQ(AgentTxnEvent(&closed, event), 0u) << event;
    EXPECT_EQ(AgentTxnEvent(&closed, 99), 0u);
}

}  // namespace
}  // namespace agenttest
