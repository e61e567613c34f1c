// IIapi_batch: statements sent together, reported one by one; a failure
// undoes its statement alone, keeps the ones before it and stops the rest.
#include "openapi_support.h"

using namespace iitest;

namespace {

// Adds a statement (and its parameters) to the batch *batch (NULL: a new one).
Outcome AddToBatch(Session &s, II_PTR *batch, IIAPI_QUERYTYPE type, const std::string &text,
                   const std::vector<Param> &params = {})
{
    IIAPI_BATCHPARM ba{};
    ba.ba_connHandle = s.conn();
    ba.ba_queryType = type;
    ba.ba_queryText = const_cast<char *>(text.c_str());
    ba.ba_parameters = params.empty() ? FALSE : TRUE;
    ba.ba_tranHandle = s.tran();
    ba.ba_stmtHandle = *batch;
    IIapi_batch(&ba);
    Outcome o = finish(ba.ba_genParm);
    if (!o.ok())
        return o;
    *batch = ba.ba_stmtHandle;
    s.tran() = ba.ba_tranHandle;
    return params.empty() ? o : s.sendParams(*batch, params);
}

// What each statement came to: its row count, or "error SQLSTATE".
std::vector<std::string> Outcomes(Session &s, II_PTR batch)
{
    std::vector<std::string> out;
    for (;;) {
        IIAPI_GETQINFOPARM gq;
        Outcome o = s.queryInfo(batch, &gq);
        if (o.status == IIAPI_ST_NO_DATA)
            break;
        if (!o.ok()) {
            out.push_back("error " + o.sqlstate);
            continue;
        }
        out.push_back(gq.gq_mask & IIAPI_GQ_ROW_COUNT ? std::to_string(gq.gq_rowCount) : "-");
        if (out.size() > 1000)
            break;
    }
    return out;
}

class OpenApiBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s.exec("create table " + t + " (k integer primary key, v varchar(10))").ok());
        ASSERT_TRUE(s.commit().ok());
        ASSERT_TRUE(s.prepare("ST1", "insert into " + t + " values (?, ?)").ok());
    }
    std::string Keys()
    {
        Rows r = s.select("select k from " + t + " order by k");
        std::string keys;
        for (auto &row : r.rows)
            keys += *row[0] + " ";
        return keys;
    }

    Library lib;
    std::string t = uniqueName("oa_batch");
    Cleanup drop{lib, {"drop table if exists " + t}};
    Session s{lib};
};

TEST_F(OpenApiBatch, StatementsRunTogetherAndReportOneByOne)
{
    II_PTR batch = nullptr;
    for (int k = 1; k <= 4; ++k)
        ASSERT_TRUE(AddToBatch(s, &batch, IIAPI_QT_EXEC, "execute ST1", {intParam(k), vchParam("v")}).ok());
    ASSERT_TRUE(AddToBatch(s, &batch, IIAPI_QT_QUERY, "update " + t + " set v = 'w' where k > 2").ok());
    ASSERT_TRUE(AddToBatch(s, &batch, IIAPI_QT_EXEC, "delete from " + t + " where k = ?", {intParam(9)}).ok());
    EXPECT_EQ(Outcomes(s, batch), (std::vector<std::string>{"1", "1", "1", "1", "2", "0"}));
    // A batch that has run takes no more statements.
    Outcome late = AddToBatch(s, &batch, IIAPI_QT_EXEC, "execute ST1", {intParam(5), vchParam("v")});
    EXPECT_EQ(late.sqlstate, "HY010") << late;
    s.close(batch);
    ASSERT_TRUE(s.commit().ok());
    EXPECT_EQ(Keys(), "1 2 3 4 ");
}

TEST_F(OpenApiBatch, AFailureUndoesItsStatementAndStopsTheRest)
{
    // First in its transaction (the batch begins it), then within one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int base = round * 10;
        II_PTR batch = nullptr;
        for (int k : {1, 2, 1, 3})
            ASSERT_TRUE(
                AddToBatch(s, &batch, IIAPI_QT_EXEC, "execute ST1", {intParam(base + k), vchParam("v")}).ok());
        EXPECT_EQ(Outcomes(s, batch), (std::vector<std::string>{"1", "1", "error 23000"}));
        s.close(batch);
        // The transaction goes on and keeps the statements before the failure.
        ASSERT_TRUE(s.execute("ST1", {intParam(base + 5), vchParam("v")}).ok());
    }
    ASSERT_TRUE(s.commit().ok());
    EXPECT_EQ(Keys(), "1 2 5 11 12 15 ");
    // A failing first statement of a fresh transaction leaves it usable too
    // (prepared names end with their transaction: ST1 again).
    ASSERT_TRUE(s.prepare("ST1", "insert into " + t + " values (?, ?)").ok());
    II_PTR batch = nullptr;
    ASSERT_TRUE(AddToBatch(s, &batch, IIAPI_QT_EXEC, "execute ST1", {intParam(1), vchParam("v")}).ok());
    ASSERT_TRUE(AddToBatch(s, &batch, IIAPI_QT_EXEC, "execute ST1", {intParam(30), vchParam("v")}).ok());
    EXPECT_EQ(Outcomes(s, batch), (std::vector<std::string>{"error 23000"}));
    s.close(batch);
    ASSERT_TRUE(s.exec("insert into " + t + " values (31, 'v')").ok());
    ASSERT_TRUE(s.commit().ok());
    EXPECT_EQ(Keys(), "1 2 5 11 12 15 31 ");
}

