// The statement cycle: prepare (with the ORDER BY retry and the description
// of the parameters), execute, procedure calls and more results.

#include "drv_ingii/execute.h"

#include "drv_ingii/catalog/catalog.h"
#include "drv_ingii/connection.h"
#include "drv_ingii/convert.h"
#include "drv_ingii/describe.h"
#include "drv_ingii/descriptors.h"
#include "drv_ingii/env.h"
#include "drv_ingii/fetch_rows.h"
#include "drv_ingii/info.h"
#include "drv_ingii/oneshot.h"
#include "drv_ingii/params.h"
#include "drv_ingii/session.h"
#include "drv_ingii/sql/escapes.h"
#include "drv_ingii/statement.h"
#include "drv_ingii/transaction.h"
#include "shared/column_info.h"
#include "shared/dataset.h"
#include "util/log.h"
#include "util/strutil.h"
#include "util/utf8.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>


namespace {

constexpr uint32_t kAgFractionCut = 104;  // 01S07 "Fractional truncation"

// --- helpers ---------------------------------------------------------------------------

bool IsSelect(const AgentStmt *stmt) { return stmt->parsed.kind == 1; }
bool IsModifying(const AgentStmt *stmt) { return stmt->parsed.kind == 2; }
bool HasMarkers(const AgentStmt *stmt) { return (stmt->parsed.flags & kParsedHasMarkers) != 0; }
bool IsProcCall(const AgentStmt *stmt) { return (stmt->flags & kStmtProcCall) != 0; }

// The text the server prepares: the rewritten one when the ORDER BY retry
// made one, else the translation.
const char *ServerText(const AgentStmt *stmt)
{
    return stmt->preparedText ? stmt->preparedText : stmt->parsed.translatedText;
}

uint32_t ParamRowCount(const AgentStmt *stmt)
{
    return HasMarkers(stmt) && stmt->params ? stmt->params->rowsInUse : 1;
}

bool InXaMode(const AgentStmt *stmt) { return stmt->conn->xaMode.load() != 0; }

// The parameter sets that the database still holds when set `failed` of
// an execute failed: those before it, which the core reports as done.  In
// a transaction they are held by it, so a failure that lost the connection
// (and with it the transaction) leaves none; in autocommit mode each set
// was committed as it ended.
uint32_t SetsHeld(AgentStmt *stmt, uint32_t failed)
{
    const bool committedEach = stmt->conn->autocommitMode && !InXaMode(stmt);
    return committedEach || !ErrReportsLostLink(&stmt->errors) ? failed : 0;
}

// The statement's transaction end after a statement ran; the commit's
// failure is the statement's failure (its messages on the statement).
uint32_t StatementDone(AgentStmt *stmt)
{
    const uint32_t rc = AgentTxnEvent(stmt->conn, TxnEvent::StatementDone);
    if (rc != kAgOk)
        ErrMoveAll(&stmt->errors, &stmt->conn->errors);
    return rc;
}

// The end of an execute that succeeded: with 01S07 when a value sent lost
// fractional digits.
uint32_t ExecutedWithInfo(AgentStmt *stmt)
{
    if (!stmt->paramFractionCut)
        return kAgOk;
    stmt->paramFractionCut = false;
    ErrAddCode(&stmt->errors, kAgFractionCut);
    return kAgCompletedWithInfo;
}

// The word at `from` up to a blank or a comma; false when the text ends
// before either.
bool WordAt(const std::string &text, size_t from, std::string &word, size_t &end)
{
    end = text.find_first_of(" ,", from);
    if (end == std::string::npos)
        return false;
    word = text.substr(from, end - from);
    return true;
}

// The limits of the rewrite's working storage.
constexpr size_t kMaxSelects = 26;
constexpr size_t kMaxColumnName = 55;
constexpr size_t kMaxQualifier = 49;
constexpr size_t kMaxQualifiers = 20;

// The qualifier of every SELECT after the first, found in the second
// SELECT from the table word of the first.
bool LaterQualifier(const std::string &text, const std::string &tableWord, size_t secondSelect,
                    std::string &qualifier)
{
    std::string w = tableWord;
    if (!w.empty() && w[0] == '"')
        w = w.size() >= 2 ? w.substr(1, w.size() - 2) : std::string();
    if (w.empty())
        return false;
    const size_t from = str_find_nocase_at(text, " FROM ", secondSelect);
    if (from == std::string::npos)
        return false;
    const size_t at = str_find_nocase_at(text, w, from + 6);
    if (at == std::string::npos || at + w.size() >= text.size())
        return false;
    const char after = text[at + w.size()];
    if (after == ',') {
        qualifier = tableWord;
        return true;
    }
    if (after != ' ')
        return false;
    std::string alias;
    size_t end = 0;
    if (!WordAt(text, at + w.size() + 1, alias, end))
        return false;
    if (!alias.empty() && alias.size() <= 5 && str_starts_nocase("WHERE", alias))
        qualifier = w;
    else
        qualifier = alias;
    return !qualifier.empty();
}

// The qualifier from the first table of the FROM clause.
bool FirstTableQualifier(const std::string &text, size_t fromPos, std::string &qualifier)
{
    std::string x;
    size_t end = 0;
    if (!WordAt(text, fromPos + 6, x, end))
        return false;
    qualifier = x;
    if (text[end] != ' ')
        return !qualifier.empty();
    size_t p = end;
    while (p < text.size() && text[p] == ' ')
        ++p;
    if (p >= text.size())
        return !qualifier.empty();
    if (str_starts_nocase(std::string_view(text).substr(p), "AS ")) {
        p += 3;
        while (p < text.size() && text[p] == ' ')
            ++p;
        std::string alias;
        if (!WordAt(text, p, alias, end))
            return false;
        qualifier = alias;
        return !qualifier.empty();
    }
    std::string next;
    if (!WordAt(text, p, next, end))
        return false;
    size_t q = end;
    while (q < text.size() && text[q] == ' ')
        ++q;
    if (q < text.size() && text[q] == ',' && !next.empty())
        qualifier = next;
    return !qualifier.empty();
}

// --- ORDER BY items ----------------------------------------------------------------

// The items of the ORDER BY clause: its top-level commas plus one; 0
// without a clause.
uint32_t OrderByItems(const char *sql)
{
    const std::string text = sql ? sql : "";
    const size_t at = str_find_nocase_at(text, "ORDER BY");
    if (at == std::string::npos)
        return 0;
    uint32_t items = 1;
    int depth = 0;
    char quote = 0;
    for (size_t i = at + 8; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            ++items;
        }
    }
    return items;
}

