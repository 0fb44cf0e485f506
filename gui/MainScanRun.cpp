// Scan run control in the window: the timer tick that drives the engine, the
// Stop button, and what the window does with the engine's reports.
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

#include "gui/MainUnit.h"
#include "gui/PlanPanel.h"
#include "gui/XYStagePanel.h"
#include "gui/ScanProgressBar.h"
#include "gui/ZPositionPanel.h"
#include "gui/UserPrompts.h"

void TMainFrm::TimerTimer()
{
    // A plan ticks the engine itself: it must see each scan start and end.
    if (TimeLapseGrp->Running())
        TimeLapseGrp->Tick();
    else
        session_.Tick();
    // Lines read in this tick are drawn in it, not a tick later.
    if (UpdateDisplay) {
        UpdateImage();
        UpdateDisplay = false;
    }
    bStopScan->setEnabled(session_.Active());
    ZPositionGrp->ShowZPosition();
    XYStageGrp->ShowXYPosition();
}

void TMainFrm::TickNow()
{
    if (!Timer->isActive()) return; // the ticks are driven by hand (tests)
    QTimer::singleShot(0, this, [this] {
        if (!Timer->isActive()) return;
        Timer->start(); // the next tick comes a whole interval after this one
        TimerTimer();
        // A frame that has just started shows its first lines when they are in
        // (its lead-in line and the first line), not a whole interval later.
        const int firstLinesMs = static_cast<int>(std::ceil(2.0 * session_.LineScanTime() * 1000.0)) + 2;
        if (session_.Scanning() && firstLinesMs < Timer->interval())
            QTimer::singleShot(firstLinesMs, this, [this] {
                if (!Timer->isActive() || !session_.Scanning()) return;
                Timer->start();
                TimerTimer();
            });
    });
}

void TMainFrm::bStopScanClick()
{
    // A plan ends with the scan under way, keeping its whole events.
    TimeLapseGrp->Stop();
    session_.Stop(CurrentSettings());
    // Also when no scan ran: the buttons come back and the display is redrawn.
    SetScanButtonsIdle(true);
    bStopScan->setEnabled(false);
    UpdateDisplay = true;
}

void TMainFrm::ShowScanState()
{
    if (session_.FrameWidth() < 1) return; // no scan yet: the window's own blank frame stays
    FrameWidth = session_.FrameWidth();
    FrameHeight = session_.FrameHeight();
    FrameHeightScale = session_.FrameHeightScale();
    const double hiResPixelBefore = MicronsPerHiResPixel();
    ScanArea = session_.Areas();
    iScanZoom = session_.ZoomLevel();
    // A section read back from an earlier run's file names only its zoom level.
    ShownArea = session_.ScannedArea().Width > 0 ? session_.ScannedArea() : ScanArea[iScanZoom];
    if (MicronsPerHiResPixel() != hiResPixelBefore) RefreshZSpacingInPixels();
    PixelsToMicronsX = session_.MicronsPerPixelX();
    PixelsToMicronsY = session_.MicronsPerPixelY();
    ZStep = session_.ZStep();
    NumZSections = session_.NumSections();
    NumZSectionsAvailable = session_.SectionsAvailable();
    ZSection = session_.Section();
    NumPMTChannels = session_.NumChannels();
    for (int ch = 0; ch < MaxChannels; ++ch) {
        ImageNames[ch] = ch < NumPMTChannels ? session_.ChannelName(ch) : std::string();
        PMTList[ch] = session_.ChannelPMT(ch);
    }
    LinesAvailableForDisplay = session_.RowsAvailable();
}

// ---- The engine's reports ----

void TMainFrm::Status(const std::vector<std::string>& lines)
{
    QStringList text;
    for (const std::string& line : lines) text << QString::fromStdString(line);
    meStatus->setPlainText(text.join('\n'));
}

void TMainFrm::BuildingWaveform(const std::string& line)
{
    meStatus->setPlainText(QString::fromStdString(line));
    // A large waveform takes a while: the window stays drawn. No scan is active
    // yet, so ticks that run here find nothing half built.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TMainFrm::StatusLine(const std::string& line) { meStatus->appendPlainText(QString::fromStdString(line)); }

void TMainFrm::Progress(const ScanProgress& progress) { pbScanProgress->ShowProgress(progress); }

void TMainFrm::ShowFocusWhereTheScanLeftIt()
{
    if (TraitsOf(session_.Mode()).StepsFocus) ZPositionGrp->ShowFocusTarget(session_.FocusTarget());
}

// The focus did not go back to the scan's start (told by the engine's alert):
// the log keeps it, and the Go To field shows where the focus is instead.
void TMainFrm::OutcomeAmended(const ScanOutcome& outcome)
{
    if (outcome.FocusNotReturned.empty()) return;
    WriteToLog(QString::fromStdString(outcome.FocusNotReturned));
    ZPositionGrp->ShowWhereTheFocusIs();
}

void TMainFrm::Alert(const std::string& text) { Prompts().ShowMessage(QString::fromStdString(text)); }

void TMainFrm::ImageChanged()
{
    ShowScanState();
    UpdateDisplay = true;
}

void TMainFrm::SectionStored(int section, int sectionsAvailable)
{
    NumZSectionsAvailable = sectionsAvailable;
    const int shown = std::max(sectionsAvailable, section + 1);
    scZSection->blockSignals(true);
    scZSection->setMaximum(std::max(sectionsAvailable, 1) - 1);
    scZSection->setValue(section);
    scZSection->blockSignals(false);
    lbZSection->setText(QString::asprintf("Section %d/%d", section + 1, shown));
    UnsavedRawImage = rbHRScan->isChecked();
    // A whole frame is in: repeated scans follow the specimen's brightness.
    if (ckAutoOptimise->isChecked()) AutoAdjustDisplayRanges();
}

void TMainFrm::Ended(const ScanOutcome& outcome)
{
    ShowScanState();
    SetScanButtonsIdle(true);
    bStopScan->setEnabled(false);
    ScanFault = outcome.End == ScanEnd::Fault ? QString::fromStdString(outcome.Reason) : QString();
    pbScanProgress->ShowEnded(outcome);
    // How it ended and what was kept (a fault with its cause) stays in view and in the log.
    ReportScanEnd(outcome);
    // Outputs left unsafe (PMTs at high voltage) are kept in the log as well as told.
    if (!session_.SafetyFault().empty()) WriteToLog(QString::fromStdString(session_.SafetyFault()));
    if (!outcome.FocusNotReturned.empty()) WriteToLog(QString::fromStdString(outcome.FocusNotReturned));
    // A finished stack shows its first section, and says so at once: the
    // picture follows at the next tick, but a client or a user reading the
    // section label now must not see the last section's number.
    if (TraitsOf(session_.Mode()).SectionPerFrame) scZSection->setValue(0);
    ShowFocusWhereTheScanLeftIt();
    ShowSectionPanel();
    UpdateDisplay = true;
}
