// The escape translator: one left-to-right scan with a bracket stack.
//
// At depth 0 the scanner copies the statement, tracking quoted strings (in
// escapes too, so that a brace in a literal is text) and comments (whose
// text is nothing but text) and counting markers;
// an escape's body ("{...}" or "--*(...--*)") is collected whole and then
// translated on its own: first the body itself is scanned
// (so nested escapes are translated first and their markers counted), then
// the result is rewritten by the escape's keyword.  The state shared by the
// nested scans of one statement (marker count, flags, the first failure)
// lives in one `Translation`, so nothing survives the call.

#include "drv_ingii/sql/escapes.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/env.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/sql/escape_tables.h"
#include "drv_ingii/sql/orchain.h"
#include "shared/outstr.h"
#include "shared/record_helpers.h"
#include "util/log.h"
#include "util/datetime.h"
#include "util/strutil.h"
#include "util/utf8.h"

#include <array>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Escapes longer than this (in bytes) are cut in the messages that name them.
constexpr int64_t kMessageEscapeBytes = 200;

struct Translation {
    uint16_t markers = 0;
    uint16_t flags = 0;
    uint16_t calls = 0;  // procedure call escapes translated
    bool failed = false;
    uint32_t code = kAgSyntax;  // of the first failure
    std::string message;        // of the first failure
};

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view SkipSpace(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    return s.substr(i);
}

std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Control characters reach the DBMS as blanks, line ends as line feeds.
char WithoutControl(char c)
{
    if (static_cast<unsigned char>(c) >= 0x20)
        return c;
    return c == '\r' || c == '\n' ? '\n' : ' ';
}

// The keyword at the start of `text` (after white space), in any case,
// followed by white space or the end: the text after the keyword and the
// white space behind it.
bool TakeKeyword(std::string_view text, std::string_view keyword, std::string_view &rest)
{
    text = SkipSpace(text);
    if (!str_starts_nocase(text, keyword))
        return false;
    if (text.size() > keyword.size() && !IsSpace(text[keyword.size()]))
        return false;
    rest = SkipSpace(text.substr(keyword.size()));
    return true;
}

void Fail(Translation &t, std::string_view what, std::string_view escape, uint32_t code = kAgSyntax)
{
    log_printf(LOG_LEVEL_WARNING, __FILE__, __LINE__, "%.*s %.*s", static_cast<int>(what.size()),
               what.data(), static_cast<int>(escape.size()), escape.data());
    if (t.failed)
        return;
    t.failed = true;
    t.code = code;
    t.message.assign(what);
    t.message += ": ";
    // Cut on a whole character: the message reaches a Unicode application.
    t.message.append(escape.substr(
        0, static_cast<std::size_t>(utf8_whole_prefix(escape.data(), static_cast<int64_t>(escape.size()),
                                                      kMessageEscapeBytes))));
}

void UnknownEscape(Translation &t, std::string_view fromW1)
{
    Fail(t, "unknown escape sequence", fromW1);
}

// Translates a statement, or with `escapeBody` the collected body of an
// escape.
void Translate(std::string &out, std::string_view text, Translation &t, bool escapeBody);

// The argument list "(...)" of a function escape, as its inside, when R
// (after white space) is one; trailing white space is allowed.
bool InsideParens(std::string_view r, std::string_view &inside)
{
    r = TrimRight(SkipSpace(r));
    if (r.size() < 2 || r.front() != '(' || r.back() != ')')
        return false;
    inside = r.substr(1, r.size() - 2);
    return true;
}

// Position of the first `wanted` character outside quoted strings and
// parentheses (an opening parenthesis at the top level counts), or npos.
std::size_t FindTopLevel(std::string_view s, auto wanted)
{
    char quote = 0;
    int depth = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (depth == 0 && wanted(c)) {
            return i;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth > 0)
                --depth;
        }
    }
    return std::string_view::npos;
}

// --- date and time literals ------------------------------------------------

