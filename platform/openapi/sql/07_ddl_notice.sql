-- Schema changes are announced to the library's sessions.  A session keeps
-- what it has learnt of the statements it prepared and of the tables' columns
-- (nullability, domains); every DDL command of any client notifies the
-- channel ii_compat_ddl when its transaction commits, and a session listens
-- to it and drops those descriptions when a notice arrives.
--
-- PostgreSQL cannot prepare (PREPARE TRANSACTION) a transaction that sent a
-- notification, so the transaction of an XA branch, which the library marks
-- by setting ii_compat.ddl_notice to 'defer' for the transaction, does not
-- notify: the trigger sets the mark to 'due' instead, and the library sends
-- the notice itself once the branch is committed (ddl_notice_due at a
-- one-phase commit; after COMMIT PREPARED when the prepare found the mark).

CREATE OR REPLACE FUNCTION ii_compat.ddl_notice() RETURNS event_trigger
    LANGUAGE plpgsql AS $$
BEGIN
    IF pg_catalog.current_setting('ii_compat.ddl_notice', true) IN ('defer', 'due') THEN
        PERFORM pg_catalog.set_config('ii_compat.ddl_notice', 'due', true);
    ELSE
        PERFORM pg_catalog.pg_notify('ii_compat_ddl', '');
    END IF;
END
$$;

DROP EVENT TRIGGER IF EXISTS ii_compat_ddl_notice;
CREATE EVENT TRIGGER ii_compat_ddl_notice ON ddl_command_end
    EXECUTE FUNCTION ii_compat.ddl_notice();

-- Whether a DDL command of the transaction left its notice to the library
-- (the mark is 'due'); with notify, the notice is sent now, for the
-- transaction's commit, which is not prepared.
CREATE OR REPLACE FUNCTION ii_compat.ddl_notice_due(notify boolean) RETURNS boolean
    LANGUAGE plpgsql AS $$
DECLARE
    due boolean := pg_catalog.current_setting('ii_compat.ddl_notice', true) IS NOT DISTINCT FROM 'due';
BEGIN
    IF due AND notify THEN
        PERFORM pg_catalog.pg_notify('ii_compat_ddl', '');
    END IF;
    RETURN due;
END
$$;
