// The runner: a case's steps through the Driver Manager, each answer
// compared with the model as it goes.
//
// Besides the positions (model.cpp) the runner keeps the statement's state as
// ODBC's state tables have it, twice: as the driver has it (a cursor open or
// not) and as the Driver Manager has it, which answers some calls itself.
// The two part where the Driver Manager does not hear of a close
// (SQLEndTran on the environment, an autocommit switch: SQL_CB_CLOSE closes
// the cursor all the same), and where it takes a failed execute for one
// that left no cursor (the driver's 24000 for an execute on an open
// cursor: unixODBC refuses some itself, by rules of its own, and what it
// makes of the driver's refusal is learnt from its next answer).  It keeps which fetch function the open cursor was read
// with (SQLFetchScroll and SQLExtendedFetch do not mix); the attributes as
// set, each read back after its change and at each open, with the cursor
// attributes SQLGetInfo reports for the cursor's type; and, when the case
// watches them, what the cursor's session holds on the server.
#include "drivers/checker/cells.h"
#include "drivers/checker/checker.h"
#include "drivers/checker/model.h"

#include "harness/dm_session.h"
#include "harness/text_codec.h"

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace chk {

namespace {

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

constexpr SQLUSMALLINT kUntouched = 0xEEEE;

// Rows of a result that come with the first batch of a forward-only
// cursor's execute, with a long column among its columns or without.
constexpr long kFirstBatch = 100;
constexpr long kFirstLongBatch = 8;
// Rows a forward-only cursor read a row at a time takes from the server at
// once, at most (the driver's default block; fewer for wide rows).
constexpr long kRowBlock = 60;

// The fetch functions of an open cursor: the first fetch chooses.
enum class Api { None, Scroll, Extended };

class Run {
public:
    Run(const Case &c, bool unicode, std::string *trace) : c_(c), unicode_(unicode), trace_(trace), session_(unicode)
    {
        static std::atomic<int> counter{0};
        suffix_ = std::to_string(getpid()) + "_" + std::to_string(++counter) + (unicode ? "w" : "a");
    }
    ~Run() { Cleanup(); }

    Difference Go();

private:
    Difference Fail(int step, const std::string &text) const { return Difference{step, text, false}; }
    Difference Broken(int step, const std::string &text) const { return Difference{step, text, true}; }
    void Log(const std::string &line) const
    {
        if (trace_)
            *trace_ += line + "\n";
    }
    std::string Diag(SQLHSTMT s) const { return vnxtest::DmDiag(unicode_, SQL_HANDLE_STMT, s); }
    std::string Setup();
    void Cleanup();
    bool BindParams(int set);
    bool Bind(long slots);
    Row Read(long slot) const;
    long BookmarkAt(long slot) const;
    Observed Fetch(bool extended, int orientation, long offset);
    Difference ParamSets(const std::string &text);
    bool ReadOracle(int paramSet, std::vector<OracleRow> *rows, std::string *error);
    std::string SetAttr(SQLINTEGER attribute, SQLULEN value);
    std::string ReadBack(SQLINTEGER attribute, SQLULEN expected) const;
    std::string CheckOpen(int want, int keysetSize);
    std::string CheckInfo(Kind kind, const Model &model);
    std::string CheckRowCount(Kind kind, const Model &model);
    std::string CheckConcurrency(const std::string &text);
    std::string Execute(const std::string &text);
    std::string Holds(bool expected);
    // A call of a second statement of the connection stopped by SQLCancel or
    // its time limit (Interruption), and what must stay after it.
    Difference Interrupt(int n, const Step &st);
    std::string SlowObjects();
    // Whether the cursor's session holds a transaction on the server now,
    // as the model says; nullopt where it leaves it open.
    std::optional<bool> ExpectHeld(const Model &model) const;

    const Case &c_;
    bool unicode_;
    std::string *trace_;
    std::string suffix_;
    vnxtest::DmSession session_;
    Oracle oracle_;
    std::vector<Binding> columns_;
    std::vector<int> sqlTypes_;
    std::vector<SQLUSMALLINT> statuses_;
    SQLULEN fetched_ = 0;
    std::vector<unsigned char> bookmarkData_;
    std::vector<SQLLEN> bookmarkInd_;
    std::vector<unsigned char> fetchBookmark_;
    std::vector<SQLINTEGER> params_;
    std::vector<Form> forms_;
    long slots_ = 1;
    int rowset_ = 1;          // SQL_ATTR_ROW_ARRAY_SIZE
    int concurrency_ = 1;     // SQL_ATTR_CONCURRENCY the open granted
    int extendedRowset_ = 1;  // SQL_ROWSET_SIZE
    int maxRows_ = 0;         // SQL_ATTR_MAX_ROWS as set
    int paramSet_ = 0;
    bool cleaned_ = false;
    bool slowMade_ = false;  // the slow table and function of the interruptions

    // The statement's state: the driver's cursor, and the Driver Manager's
    // (S5 to S7: kNo, kYes or kUnknown).
    enum DmCursor { kNo, kYes, kUnknown };
    bool open_ = false;
    DmCursor dmOpen_ = kNo;
    Api api_ = Api::None;
    bool autocommit_ = true;
    // The session's server transaction (manual commit): begun by a
    // statement, ended by SQLEndTran or the switch to autocommit.  A switch
    // off keeps an open cursor's own transaction, which may or may not hold
    // (txnUnknown_) as the autocommit cursor's did.
    bool txnOpen_ = false;
    bool txnUnknown_ = false;
    // Forward-only rows: the open result's size, the rows delivered, and
    // whether a fetch found its end.
    long resultRows_ = 0;
    long delivered_ = 0;
    bool ended_ = false;
    // The row up to which the block of a forward-only cursor read a row at a
    // time may have read (0: none read so).
    long blockEnd_ = 0;
    // Whether every row came with the execute, and whether the statement is
    // known to fit its first batch (the next execute then runs it whole):
    // yes, no, or not known (the first batch of a result with long columns
    // is 8 rows or 100, as the types are known before the execute or not).
    enum Known { kFalse, kTrue, kNotKnown };
    Known allCame_ = kFalse;
    Known fits_ = kFalse;
    bool longColumn_ = false;
    std::string pid_;  // the cursor session's server process
};

std::string Run::Setup()
{
    if (!oracle_.ok())
        return "oracle: no connection to the server";
    if (session_.Open() != SQL_SUCCESS)
        return "driver: no connection: " + session_.Diag(SQL_HANDLE_DBC, session_.dbc);
    for (const chk::Setup &s : c_.setup) {
        const std::string sql = Named(s.sql, suffix_);
        if (s.viaDriver) {
            SQLHSTMT h = nullptr;
            SQLAllocHandle(SQL_HANDLE_STMT, session_.dbc, &h);
            const SQLRETURN rc = session_.Exec(h, sql);
            const std::string diag = SQL_SUCCEEDED(rc) ? "" : Diag(h);
            SQLFreeHandle(SQL_HANDLE_STMT, h);
            if (!diag.empty())
                return "setup through the driver: " + sql + ": " + diag;
        } else if (const std::string e = oracle_.Exec(sql); !e.empty()) {
            return "setup through libpq: " + sql + ": " + e;
        }
    }
    if (c_.cursor.watchLocks) {
        SQLHSTMT h = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, session_.dbc, &h);
        SQLINTEGER pid = 0;
        if (SQL_SUCCEEDED(session_.Exec(h, "SELECT pg_backend_pid()")) && SQL_SUCCEEDED(SQLFetch(h)))
            SQLGetData(h, 1, SQL_C_SLONG, &pid, 0, nullptr);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        if (pid == 0)
            return "the server process of the cursor's session is not known";
        pid_ = std::to_string(pid);
    }
    return "";
}

void Run::Cleanup()
{
    if (cleaned_)
        return;
    cleaned_ = true;
    session_.Close();
    if (slowMade_) {
        oracle_.Exec("DROP FUNCTION IF EXISTS " + Named("@slowf", suffix_) + "(integer, float8)");
        oracle_.Exec("DROP TABLE IF EXISTS " + Named("@slow", suffix_));
    }
    for (const std::string &name : CreatedNames(c_)) {
        oracle_.Exec("DROP VIEW IF EXISTS " + Named(name, suffix_) + " CASCADE");
        oracle_.Exec("DROP TABLE IF EXISTS " + Named(name, suffix_) + " CASCADE");
    }
}

bool Run::BindParams(int set)
{
    const std::vector<long> none;
    const std::vector<long> &values = set < static_cast<int>(c_.query.params.size()) ? c_.query.params[set] : none;
    params_.assign(values.begin(), values.end());
    for (std::size_t i = 0; i < params_.size(); ++i)
        if (!SQL_SUCCEEDED(SQLBindParameter(session_.stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                            SQL_C_SLONG, SQL_INTEGER, 0, 0, &params_[i], 0, nullptr)))
            return false;
    return true;
}

bool Run::Bind(long slots)
{
    if (!BindResult(session_.stmt, unicode_, slots, columns_, forms_, &sqlTypes_))
        return false;
    longColumn_ = std::any_of(sqlTypes_.begin(), sqlTypes_.end(), [](int t) {
        return t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR || t == SQL_LONGVARBINARY;
    });
    if (c_.cursor.bookmarks) {
        // Fixed bookmarks are SQL_C_BOOKMARK's integers (BOOKMARK); variable
        // ones take 16 octets a row.
        bookmarkData_.assign(static_cast<std::size_t>(16 * slots), 0);
        bookmarkInd_.assign(static_cast<std::size_t>(slots), 0);
        if (!SQL_SUCCEEDED(SQLBindCol(session_.stmt, 0, c_.cursor.fixedBookmarks ? SQL_C_BOOKMARK : SQL_C_VARBOOKMARK,
                                      bookmarkData_.data(), c_.cursor.fixedBookmarks ? 0 : 16, bookmarkInd_.data())))
            return false;
    }
    return true;
}

Row Run::Read(long slot) const
{
    Row row;
    for (const Binding &b : columns_)
        row.push_back(ReadCell(b, slot, unicode_));
    return row;
}

// The bookmark bound in column 0 for slot i as a number (its octets
// little-endian), -1 when it has no number's length.
long Run::BookmarkAt(long slot) const
{
    const std::size_t width = c_.cursor.fixedBookmarks ? sizeof(BOOKMARK) : 16;
    const SQLLEN length = c_.cursor.fixedBookmarks ? SQLLEN{sizeof(BOOKMARK)} : bookmarkInd_[static_cast<std::size_t>(slot)];
    if (length <= 0 || length > 8)
        return -1;
    uint64_t v = 0;
    for (SQLLEN k = length; k-- > 0;)
        v = v << 8 | bookmarkData_[static_cast<std::size_t>(slot) * width + static_cast<std::size_t>(k)];
    return static_cast<long>(v);
}

Observed Run::Fetch(bool extended, int orientation, long offset)
{
    Observed o;
    const int size = extended ? extendedRowset_ : rowset_;
    fetched_ = 0;
    std::fill(statuses_.begin(), statuses_.end(), kUntouched);
    if (extended) {
        SQLULEN rows = 0;
        o.rc = SQLExtendedFetch(session_.stmt, static_cast<SQLUSMALLINT>(orientation), offset, &rows, statuses_.data());
        fetched_ = rows;
    } else {
        o.rc = SQLFetchScroll(session_.stmt, static_cast<SQLSMALLINT>(orientation), offset);
    }
    o.states = AllStates(unicode_, SQL_HANDLE_STMT, session_.stmt);
    // Nothing of the arrays past the rowset is the fetch's to write.
    for (long i = size; i < slots_; ++i)
        if (statuses_[static_cast<std::size_t>(i)] != kUntouched)
            o.note = "the row status array was written past the rowset's " + std::to_string(size) + " rows";
    if (!SQL_SUCCEEDED(o.rc) && o.rc != SQL_ERROR)
        return o;
    if (o.rc == SQL_ERROR && std::find(o.states.begin(), o.states.end(), "HY106") != o.states.end())
        return o;
    o.rowsFetched = static_cast<long>(fetched_);
    for (int i = 0; i < size; ++i)
        o.statuses.push_back(statuses_[i]);
    for (long i = 0; i < o.rowsFetched && i < size; ++i) {
        o.rows.push_back(Read(i));
        if (c_.cursor.bookmarks)
            o.bookmarks.push_back(BookmarkAt(i));
    }
    if ((SQL_SUCCEEDED(o.rc) || o.rc == SQL_ERROR) && o.rowsFetched > 0) {
        SQLULEN number = 0;
        if (SQL_SUCCEEDED(SQLGetStmtAttr(session_.stmt, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr)))
            o.rowNumber = static_cast<long>(number);
    }
    return o;
}

bool Run::ReadOracle(int paramSet, std::vector<OracleRow> *rows, std::string *error)
{
    auto r = oracle_.Read(c_, suffix_, paramSet, forms_, !unicode_, error);
    if (!r)
        return false;
    *rows = std::move(*r);
    return true;
}

// Sets a statement attribute that takes an integer, which must then read
// back as set; the difference's text, empty when none.
std::string Run::SetAttr(SQLINTEGER attribute, SQLULEN value)
{
    const SQLRETURN rc = SQLSetStmtAttr(session_.stmt, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
    if (rc != SQL_SUCCESS)
        return "SQLSetStmtAttr(" + std::to_string(attribute) + ", " + std::to_string(value) + "): rc " +
               std::to_string(rc) + " " + Diag(session_.stmt);
    return ReadBack(attribute, value);
}

std::string Run::ReadBack(SQLINTEGER attribute, SQLULEN expected) const
{
    SQLULEN value = 0xDEADBEEF;
    const SQLRETURN rc = SQLGetStmtAttr(session_.stmt, attribute, &value, 0, nullptr);
    if (rc != SQL_SUCCESS || value != expected)
        return "SQLGetStmtAttr(" + std::to_string(attribute) + "): rc " + std::to_string(rc) + ", " +
               std::to_string(value) + " where " + std::to_string(expected) + " was set";
    return "";
}

// The attributes of a cursor just opened: what it got and what was set.
std::string Run::CheckOpen(int want, int keysetSize)
{
    const auto sensitivity = [&] {
        if (want == SQL_CURSOR_KEYSET_DRIVEN || want == SQL_CURSOR_DYNAMIC)
            return SQL_SENSITIVE;
        if (concurrency_ != SQL_CONCUR_READ_ONLY)
            return SQL_UNSPECIFIED;  // an updatable static cursor shows its own changes
        return SQL_INSENSITIVE;      // read-only
    };
    const std::pair<SQLINTEGER, SQLULEN> expected[] = {
        {SQL_ATTR_CURSOR_TYPE, static_cast<SQLULEN>(want)},
        {SQL_ATTR_CURSOR_SCROLLABLE, static_cast<SQLULEN>(want == SQL_CURSOR_FORWARD_ONLY ? SQL_NONSCROLLABLE : SQL_SCROLLABLE)},
        {SQL_ATTR_CURSOR_SENSITIVITY, static_cast<SQLULEN>(sensitivity())},
        {SQL_ATTR_CONCURRENCY, static_cast<SQLULEN>(concurrency_)},
        {SQL_ATTR_USE_BOOKMARKS, static_cast<SQLULEN>(!c_.cursor.bookmarks       ? SQL_UB_OFF
                                                      : c_.cursor.fixedBookmarks ? SQL_UB_FIXED
                                                                                 : SQL_UB_VARIABLE)},
        {SQL_ATTR_ROW_ARRAY_SIZE, static_cast<SQLULEN>(rowset_)},
        {SQL_ROWSET_SIZE, static_cast<SQLULEN>(extendedRowset_)},
        {SQL_ATTR_MAX_ROWS, static_cast<SQLULEN>(maxRows_)},
    };
    for (const auto &[attribute, value] : expected)
        if (std::string d = ReadBack(attribute, value); !d.empty())
            return d;
    if (want == SQL_CURSOR_KEYSET_DRIVEN)
        return ReadBack(SQL_ATTR_KEYSET_SIZE, static_cast<SQLULEN>(keysetSize));
    return "";
}

// SQLGetInfo's attributes of the cursor's type against what the cursor does:
// the fetch orientations it takes (the model's refusals), what it shows of
// other sessions' changes, and the row count it gives.  A mixed cursor is
// a keyset-driven one that numbers no rows, which ODBC's attributes do not
// tell apart: its bookmarks and row count are not compared.
std::string Run::CheckInfo(Kind kind, const Model &model)
{
    static const SQLUSMALLINT kInfo1[] = {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQL_STATIC_CURSOR_ATTRIBUTES1,
                                          SQL_KEYSET_CURSOR_ATTRIBUTES1, SQL_DYNAMIC_CURSOR_ATTRIBUTES1};
    static const SQLUSMALLINT kInfo2[] = {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQL_STATIC_CURSOR_ATTRIBUTES2,
                                          SQL_KEYSET_CURSOR_ATTRIBUTES2, SQL_DYNAMIC_CURSOR_ATTRIBUTES2};
    const int which = kind == Kind::Forward ? 0 : kind == Kind::Static ? 1 : kind == Kind::Dynamic ? 3 : 2;
    SQLUINTEGER a1 = 0, a2 = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(session_.dbc, kInfo1[which], &a1, sizeof a1, nullptr)) ||
        !SQL_SUCCEEDED(SQLGetInfo(session_.dbc, kInfo2[which], &a2, sizeof a2, nullptr)))
        return "SQLGetInfo of the cursor attributes failed";
    const std::string name = std::string("the ") + KindName(kind) + " cursor's attributes ";
    {
        const std::pair<int, SQLUINTEGER> orientations[] = {{SQL_FETCH_NEXT, SQL_CA1_NEXT},
                                                            {SQL_FETCH_ABSOLUTE, SQL_CA1_ABSOLUTE},
                                                            {SQL_FETCH_RELATIVE, SQL_CA1_RELATIVE},
                                                            {SQL_FETCH_BOOKMARK, SQL_CA1_BOOKMARK}};
        for (const auto &[orientation, bit] : orientations) {
            // A mixed cursor is keyset-driven in the attributes, which offer
            // bookmarks: asked for them, the cursor's keyset is the whole
            // result (a keyset-driven cursor, 01S02).
            if (kind == Kind::Mixed && orientation == SQL_FETCH_BOOKMARK)
                continue;
            // Bookmarks are offered where the cursor numbers its rows.
            const bool taken = !model.Plan(orientation, 1, 1, 0).refused;
            if (taken != ((a1 & bit) != 0))
                return name + "1 (" + std::to_string(a1) + ") say " + ((a1 & bit) ? "" : "no ") + "SQL_CA1 bit " +
                       std::to_string(bit) + ", the cursor " + (taken ? "takes" : "refuses") + " " +
                       OrientationName(orientation);
        }
    }
    SQLUINTEGER shows = 0;
    if (kind == Kind::Keyset || kind == Kind::Mixed)
        shows = SQL_CA2_SENSITIVITY_DELETIONS | SQL_CA2_SENSITIVITY_UPDATES;
    else if (kind == Kind::Dynamic)
        shows = SQL_CA2_SENSITIVITY_ADDITIONS | SQL_CA2_SENSITIVITY_DELETIONS | SQL_CA2_SENSITIVITY_UPDATES;
    const SQLUINTEGER told =
        a2 & (SQL_CA2_SENSITIVITY_ADDITIONS | SQL_CA2_SENSITIVITY_DELETIONS | SQL_CA2_SENSITIVITY_UPDATES);
    if (told != shows)
        return name + "2 (" + std::to_string(a2) + ") tell sensitivity " + std::to_string(told) +
               ", the cursor shows " + std::to_string(shows);
    if ((a2 & SQL_CA2_CRC_EXACT) && (a2 & SQL_CA2_CRC_APPROXIMATE))
        return name + "2 (" + std::to_string(a2) + ") say the row count is exact and approximate";
    if (!(a2 & SQL_CA2_MAX_ROWS_SELECT))
        return name + "2 (" + std::to_string(a2) + ") say SQL_ATTR_MAX_ROWS does not bound a SELECT";
    return CheckRowCount(kind, model);
}

