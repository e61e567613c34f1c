// The scanner's token value, which the parser defines once it is linked in.
#include "sql_grammar.h"

SCSQL_STYPE scsql_lval;