// The statements of a batch run when it runs: not before another request of
// the connection, and not at all when the batch is closed before.
TEST_F(OpenApiBatch, StatementsRunWhenTheBatchRuns)
{
    ASSERT_TRUE(s.prepare("INS", "insert into " + t + " values (?, ?)").ok());
    II_PTR batch = nullptr;
    for (int k : {1, 2})
        ASSERT_TRUE(AddToBatch(s, &batch, IIAPI_QT_EXEC, "execute INS", {intParam(k), vchParam("v")}).ok());
    EXPECT_EQ(Keys(), "");
    ASSERT_TRUE(s.exec("insert into " + t + " values (2, 'w')").ok());
    ASSERT_TRUE(AddToBatch(s, &batch, IIAPI_QT_EXEC, "execute INS", {intParam(3), vchParam("v")}).ok());
    EXPECT_EQ(Outcomes(s, batch), (std::vector<std::string>{"1", "error 23000"}));
    s.close(batch);
    EXPECT_EQ(Keys(), "1 2 ");
    // Closed before it runs, nothing of it stays: in the transaction, and as
    // the first request of one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        batch = nullptr;
        for (int k : {4, 5})
            ASSERT_TRUE(AddToBatch(s, &batch, IIAPI_QT_EXEC, "execute INS", {intParam(k), vchParam("v")}).ok());
        s.close(batch);
        EXPECT_EQ(Keys(), "1 2 ");
        ASSERT_TRUE(s.commit().ok());
        ASSERT_TRUE(s.prepare("INS", "insert into " + t + " values (?, ?)").ok());
    }
}

// A failure late in a long batch, after a cursor of the transaction was
// closed: the statements before it stay (once each), the cursor stays closed.
TEST_F(OpenApiBatch, AFailureLateInALongBatchKeepsWhatWentBefore)
{
    ASSERT_TRUE(s.exec("insert into " + t + " values (1000, 'v')").ok());
    ASSERT_TRUE(s.prepare("INS", "insert into " + t + " values (?, ?)").ok());
    ASSERT_EQ(Keys(), "1000 ");  // a cursor, closed when read
    II_PTR batch = nullptr;
    for (int k = 1; k <= 300; ++k)
        ASSERT_TRUE(
            AddToBatch(s, &batch, IIAPI_QT_EXEC, "execute INS", {intParam(k == 250 ? 7 : k), vchParam("v")}).ok());
    std::vector<std::string> expected(249, "1");
    expected.push_back("error 23000");
    EXPECT_EQ(Outcomes(s, batch), expected);
    s.close(batch);
    ASSERT_TRUE(s.exec("insert into " + t + " values (2000, 'v')").ok());
    ASSERT_TRUE(s.commit().ok());
    Rows r = s.select("select count(*), count(distinct k), min(k), max(k) from " + t + " where k < 1000");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(*r.rows[0][0] + " " + *r.rows[0][1] + " " + *r.rows[0][2] + " " + *r.rows[0][3], "249 249 1 249");
    EXPECT_EQ(s.select("select k from " + t + " where k >= 1000 order by k").rows.size(), 2u);
    ASSERT_TRUE(s.commit().ok());
}

