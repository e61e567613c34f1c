// The login dialog as a terminal prompt, with a scripted answer for tests
// (see vnxdialog.h).
#include "dialog/vnxdialog.h"

#include "util/connstr.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr int kConfirmed = 1;
constexpr int kCancelled = 0;
constexpr int kFailed = -1;

void Wipe(std::string &s)
{
    s.resize(s.capacity());
    if (!s.empty())
        explicit_bzero(s.data(), s.size());
    s.clear();
}

char *Dup(std::string_view text)
{
    auto *out = static_cast<char *>(malloc(text.size() + 1));
    if (out) {
        memcpy(out, text.data(), text.size());
        out[text.size()] = '\0';
    }
    return out;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    return true;
}

// Keys whose values are secrets: the driver's PWD, ROLEPWD and DBMSPWD and
// anything else that ends in "PWD" or names a password.
bool IsSecretKey(std::string_view key)
{
    std::string k(key);
    for (char &c : k)
        c = Upper(c);
    return k.ends_with("PWD") || k.find("PASSWORD") != std::string::npos;
}

// The value of a key in a connection string as written (last one wins), or
// none.
std::optional<std::string_view> ValueOf(std::string_view connStr, std::string_view key)
{
    std::optional<std::string_view> found;
    ConnStrReader reader(connStr);
    for (ConnStrItem item; reader.next(item);)
        if (item.hasValue && SameNoCase(item.key, key))
            found = item.value;
    return found;
}

// The connection string with its secrets hidden, for the call log.
std::string Masked(std::string_view connStr)
{
    std::string out;
    ConnStrReader reader(connStr);
    bool first = true;
    for (ConnStrItem item; reader.next(item);) {
        if (!first)
            out += ';';
        first = false;
        if (!item.hasValue)
            out += item.text.empty() ? "" : "***";
        else if (IsSecretKey(item.key))
            out.append(item.key).append("=***");
        else
            out.append(item.text);
    }
    return out;
}

void LogCall(const char *driverName, const char *connStr, char form, const char *answer)
{
    const char *path = getenv("VNX_DIALOG_LOG");
    if (!path || !*path)
        return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const std::string line = std::string("VnxLOGIN driver=[") + (driverName ? driverName : "") +
                             "] form=" + form + " connStr=[" + Masked(connStr) +
                             "] answer=" + answer + "\n";
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}

const char *AnswerName(int answer)
{
    return answer == kConfirmed ? "confirm" : answer == kCancelled ? "cancel" : "fail";
}

// --- the terminal prompt -----------------------------------------------------

// Windows-1252 bytes 0x80-0x9F and the characters they hold (0 where the
// page leaves the byte undefined and the C1 control of that value stands).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char CodePageByte(uint32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == cp || (kCp1252High[i] == 0 && cp == static_cast<uint32_t>(0x80 + i)))
            return static_cast<char>(0x80 + i);
    return '?';
}

// Terminal input (UTF-8) in the form of the driver: unchanged for 'W',
// converted to Windows-1252 for 'A'.
std::string ToForm(const std::string &typed, char form)
{
    if (form == 'W')
        return typed;
    std::string out;
    for (size_t i = 0; i < typed.size();) {
        const auto b = static_cast<unsigned char>(typed[i]);
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= typed.size()) {
            out += '?';
            ++i;
            continue;
        }
        uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(typed[i + static_cast<size_t>(k)]) & 0x3F);
        out += CodePageByte(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

class Terminal {
public:
    Terminal() : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Terminal()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // Only a terminal whose foreground is this process can be read without
    // stopping the process.
    bool usable() const { return fd_ >= 0 && tcgetpgrp(fd_) == getpgrp(); }

    void say(std::string_view text)
    {
        ssize_t ignored = write(fd_, text.data(), text.size());
        (void)ignored;
    }

    // Shows `prompt` and reads one line without its newline; none at the
    // end of input. Echo is off before the prompt appears, so nothing typed
    // after the prompt is echoed or thrown away.
    std::optional<std::string> line(std::string_view prompt, bool echo)
    {
        termios saved{};
        const bool quiet = !echo && tcgetattr(fd_, &saved) == 0;
        if (quiet) {
            termios silent = saved;
            silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
            silent.c_lflag |= ECHONL;
            tcsetattr(fd_, TCSANOW, &silent);
        }
        say(prompt);
        std::string text;
        bool ended = false;
        for (;;) {
            char c = 0;
            const ssize_t n = read(fd_, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ended = true;
                break;
            }
            if (c == '\n')
                break;
            text += c;
        }
        if (quiet)
            tcsetattr(fd_, TCSANOW, &saved);
        if (ended && text.empty())
            return std::nullopt;
        return text;
    }

private:
    int fd_;
};

bool Missing(std::optional<std::string_view> value) { return !value || value->empty() || (*value)[0] == ' '; }

int Prompt(const char *driverName, const char *connStr, char **result, char form)
{
    Terminal tty;
    if (!tty.usable())
        return kCancelled;
    const std::string_view input(connStr);
    tty.say(std::string("Login") + (driverName && *driverName ? std::string(" (") + driverName + ")" : "") +
            "\n");

    std::string user, password;
    const bool needUser = Missing(ValueOf(input, "UID"));
    const bool needPassword = Missing(ValueOf(input, "PWD"));
    if (needUser) {
        auto typed = tty.line("User: ", true);
        if (!typed)
            return kCancelled;
        user = ToForm(*typed, form);
        Wipe(*typed);
    }
    if (needPassword) {
        auto typed = tty.line("Password: ", false);
        if (!typed)
            return kCancelled;
        password = ToForm(*typed, form);
        Wipe(*typed);
    }
    // The answers go in braces when they need them, so that a ';' or a
    // brace in a password stays inside it.
    std::string completed;
    completed.reserve(input.size() + connstr_pair_room("UID", user) + connstr_pair_room("PWD", password));
    completed.append(input);
    if (needUser)
        connstr_append_pair(completed, "UID", user);
    if (needPassword)
        connstr_append_pair(completed, "PWD", password);
    Wipe(password);
    *result = Dup(completed);
    Wipe(completed);
    return *result ? kConfirmed : kFailed;
}

}  // namespace

extern "C" VNXDIALOG_API int VnxLOGIN(void * /*window*/, const char *driverName,
                                      const char *connStr, char **result, char form)
{
    if (!result)
        return kFailed;
    *result = nullptr;
    if (!connStr)
        connStr = "";
    int answer;
    if (const char *script = getenv("VNX_DIALOG_SCRIPT"); script && *script) {
        const std::string_view s(script);
        if (s == "cancel") {
            answer = kCancelled;
        } else if (s == "confirm") {
            *result = Dup(connStr);
            answer = *result ? kConfirmed : kFailed;
        } else if (s.substr(0, 8) == "confirm:") {
            *result = Dup(s.substr(8));
            answer = *result ? kConfirmed : kFailed;
        } else {
            answer = kFailed;
        }
    } else {
        answer = Prompt(driverName, connStr, result, form);
    }
    LogCall(driverName, connStr, form, AnswerName(answer));
    return answer;
}

extern "C" VNXDIALOG_API int VnxLOGIN_CanPrompt(void)
{
    if (const char *script = getenv("VNX_DIALOG_SCRIPT"); script && *script)
        return 1;
    return Terminal().usable() ? 1 : 0;
}

extern "C" VNXDIALOG_API void VnxLOGIN_Free(char *result)
{
    if (!result)
        return;
    explicit_bzero(result, strlen(result));
    free(result);
}
