#!/usr/bin/env bash
# A second checkout's scripts/dbserver start on a port that is in use (here
# the test server's own) stops before it makes a cluster, with a message
# that says so and how to choose another port; its demo stops so before it
# builds anything, with the demo's own way out.
#
#   dbserver_port.sh SOURCE_DIR
set -euo pipefail
src=$1

fail() { echo "FAIL $*" >&2; exit 1; }

[ -n "${PGPORT:-}" ] || eval "$("$src/scripts/dbserver" env)"
# The second checkout: the scripts and the schema files, where the postgres
# system user can reach them.
other=$(mktemp -d)
trap 'rm -rf "$other"' EXIT
chmod 755 "$other"
mkdir -p "$other/scripts" "$other/platform/openapi"
cp "$src/scripts/dbserver" "$src/scripts/vnx-schema" "$src/scripts/demo" "$src/scripts/setup" "$other/scripts/"
cp -r "$src/platform/openapi/sql" "$other/platform/openapi/"

set +e
out=$(VNX_PGPORT=$PGPORT "$other/scripts/dbserver" start 2>&1)
rc=$?
set -e
[ "$rc" != 0 ] || fail "a start on the port in use succeeded: $out"
grep -q "port $PGPORT is in use" <<<"$out" && grep -q "VNX_PGPORT=<port> $other/scripts/dbserver start" <<<"$out" ||
    fail "the message does not name the port and the way out: $out"
[ ! -e "$other/.dbserver/cluster/data" ] || fail "a cluster was made all the same"
echo "ok   $out"

set +e
out=$(VNX_PGPORT=$PGPORT "$other/scripts/demo" </dev/null 2>&1)
rc=$?
set -e
[ "$rc" != 0 ] || fail "the demo on the port in use succeeded: $out"
grep -q "port $PGPORT is in use" <<<"$out" && grep -q "VNX_PGPORT=<port> $other/scripts/demo " <<<"$out" ||
    fail "the demo's message does not name the port and its own way out: $out"
! grep -q "build of the drivers" <<<"$out" || fail "the demo built before it looked at the port: $out"
[ ! -e "$other/build" ] || fail "the demo made a build all the same"
echo "ok   demo: $(tail -n1 <<<"$out")"
echo "dbserver port in use: ok"
