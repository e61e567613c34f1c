// Chained hash table from keys to untyped value pointers.
//
// A table is made either for NUL-terminated string keys (key length 0) or for
// keys of one fixed byte length.  The table keeps its own copy of every key;
// values belong to the caller, who frees them (typically through hash_foreach
// just before hash_free).  Allocation failures are reported (NULL) and leave
// the table as it was.  No locking: a table is used inside its owner's lock.
#pragma once

#include <cstdint>
#include <cstdio>

struct HashEntry {
    void* key;  // the table's copy
    void* value;
    HashEntry* next;
};

struct HashTable {
    HashEntry** buckets;
    uint32_t size;        // number of buckets, at least 1
    uint32_t key_length;  // 0: string keys
    uint32_t entries;
    uint32_t collisions;  // entries that share a bucket with an older entry
};

using HashVisitor = void (*)(void* value, const void* key, void* arg);

// max(size, 1) buckets; NULL when memory runs out.
HashTable* hash_new(int32_t size, uint32_t key_length);
// Frees entries, key copies, buckets and header; values are not touched.
void hash_free(HashTable* table);
// Adds or replaces; returns the entry, NULL (table unchanged) on failure.
HashEntry* hash_put(HashTable* table, const void* key, void* value);
// NULL when absent (a stored NULL value reads the same).
void* hash_get(const HashTable* table, const void* key);
HashEntry* hash_find_entry(const HashTable* table, const void* key);
// 1 when the entry was removed, 0 when the key is absent.
int32_t hash_delete(HashTable* table, const void* key);
// Visits every entry, bucket 0 first, each chain newest first; returns 0.  fn
// must not add or delete entries.
int32_t hash_foreach(const HashTable* table, HashVisitor fn, void* arg);
// One line of occupancy figures.
void hash_stats(const HashTable* table, FILE* out);

// Bucket of a key, from 0 to size - 1 (exposed for tests).
uint32_t hash_bucket(const HashTable* table, const void* key);
