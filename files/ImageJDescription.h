#pragma once
// The ImageDescription by which ImageJ and Fiji open a TIFF as a calibrated
// hyperstack: its pages in ImageJ's order (channel fastest, then slice, then
// frame), the counts of each, and the calibration in micrometres.

#include <string>

namespace kestrava {

struct ImageJHyperstack {
    int Channels = 1, Slices = 1, Frames = 1;
    double SpacingMicrons = 0.0;       // between slices; 0: not written
    double FrameIntervalSeconds = 0.0; // between frames; 0: not written
    bool Calibrated = true;            // the pixel sizes are micrometres ("unit=micron")
    double RowSeconds = 0.0;           // rows are time, this far apart ("yunit=sec"); 0: a length
};

std::string ImageJDescription(const ImageJHyperstack& stack);

// Page number (from 1) of a channel and slice or frame (from 0) in that order.
inline int ImageJPage(const ImageJHyperstack& stack, int channel, int plane)
{
    return plane * stack.Channels + channel + 1;
}

} // namespace kestrava
