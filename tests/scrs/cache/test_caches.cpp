// The dataset cache and the static result-set cache over a fake lower layer
// that returns a numbered result: filling, spilling to the cache files,
// windows and rowsets at the edges of the result.
#include "../cache_helpers.h"

#include <fcntl.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "harness/files.h"
#include "scrs/cache/dsc.h"
#include "scrs/cache/ss.h"
#include "shared/optable.h"

namespace {

using namespace cachetest;

// The lower statement's result: rows numbered 0 .. rows - 1, at most
// `perFetch` per fetch; from row `failAt` on the fetch answers `failWith`.
struct FakeResult {
    uint32_t rows = 0;
    uint32_t perFetch = kDscFetchBlock;
    uint32_t failAt = UINT32_MAX;
    uint32_t failWith = 0;
    uint32_t next = 0;
    uint32_t fetches = 0;
    const DSC *watched = nullptr;    // the cache being filled
    std::optional<uint32_t> spilledAt;  // rows fetched when its rows were first on disk
};
FakeResult g_result;

uint32_t FakeFetch(uint32_t, uint16_t rows, Dataset *out)
{
    ++g_result.fetches;
    if (g_result.watched && g_result.watched->state == kDscOnDisk && !g_result.spilledAt)
        g_result.spilledAt = g_result.next;
    if (g_result.next >= g_result.failAt)
        return g_result.failWith;
    const uint32_t n = std::min({uint32_t{rows}, g_result.perFetch, g_result.rows - g_result.next});
    Numbers(out, g_result.next, n);
    g_result.next += n;
    return 0;
}

// Puts TMPDIR to a value for the lifetime of the object.
class TmpdirSetting {
public:
    explicit TmpdirSetting(const std::string &value)
    {
        if (const char *old = std::getenv("TMPDIR"))
            old_ = old;
        setenv("TMPDIR", value.c_str(), 1);
    }
    ~TmpdirSetting()
    {
        if (old_)
            setenv("TMPDIR", old_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> old_;
};

class CacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OpSet<OpSlot::DRV_Fetch>(table_, FakeFetch);
        g_result = FakeResult{};
        DSC_Init(&cache_);
    }

    void Result(uint32_t rows, uint32_t perFetch = kDscFetchBlock)
    {
        g_result = FakeResult{};
        g_result.rows = rows;
        g_result.perFetch = perFetch;
    }

    void TearDown() override { DSC_Close(&cache_); }

    // Fills cache_ and rows_ from the fake result; the fill's code.
    uint32_t Fill(uint32_t *total)
    {
        g_result.watched = &cache_;
        return DSC_Fill(&cache_, &ref_, 0xCCCC0001, rows_.get(), total);
    }

