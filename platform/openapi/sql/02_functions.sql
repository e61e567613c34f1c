-- Ingres functions, the string operator + and count() as a 4-byte integer.
-- These are what the driver's ODBC escape translation and its catalog queries
-- emit; each has the Ingres meaning where PostgreSQL's function of the same
-- name differs (log is the natural logarithm, date_part takes Ingres units and
-- returns an integer, count returns an integer).

-- dbmsinfo(request): the session facts the driver asks for at connect.  The
-- version text comes from the setting ii_compat.version when one is set (per
-- database with ALTER DATABASE ... SET, or per session), so that tests can
-- present older servers.  Its result is a bounded varchar (a domain keeps its
-- length in a result's description), so that the stand-in describes the
-- driver's query of these facts with bounded types, not as the long text that
-- other computed text is.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_type
                    WHERE typname = 'dbms_info' AND typnamespace = 'ii_compat'::regnamespace) THEN
        CREATE DOMAIN ii_compat.dbms_info AS varchar(256);
    END IF;
    GRANT USAGE ON DOMAIN ii_compat.dbms_info TO PUBLIC;
    -- An older schema's dbmsinfo returned varchar, which a new definition
    -- cannot change.
    IF EXISTS (SELECT 1 FROM pg_catalog.pg_proc
                WHERE oid = pg_catalog.to_regprocedure('ii_compat.dbmsinfo(text)')
                  AND prorettype <> 'ii_compat.dbms_info'::regtype) THEN
        DROP FUNCTION ii_compat.dbmsinfo(text);
    END IF;
END
$$;

CREATE OR REPLACE FUNCTION ii_compat.dbmsinfo(request text) RETURNS ii_compat.dbms_info
    LANGUAGE sql STABLE PARALLEL SAFE AS $$
SELECT (CASE pg_catalog.lower(request)
    WHEN 'database' THEN pg_catalog.current_database()::text
    WHEN 'username' THEN CURRENT_USER::text
    WHEN 'session_user' THEN SESSION_USER::text
    WHEN 'group' THEN coalesce(pg_catalog.current_setting('ii_compat.group', true), '')
    WHEN 'system_user' THEN SESSION_USER::text
    WHEN 'dba' THEN (SELECT pg_catalog.pg_get_userbyid(d.datdba)::text FROM pg_catalog.pg_database d
                      WHERE d.datname = pg_catalog.current_database())
    WHEN 'db_name_case' THEN 'LOWER'
    WHEN 'db_delimited_case' THEN 'MIXED'
    WHEN 'db_real_user_case' THEN 'LOWER'
    WHEN '_version' THEN coalesce(nullif(pg_catalog.current_setting('ii_compat.version', true), ''),
                                  'II 10.2.0 (a64.lnx/100)')
    WHEN 'charset' THEN pg_catalog.getdatabaseencoding()::text
    WHEN 'unicode_level' THEN CASE WHEN pg_catalog.getdatabaseencoding() = 'UTF8' THEN '1' ELSE '0' END
    WHEN '_bintim' THEN pg_catalog.floor(pg_catalog.date_part('epoch', pg_catalog.now()))::bigint::text
    WHEN 'language' THEN 'ENGLISH'
    WHEN 'server_class' THEN 'INGRES'
    WHEN 'query_language' THEN 'sql'
    WHEN 'session_id' THEN pg_catalog.pg_backend_pid()::text
    WHEN 'transaction_state' THEN '1'
    WHEN 'autocommit_state' THEN '0'
    ELSE '' END)::ii_compat.dbms_info
$$;

CREATE OR REPLACE FUNCTION ii_compat.uppercase(value text) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT pg_catalog.upper(value)';
CREATE OR REPLACE FUNCTION ii_compat.lowercase(value text) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT pg_catalog.lower(value)';

-- A byte string as the bytes it holds: a value of a BYTE(n) column reads as
-- n bytes, padded, where the table holds it without the padding.
CREATE OR REPLACE FUNCTION ii_compat.varbyte(value bytea) RETURNS bytea
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT value';

CREATE OR REPLACE FUNCTION ii_compat.ifnull(value anycompatible, fallback anycompatible)
    RETURNS anycompatible LANGUAGE sql IMMUTABLE PARALLEL SAFE AS 'SELECT coalesce(value, fallback)';

-- Collapses every run of white space into one blank and drops it at both ends.
CREATE OR REPLACE FUNCTION ii_compat.squeeze(value text) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
    $$SELECT pg_catalog.btrim(pg_catalog.regexp_replace(value, '\s+', ' ', 'g'), ' ')$$;

-- The value without its trailing blanks (leading blanks stay).
CREATE OR REPLACE FUNCTION ii_compat.trim(value text) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$SELECT pg_catalog.rtrim(value, ' ')$$;

