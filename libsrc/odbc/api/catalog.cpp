// Entry points of the catalog functions.  The wide forms convert every name
// argument to UTF-8 and pass it NUL-terminated.
#include "odbc/api/export.h"

using namespace api;

namespace {

// The names of a wide catalog call, converted for the duration of the call
// (a name whose length is refused stays unconverted, with its length).
template <int N>
class WideNames {
public:
    // Converts each name on its own, keeping slot i of both arrays paired. A braced list longer
    // than N does not compile, but a shorter one does and leaves null names or zero lengths at the
    // end, so callers must give both lists complete and in the same order.
    WideNames(const SQLWCHAR *const (&names)[N], const SQLSMALLINT (&lengths)[N])
    {
        for (int i = 0; i < N; ++i) {
            // A local copy, because the length is read again after WideInputCopy and stored, while
            // the caller's array is const.
            SQLLEN length = lengths[i];
            text_[i] = WideInputCopy(names[i], length);
            length_[i] = static_cast<SQLSMALLINT>(length);
        }
    }
    // The converted texts belong to this object and are released with free, so they must come from
    // malloc or its relatives. A null entry does no harm here.
    ~WideNames()
    {
        for (char *t : text_)
            free(t);
    }
    // A copy would hold the same text_ pointers, and the second destructor would free them again.
    WideNames(const WideNames &) = delete;
    WideNames &operator=(const WideNames &) = delete;

    // Packs the names into the struct that the narrow entry points fill directly. Its name
    // pointers are those of text_, so it must not be used after this object is gone.
    CatalogArgs<N> args() const
    {
        CatalogArgs<N> a{};
        for (int i = 0; i < N; ++i) {
            a.name[i] = U8(text_[i]);
            a.length[i] = length_[i];
        }
        return a;
    }

private:
    char *text_[N] = {};
    SQLSMALLINT length_[N] = {};
};

}  // namespace

// Nothing is converted or checked here: pointers and lengths go on as the application gave them,
// null names and SQL_NTS included. The other narrow functions work the same way.
VNX_EXPORT SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT hstmt, SQLCHAR *szCatalogName,
                                                 SQLSMALLINT cbCatalogName, SQLCHAR *szSchemaName,
                                                 SQLSMALLINT cbSchemaName, SQLCHAR *szTableName,
                                                 SQLSMALLINT cbTableName, SQLCHAR *szColumnName,
                                                 SQLSMALLINT cbColumnName)
{
    // The first braces fill name, the second length, by position. Arguments (NULL, 0, "app",
    // SQL_NTS, "t1", 2, NULL, 0) give names {null, "app", "t1", null} and lengths {0, -3, 2, 0}.
    CatalogArgs<4> a{{szCatalogName, szSchemaName, szTableName, szColumnName},
                     {cbCatalogName, cbSchemaName, cbTableName, cbColumnName}};
    return CallODBC(kCallColumnPrivileges, hstmt, a);
}

// The pattern of the wide functions: names owns the UTF-8 copies, a borrows them, and CallODBC
// runs while both are alive. The return value is computed before names is destroyed, so the copies
// are freed only after the call.
VNX_EXPORT SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT hstmt, SQLWCHAR *szCatalogName,
                                                  SQLSMALLINT cbCatalogName,
                                                  SQLWCHAR *szSchemaName, SQLSMALLINT cbSchemaName,
                                                  SQLWCHAR *szTableName, SQLSMALLINT cbTableName,
                                                  SQLWCHAR *szColumnName, SQLSMALLINT cbColumnName)
{
    WideNames<4> names({szCatalogName, szSchemaName, szTableName, szColumnName},
                       {cbCatalogName, cbSchemaName, cbTableName, cbColumnName});
    CatalogArgs<4> a = names.args();
    // The arguments have the same struct type as in the narrow form and are already UTF-8, so the
    // W identifier is all that tells the two forms apart in this call.
    return CallODBC(kCallColumnPrivilegesW, hstmt, a);
}

// Fills the same four-slot struct as SQLColumnPrivileges, so only the call identifier says which
// catalog function is meant. A wrong constant here would still compile.
VNX_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT StatementHandle, SQLCHAR *CatalogName,
                                        SQLSMALLINT NameLength1, SQLCHAR *SchemaName,
                                        SQLSMALLINT NameLength2, SQLCHAR *TableName,
                                        SQLSMALLINT NameLength3, SQLCHAR *ColumnName,
                                        SQLSMALLINT NameLength4)
{
    CatalogArgs<4> a{{CatalogName, SchemaName, TableName, ColumnName},
                     {NameLength1, NameLength2, NameLength3, NameLength4}};
    return CallODBC(kCallColumns, StatementHandle, a);
}

