#include "core/ScanSession.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/Formatted.h"
#include "core/FocusTravel.h"
#include "core/Rounding.h"
#include "core/SamplePlacement.h"
#include "core/ScanLine.h"
#include "core/ScanWaveform.h"
#include "core/ZStep.h"

namespace {

std::array<std::int16_t*, MaxChannels> ImagePointers(std::array<std::vector<std::int16_t>, MaxChannels>& images)
{
    std::array<std::int16_t*, MaxChannels> pointers{};
    for (int ch = 0; ch < MaxChannels; ++ch) pointers[ch] = images[ch].empty() ? nullptr : images[ch].data();
    return pointers;
}

} // namespace

ScanSession::ScanSession(ScanInstrument instrument, std::string rawFileName, ScanObserver& observer)
    : instrument_(instrument), sections_(std::move(rawFileName)), observer_(&observer),
      settings_(DefaultScanSettings()), focusStepping_(ChooseFocusStepping(TraitsOf(imXY), instrument.Focus, 0))
{
}

namespace {
ScanObserver SilentObserver;
}

ScanSession::ScanSession(ScanInstrument instrument, std::string rawFileName)
    : ScanSession(instrument, std::move(rawFileName), SilentObserver)
{
}

void ScanSession::ResetZoom(double fullFieldWidthMicrons) { zoom_.Reset(fullFieldWidthMicrons); }

// Section positions are counted from the start, never summed step by step,
// so they do not drift by what the drive rounds each move to.
double ScanSession::SectionFocus(int section) const { return zStart_ + section * zStep_; }

int ScanSession::RoundedAverages() const { return RoundHalfEven(request_.NumAverages); }

// ---- Starting ----

bool ScanSession::Start(const ScanSettings& settings, const ScanRequest& request, std::string& refusal)
{
    if (!request.ReplaceUnexported && sections_.HoldsUnexported(refusal)) return false;
    try {
        return Prepare(settings, request, refusal);
    } catch (const std::bad_alloc&) {
        ReleaseScanBuffers();
        refusal = "The scan cannot start: the computer has no memory left for it. Nothing was moved.";
        return false;
    }
}

bool ScanSession::Prepare(const ScanSettings& settings, const ScanRequest& request, std::string& refusal)
{
    if (!FocusCanFollow(request.Mode, refusal) || !instrument_.Board.CanScan(refusal)) return false;
    settings_ = settings;
    if (!StartTriggerHolds(refusal) || !ClockChoiceHolds(refusal) || !AuxChoiceHolds(refusal)) return false;
    triggerServedScan_ = false;
    // Align registers raster lines; a path has none to register.
    autoAlign_ = settings.AutoAlign && !TraitsOf(request.Mode).FreeScan();
    NormalisePMTSelection(settings_);
    request_ = request;
    const ScanModeTraits& traits = TraitsOf(request.Mode);
    if (!traits.Repeatable) request_.Repeat = false;
    outcome_ = {};
    focusReturning_ = false; // the new scan waits for the drive itself
    safetyFault_.clear();
    averagesDone_ = 1;
    imagesDone_ = 0;
    clearAverage_ = true;
    numChannels_ = 0;
    for (std::string& name : channelNames_) name.clear();
    for (int n = 0; n < MaxChannels; ++n) {
        if (!settings_.PMT[n].Enabled) continue;
        channelPMTs_[numChannels_] = n;
        channelNames_[numChannels_++] = "PMT" + std::to_string(n);
    }

    zoom_.FollowFullField(settings_.FullFieldWidthMicrons);
    if (frameWidth_ < 1) frameWidth_ = frameHeight_ = settings_.FastFrameWidth;
    if (traits.Zoomable)
        zoom_.Change(request.Zoom, request.Selection, frameWidth_, frameHeight_, micronsPerPixelX_, micronsPerPixelY_);
    FrameSizeRequest size;
    size.mode = request.Mode;
    size.hiRes = request.HiRes;
    size.fastFrameWidth = settings_.FastFrameWidth;
    size.fastFrameHeight = settings_.FastFrameHeight;
    size.hrFrameWidth = settings_.HRFrameWidth;
    size.lineScanLines = settings_.LineScanFrameHeight;
    size.numZSections = settings_.NumZSections;
    const FrameSize frame = ComputeFrameSize(size, zoom_.Area());
    frameWidth_ = frame.width;
    frameHeight_ = frame.height;
    frameHeightScale_ = frame.heightScale;
    scannedArea_ = zoom_.Area();
    if (traits.ScansOneLine)
        scannedArea_ =
            AreaAlongLine(LineToScan(settings_.LineScanPath, zoom_.Area(), settings_.FullFieldWidthMicrons));
    micronsPerPixelX_ = scannedArea_.Width / frameWidth_;
    micronsPerPixelY_ = frameHeightScale_ * micronsPerPixelX_;
    if (traits.FollowsPath && !PreparePathFrame(refusal)) return false;
    if (traits.VisitsPoints && !PreparePointFrame(refusal)) return false;

    section_ = 0;
    sections_.BeginScan();
    zStep_ = ZStepMicronsOf(settings_, zoom_.Area().Width);
    numSections_ = settings_.NumZSections;
    zStart_ = instrument_.Focus.Position();
    focusTarget_ = zStart_;
    AwaitFocusStart();
    // A start not yet reported is checked against the travel once it is.
    if (focusWait_ != FocusWait::StartPosition && !FocusSpanWithinTravel(refusal)) return false;
    focusStepping_ = ChooseFocusStepping(traits, instrument_.Focus, instrument_.DeviceNum);
    if (!BuildWaveform(settings_, refusal)) return false;
    UseStoredPhaseDelay();
    scanStart_ = {};
    WaitFrames(1);
    sections_.ForgetUnexported(); // the user has agreed, or there was nothing to lose
    return true;
}