-- The character at a 1-based position, or an empty string beyond the ends.
CREATE OR REPLACE FUNCTION ii_compat.charextract(value text, pos integer) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
    'SELECT pg_catalog.substr(value, pos, 1)';

-- Position of pattern in value; the length of value plus one when it is absent.
CREATE OR REPLACE FUNCTION ii_compat.locate(value text, pattern text) RETURNS integer
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
SELECT CASE WHEN pg_catalog.strpos(value, pattern) = 0 THEN pg_catalog.length(value) + 1
            ELSE pg_catalog.strpos(value, pattern) END
$$;

-- Shifts right (positive places: blanks come in on the left) or left (negative
-- places: characters drop off the left).
CREATE OR REPLACE FUNCTION ii_compat.shift(value text, places integer) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
SELECT CASE WHEN places >= 0 THEN pg_catalog.repeat(' ', places) || value
            ELSE pg_catalog.substr(value, 1 - places) END
$$;

-- _date and _time render a time in seconds since 1970 (dbmsinfo('_bintim')).
CREATE OR REPLACE FUNCTION ii_compat._date(seconds bigint) RETURNS text
    LANGUAGE sql STABLE STRICT PARALLEL SAFE AS
    $$SELECT pg_catalog.to_char(pg_catalog.to_timestamp(seconds), 'DD-mon-YY')$$;
CREATE OR REPLACE FUNCTION ii_compat._time(seconds bigint) RETURNS text
    LANGUAGE sql STABLE STRICT PARALLEL SAFE AS
    $$SELECT pg_catalog.to_char(pg_catalog.to_timestamp(seconds), 'HH24:MI:SS')$$;

-- int1(x): a 1-byte integer (rounded like the other integer conversions).
CREATE OR REPLACE FUNCTION ii_compat.int1(value double precision) RETURNS ii_compat.integer1
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT value::smallint::ii_compat.integer1';
CREATE OR REPLACE FUNCTION ii_compat.int1(value text) RETURNS ii_compat.integer1
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
    'SELECT pg_catalog.btrim(value)::smallint::ii_compat.integer1';

-- log is the natural logarithm in Ingres (log10 in PostgreSQL).
CREATE OR REPLACE FUNCTION ii_compat.log(value double precision) RETURNS double precision
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT pg_catalog.ln(value)';
CREATE OR REPLACE FUNCTION ii_compat.log(value numeric) RETURNS numeric
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT pg_catalog.ln(value)';

-- date(text): an ingresdate from the Ingres date forms: 'today', 'now',
-- 'mm/dd/yyyy[ hh:mm[:ss]]' (day first when the session's
-- ii_compat.date_format is 'multinational'), 'yyyy_mm_dd[ hh:mm:ss]',
-- 'hh:mm[:ss]' (today at that time), and whatever PostgreSQL reads as a
-- timestamp ('yyyy-mm-dd hh:mm:ss', 'dd-mon-yyyy').  The stand-in sends the
-- function form date(...) here as ii_compat.date(...); a bare date('...') with a
-- literal would be PostgreSQL's cast to its own date type.
CREATE OR REPLACE FUNCTION ii_compat.date(value text) RETURNS ii_compat.ingresdate
    LANGUAGE plpgsql STABLE PARALLEL SAFE AS $$
DECLARE
    v text := pg_catalog.btrim(value);
    parts text[];
    day_first boolean := pg_catalog.lower(coalesce(
        pg_catalog.current_setting('ii_compat.date_format', true), '')) LIKE 'multinational%';
BEGIN
    IF v IS NULL OR v = '' THEN
        RETURN NULL;
    END IF;
    CASE pg_catalog.lower(v)
        WHEN 'today' THEN RETURN CURRENT_DATE::timestamp;
        WHEN 'now' THEN RETURN pg_catalog.date_trunc('second', LOCALTIMESTAMP);
        ELSE NULL;
    END CASE;
    IF v ~ '^\d{1,2}:\d{2}(:\d{2}(\.\d*)?)?$' THEN
        RETURN CURRENT_DATE + v::time;
    END IF;
    parts := pg_catalog.regexp_match(v, '^(\d{4})_(\d{1,2})_(\d{1,2})(.*)$');
    IF parts IS NOT NULL THEN
        RETURN (parts[1] || '-' || parts[2] || '-' || parts[3] || parts[4])::timestamp;
    END IF;
    parts := pg_catalog.regexp_match(v, '^(\d{1,2})/(\d{1,2})/(\d{2,4})(.*)$');
    IF parts IS NOT NULL THEN
        IF day_first THEN
            RETURN (parts[3] || '-' || parts[2] || '-' || parts[1] || parts[4])::timestamp;
        END IF;
        RETURN (parts[3] || '-' || parts[1] || '-' || parts[2] || parts[4])::timestamp;
    END IF;
    RETURN v::timestamp;
