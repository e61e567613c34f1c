/*
 * Brings the test server's settings into the process environment, where libpq and later getenv
 * calls find them. They come from running scripts/dbserver env and reading the export lines it
 * prints. A nonempty PGHOST counts as a sign that the settings are there, and
 * ApplyServerEnvironment() then skips the script.
 */
#include "harness/server_env.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vnxtest {

namespace {

// Sets the variables that scripts/dbserver env prints and the caller has not
// set.
void ApplyScriptEnvironment()
{
    const std::string command = std::string(VNX_SOURCE_DIR) + "/scripts/dbserver env";
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return;
    std::array<char, 512> buffer;
    while (fgets(buffer.data(), buffer.size(), p)) {
        // export NAME='value'
        std::string line = buffer.data();
        if (line.compare(0, 7, "export ") != 0)
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // For export PGPORT='5433' the equals sign is at 13, so the name is the 6 characters from
        // 7 on. The value loses its line end and closing quote first, then its opening quote,
        // leaving 5433.
        const std::string name = line.substr(7, eq - 7);
        std::string value = line.substr(eq + 1);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\''))
            value.pop_back();
        if (!value.empty() && value.front() == '\'')
            value.erase(0, 1);
        // The last argument, 0, keeps a variable that is already set, even to an empty value.
        setenv(name.c_str(), value.c_str(), 0);
    }
    pclose(p);
}

}  // namespace

void ApplyServerEnvironment()
{
    if (const char *host = std::getenv("PGHOST"); host && *host)
        return;
    ApplyScriptEnvironment();
}

std::string ServerLogPath()
{
    ApplyServerEnvironment();
    // When the caller exported PGHOST, the call above did nothing, so the script is run here for
    // the data directory.
    if (!std::getenv("VNX_DBSERVER_DATA"))
        ApplyScriptEnvironment();
    const char *data = std::getenv("VNX_DBSERVER_DATA");
    if (!data || !*data)
        return {};
    std::string dir = data;
    // Trailing slashes would hide the parent: /a/data/ becomes /a/data and gives /a/server.log. A
    // bare name such as data gives ./server.log.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    const size_t slash = dir.rfind('/');
    return (slash == std::string::npos ? std::string(".") : dir.substr(0, slash)) + "/server.log";
}

ScopedEnvironment::ScopedEnvironment(const char *name, const std::string &value) : name_(name)
{
    // had_ tells an unset variable from an empty one, so the destructor knows whether to restore
    // or unset it.
    if (const char *old = std::getenv(name)) {
        had_ = true;
        saved_ = old;
    }
    setenv(name, value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (had_)
        setenv(name_.c_str(), saved_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

std::string ServerPassword()
{
    const char *password = std::getenv("VNX_PGPASSWORD");
    return password && *password ? password : "vnxtest";
}

}  // namespace vnxtest