    OpTable table_;
    OpTableRef ref_{kOpTypeOperations, 0, &table_};
    DSC cache_{};
    OwnedDataset rows_;
    vnxtest::TempDir tmp_{"vnxcache"};
    TmpdirSetting tmpdir_{tmp_.path()};
};

// The path a descriptor names, as the kernel tells it.
std::string PathOf(int fd)
{
    char buffer[PATH_MAX] = {};
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// --- dataset cache --------------------------------------------------------------

struct FillCase {
    uint32_t rows;
    uint32_t perFetch;
    uint32_t state;
    uint32_t inMemory;
    std::optional<uint32_t> spilledAt;
};

TEST_F(CacheTest, FillKeepsAtMost5000RowsInMemoryAndSpillsTheWholeResultPastThem)
{
    const FillCase kCases[] = {
        {0, 200, kDscClosed, 0, std::nullopt},      {5000, 200, kDscClosed, 5000, std::nullopt},
        {5001, 200, kDscOnDisk, 0, 5001},          {5600, 200, kDscOnDisk, 0, 5200},
        {5001, 1, kDscOnDisk, 0, 5001},
    };
    for (const FillCase &c : kCases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows by " + std::to_string(c.perFetch));
        Result(c.rows, c.perFetch);
        uint32_t total = 0xDEAD;
        ASSERT_EQ(0u, Fill(&total));
        EXPECT_EQ(c.rows, total);
        EXPECT_EQ(c.state, cache_.state);
        EXPECT_EQ(Range(0, c.inMemory), NumbersOf(rows_.get()));
        EXPECT_EQ(c.spilledAt, g_result.spilledAt);
        EXPECT_EQ(c.state == kDscOnDisk, cache_.dataFile != nullptr && cache_.indexFile != nullptr);
        if (c.state == kDscOnDisk) {
            ASSERT_EQ(0u, DSC_ReadWindow(&cache_, rows_.get(), c.rows - 3));
            EXPECT_EQ(Range(static_cast<int32_t>(c.rows) - 3, 3), NumbersOf(rows_.get()));
        }
        DSC_Close(&cache_);
    }
}

// A fill that fails leaves nothing of the incomplete result: the rows in
// memory and the cache files (closed, so deleted) go at once.
TEST_F(CacheTest, FetchErrorsEndTheFillAndDropWhatItRead)
{
    for (const uint32_t failAt : {400u, 6000u}) {
        SCOPED_TRACE(failAt);
        Result(8000);
        g_result.failAt = failAt;
        g_result.failWith = 42;
        uint32_t total = 0;
        EXPECT_EQ(42u, Fill(&total));
        EXPECT_EQ(failAt, total);
        EXPECT_EQ(kDscClosed, cache_.state);
        EXPECT_EQ(nullptr, cache_.dataFile);
        EXPECT_EQ(nullptr, cache_.indexFile);
        EXPECT_EQ(0u, rows_->rowsInUse);
    }
    uint32_t total = 0;
    EXPECT_EQ(15u, DSC_Fill(&cache_, nullptr, 1, rows_.get(), &total));
    EXPECT_EQ(15u, DSC_Fill(&cache_, &ref_, 1, nullptr, &total));
}

TEST_F(CacheTest, SpillFilesArePrivateUnlinkedAndGoWithTheCache)
{
    struct Where {
        std::string tmpdir;
        std::string directory;  // where the files are made
    };
    const Where kPlaces[] = {
        {tmp_.path(), tmp_.path()},
        {tmp_.path() + "/", tmp_.path()},
        {"relative-dir", "/tmp"},  // a relative TMPDIR is not trusted
    };
    for (const Where &w : kPlaces) {
        SCOPED_TRACE("TMPDIR=" + w.tmpdir);
        TmpdirSetting setting(w.tmpdir);
        Result(5600);
        ASSERT_EQ(0u, Fill(nullptr));
        ASSERT_EQ(kDscOnDisk, cache_.state);

        const int fds[] = {fileno(cache_.dataFile), fileno(cache_.indexFile)};
        for (int k = 0; k < 2; ++k) {
            struct stat st{};
            ASSERT_EQ(0, fstat(fds[k], &st));
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(0600u, st.st_mode & 07777);
            EXPECT_EQ(0u, st.st_nlink);  // no name left
            // The two names of one cache differ in their last number.
            const std::string path = PathOf(fds[k]);
            EXPECT_EQ(0u, path.rfind(w.directory + "/vnxtmp", 0)) << path;
            const std::string tail = "-" + std::to_string(k) + " (deleted)";
            EXPECT_TRUE(path.ends_with(tail)) << path;
        }
        EXPECT_TRUE(std::filesystem::is_empty(tmp_.path()));

        DSC_Close(&cache_);
        EXPECT_EQ(kDscClosed, cache_.state);
        EXPECT_EQ(nullptr, cache_.dataFile);
        EXPECT_FALSE(IsOpen(fds[0]));
        EXPECT_FALSE(IsOpen(fds[1]));
    }
}

// The tick count of the cache file names: milliseconds of the monotonic clock.
uint32_t Tick()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

TEST_F(CacheTest, ATakenNameIsSkippedNeverFollowed)
{
    // Someone else's links sit on the first name this thread would use in
    // each of the next thirty seconds (long enough for a fill on a loaded
    // machine); the cache must pass them by and leave the file they point to
    // alone.
    const std::string victim = tmp_.path() + "/victim";
    File created(std::fopen(victim.c_str(), "w"));
    ASSERT_TRUE(created);
    const uint32_t now = Tick();
    constexpr uint32_t kWindow = 30000;
    for (uint32_t t = now; t < now + kWindow; ++t) {
        char name[64];
        std::snprintf(name, sizeof name, "/vnxtmp%x-%x-0", t, static_cast<unsigned>(gettid()));
        ASSERT_EQ(0, symlink(victim.c_str(), (tmp_.path() + name).c_str()));
    }
    Result(5600);
    ASSERT_EQ(0u, Fill(nullptr));
    ASSERT_LT(Tick(), now + kWindow) << "the fill took too long for the test to tell";
    ASSERT_EQ(kDscOnDisk, cache_.state);
    EXPECT_TRUE(PathOf(fileno(cache_.dataFile)).ends_with("-1 (deleted)"));
    EXPECT_TRUE(PathOf(fileno(cache_.indexFile)).ends_with("-2 (deleted)"));
    EXPECT_EQ(0u, std::filesystem::file_size(victim));
}

TEST_F(CacheTest, FailsWhenTheCacheFilesCannotBeCreated)
{
    TmpdirSetting setting(tmp_.path() + "/missing");
    Result(5600);
    uint32_t total = 77;
    EXPECT_EQ(15u, Fill(&total));
    EXPECT_EQ(77u, total);
    EXPECT_EQ(kDscClosed, cache_.state);
    EXPECT_EQ(Range(0, 5200), NumbersOf(rows_.get()));  // what was read stays
}

// One request on a cache of 20000 rows on disk, and what it must leave.
struct WindowStep {
    int32_t row;
    uint32_t n;
    bool reads;
    uint32_t base;
    uint32_t window;
};

TEST_F(CacheTest, WindowsAreCentredOnTheRowsetAndReadOnlyWhenNeeded)
{
    Result(20000);
    ASSERT_EQ(0u, Fill(nullptr));
    ASSERT_EQ(kDscOnDisk, cache_.state);

    constexpr WindowStep kSteps[] = {
        {12000, 10, true, 9505, 5000},    // 12000 - (5000 - 10) / 2
        {12005, 10, false, 9505, 5000},   // inside
        {9505, 10, false, 9505, 5000},    // first row of the window
        {14495, 10, false, 9505, 5000},   // ends on the window's last row
        {14496, 10, true, 12001, 5000},   // one row past it
        {9504, 1, true, 7005, 5000},      // one row before it
        {100, 10, true, 0, 5000},         // clamped at the start
        {0, 1, false, 0, 5000},
        {19995, 10, true, 17500, 5000},   // the window ends with the result
        {10000, 3000, true, 8500, 6000},  // a large rowset grows the window
        {100, 10, true, 0, 6000},         // for good
    };
    uint32_t base = kDscNoWindow;
    for (const WindowStep &s : kSteps) {
        SCOPED_TRACE("row " + std::to_string(s.row) + " n " + std::to_string(s.n));
        if (rows_->rowsInUse > 0) {
            const int32_t marker = -7;
            std::memcpy(DatasetCell(rows_->columns[0], 0), &marker, sizeof marker);
        }
        ASSERT_EQ(0u, DSC_SetWindow(&cache_, s.row, s.n, &base, rows_.get()));
        EXPECT_EQ(s.base, base);
        EXPECT_EQ(s.window, cache_.window);
        EXPECT_EQ(s.reads, NumberAt(rows_.get(), 0) != -7);
        if (s.reads) {
            EXPECT_EQ(static_cast<int32_t>(s.base), NumberAt(rows_.get(), 0));
            EXPECT_EQ(std::min(s.window, 20000 - s.base), rows_->rowsInUse);
        }
    }
    // A window that would start past the last row cannot be read: the base
    // stays, the dataset is left empty.
    EXPECT_EQ(15u, DSC_SetWindow(&cache_, 25000, 10, &base, rows_.get()));
    EXPECT_EQ(0u, base);
    EXPECT_EQ(0u, rows_->rowsInUse);
    DSC_Close(&cache_);
    EXPECT_EQ(15u, DSC_ReadWindow(&cache_, rows_.get(), 0));
    EXPECT_EQ(6000u, cache_.window);  // closing keeps the window size
}

// A cursor's rowsets: a jump reads its own rows only, scrolling on from it
// reads whole windows again.
TEST_F(CacheTest, AJumpReadsItsRowsetOnlyAndScrollingOnAWholeWindow)
{
    Result(20000);
    ASSERT_EQ(0u, Fill(nullptr));
    struct RowsetStep {
        int32_t row;
        uint32_t n;
        bool reads;
        uint32_t base;
        uint32_t rows;  // rows loaded
    };
    constexpr RowsetStep kSteps[] = {
        {0, 100, true, 0, 5000},         // nothing loaded: a whole window
        {4900, 100, false, 0, 5000},     // inside
        {5000, 100, true, 2550, 5000},   // adjoins it: a whole window around it
        {15000, 100, true, 15000, 100},  // a jump: its own rows
        {15050, 100, true, 12600, 5000}, // overlaps the jump's rows, not inside
        {300, 100, true, 300, 100},      // a jump back
        {200, 100, true, 0, 5000},       // adjoins it from before
        {19950, 100, true, 19950, 50},   // a jump to the end: the rows there are
    };
    uint32_t base = kDscNoWindow;
    for (const RowsetStep &s : kSteps) {
        SCOPED_TRACE("row " + std::to_string(s.row));
        if (rows_->rowsInUse > 0) {
            const int32_t marker = -7;
            std::memcpy(DatasetCell(rows_->columns[0], 0), &marker, sizeof marker);
        }
        ASSERT_EQ(0u, DSC_SetRowsetWindow(&cache_, s.row, s.n, &base, rows_.get()));
        EXPECT_EQ(s.base, base);
        EXPECT_EQ(s.rows, rows_->rowsInUse);
        EXPECT_EQ(s.reads, NumberAt(rows_.get(), 0) != -7);
        if (s.reads)
            EXPECT_EQ(static_cast<int32_t>(s.base), NumberAt(rows_.get(), 0));
        EXPECT_EQ(kDscDefaultWindow, cache_.window);
    }
}

TEST_F(CacheTest, WindowsOfARowStoreInMemoryChangeNothing)
{
    Result(3);
    ASSERT_EQ(0u, Fill(nullptr));
    const std::pair<int32_t, uint32_t> kRequests[] = {{0, 1}, {2, 3}, {100, 10}, {INT32_MAX, UINT32_MAX}};
    for (const auto &[row, n] : kRequests) {
        uint32_t base = 0;
        EXPECT_EQ(0u, DSC_SetWindow(&cache_, row, n, &base, rows_.get()));
        EXPECT_EQ(0u, base);
        EXPECT_EQ(Range(0, 3), NumbersOf(rows_.get()));
        EXPECT_EQ(kDscDefaultWindow, cache_.window);
    }
}

// --- static result-set cache ------------------------------------------------------

class StaticCacheTest : public CacheTest {
protected:
    void SetUp() override
    {
        CacheTest::SetUp();
        ASSERT_EQ(0u, SS_Alloc(&ss_));
    }
    void TearDown() override
    {
        SS_Free(&ss_);
        EXPECT_EQ(nullptr, ss_);
        FreeOut();
    }

    void Load(uint32_t rows)
    {
        Result(rows);
        g_result.watched = &ss_->cache;
        uint32_t count = 0;
        ASSERT_EQ(0u, SS_GetRsltSet(ss_, &ref_, 0xCCCC0002, &count));
        ASSERT_EQ(rows, count);
    }

    // The numbers of the rows that SS_GetRows hands over.
    std::vector<int32_t> Get(int32_t row, uint32_t n)
    {
        EXPECT_EQ(0u, SS_GetRows(ss_, row, n, &out_));
        return out_ ? NumbersOf(out_) : std::vector<int32_t>{999};
    }

    void FreeOut()
    {
        if (out_) {
            DatasetFree(out_);
            std::free(out_);
            out_ = nullptr;
        }
    }

    SS_RSLTSET *ss_ = nullptr;
    Dataset *out_ = nullptr;
};

TEST_F(StaticCacheTest, SequentialReadingEndsAfterAShortRowset)
{
    Load(3);
    EXPECT_EQ(Range(0, 2), Get(kSsSequential, 2));
    EXPECT_EQ(2, ss_->position);
    EXPECT_EQ(Range(2, 1), Get(kSsSequential, 2));
    EXPECT_EQ(kSsEndReached, ss_->position);
    EXPECT_EQ(Range(0, 0), Get(kSsSequential, 2));
    EXPECT_EQ(0, out_->columnsInUse);
    // Reading at a position still works after the end.
    EXPECT_EQ(Range(1, 2), Get(1, 5));
    EXPECT_EQ(1, ss_->position);
}

TEST_F(StaticCacheTest, SequentialReadingCoversAResultOnDisk)
{
    Load(12000);
    ASSERT_EQ(kDscOnDisk, ss_->cache.state);
    EXPECT_EQ(kDscNoWindow, ss_->windowBase);
    std::vector<int32_t> all;
    for (int calls = 0; calls < 20 && ss_->position != kSsEndReached; ++calls) {
        const std::vector<int32_t> got = Get(kSsSequential, 700);
        all.insert(all.end(), got.begin(), got.end());
    }
    EXPECT_EQ(Range(0, 12000), all);
    EXPECT_EQ(kSsEndReached, ss_->position);
}

struct RowsCase {
    int32_t row;
    uint32_t n;
    int32_t from;
    int32_t count;
};

TEST_F(StaticCacheTest, AbsoluteRowsetsStopAtTheEndOfTheResult)
{
    // A rowset that starts past the end comes back empty (with the result's
    // columns), never with a negative row count.
    const struct {
        uint32_t rows;
        std::vector<RowsCase> cases;
    } kResults[] = {
        {5000, {{0, 10, 0, 10}, {4995, 10, 4995, 5}, {4999, 1, 4999, 1}, {5000, 10, 0, 0}, {6000, 10, 0, 0}}},
        {20000,
         {{12000, 10, 12000, 10}, {19995, 10, 19995, 5}, {20000, 10, 0, 0}, {20003, 10, 0, 0},
          {0, 10, 0, 10}, {30000, 10, 0, 0}}},
    };
    for (const auto &result : kResults) {
        Load(result.rows);
        for (const RowsCase &c : result.cases) {
            SCOPED_TRACE(std::to_string(result.rows) + " rows, row " + std::to_string(c.row));
            EXPECT_EQ(Range(c.from, c.count), Get(c.row, c.n));
            EXPECT_EQ(1, out_->columnsInUse);
            EXPECT_EQ(static_cast<uint32_t>(c.count), out_->rowsAllocated);
            EXPECT_EQ(c.row, ss_->position);
        }
        EXPECT_EQ(Range(0, 0), Get(100, 0));  // n = 0: nothing, position kept
        EXPECT_EQ(0, out_->columnsInUse);
        EXPECT_EQ(result.cases.back().row, ss_->position);
    }
}

TEST_F(StaticCacheTest, ARowsetInsideTheLoadedWindowReadsNothing)
{
    Load(20000);
    EXPECT_EQ(Range(12000, 10), Get(12000, 10));
    const uint32_t base = ss_->windowBase;
    const int32_t marker = -7;
    std::memcpy(DatasetCell(ss_->rows->columns[0], 12010 - base), &marker, sizeof marker);
    const std::vector<int32_t> next = Get(12010, 10);
    EXPECT_EQ(base, ss_->windowBase);
    ASSERT_EQ(10u, next.size());
    EXPECT_EQ(-7, next[0]);  // served from memory
    EXPECT_EQ(12019, next[9]);
}

TEST_F(StaticCacheTest, ResetAndFreeDeleteTheFiles)
{
    Load(5600);
    const int data = fileno(ss_->cache.dataFile);
    SS_Reset(ss_);
    EXPECT_FALSE(IsOpen(data));
    EXPECT_EQ(0, ss_->position);
    EXPECT_EQ(0u, ss_->windowBase);
    EXPECT_EQ(Range(0, 0), Get(kSsSequential, 5));

    Load(5600);
    const int index = fileno(ss_->cache.indexFile);
    SS_Free(&ss_);
    EXPECT_FALSE(IsOpen(index));
    SS_Free(&ss_);  // nothing for an empty holder
    EXPECT_EQ(15u, SS_Alloc(nullptr));
    ASSERT_EQ(0u, SS_Alloc(&ss_));
}

TEST_F(StaticCacheTest, AFailedFillIsReturned)
{
    Result(300);
    g_result.failAt = 200;
    g_result.failWith = 33;
    uint32_t count = 0;
    EXPECT_EQ(33u, SS_GetRsltSet(ss_, &ref_, 1, &count));
    EXPECT_EQ(15u, SS_GetRows(nullptr, 0, 1, &out_));
    EXPECT_EQ(15u, SS_GetRows(ss_, 0, 1, nullptr));
}

}  // namespace
