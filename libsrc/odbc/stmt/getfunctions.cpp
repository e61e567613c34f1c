// SQLGetFunctions.

#include "odbc/stmt/getfunctions.h"

#include <cstring>

namespace {

// Both tables are built at compile time, so a query only copies or indexes.
constexpr auto kOdbc2 = Odbc2Functions();
constexpr auto kOdbc3 = Odbc3Functions();

}  // namespace

SQLRETURN GetFunctionsImpl(Conn * /*conn*/, GetFunctionsArgs &a)
{
    SQLUSMALLINT *out = a.supported;
    if (!out)
        return SQL_SUCCESS;
    const uint16_t n = a.functionId;
    // The two "all functions" codes come first, since as plain numbers they would pass the range
    // tests below. Function 1001 is bit 9 of word 62.
    if (n == SQL_API_ALL_FUNCTIONS)
        std::memcpy(out, kOdbc2.data(), sizeof kOdbc2);
    else if (n == SQL_API_ODBC3_ALL_FUNCTIONS)
        std::memcpy(out, kOdbc3.data(), sizeof kOdbc3);
    else if (n < kOdbc2FunctionCount)
        *out = kOdbc2[n];
    else if (n < kOdbc3BitmapWords * 16)
        *out = (kOdbc3[n / 16] >> (n % 16)) & 1u;
    else
        *out = SQL_FALSE;
    return SQL_SUCCESS;
}
