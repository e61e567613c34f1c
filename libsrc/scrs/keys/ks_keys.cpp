// Key columns and the key cache (see ks_keys.h).

#include "scrs/keys/ks_keys.h"

#include "scrs/sql/da_array.h"
#include "scrs/sql/scr_analysis.h"
#include "shared/dataset.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/md5.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Only these two types keep the decimal digits the catalog reports; key columns of other types get
// 0.
constexpr int16_t kSqlNumeric = 2;
constexpr int16_t kSqlDecimal = 3;
constexpr int64_t kSqlPcPseudo = 2;
constexpr int64_t kSqlNoNulls = 0;  // SQLColumns NULLABLE
constexpr int32_t kKeyCacheBuckets = 101;

// A blank or NUL quote character means that the data source has no identifier quoting; names are
// then used exactly as they stand.
bool HasQuote(char quote)
{
    return quote != ' ' && quote != '\0';
}

// Building a string_view from a NULL pointer is undefined, so a missing name becomes an empty one
// here.
std::string_view Str(const char *text)
{
    return text ? std::string_view(text) : std::string_view();
}

// A column beyond the end of a short row counts as NULL. The view points into the row and is valid
// only while the row lives.
std::optional<std::string_view> Cell(const KsCatalogRow &row, std::size_t column)
{
    if (column >= row.size() || !row[column])
        return std::nullopt;
    return std::string_view(*row[column]);
}

int64_t IntCell(const KsCatalogRow &row, std::size_t column)
{
    // strtoll needs a terminated string, which a view does not promise, hence the copy. NULL and
    // text without a leading number both give 0.
    const auto cell = Cell(row, column);
    return cell ? std::strtoll(std::string(*cell).c_str(), nullptr, 10) : 0;
}

// A catalog name without the blanks that fixed-width catalog columns add.
std::string_view TrimRight(std::string_view name)
{
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    return name;
}

// Folds A to Z only and ignores the locale; bytes outside ASCII have to be identical to match.
bool AsciiEqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Whether a catalog row's name is the name the statement wrote: exact for a
// quoted name, regardless of case for a regular one (the DBMS folds those).
bool SameName(std::optional<std::string_view> cell, std::string_view written, char quote)
{
    if (!cell)
        return false;
    const std::string catalogName(TrimRight(*cell));
    // With a double quote as the quote character, "Orders" in quotes matches only the catalog name
    // Orders, while a bare orders also matches ORDERS. Trailing blanks are removed from the
    // catalog's name only, not from the written one.
    const bool quoted = HasQuote(quote) && written.size() >= 2 && written.front() == quote && written.back() == quote;
    const std::string name = KS_UnquoteName(written, quote);
    return quoted ? catalogName == name : AsciiEqualNoCase(catalogName, name);
}

struct DescArrayDeleter {
    void operator()(DA_ARRAY *array) const { DA_Destroy(&array, nullptr); }
};
using DescArray = std::unique_ptr<DA_ARRAY, DescArrayDeleter>;

// Returns an independent array, empty when `from` is NULL. A NULL result means that memory ran
// out; a half-filled copy is freed by its deleter.
DescArray CopyDescs(const DA_ARRAY *from)
{
    DescArray copy(DA_Create(sizeof(COLDESC)));
    if (!copy || (from && !DA_AppendAll(copy.get(), from)))
        return nullptr;
    return copy;
}

// Callback for hash_foreach in KS_KeyCacheFree; each value in the key cache is a descriptor array
// that KS_GetKeyColDescs released to it.
void FreeCachedDescs(void *value, const void *, void *)
{
    auto *array = static_cast<DA_ARRAY *>(value);
    DA_Destroy(&array, nullptr);
}

// What one discovery method does with the rows of one table: appends the
// descriptors it finds to keyDescs (from `proto`, which carries the table's
// names) and returns 0 or an error.
using RowReader = uint32_t (*)(const KsKeyContext &context, const KsCatalogRows &rows, const TBLREF &table,
                               const COLDESC &proto, DA_ARRAY *keyDescs, bool *yielded);
