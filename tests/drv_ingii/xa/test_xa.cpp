// XA branches of agent connections through the agent's XA slots against the
// private server: two-phase and one-phase commit, rollback, branches ended on
// one connection and finished on another, recovery of in-doubt branches, the
// protocol's refusals, and local transaction control refused in XA mode.
#include "../agent_fixture.h"

#include "drv_ingii/xa/xa.h"
#include "shared/optable.h"
#include "util/list.h"
#include "xa/tp.h"

#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace agenttest {
namespace {

// Drives XA branches through the agent's operation slots and checks each outcome by counting rows
// from a separate observer session. A branch runs from Start over Insert to End, after which any
// XA connection of the process can prepare, commit or roll it back, so many tests use two
// connections. The worker context has to hang on a connection before Open, and the fixture owns
// those contexts. Every XID made here begins with a prefix of its test, which is how recovery
// results are told apart from the branches of others and how TearDown finds leftovers.
class XaBranches : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        // The agent's own slots: the test hangs the worker context on the
        // connection itself, as the layer above would.
        ops = OpTableRef{kOpTypeOperations, 0, &AgentBaseOpTable()};
        // The counter outlives the fixture object, which is built anew for each test, so two tests
        // of one process get different prefixes and tables; the process id separates concurrent
        // runs.
        static int serial = 0;
        // The closing dot keeps one test's prefix from matching another's: "vnx4711.1." is not the
        // start of "vnx4711.10.5", while "vnx4711.1" would be.
        prefix = "vnx" + std::to_string(getpid()) + "." + std::to_string(++serial) + ".";
        observer = Connect();
        table = Unique("agent_xa") + "_" + std::to_string(serial);
        ASSERT_EQ(Exec(observer, "CREATE TABLE " + table + " (a integer)"), 0u);
    }
    // Leftover branches are rolled back before the table is dropped, because a prepared
    // transaction keeps its locks and the DROP would wait for them.
    void TearDown() override
    {
        // Whatever this test left prepared is rolled back.
        if (observer) {
            const uint32_t c = XaConnect();
            // The scan is read to its end and its XIDs are copied before the first rollback, so
            // the set does not change under the scan. Only XIDs with this test's prefix are
            // touched.
            std::vector<XID> left;
            for (const XID &x : RecoverAll(c))
                if (Mine(x))
                    left.push_back(x);
            // A branch whose session failed goes by its XID the second time.
            for (XID &x : left)
                EXPECT_TRUE(Rollback(c, x) == kXaOk || Rollback(c, x) == kXaOk);
            // The contexts belong to pools_, which is destroyed with this object, so the
            // connections let go of them before the base class takes over.
            for (uint32_t conn : conns_)
                ConnOf(conn)->threadPool = nullptr;
            Exec(observer, "DROP TABLE IF EXISTS " + table);
        }
        AgentTest::TearDown();
    }

    // A connection opened for XA, with the worker context that the layer
    // above would hang on it.
    uint32_t XaConnect()
    {
        const uint32_t c = Connect();
        // The vector may move its elements as it grows, but each context stays at its heap
        // address, so the raw pointers given to earlier connections remain valid.
        pools_.push_back(std::make_unique<ThreadPool>());
        ConnOf(c)->threadPool = pools_.back().get();
        // Open comes after the context is set: without one it answers kXaerInval, as the protocol
        // test shows.
        EXPECT_EQ(Open(c), kXaOk);
        return c;
    }

    // The global part is the prefix plus n, the branch part is "b" plus n, cut or padded with '#'
    // to bqualBytes. Xid(1) gives "b1"; Xid(12) is cut to "b1" as well and differs in its global
    // part only. A bqualBytes of 0 gives an empty branch part. Equal arguments give equal XIDs
    // within a test.
    XID Xid(int n, long formatId = 0x56584E31, int bqualBytes = 2)
    {
        XID x;
        // The recovery test compares whole structures byte by byte, so the bytes behind the used
        // data must not be left indeterminate.
        XidClear(&x);
        const std::string gtrid = prefix + std::to_string(n);
        std::string bqual = "b" + std::to_string(n);
        bqual.resize(bqualBytes, '#');
        x.formatID = formatId;
        x.gtrid_length = static_cast<long>(gtrid.size());
        x.bqual_length = static_cast<long>(bqual.size());
        std::memcpy(x.data, gtrid.data(), gtrid.size());
        // The branch part follows the global part without a separator; the two lengths alone mark
        // the border.
        std::memcpy(x.data + gtrid.size(), bqual.data(), bqual.size());
        return x;
    }
    bool Mine(const XID &x) const
    {
        // The length is checked first so that memcmp does not read past a shorter global part into
        // the branch part. The cast keeps the comparison signed, so a negative length fails it.
        return x.gtrid_length >= static_cast<long>(prefix.size()) &&
               std::memcmp(x.data, prefix.data(), prefix.size()) == 0;
    }

    int32_t Open(uint32_t c, int32_t flags = kTmNoFlags)
    {
        return OpCall<OpSlot::DRV_XaOpen>(ops, c, 1u, "", 0, flags);
    }
    int32_t Close(uint32_t c) { return OpCall<OpSlot::DRV_XaClose>(ops, c, "", 0, kTmNoFlags); }
    // The slot takes a non-const pointer, so the XID comes by value here and in the wrappers
    // below: the call works on a copy and tests can pass const XIDs.
    int32_t Start(uint32_t c, XID x, int32_t flags = kTmNoFlags)
    {
        return OpCall<OpSlot::DRV_XaStart>(ops, c, &x, 0, flags);
    }
    int32_t End(uint32_t c, XID x, int32_t flags = kTmSuccess)
    {
        return OpCall<OpSlot::DRV_XaEnd>(ops, c, &x, 0, flags);
    }
    int32_t Prepare(uint32_t c, XID x, int32_t flags = kTmNoFlags)
    {
        return OpCall<OpSlot::DRV_XaPrepare>(ops, c, &x, 0, flags);
    }
    int32_t Commit(uint32_t c, XID x, int32_t flags = kTmNoFlags)
    {
        return OpCall<OpSlot::DRV_XaCommit>(ops, c, &x, 0, flags);
    }
    int32_t Rollback(uint32_t c, XID x, int32_t flags = kTmNoFlags)
    {
        return OpCall<OpSlot::DRV_XaRollback>(ops, c, &x, 0, flags);
    }
    // The result is the number of XIDs written to xids, or a negative XA error code; callers have
    // to tell the two apart.
    int32_t Recover(uint32_t c, XID *xids, int32_t count, int32_t flags)
    {
        return OpCall<OpSlot::DRV_XaRecover>(ops, c, xids, count, 0, flags);
    }
    // The first call starts the scan and the others continue it until one returns nothing. With 25
    // branches in doubt the calls return 10, 10, 5 and 0. An error also leaves the loop, and the
    // check after it reports that.
    std::vector<XID> RecoverAll(uint32_t c)
    {
        std::vector<XID> all;
        XID batch[10];
        int32_t n = Recover(c, batch, 10, kTmStartRScan);
        while (n > 0) {
            all.insert(all.end(), batch, batch + n);
            n = Recover(c, batch, 10, kTmNoFlags);
        }
        EXPECT_EQ(n, 0);
        // A count of 0 fetches nothing; the call is there to close the scan, so the next one can
        // start afresh on this connection.
        EXPECT_EQ(Recover(c, batch, 0, kTmEndRScan), 0);
        return all;
    }

    // A statement on the connection's session, as an application runs it.
    uint32_t Run(uint32_t c, const std::string &sql)
    {
        // Stays 0 if the allocation fails, which then skips both the execute and the free. A
        // failed execute still frees its statement, and its code is what the caller gets.
        uint32_t stmt = 0;
        uint32_t rc = OpCall<OpSlot::DRV_AllocStmt>(ops, c, &stmt);
        if (rc == 0)
            rc = OpCall<OpSlot::DRV_Execute2>(ops, stmt, sql.c_str(), nullptr, uint16_t{0}, nullptr);
        if (stmt)
            OpCall<OpSlot::DRV_FreeStmt>(ops, stmt);
        return rc;
    }
    uint32_t Insert(uint32_t c, int value)
    {
        return Run(c, "INSERT INTO " + table + " VALUES (" + std::to_string(value) + ")");
    }
    // The committed rows, as another session sees them.
    std::string Rows()
    {
        // The count stays text, so an error text from Value fails the comparison in the test and
        // shows up in its message.
        const std::string v = Value(observer, "SELECT count(*) FROM " + table);
        // Ends the observer's read transaction, so that it holds nothing on the table between
        // counts and the next count starts anew.
        ING_Rollback(observer);
        return v;
    }

    // The sessions of the process's parked branches end, as they do when the
    // process ends: what was prepared stays in doubt in the DBMS.
    void DropParkedSessions()
    {
        // The parked list belongs to the environment, not to one connection, so the observer
        // serves to reach it. The list changes only under the environment's lock.
        AgentEnv *env = ConnOf(observer)->env;
        std::lock_guard<std::recursive_mutex> guard(env->lock);
        list_clear(env->parked);
    }

    // A branch prepared by a process that is gone (with a row: a branch
    // that wrote nothing is not prepared).
    void PrepareElsewhere(const std::vector<XID> &xids, int value = 0)
    {
        const uint32_t c = XaConnect();
        for (const XID &x : xids) {
            ASSERT_EQ(Start(c, x), kXaOk);
            ASSERT_EQ(Insert(c, value), 0u);
            ASSERT_EQ(End(c, x), kXaOk);
            ASSERT_EQ(Prepare(c, x), kXaOk);
        }
        // Runs after the last prepare: from here on the process has no parked branch to go by, and
        // the tests must finish these by XID.
        DropParkedSessions();
    }

    OpTableRef ops;
    std::string prefix;
    std::string table;
    uint32_t observer = 0;
    // Owns what the connections' threadPool fields point to; entries stay until the fixture is
    // destroyed.
    std::vector<std::unique_ptr<ThreadPool>> pools_;
};

