// The frames of a scan that go out as one output stream, never stopping
// between them: a stack with the piezo on the scanning device (every frame of
// every section back to back, the piezo stepping over the lead-out, settle and
// lead-in scans between sections, so no tick waits for the focus), the frames
// averaged into one image of a scan that holds the focus, and a repeated scan
// (image after image until the user stops it). The stream's codes are made as
// the board takes them, and its samples land in a window of a few frames, so
// the memory is that of a frame whatever the stream's length. Each frame is
// still placed, averaged and stored as it completes.
#include <algorithm>
#include <limits>
#include <new>

#include "core/ScanModes.h"
#include "core/ScanSession.h"
#include "core/ScanWaveform.h"
#include "core/ScanWaveformStack.h"

namespace {

// A stream with clocks out is held whole (the board plays the clock pattern
// of the whole stream); one larger than this is stepped frame by frame.
constexpr std::int64_t kLargestClockPatternBytes = std::int64_t{512} << 20;

} // namespace

// Whether the memory left beyond the admitted frame holds the stream's sample
// window of `windowFrames` frame periods, and the clock pattern when clocks go
// out (one port value per scan of the whole stream).
bool ScanSession::StreamFits(std::int64_t periodScans, std::int64_t frames, std::int64_t windowFrames) const
{
    const std::int64_t channels = std::max(numChannels_, 1);
    const std::int64_t windowValues = windowFrames * periodScans * channels;
    // The board counts the window's samples in 32 bits.
    if (windowValues > std::numeric_limits<std::int32_t>::max()) return false;
    std::int64_t bytes = windowValues * static_cast<std::int64_t>(sizeof(std::int16_t));
    if (ClockLines().Any()) {
        if (frames < 1 || frames * periodScans > std::numeric_limits<std::int32_t>::max()) return false;
        const std::int64_t pattern = frames * periodScans * static_cast<std::int64_t>(sizeof(std::uint32_t));
        if (pattern > kLargestClockPatternBytes) return false;
        bytes += pattern;
    }
    return bytes <= memoryHeadroom_;
}

// Plans the stream of `frames` frame periods (0: no end) and its sample
// window; false (nothing planned) when memory cannot hold them.
bool ScanSession::PlanFrameStream(const FrameStreamPlan& plan, double dwell)
{
    const int inputs = std::max(numChannels_, 1);
    const std::int64_t staging = instrument_.Board.StreamStagingBytes(dwell, plan.Channels, inputs);
    // The largest read the board's layer hands over at once; never less than a frame.
    const std::int64_t scansPerRead =
        std::max<std::int64_t>(staging / static_cast<std::int64_t>(sizeof(std::int16_t)) / inputs, plan.FrameScans);
    const std::int64_t window = SampleWindowFrames(plan.FrameScans, plan.Frames, scansPerRead);
    if (!StreamFits(plan.FrameScans, plan.Frames, window)) return false;
    streamPlan_ = plan;
    windowFrames_ = window;
    framesInStream_ = static_cast<int>(std::min<std::int64_t>(plan.Frames, std::numeric_limits<int>::max()));
    waveformSamples_ = static_cast<int>(plan.FrameScans);
    streamScans_ = plan.Frames * plan.FrameScans;
    return true;
}

// What the board streams: the frame as it is, the frame once per average or
// without end for a repeated scan, or, for a stack the piezo can follow, the
// whole stack. Sets the frame length and the stream's.
bool ScanSession::PlanOutputStream(ScanWaveform& frame, OverwrittenBuffer<std::int16_t>& codes, std::string& refusal)
{
    stackStreamed_ = false;
    if (focusStepping_->StacksInOneStream()) {
        FrameStreamPlan plan;
        plan.Channels = 3;
        plan.Stack = true;
        StackStreamParams& p = plan.StackParams;
        p.frameScans = frame.NumPixels;
        p.lineScans = frame.NumXPixels;
        p.settleScans = StackSettleScans(instrument_.Focus.StepTime(), frame.PixelDwellTime, frame.NumXPixels);
        p.framesPerSection = std::max(RoundedAverages(), 1);
        p.sections = std::max(numSections_, 1);
        p.Focus = WaveformParams(settings_).Focus;
        p.DACMaxValue = instrument_.Board.DACMaxValue();
        plan.FrameScans = StackPeriodScans(p);
        plan.Frames = std::int64_t{p.framesPerSection} * p.sections;
        if (PlanFrameStream(plan, frame.PixelDwellTime)) {
            stackStreamed_ = true;
            codes = std::move(frame.DACBuf);
            return true;
        }
        // Too large to hold: stepped between frames, the piezo set by single writes.
        focusStepping_ = StageSteppingBetweenFrames(instrument_.Focus);
        if (!CreateScanWaveform(WaveformParams(settings_), WaveformCallbacks(false), frame, refusal)) return false;
    }
    FrameStreamPlan plan;
    plan.Channels = frame.NumOutputChannels;
    plan.FrameScans = frame.NumPixels;
    plan.Frames = EndlessStream() ? 0 : AveragesMayStream() ? RoundedAverages() : 1;
    // A stream that memory cannot hold goes out frame by frame; a frame alone
    // holds its own samples, which the admitted frame has room for.
    if (plan.Frames == 1 || !PlanFrameStream(plan, frame.PixelDwellTime)) {
        plan.Frames = 1;
        streamPlan_ = plan;
        windowFrames_ = 1;
        framesInStream_ = 1;
        waveformSamples_ = frame.NumPixels;
        streamScans_ = frame.NumPixels;
    }
    codes = std::move(frame.DACBuf);
    return true;
}

