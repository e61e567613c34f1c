// Diagnostics: the SQLSTATE and message of internal codes and of queued
// database messages, in ODBC 2 and ODBC 3 form, SQLError's consumption,
// truncation and lengths, the fields of SQLGetDiagField, the wide forms and
// the failover notice.
#include "../core_fixture.h"
#include "odbc/diag/diag.h"
#include "shared/sqlstate.h"

#include <sqlucode.h>

#include <cstring>
#include <set>
#include <string>

namespace vnxtest {
namespace {

// Messages of internal codes carry this longer prefix with "[Driver]". Messages queued from the
// database layer get kQueuePrefix, so the prefix tells where a diagnostic came from.
const std::string kTablePrefix = "[Vornalex][ODBC][Driver]";
const std::string kQueuePrefix = "[Vornalex][ODBC]";

// The text expected for a code that has no row in the table. Its line break is part of the message
// and counts in the reported length.
std::string Undefined(int code)
{
    return kTablePrefix + "Undefined errorcode (" + std::to_string(code) +
           ").\nPlease install a newer client.";
}

// Each test chooses its ODBC version with Env before it makes a connection, since the version
// decides between S1 and HY states.
class Diagnostics : public CoreTest {};

// SQLError removes the record it returns, so repeating the same call walks through the queue in
// posting order.
TEST_F(Diagnostics, SQLErrorReportsQueuedMessagesOneByOneThenNoData)
{
    Env(2);
    SQLHDBC dbc = Connected();
    SQLHSTMT stmt = Statement(dbc);
    // Leading blanks are dropped and the marker is cut out, but the blank before the marker stays:
    // "  A [SQLSTATE:42000]" reads as "A " after the prefix. A message without a marker, as the
    // next one, gets the general state S1000.
    StmtPostMessage(StmtOf(stmt), "  A [SQLSTATE:42000]", 7);
    StmtPostMessage(StmtOf(stmt), "B", 8);

    const std::pair<const char *, std::string> expected[] = {
        {"42000", kQueuePrefix + "A "}, {"S1000", kQueuePrefix + "B"}};
    SQLINTEGER natives[] = {7, 8};
    for (int i = 0; i < 2; ++i) {
        SQLCHAR state[6];
        SQLCHAR msg[128];
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        EXPECT_EQ(SQLError(nullptr, nullptr, stmt, state, &native, msg, sizeof msg, &len), SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char *>(state), expected[i].first);
        EXPECT_EQ(reinterpret_cast<char *>(msg), expected[i].second);
        EXPECT_EQ(len, static_cast<SQLSMALLINT>(expected[i].second.size()));
        EXPECT_EQ(native, natives[i]);
    }
    SQLCHAR state[6];
    // The buffer and the length start with other values to show that the no-data answer really
    // writes them: an empty message, length 0 and state "00000".
    SQLCHAR msg[16] = "x";
    SQLSMALLINT len = 5;
    EXPECT_EQ(SQLError(nullptr, nullptr, stmt, state, nullptr, msg, sizeof msg, &len), SQL_NO_DATA);
    EXPECT_STREQ(reinterpret_cast<char *>(state), "00000");
    EXPECT_STREQ(reinterpret_cast<char *>(msg), "");
    EXPECT_EQ(len, 0);
}

// The two ways of reading differ in what they leave behind: SQLGetDiagRec can be repeated with the
// same answer, while SQLError takes the code away for both.
TEST_F(Diagnostics, SQLErrorConsumesTheCodeWhileSQLGetDiagRecLeavesIt)
{
    Env(3);
    SQLHDBC dbc = Dbc();
    // Setting the field by hand stands for a failed call. An internal code makes exactly one
    // record, so record 2 has no data.
    ConnOf(dbc)->cn_error = 22;
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, "HY010");
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, "HY010");
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc, 2).rc, SQL_NO_DATA);

    SQLCHAR state[6];
    // With no message buffer the text counts as cut, hence SQL_SUCCESS_WITH_INFO, but the code is
    // consumed all the same and the next call finds nothing.
    EXPECT_EQ(SQLError(nullptr, dbc, nullptr, state, nullptr, nullptr, 0, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char *>(state), "HY010");
    EXPECT_EQ(SQLError(nullptr, dbc, nullptr, state, nullptr, nullptr, 0, nullptr), SQL_NO_DATA);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).rc, SQL_NO_DATA);
}

