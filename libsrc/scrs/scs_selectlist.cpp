// Tables, columns, select list and ORDER BY of a cursor's SELECT (see
// scs_selectlist.h).

#include "scrs/scs_selectlist.h"

#include "scrs/keys/ks_keys.h"
#include "scrs/keys/ks_seek.h"
#include "scrs/scs_concurrency.h"
#include "scrs/sql/da_array.h"
#include "scrs/sql/pt_node.h"
#include "scrs/sql/scr_analysis.h"
#include "scrs/sql/scr_nodes.h"
#include "scrs/sql/sql_regen.h"
#include "shared/record_helpers.h"
#include "shared/typed_value.h"
#include "util/log.h"
#include "util/utf8.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A DA_ARRAY of COLDESC that is destroyed with the object.
class ColDescs {
public:
    // DA_Create can fail, and a constructor here reports nothing, so callers test get() for null
    // before they use the array.
    ColDescs() : array_(DA_Create(sizeof(COLDESC))) {}
    ~ColDescs() { DA_Destroy(&array_, nullptr); }
    ColDescs(const ColDescs &) = delete;
    ColDescs &operator=(const ColDescs &) = delete;
    DA_ARRAY *get() const { return array_; }
    // Lets scs_p_SelectColsGet swap the array with its caller's; whatever pointer the object holds
    // afterwards is what its destructor destroys.
    DA_ARRAY **holder() { return &array_; }

private:
    DA_ARRAY *array_;
};

// A null array counts as empty, so loops over optional lists (the keys of a select without a
// keyset, say) need no null check of their own.
uint32_t Count(const DA_ARRAY *array) { return array ? array->count : 0; }

template <typename T>
T *At(const DA_ARRAY *array, uint32_t i)
{
    return DA_At<T>(array, i);
}

// The view borrows the string: it must not be used after ReplaceString has freed the slot it was
// made from.
std::string_view Str(const char *s) { return s ? std::string_view(s) : std::string_view(); }

// A quote character of NUL or blank means that the server has no quoted names. Just the opening
// quote is tested, and a lone quote character is too short to count as a quoted name.
bool IsQuoted(std::string_view name, char quote)
{
    return quote != '\0' && quote != ' ' && name.size() >= 2 && name.front() == quote;
}

bool HasQuote(const ScsIdentRules &rules) { return rules.quote != '\0' && rules.quote != ' '; }

// The statement's tables: the analysis' list, or the keyset's count when
// there is no list.  The keyset learns its count only once its keys are
// found, after the ORDER BY items are read: a column number of a join read
// before then named its column without its table, which both tables of
// the join may have.
uint8_t TableCount(const ScsSelect &select)
{
    // The count is held to 255 because the result is one byte: 256 tables would otherwise wrap
    // round to 0.
    if (const uint32_t tables = Count(select.tables))
        return static_cast<uint8_t>(std::min<uint32_t>(tables, 255));
    return select.keyset ? select.keyset->tableCount : 0;
}

// The text of a catalog cell without the blanks that fixed-width catalog
// columns add; "" for NULL or a missing cell.
std::string_view Cell(const KsCatalogRow &row, size_t i)
{
    // A row shorter than expected is treated like NULL. For a cell of blanks alone
    // find_last_not_of gives npos, and npos + 1 is 0, so the result is empty; for "EMP  " it gives
    // 2 and three characters are kept.
    const std::string_view cell = i < row.size() && row[i] ? std::string_view(*row[i]) : std::string_view();
    return cell.substr(0, cell.find_last_not_of(' ') + 1);
}

// A name as a search pattern: "%" for any when empty.
std::string PatternOrAny(std::string_view name) { return name.empty() ? "%" : KS_EscapePattern(name); }

// Replaces an owned C string by a copy of a field; false when memory runs out.
bool ReplaceString(char *&slot, const char *field)
{
    // The copy is made before the old string is freed, so when memory runs out the slot still owns
    // its former text.
    char *copy = strdup(field);
    if (!copy)
        return false;
    std::free(slot);
    slot = copy;
    return true;
}

// A catalog name as written into SQL.
bool QuotedInto(char (&field)[509], std::string_view name, const ScsIdentRules &rules)
{
    return KS_QuoteName(field, name, rules.quote);
}

