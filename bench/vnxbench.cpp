// One line of the client benchmark: one workload through one client, in a
// process of its own so that the peak memory it reports belongs to that line
// alone.  bench/run starts it once per (client, workload), after loading the
// tables, and turns the result lines into the table it prints.
//
//   vnxbench --client odbc  --conn "DSN=vnx_w" --workload fetch_bind100 --rows N
//   vnxbench --client libpq --conn ""          --workload insert --rows N
//   (--limit N: the fetch lines read the rows of id up to N only)
//
// Workloads (the tables are bench/run's):
//   fetch_bind1     SELECT of bench_fetch's five columns into bound columns,
//                   one row per SQLFetch
//   fetch_bind100   the same with row arrays of 100 (column-wise binding)
//   fetch_getdata   the same with SQLGetData for each cell
//   insert          N rows into bench_insert through parameter arrays of 1000
//                   rows, autocommit off, one commit at the end
//   prepare         N cycles of prepare, execute, fetch and close of a
//                   one-row SELECT by primary key
//   point_prep      the same SELECT prepared once and executed N times, a
//                   new key each time (autocommit)
//   point_direct    N SQLExecDirect of the same SELECT with the key as a
//                   literal in its text (autocommit)
//   ins_single      N single-row INSERTs into bench_insert, prepared once,
//                   in autocommit (each row its own transaction)
//   upd_commit      N transactions of one UPDATE by primary key (prepared
//                   once, a new key each time) and SQLEndTran(SQL_COMMIT),
//                   autocommit off
//   txn_several     N transactions of a point SELECT, two UPDATEs by key
//                   (both prepared once) and the commit, autocommit off
//                   (the UPDATEs write the values the rows hold, so the
//                   fetch lines' data stays as loaded)
//   fetch_wide_bind100, fetch_wide_getdata
//                   SELECT of bench_wide's twenty columns of mixed types
//                   into bound row arrays of 100, and with SQLGetData
//   scroll_static   a read-only static cursor over the first N rows of
//                   bench_scroll in id order, rowsets of 100 bound columns:
//                   every rowset with SQLFetchScroll(SQL_FETCH_NEXT), then
//                   --jumps N SQL_FETCH_ABSOLUTE to positions drawn with a
//                   fixed --seed; each rowset is checked to hold the rows of
//                   its positions
//   scroll_keyset   the same with a keyset-driven cursor
//   scroll_dynamic  the same with a dynamic cursor (bench/run passes no
//                   jumps: a dynamic cursor has no absolute positions), so
//                   the SQL_FETCH_NEXT pass end to end
//   scroll_dynamic_nullable  the dynamic pass ordered by v, a nullable
//                   column with an index (v = id, so the same rows in the
//                   same order): the seeks' conditions must stay ranges of
//                   that index
//   scroll_dynamic_jumps  the dynamic cursor ordered by v, no pass: --jumps
//                   N times SQL_FETCH_FIRST and then SQL_FETCH_RELATIVE to a
//                   position drawn with the fixed --seed (half the rows on
//                   average), each rowset checked
//   scroll_static_long  a static cursor over the first N rows of bench_long
//                   (id, 9,000-character text), SQL_FETCH_NEXT to the end
//                   with rowsets of 100, then --jumps SQL_FETCH_ABSOLUTE; every
//                   row is checked (id and text); for results past 2 GiB
//   (libpq has no cursor types: its scroll_* lines use a server-side SCROLL
//   cursor, FETCH FORWARD 100 and MOVE ABSOLUTE, the floor of both.)
// Every client produces the same C values (SQLINTEGER, text, text,
// SQL_TIMESTAMP_STRUCT, double); libpq parses its text results into them.
//
// Output, on success, one line:
//   RESULT <workload> <seconds> <peak-kB> <rows> <checksum>
// and for scroll_* three more fields: the seconds of the execute, of the
// SQL_FETCH_NEXT pass and of the jumps; then the milliseconds a NEXT took in
// the first, the middle and the last tenth of the pass ("a/b/c"), and the
// round trips a NEXT took (from the OpenAPI library's log when IIAPI_LOG
// names a file, else "-").  On failure a line "FAILED <message>"
// and exit status 1; when the client does not offer what the line measures
// (the cursor type, scrolling), "UNAVAILABLE <why>" and exit status 3.
#include <libpq-fe.h>
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

// The fetch lines' SELECTs; --limit N reads the first N rows only (the
// instruction counts of bench/run run a shorter line under callgrind).
std::string gFetchSql = "SELECT id, name, amount, ts, val FROM bench_fetch";
constexpr const char *kInsertSql = "INSERT INTO bench_insert (id, name, amount, ts, val) VALUES (?, ?, ?, ?, ?)";
constexpr const char *kInsertSqlPq =
    "INSERT INTO bench_insert (id, name, amount, ts, val) VALUES ($1, $2, $3, $4, $5)";
// The scrolling lines' SELECT, followed by the number of rows.
constexpr const char *kScrollSql = "SELECT id, name, amount, ts, val FROM bench_scroll WHERE id <= ";
constexpr const char *kPrepareSql = "SELECT name, val FROM bench_fetch WHERE id = ?";
constexpr const char *kPrepareSqlPq = "SELECT name, val FROM bench_fetch WHERE id = $1";
constexpr const char *kUpdateSql = "UPDATE bench_fetch SET val = ? WHERE id = ?";
constexpr const char *kUpdateSqlPq = "UPDATE bench_fetch SET val = $1 WHERE id = $2";
// point_direct's text, with the key as a literal.
constexpr const char *kPointDirectSql = "SELECT name, val FROM bench_fetch WHERE id = %ld";
// The wide table's twenty columns (bench/run's load_wide makes its rows).
std::string gWideSql =
    "SELECT id, small, i1, b1, b2, name, label, code, tag, amount, big_amount, whole, ts1, ts2, day, "
    "f1, f2, r1, i2, note FROM bench_wide";
constexpr int kWideColumns = 20;
constexpr int kInsertBatch = 1000;
constexpr SQLULEN kScrollRowset = 100;
constexpr int kNameLen = 21;    // VARCHAR(20) and its terminator
constexpr int kAmountLen = 16;  // DECIMAL(12,2) as text: sign, 12 digits, point, terminator

[[noreturn]] void Fail(const std::string &message)
{
    std::printf("FAILED %s\n", message.c_str());
    std::fflush(stdout);
    std::exit(1);
}

// The line cannot run on this client: "UNAVAILABLE <why>", exit status 3.
[[noreturn]] void Unavailable(const std::string &why)
{
    std::printf("UNAVAILABLE %s\n", why.c_str());
    std::fflush(stdout);
    std::exit(3);
}

// Peak resident set of this process, in kB.
long PeakKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// The values a row of bench_fetch carries, made the same way as bench/run's
// loading SQL, so that inserted rows look like fetched ones.
struct RowValues {
    SQLINTEGER id;
    char name[kNameLen];
    char amount[kAmountLen];
    SQL_TIMESTAMP_STRUCT ts;
    double val;
};

void MakeRow(int id, RowValues &r)
{
    r.id = id;
    std::snprintf(r.name, sizeof r.name, "name-%d", id);
    const int cents = id % 10000000;
    std::snprintf(r.amount, sizeof r.amount, "%d.%02d", cents / 100, cents % 100);
    // 2024-01-01 00:00:00 plus id seconds, plus (id % 1000) milliseconds.
    long secs = id;
    const int days = static_cast<int>(secs / 86400);
    secs %= 86400;
    // Days from 2024-01-01 to a civil date (proleptic Gregorian).
    long z = days + 19723 + 719468;  // 19723: days from 1970-01-01 to 2024-01-01
    const long era = z / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    const long m = mp < 10 ? mp + 3 : mp - 9;
    r.ts.year = static_cast<SQLSMALLINT>(yoe + era * 400 + (m <= 2));
    r.ts.month = static_cast<SQLUSMALLINT>(m);
    r.ts.day = static_cast<SQLUSMALLINT>(d);
    r.ts.hour = static_cast<SQLUSMALLINT>(secs / 3600);
    r.ts.minute = static_cast<SQLUSMALLINT>(secs / 60 % 60);
    r.ts.second = static_cast<SQLUSMALLINT>(secs % 60);
    r.ts.fraction = static_cast<SQLUINTEGER>(id % 1000) * 1000000u;
    r.val = id * 0.5;
}

// A checksum over what was received, so that every client is seen to have
// fetched the same values.  Rows are added up, not chained: a scan of a large
// table may start where another one left off, so the order can differ.
struct Checksum {
    unsigned long long sum = 0;
    unsigned long long row = 0;
    void add(long long v) { row = row * 1000003 + static_cast<unsigned long long>(v); }
    void endRow()
    {
        sum += row;
        row = 0;
    }
    void addRow(SQLINTEGER id, const char *name, const char *amount, const SQL_TIMESTAMP_STRUCT &ts,
                double val)
    {
        add(id);
        add(static_cast<long long>(std::strlen(name)));
        add(std::atoll(amount));
        add(ts.year * 10000LL + ts.month * 100 + ts.day);
        add(ts.hour * 10000LL + ts.minute * 100 + ts.second);
        add(ts.fraction / 1000);
        add(static_cast<long long>(val * 2));
        endRow();
    }
};

