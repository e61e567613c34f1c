// Enlisting a connection in a Microsoft DTC transaction
// (SQL_ATTR_ENLIST_IN_DTC).
//
// The enlistment is a resource dispenser of the distributed-transaction
// support (xa/dtc.h), named by a handle that the connection keeps together
// with its enlisted mark.  While enlisted, the dispenser drives the
// connection's XA branch and holds its connection lock between prepare and
// commit or abort.  A connection that goes away, or to its pool's next user,
// while its transaction is open leaves the branch to the transaction
// (ConnLeaveDtcToTransaction).  Runs under the connection's lock.
#pragma once

#include "odbc/connect/dtc_dispenser.h"

#include <sql.h>

struct Conn;

// `transaction` NULL leaves the transaction (25000 when not enlisted);
// otherwise enlists in it: SQL_SUCCESS without change while the connection
// is enlisted in that transaction and it is open, 25000 while another one is
// open; once the earlier transaction is over the connection becomes a
// resource of the new one.  IM001 in an ODBC 2 environment or without XA
// support in the database layer, 08003 when not connected, IM932 when the
// enlistment fails (after the database layer's reason, when it gave one).
SQLRETURN ConnEnlistInDtc(Conn *conn, void *transaction);

// Whether the connection is enlisted in a DTC transaction that has not
// ended: it cannot be handed to another user then.
bool ConnInOpenDtcTransaction(const Conn *conn);
// A connection that waits for the outcome of its prepared branch (its call
// lock kept by the dispenser) stops waiting: its calls run again, refusing
// local work until the outcome.  The caller holds the connection's busy
// mark, not its call lock.
void ConnDtcStopWaiting(Conn *conn);
// Lets go of the connection's DTC enlistment, whatever its state (a branch
// that was not prepared is rolled back; a prepared one stays for the
// coordinator).
void ConnLeaveDtc(Conn *conn);
// Lets go of the connection's DTC enlistment without deciding anything: a
// branch still open stays with its transaction (its session, work and
// locks), whose outcome is the coordinator's alone, on a database
// connection that the dispenser ends when the transaction is over.  For a
// connection that goes away (`goesOn` false) that is the connection's own:
// true then, and the connection must neither use nor free its server and
// connection handles any more.  For one that goes on (a pool's reset) the
// branch leaves the connection, which gets a session of its own for local
// work, and a second database connection is opened for the dispenser; when
// that cannot be opened the branch is rolled back as ConnLeaveDtc does.
// False when nothing went; an enlistment whose transaction was over is let
// go of as ConnLeaveDtc does.  The connection's statements must be freed
// first.
bool ConnLeaveDtcToTransaction(Conn *conn, bool goesOn);
