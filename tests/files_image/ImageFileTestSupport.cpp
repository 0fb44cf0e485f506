/*
 * Builds image files, reads them back and damages them on behalf of the tests. Each file can be
 * produced by one side and inspected by the other: TImageFile writes and libtiff reads, or the
 * reverse, while the raw byte helpers look at or patch the file without either. Frames come from
 * simple formulas, so a misplaced row or frame shows up as a wrong value. Failures are reported
 * through gtest macros inside the helpers, so a caller carries on after a failed helper unless it
 * checks for that itself.
 */
#include "ImageFileTestSupport.h"

#include <fstream>
#include <sstream>
#include <algorithm>
#include <random>
#include <unistd.h>

#include <tiffio.h>

#include "files/ImageFileCommands.h"

namespace kestrava::test {

// The path depends only on process id and test name, so keep one instance alive per test: a second
// would empty the first one's folder.
TempFolder::TempFolder()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "imagefile";
    // Parameterized tests have slashes in their names, which would otherwise create nested
    // folders.
    for (char& c : name)
        if (c == '/') c = '_';
    root_ = std::filesystem::temp_directory_path() / ("kestrava-" + std::to_string(::getpid()) + "-" + name);
    // A process id can be reused, so leftovers of an earlier run are cleared first.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
}

TempFolder::~TempFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::vector<uint16_t> Frame16(uint32_t width, uint32_t height, uint32_t seed, uint32_t components)
{
    std::vector<uint16_t> frame(std::size_t(width) * height * components);
    // Wraps modulo 65536. With seed 1, sample 2 is 514 + 4099 + 1 = 4614, or 0x1206. As 257 is
    // odd, values repeat within a frame only after 65536 samples.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(i * 257 + seed * 4099 + 1);
    return frame;
}

std::vector<uint8_t> Frame8(uint32_t width, uint32_t height, uint32_t seed)
{
    std::vector<uint8_t> frame(std::size_t(width) * height);
    // Wraps modulo 256: with seed 0, sample 36 is 253 and sample 37 is 260 - 256 = 4.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7 + seed * 31 + 1);
    return frame;
}

// A file that cannot be opened yields an empty vector, not an error.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Reads little-endian whatever the host order: bytes 34 12 (hex) give 0x1234. Width is at most 8,
// and at() throws when the range leaves the buffer.
uint64_t Get(const std::vector<uint8_t>& bytes, uint64_t offset, unsigned width)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v |= uint64_t(bytes.at(offset + i)) << (8 * i);
    return v;
}

// Counterpart of Get: lowest byte first, with value bits above the given width dropped.
void Put(std::vector<uint8_t>& bytes, uint64_t offset, uint64_t value, unsigned width)
{
    for (unsigned i = 0; i < width; ++i) bytes.at(offset + i) = uint8_t(value >> (8 * i));
}

void WriteWithComponent(const std::string& path, uint32_t width, uint32_t height, uint32_t depth,
                        const std::vector<std::vector<uint16_t>>& frames, int32_t numFramesExpected, double xResolution,
                        const std::string& unit, const std::string& description)
{
    TImageFile file;
    ASSERT_TRUE(file.CreateFile(path, int32_t(width), int32_t(height), int32_t(depth), 1, numFramesExpected))
        << file.ErrorMessage();
    file.SetXResolution(xResolution);
    file.SetYResolution(xResolution);
    file.SetResolutionUnit(unit);
    file.SetImageDescription(description);
    // Frame numbers start at 1. SaveFrame gets a bare pointer, so each vector must hold a complete
    // frame.
    for (std::size_t k = 0; k < frames.size(); ++k)
        ASSERT_TRUE(file.SaveFrame(int32_t(k + 1), frames[k].data())) << file.ErrorMessage();
    ASSERT_TRUE(file.CloseFile()) << file.ErrorMessage();
}

void ExerciseDamagedCopies(const std::string& path, const std::vector<uint8_t>& valid,
                           const std::vector<uint64_t>& hotOffsets, int rounds)
{
    // Creates the file, since the in|out mode used below does not create a missing one.
    WriteBytes(path, valid);
    auto exercise = [&](const std::vector<uint8_t>& bytes) {
        // Rewritten in place rather than truncated and refilled, which costs a disk flush each time.
        std::fstream(path, std::ios::binary | std::ios::in | std::ios::out)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Cuts off the tail of a longer previous copy. The temporary stream above is already
        // closed here, so its data has reached the file.
        std::filesystem::resize_file(path, bytes.size());
        TImageFile file;
        if (!file.OpenFile(path)) {
            EXPECT_FALSE(file.ErrorMessage().empty());
            return;
        }
        // At least one byte, so data() points at real storage even if the damaged header yields a
        // frame size of 0.
        std::vector<uint8_t> buffer(std::max<uint32_t>(file.NumBytesPerFrame(), 1));
        // The cap of 4 bounds the work when damage inflates the frame count.
        for (int32_t k = 1; k <= file.NumFrames() && k <= 4; ++k) {
            const bool loaded = file.LoadFrame(k, buffer.data(), buffer.size());
            EXPECT_TRUE(loaded || !file.ErrorMessage().empty());
        }
    };
    // Lengths 0 to 400 are tried one by one, then 611, 822 and so on; the full length is left out.
    for (uint64_t size = 0; size < valid.size(); size += size < 400 ? 1 : 211)
        exercise(std::vector<uint8_t>(valid.begin(), valid.begin() + long(size)));
    // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
    std::mt19937 random(1234);
    for (int round = 0; round < rounds; ++round) {
        auto bytes = valid;
        for (int change = 0; change < 4; ++change) {
            // Hits 0 to 199 bytes past a hot offset, clamped to the last byte: offset 8 covers 8
            // to 207. Needs non-empty hotOffsets and valid.
            const uint64_t at =
                std::min<uint64_t>(hotOffsets[random() % hotOffsets.size()] + random() % 200, bytes.size() - 1);
            bytes[at] = uint8_t(random());
        }
        exercise(bytes);
    }
}

