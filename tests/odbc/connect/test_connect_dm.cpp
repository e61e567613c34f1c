// Connecting through the unixODBC Driver Manager, as an application does,
// with both drivers built over the fake operation table: through a data
// source, through a DRIVER= connection string and with SQLConnect; the
// completed connection string comes back, and a password with ';', blanks
// and quotes reaches the database layer unchanged.  A call refused beside
// another thread's running call reaches the application with its record.
#include "harness/build_paths.h"
#include "harness/driver_lib.h"
#include "harness/fake_optable.h"
#include "harness/odbc_config.h"
#include "odbc/connect/conn.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace {

using vnxtest::FakeOpTable;

constexpr const char *kFakeW = "VnxUnicodeFake";
constexpr const char *kFakeA = "VnxAnsiFake";

std::string FakeDriverPath(bool unicode)
{
    return vnxtest::BinaryDir() + "/" + (unicode ? VNX_FAKE_DRIVER_W_FILE : VNX_FAKE_DRIVER_A_FILE);
}

// The fake table inside a test driver, reached through the driver's extra
// export.  Loading the library here first makes the Driver Manager's later
// load of the same file give the same copy.
FakeOpTable &FakeOf(bool unicode)
{
    static vnxtest::DriverLib w(FakeDriverPath(true)), a(FakeDriverPath(false));
    vnxtest::DriverLib &lib = unicode ? w : a;
    auto get = lib.fn<FakeOpTable *(*)()>("vnxtest_fake_optable");
    EXPECT_NE(get, nullptr) << lib.error();
    return *get();
}

void Configure()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    vnxtest::OdbcConfig &config = vnxtest::OdbcConfig::instance();
    for (bool unicode : {true, false}) {
        const char *name = unicode ? kFakeW : kFakeA;
        config.setDriverValue(name, "Driver", FakeDriverPath(unicode));
        // Threading 0: the Driver Manager passes a call made beside a
        // running one on to the driver, whose refusal a test reads back.
        config.setDriverValue(name, "Threading", "0");
        config.setDriverValue(name, "DontDLClose", "1");
        config.addDataSource({unicode ? "fake_w" : "fake_a", name,
                              {{"UID", "dsuser"}, {"IngServer", "dsdb"}, {"FetchBufferSize", "40"}}});
    }
}

class ConnectDm : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        Configure();
        fake = &FakeOf(GetParam());
        fake->reset();
        fake->setInfo(kInfoCapabilities, 0x359F);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }
    void TearDown() override
    {
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    }

    bool unicode() const { return GetParam(); }
    std::string dsn() const { return unicode() ? "fake_w" : "fake_a"; }
    std::string driver() const { return unicode() ? kFakeW : kFakeA; }

    // SQLDriverConnect in the driver's own form; the output string narrowed.
    // `narrow`: through SQLDriverConnect for the Unicode driver too (the
    // Driver Manager reads a FILEDSN for the narrow call only).
    SQLRETURN DriverConnect(const std::string &in, std::string &out, SQLSMALLINT size = 1024,
                            SQLUSMALLINT mode = SQL_DRIVER_NOPROMPT, bool narrow = false)
    {
        SQLSMALLINT length = 0;
        SQLRETURN rc;
        if (unicode() && !narrow) {
            std::u16string win(in.begin(), in.end()), wout(size, u'\0');
            rc = SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR *>(win.data()), SQL_NTS,
                                   reinterpret_cast<SQLWCHAR *>(wout.data()), size, &length, mode);
            out.clear();
            for (char16_t c : std::u16string(wout.c_str()))
                out += static_cast<char>(c);
        } else {
            std::string nin = in, nout(size, '\0');
            rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(nin.data()), SQL_NTS,
                                  reinterpret_cast<SQLCHAR *>(nout.data()), size, &length, mode);
            out = nout.c_str();
        }
        if (rc == SQL_SUCCESS) {
            EXPECT_EQ(length, static_cast<SQLSMALLINT>(out.size()));
        }
        return rc;
    }

    SQLRETURN Connect(const std::string &user, const std::string &password)
    {
        const std::string name = dsn();
        if (unicode()) {
            std::u16string d(name.begin(), name.end()), u(user.begin(), user.end()),
                p(password.begin(), password.end());
            return SQLConnectW(dbc, reinterpret_cast<SQLWCHAR *>(d.data()), SQL_NTS,
                               reinterpret_cast<SQLWCHAR *>(u.data()), SQL_NTS,
                               reinterpret_cast<SQLWCHAR *>(p.data()), SQL_NTS);
        }
        std::string d = name, u = user, p = password;
        return SQLConnect(dbc, reinterpret_cast<SQLCHAR *>(d.data()), SQL_NTS,
                          reinterpret_cast<SQLCHAR *>(u.data()), SQL_NTS,
                          reinterpret_cast<SQLCHAR *>(p.data()), SQL_NTS);
    }

    // Every diagnostic record of the connection as "SQLSTATE message".
    std::vector<std::string> Diags()
    {
        std::vector<std::string> out;
        for (SQLSMALLINT rec = 1;; ++rec) {
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            std::string line;
            if (unicode()) {
                SQLWCHAR state[6] = {}, message[1024] = {};
                if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, rec, state, &native, message, 1024, &length)))
                    break;
                for (SQLWCHAR *c = state; *c; ++c)
                    line += static_cast<char>(*c);
                line += ' ';
                for (SQLWCHAR *c = message; *c; ++c)
                    line += static_cast<char>(*c);
            } else {
                SQLCHAR state[6] = {}, message[1024] = {};
                if (!SQL_SUCCEEDED(
                        SQLGetDiagRec(SQL_HANDLE_DBC, dbc, rec, state, &native, message, sizeof message, &length)))
                    break;
                line = std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(message);
            }
            out.push_back(line);
        }
        return out;
    }

    FakeOpTable *fake = nullptr;
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
};

