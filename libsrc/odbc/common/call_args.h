// Argument records of the dispatched calls.
//
// Each exported ODBC function packs its arguments, with their ODBC types and
// in the order of its prototype, into the record of its call; the dispatcher
// hands the implementation that record, typed.  The handle that a call names
// is not part of the record: the dispatcher consumes it.  The narrow and wide
// forms of a call share one record (the wide entry points pass UTF-8 input
// text in place of the caller's UTF-16), and records of calls whose value
// may be text, or whose text output the implementation writes in the
// caller's form (SQLDriverConnect, SQLNativeSql, SQLDescribeCol,
// SQLGetCursorName), carry the character-form flag, 'W' from the wide forms
// and 'A' from the narrow ones.
//
// `trace()` gives the values that the call's trace format prints, converted
// to the types the format names (pointers as unsigned long for "%lX"); the
// descriptor table checks each format against them when it is compiled.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

// These characters are the values of the `form` members below. No trace() reports the flag, so a
// trace format must not hold a conversion for it.
inline constexpr char kFormWide = 'W';
inline constexpr char kFormNarrow = 'A';

// Trace conversions: "%lX" for pointers and handles, "%d" for 16-bit signed,
// "%u" for 16-bit unsigned, "%ld"/"%lu" for 32- and 64-bit values.
inline unsigned long TrP(const void *p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }
// Takes a long so that any SQLSMALLINT passes with its sign: a length of SQL_NTS, -3, widens to
// long, narrows to int and still prints as -3.
inline int TrI(long v) { return static_cast<int>(v); }
// The unsigned twin of TrI: a 16-bit value of 65535 stays 65535 and does not turn into -1.
inline unsigned TrU(unsigned long v) { return static_cast<unsigned>(v); }
// Brings SQLINTEGER and SQLLEN, which can differ in width, to one type, so that "%ld" fits both. A
// negative 32-bit value is sign-extended and keeps its value.
inline long TrL(long v) { return v; }
// Does for SQLULEN and SQLSETPOSIROW what TrL does for the signed types.
inline unsigned long TrUL(unsigned long v) { return v; }

// The empty tuple allows only a trace format without conversions.
struct NoArgs {
    auto trace() const { return std::tuple<>{}; }
};

// SQLAllocHandle (every handle type), SQLAllocEnv, SQLAllocConnect, SQLAllocStmt.
struct AllocHandleArgs {
    SQLHANDLE *output;
    // Empty although the record has a member: a format used with this record prints no argument.
    // AllocArgs has the same member but traces it, so swapping the two records would break the
    // match between format and values.
    auto trace() const { return std::tuple<>{}; }
};
struct AllocArgs {
    SQLHANDLE *output;
    // Prints the address of the caller's variable. The handle stored there is not read, so the
    // trace works before the call has produced one.
    auto trace() const { return std::tuple{TrP(output)}; }
};

// SQLFreeHandle (every type), SQLFreeEnv, SQLFreeConnect, SQLDisconnect,
// SQLFetch, SQLExecute, SQLCloseCursor, SQLMoreResults.
using FreeHandleArgs = NoArgs;

struct FreeStmtArgs {
    SQLUSMALLINT option;
    auto trace() const { return std::tuple{TrU(option)}; }
};

struct SetEnvAttrArgs {
    SQLINTEGER attribute;
    // Depending on the attribute this is an address or an integer carried in the pointer itself.
    // The trace converts the bits and does not follow them: SQL_OV_ODBC3 passed as a value shows
    // as 3.
    SQLPOINTER value;
    SQLINTEGER stringLength;
    auto trace() const { return std::tuple{TrL(attribute), TrP(value), TrL(stringLength)}; }
};

struct GetEnvAttrArgs {
    SQLINTEGER attribute;
    SQLPOINTER value;
    SQLINTEGER bufferLength;
    // An output address, so it is traced with TrP, while bufferLength, which is passed by value,
    // goes through TrL. Mixing up the two would print an address as a length.
    SQLINTEGER *stringLength;
    auto trace() const
    {
        return std::tuple{TrL(attribute), TrP(value), TrL(bufferLength), TrP(stringLength)};
    }
};

// Has the outputs of GetDiagRecArgs but no record number, so the implementation cannot learn from
// the record which message is wanted.
struct ErrorArgs {
    SQLCHAR *sqlState;
    SQLINTEGER *nativeError;
    SQLCHAR *messageText;
    SQLSMALLINT bufferLength;
    SQLSMALLINT *textLength;
    auto trace() const
    {
        return std::tuple{TrP(sqlState), TrP(nativeError), TrP(messageText), TrI(bufferLength),
                          TrP(textLength)};
    }
};

