// Data at execution over the fake operation table: SQLParamData and
// SQLPutData collecting values for an execute, NULL values and refused
// lengths, and a database layer that collects the values itself.
#include "../exec_fixture.h"

namespace vnxtest {
namespace {

using DataAtExec = ExecTest;

TEST_F(DataAtExec, ParametersAreAskedForSetBySetAndTheLastParamDataExecutes)
{
    PrepareWithParams({Param("*I", SQL_VARCHAR), Param("*I", SQL_VARCHAR)});
    char p1[2][8] = {"p1s1", "p1s2"};
    char p2[2][8] = {"p2s1", "p2s2"};
    // One entry for each of the two sets. Both parameters share the array, so every value of the
    // execute has to be asked for.
    SQLLEN atExec[2] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLParamOptions(stmt, 2, &processed), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, p1, 8,
                               atExec),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, p2, 8,
                               atExec),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    // A second execute is refused while data is pending, and the refusal does not end the
    // sequence: the loop below goes on with the first execute.
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(State(), "S1010");

    // The sets form the outer order and the parameters the inner one. The pointer returned is the
    // start of the bound buffer for the second set too, not the address of that set's element, so
    // the application tells the sets apart by the processed count, which already includes the set
    // being asked for.
    const struct {
        void *pointer;
        const char *value;
        SQLULEN processed;
    } expected[] = {{p1, "first", 1}, {p2, "second", 1}, {p1, "third", 2}, {p2, "fourth", 2}};
    for (const auto &e : expected) {
        SQLPOINTER which = nullptr;
        ASSERT_EQ(SQLParamData(stmt, &which), SQL_NEED_DATA);
        EXPECT_EQ(which, e.pointer);
        EXPECT_EQ(processed, e.processed);
        // Given in two parts.
        ASSERT_EQ(SQLPutData(stmt, const_cast<char *>(e.value), 2), SQL_SUCCESS);
        // SQL_NTS measures just the rest, so "first" arrives as "fi" and "rst" and must be joined
        // without a terminator between the pieces.
        ASSERT_EQ(SQLPutData(stmt, const_cast<char *>(e.value + 2), SQL_NTS), SQL_SUCCESS);
    }
    // Four values have been put and the layer has still seen no execute; the next SQLParamData,
    // which finds nothing more to ask for, sends both sets together.
    EXPECT_EQ(Table().count("DRV_Execute2"), 0u);
    ASSERT_EQ(SQLParamData(stmt, nullptr), SQL_SUCCESS) << State();
    const Dataset &ds = Sent();
    ASSERT_EQ(ds.rowsInUse, 2u);
    // A column is as wide as its longest value plus the terminator: "first" and "third" give 5 + 1
    // = 6, "second" and "fourth" give 6 + 1 = 7. The widths come from the data put, not from the
    // bound size of 8.
    EXPECT_EQ(ds.columns[0].width, 6u);
    EXPECT_EQ(ds.columns[1].width, 7u);
    EXPECT_EQ(CellBytes(ds, 0, 0, 6), std::string("first\0", 6));
    EXPECT_EQ(CellBytes(ds, 1, 0, 7), std::string("second\0", 7));
    EXPECT_EQ(CellBytes(ds, 0, 1, 6), std::string("third\0", 6));
    EXPECT_EQ(CellBytes(ds, 1, 1, 7), std::string("fourth\0", 7));
    EXPECT_EQ(processed, 2u);
    // The state is back at zero, which leaves no sequence pending on the statement.
    EXPECT_EQ(S()->st_daeState, 0);
}

TEST_F(DataAtExec, ExecDirectStopsForDataToo)
{
    // The fake has to know its parameters beforehand, as there is no separate prepare step in this
    // test.
    Fake().setParams({Param("*I", SQL_VARCHAR)});
    char buffer[4] = {};
    // The macro encodes the length as -100 - 5 = -105, so the announced size and the request for
    // data at execution share one number.
    SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(5);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 5, 0, buffer, 0,
                               &atExec),
              SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("INSERT"), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(stmt, nullptr), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(stmt, const_cast<char *>("hello"), 5), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(stmt, nullptr), SQL_SUCCESS);
    // The bound buffer has just four bytes and is no source of data here; the five characters come
    // from SQLPutData and get a terminator.
    EXPECT_EQ(CellBytes(Sent(), 0, 0, 6), std::string("hello\0", 6));
}

