// Key columns of a cursor's tables and the connection's key cache.
//
// A keyset, a seek or a positioned change identifies a row by the values of
// a unique key.  KS_GetKeyColDescs finds, for every table of a statement,
// its best row identifier, else the columns of its first unique index, else
// its primary key, and completes the type of each key column from the
// table's column descriptions.  The catalog is reached through KsCatalog, so
// that the cursor object can hand in the agent and tests a fake.
//
// Descriptor names are bounded: a name that does not fit its field (once
// quoted) fails the lookup instead of being cut into another name.  Results
// are internal error codes: 0, 15 (S1000), 16 (memory), 84 (IM909, some table
// has no usable key) or the catalog's own error.
#pragma once

#include "scrs/cache/dsc.h"
#include "scrs/sql/coldesc.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DA_ARRAY;
struct HashTable;
struct TBLREF;

inline constexpr uint32_t KS_NO_KEY = 84;
inline constexpr uint32_t KS_NOT_CAPABLE = 43;

// The keyset of one cursor (its key rows are added with the key cache of
// the fetch engines).
struct KSD {
    uint16_t *keyStatuses;  // one row status per key row, NULL until built
    int32_t windowBase;     // -1 when no window is loaded
    uint8_t tableCount;     // column references are qualified above 1
    DA_ARRAY *keyDescs;     // COLDESC, the key columns in the order found
    Dataset *keys;          // the key window: key rows from windowBase on, one column per key
    uint32_t keyCount;      // key rows of the whole keyset
    DSC cache;              // holds the keyset when it outgrows memory
};

// A zeroed keyset without a window; 15 for a missing holder, 16 (holder NULL)
// when memory runs out.
uint32_t KSD_Alloc(KSD **holder);
// Frees the key statuses.  Nothing for NULL.
void KSD_Reset(KSD *keyset);
// KSD_Reset and the key descriptors.
void KSD_Clear(KSD *keyset);
// KSD_Clear and the keyset; the holder becomes NULL.
void KSD_Free(KSD **holder);

// One row of a catalog result: its cells as UTF-8 text in result column
// order, nullopt for NULL.  Integer cells hold their decimal text.
using KsCatalogRow = std::vector<std::optional<std::string>>;
using KsCatalogRows = std::vector<KsCatalogRow>;

// The catalog functions that key discovery needs, with names already
// unquoted.  Each appends the result rows (columns as ODBC defines them) and
// returns an internal error code; 43 when the source does not offer it.
class KsCatalog {
public:
    virtual ~KsCatalog() = default;
    // SQL_BEST_ROWID, SQL_SCOPE_CURROW, SQL_NO_NULLS.
    virtual uint32_t SpecialColumns(std::string_view catalog, std::string_view schema, std::string_view table,
                                    KsCatalogRows &rows) = 0;
    // SQL_INDEX_UNIQUE, SQL_ENSURE.
    virtual uint32_t Statistics(std::string_view catalog, std::string_view schema, std::string_view table,
                                KsCatalogRows &rows) = 0;
    virtual uint32_t PrimaryKeys(std::string_view catalog, std::string_view schema, std::string_view table,
                                 KsCatalogRows &rows) = 0;
    // Schema, table and column are search patterns ('\' escapes '_' and '%').
    virtual uint32_t Columns(std::string_view catalog, std::string_view schemaPattern,
                             std::string_view tablePattern, std::string_view columnPattern, KsCatalogRows &rows) = 0;
};

// What key discovery needs of the cursor and its connection.
struct KsKeyContext {
    KsCatalog *catalog = nullptr;
    HashTable *keyCache = nullptr;  // the connection's (KS_KeyCacheNew); NULL: nothing is cached
    char quote = '"';               // identifier quote; ' ' or '\0' when the DBMS has none
};

// --- names -------------------------------------------------------------------
// Bounded copy into a fixed field; false (field "") when text does not fit.
bool KS_CopyName(char *field, std::size_t room, std::string_view text);
template <std::size_t N>
bool KS_CopyName(char (&field)[N], std::string_view text)
{
    return KS_CopyName(field, N, text);
}
// quote + name + quote with every quote inside doubled, bounded as
// KS_CopyName; a plain copy when quote is ' ' or '\0'.
bool KS_QuoteName(char *field, std::size_t room, std::string_view name, char quote);
template <std::size_t N>
bool KS_QuoteName(char (&field)[N], std::string_view name, char quote)
{
    return KS_QuoteName(field, N, name, quote);
}
// The name a catalog knows: one pair of quotes removed and the doubled
// quotes inside undone; other names as they are.
std::string KS_UnquoteName(std::string_view name, char quote);
// A catalog search pattern that matches exactly `name`: '\', '_' and '%'
// get the escape '\'.
std::string KS_EscapePattern(std::string_view name);

// --- key cache ---------------------------------------------------------------
// The digest of a table list: catalog, schema, table and alias of every
// table in order, each preceded by its length so that no two lists share
// one.
void KS_KeyDigest(const TBLREF *tables, uint32_t count, unsigned char digest[16]);
// An empty key cache (101 buckets of digests); NULL when memory runs out.
HashTable *KS_KeyCacheNew();
// Frees every cached descriptor array and the table; the holder becomes NULL.
void KS_KeyCacheFree(HashTable **holder);

// --- discovery ---------------------------------------------------------------
// Fills keyset->keyDescs for the tables (an array of TBLREF) and sets the
// keyset's table count; a second call for the same tables on the same cache
// makes no catalog call.
uint32_t KS_GetKeyColDescs(const KsKeyContext &context, KSD *keyset, const DA_ARRAY *tables);
// One method each, for the tables whose found flag is 0 (every table when
// found is NULL); append to keyset->keyDescs and set the flags of the tables
// that yielded a key.  84 when some table yielded none.
uint32_t KS_GetKeyColDescs_SpCols(const KsKeyContext &context, KSD *keyset, const TBLREF *tables, uint32_t count,
                                  uint32_t *found);
uint32_t KS_GetKeyColDescs_Stats(const KsKeyContext &context, KSD *keyset, const TBLREF *tables, uint32_t count,
                                 uint32_t *found);
uint32_t KS_GetKeyColDescs_PKeys(const KsKeyContext &context, KSD *keyset, const TBLREF *tables, uint32_t count,
                                 uint32_t *found);
