/*
 * Reads the raw section file by fixed byte offsets: the header comes first, and its counts then
 * give the size and place of one channel's block. The other helpers set a small frame size and
 * find where two images part.
 */
#include "tests/core_soak/SoakSupport.h"

#include <algorithm>
#include <fstream>

#include "core/ScanSettings.h"

namespace {
// 5 x 4 + 100 x 48 + 8 = 4828, so the Z step fills the last 8 bytes, from 4820.
constexpr std::int64_t kHeaderBytes = 4828; // five counts, 100 zoom areas of six doubles, the Z step
constexpr std::int64_t kZStepOffset = 4820;

template <typename T>
bool ReadAt(std::ifstream& file, std::int64_t offset, T* values, std::int64_t count)
{
    file.seekg(offset);
    file.read(reinterpret_cast<char*>(values), static_cast<std::streamsize>(sizeof(T) * count));
    // A short read sets failbit, so a file that ends too early gives false.
    return static_cast<bool>(file);
}
} // namespace

void UseSmallFastFrames(ScanSettings& settings, int lines)
{
    settings.FastFrameWidth = 100;
    settings.FastFrameHeight = lines;
}

bool ReadRawFileHeader(const std::string& path, RawFileHeader& header)
{
    std::ifstream file(path, std::ios::binary);
    std::int32_t counts[4];
    if (!ReadAt(file, 0, counts, 4) || !ReadAt(file, kZStepOffset, &header.zStep, 1)) return false;
    header.numSections = counts[0];
    header.numChannels = counts[1];
    header.frameWidth = counts[2];
    header.frameHeight = counts[3];
    return true;
}

std::vector<std::int16_t> ReadRawFileBlock(const std::string& path, int section, int channel)
{
    RawFileHeader header;
    if (!ReadRawFileHeader(path, header)) return {};
    const std::int64_t pixels = std::int64_t{header.frameWidth} * header.frameHeight;
    std::vector<std::int16_t> block(static_cast<std::size_t>(pixels));
    std::ifstream file(path, std::ios::binary);
    // Channels lie one after another within a section: with 2 channels of 100 x 24 pixels, section
    // 1 channel 0 starts at 4828 + 2 x 2400 x 2 = 14428.
    const std::int64_t offset = kHeaderBytes + (std::int64_t{section} * header.numChannels + channel) * pixels * 2;
    if (!ReadAt(file, offset, block.data(), pixels)) return {};
    return block;
}

long FirstDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b)
{
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (ia == a.end() && ib == b.end()) return -1;
    return static_cast<long>(ia - a.begin());
}
