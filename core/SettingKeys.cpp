#include "core/SettingKeys.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// The largest finite double, so a limit left open still lets every finite number through.
constexpr double Huge = std::numeric_limits<double>::max();

// Both ends belong to the range. A side that is not given stays open.
struct Range {
    double Min = -Huge, Max = Huge;
};

SettingKey BareKey(std::string group, std::string element, SettingType type, SettingValue defaultValue)
{
    SettingKey key;
    key.Group = std::move(group);
    key.Element = std::move(element);
    key.Type = type;
    key.Default = std::move(defaultValue);
    return key;
}

template <typename Field>
SettingKey NumberKey(std::string group, std::string element, SettingType type, double defaultValue, Range range,
                     std::string unit, bool clamp, Field field)
{
    SettingKey key = BareKey(std::move(group), std::move(element), type, defaultValue);
    key.Min = range.Min;
    key.Max = range.Max;
    key.Unit = std::move(unit);
    key.ClampWhenRead = clamp;
    key.Get = [field](const ScanSettings& s) {
        return SettingValue(static_cast<double>(field(const_cast<ScanSettings&>(s))));
    };
    key.Set = [field](ScanSettings& s, const SettingValue& v) {
        auto& target = field(s);
        target = static_cast<std::remove_reference_t<decltype(target)>>(std::get<double>(v));
    };
    return key;
}

// The argument order differs from Double: here clamp stands before the accessor and the optional
// unit comes last.
template <typename Field>
SettingKey Int(std::string group, std::string element, int defaultValue, Range range, bool clamp, Field field,
               std::string unit = "")
{
    return NumberKey(std::move(group), std::move(element), SettingType::Int, defaultValue, range, std::move(unit),
                     clamp, field);
}

// The unit is required here, and clamp comes last and is off unless given.
template <typename Field>
SettingKey Double(std::string group, std::string element, double defaultValue, Range range, std::string unit,
                  Field field, bool clamp = false)
{
    return NumberKey(std::move(group), std::move(element), SettingType::Double, defaultValue, range, std::move(unit),
                     clamp, field);
}

template <typename Field>
SettingKey Bool(std::string group, std::string element, bool defaultValue, Field field)
{
    SettingKey key = BareKey(std::move(group), std::move(element), SettingType::Bool, defaultValue);
    key.Max = 1;
    key.Get = [field](const ScanSettings& s) { return SettingValue(field(const_cast<ScanSettings&>(s))); };
    key.Set = [field](ScanSettings& s, const SettingValue& v) { field(s) = std::get<bool>(v); };
    return key;
}

template <typename Field>
SettingKey Text(std::string group, std::string element, std::string defaultValue, Field field)
{
    SettingKey key = BareKey(std::move(group), std::move(element), SettingType::Text, std::move(defaultValue));
    key.Get = [field](const ScanSettings& s) { return SettingValue(field(const_cast<ScanSettings&>(s))); };
    key.Set = [field](ScanSettings& s, const SettingValue& v) { field(s) = std::get<std::string>(v); };
    return key;
}

std::string Numbered(const char* name, int n) { return name + std::to_string(n); }

#define FIELD(expression)                                                                                              \
    [=](ScanSettings & s) -> auto& { return s.expression; }