// Keeps the slot order of SQLColumns, with the column name last. WideNames<4> yields
// CatalogArgs<4>, so the two template counts must change together.
VNX_EXPORT SQLRETURN SQL_API SQLColumnsW(SQLHSTMT hstmt, SQLWCHAR *szCatalogName,
                                         SQLSMALLINT cbCatalogName, SQLWCHAR *szSchemaName,
                                         SQLSMALLINT cbSchemaName, SQLWCHAR *szTableName,
                                         SQLSMALLINT cbTableName, SQLWCHAR *szColumnName,
                                         SQLSMALLINT cbColumnName)
{
    WideNames<4> names({szCatalogName, szSchemaName, szTableName, szColumnName},
                       {cbCatalogName, cbSchemaName, cbTableName, cbColumnName});
    CatalogArgs<4> a = names.args();
    return CallODBC(kCallColumnsW, hstmt, a);
}

// Slots 0 to 2 describe the primary key table and 3 to 5 the foreign key table. All six have the
// same type, so swapping the halves would compile and reverse the question asked.
VNX_EXPORT SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR *szPkCatalogName,
                                            SQLSMALLINT cbPkCatalogName, SQLCHAR *szPkSchemaName,
                                            SQLSMALLINT cbPkSchemaName, SQLCHAR *szPkTableName,
                                            SQLSMALLINT cbPkTableName, SQLCHAR *szFkCatalogName,
                                            SQLSMALLINT cbFkCatalogName, SQLCHAR *szFkSchemaName,
                                            SQLSMALLINT cbFkSchemaName, SQLCHAR *szFkTableName,
                                            SQLSMALLINT cbFkTableName)
{
    // With only the primary key table "orders" given, name[2] is "orders" and name[5] is null;
    // with only the foreign key table given, it is the other way round.
    CatalogArgs<6> a{{szPkCatalogName, szPkSchemaName, szPkTableName, szFkCatalogName,
                      szFkSchemaName, szFkTableName},
                     {cbPkCatalogName, cbPkSchemaName, cbPkTableName, cbFkCatalogName,
                      cbFkSchemaName, cbFkTableName}};
    return CallODBC(kCallForeignKeys, hstmt, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLForeignKeysW(
    SQLHSTMT hstmt, SQLWCHAR *szPkCatalogName, SQLSMALLINT cbPkCatalogName,
    SQLWCHAR *szPkSchemaName, SQLSMALLINT cbPkSchemaName, SQLWCHAR *szPkTableName,
    SQLSMALLINT cbPkTableName, SQLWCHAR *szFkCatalogName, SQLSMALLINT cbFkCatalogName,
    SQLWCHAR *szFkSchemaName, SQLSMALLINT cbFkSchemaName, SQLWCHAR *szFkTableName,
    SQLSMALLINT cbFkTableName)
{
    // One conversion per slot, in the primary-then-foreign order of the narrow form. The
    // destructor goes over all six, whichever of them were converted.
    WideNames<6> names({szPkCatalogName, szPkSchemaName, szPkTableName, szFkCatalogName,
                        szFkSchemaName, szFkTableName},
                       {cbPkCatalogName, cbPkSchemaName, cbPkTableName, cbFkCatalogName,
                        cbFkSchemaName, cbFkTableName});
    CatalogArgs<6> a = names.args();
    return CallODBC(kCallForeignKeysW, hstmt, a);
}

// Three slots are enough, as this function has no column argument. The code returned is CallODBC's
// own, unchanged.
VNX_EXPORT SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR *szCatalogName,
                                            SQLSMALLINT cbCatalogName, SQLCHAR *szSchemaName,
                                            SQLSMALLINT cbSchemaName, SQLCHAR *szTableName,
                                            SQLSMALLINT cbTableName)
{
    CatalogArgs<3> a{{szCatalogName, szSchemaName, szTableName},
                     {cbCatalogName, cbSchemaName, cbTableName}};
    return CallODBC(kCallPrimaryKeys, hstmt, a);
}

// The statement handle is passed on unexamined after the names have been converted, so the
// conversion is done even for a handle that CallODBC refuses.
VNX_EXPORT SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT hstmt, SQLWCHAR *szCatalogName,
                                             SQLSMALLINT cbCatalogName, SQLWCHAR *szSchemaName,
                                             SQLSMALLINT cbSchemaName, SQLWCHAR *szTableName,
                                             SQLSMALLINT cbTableName)
{
    WideNames<3> names({szCatalogName, szSchemaName, szTableName},
                       {cbCatalogName, cbSchemaName, cbTableName});
    CatalogArgs<3> a = names.args();
    return CallODBC(kCallPrimaryKeysW, hstmt, a);
}

