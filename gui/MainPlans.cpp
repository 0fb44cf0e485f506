// The window's plans: the time-lapse panel beside the stack controls, File >
// Run Plan..., the plan's progress in the status line and the progress bar,
// the XY stage's readout and Go To, and the list of positions with its tiles.
#include <QCheckBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>

#include "core/ZStep.h"
#include "gui/MainUnit.h"
#include "gui/ScanProgressBar.h"
#include "gui/PlanPanel.h"
#include "gui/PositionsPanel.h"
#include "gui/XYStagePanel.h"
#include "gui/ValidatedEdit.h"

void TMainFrm::CreatePlanControls(QWidget* parent)
{
    const auto statusLine = [this](const std::string& line) { TellUntilNextScan(QString::fromStdString(line)); };
    XYStageGrp = new TXYStagePanel(session_, prompts_, statusLine, parent);
    PositionsGrp = new TPositionsPanel(session_, *XYStageGrp, prompts_, [this] { return CurrentSettings(); }, statusLine,
                                       parent);
    TPlanPanel::Window window;
    window.Settings = [this] { return CurrentSettings(); };
    window.ScanChoice = [this] {
        TimeLapseChoice choice;
        choice.Mode = ImageMode();
        choice.HiRes = rbHRScan->isChecked();
        choice.Averages = std::max(1, static_cast<int>(edNumAverages->GetValue()));
        choice.Sections = std::max(1, static_cast<int>(edNumZSections->GetValue()));
        choice.StepMicrons = UsableZStep(edMicronsPerZStep->GetValue());
        return choice;
    };
    window.Face = [this]() -> ScanObserver& { return session_.Observer(); };
    window.StatusLine = statusLine;
    window.MayReplaceUnsaved = [this] {
        bool holdsUnexported = false;
        return UserAgreesToReplaceLastScan(holdsUnexported);
    };
    TimeLapseGrp = new TPlanPanel(session_, session_.Focus(), *Laser, prompts_, std::move(window), parent);
    // On pages, so that the control columns still fit a 720-pixel-high screen.
    ExperimentPages = new QTabWidget(parent);
    ExperimentPages->setObjectName("ExperimentPages");
    ExperimentPages->addTab(TimeLapseGrp, "Time-lapse");
    ExperimentPages->addTab(PositionsGrp, "Positions");
    ExperimentPages->addTab(XYStageGrp, "XY stage");
    connect(TimeLapseGrp, &TPlanPanel::PlanProgress, this, &TMainFrm::ShowPlanProgress);
    connect(TimeLapseGrp, &TPlanPanel::PlanEnded, this, [this] {
        SetScanButtonsIdle(true);
        bStopScan->setEnabled(false);
    });
}

void TMainFrm::ShowPlanProgress(int eventsDone, int events, const QString& line)
{
    if (TimeLapseGrp->Running()) {
        SetScanButtonsIdle(false);
        bStopScan->setEnabled(true);
    }
    pbScanProgress->setRange(0, std::max(events, 1));
    pbScanProgress->setValue(eventsDone);
    pbScanProgress->setFormat(line);
    statusBar()->showMessage(line);
}
