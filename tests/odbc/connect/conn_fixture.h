// Fixture of the connection tests: connections made through the exported
// functions of the build's own character form over the fake operation
// table, the private ODBC configuration for data sources, and helpers that
// give text back in UTF-8 whatever the form.
#pragma once

#include "odbc/core_fixture.h"
#include "harness/odbc_config.h"
#include "odbc/connect/conn.h"

#include <dlfcn.h>
#include <sqlucode.h>

#include <cstdlib>
#include <string>

namespace vnxtest {

// The character form the test binary was linked with.
inline constexpr bool kWide = VNX_UNICODE != 0;

inline std::u16string U16(const std::string &s)
{
    // Test texts are ASCII or Latin-1 (one byte, one character).
    std::u16string w;
    for (unsigned char c : s)
        w += static_cast<char16_t>(c);
    return w;
}

inline std::string Narrow(const std::u16string &w)
{
    std::string s;
    for (char16_t c : w)
        s += static_cast<char>(c);
    return s;
}

// unixODBC's installer library keeps the values it has read in a cache
// that only its own writes clear.  After the test configuration is
// rewritten, a write to a scratch file of the configuration directory
// clears it, so that the driver reads the new values.
inline void FlushInstallerCache()
{
    void *lib = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (!lib)
        return;  // not loaded yet: nothing has been read
    using WriteFn = int (*)(const char *, const char *, const char *, const char *);
    if (auto write = reinterpret_cast<WriteFn>(dlsym(lib, "SQLWritePrivateProfileString"))) {
        const std::string scratch = OdbcConfig::instance().directory() + "/flush.ini";
        write("flush", nullptr, nullptr, scratch.c_str());
    }
    dlclose(lib);
}

// Adds or replaces a data source of the test configuration and makes the
// driver see it.
inline void SetDataSource(const DataSource &ds)
{
    OdbcConfig::instance().addDataSource(ds);
    FlushInstallerCache();
}

struct ConnectOut {
    SQLRETURN rc = 0;
    std::string text;
    SQLSMALLINT length = -1;
};

class ConnTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        SetDataSource({"Default", kAnsiDriverName, {}});
        ConnSetOpTableSource(&FakeSource);
        unsetenv("VNX_DIALOG_SCRIPT");
        unsetenv("VNX_DIALOG_LOG");
        fake().setInfo(kInfoCapabilities, 0x359F);
    }
    void TearDown() override
    {
        unsetenv("VNX_DIALOG_SCRIPT");
        unsetenv("VNX_DIALOG_LOG");
        CoreTest::TearDown();
        ConnSetOpTableSource(nullptr);
    }

    static uint32_t FakeSource(OpTableRef &ref)
    {
        ref = FakeOpTable::instance().ref();
        return 0;
    }
    static FakeOpTable &fake() { return FakeOpTable::instance(); }

    // SQLDriverConnect in the build's form; `outChars` 0 passes no buffer.
    ConnectOut DriverConnect(SQLHDBC dbc, const std::string &in, SQLSMALLINT outChars = 1024,
                             SQLUSMALLINT mode = SQL_DRIVER_NOPROMPT, bool nullInput = false,
                             SQLHWND window = nullptr)
    {
        ConnectOut o;
        if (kWide) {
            std::u16string win = U16(in), out(outChars > 0 ? outChars : 1, u'\0');
            o.rc = SQLDriverConnectW(dbc, window,
                                     nullInput ? nullptr : reinterpret_cast<SQLWCHAR *>(win.data()),
                                     SQL_NTS,
                                     outChars > 0 ? reinterpret_cast<SQLWCHAR *>(out.data()) : nullptr,
                                     outChars, &o.length, mode);
            o.text = Narrow(std::u16string(out.c_str()));
        } else {
            std::string nin = in, out(outChars > 0 ? outChars : 1, '\0');
            o.rc = SQLDriverConnect(dbc, window,
                                    nullInput ? nullptr : reinterpret_cast<SQLCHAR *>(nin.data()),
                                    SQL_NTS,
                                    outChars > 0 ? reinterpret_cast<SQLCHAR *>(out.data()) : nullptr,
                                    outChars, &o.length, mode);
            o.text = out.c_str();
        }
        return o;
    }

    // SQLConnect in the build's form.
    SQLRETURN Connect(SQLHDBC dbc, const std::string &dsn, const std::string &uid,
                      const std::string &pwd)
    {
        if (kWide) {
            std::u16string d = U16(dsn), u = U16(uid), p = U16(pwd);
            return SQLConnectW(dbc, reinterpret_cast<SQLWCHAR *>(d.data()), SQL_NTS,
                               reinterpret_cast<SQLWCHAR *>(u.data()), SQL_NTS,
                               reinterpret_cast<SQLWCHAR *>(p.data()), SQL_NTS);
        }
        std::string d = dsn, u = uid, p = pwd;
        return SQLConnect(dbc, reinterpret_cast<SQLCHAR *>(d.data()), SQL_NTS,
                          reinterpret_cast<SQLCHAR *>(u.data()), SQL_NTS,
                          reinterpret_cast<SQLCHAR *>(p.data()), SQL_NTS);
    }

    // The first diagnostic record's SQLSTATE of a handle.
    std::string State(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec = 1)
    {
        return GetDiag(type, h, rec).state;
    }
};

}  // namespace vnxtest
