// The two facts about application C types that binding needs, the octet
// size of a fixed-size C type and the C type that SQL_C_DEFAULT stands for,
// live with the rest of the application-buffer rules.
#pragma once

#include "odbc/results/getcolumn.h"
