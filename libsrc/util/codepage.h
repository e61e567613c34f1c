// Conversion between 16-bit text and the process code page.
//
// The process code page is the character set of the application's locale
// (LC_CTYPE): that of the locale the application set, or, while it runs in
// the C locale (it never called setlocale), the one its environment names
// (LC_ALL, LC_CTYPE, LANG), which its terminal, its files and its compiled
// strings are written in all the same; a locale the system lacks counts by
// the character set its name gives ("en_US.UTF-8").  The page is UTF-8, or a single-byte
// character set converted with a table made once through iconv; where the
// locale names no character set beyond ASCII (C, POSIX) or one the driver
// cannot convert (a multi-byte set other than UTF-8), it is Windows-1252.
// The choice is made once, at the first use, and holds for the process.
//
// A single-byte page maps every byte to one character and back: its
// undefined bytes map to the C1 controls or Latin-1 characters of the same
// value (for Windows-1252: 81 8D 8F 90 9D), so every byte survives a round
// trip; characters the page cannot hold become '?'.  The UTF-8 page takes
// the text's own bytes, a character beyond the BMP as a surrogate pair on
// the 16-bit side; malformed input reads as U+FFFD.  Either way a copy is
// cut only between whole characters.
//
// Lengths are 64-bit unless a 16-bit type is named; VNX_NTS means
// NUL-terminated.  Copies come from malloc and are freed by the caller.
#pragma once

#include <atomic>
#include <cstdint>

#include "util/nts.h"

namespace codepage_detail {
// Whether the process code page is UTF-8, for the per-value checks of a
// fetch: -1 until the page is chosen, then 0 or 1.
extern std::atomic<signed char> g_utf8;
bool utf8_first();
}  // namespace codepage_detail

// Whether the process code page is UTF-8 (else it is single-byte).
inline bool cp_is_utf8()
{
    const signed char u = codepage_detail::g_utf8.load(std::memory_order_relaxed);
    return u >= 0 ? u != 0 : codepage_detail::utf8_first();
}
// The name of the character set the process code page follows ("UTF-8",
// "WINDOWS-1252", "ISO-8859-15", ...), for traces.
const char* cp_name();
// Makes the character set `charset` (as nl_langinfo(CODESET) names it) the
// process code page: true when it is one the driver converts, false when
// Windows-1252 stands in for it.  The driver's own choice comes from the
// locale at the first use; a test program may choose before that, or
// between its tests while no other thread converts text.
bool cp_select(const char* charset);

// One character of a single-byte page.  With the UTF-8 page these see the
// bytes below 0x80 only, and any other character is '?' (0x3F) one way and
// U+FFFD the other: callers that may meet the UTF-8 page convert whole
// texts with the routines below instead.
char16_t cp_byte_to_wide(unsigned char byte);
unsigned char cp_wide_to_byte(char16_t unit);

// n characters of a single-byte page (see above), no terminator, NULs
// converted like any other character.
void cp_to_wide_n(const char* text, int64_t n, char16_t* out);
void wide_to_cp_n(const char16_t* text, int64_t n, char* out);

// New copies; NULL for NULL text or when memory runs out.
char* wide_to_ansi_ndup(const char16_t* text, int64_t n);
char16_t* ansi_to_wide_ndup(const char* text, int64_t n);
char* wide_to_ansi_dup(const char16_t* text);  // text not NULL

// SQLGetInfoW form, sizes in bytes: stores the units of the whole text * 2
// in length first (even when out is NULL).  NULL text: -1; NULL out: 0;
// truncated: -1.
int32_t ansi_to_wide_out(const char* text, char16_t* out, int64_t size, uint16_t* length);

// Unbounded copy (the caller guarantees room for strlen + 1 units); returns
// out.
char16_t* ansi_to_wide_copy(char16_t* out, const char* text);
// Bounded copies, size in units (ansi_to_wide_buf) or bytes (wide_to_ansi_buf),
// cut to whole characters and terminated to fit; return out.
char16_t* ansi_to_wide_buf(char16_t* out, const char* text, int64_t size);
char* wide_to_ansi_buf(char* out, const char16_t* text, int64_t size);

// Plain copies of 16-bit text, size in units.  0, or -1 for NULL or a cut.
// wide_copy_out stores the full length first, even when out is NULL.
int32_t wide_copy_buf(const char16_t* src, char16_t* out, uint16_t size, uint16_t* length);
int32_t wide_copy_out(const char16_t* src, char16_t* out, uint16_t size, uint16_t* length);

// Code-page text to UTF-8 in a buffer of size bytes, cut to whole characters
// and terminated; returns out (left as it was for NULL text or no memory).
char* ansi_to_utf8_buf(char* out, const char* text, int64_t size);
