// The escape translator: one left-to-right scan with a bracket stack.
//
// At depth 0 the scanner copies the statement, tracking quoted strings (in
// escapes too, so that a brace in a literal is text) and counting markers;
// an escape's body ("{...}" or "--*(...--*)") is collected whole and then
// translated on its own: first the body itself is scanned
// (so nested escapes are translated first and their markers counted), then
// the result is rewritten by the escape's keyword.  The state shared by the
// nested scans of one statement (marker count, flags, the first failure)
// lives in one `Translation`, so nothing survives the call.

#include "drv_ingii/escapes.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/env.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/escape_tables.h"
#include "drv_ingii/orchain.h"
#include "odbc/outstr.h"
#include "odbc/record_helpers.h"
#include "util/log.h"
#include "util/strutil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Escapes longer than this are cut in the messages that name them.
constexpr std::size_t kMessageEscapeChars = 200;

struct Translation {
    uint16_t markers = 0;
    uint16_t flags = 0;
    bool failed = false;
    std::string message;  // of the first failure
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

void Fail(Translation &t, std::string_view what, std::string_view escape)
{
    log_printf(LOG_LEVEL_WARNING, __FILE__, __LINE__, "%.*s %.*s", static_cast<int>(what.size()),
               what.data(), static_cast<int>(escape.size()), escape.data());
    if (t.failed)
        return;
    t.failed = true;
    t.message.assign(what);
    t.message += ": ";
    t.message.append(escape.substr(0, kMessageEscapeChars));
}

void UnknownEscape(Translation &t, std::string_view fromW1)
{
    Fail(t, "unknown escape sequence", fromW1);
}

void Translate(std::string &out, std::string_view text, Translation &t);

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
// parentheses, or npos.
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
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth > 0)
                --depth;
        } else if (depth == 0 && wanted(c)) {
            return i;
        }
    }
    return std::string_view::npos;
}

// --- date and time literals ------------------------------------------------

// The literal of a date or time escape: after its leading quote, up to the
// closing one.
std::string_view LiteralOf(std::string_view w2)
{
    if (!w2.empty() && w2.front() == '\'')
        w2.remove_prefix(1);
    const std::size_t end = w2.find('\'');
    return end == std::string_view::npos ? w2 : w2.substr(0, end);
}

// Reads the digits at `pos` (a field stops at its first other character;
// no digits read 0), then steps over one of the `ends` characters when it
// follows.  A field whose end is missing leaves the later fields at 0.
struct FieldReader {
    std::string_view s;
    std::size_t pos = 0;
    bool done = false;

    unsigned Next(std::string_view ends)
    {
        if (done)
            return 0;
        unsigned value = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            value = value * 10 + static_cast<unsigned>(s[pos] - '0');
            if (value > 99999)
                value = 99999;
            ++pos;
        }
        const std::size_t end = s.find_first_of(ends, pos);
        if (end == std::string_view::npos)
            done = true;
        else
            pos = end + 1;
        return value;
    }
};

// Dates and timestamps are written in Ingres's format-independent form
// yyyy_mm_dd[ hh:mm:ss], so the literal means the same day whatever
// II_DATE_FORMAT the session runs with.
void AppendDate(std::string &out, std::string_view w2)
{
    FieldReader r{LiteralOf(w2)};
    const unsigned year = r.Next("-/");
    const unsigned month = r.Next("-/");
    const unsigned day = r.Next("");
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "date('%04u_%02u_%02u')", year, month, day);
    out += buffer;
}

void AppendTime(std::string &out, std::string_view w2)
{
    FieldReader r{LiteralOf(w2)};
    const unsigned hour = r.Next(":");
    const unsigned minute = r.Next(":");
    const unsigned second = r.Next("");
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "date('%02u:%02u:%02u')", hour, minute, second);
    out += buffer;
}

void AppendTimestamp(std::string &out, std::string_view w2)
{
    FieldReader r{LiteralOf(w2)};
    const unsigned year = r.Next("-/");
    const unsigned month = r.Next("-/");
    const unsigned day = r.Next("-/ ");
    const unsigned hour = r.Next(":");
    const unsigned minute = r.Next(":");
    const unsigned second = r.Next(":.");
    (void)r.Next("");  // the fraction: Ingres dates keep whole seconds
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "date('%04u_%02u_%02u %02u:%02u:%02u')", year, month, day,
                  hour, minute, second);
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
    const std::size_t paren = rest.find('(');
    const std::string_view name = rest.substr(0, paren);
    const std::string_view args = paren == std::string_view::npos ? std::string_view() : rest.substr(paren);
    if (!OnlyMarkers(args)) {
        Fail(t, "procedure call arguments other than parameter markers are not supported", fromW1);
        return;
    }
    t.flags |= kParsedProcCall;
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

// Appends a template with its '%' replaced by `value` (the template alone
// when it has no '%').
void AppendWithValue(std::string &out, std::string_view tmpl, std::string_view value)
{
    const std::size_t percent = tmpl.find('%');
    if (percent == std::string_view::npos) {
        out.append(tmpl);
        return;
    }
    out.append(tmpl.substr(0, percent));
    out.append(value);
    out.append(tmpl.substr(percent + 1));
}

