// Connection options and attributes, before and after the connect, in the
// build's own character form.
#include "conn_fixture.h"
#include "odbc/connect/conn_attr.h"
#include "odbc/dispatch/startup.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace vnxtest {
namespace {

// The set and get functions of the build's form.
SQLRETURN SetAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length = 0)
{
    return kWide ? SQLSetConnectAttrW(dbc, attr, value, length) : SQLSetConnectAttr(dbc, attr, value, length);
}

SQLRETURN GetAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER size = 0,
                  SQLINTEGER *length = nullptr)
{
    return kWide ? SQLGetConnectAttrW(dbc, attr, value, size, length)
                 : SQLGetConnectAttr(dbc, attr, value, size, length);
}

SQLRETURN SetOption(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value)
{
#if VNX_UNICODE
    return SQLSetConnectOptionW(dbc, option, value);
#else
    return SQLSetConnectOption(dbc, option, value);
#endif
}

SQLRETURN GetOption(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value)
{
    return kWide ? SQLGetConnectOptionW(dbc, option, value) : SQLGetConnectOption(dbc, option, value);
}

SQLPOINTER Num(uintptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }

// A text argument in the build's form, kept alive by the caller.
struct Text {
    explicit Text(const std::string &s) : narrow(s), wide(U16(s)) {}
    SQLPOINTER get() { return kWide ? static_cast<SQLPOINTER>(wide.data()) : narrow.data(); }
    std::string narrow;
    std::u16string wide;
};

// A text result in the build's form, read back as narrow text.
struct TextOut {
    SQLPOINTER get() { return kWide ? static_cast<SQLPOINTER>(wide) : narrow; }
    std::string str() const { return kWide ? Narrow(std::u16string(wide)) : std::string(narrow); }
    char narrow[600] = {};
    char16_t wide[600] = {};
};

class ConnAttrs : public ConnTest {};

