/*
 * Supplies the setup texts and reads the driver's own settings from odbcinst.ini.
 * SetupRegistryRead first calls SetupOwnSection, which lists the sections through the installer
 * forwarders and compares each "Driver" value with the path the loader reports for this library.
 * Nothing is cached, so each read repeats that search and sees the configuration as the installer
 * library then reports it.
 */
#include "odbc/connect/setup.h"

#include "odbc/connect/installer.h"
#include "shared/form.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string_view>
#include <vector>

namespace {

constexpr const char *kDriverIni = "odbcinst.ini";

// Copies `text` into `buffer` of `size` bytes, cut to size - 1 and always
// terminated; nothing for a size below 1.
void CopyCut(const char *text, char *buffer, int size)
{
    if (!buffer || size < 1)
        return;
    snprintf(buffer, static_cast<size_t>(size), "%s", text);
}

std::string Resolved(const char *path)
{
    char buf[PATH_MAX];
    // Resolving links lets a section that names a symbolic link match the real file. A path that
    // cannot be resolved is compared as written.
    return realpath(path, buf) ? std::string(buf) : std::string(path);
}

std::string_view BaseName(std::string_view path)
{
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// This library's own file, as the dynamic loader found it.
std::string OwnPath()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&SetupOwnSection), &info) || !info.dli_fname)
        return {};
    return Resolved(info.dli_fname);
}

bool NamesThisLibrary(const std::string &value, const std::string &own)
{
    if (value.empty())
        return false;
    // A bare name must equal the file name left after links are resolved: with own
    // "/opt/x/libd.so.1", "libd.so.1" matches and "libd.so" does not.
    if (value.find('/') == std::string::npos)
        return BaseName(own) == value;
    return Resolved(value.c_str()) == own;
}

}  // namespace

int SetupDatabase(char *buffer, int size)
{
    CopyCut(ThisDriverForm().productDescription, buffer, size);
    return 1;
}

int SetupRegistry(char *buffer, int size)
{
    char product[128];
    SetupDatabase(product, sizeof product);
    char key[512];
    snprintf(key, sizeof key, "SOFTWARE\\Vornalex Software\\%s", product);
    CopyCut(key, buffer, size);
    return 1;
}

std::string SetupOwnSection()
{
    const std::string own = OwnPath();
    if (own.empty())
        return {};
    std::vector<char> sections(16384, '\0');
    // A null section name asks for the list of section names instead of a value.
    int n = InstGetPrivateProfileString(nullptr, nullptr, "", sections.data(),
                                        static_cast<int>(sections.size()), kDriverIni);
    if (n <= 0)
        return {};
    // Forces an end inside the vector, so strlen in the loop cannot run past it when the list
    // fills the buffer.
    sections.back() = '\0';
    // The section list is a run of NUL-terminated names ended by an empty one.
    for (const char *name = sections.data(); *name && name < sections.data() + n;
         name += strlen(name) + 1) {
        // Emptied for each section because a forwarder without its function leaves the buffer
        // untouched; an empty value then matches nothing. The first matching section wins.
        char driver[1024] = "";
        InstGetPrivateProfileString(name, "Driver", "", driver, sizeof driver, kDriverIni);
        if (NamesThisLibrary(driver, own))
            return name;
    }
    return {};
}

int SetupRegistryRead(const char * /*subkey*/, const char *valueName, const char *def,
                      char *buffer, int size)
{
    if (!buffer || size < 1)
        return 0;
    const std::string section = SetupOwnSection();
    if (!section.empty()) {
        // Read into a scratch buffer, so the caller's buffer is written once, with either the
        // value or the default.
        std::vector<char> value(static_cast<size_t>(size), '\0');
        int n = InstGetPrivateProfileString(section.c_str(), valueName, "", value.data(), size,
                                            kDriverIni);
        value.back() = '\0';
        if (n > 0 && value[0] != '\0') {
            CopyCut(value.data(), buffer, size);
            // The count tells the two sources apart: a configured "abc" returns 4 with its
            // terminator, while a default "abc" returns 3 below. A value cut to fit counts only
            // what was kept.
            return static_cast<int>(strlen(buffer)) + 1;
        }
    }
    const char *text = def ? def : "";
    // The default is copied whole when it fits, else cut inside the buffer.
    CopyCut(text, buffer, size);
    return static_cast<int>(strlen(buffer));
}
