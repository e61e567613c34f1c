// UTF-16 / UTF-8 conversion and case mapping (see utf8.h).
//
// The copying forms measure first and allocate exactly what they need, so one
// pass measures and one pass converts; nothing grows a buffer.  Negative
// counts and room sizes are taken as 0.

#include "util/utf8.h"

#include <cstdlib>
#include <limits>

namespace {

// Converts in both directions by measuring the source and then converting it with the same
// decoding helper, so the measured count is exactly what the second pass produces. UTF-16 input
// passes through wide_char and encode, UTF-8 input through decode and put_units. The duplicating
// and buffer-filling functions are layers over wide_to_utf8_n, utf8_to_wide_n and
// utf8_to_wide_counted, adding allocation, termination and the return code. Case mapping decodes
// the text into a temporary UTF-16 copy, maps it unit by unit and encodes it back over the
// caller's buffer. A change to where decoding stops must therefore hold for measuring and
// converting alike.
constexpr int64_t kUnbounded = std::numeric_limits<int64_t>::max();

constexpr char32_t kReplacement = 0xFFFD;

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The character that starts at w[i]: a surrogate pair (when its second
// unit is within the n units) is one, a lone surrogate is U+FFFD.
struct WideChar {
    char32_t cp;
    int units;
};
// The caller guarantees i < n. The bound on i + 1 keeps a high surrogate in the last place from
// reading past the count; it then becomes U+FFFD, which takes one unit here and three bytes in
// UTF-8.
WideChar wide_char(const char16_t* w, int64_t i, int64_t n)
{
    const char16_t u = w[i];
    if (is_high(u) && i + 1 < n && is_low(w[i + 1]))
        return {0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (w[i + 1] - 0xDC00), 2};
    if (is_high(u) || is_low(u))
        return {kReplacement, 1};
    return {u, 1};
}

// Must agree with encode for every code point: the measuring pass adds up these lengths, and the
// room test relies on them before encode writes unchecked.
int encoded_length(char32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Checks no room, so the caller must have tested encoded_length first. U+20AC becomes E2 82 AC: 2
// from the top bits, then 0x02 and 0x2C from the two groups of six.
int encode(char32_t cp, char* out)
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

bool is_continuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// When ok is false the length is 0, so a loop must test ok before advancing or it would stay on
// the same byte.
struct Decoded {
    bool ok;
    char32_t cp;
    int length;
};

// Decodes the sequence at p, of which avail bytes may be read.  A sequence
// that would run past avail, an invalid lead byte and a bad continuation byte
// all fail.  A NUL is never a continuation byte, so a NUL-terminated text is
// never read past its terminator.
Decoded decode(const char* p, int64_t avail)
{
    const auto b = static_cast<unsigned char>(p[0]);
    int length;
    char32_t value;
    if (b < 0x80) {
        return {true, b, 1};
    } else if ((b & 0xE0) == 0xC0) {
        length = 2;
        value = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3;
        value = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4;
        value = b & 0x07;
    } else {
        return {false, 0, 0};
    }
    // Tested before the continuation bytes are read, so a counted text is not read past its end.
    if (length > avail) {
        return {false, 0, 0};
    }
    for (int k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(p[k]);
        if (!is_continuation(c)) {
            return {false, 0, 0};
        }
        value = (value << 6) | (c & 0x3F);
    }
    // Beyond Unicode, and encoded surrogates, stand for U+FFFD.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        value = kReplacement;
    return {true, value, length};
}

// UTF-16 units of a code point, and the units themselves.
int units_of(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }
// Writes units_of(cp) units without a bounds check. U+1F600 less 0x10000 is 0xF600, which splits
// into D83D and DE00.
void put_units(char32_t cp, char16_t* out)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
        out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out[0] = static_cast<char16_t>(cp);
    }
}

// A null target means that the caller does not want the count.
void store16(uint16_t* target, int64_t value)
{
    if (target != nullptr) {
        *target = static_cast<uint16_t>(value);
    }
}

// One unit more than count, and zero-filled, so a text of up to count units is terminated without
// a further store. Returns null when memory runs out.
char16_t* alloc_units(int64_t count)
{
    return static_cast<char16_t*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(char16_t)));
}

