#!/usr/bin/env bash
# scripts/demo as a newcomer runs it without a terminal: its output, the
# sample rows with their accents, is the same bytes in a UTF-8 locale and in
# the C locale (whose ASCII holds no accent: the demo's clients run in
# C.UTF-8 then), as demo_expected.txt holds them.  Then the README's next
# step: `scripts/demo shell` keeps the changes made to the sample table, and
# the README's pyodbc example reads them through the exports it prints.
#
#   demo_run.sh BUILD_DIR SOURCE_DIR
#
# The demo starts the checkout's server keeping every commit; a server that
# ran in the tests' fast mode is put back into it at the end.
set -euo pipefail
build=$1 src=$2

ok() { echo "ok   $*"; }
fail() { echo "FAIL $*" >&2; exit 1; }

fast=0
"$src/scripts/dbserver" status 2>/dev/null | grep -q "fast:" && fast=1
work=$(mktemp -d)
cleanup() {
    [ "$fast" = 1 ] && "$src/scripts/dbserver" start --fast >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

# The demo's own environment: no exports of the test run, no terminal.
demo() {
    env -u PGHOST -u PGPORT -u PGUSER -u PGDATABASE -u ODBCSYSINI -u ODBCINSTINI -u ODBCINI \
        -u LANG -u LC_CTYPE VNX_BUILD_DIR="$build" "$@" </dev/null
}

for locale in C.UTF-8 C; do
    demo LC_ALL=$locale "$src/scripts/demo" >"$work/out.$locale" 2>"$work/err.$locale" ||
        fail "scripts/demo in $locale: status $?: $(cat "$work/err.$locale")"
    cmp -s "$work/out.$locale" "$src/tests/install/demo_expected.txt" ||
        fail "scripts/demo in $locale printed other bytes:
$(diff "$src/tests/install/demo_expected.txt" "$work/out.$locale" | head -20)"
    ok "scripts/demo in $locale prints the expected rows byte for byte"
done
grep -q "| São Paulo  " "$work/out.C" && grep -q "| Kraków  " "$work/out.C" ||
    fail "the accented rows are missing"

# `scripts/demo shell` prints the exports and leaves the table as it is.
eval "$("$src/scripts/dbserver" env)"
psql -X -q -v ON_ERROR_STOP=1 -d "$PGDATABASE" \
    -c "UPDATE demo_cities SET population = 7 WHERE name = 'Zürich'" || fail "cannot change demo_cities"
exports=$(demo LC_ALL=C.UTF-8 "$src/scripts/demo" shell 2>"$work/err.shell") ||
    fail "scripts/demo shell: $(cat "$work/err.shell")"
grep -q "kept as it is" "$work/err.shell" || fail "scripts/demo shell loaded the table again: $(cat "$work/err.shell")"

# The README's example, as it stands there (the lines between its markers).
example=$(sed -n '/^eval "$(scripts\/demo shell)"$/,/^EOF$/p' "$src/README.md" | sed 1d)
[ -n "$example" ] || fail "the README's pyodbc example is not found"
out=$(cd "$work" && eval "$exports" && LC_ALL=C.UTF-8 bash -c "$example" 2>&1) ||
    fail "the README's pyodbc example: $out"
[ "$(grep -c . <<<"$out")" = 7 ] && grep -qx "Zürich 7" <<<"$out" && grep -qx "São Paulo 11451999" <<<"$out" ||
    fail "the README's pyodbc example printed: $out"
ok "scripts/demo shell keeps the table's changes; the README's pyodbc example reads them"
echo "demo: ok"
