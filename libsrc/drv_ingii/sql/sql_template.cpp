// The SQL template expander: one left-to-right pass over the byte-code.

#include "drv_ingii/sql/sql_template.h"

#include "util/mempool.h"

#include <cstring>

namespace {

// The empty string a test sees for an argument number out of range.  Never
// written: the pattern test rewrites only texts that hold a backslash.
char gEmpty[1] = {'\0'};

bool TestHolds(unsigned char test, char **args, int nargs, unsigned char n)
{
    char *arg = (n >= 1 && n <= nargs) ? args[n - 1] : gEmpty;
    switch (test) {
    case sqlt::kNotGiven:
        return _arg_absent(arg) != 0;
    case sqlt::kGiven:
        return _arg_absent(arg) == 0;
    case sqlt::kPattern:
        return _like_pattern(arg) != 0;
    case sqlt::kNotPattern:
        return _like_pattern(arg) == 0;
    default:
        return false;
    }
}

// The cursor over the template.  Reading a directive's operand stops at the
// terminating NUL, so a template cut inside a directive ends the expansion
// there.
struct Cursor {
    const unsigned char *p;

    unsigned char Next()
    {
        return *p ? *p++ : 0;
    }
};

// Skips to the first END IF of block `id` and past it; at the NUL stays on
// it.
void SkipToEnd(Cursor &c, unsigned char id)
{
    while (*c.p) {
        if (*c.p++ != static_cast<unsigned char>(sqlt::kIntro))
            continue;
        if (c.p[0] == sqlt::kEndIf && c.p[1] == id && id != 0) {
            c.p += 2;
            return;
        }
    }
}

// After a failed test of block `id`: finds the alternative that runs (an
// ELSE IF whose test holds, or the ELSE) or the END IF, and continues
// behind it.
void SkipAlternative(Cursor &c, unsigned char id, char **args, int nargs)
{
    while (*c.p) {
        if (*c.p++ != static_cast<unsigned char>(sqlt::kIntro))
            continue;
        const unsigned char op = *c.p;
        if (op == 0)
            return;
        if ((op == sqlt::kElse || op == sqlt::kEndIf) && c.p[1] == id && id != 0) {
            c.p += 2;
            return;
        }
        if (op == sqlt::kElseIf && c.p[1] == id && id != 0) {
            ++c.p;
            c.Next();  // id
            const unsigned char test = c.Next();
            const unsigned char n = c.Next();
            if (TestHolds(test, args, nargs, n))
                return;
        }
    }
}

}  // namespace

int _arg_absent(const char *s)
{
    if (!s)
        return 1;
    if (std::strcmp(s, "%") == 0)
        return 1;
    for (; *s; ++s) {
        if (*s != ' ')
            return 0;
    }
    return 1;
}

int _like_pattern(char *s)
{
    if (!s)
        return 0;
    bool escaped = false;
    for (char *p = s; *p; ++p) {
        if (*p != '%' && *p != '_')
            continue;
        if (p == s || p[-1] != '\\')
            return 1;
        escaped = true;
    }
    if (escaped) {
        char *out = s;
        for (char *p = s; *p; ++p) {
            if (*p == '\\' && (p[1] == '%' || p[1] == '_'))
                continue;
            *out++ = *p;
        }
        *out = '\0';
    }
    return 0;
}

int _expand_sql_template(MemPool *pool, const char *tmpl, char **args, int nargs)
{
    Cursor c{reinterpret_cast<const unsigned char *>(tmpl ? tmpl : "")};
    while (*c.p) {
        const unsigned char b = *c.p++;
        if (b != static_cast<unsigned char>(sqlt::kIntro)) {
            mpl_grow1(pool, static_cast<char>(b));
            continue;
        }
        const unsigned char op = c.Next();
        switch (op) {
        case sqlt::kArg: {
            const unsigned char n = c.Next();
            if (n >= 1 && n <= nargs) {
                if (args[n - 1])
                    mpl_grow_str(pool, args[n - 1]);
            } else {
                mpl_grow_str(pool, "NULL");
            }
            break;
        }
        case sqlt::kIf: {
            const unsigned char id = c.Next();
            const unsigned char test = c.Next();
            const unsigned char n = c.Next();
            if (!TestHolds(test, args, nargs, n))
                SkipAlternative(c, id, args, nargs);
            break;
        }
        case sqlt::kElseIf: {
            // Reached at the end of a body that ran: the block is done.
            const unsigned char id = c.Next();
            SkipToEnd(c, id);
            break;
        }
        case sqlt::kElse:
            SkipToEnd(c, c.Next());
            break;
        case sqlt::kEndIf:
            c.Next();
            break;
        default:
            // An unknown opcode goes with its 0xFF and produces nothing.
            break;
        }
    }
    mpl_grow1(pool, '\0');
    return 0;
}
