-- The Ingres system catalogs as views over PostgreSQL's catalogs, with the
-- columns that the driver's catalog queries read.  Every name is an unpadded,
-- bounded varchar and every number an int2 or int4, so that the results are
-- described with bounded types.  Schemas stand for Ingres owners; the objects
-- of this schema belong to the owner '$ingres' and are system objects.  The
-- row identifier column tid and its index do not appear.
--
-- The type of a column maps to the Ingres type exactly as the stand-in
-- describes it in a result (ii_compat.coltype here, the type map in the library).

DROP VIEW IF EXISTS ii_compat.iitables, ii_compat.iicolumns, ii_compat.iikeys,
    ii_compat.iiconstraints, ii_compat.iiref_constraints, ii_compat.iiprocedure,
    ii_compat.iiprocedures, ii_compat.iiprocedure_parameter, ii_compat.iiproc_params,
    ii_compat.iidefault, ii_compat.iiindexes, ii_compat.iiindex_columns,
    ii_compat.iipermits, ii_compat.x_relations, ii_compat.x_columns,
    ii_compat.x_constraints, ii_compat.x_procedures, ii_compat.x_proc_args, ii_compat.x_proc_items CASCADE;
DROP FUNCTION IF EXISTS ii_compat.coltype(oid, integer);
DROP FUNCTION IF EXISTS ii_compat.owner_name(name);

-- The Ingres owner of a schema.
CREATE FUNCTION ii_compat.owner_name(schema name) RETURNS varchar(256)
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
SELECT (CASE WHEN schema = 'ii_compat' THEN '$ingres' ELSE schema::text END)::varchar(256)
$$;

-- The most characters of a CHAR or VARCHAR that is a short character type, as
-- the stand-in describes results (maxShortChars): Ingres's 32000 bytes at two
-- bytes a character in a UTF-8 database and one elsewhere, and no more than a
-- value of the encoding's longest characters that a 16-bit length holds.
CREATE OR REPLACE FUNCTION ii_compat.max_short_chars() RETURNS integer
    LANGUAGE sql STABLE PARALLEL SAFE AS $$
SELECT least(CASE WHEN pg_catalog.getdatabaseencoding() = 'UTF8' THEN 16000 ELSE 32000 END,
             65533 / pg_catalog.pg_encoding_max_length(
                 pg_catalog.pg_char_to_encoding(pg_catalog.getdatabaseencoding())))
$$;

-- Ingres type code (positive), type name, length and scale of a PostgreSQL
-- type with its type modifier.  Lengths count characters for character types
-- and bytes for the others; DECIMAL gives its precision.  text and varchar
-- without a length are LONG VARCHAR, and so are char and varchar longer than
-- a short character type holds (ii_compat.max_short_chars); bytea is LONG
-- BYTE; numeric without a precision is DECIMAL(38,10), what ODBC's numeric structure holds;
-- other types are VARCHAR(2000).
CREATE FUNCTION ii_compat.coltype(typid oid, typmod integer,
        OUT code smallint, OUT name varchar(32), OUT length integer, OUT scale smallint)
    LANGUAGE plpgsql STABLE PARALLEL SAFE AS $$
DECLARE
    t record;
    ranges integer;
