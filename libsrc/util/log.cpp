// Levelled logger (see log.h).
//
// The destinations hang on a circular list around a static sentinel whose
// links stay NULL until the first destination is made.

#include "util/log.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "util/private_file.h"
#include "util/strutil.h"

namespace {

// Filters each log line by level and category and writes it, with a prefix per destination,
// through that destination's writer callback. The log_* calls all end in log_vlog, which walks the
// ring of destinations, builds the prefix, rewrites the format once and lets vsnprintf add the
// arguments. Openers build on log_new, which links the destination into the ring, and log_close
// takes it out again. The ring and the clock are shared by the whole process, so destinations have
// to be opened before lines can reach them.
constexpr size_t kLineSize = 2048;
// Indexed by level, so a level must have passed clamp_level first.
constexpr const char* kLevelNames[8] = {"EMERG", "ALERT", "CRIT", "ERROR", "WARNING", "NOTICE", "INFO", "DEBUG"};

// Only its two links are used: walks stop on reaching it, so it is never written to. Once linked
// it points at itself when the ring is empty and does not go back to NULL.
LogDestination g_sentinel{};
LogClock g_clock = nullptr;

void system_clock(std::tm* now)
{
    const std::time_t t = std::time(nullptr);
    localtime_r(&t, now);
}

// Keeps a level usable as an index into mask and kLevelNames: 9 becomes 7 and -3 becomes 0.
int32_t clamp_level(int32_t level)
{
    return std::clamp(level, 0, 7);
}

// Bounded output into a fixed buffer.  Sequences that must stay whole (a "%%"
// or a "%x" pair) are added entirely or not at all.
class Builder {
public:
    Builder(char* out, size_t capacity) : out_(out), capacity_(capacity) {}