// Dates and timestamps are written in Ingres's format-independent form
// yyyy_mm_dd[ hh:mm:ss], so the literal means the same day whatever
// II_DATE_FORMAT the session runs with; Ingres dates keep whole seconds.
// A literal whose value is no date or time is refused (22007): written
// with fields of zero it would be a date the application never wrote.
// Anything but a literal (a marker, a word) is no escape of this kind.
void AppendDateTime(std::string &out, DateTimeKind kind, std::string_view w2, std::string_view text,
                    Translation &t)
{
    const std::string_view value = TrimRight(w2);
    if (value.empty() || (value.front() != '\'' && !(value.front() >= '0' && value.front() <= '9'))) {
        UnknownEscape(t, text);
        return;
    }
    DateTimeFields f;
    if (datetime_literal_read(value, kind, f) != value.size()) {
        Fail(t, "invalid date, time or timestamp in escape sequence", text, kAgDatetimeFormat);
        return;
    }
    char buffer[96];
    switch (kind) {
    case DateTimeKind::Date:
        std::snprintf(buffer, sizeof buffer, "date('%04d_%02d_%02d')", f.year, f.month, f.day);
        break;
    case DateTimeKind::Time:
        std::snprintf(buffer, sizeof buffer, "date('%02d:%02d:%02d')", f.hour, f.minute, f.second);
        break;
    case DateTimeKind::Timestamp:
        std::snprintf(buffer, sizeof buffer, "date('%04d_%02d_%02d %02d:%02d:%02d')", f.year, f.month, f.day,
                      f.hour, f.minute, f.second);
        break;
    }
    out += buffer;
}

// --- procedure calls ---------------------------------------------------------

// The arguments of a call reach the procedure only as statement parameters,
// so an argument list may hold nothing but markers: a literal would be
// dropped from the call without a word.
bool OnlyMarkers(std::string_view args)
{
    args = SkipSpace(args);
    if (args.empty())
        return true;
    if (args.front() != '(')
        return false;
    args.remove_prefix(1);
    args = SkipSpace(args);
    if (!args.empty() && args.front() == ')')
        return SkipSpace(args.substr(1)).empty();
    for (;;) {
        args = SkipSpace(args);
        if (args.empty() || args.front() != '?')
            return false;
        args = SkipSpace(args.substr(1));
        if (args.empty())
            return false;
        if (args.front() == ')')
            return SkipSpace(args.substr(1)).empty();
        if (args.front() != ',')
            return false;
        args.remove_prefix(1);
    }
}

void TranslateCall(std::string &out, std::string_view text, std::string_view fromW1,
                   Translation &t)
{
    std::string_view rest;
    if (!TakeKeyword(text, "CALL", rest)) {
        UnknownEscape(t, fromW1);
        return;
    }
    const std::size_t paren = FindTopLevel(rest, [](char c) { return c == '('; });
    const std::string_view name = rest.substr(0, paren);
    const std::string_view args = paren == std::string_view::npos ? std::string_view() : rest.substr(paren);
    if (!OnlyMarkers(args)) {
        Fail(t, "procedure call arguments other than parameter markers are not supported", fromW1);
        return;
    }
    t.flags |= kParsedProcCall;
    ++t.calls;
    out.append(name);
}

// --- scalar functions ----------------------------------------------------------

// A '#' template: two arguments written into %1 and %2.
bool AppendTwoArgTemplate(std::string &out, const char *tmpl, std::string_view r)
{
    std::string_view inside;
    if (!InsideParens(r, inside))
        return false;
    const std::size_t comma = FindTopLevel(inside, [](char c) { return c == ','; });
    if (comma == std::string_view::npos)
        return false;
    const std::string_view a = inside.substr(0, comma);
    const std::string_view b = inside.substr(comma + 1);
    // LOCATE's third argument, the start position, has no place in the
    // template; dropping it would search from the wrong place.
    if (FindTopLevel(b, [](char c) { return c == ','; }) != std::string_view::npos)
        return false;
    out += ' ';
    for (const char *p = tmpl + 1; *p; ++p) {
        if (p[0] == '%' && p[1] == '1') {
            out.append(a);
            ++p;
        } else if (p[0] == '%' && p[1] == '2') {
            out.append(b);
            ++p;
        } else {
            out += *p;
        }
    }
    return true;
}

