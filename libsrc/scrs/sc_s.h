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

// The rowset of a fetch: for a forward-only cursor the next rowset-size rows
// of the layer below, every row SQL_ROW_SUCCESS; 82 when there are none.
// Other cursor types answer 43.  The new rowset belongs to the caller.
uint32_t SCS_FetchScroll(uint32_t stmt, Rowset **rowset, uint32_t row, uint32_t *rowsFetched,
                         uint32_t *rowCount, uint16_t orientation);
uint32_t SCS_FetchRowset(uint32_t stmt, Rowset **rowset, uint32_t row, uint32_t *rowsFetched,
                         uint32_t *rowCount);
