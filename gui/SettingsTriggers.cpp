// The "Triggers and clocks" page of the scan settings dialog: the start
// trigger's terminal (from the scanning board's own list), edge, time-out and
// whether each frame waits, and the port-0 lines of the clocks given out.
#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

#include "core/ClockPattern.h"
#include "daq/LabIOUnit.h"
#include "gui/NamedWidget.h"
#include "gui/SettingsRows.h"
#include "gui/SettingsUnit.h"
#include "gui/ValidatedEdit.h"

namespace {

// Used both as the index into the terminal lists and to pick out the laser lines on the same
// board.
constexpr int ScanningDevice = 1;
constexpr int PortLines = 8; // the lines of port 0 the acquisition layer offers

// "None" takes item 0, so line n sits at item n + 1. ShowLine and ChosenLine rely on that shift.
QComboBox* PortLineList(const QString& name)
{
    auto* list = Named<QComboBox>(name);
    list->addItem("None");
    for (int line = 0; line < PortLines; ++line) list->addItem(QString("port0/line%1").arg(line));
    return list;
}

void ShowLine(QComboBox* list, int line) { list->setCurrentIndex(line >= 0 && line < PortLines ? line + 1 : 0); }

int ChosenLine(const QComboBox* list) { return list->currentIndex() - 1; }

} // namespace

// Fills the lists with fixed entries here and leaves the terminal list to ShowTriggerSettings,
// since it depends on the board. The time-out and the two check boxes are bound in
// BindScanSettings, which is why the show and apply methods below pass them over.
QWidget* TSettingsFrm::CreateTriggersPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    cbTriggerTerminal = Named<QComboBox>("cbTriggerTerminal");
    AddSettingsRow(grid, "Start trigger", cbTriggerTerminal);
    cbTriggerEdge = Named<QComboBox>("cbTriggerEdge");
    cbTriggerEdge->addItems({"Rising", "Falling"});
    AddSettingsRow(grid, "Edge", cbTriggerEdge);
    edTriggerTimeout = Named<TValidatedEdit>("edTriggerTimeout");
    edTriggerTimeout->SetNumberFormat("%.1f");
    edTriggerTimeout->SetUnits("s");
    edTriggerTimeout->setToolTip("0: wait until Stop");
    AddSettingsRow(grid, "Time-out", edTriggerTimeout);
    ckTriggerEachFrame = Named<QCheckBox>("ckTriggerEachFrame", "Each frame waits for an edge");
    grid->addWidget(ckTriggerEachFrame, grid->rowCount(), 0, 1, 2);
    ckTriggerEachTimePoint = Named<QCheckBox>("ckTriggerEachTimePoint", "Each time point of a plan waits for an edge");
    grid->addWidget(ckTriggerEachTimePoint, grid->rowCount(), 0, 1, 2);
    cbFrameClockLine = PortLineList("cbFrameClockLine");
    AddSettingsRow(grid, "Frame clock", cbFrameClockLine);
    cbLineClockLine = PortLineList("cbLineClockLine");
    AddSettingsRow(grid, "Line clock", cbLineClockLine);
    cbLineClockKinds = Named<QComboBox>("cbLineClockKinds");
    // The item's index is what gets stored as LineKinds, so reordering these would change what
    // saved settings mean.
    cbLineClockKinds->addItems({"Forward and return lines", "Forward lines", "Return lines"});
    AddSettingsRow(grid, "Line clock marks", cbLineClockKinds);
    cbSectionClockLine = PortLineList("cbSectionClockLine");
    AddSettingsRow(grid, "Section clock", cbSectionClockLine);
    cbScanningLine = PortLineList("cbScanningLine");
    AddSettingsRow(grid, "Scanning level", cbScanningLine);
    return page;
}

