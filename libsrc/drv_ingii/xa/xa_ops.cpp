// The agent's XA slots.
//
// Branch states of a connection: none --start--> active --end--> the session
// goes into the environment's parked list (ended, rollback-only after TMFAIL,
// or suspended after TMSUSPEND) and the connection is back at none, without a
// session, free to start another branch.  A parked branch is prepared where
// it is parked, and committed or rolled back there by any connection of the
// process to the same database; join takes an ended branch back as the
// active branch of the joining connection, resume a suspended one as the
// active branch of the connection that suspended it (branches do not migrate
// between connections, and so between threads).  A branch that no connection
// of the process holds is ended by its XID from a connection of its own.
// Every refusal (XAER_INVAL, XAER_PROTO, XAER_NOTA, XAER_DUPID) leaves the
// branches as they were.
//
// The branches the process holds are the parked ones and the active ones
// (AgentEnv::active), each named by its database and XID; a start claims
// its XID under the environment's lock, so that one XID is never the branch
// of two sessions of one database.  A call on a branch that another
// connection works in (or has suspended) is refused with XAER_PROTO: the
// branch exists, and the call comes too early.
//
// A branch whose outcome was decided by someone else before its second
// phase (an administrator's COMMIT or ROLLBACK PREPARED), or whose outcome
// a lost link took with it, is answered with an XA_HEUR* code and
// remembered, in the process, without a session, until xa_forget: xa_recover
// lists it, a second phase answers the same code again, and a start of its
// XID is a duplicate.
//
// A branch whose work the resource manager rolled back instead of doing what
// was asked (a failed prepare or one-phase commit, a rollback-only branch) is
// answered with an XA_RB* code and forgotten; one that wrote nothing is
// ended at its prepare (XA_RDONLY).  A one-phase commit whose answer the
// lost link took with it (08007) may have been done or not: XA_HEURHAZ.  A
// prepared branch is never forgotten on a failure: its second phase is
// finished by its XID from a new session when the parked one fails, and a
// failure there asks the transaction manager to try again.
//
// A statement's result belongs to the association (start, join or resume)
// it was opened in (AgentConn::branchSerial): the association's end closes
// it, a suspension keeps it for the resume.

#include "drv_ingii/xa/xa.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/env.h"
#include "drv_ingii/oneshot.h"
#include "drv_ingii/session.h"
#include "drv_ingii/statement.h"
#include "drv_ingii/transaction.h"
#include "shared/layers.h"
#include "util/list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

