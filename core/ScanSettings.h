// Every setting a scan uses, as plain data. The key table (SettingKeys.h)
// names each of them once: its settings-file element, type, default, limits
// and unit; the settings file, the scan settings dialog and remote clients all
// read and change them through it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/AcquisitionRecord.h"
#include "core/ScanLimits.h"
#include "core/ScanLine.h"
#include "core/ScannerLimits.h"

struct PMTChannelSettings {
    bool Enabled = false;
    int GainIndex = 0;  // entry of the device's input range list (X1 = widest)
    double Volts = 1.0; // control voltage, percent of PMTMaxVolts
    int Control = -1;   // analogue output counted over all devices; -1 none
};

// How far a focus drive may be sent (um): no target outside is sent to it.
struct FocusTravelLimits {
    double LowestMicrons = 0.0;
    double HighestMicrons = 0.0;
};

// Where the main window was last on the desktop (its client area, in
// desktop pixels); a width of 0: it was never placed.
struct WindowPlacement {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

// What the settings file keeps of the lasers and of the focus drive. The
// devices hold the live values: these are taken from them when the file is
// written and given to them when a file is read, and are not followed in
// between.
struct StoredLaserLine {
    std::string Name;
    int ActiveControl = 0;      // digital line port entry
    int IntensityControl = 0;   // analogue output port entry
    double VMaxIntensity = 0.0; // V at full intensity
};

struct StoredLaserSettings {
    int ComPort = 0; // COM1 is 0
    int LaserType = 0;
    bool NoComPort = false; // the serial port is left closed
    std::array<StoredLaserLine, MaxLaserLines> Line{};
    double ShutterChangeTime = 0.0; // s
};

struct StoredZStageSettings {
    int StageType = 0;
    bool Enabled = false;
    int ControlPort = 0; // COM port (COM1 is 0), or the piezo's output port entry
    int BaudRate = 0;
    double ZScaleFactor = 0.0; // steps/um (Prior) or V/um (piezo)
    double ZStepTime = 0.0;    // s
};

// The XY stage (a Prior ProScan on a serial port) and how far it may be sent.
struct StoredXYStageSettings {
    bool Enabled = false;
    int ControlPort = 0; // COM port, COM1 is 0
    double XStepsPerMicron = 0.0;
    double YStepsPerMicron = 0.0;
    int SpeedPercent = 0;                 // of the controller's top speed; 0 leaves it as it is
    double LowestX = 0.0, HighestX = 0.0; // um
    double LowestY = 0.0, HighestY = 0.0;
};

// The places an experiment visits, as the window lists them: stage positions
// as JSON text in useq-schema's `stage_positions` form, and the tiles of a
// grid taken at each (rows, columns, neighbours' overlap in % of the field).
struct ExperimentPlaces {
    std::string PositionsJson = "[]";
    int TileRows = 1, TileColumns = 1;
    double TileOverlapPercent = 10.0;
};

// A digital edge on a terminal of the scanning board ("PFI0") that starts a
// scan: the mirror output and the inputs on its clock start together on it.
struct StartTriggerSettings {
    std::string Terminal; // empty: the scan starts at once
    bool FallingEdge = false;
    bool EachFrame = false;    // every frame waits (each average, repetition, section), not only the scan's first
    bool EachTimePoint = false; // each time point of a plan waits, not only the plan's first
    double TimeoutSeconds = 0; // how long a frame waits for its edge; 0: until Stop
};

// The clocks given out on port-0 lines of the scanning board; -1: none.
struct ClockOutputSettings {
    int FrameLine = -1;
    int LineLine = -1;
    int SectionLine = -1;
    int ScanningLine = -1;
    int LineKinds = 0; // 0 forward and return lines, 1 forward only, 2 return only
};

// Port-0 lines of the scanning board sampled with the inputs, whose edges the
// record keeps as events of the acquisition; -1: none.
struct AuxInputSettings {
    static constexpr int MaxLines = 4;
    std::array<int, MaxLines> Lines{-1, -1, -1, -1};
};

struct ScanSettings {
    // Frame geometry
    int FastFrameWidth = 0;
    int FastFrameHeight = 0;
    int HRFrameWidth = 0;
    int LineScanFrameHeight = 0;
    // The line XT and XZ scans run along; of no length: the current area's centre line.
    ScanLine LineScanPath;
    double FullFieldWidthMicrons = 0.0;
    double FieldEdge = 0.0; // fraction of the frame width scanned past each side
    // Mirror waveform
    bool BidirectionalScan = false;
    bool CorrectSineWaveDistortion = false;
    double MaxScanRate = 0.0;       // mirror cycles per second
    double MinPixelDwellTime = 0.0; // s
    double XVoltsPerMicron = 0.0;
    double YVoltsPerMicron = 0.0;
    double PhaseShift = 0.0; // s between mirror command and signal
    // The delays Align measured, per line time (PhaseShiftTable.h), and
    // whether a repeated scan measures again after each frame.
    std::string PhaseShiftsByLineTime;
    bool AutoAlign = false;
    // How fast the mirrors may be driven along a free scan path.
    ScannerLimits Scanner;
    double PointSettleSeconds = 0.0; // after each jump of a point scan
    // Acquisition
    bool RepeatScans = false;
    int NumAverages = 0;
    bool InvertPMTSignal = false;
    int BlackLevel = 0;
    int NumZSections = 0;
    int NumPixelsPerZStep = 0; // Z step in hi-res pixels of the current area (when ZStepMicrons is 0)
    double ZStepMicrons = 0.0; // Z step; 0: NumPixelsPerZStep gives it (files written before it existed)
    // After a stack the focus goes back to where it started; otherwise it stays
    // at the end (one step beyond the last section, where a following stack
    // carries on; a stopped stack where it is).
    bool ReturnFocusAfterStack = false;
    // Focus travel of a Prior controller, and of the piezo (whose output
    // range bounds it too).
    FocusTravelLimits StageTravel;
    FocusTravelLimits PiezoTravel;
    // PMT channels
    int NumPMTs = 0;
    std::array<PMTChannelSettings, MaxChannels> PMT{};
    double PMTMaxVolts = 0.0;
    // Display, lasers, files
    int Palette = 0;
    bool AutoAdjustContrast = false; // each new frame sets its channel's display range
    double AutoContrastSaturatedPercent = 0.0; // of the pixels, half at each end, that "Auto" lets saturate
    bool ShowScaleBar = false;
    double LaserIntensity = 0.0;     // percent
    // The laser lines that are on, with their intensities, when the program
    // drives a laser (not a setting of the file: the laser says it).
    std::vector<LaserRecord> LaserLinesOn;
    bool LaserLinesKnown = false;
    std::string SaveDirectory;
    std::string ImageJPath;
    bool SaveAsMultipageTIFF = false;
    bool SaveAsImageJHyperstack = false; // all channels in one ImageJ file instead of OME-TIFF per channel
    // OME-Zarr stores: Zarr version 2 (NGFF 0.4), or 3 (NGFF 0.5) with each
    // channel's chunks in shards of this many sections.
    int ZarrVersion = 2;
    int ZarrShardSections = 32;
    // Window
    WindowPlacement MainWindow;
    // The window serves the remote API from its start: on the Unix-domain
    // socket in the settings folder, and on loopback TCP too when the port is not 0.
    bool ServeRemoteApi = false;
    int RemoteApiTcpPort = 0;
    StartTriggerSettings Trigger;
    ClockOutputSettings Clocks;
    AuxInputSettings AuxInputs;
    // Devices (see above)
    StoredLaserSettings StoredLasers;
    StoredZStageSettings StoredZStage;
    StoredXYStageSettings StoredXYStage;
    ExperimentPlaces Places;
};

// The settings of a first start: every key at its default.
ScanSettings DefaultScanSettings();

// The channels a scan acquires follow from the PMTs fitted and ticked: PMTs
// beyond NumPMTs are not acquired, and with none ticked the first one is.
void NormalisePMTSelection(ScanSettings& settings);
