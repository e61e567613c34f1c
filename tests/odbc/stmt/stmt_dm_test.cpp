// Statements and descriptors through the unixODBC Driver Manager, on a real
// connection of each driver to the private server: statement allocation
// (the Driver Manager asks for the four implicit descriptors), attribute
// round trips with the values the database layer changes, and switching a
// statement to a user descriptor and back.
#include "harness/dm_session.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks statement attributes and descriptors from the application's side, through the Driver
// Manager and a real server. Every test runs twice, and the parameter picks both the driver the
// session opens and whether the helpers call the wide or the plain entry points. SetUp opens the
// session, the helpers work on the statement handle it provides, and TearDown closes it again.
// States are read through the session, so they are the ones the Driver Manager hands to the
// application.
class StmtDm : public ::testing::TestWithParam<bool> {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs on a handle that
    // was never opened; TearDown is still called.
    void SetUp() override { ASSERT_TRUE(SQL_SUCCEEDED(session.Open())) << session.Diag(SQL_HANDLE_DBC, dbc); }
    void TearDown() override { session.Close(true); }

    std::string State(SQLSMALLINT type, SQLHANDLE h) { return session.State(type, h); }

    // Integer attributes travel in the pointer argument itself, so callers cast 20 to a pointer
    // instead of passing an address.
    SQLRETURN SetAttr(SQLINTEGER attribute, SQLPOINTER value)
    {
        return GetParam() ? SQLSetStmtAttrW(stmt, attribute, value, 0)
                          : SQLSetStmtAttr(stmt, attribute, value, 0);
    }
    SQLULEN GetULen(SQLINTEGER attribute)
    {
        // Starts with all bits set. A driver that wrote only 32 bits would leave the upper half
        // set, and the result could not equal 20.
        SQLULEN v = ~SQLULEN{0};
        EXPECT_EQ(GetParam() ? SQLGetStmtAttrW(stmt, attribute, &v, 0, nullptr)
                             : SQLGetStmtAttr(stmt, attribute, &v, 0, nullptr),
                  SQL_SUCCESS);
        return v;
    }
    SQLHDESC GetDesc(SQLINTEGER attribute)
    {
        SQLHDESC d = nullptr;
        EXPECT_EQ(GetParam() ? SQLGetStmtAttrW(stmt, attribute, &d, 0, nullptr)
                             : SQLGetStmtAttr(stmt, attribute, &d, 0, nullptr),
                  SQL_SUCCESS);
        return d;
    }
    SQLLEN OctetLength(SQLHDESC d, SQLSMALLINT rec)
    {
        SQLLEN v = -1;
        EXPECT_EQ(GetParam() ? SQLGetDescFieldW(d, rec, SQL_DESC_OCTET_LENGTH, &v, 0, nullptr)
                             : SQLGetDescField(d, rec, SQL_DESC_OCTET_LENGTH, &v, 0, nullptr),
                  SQL_SUCCESS);
        return v;
    }

    // Must stay above the two references, since members are initialised in the order of their
    // declaration. The references bind to the session's own fields and so show the handles it
    // holds at any time.
    vnxtest::DmSession session{GetParam()};
    SQLHDBC &dbc = session.dbc;
    SQLHSTMT &stmt = session.stmt;
};

TEST_P(StmtDm, AStatementHasItsFourImplicitDescriptors)
{
    SQLHDESC ard = GetDesc(SQL_ATTR_APP_ROW_DESC), apd = GetDesc(SQL_ATTR_APP_PARAM_DESC),
             ird = GetDesc(SQL_ATTR_IMP_ROW_DESC), ipd = GetDesc(SQL_ATTR_IMP_PARAM_DESC);
    EXPECT_NE(ard, nullptr);
    EXPECT_NE(apd, nullptr);
    EXPECT_NE(ird, nullptr);
    EXPECT_NE(ipd, nullptr);
    SQLSMALLINT alloc = 0;
    EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_ALLOC_TYPE, &alloc, 0, nullptr), SQL_SUCCESS);
    // The driver must report the descriptor as its own allocation, not as one the application
    // made.
    EXPECT_EQ(alloc, SQL_DESC_ALLOC_AUTO);
    SQLULEN size = 0;
    EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 1u);
}

