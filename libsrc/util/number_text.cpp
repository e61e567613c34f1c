// Reading a numeric literal (see number_text.h).

#include "util/number_text.h"

#include <algorithm>

namespace {

// Splits a numeric literal into views of its parts, then works out where its significant digits
// stand relative to the point. ReadNumberText moves one index through the trimmed text, and
// PlaceDigits takes the parts it filled. Fields are set just for parts that are present, so n must
// come in freshly initialised.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ReadNumberText(std::string_view s, NumberText &n)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        n.negative = s.front() == '-';
        s.remove_prefix(1);
    }
    n.unsigned_ = s;
    size_t i = 0;
    while (i < s.size() && IsDigit(s[i]))
        ++i;
    n.whole = s.substr(0, i);
    if (i < s.size() && s[i] == '.') {
        const size_t from = ++i;
        while (i < s.size() && IsDigit(s[i]))
            ++i;
        n.fraction = s.substr(from, i - from);
    }
    // "5." and ".5" pass, while "." and a lone sign fail here.
    if (n.whole.empty() && n.fraction.empty())
        return false;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        n.exponent = true;
        if (++i < s.size() && (s[i] == '+' || s[i] == '-'))
            n.negativeExponent = s[i++] == '-';
        const size_t from = i;
        while (i < s.size() && IsDigit(s[i]))
            ++i;
        if (i == from)
            return false;
        n.exponentDigits = s.substr(from, i - from);
    }
    return i == s.size();
}

PlacedDigits PlaceDigits(const NumberText &n)
{
    const std::string digits = std::string(n.whole) + std::string(n.fraction);
    long whole = static_cast<long>(n.whole.size());
    if (n.exponent) {
        long exponent = 0;
        // The cap keeps a very long exponent from overflowing the sum.
        for (const char c : n.exponentDigits)
            exponent = std::min(exponent * 10 + (c - '0'), 100000L);
        whole += n.negativeExponent ? -exponent : exponent;
    }
    // For all zeros the search gives npos, and the minimum turns that into an empty digit string.
    const size_t lead = std::min(digits.find_first_not_of('0'), digits.size());
    // "0.05E3" gives digits "005", whole 1 + 3 = 4 and lead 2, hence "5" with 2, which reads as
    // 50.
    return {digits.substr(lead), whole - static_cast<long>(lead)};
}
