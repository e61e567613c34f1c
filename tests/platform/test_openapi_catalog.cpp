// The Ingres catalogs of the compatibility schema, read with the SQL that the
// driver's catalog functions send (their templates expanded as the agent
// expands them), on a small fixture: a table with a primary key, a unique
// index, a foreign key and a nullable column, a view and a procedure.
#include "openapi_support.h"

#include <cstdlib>
#include <map>

using namespace iitest;

namespace {

// Each key is looked for in the map's sorted order, so text put in for one key is still searched
// for the keys that sort after it. Placeholders without an entry in the map stay as they are,
// which lets a template be expanded in two passes. Keys must not be empty: find would match an
// empty key at every step and the loop would not end.
std::string replaceAll(std::string s, const std::map<std::string, std::string> &vars)
{
    for (const auto &[k, v] : vars) {
        // The search goes on behind the inserted value, so a value that contains its own key is
        // not expanded again and again.
        for (size_t p = s.find(k); p != std::string::npos; p = s.find(k, p + v.size()))
            s.replace(p, k.size(), v);
    }
    return s;
}

// Builds the fixture anew for each test under a unique base name, so that rows can be counted
// exactly although the catalogs cover the whole database. Tests write their SQL with placeholders
// such as {P}, and run() expands them, executes the text in a session of its own and returns the
// rows.
class OpenApiCatalog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // PGUSER has to name the role the sessions work as: the queries filter on this owner and
        // the expected rows contain it.
        owner_ = std::getenv("PGUSER");
        base_ = uniqueName("oa_cat");
        // Derived names put a suffix behind the base: with a base of x, {P} becomes x_p and
        // {P}_code_ix becomes x_p_code_ix.
        vars_ = {{"{S}", owner_}, {"{B}", base_}, {"{P}", base_ + "_p"}, {"{C}", base_ + "_c"},
                 {"{V}", base_ + "_v"}, {"{R}", base_ + "_pr"}};
        // Set up before anything is created, and with "if exists" throughout, so that a setup that
        // stops halfway can be cleared too. The view and the referencing table come before {P},
        // since PostgreSQL refuses to drop a table that others depend on. The function is named
        // with its argument types, and its inout parameter counts as one of them.
        cleanup_ = std::make_unique<Cleanup>(
            lib_, std::vector<std::string>{sub("drop view if exists {V}"), sub("drop table if exists {C}"),
                                           sub("drop table if exists {P}"),
                                           sub("drop function if exists {R}(integer, varchar)")});
        Session s(lib_);
        // {P} has to come first, as the index, the foreign key, the view and the grant all refer
        // to it. The constraints are left unnamed, so PostgreSQL names them {P}_pkey and
        // {C}_pid_fkey, the names that the key tests expect.
        for (const char *ddl : {
                 "create table {P} (id integer not null primary key, code varchar(10) not null, "
                 "note varchar(20))",
                 "create unique index {P}_code_ix on {P} (code)",
                 "create table {C} (cid integer not null, pid integer references {P} (id), "
                 "amount decimal(8,2))",
                 "create view {V} as select id, note from {P}",
                 "create function {R}(a integer, inout b varchar default 'x') language sql as "
                 "'select b'",
                 "grant select on {P} to public"}) {
            // A failed ASSERT in SetUp keeps the test body from running, so no test reads a
            // half-built fixture.
            Outcome o = s.exec(sub(ddl));
            ASSERT_TRUE(o.ok()) << ddl << ": " << o;
        }
        // run() opens another session, which sees the fixture only once it is committed.
        ASSERT_TRUE(s.commit().ok());
    }

    // Text without placeholders comes back unchanged, so a test may also pass run() names it has
    // already expanded.
    std::string sub(const std::string &s) const { return replaceAll(s, vars_); }

    // Runs a catalog query; every result column must have a bounded type.
    std::vector<Row> run(const std::string &templ)
    {
        // A new session for every query means that it reads committed objects only; a test that
        // adds tables has to commit them before it calls run().
        Session s(lib_);
        Rows r = s.select(sub(templ));
        EXPECT_TRUE(r.outcome.ok()) << r.outcome << "\n" << sub(templ);
        // The check goes by the descriptors and not by the values, so it also holds for templates
        // that return no row.
        for (const auto &d : r.descriptors) {
            EXPECT_NE(d.ds_dataType, IIAPI_LVCH_TYPE) << d.ds_columnName;
            EXPECT_NE(d.ds_dataType, IIAPI_LBYTE_TYPE) << d.ds_columnName;
        }
        return r.rows;
    }

    // Declared first and so destroyed last: the session library outlives cleanup_, which was given
    // a reference to work with.
    Library lib_;
    std::string owner_, base_;
    std::map<std::string, std::string> vars_;
    // Held by pointer because the statements can be written only after SetUp has chosen the names.
    std::unique_ptr<Cleanup> cleanup_;
};