// Appends one table's columns to `out` in the catalog's order. The reference's names are unquoted
// but not folded, and then compared exactly, so they must already have the catalog's spelling,
// which scs_p_GetTblDescs gives them. When it fails partway, the columns appended so far stay in
// `out`.
uint32_t TableColumns(const ScsSelect &select, const TBLREF &ref, bool skipLong, DA_ARRAY *out)
{
    const ScsIdentRules &rules = select.rules;
    const std::string catalog = KS_UnquoteName(Str(ref.catalog), rules.quote);
    const std::string schema = KS_UnquoteName(Str(ref.schema), rules.quote);
    const std::string table = KS_UnquoteName(Str(ref.table), rules.quote);
    if (table.empty())
        return SCR_GENERAL_ERROR;

    // What all columns of the table share is set once here, in the reference's own spelling, and
    // copied for each catalog row. A name that does not fit its field fails the call instead of
    // being cut.
    COLDESC model{};
    if (!KS_CopyName(model.schema, Str(ref.schema)) || !KS_CopyName(model.catalog, Str(ref.catalog)) ||
        !KS_CopyName(model.table, Str(ref.table)) || !KS_CopyName(model.alias, Str(ref.alias)))
        return SCR_GENERAL_ERROR;
    model.itemKind = COLDESC_COLUMN;

    KsCatalogRows rows;
    // Schema and table are search patterns in ODBC, where an underscore stands for any character:
    // unescaped, T_1 would ask for TA1 as well. The catalog argument is no pattern and goes as it
    // is.
    const uint32_t rc = select.catalog->Columns(catalog, PatternOrAny(schema), KS_EscapePattern(table), "%", rows);
    if (rc) {
        log_error("scs_p_GetTblColDescs: DRV_DDColumns failed.");
        return rc;
    }
    // Counted before long columns are skipped, so a table that has nothing but long columns
    // succeeds with nothing appended, while a table without matching rows is an error.
    uint32_t taken = 0;
    for (const KsCatalogRow &row : rows) {
        // A catalog that ignores the escapes must not slip in another table.
        if (Cell(row, 2) != table || (!schema.empty() && Cell(row, 1) != schema))
            continue;
        ++taken;
        // Cells are text in the order of ODBC's SQLColumns, counted from 0: 3 is the column name,
        // 4 the data type, 6 the size, 8 the decimal digits and 10 the nullability. A missing
        // number reads as 0.
        const int type = std::atoi(std::string(Cell(row, 4)).c_str());
        // The long types of ODBC: -10 is SQL_WLONGVARCHAR, -4 SQL_LONGVARBINARY and -1
        // SQL_LONGVARCHAR.
        if (skipLong && (type == -10 || type == -4 || type == -1))
            continue;
        COLDESC column = model;
        if (!QuotedInto(column.column, Cell(row, 3), rules))
            return SCR_GENERAL_ERROR;
        column.sqlType = static_cast<int16_t>(type);
        column.columnSize = static_cast<uint32_t>(std::strtoul(std::string(Cell(row, 6)).c_str(), nullptr, 10));
        // Digits are kept for SQL_NUMERIC (2) and SQL_DECIMAL (3) and set to 0 for other types,
        // even where the catalog reports some.
        column.decimalDigits =
            type == 2 || type == 3 ? static_cast<int16_t>(std::atoi(std::string(Cell(row, 8)).c_str())) : 0;
        // Anything but "0", a missing cell included, counts as nullable.
        column.nullable = Cell(row, 10) == "0" ? 0 : 1;  // NULLABLE: SQL_NO_NULLS is 0
        // SYSTEM_MAINTAINED, ALWAYS_IDENT, BYDEFAULT_IDENT: past ODBC's columns.
        column.systemMaintained = Cell(row, 18) == "Y";
        column.identity = Cell(row, 19) == "Y" || Cell(row, 20) == "Y";
        if (!DA_Append(out, &column))
            return SCR_NO_MEMORY;
    }
    return taken ? SCR_OK : SCR_GENERAL_ERROR;
}

// The table reference a table-star qualifier names: by its alias as
// written, else by its table name.
const TBLREF *QualifiedTable(const ScsSelect &select, std::string_view qualifier)
{
    // Aliases of all tables are tried before any table name, so in FROM a, b a the qualifier a
    // means the table b. The alias must match byte for byte, while table names are compared under
    // the identifier rules. An empty qualifier finds nothing.
    for (uint32_t i = 0; i < Count(select.tables); ++i)
        if (const TBLREF *ref = At<TBLREF>(select.tables, i); Str(ref->alias) == qualifier && !qualifier.empty())
            return ref;
    for (uint32_t i = 0; i < Count(select.tables); ++i) {
        const TBLREF *ref = At<TBLREF>(select.tables, i);
        if (scs_p_IdentEqual(qualifier, Str(ref->table), select.rules) ||
            (ref->schema && ref->schema[0] &&
             scs_p_IdentEqual(qualifier, std::string(ref->schema) + "." + ref->table, select.rules)))
            return ref;
    }
    return nullptr;
}

// The columns a star or table-star item stands for.
uint32_t ExpandItem(const ScsSelect &select, COLDESC &item, DA_ARRAY *out)
{
    // A bare star takes the tables in FROM order. Long columns are kept (the false argument),
    // since the result must have the columns that the server would return.
    if (item.itemKind == COLDESC_STAR) {
        for (uint32_t i = 0; i < Count(select.tables); ++i)
            if (const uint32_t rc = TableColumns(select, *At<TBLREF>(select.tables, i), false, out))
                return rc;
        return SCR_OK;
    }
    const TBLREF *ref = QualifiedTable(select, item.table);
    if (!ref) {
        log_error("scs_p_SelectColsGet: Unable to find descriptor for table/alias %s", item.table);
        return SCR_GENERAL_ERROR;
    }
    // The columns get their alias from the reference; this sets it in the item itself, which
    // scs_p_SelectColsGet may hand on to its caller.
    if (Str(ref->alias) == item.table)
        KS_CopyName(item.alias, Str(ref->alias));
    return TableColumns(select, *ref, false, out);
}

// Compares bytes, so a quoted and a plain spelling of one name differ: both sides need the
// catalog's spelling first, which scs_p_SelectCol_ColDescComplete gives to select list items. The
// alias takes no part.
bool SameNames(const COLDESC &a, const COLDESC &b)
{
    return std::strcmp(a.column, b.column) == 0 && std::strcmp(a.table, b.table) == 0 &&
           std::strcmp(a.schema, b.schema) == 0 && std::strcmp(a.catalog, b.catalog) == 0;
}

void CopyNames(COLDESC &to, const COLDESC &from)
{
    std::memcpy(to.column, from.column, sizeof to.column);
    std::memcpy(to.table, from.table, sizeof to.table);
    std::memcpy(to.alias, from.alias, sizeof to.alias);
    std::memcpy(to.schema, from.schema, sizeof to.schema);
    std::memcpy(to.catalog, from.catalog, sizeof to.catalog);
}

}  // namespace

// --- identifiers -------------------------------------------------------------

void scs_p_FoldCase(std::string &name, uint16_t identCase, bool utf8Folding)
{
    // Sensitive and mixed names are stored as written, so there is nothing to fold.
    if (identCase != SCS_IC_UPPER && identCase != SCS_IC_LOWER)
        return;
    if (utf8Folding) {
        // A folded character may take more bytes than the original.
        std::vector<char> buffer(name.size() * 3 + 1);
        // The terminator is copied too, since the folding works on a C string. The buffer has
        // three bytes for each original one and one more: 31 for a name of 10.
        std::memcpy(buffer.data(), name.c_str(), name.size() + 1);
        if (identCase == SCS_IC_UPPER)
            utf8_strupr(buffer.data(), static_cast<int64_t>(buffer.size()));
        else
            utf8_strlwr(buffer.data(), static_cast<int64_t>(buffer.size()));
        name = buffer.data();
        return;
    }
    // The casts are needed because toupper and tolower are undefined for negative values, which
    // bytes above 127 are where char is signed.
    for (char &c : name)
        c = static_cast<char>(identCase == SCS_IC_UPPER ? std::toupper(static_cast<unsigned char>(c))
                                                        : std::tolower(static_cast<unsigned char>(c)));
}

