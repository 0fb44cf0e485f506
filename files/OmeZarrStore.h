#pragma once
// Writes an OME-Zarr image (NGFF 0.4 on Zarr 2, or NGFF 0.5 on Zarr 3 with
// shards as the description's format says): one group whose arrays "0",
// "1", ... are the resolution levels, axes c, z, y, x (t, c, z, y, x when the
// sections are time points, or time points of stacks; a line scan's t, c, y, x with its lines on t; an
// XZ image's c, z, y, x with its rows on z and y the one line), chunks of one
// channel of one section (tiles of at most 1024 x 1024). Planes are written one at a time at every level, and the
// store says how many sections it holds only once their chunks are on the
// disk, so a store whose writing stopped at any point is readable.
//
// Growing a shape replaces the array's metadata file, which the file system
// then writes out at once: rewriting every level's shape for every section took
// a seventh of the writer's time. So the full-size level's shape follows every
// section, and the smaller levels' shapes follow as the count doubles and at
// Finish; until then they hold fewer sections, each whole.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "files/ImageMetadata.h"
#include "files/ZarrArray.h"
#include "files/ZarrPyramid.h"
#include "files/ZarrStoreFormat.h"

namespace kestrava {

struct OmeZarrDescription {
    // Name, SizeX, SizeY, channels (names, detectors, display ranges and
    // colours: a channel without a range shows its data's, one without a
    // colour is white), pixel sizes (um), Z step (PhysicalSizeZ),
    // time between sections, one plane per section (its Z position and time),
    // date, creator and annotations. SizeZ / SizeT follow the sections written.
    ImageMetadata Image;
    bool TimeAxis = false; // sections are time points, not focus steps
    // Time points of stacks (axes t, c, z, y, x): Image.SizeZ focus steps to a
    // time point, section s being step s % SizeZ of time point s / SizeZ. The
    // store shows a time point once all its steps are written, and at Finish
    // every time point begun (a step never written reads as the fill value).
    bool StackSeries = false;
    // What an image's rows are: 'y' (a frame), 't' (a line scan's lines in
    // time: the sections' rows follow one another on a time axis, and y is the
    // one line) or 'z' (an XZ image's focus steps: the rows are the z axis).
    char RowAxis = 'y';
    int BytesPerPixel = 2;
    double OriginXMicrons = 0.0, OriginYMicrons = 0.0; // the top-left pixel's place
    std::string AcquisitionJson; // the acquisition records as a JSON array; empty: none
    zarr::StoreFormat Format;
};

inline constexpr uint64_t kMaxTileSide = 1024;

// The rows of one chunk of an image of `rows` rows: at most kMaxTileSide, and
// a divisor of `rows`, so that the sections of a line scan, which follow one
// another on one axis, never share a chunk.
uint64_t ChunkRows(uint64_t rows);

class OmeZarrWriter {
public:
    // Creates the group, its levels with no sections, and its attributes.
    bool Create(const std::string& folder, const OmeZarrDescription& description, std::string& error);
    // Writes channel `channel` of section `section` (SizeX x SizeY values) at every level.
    bool WritePlane(int channel, int section, const void* pixels, std::string& error);
    // The store now holds `sections` sections (all written) described by
    // `description`. The full-size level's shape says so at once; the smaller
    // levels' shapes and the group's attributes (which list every section) are
    // rewritten only as the count doubles, so a long series costs no more than
    // twice its attributes, and by Finish.
    bool SetSections(int sections, const OmeZarrDescription& description, std::string& error);
    // The same for a caller whose description grows with the sections: it is
    // made only when the attributes are rewritten.
    bool SetSections(int sections, const std::function<OmeZarrDescription()>& describe, std::string& error);
    // Every level's shape and the group's attributes for every section written
    // (with this description).
    // Version 3's shards are then closed (their hidden copies removed).
    bool Finish(std::string& error);
    bool Finish(const OmeZarrDescription& description, std::string& error);
    const std::string& Folder() const { return folder_; }
    int Levels() const { return int(levels_.size()); }

private:
    std::vector<uint64_t> Shape(std::size_t level, uint64_t sections) const;
    // The time points a stack series of `sections` sections shows.
    uint64_t TimePointsShown(uint64_t sections) const;
    std::vector<uint64_t> ChunkShape(std::size_t level) const;
    zarr::ArrayMeta LevelMeta(std::size_t level) const;
    std::vector<uint64_t> ChunkIndex(std::size_t level, int channel, int section, uint64_t tileY, uint64_t tileX) const;
    bool WriteLevel(std::size_t level, int channel, int section, const uint8_t* pixels, std::string& error);
    void NoteRange(int channel, const void* pixels);
    // The shapes of the first `levels` levels say they hold the sections written.
    bool ShowSections(std::size_t levels, std::string& error);
    bool WriteAttributes(std::string& error);
    void TakeDescription(const OmeZarrDescription& description);
    // The description's sizes for the sections written.
    void ShowSizes();

    std::string folder_;
    OmeZarrDescription description_;
    std::vector<zarr::LevelSize> levels_;
    std::vector<zarr::ArrayWriter> arrays_;
    std::vector<std::pair<uint64_t, uint64_t>> ranges_; // per channel, of the data written
    int sections_ = 0;
    int stackSteps_ = 1;     // of a stack series: focus steps to a time point
    bool finished_ = false; // Finish shows the time point begun last
    std::vector<uint8_t> tile_, half_, level_;
};

// The ".zattrs" document of a group (multiscales, omero, the program's own
// attributes), for `sections` sections and these data ranges.
std::string OmeZarrAttributes(const OmeZarrDescription& description, std::size_t levels, int sections,
                              const std::vector<std::pair<uint64_t, uint64_t>>& ranges);

} // namespace kestrava
