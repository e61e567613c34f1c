// Column and parameter descriptions of the agent: the describe slots, the
// attribute list of the extended describe, the parameter rows a statement
// takes over, and SQLDescribeParam's emulation.
#include "agent_fixture.h"
#include "param_rows.h"

#include "drv_ingii/describe.h"
#include "drv_ingii/env.h"
#include "drv_ingii/session.h"
#include "drv_ingii/statement.h"
#include "shared/column_info.h"
#include "shared/typed_value.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

namespace agenttest {
namespace {

// Checks how the agent describes result columns and statement parameters, from the name and
// literal quoting of a single type up to a result prepared on the server. The fixture opens a
// connection and a statement, then looks up the AgentStmt behind the handle, so a test can plant
// columns, parameters and flags there and read them back through the ING_ calls. That state has to
// be in place before the call it is meant to influence. What a describe call hands out belongs to
// the test, which releases it with the count from the same call.
struct NameCase {
    int16_t ingresType;
    int32_t sqlType;
    const char *name;
    const char *prefix;
    const char *suffix;
};

TEST(IngresTypeName, NamesAndQuotingByType)
{
    // The name depends on both types: IIAPI_INT_TYPE gives SMALLINT, INTEGER or INTEGER8 according
    // to the SQL type, and SQL_NUMERIC shares INTEGER8 with SQL_BIGINT. An integer paired with
    // SQL_VARCHAR, and the type 99, give an empty string and not null, which EXPECT_STREQ tells
    // apart.
    const NameCase cases[] = {
        {IIAPI_INT_TYPE, SQL_SMALLINT, "SMALLINT", "", ""},
        {IIAPI_INT_TYPE, SQL_TINYINT, "INTEGER1", "", ""},
        {IIAPI_INT_TYPE, SQL_INTEGER, "INTEGER", "", ""},
        {IIAPI_INT_TYPE, SQL_BIGINT, "INTEGER8", "", ""},
        {IIAPI_INT_TYPE, SQL_NUMERIC, "INTEGER8", "", ""},
        {IIAPI_INT_TYPE, SQL_VARCHAR, "", "", ""},
        {IIAPI_FLT_TYPE, SQL_DOUBLE, "FLOAT", "", ""},
        {IIAPI_FLT_TYPE, SQL_REAL, "FLOAT4", "", ""},
        {IIAPI_VCH_TYPE, SQL_VARCHAR, "VARCHAR", "'", "'"},
        {IIAPI_NVCH_TYPE, SQL_WVARCHAR, "NVARCHAR", "'", "'"},
        {IIAPI_CHA_TYPE, SQL_CHAR, "CHAR", "'", "'"},
        {IIAPI_LVCH_TYPE, SQL_LONGVARCHAR, "LONG VARCHAR", "'", "'"},
        {IIAPI_TXT_TYPE, SQL_VARCHAR, "TEXT", "'", "'"},
        {IIAPI_BYTE_TYPE, SQL_BINARY, "BYTE", "X'", "'"},
        {IIAPI_VBYTE_TYPE, SQL_VARBINARY, "BYTE VARYING", "X'", "'"},
        {IIAPI_LBYTE_TYPE, SQL_LONGVARBINARY, "LONG BYTE", "X'", "'"},
        {IIAPI_DEC_TYPE, SQL_DECIMAL, "DECIMAL", "", ""},
        {IIAPI_MNY_TYPE, SQL_DECIMAL, "MONEY", "", ""},
        {IIAPI_DTE_TYPE, SQL_TIMESTAMP, "INGRESDATE", "", ""},
        {IIAPI_DATE_TYPE, SQL_DATE, "ANSIDATE", "", ""},
        {IIAPI_TSWO_TYPE, SQL_TIMESTAMP, "TIMESTAMP WITHOUT TIME ZONE", "", ""},
        {IIAPI_BOOL_TYPE, SQL_BIT, "BOOLEAN", "", ""},
        {IIAPI_INTDS_TYPE, 110, "INTERVAL DAY TO SECOND", "", ""},
        {99, SQL_VARCHAR, "", "", ""},
    };
    for (const NameCase &k : cases) {
        SCOPED_TRACE(k.ingresType);
        EXPECT_STREQ(_ingres_type_name(k.ingresType, k.sqlType), k.name);
        // The affixes depend on the Ingres type alone. For the binary types they turn hex digits
        // into a literal: 0AFF becomes X'0AFF'.
        EXPECT_STREQ(_quote_affix(k.ingresType).prefix, k.prefix);
        EXPECT_STREQ(_quote_affix(k.ingresType).suffix, k.suffix);
    }
}

class DescribeTest : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        conn_ = Connect();
        // A fatal failure here skips the test body, but TearDown still runs, which is why it
        // checks both handles for 0.
        ASSERT_NE(conn_, 0u);
        ASSERT_EQ(ING_AllocStmt(conn_, &handle_), 0u);
        stmt_ = AgentFindStmt(handle_);
        table_ = Unique("tdesc");
    }
    void TearDown() override
    {
        if (handle_)
            ING_FreeStmt(handle_);
        // The result is ignored, because only the tests that need a server table create one. The
        // statement is freed first, so it no longer uses the table.
        if (conn_)
            Exec(conn_, "drop table " + table_);
        AgentTest::TearDown();
    }