// The column between the first two single quotes of a message.
bool RefusedColumn(const char *message, std::string &column)
{
    const char *a = std::strchr(message, '\'');
    const char *b = a ? std::strchr(a + 1, '\'') : nullptr;
    if (!b)
        return false;
    column.assign(a + 1, b);
    return true;
}

std::string Lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Ingres's refusal of an ORDER BY column missing from the select list.
bool IsOrderByRefusal(const ErrorList &errors)
{
    const ErrorRecord *first = errors.first;
    return first && first->sqlstate && std::strstr(first->sqlstate, "42501") && first->native == 2161;
}

// --- cells of the catalog rows --------------------------------------------------------

int32_t CellNumber(const Coldata &c, uint32_t row)
{
    const uint8_t *cell = DatasetCell(c, row);
    switch (c.type) {
    case CTYPE_BIT:
    case CTYPE_UTINY:
        return *cell;
    case CTYPE_STINY:
        return static_cast<int8_t>(*cell);
    case CTYPE_SSHORT: {
        int16_t v;
        std::memcpy(&v, cell, 2);
        return v;
    }
    case CTYPE_USHORT: {
        uint16_t v;
        std::memcpy(&v, cell, 2);
        return v;
    }
    case CTYPE_SLONG:
    case CTYPE_ULONG: {
        int32_t v;
        std::memcpy(&v, cell, 4);
        return v;
    }
    case CTYPE_FLOAT: {
        float v;
        std::memcpy(&v, cell, 4);
        return static_cast<int32_t>(v);
    }
    case CTYPE_DOUBLE: {
        double v;
        std::memcpy(&v, cell, 8);
        return static_cast<int32_t>(v);
    }
    case CTYPE_CHR:
    case CTYPE_VCHR:
        return std::atoi(reinterpret_cast<const char *>(cell));
    case CTYPE_VCHR2: {
        uint16_t n;
        std::memcpy(&n, cell, 2);
        return std::atoi(std::string(reinterpret_cast<const char *>(cell) + 2, n).c_str());
    }
    case CTYPE_WCHR:
    case CTYPE_WVCHR: {
        std::string digits;
        for (uint32_t i = 0; i + 1 < c.width; i += 2) {
            char16_t u;
            std::memcpy(&u, cell + i, 2);
            if (u == 0 || u > 0x7F)
                break;
            digits += static_cast<char>(u);
        }
        return std::atoi(digits.c_str());
    }
    default:
        return 0;
    }
}

// A text cell as UTF-8 (wide cells converted), malloc'ed; nullptr when
// memory runs out.
char *CellText(const Coldata &c, uint32_t row)
{
    const uint8_t *cell = DatasetCell(c, row);
    if (c.indicators[row] == kIndNull)
        return strdup("");
    switch (c.type) {
    case CTYPE_WCHR:
    case CTYPE_WVCHR: {
        std::u16string w;
        for (uint32_t i = 0; i + 1 < c.width; i += 2) {
            char16_t u;
            std::memcpy(&u, cell + i, 2);
            if (u == 0)
                break;
            w += u;
        }
        char *s = wide_to_utf8_strdup(w.c_str());
        return s;
    }
    case CTYPE_VCHR2: {
        uint16_t n;
        std::memcpy(&n, cell, 2);
        return strndup(reinterpret_cast<const char *>(cell) + 2, n);
    }
    default:
        return strndup(reinterpret_cast<const char *>(cell), c.width);
    }
}