using CatalogCall = uint32_t (KsCatalog::*)(std::string_view, std::string_view, std::string_view, KsCatalogRows &);

// Ties a catalog call to the reader that knows the column layout of its rows, so that RunMethod
// can hold the loop over the tables once for all three ways of finding a key.
struct Method {
    CatalogCall call;
    RowReader read;
    const char *callFailed;
    const char *fetchFailed;
};

// Adds one column to the key as a copy of `proto` with the name filled in. An empty name is
// skipped without an error and without setting *yielded, so a table whose rows carry no usable
// name still counts as having no key.
uint32_t AppendKey(const KsKeyContext &context, const COLDESC &proto, std::string_view name, bool quote,
                   DA_ARRAY *keyDescs, bool *yielded)
{
    if (name.empty())
        return 0;
    COLDESC key = proto;
    if (!KS_QuoteName(key.column, name, quote ? context.quote : '\0')) {
        log_error("KS_GetKeyColDescs: key column name too long.");
        return SCR_GENERAL_ERROR;
    }
    if (!DA_Append(keyDescs, &key))
        return SCR_NO_MEMORY;
    *yielded = true;
    return 0;
}

// Reads the SQLSpecialColumns layout: name in cell 1, type in 2, size in 4, digits in 6,
// pseudo-column flag in 7. All rows together form one key. The types come along here, so these
// descriptors normally need no CompleteKey afterwards.
uint32_t ReadSpecialColumns(const KsKeyContext &context, const KsCatalogRows &rows, const TBLREF &,
                            const COLDESC &proto, DA_ARRAY *keyDescs, bool *yielded)
{
    for (const KsCatalogRow &row : rows) {
        COLDESC key = proto;
        key.sqlType = static_cast<int16_t>(IntCell(row, 2));
        key.columnSize = static_cast<uint32_t>(IntCell(row, 4));
        key.decimalDigits =
            key.sqlType == kSqlNumeric || key.sqlType == kSqlDecimal ? static_cast<int16_t>(IntCell(row, 6)) : 0;
        // A pseudo-column's name goes into the descriptor bare; ordinary column names are quoted
        // when the source has a quote character.
        const bool pseudo = IntCell(row, 7) == kSqlPcPseudo;
        if (const uint32_t rc = AppendKey(context, key, TrimRight(Cell(row, 1).value_or("")), !pseudo, keyDescs,
                                          yielded))
            return rc;
    }
    return 0;
}

// The catalog's row of a key column (SQLColumns' layout): 0 with *row set,
// or an error when the catalog fails or does not name exactly one column.
uint32_t FindColumn(const KsKeyContext &context, const COLDESC &key, KsCatalogRows &rows, const KsCatalogRow **row)
{
    // The descriptor holds names as they appear in SQL, while the catalog wants them without
    // quotes. Schema, table and column are patterns there, so ORDER_ITEMS is passed as
    // ORDER\_ITEMS and cannot match ORDERXITEMS.
    const std::string schema = KS_UnquoteName(key.schema, context.quote);
    const std::string table = KS_UnquoteName(key.table, context.quote);
    const std::string column = KS_UnquoteName(key.column, context.quote);
    if (const uint32_t rc = context.catalog->Columns(KS_UnquoteName(key.catalog, context.quote),
                                                     schema.empty() ? "%" : KS_EscapePattern(schema),
                                                     KS_EscapePattern(table), KS_EscapePattern(column), rows)) {
        log_error("KS_GetKeyColDescs: DRV_DDColumns failed.");
        return rc;
    }
    // The patterns match exactly; a source that cannot escape them may still
    // return look-alike names, which are no match.
    uint32_t matches = 0;
    // *row points into `rows`, so the caller must keep `rows` alive and unchanged while it uses
    // the result. With no schema given, equally named tables in two schemas both match, and the
    // lookup fails rather than choosing one.
    for (const KsCatalogRow &r : rows) {
        if ((!schema.empty() && !SameName(Cell(r, 1), key.schema, context.quote)) ||
            !SameName(Cell(r, 2), key.table, context.quote) || !SameName(Cell(r, 3), key.column, context.quote))
            continue;
        *row = &r;
        ++matches;
    }
    if (matches != 1) {
        log_error("KS_GetKeyColDescs: Too many column descriptors!");
        return SCR_GENERAL_ERROR;
    }
    return 0;
}

