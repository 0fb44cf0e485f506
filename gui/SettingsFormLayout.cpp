// Builds the scan settings dialog's pages. Every control carries its
// field name as objectName; limits, units and display scales are those the
// values are kept in (seconds shown as ms, fractions shown as %).
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/SettingsUnit.h"
#include "gui/SettingBindings.h"
#include "gui/EditLimitMarks.h"
#include "gui/NamedWidget.h"
#include "gui/SettingsRows.h"
#include "gui/ValidatedEdit.h"

namespace {

// Every edit takes its limits from the key table when it is bound (see
// BindScanSettings), so the dialog refuses what the file would.
struct EditSpec {
    QString units;
    QString format;
    // The kept value times this gives the number shown: 0.05 with a scale of 100 reads 5.
    float scale = 1.0f;
    // Given in the kept unit, not the shown one, so a time in ms is written here in seconds.
    float value = 0.0f;
    QString hint = {};
};

// The value is set last, once the format, units and scale it is shown with are in place.
TValidatedEdit* NumberEdit(const QString& name, const EditSpec& spec)
{
    auto* edit = Named<TValidatedEdit>(name);
    edit->SetNumberFormat(spec.format);
    edit->SetUnits(spec.units);
    edit->SetScale(spec.scale);
    edit->SetValue(spec.value);
    if (!spec.hint.isEmpty()) edit->setToolTip(spec.hint);
    return edit;
}

// Check boxes of this dialog carry their caption on the left.
QCheckBox* CheckBox(const QString& name, const QString& caption, bool checked)
{
    auto* box = Named<QCheckBox>(name, caption);
    box->setLayoutDirection(Qt::RightToLeft);
    box->setChecked(checked);
    return box;
}

// Makes both object names and key names: "VMAXINTENSITY" with 2 gives "VMAXINTENSITY2", so the
// numbers count from 0 as the arrays do.
QString Numbered(const char* name, int n) { return QString::asprintf("%s%d", name, n); }

} // namespace

// Runs once, from the constructor. The pages come first because they create the controls that the
// connections and BindScanSettings use. Lists that depend on the devices stay empty here and are
// filled each time the dialog is shown.
void TSettingsFrm::CreateControls()
{
    setObjectName("SettingsFrm");
    setWindowTitle(" Scan Settings ");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize); // a fixed dialog border
    Page = Named<QTabWidget>("Page");
    // The pages are made without a parent; the tab widget takes them over, and the layout below
    // puts the tab widget into the dialog.
    Page->addTab(CreateScanningPage(), "Scanning");
    Page->addTab(CreatePMTPage(), "PM Tubes");
    Page->addTab(CreateLaserPage(), "Lasers ");
    Page->addTab(CreateZStagePage(), "XYZ Stage Control");
    Page->addTab(CreateXYStagePage(), "XY Stage");
    Page->addTab(CreateMiscellaneousPage(), "Miscellaneous");
    Page->addTab(CreateTriggersPage(), "Triggers and clocks");
    layout->addWidget(Page);
    auto* buttons = new QHBoxLayout;
    bOK = Named<QPushButton>("bOK", "OK");
    bOK->setDefault(true);
    bCancel = Named<QPushButton>("bCancel", "Cancel");
    buttons->addStretch(1);
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);
    layout->addLayout(buttons);
    connect(bOK, &QPushButton::clicked, this, &TSettingsFrm::bOKClick);
    connect(bCancel, &QPushButton::clicked, this, &TSettingsFrm::bCancelClick);
    // The signal also comes when code changes the index, so filling the list can run the slot too,
    // unless signals are blocked.
    connect(cbZStageType, &QComboBox::currentIndexChanged, this, &TSettingsFrm::cbZStageTypeChange);
    // Has to follow the adding of Page to the layout: the search for edits at its end finds only
    // what already belongs to the dialog.
    BindScanSettings();
}

