// The Z position group: "Go To" moves the stage to the typed position; and the
// check that the stage can follow the scan that is about to start.
#include "app/MainUnit.h"

#include <QPlainTextEdit>

#include "daq/LabIOUnit.h"
#include "devices/ZStageUnit.h"
#include "ui/UserPrompts.h"
#include "ui/ValidatedEdit.h"

void TMainFrm::bGotoZPositionClick()
{
    ZStage->MoveTo(edGotoZPosition->GetValue());
}

namespace {

bool StepsTheStage(TImageMode mode) { return mode == imXYZStack || mode == imXZ; }

// Why a Prior stage cannot follow a scan now; empty when it can.
QString ZStageFault(const TZStage& stage)
{
    if (stage.Ready()) return {};
    if (!stage.Enabled()) return QStringLiteral("Z stage disabled: a command could not be sent to it");
    return QStringLiteral("Z stage not answering");
}

} // namespace

bool TMainFrm::ZStageCanFollowScan(TImageMode mode)
{
    // A controller known to be silent would leave every section at the same depth.
    // (A Prior stage switched off in the settings is the user's choice and is left
    // alone.)
    if (StepsTheStage(mode) && ZStage->Enabled() && !ZStage->Answering()) {
        Prompts().ShowMessage(ZStageFault(*ZStage) + QStringLiteral(": the scan needs it to step in Z. Check the "
                                                             "controller and its cable; the scan can start once "
                                                             "it answers again."));
        return false;
    }
    // An XZ image steps the stage during the frame. A piezo output on the device
    // that streams the mirror waveform cannot be set while the stream runs (the
    // device has one output timing engine, and a single write ends the stream), so
    // the frame would stop at its first step. Stacks step between frames and are
    // unaffected.
    if (mode != imXZ) return true;
    int device = 0, channel = 0;
    if (!ZStage->PiezoOutput(device, channel) || device != DeviceNum) return true;
    const QString name = QString::fromStdString(LabIO->DeviceName[device]);
    Prompts().ShowMessage(
        QStringLiteral("XZ Image not possible: the piezo Z stage is driven by output AO%1 of %2, the device that "
                       "scans the mirrors, and that output cannot change while the mirrors are scanning. Connect the "
                       "piezo to an output of another device, or use a serial (Prior) stage controller.")
            .arg(channel)
            .arg(name));
    return false;
}

void TMainFrm::StopStackWhenZStageLost()
{
    const bool ready = ZStage->Ready();
    const bool lost = zStageWasReady_ && !ready;
    zStageWasReady_ = ready;
    const TImageMode mode = ImageMode();
    if (!lost || !StepsTheStage(mode) || !(ScanningInProgress || ScanRequested > 0)) return;
    // The sections kept so far are whole; stopping keeps them and ends the scan as
    // the Stop button does.
    const int kept = NumZSectionsAvailable;
    bStopScanClick();
    const QString message =
        mode == imXZ ? ZStageFault(*ZStage) + QStringLiteral(": the XZ image was stopped.")
                     : ZStageFault(*ZStage) + QStringLiteral(": the stack was stopped after %1 of %2 sections.")
                                           .arg(kept)
                                           .arg(NumZSections);
    meStatus->appendPlainText(message);
    Prompts().ShowMessage(message);
    ScanFault = message;
}