TEST_F(OpenApiCatalog, Tables)
{
    // In the SQL the pattern ends in \[ \]%, a bracketed blank and a wildcard, yet the fixture's
    // names, which have no blank after them, must match. The unique index also begins with {B};
    // the filter on the types T and V has to keep it out. The + joins two strings, so U and T give
    // UT.
    auto rows = run(
        " select null as table_cat, varchar(table_owner) as table_schem, varchar(table_name) as "
        "table_name, system_use + table_type as table_type, null as remarks from iitables where  "
        "table_owner = '{S}' and   table_name like '{B}%\\[ \\]%' escape '\\' and   system_use + "
        "table_type in ('UV','UT') AND  table_type in ('T', 'V') order by 2,3,4 ");
    // ASSERT and not EXPECT, since the lines below index the rows and would read past the end of a
    // shorter result.
    ASSERT_EQ(rows.size(), 3u);
    // All rows share one owner, so the order is by name: _c, _p, _v. A null column arrives as
    // nullopt, which differs from an empty string.
    EXPECT_EQ(rows[0], (Row{std::nullopt, owner_, sub("{C}"), "UT", std::nullopt}));
    EXPECT_EQ(rows[1], (Row{std::nullopt, owner_, sub("{P}"), "UT", std::nullopt}));
    EXPECT_EQ(rows[2], (Row{std::nullopt, owner_, sub("{V}"), "UV", std::nullopt}));
}

TEST_F(OpenApiCatalog, SchemaAndTypeLists)
{
    // Neither list is limited to the fixture's owner, so both cover the whole database.
    auto schemas = run(" select distinct null as table_cat, varchar(table_owner) as table_schem, null as "
                       "table_name, null as table_type, null as remarks from iitables where "
                       "table_type in ('T', 'V') order by 2 ");
    // Other schemas may be present as well, so the test only asks that the fixture's owner is
    // among them.
    bool found = false;
    for (auto &r : schemas)
        found = found || r[1] == owner_;
    EXPECT_TRUE(found);
    auto types = run(" select distinct null as table_cat, null as table_schem, null as table_name, "
                     "system_use + table_type as table_type, null as remarks from iitables where "
                     "table_type in ('T','V') order by 4 ");
    std::vector<std::string> got;
    for (auto &r : types)
        got.push_back(*r[3]);
    // The two kinds of use and two table types could give four values; ST must not turn up, so
    // tables marked as system ones are not listed while system views are. UT and UV are certain to
    // occur, as the fixture has both tables and a view.
    EXPECT_EQ(got, (std::vector<std::string>{"SV", "UT", "UV"}));
}

TEST_F(OpenApiCatalog, Columns)
{
    // The sort is by owner, table and ordinal position, which is column 17 in SQL's count from 1
    // and index 16 in the row. That puts the columns of {C} at rows 0 to 2, of {P} at 3 to 5 and
    // of {V} at 6 and 7.
    auto rows = run(
        " SELECT NULL as table_cat, varchar(table_owner) as table_schem, varchar(table_name) as "
        "table_name, varchar(column_name) as column_name, column_ingdatatype as data_type, "
        "varchar(column_datatype) as type_name, column_length as column_size, column_length as "
        "buffer_length, int2(column_scale) as decimal_digits, 10 as num_prec_radix, 0 as nullable, "
        "NULL as remarks, varchar(column_default_val) as column_def, column_ingdatatype as "
        "sql_data_type, int2(NULL) as sql_datetime_sub, int4(NULL) as char_octet_length, "
        "column_sequence as ordinal_position, varchar(column_nulls) as is_nullable FROM iicolumns "
        "col WHERE  table_owner = '{S}' AND   table_name LIKE '{B}\\_%\\[ \\]%' ESCAPE '\\' AND    "
        "1 = 1 order by 2, 3, 17 ");
    // {C}: cid, pid, amount; {P}: id, code, note; {V}: id, note.  No tid.
    ASSERT_EQ(rows.size(), 8u);
    // Picks name, type number, type name, size, scale, position and nullability, in that order.
    auto col = [&](size_t i) { return std::vector<std::optional<std::string>>{rows[i][3], rows[i][4], rows[i][5], rows[i][6], rows[i][8], rows[i][16], rows[i][17]}; };
    EXPECT_EQ(col(0), (Row{"cid", "30", "INTEGER", "4", "0", "1", "N"}));
    // The sign of the type number carries nullability: an integer is 30 when it is not null and
    // -30 when it may be null, and the last field has to agree with it.
    EXPECT_EQ(col(1), (Row{"pid", "-30", "INTEGER", "4", "0", "2", "Y"}));
    // For a decimal the size is the precision, not a byte count: decimal(8,2) gives 8 and a scale
    // of 2.
    EXPECT_EQ(col(2), (Row{"amount", "-10", "DECIMAL", "8", "2", "3", "Y"}));
    EXPECT_EQ(col(3), (Row{"id", "30", "INTEGER", "4", "0", "1", "N"}));
    EXPECT_EQ(col(4), (Row{"code", "21", "VARCHAR", "10", "0", "2", "N"}));
    EXPECT_EQ(col(5), (Row{"note", "-21", "VARCHAR", "20", "0", "3", "Y"}));
    EXPECT_EQ(col(6)[0], "id");
    EXPECT_EQ(col(7)[0], "note");
}