// Every section lies within the focus travel, or the scan does not start.
bool ScanSession::FocusSpanWithinTravel(std::string& refusal)
{
    const ScanModeTraits& traits = TraitsOf(request_.Mode);
    focusTravel_ = FocusTravelOf(settings_, instrument_.Focus);
    if (!traits.StepsFocus) return true;
    refusal = FocusSpanRefusal(focusTravel_, SectionFocus(0), SectionFocus(std::max(numSections_, 1) - 1),
                               SentenceStart(traits.Noun));
    return refusal.empty();
}

PhaseEstimate ScanSession::MeasurePhase(int channel) const
{
    PhaseFrame frame;
    if (channel >= 0 && channel < numChannels_) frame.Image = images_[channel].data();
    frame.Width = frameWidth_;
    // While a frame is acquired, the rows it has filled so far.
    frame.Height = Scanning() ? rowsAvailable_ : frameHeight_;
    frame.MaxValue = instrument_.Board.ADCMaxValue();
    frame.Timing = lineTiming_;
    if (TraitsOf(request_.Mode).ScansOneLine) frame.PairsPerBlock = 0;
    PhaseEstimate refused;
    if (frame.Image == nullptr || images_[channel].size() < size_t(frame.Width) * frame.Height) {
        refused.Refusal = "no frame has been scanned";
        return refused;
    }
    return EstimatePhaseCorrection(frame);
}

ScanWaveformParams ScanSession::WaveformParams(const ScanSettings& settings)
{
    ScanWaveformParams params;
    params.Area = scannedArea_;
    params.FullFieldWidthMicrons = settings.FullFieldWidthMicrons;
    params.FrameWidth = frameWidth_;
    params.FrameHeight = frameHeight_;
    params.ImageMode = request_.Mode;
    params.FieldEdge = settings.FieldEdge;
    params.BidirectionalScan = settings.BidirectionalScan;
    params.MaxScanRate = settings.MaxScanRate;
    params.MinPixelDwellTime = settings.MinPixelDwellTime;
    params.CorrectSineWaveDistortion = settings.CorrectSineWaveDistortion;
    params.XVoltsPerMicron = settings.XVoltsPerMicron;
    params.YVoltsPerMicron = settings.YVoltsPerMicron;
    params.PhaseShift = settings.PhaseShift;
    params.NumPMTChannels = numChannels_;
    params.DACMaxValue = instrument_.Board.DACMaxValue();
    params.NumAverages = request_.NumAverages;
    params.ZStepTime = instrument_.Focus.StepTime();
    params.Focus.Enabled = FocusOutput() >= 0;
    params.Focus.StartMicrons = zStart_;
    params.Focus.StepMicrons = zStep_;
    params.Focus.VoltsPerMicron = instrument_.Focus.PiezoVoltsPerMicron();
    return params;
}