// Appends a template with each '%' replaced by `value` (the template alone
// when it has no '%').
void AppendWithValue(std::string &out, std::string_view tmpl, std::string_view value)
{
    for (std::size_t percent; (percent = tmpl.find('%')) != std::string_view::npos;) {
        out.append(tmpl.substr(0, percent));
        out.append(value);
        tmpl.remove_prefix(percent + 1);
    }
    out.append(tmpl);
}

bool TranslateConvert(std::string &out, std::string_view r)
{
    std::string_view inside;
    if (!InsideParens(r, inside))
        return false;
    // The type follows the last comma outside quotes and parentheses: a
    // comma in a literal of the value is the value's.
    std::size_t comma = std::string_view::npos;
    for (std::size_t from = 0;;) {
        const std::size_t at = FindTopLevel(inside.substr(from), [](char c) { return c == ','; });
        if (at == std::string_view::npos)
            break;
        comma = from + at;
        from = comma + 1;
    }
    if (comma == std::string_view::npos)
        return false;
    const std::string_view value = inside.substr(0, comma);
    const std::string_view type = TrimRight(SkipSpace(inside.substr(comma + 1)));
    if (type.empty() || !std::all_of(type.begin(), type.end(), IsNameChar))
        return false;
    const EscapeTemplate *row = FindEscapeTemplate(kConvertTypes, type);
    if (row && row->tmpl)
        AppendWithValue(out, row->tmpl, value);
    else
        out.append(value);
    return true;
}

// EXTRACT(unit FROM value) becomes the body "fn unit ( value)", to be
// translated again as the scalar function named by the unit.
bool RewriteExtract(std::string_view r, std::string &body)
{
    std::string_view inside;
    if (!InsideParens(r, inside))
        return false;
    const std::size_t f = FindTopLevel(inside, [](char c) { return c == 'F' || c == 'f'; });
    if (f == std::string_view::npos)
        return false;
    const std::string_view from = inside.substr(f);
    if (!str_starts_nocase(from, "FROM") || from.size() == 4 || !IsSpace(from[4]))
        return false;
    body = "fn ";
    body.append(inside.substr(0, f));
    body += '(';
    body.append(from.substr(4));
    body += ')';
    return true;
}

// Returns true when the escape asks to be translated again from `body`.
bool TranslateFunction(std::string &out, std::string_view w2, std::string_view fromW1,
                       std::string &body, Translation &t)
{
    std::size_t n = 0;
    while (n < w2.size() && IsNameChar(w2[n]))
        ++n;
    const std::string_view name = w2.substr(0, n);
    const std::string_view r = w2.substr(n);
    if (name.empty()) {
        UnknownEscape(t, fromW1);
        return false;
    }
    if (const EscapeTemplate *row = FindEscapeTemplate(kScalarFunctions, name)) {
        if (row->tmpl[0] == '#') {
            if (!AppendTwoArgTemplate(out, row->tmpl, r))
                UnknownEscape(t, fromW1);
            return false;
        }
        out += ' ';
        AppendWithValue(out, row->tmpl, r);
        return false;
    }
    if (str_equal_nocase(name, "CONVERT")) {
        if (!TranslateConvert(out, r))
            UnknownEscape(t, fromW1);
        return false;
    }
    if (str_equal_nocase(name, "EXTRACT")) {
        if (RewriteExtract(r, body))
            return true;
        UnknownEscape(t, fromW1);
        return false;
    }
    // A function the driver does not know may still be one the DBMS knows.
    log_printf(LOG_LEVEL_WARNING, __FILE__, __LINE__, "unknown escape function %.*s called",
               static_cast<int>(name.size()), name.data());
    out += ' ';
    out.append(w2);
    return false;
}

// --- outer joins -----------------------------------------------------------------

// Letters, digits and the other bytes that continue a name: a keyword is a
// word of its own, so "xleft" or "tablé" never holds one.  Bytes of
// multi-byte characters belong to names.
bool IsWordChar(char c)
{
    return IsNameChar(c) || c == '#' || c == '@' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

struct Word {
    std::size_t begin;
    std::size_t end;
};

// The words of `s` outside quoted strings and delimited identifiers, in
// order: what an SQL reader would take for keywords and names.
std::vector<Word> PlainWords(std::string_view s)
{
    std::vector<Word> words;
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '\'' || c == '"') {
            const std::size_t close = s.find(c, i + 1);
            i = close == std::string_view::npos ? s.size() : close + 1;
        } else if (IsWordChar(c)) {
            const std::size_t begin = i;
            while (i < s.size() && IsWordChar(s[i]))
                ++i;
            words.push_back({begin, i});
        } else {
            ++i;
        }
    }
    return words;
}

