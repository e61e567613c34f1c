#include "odbc/connect/conn_keywords.h"

#include "odbc/common/trace.h"
#include "odbc/connect/conn_secret.h"
#include "odbc/connect/datasource.h"
#include "util/connstr.h"
#include "util/strutil.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::string_view kHidden = "***";
constexpr size_t kUnknownNamesKept = 8;
constexpr size_t kUnknownNameLength = 64;

bool IsSecret(ConnKey key)
{
    return std::find(kSecretConnKeys.begin(), kSecretConnKeys.end(), key) != kSecretConnKeys.end();
}

}  // namespace

std::optional<ConnKey> ConnKeyFind(std::string_view key)
{
    for (size_t i = 0; i < ConnOptionTable.size(); ++i)
        if (str_equal_nocase(key, ConnOptionTable[i].keyword))
            return static_cast<ConnKey>(i);
    return std::nullopt;
}

bool ConnBoolean(std::string_view text)
{
    return str_equal_nocase(text, "TRUE") || str_equal_nocase(text, "YES");
}

uint32_t ConnLeadingNumber(std::string_view text)
{
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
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
    for (auto &names : unknown_)
        names.clear();
}

void ConnOptions::noteUnknown(ConnUnknown where, std::string_view name)
{
    auto &names = unknown_[static_cast<size_t>(where)];
    // Bounded: a message names a few.
    if (names.size() >= kUnknownNamesKept)
        return;
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.emplace_back(name);
}

void ConnOptions::set(ConnKey key, std::string_view value, bool supplied)
{
    Row &r = row(key);
    if (r.value)
        WipeString(*r.value);
    r.value.emplace(value);
    r.supplied = supplied;
}

void ConnOptionsSplit(ConnOptions &table, std::string_view connStr)
{
    ConnStrReader reader(connStr);
    SecretString value;
    // The secret keyword whose value was written without braces, while no
    // other keyword has followed it.
    const ConnOption *bareSecret = nullptr;
    for (ConnStrItem item; reader.next(item);) {
        if (!item.hasValue)
            continue;
        if (auto k = ConnKeyFind(item.key)) {
            value.wipe();  // the last value, before its buffer may be given back
            connstr_decode(item, value.str());
            table.set(*k, value.str(), true);
            bareSecret = IsSecret(*k) && !item.braced ? &ConnOptionOf(*k) : nullptr;
            continue;
        }
        // Never silently: a keyword of another driver (SERVER, PORT), or a
        // misspelt one, changes nothing here.  Its value is not named, it may
        // be a secret, and neither is a key that may be a piece of one.
        std::string name(item.key.substr(0, kUnknownNameLength));
        if (bareSecret) {
            // Likely the rest of that secret, cut at a ';' of its own.
            const std::string secret(bareSecret->keyword);
            name = "one after " + secret + " (is a ';' of its value outside braces? " + secret + "={...} keeps it)";
        }
        bareSecret = nullptr;
        table.noteUnknown(ConnUnknown::Keyword, name);
        if (TraceOn())
            DebugLog("connection string keyword %.*s is not one of this driver's; ignored",
                     static_cast<int>(std::min<size_t>(name.size(), 96)), name.data());
    }
}

void ConnOptionsLoad(ConnOptions &table, const char *connStr, char form)
{
    table.clear();
    if (!connStr)
        return;
    ConnOptionsSplit(table, connStr);
    ConnOptionsFill(table, form);
}

std::string ConnStringForTrace(std::string_view connStr)
{
    std::string out;
    ConnStrReader reader(connStr);
    bool first = true;
    for (ConnStrItem item; reader.next(item);) {
        if (!first)
            out += ';';
        first = false;
        if (!item.hasValue) {
            if (!item.text.empty())
                out += kHidden;
            continue;
        }
        // A key the driver does not know may be a secret of some other
        // component, or what is left of a secret that was not quoted.
        const auto k = ConnKeyFind(item.key);
        if (k && !IsSecret(*k))
            out.append(item.text);
        else
            out.append(item.key).append("=").append(kHidden);
    }
    return out;
}
