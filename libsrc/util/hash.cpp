// Chained hash table (see hash.h).
//
// String keys use the classic shift-and-add hash of the driver family, kept
// as it is so that buckets (and so hash_foreach order) stay what callers
// have always seen.  Fixed-length keys (4-byte column numbers, 16-byte MD5
// digests) use FNV-1a; any spread gives the same results, this one spreads.

#include "util/hash.h"

#include <cstdlib>
#include <cstring>

#include "util/strutil.h"

namespace {

// Each step multiplies the hash by 8 and adds the character and the old top four bits as a signed
// number from -8 to 7. For "ab" that is 97, then 97 * 8 + 98 = 874, which lands in bucket 4 of 10.
uint32_t string_hash(const char* key, uint32_t size)
{
    // Computed in unsigned arithmetic for wrap-around; the shift is on the
    // signed value (arithmetic), as the hash is defined.
    uint32_t h = 0;
    for (const char* p = key; *p != '\0'; ++p) {
        // Plain char is unsigned on some platforms; the cast makes bytes from 0x80 up count as
        // negative everywhere, so a key keeps its bucket.
        const auto c = static_cast<int32_t>(static_cast<signed char>(*p));
        const int32_t shifted = static_cast<int32_t>(h) >> 28;
        h = static_cast<uint32_t>(shifted) + static_cast<uint32_t>(c) + h * 8u;
    }
    const auto sh = static_cast<int32_t>(h);
    // Magnitude taken without overflow: -2^31 maps to 2^31.
    const uint32_t magnitude = sh < 0 ? 0u - h : h;
    return magnitude % size;
}

// Every byte of the key counts, so padding inside a fixed-length key must be set the same way at
// each call.
uint32_t bytes_hash(const void* key, uint32_t length, uint32_t size)
{
    uint32_t h = 2166136261u;
    const auto* p = static_cast<const unsigned char*>(key);
    for (uint32_t i = 0; i < length; ++i) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h % size;
}

// Has to agree with hash_bucket on what a key is: both choose by key_length, and keys that compare
// equal here must fall into the same bucket there.
bool keys_equal(const HashTable* table, const void* a, const void* b)
{
    if (table->key_length == 0) {
        return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
    }
    return std::memcmp(a, b, table->key_length) == 0;
}

// Both branches return malloc memory, so an entry's key can be released with free whatever the
// kind of table.
void* copy_key(const HashTable* table, const void* key)
{
    if (table->key_length == 0) {
        return strdup(static_cast<const char*>(key));
    }
    void* copy = std::malloc(table->key_length);
    if (copy != nullptr) {
        std::memcpy(copy, key, table->key_length);
    }
    return copy;
}

}  // namespace

uint32_t hash_bucket(const HashTable* table, const void* key)
{
    if (table->key_length == 0) {
        return string_hash(static_cast<const char*>(key), table->size);
    }
    return bytes_hash(key, table->key_length, table->size);
}

HashTable* hash_new(int32_t size, uint32_t key_length)
{
    const uint32_t buckets = size < 1 ? 1u : static_cast<uint32_t>(size);
    // calloc zeroes the entry and collision counts here and, below, the chain heads that mark
    // empty buckets.
    auto* table = static_cast<HashTable*>(std::calloc(1, sizeof(HashTable)));
    if (table == nullptr) {
        return nullptr;
    }
    table->buckets = static_cast<HashEntry**>(std::calloc(buckets, sizeof(HashEntry*)));
    if (table->buckets == nullptr) {
        std::free(table);
        return nullptr;
    }
    table->size = buckets;
    table->key_length = key_length;
    return table;
}

void hash_free(HashTable* table)
{
    if (table == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < table->size; ++i) {
        HashEntry* entry = table->buckets[i];
        while (entry != nullptr) {
            // The link is read before the entry that holds it is freed.
            HashEntry* next = entry->next;
            std::free(entry->key);
            std::free(entry);
            entry = next;
        }
    }
    std::free(table->buckets);
    std::free(table);
}

