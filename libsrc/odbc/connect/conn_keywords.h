// The 25 connection keywords and the values one connect collects for them.
//
// Every SQLConnect and SQLDriverConnect describes its connection as KEY=value
// pairs.  `ConnOptionTable` lists the keywords in their fixed row order, each
// with the value name under which a data source stores it (long names such
// as "ReadOnly"; none for keywords that are never read from a data source),
// whether its value may be traced, and the longest value a data source may
// give.  `ConnOptions` holds the values of one connect: those the string
// supplied and those read for the rest from the data source named by DSN,
// the file data source named by FILEDSN or the "Default" section.
//
// A connect fills, uses and clears its table under the connect lock.  The
// table holds the password and the other secrets of the connection: its
// values are wiped when they are cleared or replaced.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Row numbers of the keyword table.
enum class ConnKey : uint8_t {
    DSN,
    UID,
    READONLY,
    PWD,
    FBS,
    NLB,
    MAXROWS,
    NOAC,
    JET,
    INGSERVER,
    NRSSL,
    DRIVER,
    FDSN,
    INITSQL,
    DYN_CURS_SENSITIVITY,
    FILEDSN,
    SQLDBMSNAME,
    GROUP,
    ROLENAME,
    ROLEPWD,
    EFFUID,
    DBMSPWD,
    RTRIMCHAR,
    IV,
    IA,
};

inline constexpr size_t kConnKeyCount = 25;

// One row of the keyword table.
struct ConnOption {
    std::string_view keyword;  // matched case-insensitively
    std::string_view dsName;   // value name in a data source; empty: never read from one
    bool traced;               // the value may be written to the trace
    uint32_t maxLength;        // buffer size for values read from a data source
};

inline constexpr std::array<ConnOption, kConnKeyCount> ConnOptionTable{{
    {"DSN", "", true, 0},
    {"UID", "UID", true, 129},
    {"READONLY", "ReadOnly", true, 5},
    {"PWD", "PWD", false, 129},
    {"FBS", "FetchBufferSize", true, 5},
    {"NLB", "NoLoginBox", true, 5},
    {"MAXROWS", "MaxRows", true, 5},
    {"NOAC", "NoAutoCommit", true, 6},
    {"JET", "JET", true, 6},
    {"INGSERVER", "IngServer", true, 81},
    {"NRSSL", "NoRowsetSizeLimit", true, 6},
    {"DRIVER", "", true, 81},
    {"FDSN", "File DSN", false, 5},
    {"INITSQL", "InitialSQL", true, 81},
    {"DYN_CURS_SENSITIVITY", "DynCursSensitivity", true, 10},
    {"FILEDSN", "", true, 256},
    {"SQLDBMSNAME", "SqlDbmsName", true, 41},
    {"GROUP", "GroupName", true, 32},
    {"ROLENAME", "RoleName", true, 32},
    {"ROLEPWD", "RolePwd", false, 64},
    {"EFFUID", "EffectiveUser", true, 32},
    {"DBMSPWD", "DbmsPwd", false, 64},
    {"RTRIMCHAR", "RtrimChar", true, 5},
    {"IV", "IncludeViews", true, 5},
    {"IA", "IncludeAll", true, 5},
}};

// The keywords whose values are secrets: written as "***" wherever a
// connection string or an option string is traced.
inline constexpr std::array<ConnKey, 3> kSecretConnKeys{ConnKey::PWD, ConnKey::ROLEPWD,
                                                        ConnKey::DBMSPWD};

constexpr const ConnOption &ConnOptionOf(ConnKey key)
{
    return ConnOptionTable[static_cast<size_t>(key)];
}

// The row whose keyword equals `key` in any case, or none.
std::optional<ConnKey> ConnKeyFind(std::string_view key);

// The pair that ends the driver's own completed connection string (the long
// form of SQLDriverConnect's output): it names the product, and the driver
// reads it back as its own when the string is used to connect again.  Any
// other value of the key is another driver's server and stays unknown.
inline constexpr std::string_view kOwnServerKey = "Server";
inline constexpr std::string_view kOwnServerValue = "Vornalex";

