// Data exceptions among the driver's error codes.
#pragma once

#include "shared/sqlstate.h"

#include <cstdint>

// Whether a code is a data exception (SQLSTATE class 22).  A fetch that
// fails with one on a value of the next row fails that row alone: the
// result goes on after it, and the row counts among the result's rows.
constexpr bool IsDataException(int64_t code)
{
    const SqlStateRow *row = SqlStateFind(code);
    return row && row->state.starts_with("22");
}
