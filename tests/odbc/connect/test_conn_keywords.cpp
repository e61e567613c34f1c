// The keyword table, the splitting of connection strings, the boolean and
// number readings of values, the option string for the database layer and
// the traced form of a connection string.
#include "odbc/connect/conn_keywords.h"
#include "odbc/connect/connect_apply.h"
#include "shared/agent_options.h"
#include "util/strutil.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// The cast to unsigned char comes first because std::tolower is undefined for negative values,
// which a plain char above 0x7F may be.
std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The published rows: keyword, data-source value name, traced, maximum
// length.
struct Row {
    const char *keyword;
    // Empty for a row that has no name in a data source, so that it can come from the connection
    // string but is never looked up elsewhere.
    const char *dsName;
    bool traced;
    // One more than the longest text kept from a data source: with 5 for FBS, a stored "123456" is
    // read as "1234". Values given in the connection string are not held to it.
    uint32_t maxLength;
};
// The order matters as much as the contents, since the test below compares the two tables position
// by position and a ConnKey doubles as the index of its row. A row added or moved here has to move
// in ConnOptionTable and in the enumeration too.
constexpr Row kRows[] = {
    {"DSN", "", true, 0},
    {"UID", "UID", true, 129},
    {"READONLY", "ReadOnly", true, 5},
    {"PWD", "PWD", false, 129},
    {"FBS", "FetchBufferSize", true, 5},
    {"NLB", "NoLoginBox", true, 5},
    {"MAXROWS", "MaxRows", true, 5},
    {"NOAC", "NoAutoCommit", true, 6},
    {"JET", "JET", true, 6},
    {"INGSERVER", "IngServer", true, 81},
    {"NRSSL", "NoRowsetSizeLimit", true, 6},
    {"DRIVER", "", true, 81},
    {"FDSN", "File DSN", false, 5},
    {"INITSQL", "InitialSQL", true, 81},
    {"DYN_CURS_SENSITIVITY", "DynCursSensitivity", true, 10},
    {"FILEDSN", "", true, 256},
    {"SQLDBMSNAME", "SqlDbmsName", true, 41},
    {"GROUP", "GroupName", true, 32},
    {"ROLENAME", "RoleName", true, 32},
    {"ROLEPWD", "RolePwd", false, 64},
    {"EFFUID", "EffectiveUser", true, 32},
    {"DBMSPWD", "DbmsPwd", false, 64},
    {"RTRIMCHAR", "RtrimChar", true, 5},
    {"IV", "IncludeViews", true, 5},
    {"IA", "IncludeAll", true, 5},
};

TEST(KeywordTable, HoldsTheTwentyFiveRowsInTheirOrder)
{
    // This has to stop the test on a mismatch, because the loop indexes ConnOptionTable by the
    // size of kRows and would run past the end of a shorter table.
    ASSERT_EQ(ConnOptionTable.size(), std::size(kRows));
    for (size_t i = 0; i < std::size(kRows); ++i) {
        SCOPED_TRACE(kRows[i].keyword);
        EXPECT_EQ(ConnOptionTable[i].keyword, kRows[i].keyword);
        EXPECT_EQ(ConnOptionTable[i].dsName, kRows[i].dsName);
        EXPECT_EQ(ConnOptionTable[i].traced, kRows[i].traced);
        EXPECT_EQ(ConnOptionTable[i].maxLength, kRows[i].maxLength);
    }
    // Secrets are never traced.
    for (ConnKey key : kSecretConnKeys)
        EXPECT_FALSE(ConnOptionOf(key).traced);
}

