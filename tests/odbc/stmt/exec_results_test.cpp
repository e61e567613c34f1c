// After the execute: output parameters, warnings and failures of the
// layer, the parameters-processed count, SQLMoreResults and SQLRowCount.
#include "../exec_fixture.h"

#include <functional>

namespace vnxtest {
namespace {

using Results = ExecTest;

// The addresses handed to SQLBindParameter are used by the later SQLExecute, after Bind has
// returned. So the input value and the length are members, and the caller's buffer must live until
// the execute is done.
class OutParam : public ExecTest {
protected:
    // CALL with one input and one output text parameter.
    void Bind(char *out, SQLLEN outSize)
    {
        PrepareWithParams({Param("*I"), Param("*B", SQL_VARCHAR)}, "{call p(?, ?)}");
        // The output row has one column for the one output parameter; the input parameter gets
        // none. Its ten characters fit a buffer of 20 and are cut by one of 4.
        Fake().setOutputRow({ExecCol("o", SQL_VARCHAR, CTYPE_VCHR, 20)}, {Text("abcdefghij")});
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &in_, 0,
                                   nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0,
                                   out, outSize, &length_),
                  SQL_SUCCESS);
    }
    SQLINTEGER in_ = 1;
    // SQL_NTS serves the input direction: the text in the buffer ends at its terminator. The
    // execute overwrites it with the value's full length, 10.
    SQLLEN length_ = SQL_NTS;
};

TEST_F(OutParam, AValueThatFitsIsReturnedWithItsLength)
{
    char out[20] = "x";
    Bind(out, sizeof out);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << State();
    EXPECT_STREQ(out, "abcdefghij");
    EXPECT_EQ(length_, 10);
    EXPECT_TRUE(NoDiag());
    // The values are the parameters', not a row of a result.
    char cell[8];
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, cell, sizeof cell, &ind), SQL_ERROR);
    EXPECT_EQ(State(), "24000");
}

// A cut output parameter is a warning the application can see.
TEST_F(OutParam, ACutValueGivesSuccessWithInfoAnd01004)
{
    // Four bytes take three characters and a terminator, "abc". The length still reports all 10,
    // so the application can tell how much was cut.
    char out[4] = {};
    Bind(out, sizeof out);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01004");
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(length_, 10);
}

// The layer's warning does not cost the application its output values or
// the result.
TEST_F(OutParam, AnExecuteThatEndsWithAWarningStillReturnsItsOutputAndResult)
{
    char out[20] = {};
    Bind(out, sizeof out);
    // 74 reaches the application as success with information, so the steps that follow a good
    // execute must run too: the output value, the count of one processed set and the open result
    // are checked below.
    Table().setResult(OpSlot::DRV_Execute2, 74);
    Table().addErrors(Agent(), 5, {"a warning [SQLSTATE:01000]"});
    SQLULEN processed = 0;
    ASSERT_EQ(SQLParamOptions(stmt, 1, &processed), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(out, "abcdefghij");
    EXPECT_EQ(processed, 1u);
    EXPECT_EQ(S()->st_state, kStmtHasResult);
    EXPECT_TRUE(S()->st_flags & kStmtResultOpen);
    EXPECT_NE(Message().find("a warning"), std::string::npos);
}

TEST_F(Results, AFailedExecuteCountsTheSetsUpToTheFailingOne)
{
    PrepareWithParams({Param("*I")});
    SQLINTEGER values[6] = {};
    SQLUSMALLINT statuses[6] = {};
    SQLULEN processed = 99;
    ASSERT_EQ(SQLParamOptions(stmt, 6, &processed), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, values, 0,
                               nullptr),
              SQL_SUCCESS);
    Table().setResult(OpSlot::DRV_Execute2, 15);
    Table().addErrors(Agent(), 9, {"duplicate key [SQLSTATE:23000]"});
    // After a failed execute this item answers how many sets went in before the failure: 4 makes
    // the fifth the failing one, processed becomes 4 + 1 = 5, and the sixth is left unused.
    Table().setInfo(0x32010000, 4);
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_NE(Message().find("duplicate key"), std::string::npos);
    EXPECT_EQ(processed, 5u);
    // The sets before the failing one went in, the later ones were not run.
    EXPECT_EQ(std::vector<SQLUSMALLINT>(statuses, statuses + 6),
              (std::vector<SQLUSMALLINT>{SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS,
                                         SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED}));
    EXPECT_FALSE(S()->st_flags & kStmtResultOpen);

    // Ignored sets are not counted among the sets sent.
    SQLUSMALLINT operations[6] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED,
                                  SQL_PARAM_PROCEED, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED};
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_OPERATION_PTR, operations, 0), SQL_SUCCESS);
    // The layer counts only the sets sent, here 1, 3, 4, 5 and 6. One success therefore makes the
    // second one sent the failing one, which is the application's set 3, so the statuses must be
    // mapped back past the ignored set 2.
    Table().setInfo(0x32010000, 1);
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(std::vector<SQLUSMALLINT>(statuses, statuses + 6),
              (std::vector<SQLUSMALLINT>{SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_ERROR,
                                         SQL_PARAM_UNUSED, SQL_PARAM_UNUSED, SQL_PARAM_UNUSED}));

    // A count that names no set sent tells nothing about the sets.
    for (uint32_t count : {0xFFFFFFFFu, 5u}) {
        // With five sets sent, only the counts 0 to 4 can name a failing one. 5 gives processed 6,
        // and 0xFFFFFFFF + 1 wraps in 32 bits to 0. The first and last sets, both sent, then read
        // as having no diagnostic, while the ignored one stays unused.
        Table().setInfo(0x32010000, count);
        EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
        EXPECT_EQ(processed, count + 1);
        EXPECT_EQ(statuses[0], SQL_PARAM_DIAG_UNAVAILABLE);
        EXPECT_EQ(statuses[1], SQL_PARAM_UNUSED);
        EXPECT_EQ(statuses[5], SQL_PARAM_DIAG_UNAVAILABLE);
    }
}

