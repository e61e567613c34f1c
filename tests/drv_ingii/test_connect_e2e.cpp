// Connecting through unixODBC to the private server with both drivers, as
// an application does: data sources and DRIVER= strings, the server's
// diagnostics of a refused login, values quoted in braces, SQLGetInfo
// answers, SQLGetFunctions, transactions and isolation levels reaching the
// session, silence on standard error, and isql.
#include "harness/build_paths.h"
#include "harness/dm_session.h"
#include "harness/files.h"
#include "harness/odbc_config.h"
#include "harness/server_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using vnxtest::Utf16;
using vnxtest::Utf8;

std::string Env(const char *name, const char *fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? v : fallback;
}

// SQLDriverConnect(W) on a connection handle, without a prompt; `out`
// receives the completed connection string.
SQLRETURN DriverConnectOn(bool unicode, SQLHDBC dbc, const std::string &in, std::string *out = nullptr)
{
    SQLRETURN rc;
    SQLSMALLINT length = 0;
    if (unicode) {
        std::u16string w = Utf16(in);
        SQLWCHAR buffer[1024] = {};
        rc = SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR *>(w.data()), SQL_NTS, buffer, 1024,
                               &length, SQL_DRIVER_NOPROMPT);
        if (out)
            *out = Utf8(buffer);
    } else {
        std::string n = in;
        SQLCHAR buffer[1024] = {};
        rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(n.data()), SQL_NTS, buffer,
                              sizeof buffer, &length, SQL_DRIVER_NOPROMPT);
        if (out)
            *out = reinterpret_cast<char *>(buffer);
    }
    return rc;
}

const char *kTcpDsnW = "vnx_w_tcp";
const char *kTcpDsnA = "vnx_a_tcp";

// One configuration for the suite: the server's environment first, then the
// data sources (two of them over TCP, where passwords are checked).
void Configure()
{
    static bool done = [] {
        vnxtest::ApplyServerEnvironment();
        auto &config = vnxtest::OdbcConfig::instance();
        for (bool unicode : {true, false}) {
            vnxtest::DataSource ds{unicode ? kTcpDsnW : kTcpDsnA,
                                   unicode ? vnxtest::kUnicodeDriverName : vnxtest::kAnsiDriverName,
                                   {{"IngServer", "localhost::" + vnxtest::OdbcConfig::testDatabase()}}};
            config.addDataSource(ds);
        }
        return true;
    }();
    (void)done;
}

class EndToEnd : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        Configure();
        logPath = vnxtest::BinaryDir() + "/iiapi_e2e_" + std::to_string(getpid()) + ".log";
        std::remove(logPath.c_str());
        setenv("IIAPI_LOG", logPath.c_str(), 1);
        ASSERT_EQ(session.Allocate(), SQL_SUCCESS);
    }
    void TearDown() override
    {
        session.Close(true);
        unsetenv("IIAPI_LOG");
        std::remove(logPath.c_str());
    }

    bool unicode() const { return GetParam(); }
    std::string Dsn() const { return unicode() ? vnxtest::kUnicodeDsn : vnxtest::kAnsiDsn; }
    std::string Driver() const { return unicode() ? vnxtest::kUnicodeDriverName : vnxtest::kAnsiDriverName; }
    static std::string User() { return Env("PGUSER", ""); }

    SQLRETURN ConnectTo(const std::string &dsn, const std::string &uid = "", const std::string &pwd = "")
    {
        SQLRETURN rc;
        if (unicode()) {
            std::u16string d = Utf16(dsn), u = Utf16(uid), p = Utf16(pwd);
            rc = SQLConnectW(dbc, reinterpret_cast<SQLWCHAR *>(d.data()), SQL_NTS,
                             reinterpret_cast<SQLWCHAR *>(u.data()), SQL_NTS,
                             reinterpret_cast<SQLWCHAR *>(p.data()), SQL_NTS);
        } else {
            std::string d = dsn, u = uid, p = pwd;
            rc = SQLConnect(dbc, reinterpret_cast<SQLCHAR *>(d.data()), SQL_NTS,
                            reinterpret_cast<SQLCHAR *>(u.data()), SQL_NTS,
                            reinterpret_cast<SQLCHAR *>(p.data()), SQL_NTS);
        }
        connected = SQL_SUCCEEDED(rc);
        return rc;
    }

    SQLRETURN DriverConnect(const std::string &in, std::string *out = nullptr)
    {
        const SQLRETURN rc = DriverConnectOn(unicode(), dbc, in, out);
        connected = SQL_SUCCEEDED(rc);
        return rc;
    }

    // The first diagnostic record of the connection.
    std::pair<std::string, std::string> Diag()
    {
        if (unicode()) {
            SQLWCHAR state[6] = {}, message[1024] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, 1, state, &native, message, 1024, &length);
            return {Utf8(state), Utf8(message)};
        }
        SQLCHAR state[6] = {}, message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message, &length);
        return {reinterpret_cast<char *>(state), reinterpret_cast<char *>(message)};
    }

    std::string InfoText(SQLUSMALLINT type, SQLRETURN *rcOut = nullptr)
    {
        SQLSMALLINT length = 0;
        SQLRETURN rc;
        std::string value;
        if (unicode()) {
            SQLWCHAR buffer[512] = {};
            rc = SQLGetInfoW(dbc, type, buffer, sizeof buffer, &length);
            value = Utf8(buffer);
        } else {
            SQLCHAR buffer[512] = {};
            rc = SQLGetInfo(dbc, type, buffer, sizeof buffer, &length);
            value = reinterpret_cast<char *>(buffer);
        }
        if (rcOut)
            *rcOut = rc;
        EXPECT_EQ(rc, SQL_SUCCESS) << "info type " << type;
        return value;
    }

    uint32_t InfoNumber(SQLUSMALLINT type, size_t width)
    {
        uint32_t value = 0;
        SQLSMALLINT length = 0;
        const SQLRETURN rc = unicode() ? SQLGetInfoW(dbc, type, &value, sizeof value, &length)
                                       : SQLGetInfo(dbc, type, &value, sizeof value, &length);
        EXPECT_EQ(rc, SQL_SUCCESS) << "info type " << type;
        EXPECT_EQ(static_cast<size_t>(length), width) << "info type " << type;
        return width == 2 ? (value & 0xFFFF) : value;
    }

    std::string Log()
    {
        std::ifstream in(logPath);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    vnxtest::DmSession session{GetParam()};
    SQLHDBC &dbc = session.dbc;
    bool &connected = session.connected;
    std::string logPath;
};