// Column indexes of the ProcedureColumns result.
enum : uint16_t {
    kPcColumnName = 3,
    kPcColumnType = 4,
    kPcDataType = 5,
    kPcColumnSize = 7,
    kPcDecimalDigits = 9,
    kPcNullable = 11,
    kPcColumnDef = 13,
};

// Describes parameters from `next` on with the catalog's rows for the
// procedure; the first failure or 0.
uint32_t DescribeFromCatalog(AgentStmt *stmt, uint16_t next)
{
    uint32_t aux = 0;
    uint32_t rc = ING_AllocStmt(stmt->conn->handle, &aux);
    if (rc != kAgOk)
        return rc;
    rc = ProcedureParamColumns(aux, stmt->procOwner, stmt->procName);
    while (rc == kAgOk && next < stmt->paramCount) {
        Dataset rows{};
        rc = ING_Fetch(aux, static_cast<uint16_t>(stmt->paramCount - next), &rows);
        const uint32_t got = rows.rowsInUse;
        if (rc == kAgOk && got > 0 && rows.columnsInUse <= kPcColumnDef) {
            rc = kAgGeneral;
        }
        for (uint32_t r = 0; rc == kAgOk && r < got && next < stmt->paramCount; ++r) {
            // The return value has its own marker and the columns of the
            // rows returned none.
            const int32_t columnType = CellNumber(rows.columns[kPcColumnType], r);
            if (columnType == SQL_RETURN_VALUE || columnType == SQL_RESULT_COL)
                continue;
            ColumnInfo &p = stmt->paramInfo[next++];
            char *name = CellText(rows.columns[kPcColumnName], r);
            if (!name) {
                rc = kAgMemory;
                break;
            }
            // Kept in the application's narrow form, like every name the
            // agent describes.
            const size_t length = std::strlen(name);
            name[IIFromServerText(name, length, name, length)] = '\0';
            std::free(p.baseColumn);
            p.baseColumn = name;
            const int32_t dataType = CellNumber(rows.columns[kPcDataType], r);
            p.sqlType = dataType;
            p.ingresType = static_cast<int16_t>(dataType);
            p.columnSize = static_cast<uint32_t>(CellNumber(rows.columns[kPcColumnSize], r));
            p.displaySize = p.columnSize;
            p.decimalDigits = static_cast<int16_t>(CellNumber(rows.columns[kPcDecimalDigits], r));
            p.nullable = static_cast<uint32_t>(CellNumber(rows.columns[kPcNullable], r));
            // An output parameter is sent too (as NULL when the application
            // gives nothing), so that the output row holds every output in
            // marker order.
            if (columnType == SQL_PARAM_INPUT) {
                p.name[1] = 'I';
                const Coldata &def = rows.columns[kPcColumnDef];
                p.name[2] = def.indicators && IndHasValue(def.indicators[r]) ? kParamHasDefault : '\0';
            } else {
                p.name[1] = 'B';
                ++stmt->outParamCount;
            }
        }
        DatasetFree(&rows);
        if (got == 0)
            break;
    }
    ING_FreeStmt(aux);
    return rc;
}

}  // namespace

// --- the ORDER BY rewrite ----------------------------------------------------------------

char *OrderByRewrite(const char *sql, const char *message)
{
    if (!sql || !message)
        return nullptr;
    const std::string text = sql;
    const size_t fromPos = str_find_nocase_at(text, " FROM ");
    if (fromPos == std::string::npos)
        return nullptr;
    const size_t prefix = fromPos;
    const size_t orderBy = str_find_nocase_at(text, "ORDER BY");
    if (orderBy == std::string::npos)
        return nullptr;
    const std::string orderList = text.substr(orderBy + 8);

    std::vector<size_t> selects;
    for (size_t at = str_find_nocase_at(text, "select"); at != std::string::npos;
         at = str_find_nocase_at(text, "select", at + 7)) {
        if (selects.size() == kMaxSelects)
            return nullptr;
        selects.push_back(at);
    }
    if (selects.empty())
        return nullptr;

    std::string column;
    if (!RefusedColumn(message, column) || column.empty() || column.size() > kMaxColumnName)
        return nullptr;

    // The qualifiers the ORDER BY gives the refused column.
    std::vector<std::string> qualifiers;
    size_t p = 0;
    while (p < orderList.size() && qualifiers.size() < kMaxQualifiers) {
        const size_t start = orderList.find_first_not_of(" ,\t\n", p);
        if (start == std::string::npos)
            break;
        size_t end = orderList.find_first_of(" ,\t\n", start);
        if (end == std::string::npos)
            end = orderList.size();
        const std::string token = orderList.substr(start, end - start);
        const size_t dot = token.rfind('.');
        if (dot != std::string::npos && str_find_nocase_at(token, column) != std::string::npos) {
            if (dot > kMaxQualifier)
                return nullptr;
            qualifiers.push_back(token.substr(0, dot));
        }
        p = end;
    }
    if (qualifiers.size() > 1)
        return nullptr;

    std::vector<std::string> perSelect(selects.size());
    if (qualifiers.size() == 1 && !qualifiers[0].empty()) {
        const std::string &q = qualifiers[0];
        perSelect[0] = q;
        if (selects.size() > 1) {
            const size_t dot = q.rfind('.');
            const std::string t = dot == std::string::npos ? q : q.substr(dot + 1);
            const size_t at = str_find_nocase_at(text, t, fromPos + 6);
            if (at == std::string::npos || at < 2)
                return nullptr;
            std::string tableWord = t;
            if (text[at - 2] != ',') {
                const size_t wordEnd = at - 1;  // one past the word's last character
                size_t wordStart = wordEnd;
                while (wordStart > 0 && text[wordStart - 1] != ' ' && text[wordStart - 1] != '.')
                    --wordStart;
                const std::string word = text.substr(wordStart, wordEnd - wordStart);
                if (!str_starts_nocase(word, "FROM"))
                    tableWord = word;
            }
            std::string later;
            if (!LaterQualifier(text, tableWord, selects[1], later) || later.size() > kMaxQualifier)
                return nullptr;
            for (size_t i = 1; i < selects.size(); ++i)
                perSelect[i] = later;
        }
    } else {
        std::string q;
        if (!FirstTableQualifier(text, fromPos, q) || q.size() > kMaxQualifier)
            return nullptr;
        for (auto &s : perSelect)
            s = q;
    }

    std::string out = text.substr(0, prefix);
    for (size_t i = 0; i < selects.size(); ++i) {
        out += ", ";
        out += perSelect[i];
        out += ".\"";
        out += column;
        out += '"';
        const size_t from = selects[i] + prefix;
        if (from > text.size())
            return nullptr;
        if (i + 1 < selects.size())
            out += text.substr(from, selects[i + 1] - selects[i]);
        else
            out += text.substr(from);
    }
    return strdup(out.c_str());
}

