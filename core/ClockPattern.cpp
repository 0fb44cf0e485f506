/*
 * Builds a stream's port values by raising bits in a zeroed array, one frame after another, and
 * explains why a choice of clock lines is refused. Pulses are OR-ed in, so clocks on different
 * lines overlap freely, while two clocks on one line would merge; the refusal check catches that.
 * A clock that is not given out has an empty bit and leaves the pattern unchanged.
 */
#include "core/ClockPattern.h"

#include <algorithm>

namespace {

std::uint32_t Bit(int line) { return line >= 0 && line < 32 ? std::uint32_t{1} << line : 0u; }

void SetHigh(std::vector<std::uint32_t>& pattern, std::int64_t from, std::int64_t count, std::uint32_t bit)
{
    // Clipped at both ends, so a TotalScans shorter than the frames cuts pulses off instead of
    // writing past the pattern.
    const std::int64_t end = std::min<std::int64_t>(from + count, static_cast<std::int64_t>(pattern.size()));
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i < end; ++i) pattern[static_cast<std::size_t>(i)] |= bit;
}

bool MarksLine(LineClockLines kinds, int line)
{
    const bool forward = line % 2 == 0;
    return kinds == LineClockLines::Both || (kinds == LineClockLines::Forward) == forward;
}

struct NamedLine {
    const char* name;
    int line;
};

} // namespace

std::uint32_t ClockLineChoice::Mask() const { return Bit(Frame) | Bit(Line) | Bit(Section) | Bit(Scanning); }

std::vector<std::uint32_t> ClockPattern(const ClockLineChoice& lines, const ClockStreamLayout& layout)
{
    // A TotalScans longer than the frames leaves a tail where only the scanning level is high.
    const std::int64_t total =
        layout.TotalScans > 0 ? layout.TotalScans : layout.FrameScans * std::max(layout.Frames, 0);
    std::vector<std::uint32_t> pattern(static_cast<std::size_t>(std::max<std::int64_t>(total, 0)), 0u);
    if (total <= 0) return pattern;
    // A half-length high pulse, at least one sample, so every edge is seen.
    const std::int64_t framePulse = std::max<std::int64_t>(layout.FrameScans / 2, 1);
    const std::int64_t linePulse = std::max<std::int64_t>(layout.LineScans / 2, 1);
    for (int f = 0; f < layout.Frames; ++f) {
        const std::int64_t start = f * layout.FrameScans;
        SetHigh(pattern, start, framePulse, Bit(lines.Frame));
        // The first test also keeps the remainder from dividing by zero; with 4 frames per
        // section, frames 0, 4 and 8 begin one.
        if (layout.FramesPerSection > 0 && f % layout.FramesPerSection == 0)
            SetHigh(pattern, start, framePulse, Bit(lines.Section));
        for (int l = 1; l + 1 < layout.Lines && lines.Line >= 0; ++l)
            if (MarksLine(lines.LineKinds, l)) SetHigh(pattern, start + l * layout.LineScans, linePulse, Bit(lines.Line));
    }
    SetHigh(pattern, 0, total - 1, Bit(lines.Scanning));
    // Needed because a pulse may reach the last sample, as in a one-sample frame.
    pattern.back() = 0;
    return pattern;
}

std::string ClockLineRefusal(const ClockLineChoice& lines, int portLines, const std::vector<int>& laserLines)
{
    const NamedLine named[] = {
        {"frame clock", lines.Frame}, {"line clock", lines.Line}, {"section clock", lines.Section},
        {"scanning level", lines.Scanning}};
    for (std::size_t i = 0; i < std::size(named); ++i) {
        const NamedLine& a = named[i];
        if (a.line < 0) continue;
        const std::string where = std::string("the ") + a.name + "'s line " + std::to_string(a.line);
        if (a.line >= portLines)
            return where + " is not a line of the board's port 0 (it has lines 0 to " + std::to_string(portLines - 1) +
                   ")";
        // Compares with later clocks only, so a clash is reported under the earlier one.
        for (std::size_t j = i + 1; j < std::size(named); ++j)
            if (named[j].line == a.line) return where + " is chosen for the " + named[j].name + " too";
        if (std::find(laserLines.begin(), laserLines.end(), a.line) != laserLines.end())
            return where + " switches a laser";
    }
    return {};
}
