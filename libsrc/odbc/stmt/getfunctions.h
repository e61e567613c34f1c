// SQLGetFunctions: which ODBC functions the driver implements.
//
// The answer is fixed: it depends neither on the connection's state nor on
// the database layer, and both drivers give the same.  One table lists the
// implemented function numbers; the ODBC 2 array (functions below 100) and
// the ODBC 3 bitmap are both made from it.
#pragma once

#include "odbc/common/call_args.h"

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <cstdint>

struct Conn;

// SQL_API_* numbers of the functions the driver implements.
inline constexpr std::array<uint16_t, 71> kImplementedFunctions{
    SQL_API_SQLALLOCCONNECT,     SQL_API_SQLALLOCENV,        SQL_API_SQLALLOCSTMT,
    SQL_API_SQLBINDCOL,          SQL_API_SQLCANCEL,          SQL_API_SQLCOLATTRIBUTE,
    SQL_API_SQLCONNECT,          SQL_API_SQLDESCRIBECOL,     SQL_API_SQLDISCONNECT,
    SQL_API_SQLERROR,            SQL_API_SQLEXECDIRECT,      SQL_API_SQLEXECUTE,
    SQL_API_SQLFETCH,            SQL_API_SQLFREECONNECT,     SQL_API_SQLFREEENV,
    SQL_API_SQLFREESTMT,         SQL_API_SQLGETCURSORNAME,   SQL_API_SQLNUMRESULTCOLS,
    SQL_API_SQLPREPARE,          SQL_API_SQLROWCOUNT,        SQL_API_SQLSETCURSORNAME,
    SQL_API_SQLSETPARAM,         SQL_API_SQLTRANSACT,        SQL_API_SQLBULKOPERATIONS,
    SQL_API_SQLCOLUMNS,          SQL_API_SQLDRIVERCONNECT,   SQL_API_SQLGETCONNECTOPTION,
    SQL_API_SQLGETDATA,          SQL_API_SQLGETFUNCTIONS,    SQL_API_SQLGETINFO,
    SQL_API_SQLGETSTMTOPTION,    SQL_API_SQLGETTYPEINFO,     SQL_API_SQLPARAMDATA,
    SQL_API_SQLPUTDATA,          SQL_API_SQLSETCONNECTOPTION, SQL_API_SQLSETSTMTOPTION,
    SQL_API_SQLSPECIALCOLUMNS,   SQL_API_SQLSTATISTICS,      SQL_API_SQLTABLES,
    SQL_API_SQLCOLUMNPRIVILEGES, SQL_API_SQLDESCRIBEPARAM,   SQL_API_SQLEXTENDEDFETCH,
    SQL_API_SQLFOREIGNKEYS,      SQL_API_SQLMORERESULTS,     SQL_API_SQLNATIVESQL,
    SQL_API_SQLNUMPARAMS,        SQL_API_SQLPARAMOPTIONS,    SQL_API_SQLPRIMARYKEYS,
    SQL_API_SQLPROCEDURECOLUMNS, SQL_API_SQLPROCEDURES,      SQL_API_SQLSETPOS,
    SQL_API_SQLTABLEPRIVILEGES,  SQL_API_SQLBINDPARAMETER,
    SQL_API_SQLALLOCHANDLE,      SQL_API_SQLCLOSECURSOR,     SQL_API_SQLCOPYDESC,
    SQL_API_SQLENDTRAN,          SQL_API_SQLFREEHANDLE,      SQL_API_SQLGETCONNECTATTR,
    SQL_API_SQLGETDESCFIELD,     SQL_API_SQLGETDESCREC,      SQL_API_SQLGETDIAGFIELD,
    SQL_API_SQLGETDIAGREC,       SQL_API_SQLGETENVATTR,      SQL_API_SQLGETSTMTATTR,
    SQL_API_SQLSETCONNECTATTR,   SQL_API_SQLSETDESCFIELD,    SQL_API_SQLSETDESCREC,
    SQL_API_SQLSETENVATTR,       SQL_API_SQLSETSTMTATTR,     SQL_API_SQLFETCHSCROLL,
};

static_assert([] {
    for (uint16_t n : kImplementedFunctions)
        if (n == 0)
            return false;
    return true;
}(), "every entry names a function");

inline constexpr uint32_t kOdbc2FunctionCount = 100;
inline constexpr uint32_t kOdbc3BitmapWords = SQL_API_ODBC3_ALL_FUNCTIONS_SIZE;

// The ODBC 2 array: SQL_TRUE for each implemented function below 100.
constexpr std::array<uint16_t, kOdbc2FunctionCount> Odbc2Functions()
{
    std::array<uint16_t, kOdbc2FunctionCount> table{};
    for (uint16_t n : kImplementedFunctions)
        if (n < kOdbc2FunctionCount)
            table[n] = SQL_TRUE;
    return table;
}

// The ODBC 3 bitmap: function n is bit n % 16 of word n / 16.
constexpr std::array<uint16_t, kOdbc3BitmapWords> Odbc3Functions()
{
    std::array<uint16_t, kOdbc3BitmapWords> bitmap{};
    for (uint16_t n : kImplementedFunctions)
        bitmap[n / 16] = static_cast<uint16_t>(bitmap[n / 16] | (1u << (n % 16)));
    return bitmap;
}

// SQLGetFunctions; always SQL_SUCCESS.
SQLRETURN GetFunctionsImpl(Conn *conn, GetFunctionsArgs &a);
