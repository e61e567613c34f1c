// DTC enlistment.  No dispenser exists until enlistment is built: the
// support cannot start, nothing can be created, and every handle is one the
// layer does not hold.
#include "xa/dtc.h"

int OleTxInit() { return -1; }

uint64_t RD_Create(void * /*transaction*/, uint32_t /*agentServer*/, uint32_t /*agentConn*/,
                   const OpTableRef * /*ops*/, ConnLock * /*dtcLock*/, ConnLock * /*connLock*/,
                   const RdConnectValues & /*values*/)
{
    return 0;
}

int RD_RMConnect(uint64_t /*dispenser*/) { return -1; }
int RD_RMEnlist(uint64_t /*dispenser*/) { return -1; }
int RD_RefCount(uint64_t /*dispenser*/) { return -1; }
int RD_Release(uint64_t /*dispenser*/) { return -1; }
