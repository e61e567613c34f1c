#include "odbc/connect/drvconnect.h"

#include "dialog/vnxdialog.h"
#include "odbc/common/arg_length.h"
#include "odbc/common/trace.h"
#include "odbc/connect/conn.h"
#include "odbc/connect/conn_keywords.h"
#include "odbc/connect/conn_secret.h"
#include "odbc/connect/connect_apply.h"
#include "odbc/connect/datasource.h"
#include "odbc/diag/diag.h"
#include "shared/locks.h"
#include "shared/outstr.h"
#include "shared/sqlstate.h"
#include "util/connstr.h"

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr uint32_t kErrInUse = 51;         // 08002
constexpr int kUidBufferChars = 129;
constexpr size_t kMaxDsnChars = 32;        // SQL_MAX_DSN_LENGTH

// What one connect starts from.
struct ConnectRequest {
    SQLHWND window = nullptr;
    // The application's connection string (a copy), or nullptr when the
    // connect comes from SQLConnect's three values, already in `table`.
    const char *input = nullptr;
    // What the trace shows as the connection string (nullptr: "<null>").
    const char *traced = nullptr;
    // The caller's output buffer of `outMax` bytes, or of `outMax` UTF-16
    // characters in the wide form.
    SQLCHAR *out = nullptr;
    SQLSMALLINT outMax = 0;
    SQLSMALLINT *outLength = nullptr;
    SQLUSMALLINT completion = kDriverNoPrompt;
    char form = 'A';
};

// A UID or PWD that the dialog would have to ask for.
bool Weak(const ConnOptions &table, ConnKey key)
{
    const std::string_view v = table.text(key);
    return v.empty() || v[0] == ' ';
}

// The driver name the dialog shows: the DRIVER value (its braces went with
// the split), or the driver registered for the data source.
std::string DialogDriverName(const ConnOptions &table)
{
    const std::string_view driver = table.text(ConnKey::DRIVER);
    if (driver.empty())
        return DsnDriverName(table.text(ConnKey::DSN));
    return std::string(driver);
}

// At most `chars` characters of a UTF-8 text.
std::string FirstChars(std::string_view text, size_t chars)
{
    size_t i = 0;
    for (size_t n = 0; i < text.size() && n < chars; ++n) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return std::string(text.substr(0, i));
}

// With NLB the user name of a connect that gave none comes from the
// configuration: the data source, or the "Default" section when the connect
// names no data source.  A file data source named alone is read instead of
// the "Default" section.
void NoLoginBoxUser(ConnOptions &table, char form)
{
    if (table.supplied(ConnKey::UID) && !table.text(ConnKey::UID).empty())
        return;
    const std::string_view dsn = table.text(ConnKey::DSN);
    const std::string_view fileDsn = table.text(ConnKey::FILEDSN);
    std::string user;
    if (dsn.empty() && !fileDsn.empty()) {
        if (auto v = FileDsnValue(fileDsn, "UID", form))
            user = std::move(*v);
    } else {
        std::string section(dsn.empty() ? kDefaultSection : dsn);
        if (form == 'W')
            section = FirstChars(section, kMaxDsnChars);
        user = DataSourceValue(section, "UID", kUidBufferChars, form);
    }
    // An empty answer leaves what the table already holds (a data source's
    // "LastUser", for one).
    if (!user.empty())
        table.set(ConnKey::UID, user, table.supplied(ConnKey::UID));
}

// Runs the login dialog; false when it was cancelled or failed.  On
// confirmation the table holds what the dialog's result says.
bool RunDialog(const ConnectRequest &r, ConnOptions &table)
{
    const std::string driverName = DialogDriverName(table);
    char *result = nullptr;
    const int answer =
        VnxLOGIN(r.window, driverName.c_str(), r.input ? r.input : "", &result, r.form);
    if (answer == 1 && result) {
        table.clear();
        ConnOptionsLoad(table, result, r.form);
    }
    VnxLOGIN_Free(result);
    return answer == 1;
}