ScanWaveformCallbacks ScanSession::WaveformCallbacks(bool reportProgress)
{
    ScanWaveformCallbacks callbacks;
    callbacks.CheckSamplingInterval = [this](double interval) {
        return instrument_.Board.CheckSamplingInterval(interval);
    };
    if (reportProgress)
        callbacks.Progress = [this](double percent) { observer_->BuildingWaveform(ScanWaveformProgressText(percent)); };
    return callbacks;
}

bool ScanSession::BuildWaveform(const ScanSettings& settings, std::string& refusal)
{
    frameAdmitted_ = false;
    try {
        ScanWaveform waveform;
        OverwrittenBuffer<std::int16_t> stream;
        ScanWaveformCallbacks callbacks = WaveformCallbacks(true);
        callbacks.Admit = [this](const ScanWaveformSize& size, std::string& why) { return AdmitFrame(size, why); };
        const bool made = TraitsOf(request_.Mode).FreeScan()
                              ? CreateFreeScanFrame(callbacks, waveform, refusal)
                              : CreateScanWaveform(WaveformParams(settings), callbacks, waveform, refusal);
        if (!made ||
            !PlanOutputStream(waveform, stream, refusal)) {
            // Once the frame was admitted, only its memory can have failed it.
            if (frameAdmitted_) throw std::bad_alloc();
            return false;
        }
        linesPerZStep_ = waveform.NumLinesPerZStep;
        samplesPerLine_ = waveform.NumXPixels;
        linesInFrame_ = waveform.NumYPixels;
        pixelDwellTime_ = waveform.PixelDwellTime;
        lineScanTime_ = waveform.LineScanTime;
        scanInfo_ = waveform.ScanInfo;
        yLineSpacingMicrons_ = waveform.YLineSpacingMicrons;
        // A frame whose rows are focus steps mixes lines of several directions in a row.
        lineTiming_ = TraitsOf(request_.Mode).RowsAreFocusSteps || TraitsOf(request_.Mode).FreeScan()
                          ? LineTiming{}
                          : FrameLineTiming(waveform.ADCMap.data(), waveform.NumPixels, frameWidth_, frameHeight_,
                                            waveform.PixelDwellTime);
        mirrorCodes_ = std::move(stream);
        AdoptSampleMap(std::move(waveform.ADCMap));
        const std::size_t channels = static_cast<std::size_t>(std::max(numChannels_, 1));
        // Had here, so a frame too large fails before anything moves; neither
        // is cleared: a read writes the samples it brings, and the frame's
        // start clears the sums.
        samples_.resize(static_cast<std::size_t>(windowFrames_ * waveformSamples_) * channels);
        sums_.resize(static_cast<std::size_t>(waveformSamples_) * channels);
        AllocateImages();
        if (!instrument_.Board.ReserveStreamStaging(pixelDwellTime_, FocusOutput() >= 0 ? 3 : 2,
                                                    static_cast<int>(channels)))
            throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
        ReleaseScanBuffers();
        refusal = ScanMemoryRefusal(frameWidth_, frameHeight_, frameNeed_, AvailableMemoryBytes());
        return false;
    }
    return true;
}

void ScanSession::AllocateImages()
{
    const std::size_t pixels = static_cast<std::size_t>(frameWidth_) * frameHeight_ * linesPerZStep_;
    for (int ch = 0; ch < MaxChannels; ++ch) {
        std::vector<std::int16_t>().swap(images_[ch]);
        if (ch < numChannels_) AssignLargeBuffer(images_[ch], pixels, std::int16_t{0});
    }
    changedRows_ = AllRows;
}

void ScanSession::WaitFrames(int ticks)
{
    runState_ = ScanRunState::FrameWaiting;
    framesWaiting_ = ticks;
}

