#pragma once
// What a converted file keeps of its source's metadata, as far as the target
// format holds it: pixel sizes and Z step always (in the unit the target's
// fields take), channel names, planes and the rest as OME-XML when the target
// is named ".ome.tif", the planes' places and times in an STK plane table.

#include <string>
#include <vector>

#include "files/ImageFile.h"

namespace kestrava {

// The target's resolution fields as the source's are, for a source whose
// pixel sizes name no length (the numbers are kept as they are).
void KeepResolutionFields(const TImageFile& from, TImageFile& to);

// What the source says about its pixels, sizes in um: its own description, or
// one made from its resolution tags and frames (one channel, one plane a frame).
ImageMetadata SourceMetadata(const TImageFile& from);

// What `info` can say of a source without a description of its own: its pixel
// sizes and Z step in um, from its format's own fields, as far as they name a
// length.
std::vector<std::string> CalibrationLines(const TImageFile& from);

// Sets the target's resolutions and, before its first frame, its description
// (OME-XML for a name ending ".ome.tif") or STK plane table from the dataset
// the target holds.
void CarryMetadata(const ImageMetadata& from, TImageFile& to, const std::string& targetName);

// The ImageJ hyperstack description, labels and Info of a dataset whose pages
// lie in ImageJ's order (m.Planes), and its calibration as ImageJ keeps it
// (micrometres, or a line scan's seconds, per pixel, with no unit). False
// when the pixel sizes name no length: the resolutions are then not set.
bool CarryImageJHyperstack(const ImageMetadata& m, TImageFile& to);

} // namespace kestrava