// Called by FormShow each time the dialog opens, so the terminal list is rebuilt and follows the
// board's current list.
void TSettingsFrm::ShowTriggerSettings(const ScanSettings& settings)
{
    // The terminals the board lists; a stored one it lacks stays on show, so
    // the user sees it (a scan refuses it, saying which the board has).
    cbTriggerTerminal->clear();
    cbTriggerTerminal->addItem("None");
    // Only names that begin with "PFI" are offered; rfind with position 0 tests just the start of
    // the name.
    for (const std::string& name : LabIO->DeviceTerminals[ScanningDevice])
        if (name.rfind("PFI", 0) == 0) cbTriggerTerminal->addItem(QString::fromStdString(name));
    const QString terminal = QString::fromStdString(settings.Trigger.Terminal);
    if (!terminal.isEmpty() && cbTriggerTerminal->findText(terminal) < 0) cbTriggerTerminal->addItem(terminal);
    // The search cannot fail here, because a stored name the list lacked was added just above.
    cbTriggerTerminal->setCurrentIndex(terminal.isEmpty() ? 0 : cbTriggerTerminal->findText(terminal));
    cbTriggerEdge->setCurrentIndex(settings.Trigger.FallingEdge ? 1 : 0);
    ShowLine(cbFrameClockLine, settings.Clocks.FrameLine);
    ShowLine(cbLineClockLine, settings.Clocks.LineLine);
    ShowLine(cbSectionClockLine, settings.Clocks.SectionLine);
    ShowLine(cbScanningLine, settings.Clocks.ScanningLine);
    // A stored number outside the three items is brought to the nearest: 7 shows "Return lines".
    cbLineClockKinds->setCurrentIndex(std::clamp(settings.Clocks.LineKinds, 0, 2));
}

// Writes only into the caller's copy of the settings. bOKClick calls it before ClockLinesReason,
// which reads the clock lines from that copy.
void TSettingsFrm::ApplyTriggerSettings(ScanSettings& settings) const
{
    // Item 0 is stored as an empty name, not as the text "None".
    settings.Trigger.Terminal =
        cbTriggerTerminal->currentIndex() > 0 ? cbTriggerTerminal->currentText().toStdString() : std::string();
    settings.Trigger.FallingEdge = cbTriggerEdge->currentIndex() == 1;
    settings.Clocks.FrameLine = ChosenLine(cbFrameClockLine);
    settings.Clocks.LineLine = ChosenLine(cbLineClockLine);
    settings.Clocks.SectionLine = ChosenLine(cbSectionClockLine);
    settings.Clocks.ScanningLine = ChosenLine(cbScanningLine);
    settings.Clocks.LineKinds = cbLineClockKinds->currentIndex();
}

// Returns an empty string when there is no objection; otherwise bOKClick shows the sentence and
// keeps the dialog open. The laser lines come from the lists because the laser object gets them
// only after this check has passed.
QString TSettingsFrm::ClockLinesReason(const ScanSettings& settings) const
{
    ClockLineChoice lines;
    lines.Frame = settings.Clocks.FrameLine;
    lines.Line = settings.Clocks.LineLine;
    lines.Section = settings.Clocks.SectionLine;
    lines.Scanning = settings.Clocks.ScanningLine;
    // The lasers' on/off lines as this dialog now shows them.
    std::vector<int> laserLines;
    for (QComboBox* list : cbLaserActiveControl) {
        // With nothing chosen there is no data, and -1 makes the next line skip that laser.
        const int entry = list->currentData().isValid() ? list->currentData().toInt() : -1;
        if (entry < 0 || entry >= LabIO->NumResources) continue;
        const TResource& r = LabIO->Resource[static_cast<std::size_t>(entry)];
        // A laser on another board, or on an output that is not digital, cannot share a line with
        // the clocks and is left out.
        if (r.Device == ScanningDevice && r.ResourceType == TResourceType::DigOut) laserLines.push_back(r.StartChannel);
    }
    const std::string why = ClockLineRefusal(lines, PortLines, laserLines);
    return why.empty() ? QString() : "The clock lines cannot be taken: " + QString::fromStdString(why) + ".";
}