// ---------------------------------------------------------------- ODBC

struct Odbc {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;

    ~Odbc()
    {
        if (stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (dbc) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // "<what> returned <rc>: [<state>] <text>" on one line, and the state.
    static std::string Describe(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char *what,
                                std::string *stateOut = nullptr)
    {
        std::string message = std::string(what) + " returned " + std::to_string(rc);
        SQLCHAR state[6] = {0};
        SQLCHAR text[512] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len)))
            message += std::string(": [") + reinterpret_cast<char *>(state) + "] " +
                       reinterpret_cast<char *>(text);
        for (char &c : message)
            if (c == '\n' || c == '\r')
                c = ' ';
        if (stateOut)
            *stateOut = reinterpret_cast<char *>(state);
        return message;
    }

    void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char *what)
    {
        if (!SQL_SUCCEEDED(rc))
            Fail(Describe(rc, type, h, what));
    }
    void checkStmt(SQLRETURN rc, const char *what) { check(rc, SQL_HANDLE_STMT, stmt, what); }

    // As checkStmt, but a driver that answers that it cannot do what was
    // asked ends the line as "not available" rather than as a failure.
    void checkCapable(SQLRETURN rc, const char *what)
    {
        if (SQL_SUCCEEDED(rc))
            return;
        std::string state;
        std::string message = Describe(rc, SQL_HANDLE_STMT, stmt, what, &state);
        if (state == "HYC00" || state == "S1C00" || state == "HY106")
            Unavailable(message);
        Fail(message);
    }

    void connect(const std::string &conn)
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
            Fail("SQLAllocHandle(ENV) failed");
        check(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, env, "SQLSetEnvAttr");
        check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "SQLAllocHandle(DBC)");
        SQLCHAR out[1024];
        SQLSMALLINT outLen = 0;
        check(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)conn.c_str(), SQL_NTS, out, sizeof out, &outLen,
                               SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
        check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "SQLAllocHandle(STMT)");
    }
};

// Column-wise arrays of the five columns of bench_fetch (and bench_scroll),
// bound to a statement.
struct BoundRows {
    std::vector<SQLINTEGER> id;
    std::vector<char> name, amount;
    std::vector<SQL_TIMESTAMP_STRUCT> ts;
    std::vector<double> val;
    std::vector<SQLLEN> ind;
    SQLULEN fetched = 0;

    BoundRows(Odbc &o, SQLULEN arraySize)
        : id(arraySize), name(arraySize * kNameLen), amount(arraySize * kAmountLen), ts(arraySize),
          val(arraySize), ind(arraySize * 5)
    {
        if (arraySize > 1) {
            o.checkStmt(SQLSetStmtAttr(o.stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0),
                        "SQLSetStmtAttr(ROW_BIND_TYPE)");
            o.checkStmt(SQLSetStmtAttr(o.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)arraySize, 0),
                        "SQLSetStmtAttr(ROW_ARRAY_SIZE)");
        }
        o.checkStmt(SQLSetStmtAttr(o.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0),
                    "SQLSetStmtAttr(ROWS_FETCHED_PTR)");
        o.checkStmt(SQLBindCol(o.stmt, 1, SQL_C_SLONG, id.data(), 0, &ind[0]), "SQLBindCol(1)");
        o.checkStmt(SQLBindCol(o.stmt, 2, SQL_C_CHAR, name.data(), kNameLen, &ind[arraySize]), "SQLBindCol(2)");
        o.checkStmt(SQLBindCol(o.stmt, 3, SQL_C_CHAR, amount.data(), kAmountLen, &ind[2 * arraySize]),
                    "SQLBindCol(3)");
        o.checkStmt(SQLBindCol(o.stmt, 4, SQL_C_TYPE_TIMESTAMP, ts.data(), sizeof(SQL_TIMESTAMP_STRUCT),
                               &ind[3 * arraySize]),
                    "SQLBindCol(4)");
        o.checkStmt(SQLBindCol(o.stmt, 5, SQL_C_DOUBLE, val.data(), 0, &ind[4 * arraySize]), "SQLBindCol(5)");
    }

    void addFetched(Checksum &sum) const
    {
        for (SQLULEN i = 0; i < fetched; ++i)
            sum.addRow(id[i], &name[i * kNameLen], &amount[i * kAmountLen], ts[i], val[i]);
    }
};

long OdbcFetchBound(Odbc &o, SQLULEN arraySize, Checksum &sum)
{
    BoundRows b(o, arraySize);
    o.checkStmt(SQLExecDirect(o.stmt, (SQLCHAR *)gFetchSql.c_str(), SQL_NTS), "SQLExecDirect");
    long rows = 0;
    for (;;) {
        SQLRETURN rc = SQLFetch(o.stmt);
        if (rc == SQL_NO_DATA)
            break;
        o.checkStmt(rc, "SQLFetch");
        b.addFetched(sum);
        rows += static_cast<long>(b.fetched);
    }
    o.checkStmt(SQLCloseCursor(o.stmt), "SQLCloseCursor");
    return rows;
}

// The parts of a scrolling line, timed one by one.
struct ScrollTimes {
    double execute = 0;   // SQLExecDirect of the SELECT
    double next = 0;      // every rowset with SQL_FETCH_NEXT
    double absolute = 0;  // the SQL_FETCH_ABSOLUTE jumps
    // Milliseconds a NEXT took in the first, middle and last tenth of the
    // pass: a cost that grows with the position shows here.
    double band[3] = {0, 0, 0};
    double roundTrips = -1;  // per NEXT, when counted
};

// The round trips the OpenAPI library has logged so far (its lines "round
// trip N ended" in the file IIAPI_LOG names), or -1 without such a file.
long LoggedRoundTrips()
{
    const char *log = std::getenv("IIAPI_LOG");
    if (!log || !*log || std::string_view(log) == "-")
        return -1;
    std::ifstream in(log);
    long n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find("round trip ") != std::string::npos)
            ++n;
    return n;
}

const char *CursorTypeName(SQLULEN type)
{
    switch (type) {
    case SQL_CURSOR_FORWARD_ONLY:
        return "forward-only";
    case SQL_CURSOR_STATIC:
        return "static";
    case SQL_CURSOR_KEYSET_DRIVEN:
        return "keyset-driven";
    case SQL_CURSOR_DYNAMIC:
        return "dynamic";
    default:
        return "unknown";
    }
}

// The rowset just fetched must be the rows at positions first, first+1, ...
// of the result, each fetched: its ORDER BY id makes the row at position k the
// one of id k.
void CheckRowset(const BoundRows &b, const std::vector<SQLUSMALLINT> &status, long first, SQLULEN expected,
                 const char *what)
{
    if (b.fetched != expected)
        Fail(std::string(what) + " at row " + std::to_string(first) + ": " + std::to_string(b.fetched) +
             " rows instead of " + std::to_string(expected));
    for (SQLULEN i = 0; i < b.fetched; ++i) {
        const std::string row = std::to_string(first + static_cast<long>(i));
        if (status[i] != SQL_ROW_SUCCESS && status[i] != SQL_ROW_SUCCESS_WITH_INFO)
            Fail(std::string(what) + ": row " + row + " has the status " + std::to_string(status[i]));
        if (b.id[i] != first + static_cast<long>(i))
            Fail(std::string(what) + ": row " + row + " has id " + std::to_string(b.id[i]));
    }
}

// How a scrolling line moves: every rowset with SQL_FETCH_NEXT and then
// jumps by SQL_FETCH_ABSOLUTE, or no pass and jumps by SQL_FETCH_FIRST and
// SQL_FETCH_RELATIVE (a dynamic cursor has no absolute positions).
enum class Jumps { Absolute, Relative };