// Gives the form in which the catalog holds a name. Quoted and plain names follow separate case
// rules: with plain names folded to lower case and quoted ones case sensitive, Emp becomes emp,
// while the same name in quotes stays Emp.
std::string scs_p_StoredIdent(std::string_view name, const ScsIdentRules &rules)
{
    const bool quoted = IsQuoted(name, rules.quote);
    std::string stored = quoted ? KS_UnquoteName(name, rules.quote) : std::string(name);
    scs_p_FoldCase(stored, quoted ? rules.quotedIdentCase : rules.identCase, rules.utf8Folding);
    return stored;
}

int scs_p_IdentEqual(std::string_view a, std::string_view b, const ScsIdentRules &rules)
{
    // An empty name equals nothing, not even another empty one, so a missing qualifier cannot
    // match by accident.
    if (a.empty() || b.empty())
        return 0;
    // Mixed-case names are stored as written but compared without case.
    ScsIdentRules comparing = rules;
    // Folding both sides to upper case makes Emp and EMP equal. It is done on a copy, as the
    // caller's rules must go on telling how names are stored.
    for (uint16_t *identCase : {&comparing.identCase, &comparing.quotedIdentCase})
        if (*identCase == SCS_IC_MIXED)
            *identCase = SCS_IC_UPPER;
    return scs_p_StoredIdent(a, comparing) == scs_p_StoredIdent(b, comparing) ? 1 : 0;
}

// Rewrites the name in place as the catalog holds it, quoted where that is asked for and keeps its
// meaning. If the result does not fit, it returns false and the name stays as it was.
bool scs_p_NormaliseIdent(char (&name)[509], const ScsIdentRules &rules, bool requote)
{
    if (!name[0])
        return true;
    // Has to be noted before scs_p_StoredIdent takes the quotes off, because afterwards the two
    // kinds cannot be told apart.
    const bool quoted = IsQuoted(name, rules.quote);
    const std::string stored = scs_p_StoredIdent(name, rules);
    // For instance, with plain names folded to lower and quoted ones to upper case, Emp is stored
    // as emp; written in quotes, emp would be folded to EMP and name another column.
    const uint16_t ic = rules.identCase;
    const uint16_t qc = rules.quotedIdentCase;
    // A plain name stays plain where plain and quoted names fold apart;
    // quoting it would change which identifier it names.
    const bool keepPlain = !quoted && ((ic == SCS_IC_SENSITIVE && qc != ic) ||
                                       (ic == SCS_IC_LOWER && qc == SCS_IC_UPPER) ||
                                       (ic == SCS_IC_UPPER && qc == SCS_IC_LOWER));
    char written[509];
    const bool fits = requote && HasQuote(rules) && !keepPlain ? KS_QuoteName(written, stored, rules.quote)
                                                               : KS_CopyName(written, stored);
    if (fits)
        std::memcpy(name, written, sizeof written);
    return fits;
}

// Quoting a pseudo column's name would make it an ordinary identifier that the table does not
// have. The test looks for the words anywhere in the name and without case, so it also works on a
// name already in quotes, and it also holds for a longer name that contains one of them.
int scs_p_QuoteAllowed(std::string_view column, std::string_view dbmsName)
{
    auto lower = [](std::string_view s) {
        std::string out(s);
        for (char &c : out)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    const std::string c = lower(column);
    const bool pseudo = c.find("rowid") != std::string::npos || c.find("rownum") != std::string::npos;
    return pseudo && lower(dbmsName).find("oracle") != std::string::npos ? 0 : 1;
}

// --- tables and columns ------------------------------------------------------

uint32_t scs_p_FindTable(const ScsSelect &select, std::string_view catalogName, std::string_view schemaName,
                         std::string_view tableName, KsCatalogRow &found)
{
    if (!select.catalog)
        return SCR_GENERAL_ERROR;
    const ScsIdentRules &rules = select.rules;
    // The catalog's rows are compared exactly further down, so schema and table are first brought
    // to their stored form. The catalog name is just unquoted.
    const std::string given = scs_p_StoredIdent(schemaName, rules);
    const std::string table = scs_p_StoredIdent(tableName, rules);
    const std::string catalog = KS_UnquoteName(catalogName, rules.quote);
    // An unqualified name that several schemas hold is tried again as the
    // user's own table.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The first attempt takes the schema as given, where empty means any schema; the second,
        // made when no schema was given, uses the user's name.
        const std::string schema = given.empty() && attempt ? select.userName : given;
        KsCatalogRows rows;
        const uint32_t rc = select.catalog->Tables(catalog, PatternOrAny(schema), KS_EscapePattern(table), rows);
        if (rc) {
            log_error("scs_p_GetTblAttribs: DRV_DDTables failed (%s).", table.c_str());
            return rc;
        }
        // Patterns may match more than the name asked for, so the count of rows means something
        // only after the others are gone.
        std::erase_if(rows, [&](const KsCatalogRow &row) {
            return Cell(row, 2) != table || (!schema.empty() && Cell(row, 1) != schema);
        });
        // Nothing found means "no such table" on the first attempt only. On the second, the first
        // has already found several, so the name is ambiguous and not unknown.
        if (rows.empty() && !attempt) {
            log_error("scs_p_GetTblDescs: Table %s does not exist.", table.c_str());
            return SCS_TABLE_NOT_FOUND;
        }
        // With T in the schemas A and B, user B gets two rows and then one, and succeeds. User C
        // gets two and then none, and the call ends with SCS_DUPLICATE_TABLE.
        if (rows.size() == 1) {
            found = rows.front();
            return SCR_OK;
        }
        log_error("scs_p_GetTblDescs: Duplicate table name (%s).\n\tRequire owner qualifier to resolve.",
                  table.c_str());
        if (attempt || !given.empty())
            return SCS_DUPLICATE_TABLE;
        log_error("Trying current username (%s) as owner qualifier.", select.userName.c_str());
    }
    // The second attempt returns inside the loop, so control does not get here; the compiler still
    // wants a value.
    return SCS_DUPLICATE_TABLE;
}