END
$$;
CREATE OR REPLACE FUNCTION ii_compat.date(value timestamp) RETURNS ii_compat.ingresdate
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT value::ii_compat.ingresdate';
CREATE OR REPLACE FUNCTION ii_compat.date(value timestamptz) RETURNS ii_compat.ingresdate
    LANGUAGE sql STABLE STRICT PARALLEL SAFE AS 'SELECT value::timestamp::ii_compat.ingresdate';
CREATE OR REPLACE FUNCTION ii_compat.date(value date) RETURNS ii_compat.ingresdate
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT value::timestamp::ii_compat.ingresdate';

-- date_part(unit, value) with the Ingres units (yr, qtr, mo, wk, day, hr, min,
-- sec and their long forms) as an integer.  Weeks start on Monday; the days
-- before the first Monday of the year are week 0.
CREATE OR REPLACE FUNCTION ii_compat.date_field(unit text) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
SELECT CASE pg_catalog.lower(pg_catalog.btrim(unit))
    WHEN 'yr' THEN 'year' WHEN 'yrs' THEN 'year' WHEN 'year' THEN 'year' WHEN 'years' THEN 'year'
    WHEN 'qtr' THEN 'quarter' WHEN 'qtrs' THEN 'quarter' WHEN 'quarter' THEN 'quarter'
    WHEN 'quarters' THEN 'quarter'
    WHEN 'mo' THEN 'month' WHEN 'mos' THEN 'month' WHEN 'month' THEN 'month' WHEN 'months' THEN 'month'
    WHEN 'wk' THEN 'week' WHEN 'wks' THEN 'week' WHEN 'week' THEN 'week' WHEN 'weeks' THEN 'week'
    WHEN 'day' THEN 'day' WHEN 'days' THEN 'day'
    WHEN 'hr' THEN 'hour' WHEN 'hrs' THEN 'hour' WHEN 'hour' THEN 'hour' WHEN 'hours' THEN 'hour'
    WHEN 'min' THEN 'minute' WHEN 'mins' THEN 'minute' WHEN 'minute' THEN 'minute'
    WHEN 'minutes' THEN 'minute'
    WHEN 'sec' THEN 'second' WHEN 'secs' THEN 'second' WHEN 'second' THEN 'second'
    WHEN 'seconds' THEN 'second'
    ELSE pg_catalog.lower(pg_catalog.btrim(unit)) END
$$;

-- The day of the week, in English, of three letters: Sun, Mon, ... Sat.
CREATE OR REPLACE FUNCTION ii_compat.dow(value timestamp) RETURNS varchar
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
    $$SELECT (ARRAY['Sun','Mon','Tue','Wed','Thu','Fri','Sat'])[pg_catalog.date_part('dow', value)::integer + 1]::varchar$$;
CREATE OR REPLACE FUNCTION ii_compat.dow(value date) RETURNS varchar
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT ii_compat.dow(value::timestamp)';

CREATE OR REPLACE FUNCTION ii_compat.date_part(unit text, value timestamp) RETURNS integer
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
SELECT CASE ii_compat.date_field(unit)
    WHEN 'week' THEN
        (SELECT CASE WHEN doy >= first_monday THEN (doy - first_monday) / 7 + 1 ELSE 0 END
           FROM (SELECT pg_catalog.date_part('doy', value)::integer AS doy,
                        1 + (8 - pg_catalog.date_part('isodow',
                                 pg_catalog.date_trunc('year', value))::integer) % 7 AS first_monday) w)
    ELSE pg_catalog.floor(pg_catalog.date_part(ii_compat.date_field(unit), value))::integer END
$$;
CREATE OR REPLACE FUNCTION ii_compat.date_part(unit text, value timestamptz) RETURNS integer
    LANGUAGE sql STABLE STRICT PARALLEL SAFE AS
    'SELECT ii_compat.date_part(unit, value::timestamp)';
CREATE OR REPLACE FUNCTION ii_compat.date_part(unit text, value date) RETURNS integer
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
    'SELECT ii_compat.date_part(unit, value::timestamp)';
CREATE OR REPLACE FUNCTION ii_compat.date_part(unit text, value time) RETURNS integer
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
    'SELECT pg_catalog.floor(pg_catalog.date_part(ii_compat.date_field(unit), value))::integer';
CREATE OR REPLACE FUNCTION ii_compat.date_part(unit text, value interval) RETURNS integer
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS
    'SELECT pg_catalog.floor(pg_catalog.date_part(ii_compat.date_field(unit), value))::integer';