TEST_F(ConnAttrs, SettingsKeptOnTheConnectionBeforeTheConnect)
{
    Env(3);
    SQLHDBC dbc = Dbc();
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, Num(30)), SQL_SUCCESS);
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_TRANSLATE_OPTION, Num(5)), SQL_SUCCESS);
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_TXN_ISOLATION, Num(SQL_TXN_SERIALIZABLE)), SQL_SUCCESS);
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_PACKET_SIZE, Num(100)), SQL_SUCCESS);
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_TRACE, Num(1)), SQL_SUCCESS);
    Text app("MYAPP");
    EXPECT_EQ(SetAttr(dbc, kAttrApplicationName, app.get(), SQL_NTS), SQL_SUCCESS);
    // A driver attribute before the connect is accepted and forgotten.
    EXPECT_EQ(SetOption(dbc, 1201, 4), SQL_SUCCESS);
    // The current catalog before the connect is accepted and forgotten too.
    Text catalog("cat");
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_CURRENT_CATALOG, catalog.get(), SQL_NTS), SQL_SUCCESS);

    SQLUINTEGER v = 0;
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 30u);
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_TRANSLATE_OPTION, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_PACKET_SIZE, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 4096u);
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_TRACE, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_ODBC_CURSORS, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 0u);
    TextOut out;
    SQLINTEGER length = 0;
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_CURRENT_CATALOG, out.get(), sizeof out.narrow, &length), SQL_SUCCESS);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(length, 0);

    // The connect sends the isolation and hands over the application name.
    ASSERT_EQ(DriverConnect(dbc, "UID=u").rc, SQL_SUCCESS);
    EXPECT_EQ(fake().count("DRV_SetInfo handle=BBBB0001 info=2203006C value=8"), 1u);
    EXPECT_EQ(fake().lastConnect().application, "MYAPP");
    EXPECT_EQ(fake().lastConnect().timeout, 30);
    EXPECT_EQ(fake().count("DRV_SetInfo handle=BBBB0001 info=220304B1"), 0u);
    EXPECT_EQ(SetAttr(dbc, kAttrApplicationName, app.get(), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY010");
}

TEST_F(ConnAttrs, AccessModeAndAutocommitGoToTheDatabaseLayerWhenConnected)
{
    Env(3);
    SQLHDBC dbc = Dbc();
    ASSERT_EQ(DriverConnect(dbc, "UID=u").rc, SQL_SUCCESS);
    Conn *conn = ConnOf(dbc);

    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_ACCESS_MODE, Num(SQL_MODE_READ_ONLY)), SQL_SUCCESS);
    EXPECT_NE(conn->cn_flags & kConnReadOnly, 0);
    EXPECT_EQ(fake().count("DRV_SetInfo handle=BBBB0001 info=22030001 value=1"), 1u);
    // 2 is sent as 1 and leaves the flag as it was.
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_ACCESS_MODE, Num(2)), SQL_SUCCESS);
    EXPECT_EQ(fake().count("DRV_SetInfo handle=BBBB0001 info=22030001 value=1"), 2u);
    EXPECT_NE(conn->cn_flags & kConnReadOnly, 0);
    SQLUINTEGER v = 9;
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_ACCESS_MODE, &v), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLUINTEGER>(SQL_MODE_READ_ONLY));

    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_AUTOCOMMIT, Num(SQL_AUTOCOMMIT_OFF)), SQL_SUCCESS);
    EXPECT_EQ(fake().count("DRV_SetInfo handle=BBBB0001 info=22030000 value=0"), 1u);
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_AUTOCOMMIT, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 0u);

    // A refusal keeps the setting and reports the layer's messages.
    fake().setInfoResult(kInfoAutocommit, 124);
    fake().addErrors(FakeOpTable::kConnection, 0,
                     {"Local txn control disallowed while in global txn.[SQLSTATE:25S01]"});
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_AUTOCOMMIT, Num(SQL_AUTOCOMMIT_ON)), SQL_ERROR);
    DiagRecord d = GetDiag(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(d.state, "25S01");
    EXPECT_EQ(conn->cn_flags & kConnAutocommit, 0);

    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_TXN_ISOLATION, Num(SQL_TXN_READ_COMMITTED)), SQL_SUCCESS);
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_TXN_ISOLATION, &v), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED));
}

TEST_F(ConnAttrs, AccessModeAndAutocommitSetBeforeTheConnectTakeEffectThere)
{
    Env(3);
    SQLHDBC dbc = Dbc();
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_ACCESS_MODE, Num(SQL_MODE_READ_ONLY)), SQL_SUCCESS);
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_AUTOCOMMIT, Num(SQL_AUTOCOMMIT_OFF)), SQL_SUCCESS);
    EXPECT_EQ(fake().count("DRV_SetInfo"), 0u);
    fake().setInfo(kInfoCapabilities, 0x359F);
    ASSERT_EQ(DriverConnect(dbc, "UID=u").rc, SQL_SUCCESS);
    // The session is opened read-only, and its autocommit turned off.
    EXPECT_EQ(fake().lastConnect().readOnly, 1u);
    EXPECT_EQ(fake().count("DRV_SetInfo handle=BBBB0001 info=22030000 value=0"), 1u);
    SQLUINTEGER v = 9;
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_ACCESS_MODE, &v), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLUINTEGER>(SQL_MODE_READ_ONLY));
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_AUTOCOMMIT, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 0u);

    // The choices stay with the handle for the next connect; a session that
    // starts as wanted is not asked again.
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    fake().setInfo(kInfoCapabilities, 0x349F);
    ASSERT_EQ(DriverConnect(dbc, "UID=u").rc, SQL_SUCCESS);
    EXPECT_EQ(fake().count("DRV_SetInfo handle=BBBB0001 info=22030000"), 1u);
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_AUTOCOMMIT, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 0u);
    // Turned back on while connected, it is on for the next connect too.
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_AUTOCOMMIT, Num(SQL_AUTOCOMMIT_ON)), SQL_SUCCESS);
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    ASSERT_EQ(DriverConnect(dbc, "UID=u").rc, SQL_SUCCESS);
    EXPECT_EQ(fake().count("DRV_SetInfo handle=BBBB0001 info=22030000 value=1"), 2u);
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_AUTOCOMMIT, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 1u);
}

