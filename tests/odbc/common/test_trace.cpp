// Trace files: names, permissions, the lines of a call, secrets, and the
// life of the ODBC and XA streams.
#include "../core_fixture.h"
#include "odbc/dispatch/startup.h"
#include "odbc/common/trace.h"
#include "util/log.h"
#include "harness/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vnxtest {
namespace {

// Gives upper-case hex with no prefix or leading zeros, the form in which the ODBC trace prints
// thread ids, handles and addresses, so the tests can build expected lines from live values:
// 0x20033 becomes "20033".
std::string Hex(unsigned long v)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%lX", v);
    return buf;
}

class TraceFiles : public CoreTest {
protected:
    // Checks that no trace is already open, because a stream left over from elsewhere would make
    // the later TraceOn checks meaningless.
    void SetUp() override
    {
        CoreTest::SetUp();
        ASSERT_FALSE(TraceOn()) << "the process already traces";
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        // Many tests have closed a stream themselves by now, so closing must also work on one that
        // is not open. The variable is cleared so that the next test does not inherit this test's
        // file name.
        DebugFileClose(TraceKind::Xa);
        DebugFileClose(TraceKind::Odbc);
        unsetenv("VNX_DEBUGFILE");
        CoreTest::TearDown();
    }
    // Returns the requested path whether or not the open succeeded, so callers check TraceOn
    // themselves. The variable stays set, which lets a later DebugFileOpen(TraceKind::Xa) derive
    // its own name from the same value.
    std::string Open(const std::string &name)
    {
        setenv("VNX_DEBUGFILE", (dir + "/" + name).c_str(), 1);
        DebugFileOpen(TraceKind::Odbc);
        return dir + "/" + name;
    }
    TempDir tmp_{"vnxtrace"};
    // Initialised from tmp_, so it must stay declared after it: members are initialised in
    // declaration order.
    const std::string dir = tmp_.path();
};

TEST(TraceFileName, ExpandsMacros)
{
    const std::string pid = std::to_string(getpid());
    EXPECT_EQ(TraceFileName("c:\\t\\odbc_$P.log", TraceKind::Odbc), "c:\\t\\odbc_" + pid + ".log");
    // The macro letter works in either case, and the suffix of the stream kind goes after the
    // whole expanded name, behind any extension.
    EXPECT_EQ(TraceFileName("c:\\t\\odbc_$p.log", TraceKind::Xa), "c:\\t\\odbc_" + pid + ".log-xa");
    EXPECT_EQ(TraceFileName("a$$b", TraceKind::Odbc), "a$b");
    // An unknown macro vanishes together with its letter, and a lone dollar sign at the end is
    // dropped.
    EXPECT_EQ(TraceFileName("a$Xb", TraceKind::Odbc), "ab");
    EXPECT_EQ(TraceFileName("x$", TraceKind::Odbc), "x");
    EXPECT_EQ(TraceFileName("t", TraceKind::Tpl), "t-tpl");
    // Eight date digits, a hyphen and six time digits make 15 characters.
    EXPECT_EQ(TraceFileName("$T", TraceKind::Odbc).size(), 15u);  // YYYYmmdd-HHMMSS
}

TEST_F(TraceFiles, ACallIsTracedOnEntryWithItsArgumentsAndOnExit)
{
    const std::string path = Open("odbc.log");
    ASSERT_TRUE(TraceOn());
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Env(3);
    SQLINTEGER version = 0;
    SQLGetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr);
    // Closing comes before reading because the "finished on" and "normal end" lines checked below
    // end the file.
    DebugFileClose(TraceKind::Odbc);
    EXPECT_FALSE(TraceOn());

    const std::string text = ReadFile(path);
    const std::string tid = Hex(TraceThreadId());
    const std::string env = Hex(HandleFromOdbc(env_));
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind("** Vornalex ODBC Trace file for ", 0), 0u) << text;
    EXPECT_NE(text.find("** started on "), std::string::npos);
    EXPECT_NE(text.find("\n[" + tid + "] SQLAllocHandle\nhandleType=1\n[" + tid +
                        "] SQLAllocHandle: returning SQL_SUCCESS\n"),
              std::string::npos)
        << text;
    char args[128];
    // SQL_ATTR_ODBC_VERSION is 200, and ValuePtr is traced as the address of the variable, not its
    // content, so the expected text has to be built at run time.
    snprintf(args, sizeof args, "Attribute=200 ValuePtr=%lX BufferLength=0, StringLengthPtr=0",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&version)));
    EXPECT_NE(text.find("\n\n[" + tid + "] SQLGetEnvAttr hEnv=" + env + "\n" + args + "\n[" + tid +
                        "] SQLGetEnvAttr: returning SQL_SUCCESS\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n** finished on "), std::string::npos);
    EXPECT_NE(text.find("** normal end **\n"), std::string::npos);
}

