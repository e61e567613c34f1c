// Cursor names, SQLNativeSql and the other text outputs as applications see
// them through the Driver Manager, on a real connection of each driver to
// the private server: the Unicode driver through the wide functions, the
// ANSI driver through the narrow ones.  A text that the caller's buffer cuts
// is terminated, is a warning (01004), and still reports the whole length.
#include "harness/dm_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using vnxtest::Utf16;
using vnxtest::Utf8;

// Each test body runs once per driver: the bool parameter is true for the Unicode driver. The
// helpers take and return std::string in both forms, converting to UTF-16 and back around the wide
// call, so one set of expected texts serves both runs. Lengths are handed back exactly as the
// driver reported them.
class ExecDm : public ::testing::TestWithParam<bool> {
protected:
    bool Unicode() const { return GetParam(); }

    // A fatal failure here makes GoogleTest skip the test body but still run TearDown, so Close()
    // is also reached after an Open() that failed.
    void SetUp() override { ASSERT_TRUE(SQL_SUCCEEDED(session.Open())) << session.Diag(SQL_HANDLE_DBC, dbc); }
    void TearDown() override { session.Close(true); }

    std::string State(SQLSMALLINT type, SQLHANDLE h) { return session.State(type, h); }

    SQLRETURN SetCursorName(const std::string &name)
    {
        if (Unicode()) {
            // A local copy is needed because the ODBC prototype takes a pointer to non-const text.
            // SQL_NTS relies on the terminator that data() guarantees.
            std::u16string w = Utf16(name);
            return SQLSetCursorNameW(stmt, reinterpret_cast<SQLWCHAR *>(w.data()), SQL_NTS);
        }
        std::string n = name;
        return SQLSetCursorName(stmt, reinterpret_cast<SQLCHAR *>(n.data()), SQL_NTS);
    }

    // The name read into a buffer of `room` characters, with its reported
    // length.
    SQLRETURN GetCursorName(SQLSMALLINT room, std::string &name, SQLSMALLINT &length)
    {
        SQLRETURN rc;
        if (Unicode()) {
            // `room` goes to the driver unchecked, so a caller must not pass more than the 64
            // characters held here. The zeroed buffer yields an empty name when the call writes
            // nothing.
            SQLWCHAR buffer[64] = {};
            rc = SQLGetCursorNameW(stmt, buffer, room, &length);
            name = Utf8(buffer);
        } else {
            SQLCHAR buffer[64] = {};
            rc = SQLGetCursorName(stmt, buffer, room, &length);
            name = reinterpret_cast<char *>(buffer);
        }
        return rc;
    }

    // Translates `in` through the connection, not a statement, so diagnostics of this call are
    // read from `dbc`. `room` counts characters in both forms and must not exceed the 512 of the
    // local buffers; longer texts need a buffer of their own, as in
    // ALongTranslationComesBackWhole.
    SQLRETURN NativeSql(const std::string &in, SQLINTEGER room, std::string &out,
                        SQLINTEGER &length)
    {
        SQLRETURN rc;
        if (Unicode()) {
            std::u16string w = Utf16(in);
            SQLWCHAR buffer[512] = {};
            rc = SQLNativeSqlW(dbc, reinterpret_cast<SQLWCHAR *>(w.data()), SQL_NTS, buffer, room,
                               &length);
            out = Utf8(buffer);
        } else {
            std::string n = in;
            SQLCHAR buffer[512] = {};
            rc = SQLNativeSql(dbc, reinterpret_cast<SQLCHAR *>(n.data()), SQL_NTS, buffer, room,
                              &length);
            out = reinterpret_cast<char *>(buffer);
        }
        return rc;
    }

    // Must stay declared before the two references below, which bind to its members. Being
    // references, they show the handles that Open() stores later, where copies taken at
    // construction would not.
    vnxtest::DmSession session{GetParam()};
    SQLHDBC &dbc = session.dbc;
    SQLHSTMT &stmt = session.stmt;
};

TEST_P(ExecDm, ANewStatementReportsTheLayersDefaultCursorName)
{
    std::string name;
    // Starting from -1, a call that leaves the length unwritten cannot pass the comparison with
    // the name's size.
    SQLSMALLINT length = -1;
    ASSERT_EQ(GetCursorName(64, name, length), SQL_SUCCESS) << State(SQL_HANDLE_STMT, stmt);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(name.size()));
}

