/*
 * Binds to the ODBC installer library at run time and forwards four of its functions. Each
 * forwarder asks Proc for a typed pointer; Proc calls InstGetProc, which loads the library on
 * first need and looks the name up with dlsym. The handle in g_module is the shared state, read
 * and written under LoadLock. Function addresses are not kept, so every forwarded call repeats the
 * lookup, and every failed one prints its message again.
 */
#include "odbc/connect/installer.h"

#include <cstdio>
#include <dlfcn.h>
#include <link.h>
#include <string_view>
#include <mutex>
#include <unistd.h>

namespace {

constexpr const char *kLibraryName = "libodbcinst.so.2";
constexpr const char *kCaption = "ODBC Installer Error";

// Concurrent first calls (an application's connect and an XA open on another
// thread) must not both publish a handle.
std::mutex &LoadLock()
{
    // Allocated once and never deleted, so the mutex still exists if a call arrives while static
    // objects are being destroyed at exit.
    static auto *lock = new std::mutex;
    return *lock;
}

void *g_module = nullptr;

void ShowInstallerError(const char *text) { fprintf(stderr, "%s: %s\n", kCaption, text); }

std::string_view ProgramPath(char *buf, size_t size)
{
    ssize_t n = readlink("/proc/self/exe", buf, size - 1);
    // readlink does not terminate its result, which is why one byte was held back above. On
    // failure n is -1 and the path becomes an empty string.
    buf[n > 0 ? n : 0] = '\0';
    return buf;
}

const char *ModulePath(void *module)
{
    struct link_map *map = nullptr;
    // The loader's link map gives the path actually opened. An empty or absent name falls back to
    // the name that was asked for.
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
        return map->l_name;
    return kLibraryName;
}

using GetPrivateProfileStringFn = int (*)(const char *, const char *, const char *, char *, int,
                                          const char *);
using ReadFileDsnFn = int (*)(const char *, const char *, const char *, char *, uint16_t,
                              uint16_t *);
// unixODBC's SQLWCHAR is a 16-bit unsigned integer; char16_t has the same
// representation.
using GetPrivateProfileStringWFn = int (*)(const char16_t *, const char16_t *, const char16_t *,
                                           char16_t *, int, const char16_t *);
using ReadFileDsnWFn = int (*)(const char16_t *, const char16_t *, const char16_t *, char16_t *,
                               uint16_t, uint16_t *);

template <class Fn>
Fn Proc(const char *name)
{
    // The cast is unchecked: Fn must match the C signature of the function called name, or the
    // call through it is undefined.
    return reinterpret_cast<Fn>(InstGetProc(name));
}

}  // namespace

// Each successful call takes another dlopen reference and stores nothing; InstGetProc is what
// keeps the handle.
void *InstLoadLibrary() { return dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL); }

void *InstGetProc(const char *name)
{
    void *module;
    {
        // The lock covers both the test and the load, so a second thread waits and then finds the
        // handle set. dlsym runs outside it on the local copy, which stays valid because g_module
        // is not reset once set.
        std::lock_guard<std::mutex> guard(LoadLock());
        if (!g_module)
            g_module = InstLoadLibrary();
        module = g_module;
    }
    if (!module) {
        ShowInstallerError("The ODBC installer DLL (ODBCCP32.DLL) is not installed on this system.");
        return nullptr;
    }
    void *fn = dlsym(module, name);
    if (!fn) {
        char program[1024];
        fprintf(stderr,
                "%s: The program %s, or one of its DLLs attempted to call the function %s which "
                "is not supported in the loaded ODBC installer DLL (%s).  Press OK to proceed.\n",
                kCaption, ProgramPath(program, sizeof program).data(), name,
                ModulePath(module));
    }
    return fn;
}

int InstGetPrivateProfileString(const char *section, const char *entry, const char *def,
                                char *buffer, int size, const char *file)
{
    auto fn = Proc<GetPrivateProfileStringFn>("SQLGetPrivateProfileString");
    return fn ? fn(section, entry, def, buffer, size, file) : 0;
}

int InstReadFileDSN(const char *file, const char *app, const char *key, char *buffer,
                    uint16_t size, uint16_t *length)
{
    auto fn = Proc<ReadFileDsnFn>("SQLReadFileDSN");
    return fn ? fn(file, app, key, buffer, size, length) : 0;
}

int InstGetPrivateProfileStringW(const char16_t *section, const char16_t *entry,
                                 const char16_t *def, char16_t *buffer, int size,
                                 const char16_t *file)
{
    auto fn = Proc<GetPrivateProfileStringWFn>("SQLGetPrivateProfileStringW");
    return fn ? fn(section, entry, def, buffer, size, file) : 0;
}

int InstReadFileDSNW(const char16_t *file, const char16_t *app, const char16_t *key,
                     char16_t *buffer, uint16_t size, uint16_t *length)
{
    auto fn = Proc<ReadFileDsnWFn>("SQLReadFileDSNW");
    return fn ? fn(file, app, key, buffer, size, length) : 0;
}
