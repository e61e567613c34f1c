// The agent's XA slots.
//
// Branch states of a connection: none --start--> active --end--> the session
// goes into the environment's parked list (ended, or rollback-only after
// TMFAIL) and the connection is back at none, without a session, free to
// start another branch.  A parked branch is prepared where it is parked, and
// committed or rolled back there by any connection of the process; join takes
// it back as the active branch of the joining connection.  A branch that no
// connection of the process holds is ended by its XID from a connection of its
// own.  Every refusal (XAER_INVAL, XAER_PROTO, XAER_NOTA) leaves the branches
// as they were.

#include "drv_ingii/xa.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/env.h"
#include "drv_ingii/oneshot.h"
#include "drv_ingii/session.h"
#include "drv_ingii/transaction.h"
#include "util/list.h"
#include "xa/tp.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

using State = XaBranchState;

uint32_t Raw(State s) { return static_cast<uint32_t>(s); }
State StateOf(uint32_t s) { return static_cast<State>(s); }

// The connection of an XA call: nullptr for an unknown handle or a
// TMASYNC call (asynchronous XA is not supported), both XAER_INVAL.
AgentConn *XaConn(uint32_t handle, int32_t flags)
{
    if (flags & kTmAsync)
        return nullptr;
    return AgentFindConn(handle);
}

bool InXaMode(const AgentConn *c) { return TP_GetXaMode(c->threadPool) != 0; }

// The connection's own session works for this XID.
bool OwnBranch(const AgentConn *c, const XID *xid)
{
    return c->apiConn && !c->parked && !XidIsNull(&c->xid) && XidEqual(&c->xid, xid);
}

// Takes the parked branch of the XID out of the list (the caller owns it
// then), or nullptr.
ParkedBranch *TakeParked(AgentEnv *env, const XID *xid)
{
    std::lock_guard<std::recursive_mutex> guard(env->lock);
    for (ListNode *node = env->parked ? list_first_node(env->parked) : nullptr; node; node = node->next) {
        auto *branch = static_cast<ParkedBranch *>(node->data);
        if (XidEqual(&branch->xid, xid)) {
            list_remove(env->parked, node);
            std::free(node);  // the record is the caller's now
            return branch;
        }
    }
    return nullptr;
}

bool IsParked(AgentEnv *env, const XID *xid)
{
    std::lock_guard<std::recursive_mutex> guard(env->lock);
    for (ListNode *node = env->parked ? list_first_node(env->parked) : nullptr; node; node = node->next)
        if (XidEqual(&static_cast<ParkedBranch *>(node->data)->xid, xid))
            return true;
    return false;
}

void PutParked(AgentEnv *env, ParkedBranch *branch)
{
    std::lock_guard<std::recursive_mutex> guard(env->lock);
    list_append(env->parked, branch);
}

// The connection's branch is over: registration released, XID cleared.
void ForgetBranch(AgentConn *c)
{
    IIReleaseXID(&c->xidHandle);
    XidClear(&c->xid);
    c->branchState = Raw(State::None);
}

// A session for the connection, logged in as its own connect did.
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
    // The session's information query leaves a transaction open; a branch
    // must begin the session's next one.
    return IICommit(c);
}

// The states from which commit (one- or two-phase) or rollback may end a
// branch.
bool MayEnd(State s, bool commit, bool onePhase)
{
    if (commit)
        return s == (onePhase ? State::Ended : State::Prepared);
    return s == State::Ended || s == State::Prepared || s == State::RollbackOnly;
}

// Ends the transaction of a session that holds the branch.  Only a failed
// one-phase commit rolls back; a failed second phase leaves the branch
// prepared.
int32_t EndHeldBranch(void **tran, bool commit, bool onePhase, ErrorList *errors)
{
    if (IIEndTran(tran, commit, errors) == kAgOk)
        return kXaOk;
    if (commit && onePhase)
        IIEndTran(tran, false, errors);
    return kXaerRmerr;
}

