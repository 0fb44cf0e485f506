// One scan engine for every face of the program (the window, the acquire
// command, remote clients): it builds the waveform for a request, runs the
// board's streams tick by tick, places the samples into the channel images,
// keeps every completed frame in the raw section file, steps the focus for
// stacks and XZ images, and ends with a typed outcome. It knows no widget:
// what a user should see reaches the observer.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/AcquisitionRecord.h"
#include "core/AuxInputEdges.h"
#include "core/ClockPattern.h"
#include "core/FocusStepping.h"
#include "core/FocusTravel.h"
#include "core/FrameStream.h"
#include "core/LargePages.h"
#include "core/PhaseAlignment.h"
#include "core/RowBand.h"
#include "core/SampleWatchdog.h"
#include "core/ScanGeometry.h"
#include "core/ScanHardware.h"
#include "core/ScanMemory.h"
#include "core/ScanModes.h"
#include "core/PointScan.h"
#include "core/ScanPath.h"
#include "core/ScanSectionStore.h"
#include "core/ScanSettings.h"
#include "core/ScanWaveformTypes.h"
#include "core/ZoomStack.h"

// "a rising edge on PFI0".
std::string StartTriggerText(const StartTriggerSettings& trigger);

struct ScanWaveform;
struct ScanWaveformParams;
struct ScanWaveformSize;
struct ScanWaveformCallbacks;

struct ScanRequest {
    TImageMode Mode = imXY;
    bool HiRes = false;
    ZoomAction Zoom = ZoomAction::SameArea;
    ImageSelection Selection; // image pixels of the last frame, inclusive (ZoomIn)
    double NumAverages = 1;   // frames averaged per image (XZ: lines per Z step)
    bool Repeat = false;
    // The user agreed that the scan overwrites a raw section file that holds
    // the only copy of an acquisition whose export failed (UnexportedSections.h).
    bool ReplaceUnexported = false;
    // The path a path line scan follows (um, in the field) and its column
    // pitch along it (0: the full field's hi-res pixel).
    std::vector<FieldPoint> Path{};
    double PathPixelMicrons = 0;
    // The points a point scan visits cyclically, each with its dwell.
    std::vector<ScanPoint> Points{};
};

enum class ScanEnd { None, Completed, StoppedByUser, Fault };

// Where a scan is. Idle: none runs. FrameWaiting: the next frame waits for
// ticks (a focus step settling), for the focus drive, or for Resume.
// ArmedForTrigger: the frame's streams are armed and wait for the start
// trigger's edge. Streaming: the frame's streams deliver samples.
enum class ScanRunState { Idle, FrameWaiting, ArmedForTrigger, Streaming };

struct ScanOutcome {
    ScanEnd End = ScanEnd::None;
    std::string Reason;   // the fault, for ScanEnd::Fault
    BoardFault Fault;     // the board call that caused it, when one did
    int SectionsKept = 0; // whole sections in the raw section file
    // Why the focus did not go back to where the scan started, when the scan
    // was to take it back and the drive refused or did not confirm the move;
    // known once the drive has answered, which may be after the scan ended.
    std::string FocusNotReturned;
};

class ScanObserver {
public:
    virtual ~ScanObserver() = default;
    // The status text, replaced as a whole.
    virtual void Status(const std::vector<std::string>& /*lines*/) {}
    // How far the scan is, with every status text of a running scan.
    virtual void Progress(const ScanProgress& /*progress*/) {}
    // The waveform of a new scan being built (the status text, during Start).
    virtual void BuildingWaveform(const std::string& line) { Status({line}); }
    // One line added below the status text.
    virtual void StatusLine(const std::string& /*line*/) {}
    // Something the user must be told at once (a fault, a lost section).
    virtual void Alert(const std::string& /*text*/) {}
    // New pixels in the channel images.
    virtual void ImageChanged() {}
    virtual void SectionStored(int /*section*/, int /*sectionsAvailable*/) {}
    // The engine changed the phase delay (Align, a repeated scan following
    // drift, or the delay kept for the scan's line rate): the delay now in use
    // and the delays per line time (PhaseShiftTable.h) that the settings keep.
    virtual void PhaseDelayChanged(double /*delaySeconds*/, const std::string& /*byLineTime*/) {}
    virtual void Ended(const ScanOutcome& /*outcome*/) {}
    // The outcome of the scan that ended learnt more after Ended: the focus
    // was not returned to the scan's start (FocusNotReturned).
    virtual void OutcomeAmended(const ScanOutcome& /*outcome*/) {}
};