// The concurrency a cursor of the case's type and query is granted, asked
// for one drawn from the seed on a statement of its own (prepared, never
// run): one its type's attributes offer (SQL_CA2_*_CONCURRENCY), with 01S02
// where it is not the one asked for.
std::string Run::CheckConcurrency(const std::string &text)
{
    static const SQLULEN kAsked[] = {SQL_CONCUR_READ_ONLY, SQL_CONCUR_LOCK, SQL_CONCUR_ROWVER, SQL_CONCUR_VALUES};
    static const SQLUINTEGER kBit[] = {0, SQL_CA2_READ_ONLY_CONCURRENCY, SQL_CA2_LOCK_CONCURRENCY,
                                       SQL_CA2_OPT_ROWVER_CONCURRENCY, SQL_CA2_OPT_VALUES_CONCURRENCY};
    const SQLULEN asked = kAsked[c_.seed % 4];
    SQLHSTMT h = nullptr;
    if (SQLAllocHandle(SQL_HANDLE_STMT, session_.dbc, &h) != SQL_SUCCESS)
        return "";
    const auto attr = [&](SQLINTEGER a, SQLULEN v) { return SQLSetStmtAttr(h, a, reinterpret_cast<SQLPOINTER>(v), 0); };
    attr(SQL_ATTR_CURSOR_TYPE, static_cast<SQLULEN>(c_.cursor.type));
    if (c_.cursor.keysetSize > 0)
        attr(SQL_ATTR_KEYSET_SIZE, static_cast<SQLULEN>(c_.cursor.keysetSize));
    bool told = attr(SQL_ATTR_CONCURRENCY, asked) == SQL_SUCCESS_WITH_INFO;
    const SQLRETURN rc = session_.Prepare(h, text);
    const std::vector<std::string> states = AllStates(unicode_, SQL_HANDLE_STMT, h);
    told = told || std::find(states.begin(), states.end(), "01S02") != states.end();
    SQLULEN type = 0, granted = 0;
    SQLGetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
    SQLGetStmtAttr(h, SQL_ATTR_CONCURRENCY, &granted, 0, nullptr);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    if (!SQL_SUCCEEDED(rc))
        return "";  // a cursor the driver refuses for the query: the case's open tells
    static const SQLUSMALLINT kInfo2[] = {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQL_KEYSET_CURSOR_ATTRIBUTES2,
                                          SQL_DYNAMIC_CURSOR_ATTRIBUTES2, SQL_STATIC_CURSOR_ATTRIBUTES2};
    SQLUINTEGER a2 = 0;
    if (type > 3 || !SQL_SUCCEEDED(SQLGetInfo(session_.dbc, kInfo2[type], &a2, sizeof a2, nullptr)))
        return "SQLGetInfo of the cursor attributes failed";
    const std::string what = "concurrency " + std::to_string(asked) + " asked of cursor type " +
                             std::to_string(c_.cursor.type) + ": granted " + std::to_string(granted) +
                             " on cursor type " + std::to_string(type);
    if (granted < 1 || granted > 4 || !(a2 & kBit[granted]))
        return what + ", which its attributes (" + std::to_string(a2) + ") do not offer";
    if (granted != asked && !told)
        return what + " without 01S02";
    return "";
}

