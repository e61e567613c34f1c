// The SQL of the catalog functions, as templates over the Ingres system
// catalogs (notation of sql_template.h).
//
// Every argument arrives quote-doubled (catalog.cpp).  Names tested with
// `pattern` are LIKE patterns when they hold an unescaped wildcard and are
// compared with '=' otherwise; the names of SQLPrimaryKeys, SQLStatistics
// and SQLForeignKeys are never patterns.  Argument kNoMatchArg, when given,
// makes a query return no rows: a name that cannot be put into the
// session's character set must match nothing rather than drop its
// condition.
#pragma once

#include "drv_ingii/sql/sql_template.h"

namespace catalog_sql {

// The number is also written out as "{IF1 given 9} 1 = 0 and {END1}" at the head of the WHERE
// clause of each template that takes arguments, so a change here must be repeated in all of them.
// kStatistics holds it twice, once in each branch of its UNION ALL, since one guarded branch alone
// would still let the other return rows. Only the presence of the argument counts: no template
// inserts its text. With a schema given and the table name not convertible, kPrimaryKeys becomes
// "where 1 = 0 and iikeys.schema_name = '...' and ..."; without the guard it would list the keys
// of every table in that schema.
inline constexpr int kNoMatchArg = 9;
// The templates share one numbering of arguments, and this count must reach the highest number
// they use, which is kNoMatchArg. Numbers 7 and 8 appear in no template. A number has no fixed
// meaning across the queries: argument 2 is the schema in kTables and kPrimaryKeys but the table
// in kColumns and kStatistics, and kRowId takes the table as 1 and the schema as 2. Whoever fills
// the arguments must follow the list above the template in question, because a swapped pair still
// gives valid SQL that merely looks for the wrong names.
inline constexpr int kArgCount = 9;

// Lists the schemas as the distinct owners of tables and views: an owner of three tables and one
// view gives one row, and an owner with neither gives none. The DISTINCT collapses the rows only
// because the other four columns are constant NULLs; a real value in one of them, such as the
// table name, would bring back a row for each table. The five columns have the names and order of
// kTables, so both results are read in the same way. "order by 2" counts select-list positions, so
// table_schem must stay second. The template has no conditions on arguments, and hence no
// kNoMatchArg guard.
inline constexpr auto kSchemaList = sqlt::CompileSqlTemplate(
    R"SQL( select distinct null as table_cat, varchar(table_owner) as table_schem, null as table_name, null as table_type, null as remarks from iitables where table_type in ('T', 'V') order by 2 )SQL");

// Lists the table types in use. The type is joined from two catalog columns, system_use and
// table_type, into a code such as 'UT' or 'SV', the same expression that kTables returns and
// compares with its argument 4; the two must stay alike, or a type listed here would not match the
// filter there. Only combinations that occur in iitables appear, so a database without user views
// gives no 'UV' row. The server sorts by the code, before any rewriting of fetched rows. The order
// still suits the ODBC names: ST, SV, UT, UV correspond to SYSTEM TABLE, SYSTEM VIEW, TABLE, VIEW,
// which is alphabetical too.
inline constexpr auto kTypeList = sqlt::CompileSqlTemplate(
    R"SQL( select distinct null as table_cat, null as table_schem, null as table_name, system_use + table_type as table_type, null as remarks from iitables where table_type in ('T','V') order by 4 )SQL");

// Arguments: 2 schema, 3 table, 4 the Ingres table-type codes.
inline constexpr auto kTables = sqlt::CompileSqlTemplate(
    R"SQL( select null as table_cat, varchar(table_owner) as table_schem, varchar(table_name) as table_name, system_use + table_type as table_type, null as remarks from iitables where {IF1 given 9} 1 = 0 and {END1} {IF1 given 2} {IF2 pattern 2} table_owner like '{ARG 2}\[ \]%' escape '\' and {ELSE2} table_owner = '{ARG 2}' and {END2} {END1} {IF1 given 3} {IF2 pattern 3} table_name like '{ARG 3}\[ \]%' escape '\' and {ELSE2} table_name = '{ARG 3}' and {END2} {END1} {IF1 given 4} {IF2 not-pattern 4} system_use + table_type in ({ARG 4}) AND {END2} {END1} table_type in ('T', 'V') order by 2,3,4 )SQL");

// Arguments: 1 schema, 2 table, 3 column.
inline constexpr auto kColumns = sqlt::CompileSqlTemplate(
    R"SQL( SELECT NULL as table_cat, varchar(table_owner) as table_schem, varchar(table_name) as table_name, varchar(column_name) as column_name, column_ingdatatype as data_type, varchar(column_datatype) as type_name, column_length as column_size, column_length as buffer_length, int2(column_scale) as decimal_digits, 10 as num_prec_radix, 0 as nullable, NULL as remarks, varchar(column_default_val) as column_def, column_ingdatatype as sql_data_type, int2(NULL) as sql_datetime_sub, int4(NULL) as char_octet_length, column_sequence as ordinal_position, varchar(column_nulls) as is_nullable, varchar(column_system_maintained) as system_maintained, varchar(column_always_ident) as always_ident, varchar(column_bydefault_ident) as bydefault_ident FROM iicolumns col WHERE {IF1 given 9} 1 = 0 AND {END1} {IF1 given 1} {IF2 pattern 1} table_owner LIKE '{ARG 1}\[ \]%' ESCAPE '\' AND {ELSE2} table_owner = '{ARG 1}' AND {END2} {END1} {IF1 given 2} {IF2 pattern 2} table_name LIKE '{ARG 2}\[ \]%' ESCAPE '\' AND {ELSE2} table_name = '{ARG 2}' AND {END2} {END1} {IF1 given 3} {IF2 pattern 3} column_name LIKE '{ARG 3}\[ \]%' ESCAPE '\' AND {ELSE2} column_name = '{ARG 3}' AND {END2} {END1} 1 = 1 order by 2, 3, 17 )SQL");

// Arguments: 2 PK schema, 3 PK table, 5 FK schema, 6 FK table.  Constraint
// names are unique within a schema only, so every join on a name also
// joins on its schema.
inline constexpr auto kForeignKeys = sqlt::CompileSqlTemplate(
    R"SQL( select distinct varchar(null) as pktable_cat, varchar(PKiikeys.schema_name) as pktable_schem, varchar(PKiikeys.table_name) as pktable_name, varchar(PKiikeys.column_name) as pkcolumn_name, varchar(null) as fktable_cat, varchar(FKiikeys.schema_name) as fktable_schem, varchar(FKiikeys.table_name) as fktable_name, varchar(FKiikeys.column_name) as fkcolumn_name, FKiikeys.key_position as key_seq, int2(0) as update_rule, int2(0) as delete_rule, varchar(FKiikeys.constraint_name) as fk_name, varchar(PKiikeys.constraint_name) as pk_name, int2(0) as deferrability from iikeys PKiikeys, iiconstraints, iiref_constraints, iikeys FKiikeys where {IF1 given 9} 1 = 0 and {END1} {IF1 given 2} PKiikeys.schema_name = '{ARG 2}' and {END1} {IF1 given 3} PKiikeys.table_name = '{ARG 3}' and {END1} {IF1 given 5} FKiikeys.schema_name = '{ARG 5}' and {END1} {IF1 given 6} FKiikeys.table_name = '{ARG 6}' and {END1} iiconstraints.constraint_type = 'R' and iiconstraints.constraint_name = iiref_constraints.ref_constraint_name and iiconstraints.schema_name = iiref_constraints.ref_schema_name and PKiikeys.constraint_name = iiref_constraints.unique_constraint_name and PKiikeys.schema_name = iiref_constraints.unique_schema_name and FKiikeys.constraint_name = iiref_constraints.ref_constraint_name and FKiikeys.schema_name = iiref_constraints.ref_schema_name and PKiikeys.key_position = FKiikeys.key_position order by 2,3,9 )SQL");

// Arguments: 2 schema, 3 table.
inline constexpr auto kPrimaryKeys = sqlt::CompileSqlTemplate(
    R"SQL( select varchar(null) as table_cat, varchar(iikeys.schema_name) as table_schem, varchar(iikeys.table_name) as table_name, varchar(iikeys.column_name) as column_name, iikeys.key_position as key_seq, iikeys.constraint_name as pk_name from iikeys, iiconstraints where {IF1 given 9} 1 = 0 and {END1} {IF1 given 2} iikeys.schema_name = '{ARG 2}' and {END1} {IF1 given 3} iikeys.table_name = '{ARG 3}' and {END1} iikeys.key_position > 0 and iiconstraints.constraint_type = 'P' and iikeys.constraint_name = iiconstraints.constraint_name and iikeys.schema_name = iiconstraints.schema_name order by 2, 3, 5 )SQL");

// Arguments: 2 schema, 3 procedure, 4 column.  DBMS versions below 3.0.
inline constexpr auto kProcedureColumnsOld = sqlt::CompileSqlTemplate(
    R"SQL( select NULL as procedure_cat, varchar(p1.dbp_owner) as procedure_schem, varchar(p1.dbp_name) as procedure_name, varchar(p2.pp_name) as column_name, case when mod(p2.pp_flags / 2, 2) = 1 then 2 else 1 end as column_type, p2.pp_datatype as data_type, uppercase(iitypename(ii_ext_type(p2.pp_datatype,p2.pp_length))) as type_name, iiuserlen(ii_ext_type(p2.pp_datatype, p2.pp_length),(ii_ext_length(p2.pp_datatype, p2.pp_length)*65536)+p2.pp_precision) as column_size, iiuserlen(ii_ext_type(p2.pp_datatype, p2.pp_length),(ii_ext_length(p2.pp_datatype, p2.pp_length)*65536)+p2.pp_precision) as buffer_length, int4(mod(p2.pp_precision, (256))) as decimal_digits, 10 as num_prec_radix, 0 as nullable, NULL as remarks, squeeze(d.defvalue) as column_def, p2.pp_datatype as sql_data_type, p2.pp_datatype as sql_datetime_sub, iiuserlen(ii_ext_type(p2.pp_datatype, p2.pp_length),(ii_ext_length(p2.pp_datatype, p2.pp_length)*65536)+p2.pp_precision) as char_octet_length, p2.pp_number as ordinal_position, charextract('YN', (mod(p2.pp_flags, 2)) +1)+' ' as is_nullable from iiprocedure p1, iiprocedure_parameter p2, iidefault d where {IF1 given 9} 1 = 0 and {END1} {IF1 given 2} {IF2 pattern 2} p1.dbp_owner like '{ARG 2}\[ \]%' escape '\' and {ELSE2} p1.dbp_owner = '{ARG 2}' and {END2} {END1} {IF1 given 3} {IF2 pattern 3} p1.dbp_name like '{ARG 3}\[ \]%' escape '\' and {ELSE2} p1.dbp_name = '{ARG 3}' and {END2} {END1} {IF1 given 4} {IF2 pattern 4} p2.pp_name like '{ARG 4}\[ \]%' escape '\' and {ELSE2} p2.pp_name = '{ARG 4}' and {END2} {END1} p2.pp_procid1=p1.dbp_id and p2.pp_procid2=p1.dbp_idx and p2.pp_defid1=d.defid1 and p2.pp_defid2=d.defid2 order by 2, 3, 18 )SQL");

// The same from version 3.0, joined with iiproc_params.
inline constexpr auto kProcedureColumns = sqlt::CompileSqlTemplate(
    R"SQL( select NULL as procedure_cat, varchar(p1.dbp_owner) as procedure_schem, varchar(p1.dbp_name) as procedure_name, varchar(p2.pp_name) as column_name, case pp.param_mode when 'I' then 1 when 'B' then 2 when 'R' then 3 when 'O' then 4 when 'V' then 5 else 0 end as column_type, p2.pp_datatype as data_type, uppercase(iitypename(ii_ext_type(p2.pp_datatype,p2.pp_length))) as type_name, iiuserlen(ii_ext_type(p2.pp_datatype, p2.pp_length),(ii_ext_length(p2.pp_datatype, p2.pp_length)*65536)+p2.pp_precision) as column_size, iiuserlen(ii_ext_type(p2.pp_datatype, p2.pp_length),(ii_ext_length(p2.pp_datatype, p2.pp_length)*65536)+p2.pp_precision) as buffer_length, int4(mod(p2.pp_precision, (256))) as decimal_digits, 10 as num_prec_radix, 0 as nullable, NULL as remarks, squeeze(d.defvalue) as column_def, p2.pp_datatype as sql_data_type, p2.pp_datatype as sql_datetime_sub, iiuserlen(ii_ext_type(p2.pp_datatype, p2.pp_length),(ii_ext_length(p2.pp_datatype, p2.pp_length)*65536)+p2.pp_precision) as char_octet_length, p2.pp_number as ordinal_position, charextract('YN', (mod(p2.pp_flags, 2)) +1)+' ' as is_nullable from iiprocedure p1, iiprocedure_parameter p2, iidefault d, iiproc_params pp where {IF1 given 9} 1 = 0 and {END1} {IF1 given 2} {IF2 pattern 2} p1.dbp_owner like '{ARG 2}\[ \]%' escape '\' and {ELSE2} p1.dbp_owner = '{ARG 2}' and {END2} {END1} {IF1 given 3} {IF2 pattern 3} p1.dbp_name like '{ARG 3}\[ \]%' escape '\' and {ELSE2} p1.dbp_name = '{ARG 3}' and {END2} {END1} {IF1 given 4} {IF2 pattern 4} p2.pp_name like '{ARG 4}\[ \]%' escape '\' and {ELSE2} p2.pp_name = '{ARG 4}' and {END2} {END1} p2.pp_procid1=p1.dbp_id and p2.pp_procid2=p1.dbp_idx and p2.pp_defid1=d.defid1 and p2.pp_defid2=d.defid2 and p1.dbp_owner = pp.procedure_owner and p1.dbp_name = pp.procedure_name and p2.pp_name = pp.param_name order by 2, 3, 18 )SQL");

// Arguments: 2 schema, 3 procedure.
inline constexpr auto kProcedures = sqlt::CompileSqlTemplate(
    R"SQL( select varchar(NULL) as procedure_cat, varchar(procedure_owner) as procedure_schem, varchar(procedure_name) as procedure_name, int2(NULL) as num_input_params, int2(NULL) as num_output_params, int2(NULL) as num_result_sets, varchar(NULL) as remarks, int2(0) as procedure_type from iiprocedures p where {IF1 given 9} 1 = 0 and {END1} {IF1 given 2} {IF2 pattern 2} p.procedure_owner like '{ARG 2}\[ \]%' escape '\' and {ELSE2} p.procedure_owner = '{ARG 2}' and {END2} {END1} {IF1 given 3} {IF2 pattern 3} p.procedure_name like '{ARG 3}\[ \]%' escape '\' and {ELSE2} p.procedure_name = '{ARG 3}' and {END2} {END1} text_sequence = 1 order by 2, 3 )SQL");

// Argument 1: the table, 2 its schema when given.  Only base tables have
// the row key: a view has no tid, and a column tid that the catalog shows is
// a column of the table's own, not the row key.
inline constexpr auto kRowId = sqlt::CompileSqlTemplate(
    R"SQL( select int2(0) as scope, varchar('tid') as column_name, int2(4) as data_type, varchar('integer') as type_name, 10 as column_size, 4 as buffer_length, 0 as decimal_digits, int2(2) as pseudo_column from iitables t where {IF1 given 9} 1 = 0 and {END1} {IF1 given 2} t.table_owner = '{ARG 2}' and {END1} t.table_type = 'T' and t.table_name = '{ARG 1}' and not exists (select 1 from iicolumns c where c.table_owner = t.table_owner and c.table_name = t.table_name and c.column_name = 'tid') )SQL");

// Every identifier type but the best row identifier: no rows, with the
// eight columns of SQLSpecialColumns (PSEUDO_COLUMN among them).
inline constexpr auto kSpecialColumnsNone = sqlt::CompileSqlTemplate(
    R"SQL( select 0 as scope, varchar(' ') as column_name, 0 as data_type, varchar(' ') as type_name, 0 as column_size, 0 as buffer_length, 0 as decimal_digits, int2(0) as pseudo_column from iitables where table_name = '$$' )SQL");

// Arguments: 1 schema, 2 table, 3 "U" for unique indexes only.  The first
// branch is the table's storage structure, unique only when the structure
// is (iitables.unique_rule); the second its secondary indexes.
inline constexpr auto kStatistics = sqlt::CompileSqlTemplate(
    R"SQL( (select varchar(NULL) as table_cat, varchar(i.table_owner) as table_schem, varchar(i.table_name) as table_name, 1 as non_unique, varchar(i.table_owner) as index_qualifier, varchar(i.table_name) as index_name, 3 as type, i.key_sequence as seq_in_index, varchar(i.column_name) as column_name, i.sort_direction as collation, 0 as cardinality, 0 as pages, varchar(NULL) as filter_condition, t.unique_rule as unique_rule from iicolumns i, iitables t where {IF1 given 9} 1 = 0 and {END1} {IF1 given 1} i.table_owner = '{ARG 1}' and {END1} {IF1 given 2} i.table_name = '{ARG 2}' and {END1} {IF1 given 3} t.unique_rule = 'U' and {END1} t.table_owner = i.table_owner and t.table_name = i.table_name and i.key_sequence > 0 ) union all ( select varchar(NULL) as table_cat, varchar(x.index_owner) as table_schem, varchar(x.base_name) as table_name, 1 as non_unique, varchar(x.index_owner) as index_qualifier, varchar(x.index_name) as index_name, 3 as type, i.key_sequence as seq_in_index, varchar(i.column_name) as column_name, i.sort_direction as collation, 0 as cardinality, 0 as pages, varchar(NULL) as filter_condition, x.unique_rule from iiindexes x, iiindex_columns i where {IF1 given 9} 1 = 0 and {END1} {IF1 given 1} x.base_owner = '{ARG 1}' and {END1} {IF1 given 2} x.base_name = '{ARG 2}' and {END1} {IF1 given 3} x.unique_rule = 'U' and {END1} i.index_name = x.index_name and i.index_owner = x.index_owner ) order by 13, 5, 6, 8 )SQL");

// Arguments: 2 schema, 3 table.
inline constexpr auto kTablePrivileges = sqlt::CompileSqlTemplate(
    R"SQL( SELECT NULL as table_cat, varchar(object_owner) as table_schem, varchar(object_name) as table_name, varchar(permit_grantor) as grantor, varchar(ifnull(permit_user,'')) as grantee, text_segment as privilege, NULL as is_grantable from iipermits where {IF1 given 9} 1 = 0 and {END1} {IF1 given 2} {IF2 pattern 2} object_owner like '{ARG 2}\[ \]%' escape '\' and {ELSE2} object_owner = '{ARG 2}' and {END2} {END1} {IF1 given 3} {IF2 pattern 3} object_name like '{ARG 3}\[ \]%' escape '\' and {ELSE2} object_name = '{ARG 3}' and {END2} {END1} object_type = 'T' )SQL");

// Gives a result with the eight columns of SQLColumnPrivileges but no privilege data: nothing is
// read from a permission catalog, and every column is a constant blank. As in kSpecialColumnsNone,
// the emptiness rests on no table being named '$$'; the condition compares with '=', so the name
// is taken literally and not as a pattern. The query is still prepared and executed like the
// others, so the application gets a described result set that it can fetch to its end rather than
// an error. The varchar(' ') constants are what give the columns a character type, which a bare
// NULL would not state. No argument enters the SQL, so the names passed by the caller have no
// effect on the rows and no kNoMatchArg guard is needed.
inline constexpr auto kColumnPrivileges = sqlt::CompileSqlTemplate(
    R"SQL( select varchar(' ') as table_cat, varchar(' ') as table_scheme, varchar(' ') as table_name, varchar(' ') as column_name, varchar(' ') as grantor, varchar(' ') as grantee, varchar(' ') as privilege, varchar(' ') as isgrantable from iitables where table_name = '$$' )SQL");

}  // namespace catalog_sql