TEST_P(EndToEnd, WithADataSource)
{
    ASSERT_TRUE(SQL_SUCCEEDED(ConnectTo(Dsn()))) << Diag().first << " " << Diag().second;
    EXPECT_NE(Log().find("connected: database " + vnxtest::OdbcConfig::testDatabase()), std::string::npos);
}

TEST_P(EndToEnd, WithADataSourceInAConnectionString)
{
    std::string out;
    ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect("DSN=" + Dsn() + ";", &out))) << Diag().second;
    EXPECT_EQ(out.rfind("DSN=" + Dsn() + ";", 0), 0u) << out;
}

TEST_P(EndToEnd, WithADriverString)
{
    std::string out;
    const std::string in = "DRIVER={" + Driver() + "};INGSERVER=" + vnxtest::OdbcConfig::testDatabase() +
                           ";UID=" + User() + ";";
    ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect(in, &out))) << Diag().second;
    EXPECT_EQ(out.rfind("DRIVER=", 0), 0u) << out;
    EXPECT_EQ(InfoText(SQL_DATA_SOURCE_NAME), "");
}

TEST_P(EndToEnd, AWrongPasswordGivesTheServersMessageAndState)
{
    const std::string dsn = unicode() ? kTcpDsnW : kTcpDsnA;
    EXPECT_EQ(ConnectTo(dsn, User(), "not-the-password"), SQL_ERROR);
    auto [state, message] = Diag();
    EXPECT_EQ(state, "28000");
    EXPECT_NE(message.find("password authentication failed"), std::string::npos) << message;
    EXPECT_NE(message.find("[IngresII Server]"), std::string::npos) << message;
    EXPECT_EQ(message.find("not-the-password"), std::string::npos) << "never the password itself";

    EXPECT_EQ(Log().find("not-the-password"), std::string::npos);
    ASSERT_TRUE(SQL_SUCCEEDED(ConnectTo(dsn, User(), vnxtest::ServerPassword()))) << Diag().second;
}

// An Ingres role with a password: the password is checked at the connect,
// and it appears in no diagnostic, no request log and not in the server's
// log, whether it is right or wrong.
TEST_P(EndToEnd, ARolePasswordIsCheckedAndShownNowhere)
{
    const std::string tag = std::to_string(getpid()) + (unicode() ? "w" : "a");
    const std::string role = "vnx_clerk_" + tag;
    const std::string secret = "s3cr3t-" + tag + "-right";
    const std::string wrong = "s3cr3t-" + tag + "-wrong";
    const std::string serverLog = vnxtest::ServerLogPath();
    std::ifstream logIn(serverLog);
    ASSERT_TRUE(logIn.good()) << "the server's log " << serverLog << " cannot be read";
    logIn.seekg(0, std::ios::end);
    const std::streamoff logStart = logIn.tellg();

    // The superuser makes the role, its password and the user's membership,
    // and removes them again, on a session of its own: the request log is off
    // then, since it shows the parameters of set_role_password.
    const auto asAdmin = [&](const std::string *password, const std::vector<std::string> &statements) {
        unsetenv("IIAPI_LOG");
        vnxtest::DmSession admin(unicode());
        ASSERT_EQ(admin.Allocate(), SQL_SUCCESS);
        const std::string login =
            "DRIVER={" + Driver() + "};INGSERVER=" + vnxtest::OdbcConfig::testDatabase() + ";UID=postgres;";
        ASSERT_TRUE(SQL_SUCCEEDED(DriverConnectOn(unicode(), admin.dbc, login))) << admin.Diag(SQL_HANDLE_DBC, admin.dbc);
        admin.connected = true;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, admin.dbc, &admin.stmt), SQL_SUCCESS);
        const auto run = [&](const std::string &sql) {
            EXPECT_TRUE(SQL_SUCCEEDED(admin.Exec(sql))) << sql << "\n" << admin.Diag();
            SQLFreeStmt(admin.stmt, SQL_CLOSE);
        };
        for (const std::string &sql : statements)
            if (sql.rfind("DROP", 0) != 0)
                run(sql);
        SQLLEN roleLength = SQL_NTS, passwordLength = password ? SQL_NTS : SQL_NULL_DATA;
        SQLBindParameter(admin.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 64, 0,
                         const_cast<char *>(role.c_str()), 0, &roleLength);
        SQLBindParameter(admin.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 64, 0,
                         const_cast<char *>(password ? password->c_str() : ""), 0, &passwordLength);
        run("SELECT ii_compat.set_role_password(?, ?)");
        SQLFreeStmt(admin.stmt, SQL_RESET_PARAMS);
        for (const std::string &sql : statements)
            if (sql.rfind("DROP", 0) == 0)
                run(sql);
        admin.Close(true);
        setenv("IIAPI_LOG", logPath.c_str(), 1);
    };
    asAdmin(&secret, {"CREATE ROLE " + role + " NOLOGIN", "GRANT " + role + " TO " + User()});
    if (HasFatalFailure())
        return;

    std::string diagnostics;
    const auto attempt = [&](const std::string &rolePwd) {
        const std::string in = "DSN=" + Dsn() + ";ROLENAME=" + role + (rolePwd.empty() ? "" : ";ROLEPWD=" + rolePwd);
        const SQLRETURN rc = DriverConnect(in);
        diagnostics += session.Diag(SQL_HANDLE_DBC, dbc);
        return rc;
    };
    ASSERT_TRUE(SQL_SUCCEEDED(attempt(secret))) << diagnostics;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &session.stmt), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(session.Exec("SELECT current_user"))) << session.Diag();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(session.stmt)));
    char user[128] = {};
    SQLLEN indicator = 0;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(session.stmt, 1, SQL_C_CHAR, user, sizeof user, &indicator)));
    EXPECT_EQ(std::string(user), role);
    SQLFreeHandle(SQL_HANDLE_STMT, session.stmt);
    session.stmt = nullptr;
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    connected = false;

    for (const std::string &rolePwd : {wrong, std::string()}) {
        SCOPED_TRACE(rolePwd.empty() ? "no password" : "a wrong password");
        EXPECT_EQ(attempt(rolePwd), SQL_ERROR);
        EXPECT_EQ(Diag().first, "28000");
        EXPECT_NE(Diag().second.find("password of role \"" + role + "\" is not valid"), std::string::npos)
            << Diag().second;
    }

    asAdmin(nullptr, {"DROP ROLE " + role});

    EXPECT_EQ(diagnostics.find("s3cr3t"), std::string::npos) << diagnostics;
    const std::string requestLog = Log();
    EXPECT_NE(requestLog.find("check_role_password($1, $2) | $1=***, $2=***"), std::string::npos) << requestLog;
    EXPECT_EQ(requestLog.find("s3cr3t"), std::string::npos) << requestLog;
    logIn.clear();
    logIn.seekg(logStart);
    std::stringstream appended;
    appended << logIn.rdbuf();
    EXPECT_NE(appended.str().find("password of role \"" + role + "\" is not valid"), std::string::npos)
        << "the refusals are in the server's log";
    EXPECT_EQ(appended.str().find("s3cr3t"), std::string::npos) << appended.str();
}

