// The Z position group: "Go To" moves the stage to the typed position; and the
// check that the stage can follow the scan that is about to start.
#include "app/MainUnit.h"

#include "daq/LabIOUnit.h"
#include "devices/ZStageUnit.h"
#include "ui/UserPrompts.h"
#include "ui/ValidatedEdit.h"

void TMainFrm::bGotoZPositionClick()
{
    ZStage->MoveTo(edGotoZPosition->GetValue());
}

bool TMainFrm::ZStageCanFollowScan(TImageMode mode)
{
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
