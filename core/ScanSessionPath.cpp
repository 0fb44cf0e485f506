// The free scans in the engine: a path line scan's frame is the path's
// columns by its passes, a point scan's its points' dwell samples by its
// cycles; either waveform goes out in the raster's shape, one row per line,
// so the engine streams, places and stores it as it does an XT line scan's.
#include <algorithm>
#include <limits>

#include "core/Formatted.h"
#include "core/FreeScanFrame.h"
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

bool ScanSession::CreateFreeScanFrame(const ScanWaveformCallbacks& callbacks, ScanWaveform& frame,
                                      std::string& refusal)
{
    return TraitsOf(request_.Mode).VisitsPoints ? CreatePointFrame(callbacks, frame, refusal)
                                                : CreatePathFrame(callbacks, frame, refusal);
}

namespace {

// Admits the free scan's frame once padded to whole lines; the reason when it
// is too long or its memory cannot be had.
bool AdmitFreeScanFrame(const FreeScanLayout& layout, std::int64_t numSamples, std::int64_t maxSamples,
                        const ScanWaveformCallbacks& callbacks, std::string& refusal)
{
    const FreeScanLines lines = FreeScanLinesOf(layout, numSamples);
    if (lines.Samples > maxSamples) {
        refusal = Formatted("The scan needs %lld samples, more than the output buffer's %lld: scan fewer or shorter "
                            "rows.",
                            static_cast<long long>(lines.Samples), static_cast<long long>(maxSamples));
        return false;
    }
    return !callbacks.Admit ||
           callbacks.Admit({lines.Samples, 2, layout.ImagePixels, layout.PixelDwellTime}, refusal);
}

} // namespace

bool ScanSession::CreatePathFrame(const ScanWaveformCallbacks& callbacks, ScanWaveform& frame, std::string& refusal)
{
    FreeScanLayout layout{path_.LeadInSamples, path_.PassSamples, path_.ImagePixels, path_.Dwell.Seconds,
                          path_.PassSeconds,   path_.ScanInfo,    numChannels_};
    if (!path_.Notice.empty()) layout.ScanInfo += " (" + path_.Notice + ")";
    if (!AdmitFreeScanFrame(layout, path_.NumSamples, PathDrive().MaxSamples, callbacks, refusal)) return false;
    FreeScanAsFrame(layout, path_.DACBuf, path_.ADCMap, frame);
    return true;
}

bool ScanSession::PreparePointFrame(std::string& refusal)
{
    PointScanRequest request;
    request.Points = request_.Points;
    request.Cycles = settings_.LineScanFrameHeight;
    request.SettleSeconds = settings_.PointSettleSeconds;
    if (request.Points.empty()) {
        refusal = "A point scan needs its points: give their places and dwells.";
        return false;
    }
    if (!CreatePointScanWaveform(request, PathDrive(), points_, refusal)) return false;
    frameWidth_ = points_.Columns;
    frameHeight_ = points_.Cycles;
    frameHeightScale_ = 1.0;
    // A column is a sample in time, not a length.
    micronsPerPixelX_ = micronsPerPixelY_ = 0.0;
    TScanArea box{std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                  std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 0, 0};
    for (const ScanPoint& p : request.Points) {
        box.Left = std::min(box.Left, p.Position.X);
        box.Right = std::max(box.Right, p.Position.X);
        box.Top = std::min(box.Top, p.Position.Y);
        box.Bottom = std::max(box.Bottom, p.Position.Y);
    }
    box.Width = box.Right - box.Left;
    box.Height = box.Bottom - box.Top;
    scannedArea_ = box;
    return true;
}

bool ScanSession::CreatePointFrame(const ScanWaveformCallbacks& callbacks, ScanWaveform& frame, std::string& refusal)
{
    // Cycles after the first begin with the jump into the first point, which
    // the first cycle leaves to the lead-in.
    const std::int64_t rowStart = std::max<std::int64_t>(points_.LeadInSamples - points_.Visits[0].JumpSamples, 0);
    const FreeScanLayout layout{rowStart, points_.CycleSamples, points_.ImagePixels, points_.Dwell.Seconds,
                                points_.CycleSeconds,  points_.ScanInfo,     numChannels_};
    if (!AdmitFreeScanFrame(layout, points_.NumSamples, PathDrive().MaxSamples, callbacks, refusal)) return false;
    FreeScanAsFrame(layout, points_.DACBuf, points_.ADCMap, frame);
    return true;
}

void ScanSession::AddPathToRecord(AcquisitionRecord& record) const
{
    const bool points = TraitsOf(request_.Mode).VisitsPoints;
    // Row r is line r + 1 when the lead-in takes one line; a longer lead-in
    // moves every row on, which the record's rule cannot tell.
    const std::int64_t leadIn = points ? points_.LeadInSamples : path_.LeadInSamples;
    const std::int64_t row = points ? points_.CycleSamples : path_.PassSamples;
    record.RowLineStep = leadIn <= row ? 1 : 0;
    if (points) {
        for (const ScanPoint& p : request_.Points) record.PathPoints.insert(record.PathPoints.end(), {p.Position.X, p.Position.Y});
        for (const int point : points_.ColumnPoint) {
            const FieldPoint& p = request_.Points[static_cast<std::size_t>(point)].Position;
            record.ColumnPlaces.insert(record.ColumnPlaces.end(), {p.X, p.Y});
        }
        return;
    }
    for (const FieldPoint& p : request_.Path) record.PathPoints.insert(record.PathPoints.end(), {p.X, p.Y});
    for (const FieldPoint& p : path_.ColumnPositions) record.ColumnPlaces.insert(record.ColumnPlaces.end(), {p.X, p.Y});
}
