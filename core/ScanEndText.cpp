/*
 * Builds the two lines of text shown after a scan, one joining how it ended with what was kept,
 * the other listing the saved files. Both are put together from their arguments alone, with no
 * shared state, so they can be called in either order.
 */
#include "core/ScanEndText.h"

#include <algorithm>

#include "core/Formatted.h"

namespace {

std::string HowItEnded(ScanEnd end, bool remote)
{
    switch (end) {
    case ScanEnd::Completed: return remote ? "Remote scan done" : "Done";
    case ScanEnd::StoppedByUser: return remote ? "Remote scan stopped" : "Stopped";
    case ScanEnd::Fault: return remote ? "Remote scan ended by a fault" : "Ended by a fault";
    // None has no wording of its own and falls through to the neutral text below the switch.
    case ScanEnd::None: break;
    }
    return remote ? "Remote scan ended" : "Ended";
}

std::string FolderPart(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NamePart(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string ScanEndLine(const ScanOutcome& outcome, const ScanModeTraits& mode, int sectionsRequested, bool remote)
{
    std::string line = HowItEnded(outcome.End, remote) + ": ";
    // A request below 1 is shown as 1, so the line never reads "0 of 0".
    if (mode.SectionPerFrame)
        line += Formatted("%d of %d sections kept", outcome.SectionsKept, std::max(sectionsRequested, 1));
    else
        line += outcome.SectionsKept > 0 ? "image kept" : "nothing kept (no whole image was taken)";
    if (outcome.End == ScanEnd::Fault && !outcome.Reason.empty()) line += ". Cause: " + outcome.Reason;
    return line;
}

std::string SavedFilesLine(const std::vector<std::string>& files)
{
    // This return must come first, since front() on an empty vector is undefined.
    if (files.empty()) return "Nothing saved";
    const std::string folder = FolderPart(files.front());
    const bool oneFolder =
        std::all_of(files.begin(), files.end(), [&](const std::string& file) { return FolderPart(file) == folder; });
    std::string line = "File saved: ";
    // /d/a.tif and /d/b.tif give "a.tif, b.tif in /d"; with /e/b.tif instead, both keep their full
    // paths.
    for (std::size_t i = 0; i < files.size(); ++i)
        line += (i == 0 ? "" : ", ") + (oneFolder ? NamePart(files[i]) : files[i]);
    if (!folder.empty() && oneFolder) line += " in " + folder;
    return line;
}
