// The agent environment and the agent's handle tables.
//
// The agent has one environment per process behind a single server handle:
// the OpenAPI environment, the list of messages of failed connects and the
// list of XA branches parked between xa_end and their completion, with the
// XIDs of the branches active on its connections.  The core
// allocates a server reference before each connect and releases it after the
// disconnect (DRV_AllocServer, DRV_FreeServer); the first reference creates
// the environment and the agent's three handle tables, the last destroys
// them, and a later connect builds them again.
//
// Locks: the agent mutex serialises the reference count and the creation and
// destruction of the environment and the tables, on the allocating and the
// releasing side alike.  The environment's own lock guards its error list
// (every reader and writer takes it), its XA branch lists and the
// process-wide state of the connect option parser.
#pragma once

#include "drv_ingii/errors.h"
#include "drv_ingii/xa/xa.h"
#include "shared/handles.h"
#include "shared/optable.h"
#include "shared/record_helpers.h"

#include <cstdint>
#include <mutex>
#include <vector>

struct AgentConn;
struct AgentStmt;
struct List;

struct AgentEnv {
    std::recursive_mutex lock;
    void *apiEnv = nullptr;  // OpenAPI environment handle
    ErrorList errors;        // messages of failed connects; guarded by `lock`
    List *parked = nullptr;  // ParkedBranch records; guarded by `lock`
    // The branches active on a connection of the process; with the parked
    // ones they are the branches the process holds.  Guarded by `lock`.
    std::vector<ActiveBranch> active;
    // The connections of the process open for XA (the switch's resource
    // managers and DTC enlistments); guarded by `lock`.  When the last one
    // closes, the parked branches go as they go with the environment.
    uint32_t xaOpen = 0;
};

// Handle tags: the upper 16 bits of the agent's server, connection and
// statement handles.
inline constexpr uint32_t kServerTableTag = 0x0DBCAAAA;
inline constexpr uint32_t kConnTableTag = 0x0DBCBBBB;
inline constexpr uint32_t kStmtTableTag = 0x0DBCCCCC;

// The agent mutex.
std::mutex &AgentMutex();

// The three tables.  They hold nothing while no server reference exists.
HandleTable &AgentServerTable();
HandleTable &AgentConnTable();
HandleTable &AgentStmtTable();

// Lookups; nullptr for a handle the table does not hold.
AgentEnv *AgentFindServer(uint32_t handle);
AgentConn *AgentFindConn(uint32_t handle);
AgentStmt *AgentFindStmt(uint32_t handle);

// Number of server references held (for tests).
uint32_t AgentServerRefs();

// Releases a parked XA branch (its session disconnected, its XID's
// registration released); the free function of the parked-branch list
// (xa_branch.cpp).
void ParkedBranchFree(void *branch);

// DRV_AllocServer (slot 3): a server reference; the first creates the
// environment.  16 or 15 when it cannot be created.
uint32_t ING_AllocServer(AllocServerInfo *info, uint32_t *server);
// DRV_FreeServer (slot 4): drops a reference; the last destroys the
// environment and the handle tables.  21 for an unknown handle.
uint32_t ING_FreeServer(uint32_t server);
