// The histogram and the saturated pixels of a channel image, kept band by
// band of rows: a redraw after a scan's tick counts again only the bands whose
// rows changed, not the frame, and the totals (the sums of the bands' counts)
// are those of counting the whole image at once.
#pragma once

#include <cstdint>
#include <vector>

#include "core/IntensityHistogram.h"
#include "core/RowBand.h"

class BandedImageCounts {
public:
    static constexpr int kBandRows = 16;

    // The counts of the first `rows` rows of `image` (`width` pixels each)
    // once the rows of `changed` have changed since the last update. Another
    // image, width, span, bin count or saturated levels counts every row.
    void Update(const int16_t* image, int width, int rows, RowBands changed, int maxValue, int bins,
                SaturationLevels levels);
    const std::vector<uint32_t>& Histogram() const { return histogram_; }
    SaturatedEnds Saturated() const { return saturated_; }

private:
    struct Band {
        int Rows = 0; // rows counted
        std::vector<uint32_t> Histogram;
        SaturatedEnds Saturated;
    };
    struct Key {
        const int16_t* Image = nullptr;
        int Width = 0, MaxValue = 0, Bins = 0;
        SaturationLevels Levels;
        bool operator==(const Key&) const = default;
    };
    void Rebuild(const Key& key);
    void Count(const int16_t* image, int width, int band, int rows);
    void Add(const Band& band, int sign);

    Key key_;
    std::vector<uint16_t> binOf_;
    std::vector<uint8_t> endOf_; // per 16-bit value: 0 not saturated, 1 at the top, 2 at 0
    std::vector<Band> bands_;
    std::vector<uint32_t> histogram_;
    SaturatedEnds saturated_;
};
