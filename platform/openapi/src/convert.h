// IIapi_convertData's work: one value from one Ingres form into another.
#pragma once

#include "openapi/iiapi.h"

namespace iiapi {

// Fills cv_dstValue; returns the status for cv_status.
IIAPI_STATUS convertValue(IIAPI_CONVERTPARM *cv);

}  // namespace iiapi
