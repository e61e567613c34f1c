// Row versions: the digests and tags that the RUZUVU table holds.
#include "scrs/scs_concurrency.h"
#include "scrs/scs_catalog.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/env.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/statement.h"
#include "scrs/keys/ks_keys.h"
#include "scrs/scs_object.h"
#include "shared/agent_options.h"
#include "shared/dataset.h"
#include "shared/dataset_ops.h"
#include "shared/locks.h"
#include "shared/optable.h"
#include "shared/record_helpers.h"
#include "shared/rowset.h"
#include "util/md5.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <list>
#include <mutex>
#include <random>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

std::string Hex32(uint32_t value);

// The processes whose ids this process can check (kill with signal 0): those
// of the same boot of the same kernel in the same pid namespace, told by a
// digest of the boot's id and the namespace's (the host's name where they
// cannot be read).
std::string SpaceTag()
{
    static const std::string tag = [] {
        std::string id;
        std::ifstream boot("/proc/sys/kernel/random/boot_id");
        std::getline(boot, id);
        char link[128] = {};
        if (const ssize_t n = readlink("/proc/self/ns/pid", link, sizeof link - 1); n > 0)
            id.append(link, static_cast<size_t>(n));
        if (id.empty()) {
            char host[256] = {};
            gethostname(host, sizeof host - 1);
            id = host;
        }
        Md5Context context;
        md5_init(&context);
        md5_update(&context, id.data(), static_cast<uint32_t>(id.size()));
        unsigned char digest[16];
        md5_final(digest, &context);
        uint32_t value = 0;
        std::memcpy(&value, digest, sizeof value);
        return Hex32(value);
    }();
    return tag;
}

// Handles are small counters that every process hands out alike, so they
// alone cannot tell two processes' rows apart: the process id does among
// the processes alive together (a forked child included), and a value drawn
// once per process among processes that come to reuse an id or run on
// other hosts.  The space in front says where the id can be checked.
constexpr size_t kProcessTagLength = 24;
std::string ProcessTag()
{
    static const uint32_t drawn = std::random_device{}();
    return SpaceTag() + Hex32(static_cast<uint32_t>(getpid())) + Hex32(drawn);
}

std::string Hex32(uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

}  // namespace

