#include "harness/files.h"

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

}  // namespace vnxtest
