// Connection strings (see connstr.h).

#include "util/connstr.h"

#include <cstring>

namespace {

constexpr const char* kSpecial = "[]{}(),;?*=!@";

bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

// Each call cuts one item off the front of rest_ and leaves what follows its ';' for the next
// call. done_ is set only when no ';' ended the item, which is why a trailing ';' still yields one
// last empty item.
bool ConnStrReader::next(ConnStrItem& item)
{
    if (done_) {
        return false;
    }
    // Clears the flags and views a reused item still holds from the previous call.
    item = ConnStrItem{};
    const std::string_view s = rest_;
    size_t end = s.find(';');
    const size_t eq = s.find('=');
    // An '=' beyond the first ';' belongs to a later item: "A;B=1" gives the key "A" without a
    // value.
    if (eq != std::string_view::npos && eq < end) {
        item.hasValue = true;
        item.key = s.substr(0, eq);
        // Blanks before an opening brace do not make the value plain: the
        // braces are what keeps a ';' inside them from ending the value.
        size_t start = eq + 1;
        // The test against end also rules out npos, when only blanks follow, and a brace that
        // belongs to a later item.
        if (const size_t brace = s.find_first_not_of(" \t\n\v\f\r", start); brace < end && s[brace] == '{')
            start = brace;
        if (start < s.size() && s[start] == '{') {
            // The value ends at the first '}' that is not doubled.
            item.braced = true;
            size_t i = start + 1;
            while (i < s.size() && !(s[i] == '}' && (i + 1 >= s.size() || s[i + 1] != '}'))) {
                i += s[i] == '}' ? 2 : 1;
            }
            item.value = s.substr(start + 1, i - start - 1);
            // The ';' found at the top may lie inside the braces, so the search restarts after the
            // closing one: in "P={a;b};Q=1" end moves from 4 to 7.
            end = i < s.size() ? s.find(';', i + 1) : std::string_view::npos;
        } else {
            item.value = s.substr(start, end == std::string_view::npos ? end : end - start);
        }
    } else {
        item.key = s.substr(0, end);
    }
    item.text = s.substr(0, end);
    if (end == std::string_view::npos) {
        done_ = true;
        rest_ = {};
    } else {
        rest_ = s.substr(end + 1);
    }
    return true;
}

void connstr_decode(const ConnStrItem& item, std::string& out)
{
    out.clear();
    out.reserve(item.value.size());
    if (!item.braced) {
        out.append(item.value);
        return;
    }
    for (size_t i = 0; i < item.value.size(); ++i) {
        out += item.value[i];
        if (item.value[i] == '}' && i + 1 < item.value.size() && item.value[i + 1] == '}') {
            ++i;
        }
    }
}

bool connstr_needs_braces(std::string_view value)
{
    for (char c : value) {
        // strchr also matches the terminator of kSpecial, so a NUL in the value has to be ruled
        // out first.
        if (is_space(c) || (c != '\0' && std::strchr(kSpecial, c) != nullptr)) {
            return true;
        }
    }
    return false;
}

void connstr_append_value(std::string& out, std::string_view value, ConnStrQuote quote)
{
    if (quote == ConnStrQuote::WhenNeeded && !connstr_needs_braces(value)) {
        out.append(value);
        return;
    }
    out += '{';
    for (char c : value) {
        out += c;
        if (c == '}') {
            out += '}';
        }
    }
    out += '}';
}

void connstr_append_pair(std::string& out, std::string_view key, std::string_view value, ConnStrQuote quote)
{
    if (!out.empty() && out.back() != ';') {
        out += ';';
    }
    out.append(key);
    out += '=';
    connstr_append_value(out, value, quote);
}
