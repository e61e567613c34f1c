// Memory pool (see mempool.h).
//
// Layout of a chunk: the MemChunk header, then objects, the first one at the
// first 16-byte boundary at least 16 bytes past the chunk's start.  Chunk
// sizes are multiples of 4096 with room for an eighth of the moving object
// plus 100 bytes of slack, so an object that keeps growing moves only about
// once per eighth of its size.
//
// Pointers are compared as integers where they may belong to different
// blocks (or be NULL in an empty pool), which the language leaves undefined.

#include "util/mempool.h"

#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/log.h"

namespace {

constexpr uintptr_t kAlign = 16;

uintptr_t addr(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

char* align_up(char* p)
{
    const uintptr_t a = addr(p);
    return p + ((kAlign - (a % kAlign)) % kAlign);
}

char* first_object(MemChunk* chunk)
{
    return align_up(reinterpret_cast<char*>(chunk) + kAlign);
}

// True when n more bytes would reach the chunk limit (the limit itself is
// never written, so a full chunk still has its last byte unused).
bool needs_chunk(const MemPool* pool, int64_t n)
{
    return pool->chunk_limit - pool->next_free <= n;
}

}  // namespace

static_assert(sizeof(MemChunk) <= kAlign, "chunk header must fit before the first object");

void mpl_init(MemPool* pool)
{
    *pool = MemPool{};
}

void mpl_new_chunk(MemPool* pool, int64_t need)
{
    const int64_t used = pool->next_free - pool->object_base;
    const uint64_t size = (static_cast<uint64_t>(used + need + used / 8) + 100 + 4095) & ~uint64_t{4095};

    void* block = std::calloc(1, size);
    if (block == nullptr) {
        log_printf(3, "mpl", 51, "out of memory");
        fatal_exit(1);
    }
    auto* chunk = static_cast<MemChunk*>(block);
    char* base = first_object(chunk);
    if (used > 0) {
        std::memcpy(base, pool->object_base, static_cast<size_t>(used));
    }

    MemChunk* old = pool->chunk;
    if (old != nullptr && pool->object_base == first_object(old)) {
        // The moving object was all the old chunk held.
        chunk->prev = old->prev;
        std::free(old);
    } else {
        chunk->prev = old;
    }
    chunk->limit = static_cast<char*>(block) + size;

    pool->chunk = chunk;
    pool->chunk_limit = chunk->limit;
    pool->object_base = base;
    pool->next_free = base + used;
}

char* mpl_grow(MemPool* pool, const void* data, int64_t n)
{
    if (needs_chunk(pool, n)) {
        mpl_new_chunk(pool, n);
    }
    char* at = pool->next_free;
    if (n > 0) {
        std::memcpy(at, data, static_cast<size_t>(n));
        pool->next_free += n;
    }
    return at;
}

char* mpl_grow_str(MemPool* pool, const char* text)
{
    return mpl_grow(pool, text, static_cast<int64_t>(std::strlen(text)));
}

char* mpl_finish(MemPool* pool)
{
    char* start = pool->object_base;
    pool->next_free = align_up(pool->next_free);
    pool->object_base = pool->next_free;
    return start;
}

char* mpl_finish_len(MemPool* pool, int64_t* length)
{
    *length = mpl_object_size(pool);
    return mpl_finish(pool);
}

int64_t mpl_object_size(const MemPool* pool)
{
    return pool->next_free - pool->object_base;
}

char* mpl_blank(MemPool* pool, int64_t n)
{
    if (needs_chunk(pool, n)) {
        mpl_new_chunk(pool, n);
    }
    char* at = pool->next_free;
    pool->next_free = align_up(at + n);
    return at;
}

char* mpl_alloc(MemPool* pool, int64_t n)
{
    mpl_blank(pool, n);
    return mpl_finish(pool);
}

char* mpl_align(MemPool* pool)
{
    pool->next_free = align_up(pool->next_free);
    return pool->next_free;
}

void mpl_free_to(MemPool* pool, void* mark)
{
    if (mark == nullptr) {
        pool->next_free = pool->object_base;
        return;
    }
    const uintptr_t m = addr(mark);
    MemChunk* chunk = pool->chunk;
    while (chunk != nullptr) {
        if (addr(first_object(chunk)) <= m && m < addr(chunk->limit)) {
            pool->chunk = chunk;
            pool->chunk_limit = chunk->limit;
            pool->object_base = pool->next_free = static_cast<char*>(mark);
            return;
        }
        MemChunk* prev = chunk->prev;
        std::free(chunk);
        chunk = prev;
    }
    *pool = MemPool{};
}

void mpl_free_all(MemPool* pool)
{
    MemChunk* chunk = pool->chunk;
    while (chunk != nullptr) {
        MemChunk* prev = chunk->prev;
        std::free(chunk);
        chunk = prev;
    }
    *pool = MemPool{};
}
