/*
 * Turns the settings held by the main window, its Settings record, the laser and the Z stage into
 * one ordered list of text lines, and can also load those same places with known values. Each
 * value is read from the object that holds it, so some come from edit fields and check boxes and
 * others from Settings or a device. A test can load the values, take a list, and compare it with a
 * list taken from another state.
 */
#include "tests/app_settings/SettingsSnapshot.h"

#include <QCheckBox>
#include <QComboBox>

#include "gui/MainUnit.h"
#include "core/PhaseShiftTable.h"
#include "daq/LabIOUnit.h"
#include "devices/LaserUnit.h"
#include "devices/ZStageUnit.h"
#include "gui/ValidatedEdit.h"

namespace {

// Exact: a value that comes back rounded is a fault.
QString Exact(double value) { return QString::asprintf("%.17g", value); }

// Collects the lines through chained calls. Integers, flags and plain enum values convert to
// double and take the numeric overload, so true is written as 1; text takes the other one.
class Lines {
public:
    // Seventeen significant digits tell any two different doubles apart: 0.1 is written as
    // 0.10000000000000001, and a neighbouring value gives another string.
    Lines& operator()(const QString& name, double value) { return Add(name, Exact(value)); }
    Lines& operator()(const QString& name, const std::string& value)
    {
        // fromStdString decodes UTF-8, so non-ASCII names and folders must arrive in that encoding
        // to compare as the same text.
        return Add(name, QString::fromStdString(value));
    }
    QStringList lines;

private:
    Lines& Add(const QString& name, const QString& value)
    {
        lines << name + "=" + value;
        return *this;
    }
};

// Numbers a setting by its index: N("Volts", 2) gives "Volts2".
QString N(const char* name, int n) { return QString::asprintf("%s%d", name, n); }

} // namespace

QStringList SettingsSnapshot(TMainFrm& main)
{
    Lines s;
    s("FastFrameWidth", main.Settings.FastFrameWidth)("FastFrameHeight", main.Settings.FastFrameHeight)(
        "HRFrameWidth", main.Settings.HRFrameWidth);
    // Combo boxes are recorded by index, not by their text, so a change of wording leaves the
    // snapshot alone but a reordering does not.
    s("LineScanFrameHeight", main.edLineScanFrameHeight->GetValue())("Palette", main.cbPalette->currentIndex());
    s("PaletteType", main.PaletteType)("Bidirectional", main.Settings.BidirectionalScan);
    s("CorrectSine", main.Settings.CorrectSineWaveDistortion)("Repeat", main.ckRepeat->isChecked());
    s("Invert", main.Settings.InvertPMTSignal)("NumAverages", main.Settings.NumAverages)("MaxScanRate",
                                                                                         main.Settings.MaxScanRate);
    s("MinPixelDwellTime", main.Settings.MinPixelDwellTime)("BlackLevel", main.Settings.BlackLevel);
    s("XVoltsPerMicron", main.Settings.XVoltsPerMicron)("YVoltsPerMicron", main.Settings.YVoltsPerMicron)(
        "PhaseShift", main.Settings.PhaseShift);
    s("PhaseShiftsByLineTime", main.Settings.PhaseShiftsByLineTime)("AutoAlign", main.ckAutoAlign->isChecked());
    s("LaserIntensity", main.Settings.LaserIntensity)("FullFieldWidthMicrons", main.Settings.FullFieldWidthMicrons);
    s("FieldEdge", main.Settings.FieldEdge)("NumZSections", main.edNumZSections->GetValue());
    // The section spacing is kept in micrometres; its pixel field only shows
    // it in pixels of the area on show.
    s("MicronsPerZStep", main.edMicronsPerZStep->GetValue())("NumPMTs", main.Settings.NumPMTs);
    // Runs over MaxChannels rather than NumPMTs, so a value lost from a channel beyond the current
    // count still shows.
    for (int n = 0; n < MaxChannels; ++n) {
        s(N("Enabled", n), main.ckEnablePMT[n]->isChecked())(N("GainIndex", n), main.cbPMTGain[n]->currentIndex());
        s(N("Volts", n), main.edPMTVolts[n]->GetValue())(N("Control", n), main.Settings.PMT[n].Control);
    }
    s("PMTMaxVolts", main.Settings.PMTMaxVolts);
    s("LaserType", main.Laser->LaserType())("LaserComPort", main.Laser->ControlPort())("LaserNoPort",
                                                                                       main.LaserComPortNone);
    for (int i = 0; i < TLaser::MaxLasers; ++i) {
        s(N("LaserName", i), main.Laser->LaserName(i))(N("ActiveControl", i), main.Laser->ActiveControlPort(i));
        s(N("IntensityControl", i), main.Laser->IntensityControlPort(i))(N("VMax", i), main.Laser->VMaxIntensity(i));
    }
    s("ShutterChangeTime", main.Laser->ShutterChangeTime());
    s("StageType", main.ZStage->StageType())("StageEnabled", main.ZStage->Enabled())("StagePort",
                                                                                     main.ZStage->ControlPort());
    s("BaudRate", main.ZStage->BaudRate())("ZScaleFactor", main.ZStage->ZScaleFactor)("ZStepTime",
                                                                                      main.ZStage->ZStepTime);
    s("SaveDirectory", main.Settings.SaveDirectory)("ImageJPath", main.Settings.ImageJPath)(
        "MultipageTIFF", main.Settings.SaveAsMultipageTIFF);
    return s.lines;
}

