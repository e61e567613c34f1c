// Arrays of column and parameter descriptions.

#include "odbc/column_info.h"

#include <cstdlib>

ColumnInfo *ColumnInfoAlloc(uint16_t count)
{
    // Callers index the first record even for an empty result.
    return static_cast<ColumnInfo *>(std::calloc(count > 0 ? count : 1, sizeof(ColumnInfo)));
}

void ColumnInfoFree(ColumnInfo *array, uint16_t count)
{
    if (!array)
        return;
    for (uint16_t i = 0; i < count; ++i) {
        ColumnInfo &info = array[i];
        std::free(info.baseCatalog);
        std::free(info.baseSchema);
        std::free(info.baseTable);
        std::free(info.baseColumn);
    }
    std::free(array);
}
