// Building parameter datasets for the agent's parameter tests: columns of
// given cell types and widths, cells written as the core writes them.
#pragma once

#include "shared/dataset.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace agenttest {

struct ParamColumn {
    uint32_t type;
    uint32_t width;
};

// A heap dataset (as DRV_SetParams takes it) of NULL cells.
inline Dataset *MakeParams(std::initializer_list<ParamColumn> columns, uint32_t rows)
{
    auto *ds = static_cast<Dataset *>(std::calloc(1, sizeof(Dataset)));
    DatasetInit(ds, static_cast<uint16_t>(columns.size()));
    uint16_t i = 0;
    for (const ParamColumn &c : columns) {
        ds->columns[i].type = c.type;
        ds->columns[i].width = c.width;
        ++i;
    }
    ds->columnsInUse = static_cast<uint16_t>(columns.size());
    DatasetAllocRows(ds, rows);
    ds->rowsInUse = rows;
    return ds;
}

inline void FreeParams(Dataset *ds)
{
    if (ds) {
        DatasetFree(ds);
        std::free(ds);
    }
}

// The raw bytes of a cell (fixed types, structures, prefixed forms).
inline void SetCell(Dataset *ds, uint16_t c, uint32_t r, const void *bytes, size_t n)
{
    Coldata &col = ds->columns[c];
    std::memset(DatasetCell(col, r), 0, col.width);
    std::memcpy(DatasetCell(col, r), bytes, n);
    col.indicators[r] = kIndValue;
}

template <class T>
void SetValue(Dataset *ds, uint16_t c, uint32_t r, T v)
{
    SetCell(ds, c, r, &v, sizeof v);
}

inline void SetText(Dataset *ds, uint16_t c, uint32_t r, const std::string &text)
{
    SetCell(ds, c, r, text.c_str(), text.size() + 1);
}

// A long cell: the length (characters for wide text) and a heap copy.
inline void SetLong(Dataset *ds, uint16_t c, uint32_t r, const void *bytes, size_t n, uint32_t length)
{
    Coldata &col = ds->columns[c];
    uint8_t *cell = DatasetCell(col, r);
    void *block = std::malloc(n ? n : 1);
    std::memcpy(block, bytes, n);
    std::free(LongCellBlock(cell));
    LongCellSetLength(cell, length);
    LongCellSetBlock(cell, block);
    col.indicators[r] = kIndValue;
}

inline std::string Bytes(const void *p, size_t n) { return std::string(static_cast<const char *>(p), n); }

template <class T>
std::string BytesOf(T v)
{
    return Bytes(&v, sizeof v);
}

// A 16-bit counted text cell (CTYPE_VCHR2) or a 32-bit counted byte cell.
inline std::string Counted16(const std::string &text)
{
    const auto n = static_cast<uint16_t>(text.size());
    return BytesOf(n) + text;
}
inline std::string Counted32(const std::string &bytes)
{
    const auto n = static_cast<uint32_t>(bytes.size());
    return BytesOf(n) + bytes;
}

}  // namespace agenttest