TEST_F(OpenApiCatalog, PrimaryKeys)
{
    // iikeys lists key columns whatever their constraint; the join to iiconstraints with type P
    // leaves those of the primary key. It compares constraint names without the schema, so the
    // single row relies on the fixture's unique names.
    auto rows = run(
        " select varchar(null) as table_cat, varchar(iikeys.schema_name) as table_schem, "
        "varchar(iikeys.table_name) as table_name, varchar(iikeys.column_name) as column_name, "
        "iikeys.key_position as key_seq, iikeys.constraint_name as pk_name from iikeys, "
        "iiconstraints where  iikeys.schema_name = '{S}' and   iikeys.table_name = '{P}' and  "
        "iikeys.key_position > 0 and iiconstraints.constraint_type = 'P' and "
        "iikeys.constraint_name = iiconstraints.constraint_name order by 2, 3, 5 ");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][3], "id");
    EXPECT_EQ(rows[0][4], "1");
    EXPECT_EQ(rows[0][5], sub("{P}_pkey"));
}

TEST_F(OpenApiCatalog, ForeignKeys)
{
    // iikeys is read twice, once for the referenced key and once for the referencing one, and
    // iiref_constraints ties the two constraint names together. Equal key positions pair the
    // columns: position 1 of {P}_pkey is id, position 1 of {C}_pid_fkey is pid, hence one row.
    auto rows = run(
        " select distinct varchar(null) as pktable_cat, varchar(PKiikeys.schema_name) as "
        "pktable_schem, varchar(PKiikeys.table_name) as pktable_name, varchar(PKiikeys.column_name) "
        "as pkcolumn_name, varchar(null) as fktable_cat, varchar(FKiikeys.schema_name) as "
        "fktable_schem, varchar(FKiikeys.table_name) as fktable_name, varchar(FKiikeys.column_name) "
        "as fkcolumn_name, FKiikeys.key_position as key_seq, int2(0) as update_rule, int2(0) as "
        "delete_rule, varchar(FKiikeys.constraint_name) as fk_name, varchar(PKiikeys.constraint_name) "
        "as pk_name, int2(0) as deferrability from iikeys PKiikeys, iiconstraints, "
        "iiref_constraints, iikeys FKiikeys where  PKiikeys.schema_name = '{S}' and   "
        "PKiikeys.table_name = '{P}' and    iiconstraints.constraint_type = 'R' and "
        "iiconstraints.constraint_name = iiref_constraints.ref_constraint_name and "
        "PKiikeys.constraint_name = iiref_constraints.unique_constraint_name and "
        "FKiikeys.constraint_name = iiref_constraints.ref_constraint_name and "
        "PKiikeys.key_position = FKiikeys.key_position order by 2,3,9 ");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], sub("{P}"));
    EXPECT_EQ(rows[0][3], "id");
    EXPECT_EQ(rows[0][6], sub("{C}"));
    EXPECT_EQ(rows[0][7], "pid");
    EXPECT_EQ(rows[0][8], "1");
    EXPECT_EQ(rows[0][11], sub("{C}_pid_fkey"));
    EXPECT_EQ(rows[0][12], sub("{P}_pkey"));
}

