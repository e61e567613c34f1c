#include "errors.h"

#include <array>
#include <cstring>
#include <string_view>

namespace iiapi {

namespace {

// PostgreSQL SQLSTATEs (or classes, written with a trailing '*') that the
// driver reacts to under another SQLSTATE.  First match wins.
struct StateMap {
    std::string_view pg;
    std::string_view ingres;
};
constexpr std::array kStateMap{
    StateMap{"40P01", "40001"},  // deadlock: the transaction was rolled back
    StateMap{"40001", "40001"},  // serialization failure
    StateMap{"23*", "23000"},    // every integrity constraint violation
    StateMap{"42P01", "42S02"},  // table or view not found
    StateMap{"42703", "42S22"},  // column not found
    StateMap{"42P07", "42S01"},  // table or view already exists
    StateMap{"42701", "42S21"},  // column already exists
    StateMap{"42601", "42000"},  // syntax error
    StateMap{"42501", "42000"},  // insufficient privilege
    StateMap{"42883", "42000"},  // no such function
    StateMap{"57014", "S1008"},  // statement cancelled (the agent's table keeps ODBC 2 states)
    StateMap{"22P02", "22005"},  // invalid text for the type
    StateMap{"22007", "22008"},  // invalid date or time
    StateMap{"28P01", "28000"},  // password authentication failed
};

}  // namespace

RequestError::RequestError(std::string sqlstate, LibError code, const std::string &message)
    : std::runtime_error(message)
{
    records_.push_back(ErrorRecord{1, std::move(sqlstate), static_cast<int32_t>(code), message});
}

RequestError::RequestError(std::vector<ErrorRecord> records)
    : std::runtime_error(records.empty() ? std::string("error") : records.front().message),
      records_(std::move(records))
{
}

void fail(const char *sqlstate, LibError code, const std::string &message)
{
    throw RequestError(sqlstate, code, message);
}

std::string mapSqlState(const std::string &pgState)
{
    for (const auto &m : kStateMap) {
        if (m.pg.back() == '*') {
            if (pgState.compare(0, m.pg.size() - 1, m.pg.substr(0, m.pg.size() - 1)) == 0)
                return std::string(m.ingres);
        } else if (pgState == m.pg) {
            return std::string(m.ingres);
        }
    }
    return pgState;
}

int32_t nativeCode(const std::string &sqlstate)
{
    int32_t code = 0;
    for (size_t i = 0; i < sqlstate.size() && i < 5; ++i)
        code |= ((sqlstate[i] - '0') & 0x3F) << (6 * i);
    return code;
}

bool linkDown(PGconn *c)
{
    return !c || PQstatus(c) == CONNECTION_BAD || PQsocket(c) < 0;
}

bool endsSession(const PGresult *r)
{
    const char *severity = r ? PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED) : nullptr;
    return severity && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0);
}

ErrorRecord errorFromResult(const PGresult *res, PGconn *conn)
{
    ErrorRecord rec;
    const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    std::string pgState = state ? state : "08006";
    // (A login's own failures are classified where it opens.)
    const bool lostLink = pgState.compare(0, 2, "08") == 0 && (!res || linkDown(conn) || endsSession(res));
    rec.sqlstate = lostLink ? std::string("08S01") : mapSqlState(pgState);
    rec.native = nativeCode(pgState);
    const char *primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (primary) {
        rec.message = primary;
        if (const char *detail = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL)) {
            rec.message += ". ";
            rec.message += detail;
        }
        if (const char *hint = PQresultErrorField(res, PG_DIAG_MESSAGE_HINT)) {
            rec.message += ". Hint: ";
            rec.message += hint;
        }
    } else {
        const char *text = res ? PQresultErrorMessage(res) : nullptr;
        if (!text || !*text)
            text = conn ? PQerrorMessage(conn) : "connection lost";
        rec.message = text;
    }
    while (!rec.message.empty() && (rec.message.back() == '\n' || rec.message.back() == ' '))
        rec.message.pop_back();
    return rec;
}

}  // namespace iiapi