namespace {

using State = XaBranchState;

uint32_t Raw(State s) { return static_cast<uint32_t>(s); }
State StateOf(uint32_t s) { return static_cast<State>(s); }

// The DBMS's answer to a branch start whose XID it holds already (prepared).
constexpr std::string_view kDuplicateXidState = "42710";
// The native code of the DBMS's message for a deadlock (its SQLSTATE 40P01,
// six bits a character), which rolled the transaction back (40001).
constexpr int32_t PackedState(std::string_view s)
{
    int32_t code = 0;
    for (size_t i = 0; i < s.size() && i < 5; ++i)
        code |= ((s[i] - '0') & 0x3F) << (6 * i);
    return code;
}
constexpr int32_t kDeadlockNative = PackedState("40P01");
// The answer to a commit whose link was lost before the server's answer came.
constexpr std::string_view kCommitOutcomeUnknownState = "08007";

// The connection of an XA call: nullptr for an unknown handle (XAER_INVAL).
AgentConn *XaConn(uint32_t handle) { return AgentFindConn(handle); }

// The refusal of a call's flags: XAER_ASYNC for TMASYNC (asynchronous XA
// is not supported: the switch does not announce it), XAER_INVAL for a flag
// that does not belong to the call (not among `allowed`), else XA_OK.
int32_t FlagsRefused(int32_t flags, int32_t allowed)
{
    if (flags & kTmAsync)
        return kXaerAsync;
    return (flags & ~allowed) ? kXaerInval : kXaOk;
}

bool InXaMode(const AgentConn *c) { return c->xaMode.load() != 0; }

// What a call on a branch named by its XID checks first: its flags, the
// connection and the XID given, and an XID no branch of the resource
// manager can carry exactly (not known as one: XAER_NOTA).  The connection
// goes to `conn` when the answer is XA_OK.
int32_t BranchCallRefused(uint32_t handle, const XID *xid, int32_t flags, int32_t allowed, AgentConn **conn)
{
    if (const int32_t rc = FlagsRefused(flags, allowed); rc != kXaOk)
        return rc;
    *conn = XaConn(handle);
    if (!*conn || !xid)
        return kXaerInval;
    return XidUsable(*xid) ? kXaOk : kXaerNota;
}

// The connection's own session works for this XID.
bool OwnBranch(const AgentConn *c, const XID *xid)
{
    return c->apiConn && !c->parked && !XidIsNull(&c->xid) && XidEqual(&c->xid, xid);
}

// --- the process's branches (under the environment's lock) ---------------------------

ListNode *ParkedNode(AgentEnv *env, const std::string &rm, const XID &xid)
{
    for (ListNode *node = env->parked ? list_first_node(env->parked) : nullptr; node; node = node->next) {
        const auto *branch = static_cast<ParkedBranch *>(node->data);
        if (branch->rm == rm && XidEqual(&branch->xid, &xid))
            return node;
    }
    return nullptr;
}

std::vector<ActiveBranch>::iterator ActiveEntry(AgentEnv *env, const std::string &rm, const XID &xid)
{
    return std::find_if(env->active.begin(), env->active.end(),
                        [&](const ActiveBranch &a) { return a.rm == rm && XidEqual(&a.xid, &xid); });
}

// Whether another connection of the process works in the branch now.
bool ActiveElsewhere(AgentConn *c, const XID &xid)
{
    std::lock_guard<std::recursive_mutex> guard(c->env->lock);
    return ActiveEntry(c->env, XaRm(c), xid) != c->env->active.end();
}

// Takes the connection's database's parked branch of the XID out of the
// list (the caller owns it then), or nullptr.  With `activate` its XID is
// claimed as active for the connection at once, so that no start finds the
// XID free meanwhile.
ParkedBranch *TakeParked(AgentConn *c, const XID *xid, bool activate = false)
{
    AgentEnv *env = c->env;
    std::lock_guard<std::recursive_mutex> guard(env->lock);
    ListNode *node = ParkedNode(env, XaRm(c), *xid);
    if (!node)
        return nullptr;
    auto *branch = static_cast<ParkedBranch *>(node->data);
    list_remove(env->parked, node);
    std::free(node);  // the record is the caller's now
    if (activate)
        env->active.push_back(ActiveBranch{branch->rm, branch->xid, c->handle});
    return branch;
}

// Held while a call works on a branch that it took out of the parked list
// (TakeParked with `activate`): the XID stays claimed for the connection,
// so that a call on the branch from another thread meanwhile comes too
// early (XAER_PROTO) instead of finding it nowhere and ending it by its XID
// a second time.  The claim ends as the branch goes back into the list, or
// with the call.
class WorkingOn {
public:
    WorkingOn(AgentConn *c, const XID &xid) : c_(c), xid_(xid) {}
    WorkingOn(const WorkingOn &) = delete;
    WorkingOn &operator=(const WorkingOn &) = delete;
    ~WorkingOn()
    {
        std::lock_guard<std::recursive_mutex> guard(c_->env->lock);
        auto &active = c_->env->active;
        const std::string rm = XaRm(c_);
        std::erase_if(active, [&](const ActiveBranch &a) {
            return a.conn == c_->handle && a.rm == rm && XidEqual(&a.xid, &xid_);
        });
    }

private:
    AgentConn *c_;
    XID xid_;
};

// Puts a branch (back) into the parked list; an active claim of its XID
// ends with that.
void PutParked(AgentEnv *env, ParkedBranch *branch)
{
    std::lock_guard<std::recursive_mutex> guard(env->lock);
    if (auto it = ActiveEntry(env, branch->rm, branch->xid); it != env->active.end())
        env->active.erase(it);
    list_append(env->parked, branch);
}

// Claims the XID for the connection's branch that starts: false when the
// process holds a branch of it in the database already.
bool ClaimXid(AgentConn *c, const XID &xid)
{
    AgentEnv *env = c->env;
    std::lock_guard<std::recursive_mutex> guard(env->lock);
    const std::string rm = XaRm(c);
    if (ParkedNode(env, rm, xid) || ActiveEntry(env, rm, xid) != env->active.end())
        return false;
    env->active.push_back(ActiveBranch{rm, xid, c->handle});
    return true;
}

void DropClaim(AgentConn *c, const XID &xid)
{
    AgentEnv *env = c->env;
    std::lock_guard<std::recursive_mutex> guard(env->lock);
    if (auto it = ActiveEntry(env, XaRm(c), xid); it != env->active.end())
        env->active.erase(it);
}

// Adds the heuristically completed branches that the process remembers of
// the connection's database to its recovery scan (the database lists the
// prepared ones).
void AddHeuristicXids(AgentConn *c)
{
    AgentEnv *env = c->env;
    std::lock_guard<std::recursive_mutex> guard(env->lock);
    const std::string rm = XaRm(c);
    for (ListNode *node = env->parked ? list_first_node(env->parked) : nullptr; node; node = node->next) {
        const auto *branch = static_cast<ParkedBranch *>(node->data);
        if (StateOf(branch->state) == State::Heuristic && branch->rm == rm)
            c->inDoubtXids.push_back(branch->xid);
    }
}

// Whether the connection has suspended a branch that is still parked.
bool SuspendedHere(AgentConn *c)
{
    AgentEnv *env = c->env;
    std::lock_guard<std::recursive_mutex> guard(env->lock);
    for (ListNode *node = env->parked ? list_first_node(env->parked) : nullptr; node; node = node->next) {
        const auto *branch = static_cast<ParkedBranch *>(node->data);
        if (StateOf(branch->state) == State::Suspended && branch->suspendedBy == c->handle)
            return true;
    }
    return false;
}

// The connection's branch is over: its claim dropped, registration released,
// XID cleared.
void ForgetBranch(AgentConn *c)
{
    if (!XidIsNull(&c->xid))
        DropClaim(c, c->xid);
    IIReleaseXID(&c->xidHandle);
    XidClear(&c->xid);
    c->branchState = Raw(State::None);
    c->branchSerial = 0;
}

// Releases a parked branch that is over (its session disconnected).
void FreeFinished(ParkedBranch *branch)
{
    branch->state = Raw(State::None);
    ParkedBranchFree(branch);
}

// The answer for an XID that no session of the process holds in the
// connection's database: XAER_PROTO when the database holds it prepared
// (left in doubt by some process: only a second phase may end it, and join,
// resume, prepare or a one-phase commit come too late), XAER_NOTA when it
// does not, XAER_RMFAIL when the database cannot be reached.
int32_t NotHeldHere(AgentConn *c, const XID &xid)
{
    if (ActiveElsewhere(c, xid))
        return kXaerProto;
    const int32_t rc = IIEndBranchByXID(c, xid, ByXid::Find);
    return rc == kXaOk ? kXaerProto : rc;
}

// --- sessions ----------------------------------------------------------------------------

// A session for the connection, logged in as its own connect did and with
// the settings its first session took.
uint32_t OpenSession(AgentConn *c)
{
    c->apiConn = c->env->apiEnv;
    c->apiTran = nullptr;
    c->timeLimitSent = -1;
    uint32_t rc;
    {
        LoginSecretsInUse secrets(c);
        rc = IIConnect(c);
    }
    if (rc != kAgOk) {
        c->apiConn = nullptr;
        c->apiTran = nullptr;
        return rc;
    }
    IISetTimeLimit(c, 0);
    AgentRestoreSessionSettings(c);
    // The session's information query and initial SQL leave a transaction
    // open; a branch must begin the session's next one.
    return IICommit(c);
}

// The session of a connection that leaves XA mode for local transactions,
// which go on as the application last set autocommit (what
// SQL_ATTR_AUTOCOMMIT reports), not as the connect began them.
uint32_t OpenLocalSession(AgentConn *c)
{
    if (const uint32_t rc = OpenSession(c); rc != kAgOk)
        return rc;
    const auto event = c->autocommit ? TxnEvent::AutocommitOn : TxnEvent::AutocommitOff;
    return AgentTxnEvent(c, event);
}

// Ends a session that a start opened for a branch that did not begin: no
// session stays on the connection without a branch (it would take the
// application's statements and hold their locks).
void CloseSession(AgentConn *c)
{
    if (!c->apiConn)
        return;
    if (IIDisconnect(c) != kAgOk)
        IIEndTran(&c->apiTran, false, nullptr);
    c->apiConn = nullptr;
    c->apiTran = nullptr;
}

// The XA_RB* code of a branch whose transaction the DBMS failed to commit or
// prepare, by the first message's SQLSTATE: the work is rolled back.
int32_t RolledBackBecause(const ErrorList &errors)
{
    const std::string_view state = errors.first && errors.first->sqlstate ? errors.first->sqlstate : "";
    const auto cls = state.substr(0, 2);
    if (LostSession(errors))
        return kXaRbCommFail;
    if (cls == "23")
        return kXaRbIntegrity;
    if (cls == "40")
        return errors.first->native == kDeadlockNative ? kXaRbDeadlock : kXaRbTransient;
    if (state == "S1T00" || state == "HYT00")
        return kXaRbTimeout;
    return kXaRbRollback;
}

// A prepared branch needs no session until its second phase, which any
// session of the database can do by its XID: the parked one is released
// (so that branches in doubt do not hold the server's sessions) and the
// branch stays parked without one, as prepared.
int32_t KeepPrepared(AgentConn *c, ParkedBranch *branch)
{
    // The transaction handle goes with the session; the DBMS keeps the
    // prepared branch.
    branch->apiTran = nullptr;
    if (branch->apiConn)
        IIEndSession(&branch->apiConn);
    IIReleaseXID(&branch->xidHandle);
    branch->state = Raw(State::Prepared);
    PutParked(c->env, branch);
    return kXaOk;
}

// The answer to a prepare whose session was lost on the way: the PREPARE
// may have reached the DBMS, and a new session asks whether the branch is
// prepared there.  XA_OK when it is (the branch goes on, without a
// session); XA_RBCOMMFAIL when it is not and the lost session is known to
// have ended (its work went with it); XAER_RMFAIL when that cannot be
// learnt (the transaction manager rolls the branch back by its XID later).
int32_t PrepareOutcome(AgentConn *c, ParkedBranch *branch)
{
    const std::string_view state =
        c->errors.first && c->errors.first->sqlstate ? c->errors.first->sqlstate : "";
    const bool sessionMayLive = state == kCommitOutcomeUnknownState;
    IIEndTran(&branch->apiTran, false, nullptr);
    IIEndSession(&branch->apiConn);
    IIReleaseXID(&branch->xidHandle);
    const int32_t found = IIEndBranchByXID(c, branch->xid, ByXid::Find);
    if (found == kXaOk) {
        XaTrace(1, "xa: branch %s: the link was lost during its prepare, which the DBMS did", XidFormat(branch->xid).c_str());
        return KeepPrepared(c, branch);
    }
    FreeFinished(branch);
    return found == kXaerNota && !sessionMayLive ? kXaRbCommFail : kXaerRmfail;
}

// Commits (one phase) or rolls back a branch that was never prepared, on its
// session: XA_OK, or the XA_RB* code of a commit that failed (the work is
// rolled back then).  A rollback whose request fails is complete all the
// same: the session is disconnected next, which ends its work.
int32_t EndUnprepared(ParkedBranch *branch, bool commit, ErrorList *errors)
{
    if (!commit) {
        IIEndTran(&branch->apiTran, false, errors);
        return kXaOk;
    }
    if (IIEndTran(&branch->apiTran, true, errors) == kAgOk)
        return kXaOk;
    // The link was lost during the COMMIT itself (08007): the work may have
    // been committed or not, and nobody can tell any more.  That is no
    // rollback (XA_RB*) but an outcome that is not known.
    const std::string_view state = errors->first && errors->first->sqlstate ? errors->first->sqlstate : "";
    const int32_t rc = state == kCommitOutcomeUnknownState ? kXaHeurHaz : RolledBackBecause(*errors);
    IIEndTran(&branch->apiTran, false, nullptr);
    return rc;
}

// The answer to a second phase whose prepared branch someone else ended
// first, by what became of its server transaction: a commit finding it
// committed, or a rollback finding it committed, is told of the heuristic
// commit (XA_HEURCOM); a commit finding it rolled back of the heuristic
// rollback (XA_HEURRB); a rollback finding it rolled back is done
// (XA_OK).  When that cannot be learnt: XA_HEURHAZ.
int32_t DecidedElsewhere(AgentConn *c, const std::string &serverTxn, bool commit)
{
    const std::string status = IIServerTxnStatus(c, serverTxn);
    if (status == "committed")
        return kXaHeurCom;
    if (status == "aborted")
        return commit ? kXaHeurRb : kXaOk;
    return kXaHeurHaz;
}

// The second phase of a prepared branch on its parked session, which is
// released then; when that fails (the session was lost, say) the branch is
// still prepared in the DBMS and is ended by its XID from a new session.
// When that cannot be done now either (XAER_RMFAIL, XA_RETRY: the
// transaction manager asks again) the branch stays parked as prepared,
// without a session, with what the next attempt needs to tell a decision
// made elsewhere meanwhile.
int32_t EndPrepared(AgentConn *c, ParkedBranch *branch, bool commit)
{
    if (branch->apiConn && IIEndTran(&branch->apiTran, commit, &c->errors) == kAgOk) {
        FreeFinished(branch);
        return kXaOk;
    }
    branch->apiTran = nullptr;
    if (branch->apiConn)
        IIEndSession(&branch->apiConn);
    IIReleaseXID(&branch->xidHandle);
    const int32_t rc = IIEndBranchByXID(c, branch->xid, commit ? ByXid::Commit : ByXid::Rollback, branch->serverTxn);
    if (rc == kXaerRmfail || rc == kXaRetry) {
        branch->state = Raw(State::Prepared);
        PutParked(c->env, branch);
        return rc;
    }
    const std::string serverTxn = branch->serverTxn;
    FreeFinished(branch);
    if (rc != kXaerNota)
        return rc;
    // The database no longer holds the branch prepared although nothing of
    // this process ended it: someone else decided it (an administrator's
    // COMMIT or ROLLBACK PREPARED, another process's recovery).  What they
    // decided is asked by the branch's server transaction.
    return DecidedElsewhere(c, serverTxn, commit);
}

// A heuristic answer of a second phase (or of a one-phase commit whose
// outcome is not known) is remembered for the branch until xa_forget; any
// other answer passes.
int32_t Remembered(AgentConn *c, const XID &xid, int32_t rc)
{
    if (rc < kXaHeurMix || rc > kXaHeurHaz)
        return rc;
    auto *branch = new (std::nothrow) ParkedBranch;
    if (!branch)
        return rc;  // not remembered: xa_forget will not know it
    branch->state = Raw(State::Heuristic);
    branch->heuristic = rc;
    branch->rm = XaRm(c);
    branch->xid = xid;
    PutParked(c->env, branch);
    XaTrace(1, "xa: branch %s completed heuristically (%d): remembered until xa_forget", XidFormat(xid).c_str(), rc);
    return rc;
}

int32_t EndBranch(uint32_t handle, XID *xid, int32_t flags, bool commit)
{
    // A commit may be one-phase, and may ask not to wait (it never waits
    // for a lock of its own here); a rollback takes no flag.
    AgentConn *c = nullptr;
    if (const int32_t rc = BranchCallRefused(handle, xid, flags, commit ? kTmNoWait | kTmOnePhase : kTmNoFlags, &c);
        rc != kXaOk)
        return rc;
    // The connection's own branch is active: it has to end first.
    if (OwnBranch(c, xid))
        return kXaerProto;
    const bool onePhase = commit && (flags & kTmOnePhase) != 0;
    const WorkingOn working(c, *xid);
    ParkedBranch *parked = TakeParked(c, xid, true);
    if (!parked) {
        // A one-phase commit is for a branch this process ended; one that
        // some process left prepared waits for its second phase.
        if (onePhase || ActiveElsewhere(c, *xid))
            return NotHeldHere(c, *xid);
        return Remembered(c, *xid, IIEndBranchByXID(c, *xid, commit ? ByXid::Commit : ByXid::Rollback));
    }
    const State state = StateOf(parked->state);
    if (state == State::Heuristic) {
        // Completed already: the second phase is told how again.
        const int32_t rc = onePhase ? kXaerProto : parked->heuristic;
        PutParked(c->env, parked);
        return rc;
    }
    const bool prepared = state == State::Prepared;
    if (state == State::Suspended || (commit && prepared == onePhase)) {
        PutParked(c->env, parked);
        return kXaerProto;
    }
    const XID branchXid = parked->xid;
    if (prepared)
        return Remembered(c, branchXid, EndPrepared(c, parked, commit));
    int32_t rc;
    if (commit && state == State::RollbackOnly) {
        IIEndTran(&parked->apiTran, false, nullptr);
        rc = kXaRbRollback;
    } else {
        rc = EndUnprepared(parked, commit, &c->errors);
    }
    FreeFinished(parked);
    return Remembered(c, branchXid, rc);
}

// Claims the XID for the connection's new branch and begins the branch on
// a session of its own.
int32_t StartBranch(AgentConn *c, const XID *xid)
{
    if (!ClaimXid(c, *xid))
        return kXaerDupid;
    const auto refuse = [&](int32_t rc) {
        ForgetBranch(c);
        DropClaim(c, *xid);
        CloseSession(c);
        return rc;
    };
    // A session lost on the way: the resource manager cannot be reached
    // now (the transaction manager may try again), not an error of its own.
    const auto failed = [&] { return refuse(LostSession(c->errors) ? kXaerRmfail : kXaerRmerr); };
    if (!c->apiConn && OpenSession(c) != kAgOk)
        return failed();
    // Work done outside a branch could never be committed in XA mode; the
    // branch begins the session's next transaction.
    if (c->apiTran && IIRollback(c) != kAgOk)
        return failed();
    c->parked = 0;
    if (IIRegisterXID(*xid, &c->xidHandle) != kAgOk)
        return refuse(kXaerRmerr);
    XidCopy(&c->xid, xid);
    const std::string sql = "set session with xa_xid=" + XidFormat(*xid);
    if (IIExecImmediate(&c->apiConn, &c->apiTran, sql.c_str(), nullptr, &c->errors) != kAgOk) {
        // The DBMS holds the XID already: a branch left prepared (in doubt)
        // by some process.
        const bool duplicate = c->errors.first && c->errors.first->sqlstate &&
                               kDuplicateXidState == c->errors.first->sqlstate;
        return duplicate ? refuse(kXaerDupid) : failed();
    }
    c->branchState = Raw(State::Active);
    c->branchSerial = ++c->branchSerials;
    return kXaOk;
}

// Takes a parked branch back as the connection's active branch: an ended
// one (join), or one that this connection suspended (resume).
int32_t TakeBack(AgentConn *c, const XID *xid, bool resume)
{
    ParkedBranch *parked = TakeParked(c, xid, true);
    if (!parked)
        return NotHeldHere(c, *xid);
    const State state = StateOf(parked->state);
    const bool takes = resume ? state == State::Suspended && parked->suspendedBy == c->handle
                              : state == State::Ended;
    if (!takes) {
        PutParked(c->env, parked);
        // A rollback-only branch cannot take more work; it waits for its
        // rollback.
        return state == State::RollbackOnly ? kXaRbRollback : kXaerProto;
    }
    // Without a branch the connection holds no session (StartBranch, end);
    // one that a failure left would be lost here otherwise.
    CloseSession(c);
    c->apiConn = parked->apiConn;
    c->apiTran = parked->apiTran;
    c->xidHandle = parked->xidHandle;
    c->xid = parked->xid;
    c->branchState = Raw(State::Active);
    c->parked = 0;
    // A resumed association goes on with the cursors it had; a join is an
    // association of its own.
    c->branchSerial = resume ? parked->serial : ++c->branchSerials;
    delete parked;  // its session, registration and claim are the connection's now
    return kXaOk;
}

// Ends the association of a branch that this connection suspended (end with
// TMSUCCESS or TMFAIL after TMSUSPEND): it becomes ended or rollback-only.
int32_t EndSuspended(AgentConn *c, const XID *xid, int32_t flags)
{
    AgentEnv *env = c->env;
    const auto suspendedHere = [&]() -> ParkedBranch * {
        ListNode *node = ParkedNode(env, XaRm(c), *xid);
        auto *branch = node ? static_cast<ParkedBranch *>(node->data) : nullptr;
        return branch && StateOf(branch->state) == State::Suspended && branch->suspendedBy == c->handle ? branch
                                                                                                         : nullptr;
    };
    uint32_t serial = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(env->lock);
        const ParkedBranch *branch = suspendedHere();
        if (!branch || (flags & kTmSuspend))
            return kXaerProto;
        serial = branch->serial;
    }
    // The cursors that waited for the resume end with the association,
    // while the branch is still this connection's alone (suspended).
    AgentCloseBranchCursors(c, serial);
    std::lock_guard<std::recursive_mutex> guard(env->lock);
    ParkedBranch *branch = suspendedHere();
    if (!branch)
        return kXaerProto;
    branch->state = Raw((flags & kTmFail) ? State::RollbackOnly : State::Ended);
    branch->suspendedBy = 0;
    branch->serial = 0;
    return kXaOk;
}

}  // namespace