// Two words with nothing but white space between them.
bool Adjacent(std::string_view s, const Word &a, const Word &b)
{
    return SkipSpace(s.substr(a.end, b.begin - a.end)).empty();
}

bool IsKeyword(std::string_view s, const Word &w, std::string_view keyword)
{
    return str_equal_nocase(s.substr(w.begin, w.end - w.begin), keyword);
}

// The join of the escape, «left {LEFT|RIGHT|FULL|INNER} [OUTER] JOIN right
// ON condition», becomes « (left LEFT JOIN right ON condition) ».  Ingres
// writes outer joins without OUTER, so the word goes before every JOIN,
// those of later joins in the condition too; text in quotes is never taken
// for a keyword and every other byte is kept.
bool TranslateOuterJoin(std::string &out, std::string_view afterOj)
{
    std::string text;
    {
        const std::vector<Word> words = PlainWords(afterOj);
        std::size_t copied = 0;
        for (std::size_t k = 0; k + 1 < words.size(); ++k) {
            if (IsKeyword(afterOj, words[k], "OUTER") && IsKeyword(afterOj, words[k + 1], "JOIN") &&
                Adjacent(afterOj, words[k], words[k + 1])) {
                text.append(afterOj.substr(copied, words[k].begin - copied));
                copied = words[k + 1].begin;
            }
        }
        text.append(afterOj.substr(copied));
    }
    static constexpr std::string_view kJoins[] = {"LEFT", "RIGHT", "FULL", "INNER"};
    const std::string_view s = text;
    const std::vector<Word> words = PlainWords(s);
    for (std::size_t k = 0; k + 1 < words.size(); ++k) {
        if (!IsKeyword(s, words[k + 1], "JOIN") || !Adjacent(s, words[k], words[k + 1]))
            continue;
        const std::string_view *join = nullptr;
        for (const std::string_view &kind : kJoins) {
            if (IsKeyword(s, words[k], kind))
                join = &kind;
        }
        if (!join)
            continue;
        std::size_t on = k + 2;
        while (on < words.size() && !IsKeyword(s, words[on], "ON"))
            ++on;
        if (on == words.size())
            return false;
        const std::string_view left = TrimRight(SkipSpace(s.substr(0, words[k].begin)));
        const std::string_view right =
            TrimRight(SkipSpace(s.substr(words[k + 1].end, words[on].begin - words[k + 1].end)));
        const std::string_view condition = TrimRight(SkipSpace(s.substr(words[on].end)));
        if (left.empty() || right.empty() || condition.empty())
            return false;
        out += " (";
        out.append(left);
        out += ' ';
        out.append(*join);
        out += " JOIN ";
        out.append(right);
        out += " ON ";
        out.append(condition);
        out += ") ";
        return true;
    }
    return false;
}

// --- one escape ----------------------------------------------------------------

