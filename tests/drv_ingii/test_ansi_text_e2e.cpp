// Narrow text through the ANSI driver, as an application of that driver
// writes and reads it: the narrow text of its locale in statements, in
// SQL_C_CHAR parameters and in SQL_C_CHAR results, while the server keeps
// proper UTF-8 (checked through the Unicode driver and by character
// counts).  The suite runs twice: in the C locale, where the narrow text is
// Windows-1252 ('?' for what that page lacks), and in a UTF-8 locale, where
// accents, CJK and characters beyond the BMP travel whole.
#include "drivers/e2e_fixture.h"

#include <sql.h>
#include <sqlext.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using vnxtest::NarrowIsUtf8;

// The values in UTF-8, as this source file holds them: accents, the euro
// sign, CJK and a character beyond the BMP.
const std::string kValues[] = {"ab\xC3\xA7", "Gr\xC3\xBC\xC3\x9F" "e", "\xE2\x82\xAC" "uro",
                               "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80 ok"};
constexpr long kLongChars = 100000;

// kLongChars characters cycling through ASCII, letters of 1252 of two and
// three UTF-8 bytes, a CJK character and one beyond the BMP.
std::string LongValueUtf8Cycle(long i)
{
    static const std::string cycle[] = {"a", "\xC3\xA7", "\xE2\x82\xAC", "\xC3\xBC", "z", "\xE4\xB8\xAD",
                                        "\xF0\x9F\x98\x80"};
    return cycle[i % 7];
}

std::string LongValueUtf8()
{
    std::string out;
    for (long i = 0; i < kLongChars; ++i)
        out += LongValueUtf8Cycle(i);
    return out;
}

// UTF-8 text as a string literal of ASCII SQL (U&'...' with escapes).
std::string Escaped(const std::string &utf8)
{
    std::string out = "U&'";
    char code[16];
    for (const char16_t unit : vnxtest::Utf16(utf8)) {
        if (unit >= 0x20 && unit < 0x7F && unit != '\\' && unit != '\'') {
            out += static_cast<char>(unit);
        } else {
            std::snprintf(code, sizeof code, "\\%04X", static_cast<unsigned>(unit));
            out += code;
        }
    }
    return out + "'";
}

// The characters of UTF-8 text.
long Characters(const std::string &utf8)
{
    long n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// UTF-8 text as the application can give it: itself in a UTF-8 locale, its
// Windows-1252 form read back in the C locale.
std::string AsGiven(const std::string &utf8) { return e2e::FromNarrow(e2e::ToNarrow(utf8)); }

// A connection through the Unicode driver next to the ANSI one.
class WideSide : public e2e::E2eBase {
public:
    WideSide() : E2eBase(true) {}
    SQLHDBC Dbc() const { return conn_.dbc; }
};

class AnsiText : public ::testing::Test, public e2e::E2eBase {
public:
    AnsiText() : E2eBase(false) {}
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }

    // The first column of the single row of `sql`, as narrow text.
    std::string Scalar(const std::string &sql)
    {
        std::string out = "<none>";
        if (SQL_SUCCEEDED(Exec(stmt_, sql)) && SQL_SUCCEEDED(SQLFetch(stmt_))) {
            char buffer[64] = {};
            SQLLEN ind = 0;
            if (SQL_SUCCEEDED(SQLGetData(stmt_, 1, SQL_C_CHAR, buffer, sizeof buffer, &ind)))
                out = ind == SQL_NULL_DATA ? "<null>" : buffer;
        } else {
            ADD_FAILURE() << sql << "\n" << StmtDiag();
        }
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return out;
    }
};

