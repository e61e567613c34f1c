// Reading connection settings from the ODBC configuration: data sources in
// "odbc.ini", file data sources, and the "Default" section.
//
// Everything goes through the installer library (installer.h), loaded at run
// time; when it or one of its functions is missing the values read as empty
// and the connect goes on with what the connection string gave.  With the
// character form 'W' names are handed to the wide installer functions and
// the values come back converted to UTF-8; with 'A' the narrow functions are
// used and the text is taken as it stands.  Runs under the connect lock.
#pragma once

#include "odbc/connect/conn_keywords.h"

#include <optional>
#include <string>
#include <string_view>

// The configuration file of the data sources and the section read when a
// connect names no data source.
inline constexpr std::string_view kOdbcIni = "odbc.ini";
inline constexpr std::string_view kDefaultSection = "Default";

// Gives every row that has a data-source value name and was not supplied by
// the connection string a value, in row order: read from the data source
// named by DSN (where an empty UID falls back to "LastUser"), else from the
// "ODBC" section of the file data source named by FILEDSN (by keyword),
// else from the "Default" section.  A row whose source gives nothing gets an
// empty value; a value longer than the row's maximum length - 1 bytes is cut
// (at a character boundary with 'W').  The entries of the data source that
// no keyword reads are noted as unknown.
void ConnOptionsFill(ConnOptions &table, char form);

// A value of a section of "odbc.ini"; empty when absent.  `bufferChars` is
// the size of the installer's buffer in characters.
std::string DataSourceValue(std::string_view section, std::string_view name, int bufferChars,
                            char form);

// A keyword of the "ODBC" section of a file data source; none when the
// installer call fails.
std::optional<std::string> FileDsnValue(std::string_view file, std::string_view key, char form);

// The driver that the ODBC configuration registers for a data source (the
// "Driver" value of its section), empty when none is registered.
std::string DsnDriverName(std::string_view dsn);