// A unique index finds a row again by its values only when none of them is
// NULL: rows whose key is NULL would be taken for deleted ones.  The first
// unique index whose columns are all NOT NULL is the key.
uint32_t ReadStatistics(const KsKeyContext &context, const KsCatalogRows &rows, const TBLREF &table,
                        const COLDESC &proto, DA_ARRAY *keyDescs, bool *yielded)
{
    // Rows are grouped by their order alone: ordinal position 1 in cell 7 opens a new index and
    // other rows join the current one, so positions 1, 2, 1 make an index of two columns and one
    // of one. The uniqueness flag is not read here; the Statistics call has to deliver unique
    // indexes only.
    std::vector<std::vector<std::string>> indexes;
    for (const KsCatalogRow &row : rows) {
        const auto column = Cell(row, 8);
        if (!column)
            continue;  // the table-statistics row
        if (Cell(row, 2) && !SameName(Cell(row, 2), Str(table.table), context.quote))
            continue;
        // An index's columns begin at position 1.
        if (indexes.empty() || (Cell(row, 7) && IntCell(row, 7) == 1))
            indexes.emplace_back();
        indexes.back().emplace_back(TrimRight(*column));
    }
    for (const std::vector<std::string> &columns : indexes) {
        bool notNull = true;
        // Each column is looked up even after a nullable one was seen, and a failed lookup ends
        // the whole search with its error.
        for (const std::string &name : columns) {
            COLDESC key = proto;
            if (!KS_QuoteName(key.column, name, context.quote))
                return SCR_GENERAL_ERROR;
            KsCatalogRows found;
            const KsCatalogRow *row = nullptr;
            if (const uint32_t rc = FindColumn(context, key, found, &row))
                return rc;
            notNull = notNull && IntCell(*row, 10) == kSqlNoNulls;
        }
        if (!notNull)
            continue;
        // Appending starts only when the complete index has passed, so a rejected index leaves no
        // columns behind in keyDescs.
        for (const std::string &name : columns)
            if (const uint32_t rc = AppendKey(context, proto, name, true, keyDescs, yielded))
                return rc;
        break;
    }
    return 0;
}

// Takes the key columns in the order in which the catalog returns them. Like ReadStatistics it
// leaves type, size and digits at 0 for CompleteKey to fill in.
uint32_t ReadPrimaryKeys(const KsKeyContext &context, const KsCatalogRows &rows, const TBLREF &table,
                         const COLDESC &proto, DA_ARRAY *keyDescs, bool *yielded)
{
    for (const KsCatalogRow &row : rows) {
        if (Cell(row, 2) && !SameName(Cell(row, 2), Str(table.table), context.quote))
            continue;
        if (const uint32_t rc =
                AppendKey(context, proto, TrimRight(Cell(row, 3).value_or("")), true, keyDescs, yielded))
            return rc;
    }
    return 0;
}

constexpr Method kSpecialColumns{&KsCatalog::SpecialColumns, ReadSpecialColumns,
                                 "KS_GetKeyColDescs_SpCols: DRV_DDSpecialColumns failed.",
                                 "KS_GetKeyColDescs_SpCols: Couldn't fetch column descriptors."};
constexpr Method kStatistics{&KsCatalog::Statistics, ReadStatistics,
                             "KS_GetKeyColDescs_Stats: DRV_DDStatistics failed.",
                             "KS_GetKeyColDescs_Stats: Couldn't fetch column descriptors."};