TEST_F(XaBranches, TwoPhaseCommitEndedOnOneConnectionFinishedOnAnother)
{
    // Connection b never started x, yet it prepares and commits it: once ended, a branch is found
    // by its XID and not by its connection. The row stays invisible after the end and after the
    // prepare, and appears with the commit.
    const uint32_t a = XaConnect(), b = XaConnect();
    const XID x = Xid(1);
    ASSERT_EQ(Start(a, x), kXaOk);
    ASSERT_EQ(Insert(a, 1), 0u);
    ASSERT_EQ(End(a, x), kXaOk);
    EXPECT_EQ(Rows(), "0");
    ASSERT_EQ(Prepare(b, x), kXaOk);
    EXPECT_EQ(Rows(), "0");
    EXPECT_EQ(Commit(b, x), kXaOk);
    EXPECT_EQ(Rows(), "1");
    EXPECT_EQ(Commit(b, x), kXaerNota) << "the branch is over";
    EXPECT_EQ(Close(a), kXaOk);
    EXPECT_EQ(Close(b), kXaOk);
    // Local transactions again, in autocommit mode.
    EXPECT_EQ(Exec(a, "INSERT INTO " + table + " VALUES (2)"), 0u);
    // One row from the branch and one from the local insert, which needed no explicit commit after
    // Close.
    EXPECT_EQ(Rows(), "2");
}