TEST(KeywordTable, EveryKeywordIsFoundInAnyCaseAndNothingElse)
{
    for (size_t i = 0; i < ConnOptionTable.size(); ++i) {
        const std::string_view k = ConnOptionTable[i].keyword;
        std::string mixed(k);
        // Lowers every second character starting with the first, so "READONLY" becomes "rEaDoNlY"
        // and a lookup that handles just the two pure forms is caught.
        for (size_t c = 0; c < mixed.size(); c += 2)
            mixed[c] = static_cast<char>(std::tolower(static_cast<unsigned char>(mixed[c])));
        for (const std::string &form : {std::string(k), Lower(k), mixed}) {
            auto found = ConnKeyFind(form);
            ASSERT_TRUE(found) << form;
            // The key found must equal the row's position, which is what lets other code turn a
            // ConnKey into an index by a cast.
            EXPECT_EQ(static_cast<size_t>(*found), i) << form;
        }
        // The lookup does not trim. The splitter passes keywords on as they stand, so a blank
        // beside a keyword makes it an unknown one.
        EXPECT_FALSE(ConnKeyFind(" " + std::string(k)));
        EXPECT_FALSE(ConnKeyFind(std::string(k) + " "));
    }
    // Long names belong to data sources, not to connection strings.
    EXPECT_FALSE(ConnKeyFind("FetchBufferSize"));
    EXPECT_FALSE(ConnKeyFind("NoLoginBox"));
}

TEST(ConnectionString, PairsAreSplitExactlyAsWritten)
{
    ConnOptions t;
    // Besides mixed case and a repeated keyword, the string holds a part without '=' ("junk") and
    // one without a keyword ("=x"). Neither ends the splitting, as GROUP behind them is still
    // found.
    ConnOptionsSplit(t, "dsn=ds1;Uid=a;pwd=p w;uid=b; IV=yes;junk;=x;GROUP=");
    EXPECT_EQ(t.text(ConnKey::DSN), "ds1");
    EXPECT_EQ(t.text(ConnKey::UID), "b");  // the last one wins
    EXPECT_EQ(t.text(ConnKey::PWD), "p w");
    EXPECT_TRUE(t.supplied(ConnKey::UID));
    EXPECT_FALSE(t.has(ConnKey::IV));  // " IV" matches nothing
    // Being present and being empty are separate: "GROUP=" stores an empty value, while READONLY,
    // which is not named, has none.
    EXPECT_TRUE(t.has(ConnKey::GROUP));
    EXPECT_EQ(t.text(ConnKey::GROUP), "");
    EXPECT_FALSE(t.has(ConnKey::READONLY));
    EXPECT_FALSE(t.supplied(ConnKey::READONLY));
}

// Values in braces, as ODBC quotes them: a ';' or '=' inside stays in the
// value and "}}" stands for '}', so quoted text can never add a keyword.
TEST(ConnectionString, BracedValuesAreTakenWhole)
{
    struct Expect {
        ConnKey key;
        std::optional<std::string> value;  // nullopt: the row has no value
    };
    struct Case {
        const char *in;
        // Just the rows listed are checked. That is why INITSQL appears with nullopt: it proves
        // that the text inside the quoted password did not become a row of its own.
        std::vector<Expect> expect;
    } cases[] = {
        {"PWD={a;b};UID={u}", {{ConnKey::PWD, "a;b"}, {ConnKey::UID, "u"}}},
        {"PWD={se;cret=xyz}", {{ConnKey::PWD, "se;cret=xyz"}}},
        {"PWD={x;INITSQL=/path/evil.sql;y};UID=u",
         {{ConnKey::PWD, "x;INITSQL=/path/evil.sql;y"}, {ConnKey::INITSQL, std::nullopt}, {ConnKey::UID, "u"}}},
        {"PWD={a}}b};DSN=d", {{ConnKey::PWD, "a}b"}, {ConnKey::DSN, "d"}}},
        {"PWD={}}};UID={{u}", {{ConnKey::PWD, "}"}, {ConnKey::UID, "{u"}}},
        {"PWD={};UID=u", {{ConnKey::PWD, ""}, {ConnKey::UID, "u"}}},
        {"PWD={x}junk;UID=u", {{ConnKey::PWD, "x"}, {ConnKey::UID, "u"}}},
        {"UID=u;PWD={no;end", {{ConnKey::UID, "u"}, {ConnKey::PWD, "no;end"}}},
        {"DRIVER={Vnx Driver};INGSERVER=a{b}", {{ConnKey::DRIVER, "Vnx Driver"}, {ConnKey::INGSERVER, "a{b}"}}},
        {"UID=u;PWD=a=b", {{ConnKey::UID, "u"}, {ConnKey::PWD, "a=b"}}},
    };
    // In "{a}}b}" the doubled brace yields '}' and the next single one closes the value, giving
    // "a}b". Text between the closing brace and the ';' is dropped, so "{x}junk" gives "x". A
    // brace that is never closed takes the rest of the string, and one that is not the first
    // character, as in "a{b}", is ordinary text.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        ConnOptions t;
        ConnOptionsSplit(t, c.in);
        for (const Expect &e : c.expect) {
            SCOPED_TRACE(std::string(ConnOptionOf(e.key).keyword));
            EXPECT_EQ(t.has(e.key), e.value.has_value());
            if (e.value)
                EXPECT_EQ(t.text(e.key), *e.value);
        }
    }
}

