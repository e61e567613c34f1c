#include "harness/fake_optable.h"

#include "odbc/diag_queue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vnxtest {

namespace {

std::string Hex(uint32_t v)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

FakeOpTable &F() { return FakeOpTable::instance(); }

uint32_t GetErrors(uint32_t handle, MsgList *out)
{
    uint32_t native = 0;
    std::vector<std::string> texts;
    uint32_t rc = F().takeErrors(handle, native, texts);
    if (rc != 0)
        return rc;
    out->native = native;
    out->count = static_cast<uint32_t>(texts.size());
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

}  // namespace

FakeOpTable &FakeOpTable::instance()
{
    static auto *fake = new FakeOpTable;
    return *fake;
}

FakeOpTable::FakeOpTable()
{
    OpSet<OpSlot::DRV_GetErrors>(table_, GetErrors);
    OpSet<OpSlot::DRV_FreeServer>(table_, FreeServer);
    OpSet<OpSlot::DRV_Disconnect>(table_, Disconnect);
    OpSet<OpSlot::DRV_AllocStmt>(table_, AllocStmt);
    OpSet<OpSlot::DRV_FreeStmt>(table_, FreeStmt);
    OpSet<OpSlot::DRV_CloseCursor>(table_, CloseCursor);
    OpSet<OpSlot::DRV_Cancel>(table_, Cancel);
}

void FakeOpTable::reset()
{
    std::lock_guard<std::mutex> guard(m_);
    log_.clear();
    results_.clear();
    errors_.clear();
    gateClosed_ = false;
    atGate_ = false;
    nextStmt_ = 0xCCCC0000;
    cv_.notify_all();
}

OpTableRef FakeOpTable::ref(uint32_t type) const
{
    OpTableRef r;
    r.type = type;
    r.table = &table_;
    return r;
}

void FakeOpTable::setResult(OpSlot slot, uint32_t code)
{
    std::lock_guard<std::mutex> guard(m_);
    results_[static_cast<unsigned>(slot)] = code;
}

void FakeOpTable::addErrors(uint32_t handle, uint32_t native, std::vector<std::string> texts)
{
    std::lock_guard<std::mutex> guard(m_);
    errors_[handle] = Pending{native, std::move(texts)};
}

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
    log_.push_back(line);
    const unsigned s = static_cast<unsigned>(slot);
    if (gateClosed_ && gateSlot_ == s && gateHandle_ == handle) {
        atGate_ = true;
        cv_.notify_all();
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

}  // namespace vnxtest
