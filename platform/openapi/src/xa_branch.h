// XA branches over PostgreSQL's two-phase commit.
//
// A session whose transaction belongs to an XA branch ("set session with
// xa_xid=...") prepares it with PREPARE TRANSACTION under a transaction
// identifier (gid) made from the XID, and any session of the same database
// ends it with COMMIT PREPARED or ROLLBACK PREPARED.  The gid encodes the XID
// reversibly and in fewer than the server's 200 bytes: the prefix "ixd", the
// format identifier as 8 hexadecimal digits, the gtrid length in decimal, a
// hash of the database's name in 8 hexadecimal digits, and the gtrid and bqual
// bytes in base64, separated by ':'.  A gid names one transaction in the whole
// cluster, while an XID names a branch of one database (one resource
// manager): the database's hash lets the same XID be a branch of two
// databases at once.  The schema's lgmo_xa_dis_tran_ids (sql/06_xa.sql) reads
// it back into the Ingres text form, and also the older form without the
// database, "ixa:FORMAT:gl:bl:BASE64", that branches prepared before may carry.
#pragma once

#include "openapi/iiapi.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace iiapi {
struct Conn;
}

namespace iiapi::xa {

// An XID: format identifier (its 32 bits), gtrid and bqual.
struct Xid {
    uint32_t formatId = 0;
    std::string gtrid, bqual;
};

// The gid of an XID's branch in `database`.  Throws RequestError when a
// length is out of range (gtrid 1 to 64 bytes, bqual 0 to 64).
std::string gidOf(const Xid &xid, std::string_view database);
// The gid of the same branch in the older form, without the database.
std::string legacyGidOf(const Xid &xid);
// A registered XID (IIapi_registerXID); throws RequestError as gidOf does.
Xid xidOf(const IIAPI_XA_TRAN_ID &id);
// The XID named by the Ingres text form in the body of
// "set session with xa_xid='FFFFFFFF:gl:bl:WORD:...:XA:0:7:EX'"; throws
// RequestError when the text is not of that form.
Xid xidOfSessionClause(std::string_view clause);

// The gid under which the session's database holds the XID's branch
// prepared (in either form), or empty; asked on the session's connection.
std::string preparedGid(Conn &c, const Xid &xid);

// Claims the XID's branch for the session, which is to begin it: empty when
// the branch is the session's now, else why it exists already (a session
// of the database, in any process, works in it, or the database holds it
// prepared).  The claim is a session-level advisory lock keyed by the
// branch's gid, taken in the same round trip as the look for a prepared
// branch; it lasts until the session ends or claims its next branch, so a
// branch is claimed from its start through its end, suspension and
// prepare (after which the prepared transaction names it) to its second
// phase.  The session's earlier claim is given up first.
std::string claimBranch(Conn &c, const Xid &xid);
// Gives up the session's claim before it disconnects, so that the XID is
// free once the disconnect returns (the server lets go of a closed
// session's locks only later); a lost session's server process takes it
// with it.  Call with no transaction open.
void releaseClaim(Conn &c) noexcept;

}  // namespace iiapi::xa