// Translates one collected escape body.  Returns true when the escape was
// rewritten into `body` and must be translated again.
bool TranslateEscape(std::string &out, std::string &body, bool longForm, Translation &t)
{
    std::string translated;
    Translate(translated, body, t, true);
    std::string_view text = SkipSpace(translated);
    if (longForm && str_starts_nocase(text, "Vendor")) {
        const auto comma = [](char c) { return c == ','; };
        const std::size_t first = FindTopLevel(text, comma);
        const std::size_t second =
            first == std::string_view::npos ? first : FindTopLevel(text.substr(first + 1), comma);
        if (second != std::string_view::npos)
            text = SkipSpace(text.substr(first + 1 + second + 1));
    }
    std::size_t w1End = 0;
    while (w1End < text.size() && !IsSpace(text[w1End]))
        ++w1End;
    const std::string_view w1 = text.substr(0, w1End);
    const std::string_view w2 = SkipSpace(text.substr(w1End));
    const char second = w1.size() > 1 ? Upper(w1[1]) : ' ';

    switch (w1.empty() ? '\0' : Upper(w1[0])) {
    case '?': {
        // "?=" with nothing but white space between: an '=' further on may
        // be one inside a literal, and the call taken from there would
        // start in the middle of that literal.
        const std::string_view afterMarker = SkipSpace(text.substr(1));
        if (!afterMarker.starts_with('=')) {
            UnknownEscape(t, text);
            return false;
        }
        t.flags |= kParsedProcReturn;
        TranslateCall(out, afterMarker.substr(1), text, t);
        return false;
    }
    case 'C':
        TranslateCall(out, text, text, t);
        return false;
    case 'D':
        if (second == 'T')
            AppendDateTime(out, DateTimeKind::Timestamp, w2, text, t);
        else if (second == ' ' || IsSpace(second))
            AppendDateTime(out, DateTimeKind::Date, w2, text, t);
        else
            UnknownEscape(t, text);
        return false;
    case 'E': {
        std::string_view rest;
        if (!TakeKeyword(text, "ESCAPE", rest)) {
            UnknownEscape(t, text);
            return false;
        }
        out += "ESCAPE ";
        out.append(rest);
        return false;
    }
    case 'F':
        if (!str_equal_nocase(w1, "FN")) {
            UnknownEscape(t, text);
            return false;
        }
        return TranslateFunction(out, w2, text, body, t);
    case 'O':
        if (!str_equal_nocase(w1, "OJ") || !TranslateOuterJoin(out, w2))
            UnknownEscape(t, text);
        return false;
    case 'T':
        if (second == 'S')
            AppendDateTime(out, DateTimeKind::Timestamp, w2, text, t);
        else if (second == ' ' || IsSpace(second))
            AppendDateTime(out, DateTimeKind::Time, w2, text, t);
        else
            UnknownEscape(t, text);
        return false;
    default:
        UnknownEscape(t, text);
        return false;
    }
}

// Parameter markers outside quoted strings and comments.
std::size_t CountMarkers(std::string_view s)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\'' || s[i] == '"') {
            const std::size_t close = s.find(s[i], i + 1);
            i = close == std::string_view::npos ? s.size() : close;
        } else if (const std::size_t comment = sql_comment_length(s.substr(i))) {
            i += comment - 1;
        } else if (s[i] == '?') {
            ++n;
        }
    }
    return n;
}

// Two characters that start a comment when they meet.
bool OpensComment(char first, char second)
{
    return (first == '-' && second == '-') || (first == '/' && second == '*');
}

// Translates a collected body, again as long as it asks for it.  The
// marker count and flags of an attempt that asks again are taken back, so
// that the markers of the body count once.  `after` is the text that
// follows the escape.
void FinishEscape(std::string &out, std::string &body, bool longForm, Translation &t, std::string_view after)
{
    const std::size_t start = out.size();
    const uint16_t markers = t.markers;
    const uint16_t flags = t.flags;
    const uint16_t calls = t.calls;
    while (TranslateEscape(out, body, longForm, t)) {
        t.markers = markers;
        t.flags = flags;
        longForm = false;
    }
    // The arguments of a procedure call become the statement's parameters.
    // Any other escape keeps its markers in its translation: one that drops
    // them (a date literal, a function without arguments, a Vendor prefix)
    // would leave the statement with fewer markers than parameters.
    if (!t.failed && t.calls == calls &&
        CountMarkers(std::string_view(out).substr(start)) != static_cast<uint16_t>(t.markers - markers))
        Fail(t, "parameter markers are not supported in this escape sequence", body);
    // A translation that meets the text around it in "--" or "/*" (5-{fn
    // convert(-1, SQL_NUMERIC)}) would start a comment there and hide the
    // rest of the line or of the statement: a blank keeps them apart.
    if (start > 0 && out.size() > start && OpensComment(out[start - 1], out[start]))
        out.insert(start, 1, ' ');
    if (!out.empty() && !after.empty() && OpensComment(out.back(), after.front()))
        out += ' ';
}

// --- the scan ------------------------------------------------------------------------

enum class Bracket : char { None, Brace, Long };