// The usual mistakes of a connect are named in the message that the
// application shows (pyodbc shows the first record only): a keyword or a
// data-source entry that the driver does not know, misspelt or another
// driver's, is ignored, which leaves a connect without IngServer trying the
// database "default"; a server written as PostgreSQL's host:port:db or
// host:port/db is refused with the form the driver wants.
TEST_P(EndToEnd, MistakesAreNamedInTheConnectsMessage)
{
    const std::string db = vnxtest::OdbcConfig::testDatabase();
    const std::string hostPort = "127.0.0.1:" + Env("PGPORT", "5432");
    struct Case {
        std::string name;
        std::map<std::string, std::string> entries;  // of the data source vnx_mistake; none: a DRIVER string
        std::string keywords;
        std::string state;
        std::vector<std::string> said;
        std::string unsaid;  // never in the message
    };
    const std::string noServer = "no IngServer ([node::]database) was given, so the database named default was tried";
    const std::string refused = " is not [node::]database: a server's host and port come before two colons, "
                                "as in host:port::database";
    const Case table[] = {
        {"a misspelt data-source entry", {{"IngSever", "localhost::" + db}}, "", "08004",
         {"cannot connect to default", "; not this driver's, and ignored: data source vnx_mistake's entry IngSever; " +
                                           noServer}},
        {"a misspelt keyword", {}, "INGSEVER=" + db + ";SERVER=x", "08004",
         {"cannot connect to default",
          "; not this driver's, and ignored: the connection string's keywords INGSEVER, SERVER; " + noServer}},
        {"host:port:db", {{"IngServer", hostPort + ":" + db}}, "", "08001",
         {"the connect target " + hostPort + ":" + db + refused}},
        {"host:port/db", {}, "INGSERVER=" + hostPort + "/" + db, "08001",
         {"the connect target " + hostPort + "/" + db + refused}},
        {"a URI with a password", {}, "INGSERVER=postgresql://alice:s3cr%3At@" + hostPort + "/" + db, "08001",
         {"the connect target postgresql://alice:***@" + hostPort + "/" + db + refused},
         "s3cr"},
    };
    int number = 0;
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        // A data source of its own for each case: unixODBC may read a file
        // rewritten within the same second from its cache.
        const std::string dsn = "vnx_mistake" + std::to_string(++number);
        std::string in = "DRIVER={" + Driver() + "};";
        if (!c.entries.empty()) {
            vnxtest::OdbcConfig::instance().addDataSource(
                {dsn, unicode() ? vnxtest::kUnicodeDriverName : vnxtest::kAnsiDriverName, c.entries});
            in = "DSN=" + dsn + ";";
        }
        const auto check = [&] {
            const auto [state, message] = Diag();
            EXPECT_EQ(state, c.state);
            for (std::string part : c.said) {
                if (const size_t at = part.find("vnx_mistake"); at != std::string::npos)
                    part.replace(at, 11, dsn);
                EXPECT_NE(message.find(part), std::string::npos) << part << "\n" << message;
            }
            if (!c.unsaid.empty())
                EXPECT_EQ(message.find(c.unsaid), std::string::npos) << message;
        };
        EXPECT_EQ(DriverConnect(in + c.keywords + ";UID=" + User()), SQL_ERROR);
        check();
        if (!c.entries.empty()) {
            // SQLConnect, as isql connects, says the same.
            EXPECT_EQ(ConnectTo(dsn, User()), SQL_ERROR);
            check();
        }
    }
    // A connect that succeeds all the same says what it ignored with
    // SQL_SUCCESS_WITH_INFO, 01S00 as ODBC has it for SQLDriverConnect.
    ASSERT_EQ(DriverConnect("DSN=" + Dsn() + ";SERVER=db.example.com;PORT=5433"), SQL_SUCCESS_WITH_INFO);
    const auto [state, message] = Diag();
    EXPECT_EQ(state, "01S00");
    EXPECT_EQ(message, "[Vornalex][ODBC][Driver]Invalid connection string attribute: the connection string's "
                       "keywords SERVER, PORT, not this driver's, ignored");
}

struct InfoCase {
    SQLUSMALLINT type;
    std::variant<std::string, uint32_t> answer;
    size_t width = 4;  // bytes of a numeric answer
};

