// The login dialog library (libvnxdialog).
//
// The driver shows its login dialog through two functions of this separate
// library.  On this platform the dialog is a terminal prompt: when the
// process has a controlling terminal in the foreground it asks for what the
// connection string lacks (the user name, and the password without echo)
// and returns the completed string; without such a terminal it cancels at
// once, so it never blocks a process that nobody can answer.
//
// Text is UTF-8 for the Unicode driver (form 'W') and the Windows-1252 code
// page for the ANSI driver (form 'A').
//
// For tests, VNX_DIALOG_SCRIPT fixes the answer without any terminal:
//   "confirm:<string>"  confirm, with <string> as the completed connection string
//   "confirm"           confirm, with the input string unchanged
//   "cancel"            cancel (result 0)
//   "fail"              fail (result -1)
// and VNX_DIALOG_LOG names a file to which every call appends one line:
//   VnxLOGIN driver=[<name>] form=<W|A> connStr=[<string>] answer=<confirm|cancel|fail>
// with the values of password keys (any key ending in "PWD" or naming a
// password) and of pairs without "=" written as "***", braced values whole.
// No password is ever written.
//
// Connection strings follow ODBC's quoting (util/connstr.h): a value in
// braces may hold ';' and '=', and "}}" inside stands for '}'.  The prompt
// adds what it asked for in braces when the answer needs them.
#pragma once

#if defined(VNXDIALOG_BUILD)
#define VNXDIALOG_API __attribute__((visibility("default")))
#else
#define VNXDIALOG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Shows the login dialog for `connStr` (never NULL).  1 when the user
// confirmed: *result is then a connection string of the same form, to be
// released with VnxLOGIN_Free.  Any other value means cancelled (0) or
// failed (-1); *result may still be set and is released the same way.
VNXDIALOG_API int VnxLOGIN(void *window, const char *driverName, const char *connStr,
                           char **result, char form);

// 1 when VnxLOGIN can ask anybody: the process has a controlling terminal
// in the foreground (or VNX_DIALOG_SCRIPT stands for the user); 0 when it
// would cancel at once.
VNXDIALOG_API int VnxLOGIN_CanPrompt(void);

// Releases (and wipes) a result of VnxLOGIN; NULL is fine.
VNXDIALOG_API void VnxLOGIN_Free(char *result);

#ifdef __cplusplus
}
#endif