TEST_F(Diagnostics, EveryCodeReadsBackInBothVersions)
{
    // Row by row: the ODBC 2 SQLSTATE and the message; unused rows and codes
    // beyond the table read as an undefined code, never an empty SQLSTATE.
    for (int version : {2, 3}) {
        SCOPED_TRACE(version);
        Env(version);
        SQLHDBC dbc = Dbc();
        for (int code = 1; code <= 186; ++code) {
            SCOPED_TRACE(code);
            // GetDiag does not consume the code, so each round simply overwrites the one before.
            ConnOf(dbc)->cn_error = static_cast<uint32_t>(code);
            // The buffer has to hold the longest message in full, as a cut one would return
            // SQL_SUCCESS_WITH_INFO.
            DiagRecord d = GetDiag(SQL_HANDLE_DBC, dbc, 1, 1024);
            ASSERT_EQ(d.rc, SQL_SUCCESS);
            EXPECT_EQ(d.native, 0);
            const SqlStateRow *row = SqlStateFind(code);
            std::string state = row ? std::string(row->state) : "S1000";
            std::string message = row ? kTablePrefix + std::string(row->message) : Undefined(code);
            // In ODBC 3 most states are rewritten, such as S1010 to HY010 for code 22, but the
            // codes named by KeepsState hold on to their ODBC 2 state even there.
            if (version == 3 && !KeepsState(static_cast<uint32_t>(code))) {
                char s[6];
                // Odbc3State rewrites the text in place, so it gets a copy: five characters and
                // the terminator.
                std::memcpy(s, state.c_str(), 6);
                Odbc3State(s);
                state = s;
            }
            EXPECT_EQ(d.state, state);
            EXPECT_EQ(d.message, message);
            EXPECT_EQ(d.length, static_cast<SQLSMALLINT>(message.size()));
        }
        // The connection goes before its environment. Clearing env_ keeps the fixture from holding
        // on to a freed handle.
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        env_ = nullptr;
    }
}

// The test above takes its expected states from the driver's own table and conversion; here they
// are written out, so a mistake in either of those shows up.
TEST_F(Diagnostics, StateFormsOfRepresentativeCodes)
{
    struct Case {
        uint32_t code;
        const char *v2;
        const char *v3;
    };
    // Several ODBC 2 states can meet in one ODBC 3 state: S1002 of code 17 and S1093 of code 28
    // both become 07009. Others are the same in both versions, such as 24000 and IM001. Code 200
    // lies beyond the table and reads as the general error.
    const Case cases[] = {
        {22, "S1010", "HY010"}, {21, "S1009", "HY009"}, {17, "S1002", "07009"},
        {28, "S1093", "07009"}, {64, "24000", "24000"}, {68, "37000", "42000"},
        {91, "01S03", "01001"}, {92, "01S04", "01001"}, {58, "22003", "22003"},
        {60, "22008", "22007"}, {59, "22005", "22018"}, {72, "70100", "HY018"},
        {43, "S1C00", "HYC00"}, {10, "42S02", "42S02"}, {52, "08003", "08003"},
        {1, "IM001", "IM001"},  {78, "S1000", "HY000"}, {200, "S1000", "HY000"},
    };
    for (int version : {2, 3}) {
        Env(version);
        SQLHDBC dbc = Dbc();
        for (const Case &c : cases) {
            ConnOf(dbc)->cn_error = c.code;
            EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, version == 2 ? c.v2 : c.v3)
                << "code " << c.code << " version " << version;
        }
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        env_ = nullptr;
    }
}

