// Names of the TIFF files an export writes: one series per channel, either one
// multi-page file or one file per section, all derived from one base name that
// ends in ".tif"; or, in the ImageJ hyperstack layout, the base name alone
// (every channel and section in one file). Plain string work, so the names can
// be checked without a window.
#pragma once

#include <functional>
#include <string>
#include <vector>

// What decides the names of one export.
struct ExportLayout {
    std::vector<std::string> ChannelNames; // "PMT0" ... for channels 0, 1, ...
    int NumSections = 0;
    bool MultiPage = true;
    bool ImageJHyperstack = false; // all channels and sections in the one file named by the base

    // Section numbers appear only when a stack is split into one file per section.
    bool NumberedSections() const { return NumSections >= 2 && !MultiPage && !ImageJHyperstack; }
    int FilesPerChannel() const { return NumberedSections() ? NumSections : 1; }
};

// baseName with its ".tif" ending replaced by ".C.ome.tif", or by ".C.n.ome.tif"
// (n = iSection + 1) when numbered. A base without that ending gets the text appended.
std::string SectionFileName(const std::string& baseName, const std::string& channelName, int iSection, bool numbered);

// Every file of one export, channel by channel, sections in order.
std::vector<std::string> ExportFiles(const std::string& baseName, const ExportLayout& layout);

// The base name for a name the user chose: its extension becomes ".tif" (added
// when there is none), and a ".ome.tif" ending is shortened to ".tif", so that
// "cells.png", "cells.ome.tif" and "cells" all give "cells.tif".
std::string ExportBaseName(const std::string& chosenName);

// Whether a name holds a control character (a newline, a tab, ...): such a
// name would break the one-line reports ("saved: PATH") that scripts read.
bool HasControlCharacter(const std::string& name);

// Whether a name is an OME-Zarr store's: NAME.ome.zarr, in any case.
bool HasStoreEnding(const std::string& name);

// The folder part of a path with its trailing separator ("" when there is none),
// and the name part.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// Where a partial result (a scan cut short) is saved: never under the name the
// user asked for, never over an existing file. "cells.tif" gives
// "cells.partial.tif", or "cells.partial-2.tif", "-3", ... when a file of the
// export "cells.partial.tif" would start already exists.
std::string PartialExportBaseName(const std::string& baseName, const ExportLayout& layout,
                                  const std::function<bool(const std::string&)>& fileExists);

// The first free dated name in folder: "<date> 1.tif", "<date> 2.tif", ...
// where no file of the export it would start exists yet. date is "yyyy-mm-dd".
std::string ProposedExportName(const std::string& folder, const std::string& date, const ExportLayout& layout,
                               const std::function<bool(const std::string&)>& fileExists);
