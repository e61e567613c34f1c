// Parameter arrays (column-wise and row-wise, with the status array and the
// processed count, one set failing on a unique key), data at execution in
// pieces, long values of 1 MB both ways, SQLGetData in pieces, block
// fetches into row arrays, and a prepared statement executed again after its
// bindings change, through both drivers.
#include "drivers/e2e_fixture.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

namespace {

using e2e::E2eTest;

// Counts characters for text and octets for binary data. In the Unicode driver a text of kLong
// characters therefore needs kLong * CharSize() octets, plus one more character when a terminator
// has to fit.
constexpr size_t kLong = 1 << 20;  // 1 MB

// The pattern makes a lost, repeated or swapped piece visible. i * 31 steps through the alphabet
// by 5 ('a', 'f', 'k' for i = 0, 1, 2), and i / 1000 shifts it by one letter after each thousand
// characters: s[1000] is 31001 % 26 = 9, 'j', where the plain step would give 'i'. The letters are
// ASCII, so n characters are also n octets of UTF-8.
std::string LongText(size_t n)
{
    std::string s(n, ' ');
    // The index is size_t, so i * 31 stays far from overflow at the lengths used here, and the
    // remainder is between 0 and 25. The result therefore holds only 'a' to 'z', with no blank or
    // zero octet that trimming or a terminator could hide.
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i * 31 + i / 1000) % 26);
    return s;
}

// n characters of non-ASCII text, as UTF-8.
std::string LongNationalText(size_t n)
{
    // These take one to three octets in UTF-8 but one UTF-16 unit each, so the n of the caller is
    // both the character count and the UTF-16 unit count. The octet length of the returned string
    // is larger than n. A character outside the BMP added here would break the comparison with
    // length(ln) in the long value test.
    static const char *const kChars[] = {"a", "é", "Œ", "€", "ñ", " ", "z"};
    std::string s;
    // Since 5 and 7 have no common factor, seven steps visit all seven entries: i = 0, 1, 2, 3
    // gives indexes 0, 5, 3, 1. The i / 3001 term shifts the sequence now and then, so that two
    // pieces of the text are unlikely to look alike when one is put in the other's place.
    for (size_t i = 0; i < n; ++i)
        s += kChars[(i * 5 + i / 3001) % 7];
    return s;
}

// Binary counterpart of LongText. The cast keeps the low eight bits, and as 131 is odd the values
// run through all 256 octets, zero included: b[0] = 0, b[1] = 131, b[2] = 262 - 256 = 6. A driver
// that stopped at a zero octet, or took the data as text, would not give the same bytes back.
std::vector<unsigned char> LongBytes(size_t n)
{
    std::vector<unsigned char> b(n);
    // i / 977 adds one after each 977 octets, so the sequence does not simply repeat with a period
    // of 256. Without it, a value whose pieces of 8192 octets were exchanged would still compare
    // equal.
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(i * 131 + i / 977);
    return b;
}

// Helpers shared by the tests below, each of which runs once for either driver. They work on stmt_
// and conn_ of the base class: SetParamArray leaves addresses of the test's own arrays in stmt_,
// and ResetParamArray takes them out again before those arrays go away. Reading back goes through
// Rows on a statement of its own, or through ExpectStoredText, which resets stmt_ first.
class E2eParams : public E2eTest {
protected:
    // The text the row of `id` holds as `expression` reads (one row), or no
    // such row when `stored` is null.
    void ExpectStoredText(const std::string &expression, const std::string &table, int id, const char *stored)
    {
        // Callers come here directly after SQLExecute with parameters still bound to stmt_. The
        // statement is cleared before it is used for a query, and any diagnostics of the execute
        // are gone afterwards, so the caller has to check them first.
        Reset(stmt_);
        // The expression goes into the statement as SQL, so a caller may pass a column or a cast
        // such as CAST(v AS varchar(40)). A failed ASSERT leaves only this function; callers wrap
        // it in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(SQL_SUCCEEDED(
            Exec(stmt_, "SELECT " + expression + " FROM " + table + " WHERE id = " + std::to_string(id))))
            << StmtDiag();
        // The return code is kept because both outcomes are valid here: a row when a value is
        // expected, SQL_NO_DATA when the insert had to be refused.
        const SQLRETURN fetched = SQLFetch(stmt_);
        if (stored) {
            ASSERT_TRUE(SQL_SUCCEEDED(fetched)) << StmtDiag();
            EXPECT_EQ(GetText(stmt_, 1).text, stored);
        } else {
            // A null `stored` means that no row exists, not that the column is NULL. A row with a
            // NULL in it would make SQLFetch succeed and so fail this check.
            EXPECT_EQ(fetched, SQL_NO_DATA);
        }
        // Closes the cursor, so the caller can prepare or execute on stmt_ again in its next
        // round.
        Reset(stmt_);
    }
    // SQL_DIAG_ROW_NUMBER of the statement's first diagnostic record.
    SQLLEN DiagRowNumber()
    {
        // Sets are numbered from 1 in this field, while the arrays of the tests count from 0: a
        // failing entry at index 1 reads as 2. Any further ODBC call on stmt_ may replace the
        // diagnostic records, so ask before executing, resetting or fetching again.
        SQLLEN row = 0;
        // EXPECT rather than ASSERT, since the function returns a value and ASSERT can only be
        // used where the return type is void. If the field cannot be read, 0 is returned, which is
        // no set number.
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr)));
        return row;
    }
    // (id, name) rows of a table in id order; a NULL name reads as "<null>".
    std::vector<std::pair<int, std::string>> Rows(const std::string &table)
    {
        std::vector<std::pair<int, std::string>> rows;
        // A statement of its own leaves the prepared statement, bindings and diagnostics of stmt_
        // as they are. ColumnWiseArrays and RowWiseArrays depend on it: they call Rows between two
        // executes of the same prepared INSERT.
        SQLHSTMT s = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &s), SQL_SUCCESS);
        EXPECT_TRUE(SQL_SUCCEEDED(Exec(s, "SELECT id, name FROM " + table + " ORDER BY id"))) << StmtDiag(s);
        // The loop ends at SQL_NO_DATA and at an error alike. After an error the list is short,
        // and the comparison in the caller shows it.
        while (SQL_SUCCEEDED(SQLFetch(s))) {
            SQLINTEGER id = 0;
            SQLLEN ind = 0;
            // Columns are read from left to right, the order SQLGetData is portable in. The id
            // columns of these tables are not NULL, so the indicator is not looked at.
            SQLGetData(s, 1, SQL_C_SLONG, &id, 0, &ind);
            const Cell name = GetText(s, 2);
            // The marker keeps a NULL name apart from an empty one in the expected lists. It would
            // be ambiguous only for a row whose name is really the text "<null>", which no test
            // stores.
            rows.emplace_back(id, name.indicator == SQL_NULL_DATA ? "<null>" : name.text);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        return rows;
    }

    // Reads a long value with SQLGetData in pieces of `piece` octets.
    std::string ReadInPieces(SQLHSTMT s, SQLUSMALLINT column, SQLSMALLINT cType, size_t piece, size_t expectedTotal)
    {
        // Lengths are in octets for both kinds of data, but text is cut at character borders and
        // carries a terminator. Binary data has neither, so its unit is 1.
        const size_t unit = cType == SQL_C_BINARY ? 1 : CharSize();
        std::string out;
        // Four octets more than the driver is told about. Only `piece` is passed as the buffer
        // length.
        std::vector<char> buffer(piece + 4);
        // The limit is there so that a driver which keeps returning data cannot hang the run. A
        // value of 1 MB in pieces of 8192 octets needs 128 calls, far below it.
        for (int calls = 0; calls < 100000; ++calls) {
            SQLLEN ind = 0;
            const SQLRETURN rc = SQLGetData(s, column, cType, buffer.data(), static_cast<SQLLEN>(piece), &ind);
            // SQL_NO_DATA comes on the call after the one that delivered the last piece, so a
            // complete value takes one call more than it has pieces.
            if (rc == SQL_NO_DATA)
                break;
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag(s);
            if (!SQL_SUCCEEDED(rc))
                break;
            // Each piece tells what is left (or that it is unknown).
            if (ind != SQL_NO_TOTAL)
                EXPECT_EQ(static_cast<size_t>(ind), expectedTotal - out.size());
            // Truncation means that more is to come. The indicator then tells what was left before
            // this call, not what this call delivered, so the octets to keep are worked out from
            // the buffer size. With two-octet characters a piece of 10000 gives (10000 / 2 - 1) *
            // 2 = 9998, and an odd piece of 9999 gives (4999 - 1) * 2 = 9996, since half a
            // character is never delivered.
            if (rc == SQL_SUCCESS_WITH_INFO) {
                EXPECT_EQ(State(SQL_HANDLE_STMT, s), "01004");
                // A text piece keeps room for its terminator.
                const size_t n = cType == SQL_C_BINARY ? piece : (piece / unit - 1) * unit;
                out.append(buffer.data(), n);
            } else {
                // The last piece must come with its exact length, because that length is what gets
                // appended. SQL_NO_TOTAL is negative and would turn into a huge size in the cast
                // below.
                EXPECT_NE(ind, SQL_NO_TOTAL);
                out.append(buffer.data(), static_cast<size_t>(ind));
            }
        }
        // Raw octets in the encoding of the C type, without terminators. Callers pass text through
        // FromText before comparing it as UTF-8.
        return out;
    }

    // Puts stmt_ into array mode. bindType is SQL_PARAM_BIND_BY_COLUMN, or the size of the row
    // structure for row-wise binding. The driver writes through `status` and `processed` during
    // each execute, so both must live until ResetParamArray, and status needs room for `size`
    // entries. The operation array and the bind offset are separate and set by the tests that use
    // them.
    void SetParamArray(SQLULEN size, SQLUSMALLINT *status, SQLULEN *processed, SQLULEN bindType)
    {
        // These attributes are integers handed over in the pointer argument, not addresses. The
        // status and processed attributes further down do take real addresses.
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(bindType), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(size), 0), SQL_SUCCESS)
            << StmtDiag();
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, processed, 0), SQL_SUCCESS);
    }

    // Puts back the defaults: one set, column-wise, no status array and no processed count.
    // Without it the next execute on stmt_ would write into arrays that no longer exist. It does
    // not touch the operation pointer or the bind offset; tests that set those clear them
    // themselves.
    void ResetParamArray()
    {
        // The reset comes first, so no open cursor or old binding is left when the attributes
        // change.
        Reset(stmt_);
        SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0);
        SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
        SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
    }

    // Column-wise arrays for (id integer, name varchar(nameSize), amount
    // decimal(12,2)): names in cells of nameRoom characters, amounts as text.
    void BindIdNameAmount(SQLINTEGER *ids, SQLULEN nameSize, char *names, size_t nameRoom, SQLLEN *nameLen,
                          char *amounts, size_t amountLen, SQLLEN *amountInd)
    {
        // A null indicator pointer means that no id is NULL. For a fixed-length type such as
        // SQL_C_SLONG the buffer length is not used, and the driver steps from set to set by the
        // size of the C type.
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
                  SQL_SUCCESS);
        // In column-wise arrays the buffer length is also the distance between two cells. It
        // therefore has to be in octets, nameRoom * CharSize(), and must match the spacing at
        // which the caller filled the buffer; otherwise the second set would start in the middle
        // of a name.
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, TextCType(), SQL_VARCHAR, nameSize, 0, names,
                                   static_cast<SQLLEN>(nameRoom * CharSize()), nameLen),
                  SQL_SUCCESS);
        // Amounts are narrow text in both drivers: they contain only digits, a point and a sign.
        // amountLen is the cell width and amountInd holds SQL_NTS or SQL_NULL_DATA for a set.
        ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 12, 2, amounts,
                                   static_cast<SQLLEN>(amountLen), amountInd),
                  SQL_SUCCESS);
    }
};

constexpr size_t kNameChars = 21;  // varchar(20) and a terminator

// Column-wise arrays: a batch that succeeds (one NULL among the names), then
// one whose second set repeats an existing key.
TEST_P(E2eParams, ColumnWiseArrays)
{
    // NewTable gives back the name of the created table, and an empty name when that failed. The
    // tests stop there, as the statements that follow would have no table to work on.
    const std::string t = NewTable("id integer not null primary key, name varchar(20)");
    ASSERT_FALSE(t.empty());
    constexpr SQLULEN kSets = 5;
    SQLINTEGER ids[kSets] = {1, 2, 3, 4, 5};
    // Non-ASCII text through the Unicode driver; the ANSI driver's code page
    // is the concern of the type suite.
    const std::string cinq = W() ? "cinq ñ" : "cinq n";
    // A null pointer stands for the NULL name of the third set. The texts stay below the 20
    // characters of the column, so that their terminators fit into cells of kNameChars.
    const char *names[kSets] = {"one", "zwei", nullptr, "quatre", cinq.c_str()};
    // Zero-filled, so each cell is terminated whatever is copied into it. Cell i begins at i *
    // kNameChars * CharSize().
    std::vector<char> nameBuf(kSets * kNameChars * CharSize(), 0);
    SQLLEN nameLen[kSets];
    for (size_t i = 0; i < kSets; ++i) {
        // Only the indicator makes the value NULL. The cell stays empty, and a driver that ignored
        // the indicator would store an empty string, which Rows tells apart from NULL.
        if (!names[i]) {
            nameLen[i] = SQL_NULL_DATA;
            continue;
        }
        const e2e::TextValue v = Text(names[i]);
        std::memcpy(nameBuf.data() + i * kNameChars * CharSize(), v.bytes.data(), v.bytes.size());
        nameLen[i] = v.length;
    }
    SQLUSMALLINT status[kSets];
    // 0xEEEE is none of the SQL_PARAM_ status values. An entry the driver never wrote keeps it and
    // fails the comparison, where an array of zeros would pass for SQL_PARAM_SUCCESS.
    std::fill(std::begin(status), std::end(status), 0xEEEE);
    SQLULEN processed = 999;
    SetParamArray(kSets, status, &processed, SQL_PARAM_BIND_BY_COLUMN);
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?, ?)"))) << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
              SQL_SUCCESS);
    // The column size of 20 is in characters and without a terminator, while the buffer length is
    // in octets and includes it.
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, TextCType(), SQL_VARCHAR, 20, 0, nameBuf.data(),
                               static_cast<SQLLEN>(kNameChars * CharSize()), nameLen),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(processed, kSets);
    for (size_t i = 0; i < kSets; ++i)
        EXPECT_EQ(status[i], SQL_PARAM_SUCCESS) << "set " << i;
    // Starts at -1 so that a count the driver does not set is noticed. For an array the row count
    // is the sum over the sets, here five rows from five inserts.
    SQLLEN count = -1;
    EXPECT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
    EXPECT_EQ(count, static_cast<SQLLEN>(kSets));
    const std::vector<std::pair<int, std::string>> expected{
        {1, "one"}, {2, "zwei"}, {3, "<null>"}, {4, "quatre"}, {5, cinq}};
    EXPECT_EQ(Rows(t), expected);
    // Compares on the server with the text written into the statement. Reading it back alone would
    // not do: a wrong conversion on the way in could be undone by the same mistake on the way out.
    EXPECT_EQ(Count(conn_.dbc, t, "name = '" + cinq + "'"), 1) << "the text as stored";

    // Keys 6, 3 (taken), 7: the driver stops at the failing set.
    constexpr SQLULEN kFail = 3;
    // The array is smaller than the first one, and the five-element name array stays bound to
    // parameter 2. Key 6 is therefore stored with the first name, "one", which is what the final
    // row list expects.
    SQLINTEGER ids2[kFail] = {6, 3, 7};
    std::fill(std::begin(status), std::end(status), 0xEEEE);
    processed = 999;
    // Changes the number of sets alone; the statement stays prepared and the status array stays
    // attached. Only the first three status entries are written, and entries four and five keep
    // 0xEEEE.
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(kFail), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids2, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "23000") << StmtDiag();
    // The record must be read before the next call on stmt_. The index of the failing key is 1,
    // and the diagnostic counts from 1.
    EXPECT_EQ(DiagRowNumber(), SQLLEN{2}) << "the set that failed";
    // The failing set counts as processed: one that ran and one that failed make 2. The third was
    // not tried.
    EXPECT_EQ(processed, 2u);
    // Copies just the entries that belong to this execute; the array is longer than the batch.
    const std::vector<SQLUSMALLINT> statuses(status, status + kFail);
    ResetParamArray();
    // Set 1 stays stored although the execute returned an error, key 3 keeps its NULL name, and
    // key 7 is missing because the array ended before it.
    const std::vector<std::pair<int, std::string>> after{{1, "one"},    {2, "zwei"},  {3, "<null>"},
                                                         {4, "quatre"}, {5, cinq},     {6, "one"}};
    EXPECT_EQ(Rows(t), after);
    // The set before the failing one went in, the failing one is marked, the rest was not used.
    EXPECT_EQ(statuses, (std::vector<SQLUSMALLINT>{SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED}));
}

// A set whose value cannot be sent ends the array as a set the server
// refuses does: the sets before it run, it fails with its own diagnostic
// (its number as the record's row), the later ones are not used.  Each
// check the driver makes before sending and one the server makes, through
// SQLExecDirect and SQLExecute, column-wise and row-wise, with an ignored
// set among the ones before, and failing in the first set.
TEST_P(E2eParams, ASetThatCannotBeSentEndsTheArrayThere)
{
    // `good` and `bad` are both bound as narrow text with the same SQL type, size and digits, so
    // that a refusal depends on the value alone. The column is wide enough for the bad value where
    // that is possible: "xx" would fit into varchar(10) and is refused for the bound size of 1.
    struct Case {
        const char *what;
        const char *column;
        SQLSMALLINT sqlType;
        SQLULEN size;
        SQLSMALLINT digits;
        const char *good;
        const char *bad;
        const char *state;
    };
    const Case cases[] = {
        {"text longer than the column size", "varchar(10)", SQL_VARCHAR, 1, 0, "1", "xx", "22001"},
        {"a fraction for an integer", "integer", SQL_INTEGER, 0, 0, "1", "1.5", "22001"},
        {"no number for an integer", "integer", SQL_INTEGER, 0, 0, "1", "x", "22018"},
        {"2 for a bit", "integer", SQL_BIT, 0, 0, "1", "2", "22003"},
        {"fraction digits beyond the scale", "timestamp", SQL_TYPE_TIMESTAMP, 19, 0, "2020-01-01 00:00:00",
         "2020-01-01 00:00:00.5", "22008"},
        {"no timestamp", "timestamp", SQL_TYPE_TIMESTAMP, 19, 0, "2020-01-01 00:00:00", "garbage", "22018"},
    };
    // The ways combine a direct or prepared execute, the two array layouts, the position of the
    // failing set and an ignored set before it. Each case runs through all of them.
    struct Way {
        const char *what;
        bool direct;
        bool rowWise;
        SQLULEN badSet;  // from 0
        bool ignoreSecond;
    };
    // The third set shows what becomes of the sets before the failing one, and the first set shows
    // what happens when there are none. The ignored set is tried only where another set before the
    // failing one does run.
    const Way ways[] = {
        {"SQLExecDirect, column-wise, third set", true, false, 2, false},
        {"SQLExecute, row-wise, third set, second ignored", false, true, 2, true},
        {"SQLExecDirect, row-wise, first set", true, true, 0, false},
        {"SQLExecute, column-wise, first set", false, false, 0, false},
    };
    constexpr SQLULEN kSets = 3;
    // Row-wise layout of the same values that the column arrays hold. The step from set to set is
    // sizeof(RowSet), padding included, so the members may be placed as the compiler likes.
    struct RowSet {
        SQLINTEGER id;
        char v[32];
        SQLLEN length;
    };
    for (const Case &c : cases) {
        const std::string t = NewTable(std::string("id integer, v ") + c.column);
        ASSERT_FALSE(t.empty());
        for (const Way &w : ways) {
            SCOPED_TRACE(std::string(c.what) + ", " + w.what);
            // A DELETE that finds no row may return SQL_NO_DATA, as it does on the new table in
            // the first round. Only SQL_ERROR is a failure here.
            ASSERT_NE(Exec(stmt_, "DELETE FROM " + t), SQL_ERROR) << StmtDiag();
            Reset(stmt_);
            RowSet sets[kSets] = {};
            SQLINTEGER ids[kSets];
            char values[kSets][32] = {};
            SQLLEN lengths[kSets];
            // Both layouts are filled from the same values, so the bindings below can choose
            // either without another loop. values[r] is copied with its whole 32 octets,
            // terminator included.
            for (SQLULEN r = 0; r < kSets; ++r) {
                sets[r].id = ids[r] = static_cast<SQLINTEGER>(r + 1);
                std::snprintf(values[r], sizeof values[r], "%s", r == w.badSet ? c.bad : c.good);
                std::memcpy(sets[r].v, values[r], sizeof sets[r].v);
                // SQL_NTS makes the driver find the end of the text. It relies on the terminator
                // that snprintf wrote.
                sets[r].length = lengths[r] = SQL_NTS;
            }
            SQLUSMALLINT status[kSets] = {0xEEEE, 0xEEEE, 0xEEEE};
            // This array is attached to the statement only for the way that ignores the second
            // set. In the other ways the attribute is left alone and the contents have no effect.
            SQLUSMALLINT operations[kSets] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
            SQLULEN processed = 999;
            // For row-wise binding the attribute value is the size of one row, for column-wise
            // binding it is the constant. All the bindings of the statement follow the same
            // layout.
            SetParamArray(kSets, status, &processed, w.rowWise ? sizeof(RowSet) : SQL_PARAM_BIND_BY_COLUMN);
            if (w.ignoreSecond)
                ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_OPERATION_PTR, operations, 0), SQL_SUCCESS);
            const std::string insert = "INSERT INTO " + t + " VALUES (?, ?)";
            // The prepared way has its statement before the parameters are bound. The direct way
            // binds first and passes the text with the execute.
            if (!w.direct)
                ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, insert))) << StmtDiag();
            // Row-wise binding takes the address of the member in the first row, and the driver
            // adds r * sizeof(RowSet) for set r. Column-wise it takes the start of the array.
            ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                       w.rowWise ? &sets[0].id : ids, 0, nullptr),
                      SQL_SUCCESS);
            // 32 is the size of a text cell in both layouts. Column-wise it is also the step
            // between cells, so it has to agree with the declaration of `values`.
            ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, c.sqlType, c.size, c.digits,
                                       w.rowWise ? static_cast<SQLPOINTER>(sets[0].v) : values[0], 32,
                                       w.rowWise ? &sets[0].length : lengths),
                      SQL_SUCCESS);
            EXPECT_EQ(w.direct ? Exec(stmt_, insert) : SQLExecute(stmt_), SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), c.state) << StmtDiag();
            // Read right after the failing execute, as later calls on stmt_ would replace the
            // record.
            SQLLEN row = 0;
            EXPECT_TRUE(SQL_SUCCEEDED(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 1, SQL_DIAG_ROW_NUMBER, &row, 0,
                                                      nullptr)));
            // Everything starts as unused; the loop marks the sets that ran and the line after it
            // the failing one. An ignored set stays unused, the same as one after the failure.
            std::vector<SQLUSMALLINT> expected(kSets, SQL_PARAM_UNUSED);
            std::vector<int> stored;
            // The failing set itself counts as processed, hence the 1 to begin with, and an
            // ignored set is not counted. For the third set with the second ignored: expected is
            // success, unused, error, `run` is 2, but the diagnostic names row 3. For the first
            // set: error, unused, unused, `run` is 1 and the row is 1.
            SQLULEN run = 1;
            for (SQLULEN r = 0; r < w.badSet; ++r) {
                if (w.ignoreSecond && r == 1)
                    continue;
                expected[r] = SQL_PARAM_SUCCESS;
                stored.push_back(static_cast<int>(r + 1));
                ++run;
            }
            expected[w.badSet] = SQL_PARAM_ERROR;
            EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + kSets), expected);
            EXPECT_EQ(processed, run);
            // The diagnostic names the set (from 1, the ignored ones
            // counted), whether the driver's own checks or the server
            // refused it.
            EXPECT_EQ(row, static_cast<SQLLEN>(w.badSet + 1)) << StmtDiag();
            // ResetParamArray leaves this attribute in place, and `operations` is local to the
            // round. If it stayed set, the next way would be run with a stale address.
            SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_OPERATION_PTR, nullptr, 0);
            ResetParamArray();
            // Only the ids are read, because the type of v differs from case to case. The second
            // statement keeps stmt_ free for the next round.
            std::vector<int> inserted;
            SQLHSTMT s = nullptr;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &s), SQL_SUCCESS);
            ASSERT_TRUE(SQL_SUCCEEDED(Exec(s, "SELECT id FROM " + t + " ORDER BY id"))) << StmtDiag(s);
            while (SQL_SUCCEEDED(SQLFetch(s))) {
                SQLINTEGER id = 0;
                SQLGetData(s, 1, SQL_C_SLONG, &id, 0, nullptr);
                inserted.push_back(id);
            }
            SQLFreeHandle(SQL_HANDLE_STMT, s);
            EXPECT_EQ(inserted, stored) << "the sets before the failing one, and no other";
        }
    }
}