// The table's maximum lengths, 81 for INGSERVER and 32 for GROUP, do not apply to values from the
// string. The extra "y" makes the two values differ, so a mix-up between rows would show.
TEST(ConnectionString, ValuesOfAnyLengthAreKeptWhole)
{
    const std::string big(100000, 'x');
    ConnOptions t;
    ConnOptionsSplit(t, "INGSERVER=" + big + ";GROUP=" + big + "y");
    EXPECT_EQ(t.text(ConnKey::INGSERVER), big);
    EXPECT_EQ(t.text(ConnKey::GROUP), big + "y");
    t.clear();
    EXPECT_FALSE(t.has(ConnKey::INGSERVER));
}

TEST(ConnectionString, LoadWithoutAStringClearsTheTable)
{
    ConnOptions t;
    ConnOptionsSplit(t, "UID=a;PWD=b");
    // A null string differs from an empty one: it drops the earlier values and reads nothing,
    // whereas "" still fetches rows from the "Default" section.
    ConnOptionsLoad(t, nullptr, 'A');
    for (size_t i = 0; i < kConnKeyCount; ++i) {
        EXPECT_FALSE(t.has(static_cast<ConnKey>(i)));
        EXPECT_FALSE(t.supplied(static_cast<ConnKey>(i)));
    }
}

// The whole value has to match one of the two words. Abbreviations, "1", "on" and words with a
// blank at either end count as false.
TEST(Values, BooleansAreTrueOrYesInAnyCase)
{
    for (const char *yes : {"TRUE", "true", "True", "YES", "yes", "Yes"})
        EXPECT_TRUE(ConnBoolean(yes)) << yes;
    for (const char *no : {"", "1", "on", "Y", "T", "FALSE", "no", " yes", "yes "})
        EXPECT_FALSE(ConnBoolean(no)) << no;
}

TEST(Values, NumbersAreTheirLeadingDigits)
{
    EXPECT_EQ(ConnLeadingNumber(""), 0u);
    EXPECT_EQ(ConnLeadingNumber("abc"), 0u);
    EXPECT_EQ(ConnLeadingNumber("25"), 25u);
    EXPECT_EQ(ConnLeadingNumber("25rows"), 25u);
    EXPECT_EQ(ConnLeadingNumber(" 25"), 0u);
    // A number too large for 32 bits stops at the highest value instead of wrapping round to a
    // small one.
    EXPECT_EQ(ConnLeadingNumber("99999999999999"), 0xFFFFFFFFu);
}

// Runs the options through argv_build, so the tests see the words a receiver would get and not
// just the quoting. The words are copied into strings before argv_free releases the array they
// came from.
std::vector<std::string> Words(const std::string &options)
{
    int32_t argc = 0;
    char **argv = nullptr;
    EXPECT_EQ(argv_build(options.c_str(), &argc, &argv), 0);
    std::vector<std::string> words(argv, argv + argc);
    argv_free(argv);
    return words;
}

