// XA branches over PostgreSQL's two-phase commit.
//
// A session whose transaction belongs to an XA branch ("set session with
// xa_xid=...") prepares it with PREPARE TRANSACTION under a transaction
// identifier (gid) made from the XID, and any session of the same database
// ends it with COMMIT PREPARED or ROLLBACK PREPARED.  The gid encodes the XID
// reversibly and in fewer than the server's 200 bytes: the prefix "ixa", the
// format identifier as 8 hexadecimal digits, both lengths in decimal, and the
// gtrid and bqual bytes in base64, separated by ':'.  The schema's
// lgmo_xa_dis_tran_ids (sql/06_xa.sql) reads it back into the Ingres text form.
#pragma once

#include "openapi/iiapi.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace iiapi {
struct Conn;
}

namespace iiapi::xa {

// The gid of an XID: format identifier (its 32 bits), gtrid and bqual.
// Throws RequestError when a length is out of range (gtrid 1 to 64 bytes,
// bqual 0 to 64).
std::string gidOf(uint32_t formatId, std::string_view gtrid, std::string_view bqual);
// The gid of a registered XID (IIapi_registerXID).
std::string gidOf(const IIAPI_XA_TRAN_ID &id);
// The gid of the XID named by the Ingres text form in the body of
// "set session with xa_xid='FFFFFFFF:gl:bl:WORD:...:XA:0:7:EX'"; throws
// RequestError when the text is not of that form.
std::string gidOfSessionClause(std::string_view clause);

// Whether the cluster holds the branch of `gid` prepared (in the session's
// database only, with `thisDatabase`); asked on the session's connection.
bool isPrepared(Conn &c, const std::string &gid, bool thisDatabase);

}  // namespace iiapi::xa
