// Key parameter rows, parameter rows in marker order, rows matched to keys
// (see ks_keyset.h).

#include "scrs/keys/ks_keyset.h"

#include "scrs/sql/scr_analysis.h"
#include "shared/dataset.h"
#include "shared/dataset_ops.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Characters of a NUL-terminated UCS-2 text within `units` code units.
uint32_t WideChars(const uint8_t *cell, uint32_t units)
{
    // Both bytes of a unit must be zero to end the text, because a letter such as 'A' already
    // holds one zero byte. Reading byte by byte asks no alignment of the cell.
    uint32_t n = 0;
    while (n < units && (cell[2 * n] != 0 || cell[2 * n + 1] != 0))
        ++n;
    return n;
}

// The parameter width of a key cell.
uint32_t ParamWidth(const Coldata &column, uint32_t row, uint32_t terminatorMark)
{
    const uint8_t *cell = DatasetCell(column, row);
    const bool value = IndHasValue(column.indicators[row]);
    switch (column.type) {
    case CTYPE_VCHR:
        // The scan stops at the column width, so a cell without a terminator is not read past its
        // end. "abc" gives 4, and NULL gives 1, the terminator alone.
        return (value ? static_cast<uint32_t>(strnlen(reinterpret_cast<const char *>(cell), column.width)) : 0) + 1;
    case CTYPE_WVCHR:
        return 2 * (value ? WideChars(cell, column.width / 2) : 0) + 2;
    case CTYPE_CHR:
        // The width of fixed-width text does not depend on the row, so unlike the terminated types
        // it never changes a parameter's layout from one block to the next.
        return column.width + (terminatorMark ? 1 : 0);
    case CTYPE_WCHR:
        return column.width + (terminatorMark ? 2 : 0);
    default:
        return column.width;
    }
}

// The key row whose values key group `set` of a parameter row takes (see
// KS_KeyParams).
uint32_t SourceRow(const Dataset *keys, uint32_t first, uint32_t m, uint32_t set)
{
    // With first = 10, m = 3, n = 5 and 20 key rows, the groups take rows 10, 11, 12, 12, 12; with
    // only 12 key rows in use they take 10, 11, 11, 11, 11. Both subtractions rely on
    // KeyParamsArgs having refused m = 0 and an empty keyset.
    return std::min(first + std::min(set, m - 1), keys->rowsInUse - 1);
}

// The arguments KS_KeyParams takes, checked.
bool KeyParamsArgs(const Dataset *keys, uint32_t n, uint32_t m)
{
    // The parameter row has one column per key column and group, and column counts are 16 bits
    // wide: four key columns allow at most 16383 groups.
    return keys && keys->columnsInUse > 0 && keys->rowsInUse > 0 && n > 0 && m > 0 && n >= m &&
           uint32_t{keys->columnsInUse} * n <= UINT16_MAX;
}

// Copies a cell; a long cell gets a block of its own.
bool CopyCell(Coldata &to, uint32_t toRow, const Coldata &from, uint32_t fromRow)
{
    uint8_t *dst = DatasetCell(to, toRow);
    const uint8_t *src = DatasetCell(from, fromRow);
    to.indicators[toRow] = from.indicators[fromRow];
    if (!DatasetIsLongType(from.type)) {
        // The two widths may differ either way: a parameter cut to its value is narrower than the
        // key cell, one with room for a terminator is wider.
        std::memcpy(dst, src, std::min(to.width, from.width));
        return true;
    }
    const uint32_t length = LongCellLength(src);
    const void *block = LongCellBlock(src);
    LongCellSetLength(dst, length);
    if (!block)
        return true;
    const size_t bytes = LongCellBytes(from.type, length);
    // malloc(0) may return NULL, which would be taken for lack of memory, so an empty block still
    // asks for one byte.
    void *copy = std::malloc(bytes ? bytes : 1);
    if (!copy)
        return false;
    std::memcpy(copy, block, bytes);
    LongCellSetBlock(dst, copy);
    return true;
}

// The value bytes of a cell in place (the key's bytes: no more than the
// cell's width for a cell of fixed width), false for NULL.
bool CellBytes(const Dataset *ds, uint32_t row, uint16_t column, const uint8_t **value, size_t *bytes)
{
    const Coldata &col = ds->columns[column];
    if (!DatasetCellValue(col, row, value, bytes))
        return false;
    if (!DatasetIsLongType(col.type))
        *bytes = std::min<size_t>(*bytes, col.width);
    return true;
}

}  // namespace

