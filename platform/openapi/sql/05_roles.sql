-- Role passwords.  An Ingres session may take a role that has a password of
-- its own ("role/password"); PostgreSQL's SET ROLE takes none.  So the
-- password of such a role is kept here, salted and hashed, in a table that
-- only this schema's owner can read, and the stand-in checks it with
-- check_role_password before it runs SET ROLE.
--
-- The password reaches the server only as a bound parameter of that call,
-- never in statement text: the text is what the server's log, its error
-- messages and pg_stat_activity show.  Bound parameters are left out of the
-- log as well: the stand-in's sessions turn off the parameters of failing
-- statements (log_parameter_max_length_on_error, its default), and the
-- databases here turn off those of logged statements, which only a superuser
-- can turn on again (log_parameter_max_length).  A wrong password fails the
-- call, so the SET ROLE sent behind it in the same batch never runs.

DO $$
BEGIN
    EXECUTE format('ALTER DATABASE %I SET log_parameter_max_length TO 0', current_database());
END
$$;

CREATE TABLE IF NOT EXISTS ii_compat.role_passwords (
    role oid PRIMARY KEY,  -- pg_authid.oid: a role made again under the same name has none
    salt text NOT NULL,
    digest text NOT NULL
);
REVOKE ALL ON ii_compat.role_passwords FROM PUBLIC;

CREATE OR REPLACE FUNCTION ii_compat.role_password_digest(salt text, password text) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT pg_catalog.encode(pg_catalog.sha256(pg_catalog.convert_to($1 || $2, 'UTF8')), 'hex')
$$;
REVOKE ALL ON FUNCTION ii_compat.role_password_digest(text, text) FROM PUBLIC;

-- Sets (or, with NULL, removes) the password of a role.  Whoever may grant
-- the role (a superuser, or a member with ADMIN OPTION) may set it.
CREATE OR REPLACE FUNCTION ii_compat.set_role_password(role_name text, password text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
    r oid := pg_catalog.to_regrole(pg_catalog.quote_ident(role_name));
    salt text := pg_catalog.md5(pg_catalog.random()::text || pg_catalog.clock_timestamp()::text);
BEGIN
    IF r IS NULL THEN
        RAISE EXCEPTION 'role "%" does not exist', role_name USING ERRCODE = '42704';
    END IF;
    IF NOT pg_catalog.pg_has_role(session_user, r, 'MEMBER WITH ADMIN OPTION') THEN
        RAISE EXCEPTION 'only an administrator of role "%" can set its password', role_name
            USING ERRCODE = '42501';
    END IF;
    DELETE FROM ii_compat.role_passwords WHERE role = r;
    IF password IS NOT NULL THEN
        INSERT INTO ii_compat.role_passwords
            VALUES (r, salt, ii_compat.role_password_digest(salt, password));
    END IF;
END
$$;

-- Passes when the role has no password or the given one is its password;
-- otherwise fails with 28P01, naming the role only.
CREATE OR REPLACE FUNCTION ii_compat.check_role_password(role_name text, password text) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
    kept ii_compat.role_passwords%ROWTYPE;
BEGIN
    SELECT * INTO kept FROM ii_compat.role_passwords
     WHERE role = pg_catalog.to_regrole(pg_catalog.quote_ident(role_name));
    IF NOT FOUND THEN
        RETURN true;
    END IF;
    IF password IS NULL OR ii_compat.role_password_digest(kept.salt, password) <> kept.digest THEN
        RAISE EXCEPTION 'the password of role "%" is not valid', role_name USING ERRCODE = '28P01';
    END IF;
    RETURN true;
END
$$;

-- The effective user of a session (Ingres's -u): the session acts as that
-- user from the connect on, its tables and privileges those of the user.  A
-- superuser becomes the user with SET SESSION AUTHORIZATION, a member of the
-- user's role with SET ROLE; any other connecting user is refused (28000).
-- The name arrives as a bound parameter and reaches SQL text only quoted.
CREATE OR REPLACE FUNCTION ii_compat.set_effective_user(user_name text) RETURNS void
    LANGUAGE plpgsql AS $$
DECLARE
    u oid := pg_catalog.to_regrole(pg_catalog.quote_ident(user_name));
BEGIN
    IF u IS NULL THEN
        RAISE EXCEPTION 'the effective user "%" does not exist', user_name USING ERRCODE = '28000';
    END IF;
    IF u = (SELECT r.oid FROM pg_catalog.pg_roles r WHERE r.rolname = SESSION_USER) THEN
        RETURN;
    END IF;
    IF (SELECT r.rolsuper FROM pg_catalog.pg_roles r WHERE r.rolname = SESSION_USER) THEN
        EXECUTE pg_catalog.format('SET SESSION AUTHORIZATION %I', user_name);
    ELSIF pg_catalog.pg_has_role(SESSION_USER, u, 'MEMBER') THEN
        EXECUTE pg_catalog.format('SET ROLE %I', user_name);
    ELSE
        RAISE EXCEPTION 'user "%" may not act as the effective user "%"', SESSION_USER, user_name
            USING ERRCODE = '28000';
    END IF;
END
$$;

-- The group of a session (Ingres's -G): a group role whose privileges the
-- session's user has through its membership (PostgreSQL's members inherit
-- them; the user keeps its own privileges and owns what it creates, as in
-- Ingres).  A user outside the group is refused (28000).  dbmsinfo('group')
-- names the group.
CREATE OR REPLACE FUNCTION ii_compat.set_group(group_name text) RETURNS void
    LANGUAGE plpgsql AS $$
DECLARE
    g oid := pg_catalog.to_regrole(pg_catalog.quote_ident(group_name));
BEGIN
    IF g IS NULL OR NOT pg_catalog.pg_has_role(CURRENT_USER, g, 'USAGE') THEN
        RAISE EXCEPTION 'user "%" is not a member of group "%"', CURRENT_USER, group_name
            USING ERRCODE = '28000';
    END IF;
    PERFORM pg_catalog.set_config('ii_compat.group', group_name, false);
END
$$;