// A character that Translate copies as it is outside quotes and escapes: no
// control character, and none that may begin a quote, a comment, an escape,
// a marker or the end of a statement.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 256; ++c)
        plain[c] = true;
    for (char c : {'\'', '"', '-', '/', '{', '}', ';', '?'})
        plain[static_cast<unsigned char>(c)] = false;
    return plain;
}();

inline bool IsPlain(char c) { return kPlain[static_cast<unsigned char>(c)]; }


void Translate(std::string &out, std::string_view text, Translation &t, bool escapeBody)
{
    int depth = 0;
    Bracket kind = Bracket::None;
    std::vector<Bracket> stack;
    char quote = 0;
    std::string body;  // of the outermost open escape

    auto append = [&](std::string_view s) {
        if (depth > 0)
            body.append(s);
        else
            out.append(s);
    };

    out.reserve(out.size() + text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Quoted strings are copied whole, inside escapes too: a brace or
        // a "--*)" in a literal is text, not the end of an escape.
        if (quote) {
            std::string &to = depth > 0 ? body : out;
            const std::size_t close = text.find(quote, i);
            if (close == std::string_view::npos) {
                to.append(text.substr(i));
                i = text.size();
                continue;
            }
            to.append(text.substr(i, close + 1 - i));
            i = close + 1;
            if (i < text.size() && text[i] == quote) {
                to += text[i];
                ++i;
            } else {
                quote = 0;
            }
            continue;
        }
        if (depth == 0 && IsPlain(text[i])) {
            std::size_t j = i + 1;
            while (j < text.size() && IsPlain(text[j]))
                ++j;
            out.append(text.substr(i, j - i));
            i = j;
            continue;
        }
        const char c = text[i];
        const std::string_view rest = text.substr(i);
        if (c == '\'' || c == '"') {
            append(std::string_view(&c, 1));
            quote = c;
            ++i;
            continue;
        }
        if (rest.starts_with("--*(")) {
            stack.push_back(kind);
            kind = Bracket::Long;
            if (depth == 0) {
                body.clear();
            } else {
                body.append("--*(");
            }
            ++depth;
            i += 4;
            continue;
        }
        if (rest.starts_with("--*)") && kind == Bracket::Long) {
            --depth;
            kind = stack.back();
            stack.pop_back();
            if (depth > 0)
                body.append("--*)");
            else
                FinishEscape(out, body, true, t, text.substr(i + 4));
            i += 4;
            continue;
        }
        if (depth == 0) {
            if (const std::size_t length = sql_comment_length(rest)) {
                // In an escape a comment would hide the keywords of the
                // escape, or the rest of the statement after it.
                if (escapeBody) {
                    Fail(t, "comments are not supported in escape sequences", text);
                    return;
                }
                for (const char k : rest.substr(0, length))
                    out += WithoutControl(k);
                i += length;
                continue;
            }
        }
        if (rest.starts_with("--*")) {
            append("--*");
            i += 3;
            continue;
        }
        if (c == '{') {
            stack.push_back(kind);
            kind = Bracket::Brace;
            if (depth == 0) {
                body.clear();
            } else {
                body += '{';
            }
            ++depth;
            ++i;
            continue;
        }
        if (c == '}' && kind == Bracket::Brace) {
            --depth;
            kind = stack.back();
            stack.pop_back();
            if (depth > 0)
                body += '}';
            else
                FinishEscape(out, body, false, t, text.substr(i + 1));
            ++i;
            continue;
        }
        if (depth > 0) {
            body += c;
            ++i;
            continue;
        }
        // Depth 0, outside quoted strings.
        const auto u = static_cast<unsigned char>(c);
        if (c == ';') {
            std::size_t j = i + 1;
            while (j < text.size() && IsSpace(text[j]))
                ++j;
            // A final ';' disappears; between statements it ends a line, and
            // the next statement is scanned like the first.
            if (j < text.size())
                out += ";\n";
            i = j;
            continue;
        }
        if (u < 0x20) {
            out += WithoutControl(c);
        } else {
            out += c;
            if (c == '?') {
                ++t.markers;
                t.flags |= kParsedHasMarkers;
            }
        }
        ++i;
    }
    if (depth > 0) {
        // Dropping an unterminated escape would drop the rest of the
        // statement with it (a WHERE clause, say).
        Fail(t, "unterminated escape sequence", std::string_view(body));
    }
}

