#include "harness/server_env.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vnxtest {

void ApplyServerEnvironment()
{
    if (const char *host = std::getenv("PGHOST"); host && *host)
        return;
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
        const std::string name = line.substr(7, eq - 7);
        std::string value = line.substr(eq + 1);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\''))
            value.pop_back();
        if (!value.empty() && value.front() == '\'')
            value.erase(0, 1);
        setenv(name.c_str(), value.c_str(), 0);
    }
    pclose(p);
}

std::string ServerPassword()
{
    const char *password = std::getenv("VNX_PGPASSWORD");
    return password && *password ? password : "vnxtest";
}

}  // namespace vnxtest
