// The memory of a scan: a frame is admitted only when the buffers it will hold
// (and the board's staging) fit what the computer can give, so a frame too
// large is refused with what it needs before anything moves.
#include <algorithm>
#include <limits>

#include "core/ScanSession.h"
#include "core/ScanWaveform.h"

bool ScanSession::AdmitFrame(const ScanWaveformSize& size, std::string& refusal)
{
    const int inputs = std::max(numChannels_, 1);
    ScanBufferSizes sizes;
    sizes.OutputScans = size.NumPixels;
    sizes.OutputChannels = size.OutputChannels;
    sizes.FrameSamples = size.NumPixels;
    sizes.InputChannels = inputs;
    sizes.ImagePixels = size.ImagePixels;
    sizes.StagingBytes = instrument_.Board.StreamStagingBytes(size.PixelDwellTime, size.OutputChannels, inputs);
    frameNeed_ = ScanMemoryNeeded(sizes);
    // The last scan's buffers give way to this one's.
    const std::int64_t available = AvailableMemoryBytes();
    const std::int64_t usable = available < 0 ? std::numeric_limits<std::int64_t>::max() : available + HeldScanBytes();
    if (frameNeed_.Total() > usable) {
        refusal = ScanMemoryRefusal(frameWidth_, frameHeight_, frameNeed_, usable);
        return false;
    }
    ReleaseScanBuffers();
    memoryHeadroom_ = usable - frameNeed_.Total();
    frameAdmitted_ = true;
    return true;
}

std::int64_t ScanSession::HeldScanBytes() const
{
    std::int64_t bytes = static_cast<std::int64_t>(mirrorCodes_.capacity() * sizeof(std::int16_t) +
                                                   sampleMap_.capacity() * sizeof(std::int32_t) +
                                                   samples_.capacity() * sizeof(std::int16_t) +
                                                   sums_.capacity() * sizeof(std::int32_t));
    for (const auto& image : images_) bytes += static_cast<std::int64_t>(image.capacity() * sizeof(std::int16_t));
    return bytes;
}

void ScanSession::ReleaseScanBuffers()
{
    OverwrittenBuffer<std::int16_t>().swap(mirrorCodes_);
    OverwrittenBuffer<std::int32_t>().swap(sampleMap_);
    OverwrittenBuffer<std::int16_t>().swap(samples_);
    OverwrittenBuffer<std::int32_t>().swap(sums_);
    for (auto& image : images_) std::vector<std::int16_t>().swap(image);
}