class ScanSession : private FocusMoves {
public:
    static constexpr int TickIntervalMs = 100;

    ScanSession(ScanInstrument instrument, std::string rawFileName, ScanObserver& observer);
    // Without an observer until the face that shows the scan gives one.
    ScanSession(ScanInstrument instrument, std::string rawFileName);
    ScanSession(const ScanSession&) = delete;
    ScanSession& operator=(const ScanSession&) = delete;

    // Prepares a scan: refused, with the reason, when the focus cannot follow
    // it or no frame can be built; the streams start at a following tick.
    bool Start(const ScanSettings& settings, const ScanRequest& request, std::string& refusal);
    // The timer's work: start a waiting frame, take in samples, step the focus.
    void Tick();
    // The user's Stop (and the end of every scan): streams stopped, mirrors
    // parked, PMT control voltages 0.
    void Stop();
    // The same, for a face whose PMT control outputs may have changed since
    // the scan started: those of `current` are set to 0.
    void Stop(const ScanSettings& current);
    // Stop, with the lasers switched off too: the state the instrument is left
    // in when the program ends.
    void Shutdown(const ScanSettings& current);
    // Whether the focus can follow a scan of this mode now; if not, why.
    bool FocusCanFollow(TImageMode mode, std::string& refusal) const;
    // Holds the scan between frames: the frame being scanned is finished and
    // stored, a focus step still settles, and no next frame starts until
    // Resume. The averages of an image go out as one stream: the hold comes
    // after the image under way. Refused, with the reason, when no scan runs or a stack goes out
    // as one stream (its frames cannot wait for one another).
    bool Pause(std::string& refusal);
    void Resume() { paused_ = false; }
    bool Paused() const { return paused_ && Active(); }
    // Follows the "Repeat" box while a scan runs.
    void SetRepeat(bool repeat) { request_.Repeat = repeat && TraitsOf(request_.Mode).Repeatable; }
    // Measures, from the last frame of a channel, how much later each column
    // should be sampled for return lines to register on forward lines.
    // Neighbouring lines are compared, so they must share structure: a line
    // scan, a frame whose rows are about as close as its pixels, or a specimen
    // with features across the lines (a grid). Changes nothing.
    PhaseEstimate MeasurePhase(int channel) const;
    // "Align": the delay measured from the last frame of a channel becomes the
    // one in use: kept for this line rate, told to the observer, and placed in
    // the sample-to-pixel map from the next image on. A frame that cannot be
    // measured changes nothing.
    PhaseEstimate Align(int channel);
    // "Auto align": a repeated scan measures each frame of this channel and
    // follows the delay as it drifts.
    void SetAutoAlign(bool on, int channel);
    double PhaseDelay() const { return settings_.PhaseShift; }
    const std::string& PhaseDelaysByLineTime() const { return settings_.PhaseShiftsByLineTime; }
    // Reads a stored section of the last scan back into the channel images.
    bool LoadSection(int section, std::string& error);

    void SetObserver(ScanObserver& observer) { observer_ = &observer; }
    ScanObserver& Observer() const { return *observer_; }
    // False when the board refused the write (BoardRefusal says why).
    bool ParkMirrors() { return instrument_.Board.ParkMirrors(); }
    // Why the board refused its last output write or stream start.
    BoardFault BoardRefusal() const { return instrument_.Board.LastFault(); }
    // The focus drive the engine steps (its kind, position and travel).
    const FocusDrive& Focus() const { return instrument_.Focus; }
    // The same drive, for a plan that moves it between its scans.
    FocusDrive& Focus() { return instrument_.Focus; }
    // The instrument's XY stage; null when it has none.
    XYStageDrive* XYStage() const { return instrument_.XYStage; }
    // Where the engine last sent the focus: after a scan that stepped it,
    // where that scan left it.
    double FocusTarget() const { return focusTarget_; }
    // Why the focus may not be moved by hand now (Go To, a remote client): a
    // stack or XZ image under way steps it itself. Empty when it may: also
    // while an XY or XT scan runs, where focusing while watching is the point.
    std::string HandFocusRefusal() const;
    void SetRawFileName(std::string fileName) { sections_.SetFileName(std::move(fileName)); }
    // The zoom stack starts again from the full field of this width.
    void ResetZoom(double fullFieldWidthMicrons);

