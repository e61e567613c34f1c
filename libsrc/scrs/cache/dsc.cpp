// The dataset cache: filling from the lower layer, spilling to the cache
// files and reading windows back.

#include "scrs/cache/dsc.h"

#include "drv_ingii/env.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/statement.h"
#include "scrs/cache/cache_file.h"
#include "shared/dataset_ops.h"
#include "shared/optable.h"
#include "util/log.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr size_t kFileBuffer = 1 << 16;

constexpr uint32_t kGeneralError = 15;

// Name clashes are retried with the next counter value, but not forever: a
// directory that answers "exists" to every name is not going to change.
constexpr int kCreateAttempts = 64;

std::string tempDirectory()
{
    // A relative TMPDIR would depend on the application's current directory.
    const char *env = std::getenv("TMPDIR");
    std::string dir = env && env[0] == '/' ? env : "/tmp";
    if (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

uint32_t tickCount()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// One cache file, already unlinked: the name is a handle only for the
// moment of creation.  `counter` moves on with every name tried.
FILE *dsc_CreateTempFile(uint32_t &counter)
{
    const std::string dir = tempDirectory();
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        const uint32_t n = counter++;
        char name[64];
        std::snprintf(name, sizeof name, "/vnxtmp%x-%x-%x", tickCount(),
                      static_cast<unsigned>(gettid()), n);
        const std::string path = dir + name;
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        unlink(path.c_str());
        FILE *file = fdopen(fd, "wb+");
        if (!file)
            close(fd);
        else
            setvbuf(file, nullptr, _IOFBF, kFileBuffer);  // windows are read a few thousand rows at a time
        return file;
    }
    return nullptr;
}

uint32_t dsc_Open(DSC *cache)
{
    if (!cache->scratch) {
        cache->scratch = new (std::nothrow) CacheScratch;
        if (!cache->scratch) {
            std::snprintf(cache->failure, sizeof cache->failure, "Out of memory for the cursor's cache file");
            return kGeneralError;
        }
    }
    uint32_t counter = 0;
    cache->dataFile = dsc_CreateTempFile(counter);
    if (cache->dataFile)
        cache->indexFile = dsc_CreateTempFile(counter);
    if (!cache->dataFile || !cache->indexFile) {
        const int why = errno;
        if (cache->dataFile)
            std::fclose(cache->dataFile);
        cache->dataFile = nullptr;
        // The directory named, for the administrator who has to mend it.
        std::snprintf(cache->failure, sizeof cache->failure,
                      "The cursor's cache file could not be created in %s (TMPDIR): %s",
                      tempDirectory().c_str(), std::strerror(why));
        log_printf(LOG_LEVEL_ERROR, __FILE__, __LINE__, "%s", cache->failure);
        return kGeneralError;
    }
    log_printf(LOG_LEVEL_DEBUG, __FILE__, __LINE__, "dsc_Open: Opened temporary files for pDSC=%p",
               static_cast<void *>(cache));
    cache->state = kDscFilesOpen;
    return 0;
}

// Why rows could not go to disk (a full disk, a file size limit), kept
// for the statement that was read, for the application.
void writeFailed(DSC *cache)
{
    const int why = errno;
    std::string text = "The rows of the result could not be written to the cursor's cache file";
    if (why != 0)
        text += std::string(": ") + std::strerror(why);
    log_printf(LOG_LEVEL_ERROR, __FILE__, __LINE__, "%s", text.c_str());
    std::snprintf(cache->failure, sizeof cache->failure, "%s", text.c_str());
}

// The blocks a fill holds in memory until it knows whether the result
// stays there; freed with the holder.
struct Blocks {
    std::vector<Dataset> list;
    uint32_t rows = 0;
    Blocks() = default;
    Blocks(const Blocks &) = delete;
    Blocks &operator=(const Blocks &) = delete;
    ~Blocks() { clear(); }
    void clear()
    {
        for (Dataset &block : list)
            DatasetFree(&block);
        list.clear();
        rows = 0;
    }
};

// The blocks as one dataset in *rows (empty before): a single block is
// taken over as it is; several are copied into storage for all their rows
// (their long values moved), which has the first block's columns, those
// not in use without storage.
uint32_t mergeBlocks(Blocks &blocks, Dataset *rows)
{
    if (blocks.list.empty())
        return 0;
    if (blocks.list.size() == 1) {
        *rows = blocks.list[0];
        blocks.list.clear();
        blocks.rows = 0;
        return 0;
    }
    const Dataset &first = blocks.list[0];
    for (const Dataset &block : blocks.list) {
        if (block.columnsInUse != first.columnsInUse || block.columnsInUse > block.columnsAllocated)
            return kGeneralError;
        for (uint16_t c = 0; c < block.columnsInUse; ++c)
            if (block.columns[c].type != first.columns[c].type || block.columns[c].width != first.columns[c].width)
                return kGeneralError;
    }
    Dataset merged{};
    if (const uint32_t rc = DatasetInit(&merged, first.columnsAllocated); rc != 0)
        return rc;
    for (uint16_t c = 0; c < first.columnsAllocated; ++c) {
        merged.columns[c].type = first.columns[c].type;
        merged.columns[c].width = first.columns[c].width;
    }
    merged.columnsInUse = first.columnsInUse;
    if (const uint32_t rc = DatasetAllocRows(&merged, blocks.rows); rc != 0) {
        DatasetFree(&merged);
        return rc;
    }
    uint32_t at = 0;
    for (Dataset &block : blocks.list) {
        const uint32_t n = block.rowsInUse;
        for (uint16_t c = 0; c < merged.columnsInUse; ++c) {
            Coldata &to = merged.columns[c];
            Coldata &from = block.columns[c];
            std::memcpy(DatasetCell(to, at), from.data, DatasetCellOffset(from.width, n));
            std::memcpy(to.indicators + at, from.indicators, sizeof(uint16_t) * size_t{n});
            if (DatasetIsLongType(from.type))
                for (uint32_t r = 0; r < n; ++r)
                    LongCellSetBlock(DatasetCell(from, r), nullptr);
        }
        at += n;
    }
    merged.rowsInUse = blocks.rows;
    merged.cutOff = first.cutOff;
    blocks.clear();
    *rows = merged;
    return 0;
}

// Moves the blocks in memory into new cache files: the first with the
// files' header, the others behind it.  *end becomes the offset behind the
// last record, where the data file's position is left for the blocks that
// follow.  The blocks go either way.
uint32_t spillBlocks(DSC *cache, Blocks &blocks, uint64_t *end)
{
    errno = 0;
    bool ok = cf_Transfer(kCfWrite, cache->dataFile, cache->indexFile, &blocks.list[0], 0, 0, cache->scratch);
    cache->state = kDscOnDisk;
    off_t behind = -1;
    ok = ok && fseeko(cache->dataFile, 0, SEEK_END) == 0 && (behind = ftello(cache->dataFile)) >= 0;
    *end = behind < 0 ? 0 : static_cast<uint64_t>(behind);
    for (size_t k = 1; ok && k < blocks.list.size(); ++k)
        ok = cf_AppendBlock(cache->dataFile, cache->indexFile, &blocks.list[k], end, cache->scratch);
    blocks.clear();
    if (!ok) {
        writeFailed(cache);
        return kGeneralError;
    }
    return 0;
}

}  // namespace

