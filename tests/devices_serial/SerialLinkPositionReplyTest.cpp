/*
 * Checks that a reply becomes a step count when it is decimal digits with at most one sign and
 * white space around them, and that other text gives no value instead of a partial number.
 */
#include "devices/StagePositionReply.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SerialLinkPositionReply, SignedStepCountsAreReadAndEverythingElseRefused)
{
    // 9223372036854775808 is INT64_MAX + 1 and is refused, not clamped. The explicit length 3
    // keeps the NUL after "12" in the string.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases{
        {"1025", 1025},
        {"-50", -50},
        {"+7", 7},
        {"0", 0},
        {"\n1025", 1025}, // LF left over from a CR LF line end
        {" 12 \t", 12},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"+-5", std::nullopt},
        {"12a", std::nullopt},
        {"1 2", std::nullopt},
        {"E,1", std::nullopt},
        {"R", std::nullopt},
        {"0x10", std::nullopt},
        {"1.5", std::nullopt},
        {std::string("12\0", 3), std::nullopt},
    };
    for (const auto& [reply, steps] : cases) EXPECT_EQ(ParseStepPosition(reply), steps) << "reply: \"" << reply << "\"";
}

} // namespace
