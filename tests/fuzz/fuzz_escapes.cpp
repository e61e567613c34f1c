// Fuzz target of the agent's statement translation: the ODBC escapes
// (_parse_sql) and the OR-chain rewrite that it applies.
//
// Each input is tried as a statement, as the body of an escape in both
// forms between fixed statement text, and as a quoted literal inside an
// escape.  Besides the sanitizers' checks, every try asserts what holds for
// any text:
//   - the output (or the message of a refused escape) is valid UTF-8 when
//     the input is;
//   - text outside escapes is kept byte for byte, with only the documented
//     changes (leading white space dropped, control characters outside
//     quotes made blanks or line feeds, ';' between statements followed by
//     a line feed, a final ';' dropped), and its markers (outside quotes
//     and comments) are counted;
//   - the text before and after an escape is kept as it stands;
//   - a quoted literal inside an escape is kept as it stands;
//   - a translation holds no escape: translated again it stays the same
//     but for white space;
//   - the markers counted are those of the translation (or of a procedure
//     call's arguments), and an OR-chain rewrite keeps them in number.
#include "invariant.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/sql/escapes.h"
#include "drv_ingii/sql/orchain.h"
#include "shared/record_helpers.h"
#include "util/log.h"
#include "util/strutil.h"
#include "util/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

using fuzz::Require;