uint32_t PrepareWithOrderByRetry(AgentStmt *stmt, ServerPrepareFn prepare)
{
    std::free(stmt->preparedText);
    stmt->preparedText = nullptr;
    stmt->hiddenColumns = 0;
    const char *original = stmt->parsed.translatedText;
    uint32_t rc = prepare(stmt, original);
    if (rc == kAgOk)
        return kAgOk;

    const uint32_t items = OrderByItems(original);
    std::vector<std::string> refused;
    char *current = nullptr;
    uint32_t rewrites = 0;
    while (rc != kAgOk && rewrites < items && IsOrderByRefusal(stmt->errors)) {
        std::string column;
        if (!RefusedColumn(stmt->errors.first->text, column))
            break;
        column = Lower(column);
        bool again = false;
        for (const std::string &c : refused)
            again = again || c == column;
        if (again)
            break;
        char *rewritten = OrderByRewrite(current ? current : original, stmt->errors.first->text);
        if (!rewritten)
            break;
        refused.push_back(column);
        std::free(current);
        current = rewritten;
        ++rewrites;
        ErrClear(&stmt->errors);
        rc = prepare(stmt, current);
    }
    if (rc != kAgOk) {
        std::free(current);
        return kAgSyntax;
    }
    stmt->hiddenColumns = rewrites;
    stmt->preparedText = current;
    AgentStmtDescriptionChanged(stmt);
    return kAgOk;
}

uint32_t DescribePreparedParams(AgentStmt *stmt)
{
    stmt->outParamCount = 0;
    const uint16_t n = stmt->parsed.markerCount;
    if (n == 0)
        return kAgOk;
    ColumnInfo *info = ColumnInfoAlloc(n);
    if (!info)
        return kAgMemory;
    const bool proc = IsProcCall(stmt);
    for (uint16_t i = 0; i < n; ++i) {
        ColumnInfo &p = info[i];
        std::strcpy(p.name, proc ? kParamDirInOut : "");
        p.ingresType = -9999;
        p.sqlType = 12;
        p.nullable = 2;
        p.columnSize = 255;
        p.decimalDigits = 0;
        p.displaySize = 255;
        p.datasetType = CTYPE_VCHR;
        p.datasetLength = 0;
    }
    ColumnInfoFree(stmt->paramInfo, stmt->paramCount);
    stmt->paramInfo = info;
    stmt->paramCount = n;
    AgentStmtDescriptionChanged(stmt);
    if (!proc)
        return kAgOk;

    uint16_t next = 0;
    if (stmt->flags & kStmtProcReturn) {
        // The return value: an output of the call like any other.
        ColumnInfo &r = info[0];
        std::free(r.baseColumn);
        r.baseColumn = strdup("iiret");
        if (!r.baseColumn)
            return kAgMemory;
        r.sqlType = 4;
        r.ingresType = 4;
        r.columnSize = 11;
        r.displaySize = 11;
        r.decimalDigits = 0;
        r.nullable = 0;
        r.datasetType = CTYPE_SLONG;
        r.datasetLength = 0;
        ++stmt->outParamCount;
        next = 1;
    }
    if (next >= n)
        return kAgOk;
    return DescribeFromCatalog(stmt, next);
}