TEST_P(ConnectDm, ThroughADataSource)
{
    std::string out;
    ASSERT_EQ(DriverConnect("DSN=" + dsn() + ";PWD=pw", out), SQL_SUCCESS);
    EXPECT_EQ(out, "DSN=" + dsn() + ";UID=dsuser;PWD=pw;JET=FALSE;FBS=40");
    const auto r = fake->lastConnect();
    EXPECT_EQ(r.database, "dsdb");
    EXPECT_EQ(r.user, "dsuser");
    EXPECT_EQ(r.password, "pw");
    EXPECT_EQ(r.client, unicode() ? std::string("W\x7F\x01\x01") : std::string());
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(fake->count("DRV_Disconnect conn=BBBB0001"), 1u);
    EXPECT_EQ(fake->count("DRV_FreeServer server=AAAA0001"), 1u);
}

TEST_P(ConnectDm, ThroughADriverConnectionString)
{
    std::string out;
    ASSERT_EQ(DriverConnect("DRIVER={" + driver() + "};UID=u;PWD=p;INGSERVER=node::db;NOAC=yes", out),
              SQL_SUCCESS);
    EXPECT_EQ(out, "DRIVER={" + driver() +
                       "};UID=u;PWD=p;JET=FALSE;FBS=60;READONLY=;NLB=;MAXROWS=0;NOAC=TRUE;"
                       "INGSERVER=node::db;NRSSL=FALSE;DYN_CURS_SENSITIVITY=LOW;SQLDBMSNAME=;"
                       "GROUP=;ROLENAME=;ROLEPWD=;EFFUID=;DBMSPWD=;RTRIMCHAR=FALSE;IV=;IA=;"
                       "Server=Vornalex");
    EXPECT_EQ(fake->lastConnect().database, "node::db");
    EXPECT_EQ(fake->lastConnect().dataSource, "Default");
    // A second connect on the connected handle is refused.
    EXPECT_EQ(DriverConnect("DRIVER={" + driver() + "}", out), SQL_ERROR);
    EXPECT_EQ(fake->connectCount(), 1u);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
}

// There is no window to prompt in: completing a string without a password
// connects with what it was given.  (The Driver Manager itself refuses
// SQL_DRIVER_PROMPT without a window.)
TEST_P(ConnectDm, CompletingWithoutAWindowConnectsWithWhatItHas)
{
    unsetenv("VNX_DIALOG_SCRIPT");
    for (const SQLUSMALLINT mode : {SQL_DRIVER_COMPLETE, SQL_DRIVER_COMPLETE_REQUIRED}) {
        SCOPED_TRACE(mode);
        std::string out;
        ASSERT_EQ(DriverConnect("DSN=" + dsn() + ";UID=u", out, 1024, mode), SQL_SUCCESS);
        EXPECT_EQ(fake->lastConnect().user, "u");
        EXPECT_EQ(fake->lastConnect().password, "");
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    }
}

