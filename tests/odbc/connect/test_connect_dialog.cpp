// The login dialog library on its own: the scripted answers, the call log,
// cancelling without a terminal, and the terminal prompt (on a
// pseudo-terminal) that never echoes the password.
#include "dialog/vnxdialog.h"
#include "harness/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using vnxtest::ReadFile;

struct Answer {
    int rc;
    std::string result;
};

Answer Login(const char *connStr, char form = 'A', const char *driver = "Drv")
{
    char *result = nullptr;
    Answer a{VnxLOGIN(nullptr, driver, connStr, &result, form), result ? result : ""};
    VnxLOGIN_Free(result);
    return a;
}

class Dialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.path().empty());
        setenv("VNX_DIALOG_LOG", log.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("VNX_DIALOG_SCRIPT");
        unsetenv("VNX_DIALOG_LOG");
    }
    vnxtest::TempDir dir{"vnxdialog"};
    const std::string log = dir.path() + "/calls.log";
};

TEST_F(Dialog, ScriptedAnswers)
{
    struct Case {
        const char *script;
        int rc;
        const char *result;
    } cases[] = {
        {"confirm:DSN=x;UID=u;PWD=p", 1, "DSN=x;UID=u;PWD=p"},
        {"confirm", 1, "DSN=in;UID=me"},
        {"confirm:", 1, ""},
        {"cancel", 0, ""},
        {"fail", -1, ""},
        {"anything else", -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        setenv("VNX_DIALOG_SCRIPT", c.script, 1);
        EXPECT_EQ(VnxLOGIN_CanPrompt(), 1);  // the script answers
        Answer a = Login("DSN=in;UID=me");
        EXPECT_EQ(a.rc, c.rc);
        EXPECT_EQ(a.result, c.result);
    }
    char *result = reinterpret_cast<char *>(0x1);
    EXPECT_EQ(VnxLOGIN(nullptr, "d", "x", nullptr, 'A'), -1);
    setenv("VNX_DIALOG_SCRIPT", "cancel", 1);
    EXPECT_EQ(VnxLOGIN(nullptr, nullptr, nullptr, &result, 'W'), 0);
    EXPECT_EQ(result, nullptr);
    VnxLOGIN_Free(nullptr);
}

TEST_F(Dialog, EveryCallIsLoggedWithoutItsSecrets)
{
    setenv("VNX_DIALOG_SCRIPT", "confirm:UID=u;PWD=hidden-result", 1);
    Login("DSN={d;x};UID=u;PWD=pw-one;RolePwd=pw-two;dbmspwd=pw-three;PWD={a;pw-four}}=x};"
          "Password={pw;five};DBMS_PWD=pw-six;junk",
          'W', "My Driver");
    setenv("VNX_DIALOG_SCRIPT", "cancel", 1);
    Login("", 'A', "");
    const std::string text = ReadFile(log);
    EXPECT_EQ(text,
              "VnxLOGIN driver=[My Driver] form=W connStr=[DSN={d;x};UID=u;PWD=***;RolePwd=***;"
              "dbmspwd=***;PWD=***;Password=***;DBMS_PWD=***;***] answer=confirm\n"
              "VnxLOGIN driver=[] form=A connStr=[] answer=cancel\n");
}

// Runs `body` in a child process of its own session, which has no
// controlling terminal whatever the test runner has; the child's exit
// status is returned.
template <class Body>
int InNewSession(Body body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST_F(Dialog, WithoutATerminalItCancelsAtOnce)
{
    unsetenv("VNX_DIALOG_SCRIPT");
    const auto start = std::chrono::steady_clock::now();
    const int rc = InNewSession([] {
        if (VnxLOGIN_CanPrompt())
            return 2;
        char *result = nullptr;
        const int answer = VnxLOGIN(nullptr, "d", "DSN=x", &result, 'A');
        VnxLOGIN_Free(result);
        return answer == 0 && result == nullptr ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(ReadFile(log).find("answer=cancel"), std::string::npos);
}

// Reads what the child writes to the terminal until `marker` appears (or
// the child ends, or a time limit passes).
std::string ReadUntil(int fd, const std::string &marker, std::string &all)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (all.find(marker) == std::string::npos && std::chrono::steady_clock::now() < limit) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        all.append(buf, static_cast<size_t>(n));
    }
    return all;
}

TEST_F(Dialog, OnATerminalItAsksForWhatIsMissingAndNeverEchoesThePassword)
{
    unsetenv("VNX_DIALOG_SCRIPT");
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipeFds[0]);
        if (!VnxLOGIN_CanPrompt()) {
            ssize_t ignored = write(pipeFds[1], "no terminal", 11);
            (void)ignored;
            _exit(0);
        }
        char *result = nullptr;
        const int answer = VnxLOGIN(nullptr, "Drv", "DSN=x;PWD=", &result, 'A');
        const std::string out = std::to_string(answer) + "|" + (result ? result : "");
        ssize_t ignored = write(pipeFds[1], out.data(), out.size());
        (void)ignored;
        VnxLOGIN_Free(result);
        _exit(0);
    }
    close(pipeFds[1]);
    std::string screen;
    ReadUntil(master, "User: ", screen);
    ASSERT_NE(screen.find("User: "), std::string::npos) << screen;
    ASSERT_EQ(write(master, "bob\n", 4), 4);
    ReadUntil(master, "Password: ", screen);
    ASSERT_NE(screen.find("Password: "), std::string::npos) << screen;
    // A ';' or '}' in the answer must not end the password or add a keyword.
    ASSERT_EQ(write(master, "s3cr\xc3\xa9t;x}\n", 11), 11);
    // The child's answer, or nothing if it is still waiting after a while
    // (then it is stopped, so that a fault fails the test instead of hanging it).
    std::string reply;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (char buf[256]; std::chrono::steady_clock::now() < limit;) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = read(pipeFds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        reply.append(buf, static_cast<size_t>(n));
    }
    ReadUntil(master, "\n\n", screen);  // whatever else reached the terminal
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(pipeFds[0]);
    close(master);
    // The user name is echoed, the password is not; the ANSI form gets the
    // typed UTF-8 in the code page, in braces since it holds a ';'.
    EXPECT_EQ(reply, "1|DSN=x;PWD=;UID=bob;PWD={s3cr\xe9t;x}}}");
    EXPECT_NE(screen.find("bob"), std::string::npos);
    EXPECT_EQ(screen.find("s3cr"), std::string::npos) << screen;
}

}  // namespace
