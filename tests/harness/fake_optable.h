// A scripted, recording stand-in for the database layer's operation table,
// for unit tests of the driver core.
//
// Each slot the fake fills records its call as one line ("DRV_AllocStmt
// conn=BBBB0001") and answers with a prepared result code; DRV_GetErrors
// hands over the messages prepared for a handle.  A slot can be made to wait
// at a gate until the test opens it, so a test can hold a call "running"
// while another thread calls the driver.  The slot functions are plain C
// functions without context, so the fake is one process-wide instance.
#pragma once

#include "shared/optable.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vnxtest {

class FakeOpTable {
public:
    static FakeOpTable &instance();

    // Forgets the log, the scripted results and messages, and opens gates.
    void reset();

    // A holder naming the fake table with the given type word (2: the
    // database layer is re-entrant).
    OpTableRef ref(uint32_t type = kOpTypeOperations) const;

    // The result code slot `slot` answers from now on (0 by default).
    void setResult(OpSlot slot, uint32_t code);
    // Messages DRV_GetErrors hands over once for `handle`.
    void addErrors(uint32_t handle, uint32_t native, std::vector<std::string> texts);

    // Calls of `slot` on `handle` wait inside the slot until `openGate`.
    void closeGate(OpSlot slot, uint32_t handle);
    void openGate();
    // Waits until a call has entered the closed gate.
    void waitAtGate();

    // The calls recorded so far, one line each, in order.
    std::vector<std::string> calls() const;
    // Number of recorded calls whose line starts with `name`.
    size_t count(const std::string &name) const;

    // Handle the next DRV_AllocStmt gives.
    uint32_t nextStatementHandle() const;

    // --- connections -------------------------------------------------------
    // Handles DRV_AllocServer and DRV_Connect give.
    static constexpr uint32_t kServer = 0xAAAA0001;
    static constexpr uint32_t kConnection = 0xBBBB0001;

    // DRV_GetInfo answers: a 32-bit value or a text for an information code,
    // whatever the handle.  A code without an answer gives 1 (IM001).
    void setInfo(uint32_t code, uint32_t value);
    void setInfoText(uint32_t code, const std::string &text);
    // The result DRV_GetInfo and DRV_SetInfo give for one code (0 by
    // default; non-zero makes both fail).
    void setInfoResult(uint32_t code, uint32_t result);
    // Forgets every answer and result of setInfo, setInfoText and
    // setInfoResult.
    void clearInfo();

    // What the last DRV_Connect was handed, copied.  The password is kept
    // here, never in the call log.
    struct ConnectRecord {
        std::string server, client, serverType, database, dataSource, options;
        uint32_t readOnly = 0;
        std::string user, password;
        uint16_t timeout = 0;
        std::string further, application;
    };
    ConnectRecord lastConnect() const;
    size_t connectCount() const;

    // For the slot functions.
    uint32_t getInfo(uint32_t handle, uint32_t code, void *buffer, uint16_t size, uint16_t *length);
    uint32_t setInfo(uint32_t handle, uint32_t code, const void *value);
    uint32_t connect(uint32_t server, const ConnectInfo *info, uint32_t *conn);

    // Puts a slot function of another part of the harness into the table.
    template <OpSlot S>
    void install(OpFn<S> fn)
    {
        OpSet<S>(table_, fn);
    }

    // For the slot functions.
    uint32_t record(OpSlot slot, uint32_t handle, const std::string &line);
    uint32_t takeErrors(uint32_t handle, uint32_t &native, std::vector<std::string> &texts);
    uint32_t allocStatement();

private:
    FakeOpTable();

    OpTable table_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> log_;
    std::map<unsigned, uint32_t> results_;
    struct Pending {
        uint32_t native;
        std::vector<std::string> texts;
    };
    std::map<uint32_t, Pending> errors_;
    bool gateClosed_ = false;
    unsigned gateSlot_ = 0;
    uint32_t gateHandle_ = 0;
    bool atGate_ = false;
    uint32_t nextStmt_ = 0xCCCC0000;

    std::map<uint32_t, uint32_t> infoValues_;
    std::map<uint32_t, std::string> infoTexts_;
    std::map<uint32_t, uint32_t> infoResults_;
    ConnectRecord lastConnect_;
    size_t connectCount_ = 0;
};

}  // namespace vnxtest