std::string XaRm(const AgentConn *conn)
{
    if (!conn)
        return "";
    // The database the session found itself in, not the target's spelling
    // of it (a server class after the name, blanks): two spellings of one
    // database are one resource manager.
    const std::string target = conn->target ? conn->target : "";
    const std::string node = XaTargetNode(target);
    if (conn->databaseName && *conn->databaseName)
        return node + conn->databaseName;
    return target;
}

// A connection leaves XA (its close, or its disconnect while open for XA).
// With it the process's last resource manager may close: the branches it
// ended and did not prepare are rolled back then, and prepared ones stay
// for recovery, whatever other connections of the process (a pool's, say)
// keep the environment alive.  No connection is open for XA to work on one
// of them meanwhile.
void LeaveXa(AgentConn *conn)
{
    AgentEnv *env = conn->env;
    if (!env)
        return;
    std::lock_guard<std::recursive_mutex> guard(env->lock);
    if (env->xaOpen > 0 && --env->xaOpen == 0 && env->parked)
        list_clear(env->parked);
}

void AgentXaRelease(AgentConn *conn)
{
    if (!conn->env)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(conn->env->lock);
        if (!XidIsNull(&conn->xid))
            DropClaim(conn, conn->xid);
        List *parked = conn->env->parked;
        for (ListNode *node = parked ? list_first_node(parked) : nullptr; node; node = node->next) {
            auto *branch = static_cast<ParkedBranch *>(node->data);
            if (StateOf(branch->state) == State::Suspended && branch->suspendedBy == conn->handle) {
                branch->state = Raw(State::RollbackOnly);
                branch->suspendedBy = 0;
            }
        }
    }
    IIReleaseXID(&conn->xidHandle);
    if (conn->threadPool && InXaMode(conn)) {
        conn->xaMode = 0;
        LeaveXa(conn);
    }
}