// Replaces each reference's names by those of the one catalog row it resolves to. This has to come
// before column lookups, which compare names without folding. If a later table fails, the earlier
// ones keep their new spelling.
uint32_t scs_p_GetTblDescs(const ScsSelect &select, DA_ARRAY *tables)
{
    if (!select.catalog || !tables)
        return SCR_GENERAL_ERROR;
    const ScsIdentRules &rules = select.rules;
    for (uint32_t i = 0; i < Count(tables); ++i) {
        TBLREF *ref = At<TBLREF>(tables, i);
        KsCatalogRow found;
        if (const uint32_t rc = scs_p_FindTable(select, Str(ref->catalog), Str(ref->schema), Str(ref->table), found))
            return rc;
        // The catalog's spelling, quoted; an empty catalog or schema leaves
        // the reference's as it is.
        auto respell = [&](char *&slot, std::string_view name) -> uint32_t {
            char field[509];
            if (!QuotedInto(field, name, rules))
                return SCR_GENERAL_ERROR;
            return ReplaceString(slot, field) ? SCR_OK : SCR_NO_MEMORY;
        };
        // The steps run in turn while `rc` is SCR_OK, so the first failure stops the rest and is
        // what the caller gets. The table's name needs no test for empty, as the row was chosen by
        // it.
        uint32_t rc = Cell(found, 0).empty() ? SCR_OK : respell(ref->catalog, Cell(found, 0));
        if (rc == SCR_OK && !Cell(found, 1).empty())
            rc = respell(ref->schema, Cell(found, 1));
        if (rc == SCR_OK)
            rc = respell(ref->table, Cell(found, 2));
        if (rc)
            return rc;
    }
    return SCR_OK;
}

// Takes a plain array of references, not a DA_ARRAY. The columns follow one another in the order
// of the tables, and the first table that fails ends the call.
uint32_t scs_p_GetTblColDescs(const ScsSelect &select, const TBLREF *tables, uint32_t count, bool skipLong,
                              DA_ARRAY *out)
{
    if (!select.catalog || !tables || !out)
        return SCR_GENERAL_ERROR;
    for (uint32_t i = 0; i < count; ++i)
        if (const uint32_t rc = TableColumns(select, tables[i], skipLong, out))
            return rc;
    return SCR_OK;
}

// Produces two views of the select list: `out` gets one entry for each result column, with stars
// expanded, and `items`, if wanted, gets the entries as parsed. An ORDER BY number counts in the
// first: in SELECT a, T.* with three columns in T, number 3 is T's second column.
uint32_t scs_p_SelectColsGet(const ScsSelect &select, DA_ARRAY *out, DA_ARRAY **items)
{
    if (!select.info || !select.catalog || !out)
        return SCR_GENERAL_ERROR;
    ColDescs parsed;
    if (!parsed.get())
        return SCR_NO_MEMORY;
    if (const uint32_t rc = SCR_SelectItemsGet(select.info, parsed.get()))
        return rc;
    for (uint32_t i = 0; i < Count(parsed.get()); ++i) {
        COLDESC *item = At<COLDESC>(parsed.get(), i);
        uint32_t rc = SCR_OK;
        switch (item->itemKind) {
        case COLDESC_STAR:
        case COLDESC_TABLE_STAR:
            rc = ExpandItem(select, *item, out);
            break;
        case COLDESC_EXPRESSION:
        case COLDESC_COLUMN:
            rc = DA_Append(out, item) ? SCR_OK : SCR_NO_MEMORY;
            break;
        default:
            rc = SCR_GENERAL_ERROR;
        }
        if (rc)
            return rc;
    }
    // The caller takes over the parsed array, and the one it passed in is destroyed with `parsed`.
    // The pointer at `items` must therefore be null or a real array.
    if (items)
        std::swap(*items, *parsed.holder());
    return SCR_OK;
}

// --- select list and ORDER BY -----------------------------------------------

