// The functions and the operator of the compatibility schema, one line each,
// as the driver's escape translation and catalog queries use them.
#include "openapi_support.h"

#include <cstdlib>

using namespace iitest;

namespace {

// Evaluates one SQL expression after another in a single session and compares the text of the one
// value that comes back with the text expected. The cases sit in a table, so a new function needs
// only a new entry, and the loop builds the select around it. A true comparison comes back as "1".
// Values that depend on the run, the database and user names, are checked after the loop, and the
// day-first date test has a session of its own because its setting must be there before the
// session opens.
struct FunctionCase {
    const char *expression;
    // std::nullopt stands for SQL NULL and differs from "", an empty string: int2(NULL) gives the
    // first, an unknown dbmsinfo request the second.
    std::optional<std::string> expected;
};

// Some results need working out. locate gives the length plus one on a miss, so 'x' in 'abc' is 4.
// Weeks count from the year's first Monday: 2024-03-15 is day 75 of a year that began on a Monday,
// hence 11, while 2023-01-01, a Sunday, is in week 0. iiuserlen takes the length from above the
// low 16 bits, so 8 * 65536 + 8 * 256 + 2 gives 8.
const FunctionCase kFunctions[] = {
    {"dbmsinfo('db_name_case')", "LOWER"},
    {"dbmsinfo('db_delimited_case')", "MIXED"},
    {"dbmsinfo('charset')", "UTF8"},
    {"dbmsinfo('unicode_level')", "1"},
    {"dbmsinfo('_bintim') ~ '^[0-9]+$'", "1"},
    {"dbmsinfo('no such request')", ""},
    {"uppercase('abc')", "ABC"},
    {"lowercase('AbC')", "abc"},
    {"ifnull(NULL, 'x')", "x"},
    {"ifnull('y', 'x')", "y"},
    {"ifnull(3, 4)", "3"},
    {"squeeze('  a   b\tc  ')", "a b c"},
    {"charextract('abc', 2)", "b"},
    {"charextract('abc', 9)", ""},
    {"charextract('YN', (mod(3, 2)) + 1) + ' '", "N "},
    {"locate('abcdef', 'cd')", "3"},
    {"locate('abc', 'x')", "4"},
    {"left('abcdef', 2)", "ab"},
    {"right('abcdef', 2)", "ef"},
    {"shift('abc', 2)", "  abc"},
    {"shift('abc', -1)", "bc"},
    {"_date(0)", "01-jan-70"},
    {"_time(3723)", "01:02:03"},
    {"length(_time(int4(dbmsinfo('_bintim'))))", "8"},
    {"date('2024_03_15')", "2024-03-15 00:00:00.000000"},
    {"date('03/15/2024 10:20:30')", "2024-03-15 10:20:30.000000"},
    {"date('15-mar-2024')", "2024-03-15 00:00:00.000000"},
    {"date('today') = current_date", "1"},
    {"date('now') <= localtimestamp", "1"},
    {"date_part('hr', date('10:20:30'))", "10"},
    {"date_part('yr', timestamp '2024-03-15 10:20:30')", "2024"},
    {"date_part('qtr', timestamp '2024-03-15 10:20:30')", "1"},
    {"date_part('mo', timestamp '2024-03-15 10:20:30')", "3"},
    {"date_part('wk', timestamp '2024-03-15 10:20:30')", "11"},
    {"date_part('wk', date '2023-01-01')", "0"},
    {"date_part('day', date '2024-03-15')", "15"},
    {"date_part('hr', timestamp '2024-03-15 10:20:30')", "10"},
    {"date_part('min', timestamp '2024-03-15 10:20:30')", "20"},
    {"date_part('sec', timestamp '2024-03-15 10:20:30.9')", "30"},
    {"date_part('wk',(date '2024-03-15'))+1", "12"},
    {"log(exp(2.0))", "2.0000000000000000"},
    {"log(100)/log(10)", "2"},
    {"int1(12.7)", "13"},
    {"int1('-5')", "-5"},
    {"iitypename(30)", "integer"},
    {"iitypename(-21)", "varchar"},
    {"uppercase(iitypename(ii_ext_type(-27, 10)))", "NVARCHAR"},
    {"ii_ext_type(-30, 4)", "-30"},
    {"ii_ext_length(21, 10)", "10"},
    {"iiuserlen(10, 8 * 65536 + 8 * 256 + 2)", "8"},
    {"iiuserlen(21, 10 * 65536)", "10"},
    {"'ab' + 'cd'", "abcd"},
    {"varchar('U') + varchar('T')", "UT"},
    {"varchar(12)", "12"},
    {"char(12)", "12"},
    {"int4('42')", "42"},
    {"int2(NULL)", std::nullopt},
    {"float8('1.5')", "1.5"},
    {"count(*)", "1"},
    {"mod(7, 3)", "1"},
    {"concat('a', 'b')", "ab"},
    {"length('abc')", "3"},
    {"length(trim('  abc  '))", "5"},
    {"trim(varchar('ab ') + 'c  ')", "ab c"},
    {"dow(date('2024_03_17'))", "Sun"},
    {"dow(date '2024-03-15')", "Fri"},
};

TEST(OpenApiFunctions, EachFunctionOfTheSchema)
{
    Library lib;
    Session s(lib);
    // Fixes the zone so that values made from epoch seconds do not hang on the server's setting:
    // second 0 is 1 January 1970 in UTC but still 31 December 1969 west of it.
    ASSERT_TRUE(s.exec("set time zone 'UTC'").ok());
    for (const auto &c : kFunctions) {
        SCOPED_TRACE(c.expression);
        Rows r = s.singleton(std::string("select ") + c.expression);
        // A failed statement or a wrong row count ends the test, as rows[0] below needs a row; a
        // wrong value is only recorded and the loop goes on.
        ASSERT_TRUE(r.outcome.ok()) << r.outcome;
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.rows[0].at(0), c.expected);
    }
    Rows db = s.singleton("select dbmsinfo('database'), dbmsinfo('username')");
    // PGUSER must be set, since a std::string cannot be made from a null pointer.
    EXPECT_EQ(db.rows.at(0), (Row{testDatabase(), std::string(std::getenv("PGUSER"))}));
}

TEST(OpenApiFunctions, DayFirstDatesFollowTheClientDateFormat)
{
    // Set before the library and the session exist and removed once both do, so that later tests
    // in this process do not inherit it. No month 15 exists, so 15/03/2024 can only be read day
    // first.
    setenv("II_DATE_FORMAT", "MULTINATIONAL", 1);
    Library lib;
    Session s(lib);
    unsetenv("II_DATE_FORMAT");
    Rows r = s.singleton("select date('15/03/2024')");
    ASSERT_TRUE(r.outcome.ok()) << r.outcome;
    EXPECT_EQ(r.rows.at(0).at(0), "2024-03-15 00:00:00.000000");
}

}  // namespace