TEST_P(EndToEnd, SqlGetInfoAnswers)
{
    ASSERT_TRUE(SQL_SUCCEEDED(ConnectTo(Dsn())));
    const std::string db = vnxtest::OdbcConfig::testDatabase();
    const InfoCase cases[] = {
        {SQL_DRIVER_ODBC_VER, std::string("03.50")},
        {SQL_DBMS_NAME, std::string("INGRES")},
        {SQL_DRIVER_NAME, std::string(unicode() ? "vnxdrvw.so" : "vnxdrva.so")},
        {SQL_DRIVER_VER, std::string("1.5")},
        {SQL_SERVER_NAME, std::string("Ingres II")},
        {SQL_DATA_SOURCE_NAME, Dsn()},
        {SQL_DATABASE_NAME, db},
        {SQL_USER_NAME, User()},
        {SQL_DATA_SOURCE_READ_ONLY, std::string("N")},
        {SQL_IDENTIFIER_QUOTE_CHAR, std::string("\"")},
        {SQL_SEARCH_PATTERN_ESCAPE, std::string("\\")},
        {SQL_SCHEMA_TERM, std::string("Owner")},
        {SQL_PROCEDURE_TERM, std::string("Stored Procedure")},
        {SQL_TABLE_TERM, std::string("Table")},
        {SQL_CATALOG_NAME_SEPARATOR, std::string("")},
        {SQL_SPECIAL_CHARACTERS, std::string("&*@:,#$\"=/<>()-%.+?;' _|")},
        {SQL_MULT_RESULT_SETS, std::string("Y")},
        {SQL_MULTIPLE_ACTIVE_TXN, std::string("N")},
        {SQL_KEYWORDS, std::string("")},
        {SQL_IDENTIFIER_CASE, uint32_t{SQL_IC_LOWER}, 2},
        {SQL_QUOTED_IDENTIFIER_CASE, uint32_t{SQL_IC_SENSITIVE}, 2},
        {SQL_TXN_CAPABLE, uint32_t{SQL_TC_DML}, 2},
        {SQL_CURSOR_COMMIT_BEHAVIOR, uint32_t{SQL_CB_CLOSE}, 2},
        {SQL_CURSOR_ROLLBACK_BEHAVIOR, uint32_t{SQL_CB_CLOSE}, 2},
        {SQL_MAX_IDENTIFIER_LEN, 30u, 2},
        {SQL_MAX_TABLE_NAME_LEN, 32u, 2},
        {SQL_MAX_USER_NAME_LEN, 18u, 2},
        {SQL_TXN_ISOLATION_OPTION, 15u},
        {SQL_DEFAULT_TXN_ISOLATION, uint32_t{SQL_TXN_READ_UNCOMMITTED}},
        {SQL_SCROLL_OPTIONS, 0x1Fu},
        {SQL_SCROLL_CONCURRENCY, 11u},
        {SQL_STRING_FUNCTIONS, 0x791255u},
        {SQL_NUMERIC_FUNCTIONS, 0x96D49u},
        {SQL_TIMEDATE_FUNCTIONS, 0x1E1FE7u},
        {SQL_GETDATA_EXTENSIONS, 15u},  // SQL_GD_BOUND too
        {SQL_DTC_TRANSITION_COST, 3u},
        {SQL_CONVERT_INTEGER, unicode() ? 0xE073FFu : 0x73FFu},
        {SQL_CONVERT_DATE, 0u},  // no row for the ODBC 3 date type
        {SQL_CONVERT_BINARY, unicode() ? 0xE40F01u : 0x40F01u},
    };
    for (const InfoCase &c : cases) {
        SCOPED_TRACE("info type " + std::to_string(c.type));
        if (const auto *text = std::get_if<std::string>(&c.answer)) {
            EXPECT_EQ(InfoText(c.type), *text);
        } else {
            EXPECT_EQ(InfoNumber(c.type, c.width), std::get<uint32_t>(c.answer));
        }
    }
    EXPECT_EQ(InfoText(SQL_DBMS_VER).rfind("II ", 0), 0u);
}

TEST_P(EndToEnd, ACutAnswerIsReportedWithItsFullLength)
{
    ASSERT_TRUE(SQL_SUCCEEDED(ConnectTo(Dsn())));
    SQLSMALLINT length = 0;
    if (unicode()) {
        SQLWCHAR buffer[4] = {};
        EXPECT_EQ(SQLGetInfoW(dbc, SQL_DRIVER_ODBC_VER, buffer, 8, &length), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(Utf8(buffer), "03.");
        EXPECT_EQ(length, 10);
    } else {
        SQLCHAR buffer[4] = {};
        EXPECT_EQ(SQLGetInfo(dbc, SQL_DBMS_NAME, buffer, 4, &length), SQL_SUCCESS_WITH_INFO);
        EXPECT_STREQ(reinterpret_cast<char *>(buffer), "ING");
        EXPECT_EQ(length, 6);
    }
    EXPECT_EQ(Diag().first, "01004");
}

TEST_P(EndToEnd, SqlGetFunctions)
{
    ASSERT_TRUE(SQL_SUCCEEDED(ConnectTo(Dsn())));
    struct Case {
        SQLUSMALLINT function;
        SQLUSMALLINT exists;
    };
    for (const Case c : {Case{SQL_API_SQLFETCHSCROLL, SQL_TRUE}, Case{SQL_API_SQLGETINFO, SQL_TRUE},
                         Case{SQL_API_SQLENDTRAN, SQL_TRUE}, Case{SQL_API_SQLBULKOPERATIONS, SQL_TRUE},
                         Case{SQL_API_SQLDESCRIBEPARAM, SQL_TRUE}, Case{SQL_API_SQLBROWSECONNECT, SQL_FALSE}}) {
        SQLUSMALLINT exists = 99;
        EXPECT_EQ(SQLGetFunctions(dbc, c.function, &exists), SQL_SUCCESS);
        EXPECT_EQ(exists, c.exists) << c.function;
    }
}

TEST_P(EndToEnd, TransactionsReachTheSession)
{
    ASSERT_TRUE(SQL_SUCCEEDED(ConnectTo(Dsn())));
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    SQLULEN autocommit = 99;
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(autocommit, SQLULEN{SQL_AUTOCOMMIT_OFF});
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
              SQL_SUCCESS);
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(autocommit, SQLULEN{SQL_AUTOCOMMIT_ON});
}