namespace {
struct TiffQuiet {
    TiffQuiet()
    {
        // The component's files carry a one-value PageNumber, which libtiff warns about.
        TIFFSetWarningHandler(nullptr);
    }
};
// The handler is process-wide, so this one static object silences warnings for the whole test
// binary; libtiff's error handler stays in place.
const TiffQuiet quiet;
} // namespace

TLibTiffFile ReadWithLibTiff(const std::string& path)
{
    TLibTiffFile result;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tif, nullptr) << "libtiff cannot open " << path;
    // ASSERT macros cannot be used in a function returning a value, hence the explicit exit.
    if (tif == nullptr) return result;
    result.BigTiff = TIFFIsBigTIFF(tif) != 0;
    // TIFFOpen has already read the first directory, so the loop advances only after handling a
    // page.
    do {
        TLibTiffPage page;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.Width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.Height);
        // The Defaulted calls supply the TIFF default for an absent tag, whereas a missing
        // resolution below stays 0.
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &page.Bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &page.Samples);
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &page.Unit);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &page.XResolution);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &page.YResolution);
        char* description = nullptr;
        page.HasDescription = TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) == 1;
        // Copied because libtiff owns the string and releases it when moving to another directory.
        if (description != nullptr) page.Description = description;
        const tmsize_t rowBytes = TIFFScanlineSize(tif);
        page.Pixels.resize(std::size_t(rowBytes) * page.Height);
        for (uint32_t row = 0; row < page.Height; ++row)
            EXPECT_EQ(TIFFReadScanline(tif, page.Pixels.data() + row * rowBytes, row, 0), 1);
        result.Pages.push_back(std::move(page));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return result;
}

void WriteWithLibTiff(const std::string& path, const TLibTiffWrite& setup,
                      const std::vector<std::vector<uint8_t>>& pages)
{
    TIFF* tif = TIFFOpen(path.c_str(), setup.BigTiff ? "w8" : "w");
    ASSERT_NE(tif, nullptr);
    // Tags are set again for each page because TIFFWriteDirectory starts an empty directory.
    for (const auto& page : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, setup.Width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, setup.Height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, setup.Bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, setup.Samples);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, setup.Samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        // The default strip size is computed from the row size, so the dimension, sample and
        // planar tags must be set before it.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, setup.RowsPerStrip ? setup.RowsPerStrip : TIFFDefaultStripSize(tif, 0));
        if (setup.WithResolution) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, setup.XResolution);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, setup.YResolution);
        }
        if (setup.Unit != 0) TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, setup.Unit);
        if (!setup.DateTime.empty()) TIFFSetField(tif, TIFFTAG_DATETIME, setup.DateTime.c_str());
        if (!setup.Artist.empty()) TIFFSetField(tif, TIFFTAG_ARTIST, setup.Artist.c_str());
        if (!setup.Copyright.empty()) TIFFSetField(tif, TIFFTAG_COPYRIGHT, setup.Copyright.c_str());
        if (!setup.Description.empty()) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, setup.Description.c_str());
        // Row length comes from the data, so Height must not be 0 and each page must hold complete
        // rows: 24 bytes at height 3 gives 8 per row.
        const std::size_t rowBytes = page.size() / setup.Height;
        for (uint32_t row = 0; row < setup.Height; ++row)
            ASSERT_EQ(TIFFWriteScanline(tif, const_cast<uint8_t*>(page.data() + row * rowBytes), row, 0), 1);
        ASSERT_TRUE(TIFFWriteDirectory(tif));
    }
    TIFFClose(tif);
}

// Calls the command in-process with string streams, so its output is captured without starting a
// program.
CommandRun RunInfo(const std::string& path)
{
    std::ostringstream out, err;
    const int status = RunInfoCommand(path, out, err);
    return {status, out.str(), err.str()};
}

CommandRun RunConvert(const std::string& input, const std::string& output, bool overwrite)
{
    std::ostringstream out, err;
    const int status = RunConvertCommand(input, output, overwrite, out, err);
    return {status, out.str(), err.str()};
}

} // namespace kestrava::test
