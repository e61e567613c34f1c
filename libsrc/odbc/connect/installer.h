// The ODBC installer library, loaded by name at run time.
//
// The driver does not link against the installer library: it loads
// libodbcinst.so.2 the first time a setting is read and looks each function
// up by name.  A failed load is not remembered, so a library that appears
// later is picked up by the next call.  The forwarders return 0 and leave the
// caller's buffer alone when their function is not available; callers treat
// that as an empty value.
#pragma once

#include <cstdint>

// Handle of the loaded installer library, or nullptr.
void *InstLoadLibrary();
// Address of the named installer function, or nullptr (after one line on
// standard error naming what is missing).
void *InstGetProc(const char *name);

int InstGetPrivateProfileString(const char *section, const char *entry, const char *def,
                                char *buffer, int size, const char *file);
int InstReadFileDSN(const char *file, const char *app, const char *key, char *buffer,
                    uint16_t size, uint16_t *length);
int InstGetPrivateProfileStringW(const char16_t *section, const char16_t *entry,
                                 const char16_t *def, char16_t *buffer, int size,
                                 const char16_t *file);
int InstReadFileDSNW(const char16_t *file, const char16_t *app, const char16_t *key,
                     char16_t *buffer, uint16_t size, uint16_t *length);