TEST_F(ConnAttrs, TheTranslationLibraryIsKeptNotLoaded)
{
    Env(3);
    SQLHDBC dbc = Dbc();
    TextOut out;
    EXPECT_EQ(GetOption(dbc, SQL_TRANSLATE_DLL, out.get()), SQL_NO_DATA);
    Text lib("/opt/lib/xlate\xe9.so");
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_TRANSLATE_LIB, lib.get(), SQL_NTS), SQL_SUCCESS);
    EXPECT_STREQ(ConnOf(dbc)->cn_translateLib, "/opt/lib/xlate\xe9.so");  // code page
    EXPECT_EQ(GetOption(dbc, SQL_TRANSLATE_DLL, out.get()), SQL_SUCCESS);
    EXPECT_EQ(out.str(), "/opt/lib/xlate\xe9.so");
    TextOut attr;
    SQLINTEGER length = 0;
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_TRANSLATE_LIB, attr.get(), sizeof attr.narrow, &length),
              SQL_SUCCESS);
    EXPECT_EQ(attr.str(), "/opt/lib/xlate\xe9.so");
    EXPECT_EQ(length, static_cast<SQLINTEGER>(lib.narrow.size() * (kWide ? 2 : 1)));
}

// Texts beyond ODBC 2's option length (256 characters) are kept and read
// back whole; only SQLGetConnectOption, whose buffer holds 256 characters,
// cuts them, and says so with 01004.
TEST_F(ConnAttrs, TextsLongerThanTheOptionLengthAreKeptWhole)
{
    Env(3);
    SQLHDBC dbc = Dbc();
    ASSERT_EQ(DriverConnect(dbc, "UID=u").rc, SQL_SUCCESS);
    const std::string path = "/opt/lib/" + std::string(291, 'x');
    const std::string name(300, 'd');
    fake().setInfoText(kInfoDatabaseName, name.c_str());
    Text lib(path);
    ASSERT_EQ(SetAttr(dbc, SQL_ATTR_TRANSLATE_LIB, lib.get(), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(ConnOf(dbc)->cn_translateLib, path);
    const size_t unit = kWide ? 2 : 1;
    for (const auto &[attribute, text] : {std::pair{SQL_ATTR_TRANSLATE_LIB, path},
                                          std::pair{SQL_ATTR_CURRENT_CATALOG, name}}) {
        SCOPED_TRACE(attribute);
        TextOut out;
        SQLINTEGER length = 0;
        const auto size = static_cast<SQLINTEGER>(kWide ? sizeof out.wide : sizeof out.narrow);
        EXPECT_EQ(GetAttr(dbc, attribute, out.get(), size, &length), SQL_SUCCESS);
        EXPECT_EQ(out.str(), text);
        EXPECT_EQ(length, static_cast<SQLINTEGER>(text.size() * unit));
        TextOut option;
        EXPECT_EQ(GetOption(dbc, static_cast<SQLUSMALLINT>(attribute), option.get()), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "01004");
        EXPECT_EQ(option.str(), text.substr(0, kOptionTextMax));
    }
}

// A text attribute given with its length in bytes need not be terminated:
// in a buffer of exactly that many bytes it is read to its length and no
// further, and a shorter length takes only the first characters.
TEST_F(ConnAttrs, CountedTextAttributesAreReadToTheirLength)
{
    struct Case {
        SQLINTEGER attribute;
        bool connected;     // set on a connected connection
        char *Conn::*kept;  // the connection's copy, in the code page
    };
    const Case cases[] = {
        {SQL_ATTR_TRANSLATE_LIB, false, &Conn::cn_translateLib},
        {kAttrApplicationName, false, &Conn::cn_appname},
        {SQL_ATTR_CURRENT_CATALOG, true, &Conn::cn_dbpath},
    };
    const std::string text = "xlat\xe9";
    const size_t unit = kWide ? 2 : 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attribute);
        SQLHDBC dbc = Dbc();
        if (c.connected)
            ASSERT_EQ(DriverConnect(dbc, "UID=u").rc, SQL_SUCCESS);
        // The characters alone, on the heap, where reading one byte more
        // is caught.
        const std::u16string wide = U16(text);
        const size_t bytes = text.size() * unit;
        auto value = std::make_unique<unsigned char[]>(bytes);
        memcpy(value.get(), kWide ? static_cast<const void *>(wide.data()) : text.data(), bytes);
        EXPECT_EQ(SetAttr(dbc, c.attribute, value.get(), static_cast<SQLINTEGER>(bytes)), SQL_SUCCESS);
        EXPECT_STREQ(ConnOf(dbc)->*c.kept, text.c_str());
        EXPECT_EQ(SetAttr(dbc, c.attribute, value.get(), static_cast<SQLINTEGER>(2 * unit)), SQL_SUCCESS);
        EXPECT_STREQ(ConnOf(dbc)->*c.kept, "xl");
        if (c.connected)
            EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    }
}

