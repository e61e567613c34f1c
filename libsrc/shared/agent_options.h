// The pending option block of a connect (`AgentOptions`).
//
// The settings of a connect that only the database layer uses travel in one
// process-wide block rather than in `ConnectInfo`: the connect fills it just
// before ConnOpen, and the layer's DRV_Connect copies it into its
// connection and takes over its two strings (clearing them in the block).
// The block is read and written only under the connect lock.
#pragma once

#include <cstdint>

struct AgentOptions {
    uint32_t sensitivity;         // 0 LOW, 1 HIGH, 2 DISABLED
    uint32_t jet;                 // JET compatibility switch
    uint32_t noAutocommit;        // NOAC
    uint32_t maxRows;             // MAXROWS, 0 = no limit
    uint32_t noRowsetSizeLimit;   // NRSSL
    char *initSqlFile;            // INITSQL (malloc'ed), or nullptr
    uint32_t reserved;            // 0 in the pending block
    char *dbmsName;               // SQLDBMSNAME (malloc'ed), or nullptr
    uint32_t trimTrailingBlanks;  // RTRIMCHAR
};

// The process-wide pending block.  Caller holds the connect lock.
AgentOptions &PendingAgentOptions();