// SQLPutData with SQL_NULL_DATA makes the value NULL; a NULL is the whole
// value, so a piece after it or a NULL after a piece is refused (S1020,
// HY020 for ODBC 3) and the value stays as it was.
TEST_F(DataAtExec, PutDataWithNullDataSendsANull)
{
    PrepareWithParams({Param("*I", SQL_VARCHAR), Param("*I", SQL_VARCHAR)});
    char buffer[8] = {};
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    // Both parameters share one buffer and one indicator, so a NULL put for the first must be kept
    // per parameter and not written back to what is bound.
    for (SQLUSMALLINT n : {1, 2})
        ASSERT_EQ(SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, buffer,
                                   8, &atExec),
                  SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(stmt, nullptr), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(stmt, const_cast<char *>("gone"), 4), SQL_ERROR);
    EXPECT_EQ(State(), "S1020");
    // A second NULL is refused as well, although it would not change the value.
    EXPECT_EQ(SQLPutData(stmt, nullptr, SQL_NULL_DATA), SQL_ERROR);
    ASSERT_EQ(SQLParamData(stmt, nullptr), SQL_NEED_DATA);
    char text[] = "kept";
    ASSERT_EQ(SQLPutData(stmt, text, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(stmt, text, SQL_NULL_DATA), SQL_ERROR);
    EXPECT_EQ(State(), "S1020");
    // An empty piece after a refusal is accepted and adds nothing, so the value is still "kept"
    // and the sequence can go on.
    ASSERT_EQ(SQLPutData(stmt, text, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(stmt, nullptr), SQL_SUCCESS) << State();
    const Dataset &ds = Sent();
    EXPECT_TRUE(CellNull(ds, 0, 0));
    EXPECT_FALSE(CellNull(ds, 1, 0));
    EXPECT_EQ(CellBytes(ds, 1, 0, 5), std::string("kept\0", 5));
}

TEST_F(DataAtExec, NothingPutGivesAnEmptyValueOrANullByTheBoundLength)
{
    PrepareWithParams({Param("*I", SQL_VARCHAR), Param("*I", SQL_VARCHAR)});
    char buffer[8] = {};
    // Nothing is put for either parameter, so the announced length decides. Length 0 is encoded as
    // -100 and is met by an empty value; length 10 is encoded as -110, promises data that does not
    // come and gives NULL.
    SQLLEN empty = SQL_LEN_DATA_AT_EXEC(0);
    SQLLEN sized = SQL_LEN_DATA_AT_EXEC(10);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, buffer, 8,
                               &empty),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, buffer, 8,
                               &sized),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(stmt, nullptr), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(stmt, nullptr), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(stmt, nullptr), SQL_SUCCESS) << State();
    const Dataset &ds = Sent();
    EXPECT_FALSE(CellNull(ds, 0, 0));
    // An empty value is not NULL: its cell holds the terminator alone.
    EXPECT_EQ(CellBytes(ds, 0, 0, 1), std::string(1, '\0'));
    EXPECT_TRUE(CellNull(ds, 1, 0));
}

TEST_F(DataAtExec, WideTextWithNtsCountsTwoBytesACharacter)
{
    PrepareWithParams({Param("*I", SQL_WVARCHAR)});
    char16_t buffer[8] = {};
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 8, 0, buffer,
                               16, &atExec),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(stmt, nullptr), SQL_NEED_DATA);
    std::u16string text = u"abc";
    ASSERT_EQ(SQLPutData(stmt, text.data(), SQL_NTS), SQL_SUCCESS);
    // The binding is inspected while the piece is still pending, because the stored length is not
    // visible in the data sent. It counts bytes without the terminator: three characters of two
    // bytes make 6.
    const BoundParam *p = StmtBoundParamGet(1, S());
    EXPECT_EQ(p->partLengths[0], 6u);
    ASSERT_EQ(SQLParamData(stmt, nullptr), SQL_SUCCESS) << State();
    // The terminator of wide text is two bytes as well, so the cell holds 6 + 2 = 8.
    EXPECT_EQ(CellBytes(Sent(), 0, 0, 8), std::string("a\0b\0c\0\0\0", 8));
}