// A read-only scrollable cursor of the given type over the first `rows` rows
// of bench_scroll: every rowset of kScrollRowset rows with SQL_FETCH_NEXT, then
// `jumps` SQL_FETCH_ABSOLUTE to positions drawn with a fixed seed (or, for
// Jumps::Relative, the jumps alone).
long OdbcScroll(Odbc &o, SQLULEN cursorType, long rows, long jumps, unsigned seed, Checksum &sum,
                ScrollTimes &times, const char *orderBy = "id", Jumps how = Jumps::Absolute)
{
    using Clock = std::chrono::steady_clock;
    o.checkCapable(SQLSetStmtAttr(o.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)cursorType, 0),
                   "SQLSetStmtAttr(CURSOR_TYPE)");
    o.checkCapable(SQLSetStmtAttr(o.stmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_READ_ONLY, 0),
                   "SQLSetStmtAttr(CONCURRENCY)");
    BoundRows b(o, kScrollRowset);
    std::vector<SQLUSMALLINT> status(kScrollRowset);
    o.checkStmt(SQLSetStmtAttr(o.stmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0),
                "SQLSetStmtAttr(ROW_STATUS_PTR)");
    const std::string sql = kScrollSql + std::to_string(rows) + " ORDER BY " + orderBy;

    auto start = Clock::now();
    o.checkCapable(SQLExecDirect(o.stmt, (SQLCHAR *)sql.c_str(), SQL_NTS), "SQLExecDirect");
    times.execute = std::chrono::duration<double>(Clock::now() - start).count();
    // A driver may give another cursor than the one asked for (01S02 at the
    // setting or at the execute); that is not the line this measures.
    SQLULEN actual = 0;
    o.checkStmt(SQLGetStmtAttr(o.stmt, SQL_ATTR_CURSOR_TYPE, &actual, 0, nullptr),
                "SQLGetStmtAttr(CURSOR_TYPE)");
    if (actual != cursorType)
        Unavailable(std::string("a ") + CursorTypeName(actual) + " cursor instead of a " +
                    CursorTypeName(cursorType) + " one");

    start = Clock::now();
    long read = 0;
    const long fetches = (rows + static_cast<long>(kScrollRowset) - 1) / static_cast<long>(kScrollRowset);
    const long tenth = std::max(1L, fetches / 10);
    const long bandStart[3] = {0, fetches / 2 - tenth / 2, fetches - tenth};
    long fetch = 0;
    const long tripsBefore = LoggedRoundTrips();
    if (how == Jumps::Relative)
        read = rows;
    for (; how == Jumps::Absolute; ++fetch) {
        const auto before = Clock::now();
        const SQLRETURN rc = SQLFetchScroll(o.stmt, SQL_FETCH_NEXT, 0);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
        for (int k = 0; k < 3; ++k)
            if (fetch >= bandStart[k] && fetch < bandStart[k] + tenth)
                times.band[k] += ms / static_cast<double>(tenth);
        if (rc == SQL_NO_DATA)
            break;
        o.checkCapable(rc, "SQLFetchScroll(NEXT)");
        CheckRowset(b, status, read + 1, std::min<SQLULEN>(kScrollRowset, static_cast<SQLULEN>(rows - read)),
                    "SQLFetchScroll(NEXT)");
        b.addFetched(sum);
        read += static_cast<long>(b.fetched);
    }
    times.next = std::chrono::duration<double>(Clock::now() - start).count();
    if (tripsBefore >= 0 && fetches > 0)
        times.roundTrips = static_cast<double>(LoggedRoundTrips() - tripsBefore) / static_cast<double>(fetches + 1);
    if (read != rows)
        return read;

    std::mt19937 gen(seed);
    std::uniform_int_distribution<long> position(1, rows);
    start = Clock::now();
    for (long j = 0; j < jumps; ++j) {
        const long k = position(gen);
        const SQLULEN expected = std::min<SQLULEN>(kScrollRowset, static_cast<SQLULEN>(rows - k + 1));
        if (how == Jumps::Relative) {
            o.checkCapable(SQLFetchScroll(o.stmt, SQL_FETCH_FIRST, 0), "SQLFetchScroll(FIRST)");
            CheckRowset(b, status, 1, std::min<SQLULEN>(kScrollRowset, static_cast<SQLULEN>(rows)),
                        "SQLFetchScroll(FIRST)");
            b.addFetched(sum);
            o.checkCapable(SQLFetchScroll(o.stmt, SQL_FETCH_RELATIVE, static_cast<SQLLEN>(k - 1)),
                           "SQLFetchScroll(RELATIVE)");
            CheckRowset(b, status, k, expected, "SQLFetchScroll(RELATIVE)");
        } else {
            o.checkCapable(SQLFetchScroll(o.stmt, SQL_FETCH_ABSOLUTE, static_cast<SQLLEN>(k)),
                           "SQLFetchScroll(ABSOLUTE)");
            CheckRowset(b, status, k, expected, "SQLFetchScroll(ABSOLUTE)");
        }
        b.addFetched(sum);
    }
    times.absolute = std::chrono::duration<double>(Clock::now() - start).count();
    o.checkStmt(SQLCloseCursor(o.stmt), "SQLCloseCursor");
    return read;
}

// bench_long: an id and a text of kLongText characters, every one the
// letter 'a' + id % 26, so that a row shows whether its text is its own.
constexpr const char *kLongSql = "SELECT id, txt FROM bench_long WHERE id <= ";
constexpr size_t kLongText = 9000;

// A static cursor over a result larger than 2 GiB of cached rows: every
// rowset by SQL_FETCH_NEXT, then `jumps` SQL_FETCH_ABSOLUTE, each row's id
// and text checked.
long OdbcScrollLong(Odbc &o, long rows, long jumps, unsigned seed, Checksum &sum, ScrollTimes &times)
{
    using Clock = std::chrono::steady_clock;
    o.checkCapable(SQLSetStmtAttr(o.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0),
                   "SQLSetStmtAttr(CURSOR_TYPE)");
    o.checkStmt(SQLSetStmtAttr(o.stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0),
                "SQLSetStmtAttr(ROW_BIND_TYPE)");
    o.checkStmt(SQLSetStmtAttr(o.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kScrollRowset, 0),
                "SQLSetStmtAttr(ROW_ARRAY_SIZE)");
    SQLULEN fetched = 0;
    std::vector<SQLUSMALLINT> status(kScrollRowset);
    std::vector<SQLINTEGER> id(kScrollRowset);
    std::vector<char> txt(kScrollRowset * (kLongText + 1));
    std::vector<SQLLEN> ind(2 * kScrollRowset);
    o.checkStmt(SQLSetStmtAttr(o.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "SQLSetStmtAttr(ROWS_FETCHED_PTR)");
    o.checkStmt(SQLSetStmtAttr(o.stmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), "SQLSetStmtAttr(ROW_STATUS_PTR)");
    o.checkStmt(SQLBindCol(o.stmt, 1, SQL_C_SLONG, id.data(), 0, &ind[0]), "SQLBindCol(1)");
    o.checkStmt(SQLBindCol(o.stmt, 2, SQL_C_CHAR, txt.data(), kLongText + 1, &ind[kScrollRowset]), "SQLBindCol(2)");
    const auto check = [&](long first, SQLULEN expected, const char *what) {
        if (fetched != expected)
            Fail(std::string(what) + " at row " + std::to_string(first) + ": " + std::to_string(fetched) +
                 " rows instead of " + std::to_string(expected));
        for (SQLULEN i = 0; i < fetched; ++i) {
            const long k = first + static_cast<long>(i);
            const char *text = &txt[i * (kLongText + 1)];
            if (status[i] != SQL_ROW_SUCCESS || id[i] != k || ind[kScrollRowset + i] != kLongText ||
                text[0] != 'a' + k % 26 || text[kLongText - 1] != 'a' + k % 26)
                Fail(std::string(what) + ": row " + std::to_string(k) + " is not its own");
            sum.sum += static_cast<unsigned long long>(id[i]) * 131 + static_cast<unsigned char>(text[0]);
        }
    };
    const std::string sql = kLongSql + std::to_string(rows) + " ORDER BY id";
    auto start = Clock::now();
    o.checkCapable(SQLExecDirect(o.stmt, (SQLCHAR *)sql.c_str(), SQL_NTS), "SQLExecDirect");
    times.execute = std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    long read = 0;
    for (;;) {
        const SQLRETURN rc = SQLFetchScroll(o.stmt, SQL_FETCH_NEXT, 0);
        if (rc == SQL_NO_DATA)
            break;
        o.checkStmt(rc, "SQLFetchScroll(NEXT)");
        check(read + 1, std::min<SQLULEN>(kScrollRowset, static_cast<SQLULEN>(rows - read)), "SQLFetchScroll(NEXT)");
        read += static_cast<long>(fetched);
    }
    times.next = std::chrono::duration<double>(Clock::now() - start).count();
    std::mt19937 gen(seed);
    std::uniform_int_distribution<long> position(1, rows);
    start = Clock::now();
    for (long j = 0; j < jumps && read == rows; ++j) {
        const long k = position(gen);
        o.checkStmt(SQLFetchScroll(o.stmt, SQL_FETCH_ABSOLUTE, static_cast<SQLLEN>(k)), "SQLFetchScroll(ABSOLUTE)");
        check(k, std::min<SQLULEN>(kScrollRowset, static_cast<SQLULEN>(rows - k + 1)), "SQLFetchScroll(ABSOLUTE)");
    }
    times.absolute = std::chrono::duration<double>(Clock::now() - start).count();
    o.checkStmt(SQLCloseCursor(o.stmt), "SQLCloseCursor");
    return read;
}

long OdbcFetchGetData(Odbc &o, Checksum &sum)
{
    o.checkStmt(SQLExecDirect(o.stmt, (SQLCHAR *)gFetchSql.c_str(), SQL_NTS), "SQLExecDirect");
    long rows = 0;
    RowValues r{};
    SQLLEN ind = 0;
    for (;;) {
        SQLRETURN rc = SQLFetch(o.stmt);
        if (rc == SQL_NO_DATA)
            break;
        o.checkStmt(rc, "SQLFetch");
        o.checkStmt(SQLGetData(o.stmt, 1, SQL_C_SLONG, &r.id, 0, &ind), "SQLGetData(1)");
        o.checkStmt(SQLGetData(o.stmt, 2, SQL_C_CHAR, r.name, kNameLen, &ind), "SQLGetData(2)");
        o.checkStmt(SQLGetData(o.stmt, 3, SQL_C_CHAR, r.amount, kAmountLen, &ind), "SQLGetData(3)");
        o.checkStmt(SQLGetData(o.stmt, 4, SQL_C_TYPE_TIMESTAMP, &r.ts, sizeof r.ts, &ind), "SQLGetData(4)");
        o.checkStmt(SQLGetData(o.stmt, 5, SQL_C_DOUBLE, &r.val, 0, &ind), "SQLGetData(5)");
        sum.addRow(r.id, r.name, r.amount, r.ts, r.val);
        ++rows;
    }
    o.checkStmt(SQLCloseCursor(o.stmt), "SQLCloseCursor");
    return rows;
}

long OdbcInsert(Odbc &o, long count, Checksum &sum)
{
    o.check(SQLSetConnectAttr(o.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_HANDLE_DBC,
            o.dbc, "SQLSetConnectAttr(AUTOCOMMIT)");
    std::vector<RowValues> rows(kInsertBatch);
    // Column-wise arrays, as an application that loads data would keep them.
    std::vector<SQLINTEGER> id(kInsertBatch);
    std::vector<char> name(kInsertBatch * kNameLen), amount(kInsertBatch * kAmountLen);
    std::vector<SQL_TIMESTAMP_STRUCT> ts(kInsertBatch);
    std::vector<double> val(kInsertBatch);
    std::vector<SQLLEN> nts(kInsertBatch, SQL_NTS), zero(kInsertBatch, 0);
    SQLULEN processed = 0;
    o.checkStmt(SQLSetStmtAttr(o.stmt, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)SQL_PARAM_BIND_BY_COLUMN, 0),
                "SQLSetStmtAttr(PARAM_BIND_TYPE)");
    o.checkStmt(SQLSetStmtAttr(o.stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0),
                "SQLSetStmtAttr(PARAMS_PROCESSED_PTR)");
    o.checkStmt(SQLPrepare(o.stmt, (SQLCHAR *)kInsertSql, SQL_NTS), "SQLPrepare");
    o.checkStmt(SQLBindParameter(o.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, id.data(), 0,
                                 zero.data()),
                "SQLBindParameter(1)");
    o.checkStmt(SQLBindParameter(o.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, name.data(),
                                 kNameLen, nts.data()),
                "SQLBindParameter(2)");
    o.checkStmt(SQLBindParameter(o.stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 12, 2, amount.data(),
                                 kAmountLen, nts.data()),
                "SQLBindParameter(3)");
    o.checkStmt(SQLBindParameter(o.stmt, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6,
                                 ts.data(), sizeof(SQL_TIMESTAMP_STRUCT), zero.data()),
                "SQLBindParameter(4)");
    o.checkStmt(SQLBindParameter(o.stmt, 5, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, val.data(), 0,
                                 zero.data()),
                "SQLBindParameter(5)");
    long done = 0;
    while (done < count) {
        const long n = std::min<long>(kInsertBatch, count - done);
        for (long i = 0; i < n; ++i) {
            RowValues r;
            MakeRow(static_cast<int>(done + i + 1), r);
            id[i] = r.id;
            std::memcpy(&name[i * kNameLen], r.name, kNameLen);
            std::memcpy(&amount[i * kAmountLen], r.amount, kAmountLen);
            ts[i] = r.ts;
            val[i] = r.val;
            sum.addRow(r.id, r.name, r.amount, r.ts, r.val);
        }
        o.checkStmt(SQLSetStmtAttr(o.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)(SQLULEN)n, 0),
                    "SQLSetStmtAttr(PARAMSET_SIZE)");
        o.checkStmt(SQLExecute(o.stmt), "SQLExecute");
        if (processed != static_cast<SQLULEN>(n))
            Fail("SQLExecute processed " + std::to_string(processed) + " of " + std::to_string(n) + " rows");
        done += n;
    }
    o.check(SQLEndTran(SQL_HANDLE_DBC, o.dbc, SQL_COMMIT), SQL_HANDLE_DBC, o.dbc, "SQLEndTran");
    return done;
}