// Writes to the same Settings fields, widgets and devices that SettingsSnapshot reads, so keep the
// two in step when a setting is added.
void SetEveryKeptSetting(TMainFrm& main)
{
    main.Settings.FastFrameWidth = 320;
    main.Settings.FastFrameHeight = 64;
    main.Settings.HRFrameWidth = 1536;
    main.edLineScanFrameHeight->SetValue(777);
    main.cbPalette->setCurrentIndex(3);
    main.Settings.BidirectionalScan = false;
    main.Settings.CorrectSineWaveDistortion = false;
    main.ckRepeat->setChecked(true);
    main.Settings.InvertPMTSignal = false;
    main.Settings.NumAverages = 7;
    // More digits than default stream formatting keeps: cut to six significant digits this would
    // be 123.457, and the snapshot line would differ.
    main.Settings.MaxScanRate = 123.456789;
    main.Settings.MinPixelDwellTime = 1.25e-6;
    main.Settings.BlackLevel = -42;
    main.Settings.XVoltsPerMicron = 0.0012345678;
    main.Settings.YVoltsPerMicron = 0.0023456789;
    main.Settings.PhaseShift = -3.5e-5;
    // Two pairs, so the table is tested with more than a single entry.
    main.Settings.PhaseShiftsByLineTime = FormatPhaseShiftTable({{0.001, -4.75e-5}, {0.004, -5.125e-5}});
    main.ckAutoAlign->setChecked(true);
    main.Settings.LaserIntensity = 0.375;
    main.Settings.FullFieldWidthMicrons = 1234.5;
    main.Settings.FieldEdge = 0.125;
    main.edNumZSections->SetValue(33);
    main.ShowZSpacing(-2.5);
    // The count is changed before UpdatePMTSettings runs, and the channel values are filled in
    // after it, so nothing it does to those controls can replace them.
    main.Settings.NumPMTs = 3;
    main.UpdatePMTSettings();
    main.ckEnablePMT[2]->setChecked(true); // before PMT0 goes off, or PMT0 is the one left on
    main.ckEnablePMT[0]->setChecked(false);
    // Gives each channel its own values, so swapped channels show: channel 0 gets gain index 1,
    // 10.5 and control 3, channel 1 gets 2, 11.5 and 2. The halves are exact in float, so widening
    // to double adds no digits.
    for (int n = 0; n < MaxChannels; ++n) {
        main.cbPMTGain[n]->setCurrentIndex(n + 1);
        main.edPMTVolts[n]->SetValue(10.5f + n);
        main.Settings.PMT[n].Control = 3 - n;
    }
    main.Settings.PMTMaxVolts = 4.5;

    // The code below needs at least two entries in lines, because size() - 1 is a divisor, and at
    // least four in outputs.
    TPortList lines, outputs;
    main.LabIO->GetPOPorts(lines);
    main.LabIO->GetAOPorts(outputs);
    main.Laser->SetLaserType(TLaser::ltExternal);
    main.Laser->SetControlPort(4);
    for (int i = 0; i < TLaser::MaxLasers; ++i) {
        main.Laser->SetLaserName(i, i == 1 ? "Grün 561 nm" : "Laser " + std::to_string(i * 10));
        // Skips entry 0 and wraps round the rest: with five lines, lasers 0 to 4 get entries 1, 2,
        // 3, 4 and 1.
        main.Laser->SetActiveControlPort(i, lines[1 + i % (lines.size() - 1)].Value);
        // Lasers 0 and 1 share an output and later ones get NoLine, so both an assigned and an
        // unassigned control are covered.
        main.Laser->SetIntensityControlPort(i, i < 2 ? outputs[3].Value : TLaser::NoLine);
        main.Laser->SetVMaxIntensity(i, 1.5 + i);
    }
    main.Laser->SetShutterChangeTime(0.0125);

    main.ZStage->SetStageType(TZStage::stPiezo);
    main.ZStage->SetEnabled(true);
    // Differs from the laser's port 4, so a mix-up of the two ports would show.
    main.ZStage->SetControlPort(3);
    main.ZStage->SetBaudRate(19200);
    main.ZStage->ZScaleFactor = 0.0075;
    main.ZStage->ZStepTime = 0.045;

    main.Settings.SaveDirectory = "/data/Überblick/显微镜 images";
    main.Settings.ImageJPath = "/opt/Fidschi/ImageJ-linux64";
    main.Settings.SaveAsMultipageTIFF = false;
}
