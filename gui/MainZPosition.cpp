// The Z position group: "Go To" moves the stage to the typed position, within
// the focus travel.
#include <QLabel>

#include "core/FocusTravel.h"
#include "core/Formatted.h"
#include "devices/ZStageUnit.h"
#include "gui/MainUnit.h"
#include "gui/UserPrompts.h"
#include "gui/ValidatedEdit.h"

void TMainFrm::bGotoZPositionClick()
{
    const double target = edGotoZPosition->GetValue();
    // The field goes back to where the focus is, so it never shows a target
    // the focus was not sent to.
    if (const std::string busy = session_.HandFocusRefusal(); !busy.empty()) {
        // The user sees the scan stepping: the status box says why, no dialog stops it.
        edGotoZPosition->SetValue(static_cast<float>(ZStage->ZPosition));
        StatusLine(busy);
        return;
    }
    const std::string refusal = FocusTargetRefusal(FocusTravelOf(CurrentSettings(), session_.Focus()), target);
    if (!refusal.empty()) {
        edGotoZPosition->SetValue(static_cast<float>(ZStage->ZPosition));
        StatusLine(refusal);
        Prompts().ShowMessage(QString::fromStdString(refusal));
        return;
    }
    if (ZStage->MoveTo(target)) return;
    // The board has said why; the status box says where the focus stays.
    StatusLine(Formatted("The focus was not moved to %.2f um (the board refused the piezo output write); it stays "
                         "at %.2f um.",
                         target, ZStage->ZPosition));
}

void TMainFrm::ShowFocusWhereTheScanLeftIt()
{
    if (!TraitsOf(session_.Mode()).StepsFocus) return;
    edGotoZPosition->SetValue(static_cast<float>(session_.FocusTarget()));
    ShowZPosition();
}

// The focus did not go back to the scan's start (told by the engine's alert):
// the log keeps it, and the Go To field shows where the focus is instead.
void TMainFrm::OutcomeAmended(const ScanOutcome& outcome)
{
    if (outcome.FocusNotReturned.empty()) return;
    WriteToLog(QString::fromStdString(outcome.FocusNotReturned));
    edGotoZPosition->SetValue(static_cast<float>(ZStage->ZPosition));
    ShowZPosition();
}

void TMainFrm::ShowZPosition()
{
    // A piezo reports no position: its commanded one (by Go To, a stack or the
    // scan's waveform) is shown as a controller's reported one is.
    if (ZStage->Enabled() || ZStage->StageType() == TZStage::stPiezo)
        edZTop->setText(QString::asprintf("%.2f um", ZStage->ZPosition));
}