BEGIN
    scale := 0;
    SELECT typname, typtype, typbasetype, typtypmod, typnamespace = 'ii_compat'::regnamespace AS ours
      INTO t FROM pg_catalog.pg_type WHERE oid = typid;
    IF t.typtype = 'd' AND t.ours THEN
        CASE
            WHEN t.typname = 'long_varchar' THEN code := 22; name := 'LONG VARCHAR'; length := 0;
            WHEN t.typname = 'long_nvarchar' THEN code := 28; name := 'LONG NVARCHAR'; length := 0;
            WHEN t.typname = 'long_byte' THEN code := 25; name := 'LONG BYTE'; length := 0;
            WHEN t.typname = 'integer1' THEN code := 30; name := 'INTEGER1'; length := 1;
            WHEN t.typname = 'ingresdate' THEN code := 3; name := 'INGRESDATE'; length := 12;
            WHEN t.typname ~ '^nchar_\d+$' THEN code := 26; name := 'NCHAR';
            WHEN t.typname ~ '^nvarchar_\d+$' THEN code := 27; name := 'NVARCHAR';
            WHEN t.typname ~ '^byte_\d+$' THEN code := 23; name := 'BYTE';
            WHEN t.typname ~ '^varbyte_\d+$' THEN code := 24; name := 'BYTE VARYING';
            ELSE code := NULL;
        END CASE;
        IF code IS NOT NULL THEN
            IF length IS NULL THEN
                length := substring(t.typname FROM '_(\d+)$')::integer;
            END IF;
            RETURN;
        END IF;
    END IF;
    IF t.typtype = 'd' THEN
        SELECT * INTO code, name, length, scale FROM ii_compat.coltype(t.typbasetype, t.typtypmod);
        RETURN;
    END IF;
    CASE typid
        WHEN 'smallint'::regtype THEN code := 30; name := 'SMALLINT'; length := 2;
        WHEN 'integer'::regtype THEN code := 30; name := 'INTEGER'; length := 4;
        WHEN 'bigint'::regtype THEN code := 30; name := 'BIGINT'; length := 8;
        WHEN 'oid'::regtype THEN code := 30; name := 'BIGINT'; length := 8;
        WHEN 'real'::regtype THEN code := 31; name := 'FLOAT4'; length := 4;
        WHEN 'double precision'::regtype THEN code := 31; name := 'FLOAT'; length := 8;
        WHEN 'numeric'::regtype THEN
            IF typmod >= 4 THEN
                code := 10; name := 'DECIMAL';
                length := ((typmod - 4) >> 16) & 65535;
                scale := ((((typmod - 4) & 2047) # 1024) - 1024)::smallint;
            ELSE
                code := 10; name := 'DECIMAL'; length := 38; scale := 10;
            END IF;
        WHEN 'money'::regtype THEN code := 5; name := 'MONEY'; length := 8;
        WHEN 'boolean'::regtype THEN code := 38; name := 'BOOLEAN'; length := 1;
        WHEN 'character'::regtype THEN
            IF typmod >= 4 AND typmod - 4 <= ii_compat.max_short_chars() THEN
                code := 20; name := 'CHAR'; length := typmod - 4;
            ELSE code := 22; name := 'LONG VARCHAR'; length := 0; END IF;
        WHEN '"char"'::regtype THEN code := 20; name := 'CHAR'; length := 1;
        WHEN 'character varying'::regtype, 'text'::regtype THEN
            IF typmod >= 4 AND typmod - 4 <= ii_compat.max_short_chars() THEN
                code := 21; name := 'VARCHAR'; length := typmod - 4;
            ELSE code := 22; name := 'LONG VARCHAR'; length := 0; END IF;
        WHEN 'name'::regtype THEN code := 21; name := 'VARCHAR'; length := 64;
        WHEN 'bytea'::regtype THEN code := 25; name := 'LONG BYTE'; length := 0;
        WHEN 'date'::regtype THEN code := 4; name := 'ANSIDATE'; length := 4;
        -- The scale of a time, a timestamp and an interval of days to
        -- seconds is the digits of its fractional seconds (six by default).
        WHEN 'time without time zone'::regtype THEN
            code := 6; name := 'TIME WITHOUT TIME ZONE'; length := 8;
            scale := CASE WHEN typmod >= 0 THEN typmod ELSE 6 END;
        WHEN 'time with time zone'::regtype THEN
            code := 7; name := 'TIME WITH TIME ZONE'; length := 12;
            scale := CASE WHEN typmod >= 0 THEN typmod ELSE 6 END;
        WHEN 'timestamp without time zone'::regtype THEN
            code := 9; name := 'TIMESTAMP WITHOUT TIME ZONE'; length := 8;
            scale := CASE WHEN typmod >= 0 THEN typmod ELSE 6 END;
        WHEN 'timestamp with time zone'::regtype THEN
            code := 18; name := 'TIMESTAMP WITH TIME ZONE'; length := 12;
            scale := CASE WHEN typmod >= 0 THEN typmod ELSE 6 END;
        WHEN 'interval'::regtype THEN
            ranges := CASE WHEN typmod < 0 THEN 0 ELSE (typmod >> 16) & 32767 END;
            IF ranges <> 0 AND (ranges & ~6) = 0 THEN
                code := 33; name := 'INTERVAL YEAR TO MONTH'; length := 4;
            ELSE
                code := 34; name := 'INTERVAL DAY TO SECOND'; length := 16;
                scale := CASE WHEN typmod >= 0 AND typmod & 65535 <> 65535 THEN typmod & 65535 ELSE 6 END;
            END IF;
        ELSE code := 21; name := 'VARCHAR'; length := 2000;
    END CASE;
END
$$;

-- Relations that the catalogs show: tables and views of every schema but
-- PostgreSQL's own (and other sessions' temporary schemas), and the Ingres
-- catalogs of this schema.
CREATE VIEW ii_compat.x_relations AS
SELECT c.oid, c.relname, c.relkind, c.relowner, c.relacl, c.reltuples, n.nspname,
       ii_compat.owner_name(n.nspname) AS owner,
       (CASE WHEN c.relkind IN ('v', 'm') THEN 'V' ELSE 'T' END)::varchar(1) AS table_type,
       (CASE WHEN n.nspname = 'ii_compat' THEN 'S' ELSE 'U' END)::varchar(1) AS system_use
  FROM pg_catalog.pg_class c
  JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
 WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f')
   AND NOT c.relispartition
   AND n.nspname NOT IN ('pg_catalog', 'information_schema')
   AND n.nspname NOT LIKE 'pg\_toast%'
   AND (n.nspname NOT LIKE 'pg\_temp\_%' OR n.oid = pg_catalog.pg_my_temp_schema())
   AND (n.nspname <> 'ii_compat' OR c.relname LIKE 'ii%' OR c.relname LIKE 'lgmo%');

-- Columns of those relations without the row identifier: a table's identity
-- column tid, and a view column named tid.
CREATE VIEW ii_compat.x_columns AS
SELECT r.oid AS relid, r.relname, r.owner, r.relkind, a.attnum, a.attname, a.attnotnull,
       a.atthasdef, a.atttypid, a.atttypmod, a.attidentity, a.attgenerated
  FROM ii_compat.x_relations r
  JOIN pg_catalog.pg_attribute a ON a.attrelid = r.oid
 WHERE a.attnum > 0 AND NOT a.attisdropped
   AND NOT (a.attname = 'tid' AND (a.attidentity <> '' OR r.relkind IN ('v', 'm')));

-- A table's primary key stands for its storage structure: its columns are
-- the key columns of iicolumns (key_sequence), and the structure is a unique
-- BTREE on them; a table without one is a HEAP.
CREATE VIEW ii_compat.iitables AS
SELECT r.relname::varchar(256) AS table_name,
       r.owner::varchar(256) AS table_owner,
       ''::varchar(25) AS create_date,
       ''::varchar(25) AS alter_date,
       r.table_type,
       'N'::varchar(1) AS table_subtype,
       'II10.0'::varchar(8) AS table_version,
       r.system_use,
       (CASE WHEN r.table_type = 'V' THEN 'N' ELSE 'Y' END)::varchar(1) AS table_stats,
       'N'::varchar(1) AS table_indexes,
       'N'::varchar(1) AS is_readonly,
       (CASE WHEN r.reltuples < 0 THEN 0 ELSE least(r.reltuples, 2147483647) END)::int4 AS num_rows,
       (CASE WHEN r.table_type = 'V' THEN '' WHEN k.keyed THEN 'BTREE' ELSE 'HEAP' END)::varchar(16)
           AS storage_structure,
       'N'::varchar(1) AS is_compressed,
       'D'::varchar(1) AS duplicate_rows,
       (CASE WHEN k.keyed THEN 'U' ELSE 'D' END)::varchar(1) AS unique_rule,
       'ii_database'::varchar(32) AS location_name,
       'N'::varchar(1) AS table_integrities,
       'N'::varchar(1) AS table_permits,
       8192::int4 AS table_pagesize,
       (r.oid::bigint & 2147483647)::int4 AS table_reltid,
       0::int4 AS table_reltidx
  FROM ii_compat.x_relations r
 CROSS JOIN LATERAL (SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_constraint c
                                     WHERE c.conrelid = r.oid AND c.contype = 'p') AS keyed) k;

