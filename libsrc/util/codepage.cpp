// The process code page (see codepage.h): its choice from the locale, the
// single-byte tables, and the conversions, each with a branch for the UTF-8
// page (through the whole-character routines of textspan.h) and one for a
// single-byte page (through its table).

#include "util/codepage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/textspan.h"
#include "util/utf8.h"

namespace {

// Windows-1252, bytes 80-9F; the rest of the page is Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr unsigned char kUnmappable = '?';
constexpr char16_t kReplacement = 0xFFFD;

// A code page: UTF-8, or a single-byte page by its table and the table's
// inverse for the bytes above 0x7F, sorted by unit.
struct Page {
    std::string name;
    bool utf8 = false;
    std::array<char16_t, 256> toWide{};
    std::array<std::pair<char16_t, unsigned char>, 128> toByte{};
};

void Invert(Page& page)
{
    for (int b = 0x80; b < 0x100; ++b)
        page.toByte[b - 0x80] = {page.toWide[b], static_cast<unsigned char>(b)};
    std::sort(page.toByte.begin(), page.toByte.end());
}

Page Windows1252()
{
    Page page;
    page.name = "WINDOWS-1252";
    for (int b = 0; b < 0x100; ++b)
        page.toWide[b] = b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : static_cast<char16_t>(b);
    Invert(page);
    return page;
}

// "UTF-8", "utf8", "UTF_8" alike: upper case without '-' and '_'.
std::string Folded(const char* charset)
{
    std::string out;
    for (const char* p = charset; *p; ++p)
        if (*p != '-' && *p != '_')
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return out;
}

// The table of a single-byte character set, each byte converted alone
// through iconv; false for a set iconv does not know or that is not
// single-byte (a byte that only begins a character).  An undefined byte
// keeps its own value as a unit.
bool SingleByteTable(const char* charset, Page& page)
{
    const iconv_t cd = iconv_open("UTF-16LE", charset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    bool single = true;
    for (int b = 0; b < 0x100 && single; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[8];
        char* from = &in;
        char* to = reinterpret_cast<char*>(out);
        size_t inLeft = 1, outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t rc = iconv(cd, &from, &inLeft, &to, &outLeft);
        const size_t produced = sizeof out - outLeft;
        if (rc == static_cast<size_t>(-1) && errno == EINVAL) {
            single = false;  // an incomplete character: a multi-byte set
        } else if (rc == static_cast<size_t>(-1) || produced != 2) {
            page.toWide[b] = static_cast<char16_t>(b);
        } else {
            page.toWide[b] = static_cast<char16_t>(out[0] | (out[1] << 8));
        }
    }
    iconv_close(cd);
    // A set that changes ASCII is no code page for SQL text.
    for (int b = 0; b < 0x80 && single; ++b)
        single = page.toWide[b] == b;
    return single;
}

// The page of a character set; Windows-1252 for ASCII (the C locale's) and
// for a set the driver cannot convert.
Page PageOf(const char* charset, bool* taken)
{
    const std::string folded = Folded(charset ? charset : "");
    *taken = true;
    if (folded == "UTF8") {
        Page page;
        page.name = "UTF-8";
        page.utf8 = true;
        return page;
    }
    if (folded == "CP1252" || folded == "WINDOWS1252")
        return Windows1252();
    if (!folded.empty() && folded != "ANSIX3.41968" && folded != "ASCII" && folded != "USASCII") {
        Page page;
        if (SingleByteTable(charset, page)) {
            page.name = charset;
            Invert(page);
            return page;
        }
    }
    *taken = false;
    return Windows1252();
}

// The character set a locale name of the environment gives itself
// ("de_DE.UTF-8@euro" gives "UTF-8"), for a locale the system lacks: the
// first of LC_ALL, LC_CTYPE and LANG that is set.
std::string NamedCharset()
{
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* name = std::getenv(variable);
        if (name == nullptr || *name == '\0') {
            continue;
        }
        const char* dot = std::strchr(name, '.');
        return dot ? std::string(dot + 1, std::strcspn(dot + 1, "@")) : std::string();
    }
    return {};
}

// The character set of the application's locale: the one it set, or while
// it runs in the C locale the one its environment names.
std::string LocaleCharset()
{
    const char* current = setlocale(LC_CTYPE, nullptr);
    if (current && std::strcmp(current, "C") != 0 && std::strcmp(current, "POSIX") != 0)
        return nl_langinfo(CODESET);
    const locale_t own = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (own == static_cast<locale_t>(nullptr))
        return NamedCharset();
    std::string charset = nl_langinfo_l(CODESET, own);
    freelocale(own);
    return charset;
}

Page& Current()
{
    static Page page = [] {
        bool taken = false;
        return PageOf(LocaleCharset().c_str(), &taken);
    }();
    return page;
}

int64_t text_length(const char* text, int64_t n)
{
    if (n == VNX_NTS) {
        return static_cast<int64_t>(std::strlen(text));
    }
    return n < 0 ? 0 : n;
}

int64_t text_length(const char16_t* text, int64_t n)
{
    if (n == VNX_NTS) {
        return wide_strlen(text);
    }
    return n < 0 ? 0 : n;
}

void store16(uint16_t* target, int64_t value)
{
    if (target != nullptr) {
        *target = static_cast<uint16_t>(value);
    }
}

// n bytes of code-page text as at most `room` units at out (no terminator):
// whole characters; the units written.
int64_t to_wide(const char* text, int64_t n, char16_t* out, int64_t room)
{
    if (cp_is_utf8()) {
        return utf8_to_utf16_span(text, n, room, out).produced;
    }
    const int64_t k = std::min(n, room);
    cp_to_wide_n(text, k, out);
    return k;
}

// n units as at most `room` bytes of code-page text at out (no terminator):
// whole characters; the bytes written.
int64_t to_page(const char16_t* text, int64_t n, char* out, int64_t room)
{
    if (cp_is_utf8()) {
        return utf16_to_utf8_span(text, n, room, out).produced;
    }
    const int64_t k = std::min(n, room);
    wide_to_cp_n(text, k, out);
    return k;
}

// The units of n bytes of code-page text, and the bytes of n units.
int64_t wide_units(const char* text, int64_t n)
{
    return cp_is_utf8() ? utf8_to_utf16_span(text, n, -1, nullptr).produced : n;
}

int64_t page_bytes(const char16_t* text, int64_t n)
{
    return cp_is_utf8() ? utf16_to_utf8_span(text, n, -1, nullptr).produced : n;
}

}  // namespace

