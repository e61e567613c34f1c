// The regression table: cases the checker found, shortened, each a fault
// that was mended.  Every row runs on both drivers.
#include "drivers/checker/checker.h"

#include <sql.h>
#include <sqlext.h>

namespace chk {

const std::vector<Regression> &Regressions()
{
    static const std::vector<Regression> table = {
    };
    return table;
}

}  // namespace chk
