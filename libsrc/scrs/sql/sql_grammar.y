/* The cursor library's SQL grammar.
 *
 * An LALR(1) grammar over the tokens of the scanner (sql_scanner.l) that
 * builds a parse tree of PT_NODE records (pt_node.h).  It understands what
 * the cursor library has to look into: queries with joins, ODBC outer-join,
 * function and date/time escapes, TOP, UNION, subqueries, GROUP BY, HAVING,
 * ORDER BY, aggregates, CASE and CAST; INSERT; searched and positioned UPDATE and
 * DELETE.  Any other statement is one OTHER_STMT word, and a statement that
 * opens with "{" (a procedure call) one CALL_ESCAPE.
 *
 * Every production builds one node, whose type tells the analysis what it
 * is and whose template says how its text is put together again from its
 * children's texts; {n} in the templates below is written "\xFF\x01\x0n".
 * The order of the productions matters where the grammar is ambiguous, and
 * the trees are what the analysis and the parameter describer search, so
 * productions, node types and templates are kept exactly as they are.
 *
 * The conflicts: four shift/reduce (ORDER where an ORDER BY part could also
 * stay empty, in three places, and "," after a sort list, where more sort
 * items are read; the shift wins) and one reduce/reduce (a subquery right of
 * a comparison operator: the comparison of a subquery wins over a subquery
 * as a primary, on each of the 19 tokens that can follow it).  Bison takes
 * %expect-rr only for GLR parsers, so the build checks the counts that
 * bison reports instead (run_bison.cmake): any other conflict fails it.
 *
 * The parser works under the parse mutex (sql_parse.h).  It stops at the
 * first error (there are no error productions); the nodes built until then
 * are freed, and the root is then NULL.
 */

%define api.prefix {scsql_}

%code requires {
#include "scrs/sql/pt_node.h"
}

%code {
#include <cstdlib>
#include <initializer_list>

#include "scrs/sql/sql_parse.h"
#include "scrs/sql/sql_scanner.h"

/* The parse starts with room for 200 stack entries and doubles it up to
   10000; a statement that needs more ends with "memory exhausted". */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

PT_NODE *scsql_root = nullptr;

namespace {

/* Templates: {n} is the byte 0xFF, the byte 0x01 and the byte n. */
#define A1 "\xFF\x01\x01"
#define A2 "\xFF\x01\x02"
#define A3 "\xFF\x01\x03"
#define A4 "\xFF\x01\x04"
#define A5 "\xFF\x01\x05"
#define A6 "\xFF\x01\x06"

/* Every node built becomes the root candidate. */
PT_NODE *Built(PT_NODE *node)
{
    if (node)
        scsql_root = node;
    return node;
}

PT_NODE *Leaf(uint32_t type, const char *text)
{
    return Built(PT_LeafCreate(type, text));
}

void FreeAll(std::initializer_list<PT_NODE *> nodes)
{
    for (PT_NODE *n : nodes)
        PT_TreeFree(&n, PT_NodeTextsFree);
}

/* An inner node over `children`.  When it or any child could not be made,
   every child is freed and the result is NULL (the parse then fails with
   "memory exhausted"): the action's right-hand values are consumed and
   would otherwise leak. */
PT_NODE *Node(uint32_t type, const char *tmpl, std::initializer_list<PT_NODE *> children)
{
    for (PT_NODE *c : children) {
        if (!c) {
            FreeAll(children);
            return nullptr;
        }
    }
    PT_NODE *node = nullptr;
    PT_NODE *const *c = children.begin();
    switch (children.size()) {
    case 1: node = PT_NodeCreate(type, tmpl, 1, c[0]); break;
    case 2: node = PT_NodeCreate(type, tmpl, 2, c[0], c[1]); break;
    case 3: node = PT_NodeCreate(type, tmpl, 3, c[0], c[1], c[2]); break;
    case 4: node = PT_NodeCreate(type, tmpl, 4, c[0], c[1], c[2], c[3]); break;
    case 5: node = PT_NodeCreate(type, tmpl, 5, c[0], c[1], c[2], c[3], c[4]); break;
    case 6: node = PT_NodeCreate(type, tmpl, 6, c[0], c[1], c[2], c[3], c[4], c[5]); break;
    default: break;
    }
    if (!node) {
        FreeAll(children);
        return nullptr;
    }
    return Built(node);
}

/* Set when the parse reports its error: from then on it only unwinds. */
bool g_failed = false;

/* Every error of the parser ends the parse: the nodes still on the stack are
   freed as it unwinds, so the root must not point at any of them. */
void ParserError(const char *message)
{
    g_failed = true;
    scsql_root = nullptr;
    scsql_error(message);
}

}  // namespace

#undef yyerror
#define yyerror ParserError

/* Checks an action's node; a missing one ends the parse as out of memory. */
#define MADE(x) do { if (!(x)) YYNOMEM; } while (0)
}

%initial-action {
    scsql_root = nullptr;
    g_failed = false;
}

%union {
    const char *text;   /* token text, owned by the parse's name table */
    PT_NODE *node;
}