void rvc_HexEncode(const unsigned char *bytes, uint32_t n, char *buffer, size_t size, uint32_t *length)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (!buffer || size == 0)
        return;
    const size_t k = std::min<size_t>(n, (size - 1) / 2);
    for (size_t i = 0; i < k; ++i) {
        buffer[2 * i] = kDigits[bytes[i] >> 4];
        buffer[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    buffer[2 * k] = '\0';
    if (length)
        *length = static_cast<uint32_t>(2 * k);
}

uint32_t rvc_RowHash(const Dataset *ds, uint32_t row, unsigned char digest[16])
{
    if (!ds || !digest || row >= ds->rowsInUse)
        return kScsGeneral;
    Md5Context context;
    md5_init(&context);
    for (uint16_t k = 0; k < ds->columnsInUse; ++k) {
        const auto value = scs_p_CellValue(ds, row, k);
        const unsigned char mark = value ? 1 : 0;
        const uint32_t length = value ? static_cast<uint32_t>(value->size()) : 0;
        md5_update(&context, &mark, 1);
        md5_update(&context, &length, sizeof length);
        if (length)
            md5_update(&context, value->data(), length);
    }
    md5_final(digest, &context);
    return kScsOk;
}

std::string rvc_ConnectionTag(uint32_t connHandle) { return ProcessTag() + Hex32(connHandle); }

std::string rvc_StatementTag(uint32_t stmtHandle) { return Hex32(stmtHandle); }

namespace {

struct SavedConnect {
    uint32_t server = 0;
    uint32_t conn = 0;
    ConnectInfo info{};
};

char *Duplicate(const char *text) { return text ? strdup(text) : nullptr; }

void Wipe(char *&text)
{
    if (text) {
        explicit_bzero(text, std::strlen(text));
        std::free(text);
        text = nullptr;
    }
}

void FreeInfo(ConnectInfo &info)
{
    for (char **field : {&info.server, &info.client, &info.serverType, &info.database, &info.dataSource,
                         &info.options, &info.user, &info.password, &info.further, &info.application})
        Wipe(*field);
}

// Both live until the process ends, never destroyed: the core closes the
// connections an application left open when the library is unloaded, after
// the library's static objects may have been destroyed.
std::mutex &InfoLock()
{
    static auto *lock = new std::mutex;
    return *lock;
}

std::list<SavedConnect> &SavedList()
{
    static auto *saved = new std::list<SavedConnect>;
    return *saved;
}

constexpr uint32_t kRowVersionTable = 151;  // IM926

std::string CursorCondition(const RvcContext &rv)
{
    return "HCONN = '" + rv.connTag + "' AND HCURS = '" + rv.stmtTag + "'";
}

void MoveDiags(ScsObject &o)
{
    AgentStmt *own = AgentFindStmt(o.stmtHandle);
    if (!own)
        return;
    auto move = [&](ErrorList &from) {
        while (ErrorRecord *record = from.first) {
            from.first = record->next;
            record->next = nullptr;
            ErrAppend(&own->errors, record);
        }
    };
    if (AgentStmt *side = AgentFindStmt(o.rowVersion.sideStmt))
        move(side->errors);
    if (AgentConn *side = AgentFindConn(o.rowVersion.sideConn))
        move(side->errors);
}

uint32_t OpenSide(ScsObject &o);

uint32_t RunOnSide(ScsObject &o, const std::string &text, Dataset *rows, uint16_t limit)
{
    const OpTableRef &lower = *o.lower;
    const uint32_t side = o.rowVersion.sideStmt;
    if (const uint32_t rc = ScsPrepareServerText(lower, side, text.c_str()); rc != kScsOk)
        return rc;
    if (const uint32_t rc = OpCall<OpSlot::DRV_Execute>(lower, side); rc != kScsOk)
        return rc;
    if (!rows)
        return kScsOk;
    const uint32_t rc = OpCall<OpSlot::DRV_Fetch>(lower, side, limit, rows);
    OpCall<OpSlot::DRV_CloseCursor>(lower, side);
    return rc == kScsNoData ? kScsOk : rc;
}

constexpr uint32_t kLinkFailure = 54;  // 08S01

// Whether a call on the side session failed because the session is gone:
// it says so, or its diagnostics do (a session the server ends while a
// request is on its way answers that request with the server's own error
// first).
bool SideLost(ScsObject &o, uint32_t rc)
{
    if (rc == kLinkFailure)
        return true;
    const AgentStmt *stmt = AgentFindStmt(o.rowVersion.sideStmt);
    const AgentConn *conn = AgentFindConn(o.rowVersion.sideConn);
    return (stmt && ErrReportsLostLink(&stmt->errors)) || (conn && ErrReportsLostLink(&conn->errors));
}

// Runs a statement on the side statement; with `rows` the result is read
// into it (at most `limit` rows) and closed.  A side session that was lost
// (ended by the server, say) is opened again once, under the same tags, so
// the cursor goes on with the versions it recorded: the application's own
// session never depended on it.
uint32_t Run(ScsObject &o, const std::string &text, Dataset *rows = nullptr, uint16_t limit = 0)
{
    const uint32_t rc = RunOnSide(o, text, rows, limit);
    if (rc == kScsOk || !SideLost(o, rc) || OpenSide(o) != kScsOk)
        return rc;
    if (rows)
        DatasetFree(rows);
    return RunOnSide(o, text, rows, limit);
}

// Drops the diagnostics the side session gathered: a failure they tell of
// was dealt with here.
void ClearSideDiags(ScsObject &o)
{
    if (AgentStmt *side = AgentFindStmt(o.rowVersion.sideStmt))
        ErrClear(&side->errors);
    if (AgentConn *side = AgentFindConn(o.rowVersion.sideConn))
        ErrClear(&side->errors);
}

// Removes the versions that processes whose ids this process can check left
// behind when they ended without freeing their cursors (killed, or
// aborted): the process no longer runs, or its id is this process's own
// under another drawn value.  Nothing else can remove them, since no later
// process takes their tags.  A failure only leaves them there.
void DropOrphanedVersions(ScsObject &o)
{
    const std::string space = SpaceTag();
    const std::string own = ProcessTag();
    const DatasetPtr found = DatasetNewRecord();
    if (!found ||
        Run(o, "SELECT DISTINCT HCONN FROM RUZUVU WHERE HCONN LIKE '" + space + "%'", found.get(), UINT16_MAX) !=
            kScsOk) {
        ClearSideDiags(o);
        return;
    }
    std::set<std::string> ended;
    for (uint32_t r = 0; r < found->rowsInUse; ++r) {
        const auto cell = scs_p_CellValue(found.get(), r, 0);
        if (!cell || cell->size() < kProcessTagLength)
            continue;
        const std::string process(cell->begin(), cell->begin() + kProcessTagLength);
        if (process == own || ended.count(process))
            continue;
        const auto pid = static_cast<pid_t>(std::strtoul(process.substr(space.size(), 8).c_str(), nullptr, 16));
        if (pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH))
            ended.insert(process);
    }
    for (const std::string &process : ended)
        Run(o, "DELETE FROM RUZUVU WHERE HCONN LIKE '" + process + "%'");
    ClearSideDiags(o);
}

std::string DigestText(const unsigned char digest[16])
{
    char text[33];
    rvc_HexEncode(digest, 16, text, sizeof text, nullptr);
    return text;
}

// The version table's row of the key digest `key`, under the cursor's
// condition `cursor`.
std::string KeyedRow(const std::string &cursor, const std::string &key)
{
    return cursor + " AND KEYVER = '" + key + "'";
}

// The versions recorded in `row` into `found` (two at most, so that a
// duplicate shows).
uint32_t ReadVersion(ScsObject &o, const std::string &row, Dataset *found)
{
    return Run(o, "SELECT ROWVER FROM RUZUVU WHERE " + row, found, 2);
}

uint32_t WriteVersion(ScsObject &o, const std::string &row, const std::string &version)
{
    return Run(o, "UPDATE RUZUVU SET ROWVER = '" + version + "' WHERE " + row);
}

// Whether the recorded version (the table's cell) is `version`.
bool SameVersion(const std::optional<std::vector<unsigned char>> &recorded, const std::string &version)
{
    return recorded && recorded->size() >= version.size() &&
           std::equal(version.begin(), version.end(), recorded->begin());
}

}  // namespace