// In autocommit a statement is one round trip: its transaction is the
// server's own (no BEGIN and COMMIT), a small SELECT's rows come with its
// execute, the statement is not prepared again, and the time limit is sent
// when it changes.  The first execution
// of a SELECT opens a cursor in a transaction: its result's size is not
// known yet.
TEST_P(EndToEnd, AnAutocommitStatementIsOneRoundTrip)
{
    ASSERT_TRUE(SQL_SUCCEEDED(ConnectTo(Dsn())));
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    const std::string table = "ac_trip_" + std::to_string(getpid()) + (unicode() ? "_w" : "_a");
    const auto exec = [&](const std::string &sql) { return vnxtest::DmExecDirect(unicode(), stmt, sql); };
    ASSERT_TRUE(SQL_SUCCEEDED(exec("CREATE TABLE " + table + " (k integer PRIMARY KEY, v varchar(10))")))
        << session.Diag(SQL_HANDLE_STMT, stmt);
    ASSERT_TRUE(SQL_SUCCEEDED(exec("INSERT INTO " + table + " VALUES (1, 'one'), (2, 'two'), (3, 'three')")));
    SQLINTEGER key = 0;
    SQLLEN keyInd = 0, valueInd = 0;
    char value[16] = {};
    const auto count = [](const std::string &log, const char *what) {
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    };
    // The round trips of the statements since `from`.  Another session's
    // DDL (tests run side by side) makes this one describe its statement
    // anew (the statement, its table's columns): round trips of their own,
    // not counted.
    const auto roundTrips = [&](size_t from) {
        const std::string log = Log().substr(from);
        EXPECT_EQ(log.find("BEGIN"), std::string::npos) << log;
        // Nor is the statement prepared again: the session keeps it.
        EXPECT_EQ(log.find(" reused"), std::string::npos) << log;
        return count(log, "round trip ") - count(log, "DESCRIBE ") - count(log, "pg_catalog.pg_attribute");
    };

    ASSERT_TRUE(SQL_SUCCEEDED(vnxtest::DmPrepare(unicode(), stmt, "SELECT v FROM " + table + " WHERE k = ?")));
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, &keyInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, value, sizeof value, &valueInd), SQL_SUCCESS);
    const auto select = [&](SQLINTEGER k, const char *expected) {
        key = k;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << session.Diag(SQL_HANDLE_STMT, stmt);
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        EXPECT_STREQ(value, expected);
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    };
    select(1, "one");
    size_t from = Log().size();
    select(2, "two");
    select(3, "three");
    EXPECT_EQ(roundTrips(from), 2u);

    // With a time limit: set with the first statement only.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), 0), SQL_SUCCESS);
    from = Log().size();
    select(1, "one");
    select(2, "two");
    EXPECT_EQ(roundTrips(from), 2u);
    std::string log = Log().substr(from);
    const size_t limit = log.find("SET statement_timeout = 30000");
    EXPECT_NE(limit, std::string::npos) << log;
    EXPECT_EQ(log.find("SET statement_timeout", limit + 1), std::string::npos) << log;

    // A direct execute of a SELECT, new literal text each time: one round
    // trip too, nothing prepared; its description is its result's.
    const auto direct = [&](int k, const char *expected) {
        ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT v FROM " + table + " WHERE k = " + std::to_string(k))))
            << session.Diag(SQL_HANDLE_STMT, stmt);
        SQLCHAR name[16] = {};
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDescribeColA(stmt, 1, name, sizeof name, nullptr, &type, &size, &digits,
                                                  &nullable)));
        EXPECT_STREQ(reinterpret_cast<const char *>(name), "v");
        EXPECT_EQ(type, SQL_VARCHAR);
        EXPECT_EQ(size, SQLULEN{10});
        EXPECT_EQ(nullable, SQL_NULLABLE);
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        EXPECT_STREQ(value, expected);
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    };
    direct(1, "one");  // the first of its shape opens its cursor in a transaction
    from = Log().size();
    direct(2, "two");
    direct(3, "three");
    EXPECT_EQ(roundTrips(from), 2u);
    log = Log().substr(from);
    EXPECT_EQ(log.find("PREPARE"), std::string::npos) << log;

    // What Python's pyodbc does most: a direct execute of text with a bound
    // parameter whose type only the binding gives (SELECT ?, the server
    // would take it for text).  One round trip too, no cursor; a failure is
    // the execute's, with the server's SQLSTATE, and the next execute runs.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &key, 0, &keyInd), SQL_SUCCESS);
    SQLINTEGER param = 0;
    SQLLEN paramInd = 0;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &param, 0, &paramInd),
              SQL_SUCCESS);
    const auto selectParam = [&](const std::string &sql, SQLINTEGER p, SQLINTEGER expected) {
        param = p;
        ASSERT_TRUE(SQL_SUCCEEDED(exec(sql))) << session.Diag(SQL_HANDLE_STMT, stmt);
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        EXPECT_EQ(key, expected);
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    };
    selectParam("SELECT ?", 7, 7);  // the first opens its cursor in a transaction
    selectParam("SELECT 10 / ?", 5, 2);
    from = Log().size();
    selectParam("SELECT ?", 8, 8);
    selectParam("SELECT ?", 9, 9);
    selectParam("SELECT 10 / ?", 2, 5);
    param = 0;
    EXPECT_EQ(exec("SELECT 10 / ?"), SQL_ERROR);
    EXPECT_EQ(session.State(SQL_HANDLE_STMT, stmt), "22012");
    SQLFreeStmt(stmt, SQL_CLOSE);
    selectParam("SELECT 10 / ?", 10, 1);
    // Each direct execute prepares its text again, which the session finds
    // prepared already ("reused"): no round trip of its own.
    log = Log().substr(from);
    EXPECT_EQ(count(log, "round trip ") - count(log, "DESCRIBE ") - count(log, "pg_catalog.pg_attribute"), 5u)
        << log;
    EXPECT_EQ(log.find("DECLARE"), std::string::npos) << log;
    EXPECT_EQ(log.find("BEGIN"), std::string::npos) << log;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, &keyInd),
              SQL_SUCCESS);

    // An INSERT: one round trip; a failing one reports its own error and
    // leaves the others done.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(vnxtest::DmPrepare(unicode(), stmt, "INSERT INTO " + table + " VALUES (?, 'new')")));
    from = Log().size();
    for (SQLINTEGER k : {4, 5})
    {
        key = k;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << session.Diag(SQL_HANDLE_STMT, stmt);
    }
    key = 4;
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(session.State(SQL_HANDLE_STMT, stmt), "23000");
    EXPECT_EQ(roundTrips(from), 3u);
    ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT count(*) FROM " + table)));
    SQLINTEGER rows = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &rows, 0, nullptr)));
    EXPECT_EQ(rows, 5);
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_TRUE(SQL_SUCCEEDED(exec("DROP TABLE " + table)));
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// A SELECT whose results have fitted one batch runs without a cursor; one
// larger this time still brings every row, in order: a few hundred rows come
// whole, a larger result is stopped and read through a cursor.  Stopped, it
// changed nothing: what its rows did is done once (a function that writes).
// The same in autocommit and inside transactions, where the stop undoes the
// statement alone (a row written before it stays), and where the statement
// that began the transaction was stopped.
TEST_P(EndToEnd, ASmallSelectGrowingLargerKeepsEveryRow)
{
    ASSERT_TRUE(SQL_SUCCEEDED(ConnectTo(Dsn())));
    SQLHSTMT stmt = SQL_NULL_HSTMT, other = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
    const std::string suffix = std::to_string(getpid()) + (unicode() ? "_w" : "_a");
    const std::string table = "grow_seen_" + suffix, fn = "grow_note_" + suffix;
    const auto exec = [&](const std::string &sql) { return vnxtest::DmExecDirect(unicode(), other, sql); };
    ASSERT_TRUE(SQL_SUCCEEDED(exec("CREATE TABLE " + table + " (g integer)"))) << session.Diag(SQL_HANDLE_STMT, other);
    ASSERT_TRUE(SQL_SUCCEEDED(exec("CREATE FUNCTION " + fn + "(g integer) RETURNS integer LANGUAGE sql VOLATILE AS "
                                   "'INSERT INTO " + table + " VALUES (g) RETURNING g'")))
        << session.Diag(SQL_HANDLE_STMT, other);
    SQLINTEGER upTo = 0, g = 0;
    SQLLEN upToInd = 0, gInd = 0, textInd = 0;
    char text[128] = {};
    // The rows wanted, whether a cursor reads them (the first execution, and
    // the one after a larger result, learn the size on a cursor) and, with
    // autocommit off, whether the transaction is committed after the run.
    const struct {
        SQLINTEGER n;
        bool cursor, commit;
    } runs[] = {{1, true, false},      {2, false, false}, {500, false, false}, {2, false, false},
                {200000, true, false}, {3, true, false},  {1, false, true},    {200000, true, true}};
    SQLINTEGER seen = 0;
    for (const bool autocommit : {true, false}) {
        SCOPED_TRACE(autocommit ? "autocommit" : "transactions");
        ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                    reinterpret_cast<SQLPOINTER>(autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
                  SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(exec("INSERT INTO " + table + " VALUES (0)")))
            << session.Diag(SQL_HANDLE_STMT, other);  // what the transaction did before
        ASSERT_TRUE(SQL_SUCCEEDED(vnxtest::DmPrepare(
            unicode(), stmt,
            "SELECT " + fn + "(g), CAST(repeat('x', 100) AS varchar(100)) FROM generate_series(1, ?) g")));
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &upTo, 0, &upToInd),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &g, 0, &gInd), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, text, sizeof text, &textInd), SQL_SUCCESS);
        for (const auto [n, cursor, commit] : runs) {
            SCOPED_TRACE(n);
            const size_t from = Log().size();
            upTo = n;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << session.Diag(SQL_HANDLE_STMT, stmt);
            SQLINTEGER rows = 0;
            SQLRETURN rc;
            while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
                ASSERT_EQ(g, ++rows);
                ASSERT_EQ(textInd, 100);
            }
            ASSERT_EQ(rc, SQL_NO_DATA) << session.Diag(SQL_HANDLE_STMT, stmt);
            EXPECT_EQ(rows, n);
            ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
            const std::string log = Log().substr(from);
            EXPECT_EQ(log.find("DECLARE") != std::string::npos, cursor) << log;
            seen += n;
            if (!autocommit && commit)
                ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
        }
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
        SQLINTEGER written = 0, before = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT count(*) FILTER (WHERE g > 0), count(*) FILTER (WHERE g = 0) FROM " +
                                       table)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(other)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(other, 1, SQL_C_SLONG, &written, 0, nullptr)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(other, 2, SQL_C_SLONG, &before, 0, nullptr)));
        EXPECT_EQ(written, seen);
        EXPECT_EQ(before, autocommit ? 1 : 2);
        SQLFreeStmt(other, SQL_CLOSE);
        if (!autocommit)
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
    }
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
              SQL_SUCCESS);
    EXPECT_TRUE(SQL_SUCCEEDED(exec("DROP FUNCTION " + fn)));
    EXPECT_TRUE(SQL_SUCCEEDED(exec("DROP TABLE " + table)));
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, other);
}

