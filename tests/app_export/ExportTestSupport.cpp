/*
 * Computes pictures from a formula, saves them section by section with the program's own raw
 * writer, and loads exported pages back into memory to compare them. FillRawStore has to run
 * before an export or RawSectionPicture, since both depend on the raw file it writes. A page can
 * then be checked against the raw file or against the formula, and SamePixels does the comparison
 * for both. Failures come back as an `error` text with no pages, or are reported straight to the
 * running test.
 */
#include <gtest/gtest.h>

#include "tests/app_export/ExportTestSupport.h"

#include <fstream>
#include <tiffio.h>

#include "gui/MainUnit.h"
#include "core/RawSectionStore.h"

std::vector<std::int16_t> KnownPicture(int width, int height, int channel, int section)
{
    std::vector<std::int16_t> picture(static_cast<std::size_t>(width) * height);
    // Pixel (1, 2) of channel 1, section 1 is 3 + 202 + 1009 + 7919 = 9133. Unequal weights for x
    // and y tell a transposed picture apart: (1, 0) holds 3 and (0, 1) holds 101. The remainder
    // keeps values from 0 to 32767, so they fit the signed type.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::int16_t>((x * 3 + y * 101 + section * 1009 + channel * 7919) % 32768);
    return picture;
}

void FillRawStore(TMainFrm& main, int width, int height, int sections)
{
    // The window and the header must carry the same geometry, because tests derive the expected
    // resolution from the window's values.
    main.FrameWidth = width;
    main.FrameHeight = height;
    main.ZStep = 2.5;
    RawSectionHeader header;
    header.NumPMTChannels = main.NumPMTChannels;
    header.FrameWidth = width;
    header.FrameHeight = height;
    header.iScanZoom = main.iScanZoom;
    header.ScanArea = main.ScanArea;
    header.ZStep = main.ZStep;
    for (int section = 0; section < sections; ++section) {
        // The header's count grows with the file: section 0 is saved with a count of 1, section 1
        // with 2.
        header.NumSections = section + 1;
        std::vector<const std::int16_t*> images;
        for (int ch = 0; ch < main.NumPMTChannels; ++ch) {
            // The window's buffers own the pixels while `images` holds bare pointers into them, so
            // the list is rebuilt for each section after the buffers are replaced. Afterwards the
            // buffers hold the last section's pictures.
            main.pImageBuf[ch] = KnownPicture(width, height, ch, section);
            images.push_back(main.pImageBuf[ch].data());
        }
        std::string error;
        // ASSERT needs a function returning void, and it leaves this function alone: the calling
        // test goes on after a failed save.
        ASSERT_TRUE(SaveRawImage(main.Session().RawFileName(), section, header, images, error)) << error;
    }
    main.NumZSectionsAvailable = sections;
}

std::vector<TiffPage> ReadTiffWithLibtiff(const std::string& path, std::string& error)
{
    // This handler is global to the process, so libtiff warnings stay silent for later reads as
    // well.
    TIFFSetWarningHandler(nullptr);
    std::vector<TiffPage> pages;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) {
        error = "libtiff cannot open " + path;
        return pages;
    }
    do {
        TiffPage page;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height);
        // The defaulted getter fills in the TIFF default when a file leaves the tag out, so the
        // format check below sees a real value.
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &page.samplesPerPixel);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SUBFILETYPE, &page.subfileType);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &page.xResolution);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &page.yResolution);
        // This has to come before the scanlines are read: the buffer has room for one 16-bit
        // sample per pixel, and a wider format would write past it.
        if (page.bitsPerSample != 16 || page.samplesPerPixel != 1) {
            error = "not a 16-bit grey page in " + path;
            break;
        }
        page.pixels.resize(static_cast<std::size_t>(page.width) * page.height);
        for (std::uint32_t row = 0; row < page.height; ++row) {
            // The break leaves just the row loop. The half-read page is still appended, then the
            // loop condition stops on `error` and the list is cleared before returning.
            if (TIFFReadScanline(tif, page.pixels.data() + static_cast<std::size_t>(row) * page.width, row) < 0) {
                error = "libtiff cannot read row " + std::to_string(row) + " of " + path;
                break;
            }
        }
        pages.push_back(std::move(page));
    } while (error.empty() && TIFFReadDirectory(tif));
    TIFFClose(tif);
    if (!error.empty()) pages.clear();
    return pages;
}

std::vector<std::int16_t> RawSectionPicture(const std::string& rawFile, int section, int channel)
{
    RawSection stored;
    std::string error;
    // A function that returns a value cannot use ASSERT, so the failure is recorded and an empty
    // picture returned, which SamePixels then rejects by its size.
    if (!LoadRawImage(rawFile, section, stored, error)) {
        ADD_FAILURE() << error;
        return {};
    }
    return stored.Images.at(channel);
}

testing::AssertionResult SamePixels(const TiffPage& page, const std::vector<std::int16_t>& picture)
{
    if (page.pixels.size() != picture.size())
        return testing::AssertionFailure()
               << page.pixels.size() << " pixels in the page, " << picture.size() << " in the picture";
    for (std::size_t i = 0; i < picture.size(); ++i) {
        // Pages are read as unsigned and pictures are signed, so the comparison is by bit pattern:
        // a stored -1 matches 65535.
        if (page.pixels[i] != static_cast<std::uint16_t>(picture[i]))
            return testing::AssertionFailure()
                   << "pixel " << i << ": " << page.pixels[i] << " in the page, " << picture[i] << " in the picture";
    }
    return testing::AssertionSuccess();
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