// Works on a separate UTF-16 copy, because a mapped character may need a different number of bytes
// than the original and could otherwise overwrite text not yet read.
char* map_in_place(char* s, int64_t size, char16_t (*map)(char16_t))
{
    if (s == nullptr || size <= 0) {
        return s;
    }
    char16_t* w = utf8_to_wide_dup(s);
    if (w == nullptr) {
        return s;
    }
    for (char16_t* p = w; *p != 0; ++p) {
        *p = map(*p);
    }
    // One byte is held back for the terminator. With size 4, at most 3 bytes are written, and
    // s[written] stays inside the buffer.
    const int64_t written = wide_to_utf8_bytes(w, s, size - 1);
    s[written] = '\0';
    std::free(w);
    return s;
}

}  // namespace

// --- measuring --------------------------------------------------------------

int64_t wide_utf8_length(const char16_t* w, int64_t n)
{
    if (w == nullptr) {
        return 0;
    }
    if (n == VNX_NTS) {
        n = wide_strlen(w);
    }
    int64_t bytes = 0;
    for (int64_t i = 0; i < n;) {
        // A run of ASCII is a byte a unit.
        const int64_t start = i;
        // Also takes NUL units, so in a counted text each adds one byte.
        while (i < n && w[i] < 0x80)
            ++i;
        bytes += i - start;
        if (i == n)
            break;
        const WideChar c = wide_char(w, i, n);
        bytes += encoded_length(c.cp);
        i += c.units;
    }
    return bytes;
}

int64_t utf8_utf16_length(const char* s, int64_t n)
{
    if (s == nullptr) {
        return 0;
    }
    // A NUL-terminated text has no known end, so the limit is effectively infinite and the loop
    // relies on finding the terminator.
    const int64_t avail = n == VNX_NTS ? kUnbounded : n;
    int64_t units = 0;
    for (int64_t pos = 0; pos < avail;) {
        // A run of ASCII (most names and texts) is one unit a byte.
        const int64_t start = pos;
        if (n == VNX_NTS) {
            // Subtracting 1 wraps NUL to 0xFF, so one comparison stops at both the terminator and
            // bytes from 0x80 on; 0x01 to 0x7F become 0x00 to 0x7E and pass.
            while (static_cast<unsigned char>(s[pos] - 1) < 0x7F)
                ++pos;
            if (s[pos] == '\0')
                return units + (pos - start);
        } else {
            while (pos < avail && static_cast<unsigned char>(s[pos]) < 0x80)
                ++pos;
            if (pos == avail)
                return units + (pos - start);
        }
        units += pos - start;
        const Decoded d = decode(s + pos, avail - pos);
        // What was counted so far is still returned. The converters stop at the same byte, so the
        // count matches their output.
        if (!d.ok) {
            break;
        }
        units += units_of(d.cp);
        pos += d.length;
    }
    return units;
}