void DSC_Init(DSC *cache)
{
    if (!cache)
        return;
    cache->state = kDscClosed;
    cache->dataFile = nullptr;
    cache->indexFile = nullptr;
    cache->window = kDscDefaultWindow;
    cache->failure[0] = '\0';
    cache->scratch = nullptr;
}

void DSC_Close(DSC *cache)
{
    if (!cache)
        return;
    if (cache->dataFile) {
        std::fclose(cache->dataFile);
        log_printf(LOG_LEVEL_DEBUG, __FILE__, __LINE__, "DSC_Close: Closed temporary files for pDSC=%p",
                   static_cast<void *>(cache));
    }
    if (cache->indexFile)
        std::fclose(cache->indexFile);
    cache->dataFile = nullptr;
    cache->indexFile = nullptr;
    cache->state = kDscClosed;
    delete cache->scratch;
    cache->scratch = nullptr;
}

uint16_t DSC_ValueError(uint32_t stmt)
{
    AgentStmt *read = AgentFindStmt(stmt);
    if (!read || !ErrHasClass(&read->errors, "22") || (read->flags & kStmtNoMoreRows))
        return 0;
    const bool dated = ErrHasState(&read->errors, "22008") || ErrHasState(&read->errors, "22007");
    // The fetch that failed has counted the row among those the row limit
    // lets through.
    ErrClear(&read->errors);
    return dated ? kIndDateError : kIndValueError;
}