namespace {

// "(text)": built by appends (GCC 12 misreads the inlined copies of
// "(" + std::string(text) + ")" as overlapping).
std::string Parenthesized(const char *text)
{
    std::string out;
    out.reserve(std::strlen(text) + 2);
    out += '(';
    out += text;
    out += ')';
    return out;
}

// The aliases of a select list's items, released with the object.
struct SelectAliases {
    // A failed creation shows up only in Read, which then returns SCR_NO_MEMORY, so no caller has
    // to test the list itself.
    DA_ARRAY *list = DA_Create(sizeof(SCR_ALIAS));
    SelectAliases() = default;
    SelectAliases(const SelectAliases &) = delete;
    SelectAliases &operator=(const SelectAliases &) = delete;
    ~SelectAliases() { DA_Destroy(&list, nullptr); }
    uint32_t Read(const ScsSelect &select)
    {
        return list ? SCR_SelectAliasesGet(select.info, list) : SCR_NO_MEMORY;
    }
};

// An ORDER BY item that is an unqualified name naming an output column of
// the select list sorts by that column's expression, as the server reads
// it, not by a table column of the same name.
uint32_t OrderByAliases(const ScsSelect &select)
{
    // Emptied before anything can fail, so that pairs from an earlier statement do not outlive an
    // error.
    if (select.orderAliases)
        select.orderAliases->clear();
    SelectAliases aliases;
    if (const uint32_t rc = aliases.Read(select))
        return rc;
    for (uint32_t i = 0; i < Count(select.orderBy); ++i) {
        ORDERDESC *item = At<ORDERDESC>(select.orderBy, i);
        // Numbered items were resolved by scs_p_OrderByNumbers and keep their ordinal. A qualified
        // name can only mean a table's column, so aliases do not concern it either.
        if (item->ordinal != 0 || item->table[0] || item->schema[0])
            continue;
        const SCR_ALIAS *alias = nullptr;
        // The first alias that matches is taken.
        for (uint32_t a = 0; a < Count(aliases.list) && !alias; ++a)
            if (scs_p_IdentEqual(item->column, At<SCR_ALIAS>(aliases.list, a)->name, select.rules))
                alias = At<SCR_ALIAS>(aliases.list, a);
        if (!alias) {
            // A name with a hyphen is one word to the scanner but a
            // subtraction to the server: an expression.
            if (!IsQuoted(item->column, select.rules.quote) && std::strchr(item->column, '-')) {
                // a-b becomes (a-b). The column name is emptied so that scs_p_MarkOrderByKeys
                // cannot take the item for a key column.
                if (!KS_CopyName(item->text, Parenthesized(item->text)))
                    return SCR_GENERAL_ERROR;
                item->column[0] = '\0';
                item->expression = 1;
            }
            continue;
        }
        // The expression's text is about to be copied into the sort item, which would repeat its
        // markers, so such an item is refused.
        if (alias->markers)
            return SCS_ORDER_BY_EXPRESSION;
        // Kept before the item is overwritten: `orderAliases` pairs the text as written with the
        // text that takes its place.
        const std::string written = item->text;
        std::string text;
        const COLDESC &expression = alias->item;
        // The parts that are present are joined by dots, for example s.t.c, or just c. The item's
        // names change along with the text: for SELECT a AS b with ORDER BY b, key matching has to
        // see a and not b.
        if (expression.itemKind == COLDESC_COLUMN) {
            for (const char *part : {expression.schema, expression.table})
                if (part[0])
                    text += std::string(part) + ".";
            text += expression.column;
            KS_CopyName(item->column, Str(expression.column));
            KS_CopyName(item->table, Str(expression.table));
            KS_CopyName(item->schema, Str(expression.schema));
        } else {
            // An expression item carries its text in the column field: SELECT x+1 AS y with ORDER
            // BY y sorts by (x+1).
            text = Parenthesized(expression.column);
            item->column[0] = '\0';
            item->expression = 1;
        }
        if (!KS_CopyName(item->text, text))
            return SCR_GENERAL_ERROR;
        item->selectItem = alias->position;
        if (select.orderAliases)
            select.orderAliases->push_back({written, text});
    }
    return SCR_OK;
}

}  // namespace

// Rebuilds the sort items in a fixed order: parsed items first, then numbers, then aliases, and
// normalising last. The alias step relies on the numbers being done, and the last step also treats
// the names that the other two copied in.
uint32_t scs_p_OrderByItemsGet(const ScsSelect &select, uint16_t *flags)
{
    if (!select.info || !select.orderBy || !flags)
        return SCR_GENERAL_ERROR;
    // The caller's array is used again, so what it held for an earlier statement is removed, from
    // the end.
    while (Count(select.orderBy))
        DA_Remove(select.orderBy, Count(select.orderBy) - 1, nullptr);
    if (select.info->flags & SCR_HAS_ORDER_BY)
        if (const uint32_t rc = SCR_OrderByGet(select.info, select.orderBy))
            return rc;
    *flags |= select.info->flags;
    if (select.info->flags & SCR_ORDER_BY_NUMBER)
        if (const uint32_t rc = scs_p_OrderByNumbers(select))
            return rc;
    if (const uint32_t rc = OrderByAliases(select))
        return rc;
    scs_p_OrderByItemsNormalise(select);
    return SCR_OK;
}

// Turns ORDER BY 2 into the second result column's name. It expands the select list anew through
// the catalog, because a star before the item shifts the positions.
uint32_t scs_p_OrderByNumbers(const ScsSelect &select)
{
    ColDescs list;
    if (!list.get())
        return SCR_NO_MEMORY;
    if (const uint32_t rc = scs_p_SelectColsGet(select, list.get(), nullptr))
        return rc;
    SelectAliases aliases;
    if (const uint32_t rc = aliases.Read(select))
        return rc;
    // A bare column name that another item's alias also names would order
    // by that item: the server reads an ORDER BY name as an output column
    // first.  Such a column is named by its table.
    const auto aliased = [&](const COLDESC &column, uint32_t position) {
        // The item's own alias is let pass: in SELECT a AS a both readings give the same column.
        for (uint32_t a = 0; a < Count(aliases.list); ++a)
            if (const SCR_ALIAS *alias = At<SCR_ALIAS>(aliases.list, a);
                alias->position != position && scs_p_IdentEqual(column.column, alias->name, select.rules))
                return true;
        return false;
    };
    for (uint32_t i = 0; i < Count(select.orderBy); ++i) {
        ORDERDESC *item = At<ORDERDESC>(select.orderBy, i);
        if (item->ordinal == 0)
            continue;
        // Ordinals start at 1 and 0 was skipped above, so with this test the index of the next
        // step is in range.
        if (item->ordinal > Count(list.get()))
            return SCS_ORDER_BY_RANGE;
        const COLDESC *column = At<COLDESC>(list.get(), item->ordinal - 1u);
        // An expression has no column name that could stand in the number's place.
        if (column->itemKind == COLDESC_EXPRESSION)
            return SCS_ORDER_BY_EXPRESSION;
        // The ordinal itself is left set, which is how OrderByAliases knows that this item is
        // settled and must not be read as an alias.
        std::memcpy(item->column, column->column, sizeof item->column);
        std::memcpy(item->table, column->table, sizeof item->table);
        std::memcpy(item->tableAlias, column->alias, sizeof item->tableAlias);
        std::memcpy(item->schema, column->schema, sizeof item->schema);
        std::memcpy(item->catalog, column->catalog, sizeof item->catalog);
        item->sqlType = static_cast<uint16_t>(column->sqlType);
        item->columnSize = column->columnSize;
        item->decimalDigits = column->decimalDigits;
        const uint8_t tables = TableCount(select);
        std::string text = KS_ColumnRef(*column, tables);
        // In SELECT a, b AS a FROM t ORDER BY 1, a plain a would sort by b, so the text becomes
        // t.a. With several tables the reference already has its table.
        if (tables == 1 && aliased(*column, item->ordinal)) {
            // Named by the table as the FROM list names it, when the item
            // does not.
            const TBLREF *from = Count(select.tables) ? At<TBLREF>(select.tables, 0) : nullptr;
            std::string table;
            // The alias comes first because a table given an alias in FROM can be named in the
            // statement by that alone. Without one, the schema is put in front of the table if it
            // is known.
            if (!column->alias[0] && !column->table[0] && from)
                table = !Str(from->alias).empty()  ? std::string(Str(from->alias))
                        : !Str(from->schema).empty() ? std::string(Str(from->schema)) + "." + std::string(Str(from->table))
                                                     : std::string(Str(from->table));
            // Where the item has a table or alias of its own, a table count of 2 makes
            // KS_ColumnRef write it as in a join.
            text = table.empty() ? KS_ColumnRef(*column, 2) : table + "." + column->column;
        }
        if (!KS_CopyName(item->text, text))
            return SCR_GENERAL_ERROR;
    }
    return SCR_OK;
}