// Slot 2 carries a procedure name, where SQLColumns has a table name. The struct does not record
// this; it follows from kCallProcedureColumns alone.
VNX_EXPORT SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT hstmt, SQLCHAR *szCatalogName,
                                                 SQLSMALLINT cbCatalogName, SQLCHAR *szSchemaName,
                                                 SQLSMALLINT cbSchemaName, SQLCHAR *szProcName,
                                                 SQLSMALLINT cbProcName, SQLCHAR *szColumnName,
                                                 SQLSMALLINT cbColumnName)
{
    CatalogArgs<4> a{{szCatalogName, szSchemaName, szProcName, szColumnName},
                     {cbCatalogName, cbSchemaName, cbProcName, cbColumnName}};
    return CallODBC(kCallProcedureColumns, hstmt, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT hstmt, SQLWCHAR *szCatalogName,
                                                  SQLSMALLINT cbCatalogName,
                                                  SQLWCHAR *szSchemaName, SQLSMALLINT cbSchemaName,
                                                  SQLWCHAR *szProcName, SQLSMALLINT cbProcName,
                                                  SQLWCHAR *szColumnName, SQLSMALLINT cbColumnName)
{
    WideNames<4> names({szCatalogName, szSchemaName, szProcName, szColumnName},
                       {cbCatalogName, cbSchemaName, cbProcName, cbColumnName});
    CatalogArgs<4> a = names.args();
    return CallODBC(kCallProcedureColumnsW, hstmt, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLProcedures(SQLHSTMT hstmt, SQLCHAR *szCatalogName,
                                           SQLSMALLINT cbCatalogName, SQLCHAR *szSchemaName,
                                           SQLSMALLINT cbSchemaName, SQLCHAR *szProcName,
                                           SQLSMALLINT cbProcName)
{
    CatalogArgs<3> a{{szCatalogName, szSchemaName, szProcName},
                     {cbCatalogName, cbSchemaName, cbProcName}};
    return CallODBC(kCallProcedures, hstmt, a);
}

// names has to be a named local: built as a temporary in the line that fills a, it would free the
// texts before CallODBC gets them.
VNX_EXPORT SQLRETURN SQL_API SQLProceduresW(SQLHSTMT hstmt, SQLWCHAR *szCatalogName,
                                            SQLSMALLINT cbCatalogName, SQLWCHAR *szSchemaName,
                                            SQLSMALLINT cbSchemaName, SQLWCHAR *szProcName,
                                            SQLSMALLINT cbProcName)
{
    WideNames<3> names({szCatalogName, szSchemaName, szProcName},
                       {cbCatalogName, cbSchemaName, cbProcName});
    CatalogArgs<3> a = names.args();
    return CallODBC(kCallProceduresW, hstmt, a);
}

// Takes three numeric options as well as the names, so the arguments travel in a struct of their
// own that embeds the three-slot one.
VNX_EXPORT SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT StatementHandle,
                                               SQLUSMALLINT IdentifierType, SQLCHAR *CatalogName,
                                               SQLSMALLINT NameLength1, SQLCHAR *SchemaName,
                                               SQLSMALLINT NameLength2, SQLCHAR *TableName,
                                               SQLSMALLINT NameLength3, SQLUSMALLINT Scope,
                                               SQLUSMALLINT Nullable)
{
    // The initialisers follow the order of the struct's members: identifier type, names with
    // lengths, scope, nullable. The three options share one integer type, so exchanging two of
    // them would go unnoticed by the compiler.
    SpecialColumnsCallArgs a{IdentifierType,
                             {{CatalogName, SchemaName, TableName},
                              {NameLength1, NameLength2, NameLength3}},
                             Scope,
                             Nullable};
    return CallODBC(kCallSpecialColumns, StatementHandle, a);
}

// fColType, fScope and fNullable take the places of the narrow form's IdentifierType, Scope and
// Nullable; being numbers, they bypass the conversion.
VNX_EXPORT SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT hstmt, SQLUSMALLINT fColType,
                                                SQLWCHAR *szCatalogName, SQLSMALLINT cbCatalogName,
                                                SQLWCHAR *szSchemaName, SQLSMALLINT cbSchemaName,
                                                SQLWCHAR *szTableName, SQLSMALLINT cbTableName,
                                                SQLUSMALLINT fScope, SQLUSMALLINT fNullable)
{
    WideNames<3> names({szCatalogName, szSchemaName, szTableName},
                       {cbCatalogName, cbSchemaName, cbTableName});
    SpecialColumnsCallArgs a{fColType, names.args(), fScope, fNullable};
    return CallODBC(kCallSpecialColumnsW, hstmt, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT StatementHandle, SQLCHAR *CatalogName,
                                           SQLSMALLINT NameLength1, SQLCHAR *SchemaName,
                                           SQLSMALLINT NameLength2, SQLCHAR *TableName,
                                           SQLSMALLINT NameLength3, SQLUSMALLINT Unique,
                                           SQLUSMALLINT Reserved)
{
    // Unlike in SpecialColumnsCallArgs, the names come first here and both options follow them.
    StatisticsCallArgs a{{{CatalogName, SchemaName, TableName},
                          {NameLength1, NameLength2, NameLength3}},
                         Unique,
                         Reserved};
    return CallODBC(kCallStatistics, StatementHandle, a);
}

// The last argument is called fAccuracy here and Reserved in the narrow form, but it fills the
// same place in the struct and is passed on unchecked in both.
VNX_EXPORT SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT hstmt, SQLWCHAR *szCatalogName,
                                            SQLSMALLINT cbCatalogName, SQLWCHAR *szSchemaName,
                                            SQLSMALLINT cbSchemaName, SQLWCHAR *szTableName,
                                            SQLSMALLINT cbTableName, SQLUSMALLINT fUnique,
                                            SQLUSMALLINT fAccuracy)
{
    WideNames<3> names({szCatalogName, szSchemaName, szTableName},
                       {cbCatalogName, cbSchemaName, cbTableName});
    StatisticsCallArgs a{names.args(), fUnique, fAccuracy};
    return CallODBC(kCallStatisticsW, hstmt, a);
}

VNX_EXPORT SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT hstmt, SQLCHAR *szCatalogName,
                                                SQLSMALLINT cbCatalogName, SQLCHAR *szSchemaName,
                                                SQLSMALLINT cbSchemaName, SQLCHAR *szTableName,
                                                SQLSMALLINT cbTableName)
{
    CatalogArgs<3> a{{szCatalogName, szSchemaName, szTableName},
                     {cbCatalogName, cbSchemaName, cbTableName}};
    return CallODBC(kCallTablePrivileges, hstmt, a);
}

