// XA branches: a session's transaction made a branch by its XID, prepared,
// and ended from another session that attaches to it by the registered XID;
// the recovery catalog's text form; the refusals.
#include "openapi_support.h"

#include <unistd.h>

#include <cstring>

using namespace iitest;

namespace {

IIAPI_XA_TRAN_ID XaId(uint32_t formatId, const std::string &gtrid, const std::string &bqual)
{
    IIAPI_XA_TRAN_ID id{};
    id.xt_formatID = static_cast<II_LONG>(formatId);
    id.xt_gtridLength = static_cast<II_LONG>(gtrid.size());
    id.xt_bqualLength = static_cast<II_LONG>(bqual.size());
    std::memcpy(id.xt_data, gtrid.data(), gtrid.size());
    std::memcpy(id.xt_data + gtrid.size(), bqual.data(), bqual.size());
    id.xt_branchFlag = 7;
    return id;
}

// The Ingres text form (without quotes) that the agent writes for an XID.
std::string TextOf(const IIAPI_XA_TRAN_ID &id)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(id.xt_formatID));
    std::string t = std::string(buf) + ":" + std::to_string(id.xt_gtridLength) + ":" +
                    std::to_string(id.xt_bqualLength) + ":";
    const int words = (id.xt_gtridLength + id.xt_bqualLength + 3) / 4;
    for (int w = 0; w < words; ++w) {
        const auto *p = reinterpret_cast<const unsigned char *>(id.xt_data) + 4 * w;
        std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X:", p[0], p[1], p[2], p[3]);
        t += buf;
    }
    return t + "XA:0:7:EX";
}

II_PTR Register(const IIAPI_XA_TRAN_ID &id)
{
    IIAPI_REGXIDPARM rg{};
    rg.rg_tranID.ti_type = IIAPI_TI_XAXID;
    rg.rg_tranID.ti_value.xaXID = id;
    IIapi_registerXID(&rg);
    EXPECT_EQ(rg.rg_status, IIAPI_ST_SUCCESS);
    return rg.rg_tranIdHandle;
}

void Release(II_PTR handle)
{
    IIAPI_RELXIDPARM rl{};
    rl.rl_tranIdHandle = handle;
    IIapi_releaseXID(&rl);
    EXPECT_EQ(rl.rl_status, IIAPI_ST_SUCCESS);
}

Outcome PrepareCommit(II_PTR tran)
{
    IIAPI_PREPCMTPARM pr{};
    pr.pr_tranHandle = tran;
    IIapi_prepareCommit(&pr);
    return finish(pr.pr_genParm);
}

// A connect that attaches to the prepared branch of the registered XID.
struct Attached {
    Outcome outcome;
    II_PTR conn = nullptr;
    II_PTR tran = nullptr;
};
Attached Attach(const Library &lib, II_PTR registration)
{
    IIAPI_CONNPARM co{};
    const std::string target = testDatabase();
    co.co_target = const_cast<char *>(target.c_str());
    co.co_username = std::getenv("PGUSER");
    co.co_timeout = -1;
    co.co_connHandle = lib.env();
    co.co_tranHandle = registration;
    co.co_type = IIAPI_CT_SQL;
    IIapi_connect(&co);
    Attached a;
    a.outcome = finish(co.co_genParm);
    if (a.outcome.ok()) {
        a.conn = co.co_connHandle;
        a.tran = co.co_tranHandle;
    }
    return a;
}

void Disconnect(II_PTR conn)
{
    IIAPI_DISCONNPARM dc{};
    dc.dc_connHandle = conn;
    IIapi_disconnect(&dc);
    EXPECT_TRUE(finish(dc.dc_genParm).ok());
}

std::string Count(Session &s, const std::string &table)
{
    Rows r = s.singleton("SELECT count(*) FROM " + table);
    s.rollback();
    return r.rows.empty() || !r.rows[0][0] ? "?" : *r.rows[0][0];
}

