// Cases the type checker found once, each a row as the checker prints it
// on a difference: the column type, the value (the oracle's text of it),
// how it is written and read, and the buffer.  Every row must show no
// difference.
#pragma once

#include "drivers/typecheck/typecheck.h"

namespace typecheck {

struct Regression {
    const char *ddl;
    const char *value;  // nullptr: NULL
    Write write;
    SQLSMALLINT writeCType;
    Read read;
    SQLSMALLINT readCType;
    SQLLEN buffer;
    const char *expression = nullptr;  // Read::Computed
};

inline constexpr Regression kRegressions[] = {
#include "drivers/typecheck/regressions.inc"
};

inline Case ToCase(const Regression &r)
{
    Case c;
    c.ddl = r.ddl;
    c.null = r.value == nullptr;
    c.value = r.value ? r.value : "";
    c.write = r.write;
    c.writeCType = r.writeCType;
    c.read = r.read;
    c.readCType = r.readCType;
    c.buffer = r.buffer;
    c.expression = r.expression ? r.expression : "";
    return c;
}

}  // namespace typecheck