long OdbcPrepare(Odbc &o, long count, long tableRows, Checksum &sum)
{
    SQLINTEGER key = 0;
    SQLLEN keyInd = 0, nameInd = 0, valInd = 0;
    char name[kNameLen];
    double val = 0;
    o.checkStmt(SQLBindParameter(o.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, &keyInd),
                "SQLBindParameter");
    o.checkStmt(SQLBindCol(o.stmt, 1, SQL_C_CHAR, name, sizeof name, &nameInd), "SQLBindCol(1)");
    o.checkStmt(SQLBindCol(o.stmt, 2, SQL_C_DOUBLE, &val, 0, &valInd), "SQLBindCol(2)");
    long rows = 0;
    for (long i = 0; i < count; ++i) {
        key = static_cast<SQLINTEGER>(i % tableRows + 1);
        o.checkStmt(SQLPrepare(o.stmt, (SQLCHAR *)kPrepareSql, SQL_NTS), "SQLPrepare");
        o.checkStmt(SQLExecute(o.stmt), "SQLExecute");
        for (;;) {
            SQLRETURN rc = SQLFetch(o.stmt);
            if (rc == SQL_NO_DATA)
                break;
            o.checkStmt(rc, "SQLFetch");
            sum.add(key);
            sum.add(static_cast<long long>(std::strlen(name)));
            sum.add(static_cast<long long>(val * 2));
            sum.endRow();
            ++rows;
        }
        o.checkStmt(SQLFreeStmt(o.stmt, SQL_CLOSE), "SQLFreeStmt(SQL_CLOSE)");
    }
    return rows;
}

// The row of one point SELECT added to the checksum.
void AddPointRow(Checksum &sum, long key, const char *name, double val)
{
    sum.add(key);
    sum.add(static_cast<long long>(std::strlen(name)));
    sum.add(static_cast<long long>(val * 2));
    sum.endRow();
}

// SQLExecute, the rows fetched into the bound name and val, and the close.
long OdbcPointRows(Odbc &o, long key, const char *name, const double &val, Checksum &sum)
{
    long rows = 0;
    for (;;) {
        SQLRETURN rc = SQLFetch(o.stmt);
        if (rc == SQL_NO_DATA)
            break;
        o.checkStmt(rc, "SQLFetch");
        AddPointRow(sum, key, name, val);
        ++rows;
    }
    o.checkStmt(SQLFreeStmt(o.stmt, SQL_CLOSE), "SQLFreeStmt(SQL_CLOSE)");
    return rows;
}

long OdbcPointPrep(Odbc &o, long count, long tableRows, Checksum &sum)
{
    SQLINTEGER key = 0;
    SQLLEN keyInd = 0, nameInd = 0, valInd = 0;
    char name[kNameLen];
    double val = 0;
    o.checkStmt(SQLPrepare(o.stmt, (SQLCHAR *)kPrepareSql, SQL_NTS), "SQLPrepare");
    o.checkStmt(SQLBindParameter(o.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, &keyInd),
                "SQLBindParameter");
    o.checkStmt(SQLBindCol(o.stmt, 1, SQL_C_CHAR, name, sizeof name, &nameInd), "SQLBindCol(1)");
    o.checkStmt(SQLBindCol(o.stmt, 2, SQL_C_DOUBLE, &val, 0, &valInd), "SQLBindCol(2)");
    long rows = 0;
    for (long i = 0; i < count; ++i) {
        key = static_cast<SQLINTEGER>(i % tableRows + 1);
        o.checkStmt(SQLExecute(o.stmt), "SQLExecute");
        rows += OdbcPointRows(o, key, name, val, sum);
    }
    return rows;
}

long OdbcPointDirect(Odbc &o, long count, long tableRows, Checksum &sum)
{
    SQLLEN nameInd = 0, valInd = 0;
    char name[kNameLen];
    double val = 0;
    char text[128];
    o.checkStmt(SQLBindCol(o.stmt, 1, SQL_C_CHAR, name, sizeof name, &nameInd), "SQLBindCol(1)");
    o.checkStmt(SQLBindCol(o.stmt, 2, SQL_C_DOUBLE, &val, 0, &valInd), "SQLBindCol(2)");
    long rows = 0;
    for (long i = 0; i < count; ++i) {
        const long key = i % tableRows + 1;
        std::snprintf(text, sizeof text, kPointDirectSql, key);
        o.checkStmt(SQLExecDirect(o.stmt, (SQLCHAR *)text, SQL_NTS), "SQLExecDirect");
        rows += OdbcPointRows(o, key, name, val, sum);
    }
    return rows;
}

// The value bench_fetch's row of a key holds in val (bench/run loads id * 0.5).
double LoadedVal(long key) { return static_cast<double>(key) * 0.5; }