TEST_P(StmtDm, AttributesRoundTripAndTheLayersChangesComeBackWith01S02)
{
    // 20 is within the layer's limit and comes back unchanged; 500 further down is cut to 100.
    ASSERT_EQ(SetAttr(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(20)), SQL_SUCCESS);
    EXPECT_EQ(GetULen(SQL_ATTR_ROW_ARRAY_SIZE), 20u);
    ASSERT_EQ(SetAttr(SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(7)), SQL_SUCCESS);
    EXPECT_EQ(GetULen(SQL_ATTR_MAX_ROWS), 7u);
    // The Ingres layer keeps at most 100 rows a rowset.
    EXPECT_EQ(SetAttr(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(500)),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "01S02");
    EXPECT_EQ(GetULen(SQL_ATTR_ROW_ARRAY_SIZE), 100u);
    EXPECT_EQ(SetAttr(SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(1)), SQL_ERROR);
    // The tests that call the driver directly see S1C00 for this attribute; through the Driver
    // Manager it arrives as HYC00.
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "HYC00");
}

// The two buffers have different sizes, 20 and 12 bytes, so the octet length tells which binding a
// record holds.
TEST_P(StmtDm, AUserDescriptorBecomesCurrentAndTheImplicitOneComesBack)
{
    char a[20] = {};
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, a, sizeof a, &ind), SQL_SUCCESS);
    SQLHDESC implicitArd = GetDesc(SQL_ATTR_APP_ROW_DESC);
    EXPECT_EQ(OctetLength(implicitArd, 1), static_cast<SQLLEN>(sizeof a));

    SQLHDESC user = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &user), SQL_SUCCESS);
    ASSERT_EQ(SetAttr(SQL_ATTR_APP_ROW_DESC, user), SQL_SUCCESS) << State(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(GetDesc(SQL_ATTR_APP_ROW_DESC), user);
    // A null handle selects the implicit descriptor again; it does not leave the statement without
    // one.
    ASSERT_EQ(SetAttr(SQL_ATTR_APP_ROW_DESC, nullptr), SQL_SUCCESS) << State(SQL_HANDLE_STMT, stmt);
    // The implicit ARD is current again: a binding lands in it ...
    char b[12] = {};
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, b, sizeof b, &ind), SQL_SUCCESS);
    EXPECT_EQ(OctetLength(implicitArd, 2), static_cast<SQLLEN>(sizeof b));
    // ... and column 1 is bound again with the buffer length SQLBindCol gave.
    EXPECT_EQ(OctetLength(implicitArd, 1), static_cast<SQLLEN>(sizeof a));
    SQLPOINTER data = nullptr;
    EXPECT_EQ(SQLGetDescField(implicitArd, 1, SQL_DESC_DATA_PTR, &data, SQL_IS_POINTER, nullptr),
              SQL_SUCCESS);
    // The address has to survive the switch as well as the length, or a later fetch would not fill
    // this buffer.
    EXPECT_EQ(data, a);
    // Freed only after the statement has gone back to its implicit descriptor, so nothing uses it
    // any more.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, user), SQL_SUCCESS);
}

TEST_P(StmtDm, TheIrdOfAStatementWithoutAResult)
{
    SQLHDESC ird = GetDesc(SQL_ATTR_IMP_ROW_DESC);
    SQLSMALLINT count = -1;
    // The Driver Manager answers this one itself.
    EXPECT_EQ(SQLGetDescField(ird, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DESC, ird), "HY007");
    // An IRD is read-only for the application apart from a few header fields; the type of a column
    // is not among them.
    EXPECT_EQ(SQLSetDescField(ird, 1, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(1), 0),
              SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DESC, ird), "HY016");
}

// Bool() yields false and true, which the generator below turns into the readable test names Ansi
// and Unicode.
INSTANTIATE_TEST_SUITE_P(BothDrivers, StmtDm, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Unicode" : "Ansi";
                         });

}  // namespace
