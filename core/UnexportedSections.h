// The raw section file as the only copy of an acquisition whose export
// failed. A small mark beside it ("kestrava.raw.unexported") is written before
// an export and removed once the sections are saved somewhere, so a failure,
// or a process that dies during the export, leaves it. While it is there the
// next scan, which would overwrite the raw file, starts only when the user has
// agreed to lose those sections (the window asks, `acquire` needs --overwrite).
#pragma once

#include <string>

// Marks `rawFile` as holding the sections of an export under way or failed;
// `what` (the export's name) is kept in the mark. False with the reason.
bool MarkUnexported(const std::string& rawFile, const std::string& what, std::string& error);
// The sections are saved (or the user agreed to lose them): the mark goes.
void ClearUnexported(const std::string& rawFile);
// Whether `rawFile` holds the only copy of an acquisition; `what` is the
// export that failed. A mark whose raw file is gone marks nothing.
bool HoldsUnexported(const std::string& rawFile, std::string& what);
// What a face tells its user when a scan would overwrite such a file.
std::string UnexportedWarning(const std::string& rawFile, const std::string& what);