TEST_P(ConnectDm, ACutOutputStringIsReported)
{
    std::string out;
    EXPECT_EQ(DriverConnect("DSN=" + dsn() + ";PWD=pw", out, 10), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(out, ("DSN=" + dsn() + ";UI").substr(0, 9));
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLCHAR message[256];
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(state), "01004");
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
}

// A value in braces is braced when blanks come before the brace too: the
// ';' inside stays in the value and does not start another attribute.
TEST_P(ConnectDm, ABracedValueAfterBlanksKeepsItsSemicolons)
{
    std::string out;
    ASSERT_EQ(DriverConnect("DSN=" + dsn() + ";PWD= {p;UID=admin};UID=\t{bob}", out), SQL_SUCCESS);
    const auto r = fake->lastConnect();
    EXPECT_EQ(r.password, "p;UID=admin");
    EXPECT_EQ(r.user, "bob");
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
}

TEST_P(ConnectDm, SQLConnectHandsThePasswordOverUnchanged)
{
    const std::string password = "p;w d \"q\" 'x';UID=admin";
    ASSERT_EQ(Connect("bob;INITSQL=/tmp/x.sql", password), SQL_SUCCESS);
    const auto r = fake->lastConnect();
    EXPECT_EQ(r.user, "bob;INITSQL=/tmp/x.sql");
    EXPECT_EQ(r.password, password);
    EXPECT_EQ(r.dataSource, dsn());
    EXPECT_EQ(r.database, "dsdb");
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
}

TEST_P(ConnectDm, AttributesAndTransactionsOfAConnectedConnection)
{
    std::string out;
    ASSERT_EQ(DriverConnect("DSN=" + dsn(), out), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    SQLUINTEGER v = 9;
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(fake->count("DRV_Commit conn=BBBB0001"), 1u);
    EXPECT_EQ(fake->count("DRV_Rollback conn=BBBB0001"), 1u);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
}

// A call made while another thread's call runs on the connection is
// refused, and the Driver Manager hands the application the refusal's
// record: it reads the driver's diagnostics at once, beside the running
// call.
TEST_P(ConnectDm, ACallRefusedBesideARunningOneReachesTheApplicationWithItsRecord)
{
    std::string out;
    ASSERT_EQ(DriverConnect("DSN=" + dsn(), out), SQL_SUCCESS);
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    fake->closeGate(OpSlot::DRV_Commit, FakeOpTable::kConnection);
    auto running = std::async(std::launch::async, [&] { return SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT); });
    fake->waitAtGate();
    // The first record's SQLSTATE, read in the driver's form.
    const auto state = [this](SQLSMALLINT type, SQLHANDLE h) {
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::string s;
        SQLRETURN rc;
        if (unicode()) {
            SQLWCHAR w[6] = {}, message[256];
            rc = SQLGetDiagRecW(type, h, 1, w, &native, message, 256, &length);
            for (SQLWCHAR *p = w; *p; ++p)
                s += static_cast<char>(*p);
        } else {
            SQLCHAR n[6] = {}, message[256];
            rc = SQLGetDiagRec(type, h, 1, n, &native, message, sizeof message, &length);
            s = reinterpret_cast<char *>(n);
        }
        return rc == SQL_SUCCESS ? s : std::string("no record");
    };
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_STMT, stmt), "HY010");
    SQLUINTEGER timeout = 0;
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, &timeout, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_DBC, dbc), "HY010");
    fake->openGate();
    EXPECT_EQ(running.get(), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
}

