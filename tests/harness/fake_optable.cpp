/*
 * Answers the driver's database-layer calls from scripted data, without a server. The constructor
 * puts the slot functions into an operation table, and each forwards to the one FakeOpTable,
 * mostly through record, which logs the call, waits if its gate is closed and returns the scripted
 * result. A test scripts results, errors and info answers, lets the driver work on the table from
 * ref, then reads the log or the last connect. One mutex guards the script, the log and the gate,
 * and one condition variable wakes both sides of the gate.
 */
#include "harness/fake_optable.h"

#include "shared/diag_queue.h"
#include "shared/record_helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vnxtest {

namespace {

// Upper-case digits without prefix or leading zeros: 0xBBBB0001 gives "BBBB0001" and 10 gives "A".
// Log lines use this form, so tests must compare with it.
std::string Hex(uint32_t v)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

FakeOpTable &F() { return FakeOpTable::instance(); }

// takeErrors removes the prepared messages whatever result it gives. With a non-zero result they
// are gone and `out` stays untouched.
uint32_t GetErrors(uint32_t handle, MsgList *out)
{
    uint32_t native = 0;
    std::vector<std::string> texts;
    uint32_t rc = F().takeErrors(handle, native, texts);
    if (rc != 0)
        return rc;
    out->native = native;
    out->count = static_cast<uint32_t>(texts.size());
    // The extra zeroed element ends the array with a null pointer and keeps the allocation
    // non-empty when there are no texts. Array and texts come from calloc and strdup, so they are
    // to be released with free.
    out->texts = static_cast<char **>(calloc(texts.size() + 1, sizeof(char *)));
    for (size_t i = 0; i < texts.size(); ++i)
        out->texts[i] = strdup(texts[i].c_str());
    return 0;
}

uint32_t FreeServer(uint32_t server)
{
    return F().record(OpSlot::DRV_FreeServer, server, "DRV_FreeServer server=" + Hex(server));
}

uint32_t Disconnect(uint32_t conn)
{
    return F().record(OpSlot::DRV_Disconnect, conn, "DRV_Disconnect conn=" + Hex(conn));
}

// A handle is drawn only on success, so a scripted failure leaves `stmt` unwritten and
// nextStatementHandle unchanged.
uint32_t AllocStmt(uint32_t conn, uint32_t *stmt)
{
    uint32_t rc = F().record(OpSlot::DRV_AllocStmt, conn, "DRV_AllocStmt conn=" + Hex(conn));
    if (rc == 0)
        *stmt = F().allocStatement();
    return rc;
}

uint32_t FreeStmt(uint32_t stmt)
{
    return F().record(OpSlot::DRV_FreeStmt, stmt, "DRV_FreeStmt stmt=" + Hex(stmt));
}

uint32_t CloseCursor(uint32_t stmt)
{
    return F().record(OpSlot::DRV_CloseCursor, stmt, "DRV_CloseCursor stmt=" + Hex(stmt));
}

uint32_t Cancel(uint32_t stmt)
{
    return F().record(OpSlot::DRV_Cancel, stmt, "DRV_Cancel stmt=" + Hex(stmt));
}

uint32_t GetInfo(uint32_t handle, uint32_t info, void *buffer, uint16_t size, uint16_t *length)
{
    return F().getInfo(handle, info, buffer, size, length);
}

uint32_t SetInfo(uint32_t handle, uint32_t info, const void *value)
{
    return F().setInfo(handle, info, value);
}

// There is no handle yet, so the call is recorded under 0; a gate for this slot must be closed
// with handle 0.
uint32_t AllocServer(AllocServerInfo * /*info*/, uint32_t *server)
{
    const uint32_t rc = F().record(OpSlot::DRV_AllocServer, 0, "DRV_AllocServer");
    if (rc == 0)
        *server = FakeOpTable::kServer;
    return rc;
}

uint32_t Connect(uint32_t server, ConnectInfo *info, uint32_t *conn)
{
    return F().connect(server, info, conn);
}

uint32_t Commit(uint32_t conn)
{
    return F().record(OpSlot::DRV_Commit, conn, "DRV_Commit conn=" + Hex(conn));
}

uint32_t Rollback(uint32_t conn)
{
    return F().record(OpSlot::DRV_Rollback, conn, "DRV_Rollback conn=" + Hex(conn));
}

// The table of conversions: C type, maximum length, SQL_CVT_* mask.
constexpr uint32_t kConversions[8][3] = {
    {1, 32767, 0x2A31EC},  {5, 0, 0x2821EC},  {4, 0, 0x2821EC},  {7, 0, 0x2821EC},
    {8, 0, 0x2821EC},      {9, 0, 0x282200},  {static_cast<uint32_t>(-2), 65533, 0x2A3000},
    {11, 0, 0x282800},
};

// A scripted result comes first, then the type check, so a request for another type is still
// logged before it gets 43.
uint32_t GetTable(uint32_t conn, OpTableRef *ref)
{
    const uint32_t rc = F().record(OpSlot::GetOpTable, conn,
                                   "GetOpTable conn=" + Hex(conn) + " type=" + std::to_string(ref->type));
    if (rc != 0)
        return rc;
    if (ref->type != kOpTypeConversions)
        return 43;
    // The count must match the rows of kConversions. The table is static, so the caller has
    // nothing to free.
    ref->count = 8;
    ref->table = kConversions;
    return 0;
}

}  // namespace

