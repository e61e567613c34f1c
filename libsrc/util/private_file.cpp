// Files that only their owner may read (see private_file.h).

#include "util/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int private_file_open(const char* path, bool append)
{
    // O_NONBLOCK: a FIFO planted at the name must not stall the caller
    // until someone reads it; it is refused below like any other special
    // file.  Nothing is truncated before the file has been checked.
    const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0),
                        S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    int error = 0;
    if (fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        error = EPERM;
    } else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 && fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        error = errno;
    } else if (!append && ftruncate(fd, 0) != 0) {
        error = errno;
    } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        error = errno;
    }
    if (error != 0) {
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
