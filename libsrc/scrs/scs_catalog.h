// The catalog of the layer below, as the cursor library's table, column and
// key lookups read it.
//
// Every lookup runs one catalog slot of the lower (agent) table on one
// auxiliary agent statement, reads the whole result with DRV_Fetch in blocks
// of ten rows and closes it again, so that the statement is free for the
// next lookup.  Cells come back as text in the form of the names the
// library works with: the server's text, UTF-8, in both drivers (see
// ScsServerText below).  Narrow cells hold the server's UTF-8 in both
// drivers and wide cells UTF-16, converted to UTF-8.  Integers are written in decimal, NULL stays nullopt.  Results are
// the slot's own error codes, 15 for a cell that has no text form and 16
// when memory runs out.
#pragma once

#include "scrs/scs_selectlist.h"

#include <cstdint>
#include <string>
#include <string_view>

struct Coldata;
struct OpTableRef;

class ScsLowerCatalog final : public ScsCatalog {
public:
    // `stmt` is the auxiliary statement of `lower`.
    ScsLowerCatalog(const OpTableRef &lower, uint32_t stmt) : lower_(lower), stmt_(stmt) {}

    uint32_t SpecialColumns(std::string_view catalog, std::string_view schema, std::string_view table,
                            KsCatalogRows &rows) override;
    uint32_t Statistics(std::string_view catalog, std::string_view schema, std::string_view table,
                        KsCatalogRows &rows) override;
    uint32_t PrimaryKeys(std::string_view catalog, std::string_view schema, std::string_view table,
                         KsCatalogRows &rows) override;
    uint32_t Columns(std::string_view catalog, std::string_view schemaPattern, std::string_view tablePattern,
                     std::string_view columnPattern, KsCatalogRows &rows) override;
    uint32_t Tables(std::string_view catalog, std::string_view schemaPattern, std::string_view tablePattern,
                    KsCatalogRows &rows) override;

private:
    // Reads the result of a slot that returned rc into rows.
    uint32_t Read(uint32_t rc, KsCatalogRows &rows);

    const OpTableRef &lower_;
    uint32_t stmt_;
};

// One cell of a fetched catalog row as text (see above): code-page text
// when codePage is set, else UTF-8.  False for a type without a text form.
bool ScsCatalogCellText(const Coldata &column, uint32_t row, bool codePage, std::string &text);

// The library works with names as the server gave them and builds its own
// SQL of them: UTF-8 in both drivers.  Where the application's narrow text
// is a single-byte code page (the ANSI driver outside a UTF-8 locale), a
// name the code page lacks would lose characters in the application's
// form, so the application's statement text is taken into UTF-8 (which
// loses nothing), the agent is told that the text it gets from the library
// is server text, and only what goes back to the application is narrowed.
//
// True where the application's narrow text differs from the server's.
bool ScsNarrowIsCodePage();
// The application's narrow text as server text.
std::string ScsServerTextOf(std::string_view narrow);
// Server text as the application's narrow text ('?' for what the code page
// lacks).
std::string ScsNarrowTextOf(std::string_view server);

// While it lives, the agent statement `stmt` takes the SQL and catalog
// names it is given as server text.
class ScsServerTextScope {
public:
    ScsServerTextScope(const OpTableRef &lower, uint32_t stmt);
    ~ScsServerTextScope();
    ScsServerTextScope(const ScsServerTextScope &) = delete;
    ScsServerTextScope &operator=(const ScsServerTextScope &) = delete;

private:
    const OpTableRef &lower_;
    uint32_t stmt_;
    bool set_;
};

// Prepares SQL of the library's own making (server text) on `stmt`.
uint32_t ScsPrepareServerText(const OpTableRef &lower, uint32_t stmt, const char *text);
