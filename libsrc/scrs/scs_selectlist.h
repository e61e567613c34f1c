// The tables, columns, select list and ORDER BY of a cursor's SELECT.
//
// The cursor library learns about a statement's tables only through the
// catalog: the table lookup tells whether each table exists and how the
// catalog spells its catalog, schema and table names, the column lookup
// gives each table's columns and their types.  From these the select list
// is spelled out (star and table-star items become column lists), every
// select item and ORDER BY item is tied to the table column it names, and,
// for a cursor that needs key columns, the select list is rewritten with the
// missing keys appended.
//
// Catalog lookups match names exactly: '_' and '%' are escaped in every
// pattern and rows of another name are dropped, so a table a_b never
// resolves to axb.  Names written into SQL are quoted with the quote
// character doubled inside (KS_QuoteName), and generated text is spliced at
// the placeholder (PT_SplicePlaceholder), so application text is never read
// as anything but text.
//
// Results are internal error codes: 0, 10 (42S02, table not found), 15
// (S1000), 16 (memory), 68 (37000, ORDER BY number beyond the select list),
// 97 (IM918, ambiguous table), 99 (IM919, ORDER BY number naming an
// expression) or the catalog's own error.
#pragma once

#include "scrs/keys/ks_keys.h"
#include "scrs/keys/ks_seek.h"
#include "scrs/sql/coldesc.h"

#include <cstdint>
#include <string>
#include <string_view>

struct DA_ARRAY;
struct KSD;
struct ParamType;
struct SCR_INFO;
struct TBLREF;
struct TypedValue;

inline constexpr uint32_t SCS_TABLE_NOT_FOUND = 10;
inline constexpr uint32_t SCS_ORDER_BY_RANGE = 68;
inline constexpr uint32_t SCS_DUPLICATE_TABLE = 97;
inline constexpr uint32_t SCS_ORDER_BY_EXPRESSION = 99;

// The column attributes the cursor library answers for the agent: a
// placeholder entry (the negated identifier) becomes the attribute.
inline constexpr int16_t SCS_ATTR_KEY_COLUMN = 1053;
inline constexpr int16_t SCS_ATTR_EXPRESSION = 1055;

// Identifier case codes as SQLGetInfo reports them.
inline constexpr uint16_t SCS_IC_UPPER = 1;
inline constexpr uint16_t SCS_IC_LOWER = 2;
inline constexpr uint16_t SCS_IC_SENSITIVE = 3;
inline constexpr uint16_t SCS_IC_MIXED = 4;

// How the data source writes and stores identifiers.
struct ScsIdentRules {
    char quote = '"';                          // '\0' or ' ' when there is none
    uint16_t identCase = SCS_IC_UPPER;         // of plain names
    uint16_t quotedIdentCase = SCS_IC_SENSITIVE;
    bool utf8Folding = false;                  // fold case by UTF-8 characters, not bytes
};

// The catalog functions of the table and column lookups: key discovery's
// (whose Columns serves here too) and the table lookup.
class ScsCatalog : public KsCatalog {
public:
    // SQLTables rows (TABLE_CAT, TABLE_SCHEM, TABLE_NAME, TABLE_TYPE,
    // REMARKS); schema and table are search patterns ('\' escapes).
    virtual uint32_t Tables(std::string_view catalog, std::string_view schemaPattern,
                            std::string_view tablePattern, KsCatalogRows &rows) = 0;
};

// What the select-list work needs of the cursor.
struct ScsSelect {
    ScsCatalog *catalog = nullptr;
    ScsIdentRules rules;
    std::string userName;       // the owner tried when a table name is ambiguous
    std::string dbmsName;
    bool keyColumns = false;    // the cursor needs the key columns in its select list
    SCR_INFO *info = nullptr;   // the first analysis of the statement
    DA_ARRAY *tables = nullptr; // TBLREF, respelled by scs_p_GetTblDescs
    KSD *keyset = nullptr;      // key COLDESCs and the table count
    DA_ARRAY *selectList = nullptr;    // COLDESC, the expanded select list
    DA_ARRAY *tableColumns = nullptr;  // COLDESC, every column of every table
    DA_ARRAY *orderBy = nullptr;       // ORDERDESC
    KsOrderAliases *orderAliases = nullptr;  // the ORDER BY items that name output columns
};

// --- identifiers -------------------------------------------------------------
// Case folding by an identifier case code: upper for 1, lower for 2, none
// otherwise.
void scs_p_FoldCase(std::string &name, uint16_t identCase, bool utf8Folding);
// Unquoted and folded as the data source stores a name; a quoted name by
// the quoted identifier case, another by the identifier case.
std::string scs_p_StoredIdent(std::string_view name, const ScsIdentRules &rules);
// 1 when both names are non-empty and name the same identifier.
int scs_p_IdentEqual(std::string_view a, std::string_view b, const ScsIdentRules &rules);
// Normalises a name field in place: folded as stored, then, with requote,
// written back quoted unless it was plain and plain names keep their case
// apart from quoted ones.  False (field unchanged) when the quoted name
// does not fit.
bool scs_p_NormaliseIdent(char (&name)[509], const ScsIdentRules &rules, bool requote);
// 0 for a pseudo-column (rowid, rownum) of a DBMS that must not see it
// quoted, else 1.
int scs_p_QuoteAllowed(std::string_view column, std::string_view dbmsName);

