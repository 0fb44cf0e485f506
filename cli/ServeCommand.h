// `kestrava serve`: the scan engine without a window, driven by clients of
// the local API until the command is ended by a signal.
#pragma once

#include "cli/CommandLine.h"

int RunServeCommand(const CommandLineOptions& options, int argc, char** argv);
