/*
 * Turns ODBC catalog calls into calls of the database layer's slots, which leave a result on the
 * statement. An entry point supplies one NameRule per name; Begin checks the arguments, clears the
 * earlier result and fills a Names object, the slot runs while those copies are alive, and Finish
 * records the outcome on the statement. Functions that pass nothing but names share NamesOnly.
 * Special columns and statistics pack their options beside the names in a struct, and TablesImpl
 * rewrites its fourth name before the slot sees it.
 */
#include "odbc/stmt/catalog.h"

#include "odbc/common/arg_length.h"
#include "odbc/common/trace.h"
#include "odbc/connect/conn.h"
#include "odbc/stmt/slot_call.h"
#include "odbc/stmt/stmt.h"
#include "shared/sqlstate.h"
#include "util/strutil.h"

#include <sqlext.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// What a name argument becomes when the application omits it, and how it
// is copied when given.
enum class Omitted { Empty, AnyName };
// `required` refuses a NULL pointer only: an empty text that was given passes. `omitted` therefore
// has no effect where `required` is set.
struct NameRule {
    Omitted omitted;
    bool required;
    bool unquote;
};

constexpr NameRule kEmpty{Omitted::Empty, false, true};
constexpr NameRule kAny{Omitted::AnyName, false, true};
constexpr NameRule kRequired{Omitted::Empty, true, true};
// Table types keep their quotes. A quoted '%' thus still begins with a quote and becomes a list
// item in TableTypeList, instead of taking the bare % form.
constexpr NameRule kTypes{Omitted::Empty, false, false};

constexpr const char *kTrace3 = "Qualifier='%s' Owner='%s' Name='%s'\n";
constexpr const char *kTrace4 = "Qualifier='%s' Owner='%s' Name='%s' Column='%s'\n";

// The copied names of one call; freed with it.
template <int N>
class Names {
public:
    Names() = default;
    ~Names()
    {
        for (char *c : copies_)
            free(c);
    }
    // Copies are forbidden because two objects would free the same strings.
    Names(const Names &) = delete;
    Names &operator=(const Names &) = delete;

    // Returns a reference so that the copying routines can store into the slot and TablesImpl can
    // replace a string. Whatever is stored must come from malloc, since the destructor calls free.
    char *&operator[](int i) { return copies_[i]; }
    const char **array() { return const_cast<const char **>(copies_.data()); }

private:
    // Starts as all null pointers, so the destructor is harmless when Begin stops before or midway
    // through the copying.
    std::array<char *, N> copies_{};
};

// Steps every catalog call shares before its slot: the arguments checked
// (a negative length other than SQL_NTS, or a required name missing, is
// refused before the statement changes), the cursor closed and the names
// copied.  SQL_SUCCESS, or SQL_ERROR with the error set and no database
// call made.
template <int N>
SQLRETURN Begin(Stmt *stmt, const CatalogArgs<N> &a, const NameRule (&rules)[N], Names<N> &out)
{
    // Every length is checked before any required name, so a call with both faults reports
    // kErrBufferLength. The length counts even where its name is NULL.
    for (int i = 0; i < N; ++i) {
        if (RefusedLength(a.length[i])) {
            stmt->st_error = kErrBufferLength;
            return SQL_ERROR;
        }
    }
    for (int i = 0; i < N; ++i) {
        if (rules[i].required && !a.name[i]) {
            stmt->st_error = kErrInvalidArgument;
            return SQL_ERROR;
        }
    }
    StmtClose(stmt);
    // StmtClose brings a statement with a result back to kStmtNoResult; one left in another state
    // cannot start a catalog call.
    if (stmt->st_state != kStmtNoResult) {
        stmt->st_error = kErrSequence;
        return SQL_ERROR;
    }
    StmtFreeResult(stmt);
    for (int i = 0; i < N; ++i) {
        const auto *text = reinterpret_cast<const char *>(a.name[i]);
        if (!text)
            out[i] = strdup(rules[i].omitted == Omitted::AnyName ? "%" : "");
        else if (rules[i].unquote)
            str_ndup_unquoted(&out[i], text, a.length[i]);
        else
            str_ndup(&out[i], text, a.length[i]);
        // One test covers all three ways of copying. By now the earlier result is gone, so a
        // failure here leaves the statement without one.
        if (!out[i]) {
            stmt->st_error = kErrMemory;
            return SQL_ERROR;
        }
    }
    return SQL_SUCCESS;
}

