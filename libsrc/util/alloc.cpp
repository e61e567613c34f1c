// Allocation that logs and ends the process when memory is exhausted.
//
// The fatal path writes its line through the logger (to the trace file when
// one is open; the application's standard error is never written) and leaves
// through exit(), which runs the library's shutdown.  There is no console to
// release on this platform.

#include "util/alloc.h"

#include <cstdlib>
#include <cstring>

#include "util/log.h"

void* s_alloc(uint64_t count, uint64_t size)
{
    if (count == 0 || size == 0) {
        count = 1;
        size = 1;
    }
    void* block = std::calloc(count, size);
    if (block == nullptr) {
        log_printf(3, "utalloc", 44, "s_alloc: out of memory");
        fatal_exit(1);
    }
    return block;
}

void* s_realloc(void* block, uint64_t size)
{
    void* grown = std::realloc(block, size);
    if (grown == nullptr) {
        // The old block stays allocated: the process ends right here.
        log_printf(3, "utalloc", 58, "s_realloc: out of memory");
        fatal_exit(1);
    }
    return grown;
}

char* s_strdup(const char* text)
{
    const size_t len = std::strlen(text);
    char* copy = static_cast<char*>(s_alloc(len + 1, 1));
    std::memcpy(copy, text, len + 1);
    return copy;
}

void fatal_exit(int32_t status)
{
    std::exit(status);
}
