// Entry points of connections: connecting, connection attributes and
// options, information, and SQLNativeSql.
#include "odbc/api/export.h"

using namespace api;

namespace {

// The UTF-8 copy of a wide input that may hold a password: wiped before it
// is freed.
class SecretWideIn : public WideIn {
public:
    using WideIn::WideIn;
    // The body of a derived destructor runs before the base destructor, so the text is still
    // allocated here and WideIn frees it afterwards. The destructor of WideIn is not virtual: an
    // object of this class has to be destroyed under its own type, as the local variables below
    // are, or the wipe is skipped.
    ~SecretWideIn()
    {
        // get() is null for a null input and for a refused length, and then there is nothing to
        // wipe. The size comes from strlen because length() holds SQL_NTS after a conversion, not
        // a count. explicit_bzero is used since a compiler may drop a plain memset of memory that
        // is about to be freed.
        if (SQLCHAR *text = get())
            explicit_bzero(text, strlen(reinterpret_cast<char *>(text)));
    }
};

}  // namespace

VNX_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR *ServerName,
                                        SQLSMALLINT NameLength1, SQLCHAR *UserName,
                                        SQLSMALLINT NameLength2, SQLCHAR *Authentication,
                                        SQLSMALLINT NameLength3)
{
    // The record is filled by position, each pointer followed by its length. Several neighbours
    // have the same type, so a swapped pair would still compile. The lengths go on unchecked,
    // SQL_NTS included.
    ConnectArgs a{ServerName, NameLength1,    UserName,   NameLength2,
                  Authentication, NameLength3, kFormNarrow};
    return CallODBC(kCallConnect, ConnectionHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC hdbc, SQLWCHAR *szDSN, SQLSMALLINT cbDSN,
                                         SQLWCHAR *szUID, SQLSMALLINT cbUID, SQLWCHAR *szAuthStr,
                                         SQLSMALLINT cbAuthStr)
{
    // These are named variables because the record below keeps bare pointers into their copies:
    // they must live until CallODBC has returned. A temporary would be freed at the end of its own
    // statement.
    WideIn dsn(szDSN, cbDSN), uid(szUID, cbUID);
    // The password alone gets the wiping class. It is declared last, so it is also destroyed
    // first, on leaving the function.
    SecretWideIn auth(szAuthStr, cbAuthStr);
    // The casts to SQLSMALLINT lose nothing: each length is either SQL_NTS or the refused value,
    // which came in as a SQLSMALLINT. A data source name of 4 characters given with length 4
    // arrives here with SQL_NTS, just as if the caller had passed SQL_NTS.
    ConnectArgs a{dsn.get(),  dsn.length<SQLSMALLINT>(),  uid.get(), uid.length<SQLSMALLINT>(),
                  auth.get(), auth.length<SQLSMALLINT>(), kFormWide};
    return CallODBC(kCallConnectW, hdbc, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR *szConnStrIn,
                                              SQLSMALLINT cbConnStrIn, SQLCHAR *szConnStrOut,
                                              SQLSMALLINT cbConnStrOutMax,
                                              SQLSMALLINT *pcbConnStrOut,
                                              SQLUSMALLINT fDriverCompletion)
{
    // The output buffer and its length pointer are the caller's own, so the implementation writes
    // the completed string straight into them.
    DriverConnectArgs a{hwnd,          szConnStrIn,  cbConnStrIn,       szConnStrOut,
                        cbConnStrOutMax, pcbConnStrOut, fDriverCompletion, kFormNarrow};
    return CallODBC(kCallDriverConnect, hdbc, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC hdbc, SQLHWND hwnd, SQLWCHAR *szConnStrIn,
                                               SQLSMALLINT cbConnStrIn, SQLWCHAR *szConnStrOut,
                                               SQLSMALLINT cbConnStrOutMax,
                                               SQLSMALLINT *pcbConnStrOut,
                                               SQLUSMALLINT fDriverCompletion)
{
    // A connection string can carry a password among its keywords, so the whole copy is wiped, not
    // just a part of it.
    SecretWideIn in(szConnStrIn, cbConnStrIn);
    // The record mixes two encodings: the input is UTF-8 by now, while the output buffer is still
    // UTF-16 behind a cast pointer. kFormWide is what tells the implementation so; with
    // kFormNarrow it would take the buffer for narrow text. The output size is passed on in the
    // caller's units.
    DriverConnectArgs a{hwnd,
                        in.get(),
                        in.length<SQLSMALLINT>(),
                        WideOutBuffer(szConnStrOut),
                        cbConnStrOutMax,
                        pcbConnStrOut,
                        fDriverCompletion,
                        kFormWide};
    return CallODBC(kCallDriverConnectW, hdbc, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute,
                                               SQLPOINTER Value, SQLINTEGER StringLength)
{
    // Depending on the attribute, Value is a pointer or an integer stored in a pointer, so it is
    // handed on without being read.
    SetAttrArgs a{Attribute, Value, StringLength, kFormNarrow};
    return CallODBC(kCallSetConnectAttr, ConnectionHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute,
                                                SQLPOINTER rgbValue, SQLINTEGER cbValue)
{
    // No WideIn here, unlike the connect calls: the value may be an integer in a pointer's
    // clothing, and converting it as text would dereference it. The form flag marks text values as
    // UTF-16 instead.
    SetAttrArgs a{fAttribute, rgbValue, cbValue, kFormWide};
    return CallODBC(kCallSetConnectAttrW, hdbc, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute,
                                               SQLPOINTER Value, SQLINTEGER BufferLength,
                                               SQLINTEGER *StringLength)
{
    GetAttrArgs a{Attribute, Value, BufferLength, StringLength, kFormNarrow};
    return CallODBC(kCallGetConnectAttr, ConnectionHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute,
                                                SQLPOINTER rgbValue, SQLINTEGER cbValueMax,
                                                SQLINTEGER *pcbValue)
{
    // The buffer is untyped, so it needs no WideOutBuffer cast; the flag alone separates this
    // call's record from the narrow one.
    GetAttrArgs a{fAttribute, rgbValue, cbValueMax, pcbValue, kFormWide};
    return CallODBC(kCallGetConnectAttrW, hdbc, a);
}

#if !VNX_UNICODE
// The narrow form exists only in the ANSI driver.
VNX_EXPORT SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC ConnectionHandle, SQLUSMALLINT Option,
                                                 SQLULEN Value)
{
    SetConnectOptionArgs a{Option, Value, kFormNarrow};
    return CallODBC(kCallSetConnectOption, ConnectionHandle, a);
}
#endif

// Outside the condition above, so both builds export it.
VNX_EXPORT SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC hdbc, SQLUSMALLINT fOption,
                                                  SQLULEN vParam)
{
    SetConnectOptionArgs a{fOption, vParam, kFormWide};
    return CallODBC(kCallSetConnectOptionW, hdbc, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC ConnectionHandle, SQLUSMALLINT Option,
                                                 SQLPOINTER Value)
{
    // This older call has neither a buffer size nor a length pointer, so the record cannot tell
    // the implementation how much room the caller has.
    GetConnectOptionArgs a{Option, Value, kFormNarrow};
    return CallODBC(kCallGetConnectOption, ConnectionHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC hdbc, SQLUSMALLINT fOption,
                                                  SQLPOINTER pvParam)
{
    GetConnectOptionArgs a{fOption, pvParam, kFormWide};
    return CallODBC(kCallGetConnectOptionW, hdbc, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType,
                                        SQLPOINTER InfoValue, SQLSMALLINT BufferLength,
                                        SQLSMALLINT *StringLength)
{
    GetInfoArgs a{InfoType, InfoValue, BufferLength, StringLength, kFormNarrow};
    return CallODBC(kCallGetInfo, ConnectionHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT fInfoType,
                                         SQLPOINTER rgbInfoValue, SQLSMALLINT cbInfoValueMax,
                                         SQLSMALLINT *pcbInfoValue)
{
    // InfoValue receives text or a number depending on the information type; the flag matters for
    // the text.
    GetInfoArgs a{fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue, kFormWide};
    return CallODBC(kCallGetInfoW, hdbc, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetFunctions(SQLHDBC ConnectionHandle, SQLUSMALLINT FunctionId,
                                             SQLUSMALLINT *Supported)
{
    // No character-form flag: nothing in this call is text. Supported may point to a single value
    // or to an array, depending on FunctionId, so the caller must size it to match.
    GetFunctionsArgs a{FunctionId, Supported};
    return CallODBC(kCallGetFunctions, ConnectionHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR *szSqlStrIn, SQLINTEGER cbSqlStrIn,
                                          SQLCHAR *szSqlStr, SQLINTEGER cbSqlStrMax,
                                          SQLINTEGER *pcbSqlStr)
{
    NativeSqlArgs a{szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr, kFormNarrow};
    return CallODBC(kCallNativeSql, hdbc, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR *szSqlStrIn,
                                           SQLINTEGER cbSqlStrIn, SQLWCHAR *szSqlStr,
                                           SQLINTEGER cbSqlStrMax, SQLINTEGER *pcbSqlStr)
{
    // A plain WideIn is enough for SQL text, which is freed without a wipe. If the length is
    // refused, the pointer in the record is null and the length is still the caller's, which is
    // what the implementation rejects.
    WideIn in(szSqlStrIn, cbSqlStrIn);
    // The length is taken as SQLINTEGER here, the type of this call's argument, where the connect
    // calls use SQLSMALLINT.
    NativeSqlArgs a{in.get(),  in.length<SQLINTEGER>(), WideOutBuffer(szSqlStr), cbSqlStrMax,
                    pcbSqlStr, kFormWide};
    return CallODBC(kCallNativeSqlW, hdbc, a);
}
