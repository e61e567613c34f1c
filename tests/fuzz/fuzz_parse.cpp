// Fuzz target of the cursor library's statement parsing: scanner, grammar,
// parse tree, regeneration and freeing.
//
// Each input is parsed as a statement and, to reach the grammar's inner
// rules quickly, behind "SELECT a FROM t WHERE " as a search condition.
// Besides the sanitizers' checks (leaks of nodes, texts and error strings
// included), every parse must keep these:
//   - it returns 0, 1 or 2; a failed parse leaves no tree and a message;
//   - an accepted statement regenerates, and a second regeneration gives
//     the same text;
//   - the regenerated text of an accepted SELECT parses again.
#include "invariant.h"
#include "scrs/sql/pt_node.h"
#include "scrs/sql/sql_parse.h"
#include "scrs/sql/sql_regen.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using fuzz::Require;

// Parses and regenerates `sql`; returns the regenerated text of an accepted
// SELECT (empty otherwise).
std::string Check(const std::string &sql, bool again)
{
    SQL_PARSE_RESULT result{};
    const int rc = SQL_ParseStatement(sql.c_str(), &result);
    Require(rc >= 0 && rc <= 2, "parse result out of range", sql);
    std::string selected;
    if (rc != 0) {
        Require(result.root == nullptr, "a failed parse left a tree", sql);
        Require(result.errorMessage != nullptr && result.errorContext != nullptr,
                "a failed parse left no message", sql);
    } else {
        Require(result.root != nullptr, "an accepted parse left no tree", sql);
        Require(PT_Regenerate(result.root) == 1, "an accepted tree did not regenerate", sql);
        const std::string text = result.root->text;
        Require(PT_Regenerate(result.root) == 1 && text == result.root->text,
                "a second regeneration changed the text", sql, text);
        if (result.root->type == PT_SELECT)
            selected = text;
    }
    SQL_ParseResultFree(&result);
    if (again && !selected.empty()) {
        SQL_PARSE_RESULT reparsed{};
        Require(SQL_ParseStatement(selected.c_str(), &reparsed) == 0,
                "a regenerated SELECT does not parse", sql, selected);
        SQL_ParseResultFree(&reparsed);
    }
    return selected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Statements are NUL-terminated: the input is cut at its first NUL.
    std::string input(reinterpret_cast<const char *>(data), size);
    input.resize(std::string_view(input.c_str()).size());
    Check(input, true);
    Check("SELECT a FROM t WHERE " + input, true);
    return 0;
}