int32_t ING_XaOpen(uint32_t handle, uint32_t /*useWorker*/, const char * /*xaInfo*/, int32_t /*rmid*/,
                   int32_t flags)
{
    if (const int32_t rc = FlagsRefused(flags, kTmNoFlags); rc != kXaOk)
        return rc;
    AgentConn *c = XaConn(handle);
    // A connection is opened for XA only through the worker layer, which
    // hangs its context on the connection first; without one it is not
    // opened.
    if (!c || !c->threadPool || InXaMode(c))
        return kXaerInval;
    // Work of a local transaction in progress is the application's to
    // commit or roll back; it is never thrown away here.  (In autocommit
    // mode only open results can be pending, and they hold no work.)
    if (c->apiTran && !c->autocommitMode) {
        ErrAddText(&c->errors,
                   "Invalid transaction state: the connection has a local transaction in progress; "
                   "commit or roll it back before the connection joins a distributed transaction",
                   kAgInvalidTxnState);
        return kXaerProto;
    }
    AgentCloseConnCursors(c, TxnCloser::XaBranch);
    AgentTxnEvent(c, TxnEvent::Rollback);
    if (c->apiConn && IIDisconnect(c) != kAgOk)
        return kXaerRmerr;
    c->apiConn = nullptr;
    c->apiTran = nullptr;
    c->inDoubtXids.clear();
    c->inDoubtOpen = false;
    c->inDoubtPos = 0;
    ForgetBranch(c);
    c->parked = 0;
    c->xaMode = 1;
    if (c->env) {
        std::lock_guard<std::recursive_mutex> guard(c->env->lock);
        ++c->env->xaOpen;
    }
    return kXaOk;
}