void scs_p_OrderByItemsNormalise(const ScsSelect &select)
{
    for (uint32_t i = 0; i < Count(select.orderBy); ++i) {
        ORDERDESC *item = At<ORDERDESC>(select.orderBy, i);
        char column[509];
        // Worked on in a copy: when the normalised name does not fit, the item keeps the name it
        // had.
        KS_CopyName(column, item->column);
        if (scs_p_NormaliseIdent(column, select.rules, scs_p_QuoteAllowed(column, select.dbmsName) != 0))
            std::memcpy(item->column, column, sizeof column);
        if (!item->table[0])
            continue;
        // For FROM emp e and ORDER BY e.id, the item's table becomes emp and e moves to
        // tableAlias. Keys are matched by table name, so an alias left in that field would match
        // none.
        const TBLREF *byAlias = nullptr;
        for (uint32_t t = 0; t < Count(select.tables) && !byAlias; ++t)
            if (const TBLREF *ref = At<TBLREF>(select.tables, t); Str(ref->alias) == item->table)
                byAlias = ref;
        if (byAlias) {
            KS_CopyName(item->tableAlias, Str(byAlias->alias));
            KS_CopyName(item->table, Str(byAlias->table));
            KS_CopyName(item->schema, Str(byAlias->schema));
            continue;
        }
        char table[509];
        char schema[509];
        KS_CopyName(table, item->table);
        KS_CopyName(schema, item->schema);
        // The qualifier is no alias, so it is a table name as typed and is brought to the
        // catalog's spelling. An empty schema passes through unchanged.
        if (scs_p_NormaliseIdent(table, select.rules, true))
            std::memcpy(item->table, table, sizeof table);
        if (scs_p_NormaliseIdent(schema, select.rules, true))
            std::memcpy(item->schema, schema, sizeof schema);
    }
}

// Gives each key column the position, counted from 1, of the ORDER BY item that names it; 0 means
// not sorted by. Names are compared byte for byte, so scs_p_OrderByItemsNormalise must have run.
void scs_p_MarkOrderByKeys(const ScsSelect &select)
{
    const DA_ARRAY *keys = select.keyset ? select.keyset->keyDescs : nullptr;
    for (uint32_t k = 0; k < Count(keys); ++k)
        At<COLDESC>(keys, k)->orderByMark = 0;
    // The mark is one byte: the item at index 254 gets 255, and the next would wrap to 0, which
    // means unmarked.
    for (uint32_t i = 0; i < Count(select.orderBy) && i < 255; ++i) {
        const ORDERDESC *item = At<ORDERDESC>(select.orderBy, i);
        for (uint32_t k = 0; k < Count(keys); ++k) {
            COLDESC *key = At<COLDESC>(keys, k);
            // A table or schema counts only where the item names one, so a plain id matches the
            // key column id of whichever table comes first.
            if (std::strcmp(key->column, item->column) == 0 &&
                (!item->table[0] || std::strcmp(key->table, item->table) == 0) &&
                (!item->schema[0] || std::strcmp(key->schema, item->schema) == 0)) {
                key->orderByMark = static_cast<uint8_t>(i + 1);
                break;
            }
        }
    }
}

// Fills in the select list from the table columns read earlier. An item without a matching column
// keeps its normalised names and is no error.
uint32_t scs_p_SelectCol_ColDescComplete(const ScsSelect &select)
{
    const ScsIdentRules &rules = select.rules;
    const bool manyTables = Count(select.tables) >= 2;
    for (uint32_t i = 0; i < Count(select.selectList); ++i) {
        COLDESC *item = At<COLDESC>(select.selectList, i);
        // Kind 0 is taken as a column too; expressions and stars have no single column to look up.
        if (item->itemKind != COLDESC_COLUMN && item->itemKind != 0)
            continue;
        scs_p_NormaliseIdent(item->column, rules, scs_p_QuoteAllowed(item->column, select.dbmsName) != 0);
        scs_p_NormaliseIdent(item->table, rules, true);
        scs_p_NormaliseIdent(item->schema, rules, true);
        // The first match wins, so an unqualified name that several tables have goes to the
        // earliest of them in `tableColumns`.
        for (uint32_t c = 0; c < Count(select.tableColumns); ++c) {
            const COLDESC *column = At<COLDESC>(select.tableColumns, c);
            if (!scs_p_IdentEqual(item->column, column->column, rules))
                continue;
            // The alias, where there is one, stands for the table. With a single table the
            // qualifier is not compared, as it can mean no other.
            const char *name = column->alias[0] ? column->alias : column->table;
            if (manyTables && item->table[0] && !scs_p_IdentEqual(item->table, name, rules))
                continue;
            // The catalog's names replace the written ones, which is what lets SameNames find keys
            // in the select list. The write traits are not copied; scs_p_ItemWriteTrait looks them
            // up in the table columns.
            CopyNames(*item, *column);
            item->sqlType = column->sqlType;
            item->columnSize = column->columnSize;
            item->decimalDigits = column->decimalDigits;
            break;
        }
    }
    return SCR_OK;
}