TEST_F(ConnAttrs, TheCurrentCatalog)
{
    Env(3);
    SQLHDBC dbc = Dbc();
    ASSERT_EQ(DriverConnect(dbc, "INGSERVER=first").rc, SQL_SUCCESS);
    fake().setInfoText(kInfoDatabaseName, "dbname");

    // Read with a buffer of 6 bytes: two UTF-16 characters or five bytes,
    // terminated, with 01004 and the full length in bytes.
    TextOut out;
    SQLINTEGER length = 0;
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_CURRENT_CATALOG, out.get(), 6, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "01004");
    EXPECT_EQ(out.str(), kWide ? "db" : "dbnam");
    EXPECT_EQ(length, kWide ? 12 : 6);
    // The length is the text's whatever the variable held before.
    length = SQL_NTS;
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_CURRENT_CATALOG, out.get(), 100, &length), SQL_SUCCESS);
    EXPECT_EQ(length, kWide ? 12 : 6);
    EXPECT_EQ(out.str(), "dbname");

    // The database layer refuses the change (the Ingres agent does).
    fake().setInfoResult(kInfoCurrentCatalog, 43);
    Text name("other");
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_CURRENT_CATALOG, name.get(), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HYC00");
    EXPECT_STREQ(ConnOf(dbc)->cn_dbpath, "first");

    // Accepted, with a counted name.
    fake().setInfoResult(kInfoCurrentCatalog, 0);
    Text counted("otherXXX");
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_CURRENT_CATALOG, counted.get(), kWide ? 10 : 5), SQL_SUCCESS);
    EXPECT_EQ(fake().count("DRV_SetInfo handle=BBBB0001 info=2103006D value=other"), 2u);
    EXPECT_STREQ(ConnOf(dbc)->cn_dbpath, "other");

    // Not while a statement has an open cursor.
    SQLHSTMT stmt = Statement(dbc);
    StmtOf(stmt)->st_flags |= kStmtResultOpen;
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_CURRENT_CATALOG, name.get(), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "24000");
    StmtOf(stmt)->st_flags &= static_cast<uint16_t>(~kStmtResultOpen);
}

