// XA primitives over OpenAPI: registration, the first phase, the end of a
// branch by its XID alone, and the recovery scan.

#include "drv_ingii/xa/xa.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/env.h"
#include "drv_ingii/oneshot.h"
#include "drv_ingii/session.h"
#include "openapi/iiapi.h"
#include "shared/layers.h"
#include "util/log.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A connection of its own, disconnected at the end of the scope.
struct AsideConnection {
    void *handle = nullptr;
    bool open = false;
    ~AsideConnection()
    {
        if (open)
            IIEndSession(&handle);
    }
};

// Connects an aside connection as the agent connection's user: 0, or the
// connect's failure; 15 (with the warning logged) for a session below API
// level 1.
uint32_t ConnectAside(AgentConn *conn, const char *target, void *xidHandle, AsideConnection &aside, void **tran)
{
    LoginSecretsInUse secrets(conn);
    aside.handle = conn->env ? conn->env->apiEnv : nullptr;
    IIAPI_CONNPARM cp{};
    const uint32_t rc = IIOpenConnection(conn, target, xidHandle, &aside.handle, &cp);
    if (rc != kAgOk)
        return rc;
    aside.open = true;
    *tran = cp.co_tranHandle;
    if (cp.co_apiLevel < IIAPI_LEVEL_1) {
        log_printf(LOG_LEVEL_WARNING, __FILE__, __LINE__, "The connection doesn't support IIAPI_LEVEL_1 and higher");
        return kAgGeneral;
    }
    return kAgOk;
}

// Whether a session to the connection's database can be opened at all.
bool DbmsReachable(AgentConn *conn)
{
    AsideConnection aside;
    void *tran = nullptr;
    ConnectAside(conn, conn->target, nullptr, aside, &tran);
    return aside.open;
}

}  // namespace

bool LostSession(const ErrorList &errors)
{
    // (08004 is a connect the DBMS rejected: it answered.)
    const std::string_view state = errors.first && errors.first->sqlstate ? errors.first->sqlstate : "";
    return (state.substr(0, 2) == "08" && state != "08004") || state.substr(0, 3) == "57P";
}

void IIEndSession(void **handle)
{
    IIAPI_DISCONNPARM disc{};
    disc.dc_connHandle = *handle;
    IIapi_disconnect(&disc);
    IIWait(&disc.dc_genParm, nullptr);
    *handle = nullptr;
}

uint32_t IIRegisterXID(const XID &x, void **handle)
{
    // An XID that the DBMS cannot carry exactly is never registered as some
    // other one.
    if (!XidUsable(x))
        return kAgGeneral;
    IIAPI_REGXIDPARM reg{};
    reg.rg_tranID.ti_type = IIAPI_TI_XAXID;
    IIAPI_XA_TRAN_ID &id = reg.rg_tranID.ti_value.xaXID;
    id.xt_formatID = static_cast<II_LONG>(x.formatID);
    id.xt_gtridLength = static_cast<II_LONG>(x.gtrid_length);
    id.xt_bqualLength = static_cast<II_LONG>(x.bqual_length);
    const long n = x.gtrid_length + x.bqual_length;
    std::memcpy(id.xt_data, x.data, static_cast<size_t>(n));
    id.xt_branchSeqnum = 0;
    id.xt_branchFlag = 7;
    IIapi_registerXID(&reg);
    if (reg.rg_status == IIAPI_ST_SUCCESS) {
        *handle = reg.rg_tranIdHandle;
        return kAgOk;
    }
    return reg.rg_status == IIAPI_ST_OUT_OF_MEMORY ? kAgMemory : kAgGeneral;
}

uint32_t IIReleaseXID(void **handle)
{
    if (!*handle)
        return kAgOk;
    IIAPI_RELXIDPARM rel{};
    rel.rl_tranIdHandle = *handle;
    IIapi_releaseXID(&rel);
    if (rel.rl_status != IIAPI_ST_SUCCESS)
        return kAgGeneral;
    *handle = nullptr;
    return kAgOk;
}

uint32_t IIPrepareCommit(void *tran, ErrorList *list)
{
    if (!tran)
        return kAgGeneral;
    IIAPI_PREPCMTPARM prep{};
    prep.pr_tranHandle = tran;
    IIapi_prepareCommit(&prep);
    return IIWait(&prep.pr_genParm, list);
}

void ParkedBranchFree(void *branch)
{
    auto *parked = static_cast<ParkedBranch *>(branch);
    if (!parked)
        return;
    // A branch still parked when the process's last resource manager closes
    // (or the environment goes) is not lost without a word: one that was never
    // prepared is rolled back here, and a prepared one stays in doubt for
    // the transaction manager's recovery; the XA trace says which.
    const auto state = static_cast<XaBranchState>(parked->state);
    if (parked->apiConn && (state == XaBranchState::Ended || state == XaBranchState::RollbackOnly ||
                            state == XaBranchState::Suspended)) {
        const bool rolledBack = IIEndTran(&parked->apiTran, false, nullptr) == kAgOk;
        XaTrace(1, "xa: branch %s was ended but not prepared when the last connection closed: %s",
              XidFormat(parked->xid).c_str(), rolledBack ? "rolled back" : "rolled back with its session");
    } else if (state == XaBranchState::Prepared) {
        XaTrace(1, "xa: branch %s stays prepared for recovery", XidFormat(parked->xid).c_str());
    } else if (state == XaBranchState::Heuristic) {
        XaTrace(1, "xa: branch %s, completed heuristically, is forgotten with the last connection",
              XidFormat(parked->xid).c_str());
    }
    // The session's open work ends with it; a prepared branch stays
    // prepared in the DBMS.
    if (parked->apiConn)
        IIEndSession(&parked->apiConn);
    parked->apiTran = nullptr;
    IIReleaseXID(&parked->xidHandle);
    delete parked;
}

