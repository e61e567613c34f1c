// Datasets and files for the tests of the cursor library's caches.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "shared/dataset.h"

namespace cachetest {

struct FileCloser {
    void operator()(FILE *f) const
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

inline File TempFile() { return File(std::tmpfile()); }

// A dataset record freed with its contents.
struct OwnedDataset {
    Dataset ds{};
    OwnedDataset() = default;
    OwnedDataset(const OwnedDataset &) = delete;
    OwnedDataset &operator=(const OwnedDataset &) = delete;
    ~OwnedDataset() { DatasetFree(&ds); }
    Dataset *operator->() { return &ds; }
    Dataset *get() { return &ds; }
};

// Columns of the given types and widths with `rows` rows in use, all NULL.
inline void Shape(Dataset *ds, std::initializer_list<std::pair<uint32_t, uint32_t>> columns,
                  uint32_t rows)
{
    ASSERT_EQ(0u, DatasetInit(ds, static_cast<uint16_t>(columns.size())));
    uint16_t c = 0;
    for (const auto &[type, width] : columns) {
        ds->columns[c].type = type;
        ds->columns[c].width = width;
        ++c;
    }
    ds->columnsInUse = c;
    ASSERT_EQ(0u, DatasetAllocRows(ds, rows));
    ds->rowsInUse = rows;
}

// One 32-bit integer column holding first, first + 1, ... in `rows` rows.
inline void Numbers(Dataset *ds, uint32_t first, uint32_t rows)
{
    Shape(ds, {{CTYPE_SLONG, 4}}, rows);
    for (uint32_t i = 0; i < rows; ++i) {
        const int32_t v = static_cast<int32_t>(first + i);
        std::memcpy(DatasetCell(ds->columns[0], i), &v, sizeof v);
        ds->columns[0].indicators[i] = kIndValue;
    }
}

inline int32_t NumberAt(const Dataset *ds, uint32_t row)
{
    int32_t v;
    std::memcpy(&v, DatasetCell(ds->columns[0], row), sizeof v);
    return v;
}

// The numbers of column 0 of every row in use.
inline std::vector<int32_t> NumbersOf(const Dataset *ds)
{
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < ds->rowsInUse; ++i)
        out.push_back(NumberAt(ds, i));
    return out;
}

inline std::vector<int32_t> Range(int32_t first, int32_t count)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < count; ++i)
        out.push_back(first + i);
    return out;
}

inline long FileSize(FILE *f)
{
    std::fseek(f, 0, SEEK_END);
    return std::ftell(f);
}

}  // namespace cachetest
