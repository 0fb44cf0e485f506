#include "core/FocusSteppings.h"

#include <algorithm>
#include <cmath>

#include "core/ScanHardware.h"
#include "core/ScanModes.h"

std::unique_ptr<FocusStepping> ChooseFocusStepping(const ScanModeTraits& mode, const FocusDrive& focus,
                                                   int scanDevice)
{
    if (!mode.StepsFocus) return std::make_unique<FocusHeld>();
    // A piezo on the device that streams the mirrors cannot be set while the
    // stream runs (the device has one output timing engine, and a single write
    // ends the stream): where the focus moves during a frame or between the
    // frames of a stack, the piezo is one more channel of the stream.
    int device = 0, channel = 0;
    const bool inStream = focus.PiezoOutput(device, channel) && device == scanDevice;
    if (mode.RowsAreFocusSteps) {
        if (inStream) return std::make_unique<FocusStepsInXZWaveform>(channel);
        return std::make_unique<FocusStepsAtTicks>(focus);
    }
    if (inStream) return std::make_unique<FocusStepsInStackStream>(channel);
    return StageSteppingBetweenFrames(focus);
}

std::unique_ptr<FocusStepping> StageSteppingBetweenFrames(const FocusDrive& focus)
{
    return std::make_unique<FocusStepsBetweenFrames>(focus);
}

bool FocusStepsBetweenFrames::SectionBegins(int /*section*/, double z, FocusMoves& moves)
{
    return moves.MoveFocusOrStop(z);
}

int FocusStepsBetweenFrames::TicksToSettle(double tickSeconds) const
{
    return std::max(static_cast<int>(std::nearbyint(focus_.StepTime() / tickSeconds)), 1);
}

bool FocusStepsInStackStream::SectionBegins(int /*section*/, double z, FocusMoves& moves)
{
    moves.FocusFollowsStream(z);
    return true;
}

bool FocusStepsInXZWaveform::SectionBegins(int /*section*/, double z, FocusMoves& moves)
{
    moves.FocusFollowsStream(z);
    return true;
}

void FocusStepsAtTicks::FrameStarts(int sections)
{
    movingTo_ = 0;
    moving_ = false;
    arrivedLine_.assign(static_cast<std::size_t>(std::max(sections, 1)), -1);
    arrivedLine_[0] = 0; // the first section is where the focus stands
}

bool FocusStepsAtTicks::SectionBegins(int section, double z, FocusMoves& moves)
{
    if (!moves.MoveFocusOrStop(z)) return false;
    movingTo_ = section;
    moving_ = true;
    return true;
}

void FocusStepsAtTicks::Tick(int lineCounter)
{
    if (!moving_ || focus_.Busy()) return;
    moving_ = false;
    if (movingTo_ < static_cast<int>(arrivedLine_.size())) arrivedLine_[movingTo_] = lineCounter + 1;
}

bool FocusStepsAtTicks::RowTakenAtItsDepth(int row, int linesPerStep) const
{
    // Without a drive to wait for, every row is where the focus stands.
    int device = 0, channel = 0;
    if (!(focus_.Enabled() || focus_.PiezoOutput(device, channel))) return true;
    const int section = row / std::max(linesPerStep, 1);
    // Raw row r holds waveform line r + 1.
    const int arrived = section < static_cast<int>(arrivedLine_.size()) ? arrivedLine_[section] : -1;
    return arrived >= 0 && row + 1 >= arrived;
}
