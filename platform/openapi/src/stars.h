// Statements without the row identifier: the * of select lists, the natural
// joins and the whole rows of tables.
//
// Every table carries the column tid (see the compatibility schema), which
// PostgreSQL includes wherever a select list says *: in the rows of SELECT
// DISTINCT *, in the branches of a UNION or EXCEPT, in INSERT INTO a SELECT *
// FROM b, in a view made of SELECT *.  It is also a column that any two tables
// have in common, so a NATURAL JOIN would join on it and lose the rows that
// match on the application's columns; and it is part of a whole row q.*, so
// two rows with the same values would compare unequal.  Ingres's tid is not a
// column of the table: * never stands for it, a natural join never joins on
// it.  So before such a statement runs, the server reads it (it alone knows
// the columns: through aliases, joins, subqueries and common table
// expressions) and renders each * as the columns it stands for and each
// natural join as a JOIN ... USING (the columns in common).  The statement's
// own text then gets those columns in place of its *, and USING (the columns
// in common but tid) in place of the NATURAL of a join that would join on
// tid.  Only those change: the rest of the text, ORDER BY positions included,
// stays as the application wrote it, so that positions count the columns
// that the application sees.
//
// In a read-only transaction the server cannot make the function that renders
// a statement; a second session of the connection, opened when first needed,
// renders it in a transaction of its own, which it always rolls back.
#pragma once

#include "sql_text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace iiapi {

struct Conn;

namespace stars {

// Where the statement's query is (the whole of a query, UPDATE or DELETE, or
// the query of INSERT ... query, CREATE VIEW ... AS query, CREATE TABLE ...
// AS query), as offsets into the text, and what there is to change in it: a
// * that may stand for tid (none in EXISTS, and none when a nested select
// list names tid itself: then the * that reach it are left as they are), a
// natural join, a whole row.  None when there is nothing to change, and for
// text of several statements (the server would run the second one while it
// reads the first).
struct Query {
    size_t begin = 0, end = 0;
    bool stars = false, naturalJoins = false;
    bool rows = false;    // a q.* in an expression: a whole row, see rowEdits
    bool tables = false;  // TABLE name, which is SELECT * FROM name
};
std::optional<Query> find(std::string_view text);

bool hasNaturalJoin(std::string_view text);  // a NATURAL keyword

// The branches of the set operations (UNION, INTERSECT, EXCEPT) at the top of
// a query, as offsets into it; one range for a query without them.
struct Range {
    size_t begin = 0, end = 0;
};
std::vector<Range> branches(std::string_view query);

// A change of a query's text: [begin, end) becomes text.
struct Edit {
    size_t begin = 0, end = 0;
    std::string text;
};

// Each * that stands for a row identifier replaced by the columns that the
// server's rendering of the same query (deparsed) shows in its place, less
// the row identifier; none when no * stands for one, or when the two do not
// line up.
std::vector<Edit> starEdits(std::string_view query, std::string_view deparsed);

// Each natural join whose columns in common include tid made a JOIN ...
// USING (the others), or ON TRUE when tid is the only one.  None when no
// natural join has tid in common; nullopt when one may have it but the query
// and its rendering do not line up, so that the join cannot be rewritten.
std::optional<std::vector<Edit>> naturalJoinEdits(std::string_view query, std::string_view deparsed);

// Whole rows: a q.* in an expression (compared, tested with IS NULL, counted
// with DISTINCT; not the argument of a function, which takes the table's own
// row type) stands for all of q's columns, tid among them.  rowProbe is the
// query with each written as EXISTS (SELECT q.*), whose select list the
// server renders as those columns; rowEdits replaces each q.* by ROW(the
// columns but tid), or by the columns alone inside a row constructor, from
// the server's rendering of the probe.  None when no q.* has tid, or when
// the probe and its rendering do not line up.
std::string rowProbe(std::string_view query);
std::vector<Edit> rowEdits(std::string_view query, std::string_view deparsedProbe);

// The query with each TABLE name written as SELECT * FROM name.
std::string tablesAsSelects(std::string_view query);

std::string applyEdits(std::string_view text, std::vector<Edit> edits);

}  // namespace stars

// Rewrites the * and natural joins of rw's query as above (one round trip, and
// none when the text has neither).  When the server cannot read the query,
// the text stays as it is; unless it has a natural join, which could join on
// tid: then the statement fails with the server's reason (the same that the
// statement would fail with itself, as a rule).  A natural join that cannot
// be rewritten fails the statement too.  False when the text has neither
// (whatever the schema: the text alone tells).
bool hideRowIds(Conn &c, sql::Rewritten &rw);

}  // namespace iiapi