// UPDATE bench_fetch SET val = <its value> WHERE id = <key>, prepared on a
// statement of its own, with the parameters bound to key and val.
void OdbcPrepareUpdate(Odbc &o, SQLHSTMT upd, SQLINTEGER &key, double &val, SQLLEN &ind)
{
    o.check(SQLPrepare(upd, (SQLCHAR *)kUpdateSql, SQL_NTS), SQL_HANDLE_STMT, upd, "SQLPrepare(UPDATE)");
    o.check(SQLBindParameter(upd, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &val, 0, &ind),
            SQL_HANDLE_STMT, upd, "SQLBindParameter(1)");
    o.check(SQLBindParameter(upd, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, &ind),
            SQL_HANDLE_STMT, upd, "SQLBindParameter(2)");
}

// Executes the prepared UPDATE for a key; one row must change.
void OdbcUpdateRow(Odbc &o, SQLHSTMT upd, SQLINTEGER &key, double &val, long k, Checksum &sum)
{
    key = static_cast<SQLINTEGER>(k);
    val = LoadedVal(k);
    o.check(SQLExecute(upd), SQL_HANDLE_STMT, upd, "SQLExecute(UPDATE)");
    SQLLEN changed = 0;
    o.check(SQLRowCount(upd, &changed), SQL_HANDLE_STMT, upd, "SQLRowCount");
    if (changed != 1)
        Fail("UPDATE of key " + std::to_string(k) + " changed " + std::to_string(changed) + " rows");
    sum.add(k);
    sum.add(static_cast<long long>(val * 2));
    sum.endRow();
}

void OdbcCommit(Odbc &o)
{
    o.check(SQLEndTran(SQL_HANDLE_DBC, o.dbc, SQL_COMMIT), SQL_HANDLE_DBC, o.dbc, "SQLEndTran(COMMIT)");
}

// Transactions in manual-commit mode: each an UPDATE by key and its commit
// (selects = false), or a point SELECT, two UPDATEs and the commit.
long OdbcTransactions(Odbc &o, long count, long tableRows, bool selects, Checksum &sum)
{
    o.check(SQLSetConnectAttr(o.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_HANDLE_DBC, o.dbc,
            "SQLSetConnectAttr(AUTOCOMMIT)");
    SQLHSTMT upd = SQL_NULL_HSTMT;
    o.check(SQLAllocHandle(SQL_HANDLE_STMT, o.dbc, &upd), SQL_HANDLE_DBC, o.dbc, "SQLAllocHandle(STMT)");
    SQLINTEGER updKey = 0, key = 0;
    double updVal = 0, val = 0;
    SQLLEN zero = 0, nameInd = 0, valInd = 0;
    char name[kNameLen];
    OdbcPrepareUpdate(o, upd, updKey, updVal, zero);
    if (selects) {
        o.checkStmt(SQLPrepare(o.stmt, (SQLCHAR *)kPrepareSql, SQL_NTS), "SQLPrepare");
        o.checkStmt(SQLBindParameter(o.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, &zero),
                    "SQLBindParameter");
        o.checkStmt(SQLBindCol(o.stmt, 1, SQL_C_CHAR, name, sizeof name, &nameInd), "SQLBindCol(1)");
        o.checkStmt(SQLBindCol(o.stmt, 2, SQL_C_DOUBLE, &val, 0, &valInd), "SQLBindCol(2)");
    }
    for (long i = 0; i < count; ++i) {
        const long k = i % tableRows + 1;
        if (selects) {
            key = static_cast<SQLINTEGER>(k);
            o.checkStmt(SQLExecute(o.stmt), "SQLExecute");
            if (OdbcPointRows(o, k, name, val, sum) != 1)
                Fail("no row of key " + std::to_string(k));
        }
        OdbcUpdateRow(o, upd, updKey, updVal, k, sum);
        if (selects)
            OdbcUpdateRow(o, upd, updKey, updVal, (i + tableRows / 2) % tableRows + 1, sum);
        OdbcCommit(o);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, upd);
    return count;
}

// One row a statement, autocommit on: every INSERT is a transaction.
long OdbcInsertSingle(Odbc &o, long count, Checksum &sum)
{
    RowValues r{};
    SQLLEN zero = 0, nts = SQL_NTS;
    o.checkStmt(SQLPrepare(o.stmt, (SQLCHAR *)kInsertSql, SQL_NTS), "SQLPrepare");
    o.checkStmt(SQLBindParameter(o.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &r.id, 0, &zero),
                "SQLBindParameter(1)");
    o.checkStmt(SQLBindParameter(o.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, r.name, kNameLen,
                                 &nts),
                "SQLBindParameter(2)");
    o.checkStmt(SQLBindParameter(o.stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 12, 2, r.amount,
                                 kAmountLen, &nts),
                "SQLBindParameter(3)");
    o.checkStmt(SQLBindParameter(o.stmt, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6,
                                 &r.ts, sizeof r.ts, &zero),
                "SQLBindParameter(4)");
    o.checkStmt(SQLBindParameter(o.stmt, 5, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &r.val, 0, &zero),
                "SQLBindParameter(5)");
    for (long i = 0; i < count; ++i) {
        MakeRow(static_cast<int>(i + 1), r);
        sum.addRow(r.id, r.name, r.amount, r.ts, r.val);
        o.checkStmt(SQLExecute(o.stmt), "SQLExecute");
    }
    return count;
}

// The C types of the wide table's columns, as an application would bind them.
struct WideColumn {
    SQLSMALLINT cType;
    SQLLEN width;  // bytes of one value in the bound arrays
};
constexpr WideColumn kWide[kWideColumns] = {
    {SQL_C_SLONG, 4},    {SQL_C_SSHORT, 2},  {SQL_C_SLONG, 4},  {SQL_C_SBIGINT, 8},
    {SQL_C_SBIGINT, 8},  {SQL_C_CHAR, 21},   {SQL_C_CHAR, 41},  {SQL_C_CHAR, 11},
    {SQL_C_CHAR, 11},    {SQL_C_CHAR, 16},   {SQL_C_CHAR, 22},  {SQL_C_SLONG, 4},
    {SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT)},
    {SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT)},
    {SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT)},
    {SQL_C_DOUBLE, 8},   {SQL_C_DOUBLE, 8},  {SQL_C_DOUBLE, 8}, {SQL_C_SLONG, 4},  {SQL_C_CHAR, 31},
};

// One value of the wide table, in its C type, added to the checksum.
void AddWideValue(Checksum &sum, int column, const void *p, SQLLEN ind)
{
    if (ind == SQL_NULL_DATA) {
        sum.add(-1);
        return;
    }
    switch (kWide[column].cType) {
    case SQL_C_SLONG: sum.add(*static_cast<const SQLINTEGER *>(p)); break;
    case SQL_C_SSHORT: sum.add(*static_cast<const SQLSMALLINT *>(p)); break;
    case SQL_C_SBIGINT: sum.add(*static_cast<const SQLBIGINT *>(p)); break;
    case SQL_C_DOUBLE: sum.add(static_cast<long long>(*static_cast<const double *>(p) * 4)); break;
    case SQL_C_TYPE_DATE: {
        const auto &d = *static_cast<const SQL_DATE_STRUCT *>(p);
        sum.add(d.year * 10000LL + d.month * 100 + d.day);
        break;
    }
    case SQL_C_TYPE_TIMESTAMP: {
        const auto &ts = *static_cast<const SQL_TIMESTAMP_STRUCT *>(p);
        sum.add(ts.year * 10000LL + ts.month * 100 + ts.day);
        sum.add(ts.hour * 10000LL + ts.minute * 100 + ts.second);
        sum.add(ts.fraction / 1000);
        break;
    }
    default: {
        // Text: its length and its bytes.
        const char *t = static_cast<const char *>(p);
        long long h = 0;
        for (; *t; ++t)
            h = h * 31 + static_cast<unsigned char>(*t);
        sum.add(h);
        break;
    }
    }
}

