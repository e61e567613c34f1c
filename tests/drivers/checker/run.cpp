// The runner: a case's steps through the Driver Manager, each answer
// compared with the model as it goes.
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
#include <cstring>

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
    Observed Fetch(int orientation, long offset);
    bool ReadOracle(int paramSet, std::vector<OracleRow> *rows, std::string *error);
    int rowsetNow() const { return rowset_; }

    const Case &c_;
    bool unicode_;
    std::string *trace_;
    std::string suffix_;
    vnxtest::DmSession session_;
    Oracle oracle_;
    std::vector<Binding> columns_;
    std::vector<SQLUSMALLINT> statuses_;
    SQLULEN fetched_ = 0;
    std::vector<unsigned char> bookmarkData_;
    std::vector<SQLLEN> bookmarkInd_;
    std::vector<unsigned char> fetchBookmark_;
    std::vector<SQLINTEGER> params_;
    std::vector<Form> forms_;
    int rowset_ = 1;
    int paramSet_ = 0;
    bool cleaned_ = false;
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
    return "";
}

void Run::Cleanup()
{
    if (cleaned_)
        return;
    cleaned_ = true;
    session_.Close();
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
    if (!BindResult(session_.stmt, unicode_, slots, columns_, forms_))
        return false;
    if (c_.cursor.bookmarks) {
        bookmarkData_.assign(static_cast<std::size_t>(16 * slots), 0);
        bookmarkInd_.assign(static_cast<std::size_t>(slots), 0);
        if (!SQL_SUCCEEDED(SQLBindCol(session_.stmt, 0, SQL_C_VARBOOKMARK, bookmarkData_.data(), 16, bookmarkInd_.data())))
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

Observed Run::Fetch(int orientation, long offset)
{
    Observed o;
    fetched_ = 0;
    std::fill(statuses_.begin(), statuses_.end(), static_cast<SQLUSMALLINT>(0xEEEE));
    o.rc = SQLFetchScroll(session_.stmt, static_cast<SQLSMALLINT>(orientation), offset);
    o.states = AllStates(unicode_, SQL_HANDLE_STMT, session_.stmt);
    if (!SQL_SUCCEEDED(o.rc) && o.rc != SQL_ERROR)
        return o;
    if (o.rc == SQL_ERROR && std::find(o.states.begin(), o.states.end(), "HY106") != o.states.end())
        return o;
    o.rowsFetched = static_cast<long>(fetched_);
    for (int i = 0; i < rowset_; ++i)
        o.statuses.push_back(statuses_[i]);
    for (long i = 0; i < o.rowsFetched && i < rowset_; ++i) {
        o.rows.push_back(Read(i));
        if (c_.cursor.bookmarks)
            o.bookmarks.push_back(i);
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

Difference Run::Go()
{
    if (const std::string e = Setup(); !e.empty())
        return Broken(-1, e);
    SQLHSTMT s = session_.stmt;
    const Cursor &cur = c_.cursor;
    long slots = cur.rowset;
    for (const Step &st : c_.steps)
        if (st.kind == Step::Rowset)
            slots = std::max<long>(slots, st.arg);
    statuses_.assign(static_cast<std::size_t>(slots), 0);
    rowset_ = cur.rowset;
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
        attr(SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE);
    SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, statuses_.data(), 0);
    SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0);
    SQLSetStmtAttr(s, SQL_ATTR_FETCH_BOOKMARK_PTR, nullptr, 0);

    // A query the server refuses is the case's fault, not the driver's.
    {
        std::vector<OracleRow> ignored;
        std::string error;
        if (!ReadOracle(0, &ignored, &error))
            return Broken(-1, "oracle: " + error);
    }
    const std::string text = Named(AppText(c_.query), suffix_);
    Opened open;
    paramSet_ = 0;
    if (!BindParams(0))
        return Fail(-1, "binding the parameters: " + Diag(s));
    if (cur.prepare) {
        open.prepareRc = session_.Prepare(s, text);
        open.prepareStates = AllStates(unicode_, SQL_HANDLE_STMT, s);
    }
    const bool refused = Grant(c_.query, cur.type) == 2 && cur.type != SQL_CURSOR_STATIC;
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
    SQLULEN granted = 0, keyset = 0;
    SQLGetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, &granted, 0, nullptr);
    SQLGetStmtAttr(s, SQL_ATTR_KEYSET_SIZE, &keyset, 0, nullptr);
    const bool downgrade = Grant(c_.query, cur.type) == 1 && cur.type != SQL_CURSOR_STATIC;
    const int want = downgrade ? SQL_CURSOR_STATIC : cur.type;
    std::vector<std::string> states = open.prepareStates;
    states.insert(states.end(), open.executeStates.begin(), open.executeStates.end());
    const bool told = std::find(states.begin(), states.end(), "01S02") != states.end();
    if (static_cast<int>(granted) != want || told != downgrade)
        return Fail(-1, "asked for cursor type " + std::to_string(cur.type) + ", expected " + std::to_string(want) +
                            (downgrade ? " with 01S02" : "") + ", got " + std::to_string(granted) + " with " +
                            Joined(states));
    const Kind kind = KindOf(want, want == SQL_CURSOR_KEYSET_DRIVEN ? cur.keysetSize : 0);
    if (!Bind(slots))
        return Fail(-1, "binding: " + Diag(s));

    Model model(kind, c_.query, cur.maxRows);
    std::vector<OracleRow> rows;
    std::string error;
    if (!ReadOracle(0, &rows, &error))
        return Broken(-1, "oracle: " + error);
    Log("oracle: " + std::to_string(rows.size()) + " rows, " + KindName(kind) + " cursor");
    model.Open(std::move(rows));
    // The last rowset that had rows: its bookmarks (16 octets each) and the
    // slots that delivered theirs.
    std::vector<unsigned char> bookmarks;
    std::vector<int> bookmarkSlots;

    for (std::size_t i = 0; i < c_.steps.size(); ++i) {
        const Step &st = c_.steps[i];
        const int n = static_cast<int>(i);
        switch (st.kind) {
        case Step::Rowset:
            rowset_ = st.arg;
            if (attr(SQL_ATTR_ROW_ARRAY_SIZE, static_cast<SQLULEN>(st.arg)) != SQL_SUCCESS)
                return Fail(n, "SQL_ATTR_ROW_ARRAY_SIZE " + std::to_string(st.arg) + ": " + Diag(s));
            Log(std::to_string(n) + " rowset size " + std::to_string(st.arg));
            continue;
        case Step::Change: {
            const std::string e = oracle_.Exec(Named(st.sql, suffix_));
            Log(std::to_string(n) + " change " + st.sql + (e.empty() ? "" : " (failed: " + e + ")"));
            if (!ReadOracle(paramSet_, &rows, &error))
                return Broken(n, "oracle: " + error);
            model.Changed(std::move(rows), !st.sql.starts_with("DELETE") && !st.sql.starts_with("INSERT"));
            continue;
        }
        case Step::Execute: {
            SQLFreeStmt(s, SQL_CLOSE);
            paramSet_ = c_.query.params.empty() ? 0 : st.arg % static_cast<int>(c_.query.params.size());
            BindParams(paramSet_);
            const SQLRETURN rc = cur.prepare ? SQLExecute(s) : session_.Exec(s, text);
            Log(std::to_string(n) + " execute with parameter set " + std::to_string(paramSet_) + ": " +
                std::to_string(rc));
            if (!SQL_SUCCEEDED(rc))
                return Fail(n, "execute again: " + Diag(s));
            if (!ReadOracle(paramSet_, &rows, &error))
                return Broken(n, "oracle: " + error);
            model.Open(std::move(rows));
            bookmarkSlots.clear();
            continue;
        }
        case Step::Bookmark:
        case Step::Fetch:
            break;
        }
        int orientation = st.orientation;
        int slot = 0;
        if (st.kind == Step::Bookmark) {
            // A bookmark of a row the last rowset delivered (a row in error
            // delivers none).
            if (!cur.bookmarks || bookmarkSlots.empty())
                continue;
            orientation = SQL_FETCH_BOOKMARK;
            slot = bookmarkSlots[static_cast<std::size_t>(st.arg) % bookmarkSlots.size()];
            fetchBookmark_.assign(bookmarks.begin() + 16 * slot, bookmarks.begin() + 16 * slot + 16);
            SQLSetStmtAttr(s, SQL_ATTR_FETCH_BOOKMARK_PTR, fetchBookmark_.data(), 0);
        }
        const Expect e = model.Plan(orientation, st.offset, rowset_, slot);
        const Observed got = Fetch(orientation, st.offset);
        std::string line = std::to_string(n) + " " + OrientationName(orientation) + " " + std::to_string(st.offset) +
                           (st.kind == Step::Bookmark ? " from slot " + std::to_string(slot) : "") + " rs " +
                           std::to_string(rowset_) + ": rc " + std::to_string(got.rc) + " " + Joined(got.states) +
                           " rows " + std::to_string(got.rowsFetched);
        for (std::size_t r = 0; r < got.rows.size(); ++r)
            line += "\n    " + std::to_string(got.statuses[r]) + " " + Show(got.rows[r]);
        Log(line);
        if (const std::string d = model.Check(e, rowset_, got); !d.empty())
            return Fail(n, std::string(OrientationName(orientation)) + " " + std::to_string(st.offset) + ", rowset " +
                               std::to_string(rowset_) + " on a " + KindName(kind) + " cursor: " + d);
        if ((SQL_SUCCEEDED(got.rc) || got.rc == SQL_ERROR) && got.rowsFetched > 0) {
            const long rows = std::min<long>(got.rowsFetched, rowset_);
            bookmarkSlots.clear();
            for (long r = 0; r < rows; ++r)
                if (got.statuses[static_cast<std::size_t>(r)] == SQL_ROW_SUCCESS)
                    bookmarkSlots.push_back(static_cast<int>(r));
            if (cur.bookmarks)
                bookmarks.assign(bookmarkData_.begin(), bookmarkData_.begin() + 16 * rows);
        }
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