// One prepared INSERT executed, changed, and executed again: whatever the
// change (new values, another buffer, type or length, a NULL, a bind
// offset, two sets, data at execution, a reset, a new prepare, a close),
// the second execute sends what the application gives it then.
TEST_P(E2eParams, EachExecuteSendsWhatIsBoundAtItsTime)
{
    // The name has room for kNameChars of the widest character type, so one structure does for
    // both drivers. rows[0] and rows[1] lie next to each other in an array, which the bind offset
    // and the row-wise case depend on.
    struct Row {
        SQLINTEGER id;
        char name[kNameChars * sizeof(SQLWCHAR)];
        SQLLEN nameLen;
        SQLDOUBLE amount;
        SQL_TIMESTAMP_STRUCT ts;
        SQLDOUBLE val;
    };
    // Clears the whole row before filling it. A shorter name in a reused row then has zeros behind
    // it, and nothing of an earlier value can be taken for part of the new one.
    const auto fill = [this](Row &r, SQLINTEGER id, const std::string &name, double amount, int day) {
        r = Row{};
        r.id = id;
        const e2e::TextValue v = Text(name);
        // The copy is limited to the size of the member, while the length is the full text's. The
        // names passed in are much shorter than the buffer.
        std::memcpy(r.name, v.bytes.data(), std::min(v.bytes.size(), sizeof r.name));
        r.nameLen = v.length;
        r.amount = amount;
        // The fraction is in nanoseconds: 500000000 is half a second, the ".5" in the text the
        // rows are compared with. Only the day varies between the rows.
        r.ts = SQL_TIMESTAMP_STRUCT{2024, 2, static_cast<SQLUSMALLINT>(day), 2, 2, 2, 500000000};
        // Derived from the amount so that one argument sets both. Dividing by 4 is exact in
        // binary: 2.75 / 4 = 0.6875, so the server can compare the float column with = and no
        // tolerance.
        r.val = amount / 4;
    };
    Row rows[2]{};
    // Outside the loop because one of the changes needs the name of the current table to prepare
    // another INSERT. The lambdas hold a reference and see the value of their own round.
    std::string table;
    // What the changes bind instead, alive until the case's second execute.
    SQLINTEGER otherId = 2;
    // ODBC reads bound buffers during the execute, not when they are bound. Buffers a change binds
    // must outlive its lambda, so they are declared here and not inside it.
    std::vector<char> otherName;
    e2e::TextValue amountText;
    SQLLEN amountLen = 0;
    SQLLEN offset = 0;
    // SQL_LEN_DATA_AT_EXEC(0) as the length marks a value that is handed over during the execute.
    // A change selects that by binding the name with this variable as its length.
    SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(0);
    // Binds parameter 2 alone. The other four keep what they had, so a case shows whether changing
    // one binding disturbs the rest.
    const auto bindName = [&](void *buffer, SQLLEN size, SQLLEN *length) {
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, TextCType(), SQL_VARCHAR, 20, 0, buffer, size, length),
                  SQL_SUCCESS);
    };
    // The five parameters bound to rows[0], the name's length at nameLen.
    const auto bindAll = [&](SQLLEN *nameLen) {
        // The five bindings refer to rows[0] and are not repeated by the main loop. After that a
        // case changes the row's contents, rebinds some of the parameters, or moves the base
        // address.
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &rows[0].id, 0,
                                   nullptr),
                  SQL_SUCCESS);
        bindName(rows[0].name, sizeof rows[0].name, nameLen);
        // A double bound for a decimal column: the driver has to produce a decimal from it. Some
        // cases replace this by text and put the double back later, which changes the C type of
        // parameter 3 between two executes.
        ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DECIMAL, 12, 2, &rows[0].amount, 0,
                                   nullptr),
                  SQL_SUCCESS);
        // 26 characters with six digits after the point, enough for the half second. With fewer
        // digits the fraction of the value would have no room.
        ASSERT_EQ(SQLBindParameter(stmt_, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6,
                                   &rows[0].ts, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt_, 5, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &rows[0].val, 0,
                                   nullptr),
                  SQL_SUCCESS);
    };
    // `change` runs between the two executes of a round. `rows` is what the table holds in the
    // end, and `check` is a condition counted on the server for the columns that Rows does not
    // read.
    struct Case {
        const char *what;
        // Between the executes; rows[1] holds id 2, "second", 2.75, day 2.
        std::function<void()> change;
        // The second execute's SQLSTATE, one of these; none: it succeeds.
        std::vector<std::string> states;
        std::vector<std::pair<int, std::string>> rows;
        // Holds for the row of id 2 afterwards ("": nothing to check).
        const char *check;
    };
    // Spells out the second row in SQL. The name is left out because some cases store another one;
    // that is compared through the row list.
    const char *second = "id = 2 and amount = 2.75 and val = 0.6875 and ts = '2024-02-02 02:02:02.5'";
    const std::vector<std::pair<int, std::string>> both{{1, "first"}, {2, "second"}};
    // The lambdas capture by reference and run only inside the loop below, after rows[] has been
    // filled for their round. In the first case nothing is bound again, so the second execute must
    // read the same addresses anew and not send values it kept.
    const std::vector<Case> cases{
        {"new values in the same buffers", [&] { rows[0] = rows[1]; }, {}, both, second},
        {"a shorter name", [&] { fill(rows[0], 2, "z", 2.75, 2); }, {}, {{1, "first"}, {2, "z"}}, second},
        {"the id from another buffer",
         [&] {
             // The old buffer gets the key 1, which is already stored. If the driver still read
             // from it, the insert would fail on the primary key; with the new binding the id
             // comes from otherId, which is 2.
             rows[0] = rows[1];
             rows[0].id = 1;
             ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &otherId, 0,
                                        nullptr),
                       SQL_SUCCESS);
         },
         {}, both, second},
        {"a longer name in a larger buffer",
         [&] {
             // "second, but longer!!" has exactly 20 characters and fills varchar(20). The first
             // execute sent five, so a length remembered from it would cut the name.
             rows[0] = rows[1];
             const e2e::TextValue v = Text("second, but longer!!");
             otherName.assign(64 * CharSize(), 0);
             std::memcpy(otherName.data(), v.bytes.data(), v.bytes.size());
             // The length becomes SQL_NTS, and the terminator comes from the zeros the
             // 64-character buffer was filled with. The length variable is the same one as before;
             // the buffer and its size are new.
             rows[0].nameLen = SQL_NTS;
             bindName(otherName.data(), static_cast<SQLLEN>(otherName.size()), &rows[0].nameLen);
         },
         {}, {{1, "first"}, {2, "second, but longer!!"}}, second},
        {"the amount as text",
         [&] {
             rows[0] = rows[1];
             // 99 is a decoy: if the execute still took the amount from the double, the stored row
             // would not satisfy amount = 2.75.
             rows[0].amount = 99;
             amountText = Text("2.75");
             // The length is kept in a variable of its own because the binding stores its address.
             // It is read when the statement runs, after this lambda has returned.
             amountLen = amountText.length;
             ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, TextCType(), SQL_DECIMAL, 12, 2,
                                        amountText.bytes.data(), static_cast<SQLLEN>(amountText.bytes.size()),
                                        &amountLen),
                       SQL_SUCCESS);
         },
         {}, both, second},
        {"a NULL name",
         [&] {
             rows[0] = rows[1];
             // The name buffer still holds "second" and only the indicator says NULL. Storing the
             // text would mean that the indicator was not read again.
             rows[0].nameLen = SQL_NULL_DATA;
         },
         {}, {{1, "first"}, {2, "<null>"}}, second},
        {"a bind offset to the next row",
         [&] {
             // The offset is added to each bound address, the data and the length pointers alike,
             // so the five bindings to rows[0] all read rows[1]. If one of them ignored it, that
             // parameter would send the value of the first row, and for the id this would be the
             // duplicate key 1.
             offset = sizeof(Row);
             ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
         },
         {}, both, second},
        {"two sets, row-wise",
         [&] {
             // Both rows are filled for this case: id 2 in the first and id 3 in the second. The
             // bindings made for a single set stay as they are, and the row size set below makes
             // them step through the array.
             rows[0] = rows[1];
             fill(rows[1], 3, "third", 3.5, 3);
             ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0),
                       SQL_SUCCESS);
             ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0),
                       SQL_SUCCESS);
         },
         {}, {{1, "first"}, {2, "second"}, {3, "third"}}, second},
        {"the name at execution",
         [&] {
             // The bound buffer address is now only a token, which SQLParamData hands back, and
             // the main loop checks that it is rows[0].name. The value arrives as "sec" and "ond"
             // through SQLPutData.
             rows[0] = rows[1];
             bindName(rows[0].name, sizeof rows[0].name, &atExec);
         },
         {}, both, second},
        {"a name at execution in between, then the name bound again",
         [&] {
             // Runs a complete extra execute for id 3 inside the change. Afterwards the name is
             // bound as an ordinary value again, and the statement must no longer ask for data.
             fill(rows[0], 3, "", 3.5, 3);
             bindName(rows[0].name, sizeof rows[0].name, &atExec);
             ASSERT_EQ(SQLExecute(stmt_), SQL_NEED_DATA) << StmtDiag();
             SQLPOINTER token = nullptr;
             // The first SQLParamData names the parameter that is wanted. After the value has been
             // put, the second call finds no further parameter and runs the statement, so its
             // return code is that of the insert.
             ASSERT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA) << StmtDiag();
             const e2e::TextValue v = Text("third");
             ASSERT_EQ(SQLPutData(stmt_, const_cast<char *>(v.bytes.data()), v.length), SQL_SUCCESS);
             ASSERT_EQ(SQLParamData(stmt_, &token), SQL_SUCCESS) << StmtDiag();
             // The bindings point at rows[0], so copying the second row there is enough for the
             // next execute. The name's length is bound again because it still pointed at atExec.
             rows[0] = rows[1];
             bindName(rows[0].name, sizeof rows[0].name, &rows[0].nameLen);
         },
         {}, {{1, "first"}, {2, "second"}, {3, "third"}}, second},
        // A record past the markers, written through the descriptor, goes
        // with the reset like the bound ones.
        {"a record past the markers described, reset, bound again",
         [&] {
             rows[0] = rows[1];
             SQLHDESC apd = nullptr;
             ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
             // Writing to record 7 raises the count of the descriptor above the five markers.
             // Unless the reset removes that record as well, the count after binding again would
             // stay at 7.
             ASSERT_EQ(SQLSetDescField(apd, 7, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_SLONG), 0),
                       SQL_SUCCESS);
             ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
             SQLSMALLINT count = -1;
             // Record 0 is the header of the descriptor, where the count is kept. Starting from -1
             // shows that the driver really wrote the 0.
             ASSERT_EQ(SQLGetDescField(apd, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
             EXPECT_EQ(count, 0);
             // Binding parameters 1 to 5 raises the count with them, so it ends at 5, the highest
             // bound number.
             bindAll(&rows[0].nameLen);
             ASSERT_EQ(SQLGetDescField(apd, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
             EXPECT_EQ(count, 5);
         },
         {}, both, second},
        // The count error: ODBC 2 named it 07001, ODBC 3 07002.
        {"parameters reset", [&] { ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS); },
         {"07001", "07002"}, {{1, "first"}}, ""},
        // A reset empties the bindings; binding them again fills them anew.
        {"parameters reset and bound again",
         [&] {
             rows[0] = rows[1];
             // The reset drops the bindings but leaves the statement prepared. The execute after
             // it works without another SQLPrepare.
             ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
             bindAll(&rows[0].nameLen);
         },
         {}, both, second},
        // A reset and the same types again send the layer no new types;
        // other types after a reset must reach it, in either direction.
        {"parameters reset and bound again, the amount as text",
         [&] {
             rows[0] = rows[1];
             // The decoy of 99 again, for the path where the bindings were reset in between.
             // bindAll first binds the amount as a double, and the binding that follows replaces
             // it by text.
             rows[0].amount = 99;
             ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
             bindAll(&rows[0].nameLen);
             amountText = Text("2.75");
             amountLen = amountText.length;
             ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, TextCType(), SQL_DECIMAL, 12, 2,
                                        amountText.bytes.data(), static_cast<SQLLEN>(amountText.bytes.size()),
                                        &amountLen),
                       SQL_SUCCESS);
         },
         {}, both, second},
        {"an execute with the amount as text, then reset and bound as before",
         [&] {
             // The execute in the middle sends the amount as text and stores id 3 with 3.5. The
             // double in the row is 99 at that time and must not be used.
             fill(rows[0], 3, "third", 99, 3);
             ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
             bindAll(&rows[0].nameLen);
             amountText = Text("3.5");
             amountLen = amountText.length;
             ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, TextCType(), SQL_DECIMAL, 12, 2,
                                        amountText.bytes.data(), static_cast<SQLLEN>(amountText.bytes.size()),
                                        &amountLen),
                       SQL_SUCCESS);
             ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << StmtDiag();
             // Back to the types of the first execute. The driver has to notice that parameter 3
             // is a double once more, although the execute before this one sent text.
             rows[0] = rows[1];
             ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
             bindAll(&rows[0].nameLen);
         },
         {}, {{1, "first"}, {2, "second"}, {3, "third"}}, second},
        {"parameters reset and bound again, the name at execution",
         [&] {
             rows[0] = rows[1];
             ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
             // Binds the name as data at execution from the start. bindAll takes the address of
             // the length for this reason: the other parameters are bound as usual.
             bindAll(&atExec);
         },
         {}, both, second},
        {"only the id bound again after a reset",
         [&] {
             // The statement has five markers and one binding. The execute must be refused, and
             // the four old bindings must not come back into use; the table keeps its first row
             // only.
             rows[0] = rows[1];
             ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
             ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &rows[0].id, 0,
                                        nullptr),
                       SQL_SUCCESS);
         },
         {"07001", "07002"}, {{1, "first"}}, ""},
        {"prepared again with two markers",
         [&] {
             // The new statement has two markers while five parameters are bound. The bindings
             // beyond the markers are ignored, so the row gets its id and name and NULL in the
             // columns not listed.
             rows[0] = rows[1];
             ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + table + " (id, name) VALUES (?, ?)")))
                 << StmtDiag();
         },
         {}, both, "id = 2 and amount is null and ts is null"},
        {"closed between",
         [&] {
             rows[0] = rows[1];
             // SQL_CLOSE ends a cursor only; it leaves both the prepared statement and the
             // bindings. The second execute needs nothing else.
             ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
         },
         {}, both, second},
    };
    // Each case gets a table of its own and starts from the same state: rows[] filled, five
    // parameters bound, and the row with id 1 stored by the first execute. An error left by one
    // case therefore does not show up as a duplicate key in the next.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        table = NewTable("id integer not null primary key, name varchar(20), amount decimal(12,2), ts timestamp, "
                         "val float");
        ASSERT_FALSE(table.empty());
        fill(rows[0], 1, "first", 1.5, 1);
        fill(rows[1], 2, "second", 2.75, 2);
        ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + table + " VALUES (?, ?, ?, ?, ?)"))) << StmtDiag();
        bindAll(&rows[0].nameLen);
        ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << StmtDiag();

        k.change();
        // Not const, because an execute that asks for data is finished by SQLParamData and gets
        // its real result there.
        SQLRETURN rc = SQLExecute(stmt_);
        // A value at execution goes in two pieces.
        if (rc == SQL_NEED_DATA) {
            SQLPOINTER token = nullptr;
            ASSERT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA) << StmtDiag();
            // The token is the address given as the data buffer of the parameter. It tells the
            // application which value to send when there are several.
            EXPECT_EQ(token, rows[0].name);
            // The pieces join to "second", so the cases with data at execution can use the same
            // expected rows as those that bind the name. Each piece is passed with its own length,
            // without a terminator in between.
            for (const char *piece : {"sec", "ond"}) {
                const e2e::TextValue v = Text(piece);
                ASSERT_EQ(SQLPutData(stmt_, const_cast<char *>(v.bytes.data()), v.length), SQL_SUCCESS)
                    << StmtDiag();
            }
            // Ends the last value and runs the statement. The code below treats this result like
            // that of a plain execute.
            rc = SQLParamData(stmt_, &token);
        }
        // A case that names SQLSTATEs expects an error with one of them. The list allows for more
        // than one code where the driver manager and ODBC versions differ.
        if (!k.states.empty()) {
            EXPECT_EQ(rc, SQL_ERROR);
            const std::string state = State(SQL_HANDLE_STMT, stmt_);
            EXPECT_NE(std::find(k.states.begin(), k.states.end(), state), k.states.end()) << state;
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS) << StmtDiag();
        }
        EXPECT_EQ(Rows(table), k.rows);
        // The check is an SQL condition that has to hold for exactly one row. Cases without a
        // second row leave it empty.
        if (*k.check)
            EXPECT_EQ(Count(conn_.dbc, table, k.check), 1);
        ResetParamArray();
        // ResetParamArray does not know the offset pointer. It refers to a variable that keeps its
        // value between the rounds, so leaving it set would shift the first execute of the next
        // case to rows[1].
        SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_BIND_OFFSET_PTR, nullptr, 0);
    }
}

// Row-wise binding of a structure, with the failing set in the middle.
TEST_P(E2eParams, RowWiseArrays)
{
    const std::string t = NewTable("id integer not null primary key, name varchar(20)");
    ASSERT_FALSE(t.empty());
    // Takes the key of the second set, so the array fails in its middle: one set before the
    // failing one and two after it.
    Must("INSERT INTO " + t + " VALUES (12, 'old')");
    // Has a member for the wide and one for the narrow name, and only the one of the driver under
    // test is bound. The other stays as a gap inside the row, which shows that the driver steps by
    // the whole row size and not by the length of the bound members.
    struct Row {
        SQLINTEGER id;
        SQLLEN idInd;
        SQLWCHAR wname[kNameChars];
        SQLCHAR name[kNameChars];
        SQLLEN nameLen;
    };
    const char *names[] = {"r-eleven", "r-twelve", "r-thirteen", "r-fourteen"};
    constexpr SQLULEN kSets = 4;
    Row rows[kSets] = {};
    for (size_t i = 0; i < kSets; ++i) {
        // Keys 11 to 14. Key 12 belongs to the row inserted above.
        rows[i].id = static_cast<SQLINTEGER>(11 + i);
        rows[i].idInd = 0;
        const e2e::TextValue v = Text(names[i]);
        std::memcpy(W() ? static_cast<void *>(rows[i].wname) : static_cast<void *>(rows[i].name), v.bytes.data(),
                    v.bytes.size());
        // The rows were zero-initialised, so a name shorter than the member is terminated even if
        // its own terminator was not copied. SQL_NTS needs that.
        rows[i].nameLen = SQL_NTS;
    }
    SQLUSMALLINT status[kSets];
    std::fill(std::begin(status), std::end(status), 0xEEEE);
    SQLULEN processed = 999;
    SetParamArray(kSets, status, &processed, sizeof(Row));
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?, ?)"))) << StmtDiag();
    // The indicator is a member of the row too and moves with it. A zero here means not NULL; for
    // a fixed-length type the driver does not use it as a length.
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &rows[0].id, 0,
                               &rows[0].idInd),
              SQL_SUCCESS);
    // The address of the first row's member fixes the position inside each row. The remaining rows
    // are reached through the bind type of sizeof(Row).
    void *name0 = W() ? static_cast<void *>(rows[0].wname) : static_cast<void *>(rows[0].name);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, TextCType(), SQL_VARCHAR, 20, 0, name0,
                               static_cast<SQLLEN>(kNameChars * CharSize()), &rows[0].nameLen),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "23000") << StmtDiag();
    EXPECT_EQ(processed, 2u);
    // The second execute uses the same status array, so the result of the first is copied now and
    // compared at the end.
    const std::vector<SQLUSMALLINT> failed(status, status + kSets);
    // The set for key 11 was stored before the failure. Key 12 still has its old name, and 13 and
    // 14 were not tried.
    const std::vector<std::pair<int, std::string>> partial{{11, "r-eleven"}, {12, "old"}};
    EXPECT_EQ(Rows(t), partial);

    // With free keys every set goes in.
    rows[0].id = 21;
    // The first set was stored already and the second collided, so both get new keys; 13 and 14
    // can be used as they are. The keys 21 and 20 are in descending order, so the row list also
    // shows that each name went with its own key: "r-twelve" is 20 and "r-eleven" is 21.
    rows[1].id = 20;
    std::fill(std::begin(status), std::end(status), 0xEEEE);
    processed = 999;
    // Nothing is prepared or bound again after the error. The values and statuses are read and
    // written at the addresses given before.
    EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(processed, kSets);
    for (size_t i = 0; i < kSets; ++i)
        EXPECT_EQ(status[i], SQL_PARAM_SUCCESS) << "set " << i;
    ResetParamArray();
    const std::vector<std::pair<int, std::string>> all{{11, "r-eleven"},   {12, "old"},      {13, "r-thirteen"},
                                                       {14, "r-fourteen"}, {20, "r-twelve"}, {21, "r-eleven"}};
    EXPECT_EQ(Rows(t), all);
    EXPECT_EQ(failed, (std::vector<SQLUSMALLINT>{SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED,
                                                 SQL_PARAM_UNUSED}));
}

// Rows bound row-wise may be larger than 4 GB, as pyodbc binds them for a
// LONG VARCHAR described as 2,147,483,646 characters: every row is read
// and written at its own place, parameters and fetched columns alike.  A
// value longer than a parameter can carry is refused with a record that
// names the parameter.
TEST_P(E2eParams, RowsOfMoreThanFourGigabytes)
{
    const std::string t = NewTable("id integer, name long varchar");
    ASSERT_FALSE(t.empty());
    // Two rows of 4 GB and a little, reserved but never filled: only the
    // pages the values touch take memory.  The length comes last in a row,
    // after the text buffer, as in pyodbc's rows.
    constexpr SQLULEN kRowSize = (SQLULEN{1} << 32) + 64;
    // The row is 2^32 + 64 octets, so an offset or row size cut to 32 bits would become 64 and put
    // the second row inside the first. The length sits in the last eight octets, behind the text
    // buffer, at an offset that does not fit into 32 bits either. kTextRoom is 4294967336, which
    // tests the buffer length in the same way.
    constexpr size_t kId = 0, kIdInd = 8, kText = 16, kTextLen = kRowSize - 8;
    constexpr SQLLEN kTextRoom = static_cast<SQLLEN>(kTextLen - kText);
    // Anonymous pages read as zero, so the text is terminated without clearing 8 GB. MAP_NORESERVE
    // asks the kernel not to set swap space aside for the whole range. The code must not fill the
    // rows or copy them as a whole, or the memory would really be needed.
    void *map = mmap(nullptr, 2 * kRowSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto *rows = static_cast<uint8_t *>(map);
    // Computes the address with size_t arithmetic, which is 64 bits wide here. Every access to the
    // rows goes through it, so the offsets are written down in one place.
    const auto at = [&](size_t row, size_t offset) { return rows + row * kRowSize + offset; };
    const char *names[] = {"first row", "second row"};
    for (size_t r = 0; r < 2; ++r) {
        const SQLINTEGER id = static_cast<SQLINTEGER>(r + 1);
        const SQLLEN zero = 0, nts = SQL_NTS;
        // Copied octet by octet into raw memory. No structure is declared for the row, because its
        // text member would be 4 GB in size.
        std::memcpy(at(r, kId), &id, sizeof id);
        std::memcpy(at(r, kIdInd), &zero, sizeof zero);
        const e2e::TextValue v = Text(names[r]);
        std::memcpy(at(r, kText), v.bytes.data(), v.bytes.size());
        // The second row's length is found only if the driver adds the full row size to the
        // address of the first. At the wrong place it would read zeros, an empty text.
        std::memcpy(at(r, kTextLen), &nts, sizeof nts);
    }
    SQLUSMALLINT status[2] = {};
    SQLULEN processed = 0;
    SetParamArray(2, status, &processed, kRowSize);
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?, ?)"))) << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, at(0, kId), 0,
                               reinterpret_cast<SQLLEN *>(at(0, kIdInd))),
              SQL_SUCCESS);
    // The column size is 2147483646 characters and the buffer is larger than 4 GB. A driver that
    // allocated or cleared memory by either number would fail here, though the names have about
    // ten characters.
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, TextCType(), SQL_LONGVARCHAR, 2147483646, 0,
                               at(0, kText), kTextRoom, reinterpret_cast<SQLLEN *>(at(0, kTextLen))),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(processed, 2u);
    ResetParamArray();
    const std::vector<std::pair<int, std::string>> stored{{1, names[0]}, {2, names[1]}};
    EXPECT_EQ(Rows(t), stored);

    // Fetched into the same rows, cleared first.
    for (size_t r = 0; r < 2; ++r)
        std::memset(at(r, kText), 0, 64);
    // The fetch uses the row size in the same way as the parameters did. This is a separate
    // attribute, so it is set once more for columns.
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(kRowSize), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT id, name FROM " + t + " ORDER BY id"))) << StmtDiag();
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, at(0, kId), 0, reinterpret_cast<SQLLEN *>(at(0, kIdInd))),
              SQL_SUCCESS);
    // A bound text column must be written only as far as its value and terminator. Filling the
    // rest of the buffer would touch all the reserved pages.
    ASSERT_EQ(SQLBindCol(stmt_, 2, TextCType(), at(0, kText), kTextRoom, reinterpret_cast<SQLLEN *>(at(0, kTextLen))),
              SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    for (size_t r = 0; r < 2; ++r) {
        SQLINTEGER id = 0;
        SQLLEN length = 0;
        std::memcpy(&id, at(r, kId), sizeof id);
        std::memcpy(&length, at(r, kTextLen), sizeof length);
        EXPECT_EQ(id, static_cast<SQLINTEGER>(r + 1));
        // A negative value such as SQL_NULL_DATA would become an enormous size in the cast below
        // and read far outside the row. The ASSERT leaves the test before that happens.
        ASSERT_GE(length, 0);
        EXPECT_EQ(FromText(reinterpret_cast<const char *>(at(r, kText)), static_cast<size_t>(length)), names[r]);
    }
    Reset(stmt_);
    // Column-wise binding and single rows again, so the statement is in its usual state for the
    // last part.
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);

    // A value of 3,000,000,000 bytes: more than a parameter carries (only its
    // length is read).
    SQLINTEGER id = 3;
    // More than the 2147483647 that a signed 32-bit length can hold. The bound buffer is larger
    // than this, so the length is not refused for exceeding the buffer.
    SQLLEN huge = 3000000000;
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?, ?)"))) << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, TextCType(), SQL_LONGVARCHAR, 2147483646, 0,
                               at(0, kText), kTextRoom, &huge),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY090");
    // The text names the parameter for a reader of the message, and the column number field below
    // gives the same number to a program.
    EXPECT_NE(StmtDiag().find("(parameter 2)"), std::string::npos) << StmtDiag();
    SQLINTEGER column = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 1, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(column, 2);
    Reset(stmt_);
    // The refused execute must not add a row to the two stored earlier.
    EXPECT_EQ(Count(conn_.dbc, t), 2);
    // After the last Reset, since the bindings pointed into this memory until then.
    munmap(map, 2 * kRowSize);
}

