// String helpers (see strutil.h).

#include "util/strutil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "util/alloc.h"

namespace {

// Scans, compares and copies byte strings with its own ASCII tests for blanks and case. The
// helpers at the top fix the rules for white space, case, counted lengths and wiping, and the
// public functions build on them. argv_build runs characters through a small state machine into a
// WordBuffer and copies finished words into a vector that argv_free releases. The program name and
// the "C" locale are computed once and kept for the process, while path_set_extension and
// errno_text keep their results in per-thread buffers.
bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

char to_upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char to_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Turns a length argument into a byte count that is not negative: VNX_NTS measures the text, and
// other negative values count as 0.
int64_t length_of(const char* text, int64_t n)
{
    if (n == VNX_NTS) {
        return static_cast<int64_t>(std::strlen(text));
    }
    return n < 0 ? 0 : n;
}

// Copies exactly n bytes, embedded NULs included, so text must have n readable bytes and n must
// not be negative. The extra byte holds the terminator, which makes n = 0 an empty string and
// leaves NULL to mean that memory ran out.
char* copy_bytes(const char* text, int64_t n)
{
    auto* out = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (out != nullptr) {
        std::memcpy(out, text, static_cast<size_t>(n));
        out[n] = '\0';
    }
    return out;
}

// Overwrites a block that may have held a secret before it is freed.
void wipe_and_free(char* block, size_t size)
{
    if (block != nullptr) {
        // A plain memset just before free could be dropped by the compiler as a dead store;
        // explicit_bzero is not.
        explicit_bzero(block, size);
    }
    std::free(block);
}

// Word buffer of argv_build: grows with the word, memory from s_alloc.  A
// word may be a password (the agent's connect options carry them), so no
// block is given back without being wiped.
class WordBuffer {
public:
    WordBuffer() = default;
    // A copy would own the same block and free it a second time.
    WordBuffer(const WordBuffer&) = delete;
    WordBuffer& operator=(const WordBuffer&) = delete;
    ~WordBuffer() { wipe_and_free(data_, capacity_); }

    // Keeps the block for the next word; the old bytes stay in it until they are overwritten or
    // the whole capacity is wiped.
    void clear() { length_ = 0; }
    void push(char c)
    {
        // Grows while one byte is still unused: with capacity 64, the push at length 63 moves the
        // word to 128 bytes.
        if (length_ + 1 >= capacity_) {
            const size_t grown = capacity_ == 0 ? 64 : capacity_ * 2;
            // A fresh block and a copy replace realloc, which could release the old block with the
            // word still readable in it.
            auto* data = static_cast<char*>(s_alloc(grown, 1));
            if (length_ > 0) {
                std::memcpy(data, data_, length_);
            }
            wipe_and_free(data_, capacity_);
            data_ = data;
            capacity_ = grown;
        }
        data_[length_++] = c;
    }
    // Adds the terminator through push, so that room for it is assured even when nothing was
    // pushed before, then steps the length back to leave the word unchanged.
    char* dup()
    {
        push('\0');
        --length_;
        return s_strdup(data_);
    }

private:
    char* data_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
};

// Compares the keyword after leading white space and returns where the rest of the text begins.
// With keyword "SET" and folding, "  set  x" yields the position of "x", while "settle" yields
// NULL because a letter follows the match. A text that ends early differs at its NUL, so the loop
// does not run past it.
const char* match_keyword(const char* keyword, const char* text, bool fold)
{
    const char* t = str_skip_blanks(text);
    for (const char* k = keyword; *k != '\0'; ++k, ++t) {
        const bool same = fold ? to_upper(*k) == to_upper(*t) : *k == *t;
        if (!same) {
            return nullptr;
        }
    }
    // A keyword that ends the text is still a match: the result points at the NUL and is not NULL.
    if (*t == '\0') {
        return t;
    }
    if (!is_space(*t)) {
        return nullptr;
    }
    return str_skip_blanks(t);
}

}  // namespace

// --- option splitting -------------------------------------------------------