TEST_F(OpenApiCatalog, Statistics)
{
    // The first half reports the primary key out of iicolumns, under the table's own name; the
    // second reports the secondary indexes. non_unique is a constant in each half, so the
    // uniqueness of the secondary index shows only in unique_rule, at index 13.
    auto rows = run(
        " (select varchar(NULL) as table_cat, varchar(i.table_owner) as table_schem, "
        "varchar(i.table_name) as table_name, 0 as non_unique, varchar(i.table_owner) as "
        "index_qualifier, varchar(i.table_name) as index_name, 3 as type, i.key_sequence as "
        "seq_in_index, varchar(i.column_name) as column_name, i.sort_direction as collation, 0 as "
        "cardinality, 0 as pages, varchar(NULL) as filter_condition, 'U' as unique_rule from "
        "iicolumns i where  i.table_owner = '{S}' and   i.table_name = '{P}' and   key_sequence > "
        "0 ) union all ( select varchar(NULL) as table_cat, varchar(x.index_owner) as table_schem, "
        "varchar(x.base_name) as table_name, 1 as non_unique, varchar(x.index_owner) as "
        "index_qualifier, varchar(x.index_name) as index_name, 3 as type, i.key_sequence as "
        "seq_in_index, varchar(i.column_name) as column_name, i.sort_direction as collation, 0 as "
        "cardinality, 0 as pages, varchar(NULL) as filter_condition, x.unique_rule from iiindexes x, "
        "iiindex_columns i where  x.base_owner = '{S}' and   x.base_name = '{P}' and    "
        "i.index_name = x.index_name and i.index_owner = x.index_owner ) order by 13, 5, 6, 8 ");
    // Two rows also means that the index behind the primary key is not listed a second time
    // through iiindexes. Column 13 is null in both rows and the qualifier is the same owner, so
    // the index name decides the order, and {P} sorts before {P}_code_ix.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][5], sub("{P}"));  // the primary key
    EXPECT_EQ(rows[0][8], "id");
    EXPECT_EQ(rows[0][13], "U");
    EXPECT_EQ(rows[1][5], sub("{P}_code_ix"));
    EXPECT_EQ(rows[1][8], "code");
    EXPECT_EQ(rows[1][13], "U");
}

