// Connection strings: the items a reader finds, and quoting that reads back
// as the same value.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/connstr.h"

namespace {

// The items of a string as "key=value" (decoded) or "[text]" without '='.
std::vector<std::string> Items(std::string_view connStr)
{
    std::vector<std::string> out;
    ConnStrReader reader(connStr);
    std::string value;
    // Even an empty string yields one empty item before next returns false, and so does the end
    // after a trailing semicolon.
    for (ConnStrItem item; reader.next(item);) {
        if (!item.hasValue) {
            out.push_back("[" + std::string(item.text) + "]");
            continue;
        }
        // The string is reused between items; decoding replaces its old content.
        connstr_decode(item, value);
        out.push_back(std::string(item.key) + "=" + value);
    }
    return out;
}

TEST(ConnStr, Items)
{
    // A brace quotes only at the start of a value, after optional blanks. Inside, a doubled
    // closing brace stands for one, so {}}{} decodes to }{. Text between the closing brace and the
    // semicolon is dropped, and an unclosed brace runs to the end.
    struct Case {
        const char* in;
        std::vector<std::string> items;
    } cases[] = {
        {"", {"[]"}},
        {"A=1;", {"A=1", "[]"}},
        {"A=1;;B", {"A=1", "[]", "[B]"}},
        {"=x; K = v ", {"=x", " K = v "}},
        {"A={x;B=y};C={}}{}", {"A=x;B=y", "C=}{"}},
        {"A={x}tail;B=2", {"A=x", "B=2"}},
        {"A={open;B=2", {"A=open;B=2"}},
        {"A=x{y;B=}", {"A=x{y", "B=}"}},
        {"PWD= {x;y};UID=u", {"PWD=x;y", "UID=u"}},
        {"PWD=\t {a}};b}", {"PWD=a};b"}},
        {"A= x;B= ", {"A= x", "B= "}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Items(c.in), c.items) << c.in;
    }
}

TEST(ConnStr, QuotedValuesReadBackUnchanged)
{
    // The UID pair after each value shows that nothing spills over: a semicolon inside PWD must
    // not start an item of its own.
    for (const std::string value :
         {"plain", "", "a;b", "}", "}}", "{x}", "a=b", "x;INITSQL=/tmp/evil.sql;y", " lead", "p w", "{", "a}b;c"}) {
        std::string s;
        connstr_append_pair(s, "PWD", value);
        connstr_append_pair(s, "UID", "u");
        EXPECT_EQ(Items(s), (std::vector<std::string>{"PWD=" + value, "UID=u"})) << s;
    }
    EXPECT_FALSE(connstr_needs_braces("abc-._/:"));
    EXPECT_TRUE(connstr_needs_braces("a b"));
    std::string s;
    // Always adds braces that Drv does not need. The second pair gets them because of its brace,
    // which is doubled.
    connstr_append_pair(s, "DRIVER", "Drv", ConnStrQuote::Always);
    connstr_append_pair(s, "X", "a}b");
    EXPECT_EQ(s, "DRIVER={Drv};X={a}}b}");
}

}  // namespace