    ScanRunState RunState() const { return runState_; }
    bool Active() const { return runState_ != ScanRunState::Idle; }
    // A scan that starts again at each end until the user stops it.
    bool Repeating() const { return Active() && request_.Repeat; }
    // The frame's streams are started (armed for the trigger, or delivering).
    bool Scanning() const
    {
        return runState_ == ScanRunState::ArmedForTrigger || runState_ == ScanRunState::Streaming;
    }
    bool WaitingForTrigger() const { return runState_ == ScanRunState::ArmedForTrigger; }
    // Ticks until the next frame's streams start (0: no frame waits).
    int FramesWaiting() const { return runState_ == ScanRunState::FrameWaiting ? framesWaiting_ : 0; }
    // Board time until the frame being scanned has all its samples (0 when
    // none is scanned): a face can look again then instead of a tick later.
    double SecondsLeftInFrame() const;
    // Frames summed into the image so far (1 while the first is acquired).
    int AveragesDone() const { return averagesDone_; }
    // Frames averaged into each image of this scan.
    int AveragesPerImage() const { return RoundedAverages(); }
    // Whether the running sums of a scan are held (released when it ends).
    bool HoldsSums() const { return !sums_.empty(); }
    const ScanOutcome& Outcome() const { return outcome_; }
    // Why the outputs were not left safe at the last stop (mirrors parked, PMT
    // voltages 0); empty when they were.
    const std::string& SafetyFault() const { return safetyFault_; }
    TImageMode Mode() const { return request_.Mode; }

    // The channel images (FrameWidth x FrameHeight; XZ images hold their raw
    // line groups below) and what they are.
    int NumChannels() const { return numChannels_; }
    const std::vector<std::int16_t>& Image(int channel) const { return images_[channel]; }
    const std::string& ChannelName(int channel) const { return channelNames_[channel]; }
    // The PMT (board input) a channel image comes from.
    int ChannelPMT(int channel) const { return channelPMTs_[channel]; }
    // The images themselves, for a face that fills them from elsewhere.
    std::array<std::vector<std::int16_t>, MaxChannels>& Images() { return images_; }
    int FrameWidth() const { return frameWidth_; }
    int FrameHeight() const { return frameHeight_; }
    double FrameHeightScale() const { return frameHeightScale_; }
    int RowsAvailable() const { return rowsAvailable_; }
    // The image rows written since the last call (every row after a new
    // image or a loaded section), so that a display redraws only those.
    RowBands TakeChangedRows()
    {
        const RowBands changed = changedRows_;
        changedRows_ = {};
        return changed;
    }
    const TScanArea& Area() const { return zoom_.Area(); }
    // What the frame's columns span: the zoom level's area, or for a line
    // scan or an XZ image the line it ran along (of no height).
    const TScanArea& ScannedArea() const { return scannedArea_; }
    int ZoomLevel() const { return zoom_.Level(); }
    double MicronsPerPixelX() const { return micronsPerPixelX_; }
    double MicronsPerPixelY() const { return micronsPerPixelY_; }
    double ZStep() const { return zStep_; }
    // Where the focus stood when the scan began: an XZ image's first row.
    double FocusStart() const { return zStart_; }
    int NumSections() const { return numSections_; }
    int SectionsAvailable() const { return sections_.Available(); }
    int Section() const { return section_; }
    const std::string& RawFileName() const { return sections_.FileName(); }
    const std::array<TScanArea, kNumScanAreaLevels>& Areas() const { return zoom_.Areas(); }
    // What was measured for the section being acquired (stored with it).
    AcquisitionRecord SectionRecord() const;

