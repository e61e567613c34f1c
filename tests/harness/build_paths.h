// Where the checkout and the build tree are, for tests that run the
// checkout's scripts or write files beside the build.  Only the harness is
// compiled with them, so that a test program's objects do not depend on
// where the checkout lies (a compiler cache serves every clone).
#pragma once

#include <string>

namespace vnxtest {

const std::string &SourceDir();
const std::string &BinaryDir();

}  // namespace vnxtest
