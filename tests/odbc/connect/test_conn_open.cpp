// ConnOpen over the fake operation table: the block handed to DRV_Connect,
// the capability flags, isolation and version, and every failure path.
#include "conn_fixture.h"
#include "shared/sqlstate.h"

#include <cstring>

namespace vnxtest {
namespace {

class ConnOpenTest : public ConnTest {
protected:
    // Allocates a new connection and keeps its handle in dbc, for the tests that go on to call the
    // ODBC functions or read diagnostics. Each call replaces the handle kept before, so a test
    // that opens several frees them itself.
    Conn *Fresh()
    {
        dbc = Dbc();
        return ConnOf(dbc);
    }
    SQLHDBC dbc = nullptr;
};

TEST_F(ConnOpenTest, TheBlockCarriesTheConnectionsSettings)
{
    Conn *conn = Fresh();
    // The settings are written straight into the connection, so what reaches the block depends on
    // ConnOpen alone and not on the parsing of a connection string.
    conn->cn_dbpath = strdup("mydb");
    conn->cn_uid = strdup("me");
    conn->cn_pwd = strdup("pw");
    conn->cn_dbopts = strdup(" -G\"g\"");
    conn->cn_appname = strdup("APP");
    conn->cn_flags |= kConnReadOnly;
    ConnOpen(conn, 'A');
    ASSERT_EQ(conn->cn_state, kConnConnected);
    EXPECT_EQ(conn->cn_error, 0u);
    const auto r = fake().lastConnect();
    EXPECT_EQ(r.server, "");
    // Stays empty for the narrow form; the wide form fills it, as the next test shows.
    EXPECT_EQ(r.client, "");
    EXPECT_EQ(r.serverType, "");
    EXPECT_EQ(r.database, "mydb");
    // No data source was set on this connection, and the block then names "Default".
    EXPECT_EQ(r.dataSource, "Default");
    EXPECT_EQ(r.options, " -G\"g\"");
    EXPECT_EQ(r.readOnly, 1u);
    EXPECT_EQ(r.user, "me");
    EXPECT_EQ(r.password, "pw");
    EXPECT_EQ(r.timeout, 120) << "the login timeout in seconds";
    EXPECT_EQ(r.further, "");
    EXPECT_EQ(r.application, "APP");
    EXPECT_EQ(conn->cn_server, FakeOpTable::kServer);
    EXPECT_EQ(conn->cn_agentConn, FakeOpTable::kConnection);
    EXPECT_EQ(conn->cn_convs.type, kOpTypeConversions);
    EXPECT_EQ(conn->cn_convs.count, 8u);
}

TEST_F(ConnOpenTest, AWideConnectAsksForAUnicodeSession)
{
    Conn *conn = Fresh();
    // Zero has to reach the block as zero and must not be replaced by the default of 120 seconds.
    conn->cn_loginTimeout = 0;
    ConnOpen(conn, 'W');
    ASSERT_EQ(conn->cn_state, kConnConnected);
    EXPECT_EQ(fake().lastConnect().client, std::string("W\x7F\x01\x01"));
    EXPECT_EQ(fake().lastConnect().user, "");  // none given: an empty text
    EXPECT_EQ(fake().lastConnect().timeout, 0);
    // The layer did not say whether the session is in Unicode mode.
    EXPECT_EQ(conn->cn_narrowSession, 0u);
}

TEST_F(ConnOpenTest, ASessionThatIsNotUnicodeIsMarkedNarrow)
{
    // The answer is prepared before the open, since the session's mode is asked for while
    // connecting.
    fake().setInfo(kInfoUnicodeSession, 0);
    Conn *conn = Fresh();
    ConnOpen(conn, 'W');
    EXPECT_EQ(conn->cn_narrowSession, 1u);
    // The same connection is opened again, which needs a disconnect first because an open on a
    // connected one is refused. The second open must clear the mark that the first one set.
    SQLDisconnect(dbc);
    fake().setInfo(kInfoUnicodeSession, 1);
    ConnOpen(conn, 'W');
    EXPECT_EQ(conn->cn_narrowSession, 0u);
}

TEST_F(ConnOpenTest, TheCapabilityMaskSetsTheFlags)
{
    struct Case {
        uint32_t mask;
        // Follows bit 0x100 of the mask, the one bit in which 0x359F and 0x349F differ. A new
        // connection starts with autocommit on, so the cases without the bit also prove that the
        // open turns it off.
        bool autocommit;
    } cases[] = {{0x359F, true}, {0x349F, false}, {0x7FFF, true}, {0, false}};
    for (const Case &c : cases) {
        fake().setInfo(kInfoCapabilities, c.mask);
        // Each mask gets a new connection, so a flag left over from the case before cannot pass
        // for a result.
        Conn *conn = Fresh();
        ConnOpen(conn, 'A');
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(conn->cn_needbind, (c.mask & 0x1) ? 1u : 0u);
        EXPECT_EQ(conn->cn_hasMoreRes, (c.mask & 0x2) ? 1u : 0u);
        EXPECT_EQ(conn->cn_hasParamOp, (c.mask & 0x4) ? 1u : 0u);
        EXPECT_EQ(conn->cn_hasScrlCurs, (c.mask & 0x8) ? 1u : 0u);
        EXPECT_EQ(conn->cn_hasDynMixCurs, (c.mask & 0x10) ? 1u : 0u);
        EXPECT_EQ(conn->cn_hasV2DAE, (c.mask & 0x20) ? 1u : 0u);
        EXPECT_EQ(conn->cn_spOutDeferFetch, (c.mask & 0x40) ? 1u : 0u);
        EXPECT_EQ(conn->cn_hasExecute2, (c.mask & 0x80) ? 1u : 0u);
        EXPECT_EQ((conn->cn_flags & kConnAutocommit) != 0, c.autocommit);
        EXPECT_EQ(conn->cn_hasConvertInfo, (c.mask & 0x200) ? 1u : 0u);
        EXPECT_EQ(conn->cn_hasDescribeColsEx, (c.mask & 0x400) ? 1u : 0u);
        EXPECT_EQ(conn->cn_hasExecute2Named, (c.mask & 0x800) ? 1u : 0u);
        EXPECT_EQ(conn->cn_hasMaxLength, (c.mask & 0x1000) ? 1u : 0u);
        EXPECT_EQ(conn->cn_hasXa, (c.mask & 0x2000) ? 1u : 0u);
        EXPECT_EQ(conn->cn_hasFailover, (c.mask & 0x4000) ? 1u : 0u);
        // The connection is still open here. Freeing the handle disconnects it first, and would
        // fail if the disconnect did.
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
}

TEST_F(ConnOpenTest, WithoutAMaskTheFallbackCodesAreAsked)
{
    // Takes away the prepared answers, the capability mask among them, which forces the open to
    // ask about the features one by one.
    fake().clearInfo();
    fake().setInfo(0x22010002, 1);
    // An answer of 0 and no answer at all come to the same: the flag stays 0.
    fake().setInfo(0x2201000a, 0);
    fake().setInfo(kInfoAutocommit, 1);
    Conn *conn = Fresh();
    ConnOpen(conn, 'A');
    ASSERT_EQ(conn->cn_state, kConnConnected);
    EXPECT_EQ(conn->cn_needbind, 1u);
    // Pointers to members let one loop check these flags, none of which was given an answer of 1.
    for (uint32_t Conn::*flag : {&Conn::cn_hasMoreRes, &Conn::cn_hasParamOp, &Conn::cn_hasScrlCurs,
                                 &Conn::cn_hasDynMixCurs, &Conn::cn_hasV2DAE,
                                 &Conn::cn_spOutDeferFetch, &Conn::cn_hasExecute2, &Conn::cn_hasXa})
        EXPECT_EQ(conn->*flag, 0u);
    EXPECT_NE(conn->cn_flags & kConnAutocommit, 0);
    // The fallback codes, in their order, then the autocommit option.
    std::vector<std::string> asked;
    // The fake logs its calls in order. Cutting each DRV_GetInfo line behind "info=" leaves the
    // code, so the comparison below checks the sequence and also that nothing else was asked.
    for (const std::string &line : fake().calls())
        if (line.rfind("DRV_GetInfo", 0) == 0)
            asked.push_back(line.substr(line.find("info=") + 5));
    // The last code, 2203006C, is the isolation level, asked for because this connection has no
    // level of its own.
    const std::vector<std::string> expected = {"22010011", "22010002", "22010003", "22010004",
                                               "22010006", "22010008", "2201000A", "22010005",
                                               "2201000E", "22030000", "2203006C"};
    EXPECT_EQ(asked, expected);
}

TEST_F(ConnOpenTest, IsolationIsSentOrLearnedAndTheVersionIsHandedDown)
{
    // With no level set on the connection, the open asks the session for its level and stores the
    // answer, here 8.
    fake().setInfo(kInfoIsolation, 8);
    Conn *conn = Fresh();
    ConnOpen(conn, 'A');
    EXPECT_EQ(conn->cn_txnIsolation, 8u);
    EXPECT_EQ(fake().count("DRV_SetInfo handle=BBBB0001 info=2201000C value=3"), 1u);
    SQLDisconnect(dbc);

    // Starts the log afresh, so the counts below belong to the second open alone. The capability
    // mask is then prepared again for that open.
    fake().reset();
    fake().setInfo(kInfoCapabilities, 0x359F);
    // A level set beforehand reverses the direction: it is sent with DRV_SetInfo and the session
    // is not asked, hence the count of 0 for DRV_GetInfo.
    conn->cn_txnIsolation = 2;
    ConnOpen(conn, 'A');
    EXPECT_EQ(fake().count("DRV_SetInfo handle=BBBB0001 info=2203006C value=2"), 1u);
    EXPECT_EQ(fake().count("DRV_GetInfo handle=BBBB0001 info=2203006C"), 0u);
    EXPECT_EQ(conn->cn_txnIsolation, 2u);
    SQLDisconnect(dbc);

    // A refused level: the session's own is kept.
    fake().setInfoResult(kInfoIsolation, 43);
    // The refusal does not fail the open; the connection is made and still reports level 2.
    ConnOpen(conn, 'A');
    EXPECT_EQ(conn->cn_state, kConnConnected);
    EXPECT_EQ(conn->cn_txnIsolation, 2u);
}

TEST_F(ConnOpenTest, AnOdbc2EnvironmentHandsDownVersion2)
{
    // The version is set before the connection is allocated. The test above, which does not ask
    // for a version, sees 3 handed down in the same call.
    Env(2);
    Conn *conn = Fresh();
    ConnOpen(conn, 'A');
    EXPECT_EQ(fake().count("DRV_SetInfo handle=BBBB0001 info=2201000C value=2"), 1u);
}

TEST_F(ConnOpenTest, AConnectedConnectionIsRefused)
{
    Conn *conn = Fresh();
    ConnOpen(conn, 'A');
    // The second call is turned away before it reaches DRV_Connect, so the count stays at 1 and
    // the existing session is not disturbed. Only the error code changes.
    ConnOpen(conn, 'A');
    EXPECT_EQ(conn->cn_error, kErrSequence);
    EXPECT_EQ(conn->cn_state, kConnConnected);
    EXPECT_EQ(fake().connectCount(), 1u);
}

// Fails without filling in the table. The 15 is not passed on to the caller: the connection
// reports kErrConnectRejected, with a native code of 0.
uint32_t FailingSource(OpTableRef &) { return 15; }

TEST_F(ConnOpenTest, FailuresLeaveTheConnectionUnconnectedWithTheirReasons)
{
    Conn *conn = Fresh();
    // The source is set for the whole process and not for one connection, so it has to be put back
    // before the second half can reach the fake again.
    ConnSetOpTableSource(FailingSource);
    ConnOpen(conn, 'A');
    EXPECT_EQ(conn->cn_state, kConnAllocated);
    EXPECT_EQ(conn->cn_error, kErrConnectRejected);
    DiagRecord d = GetDiag(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(d.message, "[Vornalex][ODBC]Unable to initialize driver");
    EXPECT_EQ(d.native, 0);
    ConnSetOpTableSource(&FakeSource);

    // The messages of the first failure are removed so that GetDiag finds the second one's. The
    // pointer is cleared along with them because it would otherwise lead to freed memory.
    DiagMessageListFree(conn->cn_messages);
    conn->cn_messages = nullptr;
    // The failure now comes one step later, when the table is there but no server handle can be
    // had. DRV_Connect must not be tried without one.
    fake().setResult(OpSlot::DRV_AllocServer, 16);
    ConnOpen(conn, 'W');
    EXPECT_EQ(conn->cn_state, kConnAllocated);
    EXPECT_EQ(conn->cn_error, kErrConnectRejected);
    EXPECT_EQ(conn->cn_server, 0u);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).message, "[Vornalex][ODBC]Unable to allocate server handle");
    EXPECT_EQ(fake().connectCount(), 0u);
}

TEST_F(ConnOpenTest, ARefusedConnectKeepsTheDatabaseLayersCodeAndMessages)
{
    Conn *conn = Fresh();
    fake().setResult(OpSlot::DRV_Connect, 53);
    // The errors are placed on the server handle, since a refused connect leaves no connection
    // handle to ask.
    fake().addErrors(FakeOpTable::kServer, 77, {"no such database [SQLSTATE:08001]"});
    ConnOpen(conn, 'A');
    EXPECT_EQ(conn->cn_state, kConnAllocated);
    // Unlike the failures before the connect, this one keeps the layer's own code, 53, and does
    // not turn it into kErrConnectRejected.
    EXPECT_EQ(conn->cn_error, 53u);
    EXPECT_EQ(conn->cn_server, 0u);
    EXPECT_EQ(conn->cn_agentConn, 0u);
    // The server handle was allocated before the connect was refused, so the open has to free it
    // itself, exactly once.
    EXPECT_EQ(fake().count("DRV_FreeServer server=AAAA0001"), 1u);
    DiagRecord d = GetDiag(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(d.state, "08001");
    EXPECT_EQ(d.native, 77);
    // The "[SQLSTATE:08001]" part is taken out of the text and becomes the state. The blank that
    // stood before it remains, which is why the expected message ends in one.
    EXPECT_EQ(d.message, "[Vornalex][ODBC]no such database ");
}

TEST_F(ConnOpenTest, ATableOfConversionsThatIsNotGivenIsNotHeld)
{
    // The conversions are optional: without them the connection still opens, and a type of 0 marks
    // that no table is held.
    fake().setResult(OpSlot::GetOpTable, 43);
    Conn *conn = Fresh();
    ConnOpen(conn, 'A');
    EXPECT_EQ(conn->cn_state, kConnConnected);
    EXPECT_EQ(conn->cn_convs.type, 0u);
}

TEST_F(ConnOpenTest, CloseEmptiesTheInformationCachesAndReleasesTheTables)
{
    Conn *conn = Fresh();
    ConnOpen(conn, 'A');
    // The three caches are filled by hand in arbitrary slots, so the checks after the disconnect
    // prove that values were removed and not just never stored.
    conn->cn_infoNumeric[3] = 7;
    conn->cn_infoShort[2] = 9;
    conn->cn_infoText[1] = strdup("cached");
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    // An empty slot holds all ones, because 0 can be a real answer. Without the reset, the next
    // session on this handle could be given the answers of the last one.
    EXPECT_EQ(conn->cn_infoNumeric[3], 0xFFFFFFFFu);
    EXPECT_EQ(conn->cn_infoShort[2], 0xFFFF);
    EXPECT_EQ(conn->cn_infoText[1], nullptr);
    EXPECT_EQ(conn->cn_convs.type, 0u);
    EXPECT_EQ(conn->cn_server, 0u);
}

TEST_F(ConnOpenTest, ANewConnectionHoldsTheCursorDefaults)
{
    Conn *conn = Fresh();
    EXPECT_EQ(conn->cn_cursor.rowsetSize, 1u);
    // The casts give both sides the same unsigned type, whatever type the ODBC headers give the
    // constants.
    EXPECT_EQ(conn->cn_cursor.cursorType, static_cast<uint32_t>(SQL_CURSOR_FORWARD_ONLY));
    EXPECT_EQ(conn->cn_cursor.concurrency, static_cast<uint32_t>(SQL_CONCUR_READ_ONLY));
    EXPECT_EQ(conn->cn_cursor.owner, nullptr);
    EXPECT_EQ(conn->cn_infoNumeric[0], 0xFFFFFFFFu);
    EXPECT_EQ(conn->cn_loginTimeout, 120u);
    EXPECT_NE(conn->cn_flags & kConnAutocommit, 0);
}

// A connection whose disconnect fails is neither freed by the environment's
// release nor by its own.
TEST_F(ConnOpenTest, AConnectionThatCannotCloseKeepsItsEnvironment)
{
    Conn *conn = Fresh();
    ConnOpen(conn, 'A');
    // Every disconnect now fails until the result is set back to 0, so both releases below meet
    // the same refusal.
    fake().setResult(OpSlot::DRV_Disconnect, 54);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_ERROR);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env_), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_ENV, env_), "08S01");
    // Both handles still resolve, and the connection is still connected.
    EXPECT_EQ(ConnOf(dbc), conn);
    EXPECT_EQ(conn->cn_state, kConnConnected);
    EXPECT_NE(EnvOf(env_), nullptr);
    // Once the layer lets it go, the environment goes with it.
    fake().setResult(OpSlot::DRV_Disconnect, 0);
    // The connection's handle was never freed, so this one call has to disconnect it and release
    // it together with the environment.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env_), SQL_SUCCESS);
    // The handle is gone, and clearing it keeps the fixture from using it again.
    env_ = nullptr;
}

}  // namespace
}  // namespace vnxtest
