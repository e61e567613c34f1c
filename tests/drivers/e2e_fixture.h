// Shared fixture of the end-to-end suites: both drivers through the unixODBC
// Driver Manager against the private server, the Unicode driver through the
// wide functions and SQL_C_WCHAR text, the ANSI driver through the narrow
// functions and SQL_C_CHAR text.  Each test makes its own tables under names
// of its own and drops them when it ends.
#pragma once

#include "harness/odbc_config.h"
#include "harness/server_env.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace e2e {

// UTF-8 <-> UTF-16 for the wide entry points (surrogate pairs included).
inline std::u16string Utf16(const std::string &s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else {
            cp = c & 0x07;
            n = 4;
        }
        for (size_t k = 1; k < n && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

inline std::string Utf8(const SQLWCHAR *w, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = w[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// The ANSI driver's text is the process code page, Windows-1252.
inline constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// UTF-8 as Windows-1252 ('?' for what the page lacks).
inline std::string ToCp1252(const std::string &utf8)
{
    std::string out;
    for (char16_t u : Utf16(utf8)) {
        char c = '?';
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            c = static_cast<char>(u);
        } else {
            for (int i = 0; i < 32; ++i)
                if (kCp1252High[i] == u)
                    c = static_cast<char>(0x80 + i);
        }
        out += c;
    }
    return out;
}

inline std::string FromCp1252(const std::string &bytes)
{
    std::u16string w;
    for (char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        w += b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
    }
    return Utf8(reinterpret_cast<const SQLWCHAR *>(w.data()), w.size());
}

// All diagnostic records of a handle as "STATE message" lines.
inline std::string Diag(bool unicode, SQLSMALLINT type, SQLHANDLE h)
{
    std::string out;
    for (SQLSMALLINT rec = 1; rec < 10; ++rec) {
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (unicode) {
            SQLWCHAR state[6] = {}, message[1024] = {};
            if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, h, rec, state, &native, message, 1024, &length)))
                break;
            out += Utf8(state, 5) + " " + Utf8(message, std::char_traits<char16_t>::length(
                                                         reinterpret_cast<char16_t *>(message))) + "\n";
        } else {
            SQLCHAR state[6] = {}, message[1024] = {};
            if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, rec, state, &native, message, sizeof message, &length)))
                break;
            out += std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(message) + "\n";
        }
    }
    return out;
}

// The first record's SQLSTATE, or "" without one.
inline std::string State(bool unicode, SQLSMALLINT type, SQLHANDLE h)
{
    const std::string d = Diag(unicode, type, h);
    return d.size() >= 5 ? d.substr(0, 5) : "";
}

// One connection to the test database through the data source of a driver.
class Connection {
public:
    explicit Connection(bool unicode) : unicode_(unicode) {}
    ~Connection() { Close(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    SQLRETURN Open()
    {
        if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS)
            return SQL_ERROR;
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS)
            return SQL_ERROR;
        const std::string dsn = unicode_ ? vnxtest::kUnicodeDsn : vnxtest::kAnsiDsn;
        SQLRETURN rc;
        if (unicode_) {
            std::u16string d = Utf16(dsn);
            rc = SQLConnectW(dbc, reinterpret_cast<SQLWCHAR *>(d.data()), SQL_NTS, nullptr, 0, nullptr, 0);
        } else {
            std::string d = dsn;
            rc = SQLConnect(dbc, reinterpret_cast<SQLCHAR *>(d.data()), SQL_NTS, nullptr, 0, nullptr, 0);
        }
        connected_ = SQL_SUCCEEDED(rc);
        return rc;
    }

    void Close()
    {
        if (connected_) {
            SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
            EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << Diag(unicode_, SQL_HANDLE_DBC, dbc);
            connected_ = false;
        }
        if (dbc)
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
        dbc = env = nullptr;
    }

    SQLRETURN SetAutocommit(bool on)
    {
        return SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                 reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    }

    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;

private:
    bool unicode_;
    bool connected_ = false;
};

// A text value in the form of the driver's text C type, kept for a binding.
struct TextValue {
    std::vector<char> bytes;  // with a terminator
    SQLLEN length = 0;        // octets without the terminator
};

