// The OR-chain to UNION rewrite.
//
// A lookup of many rows by key, «SELECT ... WHERE (k = ? OR k = ? OR ...)»,
// is rewritten into a UNION of SELECTs that each carry at most ten
// parameter markers, the markers keeping their order so that the
// statement's parameters bind to the new text exactly as to the old.  The
// escape translator applies it to every SELECT with more than ten markers.
//
// The rewrite is made only where the result cannot change: the FROM list
// names plain tables (no join syntax, no subquery), the select list names
// plain columns (so no aggregate and no expression) among them the row
// identifier tid of every table, so that no two rows of the result are
// equal and the UNION's removal of duplicates loses none; there is no
// DISTINCT, GROUP BY, HAVING or comment, every term of the chain is the
// same text, and nothing but an ORDER BY of result columns follows the
// chain.  Any other statement is left as it is.
#pragma once

// The rewritten text (malloc'ed, the caller frees it), or nullptr when the
// statement does not have the required shape.
char *_or_chain_to_union(const char *sql);