std::atomic<signed char> codepage_detail::g_utf8{-1};

bool codepage_detail::utf8_first()
{
    const bool utf8 = Current().utf8;
    g_utf8.store(utf8 ? 1 : 0, std::memory_order_relaxed);
    return utf8;
}

const char* cp_name()
{
    return Current().name.c_str();
}

bool cp_select(const char* charset)
{
    bool taken = false;
    Current() = PageOf(charset, &taken);
    codepage_detail::g_utf8.store(Current().utf8 ? 1 : 0, std::memory_order_relaxed);
    return taken;
}

char16_t cp_byte_to_wide(unsigned char byte)
{
    const Page& page = Current();
    if (page.utf8) {
        return byte < 0x80 ? byte : kReplacement;
    }
    return page.toWide[byte];
}

unsigned char cp_wide_to_byte(char16_t unit)
{
    if (unit < 0x80) {
        return static_cast<unsigned char>(unit);
    }
    const Page& page = Current();
    if (page.utf8) {
        return kUnmappable;
    }
    const auto at = std::lower_bound(page.toByte.begin(), page.toByte.end(),
                                     std::pair<char16_t, unsigned char>{unit, 0});
    return at != page.toByte.end() && at->first == unit ? at->second : kUnmappable;
}

void cp_to_wide_n(const char* text, int64_t n, char16_t* out)
{
    for (int64_t i = 0; i < n; ++i) {
        out[i] = cp_byte_to_wide(static_cast<unsigned char>(text[i]));
    }
}

void wide_to_cp_n(const char16_t* text, int64_t n, char* out)
{
    for (int64_t i = 0; i < n; ++i) {
        out[i] = static_cast<char>(cp_wide_to_byte(text[i]));
    }
}