long OdbcWideBound(Odbc &o, Checksum &sum)
{
    constexpr SQLULEN kArray = 100;
    std::vector<std::vector<char>> data(kWideColumns);
    std::vector<std::vector<SQLLEN>> ind(kWideColumns, std::vector<SQLLEN>(kArray));
    SQLULEN fetched = 0;
    o.checkStmt(SQLSetStmtAttr(o.stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0),
                "SQLSetStmtAttr(ROW_BIND_TYPE)");
    o.checkStmt(SQLSetStmtAttr(o.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kArray, 0),
                "SQLSetStmtAttr(ROW_ARRAY_SIZE)");
    o.checkStmt(SQLSetStmtAttr(o.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "SQLSetStmtAttr(ROWS_FETCHED_PTR)");
    for (int c = 0; c < kWideColumns; ++c) {
        data[c].assign(kArray * kWide[c].width, 0);
        o.checkStmt(SQLBindCol(o.stmt, static_cast<SQLUSMALLINT>(c + 1), kWide[c].cType, data[c].data(),
                               kWide[c].width, ind[c].data()),
                    "SQLBindCol");
    }
    o.checkStmt(SQLExecDirect(o.stmt, (SQLCHAR *)gWideSql.c_str(), SQL_NTS), "SQLExecDirect");
    long rows = 0;
    for (;;) {
        SQLRETURN rc = SQLFetch(o.stmt);
        if (rc == SQL_NO_DATA)
            break;
        o.checkStmt(rc, "SQLFetch");
        for (SQLULEN r = 0; r < fetched; ++r) {
            for (int c = 0; c < kWideColumns; ++c)
                AddWideValue(sum, c, &data[c][r * kWide[c].width], ind[c][r]);
            sum.endRow();
        }
        rows += static_cast<long>(fetched);
    }
    o.checkStmt(SQLCloseCursor(o.stmt), "SQLCloseCursor");
    return rows;
}

long OdbcWideGetData(Odbc &o, Checksum &sum)
{
    o.checkStmt(SQLExecDirect(o.stmt, (SQLCHAR *)gWideSql.c_str(), SQL_NTS), "SQLExecDirect");
    alignas(8) char value[64];
    SQLLEN ind = 0;
    long rows = 0;
    for (;;) {
        SQLRETURN rc = SQLFetch(o.stmt);
        if (rc == SQL_NO_DATA)
            break;
        o.checkStmt(rc, "SQLFetch");
        for (int c = 0; c < kWideColumns; ++c) {
            o.checkStmt(SQLGetData(o.stmt, static_cast<SQLUSMALLINT>(c + 1), kWide[c].cType, value,
                                   kWide[c].width, &ind),
                        "SQLGetData");
            AddWideValue(sum, c, value, ind);
        }
        sum.endRow();
        ++rows;
    }
    o.checkStmt(SQLCloseCursor(o.stmt), "SQLCloseCursor");
    return rows;
}

// ---------------------------------------------------------------- libpq

struct Pq {
    PGconn *conn = nullptr;
    ~Pq()
    {
        if (conn)
            PQfinish(conn);
    }
    void connect(const std::string &conninfo)
    {
        conn = PQconnectdb(conninfo.c_str());
        if (PQstatus(conn) != CONNECTION_OK)
            Fail(std::string("PQconnectdb: ") + PQerrorMessage(conn));
    }
    void exec(const char *sql, ExecStatusType want = PGRES_COMMAND_OK)
    {
        PGresult *res = PQexec(conn, sql);
        const bool ok = PQresultStatus(res) == want;
        std::string err = PQresultErrorMessage(res);
        PQclear(res);
        if (!ok)
            Fail(std::string(sql) + ": " + err);
    }
};

int Digits(const char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i)
        v = v * 10 + (p[i] - '0');
    return v;
}

// "yyyy-mm-dd hh:mm:ss[.ffffff]", as the server writes a timestamp.
void ParseTimestamp(const char *s, SQL_TIMESTAMP_STRUCT &ts)
{
    ts.year = static_cast<SQLSMALLINT>(Digits(s, 4));
    ts.month = static_cast<SQLUSMALLINT>(Digits(s + 5, 2));
    ts.day = static_cast<SQLUSMALLINT>(Digits(s + 8, 2));
    ts.hour = static_cast<SQLUSMALLINT>(Digits(s + 11, 2));
    ts.minute = static_cast<SQLUSMALLINT>(Digits(s + 14, 2));
    ts.second = static_cast<SQLUSMALLINT>(Digits(s + 17, 2));
    ts.fraction = 0;
    if (s[19] == '.') {
        int n = 0;
        long f = 0;
        for (const char *p = s + 20; *p >= '0' && *p <= '9' && n < 9; ++p, ++n)
            f = f * 10 + (*p - '0');
        for (; n < 9; ++n)
            f *= 10;
        ts.fraction = static_cast<SQLUINTEGER>(f);
    }
}

void PqRow(PGresult *res, int row, Checksum &sum)
{
    RowValues r;
    r.id = static_cast<SQLINTEGER>(std::strtol(PQgetvalue(res, row, 0), nullptr, 10));
    std::snprintf(r.name, sizeof r.name, "%s", PQgetvalue(res, row, 1));
    std::snprintf(r.amount, sizeof r.amount, "%s", PQgetvalue(res, row, 2));
    ParseTimestamp(PQgetvalue(res, row, 3), r.ts);
    r.val = std::strtod(PQgetvalue(res, row, 4), nullptr);
    sum.addRow(r.id, r.name, r.amount, r.ts, r.val);
}

// The whole result in one PGresult, as PQexec delivers it.
long PqFetch(Pq &p, Checksum &sum)
{
    PGresult *res = PQexec(p.conn, gFetchSql.c_str());
    if (PQresultStatus(res) != PGRES_TUPLES_OK)
        Fail(std::string("PQexec: ") + PQresultErrorMessage(res));
    const int n = PQntuples(res);
    for (int i = 0; i < n; ++i)
        PqRow(res, i, sum);
    PQclear(res);
    return n;
}

// Streamed in single-row mode: one PGresult per row, nothing held.
long PqFetchSingleRow(Pq &p, Checksum &sum)
{
    if (!PQsendQuery(p.conn, gFetchSql.c_str()) || !PQsetSingleRowMode(p.conn))
        Fail(std::string("PQsendQuery: ") + PQerrorMessage(p.conn));
    long rows = 0;
    while (PGresult *res = PQgetResult(p.conn)) {
        const ExecStatusType st = PQresultStatus(res);
        if (st == PGRES_SINGLE_TUPLE) {
            PqRow(res, 0, sum);
            ++rows;
        } else if (st != PGRES_TUPLES_OK) {
            Fail(std::string("PQgetResult: ") + PQresultErrorMessage(res));
        }
        PQclear(res);
    }
    return rows;
}

// Parameter rows sent in pipeline mode, a sync after each batch, inside one
// transaction: the fewest round trips libpq allows.
long PqInsert(Pq &p, long count, Checksum &sum)
{
    p.exec("BEGIN");
    PGresult *prep = PQprepare(p.conn, "ins", kInsertSqlPq, 5, nullptr);
    if (PQresultStatus(prep) != PGRES_COMMAND_OK)
        Fail(std::string("PQprepare: ") + PQresultErrorMessage(prep));
    PQclear(prep);
    if (!PQenterPipelineMode(p.conn))
        Fail("PQenterPipelineMode failed");
    long done = 0;
    char idText[16], tsText[64], valText[32];
    while (done < count) {
        const long n = std::min<long>(kInsertBatch, count - done);
        for (long i = 0; i < n; ++i) {
            RowValues r;
            MakeRow(static_cast<int>(done + i + 1), r);
            sum.addRow(r.id, r.name, r.amount, r.ts, r.val);
            std::snprintf(idText, sizeof idText, "%d", static_cast<int>(r.id));
            std::snprintf(tsText, sizeof tsText, "%04d-%02d-%02d %02d:%02d:%02d.%06u", r.ts.year, r.ts.month,
                          r.ts.day, r.ts.hour, r.ts.minute, r.ts.second, r.ts.fraction / 1000);
            std::snprintf(valText, sizeof valText, "%.17g", r.val);
            const char *values[5] = {idText, r.name, r.amount, tsText, valText};
            if (!PQsendQueryPrepared(p.conn, "ins", 5, values, nullptr, nullptr, 0))
                Fail(std::string("PQsendQueryPrepared: ") + PQerrorMessage(p.conn));
        }
        if (!PQpipelineSync(p.conn))
            Fail("PQpipelineSync failed");
        for (long i = 0; i < n; ++i) {
            PGresult *res = PQgetResult(p.conn);
            if (PQresultStatus(res) != PGRES_COMMAND_OK)
                Fail(std::string("insert: ") + PQresultErrorMessage(res));
            PQclear(res);
            res = PQgetResult(p.conn);  // the NULL that ends each query's results
            if (res)
                Fail("unexpected result in the pipeline");
        }
        PGresult *sync = PQgetResult(p.conn);
        if (PQresultStatus(sync) != PGRES_PIPELINE_SYNC)
            Fail("no pipeline sync");
        PQclear(sync);
        done += n;
    }
    PQexitPipelineMode(p.conn);
    p.exec("COMMIT");
    return done;
}

// Prepare (the unnamed statement) and execute, two round trips a cycle.
long PqPrepare(Pq &p, long count, long tableRows, Checksum &sum)
{
    long rows = 0;
    char keyText[24];
    for (long i = 0; i < count; ++i) {
        const long key = i % tableRows + 1;
        PGresult *prep = PQprepare(p.conn, "", kPrepareSqlPq, 1, nullptr);
        if (PQresultStatus(prep) != PGRES_COMMAND_OK)
            Fail(std::string("PQprepare: ") + PQresultErrorMessage(prep));
        PQclear(prep);
        std::snprintf(keyText, sizeof keyText, "%ld", key);
        const char *values[1] = {keyText};
        PGresult *res = PQexecPrepared(p.conn, "", 1, values, nullptr, nullptr, 0);
        if (PQresultStatus(res) != PGRES_TUPLES_OK)
            Fail(std::string("PQexecPrepared: ") + PQresultErrorMessage(res));
        for (int r = 0; r < PQntuples(res); ++r) {
            char name[kNameLen];
            std::snprintf(name, sizeof name, "%s", PQgetvalue(res, r, 0));
            const double val = std::strtod(PQgetvalue(res, r, 1), nullptr);
            sum.add(key);
            sum.add(static_cast<long long>(std::strlen(name)));
            sum.add(static_cast<long long>(val * 2));
            sum.endRow();
            ++rows;
        }
        PQclear(res);
    }
    return rows;
}

