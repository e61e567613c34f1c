#!/usr/bin/python3
# The pyodbc line of bench/run: what Python applications do most, N times
# cursor.execute("select ?", i).fetchone() in autocommit through one data
# source, with Debian's python3 and python3-pyodbc.
#
#   bench/pyodbc_select.py "DSN=bench_vnx_w" N
#
# Prints, as vnxbench does, "RESULT pyodbc_select <seconds> <peak-kB> <N>
# <checksum>" (the checksum: the sum of the values read back, which every
# driver must agree on), or "FAILED <message>".  Under callgrind, bench/run
# counts pyodbc's execute and fetchone only (--toggle-collect on them): the
# instructions of pyodbc, the Driver Manager and the driver, not Python's.
import resource
import sys
import time

try:
    import pyodbc
except ImportError as e:
    print("UNAVAILABLE python3-pyodbc is not installed (%s)" % e)
    sys.exit(3)


def main():
    conn, n = sys.argv[1], int(sys.argv[2])
    try:
        c = pyodbc.connect(conn, autocommit=True)
        cur = c.cursor()
        total = 0
        start = time.perf_counter()
        for i in range(n):
            total += int(cur.execute("select ?", i).fetchone()[0])
        seconds = time.perf_counter() - start
        c.close()
    except pyodbc.Error as e:
        print("FAILED %s" % e)
        sys.exit(1)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print("RESULT pyodbc_select %.3f %d %d %d" % (seconds, peak, n, total))


main()
