// Conversion between 16-bit text and the process code page.
//
// The process code page is fixed: Windows-1252, one byte per character,
// converted with this library's own table whatever the locale says.  The
// five bytes that Windows-1252 leaves undefined (81 8D 8F 90 9D) map to the
// C1 controls of the same value, so every byte survives a round trip;
// characters the page cannot hold become '?'.  Because the page is
// single-byte, n bytes always give n units and back, which is what every
// sizing rule below relies on.
//
// Lengths are 64-bit unless a 16-bit type is named; VNX_NTS means
// NUL-terminated.  Copies come from malloc and are freed by the caller.
#pragma once

#include <cstdint>

#include "util/nts.h"

// One character.
char16_t cp_byte_to_wide(unsigned char byte);
unsigned char cp_wide_to_byte(char16_t unit);

// n characters, no terminator, NULs converted like any other character.
void cp_to_wide_n(const char* text, int64_t n, char16_t* out);
void wide_to_cp_n(const char16_t* text, int64_t n, char* out);

// New copies; NULL for NULL text or when memory runs out.
char* wide_to_ansi_ndup(const char16_t* text, int64_t n);
char16_t* ansi_to_wide_ndup(const char* text, int64_t n);
char* wide_to_ansi_dup(const char16_t* text);  // text not NULL

// SQLGetInfoW form, sizes in bytes: stores strlen * 2 in length first (even
// when out is NULL).  NULL text: -1; NULL out: 0; truncated: -1.
int32_t ansi_to_wide_out(const char* text, char16_t* out, int64_t size, uint16_t* length);

// Unbounded copy (the caller guarantees room); returns out.
char16_t* ansi_to_wide_copy(char16_t* out, const char* text);
// Bounded copies, size in units (ansi_to_wide_buf) or bytes (wide_to_ansi_buf),
// cut and terminated to fit; return out.
char16_t* ansi_to_wide_buf(char16_t* out, const char* text, int64_t size);
char* wide_to_ansi_buf(char* out, const char16_t* text, int64_t size);

// Plain copies of 16-bit text, size in units.  0, or -1 for NULL or a cut.
// wide_copy_out stores the full length first, even when out is NULL.
int32_t wide_copy_buf(const char16_t* src, char16_t* out, uint16_t size, uint16_t* length);
int32_t wide_copy_out(const char16_t* src, char16_t* out, uint16_t size, uint16_t* length);

// Code-page text to UTF-8 in a buffer of size bytes, cut to whole characters
// and terminated; returns out (left as it was for NULL text or no memory).
char* ansi_to_utf8_buf(char* out, const char* text, int64_t size);
