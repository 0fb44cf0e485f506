/*
 * Tries two places in turn for the sections of a failed export and stops at the first that takes
 * them.
 */
#include "core/PartialResult.h"

#include "core/UnexportedSections.h"

bool KeepAsPartialResult(const SectionExportJob& job, const std::function<bool(const std::string&)>& fileExists,
                         const std::function<void(const std::string&)>& refused, std::vector<std::string>& files)
{
    for (const std::string& place : {job.BaseName, FolderOf(job.RawFileName) + "unexported.tif"}) {
        SectionExportJob partial = job;
        partial.BaseName = PartialExportBaseName(place, job.Layout, fileExists);
        std::string error;
        if (!ExportSections(partial, error)) {
            if (refused) refused(error);
            continue;
        }
        files = ExportFiles(partial.BaseName, job.Layout);
        // Cleared only after the export succeeded, so a failure at both places leaves the raw file
        // marked.
        ClearUnexported(job.RawFileName);
        return true;
    }
    return false;
}