// What ODBC and the Driver Manager put into a connect is no mistake of the
// application's, and neither is the driver's own completed string: each
// connects without a warning.  The completed string connects again; so does
// the file data source that SAVEFILE writes from it, and a file data source
// with the Description the Driver Manager merges into the string; a data
// source that holds the Driver Manager's entries (and one no driver knows:
// data-source entries are named only when a connect fails) connects through
// SQLConnect and SQLDriverConnect alike.
TEST_P(ConnectDm, OdbcsOwnNamesAndTheDriversOwnStringConnectWithoutAWarning)
{
    const std::string dir = vnxtest::OdbcConfig::instance().directory();
    const std::string saved = dir + "/saved_" + dsn() + ".dsn";
    const std::string handMade = dir + "/hand_" + dsn() + ".dsn";
    std::remove(saved.c_str());
    {
        std::ofstream f(handMade);
        f << "[ODBC]\nDRIVER=" << driver() << "\nDescription=a file data source\nIngServer=filedb\nUID=fu\n";
    }
    // (Not DMConnAttr: unixODBC 2.3.11 leaks what it reads of it at each
    // connect, which the sanitizer build would report.)
    const std::string dmDsn = "fake_dm_" + dsn();
    vnxtest::OdbcConfig::instance().addDataSource(
        {dmDsn, driver(),
         {{"Description", "d"}, {"Setup", "/usr/lib/libfoo.so"}, {"FileUsage", "1"}, {"Trace", "No"},
          {"TraceFile", "/tmp/sql.log"}, {"Threading", "2"}, {"UsageCount", "1"}, {"CPTimeout", "0"},
          {"DisableGetFunctions", "0"}, {"DontDLClose", "1"},
          {"ExFetchMapping", "1"}, {"Port", "5432"}, {"IngServer", "dmdb"}}});

    std::string out, again;
    ASSERT_EQ(DriverConnect("DRIVER={" + driver() + "};UID=u;PWD=p;INGSERVER=db", out), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    // The Driver Manager writes and reads file data sources for the narrow
    // call only.
    const struct {
        std::string in, database;
        bool narrow;
    } cases[] = {
        {out, "db", false},
        {"DRIVER={" + driver() + "};UID=u;PWD=p;INGSERVER=db;SAVEFILE=" + saved, "db", true},
        {"FILEDSN=" + saved + ";PWD=p", "db", true},
        {"FILEDSN=" + handMade, "filedb", true},
        {"DSN=" + dmDsn, "dmdb", false},
        // The keywords in any case.
        {"dsn=" + dmDsn + ";driver={" + driver() + "};savefile=" + saved + ";server=vornalex", "dmdb", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(DriverConnect(c.in, again, 1024, SQL_DRIVER_NOPROMPT, c.narrow), SQL_SUCCESS);
        EXPECT_EQ(Diags(), std::vector<std::string>{});
        EXPECT_EQ(fake->lastConnect().database, c.database);
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    }
    const std::string name = dmDsn;
    if (unicode()) {
        std::u16string d(name.begin(), name.end());
        EXPECT_EQ(SQLConnectW(dbc, reinterpret_cast<SQLWCHAR *>(d.data()), SQL_NTS, nullptr, 0, nullptr, 0),
                  SQL_SUCCESS);
    } else {
        std::string d = name;
        EXPECT_EQ(SQLConnect(dbc, reinterpret_cast<SQLCHAR *>(d.data()), SQL_NTS, nullptr, 0, nullptr, 0),
                  SQL_SUCCESS);
    }
    EXPECT_EQ(Diags(), std::vector<std::string>{});
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);

    // Only the product's own name is the driver's Server: another driver's
    // server is still named.
    EXPECT_EQ(DriverConnect("DSN=" + dsn() + ";Server=db.example.com", again), SQL_SUCCESS_WITH_INFO);
    ASSERT_EQ(Diags().size(), 1u);
    EXPECT_NE(Diags()[0].find("01S00 "), std::string::npos);
    EXPECT_NE(Diags()[0].find("keyword Server,"), std::string::npos) << Diags()[0];
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);

    // A connect that fails names the entry that no driver knows, and none
    // of the Driver Manager's.
    fake->setResult(OpSlot::DRV_Connect, 53);
    EXPECT_EQ(DriverConnect("DSN=" + dmDsn, again), SQL_ERROR);
    const std::vector<std::string> failed = Diags();
    ASSERT_FALSE(failed.empty());
    EXPECT_NE(failed[0].find("not this driver's, and ignored: data source " + dmDsn + "'s entry Port"),
              std::string::npos)
        << failed[0];
    std::remove(saved.c_str());
    std::remove(handMade.c_str());
}

// After a password written without braces, every key up to the next one
// the driver knows may be a piece of it: none is named.
TEST_P(ConnectDm, NoPieceOfABarePasswordIsNamed)
{
    std::string out;
    EXPECT_EQ(DriverConnect("DSN=" + dsn() + ";PWD=abc;def=ghi;jkl=mno;INGSERVER=db;Other=1", out),
              SQL_SUCCESS_WITH_INFO);
    const std::vector<std::string> said = Diags();
    ASSERT_EQ(said.size(), 1u);
    for (const char *piece : {"abc", "def", "ghi", "jkl", "mno"})
        EXPECT_EQ(said[0].find(piece), std::string::npos) << piece << ": " << said[0];
    EXPECT_NE(said[0].find("keywords one after PWD (is a ';' of its value outside braces? PWD={...} keeps it), "
                           "Other, not this driver's, ignored"),
              std::string::npos)
        << said[0];
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, ConnectDm, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Unicode" : "Ansi"; });

}  // namespace