// The row count a cursor whose type's attributes call it exact gives, read
// through SQLRowCount and SQL_DIAG_CURSOR_ROW_COUNT: the rows of its result,
// after the execute and after every fetch (one past an end included).
std::string Run::CheckRowCount(Kind kind, const Model &model)
{
    static const SQLUSMALLINT kInfo2[] = {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQL_STATIC_CURSOR_ATTRIBUTES2,
                                          SQL_KEYSET_CURSOR_ATTRIBUTES2, SQL_DYNAMIC_CURSOR_ATTRIBUTES2};
    const int which = kind == Kind::Forward ? 0 : kind == Kind::Static ? 1 : kind == Kind::Dynamic ? 3 : 2;
    SQLUINTEGER a2 = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(session_.dbc, kInfo2[which], &a2, sizeof a2, nullptr)))
        return "SQLGetInfo of the cursor attributes failed";
    if (!(a2 & SQL_CA2_CRC_EXACT) || kind == Kind::Mixed)
        return "";
    const std::string name = std::string("the ") + KindName(kind) + " cursor's attributes ";
    SQLLEN count = -7;
    SQLRETURN rc = SQLGetDiagField(SQL_HANDLE_STMT, session_.stmt, 0, SQL_DIAG_CURSOR_ROW_COUNT, &count, 0, nullptr);
    if (!SQL_SUCCEEDED(rc) || count != model.Rows())
        return name + "2 say the row count is exact: SQL_DIAG_CURSOR_ROW_COUNT " + std::to_string(count) + " (rc " +
               std::to_string(rc) + "), the result has " + std::to_string(model.Rows()) + " rows";
    count = -7;
    rc = SQLRowCount(session_.stmt, &count);
    if (!SQL_SUCCEEDED(rc) || count != model.Rows())
        return name + "2 say the row count is exact: SQLRowCount " + std::to_string(count) + " (rc " +
               std::to_string(rc) + "), the result has " + std::to_string(model.Rows()) + " rows";
    return "";
}

// One execute for every parameter set of the query.  A cursor holds one
// result and a SELECT run for several sets has one a set: a scrollable
// cursor asked for is forward-only (01S02), and the sets' results come in
// turn through SQLMoreResults, each read as a forward-only cursor's.
Difference Run::ParamSets(const std::string &text)
{
    SQLHSTMT s = session_.stmt;
    const Cursor &cur = c_.cursor;
    const auto sets = static_cast<std::size_t>(cur.paramSets);
    const std::size_t markers = c_.query.params.empty() ? 0 : c_.query.params[0].size();
    // Column-wise: each marker's values for the sets side by side.
    params_.assign(sets * markers, 0);
    for (std::size_t j = 0; j < markers; ++j) {
        for (std::size_t i = 0; i < sets; ++i)
            params_[j * sets + i] = static_cast<SQLINTEGER>(c_.query.params[i % c_.query.params.size()][j]);
        if (!SQL_SUCCEEDED(SQLBindParameter(s, static_cast<SQLUSMALLINT>(j + 1), SQL_PARAM_INPUT, SQL_C_SLONG,
                                            SQL_INTEGER, 0, 0, &params_[j * sets], 0, nullptr)))
            return Fail(-1, "binding the parameter array: " + Diag(s));
    }
    std::vector<SQLUSMALLINT> paramStatuses(sets, 0xEEEE);
    SQLULEN processed = 0;
    SQLSetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(sets)), 0);
    SQLSetStmtAttr(s, SQL_ATTR_PARAM_STATUS_PTR, paramStatuses.data(), 0);
    SQLSetStmtAttr(s, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    std::vector<std::string> states;
    SQLRETURN rc = SQL_SUCCESS;
    if (cur.prepare) {
        rc = session_.Prepare(s, text);
        states = AllStates(unicode_, SQL_HANDLE_STMT, s);
    }
    if (SQL_SUCCEEDED(rc)) {
        rc = cur.prepare ? SQLExecute(s) : session_.Exec(s, text);
        const std::vector<std::string> more = AllStates(unicode_, SQL_HANDLE_STMT, s);
        states.insert(states.end(), more.begin(), more.end());
    }
    Log("open " + text + " for " + std::to_string(sets) + " parameter sets: rc " + std::to_string(rc) + " " +
        Joined(states));
    const bool scrollable = cur.type != SQL_CURSOR_FORWARD_ONLY;
    const bool told = std::find(states.begin(), states.end(), "01S02") != states.end();
    SQLULEN granted = 0;
    SQLGetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, &granted, 0, nullptr);
    if (rc != (scrollable ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) || told != scrollable ||
        granted != SQL_CURSOR_FORWARD_ONLY)
        return Fail(-1, "a SELECT for " + std::to_string(sets) + " parameter sets asked cursor type " +
                            std::to_string(cur.type) + ": expected rc " +
                            std::to_string(scrollable ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) +
                            (scrollable ? " with 01S02" : "") + " and a forward-only cursor, got rc " +
                            std::to_string(rc) + " " + Joined(states) + " and cursor type " + std::to_string(granted));
    if (processed != sets)
        return Fail(-1, "SQL_ATTR_PARAMS_PROCESSED_PTR says " + std::to_string(processed) + " of " +
                            std::to_string(sets) + " sets");
    for (const SQLUSMALLINT st : paramStatuses)
        if (st != SQL_PARAM_SUCCESS && st != SQL_PARAM_SUCCESS_WITH_INFO)
            return Fail(-1, "a parameter set's status is " + std::to_string(st));
    if (!Bind(slots_))
        return Fail(-1, "binding: " + Diag(s));
    for (std::size_t i = 0; i < sets; ++i) {
        std::vector<OracleRow> rows;
        std::string error;
        if (!ReadOracle(static_cast<int>(i % c_.query.params.size()), &rows, &error))
            return Broken(-1, "oracle: " + error);
        const long total = static_cast<long>(rows.size());
        Model model(Kind::Forward, c_.query);
        model.Open(std::move(rows), maxRows_);
        const int step = static_cast<int>(i);
        for (long fetches = 0;; ++fetches) {
            const Expect e = model.Plan(SQL_FETCH_NEXT, 0, rowset_, 0);
            const Observed got = Fetch(false, SQL_FETCH_NEXT, 0);
            Log("set " + std::to_string(i) + " NEXT: rc " + std::to_string(got.rc) + " " + Joined(got.states) +
                " rows " + std::to_string(got.rowsFetched));
            const std::string what = "the result of parameter set " + std::to_string(i) + ", fetch " +
                                     std::to_string(fetches + 1) + ": ";
            if (!got.note.empty())
                return Fail(step, what + got.note);
            if (const std::string d = model.Check(e, rowset_, got); !d.empty())
                return Fail(step, what + d);
            if (got.rc == SQL_NO_DATA)
                break;
            if (fetches > total + 1)
                return Fail(step, what + "no end after " + std::to_string(total) + " rows");
        }
        const SQLRETURN more = SQLMoreResults(s);
        const SQLRETURN want = i + 1 < sets ? SQL_SUCCESS : SQL_NO_DATA;
        Log("SQLMoreResults: " + std::to_string(more));
        if (more != want)
            return Fail(step, "SQLMoreResults after the result of parameter set " + std::to_string(i) + ": expected rc " +
                                  std::to_string(want) + ", got " + std::to_string(more) + " " + Diag(s));
    }
    return {};
}

