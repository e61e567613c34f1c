// Whole-character conversion between UTF-8, UTF-16 and the code page (see
// textspan.h).

#include "util/textspan.h"

#include <algorithm>
#include <cstring>

#include "util/codepage.h"

namespace {

// Converts text one whole character at a time: a converter decodes a character with next_utf8 or
// next_utf16, works out its target units, stops if they exceed the room, writes them unless it is
// only measuring, then advances both counts together. Because the counts move as a pair, they mark
// a character boundary in source and target alike, and a caller can continue from there. The
// decoders take at least one unit even from malformed input, which is what makes the loops end.
constexpr char32_t kReplacement = 0xFFFD;

// One character at the start of a text: its code point and the source
// units it takes, at least one.
struct Decoded {
    char32_t code;
    int64_t length;
};

// Needs n of at least 1, since s[0] is read unchecked. E2 82 AC gathers 0x02, 0x82 and then
// U+20AC. E2 82 41 fails at the third byte and returns U+FFFD with length 2, so the 41 is decoded
// as the next character.
Decoded next_utf8(const unsigned char* s, int64_t n)
{
    const unsigned char b = s[0];
    if (b < 0x80) {
        return {b, 1};
    }
    int64_t need = 0;
    char32_t code = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms of values below 0x80.
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        code = b & 0x0F;
        low = b == 0xE0 ? 0xA0 : 0x80;   // no overlong form
        high = b == 0xED ? 0x9F : 0xBF;  // no surrogate
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        code = b & 0x07;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;  // nothing beyond U+10FFFF
    } else {
        return {kReplacement, 1};
    }
    for (int64_t i = 1; i <= need; ++i) {
        if (i >= n || s[i] < low || s[i] > high) {
            return {kReplacement, i};
        }
        code = (code << 6) | (s[i] & 0x3F);
        // Only the second byte has a narrowed range; later ones may be any continuation byte.
        low = 0x80;
        high = 0xBF;
    }
    return {code, need + 1};
}

// Goes through memcpy because base may be an odd address, where reading through a char16_t pointer
// is undefined. The index counts units, not bytes.
char16_t load_unit(const void* base, int64_t index)
{
    char16_t unit;
    std::memcpy(&unit, static_cast<const unsigned char*>(base) + 2 * index, sizeof unit);
    return unit;
}

void store_unit(void* base, int64_t index, char16_t unit)
{
    std::memcpy(static_cast<unsigned char*>(base) + 2 * index, &unit, sizeof unit);
}

Decoded next_utf16(const void* units, int64_t n)
{
    const char16_t u = load_unit(units, 0);
    if (u < 0xD800 || u > 0xDFFF) {
        return {u, 1};
    }
    if (u <= 0xDBFF && n > 1) {
        const char16_t v = load_unit(units, 1);
        if (v >= 0xDC00 && v <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            return {0x10000 + ((char32_t{u} - 0xD800) << 10) + (v - 0xDC00), 2};
        }
    }
    return {kReplacement, 1};
}

bool fits(int64_t room, int64_t produced, int64_t more)
{
    return room < 0 || produced + more <= room;
}

// The bytes below 0x80 from `from` on, up to `limit`, eight at a time
// where it can: the run every form copies as it is.
int64_t ascii_run(const unsigned char* s, int64_t from, int64_t limit)
{
    int64_t i = from;
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    for (uint64_t word = 0; i + 8 <= limit; i += 8) {
        std::memcpy(&word, s + i, sizeof word);
        // A high bit in any of the eight bytes ends the word loop, whatever the byte order. The
        // byte loop below then finds the exact position, and also handles a tail shorter than
        // eight bytes.
        if (word & kHighBits) {
            break;
        }
    }
    while (i < limit && s[i] < 0x80) {
        ++i;
    }
    return i - from;
}

}  // namespace

TextSpan utf8_to_utf16_span(const char* text, int64_t n, int64_t room, void* out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    TextSpan s{0, 0};
    while (s.consumed < n) {
        const Decoded d = next_utf8(in + s.consumed, n - s.consumed);
        const int64_t units = d.code >= 0x10000 ? 2 : 1;
        // Tested before anything is written or counted, so a pair that has room for only one unit
        // is left wholly unread.
        if (!fits(room, s.produced, units)) {
            break;
        }
        if (out != nullptr && units == 2) {
            // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower
            // ten, 0x200, give DE00.
            store_unit(out, s.produced, static_cast<char16_t>(0xD800 + ((d.code - 0x10000) >> 10)));
            store_unit(out, s.produced + 1, static_cast<char16_t>(0xDC00 + ((d.code - 0x10000) & 0x3FF)));
        } else if (out != nullptr) {
            store_unit(out, s.produced, static_cast<char16_t>(d.code));
        }
        s.consumed += d.length;
        s.produced += units;
    }
    return s;
}