bool StartsWithSelect(const char *text) { return keyword_match("SELECT", text) != nullptr; }

// The statement's verb: its first word, behind opening parentheses and behind
// the common table expressions of a WITH (the first verb outside them).
std::string_view StatementVerb(std::string_view s)
{
    static constexpr std::string_view kVerbs[] = {"SELECT", "VALUES", "TABLE", "INSERT", "UPDATE", "DELETE"};
    std::size_t i = 0;
    const auto word = [&] {
        const std::size_t start = i;
        while (i < s.size() && IsNameChar(s[i]))
            ++i;
        return s.substr(start, i - start);
    };
    // Blanks, comments and parentheses before the first word do not hide it.
    for (;;) {
        if (i < s.size() && (IsSpace(s[i]) || s[i] == '('))
            ++i;
        else if (const std::size_t comment = sql_comment_length(s.substr(i)))
            i += comment;
        else
            break;
    }
    const std::string_view first = word();
    if (!str_equal_nocase(first, "WITH"))
        return first;
    int depth = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\'' || c == '"') {
            // A quoted literal or name; a doubled quote stays inside.
            for (++i; i < s.size(); ++i)
                if (s[i] == c && (i + 1 >= s.size() || s[++i] != c))
                    break;
        } else if (const std::size_t comment = sql_comment_length(s.substr(i))) {
            i += comment;
        } else if (IsNameChar(c)) {
            const std::string_view w = word();
            for (const std::string_view verb : kVerbs)
                if (depth == 0 && str_equal_nocase(w, verb))
                    return w;
        } else {
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            ++i;
        }
    }
    return {};
}

// The kParsed* mark of a transaction statement whose verb is `verb` (a view
// into `text`): COMMIT [WORK], ROLLBACK [WORK] and the server's synonyms END
// and ABORT end the transaction, as does PREPARE TRANSACTION, which takes it
// away from the session; ROLLBACK [WORK] TO [SAVEPOINT] name rolls back to a
// savepoint; SAVEPOINT name sets one and RELEASE [SAVEPOINT] name lets one
// go.  COMMIT PREPARED and ROLLBACK PREPARED end another, prepared
// transaction and leave the session's alone.
uint16_t TransactionMark(std::string_view text, std::string_view verb)
{
    std::size_t i = static_cast<std::size_t>(verb.data() + verb.size() - text.data());
    const auto next = [&] {
        for (;;) {
            if (i < text.size() && IsSpace(text[i]))
                ++i;
            else if (const std::size_t comment = sql_comment_length(text.substr(i)))
                i += comment;
            else
                break;
        }
        const std::size_t start = i;
        while (i < text.size() && IsNameChar(text[i]))
            ++i;
        return text.substr(start, i - start);
    };
    const auto is = [](std::string_view word, std::string_view name) { return str_equal_nocase(word, name); };
    std::string_view word = next();
    if (is(verb, "PREPARE"))
        return is(word, "TRANSACTION") ? kParsedCommits : 0;
    if (is(verb, "SAVEPOINT"))
        return kParsedSetsSavepoint;
    if (is(verb, "RELEASE"))
        return kParsedReleasesSavepoint;
    const bool commit = is(verb, "COMMIT") || is(verb, "END");
    if (!commit && !is(verb, "ROLLBACK") && !is(verb, "ABORT"))
        return 0;
    if (is(word, "PREPARED"))
        return 0;
    if (is(word, "WORK") || is(word, "TRANSACTION"))
        word = next();
    if (!commit && is(word, "TO"))
        return kParsedRollsBackToSavepoint;
    return commit ? kParsedCommits : kParsedRollsBack;
}

char *Duplicate(std::string_view s)
{
    char *copy = static_cast<char *>(std::malloc(s.size() + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, s.data(), s.size());
    copy[s.size()] = '\0';
    return copy;
}

}  // namespace

