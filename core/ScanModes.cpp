#include "core/ScanModes.h"

#include <cstdio>

namespace {

std::vector<ScanModeTraits> BuildModes()
{
    std::vector<ScanModeTraits> modes(4);
    modes[imXY] = {imXY, "XY Image", "xy", false, true, false, false, true, "y"};
    modes[imXYZStack] = {imXYZStack, "XYZ Image Stack", "xyz", true, true, true, false, false, "y"};
    modes[imXTLineScan] = {imXTLineScan, "XT Line Scan", "xt", false, false, false, false, true, "t"};
    modes[imXZ] = {imXZ, "XZ Image", "xz", true, false, false, true, true, "z"};
    return modes;
}

std::string Format(const char* format, auto... values)
{
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

} // namespace

const std::vector<ScanModeTraits>& AllScanModes()
{
    static const std::vector<ScanModeTraits> modes = BuildModes();
    return modes;
}

const ScanModeTraits& TraitsOf(TImageMode mode)
{
    const auto& modes = AllScanModes();
    return modes[mode >= 0 && mode < static_cast<int>(modes.size()) ? mode : imXY];
}

const ScanModeTraits* ScanModeNamed(const std::string& commandName)
{
    for (const ScanModeTraits& traits : AllScanModes()) {
        if (commandName == traits.CommandName) return &traits;
    }
    return nullptr;
}

std::vector<std::string> ProgressLines(const ScanProgress& p)
{
    std::vector<std::string> lines;
    const ScanModeTraits& traits = TraitsOf(p.Mode);
    if (traits.RowsAreFocusSteps) {
        lines.push_back(Format("Line %5d/%d (%.2f MB)", p.Line, p.Sections, p.Megabytes));
    } else {
        // Stacks count megabytes to two places, single frames to three.
        lines.push_back(Format(traits.SectionPerFrame ? "Line %5d/%d (%.2f MB)" : "Line %5d/%d (%.3f MB)", p.Line,
                               p.FrameHeight, p.Megabytes));
        lines.push_back(Format("Average %d/%d", p.Average, p.Averages));
        if (traits.SectionPerFrame) lines.push_back(Format("Section %d/%d", p.Section, p.Sections));
    }
    lines.push_back(p.ScanInfo);
    return lines;
}