    void put(const char* text, size_t length)
    {
        // A piece that does not fit is dropped whole and the length stays put, so half a "%%" is
        // never left behind.
        if (length_ + length > capacity_) {
            full_ = true;
            return;
        }
        std::memcpy(out_ + length_, text, length);
        length_ += length;
    }
    void put(char c) { put(&c, 1); }
    // Expanded text goes into a format: its '%' must stay literal.
    void put_literal(const char* text)
    {
        for (; *text != '\0' && !full_; ++text) {
            if (*text == '%') {
                put("%%", 2);
            } else {
                put(*text);
            }
        }
    }
    size_t length() const { return length_; }
    void truncate(size_t length) { length_ = length; }

private:
    char* out_;
    size_t capacity_;
    size_t length_ = 0;
    bool full_ = false;
};

// Length of the longest prefix of format that holds no unfinished conversion
// (a cut can leave "%-1" at the end, which printf must never see).
size_t complete_prefix(const char* format, size_t length)
{
    // i stays at the start of the conversion being examined while j looks for its end. For "ab%-1"
    // j runs off the end and the result is 2, leaving "ab"; for "%5d" the 'd' ends the conversion
    // and all 3 characters are kept.
    size_t i = 0;
    while (i < length) {
        if (format[i] != '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        if (j < length && format[j] == '%') {
            i = j + 1;
            continue;
        }
        while (j < length && std::strchr("-+ #0'123456789.*hlLqjzt", format[j]) != nullptr) {
            ++j;
        }
        if (j >= length) {
            return i;
        }
        i = j + 1;
    }
    return length;
}

// Expands %F, %L and %m and keeps the first line of the format, then adds the
// newline.  out has room for n bytes.
void rewrite_format(char* out, size_t n, const char* format, const char* file, int32_t line, int saved_errno)
{
    // Two bytes are held back for the newline and the terminator, so a 2048-byte buffer takes at
    // most 2046 characters of format.
    Builder b(out, n - 2);
    for (const char* p = format; *p != '\0' && *p != '\n'; ++p) {
        if (*p != '%') {
            b.put(*p);
            continue;
        }
        const char next = p[1];
        if (next == '\0' || next == '\n') {
            b.put("%%", 2);  // a lone '%' at the end prints as itself
            break;
        }
        ++p;
        if (next == 'F') {
            // A path such as "a%b.c" goes in as "a%%b.c"; otherwise vsnprintf would take "%b" for
            // a conversion and read an argument that was not passed.
            b.put_literal(file != nullptr ? file : "");
        } else if (next == 'L') {
            b.put_literal(std::to_string(line).c_str());
        } else if (next == 'm') {
            b.put_literal(errno_text(saved_errno));
        } else {
            // Copying both characters together also steps over the second '%' of "%%", so "%%m"
            // prints as "%m" and is not expanded to the error text. A conversion with flags or a
            // width comes through in pieces: "%5d" is the pair "%5" followed by a plain 'd'.
            const char pair[2] = {'%', next};
            b.put(pair, 2);
        }
    }
    // The cut must come before the newline is added, or the newline would end up inside an
    // unfinished conversion.
    b.truncate(complete_prefix(out, b.length()));
    size_t length = b.length();
    out[length++] = '\n';
    out[length] = '\0';
}

void stream_writer(LogDestination* destination, int32_t, const char* line)
{
    std::fputs(line, destination->stream);
    // Flushed after every line, so a line does not wait in the stdio buffer where a crash would
    // lose it.
    std::fflush(destination->stream);
}

void stream_closer(LogDestination* destination)
{
    std::fclose(destination->stream);
    destination->stream = nullptr;
}

void null_writer(LogDestination*, int32_t, const char*) {}
void null_closer(LogDestination*) {}

// Adds text at pos, cut to the buffer and terminated; returns the new pos.
size_t append(char* line, size_t pos, const char* text)
{
    // At pos 2047 only the terminator has room, so the text is dropped and pos stays.
    if (pos + 1 >= kLineSize) {
        return pos;
    }
    // One byte is reserved for the terminator: at pos 2040 up to 7 characters fit, and the
    // terminator lands at 2047 at the latest.
    const size_t room = kLineSize - 1 - pos;
    const size_t length = std::min(std::strlen(text), room);
    std::memcpy(line + pos, text, length);
    line[pos + length] = '\0';
    return pos + length;
}

// Fills line, which must hold kLineSize bytes, and returns where the message text starts. With the
// date, time and level flags an error line begins "14:05:06 ERROR: ", as the last field's space is
// turned into a colon.
size_t write_prefix(char* line, const LogDestination* d, int32_t level, const char* file, int32_t source_line,
                    const std::tm& now)
{
    const auto hour = static_cast<unsigned>(now.tm_hour);
    const auto minute = static_cast<unsigned>(now.tm_min);
    const auto second = static_cast<unsigned>(now.tm_sec);
    char field[kLineSize];
    size_t pos = 0;
    line[0] = '\0';
    if (d->flags & LOG_FLAG_TIME) {
        if (d->flags & LOG_FLAG_DATE) {
            // The day is already in the banner that write_banner puts out for the same flag.
            std::snprintf(field, sizeof field, "%02u:%02u:%02u ", hour, minute, second);
        } else {
            // tm_mon counts from 0 and tm_year from 1900, hence the two corrections.
            std::snprintf(field, sizeof field, "%02u/%02u/%04u %02u:%02u:%02u ",
                          static_cast<unsigned>(now.tm_mon + 1), static_cast<unsigned>(now.tm_mday),
                          static_cast<unsigned>(now.tm_year + 1900), hour, minute, second);
        }
        pos = append(line, pos, field);
    }
    if (d->flags & LOG_FLAG_LEVEL) {
        pos = append(line, pos, kLevelNames[level]);
        pos = append(line, pos, " ");
    }
    if (d->flags & LOG_FLAG_PROGRAM) {
        pos = append(line, pos, program_name());
        pos = append(line, pos, " ");
    }
    // The helpers without a source position, such as log_error, pass a NULL file and so get no
    // source field.
    if ((d->flags & LOG_FLAG_SOURCE) && file != nullptr) {
        std::snprintf(field, sizeof field, "(%s:%d) ", file, source_line);
        pos = append(line, pos, field);
    }
    // A prefix holding only the time keeps its plain space and gets no colon.
    if (pos > 0 && (d->flags & (LOG_FLAG_LEVEL | LOG_FLAG_PROGRAM | LOG_FLAG_SOURCE))) {
        // A prefix cut at the end of the buffer may not end in a space, and then its last
        // character is kept.
        if (line[pos - 1] == ' ') {
            line[pos - 1] = ':';
        }
        pos = append(line, pos, " ");
    }
    return pos;
}

void write_banner(LogDestination* d, int32_t level, const std::tm& now)
{
    const auto month = static_cast<uint32_t>(now.tm_mon + 1);
    const auto day = static_cast<uint32_t>(now.tm_mday);
    const auto year = static_cast<uint32_t>(now.tm_year + 1900);
    // A new destination has zeros here and a real month is at least 1, so its first accepted line
    // always brings a banner. Any change of date brings another, including a clock set back.
    if (d->last_month == month && d->last_day == day && d->last_year == year) {
        return;
    }
    char banner[kLineSize];
    // The C locale keeps the day and month names the same whatever locale the application has set.
    if (strftime_l(banner, sizeof banner, "\n\t\t%a %b %d %Y\n", &now, c_locale()) > 0 && d->writer != nullptr) {
        d->writer(d, level, banner);
    }
    d->last_month = month;
    d->last_day = day;
    d->last_year = year;
}

// Logging must not disturb the caller's errno (a "%m" line is often followed
// by more error handling that reads it).
class ErrnoKeeper {
public:
    ErrnoKeeper() : saved_(errno) {}
    ~ErrnoKeeper() { errno = saved_; }
    int saved() const { return saved_; }

private:
    int saved_;
};

void link_front(LogDestination* d)
{
    // The first destination closes the ring on the sentinel, so the linking below needs no NULL
    // tests.
    if (g_sentinel.next == nullptr) {
        g_sentinel.next = g_sentinel.prev = &g_sentinel;
    }
    d->next = g_sentinel.next;
    d->prev = &g_sentinel;
    // The old front node is reached through g_sentinel.next, so its prev must be set before the
    // next line overwrites that link.
    g_sentinel.next->prev = d;
    g_sentinel.next = d;
}

}  // namespace