void ScanSession::StartFrame()
{
    // A stop releases the waveform; only a fresh Start makes a new one.
    if (mirrorCodes_.empty()) return;
    if (remapPending_ && clearAverage_) RebuildSampleMap();
    samplePointer_ = 0;
    streamFrame_ = 0;
    xzLine_ = 0;
    lineCounter_ = 0;
    focusStepping_->FrameStarts(std::max(numSections_, 1));
    StopStreams();
    triggeredStream_ = FrameWaitsForTrigger();
    if (clearAverage_) {
        sums_.assign(static_cast<std::size_t>(waveformSamples_) * numChannels_, 0);
        clearAverage_ = false;
        MarkSectionStart();
        averagesDone_ = 1;
    }
    xzAverageStart_ = linesPerZStep_ - RoundedAverages();
    xzAverageEnd_ = linesPerZStep_ - 1;
    xzLineSums_.assign(static_cast<std::size_t>(samplesPerLine_) * numChannels_, 0);
    rowsAvailable_ = 0;

    std::array<bool, MaxChannels> inUse{};
    std::array<int, MaxChannels> gain{};
    for (int k = 0; k < MaxChannels; ++k) {
        inUse[k] = settings_.PMT[k].Enabled;
        gain[k] = std::max(settings_.PMT[k].GainIndex, 0);
    }
    if (BoardFault refused; !SetControlVoltages(true, &refused)) {
        // Scanning with PMTs at the wrong gain gives images that look valid and are not.
        EndWithFault(WithCause("The scan did not start: the PMT control voltages could not be set: the board refused "
                               "the output write",
                               refused) +
                         ".",
                     true, refused);
        return;
    }
    if (std::string why; !SetShutter(true, why)) {
        EndWithFault("The scan did not start: the shutter could not be opened: " + why + ".", true);
        return;
    }
    ScanBoard& board = instrument_.Board;
    bool inputsRun = false;
    const bool outputRuns = StartStreams(inUse, gain, inputsRun);
    if (mirrorCodes_.empty()) return; // the clocks were refused: the scan has ended
    if (!outputRuns) {
        // Without both streams no sample would ever come, so the scan ends here
        // instead of waiting; the reason names the call the board refused.
        const BoardFault refused = board.Present() ? board.LastFault() : BoardFault{};
        EndWithFault(!board.Present() ? std::string("The scan did not start: no acquisition board is open.")
                     : !inputsRun
                         ? WithCause("The scan did not start: the board refused the PMT inputs", refused) + "."
                         : WithCause("The scan did not start: the board refused the mirror output", refused) + ".",
                     true, refused);
        return;
    }
    watchdog_.Start(NoSampleTickLimit(lineScanTime_, TickIntervalMs));
    runState_ = ScanRunState::Streaming;
    if (triggeredStream_) BeginTriggerWait();
}

// ---- Running ----

void ScanSession::Tick()
{
    // A buffer that cannot be had mid-scan ends the scan like any other fault:
    // outputs safe, the sections stored so far kept.
    try {
        TickSteps();
    } catch (const std::bad_alloc&) {
        EndWithFault("Scan stopped: the computer ran out of memory while scanning. The mirrors were parked and the "
                     "PMT voltages set to 0; the sections already stored are kept.",
                     true);
    }
}

bool ScanSession::Pause(std::string& refusal)
{
    if (!Active()) {
        refusal = "no scan is running";
        return false;
    }
    if (stackStreamed_) {
        refusal = "this stack goes out as one stream of all its sections, which cannot wait between them; stop it "
                  "instead";
        return false;
    }
    paused_ = true;
    return true;
}

void ScanSession::TickSteps()
{
    // A paused scan lets a focus step settle but starts no frame.
    const bool heldByPause = paused_ && framesWaiting_ <= 1;
    if (runState_ == ScanRunState::FrameWaiting && !heldByPause) {
        framesWaiting_ = std::max(framesWaiting_ - 1, 0);
        // A frame also waits for the focus to stand where the frame needs it.
        if (framesWaiting_ == 0 && focusWait_ != FocusWait::None) framesWaiting_ = 1;
        if (framesWaiting_ == 0) {
            // Started, the frame streams; a frame that cannot start ends the scan.
            runState_ = ScanRunState::Idle;
            StartFrame();
            observer_->ImageChanged();
        }
    }
    TakeSamples();
    if (instrument_.Focus.Enabled()) instrument_.Focus.Poll();
    if (instrument_.XYStage) instrument_.XYStage->Poll();
    focusStepping_->Tick(lineCounter_);
    FollowFocus();
    StopWhenFocusLost();
    FollowFocusReturn();
}

