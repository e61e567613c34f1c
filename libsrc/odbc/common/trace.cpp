/*
 * Opens, writes and closes up to three line-oriented trace streams, one for each trace kind, held
 * in a table that the kind indexes. Opening takes a configured name, expands its macros, stores
 * the stream and raises the trace level; the log functions test that level first, then look up
 * their stream under the lock and write one flushed line. The lock is not recursive, so a function
 * that holds it must not call a log function or TraceStream. Closing empties a slot, and the level
 * returns to 0 once all slots are empty.
 */
#include "odbc/common/trace.h"

#include "odbc/connect/setup.h"
#include "util/private_file.h"
#include "util/strutil.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <locale.h>
#include <mutex>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

// Changed only under the trace lock but read without it. A reader may see an old value, which is
// why the log functions test their stream again once they hold the lock.
std::atomic<uint32_t> g_traceLevel{0};

namespace {

constexpr int kKinds = 3;

FILE *g_streams[kKinds] = {nullptr, nullptr, nullptr};

// The trace lock exists for the life of the process; the trace level alone
// says whether anything is open.
std::mutex &TraceLock()
{
    static auto *lock = new std::mutex;
    return *lock;
}

// Local time formatted in the "C" locale, whatever the application's.
std::string FormatTime(const char *format)
{
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    char buf[128] = "";
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (c)
        strftime_l(buf, sizeof buf, format, &tmv, c);
    else
        strftime(buf, sizeof buf, format, &tmv);
    return buf;
}

std::string UserName()
{
    struct passwd pw;
    struct passwd *found = nullptr;
    char buf[1024];
    // Looks up the effective user. An entry that does not fit the buffer counts as not found, and
    // $U then expands to nothing.
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) != 0 || !found || !found->pw_name)
        return {};
    std::string name = found->pw_name;
    if (name.size() > 255)
        name.resize(255);
    return name;
}

std::string ConfiguredName()
{
    // A variable that is set but empty still wins: the empty name is returned, the configuration
    // is not read and no trace opens.
    if (const char *env = getenv("VNX_DEBUGFILE"))
        return env;
    char buf[1024] = "";
    SetupRegistryRead("ODBC", "DebugFile", "", buf, sizeof buf);
    return buf;
}

void WriteLine(FILE *stream, const char *prefix, const char *format, va_list ap)
{
    if (prefix)
        fputs(prefix, stream);
    vfprintf(stream, format, ap);
    fputc('\n', stream);
    fflush(stream);
}

}  // namespace

unsigned long TraceThreadId() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

FILE *TraceStream(TraceKind kind)
{
    std::lock_guard<std::mutex> guard(TraceLock());
    return g_streams[static_cast<int>(kind)];
}

std::string TraceFileName(const std::string &configured, TraceKind kind)
{
    std::string name;
    for (size_t i = 0; i < configured.size(); ++i) {
        char c = configured[i];
        if (c != '$') {
            name += c;
            continue;
        }
        // A lone "$" at the end is dropped: "log$" gives "log".
        if (++i == configured.size())
            break;
        switch (configured[i]) {
        case '$':
            name += '$';
            break;
        case 'H':
        case 'h':
            name += "C:\\";
            break;
        case 'P':
        case 'p':
            name += std::to_string(static_cast<long>(getpid()));
            break;
        case 'T':
        case 't':
            name += FormatTime("%Y%m%d-%H%M%S");
            break;
        case 'U':
        case 'u':
            name += UserName();
            break;
        // An unknown macro vanishes with its letter: "a$zb" gives "ab".
        default:
            break;
        }
    }
    if (kind == TraceKind::Xa)
        name += "-xa";
    else if (kind == TraceKind::Tpl)
        name += "-tpl";
    return name;
}

void DebugFileOpen(TraceKind kind)
{
    const int k = static_cast<int>(kind);
    if (TraceStream(kind))
        return;
    const std::string configured = ConfiguredName();
    if (configured.empty())
        return;
    {
        std::lock_guard<std::mutex> guard(TraceLock());
        // Tested again because another thread may have opened the stream since the first test,
        // which released the lock.
        if (g_streams[k])
            return;
        if (configured == "stderr") {
            // Fills all the slots at once, so a later open of another kind returns at the first
            // test and writes no opening lines.
            for (FILE *&s : g_streams)
                s = stderr;
            g_traceLevel = 1;
        } else {
            const std::string file = TraceFileName(configured, kind);
            int fd = private_file_open(file.c_str(), false);
            if (fd < 0)
                return;
            FILE *stream = fdopen(fd, "w");
            if (!stream) {
                // Without a stream the descriptor still belongs to this function; after a
                // successful fdopen, fclose releases it.
                close(fd);
                return;
            }
            g_streams[k] = stream;
            g_traceLevel = 2;
        }
    }
    // The lock has been released by now, as the log calls below take it themselves.
    const std::string started = FormatTime("** started on %a %b %d %H:%M:%S %Y **");
    if (kind == TraceKind::Xa) {
        XaLog(0, "** Vornalex XA Trace File **");
        XaLog(0, "%s", started.c_str());
        XaLog(0, "\n");
    } else {
        DebugLog("** Vornalex ODBC Trace file for %s **", program_name());
        DebugLog("%s", started.c_str());
    }
}

void DebugFileClose(TraceKind kind)
{
    const int k = static_cast<int>(kind);
    if (!TraceStream(kind))
        return;
    DebugLog("%s", FormatTime("\n** finished on %a %b %d %H:%M:%S %Y **").c_str());
    DebugLog("** normal end **");
    std::lock_guard<std::mutex> guard(TraceLock());
    FILE *stream = g_streams[k];
    if (!stream)
        return;
    // At level 1 the stream is the process's standard error, which must stay open.
    if (g_traceLevel == 2)
        fclose(stream);
    g_streams[k] = nullptr;
    if (!g_streams[0] && !g_streams[1] && !g_streams[2])
        g_traceLevel = 0;
}

void DebugLog(const char *format, ...)
{
    if (!TraceOn())
        return;
    std::lock_guard<std::mutex> guard(TraceLock());
    if (FILE *stream = g_streams[0]) {
        va_list ap;
        va_start(ap, format);
        WriteLine(stream, nullptr, format, ap);
        va_end(ap);
    }
}

// Consumes `args`; va_end remains the caller's duty, as in XaLog.
void XaLogV(int withThread, const char *format, va_list args)
{
    if (!TraceOn())
        return;
    char prefix[32] = "";
    if (withThread)
        snprintf(prefix, sizeof prefix, "[%ld] ", static_cast<long>(TraceThreadId()));
    std::lock_guard<std::mutex> guard(TraceLock());
    if (FILE *stream = g_streams[1])
        WriteLine(stream, prefix, format, args);
}

void XaLog(int withThread, const char *format, ...)
{
    if (!TraceOn())
        return;
    va_list ap;
    va_start(ap, format);
    XaLogV(withThread, format, ap);
    va_end(ap);
}

void TplLog(const char *format, ...)
{
    if (!TraceOn())
        return;
    char prefix[32];
    snprintf(prefix, sizeof prefix, "[%ld] ", static_cast<long>(TraceThreadId()));
    std::lock_guard<std::mutex> guard(TraceLock());
    if (FILE *stream = g_streams[2]) {
        va_list ap;
        va_start(ap, format);
        WriteLine(stream, prefix, format, ap);
        va_end(ap);
    }
}