/* Tokens with a value. */
%token <text> IDENT STRING INTNUM DECNUM FLOATNUM HEXNUM COMPARISON OUTER_JOIN_OP
%token <text> AGGREGATE ESCAPE_CHAR DATE_LIT TIME_LIT TIMESTAMP_LIT
/* Tokens without a value. */
%token CONCAT PARAM
%token SELECT UPDATE DELETE INSERT
%token ALL AND ANY AS ASC BETWEEN BY CASE CURRENT DESC DISTINCT EXISTS ELSE END
%token FN FROM FULL GROUP HAVING IN INNER INTO IS JOIN LEFT LIKE NOT NULLX OF OJ ON
%token OR ORDER OUTER PERCENT RIGHT SET TIES THEN TOP UNION USER VALUES WHEN WHERE WITH
%token VENDOR_OPEN VENDOR_CLOSE LBRACE RBRACE OTHER_STMT CALL_ESCAPE
/* Character tokens: the scanner returns these as their character codes; no
   production takes ";", and "0" and "1" never come (digits form numbers). */
%token '(' ')' '*' '+' ',' '-' '.' '/' ':' ';' '@' '0' '1'

%left OR
%left AND
%precedence NOT

%type <node> sql_statement dml_statement other_statement call_statement
%type <node> positioned_delete searched_delete insert_statement insert_source
%type <node> select_statement query_spec set_quantifier top_percent top_ties select_head
%type <node> positioned_update assignment_list assignment searched_update where_opt
%type <node> select_list table_expression table_ref_list table_ref named_table
%type <node> nested_table joined_table join_type inner_join outer_side outer_opt
%type <node> where_clause group_by_opt column_ref_list having_opt order_by_opt union_opt
%type <node> insert_columns_opt union_clause order_by_clause sort_list sort_item
%type <node> sort_direction search_condition predicate outer_join_predicate
%type <node> comparison_predicate between_predicate like_predicate escape_opt escape_clause
%type <node> null_predicate in_predicate value_list insert_values quantified_predicate quantifier
%type <node> exists_predicate subquery scalar_expr term factor primary as_opt select_item
%type <node> atom like_pattern aggregate_call literal table_name column_ref table_ident
%type <node> column_ident column_alias cursor_name parameter correlation_name integer
%type <node> comparison_op outer_join_op aggregate_name digit_literal datetime_escape
%type <node> date_escape time_escape timestamp_escape date_literal time_literal
%type <node> timestamp_literal oj_escape function_escape function_call function_name
%type <node> argument_list cast_type escape_open escape_close vendor_open vendor_close
%type <node> simple_case simple_when_list simple_when searched_case searched_when_list
%type <node> searched_when

/* Values that a failed parse leaves on the stack are freed with it.  The
   statement node is popped when the parse succeeds too: it is then the
   caller's tree. */
%destructor { PT_TreeFree(&$$, PT_NodeTextsFree); } <node>
%destructor { if (g_failed) PT_TreeFree(&$$, PT_NodeTextsFree); } sql_statement

%start sql_statement

%%

/* 2-4 */
sql_statement
    : dml_statement     { $$ = $1; scsql_begin_initial(); }
    | other_statement   { $$ = $1; }
    | call_statement    { $$ = $1; }
    ;

/* 5-10 */
dml_statement
    : select_statement
    | positioned_delete
    | searched_delete
    | insert_statement
    | positioned_update
    | searched_update
    ;

/* 11, 12 */
other_statement
    : OTHER_STMT        { MADE($$ = Leaf(0, "")); }
    ;
call_statement
    : CALL_ESCAPE       { MADE($$ = Leaf(61, "")); }
    ;

/* 13 */
positioned_delete
    : DELETE FROM table_name WHERE CURRENT OF cursor_name
        { MADE($$ = Node(18, "DELETE FROM " A1 " WHERE CURRENT OF " A2, {$3, $7})); }
    ;
/* 14 */
searched_delete
    : DELETE FROM table_name where_opt
        { MADE($$ = Node(19, "DELETE FROM " A1 " " A2, {$3, $4})); }
    ;
/* 15 */
insert_statement
    : INSERT INTO table_name insert_columns_opt insert_source
        { MADE($$ = Node(28, "INSERT INTO " A1 " " A2 " " A3, {$3, $4, $5})); }
    ;
/* 16, 17 */
insert_source
    : VALUES '(' insert_values ')'   { MADE($$ = Node(100, A1, {$3})); }
    | query_spec                  { MADE($$ = Node(100, A1, {$1})); }
    ;
/* 18 */
select_statement
    : query_spec order_by_opt     { MADE($$ = Node(74, A1 " " A2, {$1, $2})); }
    ;
/* 19 */
query_spec
    : SELECT select_head select_list table_expression
        { MADE($$ = Node(72, "SELECT " A1 " " A2 " " A3, {$2, $3, $4})); }
    ;
