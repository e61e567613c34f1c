-- The row identifier tid.  Ingres gives every base table an integer pseudo
-- column tid that stays the same while a row stays in place; the driver names it
-- the best row identifier of a table and its cursor library keys keysets,
-- refetches and positioned updates on it.  Here it is an identity column tid
-- (unique, indexed), kept as the last column so that INSERT without a column
-- list still fills the user's columns: after ALTER TABLE ADD COLUMN it is
-- re-created at the end with its values kept.  The catalogs of this schema do
-- not show it, and the stand-in writes out the * of select lists and the
-- natural joins without it (ii_compat.deparse below) and drops it from results
-- that reach it through * all the same.
--
-- Which tables have it: those created through the drivers, and those adopted
-- (ii_compat.adopt, which vnx-schema adopt runs).  A session of the OpenAPI
-- library says that it is one with the setting ii_compat.row_ids = on, which
-- its connect sets; an event trigger gives every table that such a session
-- creates the identifier.  Tables made otherwise (before the schema was
-- installed, or by psql and other clients) are left alone, their ALTER TABLE
-- included: a column of theirs named tid is an ordinary column of theirs,
-- which the drivers show like any other.  A column tid counts as the row
-- identifier when it is an identity column (or a view's column tid).
--
-- A table created through the drivers by CREATE TABLE AS or SELECT INTO that
-- inherits a plain column tid gets the identity in its place.  A tid that
-- the user declares in a table created through the drivers is refused: the
-- name is reserved there.

CREATE OR REPLACE FUNCTION ii_compat.add_row_ids() RETURNS event_trigger
    LANGUAGE plpgsql AS $$
DECLARE
    cmd record;
    rel record;
    tid_col record;
    last_attnum integer;
    next_value bigint;
    seq text;
    user_triggers text[];
    trg text;
    driver boolean;
BEGIN
    IF pg_catalog.current_setting('ii_compat.adding_row_ids', true) = 'on' THEN
        RETURN;  -- the ALTER TABLE statements issued below, or by adopt
    END IF;
    driver := coalesce(pg_catalog.current_setting('ii_compat.row_ids', true), '') = 'on';
    PERFORM pg_catalog.set_config('ii_compat.adding_row_ids', 'on', true);
    FOR cmd IN SELECT DISTINCT c.objid, c.command_tag
                 FROM pg_catalog.pg_event_trigger_ddl_commands() c
                WHERE c.classid = 'pg_catalog.pg_class'::regclass AND c.objsubid = 0
    LOOP
        SELECT c.oid::regclass AS name, c.relkind, c.relispartition, n.nspname INTO rel
          FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
         WHERE c.oid = cmd.objid;
        CONTINUE WHEN NOT FOUND OR rel.relkind <> 'r' OR rel.relispartition
                      OR rel.nspname IN ('pg_catalog', 'information_schema', 'ii_compat')
                      OR rel.nspname LIKE 'pg\_toast%';
        SELECT a.attnum, a.attidentity INTO tid_col FROM pg_catalog.pg_attribute a
         WHERE a.attrelid = cmd.objid AND a.attname = 'tid' AND NOT a.attisdropped;
        -- A table without the identifier keeps none when it is altered; only
        -- a table that a session of the drivers creates gets one.
        CONTINUE WHEN cmd.command_tag = 'ALTER TABLE' AND (NOT FOUND OR tid_col.attidentity = '');
        CONTINUE WHEN cmd.command_tag <> 'ALTER TABLE' AND NOT driver;
        IF FOUND AND tid_col.attidentity = '' THEN
            IF cmd.command_tag NOT IN ('CREATE TABLE AS', 'SELECT INTO') THEN
                RAISE EXCEPTION 'column name "tid" is reserved for the row identifier'
                    USING ERRCODE = '42701';
            END IF;
            EXECUTE pg_catalog.format('ALTER TABLE %s DROP COLUMN tid', rel.name);
            tid_col := NULL;
        END IF;
        IF tid_col IS NULL THEN
            EXECUTE pg_catalog.format(
                'ALTER TABLE %s ADD COLUMN tid integer GENERATED ALWAYS AS IDENTITY', rel.name);
            EXECUTE pg_catalog.format('CREATE UNIQUE INDEX ON %s (tid)', rel.name);
            CONTINUE;
        END IF;
        SELECT max(a.attnum) INTO last_attnum FROM pg_catalog.pg_attribute a
         WHERE a.attrelid = cmd.objid AND a.attnum > 0 AND NOT a.attisdropped;
        CONTINUE WHEN tid_col.attnum = last_attnum;

        -- Move tid behind the new columns, values and sequence position kept.
        -- A view that selects tid pins the column: it then stays where it is
        -- (an INSERT without a column list is refused, not misplaced).
        BEGIN
            seq := pg_catalog.pg_get_serial_sequence(rel.name::text, 'tid');
            EXECUTE pg_catalog.format(
                'SELECT CASE WHEN is_called THEN last_value + 1 ELSE last_value END FROM %s', seq)
               INTO next_value;
            SELECT pg_catalog.array_agg(t.tgname) INTO user_triggers FROM pg_catalog.pg_trigger t
             WHERE t.tgrelid = cmd.objid AND NOT t.tgisinternal AND t.tgenabled <> 'D';
            FOREACH trg IN ARRAY coalesce(user_triggers, '{}') LOOP
                EXECUTE pg_catalog.format('ALTER TABLE %s DISABLE TRIGGER %I', rel.name, trg);
            END LOOP;
            EXECUTE pg_catalog.format('ALTER TABLE %s ADD COLUMN "ii$tid" integer', rel.name);
            EXECUTE pg_catalog.format('UPDATE %s SET "ii$tid" = tid', rel.name);
            EXECUTE pg_catalog.format('ALTER TABLE %s DROP COLUMN tid', rel.name);
            EXECUTE pg_catalog.format('ALTER TABLE %s RENAME COLUMN "ii$tid" TO tid', rel.name);
            EXECUTE pg_catalog.format(
                'ALTER TABLE %s ALTER COLUMN tid SET NOT NULL, '
                'ALTER COLUMN tid ADD GENERATED ALWAYS AS IDENTITY (START WITH %s)',
                rel.name, next_value);
            EXECUTE pg_catalog.format('CREATE UNIQUE INDEX ON %s (tid)', rel.name);
            FOREACH trg IN ARRAY coalesce(user_triggers, '{}') LOOP
                EXECUTE pg_catalog.format('ALTER TABLE %s ENABLE TRIGGER %I', rel.name, trg);
            END LOOP;
        EXCEPTION WHEN dependent_objects_still_exist THEN
            RAISE NOTICE 'tid of % stays before the new columns: other objects depend on it',
                rel.name;
        END;
    END LOOP;
    PERFORM pg_catalog.set_config('ii_compat.adding_row_ids', 'off', true);
END
$$;

-- Gives a table made otherwise than through the drivers the row identifier,
-- as the table's owner (or a superuser) asks for it: the drivers then treat it
-- as one of their own.  A table with a column tid of its own is refused (that
-- column is the user's data; rename it first); one that has the identifier
-- already is left as it is.  Returns what it did.
CREATE OR REPLACE FUNCTION ii_compat.adopt(tbl regclass) RETURNS text
    LANGUAGE plpgsql AS $$
DECLARE
    kind "char";
    identity "char";
BEGIN
    SELECT c.relkind INTO kind FROM pg_catalog.pg_class c WHERE c.oid = tbl;
    IF kind IS DISTINCT FROM 'r' THEN
        RAISE EXCEPTION '% is not a table: only tables get the row identifier', tbl
            USING ERRCODE = '42809';
    END IF;
    SELECT a.attidentity INTO identity FROM pg_catalog.pg_attribute a
     WHERE a.attrelid = tbl AND a.attname = 'tid' AND NOT a.attisdropped;
    IF FOUND AND identity <> '' THEN
        RETURN pg_catalog.format('%s has the row identifier tid already', tbl);
    END IF;
    IF FOUND THEN
        RAISE EXCEPTION '% has a column tid of its own, which the row identifier would replace', tbl
            USING ERRCODE = '42701',
                  HINT = pg_catalog.format('Rename it first: ALTER TABLE %s RENAME COLUMN tid TO ...', tbl);
    END IF;
    PERFORM pg_catalog.set_config('ii_compat.adding_row_ids', 'on', true);
    EXECUTE pg_catalog.format('ALTER TABLE %s ADD COLUMN tid integer GENERATED ALWAYS AS IDENTITY', tbl);
    EXECUTE pg_catalog.format('CREATE UNIQUE INDEX ON %s (tid)', tbl);
    PERFORM pg_catalog.set_config('ii_compat.adding_row_ids', 'off', true);
    RETURN pg_catalog.format('%s has the row identifier tid now', tbl);
END
$$;

DROP EVENT TRIGGER IF EXISTS ii_compat_row_ids;
CREATE EVENT TRIGGER ii_compat_row_ids ON ddl_command_end
    WHEN TAG IN ('CREATE TABLE', 'CREATE TABLE AS', 'SELECT INTO', 'ALTER TABLE')
    EXECUTE FUNCTION ii_compat.add_row_ids();

-- A statement as the server reads it: the body of a function made of it for
-- the purpose (a SQL function keeps the parameters $n, typed as the server
-- infers them, and allows columns of the same name), where each * of a select
-- list is written out as the columns it stands for and each NATURAL JOIN as a
-- JOIN ... USING (the columns its operands have in common).  A parameter that
-- nothing types is text, as the stand-in prepares it.  When the server cannot
-- make the function, body is NULL and state and message say why (25006 in a
-- read-only transaction, which creates nothing).  The stand-in takes the
-- columns of each * and of each natural join from the body and leaves tid out.
-- row_ids says whether the query reads a row identifier at all (a column that
-- the statement's * or natural joins stand for counts): when it reads none,
-- a column named tid is an ordinary column and stays.
DROP FUNCTION IF EXISTS ii_compat.expand_stars(text);
DROP FUNCTION IF EXISTS ii_compat.deparse(text);
CREATE OR REPLACE FUNCTION ii_compat.deparse(query text, OUT body text, OUT state text, OUT message text,
                                             OUT row_ids boolean)
    LANGUAGE plpgsql AS $$
DECLARE
    given text[] := '{}';  -- the parameter types that PREPARE is told: unknown (inferred) or text
    n integer;
    types text;
BEGIN
    LOOP
        BEGIN
            EXECUTE 'PREPARE "ii$deparse"'
                    || CASE WHEN pg_catalog.cardinality(given) > 0
                            THEN '(' || pg_catalog.array_to_string(given, ', ') || ')' ELSE '' END
                    || ' AS ' || query;
            EXIT;
        EXCEPTION WHEN indeterminate_datatype THEN
            n := pg_catalog.substring(SQLERRM, '[$]([0-9]+)')::integer;
            IF n IS NULL OR given[n] = 'text' THEN
                RAISE;
            END IF;
            given := given || pg_catalog.array_fill('unknown'::text,
                                                    ARRAY[GREATEST(n - pg_catalog.cardinality(given), 0)]);
            given[n] := 'text';
        END;
    END LOOP;
    SELECT pg_catalog.array_to_string(s.parameter_types::text[], ', ') INTO types
      FROM pg_catalog.pg_prepared_statements s WHERE s.name = 'ii$deparse';
    DEALLOCATE "ii$deparse";
    -- The query may end in a comment: the end of the body goes on a line of its own.
    EXECUTE pg_catalog.format('CREATE FUNCTION pg_temp."ii$deparse"(%s) RETURNS void '
                              'LANGUAGE sql BEGIN ATOMIC %s%s; END', types, query, pg_catalog.chr(10));
    body := pg_catalog.pg_get_function_sqlbody(pg_catalog.to_regproc('pg_temp."ii$deparse"'));
    -- The body depends on each table column it reads, those of its * too.
    SELECT EXISTS (
        SELECT FROM pg_catalog.pg_depend d
          JOIN pg_catalog.pg_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid
          JOIN pg_catalog.pg_class r ON r.oid = a.attrelid
         WHERE d.classid = 'pg_catalog.pg_proc'::pg_catalog.regclass
           AND d.objid = pg_catalog.to_regproc('pg_temp."ii$deparse"')
           AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass
           AND a.attname = 'tid' AND (a.attidentity <> '' OR r.relkind IN ('v', 'm')))
      INTO row_ids;
    DROP FUNCTION pg_temp."ii$deparse";
EXCEPTION WHEN OTHERS THEN
    -- A prepared statement outlives the rollback of this block.
    IF EXISTS (SELECT FROM pg_catalog.pg_prepared_statements s WHERE s.name = 'ii$deparse') THEN
        DEALLOCATE "ii$deparse";
    END IF;
    body := NULL;
    state := SQLSTATE;
    message := SQLERRM;
END
$$;