int32_t ING_XaClose(uint32_t handle, const char * /*xaInfo*/, int32_t /*rmid*/, int32_t flags)
{
    if (const int32_t rc = FlagsRefused(flags, kTmCloseThenDisconnect); rc != kXaOk)
        return rc;
    AgentConn *c = XaConn(handle);
    if (!c)
        return kXaerInval;
    if (!InXaMode(c))
        return kXaOk;
    // A branch still works on the session, or waits to be resumed on it.
    if (StateOf(c->branchState) == State::Active || SuspendedHere(c))
        return kXaerProto;
    if (c->apiConn) {
        AgentCloseConnCursors(c, TxnCloser::XaBranch);
        if (IIDisconnect(c) != kAgOk)
            return kXaerRmerr;
        c->apiTran = nullptr;
    }
    ForgetBranch(c);
    c->parked = 0;
    c->inDoubtXids.clear();
    c->inDoubtOpen = false;
    c->inDoubtPos = 0;
    c->xaMode = 0;
    LeaveXa(c);
    // A connection that is disconnected next needs no session; were it
    // used after all, it opens one then (AgentSessionAgain).
    if (flags & kTmCloseThenDisconnect)
        return kXaOk;
    // A session that cannot be had now is opened when the connection is
    // next used (AgentSessionAgain).
    if (OpenSession(c) != kAgOk)
        return LostSession(c->errors) ? kXaerRmfail : kXaerRmerr;
    const auto event = c->autocommit ? TxnEvent::AutocommitOn : TxnEvent::AutocommitOff;
    return AgentTxnEvent(c, event) == kAgOk ? kXaOk : kXaerRmerr;
}

