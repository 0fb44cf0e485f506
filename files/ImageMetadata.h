#pragma once
// The model of one dataset, whatever file holds it: its dimensions (t, c, z,
// y, x) with their sizes and physical steps, its channels, one entry per page
// (plane) saying which channel, section and time point the page holds and
// where and when it was taken, the instrument and the rest of the acquisition
// as key/value pairs. Plain data: the export and every reader fill it, every
// writer maps its pages and fields from it.

#include <string>
#include <utility>
#include <vector>

namespace kestrava {

struct ImagePlane {
    int TheZ = 0, TheC = 0, TheT = 0;
    double PositionZMicrons = 0.0;
    double DeltaTSeconds = 0.0;
    bool PlaceAndTimeKnown = true; // false: the file said only which plane the page holds
    // Where the stage stood in x and y (um), when a stage said so.
    double PositionXMicrons = 0.0, PositionYMicrons = 0.0;
    bool StageXYKnown = false;
    // False for a plane of a dataset cut short that was never taken: its page
    // (written so the file keeps its shape) holds zeros.
    bool Acquired = true;
    // For a dataset spread over several files: the file (in Files) and page
    // (from 0) that hold the plane.
    int File = 0, Ifd = 0;
};

// One file of a dataset spread over several (one per channel, say).
struct DatasetFile {
    std::string Name; // as the files lie side by side: no folder
    std::string Uuid; // "urn:uuid:..."
};

struct ImageChannel {
    std::string Name;
    std::string Detector{};       // the detector it was taken with ("PMT0"); empty: not known
    double ControlVolts = 0.0;    // the detector's control voltage (its gain)
    double InputRangeVolts = 0.0; // the board's input range for it; 0: not known
    std::string Colour{};         // display colour "RRGGBB"; empty: not known
    // The values shown from black to full colour; unset: the data's range.
    bool HasDisplayRange = false;
    double DisplayMin = 0.0, DisplayMax = 0.0;
};

// A channel's display colour as "RRGGBB" from any case of hex digits; empty
// for a text that is not one.
std::string ColourHex(const std::string& text);

// The name of a channel its file does not name, by its place (from 0):
// "channel 1" for the first.
std::string UnnamedChannel(int channel);

struct ImageMetadata {
    std::string Name;
    int SizeX = 0, SizeY = 0, SizeZ = 1, SizeC = 1, SizeT = 1;
    std::string DimensionOrder = "XYZCT";
    // um; 0 means not a length (an XT image's rows are time) or not known.
    // PhysicalSizeZ is the signed step from one section to the next: negative
    // for a stack taken downwards.
    double PhysicalSizeX = 0.0, PhysicalSizeY = 0.0, PhysicalSizeZ = 0.0;
    double TimeIncrementSeconds = 0.0; // between time points; 0 when none
    double OriginXMicrons = 0.0, OriginYMicrons = 0.0; // the top-left pixel's place in the scan field
    double RowIntervalSeconds = 0.0;   // the rows are time this far apart (a line scan); 0: they are not
    std::vector<ImageChannel> Channels;
    std::vector<ImagePlane> Planes; // in page order: page k holds Planes[k]
    // A dataset spread over files: Planes lists every plane of every file
    // (each naming its file and page), and OwnFile is the one described.
    // Empty: the dataset is this one file.
    std::vector<DatasetFile> Files;
    int OwnFile = 0;
    std::string AcquisitionDate; // ISO 8601
    std::vector<std::string> Detectors;
    std::vector<std::pair<std::string, double>> Lasers; // name, intensity (%)
    std::string Creator;                                // program name and version
    std::vector<std::pair<std::string, std::string>> Annotations;
    // Which stage position of an experiment the image was taken at (from 0;
    // an acquisition at one place is position 0).
    int Position = 0;
    // The acquisition was cut short: the dataset holds what was kept, and
    // planes not taken are marked so.
    bool Partial = false;
};

// One dimension of a dataset as readers lay it out: its name ('t', 'c', 'z',
// 'y', 'x'), size, unit ("second", "micrometer"; none for channels or a
// length not known) and the physical step between neighbours (signed for a
// stack taken downwards; 0 when not known).
struct DatasetAxis {
    char Name = 'x';
    int Size = 1;
    std::string Unit{};
    double Step = 0.0;
};

// The dataset's dimensions, slowest first (t, c, z, y, x), each with its unit:
// a line scan's rows are time (the line time their step), an XZ image's a length.
std::vector<DatasetAxis> AxesOf(const ImageMetadata& m);

// "Position 1" for position 0: the name a position's image is given.
std::string PositionName(int position);
// The position a name of PositionName's form gives; -1 for any other name.
int PositionOfName(const std::string& name);

// How the lines below begin the line of a dataset cut short.
inline constexpr const char* kPartialLine = "Partial:";

// The lines `info` prints about what a file's metadata says.
std::vector<std::string> MetadataPropertyLines(const ImageMetadata& m);

// True for "XY" followed by Z, C and T in some order.
bool IsDimensionOrder(const std::string& order);

// One plane for every channel, section and time point of the sizes, in the
// page order `order` names ("XYZCT": Z fastest), at no place and no time.
std::vector<ImagePlane> PlanesInOrder(const ImageMetadata& m, const std::string& order);

// The page of every plane of the sizes, at ((t * SizeC) + c) * SizeZ + z; empty
// unless the planes name each plane of the sizes exactly once.
std::vector<int> PageOfEveryPlane(const ImageMetadata& m);

// The dimension order the planes are in, or "" when they follow none.
std::string OrderOfPlanes(const ImageMetadata& m);

// The row interval of a line scan from the acquisition's own annotations
// (its row axis "t" and its line time), for formats with no field for it.
void TakeRowIntervalFromAnnotations(ImageMetadata& m);

// Formats that hold the Z step as a size: the step is negative when the
// planes' places say the sections went down (the first two of the first
// channel and time point), or for a single plane, when the acquisition's
// signed step (its "ZStepMicrons" annotation) is negative.
void SignZStepByPlanes(ImageMetadata& m);

} // namespace kestrava