/* 20-22 */
set_quantifier
    : %empty     { MADE($$ = Leaf(42, "")); }
    | ALL        { MADE($$ = Leaf(42, "ALL")); }
    | DISTINCT   { MADE($$ = Leaf(42, "DISTINCT")); }
    ;
/* 23, 24 */
top_percent
    : %empty     { MADE($$ = Leaf(53, "")); }
    | PERCENT    { MADE($$ = Leaf(53, "PERCENT")); }
    ;
/* 25, 26 */
top_ties
    : %empty     { MADE($$ = Leaf(53, "")); }
    | WITH TIES  { MADE($$ = Leaf(53, "WITH TIES")); }
    ;
/* 27-31 */
select_head
    : set_quantifier
        { MADE($$ = Node(53, A1, {$1})); }
    | set_quantifier TOP integer top_percent top_ties
        { MADE($$ = Node(53, A1 " TOP " A2 " " A3 " " A4, {$1, $3, $4, $5})); }
    | set_quantifier TOP integer ',' integer top_percent top_ties
        { MADE($$ = Node(53, A1 " TOP " A2 "," A3 " " A4 " " A5, {$1, $3, $5, $6, $7})); }
    | set_quantifier TOP '(' scalar_expr ')' top_percent top_ties
        { MADE($$ = Node(53, A1 " TOP (" A2 ") " A3 " " A4, {$1, $4, $6, $7})); }
    | set_quantifier TOP '(' scalar_expr ',' scalar_expr ')' top_percent top_ties
        { MADE($$ = Node(53, A1 " TOP (" A2 ", " A3 ") " A4 " " A5, {$1, $4, $6, $8, $9})); }
    ;
/* 32 */
positioned_update
    : UPDATE table_name SET assignment_list WHERE CURRENT OF cursor_name
        { MADE($$ = Node(96, "UPDATE " A1 " SET " A2 " WHERE CURRENT OF " A3, {$2, $4, $8})); }
    ;
/* 33, 34 */
assignment_list
    : assignment                       { MADE($$ = Node(5, A1, {$1})); }
    | assignment_list ',' assignment   { MADE($$ = Node(5, A1 ", " A2, {$1, $3})); }
    ;
/* 35, 36: any comparison operator is taken and "=" written */
assignment
    : column_ident COMPARISON scalar_expr   { MADE($$ = Node(4, A1 " = " A2, {$1, $3})); }
    | column_ident COMPARISON NULLX         { MADE($$ = Node(4, A1 " = NULL", {$1})); }
    ;
/* 37-39 */
searched_update
    : UPDATE table_name FROM table_ref_list SET assignment_list where_opt
        { MADE($$ = Node(97, "UPDATE " A1 " FROM " A2 " SET " A3 " " A4, {$2, $4, $6, $7})); }
    | UPDATE table_name SET assignment_list FROM table_ref_list where_opt
        { MADE($$ = Node(97, "UPDATE " A1 " SET " A2 " FROM " A3 " " A4, {$2, $4, $6, $7})); }
    | UPDATE table_name SET assignment_list where_opt
        { MADE($$ = Node(97, "UPDATE " A1 " SET " A2 " " A3, {$2, $4, $5})); }
    ;
/* 40, 41 */
where_opt
    : %empty         { MADE($$ = Leaf(54, "")); }
    | where_clause   { MADE($$ = Node(54, A1, {$1})); }
    ;
/* 42-44 */
select_list
    : select_item                   { MADE($$ = Node(73, A1, {$1})); }
    | select_list ',' select_item   { MADE($$ = Node(73, A1 ", " A2, {$1, $3})); }
    | '*'                           { MADE($$ = Leaf(73, "*")); }
    ;
/* 45, 46 */
table_expression
    : where_opt group_by_opt having_opt union_opt order_by_opt
        { MADE($$ = Node(86, A1 " " A2 " " A3 " " A4 " " A5, {$1, $2, $3, $4, $5})); }
    | FROM table_ref_list where_opt group_by_opt having_opt union_opt order_by_opt
        { MADE($$ = Node(86, "FROM " A1 " " A2 " " A3 " " A4 " " A5 " " A6, {$2, $3, $4, $5, $6, $7})); }
    ;
/* 47, 48 */
table_ref_list
    : table_ref                      { MADE($$ = Node(90, A1, {$1})); }
    | table_ref_list ',' table_ref   { MADE($$ = Node(90, A1 ", " A2, {$1, $3})); }
    ;
/* 49-51 */
table_ref
    : named_table    { MADE($$ = Node(89, A1, {$1})); }
    | oj_escape      { MADE($$ = Node(89, A1, {$1})); }
    | nested_table   { MADE($$ = Node(89, A1, {$1})); }
    ;
/* 52, 53 */
named_table
    : table_name                            { MADE($$ = Node(46, A1, {$1})); }
    | table_name as_opt correlation_name    { MADE($$ = Node(46, A1 " " A2 " " A3, {$1, $2, $3})); }
    ;