CREATE VIEW ii_compat.iicolumns AS
SELECT x.relname::varchar(256) AS table_name,
       x.owner::varchar(256) AS table_owner,
       x.attname::varchar(256) AS column_name,
       t.name::varchar(32) AS column_datatype,
       (CASE WHEN x.attnotnull THEN t.code ELSE -t.code END)::int2 AS column_ingdatatype,
       t.length::int4 AS column_length,
       t.scale::int2 AS column_scale,
       (CASE WHEN x.attnotnull THEN 'N' ELSE 'Y' END)::varchar(1) AS column_nulls,
       (CASE WHEN x.atthasdef THEN 'Y' ELSE 'N' END)::varchar(1) AS column_defaults,
       (SELECT pg_catalog.pg_get_expr(d.adbin, d.adrelid) FROM pg_catalog.pg_attrdef d
         WHERE d.adrelid = x.relid AND d.adnum = x.attnum)::varchar(1500) AS column_default_val,
       (SELECT count(*) FROM ii_compat.x_columns y
         WHERE y.relid = x.relid AND y.attnum <= x.attnum)::int4 AS column_sequence,
       coalesce((SELECT pg_catalog.array_position(k.conkey, x.attnum) FROM pg_catalog.pg_constraint k
                  WHERE k.conrelid = x.relid AND k.contype = 'p'), 0)::int2 AS key_sequence,
       'A'::varchar(1) AS sort_direction,
       (CASE WHEN x.attidentity = 'a' OR x.attgenerated <> '' THEN 'Y' ELSE 'N' END)::varchar(1)
           AS column_system_maintained,
       'N'::varchar(1) AS column_updateable,
       t.code::int2 AS column_internal_ingtype,
       t.length::int4 AS column_internal_length,
       (CASE WHEN x.attidentity = 'a' THEN 'Y' ELSE 'N' END)::varchar(1) AS column_always_ident,
       (CASE WHEN x.attidentity = 'd' THEN 'Y' ELSE 'N' END)::varchar(1) AS column_bydefault_ident
  FROM ii_compat.x_columns x
 CROSS JOIN LATERAL ii_compat.coltype(x.atttypid, x.atttypmod) t;