int32_t EndBranch(uint32_t handle, XID *xid, int32_t flags, bool commit)
{
    AgentConn *c = XaConn(handle, flags);
    if (!c || !xid)
        return kXaerInval;
    const bool onePhase = commit && (flags & kTmOnePhase) != 0;
    if (OwnBranch(c, xid)) {
        if (!MayEnd(StateOf(c->branchState), commit, onePhase))
            return kXaerProto;
        const int32_t rc = EndHeldBranch(&c->apiTran, commit, onePhase, &c->errors);
        if (rc == kXaOk || !c->apiTran)
            ForgetBranch(c);
        return rc;
    }
    ParkedBranch *parked = TakeParked(c->env, xid);
    if (!parked)
        return IIEndBranchByXID(c, *xid, !commit);
    if (!MayEnd(StateOf(parked->state), commit, onePhase)) {
        PutParked(c->env, parked);
        return kXaerProto;
    }
    const int32_t rc = EndHeldBranch(&parked->apiTran, commit, onePhase, &c->errors);
    // Either way the session is done with: a branch that stays prepared is
    // ended by its XID when the transaction manager tries again.
    ParkedBranchFree(parked);
    return rc;
}

}  // namespace

void AgentXaRelease(AgentConn *conn) { IIReleaseXID(&conn->xidHandle); }

int32_t ING_XaOpen(uint32_t handle, uint32_t /*useWorker*/, const char * /*xaInfo*/, int32_t /*rmid*/,
                   int32_t flags)
{
    AgentConn *c = XaConn(handle, flags);
    // XA mode lives in the worker context that the layer above hangs on the
    // connection; without one the connection cannot refuse local
    // transaction control, so it is not opened.
    if (!c || !c->threadPool || InXaMode(c))
        return kXaerInval;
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
    TP_SetXaMode(c->threadPool, 1);
    return kXaOk;
}

int32_t ING_XaClose(uint32_t handle, const char * /*xaInfo*/, int32_t /*rmid*/, int32_t flags)
{
    AgentConn *c = XaConn(handle, flags);
    if (!c)
        return kXaerInval;
    if (!InXaMode(c))
        return kXaOk;
    if (StateOf(c->branchState) == State::Active)
        return kXaerProto;  // a branch still works on the session
    if (c->apiConn) {
        if (IIDisconnect(c) != kAgOk)
            return kXaerRmerr;
        c->apiTran = nullptr;
    }
    ForgetBranch(c);
    c->parked = 0;
    c->inDoubtXids.clear();
    c->inDoubtOpen = false;
    c->inDoubtPos = 0;
    TP_SetXaMode(c->threadPool, 0);
    if (OpenSession(c) != kAgOk)
        return kXaerRmerr;
    const auto event = c->options.noAutocommit ? TxnEvent::AutocommitOff : TxnEvent::AutocommitOn;
    return AgentTxnEvent(c, event) == kAgOk ? kXaOk : kXaerRmerr;
}

int32_t ING_XaStart(uint32_t handle, XID *xid, int32_t /*rmid*/, int32_t flags)
{
    AgentConn *c = XaConn(handle, flags);
    if (!c || !xid)
        return kXaerInval;
    if (flags != kTmNoFlags && flags != kTmJoin)
        return kXaerInval;  // TMRESUME: branches are never suspended here
    if (!InXaMode(c) || StateOf(c->branchState) != State::None)
        return kXaerProto;
    if (flags == kTmJoin) {
        ParkedBranch *parked = TakeParked(c->env, xid);
        if (!parked)
            return kXaerNota;
        if (StateOf(parked->state) != State::Ended) {
            PutParked(c->env, parked);
            return kXaerProto;
        }
        if (c->apiConn && IIDisconnect(c) != kAgOk) {
            PutParked(c->env, parked);
            return kXaerRmerr;
        }
        c->apiConn = parked->apiConn;
        c->apiTran = parked->apiTran;
        c->xidHandle = parked->xidHandle;
        c->xid = parked->xid;
        c->branchState = Raw(State::Active);
        c->parked = 0;
        delete parked;  // its session and registration are the connection's now
        return kXaOk;
    }
    if (!XidUsable(*xid))
        return kXaerInval;
    if (IsParked(c->env, xid))
        return kXaerDupid;
    if (!c->apiConn && OpenSession(c) != kAgOk)
        return kXaerRmerr;
    // Work done outside a branch could never be committed in XA mode; the
    // branch begins the session's next transaction.
    if (c->apiTran && IIRollback(c) != kAgOk)
        return kXaerRmerr;
    c->parked = 0;
    if (IIRegisterXID(*xid, &c->xidHandle) != kAgOk)
        return kXaerRmerr;
    XidCopy(&c->xid, xid);
    const std::string sql = "set session with xa_xid=" + XidFormat(*xid);
    if (IIExecImmediate(&c->apiConn, &c->apiTran, sql.c_str(), nullptr, &c->errors) != kAgOk) {
        ForgetBranch(c);
        return kXaerRmerr;
    }
    c->branchState = Raw(State::Active);
    return kXaOk;
}

