// Clocks out: the frame, line and section clocks and the "scanning" level on
// port-0 lines of the scanning board, played on the mirror output's sample
// clock so each edge falls on the sample where its frame or line begins.
#include <algorithm>

#include "core/ScanSession.h"

ClockLineChoice ScanSession::ClockLines() const
{
    const ClockOutputSettings& c = settings_.Clocks;
    ClockLineChoice lines;
    lines.Frame = c.FrameLine;
    lines.Line = c.LineLine;
    lines.Section = c.SectionLine;
    lines.Scanning = c.ScanningLine;
    lines.LineKinds = static_cast<LineClockLines>(std::clamp(c.LineKinds, 0, 2));
    return lines;
}

bool ScanSession::ClockChoiceHolds(std::string& refusal) const
{
    const ClockLineChoice lines = ClockLines();
    if (!lines.Any()) return true;
    const ScanBoard& board = instrument_.Board;
    std::vector<int> laserLines;
    for (const StoredLaserLine& laser : settings_.StoredLasers.Line)
        if (const int line = board.PortLineOfEntry(laser.ActiveControl); line >= 0) laserLines.push_back(line);
    const std::string why = board.PortLines() < 1 ? std::string("the board has no digital port 0 to give clocks out on")
                                                  : ClockLineRefusal(lines, board.PortLines(), laserLines);
    if (why.empty()) return true;
    refusal = "The scan cannot start: " + why + ". Nothing was moved.";
    return false;
}

bool ScanSession::StartClocks()
{
    const ClockLineChoice lines = ClockLines();
    if (!lines.Any()) return true;
    ClockStreamLayout layout;
    layout.FrameScans = waveformSamples_;
    layout.LineScans = samplesPerLine_;
    layout.Lines = linesInFrame_;
    layout.Frames = framesInStream_;
    layout.TotalScans = streamScans_;
    // A stream of frames (a stack's, an image's averages) begins a section
    // every frames-per-section frames; a frame of its own begins one when it
    // is the first of its image.
    layout.FramesPerSection = framesInStream_ > 1 ? std::max(RoundedAverages(), 1) : (averagesDone_ == 1 ? 1 : 0);
    ScanBoard& board = instrument_.Board;
    if (board.StartClockOutputs(ClockPattern(lines, layout), lines.Mask(), pixelDwellTime_)) return true;
    const BoardFault refused = board.LastFault();
    EndWithFault(WithCause("The scan did not start: the board refused the clock outputs", refused) + ".", true,
                 refused);
    return false;
}