-- Constraints with names unique within their schema: PostgreSQL keeps a
-- constraint name unique per table only, so a name that repeats in a schema
-- gets its table's name appended.
CREATE VIEW ii_compat.x_constraints AS
SELECT k.oid, k.contype, k.conkey, k.confkey, k.conrelid, k.confrelid, k.conindid,
       r.relname, r.owner,
       (CASE WHEN count(*) OVER (PARTITION BY k.connamespace, k.conname) > 1
             THEN k.conname::text || '_' || r.relname::text
             ELSE k.conname::text END)::varchar(256) AS constraint_name
  FROM pg_catalog.pg_constraint k
  JOIN ii_compat.x_relations r ON r.oid = k.conrelid
 WHERE k.contype IN ('p', 'u', 'f', 'c');

CREATE VIEW ii_compat.iiconstraints AS
SELECT k.constraint_name,
       k.owner::varchar(256) AS schema_name,
       k.relname::varchar(256) AS table_name,
       (CASE k.contype WHEN 'p' THEN 'P' WHEN 'u' THEN 'U' WHEN 'f' THEN 'R' ELSE 'C' END)::varchar(1)
           AS constraint_type,
       ''::varchar(25) AS create_date,
       1::int4 AS text_sequence,
       pg_catalog.left(pg_catalog.pg_get_constraintdef(k.oid), 240)::varchar(240) AS text_segment,
       'N'::varchar(1) AS system_generated
  FROM ii_compat.x_constraints k;

CREATE VIEW ii_compat.iikeys AS
SELECT k.constraint_name,
       k.owner::varchar(256) AS schema_name,
       k.relname::varchar(256) AS table_name,
       a.attname::varchar(256) AS column_name,
       p.pos::int2 AS key_position
  FROM ii_compat.x_constraints k
 CROSS JOIN LATERAL pg_catalog.unnest(k.conkey) WITH ORDINALITY AS p(attnum, pos)
  JOIN pg_catalog.pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = p.attnum
 WHERE k.contype IN ('p', 'u', 'f');