double ScanSession::SecondsLeftInFrame() const
{
    if (!Scanning()) return 0.0;
    const std::int64_t channels = std::max(numChannels_, 1);
    const std::int64_t left = std::int64_t{waveformSamples_} * channels - samplePointer_;
    return std::max<std::int64_t>(left, 0) / channels * pixelDwellTime_;
}

bool ScanSession::ReceiveSamples(std::int64_t& first, std::int64_t& last)
{
    ScanBoard& board = instrument_.Board;
    const bool arrived = board.ReadSamples(samples_.data(), first, last);
    if (const BoardFault fault = board.StreamFault(); fault.Present()) {
        EndWithFault(WithCause("Scan stopped: the board reported an error while scanning", fault) +
                         ". The unfinished frame was not kept.",
                     true, fault);
        return false;
    }
    if (arrived) {
        if (WaitingForTrigger()) TriggerArrived();
        watchdog_.SamplesArrived();
        return true;
    }
    // Waiting for the edge, no samples are due: only the time-out ends the wait.
    if (WaitingForTrigger()) {
        TriggerWaitTimedOut();
        return false;
    }
    if (watchdog_.QuietTick()) {
        EndWithFault(Formatted("No samples from the board for %.1f s: the scan was stopped, the mirrors parked and the "
                               "PMT voltages set to 0. The unfinished frame was not kept.",
                               watchdog_.QuietSeconds(TickIntervalMs)),
                     true);
    }
    return false;
}

void ScanSession::TakeSamples()
{
    if (!Scanning()) return;
    std::int64_t first = 0, last = -1;
    TakeAuxSamples();
    if (!ReceiveSamples(first, last) || !StreamValuesRead(first, last)) return;
    // A stack in one stream delivers frame after frame: each frame's samples
    // are placed, and the frame ended, before those of the next.
    const std::int64_t frameValues = std::int64_t{waveformSamples_} * std::max(numChannels_, 1);
    do {
        const std::int64_t base = streamFrame_ * frameValues;
        const std::int64_t to = std::min(last, base + frameValues - 1);
        TakeFrameSamples(std::max(first, base) - base, to - base);
        first = to + 1;
    } while (runState_ == ScanRunState::Streaming && first <= last);
}

// Samples first..last of the frame being taken (indices within the frame).
void ScanSession::TakeFrameSamples(std::int64_t first, std::int64_t last)
{
    const int channels = std::max(numChannels_, 1);
    if (last >= first) {
        SamplePlacement placement;
        placement.numChannels = channels;
        placement.numAverages = averagesDone_;
        placement.sign = settings_.InvertPMTSignal ? -1 : 1;
        placement.blackLevel = settings_.BlackLevel;
        placement.maxValue = instrument_.Board.ADCMaxValue();
        placement.outsideImage = frameWidth_ * frameHeight_ * linesPerZStep_;
        placement.numWaveformSamples = waveformSamples_;
        const std::int16_t* frameSamples =
            samples_.data() + std::int64_t{streamFrame_} % windowFrames_ * waveformSamples_ * channels;
        PlaceSamples(frameSamples, sums_.data(), sampleMap_.data(), ImagePointers(images_), first, last, placement);
        changedRows_.Include(RowsOfSamples(sampleMap_.data(), waveformSamples_, placement.outsideImage, channels,
                                           frameWidth_, first, last));
        samplePointer_ = last;
    }
    int lineCounter = static_cast<int>(samplePointer_ / (std::int64_t{samplesPerLine_} * channels));
    if (!settings_.BidirectionalScan) lineCounter /= 2;
    int section = 0;
    lineCounter_ = lineCounter;
    if (TraitsOf(request_.Mode).RowsAreFocusSteps) {
        if (!ProcessXZRows(lineCounter)) return;
        // The section of the row being taken (raw row r is waveform line r + 1).
        section = std::max(lineCounter - 1, 0) / std::max(linesPerZStep_, 1);
        if (section != section_ && section < numSections_) {
            section_ = section;
            if (!focusStepping_->SectionBegins(section, SectionFocus(section), *this)) return;
        }
    } else {
        rowsAvailable_ = frameHeight_;
    }
    ReportProgress(lineCounter, section);
    // A frame followed by another in the same stream ends with its own last
    // sample, so none of the next frame's is taken for it.
    const int endSlack = MoreFramesInStream() ? 1 : 4;
    if (samplePointer_ >= std::int64_t{waveformSamples_} * numChannels_ - endSlack) EndOfFrame();
    observer_->ImageChanged();
}

