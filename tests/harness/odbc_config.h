// Private unixODBC configuration for tests: an odbcinst.ini that registers
// both built drivers (Threading = 2, as for applications) and an odbc.ini
// with data sources on the test database.
// The files live in a directory of their own under the build tree; the
// process environment (ODBCSYSINI, ODBCINI) is pointed at them before the
// Driver Manager reads its configuration.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vnxtest {

// Driver names as registered in the private odbcinst.ini.
inline constexpr const char *kUnicodeDriverName = "VnxUnicode";
inline constexpr const char *kAnsiDriverName = "VnxAnsi";
// Data sources that every configuration carries: the test database through
// the Unicode and through the ANSI driver.
inline constexpr const char *kUnicodeDsn = "vnx_w";
inline constexpr const char *kAnsiDsn = "vnx_a";

struct DataSource {
    std::string name;
    std::string driver;  // kUnicodeDriverName or kAnsiDriverName
    std::map<std::string, std::string> values;
};

class OdbcConfig {
public:
    // The process-wide configuration, written and installed on first use.
    static OdbcConfig &instance();

    // Adds or replaces a data source and rewrites odbc.ini.
    void addDataSource(const DataSource &ds);
    // Adds keys to the driver's own section of odbcinst.ini and rewrites it.
    void setDriverValue(const std::string &driver, const std::string &key,
                        const std::string &value);

    const std::string &directory() const { return dir_; }
    std::string odbcinstPath() const { return dir_ + "/odbcinst.ini"; }
    std::string odbcIniPath() const { return dir_ + "/odbc.ini"; }

    // The target database that data sources name: PGDATABASE, else "vnxtest".
    static std::string testDatabase();

private:
    OdbcConfig();
    ~OdbcConfig();
    void write() const;

    std::string dir_;
    std::map<std::string, std::map<std::string, std::string>> drivers_;
    std::vector<DataSource> sources_;
};

// Path of a built driver library.
std::string driverPath(bool unicode);

}  // namespace vnxtest
