-- The Ingres compatibility schema ii_compat: what a PostgreSQL database needs
-- so that the Ingres driver, through the iilibapi stand-in, finds the Ingres
-- catalogs, functions, operator and types that it relies on.
--
-- The scripts of this directory run in name order, as a superuser, in one
-- transaction, and may run again over an installed schema: every object is
-- created or replaced, and nothing that user tables may depend on (the domains)
-- is ever dropped.
--
-- Sessions of the stand-in run with search_path = "$user", ii_compat,
-- pg_catalog, public, so that a function here wins over a built-in function of
-- the same name and argument types (count, log, date_part).  Functions written
-- in SQL name everything they call with its schema and carry no SET clause, so
-- that the planner can inline them.

CREATE SCHEMA IF NOT EXISTS ii_compat;
GRANT USAGE ON SCHEMA ii_compat TO PUBLIC;

-- Messages in English, whatever the server's locale: the driver shows them and
-- tests compare them.  (lc_messages is a superuser setting, so sessions cannot
-- set it themselves.)
DO $$
BEGIN
    EXECUTE format('ALTER DATABASE %I SET lc_messages TO %L', current_database(), 'C');
END
$$;

-- The version of this schema.  The library refuses a database whose schema is
-- missing or older than the version it was built for; raise it with every
-- change that the library depends on.
CREATE OR REPLACE FUNCTION ii_compat.schema_version() RETURNS integer
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS 'SELECT 7';

-- Domains for the Ingres types that PostgreSQL lacks.  The stand-in reads a
-- table column's domain from the catalog and describes it with the Ingres type.
DO $$
DECLARE
    d record;
BEGIN
    FOR d IN SELECT * FROM (VALUES
            ('long_varchar', 'text', NULL),
            ('long_nvarchar', 'text', NULL),
            ('long_byte', 'bytea', NULL),
            ('integer1', 'smallint', 'CHECK (VALUE BETWEEN -128 AND 127)'),
            ('ingresdate', 'timestamp(0) without time zone', NULL)) AS v(name, base, chk)
    LOOP
        IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_type
                        WHERE typname = d.name AND typnamespace = 'ii_compat'::regnamespace) THEN
            EXECUTE format('CREATE DOMAIN ii_compat.%I AS %s %s', d.name, d.base,
                           coalesce(d.chk, ''));
        END IF;
        EXECUTE format('GRANT USAGE ON DOMAIN ii_compat.%I TO PUBLIC', d.name);
    END LOOP;
END
$$;

-- Sized national and byte types (NCHAR(n), NVARCHAR(n), BYTE(n), BYTE
-- VARYING(n)) are domains named kind_n, created on first use: a domain takes no
-- length of its own.  The stand-in calls this before DDL that names such a
-- type, in the same transaction, and writes the returned name in its place.
CREATE OR REPLACE FUNCTION ii_compat.sized_type(kind text, n integer) RETURNS text
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
    name text := kind || '_' || n;
    base text;
BEGIN
    IF n IS NULL OR n < 1 OR n > 32000 THEN
        RAISE EXCEPTION 'invalid length % for %', n, upper(kind) USING ERRCODE = '22023';
    END IF;
    base := CASE kind
        WHEN 'nchar' THEN format('character(%s)', n)
        WHEN 'nvarchar' THEN format('character varying(%s)', n)
        WHEN 'byte' THEN format('bytea CHECK (octet_length(VALUE) <= %s)', n)
        WHEN 'varbyte' THEN format('bytea CHECK (octet_length(VALUE) <= %s)', n)
    END;
    IF base IS NULL THEN
        RAISE EXCEPTION 'unknown sized type %', kind USING ERRCODE = '22023';
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_type
                    WHERE typname = name AND typnamespace = 'ii_compat'::regnamespace) THEN
        BEGIN
            EXECUTE format('CREATE DOMAIN ii_compat.%I AS %s', name, base);
            EXECUTE format('GRANT USAGE ON DOMAIN ii_compat.%I TO PUBLIC', name);
        EXCEPTION WHEN duplicate_object OR unique_violation THEN
            NULL;  -- another session created it first
        END;
    END IF;
    RETURN 'ii_compat.' || name;
END
$$;
