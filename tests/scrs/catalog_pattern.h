// Catalog search patterns as a fake catalog answers them: SQL LIKE with
// '\' escaping the next character.
#pragma once

#include <string_view>

namespace scrs_test {

inline bool Like(std::string_view text, std::string_view pattern)
{
    if (pattern.empty())
        return text.empty();
    if (pattern[0] == '%')
        return Like(text, pattern.substr(1)) || (!text.empty() && Like(text.substr(1), pattern));
    if (text.empty())
        return false;
    if (pattern[0] == '_')
        return Like(text.substr(1), pattern.substr(1));
    if (pattern[0] == '\\' && pattern.size() > 1)
        return text[0] == pattern[1] && Like(text.substr(1), pattern.substr(2));
    return text[0] == pattern[0] && Like(text.substr(1), pattern.substr(1));
}

}  // namespace scrs_test
