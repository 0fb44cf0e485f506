/*
 * Keeps a small mark file beside the raw section file, so the state survives the end of the
 * process. MarkUnexported comes before an export and ClearUnexported after the sections are saved;
 * HoldsUnexported is asked before a scan, and its `what` feeds UnexportedWarning.
 */
#include "core/UnexportedSections.h"

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

#include "files/SafeFileWrite.h"

namespace {

std::string UnexportedMarkOf(const std::string& rawFile) { return rawFile + ".unexported"; }

bool IsPlainFileAt(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

bool MarkUnexported(const std::string& rawFile, const std::string& what, std::string& error)
{
    const std::string text = what + "\n";
    return SafeWriteFile(UnexportedMarkOf(rawFile), text.data(), text.size(), error);
}

// The result of the removal is ignored, so clearing a mark that does not exist is harmless.
void ClearUnexported(const std::string& rawFile) { std::remove(UnexportedMarkOf(rawFile).c_str()); }

bool HoldsUnexported(const std::string& rawFile, std::string& what)
{
    const std::string mark = UnexportedMarkOf(rawFile);
    if (!IsPlainFileAt(mark)) return false;
    if (!IsPlainFileAt(rawFile)) {
        // The stale mark is deleted, or it would apply to the next raw file written under this
        // name.
        ClearUnexported(rawFile);
        return false;
    }
    // The mark is ours and small; its first line names the export.
    std::ifstream file(mark);
    std::getline(file, what);
    // Keeps the warning text to a bounded length.
    if (what.size() > 4096) what.resize(4096);
    return true;
}

std::string UnexportedWarning(const std::string& rawFile, const std::string& what)
{
    return "The raw section file " + rawFile + " holds the only copy of an acquisition whose export failed" +
           (what.empty() ? std::string() : " (" + what + ")") + "; a new scan overwrites it";
}