/* 54-56 */
nested_table
    : joined_table
        { MADE($$ = Node(29, A1, {$1})); }
    | '(' query_spec ')' as_opt correlation_name order_by_opt
        { MADE($$ = Node(29, "( " A1 " ) " A2 " " A3 " " A4, {$2, $4, $5, $6})); }
    | '(' nested_table ')'
        { MADE($$ = Node(29, "( " A1 " )", {$2})); }
    ;
/* 57 */
joined_table
    : table_ref join_type JOIN table_ref ON search_condition
        { MADE($$ = Node(62, A1 " " A2 " JOIN " A3 " ON " A4, {$1, $2, $4, $6})); }
    ;
/* 58, 59 */
join_type
    : inner_join              { MADE($$ = Node(30, A1, {$1})); }
    | outer_side outer_opt    { MADE($$ = Node(30, A1 " " A2, {$1, $2})); }
    ;
/* 60 */
inner_join
    : INNER   { MADE($$ = Leaf(27, "INNER")); }
    ;
/* 61-63 */
outer_side
    : LEFT    { MADE($$ = Leaf(56, "LEFT")); }
    | RIGHT   { MADE($$ = Leaf(56, "RIGHT")); }
    | FULL    { MADE($$ = Leaf(56, "FULL")); }
    ;
/* 64, 65 */
outer_opt
    : %empty  { MADE($$ = Leaf(51, "")); }
    | OUTER   { MADE($$ = Leaf(51, "OUTER")); }
    ;
/* 66 */
where_clause
    : WHERE search_condition   { MADE($$ = Node(101, "WHERE " A1, {$2})); }
    ;
/* 67, 68 */
group_by_opt
    : %empty                     { MADE($$ = Leaf(47, "")); }
    | GROUP BY column_ref_list   { MADE($$ = Node(47, "GROUP BY " A1, {$3})); }
    ;
/* 69, 70 */
column_ref_list
    : column_ref                       { MADE($$ = Node(12, A1, {$1})); }
    | column_ref_list ',' column_ref   { MADE($$ = Node(12, A1 ", " A2, {$1, $3})); }
    ;
/* 71, 72 */
having_opt
    : %empty                    { MADE($$ = Leaf(48, "")); }
    | HAVING search_condition   { MADE($$ = Node(48, "HAVING " A1, {$2})); }
    ;
/* 73, 74 */
order_by_opt
    : %empty            { MADE($$ = Leaf(50, "")); }
    | order_by_clause   { MADE($$ = Node(50, A1, {$1})); }
    ;
/* 75, 76 */
union_opt
    : %empty         { MADE($$ = Leaf(52, "")); }
    | union_clause   { MADE($$ = Node(52, A1, {$1})); }
    ;
/* 77, 78 */
insert_columns_opt
    : %empty                    { MADE($$ = Leaf(45, "")); }
    | '(' column_ref_list ')'   { MADE($$ = Node(45, "( " A1 " )", {$2})); }
    ;
/* 79, 80 */
union_clause
    : UNION query_spec       { MADE($$ = Node(94, "UNION " A1, {$2})); }
    | UNION ALL query_spec   { MADE($$ = Node(94, "UNION ALL " A1, {$3})); }
    ;
/* 81 */
order_by_clause
    : ORDER BY sort_list   { MADE($$ = Node(55, "ORDER BY " A1, {$3})); }
    ;
/* 82, 83 */
sort_list
    : sort_item                 { MADE($$ = Node(81, A1, {$1})); }
    | sort_list ',' sort_item   { MADE($$ = Node(81, A1 ", " A2, {$1, $3})); }
    ;
/* 84, 85 */
sort_item
    : integer sort_direction      { MADE($$ = Node(80, A1 " " A2, {$1, $2})); }
    | column_ref sort_direction   { MADE($$ = Node(80, A1 " " A2, {$1, $2})); }
    ;
/* 86-88 */
sort_direction
    : %empty   { MADE($$ = Leaf(44, "")); }
    | ASC      { MADE($$ = Leaf(44, "ASC")); }
    | DESC     { MADE($$ = Leaf(44, "DESC")); }
    ;
/* 89-94 */
search_condition
    : %empty                                   { MADE($$ = Leaf(68, "")); }
    | search_condition OR search_condition     { MADE($$ = Node(68, A1 " OR " A2, {$1, $3})); }
    | search_condition AND search_condition    { MADE($$ = Node(68, A1 " AND " A2, {$1, $3})); }
    | NOT search_condition                     { MADE($$ = Node(68, "NOT " A1, {$2})); }
    | '(' search_condition ')'                 { MADE($$ = Node(68, "( " A1 " )", {$2})); }
    | predicate                                { MADE($$ = Node(68, A1, {$1})); }
    ;
/* 95-102 */
predicate
    : comparison_predicate    { MADE($$ = Node(59, A1, {$1})); }
    | between_predicate       { MADE($$ = Node(59, A1, {$1})); }
    | like_predicate          { MADE($$ = Node(59, A1, {$1})); }
    | null_predicate          { MADE($$ = Node(59, A1, {$1})); }
    | in_predicate            { MADE($$ = Node(59, A1, {$1})); }
    | quantified_predicate    { MADE($$ = Node(59, A1, {$1})); }
    | exists_predicate        { MADE($$ = Node(59, A1, {$1})); }
    | outer_join_predicate    { MADE($$ = Node(59, A1, {$1})); }
    ;
