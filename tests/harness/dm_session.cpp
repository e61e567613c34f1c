/*
 * Runs a test's ODBC calls through the Driver Manager, taking the wide or the narrow entry point
 * according to a flag. DmSession brings its handles up in the order environment, connection,
 * statement, and Close takes them down in reverse, going by the handles and `connected` to know
 * what there is to undo. The statement and connect helpers share WithText, which makes a writable
 * copy of the text in the driver's form and hands it to the matching lambda.
 */
#include "harness/dm_session.h"

#include "harness/odbc_config.h"
#include "harness/server_env.h"

#include <gtest/gtest.h>

namespace vnxtest {

const char *DsnFor(bool unicode) { return unicode ? kUnicodeDsn : kAnsiDsn; }

std::string DmDiag(bool unicode, SQLSMALLINT type, SQLHANDLE h)
{
    std::string out;
    // Reads at most nine records and stops at the first number that has none.
    for (SQLSMALLINT rec = 1; rec < 10; ++rec) {
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (unicode) {
            // The wide call counts its buffer in characters, hence 1024 and not sizeof, which
            // would give 2048.
            SQLWCHAR state[6] = {}, message[1024] = {};
            if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, h, rec, state, &native, message, 1024, &length)))
                break;
            out += Utf8(state) + " " + Utf8(message) + "\n";
        } else {
            SQLCHAR state[6] = {}, message[1024] = {};
            if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, rec, state, &native, message, sizeof message, &length)))
                break;
            out += std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(message) + "\n";
        }
    }
    return out;
}

std::string DmState(bool unicode, SQLSMALLINT type, SQLHANDLE h)
{
    if (unicode) {
        SQLWCHAR state[6] = {};
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, h, 1, state, nullptr, nullptr, 0, nullptr)))
            return "";
        return Utf8(state);
    }
    SQLCHAR state[6] = {};
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, nullptr, nullptr, 0, nullptr)))
        return "";
    return reinterpret_cast<char *>(state);
}

namespace {

// Calls the wide or the narrow form of a function with one text argument.
template <typename Wide, typename Narrow>
SQLRETURN WithText(bool unicode, const std::string &text, Wide wide, Narrow narrow)
{
    if (unicode) {
        // The ODBC functions take non-const text, so they get a local copy that lives until the
        // call returns. The callers pass SQL_NTS, so the text ends at its first NUL.
        std::u16string w = Utf16(text);
        return wide(reinterpret_cast<SQLWCHAR *>(w.data()));
    }
    std::string n = text;
    return narrow(reinterpret_cast<SQLCHAR *>(n.data()));
}

}  // namespace

SQLRETURN DmExecDirect(bool unicode, SQLHSTMT stmt, const std::string &sql)
{
    return WithText(
        unicode, sql, [&](SQLWCHAR *w) { return SQLExecDirectW(stmt, w, SQL_NTS); },
        [&](SQLCHAR *n) { return SQLExecDirect(stmt, n, SQL_NTS); });
}

SQLRETURN DmPrepare(bool unicode, SQLHSTMT stmt, const std::string &sql)
{
    return WithText(
        unicode, sql, [&](SQLWCHAR *w) { return SQLPrepareW(stmt, w, SQL_NTS); },
        [&](SQLCHAR *n) { return SQLPrepare(stmt, n, SQL_NTS); });
}

SQLRETURN DmConnect(bool unicode, SQLHDBC dbc, const std::string &dsn)
{
    return WithText(
        unicode, dsn, [&](SQLWCHAR *w) { return SQLConnectW(dbc, w, SQL_NTS, nullptr, 0, nullptr, 0); },
        [&](SQLCHAR *n) { return SQLConnect(dbc, n, SQL_NTS, nullptr, 0, nullptr, 0); });
}

SQLRETURN DmSession::Allocate()
{
    ApplyServerEnvironment();
    OdbcConfig::instance();
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS)
        return SQL_ERROR;
    // ODBC wants the version declared before a connection is allocated. The number itself travels
    // in the pointer argument. When a step fails, the handles already made stay in the members for
    // Close to free.
    if (SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(odbcVersion)), 0) != SQL_SUCCESS)
        return SQL_ERROR;
    if (SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS)
        return SQL_ERROR;
    return SQL_SUCCESS;
}

SQLRETURN DmSession::Connect(const std::string &dsn)
{
    const SQLRETURN rc = DmConnect(unicode_, dbc, dsn.empty() ? DsnFor(unicode_) : dsn);
    // SQL_SUCCESS_WITH_INFO counts as connected too, so Close will disconnect.
    connected = SQL_SUCCEEDED(rc);
    return rc;
}

SQLRETURN DmSession::Open(const std::string &dsn)
{
    if (Allocate() != SQL_SUCCESS)
        return SQL_ERROR;
    const SQLRETURN rc = Connect(dsn);
    if (!SQL_SUCCEEDED(rc))
        return rc;
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS)
        return SQL_ERROR;
    return rc;
}

void DmSession::Close(bool check)
{
    // Skipping what is null or not connected lets a test call Close with `check` and the
    // destructor call it again without effect.
    if (stmt) {
        const SQLRETURN rc = SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (check) {
            EXPECT_EQ(rc, SQL_SUCCESS) << "freeing the statement";
        }
    }
    stmt = nullptr;
    if (connected) {
        // Disconnecting fails while a transaction is open, so it is ended first; the rollback's
        // own result is not checked.
        SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
        const SQLRETURN rc = SQLDisconnect(dbc);
        if (check) {
            EXPECT_EQ(rc, SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, dbc);
        }
        connected = false;
    }
    if (dbc) {
        const SQLRETURN rc = SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (check) {
            EXPECT_EQ(rc, SQL_SUCCESS) << "freeing the connection";
        }
    }
    if (env) {
        const SQLRETURN rc = SQLFreeHandle(SQL_HANDLE_ENV, env);
        if (check) {
            EXPECT_EQ(rc, SQL_SUCCESS) << "freeing the environment";
        }
    }
    dbc = nullptr;
    env = nullptr;
}

}  // namespace vnxtest