TEST_F(XaBranches, OnePhaseCommitAndRollbackOfEndedBranches)
{
    const uint32_t c = XaConnect();
    const XID x = Xid(1), y = Xid(2), z = Xid(3);
    ASSERT_EQ(Start(c, x), kXaOk);
    ASSERT_EQ(Insert(c, 1), 0u);
    ASSERT_EQ(End(c, x), kXaOk);
    EXPECT_EQ(Commit(c, x, kTmOnePhase), kXaOk);
    EXPECT_EQ(Rows(), "1");

    // After xa_end the connection starts the next branch at once.
    ASSERT_EQ(Start(c, y), kXaOk);
    ASSERT_EQ(Insert(c, 2), 0u);
    ASSERT_EQ(End(c, y), kXaOk);
    EXPECT_EQ(Rollback(c, y), kXaOk);
    EXPECT_EQ(Rows(), "1");

    ASSERT_EQ(Start(c, z), kXaOk);
    ASSERT_EQ(Insert(c, 3), 0u);
    // kTmFail ends the branch as rollback only. Its row 3 never shows, so the count stays at the 1
    // that x committed.
    ASSERT_EQ(End(c, z, kTmFail), kXaOk);
    EXPECT_EQ(Commit(c, z), kXaerProto) << "never prepared";
    EXPECT_EQ(Prepare(c, z), kXaRbRollback) << "rollback only: rolled back instead";
    EXPECT_EQ(Rollback(c, z), kXaerNota) << "and forgotten";
    EXPECT_EQ(Rows(), "1");
}