/* 103 */
outer_join_predicate
    : column_ref outer_join_op column_ref
        { MADE($$ = Node(84, A1 " " A2 " " A3, {$1, $2, $3})); }
    ;
/* 104, 105 */
comparison_predicate
    : scalar_expr comparison_op scalar_expr   { MADE($$ = Node(14, A1 " " A2 " " A3, {$1, $2, $3})); }
    | scalar_expr comparison_op subquery      { MADE($$ = Node(14, A1 " " A2 " " A3, {$1, $2, $3})); }
    ;
/* 106, 107 */
between_predicate
    : scalar_expr NOT BETWEEN scalar_expr AND scalar_expr
        { MADE($$ = Node(6, A1 " NOT BETWEEN " A2 " AND " A3, {$1, $4, $6})); }
    | scalar_expr BETWEEN scalar_expr AND scalar_expr
        { MADE($$ = Node(6, A1 " BETWEEN " A2 " AND " A3, {$1, $3, $5})); }
    ;
/* 108, 109 */
like_predicate
    : scalar_expr NOT LIKE like_pattern escape_opt
        { MADE($$ = Node(31, A1 " NOT LIKE " A2 " " A3, {$1, $4, $5})); }
    | scalar_expr LIKE like_pattern escape_opt
        { MADE($$ = Node(31, A1 " LIKE " A2 " " A3, {$1, $3, $4})); }
    ;
/* 110-113 */
escape_opt
    : %empty                                      { MADE($$ = Leaf(49, "")); }
    | escape_clause                               { MADE($$ = Node(49, A1, {$1})); }
    | vendor_open escape_clause vendor_close      { MADE($$ = Node(49, A1 " " A2 " " A3, {$1, $2, $3})); }
    | escape_open escape_clause escape_close      { MADE($$ = Node(49, A1 " " A2 " " A3, {$1, $2, $3})); }
    ;
/* 114 */
escape_clause
    : ESCAPE_CHAR   { MADE($$ = Leaf(21, $1)); }
    ;
/* 115-118 */
null_predicate
    : column_ref IS NOT NULLX   { MADE($$ = Node(33, A1 " IS NOT NULL", {$1})); }
    | column_ref IS NULLX       { MADE($$ = Node(33, A1 " IS NULL", {$1})); }
    | atom IS NOT NULLX         { MADE($$ = Node(33, A1 " IS NOT NULL", {$1})); }
    | atom IS NULLX             { MADE($$ = Node(33, A1 " IS NULL", {$1})); }
    ;
/* 119-122 */
in_predicate
    : scalar_expr NOT IN subquery               { MADE($$ = Node(26, A1 " NOT IN " A2, {$1, $4})); }
    | scalar_expr IN subquery                   { MADE($$ = Node(26, A1 " IN " A2, {$1, $3})); }
    | scalar_expr NOT IN '(' value_list ')'     { MADE($$ = Node(26, A1 " NOT IN ( " A2 " )", {$1, $5})); }
    | scalar_expr IN '(' value_list ')'         { MADE($$ = Node(26, A1 " IN ( " A2 " )", {$1, $4})); }
    ;
/* 123, 124 */
/* The values of an INSERT are any expressions, in a list of node 99 as the
   IN list's atoms are. */
insert_values
    : scalar_expr                     { MADE($$ = Node(99, A1, {$1})); }
    | insert_values ',' scalar_expr   { MADE($$ = Node(99, A1 ", " A2, {$1, $3})); }
    ;
value_list
    : atom                  { MADE($$ = Node(99, A1, {$1})); }
    | value_list ',' atom   { MADE($$ = Node(99, A1 ", " A2, {$1, $3})); }
    ;
/* 125 */
quantified_predicate
    : scalar_expr comparison_op quantifier subquery
        { MADE($$ = Node(66, A1 " " A2 " " A3 " " A4, {$1, $2, $3, $4})); }
    ;
/* 126, 127 */
quantifier
    : ANY   { MADE($$ = Leaf(2, "ANY")); }
    | ALL   { MADE($$ = Leaf(2, "ALL")); }
    ;
/* 128 */
exists_predicate
    : EXISTS subquery   { MADE($$ = Node(22, "EXISTS " A1, {$2})); }
    ;
/* 129 */
subquery
    : '(' SELECT set_quantifier select_list FROM table_ref_list where_opt group_by_opt having_opt ')'
        { MADE($$ = Node(85, "( SELECT " A1 " " A2 " FROM " A3 " " A4 " " A5 " " A6 " )",
                         {$3, $4, $6, $7, $8, $9})); }
    ;
