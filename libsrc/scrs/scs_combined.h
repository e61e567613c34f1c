// The cursor library's combined slots (one call for several steps, built
// from the layer's own entries so that they behave as the steps made one by
// one), more results, and the wrappers of the catalog slots.
#pragma once

#include "drv_ingii/optable.h"

// Writes the combined and catalog entries into the layer's table.
void SCS_InstallCombined(OpTable &table);

// The capability text of the connection: "001.005:" and twelve digits
// telling what the layers below offer.
uint32_t SCS_CapabilityString(uint32_t conn, void *buffer, uint16_t size, uint16_t *length);

uint32_t SCS_Execute2(uint32_t stmt, const char *sql, Dataset *params, uint16_t typeCount,
                      const ParamType *types);
uint32_t SCS_Execute2Named(uint32_t stmt, const char *sql, Dataset *params, uint16_t typeCount,
                           const NamedParamType *types);
uint32_t SCS_SetNamedParamTypes(uint32_t stmt, uint16_t count, const NamedParamType *types);
uint32_t SCS_MoreResults(uint32_t stmt);