TEST_F(XaBranches, ABranchFinishedElsewhereLeavesTheConnectionFree)
{
    const uint32_t a = XaConnect(), b = XaConnect();
    const XID x = Xid(1), y = Xid(2);
    ASSERT_EQ(Start(a, x), kXaOk);
    ASSERT_EQ(End(a, x), kXaOk);
    ASSERT_EQ(Prepare(b, x), kXaRdOnly) << "nothing written: over at its prepare";
    ASSERT_EQ(Commit(b, x), kXaerNota);
    // Connection a was not told that b finished x; its next start has to work all the same.
    EXPECT_EQ(Start(a, y), kXaOk);
    ASSERT_EQ(Insert(a, 1), 0u);
    EXPECT_EQ(End(a, y), kXaOk);
    EXPECT_EQ(Commit(a, y, kTmOnePhase), kXaOk);
    EXPECT_EQ(Rows(), "1");
}

TEST_F(XaBranches, PrepareOfAParkedBranchKeepsTheSessionTheConnectionHolds)
{
    const uint32_t c = XaConnect();
    const XID x = Xid(1), y = Xid(2);
    ASSERT_EQ(Start(c, x), kXaOk);
    ASSERT_EQ(Insert(c, 1), 0u);
    ASSERT_EQ(End(c, x), kXaOk);
    ASSERT_EQ(Start(c, y), kXaOk);
    ASSERT_EQ(Insert(c, 2), 0u);
    // At this point x is parked and y is active on the same connection, so the prepare must work
    // on x's session and leave y's alone.
    EXPECT_EQ(Prepare(c, x), kXaOk);
    // y is still the connection's active branch, with its work.
    ASSERT_EQ(Insert(c, 3), 0u);
    ASSERT_EQ(End(c, y), kXaOk);
    ASSERT_EQ(Prepare(c, y), kXaOk);
    EXPECT_EQ(Commit(c, y), kXaOk);
    // y brought the rows 2 and 3, while row 1 still waits in the prepared x; committing x makes it
    // three.
    EXPECT_EQ(Rows(), "2");
    EXPECT_EQ(Commit(c, x), kXaOk);
    EXPECT_EQ(Rows(), "3");
}

TEST_F(XaBranches, AnXidThatTheProcessHoldsIsNotStartedAgain)
{
    const uint32_t a = XaConnect(), b = XaConnect();
    const XID x = Xid(1);
    ASSERT_EQ(Start(a, x), kXaOk);
    ASSERT_EQ(Insert(a, 1), 0u);
    ASSERT_EQ(End(a, x), kXaOk);
    // The refusal does not depend on who asks: b never saw x, a ran it, and both get kXaerDupid
    // while the ended branch is held.
    EXPECT_EQ(Start(b, x), kXaerDupid);
    EXPECT_EQ(Start(a, x), kXaerDupid);
    ASSERT_EQ(Commit(b, x, kTmOnePhase), kXaOk);
    EXPECT_EQ(Rows(), "1");
    EXPECT_EQ(Start(b, x), kXaOk) << "the branch is over; the XID may be used again";
    EXPECT_EQ(End(b, x, kTmFail), kXaOk);
    EXPECT_EQ(Rollback(a, x), kXaOk);
}

TEST_F(XaBranches, JoinTakesAnEndedBranchBack)
{
    const uint32_t a = XaConnect(), b = XaConnect();
    const XID x = Xid(1);
    ASSERT_EQ(Start(a, x), kXaOk);
    ASSERT_EQ(Insert(a, 1), 0u);
    ASSERT_EQ(End(a, x), kXaOk);
    ASSERT_EQ(Start(b, x, kTmJoin), kXaOk);
    ASSERT_EQ(Insert(b, 2), 0u);
    ASSERT_EQ(End(b, x), kXaOk);
    // The branch goes from a to b and back to a. Both rows belong to one transaction, so a single
    // one-phase commit makes both visible.
    EXPECT_EQ(Start(a, x, kTmJoin), kXaOk);
    EXPECT_EQ(End(a, x), kXaOk);
    EXPECT_EQ(Commit(a, x, kTmOnePhase), kXaOk);
    EXPECT_EQ(Rows(), "2");
    EXPECT_EQ(Start(b, x, kTmJoin), kXaerNota);
}

