// String helpers: option splitting, lists, keywords, quoting, names.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/strutil.h"

namespace {

using Words = std::vector<std::string>;

// Checks the string helpers mostly with tables, where a row holds an input and its exact result
// and the failure message usually names the input. Several helpers return memory that the caller
// must release, so split() and take() copy the result into standard strings before freeing it.
// Others return pointers into the text they were given, which are compared with positions in that
// text.
Words split(const char* text)
{
    int32_t count = -1;
    char** vector = nullptr;
    // EXPECT is used because ASSERT cannot appear in a function that returns a value.
    EXPECT_EQ(argv_build(text, &count, &vector), 0);
    Words words(vector, vector + count);
    // The vector ends with a null entry, as main's argv does, and has to be read before it is
    // freed.
    EXPECT_EQ(vector[count], nullptr);
    argv_free(vector);
    return words;
}

TEST(ArgvBuild, SplitsQuotesAndEscapes)
{
    struct Case {
        const char* text;
        Words words;
    };
    // Blanks outside quotes separate words, and quotes may open inside a word, so ab'c d'ef is the
    // single word "abc def". A backslash disappears before a quote or another backslash; before b,
    // or at the end, it stays. An empty pair of quotes is an empty word, while blank text gives no
    // words. An unclosed quote runs to the end of the text.
    const Case cases[] = {
        {"-G grp  -R 'my role' -u 'x y'", {"-G", "grp", "-R", "my role", "-u", "x y"}},
        {"-u \"x y\" -p 'say \"hi\"'", {"-u", "x y", "-p", "say \"hi\""}},
        {"\"it's\"", {"it's"}},
        {R"(a\'b)", {"a'b"}},
        {R"(a\"b)", {"a\"b"}},
        {R"(a\\b)", {R"(a\b)"}},
        {R"(a\b)", {R"(a\b)"}},
        {"''", {""}},
        {"   \t ", {}},
        {"", {}},
        {"\t lead trail \t", {"lead", "trail"}},
        {"x 'unbalanced y", {"x", "unbalanced y"}},
        {R"(end\)", {R"(end\)"}},
        {"ab'c d'ef", {"abc def"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split(c.text), c.words) << c.text;
    }
}

TEST(ArgvBuild, NullTextAndGrowth)
{
    int32_t count = 5;
    // Any non-null value will do. It is not dereferenced, and it shows that a failed call resets
    // the pointer.
    char** vector = reinterpret_cast<char**>(&count);
    EXPECT_EQ(argv_build(nullptr, &count, &vector), -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(vector, nullptr);

    // Twelve words: the vector grows from 10 to 15 entries after the ninth.
    EXPECT_EQ(argv_build("1 2 3 4 5 6 7 8 9 10 11 12", &count, &vector), 0);
    ASSERT_EQ(count, 12);
    EXPECT_STREQ(vector[11], "12");
    // The spare entries are null as well, not just the one after the last word.
    for (int i = 12; i < 15; ++i) {
        EXPECT_EQ(vector[i], nullptr) << i;
    }
    argv_free(vector);
}

TEST(ArgvBuild, WordsOfAnyLength)
{
    const std::string long_word(5000, 'w');
    const std::string text = "-x '" + long_word + " tail' " + long_word;
    EXPECT_EQ(split(text.c_str()), (Words{"-x", long_word + " tail", long_word}));
}

TEST(StrList, IndexAndItem)
{
    struct Case {
        const char* list;
        const char* word;
        int32_t index;
    };
    // Positions count from 1 and 0 means not found. Blanks after a comma are skipped, but blanks
    // before one belong to the word, so the first word of "A ,B" is "A " and does not match.
    const Case cases[] = {
        {"A, B,C", "B", 2}, {"A, B,C", "C", 3}, {"A, B,C", "A", 1}, {"A ,B", "A", 0},
        {"A ,B", "B", 2},   {"AB,A", "A", 2},   {"", "A", 0},       {nullptr, "A", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(strlist_index(c.list, c.word), c.index) << (c.list ? c.list : "NULL") << " " << c.word;
    }
    // Unlike the search above, this trims both ends of an item, and keeps the blank inside it.
    char* item = strlist_item(" a , b b ,c", 2);
    EXPECT_STREQ(item, "b b");
    std::free(item);
    // An item that is present but empty gives an empty string, whereas a position outside the list
    // gives null.
    item = strlist_item("a,,c", 2);
    EXPECT_STREQ(item, "");
    std::free(item);
    EXPECT_EQ(strlist_item("a,b", 3), nullptr);
    EXPECT_EQ(strlist_item("a,b", 0), nullptr);
    EXPECT_EQ(strlist_item("", 1), nullptr);
}

TEST(Keyword, MatchReturnsTheRest)
{
    struct Case {
        const char* keyword;
        const char* text;
        int offset;  // -1: no match
    };
    // Leading blanks and case are ignored, and the result skips the blanks after the keyword: two
    // blanks, six letters and two blanks give offset 10. The keyword must end at a blank or at the
    // end of the text, so "selection" does not match.
    const Case cases[] = {
        {"SELECT", "  select  * from t", 10},
        {"SELECT", "selection", -1},
        {"SELECT", "select", 6},
        {"SELECT", "sel", -1},
        {"FOR", "for\tupdate", 4},
    };
    for (const Case& c : cases) {
        const char* rest = keyword_match(c.keyword, c.text);
        EXPECT_EQ(rest == nullptr ? -1 : static_cast<int>(rest - c.text), c.offset) << c.text;
    }
    EXPECT_EQ(keyword_match_exact("SELECT", "select 1"), nullptr);
    const char* text = "SELECT 1";
    EXPECT_EQ(keyword_match_exact("SELECT", text), text + 7);
}

TEST(Trim, RtrimAndSkip)
{
    char a[] = "ab  ";
    // The result points at the last character kept, here the b. If nothing is left it is null,
    // though the text is still cut to empty.
    EXPECT_EQ(str_rtrim(a), a + 1);
    EXPECT_STREQ(a, "ab");
    char b[] = "   ";
    EXPECT_EQ(str_rtrim(b), nullptr);
    EXPECT_STREQ(b, "");
    EXPECT_EQ(str_rtrim(nullptr), nullptr);
    EXPECT_STREQ(str_skip_blanks(" \t\nx "), "x ");
}

TEST(Search, FindNoCase)
{
    const char* text = "Hello World";
    EXPECT_EQ(str_find_nocase(text, "WORLD"), text + 6);
    EXPECT_EQ(str_find_nocase(text, "lo w"), text + 3);
    EXPECT_EQ(str_find_nocase(text, "planet"), nullptr);
    EXPECT_EQ(str_find_nocase("ab", "abc"), nullptr);
    EXPECT_EQ(str_nicmp("Where", "WHERE", 5), 0);
    // Only four characters count, and they differ at the last: r against N.
    EXPECT_NE(str_nicmp("Where", "WHEN", 4), 0);
    char up[] = "order by x1";
    EXPECT_STREQ(str_upr(up), "ORDER BY X1");
    // Counted text: a start position, and the edges.
    const std::string_view sql = "select a from t Order By a order by b";
    EXPECT_EQ(str_find_nocase_at(sql, "ORDER BY"), 16u);
    // Position 17 is just past the first match's opening letter, so the search goes on to the
    // second one at 27.
    EXPECT_EQ(str_find_nocase_at(sql, "ORDER BY", 17), 27u);
    EXPECT_EQ(str_find_nocase_at(sql, "ORDER BY", 30), std::string_view::npos);
    EXPECT_EQ(str_find_nocase_at(sql, "ORDER BY", 500), std::string_view::npos);
    // An empty search text finds nothing, unlike string_view::find, which would return the start
    // position.
    EXPECT_EQ(str_find_nocase_at(sql, ""), std::string_view::npos);
    EXPECT_TRUE(str_equal_nocase("From", "FROM"));
    EXPECT_FALSE(str_equal_nocase("From", "FROMx"));
    EXPECT_TRUE(str_starts_nocase("as t", "AS "));
    // The text is shorter than the prefix, so the comparison has to stop at its end.
    EXPECT_FALSE(str_starts_nocase("a", "AS "));
}

std::string take(char* s)
{
    // The marker keeps a null result apart from an empty string. Freeing null does nothing.
    std::string out = s != nullptr ? s : "<NULL>";
    std::free(s);
    return out;
}

TEST(Copies, CountedAndUnquoted)
{
    struct Case {
        const char* text;
        int64_t n;
        const char* plain;
        const char* unquoted;
    };
    // Quotes come off only as a matching pair around the text, so a lone quote or a mixed pair
    // stays. The count applies first: four characters of 'ab'cd are 'ab', which then loses its
    // quotes. Null text gives an empty string even with a count of 5.
    const Case cases[] = {
        {"'abc'", VNX_NTS, "'abc'", "abc"},
        {"'abc", VNX_NTS, "'abc", "'abc"},
        {"'", VNX_NTS, "'", "'"},
        {"\"x\"", VNX_NTS, "\"x\"", "x"},
        {"'ab'cd", 4, "'ab'", "ab"},
        {"'a\"", VNX_NTS, "'a\"", "'a\""},
        {nullptr, 5, "", ""},
    };
    for (const Case& c : cases) {
        char* out = nullptr;
        EXPECT_EQ(str_ndup(&out, c.text, c.n), 0);
        EXPECT_EQ(take(out), c.plain);
        EXPECT_EQ(str_ndup_unquoted(&out, c.text, c.n), 0);
        EXPECT_EQ(take(out), c.unquoted);
    }
}

TEST(Copies, QuoteAndUnquote)
{
    EXPECT_EQ(take(str_quote("abc", VNX_NTS, '\'')), "'abc'");
    // A blank as the quote character means no quoting.
    EXPECT_EQ(take(str_quote("abc", VNX_NTS, ' ')), "abc");
    EXPECT_EQ(take(str_quote("abcdef", 2, '"')), "\"ab\"");
    // The count is an upper limit, and copying stops at the null after the a. In the next case the
    // inner quote is not doubled.
    EXPECT_EQ(take(str_quote("a\0bc", 4, '"')), "\"a\"");
    EXPECT_EQ(take(str_quote("it's", VNX_NTS, '\'')), "'it's'");
    EXPECT_EQ(take(str_quote(nullptr, VNX_NTS, '"')), "\"\"");

    EXPECT_EQ(take(str_unquote("\"T1\"", VNX_NTS, '"')), "T1");
    // Only the quote character that was asked for is removed.
    EXPECT_EQ(take(str_unquote("\"T1\"", VNX_NTS, '\'')), "\"T1\"");
    EXPECT_EQ(take(str_unquote("\"T1\"", VNX_NTS, ' ')), "\"T1\"");
    EXPECT_EQ(take(str_unquote("\"", VNX_NTS, '"')), "\"");
    EXPECT_EQ(take(str_unquote(nullptr, VNX_NTS, '"')), "");

    char buffer[16];
    char* end = str_copy_end(buffer, "abc");
    EXPECT_EQ(end, buffer + 3);
    // The first call returned the address of the terminator, so this one overwrites it and the
    // pieces join.
    str_copy_end(end, "de");
    EXPECT_STREQ(buffer, "abcde");
}

TEST(ProgramName, FromCommandLine)
{
    struct Case {
        std::string line;
        std::string name;
    };
    // The name is what follows the last slash or backslash, without its extension or arguments, in
    // upper case. A dot in a directory is ignored. If nothing remains, as with ".hidden" or a
    // trailing slash, the result is "Unknown". Names are cut to 254 characters.
    const Case cases[] = {
        {"C:\\tools\\app.exe -v", "APP"},
        {"/usr/bin/isql", "ISQL"},
        {"/opt/my.app/bin/tool", "TOOL"},
        {"app -v", "APP"},
        {"python3.11", "PYTHON3"},
        {"C:\\WINDOWS\\SYSTEM\\krnl386.exe", "WOW"},
        {"", "Unknown"},
        {"/usr/bin/", "Unknown"},
        {".hidden", "Unknown"},
        {"noseparators", "NOSEPARATORS"},
        {std::string(300, 'z'), std::string(254, 'Z')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(program_name_of(c.line), c.name) << c.line;
    }
    // This is the name of the running test program, so renaming the executable breaks this check
    // and the logger's program name prefix.
    EXPECT_STREQ(program_name(), "TEST_UTIL");
    EXPECT_EQ(program_name(), program_name());  // one buffer
}

TEST(PathExtension, Modes)
{
    struct Case {
        std::string path;
        int32_t mode;
        std::string result;
    };
    // Mode 0 removes the extension, 1 replaces it and 2 adds one only where none exists; 7 behaves
    // like 0. Dots in directories and a dot that starts the file name do not count, so mode 2
    // turns "dir/.profile" into "dir/.profile.sql". Of several dots the last one counts: "a..b"
    // becomes "a.".
    const Case cases[] = {
        {"dir/init.txt", 0, "dir/init"},
        {"dir/init.txt", 1, "dir/init.sql"},
        {"dir/init.txt", 2, "dir/init.txt"},
        {"dir/init", 2, "dir/init.sql"},
        {"dir/init", 0, "dir/init"},
        {"dir.d/init", 2, "dir.d/init.sql"},
        {"C:\\dir.d\\init", 1, "C:\\dir.d\\init.sql"},
        {"dir/.profile", 2, "dir/.profile.sql"},
        {".profile", 0, ".profile"},
        {"a..b", 0, "a."},
        {"init.txt", 7, "init"},
        {std::string(5000, 'p') + ".txt", 1, std::string(5000, 'p') + ".sql"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_set_extension(c.path.c_str(), "sql", c.mode), c.result) << c.path << " " << c.mode;
    }
}

TEST(ErrnoText, KnownAndUnknown)
{
    EXPECT_STREQ(errno_text(ENOENT), "No such file or directory");
    // The number is printed as unsigned 32-bit, which turns -1 into 4294967295.
    EXPECT_STREQ(errno_text(-1), "Unknown error 4294967295");
    EXPECT_STREQ(errno_text(100000), "Unknown error 100000");
}

}  // namespace