TEST_F(AnsiText, LiteralsAndParametersTravelInTheLocalesCharacterSet)
{
    const std::string table = NewTable("k integer, v varchar(40), l long varchar");
    ASSERT_FALSE(table.empty());
    const std::string longValue = e2e::ToNarrow(LongValueUtf8());

    // Literals in the statement text (the fixture sends the narrow text).
    for (size_t i = 0; i < std::size(kValues); ++i)
        Must("INSERT INTO " + table + " VALUES (" + std::to_string(i) + ", '" + kValues[i] + "', '" +
             kValues[i] + "')");

    // The same values as SQL_C_CHAR parameters, and one long value.
    ASSERT_EQ(Prepare(stmt_, "INSERT INTO " + table + " VALUES (?, ?, ?)"), SQL_SUCCESS) << StmtDiag();
    SQLINTEGER key = 0;
    std::vector<char> shortText(64, 0);
    std::vector<char> longText;
    SQLLEN keyInd = 0, shortInd = 0, longInd = 0;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, &keyInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, shortText.data(),
                               static_cast<SQLLEN>(shortText.size()), &shortInd),
              SQL_SUCCESS);
    const auto bindLong = [&](const std::string &value) {
        longText.assign(value.begin(), value.end());
        longText.push_back(0);
        longInd = static_cast<SQLLEN>(value.size());
        return SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR,
                                static_cast<SQLULEN>(value.size()), 0, longText.data(),
                                static_cast<SQLLEN>(longText.size()), &longInd);
    };
    for (size_t i = 0; i <= std::size(kValues); ++i) {
        const bool isLong = i == std::size(kValues);
        const std::string narrow = isLong ? "long" : e2e::ToNarrow(kValues[i]);
        key = static_cast<SQLINTEGER>(10 + i);
        std::fill(shortText.begin(), shortText.end(), 0);
        narrow.copy(shortText.data(), narrow.size());
        shortInd = static_cast<SQLLEN>(narrow.size());
        ASSERT_EQ(bindLong(isLong ? longValue : narrow), SQL_SUCCESS) << StmtDiag();
        ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << key << ": " << StmtDiag();
    }
    Reset(stmt_);

    // Back as SQL_C_CHAR: the application's narrow text again.
    ASSERT_EQ(Exec(stmt_, "SELECT k, v, l FROM " + table + " ORDER BY k"), SQL_SUCCESS) << StmtDiag();
    const long count = static_cast<long>(std::size(kValues));
    std::vector<long> keys;
    for (long k = 0; k < count; ++k)
        keys.push_back(k);
    for (long k = 10; k <= 10 + count; ++k)
        keys.push_back(k);
    for (long k : keys) {
        SCOPED_TRACE(k);
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        SQLINTEGER got = -1;
        ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &got, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(got, k);
        const bool isLong = k == 10 + count;
        const std::string expectShort = isLong ? "long" : e2e::ToNarrow(kValues[k % 10]);
        const std::string expectLong = isLong ? longValue : expectShort;
        std::vector<char> buffer(longValue.size() + 1, 0);
        SQLLEN ind = 0;
        ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, buffer.data(), 64, &ind), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(ind)), expectShort);
        ASSERT_EQ(SQLGetData(stmt_, 3, SQL_C_CHAR, buffer.data(), static_cast<SQLLEN>(buffer.size()), &ind),
                  SQL_SUCCESS)
            << StmtDiag();
        ASSERT_EQ(ind, static_cast<SQLLEN>(expectLong.size()));
        EXPECT_TRUE(std::string(buffer.data(), static_cast<size_t>(ind)) == expectLong) << "long value differs";
    }
    EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
    SQLFreeStmt(stmt_, SQL_CLOSE);

    // The server holds characters, not code-page bytes: in a UTF-8 locale
    // each character of the source is one, in the C locale each that
    // Windows-1252 lacks is a '?'.
    for (long k = 0; k < count; ++k)
        EXPECT_EQ(Scalar("SELECT length(v) FROM " + table + " WHERE k = " + std::to_string(10 + k)),
                  std::to_string(Characters(AsGiven(kValues[k]))));
    EXPECT_EQ(Scalar("SELECT length(l) FROM " + table + " WHERE k = " + std::to_string(10 + count)),
              std::to_string(Characters(AsGiven(LongValueUtf8()))));
    EXPECT_EQ(Scalar("SELECT count(*) FROM " + table + " WHERE v = U&'\\20ACuro' AND l = v"), "2");
    EXPECT_EQ(Scalar("SELECT count(*) FROM " + table + " WHERE v = U&'\\4E2D\\6587' AND l = v"),
              NarrowIsUtf8() ? "2" : "0");
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS);

    // The Unicode driver finds the rows by its own literals, long one included.
    WideSide wide;
    wide.Open();
    for (size_t i = 0; i < std::size(kValues); ++i)
        EXPECT_EQ(wide.Count(wide.Dbc(), table, "v = '" + AsGiven(kValues[i]) + "' AND l = v"), 2) << i;
    // The long one by an expression of ASCII SQL: its cycle repeated.
    std::string cycle;
    for (int i = 0; i < 7; ++i)
        cycle += LongValueUtf8Cycle(i);
    std::string head;
    for (int i = 0; i < kLongChars % 7; ++i)
        head += LongValueUtf8Cycle(i);
    EXPECT_EQ(wide.Count(wide.Dbc(), table,
                         "l = repeat(" + Escaped(AsGiven(cycle)) + ", " + std::to_string(kLongChars / 7) + ") || " +
                             Escaped(AsGiven(head))),
              1);
    wide.Close();
}

