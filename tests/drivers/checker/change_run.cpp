// The change runner: a change case's steps through the Driver Manager, the
// other session's through libpq, each step's answer and then the table
// compared with the model.
#include "drivers/checker/cells.h"
#include "drivers/checker/change_cells.h"
#include "drivers/checker/change_model.h"
#include "drivers/checker/changes.h"

#include "harness/dm_session.h"
#include "harness/odbc_config.h"
#include "harness/server_env.h"
#include "harness/text_codec.h"

#include <libpq-fe.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

namespace chk {

namespace {

// Plays one change case against a live server and stops at the first point where driver and model
// disagree. Setup builds the table with its triggers, Go opens and binds the cursor, and each step
// then goes to the driver or a libpq session and to ChangeModel, which judges the answer. After a
// step that reaches the server, the table is read back through libpq and compared too, unless a
// row is still held. HeldRow keeps another session's transaction open on its own thread so that a
// driver call can block on it and be let go. Cleanup runs from the destructor, so early returns
// drop the tables as well.
constexpr const char *kCursorName = "chkcur";

// The data sources whose sessions keep row versions.
std::string RowVersionDsn(bool unicode)
{
    // The initializer of a function-local static runs once per process, so both data sources are
    // registered on the first call, whichever of the two was asked for, and later calls only pick
    // a name.
    static bool done = [] {
        auto &config = vnxtest::OdbcConfig::instance();
        const char *user = std::getenv("PGUSER");
        for (bool w : {true, false}) {
            vnxtest::DataSource ds{w ? "chk_rowver_w" : "chk_rowver_a", w ? vnxtest::kUnicodeDriverName : vnxtest::kAnsiDriverName,
                                   {{"IngServer", vnxtest::OdbcConfig::testDatabase()}, {"DynCursSensitivity", "HIGH"}}};
            // The user is written into the data source only when PGUSER is set and not empty;
            // otherwise the entry has no UID at all.
            if (user && *user)
                ds.values["UID"] = user;
            config.addDataSource(ds);
        }
        return true;
    }();
    (void)done;
    return unicode ? "chk_rowver_w" : "chk_rowver_a";
}

// The other session, and the reader of the table.
class Pg {
public:
    // A failed connection is not reported here. ok() tells it, and Setup checks the three sessions
    // before it uses them.
    Pg() : conn_(OpenOracleSession()) {}
    ~Pg()
    {
        if (conn_)
            PQfinish(conn_);
    }
    // The object owns its connection and closes it in the destructor; a copy would call PQfinish
    // on the same connection a second time.
    Pg(const Pg &) = delete;
    Pg &operator=(const Pg &) = delete;
    bool ok() const { return conn_ != nullptr; }
    PGconn *conn() const { return conn_; }

    struct Result {
        bool ok = false;
        std::string error;
        long affected = 0;
        std::vector<std::vector<Value>> rows;
    };
    // Runs one text through PQexec and copies the whole answer into plain values, so nothing of
    // the PGresult outlives the call. A failure comes back as ok false with the server's message,
    // without its trailing newlines, and does not throw.
    Result Run(const std::string &sql) const
    {
        Result out;
        if (!conn_) {
            out.error = "no connection";
            return out;
        }
        PGresult *r = PQexec(conn_, sql.c_str());
        const ExecStatusType st = PQresultStatus(r);
        out.ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
        if (!out.ok) {
            out.error = PQresultErrorMessage(r);
            while (!out.error.empty() && out.error.back() == '\n')
                out.error.pop_back();
        }
        // PQcmdTuples gives an empty string for commands that have no row count, such as BEGIN or
        // CREATE TABLE, and atol turns that into 0.
        out.affected = std::atol(PQcmdTuples(r));
        for (int i = 0; i < PQntuples(r); ++i) {
            std::vector<Value> row;
            // PQgetvalue returns an empty string for NULL as well as for an empty text, so
            // PQgetisnull has to decide first which of the two the cell is.
            for (int j = 0; j < PQnfields(r); ++j)
                row.push_back(PQgetisnull(r, i, j) ? Value{true, false, ""} : Value{false, false, PQgetvalue(r, i, j)});
            out.rows.push_back(std::move(row));
        }
        // Frees the result only after error text, count and cells were copied, since the pointers
        // libpq returned point into it.
        PQclear(r);
        return out;
    }

private:
    PGconn *conn_ = nullptr;
};

// The other session's held row: committed as soon as a session waits for
// it, or when told.
class HeldRow {
public:
    // Keeps a reference to the holder's session. Between Start and Release the watching thread
    // uses that connection, so no other thread may run a statement on it in that time.
    explicit HeldRow(const Pg &pg) : pg_(pg) {}
    // Joins the thread on early returns too; destroying a std::thread that is still joinable ends
    // the process.
    ~HeldRow() { Release(); }
    // `keep`: the row stays held after a session waits for it, until
    // Release.
    void Start(bool keep = false)
    {
        // The flags are reset before the thread starts, because the thread reads them at once.
        // keep_ can be a plain bool for that reason: it is set before the thread exists and not
        // changed while it runs.
        stop_ = false;
        waited_ = false;
        keep_ = keep;
        thread_ = std::thread([this] { Watch(); });
    }
    // Commits (if not yet) and tells whether a session waited for the row.
    bool Release()
    {
        // Nothing was started, or an earlier Release has joined the thread already. The answer
        // about waiting is therefore given once per Start; a second call returns false.
        if (!thread_.joinable())
            return false;
        stop_ = true;
        thread_.join();
        return waited_;
    }

private:
    void Watch()
    {
        // The hold ends after 30 seconds even if nobody releases it, so that a driver call blocked
        // on the row gets it in the end.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            // The query runs in the session that holds the row, so pg_backend_pid() is the holder
            // itself. A row comes back when some lock request is not granted and the holder is
            // among the sessions blocking it.
            const Pg::Result r =
                pg_.Run("SELECT 1 FROM pg_locks WHERE NOT granted AND pg_backend_pid() = ANY(pg_blocking_pids(pid))");
            if (!r.rows.empty()) {
                waited_ = true;
                // Leaving the loop leads to the COMMIT below, which lets the blocked driver call
                // on the main thread go on. With keep_ the loop goes on instead, and the waiter
                // stays blocked until Release, the deadline or a timeout of its own.
                if (!keep_)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Reached on each way out of the loop: a waiter seen, Release called, or the deadline
        // passed. The connection is out of its transaction once the thread has been joined.
        pg_.Run("COMMIT");
    }
    const Pg &pg_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> waited_{false};
    bool keep_ = false;
};

const char *OrientationName(int o)
{
    switch (o) {
    case SQL_FETCH_NEXT: return "NEXT";
    case SQL_FETCH_FIRST: return "FIRST";
    case SQL_FETCH_LAST: return "LAST";
    case SQL_FETCH_PRIOR: return "PRIOR";
    case SQL_FETCH_ABSOLUTE: return "ABSOLUTE";
    case SQL_FETCH_RELATIVE: return "RELATIVE";
    case SQL_FETCH_BOOKMARK: return "BOOKMARK";
    default: return "?";
    }
}

const char *OperationName(int op)
{
    // The position in the list is the ODBC operation code, from SQL_POSITION 0 to
    // SQL_FETCH_BY_BOOKMARK 7, so the order of the names must not change. SQLSetPos and
    // SQLBulkOperations share this one numbering.
    static const char *const names[] = {"POSITION", "REFRESH", "UPDATE", "DELETE", "ADD", "UPDATE_BY_BOOKMARK",
                                        "DELETE_BY_BOOKMARK", "FETCH_BY_BOOKMARK"};
    return op >= 0 && op <= 7 ? names[op] : "?";
}

// Whether a C type's values have a length of their own (text, bytes).
bool Sized(SQLSMALLINT c) { return c == SQL_C_CHAR || c == SQL_C_WCHAR || c == SQL_C_BINARY; }

class ChangeRun {
public:
    ChangeRun(const ChangeCase &c, bool unicode, std::string *trace)
        : c_(c), unicode_(unicode), trace_(trace), session_(unicode)
    {
        // The suffix keeps the objects of different runs apart in one database, across threads by
        // the atomic counter and across processes by the pid. The third run of process 4711
        // through the Unicode driver gets 4711_3wc.
        static std::atomic<int> counter{0};
        suffix_ = std::to_string(getpid()) + "_" + std::to_string(++counter) + (unicode ? "w" : "a") + "c";
    }
    ~ChangeRun() { Cleanup(); }
    // Meant to be called once per object: Setup and Go append to the column lists and do not clear
    // them first.
    Difference Go();

private:
    // A text that starts with kUnpredictable is not reported as a disagreement of the driver: the
    // third member becomes true, as in Broken, and the first character of the text is dropped. The
    // marker counts only at the very beginning, so nothing may be put in front of it.
    Difference Fail(int step, const std::string &text) const
    {
        if (text.rfind(kUnpredictable, 0) == 0)
            return Difference{step, text.substr(1), true};
        return Difference{step, text, false};
    }
    // For trouble outside the comparison itself, such as a failed setup or a table that cannot be
    // read.
    Difference Broken(int step, const std::string &text) const { return Difference{step, text, true}; }
    void Log(const std::string &line) const
    {
        if (trace_)
            *trace_ += line + "\n";
    }
    // Puts this run's suffix to the names the statements write with an @, such as @t1 or @log.
    // Statements that name the run's objects have to pass through it.
    std::string Name(const std::string &n) const { return Named(n, suffix_); }
    std::string Diag(SQLHSTMT s) const { return vnxtest::DmDiag(unicode_, SQL_HANDLE_STMT, s); }
    std::string Setup();
    // The columns an INSERT of a row literal gives: all but the one the
    // server computes.
    std::string Given() const
    {
        std::string names;
        for (const std::string &n : columnNames_)
            if (n != "cx")
                names += (names.empty() ? "" : ", ") + ChangeIdent(n);
        return names;
    }
    void Cleanup();
    std::string ReadTable(std::map<long, TRow> &rows, long &logged) const;
    Value Cast(const std::string &literal, int column);
    Value PoolValue(int item, const std::string &pick);
    Seen Observe(SQLHSTMT on, SQLRETURN rc, bool rowCount);
    SQLRETURN Supply(SQLHSTMT s, SQLRETURN rc, std::string *problem);
    void SettleBuffers();
    void IgnoreH(bool ignore);
    // The text a fetch delivered into each cell the model keeps it for
    // (ChangeModel's lossy cells): an application that puts the same value
    // again puts that text.
    void Remember(const ChangeModel &model);
    // Keyed by slot and item. Remember fills it after a step, and a later Write step takes the
    // text from it when it puts the same value back.
    std::map<std::pair<int, int>, std::string> delivered_;
    std::string RowsText(const Seen &got, int count) const;

