#include "harness/driver_lib.h"

#include "harness/odbc_config.h"

#include <dlfcn.h>

namespace vnxtest {

DriverLib::DriverLib(bool unicode) : DriverLib(driverPath(unicode)) {}

DriverLib::DriverLib(const std::string &path) : path_(path)
{
    // RTLD_LOCAL keeps the driver's SQL* names out of the global namespace,
    // as a Driver Manager loads it.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        error_ = dlerror();
}

DriverLib::~DriverLib()
{
    // The library stays loaded: its destructor runs at process exit, as it
    // does under unixODBC.
}

void *DriverLib::symbol(const char *name) const
{
    return handle_ ? dlsym(handle_, name) : nullptr;
}

}  // namespace vnxtest
