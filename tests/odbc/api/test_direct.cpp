// Both drivers called directly, with no Driver Manager in between: what a
// Driver Manager would otherwise answer itself (bad handles, the version
// rule, sequence errors, lengths) and the diagnostics of failing calls.
#include "harness/driver_lib.h"
#include "harness/odbc_config.h"
#include "harness/server_env.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using vnxtest::DriverLib;

// What GetDiag read, with the texts narrowed to char. The length is the one the driver reported
// for the whole message, so it exceeds message.size() when the buffer cut the message short.
struct Diag {
    SQLRETURN rc;
    std::string state;
    std::string message;
    SQLSMALLINT length;
};

// The exports a test calls, in the driver's own character form.
class Driver {
public:
    // Looks up the narrow and the wide name of each text function whichever driver this is. The
    // pointers of the form that the driver does not export stay null, which
    // ExportsOfItsOwnFormOnly relies on. The lookups run before the fixture has checked that the
    // library loaded.
    explicit Driver(bool unicode) : unicode(unicode), lib(LibFor(unicode))
    {
        allocHandle = lib.fn<decltype(&SQLAllocHandle)>("SQLAllocHandle");
        allocEnv = lib.fn<decltype(&SQLAllocEnv)>("SQLAllocEnv");
        allocConnect = lib.fn<decltype(&SQLAllocConnect)>("SQLAllocConnect");
        freeHandle = lib.fn<decltype(&SQLFreeHandle)>("SQLFreeHandle");
        freeEnv = lib.fn<decltype(&SQLFreeEnv)>("SQLFreeEnv");
        setEnvAttr = lib.fn<decltype(&SQLSetEnvAttr)>("SQLSetEnvAttr");
        getEnvAttr = lib.fn<decltype(&SQLGetEnvAttr)>("SQLGetEnvAttr");
        disconnect = lib.fn<decltype(&SQLDisconnect)>("SQLDisconnect");
        cancel = lib.fn<decltype(&SQLCancel)>("SQLCancel");
        getDiagRecA = lib.fn<decltype(&SQLGetDiagRec)>("SQLGetDiagRec");
        getDiagRecW = lib.fn<decltype(&SQLGetDiagRecW)>("SQLGetDiagRecW");
        getDiagFieldA = lib.fn<decltype(&SQLGetDiagField)>("SQLGetDiagField");
        getDiagFieldW = lib.fn<decltype(&SQLGetDiagFieldW)>("SQLGetDiagFieldW");
        connectA = lib.fn<decltype(&SQLConnect)>("SQLConnect");
        connectW = lib.fn<decltype(&SQLConnectW)>("SQLConnectW");
    }

    // Sets the version at once because ODBC wants it before a connection is allocated. The number
    // itself travels in the pointer argument, not its address. A failure is recorded but does not
    // stop the test, so the caller gets whatever handle there is.
    SQLHENV Env(intptr_t version)
    {
        SQLHENV env = nullptr;
        EXPECT_EQ(allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        EXPECT_EQ(setEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(version), 0),
                  SQL_SUCCESS);
        return env;
    }

    // Record `rec` in the driver's form, converted to narrow text.
    Diag GetDiag(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec = 1, SQLSMALLINT size = 256)
    {
        // Zeroed so that a call that returns no record, such as SQL_NO_DATA or SQL_INVALID_HANDLE,
        // leaves empty texts and a zero length unless the driver writes them.
        Diag d{};
        if (unicode) {
            SQLWCHAR state[6] = {};
            // The driver is told the caller's size unchanged, while the buffer has at least one
            // unit, so a size of zero or less still comes with a real pointer. The size counts the
            // terminator: 10 leaves room for nine characters.
            std::u16string msg(static_cast<size_t>(size > 0 ? size : 1), u'\0');
            d.rc = getDiagRecW(type, h, rec, state, nullptr,
                               reinterpret_cast<SQLWCHAR *>(msg.data()), size, &d.length);
            for (int i = 0; i < 5 && state[i]; ++i)
                d.state += static_cast<char>(state[i]);
            // Going through c_str() ends the text at the first NUL and drops the unused rest of
            // the buffer. The cast keeps one byte per unit, which suits ASCII messages.
            for (char16_t c : std::u16string(msg.c_str()))
                d.message += static_cast<char>(c);
        } else {
            SQLCHAR state[6] = {};
            std::string msg(static_cast<size_t>(size > 0 ? size : 1), '\0');
            d.rc = getDiagRecA(type, h, rec, state, nullptr,
                               reinterpret_cast<SQLCHAR *>(msg.data()), size, &d.length);
            d.state = reinterpret_cast<char *>(state);
            d.message = msg.c_str();
        }
        return d;
    }

    // The export `name` of the driver's own form, with "W" appended in the
    // Unicode driver, called with `args`; the narrow and the wide function
    // differ only in their text pointers, which `Text` gives in either form.
    template <class Narrow, class Wide, class... Args>
    SQLRETURN Call(const char *name, Args &&...args)
    {
        // The form is chosen at run time, so both branches are compiled for every argument list.
        // An argument must therefore convert to the narrow and to the wide parameter type, which
        // is why Text has both conversions. A null pointer has to be written nullptr, since a
        // literal 0 arrives here as an int and no longer converts to a pointer.
        if (unicode) {
            auto fn = lib.fn<Wide>((std::string(name) + "W").c_str());
            EXPECT_NE(fn, nullptr) << name << "W";
            // A missing export fails the test and answers SQL_ERROR, where calling through the
            // null pointer would end the whole test process.
            return fn ? fn(std::forward<Args>(args)...) : SQL_ERROR;
        }
        auto fn = lib.fn<Narrow>(name);
        EXPECT_NE(fn, nullptr) << name;
        return fn ? fn(std::forward<Args>(args)...) : SQL_ERROR;
    }

    // An export that both drivers have in one form.
    template <class Fn, class... Args>
    SQLRETURN Common(const char *name, Args &&...args)
    {
        // The name is looked up as it stands, with no "W" in either driver. This suits functions
        // without text parameters, such as SQLFetch or SQLEndTran.
        auto fn = lib.fn<Fn>(name);
        EXPECT_NE(fn, nullptr) << name;
        return fn ? fn(std::forward<Args>(args)...) : SQL_ERROR;
    }

    // Connects with a data source and a password but no user name: that argument is null with
    // length 0. The texts are copied first because the ODBC prototypes take pointers to non-const
    // characters.
    SQLRETURN Connect(SQLHDBC dbc, const char *dsn, const char *pwd)
    {
        if (!unicode) {
            std::string d = dsn, p = pwd;
            return connectA(dbc, reinterpret_cast<SQLCHAR *>(d.data()), SQL_NTS, nullptr, 0,
                            reinterpret_cast<SQLCHAR *>(p.data()), SQL_NTS);
        }
        // Each char becomes one UTF-16 unit, so the name and the password must be ASCII.
        std::u16string d(dsn, dsn + strlen(dsn)), p(pwd, pwd + strlen(pwd));
        return connectW(dbc, reinterpret_cast<SQLWCHAR *>(d.data()), SQL_NTS, nullptr, 0,
                        reinterpret_cast<SQLWCHAR *>(p.data()), SQL_NTS);
    }