// The object is never deleted, so the slots still work for code that runs while the process exits.
FakeOpTable &FakeOpTable::instance()
{
    static auto *fake = new FakeOpTable;
    return *fake;
}

// Slots not named here keep what `table_` starts with; install can fill or replace a slot later.
FakeOpTable::FakeOpTable()
{
    OpSet<OpSlot::DRV_GetErrors>(table_, GetErrors);
    OpSet<OpSlot::DRV_FreeServer>(table_, FreeServer);
    OpSet<OpSlot::DRV_Disconnect>(table_, Disconnect);
    OpSet<OpSlot::DRV_AllocStmt>(table_, AllocStmt);
    OpSet<OpSlot::DRV_FreeStmt>(table_, FreeStmt);
    OpSet<OpSlot::DRV_CloseCursor>(table_, CloseCursor);
    OpSet<OpSlot::DRV_Cancel>(table_, Cancel);
    OpSet<OpSlot::DRV_GetInfo>(table_, GetInfo);
    OpSet<OpSlot::DRV_SetInfo>(table_, SetInfo);
    OpSet<OpSlot::DRV_AllocServer>(table_, AllocServer);
    OpSet<OpSlot::DRV_Connect>(table_, Connect);
    OpSet<OpSlot::DRV_Commit>(table_, Commit);
    OpSet<OpSlot::DRV_Rollback>(table_, Rollback);
    OpSet<OpSlot::GetOpTable>(table_, GetTable);
}

// The table itself is left alone, so functions put in by install survive a reset. Statement
// handles start again at CCCC0000 and therefore repeat from one test to the next.
void FakeOpTable::reset()
{
    std::lock_guard<std::mutex> guard(m_);
    log_.clear();
    results_.clear();
    errors_.clear();
    gateClosed_ = false;
    atGate_ = false;
    nextStmt_ = 0xCCCC0000;
    infoValues_.clear();
    infoTexts_.clear();
    infoResults_.clear();
    lastConnect_ = ConnectRecord{};
    connectCount_ = 0;
    // Wakes a call still held at the gate; it then finds no scripted result and returns 0.
    cv_.notify_all();
}

// The holder points at the fake's own table, not at a copy, so a later install shows through it.
OpTableRef FakeOpTable::ref(uint32_t type) const
{
    OpTableRef r;
    r.type = type;
    r.table = &table_;
    return r;
}

// Keyed by slot alone, so the code applies to every handle.
void FakeOpTable::setResult(OpSlot slot, uint32_t code)
{
    std::lock_guard<std::mutex> guard(m_);
    results_[static_cast<unsigned>(slot)] = code;
}

// A second call for the same handle replaces the messages still waiting there; it does not append.
void FakeOpTable::addErrors(uint32_t handle, uint32_t native, std::vector<std::string> texts)
{
    std::lock_guard<std::mutex> guard(m_);
    errors_[handle] = Pending{native, std::move(texts)};
}