struct GetDiagRecArgs {
    SQLSMALLINT recNumber;
    SQLCHAR *sqlState;
    SQLINTEGER *nativeError;
    SQLCHAR *messageText;
    SQLSMALLINT bufferLength;
    SQLSMALLINT *textLength;
    auto trace() const
    {
        return std::tuple{TrI(recNumber),   TrP(sqlState),      TrP(nativeError),
                          TrP(messageText), TrI(bufferLength), TrP(textLength)};
    }
};

struct GetDiagFieldArgs {
    SQLSMALLINT recNumber;
    SQLSMALLINT diagIdentifier;
    SQLPOINTER diagInfo;
    SQLSMALLINT bufferLength;
    SQLSMALLINT *stringLength;
    // Needed because the identifier decides whether diagInfo receives text or a number, and text
    // has to be written in the caller's character form.
    char form;
    auto trace() const
    {
        return std::tuple{TrI(recNumber), TrI(diagIdentifier), TrP(diagInfo), TrI(bufferLength),
                          TrP(stringLength)};
    }
};

struct TransactArgs {
    SQLUSMALLINT completionType;
    auto trace() const { return std::tuple{TrU(completionType)}; }
};

struct DriverConnectArgs {
    SQLHWND hwnd;
    SQLCHAR *connStrIn;
    SQLSMALLINT connStrInLength;
    SQLCHAR *connStrOut;
    SQLSMALLINT connStrOutMax;
    SQLSMALLINT *connStrOutLength;
    SQLUSMALLINT driverCompletion;
    char form;
    auto trace() const
    {
        // The window handle stays a pointer here instead of passing through TrP, so its format
        // conversion must be a pointer one and not "%lX".
        return std::tuple{static_cast<const void *>(hwnd), TrP(connStrIn),
                          TrI(connStrInLength),             TrP(connStrOut),
                          TrI(connStrOutMax),               TrP(connStrOutLength),
                          TrU(driverCompletion)};
    }
    // The wide form traces the window handle as "%x".
    auto traceWide() const
    {
        // Goes through uintptr_t because a pointer cannot be cast straight to unsigned. Where
        // pointers have 64 bits only the low 32 are kept: 0x7F0012345678 prints as 12345678.
        return std::tuple{static_cast<unsigned>(reinterpret_cast<uintptr_t>(hwnd)),
                          TrP(connStrIn),
                          TrI(connStrInLength),
                          TrP(connStrOut),
                          TrI(connStrOutMax),
                          TrP(connStrOutLength),
                          TrU(driverCompletion)};
    }
};

// The password is never traced: its format prints "***" in its place.
struct ConnectArgs {
    SQLCHAR *dsn;
    SQLSMALLINT dsnLength;
    SQLCHAR *uid;
    SQLSMALLINT uidLength;
    SQLCHAR *authStr;
    SQLSMALLINT authStrLength;
    char form;
    auto trace() const
    {
        // Five values for six arguments: authStr itself is left out, but its length is traced. The
        // format therefore needs fixed text where the password stands, followed by "%d" for the
        // length; a conversion in that place would take the length instead.
        return std::tuple{TrP(dsn), TrI(dsnLength), TrP(uid), TrI(uidLength), TrI(authStrLength)};
    }
};

struct SetConnectOptionArgs {
    SQLUSMALLINT option;
    // Holds an integer or, for text options, an address in integer form. TrUL prints it as a plain
    // number either way, unlike the pointer in SetAttrArgs, which goes through TrP.
    SQLULEN value;
    char form;
    auto trace() const { return std::tuple{TrU(option), TrUL(value)}; }
};

struct GetConnectOptionArgs {
    SQLUSMALLINT option;
    // No buffer length comes with it, unlike in GetAttrArgs, so the record cannot tell the
    // implementation how much room the caller has provided.
    SQLPOINTER value;
    char form;
    auto trace() const { return std::tuple{TrU(option), TrP(value)}; }
};

struct SetAttrArgs {
    SQLINTEGER attribute;
    SQLPOINTER value;
    // Describes `value` only when that is an address; for an attribute whose integer is carried in
    // the pointer there is nothing to measure.
    SQLINTEGER stringLength;
    char form;
    auto trace() const { return std::tuple{TrL(attribute), TrP(value), TrL(stringLength)}; }
};

