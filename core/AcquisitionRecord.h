// What was measured for one stored section: the numbers a microscopist needs
// to measure in the image (pixel sizes, Z step and position, times), how the
// scan was run and what the instrument was. The engine fills one per section,
// the raw section file keeps it beside the section's pixels, and the export
// turns it into the metadata of every image file format.
#pragma once

#include <string>
#include <vector>

struct ChannelRecord {
    std::string Name;             // "PMT0" ...
    double InputRangeVolts = 0.0; // the board's input range (0: unknown)
    int GainIndex = 0;            // entry of the input range list (0 = X1)
    double ControlVolts = 0.0;    // PMT control voltage (V)
    bool operator==(const ChannelRecord&) const = default;
};

struct LaserRecord {
    std::string Name;
    double IntensityPercent = 0.0;
    bool operator==(const LaserRecord&) const = default;
};

// An edge on an auxiliary input line: in frame Frame of the section (0 the
// first), Sample board samples after that frame's start.
struct AuxEventRecord {
    int Frame = 0;
    double Sample = 0;
    int Line = 0; // the port-0 line
    bool Rising = true;
    bool operator==(const AuxEventRecord&) const = default;
};

struct AcquisitionRecord {
    // Geometry. A pixel's X size is the column pitch; its Y size the real row
    // pitch, which in a fast image is several column pitches.
    double PixelSizeXMicrons = 0.0;
    double PixelSizeYMicrons = 0.0;
    double ZStepMicrons = 0.0;
    double ZPositionMicrons = 0.0; // of this section, as read back from the focus drive
    double AreaLeft = 0.0, AreaTop = 0.0, AreaRight = 0.0, AreaBottom = 0.0; // scan area (um)
    int ZoomLevel = 0;
    // Times
    std::string StartTime;          // ISO 8601 date and time of the section's start
    double SecondsSinceStart = 0.0; // of the section's start, from the scan's start
    double PixelDwellSeconds = 0.0;
    double LineSeconds = 0.0;
    double FrameSeconds = 0.0;
    // The start trigger ("PFI0 rising"; empty: the scan started at once) and
    // the section's first frame's start in board samples since that edge (of
    // PixelDwellSeconds each); -1 where the board cannot tell (a frame started
    // by the program after an earlier edge).
    std::string StartTrigger;
    double BoardSamplesSinceTrigger = -1;
    // Where each frame and line of the section began, in board samples after
    // the section's start: the section's frames follow one another every
    // BoardSamplesPerFrame samples when they go out in one stream; line k of a
    // frame (k = 0 the lead-in line) begins k x BoardSamplesPerLine samples
    // after its frame; image row r is line (r + 1) x RowLineStep (1 for
    // bidirectional lines, 2 where only forward lines make rows; 0 where rows
    // are not single lines, an XZ image's focus steps).
    double BoardSamplesPerFrame = 0;
    double BoardSamplesPerLine = 0;
    double RowLineStep = 0;
    // The auxiliary input lines sampled (empty: none) and their edges during the section, in time order.
    std::vector<int> AuxLines;
    std::vector<AuxEventRecord> AuxEvents;
    // A path line scan's path and the place of each of its columns (um in the
    // field, x and y in turn); empty for other modes.
    std::vector<double> PathPoints;
    std::vector<double> ColumnPlaces;
    // The scan
    std::string Mode; // the mode's command name ("xy", "xyz", ...); empty when not known
    bool Bidirectional = false;
    double PhaseDelaySeconds = 0.0;
    double PhaseDelayMatch = 0.0; // how well Align's measured delay registered the lines (0: not measured)
    int Averages = 1;
    std::vector<ChannelRecord> Channels;
    std::vector<LaserRecord> Lasers;
    // The instrument
    std::string ProgramName = "Kestrava";
    std::string ProgramVersion;
    std::string BoardProductType;

    // What an image's rows stand for: "y" (space), "t" (an XT line scan's
    // repeats) or "z" (an XZ image's focus steps).
    std::string RowAxis() const;
    // Whether the sections of the scan are depths of a stack (also when the
    // mode is not known); otherwise they follow one another in time.
    bool SectionsAreDepths() const;
    // The size of one row step in its own unit: um for "y" and "z", s for "t".
    double RowStep() const;
    bool operator==(const AcquisitionRecord&) const = default;
};

// Compact text form kept in the raw section file; DecodeAcquisitionRecord
// takes what it recognises from any text and reports false when the text is
// not a record at all.
std::string EncodeAcquisitionRecord(const AcquisitionRecord& record);
bool DecodeAcquisitionRecord(const std::string& text, AcquisitionRecord& record);