// There is one gate: closing it for another slot or handle replaces the earlier pair. Clearing
// `atGate_` makes waitAtGate wait for a new arrival.
void FakeOpTable::closeGate(OpSlot slot, uint32_t handle)
{
    std::lock_guard<std::mutex> guard(m_);
    gateClosed_ = true;
    gateSlot_ = static_cast<unsigned>(slot);
    gateHandle_ = handle;
    atGate_ = false;
}

void FakeOpTable::openGate()
{
    std::lock_guard<std::mutex> guard(m_);
    gateClosed_ = false;
    cv_.notify_all();
}

// Close the gate first and make the held call on another thread; the wait has no time limit.
void FakeOpTable::waitAtGate()
{
    std::unique_lock<std::mutex> guard(m_);
    cv_.wait(guard, [this] { return atGate_; });
}

std::vector<std::string> FakeOpTable::calls() const
{
    std::lock_guard<std::mutex> guard(m_);
    return log_;
}

// The match is by prefix: "DRV_Free" counts both DRV_FreeServer and DRV_FreeStmt, while
// "DRV_FreeStmt stmt=CCCC0000" counts the calls on one handle.
size_t FakeOpTable::count(const std::string &name) const
{
    std::lock_guard<std::mutex> guard(m_);
    size_t n = 0;
    for (const auto &line : log_)
        if (line.compare(0, name.size(), name) == 0)
            ++n;
    return n;
}

uint32_t FakeOpTable::nextStatementHandle() const
{
    std::lock_guard<std::mutex> guard(m_);
    return nextStmt_;
}

uint32_t FakeOpTable::record(OpSlot slot, uint32_t handle, const std::string &line)
{
    std::unique_lock<std::mutex> guard(m_);
    // Logged before the gate, so a test can see the call in the log while it is being held.
    log_.push_back(line);
    const unsigned s = static_cast<unsigned>(slot);
    if (gateClosed_ && gateSlot_ == s && gateHandle_ == handle) {
        atGate_ = true;
        cv_.notify_all();
        // Waiting releases the mutex, so other threads can go on calling slots and scripting. The
        // result is looked up afterwards, so a setResult made meanwhile still counts.
        cv_.wait(guard, [this] { return !gateClosed_; });
    }
    auto it = results_.find(s);
    return it == results_.end() ? 0 : it->second;
}

uint32_t FakeOpTable::takeErrors(uint32_t handle, uint32_t &native, std::vector<std::string> &texts)
{
    std::lock_guard<std::mutex> guard(m_);
    log_.push_back("DRV_GetErrors handle=" + Hex(handle));
    auto it = errors_.find(handle);
    if (it != errors_.end()) {
        native = it->second.native;
        texts = std::move(it->second.texts);
        // Removed once handed over, so the next call for this handle finds no messages.
        errors_.erase(it);
    }
    auto r = results_.find(static_cast<unsigned>(OpSlot::DRV_GetErrors));
    return r == results_.end() ? 0 : r->second;
}

uint32_t FakeOpTable::allocStatement()
{
    std::lock_guard<std::mutex> guard(m_);
    return nextStmt_++;
}

void FakeOpTable::setInfo(uint32_t code, uint32_t value)
{
    std::lock_guard<std::mutex> guard(m_);
    // A code has either a number or a text. getInfo looks at numbers first, so a number left
    // behind would hide a text set later.
    infoTexts_.erase(code);
    infoValues_[code] = value;
}

void FakeOpTable::setInfoText(uint32_t code, const std::string &text)
{
    std::lock_guard<std::mutex> guard(m_);
    infoValues_.erase(code);
    infoTexts_[code] = text;
}

void FakeOpTable::setInfoResult(uint32_t code, uint32_t result)
{
    std::lock_guard<std::mutex> guard(m_);
    infoResults_[code] = result;
}

void FakeOpTable::clearInfo()
{
    std::lock_guard<std::mutex> guard(m_);
    infoValues_.clear();
    infoTexts_.clear();
    infoResults_.clear();
}

