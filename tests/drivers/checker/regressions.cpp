// The regression table: cases the checker found, shortened, each a fault
// that was mended.  Every row runs on both drivers.
#include "drivers/checker/checker.h"

#include <sql.h>
#include <sqlext.h>

namespace chk {

const std::vector<Regression> &Regressions()
{
    static const std::vector<Regression> table = {
        {"a dynamic step compares a BYTE(n) ORDER BY value with the bytes the row holds, not the padded ones", [] {
             return Case{.setup = {{true, "CREATE TABLE @t1 (rid integer NOT NULL, ca byte(4))"},
                                   {false, "INSERT INTO @t1 (rid, ca) VALUES (11, decode('ff', 'hex'))"},
                                   {false, "INSERT INTO @t1 (rid, ca) VALUES (14, decode('ff', 'hex'))"},
                                   {false, "INSERT INTO @t1 (rid, ca) VALUES (13, decode('ff', 'hex'))"},
                                   {false, "INSERT INTO @t1 (rid, ca) VALUES (8, NULL)"},
                                   {false, "INSERT INTO @t1 (rid, ca) VALUES (17, decode('ff', 'hex'))"},
                                   {false, "INSERT INTO @t1 (rid, ca) VALUES (22, decode('ff', 'hex'))"},
                                   {false, "INSERT INTO @t1 (rid, ca) VALUES (10, decode('ff', 'hex'))"}},
                         .query = {.head = "SELECT ", .items = {"t.rid"}, .from = " FROM @t1 t",
                                   .order = {{"t.ca", "t.ca", " DESC"}}, .identity = {0}},
                         .cursor = {.type = SQL_CURSOR_KEYSET_DRIVEN, .keysetSize = 10, .rowset = 8},
                         .steps = {{'F', SQL_FETCH_NEXT}, {'F', SQL_FETCH_RELATIVE, 12}}};
         }},
        {"RELATIVE from before the start past the end leaves the cursor after the end", [] {
             return Case{.seed = 32,
                         .setup = {{true, "CREATE TABLE @t1 (rid integer NOT NULL, ca long byte, PRIMARY KEY (rid))"},
                                   {false, "INSERT INTO @t1 (rid, ca) VALUES (8, decode('ff', 'hex'))"}},
                         .query = {.head = "SELECT ", .items = {"t.rid"}, .from = " FROM @t1 t WHERE t.rid <> ?",
                                   .order = {{"t.ca", "t.ca", ""}}, .identity = {0}, .params = {{11}}},
                         .cursor = {.type = SQL_CURSOR_STATIC, .rowset = 1},
                         .steps = {{'F', SQL_FETCH_RELATIVE, 23}, {'F', SQL_FETCH_NEXT}}};
         }},
    };
    return table;
}

}  // namespace chk
