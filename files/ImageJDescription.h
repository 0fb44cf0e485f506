#pragma once
// The ImageDescription by which ImageJ and Fiji open a TIFF as a calibrated
// hyperstack: its pages in ImageJ's order (channel fastest, then slice, then
// frame), the counts of each, and the calibration in micrometres.

#include <cstdint>
#include <string>
#include <vector>

#include "files/ImageMetadata.h"

namespace kestrava {

struct ImageJHyperstack {
    int Channels = 1, Slices = 1, Frames = 1;
    double SpacingMicrons = 0.0;       // between slices; 0: not written
    double FrameIntervalSeconds = 0.0; // between frames; 0: not written
    bool Calibrated = true;            // the pixel sizes are micrometres ("unit=micron")
    double RowSeconds = 0.0;           // rows are time, this far apart ("yunit=sec"); 0: a length
};

std::string ImageJDescription(const ImageJHyperstack& stack);

// ImageJ's own metadata beside the description (its IJMetadata and
// IJMetadataByteCounts TIFF tags): the `Info` property, a text ImageJ shows
// with the image, and one label per page. Little-endian, as the file is.
struct ImageJMetadataBlock {
    std::vector<uint8_t> Bytes;    // the IJMetadata tag's value
    std::vector<uint32_t> Counts;  // the IJMetadataByteCounts tag's: the header, then each entry
    bool Empty() const { return Bytes.empty(); }
};

// What ImageJ shows of a dataset written in page order m.Planes: each page
// labelled with its channel's name, an Info text of the dataset's sizes,
// channels and record with every plane's place and time, and, when every
// channel has them, the channels' display ranges and colours.
ImageJMetadataBlock ImageJMetadataOf(const ImageMetadata& m);

// ImageJ's labels, Info, display ranges and colour tables, as a file holds
// them beside its description.
struct ImageJPageText {
    bool Present = false; // the file has the tags
    std::string Info;
    std::vector<std::string> Labels;
    std::vector<double> Ranges;             // each channel's lowest and highest value shown, in turn
    std::vector<std::vector<uint8_t>> Luts; // per channel 256 reds, 256 greens, 256 blues
    std::string Damage; // what of the tags could not be read; empty when all could
};

ImageJMetadataBlock ImageJMetadata(const ImageJPageText& text);

// Reads the labels, info, ranges and tables back from the tags' values into
// `text`; false when they are not ImageJ metadata.
bool ParseImageJMetadata(const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& counts,
                         ImageJPageText& text);

// The channel names (from the pages' labels), display ranges and colours, and
// the planes' places and times (from Info's "Plane C.. Z.. T..:" lines) the text gives for a dataset whose
// pages are already laid out in m.Planes; what does not fit is named in ignored.
void TakeImageJPageText(const ImageJPageText& text, ImageMetadata& m, std::string& ignored);

// Page number (from 1) of a channel and slice or frame (from 0) in that order.
inline int ImageJPage(const ImageJHyperstack& stack, int channel, int plane)
{
    return plane * stack.Channels + channel + 1;
}

} // namespace kestrava
