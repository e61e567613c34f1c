// SQL text: a small tokenizer that knows quotes, delimited identifiers,
// dollar quoting and comments; the rewrite of Ingres SQL into PostgreSQL SQL,
// driven by one table of rules; and the recognition of the request forms that
// the Ingres agent sends as query text (prepare, execute, cursor open, session
// statements, savepoints, transaction ends).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace iiapi::sql {

enum class TokKind {
    Space,
    Comment,
    String,       // '...', E'...', X'...', $tag$...$tag$
    QuotedIdent,  // "..."
    Word,
    Number,
    Marker,       // ?
    Param,        // $1
    Punct,        // any other character; :: is one token
};

struct Token {
    TokKind kind;
    std::string_view text;
};

std::vector<Token> tokenize(std::string_view text);

// Case-insensitive comparison of a word with a lower-case keyword.
bool isWord(const Token &t, std::string_view lowerKeyword);
bool isPunct(const Token &t, std::string_view p);
bool isIdentifier(const Token &t);  // a word or a quoted identifier
bool significant(const Token &t);   // neither white space nor a comment
// A keyword after which an expression starts (SELECT, WHERE, AND, IN, ...):
// a word followed by ( after it is a function call, and a ( after it is none.
bool isExpressionKeyword(const Token &t);
// Index of the next significant token at or after i, or toks.size().
size_t nextSig(const std::vector<Token> &toks, size_t i);
// Whether the FROM at i begins a FROM clause: not the FROM of the operator
// IS [NOT] DISTINCT FROM, which a select list or a condition holds.
bool clauseFrom(const std::vector<Token> &toks, size_t i);

// An identifier as the server reads it: a quoted one without its quotes,
// any other folded to lower case.
std::string identifierName(const Token &t);

// One item of a select list: its first and last token (indexes into the
// tokens searched), and whether it is a star (* or q.*) with its qualifier q.
struct SelectItem {
    size_t first = 0, last = 0;
    bool star = false;
    std::string qualifier;  // as identifierName gives it; empty for *
};
struct SelectList {
    int depth = 0;  // parentheses around its SELECT, from the start of the search
    size_t select = 0;  // its SELECT keyword
    std::vector<SelectItem> items;
};

// The select lists among tokens [begin, end), in the order of their SELECT
// keywords (a subquery in an item comes after the list of that item).
std::vector<SelectList> selectLists(const std::vector<Token> &toks, size_t begin, size_t end);

// Index of the token that says what the statement starting at token i does:
// its first word, behind opening parentheses and behind the common table
// expressions of a WITH; toks.size() when there is none.
size_t mainVerb(const std::vector<Token> &toks, size_t i = 0);

// Select: a statement that returns rows (SELECT, VALUES, TABLE, each also
// parenthesised or behind WITH); Dml: INSERT, UPDATE, DELETE, MERGE;
// Transaction: one that begins, ends or prepares the session's transaction
// (BEGIN, START, COMMIT, END, ROLLBACK, ABORT, PREPARE TRANSACTION, and
// COMMIT or ROLLBACK PREPARED; not the savepoint forms).  The server takes
// one statement a text (the extended protocol refuses more), and none of
// these can stand behind parentheses or WITH, so the first word tells.
// Notification: LISTEN, UNLISTEN and NOTIFY.
enum class StatementKind { Select, Dml, Ddl, Transaction, Notification, Other };

// Whether the statement that begins at token i (behind white space and
// comments) is of StatementKind::Transaction.
bool controlsTransaction(const std::vector<Token> &toks, size_t i = 0);

// A sized Ingres type (NCHAR(n) and the like) that the text names: its domain
// must exist before the statement runs (ii_compat.sized_type).
struct SizedType {
    std::string kind;  // nchar, nvarchar, byte, varbyte
    int length;
    bool operator==(const SizedType &) const = default;
};

