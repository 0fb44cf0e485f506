// A stack with the piezo on the scanning device, scanned as one output stream:
// every frame of every section goes out back to back, the piezo stepping over
// the lead-out, settle and lead-in scans between sections, so the scan never
// stops between sections and no tick waits for the focus. The frames averaged
// into one image of a scan that holds the focus go out back to back the same
// way: the frame's codes once per average, one set-up for them all. Each frame
// is still placed, averaged and stored as it completes.
#include <algorithm>
#include <limits>
#include <new>

#include "core/ScanModes.h"
#include "core/ScanSession.h"
#include "core/ScanWaveform.h"
#include "core/ScanWaveformStack.h"

namespace {

// The output codes and PMT samples of a stream are held whole; a stack larger
// than this is stepped frame by frame instead, as a stage's is, and averages
// are started frame by frame.
constexpr std::int64_t kLargestStreamBytes = std::int64_t{512} << 20;

} // namespace

bool ScanSession::FitsOneStream(std::int64_t streamScans) const
{
    const std::int64_t channels = std::max(numChannels_, 1);
    // The board counts the stream's scans and samples in 32 bits.
    if (streamScans * std::max<std::int64_t>(channels, 3) > std::numeric_limits<std::int32_t>::max()) return false;
    const std::int64_t bytes = streamScans * (3 + channels) * static_cast<std::int64_t>(sizeof(std::int16_t));
    // Beyond what the admitted frame needs, the memory left must hold it.
    return bytes <= kLargestStreamBytes && bytes <= memoryHeadroom_;
}

// The codes the board streams: the frame as it is, the frame once per average,
// or, for a stack the piezo can follow, the whole stack. Sets the frame length
// and the stream's.
bool ScanSession::PlanOutputStream(ScanWaveform& frame, std::vector<std::int16_t>& stream, std::string& refusal)
{
    stackStreamed_ = false;
    framesInStream_ = 1;
    if (focusStepping_->StacksInOneStream()) {
        StackStreamParams p;
        p.frameScans = frame.NumPixels;
        p.lineScans = frame.NumXPixels;
        p.settleScans = StackSettleScans(instrument_.Focus.StepTime(), frame.PixelDwellTime, frame.NumXPixels);
        p.framesPerSection = std::max(RoundedAverages(), 1);
        p.sections = std::max(numSections_, 1);
        p.Focus = WaveformParams(settings_).Focus;
        p.DACMaxValue = instrument_.Board.DACMaxValue();
        const std::int64_t scans = StackStreamScans(p);
        if (FitsOneStream(scans)) {
            try {
                stream.resize(static_cast<std::size_t>(scans) * 3);
                FillStackStream(p, frame.DACBuf.data(), stream.data());
                stackStreamed_ = true;
                framesInStream_ = p.framesPerSection * p.sections;
                waveformSamples_ = static_cast<int>(StackPeriodScans(p));
                streamScans_ = scans;
                return true;
            } catch (const std::bad_alloc&) {
                std::vector<std::int16_t>().swap(stream);
            }
        }
        // Too large to hold: stepped between frames, the piezo set by single writes.
        focusStepping_ = StageSteppingBetweenFrames(instrument_.Focus);
        if (!CreateScanWaveform(WaveformParams(settings_), WaveformCallbacks(false), frame, refusal)) return false;
    }
    waveformSamples_ = frame.NumPixels;
    streamScans_ = frame.NumPixels;
    if (AveragesMayStream() && RepeatFrameInStream(frame, stream)) return true;
    stream = std::move(frame.DACBuf);
    return true;
}

// Averages follow one another without a restart unless the focus moves between
// them or each waits for its own start trigger's edge.
bool ScanSession::AveragesMayStream() const
{
    const bool eachFrameWaits = !settings_.Trigger.Terminal.empty() && settings_.Trigger.EachFrame;
    return RoundedAverages() > 1 && !TraitsOf(request_.Mode).StepsFocus && !eachFrameWaits;
}

// The frame's codes once per average; false (the frame streamed alone) when
// the stream does not fit the memory left.
bool ScanSession::RepeatFrameInStream(const ScanWaveform& frame, std::vector<std::int16_t>& stream)
{
    const int copies = RoundedAverages();
    const std::int64_t scans = std::int64_t{frame.NumPixels} * copies;
    const auto frameValues = static_cast<std::size_t>(frame.NumPixels) * frame.NumOutputChannels;
    if (frame.DACBuf.size() < frameValues || !FitsOneStream(scans)) return false;
    try {
        stream.resize(frameValues * copies);
    } catch (const std::bad_alloc&) {
        std::vector<std::int16_t>().swap(stream);
        return false;
    }
    for (int k = 0; k < copies; ++k) std::copy_n(frame.DACBuf.data(), frameValues, stream.data() + k * frameValues);
    framesInStream_ = copies;
    streamScans_ = scans;
    return true;
}

// A frame of a stack stream is followed by its settle scans, whose samples
// fill no pixel.
void ScanSession::AdoptSampleMap(std::vector<std::int32_t> frameMap)
{
    sampleMap_ = std::move(frameMap);
    if (stackStreamed_) sampleMap_.resize(static_cast<std::size_t>(waveformSamples_), 0);
}

// The next frame of the stream is already under way: only the engine's count
// moves on, to the next average or the next section.
void ScanSession::NextFrameInStream()
{
    if (averagesDone_ > RoundedAverages()) {
        ++section_;
        averagesDone_ = 1;
        clearAverage_ = true;
    }
    if ((stackStreamed_ && section_ >= numSections_) || streamFrame_ + 1 >= framesInStream_) {
        Finish(ScanEnd::Completed);
        return;
    }
    ++streamFrame_;
    samplePointer_ = 0;
    rowsAvailable_ = 0;
    if (!clearAverage_) return;
    std::fill(sums_.begin(), sums_.end(), 0);
    clearAverage_ = false;
    MarkSectionStart();
    focusStepping_->SectionBegins(section_, SectionFocus(section_), *this);
}
