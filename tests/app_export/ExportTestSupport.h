// What the export tests share: a raw section store filled with known
// pictures, and TIFF files read back by libtiff, an independent reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class TMainFrm;

// The picture stored for (channel, section): every value differs between
// neighbouring pixels, channels and sections, so a swapped, shifted or
// transposed page cannot pass for the right one.
std::vector<std::int16_t> KnownPicture(int width, int height, int channel, int section);

// Stores `sections` sections of width x height known pictures of the
// window's current channels through the window's own raw section writer.
void FillRawStore(TMainFrm& main, int width, int height, int sections);

struct TiffPage {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bitsPerSample = 0, samplesPerPixel = 0;
    std::uint32_t subfileType = 0;
    float xResolution = 0, yResolution = 0;
    std::vector<std::uint16_t> pixels;
};

// Every page of a TIFF file as libtiff reads it; empty with a reason in
// `error` when libtiff cannot read the file.
std::vector<TiffPage> ReadTiffWithLibtiff(const std::string& path, std::string& error);

// Section `section` of channel `channel` as the raw section file holds it.
std::vector<std::int16_t> RawSectionPicture(const std::string& rawFile, int section, int channel);

// Pixel-for-pixel equality of a page with a stored picture, with the first
// differing pixel in the failure text.
testing::AssertionResult SamePixels(const TiffPage& page, const std::vector<std::int16_t>& picture);

// Text lines of a file (empty when it does not exist).
std::vector<std::string> ReadLines(const std::string& path);
