/*
 * Returns two directory paths fixed at compile time; each string is built once.
 */
#include "harness/build_paths.h"

namespace vnxtest {

const std::string &SourceDir()
{
    static const std::string dir = VNX_SOURCE_DIR;
    return dir;
}

const std::string &BinaryDir()
{
    static const std::string dir = VNX_BINARY_DIR;
    return dir;
}

}  // namespace vnxtest
