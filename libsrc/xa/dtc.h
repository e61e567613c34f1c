// DTC enlistment as the driver core calls it.  A resource dispenser is named
// by a 64-bit handle that the core keeps in its connection.
//
// The dispenser is the connection's resource manager in a transaction of the
// OLE Transactions coordinator (dtc/oletx.h): it opens XA on the connection's
// own session, maps the coordinator's transaction onto an XA branch and
// answers the coordinator's prepare, commit and abort requests on that
// branch.  Each request runs inside the connection's call lock, so that it
// never overlaps a call of the application; between a successful prepare and
// the commit or abort the dispenser keeps that lock, so the application
// waits for the outcome.  A commit that cannot be done now gives it back:
// the branch stays prepared for the coordinator's next request or its
// recovery, and the application is not kept waiting for that.
#pragma once

#include "odbc/connect/dtc_dispenser.h"

#include <cstdint>

class ConnLock;
struct OpTableRef;
struct xa_switch_t;

// One-time start of the DTC support (its trace and the XA switch); 0 on
// success and on every later call, -1 on failure.
int OleTxInit();
// Process-detach end of the DTC support, when it was started: every
// dispenser still alive is destroyed whatever its references, and the trace
// is closed.
void OleTxShutdown();

// The DTC entry to the XA switch (the export GetXaSwitch): starts the DTC
// support and hands out the switch through `out`, tracing the call; S_OK, or
// E_FAIL when the support cannot start.
int32_t OleTxGetXaSwitch(xa_switch_t **out);

// A new dispenser for a connection enlisting in `transaction` (DTC's
// transaction object), holding one reference for the core; 0 when it cannot
// be created.  The dispenser holds `connLock` from a successful prepare
// until commit or abort.  `ops` and `connLock` are the connection's and are
// used only until the core's reference is released.
uint64_t RD_Create(void *transaction, uint32_t agentServer, uint32_t agentConn,
                   const OpTableRef *ops, ConnLock *dtcLock, ConnLock *connLock,
                   const RdConnectValues &values);
// Opens the dispenser's XA resource manager; 0, or -1 on failure.
int RD_RMConnect(uint64_t dispenser);
// Enlists the resource manager in the transaction; 0, or -1 on failure.
int RD_RMEnlist(uint64_t dispenser);
// Where a dispenser's enlistment stands with regard to `transaction`
// (odbc/connect/dtc_dispenser.h).
RdEnlistment RD_Enlistment(uint64_t dispenser, const void *transaction);
// The application's connection goes away (a disconnect) or passes to its
// next user (the pool's reset) while its transaction may still need the
// branch.  When the branch is still open (started, ended, or prepared and
// not yet committed) the dispenser takes over the database connection
// `agentConn` of server handle `agentServer`: the transaction's outcome
// reaches the branch through it, and when the transaction is over the
// dispenser disconnects it and frees the server handle, opening no local
// work.  That is either the connection's own (RD_Create's handles: the
// connection goes away), or a second one of the same database: then the
// branch is ended on the connection's own, which is closed for XA and goes
// back to local work on a session of its own, and the branch is reached by
// its XID.  The connection's lock is not used any more.  1 when taken over
// (the core owns those handles no more; it still releases its reference),
// 0 when the transaction is over for the connection or the branch could not
// be ended (nothing is taken), -1 for a handle it does not hold.  The caller
// holds the connection's call lock and has freed the connection's
// statements.
int RD_TakeOver(uint64_t dispenser, uint32_t agentServer, uint32_t agentConn);
// The connection's call lock, which the dispenser keeps from a successful
// prepare until the outcome so that the application waits for it, is given
// back: for a caller that must not wait (a pool asking whether the
// connection can be handed on).  The branch stays prepared for the
// coordinator, and the connection refuses local work until the outcome.
// The caller holds neither the call lock nor the dispenser's object lock.
void RD_StopWaiting(uint64_t dispenser);
// The dispenser's references, the core's included (above 1 while DTC still
// holds it); -1 for a handle it does not hold.  Lets the core refuse a close
// without giving up its own reference.
int RD_RefCount(uint64_t dispenser);
// Releases the core's reference to a dispenser: the number of references
// that remain (above 0 while DTC still holds it), -1 for a handle it does
// not hold.  Unless the dispenser took the connection over (RD_TakeOver),
// the connection is let go at once: a branch that has not been prepared is
// ended and rolled back, XA is closed on the connection, and the
// coordinator's later requests find no connection to act on.  A prepared
// branch stays prepared for the coordinator's recovery.
int RD_Release(uint64_t dispenser);
