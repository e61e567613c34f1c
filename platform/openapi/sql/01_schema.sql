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
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS 'SELECT 11';

-- The checks of the domains refuse a value beyond the type as the server
-- refuses one beyond a built-in type: a number out of range (22003), bytes
-- too long (22001).
CREATE OR REPLACE FUNCTION ii_compat.integer1_fits(value smallint) RETURNS boolean
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE SET search_path = pg_catalog AS $$
BEGIN
    IF value < -128 OR value > 127 THEN
        RAISE EXCEPTION 'integer1 out of range: %', value USING ERRCODE = '22003';
    END IF;
    RETURN true;
END
$$;

CREATE OR REPLACE FUNCTION ii_compat.bytes_fit(value bytea, n integer, fixed boolean) RETURNS boolean
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE SET search_path = pg_catalog AS $$
BEGIN
    IF octet_length(value) > n THEN
        RAISE EXCEPTION 'value too long for type %(%): it has % bytes',
            CASE WHEN fixed THEN 'byte' ELSE 'byte varying' END, n, octet_length(value) USING ERRCODE = '22001';
    END IF;
    RETURN true;
END
$$;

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
            ('integer1', 'smallint', 'CONSTRAINT in_range CHECK (ii_compat.integer1_fits(VALUE))'),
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

-- A national value holds n UTF-16 units, as Ingres counts NCHAR(n) and
-- NVARCHAR(n): a character beyond the BMP takes two of them (the padding of
-- NCHAR counts none).  A longer value is refused as too long (22001) rather
-- than stored in a form that no result could deliver.
CREATE OR REPLACE FUNCTION ii_compat.ucs2_fits(value text, n integer, fixed boolean) RETURNS boolean
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE SET search_path = pg_catalog AS $$
DECLARE
    units integer;
BEGIN
    -- No character takes more UTF-16 units than UTF-8 bytes.
    IF value IS NULL OR octet_length(value) <= n THEN
        RETURN true;
    END IF;
    IF fixed THEN
        value := rtrim(value, ' ');
    END IF;
    units := char_length(value) + char_length(regexp_replace(value, '[^\U00010000-\U0010FFFF]', '', 'g'));
    IF units > n THEN
        RAISE EXCEPTION 'value too long for type %(%): it takes % UTF-16 units',
            CASE WHEN fixed THEN 'nchar' ELSE 'nvarchar' END, n, units USING ERRCODE = '22001';
    END IF;
    RETURN true;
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
        WHEN 'nchar' THEN format('character(%s) CONSTRAINT ucs2_units CHECK (ii_compat.ucs2_fits(VALUE, %s, true))', n, n)
        WHEN 'nvarchar' THEN format('character varying(%s) CONSTRAINT ucs2_units CHECK (ii_compat.ucs2_fits(VALUE, %s, false))', n, n)
        WHEN 'byte' THEN format('bytea CONSTRAINT in_range CHECK (ii_compat.bytes_fit(VALUE, %s, true))', n)
        WHEN 'varbyte' THEN format('bytea CONSTRAINT in_range CHECK (ii_compat.bytes_fit(VALUE, %s, false))', n)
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

-- National domains made before their values were counted in UTF-16 units
-- get the check too; the values they hold stay as they are.
DO $$
DECLARE
    d record;
BEGIN
    FOR d IN SELECT t.typname, substring(t.typname FROM '^n(?:var)?char_(\d+)$')::integer AS n,
                    t.typname LIKE 'nchar\_%' AS fixed
               FROM pg_catalog.pg_type t
              WHERE t.typnamespace = 'ii_compat'::regnamespace AND t.typtype = 'd'
                AND t.typname ~ '^n(var)?char_\d+$'
                AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_constraint c
                                 WHERE c.contypid = t.oid AND c.conname = 'ucs2_units') LOOP
        EXECUTE format('ALTER DOMAIN ii_compat.%I ADD CONSTRAINT ucs2_units CHECK (ii_compat.ucs2_fits(VALUE, %s, %L)) NOT VALID',
                       d.typname, d.n, d.fixed);
    END LOOP;
END
$$;

-- The checks of domains made before them, which refused such values as
-- violations of an integrity constraint (23514), go the same way.
DO $$
DECLARE
    d record;
BEGIN
    FOR d IN SELECT t.typname, c.conname,
                    CASE WHEN t.typname = 'integer1' THEN 'ii_compat.integer1_fits(VALUE)'
                         ELSE format('ii_compat.bytes_fit(VALUE, %s, %L)',
                                     substring(t.typname FROM '_(\d+)$'), t.typname LIKE 'byte\_%') END AS test
               FROM pg_catalog.pg_type t
               JOIN pg_catalog.pg_constraint c ON c.contypid = t.oid
              WHERE t.typnamespace = 'ii_compat'::regnamespace AND t.typtype = 'd'
                AND (t.typname = 'integer1' OR t.typname ~ '^(var)?byte_\d+$')
                AND c.conname <> 'in_range' LOOP
        EXECUTE format('ALTER DOMAIN ii_compat.%I DROP CONSTRAINT %I', d.typname, d.conname);
        EXECUTE format('ALTER DOMAIN ii_compat.%I ADD CONSTRAINT in_range CHECK (%s) NOT VALID', d.typname, d.test);
    END LOOP;
END
$$;