TEST_P(EndToEnd, IsolationLevelsBeforeAndAfterTheConnect)
{
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(SQL_TXN_SERIALIZABLE), 0),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(ConnectTo(Dsn())));
    SQLUINTEGER level = 0;
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, &level, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(level, SQLUINTEGER{SQL_TXN_SERIALIZABLE});
    EXPECT_NE(Log().find("next transaction: BEGIN ISOLATION LEVEL SERIALIZABLE"), std::string::npos) << Log();

    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(SQL_TXN_READ_COMMITTED), 0),
              SQL_SUCCESS);
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, &level, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(level, SQLUINTEGER{SQL_TXN_READ_COMMITTED});
    EXPECT_NE(Log().find("next transaction: BEGIN ISOLATION LEVEL READ COMMITTED"), std::string::npos) << Log();
}

// A value in braces as ODBC quotes it: each '}' doubled.
std::string Braced(const std::string &value)
{
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}')
            out += '}';
    }
    return out + "}";
}

// Statements run on a connection of their own, made with a connection
// string (setting up and cleaning away around the connection under test).
std::string Admin(bool unicode, const std::string &connStr, const std::vector<std::string> &sql)
{
    vnxtest::DmSession admin(unicode);
    if (admin.Allocate() != SQL_SUCCESS)
        return "admin allocate";
    std::string in = connStr;
    const SQLRETURN rc =
        unicode ? SQLDriverConnectW(admin.dbc, nullptr, reinterpret_cast<SQLWCHAR *>(Utf16(in).data()), SQL_NTS,
                                    nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)
                : SQLDriverConnect(admin.dbc, nullptr, reinterpret_cast<SQLCHAR *>(in.data()), SQL_NTS, nullptr, 0,
                                   nullptr, SQL_DRIVER_NOPROMPT);
    admin.connected = SQL_SUCCEEDED(rc);
    if (!admin.connected || SQLAllocHandle(SQL_HANDLE_STMT, admin.dbc, &admin.stmt) != SQL_SUCCESS)
        return "admin connect: " + admin.Diag(SQL_HANDLE_DBC, admin.dbc);
    std::string failures;
    for (const std::string &s : sql) {
        if (!SQL_SUCCEEDED(admin.Exec(s)))
            failures += s + ": " + admin.Diag() + "\n";
        SQLFreeStmt(admin.stmt, SQL_CLOSE);
    }
    return failures;
}

std::string Admin(bool unicode, const std::vector<std::string> &sql)
{
    return Admin(unicode, std::string("DSN=") + vnxtest::DsnFor(unicode), sql);
}

std::string Unique(bool unicode, const std::string &prefix)
{
    return prefix + std::to_string(getpid()) + (unicode ? "w" : "a");
}

