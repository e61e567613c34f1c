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

// See ConnOdbcOwnName: the Driver Manager's connect keyword, the installer's
// entries of a data source and of a driver (unixODBC reads the driver's from
// the data source's section first), and those unixODBC reads for tracing,
// pooling and its own handling of the driver.  LastUser and XaInfo are read
// by this driver's own login and XA code outside the keyword table.
constexpr std::string_view kOdbcOwnNames[] = {
    "SAVEFILE",     "Description",  "Driver",       "Driver64",        "Setup",
    "Setup64",      "FileUsage",    "FileExtns",    "APILevel",        "ConnectFunctions",
    "CreateDSN",    "DriverODBCVer", "SQLLevel",    "UsageCount",      "Threading",
    "Trace",        "TraceFile",    "TracePid",     "ForceTrace",      "CPTimeout",
    "CPTimeToLive", "CPProbe",      "Pooling",      "PoolMaxSize",     "PoolWaitTimeout",
    "DMEnvAttr",    "DMConnAttr",   "DMStmtAttr",   "DisableGetFunctions", "DontDLClose",
    "ExFetchMapping", "FakeUnicode", "LastUser",    "XaInfo",
};

// Whether an item of a connection string that no keyword reads is no
// mistake all the same (ConnOdbcOwnName, the driver's own Server pair).
// `value` is scratch room for the item's value.
bool KnownItem(const ConnStrItem &item, std::string &value)
{
    if (ConnOdbcOwnName(item.key))
        return true;
    if (!str_equal_nocase(item.key, kOwnServerKey))
        return false;
    connstr_decode(item, value);
    return str_equal_nocase(value, kOwnServerValue);
}

}  // namespace

std::optional<ConnKey> ConnKeyFind(std::string_view key)
{
    for (size_t i = 0; i < ConnOptionTable.size(); ++i)
        if (str_equal_nocase(key, ConnOptionTable[i].keyword))
            return static_cast<ConnKey>(i);
    return std::nullopt;
}

bool ConnOdbcOwnName(std::string_view name)
{
    return std::any_of(std::begin(kOdbcOwnNames), std::end(kOdbcOwnNames),
                       [name](std::string_view own) { return str_equal_nocase(own, name); });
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
    // known name has followed it.
    const ConnOption *bareSecret = nullptr;
    for (ConnStrItem item; reader.next(item);) {
        if (!item.hasValue)
            continue;
        value.wipe();  // the last value, before its buffer may be given back
        if (auto k = ConnKeyFind(item.key)) {
            connstr_decode(item, value.str());
            table.set(*k, value.str(), true);
            bareSecret = IsSecret(*k) && !item.braced ? &ConnOptionOf(*k) : nullptr;
            continue;
        }
        if (KnownItem(item, value.str())) {
            bareSecret = nullptr;
            continue;
        }
        // Never silently: a keyword of another driver (SERVER, PORT), or a
        // misspelt one, changes nothing here.  Its value is not named, it may
        // be a secret, and neither is a key that may be a piece of one.
        std::string name(item.key.substr(0, kUnknownNameLength));
        if (bareSecret) {
            // Likely the rest of that secret, cut at a ';' of its own: so is
            // every further key up to the next one known (a secret may hold
            // several ';' and '=').
            const std::string secret(bareSecret->keyword);
            name = "one after " + secret + " (is a ';' of its value outside braces? " + secret + "={...} keeps it)";
        }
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