// Stricter than decode, which accepts overlong forms and replaces surrogates. NUL bytes count as
// ordinary ASCII, and an n of 0 or less gives true.
bool utf8_valid(const char* s, int64_t n, bool bmp_only)
{
    for (int64_t i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(s[i]);
        int64_t length = 0;
        uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if ((b & 0xE0) == 0xC0) {
            length = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0 && !bmp_only) {
            // With bmp_only a four-byte lead falls through to the rejection below, without its
            // sequence being examined.
            length = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + length > n) {
            return false;
        }
        for (int64_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if (!is_continuation(c)) {
                return false;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // Smallest code point that needs each length, indexed by that length. E0 80 80 decodes to
        // 0, below the 0x800 of a three-byte form, and is refused as overlong.
        constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kSmallest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

int64_t utf8_whole_prefix(const char* s, int64_t n, int64_t limit)
{
    if (n <= limit) {
        return n;
    }
    int64_t cut = limit < 0 ? 0 : limit;
    // Here cut is below n, so s[cut] is readable. It is the first byte left out: if it continues a
    // character, the cut lies inside one. For 61 C3 A9 and limit 2, s[2] is A9, so cut moves to 1
    // and the C3 goes too.
    while (cut > 0 && is_continuation(static_cast<unsigned char>(s[cut]))) {
        --cut;
    }
    return cut;
}

int64_t utf8_char_count(const char* s, int64_t n)
{
    // The first byte is read before n is looked at, so s must point to a readable byte even for a
    // count of 0.
    if (s[0] == '\0') {
        return 0;
    }
    int64_t chars = 0;
    if (n == VNX_NTS) {
        for (; *s != '\0'; ++s) {
            // Each character has exactly one byte that is not a continuation byte, so counting
            // those counts the characters without decoding.
            chars += is_continuation(static_cast<unsigned char>(*s)) ? 0 : 1;
        }
        return chars;
    }
    int64_t i = 0;
    while (i < n) {
        ++chars;
        ++i;
        // Skips the rest of the character just counted, stopping at n, so a sequence cut by the
        // count still counts as one.
        while (i < n && is_continuation(static_cast<unsigned char>(s[i]))) {
            ++i;
        }
    }
    return chars;
}

// Counts units, not characters, so a surrogate pair adds 2. w must not be null; the callers here
// check first.
int64_t wide_strlen(const char16_t* w)
{
    int64_t n = 0;
    while (w[n] != 0) {
        ++n;
    }
    return n;
}

// --- UTF-16 to UTF-8 --------------------------------------------------------

int64_t wide_to_utf8_bytes(const char16_t* w, char* out, int64_t room)
{
    if (w == nullptr) {
        return 0;
    }
    return wide_to_utf8_n(w, out, wide_strlen(w), room, nullptr);
}

int64_t wide_to_utf8_n(const char16_t* w, char* out, int64_t n, int64_t room, uint16_t* consumed)
{
    if (w == nullptr) {
        return 0;
    }
    // An ASCII run converts unit for unit (statement texts mostly are one).
    const int64_t run = n < room ? n : room;
    int64_t i = 0;
    // Bounding the run by both n and room lets this loop do without a separate fit test. Each unit
    // gives one byte, so i serves both as read and write position.
    for (; i < run && w[i] < 0x80; ++i) {
        out[i] = static_cast<char>(w[i]);
    }
    int64_t written = i;
    while (i < n) {
        const WideChar c = wide_char(w, i, n);
        // Both the bytes and the units stay at the last whole character: with 2 bytes left, U+20AC
        // needs 3 and is not begun.
        if (written + encoded_length(c.cp) > room) {
            break;
        }
        written += encode(c.cp, out + written);
        i += c.units;
    }
    store16(consumed, i);
    return written;
}

char* wide_to_utf8_strdup(const char16_t* w)
{
    if (w == nullptr) {
        return nullptr;
    }
    const int64_t size = wide_utf8_length(w, VNX_NTS);
    auto* out = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (out == nullptr) {
        return nullptr;
    }
    // The return value is the index just past the text, and the extra byte allocated above holds
    // the terminator.
    out[wide_to_utf8_bytes(w, out, size)] = '\0';
    return out;
}

char* wide_to_utf8_dup(const char16_t* w, int64_t n)
{
    if (n == VNX_NTS) {
        return wide_to_utf8_strdup(w);
    }
    if (w == nullptr) {
        return nullptr;
    }
    // Other negative counts become an empty string rather than reaching the allocation.
    if (n < 0) {
        n = 0;
    }
    const int64_t size = wide_utf8_length(w, n);
    auto* out = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (out == nullptr) {
        return nullptr;
    }
    out[wide_to_utf8_n(w, out, n, size, nullptr)] = '\0';
    return out;
}

int32_t wide_to_utf8_copy(const char16_t* w, char* out, int64_t size, uint16_t* length)
{
    if (w == nullptr || out == nullptr) {
        return -1;
    }
    const int64_t needed = wide_utf8_length(w, VNX_NTS);
    // The unit of room beyond needed is for the terminator. Text of 5 bytes fits a size of 6; a
    // size of 5 takes the truncating path below and returns -1.
    if (size >= needed + 1) {
        const int64_t written = wide_to_utf8_bytes(w, out, needed);
        out[written] = '\0';
        store16(length, written);
        return 0;
    }
    if (size <= 0) {
        return -1;
    }
    const int64_t written = wide_to_utf8_bytes(w, out, size - 1);
    out[written] = '\0';
    // On truncation this is the length actually stored, not the length the whole text needs;
    // utf8_to_wide_out reports the latter.
    store16(length, written);
    return -1;
}

// --- UTF-8 to UTF-16 --------------------------------------------------------

int64_t utf8_to_wide_n(const char* s, char16_t* out, int64_t max)
{
    if (s == nullptr) {
        return 0;
    }
    int64_t units = 0;
    // Once max units are out no character fits.
    while (units < max) {
        const auto c = static_cast<unsigned char>(*s);
        if (static_cast<unsigned char>(c - 1) < 0x7F) {  // ASCII other than the terminator
            out[units++] = c;
            ++s;
            continue;
        }
        if (c == 0) {
            break;
        }
        // The unbounded avail relies on the terminator: a sequence cut short by the NUL fails at
        // that NUL, so nothing after it is read.
        const Decoded d = decode(s, kUnbounded);
        // A character that needs a pair is left out when only one unit remains, so the result can
        // be one unit shorter than max.
        if (!d.ok || units + units_of(d.cp) > max) {
            break;
        }
        put_units(d.cp, out + units);
        units += units_of(d.cp);
        s += d.length;
    }
    return units;
}

int64_t utf8_to_ucs2_n(const char* s, char16_t* out, int64_t max)
{
    return utf8_to_wide_n(s, out, max);
}

int64_t utf8_to_wide_counted(const char* s, char16_t* out, int64_t n, int64_t max, uint16_t* consumed)
{
    if (s == nullptr) {
        return 0;
    }
    int64_t units = 0;
    int64_t pos = 0;
    while (pos < n) {
        // Passing the bytes left makes a sequence cut by n fail, so consumed then points at its
        // lead byte and the caller can complete it with more input.
        const Decoded d = decode(s + pos, n - pos);
        if (!d.ok || units + units_of(d.cp) > max) {
            break;
        }
        put_units(d.cp, out + units);
        units += units_of(d.cp);
        pos += d.length;
    }
    store16(consumed, pos);
    return units;
}

char16_t* utf8_to_wide_dup(const char* s)
{
    if (s == nullptr) {
        return nullptr;
    }
    // Decoding stops for good at the first invalid sequence, so count covers only the text before
    // it.
    const int64_t count = utf8_utf16_length(s, VNX_NTS);
    char16_t* out = alloc_units(count);
    if (out != nullptr) {
        utf8_to_wide_n(s, out, count);  // zero-filled: terminated wherever decoding stops
    }
    return out;
}

char16_t* utf8_to_wide_ndup(const char* s, int64_t n)
{
    if (n == VNX_NTS) {
        return utf8_to_wide_dup(s);
    }
    if (s == nullptr) {
        return nullptr;
    }
    // A negative n measures as 0 and also skips the conversion loop, which leaves an allocated
    // empty string.
    const int64_t count = utf8_utf16_length(s, n < 0 ? 0 : n);
    char16_t* out = alloc_units(count);
    if (out != nullptr) {
        utf8_to_wide_counted(s, out, n, count, nullptr);
    }
    return out;
}

int32_t utf8_to_wide_buf(const char* s, char16_t* out, int64_t size, uint16_t* length)
{
    if (s == nullptr || out == nullptr) {
        return -1;
    }
    const int64_t count = utf8_utf16_length(s, VNX_NTS);
    // count excludes the terminator. For a text of 3 units, size 4 succeeds, while size 3 stores
    // at most 2 units plus the terminator and returns -1.
    if (size >= count + 1) {
        const int64_t units = utf8_to_wide_n(s, out, count);
        out[units] = 0;
        store16(length, units);
        return 0;
    }
    if (size <= 0) {
        return -1;
    }
    const int64_t units = utf8_to_wide_n(s, out, size - 1);
    out[units] = 0;
    store16(length, units);
    return -1;
}

// Asks for the length with a null out, or fills the buffer as well. Unlike utf8_to_wide_buf, the
// stored length does not change when the text is truncated.
int32_t utf8_to_wide_out(const char* s, char16_t* out, int64_t size, uint16_t* length)
{
    if (s == nullptr) {
        return -1;
    }
    const int64_t count = utf8_utf16_length(s, VNX_NTS);
    store16(length, count);
    if (out == nullptr) {
        return 0;
    }
    if (size >= count + 1) {
        out[utf8_to_wide_n(s, out, count)] = 0;
        return 0;
    }
    if (size <= 0) {
        // There is no room even for a terminator, so out is left untouched, though the length has
        // already been stored.
        return -1;
    }
    out[utf8_to_wide_n(s, out, size - 1)] = 0;
    return -1;
}

char16_t* utf8_to_wide_copy(char16_t* out, const char* s, int64_t size)
{
    if (out == nullptr || s == nullptr || size <= 0) {
        return out;
    }
    const int64_t count = utf8_utf16_length(s, VNX_NTS);
    // Either the whole text or one unit less than the buffer, which leaves the terminator a place
    // in both cases.
    const int64_t max = size >= count + 1 ? count : size - 1;
    out[utf8_to_wide_n(s, out, max)] = 0;
    return out;
}

char16_t* utf8_to_wide_strcpy(char16_t* out, const char* s)
{
    if (out == nullptr || s == nullptr) {
        return out;
    }
    out[utf8_to_wide_n(s, out, kUnbounded)] = 0;
    return out;
}

// --- case mapping -----------------------------------------------------------

int32_t case_delta_find(const uint32_t* table, int32_t n, uint32_t c)
{
    // Binary search that relies on the table being sorted by the low 18 bits. An n of 0 makes high
    // -1, so the loop is skipped and the delta is 0.
    int32_t low = 0;
    int32_t high = n - 1;
    while (low <= high) {
        const int32_t middle = low + (high - low) / 2;
        const uint32_t entry = table[middle];
        // The masks split the packed entry: 0x80800061 would be code point 0x61, magnitude 32,
        // negative, so a delta of -32 that takes 'a' to 'A'.
        const uint32_t code_point = entry & 0x3FFFF;
        if (code_point == c) {
            const auto magnitude = static_cast<int32_t>((entry >> 18) & 0x1FFF);
            const bool negative = (entry & 0x80000000u) != 0;
            // Negative zero would be meaningless as a delta, so it serves as the mark for an entry
            // too large to pack. U+212A maps to U+006B, 8383 lower, while 13 bits reach only 8191.
            if (negative && magnitude == 0) {
                for (const CaseWideDelta& wide : case_wide_deltas) {
                    if (wide.code_point == c) {
                        return wide.delta;
                    }
                }
                return 0;
            }
            return negative ? -magnitude : magnitude;
        }
        if (c < code_point) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return 0;
}

// A unit without an entry has delta 0 and comes back unchanged. Since c has 16 bits, an entry
// above U+FFFF can never match here.
char16_t wide_toupper(char16_t c)
{
    return static_cast<char16_t>(c + case_delta_find(case_upper_table, CASE_UPPER_COUNT, c));
}

char16_t wide_tolower(char16_t c)
{
    return static_cast<char16_t>(c + case_delta_find(case_lower_table, CASE_LOWER_COUNT, c));
}

// Growth is limited by size, not by the old text length, so size must be the full buffer capacity
// including the terminator.
char* utf8_strupr(char* s, int64_t size)
{
    return map_in_place(s, size, wide_toupper);
}

char* utf8_strlwr(char* s, int64_t size)
{
    return map_in_place(s, size, wide_tolower);
}
