// The initial SQL file.

#include "drv_ingii/initsql.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/oneshot.h"
#include "drv_ingii/transaction.h"
#include "util/log.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The text of a line between its first and last non-blank characters.
std::string_view Trimmed(std::string_view line)
{
    size_t first = 0;
    while (first < line.size() && IsBlank(line[first]))
        ++first;
    size_t last = line.size();
    while (last > first && IsBlank(line[last - 1]))
        --last;
    return line.substr(first, last - first);
}

}  // namespace

std::string InitialSqlFileName(const char *name)
{
    std::string file = name ? name : "";
    // Both separators name directories here: a dotted directory name never
    // counts as the file's extension.
    const size_t slash = file.find_last_of("\\/");
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = file.find('.', start + 1);
    if (dot == std::string::npos)
        file += ".sql";
    return file;
}

bool AgentSessionLost(const ErrorList *list) { return ErrReportsLostLink(list) || ErrHasState(list, "S1T00"); }

int32_t _run_initial_sql(AgentConn *conn, const char *name, uint32_t *sessionLost)
{
    if (sessionLost)
        *sessionLost = 0;
    const std::string file = InitialSqlFileName(name);
    // Lines are read whole, however long, so a long statement line is never
    // cut into pieces that would be joined by blanks.
    std::ifstream in(file);
    if (!in) {
        log_printf(LOG_LEVEL_ERROR, __FILE__, __LINE__, "unable to read from initial SQL file %s (%m)",
                   file.c_str());
        return -1;
    }
    std::string line;
    std::string statement;
    bool open = false;
    uint32_t lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        std::string_view text = Trimmed(line);
        if (text.empty() || text.front() == '#')
            continue;
        const bool ends = text.back() == ';';
        if (ends)
            text.remove_suffix(1);
        statement.append(text);
        open = true;
        if (!ends) {
            statement += ' ';
            continue;
        }
        log_printf(LOG_LEVEL_DEBUG, __FILE__, __LINE__, "execute [%.100s]", statement.c_str());
        // A statement that sets the isolation level makes it the level in
        // force, which the connection reports and keeps.  Its failure is
        // the file's own trouble, unless it shows the session gone.
        ErrorList failure;
        const uint32_t rc = IIExecImmediate(&conn->apiConn, &conn->apiTran, statement.c_str(), nullptr, &failure);
        if (rc == kAgOk) {
            if (const uint32_t level = IsolationSetBy(statement.c_str()))
                conn->isolation = level;
        } else if (AgentSessionLost(&failure)) {
            ErrMoveAll(&conn->errors, &failure);
            if (sessionLost)
                *sessionLost = rc;
            return 0;
        }
        ErrClear(&failure);
        // In autocommit mode each statement is a transaction of its own, as
        // the application's are; otherwise its work opens the application's
        // first transaction.  A failed commit is no more reported than a
        // failed statement, unless the session is gone with it.
        if (const uint32_t done = AgentTxnEvent(conn, TxnEvent::StatementDone); done != kAgOk) {
            if (AgentSessionLost(&conn->errors)) {
                if (sessionLost)
                    *sessionLost = done;
                return 0;
            }
            ErrClear(&conn->errors);
        }
        statement.clear();
        open = false;
    }
    if (open) {
        log_printf(LOG_LEVEL_ERROR, __FILE__, __LINE__, "Unterminated SQL request (line %u)", lines);
        return -1;
    }
    return 0;
}
