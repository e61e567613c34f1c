// The setup exports' texts and the reader of the driver's own configuration
// values.
//
// On this platform the driver's "registry key" is its own section of the ODBC
// driver configuration (odbcinst.ini), read through the installer library.
// The driver finds that section by itself: it is the section whose "Driver"
// value names this very library file (compared by resolved path, or by file
// name when the value is a bare file name), whatever name the administrator
// gave the section.
#pragma once

#include <cstddef>
#include <string>

// The product description (string 204) into `buffer` of `size` characters,
// cut to size - 1 and always terminated; 1.
int SetupDatabase(char *buffer, int size);
// "SOFTWARE\\Vornalex Software\\<product description>" into `buffer` of
// `size` characters, cut to size - 1 and always terminated; 1.
int SetupRegistry(char *buffer, int size);

// Reads `valueName` from the driver's own section into `buffer` (at most
// size - 1 bytes and a terminator).  The result is the number of bytes read
// with the terminator; when the value is missing or empty, `def` is copied
// instead (at most size bytes) and its length returned.  `subkey` names the
// registry subkey on the original platform and has no counterpart in a
// driver section.
int SetupRegistryRead(const char *subkey, const char *valueName, const char *def, char *buffer,
                      int size);

// The name of the driver's own section in odbcinst.ini, or empty when no
// section names this library.
std::string SetupOwnSection();
