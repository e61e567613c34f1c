// The text scrambler offered for passwords kept in a data source.
//
// A scrambled text is "1" followed by two upper-case hexadecimal digits per
// byte of the UTF-8 form of the text, each byte XORed with the low byte of a
// linear congruential key stream.  This hides a password from a casual look
// at a configuration file; it is not encryption.  No path of the driver
// calls these functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The core on UTF-8 bytes: "1" + hex digits, and back (none for a text of
// length 1 or one that does not start with '1'; a character that is not a
// hexadecimal digit counts as 0, a trailing odd digit is ignored).
std::string ScrambleBytes(std::string_view utf8);
std::optional<std::string> UnscrambleBytes(std::string_view scrambled);

// The Unicode driver's form: UTF-16 in, UTF-16 out.
std::u16string ScrambleText(std::u16string_view text);
// The ANSI driver's form: process code page in, narrow text out.
std::string ScrambleText(std::string_view text);
// Unscrambled into the process code page.
std::optional<std::string> UnscrambleText(std::string_view scrambled);
// Unscrambled into UTF-16.
std::optional<std::u16string> UnscrambleTextW(std::u16string_view scrambled);
