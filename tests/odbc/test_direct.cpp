// Both drivers called directly, with no Driver Manager in between: what a
// Driver Manager would otherwise answer itself (bad handles, the version
// rule, sequence errors, lengths) and the diagnostics of failing calls.
#include "harness/driver_lib.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using vnxtest::DriverLib;

// Loads the Unicode and the ANSI driver library and calls their exports through function pointers,
// so that return codes, handles and diagnostics come straight from the driver. Driver resolves the
// exports and hides the difference in character form: Connect widens its arguments where needed,
// and GetDiag brings a record back as narrow text in a Diag. The Direct fixture builds one Driver
// per test, and each test runs once per form. The libraries behind it stay loaded for the whole
// process, so tests share driver state and free the environments they allocate.
struct Diag {
    SQLRETURN rc;
    std::string state;
    std::string message;
    SQLSMALLINT length;
};

// The exports a test calls, in the driver's own character form.
class Driver {
public:
    // Looks up both character forms whichever driver is loaded; the pointer of the form a driver
    // lacks is null, which the export test relies on. Taking the types with decltype does not call
    // or link the ODBC functions.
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

    SQLHENV Env(intptr_t version)
    {
        // The caller owns the environment and has to free it. The version travels as an integer
        // inside the pointer argument, as ODBC defines for this attribute.
        SQLHENV env = nullptr;
        EXPECT_EQ(allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        EXPECT_EQ(setEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(version), 0),
                  SQL_SUCCESS);
        return env;
    }

    // Record `rec` in the driver's form, converted to narrow text.
    Diag GetDiag(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec = 1, SQLSMALLINT size = 256)
    {
        Diag d{};
        if (unicode) {
            SQLWCHAR state[6] = {};
            // At least one character is allocated so that data() has room even for size 0, while
            // the driver is still told the caller's own size. That size counts characters, not
            // bytes.
            std::u16string msg(static_cast<size_t>(size > 0 ? size : 1), u'\0');
            d.rc = getDiagRecW(type, h, rec, state, nullptr,
                               reinterpret_cast<SQLWCHAR *>(msg.data()), size, &d.length);
            for (int i = 0; i < 5 && state[i]; ++i)
                d.state += static_cast<char>(state[i]);
            // Going through c_str() stops at the first terminator, so the unused tail of the
            // buffer does not end up in the message. The narrowing cast suits ASCII text only.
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

    SQLRETURN Connect(SQLHDBC dbc, const char *dsn, const char *pwd)
    {
        if (!unicode) {
            // Copies are needed because the ODBC prototypes take non-const text. The user name is
            // passed as null with length 0 in both forms.
            std::string d = dsn, p = pwd;
            return connectA(dbc, reinterpret_cast<SQLCHAR *>(d.data()), SQL_NTS, nullptr, 0,
                            reinterpret_cast<SQLCHAR *>(p.data()), SQL_NTS);
        }
        // Widens char by char, which is correct for ASCII arguments only.
        std::u16string d(dsn, dsn + strlen(dsn)), p(pwd, pwd + strlen(pwd));
        return connectW(dbc, reinterpret_cast<SQLWCHAR *>(d.data()), SQL_NTS, nullptr, 0,
                        reinterpret_cast<SQLWCHAR *>(p.data()), SQL_NTS);
    }

    bool unicode;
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
        // The first call loads both libraries, even if only one form is used, and later calls
        // return the same objects. State inside a driver thus outlives a single test.
        static DriverLib w(true), a(false);
        return unicode ? w : a;
    }
};

class Direct : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        d = std::make_unique<Driver>(GetParam());
        // A fatal failure in SetUp keeps the test body from running, so no test calls through
        // pointers of a library that did not load.
        ASSERT_TRUE(d->lib.loaded()) << d->lib.error();
    }
    std::unique_ptr<Driver> d;
};

TEST_P(Direct, ExportsOfItsOwnFormOnly)
{
    // The parameter is true for Unicode: that driver must lack SQLConnect and have SQLConnectW,
    // and the ANSI driver the reverse.
    EXPECT_EQ(d->connectA == nullptr, GetParam());
    EXPECT_EQ(d->connectW == nullptr, !GetParam());
}