TEST_F(ConnAttrs, StatementOptionsOnAConnectionInOdbc2)
{
    Env(2);
    SQLHDBC dbc = Dbc();
    ASSERT_EQ(DriverConnect(dbc, "UID=u").rc, SQL_SUCCESS);
    EXPECT_EQ(SetOption(dbc, SQL_ROWSET_SIZE, 10), SQL_SUCCESS);
    EXPECT_EQ(SetOption(dbc, SQL_MAX_ROWS, 77), SQL_SUCCESS);
    EXPECT_EQ(SetOption(dbc, SQL_QUERY_TIMEOUT, 15), SQL_SUCCESS);
    Conn *conn = ConnOf(dbc);
    EXPECT_EQ(conn->cn_cursor.rowsetSize, 10u);
    EXPECT_EQ(conn->cn_maxRows, 77u);
    SQLUINTEGER v = 0;
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_QUERY_TIMEOUT, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 15u);
    // The ODBC 2 getter does not answer statement options.
    EXPECT_EQ(GetOption(dbc, SQL_ROWSET_SIZE, &v), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "S1092");
    // SQLSetConnectAttr refuses the rowset size, but not the others.
    EXPECT_EQ(SetAttr(dbc, SQL_ROWSET_SIZE, Num(5)), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "S1092");
    EXPECT_EQ(SetAttr(dbc, SQL_KEYSET_SIZE, Num(5)), SQL_SUCCESS);
    EXPECT_EQ(conn->cn_cursor.keysetSize, 5u);
    // Option 4 is a flag of the connection in ODBC 2.
    EXPECT_EQ(SetOption(dbc, SQL_ASYNC_ENABLE, 1), SQL_SUCCESS);
    EXPECT_EQ(GetOption(dbc, SQL_ASYNC_ENABLE, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 1u);
}

TEST_F(ConnAttrs, StatementOptionsReachEveryStatement)
{
    Env(2);
    SQLHDBC dbc = Dbc();
    ASSERT_EQ(DriverConnect(dbc, "UID=u").rc, SQL_SUCCESS);
    SQLHSTMT first = Statement(dbc), second = Statement(dbc);
    // SQL_ROWSET_SIZE is SQLExtendedFetch's rowset, not the row array's.
    EXPECT_EQ(SetOption(dbc, SQL_ROWSET_SIZE, 10), SQL_SUCCESS);
    EXPECT_EQ(StmtOf(first)->st_extendedRowsetSize, 10u);
    EXPECT_EQ(StmtOf(second)->st_extendedRowsetSize, 10u);
    EXPECT_EQ(StmtOf(second)->st_cursor.rowsetSize, 1u);
    // New statements take the defaults over.
    SQLHSTMT third = Statement(dbc);
    EXPECT_EQ(StmtOf(third)->st_extendedRowsetSize, 10u);
    EXPECT_EQ(StmtOf(third)->st_cursor.rowsetSize, 1u);
}

// ODBC 3 applications still set statement options on a connection through
// the Driver Manager: they are the defaults of its statements as in ODBC 2.
TEST_F(ConnAttrs, StatementOptionsInOdbc3AreDefaultsToo)
{
    Env(3);
    SQLHDBC dbc = Dbc();
    ASSERT_EQ(DriverConnect(dbc, "UID=u").rc, SQL_SUCCESS);
    EXPECT_EQ(SetOption(dbc, SQL_ROWSET_SIZE, 10), SQL_SUCCESS);
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_MAX_ROWS, Num(3)), SQL_SUCCESS);
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_QUERY_TIMEOUT, Num(4)), SQL_SUCCESS);
    SQLHSTMT stmt = Statement(dbc);
    EXPECT_EQ(StmtOf(stmt)->st_extendedRowsetSize, 10u);
    EXPECT_EQ(StmtOf(stmt)->st_maxRows, 3u);
    EXPECT_EQ(StmtOf(stmt)->st_queryTimeout, 4u);
    EXPECT_EQ(SetOption(dbc, SQL_ASYNC_ENABLE, 1), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "IM001");
    SQLUINTEGER v = 0;
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_QUERY_TIMEOUT, &v), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "IM001");
    SQLINTEGER length = 0;
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_MAX_ROWS, &v, 4, &length), SQL_ERROR);
    EXPECT_EQ(length, SQL_NTS);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY092");
    // The attribute form of 4 is the connection's default for statements.
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_ASYNC_ENABLE, Num(1)), SQL_SUCCESS);
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_ASYNC_ENABLE, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 1u);
}