// Characters the narrow text cannot hold arrive as question marks: none in
// a UTF-8 locale, all but the euro sign here in the C locale.
TEST_F(AnsiText, CharactersTheNarrowTextLacksArriveAsQuestionMarks)
{
    const std::string table = NewTable("v varchar(20)");
    ASSERT_FALSE(table.empty());
    // Omega, a character beyond 16 bits and a euro sign, in ASCII SQL.
    Must("INSERT INTO " + table + " VALUES (U&'\\03A9 \\+01F600 \\20AC')");
    EXPECT_EQ(Scalar("SELECT v FROM " + table),
              NarrowIsUtf8() ? "\xCE\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC" : "? ? \x80");
    EXPECT_EQ(Scalar("SELECT length(v) FROM " + table), "5");
}

// Result column names are narrow text too, in results and in catalog
// results.
TEST_F(AnsiText, ColumnNamesArriveAsNarrowText)
{
    const std::string table = NewTable("\"citt\xC3\xA0\" integer");
    ASSERT_FALSE(table.empty());
    ASSERT_EQ(Exec(stmt_, "SELECT \"citt\xC3\xA0\", 1 AS \"\xE2\x82\xACuro\" FROM " + table), SQL_SUCCESS)
        << StmtDiag();
    const std::string expected[] = {e2e::ToNarrow("citt\xC3\xA0"), e2e::ToNarrow("\xE2\x82\xACuro")};
    for (SQLUSMALLINT col = 1; col <= 2; ++col) {
        SQLCHAR name[64] = {};
        SQLSMALLINT length = -1, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(stmt_, col, name, sizeof name, &length, &type, &size, &digits, &nullable),
                  SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(reinterpret_cast<char *>(name), expected[col - 1]);
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(expected[col - 1].size()));
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);

    // Names in catalog results likewise, and whole in a wide buffer.
    std::string pattern = table;
    ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR *>(pattern.data()), SQL_NTS,
                         nullptr, 0),
              SQL_SUCCESS)
        << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    char column[64] = {};
    SQLLEN ind = 0;
    ASSERT_EQ(SQLGetData(stmt_, 4, SQL_C_CHAR, column, sizeof column, &ind), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(std::string(column), e2e::ToNarrow("citt\xC3\xA0"));
    SQLWCHAR wide[64] = {};
    SQLFreeStmt(stmt_, SQL_CLOSE);
    ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR *>(pattern.data()), SQL_NTS,
                         nullptr, 0),
              SQL_SUCCESS)
        << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLGetData(stmt_, 4, SQL_C_WCHAR, wide, sizeof wide, &ind), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(vnxtest::Utf8(wide), "citt\xC3\xA0");
    SQLFreeStmt(stmt_, SQL_CLOSE);
}

