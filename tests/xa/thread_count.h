// The number of threads of this process, as the kernel lists them.
#pragma once

#include <dirent.h>

#include <chrono>
#include <cstddef>
#include <thread>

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

// ThreadCount once it has come down to `expected`, or after two seconds.
// A joined thread has finished its work, but the kernel lists it until it
// has reaped it, a moment later.
inline size_t ThreadCountAfterExit(size_t expected)
{
    size_t n = ThreadCount();
    for (int i = 0; i < 200 && n > expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = ThreadCount();
    }
    return n;
}