void AddScanKeys(std::vector<SettingKey>& keys)
{
    // A fast frame no larger than a hi-res one: its memory grows with the square of the width.
    keys.push_back(Int("", "FASTFRAMEWIDTH", 500, {100, 30000}, false, FIELD(FastFrameWidth), "pixels"));
    keys.push_back(Int("", "FASTFRAMEHEIGHT", 100, {1, 30000}, false, FIELD(FastFrameHeight), "lines"));
    keys.push_back(Int("", "HRFRAMEWIDTH", 1000, {100, 30000}, false, FIELD(HRFrameWidth), "pixels"));
    keys.push_back(Int("", "LINESCANFRAMEHEIGHT", 1000, {10, 30000}, true, FIELD(LineScanFrameHeight), "lines"));
    keys.push_back(Int("", "PALETTE", 0, {0, 4}, false, FIELD(Palette)));
    keys.back().DefaultWhenOutside = true; // an index the list does not hold: grey
    keys.push_back(Bool("", "BIDIRECTIONALSCAN", true, FIELD(BidirectionalScan)));
    keys.push_back(Bool("", "CORRECTSINEWAVEDISTORTION", true, FIELD(CorrectSineWaveDistortion)));
    keys.push_back(Bool("", "REPEATSCANS", false, FIELD(RepeatScans)));
    keys.push_back(Bool("", "INVERTPMTSIGNAL", true, FIELD(InvertPMTSignal)));
    keys.push_back(Int("", "NUMAVERAGES", 5, {1, 20000}, false, FIELD(NumAverages)));
    keys.back().AlsoWrittenAfter = "MINPIXELDWELLTIME";
    keys.push_back(Double("", "MAXSCANRATE", 100, {1, 500}, "Hz", FIELD(MaxScanRate)));
    keys.push_back(Double("", "MINPIXELDWELLTIME", 5e-7, {1e-9, 1}, "s", FIELD(MinPixelDwellTime)));
    keys.push_back(Int("", "BLACKLEVEL", 10, {-32768, 32767}, false, FIELD(BlackLevel)));
    keys.push_back(Double("", "XVOLTSPERMICRON", 0.001, {1e-5, 1}, "V/um", FIELD(XVoltsPerMicron)));
    keys.push_back(Double("", "YVOLTSPERMICRON", 0.001, {1e-5, 10}, "V/um", FIELD(YVoltsPerMicron)));
    keys.push_back(Double("", "PHASESHIFT", 0, {-20, 20}, "s", FIELD(PhaseShift)));
    keys.push_back(Text("", "PHASESHIFTSBYLINETIME", "", FIELD(PhaseShiftsByLineTime)));
    keys.push_back(Bool("", "AUTOALIGN", false, FIELD(AutoAlign)));
    // The laser group's first value (a file without the element shows it too).
    keys.push_back(Double("", "LASERINTENSITY", 2, {0, 100}, "%", FIELD(LaserIntensity)));
    keys.push_back(Double("", "FULLFIELDWIDTHMICRONS", 2000, {100, 10000}, "um", FIELD(FullFieldWidthMicrons)));
    keys.push_back(Double("", "FIELDEDGE", 0, {0, 0.2}, "", FIELD(FieldEdge)));
}

// The galvo scanners' limits for the free scan paths; the defaults suit 10 mm
// mirrors driven at 0.5 V per mechanical degree.
void AddScannerKeys(std::vector<SettingKey>& keys)
{
    keys.push_back(Double("SCANNER", "MAXSPEED", 6000, {1, 1e6}, "deg/s", FIELD(Scanner.MaxDegreesPerSecond)));
    keys.push_back(
        Double("SCANNER", "MAXACCELERATION", 5e6, {1, 1e10}, "deg/s^2", FIELD(Scanner.MaxDegreesPerSecondSquared)));
    keys.push_back(Double("SCANNER", "VOLTSPERDEGREE", 0.5, {0.01, 10}, "V/deg", FIELD(Scanner.VoltsPerDegree)));
    // How long the mirrors settle after a point scan's jump (sampled, left out).
    keys.push_back(Double("SCANNER", "SETTLETIME", 5e-5, {0, 0.1}, "s", FIELD(PointSettleSeconds)));
    for (auto key = keys.end() - 4; key != keys.end(); ++key) key->DefaultWhenOutside = true;
}

