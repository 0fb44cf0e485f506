/*
 * Reads step counts out of reply text and judges whether a reported position fits a move.
 * ParseXYStepPosition cuts a line at its commas and hands each piece to ParseStepPosition, so both
 * refuse the same malformed numbers. The functions keep no state between calls.
 */
#include "devices/StagePositionReply.h"

#include <charconv>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<std::int64_t> ParseStepPosition(std::string_view reply)
{
    std::string_view number = TrimBlanks(reply);
    // from_chars takes a minus sign but not a plus sign; accept both.
    if (number.size() > 1 && number.front() == '+' && number[1] != '-') number.remove_prefix(1);
    std::int64_t steps = 0;
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, steps, 10);
    // Requiring stop to reach the end refuses "12a" instead of reading it as 12; an overflow or an
    // empty text shows up in error.
    if (error != std::errc{} || stop != end) return std::nullopt;
    return steps;
}

bool PositionConfirmsMove(std::int64_t reportedSteps, std::int64_t expectedSteps, std::int64_t moveSteps)
{
    // In unsigned arithmetic, so that no distance between two 64-bit positions overflows.
    const auto distance = [](std::int64_t a, std::int64_t b) {
        return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                      : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    };
    // The halving rounds down: a move of 5 steps tolerates 2 either way, a move of 1 step none.
    return distance(reportedSteps, expectedSteps) <= distance(moveSteps, 0) / 2;
}

std::optional<XYSteps> ParseXYStepPosition(std::string_view reply)
{
    const std::size_t first = reply.find(',');
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view rest = reply.substr(first + 1);
    const std::size_t second = rest.find(',');
    const auto x = ParseStepPosition(reply.substr(0, first));
    const auto y = ParseStepPosition(rest.substr(0, second));
    // What follows the second comma must be one number: "1,2,3" passes, "1,2," and "1,2,3,4" do
    // not.
    if (second != std::string_view::npos && !ParseStepPosition(rest.substr(second + 1))) return std::nullopt;
    if (!x || !y) return std::nullopt;
    return XYSteps{*x, *y};
}