struct GetAttrArgs {
    SQLINTEGER attribute;
    SQLPOINTER value;
    SQLINTEGER bufferLength;
    SQLINTEGER *stringLength;
    char form;
    auto trace() const
    {
        return std::tuple{TrL(attribute), TrP(value), TrL(bufferLength), TrP(stringLength)};
    }
};

struct GetFunctionsArgs {
    SQLUSMALLINT functionId;
    // Points to one element when a single function is asked about, but to an array for
    // SQL_API_ALL_FUNCTIONS (100 elements) and SQL_API_ODBC3_ALL_FUNCTIONS (250). The functionId
    // must be looked at before anything is written.
    SQLUSMALLINT *supported;
    auto trace() const { return std::tuple{TrU(functionId), TrP(supported)}; }
};

struct GetInfoArgs {
    SQLUSMALLINT infoType;
    // The information type decides whether this receives text or an integer, and how wide that
    // integer is. The pointer alone does not say how many octets may be written.
    SQLPOINTER value;
    SQLSMALLINT bufferLength;
    SQLSMALLINT *stringLength;
    char form;
    auto trace() const
    {
        return std::tuple{TrU(infoType), TrP(value), TrI(bufferLength), TrP(stringLength)};
    }
};

struct NativeSqlArgs {
    SQLCHAR *sqlIn;
    // The lengths of this call are SQLINTEGER, so they are traced with TrL and "%ld"; those of
    // DriverConnectArgs are SQLSMALLINT and use TrI and "%d".
    SQLINTEGER sqlInLength;
    SQLCHAR *sqlOut;
    SQLINTEGER sqlOutMax;
    SQLINTEGER *sqlOutLength;
    char form;
    auto trace() const
    {
        return std::tuple{TrP(sqlIn), TrL(sqlInLength), TrP(sqlOut), TrL(sqlOutMax),
                          TrP(sqlOutLength)};
    }
};

// Also serves SQLBindCol, which takes the same arguments. There `value` and `indicator` are used
// by later fetches, after the call has returned, whereas SQLGetData fills them during the call.
struct GetDataArgs {
    SQLUSMALLINT column;
    SQLSMALLINT cType;
    SQLPOINTER value;
    SQLLEN bufferLength;
    SQLLEN *indicator;
    auto trace() const
    {
        return std::tuple{TrU(column), TrI(cType), TrP(value), TrL(bufferLength), TrP(indicator)};
    }
};

using BindColArgs = GetDataArgs;

// Lacks the direction and the buffer length of BindParameterArgs. As both the members and the
// tuple follow the prototype, the two calls need separate records.
struct SetParamArgs {
    SQLUSMALLINT param;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    SQLULEN columnSize;
    SQLSMALLINT scale;
    SQLPOINTER value;
    SQLLEN *indicator;
    auto trace() const
    {
        return std::tuple{TrU(param),  TrI(cType),  TrI(sqlType),  TrUL(columnSize),
                          TrI(scale), TrP(value), TrP(indicator)};
    }
};

struct BindParameterArgs {
    SQLUSMALLINT param;
    SQLSMALLINT paramType;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    SQLULEN columnSize;
    SQLSMALLINT scale;
    SQLPOINTER value;
    SQLLEN bufferLength;
    SQLLEN *indicator;
    auto trace() const
    {
        // Nine values in prototype order. Several neighbours share a type, so swapping two of them
        // would still match the format and only mislabel the output.
        return std::tuple{TrU(param),      TrI(paramType), TrI(cType),
                          TrI(sqlType),    TrUL(columnSize), TrI(scale),
                          TrP(value),      TrL(bufferLength), TrP(indicator)};
    }
};

struct ParamDataArgs {
    // A pointer to a pointer: the call stores through it the value that the application bound for
    // the parameter now due. The trace shows the outer address.
    SQLPOINTER *value;
    auto trace() const { return std::tuple{TrP(value)}; }
};

struct PutDataArgs {
    SQLPOINTER data;
    // Signed because it also carries markers: SQL_NTS appears in the trace as -3 and SQL_NULL_DATA
    // as -1.
    SQLLEN length;
    auto trace() const { return std::tuple{TrP(data), TrL(length)}; }
};

struct DescribeParamArgs {
    SQLUSMALLINT param;
    SQLSMALLINT *sqlType;
    SQLULEN *paramSize;
    SQLSMALLINT *decimalDigits;
    SQLSMALLINT *nullable;
    auto trace() const
    {
        return std::tuple{TrU(param), TrP(sqlType), TrP(paramSize), TrP(decimalDigits),
                          TrP(nullable)};
    }
};

struct SetStmtOptionArgs {
    SQLUSMALLINT option;
    SQLULEN value;
    auto trace() const { return std::tuple{TrU(option), TrUL(value)}; }
};

