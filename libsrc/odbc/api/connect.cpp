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
    ~SecretWideIn()
    {
        if (SQLCHAR *text = get())
            explicit_bzero(text, strlen(reinterpret_cast<char *>(text)));
    }
};

// The UTF-8 work buffer of SQLDriverConnectW's output, which holds the
// password of the completed connection string: wiped likewise.
class SecretWideOut : public WideOut {
public:
    using WideOut::WideOut;
    ~SecretWideOut()
    {
        if (SQLCHAR *work = buffer(); work && size() > 0)
            explicit_bzero(work, static_cast<size_t>(size()));
    }
};

}  // namespace

VNX_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR *ServerName,
                                        SQLSMALLINT NameLength1, SQLCHAR *UserName,
                                        SQLSMALLINT NameLength2, SQLCHAR *Authentication,
                                        SQLSMALLINT NameLength3)
{
    ConnectArgs a{ServerName, NameLength1,    UserName,   NameLength2,
                  Authentication, NameLength3, kFormNarrow};
    return CallODBC(kCallConnect, ConnectionHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC hdbc, SQLWCHAR *szDSN, SQLSMALLINT cbDSN,
                                         SQLWCHAR *szUID, SQLSMALLINT cbUID, SQLWCHAR *szAuthStr,
                                         SQLSMALLINT cbAuthStr)
{
    WideIn dsn(szDSN, cbDSN), uid(szUID, cbUID);
    SecretWideIn auth(szAuthStr, cbAuthStr);
    ConnectArgs a{dsn.get(), SQL_NTS, uid.get(), SQL_NTS, auth.get(), SQL_NTS, kFormWide};
    return CallODBC(kCallConnectW, hdbc, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR *szConnStrIn,
                                              SQLSMALLINT cbConnStrIn, SQLCHAR *szConnStrOut,
                                              SQLSMALLINT cbConnStrOutMax,
                                              SQLSMALLINT *pcbConnStrOut,
                                              SQLUSMALLINT fDriverCompletion)
{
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
    SecretWideIn in(szConnStrIn, cbConnStrIn);
    SecretWideOut out(szConnStrOut, cbConnStrOutMax, SHRT_MAX);
    if (out.failed())
        return SQL_ERROR;
    DriverConnectArgs a{hwnd,
                        in.get(),
                        SQL_NTS,
                        out.buffer(),
                        static_cast<SQLSMALLINT>(out.size()),
                        pcbConnStrOut,
                        fDriverCompletion,
                        kFormWide};
    const SQLRETURN rc = CallODBC(kCallDriverConnectW, hdbc, a);
    return FinishWideOut(out, rc, pcbConnStrOut, HandleKind::Dbc, hdbc);
}

VNX_EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute,
                                               SQLPOINTER Value, SQLINTEGER StringLength)
{
    SetAttrArgs a{Attribute, Value, StringLength, kFormNarrow};
    return CallODBC(kCallSetConnectAttr, ConnectionHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute,
                                                SQLPOINTER rgbValue, SQLINTEGER cbValue)
{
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

VNX_EXPORT SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC hdbc, SQLUSMALLINT fOption,
                                                  SQLULEN vParam)
{
    SetConnectOptionArgs a{fOption, vParam, kFormWide};
    return CallODBC(kCallSetConnectOptionW, hdbc, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC ConnectionHandle, SQLUSMALLINT Option,
                                                 SQLPOINTER Value)
{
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
    GetInfoArgs a{fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue, kFormWide};
    return CallODBC(kCallGetInfoW, hdbc, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLGetFunctions(SQLHDBC ConnectionHandle, SQLUSMALLINT FunctionId,
                                             SQLUSMALLINT *Supported)
{
    GetFunctionsArgs a{FunctionId, Supported};
    return CallODBC(kCallGetFunctions, ConnectionHandle, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR *szSqlStrIn, SQLINTEGER cbSqlStrIn,
                                          SQLCHAR *szSqlStr, SQLINTEGER cbSqlStrMax,
                                          SQLINTEGER *pcbSqlStr)
{
    NativeSqlArgs a{szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr};
    return CallODBC(kCallNativeSql, hdbc, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR *szSqlStrIn,
                                           SQLINTEGER cbSqlStrIn, SQLWCHAR *szSqlStr,
                                           SQLINTEGER cbSqlStrMax, SQLINTEGER *pcbSqlStr)
{
    WideIn in(szSqlStrIn, cbSqlStrIn);
    WideOut out(szSqlStr, cbSqlStrMax, INT_MAX);
    if (out.failed())
        return SQL_ERROR;
    NativeSqlArgs a{in.get(), SQL_NTS, out.buffer(), static_cast<SQLINTEGER>(out.size()),
                    pcbSqlStr};
    const SQLRETURN rc = CallODBC(kCallNativeSqlW, hdbc, a);
    return FinishWideOut(out, rc, pcbSqlStr, HandleKind::Dbc, hdbc);
}
