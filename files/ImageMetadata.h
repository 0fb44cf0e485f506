#pragma once
// What an image file says about its pixels beyond their values: physical
// sizes, channels, one entry per page (plane), the instrument and the rest of
// the acquisition as key/value pairs. Plain data: the export fills it, the
// OME-XML writer and reader turn it into text and back.

#include <string>
#include <utility>
#include <vector>

namespace kestrava {

struct ImagePlane {
    int TheZ = 0, TheC = 0, TheT = 0;
    double PositionZMicrons = 0.0;
    double DeltaTSeconds = 0.0;
};

struct ImageChannel {
    std::string Name;
};

struct ImageMetadata {
    std::string Name;
    int SizeX = 0, SizeY = 0, SizeZ = 1, SizeC = 1, SizeT = 1;
    std::string DimensionOrder = "XYZCT";
    // um; 0 means not a length (an XT image's rows are time) or not known.
    double PhysicalSizeX = 0.0, PhysicalSizeY = 0.0, PhysicalSizeZ = 0.0;
    double TimeIncrementSeconds = 0.0; // between time points; 0 when none
    std::vector<ImageChannel> Channels;
    std::vector<ImagePlane> Planes; // in page order: page k holds Planes[k]
    std::string AcquisitionDate;    // ISO 8601
    std::vector<std::string> Detectors;
    std::vector<std::pair<std::string, double>> Lasers; // name, intensity (%)
    std::string Creator;                                // program name and version
    std::vector<std::pair<std::string, std::string>> Annotations;
};

// The lines `info` prints about what a file's metadata says.
std::vector<std::string> MetadataPropertyLines(const ImageMetadata& m);

} // namespace kestrava