void AddZStackKeys(std::vector<SettingKey>& keys)
{
    keys.push_back(Int("ZSTACK", "NUMZSECTIONS", 10, {1, 20000}, true, FIELD(NumZSections)));
    keys.push_back(Int("ZSTACK", "NUMPIXELSPERZSTEP", 1, {-100, 100}, true, FIELD(NumPixelsPerZStep), "pixels"));
    keys.push_back(Double("ZSTACK", "ZSTEPMICRONS", 0, {-1000, 1000}, "um", FIELD(ZStepMicrons), true));
    // Back to the start, as users of other microscopes expect; false leaves
    // the focus at the end, where a following stack carries on.
    keys.push_back(Bool("ZSTACK", "RETURNAFTERSTACK", true, FIELD(ReturnFocusAfterStack)));
}

void AddPMTKeys(std::vector<SettingKey>& keys)
{
    // The first PMT is always fitted: a stored 0 meant one, and reads as one.
    keys.push_back(Int("", "NUMPMTS", 1, {1, MaxChannels}, true, FIELD(NumPMTs)));
    for (int n = 0; n < MaxChannels; ++n)
        keys.push_back(Bool("PMT", Numbered("ENABLED", n), false, FIELD(PMT[n].Enabled)));
    for (int n = 0; n < MaxChannels; ++n)
        keys.push_back(Int("PMT", Numbered("GAININDEX", n), 0, {0, 16}, true, FIELD(PMT[n].GainIndex)));
    for (int n = 0; n < MaxChannels; ++n)
        keys.push_back(Double("PMT", Numbered("VOLTS", n), 1, {-1e30, 100}, "%", FIELD(PMT[n].Volts), true));
    for (int n = 0; n < MaxChannels; ++n)
        keys.push_back(Int("PMT", Numbered("CONTROL", n), -1, {-1, 199}, false, FIELD(PMT[n].Control)));
    keys.push_back(Double("PMT", "MAXVOLTS", 5, {-Huge, 10}, "V", FIELD(PMTMaxVolts)));
}

// The lasers' serial port, then (added later, so older files load without
// them) the type, whether the port is left closed, each line's name, lines and
// full-scale voltage, and the shutter time. Port entries of the board's
// resource list: 200 is none.
void AddLaserKeys(std::vector<SettingKey>& keys)
{
    const auto first = keys.size();
    const Range portEntry{0, 200};
    keys.push_back(Int("LASER", "COMPORT", 0, {0, 255}, false, FIELD(StoredLasers.ComPort)));
    keys.push_back(Int("LASER", "LASERTYPE", 0, {0, 2}, false, FIELD(StoredLasers.LaserType)));
    keys.push_back(Bool("LASER", "NOCOMPORT", false, FIELD(StoredLasers.NoComPort)));
    for (int i = 0; i < MaxLaserLines; ++i)
        keys.push_back(
            Text("LASER", Numbered("NAME", i), "Laser " + std::to_string(i) + ".", FIELD(StoredLasers.Line[i].Name)));
    for (int i = 0; i < MaxLaserLines; ++i)
        keys.push_back(Int("LASER", Numbered("ACTIVECONTROL", i), 200, portEntry, false,
                           FIELD(StoredLasers.Line[i].ActiveControl)));
    for (int i = 0; i < MaxLaserLines; ++i)
        keys.push_back(Int("LASER", Numbered("INTENSITYCONTROL", i), 200, portEntry, false,
                           FIELD(StoredLasers.Line[i].IntensityControl)));
    for (int i = 0; i < MaxLaserLines; ++i)
        keys.push_back(
            Double("LASER", Numbered("VMAXINTENSITY", i), 5, {0, 10}, "V", FIELD(StoredLasers.Line[i].VMaxIntensity)));
    keys.push_back(Double("LASER", "SHUTTERCHANGETIME", 0.5, {0, 60}, "s", FIELD(StoredLasers.ShutterChangeTime)));
    for (auto key = keys.begin() + static_cast<std::ptrdiff_t>(first); key != keys.end(); ++key) {
        key->HeldByDevice = true;
        key->DefaultWhenOutside = true;
    }
}