// --- tables and columns ------------------------------------------------------
// Checks every table reference and replaces its catalog, schema and table
// by the catalog's spelling, quoted.
uint32_t scs_p_GetTblDescs(const ScsSelect &select, DA_ARRAY *tables);
// The catalog's row (catalog, schema, table, ...) of the table a name as
// written resolves to: the one table of that name, else the user's own;
// SCS_TABLE_NOT_FOUND, SCS_DUPLICATE_TABLE or the catalog's failure.
uint32_t scs_p_FindTable(const ScsSelect &select, std::string_view catalog, std::string_view schema,
                         std::string_view table, KsCatalogRow &found);
// Appends one COLDESC (kind column) per column of each table; long columns
// are left out with skipLong.
uint32_t scs_p_GetTblColDescs(const ScsSelect &select, const TBLREF *tables, uint32_t count, bool skipLong,
                              DA_ARRAY *out);
// The select list of select.info expanded into out; the parsed items
// (COLDESC) go to items when given (the caller frees it).
uint32_t scs_p_SelectColsGet(const ScsSelect &select, DA_ARRAY *out, DA_ARRAY **items);

// --- select list and ORDER BY -----------------------------------------------
// Fills select.orderBy (emptied first) with the statement's ORDER BY items,
// ties the numbered ones to their select items, makes those that name an
// output column of the select list stand for its expression (listed in
// select.orderAliases, when given) and normalises all; the analysis flags
// are added to *flags.  99 (IM919) for an alias of an expression that holds
// parameter markers.
uint32_t scs_p_OrderByItemsGet(const ScsSelect &select, uint16_t *flags);
// Ties ORDER BY items given by number to their select items.
uint32_t scs_p_OrderByNumbers(const ScsSelect &select);
// Normalises the names of every ORDER BY item.
void scs_p_OrderByItemsNormalise(const ScsSelect &select);
// Sets the ORDER BY mark of each key column an ORDER BY item names.
void scs_p_MarkOrderByKeys(const ScsSelect &select);
// Ties every column item of the select list to its table column.
uint32_t scs_p_SelectCol_ColDescComplete(const ScsSelect &select);
// Spells out star items and appends the missing key columns, leaving every
// other select item as written (its alias included); the rewritten
// statement becomes select.info->text and rewritten 1.  Nothing changes
// (rewritten 0) when there is nothing to spell out or add.
uint32_t scs_p_SelListAddKeysnXpandWC(const ScsSelect &select, uint32_t *rewritten);
// What writing the column a result column shows comes to: a column the
// server writes itself (the row identifier, an ALWAYS identity, a generated
// column) is read-only; the row identifier and identities number their rows.
struct ScsWriteTrait {
    bool readOnly = false;
    bool autoUnique = false;
};
// The trait of a select item, by the table columns (their catalog flags).
ScsWriteTrait scs_p_ItemWriteTrait(const ScsSelect &select, const COLDESC &item);
// Fills the placeholder entries -SQL_COLUMN_UPDATABLE (SQL_ATTR_READONLY)
// and -SQL_COLUMN_AUTO_INCREMENT (SQL_TRUE) of result column `column` (from
// 1) that the trait speaks of, laid out as scs_p_ColAttrValues's.
void scs_p_WriteAttrValues(ScsWriteTrait trait, uint32_t column, uint16_t stride, uint16_t attrCount,
                           TypedValue *attrs);
// Fills the placeholder entries -1053 (1 when the item is a key column) and
// -1055 (1 when it is an expression) for result column `column` (from 1) of
// the select list: entries column, column + stride, ..., attrCount of them.
// Nothing for a column beyond the select list.
void scs_p_ColAttrValues(const ScsSelect &select, uint32_t column, uint16_t stride, uint16_t attrCount,
                         TypedValue *attrs);

// --- parameters of generated statements -------------------------------------
// An input parameter of the column's type, bound with the C type that
// carries it without loss.
void scs_p_ParamTypeFromColDesc(const COLDESC &column, ParamType *out);
// The same for a value of the column that the library read from the server
// and sends back (a key, a seek's boundary value, a value kept for a
// comparison): narrow text goes as the server's own text (kParamCServerText),
// unchanged by either driver.
void scs_p_ServerParamType(const COLDESC &column, ParamType *out);
// The same for a value read as its text where KS_SeekReadsText says so (a
// key, a seek's boundary value): it goes back as text, which the server
// reads as the column's type whatever the value (a year outside 1 to 9999).
void scs_p_TextReadParamType(const COLDESC &column, ParamType *out);
// Replaces the malloc'ed list (*count records) by one with a record per
// column appended, then the application's records when given; 16 (the old
// list kept) when memory runs out.
uint32_t scs_p_ParamTypesAppend(ParamType **list, uint32_t *count, const COLDESC *columns, uint32_t n,
                                const ParamType *application, uint32_t applicationCount);