HashEntry* hash_find_entry(const HashTable* table, const void* key)
{
    for (HashEntry* e = table->buckets[hash_bucket(table, key)]; e != nullptr; e = e->next) {
        if (keys_equal(table, e->key, key)) {
            return e;
        }
    }
    return nullptr;
}

void* hash_get(const HashTable* table, const void* key)
{
    HashEntry* entry = hash_find_entry(table, key);
    // Callers that store NULL values have to use hash_find_entry to tell them from a missing key.
    return entry != nullptr ? entry->value : nullptr;
}

HashEntry* hash_put(HashTable* table, const void* key, void* value)
{
    const uint32_t b = hash_bucket(table, key);
    for (HashEntry* e = table->buckets[b]; e != nullptr; e = e->next) {
        if (keys_equal(table, e->key, key)) {
            // Replacing keeps the entry and its key copy, and drops the old value pointer without
            // freeing it. A caller that owns the old value has to fetch it first.
            e->value = value;
            return e;
        }
    }
    auto* entry = static_cast<HashEntry*>(std::malloc(sizeof(HashEntry)));
    if (entry == nullptr) {
        return nullptr;
    }
    // Both allocations come before the table is touched, so a failure at either needs no undoing
    // there.
    entry->key = copy_key(table, key);
    if (entry->key == nullptr) {
        std::free(entry);
        return nullptr;
    }
    entry->value = value;
    entry->next = table->buckets[b];
    // An entry counts as a collision when its chain already had one, so a bucket of n entries adds
    // n - 1 to the count.
    if (entry->next != nullptr) {
        ++table->collisions;
    }
    table->buckets[b] = entry;
    ++table->entries;
    return entry;
}

int32_t hash_delete(HashTable* table, const void* key)
{
    // link points at the pointer that leads to the current entry, either the bucket head or the
    // previous entry's next, so unlinking is the same store in both cases.
    HashEntry** link = &table->buckets[hash_bucket(table, key)];
    HashEntry** head = link;
    for (; *link != nullptr; link = &(*link)->next) {
        HashEntry* entry = *link;
        if (!keys_equal(table, entry->key, key)) {
            continue;
        }
        *link = entry->next;
        --table->entries;
        // Tested after the unlinking: if the bucket still has entries, its share of the count
        // falls by one. Going from three entries to two takes it from 2 to 1, while removing a
        // sole entry changes nothing, as it never counted.
        if (*head != nullptr) {
            --table->collisions;
        }
        std::free(entry->key);
        std::free(entry);
        return 1;
    }
    return 0;
}

int32_t hash_foreach(const HashTable* table, HashVisitor fn, void* arg)
{
    for (uint32_t i = 0; i < table->size; ++i) {
        for (HashEntry* e = table->buckets[i]; e != nullptr; e = e->next) {
            // The chain's next link is read after fn returns, so fn may free the value but the
            // entry has to survive the call.
            fn(e->value, e->key, arg);
        }
    }
    return 0;
}

void hash_stats(const HashTable* table, FILE* out)
{
    // The product is taken in 64 bits because entries * 100 can pass 32 bits. The division drops
    // the remainder, so 1 entry in 3 buckets prints as 33.000000, and the figure exceeds 100 once
    // entries outnumber buckets.
    const uint32_t full = static_cast<uint32_t>(uint64_t{table->entries} * 100 / table->size);
    // An empty table reports 0 here instead of dividing by zero.
    const uint32_t coll = table->entries != 0
        ? static_cast<uint32_t>(uint64_t{table->collisions} * 100 / table->entries) : 0;
    ScopedCLocale c_numbers;
    std::fprintf(out, "size=%d, entries=%d, colls=%d, %%full=%f, %%coll=%f\n",
                 static_cast<int>(table->size), static_cast<int>(table->entries),
                 static_cast<int>(table->collisions), static_cast<double>(full),
                 static_cast<double>(coll));
}
