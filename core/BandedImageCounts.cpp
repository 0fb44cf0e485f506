/*
 * Keeps the totals right without a full recount by taking a band's old counts out before it is
 * counted again and adding the new ones back. Update drives this: a changed key rebuilds the
 * lookup tables and drops the bands, surplus bands then leave, and the stale ones are counted.
 * Both tables are indexed by a pixel's 16 bits, so one pass serves histogram and saturation.
 */
#include "core/BandedImageCounts.h"

#include <algorithm>

void BandedImageCounts::Rebuild(const Key& key)
{
    key_ = key;
    binOf_ = HistogramBinTable(key.MaxValue, key.Bins);
    endOf_.assign(65536, 0);
    // The index is the pixel's bit pattern, not its value: -1 sits at 65535, hence the cast back
    // to signed.
    for (int v = 0; v < 65536; ++v) {
        const auto value = static_cast<int16_t>(static_cast<uint16_t>(v));
        // As CountSaturatedEnds tells them: the top first, then 0.
        endOf_[static_cast<std::size_t>(v)] = value >= key.Levels.Top ? 1 : key.Levels.ZeroToo && value <= 0 ? 2 : 0;
    }
    bands_.clear();
    histogram_.assign(binOf_.empty() ? 0 : static_cast<std::size_t>(key.Bins), 0);
    saturated_ = {};
}

void BandedImageCounts::Add(const Band& band, int sign)
{
    for (std::size_t b = 0; b < band.Histogram.size() && b < histogram_.size(); ++b)
        histogram_[b] += static_cast<uint32_t>(sign) * band.Histogram[b];
    saturated_.AtTop += sign * band.Saturated.AtTop;
    saturated_.AtZero += sign * band.Saturated.AtZero;
}

// One pass over the band's pixels for its histogram and its saturated ends.
void BandedImageCounts::Count(const int16_t* image, int width, int band, int rows)
{
    Band& counted = bands_[static_cast<std::size_t>(band)];
    // Must come before the band is overwritten, while it still holds what the totals include; a
    // new band's empty histogram takes nothing out.
    Add(counted, -1);
    counted.Rows = rows;
    counted.Histogram.assign(histogram_.size(), 0);
    int64_t ends[3] = {0, 0, 0};
    const std::size_t first = static_cast<std::size_t>(band) * kBandRows * static_cast<std::size_t>(width);
    const std::size_t end = first + static_cast<std::size_t>(rows) * static_cast<std::size_t>(width);
    for (std::size_t i = first; i < end; ++i) {
        const auto v = static_cast<uint16_t>(image[i]);
        ++counted.Histogram[binOf_[v]];
        ++ends[endOf_[v]];
    }
    // Pixel 0 holds the frame's discarded first sample: never counted as saturated.
    if (first == 0 && end > 0) --ends[endOf_[static_cast<uint16_t>(image[0])]];
    counted.Saturated = {ends[1], ends[2]};
    Add(counted, +1);
}

void BandedImageCounts::Update(const int16_t* image, int width, int rows, RowBands changed, int maxValue, int bins,
                               SaturationLevels levels)
{
    const Key key{image, std::max(width, 0), maxValue, bins, levels};
    // The key holds the image's address, not its pixels, so new pixels in the same buffer must be
    // reported through `changed`.
    if (!(key == key_) || binOf_.empty()) {
        Rebuild(key);
        changed = AllRows;
    }
    if (binOf_.empty()) return;
    if (image == nullptr || width < 1) rows = 0;
    // Rounded up: 40 rows make 3 bands, the last of 8 rows.
    const int bandCount = (std::max(rows, 0) + kBandRows - 1) / kBandRows;
    // Bands beyond the rows now counted leave the totals.
    for (int b = static_cast<int>(bands_.size()) - 1; b >= bandCount; --b) {
        Add(bands_.back(), -1);
        bands_.pop_back();
    }
    bands_.resize(static_cast<std::size_t>(bandCount));
    for (int b = 0; b < bandCount; ++b) {
        const int first = b * kBandRows;
        const int bandRows = std::min(kBandRows, rows - first);
        // A new band has Rows 0 and so is always counted; a last band growing from 8 to 12 rows is
        // too, even if `changed` misses it.
        if (bands_[static_cast<std::size_t>(b)].Rows != bandRows || changed.Meets(first, first + bandRows))
            Count(image, width, b, bandRows);
    }
}