// Every set is processed by the execute: the count says so from the start.
TEST_F(Results, MoreResultsOfASelectWithParameterSetsCountsEverySet)
{
    PrepareWithParams({Param("*I")}, "SELECT a FROM t WHERE b = ?");
    SQLINTEGER values[3] = {1, 2, 3};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLParamOptions(stmt, 3, &processed), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, values, 0,
                               nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(processed, 3u);
    // Two further results follow, then 73 ends them. Each SQLMoreResults takes one answer, and
    // none may add to the processed count, which would otherwise pass the 3 sets bound.
    Fake().setMoreResults({0, 0, 73});
    EXPECT_EQ(SQLMoreResults(stmt), SQL_SUCCESS);
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(SQLMoreResults(stmt), SQL_SUCCESS);
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
    EXPECT_EQ(processed, 3u);
    EXPECT_TRUE(NoDiag());
}

TEST_F(Results, MoreResultsReturnsWaitingOutputValuesThenGoesOn)
{
    PrepareWithParams({Param("*O")}, "{call p(?)}");
    Fake().setOutputRow({ExecCol("o", SQL_INTEGER, CTYPE_SLONG, 4)}, {Raw<int32_t>(77)});
    SQLINTEGER out = 0;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &out, 0,
                               nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    // Cleared so that the 77 checked below can only have been stored by SQLMoreResults.
    out = 0;
    // 80 announces output values rather than a result. They are stored and the layer is asked
    // again within the same call, where 0 brings the next result; hence two DRV_MoreResults calls
    // for one SQLMoreResults.
    Fake().setMoreResults({80, 0});
    ASSERT_EQ(SQLMoreResults(stmt), SQL_SUCCESS) << State();
    EXPECT_EQ(out, 77);
    EXPECT_EQ(Table().count("DRV_MoreResults"), 2u);

    Table().setResult(OpSlot::DRV_MoreResults, 15);
    EXPECT_EQ(SQLMoreResults(stmt), SQL_ERROR);
}

TEST_F(Results, MoreResultsWithoutAResultOrTheCapabilityIsNoData)
{
    EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
    EXPECT_TRUE(NoDiag());
    ASSERT_EQ(ExecDirect("SELECT"), SQL_SUCCESS);
    // The call above had nothing executed; this one has an executed statement but a connection
    // without the capability. Both end as no data, and the count of 0 shows that neither asked the
    // layer.
    C()->cn_hasMoreRes = 0;
    EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
    EXPECT_EQ(Table().count("DRV_MoreResults"), 0u);
}

TEST_F(Results, OutputValuesAnnouncedWithoutOutputParametersLeaveNoDiagnostic)
{
    // 80 promises output values, but this statement has no parameter to take them, so the
    // announcement must pass silently. Without parameters the execute goes through DRV_Execute,
    // not DRV_Execute2, so that is the slot to prime.
    Table().setResult(OpSlot::DRV_Execute, 80);
    ASSERT_EQ(ExecDirect("UPDATE"), SQL_SUCCESS);
    EXPECT_TRUE(NoDiag());
}

TEST_F(Results, ExecuteNeedsAPreparedStatement)
{
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(State(), "S1010");
}

TEST_F(Results, RowCountIsTheLayersAnswerAndItsFailureAnError)
{
    ASSERT_EQ(ExecDirect("UPDATE"), SQL_SUCCESS);
    SQLLEN count = 0;
    Table().setInfo(0x32010000, 3);
    ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 3);
    // The 32-bit answer must be widened as a signed value to give -1; widened unsigned into a
    // 64-bit SQLLEN it would read 4294967295.
    Table().setInfo(0x32010000, 0xFFFFFFFF);
    ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, -1);
    Table().setInfoResult(0x32010000, 21);
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_ERROR);
    EXPECT_EQ(State(), "S1009");
}