// A negative length of a text or byte string that marks nothing (not
// SQL_NTS, SQL_NULL_DATA, data at execution) says nothing of the value: the
// execute is refused (HY090, naming the parameter) and nothing is inserted,
// rather than the text taken up to a terminator or as empty.
TEST_P(E2eParams, NegativeLengthsThatMarkNothingAreRefused)
{
    const std::string t = NewTable("id integer, v varchar(20), b byte varying(20)");
    ASSERT_FALSE(t.empty());
    // `parameter` is the marker that gets the odd length; the other one is bound to NULL. The
    // number is also what the diagnostic has to name.
    struct Case {
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        SQLUSMALLINT parameter;
        SQLLEN length;
    };
    // In ODBC -1, -2 and -3 are SQL_NULL_DATA, SQL_DATA_AT_EXEC and SQL_NTS, and -100 and below
    // mark data at execution with a length. What lies between means nothing for an input:
    // SQL_NO_TOTAL is -4, and -99 is the last value before the range of data at execution.
    const Case cases[] = {
        {SQL_C_CHAR, SQL_VARCHAR, 1, -7},          {SQL_C_WCHAR, SQL_WVARCHAR, 1, -7},
        {SQL_C_BINARY, SQL_VARBINARY, 2, -7},      {SQL_C_CHAR, SQL_VARCHAR, 1, SQL_NO_TOTAL},
        {SQL_C_BINARY, SQL_VARBINARY, 2, -99},
    };
    // Both buffers hold a proper terminated text. If the driver took the bad length as SQL_NTS,
    // the insert would succeed with "abc", and the test would see it.
    const SQLWCHAR wide[] = {'a', 'b', 'c', 0};
    char narrow[] = "abc";
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.cType) + ", length " + std::to_string(c.length));
        ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " VALUES (1, ?, ?)"))) << StmtDiag();
        SQLLEN length = c.length;
        SQLLEN null = SQL_NULL_DATA;
        void *value = c.cType == SQL_C_WCHAR ? static_cast<void *>(const_cast<SQLWCHAR *>(wide)) : narrow;
        // Both markers are bound in each round, so the execute cannot fail for a missing
        // parameter. The one not under test is a NULL varchar and gives no reason for a refusal.
        for (const SQLUSMALLINT p : {SQLUSMALLINT{1}, SQLUSMALLINT{2}}) {
            const bool tested = p == c.parameter;
            ASSERT_EQ(SQLBindParameter(stmt_, p, SQL_PARAM_INPUT, tested ? c.cType : SQL_C_CHAR,
                                       tested ? c.sqlType : SQL_VARCHAR, 20, 0, value, 8, tested ? &length : &null),
                      SQL_SUCCESS);
        }
        EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY090") << StmtDiag();
        SQLINTEGER column = 0;
        EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 1, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr),
                  SQL_SUCCESS);
        // For parameters the column number field holds the number of the marker, counted from 1.
        EXPECT_EQ(column, c.parameter);
        Reset(stmt_);
    }
    // One count after the loop covers all the rounds, because none of them may have stored
    // anything.
    EXPECT_EQ(Count(conn_.dbc, t), 0);
}

// Inside a transaction many sets travel together: all of them, one failing
// set past the first thousand (the sets before it stay, the failing one is
// undone, the rest unused, as one by one), and rows that need a long value.
TEST_P(E2eParams, ManySetsInsideATransaction)
{
    const std::string t = NewTable("id integer not null primary key, name varchar(20), amount decimal(12,2)");
    ASSERT_FALSE(t.empty());
    const std::string docs = NewTable("id integer, doc long varchar");
    ASSERT_FALSE(docs.empty());
    // Sets may travel together only inside a transaction the application controls. The mode
    // belongs to the connection, so Count, which uses the same connection, also sees rows that are
    // not committed yet.
    ASSERT_EQ(SQLSetConnectAttr(conn_.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    // More than a thousand, so that the failing set can lie beyond the first thousand.
    constexpr SQLULEN kSets = 1500;
    constexpr size_t kAmountLen = 16;
    std::vector<SQLINTEGER> ids(kSets);
    // One flat buffer per column, zero-filled, with the cells at fixed distances. Their widths
    // must equal the buffer lengths passed to BindIdNameAmount.
    std::vector<char> names(kSets * kNameChars * CharSize(), 0), amounts(kSets * kAmountLen, 0);
    std::vector<SQLLEN> nameLen(kSets), amountLen(kSets, SQL_NTS);
    // Refills the bound arrays for the keys base to base + 1499. Names follow the key ("n2001"),
    // but amounts follow the position: the first set gets "0.25" whatever the base. A stored
    // amount is therefore id - base + 0.25, which the SQL conditions below use.
    const auto fill = [&](int base) {
        for (size_t i = 0; i < kSets; ++i) {
            ids[i] = static_cast<SQLINTEGER>(base + i);
            const e2e::TextValue v = Text("n" + std::to_string(base + i));
            std::memcpy(names.data() + i * kNameChars * CharSize(), v.bytes.data(), v.bytes.size());
            // The length is given explicitly, so what remains of an earlier and longer name in the
            // cell does not matter.
            nameLen[i] = v.length;
            std::snprintf(amounts.data() + i * kAmountLen, kAmountLen, "%zu.25", i);
        }
    };
    std::vector<SQLUSMALLINT> status(kSets, 0xEEEE);
    SQLULEN processed = 999;
    SetParamArray(kSets, status.data(), &processed, SQL_PARAM_BIND_BY_COLUMN);
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?, ?, ?)"))) << StmtDiag();
    // Bound before the arrays are filled. That is enough, because the addresses stay the same and
    // the contents are read at the execute; the vectors must not be resized after this.
    BindIdNameAmount(ids.data(), 20, names.data(), kNameChars, nameLen.data(), amounts.data(), kAmountLen,
                     amountLen.data());

    // Keys 1 to 1500 go in first. Key 5 is among them, and the next batch uses it for its
    // duplicate.
    fill(1);
    EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(processed, kSets);
    EXPECT_EQ(std::count(status.begin(), status.end(), SQL_PARAM_SUCCESS), static_cast<long>(kSets));
    SQLLEN count = -1;
    EXPECT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
    // The count has to cover the whole array even when the sets were sent in more than one
    // request.
    EXPECT_EQ(count, static_cast<SQLLEN>(kSets));

    // Keys 2001..3500, but set 1100 repeats key 5.
    constexpr long kBad = 1100;
    fill(2001);
    // kBad is an index from 0, so this is set 1101 for ODBC, which counts from 1. The processed
    // count and the row number below are both kBad + 1.
    ids[kBad] = 5;
    std::fill(status.begin(), status.end(), 0xEEEE);
    EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "23000") << StmtDiag();
    EXPECT_EQ(processed, static_cast<SQLULEN>(kBad + 1));
    EXPECT_EQ(DiagRowNumber(), SQLLEN{kBad + 1}) << "the set that failed";
    // 1100 successes before the failing entry, one error, and 1500 - 1100 - 1 = 399 unused entries
    // after it. Sets that travelled in the same request as the failing one must still be told
    // apart.
    EXPECT_EQ(std::count(status.begin(), status.begin() + kBad, SQL_PARAM_SUCCESS), kBad);
    EXPECT_EQ(status[kBad], SQL_PARAM_ERROR);
    EXPECT_EQ(std::count(status.begin() + kBad + 1, status.end(), SQL_PARAM_UNUSED),
              static_cast<long>(kSets) - kBad - 1);
    ResetParamArray();
    // Commits after the failure. The sets before the failing one belong to the transaction and
    // have to survive the error, so the counts after the commit show that only the failing set was
    // undone.
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS);
    // 1500 rows of the first batch and 1100 of the second, 2600 in total.
    EXPECT_EQ(Count(conn_.dbc, t), static_cast<long>(kSets) + kBad);
    // Keys 2001 to 3100 are the 1100 sets before the failing one. The condition checks name and
    // amount for each row, so a value that slipped into the neighbouring set would lower the
    // count.
    EXPECT_EQ(Count(conn_.dbc, t, "id BETWEEN 2001 AND 3100 AND name = 'n' || id AND amount = id - 2001 + 0.25"),
              kBad);
    EXPECT_EQ(Count(conn_.dbc, t, "id > 3100"), 0);

    // Long values go one set at a time; every set still goes in.
    constexpr SQLULEN kDocs = 3;
    SQLINTEGER docIds[kDocs] = {1, 2, 3};
    // 5000 characters bound as SQL_LONGVARCHAR. The value is narrow text in both drivers, so one
    // character is one octet and the cells are 5001 octets wide with their terminator.
    const std::string text = LongText(5000);
    std::vector<char> docBuf(kDocs * 5001, 0);
    SQLLEN docLen[kDocs];
    for (size_t i = 0; i < kDocs; ++i) {
        std::memcpy(docBuf.data() + i * 5001, text.data(), text.size());
        docLen[i] = static_cast<SQLLEN>(text.size());
    }
    std::fill(status.begin(), status.end(), 0xEEEE);
    // The same status vector is used for three sets, so only its first three entries are written.
    // SetParamArray is needed again because ResetParamArray removed the pointers.
    SetParamArray(kDocs, status.data(), &processed, SQL_PARAM_BIND_BY_COLUMN);
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + docs + " VALUES (?, ?)"))) << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, docIds, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 5000, 0, docBuf.data(), 5001,
                               docLen),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(processed, kDocs);
    ResetParamArray();
    // Without the commit the rows would be part of an open transaction when autocommit is turned
    // on again.
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(Count(conn_.dbc, docs, "length(doc) = 5000"), static_cast<long>(kDocs));
    // Autocommit is a property of the connection and not of the statement, so resetting stmt_ does
    // not bring it back.
    SQLSetConnectAttr(conn_.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

// Sets of more than one batch whose values change their length and turn
// NULL and back from set to set: each set's values arrive as that set gives
// them, whatever the sets before it sent.
TEST_P(E2eParams, ValuesThatChangeFromSetToSetAcrossBatches)
{
    const std::string t = NewTable("id integer not null primary key, name varchar(100), amount decimal(12,2)");
    ASSERT_FALSE(t.empty());
    // Enough for more than one batch, so a batch border lies somewhere among values of changing
    // length.
    constexpr SQLULEN kSets = 2100;
    constexpr size_t kNameRoom = 101;
    constexpr size_t kAmountLen = 16;
    std::vector<SQLINTEGER> ids(kSets);
    std::vector<char> names(kSets * kNameRoom * CharSize(), 0), amounts(kSets * kAmountLen, 0);
    std::vector<SQLLEN> nameLen(kSets), amountLen(kSets);
    // Counted while the arrays are filled, so the expected numbers follow the same conditions as
    // the data.
    long nullNames = 0, nullAmounts = 0;
    for (size_t i = 0; i < kSets; ++i) {
        ids[i] = static_cast<SQLINTEGER>(i + 1);
        // The two NULL patterns have periods 7 and 5. Together they give all four combinations, a
        // row with both values NULL among them, at i = 31: 31 % 7 = 3 and 31 % 5 = 1.
        if (i % 7 == 3) {
            nameLen[i] = SQL_NULL_DATA;
            ++nullNames;
        } else {
            // Lengths from 1 to 99 that jump from one set to the next: 14 characters for i = 1, 27
            // for i = 2, and 1 + 104 % 99 = 6 for i = 8. A length or buffer kept from the previous
            // set would show in the stored text.
            const e2e::TextValue v = Text(std::string(1 + (i * 13) % 99, 'x'));
            std::memcpy(names.data() + i * kNameRoom * CharSize(), v.bytes.data(), v.bytes.size());
            nameLen[i] = v.length;
        }
        if (i % 5 == 1) {
            amountLen[i] = SQL_NULL_DATA;
            ++nullAmounts;
        } else {
            // The amounts grow and shrink in their number of digits: i = 100 gives "99700.5" and i
            // = 101 gives "697.5". The longest has seven characters, well inside a cell of 16.
            std::snprintf(amounts.data() + i * kAmountLen, kAmountLen, "%zu.5", i * 997 % 100000);
            amountLen[i] = SQL_NTS;
        }
    }
    std::vector<SQLUSMALLINT> status(kSets, 0xEEEE);
    SQLULEN processed = 999;
    SetParamArray(kSets, status.data(), &processed, SQL_PARAM_BIND_BY_COLUMN);
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?, ?, ?)"))) << StmtDiag();
    BindIdNameAmount(ids.data(), 100, names.data(), kNameRoom, nameLen.data(), amounts.data(), kAmountLen,
                     amountLen.data());
    EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(processed, kSets);
    EXPECT_EQ(std::count(status.begin(), status.end(), SQL_PARAM_SUCCESS), static_cast<long>(kSets));
    ResetParamArray();
    EXPECT_EQ(Count(conn_.dbc, t), static_cast<long>(kSets));
    EXPECT_EQ(Count(conn_.dbc, t, "name IS NULL"), nullNames);
    EXPECT_EQ(Count(conn_.dbc, t, "amount IS NULL"), nullAmounts);
    // The server works out the pattern again from the id, where i is id - 1. This ties each NULL
    // to its row; the two plain counts above would also be right if the NULLs had moved to other
    // rows.
    EXPECT_EQ(Count(conn_.dbc, t, "(name IS NULL) = ((id - 1) % 7 = 3) AND (amount IS NULL) = ((id - 1) % 5 = 1)"),
              static_cast<long>(kSets));
    // A comparison with NULL is not true, so the rows without a name drop out, and the expected
    // count is lowered by them.
    EXPECT_EQ(Count(conn_.dbc, t, "name = repeat('x', 1 + ((id - 1) * 13) % 99)"), static_cast<long>(kSets) - nullNames);
    EXPECT_EQ(Count(conn_.dbc, t, "amount = ((id - 1) * 997) % 100000 + 0.5"), static_cast<long>(kSets) - nullAmounts);
}

// A 1 MB long varchar, long byte and long nvarchar (non-ASCII) sent as bound
// parameters and read back with SQLGetData in pieces, then once more whole
// into bound columns.
TEST_P(E2eParams, LongValuesOfOneMegabyte)
{
    const std::string t = NewTable("id integer not null, lv long varchar, lb long byte, ln long nvarchar");
    ASSERT_FALSE(t.empty());
    const std::string text = LongText(kLong);
    const std::vector<unsigned char> bytes = LongBytes(kLong);
    // The ANSI driver gets plain letters, since the other characters may not exist in its code
    // page. Half of kLong keeps the wide form of this column at kLong characters' worth of octets
    // or less in UTF-16.
    const std::string national = W() ? LongNationalText(kLong / 2) : LongText(kLong / 2);
    e2e::TextValue tv = Text(text);
    e2e::TextValue nv = Text(national);
    // A copy that is not const, because SQLBindParameter takes a plain pointer even for input.
    // `bytes` stays as the value to compare with.
    std::vector<unsigned char> bv = bytes;
    SQLINTEGER id = 1;
    // Binary data has no terminator, so its length must be given. The same variable serves as
    // buffer length, by value, and as indicator, by address.
    SQLLEN bvLen = static_cast<SQLLEN>(bv.size());
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?, ?, ?, ?)"))) << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    // The buffer length is that of the octets held, while tv.length is the length of the text. The
    // address of the latter is bound, so tv has to live until the execute.
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, TextCType(), SQL_LONGVARCHAR, kLong, 0, tv.bytes.data(),
                               static_cast<SQLLEN>(tv.bytes.size()), &tv.length),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, kLong, 0, bv.data(),
                               bvLen, &bvLen),
              SQL_SUCCESS);
    // The column size of a national type is given in characters, not octets. That the text takes
    // more octets must not make the driver refuse it.
    ASSERT_EQ(SQLBindParameter(stmt_, 4, SQL_PARAM_INPUT, TextCType(), SQL_WLONGVARCHAR, kLong / 2, 0,
                               nv.bytes.data(), static_cast<SQLLEN>(nv.bytes.size()), &nv.length),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    Reset(stmt_);
    // Asks the server for the length before anything is fetched. A value cut on its way in is then
    // told apart from one cut on its way out.
    EXPECT_EQ(Count(conn_.dbc, t, "length(lv) = " + std::to_string(kLong)), 1);
    EXPECT_EQ(Count(conn_.dbc, t, "length(ln) = " + std::to_string(kLong / 2)), 1);

    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT lv, lb, ln FROM " + t))) << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    // The expected total is in octets, as SQLGetData reports what is left in octets. In pieces of
    // 10000 the text never ends exactly at a border, so the last piece is a short one.
    const std::string gotText =
        ReadInPieces(stmt_, 1, TextCType(), 10000, kLong * CharSize());
    EXPECT_EQ(FromText(gotText.data(), gotText.size()).size(), kLong);
    // EXPECT_TRUE around == instead of EXPECT_EQ, so that a difference does not print two texts of
    // a megabyte.
    EXPECT_TRUE(FromText(gotText.data(), gotText.size()) == text) << "the text differs";
    const std::string gotBytes = ReadInPieces(stmt_, 2, SQL_C_BINARY, 8192, kLong);
    // Stops if the size is wrong, because memcmp reads kLong octets from both sides.
    ASSERT_EQ(gotBytes.size(), kLong);
    EXPECT_EQ(std::memcmp(gotBytes.data(), bytes.data(), kLong), 0);
    // 9999 is odd on purpose: in the wide form the buffer does not hold a whole number of
    // characters, and the driver must leave the spare octet unused and not split a character.
    const std::string gotNational =
        ReadInPieces(stmt_, 3, TextCType(), 9999, static_cast<size_t>(nv.length));
    EXPECT_EQ(gotNational.size(), static_cast<size_t>(nv.length));
    EXPECT_TRUE(FromText(gotNational.data(), gotNational.size()) == national) << "the national text differs";
    // One row was inserted, and fetching the long values in pieces must not have changed the
    // position of the cursor.
    EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
    Reset(stmt_);

    // Whole into bound columns.
    std::vector<char> lv((kLong + 1) * CharSize());
    // The buffer has exactly the size of the value. Binary data needs no room for a terminator, so
    // this still is no truncation, whereas the text buffer needs one character more.
    std::vector<unsigned char> lb(kLong);
    SQLLEN lvInd = 0, lbInd = 0;
    // Bound before the statement is executed, so the single fetch below delivers both values
    // whole.
    ASSERT_EQ(SQLBindCol(stmt_, 1, TextCType(), lv.data(), static_cast<SQLLEN>(lv.size()), &lvInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_BINARY, lb.data(), static_cast<SQLLEN>(lb.size()), &lbInd), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT lv, lb FROM " + t))) << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    // The indicator is the length of the value without its terminator, and in octets.
    EXPECT_EQ(lvInd, static_cast<SQLLEN>(kLong * CharSize()));
    EXPECT_TRUE(FromText(lv.data(), kLong * CharSize()) == text) << "the text differs";
    EXPECT_EQ(lbInd, static_cast<SQLLEN>(kLong));
    EXPECT_TRUE(lb == bytes) << "the bytes differ";
    Reset(stmt_);
}

// Data at execution: a 1 MB text and 1 MB of bytes put in pieces, short
// values in small pieces, and SQL_NULL_DATA.
TEST_P(E2eParams, DataAtExecutionInPieces)
{
    const std::string t = NewTable("id integer not null, lv long varchar, lb long byte");
    ASSERT_FALSE(t.empty());
    const std::string text = LongText(kLong);
    const std::vector<unsigned char> bytes = LongBytes(kLong);
    const e2e::TextValue tv = Text(text);

    SQLINTEGER id = 0;
    // The macro turns the 0 into the marker for data at execution. The total length is not told in
    // advance.
    SQLLEN lvLen = SQL_LEN_DATA_AT_EXEC(0), lbLen = SQL_LEN_DATA_AT_EXEC(0);
    int lvToken = 2, lbToken = 3;  // SQLParamData hands these pointers back
    // Prepared and bound once; the three executes below differ only in the key and in the pieces
    // they send.
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?, ?, ?)"))) << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    // In place of a buffer the binding gets the address of lvToken, and the driver does not read
    // data from there. A buffer length of 0 goes with it, because the sizes come with SQLPutData.
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, TextCType(), SQL_LONGVARCHAR, kLong, 0, &lvToken, 0,
                               &lvLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, kLong, 0, &lbToken, 0,
                               &lbLen),
              SQL_SUCCESS);

    // What one parameter is answered with. When `null` is set, data and size are not used.
    struct Put {
        const char *data;
        size_t size;
        bool null;
    };
    // Runs one execute, answering each SQLParamData with the pieces of its parameter.
    auto execute = [&](SQLINTEGER key, const Put &lvPut, const Put &lbPut, size_t piece) {
        // The lambda writes the key into the variable that parameter 1 is bound to, so no binding
        // has to be repeated.
        id = key;
        SQLRETURN rc = SQLExecute(stmt_);
        ASSERT_EQ(rc, SQL_NEED_DATA) << StmtDiag();
        int asked = 0;
        // SQLParamData has two jobs: it closes the value that was just put, and it names the next
        // one. When no value is left it runs the statement, and the code that ends the loop is the
        // result of the insert.
        for (;;) {
            SQLPOINTER token = nullptr;
            rc = SQLParamData(stmt_, &token);
            if (rc != SQL_NEED_DATA)
                break;
            ++asked;
            // The address decides which value is sent, so the loop does not rely on the order. The
            // order is checked separately for the first request.
            const Put &p = token == &lvToken ? lvPut : lbPut;
            EXPECT_TRUE(token == &lvToken || token == &lbToken);
            if (asked == 1)
                EXPECT_EQ(token, &lvToken) << "parameters are asked in order";
            if (p.null) {
                // A NULL is given as a length without data, in a single call. `continue` then goes
                // on to the next request, with no pieces to follow.
                ASSERT_EQ(SQLPutData(stmt_, nullptr, SQL_NULL_DATA), SQL_SUCCESS) << StmtDiag();
                continue;
            }
            // The last piece is shorter when the size is no multiple of `piece`. Each call passes
            // the length of its own piece, so zero octets inside the data do no harm.
            for (size_t off = 0; off < p.size; off += piece) {
                const size_t n = std::min(piece, p.size - off);
                ASSERT_EQ(SQLPutData(stmt_, const_cast<char *>(p.data + off), static_cast<SQLLEN>(n)), SQL_SUCCESS)
                    << StmtDiag();
            }
        }
        // Both marked parameters have to be asked for exactly once. The id has a normal value and
        // is never asked for.
        EXPECT_EQ(asked, 2);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << "key " << key << ": " << StmtDiag();
    };
    // Pieces of 65536 octets; for the wide form a piece holds whole characters.
    execute(1, {tv.bytes.data(), static_cast<size_t>(tv.length), false},
            {reinterpret_cast<const char *>(bytes.data()), bytes.size(), false}, 65536);
    const std::string shortValue = W() ? "short ünïcode" : "short text";
    // The narrow form "short text" goes in pieces of four characters: "shor", "t te" and "xt". A
    // blank at a border or a piece that replaces the one before would change the result.
    const e2e::TextValue shortText = Text(shortValue);
    execute(2, {shortText.bytes.data(), static_cast<size_t>(shortText.length), false},
            {"\x01\x00\x02", 3, false}, 4 * CharSize());
    execute(3, {shortText.bytes.data(), static_cast<size_t>(shortText.length), true}, {"\x07", 1, true},
            4 * CharSize());
    Reset(stmt_);

    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT id, lv, lb FROM " + t + " ORDER BY id"))) << StmtDiag();
    // Row 1 holds the two values of 1 MB.
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    {
        // Whole, into a buffer large enough.
        std::vector<char> buffer((kLong + 1) * CharSize());
        SQLLEN ind = 0;
        ASSERT_EQ(SQLGetData(stmt_, 2, TextCType(), buffer.data(), static_cast<SQLLEN>(buffer.size()), &ind),
                  SQL_SUCCESS)
            << StmtDiag();
        ASSERT_EQ(ind, static_cast<SQLLEN>(kLong * CharSize()));
        EXPECT_TRUE(FromText(buffer.data(), kLong * CharSize()) == text) << "the text differs";
        // Some room more than the value needs, so success is not owed to a buffer of exactly the
        // right size. The indicator must still be the length of the data.
        std::vector<unsigned char> b(kLong + 16);
        ASSERT_EQ(SQLGetData(stmt_, 3, SQL_C_BINARY, b.data(), static_cast<SQLLEN>(b.size()), &ind), SQL_SUCCESS)
            << StmtDiag();
        ASSERT_EQ(ind, static_cast<SQLLEN>(kLong));
        EXPECT_EQ(std::memcmp(b.data(), bytes.data(), kLong), 0);
    }
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    {
        const Cell lv = GetText(stmt_, 2);
        EXPECT_EQ(lv.rc, SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(lv.text, shortValue);
        // The bytes were passed with an explicit size of 3, as there is a zero octet in the
        // middle. All three must come back, not just the one before the zero.
        const Cell lb = GetNative(stmt_, 3, SQL_C_BINARY, 0);
        EXPECT_EQ(lb.rc, SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(lb.bytes, (std::vector<unsigned char>{0x01, 0x00, 0x02}));
    }
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    {
        const Cell lv = GetText(stmt_, 2);
        // Only the indicators are checked: for a NULL the driver gives no data. The text offered
        // together with the null flag in the third execute must not have been stored.
        EXPECT_EQ(lv.indicator, SQL_NULL_DATA);
        const Cell lb = GetNative(stmt_, 3, SQL_C_BINARY, 0);
        EXPECT_EQ(lb.indicator, SQL_NULL_DATA);
    }
    EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
    Reset(stmt_);
}

// Data at execution over a parameter array asks only for the sets the
// application proceeds with: an ignored set is never asked for, and
// PARAMS_PROCESSED names the set asked for.
TEST_P(E2eParams, DataAtExecutionSkipsIgnoredSets)
{
    const std::string t = NewTable("id integer, name varchar(20)");
    ASSERT_FALSE(t.empty());
    constexpr SQLULEN kSets = 4;
    // Short names so that the table of cases below reads as a pattern of four sets.
    constexpr SQLUSMALLINT P = SQL_PARAM_PROCEED, I = SQL_PARAM_IGNORE;
    struct Case {
        SQLUSMALLINT operations[kSets];
        std::vector<SQLULEN> asked;  // PARAMS_PROCESSED at each request
    };
    // The second and third set are the ones with data at execution. With only the second ignored
    // the driver asks for set 3; with only the third ignored for set 2; with both ignored for
    // none, and the execute finishes at once; with none ignored for 2 and then 3.
    const Case cases[] = {
        {{P, I, P, P}, {3}},
        {{P, P, I, P}, {2}},
        {{P, I, I, P}, {}},
        {{P, P, P, P}, {2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<SQLUSMALLINT>(c.operations, c.operations + kSets)));
        // The table is new and empty in the first round, so there is nothing to delete yet.
        if (&c != cases)
            Must("DELETE FROM " + t);
        SQLINTEGER ids[kSets] = {1, 2, 3, 4};
        char names[kSets][8] = {"b1", "", "", "b4"};
        // The first and the last set carry their text in the array, so values that are sent and
        // values that are asked for mix in one execute. The cells of sets 2 and 3 are empty and
        // are not read as text.
        SQLLEN lengths[kSets] = {SQL_NTS, SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_NTS};
        SQLUSMALLINT operations[kSets], status[kSets];
        // The attribute takes a plain pointer, and the case is const.
        std::copy(std::begin(c.operations), std::end(c.operations), operations);
        SQLULEN processed = 99;
        SetParamArray(kSets, status, &processed, SQL_PARAM_BIND_BY_COLUMN);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_OPERATION_PTR, operations, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, names, 8, lengths),
                  SQL_SUCCESS);
        SQLRETURN rc = Exec(stmt_, "INSERT INTO " + t + " VALUES (?, ?)");
        std::vector<SQLULEN> asked;
        std::vector<std::pair<int, std::string>> expected;
        SQLPOINTER token = nullptr;
        // The execute and the following SQLParamData calls share `rc`. If nothing is asked for,
        // the execute already returns success and the loop is not entered. The limit on
        // asked.size() ends the loop should the driver never stop asking.
        while (rc == SQL_NEED_DATA && (rc = SQLParamData(stmt_, &token)) == SQL_NEED_DATA && asked.size() < kSets) {
            // At a request the driver has written the number of the set it wants into `processed`,
            // counted from 1. It is the only way here to know the set.
            asked.push_back(processed);
            // The value carries the number of its set, so a value that ended up in another row
            // would be recognised.
            const std::string value = "dae" + std::to_string(processed);
            expected.emplace_back(static_cast<int>(processed), value);
            EXPECT_EQ(SQLPutData(stmt_, const_cast<char *>(value.c_str()), SQL_NTS), SQL_SUCCESS) << StmtDiag();
        }
        EXPECT_EQ(rc, SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(asked, c.asked);
        for (size_t r = 0; r < kSets; ++r) {
            // An ignored set has the status unused although no set failed. The others must be
            // successful, including those whose value came through SQLPutData.
            EXPECT_EQ(status[r], c.operations[r] == I ? SQL_PARAM_UNUSED : SQL_PARAM_SUCCESS) << "set " << r;
            // Adds the rows whose text was bound directly: "b1" for set 1 and "b4" for set 4. Sets
            // 2 and 3 were added in the loop above if they were asked for.
            if (c.operations[r] != I && lengths[r] == SQL_NTS)
                expected.emplace_back(static_cast<int>(r + 1), names[r]);
        }
        // The rows with data at execution were entered first, while Rows returns them by id.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Rows(t), expected);
        // Cleared here because ResetParamArray does not do it, and the array belongs to this
        // round.
        SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_OPERATION_PTR, nullptr, 0);
        ResetParamArray();
    }
}