bool TranslateConvert(std::string &out, std::string_view r)
{
    std::string_view inside;
    if (!InsideParens(r, inside))
        return false;
    const std::size_t comma = inside.rfind(',');
    if (comma == std::string_view::npos)
        return false;
    const std::string_view value = inside.substr(0, comma);
    const std::string_view type = TrimRight(SkipSpace(inside.substr(comma + 1)));
    if (type.empty())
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

bool TranslateOuterJoin(std::string &out, std::string_view afterOj)
{
    std::string text;
    for (std::size_t i = 0; i < afterOj.size();) {
        if (str_starts_nocase(afterOj.substr(i), "OUTER JOIN ")) {
            i += 6;  // drops "OUTER "
            continue;
        }
        text += afterOj[i++];
    }
    static constexpr std::string_view kJoins[] = {"LEFT JOIN ", "RIGHT JOIN ", "FULL JOIN ",
                                                  "INNER JOIN "};
    const std::string_view s = text;
    for (const std::string_view join : kJoins) {
        const std::size_t at = str_find_nocase_at(s, join);
        if (at == std::string_view::npos)
            continue;
        const std::string_view left = s.substr(0, at == 0 ? 0 : at - 1);
        const std::string_view rest = SkipSpace(s.substr(at + join.size()));
        const std::size_t on = str_find_nocase_at(rest, " ON ");
        if (on == std::string_view::npos)
            return false;
        out += " (";
        out.append(left);
        out += ' ';
        out.append(join);
        out.append(rest.substr(0, on));
        out += " ON ";
        out.append(rest.substr(on + 4));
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
    Translate(translated, body, t);
    std::string_view text = SkipSpace(translated);
    if (longForm && str_starts_nocase(text, "Vendor")) {
        const std::size_t first = text.find(',');
        const std::size_t second = first == std::string_view::npos ? first : text.find(',', first + 1);
        if (second != std::string_view::npos)
            text = SkipSpace(text.substr(second + 1));
    }
    std::size_t w1End = 0;
    while (w1End < text.size() && !IsSpace(text[w1End]))
        ++w1End;
    const std::string_view w1 = text.substr(0, w1End);
    const std::string_view w2 = SkipSpace(text.substr(w1End));
    const char second = w1.size() > 1 ? Upper(w1[1]) : ' ';

    switch (w1.empty() ? '\0' : Upper(w1[0])) {
    case '?': {
        const std::size_t eq = text.find('=');
        if (eq == std::string_view::npos) {
            UnknownEscape(t, text);
            return false;
        }
        t.flags |= kParsedProcReturn;
        TranslateCall(out, text.substr(eq + 1), text, t);
        return false;
    }
    case 'C':
        TranslateCall(out, text, text, t);
        return false;
    case 'D':
        if (second == 'T')
            AppendTimestamp(out, w2);
        else if (second == ' ' || IsSpace(second))
            AppendDate(out, w2);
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
            AppendTimestamp(out, w2);
        else if (second == ' ' || IsSpace(second))
            AppendTime(out, w2);
        else
            UnknownEscape(t, text);
        return false;
    default:
        UnknownEscape(t, text);
        return false;
    }
}

// Translates a collected body, again as long as it asks for it.  The
// marker count and flags of an attempt that asks again are taken back, so
// that the markers of the body count once.
void FinishEscape(std::string &out, std::string &body, bool longForm, Translation &t)
{
    for (;;) {
        const uint16_t markers = t.markers;
        const uint16_t flags = t.flags;
        if (!TranslateEscape(out, body, longForm, t))
            return;
        t.markers = markers;
        t.flags = flags;
        longForm = false;
    }
}

// --- the scan ------------------------------------------------------------------------

enum class Bracket : char { None, Brace, Long };

void Translate(std::string &out, std::string_view text, Translation &t)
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

    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const std::string_view rest = text.substr(i);
        // Quoted strings are copied whole, inside escapes too: a brace or
        // a "--*)" in a literal is text, not the end of an escape.
        if (quote) {
            std::string &to = depth > 0 ? body : out;
            to += c;
            ++i;
            if (c == quote) {
                if (i < text.size() && text[i] == quote) {
                    to += text[i];
                    ++i;
                } else {
                    quote = 0;
                }
            }
            continue;
        }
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
                FinishEscape(out, body, true, t);
            i += 4;
            continue;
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
                FinishEscape(out, body, false, t);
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
            out += (c == '\r' || c == '\n') ? '\n' : ' ';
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
    Translate(translated, given, t);
    if (t.failed) {
        log_printf(LOG_LEVEL_DEBUG, __FILE__, __LINE__, "%s", t.message.c_str());
        ErrAddText(errors, t.message.c_str(), kAgSyntax);
        return kAgSyntax;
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

    const char *p = rec->translatedText;
    while (*p == '(')
        ++p;
    if (StartsWithSelect(p))
        rec->kind = 1;
    else if (keyword_match("INSERT", rec->translatedText) || keyword_match("DELETE", rec->translatedText) ||
             keyword_match("UPDATE", rec->translatedText))
        rec->kind = 2;
    else
        rec->kind = 3;
    return kAgOk;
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