constexpr Method kPrimaryKeys{&KsCatalog::PrimaryKeys, ReadPrimaryKeys,
                              "KS_GetKeyColDescs_PKeys: DRV_DDPrimaryKeys failed.",
                              "KS_GetKeyColDescs_PKeys: Couldn't fetch column descriptors."};

// Runs one discovery method over the tables not yet marked in `found` and marks those that yield a
// key. If the first of two tables gets one, found becomes {1, 0} and the result is KS_NO_KEY; the
// next method then asks only about the second. Keys already appended stay in keyDescs, which is
// why the marks must be passed on: without them a table's columns would be added twice.
uint32_t RunMethod(const Method &method, const KsKeyContext &context, KSD *keyset, const TBLREF *tables,
                   uint32_t count, uint32_t *found)
{
    if (!context.catalog || !keyset || !keyset->keyDescs || (count && !tables))
        return SCR_GENERAL_ERROR;
    bool someTableWithoutKey = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (found && found[i])
            continue;
        const TBLREF &table = tables[i];
        // Zeroed so that sqlType 0 can later tell KS_GetKeyColDescs which descriptors still lack
        // their type.
        COLDESC proto{};
        // The descriptor keeps the names as written in the statement, quotes included; the catalog
        // call below gets them unquoted.
        if (!KS_CopyName(proto.catalog, Str(table.catalog)) || !KS_CopyName(proto.schema, Str(table.schema)) ||
            !KS_CopyName(proto.table, Str(table.table)) || !KS_CopyName(proto.alias, Str(table.alias))) {
            log_error("KS_GetKeyColDescs: table name too long.");
            return SCR_GENERAL_ERROR;
        }
        KsCatalogRows rows;
        const uint32_t rc = (context.catalog->*method.call)(KS_UnquoteName(Str(table.catalog), context.quote),
                                                            KS_UnquoteName(Str(table.schema), context.quote),
                                                            KS_UnquoteName(Str(table.table), context.quote), rows);
        if (rc != 0) {
            // KS_NOT_CAPABLE is not logged because it only sends KS_GetKeyColDescs on to the next
            // method.
            if (rc != KS_NOT_CAPABLE)
                log_error("%s", method.callFailed);
            return rc;
        }
        bool yielded = false;
        if (const uint32_t readRc = method.read(context, rows, table, proto, keyset->keyDescs, &yielded))
            return readRc;
        if (yielded && found)
            found[i] = 1;
        someTableWithoutKey = someTableWithoutKey || !yielded;
    }
    return someTableWithoutKey ? KS_NO_KEY : 0;
}

// The type, size and digits of a key column found without them.
uint32_t CompleteKey(const KsKeyContext &context, COLDESC *key)
{
    KsCatalogRows rows;
    const KsCatalogRow *match = nullptr;
    if (const uint32_t rc = FindColumn(context, *key, rows, &match))
        return rc;
    key->sqlType = static_cast<int16_t>(IntCell(*match, 4));
    key->columnSize = static_cast<uint32_t>(IntCell(*match, 6));
    key->decimalDigits =
        key->sqlType == kSqlNumeric || key->sqlType == kSqlDecimal ? static_cast<int16_t>(IntCell(*match, 8)) : 0;
    return 0;
}

}  // namespace

uint32_t KSD_Alloc(KSD **holder)
{
    if (!holder)
        return SCR_GENERAL_ERROR;
    *holder = static_cast<KSD *>(std::calloc(1, sizeof(KSD)));
    if (!*holder)
        return SCR_NO_MEMORY;
    (*holder)->windowBase = -1;
    DSC_Init(&(*holder)->cache);
    return 0;
}

// Drops the rows and statuses but keeps keyDescs, so the same keyset can be filled again without
// another search for its key columns. KSD_Clear drops the descriptors as well.
void KSD_Reset(KSD *keyset)
{
    if (!keyset)
        return;
    std::free(keyset->keyStatuses);
    keyset->keyStatuses = nullptr;
    keyset->windowBase = -1;
    keyset->keyCount = 0;
    DatasetPtr(keyset->keys).reset();
    keyset->keys = nullptr;
    DSC_Close(&keyset->cache);
}