uint32_t _parse_sql(ParsedSql *rec, const char *text, ErrorList *errors)
{
    ParsedSqlFree(rec);
    const std::string_view given = SkipSpace(text ? text : "");
    rec->outputParamCount = 0;
    rec->kind = 0;
    rec->markerCount = 0;

    Translation t;
    std::string translated;
    Translate(translated, given, t, false);
    if (t.failed) {
        log_printf(LOG_LEVEL_DEBUG, __FILE__, __LINE__, "%s", t.message.c_str());
        ErrAddText(errors, t.message.c_str(), t.code);
        return t.code;
    }
    rec->givenText = Duplicate(given);
    rec->translatedText = Duplicate(translated);
    if (!rec->givenText || !rec->translatedText) {
        ParsedSqlFree(rec);
        ErrAddCode(errors, kAgMemory);
        return kAgMemory;
    }
    rec->markerCount = t.markers;
    rec->flags |= t.flags;

    if (t.markers > 10 && StartsWithSelect(rec->translatedText)) {
        if (char *rewritten = _or_chain_to_union(rec->translatedText)) {
            std::free(rec->translatedText);
            rec->translatedText = rewritten;
        }
    }

    // A statement that returns rows is a query whatever its first word.
    const std::string_view verb = StatementVerb(rec->translatedText);
    if (str_equal_nocase(verb, "SELECT") || str_equal_nocase(verb, "VALUES") || str_equal_nocase(verb, "TABLE"))
        rec->kind = 1;
    else if (str_equal_nocase(verb, "INSERT") || str_equal_nocase(verb, "DELETE") || str_equal_nocase(verb, "UPDATE"))
        rec->kind = 2;
    else
        rec->kind = 3;
    if (rec->kind == 3 && !verb.empty())
        rec->flags |= TransactionMark(rec->translatedText, verb);
    return kAgOk;
}

std::string SavepointNameOf(std::string_view text)
{
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        for (;;) {
            if (i < text.size() && (IsSpace(text[i]) || text[i] == '('))
                ++i;
            else if (const std::size_t comment = sql_comment_length(text.substr(i)))
                i += comment;
            else
                return;
        }
    };
    const auto word = [&] {
        skipBlanks();
        const std::size_t start = i;
        while (i < text.size() && IsNameChar(text[i]))
            ++i;
        return text.substr(start, i - start);
    };
    // Takes the next word when it is `keyword`.
    const auto optional = [&](std::string_view keyword) {
        const std::size_t at = i;
        const std::string_view w = word();
        if (str_equal_nocase(w, keyword))
            return true;
        i = at;
        return false;
    };
    const std::string_view verb = word();
    if (str_equal_nocase(verb, "ROLLBACK") || str_equal_nocase(verb, "ABORT")) {
        if (!optional("WORK"))
            optional("TRANSACTION");
        if (!optional("TO"))
            return {};
        optional("SAVEPOINT");
    } else if (str_equal_nocase(verb, "RELEASE")) {
        optional("SAVEPOINT");
    } else if (!str_equal_nocase(verb, "SAVEPOINT")) {
        return {};
    }
    skipBlanks();
    std::string name;
    if (i < text.size() && text[i] == '"') {
        // A delimited name, as written ("" is one quote).
        for (++i; i < text.size(); ++i) {
            if (text[i] == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"')
                    ++i;
                else
                    return name;
            }
            name.push_back(text[i]);
        }
        return {};
    }
    for (; i < text.size() && (IsNameChar(text[i]) || text[i] == '$' || static_cast<unsigned char>(text[i]) >= 0x80);
         ++i)
        name.push_back(text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i]);
    return name;
}

uint32_t ING_NativeSql(uint32_t connHandle, const char *text, char *out, uint32_t outSize,
                       uint32_t *outLen)
{
    if (outLen)
        *outLen = 0;
    AgentConn *conn = AgentFindConn(connHandle);
    if (!conn)
        return kAgBadHandle;
    ParsedSql parsed{};
    const uint32_t rc = _parse_sql(&parsed, text, &conn->errors);
    if (rc != kAgOk)
        return rc;
    const bool cut = PutOutText(parsed.translatedText, out, outSize, outLen, false);
    ParsedSqlFree(&parsed);
    return cut ? kAgTruncated : kAgOk;
}
