// XA: the connection as a branch of X/Open distributed transactions.
//
// An agent connection that the XA switch or the DTC enlistment opened for XA
// (xa_open) gives up its local session; xa_start opens a session whose
// transaction is the branch ("set session with xa_xid="), xa_end parks that
// session in the environment's list so that any connection of the process
// to the same database can prepare, commit, roll back or rejoin the branch
// by its XID, and a branch that no connection of the process holds is ended
// from a connection of its own (a connect with the XID's registration
// attaches to the prepared transaction).  Recovery lists the in-doubt XIDs
// of the database from the catalog lgmo_xa_dis_tran_ids, read in the
// database itself.
//
// The resource manager is the database: a branch is named by the
// connection's node and the database its session is in, and its XID, so the same XID may
// be a branch of two databases at once, and a call to one database never
// reaches the other's branch.
//
// The XID travels to the DBMS in a text form: 'FFFFFFFF:gl:bl:W1:...:Wn:XA:0:7:EX'
// with the format identifier in 8 hexadecimal digits (its 32 bits: format
// identifiers are 0 to FFFFFFFF), both lengths in decimal and the data as
// (gl + bl + 3) / 4 words of 8 hexadecimal digits, the first data byte most
// significant.
#pragma once

#include "shared/record_helpers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct AgentConn;
struct ErrorList;

// X/Open flags and results.
inline constexpr int32_t kTmNoFlags = 0;
inline constexpr int32_t kTmJoin = 0x00200000;
inline constexpr int32_t kTmEndRScan = 0x00800000;
inline constexpr int32_t kTmStartRScan = 0x01000000;
inline constexpr int32_t kTmSuspend = 0x02000000;
inline constexpr int32_t kTmSuccess = 0x04000000;
inline constexpr int32_t kTmResume = 0x08000000;
inline constexpr int32_t kTmMigrate = 0x00100000;
inline constexpr int32_t kTmNoWait = 0x10000000;
inline constexpr int32_t kTmFail = 0x20000000;
inline constexpr int32_t kTmOnePhase = 0x40000000;
inline constexpr int32_t kTmAsync = static_cast<int32_t>(0x80000000u);
// Not an XA flag: the close of a connection that its caller disconnects
// right after (the switch's xa_close), which needs no session for local
// work (kCloseThenDisconnect in xa/xa_switch.h).
inline constexpr int32_t kTmCloseThenDisconnect = 0x00000100;

inline constexpr int32_t kXaOk = 0;
inline constexpr int32_t kXaRdOnly = 3;     // the branch wrote nothing: ended at prepare
inline constexpr int32_t kXaRetry = 4;      // commit not possible now; the branch stays prepared
inline constexpr int32_t kXaHeurMix = 5;    // partly committed, partly rolled back
inline constexpr int32_t kXaHeurRb = 6;     // someone else rolled the branch back
inline constexpr int32_t kXaHeurCom = 7;    // someone else committed the branch
inline constexpr int32_t kXaHeurHaz = 8;    // the outcome of the branch is not known
inline constexpr int32_t kXaRbRollback = 100;
inline constexpr int32_t kXaRbCommFail = 101;
inline constexpr int32_t kXaRbDeadlock = 102;
inline constexpr int32_t kXaRbIntegrity = 103;
inline constexpr int32_t kXaRbTimeout = 106;
inline constexpr int32_t kXaRbTransient = 107;
inline constexpr int32_t kXaerAsync = -2;   // TMASYNC: asynchronous calls are not supported
inline constexpr int32_t kXaerRmfail = -7;  // the resource manager is unavailable; try again
inline constexpr int32_t kXaerNota = -4;
inline constexpr int32_t kXaerInval = -5;
inline constexpr int32_t kXaerProto = -6;
inline constexpr int32_t kXaerDupid = -8;
// kXaerRmerr (-3) is in optable.h.

