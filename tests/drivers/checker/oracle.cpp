// The oracle: the query read through libpq, the server's own answer, with
// each row's rank among the rows of its ORDER BY values.
#include "drivers/checker/checker.h"
#include "drivers/checker/model.h"

#include "harness/server_env.h"

#include <libpq-fe.h>

#include <algorithm>
#include <regex>

namespace chk {

// Each @name becomes "chk", the suffix, "_" and the name: with suffix "7", "@t1" turns into
// "chk7_t1". A name runs over letters, digits and underscores.
std::string Named(const std::string &text, const std::string &suffix)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '@') {
            out += text[i];
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_'))
            ++j;
        out += "chk" + suffix + "_" + text.substr(i + 1, j - i - 1);
        // The loop's own ++i then lands on the character after the name, which would otherwise be
        // lost.
        i = j - 1;
    }
    return out;
}

std::string SelectList(const Query &q)
{
    std::string text = q.head;
    for (std::size_t i = 0; i < q.items.size(); ++i)
        text += (i ? ", " : "") + q.items[i];
    return text;
}

// Takes the ORDER BY from each item's `app` spelling, where OracleText uses `expr`. The @names and
// ? markers are left in place.
std::string AppText(const Query &q)
{
    std::string text = SelectList(q) + q.from + q.unionPart;
    for (std::size_t i = 0; i < q.order.size(); ++i)
        text += (i ? ", " : " ORDER BY ") + q.order[i].app + q.order[i].dir;
    return text + q.tail;
}

namespace {

// The text with each ? marker (outside quotes) replaced by a parameter value.
std::string WithParams(const std::string &text, const std::vector<long> &values)
{
    std::string out;
    std::size_t next = 0;
    // Holds the quote character that is open, or 0. A doubled quote closes and reopens the
    // literal, so the ? in 'it''s ?' stays as it is.
    char quote = 0;
    for (char ch : text) {
        if (quote) {
            if (ch == quote)
                quote = 0;
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
        } else if (ch == '?') {
            // Markers past the last value become NULL, so a parameter set index out of range gives
            // NULL for each of them.
            out += next < values.size() ? std::to_string(values[next++]) : "NULL";
            continue;
        }
        out += ch;
    }
    return out;
}

}  // namespace

// Wraps the query as a derived table, so that the rank can be computed over its finished rows.
// Items a, b from t ordered by a DESC give: SELECT c1, c2, rank() OVER (ORDER BY h1 DESC) FROM
// (SELECT a, b, a FROM t) AS q(c1, c2, h1) ORDER BY h1 DESC.
std::string OracleText(const Query &q, int paramSet)
{
    const int n = static_cast<int>(q.items.size());
    const bool byOutput = !q.unionPart.empty();
    std::string inner = SelectList(q);
    std::string names;
    for (int i = 1; i <= n; ++i)
        names += (i > 1 ? ", c" : "c") + std::to_string(i);
    std::string order;
    for (std::size_t k = 0; k < q.order.size(); ++k) {
        std::string ref = q.order[k].expr;
        // A sort expression is carried out of the inner query as an extra column h1, h2 and so on.
        // With a UNION that would give its branches different column counts, so there `expr` is
        // used directly and has to resolve against c1, c2 and so on.
        if (!byOutput) {
            inner += ", " + q.order[k].expr;
            ref = "h" + std::to_string(k + 1);
            names += ", " + ref;
        }
        order += (k ? ", " : "") + ref + q.order[k].dir;
    }
    inner += q.from + q.unionPart;
    const std::vector<long> none;
    const std::vector<long> &values =
        paramSet >= 0 && paramSet < static_cast<int>(q.params.size()) ? q.params[paramSet] : none;
    inner = WithParams(inner, values);
    std::string outer = "SELECT ";
    for (int i = 1; i <= n; ++i)
        outer += "c" + std::to_string(i) + ", ";
    // Without an ORDER BY all rows get rank 1, which makes them peers that the model accepts in
    // any order. With one, ties share a rank (1, 1, 3).
    if (order.empty())
        outer += "1";
    else
        outer += "rank() OVER (ORDER BY " + order + ")";
    outer += " FROM (" + inner + ") AS q(" + names + ")";
    // The window's ORDER BY does not fix the output order. The model takes row p from place p - 1
    // of this result, so the rows must arrive sorted.
    if (!order.empty())
        outer += " ORDER BY " + order;
    return outer;
}

