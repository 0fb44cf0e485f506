// The program's command line: the window, device listing, batch acquisition,
// and the image file tools. Parsing is a plain function so it is tested alone.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/PathFile.h"

enum class ProgramCommand { Window, ListDevices, Acquire, Serve, Info, Convert, Version, Help };

struct ZoomRectangle {
    int left = 0, top = 0, right = 0, bottom = 0; // image pixels, inclusive
};

struct AcquireOptions {
    std::string outputFile;
    // --plan PLAN.json: an experiment plan, run into one dataset, instead of one scan.
    std::string planFile;
    std::string mode = "xy"; // a mode's command name (ScanModes.h)
    bool hiRes = false;
    std::optional<int> averages;
    std::optional<int> sections;
    std::optional<int> stepPixels;
    std::optional<double> stepMicrons; // --step-um
    std::optional<int> lines;
    std::vector<ZoomRectangle> zooms;
    std::optional<bool> imageJLayout; // --layout imagej (true) or ome (false); unset: the settings file's
    std::optional<int> zarrVersion;   // --zarr-version 2|3 of an OME-Zarr store; unset: the settings file's
    bool overwrite = false;
    bool autoPhase = false; // measure the phase delay on one frame before the acquisition
    double timeoutSeconds = 600.0;
    // --trigger TERMINAL[:rising|falling] and --trigger-timeout S: the scan's start trigger.
    std::optional<std::string> triggerTerminal;
    std::optional<bool> triggerFalling;
    std::optional<double> triggerTimeoutSeconds;
    // --frame-clock LINE and --line-clock LINE: port-0 lines ("3" or "port0/line3") of the clocks.
    std::optional<int> frameClockLine;
    std::optional<int> lineClockLine;
    // --aux-inputs LINE[,LINE...]: up to four port-0 lines sampled with the inputs (the rest -1).
    std::optional<std::array<int, 4>> auxInputLines;
    // --path FILE: the path of a path line scan (--mode path, which it implies).
    std::string pathFile;
    ScanPathFile path;
    bool modeGiven = false; // --mode was given
    // --points FILE: the points of a point scan (--mode points, which it implies).
    std::string pointsFile;
    ScanPointsFile points;
};

// Where the local API listens (serve, and the window with --serve).
struct ServeOptions {
    bool enabled = false;   // the window serves the API (--serve); serve always does
    std::string socketPath; // empty: the settings folder's
    int port = -1;          // loopback TCP as well when 0 or above
};

struct CommandLineOptions {
    ProgramCommand command = ProgramCommand::Window;
    bool simulate = false;
    std::string daqLibraryPath;
    AcquireOptions acquire;
    ServeOptions serve;
    // acquire and serve: the default settings when the settings file cannot be read
    bool defaults = false;
    std::vector<std::string> files; // info: one file; convert: input, output
    bool overwrite = false;         // convert: replace an existing OUTPUT
    int zarrVersion = 2;            // convert: --zarr-version of an OME-Zarr OUTPUT
};

struct CommandLineResult {
    std::optional<CommandLineOptions> options;
    std::string error; // set when the command line is not usable
};

// `arguments` excludes the program name.
CommandLineResult ParseCommandLine(const std::vector<std::string>& arguments);

std::string UsageText();
