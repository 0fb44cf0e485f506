#pragma once
// Copies image files the program reads into OME-Zarr stores, with the pixel
// sizes, channels and planes the file holds. The caller picks the name (a
// temporary one, committed when complete). Stores go into files as datasets
// (DatasetCopy).

#include <string>
#include <vector>

#include "files/ImageFile.h"
#include "files/OmeFileSet.h"
#include "files/OmeZarrReader.h"
#include "files/ZarrStoreFormat.h"

namespace kestrava {

// Writes every frame of an open image file as a store at `folder`, its image
// named `name` (the store's own name, when `folder` is a temporary one). A
// file whose description names channels, sections and times keeps them as
// axes; any other file's frames are the sections of one channel. With `set`
// (the files of a dataset spread over several, opened from the source), the
// whole dataset is written.
bool WriteFileAsStore(TImageFile& source, OmeFileSet* set, const std::string& folder, const std::string& name,
                      std::string& error, const zarr::StoreFormat& format = {});

} // namespace kestrava
