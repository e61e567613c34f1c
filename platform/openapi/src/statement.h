// The statement requests: query, parameters, descriptors, rows, query
// information and close, and the connect of a session.
#pragma once

#include "objects.h"

namespace iiapi {

// Starts a query on the connection.  Returns the new statement (not yet
// registered); throws when the query fails, in which case a transaction that
// this query started is gone again.  A query without parameters that runs a
// statement is left to runQuery when `later` is given: *later is then set,
// and *began tells whether this query started the transaction.
std::shared_ptr<Stmt> startQuery(const std::shared_ptr<Conn> &conn, const IIAPI_QUERYPARM &qp,
                                 bool *later = nullptr, bool *began = nullptr);
// Runs what startQuery left; throws when it fails (a transaction the query
// started is then gone again).
void runQuery(Stmt &s, bool began);

// Adds a statement to a batch; `batch` is null for the first, and then a new
// batch statement is returned (not yet registered).  Throws when the
// statement cannot be part of a batch.
std::shared_ptr<Stmt> addToBatch(const std::shared_ptr<Conn> &conn, std::shared_ptr<Stmt> batch,
                                 const IIAPI_BATCHPARM &ba);

void setDescriptors(Stmt &s, const IIAPI_SETDESCRPARM &sd);
void putParams(Stmt &s, const IIAPI_PUTPARMPARM &pp);
IIAPI_STATUS getDescriptors(Stmt &s, IIAPI_GETDESCRPARM *gd);
IIAPI_STATUS getColumns(Stmt &s, IIAPI_GETCOLPARM *gc);
IIAPI_STATUS getQueryInfo(Stmt &s, IIAPI_GETQINFOPARM *gq);
void closeStatement(Stmt &s);

// A new statement object of the connection: its spare when it has one.
std::shared_ptr<Stmt> newStatement(const std::shared_ptr<Conn> &conn);
// Keeps the object of a statement closed and out of the registry as the
// connection's spare, when nothing else holds it any more.
void keepForReuse(Conn &c, std::shared_ptr<Stmt> s);

// Makes the sized types a text names (NVARCHAR(5) is the domain nvarchar_5)
// that the connection has not seen made, before the text runs.  Throws when
// the server refuses one (a length out of range).
void makeSizedTypes(Conn &c, const sql::Rewritten &rw);

// Opens the session of a connection; throws with the reason when it cannot.
void connectSession(Conn &c, const IIAPI_CONNPARM &cp, int segmentLength);
void disconnectSession(Conn &c);

// The connection's second session: to the same database as the same user and
// role, opened when first asked for, for what the session itself cannot do
// (the server renders statements for a read-only transaction there).  Throws
// when it cannot be opened.
Conn &sideSession(Conn &c);

}  // namespace iiapi
