/*
 * Turns number text into values and back with std::from_chars and printf-style formatting.
 * ParseDecimal and ParseUnsigned accept a number only when it fills the whole trimmed text, and
 * leave the output untouched on failure. ExtractFloat cuts a run out of free text and hands it to
 * ParseDecimal; FormatPICExponent reshapes what Format prints.
 */
#include "files/NumberText.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kestrava {

namespace {
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}
} // namespace

bool ParseDecimal(std::string_view text, double& value)
{
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.size() > 64) return false;
    std::string copy(text);
    // A decimal comma becomes a point because from_chars knows only the point: "1,5" gives 1.5,
    // while "1,234.5" becomes "1.234.5", stops at the second point and fails.
    for (char& c : copy)
        if (c == ',') c = '.';
    double parsed = 0;
    const auto [end, ec] = std::from_chars(copy.data(), copy.data() + copy.size(), parsed);
    if (ec != std::errc() || end != copy.data() + copy.size()) return false;
    value = parsed;
    return true;
}

bool ParseUnsigned(std::string_view text, uint64_t& value)
{
    text = Trim(text);
    uint64_t parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // For an unsigned type from_chars takes no sign and reports overflow in ec, so "-1" and 2^64
    // both fail.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
    value = parsed;
    return true;
}

double ExtractFloat(std::string_view text, double fallback)
{
    auto isNumberChar = [](char c) {
        return (c >= '0' && c <= '9') || c == '+' || c == ',' || c == '-' || c == '.' || c == 'E' || c == 'e';
    };
    std::size_t start = 0;
    while (start < text.size() && !isNumberChar(text[start])) ++start;
    std::size_t end = start;
    while (end < text.size() && isNumberChar(text[end])) ++end;
    double value = 0;
    return ParseDecimal(text.substr(start, end - start), value) ? value : fallback;
}

std::string FormatPICExponent(double value)
{
    std::string text = Format("%.6E", value);
    // C gives at least two exponent digits; the notes carry at least three.
    const std::size_t e = text.find('E');
    // 1.5 prints as "1.500000E+00"; one zero goes in after the sign and gives "1.500000E+000",
    // already 13 wide.
    if (e != std::string::npos && e + 2 < text.size() && text.size() - (e + 2) < 3)
        text.insert(e + 2, 3 - (text.size() - (e + 2)), '0');
    if (text.size() < 13) text.insert(0, 13 - text.size(), ' ');
    return text;
}

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring vsnprintf uses up its argument list, so it gets a copy and args stays fresh
    // for the real print.
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (size > 0) {
        std::vector<char> buffer(std::size_t(size) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), std::size_t(size));
    }
    va_end(args);
    return text;
}

} // namespace kestrava