// A statement that ran in the batch may fail when it runs again after a later
// one failed (here a trigger counts its calls in a sequence, which no
// rollback takes back, and fails the 7th): then the outcomes end at that
// statement, and the transaction holds what they report.
TEST_F(OpenApiBatch, WhatIsReportedIsWhatTheTransactionHolds)
{
    const std::string seq = uniqueName("oa_bseq"), fn = uniqueName("oa_bfn");
    Cleanup dropMore{lib, {"drop function if exists " + fn + "() cascade", "drop sequence if exists " + seq}};
    struct EndTxn {
        Session &s;
        ~EndTxn() { s.rollback(); }  // before the objects go
    } endTxn{s};
    ASSERT_TRUE(s.exec("create sequence " + seq).ok());
    ASSERT_TRUE(s.exec("create function " + fn + "() returns trigger language plpgsql as $$ begin if nextval('" +
                       seq + "') = 7 then raise exception 'the 7th call'; end if; return new; end $$")
                    .ok());
    ASSERT_TRUE(s.exec("create trigger " + fn + " before insert on " + t + " for each row execute function " +
                       fn + "()")
                    .ok());
    ASSERT_TRUE(s.commit().ok());
    ASSERT_TRUE(s.prepare("INS", "insert into " + t + " values (?, ?)").ok());
    // Calls 1-4: keys 1 2 3 in, 1 again refused; then 5-7: 1 2 in, 3 refused;
    // then 8-9: 1 2 in.
    II_PTR batch = nullptr;
    for (int k : {1, 2, 3, 1, 4})
        ASSERT_TRUE(AddToBatch(s, &batch, IIAPI_QT_EXEC, "execute INS", {intParam(k), vchParam("v")}).ok());
    std::vector<std::string> outcomes = Outcomes(s, batch);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0], "1");
    EXPECT_EQ(outcomes[1], "1");
    EXPECT_NE(outcomes[2], "1");
    EXPECT_NE(outcomes[2], "error 23000");
    s.close(batch);
    ASSERT_TRUE(s.commit().ok());
    EXPECT_EQ(Keys(), "1 2 ");
}

// What returns rows is a query whatever its first word; a WITH that changes
// rows is a statement like others.
TEST_F(OpenApiBatch, AStatementIsAQueryByWhatItDoes)
{
    II_PTR batch = nullptr;
    for (const char *query : {"with x (n) as (values (1)) select n from x", "values (1)", "(select 1)"}) {
        Outcome o = AddToBatch(s, &batch, IIAPI_QT_QUERY, query);
        EXPECT_EQ(o.sqlstate, "0A000") << query << ": " << o;
    }
    ASSERT_TRUE(AddToBatch(s, &batch, IIAPI_QT_QUERY,
                           "with x (k) as (values (1), (2)) insert into " + t + " select k, 'v' from x")
                    .ok());
    EXPECT_EQ(Outcomes(s, batch), (std::vector<std::string>{"2"}));
    s.close(batch);
    ASSERT_TRUE(s.commit().ok());
    EXPECT_EQ(Keys(), "1 2 ");
}

TEST_F(OpenApiBatch, RefusesWhatCannotBePartOfABatch)
{
    II_PTR batch = nullptr;
    Outcome select = AddToBatch(s, &batch, IIAPI_QT_QUERY, "select k from " + t);
    EXPECT_EQ(select.sqlstate, "0A000") << select;
    EXPECT_EQ(batch, nullptr);
    Outcome open = AddToBatch(s, &batch, IIAPI_QT_OPEN, "ST1 for readonly");
    EXPECT_EQ(open.sqlstate, "0A000") << open;
    Outcome commit = AddToBatch(s, &batch, IIAPI_QT_QUERY, "commit");
    EXPECT_EQ(commit.sqlstate, "0A000") << commit;
    // A statement waiting for its parameters holds the batch back.
    IIAPI_BATCHPARM ba{};
    ba.ba_connHandle = s.conn();
    ba.ba_queryType = IIAPI_QT_EXEC;
    ba.ba_queryText = const_cast<char *>("execute ST1");
    ba.ba_parameters = TRUE;
    ba.ba_tranHandle = s.tran();
    IIapi_batch(&ba);
    ASSERT_TRUE(finish(ba.ba_genParm).ok());
    batch = ba.ba_stmtHandle;
    s.tran() = ba.ba_tranHandle;
    Outcome early = AddToBatch(s, &batch, IIAPI_QT_EXEC, "execute ST1", {intParam(1), vchParam("v")});
    EXPECT_EQ(early.sqlstate, "HY010") << early;
    IIAPI_GETQINFOPARM gq;
    EXPECT_EQ(s.queryInfo(batch, &gq).sqlstate, "HY010");
    // Values that do not fit the statement: refused, and the batch goes on.
    Outcome wrong = s.sendParams(batch, {intParam(1), vchParam("v"), intParam(3)});
    EXPECT_EQ(wrong.sqlstate, "07001") << wrong;
    ASSERT_TRUE(AddToBatch(s, &batch, IIAPI_QT_EXEC, "execute ST1", {intParam(2), vchParam("v")}).ok());
    EXPECT_EQ(Outcomes(s, batch), (std::vector<std::string>{"1"}));
    s.close(batch);
    ASSERT_TRUE(s.rollback().ok());
}

}  // namespace
