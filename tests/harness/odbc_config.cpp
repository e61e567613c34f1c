/*
 * Keeps the driver and data source tables in memory and writes them as odbcinst.ini and odbc.ini
 * into a private directory that ODBCSYSINI, ODBCINSTINI and ODBCINI point to. The first call of
 * instance() does all of this, so it has to come before the Driver Manager reads its
 * configuration. Later changes go into the tables first, and write() then regenerates both files
 * from them.
 */
#include "harness/odbc_config.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace vnxtest {

std::string driverPath(bool unicode) { return unicode ? VNX_DRIVER_W_PATH : VNX_DRIVER_A_PATH; }

std::string OdbcConfig::testDatabase()
{
    const char *db = std::getenv("PGDATABASE");
    return db && *db ? db : "vnxtest";
}

OdbcConfig &OdbcConfig::instance()
{
    // Constructed on the first call; if the constructor throws, the next call tries again.
    static OdbcConfig config;
    return config;
}

OdbcConfig::OdbcConfig()
{
    std::string templ = std::string(VNX_BINARY_DIR) + "/odbcconf.XXXXXX";
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("cannot create the private ODBC configuration directory");
    dir_ = templ;
    for (bool unicode : {true, false}) {
        auto &d = drivers_[unicode ? kUnicodeDriverName : kAnsiDriverName];
        d["Description"] = unicode ? "Ingres driver (Unicode)" : "Ingres driver (ANSI)";
        d["Driver"] = driverPath(unicode);
        // The Driver Manager serialises the calls of one connection, as
        // the drivers are registered for applications (see the README).
        d["Threading"] = "2";
        // Keeps the driver library loaded after the Driver Manager has finished with it.
        d["DontDLClose"] = "1";
    }
    const char *user = std::getenv("PGUSER");
    for (bool unicode : {true, false}) {
        DataSource ds{unicode ? kUnicodeDsn : kAnsiDsn,
                      unicode ? kUnicodeDriverName : kAnsiDriverName,
                      {{"IngServer", testDatabase()}}};
        // Without PGUSER the data source gets no UID key at all.
        if (user && *user)
            ds.values["UID"] = user;
        sources_.push_back(ds);
    }
    write();
    // ODBCINSTINI is a file name looked up under ODBCSYSINI, while ODBCINI holds a full path.
    setenv("ODBCSYSINI", dir_.c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", odbcIniPath().c_str(), 1);
}

// The directory goes with the process; a test that wants its logs kept
// writes them elsewhere.
OdbcConfig::~OdbcConfig()
{
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void OdbcConfig::addDataSource(const DataSource &ds)
{
    // A source of the same name is replaced whole: keys that only the old entry had are gone.
    for (auto &s : sources_) {
        if (s.name == ds.name) {
            s = ds;
            write();
            return;
        }
    }
    sources_.push_back(ds);
    write();
}

void OdbcConfig::setDriverValue(const std::string &driver, const std::string &key,
                                const std::string &value)
{
    // An unknown driver name gets a new section here, and an existing key is overwritten.
    drivers_[driver][key] = value;
    write();
}

void OdbcConfig::write() const
{
    {
        std::ofstream inst(odbcinstPath(), std::ios::trunc);
        for (const auto &[name, values] : drivers_) {
            inst << "[" << name << "]\n";
            for (const auto &[k, v] : values)
                inst << k << " = " << v << "\n";
            inst << "\n";
        }
    }
    std::ofstream ini(odbcIniPath(), std::ios::trunc);
    for (const auto &ds : sources_) {
        ini << "[" << ds.name << "]\nDriver = " << ds.driver << "\n";
        for (const auto &[k, v] : ds.values)
            ini << k << " = " << v << "\n";
        ini << "\n";
    }
}

}  // namespace vnxtest
