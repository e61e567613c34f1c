// A session's limits through both drivers: the login timeout against a
// server that never answers, the query and connection timeouts (the
// statement is cancelled, the statement and the connection go on), a
// statement with more parameter markers than the server can describe, and a
// session that the server ends (a lost link; then only a disconnect, and a
// new connection works).
#include "drivers/e2e_fixture.h"

#include "harness/build_paths.h"
#include "harness/odbc_config.h"
#include "harness/server_env.h"
#include "harness/silent_server.h"
#include "harness/stall_relay.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono;

// Data sources on a server host given by name: the Unicode and the ANSI one.
std::string HostDsn(bool unicode) { return unicode ? "vnx_host_w" : "vnx_host_a"; }

void ConfigureHostDsns()
{
    static bool done = [] {
        auto &config = vnxtest::OdbcConfig::instance();
        for (bool unicode : {true, false})
            config.addDataSource({HostDsn(unicode),
                                  unicode ? vnxtest::kUnicodeDriverName : vnxtest::kAnsiDriverName,
                                  {{"IngServer", "127.0.0.1::" + vnxtest::OdbcConfig::testDatabase()}}});
        return true;
    }();
    (void)done;
}

class E2eSession : public e2e::E2eTest {
protected:
    // The text of the first column of the first row, or the diagnostics.
    std::string Scalar(SQLHSTMT s, const std::string &sql)
    {
        std::string out;
        if (!SQL_SUCCEEDED(Exec(s, sql)) || !SQL_SUCCEEDED(SQLFetch(s)))
            out = "(error) " + StmtDiag(s);
        else
            out = GetText(s, 1).text;
        SQLFreeStmt(s, SQL_CLOSE);
        return out;
    }
    std::string Scalar(const std::string &sql) { return Scalar(stmt_, sql); }

    // SQL_ATTR_CONNECTION_DEAD through the driver's form of SQLGetConnectAttr.
    SQLUINTEGER ConnectionDead(SQLHDBC dbc)
    {
        SQLUINTEGER dead = 0xA5A5;
        const SQLRETURN rc = W() ? SQLGetConnectAttrW(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)
                                 : SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
        EXPECT_EQ(rc, SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, dbc);
        return dead;
    }

    SQLRETURN SetConnectionTimeout(SQLHDBC dbc, SQLULEN seconds)
    {
        return SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds),
                                 SQL_IS_UINTEGER);
    }
};

TEST_P(E2eSession, ALoginToAServerThatNeverAnswersEndsAtTheLoginTimeout)
{
    ConfigureHostDsns();
    vnxtest::SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    e2e::Connection login(W());
    ASSERT_EQ(login.Allocate(), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(login.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(2), 0),
              SQL_SUCCESS);
    SQLRETURN rc = SQL_SUCCESS;
    {
        vnxtest::ScopedEnvironment port("PGPORT", std::to_string(silent.port()));
        auto connect = std::async(std::launch::async, [&] { return login.Connect(HostDsn(W())); });
        if (connect.wait_for(seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the connect did not end at its login timeout";
            silent.Close();  // the waiting connect fails now
        }
        rc = connect.get();
    }
    EXPECT_EQ(rc, SQL_ERROR);
    const std::string state = State(SQL_HANDLE_DBC, login.dbc);
    EXPECT_TRUE(state == "HYT00" || state == "08001") << Diag(SQL_HANDLE_DBC, login.dbc);
}

TEST_P(E2eSession, AQueryOverItsTimeoutIsCancelledAndTheStatementGoesOn)
{
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS)
        << StmtDiag();
    SQLULEN timeout = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, &timeout, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(timeout, 1u);
    EXPECT_EQ(Exec(stmt_, "SELECT 1 FROM pg_sleep(5)"), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HYT00") << StmtDiag();
    SQLFreeStmt(stmt_, SQL_CLOSE);

    EXPECT_EQ(Scalar("SELECT 2"), "2");
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(0), 0), SQL_SUCCESS);
    EXPECT_EQ(Scalar("SELECT 3 FROM pg_sleep(1.5)"), "3");
}

