/*
 * Turns one received line into a StageCommand. The trimmed line is cut at its first space or
 * comma; the upper-cased name selects the kind, and the helpers turn the argument text into
 * numbers. Arguments that do not fit give a fresh BadArguments result, so half-parsed numbers are
 * not passed on. Nothing is kept between calls, so lines are judged independently.
 */
#include "sim/stage/StageCommand.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace {

std::string_view Trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string UpperCase(std::string_view text)
{
    std::string upper(text);
    // The unsigned char parameter matters: std::toupper is undefined for negative char values
    // other than EOF.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

bool ParseSteps(std::string_view text, std::int64_t& steps)
{
    text = Trim(text);
    // std::from_chars takes a minus but no plus, so one plus is dropped. "+5" gives 5, while "+-5"
    // keeps its plus and fails.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, steps, 10);
    // The number must fill the text: "12x" stops early and fails, as does a value beyond 64 bits.
    return !text.empty() && error == std::errc{} && stop == end;
}

// Two step counts separated by a comma or by blanks, as "G" takes them.
bool ParseStepPair(std::string_view text, std::int64_t& first, std::int64_t& second)
{
    text = Trim(text);
    const std::size_t split = text.find_first_of(" ,");
    if (split == std::string_view::npos) return false;
    std::string_view rest = Trim(text.substr(split + 1));
    // For "100 , 200" the cut falls on the blank, which leaves the comma at the front of the rest.
    if (!rest.empty() && rest.front() == ',') rest.remove_prefix(1);
    return ParseSteps(text.substr(0, split), first) && ParseSteps(rest, second);
}

bool IsTriggerSetup(const std::string& name)
{
    static const std::array<std::string_view, 4> names{"TTDEL", "TTLTP", "TTLACT", "TTLTRG"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

StageCommand ParseStageCommand(std::string_view line)
{
    line = Trim(line);
    if (line.empty()) return {};
    const std::size_t split = std::min(line.find_first_of(" ,"), line.size());
    const std::string name = UpperCase(line.substr(0, split));
    // Without a separator split equals the line's size, and substr throws for a start beyond the
    // end, hence the clamp.
    const std::string_view arguments = Trim(line.substr(std::min(split + 1, line.size())));

    if (name == "PZ") return {arguments.empty() ? StageCommandKind::QueryZ : StageCommandKind::BadArguments};
    if (name == "U") {
        StageCommand move{StageCommandKind::MoveZRelative};
        if (!ParseSteps(arguments, move.Steps)) return {StageCommandKind::BadArguments};
        return move;
    }
    if (name == "PS") return {arguments.empty() ? StageCommandKind::QueryXY : StageCommandKind::BadArguments};
    if (name == "P") return {arguments.empty() ? StageCommandKind::QueryAll : StageCommandKind::BadArguments};
    if (name == "G") {
        StageCommand move{StageCommandKind::MoveXYAbsolute};
        if (!ParseStepPair(arguments, move.X, move.Y)) return {StageCommandKind::BadArguments};
        return move;
    }
    if (name == "SMS") {
        if (arguments.empty()) return {StageCommandKind::QuerySpeed};
        StageCommand speed{StageCommandKind::SetSpeed};
        if (!ParseSteps(arguments, speed.Steps) || speed.Steps < 1 || speed.Steps > 100)
            return {StageCommandKind::BadArguments};
        return speed;
    }
    if (IsTriggerSetup(name)) return {StageCommandKind::TriggerSetup};
    return {StageCommandKind::Unknown};
}
