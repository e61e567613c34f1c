// Bad input: unknown and wrong-kind handles, statements the server rejects,
// unsupported query and data types, requests out of sequence.  Each gives a
// clear status, SQLSTATE and message, never a crash or a wrong value.
#include "openapi_support.h"

#include <cstring>

using namespace iitest;

namespace {

TEST(OpenApiErrors, UnknownAndWrongKindHandles)
{
    Library lib;
    Session s(lib);
    // A non-null address that the library never handed out.
    int notAHandle = 0;
    II_PTR stmt = nullptr;
    ASSERT_TRUE(s.query(IIAPI_QT_QUERY, "select 1", false, &stmt).ok());
    ASSERT_TRUE(s.close(stmt).ok());  // stmt is stale from here on

    // Three handles that are no longer or never were valid, then two live ones of the wrong kind,
    // since all three calls want a statement.
    for (II_PTR h : {static_cast<II_PTR>(nullptr), static_cast<II_PTR>(&notAHandle), stmt, s.conn(),
                     lib.env()}) {
        IIAPI_DATAVALUE dv{};
        IIAPI_GETCOLPARM gc{};
        gc.gc_stmtHandle = h;
        gc.gc_rowCount = 1;
        gc.gc_columnCount = 1;
        gc.gc_columnData = &dv;
        IIapi_getColumns(&gc);
        EXPECT_EQ(gc.gc_genParm.gp_status, IIAPI_ST_INVALID_HANDLE);
        // A refused request must still be marked completed, or a caller that waits for this flag
        // would loop for ever.
        EXPECT_TRUE(gc.gc_genParm.gp_completed);
        IIAPI_CLOSEPARM cl{};
        cl.cl_stmtHandle = h;
        IIapi_close(&cl);
        EXPECT_EQ(cl.cl_genParm.gp_status, IIAPI_ST_INVALID_HANDLE);
        IIAPI_CANCELPARM cn{};
        cn.cn_stmtHandle = h;
        IIapi_cancel(&cn);
        EXPECT_EQ(cn.cn_genParm.gp_status, IIAPI_ST_INVALID_HANDLE);
    }
    IIAPI_QUERYPARM qy{};
    qy.qy_connHandle = lib.env();  // an environment is not a connection
    qy.qy_queryText = const_cast<char *>("select 1");
    IIapi_query(&qy);
    EXPECT_EQ(qy.qy_genParm.gp_status, IIAPI_ST_INVALID_HANDLE);
    IIAPI_COMMITPARM cm{};
    cm.cm_tranHandle = s.conn();
    IIapi_commit(&cm);
    EXPECT_EQ(cm.cm_genParm.gp_status, IIAPI_ST_INVALID_HANDLE);
    IIAPI_GETEINFOPARM ge{};
    ge.ge_errorHandle = &notAHandle;
    IIapi_getErrorInfo(&ge);
    // This call has no gp_genParm block; its status stands in the parameter itself and is there on
    // return.
    EXPECT_EQ(ge.ge_status, IIAPI_ST_INVALID_HANDLE);
    // A transaction handle of the wrong connection.
    Session other(lib);
    // Running a statement opens a transaction, so that other.tran() has a handle to give.
    ASSERT_TRUE(other.exec("select 1").ok());
    // Cleared so that the status of the earlier refusal cannot pass for the result of this call.
    qy = IIAPI_QUERYPARM{};
    qy.qy_connHandle = s.conn();
    qy.qy_queryText = const_cast<char *>("select 1");
    qy.qy_tranHandle = other.tran();
    IIapi_query(&qy);
    EXPECT_EQ(qy.qy_genParm.gp_status, IIAPI_ST_INVALID_HANDLE);
}

TEST(OpenApiErrors, StatementTheServerRejects)
{
    Library lib;
    Session s(lib);
    Outcome o = s.exec("selec 1");
    EXPECT_EQ(o.status, IIAPI_ST_ERROR);
    // PostgreSQL's own code for a syntax error is 42601, and for an unknown table 42P01; callers
    // are to see 42000 and 42S02 instead. Division by zero keeps 22012.
    EXPECT_EQ(o.sqlstate, "42000");
    EXPECT_NE(o.message.find("syntax error"), std::string::npos) << o;
    EXPECT_NE(o.native, 0);
    // No rollback is called between the failures, so each statement must report its own error and
    // not that the transaction is aborted.
    o = s.prepare("ST1", "select * from no_such_table_vnx");
    EXPECT_EQ(o.sqlstate, "42S02") << o;
    o = s.exec("select 1/0");
    EXPECT_EQ(o.sqlstate, "22012") << o;
}

TEST(OpenApiErrors, ErrorMessagesComeOnceThenNoData)
{
    Library lib;
    Session s(lib);
    // Uses the raw calls, as the test has to read the same error handle twice.
    IIAPI_QUERYPARM qy{};
    qy.qy_connHandle = s.conn();
    qy.qy_queryType = IIAPI_QT_QUERY;
    qy.qy_queryText = const_cast<char *>("selec 1");
    IIapi_query(&qy);
    // The statement runs while it is waited for; its handle, given at
    // once so that it can be cancelled, is closed whatever the outcome.
    ASSERT_NE(qy.qy_stmtHandle, nullptr);
    IIAPI_WAITPARM wt{};
    // The status and the error handle mean nothing until gp_completed is set, so the loop waits
    // for that first.
    while (!qy.qy_genParm.gp_completed)
        IIapi_wait(&wt);
    ASSERT_EQ(qy.qy_genParm.gp_status, IIAPI_ST_ERROR);
    ASSERT_NE(qy.qy_genParm.gp_errorHandle, nullptr);
    IIAPI_GETEINFOPARM ge{};
    ge.ge_errorHandle = qy.qy_genParm.gp_errorHandle;
    IIapi_getErrorInfo(&ge);
    ASSERT_EQ(ge.ge_status, IIAPI_ST_SUCCESS);
    EXPECT_EQ(ge.ge_type, IIAPI_GE_ERROR);
    EXPECT_STREQ(ge.ge_SQLSTATE, "42000");
    ge.ge_message[0] = 'X';  // the buffer is the caller's to edit
    // Same handle, second call: the one message has been consumed, so the answer is NO_DATA and
    // not the message again.
    IIapi_getErrorInfo(&ge);
    EXPECT_EQ(ge.ge_status, IIAPI_ST_NO_DATA);
    s.close(qy.qy_stmtHandle);
}

// The messages of a failure can be read whatever failed before on the
// connection: a statement after a failed statement, a commit after a
// failed commit.
TEST(OpenApiErrors, MessagesOfOneFailureAfterAnother)
{
    Library lib;
    std::string t = uniqueName("oa_fails");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    // The deferred constraint is checked at commit and not at the insert, so the duplicate rows go
    // in and it is the commit that fails.
    ASSERT_TRUE(s.exec("create table " + t + " (a integer unique deferrable initially deferred)").ok());
    ASSERT_TRUE(s.commit().ok());
    // Repeating the round puts a statement failure right after a commit failure, besides the order
    // within a round.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Outcome o = s.exec("select ?::integer", {chaParam("abc")});
        EXPECT_EQ(o.sqlstate, "22005") << o;
        // Runs straight after the failed cast, so that failure must not have spoilt the
        // transaction.
        ASSERT_TRUE(s.exec("insert into " + t + " values (1), (1)").ok());
        o = s.commit();
        EXPECT_EQ(o.status, IIAPI_ST_ERROR);
        EXPECT_NE(o.message.find("duplicate key"), std::string::npos) << o;
        // Ends the failed transaction; none of its rows stay, so the next round starts with an
        // empty table.
        EXPECT_TRUE(s.rollback().ok());
    }
}