void PqPointResult(PGresult *res, long key, Checksum &sum, long &rows)
{
    if (PQresultStatus(res) != PGRES_TUPLES_OK)
        Fail(std::string("point select: ") + PQresultErrorMessage(res));
    for (int r = 0; r < PQntuples(res); ++r) {
        char name[kNameLen];
        std::snprintf(name, sizeof name, "%s", PQgetvalue(res, r, 0));
        AddPointRow(sum, key, name, std::strtod(PQgetvalue(res, r, 1), nullptr));
        ++rows;
    }
    PQclear(res);
}

// Prepared once (a named statement), executed with a new key each time.
long PqPointPrep(Pq &p, long count, long tableRows, Checksum &sum)
{
    PGresult *prep = PQprepare(p.conn, "point", kPrepareSqlPq, 1, nullptr);
    if (PQresultStatus(prep) != PGRES_COMMAND_OK)
        Fail(std::string("PQprepare: ") + PQresultErrorMessage(prep));
    PQclear(prep);
    long rows = 0;
    char keyText[24];
    for (long i = 0; i < count; ++i) {
        const long key = i % tableRows + 1;
        std::snprintf(keyText, sizeof keyText, "%ld", key);
        const char *values[1] = {keyText};
        PqPointResult(PQexecPrepared(p.conn, "point", 1, values, nullptr, nullptr, 0), key, sum, rows);
    }
    return rows;
}

long PqPointDirect(Pq &p, long count, long tableRows, Checksum &sum)
{
    long rows = 0;
    char text[128];
    for (long i = 0; i < count; ++i) {
        const long key = i % tableRows + 1;
        std::snprintf(text, sizeof text, kPointDirectSql, key);
        PqPointResult(PQexec(p.conn, text), key, sum, rows);
    }
    return rows;
}

// The libpq form of the transaction lines: BEGIN, the statements prepared
// once, COMMIT.
long PqTransactions(Pq &p, long count, long tableRows, bool selects, Checksum &sum)
{
    for (auto [name, sql, n] : {std::tuple{"upd", kUpdateSqlPq, 2}, std::tuple{"point", kPrepareSqlPq, 1}}) {
        PGresult *prep = PQprepare(p.conn, name, sql, n, nullptr);
        if (PQresultStatus(prep) != PGRES_COMMAND_OK)
            Fail(std::string("PQprepare: ") + PQresultErrorMessage(prep));
        PQclear(prep);
    }
    char keyText[24], valText[32];
    const auto update = [&](long k) {
        std::snprintf(keyText, sizeof keyText, "%ld", k);
        std::snprintf(valText, sizeof valText, "%.17g", LoadedVal(k));
        const char *values[2] = {valText, keyText};
        PGresult *res = PQexecPrepared(p.conn, "upd", 2, values, nullptr, nullptr, 0);
        if (PQresultStatus(res) != PGRES_COMMAND_OK || std::strcmp(PQcmdTuples(res), "1") != 0)
            Fail(std::string("update: ") + PQresultErrorMessage(res));
        PQclear(res);
        sum.add(k);
        sum.add(static_cast<long long>(LoadedVal(k) * 2));
        sum.endRow();
    };
    long rows = 0;
    for (long i = 0; i < count; ++i) {
        const long k = i % tableRows + 1;
        p.exec("BEGIN");
        if (selects) {
            std::snprintf(keyText, sizeof keyText, "%ld", k);
            const char *values[1] = {keyText};
            PqPointResult(PQexecPrepared(p.conn, "point", 1, values, nullptr, nullptr, 0), k, sum, rows);
        }
        update(k);
        if (selects)
            update((i + tableRows / 2) % tableRows + 1);
        p.exec("COMMIT");
    }
    if (selects && rows != count)
        Fail("point rows: " + std::to_string(rows) + " of " + std::to_string(count));
    return count;
}

long PqInsertSingle(Pq &p, long count, Checksum &sum)
{
    PGresult *prep = PQprepare(p.conn, "ins", kInsertSqlPq, 5, nullptr);
    if (PQresultStatus(prep) != PGRES_COMMAND_OK)
        Fail(std::string("PQprepare: ") + PQresultErrorMessage(prep));
    PQclear(prep);
    char idText[16], tsText[64], valText[32];
    for (long i = 0; i < count; ++i) {
        RowValues r;
        MakeRow(static_cast<int>(i + 1), r);
        sum.addRow(r.id, r.name, r.amount, r.ts, r.val);
        std::snprintf(idText, sizeof idText, "%d", static_cast<int>(r.id));
        std::snprintf(tsText, sizeof tsText, "%04d-%02d-%02d %02d:%02d:%02d.%06u", r.ts.year, r.ts.month,
                      r.ts.day, r.ts.hour, r.ts.minute, r.ts.second, r.ts.fraction / 1000);
        std::snprintf(valText, sizeof valText, "%.17g", r.val);
        const char *values[5] = {idText, r.name, r.amount, tsText, valText};
        PGresult *res = PQexecPrepared(p.conn, "ins", 5, values, nullptr, nullptr, 0);
        if (PQresultStatus(res) != PGRES_COMMAND_OK)
            Fail(std::string("insert: ") + PQresultErrorMessage(res));
        PQclear(res);
    }
    return count;
}

// The wide table streamed in single-row mode, each value parsed into the C
// type the ODBC lines bind.
long PqWide(Pq &p, Checksum &sum)
{
    if (!PQsendQuery(p.conn, gWideSql.c_str()) || !PQsetSingleRowMode(p.conn))
        Fail(std::string("PQsendQuery: ") + PQerrorMessage(p.conn));
    long rows = 0;
    while (PGresult *res = PQgetResult(p.conn)) {
        const ExecStatusType st = PQresultStatus(res);
        if (st == PGRES_SINGLE_TUPLE) {
            for (int c = 0; c < kWideColumns; ++c) {
                alignas(8) char value[64] = {0};
                SQLLEN ind = 0;
                if (PQgetisnull(res, 0, c)) {
                    ind = SQL_NULL_DATA;
                } else {
                    const char *t = PQgetvalue(res, 0, c);
                    switch (kWide[c].cType) {
                    case SQL_C_SLONG: { SQLINTEGER v = static_cast<SQLINTEGER>(std::strtol(t, nullptr, 10)); std::memcpy(value, &v, sizeof v); break; }
                    case SQL_C_SSHORT: { SQLSMALLINT v = static_cast<SQLSMALLINT>(std::strtol(t, nullptr, 10)); std::memcpy(value, &v, sizeof v); break; }
                    case SQL_C_SBIGINT: { SQLBIGINT v = std::strtoll(t, nullptr, 10); std::memcpy(value, &v, sizeof v); break; }
                    case SQL_C_DOUBLE: { double v = std::strtod(t, nullptr); std::memcpy(value, &v, sizeof v); break; }
                    case SQL_C_TYPE_DATE: {
                        SQL_DATE_STRUCT d{static_cast<SQLSMALLINT>(Digits(t, 4)), static_cast<SQLUSMALLINT>(Digits(t + 5, 2)),
                                          static_cast<SQLUSMALLINT>(Digits(t + 8, 2))};
                        std::memcpy(value, &d, sizeof d);
                        break;
                    }
                    case SQL_C_TYPE_TIMESTAMP: {
                        SQL_TIMESTAMP_STRUCT ts;
                        ParseTimestamp(t, ts);
                        std::memcpy(value, &ts, sizeof ts);
                        break;
                    }
                    default: std::snprintf(value, static_cast<size_t>(kWide[c].width), "%s", t); break;
                    }
                }
                AddWideValue(sum, c, value, ind);
            }
            sum.endRow();
            ++rows;
        } else if (st != PGRES_TUPLES_OK) {
            Fail(std::string("PQgetResult: ") + PQresultErrorMessage(res));
        }
        PQclear(res);
    }
    return rows;
}

