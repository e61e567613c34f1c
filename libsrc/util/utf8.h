// UTF-16 and UTF-8 text: measuring, converting, filling caller buffers, and
// simple Unicode case mapping.
//
// The Unicode driver works in UTF-8 and meets the application in UTF-16.  A
// character beyond the BMP is a surrogate pair on the 16-bit side and a
// four-byte sequence in UTF-8; a lone surrogate unit encodes as U+FFFD, and
// an encoded surrogate or a code point beyond U+10FFFF decodes as U+FFFD.
// Decoding stops at the first invalid byte without an error; overlong forms
// decode as they stand (C0 80 is U+0000).  No conversion splits a pair or a
// sequence: a buffer too small for the next character ends before it.
//
// Lengths are 64-bit; VNX_NTS means NUL-terminated.  Optional output lengths
// are 16-bit (the width of an ODBC string length) and are stored only when the
// pointer is not NULL.  Returned copies come from malloc and are released by
// the caller with free().  Buffer fillers return 0, or -1 for a NULL source or
// buffer and for truncation (the buffer then holds the longest whole-character
// prefix, terminated).  No state besides the constant case tables.
#pragma once

#include <cstdint>

#include "util/nts.h"

// Most bytes of one UTF-8 character.
inline constexpr uint32_t kUtf8CharBytes = 4;

// --- measuring --------------------------------------------------------------

// UTF-8 bytes needed for n units (VNX_NTS: up to the first NUL unit; NUL
// units inside a count take one byte each), without terminator.
int64_t wide_utf8_length(const char16_t* w, int64_t n);
// Characters in the first n bytes (VNX_NTS: before the NUL); 0 when the first
// byte is NUL.
int64_t utf8_char_count(const char* s, int64_t n);
// UTF-16 units of the first n bytes (VNX_NTS: before the NUL), as far as
// they decode: two for a character beyond the BMP.
int64_t utf8_utf16_length(const char* s, int64_t n);
int64_t wide_strlen(const char16_t* w);
// Whether the n bytes at s are well-formed UTF-8: no stray or missing
// continuation byte, no overlong form, no surrogate, nothing beyond
// U+10FFFF, and with bmp_only nothing beyond U+FFFF.
bool utf8_valid(const char* s, int64_t n, bool bmp_only);
// The length of the longest prefix of the n bytes at s that has at most
// limit bytes and does not end inside a character.
int64_t utf8_whole_prefix(const char* s, int64_t n, int64_t limit);

// --- UTF-16 to UTF-8 --------------------------------------------------------

// Encodes up to a NUL unit or until the next character does not fit in room
// bytes; no terminator; returns the bytes written.
int64_t wide_to_utf8_bytes(const char16_t* w, char* out, int64_t room);
// Encodes exactly the first n units (NULs included) while whole characters
// fit; returns the bytes written and stores the units consumed.
int64_t wide_to_utf8_n(const char16_t* w, char* out, int64_t n, int64_t room, uint16_t* consumed);
char* wide_to_utf8_strdup(const char16_t* w);
// n units, or VNX_NTS.  The form every wide export uses for its input text.
char* wide_to_utf8_dup(const char16_t* w, int64_t n);
// Fills a buffer of size bytes; stores the bytes converted.
int32_t wide_to_utf8_copy(const char16_t* w, char* out, int64_t size, uint16_t* length);

// --- UTF-8 to UTF-16 --------------------------------------------------------

// Decodes a NUL-terminated text into at most max units; no terminator.
int64_t utf8_to_wide_n(const char* s, char16_t* out, int64_t max);
// The same routine under the name the Ingres agent uses.
int64_t utf8_to_ucs2_n(const char* s, char16_t* out, int64_t max);
// Decodes within the first n bytes (a NUL byte is U+0000 and does not stop
// it); stores the bytes consumed.
int64_t utf8_to_wide_counted(const char* s, char16_t* out, int64_t n, int64_t max, uint16_t* consumed);
char16_t* utf8_to_wide_dup(const char* s);
char16_t* utf8_to_wide_ndup(const char* s, int64_t n);
// Fills a buffer of size units; stores the units converted.
int32_t utf8_to_wide_buf(const char* s, char16_t* out, int64_t size, uint16_t* length);
// ODBC output form: stores the full character count first (even when out is
// NULL, before any truncation), so the caller can report the length the
// whole value needs.  NULL s: -1; NULL out: 0; else as utf8_to_wide_buf.
int32_t utf8_to_wide_out(const char* s, char16_t* out, int64_t size, uint16_t* length);
// Converts what fits in size units and terminates; returns out.
char16_t* utf8_to_wide_copy(char16_t* out, const char* s, int64_t size);
// Converts all of s and terminates, unbounded (the caller guarantees room).
char16_t* utf8_to_wide_strcpy(char16_t* out, const char* s);

// --- case mapping (simple mappings of Unicode 3.2.0) -------------------------

// Packed entries sorted by code point: bits 0-17 code point, bits 18-30 the
// magnitude of the delta, bit 31 set when the delta is negative.  An entry
// with bit 31 set and magnitude 0 takes its delta from case_wide_deltas (the
// two deltas, of U+212A and U+212B, that need more than 13 bits).
inline constexpr int32_t CASE_UPPER_COUNT = 759;
inline constexpr int32_t CASE_LOWER_COUNT = 749;
extern const uint32_t case_upper_table[CASE_UPPER_COUNT];
extern const uint32_t case_lower_table[CASE_LOWER_COUNT];

struct CaseWideDelta {
    uint32_t code_point;
    int32_t delta;
};
extern const CaseWideDelta case_wide_deltas[2];

// Delta of c in a table of n entries, 0 when c has none.
int32_t case_delta_find(const uint32_t* table, int32_t n, uint32_t c);
char16_t wide_toupper(char16_t c);
char16_t wide_tolower(char16_t c);

// In place on a NUL-terminated UTF-8 text held in a buffer of size bytes; the
// text may get shorter or longer, and is cut to whole characters to fit.
// Returns s (unchanged when memory runs out).
char* utf8_strupr(char* s, int64_t size);
char* utf8_strlwr(char* s, int64_t size);