int32_t argv_build(const char* text, int32_t* argc, char*** argv)
{
    *argc = 0;
    *argv = nullptr;
    if (text == nullptr) {
        return -1;
    }
    int32_t capacity = 10;
    auto** vector = static_cast<char**>(s_alloc(static_cast<uint64_t>(capacity), sizeof(char*)));
    int32_t count = 0;

    WordBuffer word;
    // A word is stored late, when the next one begins or the text ends. word_start says that a
    // separator has been passed, and collecting says that the buffer holds a word not yet stored.
    bool word_start = true;
    bool collecting = false;
    bool escape = false;
    char quote = 0;

    // Growing as soon as one slot is left (9 words in 10 slots make 15) keeps room for the closing
    // NULL.
    auto append = [&] {
        vector[count++] = word.dup();
        if (count >= capacity - 1) {
            capacity += 5;
            vector = static_cast<char**>(s_realloc(vector, static_cast<uint64_t>(capacity) * sizeof(char*)));
        }
    };
    // Does nothing in the middle of a word. At the start of a new one it must store the previous
    // word before clearing the buffer they share.
    auto begin_word = [&] {
        if (!word_start) {
            return;
        }
        word_start = false;
        if (collecting) {
            append();
        }
        word.clear();
        collecting = true;
    };

    const char* p = text;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    for (; *p != '\0'; ++p) {
        const char c = *p;
        // Tested first, so that an escaped quote is stored as text and does not open or close a
        // quotation.
        if (escape) {
            word.push(c);
            escape = false;
        } else if (c == ' ' || c == '\t') {
            if (quote != 0) {
                word.push(c);
            } else {
                word_start = true;
            }
        } else if (c == '\'' || c == '"') {
            // An opening quote starts a word by itself, so a '' b gives three words, the second
            // empty. Inside a word, quotes just switch the mode: a"b c"d is the single word ab cd.
            begin_word();
            if (quote == 0) {
                quote = c;
            } else if (quote == c) {
                quote = 0;
            } else {
                word.push(c);
            }
        } else if (c != '\\') {
            begin_word();
            word.push(c);
        } else {
            begin_word();
            // Looking ahead is within bounds, since p[1] is at worst the terminator. Before other
            // characters the backslash is kept, so C:\dir comes through unchanged.
            const char next = p[1];
            if (next == '"' || next == '\'' || next == '\\') {
                escape = true;
            } else {
                word.push(c);
            }
        }
    }
    // Stores the last word, which no later word pushed out; a quotation still open simply ends
    // with the text.
    if (collecting) {
        append();
    }
    // argv_free finds the end of the vector by its first NULL.
    for (int32_t i = count; i < capacity; ++i) {
        vector[i] = nullptr;
    }
    *argc = count;
    *argv = vector;
    return 0;
}

// Takes a vector from argv_build, or NULL. Each word is measured up to its terminator and wiped
// before the vector itself goes.
void argv_free(char** argv)
{
    if (argv == nullptr) {
        return;
    }
    for (char** p = argv; *p != nullptr; ++p) {
        wipe_and_free(*p, std::strlen(*p));
    }
    std::free(argv);
}

// --- lists and keywords -----------------------------------------------------

int32_t strlist_index(const char* list, const char* word)
{
    if (list == nullptr || word == nullptr) {
        return 0;
    }
    const size_t length = std::strlen(word);
    int32_t index = 1;
    for (const char* item = list;; ++index) {
        item = str_skip_blanks(item);
        // The character after the match must end the item, so "ab" is found at 2 in "abc,ab". It
        // can be read because the comparison has already matched that many characters.
        if (std::strncmp(item, word, length) == 0 && (item[length] == ',' || item[length] == '\0')) {
            return index;
        }
        const char* comma = std::strchr(item, ',');
        if (comma == nullptr) {
            return 0;
        }
        item = comma + 1;
    }
}

// Steps over n - 1 commas, then trims between that point and the next comma. In "a,,c" item 2 is
// an empty string, while item 4 is NULL. An empty list has no items at all.
char* strlist_item(const char* list, uint32_t n)
{
    if (list == nullptr || *list == '\0' || n == 0) {
        return nullptr;
    }
    const char* item = list;
    for (uint32_t i = 1; i < n; ++i) {
        item = std::strchr(item, ',');
        if (item == nullptr) {
            return nullptr;
        }
        ++item;
    }
    const char* end = std::strchr(item, ',');
    if (end == nullptr) {
        end = item + std::strlen(item);
    }
    // Skipping stops at the comma or the NUL at the latest, so item cannot pass end and the length
    // is not negative.
    item = str_skip_blanks(item);
    while (end > item && is_space(end[-1])) {
        --end;
    }
    return copy_bytes(item, end - item);
}

const char* keyword_match(const char* keyword, const char* text)
{
    return match_keyword(keyword, text, true);
}

char* keyword_match(const char* keyword, char* text)
{
    // The result points into the caller's own writable text, so casting const away is valid here.
    return const_cast<char*>(match_keyword(keyword, text, true));
}

const char* keyword_match_exact(const char* keyword, const char* text)
{
    return match_keyword(keyword, text, false);
}

char* keyword_match_exact(const char* keyword, char* text)
{
    return const_cast<char*>(match_keyword(keyword, text, false));
}

// --- trimming and search ----------------------------------------------------