char* wide_to_ansi_ndup(const char16_t* text, int64_t n)
{
    if (text == nullptr) {
        return nullptr;
    }
    n = text_length(text, n);
    const int64_t bytes = page_bytes(text, n);
    auto* out = static_cast<char*>(std::malloc(static_cast<size_t>(bytes) + 1));
    if (out != nullptr) {
        out[to_page(text, n, out, bytes)] = '\0';
    }
    return out;
}

char16_t* ansi_to_wide_ndup(const char* text, int64_t n)
{
    if (text == nullptr) {
        return nullptr;
    }
    n = text_length(text, n);
    const int64_t units = wide_units(text, n);
    auto* out = static_cast<char16_t*>(std::calloc(static_cast<size_t>(units) + 1, sizeof(char16_t)));
    if (out != nullptr) {
        out[to_wide(text, n, out, units)] = 0;
    }
    return out;
}

char* wide_to_ansi_dup(const char16_t* text)
{
    return wide_to_ansi_ndup(text, VNX_NTS);
}

int32_t ansi_to_wide_out(const char* text, char16_t* out, int64_t size, uint16_t* length)
{
    if (text == nullptr) {
        return -1;
    }
    const auto bytes = static_cast<int64_t>(std::strlen(text));
    const int64_t len = wide_units(text, bytes);
    store16(length, len * 2);
    if (out == nullptr) {
        return 0;
    }
    const int64_t room = size / 2;
    if (room >= len + 1) {
        out[to_wide(text, bytes, out, len)] = 0;
        return 0;
    }
    if (room <= 0) {
        return -1;
    }
    out[to_wide(text, bytes, out, room - 1)] = 0;
    return -1;
}

char16_t* ansi_to_wide_copy(char16_t* out, const char* text)
{
    if (out == nullptr || text == nullptr) {
        return out;
    }
    const auto len = static_cast<int64_t>(std::strlen(text));
    out[to_wide(text, len, out, len)] = 0;
    return out;
}

char16_t* ansi_to_wide_buf(char16_t* out, const char* text, int64_t size)
{
    if (out == nullptr || text == nullptr || size <= 0) {
        return out;
    }
    const auto len = static_cast<int64_t>(std::strlen(text));
    out[to_wide(text, len, out, size - 1)] = 0;
    return out;
}

char* wide_to_ansi_buf(char* out, const char16_t* text, int64_t size)
{
    if (out == nullptr || text == nullptr || size <= 0) {
        return out;
    }
    out[to_page(text, wide_strlen(text), out, size - 1)] = '\0';
    return out;
}

int32_t wide_copy_buf(const char16_t* src, char16_t* out, uint16_t size, uint16_t* length)
{
    if (src == nullptr || out == nullptr) {
        return -1;
    }
    const int64_t len = wide_strlen(src);
    if (size >= len + 1) {
        std::memcpy(out, src, static_cast<size_t>(len + 1) * sizeof(char16_t));
        store16(length, len);
        return 0;
    }
    if (size == 0) {
        return -1;
    }
    std::memcpy(out, src, size * sizeof(char16_t));
    out[size - 1] = 0;
    store16(length, size - 1);
    return -1;
}

int32_t wide_copy_out(const char16_t* src, char16_t* out, uint16_t size, uint16_t* length)
{
    if (src == nullptr) {
        return -1;
    }
    store16(length, wide_strlen(src));
    if (out == nullptr) {
        return 0;
    }
    return wide_copy_buf(src, out, size, nullptr);
}

char* ansi_to_utf8_buf(char* out, const char* text, int64_t size)
{
    if (out == nullptr || text == nullptr) {
        return out;
    }
    char16_t* wide = ansi_to_wide_ndup(text, VNX_NTS);
    if (wide == nullptr) {
        return out;
    }
    const int64_t units = wide_strlen(wide);
    const int64_t needed = utf16_to_utf8_span(wide, units, -1, nullptr).produced;
    if (size >= needed + 1) {
        out[utf16_to_utf8_span(wide, units, size, out).produced] = '\0';
    } else if (size > 0) {
        out[utf16_to_utf8_span(wide, units, size - 1, out).produced] = '\0';
    }
    std::free(wide);
    return out;
}
