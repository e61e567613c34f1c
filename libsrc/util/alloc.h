// Allocation that never fails, and the one place the driver ends the process.
//
// s_alloc, s_realloc and s_strdup either return memory or log one ERROR line
// and end the process with status 1; their callers never test the result.
// Blocks are released with the standard free().  The rest of the driver uses
// the standard allocator directly and handles NULL itself.
#pragma once

#include <cstdint>

// Zero-filled block of count * size bytes.  A zero count or size becomes a
// request for one byte, so the result is always a distinct block.
void* s_alloc(uint64_t count, uint64_t size);

// The standard realloc; block may be NULL.  Callers never ask for size 0.
void* s_realloc(void* block, uint64_t size);

// Copy of a NUL-terminated text (not NULL) in a block from s_alloc.
char* s_strdup(const char* text);

// Ends the process through exit(), so exit handlers and the library's
// destructors run.  Writes nothing and never waits for the user.
[[noreturn]] void fatal_exit(int32_t status);
