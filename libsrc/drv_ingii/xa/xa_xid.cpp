// XIDs and their text form.

#include "drv_ingii/xa/xa.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

// Converts XIDs to and from colon-separated text and tests them for null, equality and usability.
// Both directions share one layout: the format identifier in hex, two decimal lengths, then the
// data in 32-bit hex words, high byte first. XidParse peels fields off with NextField and reads
// them with Number.
constexpr long kMaxPart = 64;

// The next ':'-ended field of the text; false when there is no ':'.
bool NextField(std::string_view &text, std::string_view &field)
{
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    field = text.substr(0, colon);
    text.remove_prefix(colon + 1);
    return true;
}

// Succeeds only if the whole field is a number in the base: "12x", an empty field or a value too
// big for T all fail.
template <typename T>
bool Number(std::string_view text, int base, T &out)
{
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool XidIsNull(const XID *x) { return !x || x->formatID == -1; }

void XidClear(XID *x)
{
    std::memset(x, 0, sizeof *x);
    // Zero is a usable format identifier, so the zeroed structure still needs -1 to count as null.
    x->formatID = -1;
}

bool XidEqual(const XID *a, const XID *b)
{
    if (!a || !b || a->formatID != b->formatID || a->gtrid_length != b->gtrid_length ||
        a->bqual_length != b->bqual_length)
        return false;
    const long n = a->gtrid_length + a->bqual_length;
    return n >= 0 && n <= kXidDataSize && std::memcmp(a->data, b->data, static_cast<size_t>(n)) == 0;
}

bool XidUsable(const XID &x)
{
    // The upper bound matches the eight hex digits XidFormat writes; a larger identifier would
    // lose its high bits there.
    return x.formatID >= 0 && x.formatID <= 0xFFFFFFFFL && x.gtrid_length >= 1 && x.gtrid_length <= kMaxPart &&
           x.bqual_length >= 0 && x.bqual_length <= kMaxPart;
}

std::string XidFormat(const XID &x)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "'%08X:%ld:%ld:", static_cast<unsigned>(x.formatID & 0xFFFFFFFFL),
                  x.gtrid_length, x.bqual_length);
    std::string text = buf;
    // Lengths 5 and 2 give (7 + 3) / 4 = 2 words, so one byte past the data is written as padding.
    const long words = (x.gtrid_length + x.bqual_length + 3) / 4;
    for (long w = 0; w < words && (w + 1) * 4 <= kXidDataSize; ++w) {
        const auto *p = reinterpret_cast<const unsigned char *>(x.data) + w * 4;
        std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X:", p[0], p[1], p[2], p[3]);
        text += buf;
    }
    text += "XA:0:7:EX'";
    return text;
}

// The text starts at the identifier, without XidFormat's opening quote; what follows the last data
// word is ignored. formatID is set last, so a failure leaves a null XID.
bool XidParse(std::string_view text, XID *out)
{
    XidClear(out);
    std::string_view field;
    uint32_t formatId = 0;
    long gl = 0, bl = 0;
    if (!NextField(text, field) || field.size() > 8 || !Number(field, 16, formatId))
        return false;
    if (!NextField(text, field) || !Number(field, 10, gl) || gl < 1 || gl > kMaxPart)
        return false;
    if (!NextField(text, field) || !Number(field, 10, bl) || bl < 0 || bl > kMaxPart)
        return false;
    const long words = (gl + bl + 3) / 4;
    for (long w = 0; w < words; ++w) {
        uint32_t v = 0;
        if (!NextField(text, field) || field.size() != 8 || !Number(field, 16, v))
            return false;
        for (int i = 0; i < 4; ++i)
            out->data[w * 4 + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    }
    // The format identifier's 32 bits, as the transaction manager gave them.
    out->formatID = static_cast<long>(formatId);
    out->gtrid_length = gl;
    out->bqual_length = bl;
    return true;
}