    // Gives the statement `n` described columns named c1.. of the types.
    static ColumnInfo *Columns(std::initializer_list<std::tuple<int16_t, int32_t>> types)
    {
        // Fields not set below keep what ColumnInfoAlloc put there. Each base column gets its own
        // heap copy of the name.
        ColumnInfo *cols = ColumnInfoAlloc(static_cast<uint16_t>(types.size()));
        int i = 0;
        for (const auto &[ingres, sql] : types) {
            std::snprintf(cols[i].name, sizeof cols[i].name, "c%d", i + 1);
            cols[i].baseColumn = strdup(cols[i].name);
            cols[i].ingresType = ingres;
            cols[i].sqlType = sql;
            ++i;
        }
        return cols;
    }

    uint32_t conn_ = 0;
    uint32_t handle_ = 0;
    // Found through handle_; the fixture frees the handle, not this pointer, which must not be
    // used after that.
    AgentStmt *stmt_ = nullptr;
    std::string table_;
};

TEST_F(DescribeTest, HiddenOrderByColumnsAreNotDescribed)
{
    stmt_->columns = Columns({{IIAPI_INT_TYPE, SQL_INTEGER}, {IIAPI_VCH_TYPE, SQL_VARCHAR}, {IIAPI_INT_TYPE, SQL_INTEGER}});
    stmt_->columnCount = 3;
    // One of three columns is hidden, so 3 - 1 = 2 are described. The second is still c2, so the
    // hidden one is taken from the end.
    stmt_->hiddenColumns = 1;
    uint16_t count = 0;
    ColumnInfo *cols = nullptr;
    ASSERT_EQ(ING_DescribeCols(handle_, &count, &cols), 0u);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(cols[1].name, "c2");
    ASSERT_NE(cols[1].baseColumn, nullptr);
    EXPECT_NE(cols[1].baseColumn, stmt_->columns[1].baseColumn);  // a copy
    EXPECT_STREQ(cols[1].baseColumn, "c2");
    ColumnInfoFree(cols, count);

    // Count alone.
    count = 0;
    EXPECT_EQ(ING_DescribeCols(handle_, &count, nullptr), 0u);
    EXPECT_EQ(count, 2);
    // An unknown handle gives 21 and also clears the count, so the 2 of the call before does not
    // survive.
    EXPECT_EQ(ING_DescribeCols(0xCCCC7777u, &count, nullptr), 21u);
    EXPECT_EQ(count, 0);
}

