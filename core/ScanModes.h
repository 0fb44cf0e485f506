// What each image mode means to the engine, in one place: how its frame is
// sized, whether it steps the focus, whether it can zoom, what its rows are
// and how its progress is told.
#pragma once

#include <string>
#include <vector>

#include "core/ScanWaveformTypes.h"

struct ScanModeTraits {
    TImageMode Mode = imXY;
    const char* Name = "";          // as the mode list shows it
    const char* CommandName = "";   // as the acquire command takes it
    bool StepsFocus = false;        // moves Z between sections or line groups
    bool Zoomable = false;          // the scan zoom applies (Full Field, +, -); shows the region overlay
    bool SectionPerFrame = false;   // every frame is a new section of a stack
    bool RowsAreFocusSteps = false; // the rows are Z positions (line groups at each)
    bool RowsAreTime = false;       // the rows are successive scans of one line
    bool ScansOneLine = false;      // every line runs along the area's centre line
    bool Repeatable = true;         // "Repeat" may run it again and again
    bool FollowsPath = false;       // the mirrors follow a drawn path; the columns are places along it
    bool VisitsPoints = false;      // the mirrors jump from point to point; the columns are their dwell samples
    bool FreeScan() const { return FollowsPath || VisitsPoints; } // no raster: no zoom, no Align
    const char* RowAxis = "y";      // what the image's rows stand for: "y", "z" or "t"
    const char* Noun = "the image"; // what messages call a scan of the mode ("the stack")
};

// A mode's noun at the start of a sentence ("The stack").
std::string SentenceStart(const char* noun);

// The mode table, in the order of the mode list; a mode's value is its row.
const std::vector<ScanModeTraits>& AllScanModes();
int ScanModeCount();
bool IsScanMode(int mode);
// The row of a mode; the first row's for a value that is no mode.
const ScanModeTraits& TraitsOf(TImageMode mode);
// The mode of a command name ("xy", "xyz", ...); null when none.
const ScanModeTraits* ScanModeNamed(const std::string& commandName);
// The command names of every mode, as help texts and refusals list them:
// joined by `separator`, the last by `lastSeparator` ("xy, xyz, xt or xz").
std::string ScanModeCommandNames(const std::string& separator, const std::string& lastSeparator);
std::string ScanModeCommandNames(const std::string& separator);

// The figures the progress text is made of.
struct ScanProgress {
    TImageMode Mode = imXY;
    int Line = 0; // lines (rows, or Z steps in XZ) completed of the frame
    int FrameHeight = 0;
    double Megabytes = 0; // samples taken in so far
    int Average = 1, Averages = 1;
    int Section = 1, Sections = 1;
    std::string ScanInfo; // line rate and dwell time
    int Frame = 0;        // repeated scans: the image being acquired (0: not repeating)
    double LineSeconds = 0; // one waveform line
    int LinesPerRow = 1;    // waveform lines per row (XZ: per focus step)
};

// How far the image under way is (frames, averages and sections counted
// together; a repeated scan counts its current image), and the time its
// remaining lines take at the line rate (focus steps not counted).
struct ScanProgressShare {
    double Done = 0; // 0 to 1
    double SecondsLeft = 0;
};
ScanProgressShare ProgressShare(const ScanProgress& progress);

// The status lines a scan shows while it runs.
std::vector<std::string> ProgressLines(const ScanProgress& progress);
