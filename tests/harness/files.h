// Small file helpers for tests.
#pragma once

#include <string>

namespace vnxtest {

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string &path);

}  // namespace vnxtest