// Works in two passes over the groups, first types and widths, then cells, and hands the row to
// the caller only at the end, so that every early return leaves *out NULL.
uint32_t KS_KeyParams(const Dataset *keys, uint32_t first, uint32_t n, uint32_t m, Dataset **out,
                      uint32_t terminatorMark)
{
    if (out)
        *out = nullptr;
    if (!out || !KeyParamsArgs(keys, n, m))
        return SCR_GENERAL_ERROR;
    const uint16_t k = keys->columnsInUse;
    const auto sourceRow = [&](uint32_t set) { return SourceRow(keys, first, m, set); };
    DatasetPtr row = DatasetNewRecord();
    if (!row || DatasetInit(row.get(), static_cast<uint16_t>(k * n)) != 0)
        return SCR_NO_MEMORY;
    row->columnsInUse = static_cast<uint16_t>(k * n);
    for (uint32_t set = 0; set < n; ++set)
        for (uint16_t c = 0; c < k; ++c) {
            // Groups lie one after another: with two key columns, group 0 has columns 0 and 1,
            // group 1 has columns 2 and 3.
            Coldata &param = row->columns[set * k + c];
            param.type = keys->columns[c].type;
            param.width = ParamWidth(keys->columns[c], sourceRow(set), terminatorMark);
        }
    // The widths must be final by now, since the cells are allocated from them.
    if (DatasetAllocRows(row.get(), 1) != 0)
        return SCR_NO_MEMORY;
    row->rowsInUse = 1;
    for (uint32_t set = 0; set < n; ++set)
        for (uint16_t c = 0; c < k; ++c)
            if (!CopyCell(row->columns[set * k + c], 0, keys->columns[c], sourceRow(set)))
                return SCR_NO_MEMORY;
    *out = row.release();
    return SCR_OK;
}

// Checks every column before it writes the first byte; merging the two loops would leave a
// half-filled row behind a false result.
bool KS_RefillKeyParams(const Dataset *keys, uint32_t first, uint32_t n, uint32_t m, Dataset *row,
                        uint32_t terminatorMark)
{
    if (!row || !KeyParamsArgs(keys, n, m))
        return false;
    const uint16_t k = keys->columnsInUse;
    if (row->columnsInUse != k * n || row->rowsInUse != 1 || row->rowsAllocated != 1 || !row->columns)
        return false;
    for (uint32_t set = 0; set < n; ++set)
        for (uint16_t c = 0; c < k; ++c) {
            const Coldata &key = keys->columns[c];
            const Coldata &param = row->columns[set * k + c];
            // The width test also catches text of another length: a column made for "abc" is 4
            // wide and cannot take "abcd", which needs 5.
            if (param.type != key.type || DatasetIsLongType(key.type) || !param.data || !param.indicators ||
                param.width != ParamWidth(key, SourceRow(keys, first, m, set), terminatorMark))
                return false;
        }
    // The same bytes as a fresh row: the value, zeros past it.
    for (uint32_t set = 0; set < n; ++set)
        for (uint16_t c = 0; c < k; ++c) {
            Coldata &param = row->columns[set * k + c];
            const Coldata &key = keys->columns[c];
            const uint32_t from = SourceRow(keys, first, m, set);
            const uint32_t copied = std::min(param.width, key.width);
            std::memcpy(param.data, DatasetCell(key, from), copied);
            // A fixed-width key of 10 with a terminator has a parameter width of 11: 10 bytes are
            // copied and 2 cleared.
            std::memset(param.data + copied, 0, param.width - copied + 1);  // and the spare byte
            param.indicators[0] = key.indicators[from];
        }
    return true;
}