CREATE VIEW ii_compat.iiref_constraints AS
SELECT f.constraint_name AS ref_constraint_name,
       f.owner::varchar(256) AS ref_schema_name,
       f.relname::varchar(256) AS ref_table_name,
       u.constraint_name AS unique_constraint_name,
       u.owner::varchar(256) AS unique_schema_name,
       u.relname::varchar(256) AS unique_table_name
  FROM ii_compat.x_constraints f
  JOIN ii_compat.x_constraints u
    ON u.conrelid = f.confrelid AND u.conindid = f.conindid AND u.contype IN ('p', 'u')
 WHERE f.contype = 'f';

-- An index is unique here only when it holds every row of its table by
-- plain columns: a partial unique index (CREATE UNIQUE INDEX ... WHERE) lets
-- rows outside its predicate repeat its values, and an expression index
-- lists only its plain columns, so neither finds a row by its values.
CREATE VIEW ii_compat.iiindexes AS
SELECT ic.relname::varchar(256) AS index_name,
       r.owner::varchar(256) AS index_owner,
       ''::varchar(25) AS create_date,
       r.relname::varchar(256) AS base_name,
       r.owner::varchar(256) AS base_owner,
       pg_catalog.upper(am.amname)::varchar(16) AS storage_structure,
       'N'::varchar(1) AS is_compressed,
       (CASE WHEN i.indisunique AND i.indpred IS NULL AND i.indexprs IS NULL THEN 'U' ELSE 'D' END)::varchar(1)
           AS unique_rule,
       8192::int4 AS index_pagesize,
       (CASE WHEN EXISTS (SELECT 1 FROM pg_catalog.pg_constraint k WHERE k.conindid = i.indexrelid)
             THEN 'G' ELSE 'U' END)::varchar(1) AS system_use,
       'Y'::varchar(1) AS persistent
  FROM pg_catalog.pg_index i
  JOIN ii_compat.x_relations r ON r.oid = i.indrelid
  JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid
  JOIN pg_catalog.pg_am am ON am.oid = ic.relam
 WHERE NOT i.indisprimary
   AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_attribute a
                    WHERE a.attrelid = i.indrelid AND a.attname = 'tid' AND a.attidentity <> ''
                      AND i.indnatts = 1 AND i.indkey[0] = a.attnum);

CREATE VIEW ii_compat.iiindex_columns AS
SELECT x.index_name,
       x.index_owner,
       a.attname::varchar(256) AS column_name,
       k.pos::int2 AS key_sequence,
       (CASE WHEN (i.indoption[k.pos - 1] & 1) = 1 THEN 'D' ELSE 'A' END)::varchar(1) AS sort_direction
  FROM ii_compat.iiindexes x
  JOIN pg_catalog.pg_class ic ON ic.relname = x.index_name
  JOIN pg_catalog.pg_namespace n ON n.oid = ic.relnamespace
       AND ii_compat.owner_name(n.nspname) = x.index_owner
  JOIN pg_catalog.pg_index i ON i.indexrelid = ic.oid
 CROSS JOIN LATERAL pg_catalog.generate_series(1, i.indnkeyatts) AS k(pos)
  JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = i.indkey[k.pos - 1];

-- Procedures are the functions and procedures of the user schemas.
CREATE VIEW ii_compat.x_procedures AS
SELECT p.oid, p.proname, ii_compat.owner_name(n.nspname) AS owner,
       (p.oid::bigint & 2147483647)::int4 AS id
  FROM pg_catalog.pg_proc p
  JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
 WHERE p.prokind IN ('f', 'p')
   AND n.nspname NOT IN ('pg_catalog', 'information_schema', 'ii_compat')
   AND n.nspname NOT LIKE 'pg\_%'
   AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d
                    WHERE d.classid = 'pg_catalog.pg_proc'::regclass AND d.objid = p.oid
                      AND d.deptype = 'e');