// --- prepare -------------------------------------------------------------------------------

uint32_t ING_Prepare(uint32_t handle, const char *sql)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    if (!stmt)
        return kAgBadHandle;
    const StatementTimeLimit limit(stmt);
    AgentStmtReset(stmt);
    // (In XA mode a statement may be prepared between branches, for the
    // next branch's session.)
    if (!InXaMode(stmt))
        if (const uint32_t rc = AgentSessionAgain(stmt->conn, &stmt->errors); rc != kAgOk)
            return rc;
    stmt->rowFixup = nullptr;
    stmt->wholeResult = false;
    const uint32_t direct = stmt->directNext;
    stmt->directNext = 0;
    stmt->textIsServer = stmt->serverTextIn;
    // What this prepare sends is prepared anew, whatever ended before.
    stmt->flags &= static_cast<uint16_t>(~kStmtPrepareEnded);
    if (const uint32_t rc = _parse_sql(&stmt->parsed, sql ? sql : "", &stmt->errors); rc != kAgOk) {
        log_printf(LOG_LEVEL_DEBUG, __FILE__, __LINE__, "Request prepare failed: %s", sql ? sql : "");
        return rc;
    }
    if (stmt->parsed.flags & kParsedProcCall) {
        stmt->flags |= kStmtProcCall;
        if (stmt->parsed.flags & kParsedProcReturn)
            stmt->flags |= kStmtProcReturn;
    }
    if (direct != 0 && IsSelect(stmt) && !IsProcCall(stmt) && (!HasMarkers(stmt) || direct == kDirectTypedParams)) {
        stmt->describeAtOpen = true;
    } else if (IsSelect(stmt) || (IsModifying(stmt) && HasMarkers(stmt))) {
        if (const uint32_t rc = PrepareWithOrderByRetry(stmt, IIPrepare); rc != kAgOk)
            return rc;
    }
    if (!IsSelect(stmt) && stmt->conn->readOnly) {
        log_printf(LOG_LEVEL_DEBUG, __FILE__, __LINE__, "Non SELECT in r/o connection");
        ErrAddCode(&stmt->errors, kAgReadOnlyRefused);
        return kAgReadOnlyRefused;
    }
    uint32_t rc = IsProcCall(stmt) ? IIProcedureExists(stmt, stmt->parsed.translatedText) : kAgOk;
    if (rc == kAgOk)
        rc = DescribePreparedParams(stmt);
    // The catalog look-ups of a call are over: in autocommit mode their
    // transaction ends here.
    if (IsProcCall(stmt))
        AgentAutocommitIdle(stmt->conn);
    if (rc != kAgOk)
        return rc;
    stmt->flags |= kStmtPrepared;
    return kAgOk;
}

// --- execute -------------------------------------------------------------------------------

namespace {

// The cursor of a SELECT left undescribed for its direct execute, opened on
// its text; the result's columns become the statement's description, and
// its name, never prepared, is prepared before another use.  A refusal of
// its ORDER BY takes the prepare's way, which retries it rewritten; any
// other failure is the execute's.
uint32_t OpenUndescribed(AgentStmt *stmt, uint32_t row)
{
    stmt->flags &= static_cast<uint16_t>(~kStmtClosedByTxn);
    uint32_t count = 0;
    if (uint32_t rc = _execute_param(stmt, row, IIAPI_QT_OPEN, &count); rc != kAgOk) {
        AgentStmtCloseApi(stmt);
        stmt->rowCount = row;
        if (!IsOrderByRefusal(stmt->errors))
            return rc;
        ErrClear(&stmt->errors);
        stmt->describeAtOpen = false;
        if (PrepareWithOrderByRetry(stmt, IIPrepare) != kAgOk)
            return kAgSyntax;
        return OpenSelectCursor(stmt, row);
    }
    stmt->flags |= kStmtApiOpen;
    ColumnInfo *columns = nullptr;
    uint16_t n = 0;
    if (const uint32_t rc = IIDescr2ColumnInfo(stmt, IIAPI_QT_QUERY, &stmt->resultDescr, &columns, &n);
        rc != kAgOk) {
        AgentStmtCloseApi(stmt);
        return rc;
    }
    ColumnInfoFree(stmt->columns, stmt->columnCount);
    stmt->columns = columns;
    stmt->columnCount = n;
    IIRememberDescriptors(stmt, &stmt->resultDescr);
    AgentStmtDescriptionChanged(stmt);
    stmt->describeAtOpen = false;
    stmt->flags |= kStmtPrepareEnded;
    ++stmt->resultIndex;
    AgentResultOpened(stmt);
    return kAgOk;
}

}  // namespace

namespace {

// The statement's OpenAPI result is open: described again as it came, and
// counted as the statement's next result.
void MarkResultOpen(AgentStmt *stmt)
{
    stmt->flags |= kStmtApiOpen;
    IIRedescribeOpenResult(stmt);
    ++stmt->resultIndex;
    AgentResultOpened(stmt);
}

}  // namespace

