// Logger: prefixes, banners, level and category filters, format rewriting.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/log.h"

namespace {

// Sends messages through the logger and compares the exact lines that reach a destination. The
// fixture installs a clock fixed at 10:11:12 and opens destinations whose callback appends each
// line to this shared vector, so a complete prefix can be checked as text. SetUp resets the lines,
// the day and the clock, and TearDown closes and frees what open() returned. Stream, null and file
// destinations are opened directly by their test, which releases them itself.
std::vector<std::string> g_lines;
// Day of the month reported by the clock. Moving it to 15 in the middle of a test simulates
// midnight.
int g_day = 14;

void fixed_clock(std::tm* now)
{
    *now = std::tm{};
    // The tm structure counts years from 1900 and months from zero, so 11 is December.
    now->tm_year = 2026 - 1900;
    now->tm_mon = 11;
    now->tm_mday = g_day;
    now->tm_hour = 10;
    now->tm_min = 11;
    now->tm_sec = 12;
    // Day 14 gives 1 and day 15 gives 2, Tuesday. Days before the 13th would give a negative
    // weekday.
    now->tm_wday = (1 + (g_day - 14)) % 7;  // 14 December 2026 is a Monday
}

void capture(LogDestination*, int32_t, const char* line)
{
    g_lines.emplace_back(line);
}

// Formats with %F and %L are not printf formats; they go through log_vlog
// so that the compiler's format check does not object.
int32_t log_raw(int32_t level, const char* file, int32_t line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int32_t rc = log_vlog(level, file, line, 1, format, args);
    va_end(args);
    return rc;
}

// One capturing destination per test, on a fixed clock; closed and freed at
// the end so that tests do not see each other's destinations.
class Log : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lines.clear();
        g_day = 14;
        log_set_clock(fixed_clock);
    }
    void TearDown() override
    {
        // A test may already have closed its destination, in which case this is a second close. It
        // must not free one, though, because the pointer is still in opened_.
        for (LogDestination* d : opened_) {
            log_close(d);
            std::free(d);
        }
        log_set_clock(nullptr);
    }
    LogDestination* open(int32_t level, uint32_t categories, uint32_t flags)
    {
        LogDestination* d = log_open(capture, nullptr, level, categories, flags);
        opened_.push_back(d);
        return d;
    }

private:
    std::vector<LogDestination*> opened_;
};

TEST_F(Log, PrefixForms)
{
    struct Case {
        uint32_t flags;
        const char* file;
        std::string line;
    };
    // The flags add up: 0x02 shows date and time, 0x04 the level, 0x08 the program name and 0x10
    // the file and line. So 0x16 shows all but the program name. With a null file the
    // parenthesised part disappears, but 0x12 still puts a colon after the time, which 0x02 alone
    // does not.
    const Case cases[] = {
        {0x16, "utalloc", "12/14/2026 10:11:12 ERROR (utalloc:44): s_alloc: out of memory\n"},
        {0x02, "utalloc", "12/14/2026 10:11:12 s_alloc: out of memory\n"},
        {0x04, "utalloc", "ERROR: s_alloc: out of memory\n"},
        {0x10, nullptr, "s_alloc: out of memory\n"},
        {0x12, nullptr, "12/14/2026 10:11:12: s_alloc: out of memory\n"},
        {0x0C, "utalloc", "ERROR TEST_UTIL: s_alloc: out of memory\n"},
        {0x00, "utalloc", "s_alloc: out of memory\n"},
    };
    for (const Case& c : cases) {
        g_lines.clear();
        LogDestination* d = open(7, LOG_ALL_CATEGORIES, c.flags);
        log_printf(3, c.file, 44, "s_alloc: out of memory");
        // Closing inside the loop keeps earlier destinations from receiving the next case's
        // message, which would break the count of one line.
        log_close(d);
        ASSERT_EQ(g_lines.size(), 1u) << c.flags;
        EXPECT_EQ(g_lines[0], c.line) << c.flags;
    }
}

TEST_F(Log, DateBannerOncePerDay)
{
    // With 0x1 added to 0x2 the date moves into a banner and lines keep only the time. Banners
    // arrive as separate lines, so three messages over two days give five.
    open(7, LOG_ALL_CATEGORIES, 0x3);
    log_printf(6, nullptr, 0, "one");
    log_printf(6, nullptr, 0, "two");
    g_day = 15;
    log_printf(6, nullptr, 0, "three");
    const std::vector<std::string> expected = {
        "\n\t\tMon Dec 14 2026\n", "10:11:12 one\n", "10:11:12 two\n", "\n\t\tTue Dec 15 2026\n", "10:11:12 three\n",
    };
    EXPECT_EQ(g_lines, expected);
}

