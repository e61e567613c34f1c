/*
 * Turns text into a printable scrambled form and back. The text functions convert to UTF-8 and
 * hand the bytes to ScrambleBytes, or take bytes from UnscrambleBytes and convert them to the
 * caller's encoding. Both directions run through XorStream, so the generator constants are part of
 * the stored format: changing one makes existing scrambled texts unreadable.
 */
#include "odbc/connect/scramble.h"

#include "util/codepage.h"
#include "util/utf8.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// The key stream's generator: state = (state * multiplier + increment) mod
// modulus, in 32-bit unsigned arithmetic.
constexpr uint32_t kSeed = 0x2F6B5A19u;
constexpr uint32_t kMultiplier = 1103515245u;
constexpr uint32_t kIncrement = 12345u;
constexpr uint32_t kModulus = 0x7FFFFFFFu;

struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};

std::string XorStream(std::string bytes)
{
    // The stream restarts from the seed on each call and does not depend on the data, so applying
    // the function twice gives the input back.
    uint32_t state = kSeed;
    for (char &c : bytes) {
        c = static_cast<char>(static_cast<unsigned char>(c) ^ (state & 0xFF));
        // The product and sum wrap at 32 bits before the remainder is taken; a wider type would
        // produce a different stream.
        state = (state * kMultiplier + kIncrement) % kModulus;
    }
    return bytes;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

std::string Utf8OfWide(std::u16string_view text)
{
    std::unique_ptr<char, FreeDeleter> s(wide_to_utf8_dup(text.data(), static_cast<int64_t>(text.size())));
    // The deleter matches the converter's C allocation. The copy stops at the first NUL, and a
    // null result becomes an empty string.
    return s ? std::string(s.get()) : std::string();
}

std::u16string WideOfUtf8(const std::string &utf8)
{
    std::unique_ptr<char16_t, FreeDeleter> w(
        utf8_to_wide_ndup(utf8.data(), static_cast<int64_t>(utf8.size())));
    return w ? std::u16string(w.get()) : std::u16string();
}

}  // namespace

std::string ScrambleBytes(std::string_view utf8)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const std::string key = XorStream(std::string(utf8));
    // The leading "1" is the marker UnscrambleBytes checks for. For example "A" is 0x41, XORed
    // with the seed's low byte 0x19 gives 0x58, so the result is "158".
    std::string out = "1";
    for (char c : key) {
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

std::optional<std::string> UnscrambleBytes(std::string_view scrambled)
{
    // A lone "1", which is what ScrambleBytes makes of an empty text, gives no value rather than
    // an empty string.
    if (scrambled.size() == 1 || scrambled.empty() || scrambled[0] != '1')
        return std::nullopt;
    std::string bytes;
    for (size_t i = 1; i + 1 < scrambled.size(); i += 2)
        bytes += static_cast<char>(HexValue(scrambled[i]) * 16 + HexValue(scrambled[i + 1]));
    return XorStream(std::move(bytes));
}

std::u16string ScrambleText(std::u16string_view text)
{
    const std::string s = ScrambleBytes(Utf8OfWide(text));
    // The scrambled text is only ASCII digits and letters, so widening char by char is exact.
    return std::u16string(s.begin(), s.end());
}

std::string ScrambleText(std::string_view text)
{
    // Going through UTF-16 to UTF-8 makes this form scramble the same bytes as the wide overload
    // does for the same text.
    std::unique_ptr<char16_t, FreeDeleter> w(
        ansi_to_wide_ndup(text.data(), static_cast<int64_t>(text.size())));
    return ScrambleBytes(w ? Utf8OfWide(w.get()) : std::string());
}

std::optional<std::string> UnscrambleText(std::string_view scrambled)
{
    auto bytes = UnscrambleBytes(scrambled);
    if (!bytes)
        return std::nullopt;
    const std::u16string wide = WideOfUtf8(*bytes);
    std::unique_ptr<char, FreeDeleter> narrow(
        wide_to_ansi_ndup(wide.c_str(), static_cast<int64_t>(wide.size())));
    // A failed conversion yields an empty string, so nullopt is left to mean that the input was
    // not in scrambled form.
    return narrow ? std::string(narrow.get()) : std::string();
}

std::optional<std::u16string> UnscrambleTextW(std::u16string_view scrambled)
{
    const std::string narrow(scrambled.begin(), scrambled.end());
    auto bytes = UnscrambleBytes(narrow);
    if (!bytes)
        return std::nullopt;
    return WideOfUtf8(*bytes);
}