// Ties each plain setting to its control. FormShow then fills the bound controls through
// bindings_.Show, and bOKClick reads them back through bindings_.Apply, so a new plain setting
// needs only its control and a line here. A key name missing from the table throws, and the dialog
// is not built.
void TSettingsFrm::BindScanSettings()
{
    bindings_.Bind(edHRFrameWidth, "", "HRFRAMEWIDTH");
    bindings_.Bind(edFastFrameWidth, "", "FASTFRAMEWIDTH");
    bindings_.Bind(edFastFrameHeight, "", "FASTFRAMEHEIGHT");
    bindings_.Bind(ckBidirectionalScan, "", "BIDIRECTIONALSCAN");
    bindings_.Bind(ckCorrectSineWaveDistortion, "", "CORRECTSINEWAVEDISTORTION");
    bindings_.Bind(edPhaseShift, "", "PHASESHIFT");
    bindings_.Bind(edXVoltsPerMicron, "", "XVOLTSPERMICRON");
    bindings_.Bind(edYVoltsPerMicron, "", "YVOLTSPERMICRON");
    bindings_.Bind(edMaxScanRate, "", "MAXSCANRATE");
    bindings_.Bind(edMinPixelDwellTime, "", "MINPIXELDWELLTIME");
    bindings_.Bind(edNumPMTs, "", "NUMPMTS");
    bindings_.Bind(edPMTMaxVolts, "PMT", "MAXVOLTS");
    bindings_.Bind(ckInvertPMTsignal, "", "INVERTPMTSIGNAL");
    bindings_.Bind(edBlackLevel, "", "BLACKLEVEL");
    bindings_.Bind(ckSaveAsMultipageTIFF, "", "SAVEASMULTIPAGETIFF");
    bindings_.Bind(edStageLowestZ, "ZSTAGE", "LOWESTZ");
    bindings_.Bind(edStageHighestZ, "ZSTAGE", "HIGHESTZ");
    bindings_.Bind(edPiezoLowestZ, "ZSTAGE", "PIEZOLOWESTZ");
    bindings_.Bind(edPiezoHighestZ, "ZSTAGE", "PIEZOHIGHESTZ");
    bindings_.Bind(ckTriggerEachFrame, "TRIGGER", "EACHFRAME");
    bindings_.Bind(ckTriggerEachTimePoint, "TRIGGER", "EACHTIMEPOINT");
    bindings_.Bind(edTriggerTimeout, "TRIGGER", "TIMEOUT");
    // The field is bound by hand (a change resets the zoom levels), its limits are the table's.
    ApplyKeyLimits(*edFullFieldWidthMicrons, RequireSettingKey("", "FULLFIELDWIDTHMICRONS"));
    // Like the field width, this stays out of bindings_: ApplyFieldSettings compares both with the
    // stored values and reports a change, which bOKClick answers by resetting the zoom.
    ApplyKeyLimits(*edFieldEdge, RequireSettingKey("", "FIELDEDGE"));
    // Values that live on the devices keep the file's limits too.
    for (int i = 0; i < TLaser::MaxLasers; ++i)
        ApplyKeyLimits(*edLaserVMax[i], RequireSettingKey("LASER", Numbered("VMAXINTENSITY", i).toStdString()));
    // ShowLaserSettings reads this time from the laser and ApplyLaserSettings writes it back, so
    // only the limits are taken here.
    ApplyKeyLimits(*edLaserShutterChangeTime, RequireSettingKey("LASER", "SHUTTERCHANGETIME"));
    ApplyKeyLimits(*edZScaleFactor, RequireSettingKey("ZSTAGE", "ZSCALEFACTOR"));
    ApplyKeyLimits(*edZStepTime, RequireSettingKey("ZSTAGE", "ZSTEPTIME"));
    BindXYStageSettings();
    // Comes last, when the limits set above are in place. The search goes through all levels below
    // the dialog and so reaches the edits on every tab; bOKClick uses the same search to find an
    // entry to refuse.
    for (TValidatedEdit* edit : findChildren<TValidatedEdit*>()) ShowLimitsAndMarkOutOfRange(*edit);
}