// Lengths that cannot be a value are refused, never allocated.
TEST_F(DataAtExec, RefusedLengthsAndMissingDataAreErrorsThatKeepTheValue)
{
    PrepareWithParams({Param("*I", SQL_VARCHAR)});
    char buffer[8] = {};
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, buffer, 8,
                               &atExec),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(stmt, nullptr), SQL_NEED_DATA);
    char text[] = "ok";
    ASSERT_EQ(SQLPutData(stmt, text, 2), SQL_SUCCESS);
    // The first length is a negative one that encodes a size of 2^40, the second is a positive
    // 2^50, and the text behind them has three bytes, so the check has to come before any read or
    // copy. SQL_DEFAULT_PARAM is a valid length when binding but not for a piece. The last row has
    // a valid length, so the null pointer is what gets refused, with its own state.
    const struct {
        SQLPOINTER data;
        SQLLEN length;
        const char *state;
    } refused[] = {
        {text, SQL_LEN_DATA_AT_EXEC(0) - (SQLLEN{1} << 40), "S1090"},
        {text, SQLLEN{1} << 50, "S1090"},
        {text, -7, "S1090"},
        {text, SQL_DEFAULT_PARAM, "S1090"},
        {nullptr, 4, "S1009"},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(SQLPutData(stmt, r.data, r.length), SQL_ERROR) << r.length;
        EXPECT_EQ(State(), r.state) << r.length;
    }
    // The piece put before the five refusals is still there and the sequence still pending, so the
    // execute goes through with "ok".
    ASSERT_EQ(SQLParamData(stmt, nullptr), SQL_SUCCESS) << State();
    EXPECT_EQ(CellBytes(Sent(), 0, 0, 3), std::string("ok\0", 3));
}

TEST_F(DataAtExec, ParamDataAndPutDataNeedAPendingExecute)
{
    SQLPOINTER which = nullptr;
    // Nothing has been executed yet, so there is no value either call could belong to.
    EXPECT_EQ(SQLParamData(stmt, &which), SQL_ERROR);
    EXPECT_EQ(State(), "S1010");
    char text[] = "x";
    EXPECT_EQ(SQLPutData(stmt, text, 1), SQL_ERROR);
    EXPECT_EQ(State(), "S1010");

    // Bindings reset in the middle of a sequence leave nothing to ask for.
    PrepareWithParams({Param("*I", SQL_VARCHAR)});
    char buffer[8] = {};
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, buffer, 8,
                               &atExec),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    // The reset takes away the bindings while the execute still waits for data, so the next
    // SQLParamData must report a sequence error and not reach for a parameter that is gone.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(SQLParamData(stmt, &which), SQL_ERROR);
    EXPECT_EQ(State(), "S1010");
}

// A database layer that collects values at execution itself.
class LayerDataAtExec : public ExecTest {
protected:
    // The base set-up goes first because the capabilities are applied to what it creates. With
    // kCapV2DataAtExec set, the layer and not the core decides which value is asked for next.
    void SetUp() override
    {
        ExecTest::SetUp();
        Capabilities(kIngresCaps | kCapV2DataAtExec);
        Restatement();
    }
};

