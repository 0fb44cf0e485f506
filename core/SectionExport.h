// Export of the last acquisition: its sections, read back from the raw
// section file, written as 16-bit TIFF files (one series per channel; one
// multi-page file per channel or one file per section). Each file is written
// under a temporary name, and the files take their own names only when every
// one of them is complete, so a failed export (a full disk) never leaves a
// truncated file, never destroys a file it was to replace, and never leaves a
// set of channel files mixed from two exports (when no file of the set
// existed, the complete files of a failed export are kept).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/DisplayMapping.h"
#include "core/ExportFileNames.h"

struct SectionExportJob {
    std::string RawFileName;
    std::string BaseName; // ends in ".tif"; the files' names derive from it
    ExportLayout Layout;
    // Told before each section is written: "Saving to file PMT0 1/3".
    std::function<void(const std::string&)> Progress;
    // Told, once for each, of a section whose stored record is damaged (it is
    // exported with the record the header implies). Unset: Progress is told.
    std::function<void(const std::string&)> Warning;
    // The palette the channels are shown in, which gives each its colour in
    // the files, and each channel's display range (none: the data's range).
    TPaletteType Palette = palGrey;
    std::vector<std::pair<double, double>> Windows{};
};

// Writes every file of the layout. False with a reason (naming the file the
// user knows, not the temporary one) when a section cannot be read or a file
// cannot be written; nothing of a failed file is left behind.
bool ExportSections(const SectionExportJob& job, std::string& error);
