// How a scan steps the focus from one depth to the next: a stage (or a piezo
// set by single writes) moved between the frames of a stack, the piezo as one
// more channel of a stack's single output stream, the piezo in an XZ image's
// own waveform, or a stage stepped when a tick sees an XZ image's next row
// group begin. One of them is chosen when a scan starts; the engine tells it
// the moments of the scan and it decides what the focus drive is told.
#pragma once

#include <memory>

class FocusDrive;
struct ScanModeTraits;

// What a way of stepping asks of the scan that runs it.
class FocusMoves {
public:
    virtual ~FocusMoves() = default;
    // Commands the drive to `z`; what depends on the move waits for its
    // confirmation. False when the drive refused it: the scan has then ended
    // with the cause.
    virtual bool MoveFocusOrStop(double z) = 0;
    // The scan's own output stream has taken the focus to `z`.
    virtual void FocusFollowsStream(double z) = 0;
};

class FocusStepping {
public:
    virtual ~FocusStepping() = default;
    // The scanning device's output that carries the focus in the mirror
    // stream; -1 when the focus is moved apart from the stream.
    virtual int StreamOutput() const { return -1; }
    // Whether every section of a stack is meant to go out in one stream.
    virtual bool StacksInOneStream() const { return false; }
    // A frame of `sections` depths starts, the focus at the first.
    virtual void FrameStarts(int /*sections*/) {}
    // Section `section` (at depth `z`) begins: a stack's next frame, a frame
    // of its stream, or an XZ image's next row group. False when the scan
    // ended because the focus could not be sent there.
    virtual bool SectionBegins(int /*section*/, double /*z*/, FocusMoves& /*moves*/) { return true; }
    // Ticks of `tickSeconds` a stack's next frame waits for the focus to settle.
    virtual int TicksToSettle(double /*tickSeconds*/) const { return 1; }
    // One tick; `lineCounter` the waveform lines of the frame taken so far.
    virtual void Tick(int /*lineCounter*/) {}
    // Whether the lines of an XZ image's raw row were taken once the focus
    // stood at their depth (`linesPerStep` raw rows per depth).
    virtual bool RowTakenAtItsDepth(int /*row*/, int /*linesPerStep*/) const { return true; }
};

// The way a scan of this mode steps this focus drive; the piezo rides in the
// stream only when it is an output of `scanDevice`, the device that scans.
std::unique_ptr<FocusStepping> ChooseFocusStepping(const ScanModeTraits& mode, const FocusDrive& focus,
                                                   int scanDevice);
// A stack's focus moved between frames (also the piezo's, when its stack is too
// large for one stream).
std::unique_ptr<FocusStepping> StageSteppingBetweenFrames(const FocusDrive& focus);