TEST_F(Diagnostics, CutMessagesReportTheFullLength)
{
    Env(3);
    SQLHDBC dbc = Dbc();
    ConnOf(dbc)->cn_error = 22;
    // The prefix has 24 characters and the text 23, so the full length is 47.
    const std::string full = kTablePrefix + "Function sequence error";
    // Ten bytes hold nine characters and the terminator; the length is still 47, which tells the
    // caller how much room to make.
    DiagRecord d = GetDiag(SQL_HANDLE_DBC, dbc, 1, 10);
    EXPECT_EQ(d.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(d.message, full.substr(0, 9));
    EXPECT_EQ(d.length, static_cast<SQLSMALLINT>(full.size()));

    SQLSMALLINT len = 0;
    SQLCHAR state[6];
    // With no buffer at all the call reports the full length, so it can be used to ask for the
    // size first. A negative size, as in the last call, is an error and not treated as 0.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, nullptr, nullptr, 0, &len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(full.size()));
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, nullptr, nullptr, -1, &len), SQL_ERROR);
}

// Records count from 1: a number below is an error, not the first record.
TEST_F(Diagnostics, GetDiagRecBelowTheFirstRecordIsAnError)
{
    Env(3);
    SQLHDBC dbc = Dbc();
    ConnOf(dbc)->cn_error = 22;
    SQLCHAR state[6] = "xxxxx";
    SQLCHAR message[64];
    // The odd starting value shows that a refused call leaves the caller's length alone.
    SQLSMALLINT len = -7;
    for (SQLSMALLINT rec : {0, -1}) {
        EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, rec, state, nullptr, message, sizeof message, &len), SQL_ERROR)
            << rec;
        EXPECT_EQ(len, -7);
    }
    // The refused calls have neither consumed nor replaced the pending code: record 1 can still be
    // read.
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc, 1, 64).rc, SQL_SUCCESS);
}

TEST_F(Diagnostics, SqlStateMarkersAreReadWithinTheirText)
{
    Env(2);
    SQLHDBC dbc = Connected();
    SQLHSTMT stmt = Statement(dbc);
    // The marker is found in either case and need not be closed. Its state is brought to five
    // characters: "42" and "4200" are filled up with zeros to 42000, and "0800312" is cut to
    // 08003. An empty marker counts as none and gives S1000, not 00000.
    const std::pair<const char *, const char *> cases[] = {
        {"lower [sqlstate:HY000] tail", "HY000"},
        {"short [SQLSTATE:42]", "42000"},
        {"open [SQLSTATE:4200", "42000"},
        {"empty [SQLSTATE:]", "S1000"},
        {"long [SQLSTATE:0800312]", "08003"},
        {"none", "S1000"},
    };
    for (const auto &[text, state] : cases) {
        StmtPostMessage(StmtOf(stmt), text, 0);
        DiagRecord d = GetDiag(SQL_HANDLE_STMT, stmt);
        EXPECT_EQ(d.state, state) << text;
        // A search from position 0 that returns 0 means the message begins with the prefix.
        EXPECT_EQ(d.message.rfind(kQueuePrefix, 0), 0u);
        // GetDiag leaves the message in the queue. Without this call the next round would read the
        // old message as its first record.
        SQLError(nullptr, nullptr, stmt, nullptr, nullptr, nullptr, 0, nullptr);
    }
}

TEST_F(Diagnostics, OtherCallsClearTheHandlesDiagnosticsFirst)
{
    Env(3);
    SQLHDBC dbc = Dbc();
    ConnOf(dbc)->cn_error = 22;
    ConnPostMessage(ConnOf(dbc), "queued [SQLSTATE:01000]", 0);
    // The connection was never opened, so the call fails by itself. It must first clear both the
    // code and the queued message: record 1 is the new failure and nothing follows it.
    EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);
    DiagRecord d = GetDiag(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(d.state, "08003");
    EXPECT_EQ(d.message, kTablePrefix + "Connection not open");
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc, 2).rc, SQL_NO_DATA);
}

class DiagFields : public CoreTest {
protected:
    SQLRETURN Text(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLSMALLINT id, std::string &out,
                   SQLSMALLINT size = 256)
    {
        // The buffer starts as zeros, so out becomes an empty string when the call writes no text,
        // as with SQL_NO_DATA.
        std::string buf(static_cast<size_t>(size), '\0');
        SQLSMALLINT len = -1;
        SQLRETURN rc = SQLGetDiagField(type, h, rec, id, buf.data(), size, &len);
        out = buf.c_str();
        lastLength = len;
        return rc;
    }
    // The length reported to the last Text call, kept apart from out because for a cut text it is
    // longer than what was copied.
    SQLSMALLINT lastLength = -1;
};

