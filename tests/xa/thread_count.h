// The number of threads of this process, as the kernel lists them.
#pragma once

#include <dirent.h>

#include <cstddef>

inline size_t ThreadCount()
{
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (const dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}