// How far each kind of focus drive may be sent: ten millimetres either way of
// a Prior controller's zero; a millimetre either way for the piezo, which its
// output range and calibration usually bound more closely. Scan settings, not
// the stage's: every command that moves the focus checks them.
void AddFocusTravelKeys(std::vector<SettingKey>& keys)
{
    const Range positions{-1000000, 1000000};
    const auto travel = [&](const char* lowest, const char* highest, double extent, auto lowField, auto highField) {
        keys.push_back(Double("ZSTAGE", lowest, -extent, positions, "um", lowField));
        keys.back().Below = highest;
        keys.push_back(Double("ZSTAGE", highest, extent, positions, "um", highField));
    };
    travel("LOWESTZ", "HIGHESTZ", 10000, FIELD(StageTravel.LowestMicrons), FIELD(StageTravel.HighestMicrons));
    travel("PIEZOLOWESTZ", "PIEZOHIGHESTZ", 1000, FIELD(PiezoTravel.LowestMicrons), FIELD(PiezoTravel.HighestMicrons));
}

void AddZStageKeys(std::vector<SettingKey>& keys)
{
    const auto first = keys.size();
    keys.push_back(Int("ZSTAGE", "STAGETYPE", 0, {0, 3}, false, FIELD(StoredZStage.StageType)));
    keys.push_back(Bool("ZSTAGE", "ENABLED", false, FIELD(StoredZStage.Enabled)));
    keys.push_back(Int("ZSTAGE", "CONTROLPORT", 0, {0, 200}, false, FIELD(StoredZStage.ControlPort)));
    // 0 leaves the rate the stage has.
    keys.push_back(Int("ZSTAGE", "BAUDRATE", 9600, {0, 4000000}, false, FIELD(StoredZStage.BaudRate), "baud"));
    keys.push_back(
        Double("ZSTAGE", "ZSCALEFACTOR", 1, {-1e6, 1e6}, "steps/um or V/um", FIELD(StoredZStage.ZScaleFactor)));
    keys.push_back(Double("ZSTAGE", "ZSTEPTIME", 0, {0, 60}, "s", FIELD(StoredZStage.ZStepTime)));
    for (auto key = keys.begin() + static_cast<std::ptrdiff_t>(first); key != keys.end(); ++key) {
        key->HeldByDevice = true;
        key->DefaultWhenOutside = true;
    }
    AddFocusTravelKeys(keys);
}

// The XY stage: its port and scale live on the device; its travel, like the
// focus's, is checked by every command that moves it. Ten millimetres either
// way of the controller's zero until the user sets the stage's own.
void AddXYStageKeys(std::vector<SettingKey>& keys)
{
    const auto first = keys.size();
    keys.push_back(Bool("XYSTAGE", "ENABLED", false, FIELD(StoredXYStage.Enabled)));
    keys.push_back(Int("XYSTAGE", "CONTROLPORT", 0, {0, 200}, false, FIELD(StoredXYStage.ControlPort)));
    keys.push_back(
        Double("XYSTAGE", "XSTEPSPERMICRON", 1, {-1e6, 1e6}, "steps/um", FIELD(StoredXYStage.XStepsPerMicron)));
    keys.push_back(
        Double("XYSTAGE", "YSTEPSPERMICRON", 1, {-1e6, 1e6}, "steps/um", FIELD(StoredXYStage.YStepsPerMicron)));
    // 0 leaves the speed the controller has.
    keys.push_back(Int("XYSTAGE", "SPEED", 0, {0, 100}, false, FIELD(StoredXYStage.SpeedPercent), "%"));
    for (auto key = keys.begin() + static_cast<std::ptrdiff_t>(first); key != keys.end(); ++key) {
        key->HeldByDevice = true;
        key->DefaultWhenOutside = true;
    }
    const Range positions{-1000000, 1000000};
    const auto travel = [&](const char* lowest, const char* highest, auto lowField, auto highField) {
        keys.push_back(Double("XYSTAGE", lowest, -10000, positions, "um", lowField));
        keys.back().Below = highest;
        keys.push_back(Double("XYSTAGE", highest, 10000, positions, "um", highField));
    };
    travel("LOWESTX", "HIGHESTX", FIELD(StoredXYStage.LowestX), FIELD(StoredXYStage.HighestX));
    travel("LOWESTY", "HIGHESTY", FIELD(StoredXYStage.LowestY), FIELD(StoredXYStage.HighestY));
}