struct Rewritten {
    std::string text;
    int markers = 0;  // ? markers, now $1 .. $markers
    std::vector<SizedType> sizedTypes;
    bool selectListNamesTid = false;
    bool isCopy = false;  // COPY, which has no OpenAPI form
    // A statement that the server runs only outside a transaction block and
    // first in its pipeline (CREATE DATABASE, VACUUM, ... CONCURRENTLY).
    bool alone = false;
    // Every relation that the statement names is an Ingres catalog (a name
    // that begins with ii or lgmo_), and it names at least one: the driver's
    // catalog queries, whose results must have bounded types only.
    bool readsCatalogsOnly = false;
    StatementKind kind = StatementKind::Other;
    // For each item of a query's select list that is a cast to a type of
    // the compatibility schema (CAST(x AS nvarchar(5))), that domain's name
    // (nvarchar_5), else ""; up to the first * of the list.  The server
    // describes a value of a domain by its base type.
    std::vector<std::string> castDomains;
    // rowLimit(text), with the text it was read from: a prepared statement
    // opens its cursor on one text again and again (see rowLimitOf).
    mutable std::string limitText;
    mutable int limit = 0;
    mutable bool limitKnown = false;
    // A quoted literal of no type of its own holds an interval's text in
    // ODBC's form with a sign before its days and a time ('-1 02:03:04'),
    // whose sign is the whole interval's where a column or an operand makes
    // the literal an interval: the server reads such a text so in the
    // sql_standard interval style alone (see signsWholeInterval).
    bool signedIntervalText = false;
    // A Transaction statement that ends another, prepared transaction
    // (COMMIT PREPARED, ROLLBACK PREPARED) and leaves the session's alone.
    bool endsPrepared = false;
};

// The row limit a query's text ends with (LIMIT n, FETCH FIRST n ROWS
// ONLY), or 0: its result holds at most that many rows.  Read from the
// text's tokens: a LIMIT in a comment, a string or a quoted name is none.
int rowLimit(std::string_view text);
// rowLimit(rw.text), read once for as long as the text stays the same.
int rowLimitOf(const Rewritten &rw);

// Rewrites Ingres SQL into PostgreSQL SQL: ? markers become $n; varchar(,
// char( and date( used as functions become "varchar"(, bpchar( and
// ii_compat.date(; the LIKE suffix \[ \]% (Ingres character ranges that match
// the padding of fixed-length names) is dropped; Ingres type names in DDL map
// to the domains of the compatibility schema, C(n) and TEXT(n) to char(n)
// and varchar(n), and so do the type names of CAST(x AS type) and x::type
// in any statement; X'hex' becomes a bytea literal;
// a trailing FOR READONLY is dropped.
//
// copies, when given, receives each literal that went into the text as it
// was: a number, or a string of no prefix that no LIKE reads (whose value
// the rewriting never looks at); its offset in ingres and in the text.
struct LiteralCopy {
    size_t in = 0, out = 0, size = 0;
};
Rewritten rewrite(std::string_view ingres, std::vector<LiteralCopy> *copies = nullptr);

// Whether a quoted literal ('...', with its quotes) holds the text of an
// interval in ODBC's form whose leading sign PostgreSQL's interval style
// gives to the days alone: "-d hh:mm[:ss[.f]]".
bool signsWholeInterval(std::string_view literal);

// The castDomains of a rewritten query text.
std::vector<std::string> castDomains(std::string_view text);

// The most characters that a text item of a query's select list can have,
// as far as its operands tell: a literal's own length, a column's declared
// one, the sum of a concatenation, the most of a CASE or COALESCE, the
// operand's of the functions that keep a text's length (trim, left,
// substring; upper and lower times `caseGrowth`, which full case mappings
// need; repeat, its count written out, times its text), and so on.  Names
// of columns are the operands the server must describe: evaluate() takes
// their lengths.
struct TextBound {
    enum class Op { Unknown, Const, Operand, Sum, Max, Times };
    Op op = Op::Unknown;
    long value = 0;    // Const: characters; Times: the factor
    int operand = -1;  // Operand: its index
    std::vector<TextBound> parts;
    // The bound, or -1 when unknown; operandLengths[i] < 0: unknown.
    long evaluate(const std::vector<long> &operandLengths, long caseGrowth) const;
};
// The digits of a number item of a query's select list, derived from its
// operands' types as Ingres derives a decimal expression's: a literal's own
// digits, a column's declared precision and scale, for a sum or difference
// the most of each and a whole digit more, for a product the sums of both,
// for SUM a scale of its operand's and the most whole digits, the most of
// each for MIN, MAX, COALESCE and CASE.  A quotient, an average and any
// other function are unknown: their digits depend on the values.
struct NumberBound {
    enum class Op { Unknown, Digits, Operand, Add, Multiply, Same, Most, Total };
    Op op = Op::Unknown;
    int whole = 0, scale = 0;  // Digits
    int operand = -1;          // Operand: its index
    std::vector<NumberBound> parts;
    // Whole digits and scale; false when unknown.  operandDigits[i]: the
    // operand's {whole, scale}, whole < 0 when it is no exact number.
    bool evaluate(const std::vector<std::pair<int, int>> &operandDigits, int *whole, int *scale) const;
};
struct TextBounds {
    std::vector<TextBound> items;     // by item of the select list
    std::vector<NumberBound> numbers;  // by item of the select list
    std::vector<std::string> operands;  // the names they need described
    std::string from;                 // the query's FROM clause, to describe them in
};
// The bounds of the items of a query's select list (of a text the rewriting
// made); none for a statement whose result is more than its first select
// list (UNION, INTERSECT, EXCEPT) or that has a WITH.
TextBounds textBounds(std::string_view text);

