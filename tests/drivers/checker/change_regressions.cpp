// The change regression table: change sequences the checker or a review
// found, shortened, each a fault that was mended.  Every row runs on both
// drivers.
#include "drivers/checker/changes.h"

#include <sql.h>
#include <sqlext.h>

namespace chk {

const std::vector<ChangeRegression> &ChangeRegressions()
{
    static const std::vector<ChangeRegression> table = {};
    return table;
}

}  // namespace chk
