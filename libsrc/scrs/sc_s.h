// The scrollable cursor library's layer of the operation table.
#pragma once

#include "drv_ingii/optable.h"

// Installs the layer over `ref`, which names the agent's table.  The first
// call copies that table into the layer's own process-wide table and keeps
// the holder to call downwards; every call points `ref` at the layer's table.
void SCS_Init(OpTableRef &ref);

// The holder of the layer below (the agent's), as kept by the first
// `SCS_Init`; its table is nullptr before that.
const OpTableRef &SCS_LowerRef();