// Averages follow one another without a restart unless the focus moves between
// them or each waits for its own start trigger's edge.
bool ScanSession::AveragesMayStream() const
{
    const bool eachFrameWaits = !settings_.Trigger.Terminal.empty() && settings_.Trigger.EachFrame;
    return RoundedAverages() > 1 && !TraitsOf(request_.Mode).StepsFocus && !eachFrameWaits;
}

// A repeated scan runs as one stream until the user stops it, unless the focus
// moves between its frames, each frame waits for its own edge, or clocks go out
// (their pattern is played whole, so its stream must end).
bool ScanSession::EndlessStream() const
{
    const bool eachFrameWaits = !settings_.Trigger.Terminal.empty() && settings_.Trigger.EachFrame;
    return request_.Repeat && TraitsOf(request_.Mode).Repeatable && !TraitsOf(request_.Mode).StepsFocus &&
           !eachFrameWaits && !ClockLines().Any();
}

bool ScanSession::MoreFramesInStream() const
{
    return stackStreamed_ || streamPlan_.Endless() || streamFrame_ + 1 < framesInStream_;
}

bool ScanSession::StartStreams(const std::array<bool, MaxChannels>& inUse, const std::array<int, MaxChannels>& gain,
                               bool& inputsRun)
{
    ScanBoard& board = instrument_.Board;
    int channels = numChannels_;
    const bool circular = streamPlan_.Endless() || windowFrames_ < framesInStream_;
    inputsRun = board.StartInputs(inUse, gain, channels, static_cast<int>(windowFrames_ * waveformSamples_), circular);
    numChannels_ = channels;
    if (inputsRun && (!StartClocks() || !StartAuxInputs())) return false;
    ArmFrameTrigger(triggeredStream_);
    streamValuesTaken_ = 0;
    const std::int16_t* frameCodes = mirrorCodes_.data();
    const FrameStreamPlan plan = streamPlan_;
    return inputsRun && board.StartMirrorStream(
                            [plan, frameCodes](std::uint64_t first, std::int16_t* dest, std::uint64_t scans) {
                                FillFrameStream(plan, frameCodes, first, dest, scans);
                            },
                            pixelDwellTime_, FocusOutput());
}

// The samples a read brought, as values counted from the stream's start
// (first..last); false when it brought none.
bool ScanSession::StreamValuesRead(std::int64_t& first, std::int64_t& last)
{
    const std::int64_t windowValues = windowFrames_ * waveformSamples_ * std::max<std::int64_t>(numChannels_, 1);
    const bool circular = streamPlan_.Endless() || windowFrames_ < framesInStream_;
    const std::int64_t count = WindowValuesRead(first, last, windowValues, circular);
    first = streamValuesTaken_;
    last = first + count - 1;
    streamValuesTaken_ += count;
    return count > 0;
}

// A frame of a stack stream is followed by its settle scans, whose samples
// fill no pixel.
void ScanSession::AdoptSampleMap(OverwrittenBuffer<std::int32_t> frameMap)
{
    sampleMap_ = std::move(frameMap);
    if (stackStreamed_) sampleMap_.resize(static_cast<std::size_t>(waveformSamples_), 0);
}

// The next frame of the stream is already under way: only the engine's count
// moves on, to the next average, the next section or the next image.
void ScanSession::NextFrameInStream()
{
    if (averagesDone_ > RoundedAverages()) {
        if (stackStreamed_) {
            ++section_;
        } else if (!EndImageInStream()) {
            return;
        }
        averagesDone_ = 1;
        clearAverage_ = true;
    }
    if ((stackStreamed_ && section_ >= numSections_) || !MoreFramesInStream()) {
        Finish(ScanEnd::Completed);
        return;
    }
    ++streamFrame_;
    samplePointer_ = 0;
    rowsAvailable_ = 0;
    if (!clearAverage_) return;
    if (remapPending_) RebuildSampleMap();
    std::fill(sums_.begin(), sums_.end(), 0);
    clearAverage_ = false;
    MarkSectionStart();
    focusStepping_->SectionBegins(section_, SectionFocus(section_), *this);
}

// An image of a repeated scan's stream is complete: the scan ends when the user
// no longer repeats it, holds when paused (the stream stops; Resume starts a
// new one), and otherwise goes on to the next image, the phase drift followed.
// False when the stream goes no further.
bool ScanSession::EndImageInStream()
{
    ++imagesDone_;
    if (!request_.Repeat) {
        Finish(ScanEnd::Completed);
        return false;
    }
    if (autoAlign_) FollowPhaseDrift();
    if (!paused_) return true;
    StopStreams();
    WaitFrames(1);
    averagesDone_ = 1;
    clearAverage_ = true;
    return false;
}
