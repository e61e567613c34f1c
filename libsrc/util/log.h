// Levelled logger with pluggable destinations.
//
// A line has a level (0 EMERG .. 7 DEBUG), an optional source position and a
// printf format.  The logger formats it once and hands it to every
// destination whose filter accepts the level and category, each with its own
// prefix.  Lines reach destinations only: without one (and after the last
// one is closed) they are dropped, never written to the application's
// standard error.  At start-up the library makes one destination on the
// ODBC trace file when that is open.
//
// Formats may also use %F (the source file), %L (the line) and %m (the text
// of errno as it was on entry); they are expanded before printf formatting.
// Only the first line of a format is used and every logged line ends with
// exactly one newline.  Numbers are formatted in the "C" locale.
//
// No locking: destinations change only at process start-up and shutdown,
// when no other thread runs driver code.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>

inline constexpr int32_t LOG_LEVEL_EMERG = 0;
inline constexpr int32_t LOG_LEVEL_ALERT = 1;
inline constexpr int32_t LOG_LEVEL_CRIT = 2;
inline constexpr int32_t LOG_LEVEL_ERROR = 3;
inline constexpr int32_t LOG_LEVEL_WARNING = 4;
inline constexpr int32_t LOG_LEVEL_NOTICE = 5;
inline constexpr int32_t LOG_LEVEL_INFO = 6;
inline constexpr int32_t LOG_LEVEL_DEBUG = 7;

// Destination flags: what goes before the text.
inline constexpr uint32_t LOG_FLAG_DATE = 0x1;     // date banner once a day; time without date
inline constexpr uint32_t LOG_FLAG_TIME = 0x2;     // time stamp
inline constexpr uint32_t LOG_FLAG_LEVEL = 0x4;    // level name
inline constexpr uint32_t LOG_FLAG_PROGRAM = 0x8;  // program name
inline constexpr uint32_t LOG_FLAG_SOURCE = 0x10;  // (file:line)

inline constexpr uint32_t LOG_ALL_CATEGORIES = 0xFFFFFFFFu;

struct LogDestination;
using LogWriter = void (*)(LogDestination* destination, int32_t level, const char* line);
using LogCloser = void (*)(LogDestination* destination);

struct LogDestination {
    LogDestination* next;
    LogDestination* prev;
    uint32_t mask[8];  // per level, the categories accepted
    uint32_t flags;
    uint32_t last_month, last_day, last_year;  // date of the last banner
    LogWriter writer;  // NULL writes nothing
    LogCloser closer;  // may be NULL
    FILE* stream;      // of the stream destinations
};

struct LogMaskEntry {
    const char* name;
    uint32_t value;
};

int32_t log_vlog(int32_t level, const char* file, int32_t line, uint32_t categories, const char* format,
                 va_list args);
int32_t log_emit(int32_t level, const char* file, int32_t line, uint32_t categories, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// The logging call of the driver (category 1).
int32_t log_printf(int32_t level, const char* file, int32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int32_t log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
int32_t log_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
int32_t log_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
int32_t log_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Accepts the categories at every level up to level, refuses them above it.
int32_t log_set_level(LogDestination* destination, int32_t level, uint32_t categories);
int32_t log_set_level_all(LogDestination* destination, int32_t level);

// Openers link the new destination at the front of the list (the newest
// destination gets each line first) and return NULL, linking nothing, when
// memory runs out or the file cannot be opened.  log_open_file appends to a
// file private to its owner (util/private_file.h).  The owner frees a
// destination with free() after log_close.
LogDestination* log_new(int32_t level, uint32_t categories, uint32_t flags);
LogDestination* log_open(LogWriter writer, LogCloser closer, int32_t level, uint32_t categories, uint32_t flags);
LogDestination* log_open_fp(FILE* stream, int32_t level, uint32_t categories, uint32_t flags);
LogDestination* log_open_fp_noclose(FILE* stream, int32_t level, uint32_t categories, uint32_t flags);
LogDestination* log_open_file(const char* path, int32_t level, uint32_t categories, uint32_t flags);
LogDestination* log_open_null(const void* unused1, const void* unused2, const void* unused3, int32_t level,
                              uint32_t categories, uint32_t flags);
// Calls the closer (once), unlinks the destination and points its links at
// itself.  0.
int32_t log_close(LogDestination* destination);
int32_t log_close_all();

// ORs the values of the comma-separated names into *mask (cleared first); -1
// for an unknown or empty name.
int32_t log_parse_mask(const char* text, const LogMaskEntry* table, int32_t table_size, uint32_t* mask);

// Source of the local time of the prefixes and banners; NULL restores the
// system clock.  Lets tests fix the time.
using LogClock = void (*)(std::tm* now);
void log_set_clock(LogClock clock);