uint32_t OpenSelectCursor(AgentStmt *stmt, uint32_t row)
{
    if (stmt->describeAtOpen)
        return OpenUndescribed(stmt, row);
    if (stmt->flags & kStmtPrepareEnded) {
        if (IIPrepare(stmt, ServerText(stmt)) != kAgOk) {
            stmt->rowCount = row;
            return kAgSyntax;
        }
    }
    stmt->flags &= static_cast<uint16_t>(~(kStmtClosedByTxn | kStmtPrepareEnded));
    uint32_t count = 0;
    // A result asked for whole comes with the execute of the prepared
    // statement; its rows are then read like a cursor's.  Rows of long
    // values are read a few at a time all the same, never a whole result of
    // them at once.
    const bool whole = stmt->wholeResult && std::none_of(stmt->columns, stmt->columns + stmt->columnCount,
                                                         [](const ColumnInfo &c) {
                                                             return DatasetIsLongType(c.datasetType);
                                                         });
    const IIAPI_QUERYTYPE type = whole ? IIAPI_QT_EXEC : IIAPI_QT_OPEN;
    if (const uint32_t rc = _execute_param(stmt, row, type, &count); rc != kAgOk) {
        stmt->rowCount = row;
        AgentStmtCloseApi(stmt);
        return rc;
    }
    MarkResultOpen(stmt);
    return kAgOk;
}

namespace {

// A procedure call that failed once it may have run: in autocommit mode its
// work is undone, so that a call either completes or changes nothing.
uint32_t CallFailed(AgentStmt *stmt, uint32_t row, uint32_t rc)
{
    stmt->rowCount = row;
    AgentStmtCloseApi(stmt);
    if (!InXaMode(stmt))
        (void)AgentTxnEvent(stmt->conn, TxnEvent::StatementFailed);
    return rc;
}

}  // namespace

uint32_t ExecuteProcedure(AgentStmt *stmt, uint32_t row)
{
    const bool xa = InXaMode(stmt);
    stmt->flags &= static_cast<uint16_t>(~kStmtOutParams);
    if (stmt->outParams) {
        DatasetFree(stmt->outParams);
        std::free(stmt->outParams);
    }
    stmt->outParams = static_cast<Dataset *>(std::calloc(1, sizeof(Dataset)));
    if (!stmt->outParams)
        return kAgMemory;

    uint32_t count = 0;
    uint32_t rc = _execute_param(stmt, row, IIAPI_QT_EXEC_PROCEDURE, &count);
    ColumnInfo *described = nullptr;
    uint16_t describedCount = 0;
    if (rc == kAgOk)
        rc = IIDescr2ColumnInfo(stmt, IIAPI_QT_EXEC_PROCEDURE, &stmt->resultDescr, &described,
                                &describedCount);
    if (rc == kAgOk && stmt->outParamCount == 0) {
        if (stmt->resultDescr.gd_descriptorCount == 0) {
            ColumnInfoFree(described, describedCount);
            // The call is over: its statement ends before the commit.
            int32_t ignored = 0;
            rc = IIFinishProcedure(stmt, &ignored);
            if (rc == kAgOk) {
                AgentStmtCloseApi(stmt);
                if (!xa)
                    rc = StatementDone(stmt);
            }
            if (rc != kAgOk)
                return CallFailed(stmt, row, rc);
            stmt->flags |= kStmtNoMoreRows;
            return kAgOk;
        }
        // A procedure that returns rows: they are read like a cursor's.
        ColumnInfoFree(stmt->columns, stmt->columnCount);
        stmt->columns = described;
        stmt->columnCount = describedCount;
        AgentStmtDescriptionChanged(stmt);
        stmt->flags |= kStmtApiOpen;
        ++stmt->resultIndex;
        AgentResultOpened(stmt);
        return kAgOk;
    }
    if (rc == kAgOk) {
        ColumnInfoFree(stmt->outParamColumns, stmt->outParamColumnCount);
        stmt->outParamColumns = described;
        stmt->outParamColumnCount = describedCount;
        rc = DatasetFromColumnInfo(described, describedCount, 1, stmt->outParams);
    }
    uint32_t rows = 0;
    if (rc == kAgOk && stmt->resultDescr.gd_descriptorCount > 0) {
        rc = _read_longdata(stmt, 1, stmt->outParams, &rows);
        if (rc == kAgNoData) {
            rc = kAgOk;
            rows = 0;
        }
    }
    int32_t procReturn = 0;
    if (rc == kAgOk)
        rc = IIFinishProcedure(stmt, &procReturn);
    if (rc != kAgOk)
        return CallFailed(stmt, row, rc);
    AgentStmtCloseApi(stmt);
    if ((stmt->flags & kStmtProcReturn) && stmt->outParams->columnsInUse > 0) {
        Coldata &c = stmt->outParams->columns[0];
        std::memcpy(DatasetCell(c, 0), &procReturn, sizeof procReturn);
        c.indicators[0] = kIndValue;
        if (rows == 0 && stmt->params)
            rows = 1;
    }
    stmt->outParams->rowsInUse = rows;
    // Autocommit: the call's changes are committed once its output values
    // have reached the application, and undone when they cannot.
    AgentHoldCall(stmt);
    stmt->flags |= static_cast<uint16_t>(kStmtNoMoreRows | kStmtOutParams | kStmtExecuted);
    ++stmt->resultIndex;
    return kAgOutParamsWaiting;
}

