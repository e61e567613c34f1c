"""Drives one of the built drivers from Python through pyodbc, as a Python
application does: connect to a data source, create a table, insert rows with
parameters (one at a time and as a parameter array), select them back with
and without parameters, read the catalog (tables, columns, primary key), see
a server error arrive as an exception, and drop the table; then the login
and connection timeouts, and a closed cursor leaving its autocommit
connection idle.  In between it does what generic tool kits do: creates a
table of the first types that the type list offers and reads text and numbers
that the server computes.

    python3 pyodbc_smoke.py DSN TABLE

Prints one line per step and "pyodbc smoke: ok" at the end; any failure ends
the program with a traceback and status 1.
"""
import datetime
import decimal
import os
import signal
import socket
import sys

import pyodbc


def check(what, got, want):
    if got != want:
        raise AssertionError(f"{what}: got {got!r}, want {want!r}")
    print(f"ok   {what}")


def main():
    dsn, table = sys.argv[1:3]
    # pyodbc's defaults: text columns are read as wide text.
    conn = pyodbc.connect(f"DSN={dsn}", autocommit=False)
    cur = conn.cursor()
    try:
        run(conn, cur, table, ROWS)
    finally:
        try:
            conn.rollback()
            cur.execute(f"DROP TABLE {table}")
            conn.commit()
        except pyodbc.Error:
            pass
        conn.close()
    timeouts_and_idle(dsn)
    print("pyodbc smoke: ok")


# The first row's timestamp has microseconds, which a plain execute binds
# with the size that the timestamp type's type information gives.
ROWS = [
    (1, "Zürich", decimal.Decimal("12.50"), datetime.datetime(2024, 2, 29, 13, 45, 7, 123456), 0.25),
    (2, "plain", decimal.Decimal("-0.01"), datetime.datetime(1999, 12, 31, 23, 59, 59), -1.5e10),
    (3, None, None, None, None),
    (4, "four", decimal.Decimal("99999999.99"), datetime.datetime(2000, 1, 1), 3.0),
]


def run(conn, cur, table, expected):
    cur.execute(f"CREATE TABLE {table} (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40), "
                f"amount DECIMAL(10,2), created TIMESTAMP, ratio FLOAT)")
    conn.commit()
    print("ok   create table")

    insert = f"INSERT INTO {table} (id, name, amount, created, ratio) VALUES (?, ?, ?, ?, ?)"
    cur.execute(insert, *expected[0])
    check("rowcount of one insert", cur.rowcount, 1)
    cur.executemany(insert, expected[1:3])
    # One execute with a parameter array; the types are given, not described.
    cur.fast_executemany = True
    cur.setinputsizes([(pyodbc.SQL_INTEGER, 0, 0), (pyodbc.SQL_WVARCHAR, 40, 0), (pyodbc.SQL_DECIMAL, 10, 2),
                       (pyodbc.SQL_TYPE_TIMESTAMP, 26, 6), (pyodbc.SQL_DOUBLE, 0, 0)])
    cur.executemany(insert, expected[3:])
    cur.fast_executemany = False
    cur.setinputsizes(None)
    conn.commit()

    cur.execute(f"SELECT id, name, amount, created, ratio FROM {table} ORDER BY id")
    check("column names", [d[0].lower() for d in cur.description],
          ["id", "name", "amount", "created", "ratio"])
    check("column types", [d[1] for d in cur.description],
          [int, str, decimal.Decimal, datetime.datetime, float])
    check("rows", [tuple(r) for r in cur.fetchall()], expected)

    cur.execute(f"SELECT id, ratio FROM {table} WHERE name = ? OR id = ?", expected[0][1], 4)
    check("select with parameters", sorted(tuple(r) for r in cur.fetchall()), [(1, 0.25), (4, 3.0)])
    cur.execute(f"SELECT count(*) FROM {table} WHERE name IS NULL")
    check("count of NULL names", cur.fetchone()[0], 1)

    cur.execute(f"UPDATE {table} SET ratio = ratio * 2 WHERE id < ?", 3)
    check("rowcount of an update", cur.rowcount, 2)
    conn.rollback()
    cur.execute(f"SELECT ratio FROM {table} WHERE id = 1")
    check("rolled back update", cur.fetchone()[0], 0.25)

    cur.execute(f"UPDATE {table} SET created = TIMESTAMP '2024-02-29 13:45:07.25' WHERE id = 1")
    cur.execute(f"SELECT created FROM {table} WHERE id = 1")
    check("fractional seconds", cur.fetchone()[0], datetime.datetime(2024, 2, 29, 13, 45, 7, 250000))
    conn.rollback()

    tables = [(r.table_name.lower(), r.table_type) for r in cur.tables(table=table)]
    check("tables()", tables, [(table, "TABLE")])
    columns = [(r.column_name.lower(), r.ordinal_position, r.nullable) for r in cur.columns(table=table)]
    check("columns()", columns,
          [("id", 1, 0), ("name", 2, 1), ("amount", 3, 1), ("created", 4, 1), ("ratio", 5, 1)])
    keys = [(r.column_name.lower(), r.key_seq) for r in cur.primaryKeys(table=table)]
    check("primaryKeys()", keys, [("id", 1)])

    generic_application(conn, cur, table + "_g")

    try:
        cur.execute(f"SELECT no_such_column FROM {table}")
        raise AssertionError("a query of a missing column succeeded")
    except pyodbc.Error as e:
        state = e.args[0]
        if not state.startswith("42"):
            raise AssertionError(f"missing column: SQLSTATE {state}, message {e.args[1]!r}")
        print(f"ok   missing column raises SQLSTATE {state}")
    conn.rollback()


