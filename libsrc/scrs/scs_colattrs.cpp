// The lookup of a result column's base names and extended attributes in the
// cursor's select list.
//
// Only a statement whose select list the analysis completed is answered: a
// column item then names the table column it reads, as the catalog spells
// it.  Names are handed out as the catalog knows them (unquoted), since an
// application compares them with what SQLColumns and SQLTables return.  An
// expression reads no table column: it gets no base table, schema or
// catalog, and its base column stays the agent's (the result's own name),
// which the core hides from SQL_DESC_BASE_COLUMN_NAME by the expression
// attribute.  A column item the analysis could not tie to a table keeps the
// agent's description.

#include "scrs/keys/ks_keys.h"
#include "scrs/scs_catalog.h"
#include "scrs/scs_describe.h"
#include "scrs/scs_object.h"
#include "scrs/scs_selectlist.h"
#include "scrs/sql/coldesc.h"
#include "scrs/sql/da_array.h"
#include "shared/column_info.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Bits of the name mask.
constexpr uint16_t kBaseColumn = 1;
constexpr uint16_t kBaseTable = 2;
constexpr uint16_t kBaseSchema = 4;
constexpr uint16_t kBaseCatalog = 8;

// Replaces *slot by a copy of `name` (NULL for an empty name).  The old
// string stays when the copy cannot be made: a description that is not
// the best one still describes the column.
void Replace(char *&slot, const std::string &name)
{
    char *copy = nullptr;
    if (!name.empty() && !(copy = strdup(name.c_str())))
        return;
    std::free(slot);
    slot = copy;
}

}  // namespace

uint32_t SCS_GetColAttrs(SCS_CURSOR *cursor, uint32_t column, ColumnInfo *col, uint16_t mask,
                         uint16_t stride, uint16_t attrCount, TypedValue *attrs)
{
    if (!cursor || !cursor->lib)
        return 0;
    const ScsObject &o = *cursor->lib;
    if (!(cursor->flags & kScsSelectListKnown)) {
        if (column >= 1 && column <= o.writeTraits.size())
            scs_p_WriteAttrValues(o.writeTraits[column - 1], column, stride, attrCount, attrs);
        return 0;
    }
    if (!o.selectList || column == 0 || column > o.selectList->count)
        return 0;
    const COLDESC &item = static_cast<const COLDESC *>(o.selectList->data)[column - 1];

    if (col) {
        const bool expression = item.itemKind == COLDESC_EXPRESSION;
        const bool tied = !expression && item.table[0] != '\0';
        if (expression || tied) {
            const auto name = [&](const char *field) {
                // The application's form of a name the library holds as
                // the server gave it.
                return expression ? std::string() : ScsNarrowTextOf(KS_UnquoteName(field, o.quote));
            };
            if ((mask & kBaseColumn) && tied)
                Replace(col->baseColumn, name(item.column));
            if (mask & kBaseTable)
                Replace(col->baseTable, name(item.table));
            if (mask & kBaseSchema)
                Replace(col->baseSchema, name(item.schema));
            if (mask & kBaseCatalog)
                Replace(col->baseCatalog, name(item.catalog));
        }
    }

    ScsSelect select;
    select.selectList = o.selectList;
    select.keyset = o.keyset;
    select.tableColumns = o.tableColumns;
    select.rules = {o.quote, o.identCase, o.quotedIdentCase, o.catalogText != 0};
    scs_p_ColAttrValues(select, column, stride, attrCount, attrs);
    scs_p_WriteAttrValues(scs_p_ItemWriteTrait(select, item), column, stride, attrCount, attrs);
    return 0;
}