// The conversion reports no error of its own: whatever it met shows only in the names and lengths
// handed to CallODBC, whose result is the one the application sees.
VNX_EXPORT SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT hstmt, SQLWCHAR *szCatalogName,
                                                 SQLSMALLINT cbCatalogName, SQLWCHAR *szSchemaName,
                                                 SQLSMALLINT cbSchemaName, SQLWCHAR *szTableName,
                                                 SQLSMALLINT cbTableName)
{
    WideNames<3> names({szCatalogName, szSchemaName, szTableName},
                       {cbCatalogName, cbSchemaName, cbTableName});
    CatalogArgs<3> a = names.args();
    return CallODBC(kCallTablePrivilegesW, hstmt, a);
}

// Slot 3 holds the table type argument, not a column name as in SQLColumns. It is text with a
// length like the other three, so it shares their struct.
VNX_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT StatementHandle, SQLCHAR *CatalogName,
                                       SQLSMALLINT NameLength1, SQLCHAR *SchemaName,
                                       SQLSMALLINT NameLength2, SQLCHAR *TableName,
                                       SQLSMALLINT NameLength3, SQLCHAR *TableType,
                                       SQLSMALLINT NameLength4)
{
    CatalogArgs<4> a{{CatalogName, SchemaName, TableName, TableType},
                     {NameLength1, NameLength2, NameLength3, NameLength4}};
    return CallODBC(kCallTables, StatementHandle, a);
}

// The table type goes through the same conversion as the names, since it too arrives as wide text
// with a length.
VNX_EXPORT SQLRETURN SQL_API SQLTablesW(SQLHSTMT hstmt, SQLWCHAR *szCatalogName,
                                        SQLSMALLINT cbCatalogName, SQLWCHAR *szSchemaName,
                                        SQLSMALLINT cbSchemaName, SQLWCHAR *szTableName,
                                        SQLSMALLINT cbTableName, SQLWCHAR *szTableType,
                                        SQLSMALLINT cbTableType)
{
    WideNames<4> names({szCatalogName, szSchemaName, szTableName, szTableType},
                       {cbCatalogName, cbSchemaName, cbTableName, cbTableType});
    CatalogArgs<4> a = names.args();
    return CallODBC(kCallTablesW, hstmt, a);
}
