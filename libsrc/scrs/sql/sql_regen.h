// Regeneration of SQL text from a parse tree, and the splicing of generated
// clauses into such text.
//
// Every inner node's text is rebuilt bottom-up from its template and its
// children's texts, so that after edits to single nodes the root's text is
// the edited statement.  Templates copy their blanks whatever the children
// hold: empty optional parts leave their blanks behind (a query regenerates
// with two blanks after SELECT when it has no set quantifier, and with
// trailing blanks for its empty clauses), and callers rely on these exact
// texts.
//
// Children's texts are inserted as they stand: application text (literals,
// names) is never read as template code, whatever bytes it holds.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

struct PT_NODE;

// Room of each of the two work stacks of one regeneration: a tree that needs
// more (a list of some 20000 items) is not regenerated.
inline constexpr std::size_t PT_REGEN_STACK_ROOM = 20000;
// Bytes that the texts of one regeneration may take in all.  Each inner
// node keeps its own text, so the texts of a list grow with the square of
// its length; a tree beyond this is not regenerated.
inline constexpr std::size_t PT_REGEN_TEXT_BUDGET = std::size_t{128} << 20;

// The lock every regeneration runs under.  It exists from first use on, so
// trees can be regenerated without a connection.
std::recursive_mutex &PT_RegenerateLock();

// Recomputes the text of every inner node below and including `root` (not
// its siblings) and returns 1.  Returns 0 and leaves every text as it was
// when root is NULL, the tree needs more than PT_REGEN_STACK_ROOM entries on
// a work stack, its texts would take more than PT_REGEN_TEXT_BUDGET bytes,
// a node's child count does not match its linked children, or the stacks
// cannot be allocated.  Returns 0 too when memory for a text runs
// out half way; the texts are then a mix of old and new ones, each of them
// a valid string.  Takes PT_RegenerateLock; needs no parse mutex.
int PT_Regenerate(PT_NODE *root);

// The placeholder that the analysis puts into a statement's select list,
// WHERE clause or ORDER BY clause, where a builder later puts key columns or
// key conditions.
inline constexpr std::string_view PT_PLACEHOLDER{"\x01\x01\x01", 3};

// Builds `text` with its first placeholder replaced by `clause`.  Both are
// copied byte for byte: nothing of either is interpreted, so bytes of the
// application's statement (0xFF included) reach the server as written.
// This is the way to put a generated clause into regenerated text; never
// turn the placeholder into a template argument and expand the whole text.
// Returns false, leaving `out` empty, when `text` holds no placeholder or
// memory runs out.
bool PT_SplicePlaceholder(std::string_view text, std::string_view clause, std::string &out);
// The same into a malloc'ed NUL-terminated string (free with free()); NULL
// when text is NULL, holds no placeholder, or memory runs out.  A NULL
// clause counts as "".
char *PT_SplicePlaceholderDup(const char *text, const char *clause);
