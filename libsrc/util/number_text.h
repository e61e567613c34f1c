// Reading a numeric literal of SQL text: [blanks] [+|-] digits [. digits]
// [E [+|-] digits] [blanks], with at least one digit before the exponent.
// The parts are views into the text read; nothing is converted.
#pragma once

#include <string>
#include <string_view>

struct NumberText {
    bool negative = false;
    std::string_view whole;           // digits before the point
    std::string_view fraction;        // digits after it
    std::string_view unsigned_;       // the literal without its sign and blanks
    bool exponent = false;
    bool negativeExponent = false;
    std::string_view exponentDigits;  // the exponent's digits, without its sign
};

// False when the text is not one numeric literal (n then holds what was read).
bool ReadNumberText(std::string_view s, NumberText &n);

// A numeric literal's significant digits, from the first that is not 0
// (none for zero), and how many of them stand before the point once its
// exponent is applied: "0.0125" is "125" with -1, "25E-1" "25" with 1.
struct PlacedDigits {
    std::string digits;
    long whole = 0;
};

PlacedDigits PlaceDigits(const NumberText &n);