/* 130-135 */
scalar_expr
    : term                        { MADE($$ = Node(23, A1, {$1})); }
    | scalar_expr CONCAT term     { MADE($$ = Node(23, A1 " || " A2, {$1, $3})); }
    | scalar_expr '+' term        { MADE($$ = Node(23, A1 " + " A2, {$1, $3})); }
    | scalar_expr '-' term        { MADE($$ = Node(23, A1 " - " A2, {$1, $3})); }
    | simple_case                 { MADE($$ = Node(23, A1, {$1})); }
    | searched_case               { MADE($$ = Node(23, A1, {$1})); }
    ;
/* 136-138 */
term
    : factor              { MADE($$ = Node(91, A1, {$1})); }
    | term '*' factor     { MADE($$ = Node(91, A1 " * " A2, {$1, $3})); }
    | term '/' factor     { MADE($$ = Node(91, A1 " / " A2, {$1, $3})); }
    ;
/* 139-141 */
factor
    : primary       { MADE($$ = Node(24, A1, {$1})); }
    | '+' primary   { MADE($$ = Node(24, "+" A1, {$2})); }
    | '-' primary   { MADE($$ = Node(24, "-" A1, {$2})); }
    ;
/* 142-150 */
primary
    : column_ref              { MADE($$ = Node(60, A1, {$1})); }
    | parameter               { MADE($$ = Node(60, A1, {$1})); }
    | literal                 { MADE($$ = Node(60, A1, {$1})); }
    | function_escape         { MADE($$ = Node(60, A1, {$1})); }
    | function_call           { MADE($$ = Node(60, A1, {$1})); }
    | aggregate_call          { MADE($$ = Node(60, A1, {$1})); }
    | USER                    { MADE($$ = Leaf(60, "USER")); }
    | subquery                { MADE($$ = Node(60, A1, {$1})); }
    | '(' scalar_expr ')'     { MADE($$ = Node(60, "( " A1 " )", {$2})); }
    ;
/* 151, 152 */
as_opt
    : %empty   { MADE($$ = Leaf(43, "")); }
    | AS       { MADE($$ = Leaf(43, "AS")); }
    ;
/* 153-162 */
select_item
    : scalar_expr
        { MADE($$ = Node(75, A1, {$1})); }
    | scalar_expr as_opt column_alias
        { MADE($$ = Node(75, A1 " " A2 " " A3, {$1, $2, $3})); }
    | IDENT '.' '*'
        { MADE($$ = Node(75, A1 ".*", {Node(88, A1, {Leaf(87, $1)})})); }
    | IDENT '.' IDENT '.' '*'
        { MADE($$ = Node(75, A1 ".*", {Node(88, A1 "." A2, {Leaf(57, $1), Leaf(87, $3)})})); }
    | IDENT '.' IDENT '.' IDENT '.' '*'
        { MADE($$ = Node(75, A1 ".*",
                         {Node(88, A1 "." A2 "." A3, {Leaf(63, $1), Leaf(57, $3), Leaf(87, $5)})})); }
    | IDENT '.' '.' IDENT '.' '*'
        { MADE($$ = Node(75, A1 ".*", {Node(88, A1 ".." A2, {Leaf(63, $1), Leaf(88, $4)})})); }
    | IDENT ':' IDENT '.' '*'
        { MADE($$ = Node(75, A1 ".*", {Node(88, A1 ":" A2, {Leaf(63, $1), Leaf(88, $3)})})); }
    | IDENT ':' IDENT '.' IDENT '.' '*'
        { MADE($$ = Node(75, A1 ".*",
                         {Node(88, A1 ":" A2 "." A3, {Leaf(63, $1), Leaf(57, $3), Leaf(87, $5)})})); }
    | IDENT '@' IDENT ':' IDENT '.' IDENT '.' '*'
        { MADE($$ = Node(75, A1 ".*",
                         {Node(88, A1 ":" A2 "." A3,
                               {Node(63, A1 "@" A2, {Leaf(64, $1), Leaf(64, $3)}),
                                Leaf(57, $5), Leaf(87, $7)})})); }
    | IDENT '@' IDENT ':' IDENT '.' '*'
        { MADE($$ = Node(75, A1 ".*",
                         {Node(88, A1 ":" A2,
                               {Node(63, A1 "@" A2, {Leaf(64, $1), Leaf(64, $3)}), Leaf(87, $5)})})); }
    ;
/* 163-165 */
atom
    : parameter   { MADE($$ = Node(98, A1, {$1})); }
    | literal     { MADE($$ = Node(98, A1, {$1})); }
    | USER        { MADE($$ = Leaf(98, "USER")); }
    ;
/* 166-168 */
like_pattern
    : parameter   { MADE($$ = Node(58, A1, {$1})); }
    | STRING      { MADE($$ = Leaf(58, $1)); }
    | USER        { MADE($$ = Leaf(58, "USER")); }
    ;
/* 169-171: an aggregate of "*" is written COUNT whatever its name */
aggregate_call
    : aggregate_name '(' '*' ')'
        { FreeAll({$1}); MADE($$ = Leaf(76, "COUNT (*)")); }
    | aggregate_name '(' DISTINCT column_ref ')'
        { MADE($$ = Node(76, A1 "( DISTINCT " A2 " )", {$1, $4})); }
    | aggregate_name '(' scalar_expr ')'
        { MADE($$ = Node(76, A1 "( " A2 " )", {$1, $3})); }
    ;
