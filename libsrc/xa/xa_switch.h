// The distributed-transaction support as the driver core sees it: its
// shut-down at process detach.  The XA switch itself and its exports
// (vnx_xa_switch, GetXaSwitch, SQLGetXaEnv, SQLGetXaConnect) live beside it.
#pragma once

// Shuts down the DTC support and the XA switch (closing the XA trace when the
// switch opened it).  Called once at process detach; returns 1.
int AgentTerm();