    // The frame's waveform, while a scan holds it (released when it ends).
    const OverwrittenBuffer<std::int16_t>& MirrorCodes() const { return mirrorCodes_; }
    const OverwrittenBuffer<std::int32_t>& SampleMap() const { return sampleMap_; }
    int WaveformSamples() const { return waveformSamples_; }
    // Samples of a waveform line, and the lines of a frame (lead-in and lead-out included).
    int SamplesPerLine() const { return static_cast<int>(samplesPerLine_); }
    int LinesInFrame() const { return linesInFrame_; }
    int LinesPerZStep() const { return linesPerZStep_; }
    // Whether the last stack started went out as one stream of all its frames
    // (the piezo on the scanning device) rather than frame by frame.
    bool StackInOneStream() const { return stackStreamed_; }
    double LineScanTime() const { return lineScanTime_; }
    double PixelDwellTime() const { return pixelDwellTime_; }
    const std::string& ScanInfo() const { return scanInfo_; }
    double YLineSpacingMicrons() const { return yLineSpacingMicrons_; } // 0: every line on one row
    // When the last frame's columns were sampled (kept after the scan ends).
    const LineTiming& FrameTiming() const { return lineTiming_; }

private:
    bool Prepare(const ScanSettings& settings, const ScanRequest& request, std::string& refusal);
    bool BuildWaveform(const ScanSettings& settings, std::string& refusal);
    // A path line scan's frame: its columns and passes, and its waveform in
    // the raster's shape (lines of one pass each, lead-in and lead-out lines
    // at rest). ScanSessionPath.cpp.
    bool PreparePathFrame(std::string& refusal);
    bool CreatePathFrame(const ScanWaveformCallbacks& callbacks, ScanWaveform& frame, std::string& refusal);
    bool PreparePointFrame(std::string& refusal);
    bool CreatePointFrame(const ScanWaveformCallbacks& callbacks, ScanWaveform& frame, std::string& refusal);
    // Either free scan's frame, once prepared.
    bool CreateFreeScanFrame(const ScanWaveformCallbacks& callbacks, ScanWaveform& frame, std::string& refusal);
    MirrorDrive PathDrive() const;
    void AddPathToRecord(AcquisitionRecord& record) const;
    // Memory (ScanSessionMemory.cpp)
    bool AdmitFrame(const ScanWaveformSize& size, std::string& refusal);
    std::int64_t HeldScanBytes() const;
    void ReleaseScanBuffers();
    void TickSteps();
    // Frames in one output stream (ScanSessionStack.cpp)
    bool PlanOutputStream(ScanWaveform& frame, OverwrittenBuffer<std::int16_t>& codes, std::string& refusal);
    bool PlanFrameStream(const FrameStreamPlan& plan, double dwell);
    bool StreamFits(std::int64_t periodScans, std::int64_t frames, std::int64_t windowFrames) const;
    bool AveragesMayStream() const;
    bool EndlessStream() const;
    bool MoreFramesInStream() const;
    bool StartStreams(const std::array<bool, MaxChannels>& inUse, const std::array<int, MaxChannels>& gain,
                      bool& inputsRun);
    bool StreamValuesRead(std::int64_t& first, std::int64_t& last);
    void AdoptSampleMap(OverwrittenBuffer<std::int32_t> frameMap);
    void NextFrameInStream();
    bool EndImageInStream();
    ScanWaveformParams WaveformParams(const ScanSettings& settings);
    ScanWaveformCallbacks WaveformCallbacks(bool reportProgress);
    // Phase delay (ScanSessionAlign.cpp)
    void UseStoredPhaseDelay();
    void ApplyPhaseDelay(double delaySeconds, double match);
    void RebuildSampleMap();
    void FollowPhaseDrift();
    // The scanning device's output that drives the focus as part of the
    // waveform of this scan; -1 when the focus is moved apart from it.
    int FocusOutput() const { return focusStepping_->StreamOutput(); }
    bool FocusSpanWithinTravel(std::string& refusal);
    void LeaveFocusAfterScan(ScanEnd end);
    void AllocateImages();
    // The next frame starts after `ticks` ticks (and whatever else it waits for).
    void WaitFrames(int ticks);
    void StartFrame();
    bool ReceiveSamples(std::int64_t& first, std::int64_t& last);
    void TakeSamples();
    void TakeFrameSamples(std::int64_t first, std::int64_t last);
    bool ProcessXZRows(int lineCounter);
    bool FocusReachedRow(int row);
    // Following the focus drive (ScanSessionFocus.cpp)
    void AwaitFocusStart();
    void FollowFocus();
    std::string FocusFaultMessage(bool atStart, const std::string& cause) const;
    void StopForLostFocus();
    bool MoveFocusOrStop(double z) override;
    void FocusFollowsStream(double z) override;
    void ReturnFocus(double z);
    void FollowFocusReturn();
    void FocusNotReturned(const std::string& cause);
    void ReportProgress(int lineCounter, int section);
    // The start trigger (ScanSessionTrigger.cpp)
    bool StartTriggerHolds(std::string& refusal) const;
    bool FrameWaitsForTrigger() const;
    void ArmFrameTrigger(bool waits);
    void BeginTriggerWait();
    bool TriggerWaitTimedOut();
    void TriggerArrived();
    // Clocks out (ScanSessionClocks.cpp)
    ClockLineChoice ClockLines() const;
    bool ClockChoiceHolds(std::string& refusal) const;
    bool StartClocks();
    // Auxiliary inputs (ScanSessionAux.cpp)
    bool AuxChoiceHolds(std::string& refusal) const;
    bool StartAuxInputs();
    void TakeAuxSamples();
    void MarkAuxSectionStart();
    void CollectAuxEvents();
    void AddAuxEvents(AcquisitionRecord& record) const;
    void EndOfFrame();
    bool StoreSection(int section);
    void MarkSectionStart();
    void EndWithFault(const std::string& reason, bool alert, const BoardFault& cause = {});
    void Finish(ScanEnd end);
    void StopStreams();
    // `refused` (when given and still empty) takes the first refusal's cause.
    bool SetControlVoltages(bool scanning, BoardFault* refused = nullptr);
    void MakeOutputsSafe();
    // False, with the cause, when the instrument's shutter could not be switched.
    bool SetShutter(bool open, std::string& why);
    void StopWhenFocusLost();
    int RoundedAverages() const;
    double SectionFocus(int section) const;