TEST(OptionString, OrderAndFormOfTheOptions)
{
    ConnOptions t;
    ConnOptionsSplit(t, "ROLENAME=r;EFFUID=e;GROUP=g");
    EXPECT_EQ(ConnDbOptions(t, false), " -G\"g\" -u\"e\" -R\"r\"");
    EXPECT_EQ(Words(ConnDbOptions(t, false)), (std::vector<std::string>{"-Gg", "-ue", "-Rr"}));

    // The second split adds to the rows already in t, so group, user and role are still there. The
    // password lands between -u and -R because the order of the options is fixed and does not
    // follow the connection string, and the role password joins its role after a slash.
    ConnOptionsSplit(t, "ROLEPWD=rp;DBMSPWD=dp");
    EXPECT_EQ(Words(ConnDbOptions(t, false)),
              (std::vector<std::string>{"-Gg", "-ue", "-Pdp", "-Rr/rp"}));

    ConnOptions lone;
    ConnOptionsSplit(lone, "ROLEPWD=rp");  // a role password without a role adds nothing
    EXPECT_EQ(ConnDbOptions(lone, false), "");
}

TEST(OptionString, EveryValueComesBackFromTheSplitUnchanged)
{
    // Blanks, tabs, quotes, backslashes and a leading dash are what could break the quoting. "p -u
    // admin" has to stay one word; if it were split, a group name could bring in a -u option of
    // its own.
    const std::vector<std::string> values = {
        "p -u admin", "it's", "say \"hi\"", "back\\slash", "tab\there", " lead", "trail ",
        "'single'",   "\\\"", "-x",         "a/b",       "\\",        "\"",     "''"};
    for (const std::string &v : values) {
        ConnOptions t;
        // The values are set directly and not split from a string, so the quoting of the option
        // string is tested apart from the brace rules of connection strings.
        t.set(ConnKey::GROUP, v, true);
        t.set(ConnKey::EFFUID, v, true);
        t.set(ConnKey::DBMSPWD, v, true);
        t.set(ConnKey::ROLENAME, "role", true);
        t.set(ConnKey::ROLEPWD, v, true);
        EXPECT_EQ(Words(ConnDbOptions(t, false)),
                  (std::vector<std::string>{"-G" + v, "-u" + v, "-P" + v, "-Rrole/" + v}))
            << v;
    }
}

TEST(OptionString, TheTracedFormHidesBothPasswords)
{
    ConnOptions t;
    ConnOptionsSplit(t, "GROUP=g;DBMSPWD=s3cret;ROLENAME=r;ROLEPWD=r0le");
    // The role name stays readable and the stars replace just the part after the slash.
    const std::string traced = ConnDbOptions(t, true);
    EXPECT_EQ(traced, " -G\"g\" -P\"***\" -R\"r/***\"");
}

// Keywords keep the case they were written in, and a value that is not secret keeps its braces, as
// in "DSN={a;b}". A braced secret is replaced as a whole, so nothing behind its inner ';' shows.
// In "PWD=a;b=c" the unknown "b" is hidden as well, because it may be the tail of a password that
// was not quoted.
TEST(TracedConnectionString, SecretsAndUnknownPartsAreHidden)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"DSN=a;UID=u;PWD=secret", "DSN=a;UID=u;PWD=***"},
        {"pwd=x;RolePwd=y;dbmspwd=z", "pwd=***;RolePwd=***;dbmspwd=***"},
        {"PWD={a;b};UID=c", "PWD=***;UID=c"},
        {"PWD={se;cret=xyz}", "PWD=***"},
        {"DSN={a;b};ROLEPWD={x}}y;z};DBMSPWD={", "DSN={a;b};ROLEPWD=***;DBMSPWD=***"},
        {"PWD=a;b=c", "PWD=***;b=***"},
        {"", ""},
        {"DSN=a;", "DSN=a;"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConnStringForTrace(c.in), c.out) << c.in;
}

}  // namespace