// A procedure call without result columns describes its parameters as
// columns until the procedure-parameter switch is on; parameter copies
// carry the parameter name only while it is on.
TEST_F(DescribeTest, ProcedureParametersAsColumnsUntilTheSwitch)
{
    stmt_->flags |= kStmtProcCall;
    stmt_->paramInfo = Columns({{IIAPI_INT_TYPE, SQL_INTEGER}, {IIAPI_VCH_TYPE, SQL_VARCHAR}});
    stmt_->paramCount = 2;
    AgentConn *conn = ConnOf(conn_);
    // This option is the switch: 0 lets the parameters stand in for the missing result columns, 1
    // stops that.
    conn->options.reserved = 0;

    uint16_t count = 0;
    ColumnInfo *cols = nullptr;
    ASSERT_EQ(ING_DescribeCols(handle_, &count, &cols), 0u);
    EXPECT_EQ(count, 2);
    ColumnInfoFree(cols, count);
    ASSERT_EQ(ING_DescribeParams(handle_, &count, &cols), 0u);
    ASSERT_EQ(count, 2);
    // The planted parameter has the base column c1, so null here means the copy left the name out
    // while keeping the type.
    EXPECT_EQ(cols[0].baseColumn, nullptr);
    EXPECT_EQ(cols[0].sqlType, SQL_INTEGER);
    ColumnInfoFree(cols, count);

    conn->options.reserved = 1;
    ASSERT_EQ(ING_DescribeCols(handle_, &count, &cols), 0u);
    EXPECT_EQ(count, 0);
    // cols was last set by the call before, so null shows that the pointer is written even when
    // there is nothing to describe.
    EXPECT_EQ(cols, nullptr);
    ASSERT_EQ(ING_DescribeParams(handle_, &count, &cols), 0u);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(cols[1].baseColumn, "c2");
    ColumnInfoFree(cols, count);
}

// The attribute list of INTEGER2, VARCHAR and BYTE columns: defaults for
// column 0, a column record only where it differs, no SEARCHABLE records,
// and 1053/1055 only as defaults while the cursor library computes nothing.
TEST_F(DescribeTest, ExtendedAttributesOnlyWhereTheyDiffer)
{
    stmt_->columns = Columns({{IIAPI_INT_TYPE, SQL_SMALLINT}, {IIAPI_VCH_TYPE, SQL_VARCHAR}, {IIAPI_BYTE_TYPE, SQL_BINARY}});
    stmt_->columnCount = 3;
    uint16_t count = 0, attrCount = 0;
    ColumnInfo *cols = nullptr;
    TypedValue *attrs = nullptr;
    ASSERT_EQ(ING_DescribeColsEx(handle_, &count, &attrCount, &cols, &attrs), 0u);
    ASSERT_EQ(count, 3);
    // Keyed by field and column, with column 0 for the defaults. The pointers lead into attrs, so
    // the map is usable only until that array is freed.
    std::map<std::pair<int, int>, const TypedValue *> byKey;
    for (uint16_t i = 0; i < attrCount; ++i)
        byKey[{attrs[i].fieldId, attrs[i].column}] = &attrs[i];
    // Keeps two cases apart: "(none)" means there is no record, "(null)" a record whose text is
    // null.
    const auto text = [&](int field, int column) -> std::string {
        auto it = byKey.find({field, column});
        if (it == byKey.end())
            return "(none)";
        return it->second->value.text ? it->second->value.text : "(null)";
    };
    // The value is widened to 64 bits so that -1 for a missing record cannot be mistaken for a
    // stored one: 0xFFFFFFFF comes out as 4294967295.
    const auto number = [&](int field, int column) -> int64_t {
        auto it = byKey.find({field, column});
        return it == byKey.end() ? int64_t{-1} : int64_t{it->second->value.uint32};
    };
    // Defaults.
    EXPECT_EQ(number(SQL_COLUMN_AUTO_INCREMENT, 0), 0);
    EXPECT_EQ(number(SQL_COLUMN_CASE_SENSITIVE, 0), 0);
    EXPECT_EQ(number(SQL_COLUMN_UPDATABLE, 0), SQL_ATTR_READWRITE_UNKNOWN);
    EXPECT_EQ(text(SQL_COLUMN_TYPE_NAME, 0), "(null)");
    EXPECT_EQ(number(1053, 0), 0);
    EXPECT_EQ(number(1055, 0), 0);
    EXPECT_EQ(number(SQL_DESC_ROWVER, 0), 0);
    // Per column, only what differs.
    for (int c = 1; c <= 3; ++c) {
        EXPECT_EQ(number(SQL_COLUMN_AUTO_INCREMENT, c), -1);
        EXPECT_EQ(number(SQL_COLUMN_UPDATABLE, c), -1);
        EXPECT_EQ(number(1053, c), -1);
        EXPECT_EQ(number(1055, c), -1);
    }
    // SMALLINT agrees with the default of 0 and gets no record; VARCHAR is case sensitive,
    // differs, and gets one with 1.
    EXPECT_EQ(number(SQL_COLUMN_CASE_SENSITIVE, 1), -1);
    EXPECT_EQ(number(SQL_COLUMN_CASE_SENSITIVE, 2), 1);
    EXPECT_EQ(text(SQL_COLUMN_TYPE_NAME, 1), "SMALLINT");
    EXPECT_EQ(text(SQL_COLUMN_TYPE_NAME, 2), "VARCHAR");
    EXPECT_EQ(text(SQL_COLUMN_TYPE_NAME, 3), "BYTE");
    // Fields 27 and 28 carry the quote prefix and suffix. An integer column has a prefix record
    // too, with empty text, so the answer is not "(none)".
    EXPECT_EQ(text(27, 1), "");
    EXPECT_EQ(text(27, 2), "'");
    EXPECT_EQ(text(28, 2), "'");
    EXPECT_EQ(text(27, 3), "X'");
    for (uint16_t i = 0; i < attrCount; ++i)
        EXPECT_NE(attrs[i].fieldId, SQL_COLUMN_SEARCHABLE);
    // The values go first, since the entries that hold them live in the array freed next.
    for (uint16_t i = 0; i < attrCount; ++i)
        TypedValueFreeValue(&attrs[i]);
    std::free(attrs);
    ColumnInfoFree(cols, count);

    // The attribute list cannot be left out, unlike the column array of ING_DescribeCols, where
    // null asks for the count alone.
    EXPECT_EQ(ING_DescribeColsEx(handle_, &count, &attrCount, &cols, nullptr), 21u);
}

