// Helpers on NUL-terminated byte strings: option splitting, comma lists,
// keyword matching, trimming, case-insensitive search, counted and quoted
// copies, the program's name, file extensions and error texts.
//
// Character classes and case are ASCII ("C" locale) whatever locale the
// application has set: SQL keywords and option words are ASCII, and the
// driver's behaviour must not change with the application's locale.
//
// Copies come from malloc and are freed with free().  program_name,
// path_set_extension and errno_text return buffers that the next call
// overwrites (path_set_extension and errno_text: the next call on the same
// thread).  VNX_NTS means NUL-terminated.
#pragma once

#include <locale.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/nts.h"

// --- option splitting -------------------------------------------------------

// Splits an option text into words: blanks and tabs separate words, ' and "
// quote (the other kind is plain inside), a backslash before ' " or \ makes
// that character plain.  Stores the count and a vector of word copies
// followed by NULLs; 0, or -1 for NULL text (count 0, vector NULL).  Words of
// any length.  Memory comes from s_alloc (never fails).  Words may be
// passwords: every buffer is wiped before it is freed, by argv_free too.
int32_t argv_build(const char* text, int32_t* argc, char*** argv);
void argv_free(char** argv);

// --- lists and keywords -----------------------------------------------------

// 1-based position of word in a comma-separated list, 0 when absent.
int32_t strlist_index(const char* list, const char* word);
// Copy of item n (1-based), trimmed; NULL when there is no such item.
char* strlist_item(const char* list, uint32_t n);
// Case-insensitive keyword at the start of text (leading white space
// skipped), followed by white space or the end: returns the position after
// the keyword and the white space after it, else NULL.
const char* keyword_match(const char* keyword, const char* text);
char* keyword_match(const char* keyword, char* text);
const char* keyword_match_exact(const char* keyword, const char* text);
char* keyword_match_exact(const char* keyword, char* text);

// --- trimming and search ----------------------------------------------------

const char* str_skip_blanks(const char* text);
char* str_skip_blanks(char* text);
// Cuts trailing white space in place; returns the last other character, NULL
// for NULL, empty or all-white text (which becomes empty).
char* str_rtrim(char* text);
const char* str_find_nocase(const char* text, const char* pattern);
char* str_find_nocase(char* text, const char* pattern);
// Portable _strnicmp and _strupr (ASCII case).
int str_nicmp(const char* a, const char* b, size_t n);
char* str_upr(char* text);
// The same comparisons on counted text (ASCII case).
bool str_equal_nocase(std::string_view a, std::string_view b);
bool str_starts_nocase(std::string_view text, std::string_view prefix);
// Position of the first occurrence of pattern at or after from; npos when
// there is none or the pattern is empty.
size_t str_find_nocase_at(std::string_view text, std::string_view pattern, size_t from = 0);

// The length of the SQL comment at the start of `s`, 0 when none starts
// there: "--" up to the end of the line, or "/*" up to its "*/" (comments
// nest, as in standard SQL), or to the end of the text.
size_t sql_comment_length(std::string_view s);

// --- copies and quoting -----------------------------------------------------

// NULL text counts as empty.  Stores the copy (NULL when memory runs out);
// returns 0.
int32_t str_ndup(char** out, const char* text, int64_t n);
// As str_ndup, without one pair of surrounding ' or " quotes.
int32_t str_ndup_unquoted(char** out, const char* text, int64_t n);
// quote + text + quote; a blank quote character gives a plain copy.
// Embedded quotes are not doubled.  NULL when memory runs out.
char* str_quote(const char* text, int64_t n, char quote);
// Copy without one pair of the given quotes (when both are there).
char* str_unquote(const char* text, int64_t n, char quote);
// Copies source with its NUL; returns the position of the copied NUL.
char* str_copy_end(char* dest, const char* source);

// --- process and system texts -----------------------------------------------

// Upper-cased name of the running program ("Unknown" when there is none),
// computed once from the program path in /proc/self/cmdline.
const char* program_name();
// The computation itself, on a given command line: the name starts after the
// last '\' or '/' and ends at the last '.' after it, else at the first blank,
// else at the end; at most 254 bytes, upper-cased; "KRNL386" reads "WOW".
std::string program_name_of(std::string_view command_line);
// The path with its extension removed (mode 0 and others), replaced (1) or
// added when it has none (2).  Paths of any length.
const char* path_set_extension(const char* path, const char* extension, int32_t mode);
// The C library's message for a known error number, else "Unknown error %u".
const char* errno_text(int32_t error);

// --- number formatting ------------------------------------------------------

// The "C" locale, for formatting and parsing numbers (strtod_l, ...) whatever
// the application's locale.
locale_t c_locale();

// Switches the calling thread to the "C" locale for its lifetime, so that
// printf-family calls in scope format numbers the same way everywhere.
class ScopedCLocale {
public:
    ScopedCLocale();
    ~ScopedCLocale();
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t saved_;
};