// Block fetches of 25 rows into arrays of 10, bound column-wise and row-wise.
TEST_P(E2eParams, BlockFetchIntoRowArrays)
{
    const std::string t = NewTable("id integer not null, name varchar(20)");
    ASSERT_FALSE(t.empty());
    constexpr int kRows = 25;
    const std::string prefix = W() ? "näme " : "name ";
    // Row 7 has a NULL name in the middle of the first block, so a NULL lies between rows with
    // text in one array.
    for (int i = 1; i <= kRows; ++i)
        Must("INSERT INTO " + t + " VALUES (" + std::to_string(i) + ", " +
            (i == 7 ? std::string("NULL") : "'" + prefix + std::to_string(i) + "'") + ")");
    // The same rule as in the INSERT, for comparing; both have to change together.
    auto expectedName = [&](int id) { return id == 7 ? std::string("<null>") : prefix + std::to_string(id); };
    constexpr SQLULEN kBlock = 10;

    // Column-wise.
    {
        // The arrays have one entry per row of a block. They are used for three fetches, and each
        // fetch overwrites them from the start.
        SQLINTEGER ids[kBlock];
        SQLLEN idInd[kBlock];
        std::vector<char> names(kBlock * kNameChars * CharSize());
        SQLLEN nameInd[kBlock];
        SQLUSMALLINT status[kBlock];
        SQLULEN fetched = 0;
        // Set before the columns are bound and the query runs. The driver writes up to this many
        // rows, so the arrays may not be smaller.
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kBlock), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, ids, 0, idInd), SQL_SUCCESS);
        // The buffer length is the width of one cell and the step to the next one, in octets. Name
        // r starts at r * kNameChars * CharSize().
        ASSERT_EQ(SQLBindCol(stmt_, 2, TextCType(), names.data(), static_cast<SQLLEN>(kNameChars * CharSize()),
                             nameInd),
                  SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT id, name FROM " + t + " ORDER BY id"))) << StmtDiag();
        int next = 1;
        // 25 rows in blocks of 10 come as 10, 10 and 5. A block that is not full still returns
        // SQL_SUCCESS and not SQL_NO_DATA.
        for (SQLULEN expectedCount : {SQLULEN{10}, SQLULEN{10}, SQLULEN{5}}) {
            // Refilled before each fetch, as the statuses of the last block would otherwise look
            // like those of the new one.
            std::fill(std::begin(status), std::end(status), 0xEEEE);
            ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
            ASSERT_EQ(fetched, expectedCount);
            // Goes through the whole array and not just the rows fetched: the entries behind the
            // last row have to say SQL_ROW_NOROW. For the third fetch these are the entries 5 to
            // 9. Their data cells may still hold old values and are not looked at.
            for (SQLULEN r = 0; r < kBlock; ++r) {
                if (r >= fetched) {
                    EXPECT_EQ(status[r], SQL_ROW_NOROW) << "row " << r;
                    continue;
                }
                EXPECT_EQ(status[r], SQL_ROW_SUCCESS) << "row " << r;
                EXPECT_EQ(ids[r], next);
                // The indicator is checked first, since for a NULL it is negative and could not be
                // used as a length.
                const std::string name = nameInd[r] == SQL_NULL_DATA
                                             ? "<null>"
                                             : FromText(names.data() + r * kNameChars * CharSize(),
                                                        static_cast<size_t>(nameInd[r]));
                EXPECT_EQ(name, expectedName(next));
                ++next;
            }
        }
        // The end of the data is reported only by a fetch that finds no row at all.
        EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
        // The bound arrays end with this block, so the bindings have to go before the row-wise
        // part.
        Reset(stmt_);
    }

    // Row-wise.
    {
        // Sized for the wider character type, so the same structure works for both drivers.
        // Padding between the members is covered by using sizeof(Row) as the step.
        struct Row {
            SQLINTEGER id;
            SQLLEN idInd;
            char name[kNameChars * sizeof(SQLWCHAR)];
            SQLLEN nameInd;
        };
        Row rows[kBlock];
        SQLULEN fetched = 0;
        // The row array size of 10 is not set again; it stays from the column-wise part. Only the
        // layout changes.
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0),
                  SQL_SUCCESS);
        // The status array of the first part is out of scope, and the attribute would still point
        // at it.
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].idInd), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt_, 2, TextCType(), rows[0].name, sizeof rows[0].name, &rows[0].nameInd),
                  SQL_SUCCESS);
        // Leaves 20 rows, exactly two blocks. The end of the data then coincides with the end of a
        // block, and the driver must not return an empty block before SQL_NO_DATA.
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT id, name FROM " + t + " WHERE id > 5 ORDER BY id")))
            << StmtDiag();
        int next = 6;
        for (SQLULEN expectedCount : {SQLULEN{10}, SQLULEN{10}}) {
            ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
            ASSERT_EQ(fetched, expectedCount);
            for (SQLULEN r = 0; r < fetched; ++r, ++next) {
                EXPECT_EQ(rows[r].id, next);
                const std::string name = rows[r].nameInd == SQL_NULL_DATA
                                             ? "<null>"
                                             : FromText(rows[r].name, static_cast<size_t>(rows[r].nameInd));
                EXPECT_EQ(name, expectedName(next));
            }
        }
        EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
        // Rows 6 to 25 were seen once each, so the counter stands one past the last.
        EXPECT_EQ(next, kRows + 1);
        Reset(stmt_);
    }
}

// Text bound to a numeric parameter must be a number (blanks around it
// allowed): anything else is 22018 and stores nothing; digits after the
// point that an integer type would cut are 22001, and so are whole digits
// beyond the type (a truncation of the text, as ODBC's table for character
// data has it).  A real type also takes the text its values that are no number are
// fetched as ("nan", "inf", "-inf"); an exact type does not.  Text bound to a
// date-time parameter must be a date or time (22007), to a GUID parameter
// a GUID (22018).  All whatever column the value goes into.
TEST_P(E2eParams, TextForNumericAndDateTimeParametersIsAValueOrNothing)
{
    const std::string t = NewTable("id integer, n integer, f float8, v varchar(40), ti tinyint");
    ASSERT_FALSE(t.empty());
    // A table of texts with the SQL type they are bound as and what must come of it. `stored` is
    // an SQL expression the column is compared with, so text results carry their own quotes. The
    // value counts, not the spelling: "1.5E1" is 15 and goes into an integer, while "25E-1" is 2.5
    // and would lose its fraction, 22001.
    const struct {
        const char *text;
        SQLSMALLINT sqlType;
        SQLRETURN rc;
        const char *state;  // "" for none
        const char *stored; // the value read back, nullptr: no row
        const char *column = nullptr;  // by default n, or f for the real types
    } cases[] = {
        {"abc", SQL_INTEGER, SQL_ERROR, "22018", nullptr},
        {"12abc", SQL_INTEGER, SQL_ERROR, "22018", nullptr},
        {"2, injected", SQL_INTEGER, SQL_ERROR, "22018", nullptr},
        {"", SQL_INTEGER, SQL_ERROR, "22018", nullptr},
        {"  ", SQL_INTEGER, SQL_ERROR, "22018", nullptr},
        {"- 5", SQL_INTEGER, SQL_ERROR, "22018", nullptr},
        {" 42 ", SQL_INTEGER, SQL_SUCCESS, "", "42"},
        {"+7", SQL_INTEGER, SQL_SUCCESS, "", "7"},
        {"-12.0", SQL_INTEGER, SQL_SUCCESS, "", "-12"},
        // Digits after the point that an integer type would cut: 22001.
        {"12.75", SQL_INTEGER, SQL_ERROR, "22001", nullptr},
        {"-3.5", SQL_SMALLINT, SQL_ERROR, "22001", nullptr},
        {"1.5", SQL_BIGINT, SQL_ERROR, "22001", nullptr},
        {"25E-1", SQL_INTEGER, SQL_ERROR, "22001", nullptr},
        {"0.001", SQL_TINYINT, SQL_ERROR, "22001", nullptr, "ti"},
        {" 7.000 ", SQL_INTEGER, SQL_SUCCESS, "", "7"},
        {"1.5E1", SQL_INTEGER, SQL_SUCCESS, "", "15"},
        {"99999999999", SQL_INTEGER, SQL_ERROR, "22001", nullptr},
        {"abc", SQL_DOUBLE, SQL_ERROR, "22018", nullptr},
        {"1.5x", SQL_FLOAT, SQL_ERROR, "22018", nullptr},
        {" 2.5e2\t", SQL_DOUBLE, SQL_SUCCESS, "", "250"},
        {"1e999", SQL_DOUBLE, SQL_ERROR, "22003", nullptr},
        // The forms a real that is no number is fetched as go back as it.
        {"nan", SQL_DOUBLE, SQL_SUCCESS, "", "'NaN'"},
        {"inf", SQL_FLOAT, SQL_SUCCESS, "", "'Infinity'"},
        {" -inf ", SQL_DOUBLE, SQL_SUCCESS, "", "'-Infinity'"},
        {"-Infinity", SQL_REAL, SQL_SUCCESS, "", "'-Infinity'", "f"},
        {"nanx", SQL_DOUBLE, SQL_ERROR, "22018", nullptr},
        {"in f", SQL_DOUBLE, SQL_ERROR, "22018", nullptr},
        {"nan", SQL_INTEGER, SQL_ERROR, "22018", nullptr},
        {"nan", SQL_DECIMAL, SQL_ERROR, "22018", nullptr, "v"},
        {"inf", SQL_NUMERIC, SQL_ERROR, "22018", nullptr, "v"},
        // Types whose text stays text: still a value of the type, whatever
        // column it goes into.
        {"abc", SQL_TINYINT, SQL_ERROR, "22018", nullptr, "v"},
        {"300", SQL_TINYINT, SQL_ERROR, "22001", nullptr, "ti"},
        {"-7", SQL_TINYINT, SQL_SUCCESS, "", "-7", "ti"},
        {"abc", SQL_NUMERIC, SQL_ERROR, "22018", nullptr, "v"},
        {"12abc", SQL_DECIMAL, SQL_ERROR, "22018", nullptr, "v"},
        {"", SQL_NUMERIC, SQL_ERROR, "22018", nullptr, "v"},
        // Digits beyond the declared scale (0 here) are a truncation.
        {"12.50", SQL_DECIMAL, SQL_ERROR, "22001", nullptr, "v"},
        {"12.00", SQL_DECIMAL, SQL_SUCCESS, "", "'12.00'", "v"},
        // A date-time type takes ODBC's literals alone (the escapes too),
        // as the value they stand for; a time of day or a fraction the
        // type has no room for is 22008 (the digits here are 0).
        {"abc", SQL_TYPE_DATE, SQL_ERROR, "22018", nullptr, "v"},
        {"12abc", SQL_TYPE_TIMESTAMP, SQL_ERROR, "22018", nullptr, "v"},
        {"", SQL_TYPE_TIME, SQL_ERROR, "22018", nullptr, "v"},
        {"today", SQL_TYPE_DATE, SQL_ERROR, "22018", nullptr, "v"},
        {"02/03/2024", SQL_TYPE_DATE, SQL_ERROR, "22018", nullptr, "v"},
        {"20240229", SQL_TYPE_DATE, SQL_ERROR, "22018", nullptr, "v"},
        {"2024-02-30", SQL_TYPE_DATE, SQL_ERROR, "22018", nullptr, "v"},
        {"epoch", SQL_TYPE_TIMESTAMP, SQL_ERROR, "22018", nullptr, "v"},
        {"31-dec-2020 10:11:12", SQL_TYPE_TIMESTAMP, SQL_ERROR, "22018", nullptr, "v"},
        {"2024-02-29 12:34:56 +05:30", SQL_TYPE_TIMESTAMP, SQL_ERROR, "22018", nullptr, "v"},
        {"10:00:00", SQL_TYPE_DATE, SQL_ERROR, "22018", nullptr, "v"},
        {"2024-02-29 10:00:00", SQL_TYPE_DATE, SQL_ERROR, "22008", nullptr, "v"},
        {"{ts '2024-02-29 10:00:00'}", SQL_TYPE_DATE, SQL_ERROR, "22008", nullptr, "v"},
        {"12:34:56.5", SQL_TYPE_TIME, SQL_ERROR, "22008", nullptr, "v"},
        {"2024-12-31 23:59:59.999", SQL_TYPE_TIMESTAMP, SQL_ERROR, "22008", nullptr, "v"},
        {"2020-12-31", SQL_TYPE_DATE, SQL_SUCCESS, "", "'2020-12-31'", "v"},
        {" 2020-12-31 00:00:00 ", SQL_TYPE_DATE, SQL_SUCCESS, "", "'2020-12-31'", "v"},
        {"{d '2020-12-31'}", SQL_TYPE_TIMESTAMP, SQL_SUCCESS, "", "'2020-12-31 00:00:00'", "v"},
        {"2020-12-31 10:11:12.000", SQL_TYPE_TIMESTAMP, SQL_SUCCESS, "", "'2020-12-31 10:11:12'", "v"},
        {"2020-12-31 10:11:12", SQL_TYPE_TIME, SQL_SUCCESS, "", "'10:11:12'", "v"},
        {"23:59:59", SQL_TYPE_TIME, SQL_SUCCESS, "", "'23:59:59'", "v"},
        // A GUID is its 32 hexadecimal digits (hyphens between groups of
        // four, braces around), whatever column it goes into.
        {"x", SQL_GUID, SQL_ERROR, "22018", nullptr, "v"},
        {"", SQL_GUID, SQL_ERROR, "22018", nullptr, "v"},
        {"6F9619FF-8B86-D011-B42D-00C04FC964F", SQL_GUID, SQL_ERROR, "22018", nullptr, "v"},
        {"6F9619FF-8B86-D011-B42D-00C04FC964FF0", SQL_GUID, SQL_ERROR, "22018", nullptr, "v"},
        {"6F9619FF-8B86-D011-B42D-00C04FC964FG", SQL_GUID, SQL_ERROR, "22018", nullptr, "v"},
        {"6F9619FF--8B86-D011-B42D-00C04FC964F", SQL_GUID, SQL_ERROR, "22018", nullptr, "v"},
        {"{6F9619FF-8B86-D011-B42D-00C04FC964FF", SQL_GUID, SQL_ERROR, "22018", nullptr, "v"},
        {"6f9619ff-8b86-d011-b42d-00c04fc964ff", SQL_GUID, SQL_SUCCESS, "",
         "'6f9619ff-8b86-d011-b42d-00c04fc964ff'", "v"},
        {"{6F9619FF-8B86-D011-B42D-00C04FC964FF}", SQL_GUID, SQL_SUCCESS, "",
         "'{6F9619FF-8B86-D011-B42D-00C04FC964FF}'", "v"},
        {"6F9619FF8B86D011B42D00C04FC964FF", SQL_GUID, SQL_SUCCESS, "", "'6F9619FF8B86D011B42D00C04FC964FF'", "v"},
    };
    // Each case uses its number as key, so one table serves them all, and a row that should not
    // exist is found by its id alone.
    int id = 0;
    for (const auto &c : cases) {
        ++id;
        SCOPED_TRACE(std::string(c.text) + " as SQL type " + std::to_string(c.sqlType));
        // Chooses the default column. A case for SQL_REAL is not covered by this and names its
        // column itself.
        const bool real = c.sqlType == SQL_DOUBLE || c.sqlType == SQL_FLOAT;
        // Where a text goes into the varchar column, the server would accept anything. A refusal
        // there can come only from the type the parameter was bound as.
        const std::string column = c.column ? c.column : real ? "f" : "n";
        ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " (id, " + column + ") VALUES (?, ?)")))
            << StmtDiag();
        // The binding needs an address that can be written to, and the loop counter is no
        // SQLINTEGER by declaration.
        SQLINTEGER key = id;
        e2e::TextValue v = Text(c.text);
        SQLLEN length = v.length;
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
                  SQL_SUCCESS);
        // All types are bound with a size of 15 and 0 digits. That is why "12.50" as a decimal and
        // a timestamp with a fraction are refused, while "12.00" and ".000" lose nothing and pass.
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, TextCType(), c.sqlType, 15, 0, v.bytes.data(),
                                   static_cast<SQLLEN>(v.bytes.size()), &length),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLExecute(stmt_), c.rc) << StmtDiag();
        if (*c.state) {
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), c.state) << StmtDiag();
        }
        Reset(stmt_);
        const std::string where = "id = " + std::to_string(id);
        // A refused value must leave no row at all, not a row with NULL in the column.
        if (!c.stored) {
            EXPECT_EQ(Count(conn_.dbc, t, where), 0);
            continue;
        }
        // Compared by the server in the column's own type. In the varchar column this checks the
        // exact text, so '12.00' has to keep its two zeros.
        EXPECT_EQ(Count(conn_.dbc, t, where + " AND " + column + " = " + c.stored), 1);
    }
}

// A number bound as DECIMAL or NUMERIC is that decimal, whatever the column
// it goes into: the server assigns it to an integer column as a decimal
// (rounding its fraction), never reads its text as an integer.  Text, a
// real and arrays whose sets differ in their digits alike.
TEST_P(E2eParams, NumbersBoundAsDecimalsAreAssignedAsDecimals)
{
    const std::string t = NewTable("id integer, i integer, b bigint, s smallint, d decimal(10,2), v varchar(20), "
                                   "f float8");
    ASSERT_FALSE(t.empty());
    // If `text` is null the double is bound instead. Most columns cannot hold what is bound
    // without a conversion, and the result shows where it took place: "1.5" becomes 2 and "-2.5"
    // becomes -3 in the integer columns, rounded by the server and not cut or refused as text for
    // an integer would be.
    const struct {
        const char *text;  // nullptr: the double
        double real;
        SQLSMALLINT sqlType;
        const char *column;
        const char *stored;  // what the column then equals; nullptr: refused with `state`
        const char *state = "";
    } cases[] = {
        {"1.5", 0, SQL_DECIMAL, "i", "2"},
        {"2.0", 0, SQL_NUMERIC, "i", "2"},
        {"-2.5", 0, SQL_DECIMAL, "s", "-3"},
        {"10.00", 0, SQL_NUMERIC, "b", "10"},
        {" 1.5E1 ", 0, SQL_DECIMAL, "i", "15"},
        {"-0.0", 0, SQL_DECIMAL, "i", "0"},
        {"12.345", 0, SQL_DECIMAL, "d", nullptr, "22001"},  // text beyond the scale bound (2)
        {"12.34", 0, SQL_DECIMAL, "d", "12.34"},
        {"1.50", 0, SQL_DECIMAL, "v", "'1.50'"},
        {"1.5e-3", 0, SQL_NUMERIC, "v", nullptr, "22001"},
        {"1.5e-1", 0, SQL_NUMERIC, "v", "'0.15'"},
        {"1.5", 0, SQL_NUMERIC, "f", "1.5"},
        {"3e9", 0, SQL_DECIMAL, "i", nullptr, "22001"},  // text beyond the whole digits bound (8)
        {"1.5x", 0, SQL_DECIMAL, "i", nullptr, "22018"},
        {nullptr, 2.5, SQL_DECIMAL, "i", "3"},
        {nullptr, 0.1 + 0.2, SQL_NUMERIC, "f", "0.30000000000000004"},
        {nullptr, 1e-300, SQL_DECIMAL, "f", "1e-300"},
    };
    int id = 0;
    for (const auto &c : cases) {
        ++id;
        SCOPED_TRACE(std::string(c.text ? c.text : std::to_string(c.real)) + " as SQL type " +
                     std::to_string(c.sqlType) + " into " + c.column);
        ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " (id, " + c.column + ") VALUES (?, ?)")))
            << StmtDiag();
        SQLINTEGER key = id;
        // Also built when a double is bound; the empty text is then not used.
        e2e::TextValue v = Text(c.text ? c.text : "");
        SQLLEN length = v.length;
        double real = c.real;
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
                  SQL_SUCCESS);
        // Precision 10 and scale 2 leave eight whole digits. "3e9" has ten and is refused, and
        // "12.345" has one digit too many after the point. The same limit of two digits does not
        // apply to the double: 0.1 + 0.2 arrives with all its digits.
        ASSERT_EQ(c.text ? SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, TextCType(), c.sqlType, 10, 2, v.bytes.data(),
                                            static_cast<SQLLEN>(v.bytes.size()), &length)
                         : SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, c.sqlType, 10, 2, &real, 0,
                                            nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLExecute(stmt_), c.stored ? SQL_SUCCESS : SQL_ERROR) << StmtDiag();
        if (*c.state)
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), c.state) << StmtDiag();
        Reset(stmt_);
        const std::string where = "id = " + std::to_string(id);
        // One condition serves both outcomes: with a value the row must exist and be equal,
        // without one the id must not be there.
        EXPECT_EQ(Count(conn_.dbc, t, c.stored ? where + " AND " + c.column + " = " + c.stored : where),
                  c.stored ? 1 : 0);
    }

    // An array whose sets have digits of their own, a NULL among them, into
    // an integer column, in one execute.
    constexpr SQLULEN kSets = 4;
    // The sets differ in their number of digits before and after the point, so the driver cannot
    // describe the parameter by the first value alone. The empty text of the third set stands for
    // NULL.
    const char *const texts[kSets] = {"1.5", "22.25", "", "-3"};
    const size_t room = 8;
    std::vector<char> cells(kSets * room * CharSize(), 0);
    SQLLEN lengths[kSets];
    SQLINTEGER ids[kSets];
    for (size_t r = 0; r < kSets; ++r) {
        const e2e::TextValue v = Text(texts[r]);
        // The cells are zero-filled and eight characters wide; the longest text, "22.25", has
        // five.
        std::memcpy(cells.data() + r * room * CharSize(), v.bytes.data(), v.bytes.size());
        // The NULL lies between two values. The set after it must get its own value and not be
        // taken for NULL as well.
        lengths[r] = r == 2 ? SQL_NULL_DATA : v.length;
        ids[r] = 100 + static_cast<SQLINTEGER>(r);
    }
    SQLUSMALLINT status[kSets] = {};
    SQLULEN processed = 0;
    SetParamArray(kSets, status, &processed, SQL_PARAM_BIND_BY_COLUMN);
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " (id, i) VALUES (?, ?)"))) << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, TextCType(), SQL_DECIMAL, 10, 2, cells.data(),
                               static_cast<SQLLEN>(room * CharSize()), lengths),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(processed, kSets);
    ResetParamArray();
    // The ids start at 100 to stay clear of the cases above. 1.5 is rounded to 2 and 22.25 to 22,
    // the same as for a single set.
    EXPECT_EQ(Count(conn_.dbc, t, "(id = 100 AND i = 2) OR (id = 101 AND i = 22) OR (id = 102 AND i IS NULL) OR "
                                  "(id = 103 AND i = -3)"),
              4);
}