int32_t ING_XaEnd(uint32_t handle, XID *xid, int32_t /*rmid*/, int32_t flags)
{
    AgentConn *c = XaConn(handle, flags);
    if (!c || !xid || (flags & kTmSuspend) || !(flags & (kTmSuccess | kTmFail)))
        return kXaerInval;
    if (StateOf(c->branchState) != State::Active)
        return kXaerProto;
    if (!XidEqual(xid, &c->xid))
        return kXaerNota;
    auto *parked = new (std::nothrow) ParkedBranch;
    if (!parked)
        return kXaerRmerr;  // the branch stays active on the connection
    parked->apiConn = c->apiConn;
    parked->apiTran = c->apiTran;
    parked->xidHandle = c->xidHandle;
    parked->state = Raw((flags & kTmFail) ? State::RollbackOnly : State::Ended);
    parked->xid = c->xid;
    PutParked(c->env, parked);
    // The connection is free for another branch.
    c->apiConn = nullptr;
    c->apiTran = nullptr;
    c->xidHandle = nullptr;
    c->parked = 1;
    XidClear(&c->xid);
    c->branchState = Raw(State::None);
    return kXaOk;
}

int32_t ING_XaPrepare(uint32_t handle, XID *xid, int32_t /*rmid*/, int32_t flags)
{
    AgentConn *c = XaConn(handle, flags);
    if (!c || !xid)
        return kXaerInval;
    if (OwnBranch(c, xid)) {
        if (StateOf(c->branchState) != State::Ended)
            return kXaerProto;
        const bool ok = IIPrepareCommit(c->apiTran, &c->errors) == kAgOk;
        c->branchState = Raw(ok ? State::Prepared : State::RollbackOnly);
        return ok ? kXaOk : kXaerRmerr;
    }
    // A parked branch is prepared where it is parked, so no session that
    // this connection holds is ever replaced.
    ParkedBranch *parked = TakeParked(c->env, xid);
    if (!parked)
        return kXaerNota;
    int32_t rc = kXaerProto;
    if (StateOf(parked->state) == State::Ended) {
        const bool ok = IIPrepareCommit(parked->apiTran, &c->errors) == kAgOk;
        parked->state = Raw(ok ? State::Prepared : State::RollbackOnly);
        rc = ok ? kXaOk : kXaerRmerr;
    }
    PutParked(c->env, parked);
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
    AgentConn *c = XaConn(handle, flags);
    if (!c || count < 0 || (!xids && count > 0))
        return kXaerInval;
    if (flags & kTmStartRScan) {
        c->inDoubtOpen = false;
        c->inDoubtPos = 0;
        if (IIRecoverXIDs(c) != kAgOk)
            return kXaerRmerr;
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

int32_t ING_XaForget(uint32_t, XID *, int32_t, int32_t) { return kXaerNota; }

int32_t ING_XaComplete(uint32_t, int *, int *, int32_t, int32_t) { return kXaerInval; }