namespace {

// A changing statement run once for the rows of its RETURNING list: they
// are its result, read as a select's.  In autocommit mode its change is
// committed once the result is closed (as a call's once its outputs are
// delivered): a commit before would close the result.
uint32_t ExecuteReturning(AgentStmt *stmt)
{
    AgentConn *conn = stmt->conn;
    const bool xa = InXaMode(stmt);
    if ((stmt->flags & kStmtPrepareEnded) && IIPrepare(stmt, ServerText(stmt)) != kAgOk)
        return kAgSyntax;
    stmt->flags &= static_cast<uint16_t>(~(kStmtClosedByTxn | kStmtPrepareEnded));
    if (!xa)
        (void)AgentTxnEvent(conn, TxnEvent::StatementStart);
    uint32_t count = 0;
    if (const uint32_t rc = _execute_param(stmt, 0, IIAPI_QT_EXEC, &count); rc != kAgOk) {
        stmt->rowCount = SetsHeld(stmt, 0);
        AgentStmtCloseApi(stmt);
        return rc;
    }
    MarkResultOpen(stmt);
    if (!xa)
        AgentHoldCall(stmt);
    stmt->flags |= kStmtExecuted;
    return ExecutedWithInfo(stmt);
}

}  // namespace

uint32_t ING_Execute(uint32_t handle)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    return stmt ? AgentExecute(stmt) : kAgBadHandle;
}

uint32_t AgentExecute(AgentStmt *stmt)
{
    const StatementTimeLimit limit(stmt);
    if (!(stmt->flags & kStmtPrepared)) {
        log_printf(LOG_LEVEL_WARNING, __FILE__, __LINE__, "execute without prior prepare");
        return kAgSequence;
    }
    if (HasMarkers(stmt) && !stmt->params) {
        log_printf(LOG_LEVEL_WARNING, __FILE__, __LINE__, "execute without prior parameters set");
        return kAgNoParams;
    }
    const bool xa = InXaMode(stmt);
    if (!xa) {
        if (const uint32_t rc = AgentSessionAgain(stmt->conn, &stmt->errors); rc != kAgOk)
            return rc;
    }
    AgentStmtCloseCursor(stmt);
    stmt->resultMaxRows = stmt->maxRows;
    // Only a SELECT's result keeps its description (its columns are
    // checked against the result that the execute opens).
    if (!IsSelect(stmt) || IsProcCall(stmt))
        AgentStmtDescriptionChanged(stmt);
    stmt->resultIndex = 0;
    stmt->rowCount = 0;
    stmt->paramFractionCut = false;
    // No result of it is open until one opens (AgentResultOpened).
    stmt->openSerial = 0;
    stmt->savepointClosed = false;

    if (IsSelect(stmt)) {
        if (const uint32_t rc = OpenSelectCursor(stmt, 0); rc != kAgOk)
            return rc;
        stmt->flags |= kStmtExecuted;
        return ExecutedWithInfo(stmt);
    }

    if (stmt->returningRows && IsModifying(stmt) && HasMarkers(stmt) && ParamRowCount(stmt) == 1 &&
        !IsProcCall(stmt) && stmt->columnCount > 0)
        return ExecuteReturning(stmt);

    AgentConn *conn = stmt->conn;
    const uint32_t rows = ParamRowCount(stmt);
    uint32_t i = 0;
    // Many rows of a modifying statement inside a transaction go in batches;
    // with autocommit every row is a transaction of its own.
    if (rows > 1 && !xa && !conn->autocommitMode && IsModifying(stmt) && HasMarkers(stmt) && !IsProcCall(stmt)) {
        if ((stmt->flags & kStmtPrepareEnded) && IIPrepare(stmt, ServerText(stmt)) != kAgOk)
            return kAgSyntax;
        stmt->flags &= static_cast<uint16_t>(~(kStmtClosedByTxn | kStmtPrepareEnded));
        uint32_t count = 0;
        const uint32_t rc = ExecuteParamBatch(stmt, 0, rows, &i, &count);
        if (rc != kAgOk && rc != kAgNotCapable) {
            stmt->rowCount = SetsHeld(stmt, i);
            return rc;
        }
        stmt->rowCount += count;
        if (i > 0)
            stmt->flags |= kStmtNoMoreRows;
    }
    for (; i < rows; ++i) {
        if ((stmt->flags & kStmtPrepareEnded) && IsModifying(stmt) && HasMarkers(stmt)) {
            if (IIPrepare(stmt, ServerText(stmt)) != kAgOk) {
                stmt->rowCount = SetsHeld(stmt, i);
                return kAgSyntax;
            }
        }
        stmt->flags &= static_cast<uint16_t>(~(kStmtClosedByTxn | kStmtPrepareEnded));

        if (IsProcCall(stmt)) {
            const uint32_t rc = ExecuteProcedure(stmt, i);
            if (rc != kAgOk)
                return rc;
            if (stmt->flags & kStmtApiOpen) {
                stmt->flags |= kStmtExecuted;
                return kAgOk;
            }
            continue;
        }

        if (!xa)
            (void)AgentTxnEvent(conn, TxnEvent::StatementStart);
        uint32_t count = 0;
        if (IsModifying(stmt) && HasMarkers(stmt)) {
            if (const uint32_t rc = _execute_param(stmt, i, IIAPI_QT_EXEC, &count); rc != kAgOk) {
                stmt->rowCount = SetsHeld(stmt, i);
                AgentStmtCloseApi(stmt);
                return rc;
            }
        } else {
            if (!xa)
                AgentTxnStatement(conn, stmt->parsed.flags);
            const char *text = stmt->parsed.translatedText;
            char *sessionText = conn->unicodeClient ? IIUtf8ToSessionText(text) : nullptr;
            const uint32_t rc = IIExecImmediate(&conn->apiConn, &conn->apiTran,
                                                sessionText ? sessionText : text, &count,
                                                &stmt->errors, stmt);
            std::free(sessionText);
            if (rc != kAgOk) {
                stmt->rowCount = SetsHeld(stmt, i);
                return rc;
            }
            if (!xa)
                AgentSavepointStatement(conn, stmt->parsed.flags, text);
        }
        if (!xa) {
            if (const uint32_t rc = StatementDone(stmt); rc != kAgOk) {
                stmt->rowCount = SetsHeld(stmt, i);
                return rc;
            }
        }
        stmt->rowCount += count;
        stmt->flags |= kStmtNoMoreRows;
    }
    stmt->flags |= kStmtExecuted;
    return ExecutedWithInfo(stmt);
}