-- Type names and lengths for the procedure-parameter catalog query.  The
-- catalogs of this schema store external types and lengths already, so the
-- conversions from internal forms are identities; iiuserlen takes the length
-- times 65536 plus the encoded precision (precision * 256 + scale) and gives the
-- length a user declares: the precision for DECIMAL, the length otherwise.
CREATE OR REPLACE FUNCTION ii_compat.iitypename(type_code integer) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
SELECT CASE pg_catalog.abs(type_code)
    WHEN 3 THEN 'ingresdate' WHEN 4 THEN 'ansidate' WHEN 5 THEN 'money'
    WHEN 6 THEN 'time without time zone' WHEN 7 THEN 'time with time zone'
    WHEN 8 THEN 'time with local time zone' WHEN 9 THEN 'timestamp without time zone'
    WHEN 10 THEN 'decimal' WHEN 18 THEN 'timestamp with time zone'
    WHEN 19 THEN 'timestamp with local time zone' WHEN 20 THEN 'char' WHEN 21 THEN 'varchar'
    WHEN 22 THEN 'long varchar' WHEN 23 THEN 'byte' WHEN 24 THEN 'byte varying'
    WHEN 25 THEN 'long byte' WHEN 26 THEN 'nchar' WHEN 27 THEN 'nvarchar'
    WHEN 28 THEN 'long nvarchar' WHEN 30 THEN 'integer' WHEN 31 THEN 'float' WHEN 32 THEN 'c'
    WHEN 33 THEN 'interval year to month' WHEN 34 THEN 'interval day to second'
    WHEN 37 THEN 'text' WHEN 38 THEN 'boolean' WHEN 41 THEN 'long text'
    ELSE 'unknown' END
$$;
CREATE OR REPLACE FUNCTION ii_compat.ii_ext_type(type_code integer, length integer) RETURNS integer
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT type_code';
CREATE OR REPLACE FUNCTION ii_compat.ii_ext_length(type_code integer, length integer) RETURNS integer
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT length';
CREATE OR REPLACE FUNCTION ii_compat.iiuserlen(type_code integer, length_precision integer)
    RETURNS integer LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
SELECT CASE pg_catalog.abs(type_code)
    WHEN 10 THEN (length_precision % 65536) / 256
    ELSE length_precision / 65536 END
$$;

-- XML and JSON values reach clients as varchar, which compares with =: so
-- do they here, by their text (against one another or against text).
CREATE OR REPLACE FUNCTION ii_compat.ii_text_eq(xml, xml) RETURNS boolean
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT pg_catalog.texteq($1::text, $2::text)';
CREATE OR REPLACE FUNCTION ii_compat.ii_text_eq(xml, text) RETURNS boolean
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT pg_catalog.texteq($1::text, $2)';
CREATE OR REPLACE FUNCTION ii_compat.ii_text_eq(json, json) RETURNS boolean
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT pg_catalog.texteq($1::text, $2::text)';
CREATE OR REPLACE FUNCTION ii_compat.ii_text_eq(json, text) RETURNS boolean
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT pg_catalog.texteq($1::text, $2)';
DO $$
DECLARE
    pair text[];
BEGIN
    FOREACH pair SLICE 1 IN ARRAY ARRAY[['xml', 'xml'], ['xml', 'text'], ['json', 'json'], ['json', 'text']] LOOP
        IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_operator
                        WHERE oprname = '=' AND oprnamespace = 'ii_compat'::regnamespace
                          AND oprleft = pair[1]::regtype AND oprright = pair[2]::regtype) THEN
            EXECUTE format('CREATE OPERATOR ii_compat.= (LEFTARG = %s, RIGHTARG = %s, FUNCTION = ii_compat.ii_text_eq)',
                           pair[1], pair[2]);
        END IF;
    END LOOP;
END
$$;

-- String concatenation with +, and count() and count(x) as a 4-byte integer (a
-- count beyond its range is an error, not a wrapped value).  Created once: user
-- views may depend on them.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_operator
                    WHERE oprname = '+' AND oprnamespace = 'ii_compat'::regnamespace) THEN
        CREATE OPERATOR ii_compat.+ (LEFTARG = text, RIGHTARG = text,
                                     FUNCTION = pg_catalog.textcat);
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_proc
                    WHERE proname = 'count' AND pronamespace = 'ii_compat'::regnamespace
                      AND pronargs = 0) THEN
        CREATE AGGREGATE ii_compat.count(*) (
            SFUNC = pg_catalog.int8inc, STYPE = bigint, INITCOND = '0',
            FINALFUNC = pg_catalog.int4, COMBINEFUNC = pg_catalog.int8pl, PARALLEL = SAFE);
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_proc
                    WHERE proname = 'count' AND pronamespace = 'ii_compat'::regnamespace
                      AND pronargs = 1) THEN
        CREATE AGGREGATE ii_compat.count("any") (
            SFUNC = pg_catalog.int8inc_any, STYPE = bigint, INITCOND = '0',
            FINALFUNC = pg_catalog.int4, COMBINEFUNC = pg_catalog.int8pl, PARALLEL = SAFE);
    END IF;
END
$$;