// Why a request of an XA-opened connection fails: a cursor that the
// branch's end (or the session's move into XA) closed (24000), and a
// request made while no branch gives the connection a session (25000).
inline constexpr const char *kCursorClosedByBranch =
    "Invalid cursor state: the cursor was closed when the connection's session entered or left a "
    "distributed transaction branch";
// Why a cursor cannot be read while the branch it was opened in is suspended
// (25000): it is kept for the branch's resume.
inline constexpr const char *kCursorOfSuspendedBranch =
    "Invalid transaction state: the cursor belongs to a distributed transaction branch that is not associated "
    "with the connection now (it is suspended); it can be read again once the branch is resumed";
// Why local transaction control (SQLEndTran, savepoints) is refused on a
// connection in XA mode (25S01).
inline constexpr const char *kTransactionManagerDecides =
    "Transaction state: the connection is open for distributed transactions (by an XA transaction manager, or "
    "enlisted in a DTC transaction): only the transaction manager commits or rolls back its work";
inline constexpr const char *kNoBranchSession =
    "Invalid transaction state: the connection is open for distributed transactions and no "
    "transaction branch is active on it";

// Branch states of a connection or a parked branch.
enum class XaBranchState : uint32_t {
    None = 0,
    Active = 1,        // the session works inside the branch
    Ended = 2,         // ended successfully, idle
    Prepared = 3,
    RollbackOnly = 4,  // ended with TMFAIL, or the prepare failed
    Suspended = 5,     // ended with TMSUSPEND: only its connection resumes it
    Heuristic = 6,     // completed by someone else (or with an outcome not known):
                       // remembered, without a session, until xa_forget
};

// XIDs.
bool XidEqual(const XID *a, const XID *b);  // both present, same identifier
void XidClear(XID *x);                       // zeroes, formatID -1
bool XidIsNull(const XID *x);                // absent or formatID -1
// Whether the DBMS can carry the XID: format identifier 0 to FFFFFFFF,
// gtrid 1 to 64 bytes, bqual 0 to 64.
bool XidUsable(const XID &x);
// The text form of a usable XID, in single quotes.
std::string XidFormat(const XID &x);
// Reads the text form without its leading quote (anything after the data
// words is ignored); false when the text is not of that form.
bool XidParse(std::string_view text, XID *out);

// A branch ended on some connection and kept, with its session, until a
// connection of the process takes it.
struct ParkedBranch {
    void *apiConn = nullptr;
    void *apiTran = nullptr;
    void *xidHandle = nullptr;  // the registration made at the branch's start
    uint32_t state = 0;         // XaBranchState
    uint32_t suspendedBy = 0;   // Suspended: the handle of the connection that may resume it
    uint32_t serial = 0;        // Suspended: the association's AgentConn::branchSerial
    int32_t heuristic = 0;      // Heuristic: the XA_HEUR* answer its second phase gave
    std::string rm;             // the resource manager (XaRm) of the branch
    // The server's identifier of the branch's transaction, read before its
    // prepare: what became of the branch can be asked by it once the
    // database no longer holds it prepared.  Empty when not known.
    std::string serverTxn;
    XID xid{-1, 0, 0, {}};
};

// A branch that a connection of the process works in (between its start,
// join or resume and its end): the claim of its XID in its database.
struct ActiveBranch {
    std::string rm;
    XID xid;
    uint32_t conn = 0;
};

// The resource manager a connection is a branch of: the node of its target
// and the database its session is in.
std::string XaRm(const AgentConn *conn);
// The node part of a connection target ("node::"), or empty.
std::string XaTargetNode(const std::string &target);

