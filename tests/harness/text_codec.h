// Text forms that tests hand to and read from the drivers: UTF-8 (the form
// test sources hold) to and from UTF-16 (the wide functions and SQL_C_WCHAR,
// surrogate pairs included), and to and from the narrow text of the ANSI
// driver: the code page of the locale, UTF-8 or (in the C locale)
// Windows-1252.
#pragma once

#include <cstddef>
#include <string>

namespace vnxtest {

std::u16string Utf16(const std::string &utf8);
std::string Utf8(const char16_t *w, std::size_t units);
inline std::string Utf8(const std::u16string &w) { return Utf8(w.data(), w.size()); }
// A buffer of SQLWCHAR (unsigned short in unixODBC), `units` long or, without
// a length, up to its terminator.
inline std::string Utf8(const unsigned short *w, std::size_t units)
{
    return Utf8(reinterpret_cast<const char16_t *>(w), units);
}
inline std::string Utf8(const unsigned short *w)
{
    return Utf8(w, std::char_traits<char16_t>::length(reinterpret_cast<const char16_t *>(w)));
}

// UTF-8 as Windows-1252 ('?' for what the page lacks), and back.
std::string ToCp1252(const std::string &utf8);
std::string FromCp1252(const std::string &bytes);

// Whether the narrow text of this program, as an application, is UTF-8:
// the character set its environment's locale names (LC_ALL, LC_CTYPE,
// LANG) is.  Otherwise (the C locale the tests run in) it is Windows-1252.
bool NarrowIsUtf8();
// UTF-8 as the program's narrow text, and back.
std::string ToNarrow(const std::string &utf8);
std::string FromNarrow(const std::string &bytes);

}  // namespace vnxtest
