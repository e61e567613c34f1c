/*
 * Converts test text between UTF-8, UTF-16 and the ANSI driver's narrow text, with UTF-16 as the
 * step between UTF-8 and Windows-1252. ToCp1252 goes in through Utf16, and FromCp1252 comes out
 * through Utf8. ToNarrow and FromNarrow pass bytes through or convert them by the answer of
 * NarrowIsUtf8, which is worked out once per process.
 */
#include "harness/text_codec.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdint>
#include <cstring>

namespace vnxtest {

namespace {

// Windows-1252 at 0x80..0x9F; the rest of the page is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// The lead byte gives the sequence length and the top bits, and each following byte adds six more.
// E2 82 AC gives 0x2, then 0x82, then 0x20AC. A byte that leads no sequence stands for its own
// value.
std::u16string Utf16(const std::string &s)
{
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        char32_t cp = c;
        std::size_t n = 1;
        if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        }
        // The second bound stops a sequence cut off by the end of the string from reading past it.
        for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Utf8(const char16_t *w, std::size_t units)
{
    std::string out;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t cp = w[i];
        // A high half in the last place has no partner to read and is encoded alone in three
        // bytes.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[++i] - 0xDC00);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string ToCp1252(const std::string &utf8)
{
    std::string out;
    for (char16_t u : Utf16(utf8)) {
        char c = '?';
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            c = static_cast<char>(u);
        } else {
            // U+20AC is entry 0 and so becomes 0x80.
            for (int i = 0; i < 32; ++i)
                if (kCp1252High[i] == u)
                    c = static_cast<char>(0x80 + i);
        }
        out += c;
    }
    return out;
}

std::string FromCp1252(const std::string &bytes)
{
    std::u16string w;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        w += b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
    }
    return Utf8(w);
}

bool NarrowIsUtf8()
{
    // The answer is kept for the process, so later changes to the environment have no effect. When
    // newlocale fails it is false, which means Windows-1252.
    static const bool utf8 = [] {
        bool yes = false;
        if (const locale_t own = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
            yes = std::strcmp(nl_langinfo_l(CODESET, own), "UTF-8") == 0;
            freelocale(own);
        }
        return yes;
    }();
    return utf8;
}

std::string ToNarrow(const std::string &utf8) { return NarrowIsUtf8() ? utf8 : ToCp1252(utf8); }

std::string FromNarrow(const std::string &bytes) { return NarrowIsUtf8() ? bytes : FromCp1252(bytes); }

}  // namespace vnxtest
