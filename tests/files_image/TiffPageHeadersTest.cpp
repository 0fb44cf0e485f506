// Every page's header says what its values mean and how large it is: a
// MinIsWhite page is read as what it shows, a page of another size than the
// first is named by `info`, and a layout the reader does not take (tiles,
// palette indices) is refused with the reason by `info` and `convert` alike.
#include <filesystem>
#include <sstream>
#include <tiffio.h>

#include "ImageFileTestSupport.h"
#include "files/ImageFileCommands.h"

namespace kestrava::test {
namespace {

// The defaults describe a plain page that is read without complaint, so a test names only what
// differs. Designated initialisers must follow the order in which the fields are declared.
struct PageSpec {
    uint32_t Width = 8, Height = 4;
    uint16_t Bits = 16, Photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t Value = 1000;
    bool Tiled = false;
};

// Writes one directory per entry, with pixel i holding Value + i. It returns void because
// ASSERT_NE needs that.
void WritePages(const std::string& path, const std::vector<PageSpec>& pages)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    for (const PageSpec& p : pages) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, p.Width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, p.Height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, p.Bits);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, p.Photometric);
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < p.Width * p.Height; ++i) {
            bytes.push_back(uint8_t(p.Value + i));
            // The low byte goes first, so 1000 becomes E8 03 in hexadecimal. Mode "w" writes in
            // the machine's own byte order, so this layout suits a little-endian machine. An 8-bit
            // page keeps only the low byte, 232 for 1000.
            if (p.Bits == 16) bytes.push_back(uint8_t((p.Value + i) >> 8));
        }
        if (p.Tiled) {
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
            // TIFFTileSize works from the tags, so the tile's sides must be set first: 16 x 16 at
            // 16 bits is 512 bytes. One tile covers the 8 x 4 page, and its pixels may stay zero
            // because the page is expected to be refused.
            std::vector<uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tiff)), 0);
            TIFFWriteEncodedTile(tiff, 0, tile.data(), tmsize_t(tile.size()));
        } else {
            // With all rows in one strip, strip 0 holds the whole page, 64 bytes for the default
            // one.
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, p.Height);
            TIFFWriteEncodedStrip(tiff, 0, bytes.data(), tmsize_t(bytes.size()));
        }
        // Ends this page and starts an empty directory, which is why every tag is set again for
        // the next page.
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
}

// Frames count from 1. The buffer holds two bytes per value, so the file must be 16-bit.
std::vector<uint16_t> Frame16(const std::string& path, int frame)
{
    TImageFile file;
    EXPECT_TRUE(file.OpenFile(path)) << file.ErrorMessage();
    std::vector<uint16_t> values(file.NumBytesPerFrame() / 2);
    EXPECT_TRUE(file.LoadFrame(frame, values.data())) << file.ErrorMessage();
    return values;
}

TEST(TiffPageHeaders, MinIsWhiteIsReadAsWhatItShows)
{
    TempFolder tmp;
    const std::string in = tmp.Path("white.tif"), out = tmp.Path("copy.tif");
    WritePages(in, {PageSpec{.Photometric = PHOTOMETRIC_MINISWHITE, .Value = 1000},
                    PageSpec{.Photometric = PHOTOMETRIC_MINISWHITE, .Value = 65000}});
    const std::vector<uint16_t> read = Frame16(in, 2);
    ASSERT_EQ(read.size(), 32u);
    // The second page stores 65000, and with white at 0 it shows 65535 - 65000 = 535. The pages
    // start at different values, so reading the wrong one would fail.
    EXPECT_EQ(read[0], 65535 - 65000);
    EXPECT_EQ(read[3], 65535 - 65003);
    // The copy says what it shows the usual way, black at 0.
    std::ostringstream printed, err;
    ASSERT_EQ(RunConvertCommand(in, out, false, printed, err), 0) << err.str();
    // Pixel 5 of page 1 was stored as 1005 and must read 64530 from the copy; inverting it twice
    // would give 1005 again.
    EXPECT_EQ(Frame16(out, 1)[5], 65535 - 1005);
}

TEST(TiffPageHeaders, InfoNamesPagesOfAnotherSize)
{
    TempFolder tmp;
    const std::string in = tmp.Path("mixed.tif");
    // Page 2 equals the first and must not be listed. Page 4 has the first page's width and height
    // but 8 bits, which also counts as a difference. Mixed pages are no error for `info`, which
    // still returns 0.
    WritePages(in, {PageSpec{}, PageSpec{}, PageSpec{.Width = 6, .Height = 3}, PageSpec{.Bits = 8}});
    std::ostringstream out, err;
    ASSERT_EQ(RunInfoCommand(in, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("Image Size: 8 x 4 (16 bits per pixel)"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Pages differ in size: page 1 is 8 x 4 (16 bits), page 3 6 x 3 (16 bits), page 4 8 x 4 "
                             "(8 bits)"),
              std::string::npos)
        << out.str();
}

TEST(TiffPageHeaders, WhatIsNotReadIsRefusedByInfoAndConvertWithTheReason)
{
    struct Case {
        const char* Name;
        PageSpec Later;
        const char* Reason;
    };
    // Each case differs from a readable page in what it is refused for. PHOTOMETRIC_SEPARATED is
    // 5, the number its reason quotes.
    for (const Case& c : {Case{"tiled", PageSpec{.Tiled = true}, "stores its pixels in tiles (of 16 x 16)"},
                          Case{"palette", PageSpec{.Bits = 8, .Photometric = PHOTOMETRIC_PALETTE},
                               "holds palette colour indices"},
                          Case{"cmyk", PageSpec{.Photometric = PHOTOMETRIC_SEPARATED},
                               "photometric interpretation 5"}}) {
        SCOPED_TRACE(c.Name);
        TempFolder tmp;
        const std::string in = tmp.Path("in.tif"), out = tmp.Path("out.tif");
        // The page at fault comes second, so checking only the first header would not find it.
        WritePages(in, {PageSpec{}, c.Later});
        std::ostringstream printed, err;
        EXPECT_EQ(RunInfoCommand(in, printed, err), 1);
        EXPECT_NE(err.str().find(c.Reason), std::string::npos) << err.str();
        // Fresh streams, so the reason printed by `info` cannot satisfy the check on `convert`.
        std::ostringstream printed2, err2;
        EXPECT_EQ(RunConvertCommand(in, out, false, printed2, err2), 1);
        EXPECT_NE(err2.str().find(c.Reason), std::string::npos) << err2.str();
        // A refused conversion must leave no output file behind.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

} // namespace
} // namespace kestrava::test