// Statement attributes set on the connection, as ODBC 2 applications do and
// ODBC 3 applications still may, are the defaults of the statements it
// allocates afterwards, and the server-side limits they set hold there.
TEST_P(E2eSession, StatementAttributesSetOnTheConnectionAreItsNewStatementsDefaults)
{
    const std::string t = NewTable("id integer not null");
    ASSERT_FALSE(t.empty());
    Must("INSERT INTO " + t + " VALUES (1), (2), (3), (4), (5)");
    const auto setDefault = [&](SQLINTEGER attribute, SQLULEN value) {
        const auto v = reinterpret_cast<SQLPOINTER>(value);
        return W() ? SQLSetConnectAttrW(conn_.dbc, attribute, v, 0) : SQLSetConnectAttr(conn_.dbc, attribute, v, 0);
    };
    ASSERT_EQ(setDefault(SQL_ATTR_MAX_ROWS, 2), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
    ASSERT_EQ(setDefault(SQL_ATTR_QUERY_TIMEOUT, 1), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);

    SQLHSTMT s = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &s), SQL_SUCCESS);
    SQLULEN maxRows = 0, timeout = 0;
    EXPECT_EQ(SQLGetStmtAttr(s, SQL_ATTR_MAX_ROWS, &maxRows, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLGetStmtAttr(s, SQL_ATTR_QUERY_TIMEOUT, &timeout, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(maxRows, 2u);
    EXPECT_EQ(timeout, 1u);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(s, "SELECT id FROM " + t + " ORDER BY id"))) << StmtDiag(s);
    int rows = 0;
    while (SQLFetch(s) == SQL_SUCCESS)
        ++rows;
    EXPECT_EQ(rows, 2);
    SQLFreeStmt(s, SQL_CLOSE);
    EXPECT_EQ(Exec(s, "SELECT 1 FROM pg_sleep(5)"), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, s), "HYT00") << StmtDiag(s);
    SQLFreeHandle(SQL_HANDLE_STMT, s);

    EXPECT_EQ(setDefault(SQL_ATTR_MAX_ROWS, 0), SQL_SUCCESS);
    EXPECT_EQ(setDefault(SQL_ATTR_QUERY_TIMEOUT, 0), SQL_SUCCESS);
}

// A call of an output text, given a buffer and its length, storing the
// length it reports (through a length field of type Len).
using TextCall = std::function<SQLRETURN(SQLPOINTER, SQLSMALLINT, SQLLEN &)>;
template <class Len, class Call>
TextCall Measured(Call call)
{
    return [call](SQLPOINTER b, SQLSMALLINT n, SQLLEN &length) {
        Len l = -1;
        const SQLRETURN rc = call(b, n, &l);
        length = l;
        return rc;
    };
}