// Rewrites the statement so that each row fetched also brings its key: with the key id, SELECT
// name FROM emp becomes SELECT name, id FROM emp. When nothing has to change, it returns SCR_OK
// with `rewritten` at 0 and leaves the text alone.
uint32_t scs_p_SelListAddKeysnXpandWC(const ScsSelect &select, uint32_t *rewritten)
{
    if (!rewritten || !select.info || !select.info->root)
        return SCR_GENERAL_ERROR;
    *rewritten = 0;
    ColDescs items;
    if (!items.get())
        return SCR_NO_MEMORY;
    if (const uint32_t rc = SCR_SelectItemsGet(select.info, items.get()))
        return rc;
    bool expand = false;
    bool star = false;
    for (uint32_t i = 0; i < Count(items.get()); ++i) {
        const uint32_t kind = At<COLDESC>(items.get(), i)->itemKind;
        expand = expand || kind == COLDESC_STAR || kind == COLDESC_TABLE_STAR;
        star = star || kind == COLDESC_STAR;
    }

    std::vector<const COLDESC *> missing;
    const DA_ARRAY *keys = select.keyset ? select.keyset->keyDescs : nullptr;
    // A bare star brings the columns of all tables, the keys among them. A table star may leave
    // out another table's key, so there the keys are still looked for.
    if (select.keyColumns && !star)
        for (uint32_t k = 0; k < Count(keys); ++k) {
            const COLDESC *key = At<COLDESC>(keys, k);
            bool present = false;
            for (uint32_t i = 0; i < Count(select.selectList) && !present; ++i)
                present = SameNames(*At<COLDESC>(select.selectList, i), *key);
            if (!present)
                missing.push_back(key);
        }
    if (missing.empty() && !expand)
        return SCR_OK;

    // The items as written (an alias stays with its item); star items
    // spelled out.
    scr::NodeList nodes;
    if (!nodes.Valid())
        return SCR_NO_MEMORY;
    if (!star && !scr::ListItems(scr::Find(select.info->root, PT_SELECT_LIST), PT_SELECT_LIST, nodes))
        return SCR_NO_MEMORY;
    // Items and nodes are walked with one index below, so a difference in number would put the
    // wrong text in an item's place.
    if (!star && nodes.Size() != Count(items.get()))
        return SCR_GENERAL_ERROR;
    const uint8_t tableCount = TableCount(select);
    std::string list;
    auto add = [&list](std::string_view text) {
        if (!list.empty())
            list += ", ";
        list += text;
    };
    for (uint32_t i = 0; i < Count(items.get()); ++i) {
        COLDESC *item = At<COLDESC>(items.get(), i);
        if (item->itemKind == COLDESC_STAR || item->itemKind == COLDESC_TABLE_STAR) {
            // Each star gets an array of its own, so that only the columns of this item are added
            // at this place.
            ColDescs columns;
            if (!columns.get())
                return SCR_NO_MEMORY;
            if (const uint32_t rc = ExpandItem(select, *item, columns.get()))
                return rc;
            for (uint32_t c = 0; c < Count(columns.get()); ++c)
                add(KS_ColumnRef(*At<COLDESC>(columns.get(), c), tableCount));
        } else {
            add(Str(nodes[i]->text));
        }
    }
    // Keys go after the application's items, whose positions therefore stay the same. `selectList`
    // grows along with the text, so that its entries keep matching the result columns.
    for (const COLDESC *key : missing) {
        add(KS_ColumnRef(*key, tableCount));
        if (select.selectList && !DA_Append(select.selectList, key))
            return SCR_NO_MEMORY;
    }

    if (const uint32_t rc = SCR_SelectListPlaceholder(select.info))
        return rc;
    // The list goes where the placeholder now stands, into the root's text; the rest of the
    // statement is taken as it is there.
    char *text = PT_SplicePlaceholderDup(select.info->root->text, list.c_str());
    if (!text)
        return SCR_GENERAL_ERROR;
    // The old text is freed only once the new one exists, so a failed splice leaves `info` with a
    // valid text.
    std::free(select.info->text);
    select.info->text = text;
    *rewritten = 1;
    return SCR_OK;
}

// Tells whether a result column is kept by the server and whether its values are unique by
// themselves. Expressions and columns not found get the default trait.
ScsWriteTrait scs_p_ItemWriteTrait(const ScsSelect &select, const COLDESC &item)
{
    if (item.itemKind != COLDESC_COLUMN)
        return {};
    for (uint32_t c = 0; c < Count(select.tableColumns); ++c) {
        const COLDESC &column = *At<COLDESC>(select.tableColumns, c);
        if (!scs_p_IdentEqual(column.column, item.column, select.rules))
            continue;
        // The qualifier may be the table's name or its alias, so an item is passed over only if it
        // matches neither.
        if (item.table[0] && !scs_p_IdentEqual(item.table, column.table, select.rules) &&
            !scs_p_IdentEqual(item.table, column.alias, select.rules))
            continue;
        return {column.systemMaintained != 0, column.identity != 0};
    }
    // The row identifier the server keeps itself (the column SQLSpecialColumns
    // names, tid) is no column of the table: it cannot be written, and it
    // is unique to its row.
    if (scs_p_IsPseudoColumn(KS_UnquoteName(item.column, select.rules.quote)))
        return {true, true};
    return {};
}

void scs_p_WriteAttrValues(ScsWriteTrait trait, uint32_t column, uint16_t stride, uint16_t attrCount,
                           TypedValue *attrs)
{
    if (!attrs || column == 0)
        return;
    for (uint32_t i = 0; i < attrCount; ++i) {
        // The entries form a grid with one row of `stride` entries for each attribute: with a
        // stride of 4, the second attribute of column 2 is at 2 + 1 * 4 = 6. Widening `i` first
        // keeps the product from overflowing 32 bits.
        TypedValue &entry = attrs[column + size_t{i} * stride];
        uint32_t value = 0;
        // A column written like any other keeps the agent's description.
        if (entry.fieldId == -SQL_COLUMN_UPDATABLE && trait.readOnly)
            value = SQL_ATTR_READONLY;
        else if (entry.fieldId == -SQL_COLUMN_AUTO_INCREMENT && trait.autoUnique)
            value = SQL_TRUE;
        else
            continue;
        // A negative id marks an entry that still waits for its value; turning it positive marks
        // it as answered.
        entry.fieldId = static_cast<int16_t>(-entry.fieldId);
        entry.kind = kTypedValueUInt;
        // The whole value is cleared before its 32-bit part is set, so no bits of an earlier,
        // wider value remain.
        entry.value.raw = 0;
        entry.value.uint32 = value;
    }
}