// After the slot: the statement holds the catalog result, or the layer's
// failure with its messages.
SQLRETURN Finish(Stmt *stmt, uint32_t rc)
{
    // A failure leaves st_state at the kStmtNoResult that Begin ensured, so there is nothing to
    // fetch.
    if (rc != 0) {
        stmt->st_error = rc;
        StmtAgentMessages(stmt);
        return SQL_ERROR;
    }
    stmt->st_state = kStmtHasResult;
    stmt->st_flags |= kStmtResultOpen;
    return SQL_SUCCESS;
}

// `trace` must hold exactly N %s fields, because the compiler's format check is switched off for
// it. There are argument lists for three and four names only, so other counts pass nullptr.
template <OpSlot S, int N>
SQLRETURN NamesOnly(Stmt *stmt, const CatalogArgs<N> &a, const NameRule (&rules)[N],
                    const char *trace)
{
    Names<N> names;
    if (Begin(stmt, a, rules, names) != SQL_SUCCESS)
        return SQL_ERROR;
    if (trace && TraceOn()) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        if constexpr (N == 3)
            DebugLog(trace, names[0], names[1], names[2]);
        else if constexpr (N == 4)
            DebugLog(trace, names[0], names[1], names[2], names[3]);
#pragma GCC diagnostic pop
    }
    // The slot runs while Finish's argument is evaluated, and `names` is freed only on return,
    // after the layer's messages have been handled.
    return Finish(stmt, SlotCall<S>(*stmt->st_ops, stmt->st_agentStmt, names.array()));
}

// The cast matters: isspace is undefined for negative values other than EOF, which a plain char
// above 127 may give.
bool IsBlank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

char *TableTypeList(const char *text)
{
    if (!text)
        return nullptr;
    if (*text == '\0')
        return strdup("");
    if (*text == '%')
        return strdup("%");
    const size_t n = strlen(text);
    // The worst case is a text of commas, each growing to three characters, plus the outer quotes
    // and the terminator. A single "," gives '','' and fills all 3 * 1 + 3 = 6 bytes.
    auto *out = static_cast<char *>(malloc(3 * n + 3));
    if (!out)
        return nullptr;
    size_t w = 0;
    out[w++] = '\'';
    bool itemStart = true;
    const auto trimRight = [&] {
        // Stopping at w = 1 protects the opening quote; later items are protected by their own
        // opening quote, which is not a blank.
        while (w > 1 && IsBlank(out[w - 1]))
            --w;
    };
    for (const char *p = text; *p; ++p) {
        if (itemStart && IsBlank(*p))
            continue;
        // A quote also ends the item's start, so blanks before it are skipped while blanks after
        // it are kept. Quotes in the input are dropped, as the list supplies its own.
        itemStart = false;
        if (*p == '\'')
            continue;
        if (*p == ',') {
            // Blanks before a comma belong to no item: "TABLE , VIEW" has written 'TABLE and a
            // blank here, and the blank is removed before the quote closes.
            trimRight();
            out[w++] = '\'';
            out[w++] = ',';
            out[w++] = '\'';
            itemStart = true;
            continue;
        }
        out[w++] = *p;
    }
    trimRight();
    out[w++] = '\'';
    out[w] = '\0';
    return out;
}

SQLRETURN ColumnPrivilegesImpl(Stmt *stmt, CatalogArgs<4> &a)
{
    static constexpr NameRule kRules[4] = {kEmpty, kEmpty, kRequired, kAny};
    return NamesOnly<OpSlot::DRV_DDColumnPrivileges>(stmt, a, kRules, kTrace4);
}

SQLRETURN ColumnsImpl(Stmt *stmt, CatalogArgs<4> &a)
{
    static constexpr NameRule kRules[4] = {kEmpty, kAny, kAny, kAny};
    return NamesOnly<OpSlot::DRV_DDColumns>(stmt, a, kRules, kTrace4);
}

// No name is required, and an omitted one goes down as the empty text, not as "%".
SQLRETURN ForeignKeysImpl(Stmt *stmt, CatalogArgs<6> &a)
{
    static constexpr NameRule kRules[6] = {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty};
    return NamesOnly<OpSlot::DRV_DDForeignKeys>(stmt, a, kRules, nullptr);
}

SQLRETURN PrimaryKeysImpl(Stmt *stmt, CatalogArgs<3> &a)
{
    static constexpr NameRule kRules[3] = {kEmpty, kEmpty, kRequired};
    return NamesOnly<OpSlot::DRV_DDPrimaryKeys>(stmt, a, kRules, kTrace3);
}