// Every output text of a call, asked for with no buffer but a length
// field, stores the whole length all the same, as ODBC says (SQLGetData,
// which the Driver Manager refuses without a buffer, is checked without
// it).  Each case runs with a buffer large enough first, for the length to
// expect, then without one, with a buffer length of 0 and of 64.
TEST_P(E2eSession, OutputTextsWithoutABufferReportTheirLength)
{
    const std::string t = NewTable("name varchar(40)");
    ASSERT_FALSE(t.empty());
    Must("INSERT INTO " + t + " VALUES ('a name of some length')");
    const bool w = W();
    SQLHDBC dbc = conn_.dbc;
    SQLHSTMT s = stmt_;
    // The statement on the table's row; a diagnostic record on it.
    const auto row = [&] {
        SQLFreeStmt(s, SQL_CLOSE);
        EXPECT_EQ(Exec(s, "SELECT name AS the_label_of_the_name FROM " + t), SQL_SUCCESS) << StmtDiag(s);
        EXPECT_EQ(SQLFetch(s), SQL_SUCCESS);
    };
    const auto failed = [&] {
        SQLFreeStmt(s, SQL_CLOSE);
        EXPECT_EQ(Exec(s, "SELECT no_such_column FROM " + t), SQL_ERROR);
    };
    const auto ird = [&] {
        SQLHDESC d = nullptr;
        EXPECT_EQ(SQLGetStmtAttr(s, SQL_ATTR_IMP_ROW_DESC, &d, 0, nullptr), SQL_SUCCESS);
        return d;
    };
    const auto small = [](auto call) { return Measured<SQLSMALLINT>(call); };
    const auto integer = [](auto call) { return Measured<SQLINTEGER>(call); };
    const auto info = [&](SQLUSMALLINT type) {
        return small([=](SQLPOINTER b, SQLSMALLINT n, SQLSMALLINT *l) {
            return w ? SQLGetInfoW(dbc, type, b, n, l) : SQLGetInfo(dbc, type, b, n, l);
        });
    };
    const auto colAttribute = [&](SQLUSMALLINT field) {
        return small([=](SQLPOINTER b, SQLSMALLINT n, SQLSMALLINT *l) {
            row();
            return w ? SQLColAttributeW(s, 1, field, b, n, l, nullptr) : SQLColAttribute(s, 1, field, b, n, l, nullptr);
        });
    };
    const auto descField = [&](SQLSMALLINT field) {
        return integer([=](SQLPOINTER b, SQLSMALLINT n, SQLINTEGER *l) {
            row();
            return w ? SQLGetDescFieldW(ird(), 1, field, b, n, l) : SQLGetDescField(ird(), 1, field, b, n, l);
        });
    };
    const auto diagField = [&](SQLSMALLINT field) {
        return small([=](SQLPOINTER b, SQLSMALLINT n, SQLSMALLINT *l) {
            failed();
            return w ? SQLGetDiagFieldW(SQL_HANDLE_STMT, s, 1, field, b, n, l)
                     : SQLGetDiagField(SQL_HANDLE_STMT, s, 1, field, b, n, l);
        });
    };
    const struct {
        const char *call;
        TextCall run;
    } cases[] = {
        {"SQLGetInfo SQL_DBMS_NAME", info(SQL_DBMS_NAME)},
        {"SQLGetInfo SQL_DRIVER_NAME", info(SQL_DRIVER_NAME)},
        {"SQLGetInfo SQL_DRIVER_ODBC_VER", info(SQL_DRIVER_ODBC_VER)},
        {"SQLGetInfo SQL_DATA_SOURCE_NAME", info(SQL_DATA_SOURCE_NAME)},
        {"SQLGetInfo SQL_KEYWORDS", info(SQL_KEYWORDS)},
        {"SQLGetInfo SQL_USER_NAME", info(SQL_USER_NAME)},
        {"SQLGetConnectAttr SQL_ATTR_CURRENT_CATALOG", integer([&](SQLPOINTER b, SQLSMALLINT n, SQLINTEGER *l) {
             return w ? SQLGetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, b, n, l)
                      : SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, b, n, l);
         })},
        {"SQLGetCursorName", small([&](SQLPOINTER b, SQLSMALLINT n, SQLSMALLINT *l) {
             row();
             return w ? SQLGetCursorNameW(s, static_cast<SQLWCHAR *>(b), n, l)
                      : SQLGetCursorName(s, static_cast<SQLCHAR *>(b), n, l);
         })},
        {"SQLNativeSql", integer([&](SQLPOINTER b, SQLSMALLINT n, SQLINTEGER *l) {
             std::u16string wide = u"SELECT {fn UCASE('abc')}";
             std::string narrow = "SELECT {fn UCASE('abc')}";
             return w ? SQLNativeSqlW(dbc, reinterpret_cast<SQLWCHAR *>(wide.data()), SQL_NTS,
                                      static_cast<SQLWCHAR *>(b), n, l)
                      : SQLNativeSql(dbc, reinterpret_cast<SQLCHAR *>(narrow.data()), SQL_NTS,
                                     static_cast<SQLCHAR *>(b), n, l);
         })},
        {"SQLDescribeCol", small([&](SQLPOINTER b, SQLSMALLINT n, SQLSMALLINT *l) {
             row();
             return w ? SQLDescribeColW(s, 1, static_cast<SQLWCHAR *>(b), n, l, nullptr, nullptr, nullptr, nullptr)
                      : SQLDescribeCol(s, 1, static_cast<SQLCHAR *>(b), n, l, nullptr, nullptr, nullptr, nullptr);
         })},
        {"SQLColAttribute SQL_DESC_NAME", colAttribute(SQL_DESC_NAME)},
        {"SQLColAttribute SQL_DESC_LABEL", colAttribute(SQL_DESC_LABEL)},
        {"SQLColAttribute SQL_DESC_TYPE_NAME", colAttribute(SQL_DESC_TYPE_NAME)},
        {"SQLColAttribute SQL_DESC_LOCAL_TYPE_NAME", colAttribute(SQL_DESC_LOCAL_TYPE_NAME)},
        {"SQLColAttribute SQL_DESC_LITERAL_PREFIX", colAttribute(SQL_DESC_LITERAL_PREFIX)},
        {"SQLColAttribute SQL_DESC_LITERAL_SUFFIX", colAttribute(SQL_DESC_LITERAL_SUFFIX)},
        {"SQLColAttribute SQL_DESC_TABLE_NAME", colAttribute(SQL_DESC_TABLE_NAME)},
        {"SQLColAttribute SQL_DESC_BASE_TABLE_NAME", colAttribute(SQL_DESC_BASE_TABLE_NAME)},
        {"SQLColAttribute SQL_DESC_BASE_COLUMN_NAME", colAttribute(SQL_DESC_BASE_COLUMN_NAME)},
        {"SQLColAttribute SQL_DESC_SCHEMA_NAME", colAttribute(SQL_DESC_SCHEMA_NAME)},
        {"SQLColAttribute SQL_DESC_CATALOG_NAME", colAttribute(SQL_DESC_CATALOG_NAME)},
        {"SQLGetDescField SQL_DESC_NAME", descField(SQL_DESC_NAME)},
        {"SQLGetDescField SQL_DESC_TYPE_NAME", descField(SQL_DESC_TYPE_NAME)},
        {"SQLGetDescField SQL_DESC_LITERAL_PREFIX", descField(SQL_DESC_LITERAL_PREFIX)},
        {"SQLGetDescRec", small([&](SQLPOINTER b, SQLSMALLINT n, SQLSMALLINT *l) {
             row();
             return w ? SQLGetDescRecW(ird(), 1, static_cast<SQLWCHAR *>(b), n, l, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr)
                      : SQLGetDescRec(ird(), 1, static_cast<SQLCHAR *>(b), n, l, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
         })},
        {"SQLGetDiagRec", small([&](SQLPOINTER b, SQLSMALLINT n, SQLSMALLINT *l) {
             failed();
             SQLWCHAR wideState[6];
             SQLCHAR state[6];
             return w ? SQLGetDiagRecW(SQL_HANDLE_STMT, s, 1, wideState, nullptr, static_cast<SQLWCHAR *>(b), n, l)
                      : SQLGetDiagRec(SQL_HANDLE_STMT, s, 1, state, nullptr, static_cast<SQLCHAR *>(b), n, l);
         })},
        {"SQLGetDiagField SQL_DIAG_MESSAGE_TEXT", diagField(SQL_DIAG_MESSAGE_TEXT)},
        {"SQLGetDiagField SQL_DIAG_SQLSTATE", diagField(SQL_DIAG_SQLSTATE)},
        {"SQLGetDiagField SQL_DIAG_CLASS_ORIGIN", diagField(SQL_DIAG_CLASS_ORIGIN)},
        {"SQLGetDiagField SQL_DIAG_SUBCLASS_ORIGIN", diagField(SQL_DIAG_SUBCLASS_ORIGIN)},
        {"SQLGetDiagField SQL_DIAG_CONNECTION_NAME", diagField(SQL_DIAG_CONNECTION_NAME)},
        {"SQLGetDiagField SQL_DIAG_SERVER_NAME", diagField(SQL_DIAG_SERVER_NAME)},
        {"SQLDriverConnect", small([&](SQLPOINTER b, SQLSMALLINT n, SQLSMALLINT *l) {
             e2e::Connection other(w);
             EXPECT_EQ(other.Allocate(), SQL_SUCCESS);
             const std::string in = std::string("DSN=") + vnxtest::DsnFor(w);
             std::u16string wide(in.begin(), in.end());
             std::string narrow = in;
             const SQLRETURN rc =
                 w ? SQLDriverConnectW(other.dbc, nullptr, reinterpret_cast<SQLWCHAR *>(wide.data()), SQL_NTS,
                                       static_cast<SQLWCHAR *>(b), n, l, SQL_DRIVER_NOPROMPT)
                   : SQLDriverConnect(other.dbc, nullptr, reinterpret_cast<SQLCHAR *>(narrow.data()), SQL_NTS,
                                      static_cast<SQLCHAR *>(b), n, l, SQL_DRIVER_NOPROMPT);
             other.connected = SQL_SUCCEEDED(rc);
             return rc;
         })},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        std::vector<char> buffer(16384, 'x');
        SQLLEN whole = -1;
        EXPECT_EQ(c.run(buffer.data(), static_cast<SQLSMALLINT>(buffer.size()), whole), SQL_SUCCESS);
        EXPECT_GE(whole, 0);
        for (const SQLSMALLINT size : {0, 64}) {
            SQLLEN length = -1;
            EXPECT_TRUE(SQL_SUCCEEDED(c.run(nullptr, size, length))) << "buffer length " << size;
            EXPECT_EQ(length, whole) << "buffer length " << size;
        }
    }
    SQLFreeStmt(s, SQL_CLOSE);
}

