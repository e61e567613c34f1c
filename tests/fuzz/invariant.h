// How the fuzz targets report a broken invariant: the invariant, the input
// and the output that broke it on stderr, then abort, which libFuzzer
// records as a crash with the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

[[noreturn]] inline void Broken(const char *what, std::string_view input, std::string_view output)
{
    std::fprintf(stderr, "invariant broken: %s\ninput:  [%.*s]\noutput: [%.*s]\n", what,
                 static_cast<int>(input.size()), input.data(), static_cast<int>(output.size()),
                 output.data());
    std::abort();
}

inline void Require(bool holds, const char *what, std::string_view input, std::string_view output = {})
{
    if (!holds)
        Broken(what, input, output);
}

}  // namespace fuzz