bool ScanSession::FocusReachedRow(int row)
{
    if (focusStepping_->RowTakenAtItsDepth(row, linesPerZStep_)) return true;
    const int section = row / std::max(linesPerZStep_, 1);
    EndWithFault(Formatted("Z stage too slow for this XZ image: it had not reached section %d of %d when that "
                           "section's lines were taken (the scan allows it %.0f ms per step, and it is stepped at "
                           "the program's %d ms ticks). The XZ image was stopped and not kept. Raise the Z step time "
                           "in the scan settings, or use a piezo on the scanning board.",
                           section + 1, numSections_, instrument_.Focus.StepTime() * 1000.0, TickIntervalMs),
                 true);
    return false;
}

bool ScanSession::ProcessXZRows(int lineCounter)
{
    rowsAvailable_ = 0;
    const XZRowAverager averager{frameWidth_, std::max(numChannels_, 1)};
    const auto images = ImagePointers(images_);
    const int rowsInImage = frameHeight_ * linesPerZStep_;
    // Raw row r holds waveform line r + 1: it is complete only once a later
    // line has begun, so a row still receiving samples is never averaged.
    while (xzLine_ + 1 < lineCounter) {
        const int r = xzLine_;
        if (r < rowsInImage) {
            if (r >= xzAverageStart_ && !FocusReachedRow(r)) return false;
            if (r >= xzAverageStart_) averager.AddRow(images, r, xzLineSums_.data());
            if (r >= xzAverageEnd_) {
                const int count = xzAverageEnd_ - xzAverageStart_ + 1;
                const int outputRow = r / linesPerZStep_;
                rowsAvailable_ = outputRow + 1;
                averager.WriteAverage(images, outputRow, count, xzLineSums_.data());
                xzAverageStart_ += linesPerZStep_;
                xzAverageEnd_ += linesPerZStep_;
            }
            averager.ClearRow(images, r);
            changedRows_.Include({std::min(r / std::max(linesPerZStep_, 1), r), r + 1});
        }
        ++xzLine_;
    }
    return true;
}

void ScanSession::ReportProgress(int lineCounter, int section)
{
    ScanProgress progress;
    progress.Mode = request_.Mode;
    progress.FrameHeight = frameHeight_;
    progress.Megabytes = samplePointer_ / 1048576.0;
    progress.Average = averagesDone_;
    progress.Averages = RoundedAverages();
    progress.Section = section_ + 1;
    progress.Sections = numSections_;
    progress.ScanInfo = scanInfo_;
    progress.Frame = request_.Repeat ? imagesDone_ + 1 : 0;
    progress.Line = lineCounter;
    progress.LineSeconds = lineScanTime_;
    if (TraitsOf(request_.Mode).RowsAreFocusSteps) {
        progress.LinesPerRow = linesPerZStep_;
        progress.Line = section;
        progress.Megabytes /= std::max(linesPerZStep_, 1);
    }
    observer_->Status(ProgressLines(progress));
    observer_->Progress(progress);
}

