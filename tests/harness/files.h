// Small file helpers for tests.
#pragma once

#include <string>

namespace vnxtest {

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string &path);

// A directory of its own under /tmp, removed with all it holds when the
// object goes.  The path is empty when the directory could not be made.
class TempDir {
public:
    explicit TempDir(const std::string &prefix = "vnxtest");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Sends what the process writes to its standard error (file descriptor 2)
// into a file of its own from construction until Stop(), which gives it
// back and returns what was written (a note when the capture could not
// be set up, so that a check for silence cannot pass by accident).
class StandardErrorCapture {
public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture &) = delete;
    StandardErrorCapture &operator=(const StandardErrorCapture &) = delete;

    std::string Stop();

private:
    int saved_ = -1;
    bool failed_ = false;
    std::string path_;
};

}  // namespace vnxtest
