// A stack with the piezo on the scanning device, scanned as one output stream:
// every frame of every section goes out back to back, the piezo stepping over
// the lead-out, settle and lead-in scans between sections, so the scan never
// stops between sections and no tick waits for the focus. Each frame is still
// placed, averaged and stored as it completes.
#include <algorithm>
#include <limits>
#include <new>

#include "core/ScanModes.h"
#include "core/ScanSession.h"
#include "core/ScanWaveform.h"
#include "core/ScanWaveformStack.h"

namespace {

// The output codes and PMT samples of a stack stream are held whole; a stack
// larger than this is stepped frame by frame instead, as a stage's is.
constexpr std::int64_t kLargestStreamBytes = std::int64_t{512} << 20;

} // namespace

bool ScanSession::StackFitsOneStream(std::int64_t streamScans) const
{
    const std::int64_t channels = std::max(numChannels_, 1);
    // The board counts the stream's scans and samples in 32 bits.
    if (streamScans * std::max<std::int64_t>(channels, 3) > std::numeric_limits<std::int32_t>::max()) return false;
    const std::int64_t bytes = streamScans * (3 + channels) * static_cast<std::int64_t>(sizeof(std::int16_t));
    // Beyond what the admitted frame needs, the memory left must hold it.
    return bytes <= kLargestStreamBytes && bytes <= memoryHeadroom_;
}

// The codes the board streams: the frame as it is, or, for a stack the piezo
// can follow, the whole stack. Sets the frame length and the stream's.
bool ScanSession::PlanOutputStream(ScanWaveform& frame, std::vector<std::int16_t>& stream, std::string& refusal)
{
    stackStreamed_ = false;
    framesInStream_ = 1;
    if (TraitsOf(request_.Mode).SectionPerFrame && focusOutput_ >= 0) {
        StackStreamParams p;
        p.frameScans = frame.NumPixels;
        p.lineScans = frame.NumXPixels;
        p.settleScans = StackSettleScans(instrument_.Focus.StepTime(), frame.PixelDwellTime, frame.NumXPixels);
        p.framesPerSection = std::max(RoundedAverages(), 1);
        p.sections = std::max(numSections_, 1);
        p.Focus = WaveformParams(settings_).Focus;
        p.DACMaxValue = instrument_.Board.DACMaxValue();
        const std::int64_t scans = StackStreamScans(p);
        if (StackFitsOneStream(scans)) {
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
        focusOutput_ = -1;
        if (!CreateScanWaveform(WaveformParams(settings_), WaveformCallbacks(false), frame, refusal)) return false;
    }
    waveformSamples_ = frame.NumPixels;
    streamScans_ = frame.NumPixels;
    stream = std::move(frame.DACBuf);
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
    if (section_ >= numSections_ || streamFrame_ + 1 >= framesInStream_) {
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
    focusTarget_ = SectionFocus(section_);
    instrument_.Focus.FollowWaveform(focusTarget_);
}
