// SQL templates: constant SQL with argument slots and IF / ELSE IF / ELSE /
// END IF blocks that test the arguments.
//
// The catalog functions and several statement builders of the cursor
// library produce their SQL from such templates.  A template is a
// NUL-terminated byte string: every byte but 0x00 and 0xFF is text, copied
// as it stands; 0xFF introduces a directive (the opcode follows):
//
//   0xFF 0x01 n            ARG n       argument n (1-based)
//   0xFF 0x02 id test n    IF          block `id` runs when `test` holds for argument n
//   0xFF 0x03 id test n    ELSE IF     next alternative of block `id`
//   0xFF 0x04 id           ELSE        last alternative of block `id`
//   0xFF 0x05 id           END IF      closes block `id`
//
// Blocks nest when the inner block uses another id.  Tests: 1 not given, 2
// given, 3 a LIKE pattern, 4 not a LIKE pattern; any other never holds.
//
// Templates are written in a readable notation and compiled to the
// byte-code at compile time by `CompileSqlTemplate`:
//
//   {ARG n}  {IFi given n}  {IFi not-given n}  {IFi pattern n}
//   {IFi not-pattern n}  {ELSEIFi test n}  {ELSEi}  {ENDi}  {{ (a '{')
//
// so the SQL reads as it will be sent.  A malformed directive is a compile
// error.
//
// The expander inserts arguments verbatim: quoting and character conversion
// are the caller's business.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

struct MemPool;

namespace sqlt {

inline constexpr char kIntro = '\xFF';
enum : unsigned char {
    kArg = 0x01,
    kIf = 0x02,
    kElseIf = 0x03,
    kElse = 0x04,
    kEndIf = 0x05,
};
enum : unsigned char {
    kNotGiven = 1,
    kGiven = 2,
    kPattern = 3,
    kNotPattern = 4,
};

// A compiled template: the byte-code in an array no longer than the
// notation it came from, NUL-terminated.
template <std::size_t N>
struct Compiled {
    std::array<char, N> bytes{};
    constexpr const char *c_str() const { return bytes.data(); }
};

namespace detail {

// Reading a directive; a malformed one throws, which in a constant
// expression stops the compilation.
struct Reader {
    std::string_view text;
    std::size_t pos = 0;

    constexpr bool Take(std::string_view word)
    {
        if (text.substr(pos, word.size()) != word)
            return false;
        pos += word.size();
        return true;
    }
    constexpr void Expect(std::string_view word)
    {
        if (!Take(word))
            throw "malformed SQL template directive";
    }
    constexpr unsigned char Number()
    {
        unsigned value = 0;
        std::size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[pos++] - '0');
            ++digits;
        }
        if (digits == 0 || value == 0 || value >= 0xFF)
            throw "SQL template directive needs a number from 1 to 254";
        return static_cast<unsigned char>(value);
    }
    constexpr unsigned char Test()
    {
        if (Take("not-given"))
            return kNotGiven;
        if (Take("given"))
            return kGiven;
        if (Take("not-pattern"))
            return kNotPattern;
        if (Take("pattern"))
            return kPattern;
        throw "unknown SQL template test";
    }
};

}  // namespace detail

template <std::size_t N>
consteval Compiled<N> CompileSqlTemplate(const char (&notation)[N])
{
    Compiled<N> out{};
    detail::Reader r{std::string_view(notation, N - 1)};
    std::size_t o = 0;
    auto put = [&](unsigned char c) { out.bytes[o++] = static_cast<char>(c); };
    while (r.pos < r.text.size()) {
        const char c = r.text[r.pos];
        if (c == '\xFF')
            throw "SQL template text may not hold the byte 0xFF";
        if (c != '{') {
            put(static_cast<unsigned char>(c));
            ++r.pos;
            continue;
        }
        ++r.pos;
        if (r.Take("{")) {
            put('{');
            continue;
        }
        put(static_cast<unsigned char>(kIntro));
        if (r.Take("ARG ")) {
            put(kArg);
            put(r.Number());
        } else if (r.Take("ELSEIF")) {
            put(kElseIf);
            put(r.Number());
            r.Expect(" ");
            put(r.Test());
            r.Expect(" ");
            put(r.Number());
        } else if (r.Take("ELSE")) {
            put(kElse);
            put(r.Number());
        } else if (r.Take("END")) {
            put(kEndIf);
            put(r.Number());
        } else if (r.Take("IF")) {
            put(kIf);
            put(r.Number());
            r.Expect(" ");
            put(r.Test());
            r.Expect(" ");
            put(r.Number());
        } else {
            throw "unknown SQL template directive";
        }
        r.Expect("}");
    }
    out.bytes[o] = '\0';
    return out;
}

}  // namespace sqlt

// 1 when the argument counts as not given: NULL, exactly "%", or empty or
// blanks (0x20) only; other white space is content.
int _arg_absent(const char *s);

// 1 when `s` is a LIKE pattern: it holds a '%' or '_' at its start or
// after any character but a backslash.  Otherwise 0, and when `s` held
// escaped wildcards (\% or \_) their backslashes are removed in place, so
// that the text can be compared with '='.  0 for NULL.
int _like_pattern(char *s);

// Appends the expansion of `tmpl` and one NUL to the object under
// construction in `pool` (initialised by the caller, who finishes it with
// mpl_finish).  `args` holds `nargs` strings, any of them NULL; an ARG slot
// of a NULL argument inserts nothing, one numbered outside 1..nargs the
// text "NULL"; a test of such a number tests the empty string.  The pattern
// tests may rewrite their argument in place (see _like_pattern).  Always 0.
int _expand_sql_template(MemPool *pool, const char *tmpl, char **args, int nargs);
