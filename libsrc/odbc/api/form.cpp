// What makes this build the Unicode or the ANSI driver, its start-up and
// shut-down, and the setup exports.
//
// Process attach and detach are the library's constructor and destructor.
// LibMain and WEP run them again on request; both are safe to repeat.
#include "odbc/api/export.h"
#include "odbc/connect/setup.h"
#include "odbc/dispatch/startup.h"
#include "shared/form.h"
#include "shared/layers.h"

#ifndef VNX_UNICODE
#error "VNX_UNICODE must be 0 or 1"
#endif

namespace {

#if VNX_UNICODE
constexpr DriverForm kForm{true, "Vornalex Nimb for Ingres 10 (Unicode)", VNX_DRIVER_FILE};
#else
constexpr DriverForm kForm{false, "Vornalex Nimb for Ingres 10", VNX_DRIVER_FILE};
#endif

// Every layer reads the form (shared/form.h): it is set before any other
// code of the library runs.
VNX_REGISTRATION void RegisterForm() { SetDriverForm(kForm); }

__attribute__((constructor)) void ProcessAttach() { LibraryAttach(nullptr); }
__attribute__((destructor)) void ProcessDetach() { LibraryDetach(); }

}  // namespace

VNX_EXPORT int LibMain(void *module) { return LibraryAttach(module); }

VNX_EXPORT int WEP(int /*reason*/)
{
    LibraryDetach();
    return 1;
}

VNX_EXPORT int GetSetupDatabase(char *buffer, int size) { return SetupDatabase(buffer, size); }

VNX_EXPORT int GetSetupRegistry(char *buffer, int size) { return SetupRegistry(buffer, size); }