TEST(OpenApiErrors, UnsupportedQueryType)
{
    Library lib;
    Session s(lib);
    II_PTR stmt = nullptr;
    Outcome o = s.query(5, "select 1", false, &stmt);
    EXPECT_EQ(o.status, IIAPI_ST_ERROR);
    EXPECT_EQ(o.sqlstate, "0A000");
    EXPECT_NE(o.message.find("query type 5"), std::string::npos) << o;
    // Refused before a statement exists, so there is no handle to close, unlike a statement that
    // the server rejects.
    EXPECT_EQ(stmt, nullptr);
}

TEST(OpenApiErrors, UnsupportedDataTypes)
{
    Library lib;
    Session s(lib);
    Param odd = chaParam("x");
    // Only the type number is changed; the value stays a valid one, so the refusal must come from
    // the type.
    odd.type = 99;
    Outcome o = s.exec("select ?", {odd});
    EXPECT_EQ(o.status, IIAPI_ST_ERROR);
    EXPECT_EQ(o.sqlstate, "0A000");
    EXPECT_NE(o.message.find("data type 99"), std::string::npos) << o;
    // An unsupported result type is refused at prepare, and the message names the column so that
    // the caller can find it.
    o = s.prepare("ST1", "select array[1, 2] as numbers");
    EXPECT_EQ(o.status, IIAPI_ST_ERROR);
    EXPECT_EQ(o.sqlstate, "0A000");
    EXPECT_NE(o.message.find("numbers"), std::string::npos) << o;
}