TEST_F(XaBranches, ProtocolErrorsLeaveTheBranchAsItWas)
{
    const uint32_t c = XaConnect();
    const XID x = Xid(1), other = Xid(2);
    EXPECT_EQ(Start(c, x, kTmResume), kXaerNota) << "never suspended";
    EXPECT_EQ(Start(c, x, kTmJoin | kTmResume), kXaerInval);
    EXPECT_EQ(Start(c, x, kTmNoFlags | kTmAsync), kXaerAsync);
    XID bad = x;
    // Where long has 64 bits, -2 is a different value from 0xFFFFFFFE, which the recovery test
    // uses as a valid format identifier.
    bad.formatID = -2;
    EXPECT_EQ(Start(c, bad), kXaerInval);
    ASSERT_EQ(Start(c, x), kXaOk);
    EXPECT_EQ(Start(c, other), kXaerProto) << "a branch is active";
    EXPECT_EQ(End(c, x, kTmSuspend | kTmMigrate), kXaerInval) << "branches do not migrate";
    EXPECT_EQ(End(c, x, kTmSuccess | kTmFail), kXaerInval);
    EXPECT_EQ(End(c, other), kXaerNota);
    EXPECT_EQ(End(c, x, kTmSuccess | kTmAsync), kXaerAsync);
    EXPECT_EQ(Commit(c, x, kTmOnePhase), kXaerProto) << "not ended";
    EXPECT_EQ(Rollback(c, x), kXaerProto) << "not ended";
    ASSERT_EQ(Insert(c, 1), 0u) << "the branch is still active";
    ASSERT_EQ(End(c, x), kXaOk);
    EXPECT_EQ(End(c, x), kXaerProto);
    EXPECT_EQ(Commit(c, x), kXaerProto) << "two-phase commit of a branch not prepared";
    EXPECT_EQ(Commit(c, x, kTmAsync), kXaerAsync);
    // Each call takes its own flags only; TMASYNC is refused as such.
    const struct {
        // The entry functions are called directly here, because they share one signature and so
        // fit in a table of cases.
        int32_t (*call)(uint32_t, XID *, int32_t, int32_t);
        int32_t flags;
        int32_t expected;
    } flagCases[] = {
        {ING_XaPrepare, kTmJoin, kXaerInval},         {ING_XaPrepare, kTmStartRScan, kXaerInval},
        {ING_XaPrepare, kTmAsync, kXaerAsync},        {ING_XaRollback, kTmSuspend, kXaerInval},
        {ING_XaRollback, kTmOnePhase, kXaerInval},    {ING_XaRollback, kTmAsync, kXaerAsync},
        {ING_XaCommit, kTmOnePhase | kTmFail, kXaerInval}, {ING_XaCommit, kTmJoin, kXaerInval},
        {ING_XaForget, kTmJoin, kXaerInval},          {ING_XaForget, kTmAsync, kXaerAsync},
        {ING_XaEnd, kTmSuccess | kTmJoin, kXaerInval},
    };
    // x is ended but not prepared during these calls. A refusal that changed its state would make
    // the prepare after the loop fail.
    for (const auto &f : flagCases) {
        XID copy = x;
        EXPECT_EQ(f.call(c, &copy, 0, f.flags), f.expected) << std::hex << f.flags;
    }
    ASSERT_EQ(Prepare(c, x), kXaOk) << "the refusals left the branch ended";
    EXPECT_EQ(Prepare(c, x), kXaerProto);
    EXPECT_EQ(Commit(c, x, kTmOnePhase), kXaerProto) << "prepared";
    EXPECT_EQ(Commit(c, x), kXaOk);
    EXPECT_EQ(Rows(), "1");

    EXPECT_EQ(Commit(c, other), kXaerNota) << "unknown to the process and the DBMS";
    EXPECT_EQ(Rollback(c, other), kXaerNota);
    EXPECT_EQ(Prepare(c, other), kXaerNota);
    // x is committed by now, so there is nothing to forget.
    EXPECT_EQ(OpCall<OpSlot::DRV_XaForget>(ops, c, &const_cast<XID &>(x), 0, kTmNoFlags), kXaerNota);
    EXPECT_EQ(OpCall<OpSlot::DRV_XaComplete>(ops, c, nullptr, nullptr, 0, kTmNoFlags), kXaerInval);
    XID out[2];
    EXPECT_EQ(Recover(c, out, 2, kTmNoFlags), kXaerInval) << "no scan started";
    EXPECT_EQ(Recover(c, nullptr, 2, kTmStartRScan), kXaerInval);
    EXPECT_EQ(Recover(c, out, -1, kTmStartRScan), kXaerInval);
    EXPECT_EQ(Open(c), kXaerInval) << "open already";
    EXPECT_EQ(Start(0xBBBBFFFFu, x), kXaerInval) << "unknown connection";

    // A connection that is not open for XA starts no branch.
    const uint32_t local = Connect();
    // The start fails because this connection was never opened for XA, and the open after it fails
    // because Connect alone hangs no worker context on it.
    EXPECT_EQ(Start(local, other), kXaerProto);
    EXPECT_EQ(Open(local), kXaerInval) << "no worker context to hold XA mode";
}