// A cut name is a warning with the whole name's length, in characters.
TEST_P(ExecDm, ACursorNameReadsBackWholeOrCutWithItsFullLength)
{
    ASSERT_EQ(SetCursorName("CURSOR_ONE"), SQL_SUCCESS) << State(SQL_HANDLE_STMT, stmt);
    // The room includes the terminator. CURSOR_ONE has 10 characters, so 11 is the smallest buffer
    // that holds it whole; 10 leaves nine characters, and 2 leaves one.
    const struct {
        SQLSMALLINT room;
        SQLRETURN rc;
        const char *name;
    } cases[] = {
        {64, SQL_SUCCESS, "CURSOR_ONE"},
        {11, SQL_SUCCESS, "CURSOR_ONE"},
        {10, SQL_SUCCESS_WITH_INFO, "CURSOR_ON"},
        {2, SQL_SUCCESS_WITH_INFO, "C"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.room);
        std::string name;
        SQLSMALLINT length = -1;
        EXPECT_EQ(GetCursorName(c.room, name, length), c.rc);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(length, 10);
        // The SQLSTATE has to be read before the next round, because the next call on the
        // statement replaces its diagnostics.
        if (c.rc == SQL_SUCCESS_WITH_INFO)
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "01004");
    }
}

TEST_P(ExecDm, NativeSqlReturnsTheTranslationAndWarnsWhenItIsCut)
{
    const std::string sql = "SELECT a, b FROM t WHERE c = 1";
    std::string out;
    SQLINTEGER length = -1;
    ASSERT_EQ(NativeSql(sql, 128, out, length), SQL_SUCCESS) << State(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(out, sql);
    EXPECT_EQ(length, static_cast<SQLINTEGER>(sql.size()));

    // The statement has 30 characters. A room of 8 keeps the first seven, "SELECT " with its
    // blank, plus the terminator, while the length must still say 30.
    EXPECT_EQ(NativeSql(sql, 8, out, length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(out, sql.substr(0, 7));
    EXPECT_EQ(length, static_cast<SQLINTEGER>(sql.size()));
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "01004");
}

// These two give the mutable pointers that ODBC prototypes ask for. The pointer is only good while
// the string lives and is not resized.
SQLCHAR *U8(std::string &s) { return reinterpret_cast<SQLCHAR *>(s.data()); }
SQLWCHAR *W16(std::u16string &s) { return reinterpret_cast<SQLWCHAR *>(s.data()); }

// An output buffer of `room` characters in the driver's form.
class OutBuffer {
public:
    // Both forms are allocated whatever the driver, with one character more than the room that is
    // announced. The 0x7f filler makes a missing terminator visible: text() would then run on into
    // filler characters, stopping at the string's own terminator, and the comparison would fail.
    OutBuffer(bool wide, int room) : wide_(wide), n_(room + 1, '\x7f'), w_(room + 1, u'\x7f') {}
    // The parameter type of the called function selects the conversion, so the same `out` can be
    // written in the narrow and the wide call. Functions that take an untyped SQLPOINTER get no
    // such choice from the compiler and must use ptr(), which decides by `wide_`.
    operator SQLCHAR *() { return reinterpret_cast<SQLCHAR *>(n_.data()); }
    operator SQLWCHAR *() { return reinterpret_cast<SQLWCHAR *>(w_.data()); }
    SQLPOINTER ptr() { return wide_ ? static_cast<SQLPOINTER>(w_.data()) : n_.data(); }
    // Going through c_str() ends the text at the first terminator; converting `w_` itself would
    // include the filler behind it.
    std::string text() const { return wide_ ? Utf8(std::u16string(w_.c_str())) : n_.c_str(); }

private:
    bool wide_;
    std::string n_;
    std::u16string w_;
};

// A call with a text output: it writes into `out`, whose size it is given
// in its own unit (bytes when `bytes`, two per character in the wide form;
// characters otherwise), and reports the length.  A cut text is 01004 on
// `handle`; the diagnostic functions (no handle) record nothing about
// themselves.
struct OutputCall {
    const char *call;
    bool bytes;
    // `length` is a long so that one signature holds both the 16-bit and the 32-bit lengths that
    // the functions report.
    std::function<SQLRETURN(OutBuffer &out, SQLSMALLINT size, long &length)> run;
    // These defaults serve the diagnostic functions: with a null handle the test reads no SQLSTATE
    // and expects an empty one.
    SQLSMALLINT handleType = 0;
    SQLHANDLE handle = nullptr;
};

// Every text output: the whole text into a large buffer, a cut and
// terminated text into a small one (of two characters or one, less than a
// quarter of the text where the length counts characters), and always the
// length of the whole text.
TEST_P(ExecDm, TextOutputsReportTheWholeLengthWhateverTheBuffer)
{
    const bool w = Unicode();
    // The name is set before the SELECT runs, since ODBC refuses a new cursor name on a statement
    // in the executed state. All texts used below must be longer than two characters for the small
    // buffers to cut them.
    ASSERT_EQ(SetCursorName("CURSOR_NUMBER_ONE"), SQL_SUCCESS) << State(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(session.Exec("SELECT 1 AS a_rather_long_column_name"), SQL_SUCCESS) << session.Diag();
    // A second statement holds the failed query, so that its error record supplies the message
    // text for SQLGetDiagRec and SQLGetDiagField while `stmt` keeps its open result.
    SQLHSTMT bad = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &bad), SQL_SUCCESS);
    EXPECT_EQ(session.Exec(bad, "SELECT * FROM h3_no_such_table_of_this_test"), SQL_ERROR);
    // The implementation row descriptor describes column 1 of the SELECT executed above. It
    // belongs to `stmt`, so it is not freed at the end.
    SQLHDESC ird = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
    // SQLDriverConnect needs a connection handle that is not yet connected, hence one apart from
    // the session's own, in the same environment.
    SQLHDBC other = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, session.env, &other), SQL_SUCCESS);
    const std::string connectIn = std::string("DSN=") + vnxtest::DsnFor(w);
    std::u16string wideIn = Utf16(connectIn);
    std::string narrowIn = connectIn, sql = "SELECT a, b FROM t WHERE c = 1";
    std::u16string wideSql = Utf16(sql);

    // The wide or the narrow call, by the driver's form.
    const auto form = [w](auto narrow, auto wide) { return w ? wide() : narrow(); };
    // The lambdas share these output variables by reference, and each copies the one its function
    // wrote into `length`. The calls therefore have to run one after another.
    SQLSMALLINT n16 = 0, type = 0, digits = 0, nullable = 0, sub = 0, precision = 0, scale = 0;
    SQLINTEGER n32 = 0, native = 0;
    SQLULEN size = 0;
    SQLLEN octets = 0;
    const std::vector<OutputCall> calls = {
        {"SQLDriverConnect", false, [&](OutBuffer &out, SQLSMALLINT room, long &length) {
             // Every run connects again, and a connected handle cannot be connected a second time;
             // a cut output string is only a warning and leaves the connection open. In the first
             // run nothing is connected yet, so the result is ignored.
             SQLDisconnect(other);
             const SQLRETURN rc = form(
                 [&] {
                     return SQLDriverConnect(other, nullptr, U8(narrowIn), SQL_NTS, out, room, &n16,
                                             SQL_DRIVER_NOPROMPT);
                 },
                 [&] {
                     return SQLDriverConnectW(other, nullptr, W16(wideIn), SQL_NTS, out, room, &n16,
                                              SQL_DRIVER_NOPROMPT);
                 });
             length = n16;
             return rc;
         }, SQL_HANDLE_DBC, other},
        {"SQLNativeSql", false, [&](OutBuffer &out, SQLSMALLINT room, long &length) {
             const SQLRETURN rc =
                 form([&] { return SQLNativeSql(dbc, U8(sql), SQL_NTS, out, room, &n32); },
                      [&] { return SQLNativeSqlW(dbc, W16(wideSql), SQL_NTS, out, room, &n32); });
             length = n32;
             return rc;
         }, SQL_HANDLE_DBC, dbc},
        {"SQLDescribeCol", false, [&](OutBuffer &out, SQLSMALLINT room, long &length) {
             const SQLRETURN rc = form(
                 [&] { return SQLDescribeCol(stmt, 1, out, room, &n16, &type, &size, &digits, &nullable); },
                 [&] { return SQLDescribeColW(stmt, 1, out, room, &n16, &type, &size, &digits, &nullable); });
             length = n16;
             return rc;
         }, SQL_HANDLE_STMT, stmt},
        {"SQLGetCursorName", false, [&](OutBuffer &out, SQLSMALLINT room, long &length) {
             const SQLRETURN rc = form([&] { return SQLGetCursorName(stmt, out, room, &n16); },
                                       [&] { return SQLGetCursorNameW(stmt, out, room, &n16); });
             length = n16;
             return rc;
         }, SQL_HANDLE_STMT, stmt},
        {"SQLColAttribute", true, [&](OutBuffer &out, SQLSMALLINT room, long &length) {
             const SQLRETURN rc = form(
                 [&] { return SQLColAttribute(stmt, 1, SQL_DESC_NAME, out.ptr(), room, &n16, nullptr); },
                 [&] { return SQLColAttributeW(stmt, 1, SQL_DESC_NAME, out.ptr(), room, &n16, nullptr); });
             length = n16;
             return rc;
         }, SQL_HANDLE_STMT, stmt},
        {"SQLGetInfo", true, [&](OutBuffer &out, SQLSMALLINT room, long &length) {
             const SQLRETURN rc = form([&] { return SQLGetInfo(dbc, SQL_DBMS_VER, out.ptr(), room, &n16); },
                                       [&] { return SQLGetInfoW(dbc, SQL_DBMS_VER, out.ptr(), room, &n16); });
             length = n16;
             return rc;
         }, SQL_HANDLE_DBC, dbc},
        {"SQLGetDescField", true, [&](OutBuffer &out, SQLSMALLINT room, long &length) {
             const SQLRETURN rc = form(
                 [&] { return SQLGetDescField(ird, 1, SQL_DESC_NAME, out.ptr(), room, &n32); },
                 [&] { return SQLGetDescFieldW(ird, 1, SQL_DESC_NAME, out.ptr(), room, &n32); });
             length = n32;
             return rc;
         }, SQL_HANDLE_DESC, ird},
        {"SQLGetDescRec", false, [&](OutBuffer &out, SQLSMALLINT room, long &length) {
             const SQLRETURN rc = form(
                 [&] {
                     return SQLGetDescRec(ird, 1, out, room, &n16, &type, &sub, &octets, &precision,
                                          &scale, &nullable);
                 },
                 [&] {
                     return SQLGetDescRecW(ird, 1, out, room, &n16, &type, &sub, &octets, &precision,
                                           &scale, &nullable);
                 });
             length = n16;
             return rc;
         }, SQL_HANDLE_DESC, ird},
        {"SQLGetDiagRec", false, [&](OutBuffer &out, SQLSMALLINT room, long &length) {
             // Five characters for the SQLSTATE; the extra one that OutBuffer allocates takes the
             // terminator.
             OutBuffer state(w, 5);
             const SQLRETURN rc = form(
                 [&] { return SQLGetDiagRec(SQL_HANDLE_STMT, bad, 1, state, &native, out, room, &n16); },
                 [&] { return SQLGetDiagRecW(SQL_HANDLE_STMT, bad, 1, state, &native, out, room, &n16); });
             length = n16;
             return rc;
         }},
        {"SQLGetDiagField", true, [&](OutBuffer &out, SQLSMALLINT room, long &length) {
             const SQLRETURN rc = form(
                 [&] {
                     return SQLGetDiagField(SQL_HANDLE_STMT, bad, 1, SQL_DIAG_MESSAGE_TEXT, out.ptr(),
                                            room, &n16);
                 },
                 [&] {
                     return SQLGetDiagFieldW(SQL_HANDLE_STMT, bad, 1, SQL_DIAG_MESSAGE_TEXT, out.ptr(),
                                             room, &n16);
                 });
             length = n16;
             return rc;
         }},
    };
    for (const OutputCall &c : calls) {
        SCOPED_TRACE(c.call);
        // Converts characters into the unit of the function's size and length arguments. In the
        // wide form a room of 512 is announced as 1024 to SQLColAttribute, which counts bytes, but
        // as 512 to SQLDescribeCol.
        const long unit = c.bytes && w ? 2 : 1;
        // The call into a buffer of `room` characters: its return, the text
        // it wrote, the length it reported and the SQLSTATE it recorded.
        const auto run = [&](int room) {
            OutBuffer out(w, room);
            long length = -1;
            const SQLRETURN rc = c.run(out, static_cast<SQLSMALLINT>(room * unit), length);
            // Read straight after the call, before anything else on this handle can replace its
            // diagnostics.
            const std::string state = c.handle ? State(c.handleType, c.handle) : "";
            return std::tuple{rc, out.text(), length, state};
        };
        // The uncut run supplies the reference text and length for the cut ones, so the test needs
        // no knowledge of the server's version string or the wording of its error message.
        const auto [rc, whole, length, state] = run(512);
        ASSERT_EQ(rc, SQL_SUCCESS) << state;
        const std::u16string text = Utf16(whole);
        // Wide lengths count UTF-16 units and narrow ones bytes, hence the two sizes. The 25
        // characters of a_rather_long_column_name are reported as 50 by SQLColAttributeW and as 25
        // by SQLDescribeColW.
        EXPECT_EQ(length, static_cast<long>(w ? text.size() : whole.size()) * unit);
        // A room of 2 leaves one character and the terminator; a room of 1 leaves the terminator
        // alone, so the text is empty though the whole length is still reported.
        for (int room : {2, 1}) {
            SCOPED_TRACE(room);
            // A text that fitted the room would not be cut, and the expected warning would be
            // wrong.
            ASSERT_GT(text.size(), static_cast<size_t>(room));
            const auto [cutRc, cut, cutLength, cutState] = run(room);
            EXPECT_EQ(cutRc, SQL_SUCCESS_WITH_INFO);
            EXPECT_EQ(cut, whole.substr(0, room - 1));
            EXPECT_EQ(cutLength, length);
            EXPECT_EQ(cutState, c.handle ? "01004" : "");
        }
    }
    // The order matters: ODBC does not free a connection handle that is still connected.
    SQLDisconnect(other);
    SQLFreeHandle(SQL_HANDLE_DBC, other);
    SQLFreeHandle(SQL_HANDLE_STMT, bad);
}