struct GetStmtOptionArgs {
    SQLUSMALLINT option;
    SQLPOINTER value;
    auto trace() const { return std::tuple{TrU(option), TrP(value)}; }
};

// SQLGetStmtAttr passes no character-form flag.
struct GetStmtAttrArgs {
    SQLINTEGER attribute;
    SQLPOINTER value;
    SQLINTEGER bufferLength;
    SQLINTEGER *stringLength;
    auto trace() const
    {
        return std::tuple{TrL(attribute), TrP(value), TrL(bufferLength), TrP(stringLength)};
    }
};

struct FetchScrollArgs {
    SQLSMALLINT orientation;
    // Signed, since a relative fetch can go backwards: an offset of -1 is traced as -1.
    SQLLEN offset;
    auto trace() const { return std::tuple{TrI(orientation), TrL(offset)}; }
};

struct SetPosArgs {
    // Row 0 stands for the whole rowset; single rows count from 1.
    SQLSETPOSIROW row;
    SQLUSMALLINT operation;
    SQLUSMALLINT lockType;
    auto trace() const { return std::tuple{TrUL(row), TrU(operation), TrU(lockType)}; }
};

struct BulkOperationsArgs {
    SQLSMALLINT operation;
    auto trace() const { return std::tuple{TrI(operation)}; }
};

struct GetTypeInfoArgs {
    SQLSMALLINT dataType;
    auto trace() const { return std::tuple{TrI(dataType)}; }
};

struct ExtendedFetchArgs {
    // Unsigned here but signed in FetchScrollArgs, as the prototypes have it, hence TrU in this
    // record and TrI in that one.
    SQLUSMALLINT fetchType;
    SQLLEN row;
    SQLULEN *rowCount;
    SQLUSMALLINT *rowStatus;
    auto trace() const { return std::tuple{TrU(fetchType), TrL(row), TrP(rowCount), TrP(rowStatus)}; }
};

// SQLColAttribute and the ODBC 2 SQLColAttributes.
struct ColAttributeArgs {
    SQLUSMALLINT column;
    SQLUSMALLINT field;
    // The result goes either here, as text, or to numericAttr, as a number, depending on `field`.
    // The two addresses are therefore traced separately.
    SQLPOINTER charAttr;
    SQLSMALLINT bufferLength;
    SQLSMALLINT *stringLength;
    SQLLEN *numericAttr;
    char form;
    auto trace() const
    {
        return std::tuple{TrU(column), TrU(field), TrP(charAttr), TrI(bufferLength),
                          TrP(stringLength), TrP(numericAttr)};
    }
};

// Catalog functions: N name arguments, each a string and its length, in the
// order of the ODBC prototype.
template <int N>
struct CatalogArgs {
    // The names stand together ahead of the lengths, while the prototype alternates them. An
    // initialiser has to list all names first, and name[i] belongs to length[i].
    SQLCHAR *name[N];
    SQLSMALLINT length[N];
    auto trace() const
    {
        // Expands the index sequence into one pair for each name and joins the pairs, which
        // restores the alternating order of the prototype. For N = 3 the result is name[0],
        // length[0], name[1], length[1], name[2], length[2]: six values.
        return [this]<std::size_t... I>(std::index_sequence<I...>) {
            return std::tuple_cat(std::tuple{TrP(name[I]), TrI(length[I])}...);
        }(std::make_index_sequence<N>{});
    }
};

struct SpecialColumnsCallArgs {
    SQLUSMALLINT identifierType;
    CatalogArgs<3> names;
    SQLUSMALLINT scope;
    SQLUSMALLINT nullable;
    auto trace() const
    {
        // Flattens the nested record, so the format sees 1 + 6 + 2 = 9 values in one row, with the
        // names between the identifier type and the scope.
        return std::tuple_cat(std::tuple{TrU(identifierType)}, names.trace(),
                              std::tuple{TrU(scope), TrU(nullable)});
    }
};

struct StatisticsCallArgs {
    CatalogArgs<3> names;
    SQLUSMALLINT unique;
    SQLUSMALLINT accuracy;
    auto trace() const
    {
        // Six values from the names and two flags make eight.
        return std::tuple_cat(names.trace(), std::tuple{TrU(unique), TrU(accuracy)});
    }
};

