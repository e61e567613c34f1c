#!/usr/bin/env bash
# The drivers as a user installs them: cmake --install into a temporary
# prefix (and with DESTDIR into a staging directory), the odbcinst template
# registered into a private driver configuration, the compatibility schema
# put into a new database with the installed schema command, and queries
# through isql and pyodbc on both drivers, with nothing of the build tree on
# the loader's path (the dynamic loader's record of what it loads is read).
# The README's steps for a database of one's own as written: tables that
# were there before the schema (one with a column tid of its own) stay as
# they are until vnx-schema adopt, a role without vnx-schema user is told
# the missing step, and a data source names its server as host:port.
#
#   installed_drivers.sh BUILD_DIR SOURCE_DIR queries|no-queries
#
# Prints one line per step passed; the first failure ends it with status 1.
set -euo pipefail
build=$1 src=$2 queries=$3

ok() { echo "ok   $*"; }
fail() { echo "FAIL $*" >&2; exit 1; }

[ -n "${PGHOST:-}" ] || eval "$("$src/scripts/dbserver" env)"
role=${PGUSER:-$(id -un)}
# The private server's superuser (scripts/dbserver), over the trusted socket.
superuser=postgres

work=$(mktemp -d)
db=vnx_install_$$
# A login role of the README's kind, for TCP logins with a password.
login=vnx_inst_login_$$
login_pw=secret_$$
cleanup() {
    psql -X -q -d postgres -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" >/dev/null 2>&1 || true
    psql -X -q -U "$superuser" -d postgres -c "DROP ROLE IF EXISTS $login" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# Runs a command, keeps its output in $out and its status in $rc.
capture() {
    set +e
    out=$("$@" 2>&1)
    rc=$?
    set -e
}

# --- cmake --install ---------------------------------------------------------
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install: $(cat "$work/install.log")"
# Where Debian's PostgreSQL ODBC driver lives, below its prefix /usr.
psqlodbc=$(dpkg -L odbc-postgresql | grep '/psqlodbcw\.so$' | head -n1)
odbcsub=${psqlodbc#/usr/}
odbcsub=${odbcsub%/psqlodbcw.so}
odbcdir=$prefix/$odbcsub
for lib in vnxdrvw.so vnxdrva.so libiilibapi.so libvnxdialog.so; do
    [ -f "$odbcdir/$lib" ] || fail "$lib is not in $odbcdir: $(find "$prefix" -name '*.so')"
done
for drv in vnxdrvw.so vnxdrva.so; do
    runpath=$(readelf -d "$odbcdir/$drv" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    [ "$runpath" = '$ORIGIN' ] || fail "$drv has the run path '$runpath'"
done
for lib in "$odbcdir"/*.so; do
    if readelf -d "$lib" | grep -qE 'RPATH|RUNPATH.*/'; then
        fail "$lib names a directory to load from: $(readelf -d "$lib" | grep PATH)"
    fi
done
ok "drivers and their libraries in $odbcsub, found through \$ORIGIN"
for f in "$src"/platform/openapi/sql/*.sql; do
    cmp -s "$f" "$prefix/share/vnxodbc/sql/$(basename "$f")" || fail "schema file $(basename "$f") not installed"
done
[ -x "$prefix/bin/vnx-schema" ] || fail "no bin/vnx-schema"
template=$prefix/share/vnxodbc/odbcinst.ini.template
[ -f "$template" ] || fail "no odbcinst template"
ok "schema files, schema command and odbcinst template"

# --- DESTDIR: the files go below it, their paths name the prefix -------------
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /opt/vnxodbc >"$work/stage.log" 2>&1 ||
    fail "cmake --install with DESTDIR: $(cat "$work/stage.log")"
[ -f "$stage/opt/vnxodbc/$odbcsub/vnxdrvw.so" ] || fail "DESTDIR: no driver in $stage/opt/vnxodbc/$odbcsub"
grep -qx "Driver = /opt/vnxodbc/$odbcsub/vnxdrvw.so" "$stage/opt/vnxodbc/share/vnxodbc/odbcinst.ini.template" ||
    fail "DESTDIR: the template names $(grep '^Driver' "$stage/opt/vnxodbc/share/vnxodbc/odbcinst.ini.template")"
grep -qx 'installed_sql_dir="/opt/vnxodbc/share/vnxodbc/sql"' "$stage/opt/vnxodbc/bin/vnx-schema" ||
    fail "DESTDIR: the schema command looks elsewhere for its files"
ok "DESTDIR honoured"

# --- odbcinst registers the template -----------------------------------------
export HOME=$work ODBCSYSINI=$work/etc ODBCINSTINI=odbcinst.ini ODBCINI=$work/etc/odbc.ini
mkdir -p "$ODBCSYSINI"
odbcinst -i -d -f "$template" >"$work/odbcinst.log" 2>&1 || fail "odbcinst -i: $(cat "$work/odbcinst.log")"
for pair in "VnxUnicode vnxdrvw.so" "VnxAnsi vnxdrva.so"; do
    set -- $pair
    section=$(odbcinst -q -d -n "$1") || fail "driver $1 not registered"
    for line in "Driver=$odbcdir/$2" "Threading=2" "DontDLClose=1"; do
        grep -qx "$line" <<<"$section" || fail "driver $1 lacks $line: $section"
    done
done
ok "odbcinst registered VnxUnicode and VnxAnsi"

# --- the schema command on an existing database ------------------------------
schema() { capture env PGUSER=$superuser "$prefix/bin/vnx-schema" "$@"; }
psql -X -q -v ON_ERROR_STOP=1 -d postgres \
    -c "CREATE DATABASE $db TEMPLATE template0 ENCODING 'UTF8'" >/dev/null || fail "cannot create $db"
# Tables that were there before the schema, one with a column tid of its own.
psql -X -q -v ON_ERROR_STOP=1 -U "$superuser" -d "$db" >/dev/null <<'SQL' || fail "cannot create the earlier tables"
CREATE TABLE public.pre_plain (id integer PRIMARY KEY, name varchar(20));
CREATE TABLE public.pre_tid (tid varchar(10), id integer PRIMARY KEY);
INSERT INTO public.pre_plain VALUES (1, 'one'), (2, 'two');
INSERT INTO public.pre_tid VALUES ('t-one', 1), ('t-two', 2);
GRANT ALL ON public.pre_plain, public.pre_tid TO PUBLIC;
SQL
# Their columns, by name in order.
columns_of() {
    psql -X -At -U "$superuser" -d "$db" -c "SELECT string_agg(attname, ',' ORDER BY attnum) FROM pg_attribute
        WHERE attrelid = 'public.$1'::regclass AND attnum > 0 AND NOT attisdropped"
}
schema check -d "$db"
[ "$rc" = 1 ] && grep -q "no compatibility schema" <<<"$out" || fail "check of a bare database: $rc $out"
# A database that is not there is named as the cause, without the hints
# about a role's password.
schema check -d "${db}_missing"
[ "$rc" = 2 ] && grep -q "database ${db}_missing does not exist" <<<"$out" && ! grep -q "PGPASSWORD" <<<"$out" ||
    fail "check of a missing database: $rc $out"
capture env PGUSER="$role" "$prefix/bin/vnx-schema" install -d "$db"
if [ "$role" != "$superuser" ]; then
    [ "$rc" = 2 ] && grep -q "needs a superuser" <<<"$out" || fail "install by $role: $rc $out"
fi
schema install -d "$db"
[ "$rc" = 0 ] || fail "install: $out"
schema check -d "$db"
[ "$rc" = 0 ] && grep -q "current" <<<"$out" || fail "check after install: $rc $out"
schema install -d "$db"
[ "$rc" = 0 ] || fail "install again: $out"
# The README's form on the database's host: as the postgres system user over
# the local socket, with no password (as root; the server's socket trusts
# local users).
if [ "$(id -u)" = 0 ]; then
    chmod 711 "$work"
    capture runuser -u postgres -- env -u PGUSER -u PGPASSWORD "$prefix/bin/vnx-schema" install -d "$db"
    [ "$rc" = 0 ] && grep -q "installed" <<<"$out" || fail "runuser -u postgres -- vnx-schema install: $rc $out"
fi
# A schema installed from older files: an older version, another comment.
psql -X -q -v ON_ERROR_STOP=1 -U "$superuser" -d "$db" >/dev/null <<'SQL' || fail "cannot age the schema"
CREATE OR REPLACE FUNCTION ii_compat.schema_version() RETURNS integer LANGUAGE sql AS 'SELECT 3';
COMMENT ON SCHEMA ii_compat IS 'older files';
SQL
schema check -d "$db"
[ "$rc" = 1 ] && grep -q "version 3, not installed from these files" <<<"$out" || fail "check of an old schema: $rc $out"
schema install -d "$db"
[ "$rc" = 0 ] || fail "upgrade: $out"
schema check -d "$db"
[ "$rc" = 0 ] && grep -q "current" <<<"$out" || fail "check after the upgrade: $rc $out"
schema user -d "$db" "$role"
[ "$rc" = 0 ] || fail "user schema: $out"
ok "vnx-schema installs, checks, upgrades and makes the user's schema"

# --- tables made before the schema or by other clients -----------------------
[ "$(columns_of pre_plain)" = id,name ] && [ "$(columns_of pre_tid)" = tid,id ] ||
    fail "install changed the earlier tables: $(columns_of pre_plain) / $(columns_of pre_tid)"
psql -X -q -v ON_ERROR_STOP=1 -U "$superuser" -d "$db" >/dev/null \
    -c "ALTER TABLE public.pre_plain ADD COLUMN note varchar(20)" \
    -c "ALTER TABLE public.pre_tid ADD COLUMN note varchar(20)" || fail "ALTER TABLE of an earlier table refused"
[ "$(columns_of pre_plain)" = id,name,note ] && [ "$(columns_of pre_tid)" = tid,id,note ] ||
    fail "ALTER TABLE changed more: $(columns_of pre_plain) / $(columns_of pre_tid)"
ok "tables made before the schema stay as they are, ALTER TABLE included"
schema adopt -d "$db" pre_tid
[ "$rc" = 2 ] && grep -q "column tid of its own" <<<"$out" || fail "adopt of a table with its own tid: $rc $out"
[ "$(columns_of pre_tid)" = tid,id,note ] || fail "a refused adopt changed $(columns_of pre_tid)"
psql -X -q -v ON_ERROR_STOP=1 -U "$superuser" -d "$db" >/dev/null \
    -c "CREATE TABLE public.pre_adopted (id integer PRIMARY KEY, name varchar(20))" \
    -c "INSERT INTO public.pre_adopted VALUES (1, 'one'), (2, 'two')" \
    -c "GRANT ALL ON public.pre_adopted TO PUBLIC" || fail "cannot create pre_adopted"
schema adopt -d "$db" pre_adopted
[ "$rc" = 0 ] && grep -q "has the row identifier tid now" <<<"$out" || fail "adopt: $rc $out"
[ "$(columns_of pre_adopted)" = id,name,tid ] || fail "adopt gave $(columns_of pre_adopted)"
schema adopt -d "$db" pre_adopted
[ "$rc" = 0 ] && grep -q "already" <<<"$out" || fail "adopt again: $rc $out"
# The README's form: a table named with its schema.
psql -X -q -v ON_ERROR_STOP=1 -U "$superuser" -d "$db" >/dev/null \
    -c "CREATE TABLE public.pre_named (id integer PRIMARY KEY)" || fail "cannot create pre_named"
schema adopt -d "$db" public.pre_named
[ "$rc" = 0 ] && [ "$(columns_of pre_named)" = id,tid ] || fail "adopt public.pre_named: $rc $out"
ok "vnx-schema adopt gives a table the row identifier, and refuses one with a tid of its own"

if [ "$queries" != queries ]; then
    echo "installed drivers: ok (queries left out in this build)"
    exit 0
fi

# --- queries through the installed drivers only ------------------------------
cat >"$ODBCINI" <<INI
[inst_w]
Driver = VnxUnicode
IngServer = $db

[inst_a]
Driver = VnxAnsi
IngServer = $db
INI
unset LD_LIBRARY_PATH LD_PRELOAD

# Fails unless every library of ours that the loader mapped came from the
# prefix (LD_DEBUG=libs writes one file per process).
only_installed() {
    local what=$1 loaded
    loaded=$(grep -h "calling init: " "$work"/ld.* | sed 's/.*calling init: //' |
             grep -E 'vnxdrv|iilibapi|vnxdialog' | sort -u || true)
    rm -f "$work"/ld.*
    [ -n "$loaded" ] || fail "$what loaded no driver"
    if grep -v "^$prefix/" <<<"$loaded"; then
        fail "$what loaded the above from outside $prefix"
    fi
}

sql="CREATE TABLE inst_t (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))
INSERT INTO inst_t VALUES (1, 'one')
INSERT INTO inst_t VALUES (2, 'two')
SELECT count(*) AS n FROM inst_t"
capture env LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" isql -b -v inst_a <<<"$sql"
[ "$rc" = 0 ] && grep -qE '^\| 2 +\|' <<<"$out" || fail "isql inst_a: $rc $out"
only_installed "isql inst_a"
capture env LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" isql -b -v inst_w <<<"SELECT name FROM inst_t WHERE id = 2"
[ "$rc" = 0 ] && grep -q "| two" <<<"$out" || fail "isql inst_w: $rc $out"
only_installed "isql inst_w"
ok "isql on both drivers"

for dsn in inst_w inst_a; do
    capture env LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" /usr/bin/python3 - "$dsn" <<'PY'
import sys
import pyodbc

cn = pyodbc.connect(f"DSN={sys.argv[1]}")
rows = [tuple(r) for r in cn.execute("SELECT id, name FROM inst_t ORDER BY id")]
if rows != [(1, "one"), (2, "two")]:
    raise SystemExit(f"rows: {rows!r}")
cn.close()
print("pyodbc rows ok")
PY
    [ "$rc" = 0 ] && grep -q "pyodbc rows ok" <<<"$out" || fail "pyodbc $dsn: $rc $out"
    only_installed "pyodbc $dsn"
done
ok "pyodbc on both drivers"

# --- the README's data sources: host:port, a login role, isql's password -----
# A role of the README's kind (a login with a password), without the schema
# that vnx-schema user makes, on a data source that names the server by host
# and port (the environment points libpq elsewhere).
if [ "$(id -u)" = 0 ]; then
    # The README's createuser on this (the demo's kind of) server, whose
    # socket is not Debian's: the port alone does not find it, the socket's
    # directory with it does.
    capture runuser -u postgres -- env -u PGHOST -u PGUSER createuser -p "$PGPORT" --login "$login"
    [ "$rc" != 0 ] || fail "createuser -p found the private server without its socket directory"
    capture runuser -u postgres -- env -u PGUSER PGHOST="$PGHOST" PGPORT="$PGPORT" createuser --login "$login"
    [ "$rc" = 0 ] || fail "createuser with PGHOST and PGPORT: $rc $out"
    psql -X -q -v ON_ERROR_STOP=1 -U "$superuser" -d postgres >/dev/null \
        -c "ALTER ROLE $login PASSWORD '$login_pw'" || fail "cannot give $login a password"
    ok "createuser as the README gives it for the private server"
else
    psql -X -q -v ON_ERROR_STOP=1 -U "$superuser" -d postgres >/dev/null \
        -c "CREATE ROLE $login LOGIN PASSWORD '$login_pw'" || fail "cannot create the role $login"
fi
host_port="127.0.0.1:$PGPORT"
cat >>"$ODBCINI" <<INI

[own_a]
Driver = VnxAnsi
IngServer = $host_port::$db
UID = $login
PWD = $login_pw

[own_w]
Driver = VnxUnicode
IngServer = $host_port::$db
UID = $login
PWD = $login_pw
INI
elsewhere() { env -u PGHOST -u PGPASSWORD PGPORT=1 "$@"; }
capture elsewhere isql -b -v own_a <<<"SELECT 1 AS one"
[ "$rc" != 0 ] && grep -q "no password supplied" <<<"$out" || fail "isql own_a without a password: $rc $out"
capture elsewhere isql -b -v own_a "$login" "$login_pw" <<<"SELECT * FROM pre_tid ORDER BY id"
[ "$rc" = 0 ] && grep -qE '^\| tid +\| id +\| note' <<<"$out" && grep -q "| t-two" <<<"$out" ||
    fail "isql own_a on $host_port: $rc $out"
capture elsewhere isql -b -v own_a "$login" "$login_pw" <<<"SELECT * FROM pre_adopted ORDER BY id"
[ "$rc" = 0 ] && grep -qE '^\| id +\| name +\|$' <<<"$out" || fail "select * of an adopted table: $rc $out"
capture elsewhere isql -b -v own_a "$login" "$login_pw" <<<"SELECT tid, name FROM pre_adopted WHERE id = 2"
[ "$rc" = 0 ] && grep -q "| two" <<<"$out" || fail "the adopted table's tid: $rc $out"
ok "a data source on host:port, isql with the user and password, an earlier table's own tid shown"

# vnx-schema never asks for a password: a role that needs one is told what
# to set, and with it the README's check works as written.
capture env -u PGPASSWORD PGHOST=127.0.0.1 PGUSER="$login" "$prefix/bin/vnx-schema" check -d "$db"
[ "$rc" = 2 ] && grep -q "cannot connect to database $db as role $login" <<<"$out" &&
    grep -q "PGPASSWORD or ~/.pgpass" <<<"$out" || fail "check without the password: $rc $out"
capture env PGHOST=127.0.0.1 PGUSER="$login" PGPASSWORD="$login_pw" "$prefix/bin/vnx-schema" check -d "$db"
[ "$rc" = 0 ] && grep -q "current" <<<"$out" || fail "check as $login with its password: $rc $out"
ok "vnx-schema check as a login role: the missing password named, then current"

# Accented text typed into isql over the ANSI driver in a UTF-8 locale is
# stored as typed, and read back the same (in a column with room for its
# bytes: isql sizes a column by its display size, in characters).
capture elsewhere env LC_ALL=C.UTF-8 isql -b -v own_a "$login" "$login_pw" <<<"SELECT CAST('Kraków' AS VARCHAR(20)) AS city, octet_length('Kraków') AS bytes"
[ "$rc" = 0 ] && grep -qE '^\| Kraków +\| 7 +\|$' <<<"$out" || fail "isql in C.UTF-8 with accents: $rc $out"
ok "isql over the ANSI driver in C.UTF-8 sends and shows UTF-8 as typed"

capture elsewhere isql -b -v own_w "$login" "$login_pw" <<<"CREATE TABLE own_t (a integer)"
grep -q "has no schema of its own.*vnx-schema user -d $db $login" <<<"$out" ||
    fail "CREATE TABLE by a role without its schema: $rc $out"
schema user -d "$db" "$login"
[ "$rc" = 0 ] || fail "vnx-schema user $login: $out"
capture elsewhere isql -b -v own_w "$login" "$login_pw" <<<"CREATE TABLE own_t (a integer)
INSERT INTO own_t VALUES (7)
SELECT a FROM own_t"
[ "$rc" = 0 ] && grep -qE '^\| 7 +\|' <<<"$out" || fail "CREATE TABLE after vnx-schema user: $rc $out"
[ "$(psql -X -At -U "$superuser" -d "$db" -c "SELECT string_agg(attname, ',' ORDER BY attnum) FROM pg_attribute
      WHERE attrelid = '$login.own_t'::regclass AND attnum > 0")" = a,tid ] ||
    fail "a table created through the driver lacks the row identifier"
ok "a role without its schema is told to run vnx-schema user, and creates tables after it"

# A table without the row identifier has no best row identifier (as with
# the PostgreSQL driver); its primary key is what SQLPrimaryKeys names.
capture elsewhere /usr/bin/python3 - <<PY
import pyodbc
cn = pyodbc.connect("DSN=own_a;UID=$login;PWD=$login_pw")
rows = [r.column_name for r in cn.cursor().rowIdColumns("pre_plain")]
keys = [r.column_name for r in cn.cursor().primaryKeys("pre_plain")]
if rows != [] or keys != ["id"]:
    raise SystemExit(f"SQLSpecialColumns / SQLPrimaryKeys of pre_plain: {rows!r} / {keys!r}")
print("special columns ok")
PY
[ "$rc" = 0 ] && grep -q "special columns ok" <<<"$out" || fail "SQLSpecialColumns of an earlier table: $rc $out"
ok "an earlier table without the row identifier names none, and its primary key"
echo "installed drivers: ok"