const char* str_skip_blanks(const char* text)
{
    while (is_space(*text)) {
        ++text;
    }
    return text;
}

char* str_skip_blanks(char* text)
{
    return const_cast<char*>(str_skip_blanks(static_cast<const char*>(text)));
}

char* str_rtrim(char* text)
{
    if (text == nullptr) {
        return nullptr;
    }
    char* end = text + std::strlen(text);
    // The bound on text stops the walk for an all-white string.
    while (end > text && is_space(end[-1])) {
        --end;
    }
    *end = '\0';
    return end > text ? end - 1 : nullptr;
}

// Compares at most n characters and stops early where both texts end. Bytes are compared as
// unsigned after lowering, so those above 127 sort after ASCII, and '_' sorts before the letters.
int str_nicmp(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(to_lower(a[i]));
        const auto y = static_cast<unsigned char>(to_lower(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
        if (x == 0) {
            break;
        }
    }
    return 0;
}

char* str_upr(char* text)
{
    for (char* p = text; *p != '\0'; ++p) {
        *p = to_upper(*p);
    }
    return text;
}

// Compares by size, so an embedded NUL is a character like the others and does not end the
// comparison as it does in str_nicmp.
bool str_equal_nocase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (to_lower(a[i]) != to_lower(b[i]))
            return false;
    }
    return true;
}

bool str_starts_nocase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && str_equal_nocase(text.substr(0, prefix.size()), prefix);
}

size_t str_find_nocase_at(std::string_view text, std::string_view pattern, size_t from)
{
    if (pattern.empty())
        return std::string_view::npos;
    // The first test guards the unsigned subtraction, which would wrap if from lay beyond the end.
    for (size_t i = from; i <= text.size() && text.size() - i >= pattern.size(); ++i) {
        if (str_equal_nocase(text.substr(i, pattern.size()), pattern))
            return i;
    }
    return std::string_view::npos;
}

size_t sql_comment_length(std::string_view s)
{
    if (s.starts_with("--")) {
        const size_t end = s.find_first_of("\r\n");
        // The line break is left out of the length.
        return end == std::string_view::npos ? s.size() : end;
    }
    if (!s.starts_with("/*"))
        return 0;
    int depth = 0;
    for (size_t i = 0; i + 1 < s.size();) {
        if (s[i] == '/' && s[i + 1] == '*') {
            ++depth;
            i += 2;
        } else if (s[i] == '*' && s[i + 1] == '/') {
            i += 2;
            if (--depth == 0)
                return i;
        } else {
            ++i;
        }
    }
    return s.size();
}

// An empty pattern matches at the start of text here, whereas str_find_nocase_at reports npos for
// it.
const char* str_find_nocase(const char* text, const char* pattern)
{
    const size_t text_length = std::strlen(text);
    const size_t pattern_length = std::strlen(pattern);
    if (pattern_length > text_length) {
        return nullptr;
    }
    if (pattern_length == 0) {
        return text;
    }
    const char first = to_upper(pattern[0]);
    for (size_t i = 0; i + pattern_length <= text_length; ++i) {
        // The first character is a cheap filter before the full comparison, and the loop bound
        // keeps that comparison inside the text.
        if (to_upper(text[i]) == first && str_nicmp(text + i, pattern, pattern_length) == 0) {
            return text + i;
        }
    }
    return nullptr;
}

char* str_find_nocase(char* text, const char* pattern)
{
    return const_cast<char*>(str_find_nocase(static_cast<const char*>(text), pattern));
}

// --- copies and quoting -----------------------------------------------------

int32_t str_ndup(char** out, const char* text, int64_t n)
{
    if (text == nullptr) {
        text = "";
        n = 0;
    }
    *out = copy_bytes(text, length_of(text, n));
    return 0;
}

int32_t str_ndup_unquoted(char** out, const char* text, int64_t n)
{
    if (text != nullptr) {
        const int64_t length = length_of(text, n);
        // The minimum of 2 keeps a lone quote from counting as both ends. It also means the length
        // passed on is at least 0 and cannot be mistaken for VNX_NTS.
        if (length >= 2 && (text[0] == '\'' || text[0] == '"') && text[length - 1] == text[0]) {
            return str_ndup(out, text + 1, length - 2);
        }
    }
    return str_ndup(out, text, n);
}

char* str_quote(const char* text, int64_t n, char quote)
{
    if (text == nullptr) {
        text = "";
        n = 0;
    }
    if (quote == ' ') {
        return strdup(text);
    }
    const int64_t length = length_of(text, n);
    // Three extra bytes hold the two quotes and the terminator.
    auto* out = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 3));
    if (out == nullptr) {
        return nullptr;
    }
    // A NUL before the given length ends the text, so the closing quote follows the last real
    // character: "ab" with n = 5 uses 2.
    const size_t used = strnlen(text, static_cast<size_t>(length));
    out[0] = quote;
    std::memcpy(out + 1, text, used);
    out[used + 1] = quote;
    out[used + 2] = '\0';
    return out;
}

