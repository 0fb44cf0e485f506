/*
 * Pads a free scan's codes and map at both ends so that its rows fall on line boundaries, then
 * fills in a raster-shaped frame. The line arithmetic is separate, so the padded size can be known
 * before anything is allocated.
 */
#include "core/FreeScanFrame.h"

#include <algorithm>

#include "core/LargePages.h"

FreeScanLines FreeScanLinesOf(const FreeScanLayout& layout, std::int64_t numSamples)
{
    FreeScanLines l;
    const std::int64_t line = std::max<std::int64_t>(layout.RowSamples, 1);
    // At least one lead-in line is kept, even for no lead-in. With a lead-in of 250 and rows of
    // 100 this gives 3 lines and Before = 50; 1250 samples then take 13 lines.
    l.LeadInLines = std::max<std::int64_t>((layout.LeadInSamples + line - 1) / line, 1);
    l.Before = l.LeadInLines * line - layout.LeadInSamples;
    l.Lines = (l.Before + numSamples + line - 1) / line;
    l.Samples = l.Lines * line;
    return l;
}

void FreeScanAsFrame(const FreeScanLayout& layout, std::vector<std::int16_t>& dac, std::vector<std::int32_t>& map,
                     ScanWaveform& frame)
{
    const FreeScanLines l = FreeScanLinesOf(layout, static_cast<std::int64_t>(map.size()));
    ScanWaveform w;
    AssignLargeBuffer(w.DACBuf, static_cast<std::size_t>(l.Samples) * 2, std::int16_t{0});
    // Padding samples get ImagePixels, one past the last pixel index.
    AssignLargeBuffer(w.ADCMap, static_cast<std::size_t>(l.Samples), static_cast<std::int32_t>(layout.ImagePixels));
    std::copy(dac.begin(), dac.end(), w.DACBuf.begin() + 2 * l.Before);
    std::copy(map.begin(), map.end(), w.ADCMap.begin() + l.Before);
    // Swapping with an empty vector releases the memory, which clear() would keep.
    std::vector<std::int16_t>().swap(dac);
    std::vector<std::int32_t>().swap(map);
    w.NumXPixels = static_cast<std::uint32_t>(std::max<std::int64_t>(layout.RowSamples, 1));
    w.NumYPixels = static_cast<int>(l.Lines);
    w.NumPixels = static_cast<int>(l.Samples);
    w.NumPixelsInDACBuf = static_cast<std::uint32_t>(l.Samples);
    w.PixelDwellTime = layout.PixelDwellTime;
    w.LineScanTime = layout.RowSeconds;
    w.ScanInfo = layout.ScanInfo;
    w.NumOutputChannels = 2;
    w.ImagePixels = layout.ImagePixels;
    w.ADCSamples = l.Samples * std::max(layout.NumPMTChannels, 1);
    frame = std::move(w);
}
