-- The row identifier tid.  Ingres gives every base table an integer pseudo
-- column tid that stays the same while a row stays in place; the driver names it
-- the best row identifier of every table and its cursor library keys keysets,
-- refetches and positioned updates on it.  Here an event trigger gives every
-- table that a user creates an identity column tid (unique, indexed), kept as
-- the last column so that INSERT without a column list still fills the user's
-- columns: after ALTER TABLE ADD COLUMN it is re-created at the end with its
-- values kept.  The catalogs of this schema do not show it, and the stand-in
-- writes out the * of select lists and the natural joins without it
-- (ii_compat.deparse below) and drops it from results that reach it through *
-- all the same.
--
-- A table created by CREATE TABLE AS or SELECT INTO from another table's *
-- inherits a plain column tid; it is replaced by the identity.  A tid that the
-- user declares is refused: the name is reserved.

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
BEGIN
    IF pg_catalog.current_setting('ii_compat.adding_row_ids', true) = 'on' THEN
        RETURN;  -- the ALTER TABLE statements issued below
    END IF;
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
DROP FUNCTION IF EXISTS ii_compat.expand_stars(text);
CREATE OR REPLACE FUNCTION ii_compat.deparse(query text, OUT body text, OUT state text, OUT message text)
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
