// The change regression table: change sequences the checker or a review
// found, shortened, each a fault that was mended.  Every row runs on both
// drivers.
#include "drivers/checker/changes.h"

#include <sql.h>
#include <sqlext.h>

namespace chk {

const std::vector<ChangeRegression> &ChangeRegressions()
{
    static const std::vector<ChangeRegression> table = {
        {"an update writes a timestamp with all its microseconds", [] {
             return ChangeCase{.seed = 0,
                               .table = {.viaDriver = true, .key = 0, .types = {"timestamp"},
                                         .rows = {"(1, 10, '2001-02-03 04:05:06')", "(2, 20, NULL)"}},
                               .cursor = {.type = SQL_CURSOR_KEYSET_DRIVEN, .keysetSize = 0, .concurrency = SQL_CONCUR_VALUES,
                                          .rowset = 2, .autocommit = true, .rowVersions = false, .bookmarks = false,
                                          .descending = false, .items = {"t.h", "t.rid", "t.ca"}},
                               .steps = {{'F', SQL_FETCH_FIRST, 0, 0, 0, "", {}},
                                         {'W', 0, 2, 0, 0, "#1", {}},
                                         {'S', 1, SQL_UPDATE, 0, 0, "", {}},
                                         {'F', SQL_FETCH_FIRST, 0, 0, 0, "", {}}}};
         }},
    };
    return table;
}

}  // namespace chk
