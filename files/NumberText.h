#pragma once
// Numbers in the text parts of image files (PIC notes, ICS headers). Both "." and
// "," are taken as the decimal mark, and nothing depends on the process locale.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrava {

// The whole text (blanks around it allowed) as a decimal number.
bool ParseDecimal(std::string_view text, double& value);
// The whole text (blanks around it allowed) as a non-negative integer.
bool ParseUnsigned(std::string_view text, uint64_t& value);
// The first run of number characters ("+,-.0123456789Ee") in the text as a decimal;
// fallback when there is no run or it is not a number.
double ExtractFloat(std::string_view text, double fallback);
// Scientific notation as the PIC notes carry it: one digit before the point, six
// after, upper-case E, a sign and at least three exponent digits, right-aligned in 13.
std::string FormatPICExponent(double value);
// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace kestrava
