// DTC enlistment as the driver core calls it.  A resource dispenser is named
// by a 64-bit handle that the core keeps in its connection.
#pragma once

#include <cstdint>

// Releases the core's reference to a dispenser: the number of references
// that remain (above 0 while DTC still holds it), -1 for a handle it does
// not hold.
int RD_Release(uint64_t dispenser);
