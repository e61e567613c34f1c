/*
 * Fills the keyword table of a connect with the settings that the connection string left out, and
 * looks up single configuration values for other callers. ConnOptionsFill picks one source for the
 * whole table, notes the entries that no row reads, then takes each open row through read, cut,
 * store and wipe. DataSourceValue and FileDsnValue call the wide or the narrow installer function
 * by the character form and return the text as a std::string. The connection string's values must
 * be in the table first, because the choice of source and the rows to skip depend on them.
 */
#include "odbc/connect/datasource.h"

#include "odbc/common/trace.h"
#include "odbc/connect/conn_secret.h"
#include "odbc/connect/installer.h"
#include "util/strutil.h"
#include "util/utf8.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Size of the installer's buffer for one value, in characters.
constexpr int kValueBufferChars = 255;
constexpr std::string_view kLastUser = "LastUser";
constexpr std::string_view kFileDsnSection = "ODBC";

struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};

std::u16string Wide(std::string_view utf8)
{
    const std::string copy(utf8);
    std::unique_ptr<char16_t, FreeDeleter> w(utf8_to_wide_dup(copy.c_str()));
    return w ? std::u16string(w.get()) : std::u16string();
}

std::string Utf8(const char16_t *wide)
{
    std::unique_ptr<char, FreeDeleter> s(wide_to_utf8_dup(wide, -3));
    return s ? std::string(s.get()) : std::string();
}

// Cuts a value to at most `limit` bytes; with 'W' only whole UTF-8
// characters are kept.
void CutValue(std::string &value, size_t limit, char form)
{
    if (value.size() <= limit)
        return;
    // value[n] is the first byte to go; while it is a continuation byte the cut would split a
    // character, so n moves back. With limit 4, "abcé" has five bytes and value[4] is the second
    // byte of é, so n becomes 3 and "abc" stays.
    size_t n = limit;
    if (form == 'W') {
        while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80)
            --n;
    }
    // The tail may hold part of a password, and resize alone would leave its bytes in the string's
    // memory.
    WipeBytes(value.data() + n, value.size() - n);
    value.resize(n);
}

// Where the rows that the connection string did not supply are read from.
enum class Source { DataSource, FileDsn, Default };

// Notes each entry of the data source that no keyword reads (a Server or
// Port line written for another driver, a misspelt IngServer), and traces
// it, so that it is never ignored silently.  Only the names: a value may be
// a secret.  The "Default" section, read for connects that name no data
// source, is only traced: it may well serve other drivers.
void NoteUnknownEntries(ConnOptions &table, std::string_view section, bool noted)
{
    if (!noted && !TraceOn())
        return;
    std::string names(4096, '\0');
    // A null entry name asks for the names of the whole section, stored one after another with a
    // NUL behind each.
    const int n = InstGetPrivateProfileString(std::string(section).c_str(), nullptr, "", names.data(),
                                              static_cast<int>(names.size()) - 1, std::string(kOdbcIni).c_str());
    names.resize(static_cast<size_t>(std::clamp(n, 0, static_cast<int>(names.size()) - 1)));
    for (size_t at = 0; at < names.size();) {
        // Without a closing NUL, find gives npos and min ends the last name at the end of the
        // text. For "Driver", NUL, "Port", NUL the names span 0 to 6 and 7 to 11, and at 12 the
        // loop stops.
        const size_t end = std::min(names.find('\0', at), names.size());
        const std::string_view name(names.data() + at, end - at);
        at = end + 1;
        if (name.empty())
            continue;
        const auto same = [name](std::string_view known) { return str_equal_nocase(known, name); };
        const bool known =
            std::any_of(ConnOptionTable.begin(), ConnOptionTable.end(),
                        [&](const ConnOption &row) { return !row.dsName.empty() && same(row.dsName); }) ||
            ConnOdbcOwnName(name);
        if (known)
            continue;
        if (noted)
            table.noteUnknown(ConnUnknown::Entry, name.substr(0, 64));
        if (TraceOn())
            DebugLog("data source %.*s: entry %.*s is not one of this driver's; ignored",
                     static_cast<int>(std::min<size_t>(section.size(), 64)), section.data(),
                     static_cast<int>(std::min<size_t>(name.size(), 64)), name.data());
    }
}

}  // namespace

