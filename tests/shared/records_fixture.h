// Small builders for the record tests: datasets of a given layout with
// values put into cells, and a stand-in for the information slot of the
// operation table.
#pragma once

#include "shared/dataset.h"
#include "shared/dataset_ops.h"
#include "shared/optable.h"
#include "shared/rowset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace records {

struct Layout {
    uint32_t type;
    uint32_t width;
};

// A heap dataset with the given columns, `allocated` rows of storage and
// `inUse` rows in use (all NULL until set).
inline DatasetPtr MakeDataset(std::initializer_list<Layout> columns, uint32_t allocated,
                              uint32_t inUse = 0)
{
    DatasetPtr ds = DatasetNewRecord();
    EXPECT_EQ(DatasetInit(ds.get(), static_cast<uint16_t>(columns.size())), 0u);
    uint16_t c = 0;
    for (const Layout &l : columns) {
        ds->columns[c].type = l.type;
        ds->columns[c].width = l.width;
        ++c;
    }
    ds->columnsInUse = c;
    EXPECT_EQ(DatasetAllocRows(ds.get(), allocated), 0u);
    ds->rowsInUse = inUse;
    return ds;
}

// Puts raw cell bytes (at most the width) and marks the row as holding a
// value.
inline void PutBytes(Dataset &ds, uint16_t col, uint32_t row, const std::string &bytes)
{
    Coldata &c = ds.columns[col];
    std::memcpy(DatasetCell(c, row), bytes.data(), bytes.size());
    c.indicators[row] = kIndValue;
}

// A long cell with its own block holding `bytes`; `length` is the length
// word (bytes, or characters for wide text).
inline void PutLong(Dataset &ds, uint16_t col, uint32_t row, const std::string &bytes,
                    uint16_t indicator = kIndValue)
{
    Coldata &c = ds.columns[col];
    uint8_t *cell = DatasetCell(c, row);
    std::free(LongCellBlock(cell));
    void *block = std::malloc(bytes.size() + 1);
    std::memcpy(block, bytes.data(), bytes.size());
    const auto length = static_cast<uint32_t>(c.type == CTYPE_WLVCHR ? bytes.size() / 2
                                                                     : bytes.size());
    LongCellSetLength(cell, length);
    LongCellSetBlock(cell, block);
    c.indicators[row] = indicator;
}

inline std::string LongValue(const Dataset &ds, uint16_t col, uint32_t row)
{
    const Coldata &c = ds.columns[col];
    const uint8_t *cell = DatasetCell(c, row);
    const auto *block = static_cast<const char *>(LongCellBlock(cell));
    return block ? std::string(block, LongCellBytes(c.type, LongCellLength(cell))) : std::string();
}

inline uint32_t CellU32(const Dataset &ds, uint16_t col, uint32_t row)
{
    uint32_t v;
    std::memcpy(&v, DatasetCell(ds.columns[col], row), sizeof v);
    return v;
}

// UTF-16 bytes of an ASCII text.
inline std::string Wide(const std::string &ascii)
{
    std::string out;
    for (char ch : ascii) {
        out.push_back(ch);
        out.push_back('\0');
    }
    return out;
}

inline std::string Cell(const Dataset &ds, uint16_t col, uint32_t row)
{
    uint32_t length = 1u << 20;
    std::string out(length, '\0');
    EXPECT_EQ(DatasetGetCell(&ds, row, col, out.data(), &length), 0u);
    out.resize(length);
    return out;
}

// A layer below the cursor block: answers information requests and
// scrolling fetches from its settings and records what it was asked.
struct FakeLayer {
    // DRV_GetInfo
    uint32_t infoResult = 0;
    uint32_t fetchDirections = 0xFF;
    std::string text;
    uint32_t infoCalls = 0;
    uint32_t lastInfo = 0;
    // DRV_FetchRowset and DRV_FetchScroll
    uint32_t fetchResult = 0;
    uint32_t rowsDelivered = 1;
    int32_t total = -1;
    uint32_t fetchCalls = 0;
    uint32_t lastStart = 0;
    int32_t lastOrientation = -1;  // -1: DRV_FetchRowset

    static FakeLayer &Get()
    {
        static FakeLayer layer;
        return layer;
    }
    void Reset() { *this = FakeLayer{}; }

    OpTableRef Ref()
    {
        static OpTable table = [] {
            OpTable t;
            OpSet<OpSlot::DRV_GetInfo>(t, &GetInfo);
            OpSet<OpSlot::DRV_FetchRowset>(t, &FetchRowset);
            OpSet<OpSlot::DRV_FetchScroll>(t, &FetchScroll);
            return t;
        }();
        return OpTableRef{kOpTypeOperations, 0, &table};
    }

    static uint32_t GetInfo(uint32_t, uint32_t info, void *buffer, uint16_t size, uint16_t *length)
    {
        FakeLayer &f = Get();
        ++f.infoCalls;
        f.lastInfo = info;
        if (f.infoResult != 0)
            return f.infoResult;
        if ((info & 0xFFFF0000u) == 0x22040000u) {
            EXPECT_EQ(size, 4u);
            std::memcpy(buffer, &f.fetchDirections, 4);
            *length = 4;
        } else {
            EXPECT_EQ(size, 256u);
            std::memcpy(buffer, f.text.c_str(), f.text.size() + 1);
            *length = static_cast<uint16_t>(f.text.size());
        }
        return 0;
    }

    static uint32_t Fetch(Rowset **rowset, uint32_t row, uint32_t *fetched, uint32_t *total)
    {
        FakeLayer &f = Get();
        ++f.fetchCalls;
        f.lastStart = row;
        if (f.fetchResult != 0)
            return f.fetchResult;
        EXPECT_EQ(RowsetCreate(rowset, static_cast<int32_t>(f.rowsDelivered)), 0u);
        for (uint32_t i = 0; i < f.rowsDelivered; ++i)
            (*rowset)->statuses[i] = 0;
        *fetched = f.rowsDelivered;
        *total = static_cast<uint32_t>(f.total);
        return 0;
    }

    static uint32_t FetchRowset(uint32_t, Rowset **rowset, uint32_t row, uint32_t *fetched,
                                uint32_t *total)
    {
        Get().lastOrientation = -1;
        return Fetch(rowset, row, fetched, total);
    }

    static uint32_t FetchScroll(uint32_t, Rowset **rowset, uint32_t row, uint32_t *fetched,
                                uint32_t *total, uint16_t orientation)
    {
        Get().lastOrientation = orientation;
        return Fetch(rowset, row, fetched, total);
    }
};

}  // namespace records
