// The dynamic-cursor sensitivity setting (DYN_CURS_SENSITIVITY): how the
// connect's text reads as a code, and the name of a code.
#pragma once

#include <cstdint>

// 2 (DISABLED) when the first character is D or d, 1 (HIGH) for H or h,
// else 0 (LOW), also for NULL.
uint32_t ParseSensitivity(const char *text);
// "LOW" for 0, "HIGH" for 1, "DISABLED" for 2 (and "LOW" for any other).
const char *SensitivityName(uint32_t code);
