// The catalog of the layer below, as the cursor library's table, column and
// key lookups read it.
//
// Every lookup runs one catalog slot of the lower (agent) table on one
// auxiliary agent statement, reads the whole result with DRV_Fetch in blocks
// of ten rows and closes it again, so that the statement is free for the
// next lookup.  Cells come back as text in the form of the names the
// library takes from the statement text: UTF-8 in the Unicode driver, the
// process code page in the ANSI driver.  Narrow cells hold the server's
// UTF-8 in both drivers and wide cells UTF-16; both are converted to that
// form.  Integers are written in decimal, NULL stays nullopt.  Results are
// the slot's own error codes, 15 for a cell that has no text form and 16
// when memory runs out.
#pragma once

#include "scrs/scs_selectlist.h"

#include <cstdint>
#include <string_view>

struct Coldata;
struct OpTableRef;

class ScsLowerCatalog final : public ScsCatalog {
public:
    // `stmt` is the auxiliary statement of `lower`; `codePage` is set where
    // names are code-page text (the ANSI driver).
    ScsLowerCatalog(const OpTableRef &lower, uint32_t stmt, bool codePage)
        : lower_(lower), stmt_(stmt), codePage_(codePage)
    {
    }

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
    bool codePage_;
};

// One cell of a fetched catalog row as text (see above): code-page text
// when codePage is set, else UTF-8.  False for a type without a text form.
bool ScsCatalogCellText(const Coldata &column, uint32_t row, bool codePage, std::string &text);