// The connection timeout bounds every wait, here an UPDATE that waits for a
// row another connection has locked.
TEST_P(E2eSession, TheConnectionTimeoutIsKeptAndBoundsEveryWait)
{
    const std::string t = NewTable("id integer not null, note varchar(20)");
    ASSERT_FALSE(t.empty());
    Must("INSERT INTO " + t + " VALUES (1, 'one')");
    ASSERT_EQ(SetConnectionTimeout(conn_.dbc, 1), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
    SQLUINTEGER timeout = 0;
    ASSERT_EQ(SQLGetConnectAttr(conn_.dbc, SQL_ATTR_CONNECTION_TIMEOUT, &timeout, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(timeout, 1u);

    e2e::Connection other(W());
    ASSERT_TRUE(SQL_SUCCEEDED(other.Open())) << Diag(SQL_HANDLE_DBC, other.dbc);
    ASSERT_EQ(other.SetAutocommit(false), SQL_SUCCESS);
    SQLHSTMT locker = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &locker), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(locker, "UPDATE " + t + " SET note = 'theirs' WHERE id = 1")))
        << StmtDiag(locker);

    EXPECT_EQ(Exec(stmt_, "UPDATE " + t + " SET note = 'mine' WHERE id = 1"), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HYT00") << StmtDiag();
    SQLFreeStmt(stmt_, SQL_CLOSE);

    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, other.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, locker);
    other.Close();
    Must("UPDATE " + t + " SET note = 'mine' WHERE id = 1");
    EXPECT_EQ(Scalar("SELECT note FROM " + t), "mine");
    EXPECT_EQ(SetConnectionTimeout(conn_.dbc, 0), SQL_SUCCESS);
}

