// Type tags of the core objects.  Every environment, connection, statement
// and descriptor carries the tag of its kind while it lives; a released
// object's tag becomes kTagFreed, so a handle lookup that still finds it is
// refused.
#pragma once

#include <cstdint>

inline constexpr uint32_t kTagEnv = 0x3144;
inline constexpr uint32_t kTagConn = 0x3244;
inline constexpr uint32_t kTagStmt = 0x3344;
inline constexpr uint32_t kTagDesc = 0x3444;
inline constexpr uint32_t kTagFreed = 0xFFFFFFFF;