std::string DataSourceValue(std::string_view section, std::string_view name, int bufferChars,
                            char form)
{
    if (bufferChars < 1)
        return {};
    if (form == 'W') {
        // One element more than the installer is told of: the NUL forced into it ends the text
        // even when the call fills all of bufferChars.
        std::vector<char16_t> buffer(static_cast<size_t>(bufferChars) + 1, u'\0');
        InstGetPrivateProfileStringW(Wide(section).c_str(), Wide(name).c_str(), u"",
                                     buffer.data(), bufferChars,
                                     Wide(kOdbcIni).c_str());
        buffer.back() = u'\0';
        std::string value = Utf8(buffer.data());
        WipeBytes(buffer.data(), buffer.size() * sizeof(char16_t));
        return value;
    }
    std::string buffer(static_cast<size_t>(bufferChars) + 1, '\0');
    InstGetPrivateProfileString(std::string(section).c_str(), std::string(name).c_str(), "",
                                buffer.data(), bufferChars, std::string(kOdbcIni).c_str());
    buffer.back() = '\0';
    std::string value(buffer.c_str());
    WipeString(buffer);
    return value;
}

// nullopt means that the installer call failed; a keyword read with an empty value gives an empty
// string instead.
std::optional<std::string> FileDsnValue(std::string_view file, std::string_view key, char form)
{
    uint16_t length = 0;
    if (form == 'W') {
        std::vector<char16_t> buffer(kValueBufferChars + 1, u'\0');
        if (!InstReadFileDSNW(Wide(file).c_str(), Wide(kFileDsnSection).c_str(),
                              Wide(key).c_str(), buffer.data(), kValueBufferChars, &length))
            return std::nullopt;
        buffer.back() = u'\0';
        std::string value = Utf8(buffer.data());
        WipeBytes(buffer.data(), buffer.size() * sizeof(char16_t));
        return value;
    }
    std::string buffer(kValueBufferChars + 1, '\0');
    if (!InstReadFileDSN(std::string(file).c_str(), std::string(kFileDsnSection).c_str(),
                         std::string(key).c_str(), buffer.data(), kValueBufferChars, &length))
        return std::nullopt;
    buffer.back() = '\0';
    std::string value(buffer.c_str());
    WipeString(buffer);
    return value;
}

void ConnOptionsFill(ConnOptions &table, char form)
{
    // Copies, since the loop below writes to the table that these texts come from.
    const std::string dsn(table.text(ConnKey::DSN));
    const std::string fileDsn(table.text(ConnKey::FILEDSN));
    const Source source = !dsn.empty()       ? Source::DataSource
                          : !fileDsn.empty() ? Source::FileDsn
                                             : Source::Default;
    if (source != Source::FileDsn)
        NoteUnknownEntries(table, source == Source::DataSource ? std::string_view(dsn) : kDefaultSection,
                           source == Source::DataSource);
    for (size_t i = 0; i < ConnOptionTable.size(); ++i) {
        // The index doubles as the ConnKey, so the rows of ConnOptionTable must stand in the order
        // of that enum.
        const auto key = static_cast<ConnKey>(i);
        const ConnOption &row = ConnOptionTable[i];
        if (row.dsName.empty() || table.supplied(key))
            continue;
        std::string value;
        switch (source) {
        case Source::DataSource:
            value = DataSourceValue(dsn, row.dsName, kValueBufferChars, form);
            if (key == ConnKey::UID && value.empty())
                value = DataSourceValue(dsn, kLastUser, kValueBufferChars, form);
            break;
        case Source::FileDsn:
            if (auto v = FileDsnValue(fileDsn, row.keyword, form))
                value = std::move(*v);
            break;
        case Source::Default:
            value = DataSourceValue(kDefaultSection, row.dsName, kValueBufferChars, form);
            break;
        }
        // The limit counts bytes of the converted text, not characters. With a maxLength of 33, a
        // wide value of 20 three-byte characters (60 bytes) would be cut at 32, inside a
        // character, and so ends at 30 bytes, ten characters.
        CutValue(value, row.maxLength - 1, form);
        // Stored even when empty; false marks the value as not supplied by the connection string.
        table.set(key, value, false);
        WipeString(value);
    }
}

std::string DsnDriverName(std::string_view dsn)
{
    if (dsn.empty())
        return {};
    return DataSourceValue(dsn, "Driver", kValueBufferChars, 'A');
}
