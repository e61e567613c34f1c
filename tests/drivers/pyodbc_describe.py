"""pyodbc's fast_executemany without setinputsizes: pyodbc asks SQLDescribeParam
for the type of every parameter and binds its arrays by the answer, so DECIMAL
and TIMESTAMP values go through only when the driver describes them as the
columns they go into (a DECIMAL's scale, a timestamp's fraction), and a LONG
VARCHAR, described as 2,147,483,646 characters, only when the driver takes
the rows of more than 4 GB that pyodbc then binds.  Long text read back in
pieces keeps every character, those beyond the BMP included.

    python3 pyodbc_describe.py DSN TABLE

Prints one line per step and "pyodbc describe: ok" at the end; any failure
ends the program with a traceback and status 1.
"""
import datetime
import decimal
import sys

import pyodbc

ROWS = [
    (1, "Zürich", decimal.Decimal("12.50"), datetime.datetime(2024, 2, 29, 13, 45, 7, 250000), "\U0001F600" * 1024),
    (2, "plain", decimal.Decimal("-0.01"), datetime.datetime(1999, 12, 31, 23, 59, 59), "é" * 5000 + "\U0001F600"),
    (3, None, None, None, None),
    (4, "four", decimal.Decimal("99999999.99"), datetime.datetime(2000, 1, 1), "four"),
]


def check(what, got, want):
    if got != want:
        raise AssertionError(f"{what}: got {got!r:.2000}, want {want!r:.2000}")
    print(f"ok   {what}")


def run(conn, cur, table):
    cur.execute(f"CREATE TABLE {table} (id INTEGER NOT NULL, name VARCHAR(40), "
                f"amount DECIMAL(10,2), created TIMESTAMP, notes LONG VARCHAR)")
    conn.commit()
    cur.fast_executemany = True
    cur.executemany(f"INSERT INTO {table} (id, name, amount, created, notes) VALUES (?, ?, ?, ?, ?)", ROWS)
    conn.commit()
    cur.execute(f"SELECT id, name, amount, created, notes FROM {table} ORDER BY id")
    check("rows inserted by fast_executemany", [tuple(r) for r in cur.fetchall()], ROWS)
    # A character column's size counts characters, as SQLColumns says.
    check("VARCHAR(40) described as 40 characters", cur.description[1][3], 40)
    sizes = {r.column_name: r.column_size for r in cur.columns(table=table)}
    check("VARCHAR(40) listed as 40 characters", sizes.get("name"), 40)

    cur.executemany(f"UPDATE {table} SET amount = ?, created = ? WHERE id = ?",
                    [(decimal.Decimal("0.05"), datetime.datetime(2030, 6, 1, 8, 0, 0, 500000), 1),
                     (decimal.Decimal("7.00"), datetime.datetime(2031, 1, 2, 3, 4, 5), 2)])
    conn.commit()
    cur.execute(f"SELECT amount, created FROM {table} WHERE id < 3 ORDER BY id")
    check("rows updated by fast_executemany", [tuple(r) for r in cur.fetchall()],
          [(decimal.Decimal("0.05"), datetime.datetime(2030, 6, 1, 8, 0, 0, 500000)),
           (decimal.Decimal("7.00"), datetime.datetime(2031, 1, 2, 3, 4, 5))])

    cur.executemany(f"DELETE FROM {table} WHERE amount = ?", [(decimal.Decimal("99999999.99"),),
                                                               (decimal.Decimal("7.00"),)])
    conn.commit()
    cur.execute(f"SELECT id FROM {table} ORDER BY id")
    check("rows left after a fast_executemany delete", [r[0] for r in cur.fetchall()], [1, 3])


def main():
    dsn, table = sys.argv[1:3]
    conn = pyodbc.connect(f"DSN={dsn}", autocommit=False)
    cur = conn.cursor()
    try:
        run(conn, cur, table)
    finally:
        try:
            conn.rollback()
            cur.execute(f"DROP TABLE {table}")
            conn.commit()
        except pyodbc.Error:
            pass
        conn.close()
    print("pyodbc describe: ok")


if __name__ == "__main__":
    main()
