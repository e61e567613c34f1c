// The static result-set cache: filling it and copying rowsets out of it.

#include "scrs/cache/ss.h"

#include "shared/dataset_ops.h"
#include "util/log.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint32_t kGeneralError = 15;
constexpr uint32_t kNoMemory = 16;

// The rows at r .. r + n - 1 that the result has, copied into *out.
uint32_t copyRows(SS_RSLTSET *cache, int64_t r, uint32_t n, Dataset **out, uint32_t *copied)
{
    *copied = 0;
    int64_t count = 0;
    if (cache->rowCount > 0) {
        // A rowset that starts past the end still loads the last window, so
        // that the empty answer has the result's columns.
        const int64_t anchor = std::min<int64_t>(r, int64_t{cache->rowCount} - 1);
        if (const uint32_t rc = DSC_SetRowsetWindow(&cache->cache, static_cast<int32_t>(anchor), n,
                                                    &cache->windowBase, cache->rows);
            rc != 0)
            return rc;
        // While the rows are in memory the dataset starts at row 0 of the result, so the stored
        // window base counts only on disk. With 12000 rows, a window of 5000 at base 7000, r =
        // 11995 and n = 10, end is 12000, count becomes 5 and r turns into 4995, a row number
        // inside the dataset.
        const int64_t base = cache->cache.state == kDscOnDisk ? cache->windowBase : 0;
        const int64_t end = std::min<int64_t>(cache->rowCount, base + cache->rows->rowsInUse);
        // Never negative: past the end of the result there is nothing to copy.
        count = std::clamp<int64_t>(end - r, 0, n);
        r -= base;
    }
    // Done even for a count of 0, so that *out takes over the columns of the cached rows.
    if (const uint32_t rc = DatasetReshape(out, cache->rows, static_cast<uint32_t>(count)); rc != 0)
        return rc;
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t rc = DatasetCopyRow(*out, cache->rows, static_cast<uint32_t>(i),
                                           static_cast<uint32_t>(r + i), 0);
        if (rc != 0)
            return rc;
    }
    *copied = static_cast<uint32_t>(count);
    return 0;
}

}  // namespace

uint32_t SS_Alloc(SS_RSLTSET **holder)
{
    if (!holder)
        return kGeneralError;
    *holder = nullptr;
    auto *cache = static_cast<SS_RSLTSET *>(std::calloc(1, sizeof(SS_RSLTSET)));
    if (!cache)
        return kNoMemory;
    DSC_Init(&cache->cache);
    cache->rows = DatasetNewRecord().release();
    // calloc left rows NULL if the allocation failed, so one cleanup path serves both failures.
    if (!cache->rows || DatasetInit(cache->rows, 0) != 0) {
        std::free(cache->rows);
        std::free(cache);
        return kNoMemory;
    }
    *holder = cache;
    return 0;
}

void SS_Reset(SS_RSLTSET *cache)
{
    if (!cache)
        return;
    DatasetFree(cache->rows);
    DSC_Close(&cache->cache);
    cache->position = 0;
    cache->windowBase = 0;
    cache->rowCount = 0;
}

void SS_Free(SS_RSLTSET **holder)
{
    if (!holder || !*holder)
        return;
    SS_Reset(*holder);
    std::free((*holder)->rows);
    std::free(*holder);
    *holder = nullptr;
}

uint32_t SS_GetRsltSet(SS_RSLTSET *cache, const OpTableRef *lower, uint32_t stmt, uint32_t *rowCount)
{
    if (!cache)
        return kGeneralError;
    SS_Reset(cache);
    uint32_t total = 0;
    const uint32_t rc = DSC_Fill(&cache->cache, lower, stmt, cache->rows, &total);
    // SS_Reset has set rowCount to 0 and it stays so here; later reads then copy nothing, even if
    // DSC_Fill left some rows in the dataset.
    if (rc != 0) {
        log_printf(LOG_LEVEL_ERROR, __FILE__, __LINE__, "SS_GetRsltSet: Could not fill dataset cache");
        return rc;
    }
    cache->rowCount = total;
    if (rowCount)
        *rowCount = total;
    // The fill has moved the rows out of the dataset, so the first read has to load a window
    // instead of trusting base 0.
    if (cache->cache.state == kDscOnDisk)
        cache->windowBase = kDscNoWindow;
    return 0;
}

uint32_t SS_GetRows(SS_RSLTSET *cache, int32_t row, uint32_t n, Dataset **out)
{
    if (!cache || !out)
        return kGeneralError;
    const bool created = *out == nullptr;
    // Neither case touches the position, so a finished sequential read stays finished until
    // SS_Reset or a read at an absolute row.
    if (n == 0 || (row == kSsSequential && cache->position == kSsEndReached)) {
        if (created) {
            *out = DatasetNewRecord().release();
            if (!*out)
                return kNoMemory;
        }
        DatasetFree(*out);
        return DatasetInit(*out, 0);
    }
    // Row numbers below kSsSequential end up here as negative values and are refused.
    const int64_t r = row == kSsSequential ? cache->position : row;
    if (r < 0)
        return kGeneralError;

    uint32_t copied = 0;
    if (const uint32_t rc = copyRows(cache, r, n, out, &copied); rc != 0) {
        if (*out) {
            DatasetFree(*out);
            if (created) {
                std::free(*out);
                *out = nullptr;
            }
        }
        return rc;
    }
    // An absolute read leaves the position on its own first row, not behind its last, so a
    // sequential read that follows starts with the same rows. Sequential reads of 100 from 250
    // rows move the position 0, 100, 200 and then, after copying only 50, to kSsEndReached.
    if (row != kSsSequential)
        cache->position = row;
    else if (copied < n)
        cache->position = kSsEndReached;
    else
        cache->position += static_cast<int32_t>(n);
    return 0;
}