// A numeric structure is read with its APD record's precision and scale:
// 0 unless the application sets it (after SQLBindParameter, which sets the
// record's type), whatever the structure's own fields say; digits beyond
// the precision are out of range.
TEST_P(E2eParams, NumericStructuresAreReadWithTheApdsPrecisionAndScale)
{
    const std::string t = NewTable("id integer, d decimal(20,6), i integer");
    ASSERT_FALSE(t.empty());
    // `digits` is the unscaled number and the scale in the APD places the point: 123456789 with
    // scale 2 is 1234567.89. ownScale is written into the structure and must have no influence, so
    // the first case stores 123456789 although its own scale says 4.
    const struct {
        uint64_t digits;
        SQLSCHAR ownScale;
        int apdPrecision, apdScale;  // -1: not set
        const char *column;
        const char *stored;  // nullptr: refused with 22003
    } cases[] = {
        {123456789, 4, -1, -1, "d", "123456789"},
        {123456789, 4, 9, 2, "d", "1234567.89"},
        {123, 0, 5, 3, "d", "0.123"},
        {15, 0, 2, 1, "i", "2"},
        {123456, 0, 3, 0, "d", nullptr},
    };
    int id = 0;
    for (const auto &c : cases) {
        ++id;
        SCOPED_TRACE(std::to_string(c.digits) + " with the APD's scale " + std::to_string(c.apdScale));
        ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " (id, " + c.column + ") VALUES (?, ?)")))
            << StmtDiag();
        SQLINTEGER key = id;
        SQL_NUMERIC_STRUCT n{};
        // Set to the maximum, to show that the precision of the structure is not the one that
        // limits the value. The last case is refused for the APD's precision of 3.
        n.precision = 38;
        n.scale = c.ownScale;
        // In this structure 1 means positive and 0 negative, so a zeroed structure would be a
        // negative number.
        n.sign = 1;
        // The value is stored with the lowest octet first: 123456789 is 0x075BCD15, so val[0]
        // becomes 0x15 and val[3] 0x07. Eight octets cover the whole uint64_t, and the rest of the
        // 16 stay zero.
        for (size_t b = 0; b < 8; ++b)
            n.val[b] = static_cast<SQLCHAR>(c.digits >> (8 * b));
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_DECIMAL, 20, 6, &n, 0, nullptr),
                  SQL_SUCCESS);
        // Has to come after SQLBindParameter, which sets the type of the record and with it the
        // default precision and scale. Done before, the values would be overwritten.
        if (c.apdPrecision >= 0) {
            SQLHDESC apd = nullptr;
            ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
            ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_PRECISION,
                                      reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(c.apdPrecision)), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_SCALE,
                                      reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(c.apdScale)), 0),
                      SQL_SUCCESS);
            // Changing a field of a descriptor record unbinds it, so the data pointer is set again
            // last. That also makes the driver check the record.
            ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_DATA_PTR, &n, 0), SQL_SUCCESS);
        }
        EXPECT_EQ(SQLExecute(stmt_), c.stored ? SQL_SUCCESS : SQL_ERROR) << StmtDiag();
        // Too many digits for the precision is a number out of range, 22003, even though the
        // column could hold 123456.
        if (!c.stored)
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22003");
        Reset(stmt_);
        const std::string where = "id = " + std::to_string(id);
        EXPECT_EQ(Count(conn_.dbc, t, c.stored ? where + " AND " + c.column + " = " + c.stored : where),
                  c.stored ? 1 : 0);
    }
}

// Bindings that name no SQL type, or digits after the point beyond a
// decimal's size, are refused at the binding; descriptor records whose
// fields are no values of their type fail the consistency check when their
// data pointer is set.
TEST_P(E2eParams, BindingsOfNoTypeAreRefused)
{
    char text[8] = "1";
    SQLLEN length = SQL_NTS;
    // A size of 0 says nothing about the precision, so two digits after the point are accepted
    // with it, while size 5 with 6 digits is a contradiction. Five digits with size 5 is the limit
    // that still passes.
    const struct {
        SQLSMALLINT sqlType;
        SQLULEN size;
        SQLSMALLINT digits;
        const char *state;  // "" when bound
    } bindings[] = {
        {9999, 0, 0, "HY004"}, {SQL_DECIMAL, 5, 6, "HY104"}, {SQL_NUMERIC, 2, 3, "HY104"},
        {SQL_DECIMAL, 5, 5, ""}, {SQL_DECIMAL, 0, 2, ""}, {SQL_INTEGER, 0, 0, ""},
    };
    for (const auto &b : bindings) {
        SCOPED_TRACE("SQL type " + std::to_string(b.sqlType) + " (" + std::to_string(b.size) + ", " +
                     std::to_string(b.digits) + ")");
        // The return code is kept in a variable because the SQLSTATE has to be read afterwards,
        // from the same statement. No statement is prepared: the check belongs to the binding
        // alone.
        const SQLRETURN rc =
            SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, b.sqlType, b.size, b.digits, text, 0, &length);
        EXPECT_EQ(rc, *b.state ? SQL_ERROR : SQL_SUCCESS);
        if (*b.state)
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), b.state);
    }
    Reset(stmt_);

    SQLHDESC apd = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
    // Writes a field of record 1 and returns the code, so each step can be checked where it is
    // used. The integer travels in the pointer argument.
    const auto set = [&](SQLSMALLINT field, intptr_t value) {
        return SQLSetDescField(apd, 1, field, reinterpret_cast<SQLPOINTER>(value), 0);
    };
    SQL_INTERVAL_STRUCT iv{};
    ASSERT_EQ(set(SQL_DESC_TYPE, SQL_INTERVAL), SQL_SUCCESS);
    // The wrong code is accepted when it is written, since the fields may be set one after the
    // other and need not fit until the record is complete. The data pointer is what completes it.
    ASSERT_EQ(set(SQL_DESC_DATETIME_INTERVAL_CODE, 99), SQL_SUCCESS);
    EXPECT_EQ(SQLSetDescField(apd, 1, SQL_DESC_DATA_PTR, &iv, 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DESC, apd), "HY021");
    // Correcting the one field is enough; the failed check must not have damaged the rest of the
    // record.
    ASSERT_EQ(set(SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_DAY), SQL_SUCCESS);
    EXPECT_EQ(SQLSetDescField(apd, 1, SQL_DESC_DATA_PTR, &iv, 0), SQL_SUCCESS) << Diag(SQL_HANDLE_DESC, apd);

    SQL_NUMERIC_STRUCT n{};
    ASSERT_EQ(set(SQL_DESC_TYPE, SQL_C_NUMERIC), SQL_SUCCESS);
    // No numeric type has a scale of 200. As before, the field alone is accepted, and the check
    // comes with the pointer.
    ASSERT_EQ(set(SQL_DESC_SCALE, 200), SQL_SUCCESS);
    EXPECT_EQ(SQLSetDescField(apd, 1, SQL_DESC_DATA_PTR, &n, 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DESC, apd), "HY021");
    ASSERT_EQ(set(SQL_DESC_SCALE, 2), SQL_SUCCESS);
    EXPECT_EQ(SQLSetDescField(apd, 1, SQL_DESC_DATA_PTR, &n, 0), SQL_SUCCESS) << Diag(SQL_HANDLE_DESC, apd);
    // The record points at structures of this test, so it is cleared before they go out of scope.
    Reset(stmt_);
}

// A real parameter reaches the server as the value it is: a float bound as
// a character or exact numeric type as the float's own shortest digits (not
// those of the double nearest to it), a double with every digit it needs to
// read back as the same double, into text, decimals and reals alike.
TEST_P(E2eParams, RealsArriveWithTheDigitsThatMakeThem)
{
    const std::string t = NewTable("id integer, v varchar(40), n decimal(38,20), f float8, r real");
    ASSERT_FALSE(t.empty());
    // The values for SQL_C_FLOAT are kept as doubles, which hold a float without loss, and are
    // turned back into a float before binding. 12.7f is about 12.69999981 as a double; the text
    // stored has to be "12.7", the shortest that gives the same float.
    const struct {
        SQLSMALLINT cType;  // SQL_C_FLOAT or SQL_C_DOUBLE
        double value;       // a float's value for SQL_C_FLOAT
        SQLSMALLINT sqlType;
        const char *column;
        const char *stored;  // what the column then equals
    } cases[] = {
        {SQL_C_FLOAT, 12.7f, SQL_VARCHAR, "v", "'12.7'"},
        {SQL_C_FLOAT, 0.1f, SQL_CHAR, "v", "'0.1'"},
        {SQL_C_FLOAT, 12.7f, SQL_DECIMAL, "n", "12.7"},
        {SQL_C_FLOAT, 16777216.0f, SQL_NUMERIC, "n", "16777216"},
        {SQL_C_FLOAT, 3.4028235e38f, SQL_VARCHAR, "v", "'3.4028235e+38'"},
        {SQL_C_FLOAT, 12.7f, SQL_REAL, "r", "CAST(12.7 AS real)"},
        {SQL_C_DOUBLE, 0.1 + 0.2, SQL_VARCHAR, "v", "'0.30000000000000004'"},
        {SQL_C_DOUBLE, 0.1 + 0.2, SQL_DECIMAL, "n", "0.30000000000000004"},
        {SQL_C_DOUBLE, 1.0 / 3, SQL_NUMERIC, "n", "0.33333333333333330000"},
        {SQL_C_DOUBLE, 0.1 + 0.2, SQL_DOUBLE, "f", "0.30000000000000004"},
        {SQL_C_DOUBLE, 1e-300, SQL_DOUBLE, "f", "1e-300"},
        {SQL_C_DOUBLE, 1e-300, SQL_VARCHAR, "v", "'1e-300'"},
        {SQL_C_DOUBLE, 9007199254740993.0, SQL_DOUBLE, "f", "9007199254740992"},  // 2^53 + 1 as a double
        {SQL_C_DOUBLE, 9007199254740994.0, SQL_FLOAT, "f", "9007199254740994"},
        {SQL_C_DOUBLE, 9007199254740994.0, SQL_DECIMAL, "n", "9007199254740994"},
    };
    int id = 0;
    for (const auto &c : cases) {
        ++id;
        SCOPED_TRACE(std::string(c.cType == SQL_C_FLOAT ? "float " : "double ") + c.stored + " as SQL type " +
                     std::to_string(c.sqlType));
        ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " (id, " + c.column + ") VALUES (?, ?)")))
            << StmtDiag();
        SQLINTEGER key = id;
        // Both variables exist in each round and the C type decides which one is bound.
        float f = static_cast<float>(c.value);
        double d = c.value;
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
                  SQL_SUCCESS);
        // 38 digits with 20 after the point match the decimal column, so the bound type takes
        // nothing away. 1.0 / 3 needs 16 digits, and the column fills the rest up with zeros.
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, 38, 20,
                                   c.cType == SQL_C_FLOAT ? static_cast<void *>(&f) : static_cast<void *>(&d), 0,
                                   nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << StmtDiag();
        Reset(stmt_);
        EXPECT_EQ(Count(conn_.dbc, t, "id = " + std::to_string(id) + " AND " + c.column + " = " + c.stored), 1);
        // Only doubles in the float8 column are read back, because the other columns convert the
        // value to another type.
        if (c.cType == SQL_C_DOUBLE && *c.column == 'f') {
            // And back into a double, the same one.
            ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT f FROM " + t + " WHERE id = " + std::to_string(id))));
            ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_))) << StmtDiag();
            double back = 0;
            EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_DOUBLE, &back, 0, nullptr), SQL_SUCCESS);
            // An exact comparison on purpose: one digit too few on the way in would give a
            // neighbouring double.
            EXPECT_EQ(back, c.value);
            Reset(stmt_);
        }
    }
}

// One parameter array of values at the edges of their forms, NULLs among
// them: doubles that are short decimals (sent in fixed notation) and doubles
// that are not (integers whose scientific form is shorter, the extremes,
// subnormals, a negative zero), timestamps of one to nine fractional digits
// and of the first and last years, and decimal text.  Every set goes in
// and reads back as it was sent.
TEST_P(E2eParams, ArraysOfEdgeValuesReadBackAsSent)
{
    const std::string t = NewTable("id integer, f float8, ts timestamp, n decimal(20,4)");
    ASSERT_FALSE(t.empty());
    // One set of the array. The two flags and the null pointer mark the NULLs, and nStored is the
    // text of `n` as a plain SQL number, since forms such as " 7 " and "1e3" are bound but not
    // stored that way.
    struct Set {
        bool fNull;
        double f;
        bool tsNull;
        SQL_TIMESTAMP_STRUCT ts;
        const char *n;  // nullptr: NULL
        const char *nStored;
    };
    // Fractions are in nanoseconds and are whole microseconds throughout, because the timestamp
    // column keeps six digits: 1000 is one microsecond, the smallest step. A value with finer
    // digits could not read back as sent.
    const Set sets[] = {
        {false, 0.5, false, {2024, 1, 1, 0, 0, 1, 1000}, "12.5", "12.5"},
        {false, -0.375, false, {1, 1, 1, 0, 0, 0, 0}, "-0.0001", "-0.0001"},
        {false, 1e6, true, {}, nullptr, nullptr},
        {false, 100000.0, false, {9999, 12, 31, 23, 59, 59, 999999000}, " 7 ", "7"},
        {false, 10000.0, false, {2000, 2, 29, 12, 30, 45, 123456000}, "1e3", "1000"},
        {true, 0, false, {1999, 12, 31, 9, 8, 7, 500000000}, "0", "0"},
        {false, 123456789012345.0, false, {2024, 6, 15, 10, 0, 0, 10000}, "99999999.9999", "99999999.9999"},
        {false, 1e15, false, {2024, 6, 15, 10, 0, 0, 100000000}, "+3.25", "3.25"},
        {false, 0.0009765625, false, {2024, 6, 15, 10, 0, 0, 120000000}, "5", "5"},
        {false, 9.5367431640625e-07, true, {}, "6", "6"},
        {false, 1e-300, false, {10, 1, 2, 3, 4, 5, 6000}, nullptr, nullptr},
        {false, -0.0, false, {100, 1, 2, 3, 4, 5, 0}, "8", "8"},
        {false, 0.1, false, {1000, 10, 20, 1, 2, 3, 1000}, "9", "9"},
        {false, 9007199254740992.0, false, {2024, 1, 1, 0, 0, 0, 0}, "10", "10"},
        {false, 1.7976931348623157e308, false, {2024, 1, 1, 0, 0, 0, 0}, "11", "11"},
        {false, 2.2250738585072014e-308, false, {2024, 1, 1, 0, 0, 0, 0}, "12", "12"},
        {false, 5e-324, false, {2024, 1, 1, 0, 0, 0, 0}, "13", "13"},
        {false, -1234.5, false, {2024, 1, 1, 0, 0, 0, 0}, "14", "14"},
        {false, 999999999999999.0, false, {2024, 1, 1, 0, 0, 0, 0}, "15", "15"},
        {false, -0.1 - 0.2, false, {2024, 1, 1, 0, 0, 0, 0}, "16", "16"},
    };
    // Taken from the table, so a new set needs no other change. It is also the size of the local
    // arrays, so it must be a constant.
    constexpr SQLULEN kSets = std::size(sets);
    constexpr size_t kTextLen = 16;
    SQLINTEGER ids[kSets];
    double fs[kSets];
    SQL_TIMESTAMP_STRUCT tss[kSets];
    char ns[kSets][kTextLen] = {};
    SQLLEN fInd[kSets], tsInd[kSets], nInd[kSets];
    // The table is turned into one array per column, as column-wise binding needs it. NULL sets
    // still occupy their place in each array, and the indicator alone makes them NULL.
    for (size_t i = 0; i < kSets; ++i) {
        ids[i] = static_cast<SQLINTEGER>(i + 1);
        fs[i] = sets[i].f;
        fInd[i] = sets[i].fNull ? SQL_NULL_DATA : 0;
        tss[i] = sets[i].ts;
        tsInd[i] = sets[i].tsNull ? SQL_NULL_DATA : 0;
        if (sets[i].n)
            std::snprintf(ns[i], kTextLen, "%s", sets[i].n);
        // A NULL leaves the cell empty; otherwise the terminator in the zero-filled cell ends the
        // text.
        nInd[i] = sets[i].n ? SQL_NTS : SQL_NULL_DATA;
    }
    SQLUSMALLINT status[kSets];
    SQLULEN processed = 999;
    SetParamArray(kSets, status, &processed, SQL_PARAM_BIND_BY_COLUMN);
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?, ?, ?, ?)"))) << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
              SQL_SUCCESS);
    // The indicators are bound for the fixed-length types as well, since NULLs occur in them. 0
    // stands for a value that is there.
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, fs, 0, fInd),
              SQL_SUCCESS);
    // Nine digits are declared so that no fraction is refused for the size of the parameter.
    ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, tss,
                               sizeof tss[0], tsInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 20, 4, ns, kTextLen, nInd),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(processed, kSets);
    EXPECT_EQ(std::count(std::begin(status), std::end(status), SQL_PARAM_SUCCESS), static_cast<long>(kSets));
    ResetParamArray();

    // The rows are read in id order, which is the order of the sets, so the loop index finds the
    // set to compare with.
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT id, f, ts FROM " + t + " ORDER BY id"))) << StmtDiag();
    for (size_t i = 0; i < kSets; ++i) {
        SCOPED_TRACE("set " + std::to_string(i + 1));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_))) << StmtDiag();
        double f = 0;
        SQLLEN ind = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, 2, SQL_C_DOUBLE, &f, 0, &ind))) << StmtDiag();
        if (sets[i].fNull) {
            EXPECT_EQ(ind, SQL_NULL_DATA);
        } else {
            EXPECT_EQ(f, sets[i].f);
            // -0.0 equals 0.0 in a comparison, so the sign is checked on its own. Without this a
            // negative zero sent as 0 would go unnoticed.
            EXPECT_EQ(std::signbit(f), std::signbit(sets[i].f));
        }
        SQL_TIMESTAMP_STRUCT ts{};
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, 3, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind))) << StmtDiag();
        if (sets[i].tsNull) {
            EXPECT_EQ(ind, SQL_NULL_DATA);
        } else {
            const SQL_TIMESTAMP_STRUCT &want = sets[i].ts;
            // Compared as lists of numbers, so that a failure prints the fields. The structure has
            // no comparison of its own, and memcmp could stumble over padding.
            EXPECT_EQ(std::vector<long>({ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second,
                                         static_cast<long>(ts.fraction)}),
                      std::vector<long>({want.year, want.month, want.day, want.hour, want.minute, want.second,
                                         static_cast<long>(want.fraction)}));
        }
    }
    EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
    Reset(stmt_);
    // The decimals are checked on the server, where "1e3" and 1000 are the same number. Reading
    // them as text would depend on how many zeros are written.
    for (size_t i = 0; i < kSets; ++i) {
        const std::string id = "id = " + std::to_string(i + 1);
        EXPECT_EQ(Count(conn_.dbc, t, id + (sets[i].n ? std::string(" AND n = ") + sets[i].nStored : " AND n IS NULL")),
                  1)
            << "set " << i + 1;
    }
}

// A bit (SQL_C_BIT) stores as 0 or 1 in a column of numbers and as false or
// true in a boolean column, whatever SQL type the application gave it; as
// a character type it is the character 0 or 1; and SELECT ? of a bit is a
// bit.
TEST_P(E2eParams, BitsStoreByTheColumnTheyGoInto)
{
    const std::string t = NewTable("id integer, i integer, s smallint, d decimal(5,2), v varchar(5), b boolean");
    ASSERT_FALSE(t.empty());
    // Prepared once for all ten executes, while the SQL type of the parameters changes between
    // them. The driver has to send the new types without a new prepare.
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " (id, i, s, d, v, b) VALUES (?, ?, ?, ?, ?, ?)")))
        << StmtDiag();
    SQLINTEGER id = 0;
    unsigned char bit = 0;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    // Five SQL types with the values 1 and 0 make the ten rows counted below. The type says
    // nothing about the column, so a bit bound as SQL_CHAR also goes into the integer, decimal and
    // boolean columns.
    for (const SQLSMALLINT sqlType : {SQL_BIT, SQL_INTEGER, SQL_SMALLINT, SQL_TINYINT, SQL_CHAR}) {
        // The five parameters share one octet. Parameter 5 goes into the varchar column and is
        // always a character type; the others get the type of the round.
        for (SQLUSMALLINT p = 2; p <= 6; ++p)
            ASSERT_EQ(SQLBindParameter(stmt_, p, SQL_PARAM_INPUT, SQL_C_BIT, p == 5 ? SQL_VARCHAR : sqlType, 1, 0,
                                       &bit, 0, nullptr),
                      SQL_SUCCESS);
        for (const unsigned char value : {1, 0}) {  // odd ids 1, even ids 0
            // The key is counted up before the execute, so the first row, id 1, gets the bit 1.
            // The condition on id % 2 below depends on this order.
            ++id;
            bit = value;
            EXPECT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_)))
                << "bit " << int{value} << " as SQL type " << sqlType << ": " << StmtDiag();
        }
    }
    Reset(stmt_);
    EXPECT_EQ(Count(conn_.dbc, t), 10);
    // id % 2 is the bit that was sent, so one condition checks the five columns of all the rows.
    EXPECT_EQ(Count(conn_.dbc, t,
                    "i = id % 2 AND s = id % 2 AND d = id % 2 AND v = CAST(id % 2 AS varchar(1)) AND "
                    "b = (id % 2 = 1)"),
              10);

    // A byte of a bit other than 0 or 1 is no bit (22003), as whatever SQL
    // type: never stored as true.
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " (id, i, b) VALUES (?, ?, ?)"))) << StmtDiag();
    // The statement now has three markers, for an integer and a boolean column. Both would accept
    // a 2 or a 255 read as true or as a number, so only the driver's check can refuse it.
    for (const SQLSMALLINT sqlType : {SQL_BIT, SQL_INTEGER, SQL_CHAR}) {
        for (const unsigned char value : {2, 255}) {
            ++id;
            bit = value;
            ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
                      SQL_SUCCESS);
            for (SQLUSMALLINT p = 2; p <= 3; ++p)
                ASSERT_EQ(SQLBindParameter(stmt_, p, SQL_PARAM_INPUT, SQL_C_BIT, sqlType, 1, 0, &bit, 0, nullptr),
                          SQL_SUCCESS);
            EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR) << "bit " << int{value} << " as SQL type " << sqlType;
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22003") << "bit " << int{value} << " as SQL type " << sqlType;
        }
    }
    Reset(stmt_);
    // The ten rows from before and nothing else; the six refused executes left no trace.
    EXPECT_EQ(Count(conn_.dbc, t), 10);

    bit = 1;
    // SQLExecDirect has no separate step for binding, so the parameter is bound first. The select
    // has no column to take a type from, and the answer depends on the bound type.
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, &bit, 0, nullptr), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT ?"))) << StmtDiag();
    SQLSMALLINT type = 0;
    EXPECT_EQ(SQLDescribeCol(stmt_, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_BIT);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_))) << StmtDiag();
    EXPECT_EQ(GetText(stmt_, 1).text, "1");
    Reset(stmt_);

    // Text bound as a bit is checked as a bit wherever it goes, a cast to
    // a boolean among them.
    const struct {
        const char *text;
        const char *state;  // "" where it is a bit
    } texts[] = {{"1", ""}, {" 0.0 ", ""}, {"12", "22003"}, {"5.", "22003"}, {"1e3", "22003"},
                 {"-2.5", "22003"}, {"0.5", "22001"}, {"1.25", "22001"}, {"yes", "22018"}};
    for (const auto &c : texts) {
        e2e::TextValue v = Text(c.text);
        SQLLEN length = v.length;
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, TextCType(), SQL_BIT, 1, 0, v.bytes.data(),
                                   static_cast<SQLLEN>(v.bytes.size()), &length),
                  SQL_SUCCESS);
        // No table is involved, so the refusal cannot come from a column. The server's own cast
        // would accept words like "yes", which therefore have to be stopped before it.
        const SQLRETURN rc = Exec(stmt_, "SELECT CAST(? AS BOOLEAN)");
        EXPECT_EQ(rc, *c.state ? SQL_ERROR : SQL_SUCCESS) << c.text << ": " << StmtDiag();
        if (*c.state)
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), c.state) << c.text;
        Reset(stmt_);
    }
}

// A value for a character SQL type becomes text of at most the column size
// the application gave (in characters; UTF-16 units for a national type):
// a longer one is 22001 and nothing is stored, whatever its C type; a size
// of 0 says nothing.
TEST_P(E2eParams, ValuesLongerThanTheColumnSizeOfTextAreTruncations)
{
    const std::string t = NewTable("id integer, v varchar(60), w nvarchar(60)");
    ASSERT_FALSE(t.empty());
    // Carries the raw octets of any C type, so one loop can bind them all. `length` matters for
    // text and bytes; a fixed-length type has its size there.
    struct Case {
        const char *what;
        SQLSMALLINT cType;
        std::vector<char> bytes;
        SQLLEN length;  // octets of text or bytes
        SQLSMALLINT sqlType;
        SQLULEN size;
        const char *stored;  // the text stored; nullptr: 22001 and no row
    };
    // Builds a case in the text type of the driver under test, from UTF-8.
    const auto text = [&](const char *what, const char *utf8, SQLSMALLINT sqlType, SQLULEN size, const char *stored) {
        const e2e::TextValue v = Text(utf8);
        return Case{what, TextCType(), v.bytes, v.length, sqlType, size, stored};
    };
    // Copies the object representation of a number or structure. The type of `value` must be the
    // one its C type names, because the driver will read the octets back as that type.
    const auto fixed = [](const char *what, SQLSMALLINT cType, const auto &value, SQLSMALLINT sqlType, SQLULEN size,
                          const char *stored) {
        std::vector<char> bytes(sizeof value);
        std::memcpy(bytes.data(), &value, sizeof value);
        return Case{what, cType, bytes, static_cast<SQLLEN>(sizeof value), sqlType, size, stored};
    };
    // The octets 0x39 and 0x30, lowest first, are 0x3039 = 12345, five digits. A size of 4 is one
    // too small and 5 is enough.
    SQL_NUMERIC_STRUCT numeric{};
    numeric.precision = 5;
    numeric.scale = 0;
    numeric.sign = 1;
    numeric.val[0] = 0x39;  // 12345
    numeric.val[1] = 0x30;
    // Half a second: "2024-06-01 12:00:00.5" has 21 characters, so the sizes 20 and 21 lie on
    // either side of the limit.
    SQL_TIMESTAMP_STRUCT ts{2024, 6, 1, 12, 0, 0, 500000000};
    SQL_INTERVAL_STRUCT interval{};
    interval.interval_type = SQL_IS_DAY;
    // Five digits of days, which cannot be written in the four characters of its case.
    interval.intval.day_second.day = 12345;
    SQLGUID guid{};
    // Most values come twice, once at the size that just fits and once one below it. A sign counts
    // as a character: "-1234" needs five. The four accented letters take eight octets in UTF-8 and
    // still fit a size of 4. The columns hold 60 characters and are never the reason for a
    // refusal.
    const Case cases[] = {
        text("text", "abcdef", SQL_VARCHAR, 5, nullptr),
        text("text", "abcde", SQL_VARCHAR, 5, "abcde"),
        text("text, no size", "abcdef", SQL_VARCHAR, 0, "abcdef"),
        text("text", "abcdef", SQL_CHAR, 5, nullptr),
        text("text", "abcdef", SQL_LONGVARCHAR, 5, nullptr),
        text("text", "abcdef", SQL_WVARCHAR, 5, nullptr),
        text("text", "abcde", SQL_WCHAR, 5, "abcde"),
        text("text", "abcdef", SQL_WLONGVARCHAR, 5, nullptr),
        text("characters, not bytes", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", SQL_VARCHAR, 4, "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"),
        text("characters, not bytes", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", SQL_WVARCHAR, 4, "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"),
        text("characters", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9Fx", SQL_VARCHAR, 4, nullptr),
        fixed("integer", SQL_C_SLONG, SQLINTEGER{123456}, SQL_VARCHAR, 5, nullptr),
        fixed("integer", SQL_C_SLONG, SQLINTEGER{-1234}, SQL_VARCHAR, 5, "-1234"),
        fixed("integer", SQL_C_SBIGINT, SQLBIGINT{1234567}, SQL_WVARCHAR, 6, nullptr),
        fixed("integer", SQL_C_UTINYINT, SQLCHAR{255}, SQL_CHAR, 3, "255"),
        fixed("real", SQL_C_DOUBLE, 1.25, SQL_VARCHAR, 3, nullptr),
        fixed("real", SQL_C_DOUBLE, 1.25, SQL_VARCHAR, 4, "1.25"),
        fixed("real", SQL_C_FLOAT, 0.1f, SQL_VARCHAR, 3, "0.1"),
        fixed("numeric", SQL_C_NUMERIC, numeric, SQL_VARCHAR, 4, nullptr),
        fixed("numeric", SQL_C_NUMERIC, numeric, SQL_VARCHAR, 5, "12345"),
        fixed("bit", SQL_C_BIT, SQLCHAR{1}, SQL_CHAR, 1, "1"),
        fixed("timestamp", SQL_C_TYPE_TIMESTAMP, ts, SQL_VARCHAR, 20, nullptr),
        fixed("timestamp", SQL_C_TYPE_TIMESTAMP, ts, SQL_VARCHAR, 21, "2024-06-01 12:00:00.5"),
        fixed("interval", SQL_C_INTERVAL_DAY, interval, SQL_VARCHAR, 4, nullptr),
        fixed("guid", SQL_C_GUID, guid, SQL_CHAR, 35, nullptr),
        fixed("guid", SQL_C_GUID, guid, SQL_CHAR, 36, "00000000-0000-0000-0000-000000000000"),
        Case{"bytes", SQL_C_BINARY, {'A', 'B', 'C', 'D', 'E', 'F'}, 6, SQL_VARCHAR, 5, nullptr},
        Case{"bytes", SQL_C_BINARY, {'A', 'B', 'C', 'D', 'E'}, 5, SQL_VARCHAR, 5, "ABCDE"},
    };
    SQLINTEGER id = 0;
    for (const Case &c : cases) {
        ++id;
        // The national types go into the nvarchar column, the others into varchar, so the text is
        // stored without a change of character type.
        const bool national = c.sqlType == SQL_WCHAR || c.sqlType == SQL_WVARCHAR || c.sqlType == SQL_WLONGVARCHAR;
        const std::string column = national ? "w" : "v";
        SCOPED_TRACE(std::string(c.what) + " as SQL type " + std::to_string(c.sqlType) + " of size " +
                     std::to_string(c.size) + " (case " + std::to_string(id) + ")");
        ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " (id, " + column + ") VALUES (?, ?)")))
            << StmtDiag();
        // A copy that can be written to, since the case is const and the binding takes a plain
        // pointer.
        std::vector<char> value = c.bytes;
        SQLLEN length = c.length;
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, c.size, 0, value.data(),
                                   static_cast<SQLLEN>(value.size()), &length),
                  SQL_SUCCESS);
        const SQLRETURN rc = SQLExecute(stmt_);
        if (c.stored) {
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
        } else {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22001") << StmtDiag();
        }
        // The SQLSTATE has been checked by now; this call resets stmt_ and the diagnostics are
        // gone. A null `stored` makes it look for the absence of the row.
        ASSERT_NO_FATAL_FAILURE(ExpectStoredText(column, t, id, c.stored));
    }
}