TEST_F(TraceFiles, InvalidHandlesAndErrorsAreTracedToo)
{
    const std::string path = Open("odbc.log");
    EXPECT_EQ(SQLDisconnect(HandleToOdbc(0x00020033)), SQL_INVALID_HANDLE);
    Env(3);
    SQLHDBC dbc = Dbc();
    // Sets the error directly on the connection, so GetDiag has something to report without a
    // failing call first. Number 22 must appear in the trace as "Function sequence error".
    ConnOf(dbc)->cn_error = 22;
    GetDiag(SQL_HANDLE_DBC, dbc);
    DebugFileClose(TraceKind::Odbc);
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("SQLDisconnect hDbc=20033\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SQLDisconnect: returning SQL_INVALID_HANDLE\n"), std::string::npos);
    EXPECT_NE(text.find("returning [Vornalex][ODBC][Driver]Function sequence error\n"),
              std::string::npos);
    EXPECT_NE(text.find("SQLGetDiagRec: returning SQL_SUCCESS\n"), std::string::npos);
}

TEST_F(TraceFiles, PasswordsNeverReachTheTrace)
{
    const std::string path = Open("odbc.log");
    Env(3);
    SQLHDBC dbc = Dbc();
    SQLCHAR dsn[] = "mydsn", uid[] = "me", pwd[] = "s3cr3t-pw";
    EXPECT_EQ(SQLConnect(dbc, dsn, SQL_NTS, uid, SQL_NTS, pwd, SQL_NTS), SQL_ERROR);
    // This password contains "s3cr3t" just as the narrow one does, so the single search below
    // covers both calls.
    SQLWCHAR wpwd[] = {'w', 's', '3', 'c', 'r', '3', 't', 0};
    EXPECT_EQ(SQLConnectW(dbc, nullptr, 0, nullptr, 0, wpwd, SQL_NTS), SQL_ERROR);
    DebugFileClose(TraceKind::Odbc);
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("szAuthStr=*** cbAuthStr=-3"), std::string::npos) << text;
    EXPECT_NE(text.find("SQLConnectW hDbc="), std::string::npos);
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
    // The address of the password must not appear either, although other pointer arguments are
    // traced as hex.
    EXPECT_EQ(text.find(Hex(reinterpret_cast<uintptr_t>(pwd))), std::string::npos);
}

TEST_F(TraceFiles, LongArgumentListsAreCutNotOverrun)
{
    const std::string path = Open("odbc.log");
    Env(3);
    SQLHDBC dbc = Connected();
    SQLHSTMT stmt = Statement(dbc);
    // Eight-character names, terminated as SQL_NTS (-3) requires.
    std::vector<SQLCHAR> name(9, 'n');
    name.back() = '\0';
    SQLForeignKeys(stmt, name.data(), -3, name.data(), -3, name.data(), -3, name.data(), -3,
                   name.data(), -3, name.data(), -3);
    DebugFileClose(TraceKind::Odbc);
    std::istringstream lines(ReadFile(path));
    std::string line, args;
    // prev holds the line before the current one, so args ends up as the line after the entry
    // line, which is where the arguments are written.
    for (std::string prev; std::getline(lines, line); prev = line)
        if (prev.find("SQLForeignKeys hStmt=") != std::string::npos)
            args = line;
    ASSERT_FALSE(args.empty());
    // The start of the list survives, so the cut takes its tail.
    EXPECT_EQ(args.rfind("szPkCatalogName=", 0), 0u);
    // The formatted list is cut at 250 bytes with its line breaks.
    EXPECT_LT(args.size(), 250u);
}