// OpenAPI primitives.
// Registers the XID (0; 16 when OpenAPI runs out of memory, else 15; 15
// for an XID that is not usable).
uint32_t IIRegisterXID(const XID &x, void **handle);
// Releases the registration in the field and clears it (0), or 15 leaving it.
uint32_t IIReleaseXID(void **handle);
// Whether a request failed because its session was lost or could not be
// had (the link, the server ended it or cannot be reached; not a connect
// that the DBMS rejected): by the first message's SQLSTATE.
bool LostSession(const ErrorList &errors);
// Ends an OpenAPI connection that no agent connection owns (its messages
// go nowhere) and clears the field.
void IIEndSession(void **handle);
// The first phase of two-phase commit of a transaction (15 without one).
uint32_t IIPrepareCommit(void *tran, ErrorList *list);
// What to do with a branch that no session of this process holds.
enum class ByXid { Commit, Rollback, Find };
// Ends (or, with Find, only looks for) a branch that no session of this
// process holds, from a connection of its own: XA_OK (Find: the database
// holds it prepared); XAER_NOTA when the DBMS has no such prepared branch (or
// the XID is not usable); XAER_RMFAIL when the DBMS cannot be reached.  A
// second phase that fails leaves the branch prepared: XA_RETRY for a commit,
// XAER_RMFAIL for a rollback, so that the transaction manager asks again.
// When the session is lost after the request went out and the branch is
// gone then, `serverTxn` (the branch's server transaction noted at its
// prepare, or empty) tells what became of it: XA_OK when the request was
// done, XA_HEURCOM or XA_HEURRB when someone else decided otherwise;
// unknown, a rollback answers XA_OK and a commit XA_HEURHAZ.
int32_t IIEndBranchByXID(AgentConn *conn, const XID &x, ByXid what, const std::string &serverTxn = {});
// The server's identifier of the transaction open on a session (text), or
// empty when it has none (it wrote nothing) or the session cannot say.
std::string IIServerTxnOf(void **conn, void **tran);
// What became of a transaction by its server identifier, asked from a
// connection of its own: "committed", "aborted", "in progress", or empty
// when that cannot be learnt.
std::string IIServerTxnStatus(AgentConn *conn, const std::string &serverTxn);
// Reads the in-doubt XIDs of the connection's database into its scan list,
// from a session of its own in that database: XA_OK; XAER_RMFAIL when the
// DBMS cannot be reached, XAER_RMERR when it cannot answer.
int32_t IIRecoverXIDs(AgentConn *conn);

// A session for a connection that has none outside XA mode: the end of its
// distributed work (xa_close) could not open one, the server being down or
// refusing new sessions then.  It is opened now, going on as the
// application last set autocommit: 0.  When it still cannot be had, the
// link is reported lost (08S01, in `list`) so that the application, or a
// pool, lets the connection go.  A connection in XA mode between its
// branches has no session by design: 25000.  0 for a connection that has
// its session (or was never connected).
uint32_t AgentSessionAgain(AgentConn *conn, ErrorList *list);

// Releases a disconnecting connection's XA state: its registration, the
// claim of its active branch's XID, and its suspended branches, which no
// one can resume any more (they are left rollback-only).
void AgentXaRelease(AgentConn *conn);

// The ten XA slots.
int32_t ING_XaOpen(uint32_t conn, uint32_t useWorker, const char *xaInfo, int32_t rmid, int32_t flags);
int32_t ING_XaClose(uint32_t conn, const char *xaInfo, int32_t rmid, int32_t flags);
int32_t ING_XaStart(uint32_t conn, XID *xid, int32_t rmid, int32_t flags);
int32_t ING_XaEnd(uint32_t conn, XID *xid, int32_t rmid, int32_t flags);
int32_t ING_XaPrepare(uint32_t conn, XID *xid, int32_t rmid, int32_t flags);
int32_t ING_XaCommit(uint32_t conn, XID *xid, int32_t rmid, int32_t flags);
int32_t ING_XaRollback(uint32_t conn, XID *xid, int32_t rmid, int32_t flags);
int32_t ING_XaRecover(uint32_t conn, XID *xids, int32_t count, int32_t rmid, int32_t flags);
int32_t ING_XaForget(uint32_t conn, XID *xid, int32_t rmid, int32_t flags);
int32_t ING_XaComplete(uint32_t conn, int *handle, int *retval, int32_t rmid, int32_t flags);