// A number bound for a single-field interval counts that field: 3 as
// SQL_INTERVAL_DAY is three days, not three seconds.  A text that is a
// number alone is the same.
TEST_P(E2eParams, NumbersForSingleFieldIntervalsCountTheirField)
{
    const std::string t = NewTable("id integer, v interval");
    ASSERT_FALSE(t.empty());
    // Prepared before the loop and executed for each case. Parameter 2 changes its C and SQL type
    // from round to round while the statement stays the same.
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?, ?)"))) << StmtDiag();
    struct Case {
        SQLSMALLINT cType, sqlType;
        SQLINTEGER number;
        const char *text;    // for SQL_C_CHAR
        const char *stored;  // the server's text of what was stored
    };
    // The bare number gets its unit from the SQL type only. 90 minutes are normalised by the
    // server to "01:30:00", whereas 30 hours stay "30:00:00" and do not become a day and six
    // hours.
    const Case cases[] = {
        {SQL_C_SLONG, SQL_INTERVAL_DAY, 3, nullptr, "3 days"},
        {SQL_C_SLONG, SQL_INTERVAL_MONTH, 3, nullptr, "3 mons"},
        {SQL_C_SLONG, SQL_INTERVAL_YEAR, -2, nullptr, "-2 years"},
        {SQL_C_SLONG, SQL_INTERVAL_HOUR, 30, nullptr, "30:00:00"},
        {SQL_C_SLONG, SQL_INTERVAL_MINUTE, 90, nullptr, "01:30:00"},
        {SQL_C_CHAR, SQL_INTERVAL_DAY, 0, "-5", "-5 days"},
        {SQL_C_CHAR, SQL_INTERVAL_SECOND, 0, " 15 ", "00:00:15"},
    };
    SQLINTEGER id = 0, number = 0;
    char text[32] = {};
    SQLLEN nts = SQL_NTS;
    // Bound once: each round changes the variable and not the binding.
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    for (const Case &c : cases) {
        ++id;
        number = c.number;
        std::snprintf(text, sizeof text, "%s", c.text ? c.text : "");
        // Text needs the indicator for its terminator, while a number has none to give. Both
        // buffers live outside the loop, so the address of the round before stays valid until it
        // is replaced.
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, 9, 0,
                                   c.cType == SQL_C_CHAR ? static_cast<SQLPOINTER>(text) : &number, sizeof text,
                                   c.cType == SQL_C_CHAR ? &nts : nullptr),
                  SQL_SUCCESS);
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << "case " << id << ": " << StmtDiag();
    }
    Reset(stmt_);
    // The cast makes the server write the interval, so the check does not depend on how the driver
    // formats one.
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT id, CAST(v AS varchar(40)) FROM " + t + " ORDER BY id")))
        << StmtDiag();
    // The rows come by id, and the ids were given in the order of the cases.
    for (const Case &c : cases) {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_))) << StmtDiag();
        EXPECT_EQ(GetText(stmt_, 2).text, c.stored) << "case " << GetText(stmt_, 1).text;
    }
    Reset(stmt_);
}

// A single-field interval structure for an exact numeric SQL type is the
// number of its field (a second's with its fraction); one beyond the
// column is 22003, an interval of more fields no number (07006).
TEST_P(E2eParams, SingleFieldIntervalsGoIntoNumbersAsTheirField)
{
    const std::string t = NewTable("id integer, i bigint, d decimal(10,3), s smallint");
    ASSERT_FALSE(t.empty());
    // `field` is put into the member that the C type names, and the sign is kept apart from it, as
    // the structure wants it.
    struct Case {
        SQLSMALLINT cType, sqlType;
        const char *column;
        SQLUINTEGER field;
        bool negative;
        const char *state;   // "" for none
        const char *stored;  // nullptr: no row
    };
    // The last two fail for different reasons: 70000 years is a number, but too large for
    // SMALLINT; a day-to-hour interval has two fields and is no single number at all.
    const Case cases[] = {
        {SQL_C_INTERVAL_DAY, SQL_INTEGER, "i", 3, false, "", "3"},
        {SQL_C_INTERVAL_HOUR, SQL_BIGINT, "i", 30, true, "", "-30"},
        {SQL_C_INTERVAL_MINUTE, SQL_TINYINT, "s", 90, false, "", "90"},
        {SQL_C_INTERVAL_SECOND, SQL_DECIMAL, "d", 6, false, "", "6.500"},
        {SQL_C_INTERVAL_MONTH, SQL_NUMERIC, "d", 5, true, "", "-5.000"},
        {SQL_C_INTERVAL_YEAR, SQL_SMALLINT, "s", 70000, false, "22003", nullptr},
        {SQL_C_INTERVAL_DAY_TO_HOUR, SQL_INTEGER, "i", 3, false, "07006", nullptr},
    };
    SQLINTEGER id = 0;
    for (const Case &c : cases) {
        ++id;
        SCOPED_TRACE("C type " + std::to_string(c.cType) + " as SQL type " + std::to_string(c.sqlType));
        SQL_INTERVAL_STRUCT v{};
        // The C types of the intervals are 100 plus the code of the interval type:
        // SQL_C_INTERVAL_DAY is 103 and SQL_IS_DAY is 3.
        v.interval_type = static_cast<SQLINTERVAL>(c.cType - 100);
        v.interval_sign = c.negative ? SQL_TRUE : SQL_FALSE;
        // The members of intval form a union, with years and months in one half and days to
        // seconds in the other. Writing into the wrong one would leave the field the driver reads
        // unset.
        switch (c.cType) {
        case SQL_C_INTERVAL_YEAR: v.intval.year_month.year = c.field; break;
        case SQL_C_INTERVAL_MONTH: v.intval.year_month.month = c.field; break;
        case SQL_C_INTERVAL_HOUR: v.intval.day_second.hour = c.field; break;
        case SQL_C_INTERVAL_MINUTE: v.intval.day_second.minute = c.field; break;
        case SQL_C_INTERVAL_SECOND:
            v.intval.day_second.second = c.field;
            // 500000 with six digits is half a second, so 6 seconds become 6.500 in the decimal
            // column. The same number with nine digits would be half a millisecond.
            v.intval.day_second.fraction = 500000;  // of the default six digits
            break;
        // Takes the day and the day-to-hour type. In the latter the hour stays 0, and it is still
        // refused: the type counts, not the value.
        default: v.intval.day_second.day = c.field; break;
        }
        ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " (id, " + c.column + ") VALUES (?, ?)")))
            << StmtDiag();
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
                  SQL_SUCCESS);
        // Precision 10 and scale 3 agree with the decimal column. The integer types take no notice
        // of them.
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, 10, 3, &v, sizeof v, nullptr),
                  SQL_SUCCESS);
        const SQLRETURN rc = SQLExecute(stmt_);
        if (*c.state) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), c.state) << StmtDiag();
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS) << StmtDiag();
        }
        Reset(stmt_);
        const std::string where = "id = " + std::to_string(id);
        // Checked by id first, so a refused value that was stored in some other form would be
        // found too.
        EXPECT_EQ(Count(conn_.dbc, t, where), c.stored ? 1 : 0);
        if (c.stored) {
            EXPECT_EQ(Count(conn_.dbc, t, where + " AND " + c.column + " = " + c.stored), 1);
        }
    }
}

// A timestamp with a fraction into an Ingres date, which holds whole
// seconds, loses the fraction: it is not rounded into the next second (and
// so day and year).  A fraction beyond the parameter's own digits, or the six
// the server keeps, is 22008.
TEST_P(E2eParams, ATimestampIntoAnIngresDateLosesItsFraction)
{
    const std::string t = NewTable("id integer, d ingresdate");
    ASSERT_FALSE(t.empty());
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?, ?)"))) << StmtDiag();
    SQLINTEGER id = 1;
    // The last second of a year with a fraction that would round up. If anything rounded it, the
    // stored date would be in 2025 and the final count would miss it.
    SQL_TIMESTAMP_STRUCT ts{2024, 12, 31, 23, 59, 59, 900000000};
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    // Size 19 with 0 digits has no room for the .9, so the driver has to refuse the value and may
    // not drop the fraction quietly.
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, &ts,
                               sizeof ts, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22008") << StmtDiag();
    // The id changes through its bound variable. The ids are not in order here, and the count at
    // the end does not look at them.
    id = 4;
    // One digit is enough for .9, so the parameter is in order and it is the column that loses the
    // fraction.
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 21, 1, &ts,
                               sizeof ts, nullptr),
              SQL_SUCCESS);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    // The same as text with the fraction, and with a precision that keeps it.
    id = 2;
    // The text lives until the end of the test, as the binding refers to its octets during the
    // execute.
    const e2e::TextValue text = Text("2024-12-31 23:59:59.9");
    SQLLEN length = text.length;
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, TextCType(), SQL_TYPE_TIMESTAMP, 21, 1,
                               const_cast<char *>(text.bytes.data()), static_cast<SQLLEN>(text.bytes.size()),
                               &length),
              SQL_SUCCESS);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    // Nine digits bound: the six the server keeps go, any beyond them are
    // 22008.
    id = 3;
    // Nine digits are declared, so the parameter itself has room. The refusal is for the last
    // three digits, which the server cannot keep.
    ts.fraction = 999999999;
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, &ts,
                               sizeof ts, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22008") << StmtDiag();
    // Whole microseconds, executed with the same binding: only the structure changes. It is as
    // close to the next second as the server can tell, and it must still not be rounded.
    ts.fraction = 999999000;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    Reset(stmt_);
    // Three executes succeeded, with the ids 4, 2 and 3. All of them must have kept the second 59.
    EXPECT_EQ(Count(conn_.dbc, t, "d = '2024-12-31 23:59:59'"), 3);
}

// Dates and timestamps that become text (a character column, SELECT ?, a
// concatenation) are in the ODBC canonical form, whichever SQL type the
// application gave them.
TEST_P(E2eParams, DatesThatBecomeTextAreInTheCanonicalForm)
{
    const std::string t = NewTable("id integer, v varchar(40)");
    ASSERT_FALSE(t.empty());
    SQL_TIMESTAMP_STRUCT ts{2020, 12, 31, 23, 59, 59, 900000000};
    SQL_DATE_STRUCT date{2020, 12, 31};
    // The same value is bound once with its own SQL type and once as VARCHAR. The text must not
    // depend on that: a fraction of 900000000 is written as ".9", without trailing zeros, and a
    // date has no time part.
    const struct {
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        SQLULEN size;
        SQLSMALLINT digits;
        void *value;
        const char *text;
    } cases[] = {
        {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, &ts, "2020-12-31 23:59:59.9"},
        {SQL_C_TYPE_TIMESTAMP, SQL_VARCHAR, 40, 0, &ts, "2020-12-31 23:59:59.9"},
        {SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &date, "2020-12-31"},
        {SQL_C_TYPE_DATE, SQL_VARCHAR, 40, 0, &date, "2020-12-31"},
    };
    SQLINTEGER id = 0;
    for (const auto &c : cases) {
        ++id;
        SCOPED_TRACE(std::string(c.text) + " as SQL type " + std::to_string(c.sqlType));
        // Bound again in each round, because the reset in the round before and the select below
        // both change parameter 1.
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, c.size, c.digits, c.value, 0,
                                   nullptr),
                  SQL_SUCCESS);
        EXPECT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "INSERT INTO " + t + " VALUES (?, ?)"))) << StmtDiag();
        Reset(stmt_);
        // The text is compared on the server, as it is stored.
        EXPECT_EQ(Count(conn_.dbc, t, "id = " + std::to_string(id) + " AND v = '" + c.text + "'"), 1);

        // Both markers of the select get the value under test, so parameter 1 is no longer the id.
        for (SQLUSMALLINT p = 1; p <= 2; ++p)
            ASSERT_EQ(SQLBindParameter(stmt_, p, SQL_PARAM_INPUT, c.cType, c.sqlType, c.size, c.digits, c.value,
                                       0, nullptr),
                      SQL_SUCCESS);
        // In the select no column gives the parameter a type, and in the concatenation it is text
        // from the start. Both ways must end in the same form.
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT ?, CONCAT('at ', ?)"))) << StmtDiag();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_))) << StmtDiag();
        EXPECT_EQ(GetText(stmt_, 1).text, c.text);
        EXPECT_EQ(GetText(stmt_, 2).text, std::string("at ") + c.text);
        Reset(stmt_);
    }
}

// Dates of one parameter array, some as plain text and some as {d ...}
// escapes: each value converts on its own.
TEST_P(E2eParams, DateArraysMixTextAndEscapes)
{
    const std::string t = NewTable("id integer, d ansidate");
    ASSERT_FALSE(t.empty());
    constexpr SQLULEN kSets = 4;
    // Plain dates and escapes alternate, so the driver cannot decide from one value how the whole
    // array is written.
    const char *dates[kSets] = {"2024-01-05", "{d '2024-02-06'}", "2024-03-07", "{d '2024-04-08'}"};
    // Enough for the longest form: "{d '2024-02-06'}" has 16 characters.
    constexpr size_t kChars = 24;
    std::vector<char> buffer(kSets * kChars * CharSize(), 0);
    SQLLEN lengths[kSets];
    SQLINTEGER ids[kSets];
    for (size_t i = 0; i < kSets; ++i) {
        const e2e::TextValue v = Text(dates[i]);
        std::memcpy(buffer.data() + i * kChars * CharSize(), v.bytes.data(), v.bytes.size());
        lengths[i] = v.length;
        ids[i] = static_cast<SQLINTEGER>(i + 1);
    }
    SQLUSMALLINT status[kSets];
    SQLULEN processed = 0;
    // The second round has an escape in the first set. What the first value looks like must not
    // set the treatment of the others.
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "escape first" : "text first");
        if (reversed) {
            // Moves the first cell to the end, so the array begins with the escape for February.
            // The lengths are rotated by the same step and stay with their texts; the ids keep
            // their order and only become different ones.
            std::rotate(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(kChars * CharSize()), buffer.end());
            std::rotate(std::begin(lengths), std::begin(lengths) + 1, std::end(lengths));
            for (SQLINTEGER &k : ids)
                k += 10;
        }
        SetParamArray(kSets, status, &processed, SQL_PARAM_BIND_BY_COLUMN);
        ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?, ?)"))) << StmtDiag();
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, TextCType(), SQL_TYPE_DATE, 10, 0, buffer.data(),
                                   static_cast<SQLLEN>(kChars * CharSize()), lengths),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(processed, kSets);
        ResetParamArray();
    }
    // Each date was stored in both rounds, under two ids, so it is found twice.
    for (const char *d : {"2024-01-05", "2024-02-06", "2024-03-07", "2024-04-08"})
        EXPECT_EQ(Count(conn_.dbc, t, std::string("d = '") + d + "'"), 2) << d;
}

// A date, time or timestamp escape whose value is no date or time is
// refused with 22007 wherever it stands: in statement text (SQLExecDirect,
// SQLPrepare, SQLNativeSql) and as a parameter value, alone, in an array
// or given at execution time.  Nothing of it reaches the table: in an
// array, only the valid set before it.
TEST_P(E2eParams, DateEscapesThatAreNoDatesAreRefused)
{
    const std::string t = NewTable("id integer, d ansidate, ts timestamp, tm time");
    ASSERT_FALSE(t.empty());
    // Three kinds of faults: text that is no date, a day the calendar does not have (2023 is no
    // leap year), and fields outside their range. The column and the SQL type belong to the kind
    // of escape.
    const struct {
        const char *escape;
        const char *column;
        SQLSMALLINT sqlType;
    } bad[] = {
        {"{d 'garbage'}", "d", SQL_TYPE_DATE},
        {"{d '2023-02-29'}", "d", SQL_TYPE_DATE},
        {"{ts '2024-13-45 99:00:00'}", "ts", SQL_TYPE_TIMESTAMP},
        {"{t '25:61:00'}", "tm", SQL_TYPE_TIME},
    };
    // The diagnostics are read from the handle the call was made on: the statement for executes,
    // the connection for SQLNativeSql. `what` tells the places apart in a failure message.
    const auto refused = [&](SQLRETURN rc, SQLHANDLE h, SQLSMALLINT type, const std::string &what) {
        EXPECT_EQ(rc, SQL_ERROR) << what;
        EXPECT_EQ(State(type, h), "22007") << what << ": " << Diag(type, h);
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.escape);
        const std::string insert = "INSERT INTO " + t + " (id, " + b.column + ") VALUES (1, " + b.escape + ")";
        refused(Exec(stmt_, insert), stmt_, SQL_HANDLE_STMT, "SQLExecDirect");
        Reset(stmt_);
        // SQLPrepare alone has to refuse the text; no execute follows. The reset before it makes
        // sure that the diagnostics are not those of the direct execute.
        refused(Prepare(stmt_, insert), stmt_, SQL_HANDLE_STMT, "SQLPrepare");
        Reset(stmt_);
        SQLINTEGER length = 0;
        if (W()) {
            // The strings own writable buffers with a terminator, which SQL_NTS needs. The output
            // buffer is larger than any of the statements.
            std::u16string in = e2e::Utf16(insert), out(512, u'\0');
            refused(SQLNativeSqlW(conn_.dbc, reinterpret_cast<SQLWCHAR *>(in.data()), SQL_NTS,
                                  reinterpret_cast<SQLWCHAR *>(out.data()), 512, &length),
                    conn_.dbc, SQL_HANDLE_DBC, "SQLNativeSqlW");
        } else {
            std::string in = insert, out(512, '\0');
            refused(SQLNativeSql(conn_.dbc, reinterpret_cast<SQLCHAR *>(in.data()), SQL_NTS,
                                 reinterpret_cast<SQLCHAR *>(out.data()), 512, &length),
                    conn_.dbc, SQL_HANDLE_DBC, "SQLNativeSql");
        }

        // As a parameter value: a valid escape in the first set, this one in
        // the second.
        ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " (id, " + b.column + ") VALUES (2, ?)")))
            << StmtDiag();
        // A correct escape of the same type. The set that carries it is stored, which shows that
        // the statement and the binding are in order and only the value is refused.
        const char *valid = b.sqlType == SQL_TYPE_DATE ? "{d '2024-03-15'}"
                            : b.sqlType == SQL_TYPE_TIME ? "{t '10:20:30'}"
                                                         : "{ts '2024-03-15 10:20:30'}";
        constexpr size_t kChars = 32;
        std::vector<char> buffer(2 * kChars * CharSize(), 0);
        SQLLEN lengths[2];
        const char *values[2] = {valid, b.escape};
        for (size_t i = 0; i < 2; ++i) {
            const e2e::TextValue v = Text(values[i]);
            std::memcpy(buffer.data() + i * kChars * CharSize(), v.bytes.data(), v.bytes.size());
            lengths[i] = v.length;
        }
        // The single value is the second cell, the faulty one, with the second length. The same
        // buffer is used for the array afterwards, from its beginning.
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, TextCType(), b.sqlType, 26, 0,
                                   buffer.data() + kChars * CharSize(), static_cast<SQLLEN>(kChars * CharSize()),
                                   &lengths[1]),
                  SQL_SUCCESS);
        refused(SQLExecute(stmt_), stmt_, SQL_HANDLE_STMT, "a parameter");
        SQLUSMALLINT status[2];
        SQLULEN processed = 0;
        SetParamArray(2, status, &processed, SQL_PARAM_BIND_BY_COLUMN);
        // Still the same prepared statement: the refusal of the single value must not have spoilt
        // it.
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, TextCType(), b.sqlType, 26, 0, buffer.data(),
                                   static_cast<SQLLEN>(kChars * CharSize()), lengths),
                  SQL_SUCCESS);
        refused(SQLExecute(stmt_), stmt_, SQL_HANDLE_STMT, "a parameter array");
        // The valid set ran and the faulty one is marked. It is the last set, so there is none to
        // be unused.
        EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 2),
                  (std::vector<SQLUSMALLINT>{SQL_PARAM_SUCCESS, SQL_PARAM_ERROR}));
        EXPECT_EQ(processed, 2u);
        ResetParamArray();

        SQLLEN atExec = SQL_DATA_AT_EXEC;
        // The 1 is no address but a token the driver only hands back. No buffer is read for a
        // value given at execution.
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, TextCType(), b.sqlType, 26, 0,
                                   reinterpret_cast<SQLPOINTER>(1), 0, &atExec),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(stmt_), SQL_NEED_DATA) << StmtDiag();
        SQLPOINTER token = nullptr;
        ASSERT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA) << StmtDiag();
        const e2e::TextValue v = Text(b.escape);
        ASSERT_EQ(SQLPutData(stmt_, const_cast<char *>(v.bytes.data()), v.length), SQL_SUCCESS) << StmtDiag();
        // SQLPutData accepts the text, as it could be one piece of many. The value is complete
        // only with the next SQLParamData, so the refusal comes there.
        refused(SQLParamData(stmt_, &token), stmt_, SQL_HANDLE_STMT, "a value at execution");
        Reset(stmt_);
    }
    // Each round leaves one row, the valid first set of its array, with id 2. The attempts with id
    // 1 leave none.
    EXPECT_EQ(Count(conn_.dbc, t), static_cast<long>(std::size(bad)));
    EXPECT_EQ(Count(conn_.dbc, t, "id = 2"), static_cast<long>(std::size(bad))) << "the valid sets of the arrays";
}

