// Length convention shared by the text routines of the runtime library.
//
// A length argument of VNX_NTS says "the text is NUL-terminated, measure it".
// It has the value of ODBC's SQL_NTS so that lengths coming from the
// application can be handed down unchanged; it has its own name so that this
// library does not depend on the ODBC headers.
#pragma once

#include <cstdint>

inline constexpr int64_t VNX_NTS = -3;
