// The lengths that come with the application's text arguments.
#pragma once

#include <sql.h>

#include <cstdint>

// A text argument's length that a call refuses (S1090, HY090): negative and
// not SQL_NTS, which marks a NUL-terminated text.
constexpr bool RefusedLength(int64_t length) { return length < 0 && length != SQL_NTS; }
