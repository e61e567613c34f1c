// DTC enlistment.  No dispenser exists until enlistment is built, so every
// handle is one the layer does not hold.
#include "xa/dtc.h"

int RD_Release(uint64_t /*dispenser*/) { return -1; }