// A translation beyond what 16 bits count comes back whole into a buffer
// large enough for it.
TEST_P(ExecDm, ALongTranslationComesBackWhole)
{
    // The text has 8 + 70000 + 6 = 70014 characters. A length kept in 16 bits would come out as
    // 70014 - 65536 = 4478, so a lost high part shows in the comparison below.
    const std::string sql = "SELECT '" + std::string(70000, 'x') + "' AS v";
    SQLINTEGER length = -1;
    SQLRETURN rc;
    std::string out;
    if (Unicode()) {
        // Called directly, not through NativeSql(), whose buffer holds 512 characters. The 16
        // additional characters leave space for the terminator.
        std::u16string in = Utf16(sql), buffer(sql.size() + 16, u'\0');
        rc = SQLNativeSqlW(dbc, reinterpret_cast<SQLWCHAR *>(in.data()), SQL_NTS,
                           reinterpret_cast<SQLWCHAR *>(buffer.data()),
                           static_cast<SQLINTEGER>(buffer.size()), &length);
        // The buffer is longer than the text, so it is cut at the terminator; otherwise its
        // trailing zeros would take part in the comparison.
        out = Utf8(std::u16string(buffer.c_str()));
    } else {
        std::string in = sql, buffer(sql.size() + 16, '\0');
        rc = SQLNativeSql(dbc, reinterpret_cast<SQLCHAR *>(in.data()), SQL_NTS,
                          reinterpret_cast<SQLCHAR *>(buffer.data()),
                          static_cast<SQLINTEGER>(buffer.size()), &length);
        out = buffer.c_str();
    }
    ASSERT_EQ(rc, SQL_SUCCESS) << State(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(out, sql);
    EXPECT_EQ(length, static_cast<SQLINTEGER>(sql.size()));
}

// The generator below turns the parameter into the last part of the test name, so a run can be
// filtered by "Unicode" or "Ansi".
INSTANTIATE_TEST_SUITE_P(BothDrivers, ExecDm, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Unicode" : "Ansi";
                         });

}  // namespace
