-- XA branches: the recovery catalog of the installation's master database.
--
-- The library prepares the transaction of an XA branch under a gid of the
-- form ixd:FFFFFFFF:gl:HHHHHHHH:BASE64 (format identifier in 8 hexadecimal
-- digits, the gtrid length in decimal, a hash of the database's name that
-- keeps the same XID of two databases apart, the gtrid and bqual bytes in
-- base64); branches prepared by older libraries carry ixa:FFFFFFFF:gl:bl:BASE64
-- (both lengths, no hash).  The view lists every prepared branch of the
-- cluster with the XID in the Ingres text form: the format identifier, both
-- lengths, then the data as 32-bit words of 8 upper-case hexadecimal digits
-- (the first byte most significant, the last word padded with zero bytes),
-- then the branch part XA:0:7:EX.

CREATE OR REPLACE FUNCTION ii_compat.xa_xid_text(gid text) RETURNS varchar(350)
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    f text[] := pg_catalog.string_to_array(gid, ':');
    bytes bytea;
    gl integer;
    bl integer;
    width integer;
BEGIN
    IF pg_catalog.array_length(f, 1) IS DISTINCT FROM 5 OR f[1] NOT IN ('ixa', 'ixd')
       OR f[2] !~ '^[0-9A-F]{8}$' OR f[3] !~ '^[0-9]{1,2}$'
       OR (f[1] = 'ixa' AND f[4] !~ '^[0-9]{1,2}$') OR (f[1] = 'ixd' AND f[4] !~ '^[0-9A-F]{8}$') THEN
        RETURN NULL;
    END IF;
    bytes := pg_catalog.decode(f[5], 'base64');
    gl := f[3]::integer;
    bl := CASE WHEN f[1] = 'ixa' THEN f[4]::integer ELSE pg_catalog.length(bytes) - gl END;
    IF gl < 1 OR gl > 64 OR bl < 0 OR bl > 64 OR pg_catalog.length(bytes) <> gl + bl THEN
        RETURN NULL;
    END IF;
    width := (gl + bl + 3) / 4 * 4;
    bytes := bytes || pg_catalog.decode(pg_catalog.repeat('00', width - pg_catalog.length(bytes)), 'hex');
    RETURN f[2] || ':' || gl || ':' || bl || ':'
        || pg_catalog.regexp_replace(pg_catalog.upper(pg_catalog.encode(bytes, 'hex')), '(.{8})', '\1:', 'g')
        || 'XA:0:7:EX';
EXCEPTION WHEN others THEN
    RETURN NULL;  -- a gid of another form
END
$$;

CREATE OR REPLACE VIEW ii_compat.lgmo_xa_dis_tran_ids AS
SELECT ii_compat.xa_xid_text(p.gid) AS xa_dis_tran_id,
       p.database::varchar(256) AS xa_database_name,
       0::integer AS xa_seqnum
  FROM pg_catalog.pg_prepared_xacts p
 WHERE ii_compat.xa_xid_text(p.gid) IS NOT NULL;
GRANT SELECT ON ii_compat.lgmo_xa_dis_tran_ids TO PUBLIC;