void KSD_Clear(KSD *keyset)
{
    if (!keyset)
        return;
    KSD_Reset(keyset);
    DA_Destroy(&keyset->keyDescs, nullptr);
}

void KSD_Free(KSD **holder)
{
    if (!holder || !*holder)
        return;
    KSD_Clear(*holder);
    std::free(*holder);
    *holder = nullptr;
}

// `room` includes the terminator, so a field of 128 bytes takes at most 127 characters. A name
// that does not fit is never cut short, since a truncated name could denote another object; the
// field becomes empty instead. An embedded NUL is refused because the field would read back as a
// shorter name.
bool KS_CopyName(char *field, std::size_t room, std::string_view text)
{
    if (!field || room == 0)
        return false;
    if (text.size() >= room || text.find('\0') != std::string_view::npos) {
        field[0] = '\0';
        return false;
    }
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

// Wraps the name in quotes and doubles each quote inside it: a"b becomes "a""b". The added
// characters count against `room`, so a name that fits bare may fail here.
bool KS_QuoteName(char *field, std::size_t room, std::string_view name, char quote)
{
    if (!HasQuote(quote))
        return KS_CopyName(field, room, name);
    std::string quoted(1, quote);
    for (const char c : name) {
        quoted += c;
        if (c == quote)
            quoted += c;
    }
    quoted += quote;
    return KS_CopyName(field, room, quoted);
}

// Undoes KS_QuoteName: "a""b" gives a"b again. A name that is not enclosed in quotes comes back
// unchanged, which lets callers pass either form.
std::string KS_UnquoteName(std::string_view name, char quote)
{
    if (!HasQuote(quote) || name.size() < 2 || name.front() != quote || name.back() != quote)
        return std::string(name);
    std::string plain;
    const std::string_view inner = name.substr(1, name.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        plain += inner[i];
        if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote)
            ++i;
    }
    return plain;
}