// The server describes the parameters of a prepared statement in one
// message, which libpq cannot take beyond 7498 of them.
TEST_P(E2eSession, MoreParameterMarkersThanTheServerDescribesAreRefused)
{
    std::string markers = "?";
    for (int i = 1; i < 7499; ++i)
        markers += ",?";
    EXPECT_EQ(Prepare(stmt_, "SELECT 1 WHERE 1 IN (" + markers + ")"), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "54000") << StmtDiag();
    EXPECT_NE(StmtDiag().find("7498"), std::string::npos) << StmtDiag();
    EXPECT_EQ(Scalar("SELECT 4"), "4");
}

TEST_P(E2eSession, ASessionTheServerEndsIsALostLinkUntilTheDisconnect)
{
    EXPECT_EQ(Exec(stmt_, "SELECT pg_terminate_backend(pg_backend_pid())"), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "08S01") << StmtDiag();
    SQLFreeStmt(stmt_, SQL_CLOSE);
    EXPECT_EQ(Exec(stmt_, "SELECT 1"), SQL_ERROR);
    const std::string later = State(SQL_HANDLE_STMT, stmt_);
    EXPECT_TRUE(later == "08S01" || later == "08003") << StmtDiag();
    Close();  // the disconnect must succeed

    e2e::Connection fresh(W());
    ASSERT_TRUE(SQL_SUCCEEDED(fresh.Open())) << Diag(SQL_HANDLE_DBC, fresh.dbc);
}

TEST_P(E2eSession, ASessionAnotherSessionEndsIsALostLink)
{
    EXPECT_EQ(ConnectionDead(conn_.dbc), SQLUINTEGER{SQL_CD_FALSE});
    const std::string pid = Scalar("SELECT pg_backend_pid()");
    e2e::Connection other(W());
    ASSERT_TRUE(SQL_SUCCEEDED(other.Open())) << Diag(SQL_HANDLE_DBC, other.dbc);
    SQLHSTMT s = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &s), SQL_SUCCESS);
    EXPECT_EQ(Scalar(s, "SELECT CASE WHEN pg_terminate_backend(" + pid + ", 10000) THEN 1 END"), "1");
    SQLFreeHandle(SQL_HANDLE_STMT, s);

    // Ending the session is not seen before the connection is used.
    EXPECT_EQ(ConnectionDead(conn_.dbc), SQLUINTEGER{SQL_CD_FALSE});
    EXPECT_EQ(Exec(stmt_, "SELECT 1"), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "08S01") << StmtDiag();
    EXPECT_EQ(ConnectionDead(conn_.dbc), SQLUINTEGER{SQL_CD_TRUE});
    SQLFreeStmt(stmt_, SQL_CLOSE);
    EXPECT_EQ(ConnectionDead(conn_.dbc), SQLUINTEGER{SQL_CD_TRUE});

    // The same handle connected anew is alive.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt_), SQL_SUCCESS);
    stmt_ = nullptr;
    ASSERT_EQ(SQLDisconnect(conn_.dbc), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
    ASSERT_TRUE(SQL_SUCCEEDED(conn_.Connect())) << Diag(SQL_HANDLE_DBC, conn_.dbc);
    EXPECT_EQ(ConnectionDead(conn_.dbc), SQLUINTEGER{SQL_CD_FALSE});
}