TEST_P(Direct, BadAndFreedHandlesAreInvalid)
{
    SQLHDBC dbc = nullptr;
    EXPECT_EQ(d->allocHandle(SQL_HANDLE_DBC, SQL_NULL_HANDLE, &dbc), SQL_INVALID_HANDLE);
    // A non-null value that was not handed out by the driver has to be rejected like a null one.
    EXPECT_EQ(d->allocHandle(SQL_HANDLE_DBC, reinterpret_cast<SQLHANDLE>(0x12345), &dbc),
              SQL_INVALID_HANDLE);
    EXPECT_EQ(d->freeHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE), SQL_INVALID_HANDLE);
    EXPECT_EQ(d->cancel(SQL_NULL_HANDLE), SQL_INVALID_HANDLE);
    EXPECT_EQ(d->GetDiag(SQL_HANDLE_ENV, SQL_NULL_HANDLE).rc, SQL_INVALID_HANDLE);

    SQLHENV env = d->Env(SQL_OV_ODBC3);
    ASSERT_EQ(d->allocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    // A live handle offered under the wrong type, or under a type number beyond the last one, must
    // be refused and left intact; the correct free that follows would fail otherwise.
    EXPECT_EQ(d->freeHandle(SQL_HANDLE_STMT, dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(d->freeHandle(SQL_HANDLE_ENV, dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(d->freeHandle(SQL_HANDLE_DESC + 1, dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(d->freeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    // From here on the value is stale, and both a second free and another call have to notice.
    EXPECT_EQ(d->freeHandle(SQL_HANDLE_DBC, dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(d->disconnect(dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(d->freeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    EXPECT_EQ(d->getEnvAttr(env, SQL_ATTR_ODBC_VERSION, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
}

TEST_P(Direct, FreedHandleValuesAreReused)
{
    SQLHENV first = d->Env(SQL_OV_ODBC3);
    SQLHDBC a = nullptr, b = nullptr;
    ASSERT_EQ(d->allocHandle(SQL_HANDLE_DBC, first, &a), SQL_SUCCESS);
    ASSERT_EQ(d->freeHandle(SQL_HANDLE_DBC, a), SQL_SUCCESS);
    ASSERT_EQ(d->allocHandle(SQL_HANDLE_DBC, first, &b), SQL_SUCCESS);
    // Holds because no other connection is allocated or freed between the two; an extra allocation
    // in between could change which value comes back.
    EXPECT_EQ(a, b);
    // The connection is deliberately still allocated, to show that freeing the environment takes
    // it along.
    ASSERT_EQ(d->freeHandle(SQL_HANDLE_ENV, first), SQL_SUCCESS);
    SQLHENV second = d->Env(SQL_OV_ODBC3);
    // The environment value is live again, yet the old connection must not come back to life with
    // it.
    EXPECT_EQ(second, first);
    // The connection went with its environment.
    EXPECT_EQ(d->disconnect(b), SQL_INVALID_HANDLE);
    d->freeHandle(SQL_HANDLE_ENV, second);
}

TEST_P(Direct, OdbcVersionRule)
{
    SQLHENV v2 = nullptr, v3 = nullptr;
    SQLINTEGER version = 0;
    ASSERT_EQ(d->allocEnv(&v2), SQL_SUCCESS);
    ASSERT_EQ(d->allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &v3), SQL_SUCCESS);
    // The older allocation call gives an ODBC 2 environment and SQLAllocHandle an ODBC 3 one,
    // before any version is set.
    d->getEnvAttr(v2, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr);
    EXPECT_EQ(version, 2);
    d->getEnvAttr(v3, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr);
    EXPECT_EQ(version, 3);
    // A version of 4 is accepted without an error, but the environment goes on reporting 3.
    EXPECT_EQ(d->setEnvAttr(v3, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(4), 0), SQL_SUCCESS);
    d->getEnvAttr(v3, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr);
    EXPECT_EQ(version, 3);

    // The version decides the form of the SQLSTATEs.
    for (SQLHENV env : {v2, v3}) {
        // A null output pointer is a convenient error, as it needs no connection: the same mistake
        // reads S1009 under version 2 and HY009 under version 3.
        EXPECT_EQ(d->allocConnect(env, nullptr), SQL_ERROR);
        EXPECT_EQ(d->GetDiag(SQL_HANDLE_ENV, env).state, env == v2 ? "S1009" : "HY009");
    }
    d->freeEnv(v2);
    d->freeEnv(v3);
}

TEST_P(Direct, DiagnosticsOfAFailingCall)
{
    SQLHENV env = d->Env(SQL_OV_ODBC3);
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(d->allocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);

    // No data source "vnx_no_such_dsn": the connect fails in the driver.
    EXPECT_EQ(d->Connect(dbc, "vnx_no_such_dsn", "pw"), SQL_ERROR);
    Diag diag = d->GetDiag(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(diag.rc, SQL_SUCCESS);
    EXPECT_EQ(diag.state.size(), 5u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(diag.message.rfind("[Vornalex][ODBC]", 0), 0u) << diag.message;
    // The length counts characters without the terminator in both forms, so it can be compared
    // with the narrowed text.
    EXPECT_EQ(diag.length, static_cast<SQLSMALLINT>(diag.message.size()));
    SQLINTEGER records = 0;
    // Record 0 is the header, which holds the number of records. The choice by parameter is needed
    // because the other pointer is null.
    EXPECT_EQ(GetParam() ? d->getDiagFieldW(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER, &records, 0, nullptr)
                         : d->getDiagFieldA(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER, &records, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_GE(records, 1);
    // One past the last record is the end of the list, not an error.
    EXPECT_EQ(d->GetDiag(SQL_HANDLE_DBC, dbc, static_cast<SQLSMALLINT>(records + 1)).rc, SQL_NO_DATA);

    // A non-null start value shows that the failing call clears the output handle itself.
    SQLHSTMT stmt = reinterpret_cast<SQLHSTMT>(0x99);
    EXPECT_EQ(d->allocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_ERROR);
    EXPECT_EQ(stmt, nullptr);
    EXPECT_EQ(d->GetDiag(SQL_HANDLE_DBC, dbc).state, "08003");

    EXPECT_EQ(d->disconnect(dbc), SQL_ERROR);
    // Ten characters leave nine for text plus the terminator. The length still reports the whole
    // message, 24 characters of prefix and 19 of text, 43 in all.
    Diag cut = d->GetDiag(SQL_HANDLE_DBC, dbc, 1, 10);
    EXPECT_EQ(cut.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(cut.message, "[Vornalex");
    EXPECT_EQ(cut.length, static_cast<SQLSMALLINT>(std::string("[Vornalex][ODBC][Driver]Connection not open").size()));

    SQLINTEGER number = 0;
    EXPECT_EQ(GetParam() ? d->getDiagFieldW(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER, &number, 0, nullptr)
                         : d->getDiagFieldA(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER, &number, 0, nullptr),
              SQL_SUCCESS);
    // Exactly one record: those of the failed connect and the failed statement allocation were
    // dropped when the disconnect posted its own, while reading diagnostics in between added none.
    EXPECT_EQ(number, 1);
    // Also releases the connection, which was not freed separately.
    d->freeHandle(SQL_HANDLE_ENV, env);
}

TEST_P(Direct, SetupAndXaExportsAnswerWithoutAConnection)
{
    // These exports are not declared in the ODBC headers, so their signatures are spelled out by
    // hand here and below. The compiler cannot check them against the driver; a change there must
    // be repeated here.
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
    ASSERT_TRUE(xaSwitch && xaEnv && xaConnect);
    EXPECT_EQ(xaSwitch(), nullptr);
    // A start value other than null proves that the call resets the handle when it fails; a null
    // output pointer must give the same error code.
    SQLHENV env = reinterpret_cast<SQLHENV>(1);
    EXPECT_EQ(xaEnv(&env), SQL_ERROR);
    EXPECT_EQ(env, nullptr);
    EXPECT_EQ(xaEnv(nullptr), SQL_ERROR);
    SQLHDBC dbc = reinterpret_cast<SQLHDBC>(1);
    EXPECT_EQ(xaConnect(&dbc), SQL_ERROR);
    EXPECT_EQ(dbc, nullptr);
}

// The generator turns the parameter into the last part of the test name, such as
// BothDrivers/Direct.OdbcVersionRule/Unicode.
INSTANTIATE_TEST_SUITE_P(BothDrivers, Direct, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Unicode" : "Ansi"; });

}  // namespace