TEST(OpenApiXa, APreparedBranchIsCommittedFromAnotherSession)
{
    Library lib;
    const std::string table = uniqueName("xa_branch");
    Cleanup cleanup(lib, {"DROP TABLE IF EXISTS " + table});
    Session observer(lib);
    ASSERT_TRUE(observer.exec("CREATE TABLE " + table + " (a integer)").ok());
    ASSERT_TRUE(observer.commit().ok());

    // The longest XID, with a format identifier whose top bit is set.
    const std::string tag = std::to_string(getpid()) + "-commit";
    const IIAPI_XA_TRAN_ID id = XaId(0x80000001u, tag + std::string(64 - tag.size(), 'g'), std::string(64, '\xB7'));
    {
        Session s(lib);
        ASSERT_TRUE(s.connected());
        ASSERT_TRUE(s.exec("set session with xa_xid='" + TextOf(id) + "'").ok());
        ASSERT_NE(s.tran(), nullptr);
        ASSERT_TRUE(s.exec("INSERT INTO " + table + " VALUES (1)").ok());
        ASSERT_TRUE(PrepareCommit(s.tran()).ok());
        EXPECT_EQ(Count(observer, table), "0");
        s.tran() = nullptr;  // the session ends without a word on its transaction
    }  // and the branch stays prepared

    Session iidbdb(lib, "iidbdb");
    Rows listed = iidbdb.singleton("SELECT trim(xa_dis_tran_id) FROM lgmo_xa_dis_tran_ids WHERE "
                                   "xa_database_name = '" + testDatabase() + "' AND xa_dis_tran_id LIKE '" +
                                   TextOf(id).substr(0, 30) + "%'");
    iidbdb.rollback();
    ASSERT_TRUE(listed.outcome.ok()) << listed.outcome;
    ASSERT_EQ(listed.rows.size(), 1u);
    EXPECT_EQ(listed.rows[0][0], TextOf(id));

    II_PTR registration = Register(id);
    Attached a = Attach(lib, registration);
    ASSERT_TRUE(a.outcome.ok()) << a.outcome;
    ASSERT_NE(a.tran, nullptr);
    IIAPI_COMMITPARM cm{};
    cm.cm_tranHandle = a.tran;
    IIapi_commit(&cm);
    EXPECT_TRUE(finish(cm.cm_genParm).ok());
    Disconnect(a.conn);
    EXPECT_EQ(Count(observer, table), "1");

    // Now the database holds no such branch.
    Attached again = Attach(lib, registration);
    EXPECT_FALSE(again.outcome.ok());
    EXPECT_EQ(again.outcome.sqlstate, "08004");
    Release(registration);
}

// A branch that wrote nothing has nothing to keep for a second phase: its
// prepare ends it at once (IIAPI_ST_NO_DATA), whether it ran no statement or
// only read, and the database holds nothing prepared.
TEST(OpenApiXa, ABranchThatWroteNothingIsNotPrepared)
{
    Library lib;
    for (const char *work : {"", "SELECT count(*) FROM pg_catalog.pg_class"}) {
        const IIAPI_XA_TRAN_ID id = XaId(0, std::to_string(getpid()) + "-empty", work);
        Session s(lib);
        ASSERT_TRUE(s.exec("set session with xa_xid='" + TextOf(id) + "'").ok());
        if (*work)
            ASSERT_TRUE(s.exec(work).ok());
        II_PTR tran = s.tran();
        IIAPI_PREPCMTPARM pr{};
        pr.pr_tranHandle = tran;
        IIapi_prepareCommit(&pr);
        finish(pr.pr_genParm);
        EXPECT_EQ(pr.pr_genParm.gp_status, IIAPI_ST_NO_DATA) << work;
        EXPECT_TRUE(s.rollback().ok()) << work;
        II_PTR registration = Register(id);
        EXPECT_FALSE(Attach(lib, registration).outcome.ok()) << work;
        Release(registration);
    }
}

// Inside a branch the session refuses every statement that would begin,
// end or prepare its transaction (25S01), whatever its spelling, and the
// branch's work stays; savepoints stay the application's own.
TEST(OpenApiXa, TransactionStatementsAreRefusedInABranch)
{
    Library lib;
    const std::string table = uniqueName("xa_ctl");
    Cleanup cleanup(lib, {"DROP TABLE IF EXISTS " + table});
    Session observer(lib);
    ASSERT_TRUE(observer.exec("CREATE TABLE " + table + " (a integer)").ok());
    ASSERT_TRUE(observer.commit().ok());
    const IIAPI_XA_TRAN_ID id = XaId(7, std::to_string(getpid()) + "-control", "b");
    Session s(lib);
    ASSERT_TRUE(s.exec("set session with xa_xid='" + TextOf(id) + "'").ok());
    ASSERT_TRUE(s.exec("INSERT INTO " + table + " VALUES (1)").ok());
    for (const char *text :
         {"commit", "COMMIT WORK", "rollback", "rollback transaction", "end", "end transaction", "abort",
          "  /* a comment */ commit", "-- a line\ncommit", "commit;", "begin", "start transaction",
          "prepare transaction 'x'", "commit prepared 'x'", "rollback prepared 'x'", "Commit And Chain"}) {
        Outcome o = s.exec(text);
        EXPECT_EQ(o.sqlstate, "25S01") << text << ": " << o;
    }
    // The server takes one statement a text: a commit behind another
    // statement never runs.
    EXPECT_FALSE(s.exec("INSERT INTO " + table + " VALUES (8); commit").ok());
    ASSERT_TRUE(s.exec("savepoint a").ok());
    ASSERT_TRUE(s.exec("INSERT INTO " + table + " VALUES (2)").ok());
    ASSERT_TRUE(s.exec("rollback work to savepoint a").ok());
    ASSERT_TRUE(s.exec("INSERT INTO " + table + " VALUES (3)").ok());
    EXPECT_EQ(Count(observer, table), "0");
    ASSERT_TRUE(PrepareCommit(s.tran()).ok());
    EXPECT_TRUE(s.commit().ok());
    Rows r = observer.singleton("SELECT string_agg(a::text, ',' ORDER BY a) FROM " + table);
    observer.rollback();
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0], "1,3");
}

