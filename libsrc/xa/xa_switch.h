// The X/Open XA switch of the driver and the distributed-transaction
// shut-down.
//
// A transaction manager finds the switch through the exported function
// `vnx_xa_switch` (or, for DTC's XA transaction manager, `GetXaSwitch`) and
// drives Ingres branches through its ten entries.  The structures follow
// the published C layout on this platform: `long` flags and version, an XID
// of three `long` words and 128 bytes of data (record_helpers.h), so a
// transaction manager compiled against the X/Open header can call it.
#pragma once

#include "shared/optable.h"
#include "shared/record_helpers.h"

#include <cstdint>
#include <string>

inline constexpr int kXaRmNameSize = 32;

struct xa_switch_t {
    char name[kXaRmNameSize];
    long flags;
    long version;
    int (*xa_open_entry)(char *xaInfo, int rmid, long flags);
    int (*xa_close_entry)(char *xaInfo, int rmid, long flags);
    int (*xa_start_entry)(XID *xid, int rmid, long flags);
    int (*xa_end_entry)(XID *xid, int rmid, long flags);
    int (*xa_rollback_entry)(XID *xid, int rmid, long flags);
    int (*xa_prepare_entry)(XID *xid, int rmid, long flags);
    int (*xa_commit_entry)(XID *xid, int rmid, long flags);
    int (*xa_recover_entry)(XID *xids, long count, int rmid, long flags);
    int (*xa_forget_entry)(XID *xid, int rmid, long flags);
    int (*xa_complete_entry)(int *handle, int *retval, int rmid, long flags);
};

// Flags of the switch (the published values): an association does not
// migrate to another thread of control; TMSUSPEND and TMRESUME work on the
// thread (the resource manager's connection) that suspended.
inline constexpr long kTmNoMigrate = 0x00000002L;

// Flags of the entries (the published values).
inline constexpr long kTmNoFlags = 0;
inline constexpr long kTmJoin = 0x00200000L;
inline constexpr long kTmEndRscan = 0x00800000L;
inline constexpr long kTmStartRscan = 0x01000000L;
inline constexpr long kTmSuspend = 0x02000000L;
inline constexpr long kTmSuccess = 0x04000000L;
inline constexpr long kTmResume = 0x08000000L;
inline constexpr long kTmFail = 0x20000000L;
inline constexpr long kTmOnePhase = 0x40000000L;
inline constexpr long kTmAsync = 0x80000000L;
// The flag of the driver's close (never a transaction manager's) that
// tells it the connection is disconnected right after: it opens no
// session for local work (kTmCloseThenDisconnect of the driver).
inline constexpr long kCloseThenDisconnect = 0x00000100L;

// Results of the entries.
inline constexpr int kXaOk = 0;
inline constexpr int kXaRdOnly = 3;
inline constexpr int kXaHeurRb = 6;
inline constexpr int kXaHeurCom = 7;
inline constexpr int kXaHeurHaz = 8;
inline constexpr int kXaRbRollback = 100;
inline constexpr int kXaRbCommFail = 101;
inline constexpr int kXaRbIntegrity = 103;
inline constexpr int kXaRbTransient = 107;
inline constexpr int kXaerAsync = -2;
inline constexpr int kXaerNota = -4;
inline constexpr int kXaerInval = -5;
inline constexpr int kXaerProto = -6;
inline constexpr int kXaerRmfail = -7;
inline constexpr int kXaerDupid = -8;
// XAER_RMERR (-3) is kXaerRmerr of the operation table (shared/optable.h).

// The name of an XA result as the XA trace writes it; "Unknown" for a value
// that has none.
const char *XaCodeName(int code);

// The agent's own open string: the data source's "XaInfo" value (empty
// when it has none); false when the value is too long.
bool XaInfoOfDsn(const std::string &dsn, std::string &value);

// Takes the messages that an XA call left on a connection of the database
// layer and writes them to the XA trace: the transaction manager (or DTC)
// that made the call never reads ODBC diagnostics, and the application's
// next failure on the connection must carry its own records only.
void XaTakeMessages(const OpTableRef &ops, uint32_t agentConn);

// Builds the switch and opens the XA trace (each once); the switch.
xa_switch_t *XaSwitchInit();

// Shuts down the DTC support and the XA switch (closing the XA trace when the
// switch opened it).  Called once at process detach (the core's detach
// hook); returns 1.
int AgentTerm();
