/*
 * Reads whole files, makes temporary directories and diverts file descriptor 2 into a file. Stop()
 * reads the captured text back through ReadFile, and the destructor calls it too, so leaving a
 * test early also restores the descriptor.
 */
#include "harness/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vnxtest {

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TempDir::TempDir(const std::string &prefix)
{
    std::string templ = "/tmp/" + prefix + ".XXXXXX";
    if (mkdtemp(templ.data()))
        path_ = templ;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

StandardErrorCapture::StandardErrorCapture()
{
    char templ[] = "/tmp/vnxstderr.XXXXXX";
    const int fd = mkstemp(templ);
    if (fd < 0) {
        failed_ = true;
        return;
    }
    path_ = templ;
    // Text still buffered in stderr belongs to the old target, so it goes out before the
    // descriptor changes.
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
}

StandardErrorCapture::~StandardErrorCapture() { Stop(); }

std::string StandardErrorCapture::Stop()
{
    if (failed_)
        return "(standard error could not be captured)";
    // The first Stop() sets saved_ to -1, so a later call, the destructor's included, returns an
    // empty string.
    if (saved_ < 0)
        return {};
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
    std::string text = ReadFile(path_);
    unlink(path_.c_str());
    return text;
}

}  // namespace vnxtest
