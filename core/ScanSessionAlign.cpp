// The engine's phase delay: measured by Align, followed during a repeated
// scan, kept per line rate, and put into the sample-to-pixel map between
// images (the mirror waveform does not depend on it, so the output stream is
// never rebuilt for a new delay).
#include <cmath>
#include <new>

#include "core/Formatted.h"
#include "core/PhaseShiftTable.h"
#include "core/ScanSession.h"
#include "core/ScanWaveform.h"

namespace {

// A correction this small (a fiftieth of a sample) is measurement noise:
// following it would rebuild the map after every frame for nothing.
constexpr double kSmallestCorrectionInSamples = 0.02;

} // namespace

PhaseEstimate ScanSession::Align(int channel)
{
    const PhaseEstimate estimate = MeasurePhase(channel);
    if (estimate.Measured) ApplyPhaseDelay(settings_.PhaseShift - estimate.Correction, estimate.Quality);
    return estimate;
}

void ScanSession::SetAutoAlign(bool on, int channel)
{
    autoAlign_ = on;
    autoAlignChannel_ = channel;
}

void ScanSession::ApplyPhaseDelay(double delaySeconds, double match)
{
    settings_.PhaseShift = delaySeconds;
    measuredDelay_ = delaySeconds;
    phaseDelayMatch_ = match;
    std::vector<PhaseShiftEntry> table = ParsePhaseShiftTable(settings_.PhaseShiftsByLineTime);
    RememberPhaseShift(table, lineScanTime_, delaySeconds);
    settings_.PhaseShiftsByLineTime = FormatPhaseShiftTable(table);
    // Between images at once; otherwise when the next image starts, so no
    // image mixes samples placed with two delays.
    remapPending_ = !mirrorCodes_.empty();
    if (remapPending_ && !Scanning() && clearAverage_) RebuildSampleMap();
    observer_->PhaseDelayChanged(settings_.PhaseShift, settings_.PhaseShiftsByLineTime);
}

// At the start of a scan: the delay measured nearest this scan's line rate.
void ScanSession::UseStoredPhaseDelay()
{
    // The delays are measured per raster line time; a path keeps the one set.
    if (TraitsOf(request_.Mode).FreeScan()) return;
    if (settings_.PhaseShift != measuredDelay_) phaseDelayMatch_ = 0.0; // set by hand since
    const auto stored = NearestPhaseShift(ParsePhaseShiftTable(settings_.PhaseShiftsByLineTime), lineScanTime_);
    if (!stored || *stored == settings_.PhaseShift) return;
    settings_.PhaseShift = *stored;
    phaseDelayMatch_ = 0.0;
    RebuildSampleMap();
    observer_->StatusLine(Formatted("Phase delay %.2f us, as measured for this line rate", *stored * 1e6));
    observer_->PhaseDelayChanged(settings_.PhaseShift, settings_.PhaseShiftsByLineTime);
}

void ScanSession::RebuildSampleMap()
{
    remapPending_ = false;
    if (TraitsOf(request_.Mode).FreeScan()) return; // its map is the free scan's, made with its frame
    ScanWaveform waveform;
    std::string refusal;
    // The same frame with another delay: only a delay outside every bound, or
    // memory for the new map, could fail, and then the map in use stays.
    try {
        if (!CreateScanWaveform(WaveformParams(settings_), WaveformCallbacks(false), waveform, refusal)) return;
        LineTiming timing = lineTiming_;
        if (!TraitsOf(request_.Mode).RowsAreFocusSteps)
            timing = FrameLineTiming(waveform.ADCMap.data(), waveform.NumPixels, frameWidth_, frameHeight_,
                                     waveform.PixelDwellTime);
        if (stackStreamed_) waveform.ADCMap.resize(static_cast<std::size_t>(waveformSamples_), 0);
        lineTiming_ = std::move(timing);
        AdoptSampleMap(std::move(waveform.ADCMap));
    } catch (const std::bad_alloc&) {
        return;
    }
}

void ScanSession::FollowPhaseDrift()
{
    const PhaseEstimate estimate = MeasurePhase(autoAlignChannel_);
    if (!estimate.Measured || std::fabs(estimate.Correction) < kSmallestCorrectionInSamples * pixelDwellTime_) return;
    ApplyPhaseDelay(settings_.PhaseShift - estimate.Correction, estimate.Quality);
    observer_->StatusLine(
        Formatted("Auto align: phase delay %.2f us (match %.3f)", settings_.PhaseShift * 1e6, estimate.Quality));
}
