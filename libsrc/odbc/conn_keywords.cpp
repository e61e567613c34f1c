/*
 * Breaks a connection string into key and value pairs and keeps the values of known keys in an
 * option table. One walker does the splitting for both users: the loader, which looks each key up
 * and stores its value, and the trace formatter, which rebuilds the string with values masked.
 * Loading clears the table first, then splits, then fills, so values from an earlier string do not
 * survive.
 */
#include "odbc/conn_keywords.h"

#include "odbc/conn_secret.h"
#include "odbc/datasource.h"

#include <algorithm>
#include <limits>

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameNoCase(std::string_view a, std::string_view b)
{
    // The size test must come first: std::equal reads as many characters from b as a holds.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

bool IsSecret(ConnKey key)
{
    return std::find(kSecretConnKeys.begin(), kSecretConnKeys.end(), key) != kSecretConnKeys.end();
}

// Calls `pair(key, value)` for every pair of a connection string that has
// an "=", and `plain(text)` for the text of a pair without one.
template <class Pair, class Plain>
void WalkPairs(std::string_view connStr, Pair pair, Plain plain)
{
    // Splitting knows no quotes or braces. "A=1;;B" gives pair("A", "1"), plain("") and
    // plain("B"); an empty string gives one plain("").
    while (true) {
        const size_t end = connStr.find(';');
        const std::string_view item = connStr.substr(0, end);
        // Only the first "=" separates, so a value may itself contain "=".
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos)
            plain(item);
        else
            pair(item.substr(0, eq), item.substr(eq + 1));
        if (end == std::string_view::npos)
            break;
        connStr.remove_prefix(end + 1);
    }
}

}  // namespace

std::optional<ConnKey> ConnKeyFind(std::string_view key)
{
    // The index of the match becomes the key, so the table's order must follow the ConnKey values.
    for (size_t i = 0; i < ConnOptionTable.size(); ++i)
        if (SameNoCase(key, ConnOptionTable[i].keyword))
            return static_cast<ConnKey>(i);
    return std::nullopt;
}

bool ConnBoolean(std::string_view text) { return SameNoCase(text, "TRUE") || SameNoCase(text, "YES"); }

uint32_t ConnLeadingNumber(std::string_view text)
{
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        // Capping at each digit keeps the 64-bit product from overflowing: "4294967296" gives
        // 4294967295, "12ab" gives 12, and "-5" or empty text gives 0.
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'),
                                   std::numeric_limits<uint32_t>::max());
    }
    return static_cast<uint32_t>(value);
}

void ConnOptions::clear()
{
    for (Row &r : rows_) {
        if (r.value)
            WipeString(*r.value);
        r.value.reset();
        r.supplied = false;
    }
}

void ConnOptions::set(ConnKey key, std::string_view value, bool supplied)
{
    Row &r = row(key);
    // The old text is wiped before the new one is copied, so `value` must not view this row's own
    // string. A repeated key ends with its last value.
    if (r.value)
        WipeString(*r.value);
    r.value.emplace(value);
    r.supplied = supplied;
}

void ConnOptionsSplit(ConnOptions &table, std::string_view connStr)
{
    WalkPairs(
        connStr,
        [&](std::string_view key, std::string_view value) {
            if (auto k = ConnKeyFind(key))
                table.set(*k, value, true);
        },
        [](std::string_view) {});
}

void ConnOptionsLoad(ConnOptions &table, const char *connStr, char form)
{
    table.clear();
    // A null string leaves the table empty, without the fill step; an empty string still gets it.
    if (!connStr)
        return;
    ConnOptionsSplit(table, connStr);
    ConnOptionsFill(table, form);
}

std::string ConnStringForTrace(std::string_view connStr)
{
    std::string out;
    bool first = true;
    auto separate = [&] {
        if (!first)
            out += ';';
        first = false;
    };
    WalkPairs(
        connStr,
        [&](std::string_view key, std::string_view value) {
            separate();
            out.append(key).append("=");
            // A key the driver does not know may be the tail of a secret
            // that held a ";", so its value is hidden too.
            const auto k = ConnKeyFind(key);
            out.append(!k || IsSecret(*k) ? std::string_view("***") : value);
        },
        [&](std::string_view text) {
            separate();
            // An empty item adds only its separator, so "K=a;b;" with a secret K becomes
            // "K=***;***;".
            if (!text.empty())
                out.append("***");
        });
    return out;
}