namespace {

// A block of one row, of the statement's columns, whose cells carry the
// mark.
uint32_t errorRow(uint32_t stmt, uint16_t mark, Dataset *block)
{
    const AgentStmt *read = AgentFindStmt(stmt);
    if (!read)
        return kGeneralError;
    uint32_t rc = DatasetFromColumnInfo(read->columns, read->columnCount, 1, block);
    if (rc == 0) {
        block->columnsInUse = static_cast<uint16_t>(read->columnCount - std::min<uint32_t>(read->hiddenColumns, read->columnCount));
        for (uint16_t c = 0; c < block->columnsInUse; ++c)
            block->columns[c].indicators[0] = mark;
        block->rowsInUse = 1;
    }
    return rc;
}

// Why the cache could not take the rows, on the statement that was read.
void reportFailure(const DSC &cache, uint32_t stmt)
{
    if (cache.failure[0])
        if (AgentStmt *read = AgentFindStmt(stmt))
            ErrAddText(&read->errors, cache.failure, kGeneralError);
}

}  // namespace

uint32_t DSC_Fill(DSC *cache, const OpTableRef *lower, uint32_t stmt, Dataset *rows, uint32_t *total)
{
    if (!cache || !lower || !rows)
        return kGeneralError;
    DSC_Close(cache);
    DatasetFree(rows);
    cache->failure[0] = '\0';
    // The blocks stay apart while they are in memory: a result that goes to
    // disk never has them copied together, and one that stays is copied
    // once, at its end.  On disk every block is appended behind the others
    // as it comes, and the header gets the row count at the end.
    Blocks blocks;
    Dataset block{};
    uint32_t count = 0;
    uint32_t columns = 0;
    uint64_t end = 0;
    uint32_t result = 0;
    for (;;) {
        DatasetFree(&block);
        result = OpCall<OpSlot::DRV_Fetch>(*lower, stmt, uint16_t{kDscFetchBlock}, &block);
        uint32_t got = result == 0 ? block.rowsInUse : 0;
        // A row the source could not deliver (a value out of the driver's
        // range) is kept as a row of such values, and the rows after it
        // are read: the fetch that reaches it fails for that row alone.
        if (const uint16_t mark = result != 0 ? DSC_ValueError(stmt) : 0) {
            DatasetFree(&block);
            result = errorRow(stmt, mark, &block);
            got = 1;
        }
        if (result != 0)
            break;
        if (got == 0) {
            // An empty result keeps the block it ended with: its columns.
            if (blocks.list.empty() && cache->state != kDscOnDisk) {
                *rows = block;
                block = Dataset{};
            }
            break;
        }
        if (cache->state == kDscOnDisk) {
            errno = 0;
            if (!cf_AppendBlock(cache->dataFile, cache->indexFile, &block, &end, cache->scratch)) {
                writeFailed(cache);
                result = kGeneralError;
            }
        } else {
            blocks.list.push_back(block);
            block = Dataset{};
            blocks.rows += got;
            if (blocks.rows > kDscSpillThreshold) {
                columns = blocks.list[0].columnsInUse;
                if ((result = dsc_Open(cache)) != 0) {
                    // What was read stays in the dataset.
                    if (mergeBlocks(blocks, rows) != 0)
                        DatasetFree(rows);
                    reportFailure(*cache, stmt);
                    return result;
                }
                result = spillBlocks(cache, blocks, &end);
            }
        }
        count += got;
        if (result != 0)
            break;
    }
    DatasetFree(&block);
    if (result == 0 && cache->state == kDscOnDisk) {
        errno = 0;
        if (!cf_SetCounts(cache->dataFile, cache->indexFile, columns, count, cache->scratch)) {
            writeFailed(cache);
            result = kGeneralError;
        }
    } else if (result == 0) {
        result = mergeBlocks(blocks, rows);
    }
    if (result != 0) {
        // An incomplete result is never read: its files go at once, not
        // when the statement is closed or freed.
        DSC_Close(cache);
        DatasetFree(rows);
        reportFailure(*cache, stmt);
    }
    if (total)
        *total = count;
    return result;
}

