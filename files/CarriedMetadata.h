#pragma once
// What a converted file keeps of its source's metadata, as far as the target
// format holds it: pixel sizes and Z step always (in the unit the target's
// fields take), channel names, planes and the rest as OME-XML when the target
// is named ".ome.tif".

#include <string>
#include <vector>

#include "files/ImageFile.h"

namespace kestrava {

// Sets the target's resolutions (for the frame about to be saved) and, before
// its first frame, its description from the source.
void CarryMetadata(const TImageFile& from, TImageFile& to, const std::string& targetName);

// What the source says about its pixels, sizes in um: its own description, or
// one made from its resolution tags and frames (one channel, one plane a frame).
ImageMetadata SourceMetadata(const TImageFile& from);

// What `info` can say of a source without a description of its own: its pixel
// sizes and Z step in um, from its format's own fields, as far as they name a
// length.
std::vector<std::string> CalibrationLines(const TImageFile& from);

// The same for a source known by its metadata alone (an OME-Zarr store).
void CarryMetadata(const ImageMetadata& from, TImageFile& to, const std::string& targetName);

} // namespace kestrava
