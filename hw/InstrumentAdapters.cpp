/*
 * Passes the engine's focus and laser calls on to the Z stage and the laser module, which are held
 * by reference and must outlive these adapters. Most calls go straight through; the others
 * translate stage types, hand a fault back to the caller, or sum up several writes in one answer.
 */
#include "hw/InstrumentAdapters.h"

#include "devices/LaserUnit.h"
#include "devices/ZStageUnit.h"
#include "hw/EngineFaults.h"

// Both motor controllers count as one kind; a stage type not listed here reads as no focus drive.
FocusKind ZStageFocusDrive::Kind() const
{
    switch (stage_.StageType()) {
    case TZStage::stOptiscanII:
    case TZStage::stProscanIII: return FocusKind::Stage;
    case TZStage::stPiezo: return FocusKind::Piezo;
    default: return FocusKind::None;
    }
}

double ZStageFocusDrive::Position() const { return stage_.ZPosition; }
bool ZStageFocusDrive::MoveTo(double position) { return stage_.MoveTo(position); }

// Makes the same move as MoveTo, but a fault of the acquisition layer comes back in `refused`
// instead of being shown; on success `refused` is emptied.
bool ZStageFocusDrive::TryMoveTo(double position, BoardFault& refused)
{
    return RunTellingFault(labIO_, refused, [&] { return stage_.MoveTo(position); });
}
// Only records the position and commands no move, since the scan's waveform is what drives the
// piezo.
void ZStageFocusDrive::FollowWaveform(double position) { stage_.ZPosition = position; }
void ZStageFocusDrive::Poll() { stage_.UpdateZPosition(); }
bool ZStageFocusDrive::Busy() const { return stage_.Busy(); }
bool ZStageFocusDrive::PositionKnown() const { return stage_.PositionKnown(); }
std::string ZStageFocusDrive::Fault() const { return stage_.Fault(); }
bool ZStageFocusDrive::Ready() const { return stage_.Ready(); }
bool ZStageFocusDrive::Enabled() const { return stage_.Enabled(); }
bool ZStageFocusDrive::Answering() const { return stage_.Answering(); }
double ZStageFocusDrive::StepTime() const { return stage_.ZStepTime; }
bool ZStageFocusDrive::PiezoOutput(int& device, int& channel) const { return stage_.PiezoOutput(device, channel); }
double ZStageFocusDrive::PiezoVoltsPerMicron() const
{
    // With a scale of 0.01 V per micron, a 10 um step is 0.1 V. Other stage types give 0, so a
    // caller must not divide by this unchecked.
    return stage_.StageType() == TZStage::stPiezo ? stage_.ZScaleFactor : 0.0;
}

bool ZStageFocusDrive::PiezoOutputRange(double& minVolts, double& maxVolts) const
{
    return stage_.PiezoOutputRange(minVolts, maxVolts);
}

void LaserModuleOutputs::WritePending() { laser_.WritePendingUpdate(); }

bool LaserModuleOutputs::AllOff()
{
    for (int line = 0; line < TLaser::MaxLasers; ++line) laser_.SetLaserActive(line, false);
    // The last writes set every line as it now stands: all off.
    return !laser_.OutputsRefused();
}
