// Whole-character conversion between UTF-8, UTF-16 and the code page.

#include <gtest/gtest.h>

#include <string>

#include "util/codepage.h"
#include "util/textspan.h"

namespace {

// Windows-1252 as the process code page for one test, whatever the locale.
class Windows1252 {
public:
    Windows1252() : saved_(cp_name()) { cp_select("CP1252"); }
    ~Windows1252() { cp_select(saved_.c_str()); }

private:
    std::string saved_;
};

// UTF-8 to the code page at every room, for texts whose runs of ASCII
// cross the eight-byte steps of the fast path: the conversion stops at
// whole characters and says how far it got.
TEST(TextSpan, Utf8ToCodePageAtEveryRoom)
{
    const Windows1252 page;
    const struct {
        std::string utf8, page;
    } cases[] = {
        {"", ""},
        {"plain ascii text, long enough", "plain ascii text, long enough"},
        {"0123456\xC3\xA9" "89abcdef\xE2\x82\xAC", "0123456\xE9" "89abcdef\x80"},
        {"01234567\xE4\xB8\xAD" "x", "01234567?x"},
        {"\xF0\x9F\x98\x80" "abcdefghij\xC3\xA7", "?abcdefghij\xE7"},
        {"ab\xE2\x82" "cd", "ab?cd"},  // a sequence cut short
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.utf8);
        const auto n = static_cast<int64_t>(c.utf8.size());
        const TextSpan all = utf8_to_cp_span(c.utf8.data(), n, -1, nullptr);
        EXPECT_EQ(all.consumed, n);
        EXPECT_EQ(all.produced, static_cast<int64_t>(c.page.size()));
        for (int64_t room = 0; room <= all.produced; ++room) {
            std::string out(static_cast<size_t>(room) + 1, '#');
            const TextSpan s = utf8_to_cp_span(c.utf8.data(), n, room, out.data());
            EXPECT_EQ(s.produced, room) << room;
            EXPECT_EQ(out.substr(0, static_cast<size_t>(room)), c.page.substr(0, static_cast<size_t>(room)));
            EXPECT_EQ(out[static_cast<size_t>(room)], '#') << "nothing beyond the room";
            // The rest converts to the rest of the page text.
            const TextSpan rest = utf8_to_cp_span(c.utf8.data() + s.consumed, n - s.consumed, -1, nullptr);
            EXPECT_EQ(s.produced + rest.produced, all.produced);
        }
        // In place, over its own source.
        std::string text = c.utf8;
        text.resize(static_cast<size_t>(utf8_to_cp_span(text.data(), n, -1, text.data()).produced));
        EXPECT_EQ(text, c.page);
    }
}

TEST(TextSpan, Utf8AndUtf16KeepPairsWhole)
{
    const std::string utf8 = "a\xF0\x9F\x98\x80\xC3\xB1";
    const std::u16string utf16 = u"a\U0001F600\u00F1";
    std::u16string wide(8, u'#');
    TextSpan s = utf8_to_utf16_span(utf8.data(), static_cast<int64_t>(utf8.size()), 2, wide.data());
    EXPECT_EQ(s.consumed, 1);
    EXPECT_EQ(s.produced, 1) << "the pair does not fit beside the a";
    s = utf8_to_utf16_span(utf8.data(), static_cast<int64_t>(utf8.size()), -1, wide.data());
    EXPECT_EQ(wide.substr(0, static_cast<size_t>(s.produced)), utf16);
    std::string narrow(16, '#');
    s = utf16_to_utf8_span(utf16.data(), static_cast<int64_t>(utf16.size()), 4, narrow.data());
    EXPECT_EQ(s.consumed, 1);
    EXPECT_EQ(narrow.substr(0, 1), "a");
    s = utf16_to_utf8_span(utf16.data(), static_cast<int64_t>(utf16.size()), -1, narrow.data());
    EXPECT_EQ(narrow.substr(0, static_cast<size_t>(s.produced)), utf8);
}

// The longest prefix of UTF-8 that does not end inside a character.
TEST(TextSpan, WholePrefixOfUtf8)
{
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";  // 1, 2, 3, 4 and 1 bytes
    const int64_t whole[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 11};
    for (int64_t n = 0; n <= static_cast<int64_t>(text.size()); ++n)
        EXPECT_EQ(utf8_whole_prefix(text.data(), n), whole[n]) << n;
    // Bytes that begin no character end a prefix like any other.
    EXPECT_EQ(utf8_whole_prefix("\x80\x80\x80\x80\x80", 5), 5);
    EXPECT_EQ(utf8_whole_prefix("ab\xFF", 3), 3);
}

}  // namespace