// Names that ODBC and the Driver Manager define for a connect or for a data
// source, in any case: SQLDriverConnect's SAVEFILE (DSN, FILEDSN, DRIVER,
// UID and PWD are rows of the keyword table), and the entries that the
// installer and unixODBC read from a data source's section (a file data
// source's come to the driver as keywords of the string).  None of them is
// the driver's, but none is a mistake either: the connect says nothing
// about them.
bool ConnOdbcOwnName(std::string_view name);

// True when the text is "TRUE" or "YES" in any case; every other text,
// empty included, is false.
bool ConnBoolean(std::string_view text);

// The leading decimal digits of a text as a number (0 when there are none;
// a value beyond 32 bits stays at the largest one).
uint32_t ConnLeadingNumber(std::string_view text);

// Where a name that no keyword reads was given.
enum class ConnUnknown : uint8_t { Keyword, Entry };

// The values of one connect.
class ConnOptions {
public:
    ConnOptions() = default;
    ConnOptions(const ConnOptions &) = delete;
    ConnOptions &operator=(const ConnOptions &) = delete;
    ~ConnOptions() { clear(); }

    // Wipes and forgets every value and supplied mark, and the names noted
    // as unknown.
    void clear();

    // What the connect was given that the driver does not read, by name
    // (the value may be a secret): the connection string's keywords and the
    // data source's entries, in the order met, each name once.  A connect
    // names them to the application, which would otherwise never learn that
    // a misspelt keyword changed nothing.
    void noteUnknown(ConnUnknown where, std::string_view name);
    const std::vector<std::string> &unknown(ConnUnknown where) const
    {
        return unknown_[static_cast<size_t>(where)];
    }

    // Stores a value; `supplied` marks it as given by the connection string.
    void set(ConnKey key, std::string_view value, bool supplied);

    bool has(ConnKey key) const { return row(key).value.has_value(); }
    bool supplied(ConnKey key) const { return row(key).supplied; }
    // The value, or nullptr when the row has none.
    const std::string *value(ConnKey key) const
    {
        const auto &v = row(key).value;
        return v ? &*v : nullptr;
    }
    // The value, empty when the row has none.
    std::string_view text(ConnKey key) const
    {
        const auto &v = row(key).value;
        return v ? std::string_view(*v) : std::string_view();
    }
    // The boolean reading of the value (false when there is none).
    bool flag(ConnKey key) const { return ConnBoolean(text(key)); }

private:
    struct Row {
        std::optional<std::string> value;
        bool supplied = false;
    };
    const Row &row(ConnKey key) const { return rows_[static_cast<size_t>(key)]; }
    Row &row(ConnKey key) { return rows_[static_cast<size_t>(key)]; }

    std::array<Row, kConnKeyCount> rows_;
    std::array<std::vector<std::string>, 2> unknown_;
};

// Splits a connection string into the table (util/connstr.h: ';' separates
// pairs, the first "=" a key from its value, and a value in braces may hold
// ';', '=' and "}}" for '}').  Keys are taken exactly as written (no
// trimming).  A pair without "=" is ignored, and so is a key that names no
// keyword, which is noted as unknown; a keyword given twice keeps its last
// value.  Values are copied whole, whatever their length.
void ConnOptionsSplit(ConnOptions &table, std::string_view connStr);

// Clears the table; with a string, splits it and fills every row that it did
// not supply from the data sources (datasource.h), reading them through the
// wide installer functions for `form` 'W' and the narrow ones for 'A'.
void ConnOptionsLoad(ConnOptions &table, const char *connStr, char form);

// The connection string as it may be traced: the values of PWD, ROLEPWD
// and DBMSPWD become "***", braced or not, and so do the values of unknown
// keys and the text of pairs without "=".
std::string ConnStringForTrace(std::string_view connStr);