// Whether the connect asks the user.  The dialog is a terminal prompt:
// completing a string that lacks the user or the password asks only when
// the application gave a window to ask in, and a prompt the application
// asks for happens only when somebody can answer it.  A connect that asks
// nobody goes on with what it was given, as without prompting.
bool Prompts(const ConnectRequest &r, const ConnOptions &table)
{
    switch (r.completion) {
    case kDriverComplete:
    case kDriverCompleteRequired:
        return r.window && (Weak(table, ConnKey::UID) || Weak(table, ConnKey::PWD)) &&
               VnxLOGIN_CanPrompt();
    case kDriverPrompt:
        return VnxLOGIN_CanPrompt();
    default:
        return false;
    }
}

// What the connect was given that the driver does not read, and what it
// therefore did not get.
struct Ignored {
    std::vector<std::string> keywords;  // of the connection string
    std::vector<std::string> entries;   // of the data source
    std::string dataSource;             // its name
    bool noServer = false;              // no IngServer at all: the database "default" is tried
};

Ignored IgnoredOf(const ConnOptions &table)
{
    return {table.unknown(ConnUnknown::Keyword), table.unknown(ConnUnknown::Entry),
            std::string(table.text(ConnKey::DSN)), table.text(ConnKey::INGSERVER).empty()};
}

// "keyword X" or "keywords X, Y"; empty for no name.
std::string Named(const char *one, const char *several, const std::vector<std::string> &names)
{
    std::string out;
    for (const std::string &name : names)
        out += (out.empty() ? std::string(names.size() > 1 ? several : one) + " " : ", ") + name;
    return out;
}

// Names what was ignored to the application.  A connect that fails says it
// in its error's own message, the one record that every application shows,
// since it most likely tells the cause (a misspelt IngServer entry or
// keyword leaves the database "default").  One that succeeds returns
// SQL_SUCCESS_WITH_INFO with 01S00 for the connection string's keywords, as
// ODBC has it for SQLDriverConnect; a data source's entries are named only
// when the connect fails (and in the trace): a data source is shared
// configuration, often written for other programs and drivers too, and a
// warning on every connect that works would only be noise.  Returns whether
// something was said.
bool PostIgnored(Conn *conn, const Ignored &ignored, bool failed)
{
    std::string keywords = Named("keyword", "keywords", ignored.keywords);
    std::string entries = Named("entry", "entries", ignored.entries);
    if (!keywords.empty())
        keywords = "the connection string's " + keywords;
    if (!entries.empty())
        entries = "data source " + ignored.dataSource + "'s " + entries;
    if (failed) {
        std::string note;
        if (!keywords.empty() || !entries.empty())
            note = "; not this driver's, and ignored: " + keywords + (keywords.empty() || entries.empty() ? "" : " and ") +
                   entries;
        if (ignored.noServer)
            note += "; no IngServer ([node::]database) was given, so the database named default was tried";
        if (!note.empty())
            DiagAppendToFirst(conn->cn_messages, conn->cn_error, note);
        return !note.empty();
    }
    if (keywords.empty())
        return false;
    DiagCodePost(conn->cn_messages, kErrInvalidConnStrAttr, SQL_ROW_NUMBER_UNKNOWN, SQL_COLUMN_NUMBER_UNKNOWN,
                 ": " + keywords + ", not this driver's, ignored");
    return true;
}