void AddFileKeys(std::vector<SettingKey>& keys)
{
    keys.push_back(Text("", "SAVEDIRECTORY", "", FIELD(SaveDirectory)));
    // The platform's ImageJ launcher (Debian's imagej package).
    keys.push_back(Text("", "IMAGEJPATH", "/usr/bin/imagej", FIELD(ImageJPath)));
    keys.push_back(Bool("", "SAVEASMULTIPAGETIFF", true, FIELD(SaveAsMultipageTIFF)));
    keys.push_back(Bool("", "SAVEASIMAGEJHYPERSTACK", false, FIELD(SaveAsImageJHyperstack)));
    keys.push_back(Int("", "ZARRVERSION", 2, {2, 3}, false, FIELD(ZarrVersion)));
    keys.back().DefaultWhenOutside = true;
    keys.push_back(Int("", "ZARRSHARDSECTIONS", 32, {1, 4096}, false, FIELD(ZarrShardSections), "sections"));
    keys.back().DefaultWhenOutside = true;
    keys.push_back(Bool("", "AUTOADJUSTCONTRAST", false, FIELD(AutoAdjustContrast)));
    keys.push_back(Double("", "AUTOCONTRASTSATURATED", 0.35, {0, 50}, "%", FIELD(AutoContrastSaturatedPercent)));
    keys.back().DefaultWhenOutside = true;
    keys.push_back(Bool("", "SHOWSCALEBAR", true, FIELD(ShowScaleBar)));
}

void AddWindowKeys(std::vector<SettingKey>& keys)
{
    // A value no screen could hold gives the default: the window then opens
    // where a first start puts it.
    const Range position{-100000, 100000}, size{0, 100000};
    keys.push_back(Int("MAINWINDOW", "LEFT", 0, position, false, FIELD(MainWindow.Left), "pixels"));
    keys.push_back(Int("MAINWINDOW", "TOP", 0, position, false, FIELD(MainWindow.Top), "pixels"));
    keys.push_back(Int("MAINWINDOW", "WIDTH", 0, size, false, FIELD(MainWindow.Width), "pixels"));
    keys.push_back(Int("MAINWINDOW", "HEIGHT", 0, size, false, FIELD(MainWindow.Height), "pixels"));
    // Marks the four keys added just above, so the count must follow if a window key is added. The
    // iterators are taken after the last push_back, which could otherwise invalidate them.
    for (auto key = keys.end() - 4; key != keys.end(); ++key) key->DefaultWhenOutside = true;
}

// The edge that starts a scan; its terminal is checked against the board's
// own list when a scan starts (a board without it refuses, saying which it has).
void AddTriggerKeys(std::vector<SettingKey>& keys)
{
    keys.push_back(Text("TRIGGER", "TERMINAL", "", FIELD(Trigger.Terminal)));
    keys.push_back(Bool("TRIGGER", "FALLINGEDGE", false, FIELD(Trigger.FallingEdge)));
    keys.push_back(Bool("TRIGGER", "EACHFRAME", false, FIELD(Trigger.EachFrame)));
    keys.push_back(Bool("TRIGGER", "EACHTIMEPOINT", false, FIELD(Trigger.EachTimePoint)));
    keys.push_back(Double("TRIGGER", "TIMEOUT", 0, {0, 86400}, "s", FIELD(Trigger.TimeoutSeconds), true));
}