TEST_F(TraceFiles, TheXaTraceHasItsOwnFileAndOutlivesTheOdbcTrace)
{
    const std::string path = Open("both.log");
    DebugFileOpen(TraceKind::Xa);
    // A non-zero first argument puts the thread id in front of the line, while 0 writes the text
    // alone. The id is decimal here, unlike the hex of the ODBC trace.
    XaLog(1, "xa line %d", 7);
    XaLog(0, "bare");
    DebugFileClose(TraceKind::Odbc);
    // With the ODBC stream closed, the open XA stream alone keeps the level at 2; it falls to 0
    // once both are closed.
    EXPECT_EQ(TraceLevel(), 2u);
    XaLog(0, "still open");
    DebugFileClose(TraceKind::Xa);
    EXPECT_EQ(TraceLevel(), 0u);

    const std::string xa = ReadFile(path + "-xa");
    EXPECT_EQ(xa.rfind("** Vornalex XA Trace File **\n** started on ", 0), 0u) << xa;
    EXPECT_NE(xa.find("\n[" + std::to_string(TraceThreadId()) + "] xa line 7\nbare\nstill open\n"),
              std::string::npos)
        << xa;
    struct stat st{};
    ASSERT_EQ(stat((path + "-xa").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TraceFiles, StartUpGivesTheLoggerItsDestinationInTheTrace)
{
    // Must be set before LibraryAttach, which opens the trace itself. It is unset straight
    // afterwards so that the second attach below does not open the file again.
    setenv("VNX_DEBUGFILE", (dir + "/attach.log").c_str(), 1);
    ASSERT_EQ(LibraryAttach(nullptr), 1);
    unsetenv("VNX_DEBUGFILE");
    EXPECT_TRUE(TraceOn());
    log_printf(LOG_LEVEL_ERROR, "module", 12, "logged %d", 5);
    LibraryDetach();
    EXPECT_FALSE(TraceOn());
    EXPECT_FALSE(CoreInitialised());
    ASSERT_EQ(LibraryAttach(nullptr), 1);  // back to the state the tests run in

    const std::string text = ReadFile(dir + "/attach.log");
    EXPECT_NE(text.find(" logged 5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("** normal end **"), std::string::npos);
}

// A trace name is often a well-known path in a shared directory: what
// someone planted there is never written through, and a file left from
// earlier is narrowed to its owner.
TEST_F(TraceFiles, ALinkAtTheNameIsNotFollowedAndAnOldFileIsNarrowed)
{
    const std::string target = dir + "/precious";
    { std::ofstream(target) << "keep me"; }
    chmod(target.c_str(), 0644);
    const std::string name = dir + "/linked.log";
    ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
    // The XA stream adds "-xa" to the name, so it needs a link of its own to be tested.
    ASSERT_EQ(symlink(target.c_str(), (name + "-xa").c_str()), 0);
    Open("linked.log");
    DebugFileOpen(TraceKind::Xa);
    EXPECT_FALSE(TraceOn());
    EXPECT_EQ(ReadFile(target), "keep me");

    for (const std::string &path : {dir + "/old.log", dir + "/old.log-xa"}) {
        std::ofstream(path) << "earlier run";
        // Sets the mode explicitly so that the starting permissions do not depend on the umask.
        chmod(path.c_str(), 0644);
    }
    Open("old.log");
    DebugFileOpen(TraceKind::Xa);
    ASSERT_TRUE(TraceOn());
    // Both streams are still open here, so the narrowing and the removal of the old content must
    // happen on opening, not on closing.
    for (const std::string &path : {dir + "/old.log", dir + "/old.log-xa"}) {
        struct stat st{};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
        EXPECT_EQ(ReadFile(path).find("earlier run"), std::string::npos) << path;
    }
}

TEST_F(TraceFiles, AnUnwritableNameLeavesTheTraceOff)
{
    Open("no/such/dir/odbc.log");
    EXPECT_FALSE(TraceOn());
    // With no variable set there is no name to open, and the trace must stay off just as it does
    // for a missing directory.
    unsetenv("VNX_DEBUGFILE");
    DebugFileOpen(TraceKind::Odbc);
    EXPECT_FALSE(TraceOn());
}

}  // namespace
}  // namespace vnxtest