// The parameter rows replace the earlier ones, and the conversion buffers
// follow the new rows' width whatever the described parameter count.
TEST_F(DescribeTest, ParameterRowsAndTheirBuffers)
{
    // Five described parameters against rows of three columns: the buffer count has to come out as
    // 3.
    stmt_->paramInfo = ColumnInfoAlloc(5);
    stmt_->paramCount = 5;
    Dataset *three = MakeParams({{CTYPE_SLONG, 4}, {CTYPE_SLONG, 4}, {CTYPE_SLONG, 4}}, 1);
    ASSERT_EQ(ING_SetParams(handle_, three), 0u);
    // The statement keeps this very pointer, not a copy, so the test does not free the rows
    // itself.
    EXPECT_EQ(stmt_->params, three);
    ASSERT_EQ(stmt_->paramBufferCount, 3);
    // Fills the slots so that the next ING_SetParams has old buffers to get rid of.
    for (int i = 0; i < 3; ++i)
        stmt_->paramBuffers[i] = std::malloc(16);

    Dataset *one = MakeParams({{CTYPE_SLONG, 4}}, 2);
    ASSERT_EQ(ING_SetParams(handle_, one), 0u);
    EXPECT_EQ(stmt_->params, one);
    ASSERT_EQ(stmt_->paramBufferCount, 1);
    EXPECT_EQ(stmt_->paramBuffers[0], nullptr);

    // As many columns as before: the buffers are emptied all the same.
    stmt_->paramBuffers[0] = std::malloc(8);
    Dataset *again = MakeParams({{CTYPE_SLONG, 4}}, 1);
    ASSERT_EQ(ING_SetParams(handle_, again), 0u);
    EXPECT_EQ(stmt_->params, again);
    ASSERT_EQ(stmt_->paramBufferCount, 1);
    EXPECT_EQ(stmt_->paramBuffers[0], nullptr);

    // No columns: the rows are taken, the buffers stay.
    stmt_->paramBuffers[0] = std::malloc(8);
    Dataset *none = MakeParams({}, 0);
    ASSERT_EQ(ING_SetParams(handle_, none), 0u);
    EXPECT_EQ(stmt_->params, none);
    EXPECT_EQ(stmt_->paramBufferCount, 1);
    EXPECT_EQ(ING_SetParams(0xCCCC7777u, nullptr), 21u);
}

