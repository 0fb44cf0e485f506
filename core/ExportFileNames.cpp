/*
 * Derives the file names of an export from one base name and finds base names still free.
 * ExportFiles expands a base into its whole list through SectionFileName; PartialExportBaseName
 * and ProposedExportName run that list past the caller's fileExists, so one existing file is
 * enough to rule a base out.
 */
#include "core/ExportFileNames.h"

#include <algorithm>
#include <cctype>

namespace {
const std::string TifEnding = ".tif";
const std::string OmeTifEnding = ".ome.tif";

bool EndsWithNoCase(const std::string& text, const std::string& ending)
{
    // A shorter text would put the start iterator below before its beginning.
    if (text.size() < ending.size()) return false;
    return std::equal(
        ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()), [](char a, char b) {
            // The casts matter because tolower is undefined for negative char values, which
            // non-ASCII bytes can be.
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
}

std::size_t NameStart(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// Drops the extension: the text from the last "." of the name part.
std::string WithoutExtension(const std::string& path)
{
    const std::size_t dot = path.find_last_of('.');
    // A dot before the name belongs to a folder: "run.1/cells" has no extension and stays whole.
    if (dot == std::string::npos || dot < NameStart(path)) return path;
    return path.substr(0, dot);
}

std::string JoinFolder(const std::string& folder, const std::string& name)
{
    // An empty folder gets no slash, which would turn a relative name into one at the root.
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}
} // namespace

std::string SectionFileName(const std::string& baseName, const std::string& channelName, int iSection, bool numbered)
{
    // "cells.TIF" with channel "PMT0" and iSection 0, numbered, gives "cells.PMT0.1.ome.tif".
    const std::string stem =
        EndsWithNoCase(baseName, TifEnding) ? baseName.substr(0, baseName.size() - TifEnding.size()) : baseName;
    std::string name = stem + "." + channelName;
    if (numbered) name += "." + std::to_string(iSection + 1);
    return name + OmeTifEnding;
}

std::vector<std::string> ExportFiles(const std::string& baseName, const ExportLayout& layout)
{
    if (layout.ImageJHyperstack) return {baseName};
    std::vector<std::string> files;
    const bool numbered = layout.NumberedSections();
    for (const std::string& channel : layout.ChannelNames) {
        for (int section = 0; section < layout.FilesPerChannel(); ++section)
            files.push_back(SectionFileName(baseName, channel, section, numbered));
    }
    return files;
}

std::string ExportBaseName(const std::string& chosenName)
{
    std::string base = WithoutExtension(chosenName) + TifEnding;
    // "cells.ome.tif" loses only ".tif" above and gets it back, so the double ending is still
    // there to shorten.
    if (EndsWithNoCase(base, OmeTifEnding)) base = base.substr(0, base.size() - OmeTifEnding.size()) + TifEnding;
    return base;
}

bool HasStoreEnding(const std::string& name)
{
    const std::string ending = ".ome.zarr";
    return name.size() > ending.size() && EndsWithNoCase(name, ending);
}

bool HasControlCharacter(const std::string& name)
{
    return std::any_of(name.begin(), name.end(), [](char c) {
        const auto code = static_cast<unsigned char>(c);
        // As a signed char, a non-ASCII byte would be negative and pass for a control code.
        return code < 0x20 || code == 0x7F;
    });
}

std::string FolderOf(const std::string& path) { return path.substr(0, NameStart(path)); }

std::string NameOf(const std::string& path) { return path.substr(NameStart(path)); }

std::string PartialExportBaseName(const std::string& baseName, const ExportLayout& layout,
                                  const std::function<bool(const std::string&)>& fileExists)
{
    const std::string stem = WithoutExtension(ExportBaseName(baseName)) + ".partial";
    for (long long n = 1;; ++n) {
        const std::string base = stem + (n == 1 ? "" : "-" + std::to_string(n)) + TifEnding;
        const std::vector<std::string> files = ExportFiles(base, layout);
        // Without channels the list is empty, none_of is true and the first base is returned.
        if (std::none_of(files.begin(), files.end(), fileExists)) return base;
    }
}

std::string ProposedExportName(const std::string& folder, const std::string& date, const ExportLayout& layout,
                               const std::function<bool(const std::string&)>& fileExists)
{
    // Counts up without a limit, so it ends only once fileExists denies every file of a candidate.
    for (long long n = 1;; ++n) {
        const std::string base = JoinFolder(folder, date + " " + std::to_string(n) + TifEnding);
        const std::vector<std::string> files = ExportFiles(base, layout);
        if (std::none_of(files.begin(), files.end(), fileExists)) return base;
    }
}