void ScanSession::EndOfFrame()
{
    const ScanModeTraits& traits = TraitsOf(request_.Mode);
    if (traits.RowsAreFocusSteps) {
        averagesDone_ = RoundedAverages() + 1;
        if (!StoreSection(0)) return;
    } else {
        ++averagesDone_;
        if (!StoreSection(section_)) return;
    }
    // The next frame of a stream is under way; after the stream's last, a
    // repeated scan starts the next one.
    if (MoreFramesInStream()) {
        NextFrameInStream();
        return;
    }
    if (averagesDone_ <= RoundedAverages()) {
        WaitFrames(1);
        return;
    }
    runState_ = ScanRunState::Idle;
    ++imagesDone_;
    if (request_.Repeat) {
        if (autoAlign_) FollowPhaseDrift();
        WaitFrames(1);
        averagesDone_ = 1;
        clearAverage_ = true;
        if (traits.RowsAreFocusSteps) {
            if (!MoveFocusOrStop(zStart_)) return;
            section_ = 0;
        }
    } else if (traits.SectionPerFrame) {
        ++section_;
        if (section_ >= numSections_) {
            Finish(ScanEnd::Completed);
        } else if (focusStepping_->SectionBegins(section_, SectionFocus(section_), *this)) {
            // The next frame waits for the focus to settle.
            WaitFrames(focusStepping_->TicksToSettle(TickIntervalMs / 1000.0));
            averagesDone_ = 1;
            clearAverage_ = true;
        }
    } else {
        Finish(ScanEnd::Completed);
    }
}

bool ScanSession::StoreSection(int section)
{
    // The store counts the sections of this scan that lie whole in the file, so
    // paging and the export never read a section that was not stored.
    RawSectionHeader header;
    header.NumPMTChannels = numChannels_;
    header.FrameWidth = frameWidth_;
    header.FrameHeight = frameHeight_;
    header.iScanZoom = zoom_.Level();
    header.ScanArea = zoom_.Areas();
    header.ZStep = zStep_;
    std::vector<const std::int16_t*> images;
    for (int ch = 0; ch < numChannels_; ++ch) images.push_back(images_[ch].data());
    const int planned = TraitsOf(request_.Mode).SectionPerFrame ? numSections_ : 1;
    std::string error;
    CollectAuxEvents();
    const bool saved = sections_.Store(section, header, images, SectionRecord(), planned, error);
    observer_->SectionStored(section, sections_.Available());
    if (saved) return true;
    // Frames that cannot be kept cannot be exported: going on would only make
    // the user wait for a result that is already lost.
    EndWithFault(error +
                     Formatted(" The scan was stopped; %d of %d sections are kept.", sections_.Available(), numSections_),
                 true);
    return false;
}

// ---- Ending ----

void ScanSession::Stop() { Finish(ScanEnd::StoppedByUser); }

void ScanSession::Stop(const ScanSettings& current)
{
    settings_.PMT = current.PMT;
    settings_.PMTMaxVolts = current.PMTMaxVolts;
    Finish(ScanEnd::StoppedByUser);
}

void ScanSession::EndWithFault(const std::string& reason, bool alert, const BoardFault& cause)
{
    outcome_.Reason = reason;
    outcome_.Fault = cause;
    Finish(ScanEnd::Fault);
    // The outputs left unsafe stay in the status with the reason.
    if (safetyFault_.empty())
        observer_->Status({reason});
    else
        observer_->Status({reason, safetyFault_});
    if (alert) observer_->Alert(reason);
}

void ScanSession::Finish(ScanEnd end)
{
    const bool wasActive = Active() || !mirrorCodes_.empty();
    StopStreams();
    MakeOutputsSafe();
    OverwrittenBuffer<std::int32_t>().swap(sums_);
    OverwrittenBuffer<std::int16_t>().swap(mirrorCodes_);
    runState_ = ScanRunState::Idle;
    framesWaiting_ = 0;
    paused_ = false;
    focusWait_ = FocusWait::None;
    rowsAvailable_ = 0;
    if (wasActive) LeaveFocusAfterScan(end);
    if (TraitsOf(request_.Mode).SectionPerFrame) section_ = 0;
    observer_->ImageChanged();
    if (!wasActive || outcome_.End != ScanEnd::None) return;
    outcome_.End = end;
    outcome_.SectionsKept = sections_.Available();
    observer_->Ended(outcome_);
}