// A procedure call run for each parameter set hands each set's output values
// to that set's place in the bound arrays (column-wise and row-wise), with a
// status of its own; a set that fails ends the call, and nothing comes back
// later to overwrite what was written.
TEST_P(E2eParams, ProcedureCallsReturnTheOutputsOfEverySet)
{
    const std::string t = NewTable("a integer");
    ASSERT_FALSE(t.empty());
    const std::string twice = t + "_twice", thrice = t + "_thrice";
    // The function inserts as well as returns, so the rows in the table count how often it ran.
    Must("CREATE FUNCTION " + twice + "(a integer) RETURNS integer LANGUAGE plpgsql AS $$ BEGIN INSERT INTO " + t +
         " VALUES (a); RETURN 2 * a; END $$");
    // 0 / a adds nothing for other values and raises a division by zero for a = 0. The test can
    // choose the failing set by its input.
    Must("CREATE FUNCTION " + thrice + "(a integer, OUT b integer) LANGUAGE plpgsql AS $$ BEGIN b := 3 * a + 0 / a; END $$");
    constexpr SQLULEN kSets = 3;
    SQLUSMALLINT status[kSets];
    SQLULEN processed = 999;
    // Compares the outputs before and after SQLMoreResults. The function is passed in because the
    // outputs are an array in one part and members of rows in the other.
    const auto moreResultsLeaveThemAlone = [&](const std::function<std::vector<SQLINTEGER>()> &outputs) {
        const std::vector<SQLINTEGER> before = outputs();
        EXPECT_EQ(SQLMoreResults(stmt_), SQL_NO_DATA) << StmtDiag();
        EXPECT_EQ(outputs(), before);
    };

    // The return value, column-wise.
    SQLINTEGER in[kSets] = {1, 2, 3}, out[kSets] = {-7, -7, -7};
    // -7 and -9 are values that neither the functions nor the driver produce, so a place that was
    // not written can be seen.
    SQLLEN outInd[kSets] = {-9, -9, -9};
    std::fill(std::begin(status), std::end(status), 0xEEEE);
    SetParamArray(kSets, status, &processed, SQL_PARAM_BIND_BY_COLUMN);
    // The return value is the first marker, in front of the call, so it is parameter 1 and the
    // argument is parameter 2.
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, out, 0, outInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, in, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Exec(stmt_, "{? = call " + twice + "(?)}"), SQL_SUCCESS) << StmtDiag();
    // Set 1 gets 2, set 2 gets 4 and set 3 gets 6. If the driver wrote to the first place each
    // time, the array would be 6, -7, -7.
    EXPECT_EQ(std::vector<SQLINTEGER>(out, out + kSets), (std::vector<SQLINTEGER>{2, 4, 6}));
    EXPECT_EQ(std::vector<SQLLEN>(outInd, outInd + kSets), (std::vector<SQLLEN>(kSets, sizeof(SQLINTEGER))));
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + kSets), (std::vector<SQLUSMALLINT>(kSets, SQL_PARAM_SUCCESS)));
    EXPECT_EQ(processed, kSets);
    moreResultsLeaveThemAlone([&] { return std::vector<SQLINTEGER>(out, out + kSets); });
    // One row for each set: the function ran once per set and not a second time to get its
    // results.
    EXPECT_EQ(Count(conn_.dbc, t), 3);
    ResetParamArray();

    // An output parameter, row-wise; the second set divides by zero.
    struct Row {
        SQLINTEGER in;
        SQLINTEGER out;
        SQLLEN outInd;
    };
    // The 0 in the second row makes that call fail. The third row shows that the calls stop there.
    Row rows[kSets] = {{1, -7, -9}, {0, -7, -9}, {3, -7, -9}};
    const auto rowOutputs = [&] {
        std::vector<SQLINTEGER> v;
        for (const Row &r : rows)
            v.push_back(r.out);
        return v;
    };
    std::fill(std::begin(status), std::end(status), 0xEEEE);
    SetParamArray(kSets, status, &processed, sizeof(Row));
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &rows[0].in, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &rows[0].out, 0,
                               &rows[0].outInd),
              SQL_SUCCESS);
    EXPECT_EQ(Exec(stmt_, "{call " + thrice + "(?, ?)}"), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22012") << StmtDiag();
    EXPECT_EQ(DiagRowNumber(), SQLLEN{2}) << "the set that failed";
    // The first output was delivered before the failure. The failing and the unused set keep -7,
    // and their values must not be filled with anything else.
    EXPECT_EQ(rowOutputs(), (std::vector<SQLINTEGER>{3, -7, -7}));
    EXPECT_EQ(rows[0].outInd, SQLLEN{sizeof(SQLINTEGER)});
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + kSets),
              (std::vector<SQLUSMALLINT>{SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED}));
    EXPECT_EQ(processed, 2u);
    // With no failing set every row gets its value.
    rows[1].in = 2;
    std::fill(std::begin(status), std::end(status), 0xEEEE);
    EXPECT_EQ(Exec(stmt_, "{call " + thrice + "(?, ?)}"), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(rowOutputs(), (std::vector<SQLINTEGER>{3, 6, 9}));
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + kSets), (std::vector<SQLUSMALLINT>(kSets, SQL_PARAM_SUCCESS)));
    moreResultsLeaveThemAlone(rowOutputs);
    ResetParamArray();

    // The functions are not part of the table and are dropped explicitly.
    Must("DROP FUNCTION " + twice);
    Must("DROP FUNCTION " + thrice);
}

// Each output parameter is converted by its own record: an input parameter
// before it, with a numeric precision of its own, changes nothing of the
// output's precision and scale, nor of an interval's seconds precision.
TEST_P(E2eParams, OutputParametersConvertByTheirOwnRecords)
{
    const std::string t = NewTable("a integer");
    ASSERT_FALSE(t.empty());
    const std::string f = t + "_f";
    // With a = 1 the function gives n = 100.75 and an interval of 3 days 04:05:06.5. Both have a
    // fraction, so too few digits in a record must show.
    Must("CREATE FUNCTION " + f + "(a numeric, OUT n numeric, OUT iv interval day to second) LANGUAGE plpgsql AS " +
         "$$ BEGIN n := a * 100 + 0.75; iv := interval '3 04:05:06.5'; END $$");
    // Expected results for the two outputs: `value` is the unscaled number and `fraction` is
    // counted in units of the seconds precision.
    struct Case {
        SQLSMALLINT outScale, secondsPrecision;
        SQLRETURN rc;
        unsigned value, fraction;
    };
    // 100.75 with scale 2 is 10075; scale 1 gives 1007, that is 100.7 cut and not rounded, and
    // scale 0 gives 100. Half a second is 50 with two digits, 500000 with six and 5 with one.
    const Case cases[] = {
        {2, 2, SQL_SUCCESS, 10075, 50},
        {1, 6, SQL_SUCCESS_WITH_INFO, 1007, 500000},
        {0, 1, SQL_SUCCESS_WITH_INFO, 100, 5},
    };
    // The descriptor belongs to the statement and stays the same over the rounds, so it is fetched
    // once.
    SQLHDESC apd = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
    for (const Case &c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.outScale) + ", seconds " + std::to_string(c.secondsPrecision));
        // New structures for each round. The input has the precision 2, which would be far too
        // small for the output 100.75 if it were used for that by mistake.
        SQL_NUMERIC_STRUCT in{}, n{};
        in.precision = 2;
        in.sign = 1;
        in.val[0] = 1;
        SQL_INTERVAL_STRUCT iv{};
        SQLLEN nInd = 0, ivInd = 0;
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_DECIMAL, 2, 0, &in, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_OUTPUT, SQL_C_NUMERIC, SQL_DECIMAL, 10, c.outScale, &n,
                                   sizeof n, &nInd),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_OUTPUT, SQL_C_INTERVAL_DAY_TO_SECOND,
                                   SQL_INTERVAL_DAY_TO_SECOND, 26, c.secondsPrecision, &iv, sizeof iv, &ivInd),
                  SQL_SUCCESS);
        // Writes a number into a field of one record of the APD. It must run after the bindings,
        // which reset these fields.
        const auto set = [&](SQLSMALLINT record, SQLSMALLINT field, SQLLEN value) {
            EXPECT_EQ(SQLSetDescField(apd, record, field, reinterpret_cast<SQLPOINTER>(value), 0), SQL_SUCCESS);
        };
        set(1, SQL_DESC_PRECISION, 2);
        set(1, SQL_DESC_SCALE, 0);
        set(2, SQL_DESC_PRECISION, 10);
        set(2, SQL_DESC_SCALE, c.outScale);
        set(3, SQL_DESC_PRECISION, c.secondsPrecision);
        // Setting a field releases the binding of its record, so the data pointers are put back
        // after all the fields are in place. The indicator pointers are not touched.
        for (SQLSMALLINT r = 1; r <= 3; ++r) {
            void *const data[] = {&in, &n, &iv};
            EXPECT_EQ(SQLSetDescField(apd, r, SQL_DESC_DATA_PTR, data[r - 1], 0), SQL_SUCCESS);
        }
        EXPECT_EQ(Exec(stmt_, "{call " + f + "(?, ?, ?)}"), c.rc) << StmtDiag();
        // 01S07 is the warning for a cut fraction. The value is delivered nevertheless, and the
        // checks below apply to both results.
        if (c.rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "01S07");
        }
        EXPECT_EQ(n.scale, c.outScale);
        EXPECT_EQ(n.precision, 10);
        // Puts the two lowest octets together, the lowest first: 10075 is 0x275B, so val[0] is
        // 0x5B and val[1] is 0x27.
        EXPECT_EQ(n.val[0] | n.val[1] << 8, c.value);
        EXPECT_EQ(iv.intval.day_second.day, 3u);
        EXPECT_EQ(iv.intval.day_second.second, 6u);
        // The fields above the fraction do not change with the precision, so only this one differs
        // from case to case.
        EXPECT_EQ(iv.intval.day_second.fraction, c.fraction);
        Reset(stmt_);
    }
    Must("DROP FUNCTION " + f);
}

// Output parameters in any order among the inputs (IN, OUT and INOUT
// interleaved) each take their own value under their own buffer's rules:
// text cut by a short buffer is 01004 with the whole length, a number that
// loses whole digits to its text buffer is 22003 (and the call's work is
// undone), a NULL sets the indicator alone.
TEST_P(E2eParams, OutputParametersInEveryOrderKeepTheirOwnBufferRules)
{
    const std::string t = NewTable("a integer");
    ASSERT_FALSE(t.empty());
    // Not an ODBC C type in this table; it is replaced by TextCType() before binding. Lengths and
    // room are then counted in characters of that type.
    constexpr SQLSMALLINT kText = 0;  // the driver's own text C type
    // One parameter of the function with its declaration, its binding and the result. A function
    // is created from the declarations of a case, and the order of the entries is the order of the
    // markers.
    struct Param {
        SQLSMALLINT dir;
        const char *declaration;
        SQLSMALLINT cType;  // SQL_C_CHAR, SQL_C_SLONG or kText
        SQLSMALLINT sqlType;
        SQLULEN size;
        SQLSMALLINT digits;
        SQLLEN room;        // characters of a text buffer
        const char *in;     // an input's value
        const char *out;    // what an output holds afterwards; nullptr: NULL
                            // (not looked at when the call fails)
        SQLLEN length;      // its indicator, in characters for text
    };
    // `body` is the code that sets the outputs. `state` is empty for success without a warning.
    struct Case {
        const char *what;
        const char *body;
        std::vector<Param> params;
        SQLRETURN rc;
        const char *state;
    };
    const SQLSMALLINT in = SQL_PARAM_INPUT, out = SQL_PARAM_OUTPUT, inout = SQL_PARAM_INPUT_OUTPUT;
    // Text of length n in a buffer of n characters is one short, as the terminator needs a place:
    // "wxyz" with room 4 becomes "wxy" and keeps the length 4. 12345.678 with room 7 loses only
    // its fraction, "12345.", a warning; with room 5 there are four places for five whole digits,
    // an error.
    const Case cases[] = {
        {"an input, a number, text one character short",
         "n := 12345.678; w := 'wxyz';",
         {{in, "a integer", SQL_C_SLONG, SQL_INTEGER, 0, 0, 0, "5", nullptr, 0},
          {out, "OUT n numeric", SQL_C_CHAR, SQL_DECIMAL, 20, 3, 32, nullptr, "12345.678", 9},
          {out, "OUT w text", SQL_C_CHAR, SQL_VARCHAR, 10, 0, 4, nullptr, "wxy", 4}},
         SQL_SUCCESS_WITH_INFO, "01004"},
        {"the short text first, the input between",
         "n := 12345.678; w := 'wxyz';",
         {{out, "OUT w text", kText, SQL_VARCHAR, 10, 0, 4, nullptr, "wxy", 4},
          {in, "a integer", SQL_C_SLONG, SQL_INTEGER, 0, 0, 0, "6", nullptr, 0},
          {out, "OUT n numeric", SQL_C_CHAR, SQL_DECIMAL, 20, 3, 32, nullptr, "12345.678", 9}},
         SQL_SUCCESS_WITH_INFO, "01004"},
        {"inputs and outputs interleaved, a NULL, an integer",
         "t := t || '!'; n := NULL; i := a + 1;",
         {{in, "a integer", SQL_C_SLONG, SQL_INTEGER, 0, 0, 0, "7", nullptr, 0},
          {inout, "INOUT t text", kText, SQL_VARCHAR, 10, 0, 8, "ab", "ab!", 3},
          {out, "OUT n numeric", SQL_C_CHAR, SQL_DECIMAL, 20, 3, 32, nullptr, nullptr, SQL_NULL_DATA},
          {in, "b text", SQL_C_CHAR, SQL_VARCHAR, 10, 0, 8, "q", nullptr, 0},
          {out, "OUT i integer", SQL_C_SLONG, SQL_INTEGER, 0, 0, 0, nullptr, "8", 4}},
         SQL_SUCCESS, ""},
        {"an input-output cut, the integer after it whole",
         "t := t || '!'; i := a * 2;",
         {{inout, "INOUT t text", SQL_C_CHAR, SQL_VARCHAR, 10, 0, 4, "abcdef", "abc", 7},
          {in, "a integer", SQL_C_SLONG, SQL_INTEGER, 0, 0, 0, "21", nullptr, 0},
          {out, "OUT i integer", SQL_C_SLONG, SQL_INTEGER, 0, 0, 0, nullptr, "42", 4}},
         SQL_SUCCESS_WITH_INFO, "01004"},
        {"a number cut in its fraction after text",
         "w := 'wxyz'; n := 12345.678;",
         {{in, "a integer", SQL_C_SLONG, SQL_INTEGER, 0, 0, 0, "8", nullptr, 0},
          {out, "OUT w text", SQL_C_CHAR, SQL_VARCHAR, 10, 0, 16, nullptr, "wxyz", 4},
          {out, "OUT n numeric", SQL_C_CHAR, SQL_DECIMAL, 20, 3, 7, nullptr, "12345.", 9}},
         SQL_SUCCESS_WITH_INFO, "01004"},
        {"a number that loses whole digits",
         "w := 'wxyz'; n := 12345.678;",
         {{in, "a integer", SQL_C_SLONG, SQL_INTEGER, 0, 0, 0, "9", nullptr, 0},
          {out, "OUT w text", SQL_C_CHAR, SQL_VARCHAR, 10, 0, 16, nullptr, nullptr, 0},
          {out, "OUT n numeric", SQL_C_CHAR, SQL_DECIMAL, 20, 3, 5, nullptr, nullptr, 0}},
         SQL_ERROR, "22003"},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A number of its own for each function, so the names do not collide even when a drop
        // failed.
        const std::string f = t + "_f" + std::to_string(++number);
        std::string declarations, marks;
        // Joins the declarations and the question marks in the same order, so marker k + 1 belongs
        // to params[k].
        for (const Param &p : c.params) {
            declarations += (declarations.empty() ? "" : ", ") + std::string(p.declaration);
            marks += marks.empty() ? "?" : ", ?";
        }
        // The call's work: a row of its input a.
        Must("CREATE FUNCTION " + f + "(" + declarations + ") LANGUAGE plpgsql AS $$ BEGIN INSERT INTO " + t +
             " VALUES (a); " + c.body + " END $$");
        const size_t count = c.params.size();
        // The buffers must stay where they are until the call is done. The outer vector has its
        // final size from the start, so none of the inner ones moves.
        std::vector<std::vector<char>> buffers(count);
        // -9 is no valid indicator; an output whose length was not written keeps it.
        std::vector<SQLLEN> lengths(count, -9);
        for (size_t k = 0; k < count; ++k) {
            const Param &p = c.params[k];
            const SQLSMALLINT cType = p.cType == kText ? TextCType() : p.cType;
            const size_t unit = p.cType == kText ? CharSize() : 1;
            // In octets, as SQLBindParameter wants it. An integer has a fixed size and needs no
            // room.
            SQLLEN room = cType == SQL_C_SLONG ? 0 : p.room * static_cast<SQLLEN>(unit);
            std::vector<char> &b = buffers[k];
            // Filled with 0x7f and eight octets longer than the driver is told. A terminator that
            // is found later was therefore written by the driver and was not there before.
            b.assign(cType == SQL_C_SLONG ? sizeof(SQLINTEGER) : static_cast<size_t>(room) + 8, '\x7f');
            if (p.in && cType == SQL_C_SLONG) {
                const SQLINTEGER v = std::atoi(p.in);
                std::memcpy(b.data(), &v, sizeof v);
                lengths[k] = 0;
            } else if (p.in) {
                // Inputs in the driver's own text type are converted, while those in SQL_C_CHAR
                // are copied as they are with their terminator.
                const e2e::TextValue v = p.cType == kText ? Text(p.in) : e2e::TextValue{};
                const std::string narrow = p.in;
                if (p.cType == kText)
                    std::memcpy(b.data(), v.bytes.data(), v.bytes.size());
                else
                    std::memcpy(b.data(), narrow.c_str(), narrow.size() + 1);
                // Input and output share this variable for an INOUT parameter: SQL_NTS goes in,
                // and the length of the result comes out.
                lengths[k] = SQL_NTS;
            }
            // The directions differ from marker to marker. An output has no input value, and the
            // driver must not read its -9 as a length.
            ASSERT_EQ(SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(k + 1), p.dir, cType, p.sqlType, p.size,
                                       p.digits, b.data(), room, &lengths[k]),
                      SQL_SUCCESS)
                << StmtDiag();
        }
        EXPECT_EQ(Exec(stmt_, "{call " + f + "(" + marks + ")}"), c.rc) << StmtDiag();
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), c.state) << StmtDiag();
        // After an error the outputs are not defined, so nothing is read from the buffers.
        if (c.rc != SQL_ERROR) {
            for (size_t k = 0; k < count; ++k) {
                const Param &p = c.params[k];
                // Inputs are not changed by the call and have no expected result.
                if (p.dir == in)
                    continue;
                SCOPED_TRACE(p.declaration);
                const size_t unit = p.cType == kText ? CharSize() : 1;
                if (!p.out) {
                    EXPECT_EQ(lengths[k], SQL_NULL_DATA);
                    continue;
                }
                std::string got;
                if (p.cType == SQL_C_SLONG) {
                    SQLINTEGER v = 0;
                    std::memcpy(&v, buffers[k].data(), sizeof v);
                    got = std::to_string(v);
                    EXPECT_EQ(lengths[k], p.length);
                } else {
                    // What the buffer holds up to its terminator.
                    const size_t chars = std::min<size_t>(static_cast<size_t>(p.length), p.room - 1);
                    got = p.cType == kText ? FromText(buffers[k].data(), chars * unit)
                                           : std::string(buffers[k].data(), chars);
                    // The indicator has the full length even if the text was cut, so that an
                    // application can ask for a larger buffer.
                    EXPECT_EQ(lengths[k], p.length * static_cast<SQLLEN>(unit));
                    // A terminator of the wide type has several octets and all of them must be
                    // zero. The buffer was not zero before, so this also finds the place where the
                    // text really ends.
                    for (size_t u = 0; u < unit; ++u)
                        EXPECT_EQ(buffers[k][chars * unit + u], 0) << "a terminator";
                }
                EXPECT_EQ(got, p.out);
            }
        }
        // The call's work stays when its outputs reached the application.
        EXPECT_EQ(Count(conn_.dbc, t), c.rc == SQL_ERROR ? 0 : 1);
        // Clears the bindings before the buffers of this round are released.
        Reset(stmt_);
        // The result is not checked: after the failing case there is no row to delete.
        Exec(stmt_, "DELETE FROM " + t);
        Reset(stmt_);
        Must("DROP FUNCTION " + f);
    }
}

// A value beyond the exact SQL type the application gave loses whole
// digits: 22003 (22001 for text, a truncation of it), whatever column it
// goes into (here one that holds it).
// TINYINT, SMALLINT, INTEGER and BIGINT by their ranges, DECIMAL and
// NUMERIC by the whole digits of their precision and scale; from every
// numeric C type, text and single-field intervals.  A fraction an integer
// type cuts is no loss of whole digits.
// A time structure given for a timestamp is that time of the current date,
// with no fraction (ODBC's conversion), through a prepared and a direct
// execute.
TEST_P(E2eParams, ATimeForATimestampIsOnTheCurrentDate)
{
    const std::string t = NewTable("id integer, name timestamp");
    ASSERT_FALSE(t.empty());
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "prepared");
        // The keys follow the order of the loop: 1 for the prepared execute, 2 for the direct one.
        SQLINTEGER id = direct ? 2 : 1;
        SQL_TIME_STRUCT time{23, 59, 58};
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
                  SQL_SUCCESS);
        // The structure has no date, and the SQL type wants one; the driver adds the current date.
        // Size 19 and 0 digits describe a timestamp without a fraction.
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIME, SQL_TYPE_TIMESTAMP, 19, 0, &time, 0,
                                   nullptr),
                  SQL_SUCCESS);
        const std::string sql = "INSERT INTO " + t + " (id, name) VALUES (?, ?)";
        if (direct) {
            EXPECT_TRUE(SQL_SUCCEEDED(Exec(stmt_, sql))) << StmtDiag();
        } else {
            ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, sql))) << StmtDiag();
            EXPECT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
        }
        Reset(stmt_);
    }
    // The date is taken after the inserts and in local time, the same day the driver is expected
    // to use.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char expected[32];
    // The date part comes from the clock and the time is written out, since it is the fixed value
    // sent above. Rows reads the column as text, so the six zeros are part of it.
    std::strftime(expected, sizeof expected, "%Y-%m-%d 23:59:58.000000", &local);  // the column's six digits
    EXPECT_EQ(Rows(t), (std::vector<std::pair<int, std::string>>{{1, expected}, {2, expected}}));
}

// The column is decimal(30,4) and can hold the values that are refused here, so the SQL type of
// the parameter alone sets the limit. Each type is tried at the edge of its range and just beyond
// it.
TEST_P(E2eParams, ValuesBeyondAnExactSqlTypeAreOutOfRange)
{
    const std::string t = NewTable("id integer, d decimal(30,4)");
    ASSERT_FALSE(t.empty());
    // The same idea as a typed value: the octets of the C type with the SQL type, size and digits
    // to bind them as. A null `stored` means refused, with the SQLSTATE chosen by the loop.
    struct Case {
        const char *what;
        SQLSMALLINT cType;
        std::vector<char> bytes;
        SQLLEN length;
        SQLSMALLINT sqlType;
        SQLULEN size;
        SQLSMALLINT digits;
        const char *stored;  // what the column then equals; nullptr: 22003 and no row
    };
    // Takes the value in the exact C type, for example SQLSMALLINT for SQL_C_SSHORT. A literal of
    // another width would give the driver the wrong octets.
    const auto fixed = [](const char *what, SQLSMALLINT cType, const auto &value, SQLSMALLINT sqlType, SQLULEN size,
                          SQLSMALLINT digits, const char *stored) {
        std::vector<char> bytes(sizeof value);
        std::memcpy(bytes.data(), &value, sizeof value);
        return Case{what, cType, bytes, static_cast<SQLLEN>(sizeof value), sqlType, size, digits, stored};
    };
    // Uses the text itself as the description of the case.
    const auto text = [&](const char *value, SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits,
                          const char *stored) {
        const e2e::TextValue v = Text(value);
        return Case{value, TextCType(), v.bytes, v.length, sqlType, size, digits, stored};
    };
    // Makes an interval of years or days, the only two the cases use. Subtracting 100 turns the C
    // type into the code of the interval type.
    const auto interval = [](SQLSMALLINT cType, SQLUINTEGER field, bool negative) {
        SQL_INTERVAL_STRUCT v{};
        v.interval_type = static_cast<SQLINTERVAL>(cType - 100);
        v.interval_sign = negative ? SQL_TRUE : SQL_FALSE;
        if (cType == SQL_C_INTERVAL_YEAR)
            v.intval.year_month.year = field;
        else
            v.intval.day_second.day = field;
        return v;
    };
    // 12345 again; its scale is 0. The precision that counts is the one set in the APD further
    // down.
    SQL_NUMERIC_STRUCT numeric{};
    numeric.precision = 5;
    numeric.sign = 1;
    numeric.val[0] = 0x39;  // 12345
    numeric.val[1] = 0x30;
    // Whole digits are size minus digits: DECIMAL(4,2) has two, so 100 is refused, while
    // NUMERIC(3,0) takes -999. A real may lose its fraction to an integer type, 32767.9 becomes
    // 32767, but 32768.0 is out of range. Text with an exponent is placed digit by digit:
    // 9.223372036854775807e18 is the largest BIGINT, and a double in between would round it up by
    // one.
    const Case cases[] = {
        fixed("integer", SQL_C_SLONG, SQLINTEGER{40000}, SQL_SMALLINT, 0, 0, nullptr),
        fixed("integer", SQL_C_SLONG, SQLINTEGER{32767}, SQL_SMALLINT, 0, 0, "32767"),
        fixed("integer", SQL_C_SLONG, SQLINTEGER{-32768}, SQL_SMALLINT, 0, 0, "-32768"),
        fixed("integer", SQL_C_SLONG, SQLINTEGER{-32769}, SQL_SMALLINT, 0, 0, nullptr),
        fixed("integer", SQL_C_SSHORT, SQLSMALLINT{128}, SQL_TINYINT, 0, 0, nullptr),
        fixed("integer", SQL_C_STINYINT, SQLSCHAR{-128}, SQL_TINYINT, 0, 0, "-128"),
        fixed("integer", SQL_C_UTINYINT, SQLCHAR{200}, SQL_TINYINT, 0, 0, nullptr),
        fixed("integer", SQL_C_USHORT, SQLUSMALLINT{40000}, SQL_SMALLINT, 0, 0, nullptr),
        fixed("integer", SQL_C_ULONG, SQLUINTEGER{4000000000u}, SQL_INTEGER, 0, 0, nullptr),
        fixed("integer", SQL_C_SBIGINT, SQLBIGINT{3000000000LL}, SQL_INTEGER, 0, 0, nullptr),
        fixed("integer", SQL_C_SBIGINT, SQLBIGINT{-2147483648LL}, SQL_INTEGER, 0, 0, "-2147483648"),
        fixed("integer", SQL_C_UBIGINT, SQLUBIGINT{9223372036854775808ULL}, SQL_BIGINT, 0, 0, nullptr),
        fixed("integer", SQL_C_UBIGINT, SQLUBIGINT{9223372036854775807ULL}, SQL_BIGINT, 0, 0,
              "9223372036854775807"),
        fixed("integer", SQL_C_SLONG, SQLINTEGER{1000}, SQL_DECIMAL, 3, 0, nullptr),
        fixed("integer", SQL_C_SLONG, SQLINTEGER{-999}, SQL_NUMERIC, 3, 0, "-999"),
        fixed("integer", SQL_C_SLONG, SQLINTEGER{100}, SQL_DECIMAL, 4, 2, nullptr),
        fixed("integer, no precision", SQL_C_SLONG, SQLINTEGER{123456}, SQL_DECIMAL, 0, 0, "123456"),
        fixed("real", SQL_C_DOUBLE, 32767.9, SQL_SMALLINT, 0, 0, "32767"),
        fixed("real", SQL_C_DOUBLE, 32768.0, SQL_SMALLINT, 0, 0, nullptr),
        fixed("real", SQL_C_DOUBLE, -128.5, SQL_TINYINT, 0, 0, "-128"),
        fixed("real", SQL_C_DOUBLE, -1e19, SQL_BIGINT, 0, 0, nullptr),
        fixed("real", SQL_C_FLOAT, 1e10f, SQL_INTEGER, 0, 0, nullptr),
        fixed("real", SQL_C_DOUBLE, 123456.0, SQL_NUMERIC, 7, 2, nullptr),
        fixed("real", SQL_C_DOUBLE, 12345.25, SQL_NUMERIC, 7, 2, "12345.25"),
        fixed("numeric", SQL_C_NUMERIC, numeric, SQL_DECIMAL, 4, 0, nullptr),
        fixed("numeric", SQL_C_NUMERIC, numeric, SQL_DECIMAL, 5, 0, "12345"),
        fixed("numeric", SQL_C_NUMERIC, numeric, SQL_TINYINT, 0, 0, nullptr),
        fixed("numeric", SQL_C_NUMERIC, numeric, SQL_SMALLINT, 0, 0, "12345"),
        text("32768", SQL_SMALLINT, 0, 0, nullptr),
        text(" -32768 ", SQL_SMALLINT, 0, 0, "-32768"),
        text("1e5", SQL_SMALLINT, 0, 0, nullptr),
        text("128", SQL_TINYINT, 0, 0, nullptr),
        text("-0.5", SQL_TINYINT, 0, 0, nullptr),  // 22001 for the fraction, below
        text("2147483648", SQL_INTEGER, 0, 0, nullptr),
        text("-9223372036854775809", SQL_BIGINT, 0, 0, nullptr),
        // An exponent places the digits exactly: no double in between.
        text("9.223372036854775807e18", SQL_BIGINT, 0, 0, "9223372036854775807"),
        text("9.223372036854775808e18", SQL_BIGINT, 0, 0, nullptr),
        text("-0.9223372036854775808E19", SQL_BIGINT, 0, 0, "-9223372036854775808"),
        text("1.234567890123456789e18", SQL_BIGINT, 0, 0, "1234567890123456789"),
        text("12345678901234567.8900e2", SQL_BIGINT, 0, 0, "1234567890123456789"),
        text("12345.6", SQL_DECIMAL, 6, 2, nullptr),
        text("1234.5", SQL_DECIMAL, 6, 2, "1234.5"),
        text("0.00012345", SQL_NUMERIC, 2, 2, nullptr),  // 22001: digits beyond the scale
        text("0.12", SQL_NUMERIC, 2, 2, "0.12"),
        fixed("interval", SQL_C_INTERVAL_DAY, interval(SQL_C_INTERVAL_DAY, 70000, false), SQL_SMALLINT, 0, 0, nullptr),
        fixed("interval", SQL_C_INTERVAL_DAY, interval(SQL_C_INTERVAL_DAY, 32768, true), SQL_SMALLINT, 0, 0, "-32768"),
        fixed("interval", SQL_C_INTERVAL_YEAR, interval(SQL_C_INTERVAL_YEAR, 100, false), SQL_NUMERIC, 2, 0, nullptr),
        fixed("interval", SQL_C_INTERVAL_YEAR, interval(SQL_C_INTERVAL_YEAR, 99, false), SQL_NUMERIC, 2, 0, "99"),
    };
    SQLINTEGER id = 0;
    for (const Case &c : cases) {
        ++id;
        SCOPED_TRACE(std::string(c.what) + " as SQL type " + std::to_string(c.sqlType) + "(" + std::to_string(c.size) +
                     "," + std::to_string(c.digits) + ") (case " + std::to_string(id) + ")");
        // Prepared anew for each case, so types described for an earlier value are not carried
        // over.
        ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " (id, d) VALUES (?, ?)"))) << StmtDiag();
        std::vector<char> value = c.bytes;
        SQLLEN length = c.length;
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, c.size, c.digits, value.data(),
                                   static_cast<SQLLEN>(value.size()), &length),
                  SQL_SUCCESS);
        // The binding leaves the default precision in the record. It is set to the five digits of
        // the value, and the data pointer follows because changing the field unbinds the record.
        if (c.cType == SQL_C_NUMERIC) {
            SQLHDESC apd = nullptr;
            ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
            ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(5), 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_DATA_PTR, value.data(), 0), SQL_SUCCESS);
        }
        const SQLRETURN rc = SQLExecute(stmt_);
        // Success with a warning is accepted, since a real that loses its fraction may be reported
        // as one.
        if (c.stored) {
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
        } else {
            EXPECT_EQ(rc, SQL_ERROR);
            const std::string state = State(SQL_HANDLE_STMT, stmt_);
            // Text that loses digits, whole ones or a fraction, is a
            // truncation; a number that loses whole digits is out of range.
            const bool text = c.cType == SQL_C_CHAR || c.cType == SQL_C_WCHAR;
            EXPECT_EQ(state, text ? "22001" : "22003") << StmtDiag();
        }
        Reset(stmt_);
        const std::string where = "id = " + std::to_string(id);
        // For a stored value the column has to equal it, for a refused one the id must be missing.
        EXPECT_EQ(Count(conn_.dbc, t, c.stored ? where + " AND d = " + c.stored : where), c.stored ? 1 : 0);
    }
}