struct DescribeColArgs {
    SQLUSMALLINT column;
    SQLCHAR *name;
    SQLSMALLINT nameMax;
    SQLSMALLINT *nameLength;
    SQLSMALLINT *sqlType;
    SQLULEN *columnSize;
    SQLSMALLINT *decimalDigits;
    SQLSMALLINT *nullable;
    char form;
    auto trace() const
    {
        return std::tuple{TrU(column),  TrP(name),       TrI(nameMax),      TrP(nameLength),
                          TrP(sqlType), TrP(columnSize), TrP(decimalDigits), TrP(nullable)};
    }
};

// SQLExecDirect and SQLPrepare.
struct SqlTextArgs {
    // The trace gives the address and the length, not the text. With an explicit length the text
    // need not end in NUL, so printing it with a bare "%s" could read past its end.
    SQLCHAR *sql;
    SQLINTEGER length;
    auto trace() const { return std::tuple{TrP(sql), TrL(length)}; }
};

struct GetCursorNameArgs {
    SQLCHAR *cursor;
    SQLSMALLINT bufferLength;
    SQLSMALLINT *nameLength;
    char form;
    auto trace() const { return std::tuple{TrP(cursor), TrI(bufferLength), TrP(nameLength)}; }
};

// Carries no form flag, unlike GetCursorNameArgs: the name is input only and arrives from the wide
// entry point as UTF-8 already.
struct SetCursorNameArgs {
    SQLCHAR *cursor;
    SQLSMALLINT length;
    auto trace() const { return std::tuple{TrP(cursor), TrI(length)}; }
};

// SQLNumParams, SQLNumResultCols.
struct CountArgs {
    SQLSMALLINT *count;
    auto trace() const { return std::tuple{TrP(count)}; }
};

struct ParamOptionsArgs {
    SQLULEN rows;
    SQLULEN *rowsProcessed;
    auto trace() const { return std::tuple{TrUL(rows), TrP(rowsProcessed)}; }
};

struct RowCountArgs {
    SQLLEN *rowCount;
    auto trace() const { return std::tuple{TrP(rowCount)}; }
};

struct GetDescFieldArgs {
    SQLSMALLINT recNumber;
    SQLSMALLINT field;
    SQLPOINTER value;
    SQLINTEGER bufferLength;
    SQLINTEGER *stringLength;
    char form;
    auto trace() const
    {
        return std::tuple{TrI(recNumber), TrI(field), TrP(value), TrL(bufferLength),
                          TrP(stringLength)};
    }
};

struct SetDescFieldArgs {
    SQLSMALLINT recNumber;
    SQLSMALLINT field;
    // As with attributes, either an integer in the pointer itself or an address, depending on
    // `field`; GetDescFieldArgs always has the address of an output here.
    SQLPOINTER value;
    SQLINTEGER bufferLength;
    char form;
    auto trace() const
    {
        return std::tuple{TrI(recNumber), TrI(field), TrP(value), TrL(bufferLength)};
    }
};

struct CopyDescArgs {
    // The second handle of the call. The dispatcher consumes the source descriptor, while the
    // target reaches the implementation as the application passed it.
    SQLHDESC target;
    auto trace() const { return std::tuple{TrP(target)}; }
};

struct SetDescRecArgs {
    SQLSMALLINT recNumber;
    SQLSMALLINT type;
    SQLSMALLINT subType;
    SQLLEN length;
    SQLSMALLINT precision;
    SQLSMALLINT scale;
    SQLPOINTER data;
    // Length and indicator have separate addresses here, where BindParameterArgs has a single
    // pointer for both.
    SQLLEN *stringLength;
    SQLLEN *indicator;
    auto trace() const
    {
        return std::tuple{TrI(recNumber), TrI(type),  TrI(subType),      TrL(length),
                          TrI(precision), TrI(scale), TrP(data),         TrP(stringLength),
                          TrP(indicator)};
    }
};

// The reading counterpart of SetDescRecArgs: type, length, precision and scale are addresses to be
// filled, so they are traced with TrP. Only recNumber and bufferLength are traced as numbers.
struct GetDescRecArgs {
    SQLSMALLINT recNumber;
    SQLCHAR *name;
    SQLSMALLINT bufferLength;
    SQLSMALLINT *nameLength;
    SQLSMALLINT *type;
    SQLSMALLINT *subType;
    SQLLEN *length;
    SQLSMALLINT *precision;
    SQLSMALLINT *scale;
    SQLSMALLINT *nullable;
    char form;
    auto trace() const
    {
        return std::tuple{TrI(recNumber), TrP(name),      TrI(bufferLength), TrP(nameLength),
                          TrP(type),      TrP(subType),   TrP(length),       TrP(precision),
                          TrP(scale),     TrP(nullable)};
    }
};