// The scrolling lines' floor: a server-side SCROLL cursor inside a
// transaction, FETCH FORWARD for the rowsets, MOVE ABSOLUTE and FETCH in one
// round trip for each jump (Jumps::Relative: no pass, and the first rowset
// fetched again before each jump, as the ODBC line does).
long PqScroll(Pq &p, long rows, long jumps, unsigned seed, Checksum &sum, ScrollTimes &times,
              const char *orderBy = "id", Jumps how = Jumps::Absolute)
{
    using Clock = std::chrono::steady_clock;
    const std::string rowset = "FETCH FORWARD " + std::to_string(kScrollRowset) + " FROM scroll_cursor";
    auto fetch = [&](const std::string &sql, long first, long expected) {
        PGresult *res = PQexec(p.conn, sql.c_str());
        if (PQresultStatus(res) != PGRES_TUPLES_OK)
            Fail(sql + ": " + PQresultErrorMessage(res));
        const int n = PQntuples(res);
        if (n != expected)
            Fail(sql + ": " + std::to_string(n) + " rows instead of " + std::to_string(expected));
        for (int i = 0; i < n; ++i) {
            if (std::strtol(PQgetvalue(res, i, 0), nullptr, 10) != first + i)
                Fail(sql + ": row " + std::to_string(first + i) + " has id " + PQgetvalue(res, i, 0));
            PqRow(res, i, sum);
        }
        PQclear(res);
        return n;
    };
    auto start = Clock::now();
    p.exec("BEGIN");
    p.exec((std::string("DECLARE scroll_cursor SCROLL CURSOR FOR ") + kScrollSql + std::to_string(rows) +
            " ORDER BY " + orderBy)
               .c_str());
    times.execute = std::chrono::duration<double>(Clock::now() - start).count();

    start = Clock::now();
    long read = how == Jumps::Relative ? rows : 0;
    while (read < rows) {
        const long n = fetch(rowset, read + 1, std::min<long>(kScrollRowset, rows - read));
        read += n;
    }
    times.next = std::chrono::duration<double>(Clock::now() - start).count();

    std::mt19937 gen(seed);
    std::uniform_int_distribution<long> position(1, rows);
    start = Clock::now();
    for (long j = 0; j < jumps; ++j) {
        const long k = position(gen);
        if (how == Jumps::Relative)
            fetch("MOVE ABSOLUTE 0 IN scroll_cursor; " + rowset, 1, std::min<long>(kScrollRowset, rows));
        fetch("MOVE ABSOLUTE " + std::to_string(k - 1) + " IN scroll_cursor; " + rowset, k,
              std::min<long>(kScrollRowset, rows - k + 1));
    }
    times.absolute = std::chrono::duration<double>(Clock::now() - start).count();
    p.exec("COMMIT");
    return read;
}

struct Options {
    std::string client, conn, workload;
    long rows = 0;        // fetch: expected rows; insert and prepare: how many
    long tableRows = 0;   // prepare: keys run over 1..tableRows
    long jumps = 1000;    // scroll_*: SQL_FETCH_ABSOLUTE jumps
    unsigned seed = 27;   // scroll_*: seed of the jumps' positions
};

Options Parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view k = argv[i];
        const char *v = argv[i + 1];
        if (k == "--client")
            o.client = v;
        else if (k == "--conn")
            o.conn = v;
        else if (k == "--workload")
            o.workload = v;
        else if (k == "--rows")
            o.rows = std::atol(v);
        else if (k == "--table-rows")
            o.tableRows = std::atol(v);
        else if (k == "--jumps")
            o.jumps = std::atol(v);
        else if (k == "--seed")
            o.seed = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
        else if (k == "--limit") {
            const std::string limit = " WHERE id <= " + std::to_string(std::atol(v));
            gFetchSql += limit;
            gWideSql += limit;
        }
        else
            Fail("unknown option " + std::string(k));
    }
    if ((o.client != "odbc" && o.client != "libpq" && o.client != "libpq-whole") || o.workload.empty() ||
        o.rows <= 0)
        Fail("usage: vnxbench --client odbc|libpq|libpq-whole --conn STRING --workload NAME --rows N "
             "[--table-rows N] [--jumps N] [--seed N]");
    if (o.tableRows <= 0)
        o.tableRows = o.rows;
    return o;
}

// The measured part of a line: everything between the connect and the
// disconnect.  Kept out of line, so that bench/run can count the client's
// instructions of this call alone (callgrind --toggle-collect=*RunWorkload*).
[[gnu::noinline]] long RunWorkload(const Options &opt, Odbc *o, Pq *p, Checksum &sum, ScrollTimes &scroll)
{
    const std::string &w = opt.workload;
    if (o) {
        if (w == "fetch_bind1")
            return OdbcFetchBound(*o, 1, sum);
        if (w == "fetch_bind100")
            return OdbcFetchBound(*o, 100, sum);
        if (w == "fetch_getdata")
            return OdbcFetchGetData(*o, sum);
        if (w == "fetch_wide_bind100")
            return OdbcWideBound(*o, sum);
        if (w == "fetch_wide_getdata")
            return OdbcWideGetData(*o, sum);
        if (w == "insert")
            return OdbcInsert(*o, opt.rows, sum);
        if (w == "prepare")
            return OdbcPrepare(*o, opt.rows, opt.tableRows, sum);
        if (w == "point_prep")
            return OdbcPointPrep(*o, opt.rows, opt.tableRows, sum);
        if (w == "point_direct")
            return OdbcPointDirect(*o, opt.rows, opt.tableRows, sum);
        if (w == "ins_single")
            return OdbcInsertSingle(*o, opt.rows, sum);
        if (w == "upd_commit" || w == "txn_several")
            return OdbcTransactions(*o, opt.rows, opt.tableRows, w == "txn_several", sum);
        if (w == "scroll_static")
            return OdbcScroll(*o, SQL_CURSOR_STATIC, opt.rows, opt.jumps, opt.seed, sum, scroll);
        if (w == "scroll_keyset")
            return OdbcScroll(*o, SQL_CURSOR_KEYSET_DRIVEN, opt.rows, opt.jumps, opt.seed, sum, scroll);
        if (w == "scroll_dynamic")
            return OdbcScroll(*o, SQL_CURSOR_DYNAMIC, opt.rows, opt.jumps, opt.seed, sum, scroll);
        if (w == "scroll_dynamic_nullable")
            return OdbcScroll(*o, SQL_CURSOR_DYNAMIC, opt.rows, opt.jumps, opt.seed, sum, scroll, "v");
        if (w == "scroll_dynamic_jumps")
            return OdbcScroll(*o, SQL_CURSOR_DYNAMIC, opt.rows, opt.jumps, opt.seed, sum, scroll, "v",
                              Jumps::Relative);
        if (w == "scroll_static_long")
            return OdbcScrollLong(*o, opt.rows, opt.jumps, opt.seed, sum, scroll);
        Fail("unknown workload " + w);
    }
    // libpq has no row arrays or SQLGetData: its fetch is the same for the
    // fetch workloads of a table.  "libpq" streams in single-row mode, as a
    // streaming driver does; "libpq-whole" reads the whole result with
    // PQexec, whose release of a large result costs much more than the fetch
    // itself where the heap's trimming is slow.
    if (w.compare(0, 11, "fetch_wide_") == 0)
        return PqWide(*p, sum);
    if (w.compare(0, 6, "fetch_") == 0)
        return opt.client == "libpq-whole" ? PqFetch(*p, sum) : PqFetchSingleRow(*p, sum);
    if (w == "scroll_static_long")
        Unavailable("a line of this tree's drivers only");
    if (w == "scroll_dynamic_jumps")
        return PqScroll(*p, opt.rows, opt.jumps, opt.seed, sum, scroll, "v", Jumps::Relative);
    if (w.compare(0, 7, "scroll_") == 0)
        return PqScroll(*p, opt.rows, opt.jumps, opt.seed, sum, scroll);
    if (w == "insert")
        return PqInsert(*p, opt.rows, sum);
    if (w == "prepare")
        return PqPrepare(*p, opt.rows, opt.tableRows, sum);
    if (w == "point_prep")
        return PqPointPrep(*p, opt.rows, opt.tableRows, sum);
    if (w == "point_direct")
        return PqPointDirect(*p, opt.rows, opt.tableRows, sum);
    if (w == "ins_single")
        return PqInsertSingle(*p, opt.rows, sum);
    if (w == "upd_commit" || w == "txn_several")
        return PqTransactions(*p, opt.rows, opt.tableRows, w == "txn_several", sum);
    Fail("unknown workload " + w);
}

}  // namespace

int main(int argc, char **argv)
{
    const Options opt = Parse(argc, argv);
    Checksum sum;
    long rows = 0;
    ScrollTimes scroll;
    using Clock = std::chrono::steady_clock;
    Clock::time_point start;
    if (opt.client == "odbc") {
        Odbc o;
        o.connect(opt.conn);
        start = Clock::now();
        rows = RunWorkload(opt, &o, nullptr, sum, scroll);
    } else {
        Pq p;
        p.connect(opt.conn);
        start = Clock::now();
        rows = RunWorkload(opt, nullptr, &p, sum, scroll);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (rows != opt.rows)
        Fail(opt.workload + ": " + std::to_string(rows) + " rows instead of " + std::to_string(opt.rows));
    std::printf("RESULT %s %.3f %ld %ld %llu", opt.workload.c_str(), seconds, PeakKb(), rows, sum.sum);
    if (opt.workload.compare(0, 7, "scroll_") == 0) {
        std::printf(" %.3f %.3f %.3f %.2f/%.2f/%.2f", scroll.execute, scroll.next, scroll.absolute, scroll.band[0],
                    scroll.band[1], scroll.band[2]);
        if (scroll.roundTrips >= 0)
            std::printf(" %.2f", scroll.roundTrips);
        else
            std::printf(" -");
    }
    std::printf("\n");
    return 0;
}