/* 172-178 */
literal
    : STRING            { MADE($$ = Leaf(32, $1)); }
    | integer           { MADE($$ = Node(32, A1, {$1})); }
    | DECNUM            { MADE($$ = Leaf(32, $1)); }
    | FLOATNUM          { MADE($$ = Leaf(32, $1)); }
    | digit_literal     { MADE($$ = Node(32, A1, {$1})); }
    | datetime_escape   { MADE($$ = Node(32, A1, {$1})); }
    | HEXNUM            { MADE($$ = Leaf(7, $1)); }
    ;
/* 179-188 */
table_name
    : table_ident
        { MADE($$ = Node(88, A1, {$1})); }
    | IDENT '.' IDENT
        { MADE($$ = Node(88, A1 "." A2, {Leaf(63, $1), Leaf(87, $3)})); }
    | IDENT '.' '.' IDENT
        { MADE($$ = Node(88, A1 ".." A2, {Leaf(63, $1), Leaf(87, $4)})); }
    | IDENT '.' IDENT '.' IDENT
        { MADE($$ = Node(88, A1 "." A2 "." A3, {Leaf(63, $1), Leaf(57, $3), Leaf(87, $5)})); }
    | IDENT '@' IDENT
        { MADE($$ = Node(88, A1 "@" A2, {Leaf(87, $1), Leaf(63, $3)})); }
    | IDENT '.' IDENT '@' IDENT
        { MADE($$ = Node(88, A1 "." A2 "@" A3, {Leaf(57, $1), Leaf(87, $3), Leaf(63, $5)})); }
    | IDENT ':' IDENT
        { MADE($$ = Node(88, A1 ":" A2, {Leaf(63, $1), Leaf(87, $3)})); }
    | IDENT '@' IDENT ':' IDENT
        { MADE($$ = Node(88, A1 ":" A2,
                         {Node(63, A1 "@" A2, {Leaf(64, $1), Leaf(64, $3)}), Leaf(87, $5)})); }
    | IDENT ':' IDENT '.' IDENT
        { MADE($$ = Node(88, A1 ":" A2 "." A3, {Leaf(63, $1), Leaf(57, $3), Leaf(87, $5)})); }
    | IDENT '@' IDENT ':' IDENT '.' IDENT
        { MADE($$ = Node(88, A1 ":" A2 "." A3,
                         {Node(63, A1 "@" A2, {Leaf(64, $1), Leaf(64, $3)}),
                          Leaf(57, $5), Leaf(87, $7)})); }
    ;
/* 189-191 */
column_ref
    : column_ident
        { MADE($$ = Node(11, A1, {$1})); }
    | IDENT '.' IDENT
        { MADE($$ = Node(11, A1 "." A2, {Leaf(87, $1), Leaf(10, $3)})); }
    | IDENT '.' IDENT '.' IDENT
        { MADE($$ = Node(11, A1 "." A2 "." A3, {Leaf(57, $1), Leaf(87, $3), Leaf(10, $5)})); }
    ;
/* 192-201 */
table_ident       : IDENT           { MADE($$ = Leaf(87, $1)); } ;
column_ident      : IDENT           { MADE($$ = Leaf(10, $1)); } ;
column_alias      : IDENT           { MADE($$ = Leaf(9, $1)); } ;
cursor_name       : IDENT           { MADE($$ = Leaf(16, $1)); } ;
parameter         : PARAM           { MADE($$ = Leaf(20, "?")); } ;
correlation_name  : IDENT           { MADE($$ = Leaf(15, $1)); } ;
integer           : INTNUM          { MADE($$ = Leaf(95, $1)); } ;
comparison_op     : COMPARISON      { MADE($$ = Leaf(13, $1)); } ;
outer_join_op     : OUTER_JOIN_OP   { MADE($$ = Leaf(56, $1)); } ;
aggregate_name    : AGGREGATE       { MADE($$ = Leaf(1, $1)); } ;
/* 202, 203 */
digit_literal
    : '0'   { MADE($$ = Leaf(8, "0")); }
    | '1'   { MADE($$ = Leaf(8, "1")); }
    ;
/* 204-206 */
datetime_escape
    : date_escape        { MADE($$ = Node(35, A1, {$1})); }
    | time_escape        { MADE($$ = Node(35, A1, {$1})); }
    | timestamp_escape   { MADE($$ = Node(35, A1, {$1})); }
    ;
/* 207-212 */
date_escape
    : vendor_open date_literal vendor_close   { MADE($$ = Node(34, A1 " " A2 " " A3, {$1, $2, $3})); }
    | escape_open date_literal escape_close   { MADE($$ = Node(34, A1 " " A2 " " A3, {$1, $2, $3})); }
    ;
