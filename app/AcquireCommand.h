// `kestrava acquire`: the program without a window. It starts as the window
// does, sets the main-window controls from the options, zooms as asked,
// presses "Scan Image", waits for the scan to end, exports, and waits for the
// stage to settle. Exit 0 when the images were acquired and saved, 1 when not.
#pragma once

#include "app/CommandLine.h"

int RunAcquireCommand(const CommandLineOptions& options, int argc, char** argv);
