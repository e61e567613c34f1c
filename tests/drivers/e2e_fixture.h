// Shared fixture of the end-to-end suites: both drivers through the unixODBC
// Driver Manager against the private server, the Unicode driver through the
// wide functions and SQL_C_WCHAR text, the ANSI driver through the narrow
// functions and SQL_C_CHAR text.  Each test makes its own tables under names
// of its own and drops them when it ends.
#pragma once

#include "harness/dm_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

using vnxtest::FromNarrow;
using vnxtest::ToNarrow;
using vnxtest::Utf16;
using vnxtest::Utf8;

// One connection to the test database through the data source of a driver,
// with no statement of its own; closing it expects a clean disconnect.
class Connection : public vnxtest::DmSession {
public:
    using DmSession::DmSession;
    ~Connection() { Close(); }

    SQLRETURN Open()
    {
        if (Allocate() != SQL_SUCCESS)
            return SQL_ERROR;
        return Connect();
    }
    void Close() { DmSession::Close(true); }

    SQLRETURN SetAutocommit(bool on)
    {
        return SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                 reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    }
};

// The bytes of a value of a fixed-size C type, as the driver writes it.
using Bytes = std::vector<unsigned char>;

template <class T>
Bytes Native(const T &v)
{
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

inline SQL_DATE_STRUCT Date(SQLSMALLINT y, SQLUSMALLINT m, SQLUSMALLINT d)
{
    SQL_DATE_STRUCT v{};
    v.year = y;
    v.month = m;
    v.day = d;
    return v;
}
inline SQL_TIME_STRUCT Time(SQLUSMALLINT h, SQLUSMALLINT m, SQLUSMALLINT s)
{
    SQL_TIME_STRUCT v{};
    v.hour = h;
    v.minute = m;
    v.second = s;
    return v;
}
inline SQL_TIMESTAMP_STRUCT Stamp(SQLSMALLINT y, SQLUSMALLINT mo, SQLUSMALLINT d, SQLUSMALLINT h,
                                  SQLUSMALLINT mi, SQLUSMALLINT s, SQLUINTEGER fraction)
{
    SQL_TIMESTAMP_STRUCT v{};
    v.year = y;
    v.month = mo;
    v.day = d;
    v.hour = h;
    v.minute = mi;
    v.second = s;
    v.fraction = fraction;
    return v;
}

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

    std::string Diag(SQLSMALLINT type, SQLHANDLE h) const { return vnxtest::DmDiag(unicode_, type, h); }
    std::string StmtDiag(SQLHSTMT s = nullptr) const { return Diag(SQL_HANDLE_STMT, s ? s : stmt_); }
    std::string State(SQLSMALLINT type, SQLHANDLE h) const { return vnxtest::DmState(unicode_, type, h); }

    // Statement text in the driver's form; the ANSI driver gets the narrow
    // text of the locale (Windows-1252 in the C locale).
    SQLRETURN Exec(SQLHSTMT s, const std::string &sql) const
    {
        return vnxtest::DmExecDirect(unicode_, s, unicode_ ? sql : ToNarrow(sql));
    }
    SQLRETURN Prepare(SQLHSTMT s, const std::string &sql) const
    {
        return vnxtest::DmPrepare(unicode_, s, unicode_ ? sql : ToNarrow(sql));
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
    // the Unicode driver, the locale's narrow text for the ANSI driver.
    TextValue Text(const std::string &utf8) const
    {
        TextValue v;
        if (unicode_) {
            const std::u16string w = Utf16(utf8);
            v.length = static_cast<SQLLEN>(w.size() * 2);
            v.bytes.resize(w.size() * 2 + 2, 0);
            std::memcpy(v.bytes.data(), w.data(), w.size() * 2);
        } else {
            const std::string narrow = ToNarrow(utf8);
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
        return FromNarrow(std::string(buffer, octets));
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

// The text with each two-character mark replaced by its name ("$T" and the
// like: the tables a test made under names of their own).
inline std::string ExpandMarks(std::string sql,
                               std::initializer_list<std::pair<const char *, std::string>> names)
{
    for (const auto &[mark, name] : names)
        for (size_t at; (at = sql.find(mark)) != std::string::npos;)
            sql.replace(at, 2, name);
    return sql;
}

// A new statement of the connection with its cursor type and concurrency set.
inline SQLHSTMT CursorStatement(SQLHDBC dbc, SQLULEN type, SQLULEN concurrency)
{
    SQLHSTMT s = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s), SQL_SUCCESS);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0)));
    EXPECT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(concurrency), 0)));
    return s;
}

inline std::string DriverName(const ::testing::TestParamInfo<bool> &info)
{
    return info.param ? "Unicode" : "Ansi";
}

}  // namespace e2e