time_escape
    : vendor_open time_literal vendor_close   { MADE($$ = Node(40, A1 " " A2 " " A3, {$1, $2, $3})); }
    | escape_open time_literal escape_close   { MADE($$ = Node(40, A1 " " A2 " " A3, {$1, $2, $3})); }
    ;
timestamp_escape
    : vendor_open timestamp_literal vendor_close   { MADE($$ = Node(41, A1 " " A2 " " A3, {$1, $2, $3})); }
    | escape_open timestamp_literal escape_close   { MADE($$ = Node(41, A1 " " A2 " " A3, {$1, $2, $3})); }
    ;
/* 213-215 */
date_literal        : DATE_LIT        { MADE($$ = Leaf(17, $1)); } ;
time_literal        : TIME_LIT        { MADE($$ = Leaf(92, $1)); } ;
timestamp_literal   : TIMESTAMP_LIT   { MADE($$ = Leaf(93, $1)); } ;
/* 216, 217 */
oj_escape
    : escape_open OJ joined_table escape_close   { MADE($$ = Node(38, A1 " oj " A2 " " A3, {$1, $3, $4})); }
    | vendor_open OJ joined_table vendor_close   { MADE($$ = Node(38, A1 " oj " A2 " " A3, {$1, $3, $4})); }
    ;
/* 218, 219 */
function_escape
    : escape_open FN function_call escape_close   { MADE($$ = Node(39, A1 " fn " A2 " " A3, {$1, $3, $4})); }
    | vendor_open FN function_call vendor_close   { MADE($$ = Node(39, A1 " fn " A2 " " A3, {$1, $3, $4})); }
    ;
/* 220 */
function_call
    : function_name '(' argument_list ')'   { MADE($$ = Node(67, A1 "( " A2 " )", {$1, $3})); }
    ;
/* 221 */
function_name : IDENT   { MADE($$ = Leaf(25, $1)); } ;
/* 222-226 */
argument_list
    : %empty                            { MADE($$ = Leaf(3, "")); }
    | scalar_expr                       { MADE($$ = Node(3, A1, {$1})); }
    | scalar_expr ',' argument_list     { MADE($$ = Node(3, A1 ", " A2, {$1, $3})); }
    | scalar_expr FROM scalar_expr      { MADE($$ = Node(3, A1 " FROM " A2, {$1, $3})); }
    | scalar_expr IN scalar_expr        { MADE($$ = Node(3, A1 " IN " A2, {$1, $3})); }
    | scalar_expr AS cast_type          { MADE($$ = Node(3, A1 " AS " A2, {$1, $3})); }
    ;
/* The type of CAST (value AS type): its words, lengths and precisions as
   written. */
cast_type
    : IDENT                                   { MADE($$ = Leaf(102, $1)); }
    | cast_type IDENT                         { MADE($$ = Node(102, A1 " " A2, {$1, Leaf(102, $2)})); }
    | cast_type WITH                          { MADE($$ = Node(102, A1 " WITH", {$1})); }
    | cast_type '(' integer ')'               { MADE($$ = Node(102, A1 "(" A2 ")", {$1, $3})); }
    | cast_type '(' integer ',' integer ')'   { MADE($$ = Node(102, A1 "(" A2 ", " A3 ")", {$1, $3, $5})); }
    ;
/* 227-230 */
escape_open    : LBRACE         { MADE($$ = Leaf(36, "{")); } ;
escape_close   : RBRACE         { MADE($$ = Leaf(37, "}")); } ;
vendor_open    : VENDOR_OPEN    { MADE($$ = Leaf(36, " --(* VENDOR(Microsoft), PRODUCT(ODBC) ")); } ;
vendor_close   : VENDOR_CLOSE   { MADE($$ = Leaf(37, " *)--")); } ;
/* 231-235 */
simple_case
    : CASE scalar_expr simple_when_list END   { MADE($$ = Node(77, "CASE " A1 " " A2 " END", {$2, $3})); }
    ;
simple_when_list
    : simple_when                    { MADE($$ = Node(78, A1, {$1})); }
    | simple_when_list simple_when   { MADE($$ = Node(78, A1 " " A2, {$1, $2})); }
    ;
simple_when
    : WHEN scalar_expr THEN scalar_expr   { MADE($$ = Node(79, "WHEN " A1 " THEN " A2, {$2, $4})); }
    | ELSE scalar_expr                    { MADE($$ = Node(79, "ELSE " A1, {$2})); }
    ;
/* 236-240 */
searched_case
    : CASE searched_when_list END   { MADE($$ = Node(69, "CASE " A1 " END", {$2})); }
    ;
searched_when_list
    : searched_when                      { MADE($$ = Node(70, A1, {$1})); }
    | searched_when_list searched_when   { MADE($$ = Node(70, A1 " " A2, {$1, $2})); }
    ;
searched_when
    : WHEN search_condition THEN scalar_expr   { MADE($$ = Node(71, "WHEN " A1 " THEN " A2, {$2, $4})); }
    | ELSE scalar_expr                         { MADE($$ = Node(71, "ELSE " A1, {$2})); }
    ;

%%