TEST_F(XaBranches, LocalTransactionControlIsRefusedBetweenOpenAndClose)
{
    const uint32_t c = XaConnect();
    uint32_t off = 0;
    EXPECT_EQ(OpCall<OpSlot::DRV_Commit>(ops, c), 124u);
    EXPECT_EQ(OpCall<OpSlot::DRV_Rollback>(ops, c), 124u);
    EXPECT_EQ(OpCall<OpSlot::DRV_Savepoint>(ops, c, 0u, "s"), 124u);
    // The return code is left aside; what counts is that the session's mode is still autocommit
    // afterwards.
    OpCall<OpSlot::DRV_SetInfo>(ops, c, 0x22030000u, &off);
    EXPECT_EQ(ConnOf(c)->autocommitMode, 1u);
    const Messages m = Errors(c);
    ASSERT_FALSE(m.texts.empty());
    EXPECT_NE(m.texts.back().find("25S01"), std::string::npos) << m.texts.back();

    // Work of a branch is not committed by the statement's end.
    const XID x = Xid(1);
    ASSERT_EQ(Start(c, x), kXaOk);
    ASSERT_EQ(Insert(c, 1), 0u);
    // The insert went through the execute and free slots, so its statement is finished, and still
    // the observer sees nothing.
    EXPECT_EQ(Rows(), "0");
    ASSERT_EQ(End(c, x), kXaOk);
    ASSERT_EQ(Rollback(c, x), kXaOk);

    ASSERT_EQ(Close(c), kXaOk);
    EXPECT_EQ(OpCall<OpSlot::DRV_Commit>(ops, c), 0u);
    EXPECT_EQ(OpCall<OpSlot::DRV_Rollback>(ops, c), 0u);
}

TEST_F(XaBranches, RecoveryReturnsEveryInDoubtBranchInScansOfTen)
{
    // Format identifiers of every range, data of every length.
    const long formats[] = {0, 1, 0x7FFFFFFF, 0x80000000L, 0xFFFFFFFEL, 0xCAFEBABEL};
    // For i = 10 the format is formats[4] and the branch part has 1 + 70 % 64 = 7 bytes; every
    // third XID has none. The number in the global part keeps all 25 distinct.
    std::vector<XID> made;
    for (int i = 0; i < 25; ++i)
        made.push_back(Xid(i, formats[i % 6], i % 3 == 0 ? 0 : 1 + (i * 7) % 64));
    PrepareElsewhere(made);

    const uint32_t c = XaConnect();
    std::vector<int32_t> counts;
    std::vector<XID> found;
    XID batch[10];
    int32_t n = Recover(c, batch, 10, kTmStartRScan);
    while (n > 0) {
        counts.push_back(n);
        found.insert(found.end(), batch, batch + n);
        n = Recover(c, batch, 10, kTmNoFlags);
    }
    ASSERT_EQ(n, 0);
    EXPECT_EQ(Recover(c, batch, 10, kTmEndRScan), 0);
    EXPECT_EQ(Recover(c, batch, 10, kTmNoFlags), kXaerInval) << "the scan is over";
    // Other tests may have branches in doubt too: every scan but the last is full.
    ASSERT_GE(found.size(), 25u);
    for (size_t i = 0; i + 1 < counts.size(); ++i)
        EXPECT_EQ(counts[i], 10) << i;
    EXPECT_LE(counts.back(), 10);
    // Keyed by the raw bytes of the XID, so a format identifier, length or data byte that came
    // back changed counts as a different branch, and a duplicate shows as 2.
    std::map<std::string, int> seen;
    for (const XID &x : found)
        if (Mine(x))
            ++seen[std::string(reinterpret_cast<const char *>(&x), sizeof x)];
    for (const XID &x : made)
        EXPECT_EQ(seen[std::string(reinterpret_cast<const char *>(&x), sizeof x)], 1)
            << "formatID " << std::hex << x.formatID;
    // The lookups above add a missing XID with count 0, so this check is for the opposite case: an
    // XID with this test's prefix that was never made.
    EXPECT_EQ(seen.size(), made.size());

    // A new process ends them by XID.
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(i % 2 ? Commit(c, made[i]) : Rollback(c, made[i]), kXaOk) << i;
    for (const XID &x : RecoverAll(c))
        EXPECT_FALSE(Mine(x));
}