int32_t log_vlog(int32_t level, const char* file, int32_t line, uint32_t categories, const char* format,
                 va_list args)
{
    // Without a destination nobody asked for these lines: the driver lives
    // in the application's process, and its standard error belongs to the
    // application.
    if (g_sentinel.next == nullptr) {
        return 0;
    }
    // Taken before the clock, the locale or a writer can change errno; the value serves "%m" and
    // is put back on return.
    const ErrnoKeeper keep_errno;
    const int saved_errno = keep_errno.saved();
    char rewritten[kLineSize];
    ScopedCLocale c_numbers;

    level = clamp_level(level);
    // Read once per line, so all destinations show the same time.
    std::tm now{};
    (g_clock != nullptr ? g_clock : system_clock)(&now);

    bool have_format = false;
    for (LogDestination* d = g_sentinel.next; d != &g_sentinel; d = d->next) {
        // Category 0 skips the filter, and such a line goes to every destination at any level.
        if (categories != 0 && (d->mask[level] & categories) == 0) {
            continue;
        }
        if (d->flags & LOG_FLAG_DATE) {
            write_banner(d, level, now);
        }
        char text[kLineSize];
        const size_t pos = write_prefix(text, d, level, file, line, now);
        // Done when the first destination accepts the line, so a line that all of them refuse
        // costs no formatting. The result does not depend on the destination and is reused for the
        // rest.
        if (!have_format) {
            rewrite_format(rewritten, sizeof rewritten, format, file, line, saved_errno);
            have_format = true;
        }
        va_list copy;
        // vsnprintf uses up its argument list, so each destination needs a fresh copy.
        va_copy(copy, args);
        std::vsnprintf(text + pos, sizeof text - pos, rewritten, copy);
        va_end(copy);
        if (d->writer != nullptr) {
            d->writer(d, level, text);
        }
    }
    return 0;
}

int32_t log_emit(int32_t level, const char* file, int32_t line, uint32_t categories, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_vlog(level, file, line, categories, format, args);
    va_end(args);
    return 0;
}

int32_t log_printf(int32_t level, const char* file, int32_t line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_vlog(level, file, line, 1, format, args);
    va_end(args);
    return 0;
}

// The generated functions pass no source position: "%F" expands to nothing and "%L" to 0. They log
// under category 1, as log_printf does.
#define VNX_LOG_AT_LEVEL(name, level)                      \
    int32_t name(const char* format, ...)                  \
    {                                                      \
        va_list args;                                      \
        va_start(args, format);                            \
        log_vlog(level, nullptr, 0, 1, format, args);      \
        va_end(args);                                      \
        return 0;                                          \
    }

VNX_LOG_AT_LEVEL(log_error, LOG_LEVEL_ERROR)
VNX_LOG_AT_LEVEL(log_warning, LOG_LEVEL_WARNING)
VNX_LOG_AT_LEVEL(log_info, LOG_LEVEL_INFO)
VNX_LOG_AT_LEVEL(log_debug, LOG_LEVEL_DEBUG)

#undef VNX_LOG_AT_LEVEL

int32_t log_set_level(LogDestination* destination, int32_t level, uint32_t categories)
{
    level = clamp_level(level);
    // Other categories keep their bits, so repeated calls can give each category its own level.
    // Level 3 with category 0x2 sets that bit in mask[0] to mask[3] and clears it in mask[4] to
    // mask[7].
    for (int32_t i = 0; i < 8; ++i) {
        if (i <= level) {
            destination->mask[i] |= categories;
        } else {
            destination->mask[i] &= ~categories;
        }
    }
    return 0;
}

