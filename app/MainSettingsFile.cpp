// The settings file: which of the program's settings it keeps, in what order
// they are written, and the order in which loading applies them (through the
// same setters and edit controls the user would use, so their limits and
// side effects hold). The element helpers and the safe writer live in files/.
#include <QCheckBox>
#include <QComboBox>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QtDebug>

#include <algorithm>

#include "app/MainUnit.h"
#include "app/SettingsUnit.h"
#include "core/Rounding.h"
#include "devices/LaserUnit.h"
#include "devices/ZStageUnit.h"
#include "files/SettingsXml.h"
#include "ui/LogUnit.h"
#include "ui/UserPrompts.h"
#include "ui/ValidatedEdit.h"

namespace {

// Converts the main form's settings to an XML tree and back. Saving builds the complete document
// in memory before handing it to the writer; loading parses the complete file before it applies
// the first value. The reading calls pass the setting's present value as the fallback, so an
// element that is absent leaves the setting in place, and files with fewer elements still load.
// Writers and readers must use the same element names, but their order differs: PMT settings are
// applied before the laser's, though written after them.
constexpr int NumPalettes = 5;

QString Text(const std::string& value) { return QString::fromStdString(value); }

// Builds the per-channel and per-laser names, counted from 0: "VOLTS" and 2 give VOLTS2.
QString Numbered(const char* name, int n) { return QString::asprintf("%s%d", name, n); }

// The laser module's settings: the serial port, then (added later, so older
// files load without them) the type, whether the port is left closed, each
// laser's name, lines and full-scale voltage, and the shutter time.
void WriteLaserElements(const TLaser& laser, bool comPortNone, QDomElement& group)
{
    // The unsigned port number goes through int here and is cast back to unsigned when read.
    AddElementInt(group, "COMPORT", static_cast<int>(laser.ControlPort()));
    AddElementInt(group, "LASERTYPE", laser.LaserType());
    // Kept apart from COMPORT because that element holds a number whether or not the port is left
    // closed.
    AddElementBool(group, "NOCOMPORT", comPortNone);
    // One loop per setting keeps elements of the same kind together in the file. The reader can
    // use a single loop because it asks for each element by name.
    for (int i = 0; i < TLaser::MaxLasers; ++i) AddElementText(group, Numbered("NAME", i), Text(laser.LaserName(i)));
    for (int i = 0; i < TLaser::MaxLasers; ++i) AddElementInt(group, Numbered("ACTIVECONTROL", i), laser.ActiveControlPort(i));
    for (int i = 0; i < TLaser::MaxLasers; ++i) AddElementInt(group, Numbered("INTENSITYCONTROL", i), laser.IntensityControlPort(i));
    for (int i = 0; i < TLaser::MaxLasers; ++i) AddElementDouble(group, Numbered("VMAXINTENSITY", i), laser.VMaxIntensity(i));
    AddElementDouble(group, "SHUTTERCHANGETIME", laser.ShutterChangeTime());
}

void ReadLaserElements(TLaser& laser, bool& comPortNone, const QDomNode& group)
{
    // Names, voltages and control ports are set before the connection is applied below, so the
    // laser already has its line assignments when the port and type take effect.
    for (int i = 0; i < TLaser::MaxLasers; ++i) {
        laser.SetLaserName(i, GetElementText(group, Numbered("NAME", i), Text(laser.LaserName(i))).toStdString());
        laser.SetVMaxIntensity(i, GetElementDouble(group, Numbered("VMAXINTENSITY", i), laser.VMaxIntensity(i)));
        laser.SetActiveControlPort(i, GetElementInt(group, Numbered("ACTIVECONTROL", i), laser.ActiveControlPort(i)));
        laser.SetIntensityControlPort(i, GetElementInt(group, Numbered("INTENSITYCONTROL", i), laser.IntensityControlPort(i)));
    }
    laser.SetShutterChangeTime(GetElementDouble(group, "SHUTTERCHANGETIME", laser.ShutterChangeTime()));
    // The port and the type last, so a serial port opens once, on the right number.
    const auto port = static_cast<std::uint32_t>(GetElementInt(group, "COMPORT", static_cast<int>(laser.ControlPort())));
    // The fallback is the form's present flag, so a file without this element keeps the current
    // choice.
    const bool noPort = GetElementBool(group, "NOCOMPORT", comPortNone);
    const int type = GetElementInt(group, "LASERTYPE", laser.LaserType());
    // An empty optional stands for "leave the port closed"; the number read above is then not
    // passed on.
    ApplyLaserConnection(laser, comPortNone, type, noPort ? std::nullopt : std::optional<std::uint32_t>(port));
}

// ---- Writing, in the order of the file ----

void WriteScanElements(TMainFrm& main, QDomElement& root)
{
    AddElementInt(root, "FASTFRAMEWIDTH", main.FastFrameWidth);
    AddElementInt(root, "FASTFRAMEHEIGHT", main.FastFrameHeight);
    AddElementInt(root, "HRFRAMEWIDTH", main.HRFrameWidth);
    // The edit holds a floating-point value, but the file keeps whole lines, so the value is
    // rounded rather than cut off.
    AddElementInt(root, "LINESCANFRAMEHEIGHT", RoundHalfEven(main.edLineScanFrameHeight->GetValue()));
    AddElementInt(root, "PALETTE", main.cbPalette->currentIndex());
    AddElementBool(root, "BIDIRECTIONALSCAN", main.BidirectionalScan);
    AddElementBool(root, "CORRECTSINEWAVEDISTORTION", main.CorrectSineWaveDistortion);
    AddElementBool(root, "REPEATSCANS", main.ckRepeat->isChecked());
    AddElementBool(root, "INVERTPMTSIGNAL", main.InvertPMTSignal);
    AddElementInt(root, "NUMAVERAGES", main.NumAverages);
    AddElementDouble(root, "MAXSCANRATE", main.MaxScanRate);
    AddElementDouble(root, "MINPIXELDWELLTIME", main.MinPixelDwellTime);
    // Written twice: files of earlier versions carry it at both places.
    AddElementInt(root, "NUMAVERAGES", main.NumAverages);
    AddElementInt(root, "BLACKLEVEL", main.BlackLevel);
    AddElementDouble(root, "XVOLTSPERMICRON", main.XVoltsPerMicron);
    AddElementDouble(root, "YVOLTSPERMICRON", main.YVoltsPerMicron);
    AddElementDouble(root, "PHASESHIFT", main.PhaseShift);
    AddElementDouble(root, "LASERINTENSITY", main.LaserIntensity);
    AddElementDouble(root, "FULLFIELDWIDTHMICRONS", main.FullFieldWidthMicrons);
    AddElementDouble(root, "FIELDEDGE", main.FieldEdge);
}

void WriteZStackGroup(TMainFrm& main, QDomDocument& document, QDomElement& root)
{
    // A QDomElement is a handle to a shared node, so elements added after appendChild still end up
    // in the document. The other groups rely on this too.
    QDomElement group = document.createElement("ZSTACK");
    root.appendChild(group);
    AddElementInt(group, "NUMZSECTIONS", RoundHalfEven(main.edNumZSections->GetValue()));
    // Only the spacing in pixels is stored. The spacing in microns depends on the scan area and is
    // derived from this one.
    AddElementInt(group, "NUMPIXELSPERZSTEP", RoundHalfEven(main.edNumPixelsPerZStep->GetValue()));
}

void WritePMTGroup(TMainFrm& main, QDomDocument& document, QDomElement& root)
{
    // This count sits on the root, not inside the PMT group, and the reader looks for it there;
    // moving it would make saved counts fall back to the present value.
    AddElementInt(root, "NUMPMTS", main.NumPMTs);
    QDomElement group = document.createElement("PMT");
    root.appendChild(group);
    // All MaxChannels channels are written whatever NumPMTs says, so the settings of channels
    // beyond that count survive a save and load.
    for (int n = 0; n < MaxChannels; ++n) AddElementBool(group, Numbered("ENABLED", n), main.ckEnablePMT[n]->isChecked());
    for (int n = 0; n < MaxChannels; ++n) AddElementInt(group, Numbered("GAININDEX", n), main.cbPMTGain[n]->currentIndex());
    for (int n = 0; n < MaxChannels; ++n) AddElementDouble(group, Numbered("VOLTS", n), main.edPMTVolts[n]->GetValue());
    for (int n = 0; n < MaxChannels; ++n) AddElementInt(group, Numbered("CONTROL", n), main.PMTControls[n]);
    AddElementDouble(group, "MAXVOLTS", main.PMTMaxVolts);
}

void WriteZStageGroup(const TZStage& stage, QDomDocument& document, QDomElement& root)
{
    // The type, enabled state, port and baud rate come from the stage's accessors, the scale
    // factor and step time from plain fields; reading follows the same split.
    QDomElement group = document.createElement("ZSTAGE");
    root.appendChild(group);
    AddElementInt(group, "STAGETYPE", stage.StageType());
    AddElementBool(group, "ENABLED", stage.Enabled());
    AddElementInt(group, "CONTROLPORT", static_cast<int>(stage.ControlPort()));
    AddElementInt(group, "BAUDRATE", static_cast<int>(stage.BaudRate()));
    AddElementDouble(group, "ZSCALEFACTOR", stage.ZScaleFactor);
    AddElementDouble(group, "ZSTEPTIME", stage.ZStepTime);
}

void WriteFileElements(TMainFrm& main, QDomElement& root)
{
    // QString::fromStdString reads the bytes as UTF-8 and toStdString writes UTF-8, so paths with
    // accented letters come back unchanged.
    AddElementText(root, "SAVEDIRECTORY", Text(main.SaveDirectory));
    AddElementText(root, "IMAGEJPATH", Text(main.ImageJPath));
    AddElementBool(root, "SAVEASMULTIPAGETIFF", main.SaveAsMultipageTIFF);
}

QDomDocument SettingsDocument(TMainFrm& main)
{
    QDomDocument document;
    QDomElement root = document.createElement("KESTRAVASETTINGS");
    document.appendChild(root);
    // The calls from here on fix the order of the elements in the file. Loading looks them up by
    // name and does not depend on it.
    WriteScanElements(main, root);
    WriteZStackGroup(main, document, root);
    QDomElement laser = document.createElement("LASER");
    root.appendChild(laser);
    WriteLaserElements(*main.Laser, main.LaserComPortNone, laser);
    WritePMTGroup(main, document, root);
    WriteZStageGroup(*main.ZStage, document, root);
    WriteFileElements(main, root);
    return document;
}

// ---- Reading, in the order the settings are applied ----

void ApplyPalette(TMainFrm& main, int index)
{
    // An index the list does not hold would leave no palette chosen: grey then.
    if (index < 0 || index >= std::min(NumPalettes, main.cbPalette->count())) index = 0;
    // Qt reports an index change only when the index differs. Blocking the signal and calling the
    // handler directly makes it run exactly once, even if the file names the palette already
    // selected.
    main.cbPalette->blockSignals(true);
    main.cbPalette->setCurrentIndex(index);
    main.cbPalette->blockSignals(false);
    main.cbPaletteChange();
}

void ReadScanElements(TMainFrm& main, const QDomElement& root)
{
    // Frame sizes are stored straight in the fields. Pixel sizes and the waveform are not
    // recomputed here; StartNewScan derives them from these values at the next scan command.
    main.FastFrameWidth = GetElementInt(root, "FASTFRAMEWIDTH", main.FastFrameWidth);
    main.FastFrameHeight = GetElementInt(root, "FASTFRAMEHEIGHT", main.FastFrameHeight);
    main.HRFrameWidth = GetElementInt(root, "HRFRAMEWIDTH", main.HRFrameWidth);
    // The edit is set even when the element is absent, in which case it receives its own value
    // rounded to a whole number.
    main.edLineScanFrameHeight->SetValue(
        static_cast<float>(GetElementInt(root, "LINESCANFRAMEHEIGHT", RoundHalfEven(main.edLineScanFrameHeight->GetValue()))));
    ApplyPalette(main, GetElementInt(root, "PALETTE", main.cbPalette->currentIndex()));
    main.BidirectionalScan = GetElementBool(root, "BIDIRECTIONALSCAN", main.BidirectionalScan);
    main.CorrectSineWaveDistortion = GetElementBool(root, "CORRECTSINEWAVEDISTORTION", main.CorrectSineWaveDistortion);
    main.ckRepeat->setChecked(GetElementBool(root, "REPEATSCANS", main.ckRepeat->isChecked()));
    main.InvertPMTSignal = GetElementBool(root, "INVERTPMTSIGNAL", main.InvertPMTSignal);
    main.NumAverages = GetElementInt(root, "NUMAVERAGES", main.NumAverages);
    main.MaxScanRate = GetElementDouble(root, "MAXSCANRATE", main.MaxScanRate);
    main.MinPixelDwellTime = GetElementDouble(root, "MINPIXELDWELLTIME", main.MinPixelDwellTime);
    // Mirrors the double entry in the file. It asks for the same name and falls back on the value
    // just read, so it repeats the first result.
    main.NumAverages = GetElementInt(root, "NUMAVERAGES", main.NumAverages);
    main.BlackLevel = GetElementInt(root, "BLACKLEVEL", main.BlackLevel);
    main.XVoltsPerMicron = GetElementDouble(root, "XVOLTSPERMICRON", main.XVoltsPerMicron);
    main.YVoltsPerMicron = GetElementDouble(root, "YVOLTSPERMICRON", main.YVoltsPerMicron);
    main.PhaseShift = GetElementDouble(root, "PHASESHIFT", main.PhaseShift);
    main.LaserIntensity = GetElementDouble(root, "LASERINTENSITY", main.LaserIntensity);
    main.FullFieldWidthMicrons = GetElementDouble(root, "FULLFIELDWIDTHMICRONS", main.FullFieldWidthMicrons);
    main.FieldEdge = GetElementDouble(root, "FIELDEDGE", main.FieldEdge);
}

void ReadIntoEdit(const QDomNode& group, const QString& name, TValidatedEdit* edit)
{
    // The edit supplies the fallback and receives the result, so a missing element writes its own
    // value back.
    edit->SetValue(static_cast<float>(GetElementDouble(group, name, edit->GetValue())));
}

void ReadZStackGroup(TMainFrm& main, const QDomNode& group)
{
    // Section count and pixel spacing are whole numbers in the file and are read as such, then
    // turned into float for the edits.
    main.edNumZSections->SetValue(
        static_cast<float>(GetElementInt(group, "NUMZSECTIONS", RoundHalfEven(main.edNumZSections->GetValue()))));
    main.edNumPixelsPerZStep->SetValue(
        static_cast<float>(GetElementInt(group, "NUMPIXELSPERZSTEP", RoundHalfEven(main.edNumPixelsPerZStep->GetValue()))));
}

void ReadPMTGroup(TMainFrm& main, const QDomNode& group)
{
    for (int n = 0; n < MaxChannels; ++n) {
        // Each change runs the boxes' click handler, as a user's click would.
        main.ckEnablePMT[n]->setChecked(GetElementBool(group, Numbered("ENABLED", n), main.ckEnablePMT[n]->isChecked()));
    }
    for (int n = 0; n < MaxChannels; ++n) {
        QComboBox* gains = main.cbPMTGain[n];
        const int index = GetElementInt(group, Numbered("GAININDEX", n), gains->currentIndex());
        // Keeps the index inside the list: with 4 gains, 7 becomes 3 and -1 becomes 0. The inner
        // max covers an empty list, where count - 1 would be -1 and std::clamp would get an upper
        // bound below its lower one.
        gains->setCurrentIndex(std::clamp(index, 0, std::max(gains->count() - 1, 0)));
    }
    // Goes through the edits, unlike the control numbers and the maximum below, which are set
    // directly.
    for (int n = 0; n < MaxChannels; ++n) ReadIntoEdit(group, Numbered("VOLTS", n), main.edPMTVolts[n]);
    for (int n = 0; n < MaxChannels; ++n) {
        main.PMTControls[n] = GetElementInt(group, Numbered("CONTROL", n), main.PMTControls[n]);
    }
    main.PMTMaxVolts = GetElementDouble(group, "MAXVOLTS", main.PMTMaxVolts);
}

void ReadZStageGroup(TZStage& stage, const QDomNode& group)
{
    // These four go through setters, which may act on the stage as well as store the value, so
    // their order is part of the behaviour. The last two are plain fields.
    stage.SetStageType(GetElementInt(group, "STAGETYPE", stage.StageType()));
    stage.SetEnabled(GetElementBool(group, "ENABLED", stage.Enabled()));
    stage.SetControlPort(static_cast<std::uint32_t>(GetElementInt(group, "CONTROLPORT", static_cast<int>(stage.ControlPort()))));
    stage.SetBaudRate(static_cast<std::uint32_t>(GetElementInt(group, "BAUDRATE", static_cast<int>(stage.BaudRate()))));
    stage.ZScaleFactor = GetElementDouble(group, "ZSCALEFACTOR", stage.ZScaleFactor);
    stage.ZStepTime = GetElementDouble(group, "ZSTEPTIME", stage.ZStepTime);
}

// Every group element of the name is applied, in document order, so the last
// one stands.
template <typename Apply>
void ForEachGroup(const QDomElement& root, const char* name, Apply apply)
{
    // Without a matching group nothing is called and the settings stand. With two groups, an
    // element found only in the first keeps its effect, because the second falls back on the value
    // already applied.
    for (const QDomNode& group : ChildNodesNamed(root, name)) apply(group);
}

void ReadFileElements(TMainFrm& main, const QDomElement& root)
{
    main.SaveDirectory = GetElementText(root, "SAVEDIRECTORY", Text(main.SaveDirectory)).toStdString();
    main.ImageJPath = GetElementText(root, "IMAGEJPATH", Text(main.ImageJPath)).toStdString();
    main.SaveAsMultipageTIFF = GetElementBool(root, "SAVEASMULTIPAGETIFF", main.SaveAsMultipageTIFF);
}

void ApplySettingsDocument(TMainFrm& main, const QDomElement& root)
{
    // The root's name is not examined: a renamed root reads the same.
    ReadScanElements(main, root);
    // Groups are handled separately from the root's own elements because names such as ENABLED and
    // CONTROLPORT have meaning only within their group.
    ForEachGroup(root, "ZSTACK", [&](const QDomNode& group) { ReadZStackGroup(main, group); });
    // Read from the root, where WritePMTGroup puts it, before the channels themselves.
    main.NumPMTs = GetElementInt(root, "NUMPMTS", main.NumPMTs);
    ForEachGroup(root, "PMT", [&](const QDomNode& group) { ReadPMTGroup(main, group); });
    ForEachGroup(root, "LASER",
                 [&](const QDomNode& group) { ReadLaserElements(*main.Laser, main.LaserComPortNone, group); });
    ForEachGroup(root, "ZSTAGE", [&](const QDomNode& group) { ReadZStageGroup(*main.ZStage, group); });
    ReadFileElements(main, root);
}

// A file that cannot be parsed would be replaced by the defaults at close;
// a copy beside it keeps what the user had.
QString KeepUnreadableCopy(const QString& fileName)
{
    const QString copy = fileName + ".unreadable";
    // QFile::copy refuses to overwrite, so an older copy has to go first or the new one would
    // fail. Only the latest unreadable file is kept.
    QFile::remove(copy);
    // An empty result means that the copy failed; the caller then leaves the note about it out of
    // the log line.
    return QFile::copy(fileName, copy) ? copy : QString();
}

} // namespace