uint32_t scs_p_SaveConnectInfo(uint32_t server, uint32_t connHandle, const ConnectInfo &info)
{
    SavedConnect saved;
    saved.server = server;
    saved.conn = connHandle;
    ConnectInfo &copy = saved.info;
    copy.server = Duplicate(info.server);
    copy.client = Duplicate(info.client);
    copy.serverType = Duplicate(info.serverType);
    copy.database = Duplicate(info.database);
    copy.dataSource = Duplicate(info.dataSource);
    copy.readOnly = info.readOnly;
    copy.user = Duplicate(info.user);
    copy.password = Duplicate(info.password);
    copy.timeout = info.timeout;
    copy.application = Duplicate(info.application);
    // Options and further settings of the application's connection are not
    // the side connection's: it runs with options of its own.
    std::lock_guard<std::mutex> guard(InfoLock());
    SavedList().push_back(saved);
    return kScsOk;
}

void scs_p_DropConnectInfo(uint32_t connHandle)
{
    std::lock_guard<std::mutex> guard(InfoLock());
    SavedList().remove_if([&](SavedConnect &saved) {
        if (saved.conn != connHandle)
            return false;
        FreeInfo(saved.info);
        return true;
    });
}

bool scs_p_HasConnectInfo(uint32_t connHandle)
{
    std::lock_guard<std::mutex> guard(InfoLock());
    const auto &saved = SavedList();
    return std::any_of(saved.begin(), saved.end(), [&](const SavedConnect &s) { return s.conn == connHandle; });
}

uint32_t rvc_Attach(ScsObject *o)
{
    if (!o || !o->lower)
        return kScsGeneral;
    if (const uint32_t rc = OpenSide(*o); rc != kScsOk)
        return rc;
    DropOrphanedVersions(*o);
    return kScsOk;
}

namespace {

uint32_t OpenSide(ScsObject &object)
{
    ScsObject *o = &object;
    rvc_Release(o);
    const OpTableRef &lower = *o->lower;
    uint32_t sideConn = 0, sideStmt = 0;
    {
        std::lock_guard<RecursiveLock> connecting(ConnectLock());
        uint32_t server = 0;
        ConnectInfo info{};
        {
            std::lock_guard<std::mutex> guard(InfoLock());
            for (const SavedConnect &saved : SavedList())
                if (saved.conn == o->connHandle) {
                    server = saved.server;
                    info = saved.info;  // borrowed strings: the list keeps them while the
                                        // connection lives, and it is busy with this call
                }
        }
        if (!server)
            return kScsGeneral;
        AgentOptions &pending = PendingAgentOptions();
        const AgentOptions kept = pending;
        pending = AgentOptions{};
        const uint32_t rc = OpCall<OpSlot::DRV_Connect>(lower, server, &info, &sideConn);
        pending = kept;
        if (rc != kScsOk)
            return rc;
    }
    if (const uint32_t rc = OpCall<OpSlot::DRV_AllocStmt>(lower, sideConn, &sideStmt); rc != kScsOk) {
        OpCall<OpSlot::DRV_Disconnect>(lower, sideConn);
        return rc;
    }
    o->rowVersion.sideConn = sideConn;
    o->rowVersion.sideStmt = sideStmt;
    o->rowVersion.connTag = rvc_ConnectionTag(o->connHandle);
    o->rowVersion.stmtTag = rvc_StatementTag(o->stmtHandle);
    return kScsOk;
}

}  // namespace

void rvc_Release(ScsObject *o)
{
    if (!o || !o->lower || !o->rowVersion.sideConn)
        return;
    if (o->rowVersion.sideStmt)
        OpCall<OpSlot::DRV_FreeStmt>(*o->lower, o->rowVersion.sideStmt);
    OpCall<OpSlot::DRV_Disconnect>(*o->lower, o->rowVersion.sideConn);
    o->rowVersion.sideConn = o->rowVersion.sideStmt = 0;
}

