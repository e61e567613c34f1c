// SQLDriverConnect and SQLConnect through the exported functions of the
// build's own character form, over the fake operation table: the output
// connection string, the login dialog, the settings a connect applies, the
// values that reach the database layer, and the trace.
#include "conn_fixture.h"
#include "dialog/vnxdialog.h"
#include "shared/agent_options.h"
#include "odbc/common/trace.h"
#include "util/strutil.h"
#include "harness/files.h"

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace vnxtest {
namespace {

// The search resumes one character past each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". The callers look for texts that cannot overlap themselves.
size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Splits an option string into words with argv_build, so that a test can compare the values as the
// splitter yields them, whatever quoting the string uses around them.
std::vector<std::string> Words(const std::string &options)
{
    int32_t argc = 0;
    char **argv = nullptr;
    argv_build(options.c_str(), &argc, &argv);
    // The words are copied into strings before argv_free gives the array back; pointers into argv
    // would dangle in the returned vector.
    std::vector<std::string> words(argv, argv + argc);
    argv_free(argv);
    return words;
}

// Fixture for connects over two data sources: conn_ds supplies a user and a fetch size, conn_nlb a
// user and NoLoginBox. Calls of the login dialog are observed through a log file of its own, named
// to the dialog by VNX_DIALOG_LOG.
class Connecting : public ConnTest {
protected:
    void SetUp() override
    {
        ConnTest::SetUp();
        OdbcConfig &config = OdbcConfig::instance();
        // The fetch size 25 differs from the 60 that a connect without this entry gets, so FBS=25
        // in an output string shows that the data source was read.
        SetDataSource({"conn_ds", kAnsiDriverName, {{"FetchBufferSize", "25"}, {"UID", "dsuser"}}});
        SetDataSource(
            {"conn_nlb", kAnsiDriverName, {{"NoLoginBox", "yes"}, {"UID", "nlbuser"}}});
        dialogLog = config.directory() + "/dialog.log";
        // DialogCalls counts over the whole file, so a log left by an earlier run has to go before
        // the first connect.
        unlink(dialogLog.c_str());
        setenv("VNX_DIALOG_LOG", dialogLog.c_str(), 1);
    }
    void TearDown() override
    {
        unlink(dialogLog.c_str());
        ConnTest::TearDown();
    }

    // Relies on each logged call starting with "VnxLOGIN " and counts since the log was last
    // deleted; a test that wants a count per case deletes the file before each one.
    size_t DialogCalls() { return Count(ReadFile(dialogLog), "VnxLOGIN "); }

    // The ODBC trace that `calls` write (through the trace file that
    // VNX_DEBUGFILE names while they run).
    static std::string TraceOf(const std::function<void()> &calls)
    {
        // Tracing has to be off on entry, so that the open below starts a new trace in the file
        // named here and the text returned holds what `calls` wrote and nothing earlier.
        EXPECT_FALSE(TraceOn());
        const std::string path = OdbcConfig::instance().directory() + "/connect.log";
        unlink(path.c_str());
        // The variable has to be set before DebugFileOpen, which takes the path of the trace from
        // it.
        setenv("VNX_DEBUGFILE", path.c_str(), 1);
        DebugFileOpen(TraceKind::Odbc);
        calls();
        DebugFileClose(TraceKind::Odbc);
        unsetenv("VNX_DEBUGFILE");
        // The file is read after the close, when the whole trace has been written out.
        std::string text = ReadFile(path);
        unlink(path.c_str());
        return text;
    }

    // Path of the dialog's call log, in the configuration's directory; set in SetUp and deleted
    // again in TearDown.
    std::string dialogLog;
};

// --- the output connection string ---------------------------------------------

struct OutCase {
    const char *name;
    const char *in;
    // The whole expected string, compared exactly: the order of the keywords is the driver's and
    // not that of the input.
    const char *out;
};

// The input picks the form of the output. With a DSN, or with neither DSN nor DRIVER (then
// DSN=Default), the fixed head DSN, UID, PWD, JET, FBS is followed by the keywords that were
// given. With DRIVER the other settings are listed too, given or not. Example:
// "DSN=conn_ds;PWD=p;JET=yes" takes UID=dsuser and FBS=25 from the data source and writes JET as
// TRUE. In braces "}}" stands for one "}", so {p;w}}d=} is the password p;w}d= and has to go out
// in braces again.
constexpr OutCase kOutCases[] = {
    {"BracedValues", "DSN=conn_ds;UID={u;x};PWD={p;w}}d=};INGSERVER={a b}",
     "DSN=conn_ds;UID={u;x};PWD={p;w}}d=};JET=FALSE;FBS=25;INGSERVER={a b}"},
    // Every keyword given goes out as given, so that the string connects
    // again the same way; what the data source holds it gives again.
    {"DataSourceAndKeywords",
     "DSN=conn_ds;UID=u;PWD=p;READONLY=YES;MAXROWS=2;NOAC=yes;INITSQL={/tmp/a;b.sql};IV=YES;"
     "DYN_CURS_SENSITIVITY=HIGH;ROLENAME=r;ROLEPWD={r;p};RTRIMCHAR=yes;SQLDBMSNAME=Foo;NLB=yes",
     "DSN=conn_ds;UID=u;PWD=p;JET=FALSE;FBS=25;READONLY=YES;NLB=yes;MAXROWS=2;NOAC=yes;"
     "INITSQL={/tmp/a;b.sql};DYN_CURS_SENSITIVITY=HIGH;SQLDBMSNAME=Foo;ROLENAME=r;ROLEPWD={r;p};"
     "RTRIMCHAR=yes;IV=YES"},
    {"DataSource", "DSN=conn_ds;UID=u;PWD=p", "DSN=conn_ds;UID=u;PWD=p;JET=FALSE;FBS=25"},
    {"DataSourceUser", "DSN=conn_ds;PWD=p;JET=yes", "DSN=conn_ds;UID=dsuser;PWD=p;JET=TRUE;FBS=25"},
    {"NoDataSource", "UID=u;PWD=p;FBS=0", "DSN=Default;UID=u;PWD=p;JET=FALSE;FBS=60"},
    {"Empty", "", "DSN=Default;UID=;PWD=;JET=FALSE;FBS=60"},
    {"Driver",
     "DRIVER={Vnx Fake};UID=u;PWD=p;INGSERVER=db;READONLY=yes;NLB=no;MAXROWS=7;NOAC=yes;JET=true;"
     "NRSSL=YES;DYN_CURS_SENSITIVITY=dis;SQLDBMSNAME=ING;GROUP=g;ROLENAME=r;ROLEPWD=rp;EFFUID=e;"
     "DBMSPWD=dp;RTRIMCHAR=yes;IV=Yes;IA=no;FBS=30;INITSQL=init.sql",
     "DRIVER={Vnx Fake};UID=u;PWD=p;JET=TRUE;FBS=30;READONLY=yes;NLB=no;MAXROWS=7;NOAC=TRUE;"
     "INGSERVER=db;NRSSL=TRUE;DYN_CURS_SENSITIVITY=DISABLED;SQLDBMSNAME=ING;GROUP=g;ROLENAME=r;"
     "ROLEPWD=rp;EFFUID=e;DBMSPWD=dp;RTRIMCHAR=TRUE;IV=Yes;IA=no;Server=Vornalex;INITSQL=init.sql"},
    {"DriverDefaults", "driver=x",
     "DRIVER={x};UID=;PWD=;JET=FALSE;FBS=60;READONLY=;NLB=;MAXROWS=0;NOAC=FALSE;INGSERVER=;"
     "NRSSL=FALSE;DYN_CURS_SENSITIVITY=LOW;SQLDBMSNAME=;GROUP=;ROLENAME=;ROLEPWD=;EFFUID=;"
     "DBMSPWD=;RTRIMCHAR=FALSE;IV=;IA=;Server=Vornalex"},
};

TEST_F(Connecting, TheOutputConnectionString)
{
    for (const OutCase &c : kOutCases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new handle and frees it at the end, so no setting of one case can reach
        // the next.
        SQLHDBC dbc = Dbc();
        ConnectOut o = DriverConnect(dbc, c.in);
        EXPECT_EQ(o.rc, SQL_SUCCESS);
        EXPECT_EQ(o.text, c.out);
        // The reported length leaves out the terminator, as strlen does.
        EXPECT_EQ(o.length, static_cast<SQLSMALLINT>(strlen(c.out)));
        EXPECT_EQ(ConnOf(dbc)->cn_state, kConnConnected);
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    }
}

// A cut string is terminated and reported with the length of the whole
// string, in characters in either form.
TEST_F(Connecting, ACutOutputStringIsTerminatedAndReported)
{
    SQLHDBC dbc = Dbc();
    // The size of 10 includes the terminator: nine characters, "DSN=conn_", fit, while the
    // reported length is that of the whole string, 40.
    ConnectOut o = DriverConnect(dbc, "DSN=conn_ds;UID=u;PWD=p", 10);
    EXPECT_EQ(o.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(o.text, "DSN=conn_");
    EXPECT_EQ(o.length, static_cast<SQLSMALLINT>(strlen("DSN=conn_ds;UID=u;PWD=p;JET=FALSE;FBS=60")));
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "01004");
    // Truncation is a warning and not a failure: the connection is open and has to be disconnected
    // like any other.
    EXPECT_EQ(ConnOf(dbc)->cn_state, kConnConnected);
}

// With a size of 0 the result is plain SQL_SUCCESS, without the truncation warning. The expected
// length comes from a full connect with the same input, on a second handle because a connected one
// refuses another connect.
TEST_F(Connecting, WithoutAnOutputBufferOnlyTheLengthIsReported)
{
    const ConnectOut whole = DriverConnect(Dbc(), "DSN=conn_ds");
    ASSERT_EQ(whole.rc, SQL_SUCCESS);
    ConnectOut o = DriverConnect(Dbc(), "DSN=conn_ds", 0);
    EXPECT_EQ(o.rc, SQL_SUCCESS);
    EXPECT_EQ(o.length, static_cast<SQLSMALLINT>(whole.text.size()));
}

TEST_F(Connecting, ANullInputStringConnectsWithTheDefaultSection)
{
    // The database name occurs nowhere but in this section, so finding "defdb" at the database
    // layer proves that the section was read.
    SetDataSource({"Default", kAnsiDriverName, {{"IngServer", "defdb"}}});
    SQLHDBC dbc = Dbc();
    ConnectOut o = DriverConnect(dbc, "", 1024, SQL_DRIVER_NOPROMPT, true);
    EXPECT_EQ(o.rc, SQL_SUCCESS);
    EXPECT_EQ(fake().lastConnect().database, "defdb");
    EXPECT_EQ(fake().lastConnect().dataSource, "Default");
}

// --- refusals ------------------------------------------------------------------------

TEST_F(Connecting, ASecondConnectOnAConnectedHandleIsRefused)
{
    SQLHDBC dbc = Dbc();
    ASSERT_EQ(DriverConnect(dbc, "DSN=conn_ds;UID=first").rc, SQL_SUCCESS);
    EXPECT_EQ(DriverConnect(dbc, "DSN=conn_ds;UID=second").rc, SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "08002");
    EXPECT_EQ(Connect(dbc, "conn_ds", "third", ""), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "08002");
    // Both refusals come before the database layer is called: it saw the first connect alone, and
    // the user stored on the connection is still the first one.
    EXPECT_EQ(fake().connectCount(), 1u);
    EXPECT_STREQ(ConnOf(dbc)->cn_uid, "first");
}

// SQL_NTS is -3, so -5 and -2 are lengths that mean nothing. One is tried on the connection string
// and one on SQLConnect's user name; neither call gets as far as the database layer.
TEST_F(Connecting, NegativeLengthsOtherThanNtsAreRefused)
{
    SQLHDBC dbc = Dbc();
    SQLCHAR in[] = "DSN=conn_ds";
    EXPECT_EQ(SQLDriverConnect(dbc, nullptr, in, -5, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY090");
    EXPECT_EQ(SQLConnect(dbc, in, SQL_NTS, in, -2, in, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY090");
    EXPECT_EQ(fake().connectCount(), 0u);
}

TEST_F(Connecting, AFailedOpenLeavesTheConnectionUnconnected)
{
    // A nonzero result of DRV_Connect makes the connect fail; it stays set until it is put back to
    // 0 further down.
    fake().setResult(OpSlot::DRV_Connect, 66);
    // The SQLSTATE written in the server's message text becomes the state of the diagnostic
    // record, here 28000.
    fake().addErrors(FakeOpTable::kServer, 5, {"bad password [SQLSTATE:28000]"});
    SQLHDBC dbc = Dbc();
    ConnectOut o = DriverConnect(dbc, "DSN=conn_ds;UID=u;PWD=p");
    EXPECT_EQ(o.rc, SQL_ERROR);
    EXPECT_EQ(o.text, "");  // nothing is written
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "28000");
    // The handle falls back to the allocated state, which is what lets the second attempt below
    // succeed on the same handle.
    EXPECT_EQ(ConnOf(dbc)->cn_state, kConnAllocated);
    fake().setResult(OpSlot::DRV_Connect, 0);
    EXPECT_EQ(DriverConnect(dbc, "DSN=conn_ds;UID=u;PWD=p").rc, SQL_SUCCESS);
}

// A connected connection keeps its password and option string for a DTC
// enlistment, which opens further sessions with them; a failed connect and
// a disconnect leave no copy behind.
TEST_F(Connecting, SecretsAreKeptOnlyWhileConnected)
{
    const std::string in = "DSN=conn_ds;UID=u;PWD=pw-one;DBMSPWD=pw-two;ROLENAME=r;ROLEPWD=pw-three";
    SQLHDBC dbc = Dbc();
    // The pointer is used across several connects and disconnects; the handle is not freed in
    // between, so it stays valid.
    Conn *conn = ConnOf(dbc);
    ASSERT_EQ(DriverConnect(dbc, in).rc, SQL_SUCCESS);
    EXPECT_STREQ(conn->cn_pwd, "pw-one");
    // The option string is as secret as the password, since the DBMS password and the role
    // password are passed in it.
    EXPECT_NE(conn->cn_dbopts, nullptr);
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(conn->cn_pwd, nullptr);
    EXPECT_EQ(conn->cn_dbopts, nullptr);

    fake().setResult(OpSlot::DRV_Connect, 66);
    EXPECT_EQ(DriverConnect(dbc, in).rc, SQL_ERROR);
    // The database layer did receive the password, so the failure came after the hand-over and the
    // null pointers below show a clean-up, not a value that was never stored.
    EXPECT_EQ(fake().lastConnect().password, "pw-one");
    EXPECT_EQ(conn->cn_pwd, nullptr);
    EXPECT_EQ(conn->cn_dbopts, nullptr);
    // SQLConnect takes its password as an argument and not from a string, so the clean-up after a
    // failure is checked for this entry point as well.
    EXPECT_EQ(Connect(dbc, "conn_ds", "u", "pw-four"), SQL_ERROR);
    EXPECT_EQ(fake().lastConnect().password, "pw-four");
    EXPECT_EQ(conn->cn_pwd, nullptr);
    EXPECT_EQ(conn->cn_dbopts, nullptr);
    EXPECT_EQ(conn->cn_state, kConnAllocated);
}

// --- the login dialog --------------------------------------------------------------

struct PromptCase {
    const char *name;
    const char *in;
    SQLUSMALLINT mode;
    bool window;   // the application gives a window handle
    // Whether the dialog is expected to be called, exactly once; otherwise the connect goes
    // straight to the database layer.
    bool prompts;
};

// Rules the table pins down: the two completing modes ask when the user or the password is empty,
// and a password starting with a blank counts as empty (PWD= p). They need a window,
// SQL_DRIVER_PROMPT does not. NLB, from the string or from the data source, overrides every mode
// tried with it, even SQL_DRIVER_PROMPT. A mode outside the defined ones, here 9, does not ask.
constexpr PromptCase kPromptCases[] = {
    {"NoPromptNeverAsks", "DSN=conn_ds", SQL_DRIVER_NOPROMPT, true, false},
    {"UnknownModeActsAsNoPrompt", "DSN=conn_ds", 9, true, false},
    {"CompleteWithBoth", "DSN=conn_ds;UID=u;PWD=p", SQL_DRIVER_COMPLETE, true, false},
    {"CompleteWithoutPassword", "DSN=conn_ds;UID=u", SQL_DRIVER_COMPLETE, true, true},
    {"CompleteWithEmptyPassword", "DSN=conn_ds;UID=u;PWD=", SQL_DRIVER_COMPLETE, true, true},
    {"CompleteWithBlankPassword", "DSN=conn_ds;UID=u;PWD= p", SQL_DRIVER_COMPLETE, true, true},
    {"CompleteRequiredWithoutUser", "DSN=conn_ds;UID=;PWD=p", SQL_DRIVER_COMPLETE_REQUIRED, true, true},
    // Without a window to ask in, completing connects with what it has.
    {"CompleteWithoutAWindow", "DSN=conn_ds;UID=u", SQL_DRIVER_COMPLETE, false, false},
    {"CompleteRequiredWithoutAWindow", "DSN=conn_ds;UID=;PWD=p", SQL_DRIVER_COMPLETE_REQUIRED, false, false},
    {"PromptAlwaysAsks", "DSN=conn_ds;UID=u;PWD=p", SQL_DRIVER_PROMPT, true, true},
    {"PromptWithoutAWindowAsksTheTerminal", "DSN=conn_ds;UID=u;PWD=p", SQL_DRIVER_PROMPT, false, true},
    {"NoLoginBoxNeverAsks", "DSN=conn_ds;UID=u;PWD=p;NLB=yes", SQL_DRIVER_PROMPT, true, false},
    {"NoLoginBoxWithoutPassword", "DSN=conn_ds;NLB=TRUE", SQL_DRIVER_COMPLETE_REQUIRED, true, false},
    {"NoLoginBoxFromTheDataSource", "DSN=conn_nlb", SQL_DRIVER_COMPLETE, true, false},
};

// A window handle as an application passes one; never used as a window.
SQLHWND SomeWindow()
{
    static int window;
    return &window;
}

TEST_F(Connecting, WhenTheDialogIsShown)
{
    // A scripted cancel makes the two outcomes differ: a dialog that is shown ends the connect
    // with SQL_NO_DATA, one that is not lets it succeed. The count in the log confirms the return
    // code independently.
    setenv("VNX_DIALOG_SCRIPT", "cancel", 1);
    for (const PromptCase &c : kPromptCases) {
        SCOPED_TRACE(c.name);
        // Restarts the count for this case, since DialogCalls reads the whole log.
        unlink(dialogLog.c_str());
        SQLHDBC dbc = Dbc();
        ConnectOut o = DriverConnect(dbc, c.in, 1024, c.mode, false, c.window ? SomeWindow() : nullptr);
        EXPECT_EQ(o.rc, c.prompts ? SQL_NO_DATA : SQL_SUCCESS);
        EXPECT_EQ(DialogCalls(), c.prompts ? 1u : 0u);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
}

// With nobody to answer (no terminal, no script), no mode asks: the
// connect goes on with what it was given.
TEST_F(Connecting, WithoutATerminalNothingAsks)
{
    // A script alone makes VnxLOGIN_CanPrompt say yes, so it has to be gone before the question
    // below means a terminal.
    unsetenv("VNX_DIALOG_SCRIPT");
    // With a real terminal the dialog would ask there and the test would wait for somebody to
    // type.
    if (VnxLOGIN_CanPrompt())
        GTEST_SKIP() << "this process has a terminal";
    for (const SQLUSMALLINT mode : {SQL_DRIVER_PROMPT, SQL_DRIVER_COMPLETE, SQL_DRIVER_COMPLETE_REQUIRED}) {
        for (const bool window : {false, true}) {
            SCOPED_TRACE(std::to_string(mode) + (window ? " with a window" : ""));
            unlink(dialogLog.c_str());
            SQLHDBC dbc = Dbc();
            // The string has no password, so the completing modes would have a reason to ask; it
            // is the lack of anyone to answer that stops them.
            ConnectOut o = DriverConnect(dbc, "DSN=conn_ds;UID=u", 1024, mode, false, window ? SomeWindow() : nullptr);
            EXPECT_EQ(o.rc, SQL_SUCCESS);
            EXPECT_EQ(DialogCalls(), 0u);
            EXPECT_EQ(fake().lastConnect().user, "u");
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
    }
}

TEST_F(Connecting, ACancelledOrFailedDialogChangesNothing)
{
    // The dialog library answers 0 for "cancel" and -1 for "fail"; the driver turns both into
    // SQL_NO_DATA.
    for (const char *script : {"cancel", "fail"}) {
        SCOPED_TRACE(script);
        setenv("VNX_DIALOG_SCRIPT", script, 1);
        SQLHDBC dbc = Dbc();
        Conn *conn = ConnOf(dbc);
        ConnectOut o = DriverConnect(dbc, "DSN=conn_ds;UID=u;PWD=secret", 1024, SQL_DRIVER_PROMPT);
        EXPECT_EQ(o.rc, SQL_NO_DATA);
        EXPECT_EQ(o.text, "");
        // No diagnostic record is posted either, so an application cannot tell a failed dialog
        // from a cancelled one.
        EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).rc, SQL_NO_DATA);
        EXPECT_EQ(conn->cn_state, kConnAllocated);
        // The user and password of the application's string are not left on the connection, and
        // the database layer was not called.
        EXPECT_EQ(conn->cn_uid, nullptr);
        EXPECT_EQ(conn->cn_pwd, nullptr);
        EXPECT_EQ(fake().connectCount(), 0u);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
}

TEST_F(Connecting, AConfirmedDialogsStringReplacesTheApplications)
{
    setenv("VNX_DIALOG_SCRIPT", "confirm:DSN=conn_ds;UID=dialoguser;PWD=dialogpw", 1);
    SQLHDBC dbc = Dbc();
    // No password is given, so completing asks. INGSERVER=lost does not occur in the confirmed
    // string; the empty database further down shows that the answer replaces the string and is not
    // merged into it. The fetch size still comes from the data source the answer names.
    ConnectOut o = DriverConnect(dbc, "DSN=conn_ds;UID=u;INGSERVER=lost", 1024, SQL_DRIVER_COMPLETE, false,
                                 SomeWindow());
    EXPECT_EQ(o.rc, SQL_SUCCESS);
    EXPECT_EQ(o.text, "DSN=conn_ds;UID=dialoguser;PWD=dialogpw;JET=FALSE;FBS=25");
    EXPECT_EQ(fake().lastConnect().user, "dialoguser");
    EXPECT_EQ(fake().lastConnect().password, "dialogpw");
    EXPECT_EQ(fake().lastConnect().database, "");
}

TEST_F(Connecting, TheDialogGetsTheDriverNameAndTheApplicationsStringWithoutSecrets)
{
    setenv("VNX_DIALOG_SCRIPT", "cancel", 1);
    SQLHDBC dbc = Dbc();
    DriverConnect(dbc, "DRIVER={Vnx Fake};UID=u;PWD=topsecret;ROLEPWD=r0le", 1024, SQL_DRIVER_PROMPT);
    DriverConnect(dbc, "DSN=conn_ds;PWD=topsecret", 1024, SQL_DRIVER_PROMPT);
    const std::string log = ReadFile(dialogLog);
    // The dialog is told the character form of the application's call, which in this test is that
    // of the build.
    const char form = kWide ? 'W' : 'A';
    EXPECT_NE(log.find(std::string("VnxLOGIN driver=[Vnx Fake] form=") + form +
                       " connStr=[DRIVER={Vnx Fake};UID=u;PWD=***;ROLEPWD=***] answer=cancel"),
              std::string::npos)
        << log;
    // The second string names no driver, so the dialog gets the one registered for the data source
    // conn_ds.
    EXPECT_NE(log.find(std::string("driver=[") + kAnsiDriverName + "]"), std::string::npos) << log;
    EXPECT_EQ(log.find("topsecret"), std::string::npos);
    EXPECT_EQ(log.find("r0le"), std::string::npos);
}

TEST_F(Connecting, NoLoginBoxReadsTheUserOfTheDataSource)
{
    SQLHDBC dbc = Dbc();
    // An empty user is normally passed on as it is; NoLoginBox in this data source makes the
    // driver fill it in from the UID entry.
    ASSERT_EQ(Connect(dbc, "conn_nlb", "", "pw"), SQL_SUCCESS);
    EXPECT_EQ(fake().lastConnect().user, "nlbuser");
    // The handle is used again, and a connected one would refuse the next connect with 08002.
    SQLDisconnect(dbc);
    // Without NLB, SQLConnect's empty user stays empty.
    ASSERT_EQ(Connect(dbc, "conn_ds", "", "pw"), SQL_SUCCESS);
    EXPECT_EQ(fake().lastConnect().user, "");
    SQLDisconnect(dbc);
    // NLB given in the string has the same effect as the entry, even though UID is present but
    // empty: the user becomes that of conn_ds.
    ASSERT_EQ(DriverConnect(dbc, "DSN=conn_ds;NLB=yes;UID=").rc, SQL_SUCCESS);
    EXPECT_EQ(fake().lastConnect().user, "dsuser");
}

// --- what reaches the database layer ---------------------------------------------

TEST_F(Connecting, SQLConnectHandsItsValuesOverUnchanged)
{
    const std::string password = "p;w d \"q\" 'x' ;PWD=other";
    // Were SQLConnect to put its arguments together into a connection string, this name would
    // split at each ';' and bring in an INITSQL and a second UID. The null initSqlFile below shows
    // that no such keyword was read.
    const std::string user = "bob;INITSQL=/tmp/evil.sql;UID=admin";
    SQLHDBC dbc = Dbc();
    ASSERT_EQ(Connect(dbc, "conn_ds", user, password), SQL_SUCCESS);
    const auto r = fake().lastConnect();
    EXPECT_EQ(r.user, user);
    EXPECT_EQ(r.password, password);
    EXPECT_EQ(r.dataSource, "conn_ds");
    EXPECT_EQ(PendingAgentOptions().initSqlFile, nullptr);
    SQLDisconnect(dbc);

    // A data-source name is a value too: it names a section, nothing more.
    ASSERT_EQ(Connect(dbc, "conn_ds;UID=admin;INGSERVER=other", "u", "p"), SQL_SUCCESS);
    EXPECT_EQ(fake().lastConnect().user, "u");
    EXPECT_EQ(fake().lastConnect().database, "");
    EXPECT_EQ(fake().lastConnect().dataSource, "conn_ds;UID=admin;INGSERVER=other");
}

TEST_F(Connecting, SecretsWithBlanksAndQuotesReachTheDatabaseLayerUnchanged)
{
    // Holds what could upset the splitting of an option string: a blank followed by something like
    // an option (-u), both kinds of quotes and a backslash. Each value has to come back as one
    // word.
    const std::string secret = "p -u admin \"it's\" \\x";
    SQLHDBC dbc = Dbc();
    ASSERT_EQ(DriverConnect(dbc, "UID=u;PWD=" + secret + ";DBMSPWD=" + secret +
                                     ";ROLENAME=role;ROLEPWD=" + secret + ";GROUP=" + secret)
                  .rc,
              SQL_SUCCESS);
    const auto r = fake().lastConnect();
    EXPECT_EQ(r.password, secret);
    // Three words are expected, one for each option, with role name and role password joined by
    // '/'. Their order, -G, -P, -R, is that of the option string and not of the keywords, where
    // GROUP comes last.
    EXPECT_EQ(Words(r.options), (std::vector<std::string>{"-G" + secret, "-P" + secret,
                                                         "-Rrole/" + secret}));
}

// --- what the connect applies -------------------------------------------------------

TEST_F(Connecting, TheConnectionTakesItsSettings)
{
    // An FBS of 0, empty or not a number falls back to 60. READONLY=Yes makes the connection
    // read-only while "1" and "on" do not; IV and IA are set by yes and by true in either case.
    // Sensitivity is 1 for high, 2 for dis (a short form is accepted) and 0 for an unknown word or
    // none.
    struct Case {
        const char *in;
        uint32_t fetchSize;
        bool readOnly;
        uint16_t catalogFlags;
        uint32_t sensitivity;
    } cases[] = {
        {"FBS=0;DYN_CURS_SENSITIVITY=dis", 60, false, 0, 2},
        {"FBS=;DYN_CURS_SENSITIVITY=high", 60, false, 0, 1},
        {"FBS=abc;DYN_CURS_SENSITIVITY=x", 60, false, 0, 0},
        {"FBS=25;READONLY=Yes;IV=yes", 25, true, kConnIncludeViews, 0},
        {"READONLY=1;IA=TRUE", 60, false, kConnIncludeAll, 0},
        {"READONLY=on;IV=true;IA=yes", 60, false, kConnIncludeViews | kConnIncludeAll, 0},
    };
    // One connection runs through all cases on purpose: the fourth sets the read-only and IV
    // flags, the fifth expects both gone, so every connect has to reset what the one before it
    // set.
    SQLHDBC dbc = Dbc();
    Conn *conn = ConnOf(dbc);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        ASSERT_EQ(DriverConnect(dbc, c.in).rc, SQL_SUCCESS);
        EXPECT_EQ(conn->cn_fetchSize, c.fetchSize);
        EXPECT_EQ((conn->cn_flags & kConnReadOnly) != 0, c.readOnly);
        EXPECT_EQ(conn->cn_flags & (kConnIncludeViews | kConnIncludeAll), c.catalogFlags);
        EXPECT_EQ(PendingAgentOptions().sensitivity, c.sensitivity);
        EXPECT_EQ(fake().lastConnect().readOnly, c.readOnly ? 1u : 0u);
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    }
}

TEST_F(Connecting, ThePendingOptionsForTheDatabaseLayer)
{
    SQLHDBC dbc = Dbc();
    ASSERT_EQ(DriverConnect(dbc, "JET=yes;NOAC=true;MAXROWS=12x;NRSSL=YES;RTRIMCHAR=yes;"
                                 "INITSQL=/etc/init.sql;SQLDBMSNAME=INGRES")
                  .rc,
              SQL_SUCCESS);
    // A reference to the pending options themselves and not a copy, so the checks after the second
    // connect see that connect's values through the same name.
    const AgentOptions &p = PendingAgentOptions();
    EXPECT_EQ(p.jet, 1u);
    EXPECT_EQ(p.noAutocommit, 1u);
    // MAXROWS is read up to the first character that is not a digit: "12x" gives 12.
    EXPECT_EQ(p.maxRows, 12u);
    EXPECT_EQ(p.noRowsetSizeLimit, 1u);
    EXPECT_EQ(p.trimTrailingBlanks, 1u);
    EXPECT_EQ(p.reserved, 0u);
    ASSERT_NE(p.initSqlFile, nullptr);
    EXPECT_STREQ(p.initSqlFile, "/etc/init.sql");
    ASSERT_NE(p.dbmsName, nullptr);
    EXPECT_STREQ(p.dbmsName, "INGRES");
    SQLDisconnect(dbc);

    // The second connect gives none of the earlier settings, and they are back at zero or null. An
    // empty INITSQL counts as not given: the pointer is null and not an empty string.
    ASSERT_EQ(DriverConnect(dbc, "INITSQL=").rc, SQL_SUCCESS);
    EXPECT_EQ(p.jet, 0u);
    EXPECT_EQ(p.maxRows, 0u);
    EXPECT_EQ(p.initSqlFile, nullptr);
    EXPECT_EQ(p.dbmsName, nullptr);
}

TEST_F(Connecting, StringsAndTheApplicationName)
{
    SQLHDBC dbc = Dbc();
    Conn *conn = ConnOf(dbc);
    ASSERT_EQ(DriverConnect(dbc, "DSN=conn_ds;UID=u;PWD=p;INGSERVER=node::db;GROUP=g").rc, SQL_SUCCESS);
    EXPECT_STREQ(conn->cn_dsn, "conn_ds");
    EXPECT_STREQ(conn->cn_uid, "u");
    EXPECT_STREQ(conn->cn_pwd, "p");
    EXPECT_STREQ(conn->cn_dbpath, "node::db");
    // Each option is written with a blank before it and its value in quotes, so options can simply
    // be appended to one another.
    EXPECT_STREQ(conn->cn_dbopts, " -G\"g\"");
    EXPECT_STREQ(conn->cn_appname, program_name());
    EXPECT_EQ(fake().lastConnect().application, program_name());
    EXPECT_EQ(fake().lastConnect().client, kWide ? std::string("W\x7F\x01\x01") : std::string());
    // Autocommit comes from the database layer's answer.
    EXPECT_NE(conn->cn_flags & kConnAutocommit, 0);
    SQLDisconnect(dbc);
    // Changes the capabilities the fake database layer reports, under which the next connect is
    // expected to come up with autocommit off.
    fake().setInfo(kInfoCapabilities, 0x349F);
    // The file does not exist and the connect succeeds all the same; with no DSN keyword the
    // data-source name stored on the connection is empty, not null.
    ASSERT_EQ(DriverConnect(dbc, "FILEDSN=/nonexistent.dsn").rc, SQL_SUCCESS);
    EXPECT_STREQ(conn->cn_dsn, "");
    EXPECT_EQ(conn->cn_flags & kConnAutocommit, 0);
}

TEST_F(Connecting, ConnectAndDisconnectAgain)
{
    SQLHDBC dbc = Dbc();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Connect(dbc, "conn_ds", "u", "p"), SQL_SUCCESS);
        EXPECT_EQ(ConnOf(dbc)->cn_state, kConnConnected);
        ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        EXPECT_EQ(ConnOf(dbc)->cn_state, kConnAllocated);
    }
    // Every round opens, disconnects and frees the server once, so all three counts are 3. A count
    // that falls behind would mean a session or server left over from a round.
    EXPECT_EQ(fake().connectCount(), 3u);
    EXPECT_EQ(fake().count("DRV_Disconnect"), 3u);
    EXPECT_EQ(fake().count("DRV_FreeServer"), 3u);
}

// --- the trace ---------------------------------------------------------------------

TEST_F(Connecting, NoSecretReachesTheTrace)
{
    const std::string text = TraceOf([&] {
        SQLHDBC dbc = Dbc();
        // PWD comes twice, the second time in braces around a ';'. Masking has to cover the whole
        // braced value: stopping at the ';' would put pw-five in the trace.
        EXPECT_EQ(DriverConnect(dbc, "DSN=conn_ds;UID=tracer;PWD=pw-one;ROLENAME=r;ROLEPWD=pw-two;"
                                     "DBMSPWD=pw-three;PWD={pw-four;pw-five}")
                      .rc,
                  SQL_SUCCESS);
        SQLDisconnect(dbc);
        EXPECT_EQ(Connect(dbc, "conn_ds", "tracer", "pw-six"), SQL_SUCCESS);
    });
    // Each password has its own text, so a failure names the one that got through, whether from
    // the string, the option string or SQLConnect's argument.
    for (const char *secret : {"pw-one", "pw-two", "pw-three", "pw-four", "pw-five", "pw-six"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
    EXPECT_NE(text.find("connStr=[DSN=conn_ds;UID=tracer;PWD=***;ROLENAME=r;ROLEPWD=***;DBMSPWD=***;"
                        "PWD=***]"),
              std::string::npos)
        << text;
    // The trace tells a value that was given from one that was not, and an empty value from none
    // at all (<null>); UID, INGSERVER and DRIVER are one example of each.
    EXPECT_NE(text.find("  key=[UID] data=[tracer] supplied=1"), std::string::npos);
    EXPECT_NE(text.find("  key=[INGSERVER] data=[] supplied=0"), std::string::npos);
    EXPECT_NE(text.find("  key=[DRIVER] data=[<null>] supplied=0"), std::string::npos);
    // For the password the trace has no key line, not even a masked one.
    EXPECT_EQ(text.find("key=[PWD]"), std::string::npos);
    // Within the option string the secrets alone are masked: the role name r stays readable in
    // front of its password.
    EXPECT_NE(text.find("cn_dbpath=[] cn_dbopts=[ -P\"***\" -R\"r/***\"] cn_readonly=0"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("cn_fetchSize=25 cn_dbhost=[] cn_svtype=[]"), std::string::npos);
    EXPECT_NE(text.find("DSN=conn_ds;UID=tracer;PWD=***"), std::string::npos);
    EXPECT_NE(text.find("cn_needbind=1"), std::string::npos);
    EXPECT_NE(text.find("autocommit=1"), std::string::npos);
}

// What the driver does not know is ignored, never silently: each keyword of
// the connection string and each entry of the data source that no keyword
// reads is named by its name (its value may be a secret) in the trace.  The
// application hears of the keywords, with 01S00 on a connect that succeeds
// as ODBC has it for SQLDriverConnect; of the entries only when the connect
// fails (a data source is shared configuration, written for other programs
// too).
TEST_F(Connecting, KeywordsAndEntriesThatAreNotTheDriversAreNamed)
{
    // Port and Sslpassword are the entries no keyword reads; UID and Description are known ones
    // and have to stay unnamed.
    SetDataSource({"conn_foreign", kAnsiDriverName,
                   {{"UID", "dsuser"}, {"Port", "5433"}, {"Sslpassword", "pw-entry"}, {"Description", "d"}}});
    std::vector<DiagRecord> driverConnect, connect;
    const std::string text = TraceOf([&] {
        SQLHDBC dbc = Dbc();
        EXPECT_EQ(DriverConnect(dbc, "DSN=conn_foreign;SERVER=db.example.com:5433;PORT=5433;Token={pw-key}").rc,
                  SQL_SUCCESS_WITH_INFO);
        // The records are read before SQLDisconnect, because the next ODBC call on a handle
        // discards those of the call before. The second is asked for to show that one record
        // covers all three keywords.
        for (SQLSMALLINT rec = 1; rec <= 2; ++rec)
            driverConnect.push_back(GetDiag(SQL_HANDLE_DBC, dbc, rec));
        SQLDisconnect(dbc);
        EXPECT_EQ(Connect(dbc, "conn_foreign", "u", "p"), SQL_SUCCESS);
        connect.push_back(GetDiag(SQL_HANDLE_DBC, dbc, 1));
    });
    for (const char *keyword : {"SERVER", "PORT", "Token"})
        EXPECT_NE(text.find(std::string("connection string keyword ") + keyword + " is not one of this driver's"),
                  std::string::npos)
            << keyword << "\n"
            << text;
    // The trace covers two connects to this data source, by SQLDriverConnect and by SQLConnect,
    // and each names the entry once, hence 2.
    for (const char *entry : {"Port", "Sslpassword"})
        EXPECT_EQ(Count(text, std::string("data source conn_foreign: entry ") + entry + " is not one of this driver's"),
                  2u)
            << entry << "\n"
            << text;
    for (const char *known : {"entry UID ", "entry Description ", "entry Driver ", "keyword DSN "})
        EXPECT_EQ(text.find(known), std::string::npos) << known;

    EXPECT_EQ(driverConnect[0].state, "01S00");
    EXPECT_EQ(driverConnect[0].message, "[Vornalex][ODBC][Driver]Invalid connection string attribute: the "
                                        "connection string's keywords SERVER, PORT, Token, not this driver's, ignored");
    EXPECT_EQ(driverConnect[1].rc, SQL_NO_DATA);
    // SQLConnect succeeds without any record: the foreign entries went to the trace alone.
    EXPECT_EQ(connect[0].rc, SQL_NO_DATA);
    // Names may appear, values may not: neither the keyword's nor the entry's value is found in
    // the trace or in the message.
    for (const char *secret : {"pw-key", "pw-entry"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        for (const DiagRecord &d : driverConnect)
            EXPECT_EQ(d.message.find(secret), std::string::npos) << secret;
    }
}

// A key after a password written without braces is likely the password's
// own rest, cut at a ';' of it: it is not named, the message says why.
TEST_F(Connecting, AKeyAfterABarePasswordIsNotNamed)
{
    SQLHDBC dbc = Dbc();
    // The string splits at each bare ';', so the password becomes "pa" and "ss-rest" looks like a
    // keyword. It is reported as "one after PWD". ROLEPWD has its value in braces, where a ';'
    // cuts nothing, so the key after it is taken as a real keyword and named: Other.
    EXPECT_EQ(DriverConnect(dbc, "DSN=conn_ds;PWD=pa;ss-rest=word;ROLEPWD={r;x};Other=1").rc, SQL_SUCCESS_WITH_INFO);
    const DiagRecord d = GetDiag(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(d.state, "01S00");
    EXPECT_EQ(d.message.find("ss-rest"), std::string::npos) << d.message;
    EXPECT_NE(d.message.find("keywords one after PWD (is a ';' of its value outside braces? PWD={...} keeps it), "
                             "Other, not"),
              std::string::npos)
        << d.message;
}

}  // namespace
}  // namespace vnxtest