    ScanInstrument instrument_;
    ScanSectionStore sections_;
    ScanObserver* observer_;
    ScanSettings settings_;
    ScanRequest request_;
    ScanOutcome outcome_;

    // Zoom stack and frame
    ZoomStack zoom_;
    TScanArea scannedArea_{};
    // The path line scan's columns and timing (its buffers go to the frame).
    PathScanWaveform path_;
    PointScanWaveform points_;
    int frameWidth_ = 0, frameHeight_ = 0;
    double frameHeightScale_ = 1.0;
    double micronsPerPixelX_ = 1.0, micronsPerPixelY_ = 1.0;

    // Waveform and buffers of one frame
    OverwrittenBuffer<std::int16_t> mirrorCodes_;
    OverwrittenBuffer<std::int32_t> sampleMap_;
    LineTiming lineTiming_;
    // What the frame being started needs (known once it is admitted), and what
    // memory is left beyond it for a stack held as one stream.
    ScanMemoryNeed frameNeed_;
    bool frameAdmitted_ = false;
    std::int64_t memoryHeadroom_ = 0;
    OverwrittenBuffer<std::int16_t> samples_; // each read writes what it brings
    OverwrittenBuffer<std::int32_t> sums_;    // cleared as each image starts
    std::vector<std::int32_t> xzLineSums_;
    std::uint32_t samplesPerLine_ = 0;
    int linesInFrame_ = 0; // waveform lines of a frame, lead-in and lead-out included
    int waveformSamples_ = 0;
    double pixelDwellTime_ = 0.0, lineScanTime_ = 0.0;
    std::string scanInfo_;
    double yLineSpacingMicrons_ = 0.0;
    int linesPerZStep_ = 1;
    // How this scan steps the focus, chosen when it starts.
    std::unique_ptr<FocusStepping> focusStepping_;
    // A stack whose frames all go out in one stream (the piezo on the scanning
    // device), the averages of one image, or a repeated scan's images: what
    // the stream plays, its frames (0: no end) and the one being taken. A
    // frame of the stream is waveformSamples_ long (a stack's settle scans
    // included). The samples land in a window of windowFrames_ frames, frame
    // q at q modulo that count.
    bool stackStreamed_ = false;
    FrameStreamPlan streamPlan_;
    int framesInStream_ = 1;
    int streamFrame_ = 0;
    std::int64_t streamScans_ = 0; // scans of the whole output stream (0: no end)
    std::int64_t windowFrames_ = 1;
    std::int64_t streamValuesTaken_ = 0; // sample values of the stream read so far
    int lineCounter_ = 0;                // waveform lines of the frame taken so far