// The body from the keyword table on; `table` was loaded by the caller.
SQLRETURN Connect(Conn *conn, const ConnectRequest &r, ConnOptions &table)
{
    bool prompt = Prompts(r, table);
    if (table.flag(ConnKey::NLB)) {
        prompt = false;
        conn->cn_flags |= kConnNoLoginDialog;
        NoLoginBoxUser(table, r.form);
    }
    if (prompt && !RunDialog(r, table))
        return SQL_NO_DATA;

    ConnApplyOptions(conn, table);
    SecretString outStr;
    ConnOutString(conn, table, outStr);
    ConnTraceSettings(conn, table, r.traced);
    const Ignored ignored = IgnoredOf(table);
    table.clear();

    ConnOpen(conn, r.form);
    if (conn->cn_state != kConnConnected) {
        ConnWipeSecrets(conn);
        PostIgnored(conn, ignored, true);
        return SQL_ERROR;
    }
    const bool warned = PostIgnored(conn, ignored, false);
    // The completed string in the caller's form; the length is always that
    // of the whole string, so a caller whose buffer cut it can ask again.
    if (PutOutText(outStr.c_str(), r.out, r.outMax, r.outLength, r.form == kFormWide)) {
        conn->cn_error = kErrTruncated;
        // Beside queued messages the code alone would not be read.
        if (warned)
            DiagCodePost(conn->cn_messages, kErrTruncated, SQL_ROW_NUMBER_UNKNOWN, SQL_COLUMN_NUMBER_UNKNOWN, "");
        return SQL_SUCCESS_WITH_INFO;
    }
    return warned ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// A counted or NUL-terminated argument text (NULL: empty).
std::string_view ArgText(const SQLCHAR *text, SQLSMALLINT length)
{
    if (!text)
        return {};
    const auto *s = reinterpret_cast<const char *>(text);
    return length == SQL_NTS ? std::string_view(s) : std::string_view(s, static_cast<size_t>(length));
}

}  // namespace

SQLRETURN DriverConnectBody(Conn *conn, DriverConnectArgs &a)
{
    if (conn->cn_state == kConnConnected) {
        conn->cn_error = kErrInUse;
        return SQL_ERROR;
    }
    if (RefusedLength(a.connStrInLength) || a.connStrOutMax < 0) {
        conn->cn_error = kErrBufferLength;
        return SQL_ERROR;
    }
    // The copy is cut at the first NUL, as a C string would be.
    const std::string_view given = ArgText(a.connStrIn, a.connStrInLength);
    SecretString input(given.substr(0, given.find('\0')));
    ConnOptions table;
    ConnOptionsLoad(table, input.c_str(), a.form);

    ConnectRequest r;
    r.window = a.hwnd;
    r.input = input.c_str();
    r.traced = a.connStrIn ? input.c_str() : nullptr;
    r.out = a.connStrOut;
    r.outMax = a.connStrOutMax;
    r.outLength = a.connStrOutLength;
    r.completion = a.driverCompletion;
    r.form = a.form;
    return Connect(conn, r, table);
}

SQLRETURN DriverConnectImpl(Conn *conn, DriverConnectArgs &a)
{
    std::lock_guard<RecursiveLock> guard(ConnectLock());
    return DriverConnectBody(conn, a);
}

SQLRETURN ConnectImpl(Conn *conn, ConnectArgs &a)
{
    if (conn->cn_state == kConnConnected) {
        conn->cn_error = kErrInUse;
        return SQL_ERROR;
    }
    if (RefusedLength(a.dsnLength) || RefusedLength(a.uidLength) ||
        RefusedLength(a.authStrLength)) {
        conn->cn_error = kErrBufferLength;
        return SQL_ERROR;
    }
    const std::string dsn(ArgText(a.dsn, a.dsnLength));
    const std::string uid(ArgText(a.uid, a.uidLength));
    SecretString pwd(ArgText(a.authStr, a.authStrLength));
    if (TraceOn())
        DebugLog("DSN=%s;UID=%s;PWD=***", dsn.c_str(), uid.c_str());

    std::lock_guard<RecursiveLock> guard(ConnectLock());
    ConnOptions table;
    table.set(ConnKey::DSN, dsn, true);
    table.set(ConnKey::UID, uid, true);
    table.set(ConnKey::PWD, pwd.str(), true);
    pwd.wipe();
    ConnOptionsFill(table, a.form);

    // Only what the trace shows is a connection string; the password is
    // left out of it.
    std::string traced;
    connstr_append_pair(traced, "DSN", dsn);
    connstr_append_pair(traced, "UID", uid);
    connstr_append_pair(traced, "PWD", "");
    ConnectRequest r;
    r.traced = traced.c_str();
    r.form = a.form;
    return Connect(conn, r, table);
}
