// The * of select lists without the row identifier.
//
// Every table carries the column tid (see the compatibility schema), which
// PostgreSQL includes wherever a select list says *: in the rows of SELECT
// DISTINCT *, in the branches of a UNION or EXCEPT, in INSERT INTO a SELECT *
// FROM b, in a view made of SELECT *.  Ingres's tid is not a column of the
// table and * never stands for it.  So before such a statement runs, the
// server writes out each * as the columns it stands for (it alone knows them:
// through aliases, joins, subqueries and common table expressions), and the
// statement's own text gets those columns in place of its *, less tid.  Only
// the * change: the rest of the text, ORDER BY positions included, stays as
// the application wrote it, so that positions count the columns that the
// application sees.
#pragma once

#include "sql_text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace iiapi {

struct Conn;

namespace stars {

// Where the query of a statement is (the whole statement, or the query of
// INSERT ... query, CREATE VIEW ... AS query, CREATE TABLE ... AS query), as
// offsets into the text, when one of its select lists has a *; none when
// there is nothing to write out, or when a nested select list names tid
// itself (then the * that reach it are left as they are).
struct Query {
    size_t begin = 0, end = 0;
};
std::optional<Query> find(std::string_view text);

// The branches of the set operations (UNION, INTERSECT, EXCEPT) at the top of
// a query, as offsets into it; one range for a query without them.
struct Range {
    size_t begin = 0, end = 0;
};
std::vector<Range> branches(std::string_view query);

// The query with each * that stands for a row identifier replaced by the
// columns that the server's rendering of the same query (deparsed) shows in
// its place, less the row identifier; none when no * stands for one, or when
// the two do not line up.
std::optional<std::string> substitute(std::string_view query, std::string_view deparsed);

}  // namespace stars

// Writes out the * of rw's query on the server (one round trip, and none when
// the text has no * to write out).  When the server cannot render the query,
// the text stays as it is.
void expandStars(Conn &c, sql::Rewritten &rw);

}  // namespace iiapi
