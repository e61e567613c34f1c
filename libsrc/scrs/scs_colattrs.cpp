// The lookup of a result column's base names and extended attributes in the
// cursor's select list.  The select-list description that it reads is not
// kept yet, so no column is known and the agent's descriptions stand.

#include "scrs/scs_describe.h"

uint32_t SCS_GetColAttrs(SCS_CURSOR *, uint32_t, ColumnInfo *, uint16_t, uint16_t, uint16_t,
                         TypedValue *)
{
    return 0;
}
