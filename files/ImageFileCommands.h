#pragma once
// The "info" and "convert" commands of the command line: the image file component
// alone, on any file it reads. Both return the process exit status.

#include <ostream>
#include <string>

#include "files/ZarrStoreFormat.h"

namespace kestrava {

// Prints the file's description lines and its frame count; 0, or 1 with the error on err.
int RunInfoCommand(const std::string& path, std::ostream& out, std::ostream& err);
// Copies every frame, with its geometry and resolutions, into output in the format
// its extension names (".tif", ".pic", ".stk"); a one-line summary, or 1 with the error.
// Only a regular file is read; an existing output is replaced only with `overwrite`,
// and only once the new file is complete.
// A store is written in `format` (Zarr version 2 unless asked); a store
// converted into a store is copied level by level, chunk by chunk.
int RunConvertCommand(const std::string& input, const std::string& output, bool overwrite, std::ostream& out,
                      std::ostream& err, const zarr::StoreFormat& format = {});

} // namespace kestrava