TEST_F(ConnAttrs, NumbersOutsideTheTable)
{
    Env(3);
    SQLHDBC dbc = Dbc();
    struct Case {
        SQLINTEGER attr;
        const char *set;
        const char *get;
    } cases[] = {
        {SQL_ATTR_ODBC_CURSORS, "HY092", nullptr},
        {SQL_ATTR_AUTO_IPD, "IM001", nullptr},
        {SQL_ATTR_METADATA_ID, "IM001", "IM001"},
        {SQL_ATTR_CONNECTION_DEAD, "HY092", nullptr},
        {1201, "HY092", "HY092"},
        {1212, "HY092", "HY092"},
        {kAttrApplicationName, nullptr, "HY092"},
        {kAttrEnlistInDtc, nullptr, "HY092"},
        {kAttrFailoverCallback, "HY010", "HY092"},
        {4242, "HY092", "HY092"},
        {-5, "HY092", "HY092"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attr);
        if (c.set) {
            EXPECT_EQ(SetAttr(dbc, c.attr, Num(0)), SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), c.set);
        }
        SQLUINTEGER v = 0;
        const SQLRETURN rc = GetAttr(dbc, c.attr, &v);
        if (c.get) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), c.get);
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS);
        }
    }
    EXPECT_EQ(SetOption(dbc, SQL_ATTR_CONNECTION_TIMEOUT, 1), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY092");
}

// The connection timeout is kept before the connect and handed to the
// database layer with it, and later whenever it changes; a layer that cannot
// keep time leaves the connection without one.
TEST_F(ConnAttrs, TheConnectionTimeoutReachesTheDatabaseLayer)
{
    Env(3);
    SQLHDBC dbc = Dbc();
    ASSERT_EQ(SetAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, Num(7)), SQL_SUCCESS);
    SQLUINTEGER v = 0;
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(fake().count("DRV_SetInfo handle=BBBB0001 info=22030071"), 0u);

    ASSERT_EQ(DriverConnect(dbc, "UID=u").rc, SQL_SUCCESS);
    EXPECT_EQ(fake().count("DRV_SetInfo handle=BBBB0001 info=22030071 value=7"), 1u);
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, Num(2)), SQL_SUCCESS);
    EXPECT_EQ(fake().count("DRV_SetInfo handle=BBBB0001 info=22030071 value=2"), 1u);
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 2u);

    fake().setInfoResult(0x22030071, 43);
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, Num(5)), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "01S02");
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 0u);
    fake().setInfoResult(0x22030071, 0);
}