uint32_t rvc_DeleteCursorRows(ScsObject *o)
{
    if (!o || !o->rowVersion.sideStmt)
        return kScsGeneral;
    const uint32_t rc = Run(*o, "DELETE FROM RUZUVU WHERE " + CursorCondition(o->rowVersion));
    if (rc != kScsOk) {
        SCS_StmtKeepErrors(o->stmtHandle, 1);
        MoveDiags(*o);
        if (AgentStmt *own = AgentFindStmt(o->stmtHandle))
            ErrAddCode(&own->errors, kRowVersionTable);
        SCS_StmtKeepErrors(o->stmtHandle, 0);
    }
    return rc;
}

uint32_t rvc_CheckRows(ScsObject *o, const Dataset *keys, const Dataset *values, uint16_t *statuses)
{
    if (!o || !values || !statuses || !o->rowVersion.sideStmt)
        return kScsGeneral;
    const uint32_t n = values->rowsInUse;
    if (!keys || keys->rowsInUse < n)
        return kScsGeneral;
    const std::string cursor = CursorCondition(o->rowVersion);
    uint32_t rc = kScsOk;
    for (uint32_t i = 0; i < n && rc == kScsOk; ++i) {
        if (statuses[i] != SQL_ROW_SUCCESS && statuses[i] != SQL_ROW_UPDATED)
            continue;
        unsigned char keyDigest[16], rowDigest[16];
        if ((rc = rvc_RowHash(keys, i, keyDigest)) != kScsOk || (rc = rvc_RowHash(values, i, rowDigest)) != kScsOk)
            break;
        const std::string key = DigestText(keyDigest), version = DigestText(rowDigest);
        const std::string row = KeyedRow(cursor, key);
        const DatasetPtr found = DatasetNewRecord();
        if (!found)
            return kScsNoMemory;
        if ((rc = ReadVersion(*o, row, found.get())) != kScsOk)
            break;
        if (found->rowsInUse > 1) {
            rc = kScsGeneral;
            break;
        }
        if (found->rowsInUse == 1) {
            if (SameVersion(scs_p_CellValue(found.get(), 0, 0), version)) {
                statuses[i] = SQL_ROW_SUCCESS;
                continue;
            }
            statuses[i] = SQL_ROW_UPDATED;
            if (WriteVersion(*o, row, version) != kScsOk)
                statuses[i] = SQL_ROW_ERROR;
            continue;
        }
        statuses[i] = SQL_ROW_ERROR;
        if ((rc = Run(*o, "INSERT INTO RUZUVU VALUES ('" + o->rowVersion.connTag + "', '" + o->rowVersion.stmtTag +
                              "', '" + key + "', '" + version + "')")) == kScsOk)
            statuses[i] = SQL_ROW_SUCCESS;
    }
    if (rc != kScsOk)
        MoveDiags(*o);
    return rc;
}

namespace {

// The current rows of the listed key-window rows, read by their keys.
uint32_t ReadWindowRows(ScsObject &o, const std::vector<uint32_t> &windowRows, RowsetPtr &out)
{
    Dataset *keys = nullptr;
    if (const uint32_t rc = scs_p_KeyWindowRows(&o, windowRows, &keys); rc != kScsOk)
        return rc;
    const DatasetPtr keysOwner(keys);
    Rowset *rows = nullptr;
    const uint32_t rc = scs_p_ReadRowsByKeys(&o, keys, &rows, nullptr);
    out.reset(rows);
    return rc;
}

}  // namespace

uint32_t rvc_UpdateVersions(ScsObject *o, const std::vector<uint32_t> &windowRows)
{
    if (!o || !o->rowVersion.sideStmt || !o->keyset || !o->keyset->keys)
        return kScsGeneral;
    if (windowRows.empty())
        return kScsOk;
    RowsetPtr current;
    if (const uint32_t rc = ReadWindowRows(*o, windowRows, current); rc != kScsOk)
        return rc;
    const std::string cursor = CursorCondition(o->rowVersion);
    uint32_t result = kScsOk;
    for (uint32_t k = 0; k < windowRows.size(); ++k) {
        if (current->statuses[k] != SQL_ROW_SUCCESS)
            continue;
        unsigned char keyDigest[16], rowDigest[16];
        uint32_t rc = rvc_RowHash(o->keyset->keys, windowRows[k], keyDigest);
        if (rc == kScsOk)
            rc = rvc_RowHash(current->rows, k, rowDigest);
        if (rc == kScsOk)
            rc = WriteVersion(*o, KeyedRow(cursor, DigestText(keyDigest)), DigestText(rowDigest));
        if (rc != kScsOk)
            result = rc;
    }
    if (result != kScsOk)
        MoveDiags(*o);
    return result;
}