    bool unicode;
    // Refers to the library that LibFor keeps for the whole process. A Driver does not own it, so
    // making one for each test loads nothing again.
    DriverLib &lib;
    decltype(&SQLAllocHandle) allocHandle;
    decltype(&SQLAllocEnv) allocEnv;
    decltype(&SQLAllocConnect) allocConnect;
    decltype(&SQLFreeHandle) freeHandle;
    decltype(&SQLFreeEnv) freeEnv;
    decltype(&SQLSetEnvAttr) setEnvAttr;
    decltype(&SQLGetEnvAttr) getEnvAttr;
    decltype(&SQLDisconnect) disconnect;
    decltype(&SQLCancel) cancel;
    decltype(&SQLGetDiagRec) getDiagRecA;
    decltype(&SQLGetDiagRecW) getDiagRecW;
    decltype(&SQLGetDiagField) getDiagFieldA;
    decltype(&SQLGetDiagFieldW) getDiagFieldW;
    decltype(&SQLConnect) connectA;
    decltype(&SQLConnectW) connectW;

private:
    // Each driver is loaded once per process, as a Driver Manager does.
    static DriverLib &LibFor(bool unicode)
    {
        // Both libraries are set up on the first call, whichever form is asked for, and stay until
        // the process ends. Handles and other state inside a driver therefore carry over from one
        // test to the next, and a test has to free what it allocates.
        static DriverLib w(true), a(false);
        return unicode ? w : a;
    }
};

// Calls in the driver's own form: FORM(d, SQLTables, ...) is SQLTablesW in
// the Unicode driver and SQLTables in the ANSI driver.
#define FORM(d, fn, ...) ((d)->Call<decltype(&fn), decltype(&fn##W)>(#fn, __VA_ARGS__))
// The one token gives both the pointer type and the name that is looked up, so the two cannot
// disagree.
#define COMMON(d, fn, ...) ((d)->Common<decltype(&fn)>(#fn, __VA_ARGS__))

// A text argument or an output buffer that serves either form: the narrow
// functions get its bytes, the wide ones its UTF-16 units (ASCII only).
class Text {
public:
    // The default of 64 characters makes an output buffer that matches the length of 64 the calls
    // below pass. Both strings keep a NUL after their last character, so a Text can also be passed
    // with SQL_NTS.
    explicit Text(const std::string &s = std::string(64, ' ')) : n_(s), w_(s.begin(), s.end()) {}
    operator SQLCHAR *() { return reinterpret_cast<SQLCHAR *>(n_.data()); }
    operator SQLWCHAR *() { return reinterpret_cast<SQLWCHAR *>(w_.data()); }
    // For parameters declared SQLPOINTER, whose type cannot select one of the conversions above.
    // The caller names the form instead, usually by the test parameter.
    SQLPOINTER in(bool wide) { return wide ? static_cast<SQLPOINTER>(w_.data()) : n_.data(); }

private:
    // The two copies are independent: what a driver writes into one does not show in the other.
    // The pointers handed out are good only while the Text lives.
    std::string n_;
    std::u16string w_;
};

// The test parameter is true for the Unicode driver and false for the ANSI one. Each test gets a
// fresh Driver object over the shared library, and the fatal assertion in SetUp keeps the test
// body from running when the library did not load.
class Direct : public ::testing::TestWithParam<bool> {
public:
    void SetUp() override
    {
        d = std::make_unique<Driver>(GetParam());
        ASSERT_TRUE(d->lib.loaded()) << d->lib.error();
    }
    std::unique_ptr<Driver> d;
};

TEST_P(Direct, ExportsOfItsOwnFormOnly)
{
    // The connect function stands for the rest of the text functions: the pointer that belongs to
    // the other form must be null.
    EXPECT_EQ(d->connectA == nullptr, GetParam());
    EXPECT_EQ(d->connectW == nullptr, !GetParam());
}