// The clocks given out in step with the mirrors, each on a line of the
// scanning board's port 0 (-1: not given out); whether the board has the line,
// and that no two clocks or a laser share one, is checked when a scan starts.
void AddClockKeys(std::vector<SettingKey>& keys)
{
    const Range portLine{-1, 31};
    keys.push_back(Int("CLOCKS", "FRAMELINE", -1, portLine, false, FIELD(Clocks.FrameLine)));
    keys.push_back(Int("CLOCKS", "LINELINE", -1, portLine, false, FIELD(Clocks.LineLine)));
    keys.push_back(Int("CLOCKS", "SECTIONLINE", -1, portLine, false, FIELD(Clocks.SectionLine)));
    keys.push_back(Int("CLOCKS", "SCANNINGLINE", -1, portLine, false, FIELD(Clocks.ScanningLine)));
    for (auto key = keys.end() - 4; key != keys.end(); ++key) key->DefaultWhenOutside = true;
    keys.push_back(Int("CLOCKS", "LINEKINDS", 0, {0, 2}, false, FIELD(Clocks.LineKinds)));
    keys.back().DefaultWhenOutside = true;
}

// The line of XT and XZ scans, in micrometres of the full field; a right end
// not beyond the left (the default) scans the current area's centre line.
void AddScanLineKeys(std::vector<SettingKey>& keys)
{
    const Range field{0, 10000};
    keys.push_back(Double("SCANLINE", "Y", 0, field, "um", FIELD(LineScanPath.Y)));
    keys.push_back(Double("SCANLINE", "LEFT", 0, field, "um", FIELD(LineScanPath.Left)));
    keys.push_back(Double("SCANLINE", "RIGHT", 0, field, "um", FIELD(LineScanPath.Right)));
    for (auto key = keys.end() - 3; key != keys.end(); ++key) key->DefaultWhenOutside = true;
}

// Auxiliary inputs: up to four lines of the scanning board's port 0 (-1: not
// used) sampled with the inputs; like the clocks, checked when a scan starts.
void AddAuxInputKeys(std::vector<SettingKey>& keys)
{
    for (int n = 0; n < AuxInputSettings::MaxLines; ++n) {
        keys.push_back(Int("AUXIN", Numbered("LINE", n), -1, {-1, 31}, false, FIELD(AuxInputs.Lines[n])));
        keys.back().DefaultWhenOutside = true;
    }
}

void AddRemoteKeys(std::vector<SettingKey>& keys)
{
    keys.push_back(Bool("REMOTE", "SERVE", false, FIELD(ServeRemoteApi)));
    keys.push_back(Int("REMOTE", "TCPPORT", 0, {0, 65535}, false, FIELD(RemoteApiTcpPort)));
}

void AddPlacesKeys(std::vector<SettingKey>& keys)
{
    keys.push_back(Text("PLACES", "POSITIONS", "[]", FIELD(Places.PositionsJson)));
    keys.push_back(Int("PLACES", "TILEROWS", 1, {1, 100}, true, FIELD(Places.TileRows)));
    keys.push_back(Int("PLACES", "TILECOLUMNS", 1, {1, 100}, true, FIELD(Places.TileColumns)));
    keys.push_back(Double("PLACES", "TILEOVERLAP", 10, {0, 90}, "%", FIELD(Places.TileOverlapPercent), true));
}

#undef FIELD

std::vector<SettingKey> BuildKeys()
{
    std::vector<SettingKey> keys;
    AddScanKeys(keys);
    AddZStackKeys(keys);
    AddLaserKeys(keys);
    AddPMTKeys(keys);
    AddZStageKeys(keys);
    AddXYStageKeys(keys);
    AddFileKeys(keys);
    AddWindowKeys(keys);
    AddRemoteKeys(keys);
    AddTriggerKeys(keys);
    AddClockKeys(keys);
    AddAuxInputKeys(keys);
    AddScannerKeys(keys);
    AddScanLineKeys(keys);
    AddPlacesKeys(keys);
    return keys;
}

