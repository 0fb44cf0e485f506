// The path line scan in the engine: the frame is the path's columns by its
// passes, and its waveform goes out in the raster's shape, one pass per
// line, so the engine streams, places and stores it as it does an XT line
// scan's.
#include <algorithm>
#include <limits>

#include "core/Formatted.h"
#include "core/ScanSession.h"
#include "core/ScanWaveform.h"

MirrorDrive ScanSession::PathDrive() const
{
    MirrorDrive drive;
    drive.FullFieldWidthMicrons = settings_.FullFieldWidthMicrons;
    drive.XVoltsPerMicron = settings_.XVoltsPerMicron;
    drive.YVoltsPerMicron = settings_.YVoltsPerMicron;
    drive.DACMaxValue = instrument_.Board.DACMaxValue();
    drive.MinPixelDwellTime = settings_.MinPixelDwellTime;
    drive.PhaseShift = settings_.PhaseShift;
    drive.Limits = settings_.Scanner;
    // The sample-to-pixel map and the sums hold one entry per sample of every channel.
    drive.MaxSamples = std::numeric_limits<std::int32_t>::max() / std::max(numChannels_, 1);
    drive.CheckSamplingInterval = [this](double interval) { return instrument_.Board.CheckSamplingInterval(interval); };
    return drive;
}

bool ScanSession::PreparePathFrame(std::string& refusal)
{
    PathScanRequest path;
    path.Points = request_.Path;
    path.PixelMicrons = request_.PathPixelMicrons > 0 ? request_.PathPixelMicrons
                                                      : settings_.FullFieldWidthMicrons / settings_.HRFrameWidth;
    path.Passes = settings_.LineScanFrameHeight;
    if (path.Points.empty()) {
        refusal = "A path line scan needs a path: draw one, or give its points.";
        return false;
    }
    if (!CreatePathScanWaveform(path, PathDrive(), path_, refusal)) return false;
    frameWidth_ = path_.Columns;
    frameHeight_ = path_.Passes;
    frameHeightScale_ = 1.0;
    micronsPerPixelX_ = micronsPerPixelY_ = path.PixelMicrons;
    TScanArea box{std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                  std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 0, 0};
    for (const FieldPoint& p : path_.ColumnPositions) {
        box.Left = std::min(box.Left, p.X);
        box.Right = std::max(box.Right, p.X);
        box.Top = std::min(box.Top, p.Y);
        box.Bottom = std::max(box.Bottom, p.Y);
    }
    box.Width = box.Right - box.Left;
    box.Height = box.Bottom - box.Top;
    scannedArea_ = box;
    return true;
}

bool ScanSession::CreatePathFrame(const ScanWaveformCallbacks& callbacks, ScanWaveform& frame, std::string& refusal)
{
    // Lines of one pass each: the lead-in (waited at rest until its move
    // starts) fills whole lines before the first pass, the lead-out and rest
    // after the last fill the last line.
    const std::int64_t line = path_.PassSamples;
    const std::int64_t leadInLines = (path_.LeadInSamples + line - 1) / line;
    const std::int64_t before = leadInLines * line - path_.LeadInSamples;
    const std::int64_t used = before + path_.NumSamples;
    const std::int64_t lines = (used + line - 1) / line;
    const std::int64_t samples = lines * line;
    if (samples > PathDrive().MaxSamples) {
        refusal = Formatted("The path scan needs %lld samples, more than the output buffer's %lld: shorten the path, "
                            "lengthen its pixel size or scan fewer passes.",
                            static_cast<long long>(samples), static_cast<long long>(PathDrive().MaxSamples));
        return false;
    }
    if (callbacks.Admit && !callbacks.Admit({samples, 2, path_.ImagePixels, path_.Dwell.Seconds}, refusal)) return false;
    ScanWaveform w;
    AssignLargeBuffer(w.DACBuf, static_cast<std::size_t>(samples) * 2, std::int16_t{0});
    AssignLargeBuffer(w.ADCMap, static_cast<std::size_t>(samples), static_cast<std::int32_t>(path_.ImagePixels));
    std::copy(path_.DACBuf.begin(), path_.DACBuf.end(), w.DACBuf.begin() + 2 * before);
    std::copy(path_.ADCMap.begin(), path_.ADCMap.end(), w.ADCMap.begin() + before);
    std::vector<std::int16_t>().swap(path_.DACBuf);
    std::vector<std::int32_t>().swap(path_.ADCMap);
    w.NumXPixels = static_cast<std::uint32_t>(line);
    w.NumYPixels = static_cast<int>(lines);
    w.NumPixels = static_cast<int>(samples);
    w.NumPixelsInDACBuf = static_cast<std::uint32_t>(samples);
    w.PixelDwellTime = path_.Dwell.Seconds;
    w.LineScanTime = path_.PassSeconds;
    w.ScanInfo = path_.ScanInfo;
    if (!path_.Notice.empty()) w.ScanInfo += " (" + path_.Notice + ")";
    w.NumOutputChannels = 2;
    w.ImagePixels = path_.ImagePixels;
    w.ADCSamples = samples * std::max(numChannels_, 1);
    frame = std::move(w);
    return true;
}

void ScanSession::AddPathToRecord(AcquisitionRecord& record) const
{
    // Row r is line r + 1 when the lead-in takes one line; a longer lead-in
    // moves every row on, which the record's rule cannot tell.
    const bool oneLeadInLine = path_.LeadInSamples <= path_.PassSamples;
    record.RowLineStep = oneLeadInLine ? 1 : 0;
    for (const FieldPoint& p : request_.Path) record.PathPoints.insert(record.PathPoints.end(), {p.X, p.Y});
    for (const FieldPoint& p : path_.ColumnPositions) record.ColumnPlaces.insert(record.ColumnPlaces.end(), {p.X, p.Y});
}
