/*
 * Holds the table that tells the modes apart and derives the progress figures and texts from it.
 * The rest of the code looks modes up through TraitsOf, which indexes the table by the mode's
 * value, so row order and enum values must agree; BuildModes checks this when the table is first
 * made. Progress is worked out from the traits instead of from particular modes, so a new row with
 * the right flags is counted correctly without changes there.
 */
#include "core/ScanModes.h"

#include <algorithm>
#include <stdexcept>

#include "core/Formatted.h"

namespace {

// A mode's value is its place in the table: its place in the window's mode
// list and what the settings and raw files hold.
std::vector<ScanModeTraits> BuildModes()
{
    // Traits left out of a row keep the defaults of the struct: the path and point scans are
    // repeatable but not zoomable because neither is set here.
    std::vector<ScanModeTraits> modes = {
        {.Mode = imXY, .Name = "XY Image", .CommandName = "xy", .Zoomable = true, .RowAxis = "y", .Noun = "the image"},
        {.Mode = imXYZStack,
         .Name = "XYZ Image Stack",
         .CommandName = "xyz",
         .StepsFocus = true,
         .Zoomable = true,
         .SectionPerFrame = true,
         .Repeatable = false,
         .RowAxis = "y",
         .Noun = "the stack"},
        {.Mode = imXTLineScan,
         .Name = "XT Line Scan",
         .CommandName = "xt",
         .RowsAreTime = true,
         .ScansOneLine = true,
         .RowAxis = "t",
         .Noun = "the line scan"},
        {.Mode = imXZ,
         .Name = "XZ Image",
         .CommandName = "xz",
         .StepsFocus = true,
         .RowsAreFocusSteps = true,
         .ScansOneLine = true,
         .RowAxis = "z",
         .Noun = "the XZ image"},
        {.Mode = imPathLineScan,
         .Name = "Path Line Scan",
         .CommandName = "path",
         .RowsAreTime = true,
         .FollowsPath = true,
         .RowAxis = "t",
         .Noun = "the path line scan"},
        {.Mode = imPointScan,
         .Name = "Point Scan",
         .CommandName = "points",
         .RowsAreTime = true,
         .VisitsPoints = true,
         .RowAxis = "t",
         .Noun = "the point scan"},
    };
    for (std::size_t row = 0; row < modes.size(); ++row) {
        // A row added or moved without its enum value stops at the first lookup, instead of giving
        // one mode another's traits.
        if (modes[row].Mode != static_cast<TImageMode>(row)) throw std::logic_error("mode table out of order");
    }
    return modes;
}

} // namespace

const std::vector<ScanModeTraits>& AllScanModes()
{
    // Built on first use and never changed afterwards, so the references and pointers handed out
    // below stay good while the program runs.
    static const std::vector<ScanModeTraits> modes = BuildModes();
    return modes;
}

int ScanModeCount() { return static_cast<int>(AllScanModes().size()); }

bool IsScanMode(int mode) { return mode >= 0 && mode < ScanModeCount(); }

const ScanModeTraits& TraitsOf(TImageMode mode) { return AllScanModes()[IsScanMode(mode) ? mode : imXY]; }

const ScanModeTraits* ScanModeNamed(const std::string& commandName)
{
    for (const ScanModeTraits& traits : AllScanModes()) {
        // Compares the text, not the pointers; case counts, so "XY" finds nothing.
        if (commandName == traits.CommandName) return &traits;
    }
    return nullptr;
}

std::string ScanModeCommandNames(const std::string& separator, const std::string& lastSeparator)
{
    std::string names;
    const auto& modes = AllScanModes();
    for (std::size_t k = 0; k < modes.size(); ++k) {
        // The separators bring their own spaces: ", " and " or " give "xy, xyz, xt, xz, path or
        // points".
        if (k > 0) names += k + 1 == modes.size() ? lastSeparator : separator;
        names += modes[k].CommandName;
    }
    return names;
}

std::string SentenceStart(const char* noun)
{
    std::string text = noun;
    // Only a plain a to z is raised; an empty noun or one that starts otherwise comes back as it
    // was.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string ScanModeCommandNames(const std::string& separator) { return ScanModeCommandNames(separator, separator); }

ScanProgressShare ProgressShare(const ScanProgress& p)
{
    double rowsDone = 0, rows = 0;
    if (TraitsOf(p.Mode).RowsAreFocusSteps) {
        // Here Line counts focus steps, so Sections is the total and averages play no part.
        rows = p.Sections;
        rowsDone = std::min(p.Line, p.Sections);
    } else {
        const int sections = TraitsOf(p.Mode).SectionPerFrame ? std::max(p.Sections, 1) : 1;
        const int section = TraitsOf(p.Mode).SectionPerFrame ? std::clamp(p.Section, 1, sections) : 1;
        const int averages = std::max(p.Averages, 1);
        const int height = std::max(p.FrameHeight, 1);
        // Multiplied as doubles, since the product of three ints could overflow.
        rows = double(sections) * averages * height;
        rowsDone = (double(section - 1) * averages + (std::clamp(p.Average, 1, averages) - 1)) * height +
                   std::clamp(p.Line, 0, height);
    }
    // Only a focus-step scan without sections gets here, as the other branch has at least one row;
    // it avoids dividing by zero.
    if (rows <= 0) return {};
    const double done = std::clamp(rowsDone / rows, 0.0, 1.0);
    // With 250 rows left, one line per row and 2 ms per line, half a second remains.
    return {done, (rows - std::min(rowsDone, rows)) * std::max(p.LinesPerRow, 1) * std::max(p.LineSeconds, 0.0)};
}

std::vector<std::string> ProgressLines(const ScanProgress& p)
{
    std::vector<std::string> lines;
    const ScanModeTraits& traits = TraitsOf(p.Mode);
    // The line count passes its total while the last line's samples come in
    // (rows are counted as waveform lines, one ahead): never show more than all.
    if (traits.RowsAreFocusSteps) {
        lines.push_back(Formatted("Line %5d/%d (%.2f MB)", std::min(p.Line, p.Sections), p.Sections, p.Megabytes));
    } else {
        // Stacks count megabytes to two places, single frames to three.
        lines.push_back(Formatted(traits.SectionPerFrame ? "Line %5d/%d (%.2f MB)" : "Line %5d/%d (%.3f MB)",
                                  std::min(p.Line, p.FrameHeight), p.FrameHeight, p.Megabytes));
        lines.push_back(Formatted("Average %d/%d", std::min(p.Average, p.Averages), p.Averages));
        if (traits.SectionPerFrame) lines.push_back(Formatted("Section %d/%d", p.Section, p.Sections));
    }
    if (p.Frame > 0) lines.push_back(Formatted("Frame %d", p.Frame));
    lines.push_back(p.ScanInfo);
    return lines;
}
