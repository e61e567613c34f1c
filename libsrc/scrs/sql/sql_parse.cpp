// One parse: the scanner, the name table and the parser set up, run and
// cleaned up under the parse mutex.
#include "scrs/sql/sql_parse.h"

#include <cstdlib>
#include <cstring>

#include "scrs/sql/name_table.h"
#include "scrs/sql/pt_node.h"
#include "scrs/sql/sql_scanner.h"

std::mutex &SQL_ParseMutex()
{
    static std::mutex mutex;
    return mutex;
}

int SQL_ParseStatement(const char *sql, SQL_PARSE_RESULT *result)
{
    *result = SQL_PARSE_RESULT{};
    std::lock_guard<std::mutex> guard(SQL_ParseMutex());
    if (!NameTableInit()) {
        result->errorMessage = strdup("memory exhausted");
        return 2;
    }
    // A null statement is parsed as an empty one. The scanner's input points at this buffer, so
    // the caller must keep it unchanged until the parse ends.
    scsql_set_input(sql ? sql : "");
    scsql_clear_error();
    // Only node-building productions store here, so a root left over from before would otherwise
    // be returned as this parse's tree.
    scsql_root = nullptr;
    const int rc = scsql_parse();
    scsql_restart();
    result->root = scsql_root;
    scsql_root = nullptr;
    result->errorContext = scsql_take_error_context();
    result->errorMessage = scsql_take_error_message();
    // Released only after the parse, because the token texts handed to the parser live in this
    // table.
    NameTableFree();
    return rc;
}

void SQL_ParseResultFree(SQL_PARSE_RESULT *result)
{
    if (!result)
        return;
    PT_TreeFree(&result->root, PT_NodeTextsFree);
    free(result->errorContext);
    free(result->errorMessage);
    result->errorContext = nullptr;
    result->errorMessage = nullptr;
}