    // Only a reference is kept, so the case has to outlive the run.
    const ChangeCase &c_;
    bool unicode_;
    std::string *trace_;
    std::string suffix_;
    vnxtest::DmSession session_;
    // Three libpq sessions with separate duties. This one creates, casts and reads, and sees only
    // committed rows; other_ makes changes that commit at once; holder_ keeps a transaction open
    // while a thread polls on it.
    Pg oracle_;
    Pg other_;
    Pg holder_;
    std::vector<std::string> columnNames_;
    std::vector<std::string> columnTypes_;  // as the server names them
    // For each item of the select list, the index of its column in columnNames_. Index 0 is h.
    std::vector<int> itemColumn_;
    std::vector<ChangeColumn> columns_;
    ChangeBuffers buffers_;
    std::vector<Form> forms_;
    std::vector<int> sqlTypes_;
    std::vector<SQLULEN> sizes_;
    std::vector<SQLSMALLINT> digits_;
    std::vector<SQLUSMALLINT> statuses_;
    std::vector<SQLUSMALLINT> operations_;
    std::vector<unsigned char> fetchBookmark_;
    // The length words of the h cells while an update runs; empty at other times. See IgnoreH.
    std::vector<SQLLEN> hSaved_;
    SQLULEN fetched_ = 0;
    // The largest rowset the case will use, not the current one. Buffers, statuses and operations
    // have this many entries from the start.
    int slots_ = 1;
    // Answers of Cast by column and literal, failed casts included, so a repeated literal costs no
    // further round trip.
    std::map<std::string, Value> casts_;
    // Points at the model that lives in Go, so that Supply can look up the value and the piece
    // count of a cell.
    ChangeModel *model_ = nullptr;
    bool cleaned_ = false;
};

// Returns an empty string when the table is ready and the failing step with its error otherwise.
// The order matters: the triggers exist before the rows go in, so their effect on inserts reaches
// the starting rows too, and the column types are read last from the finished table.
std::string ChangeRun::Setup()
{
    if (!oracle_.ok() || !other_.ok() || !holder_.ok())
        return "no libpq connection to the server";
    const std::string dsn = c_.cursor.rowVersions ? RowVersionDsn(unicode_) : "";
    if (session_.Open(dsn) != SQL_SUCCESS)
        return "driver: no connection: " + session_.Diag(SQL_HANDLE_DBC, session_.dbc);
    // The table of row versions is the administrator's, made when missing
    // and never dropped.
    static const bool versions = [this] {
        // Run once per process because the result is kept in a static. A failure is kept as well,
        // and later runs then stop with the same message.
        return SQL_SUCCEEDED(session_.Exec("CREATE TABLE IF NOT EXISTS ruzuvu (hconn varchar(32) not null, "
                                           "hcurs varchar(8) not null, keyver char(32) not null, rowver char(32) not null)"));
    }();
    // This statement handle becomes the case's cursor in Go, so it is closed before anything is
    // set on it.
    SQLFreeStmt(session_.stmt, SQL_CLOSE);
    if (!versions)
        return "the table of row versions could not be made";
    const ChangeTable &t = c_.table;
    columnNames_ = ChangeColumns(t);
    std::string ddl = "CREATE TABLE " + Name("@t1") + " (";
    std::vector<std::string> lateDefaults;
    for (std::size_t i = 0; i < columnNames_.size(); ++i) {
        // The last columns of the table are the typed ones. With 6 columns and 2 types, column 4
        // has k 0 and column 5 has k 1. For earlier columns the unsigned subtraction wraps around,
        // so k may be used only together with typed.
        const bool typed = i >= columnNames_.size() - t.types.size();
        const std::size_t k = i - (columnNames_.size() - t.types.size());
        // Indexed by the case's computed setting: two kinds of identity column and a stored
        // expression. With the last one, a row of rid 10 and h 3 has 23 in cx.
        static const char *const kComputed[] = {"", "integer GENERATED ALWAYS AS IDENTITY (START WITH 500)",
                                                "integer GENERATED BY DEFAULT AS IDENTITY (START WITH 500)",
                                                "integer GENERATED ALWAYS AS (rid * 2 + h) STORED"};
        ddl += (i ? ", " : "") + ChangeIdent(columnNames_[i]) + " " +
               (typed ? t.types[k] : columnNames_[i] == "cx" ? std::string(kComputed[t.computed & 3]) : std::string("integer NOT NULL"));
        if (typed && k < t.defaults.size() && !t.defaults[k].empty()) {
            // Text past ASCII in a statement of the driver means what the
            // application's narrow character set makes of it (in the C
            // locale, Windows-1252: each byte of the UTF-8 literal a
            // character of its own); the default the case means is set
            // through libpq.
            const bool ascii = std::all_of(t.defaults[k].begin(), t.defaults[k].end(),
                                           [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
            if (t.viaDriver && !ascii)
                lateDefaults.push_back("ALTER TABLE " + Name("@t1") + " ALTER COLUMN " + ChangeIdent(columnNames_[i]) +
                                       " SET DEFAULT " + t.defaults[k]);
            else
                ddl += " DEFAULT " + t.defaults[k];
        }
    }
    // Gives the case rows that the server refuses: h 1003 with rid 10 fails because 10 % 7 is 3,
    // while the same h with rid 11 passes.
    if (t.check)
        ddl += ", CHECK (h < 1000 OR rid % 7 <> 3)";
    // Any value of key other than 0 and 1 leaves the table without a primary key.
    if (t.key == 0)
        ddl += ", PRIMARY KEY (rid)";
    else if (t.key == 1)
        ddl += ", PRIMARY KEY (g, rid)";
    ddl += ")";
    if (t.viaDriver) {
        // A handle of its own, so that the DDL leaves no trace on the statement that will carry
        // the cursor.
        SQLHSTMT h = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, session_.dbc, &h);
        const SQLRETURN rc = session_.Exec(h, ddl);
        // The diagnostics belong to the handle and must be read before it is freed. An empty text
        // stands for success in the check below.
        const std::string diag = SQL_SUCCEEDED(rc) ? "" : Diag(h);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        if (!diag.empty())
            return "setup through the driver: " + ddl + ": " + diag;
    } else if (const Pg::Result r = oracle_.Run(ddl); !r.ok) {
        return "setup: " + ddl + ": " + r.error;
    }
    // These change columns of a table that has to exist already, and run before the first row is
    // inserted so that the defaults hold from the start.
    for (const std::string &sql : lateDefaults)
        if (const Pg::Result r = oracle_.Run(sql); !r.ok)
            return "setup: " + sql + ": " + r.error;
    // The log gets one row with the old h each time the trigger fires for an updated row. Its row
    // count is what ReadTable returns as logged, and it shows the model updates that left the
    // values of the table unchanged.
    const std::vector<std::string> more = {
        "CREATE TABLE @log (h integer)",
        "CREATE FUNCTION @fn() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN INSERT INTO @log VALUES (OLD.h); "
        "RETURN NEW; END$$",
        "CREATE TRIGGER @tg BEFORE UPDATE ON @t1 FOR EACH ROW EXECUTE FUNCTION @fn()",
    };
    // The trigger of the server's own effects, which fires before the log's.
    std::vector<std::string> effects = more;
    if (t.skip || t.alter >= 0 || t.rekey) {
        std::string body;
        // A BEFORE trigger that returns NULL makes the server pass over the row without an error.
        // An update of h 8 (8 % 5 is 3) changes nothing, and since the triggers after it do not
        // fire either, the log gets no row.
        if (t.skip)
            body += "IF TG_OP = 'UPDATE' AND OLD.h % 5 = 3 THEN RETURN NULL; END IF; ";
        // Acts on inserts as well as updates: a row written with h 4 (4 % 3 is 1) is stored with
        // NULL in this column, whatever value was given.
        if (t.alter >= 0)
            body += "IF NEW.h % 3 = 1 THEN NEW." + ChangeIdent(columnNames_[columnNames_.size() - t.types.size() + static_cast<std::size_t>(t.alter)]) +
                    " := NULL; END IF; ";
        // Moves a row to a key the application did not ask for. If h is 6 and an update changes
        // rid from 1 to 9, the row ends up with rid 100009. An update that leaves rid alone is not
        // touched.
        if (t.rekey)
            body += "IF TG_OP = 'UPDATE' AND NEW.h % 4 = 2 AND NEW.rid <> OLD.rid THEN NEW.rid := NEW.rid + 100000; END IF; ";
        effects.push_back("CREATE FUNCTION @fx() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN " + body + "RETURN NEW; END$$");
        effects.push_back("CREATE TRIGGER @fx BEFORE INSERT OR UPDATE ON @t1 FOR EACH ROW EXECUTE FUNCTION @fx()");
    }
    for (const std::string &sql : effects)
        if (const Pg::Result r = oracle_.Run(Name(sql)); !r.ok)
            return "setup: " + sql + ": " + r.error;
    for (const std::string &row : t.rows)
        if (const Pg::Result r = oracle_.Run("INSERT INTO " + Name("@t1") + " (" + Given() + ") VALUES " + row); !r.ok)
            return "setup: " + row + ": " + r.error;
    // format_type with the modifier gives the full declaration, such as numeric(10,2). Cast needs
    // it to round and pad as the column does, and Go looks for its parenthesis to tell whether a
    // scale was declared.
    const Pg::Result types = oracle_.Run("SELECT a.attname, format_type(a.atttypid, a.atttypmod) FROM pg_attribute a "
                                         "WHERE a.attrelid = '" + Name("@t1") + "'::regclass AND a.attnum > 0 AND NOT a.attisdropped");
    for (const std::string &n : columnNames_) {
        std::string type;
        for (const auto &row : types.rows)
            if (row[0].text == n)
                type = row[1].text;
        if (type.empty())
            return "setup: no type for column " + n;
        columnTypes_.push_back(type);
    }
    // Other steps run on the same thread as the driver's calls. If the cursor holds a lock on the
    // row, waiting for it would block that thread for good, so the statement fails after 100 ms
    // and the model is given the error.
    other_.Run("SET lock_timeout = '100ms'");
    return "";
}

void ChangeRun::Cleanup()
{
    // Makes a second call do nothing.
    if (cleaned_)
        return;
    cleaned_ = true;
    // An open transaction of the holder still has its locks on the table, and the DROP through
    // oracle_ would wait for them.
    if (holder_.ok() && PQtransactionStatus(holder_.conn()) != PQTRANS_IDLE)
        holder_.Run("ROLLBACK");
    // Closed before the DROPs for the same reason: the driver's session may be inside a
    // transaction that has read or changed the table.
    session_.Close();
    oracle_.Run("DROP TABLE IF EXISTS " + Name("@t1") + " CASCADE");
    oracle_.Run("DROP TABLE IF EXISTS " + Name("@log"));
    // The functions go after the table, since the server refuses to drop a function while a
    // trigger still uses it, and the triggers disappear with the table.
    oracle_.Run("DROP FUNCTION IF EXISTS " + Name("@fn") + "()");
    oracle_.Run("DROP FUNCTION IF EXISTS " + Name("@fx") + "()");
}

// Reads the committed state of the table into a map by h, with the cells of each row in the order
// of columnNames_, and counts the log. Returns an empty string on success. Changes that a session
// has not committed are not in it.
std::string ChangeRun::ReadTable(std::map<long, TRow> &rows, long &logged) const
{
    std::string names;
    for (std::size_t i = 0; i < columnNames_.size(); ++i)
        names += (i ? ", " : "") + ChangeIdent(columnNames_[i]);
    const Pg::Result r = oracle_.Run("SELECT " + names + " FROM " + Name("@t1"));
    if (!r.ok)
        return "reading the table: " + r.error;
    rows.clear();
    for (const auto &row : r.rows) {
        const long h = std::strtol(row[0].text.c_str(), nullptr, 10);
        // h is how the model names a row. Two rows with one h could not be told apart, so the run
        // stops here rather than compare the wrong one.
        if (rows.count(h))
            return "the table holds two rows h=" + std::to_string(h);
        rows[h] = row;
    }
    const Pg::Result n = oracle_.Run("SELECT count(*) FROM " + Name("@log"));
    if (!n.ok || n.rows.empty())
        return "reading the log: " + n.error;
    logged = std::strtol(n.rows[0][0].text.c_str(), nullptr, 10);
    return "";
}

// Lets the server turn a literal into the text it would store in that column, so the model needs
// no conversion rules of its own. SQL NULL gives a null value; a failed cast gives a value whose
// second member is true and whose text is the error.
Value ChangeRun::Cast(const std::string &literal, int column)
{
    // The column is part of the key because one literal can give different texts under different
    // column types.
    const std::string key = std::to_string(column) + ":" + literal;
    if (const auto it = casts_.find(key); it != casts_.end())
        return it->second;
    const Pg::Result r = oracle_.Run("SELECT CAST((" + literal + ") AS " + columnTypes_[static_cast<std::size_t>(column)] + ")");
    Value v{true, false, ""};
    if (r.ok && !r.rows.empty())
        v = r.rows[0][0];
    else
        v = Value{false, true, "cast failed: " + r.error};
    casts_[key] = v;
    return v;
}

// "#n": the n-th value (modulo) of the pool of the item's column type, as
// the application holds it.
Value ChangeRun::PoolValue(int item, const std::string &pick)
{
    const int column = itemColumn_[static_cast<std::size_t>(item)];
    const Form &form = forms_[static_cast<std::size_t>(item)];
    // Without the leading # the pick is taken as the value itself.
    if (pick.empty() || pick[0] != '#')
        return Value{false, false, pick};
    // Columns before this index have no entry in the case's types, so a pick with # needs an item
    // of a typed column.
    const int typedFrom = static_cast<int>(columnNames_.size() - c_.table.types.size());
    const std::string &type = c_.table.types[static_cast<std::size_t>(column - typedFrom)];
    const TypeDef *def = nullptr;
    // Takes the first definition that matches, the common types before those only changes use. The
    // name compared is the one the table was created with, which differs between the driver and
    // libpq.
    for (const auto *list : {&Types(), &ChangeOnlyTypes()})
        for (const TypeDef &t : *list)
            if (!def && type == (c_.table.viaDriver ? t.driver : t.libpq))
                def = &t;
    if (!def)
        return Value{true, false, ""};
    // The number wraps around the pool: with 5 values, #7 picks index 2.
    const std::string &literal = def->pool[static_cast<std::size_t>(std::atoi(pick.c_str() + 1)) % def->pool.size()];
    const Value raw = Cast(literal, column);
    if (raw.null)
        return raw;
    return CanonOracle(form.family, raw.text, !unicode_, form.padTo);
}

// Collects what the application can see after a call: return code, SQLSTATEs, statuses, cells,
// bookmarks and, if asked, the row count. It must run before anything changes the length words or
// makes another call on the handle.
Seen ChangeRun::Observe(SQLHSTMT on, SQLRETURN rc, bool rowCount)
{
    Seen got;
    got.rc = rc;
    // Read first, because a further ODBC call on the same handle, such as SQLRowCount below,
    // discards the diagnostics of the call being observed.
    got.states = AllStates(unicode_, SQL_HANDLE_STMT, on);
    got.rowsFetched = static_cast<long>(fetched_);
    // Goes over all bound slots, not just the current rowset, so the slots a smaller rowset should
    // leave alone are seen as well.
    for (int i = 0; i < slots_; ++i) {
        got.statuses.push_back(statuses_[static_cast<std::size_t>(i)]);
        Row row;
        std::vector<bool> cut;
        for (const ChangeColumn &b : columns_) {
            // A value cut to its buffer: what the buffer holds before its terminator.
            const SQLLEN length = *buffers_.Length(b, i);
            // The bytes left for text after the terminator: a narrow buffer of 8 holds 7, a wide
            // one of 16 holds 14, which is 7 UTF-16 units. A reported length above this, or
            // SQL_NO_TOTAL, means that the value was cut.
            const long room = b.width - (b.asType == SQL_C_WCHAR ? 2 : 1);
            cut.push_back(b.family == Family::Text && (b.asType == SQL_C_CHAR || b.asType == SQL_C_WCHAR) &&
                          (length == SQL_NO_TOTAL || length > room));
            row.push_back(ReadChangeCell(b, buffers_.Value(b, i), cut.back() ? room : length, unicode_));
        }
        got.rows.push_back(row);
        got.truncated.push_back(cut);
        if (c_.cursor.bookmarks) {
            const SQLLEN n = *buffers_.BookmarkLength(i);
            const auto *p = buffers_.Bookmark(i);
            // A length outside 1 to 16 is not used as a size; the full 16 bytes are taken instead,
            // so the copy stays inside a bookmark's buffer.
            got.bookmarks.emplace_back(reinterpret_cast<const char *>(p), n > 0 && n <= 16 ? static_cast<std::size_t>(n) : 16u);
        }
    }
    if (rowCount) {
        // If SQLRowCount fails, the row count in the answer keeps its initial value.
        SQLLEN n = -1;
        if (SQL_SUCCEEDED(SQLRowCount(on, &n)))
            got.rowCount = static_cast<long>(n);
    }
    return got;
}

// Answers the requests for values given at execution: each token is the
// bound buffer of a slot's cell, whose value goes in the pieces the model's
// cell says.
SQLRETURN ChangeRun::Supply(SQLHSTMT s, SQLRETURN rc, std::string *problem)
{
    // Each SQLParamData either names the next cell that needs a value or, when none is left,
    // carries out the statement and returns its result. That last result is what the caller gets.
    // An rc other than SQL_NEED_DATA passes straight through.
    while (rc == SQL_NEED_DATA) {
        SQLPOINTER token = nullptr;
        rc = SQLParamData(s, &token);
        if (rc != SQL_NEED_DATA)
            break;
        const auto *p = static_cast<unsigned char *>(token);
        int item = -1, slot = -1;
        // The token is the address of the bound buffer, so the cell is found by comparing
        // addresses over the items and slots.
        for (std::size_t j = 0; j < columns_.size() && item < 0; ++j)
            for (int k = 0; k < slots_ && item < 0; ++k)
                if (p == buffers_.Value(columns_[j], k)) {
                    item = static_cast<int>(j);
                    slot = k;
                }
        if (item < 0) {
            *problem = "SQLParamData gave a token that is no bound cell";
            // The statement is still waiting for data, and other calls on it would be refused;
            // cancelling ends that state before the error is returned.
            SQLCancel(s);
            return SQL_ERROR;
        }
        // The value comes from the model, not from the buffer, as Write puts nothing but the
        // length word there for a cell given at execution.
        const Cell &cell = model_->CellAt(slot, item);
        const ChangeColumn &b = columns_[static_cast<std::size_t>(item)];
        const std::string bytes = ChangeCellBytes(b, unicode_, cell.value.text);
        if (!Sized(b.asType)) {
            // The length of a fixed-size value is no part of it.
            SQLPutData(s, const_cast<char *>(bytes.data()), cell.pieces == 0 ? 0 : static_cast<SQLLEN>(bytes.size()));
            continue;
        }
        // Pieces that end on a character.
        const std::size_t unit = b.asType == SQL_C_WCHAR ? 2 : 1;
        const std::size_t pieces = static_cast<std::size_t>(std::max(1, cell.pieces));
        std::size_t from = 0;
        for (std::size_t k = 1; k <= pieces; ++k) {
            // Cuts at equal shares rounded down to a whole unit. Ten bytes of wide text in 3
            // pieces end at 2, 6 and 10. The loops below then move a cut back when it would split
            // a surrogate pair, or a multibyte UTF-8 character in narrow text.
            std::size_t to = k == pieces ? bytes.size() : bytes.size() * k / pieces / unit * unit;
            if (unit == 2)
                while (to > from && to < bytes.size() && (static_cast<unsigned char>(bytes[to + 1]) & 0xFC) == 0xDC)
                    to -= 2;
            else if (b.family == Family::Text && b.asType == SQL_C_CHAR)
                while (to > from && to < bytes.size() && (static_cast<unsigned char>(bytes[to]) & 0xC0) == 0x80)
                    --to;
            if (to < from)
                to = from;
            // An empty piece in the middle is left out, but the first and last are sent even when
            // empty. An empty value therefore still gets its SQLPutData call with length 0, which
            // is different from sending nothing.
            if (to == from && k != pieces && k != 1)
                continue;
            SQLPutData(s, const_cast<char *>(bytes.data() + from), static_cast<SQLLEN>(to - from));
            from = to;
        }
    }
    return rc;
}

// The cells the application leaves out of every change: columns whose
// values it cannot write exactly.
void ChangeRun::SettleBuffers()
{
    // Needed again after each fetch or refresh, because the driver then writes real lengths into
    // these cells and a later update would try to write them.
    for (const ChangeColumn &b : columns_)
        if (!b.writable)
            for (int k = 0; k < slots_; ++k)
                *buffers_.Length(b, k) = SQL_COLUMN_IGNORE;
}

void ChangeRun::Remember(const ChangeModel &model)
{
    for (std::size_t j = 0; j < columns_.size(); ++j) {
        const ChangeColumn &b = columns_[j];
        // The same condition as keepsDelivered in the model's setup; the two have to agree, or the
        // model would expect texts that are not kept here.
        if (!(b.family == Family::IntervalDS && b.asType == SQL_C_CHAR))
            continue;
        for (int k = 0; k < slots_ && k < static_cast<int>(statuses_.size()); ++k) {
            const Cell &cell = model.CellAt(k, static_cast<int>(j));
            const SQLLEN length = *buffers_.Length(b, k);
            // Keeps only whole texts of cells the application has not written: a NULL, a cut value
            // or a cell with a put of its own is passed over, since its buffer does not hold a
            // complete fetched text.
            if (!cell.lossy || length < 0 || length >= b.width || cell.put != Put::Ignore)
                continue;
            // The text is kept only if it reads back as the value the model has for the cell, so a
            // buffer with other content is not taken for it.
            if (ReadChangeCell(b, buffers_.Value(b, k), length, unicode_) == *cell.lossy)
                delivered_[{k, static_cast<int>(j)}] =
                    std::string(reinterpret_cast<const char *>(buffers_.Value(b, k)), static_cast<std::size_t>(length));
        }
    }
}

// An update never writes h, the model's name of the row.
void ChangeRun::IgnoreH(bool ignore)
{
    // Finds the item that shows column 0. The select list of a case must contain h, since the
    // index is used without a further check.
    const auto h = std::find(itemColumn_.begin(), itemColumn_.end(), 0) - itemColumn_.begin();
    const ChangeColumn &b = columns_[static_cast<std::size_t>(h)];
    if (ignore) {
        // The old length words are put aside so that the second call can restore them. Without
        // that, Observe would read h as ignored, and a later SQL_ADD would leave it out of the new
        // row.
        hSaved_.clear();
        for (int k = 0; k < slots_; ++k) {
            hSaved_.push_back(*buffers_.Length(b, k));
            *buffers_.Length(b, k) = SQL_COLUMN_IGNORE;
        }
    } else if (!hSaved_.empty()) {
        for (int k = 0; k < slots_; ++k)
            *buffers_.Length(b, k) = hSaved_[static_cast<std::size_t>(k)];
        hSaved_.clear();
    }
}

std::string ChangeRun::RowsText(const Seen &got, int count) const
{
    std::string s;
    for (int i = 0; i < count && i < static_cast<int>(got.rows.size()); ++i)
        s += "\n    " + std::to_string(got.statuses[static_cast<std::size_t>(i)]) + " " + Show(got.rows[static_cast<std::size_t>(i)]);
    return s;
}

// Works in three parts: open the cursor and check what was granted, describe and bind its columns,
// then play the steps. An empty Difference means that driver and model agreed throughout; a
// failure before the first step carries step -1.
Difference ChangeRun::Go()
{
    if (const std::string e = Setup(); !e.empty())
        return Broken(-1, e);
    const ChangeCursor &cur = c_.cursor;
    SQLHSTMT s = session_.stmt;
    // Set before the cursor opens, because the concurrency the driver grants depends on it.
    if (!cur.autocommit &&
        !SQL_SUCCEEDED(SQLSetConnectAttr(session_.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
        return Broken(-1, "autocommit off: " + session_.Diag(SQL_HANDLE_DBC, session_.dbc));
    // With a rowset of 3 and a later step to 5, five slots are bound at once. Changing the rowset
    // then needs just the attribute, and no pointer the driver holds becomes invalid.
    slots_ = cur.rowset;
    for (const ChangeStep &st : c_.steps)
        if (st.kind == ChangeStep::Rowset)
            slots_ = std::max(slots_, st.a);
    // Sized before their addresses are given to the driver. Resizing either vector later would
    // leave it writing to freed memory.
    statuses_.assign(static_cast<std::size_t>(slots_), 0xEEEE);
    operations_.assign(static_cast<std::size_t>(slots_), SQL_ROW_PROCEED);
    const auto attr = [&](SQLINTEGER a, SQLULEN v) { return SQLSetStmtAttr(s, a, reinterpret_cast<SQLPOINTER>(v), 0); };
    attr(SQL_ATTR_CURSOR_TYPE, static_cast<SQLULEN>(cur.type));
    if (cur.keysetSize > 0)
        attr(SQL_ATTR_KEYSET_SIZE, static_cast<SQLULEN>(cur.keysetSize));
    // A concurrency the driver substitutes at once is told here (01S02).
    SQLRETURN rc = attr(SQL_ATTR_CONCURRENCY, static_cast<SQLULEN>(cur.concurrency));
    // The warnings are collected over several calls, as the driver may report a substitution when
    // the attribute is set, at prepare or at execute, and the next call on the handle clears them.
    std::vector<std::string> states = AllStates(unicode_, SQL_HANDLE_STMT, s);
    if (rc != SQL_SUCCESS)
        Log("concurrency " + std::to_string(cur.concurrency) + ": rc " + std::to_string(rc) + " " + Joined(states));
    attr(SQL_ATTR_ROW_ARRAY_SIZE, static_cast<SQLULEN>(cur.rowset));
    if (cur.bookmarks)
        attr(SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE);
    SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, statuses_.data(), 0);
    SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0);
    // A name given by the application, so that Positioned steps can write WHERE CURRENT OF with
    // it. Each run has a session of its own, so one fixed name is enough.
    SQLSetCursorName(s, reinterpret_cast<SQLCHAR *>(const_cast<char *>(kCursorName)), SQL_NTS);

    // The cursor's statement.
    const std::vector<std::string> names = ChangeColumns(c_.table);
    // `SELECT t.*` and `SELECT *` name no column: the items are every
    // column in the table's order.
    std::string text = cur.star == 1 ? "SELECT t.*" : cur.star == 2 ? "SELECT *" : "SELECT ";
    // The items are recorded for the star forms too, where they add nothing to the text, because
    // the binding and the model need to know which column each result column shows.
    for (std::size_t i = 0; i < cur.items.size(); ++i) {
        if (!cur.star)
            text += (i ? ", " : "") + cur.items[i];
        const std::string column = ItemColumnName(cur.items[i]);
        itemColumn_.push_back(static_cast<int>(std::find(names.begin(), names.end(), column) - names.begin()));
    }
    text += " FROM " + Name("@t1") + " t ORDER BY t.rid" + (cur.descending ? " DESC" : "");
    // The ANSI driver takes the application's narrow text (a column's own
    // name in it).
    rc = session_.Prepare(s, unicode_ ? text : vnxtest::ToNarrow(text));
    {
        const std::vector<std::string> more = AllStates(unicode_, SQL_HANDLE_STMT, s);
        states.insert(states.end(), more.begin(), more.end());
    }
    if (SQL_SUCCEEDED(rc)) {
        rc = SQLExecute(s);
        const std::vector<std::string> more = AllStates(unicode_, SQL_HANDLE_STMT, s);
        states.insert(states.end(), more.begin(), more.end());
    }
    Log("open " + text + " (cursor " + std::to_string(cur.type) + ", keyset " + std::to_string(cur.keysetSize) +
        ", concurrency " + std::to_string(cur.concurrency) + (cur.autocommit ? ", autocommit" : "") + "): rc " +
        std::to_string(rc) + " " + Joined(states));
    if (!SQL_SUCCEEDED(rc))
        return Fail(-1, "the cursor's open failed: " + Diag(s));
    // The cursor and the concurrency granted.
    SQLULEN type = 0, concurrency = 0;
    // The attributes are asked for after the open, since the driver may have replaced the
    // concurrency by then.
    SQLGetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
    SQLGetStmtAttr(s, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr);
    int want = cur.concurrency;
    const bool versioned = cur.type == SQL_CURSOR_DYNAMIC && cur.rowVersions;
    // Row locks need a transaction that lasts, so under autocommit a lock cursor is expected to
    // compare instead: row versions for a dynamic cursor of the row version data source, values
    // otherwise. The next rule turns row versions into values for a cursor that cannot have them.
    if (want == SQL_CONCUR_LOCK && cur.autocommit)
        want = versioned ? SQL_CONCUR_ROWVER : SQL_CONCUR_VALUES;
    if (want == SQL_CONCUR_ROWVER && !versioned)
        want = SQL_CONCUR_VALUES;
    const bool told = std::find(states.begin(), states.end(), "01S02") != states.end();
    // Three things must hold: the cursor type is the one asked for, the concurrency is the
    // expected one, and 01S02 came exactly when the two concurrencies differ. A silent
    // substitution fails just like a needless warning.
    if (static_cast<int>(type) != cur.type || static_cast<int>(concurrency) != want || told != (want != cur.concurrency))
        return Fail(-1, "asked for cursor " + std::to_string(cur.type) + " with concurrency " + std::to_string(cur.concurrency) +
                            ", expected concurrency " + std::to_string(want) + (want != cur.concurrency ? " with 01S02" : "") +
                            ", got cursor " + std::to_string(type) + ", concurrency " + std::to_string(concurrency) +
                            " with " + Joined(states));
    // Each item in the C type the case draws for it.
    for (std::size_t j = 0; j < itemColumn_.size(); ++j) {
        SQLSMALLINT t = 0, d = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(SQLDescribeCol(s, static_cast<SQLUSMALLINT>(j + 1), nullptr, 0, nullptr, &t, &size, &d, &nullable)))
            return Fail(-1, "describing: " + Diag(s));
        sizes_.push_back(size);
        digits_.push_back(d);
        sqlTypes_.push_back(t);
        ChangeColumn col;
        col.family = FamilyOf(t, "");
        col.sqlType = t;
        col.size = size;
        col.digits = d;
        col.padTo = t == SQL_BINARY ? static_cast<long>(size) : 0;
        // A decimal column declared with a scale, such as numeric(10,2), is told apart from a
        // plain numeric by the parenthesis in the server's type name; the description through ODBC
        // gives a scale for both.
        col.exactScale = col.family == Family::Decimal &&
                         columnTypes_[static_cast<std::size_t>(itemColumn_[j])].find('(') != std::string::npos;
        forms_.push_back({col.family, col.padTo});
        const std::vector<SQLSMALLINT> kinds = ChangeCTypes(col, unicode_);
        // The last two digits choose the C type, wrapping around the list, and 100 or more asks
        // for a short buffer. With 4 kinds, 106 gives kind 2 and, for text, a buffer that holds 7
        // characters.
        const int pick = j < cur.cTypes.size() ? cur.cTypes[j] : 0;
        ChooseCType(col, kinds[static_cast<std::size_t>(pick % 100) % kinds.size()], unicode_);
        // A short text buffer (from 100): longer values are cut at the fetch.
        if (pick >= 100 && col.family == Family::Text && (col.asType == SQL_C_CHAR || col.asType == SQL_C_WCHAR))
            col.width = col.asType == SQL_C_WCHAR ? 16 : 8;
        // What the driver describes as read-only the application never writes.
        SQLLEN updatable = SQL_ATTR_WRITE;
        SQLColAttribute(s, static_cast<SQLUSMALLINT>(j + 1), SQL_DESC_UPDATABLE, nullptr, 0, nullptr, &updatable);
        if (updatable == SQL_ATTR_READONLY) {
            col.writable = false;
            Log("item " + std::to_string(j + 1) + " is described read-only");
        }
        columns_.push_back(col);
    }
    // Binds after the loop, when the width of each column is final.
    if (!buffers_.Bind(s, columns_, slots_, cur.rowWise, cur.bindOffset, cur.bookmarks))
        return Fail(-1, "binding: " + Diag(s));
    // Buffers no fetch filled yet write nothing.
    for (const ChangeColumn &b : columns_)
        for (int k = 0; k < slots_; ++k)
            *buffers_.Length(b, k) = SQL_COLUMN_IGNORE;
    ModelSetup ms;
    // The keyset size counts for a keyset-driven cursor only; for the other types the model is
    // given 0.
    ms.kind = KindOf(cur.type, cur.type == SQL_CURSOR_KEYSET_DRIVEN ? cur.keysetSize : 0);
    // The concurrency expected after substitution, since that is what decides how the driver
    // guards its updates.
    ms.concurrency = want;
    ms.autocommit = cur.autocommit;
    ms.descending = cur.descending;
    ms.bookmarks = cur.bookmarks;
    ms.key = c_.table.key;
    // A table made through the driver has its row identifier, by which the
    // cursor names its rows whatever its other keys.
    ms.rowIdentifier = c_.table.viaDriver;
    ms.columns = static_cast<int>(columnNames_.size());
    ms.itemColumn = itemColumn_;
    ms.forms = forms_;
    for (const ChangeColumn &b : columns_) {
        ms.writable.push_back(b.writable);
        ms.sized.push_back(Sized(b.asType));
        ms.keepsDelivered.push_back(b.family == Family::IntervalDS && b.asType == SQL_C_CHAR);
    }
    const int typedFrom = static_cast<int>(columnNames_.size() - c_.table.types.size());
    ms.skip = c_.table.skip;
    // Turned from an index among the types into one among the table's columns; -1 means that no
    // column is altered.
    ms.alter = c_.table.alter >= 0 ? typedFrom + c_.table.alter : -1;
    ms.rekey = c_.table.rekey;
    ms.computed = c_.table.computed;
    // Without a cx column, find stops at the end and the index equals the number of columns.
    ms.computedColumn = static_cast<int>(std::find(columnNames_.begin(), columnNames_.end(), "cx") - columnNames_.begin());
    ms.check = c_.table.check;
    ms.defaults.assign(columnNames_.size(), "");
    for (std::size_t k = 0; k < c_.table.defaults.size() && k < c_.table.types.size(); ++k)
        ms.defaults[static_cast<std::size_t>(typedFrom) + k] = c_.table.defaults[k];
    ms.narrow = !unicode_;
    ms.slots = slots_;
    ms.cast = [this](const std::string &literal, int column) { return Cast(literal, column); };
    // Tells the model whether a value and its terminator fit the bound buffer. A narrow buffer of
    // 8 takes 7 bytes and not 8. Types other than text count as fitting.
    ms.fits = [this](int item, const Value &v) {
        const ChangeColumn &b = columns_[static_cast<std::size_t>(item)];
        if (b.family != Family::Text || (b.asType != SQL_C_CHAR && b.asType != SQL_C_WCHAR))
            return true;
        const long unit = b.asType == SQL_C_WCHAR ? 2 : 1;
        return static_cast<long>(ChangeCellBytes(b, unicode_, v.text).size()) + unit <= b.width;
    };
    ChangeModel model(ms);
    model_ = &model;
    model.SetRowset(cur.rowset);
    std::map<long, TRow> table;
    long logged = 0;
    // The model starts from the rows as the server stored them, with defaults, computed columns
    // and trigger effects applied, and not from the literals of the case.
    if (const std::string e = ReadTable(table, logged); !e.empty())
        return Broken(-1, e);
    model.Load(table);
    model.Open();

    SQLHSTMT positioned = nullptr;
    // WHERE CURRENT OF needs a second statement, because the cursor has to stay open on its own.
    // The handles are freed when Go returns, before the destructor closes the session.
    SQLAllocHandle(SQL_HANDLE_STMT, session_.dbc, &positioned);
    struct FreeStmt {
        SQLHSTMT h;
        ~FreeStmt() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
    } freePositioned{positioned};
    // Declared after the handles, so on an early return it is destroyed first and the held row is
    // committed before they are freed.
    HeldRow held(holder_);
    bool holding = false;
    // The held row stays held while the next step runs with a query
    // timeout (ChangeStep::Hold, b 1).
    bool timing = false;
    // Other statements of the connection: transaction statements, and the
    // reader beside the cursor.
    SQLHSTMT other = nullptr, reader = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, session_.dbc, &other);
    SQLAllocHandle(SQL_HANDLE_STMT, session_.dbc, &reader);
    FreeStmt freeOther{other}, freeReader{reader};
    bool readerOpen = false;
    // The end of the connection's transaction closes the reader too.
    const auto readerEnds = [&] {
        readerOpen = false;
        SQLFreeStmt(reader, SQL_CLOSE);
    };

    for (std::size_t i = 0; i < c_.steps.size(); ++i) {
        const ChangeStep &st = c_.steps[i];
        const int n = static_cast<int>(i);
        std::string d;
        std::string line = std::to_string(n) + " ";
        // The other session's row held while this step runs.
        const int predicted = holding ? model.Waits(st) : 0;
        // The step the held row waits for runs with a query timeout, which
        // is withdrawn after it (setting the attribute clears the step's
        // diagnostics: once they were read).
        const bool timed = holding && timing && st.kind != ChangeStep::Write && st.kind != ChangeStep::Rowset;
        struct Timeout {
            SQLHSTMT s;
            bool on;
            ~Timeout()
            {
                if (on)
                    SQLSetStmtAttr(s, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(0), 0);
            }
        } timeout{s, timed};
        if (timed) {
            SQLSetStmtAttr(s, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
            timing = false;
        }
        bool waited = false;
        bool releasedNow = false;
        // Called right after the driver call that may block, or before a step that uses the other
        // sessions. It commits the held row, joins the thread and compares the wait with the
        // prediction. A second call in the same step does nothing.
        const auto released = [&] {
            if (!holding)
                return;
            holding = false;
            releasedNow = true;
            waited = held.Release();
            line += waited ? " [waited for the held row]" : "";
            if (predicted >= 0 && (predicted == 1) != waited)
                d = predicted ? "expected the step to wait for the row the other session held, it did not"
                              : "the step waited for the row the other session held";
        };
        switch (st.kind) {
        case ChangeStep::Rowset:
            // The buffers already have room for the largest rowset, so nothing is bound again. A
            // held row stays held over this step.
            model.SetRowset(st.a);
            if (SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(st.a)), 0) !=
                SQL_SUCCESS)
                return Fail(n, "SQL_ATTR_ROW_ARRAY_SIZE: " + Diag(s));
            Log(line + "rowset size " + std::to_string(st.a));
            break;
        case ChangeStep::Write: {
            // Cases are drawn without knowing which columns are writable, so a write that does not
            // apply here is skipped, and the model is not told of it either.
            if (st.b >= static_cast<int>(columns_.size()) || !columns_[static_cast<std::size_t>(st.b)].writable ||
                st.a >= slots_)
                continue;
            Cell cell;
            cell.put = static_cast<Put>(st.c);
            cell.pieces = static_cast<int>(st.offset);
            cell.value = cell.put == Put::Null ? Value{true, false, ""} : PoolValue(st.b, st.value);
            // The pool may itself yield NULL; the cell is then put as NULL, whatever kind of put
            // was drawn, except Ignore.
            if (cell.value.null && cell.put != Put::Ignore)
                cell.put = Put::Null;
            const ChangeColumn &b = columns_[static_cast<std::size_t>(st.b)];
            SQLLEN *length = buffers_.Length(b, st.a);
            // A value longer than its buffer the application gives at
            // execution.
            if (cell.put == Put::Value && Sized(b.asType) &&
                static_cast<long>(ChangeCellBytes(b, unicode_, cell.value.text).size()) + (b.asType == SQL_C_WCHAR ? 2 : 1) > b.width)
                cell.put = Put::AtExec;
            switch (cell.put) {
            case Put::Null: *length = SQL_NULL_DATA; break;
            case Put::Ignore: *length = SQL_COLUMN_IGNORE; break;
            case Put::AtExec: *length = SQL_LEN_DATA_AT_EXEC(0); break;
            case Put::Value:
            case Put::BadLength: {
                // The value a fetch delivered, put again: its very text.
                const auto kept = delivered_.find({st.a, st.b});
                const Cell &now = model.CellAt(st.a, st.b);
                // Used only when the model's lossy value for the cell equals the one now put. In
                // other cases the bytes are made afresh from the value.
                if (cell.put == Put::Value && kept != delivered_.end() && now.lossy && *now.lossy == cell.value) {
                    std::memset(buffers_.Value(b, st.a), 0, static_cast<std::size_t>(b.width));
                    std::memcpy(buffers_.Value(b, st.a), kept->second.data(), kept->second.size());
                    *length = static_cast<SQLLEN>(kept->second.size());
                    break;
                }
                const std::string bytes = ChangeCellBytes(b, unicode_, cell.value.text);
                const std::size_t room = static_cast<std::size_t>(b.width);
                // Cleared first, so nothing of a longer earlier value stays behind the new one.
                std::memset(buffers_.Value(b, st.a), 0, room);
                std::memcpy(buffers_.Value(b, st.a), bytes.data(), std::min(bytes.size(), room));
                *length = cell.put == Put::BadLength ? kBadLength : static_cast<SQLLEN>(bytes.size());
                break;
            }
            }
            model.Write(st.a, st.b, cell);
            Log(line + "slot " + std::to_string(st.a + 1) + " item " + std::to_string(st.b + 1) + " := " +
                (cell.put == Put::Ignore ? "IGNORE" : cell.value.null ? "NULL" : Show({cell.value})) +
                (cell.put == Put::BadLength ? " with length " + std::to_string(kBadLength) : "") +
                (cell.put == Put::AtExec ? " at execution in " + std::to_string(cell.pieces) : ""));
            continue;  // the table is not touched
        }
        case ChangeStep::Fetch: {
            if (st.a == SQL_FETCH_BOOKMARK) {
                // The model supplies the bookmark of the picked row. If it has none, the step is
                // skipped, but the held row is still released.
                const std::string b = cur.bookmarks ? model.Bookmark(st.c) : "";
                if (b.empty()) {
                    released();
                    continue;
                }
                fetchBookmark_.assign(b.begin(), b.end());
                // Padded with zeros to 16 bytes. The driver keeps the pointer, which is why the
                // bytes are in a member and not in a local.
                fetchBookmark_.resize(16, 0);
                SQLSetStmtAttr(s, SQL_ATTR_FETCH_BOOKMARK_PTR, fetchBookmark_.data(), 0);
            }
            // Reset so that a fetch which fails before setting the count does not show the count
            // of the one before.
            fetched_ = 0;
            rc = SQLFetchScroll(s, static_cast<SQLSMALLINT>(st.a), st.offset);
            released();
            Seen got = Observe(s, rc, false);
            // After Observe, which needs the lengths the driver wrote; this call overwrites those
            // of the read-only columns.
            SettleBuffers();
            // If the fetch had to wait, the held change was committed before it read the row, so
            // the model must take that in before it judges the rows.
            if (waited)
                model.HoldCommitted(true);
            line += std::string(OrientationName(st.a)) + " " + std::to_string(st.offset) + ": rc " + std::to_string(rc) + " " +
                    Joined(got.states) + " rows " + std::to_string(got.rowsFetched) + RowsText(got, static_cast<int>(got.rowsFetched));
            if (rc == SQL_ERROR)
                line += "\n    " + Diag(s);
            if (d.empty())
                d = model.Fetch(st.a, st.offset, st.c, got);
            break;
        }
        case ChangeStep::SetPos:
        case ChangeStep::Bulk: {
            const bool bulk = st.kind == ChangeStep::Bulk;
            const int op = st.b;
            // Operations by bookmark take one bookmark per row of the rowset from the bound
            // column; SQL_ADD needs none.
            if (bulk && op != SQL_ADD) {
                bool all = true;
                for (int k = 0; k < model.Rowset(); ++k) {
                    // The list repeats to fill the rowset: picks 2 and 5 with a rowset of 3 give
                    // 2, 5, 2.
                    const int pick = st.list.empty() ? 0 : st.list[static_cast<std::size_t>(k) % st.list.size()];
                    if (ChangeModel::InvalidPick(pick)) {
                        // A bookmark that names no row of the cursor.
                        const uint32_t none = ChangeModel::InvalidBookmark(pick);
                        std::memset(buffers_.Bookmark(k), 0, ChangeBuffers::kBookmarkWidth);
                        std::memcpy(buffers_.Bookmark(k), &none, sizeof none);
                        *buffers_.BookmarkLength(k) = sizeof none;
                        continue;
                    }
                    const std::string b = model.Bookmark(pick);
                    // One missing bookmark drops the whole operation, because the driver would
                    // read the bound bookmark of each row in the rowset.
                    if (b.empty()) {
                        all = false;
                        break;
                    }
                    std::memset(buffers_.Bookmark(k), 0, ChangeBuffers::kBookmarkWidth);
                    std::memcpy(buffers_.Bookmark(k), b.data(), std::min<std::size_t>(ChangeBuffers::kBookmarkWidth, b.size()));
                    *buffers_.BookmarkLength(k) = static_cast<SQLLEN>(b.size());
                }
                if (!all) {
                    released();
                    continue;
                }
            }
            // The operation array matters only for SQLSetPos on row 0, the whole rowset. Slots in
            // the list are ignored and the others proceed.
            const bool rowOps = !bulk && st.a == 0 && !st.list.empty();
            if (rowOps) {
                std::fill(operations_.begin(), operations_.end(), static_cast<SQLUSMALLINT>(SQL_ROW_PROCEED));
                for (int slot : st.list)
                    if (slot < slots_)
                        operations_[static_cast<std::size_t>(slot)] = SQL_ROW_IGNORE;
                SQLSetStmtAttr(s, SQL_ATTR_ROW_OPERATION_PTR, operations_.data(), 0);
            }
            // SQL_ADD is not among these: a new row must bring its h.
            const bool update = op == SQL_UPDATE || op == SQL_UPDATE_BY_BOOKMARK;
            if (update)
                IgnoreH(true);
            fetched_ = 0;
            std::string problem;
            rc = bulk ? SQLBulkOperations(s, static_cast<SQLSMALLINT>(op))
                      : SQLSetPos(s, static_cast<SQLSETPOSIROW>(st.a), static_cast<SQLUSMALLINT>(op), SQL_LOCK_NO_CHANGE);
            const bool cancel = !bulk && st.c == 1;
            // Cancels only if the driver really asked for data. If no cell is given at execution
            // the operation has already run, and its own result is judged.
            if (cancel && rc == SQL_NEED_DATA) {
                rc = SQLCancel(s);
                line += "cancelled at the first request for data: ";
            } else {
                rc = Supply(s, rc, &problem);
            }
            // Comes after Supply, because with values given at execution the change is carried
            // out, and may block, in the last SQLParamData.
            released();
            // Before Observe, which reads the h cells by their length words.
            if (update)
                IgnoreH(false);
            Seen got = Observe(s, rc, op == SQL_UPDATE || op == SQL_DELETE || op == SQL_ADD || bulk);
            // Taken back so that a later operation on the whole rowset does not skip the same
            // rows. It waits until Observe has read the diagnostics, which setting an attribute
            // clears.
            if (rowOps)
                SQLSetStmtAttr(s, SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0);
            if (op == SQL_REFRESH || op == SQL_FETCH_BY_BOOKMARK)
                SettleBuffers();
            if (waited)
                model.HoldCommitted(!timed);
            std::vector<int> ignored;
            if (rowOps)
                ignored = st.list;
            line += std::string(bulk ? "SQLBulkOperations(" : "SQLSetPos(" + std::to_string(st.a) + ", ") +
                    OperationName(op) + ")" + (rowOps ? " ignoring " + std::to_string(st.list.size()) + " rows" : "") +
                    ": rc " + std::to_string(rc) + " " + Joined(got.states) + " row count " + std::to_string(got.rowCount) +
                    RowsText(got, model.Rowset());
            if (!problem.empty())
                d = problem;
            if (d.empty()) {
                std::vector<int> picks;
                // Repeats the list in the same way as the bookmark buffers above, so the model
                // works on the rows the driver was given.
                for (int k = 0; k < model.Rowset(); ++k)
                    picks.push_back(st.list.empty() ? 0 : st.list[static_cast<std::size_t>(k) % st.list.size()]);
                if (timed && predicted < 0)
                    d = kUnpredictable.substr(1) + "a step with a query timeout that may wait";
                else if (timed && predicted > 0)
                    d = model.TimedOut(st, got);
                else
                    d = bulk ? model.Bulk(op, picks, got) : model.SetPos(st.a, op, ignored, got, cancel);
            }
            break;
        }
        case ChangeStep::Positioned: {
            const std::string table = Name("@t1");
            std::string sql;
            Cell value;
            SQLLEN ind = 0;
            std::string bytes;
            // An index among the items makes the step an UPDATE of that column with one parameter;
            // otherwise it is a DELETE.
            if (st.a >= 0 && st.a < static_cast<int>(columns_.size())) {
                // The parameter in the item's C type (a numeric structure's
                // precision and scale would be the descriptor's: as text).
                ChangeColumn b = columns_[static_cast<std::size_t>(st.a)];
                if (b.asType == SQL_C_NUMERIC)
                    b.cType = b.asType = SQL_C_CHAR;
                if (!b.writable) {
                    released();
                    continue;
                }
                value.put = st.c == 1 ? Put::Null : Put::Value;
                value.value = st.c == 1 ? Value{true, false, ""} : PoolValue(st.a, st.value);
                if (value.value.null)
                    value.put = Put::Null;
                bytes = ChangeCellBytes(b, unicode_, value.value.text);
                // Four zero bytes are added as room for a terminator, and the indicator counts the
                // value without them. An empty text still has a valid buffer this way, with
                // indicator 0.
                bytes.resize(bytes.size() + 4, '\0');
                ind = value.put == Put::Null ? SQL_NULL_DATA : static_cast<SQLLEN>(bytes.size() - 4);
                // The driver reads bytes and ind at execution, not here, so both are declared
                // outside this block and live until the Exec below.
                SQLBindParameter(positioned, 1, SQL_PARAM_INPUT, b.asType, static_cast<SQLSMALLINT>(sqlTypes_[static_cast<std::size_t>(st.a)]),
                                 sizes_[static_cast<std::size_t>(st.a)], digits_[static_cast<std::size_t>(st.a)], bytes.data(),
                                 static_cast<SQLLEN>(bytes.size()), &ind);
                sql = "UPDATE " + table + " SET " + ChangeIdent(columnNames_[static_cast<std::size_t>(itemColumn_[static_cast<std::size_t>(st.a)])]) +
                      " = ? WHERE CURRENT OF " + kCursorName;
            } else {
                sql = "DELETE FROM " + table + " WHERE CURRENT OF " + kCursorName;
            }
            rc = session_.Exec(positioned, sql);
            released();
            Seen got = Observe(positioned, rc, true);
            SQLFreeStmt(positioned, SQL_CLOSE);
            // Drops the binding to the local buffer and indicator, which end with this step, while
            // the handle is used again.
            SQLFreeStmt(positioned, SQL_RESET_PARAMS);
            if (waited)
                model.HoldCommitted(true);
            line += sql + (st.a >= 0 ? " with " + (value.value.null ? std::string("NULL") : Show({value.value})) : "") + ": rc " +
                    std::to_string(rc) + " " + Joined(got.states) + " row count " + std::to_string(got.rowCount);
            if (d.empty())
                d = model.Positioned(st.a, &value, got);
            break;
        }
        case ChangeStep::Other: {
            // The held row is committed first; otherwise a change to that row would run into the
            // lock and fail after the lock timeout.
            released();
            const std::string table = Name("@t1");
            std::string sql;
            if (st.b == 0)
                sql = "UPDATE " + table + " SET " + ChangeIdent(columnNames_[static_cast<std::size_t>(st.c)]) + " = " + st.value +
                      " WHERE h = " + std::to_string(st.a);
            else if (st.b == 1)
                sql = "DELETE FROM " + table + " WHERE h = " + std::to_string(st.a);
            else {
                sql = "INSERT INTO " + table + " (" + Given() + ") VALUES " + st.value;
            }
            const Pg::Result r = other_.Run(sql);
            TRow inserted;
            // The server may have stored something other than the literal, through a default, a
            // computed column or the trigger. The model is given the row as it was stored.
            if (st.b == 2 && r.ok) {
                std::map<long, TRow> rows;
                long ignoredCount = 0;
                if (const std::string e = ReadTable(rows, ignoredCount); !e.empty())
                    return Broken(n, e);
                inserted = rows[st.a];
            }
            line += "other session: " + sql + (r.ok ? " (" + std::to_string(r.affected) + " rows)" : " (failed: " + r.error + ")");
            // A failure is passed on too, and the model decides whether it had to happen, for
            // instance because the cursor had the row locked.
            d = model.Other(st.b, st.a, st.c, st.value, r.ok, r.affected, r.error, st.b == 2 ? &inserted : nullptr);
            break;
        }
        case ChangeStep::Hold: {
            released();
            holder_.Run("BEGIN");
            // Lasts for this transaction only. If the cursor has the row locked, the update fails
            // after 100 ms and does not block the thread that runs the case.
            holder_.Run("SET LOCAL lock_timeout = '100ms'");
            const std::string sql = "UPDATE " + Name("@t1") + " SET " + ChangeIdent(columnNames_[static_cast<std::size_t>(st.c)]) + " = " +
                                    st.value + " WHERE h = " + std::to_string(st.a);
            const Pg::Result r = holder_.Run(sql);
            line += "other session holds: " + sql + (r.ok ? " (" + std::to_string(r.affected) + " rows)" : " (failed: " + r.error + ")");
            d = model.Hold(st.a, st.c, st.value, r.ok);
            // The watch starts only if a row was really changed and is locked now. Otherwise the
            // transaction ends at once: COMMIT if no row matched, ROLLBACK after an error.
            if (r.ok && r.affected > 0) {
                held.Start(st.b == 1);
                holding = true;
                timing = st.b == 1;
            } else {
                holder_.Run(r.ok ? "COMMIT" : "ROLLBACK");
            }
            break;
        }
        case ChangeStep::Statement: {
            released();
            // Under autocommit there is no transaction for these statements to act on, so the step
            // is skipped.
            if (model.AutocommitOn())
                continue;
            static const char *const kStatements[] = {"COMMIT", "ROLLBACK", "SAVEPOINT chk_sp", "ROLLBACK TO SAVEPOINT chk_sp",
                                                      "RELEASE SAVEPOINT chk_sp"};
            const char *sql = kStatements[st.a >= 0 && st.a <= 4 ? st.a : 0];
            rc = session_.Exec(other, sql);
            const Seen got = Observe(other, rc, false);
            line += std::string(sql) + " on another statement: rc " + std::to_string(rc) + " " + Joined(got.states);
            if (rc == SQL_ERROR)
                line += "\n    " + Diag(other);
            SQLFreeStmt(other, SQL_CLOSE);
            d = model.Statement(st.a, got);
            // COMMIT and ROLLBACK end the transaction and the reader with it; the three savepoint
            // statements leave it open.
            if (st.a < 2)
                readerEnds();
            break;
        }
        case ChangeStep::Reader: {
            released();
            // The rest can be read only from a reader that an earlier step opened and nothing has
            // closed since.
            if (st.a == 1 && !readerOpen)
                continue;
            std::vector<std::pair<long, long>> rows;
            SQLRETURN result = SQL_SUCCESS;
            if (st.a == 0) {
                SQLFreeStmt(reader, SQL_CLOSE);
                result = session_.Exec(reader, "SELECT h, rid FROM " + Name("@t1") + " ORDER BY rid");
                readerOpen = SQL_SUCCEEDED(result);
            }
            // The opening step reads one row and leaves the cursor open, so later changes happen
            // beside it. The second step reads on to the end. A result other than SQL_SUCCESS,
            // even a warning, stops the reading and is handed to the model.
            for (int k = 0; readerOpen && (st.a == 1 || k < 1); ++k) {
                const SQLRETURN f = SQLFetch(reader);
                if (f == SQL_NO_DATA)
                    break;
                if (f != SQL_SUCCESS) {
                    result = f;
                    break;
                }
                SQLINTEGER h = 0, rid = 0;
                SQLLEN n1 = 0, n2 = 0;
                SQLGetData(reader, 1, SQL_C_SLONG, &h, 0, &n1);
                SQLGetData(reader, 2, SQL_C_SLONG, &rid, 0, &n2);
                rows.push_back({h, rid});
            }
            line += std::string("reader: ") + (st.a == 0 ? "executed, first row" : "the rest") + ": rc " + std::to_string(result) +
                    " " + std::to_string(rows.size()) + " rows";
            if (result != SQL_SUCCESS)
                line += "\n    " + Diag(reader);
            if (st.a == 1)
                readerEnds();
            d = model.Reader(st.a == 0, result, rows);
            break;
        }
        case ChangeStep::Autocommit: {
            released();
            // Setting the mode it already has would test nothing, so the step is skipped.
            if (model.AutocommitOn() == (st.a != 0))
                continue;
            rc = SQLSetConnectAttr(session_.dbc, SQL_ATTR_AUTOCOMMIT,
                                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(st.a ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)), 0);
            line += std::string("autocommit ") + (st.a ? "on" : "off") + ": rc " + std::to_string(rc);
            if (rc != SQL_SUCCESS)
                return Fail(n, "SQL_ATTR_AUTOCOMMIT: " + session_.Diag(SQL_HANDLE_DBC, session_.dbc));
            model.Autocommit(st.a != 0);
            readerEnds();
            break;
        }
        case ChangeStep::EndTran:
        case ChangeStep::Execute: {
            if (st.kind == ChangeStep::EndTran) {
                // An EndTran step releases the held row beforehand, while an Execute step does so
                // after its SQLExecute, which is the call that may wait for it.
                released();
                if (model.AutocommitOn())
                    continue;
                rc = SQLEndTran(SQL_HANDLE_DBC, session_.dbc, st.a ? SQL_COMMIT : SQL_ROLLBACK);
                line += std::string(st.a ? "COMMIT" : "ROLLBACK") + ": rc " + std::to_string(rc) + "; ";
                if (rc != SQL_SUCCESS)
                    return Fail(n, "SQLEndTran: " + session_.Diag(SQL_HANDLE_DBC, session_.dbc));
                // The cursor stays closed, as SQL_CB_CLOSE says, until it is
                // executed again.
                model.EndTran(st.a != 0, st.b != 0);
                readerEnds();
                // With b set the cursor stays closed after the end of the transaction; without it
                // the same step goes on and executes the cursor again.
                if (st.b != 0)
                    break;
            }
            // Closes the result but keeps the prepared statement, the bindings and the attributes,
            // so SQLExecute alone opens the cursor anew.
            SQLFreeStmt(s, SQL_CLOSE);
            rc = SQLExecute(s);
            if (st.kind == ChangeStep::Execute)
                released();
            const Seen got = Observe(s, rc, false);
            if (waited)
                model.HoldCommitted(true);
            line += "execute again: rc " + std::to_string(rc) + " " + Joined(got.states);
            if (d.empty())
                d = model.Executed(got);
            if (d.empty()) {
                // A lock cursor executed in autocommit mode compares values
                // (or row versions) instead, and says so.
                int want = model.Concurrency();
                // The same rule as at the first open, applied again because an Autocommit step may
                // have changed the mode since then.
                if (want == SQL_CONCUR_LOCK && model.AutocommitOn())
                    want = cur.type == SQL_CURSOR_DYNAMIC && cur.rowVersions ? SQL_CONCUR_ROWVER : SQL_CONCUR_VALUES;
                SQLULEN granted = 0;
                SQLGetStmtAttr(s, SQL_ATTR_CONCURRENCY, &granted, 0, nullptr);
                const bool told = std::find(got.states.begin(), got.states.end(), "01S02") != got.states.end();
                if (static_cast<int>(granted) != want || told != (want != model.Concurrency()))
                    d = "execute again with concurrency " + std::to_string(model.Concurrency()) + ": expected " +
                        std::to_string(want) + (want != model.Concurrency() ? " with 01S02" : "") + ", got " +
                        std::to_string(granted) + " with " + Joined(got.states);
                // From here on the model works with the concurrency expected for this execution.
                model.Granted(want);
            }
            if (!d.empty())
                d += ": " + Diag(s);
            break;
        }
        }
        // The step did not wait, so it ran before the held change was committed. The model judges
        // it first and takes in the change only now, in time for the comparison of the table.
        if (releasedNow && !waited)
            model.HoldCommitted();
        // Runs after the model has taken in the step, since it compares the buffers with the
        // model's cells.
        Remember(model);
        // While a row is held, its change is not committed and a read would show the old version,
        // so the comparison waits for a step that ends without a hold.
        if (d.empty() && !holding) {
            std::map<long, TRow> rows;
            long count = 0;
            if (const std::string e = ReadTable(rows, count); !e.empty())
                return Broken(n, e);
            d = model.Table(rows, count);
        }
        // Logged before the difference is returned, so the trace includes the step that failed
        // along with the model's state.
        Log(line + "\n    model: " + model.Describe());
        if (!d.empty()) {
            held.Release();
            return Fail(n, d);
        }
    }
    // A case can end with a Hold step, and the thread is then still polling; this commits the row
    // and joins it.
    held.Release();
    return {};
}

}  // namespace

// The trace may be null, and then nothing is logged. The run's destructor drops the tables before
// the result reaches the caller.
Difference RunChanges(const ChangeCase &c, bool unicode, std::string *trace)
{
    ChangeRun run(c, unicode, trace);
    return run.Go();
}

}  // namespace chk