// A schema change is part of its branch like any work: the branch is
// prepared and committed with it.  The other sessions hear of the change
// once it is committed, in two phases or in one, and describe the table
// anew (here: the column's nullability).  The notice travels on its own:
// it is certain to have arrived once the session has made an exchange
// after the commit, so the observer makes one before it looks.
TEST(OpenApiXa, ABranchsSchemaChangeIsPreparedAndAnnouncedAtItsCommit)
{
    Library lib;
    const std::string table = uniqueName("xa_ddl");
    Cleanup cleanup(lib, {"DROP TABLE IF EXISTS " + table});
    Session observer(lib);
    ASSERT_TRUE(observer.exec("CREATE TABLE " + table + " (a integer)").ok());
    ASSERT_TRUE(observer.commit().ok());
    const auto nullable = [&] {
        Rows r = observer.select("SELECT a FROM " + table);
        observer.rollback();
        return r.descriptors.size() == 1 && r.descriptors[0].ds_nullable == TRUE;
    };
    EXPECT_TRUE(nullable());
    struct Case {
        const char *change;
        bool twoPhases;
        bool nullableAfter;
    };
    for (const Case &c : {Case{"SET NOT NULL", true, false}, Case{"DROP NOT NULL", false, true}}) {
        SCOPED_TRACE(c.change);
        const IIAPI_XA_TRAN_ID id = XaId(7, std::to_string(getpid()) + "-ddl", c.twoPhases ? "2" : "1");
        Session s(lib);
        ASSERT_TRUE(s.exec("set session with xa_xid='" + TextOf(id) + "'").ok());
        ASSERT_TRUE(s.exec("ALTER TABLE " + table + " ALTER COLUMN a " + c.change).ok());
        if (c.twoPhases) {
            Outcome o = PrepareCommit(s.tran());
            ASSERT_TRUE(o.ok()) << o;
        }
        ASSERT_TRUE(s.commit().ok());
        ASSERT_TRUE(observer.exec("SELECT 1").ok());
        ASSERT_TRUE(observer.rollback().ok());
        EXPECT_EQ(nullable(), c.nullableAfter);
    }
}

TEST(OpenApiXa, Refusals)
{
    Library lib;
    Session s(lib);
    // Not a branch.
    ASSERT_TRUE(s.exec("SELECT 1").ok());
    Outcome o = PrepareCommit(s.tran());
    EXPECT_EQ(o.sqlstate, "25000") << o;
    // A branch begins the session's transaction, never joins an open one.
    o = s.exec("set session with xa_xid='00000001:1:0:67000000:XA:0:7:EX'");
    EXPECT_EQ(o.sqlstate, "25000") << o;
    ASSERT_TRUE(s.rollback().ok());
    for (const char *text : {"set session with xa_xid='00000001:0:0:XA:0:7:EX'",
                             "set session with xa_xid='00000001:5:1:61626364:XA:0:7:EX'",
                             "set session with xa_xid=00000001", "set session with other=1"}) {
        o = s.exec(text);
        EXPECT_FALSE(o.ok()) << text;
    }
    IIAPI_REGXIDPARM rg{};
    rg.rg_tranID.ti_type = IIAPI_TI_IIXID;
    IIapi_registerXID(&rg);
    ASSERT_EQ(rg.rg_status, IIAPI_ST_SUCCESS);
    EXPECT_FALSE(Attach(lib, rg.rg_tranIdHandle).outcome.ok()) << "not an XA XID";
    Release(rg.rg_tranIdHandle);
}

}  // namespace
