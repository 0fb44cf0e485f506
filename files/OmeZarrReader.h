#pragma once
// Reads an OME-Zarr image (NGFF 0.4 on Zarr 2, or 0.5 on Zarr 3, sharded or
// not) written by this program or
// another: the first multiscale's full-resolution array, one plane at a time,
// with what its attributes say (axes, pixel sizes, channel names, planes).
// A damaged store is read as far as it is whole: a missing chunk reads as the
// array's fill value, as the format says, and is noted; a damaged chunk
// fails the plane that needs it, naming the chunk. A version 3 shard that is
// missing or whose index is damaged reads as the fill value, noted once.

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "files/ImageMetadata.h"
#include "files/ZarrArray.h"
#include "files/ZarrArrayReader.h"

namespace kestrava {

// A store's group attributes in version 2's layout (".zattrs": "multiscales",
// "omero", the program's own), from either version; `format` says which.
bool ReadStoreAttributes(const std::string& folder, int& format, nlohmann::json& attributes, std::string& error);

class OmeZarrReader {
public:
    // Reads the group's attributes and the full-resolution array's metadata.
    bool Open(const std::string& folder, std::string& error);

    // SizeX/Y/Z/C/T, pixel sizes (um), channel names, one plane per page in the
    // order X, Y, Z, C, T (Z fastest), and what else the attributes say. A
    // line scan or XZ image this program wrote reads as the frames it was
    // taken as: each section's lines (or focus steps) are its rows.
    const ImageMetadata& Metadata() const { return metadata_; }
    int BytesPerPixel() const { return array_.BytesPerValue; }
    int Frames() const { return metadata_.SizeZ * metadata_.SizeC * metadata_.SizeT; }
    int Levels() const { return levels_; }
    const zarr::ArrayMeta& Array() const { return array_; }
    int ZarrVersion() const { return format_; }
    const std::vector<std::string>& AxisNames() const { return axisNames_; }

    // Reads page `page` (0-based) into SizeX x SizeY values. A missing chunk
    // reads as the fill value and adds a note; a damaged one returns false.
    bool ReadFrame(int page, void* pixels, std::string& error);
    // Looks at every chunk's presence and Blosc header (and every shard's
    // index) without decoding: one line per missing or damaged chunk or shard
    // (at most `maxLines`, then a count).
    std::vector<std::string> CheckChunks(std::size_t maxLines) const;
    // What was read as fill or ignored, one line each.
    const std::vector<std::string>& Notes() const { return notes_; }
    // The lines `info` prints.
    std::vector<std::string> Properties() const;

private:
    bool ReadAxes(const void* multiscale, std::string& error);
    bool ReadLevelZero(const void* multiscale, std::string& error);
    void ReadScale(const void* multiscale);
    void ReadLineLayout(const void* attributes);
    void ReadProgramAttributes(const void* attributes);
    std::map<std::pair<int, int>, const nlohmann::json*> ListedPlanes(const nlohmann::json& planes) const;
    static void TakeListedPlace(const nlohmann::json& entry, ImagePlane& plane);
    static ImageChannel ChannelOf(const nlohmann::json& shown, const nlohmann::json& taken, int c);
    bool ReadLineFrame(const ImagePlane& plane, void* pixels, std::string& error);
    bool LoadChunk(const std::vector<uint64_t>& index, std::string& error);
    bool NeverTaken(const std::vector<uint64_t>& index) const;

    std::string folder_, arrayPath_;
    int format_ = 2; // Zarr version
    zarr::ArrayMeta array_;
    zarr::ArrayReader chunks_;
    ImageMetadata metadata_;
    std::vector<std::string> axisNames_;
    std::map<char, int> axisOf_; // 't', 'c', 'z', 'y', 'x' -> position in the shape
    int levels_ = 0;
    // A line scan ('t') or XZ image ('z') written by this program: its rows
    // lie along that axis, `lineRows_` to a section, and y holds the one line.
    char lineAxis_ = 0;
    int lineRows_ = 0;
    std::vector<std::string> notes_;
    std::string loadedKey_;
    std::vector<uint8_t> chunk_;
};

} // namespace kestrava