// A scan that stepped the focus leaves it where it started: an XZ image
// always, a stack unless the settings keep the focus at the stack's end: a
// whole stack then one step beyond its last section, where a following stack
// carries on (where the travel allows it), a stopped one where it is.
void ScanSession::LeaveFocusAfterScan(ScanEnd end)
{
    const ScanModeTraits& traits = TraitsOf(request_.Mode);
    if (!traits.StepsFocus) return;
    double z = zStart_;
    if (traits.SectionPerFrame && !settings_.ReturnFocusAfterStack) {
        const double beyond = SectionFocus(numSections_);
        z = end == ScanEnd::Completed && focusTravel_.Contains(beyond) ? beyond : focusTarget_;
    }
    // A piezo in the scan's own stream holds the stream's last code: a single
    // write sets where it stays, and the drive and the readout agree with it.
    if (z != focusTarget_ || FocusOutput() >= 0) {
        if (z == zStart_)
            ReturnFocus(z);
        else
            instrument_.Focus.MoveTo(z);
    }
    focusTarget_ = z;
}

void ScanSession::StopStreams()
{
    instrument_.Board.StopStreams();
    auxRunning_ = false;
    // Laser outputs that waited for the mirror stream to stop go out now.
    instrument_.Lasers.WritePending();
}

bool ScanSession::SetControlVoltages(bool scanning, BoardFault* refused)
{
    bool allSet = true;
    for (const PMTChannelSettings& pmt : settings_.PMT) {
        const double percent = scanning ? pmt.Volts : 0.0;
        const bool set = instrument_.Board.SetNumberedOutput(
            pmt.Control, static_cast<float>(percent * 0.01 * settings_.PMTMaxVolts));
        if (!set && refused != nullptr && !refused->Present()) *refused = instrument_.Board.LastFault();
        allSet = set && allSet;
    }
    return allSet;
}

bool ScanSession::SetShutter(bool open, std::string& why)
{
    return instrument_.Shutter == nullptr || instrument_.Shutter->SetOpen(open, why);
}

void ScanSession::MakeOutputsSafe()
{
    if (std::string why; !SetShutter(false, why)) {
        const std::string warning = "Warning: the shutter could not be closed: " + why + ".";
        observer_->StatusLine(warning);
        observer_->Alert(warning);
    }
    const bool parked = instrument_.Board.ParkMirrors();
    BoardFault refused = parked ? BoardFault{} : instrument_.Board.LastFault();
    const bool pmtsOff = SetControlVoltages(false, &refused);
    if (parked && pmtsOff) return;
    // A PMT left at high voltage can be damaged by room light: the user must
    // act, whatever else the scan's end says.
    const std::string what = !pmtsOff && !parked ? "the PMT control voltages could not be set to 0 and the mirrors "
                                                   "could not be parked"
                             : !pmtsOff          ? "the PMT control voltages could not be set to 0"
                                                 : "the mirrors could not be parked";
    safetyFault_ = "Warning: " + WithCause(what + ": the board refused the output write", refused) +
                   ". Switch the PMT high voltage off at its supply before exposing the detectors to light.";
    observer_->StatusLine(safetyFault_);
    observer_->Alert(safetyFault_);
}

void ScanSession::Shutdown(const ScanSettings& current)
{
    Stop(current);
    if (instrument_.Lasers.AllOff()) return;
    const std::string lasers = "Warning: the laser outputs could not be set to 0 (the board refused the output "
                               "write). Switch the lasers off at their own controls.";
    if (safetyFault_.find(lasers) != std::string::npos) return; // said at an earlier shutdown
    safetyFault_ += (safetyFault_.empty() ? "" : " ") + lasers;
    observer_->StatusLine(lasers);
    observer_->Alert(lasers);
}

bool ScanSession::LoadSection(int section, std::string& error)
{
    RawSection stored;
    if (!sections_.Load(section, stored, error)) return false;
    numSections_ = stored.Header.NumSections;
    numChannels_ = stored.Header.NumPMTChannels;
    frameWidth_ = stored.Header.FrameWidth;
    frameHeight_ = stored.Header.FrameHeight;
    zoom_.Restore(stored.Header.ScanArea, stored.Header.iScanZoom);
    zStep_ = stored.Header.ZStep;
    for (int ch = 0; ch < MaxChannels; ++ch) {
        if (ch < numChannels_)
            images_[ch] = std::move(stored.Images[ch]);
        else
            images_[ch].clear();
    }
    changedRows_ = AllRows;
    section_ = section;
    return true;
}