int32_t log_set_level_all(LogDestination* destination, int32_t level)
{
    return log_set_level(destination, level, LOG_ALL_CATEGORIES);
}

LogDestination* log_new(int32_t level, uint32_t categories, uint32_t flags)
{
    // Zeroed memory leaves writer and closer NULL, so a destination straight from log_new takes
    // part in the walk but writes nothing until a writer is set.
    auto* d = static_cast<LogDestination*>(std::calloc(1, sizeof(LogDestination)));
    if (d == nullptr) {
        return nullptr;
    }
    d->flags = flags;
    log_set_level(d, level, categories);
    link_front(d);
    return d;
}

LogDestination* log_open(LogWriter writer, LogCloser closer, int32_t level, uint32_t categories, uint32_t flags)
{
    LogDestination* d = log_new(level, categories, flags);
    if (d != nullptr) {
        d->writer = writer;
        d->closer = closer;
    }
    return d;
}

// On success log_close will close the stream; on a NULL result the stream still belongs to the
// caller.
LogDestination* log_open_fp(FILE* stream, int32_t level, uint32_t categories, uint32_t flags)
{
    if (stream == nullptr) {
        return nullptr;
    }
    LogDestination* d = log_open(stream_writer, stream_closer, level, categories, flags);
    if (d != nullptr) {
        d->stream = stream;
    }
    return d;
}

LogDestination* log_open_fp_noclose(FILE* stream, int32_t level, uint32_t categories, uint32_t flags)
{
    if (stream == nullptr) {
        return nullptr;
    }
    // With no closer the stream stays open after log_close, which suits one the caller goes on
    // using.
    LogDestination* d = log_open(stream_writer, nullptr, level, categories, flags);
    if (d != nullptr) {
        d->stream = stream;
    }
    return d;
}

LogDestination* log_open_file(const char* path, int32_t level, uint32_t categories, uint32_t flags)
{
    const int fd = private_file_open(path, true);
    if (fd < 0) {
        return nullptr;
    }
    FILE* stream = fdopen(fd, "a");
    if (stream == nullptr) {
        // Until fdopen succeeds the descriptor has to be closed by itself; afterwards fclose on
        // the stream closes both.
        close(fd);
        return nullptr;
    }
    LogDestination* d = log_open_fp(stream, level, categories, flags);
    if (d == nullptr) {
        std::fclose(stream);
    }
    return d;
}

LogDestination* log_open_null(const void*, const void*, const void*, int32_t level, uint32_t categories,
                              uint32_t flags)
{
    return log_open(null_writer, null_closer, level, categories, flags);
}

int32_t log_close(LogDestination* destination)
{
    if (destination->closer != nullptr) {
        LogCloser closer = destination->closer;
        destination->closer = nullptr;  // a second close must not close the stream again
        closer(destination);
    }
    destination->prev->next = destination->next;
    destination->next->prev = destination->prev;
    // Linked to itself, the destination can be closed a second time without touching the ring. Its
    // memory is not released here.
    destination->next = destination->prev = destination;
    return 0;
}

int32_t log_close_all()
{
    if (g_sentinel.next == nullptr) {
        return 0;
    }
    // Each log_close unlinks the front destination, so the loop ends when the sentinel points at
    // itself. The destinations still have to be freed by their owners.
    while (g_sentinel.next != &g_sentinel) {
        log_close(g_sentinel.next);
    }
    return 0;
}

int32_t log_parse_mask(const char* text, const LogMaskEntry* table, int32_t table_size, uint32_t* mask)
{
    *mask = 0;
    if (text == nullptr) {
        return -1;
    }
    for (const char* word = text;;) {
        const char* comma = std::strchr(word, ',');
        const size_t length = comma != nullptr ? static_cast<size_t>(comma - word) : std::strlen(word);
        // An empty text, a doubled comma or a trailing one yields a word of length 0 and so fails.
        if (length == 0 || length > 2047) {
            return -1;
        }
        const LogMaskEntry* found = nullptr;
        for (int32_t i = 0; i < table_size && found == nullptr; ++i) {
            // Comparing the lengths first keeps "err" from matching an entry "error". If a name
            // occurs twice in the table, the first entry counts.
            if (std::strlen(table[i].name) == length && std::strncmp(table[i].name, word, length) == 0) {
                found = &table[i];
            }
        }
        // Values of earlier names stay in *mask: with a=1 and b=4, "a,b" gives 5, while "a,x"
        // returns -1 and leaves 1.
        if (found == nullptr) {
            return -1;
        }
        *mask |= found->value;
        if (comma == nullptr) {
            return 0;
        }
        word = comma + 1;
    }
}

void log_set_clock(LogClock clock)
{
    g_clock = clock;
}