// The objects of the slow statements: a keyed table of 400 rows, and a
// function that returns its first argument after sleeping its second's
// seconds (a row at a time, so that a statement over all rows takes 4 s).
std::string Run::SlowObjects()
{
    if (slowMade_)
        return "";
    slowMade_ = true;
    const std::string table = Named("@slow", suffix_);
    for (const std::string &sql :
         {"CREATE TABLE " + table + " (k integer PRIMARY KEY, v integer)",
          "INSERT INTO " + table + " SELECT g, g FROM generate_series(1, 400) g",
          "CREATE FUNCTION " + Named("@slowf", suffix_) +
              "(x integer, s float8) RETURNS integer AS 'SELECT x FROM pg_sleep(s)' LANGUAGE sql"})
        if (const std::string e = oracle_.Exec(sql); !e.empty())
            return "oracle: " + sql + ": " + e;
    return "";
}

// A second statement of the cursor's connection runs a slow statement that
// is stopped: by SQLCancel from another thread while it executes or fetches,
// or by its SQL_ATTR_QUERY_TIMEOUT (a second).  The call fails with HY008 or
// HYT00 and the statement is left as if it had not run (no cursor: the next
// fetch is a function sequence error; a fetch stopped ends its rows); the
// connection goes on, the case's table as it was (an UPDATE stopped changed
// nothing), and the case's cursor on its own statement as it was, which the
// steps after this one read.
Difference Run::Interrupt(int n, const Step &st)
{
    if (const std::string e = SlowObjects(); !e.empty())
        return Broken(n, e);
    static const char *const names[] = {"", "SQLCancel of an execute", "the query timeout of an execute",
                                        "SQLCancel of a fetch", "SQLCancel of an UPDATE",
                                        "the query timeout of an UPDATE"};
    const int kind = std::clamp(st.arg, 1, 5);
    const bool timeout = kind == kTimeoutExecute || kind == kTimeoutUpdate;
    const std::string table = Named("@slow", suffix_), slow = Named("@slowf", suffix_);
    std::string sql;
    switch (kind) {
    case kCancelFetch:
        // The first batch comes at once, the rows after it slowly.
        sql = "SELECT k, " + slow + "(v, CASE WHEN k > 100 THEN 0.05 ELSE 0 END) FROM " + table;
        break;
    case kCancelUpdate:
    case kTimeoutUpdate:
        // The condition names no row: the server evaluates it once, before
        // the rows, whatever their number.
        sql = "UPDATE " + Named("@t1", suffix_) + " SET rid = -1000 - rid WHERE (SELECT count(*) FROM " + table +
              " WHERE " + slow + "(k, 0.01) > 0) > 0";
        break;
    default:
        sql = "SELECT k, v FROM " + table + " WHERE " + slow + "(k, 0.01) > 0 ORDER BY k";
        break;
    }
    const std::string what = std::string(names[kind]) + " (" + sql + ", cursor type " +
                             std::to_string(st.orientation) + ")";
    SQLHSTMT h = nullptr;
    if (SQLAllocHandle(SQL_HANDLE_STMT, session_.dbc, &h) != SQL_SUCCESS)
        return Fail(n, what + ": no second statement: " + session_.Diag(SQL_HANDLE_DBC, session_.dbc));
    struct Freed {
        SQLHSTMT h;
        ~Freed() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
    } freed{h};
    const auto attr = [&](SQLINTEGER a, SQLULEN v) { return SQLSetStmtAttr(h, a, reinterpret_cast<SQLPOINTER>(v), 0); };
    if (attr(SQL_ATTR_CURSOR_TYPE, static_cast<SQLULEN>(st.orientation)) != SQL_SUCCESS ||
        (timeout && attr(SQL_ATTR_QUERY_TIMEOUT, 1) != SQL_SUCCESS))
        return Fail(n, what + ": the second statement's attributes: " + Diag(h));

    // SQLCancel from another thread a quarter of a second into the call, and
    // again while it runs (a cancel that came before the call started would
    // find nothing to stop).
    std::atomic<bool> done{false};
    std::atomic<int> cancelRc{SQL_SUCCESS};
    std::thread canceller;
    const auto startCancel = [&] {
        canceller = std::thread([&] {
            for (int i = 0; i < 40 && !done.load(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                if (done.load())
                    break;
                const SQLRETURN rc = SQLCancel(h);
                if (rc != SQL_SUCCESS && !done.load())
                    cancelRc = rc;
            }
        });
    };
    const auto stopCancel = [&] {
        done = true;
        if (canceller.joinable())
            canceller.join();
    };
    const auto started = std::chrono::steady_clock::now();
    SQLRETURN rc = SQL_SUCCESS;
    std::vector<std::string> got;
    if (kind == kCancelFetch) {
        rc = session_.Exec(h, sql);
        if (rc != SQL_SUCCESS)
            return Fail(n, what + ": the execute: rc " + std::to_string(rc) + " " + Diag(h));
        // A row at a time: the rows of the first batch come at once, the
        // fetch whose block reaches the slow rows waits for them.
        startCancel();
        for (int row = 1; row <= 400 && (rc = SQLFetch(h)) == SQL_SUCCESS; ++row) {
        }
    } else {
        if (!timeout)
            startCancel();
        rc = session_.Exec(h, sql);
    }
    got = AllStates(unicode_, SQL_HANDLE_STMT, h);
    const std::string diag = Diag(h);
    stopCancel();
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    Log(std::to_string(n) + " " + what + ": rc " + std::to_string(rc) + " " + Joined(got) + " after " +
        std::to_string(ms) + " ms");
    const std::string state = timeout ? "HYT00" : "HY008";
    if (rc != SQL_ERROR || got.empty() || got[0] != state)
        return Fail(n, what + ": expected SQL_ERROR " + state + ", got rc " + std::to_string(rc) + " " + Joined(got) +
                           " after " + std::to_string(ms) + " ms\n" + diag);
    if (cancelRc != SQL_SUCCESS)
        return Fail(n, what + ": SQLCancel during the call returned " + std::to_string(cancelRc.load()));

    // Nothing to fetch: no result after a failed execute; a fetch stopped
    // ends the rows of its cursor.
    {
        const SQLRETURN again = SQLFetch(h);
        const std::vector<std::string> states = AllStates(unicode_, SQL_HANDLE_STMT, h);
        Log(std::to_string(n) + " the next fetch: rc " + std::to_string(again) + " " + Joined(states));
        const bool sequence = again == SQL_ERROR && states == std::vector<std::string>{"HY010"};
        const bool ended = kind == kCancelFetch &&
                           (again == SQL_NO_DATA || (again == SQL_ERROR && states == std::vector<std::string>{"24000"}));
        if (!sequence && !ended)
            return Fail(n, what + ": the fetch after it: expected " +
                               (kind == kCancelFetch ? "no rows" : "SQL_ERROR HY010") + ", got rc " +
                               std::to_string(again) + " " + Joined(states));
    }
    if (const SQLRETURN closed = SQLFreeStmt(h, SQL_CLOSE); closed != SQL_SUCCESS)
        return Fail(n, what + ": SQLFreeStmt(SQL_CLOSE) after it: rc " + std::to_string(closed) + " " + Diag(h));
    if (attr(SQL_ATTR_QUERY_TIMEOUT, 0) != SQL_SUCCESS || attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY) != SQL_SUCCESS)
        return Fail(n, what + ": resetting the second statement: " + Diag(h));

    // The connection goes on, and the case's table is as it was, read in
    // the session's own transaction.
    const std::string t1 = Named("@t1", suffix_);
    const std::string count = oracle_.Scalar("SELECT count(*) FROM " + t1);
    SQLINTEGER rows = -1, moved = -1;
    const SQLRETURN checked = session_.Exec(h, "SELECT count(*), count(CASE WHEN rid < 0 THEN 1 END) FROM " + t1);
    if (checked != SQL_SUCCESS || SQLFetch(h) != SQL_SUCCESS ||
        !SQL_SUCCEEDED(SQLGetData(h, 1, SQL_C_SLONG, &rows, 0, nullptr)) ||
        !SQL_SUCCEEDED(SQLGetData(h, 2, SQL_C_SLONG, &moved, 0, nullptr)))
        return Fail(n, what + ": the connection after it: " + Diag(h));
    Log(std::to_string(n) + " then " + std::to_string(rows) + " rows in the table, " + std::to_string(moved) +
        " changed (the server's other session counts " + count + ")");
    if (std::to_string(rows) != count || moved != 0)
        return Fail(n, what + ": after it the table has " + std::to_string(rows) + " rows, " + std::to_string(moved) +
                           " of them changed; another session counts " + count);
    return {};
}

