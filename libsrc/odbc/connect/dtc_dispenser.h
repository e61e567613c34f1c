// The resource dispenser of DTC enlistment as the core drives it: the values
// and answers that pass between them and the functions the
// distributed-transaction support registers.  No ODBC header here: the
// support's own COM-style declarations (dtc/oletx.h) must not meet sql.h's.
#pragma once

#include <cstdint>

class ConnLock;
struct OpTableRef;

// The connection values a dispenser needs to open its resource manager and
// DTC's recovery connection.  They are handed over as separate values, never
// as a connection string that the core assembles: a ';' or a keyword inside
// a user name or password must not change what the string says.  The texts
// are borrowed for the call; the dispenser keeps its own copies.
struct RdConnectValues {
    const char *dsn;
    const char *uid;
    const char *pwd;
};

// Where a dispenser's enlistment stands with regard to `transaction`.
enum class RdEnlistment {
    Unknown = -1,  // no such dispenser
    Over = 0,      // its transaction is over (or it let go of the connection)
    Same = 1,      // its branch is still open in `transaction`
    Other = 2,     // its branch is still open in another transaction
};

// The resource dispenser's functions as the core calls them (xa/dtc.h says
// what each does).  The distributed-transaction support, a layer above the
// core, registers them when the library is loaded (shared/layers.h); without
// them every enlistment fails with IM932.
struct DtcDispenserOps {
    int (*init)();  // OleTxInit
    uint64_t (*create)(void *transaction, uint32_t agentServer, uint32_t agentConn, const OpTableRef *ops,
                       ConnLock *dtcLock, ConnLock *connLock, const RdConnectValues &values);
    int (*rmConnect)(uint64_t dispenser);
    int (*rmEnlist)(uint64_t dispenser);
    RdEnlistment (*enlistment)(uint64_t dispenser, const void *transaction);
    int (*takeOver)(uint64_t dispenser, uint32_t agentServer, uint32_t agentConn);
    int (*release)(uint64_t dispenser);
    void (*stopWaiting)(uint64_t dispenser);  // gives back a lock kept since the prepare
};
void ConnSetDtcDispenser(const DtcDispenserOps *ops);
