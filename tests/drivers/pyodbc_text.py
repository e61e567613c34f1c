"""Text outside ASCII from Python through pyodbc, run in a UTF-8 locale:
accents, CJK and a character beyond the BMP in statement text, in
parameters, in values read back (short and long, in pieces) and in column
names.  With pyodbc's defaults the statement text goes through the Driver
Manager's conversion to the ANSI driver's narrow text, which then is the
locale's UTF-8; the parameters and the values go as wide text.  With
setencoding/setdecoding("utf-8") (the way to give an ANSI driver text
beyond the BMP, which unixODBC's own conversion of statement text garbles)
the text goes to the ANSI driver as its narrow UTF-8 itself.

    python3 pyodbc_text.py DSN TABLE ansi|unicode

Prints one line per step and "pyodbc text: ok" at the end; any failure ends
the program with a traceback and status 1.
"""
import locale
import sys

import pyodbc

ACCENTS_CJK = "Z\u00fcrich \u4e2d\u6587"
EMOJI = "\U0001F600 ok"
LONG = ("\u00e9\u4e2d\U0001F600z" * 3000)


def check(what, got, want):
    if got != want:
        raise AssertionError(f"{what}: got {got!r:.300}, want {want!r:.300}")
    print(f"ok   {what}")


def run(cur, table, driver, narrow):
    cur.execute(f"CREATE TABLE {table} (k INTEGER, v VARCHAR(40), t LONG VARCHAR)")
    # A literal in the statement text, and parameters.
    cur.execute(f"INSERT INTO {table} VALUES (1, '{ACCENTS_CJK}', ?)", LONG)
    cur.execute(f"INSERT INTO {table} VALUES (2, ?, ?)", EMOJI, EMOJI)
    rows = cur.execute(f"SELECT k, v, t, length(v) FROM {table} ORDER BY k").fetchall()
    check("values read back", [tuple(r) for r in rows],
          [(1, ACCENTS_CJK, LONG, len(ACCENTS_CJK)), (2, EMOJI, EMOJI, len(EMOJI))])
    name = cur.execute(f"SELECT v AS \"citt\u00e0 \u4e2d\" FROM {table} WHERE k = 1").description[0][0]
    if driver == "ansi":
        # unixODBC widens the ANSI driver's name itself and passes on its
        # length in bytes as one in characters: what follows the name's
        # terminator is not the driver's.
        name = name.split("\x00")[0]
    check("a column name outside ASCII", name, "citt\u00e0 \u4e2d")
    if narrow:
        # Narrow text all the way: a character beyond the BMP in the
        # statement text, and values read as narrow UTF-8.
        cur.execute(f"INSERT INTO {table} VALUES (3, '{EMOJI}', '{EMOJI}')")
        check("a literal beyond the BMP, read as narrow text",
              tuple(cur.execute(f"SELECT v, t, length(v) FROM {table} WHERE k = 3").fetchone()),
              (EMOJI, EMOJI, len(EMOJI)))
        check("a long value read as narrow text in pieces",
              cur.execute(f"SELECT t FROM {table} WHERE k = 1").fetchone()[0], LONG)


def main():
    dsn, table, driver = sys.argv[1:4]
    check("the locale's character set", locale.getpreferredencoding(False).upper().replace("-", ""), "UTF8")
    for narrow in ((False, True) if driver == "ansi" else (False,)):
        conn = pyodbc.connect(f"DSN={dsn}", autocommit=True)
        if narrow:
            conn.setencoding(encoding="utf-8")
            conn.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
        cur = conn.cursor()
        try:
            run(cur, table, driver, narrow)
        finally:
            try:
                cur.execute(f"DROP TABLE {table}")
            except pyodbc.Error:
                pass
            conn.close()
    print("pyodbc text: ok")


if __name__ == "__main__":
    main()