TEST_F(LayerDataAtExec, TheLayerAsksForTheValuesAndTheLastAnswerFinishes)
{
    PrepareWithParams({Param("*I", SQL_VARCHAR), Param("*I")});
    char text[8] = {};
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    SQLINTEGER v = 4;
    SQLULEN processed = 0;
    ASSERT_EQ(SQLParamOptions(stmt, 1, &processed), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, text, 8,
                               &atExec),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0,
                               nullptr),
              SQL_SUCCESS);
    // A return of 102 from the layer's execute surfaces as SQL_NEED_DATA. The result is set back
    // to 0 straight after, so that it does not affect a later execute.
    Table().setResult(OpSlot::DRV_Execute2, 102);
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    Table().setResult(OpSlot::DRV_Execute2, 0);
    {
        const Dataset &ds = Sent();
        // Unlike the collecting core, this path sends the dataset before the values exist: the
        // deferred cell carries just a marker, while the ordinary parameter already has its 4.
        EXPECT_EQ(ds.columns[0].indicators[0], kIndDataAtExec);
        EXPECT_EQ(CellValue<int32_t>(ds, 1, 0), 4);
    }
    // The first step answers 102 and so asks for a value, the second answers 0 and finishes the
    // execute.
    Fake().setParamDataSteps({{102, 0, 0}, {0, 0, 0}});
    SQLPOINTER which = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &which), SQL_NEED_DATA);
    EXPECT_EQ(which, text);
    char value[] = "{ts '2015-11-07 10:20:30'}";
    ASSERT_EQ(SQLPutData(stmt, value, SQL_NTS), SQL_SUCCESS);
    // A NULL after a piece is refused when the core collects the values; here it is handed to the
    // layer, which receives both puts.
    ASSERT_EQ(SQLPutData(stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    // The state differs from the S1090 of the collecting core. The put is stopped before the
    // layer, which is why two puts are counted below and not three.
    EXPECT_EQ(SQLPutData(stmt, value, SQL_DEFAULT_PARAM), SQL_ERROR);
    EXPECT_EQ(State(), "S1C00");
    const std::vector<FakePut> puts = Fake().puts();
    ASSERT_EQ(puts.size(), 2u);
    // The timestamp literal goes down unchanged as characters because the parameter is
    // SQL_VARCHAR; the next test has the same text for a timestamp parameter.
    EXPECT_EQ(puts[0].type, CTYPE_CHR);
    EXPECT_EQ(puts[0].bytes, value);
    EXPECT_EQ(puts[1].indicator, 0xFFFF);
    ASSERT_EQ(SQLParamData(stmt, &which), SQL_SUCCESS) << State();
    EXPECT_EQ(processed, 1u);
    EXPECT_EQ(S()->st_state, kStmtHasResult);
    // The end of the sequence must leave no data-at-execution state hanging on the statement.
    EXPECT_EQ(S()->st_daeData, nullptr);
}

TEST_F(LayerDataAtExec, DateTextForADateParameterGoesDownAsItsStructure)
{
    PrepareWithParams({Param("*I", SQL_TYPE_TIMESTAMP)});
    char text[32] = {};
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 19, 0, text,
                               32, &atExec),
              SQL_SUCCESS);
    Table().setResult(OpSlot::DRV_Execute2, 102);
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    // One step is enough, as the test stops while the value is still being collected.
    Fake().setParamDataSteps({{102, 0, 0}});
    ASSERT_EQ(SQLParamData(stmt, nullptr), SQL_NEED_DATA);
    char value[] = "{ts '2015-11-07 10:20:30'}";
    ASSERT_EQ(SQLPutData(stmt, value, SQL_NTS), SQL_SUCCESS);
    const std::vector<FakePut> puts = Fake().puts();
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].type, CTYPE_TIMESTAMP);
    // The size is checked before the copy: six two-byte fields and a four-byte fraction make 16,
    // the size of SQL_TIMESTAMP_STRUCT. The literal itself has 26 characters, so passing it on as
    // text would fail here.
    ASSERT_EQ(puts[0].bytes.size(), 16u);
    SQL_TIMESTAMP_STRUCT ts{};
    memcpy(&ts, puts[0].bytes.data(), sizeof ts);
    EXPECT_EQ(ts.year, 2015);
    EXPECT_EQ(ts.second, 30);
}

TEST_F(LayerDataAtExec, AnEmptySlotIsDriverNotCapable)
{
    PrepareWithParams({Param("*I", SQL_VARCHAR)});
    char text[8] = {};
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, text, 8,
                               &atExec),
              SQL_SUCCESS);
    Table().setResult(OpSlot::DRV_Execute2, 102);
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    // The slot is emptied after the execute has asked for data, so SQLParamData itself meets the
    // missing function and has to report it instead of calling through null.
    Table().install<OpSlot::DRV_ParamData>(nullptr);
    EXPECT_EQ(SQLParamData(stmt, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "S1C00");
}

}  // namespace
}  // namespace vnxtest