// A connect is over only when the session is ready: its login, the
// session's settings after it (autocommit, the isolation level, those the
// application chose before connecting) and the data source's initial SQL.
// Whichever of its requests the server stops answering, the connect fails
// at the login timeout (HYT00); whichever meets a link that breaks, it fails
// as lost (08S01, or 08007 for a commit).  It never hands back a session that is lost already.
// The server is reached through a relay that passes a number of round trips
// and fails the next one, for every number until the connect needs no more.
TEST_P(E2eSession, AConnectWhoseServerFailsWithinItFailsWhateverTheStep)
{
    const std::string initSql = vnxtest::BinaryDir() + "/e2e_session_init_" + std::to_string(getpid()) + ".sql";
    {
        std::ofstream f(initSql);
        f << "SELECT 1;\nSELECT 2;\n";
    }
    const char *port = std::getenv("PGPORT");
    ASSERT_NE(port, nullptr);
    const std::string driver = W() ? vnxtest::kUnicodeDriverName : vnxtest::kAnsiDriverName;
    using Mode = vnxtest::StallRelay::Mode;
    for (const Mode mode : {Mode::Stall, Mode::Cut}) {
        const bool cut = mode == Mode::Cut;
        int failed = 0;
        // Long enough for a whole connect on a loaded machine: each stalled
        // round waits it out.  A round that ran out of time before the relay
        // failed anything tells nothing: it runs again with twice the time.
        SQLULEN loginTimeout = 3;
        for (int rounds = 0; rounds < 30; ++rounds) {
            SCOPED_TRACE((cut ? "cut after " : "stalled after ") + std::to_string(rounds) + " round trips");
            vnxtest::StallRelay relay(std::atoi(port), rounds, mode);
            ASSERT_NE(relay.port(), 0);
            e2e::Connection c(W());
            ASSERT_EQ(c.Allocate(), SQL_SUCCESS);
            ASSERT_EQ(SQLSetConnectAttr(c.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(loginTimeout), 0),
                      SQL_SUCCESS);
            // A setting the connect sends once the database layer's own
            // connect is done, when no login time is left to stall.
            if (cut)
                ASSERT_EQ(SQLSetConnectAttr(c.dbc, SQL_ATTR_TXN_ISOLATION,
                                            reinterpret_cast<SQLPOINTER>(SQL_TXN_SERIALIZABLE), 0),
                          SQL_SUCCESS);
            const std::string in = "DRIVER={" + driver + "};IngServer=127.0.0.1:" + std::to_string(relay.port()) +
                                   "::" + vnxtest::OdbcConfig::testDatabase() + ";INITSQL=" + initSql +
                                   ";PWD={" + vnxtest::ServerPassword() + "}";
            SQLRETURN rc;
            if (W()) {
                std::u16string w = e2e::Utf16(in);
                rc = SQLDriverConnectW(c.dbc, nullptr, reinterpret_cast<SQLWCHAR *>(w.data()), SQL_NTS, nullptr, 0,
                                       nullptr, SQL_DRIVER_NOPROMPT);
            } else {
                std::string n = in;
                rc = SQLDriverConnect(c.dbc, nullptr, reinterpret_cast<SQLCHAR *>(n.data()), SQL_NTS, nullptr, 0,
                                      nullptr, SQL_DRIVER_NOPROMPT);
            }
            c.connected = SQL_SUCCEEDED(rc);
            if (!relay.Failed() && !c.connected && State(SQL_HANDLE_DBC, c.dbc) == "HYT00" && loginTimeout < 24) {
                loginTimeout *= 2;
                --rounds;
                continue;
            }
            if (!relay.Failed()) {
                // The relay passed every request of the connect.
                EXPECT_TRUE(SQL_SUCCEEDED(rc)) << Diag(SQL_HANDLE_DBC, c.dbc);
                break;
            }
            ++failed;
            EXPECT_EQ(rc, SQL_ERROR);
            // (A commit that meets the broken link has an outcome not known.)
            const std::string state = State(SQL_HANDLE_DBC, c.dbc);
            if (cut)
                EXPECT_TRUE(state == "08S01" || state == "08007") << Diag(SQL_HANDLE_DBC, c.dbc);
            else
                EXPECT_EQ(state, "HYT00") << Diag(SQL_HANDLE_DBC, c.dbc);
            if (c.connected)
                EXPECT_EQ(SQLDisconnect(c.dbc), SQL_SUCCESS);
            c.connected = false;
        }
        // The login's own requests, the session's settings, the file's
        // statements (and the isolation level the application chose).
        EXPECT_GE(failed, cut ? 7 : 6);
    }
    std::remove(initSql.c_str());
}

// A server's error of the class of connection exceptions (a procedure that
// raises one, as a gateway to another server may) on a session that goes on
// is the server's SQLSTATE as it is, and the connection is not dead: a lost
// link is what the connection itself meets, not a state a statement reports.
TEST_P(E2eSession, AServersConnectionExceptionOnALiveSessionLeavesItAlive)
{
    Must("CREATE FUNCTION pg_temp.remote_down() RETURNS integer LANGUAGE plpgsql AS "
         "$$ BEGIN RAISE EXCEPTION 'remote link down' USING ERRCODE = '08006'; END $$");
    for (bool autocommit : {true, false}) {
        SCOPED_TRACE(autocommit ? "autocommit" : "in a transaction");
        ASSERT_EQ(SQLSetConnectAttr(conn_.dbc, SQL_ATTR_AUTOCOMMIT,
                                    reinterpret_cast<SQLPOINTER>(autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF),
                                    SQL_IS_UINTEGER),
                  SQL_SUCCESS);
        EXPECT_EQ(Exec(stmt_, "SELECT pg_temp.remote_down()"), SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "08006") << StmtDiag();
        EXPECT_NE(StmtDiag().find("remote link down"), std::string::npos) << StmtDiag();
        EXPECT_EQ(ConnectionDead(conn_.dbc), SQLUINTEGER{SQL_CD_FALSE});
        SQLFreeStmt(stmt_, SQL_CLOSE);
        if (!autocommit)
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
        EXPECT_EQ(Scalar("SELECT 5"), "5");
        EXPECT_EQ(ConnectionDead(conn_.dbc), SQLUINTEGER{SQL_CD_FALSE});
    }
}