TEST_F(OpenApiCatalog, ProceduresAndTheirColumns)
{
    Session s(lib_);
    // Read through singleton, unlike the other queries here, which go through run().
    Rows count = s.singleton(sub("select count(*) from iiprocedure where dbp_owner='{S}' AND dbp_name='{R}'"));
    EXPECT_EQ(count.rows.at(0).at(0), "1") << count.outcome;
    // text_sequence = 1 holds a procedure to a single row.
    auto procs = run(
        " select varchar(NULL) as procedure_cat, varchar(procedure_owner) as procedure_schem, "
        "varchar(procedure_name) as procedure_name, int2(NULL) as num_input_params, int2(NULL) as "
        "num_output_params, int2(NULL) as num_result_sets, varchar(NULL) as remarks, int2(0) as "
        "procedure_type from iiprocedures p where  p.procedure_owner = '{S}' and   "
        "p.procedure_name = '{R}' and   text_sequence = 1 order by 2, 3 ");
    ASSERT_EQ(procs.size(), 1u);
    EXPECT_EQ(procs[0][2], sub("{R}"));

    // Expanded in two passes: the loop below fills {FROM2} and {JOIN2}, then run() fills {S} and
    // {R}. is_nullable is cut out of 'YN' at position mod(flags, 2) + 1: even flags give Y, odd
    // ones N, each with a blank added.
    std::string columns =
        " select NULL as procedure_cat, varchar(p1.dbp_owner) as procedure_schem, "
        "varchar(p1.dbp_name) as procedure_name, varchar(p2.pp_name) as column_name, 2 as "
        "column_type, p2.pp_datatype as data_type, "
        "uppercase(iitypename(ii_ext_type(p2.pp_datatype,p2.pp_length))) as type_name, "
        "iiuserlen(ii_ext_type(p2.pp_datatype, p2.pp_length),(ii_ext_length(p2.pp_datatype, "
        "p2.pp_length)*65536)+p2.pp_precision) as column_size, iiuserlen(ii_ext_type(p2.pp_datatype, "
        "p2.pp_length),(ii_ext_length(p2.pp_datatype, p2.pp_length)*65536)+p2.pp_precision) as "
        "buffer_length, int4(mod(p2.pp_precision, (256))) as decimal_digits, 10 as num_prec_radix, "
        "0 as nullable, NULL as remarks, squeeze(d.defvalue) as column_def, p2.pp_datatype as "
        "sql_data_type, p2.pp_datatype as sql_datetime_sub, iiuserlen(ii_ext_type(p2.pp_datatype, "
        "p2.pp_length),(ii_ext_length(p2.pp_datatype, p2.pp_length)*65536)+p2.pp_precision) as "
        "char_octet_length, p2.pp_number as ordinal_position, charextract('YN', (mod(p2.pp_flags, "
        "2)) +1)+' ' as is_nullable from iiprocedure p1, iiprocedure_parameter p2, iidefault d"
        "{FROM2} where  p1.dbp_owner = '{S}' and   p1.dbp_name = '{R}' and    "
        "p2.pp_procid1=p1.dbp_id and p2.pp_procid2=p1.dbp_idx and p2.pp_defid1=d.defid1 and "
        "p2.pp_defid2=d.defid2{JOIN2} order by 2, 3, 18 ";
    // The query is tried without and with the extra join to iiproc_params. Both have to give the
    // same two rows, so the join must neither lose nor repeat a parameter.
    for (bool second : {false, true}) {
        SCOPED_TRACE(second);
        std::string text = replaceAll(
            columns, {{"{FROM2}", second ? ", iiproc_params pp" : ""},
                      {"{JOIN2}", second ? " and p1.dbp_owner = pp.procedure_owner and p1.dbp_name = "
                                           "pp.procedure_name and p2.pp_name = pp.param_name"
                                         : ""}});
        auto rows = run(text);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0][3], "a");
        // Negative, as for a nullable column, which agrees with the Y in is_nullable.
        EXPECT_EQ(rows[0][5], "-30");
        EXPECT_EQ(rows[0][6], "INTEGER");
        EXPECT_EQ(rows[0][7], "4");
        // The join to iidefault is an inner one, so a parameter without a default still needs a
        // matching row there, with a null defvalue; otherwise a would vanish from the result.
        EXPECT_FALSE(rows[0][13].has_value());
        EXPECT_EQ(rows[0][18], "Y ");
        EXPECT_EQ(rows[1][3], "b");
        EXPECT_EQ(rows[1][6], "VARCHAR");
        // b is declared as varchar without a length, and the catalog has to report a finite one
        // for it.
        EXPECT_EQ(rows[1][7], "2000");
        // The default is the expression as PostgreSQL prints it, cast included, and not the bare
        // value x.
        EXPECT_EQ(rows[1][13], "'x'::character varying");
    }
}

TEST_F(OpenApiCatalog, RowIdentifierAndNoRowTemplates)
{
    // The select list is all constants, so iitables only decides how many rows come back: one for
    // the single table named {P}.
    auto rows = run(" select int2(0) as scope, varchar('tid') as column_name, int2(4) as data_type, "
                    "varchar('integer') as type_name, 10 as column_size, 4 as buffer_length, 0 as "
                    "decimal_digits, int2(2) as pseudo_column from iitables where table_name = '{P}' ");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (Row{"0", "tid", "4", "integer", "10", "4", "0", "2"}));
    // No table is called $$, so these templates deliver column descriptions and no rows. run()
    // still checks that the types are bounded.
    EXPECT_TRUE(run(" select 0 as scope, varchar(' ') as column_name, 0 as data_type, varchar(' ') as "
                    "type_name, 0 as column_size, 0 as buffer_length, 0 as decimal_digits from "
                    "iitables where table_name = '$$' ")
                    .empty());
    EXPECT_TRUE(run(" select varchar(' ') as table_cat, varchar(' ') as table_scheme, varchar(' ') as "
                    "table_name, varchar(' ') as column_name, varchar(' ') as grantor, varchar(' ') as "
                    "grantee, varchar(' ') as privilege, varchar(' ') as isgrantable from iitables "
                    "where table_name = '$$' ")
                    .empty());
}

TEST_F(OpenApiCatalog, TablePrivileges)
{
    // One row is expected from the one grant, so the rights the owner holds on its own table must
    // not be listed.
    auto rows = run(
        " SELECT NULL as table_cat, varchar(object_owner) as table_schem, varchar(object_name) as "
        "table_name, varchar(permit_grantor) as grantor, varchar(ifnull(permit_user,'')) as grantee, "
        "text_segment as privilege, NULL as is_grantable from iipermits where  object_owner = '{S}' "
        "and   object_name = '{P}' and   object_type = 'T' ");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][4], "public");
    // Only the first 13 characters are compared, the length of "grant select " with its closing
    // blank; the rest of the text is left open.
    EXPECT_EQ(rows[0][5]->substr(0, 13), "grant select ");
}

}  // namespace