class E2eBase {
public:
    explicit E2eBase(bool unicode) : unicode_(unicode), conn_(unicode) {}

    void Open()
    {
        vnxtest::ApplyServerEnvironment();
        vnxtest::OdbcConfig::instance();
        const SQLRETURN rc = conn_.Open();
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diag(SQL_HANDLE_DBC, conn_.dbc);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &stmt_), SQL_SUCCESS);
    }

    void Close()
    {
        if (stmt_)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        stmt_ = nullptr;
        if (conn_.dbc && !tables_.empty()) {
            SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK);
            conn_.SetAutocommit(true);
            SQLHSTMT s = nullptr;
            if (SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &s) == SQL_SUCCESS) {
                for (const auto &t : tables_)
                    EXPECT_TRUE(SQL_SUCCEEDED(Exec(s, "DROP TABLE " + t))) << t << ": " << Diag(SQL_HANDLE_STMT, s);
                SQLFreeHandle(SQL_HANDLE_STMT, s);
            }
        }
        tables_.clear();
        conn_.Close();
    }

    bool W() const { return unicode_; }
    SQLSMALLINT TextCType() const { return unicode_ ? SQL_C_WCHAR : SQL_C_CHAR; }
    // Octets of one character of the text C type.
    size_t CharSize() const { return unicode_ ? sizeof(SQLWCHAR) : 1; }

    std::string Diag(SQLSMALLINT type, SQLHANDLE h) const { return e2e::Diag(unicode_, type, h); }
    std::string StmtDiag(SQLHSTMT s = nullptr) const { return Diag(SQL_HANDLE_STMT, s ? s : stmt_); }
    std::string State(SQLSMALLINT type, SQLHANDLE h) const { return e2e::State(unicode_, type, h); }

    SQLRETURN Exec(SQLHSTMT s, const std::string &sql) const
    {
        if (unicode_) {
            std::u16string w = Utf16(sql);
            return SQLExecDirectW(s, reinterpret_cast<SQLWCHAR *>(w.data()), SQL_NTS);
        }
        std::string n = ToCp1252(sql);
        return SQLExecDirect(s, reinterpret_cast<SQLCHAR *>(n.data()), SQL_NTS);
    }
    SQLRETURN Prepare(SQLHSTMT s, const std::string &sql) const
    {
        if (unicode_) {
            std::u16string w = Utf16(sql);
            return SQLPrepareW(s, reinterpret_cast<SQLWCHAR *>(w.data()), SQL_NTS);
        }
        std::string n = ToCp1252(sql);
        return SQLPrepare(s, reinterpret_cast<SQLCHAR *>(n.data()), SQL_NTS);
    }
    // Runs a statement that must succeed, closing its cursor afterwards.
    void Must(const std::string &sql, SQLHSTMT s = nullptr)
    {
        s = s ? s : stmt_;
        const SQLRETURN rc = Exec(s, sql);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << "\n" << StmtDiag(s);
        SQLFreeStmt(s, SQL_CLOSE);
    }
    // Closes the cursor and forgets bindings and parameters of a statement.
    static void Reset(SQLHSTMT s)
    {
        SQLFreeStmt(s, SQL_CLOSE);
        SQLFreeStmt(s, SQL_UNBIND);
        SQLFreeStmt(s, SQL_RESET_PARAMS);
    }

    // Creates a table of a name unique to this process and test; dropped by Close.
    std::string NewTable(const std::string &columns)
    {
        static std::atomic<int> counter{0};
        const std::string name = "e2e_" + std::to_string(getpid()) + "_" + std::to_string(++counter) +
                                 (unicode_ ? "w" : "a");
        const SQLRETURN rc = Exec(stmt_, "CREATE TABLE " + name + " (" + columns + ")");
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << "CREATE TABLE " << name << " (" << columns << ")\n" << StmtDiag();
        SQLFreeStmt(stmt_, SQL_CLOSE);
        if (SQL_SUCCEEDED(rc))
            tables_.push_back(name);
        return name;
    }

    // Text (UTF-8 here) in the driver's text C type, terminated: UTF-16 for
    // the Unicode driver, Windows-1252 for the ANSI driver.
    TextValue Text(const std::string &utf8) const
    {
        TextValue v;
        if (unicode_) {
            const std::u16string w = Utf16(utf8);
            v.length = static_cast<SQLLEN>(w.size() * 2);
            v.bytes.resize(w.size() * 2 + 2, 0);
            std::memcpy(v.bytes.data(), w.data(), w.size() * 2);
        } else {
            const std::string narrow = ToCp1252(utf8);
            v.length = static_cast<SQLLEN>(narrow.size());
            v.bytes.assign(narrow.begin(), narrow.end());
            v.bytes.push_back(0);
        }
        return v;
    }
    // Text of a buffer in the driver's text C type, `octets` long.
    std::string FromText(const char *buffer, size_t octets) const
    {
        if (unicode_)
            return Utf8(reinterpret_cast<const SQLWCHAR *>(buffer), octets / 2);
        return FromCp1252(std::string(buffer, octets));
    }

    // One SQLGetData of a column as text into a buffer of `capacity` octets.
    struct Cell {
        SQLRETURN rc = SQL_ERROR;
        SQLLEN indicator = 0;
        std::string text;
        std::vector<unsigned char> bytes;
    };
    Cell GetText(SQLHSTMT s, SQLUSMALLINT column, size_t capacity = 1 << 16) const
    {
        Cell c;
        std::vector<char> buffer(capacity + 2, 0);
        c.rc = SQLGetData(s, column, TextCType(), buffer.data(), static_cast<SQLLEN>(capacity), &c.indicator);
        if (SQL_SUCCEEDED(c.rc) && c.indicator != SQL_NULL_DATA) {
            size_t n = c.indicator == SQL_NO_TOTAL || static_cast<size_t>(c.indicator) >= capacity
                           ? capacity - CharSize()
                           : static_cast<size_t>(c.indicator);
            c.text = FromText(buffer.data(), n);
        }
        return c;
    }
    // One SQLGetData into a C type that is not text; `bytes` holds what the
    // driver wrote (the indicator's count for binary, else `size`).
    static Cell GetNative(SQLHSTMT s, SQLUSMALLINT column, SQLSMALLINT cType, size_t size)
    {
        Cell c;
        std::vector<unsigned char> buffer(1 << 16, 0xA5);
        c.rc = SQLGetData(s, column, cType, buffer.data(), static_cast<SQLLEN>(buffer.size()), &c.indicator);
        if (SQL_SUCCEEDED(c.rc) && c.indicator != SQL_NULL_DATA) {
            size_t n = cType == SQL_C_BINARY ? static_cast<size_t>(c.indicator) : size;
            c.bytes.assign(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(std::min(n, buffer.size())));
        }
        return c;
    }

    // count(*) of a table seen through a statement of the given connection.
    long Count(SQLHDBC dbc, const std::string &table, const std::string &where = "") const
    {
        SQLHSTMT s = nullptr;
        if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s) != SQL_SUCCESS)
            return -1;
        long n = -1;
        const SQLRETURN rc = Exec(s, "SELECT count(*) FROM " + table + (where.empty() ? "" : " WHERE " + where));
        if (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLFetch(s))) {
            SQLINTEGER v = -1;
            SQLLEN ind = 0;
            if (SQL_SUCCEEDED(SQLGetData(s, 1, SQL_C_SLONG, &v, 0, &ind)))
                n = v;
        } else {
            ADD_FAILURE() << "count of " << table << ": " << StmtDiag(s);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        return n;
    }

protected:
    bool unicode_;
    Connection conn_;
    SQLHSTMT stmt_ = nullptr;
    std::vector<std::string> tables_;
};

// A test parameterised over the driver: true = Unicode driver, false = ANSI.
class E2eTest : public ::testing::TestWithParam<bool>, public E2eBase {
public:
    E2eTest() : E2eBase(GetParam()) {}
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }
};

inline std::string DriverName(const ::testing::TestParamInfo<bool> &info)
{
    return info.param ? "Unicode" : "Ansi";
}

}  // namespace e2e