// A whole number is held as a double too, so an Int key accepts 2.5 here; ChangeSetting tests for
// the fraction afterwards.
bool HasType(const SettingKey& key, const SettingValue& value)
{
    switch (key.Type) {
    case SettingType::Int:
    case SettingType::Double: return std::holds_alternative<double>(value);
    case SettingType::Bool: return std::holds_alternative<bool>(value);
    case SettingType::Text: return std::holds_alternative<std::string>(value);
    }
    return false;
}

} // namespace

// The table is built once and lives until the program ends, so pointers from FindSettingKey stay
// valid between calls.
const std::vector<SettingKey>& ScanSettingKeys()
{
    static const std::vector<SettingKey> keys = BuildKeys();
    return keys;
}

// Names must match exactly, case included, and elements outside a group are found with an empty
// group. The result is null for an unknown name.
const SettingKey* FindSettingKey(std::string_view group, std::string_view element)
{
    for (const SettingKey& key : ScanSettingKeys()) {
        if (key.Group == group && key.Element == element) return &key;
    }
    return nullptr;
}

// Works whatever the key's clamp flag says, and hands a bool or a text back unchanged. For
// NUMZSECTIONS a 0 becomes 1 and 30000 becomes 20000.
SettingValue ClampToLimits(const SettingKey& key, const SettingValue& value)
{
    if (!std::holds_alternative<double>(value)) return value;
    const double number = std::get<double>(value);
    return number < key.Min ? key.Min : number > key.Max ? key.Max : number;
}

std::string SettingNumberText(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string SettingLimitsText(const SettingKey& key)
{
    return SettingNumberText(key.Min) + " to " + SettingNumberText(key.Max) + (key.Unit.empty() ? "" : " " + key.Unit);
}

bool ChangeSetting(ScanSettings& settings, const SettingKey& key, const SettingValue& value, std::string& error)
{
    if (!HasType(key, value)) {
        error = key.Element + ": a value of the wrong type";
        return false;
    }
    if (std::holds_alternative<double>(value)) {
        const double number = std::get<double>(value);
        if (!std::isfinite(number) || number < key.Min || number > key.Max) {
            error = key.Element + ": " + SettingNumberText(number) + " is outside " + SettingLimitsText(key);
            return false;
        }
        if (key.Type == SettingType::Int && number != std::floor(number)) {
            error = key.Element + ": a whole number is needed";
            return false;
        }
    }
    key.Set(settings, value);
    return true;
}

bool SettingRangesHold(const ScanSettings& settings, std::string& error)
{
    for (const SettingKey& low : ScanSettingKeys()) {
        if (low.Below.empty()) continue;
        const SettingKey* high = FindSettingKey(low.Group, low.Below);
        const double from = std::get<double>(low.Get(settings)), to = std::get<double>(high->Get(settings));
        if (from < to) continue;
        error = low.Element + " (" + SettingNumberText(from) + ") must lie below " + high->Element + " (" +
                SettingNumberText(to) + ")";
        return false;
    }
    return true;
}

// Defaults go straight to Set, past the checks of ChangeSetting, so each entry's default must
// itself have the right type and lie within its limits. Every ENABLED default is false, so no PMT
// is on until NormalisePMTSelection runs.
ScanSettings DefaultScanSettings()
{
    ScanSettings settings;
    for (const SettingKey& key : ScanSettingKeys()) key.Set(settings, key.Default);
    return settings;
}

// Leaves at least one PMT enabled and none beyond the fitted ones. With NumPMTs 2 and only PMT[3]
// enabled, PMT[3] is switched off and PMT[0] on.
void NormalisePMTSelection(ScanSettings& settings)
{
    bool any = false;
    for (int n = 0; n < MaxChannels; ++n) {
        // The first PMT is always fitted.
        if (n > 0 && n >= settings.NumPMTs) settings.PMT[n].Enabled = false;
        // Counted after the line above has cleared an unfitted channel, so such a channel cannot
        // keep the first one from being switched on.
        any = any || settings.PMT[n].Enabled;
    }
    if (!any) settings.PMT[0].Enabled = true;
}
