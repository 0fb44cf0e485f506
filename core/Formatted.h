// printf-style text for status lines and messages.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

// The first snprintf only measures; the second writes, its terminator landing on the string's own.
// A formatting error gives empty text.
template <typename... Values>
std::string Formatted(const char* format, Values... values)
{
    const int length = std::snprintf(nullptr, 0, format, values...);
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, values...);
    return text;
}
