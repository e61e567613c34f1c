// Memory pool: a stack-like arena for building text (the obstack pattern).
//
// One object at a time grows at the end of the current chunk; mpl_finish ends
// it and the next object starts behind it, 16-byte aligned.  When the growing
// object does not fit, it moves to a new, larger chunk (finished objects never
// move), so a pointer into the object under construction is good only until
// the next append, while pointers returned by mpl_finish stay valid until the
// pool is freed.  Nothing is freed per object: mpl_free_all releases it all.
//
// A pool belongs to the code that holds its header (often a local variable);
// an all-zero header is a valid empty pool.  Chunks come from calloc; when
// memory runs out the process logs and ends, so no routine returns an error.
#pragma once

#include <cstdint>

struct MemChunk {
    MemChunk* prev;  // next older chunk, NULL for the oldest
    char* limit;     // end address of this chunk
    // data area follows
};

struct MemPool {
    MemChunk* chunk;    // current (newest) chunk, NULL in an empty pool
    char* object_base;  // start of the object under construction
    char* next_free;    // end of the object under construction
    char* chunk_limit;  // end of the current chunk
};

void mpl_init(MemPool* pool);

// Appends n bytes to the object under construction; returns where they went.
char* mpl_grow(MemPool* pool, const void* data, int64_t n);

// Ends the object under construction and returns its start.
char* mpl_finish(MemPool* pool);
// As mpl_finish, and stores the object's length (before alignment).
char* mpl_finish_len(MemPool* pool, int64_t* length);
int64_t mpl_object_size(const MemPool* pool);

// Reserves n bytes at the end of the object (next free is then aligned).
char* mpl_blank(MemPool* pool, int64_t n);
// A finished object of n bytes.
char* mpl_alloc(MemPool* pool, int64_t n);
// Aligns next free to 16 and returns it.
char* mpl_align(MemPool* pool);

// Frees every object made after mark (NULL: discards the object under
// construction only).
void mpl_free_to(MemPool* pool, void* mark);
// Frees every chunk; the pool is empty and usable again at once.
void mpl_free_all(MemPool* pool);

// Moves the object under construction into a new chunk with room for need
// more bytes.
void mpl_new_chunk(MemPool* pool, int64_t need);

// Appends one byte; callers end a string with mpl_grow1(pool, '\0') before
// finishing it.
inline void mpl_grow1(MemPool* pool, char c)
{
    if (pool->chunk_limit - pool->next_free <= 1) {
        mpl_new_chunk(pool, 1);
    }
    *pool->next_free++ = c;
}

// Appends a NUL-terminated text without its terminator.
char* mpl_grow_str(MemPool* pool, const char* text);