TEST_F(ConnAttrs, DriverAttributesAfterTheConnect)
{
    Env(3);
    SQLHDBC dbc = Dbc();
    ASSERT_EQ(DriverConnect(dbc, "UID=u").rc, SQL_SUCCESS);
    // The Ingres agent refuses them (43 on set, 1 on get): S1092 both ways.
    fake().setInfoResult(0x220304B1, 43);
    EXPECT_EQ(SetOption(dbc, 1201, 4), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY092");
    fake().setInfoResult(0x220304B1, 0);
    SQLUINTEGER v = 0;
    EXPECT_EQ(GetOption(dbc, 1201, &v), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY092");
    // A layer that answers them.
    fake().setInfo(0x220304B1, 12);
    EXPECT_EQ(SetOption(dbc, 1201, 4), SQL_SUCCESS);
    EXPECT_EQ(fake().count("DRV_SetInfo handle=BBBB0001 info=220304B1 value=4"), 2u);
    EXPECT_EQ(GetOption(dbc, 1201, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 12u);
    fake().setInfoText(0x210304BC, "text value");
    TextOut out;
    EXPECT_EQ(GetOption(dbc, 1212, out.get()), SQL_SUCCESS);
    EXPECT_EQ(out.str(), "text value");
    Text in("abc");
    EXPECT_EQ(SetOption(dbc, 1212, reinterpret_cast<SQLULEN>(in.get())), SQL_SUCCESS);
    EXPECT_EQ(fake().count("DRV_SetInfo handle=BBBB0001 info=210304BC value=abc"), 1u);
}

TEST_F(ConnAttrs, QuietModeIsTheOwnerOfTheMessageBoxes)
{
    Env(3);
    SQLHDBC dbc = Dbc();
    void *saved = MessageBoxOwner();
    SQLPOINTER window = nullptr;
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_QUIET_MODE, &window), SQL_SUCCESS);
    if (saved == kNoOwnerWindow) {
        EXPECT_EQ(window, nullptr);
    }
    EXPECT_EQ(SetAttr(dbc, SQL_ATTR_QUIET_MODE, Num(0x1234)), SQL_SUCCESS);
    EXPECT_EQ(GetAttr(dbc, SQL_ATTR_QUIET_MODE, &window), SQL_SUCCESS);
    EXPECT_EQ(window, Num(0x1234));
    SetMessageBoxOwner(saved);
}

TEST_F(ConnAttrs, FailoverNeedsAConnectionThatSupportsIt)
{
    Env(3);
    SQLHDBC dbc = Dbc();
    EXPECT_EQ(SetAttr(dbc, kAttrFailoverContext, Num(5)), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY010");
    ASSERT_EQ(DriverConnect(dbc, "UID=u").rc, SQL_SUCCESS);
    EXPECT_EQ(SetAttr(dbc, kAttrFailoverContext, Num(5)), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HYC00");
    SQLDisconnect(dbc);
    fake().setInfo(kInfoCapabilities, 0x759F);
    ASSERT_EQ(DriverConnect(dbc, "UID=u").rc, SQL_SUCCESS);
    EXPECT_EQ(SetAttr(dbc, kAttrFailoverContext, Num(5)), SQL_SUCCESS);
    EXPECT_EQ(ConnOf(dbc)->cn_failoverContext, 5u);
    EXPECT_EQ(SetAttr(dbc, kAttrFailoverCallback, nullptr), SQL_SUCCESS);
    EXPECT_EQ(fake().count("DRV_SetInfo handle=BBBB0001 info=22030500 value=0"), 1u);
}

TEST_F(ConnAttrs, DtcEnlistment)
{
    Env(2);
    SQLHDBC dbc = Dbc();
    int transaction = 0;
    EXPECT_EQ(SetAttr(dbc, kAttrEnlistInDtc, &transaction), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "IM001");  // ODBC 2
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    env_ = nullptr;

    Env(3);
    dbc = Dbc();
    fake().setInfo(kInfoCapabilities, 0x159F);  // no XA
    ASSERT_EQ(DriverConnect(dbc, "UID=u").rc, SQL_SUCCESS);
    EXPECT_EQ(SetAttr(dbc, kAttrEnlistInDtc, &transaction), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "IM001");
    SQLDisconnect(dbc);

    fake().setInfo(kInfoCapabilities, 0x359F);
    ASSERT_EQ(DriverConnect(dbc, "UID=u;PWD=p").rc, SQL_SUCCESS);
    EXPECT_EQ(SetAttr(dbc, kAttrEnlistInDtc, nullptr), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "25000");
    // Without a coordinator to enlist with, the enlistment fails.
    EXPECT_EQ(SetAttr(dbc, kAttrEnlistInDtc, &transaction), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "IM932");
    EXPECT_EQ(ConnOf(dbc)->cn_enlisted, 0u);
    SQLDisconnect(dbc);
    EXPECT_EQ(SetAttr(dbc, kAttrEnlistInDtc, &transaction), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "08003");
}

}  // namespace
}  // namespace vnxtest