void WriteFile(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

TEST_P(EndToEnd, ABracedPasswordWithSemicolonsAndBracesAuthenticates)
{
    const std::string role = Unique(unicode(), "vnx_braced_");
    const std::string password = "p;w}d={x;INITSQL=nothing;}}y";
    // Roles are made by the cluster's superuser, who logs in over the local
    // socket without a password.
    const std::string super = std::string("DSN=") + Dsn() + ";UID=postgres";
    ASSERT_EQ(Admin(unicode(), super, {"CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'"}), "");
    const std::string in = std::string("DSN=") + (unicode() ? kTcpDsnW : kTcpDsnA) + ";UID=" + role +
                           ";PWD=" + Braced(password) + ";";
    std::string out;
    EXPECT_TRUE(SQL_SUCCEEDED(DriverConnect(in, &out))) << Diag().first << " " << Diag().second;
    EXPECT_EQ(InfoText(SQL_USER_NAME), role);
    // The output string quotes the password the same way: it connects again.
    EXPECT_NE(out.find(";PWD=" + Braced(password) + ";"), std::string::npos) << out;
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_TRUE(SQL_SUCCEEDED(DriverConnect(out))) << Diag().first << " " << Diag().second;
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    connected = false;
    EXPECT_EQ(Admin(unicode(), super, {"DROP ROLE " + role}), "");
}

// An application that quotes untrusted text in braces, as ODBC says, must
// not have a keyword added by it: the initial SQL file named inside the
// password never runs, while the same file named by the keyword does.
TEST_P(EndToEnd, AValueInBracesCannotAddAKeyword)
{
    const std::string table = Unique(unicode(), "vnx_injected_");
    const std::string file = vnxtest::BinaryDir() + "/" + table + ".sql";
    WriteFile(file, "CREATE TABLE " + table + " (a integer);\n");
    // The file's statement is seen by its own session (before a commit).
    auto tableWasMade = [&] {
        SQLHSTMT stmt = nullptr;
        if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS)
            return false;
        const bool made = SQL_SUCCEEDED(vnxtest::DmExecDirect(unicode(), stmt, "DROP TABLE " + table));
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return made;
    };

    ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect("DSN=" + Dsn() + ";PWD={x;INITSQL=" + file + ";y}")))
        << Diag().second;
    EXPECT_FALSE(tableWasMade());
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);

    ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect("DSN=" + Dsn() + ";INITSQL=" + file))) << Diag().second;
    EXPECT_TRUE(tableWasMade());
    std::remove(file.c_str());
}

// An Ingres group is a group role the user belongs to, whose privileges the
// session has and which dbmsinfo('group') names; the effective user is the
// user the session acts as (a member of its role takes it with SET ROLE, a
// superuser with SET SESSION AUTHORIZATION), its schema first on the path,
// also in the session's second session (which renders * in a read-only
// transaction).  Anyone else is refused with 28000.
TEST_P(EndToEnd, AGroupAndAnEffectiveUserGiveTheSessionTheirIdentity)
{
    const std::string tag = std::to_string(getpid()) + (unicode() ? "w" : "a");
    const std::string group = "vnx_grp_" + tag, other = "vnx_other_" + tag;
    const std::string effective = "vnx_eff_" + tag, stranger = "vnx_stranger_" + tag;
    const std::string super = std::string("DSN=") + Dsn() + ";UID=postgres";
    const std::string table = "vnx_side_" + tag;
    // Whatever happens, the roles and their objects go at the end.
    struct Drop {
        std::function<void()> run;
        ~Drop() { run(); }
    } drop{[&] {
        Admin(unicode(), super,
              {"DROP TABLE IF EXISTS " + effective + "." + table, "DROP TABLE IF EXISTS " + User() + "." + table,
               "DROP SCHEMA IF EXISTS " + effective, "DROP ROLE IF EXISTS " + group,
               "DROP ROLE IF EXISTS " + other, "DROP ROLE IF EXISTS " + effective, "DROP ROLE IF EXISTS " + stranger});
    }};
    ASSERT_EQ(Admin(unicode(), super,
                    {"CREATE ROLE " + group + " NOLOGIN", "CREATE ROLE " + other + " NOLOGIN",
                     "CREATE ROLE " + effective + " LOGIN", "CREATE ROLE " + stranger + " LOGIN",
                     "GRANT " + group + " TO " + User(), "GRANT " + effective + " TO " + User(),
                     "CREATE SCHEMA " + effective + " AUTHORIZATION " + effective,
                     "CREATE TABLE " + effective + "." + table + " (a integer, b varchar(5))",
                     "INSERT INTO " + effective + "." + table + " VALUES (1, 'eff')",
                     "ALTER TABLE " + effective + "." + table + " OWNER TO " + effective,
                     "CREATE TABLE " + User() + "." + table + " (x integer)",
                     "ALTER TABLE " + User() + "." + table + " OWNER TO " + User()}),
              "");
    struct Case {
        std::string options;
        std::string user;   // current_user; "" when the connect is refused
        std::string group;  // dbmsinfo('group'), or the refusal's message
    };
    const Case cases[] = {
        {"GROUP=" + group, User(), group},
        {"GROUP=" + other, "", "is not a member of group \"" + other + "\""},
        {"EFFUID=" + effective, effective, ""},
        {"EFFUID=" + User(), User(), ""},
        {"EFFUID=" + stranger, "", "may not act as the effective user \"" + stranger + "\""},
        {"UID=postgres;EFFUID=" + stranger, stranger, ""},
        {"EFFUID=" + effective + ";GROUP=" + group, "", "\"" + effective + "\" is not a member of group"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        const SQLRETURN rc = DriverConnect("DSN=" + Dsn() + ";" + c.options);
        if (c.user.empty()) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(Diag().first, "28000");
            EXPECT_NE(Diag().second.find(c.group), std::string::npos) << Diag().second;
            continue;
        }
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diag().second;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &session.stmt), SQL_SUCCESS);
        const auto row = [&](const std::string &sql) {
            std::vector<std::string> cells;
            EXPECT_TRUE(SQL_SUCCEEDED(session.Exec(sql))) << sql << ": " << session.Diag();
            SQLSMALLINT columns = 0;
            SQLNumResultCols(session.stmt, &columns);
            if (SQL_SUCCEEDED(SQLFetch(session.stmt)))
                for (SQLUSMALLINT n = 1; n <= columns; ++n) {
                    char text[128] = {};
                    SQLLEN indicator = 0;
                    SQLGetData(session.stmt, n, SQL_C_CHAR, text, sizeof text, &indicator);
                    cells.emplace_back(text);
                }
            SQLFreeStmt(session.stmt, SQL_CLOSE);
            return cells;
        };
        EXPECT_EQ(row("SELECT current_user, dbmsinfo('group'), dbmsinfo('username')"),
                  (std::vector<std::string>{c.user, c.group, c.user}));
        if (c.user == effective) {
            // Inside a read-only transaction the second session reads the *,
            // with the effective user's schema first too.
            ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                      SQL_SUCCESS);
            EXPECT_EQ(row("SELECT 1"), (std::vector<std::string>{"1"}));
            EXPECT_EQ(row("SELECT * FROM " + table), (std::vector<std::string>{"1", "eff"}));
            SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, session.stmt);
        session.stmt = nullptr;
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        connected = false;
    }
}

