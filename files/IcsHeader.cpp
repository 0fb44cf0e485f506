/*
 * Turns ICS header text into byte strides, from which any frame's samples can be located in the
 * data file. ParseIcsHeader takes the lists after each key through ReadICSTexts and
 * ReadICSDecimals, finds the sample size first, then builds up one stride per dimension in listed
 * order. It checks the sizes as it goes, so that FrameOrigin can later divide and multiply without
 * checks of its own. FrameOrigin is therefore meaningful only on a layout for which parsing
 * returned true.
 */
#include "files/IcsHeader.h"

#include <limits>

#include "files/NumberText.h"

namespace kestrava {

namespace {
// Rows wider than this in the data file (dimension orders that put x last) are not read.
constexpr uint64_t kMaxRowSpan = uint64_t(256) << 20;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// On overflow the wrapped product is still stored in total, so total must not be used after a
// false result.
bool MultiplyChecked(uint64_t& total, uint64_t factor) { return !__builtin_mul_overflow(total, factor, &total); }
} // namespace

std::vector<std::string> ReadICSTexts(std::string_view key, std::string_view header, std::size_t limit)
{
    std::vector<std::string> values;
    // The key is matched anywhere in the text, not only at a line start. It carries its own
    // closing tab, so the values begin right after it.
    const std::size_t at = header.find(key);
    if (at == std::string_view::npos) return values;
    std::string current;
    for (std::size_t i = at + key.size(); i < header.size() && values.size() < limit; ++i) {
        const char c = header[i];
        // Two tabs in a row give an empty value instead of being merged, which keeps later columns
        // at their index. "x\t\ty\n" gives "x", "" and "y".
        if (c == '\t' || IsLineEnd(c)) {
            values.push_back(current);
            current.clear();
            if (IsLineEnd(c)) return values;
        } else {
            current.push_back(c);
        }
    }
    // A header that stops without a line end still yields its last value.
    if (!current.empty() && values.size() < limit) values.push_back(current);
    return values;
}

std::vector<double> ReadICSDecimals(std::string_view key, std::string_view header, std::size_t limit)
{
    std::vector<double> values;
    for (const std::string& text : ReadICSTexts(key, header, limit)) {
        double value = 0;
        // Text that is no number becomes 0 instead of being dropped, so that scales stay aligned
        // with their labels.
        values.push_back(ParseDecimal(text, value) ? value : 0.0);
    }
    return values;
}

// Splits k like a number with mixed digits, the channel being the fastest. With 2 channels and
// RestSizes 5 and 3, k = 13 is channel 1 with rest 6, then index 1 in the first dimension and 1 in
// the second. k must be below NumFrames; larger values wrap round to earlier frames.
uint64_t TIcsLayout::FrameOrigin(uint64_t k) const
{
    uint64_t origin = (k % Channels) * ChannelStride;
    uint64_t rest = k / Channels;
    for (std::size_t i = 0; i < RestSizes.size(); ++i) {
        origin += (rest % RestSizes[i]) * RestStrides[i];
        rest /= RestSizes[i];
    }
    return origin;
}

bool ParseIcsHeader(std::string_view header, TIcsLayout& layout, std::string& reason)
{
    layout = TIcsLayout{};
    const auto parameters = ReadICSTexts("layout\tparameters\t", header, 1);
    uint64_t n = 0;
    if (parameters.empty() || !ParseUnsigned(parameters[0], n)) {
        reason = "the header has no layout parameters";
        return false;
    }
    // Checked before n is used as a list limit and a vector size.
    if (n < 1 || n > kMaxIcsDimensions) {
        reason = "the header lists " + std::to_string(n) + " dimensions; 1 to " + std::to_string(kMaxIcsDimensions) +
                 " are read";
        return false;
    }
    // The lists are cut at n, so surplus values are ignored and only missing ones are refused.
    const auto order = ReadICSTexts("layout\torder\t", header, n);
    const auto sizes = ReadICSTexts("layout\tsizes\t", header, n);
    if (order.size() != n || sizes.size() != n) {
        reason = "the header's layout order and sizes do not list " + std::to_string(n) + " dimensions";
        return false;
    }

    // The sizes are walked twice because every stride is a multiple of the sample size, and the
    // bits entry may stand anywhere in the order.
    bool hasBits = false, hasChannels = false;
    uint64_t stride = 0; // set once the sample size is known
    std::vector<uint64_t> size(n), dimStride(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Refusing zero here is what lets FrameOrigin divide by the channel count and RestSizes,
        // and RowSpan subtract 1 from the width.
        if (!ParseUnsigned(sizes[i], size[i]) || size[i] == 0) {
            reason = "the size \"" + sizes[i] + "\" of dimension " + order[i] + " is not a positive number";
            return false;
        }
        if (order[i] == "bits") {
            if (hasBits || (size[i] != 8 && size[i] != 16)) {
                reason = "samples of " + sizes[i] + " bits are not read (8 or 16 are)";
                return false;
            }
            hasBits = true;
            layout.Bits = uint32_t(size[i]);
            layout.BytesPerSample = layout.Bits / 8;
        }
    }
    if (!hasBits) {
        reason = "the header has no bits dimension";
        return false;
    }
    stride = layout.BytesPerSample;
    for (std::size_t i = 0; i < n; ++i) {
        if (order[i] == "bits") continue;
        // A dimension's stride is the product of everything listed before it. For 16 bits, x 512,
        // y 256 and ch 2 the strides are 2, 1024 and 262144, and the final product, 524288, is the
        // data length.
        dimStride[i] = stride;
        if (!MultiplyChecked(stride, size[i])) {
            reason = "the header's sizes overflow";
            return false;
        }
        // Only x, y and ch must be unique. Any other name may recur, each time as a further
        // dimension that frames run over.
        const std::string& name = order[i];
        const bool repeated =
            (name == "x" && layout.HasX) || (name == "y" && layout.HasY) || (name == "ch" && hasChannels);
        if (repeated) {
            reason = "the dimension " + name + " is listed twice";
            return false;
        }
        if ((name == "x" || name == "y" || name == "ch") && size[i] > std::numeric_limits<uint32_t>::max()) {
            reason = "the header's sizes overflow";
            return false;
        }
        if (name == "x") {
            layout.HasX = true;
            layout.Width = uint32_t(size[i]);
            layout.XStride = dimStride[i];
        } else if (name == "y") {
            layout.HasY = true;
            layout.Height = uint32_t(size[i]);
            layout.YStride = dimStride[i];
        } else if (name == "ch") {
            hasChannels = true;
            layout.Channels = uint32_t(size[i]);
            layout.ChannelStride = dimStride[i];
        } else {
            layout.RestSizes.push_back(size[i]);
            layout.RestStrides.push_back(dimStride[i]);
        }
    }
    if (!layout.HasX || !layout.HasY) {
        reason = "the header has no x and y dimensions";
        return false;
    }
    layout.DataBytes = stride;
    layout.NumFrames = layout.Channels;
    for (uint64_t s : layout.RestSizes) MultiplyChecked(layout.NumFrames, s); // cannot overflow: bounded by DataBytes
    // The frame must fit the 32-bit byte count that SetGeometry keeps, and the number of frames
    // must fit the int32_t used for frame numbers.
    uint64_t frameBytes = uint64_t(layout.Width) * layout.Height;
    if (layout.NumFrames > uint64_t(std::numeric_limits<int32_t>::max()) ||
        !MultiplyChecked(frameBytes, layout.BytesPerSample) || frameBytes > 0xFFFFFFFFull) {
        reason = "the header's sizes overflow";
        return false;
    }
    if (layout.RowSpan() > kMaxRowSpan) {
        reason = "the header's dimension order spreads a row over more than 256 MiB";
        return false;
    }

    // An absent, unreadable or too large value is not an error. It leaves SignificantBits at 0,
    // and the full sample size then serves as the depth.
    const auto significant = ReadICSTexts("layout\tsignificant_bits\t", header);
    uint64_t bits = 0;
    if (!significant.empty() && ParseUnsigned(significant[0], bits) && bits >= 1 && bits <= layout.Bits)
        layout.SignificantBits = uint32_t(bits);

    const auto labels = ReadICSTexts("parameter\tlabels\t", header);
    const auto units = ReadICSTexts("parameter\tunits\t", header);
    const auto scales = ReadICSDecimals("parameter\tscale\t", header);
    // Labels, units and scales are parallel columns matched by index. A list that is too short
    // gives a scale of 1 or an empty unit.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const double scale = i < scales.size() ? scales[i] : 1.0;
        const std::string unit = i < units.size() ? units[i] : std::string();
        if (labels[i] == "x") {
            layout.XLabelled = true;
            layout.XScale = scale;
            layout.XUnit = unit;
        } else if (labels[i] == "y") {
            layout.YLabelled = true;
            layout.YScale = scale;
        } else if (labels[i] == "t") {
            layout.TimeUnit = unit;
        }
    }
    // The default limit applies, so at most 19 time points are kept, and the mean step in ICSOpen
    // rests on those.
    layout.TimeValues = ReadICSDecimals("parameter\tt\t", header);
    return true;
}

} // namespace kestrava