-- Everything a procedure declares, with its kind: I input, O output, B input
-- and output, R a column of the rows it returns, V its return value (an OUT
-- parameter named iiret, or the integer a function without OUT parameters
-- returns, at position 0).
CREATE VIEW ii_compat.x_proc_items AS
SELECT x.oid, x.proname, x.owner, x.id, a.pos::int4 AS argpos,
       coalesce(p.proargnames[a.pos], '')::varchar(256) AS argname,
       a.typid,
       coalesce(p.proargmodes[a.pos], 'i') AS argmode,
       (CASE WHEN coalesce(p.proargnames[a.pos], '') = 'iiret' AND p.proargmodes[a.pos] = 'o' THEN 'V'
             WHEN p.proargmodes[a.pos] = 't' THEN 'R'
             WHEN p.proargmodes[a.pos] = 'o' THEN 'O'
             WHEN p.proargmodes[a.pos] = 'b' THEN 'B'
             ELSE 'I' END)::varchar(1) AS argkind,
       pg_catalog.pg_get_function_arg_default(x.oid, a.pos::int4) AS argdefault
  FROM ii_compat.x_procedures x
  JOIN pg_catalog.pg_proc p ON p.oid = x.oid
 CROSS JOIN LATERAL pg_catalog.unnest(coalesce(p.proallargtypes, p.proargtypes::oid[]))
       WITH ORDINALITY AS a(typid, pos)
UNION ALL
SELECT x.oid, x.proname, x.owner, x.id, 0, 'iiret'::varchar(256), p.prorettype, 'r',
       'V'::varchar(1), NULL
  FROM ii_compat.x_procedures x
  JOIN pg_catalog.pg_proc p ON p.oid = x.oid
 WHERE p.prokind = 'f' AND NOT p.proretset
   AND p.prorettype IN ('smallint'::regtype, 'integer'::regtype, 'bigint'::regtype)
   AND NOT coalesce('o' = ANY (p.proargmodes) OR 'b' = ANY (p.proargmodes), false);

-- The parameters proper.  An OUT parameter named iiret carries the return
-- value and is not one.
CREATE VIEW ii_compat.x_proc_args AS
SELECT oid, proname, owner, id, argpos, argname, typid, argmode, argdefault
  FROM ii_compat.x_proc_items
 WHERE argkind IN ('I', 'O', 'B');

CREATE VIEW ii_compat.iiprocedure AS
SELECT x.proname::varchar(256) AS dbp_name,
       x.owner::varchar(256) AS dbp_owner,
       pg_catalog.length(pg_catalog.pg_get_functiondef(x.oid))::int4 AS dbp_txtlen,
       0::int4 AS dbp_txtid1,
       0::int4 AS dbp_txtid2,
       x.id AS dbp_id,
       0::int4 AS dbp_idx,
       (SELECT count(*) FROM ii_compat.x_proc_args a WHERE a.oid = x.oid)::int2 AS dbp_parameter_count,
       ''::varchar(25) AS dbp_create_date
  FROM ii_compat.x_procedures x;

CREATE VIEW ii_compat.iiprocedures AS
SELECT x.proname::varchar(256) AS procedure_name,
       x.owner::varchar(256) AS procedure_owner,
       ''::varchar(25) AS create_date,
       'N'::varchar(1) AS proc_subtype,
       (s.n + 1)::int4 AS text_sequence,
       pg_catalog.substr(d.def, s.n * 240 + 1, 240)::varchar(240) AS text_segment
  FROM ii_compat.x_procedures x
 CROSS JOIN LATERAL (SELECT pg_catalog.pg_get_functiondef(x.oid) AS def) d
 CROSS JOIN LATERAL pg_catalog.generate_series(0, greatest(pg_catalog.length(d.def) - 1, 0) / 240) AS s(n);

