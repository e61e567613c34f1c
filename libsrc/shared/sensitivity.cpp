/*
 * Turns the sensitivity text into a code by its first character alone, so "high" and "Hx" both
 * give 1, and codes into names.
 */
#include "shared/sensitivity.h"

uint32_t ParseSensitivity(const char *text)
{
    if (!text)
        return 0;
    switch (text[0]) {
    case 'D':
    case 'd':
        return 2;
    case 'H':
    case 'h':
        return 1;
    default:
        return 0;
    }
}

const char *SensitivityName(uint32_t code)
{
    switch (code) {
    case 1:
        return "HIGH";
    case 2:
        return "DISABLED";
    default:
        return "LOW";
    }
}
