// The scanner's per-parse table of token texts (see name_table.h).
#include "scrs/sql/name_table.h"

#include <cstdlib>
#include <cstring>

#include "scrs/sql/st_tree.h"

namespace {

// Null outside the span between NameTableInit and NameTableFree. The entries handed out belong to
// this tree, so their texts must not be used after it is freed.
ST_TREE *g_table = nullptr;

// The sign orders the entry relative to the key. A null entry, text or key compares as equal,
// which keeps null away from strcmp.
int compareEntry(const void *entry, const void *key)
{
    const auto *name = static_cast<const NameEntry *>(entry);
    if (name == nullptr || name->text == nullptr || key == nullptr) {
        return 0;
    }
    return std::strcmp(name->text, static_cast<const char *>(key));
}

int createEntry(void **slot, const void *key)
{
    *slot = nullptr;
    auto *name = static_cast<NameEntry *>(std::calloc(1, sizeof(NameEntry)));
    if (name == nullptr) {
        return 0;
    }
    if (key != nullptr) {
        // Copied so that the entry does not depend on the caller's buffer.
        name->text = strdup(static_cast<const char *>(key));
        if (name->text == nullptr) {
            std::free(name);
            return 0;
        }
    }
    *slot = name;
    return 1;
}

void freeEntry(void *entry)
{
    std::free(static_cast<NameEntry *>(entry)->text);
}

}  // namespace

int32_t NameTableInit()
{
    NameTableFree();
    g_table = ST_Create(compareEntry, createEntry, freeEntry);
    return g_table != nullptr ? 1 : 0;
}

NameEntry *NameTableIntern(const char *text)
{
    ST_NODE *node = ST_Insert(g_table, text);
    return node != nullptr ? static_cast<NameEntry *>(node->entry) : nullptr;
}

void NameTableFree()
{
    ST_Destroy(g_table);
    // Cleared so that a later call does not reach the destroyed tree.
    g_table = nullptr;
}
