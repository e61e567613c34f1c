-- Schema changes are announced to the library's sessions.  A session keeps
-- what it has learnt of the statements it prepared and of the tables' columns
-- (nullability, domains); every DDL command of any client notifies the
-- channel ii_compat_ddl when its transaction commits, and a session listens
-- to it and drops those descriptions when a notice arrives.

CREATE OR REPLACE FUNCTION ii_compat.ddl_notice() RETURNS event_trigger
    LANGUAGE plpgsql AS $$
BEGIN
    PERFORM pg_catalog.pg_notify('ii_compat_ddl', '');
END
$$;

DROP EVENT TRIGGER IF EXISTS ii_compat_ddl_notice;
CREATE EVENT TRIGGER ii_compat_ddl_notice ON ddl_command_end
    EXECUTE FUNCTION ii_compat.ddl_notice();