bool ValidUtf8(std::string_view s)
{
    return utf8_valid(s.data(), static_cast<int64_t>(s.size()), false);
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

struct Result {
    bool ok = false;
    std::string text;  // the translation, or the message of the refusal
    uint16_t markers = 0;
    uint16_t flags = 0;
};

Result Parse(std::string_view sql)
{
    const std::string text(sql);
    ParsedSql rec{};
    ErrorList errors;
    Result r;
    r.ok = _parse_sql(&rec, text.c_str(), &errors) == 0;
    if (r.ok) {
        r.text = rec.translatedText;
        r.markers = rec.markerCount;
        r.flags = rec.flags;
    } else if (errors.first) {
        r.text = errors.first->text;
    }
    ParsedSqlFree(&rec);
    ErrClear(&errors);
    return r;
}

char WithoutControl(char c)
{
    if (static_cast<unsigned char>(c) >= 0x20)
        return c;
    return c == '\r' || c == '\n' ? '\n' : ' ';
}

// The translation of a text without escapes, as the scanner defines it for
// the text outside them, and its marker count.
std::string PlainTranslation(std::string_view s, uint16_t &markers)
{
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    std::string out;
    char quote = 0;
    markers = 0;
    while (i < s.size()) {
        if (!quote && (s.substr(i).starts_with("--") || s.substr(i).starts_with("/*"))) {
            // A comment, kept but for its control characters.
            std::size_t end = s.size();
            if (s[i] == '-') {
                end = std::min(s.find('\r', i), s.find('\n', i));
            } else {
                int depth = 0;
                for (std::size_t k = i; k + 1 < s.size() && end == s.size();) {
                    const std::string_view two = s.substr(k, 2);
                    depth += two == "/*" ? 1 : two == "*/" ? -1 : 0;
                    k += two == "/*" || two == "*/" ? 2 : 1;
                    end = depth == 0 ? k : end;
                }
            }
            end = std::min(end, s.size());
            for (; i < end; ++i)
                out += WithoutControl(s[i]);
            continue;
        }
        const char c = s[i++];
        if (quote) {
            out += c;
            if (c == quote)
                quote = 0;  // a doubled quote closes and opens again
        } else if (c == '\'' || c == '"') {
            out += c;
            quote = c;
        } else if (c == ';') {
            while (i < s.size() && IsSpace(s[i]))
                ++i;
            if (i < s.size())
                out += ";\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += WithoutControl(c);
        } else {
            out += c;
            markers += c == '?';
        }
    }
    return out;
}

// The markers of a text without escapes: outside quotes and comments.
uint16_t MarkersOf(std::string_view s)
{
    uint16_t markers = 0;
    PlainTranslation(s, markers);
    return markers;
}

// What holds for every translation: valid UTF-8 from valid UTF-8, and the
// markers counted are those of the text (the arguments of a procedure call
// excepted, which reach the procedure as the statement's parameters).
void CheckAny(const Result &r, bool utf8, std::string_view input)
{
    if (utf8)
        Require(ValidUtf8(r.text), r.ok ? "translation is not UTF-8" : "message is not UTF-8", input, r.text);
    if (r.ok && !(r.flags & kParsedProcCall))
        Require(r.markers == MarkersOf(r.text), "markers lost or added", input,
                r.text);
}

// The text without white space and without the ';' at its end.
std::string Squeezed(std::string_view s)
{
    std::string out;
    for (const char c : s) {
        if (!IsSpace(c))
            out += c;
    }
    while (!out.empty() && out.back() == ';')
        out.pop_back();
    return out;
}

// A translation holds no escape, so translating it again changes nothing
// but white space and final ';' (a control character after a ';' became a
// blank that a second translation drops with the white space there; of
// ";;" at the end one ';' stays and goes the second time).
void CheckTranslatedOnce(const Result &r, std::string_view input)
{
    if (!r.ok || r.text.find('{') != std::string::npos || r.text.find("--*(") != std::string::npos)
        return;
    const Result again = Parse(r.text);
    Require(again.ok && Squeezed(again.text) == Squeezed(r.text), "a translation translated again changed",
            input, again.text);
}

void CheckStatement(std::string_view input, bool utf8)
{
    const Result r = Parse(input);
    CheckAny(r, utf8, input);
    CheckTranslatedOnce(r, input);
    if (input.find('{') != std::string_view::npos || input.find("--*(") != std::string_view::npos)
        return;
    Require(r.ok, "text without escapes refused", input, r.text);
    uint16_t markers = 0;
    std::string expected = PlainTranslation(input, markers);
    Require(r.markers == markers, "markers miscounted", input, r.text);
    if (markers > 10 && keyword_match("SELECT", expected.c_str())) {
        if (char *rewritten = _or_chain_to_union(expected.c_str())) {
            expected = rewritten;
            std::free(rewritten);
        }
    }
    Require(r.text == expected, "text outside escapes changed", input, r.text);
}

// The input as the body of an escape: what surrounds it stays.
void CheckFramed(std::string_view input, bool utf8, std::string_view open, std::string_view close)
{
    static constexpr std::string_view kBefore = "select a1, ";
    static constexpr std::string_view kAfter = " from t1 where b = 1";
    std::string text(kBefore);
    text.append(open).append(input).append(close).append(kAfter);
    const Result r = Parse(text);
    CheckAny(r, utf8, text);
    CheckTranslatedOnce(r, text);
    if (!r.ok)
        return;
    Require(r.text.starts_with(kBefore), "text before an escape changed", text, r.text);
    Require(r.text.ends_with(kAfter), "text after an escape changed", text, r.text);
}

// The input as a literal inside escapes: it reaches the output whole.
void CheckQuoted(std::string_view input, char quote)
{
    if (input.find(quote) != std::string_view::npos)
        return;
    const std::string literal = quote + std::string(input) + quote;
    struct Case {
        std::string_view before, after, outBefore, outAfter;
    };
    static constexpr Case kCases[] = {
        {"{fn ucase(", ")}", " uppercase(", ")"},
        {"{oj a LEFT OUTER JOIN b ON a.s = ", "}", " (a LEFT JOIN b ON a.s = ", ") "},
        {"--*(vendor(x),product(y),fn concat(a, ", ")--*)", " concat(a, ", ")"},
    };
    for (const Case &c : kCases) {
        const std::string text = std::string(c.before) + literal + std::string(c.after);
        const Result r = Parse(text);
        Require(r.ok, "escape with a literal refused", text, r.text);
        Require(r.text == std::string(c.outBefore) + literal + std::string(c.outAfter), "literal in an escape changed",
                text, r.text);
    }
}

void CheckOrChain(std::string_view input)
{
    const std::string text(input);
    char *rewritten = _or_chain_to_union(text.c_str());
    if (!rewritten)
        return;
    const std::string out = rewritten;
    std::free(rewritten);
    Require(MarkersOf(out) == MarkersOf(text), "rewrite changed the markers", text, out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The translator logs every refused escape; the lines are formatted
    // and dropped.
    log_open_null(nullptr, nullptr, nullptr, LOG_LEVEL_DEBUG, LOG_ALL_CATEGORIES, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Statements are C strings: the text ends at the first NUL.
    std::string_view input(reinterpret_cast<const char *>(data), size);
    input = input.substr(0, input.find('\0'));
    const bool utf8 = ValidUtf8(input);
    CheckStatement(input, utf8);
    CheckFramed(input, utf8, "{", "}");
    CheckFramed(input, utf8, "--*(", "--*)");
    CheckQuoted(input, '\'');
    CheckQuoted(input, '"');
    CheckOrChain(input);
    return 0;
}