// SQLExecute, or SQLExecDirect of the text: "" when it succeeded.
std::string Run::Execute(const std::string &text)
{
    const SQLRETURN rc = c_.cursor.prepare ? SQLExecute(session_.stmt) : session_.Exec(session_.stmt, text);
    if (!SQL_SUCCEEDED(rc))
        return "rc " + std::to_string(rc) + " " + Diag(session_.stmt);
    txnOpen_ = txnOpen_ || !autocommit_;
    txnUnknown_ = txnUnknown_ && !txnOpen_;
    SQLSMALLINT n = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(session_.stmt, &n)) || n != static_cast<SQLSMALLINT>(columns_.size()))
        return "SQLNumResultCols says " + std::to_string(n) + " columns, the result has " +
               std::to_string(columns_.size());
    return "";
}

std::optional<bool> Run::ExpectHeld(const Model &model) const
{
    if (!autocommit_)
        return txnUnknown_ ? std::nullopt : std::optional<bool>(txnOpen_);
    if (!open_ || allCame_ == kTrue || ended_)
        return false;
    if (allCame_ == kNotKnown)
        return std::nullopt;
    // The fetch that delivered the last row may not have seen the end yet;
    // past its first batch the driver reads ahead in blocks of its own
    // size, and the block that reaches the end ends the transaction before
    // the application has the last rows.
    // So may the block of a cursor read a row at a time, within the first
    // batch too (its read ahead finds the end of a result of that size).
    const long firstBatch = longColumn_ ? kFirstLongBatch : kFirstBatch;
    if (delivered_ >= model.Rows() || delivered_ > firstBatch || blockEnd_ >= model.Rows())
        return std::nullopt;
    return true;
}

// What the session holds on the server against the expectation: its state
// and its locks on the case's relations, read by the oracle's session.  The
// server publishes a state as the session gets there (a batch read ahead
// may still be on its way): this waits a little for the one expected.
std::string Run::Holds(bool expected)
{
    const std::string sql =
        "SELECT (SELECT state FROM pg_stat_activity WHERE pid = " + pid_ + ") || ':' || "
        "(SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation WHERE l.pid = " + pid_ +
        " AND c.relname LIKE '" + Named("@", suffix_) + "%')";
    std::string now;
    const std::string want = expected ? "idle in transaction" : "idle:0";
    for (int i = 0; i < 60; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        now = oracle_.Scalar(sql);
        if (expected ? now.rfind(want, 0) == 0 && now != want + ":0" : now == want)
            return "";
    }
    return std::string("the session ") + (expected ? "holds nothing on the server" : "holds a transaction") +
           " (state:locks " + now + ")";
}