TextSpan utf16_to_utf8_span(const void* units, int64_t n, int64_t room, char* out)
{
    TextSpan s{0, 0};
    while (s.consumed < n) {
        const Decoded d = next_utf16(static_cast<const unsigned char*>(units) + 2 * s.consumed,
                                     n - s.consumed);
        const char32_t c = d.code;
        const int64_t bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (!fits(room, s.produced, bytes)) {
            break;
        }
        if (out != nullptr) {
            auto* p = reinterpret_cast<unsigned char*>(out) + s.produced;
            if (bytes == 1) {
                p[0] = static_cast<unsigned char>(c);
            } else {
                static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
                // Fills from the last byte back, six bits each. U+20AC yields AC, then 82, and the
                // remaining 2 joins the lead E0 as E2.
                for (int64_t i = bytes - 1; i > 0; --i) {
                    p[i] = static_cast<unsigned char>(0x80 | ((c >> (6 * (bytes - 1 - i))) & 0x3F));
                }
                p[0] = static_cast<unsigned char>(kLead[bytes] | (c >> (6 * (bytes - 1))));
            }
        }
        s.consumed += d.length;
        s.produced += bytes;
    }
    return s;
}

int64_t ascii_prefix(const char* text, int64_t n)
{
    return ascii_run(reinterpret_cast<const unsigned char*>(text), 0, n);
}

TextSpan utf8_to_cp_span(const char* text, int64_t n, int64_t room, char* out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    TextSpan s{0, 0};
    while (s.consumed < n) {
        // ASCII is the same in both: copied a run at a time.
        const int64_t space = room < 0 ? n - s.consumed : std::min(n - s.consumed, room - s.produced);
        // The run is capped by the room left as well as by the source, so it needs no fits test of
        // its own.
        const int64_t run = ascii_run(in, s.consumed, s.consumed + space);
        if (run > 0) {
            if (out != nullptr) {
                // memmove because out may be text itself. Each character takes at least one source
                // byte and produces exactly one, so the write position never passes the read
                // position.
                std::memmove(out + s.produced, text + s.consumed, static_cast<size_t>(run));
            }
            s.consumed += run;
            s.produced += run;
            continue;
        }
        // An empty run means either a full target or a non-ASCII byte next; this test tells the
        // two apart.
        if (!fits(room, s.produced, 1)) {
            break;
        }
        const Decoded d = next_utf8(in + s.consumed, n - s.consumed);
        if (out != nullptr) {
            // Substituted before narrowing to 16 bits, since a plain cast would turn U+10041 into
            // the letter U+0041.
            const char16_t unit = d.code > 0xFFFF ? char16_t{kReplacement} : static_cast<char16_t>(d.code);
            out[s.produced] = static_cast<char>(cp_wide_to_byte(unit));
        }
        s.consumed += d.length;
        s.produced += 1;
    }
    return s;
}

bool utf8_fits_cp(const char* text, int64_t n)
{
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    for (int64_t at = ascii_run(in, 0, n); at < n; at += ascii_run(in, at, n)) {
        const Decoded d = next_utf8(in + at, n - at);
        // A real question mark is ASCII and was skipped by ascii_run, so '?' here can only mean
        // that the character has no byte.
        if (d.code > 0xFFFF || cp_wide_to_byte(static_cast<char16_t>(d.code)) == '?') {
            return false;
        }
        at += d.length;
    }
    return true;
}

// Useful before converting text that arrives in pieces: next_utf8 would read a cut sequence at the
// end as U+FFFD. This checks lengths only, not validity.
int64_t utf8_whole_prefix(const char* text, int64_t n)
{
    if (n <= 0) {
        return n;
    }
    // Back to the lead byte of the last character; keep it when it is whole.
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    int64_t start = n - 1;
    while (start > 0 && n - start < 4 && (s[start] & 0xC0) == 0x80) {
        --start;
    }
    const unsigned char lead = s[start];
    // For 61 E2 82 the walk stops at E2, which needs 3 bytes where 2 remain, so the result is 1. A
    // byte that cannot lead a sequence counts as one byte and is kept.
    const int64_t need = lead >= 0xF8 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return start + need <= n ? n : start;
}
