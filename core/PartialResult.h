// Sections whose export failed, kept as a partial result: beside the name
// the user asked for, or, where that folder takes nothing (a full disk, a
// folder gone), in the raw section file's folder as "unexported.partial...".
// The window and the acquire command keep them the same way.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/SectionExport.h"

// Exports `job`'s sections under the first free partial name beside
// job.BaseName, else in the raw file's folder; each place that refuses is
// told to `refused` with its reason. On success the files written come back
// in `files` and the raw file's mark of unexported sections is removed; false
// when no place took them (the raw file then holds the only copy, still marked).
bool KeepAsPartialResult(const SectionExportJob& job, const std::function<bool(const std::string&)>& fileExists,
                         const std::function<void(const std::string&)>& refused, std::vector<std::string>& files);