// A layer that leaves a slot empty is not capable of that call: every path
// answers S1C00 in the slot's place and hands nothing down (a parameter
// dataset included, which would otherwise be left without an owner).
TEST_F(Results, EveryCallIntoAnEmptySlotIsDriverNotCapable)
{
    const auto getInfo = OpGet<OpSlot::DRV_GetInfo>(*OpTableOf(Table().ref()));
    // The bindings made in bindInput keep the addresses of v and ind, so both live outside the
    // lambda until the execute.
    SQLINTEGER v = 1;
    SQLLEN ind = 0;
    const auto bindInput = [&] {
        PrepareWithParams({Param("*I")});
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0,
                                   &ind),
                  SQL_SUCCESS);
    };
    const struct {
        const char *name;
        std::function<void()> arrange;  // before the slot is emptied
        std::function<void()> empty;
        std::function<SQLRETURN()> call;
    } cases[] = {
        {"Prepare", [] {}, [&] { Table().install<OpSlot::DRV_Prepare>(nullptr); },
         [&] { return Prepare("SELECT"); }},
        {"Execute", [&] { ASSERT_EQ(Prepare("DELETE"), SQL_SUCCESS); },
         [&] { Table().install<OpSlot::DRV_Execute>(nullptr); }, [&] { return SQLExecute(stmt); }},
        {"Execute2", bindInput, [&] { Table().install<OpSlot::DRV_Execute2>(nullptr); },
         [&] { return SQLExecute(stmt); }},
        {"SetParams",
         [&] {
             // Without this capability the parameters go down through DRV_SetParams, so the
             // execute reaches the slot under test. The loop sets the capabilities anew for the
             // next case.
             C()->cn_hasExecute2 = 0;
             bindInput();
         },
         [&] { Table().install<OpSlot::DRV_SetParams>(nullptr); }, [&] { return SQLExecute(stmt); }},
        {"Fetch", [&] { Result({ExecCol("A", SQL_INTEGER, CTYPE_SLONG, 4)}, {{Raw<int32_t>(1)}}); },
         [&] { Table().install<OpSlot::DRV_Fetch>(nullptr); }, [&] { return SQLFetch(stmt); }},
        {"MoreResults", [&] { ASSERT_EQ(ExecDirect("SELECT"), SQL_SUCCESS); },
         [&] { Table().install<OpSlot::DRV_MoreResults>(nullptr); },
         [&] { return SQLMoreResults(stmt); }},
        {"GetTypeInfo", [] {}, [&] { Table().install<OpSlot::DRV_DDGetTypeInfo>(nullptr); },
         [&] { return SQLGetTypeInfo(stmt, SQL_ALL_TYPES); }},
        {"Columns", [] {}, [&] { Table().install<OpSlot::DRV_DDColumns>(nullptr); },
         [&] { return SQLColumns(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }},
        {"SetCursorName", [] {}, [&] { Table().install<OpSlot::DRV_SetCursorName>(nullptr); },
         [&] { return SQLSetCursorName(stmt, (SQLCHAR *)"C1", SQL_NTS); }},
        {"GetCursorName", [] {}, [&] { Table().install<OpSlot::DRV_GetCursorName>(nullptr); },
         [&] {
             SQLCHAR name[16];
             return SQLGetCursorName(stmt, name, sizeof name, nullptr);
         }},
        {"RowCount", [&] { ASSERT_EQ(ExecDirect("DELETE"), SQL_SUCCESS); },
         [&] { Table().install<OpSlot::DRV_GetInfo>(nullptr); },
         [&] {
             SQLLEN rows = -1;
             return SQLRowCount(stmt, &rows);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A case leaves its slot empty and the next may depend on it: the Execute case must
        // prepare right after the Prepare case emptied DRV_Prepare. So the fake, the capabilities
        // and the statement are renewed before anything is arranged.
        Fake().reset();
        Capabilities(kIngresCaps);
        Restatement();
        c.arrange();
        // The reset drops the calls recorded while arranging; the slot is emptied after it,
        // immediately before the call under test.
        Table().reset();
        c.empty();
        EXPECT_EQ(c.call(), SQL_ERROR);
        EXPECT_EQ(State(), "S1C00");
        // A dataset recorded here would mean that the parameters were handed down although the
        // slot was empty.
        EXPECT_EQ(Fake().lastExecution().params, nullptr);
    }
    Table().install<OpSlot::DRV_GetInfo>(getInfo);  // later tests need it back
}

}  // namespace
}  // namespace vnxtest