// Builds two groups, the image sizes and the scan settings. The numbers given to NumberEdit are
// start values only; FormShow replaces them with the current settings.
QWidget* TSettingsFrm::CreateScanningPage()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* image = new QGroupBox(" Image (hi. res. scan)");
    auto* imageGrid = new QGridLayout(image);
    edHRFrameWidth = NumberEdit("edHRFrameWidth", {"", "%.0f", 1, 1000});
    edFastFrameWidth = NumberEdit("edFastFrameWidth", {"", "%.0f", 1, 500});
    edFastFrameHeight = NumberEdit("edFastFrameHeight", {"", "%.0f", 1, 50});
    AddSettingsRow(imageGrid, "Hi. Res. Pixels/line", edHRFrameWidth);
    AddSettingsRow(imageGrid, "Fast Scan Pixels/line", edFastFrameWidth);
    AddSettingsRow(imageGrid, "Fast Scan Lines/image", edFastFrameHeight);
    column->addWidget(image);

    auto* scan = new QGroupBox(" Scan Settings");
    auto* scanGrid = new QGridLayout(scan);
    edFullFieldWidthMicrons =
        NumberEdit("edFullFieldWidthMicrons", {"um", "%.0f", 1, 5000, "Maximum width of scanning field (um)"});
    // Kept as a fraction of the field width: 0.05 appears as 5 %.
    edFieldEdge = NumberEdit(
        "edFieldEdge", {"%", "%.0f", 100, 0.05f, "Additional non-imaging region at edge of field (% of field width)"});
    ckBidirectionalScan = CheckBox("ckBidirectionalScan", "Bi-directional scan", false);
    ckCorrectSineWaveDistortion = CheckBox("ckCorrectSineWaveDistortion", "Correct Sine Wave Distortion", true);
    // Kept in seconds, so 0.0002 appears as 0.2 ms. When OK finds the value changed, it also drops
    // the delays stored by line time.
    edPhaseShift = NumberEdit("edPhaseShift", {"ms", "%.4g", 1000, 0});
    edXVoltsPerMicron = NumberEdit("edXVoltsPerMicron", {"V/um", "%.4g", 1, 1});
    edYVoltsPerMicron = NumberEdit("edYVoltsPerMicron", {"V/um", "%.4g", 1, 1});
    edMaxScanRate = NumberEdit("edMaxScanRate", {"Hz", "%.1f", 1, 100});
    // Kept in seconds: 5e-7 times 1000000 appears as 0.5 us.
    edMinPixelDwellTime = NumberEdit("edMinPixelDwellTime", {"us", "%.4g", 1000000, 5e-7f});
    AddSettingsRow(scanGrid, "Field Width", edFullFieldWidthMicrons);
    AddSettingsRow(scanGrid, "Field Edge", edFieldEdge);
    // rowCount() is the first row not yet used, so the box goes below the rows so far and spans
    // caption and field columns.
    scanGrid->addWidget(ckBidirectionalScan, scanGrid->rowCount(), 0, 1, 2);
    scanGrid->addWidget(ckCorrectSineWaveDistortion, scanGrid->rowCount(), 0, 1, 2);
    AddSettingsRow(scanGrid, "Phase delay", edPhaseShift);
    AddSettingsRow(scanGrid, "X scale factor", edXVoltsPerMicron);
    AddSettingsRow(scanGrid, "Y scale factor", edYVoltsPerMicron);
    AddSettingsRow(scanGrid, "Max. scan rate", edMaxScanRate);
    AddSettingsRow(scanGrid, "Min. pixel dwell time", edMinPixelDwellTime);
    column->addWidget(scan);
    return page;
}

