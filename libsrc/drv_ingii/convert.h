// Result value conversion.
//
// Values arrive from OpenAPI in the Ingres form their descriptor announces.
// `IIValue2Coldata` puts one into one dataset cell of the type the column's
// description chose: numbers copied or widened, character data copied
// (trimmed on request), dates and timestamps rendered to text by OpenAPI and
// parsed back, decimals as text read from their packed digits (what OpenAPI's
// rendering would show), the types without a native cell as text.  A
// narrow text cell holds server text, UTF-8, in both drivers, national
// characters converted to it: the core gives it to the application in the
// form each target asks for, so a wide target gets every character and
// only the ANSI driver's narrow targets pass through its code page.  The
// helpers do their conversions through IIapi_convertData; the text they
// produce is the driver's narrow text: the session's character set where
// that is UTF-8 (the Unicode driver, and the ANSI driver in a UTF-8
// locale), else the ANSI driver's single-byte code page, where character
// data and national characters alike are converted to it.
#pragma once

#include "openapi/iiapi.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct AgentStmt;
struct Coldata;

// Puts a value into row `row` of the column: NULL sets the indicator only;
// otherwise the indicator becomes 0 and the cell receives the value.  0, 15
// when a money value cannot be converted, 16 when memory runs out;
// unsupported pairs are logged and leave the cell empty.
uint32_t IIValue2Coldata(const AgentStmt *stmt, const IIAPI_DESCRIPTOR *descr,
                         const IIAPI_DATAVALUE *value, Coldata *column, uint32_t row);

// Any value as narrow text, in a malloc'ed buffer the caller frees: 0, or 16.
// Values OpenAPI cannot render give a marker text ("(invalid type)", ...);
// national characters are converted as IINchar2Char does.
uint32_t IIValue2String(const IIAPI_DESCRIPTOR *descr, const IIAPI_DATAVALUE *value, char **text);
// A real (a float of `width` 4, a double of 8) as OpenAPI renders it: the
// shortest text that reads back as the same value of its type; empty when
// the conversion fails.
std::string IIRealText(const void *real, uint16_t width);
// Character data as UCS-2, at most `limit` characters and a terminator.
uint32_t IIValue2Wide(const IIAPI_DESCRIPTOR *descr, const IIAPI_DATAVALUE *value, char16_t *dest,
                      uint32_t limit);
// A money value as an 8-byte float; 15 when the conversion fails.
uint32_t IIMoney2Double(const IIAPI_DESCRIPTOR *descr, const IIAPI_DATAVALUE *value, void *dest);
// UCS-2 text of `srcLength` bytes into narrow text of `dstLength` bytes,
// blank-padded; 0 or 15.  Narrow text is the session's character set where
// the driver's narrow text is UTF-8, else the ANSI driver's single-byte code
// page ('?' for what it lacks).
uint32_t IINchar2Char(uint32_t srcLength, const char16_t *src, uint32_t dstLength, char *dst);
// A counted UCS-2 value (16-bit count in front) into a NUL-terminated narrow
// text in `dst`, as IINchar2Char; 0 or 15.
uint32_t IINvarchar2Varchar(uint32_t srcLength, const void *src, uint32_t dstLength, char *dst);
// UTF-8 text as text of the session character set (malloc'ed), or nullptr;
// for text sent to the server, in either driver.
char *IIUtf8ToSessionText(const char *utf8);
// Narrow text between the driver and the server.  The session's text is
// UTF-8; where the ANSI driver's narrow text is a single-byte code page, SQL
// text and narrow text values are converted on their way out and narrow
// text results on their way in.  Narrow text that is UTF-8 already (the
// Unicode driver's, the ANSI driver's in a UTF-8 locale) passes unchanged.
bool IINarrowIsCodePage();
// The bytes `text` of `n` bytes needs as server text.
size_t IIServerTextLength(const char *text, size_t n);
// `n` bytes of narrow text as server text: a malloc'ed, NUL-terminated copy
// (its byte count in *length when not null), or nullptr when memory runs out.
// `already`: the text is server text already and is copied as it stands.
char *IIToServerText(const char *text, size_t n, size_t *length, bool already = false);
// `n` bytes of server text into at most `room` bytes of narrow text at
// `out` (no terminator); the bytes written.  Characters the code page lacks
// become '?', as do broken sequences.  `out` may be `text` itself: the
// narrow form is never longer.
size_t IIFromServerText(const char *text, size_t n, char *out, size_t room);
// A single-byte code page to UTF-8 (at most 3 bytes a character) and back,
// whatever the driver; the bytes written.
size_t IICodePageToUtf8(const char *text, size_t n, char *out);
size_t IIUtf8ToCodePage(const char *text, size_t n, char *out, size_t room);
// 1 to 12 for a lower-case three-letter month name, else 0.
int32_t IIMonthNumber(const char *three);

// The parsed fields of a rendered date: {year, month, day, hour, minute,
// second, fraction}.  The text is the 64-character rendering.
struct RenderedDate {
    int32_t year, month, day, hour, minute, second, fraction;
};
RenderedDate ParseRenderedDate(const char *text);