uint32_t AgentSessionAgain(AgentConn *conn, ErrorList *list)
{
    if (!conn || conn->apiConn || !conn->sessionOpen)
        return kAgOk;
    if (InXaMode(conn))
        return IINoSession(list);
    if (OpenLocalSession(conn) == kAgOk) {
        ErrClear(&conn->errors);
        return kAgOk;
    }
    if (conn->apiConn) {
        // Opened, but its settings failed: it is no session to go on with.
        CloseSession(conn);
    }
    ErrClear(&conn->errors);
    ErrAddText(list,
               "Communication link failure: the connection's session with the server ended with its distributed "
               "transaction and a new one cannot be opened",
               kAgLinkFailure);
    return kAgLinkFailure;
}

int32_t ING_XaStart(uint32_t handle, XID *xid, int32_t /*rmid*/, int32_t flags)
{
    if (const int32_t rc = FlagsRefused(flags, kTmJoin | kTmResume | kTmNoWait); rc != kXaOk)
        return rc;
    AgentConn *c = XaConn(handle);
    if (!c || !xid)
        return kXaerInval;
    // TMNOWAIT asks for XA_RETRY where the start would wait: it never does
    // here (a branch that another thread works in is refused at once).
    flags &= ~kTmNoWait;
    if (flags != kTmNoFlags && flags != kTmJoin && flags != kTmResume)
        return kXaerInval;
    if (flags == kTmNoFlags && !XidUsable(*xid))
        return kXaerInval;
    if (!InXaMode(c) || StateOf(c->branchState) != State::None)
        return kXaerProto;
    if (flags == kTmNoFlags)
        return StartBranch(c, xid);
    if (!XidUsable(*xid))
        return kXaerNota;
    return TakeBack(c, xid, flags == kTmResume);
}