    // Channels and images
    int numChannels_ = 0;
    std::array<std::string, MaxChannels> channelNames_;
    std::array<int, MaxChannels> channelPMTs_{};
    std::array<std::vector<std::int16_t>, MaxChannels> images_;
    RowBands changedRows_ = AllRows; // since the display last took them

    // Progress of the scan
    std::int64_t samplePointer_ = 0;
    int averagesDone_ = 1;
    bool clearAverage_ = false;
    ScanRunState runState_ = ScanRunState::Idle;
    int framesWaiting_ = 0; // FrameWaiting: ticks until the next frame starts
    bool paused_ = false;   // the next frame waits for Resume
    int rowsAvailable_ = 0;
    int section_ = 0, numSections_ = 1;
    int imagesDone_ = 0; // whole images (all their averages) of this scan
    double zStep_ = 0.0, zStart_ = 0.0;
    double focusTarget_ = 0.0;
    FocusTravel focusTravel_; // of the scan under way
    int xzLine_ = 0, xzAverageStart_ = 0, xzAverageEnd_ = 0;
    bool focusWasReady_ = true;
    // What the next frame waits for besides its ticks: a controller's report of
    // where the scan starts, or the confirmation of the move just commanded.
    enum class FocusWait { None, StartPosition, Move };
    FocusWait focusWait_ = FocusWait::None;
    bool focusReturning_ = false; // the move back to the scan's start awaits its confirmation
    SampleWatchdog watchdog_;
    // The start trigger: whether one has come in this scan (later frames wait
    // only when each frame does).
    bool triggerServedScan_ = false;
    int triggerWaitTicks_ = 0;
    bool triggeredStream_ = false;         // the running stream started on an edge
    std::int64_t sectionStartSample_ = -1; // see AcquisitionRecord::BoardSamplesSinceTrigger
    // Auxiliary inputs of the running stream: its values read so far, the
    // levels of the last one, edges not yet given to a section (in samples of
    // the stream), and where the section being taken begins in the stream
    // (its first frame of this stream and how many frames earlier streams took).
    bool auxRunning_ = false;
    std::vector<std::uint32_t> auxValues_;
    std::int64_t auxSamplesRead_ = 0;
    std::uint32_t auxLevels_ = 0;
    std::vector<AuxEdge> auxPending_;
    std::vector<AuxEventRecord> auxSectionEvents_;
    std::int64_t auxSectionFirstStreamFrame_ = 0;
    int auxFramesBeforeStream_ = 0;

    // For the acquisition record
    std::chrono::steady_clock::time_point scanStart_{}, sectionStart_{};
    std::string sectionStartTime_; // ISO 8601
    std::string safetyFault_;

    // Phase alignment
    bool autoAlign_ = false;
    int autoAlignChannel_ = 0;
    bool remapPending_ = false;    // a new delay waits for the next image
    double phaseDelayMatch_ = 0.0; // of the delay in use, when Align measured it
    double measuredDelay_ = 0.0;   // the delay Align last set
};