TEST_F(Log, LevelAndCategoryFilters)
{
    // Lower numbers are more severe: a limit of 3 passes level 3 and drops level 4.
    LogDestination* d = open(3, 1, 0);
    log_printf(4, nullptr, 0, "warning");
    log_printf(3, nullptr, 0, "error");
    EXPECT_EQ(g_lines, std::vector<std::string>{"error\n"});

    log_set_level(d, 6, 1);
    g_lines.clear();
    log_printf(4, nullptr, 0, "warning");
    log_printf(6, nullptr, 0, "info");
    log_printf(7, nullptr, 0, "debug");
    // Category 2 shares no bit with the mask 1 and is dropped, while category 0 passes whatever
    // the mask.
    log_emit(4, nullptr, 0, 2, "other category");
    log_emit(4, nullptr, 0, 0, "any category");
    // Clamping to 7 still leaves this above the limit of 6, so it is dropped; -5 becomes 0 and
    // passes.
    log_printf(99, nullptr, 0, "clamped to debug");
    log_printf(-5, nullptr, 0, "clamped to emerg");
    const std::vector<std::string> expected = {"warning\n", "info\n", "any category\n", "clamped to emerg\n"};
    EXPECT_EQ(g_lines, expected);

    log_set_level(d, 2, 1);
    g_lines.clear();
    log_printf(3, nullptr, 0, "error");
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(Log, NewestDestinationFirstAndEachWithItsPrefix)
{
    open(7, LOG_ALL_CATEGORIES, 0x4);
    open(7, LOG_ALL_CATEGORIES, 0x0);
    log_printf(5, nullptr, 0, "n=%d", 5);
    // The destination without a prefix was opened second and receives the message first.
    const std::vector<std::string> expected = {"n=5\n", "NOTICE: n=5\n"};
    EXPECT_EQ(g_lines, expected);
}

TEST_F(Log, FormatRewriting)
{
    open(7, LOG_ALL_CATEGORIES, 0);
    // %F and %L become the file and line, and the text after the newline is cut off.
    log_raw(6, "x", 7, "a %F:%L\nmore text");
    // The %d comes from the file name and has no argument, so treating it as a conversion would
    // read a value that was never passed.
    log_raw(6, "dir%d/f.c", 7, "in %F");  // expanded text stays literal
    log_raw(6, nullptr, 0, "100%");
    log_printf(6, nullptr, 0, "%s and %d%%", "text", 42);
    // %m takes its text from errno, so nothing may come between this assignment and the call.
    errno = ENOENT;
    log_printf(6, nullptr, 0, "open failed: %m");
    EXPECT_EQ(errno, ENOENT);  // left as the caller had it
    log_error("%.2f", 1.5);  // "C" locale decimals
    const std::vector<std::string> expected = {
        "a x:7\n", "in dir%d/f.c\n", "100%\n", "text and 42%\n", "open failed: No such file or directory\n", "1.50\n",
    };
    EXPECT_EQ(g_lines, expected);
}

TEST_F(Log, LongLinesAreCutAndTerminated)
{
    open(7, LOG_ALL_CATEGORIES, 0x4);
    const std::string long_text(5000, 'x');
    log_printf(6, nullptr, 0, "%s", long_text.c_str());
    ASSERT_EQ(g_lines.size(), 1u);
    // The six characters of "INFO: " count towards the limit, so fewer than 2042 of the 5000 x
    // characters remain.
    EXPECT_EQ(g_lines[0].size(), 2047u);
    EXPECT_EQ(g_lines[0].substr(0, 8), "INFO: xx");
}

TEST_F(Log, StreamDestinations)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    LogDestination* d = log_open_fp_noclose(stream, 7, LOG_ALL_CATEGORIES, 0x4);
    log_printf(4, nullptr, 0, "to the stream");
    log_close(d);
    log_close(d);  // a second close is harmless
    std::free(d);
    // A memory stream guarantees its text and size only after a flush or close, so this has to
    // precede the comparison. The buffer then belongs to the test.
    std::fclose(stream);
    EXPECT_EQ(std::string(text, size), "WARNING: to the stream\n");
    std::free(text);

    LogDestination* null_d = log_open_null(nullptr, nullptr, nullptr, 7, LOG_ALL_CATEGORIES, 0);
    log_printf(4, nullptr, 0, "dropped");
    log_close(null_d);
    std::free(null_d);
    EXPECT_EQ(log_open_file("/nonexistent-dir/x.log", 7, LOG_ALL_CATEGORIES, 0), nullptr);
}

TEST(LogParseMask, Names)
{
    const LogMaskEntry table[] = {{"a", 1}, {"b", 4}};
    // A starting value of 99 shows that the mask is replaced: merging 5 into it would give 103.
    uint32_t mask = 99;
    EXPECT_EQ(log_parse_mask("a,b", table, 2, &mask), 0);
    EXPECT_EQ(mask, 5u);
    EXPECT_EQ(log_parse_mask("a,c", table, 2, &mask), -1);
    // An empty name is an error like an unknown one, and so is a name in the wrong case.
    EXPECT_EQ(log_parse_mask("a,,b", table, 2, &mask), -1);
    EXPECT_EQ(log_parse_mask("A", table, 2, &mask), -1);
}

// Without a destination nothing is written anywhere: the application's
// standard error is the application's.  Run in a fresh process: the tests
// above have made destinations.
TEST(LogDeathTest, WithoutDestinationsNothingIsWritten)
{
    // This style runs the test binary again for the child, which therefore starts without the
    // earlier tests' destinations. The pattern then demands an empty standard error.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            log_printf(3, "utalloc", 44, "s_alloc: out of memory");
            log_raw(LOG_LEVEL_DEBUG, "x", 7, "a %F:%L\nmore");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
