#pragma once
// Copies between OME-Zarr stores and the image files the program writes, with
// the pixel sizes, channels and planes each side can hold. The caller picks the
// names (temporary ones, committed when complete).

#include <string>
#include <vector>

#include "files/ImageFile.h"
#include "files/OmeZarrReader.h"

namespace kestrava {

// Writes every frame of an open image file as a store at `folder`. A file whose
// description names channels, sections and times keeps them as axes; any
// other file's frames are the sections of one channel.
bool WriteFileAsStore(TImageFile& source, const std::string& folder, std::string& error);

// Writes every plane of an open store into a new image file `written` (its
// extension picks the format); `targetName` is the name the user gave.
bool WriteStoreAsFile(OmeZarrReader& source, const std::string& written, const std::string& targetName,
                      std::string& error);

} // namespace kestrava