// Answers the attributes that only the cursor layer knows: whether a column is part of the key and
// whether it is an expression. It uses the same grid and negative ids as scs_p_WriteAttrValues,
// and other ids stay as they are.
void scs_p_ColAttrValues(const ScsSelect &select, uint32_t column, uint16_t stride, uint16_t attrCount,
                         TypedValue *attrs)
{
    if (!attrs || column == 0 || column > Count(select.selectList))
        return;
    // Columns are numbered from 1 and the list from 0; the test above keeps out 0 and numbers past
    // the end.
    const COLDESC &item = *At<COLDESC>(select.selectList, column - 1);
    const DA_ARRAY *keys = select.keyset ? select.keyset->keyDescs : nullptr;
    for (uint32_t i = 0; i < attrCount; ++i) {
        TypedValue &entry = attrs[column + size_t{i} * stride];
        uint32_t value = 0;
        if (entry.fieldId == -SCS_ATTR_KEY_COLUMN) {
            for (uint32_t k = 0; k < Count(keys) && !value; ++k)
                value = SameNames(item, *At<COLDESC>(keys, k)) ? 1 : 0;
        } else if (entry.fieldId == -SCS_ATTR_EXPRESSION) {
            value = item.itemKind == COLDESC_EXPRESSION ? 1 : 0;
        } else {
            continue;
        }
        entry.fieldId = static_cast<int16_t>(-entry.fieldId);
        entry.kind = kTypedValueUInt;
        entry.value.raw = 0;
        entry.value.uint32 = value;
    }
}

namespace {

struct CTypeOf {
    int16_t sqlType;
    int16_t cType;
};
// The C type of each SQL type that is not carried as character text.
constexpr CTypeOf kCTypes[] = {
    {-10, -8}, {-9, -8}, {-8, -8},  // wide character types: SQL_C_WCHAR
    {-7, -7},  {-6, -6},            // SQL_C_BIT, SQL_C_TINYINT
    {-4, -2},  {-3, -2}, {-2, -2},  // binary types: SQL_C_BINARY
    {4, 4},    {5, 5},              // SQL_C_LONG, SQL_C_SHORT
    {6, 8},    {8, 8},   {7, 7},    // SQL_C_DOUBLE, SQL_C_FLOAT
    {9, 9},    {10, 10}, {11, 11},  // ODBC 2 date, time, timestamp
    {91, 91},  {92, 92}, {93, 93},  // ODBC 3 date, time, timestamp
};
// SQL_C_CHAR, for the types that the table does not list, such as SQL_DECIMAL (3), SQL_VARCHAR
// (12) and SQL_BIGINT (-5).
constexpr int16_t kCChar = 1;

}  // namespace

// Describes an input parameter (1 is SQL_PARAM_INPUT) that takes a value of the column. The C type
// starts as character text and is replaced if the table lists the SQL type.
void scs_p_ParamTypeFromColDesc(const COLDESC &column, ParamType *out)
{
    out->sqlType = column.sqlType;
    out->cType = kCChar;
    for (const CTypeOf &entry : kCTypes)
        if (entry.sqlType == column.sqlType)
            out->cType = entry.cType;
    out->columnSize = column.columnSize;
    out->decimalDigits = column.decimalDigits;
    out->paramType = 1;
}

// Differs from scs_p_ParamTypeFromColDesc only for values carried as text, which are marked as
// server text; binary, numeric and date types keep their C type.
void scs_p_ServerParamType(const COLDESC &column, ParamType *out)
{
    scs_p_ParamTypeFromColDesc(column, out);
    if (out->cType == kCChar)
        out->cType = kParamCServerText;
}

void scs_p_TextReadParamType(const COLDESC &column, ParamType *out)
{
    if (!KS_SeekReadsText(column.sqlType)) {
        scs_p_ServerParamType(column, out);
        return;
    }
    // A copy is changed so that the caller's column keeps its type. As SQL_VARCHAR is not in the C
    // type table, the result is server text, whatever the column's own type is.
    COLDESC text = column;
    text.sqlType = 12;  // SQL_VARCHAR
    text.columnSize = 0;
    text.decimalDigits = 0;
    scs_p_ServerParamType(text, out);
}

// Builds one list from the entries already there, then the columns, then the application's
// parameters. With 2 present, 3 columns and 1 parameter the total is 6: the columns take 2 to 4
// and the parameter 5.
uint32_t scs_p_ParamTypesAppend(ParamType **list, uint32_t *count, const COLDESC *columns, uint32_t n,
                                const ParamType *application, uint32_t applicationCount)
{
    if (!list || !count || (n && !columns))
        return SCR_GENERAL_ERROR;
    const uint32_t total = *count + n + (application ? applicationCount : 0);
    // malloc(0) may return null, which would look like a lack of memory, so room for at least one
    // entry is asked for.
    auto *grown = static_cast<ParamType *>(std::malloc(sizeof(ParamType) * (total ? total : 1)));
    if (!grown)
        return SCR_NO_MEMORY;
    if (*count)
        std::memcpy(grown, *list, sizeof(ParamType) * *count);
    for (uint32_t i = 0; i < n; ++i)
        scs_p_ParamTypeFromColDesc(columns[i], &grown[*count + i]);
    if (application && applicationCount)
        std::memcpy(grown + *count + n, application, sizeof(ParamType) * applicationCount);
    // Freed only after everything was copied out of it; on the error returns above, the caller's
    // list and count are unchanged.
    std::free(*list);
    *list = grown;
    *count = total;
    return SCR_OK;
}