// The current catalog is the session's database, as SQL_DATABASE_NAME and
// the server tell; naming that database again is accepted and changes
// nothing, while a session cannot move to another one.
// An application may end without disconnecting: the driver closes the
// connections it left open as it is unloaded, and the process still ends
// cleanly.  The application is this program run again (leak checks off: it
// leaves its connection open on purpose).
TEST(E2eSessionChild, EndsWithoutDisconnecting)
{
    const char *driver = std::getenv("VNX_LEAVE_CONNECTED");
    if (!driver)
        GTEST_SKIP() << "run by AProcessThatEndsWithoutDisconnectingEndsCleanly";
    auto *left = new e2e::Connection(driver[0] == 'W');  // never closed
    std::exit(left->Open() == SQL_SUCCESS ? 0 : 3);
}

TEST_P(E2eSession, AProcessThatEndsWithoutDisconnectingEndsCleanly)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("VNX_LEAVE_CONNECTED", W() ? "W" : "A", 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        execl("/proc/self/exe", "e2e_session", "--gtest_filter=E2eSessionChild.*", static_cast<char *>(nullptr));
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_P(E2eSession, TheCurrentCatalogIsTheSessionsDatabase)
{
    const auto catalog = [&] {
        std::vector<char> buffer(256, 0);
        SQLINTEGER length = -1;
        const SQLRETURN rc = W() ? SQLGetConnectAttrW(conn_.dbc, SQL_ATTR_CURRENT_CATALOG, buffer.data(), 254, &length)
                                 : SQLGetConnectAttr(conn_.dbc, SQL_ATTR_CURRENT_CATALOG, buffer.data(), 254, &length);
        EXPECT_EQ(rc, SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
        return FromText(buffer.data(), static_cast<size_t>(std::max<SQLINTEGER>(length, 0)));
    };
    const auto setCatalog = [&](const std::string &name) {
        const e2e::TextValue v = Text(name);
        return W() ? SQLSetConnectAttrW(conn_.dbc, SQL_ATTR_CURRENT_CATALOG, const_cast<char *>(v.bytes.data()),
                                        static_cast<SQLINTEGER>(v.length))
                   : SQLSetConnectAttr(conn_.dbc, SQL_ATTR_CURRENT_CATALOG, const_cast<char *>(v.bytes.data()),
                                       static_cast<SQLINTEGER>(v.length));
    };
    const std::string database = Scalar("SELECT current_database()");
    ASSERT_FALSE(database.empty());
    EXPECT_EQ(catalog(), database);
    EXPECT_EQ(setCatalog(database), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
    EXPECT_EQ(catalog(), database);
    EXPECT_EQ(setCatalog("iidbdb"), SQL_ERROR);
    EXPECT_EQ(catalog(), database);
    EXPECT_EQ(Scalar("SELECT current_database()"), database);
}

// Statements that the server runs only outside a transaction run as the
// first statements of a new connection in autocommit as after any other;
// inside a transaction they are refused (25001).  A database that does not
// exist is the statement's error (3D000), never one of the connection
// (class 08): the connection goes on.
TEST_P(E2eSession, DatabaseStatementsRunFirstAndAMissingDatabaseIsTheStatementsError)
{
    const std::string name = "e2e_db_" + std::to_string(getpid()) + (W() ? "w" : "a");
    for (const bool autocommit : {true, false}) {
        SCOPED_TRACE(autocommit ? "autocommit" : "manual commit");
        e2e::Connection fresh(W());
        ASSERT_TRUE(SQL_SUCCEEDED(fresh.Open())) << Diag(SQL_HANDLE_DBC, fresh.dbc);
        ASSERT_EQ(fresh.SetAutocommit(autocommit), SQL_SUCCESS);
        SQLHSTMT s = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fresh.dbc, &s), SQL_SUCCESS);
        EXPECT_EQ(Exec(s, "DROP DATABASE no_such_db_" + name), SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_STMT, s), autocommit ? "3D000" : "25001") << StmtDiag(s);
        const SQLRETURN created = Exec(s, "CREATE DATABASE " + name);
        if (autocommit) {
            EXPECT_EQ(created, SQL_SUCCESS) << StmtDiag(s);
            EXPECT_EQ(Exec(s, "DROP DATABASE " + name), SQL_SUCCESS) << StmtDiag(s);
        } else {
            EXPECT_EQ(created, SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, s), "25001") << StmtDiag(s);
            SQLEndTran(SQL_HANDLE_DBC, fresh.dbc, SQL_ROLLBACK);
        }
        EXPECT_TRUE(SQL_SUCCEEDED(Exec(s, "SELECT 1"))) << StmtDiag(s);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
    }
}