SQLRETURN ProcedureColumnsImpl(Stmt *stmt, CatalogArgs<4> &a)
{
    static constexpr NameRule kRules[4] = {kEmpty, kAny, kAny, kAny};
    return NamesOnly<OpSlot::DRV_DDProcedureColumns>(stmt, a, kRules, nullptr);
}

SQLRETURN ProceduresImpl(Stmt *stmt, CatalogArgs<3> &a)
{
    static constexpr NameRule kRules[3] = {kEmpty, kAny, kAny};
    return NamesOnly<OpSlot::DRV_DDProcedures>(stmt, a, kRules, nullptr);
}

SQLRETURN TablePrivilegesImpl(Stmt *stmt, CatalogArgs<3> &a)
{
    static constexpr NameRule kRules[3] = {kEmpty, kAny, kAny};
    return NamesOnly<OpSlot::DRV_DDTablePrivileges>(stmt, a, kRules, kTrace3);
}

SQLRETURN SpecialColumnsImpl(Stmt *stmt, SpecialColumnsCallArgs &a)
{
    static constexpr NameRule kRules[3] = {kEmpty, kEmpty, kRequired};
    Names<3> names;
    if (Begin(stmt, a.names, kRules, names) != SQL_SUCCESS)
        return SQL_ERROR;
    if (TraceOn())
        DebugLog("Qualifier='%s' Owner='%s' Name='%s'\n", names[0], names[1], names[2]);
    // Holds pointers to the copies in `names`, not strings of its own, so it is valid only until
    // this function returns.
    const SpecialColumnsArgs args{names[0], names[1], names[2], a.identifierType, a.scope,
                                  a.nullable};
    return Finish(stmt, SlotCall<OpSlot::DRV_DDSpecialColumns>(*stmt->st_ops, stmt->st_agentStmt,
                                                               &args));
}

SQLRETURN StatisticsImpl(Stmt *stmt, StatisticsCallArgs &a)
{
    static constexpr NameRule kRules[3] = {kEmpty, kEmpty, kRequired};
    Names<3> names;
    if (Begin(stmt, a.names, kRules, names) != SQL_SUCCESS)
        return SQL_ERROR;
    if (TraceOn())
        DebugLog("Qualifier='%s' Owner='%s' Name='%s' Unique=%u Accuracy=%u\n", names[0], names[1],
                 names[2], unsigned{a.unique}, unsigned{a.accuracy});
    const StatisticsArgs args{names[0], names[1], names[2], a.unique, a.accuracy};
    return Finish(stmt,
                  SlotCall<OpSlot::DRV_DDStatistics>(*stmt->st_ops, stmt->st_agentStmt, &args));
}

SQLRETURN TablesImpl(Stmt *stmt, CatalogArgs<4> &a)
{
    static constexpr NameRule kRules[4] = {kEmpty, kAny, kAny, kTypes};
    Names<4> names;
    if (Begin(stmt, a, kRules, names) != SQL_SUCCESS)
        return SQL_ERROR;
    if (TraceOn())
        DebugLog("Qualifier='%s' Owner='%s' Name='%s' Type='%s'\n", names[0], names[1], names[2],
                 names[3]);

    const uint16_t flags = stmt->st_conn->cn_flags;
    char *types = nullptr;
    // IncludeAll overrides the application's types: the slot gets the empty text whatever was
    // asked for.
    if (flags & kConnIncludeAll) {
        types = strdup("");
    } else {
        types = TableTypeList(names[3]);
        // Views are added only to a list that asks for tables and does not already name views, so
        // the item is never doubled.
        if (types && (flags & kConnIncludeViews) && strlist_index(types, "'TABLE'") != 0 &&
            strlist_index(types, "'VIEW'") == 0) {
            const size_t n = strlen(types);
            // The sizeof counts the terminator: 'TABLE' has 7 characters, the addition needs 8
            // bytes, and 15 are requested. The copy starts on the old terminator and brings a new
            // one. If realloc fails the old block still exists and must be freed.
            auto *longer = static_cast<char *>(realloc(types, n + sizeof ",'VIEW'"));
            if (longer)
                memcpy(longer + n, ",'VIEW'", sizeof ",'VIEW'");
            else
                free(types);
            types = longer;
        }
    }
    if (!types) {
        stmt->st_error = kErrMemory;
        return SQL_ERROR;
    }
    // The list takes the place of the copied argument, so the slot reads it as the fourth name and
    // `names` frees it.
    free(names[3]);
    names[3] = types;
    return Finish(stmt, SlotCall<OpSlot::DRV_DDTables>(*stmt->st_ops, stmt->st_agentStmt,
                                                       names.array()));
}