TEST_F(DiagFields, HeaderFields)
{
    Env(3);
    SQLHDBC dbc = Connected();
    SQLHSTMT stmt = Statement(dbc);
    SQLINTEGER n = 0;
    // A connection fresh from Connected already holds one record, although this test has posted
    // nothing to it.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER, &n, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(n, 1);
    StmtPostMessage(StmtOf(stmt), "one", 0);
    StmtPostMessage(StmtOf(stmt), "two", 0);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &n, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(n, 2);

    std::string text;
    // The statement has run nothing, so its function name is empty and the code below is 0, both
    // with success.
    EXPECT_EQ(Text(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION, text), SQL_SUCCESS);
    EXPECT_EQ(text, "");
    SQLINTEGER code = -1;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, &code, 0,
                              nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(code, 0);
    // Some header fields belong to certain handles. The function code is refused on a connection
    // and the row count on an environment.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, &code, 0,
                              nullptr),
              SQL_ERROR);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_ENV, env_, 0, SQL_DIAG_ROW_COUNT, &code, 0, nullptr),
              SQL_ERROR);
    // The SQLSTATE belongs to a record, so record 0 is an error. Record 3 lies past the last one
    // and answers SQL_NO_DATA instead.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_SQLSTATE, &code, 0, nullptr),
              SQL_ERROR);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, dbc, 3, SQL_DIAG_SQLSTATE, &code, 0, nullptr),
              SQL_NO_DATA);
}

TEST_F(DiagFields, RecordFields)
{
    Env(3);
    SQLHDBC dbc = Connected();
    SQLHSTMT stmt = Statement(dbc);
    std::string text;

    ConnOf(dbc)->cn_error = 2;
    EXPECT_EQ(Text(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_SQLSTATE, text), SQL_SUCCESS);
    EXPECT_EQ(text, "IM002");
    EXPECT_EQ(Text(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_CLASS_ORIGIN, text), SQL_SUCCESS);
    EXPECT_EQ(text, "ODBC 3.0");
    ConnOf(dbc)->cn_error = 10;
    EXPECT_EQ(Text(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_SUBCLASS_ORIGIN, text), SQL_SUCCESS);
    EXPECT_EQ(text, "ISO 9075");

    // A cut text is reported by the result alone; the length is the full one.
    EXPECT_EQ(Text(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_MESSAGE_TEXT, text, 8), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(text, "[Vornal");
    EXPECT_EQ(lastLength, static_cast<SQLSMALLINT>((kTablePrefix + "Table or view not found").size()));

    ConnOf(dbc)->cn_dsn = strdup("mydsn");
    // The statement has no record of its own, yet the name is found, taken from its connection. An
    // environment has no server to name and answers an empty text with success.
    EXPECT_EQ(Text(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_CONNECTION_NAME, text), SQL_SUCCESS);
    EXPECT_EQ(text, "mydsn");
    EXPECT_EQ(Text(SQL_HANDLE_ENV, env_, 1, SQL_DIAG_SERVER_NAME, text), SQL_SUCCESS);
    EXPECT_EQ(text, "");

    SQLLEN row = 0;
    SQLINTEGER col = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr), SQL_ERROR);
    // The row number is written as a SQLLEN and the column number as a SQLINTEGER, so the
    // variables must have these types. A statement without records answers that both are unknown,
    // while a connection refuses the row number.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(row, SQL_ROW_NUMBER_UNKNOWN);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_COLUMN_NUMBER, &col, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(col, SQL_COLUMN_NUMBER_UNKNOWN);

    // No record: the SQLSTATE reads "00000", the message and origins no data.
    EXPECT_EQ(Text(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_SQLSTATE, text), SQL_SUCCESS);
    EXPECT_EQ(text, "00000");
    EXPECT_EQ(Text(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_MESSAGE_TEXT, text), SQL_NO_DATA);
    EXPECT_EQ(Text(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_CLASS_ORIGIN, text), SQL_NO_DATA);
}

