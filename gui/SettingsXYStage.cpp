// The scan settings dialog's XY stage page: the Prior ProScan's port, scale,
// speed and travel limits, kept in the scan settings. "OK" refuses limits
// that make no range before anything is applied.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "devices/SerialPortList.h"
#include "gui/NamedWidget.h"
#include "gui/SettingsRows.h"
#include "gui/SettingsUnit.h"
#include "gui/ValidatedEdit.h"

namespace {

constexpr std::uint32_t XYStageComPorts = 16;

// The display scale stays at the control's default of 1, so the number typed is the number held,
// in the units shown beside it: with "%.2f" and "um", a held 12.5 is shown as 12.50 um.
TValidatedEdit* XYStageEdit(const QString& name, const QString& units, const QString& format, const QString& hint)
{
    auto* edit = Named<TValidatedEdit>(name);
    edit->SetNumberFormat(format);
    edit->SetUnits(units);
    edit->setToolTip(hint);
    return edit;
}

} // namespace

// Builds the page and sets the control fields, but fills in no values. BindXYStageSettings and
// ShowXYStagePort use these pointers, so the page has to be created before either runs. The page
// has no parent here; the caller must place it in one.
QWidget* TSettingsFrm::CreateXYStagePage()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* group = new QGroupBox(" Prior ProScan XY stage");
    auto* grid = new QGridLayout(group);
    cbXYStagePort = Named<QComboBox>("cbXYStagePort");
    AddSettingsRow(grid, "Control Port", cbXYStagePort);
    edXStepsPerMicron = XYStageEdit("edXStepsPerMicron", "steps/um", "%.4g", "Negative turns the axis round");
    edYStepsPerMicron = XYStageEdit("edYStepsPerMicron", "steps/um", "%.4g", "Negative turns the axis round");
    edXYStageSpeed = XYStageEdit("edXYStageSpeed", "%", "%.0f", "Of the controller's top speed; 0 leaves its own");
    AddSettingsRow(grid, "X scale factor", edXStepsPerMicron);
    AddSettingsRow(grid, "Y scale factor", edYStepsPerMicron);
    AddSettingsRow(grid, "Speed", edXYStageSpeed);
    ckXYStageEnabled = Named<QCheckBox>("ckXYStageEnabled", "Enabled");
    ckXYStageEnabled->setLayoutDirection(Qt::RightToLeft);
    ckXYStageEnabled->setToolTip("Commands go to the XY stage only while this is ticked");
    // rowCount() is the row after the last one in the grid, so the tick box lands beneath the
    // settings rows, across both columns, and still does when a row is added above.
    grid->addWidget(ckXYStageEnabled, grid->rowCount(), 0, 1, 2);
    column->addWidget(group);

    // No target outside these is sent to the stage.
    auto* travel = new QGroupBox(" XY travel");
    auto* travelGrid = new QGridLayout(travel);
    const QString hint = "No Go To, position or grid takes the stage outside this travel";
    edXYLowestX = XYStageEdit("edXYLowestX", "um", "%.2f", hint);
    edXYHighestX = XYStageEdit("edXYHighestX", "um", "%.2f", hint);
    edXYLowestY = XYStageEdit("edXYLowestY", "um", "%.2f", hint);
    edXYHighestY = XYStageEdit("edXYHighestY", "um", "%.2f", hint);
    AddSettingsRow(travelGrid, "Lowest X", edXYLowestX);
    AddSettingsRow(travelGrid, "Highest X", edXYHighestX);
    AddSettingsRow(travelGrid, "Lowest Y", edXYLowestY);
    AddSettingsRow(travelGrid, "Highest Y", edXYHighestY);
    column->addWidget(travel);
    column->addStretch(1);
    return page;
}

// Each control is tied to a section and key of the settings' key table, so the names here must
// match that table. The port is not among them: its list items carry the port number as data,
// which ShowXYStagePort and ApplyXYStagePort handle themselves.
void TSettingsFrm::BindXYStageSettings()
{
    bindings_.Bind(ckXYStageEnabled, "XYSTAGE", "ENABLED");
    bindings_.Bind(edXStepsPerMicron, "XYSTAGE", "XSTEPSPERMICRON");
    bindings_.Bind(edYStepsPerMicron, "XYSTAGE", "YSTEPSPERMICRON");
    bindings_.Bind(edXYStageSpeed, "XYSTAGE", "SPEED");
    bindings_.Bind(edXYLowestX, "XYSTAGE", "LOWESTX");
    bindings_.Bind(edXYHighestX, "XYSTAGE", "HIGHESTX");
    bindings_.Bind(edXYLowestY, "XYSTAGE", "LOWESTY");
    bindings_.Bind(edXYHighestY, "XYSTAGE", "HIGHESTY");
}

void TSettingsFrm::ShowXYStagePort(const ScanSettings& settings)
{
    // The stored port is always offered, marked when nothing is behind it.
    const auto kept = static_cast<std::uint32_t>(settings.StoredXYStage.ControlPort);
    // The list is built again at each call; without clearing, a second showing would offer the
    // ports twice.
    cbXYStagePort->clear();
    for (const ComPortChoice& port : ListComPorts(SystemSerialDevices(), XYStageComPorts, kept))
        cbXYStagePort->addItem(QString::fromStdString(ComPortLabel(port)), port.ControlPort);
    // The port is looked up by its number, because its place in the list need not equal that
    // number. If it is not found, findData gives -1 and nothing is selected.
    cbXYStagePort->setCurrentIndex(cbXYStagePort->findData(kept));
}

void TSettingsFrm::ApplyXYStagePort(ScanSettings& settings) const
{
    // With nothing selected the stored port stays as it was; reading the empty choice would give 0
    // and overwrite it.
    if (cbXYStagePort->currentIndex() >= 0)
        settings.StoredXYStage.ControlPort = static_cast<int>(cbXYStagePort->currentData().toUInt());
}

// Judges the settings passed in, not the controls, so the typed limits must already have been
// copied into them. X is checked before Y, and only the first axis that fails is reported.
QString TSettingsFrm::XYTravelReason(const ScanSettings& settings)
{
    const StoredXYStageSettings& s = settings.StoredXYStage;
    const struct {
        const char* Axis;
        double Lowest, Highest;
    } axes[] = {{"X", s.LowestX, s.HighestX}, {"Y", s.LowestY, s.HighestY}};
    for (const auto& axis : axes) {
        // Equal limits fail as well, since they leave no travel: 100 and 100 are refused, 100 and
        // 100.5 pass. A NaN in either limit is also refused, because the comparison is then false.
        if (axis.Lowest < axis.Highest) continue;
        return QString::asprintf("XY travel in %s: the lowest position (%.2f um) must be below the highest (%.2f um).",
                                 axis.Axis, axis.Lowest, axis.Highest);
    }
    return {};
}
