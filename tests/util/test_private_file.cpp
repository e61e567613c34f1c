// Files private to their owner: what is planted at the name decides whether
// the file is used, and a used file ends up with mode 0600.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "harness/files.h"
#include "util/log.h"
#include "util/private_file.h"

namespace {

using vnxtest::ReadFile;

// Checks how opening a private file treats whatever already stands at its name, inside a temporary
// directory made for each test. SetUp creates a second file, the target, which the planted links
// point to and which must keep its contents when the open is refused. Mode() uses lstat, so a link
// is reported as itself and not as the file behind it.
void Write(const std::string& path, const std::string& text, mode_t mode)
{
    // The temporary stream closes at the end of this statement, so the text is written before the
    // mode changes. Setting the mode explicitly makes it independent of the umask.
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

mode_t Mode(const std::string& path)
{
    struct stat st {};
    // A failed lstat gives 0, which matches none of the modes the tests expect.
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class PrivateFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        Write(target, "keep me", 0644);
    }

    // Must stay ahead of the two paths: members are initialised in declaration order, and both
    // call dir_.path().
    vnxtest::TempDir dir_{"vnxprivate"};
    const std::string name = dir_.path() + "/trace.log";
    const std::string target = dir_.path() + "/precious";
};

TEST_F(PrivateFile, WhatIsPlantedAtTheNameIsNeverWrittenThrough)
{
    struct Case {
        const char* planted;
        // A failing ASSERT inside one of these functions leaves that function alone, not the test.
        std::function<void(const std::string& name, const std::string& target)> plant;
    } cases[] = {
        {"symbolic link", [](auto& n, auto& t) { ASSERT_EQ(symlink(t.c_str(), n.c_str()), 0); }},
        {"dangling link", [](auto& n, auto& t) { ASSERT_EQ(symlink((t + ".new").c_str(), n.c_str()), 0); }},
        {"hard link", [](auto& n, auto& t) { ASSERT_EQ(link(t.c_str(), n.c_str()), 0); }},
        {"fifo", [](auto& n, auto&) { ASSERT_EQ(mkfifo(n.c_str(), 0600), 0); }},
        {"directory", [](auto& n, auto&) { ASSERT_EQ(mkdir(n.c_str(), 0700), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planted);
        c.plant(name, target);
        // Both modes are tried, since truncating and appending would each damage the target in its
        // own way.
        for (bool append : {false, true}) {
            EXPECT_EQ(private_file_open(name.c_str(), append), -1);
        }
        EXPECT_EQ(ReadFile(target), "keep me");
        EXPECT_EQ(Mode(target), 0644u);
        // Opening through the dangling link with creation allowed would have made this file.
        EXPECT_NE(access((target + ".new").c_str(), F_OK), 0);
        // Removes a link without touching its target, and frees the name for the next case.
        std::filesystem::remove_all(name);
    }
}

TEST_F(PrivateFile, ANewFileIsTheOwnersAndAnOldOneIsNarrowed)
{
    int fd = private_file_open(name.c_str(), false);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Mode(name), 0600u);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    // The descriptor handed back must block as usual, whatever was used while opening.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    close(fd);

    Write(name, "old", 0664);
    fd = private_file_open(name.c_str(), true);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "+new", 4), 4);
    close(fd);
    EXPECT_EQ(Mode(name), 0600u);
    EXPECT_EQ(ReadFile(name), "old+new");

    // Widened again so that the truncating open has to narrow the mode too, not just the appending
    // one.
    chmod(name.c_str(), 0644);
    fd = private_file_open(name.c_str(), false);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(Mode(name), 0600u);
    EXPECT_EQ(ReadFile(name), "");
}

TEST_F(PrivateFile, AFileOfAnotherUserIsRefused)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    Write(name, "theirs", 0666);
    // Everyone may write to this file, so its mode gives no ground for refusal; ownership does.
    // The checks below also show that a refused file keeps its text and mode.
    ASSERT_EQ(chown(name.c_str(), 65534, 65534), 0);
    EXPECT_EQ(private_file_open(name.c_str(), false), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(ReadFile(name), "theirs");
    EXPECT_EQ(Mode(name), 0666u);
}

TEST_F(PrivateFile, TheLoggersFileDestinationIsPrivateToo)
{
    ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
    EXPECT_EQ(log_open_file(name.c_str(), LOG_LEVEL_DEBUG, LOG_ALL_CATEGORIES, 0), nullptr);
    EXPECT_EQ(ReadFile(target), "keep me");
}

}  // namespace