TEST_F(DiagFields, WideTextIsUtf16WithItsLengthInBytes)
{
    Env(3);
    SQLHDBC dbc = Dbc();
    ConnOf(dbc)->cn_error = 22;
    SQLWCHAR buf[16] = {};
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_SQLSTATE, buf, sizeof buf, &len),
              SQL_SUCCESS);
    // Five characters of two bytes each; the terminator is not counted. The comparison below
    // covers 12 bytes and so checks that the terminator was written.
    EXPECT_EQ(len, 10);
    const char16_t expected[] = u"HY010";
    EXPECT_EQ(std::memcmp(buf, expected, sizeof expected), 0);
}

class WideDiagnostics : public CoreTest {};

TEST_F(WideDiagnostics, GetDiagRecWReportsTheFullLengthInCharacters)
{
    Env(3);
    SQLHDBC dbc = Connected();
    SQLHSTMT stmt = Statement(dbc);
    // "Tést" is 4 characters in 5 UTF-8 bytes.
    StmtPostMessage(StmtOf(stmt), "T\xC3\xA9st [SQLSTATE:42S02]", 0);
    // 16 characters of prefix and 5 of text, the blank before the marker included, make 21. In
    // UTF-8 the same message takes 22 bytes, so a length counted in bytes would be caught.
    const std::u16string full = u"[Vornalex][ODBC]T\u00e9st ";

    SQLWCHAR state[6];
    SQLWCHAR msg[10];
    SQLSMALLINT len = 0;
    // The wide record function counts characters, unlike SQLGetDiagFieldW with its bytes: 10 means
    // nine characters and a terminator.
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, state, nullptr, msg, 10, &len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(full.size()));
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(msg)), full.substr(0, 9));
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(state)), u"42S02");

    // Asking again with the reported length gets the whole message.
    std::u16string again(static_cast<size_t>(len) + 1, u'\0');
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, state, nullptr,
                             reinterpret_cast<SQLWCHAR *>(again.data()), len + 1, &len),
              SQL_SUCCESS);
    EXPECT_EQ(std::u16string(again.c_str()), full);

    // A buffer whose four bytes per character hold less than the message.
    len = 0;
    // Four characters at four bytes are 16 bytes, less than the 22 of the UTF-8 message. The
    // reported length must still come from the whole message and not from the part that fits.
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, state, nullptr, msg, 4, &len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(full.size()));
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(msg)), u"[Vo");

    len = 0;
    // Without a buffer the wide form returns SQL_SUCCESS, where the narrow SQLGetDiagRec returns
    // SQL_SUCCESS_WITH_INFO.
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, state, nullptr, nullptr, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(full.size()));
}

TEST_F(WideDiagnostics, LargeBuffersAreNotRefused)
{
    Env(3);
    SQLHDBC dbc = Dbc();
    // At four bytes per character, 8192 characters need 32768 bytes, one more than a SQLSMALLINT
    // can hold. The last size is the largest the argument itself allows.
    for (SQLSMALLINT chars : {SQLSMALLINT{8192}, SQLSMALLINT{20000}, SQLSMALLINT{32767}}) {
        // The code is set again in each round because SQLErrorW below consumes it.
        ConnOf(dbc)->cn_error = 22;
        std::u16string buf(static_cast<size_t>(chars), u'x');
        SQLWCHAR state[6];
        SQLSMALLINT len = 0;
        EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, 1, state, nullptr,
                                 reinterpret_cast<SQLWCHAR *>(buf.data()), chars, &len),
                  SQL_SUCCESS)
            << chars;
        // 23 is the length of "Function sequence error".
        EXPECT_EQ(len, static_cast<SQLSMALLINT>(kTablePrefix.size() + 23));
        EXPECT_EQ(SQLErrorW(nullptr, dbc, nullptr, state, nullptr,
                            reinterpret_cast<SQLWCHAR *>(buf.data()), chars, &len),
                  SQL_SUCCESS)
            << chars;
        EXPECT_EQ(std::u16string(buf.c_str()).substr(0, 16), u"[Vornalex][ODBC]");
    }
}