// Makes one control list for each of the MaxChannels channels, whatever number of PMTs is entered
// above them.
QWidget* TSettingsFrm::CreatePMTPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    edNumPMTs = NumberEdit("edNumPMTs", {"", "%.0f", 1, 1});
    AddSettingsRow(grid, "No. of PMTs available", edNumPMTs);
    for (int n = 0; n < MaxChannels; ++n) {
        // Left empty here. ShowPMTControls fills it with "None" and then the analogue outputs, so
        // the item is the stored line plus one: -1 shows "None" and 2 shows item 3.
        cbPMTControl[n] = Named<QComboBox>(Numbered("cbPMTControl", n));
        AddSettingsRow(grid, QStringLiteral("PMT%1 Voltage Control").arg(n), cbPMTControl[n]);
    }
    edPMTMaxVolts = NumberEdit("edPMTMaxVolts", {"V", "%.4g", 1, 5});
    AddSettingsRow(grid, "PMT voltage at 100%", edPMTMaxVolts);
    ckInvertPMTsignal = CheckBox("ckInvertPMTsignal", "Invert PMT signal", true);
    grid->addWidget(ckInvertPMTsignal, grid->rowCount(), 0, 1, 2);
    edBlackLevel = NumberEdit("edBlackLevel", {"", "%.0f", 1, 10});
    AddSettingsRow(grid, "Black level", edBlackLevel);
    return page;
}

// Lays the lasers out as a table with headings in row 0 and laser i in row i + 1; the columns are
// number, name, on/off line, intensity line and volts. ShowLaserSettings fills the lists and
// fields from the laser object, and ApplyLaserSettings writes them back after the checks on OK
// have passed.
QWidget* TSettingsFrm::CreateLaserPage()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    cbLaserType = Named<QComboBox>("cbLaserType");
    column->addWidget(cbLaserType);

    auto* table = new QGridLayout;
    table->addWidget(new QLabel("Name"), 0, 1);
    auto* onOffHeading = new QLabel("On/Off Control");
    onOffHeading->setToolTip("Laser on/off TTL digital output");
    table->addWidget(onOffHeading, 0, 2);
    auto* intensityHeading = new QLabel("Intensity Control");
    intensityHeading->setToolTip("Laser intensity analogue output");
    table->addWidget(intensityHeading, 0, 3);
    auto* voltsHeading = new QLabel("V (100%)");
    voltsHeading->setToolTip("Control voltage at maximum intensity");
    table->addWidget(voltsHeading, 0, 4);
    for (int i = 0; i < TLaser::MaxLasers; ++i) {
        edLaserName[i] = Named<QLineEdit>(Numbered("edLaserName", i));
        // Each item of this list and the intensity list carries the value to store as its data.
        // The position in the list is not that value, so read currentData().
        cbLaserActiveControl[i] = Named<QComboBox>(Numbered("cbLaserActiveControl", i));
        cbLaserActiveControl[i]->setToolTip("Laser on/off TTL digital output");
        cbLaserIntensityControl[i] = Named<QComboBox>(Numbered("cbLaserIntensityControl", i));
        cbLaserIntensityControl[i]->setToolTip("Laser intensity analogue output");
        edLaserVMax[i] = NumberEdit(Numbered("edLaserVMax", i), {"V", "%.4g", 1, 5, "Control voltage at maximum intensity"});
        // These edits do not go through AddSettingsRow, which would name them, so the name that a
        // refusal uses is set here.
        edLaserVMax[i]->setAccessibleName(QStringLiteral("Laser %1 V (100%)").arg(i));
        table->addWidget(new QLabel(QStringLiteral("%1.").arg(i)), i + 1, 0);
        table->addWidget(edLaserName[i], i + 1, 1);
        table->addWidget(cbLaserActiveControl[i], i + 1, 2);
        table->addWidget(cbLaserIntensityControl[i], i + 1, 3);
        table->addWidget(edLaserVMax[i], i + 1, 4);
    }
    // Until this call the table has no parent widget; adding it to the page's layout hands its
    // labels and fields to the page.
    column->addLayout(table);

    auto* grid = new QGridLayout;
    // Kept in seconds: the 0.5 given here appears as 500 ms.
    edLaserShutterChangeTime =
        NumberEdit("edLaserShutterChangeTime", {"ms", "%.4g", 1000, 0.5f});
    AddSettingsRow(grid, "Shutter Change Time", edLaserShutterChangeTime);
    ckLaserControlEnabled = CheckBox("ckLaserControlEnabled", "Enabled", true);
    grid->addWidget(ckLaserControlEnabled, grid->rowCount(), 0, 1, 2);
    // The order of the items counts: ApplyLaserSettings takes item 0 as no port and item n as port
    // n - 1, so item 3 stores 2.
    cbLaserControlComPort = Named<QComboBox>("cbLaserControlComPort");
    AddSettingsRow(grid, "Control Port", cbLaserControlComPort);
    column->addLayout(grid);
    return page;
}