// Narrow text cut to a buffer: a value read in pieces fills each piece but
// for its terminator, so that the pieces join to the whole value (a UTF-8
// sequence may be split between two); a name or a message cut to its buffer
// ends on a whole character; and the octet length of a character column
// leaves room for the longest value in the narrow text.
TEST_F(AnsiText, CutTextFillsPiecesAndEndsNamesOnWholeCharacters)
{
    const std::string name = "\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D\xE5\xAD\x97";  // four CJK characters
    const std::string value = "\xF0\x9F\x98\x80\xE4\xB8\xAD\xC3\xA9z\xF0\x9F\x98\x80";
    const std::string table = NewTable("\"" + name + "\" varchar(10)");
    ASSERT_FALSE(table.empty());
    Must("INSERT INTO " + table + " VALUES ('" + value + "')");

    ASSERT_EQ(Exec(stmt_, "SELECT \"" + name + "\" FROM " + table), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    const std::string narrow = e2e::ToNarrow(value);
    std::string joined;
    for (int pieces = 0; pieces < 20; ++pieces) {
        char buffer[5] = {};
        SQLLEN length = 0;
        const SQLRETURN rc = SQLGetData(stmt_, 1, SQL_C_CHAR, buffer, sizeof buffer, &length);
        if (rc == SQL_NO_DATA)
            break;
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
        EXPECT_EQ(length, static_cast<SQLLEN>(narrow.size() - joined.size()));
        EXPECT_EQ(rc == SQL_SUCCESS_WITH_INFO, length > 4);
        joined.append(buffer, rc == SQL_SUCCESS_WITH_INFO ? 4 : static_cast<size_t>(length));
    }
    EXPECT_EQ(joined, narrow);

    // The name in buffers of 6 bytes: in UTF-8 the first character (the
    // second does not fit whole), in Windows-1252 all of its four '?'.
    SQLCHAR cut[6] = {};
    SQLSMALLINT nameLength = 0;
    EXPECT_EQ(SQLDescribeCol(stmt_, 1, cut, sizeof cut, &nameLength, nullptr, nullptr, nullptr, nullptr),
              NarrowIsUtf8() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
    EXPECT_EQ(reinterpret_cast<char *>(cut), NarrowIsUtf8() ? name.substr(0, 3) : std::string("????"));
    EXPECT_EQ(nameLength, static_cast<SQLSMALLINT>(e2e::ToNarrow(name).size()));
    SQLCHAR label[6] = {};
    SQLSMALLINT labelLength = 0;
    EXPECT_EQ(SQLColAttribute(stmt_, 1, SQL_DESC_LABEL, label, sizeof label, &labelLength, nullptr),
              NarrowIsUtf8() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(label)), std::string(reinterpret_cast<char *>(cut)));

    // The octet length: the Unicode driver's figure for its UTF-8 in a
    // UTF-8 locale, the column size (a byte a character) in Windows-1252.
    SQLLEN octets = 0, size = 0;
    EXPECT_EQ(SQLColAttribute(stmt_, 1, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets), SQL_SUCCESS);
    EXPECT_EQ(SQLColAttribute(stmt_, 1, SQL_DESC_LENGTH, nullptr, 0, nullptr, &size), SQL_SUCCESS);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    WideSide wide;
    wide.Open();
    SQLHSTMT w = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, wide.Dbc(), &w), SQL_SUCCESS);
    ASSERT_EQ(wide.Exec(w, "SELECT \"" + AsGiven(name) + "\" FROM " + table), SQL_SUCCESS);
    SQLLEN wideOctets = 0;
    EXPECT_EQ(SQLColAttributeW(w, 1, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &wideOctets), SQL_SUCCESS);
    EXPECT_EQ(octets, NarrowIsUtf8() ? wideOctets : size);
    SQLFreeHandle(SQL_HANDLE_STMT, w);
    wide.Close();

    // A message cut to its buffer, inside a character the server names.
    ASSERT_EQ(Exec(stmt_, "SELECT * FROM \"" + name + "_missing\""), SQL_ERROR);
    SQLCHAR state[6] = {};
    SQLCHAR message[512] = {};
    SQLSMALLINT messageLength = 0;
    ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt_, 1, state, nullptr, message, sizeof message, &messageLength),
              SQL_SUCCESS);
    const std::string full(reinterpret_cast<char *>(message));
    const size_t at = full.find(e2e::ToNarrow(name));
    ASSERT_NE(at, std::string::npos) << full;
    SQLCHAR shorter[512] = {};
    const auto room = static_cast<SQLSMALLINT>(at + 2);  // the NUL and one byte of the name
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt_, 1, state, nullptr, shorter, room, &messageLength),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(shorter)), full.substr(0, NarrowIsUtf8() ? at : at + 1));
    EXPECT_EQ(messageLength, static_cast<SQLSMALLINT>(full.size()));
    SQLFreeStmt(stmt_, SQL_CLOSE);
}

// A procedure whose name and parameter name are outside ASCII: found in the
// catalog and called by names the server knows.
TEST_F(AnsiText, AProcedureNamedOutsideAsciiIsFoundAndCalled)
{
    const std::string name = "pr\xC3\xBC" "f_" + std::to_string(getpid());
    Must("DROP FUNCTION IF EXISTS " + name);
    Must("CREATE FUNCTION " + name + "(gr\xC3\xB6\xC3\x9F" "e integer, OUT iiret integer) LANGUAGE plpgsql AS "
         "$$ BEGIN iiret := gr\xC3\xB6\xC3\x9F" "e * 2; END $$");
    ASSERT_EQ(Prepare(stmt_, "{? = call " + name + "(?)}"), SQL_SUCCESS) << StmtDiag();
    SQLINTEGER ret = -1, a = 21;
    SQLLEN retInd = 0, aInd = 0;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &ret, 0, &retInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, &aInd),
              SQL_SUCCESS);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    EXPECT_EQ(ret, 42);
    Reset(stmt_);
    Must("DROP FUNCTION IF EXISTS " + name);
}

}  // namespace
