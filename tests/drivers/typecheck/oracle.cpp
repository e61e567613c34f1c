/*
 * Runs statements over one libpq connection and hands the results back as text, so that expected
 * values come from the server itself and not through a driver. Open has to succeed first, since
 * the other methods send their statements over the connection it leaves in conn_. The methods that
 * read turn each SQL NULL into nullopt, and each method reports a failure as false together with
 * libpq's message.
 */
#include "drivers/typecheck/oracle.h"

#include "harness/server_env.h"

namespace typecheck {

namespace {

struct ResultCloser {
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultCloser>;

// The expression whose text is the model's form of a value of the kind.
std::string Expression(const Type &t)
{
    switch (t.kind) {
    case Kind::Exact:
        return "v::numeric::text";  // money without its currency form
    case Kind::Binary:
        return "encode(v, 'hex')";
    case Kind::IntervalYM:
        // Years and months become one count of months: 2 years 3 months gives 2 * 12 + 3 = 27. The
        // cast to bigint leaves plain integer digits.
        return "(extract(year from v) * 12 + extract(month from v))::bigint::text";
    case Kind::IntervalDS:
        return "extract(epoch from v)::text";
    default:
        return "v";  // CHAR keeps its blanks only as it stands
    }
}

}  // namespace

bool Oracle::Open(std::string *error)
{
    // Has to come before the connect: the connection string holds session options alone, so libpq
    // takes host, user and database from its environment variables or its defaults.
    vnxtest::ApplyServerEnvironment();
    conn_.reset(PQconnectdb("options='-c TimeZone=UTC -c DateStyle=ISO,MDY -c extra_float_digits=3'"));
    if (PQstatus(conn_.get()) != CONNECTION_OK) {
        *error = PQerrorMessage(conn_.get());
        return false;
    }
    // The server's notices (a DROP ... IF EXISTS of nothing) are no output.
    PQsetNoticeProcessor(conn_.get(), [](void *, const char *) {}, nullptr);
    return true;
}

bool Oracle::Read(const Type &t, const std::string &table, std::map<int, std::optional<std::string>> *rows,
                  std::string *error)
{
    rows->clear();
    const std::string sql = "SELECT k, " + Expression(t) + " FROM " + table + " ORDER BY k";
    Result r(PQexec(conn_.get(), sql.c_str()));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        *error = PQresultErrorMessage(r.get());
        return false;
    }
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        const int k = std::atoi(PQgetvalue(r.get(), i, 0));
        // PQgetvalue gives an empty string for NULL as well, so the two have to be told apart
        // here.
        if (PQgetisnull(r.get(), i, 1))
            (*rows)[k] = std::nullopt;
        else
            (*rows)[k] = std::string(PQgetvalue(r.get(), i, 1), static_cast<size_t>(PQgetlength(r.get(), i, 1)));
    }
    return true;
}

bool Oracle::ReadExpressions(const std::string &table, const std::vector<std::string> &exprs,
                             std::map<int, std::vector<std::optional<std::string>>> *rows, std::string *error)
{
    rows->clear();
    std::string sql = "SELECT k";
    for (const std::string &e : exprs)
        sql += ", " + e;
    sql += " FROM " + table + " ORDER BY k";
    Result r(PQexec(conn_.get(), sql.c_str()));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        *error = PQresultErrorMessage(r.get());
        return false;
    }
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        // Values are appended, so k has to be unique in the table; a second row with the same k
        // would lengthen the first row's vector and break its match with exprs.
        auto &row = (*rows)[std::atoi(PQgetvalue(r.get(), i, 0))];
        for (int c = 1; c < PQnfields(r.get()); ++c)
            row.push_back(PQgetisnull(r.get(), i, c) ? std::nullopt
                                                     : std::optional<std::string>(PQgetvalue(r.get(), i, c)));
    }
    return true;
}

// Wants exactly one row. With none or several it returns false, and the message may then be empty,
// since the server reported no error.
bool Oracle::Eval(const std::string &sql, std::optional<std::string> *value, std::string *error)
{
    Result r(PQexec(conn_.get(), sql.c_str()));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) {
        *error = PQresultErrorMessage(r.get());
        return false;
    }
    if (PQgetisnull(r.get(), 0, 0))
        *value = std::nullopt;
    else
        *value = std::string(PQgetvalue(r.get(), 0, 0));
    return true;
}

bool Oracle::Run(const std::string &sql, const std::vector<std::optional<std::string>> &params, std::string *error)
{
    // The pointers borrow from params, and a null pointer is how libpq sends NULL.
    std::vector<const char *> values;
    for (const auto &p : params)
        values.push_back(p ? p->c_str() : nullptr);
    Result r(PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                          nullptr, 0));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        *error = PQresultErrorMessage(r.get());
        return false;
    }
    return true;
}

}  // namespace typecheck