// Lists the source of each output column in marker order first, then copies. With five application
// columns a0 to a4, appBefore 2, appDropped 1 and two key columns, the row is a0 a1 k0 k1 a3 a4.
uint32_t KS_ComposeParams(const Dataset *keyRow, const Dataset *app, const KsMarkers &markers, Dataset **out)
{
    if (!out)
        return SCR_GENERAL_ERROR;
    *out = nullptr;
    // Only the application's first parameter row counts for a query.
    Dataset appRow{};
    if (app && app->rowsInUse > 0) {
        // Working on a copy of the header lets the row count drop to 1 without changing the
        // caller's dataset.
        appRow = *app;
        appRow.rowsInUse = 1;
    }
    const uint16_t appColumns = appRow.columnsInUse;
    if (markers.appBefore + markers.appDropped > appColumns && appColumns > 0)
        return SCR_GENERAL_ERROR;
    std::vector<std::pair<const Dataset *, uint16_t>> sources;
    for (uint16_t c = 0; c < appColumns && c < markers.appBefore; ++c)
        sources.emplace_back(&appRow, c);
    for (uint16_t c = 0; keyRow && keyRow->rowsInUse > 0 && c < keyRow->columnsInUse; ++c)
        sources.emplace_back(keyRow, c);
    for (uint32_t c = markers.appBefore + markers.appDropped; c < appColumns; ++c)
        sources.emplace_back(&appRow, static_cast<uint16_t>(c));
    // A statement without parameters is a success with *out still NULL, so callers must not take
    // NULL for a failure.
    if (sources.empty())
        return SCR_OK;
    if (sources.size() > UINT16_MAX)
        return SCR_GENERAL_ERROR;
    DatasetPtr row = DatasetNewRecord();
    if (!row || DatasetInit(row.get(), static_cast<uint16_t>(sources.size())) != 0)
        return SCR_NO_MEMORY;
    row->columnsInUse = static_cast<uint16_t>(sources.size());
    for (uint16_t c = 0; c < row->columnsInUse; ++c) {
        row->columns[c].type = sources[c].first->columns[sources[c].second].type;
        row->columns[c].width = sources[c].first->columns[sources[c].second].width;
    }
    for (uint16_t c = 0; c < row->columnsInUse; ++c)
        if (const uint32_t rc = DatasetCopyColumn(row.get(), sources[c].first, c, sources[c].second); rc != 0)
            return rc;
    *out = row.release();
    return SCR_OK;
}

// Each cell starts with a tag, 0 for NULL or 1 for a value, and a value is preceded by its length.
// The keys ("ab", "c") and ("a", "bc") therefore differ, and so do NULL and empty text. Arguments
// out of range give an empty image.
std::string KS_KeyImage(const Dataset *rows, uint32_t row, uint16_t firstColumn, uint16_t count)
{
    std::string image;
    if (!rows || row >= rows->rowsInUse || firstColumn + count > rows->columnsInUse)
        return image;
    for (uint16_t c = 0; c < count; ++c) {
        const uint8_t *value = nullptr;
        size_t bytes = 0;
        if (!CellBytes(rows, row, static_cast<uint16_t>(firstColumn + c), &value, &bytes)) {
            image += '\0';
            continue;
        }
        const auto length = static_cast<uint32_t>(bytes);
        image += '\1';
        // The length is stored in the machine's own byte order, so images are fit for comparing
        // within the process, not for exchange.
        image.append(reinterpret_cast<const char *>(&length), sizeof length);
        if (bytes > 0)
            image.append(reinterpret_cast<const char *>(value), bytes);
    }
    return image;
}

bool KS_RowsHoldKeys(const Dataset *rows, const uint16_t *columns, const Dataset *keys, uint32_t first, uint32_t n)
{
    // The sum is taken in 64 bits, as a large `first` would otherwise wrap around and pass the
    // test.
    if (!rows || !columns || !keys || n > rows->rowsInUse || uint64_t{first} + n > keys->rowsInUse)
        return false;
    for (uint16_t k = 0; k < keys->columnsInUse; ++k) {
        if (columns[k] >= rows->columnsInUse)
            return false;
        const Coldata &cr = rows->columns[columns[k]];
        const Coldata &ck = keys->columns[k];
        // The range test depends on the order of the CTYPE values: a type placed between CTYPE_BIT
        // and CTYPE_TIMESTAMP is compared as a whole cell, which is wrong for one with padding or
        // a terminator.
        if (cr.type == ck.type && cr.width == ck.width && ((cr.type >= CTYPE_BIT && cr.type <= CTYPE_TIMESTAMP) || cr.type == CTYPE_TIME2)) {
            // Numbers, dates and times: a value is its whole cell.
            for (uint32_t i = 0; i < n; ++i) {
                const bool has = IndHasValue(cr.indicators[i]);
                // Bytes are compared only when both cells hold a value; whatever lies in a NULL
                // cell does not count.
                if (has != IndHasValue(ck.indicators[first + i]) ||
                    (has && std::memcmp(DatasetCell(cr, i), DatasetCell(ck, first + i), cr.width) != 0))
                    return false;
            }
            continue;
        }
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t *vr = nullptr, *vk = nullptr;
            size_t nr = 0, nk = 0;
            const bool hasR = CellBytes(rows, i, columns[k], &vr, &nr);
            const bool hasK = CellBytes(keys, first + i, k, &vk, &nk);
            // Value lengths are compared, not cell widths, so "abc" matches in cells of 10 and 20
            // bytes. The NULL test comes first because an empty text has no bytes either.
            if (hasR != hasK || nr != nk || (nr > 0 && std::memcmp(vr, vk, nr) != 0))
                return false;
        }
    }
    return true;
}