FakeOpTable::ConnectRecord FakeOpTable::lastConnect() const
{
    std::lock_guard<std::mutex> guard(m_);
    return lastConnect_;
}

size_t FakeOpTable::connectCount() const
{
    std::lock_guard<std::mutex> guard(m_);
    return connectCount_;
}

// This does not go through record, so neither a gate nor setResult affects DRV_GetInfo. A non-zero
// result scripted for the code wins over an answer, and a code with neither gives 1.
uint32_t FakeOpTable::getInfo(uint32_t handle, uint32_t code, void *buffer, uint16_t size,
                              uint16_t *length)
{
    std::lock_guard<std::mutex> guard(m_);
    log_.push_back("DRV_GetInfo handle=" + Hex(handle) + " info=" + Hex(code));
    if (auto r = infoResults_.find(code); r != infoResults_.end() && r->second != 0)
        return r->second;
    if (auto v = infoValues_.find(code); v != infoValues_.end()) {
        if (size < sizeof(uint32_t))
            return 21;
        memcpy(buffer, &v->second, sizeof(uint32_t));
        if (length)
            *length = sizeof(uint32_t);
        return 0;
    }
    if (auto t = infoTexts_.find(code); t != infoTexts_.end()) {
        // Reports the full length without the terminator, even when the text is cut.
        if (length)
            *length = static_cast<uint16_t>(t->second.size());
        // Must come before the subtraction below, where a size of 0 would wrap to a huge number
        // and let the copy overrun the buffer.
        if (size == 0)
            return 19;
        // "ABCDE" with size 4 copies "ABC" and a NUL, reports length 5 and returns 19; with size 6
        // it fits and returns 0.
        const size_t n = std::min<size_t>(t->second.size(), size - 1u);
        memcpy(buffer, t->second.data(), n);
        static_cast<char *>(buffer)[n] = '\0';
        return n == t->second.size() ? 0 : 19;
    }
    return 1;
}

// The value only goes into the log; it does not change what getInfo answers. The code decides how
// the pointer is read: 0x01000005 takes text, 0x02000005 a 32-bit number.
uint32_t FakeOpTable::setInfo(uint32_t handle, uint32_t code, const void *value)
{
    std::lock_guard<std::mutex> guard(m_);
    // Bits 24-27 of a code give the kind of its value: 1 text, else a
    // 32-bit number.
    std::string shown;
    if (((code >> 24) & 0xF) == 1)
        shown = value ? static_cast<const char *>(value) : "<null>";
    else
        shown = value ? std::to_string(*static_cast<const uint32_t *>(value)) : "<null>";
    log_.push_back("DRV_SetInfo handle=" + Hex(handle) + " info=" + Hex(code) + " value=" + shown);
    auto r = infoResults_.find(code);
    return r == infoResults_.end() ? 0 : r->second;
}

uint32_t FakeOpTable::connect(uint32_t server, const ConnectInfo *info, uint32_t *conn)
{
    // A null pointer becomes "<null>", which keeps it apart from an empty string and avoids
    // building a std::string from null.
    auto text = [](const char *s) { return std::string(s ? s : "<null>"); };
    {
        // The lock ends with this block because record takes the same non-recursive mutex. Copying
        // first also means that a held or failing connect is already counted and visible in
        // lastConnect.
        std::lock_guard<std::mutex> guard(m_);
        ConnectRecord &r = lastConnect_;
        r.server = text(info->server);
        r.client = text(info->client);
        r.serverType = text(info->serverType);
        r.database = text(info->database);
        r.dataSource = text(info->dataSource);
        r.options = text(info->options);
        r.readOnly = info->readOnly;
        r.user = text(info->user);
        r.password = text(info->password);
        r.timeout = info->timeout;
        r.further = text(info->further);
        r.application = text(info->application);
        ++connectCount_;
    }
    const uint32_t rc = F().record(OpSlot::DRV_Connect, server,
                                   "DRV_Connect server=" + Hex(server) + " database=" +
                                       text(info->database) + " user=" + text(info->user));
    if (rc == 0)
        *conn = kConnection;
    return rc;
}

}  // namespace vnxtest