char* str_unquote(const char* text, int64_t n, char quote)
{
    if (text == nullptr) {
        return strdup("");
    }
    if (quote != ' ') {
        const int64_t length = length_of(text, n);
        // Both ends must be the requested quote; a text quoted on one side keeps its quote.
        if (length >= 2 && text[0] == quote && text[length - 1] == quote) {
            return copy_bytes(text + 1, length - 2);
        }
    }
    return strdup(text);
}

// dest must have room for the source and its NUL and must not overlap it. Passing the result as
// the next dest joins texts without measuring them again.
char* str_copy_end(char* dest, const char* source)
{
    const size_t length = std::strlen(source);
    std::memcpy(dest, source, length + 1);
    return dest + length;
}

// --- process and system texts -----------------------------------------------

std::string program_name_of(std::string_view command_line)
{
    const size_t separator = command_line.find_last_of("\\/");
    const size_t start = separator == std::string_view::npos ? 0 : separator + 1;
    std::string_view rest = command_line.substr(start);
    size_t end = rest.rfind('.');
    // A blank is looked for when there is no dot: "/opt/my.tool x" gives "MY", and "tool -x" gives
    // "TOOL". With neither, npos is cut to 254 below.
    if (end == std::string_view::npos) {
        end = rest.find(' ');
    }
    std::string name(rest.substr(0, std::min<size_t>(end, 254)));
    for (char& c : name) {
        c = to_upper(c);
    }
    if (name == "KRNL386") {
        return "WOW";
    }
    if (name.empty()) {
        return "Unknown";
    }
    return name;
}

const char* program_name()
{
    // Only the program path (the first word) is used: on this platform the
    // arguments routinely hold paths and dots that would be taken for the
    // name, and they may hold secrets that must not reach a trace.
    static const std::string name = [] {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string command;
        // The words of cmdline are separated by NULs, so this reads just the first. If the file
        // cannot be opened, command stays empty and the name becomes "Unknown".
        std::getline(in, command, '\0');
        return program_name_of(command);
    }();
    // The string is static and not changed afterwards, so the pointer stays good.
    return name.c_str();
}

const char* path_set_extension(const char* path, const char* extension, int32_t mode)
{
    thread_local std::string result;
    result.assign(path != nullptr ? path : "");
    const size_t separator = result.find_last_of("\\/");
    const size_t component = separator == std::string::npos ? 0 : separator + 1;
    const size_t dot = result.rfind('.');
    // The dot must lie after the first character of the last component, so neither "a.d/file" nor
    // ".profile" has an extension.
    const bool has_extension = dot != std::string::npos && dot > component;

    if (mode == 2) {
        if (has_extension) {
            return result.c_str();
        }
    } else if (has_extension) {
        result.erase(dot);
    }
    // The extension is given without its dot. For "a/b.txt" and "log", mode 1 gives "a/b.log",
    // mode 2 keeps "a/b.txt" and mode 0 gives "a/b".
    if (mode == 1 || mode == 2) {
        result += '.';
        result += extension != nullptr ? extension : "";
    }
    return result.c_str();
}

const char* errno_text(int32_t error)
{
    if (error >= 0) {
        // The text comes back NULL for numbers the C library does not know, which then share the
        // formatted fallback with negative ones.
        if (const char* text = strerrordesc_np(error); text != nullptr) {
            return text;
        }
    }
    thread_local char buffer[32];
    // Printed as unsigned, -1 reads 4294967295; even ten digits fit the 32 bytes.
    std::snprintf(buffer, sizeof buffer, "Unknown error %u", static_cast<unsigned>(error));
    return buffer;
}

// --- number formatting ------------------------------------------------------

locale_t c_locale()
{
    // Created on first use, shared by all threads and not freed, as a thread may still have it in
    // use. It is null if newlocale fails.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// uselocale affects the calling thread alone and returns the locale it replaces. If there is no
// "C" locale, nothing is switched and saved_ stays null, which tells the destructor to restore
// nothing.
ScopedCLocale::ScopedCLocale()
    : saved_(c_locale() != static_cast<locale_t>(nullptr) ? uselocale(c_locale()) : static_cast<locale_t>(nullptr))
{
}

// Must run on the thread that built the object, and nested objects must end in reverse order, or
// the wrong locale is put back.
ScopedCLocale::~ScopedCLocale()
{
    if (saved_ != static_cast<locale_t>(nullptr)) {
        uselocale(saved_);
    }
}