// In autocommit they run while another statement of the connection has a
// cursor open and partly read, as any other statement does (whose commit
// ends the cursor).
TEST_P(E2eSession, DatabaseStatementsRunBesideAnOpenCursor)
{
    const std::string name = "e2e_dbc_" + std::to_string(getpid()) + (W() ? "w" : "a");
    SQLHSTMT cursor = nullptr, s = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &cursor), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &s), SQL_SUCCESS);
    for (const char *statement : {"CREATE DATABASE ", "DROP DATABASE "}) {
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(cursor, "SELECT g FROM generate_series(1, 5000) g"))) << StmtDiag(cursor);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(cursor))) << StmtDiag(cursor);
        EXPECT_EQ(Exec(s, statement + name), SQL_SUCCESS) << StmtDiag(s);
        SQLFreeStmt(cursor, SQL_CLOSE);
    }
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(cursor, "SELECT g FROM generate_series(1, 5000) g"))) << StmtDiag(cursor);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(cursor))) << StmtDiag(cursor);
    EXPECT_EQ(Exec(s, "DROP DATABASE " + name), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, s), "3D000") << StmtDiag(s);
    SQLFreeHandle(SQL_HANDLE_STMT, cursor);
    EXPECT_TRUE(SQL_SUCCEEDED(Exec(s, "SELECT 1"))) << StmtDiag(s);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// A cast to a sized national or byte type of a length no statement has named
// yet works in a directly executed query (a cursor), in a read-only
// transaction, and while another session's open transaction has named the
// same length; a parameter cast to NVARCHAR(n) is cut to n as a literal is.
TEST_P(E2eSession, CastsToSizedTypesOfNewLengths)
{
    const int n = 20000 + static_cast<int>(getpid() % 5000) + (W() ? 0 : 6000);
    const auto length = [&](int k) { return std::to_string(n + k); };
    // The other session names n + 3 in a transaction it keeps open.
    e2e::Connection other(W());
    ASSERT_TRUE(SQL_SUCCEEDED(other.Open())) << Diag(SQL_HANDLE_DBC, other.dbc);
    ASSERT_EQ(other.SetAutocommit(false), SQL_SUCCESS);
    SQLHSTMT o = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &o), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(o, "SELECT CAST('x' AS NVARCHAR(" + length(3) + "))"))) << StmtDiag(o);
    SQLFreeStmt(o, SQL_CLOSE);

    e2e::Connection ro(W());
    ASSERT_TRUE(SQL_SUCCEEDED(ro.Open())) << Diag(SQL_HANDLE_DBC, ro.dbc);
    ASSERT_EQ(SQLSetConnectAttr(ro.dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0),
              SQL_SUCCESS);
    SQLHSTMT s = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, ro.dbc, &s), SQL_SUCCESS);
    // Should the other session's transaction hold it up, the statement ends
    // with its time limit instead of waiting for ever.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), 0)));
    struct Case {
        std::string select;
        const char *value;
    };
    const Case cases[] = {
        {"CAST('abc' AS NVARCHAR(" + length(0) + "))", "abc"},
        {"'abc'::NCHAR(" + length(1) + ")", nullptr},
        {"CAST('ab' AS BYTE VARYING(" + length(2) + "))", "6162"},
        {"CAST('abc' AS NVARCHAR(" + length(3) + "))", "abc"},
        {"CAST('abcdef' AS NVARCHAR(3))", "abc"},
        {"CAST(? AS NVARCHAR(3))", "abc"},
        {"CAST(? AS NCHAR(" + length(4) + "))", nullptr},
    };
    char param[] = "abcdef";
    SQLLEN nts = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 6, 0, param, sizeof param, &nts),
              SQL_SUCCESS);
    for (const Case &c : cases) {
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(s, "SELECT " + c.select))) << c.select << ": " << StmtDiag(s);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(s))) << c.select << ": " << StmtDiag(s);
        const Cell cell = GetText(s, 1);
        EXPECT_TRUE(SQL_SUCCEEDED(cell.rc)) << c.select << ": " << StmtDiag(s);
        if (c.value)
            EXPECT_EQ(cell.text, c.value) << c.select;
        SQLFreeStmt(s, SQL_CLOSE);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    SQLEndTran(SQL_HANDLE_DBC, other.dbc, SQL_ROLLBACK);
    SQLFreeHandle(SQL_HANDLE_STMT, o);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, E2eSession, ::testing::Values(true, false), e2e::DriverName);

}  // namespace
