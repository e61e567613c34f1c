#include "odbc/connect/connect_apply.h"

#include "odbc/common/trace.h"
#include "odbc/connect/conn.h"
#include "shared/agent_options.h"
#include "shared/sensitivity.h"
#include "util/connstr.h"
#include "util/strutil.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t kDefaultFetchSize = 60;
// The cn_flags bits that every connect sets afresh: no login dialog,
// read-only, autocommit, asynchronous enable and the unused 0x0010.
constexpr uint16_t kConnectFlags = 0x001F;
constexpr std::string_view kHidden = "***";

// A malloc'ed copy for the fields the connection and the database layer
// free with free().
char *Copy(std::string_view text)
{
    auto *out = static_cast<char *>(malloc(text.size() + 1));
    if (!out)
        return nullptr;
    memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

// A copy, or nullptr for an empty text; the previous pending text goes.
void ReplacePending(char *&field, std::string_view text)
{
    free(field);
    field = text.empty() ? nullptr : Copy(text);
}

// One value as a single word of the option string (see ConnDbOptions).
void AppendQuoted(std::string &out, std::string_view value)
{
    out += '"';
    for (char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

const char *TrueFalse(uint32_t on) { return on ? "TRUE" : "FALSE"; }

}  // namespace

std::string ConnDataSourceName(const ConnOptions &table)
{
    if (!table.text(ConnKey::DSN).empty())
        return std::string(table.text(ConnKey::DSN));
    return table.text(ConnKey::FILEDSN).empty() ? "Default" : "";
}

std::string ConnDbOptions(const ConnOptions &table, bool forTrace)
{
    std::string out;
    auto secret = [&](ConnKey key) { return forTrace ? kHidden : table.text(key); };
    const std::string_view group = table.text(ConnKey::GROUP);
    const std::string_view effUser = table.text(ConnKey::EFFUID);
    const std::string_view dbmsPwd = table.text(ConnKey::DBMSPWD);
    const std::string_view role = table.text(ConnKey::ROLENAME);
    const std::string_view rolePwd = table.text(ConnKey::ROLEPWD);
    // Every value may double in its quotes; reserved once, so that no
    // reallocation leaves a copy of a password behind.
    out.reserve(2 * (group.size() + effUser.size() + dbmsPwd.size() + role.size() + rolePwd.size()) +
                64);
    if (!group.empty()) {
        out += " -G";
        AppendQuoted(out, group);
    }
    if (!effUser.empty()) {
        out += " -u";
        AppendQuoted(out, effUser);
    }
    if (!dbmsPwd.empty()) {
        out += " -P";
        AppendQuoted(out, secret(ConnKey::DBMSPWD));
    }
    if (!role.empty()) {
        // The role and its password make one word, "role/password".
        std::string word;
        word.reserve(role.size() + 1 + rolePwd.size());
        word.append(role);
        if (!rolePwd.empty()) {
            word += '/';
            word += secret(ConnKey::ROLEPWD);
        }
        out += " -R";
        AppendQuoted(out, word);
        WipeString(word);
    }
    return out;
}

void ConnApplyOptions(Conn *conn, const ConnOptions &table)
{
    AgentOptions &pending = PendingAgentOptions();
    pending.trimTrailingBlanks = table.flag(ConnKey::RTRIMCHAR);
    pending.jet = table.flag(ConnKey::JET);
    pending.maxRows = ConnLeadingNumber(table.text(ConnKey::MAXROWS));
    pending.noAutocommit = table.flag(ConnKey::NOAC);
    pending.noRowsetSizeLimit = table.flag(ConnKey::NRSSL);
    const std::string *sensitivity = table.value(ConnKey::DYN_CURS_SENSITIVITY);
    pending.sensitivity = ParseSensitivity(sensitivity ? sensitivity->c_str() : nullptr);
    pending.reserved = 0;
    ReplacePending(pending.initSqlFile, table.text(ConnKey::INITSQL));
    ReplacePending(pending.dbmsName, table.text(ConnKey::SQLDBMSNAME));

    ConnFreeStrings(conn);
    conn->cn_dbpath = Copy(table.text(ConnKey::INGSERVER));
    conn->cn_uid = Copy(table.text(ConnKey::UID));
    conn->cn_pwd = Copy(table.text(ConnKey::PWD));

    // Read-only, autocommit and asynchronous enable start afresh: the open
    // sets autocommit from the database layer's answer, and both it and
    // read-only from what the application chose through the attributes.  The two
    // catalog switches belong to this connect's keywords as much, so a
    // switch of an earlier connect does not survive into this one.
    conn->cn_flags &= static_cast<uint16_t>(~(kConnectFlags | kConnIncludeViews | kConnIncludeAll));
    if (table.flag(ConnKey::READONLY))
        conn->cn_flags |= kConnReadOnly;
    if (table.flag(ConnKey::IV))
        conn->cn_flags |= kConnIncludeViews;
    if (table.flag(ConnKey::IA))
        conn->cn_flags |= kConnIncludeAll;

    conn->cn_dsn = Copy(ConnDataSourceName(table));
    const uint32_t fetchSize = ConnLeadingNumber(table.text(ConnKey::FBS));
    conn->cn_fetchSize = fetchSize ? fetchSize : kDefaultFetchSize;
    std::string options = ConnDbOptions(table, false);
    conn->cn_dbopts = Copy(options);
    WipeString(options);
    if (!conn->cn_appname)
        conn->cn_appname = Copy(program_name());
}

void ConnOutString(const Conn *conn, const ConnOptions &table, SecretString &out)
{
    const AgentOptions &pending = PendingAgentOptions();
    const char *user = conn->cn_uid ? conn->cn_uid : "";
    const char *password = conn->cn_pwd ? conn->cn_pwd : "";
    const std::string fetchSize = std::to_string(conn->cn_fetchSize);

    // Reserved in one piece, so that no reallocation leaves a copy of the
    // password behind in freed memory.
    size_t size = 512 + connstr_pair_room("UID", user) + connstr_pair_room("PWD", password) +
                  connstr_pair_room("DSN", conn->cn_dsn ? conn->cn_dsn : "") +
                  connstr_pair_room("INGSERVER", conn->cn_dbpath ? conn->cn_dbpath : "");
    for (size_t i = 0; i < kConnKeyCount; ++i) {
        const auto key = static_cast<ConnKey>(i);
        size += connstr_pair_room(ConnOptionOf(key).keyword, table.text(key));
    }
    std::string &s = out.str();
    out.wipe();
    s.reserve(size);

    // A value that holds a ';' or a brace goes out in braces, so that the
    // string reads back as the same values.
    auto field = [&](std::string_view name, std::string_view value) {
        connstr_append_pair(s, name, value);
    };
    // Every other keyword the application gave follows as it gave it, so
    // that connecting again with the string connects the same way (what
    // the data source holds it reads again from there).
    const auto givenRest = [&](std::initializer_list<ConnKey> written) {
        for (size_t i = 0; i < kConnKeyCount; ++i) {
            const auto key = static_cast<ConnKey>(i);
            if (table.supplied(key) && std::find(written.begin(), written.end(), key) == written.end())
                field(ConnOptionOf(key).keyword, table.text(key));
        }
    };
    if (table.text(ConnKey::DRIVER).empty()) {
        field("DSN", conn->cn_dsn ? conn->cn_dsn : "");
        field("UID", user);
        field("PWD", password);
        field("JET", TrueFalse(pending.jet));
        field("FBS", fetchSize);
        givenRest({ConnKey::DSN, ConnKey::UID, ConnKey::PWD, ConnKey::JET, ConnKey::FBS, ConnKey::DRIVER});
        return;
    }
    connstr_append_pair(s, "DRIVER", table.text(ConnKey::DRIVER), ConnStrQuote::Always);
    field("UID", user);
    field("PWD", password);
    field("JET", TrueFalse(pending.jet));
    field("FBS", fetchSize);
    field("READONLY", table.text(ConnKey::READONLY));
    field("NLB", table.text(ConnKey::NLB));
    field("MAXROWS", std::to_string(static_cast<int32_t>(pending.maxRows)));
    field("NOAC", TrueFalse(pending.noAutocommit));
    field("INGSERVER", conn->cn_dbpath ? conn->cn_dbpath : "");
    field("NRSSL", TrueFalse(pending.noRowsetSizeLimit));
    field("DYN_CURS_SENSITIVITY", SensitivityName(pending.sensitivity));
    field("SQLDBMSNAME", table.text(ConnKey::SQLDBMSNAME));
    field("GROUP", table.text(ConnKey::GROUP));
    field("ROLENAME", table.text(ConnKey::ROLENAME));
    field("ROLEPWD", table.text(ConnKey::ROLEPWD));
    field("EFFUID", table.text(ConnKey::EFFUID));
    field("DBMSPWD", table.text(ConnKey::DBMSPWD));
    field("RTRIMCHAR", TrueFalse(pending.trimTrailingBlanks));
    field("IV", table.text(ConnKey::IV));
    field("IA", table.text(ConnKey::IA));
    field(kOwnServerKey, kOwnServerValue);
    givenRest({ConnKey::DRIVER, ConnKey::UID, ConnKey::PWD, ConnKey::JET, ConnKey::FBS, ConnKey::READONLY,
               ConnKey::NLB, ConnKey::MAXROWS, ConnKey::NOAC, ConnKey::INGSERVER, ConnKey::NRSSL,
               ConnKey::DYN_CURS_SENSITIVITY, ConnKey::SQLDBMSNAME, ConnKey::GROUP, ConnKey::ROLENAME,
               ConnKey::ROLEPWD, ConnKey::EFFUID, ConnKey::DBMSPWD, ConnKey::RTRIMCHAR, ConnKey::IV, ConnKey::IA});
}

void ConnTraceSettings(const Conn *conn, const ConnOptions &table, const char *connStr)
{
    if (!TraceOn())
        return;
    DebugLog("connStr=[%s]", connStr ? ConnStringForTrace(connStr).c_str() : "<null>");
    for (size_t i = 0; i < kConnKeyCount; ++i) {
        const ConnOption &row = ConnOptionTable[i];
        if (!row.traced)
            continue;
        const auto key = static_cast<ConnKey>(i);
        const std::string *value = table.value(key);
        DebugLog("  key=[%.*s] data=[%s] supplied=%d", static_cast<int>(row.keyword.size()),
                 row.keyword.data(), value ? value->c_str() : "<null>",
                 table.supplied(key) ? 1 : 0);
    }
    DebugLog("cn_dbpath=[%s] cn_dbopts=[%s] cn_readonly=%d", conn->cn_dbpath ? conn->cn_dbpath : "",
             ConnDbOptions(table, true).c_str(), (conn->cn_flags & kConnReadOnly) ? 1 : 0);
    DebugLog("cn_fetchSize=%d cn_dbhost=[%s] cn_svtype=[%s]", static_cast<int>(conn->cn_fetchSize),
             conn->cn_dbhost ? conn->cn_dbhost : "", conn->cn_svtype ? conn->cn_svtype : "");
}
