// Files that only their owner may read: trace and log files.
//
// Such a file holds SQL text, user names and the shape of an application's
// data, and its name is often a well-known path in a shared directory.  So
// the name is never followed through a symbolic link (someone else's link
// would make the driver write, or truncate, whatever it points to), a new
// file is created with mode 0600, and an existing one is used only when it
// is a regular file of the process's own user with no other name (hard
// link); its mode is narrowed to 0600 when it was wider.
#pragma once

// Opens `path` for writing as above, truncated or for appending; the
// descriptor (close-on-exec), or -1 with errno set (ELOOP for a link,
// EPERM for a file the driver must not use).
int private_file_open(const char* path, bool append);