// Makes a name match literally where the catalog expects a pattern. The backslash is escaped too,
// as it would otherwise act on the character after it.
std::string KS_EscapePattern(std::string_view name)
{
    std::string pattern;
    for (const char c : name) {
        if (c == '\\' || c == '_' || c == '%')
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// Hashes the names exactly as written, so orders and ORDERS get separate entries in the key cache.
// A NULL name and an empty one give the same digest.
void KS_KeyDigest(const TBLREF *tables, uint32_t count, unsigned char digest[16])
{
    Md5Context md5;
    md5_init(&md5);
    for (uint32_t i = 0; tables && i < count; ++i) {
        // The alias is part of the key: cached descriptors carry it, and the
        // column references of a join are written with it.
        for (const char *name : {tables[i].catalog, tables[i].schema, tables[i].table, tables[i].alias}) {
            const std::string_view text = Str(name);
            const uint32_t length = static_cast<uint32_t>(text.size());
            // The length in front keeps neighbouring names apart: without it "ab", "c" and "a",
            // "bc" would feed the same bytes. It is spelled out byte by byte, lowest first, so the
            // host's byte order does not matter.
            const unsigned char prefix[4] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                                             static_cast<unsigned char>(length >> 16),
                                             static_cast<unsigned char>(length >> 24)};
            md5_update(&md5, prefix, sizeof prefix);
            md5_update(&md5, text.data(), length);
        }
    }
    md5_final(digest, &md5);
}

HashTable *KS_KeyCacheNew()
{
    // The 16 is the size of the digest that KS_KeyDigest writes and that serves as the key.
    return hash_new(kKeyCacheBuckets, 16);
}

void KS_KeyCacheFree(HashTable **holder)
{
    if (!holder || !*holder)
        return;
    // The arrays have to go before the table, which is the only way to reach them.
    hash_foreach(*holder, FreeCachedDescs, nullptr);
    hash_free(*holder);
    *holder = nullptr;
}

// `found` may be NULL here and in the two methods below; every table is then queried and no marks
// are kept.
uint32_t KS_GetKeyColDescs_SpCols(const KsKeyContext &context, KSD *keyset, const TBLREF *tables, uint32_t count,
                                  uint32_t *found)
{
    return RunMethod(kSpecialColumns, context, keyset, tables, count, found);
}

uint32_t KS_GetKeyColDescs_Stats(const KsKeyContext &context, KSD *keyset, const TBLREF *tables, uint32_t count,
                                 uint32_t *found)
{
    return RunMethod(kStatistics, context, keyset, tables, count, found);
}

uint32_t KS_GetKeyColDescs_PKeys(const KsKeyContext &context, KSD *keyset, const TBLREF *tables, uint32_t count,
                                 uint32_t *found)
{
    return RunMethod(kPrimaryKeys, context, keyset, tables, count, found);
}

// Finds the key columns of all tables of a statement, from the key cache or else by special
// columns, unique indexes and primary keys in turn. Descriptors are appended as they are found, so
// when several methods contribute, their order follows the methods and not the table list. A
// result other than 0 can leave a partial key in keyDescs.
uint32_t KS_GetKeyColDescs(const KsKeyContext &context, KSD *keyset, const DA_ARRAY *tables)
{
    if (!keyset || !tables || !context.catalog)
        return SCR_GENERAL_ERROR;
    const uint32_t count = tables->count;
    const auto *list = static_cast<const TBLREF *>(tables->data);
    keyset->tableCount = static_cast<uint8_t>(count);
    std::vector<uint32_t> found(count, 0);
    unsigned char digest[16];
    KS_KeyDigest(list, count, digest);

    DA_Destroy(&keyset->keyDescs, nullptr);
    keyset->keyDescs = DA_Create(sizeof(COLDESC));
    if (!keyset->keyDescs)
        return SCR_NO_MEMORY;
    if (context.keyCache) {
        // The descriptors are copied out, so the keyset can change or free its own without
        // touching the cached array.
        if (const auto *cached = static_cast<const DA_ARRAY *>(hash_get(context.keyCache, digest)))
            return DA_AppendAll(keyset->keyDescs, cached) ? 0 : SCR_NO_MEMORY;
    }

    uint32_t rc = KS_GetKeyColDescs_SpCols(context, keyset, list, count, found.data());
    const bool fromSpecialColumns = rc == 0;
    // Only a missing key or a missing capability leads to the next method; any other error ends
    // the search.
    if (rc == KS_NO_KEY || rc == KS_NOT_CAPABLE) {
        rc = KS_GetKeyColDescs_Stats(context, keyset, list, count, found.data());
        if (rc == KS_NO_KEY || rc == KS_NOT_CAPABLE)
            rc = KS_GetKeyColDescs_PKeys(context, keyset, list, count, found.data());
    }
    if (rc != 0)
        return rc;
    // With mixed results some descriptors already carry the type from the special columns; the
    // test for type 0 spares them another catalog call.
    if (!fromSpecialColumns) {
        for (uint32_t i = 0; i < keyset->keyDescs->count; ++i) {
            COLDESC *key = DA_At<COLDESC>(keyset->keyDescs, i);
            if (key->sqlType == 0)
                if (const uint32_t completeRc = CompleteKey(context, key))
                    return completeRc;
        }
    }
    for (uint32_t i = 0; i < keyset->keyDescs->count; ++i)
        DA_At<COLDESC>(keyset->keyDescs, i)->orderByMark = 0;
    // Reached only with a key for every table, so failures and partial keys are not cached and the
    // next call searches again.
    if (context.keyCache) {
        DescArray copy = CopyDescs(keyset->keyDescs);
        if (!copy)
            return SCR_NO_MEMORY;
        if (!hash_put(context.keyCache, digest, copy.get()))
            return SCR_NO_MEMORY;
        // Ownership passes to the cache only after hash_put has succeeded; before that, the smart
        // pointer frees the copy on the error return.
        copy.release();
    }
    return 0;
}