int32_t ING_XaEnd(uint32_t handle, XID *xid, int32_t /*rmid*/, int32_t flags)
{
    if (const int32_t rc = FlagsRefused(flags, kTmSuccess | kTmFail | kTmSuspend); rc != kXaOk)
        return rc;
    AgentConn *c = XaConn(handle);
    // Exactly one of TMSUCCESS, TMFAIL and TMSUSPEND; a suspended branch
    // does not migrate (TMMIGRATE).
    const int32_t how = flags & (kTmSuccess | kTmFail | kTmSuspend);
    if (!c || !xid || (how != kTmSuccess && how != kTmFail && how != kTmSuspend) ||
        (flags & ~(kTmSuccess | kTmFail | kTmSuspend)))
        return kXaerInval;
    if (StateOf(c->branchState) != State::Active)
        return XidUsable(*xid) ? EndSuspended(c, xid, flags) : kXaerProto;
    if (!XidEqual(xid, &c->xid))
        return kXaerNota;
    auto *parked = new (std::nothrow) ParkedBranch;
    if (!parked)
        return kXaerRmerr;  // the branch stays active on the connection
    // The session leaves the connection: no cursor of the association stays
    // readable through the connection's statements, unless the association
    // is suspended, whose cursors wait on the session for its resume.
    if (how == kTmSuspend)
        AgentBranchSuspended(c);
    else
        AgentCloseBranchCursors(c, c->branchSerial);
    parked->serial = how == kTmSuspend ? c->branchSerial : 0;
    parked->apiConn = c->apiConn;
    parked->apiTran = c->apiTran;
    parked->xidHandle = c->xidHandle;
    parked->state = Raw(how == kTmFail ? State::RollbackOnly : how == kTmSuspend ? State::Suspended : State::Ended);
    parked->suspendedBy = how == kTmSuspend ? c->handle : 0;
    parked->rm = XaRm(c);
    parked->xid = c->xid;
    PutParked(c->env, parked);
    // The connection is free for another branch.
    c->apiConn = nullptr;
    c->apiTran = nullptr;
    c->xidHandle = nullptr;
    c->parked = 1;
    XidClear(&c->xid);
    c->branchState = Raw(State::None);
    c->branchSerial = 0;
    return kXaOk;
}