// SQLDescribeParam's emulation: refused before a prepare, nothing after an
// execute, and the probe's columns describe the markers of an INSERT.
TEST_F(DescribeTest, ParameterDescriptionByProbes)
{
    // Neither kStmtPrepared nor a text has been set yet, hence the refusal with 22.
    EXPECT_EQ(_describe_params_by_probe(stmt_), 22u);

    ASSERT_EQ(Exec(conn_, "create table " + table_ + " (a integer, b varchar(10))"), 0u);
    const std::string sql = "insert into " + table_ + " values (?, ?)";
    // From here on the test builds by hand what the probe expects of a prepared statement: the
    // text, the marker count, the flag and one parameter entry per marker.
    stmt_->parsed.givenText = strdup(sql.c_str());
    stmt_->parsed.markerCount = 2;
    stmt_->flags |= kStmtPrepared;
    stmt_->paramInfo = ColumnInfoAlloc(2);
    stmt_->paramCount = 2;
    for (int i = 0; i < 2; ++i) {
        // Placeholders chosen to differ from the expected results, so that a probe that wrote
        // nothing would be noticed. The second parameter is SQL_VARCHAR before and after; there
        // the Ingres type and the nullability show the change.
        stmt_->paramInfo[i].ingresType = -9999;
        stmt_->paramInfo[i].sqlType = SQL_VARCHAR;
        stmt_->paramInfo[i].columnSize = 255;
        stmt_->paramInfo[i].nullable = 2;
    }

    stmt_->flags |= kStmtExecuted;
    EXPECT_EQ(_describe_params_by_probe(stmt_), 0u);
    // The call succeeds but does no work: the parameters still count as not described.
    EXPECT_EQ(stmt_->paramsDescribed, 0u);
    // The flag has to go again, or the probe below would be skipped as well. The cast is needed
    // because ~ yields an int.
    stmt_->flags &= static_cast<uint16_t>(~kStmtExecuted);

    const uint32_t full = 1;
    // Starts the probe through ING_SetInfo this time, which marks the parameters as described.
    EXPECT_EQ(ING_SetInfo(handle_, 0x3203000F, &full), 0u);
    EXPECT_EQ(stmt_->paramsDescribed, 1u);
    uint16_t count = 0;
    ColumnInfo *params = nullptr;
    ASSERT_EQ(ING_DescribeParams(handle_, &count, &params), 0u);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(params[0].sqlType, SQL_INTEGER);
    // Ten digits is the precision of a 32-bit integer, as in 2147483647; it replaces the
    // placeholder 255.
    EXPECT_EQ(params[0].columnSize, 10u);
    EXPECT_EQ(params[0].nullable, 1u);
    EXPECT_EQ(params[1].sqlType, SQL_VARCHAR);
    EXPECT_EQ(params[1].nullable, 1u);
    EXPECT_EQ(params[1].ingresType, IIAPI_VCH_TYPE);
    ColumnInfoFree(params, count);
}

// A result prepared on the server describes as the server sees it.
TEST_F(DescribeTest, PreparedResultColumns)
{
    ASSERT_EQ(Exec(conn_, "create table " + table_ + " (n smallint, v varchar(20), b long byte)"), 0u);
    ASSERT_EQ(IIPrepare(stmt_, ("select n, v, b from " + table_).c_str()), 0u);
    uint16_t count = 0, attrCount = 0;
    ColumnInfo *cols = nullptr;
    TypedValue *attrs = nullptr;
    ASSERT_EQ(ING_DescribeColsEx(handle_, &count, &attrCount, &cols, &attrs), 0u);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(cols[0].name, "n");
    EXPECT_EQ(cols[0].sqlType, SQL_SMALLINT);
    EXPECT_EQ(cols[2].sqlType, SQL_LONGVARBINARY);
    std::map<int, std::string> names;
    // Column 0 is left out because its type name is the default record with null text, and a
    // std::string cannot be assigned from null.
    for (uint16_t i = 0; i < attrCount; ++i)
        if (attrs[i].fieldId == SQL_COLUMN_TYPE_NAME && attrs[i].column > 0)
            names[attrs[i].column] = attrs[i].value.text;
    EXPECT_EQ(names[1], "SMALLINT");
    EXPECT_EQ(names[2], "VARCHAR");
    EXPECT_EQ(names[3], "LONG BYTE");
    for (uint16_t i = 0; i < attrCount; ++i)
        TypedValueFreeValue(&attrs[i]);
    std::free(attrs);
    ColumnInfoFree(cols, count);
}

}  // namespace
}  // namespace agenttest
