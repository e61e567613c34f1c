// Arrays of column and parameter descriptions.

#include "shared/column_info.h"

#include "shared/form.h"
#include "util/utf8.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdlib>
#include <cstring>

int64_t ColumnInfoOctets(const ColumnInfo &col)
{
    // Widened before the multiplication: a columnSize of 2147483648 doubles to 4294967296 here,
    // where 32-bit arithmetic would wrap to 0.
    const int64_t size = col.columnSize;
    switch (col.sqlType) {
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return size * 2;
    case SQL_CHAR:
    case SQL_VARCHAR:
        return NarrowTextIsUtf8() ? size * kUtf8CharBytes : size;
    default:
        return size;
    }
}

const char *ColumnInfoLabel(const ColumnInfo &col)
{
    if (!col.baseColumn || !col.baseColumn[0])
        return col.name;
    const size_t length = std::strlen(col.name);
    // A 40-byte name may be whole or cut, and the prefix comparison covers both: a whole one
    // equals baseColumn anyway, while a 40-byte alias of another column fails it and stays.
    const bool cut = length == kColumnInfoNameMax && std::strncmp(col.baseColumn, col.name, length) == 0;
    return length == 0 || cut ? col.baseColumn : col.name;
}

ColumnInfo *ColumnInfoAlloc(uint16_t count)
{
    // Callers index the first record even for an empty result.
    return static_cast<ColumnInfo *>(std::calloc(count > 0 ? count : 1, sizeof(ColumnInfo)));
}

void ColumnInfoFree(ColumnInfo *array, uint16_t count)
{
    if (!array)
        return;
    // The strings go first because their pointers live in the array; with count 0 the loop is
    // skipped, yet the one record ColumnInfoAlloc(0) made is still freed below.
    for (uint16_t i = 0; i < count; ++i) {
        ColumnInfo &info = array[i];
        std::free(info.baseCatalog);
        std::free(info.baseSchema);
        std::free(info.baseTable);
        std::free(info.baseColumn);
    }
    std::free(array);
}
