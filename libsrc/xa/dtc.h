// DTC enlistment as the driver core calls it.  A resource dispenser is named
// by a 64-bit handle that the core keeps in its connection.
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

// One-time start of the DTC support; 0 on success and on every later call,
// -1 on failure.
int OleTxInit();
// A new dispenser for a connection enlisting in `transaction` (DTC's
// transaction object), holding one reference for the core; 0 when it cannot
// be created.  The dispenser holds `connLock` from a successful prepare
// until commit or abort.
uint64_t RD_Create(void *transaction, uint32_t agentServer, uint32_t agentConn,
                   const OpTableRef *ops, ConnLock *dtcLock, ConnLock *connLock,
                   const RdConnectValues &values);
// Opens the dispenser's XA resource manager; 0, or -1 on failure.
int RD_RMConnect(uint64_t dispenser);
// Enlists the resource manager in the transaction; 0, or -1 on failure.
int RD_RMEnlist(uint64_t dispenser);
// The dispenser's references, the core's included (above 1 while DTC still
// holds it); -1 for a handle it does not hold.  Lets the core refuse a close
// without giving up its own reference.
int RD_RefCount(uint64_t dispenser);
// Releases the core's reference to a dispenser: the number of references
// that remain (above 0 while DTC still holds it), -1 for a handle it does
// not hold.
int RD_Release(uint64_t dispenser);