// Views come before tables, because PostgreSQL refuses to drop a table that a view still reads
// unless CASCADE is given. The names keep their @ and still have to go through Named.
std::vector<std::string> CreatedNames(const Case &c)
{
    static const std::regex create(R"(CREATE\s+(TABLE|VIEW)\s+@(\w+))", std::regex::icase);
    std::vector<std::string> views, tables;
    for (const Setup &s : c.setup) {
        std::smatch m;
        if (std::regex_search(s.sql, m, create))
            (std::toupper(static_cast<unsigned char>(m[1].str()[0])) == 'V' ? views : tables).push_back("@" + m[2].str());
    }
    views.insert(views.end(), tables.begin(), tables.end());
    return views;
}

::pg_conn *OpenOracleSession()
{
    // Must precede the connect: with an empty connection string libpq takes its parameters from
    // the environment and its defaults.
    vnxtest::ApplyServerEnvironment();
    PGconn *conn = PQconnectdb("");
    if (PQstatus(conn) != CONNECTION_OK) {
        // libpq wants PQfinish even after a failed connect, to free the connection object.
        PQfinish(conn);
        return nullptr;
    }
    // Values are compared as text, so the settings that shape dates, intervals, floats and money
    // are pinned for the session.
    PQclear(PQexec(conn, "SET search_path = \"$user\", ii_compat, pg_catalog, public; SET DateStyle = ISO, MDY; "
                         "SET IntervalStyle = postgres; SET extra_float_digits = 3; SET lc_monetary = 'C'; "
                         "SET TimeZone = 'UTC'; SET client_min_messages = warning"));
    return conn;
}

Oracle::Oracle() : conn_(OpenOracleSession()) {}

Oracle::~Oracle()
{
    if (conn_)
        PQfinish(conn_);
}

// Returns an empty string on success, otherwise the server's message without its trailing
// newlines.
std::string Oracle::Exec(const std::string &sql)
{
    if (!conn_)
        return "no connection";
    PGresult *r = PQexec(conn_, sql.c_str());
    std::string error;
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        error = PQresultErrorMessage(r);
    PQclear(r);
    while (!error.empty() && error.back() == '\n')
        error.pop_back();
    return error;
}

// A failed statement, an empty result and a NULL all come back as an empty string.
std::string Oracle::Scalar(const std::string &sql)
{
    if (!conn_)
        return "";
    PGresult *r = PQexec(conn_, sql.c_str());
    std::string value;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 && PQnfields(r) > 0)
        value = PQgetvalue(r, 0, 0);
    PQclear(r);
    return value;
}

std::optional<std::vector<OracleRow>> Oracle::Read(const Case &c, const std::string &suffix, int paramSet,
                                                   const std::vector<Form> &forms, bool narrow,
                                                   std::string *error)
{
    const std::string text = Named(OracleText(c.query, paramSet), suffix);
    PGresult *r = PQexec(conn_, text.c_str());
    // Without a connection PQexec returns null, which libpq reports as a fatal error, so that case
    // ends here too.
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        if (error)
            *error = std::string(PQresultErrorMessage(r)) + " [" + text + "]";
        PQclear(r);
        return std::nullopt;
    }
    std::vector<OracleRow> rows;
    // The last column is the rank that OracleText adds, not a value of the row.
    const int n = PQnfields(r) - 1;
    for (int i = 0; i < PQntuples(r); ++i) {
        OracleRow row;
        for (int j = 0; j < n; ++j) {
            Value v;
            if (PQgetisnull(r, i, j)) {
                v.null = true;
            } else {
                const Form f = j < static_cast<int>(forms.size()) ? forms[j] : Form{};
                v = CanonOracle(f.family, PQgetvalue(r, i, j), narrow, f.padTo);
            }
            row.values.push_back(v);
        }
        row.rank = std::atol(PQgetvalue(r, i, n));
        // Must build the same string as Model::IdentityOf, since the model matches fetched rows to
        // these by it. The row (1, NULL) gives "1\x02\x01\x02". The \x02 after each value keeps
        // ("ab", "c") apart from ("a", "bc").
        if (c.query.identity.empty()) {
            for (const Value &v : row.values)
                row.identity += (v.null ? "\x01" : SameZero(v.text)) + "\x02";
        } else {
            for (int j : c.query.identity)
                if (j < n)
                    row.identity += row.values[j].text + "\x02";
        }
        rows.push_back(std::move(row));
    }
    PQclear(r);
    return rows;
}

}  // namespace chk
