// `kestrava acquire`: the scan engine without a window. Settings come from the
// settings folder (never written back), the options change them, the scan
// zooms as asked, runs, and its sections are exported through the same export
// as the window's File menu. Exit 0 when the images were acquired and saved,
// 1 when not; status lines go to standard output, messages to standard error.
#pragma once

#include "cli/CommandLine.h"

int RunAcquireCommand(const CommandLineOptions& options, int argc, char** argv);