TEST_F(WideDiagnostics, ErrorWConsumesAndConvertsTheState)
{
    Env(2);
    SQLHDBC dbc = Dbc();
    ConnOf(dbc)->cn_error = 52;
    SQLWCHAR state[6];
    SQLWCHAR msg[64];
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLErrorW(nullptr, dbc, nullptr, state, nullptr, msg, 64, &len), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(state)), u"08003");
    // 19 is the length of "Connection not open".
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(kTablePrefix.size() + 19));
    EXPECT_EQ(SQLErrorW(nullptr, dbc, nullptr, state, nullptr, msg, 64, &len), SQL_NO_DATA);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(state)), u"00000");
    // With no handle at all there is nothing to ask, which is an invalid handle and not a lack of
    // data.
    EXPECT_EQ(SQLErrorW(nullptr, nullptr, nullptr, state, nullptr, msg, 64, &len), SQL_INVALID_HANDLE);
}

// The failover notice.
struct Events {
    // The callback is a plain function without an object, so the events it receives are kept in a
    // static list. WithCallback empties the list, which would otherwise still hold the events of
    // an earlier test.
    static inline std::vector<uint32_t> seen;
    static void Callback(uint32_t event, uint64_t context, uint64_t reserved)
    {
        EXPECT_EQ(context, 0x1234u);
        EXPECT_EQ(reserved, 0u);
        seen.push_back(event);
    }
};

class Failover : public CoreTest {
protected:
    SQLHDBC WithCallback()
    {
        Events::seen.clear();
        SQLHDBC dbc = Connected();
        ConnOf(dbc)->cn_failoverCallback = &Events::Callback;
        ConnOf(dbc)->cn_failoverContext = 0x1234;
        return dbc;
    }
};

TEST_F(Failover, ACompletedFailoverTurnsTheFailureIntoSuccessWithInfo)
{
    SQLHDBC dbc = WithCallback();
    // Code 183 from the database layer stands for a completed failover: event 16 is raised, the
    // call returns SQL_SUCCESS_WITH_INFO and the state is IM500.
    FakeOpTable::instance().setResult(OpSlot::DRV_Disconnect, 183);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Events::seen, std::vector<uint32_t>{16});
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, "IM500");
    // The fake table is shared, so the forced result is taken back before the test ends.
    FakeOpTable::instance().setResult(OpSlot::DRV_Disconnect, 0);
}

TEST_F(Failover, AnAbortedFailoverInTheMessagesRaisesItsEvent)
{
    SQLHDBC dbc = WithCallback();
    auto &fake = FakeOpTable::instance();
    fake.setResult(OpSlot::DRV_Disconnect, 54);
    // Here the code is an ordinary failure and the event comes from the message text. The call
    // stays an error, and event 17 is raised in place of 16.
    fake.addErrors(kFakeConn, 0, {"link lost. Failover aborted.[SQLSTATE:08S01]"});
    EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);
    EXPECT_EQ(Events::seen, std::vector<uint32_t>{17});
    fake.setResult(OpSlot::DRV_Disconnect, 0);
}

TEST_F(Failover, DiagnosticCallsAndOrdinaryFailuresRaiseNoEvent)
{
    SQLHDBC dbc = WithCallback();
    // A failover code left by an earlier call must not raise an event again: reading it raises
    // none, and SQLGetInfo clears it before failing for another reason.
    ConnOf(dbc)->cn_error = 183;
    GetDiag(SQL_HANDLE_DBC, dbc);  // fails nothing, clears nothing
    SQLCHAR name[16];
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof name, nullptr), SQL_ERROR);
    EXPECT_TRUE(Events::seen.empty());
}

TEST_F(Failover, StatementNoticeReadsTheRunningStatement)
{
    SQLHDBC dbc = WithCallback();
    SQLHSTMT stmt = Statement(dbc);
    Conn *conn = ConnOf(dbc);
    // The connection holds no code itself. The notice has to follow cn_busy to the statement to
    // find 184, then raises event 17 and turns the SQL_SUCCESS_WITH_INFO it was given into
    // SQL_ERROR.
    conn->cn_busy = StmtOf(stmt);
    StmtOf(stmt)->st_error = 184;
    EXPECT_EQ(FailoverNotice(conn, HandleKind::Stmt, SQL_SUCCESS_WITH_INFO), SQL_ERROR);
    EXPECT_EQ(Events::seen, std::vector<uint32_t>{17});
    // The mark was set by hand, so no call will clear it; left in place, it would make the
    // connection look busy.
    conn->cn_busy = nullptr;
}

}  // namespace
}  // namespace vnxtest