// A C type that ODBC's table of conversions lacks for the SQL type is a
// restricted data type attribute (07006), never sent: an interval as a
// real or a bit, a real as an interval, a number as a date or bytes, a
// date as a time, a GUID as a number.  The pairs the table has convert.
TEST_P(E2eParams, PairsThatOdbcDoesNotConvertAreRestricted)
{
    // All the pairs go into a varchar column. The server could take nearly anything as text, so a
    // refusal comes from the pair of types.
    const std::string t = NewTable("id integer, v varchar(60)");
    ASSERT_FALSE(t.empty());
    // Correct values throughout: no pair may be refused because its value is faulty.
    SQL_INTERVAL_STRUCT day{};
    day.interval_type = SQL_IS_DAY;
    day.intval.day_second.day = 3;
    SQL_INTERVAL_STRUCT yearMonth{};
    yearMonth.interval_type = SQL_IS_YEAR_TO_MONTH;
    yearMonth.intval.year_month.year = 1;
    const SQL_TIMESTAMP_STRUCT ts{2024, 6, 1, 0, 0, 0, 0};
    const SQL_DATE_STRUCT date{2024, 6, 1};
    const SQL_TIME_STRUCT time{12, 30, 0};
    const SQLGUID guid{};
    const double real = 2.5;
    const SQLINTEGER integer = 3;
    const unsigned char bit = 1;
    // `value` points at one of the variables above, and its C type must fit that variable.
    struct Case {
        SQLSMALLINT cType;
        const void *value;
        SQLSMALLINT sqlType;
        bool converts;
    };
    // The second part lists pairs of the same C types that do convert, such as a day interval for
    // an integer or a date for a timestamp. They show that the refusals depend on the combination
    // and not on the C type.
    const Case cases[] = {
        {SQL_C_INTERVAL_DAY, &day, SQL_DOUBLE, false},
        {SQL_C_INTERVAL_DAY, &day, SQL_REAL, false},
        {SQL_C_INTERVAL_DAY, &day, SQL_FLOAT, false},
        {SQL_C_INTERVAL_DAY, &day, SQL_BIT, false},
        {SQL_C_INTERVAL_DAY, &day, SQL_TYPE_DATE, false},
        {SQL_C_INTERVAL_DAY, &day, SQL_VARBINARY, false},
        {SQL_C_INTERVAL_DAY, &day, SQL_INTERVAL_YEAR, false},
        {SQL_C_INTERVAL_YEAR_TO_MONTH, &yearMonth, SQL_INTEGER, false},
        {SQL_C_DOUBLE, &real, SQL_INTERVAL_DAY, false},
        {SQL_C_DOUBLE, &real, SQL_TYPE_TIMESTAMP, false},
        {SQL_C_SLONG, &integer, SQL_INTERVAL_DAY_TO_HOUR, false},
        {SQL_C_SLONG, &integer, SQL_TYPE_DATE, false},
        {SQL_C_SLONG, &integer, SQL_VARBINARY, false},
        {SQL_C_SLONG, &integer, SQL_GUID, false},
        {SQL_C_BIT, &bit, SQL_TYPE_TIMESTAMP, false},
        {SQL_C_BIT, &bit, SQL_INTERVAL_DAY, false},
        {SQL_C_TYPE_DATE, &date, SQL_TYPE_TIME, false},
        {SQL_C_TYPE_DATE, &date, SQL_INTEGER, false},
        {SQL_C_TYPE_TIME, &time, SQL_TYPE_DATE, false},
        {SQL_C_TYPE_TIME, &time, SQL_DOUBLE, false},
        {SQL_C_TYPE_TIMESTAMP, &ts, SQL_INTEGER, false},
        {SQL_C_TYPE_TIMESTAMP, &ts, SQL_INTERVAL_DAY, false},
        {SQL_C_GUID, &guid, SQL_INTEGER, false},
        {SQL_C_GUID, &guid, SQL_VARBINARY, false},
        {SQL_C_INTERVAL_DAY, &day, SQL_VARCHAR, true},
        {SQL_C_INTERVAL_DAY, &day, SQL_INTEGER, true},
        {SQL_C_INTERVAL_DAY, &day, SQL_INTERVAL_DAY, true},
        {SQL_C_DOUBLE, &real, SQL_VARCHAR, true},
        {SQL_C_DOUBLE, &real, SQL_REAL, true},
        {SQL_C_SLONG, &integer, SQL_INTERVAL_DAY, true},
        {SQL_C_BIT, &bit, SQL_DOUBLE, true},
        {SQL_C_TYPE_TIMESTAMP, &ts, SQL_TYPE_DATE, true},
        {SQL_C_TYPE_DATE, &date, SQL_TYPE_TIMESTAMP, true},
        {SQL_C_TYPE_TIME, &time, SQL_TYPE_TIME, true},
        {SQL_C_GUID, &guid, SQL_CHAR, true},
    };
    SQLINTEGER id = 0;
    for (const Case &c : cases) {
        ++id;
        SCOPED_TRACE("C type " + std::to_string(c.cType) + " as SQL type " + std::to_string(c.sqlType));
        ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " (id, v) VALUES (?, ?)"))) << StmtDiag();
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
                  SQL_SUCCESS);
        // The binding is accepted for every pair. The size of 40 is enough for each of the values
        // as text, and without an indicator none of them is NULL.
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, 40, 0, const_cast<void *>(c.value),
                                   0, nullptr),
                  SQL_SUCCESS);
        // The pair is judged when the statement is executed, so this is where the error has to
        // appear.
        const SQLRETURN rc = SQLExecute(stmt_);
        if (c.converts) {
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
        } else {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "07006") << StmtDiag();
        }
        Reset(stmt_);
        // A converted value is only counted, not compared; what it becomes is checked by other
        // tests.
        EXPECT_EQ(Count(conn_.dbc, t, "id = " + std::to_string(id)), c.converts ? 1 : 0);
    }
}

// A character beyond the BMP is one character of every character SQL
// type, national ones too, as SQLDescribeParam and the server count it,
// though two UTF-16 units: three of them go into a parameter described
// VARCHAR(3), whatever character type it is bound as; four do not (22001).
// Text for an interval SQL type is a literal of that type's value (ODBC,
// C to SQL, character to interval): 22018 for text of another kind or
// other fields, 22015 for a leading field beyond the leading precision (the
// IPD's, 2 unless the column size or the application says more), a later
// field past its unit or a fraction beyond the seconds precision.  A
// leading sign is the whole interval's.  Interval structures and integers
// keep to the leading precision too.
TEST_P(E2eParams, IntervalTextIsALiteralOfTheSqlType)
{
    const std::string t = NewTable("id integer, v interval");
    ASSERT_FALSE(t.empty());
    // The value is a text, an integer or a day interval, depending on `text` and `cType`.
    // `columnSize` and `leading` are two ways to allow more digits in the first field.
    struct Case {
        const char *text;            // in the driver's text type; nullptr: `number` or `structure`
        SQLSMALLINT sqlType;
        SQLULEN columnSize;
        SQLSMALLINT digits;
        SQLINTEGER leading;          // set in the IPD after the binding; 0: left
        const char *state;           // or nullptr
        const char *stored;          // the server's text of what was stored
        // The last three members have defaults, so the cases with text can leave them out.
        SQLSMALLINT cType = 0;       // for a number or a structure
        SQLINTEGER number = 0;
        SQLUINTEGER days = 0;
    };
    // The leading field has two digits unless something else is said, so 99 days pass and 100 days
    // are refused. A column size of 3, or a leading precision set in the IPD, admits them. The
    // sign in front applies to each part: "-1 02:03:04.5" is minus one day and minus two hours and
    // so on.
    const Case cases[] = {
        {"-1 02:03:04.5", SQL_INTERVAL_DAY_TO_SECOND, 0, 6, 0, nullptr, "-1 days -02:03:04.5"},
        {" 1 02:03:04 ", SQL_INTERVAL_DAY_TO_SECOND, 0, 0, 0, nullptr, "1 day 02:03:04"},
        {"-1-2", SQL_INTERVAL_YEAR_TO_MONTH, 0, 0, 0, nullptr, "-1 years -2 mons"},
        {"02:03", SQL_INTERVAL_MINUTE_TO_SECOND, 0, 0, 0, nullptr, "00:02:03"},
        {"30:15", SQL_INTERVAL_HOUR_TO_MINUTE, 0, 0, 0, nullptr, "30:15:00"},
        {"1 02:03:04", SQL_INTERVAL_YEAR_TO_MONTH, 0, 0, 0, "22018", nullptr},
        {"1-2", SQL_INTERVAL_DAY_TO_SECOND, 0, 6, 0, "22018", nullptr},
        {"5 07:00:00", SQL_INTERVAL_DAY, 0, 0, 0, "22018", nullptr},
        {"1 day", SQL_INTERVAL_DAY_TO_SECOND, 0, 0, 0, "22018", nullptr},
        {"1 02:03", SQL_INTERVAL_DAY_TO_SECOND, 0, 0, 0, "22018", nullptr},
        {"1 25:03:04", SQL_INTERVAL_DAY_TO_SECOND, 0, 6, 0, "22015", nullptr},
        {"1.5", SQL_INTERVAL_SECOND, 0, 0, 0, "22015", nullptr},
        {"1.5", SQL_INTERVAL_SECOND, 0, 1, 0, nullptr, "00:00:01.5"},
        {"100", SQL_INTERVAL_DAY, 0, 0, 0, "22015", nullptr},
        {"100", SQL_INTERVAL_DAY, 3, 0, 0, nullptr, "100 days"},
        {"100", SQL_INTERVAL_DAY, 0, 0, 3, nullptr, "100 days"},
        {"100 01:02:03", SQL_INTERVAL_DAY_TO_SECOND, 0, 0, 0, "22015", nullptr},
        {"100 01:02:03", SQL_INTERVAL_DAY_TO_SECOND, 0, 0, 5, nullptr, "100 days 01:02:03"},
        {nullptr, SQL_INTERVAL_DAY, 0, 0, 0, "22015", nullptr, SQL_C_SLONG, 100},
        {nullptr, SQL_INTERVAL_DAY, 0, 0, 0, nullptr, "-99 days", SQL_C_SLONG, -99},
        {nullptr, SQL_INTERVAL_DAY, 0, 0, 0, "22015", nullptr, SQL_C_INTERVAL_DAY, 0, 100},
        {nullptr, SQL_INTERVAL_DAY_TO_SECOND, 0, 0, 4, nullptr, "100 days", SQL_C_INTERVAL_DAY, 0, 100},
    };
    // The leading precision is a property of the SQL side of the parameter, so it is found in the
    // implementation descriptor and not in the APD.
    SQLHDESC ipd = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr), SQL_SUCCESS);
    SQLINTEGER id = 0;
    for (const Case &c : cases) {
        ++id;
        SCOPED_TRACE(std::string("case ") + std::to_string(id) + ": " + (c.text ? c.text : std::to_string(c.number + c.days)));
        ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?, ?)"))) << StmtDiag();
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
                  SQL_SUCCESS);
        // Built for each case, empty where a number or a structure is bound. Its size is passed as
        // buffer length in any case, which the fixed-length types do not use.
        const e2e::TextValue text = Text(c.text ? c.text : "");
        SQL_INTERVAL_STRUCT structure{};
        structure.interval_type = SQL_IS_DAY;
        structure.intval.day_second.day = c.days;
        SQLINTEGER number = c.number;
        // 0 for the fixed-length values: it only says that they are not NULL.
        SQLLEN length = c.text ? text.length : 0;
        void *value = c.text ? const_cast<char *>(text.bytes.data())
                             : c.cType == SQL_C_SLONG ? static_cast<void *>(&number) : &structure;
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, c.text ? TextCType() : c.cType, c.sqlType, c.columnSize,
                                   c.digits, value, static_cast<SQLLEN>(text.bytes.size()), &length),
                  SQL_SUCCESS);
        // Read before the case changes it, to check what the binding itself has set: the column
        // size where one was given, else the default of 2.
        SQLINTEGER leading = -1;
        EXPECT_EQ(SQLGetDescField(ipd, 2, SQL_DESC_DATETIME_INTERVAL_PRECISION, &leading, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(leading, c.columnSize == 3 ? 3 : 2);
        // Has to follow the binding, which would put the default back.
        if (c.leading != 0) {
            ASSERT_EQ(SQLSetDescField(ipd, 2, SQL_DESC_DATETIME_INTERVAL_PRECISION,
                                      reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(c.leading)), 0),
                      SQL_SUCCESS);
            // An IPD has no data of its own; setting this pointer to null only asks the driver to
            // check the record with its new field.
            ASSERT_EQ(SQLSetDescField(ipd, 2, SQL_DESC_DATA_PTR, nullptr, 0), SQL_SUCCESS);
        }
        const SQLRETURN rc = SQLExecute(stmt_);
        if (c.state) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), c.state) << StmtDiag();
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS) << StmtDiag();
        }
        // The cast gives the server's own text for the interval. The diagnostics were checked
        // above, as this call resets the statement.
        ASSERT_NO_FATAL_FAILURE(ExpectStoredText("CAST(v AS varchar(40))", t, id, c.stored));
    }
}

// A character outside the BMP is a pair of UTF-16 units, so three of them are six units and twelve
// octets. The size of 3 must be compared with the characters, and the refused cases show that the
// limit still holds at four.
TEST_P(E2eParams, CharactersBeyondTheBmpCountOnceTowardTheColumnSize)
{
    const std::string t = NewTable("id integer, v varchar(3), w nvarchar(8)");
    ASSERT_FALSE(t.empty());
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " (id, v) VALUES (?, ?)"))) << StmtDiag();
    SQLSMALLINT described = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    // The described type and size are used for the first case, the way an application does that
    // binds what the driver told it. The size must be 3, the characters of the column.
    ASSERT_EQ(SQLDescribeParam(stmt_, 2, &described, &size, &digits, &nullable), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(size, 3u);
    // The description is done, and the statement is prepared again for each case.
    Reset(stmt_);
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600
    struct Case {
        std::string text;
        SQLSMALLINT sqlType;
        SQLULEN size;
        const char *column;
        bool fits;
    };
    // The last case goes into nvarchar(8), which has room for it. It is refused for the bound size
    // of 3 and not by the column. The mix with "a" counts ordinary characters and pairs together.
    const Case cases[] = {
        {emoji + emoji + emoji, described, size, "v", true},
        {emoji + emoji + emoji, SQL_WVARCHAR, 3, "v", true},
        {emoji + emoji + emoji, SQL_WCHAR, 3, "v", true},
        {emoji + emoji + emoji, SQL_WLONGVARCHAR, 3, "v", true},
        {emoji + emoji + emoji, SQL_VARCHAR, 3, "v", true},
        {emoji + "a" + emoji, SQL_WVARCHAR, 3, "v", true},
        {emoji + emoji + emoji, SQL_WVARCHAR, 3, "w", true},
        {emoji + emoji + emoji + emoji, SQL_WVARCHAR, 3, "v", false},
        {emoji + emoji + "ab", SQL_WCHAR, 3, "v", false},
        {emoji + emoji + emoji + emoji, SQL_VARCHAR, 3, "w", false},
    };
    SQLINTEGER id = 0;
    for (const Case &c : cases) {
        ++id;
        SCOPED_TRACE("case " + std::to_string(id));
        // The text is sent as UTF-16 in both drivers, because the ANSI driver's code page may not
        // have the character.
        const std::u16string w = vnxtest::Utf16(c.text);
        std::vector<SQLWCHAR> buffer(w.begin(), w.end());
        buffer.push_back(0);
        // Octets without the terminator: 3 characters, 6 units, 12 octets. The terminator is in
        // the buffer but is not part of the value.
        SQLLEN length = static_cast<SQLLEN>(w.size() * sizeof(SQLWCHAR));
        ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " (id, " + c.column + ") VALUES (?, ?)")))
            << StmtDiag();
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, c.sqlType, c.size, 0, buffer.data(),
                                   static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR)), &length),
                  SQL_SUCCESS);
        const SQLRETURN rc = SQLExecute(stmt_);
        if (c.fits) {
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
        } else {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22001") << StmtDiag();
        }
        Reset(stmt_);
        // The characters stored, counted by the server, and the first one's
        // code point.
        const std::string where = "id = " + std::to_string(id);
        EXPECT_EQ(Count(conn_.dbc, t,
                        where + " AND char_length(" + c.column + ") = " + std::to_string(std::count_if(c.text.begin(), c.text.end(), [](char b) {
                            // Counts the characters of the UTF-8 text by leaving out the
                            // continuation octets, whose top bits are 10. Three emojis are twelve
                            // octets and three characters. 128512 is 0x1F600, the code point of
                            // the first one, so a character stored as two halves would not match.
                            return (static_cast<unsigned char>(b) & 0xC0) != 0x80;
                        })) +
                            " AND ascii(" + c.column + ") = 128512"),
                  c.fits ? 1 : 0);
    }
}

// NaN and the infinities of the real types are fetched as text in the
// server's words ("NaN", "Infinity", "-Infinity"), and that text, as C's
// words too, goes back as the same value.
TEST_P(E2eParams, RealsThatAreNoNumberReadAsTheServerWritesThem)
{
    const std::string t = NewTable("id integer, f float8, r real");
    ASSERT_FALSE(t.empty());
    // The values are written by the server's own functions, so reading them is tested without
    // depending on how the driver sends them.
    Must("INSERT INTO " + t + " VALUES (1, float8('NaN'), float4('NaN')), (2, float8('Infinity'), "
         "float4('Infinity')), (3, float8('-Infinity'), float4('-Infinity'))");
    // In the order of the ids 1 to 3, so the loop needs no sorting of its own.
    const char *const words[] = {"NaN", "Infinity", "-Infinity"};
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT id, f, r FROM " + t + " ORDER BY id"))) << StmtDiag();
    for (const char *word : words) {
        SCOPED_TRACE(word);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_))) << StmtDiag();
        EXPECT_EQ(GetText(stmt_, 2).text, word);
        EXPECT_EQ(GetText(stmt_, 3).text, word);
    }
    Reset(stmt_);
    // Bound columns, narrow and wide.
    char narrow[3][16] = {};
    // Both forms are bound in each driver. 16 characters are enough for "-Infinity" with its
    // terminator.
    SQLWCHAR wide[3][16] = {};
    SQLLEN narrowLength[3] = {}, wideLength[3] = {};
    SQLULEN fetched = 0;
    // The three rows come in one fetch, so the words are also written to the second and third cell
    // of an array.
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_CHAR, narrow, sizeof narrow[0], narrowLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_WCHAR, wide, sizeof wide[0], wideLength), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT f, r FROM " + t + " ORDER BY id"))) << StmtDiag();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_))) << StmtDiag();
    // ASSERT, since the comparison below uses all three cells and their lengths.
    ASSERT_EQ(fetched, 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(narrow[i], words[i]);
        // The length is in octets and is divided by the unit size to get the units to convert.
        EXPECT_EQ(vnxtest::Utf8(wide[i], static_cast<size_t>(wideLength[i]) / sizeof(SQLWCHAR)), words[i]);
    }
    // Removes the column bindings and the array size explicitly, as the inserts below use the same
    // statement with single rows.
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    Reset(stmt_);
    // Both words go back as the value they name.
    const struct {
        const char *text;
        const char *value;
    } back[] = {{"NaN", "NaN"}, {"Infinity", "Infinity"}, {"-Infinity", "-Infinity"},
                {"nan", "NaN"}, {"inf", "Infinity"},      {"-inf", "-Infinity"}};
    // The new ids start at 11, clear of the three rows inserted at the beginning.
    SQLINTEGER id = 10;
    for (const auto &b : back) {
        ++id;
        SCOPED_TRACE(b.text);
        ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " (id, f, r) VALUES (?, ?, ?)"))) << StmtDiag();
        e2e::TextValue v = Text(b.text);
        SQLLEN length = v.length;
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
                  SQL_SUCCESS);
        // Both parameters read the same text and length. One is bound as SQL_DOUBLE and the other
        // as SQL_REAL, so one execute covers both column types.
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, TextCType(), SQL_DOUBLE, 0, 0, v.bytes.data(),
                                   static_cast<SQLLEN>(v.bytes.size()), &length),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, TextCType(), SQL_REAL, 0, 0, v.bytes.data(),
                                   static_cast<SQLLEN>(v.bytes.size()), &length),
                  SQL_SUCCESS);
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
        Reset(stmt_);
        // The server treats NaN as equal to itself in this comparison, unlike C, so = is enough
        // for all the words.
        EXPECT_EQ(Count(conn_.dbc, t,
                        "id = " + std::to_string(id) + " AND f = '" + b.value + "' AND r = '" + b.value + "'"),
                  1);
    }
}

// The drivers run over whatever OpenAPI library the loader finds: a second
// run of this suite (test_e2e_params_without_batch) puts one without the batch
// request first, and the parameter arrays above give the same rows there.
TEST_P(E2eParams, TheOpenApiLibraryInUse)
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process and loads nothing.
    // The check is then about the library the driver really uses.
    void *library = dlopen("libiilibapi.so", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << "the driver has loaded the OpenAPI library";
    // The presence of the symbol is what tells the two libraries apart.
    const bool batch = dlsym(library, "IIapi_batch") != nullptr;
    // Gives back only the reference taken by dlopen above. The driver's own keeps the library
    // loaded.
    dlclose(library);
    // The environment variable says which run this is. If it is set, the symbol must be missing,
    // and if not, it must be there; a run that picked up the wrong library fails here and does not
    // pass without having tested its case.
    EXPECT_EQ(batch, std::getenv("VNX_OPENAPI_WITHOUT_BATCH") == nullptr);
}

// Each test of the suite runs twice, once for false and once for true, and W() tells it which
// driver it has. The name generator puts the driver into the name of the test, so a failure can be
// matched to it.
INSTANTIATE_TEST_SUITE_P(BothDrivers, E2eParams, ::testing::Bool(), e2e::DriverName);

}  // namespace