namespace {

uint32_t readRows(DSC *cache, Dataset *rows, uint32_t first, uint32_t count)
{
    if (!cache || !rows || cache->state != kDscOnDisk)
        return kGeneralError;
    if (!cf_Transfer(kCfRead, cache->dataFile, cache->indexFile, rows, first, count, cache->scratch))
        return kGeneralError;
    return 0;
}

}  // namespace

uint32_t DSC_ReadWindow(DSC *cache, Dataset *rows, uint32_t first)
{
    return readRows(cache, rows, first, cache ? cache->window : 0);
}

uint32_t DSC_SetWindow(DSC *cache, int32_t row, uint32_t n, uint32_t *windowBase, Dataset *rows)
{
    if (!cache || !windowBase || !rows)
        return kGeneralError;
    if (cache->state != kDscOnDisk)
        return 0;
    // In 64 bits: a rowset near the end of the 32-bit range must not wrap
    // round and look as if it were inside the window.
    const uint64_t wanted = uint64_t{2} * n;
    const int64_t base = static_cast<int32_t>(*windowBase);
    if (*windowBase != kDscNoWindow && row >= base && wanted <= cache->window &&
        int64_t{row} + n <= base + cache->window)
        return 0;
    if (wanted > cache->window)
        cache->window = static_cast<uint32_t>(std::min<uint64_t>(wanted, UINT32_MAX));
    const int64_t start = std::max<int64_t>(0, int64_t{row} - (cache->window - n) / 2);
    if (const uint32_t rc = DSC_ReadWindow(cache, rows, static_cast<uint32_t>(start)); rc != 0)
        return rc;
    *windowBase = static_cast<uint32_t>(start);
    return 0;
}

uint32_t DSC_SetRowsetWindow(DSC *cache, int32_t row, uint32_t n, uint32_t *windowBase, Dataset *rows)
{
    if (!cache || !windowBase || !rows)
        return kGeneralError;
    if (cache->state == kDscOnDisk && *windowBase != kDscNoWindow && row >= 0 && n > 0) {
        // The loaded window may be a jump's, shorter than the window size:
        // its rows are what counts.
        const int64_t base = static_cast<int32_t>(*windowBase);
        const int64_t end = base + rows->rowsInUse;
        if (row >= base && int64_t{row} + n <= end)
            return 0;
        if (int64_t{row} + n < base || row > end) {
            if (const uint32_t rc = readRows(cache, rows, static_cast<uint32_t>(row), n); rc != 0)
                return rc;
            *windowBase = static_cast<uint32_t>(row);
            return 0;
        }
        *windowBase = kDscNoWindow;  // a whole window around the rowset
    }
    return DSC_SetWindow(cache, row, n, windowBase, rows);
}