// The driver has to recognise a handle by its own records and not by looking into the memory it
// points to. 0x12345 was not handed out by an allocation, and a driver that read through it would
// most likely crash.
TEST_P(Direct, BadAndFreedHandlesAreInvalid)
{
    SQLHDBC dbc = nullptr;
    EXPECT_EQ(d->allocHandle(SQL_HANDLE_DBC, SQL_NULL_HANDLE, &dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(d->allocHandle(SQL_HANDLE_DBC, reinterpret_cast<SQLHANDLE>(0x12345), &dbc),
              SQL_INVALID_HANDLE);
    EXPECT_EQ(d->freeHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE), SQL_INVALID_HANDLE);
    EXPECT_EQ(d->cancel(SQL_NULL_HANDLE), SQL_INVALID_HANDLE);
    EXPECT_EQ(d->GetDiag(SQL_HANDLE_ENV, SQL_NULL_HANDLE).rc, SQL_INVALID_HANDLE);

    SQLHENV env = d->Env(SQL_OV_ODBC3);
    ASSERT_EQ(d->allocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    // The handle is alive here but of another type than the one named, so the type has to be part
    // of the check. SQL_HANDLE_DESC + 1 is 5, past the environment, connection, statement and
    // descriptor types, which are 1 to 4.
    EXPECT_EQ(d->freeHandle(SQL_HANDLE_STMT, dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(d->freeHandle(SQL_HANDLE_ENV, dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(d->freeHandle(SQL_HANDLE_DESC + 1, dbc), SQL_INVALID_HANDLE);
    // Success here also shows that the refused frees above left the connection alone. The same
    // value must then be refused at once by a second free and by a disconnect.
    EXPECT_EQ(d->freeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(d->freeHandle(SQL_HANDLE_DBC, dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(d->disconnect(dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(d->freeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    EXPECT_EQ(d->getEnvAttr(env, SQL_ATTR_ODBC_VERSION, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
}

// A freed value is given out again by the next allocation of its kind. Being known once is
// therefore not enough to make a value valid: it has to belong to a handle that is alive now.
TEST_P(Direct, FreedHandleValuesAreReused)
{
    SQLHENV first = d->Env(SQL_OV_ODBC3);
    SQLHDBC a = nullptr, b = nullptr;
    ASSERT_EQ(d->allocHandle(SQL_HANDLE_DBC, first, &a), SQL_SUCCESS);
    ASSERT_EQ(d->freeHandle(SQL_HANDLE_DBC, a), SQL_SUCCESS);
    ASSERT_EQ(d->allocHandle(SQL_HANDLE_DBC, first, &b), SQL_SUCCESS);
    EXPECT_EQ(a, b);
    // The connection b is still allocated at this point, and freeing the environment has to take
    // it along. It is tried again only after a new environment has received the old one's value,
    // so a stale link between the two would show.
    ASSERT_EQ(d->freeHandle(SQL_HANDLE_ENV, first), SQL_SUCCESS);
    SQLHENV second = d->Env(SQL_OV_ODBC3);
    EXPECT_EQ(second, first);
    // The connection went with its environment.
    EXPECT_EQ(d->disconnect(b), SQL_INVALID_HANDLE);
    d->freeHandle(SQL_HANDLE_ENV, second);
}

// The two ways of allocating an environment start with different versions: SQLAllocEnv gives ODBC
// 2 and SQLAllocHandle gives ODBC 3, with no attribute set.
TEST_P(Direct, OdbcVersionRule)
{
    SQLHENV v2 = nullptr, v3 = nullptr;
    SQLINTEGER version = 0;
    ASSERT_EQ(d->allocEnv(&v2), SQL_SUCCESS);
    ASSERT_EQ(d->allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &v3), SQL_SUCCESS);
    d->getEnvAttr(v2, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr);
    EXPECT_EQ(version, 2);
    d->getEnvAttr(v3, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr);
    EXPECT_EQ(version, 3);
    // The value 4 is accepted but reads back as 3, so an application that asks for a later version
    // is served as an ODBC 3 one.
    EXPECT_EQ(d->setEnvAttr(v3, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(4), 0), SQL_SUCCESS);
    d->getEnvAttr(v3, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr);
    EXPECT_EQ(version, 3);

    // The version decides the form of the SQLSTATEs.
    for (SQLHENV env : {v2, v3}) {
        // The null output pointer is there to provoke an error that both versions report. The ODBC
        // 2 environment names it S1009 and the ODBC 3 one HY009.
        EXPECT_EQ(d->allocConnect(env, nullptr), SQL_ERROR);
        EXPECT_EQ(d->GetDiag(SQL_HANDLE_ENV, env).state, env == v2 ? "S1009" : "HY009");
    }
    d->freeEnv(v2);
    d->freeEnv(v3);
}

// Walks one connection through three failures in a row: a connect, a statement allocation and a
// disconnect. The records are read after each, so the order matters: the last check counts on the
// disconnect having replaced what the earlier calls recorded.
TEST_P(Direct, DiagnosticsOfAFailingCall)
{
    SQLHENV env = d->Env(SQL_OV_ODBC3);
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(d->allocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);

    // No data source "vnx_no_such_dsn": the connect fails in the driver.
    EXPECT_EQ(d->Connect(dbc, "vnx_no_such_dsn", "pw"), SQL_ERROR);
    // Room for the whole message, which also says that no IngServer was given.
    Diag diag = d->GetDiag(SQL_HANDLE_DBC, dbc, 1, 1024);
    // SQL_SUCCESS means that the message fitted, so the reported length and the text received must
    // agree. In the cut read further down they differ.
    EXPECT_EQ(diag.rc, SQL_SUCCESS);
    EXPECT_EQ(diag.state.size(), 5u);
    EXPECT_EQ(diag.message.rfind("[Vornalex][ODBC]", 0), 0u) << diag.message;
    EXPECT_EQ(diag.length, static_cast<SQLSMALLINT>(diag.message.size()));
    // The count is a header field, read as record 0. Asking for the record after the last one must
    // give SQL_NO_DATA, which is how an application's loop over the records ends.
    SQLINTEGER records = 0;
    EXPECT_EQ(GetParam() ? d->getDiagFieldW(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER, &records, 0, nullptr)
                         : d->getDiagFieldA(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER, &records, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_GE(records, 1);
    EXPECT_EQ(d->GetDiag(SQL_HANDLE_DBC, dbc, static_cast<SQLSMALLINT>(records + 1)).rc, SQL_NO_DATA);

    // Starts as a value that is not null, so the null found afterwards must have been written by
    // the driver.
    SQLHSTMT stmt = reinterpret_cast<SQLHSTMT>(0x99);
    EXPECT_EQ(d->allocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_ERROR);
    EXPECT_EQ(stmt, nullptr);
    EXPECT_EQ(d->GetDiag(SQL_HANDLE_DBC, dbc).state, "08003");

    EXPECT_EQ(d->disconnect(dbc), SQL_ERROR);
    // Ten units hold nine characters and the terminator, which gives "[Vornalex". The reported
    // length is still that of the whole message, 43, so a caller can tell how large a buffer to
    // bring.
    Diag cut = d->GetDiag(SQL_HANDLE_DBC, dbc, 1, 10);
    EXPECT_EQ(cut.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(cut.message, "[Vornalex");
    EXPECT_EQ(cut.length, static_cast<SQLSMALLINT>(std::string("[Vornalex][ODBC][Driver]Connection not open").size()));

    SQLINTEGER number = 0;
    EXPECT_EQ(GetParam() ? d->getDiagFieldW(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER, &number, 0, nullptr)
                         : d->getDiagFieldA(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER, &number, 0, nullptr),
              SQL_SUCCESS);
    // One record, not three: a new call on the handle clears the records of the calls before it,
    // while reading the diagnostics adds none.
    EXPECT_EQ(number, 1);
    d->freeHandle(SQL_HANDLE_ENV, env);
}

// The handle on which a call records what it refuses: a connection that is
// not connected, the connected one, its statement, a user descriptor, or
// the statement's implementation descriptors.
enum class On { Idle, Dbc, Stmt, Desc, Ird, Ipd };

// A connection of the driver to the private server, made without a Driver
// Manager, with a statement, a user descriptor and a second, unconnected
// connection.
class DirectSession : public Direct {
public:
    // Opens the session that the tests share in shape but not in handles: each test has its own. A
    // failed assertion stops here and leaves the later handles null.
    void SetUp() override
    {
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // looked for here before the driver is used.
        Direct::SetUp();
        if (HasFatalFailure())
            return;
        vnxtest::ApplyServerEnvironment();
        vnxtest::OdbcConfig::instance();
        env = d->Env(SQL_OV_ODBC3);
        ASSERT_EQ(d->allocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        // This connection is allocated but stays unconnected. The connect calls under test need
        // such a handle, and their refusals are then recorded apart from those of the live
        // connection.
        ASSERT_EQ(d->allocHandle(SQL_HANDLE_DBC, env, &idle), SQL_SUCCESS);
        Text dsn(GetParam() ? vnxtest::kUnicodeDsn : vnxtest::kAnsiDsn);
        const SQLRETURN rc = FORM(d, SQLConnect, dbc, dsn, SQL_NTS, nullptr, 0, nullptr, 0);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << d->GetDiag(SQL_HANDLE_DBC, dbc).message;
        ASSERT_EQ(d->allocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        ASSERT_EQ(d->allocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
        // These two descriptors come with the statement and belong to it. TearDown does not free
        // them, and they must not be used after the statement is freed.
        ASSERT_EQ(FORM(d, SQLGetStmtAttr, stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(FORM(d, SQLGetStmtAttr, stmt, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr), SQL_SUCCESS);
    }
    void TearDown() override
    {
        // The environment is null when SetUp stopped before allocating it, and then there is
        // nothing to undo.
        if (!env)
            return;
        // Works from the inside out: statement and descriptor, then the transaction, the
        // connections and last the environment. The rollback comes before the disconnect because
        // ODBC refuses to disconnect while a transaction is open. From there on the return codes
        // are checked, so a test that leaves the session in a bad state fails here.
        d->freeHandle(SQL_HANDLE_STMT, stmt);
        d->freeHandle(SQL_HANDLE_DESC, desc);
        EXPECT_EQ(COMMON(d, SQLEndTran, SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
        EXPECT_EQ(d->disconnect(dbc), SQL_SUCCESS);
        EXPECT_EQ(d->freeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        EXPECT_EQ(d->freeHandle(SQL_HANDLE_DBC, idle), SQL_SUCCESS);
        EXPECT_EQ(d->freeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    }

    // The statement holding the fetched row of a one-column query.
    SQLRETURN Fetched()
    {
        // Closes the cursor that an earlier call may have left open, since several rows of the
        // refusal table run this on the one statement. The result of closing is ignored. The
        // caller gets the first return that is not SQL_SUCCESS, or that of the fetch.
        COMMON(d, SQLFreeStmt, stmt, SQL_CLOSE);
        Text sql("SELECT 1 AS one");
        if (const SQLRETURN rc = FORM(d, SQLExecDirect, stmt, sql, SQL_NTS); rc != SQL_SUCCESS)
            return rc;
        return COMMON(d, SQLFetch, stmt);
    }

    // The handle type and handle a refusal is recorded on.
    std::pair<SQLSMALLINT, SQLHANDLE> Target(On on) const
    {
        // The implementation descriptors are reported under the same handle type as the user
        // descriptor, and only the handle tells them apart. The default branch serves On::Ipd.
        switch (on) {
        case On::Idle:
            return {SQL_HANDLE_DBC, idle};
        case On::Dbc:
            return {SQL_HANDLE_DBC, dbc};
        case On::Stmt:
            return {SQL_HANDLE_STMT, stmt};
        case On::Desc:
            return {SQL_HANDLE_DESC, desc};
        case On::Ird:
            return {SQL_HANDLE_DESC, ird};
        default:
            return {SQL_HANDLE_DESC, ipd};
        }
    }

    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHDBC idle = nullptr;
    SQLHSTMT stmt = nullptr;
    SQLHDESC desc = nullptr;
    SQLHDESC ird = nullptr;
    SQLHDESC ipd = nullptr;
};

// A call that the driver must refuse before it does anything: its return
// and the SQLSTATE it records on the handle (none for the diagnostic
// functions, which record nothing about themselves).
struct Refusal {
    const char *call;
    // The session is passed in when the row runs, so the lambdas capture nothing and read the
    // handles and the test parameter through it.
    std::function<SQLRETURN(DirectSession &)> run;
    On on;
    const char *state;
};

// Every export that takes the length of a text argument or of an output
// buffer refuses a negative one (other than SQL_NTS where a text may be
// NUL-terminated) with HY090, in the driver's own form; a missing text that
// the call needs is HY009.
TEST_P(DirectSession, NegativeLengthsAreRefusedByEveryCallThatTakesOne)
{
    // The rows run in order on one session, so a refusal must leave its handle usable for the
    // next. SQL_NTS is -3, and the lengths -2 and -4 lie on either side of it: a driver that
    // refused only values below SQL_NTS would let -2 through, and one that compared with -1 alone
    // would miss both.
    const std::vector<Refusal> refusals = {
        {"SQLConnect NameLength1", [](DirectSession &s) {
             // The other two lengths are valid, so the refusal can only come from the one under
             // test. The next two rows do the same for the user name and the password.
             Text t("x");
             return FORM(s.d, SQLConnect, s.idle, t, -2, t, SQL_NTS, t, SQL_NTS);
         }, On::Idle, "HY090"},
        {"SQLConnect NameLength2", [](DirectSession &s) {
             Text t("x");
             return FORM(s.d, SQLConnect, s.idle, t, SQL_NTS, t, -4, t, SQL_NTS);
         }, On::Idle, "HY090"},
        {"SQLConnect NameLength3", [](DirectSession &s) {
             // The lowest 16-bit value has no positive counterpart in its type, so it also catches
             // a check that negates the length first.
             Text t("x");
             return FORM(s.d, SQLConnect, s.idle, t, SQL_NTS, t, SQL_NTS, t, SHRT_MIN);
         }, On::Idle, "HY090"},
        {"SQLDriverConnect StringLength1", [](DirectSession &s) {
             Text in("DSN=x"), out;
             SQLSMALLINT length = 0;
             return FORM(s.d, SQLDriverConnect, s.idle, nullptr, in, -2, out, 64, &length,
                         SQL_DRIVER_NOPROMPT);
         }, On::Idle, "HY090"},
        {"SQLDriverConnect BufferLength", [](DirectSession &s) {
             Text in("DSN=x"), out;
             SQLSMALLINT length = 0;
             // The input text is valid here and only the size of the output buffer is wrong. The
             // refusal has to come before the connection string is acted on, as "DSN=x" is not
             // meant to connect.
             return FORM(s.d, SQLDriverConnect, s.idle, nullptr, in, SQL_NTS, out, -1, &length,
                         SQL_DRIVER_NOPROMPT);
         }, On::Idle, "HY090"},
        {"SQLNativeSql TextLength1 -2", [](DirectSession &s) {
             Text in("SELECT 1"), out;
             return FORM(s.d, SQLNativeSql, s.dbc, in, -2, out, 64, nullptr);
         }, On::Dbc, "HY090"},
        {"SQLNativeSql TextLength1 -4", [](DirectSession &s) {
             Text in("SELECT 1"), out;
             return FORM(s.d, SQLNativeSql, s.dbc, in, -4, out, 64, nullptr);
         }, On::Dbc, "HY090"},
        {"SQLNativeSql TextLength1 INT_MIN", [](DirectSession &s) {
             Text in("SELECT 1"), out;
             return FORM(s.d, SQLNativeSql, s.dbc, in, INT_MIN, out, 64, nullptr);
         }, On::Dbc, "HY090"},
        {"SQLNativeSql BufferLength", [](DirectSession &s) {
             Text in("SELECT 1"), out;
             return FORM(s.d, SQLNativeSql, s.dbc, in, SQL_NTS, out, -1, nullptr);
         }, On::Dbc, "HY090"},
        {"SQLNativeSql without text", [](DirectSession &s) {
             // SQL_NTS with no text at all. The length is valid in itself, so the state has to
             // name the missing pointer and not the length.
             Text out;
             SQLINTEGER length = 0;
             return FORM(s.d, SQLNativeSql, s.dbc, nullptr, SQL_NTS, out, 64, &length);
         }, On::Dbc, "HY009"},
        {"SQLGetInfo text", [](DirectSession &s) {
             Text out;
             return FORM(s.d, SQLGetInfo, s.dbc, SQL_DBMS_NAME, out.in(s.GetParam()), -1, nullptr);
         }, On::Dbc, "HY090"},
        {"SQLGetInfo number", [](DirectSession &s) {
             // The answer is a number of fixed size, for which the buffer length has no use, yet a
             // negative one is refused all the same.
             SQLUSMALLINT value = 0;
             return FORM(s.d, SQLGetInfo, s.dbc, SQL_MAX_COLUMN_NAME_LEN, &value, -2, nullptr);
         }, On::Dbc, "HY090"},
        {"SQLGetConnectAttr", [](DirectSession &s) {
             Text out;
             SQLINTEGER length = 0;
             return FORM(s.d, SQLGetConnectAttr, s.dbc, SQL_ATTR_CURRENT_CATALOG,
                         out.in(s.GetParam()), -1, &length);
         }, On::Dbc, "HY090"},
        {"SQLSetConnectAttr", [](DirectSession &s) {
             // The value -2 is neither SQL_NTS nor one of the SQL_IS_ markers, which are -4 to -8
             // and are valid as the length of an attribute.
             Text name("vnxtest");
             return FORM(s.d, SQLSetConnectAttr, s.dbc, SQL_ATTR_CURRENT_CATALOG,
                         name.in(s.GetParam()), -2);
         }, On::Dbc, "HY090"},
        {"SQLPrepare", [](DirectSession &s) {
             Text sql("SELECT 1");
             return FORM(s.d, SQLPrepare, s.stmt, sql, -2);
         }, On::Stmt, "HY090"},
        {"SQLExecDirect", [](DirectSession &s) {
             Text sql("SELECT 1");
             return FORM(s.d, SQLExecDirect, s.stmt, sql, INT_MIN);
         }, On::Stmt, "HY090"},
        {"SQLSetCursorName", [](DirectSession &s) {
             Text name("C1");
             return FORM(s.d, SQLSetCursorName, s.stmt, name, -2);
         }, On::Stmt, "HY090"},
        {"SQLGetCursorName", [](DirectSession &s) {
             Text out;
             SQLSMALLINT length = 0;
             return FORM(s.d, SQLGetCursorName, s.stmt, out, -1, &length);
         }, On::Stmt, "HY090"},
        {"SQLDescribeCol", [](DirectSession &s) {
             // Executes and fetches first so that column 1 exists. Without a result the call would
             // fail for that reason and the length would go untested.
             s.Fetched();
             Text out;
             SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
             SQLULEN size = 0;
             return FORM(s.d, SQLDescribeCol, s.stmt, 1, out, -1, &length, &type, &size, &digits,
                         &nullable);
         }, On::Stmt, "HY090"},
        {"SQLColAttribute", [](DirectSession &s) {
             s.Fetched();
             Text out;
             SQLSMALLINT length = 0;
             return FORM(s.d, SQLColAttribute, s.stmt, 1, SQL_DESC_NAME, out.in(s.GetParam()), -2,
                         &length, nullptr);
         }, On::Stmt, "HY090"},
        {"SQLGetData", [](DirectSession &s) {
             s.Fetched();
             char out[16];
             SQLLEN indicator = 0;
             return COMMON(s.d, SQLGetData, s.stmt, 1, SQL_C_CHAR, out, -1, &indicator);
         }, On::Stmt, "HY090"},
        {"SQLBindCol", [](DirectSession &s) {
             // The buffer and the indicator end with the lambda. The bind has to be refused, for
             // an accepted one would leave the driver with pointers into a dead stack frame.
             char out[16];
             SQLLEN indicator = 0;
             return COMMON(s.d, SQLBindCol, s.stmt, 1, SQL_C_CHAR, out, -1, &indicator);
         }, On::Stmt, "HY090"},
        {"SQLBindParameter", [](DirectSession &s) {
             // The indicator holds a valid SQL_NTS and only the buffer length is wrong. As with
             // the column above, the locals do not outlive the call, so nothing of the binding may
             // be kept.
             char value[16] = "x";
             SQLLEN indicator = SQL_NTS;
             return COMMON(s.d, SQLBindParameter, s.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR,
                           SQL_VARCHAR, 10, 0, value, -1, &indicator);
         }, On::Stmt, "HY090"},
        {"SQLGetDescField", [](DirectSession &s) {
             // The row descriptor describes a column only once there is a result, so the query
             // runs before the field of record 1 is asked for.
             s.Fetched();
             Text out;
             SQLINTEGER length = 0;
             return FORM(s.d, SQLGetDescField, s.ird, 1, SQL_DESC_NAME, out.in(s.GetParam()), -1,
                         &length);
         }, On::Ird, "HY090"},
        {"SQLSetDescField", [](DirectSession &s) {
             Text name("n");
             return FORM(s.d, SQLSetDescField, s.ipd, 1, SQL_DESC_NAME, name.in(s.GetParam()), -2);
         }, On::Ipd, "HY090"},
        {"SQLGetDescRec", [](DirectSession &s) {
             Text out;
             SQLSMALLINT length = 0, type = 0, sub = 0, precision = 0, scale = 0, nullable = 0;
             SQLLEN octets = 0;
             // A new user descriptor has no records, and ODBC answers a request beyond the count
             // with SQL_NO_DATA. Setting the count to 1 makes record 1 exist, so the length is
             // what is left to refuse. The count travels by value in the pointer argument.
             FORM(s.d, SQLSetDescField, s.desc, 0, SQL_DESC_COUNT, reinterpret_cast<SQLPOINTER>(1), 0);
             return FORM(s.d, SQLGetDescRec, s.desc, 1, out, -1, &length, &type, &sub, &octets,
                         &precision, &scale, &nullable);
         }, On::Desc, "HY090"},
        {"SQLGetDiagRec", [](DirectSession &s) {
             Text state, out;
             SQLINTEGER native = 0;
             SQLSMALLINT length = 0;
             return FORM(s.d, SQLGetDiagRec, SQL_HANDLE_DBC, s.dbc, 1, state, &native, out, -1, &length);
         }, On::Dbc, ""},
        {"SQLGetDiagField", [](DirectSession &s) {
             Text out;
             SQLSMALLINT length = 0;
             return FORM(s.d, SQLGetDiagField, SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_MESSAGE_TEXT,
                         out.in(s.GetParam()), -2, &length);
         }, On::Dbc, ""},
        {"SQLError", [](DirectSession &s) {
             // This older call takes three handles and reads from the innermost one given. The
             // statement is null, so it is asking about the connection.
             Text state, out;
             SQLINTEGER native = 0;
             SQLSMALLINT length = 0;
             return FORM(s.d, SQLError, s.env, s.dbc, nullptr, state, &native, out, -1, &length);
         }, On::Dbc, ""},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.call);
        // The records are read straight after the call, before another call on the same handle can
        // clear them.
        EXPECT_EQ(r.run(*this), SQL_ERROR);
        const auto [type, handle] = Target(r.on);
        const Diag diag = d->GetDiag(type, handle);
        // For the diagnostic functions the return code alone is checked.
        if (*r.state) {
            EXPECT_EQ(diag.rc, SQL_SUCCESS);
            EXPECT_EQ(diag.state, r.state) << diag.message;
        }
    }
}

// SQLGetData with no buffer but a length field, which a Driver Manager
// refuses itself: text and bytes report the length of the value, as ODBC
// has it for every output text, and the value stays to be read whole (the
// other calls are checked through the Driver Manager).
TEST_P(DirectSession, GetDataWithoutABufferReportsTheLength)
{
    // The process id and the driver's letter keep apart the tables of test runs that share a
    // server and those of the two drivers.
    const std::string table = "direct_nullbuf_" + std::to_string(getpid()) + (GetParam() ? "w" : "a");
    // Keeps the return code of the statement and then closes the cursor, so the same handle can
    // execute again. The result of closing is not reported.
    const auto exec = [&](const std::string &sql) {
        Text text(sql);
        const SQLRETURN rc = FORM(d, SQLExecDirect, stmt, text, SQL_NTS);
        COMMON(d, SQLFreeStmt, stmt, SQL_CLOSE);
        return rc;
    };
    exec("DROP TABLE IF EXISTS " + table);
    ASSERT_EQ(exec("CREATE TABLE " + table + " (name varchar(40))"), SQL_SUCCESS);
    ASSERT_EQ(exec("INSERT INTO " + table + " VALUES ('a name of some length')"), SQL_SUCCESS);
    // The lengths are in bytes, without the terminator. The text has 21 characters, which are 42
    // bytes in UTF-16 and 21 in the other two types.
    const struct {
        SQLSMALLINT cType;
        SQLLEN length;
    } cases[] = {{SQL_C_CHAR, 21}, {SQL_C_WCHAR, 42}, {SQL_C_BINARY, 21}};
    for (const auto &c : cases) {
        // With no buffer the stated size must make no difference: 0 and 64 have to give the same
        // answer.
        for (const SQLLEN size : {0, 64}) {
            SCOPED_TRACE("C type " + std::to_string(c.cType) + ", buffer length " + std::to_string(size));
            Text sql("SELECT name FROM " + table);
            // The query runs again for each case because the second SQLGetData below reads the
            // value to its end, after which the column has no more to give.
            ASSERT_EQ(FORM(d, SQLExecDirect, stmt, sql, SQL_NTS), SQL_SUCCESS);
            ASSERT_EQ(COMMON(d, SQLFetch, stmt), SQL_SUCCESS);
            // A length of -1 is also what SQL_NULL_DATA looks like, so a driver that leaves the
            // field alone cannot pass for one that reported the size.
            SQLLEN length = -1;
            EXPECT_EQ(COMMON(d, SQLGetData, stmt, 1, c.cType, nullptr, size, &length), SQL_SUCCESS_WITH_INFO);
            EXPECT_EQ(d->GetDiag(SQL_HANDLE_STMT, stmt).state, "01004");
            EXPECT_EQ(length, c.length);
            char value[128] = {};
            // SQL_SUCCESS with the full length shows that the call without a buffer used up none
            // of the value. If it had moved the read position, this would return a shorter rest or
            // SQL_NO_DATA. The 128 bytes hold the 42 of the widest form with its terminator.
            EXPECT_EQ(COMMON(d, SQLGetData, stmt, 1, c.cType, value, sizeof value, &length), SQL_SUCCESS);
            EXPECT_EQ(length, c.length);
            COMMON(d, SQLFreeStmt, stmt, SQL_CLOSE);
        }
    }
    // A fixed-size target still needs its buffer.
    Text sql("SELECT 1");
    ASSERT_EQ(FORM(d, SQLExecDirect, stmt, sql, SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(COMMON(d, SQLFetch, stmt), SQL_SUCCESS);
    SQLLEN length = -1;
    // An integer has no length for the caller to learn, so a null buffer has no use here and is
    // refused as a missing pointer.
    EXPECT_EQ(COMMON(d, SQLGetData, stmt, 1, SQL_C_SLONG, nullptr, 0, &length), SQL_ERROR);
    EXPECT_EQ(d->GetDiag(SQL_HANDLE_STMT, stmt).state, "HY009");
    // The cursor is closed before the drop so that the statement is free to execute again.
    COMMON(d, SQLFreeStmt, stmt, SQL_CLOSE);
    EXPECT_EQ(exec("DROP TABLE " + table), SQL_SUCCESS);
}

// The catalog functions, each with a negative length in every one of its
// name arguments in turn; the name of a table that must be given missing is
// HY009.
TEST_P(DirectSession, CatalogFunctionsRefuseNegativeNameLengths)
{
    using Lengths = std::array<SQLSMALLINT, 6>;
    // One catalog function with the number of names it takes. The lambda receives arrays of six,
    // the most that a function here needs, and uses the first `names` entries.
    struct Catalog {
        const char *call;
        int names;
        std::function<SQLRETURN(DirectSession &, Text *, const Lengths &)> run;
    };
    const Catalog catalogs[] = {
        {"SQLColumnPrivileges", 4, [](DirectSession &s, Text *t, const Lengths &l) {
             return FORM(s.d, SQLColumnPrivileges, s.stmt, t[0], l[0], t[1], l[1], t[2], l[2], t[3], l[3]);
         }},
        {"SQLColumns", 4, [](DirectSession &s, Text *t, const Lengths &l) {
             return FORM(s.d, SQLColumns, s.stmt, t[0], l[0], t[1], l[1], t[2], l[2], t[3], l[3]);
         }},
        {"SQLForeignKeys", 6, [](DirectSession &s, Text *t, const Lengths &l) {
             return FORM(s.d, SQLForeignKeys, s.stmt, t[0], l[0], t[1], l[1], t[2], l[2], t[3], l[3],
                         t[4], l[4], t[5], l[5]);
         }},
        {"SQLPrimaryKeys", 3, [](DirectSession &s, Text *t, const Lengths &l) {
             return FORM(s.d, SQLPrimaryKeys, s.stmt, t[0], l[0], t[1], l[1], t[2], l[2]);
         }},
        {"SQLProcedureColumns", 4, [](DirectSession &s, Text *t, const Lengths &l) {
             return FORM(s.d, SQLProcedureColumns, s.stmt, t[0], l[0], t[1], l[1], t[2], l[2], t[3], l[3]);
         }},
        {"SQLProcedures", 3, [](DirectSession &s, Text *t, const Lengths &l) {
             return FORM(s.d, SQLProcedures, s.stmt, t[0], l[0], t[1], l[1], t[2], l[2]);
         }},
        {"SQLSpecialColumns", 3, [](DirectSession &s, Text *t, const Lengths &l) {
             return FORM(s.d, SQLSpecialColumns, s.stmt, SQL_BEST_ROWID, t[0], l[0], t[1], l[1], t[2],
                         l[2], SQL_SCOPE_SESSION, SQL_NULLABLE);
         }},
        {"SQLStatistics", 3, [](DirectSession &s, Text *t, const Lengths &l) {
             return FORM(s.d, SQLStatistics, s.stmt, t[0], l[0], t[1], l[1], t[2], l[2], SQL_INDEX_ALL,
                         SQL_QUICK);
         }},
        {"SQLTablePrivileges", 3, [](DirectSession &s, Text *t, const Lengths &l) {
             return FORM(s.d, SQLTablePrivileges, s.stmt, t[0], l[0], t[1], l[1], t[2], l[2]);
         }},
        {"SQLTables", 4, [](DirectSession &s, Text *t, const Lengths &l) {
             return FORM(s.d, SQLTables, s.stmt, t[0], l[0], t[1], l[1], t[2], l[2], t[3], l[3]);
         }},
    };
    // One set of texts serves all the calls: the functions read names and write none, and every
    // length combination below is meant to be refused.
    Text names[6] = {Text("x"), Text("x"), Text("x"), Text("x"), Text("x"), Text("x")};
    for (const Catalog &c : catalogs) {
        for (int i = 0; i < c.names; ++i) {
            SCOPED_TRACE(std::string(c.call) + " name " + std::to_string(i + 1));
            Lengths lengths;
            // The other names stay valid, so the refusal can only be due to the one at i.
            lengths.fill(SQL_NTS);
            // Alternates between a value just above SQL_NTS and the lowest one. For SQLTables,
            // names 1 and 3 get -2 while names 2 and 4 get SHRT_MIN.
            lengths[i] = i % 2 ? SHRT_MIN : -2;
            EXPECT_EQ(c.run(*this, names, lengths), SQL_ERROR);
            EXPECT_EQ(d->GetDiag(SQL_HANDLE_STMT, stmt).state, "HY090");
        }
    }
}

// SQLEndTran names an environment or a connection: a statement or a
// descriptor is refused with HY092 on that handle, and any other handle
// type is not a handle of the call at all.
TEST_P(DirectSession, EndTranRefusesHandlesOfOtherTypes)
{
    EXPECT_EQ(COMMON(d, SQLEndTran, SQL_HANDLE_STMT, stmt, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(d->GetDiag(SQL_HANDLE_STMT, stmt).state, "HY092");
    EXPECT_EQ(COMMON(d, SQLEndTran, SQL_HANDLE_DESC, desc, SQL_ROLLBACK), SQL_ERROR);
    EXPECT_EQ(d->GetDiag(SQL_HANDLE_DESC, desc).state, "HY092");
    // A live connection named as a statement, a null descriptor and an unknown type have no handle
    // that could carry a record, so the return code is the whole answer. The commit at the end
    // shows that the connection came through the refusals unharmed.
    EXPECT_EQ(COMMON(d, SQLEndTran, SQL_HANDLE_STMT, dbc, SQL_COMMIT), SQL_INVALID_HANDLE);
    EXPECT_EQ(COMMON(d, SQLEndTran, SQL_HANDLE_DESC, nullptr, SQL_COMMIT), SQL_INVALID_HANDLE);
    EXPECT_EQ(COMMON(d, SQLEndTran, SQL_HANDLE_DESC + 1, dbc, SQL_COMMIT), SQL_INVALID_HANDLE);
    EXPECT_EQ(COMMON(d, SQLEndTran, SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
}

// SQLCancel from another thread stops the call in progress however early it
// comes (while the statement is prepared, between two of its requests): the
// call fails with HY008 and, in autocommit, keeps nothing.  Called directly,
// the driver tells a cancel that found the call (SQL_SUCCESS) from one that
// came before it (SQL_SUCCESS_WITH_INFO, 01S05), which a Driver Manager
// answers itself; the rounds of the latter kind are only counted.
TEST_P(DirectSession, ACancelAsTheCallStartsStopsIt)
{
    const std::string table = "direct_cancel_" + std::to_string(getpid()) + (GetParam() ? "w" : "a");
    // The state is read before the statement is closed, because SQLFreeStmt is a new call on the
    // handle and would clear the record. The pair carries both results out.
    const auto run = [&](const std::string &sql) {
        Text text(sql);
        const SQLRETURN rc = FORM(d, SQLExecDirect, stmt, text, SQL_NTS);
        const std::string state = rc == SQL_SUCCESS ? "" : d->GetDiag(SQL_HANDLE_STMT, stmt).state;
        COMMON(d, SQLFreeStmt, stmt, SQL_CLOSE);
        return std::make_pair(rc, state);
    };
    ASSERT_EQ(run("CREATE TABLE " + table + " (a integer)").first, SQL_SUCCESS);
    const struct {
        std::string sql;
        // Whether the text has a parameter marker. That statement has to be bound before it runs,
        // which takes the driver through its path for parameters as well.
        bool parameter;
    } statements[] = {
        {"SELECT 1 FROM pg_sleep(20)", false},
        {"INSERT INTO " + table + " SELECT 1 FROM pg_sleep(20)", false},
        {"INSERT INTO " + table + " SELECT ? FROM pg_sleep(20)", true},
    };
    // Lives outside the loops because SQLBindParameter stores its address and the value is read
    // only when the statement executes.
    SQLINTEGER one = 1;
    // Counts the INSERT rounds whose cancel came too early. Nothing stopped those inserts, so each
    // is expected to leave one row.
    SQLINTEGER missed = 0;
    int found = 0;
    for (const auto &st : statements) {
        // The delays move the cancel across the start of the call, from before it to some
        // milliseconds into it. A round that is missed runs for the 20 seconds of pg_sleep, so
        // misses make the test slow but not wrong.
        for (const int delayUs : {0, 0, 50, 100, 200, 400, 700, 1000, 1500, 2000, 3000}) {
            SCOPED_TRACE(st.sql + ", cancelled after " + std::to_string(delayUs) + " us");
            if (st.parameter)
                ASSERT_EQ(COMMON(d, SQLBindParameter, stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                 &one, 0, nullptr),
                          SQL_SUCCESS);
            std::atomic<bool> go{false};
            // The launch policy forces a real thread, since a deferred task would run only at
            // get(), after the statement had ended. The lambda refers to locals of this round,
            // which is sound because get() is called before they go.
            auto canceller = std::async(std::launch::async, [&] {
                // Spins instead of blocking, so that the wake-up time of a sleeping thread does
                // not blur the short delays.
                while (!go.load()) {
                }
                std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
                return d->cancel(stmt);
            });
            // Set right before the call, so the delay counts from about the moment the statement
            // starts.
            go = true;
            const auto [rc, state] = run(st.sql);
            // Waits for the canceller before the statement is used again, so that a late cancel
            // cannot reach the next round's call.
            const SQLRETURN cancel = canceller.get();
            // The cancel's own return decides what is expected. When it says that it found the
            // call, the call must have failed with HY008. When it does not, the outcome of the
            // call is left unchecked and only the final row count judges it.
            if (cancel == SQL_SUCCESS) {
                ++found;
                EXPECT_EQ(rc, SQL_ERROR);
                EXPECT_EQ(state, "HY008");
            } else {
                EXPECT_EQ(cancel, SQL_SUCCESS_WITH_INFO);
                // A missed SELECT leaves nothing in the table and is not counted.
                missed += st.sql.rfind("INSERT", 0) == 0 ? 1 : 0;
            }
            // Drops the binding so that it does not reach later statements on this handle.
            COMMON(d, SQLFreeStmt, stmt, SQL_RESET_PARAMS);
        }
    }
    // Without this the test would pass even if every cancel had come too early and nothing had
    // been stopped.
    EXPECT_GT(found, 0);
    Text count("SELECT count(*) FROM " + table);
    ASSERT_EQ(FORM(d, SQLExecDirect, stmt, count, SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(COMMON(d, SQLFetch, stmt), SQL_SUCCESS);
    // Starts as a count that cannot occur, so a fetch that wrote nothing does not pass as zero
    // rows. With two missed inserts, for example, the table must hold exactly two rows; a third
    // would come from an insert that was reported as cancelled.
    SQLINTEGER rows = -1;
    EXPECT_EQ(COMMON(d, SQLGetData, stmt, 1, SQL_C_SLONG, &rows, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(rows, missed) << "a cancelled insert is not kept";
    COMMON(d, SQLFreeStmt, stmt, SQL_CLOSE);
    EXPECT_EQ(run("DROP TABLE " + table).first, SQL_SUCCESS);
}

// Statements allocated up to the handle limit (HY014 beyond it) and freed
// again cost the same whichever end the frees start from: a free costs
// the same however many statements are left.  The cost is the thread's CPU
// time of the frees, compared between the two orders of one run, so the
// speed of the machine cancels out; freeing oldest first is the order that
// a walk of the connection's statements from the newest makes quadratic
// (fifty times the other at the limit).  Through a Driver Manager the
// frees would mostly measure the Driver Manager's own handle lists.
TEST_P(DirectSession, FreeingStatementsUpToTheHandleLimitCostsTheSameInEitherOrder)
{
    // Reads the CPU time of the calling thread alone, so time spent waiting or given to other
    // processes does not count.
    const auto cpuSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    // Allocates until the driver refuses, so the limit is found and not assumed. The refusal must
    // be HY014 on the connection, and the handle of the failed call is not put in the list.
    const auto allocateAll = [&] {
        std::vector<SQLHSTMT> made;
        for (;;) {
            SQLHSTMT s = nullptr;
            const SQLRETURN rc = d->allocHandle(SQL_HANDLE_STMT, dbc, &s);
            if (rc != SQL_SUCCESS) {
                EXPECT_EQ(rc, SQL_ERROR);
                EXPECT_EQ(d->GetDiag(SQL_HANDLE_DBC, dbc).state, "HY014");
                break;
            }
            made.push_back(s);
        }
        return made;
    };
    // Takes its own copy of the list so that it can reverse it. The reversal is done before the
    // clock is read and is not part of the measured cost, while the assertion in the loop weighs
    // the same on both orders.
    const auto freeAll = [&](std::vector<SQLHSTMT> made, bool oldestFirst) {
        if (!oldestFirst)
            std::reverse(made.begin(), made.end());
        const double start = cpuSeconds();
        for (SQLHSTMT s : made)
            EXPECT_EQ(d->freeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
        return cpuSeconds() - start;
    };
    // Each order twice, the faster run of each counted: a run that the
    // machine's other work slowed down does not decide.
    double oldestFirst = 1e9, newestFirst = 1e9;
    size_t count = 0;
    // A failure ends the rounds, since allocating up to the limit again would only repeat it.
    for (int round = 0; round < 2 && !HasFailure(); ++round) {
        for (const bool oldest : {true, false}) {
            std::vector<SQLHSTMT> made = allocateAll();
            // With few statements a quadratic free would be too quick to stand out, so the
            // comparison needs a high limit.
            ASSERT_GT(made.size(), 10000u);
            // From the second pass on the limit must be reached at the same number. A free that
            // kept something back would lower it.
            EXPECT_TRUE(count == 0 || made.size() == count) << "every statement's handles were given back";
            count = made.size();
            double &best = oldest ? oldestFirst : newestFirst;
            best = std::min(best, freeAll(std::move(made), oldest));
        }
    }
    // The factor and the fixed 0.05 seconds leave room for noise in short runs. If newest first
    // takes 0.02 seconds, oldest first may take up to 0.11, while fifty times as much would be a
    // full second.
    EXPECT_LT(oldestFirst, 3 * newestFirst + 0.05)
        << count << " statements freed oldest first in " << oldestFirst << " s, newest first in " << newestFirst
        << " s";
}

// Checks exports that need no open connection. The setup key must differ between the two drivers,
// so that each is configured under its own entry.
TEST_P(Direct, SetupAndXaExportsAnswerWithoutAConnection)
{
    auto setupRegistry = d->lib.fn<int (*)(char *, int)>("GetSetupRegistry");
    ASSERT_NE(setupRegistry, nullptr);
    char key[512];
    EXPECT_EQ(setupRegistry(key, sizeof key), 1);
    EXPECT_EQ(std::string(key), GetParam()
                                    ? "SOFTWARE\\Vornalex Software\\Vornalex Nimb for Ingres 10 (Unicode)"
                                    : "SOFTWARE\\Vornalex Software\\Vornalex Nimb for Ingres 10");

    auto xaSwitch = d->lib.fn<void *(*)()>("vnx_xa_switch");
    auto xaEnv = d->lib.fn<SQLRETURN (*)(SQLHENV *)>("SQLGetXaEnv");
    auto xaConnect = d->lib.fn<SQLRETURN (*)(SQLHDBC *)>("SQLGetXaConnect");
    // Fatal, because the pointers are called just below.
    ASSERT_TRUE(xaSwitch && xaEnv && xaConnect);
    EXPECT_NE(xaSwitch(), nullptr);
    // The handles start as values other than null, so finding null afterwards proves that a
    // failing call clears its output. A null output pointer must be answered with an error too.
    SQLHENV env = reinterpret_cast<SQLHENV>(1);
    EXPECT_EQ(xaEnv(&env), SQL_ERROR);
    EXPECT_EQ(env, nullptr);
    EXPECT_EQ(xaEnv(nullptr), SQL_ERROR);
    SQLHDBC dbc = reinterpret_cast<SQLHDBC>(1);
    EXPECT_EQ(xaConnect(&dbc), SQL_ERROR);
    EXPECT_EQ(dbc, nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, Direct, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Unicode" : "Ansi"; });
// Tests belong to the fixture they name, so deriving from Direct does not give DirectSession its
// parameters. Without its own line these tests would not run.
INSTANTIATE_TEST_SUITE_P(BothDrivers, DirectSession, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Unicode" : "Ansi"; });

}  // namespace
