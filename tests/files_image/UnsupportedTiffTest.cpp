// TIFF files whose pixels would need decoding (compression, separate colour
// planes, signed or floating-point samples) or whose strips hold less than the
// frame are refused with the reason: never copied as wrong numbers, never
// completed with another frame's pixels.
#include <filesystem>
#include <functional>
#include <sstream>
#include <tiffio.h>

#include "ImageFileTestSupport.h"
#include "files/ImageFileCommands.h"

namespace kestrava::test {
namespace {

// Builds small two-frame TIFF files with libtiff and checks that the convert command refuses them.
// Each case changes only the second frame, through extra tags or a strip cut short, and names the
// text expected in the error output. WriteCase turns a case into a file, and the parameterised
// test converts it and looks at the exit code, the message and the output path.
struct UnsupportedCase {
    const char* name;
    std::function<void(TIFF*)> tags; // beyond an 8 x 4 16-bit grey image
    const char* reason;
    bool shortStrip = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// UnsupportedCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const UnsupportedCase& c, std::ostream* os) { *os << c.name; }

// Two frames written by libtiff: the first a plain one, the second as the case makes it.
void WriteCase(const std::string& path, const UnsupportedCase& c)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    for (int frame = 0; frame < 2; ++frame) {
        // TIFFWriteDirectory starts the next frame with fresh tags, so the basic ones are set
        // again on each pass.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
        // The case's tags come after the basic ones to override them, and before the strip size is
        // asked for, so the buffer fits: 64 bytes for the plain frame, 128 with 32-bit samples.
        if (frame == 1 && c.tags) c.tags(tiff);
        const tmsize_t bytes = TIFFStripSize(tiff);
        std::vector<uint8_t> pixels(static_cast<std::size_t>(bytes), static_cast<uint8_t>(frame == 0 ? 200 : 7));
        const int strips = static_cast<int>(TIFFNumberOfStrips(tiff));
        for (int strip = 0; strip < strips; ++strip) {
            // A raw write stores the bytes as given, so the strip holds 32 of the 64 bytes that
            // the tags still call for.
            if (frame == 1 && c.shortStrip)
                TIFFWriteRawStrip(tiff, strip, pixels.data(), bytes / 2);
            else
                TIFFWriteEncodedStrip(tiff, strip, pixels.data(), bytes);
        }
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
}

class UnsupportedTiff : public ::testing::TestWithParam<UnsupportedCase> {};

TEST_P(UnsupportedTiff, IsRefusedWithTheReasonAndNoOutputIsWritten)
{
    const UnsupportedCase& c = GetParam();
    TempFolder tmp;
    const std::string in = tmp.Path("in.tif"), out = tmp.Path("out.tif");
    WriteCase(in, c);
    std::ostringstream printed, err;
    // The first frame is a plain one, so the refusal has to come from looking at the second as
    // well.
    EXPECT_EQ(RunConvertCommand(in, out, false, printed, err), 1);
    EXPECT_NE(err.str().find(c.reason), std::string::npos) << err.str();
    EXPECT_FALSE(std::filesystem::exists(out));
}

// The last argument makes test names from the case names, which must therefore be unique and hold
// only letters and digits. Frames in messages count from 1, so the short strip at loop index 1 is
// reported as frame 2.
INSTANTIATE_TEST_SUITE_P(
    , UnsupportedTiff,
    ::testing::Values(UnsupportedCase{"Lzw", [](TIFF* t) { TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW); },
                                      "is compressed (compression scheme 5)"},
                      UnsupportedCase{"PlanarRgb",
                                      [](TIFF* t) {
                                          // Separate planes give each colour its own strip, so
                                          // WriteCase writes three strips of 64 bytes.
                                          TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
                                          TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
                                          TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
                                      },
                                      "separate planes"},
                      UnsupportedCase{"Float32",
                                      [](TIFF* t) {
                                          TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
                                          TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
                                      },
                                      "holds floating-point samples"},
                      UnsupportedCase{"SignedInt16",
                                      [](TIFF* t) { TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT); },
                                      "holds signed samples"},
                      UnsupportedCase{"ShortStrip", nullptr, "frame 2 of", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrava::test