int32_t ING_XaPrepare(uint32_t handle, XID *xid, int32_t /*rmid*/, int32_t flags)
{
    AgentConn *c = nullptr;
    if (const int32_t rc = BranchCallRefused(handle, xid, flags, kTmNoFlags, &c); rc != kXaOk)
        return rc;
    if (OwnBranch(c, xid))
        return kXaerProto;  // still active
    // A parked branch is prepared where it is parked, so no session that
    // this connection holds is ever replaced.
    const WorkingOn working(c, *xid);
    ParkedBranch *parked = TakeParked(c, xid, true);
    if (!parked)
        return NotHeldHere(c, *xid);
    const State state = StateOf(parked->state);
    if (state == State::Prepared || state == State::Suspended || state == State::Heuristic) {
        PutParked(c->env, parked);
        return kXaerProto;
    }
    int32_t rc = kXaRbRollback;
    if (state == State::Ended) {
        parked->serverTxn = IIServerTxnOf(&parked->apiConn, &parked->apiTran);
        const uint32_t prepared = IIPrepareCommit(parked->apiTran, &c->errors);
        if (prepared == kAgOk)
            return KeepPrepared(c, parked);
        // A branch that wrote nothing is over without a second phase; a
        // link lost on the way may have taken the server's answer with it;
        // any other failure leaves the DBMS's transaction rolled back.
        if (prepared != kAgNoData && LostSession(c->errors))
            return PrepareOutcome(c, parked);
        rc = prepared == kAgNoData ? kXaRdOnly : RolledBackBecause(c->errors);
    }
    IIEndTran(&parked->apiTran, false, nullptr);
    FreeFinished(parked);
    return rc;
}

int32_t ING_XaCommit(uint32_t handle, XID *xid, int32_t /*rmid*/, int32_t flags)
{
    return EndBranch(handle, xid, flags, true);
}

int32_t ING_XaRollback(uint32_t handle, XID *xid, int32_t /*rmid*/, int32_t flags)
{
    return EndBranch(handle, xid, flags, false);
}

int32_t ING_XaRecover(uint32_t handle, XID *xids, int32_t count, int32_t /*rmid*/, int32_t flags)
{
    // TMSTARTRSCAN and TMENDRSCAN, alone or together, or none.
    if (const int32_t rc = FlagsRefused(flags, kTmStartRScan | kTmEndRScan); rc != kXaOk)
        return rc;
    AgentConn *c = XaConn(handle);
    if (!c || count < 0 || (!xids && count > 0))
        return kXaerInval;
    if (flags & kTmStartRScan) {
        c->inDoubtOpen = false;
        c->inDoubtPos = 0;
        if (const int32_t rc = IIRecoverXIDs(c); rc != kXaOk)
            return rc;
        AddHeuristicXids(c);
        c->inDoubtOpen = true;
    }
    if (!c->inDoubtOpen)
        return kXaerInval;
    const size_t n = std::min(static_cast<size_t>(count), c->inDoubtXids.size() - c->inDoubtPos);
    for (size_t i = 0; i < n; ++i)
        xids[i] = c->inDoubtXids[c->inDoubtPos + i];
    c->inDoubtPos += n;
    if (flags & kTmEndRScan) {
        c->inDoubtXids.clear();
        c->inDoubtOpen = false;
        c->inDoubtPos = 0;
    }
    return static_cast<int32_t>(n);
}

int32_t ING_XaForget(uint32_t handle, XID *xid, int32_t /*rmid*/, int32_t flags)
{
    // Only a heuristically completed branch is remembered to be forgotten;
    // any other XID is not known as one.
    AgentConn *c = nullptr;
    if (const int32_t rc = BranchCallRefused(handle, xid, flags, kTmNoFlags, &c); rc != kXaOk)
        return rc;
    AgentEnv *env = c->env;
    ParkedBranch *forgotten = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(env->lock);
        ListNode *node = ParkedNode(env, XaRm(c), *xid);
        auto *branch = node ? static_cast<ParkedBranch *>(node->data) : nullptr;
        if (!branch || StateOf(branch->state) != State::Heuristic)
            return kXaerNota;
        list_remove(env->parked, node);
        std::free(node);
        forgotten = branch;
    }
    FreeFinished(forgotten);
    return kXaOk;
}

int32_t ING_XaComplete(uint32_t, int *, int *, int32_t, int32_t) { return kXaerInval; }