// Whether every relation that the tokens name (after FROM, JOIN, UPDATE and
// INTO, and after the commas of a FROM list) is a catalog, and there is one.
bool readsCatalogsOnly(const std::vector<Token> &toks);

// The tokens (indexes) of the unqualified names of Ingres catalogs that
// stand as relations of a statement: the rewriting names their schema, so
// that neither a search path without it nor a table of the same name in a
// schema before it changes what they read (Ingres reserves the names).
std::vector<size_t> catalogRelations(const std::vector<Token> &toks);

// A SET of the search path (SET [SESSION | LOCAL] search_path {TO | =} ...,
// SET SCHEMA ...) that leaves out the compatibility schema, with it put
// back: before pg_catalog where the list names that, else at its end and
// pg_catalog after it, as the session's own path has them (the schema's
// functions win over the built-in functions of the same name).  The
// application's schemas keep their places.  Empty for any other text;
// `moved` (when given) receives the old and new offsets of its literals.
std::string keepCompatSchema(std::string_view text, std::vector<std::pair<size_t, size_t>> *moved = nullptr);

// The forms of query text that the library handles itself.
struct Request {
    enum class Form {
        Plain,         // any other statement: rewritten and run
        Prepare,       // prepare NAME into sqlda from TEXT
        Execute,       // execute NAME
        Session,       // SET SESSION READ WRITE|READ ONLY, ISOLATION LEVEL ...
        LockMode,      // SET LOCKMODE ...: the session's TIMEOUT taken, the rest accepted without effect
        XaBranch,      // set session with xa_xid=...
        Savepoint,     // SAVEPOINT x
        Release,       // RELEASE [SAVEPOINT] x
        RollbackTo,    // ROLLBACK [WORK | TRANSACTION] TO [SAVEPOINT] x
        Commit,        // COMMIT [WORK]
        Rollback,      // ROLLBACK [WORK]
    };
    Form form = Form::Plain;
    std::string name;       // statement name for Prepare, Execute
    std::string body;       // Prepare: the statement; Savepoint, RollbackTo: the text
    std::string isolation;  // Session: "READ COMMITTED" and so on, empty when not given
    std::string access;     // Session: "READ ONLY", "READ WRITE" or empty
    // LockMode: the session's lock wait in milliseconds (0: without limit)
    // when SET LOCKMODE SESSION gives a TIMEOUT; -1 when it does not.
    int lockTimeoutMs = -1;
};

Request recognise(std::string_view text);

// The session setting that a statement would turn away from the value the
// session's text is written for (SET standard_conforming_strings = off,
// SET client_encoding or SET NAMES to other than UTF8, or set_config of
// them): its name, else "".  The rewriting writes its literals
// for conforming strings; under the other reading a backslash in a quoted
// literal escapes, and the same text means other values.
std::string changedFixedSetting(std::string_view text);

// The words of a text made of nothing but ASCII letters, digits and
// underscores between white space: up to `max` of them into `words`, and
// their count; -1 for a text with any other character or more words (which
// only the tokenizer reads right).
int plainWords(std::string_view text, std::string_view *words, int max);
// Case-insensitive comparison of a word with a lower-case keyword.
bool isKeyword(std::string_view word, std::string_view lowerKeyword);

// True when text is a single identifier, optionally followed by FOR READONLY
// (or FOR READ ONLY, FOR UPDATE): the name of a prepared statement to open.
bool isStatementName(std::string_view text, std::string *name);

// "name" with embedded quotes doubled; 'text' likewise.
std::string quoteIdent(std::string_view name);
std::string quoteLiteral(std::string_view text);

// Statement text for the request log: the literal after PASSWORD is masked.
std::string maskSecrets(std::string_view text);

}  // namespace iiapi::sql