TEST(OpenApiErrors, RequestsOutOfSequence)
{
    Library lib;
    Session s(lib);
    II_PTR stmt = nullptr;
    // The query still waits for its parameters, so asking for the descriptor now is out of
    // sequence and gives HY010.
    ASSERT_TRUE(s.query(IIAPI_QT_QUERY, "select ?", true, &stmt).ok());
    IIAPI_GETDESCRPARM gd{};
    gd.gd_stmtHandle = stmt;
    IIapi_getDescriptor(&gd);
    Outcome o = finish(gd.gd_genParm);
    EXPECT_EQ(o.status, IIAPI_ST_ERROR);
    EXPECT_EQ(o.sqlstate, "HY010") << o;
    // Too many values for one marker and, below, too few for two markers give the same 07001.
    o = s.sendParams(stmt, {intParam(1), intParam(2)});
    EXPECT_EQ(o.status, IIAPI_ST_ERROR);
    EXPECT_EQ(o.sqlstate, "07001") << o;
    s.close(stmt);
    o = s.exec("select ?, ?", {intParam(1)});
    EXPECT_EQ(o.sqlstate, "07001") << o;
    o = s.execute("NOT_PREPARED", {});
    EXPECT_EQ(o.sqlstate, "26000") << o;
}

TEST(OpenApiErrors, CopyIsRefusedWithoutHanging)
{
    Library lib;
    std::string t = uniqueName("oa_copy");
    Cleanup drop(lib, {"drop table if exists " + t});
    Session s(lib);
    ASSERT_TRUE(s.exec("create table " + t + " (a integer)").ok());
    // In PostgreSQL a COPY in either direction switches the connection to a data stream, and one
    // that is not ended would block it.
    EXPECT_EQ(s.exec("copy " + t + " from stdin").status, IIAPI_ST_ERROR);
    EXPECT_EQ(s.exec("copy " + t + " to stdout").status, IIAPI_ST_ERROR);
    // The table was created in this same transaction and is not committed, so the insert also
    // shows that the two refusals did not undo earlier work.
    EXPECT_TRUE(s.exec("insert into " + t + " values (1)").ok());
}

TEST(OpenApiErrors, ValueOutOfRangeForItsType)
{
    Library lib;
    Session s(lib);
    // A one-byte integer ends at 127, so 300 must be an error and not a wrapped value.
    Outcome o = s.exec("select int1('300')");
    EXPECT_EQ(o.status, IIAPI_ST_ERROR) << o;
    o = s.exec("select ?::integer", {chaParam("abc")});
    EXPECT_EQ(o.sqlstate, "22005") << o;
}

}  // namespace