// The isolation level that the application set, by the attribute or by a
// statement of the initial SQL file, holds through switches of autocommit,
// and the connection reports it.
TEST_P(EndToEnd, TheIsolationLevelSurvivesASwitchOfAutocommit)
{
    const std::string file = vnxtest::BinaryDir() + "/" + Unique(unicode(), "vnx_isolation_") + ".sql";
    struct Case {
        const char *initialSql;  // nullptr: the attribute, after the connect
        SQLUINTEGER level;
        const char *name;
    };
    const Case cases[] = {
        {nullptr, SQL_TXN_SERIALIZABLE, "serializable"},
        {"set session isolation level serializable;\n", SQL_TXN_SERIALIZABLE, "serializable"},
        {"SET SESSION READ WRITE,\n  ISOLATION LEVEL REPEATABLE READ;\n", SQL_TXN_REPEATABLE_READ, "repeatable read"},
        {"SET SESSION ISOLATION LEVEL READ COMMITTED;\n", SQL_TXN_READ_COMMITTED, "read committed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.initialSql ? c.initialSql : "SQL_ATTR_TXN_ISOLATION");
        std::string in = "DSN=" + Dsn();
        if (c.initialSql) {
            WriteFile(file, c.initialSql);
            in += ";INITSQL=" + file;
        }
        ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect(in))) << Diag().second;
        if (!c.initialSql) {
            ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(c.level), 0),
                      SQL_SUCCESS);
        }
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &session.stmt), SQL_SUCCESS);
        const auto inForce = [&] {
            SQLFreeStmt(session.stmt, SQL_CLOSE);
            EXPECT_TRUE(SQL_SUCCEEDED(session.Exec("SELECT current_setting('transaction_isolation')")))
                << session.Diag();
            char text[64] = {};
            SQLLEN indicator = 0;
            if (SQL_SUCCEEDED(SQLFetch(session.stmt)))
                SQLGetData(session.stmt, 1, SQL_C_CHAR, text, sizeof text, &indicator);
            SQLFreeStmt(session.stmt, SQL_CLOSE);
            SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
            SQLUINTEGER level = 0;
            EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, &level, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(level, c.level);
            return std::string(text);
        };
        EXPECT_EQ(inForce(), c.name);
        for (const SQLULEN mode : {SQL_AUTOCOMMIT_OFF, SQL_AUTOCOMMIT_ON}) {
            ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(mode), 0), SQL_SUCCESS);
            EXPECT_EQ(inForce(), c.name) << "autocommit " << mode;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, session.stmt);
        session.stmt = nullptr;
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        connected = false;
    }
    std::remove(file.c_str());
}

// The driver runs in the application's process: with no trace configured
// it writes nothing to the application's standard error, whatever happens
// (statements of an initial SQL file and an unterminated one, an unknown
// escape, a fetch from a cursor that a commit closed, a failing commit).
TEST_P(EndToEnd, NothingReachesTheApplicationsStandardError)
{
    const std::string table = Unique(unicode(), "vnx_quiet_");
    const std::string file = vnxtest::BinaryDir() + "/" + table + ".sql";
    WriteFile(file, "SELECT 1;\nSELECT 2\n");
    ASSERT_EQ(Admin(unicode(), {"CREATE TABLE " + table + " (a integer, CONSTRAINT " + table +
                                    "_u UNIQUE (a) DEFERRABLE INITIALLY DEFERRED)",
                                "INSERT INTO " + table + " VALUES (1)"}),
              "");

    vnxtest::StandardErrorCapture capture;
    const SQLRETURN connect = DriverConnect("DSN=" + Dsn() + ";INITSQL=" + file);
    SQLHSTMT stmt = nullptr, cursor = nullptr;
    SQLRETURN escape = SQL_SUCCESS, commit = SQL_SUCCESS;
    if (SQL_SUCCEEDED(connect) && SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) == SQL_SUCCESS &&
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &cursor) == SQL_SUCCESS) {
        escape = vnxtest::DmExecDirect(unicode(), stmt, "SELECT {fn no_such_function(1)}");
        // A write in autocommit mode commits, which ends the other
        // statement's cursor under it.
        vnxtest::DmExecDirect(unicode(), cursor, "SELECT a FROM " + table);
        vnxtest::DmExecDirect(unicode(), stmt, "INSERT INTO " + table + " VALUES (2)");
        SQLFetch(cursor);
        SQLFreeStmt(cursor, SQL_CLOSE);
        SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
        vnxtest::DmExecDirect(unicode(), stmt, "INSERT INTO " + table + " VALUES (1)");
        commit = SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
        SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
        SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    }
    const std::string written = capture.Stop();
    if (stmt)
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (cursor)
        SQLFreeHandle(SQL_HANDLE_STMT, cursor);
    std::remove(file.c_str());
    EXPECT_EQ(Admin(unicode(), {"DROP TABLE " + table}), "");

    ASSERT_TRUE(SQL_SUCCEEDED(connect)) << Diag().second;
    EXPECT_EQ(escape, SQL_ERROR);
    EXPECT_EQ(commit, SQL_ERROR);
    EXPECT_EQ(written, "");
}

std::string RunCommand(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    std::array<char, 512> buffer;
    while (fgets(buffer.data(), buffer.size(), p))
        out += buffer.data();
    pclose(p);
    return out;
}

TEST_P(EndToEnd, IsqlConnects)
{
#ifdef VNX_SANITIZED_BUILD
    GTEST_SKIP() << "isql is not instrumented; the sanitizer runtime cannot be loaded after it";
#endif
    // iusql drives the wide entry points, isql the narrow ones.
    const std::string client = unicode() ? "iusql" : "isql";
    const std::string out = RunCommand(client + " -v " + Dsn() + " < /dev/null 2>&1");
    EXPECT_NE(out.find("Connected!"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, EndToEnd, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Unicode" : "Ansi"; });

}  // namespace