// Names holding the LIKE wildcards are looked up with them escaped by '\',
// the way the cursor library asks for the one table and column it keys on:
// a_b must not find axb, nor a%b find a_b.
TEST_F(OpenApiCatalog, EscapedWildcardsFindExactlyTheNamedTableAndColumn)
{
    // One pass over the name, so the backslashes it adds are not escaped again: a_b becomes a\_b
    // and a%b becomes a\%b. The escape character itself needs the same treatment.
    const auto escaped = [](std::string_view name) {
        std::string pattern;
        for (const char c : name) {
            if (c == '\\' || c == '_' || c == '%')
                pattern += '\\';
            pattern += c;
        }
        return pattern;
    };
    // Left unescaped, either a_b or a%b would match all three names, so a lost escape shows up as
    // extra rows.
    const std::vector<std::string> tables{base_ + "_a_b", base_ + "_axb", base_ + "_a%b"};
    std::vector<std::string> drops;
    // The names need double quotes because % cannot stand in a plain SQL identifier.
    for (const auto &t : tables)
        drops.push_back("drop table if exists \"" + t + "\"");
    // Declared outside the block below, so the session that creates the tables is gone before this
    // object is destroyed.
    Cleanup drop(lib_, drops);
    {
        Session s(lib_);
        for (const auto &t : tables) {
            const Outcome o = s.exec("create table \"" + t + "\" (c_d integer, cxd integer, \"c%d\" integer)");
            ASSERT_TRUE(o.ok()) << t << ": " << o;
        }
        ASSERT_TRUE(s.commit().ok());
    }
    // Adds the same bracketed tail that the catalog templates use: a_b gives LIKE 'a\_b\[ \]%'
    // ESCAPE '\'. The underscores in the base name are escaped as well.
    const auto like = [&](const std::string &name) { return "LIKE '" + escaped(name) + "\\[ \\]%' ESCAPE '\\'"; };
    // The axb table is never asked for; it is there to be found by mistake.
    for (const auto &t : {tables[0], tables[2]}) {
        const auto found = run(" select varchar(table_name) from iitables where table_owner = '{S}' and table_name " +
                               like(t) + " and table_type in ('T', 'V') order by 1 ");
        EXPECT_EQ(found, (std::vector<Row>{Row{t}}));
        // The columns repeat the trap one level down, with cxd as the decoy, so the table and the
        // column pattern are tested together.
        for (const std::string column : {"c_d", "c%d"}) {
            const auto cols = run(" SELECT varchar(table_name), varchar(column_name) FROM iicolumns col WHERE "
                                  "table_owner = '{S}' AND table_name " + like(t) + " AND column_name " +
                                  like(column) + " order by 1, 2 ");
            EXPECT_EQ(cols, (std::vector<Row>{Row{t, column}})) << t << "." << column;
        }
    }
}

// Identity and generated columns: the server maintains an ALWAYS identity and
// a generated column itself; a BY DEFAULT identity takes what it is given.
TEST_F(OpenApiCatalog, ColumnsTheServerMaintains)
{
    const std::string table = sub("{B}_g");
    // The fixture's own cleanup does not know this table.
    Cleanup drop(lib_, {"drop table if exists " + table});
    {
        Session s(lib_);
        Outcome o = s.exec("create table " + table +
                           " (a integer generated always as identity, b integer generated by default as "
                           "identity, c integer, d integer generated always as (c * 2) stored)");
        ASSERT_TRUE(o.ok()) << o;
        ASSERT_TRUE(s.commit().ok());
    }
    // column_system_maintained is Y for the ALWAYS identity a and for the generated d, and N for
    // b, which accepts a given value. The two identity flags tell a from d.
    const auto rows = run(" SELECT varchar(column_name), column_always_ident, column_bydefault_ident, "
                          "column_system_maintained FROM iicolumns WHERE table_owner = '{S}' AND table_name = '" +
                          table + "' order by column_sequence ");
    EXPECT_EQ(rows, (std::vector<Row>{Row{"a", "Y", "N", "Y"}, Row{"b", "N", "Y", "N"}, Row{"c", "N", "N", "N"},
                                      Row{"d", "N", "N", "Y"}}));
}
