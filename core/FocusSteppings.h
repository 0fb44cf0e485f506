// The ways of stepping the focus (FocusStepping.h).
#pragma once

#include <vector>

#include "core/FocusStepping.h"

class FocusDrive;

// Modes that hold the focus where it is.
class FocusHeld final : public FocusStepping {};

// A stack whose focus is moved between frames, each frame waiting for the
// drive to settle and confirm.
class FocusStepsBetweenFrames final : public FocusStepping {
public:
    explicit FocusStepsBetweenFrames(const FocusDrive& focus) : focus_(focus) {}
    bool SectionBegins(int section, double z, FocusMoves& moves) override;
    int TicksToSettle(double tickSeconds) const override;

private:
    const FocusDrive& focus_;
};

// A stack with the piezo on the scanning device: its steps ride in the one
// output stream of every frame of every section.
class FocusStepsInStackStream final : public FocusStepping {
public:
    explicit FocusStepsInStackStream(int output) : output_(output) {}
    int StreamOutput() const override { return output_; }
    bool StacksInOneStream() const override { return true; }
    bool SectionBegins(int section, double z, FocusMoves& moves) override;

private:
    int output_;
};

// An XZ image with the piezo on the scanning device: the waveform itself
// steps it from row group to row group.
class FocusStepsInXZWaveform final : public FocusStepping {
public:
    explicit FocusStepsInXZWaveform(int output) : output_(output) {}
    int StreamOutput() const override { return output_; }
    bool SectionBegins(int section, double z, FocusMoves& moves) override;

private:
    int output_;
};

// An XZ image with a drive that cannot follow the waveform: it is stepped when
// a tick sees a new row group begin, and the move ends when it says so; the
// lines of a depth are kept only when they were taken after that. Its arrival
// is known at the tick after it, so the line then in progress is the earliest
// that counts.
class FocusStepsAtTicks final : public FocusStepping {
public:
    explicit FocusStepsAtTicks(const FocusDrive& focus) : focus_(focus) {}
    void FrameStarts(int sections) override;
    bool SectionBegins(int section, double z, FocusMoves& moves) override;
    void Tick(int lineCounter) override;
    bool RowTakenAtItsDepth(int row, int linesPerStep) const override;

private:
    const FocusDrive& focus_;
    int movingTo_ = 0;     // the section last sent to
    bool moving_ = false;  // that move is under way
    std::vector<int> arrivedLine_; // per section, the line by which the focus stood there (-1: never)
};