TEST_F(XaBranches, RecoveryAsksTheDatabaseAboutItsOwnBranches)
{
    const XID x = Xid(1);
    PrepareElsewhere({x});
    const uint32_t c = XaConnect();
    AgentConn *conn = ConnOf(c);
    // Copies, because the lambda below frees the strings that the connection holds.
    const std::string own = conn->target;
    const std::string database = conn->databaseName;
    // The node comes from the target, the database from the session.
    auto scan = [&](const std::string &target, const std::string &in = {}) {
        // The fields are replaced with strdup copies because they are released with free. An empty
        // second argument means the session's own database, so the last scan also puts the
        // connection's real names back.
        std::free(conn->target);
        conn->target = strdup(target.c_str());
        std::free(conn->databaseName);
        conn->databaseName = strdup(in.empty() ? database.c_str() : in.c_str());
        XID found[64];
        // Both flags in one call start and end the scan, so each scan stands alone and takes at
        // most 64 XIDs.
        const int32_t n = Recover(c, found, 64, kTmStartRScan | kTmEndRScan);
        int mine = 0;
        for (int32_t i = 0; i < n; ++i)
            mine += XidEqual(&found[i], &x) ? 1 : 0;
        return n < 0 ? n : mine;
    };
    EXPECT_EQ(scan("(local)::" + own), 1);
    EXPECT_EQ(scan(own + "/ingres"), 1) << "a server class is not part of the name";
    // A bare quote would end the literal and break the query, giving a negative code; 0 means that
    // the query ran and matched no database.
    EXPECT_EQ(scan(own, "no'such"), 0) << "the name is a literal of the query";
    EXPECT_EQ(scan(own), 1);
}

TEST_F(XaBranches, TheSecondPhaseOutlivesTheBranchsSession)
{
    const uint32_t c = XaConnect();
    const XID x = Xid(1);
    ASSERT_EQ(Start(c, x), kXaOk);
    ASSERT_EQ(Insert(c, 1), 0u);
    // Asked inside the branch, so it names the server process of the branch's own session, not of
    // the one that c uses later.
    const std::string pid = Value(c, "SELECT pg_backend_pid()");
    ASSERT_EQ(End(c, x), kXaOk);
    ASSERT_EQ(Prepare(c, x), kXaOk);
    // The prepared branch holds no session: its own ended with the prepare.
    std::string left = "1";
    // The server process may end a little after the prepare returns, so this polls up to 500 times
    // at 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && (left = Value(observer, "SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid)) != "0";
         ++i) {
        // Within one transaction pg_stat_activity can keep showing the same snapshot, so each poll
        // has to start a new one.
        ING_Rollback(observer);
        usleep(10 * 1000);
    }
    EXPECT_EQ(left, "0");
    ING_Rollback(observer);
    // The branch is prepared in the DBMS: a new session finishes it at the
    // first request.
    EXPECT_EQ(Commit(c, x), kXaOk);
    EXPECT_EQ(Rows(), "1");
    for (const XID &r : RecoverAll(c))
        EXPECT_FALSE(XidEqual(&r, &x));
    EXPECT_EQ(Commit(c, x), kXaerNota) << "a repeat finds it gone";
}

TEST_F(XaBranches, PreparedBranchesOfAnEndedProcessAreCommittedByXid)
{
    const XID x = Xid(1), y = Xid(2);
    // Different values from two separate connections; only x is committed, so one row is left at
    // the end.
    PrepareElsewhere({x}, 1);
    PrepareElsewhere({y}, 2);
    const uint32_t c = XaConnect();
    EXPECT_EQ(Rows(), "0");
    EXPECT_EQ(Commit(c, x), kXaOk);
    EXPECT_EQ(Rollback(c, y), kXaOk);
    EXPECT_EQ(Rows(), "1");
    EXPECT_EQ(Commit(c, x), kXaerNota);
}

}  // namespace
}  // namespace agenttest