Difference Run::Go()
{
    if (const std::string e = Setup(); !e.empty())
        return Broken(-1, e);
    SQLHSTMT s = session_.stmt;
    const Cursor &cur = c_.cursor;
    slots_ = cur.rowset;
    for (const Step &st : c_.steps)
        if (st.kind == Step::Rowset || st.kind == Step::RowsetSize)
            slots_ = std::max<long>(slots_, st.arg);
    statuses_.assign(static_cast<std::size_t>(slots_), 0);
    rowset_ = cur.rowset;
    maxRows_ = cur.maxRows;
    autocommit_ = cur.autocommit;
    const auto attr = [&](SQLINTEGER a, SQLULEN v) {
        return SQLSetStmtAttr(s, a, reinterpret_cast<SQLPOINTER>(v), 0);
    };
    attr(SQL_ATTR_CURSOR_TYPE, static_cast<SQLULEN>(cur.type));
    if (cur.keysetSize > 0)
        attr(SQL_ATTR_KEYSET_SIZE, static_cast<SQLULEN>(cur.keysetSize));
    attr(SQL_ATTR_ROW_ARRAY_SIZE, static_cast<SQLULEN>(cur.rowset));
    if (cur.maxRows > 0)
        attr(SQL_ATTR_MAX_ROWS, static_cast<SQLULEN>(cur.maxRows));
    if (cur.bookmarks)
        attr(SQL_ATTR_USE_BOOKMARKS, cur.fixedBookmarks ? SQL_UB_FIXED : SQL_UB_VARIABLE);
    // A concurrency the cursor type cannot have may be changed as it is set
    // (01S02 then) or at the open.
    const bool concurrencyTold =
        cur.concurrency > 0 && attr(SQL_ATTR_CONCURRENCY, static_cast<SQLULEN>(cur.concurrency)) == SQL_SUCCESS_WITH_INFO;
    SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, statuses_.data(), 0);
    SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0);
    SQLSetStmtAttr(s, SQL_ATTR_FETCH_BOOKMARK_PTR, nullptr, 0);
    // Before the cursor opens, in autocommit mode: the statement prepared
    // on the side holds nothing then.
    if (const std::string d = CheckConcurrency(Named(AppText(c_.query), suffix_)); !d.empty())
        return Fail(-1, d);
    if (!cur.autocommit &&
        SQLSetConnectAttr(session_.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0) !=
            SQL_SUCCESS)
        return Fail(-1, "autocommit off: " + session_.Diag(SQL_HANDLE_DBC, session_.dbc));

    // A query the server refuses is the case's fault, not the driver's.
    {
        std::vector<OracleRow> ignored;
        std::string error;
        if (!ReadOracle(0, &ignored, &error))
            return Broken(-1, "oracle: " + error);
    }
    const std::string text = Named(AppText(c_.query), suffix_);
    if (cur.paramSets > 1)
        return ParamSets(text);
    Opened open;
    paramSet_ = 0;
    if (!BindParams(0))
        return Fail(-1, "binding the parameters: " + Diag(s));
    if (cur.prepare) {
        open.prepareRc = session_.Prepare(s, text);
        open.prepareStates = AllStates(unicode_, SQL_HANDLE_STMT, s);
    }
    // A dynamic or mixed cursor asked with bookmarks is keyset-driven, its
    // keyset the whole result (01S02); a forward-only cursor is granted as
    // it is asked.
    const bool forward = cur.type == SQL_CURSOR_FORWARD_ONLY;
    const bool forBookmarks =
        cur.bookmarks && (cur.type == SQL_CURSOR_DYNAMIC || (cur.type == SQL_CURSOR_KEYSET_DRIVEN && cur.keysetSize > 0));
    const int asked = forBookmarks ? SQL_CURSOR_KEYSET_DRIVEN : cur.type;
    const int askedKeyset = forBookmarks ? 0 : cur.keysetSize;
    const int grant = forward ? 0 : Grant(c_.query, asked);
    const bool refused = grant == 2 && asked != SQL_CURSOR_STATIC;
    if (SQL_SUCCEEDED(open.prepareRc) || !cur.prepare) {
        open.executeRc = cur.prepare ? SQLExecute(s) : session_.Exec(s, text);
        open.executeStates = AllStates(unicode_, SQL_HANDLE_STMT, s);
    }
    Log("open " + text + ": prepare " + std::to_string(open.prepareRc) + " " + Joined(open.prepareStates) +
        ", execute " + std::to_string(open.executeRc) + " " + Joined(open.executeStates));
    // The cursor the driver granted: the asked one, a static one with
    // 01S02, or (keyset-driven and dynamic over GROUP BY or UNION) none.
    const int failedRc = cur.prepare && !SQL_SUCCEEDED(open.prepareRc) ? open.prepareRc : open.executeRc;
    const std::vector<std::string> &failedStates =
        cur.prepare && !SQL_SUCCEEDED(open.prepareRc) ? open.prepareStates : open.executeStates;
    if (refused) {
        if (failedRc == SQL_ERROR && !failedStates.empty() && failedStates[0].rfind("IM91", 0) == 0)
            return {};
        return Fail(-1, "expected the cursor refused (IM913/IM914), got rc " + std::to_string(failedRc) + " " +
                            Joined(failedStates) + "\n" + Diag(s));
    }
    if (!SQL_SUCCEEDED(failedRc))
        return Fail(-1, "the cursor's open failed: rc " + std::to_string(failedRc) + " " + Diag(s));
    txnOpen_ = !autocommit_;
    txnUnknown_ = false;
    std::vector<std::string> states = open.prepareStates;
    states.insert(states.end(), open.executeStates.begin(), open.executeStates.end());
    const bool told = std::find(states.begin(), states.end(), "01S02") != states.end();
    SQLULEN granted = 0, concurrency = 0;
    SQLGetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, &granted, 0, nullptr);
    SQLGetStmtAttr(s, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr);
    // A select list named after the table's columns: the cursor asked for,
    // or a static one the driver substitutes (01S02).
    const bool downgrade = (grant == 1 || (grant == 4 && static_cast<int>(granted) == SQL_CURSOR_STATIC)) &&
                           asked != SQL_CURSOR_STATIC;
    const int want = downgrade ? SQL_CURSOR_STATIC : asked;
    // A concurrency asked for that the cursor does not give is changed
    // (01S02): one its type's attributes offer.
    const bool concurrencyChanged = cur.concurrency > 0 && static_cast<int>(concurrency) != cur.concurrency;
    if (cur.concurrency > 0) {
        static const SQLUSMALLINT kInfo2[] = {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQL_KEYSET_CURSOR_ATTRIBUTES2,
                                              SQL_DYNAMIC_CURSOR_ATTRIBUTES2, SQL_STATIC_CURSOR_ATTRIBUTES2};
        static const SQLUINTEGER kBit[] = {0, SQL_CA2_READ_ONLY_CONCURRENCY, SQL_CA2_LOCK_CONCURRENCY,
                                           SQL_CA2_OPT_ROWVER_CONCURRENCY, SQL_CA2_OPT_VALUES_CONCURRENCY};
        SQLUINTEGER a2 = 0;
        if (granted > 3 || !SQL_SUCCEEDED(SQLGetInfo(session_.dbc, kInfo2[granted], &a2, sizeof a2, nullptr)))
            return Fail(-1, "SQLGetInfo of the cursor attributes failed");
        if (concurrency < 1 || concurrency > 4 || !(a2 & kBit[concurrency]))
            return Fail(-1, "concurrency " + std::to_string(cur.concurrency) + " asked, granted " +
                                std::to_string(concurrency) + ", which the attributes (" + std::to_string(a2) +
                                ") of cursor type " + std::to_string(granted) + " do not offer");
    }
    concurrency_ = cur.concurrency > 0 ? static_cast<int>(concurrency) : SQL_CONCUR_READ_ONLY;
    const bool toldNow = downgrade || forBookmarks || (concurrencyChanged && !concurrencyTold);
    if (static_cast<int>(granted) != want || (told != toldNow && !(told && concurrencyChanged)))
        return Fail(-1, "asked for cursor type " + std::to_string(cur.type) + (cur.bookmarks ? " with bookmarks" : "") +
                            (cur.concurrency ? " and concurrency " + std::to_string(cur.concurrency) : "") +
                            ", expected " + std::to_string(want) +
                            (downgrade || forBookmarks || concurrencyChanged ? " with 01S02" : "") + ", got " +
                            std::to_string(granted) + " (concurrency " + std::to_string(concurrency) + ") with " +
                            Joined(states));
    const Kind kind = KindOf(want, want == SQL_CURSOR_KEYSET_DRIVEN ? askedKeyset : 0);
    if (!Bind(slots_))
        return Fail(-1, "binding: " + Diag(s));
    if (const std::string d = CheckOpen(want, askedKeyset); !d.empty())
        return Fail(-1, d);

    Model model(kind, c_.query);
    std::vector<OracleRow> rows;
    std::string error;
    if (!ReadOracle(0, &rows, &error))
        return Broken(-1, "oracle: " + error);
    Log("oracle: " + std::to_string(rows.size()) + " rows, " + KindName(kind) + " cursor");
    // A result opens: its rows, what the model says of them and what its
    // session holds then.
    const auto opened = [&](std::vector<OracleRow> result) {
        resultRows_ = static_cast<long>(result.size());
        // A shape known to fit runs whole (or, with long columns, as a cursor
        // held past its own transaction, which ends with the execute).
        const Known fits = resultRows_ < (longColumn_ ? kFirstLongBatch : kFirstBatch) ? kTrue
                           : resultRows_ >= kFirstBatch                                   ? kFalse
                                                                                           : kNotKnown;
        // The driver learns whether a statement fits from its executes in
        // autocommit mode alone, and runs it whole in that mode only: a
        // result that fitted under manual commit tells it nothing.
        const Known known = autocommit_ ? fits_ : kFalse;
        allCame_ = fits == kTrue || known == kTrue ? kTrue : fits == kFalse && known == kFalse ? kFalse : kNotKnown;
        if (autocommit_)
            fits_ = longColumn_ || fits == kTrue ? fits : fits_;
        delivered_ = 0;
        ended_ = false;
        blockEnd_ = 0;
        open_ = true;
        dmOpen_ = kYes;
        api_ = Api::None;
        model.Open(std::move(result), maxRows_);
    };
    opened(std::move(rows));
    if (const std::string d = CheckInfo(kind, model); !d.empty())
        return Fail(-1, d);

    // The last rowset that had rows: its bookmarks (16 octets each) and the
    // slots that delivered theirs.
    std::vector<unsigned char> bookmarks;
    std::vector<int> bookmarkSlots;
    // The cursor closes in the driver, and in the Driver Manager's state
    // when it hears of it.
    const auto closed = [&](bool dmKnows) {
        open_ = false;
        if (dmKnows)
            dmOpen_ = kNo;
        bookmarkSlots.clear();
    };
    const auto watch = [&](int n) -> Difference {
        if (!cur.watchLocks)
            return {};
        const std::optional<bool> held = ExpectHeld(model);
        if (!held)
            return {};
        if (const std::string d = Holds(*held); !d.empty())
            return Fail(n, d + ", where " + (*held ? "a transaction stays open" : "nothing is held") +
                               " (autocommit " + (autocommit_ ? "on" : "off") + ", result of " +
                               std::to_string(resultRows_) + " rows, " + std::to_string(delivered_) + " delivered" +
                                          (open_ ? "" : ", closed") + ")");
        return {};
    };
    if (Difference d = watch(-1))
        return d;

    // The rowset SQLSetPos can position in: the statuses of the last fetch
    // that delivered rows, and its first row's place (0: not known), while
    // nothing since moved or closed the cursor.
    struct {
        std::vector<int> statuses;
        long start = 0;
    } positioned;
    for (std::size_t i = 0; i < c_.steps.size(); ++i) {
        const Step &st = c_.steps[i];
        const int n = static_cast<int>(i);
        if (st.kind != Step::Position && st.kind != Step::Change && st.kind != Step::MaxRows)
            positioned.statuses.clear();
        if (Difference d = [&]() -> Difference {
                switch (st.kind) {
                case Step::Position: {
                    if (positioned.statuses.empty() || !open_ || dmOpen_ != kYes) {
                        Log(std::to_string(n) + " SQLSetPos(SQL_POSITION) left out: no rowset");
                        return {};
                    }
                    const long row = 1 + st.arg % static_cast<long>(positioned.statuses.size());
                    const int status = positioned.statuses[static_cast<std::size_t>(row - 1)];
                    const SQLRETURN rc =
                        SQLSetPos(s, static_cast<SQLSETPOSIROW>(row), SQL_POSITION, SQL_LOCK_NO_CHANGE);
                    const std::vector<std::string> got = AllStates(unicode_, SQL_HANDLE_STMT, s);
                    SQLULEN number = 0xDEAD;
                    const SQLRETURN numberRc = SQLGetStmtAttr(s, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr);
                    const std::vector<std::string> numberStates = AllStates(unicode_, SQL_HANDLE_STMT, s);
                    Log(std::to_string(n) + " SQLSetPos(" + std::to_string(row) + ", SQL_POSITION) on status " +
                        std::to_string(status) + ": rc " + std::to_string(rc) + " " + Joined(got) +
                        "; SQL_ATTR_ROW_NUMBER rc " + std::to_string(numberRc) + " " + std::to_string(number) + " " +
                        Joined(numberStates));
                    const std::string what = "SQLSetPos(" + std::to_string(row) + ", SQL_POSITION) on a " +
                                             KindName(kind) + " cursor's row of status " + std::to_string(status);
                    if (rc != SQL_SUCCESS)
                        return Fail(n, what + ": rc " + std::to_string(rc) + " " + Joined(got));
                    // A cursor that numbers its rows names the row positioned
                    // on, but a deleted row or one in error has no place to
                    // give (HY109); dynamic and mixed cursors number none (0).
                    const bool numbered = kind == Kind::Static || kind == Kind::Keyset || kind == Kind::Forward;
                    const long place = positioned.start > 0 ? positioned.start + row - 1 : -1;
                    if (numbered && (status == SQL_ROW_DELETED || status == SQL_ROW_ERROR)) {
                        if (numberRc != SQL_ERROR || numberStates != std::vector<std::string>{"HY109"})
                            return Fail(n, what + ": SQL_ATTR_ROW_NUMBER rc " + std::to_string(numberRc) + " " +
                                               std::to_string(number) + " " + Joined(numberStates) +
                                               ", expected SQL_ERROR HY109");
                        return {};
                    }
                    const bool right = numbered ? static_cast<long>(number) == place
                                                : number == 0 || static_cast<long>(number) == place;
                    if (numberRc != SQL_SUCCESS || !right)
                        return Fail(n, what + ": SQL_ATTR_ROW_NUMBER rc " + std::to_string(numberRc) + " " +
                                           std::to_string(number) + " " + Joined(numberStates) + ", expected " +
                                           (numbered ? std::to_string(place) : "0"));
                    return {};
                }
                case Step::Rowset: {
                    Log(std::to_string(n) + " rowset size " + std::to_string(st.arg));
                    // A forward-only cursor read a row at a time keeps that
                    // size while rows of the block it read remain (01S02).
                    const SQLRETURN rc =
                        SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(st.arg)), 0);
                    const std::vector<std::string> got = AllStates(unicode_, SQL_HANDLE_STMT, s);
                    const bool kept = kind == Kind::Forward && open_ && rowset_ == 1 && delivered_ > 0 && !ended_ &&
                                      rc == SQL_SUCCESS_WITH_INFO && got == std::vector<std::string>{"01S02"};
                    if (rc != SQL_SUCCESS && !kept)
                        return Fail(n, "SQLSetStmtAttr(SQL_ATTR_ROW_ARRAY_SIZE, " + std::to_string(st.arg) + "): rc " +
                                           std::to_string(rc) + " " + Joined(got));
                    if (!kept)
                        rowset_ = st.arg;
                    if (std::string d = ReadBack(SQL_ATTR_ROW_ARRAY_SIZE, static_cast<SQLULEN>(rowset_)); !d.empty())
                        return Fail(n, d);
                    if (std::string d = ReadBack(SQL_ROWSET_SIZE, static_cast<SQLULEN>(extendedRowset_)); !d.empty())
                        return Fail(n, d);
                    return {};
                }
                case Step::RowsetSize:
                    extendedRowset_ = st.arg;
                    Log(std::to_string(n) + " SQL_ROWSET_SIZE " + std::to_string(st.arg));
                    if (std::string d = SetAttr(SQL_ROWSET_SIZE, static_cast<SQLULEN>(st.arg)); !d.empty())
                        return Fail(n, d);
                    if (std::string d = ReadBack(SQL_ATTR_ROW_ARRAY_SIZE, static_cast<SQLULEN>(rowset_)); !d.empty())
                        return Fail(n, d);
                    return {};
                case Step::MaxRows:
                    maxRows_ = st.arg;
                    Log(std::to_string(n) + " SQL_ATTR_MAX_ROWS " + std::to_string(st.arg) + ", for the next execute");
                    if (std::string d = SetAttr(SQL_ATTR_MAX_ROWS, static_cast<SQLULEN>(st.arg)); !d.empty())
                        return Fail(n, d);
                    return {};
                case Step::Change: {
                    const std::string e = oracle_.Exec(Named(st.sql, suffix_));
                    Log(std::to_string(n) + " change " + st.sql + (e.empty() ? "" : " (failed: " + e + ")"));
                    if (!open_)
                        return {};
                    std::vector<OracleRow> now;
                    if (!ReadOracle(paramSet_, &now, &error))
                        return Broken(n, "oracle: " + error);
                    model.Changed(std::move(now), !st.sql.starts_with("DELETE") && !st.sql.starts_with("INSERT"));
                    return {};
                }
                case Step::Ddl: {
                    // While the cursor holds nothing on the server another
                    // session's DDL of its table goes through at once, and the
                    // rows the cursor has still come.
                    const std::optional<bool> held = cur.watchLocks ? ExpectHeld(model) : std::nullopt;
                    if (!held || *held) {
                        Log(std::to_string(n) + " DDL left out: the cursor may hold the table");
                        return {};
                    }
                    const std::string e =
                        oracle_.Exec("SET lock_timeout = '60s'; " + Named(st.sql, suffix_) + "; SET lock_timeout = 0");
                    Log(std::to_string(n) + " DDL " + st.sql + (e.empty() ? "" : " (failed: " + e + ")"));
                    if (!e.empty())
                        return Fail(n, "another session's " + st.sql + " while the cursor holds nothing: " + e);
                    return {};
                }
                case Step::Execute: {
                    if (st.offset == 0) {
                        if (const SQLRETURN rc = SQLFreeStmt(s, SQL_CLOSE); rc != SQL_SUCCESS)
                            return Fail(n, "SQLFreeStmt(SQL_CLOSE): " + Diag(s));
                        closed(true);
                    }
                    paramSet_ = c_.query.params.empty() ? 0 : st.arg % static_cast<int>(c_.query.params.size());
                    BindParams(paramSet_);
                    Log(std::to_string(n) + " execute with parameter set " + std::to_string(paramSet_) +
                        (st.offset == 0 ? " after SQLFreeStmt(SQL_CLOSE)" : ""));
                    // An execute on an open cursor is refused with 24000: by
                    // the driver, which holds the cursor open, or by the Driver
                    // Manager, which holds it open after a fetch (unixODBC's
                    // own rules tell when); what the Driver Manager makes of
                    // the driver's refusal is learnt from its next answer.
                    if (open_ || dmOpen_ != kNo) {
                        const SQLRETURN rc = cur.prepare ? SQLExecute(s) : session_.Exec(s, text);
                        const std::vector<std::string> got = AllStates(unicode_, SQL_HANDLE_STMT, s);
                        const bool refused = rc == SQL_ERROR && got == std::vector<std::string>{"24000"};
                        const bool byManager = refused && Diag(s).find("[Driver Manager]") != std::string::npos;
                        if (!refused && (open_ || !SQL_SUCCEEDED(rc)))
                            return Fail(n, "execute on an open cursor: expected SQL_ERROR 24000, got rc " +
                                               std::to_string(rc) + " " + Joined(got));
                        if (refused) {
                            if (!byManager)
                                dmOpen_ = kUnknown;
                            return {};
                        }
                        // The driver's cursor was closed, and the Driver
                        // Manager passed the execute on: a new result.
                        txnOpen_ = txnOpen_ || !autocommit_;
                        txnUnknown_ = txnUnknown_ && !txnOpen_;
                        std::vector<OracleRow> now;
                        if (!ReadOracle(paramSet_, &now, &error))
                            return Broken(n, "oracle: " + error);
                        opened(std::move(now));
                        bookmarkSlots.clear();
                        return {};
                    }
                    if (std::string d = Execute(text); !d.empty())
                        return Fail(n, "execute again: " + d);
                    std::vector<OracleRow> now;
                    if (!ReadOracle(paramSet_, &now, &error))
                        return Broken(n, "oracle: " + error);
                    opened(std::move(now));
                    bookmarkSlots.clear();
                    return {};
                }
                case Step::EndTran: {
                    const SQLRETURN rc = st.arg == 2 ? SQLEndTran(SQL_HANDLE_ENV, session_.env, SQL_COMMIT)
                                                     : SQLEndTran(SQL_HANDLE_DBC, session_.dbc,
                                                                  st.arg == 1 ? SQL_ROLLBACK : SQL_COMMIT);
                    Log(std::to_string(n) + (st.arg == 2 ? " commit of the environment" : st.arg == 1 ? " rollback" : " commit") +
                        ": " + std::to_string(rc));
                    if (rc != SQL_SUCCESS)
                        return Fail(n, "SQLEndTran: rc " + std::to_string(rc) + " " +
                                           session_.Diag(st.arg == 2 ? SQL_HANDLE_ENV : SQL_HANDLE_DBC,
                                                         st.arg == 2 ? session_.env : session_.dbc));
                    // SQL_CB_CLOSE: the cursor closes, the statement stays prepared.
                    closed(st.arg != 2);
                    txnOpen_ = false;
                    txnUnknown_ = false;
                    return {};
                }
                case Step::Autocommit: {
                    const bool on = st.arg != 0;
                    const SQLRETURN rc = SQLSetConnectAttr(
                        session_.dbc, SQL_ATTR_AUTOCOMMIT,
                        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)), 0);
                    Log(std::to_string(n) + " autocommit " + (on ? "on" : "off") + ": " + std::to_string(rc));
                    if (rc != SQL_SUCCESS)
                        return Fail(n, "SQL_ATTR_AUTOCOMMIT: " + session_.Diag(SQL_HANDLE_DBC, session_.dbc));
                    // A switch on commits the open transaction, which closes
                    // the cursor; a switch off keeps the open cursor, whose
                    // own transaction (where it holds one) goes on as the
                    // application's; the mode it has already changes nothing.
                    if (on && !autocommit_) {
                        closed(false);
                        txnOpen_ = false;
                        txnUnknown_ = false;
                    } else if (!on && autocommit_) {
                        const std::optional<bool> held = open_ ? ExpectHeld(model) : std::optional<bool>(false);
                        txnOpen_ = held.value_or(true);
                        txnUnknown_ = !held.has_value();
                    }
                    autocommit_ = on;
                    return {};
                }
                case Step::MoreResults: {
                    const SQLRETURN rc = SQLMoreResults(s);
                    Log(std::to_string(n) + " SQLMoreResults: " + std::to_string(rc));
                    if (rc != SQL_NO_DATA)
                        return Fail(n, "SQLMoreResults: expected SQL_NO_DATA, got rc " + std::to_string(rc) + " " +
                                           Diag(s));
                    closed(true);
                    return {};
                }
                case Step::Close: {
                    const SQLRETURN rc = st.arg == 0 ? SQLCloseCursor(s) : SQLFreeStmt(s, SQL_CLOSE);
                    const std::vector<std::string> got = AllStates(unicode_, SQL_HANDLE_STMT, s);
                    Log(std::to_string(n) + (st.arg == 0 ? " SQLCloseCursor: " : " SQLFreeStmt(SQL_CLOSE): ") +
                        std::to_string(rc) + " " + Joined(got));
                    // SQLCloseCursor where the Driver Manager sees no cursor:
                    // its 24000 (the driver's cursor stays); where it sees one
                    // the driver closes it, or did at the transaction's end.
                    const bool none = st.arg == 0 && dmOpen_ == kNo;
                    if (st.arg == 0 && dmOpen_ == kUnknown && rc == SQL_ERROR &&
                        got == std::vector<std::string>{"24000"}) {
                        dmOpen_ = kNo;  // the Driver Manager's: the driver's cursor stays
                        return {};
                    }
                    if (none ? rc != SQL_ERROR || got != std::vector<std::string>{"24000"} : rc != SQL_SUCCESS)
                        return Fail(n, std::string(st.arg == 0 ? "SQLCloseCursor" : "SQLFreeStmt(SQL_CLOSE)") +
                                           ": expected " + (none ? "SQL_ERROR 24000" : "SQL_SUCCESS") + ", got rc " +
                                           std::to_string(rc) + " " + Joined(got));
                    if (!none)
                        closed(true);
                    return {};
                }
                case Step::Interrupt: {
                    if (st.arg != kCancelIdle)
                        return Interrupt(n, st);
                    // SQLCancel of a statement none of whose calls runs
                    // closes its cursor as SQLFreeStmt(SQL_CLOSE) would: the
                    // driver's (SQL_SUCCESS_WITH_INFO, 01S05) and the Driver
                    // Manager's (unixODBC leaves the cursor states on a
                    // cancel that succeeds, whatever the ODBC version, and
                    // answers SQL_SUCCESS); with no cursor it changes nothing.
                    const SQLRETURN rc = SQLCancel(s);
                    const std::vector<std::string> got = AllStates(unicode_, SQL_HANDLE_STMT, s);
                    Log(std::to_string(n) + " SQLCancel with nothing running: " + std::to_string(rc) + " " + Joined(got));
                    const bool told = rc == SQL_SUCCESS_WITH_INFO && got == std::vector<std::string>{"01S05"};
                    if (rc != SQL_SUCCESS && !told)
                        return Fail(n, "SQLCancel with nothing running: expected SQL_SUCCESS, got rc " +
                                           std::to_string(rc) + " " + Joined(got));
                    if (open_ || dmOpen_ != kNo)
                        closed(true);
                    return {};
                }
                case Step::Bookmark:
                case Step::Fetch:
                case Step::Extended:
                    break;
                }
                const bool extended = st.kind == Step::Extended;
                int orientation = st.orientation;
                int slot = 0;
                if (st.kind == Step::Bookmark) {
                    // A bookmark of a row the last rowset delivered (a row in
                    // error delivers none).
                    if (!cur.bookmarks || bookmarkSlots.empty() || !open_ || dmOpen_ != kYes)
                        return {};
                    orientation = SQL_FETCH_BOOKMARK;
                    slot = bookmarkSlots[static_cast<std::size_t>(st.arg) % bookmarkSlots.size()];
                    fetchBookmark_.assign(bookmarks.begin() + 16 * slot, bookmarks.begin() + 16 * slot + 16);
                    SQLSetStmtAttr(s, SQL_ATTR_FETCH_BOOKMARK_PTR, fetchBookmark_.data(), 0);
                }
                const int size = extended ? extendedRowset_ : rowset_;
                const Api api = extended ? Api::Extended : Api::Scroll;
                const std::string what = std::string(extended ? "SQLExtendedFetch " : "") + OrientationName(orientation) +
                                         " " + std::to_string(st.offset) + ", rowset " + std::to_string(size);
                // No cursor, or one read with the other fetch function: the
                // Driver Manager's function sequence error (and the driver's,
                // after a close the Driver Manager did not see).
                if (!open_ || dmOpen_ == kNo || (api_ != Api::None && api_ != api)) {
                    const Observed got = Fetch(extended, orientation, st.offset);
                    Log(std::to_string(n) + " " + what + ": rc " + std::to_string(got.rc) + " " + Joined(got.states));
                    // SQLExtendedFetch's ABSOLUTE 0 that reaches the driver
                    // with no cursor puts it before the start: SQL_NO_DATA
                    // (and the Driver Manager's state of a fetched cursor).
                    const bool reaches = dmOpen_ != kNo && (api_ == Api::None || api_ == api);
                    if (extended && orientation == SQL_FETCH_ABSOLUTE && st.offset == 0 && reaches &&
                        got.rc == SQL_NO_DATA) {
                        dmOpen_ = kYes;
                        api_ = api;
                        return {};
                    }
                    // A fetch the cursor type refuses besides may be refused
                    // for that first (HY106).
                    const bool otherwise = got.states == std::vector<std::string>{"HY106"} &&
                                           model.Plan(orientation, st.offset, size, slot).refused;
                    if (got.rc != SQL_ERROR || (got.states != std::vector<std::string>{"HY010"} && !otherwise))
                        return Fail(n, what + (open_ && dmOpen_ != kNo ? " after the other fetch function" : " with no cursor open") +
                                           ": expected SQL_ERROR HY010, got rc " + std::to_string(got.rc) + " " +
                                           Joined(got.states));
                    return {};
                }
                const Expect e = model.Plan(orientation, st.offset, size, slot);
                const Observed got = Fetch(extended, orientation, st.offset);
                if (dmOpen_ == kUnknown) {
                    dmOpen_ = got.rc == SQL_ERROR && got.states == std::vector<std::string>{"HY010"} ? kNo : kYes;
                    if (dmOpen_ == kNo) {
                        Log(std::to_string(n) + " " + what + ": HY010, the Driver Manager holds no cursor");
                        return {};
                    }
                }
                std::string line = std::to_string(n) + " " + what +
                                   (st.kind == Step::Bookmark ? " from slot " + std::to_string(slot) : "") + ": rc " +
                                   std::to_string(got.rc) + " " + Joined(got.states) + " rows " +
                                   std::to_string(got.rowsFetched);
                for (std::size_t r = 0; r < got.rows.size(); ++r)
                    line += "\n    " + std::to_string(got.statuses[r]) + " " + Show(got.rows[r]);
                Log(line);
                if (!got.note.empty())
                    return Fail(n, what + ": " + got.note);
                if (const std::string d = model.Check(e, size, got); !d.empty())
                    return Fail(n, what + " on a " + KindName(kind) + " cursor: " + d);
                if (!e.refused && !e.weak && got.rc != SQL_ERROR)
                    if (const std::string d = CheckRowCount(kind, model); !d.empty())
                        return Fail(n, "after " + what + ": " + d);
                // The bookmarks of a cursor that numbers its rows for good
                // are the rows' places.
                if ((kind == Kind::Forward || kind == Kind::Static) && cur.bookmarks && !e.refused && !e.weak)
                    for (long r = 0; r < got.rowsFetched && r < static_cast<long>(got.bookmarks.size()); ++r)
                        if (got.statuses[static_cast<std::size_t>(r)] == SQL_ROW_SUCCESS &&
                            got.bookmarks[static_cast<std::size_t>(r)] != model.LastStart() + r)
                            return Fail(n, what + ": the bookmark of row " + std::to_string(model.LastStart() + r) +
                                               " (slot " + std::to_string(r + 1) + ") is " +
                                               std::to_string(got.bookmarks[static_cast<std::size_t>(r)]));
                if (!e.refused && SQL_SUCCEEDED(got.rc) && got.rowsFetched > 0) {
                    positioned.statuses.assign(got.statuses.begin(),
                                               got.statuses.begin() + std::min<long>(got.rowsFetched, size));
                    positioned.start = e.weak ? 0 : model.LastStart();
                }
                // The Driver Manager takes the cursor for one read with
                // this function once a fetch did not fail (after a failed
                // one, either function may come next).
                if (!e.refused && got.rc != SQL_ERROR)
                    api_ = api;
                if (kind == Kind::Forward && !e.refused) {
                    if (got.rc == SQL_NO_DATA)
                        ended_ = true;
                    else if (got.rowsFetched > 0) {
                        // A row at a time: the driver reads a block when the
                        // last one is used up.
                        if (!extended && size == 1 && !longColumn_ && delivered_ >= blockEnd_)
                            blockEnd_ = delivered_ + kRowBlock;
                        delivered_ += got.rowsFetched;
                    }
                }
                if ((SQL_SUCCEEDED(got.rc) || got.rc == SQL_ERROR) && got.rowsFetched > 0) {
                    const long fetchedRows = std::min<long>(got.rowsFetched, size);
                    bookmarkSlots.clear();
                    for (long r = 0; r < fetchedRows; ++r)
                        if (got.statuses[static_cast<std::size_t>(r)] == SQL_ROW_SUCCESS)
                            bookmarkSlots.push_back(static_cast<int>(r));
                    if (cur.bookmarks)
                        bookmarks.assign(bookmarkData_.begin(), bookmarkData_.begin() + 16 * fetchedRows);
                }
                return {};
            }())
            return d;
        if (Difference d = watch(n))
            return d;
    }
    return {};
}

}  // namespace

Difference RunCase(const Case &c, bool unicode, std::string *trace)
{
    Run run(c, unicode, trace);
    return run.Go();
}

}  // namespace chk