void TMainFrm::WriteToLog(const QString& text)
{
    // The log window may not exist yet when settings are loaded, so the text then goes to Qt's
    // warning output, without the quotes Qt would put around it.
    if (LogFrm != nullptr) LogFrm->AddLine(text);
    else qWarning().noquote() << text;
}

bool TMainFrm::SaveSettingsToXMLFile(const std::string& FileName)
{
    // An empty name means there is nowhere to save, which counts as success and shows no message.
    if (FileName.empty()) return true;
    QString reason;
    // The writer receives a finished document, so the form's values are all collected before it
    // starts.
    if (SaveXmlDocument(SettingsDocument(*this), Text(FileName), reason)) return true;
    // Closing goes on: the previous file is still whole, and the user is told.
    const QString message = "Settings not saved: " + reason;
    WriteToLog(message);
    Prompts().ShowMessage(message);
    return false;
}

bool TMainFrm::LoadSettingsFromXMLFile(const std::string& FileName)
{
    const QString fileName = Text(FileName);
    // A missing file, as on a first run, is not an error: the values already in place stay and
    // true is returned.
    if (!QFile::exists(fileName)) return true;
    QDomDocument document;
    QString reason;
    // Parsing comes before any setting is touched, so an unreadable file cannot leave half of its
    // values applied. The failure is only logged, with no message box, and false tells the caller.
    if (!LoadXmlDocument(fileName, document, reason)) {
        const QString copy = KeepUnreadableCopy(fileName);
        WriteToLog("Settings not loaded, defaults in use: " + reason +
                   (copy.isEmpty() ? QString() : " (a copy is kept as " + copy + ")"));
        return false;
    }
    ApplySettingsDocument(*this, document.documentElement());
    return true;
}