def generic_application(conn, cur, table):
    """What tool kits and ORMs do: take the first type the type list offers
    for each SQL type they need and create their table with it; read text
    and numbers that the server computes."""
    def first_type(sql_type, length):
        row = cur.getTypeInfo(sql_type).fetchone()
        return row.type_name + (f"({length})" if row.create_params == "maxlength" else "")

    cur.execute(f"CREATE TABLE {table} (s {first_type(pyodbc.SQL_VARCHAR, 200)}, "
                f"c {first_type(pyodbc.SQL_CHAR, 3)}, t {first_type(pyodbc.SQL_LONGVARCHAR, 0)})")
    cur.execute(f"INSERT INTO {table} VALUES (?, ?, ?)", "short", "abc", "x\u00e9\u20ac" * 25000)
    check("table made of the first types of the list",
          tuple(cur.execute(f"SELECT s, c, length(t) FROM {table}").fetchone()), ("short", "abc", 75000))
    for expression in ("upper(t)", "t || ''", "coalesce(t, '')", "substr(t, 1, 2500)"):
        value = cur.execute(f"SELECT {expression} FROM {table}").fetchone()[0]
        check(f"{expression} of 75,000 characters read whole",
              len(value), 2500 if expression.startswith("substr") else 75000)
    # Numbers computed without a declared precision are read whole, every
    # digit the server gives them, whatever their description's scale: a
    # quotient's twenty after the point (a warning on a text read would make
    # pyodbc drop the last one), a sum beyond the description's whole digits.
    numbers = cur.execute("SELECT 0.123456789012345, 1.0 / 3, 2.0 / 3, 123456789012345678901234567890,"
                          " 1e30::numeric + 1").fetchone()
    check("numbers computed without a declared precision", tuple(numbers),
          (decimal.Decimal("0.123456789012345"), decimal.Decimal("0.33333333333333333333"),
           decimal.Decimal("0.66666666666666666667"), decimal.Decimal("123456789012345678901234567890"),
           decimal.Decimal("1000000000000000000000000000001")))
    check("their descriptions", [(d[4], d[5]) for d in cur.description],
          [(15, 15), (38, 16), (38, 16), (30, 0), (38, 16)])
    check("catalog names", conn.getinfo(pyodbc.SQL_CATALOG_NAME), False)
    cur.execute(f"DROP TABLE {table}")
    conn.commit()


def timeouts_and_idle(dsn):
    # Whatever hangs ends the program rather than the test run.
    signal.alarm(60)
    # A server that accepts the connection and never answers.
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(4)
    saved_port = os.environ.get("PGPORT", "")
    os.environ["PGPORT"] = str(silent.getsockname()[1])
    database = os.environ.get("PGDATABASE", "vnxtest")
    try:
        pyodbc.connect(f"DSN={dsn};INGSERVER=127.0.0.1::{database}", timeout=2)
        raise AssertionError("a login to a server that never answers succeeded")
    except pyodbc.Error as e:
        if e.args[0] not in ("HYT00", "08001"):
            raise AssertionError(f"login timeout: SQLSTATE {e.args[0]}, message {e.args[1]!r}")
        print(f"ok   login timeout raises SQLSTATE {e.args[0]}")
    finally:
        os.environ["PGPORT"] = saved_port
        silent.close()

    conn = pyodbc.connect(f"DSN={dsn}", autocommit=True)
    other = pyodbc.connect(f"DSN={dsn}", autocommit=True)
    try:
        conn.timeout = 1
        cur = conn.cursor()
        try:
            cur.execute("SELECT 1 FROM pg_sleep(5)")
            raise AssertionError("a query over the timeout succeeded")
        except pyodbc.OperationalError as e:
            check("state of a query over the timeout", e.args[0], "HYT00")
        check("the cursor after the timeout", cur.execute("SELECT 2").fetchone()[0], 2)
        conn.timeout = 0

        cur = conn.cursor()
        pid = cur.execute("SELECT pg_backend_pid()").fetchone()[0]
        watch = other.cursor()

        def state():
            return watch.execute("SELECT state FROM pg_stat_activity WHERE pid = ?", pid).fetchone()[0]

        cur.execute("SELECT g FROM generate_series(1, 1000) g")
        cur.fetchone()
        check("session with an open cursor", state(), "idle in transaction")
        cur.close()
        check("session after cursor.close()", state(), "idle")
    finally:
        other.close()
        conn.close()
    signal.alarm(0)


if __name__ == "__main__":
    main()