uint32_t ING_MoreResults(uint32_t handle)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    if (!stmt)
        return kAgBadHandle;
    const StatementTimeLimit limit(stmt);
    AgentStmtDescriptionChanged(stmt);
    if (stmt->localKind != 0 || !(stmt->flags & kStmtExecuted))
        return kAgNoMoreResults;
    const uint32_t total = HasMarkers(stmt) && stmt->params ? stmt->params->rowsInUse : 0;
    const uint32_t next = stmt->resultIndex;
    if (next < 1 || next >= total)
        return kAgNoMoreResults;
    if (IsSelect(stmt)) {
        AgentStmtCloseCursor(stmt);
        if (const uint32_t rc = OpenSelectCursor(stmt, next); rc != kAgOk)
            return rc;
        stmt->flags |= kStmtExecuted;
        return kAgOk;
    }
    if (IsProcCall(stmt)) {
        // An open result of the previous row's call ends before the next call.
        AgentStmtCloseCursor(stmt);
        const uint32_t rc = ExecuteProcedure(stmt, next);
        if (rc != kAgOk && rc != kAgOutParamsWaiting)
            return rc;
        stmt->flags |= kStmtExecuted;
        return rc;
    }
    return kAgNoMoreResults;
}

uint32_t ING_Execute2(uint32_t handle, const char *sql, Dataset *params, uint16_t typeCount,
                      const ParamType *types)
{
    if (!AgentFindStmt(handle))
        return kAgBadHandle;
    if (sql) {
        if (const uint32_t rc = ING_Prepare(handle, sql); rc != kAgOk)
            return rc;
    }
    if (params) {
        if (const uint32_t rc = ING_SetParams(handle, params); rc != kAgOk)
            return rc;
    }
    if (typeCount != 0) {
        if (const uint32_t rc = ING_SetParamTypes(handle, typeCount, types); rc != kAgOk)
            return rc;
    }
    return ING_Execute(handle);
}

uint32_t ING_SetParamTypes(uint32_t handle, uint16_t count, const ParamType *types)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    if (!stmt)
        return kAgBadHandle;
    // An application that binds again before each execute sends the same
    // number of types every time: they go into the array it has.
    if (count != 0 && types && stmt->paramTypes && stmt->paramTypeCount == count) {
        std::memmove(stmt->paramTypes, types, sizeof(ParamType) * count);
        return kAgOk;
    }
    std::free(stmt->paramTypes);
    stmt->paramTypes = nullptr;
    stmt->paramTypeCount = 0;
    if (count == 0 || !types)
        return kAgOk;
    auto *copy = static_cast<ParamType *>(std::malloc(sizeof(ParamType) * count));
    if (!copy)
        return kAgMemory;
    std::memcpy(copy, types, sizeof(ParamType) * count);
    stmt->paramTypes = copy;
    stmt->paramTypeCount = count;
    return kAgOk;
}

uint32_t ING_Unused14(uint32_t handle)
{
    return AgentFindStmt(handle) ? kAgNotCapable : kAgBadHandle;
}

uint32_t AgentSetPosCheck(uint32_t) { return kAgOk; }