-- Parameter lengths: a character type without a length counts as VARCHAR(2000).
CREATE VIEW ii_compat.iiprocedure_parameter AS
SELECT a.id AS pp_procid1,
       0::int4 AS pp_procid2,
       a.argname AS pp_name,
       (CASE WHEN a.argkind = 'V' THEN 0
             ELSE row_number() OVER (PARTITION BY a.oid, a.argkind = 'V' ORDER BY a.argpos) END)::int2
           AS pp_number,
       (-t.code)::int2 AS pp_datatype,
       t.length::int4 AS pp_length,
       (CASE WHEN t.code = 10 THEN t.length * 256 + t.scale ELSE 0 END)::int2 AS pp_precision,
       (CASE WHEN a.argmode = 'i' THEN 0 ELSE 2 END)::int2 AS pp_flags,
       (CASE WHEN a.argdefault IS NULL THEN 0 ELSE a.id END)::int4 AS pp_defid1,
       (CASE WHEN a.argdefault IS NULL THEN 0 ELSE a.argpos END)::int4 AS pp_defid2
  FROM ii_compat.x_proc_items a
 CROSS JOIN LATERAL ii_compat.coltype(a.typid,
       CASE WHEN a.typid IN ('text'::regtype, 'character varying'::regtype, 'character'::regtype)
            THEN 2004 ELSE -1 END) t;

CREATE VIEW ii_compat.iiproc_params AS
SELECT a.proname::varchar(256) AS procedure_name,
       a.owner::varchar(256) AS procedure_owner,
       a.argname AS param_name,
       (CASE WHEN a.argkind = 'V' THEN 0
             ELSE row_number() OVER (PARTITION BY a.oid, a.argkind = 'V' ORDER BY a.argpos) END)::int4
           AS param_sequence,
       t.name::varchar(32) AS param_datatype,
       t.code::int2 AS param_datatype_code,
       t.length::int4 AS param_length,
       t.scale::int2 AS param_scale,
       'Y'::varchar(1) AS param_nulls,
       (CASE WHEN a.argdefault IS NULL THEN 'N' ELSE 'Y' END)::varchar(1) AS param_defaults,
       a.argdefault::varchar(1500) AS param_default_val,
       (CASE WHEN a.argmode IN ('i', 'b', 'v') THEN 'Y' ELSE 'N' END)::varchar(1) AS param_input,
       (CASE WHEN a.argmode IN ('o', 'b') THEN 'Y' ELSE 'N' END)::varchar(1) AS param_output,
       a.argkind AS param_mode
  FROM ii_compat.x_proc_items a
 CROSS JOIN LATERAL ii_compat.coltype(a.typid,
       CASE WHEN a.typid IN ('text'::regtype, 'character varying'::regtype, 'character'::regtype)
            THEN 2004 ELSE -1 END) t;

-- Defaults of procedure parameters, and the row (0, 0) that stands for none.
CREATE VIEW ii_compat.iidefault AS
SELECT 0::int4 AS defid1, 0::int4 AS defid2, NULL::varchar(1500) AS defvalue
UNION ALL
SELECT a.id, a.argpos, a.argdefault::varchar(1500)
  FROM ii_compat.x_proc_args a
 WHERE a.argdefault IS NOT NULL;

-- Privileges granted on tables and views to others than their owner, one
-- permit per privilege, its text beginning "grant <privilege>".
CREATE VIEW ii_compat.iipermits AS
SELECT r.relname::varchar(256) AS object_name,
       r.owner::varchar(256) AS object_owner,
       pg_catalog.pg_get_userbyid(p.grantor)::varchar(256) AS permit_grantor,
       r.table_type AS object_type,
       ''::varchar(25) AS create_date,
       (CASE WHEN p.grantee = 0 THEN 'public'
             ELSE pg_catalog.pg_get_userbyid(p.grantee)::text END)::varchar(256) AS permit_user,
       0::int2 AS permit_depth,
       (row_number() OVER (PARTITION BY r.oid ORDER BY p.grantee, p.privilege_type))::int2
           AS permit_number,
       1::int4 AS text_sequence,
       pg_catalog.format('grant %s on %s %I to %s', pg_catalog.lower(p.privilege_type),
              CASE WHEN r.table_type = 'V' THEN 'view' ELSE 'table' END, r.relname,
              CASE WHEN p.grantee = 0 THEN 'public'
                   ELSE pg_catalog.quote_ident(pg_catalog.pg_get_userbyid(p.grantee)) END)::varchar(240)
           AS text_segment
  FROM ii_compat.x_relations r
 CROSS JOIN LATERAL pg_catalog.aclexplode(r.relacl) p
 WHERE p.grantee <> r.relowner;

GRANT SELECT ON ALL TABLES IN SCHEMA ii_compat TO PUBLIC;