int32_t IIEndBranchByXID(AgentConn *conn, const XID &x, ByXid what, const std::string &serverTxn)
{
    const bool rollback = what == ByXid::Rollback;
    if (!XidUsable(x))
        return kXaerNota;
    void *registration = nullptr;
    if (IIRegisterXID(x, &registration) != kAgOk)
        return kXaerRmerr;
    int32_t result = kXaOk;
    bool lost = false;
    {
        AsideConnection aside;
        void *tran = nullptr;
        const uint32_t rc = ConnectAside(conn, conn->target, registration, aside, &tran);
        if (!aside.open) {
            // The DBMS attaches a connection only to a branch it holds
            // prepared, and rejects it otherwise; when it cannot be reached
            // at all (or the link broke on the way), nothing is known of the
            // branch and the transaction manager has to ask again.
            result = !LostSession(conn->errors) && DbmsReachable(conn) ? kXaerNota : kXaerRmfail;
        } else if (rc != kAgOk) {
            result = kXaerRmerr;
        } else if (what == ByXid::Find) {
            // Found; the disconnect leaves it prepared.
        } else if (IIEndTran(&tran, !rollback, &conn->errors) != kAgOk) {
            // A failed second phase is never turned into a rollback: the
            // branch stays prepared for the transaction manager to retry.
            result = rollback ? kXaerRmfail : kXaRetry;
            lost = LostSession(conn->errors);
        }
    }
    IIReleaseXID(&registration);
    if (lost) {
        // The session was lost with the request on its way, or done: the
        // branch is asked about once more.  Gone, the request was done, or
        // someone else ended the branch meanwhile: its server transaction,
        // when known, says which.  Without it a rollback counts as done and
        // a commit's outcome is not known (XA_HEURHAZ).
        const int32_t found = IIEndBranchByXID(conn, x, ByXid::Find);
        if (found == kXaerNota) {
            const std::string status = IIServerTxnStatus(conn, serverTxn);
            if (status == "committed")
                return rollback ? kXaHeurCom : kXaOk;
            if (status == "aborted")
                return rollback ? kXaOk : kXaHeurRb;
            return rollback ? kXaOk : kXaHeurHaz;
        }
        if (found != kXaOk)
            return kXaerRmfail;
    }
    return result;
}

std::string IIServerTxnOf(void **conn, void **tran)
{
    constexpr const char *kAsk = "select cast(pg_current_xact_id_if_assigned() as varchar(24))";
    std::vector<std::string> texts;
    if (!*conn || IISelectColumn(conn, tran, kAsk, &texts, nullptr) != kAgOk || texts.size() != 1)
        return {};
    // Digits only: the text goes back into a query as a literal.
    const std::string &id = texts.front();
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
        return {};
    return id;
}

std::string IIServerTxnStatus(AgentConn *conn, const std::string &serverTxn)
{
    if (serverTxn.empty())
        return {};
    AsideConnection aside;
    void *tran = nullptr;
    if (ConnectAside(conn, conn->target, nullptr, aside, &tran) != kAgOk)
        return {};
    std::vector<std::string> texts;
    const std::string sql = "select pg_xact_status('" + serverTxn + "')";
    const uint32_t rc = IISelectColumn(&aside.handle, &tran, sql.c_str(), &texts, nullptr);
    IIEndTran(&tran, false, nullptr);
    return rc == kAgOk && texts.size() == 1 ? texts.front() : std::string();
}

std::string XaTargetNode(const std::string &target)
{
    // The last "::" ends the node: an IPv6 address in it ("[::1]:5432") has
    // one of its own, a database name none.
    const size_t node = target.rfind("::");
    return node == std::string::npos ? std::string() : target.substr(0, node + 2);
}

int32_t IIRecoverXIDs(AgentConn *conn)
{
    conn->inDoubtXids.clear();
    const std::string target = conn->target ? conn->target : "";
    const std::string node = XaTargetNode(target);
    // The database the session is in; else the target's, without a server
    // class after its name.
    std::string database = conn->databaseName && *conn->databaseName ? conn->databaseName
                                                                       : target.substr(node.size());
    database = database.substr(0, database.find('/'));

    // The resource manager's own database answers for the installation's
    // in-doubt branches (its catalog reads them all); only its own are
    // taken.
    AsideConnection aside;
    void *tran = nullptr;
    uint32_t rc = ConnectAside(conn, conn->target, nullptr, aside, &tran);
    if (rc != kAgOk)
        return aside.open || !LostSession(conn->errors) ? kXaerRmerr : kXaerRmfail;
    const std::string sql = "select trim(xa_dis_tran_id) from lgmo_xa_dis_tran_ids where xa_database_name = " +
                            Literal(database.c_str()) + " and xa_seqnum = 0";
    std::vector<std::string> texts;
    rc = IISelectColumn(&aside.handle, &tran, sql.c_str(), &texts, &conn->errors);
    IIEndTran(&tran, false, nullptr);
    if (rc != kAgOk)
        return LostSession(conn->errors) ? kXaerRmfail : kXaerRmerr;
    for (const std::string &text : texts) {
        XID x;
        // A text that does not read as an XID is skipped.
        if (XidParse(text, &x))
            conn->inDoubtXids.push_back(x);
    }
    return kXaOk;
}