// Builds the drive's own settings and, below them, the focus travel. The travel fields of both
// drives are there whichever type is chosen.
QWidget* TSettingsFrm::CreateZStagePage()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* group = new QGroupBox(" Z position Control");
    auto* grid = new QGridLayout(group);
    cbZStageType = Named<QComboBox>("cbZStageType");
    // Takes row 0, which AddSettingsRow leaves free in a new grid, so the rows added next start
    // right below it.
    grid->addWidget(cbZStageType, 0, 0, 1, 2);
    cbZStagePort = Named<QComboBox>("cbZStagePort");
    AddSettingsRow(grid, "Control Port", cbZStagePort);
    edZScaleFactor = NumberEdit("edZScaleFactor", {"steps/um", "%.4g", 1, 1});
    AddSettingsRow(grid, "Z scale factor", edZScaleFactor);
    // Kept in seconds: 0.1 appears as 100 ms.
    edZStepTime = NumberEdit("edZStepTime", {"ms", "%.4g", 1000, 0.1f});
    AddSettingsRow(grid, "Z step time", edZStepTime);
    ckZControlEnabled = CheckBox("ckZControlEnabled", "Enabled", true);
    grid->addWidget(ckZControlEnabled, grid->rowCount(), 0, 1, 2);
    column->addWidget(group);

    // No target outside these is sent to the drive; the piezo goes no further
    // than its output range either.
    auto* travel = new QGroupBox(" Focus travel");
    auto* travelGrid = new QGridLayout(travel);
    const QString hint = "No Go To, stack or XZ image takes the focus outside this travel";
    // Each of the four edits is checked alone against its key's limits. That lowest lies below
    // highest is checked on OK by FocusTravelReason, which refuses equal values too.
    edStageLowestZ = NumberEdit("edStageLowestZ", {"um", "%.2f", 1, -10000, hint});
    edStageHighestZ = NumberEdit("edStageHighestZ", {"um", "%.2f", 1, 10000, hint});
    edPiezoLowestZ = NumberEdit("edPiezoLowestZ", {"um", "%.2f", 1, -1000, hint});
    edPiezoHighestZ = NumberEdit("edPiezoHighestZ", {"um", "%.2f", 1, 1000, hint});
    AddSettingsRow(travelGrid, "Prior stage: lowest position", edStageLowestZ);
    AddSettingsRow(travelGrid, "Prior stage: highest position", edStageHighestZ);
    AddSettingsRow(travelGrid, "Piezo: lowest position", edPiezoLowestZ);
    AddSettingsRow(travelGrid, "Piezo: highest position", edPiezoHighestZ);
    cbAfterStack = Named<QComboBox>("cbAfterStack");
    // The order is fixed by its readers: FormShow selects item 0 when the focus returns, and
    // bOKClick takes anything but item 1 as returning.
    cbAfterStack->addItems({"return to the start", "stay at the end"});
    cbAfterStack->setToolTip("Where the focus is left after a stack (also a stopped one): where it started, or "
                             "one step beyond the last section (the section under way when stopped)");
    AddSettingsRow(travelGrid, "After a stack", cbAfterStack);
    column->addWidget(travel);
    return page;
}

// The path is a text field, which bindings_ has no list for, so FormShow and bOKClick copy it
// themselves; the check box is bound like the others.
QWidget* TSettingsFrm::CreateMiscellaneousPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    edImageJPath = Named<QLineEdit>("edImageJPath");
    AddSettingsRow(grid, "Image-J Program Path", edImageJPath);
    ckSaveAsMultipageTIFF = CheckBox("ckSaveAsMultipageTIFF", "Save stacks as multipage TIFF", true);
    grid->addWidget(ckSaveAsMultipageTIFF, grid->rowCount(), 0, 1, 2);
    return page;
}
