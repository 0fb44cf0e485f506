// The instrument as the scan engine sees it: small interfaces it is given at
// construction, so the engine runs the same on the acquisition board, on the
// simulated microscope and in tests. Implementations live in hw/.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/BoardFault.h"
#include "core/ScanLimits.h"

// The device that streams the mirror waveform out and the PMT samples in.
class ScanBoard {
public:
    virtual ~ScanBoard() = default;
    virtual bool Present() const = 0; // a device is open
    // Whether the open device can give images at all; if not, why.
    virtual bool CanScan(std::string& reason) const = 0;
    virtual std::string DeviceName() const = 0;
    // What the acquisition record says of the board: its product type and the
    // input range (V) of a gain index; empty and 0 where a board cannot say.
    virtual std::string ProductType() const { return {}; }
    virtual double InputRangeVolts(int /*gainIndex*/) const { return 0.0; }
    virtual int ADCMaxValue() const = 0; // largest sample code
    virtual int DACMaxValue() const = 0; // the output code that stands for full scale
    // The sample interval the device will clock for the one asked (s).
    virtual double CheckSamplingInterval(double interval) = 0;
    // Starts the inputs of the channels in use, clocked by the mirror output;
    // numChannels comes back as the count the stream carries. False when the
    // board refused (LastFault says why; the board itself says nothing).
    // A `circular` buffer of numSamples scans is written round and round (the
    // first and last of a read may then wrap), any other stops when full.
    virtual bool StartInputs(const std::array<bool, MaxChannels>& inUse, const std::array<int, MaxChannels>& gain,
                             int& numChannels, int numSamples, bool circular = false) = 0;
    // What the board's layer stages the streams through at this sample
    // interval (bytes), and obtaining it ahead of the scan: false when the
    // memory cannot be had.
    virtual std::int64_t StreamStagingBytes(double /*interval*/, int /*outputChannels*/, int /*inputChannels*/) const
    {
        return 0;
    }
    virtual bool ReserveStreamStaging(double /*interval*/, int /*outputChannels*/, int /*inputChannels*/)
    {
        return true;
    }
    // The terminals of the device ("PFI0", ...) as its library lists them;
    // none when it cannot say.
    virtual std::vector<std::string> Terminals() const { return {}; }
    // Arms the next StartMirrors on a digital edge of `terminal`: the stream
    // (and the inputs on its clock) start on the edge, not at once. An empty
    // terminal starts it at once. One start only.
    virtual void ArmStartTrigger(const std::string& /*terminal*/, bool /*falling*/) {}
    // Lines of the device's port 0 a clock can be given out on (0: none).
    virtual int PortLines() const { return 0; }
    // The port-0 line of this device that an on/off resource entry switches; -1 when it is none.
    virtual int PortLineOfEntry(int /*entry*/) const { return -1; }
    // Starts the clock lines in `mask` of port 0 playing `pattern` (one value
    // per output sample) on the mirror output's sample clock; the port's other
    // lines keep their state. Started before StartMirrors, so both begin on its
    // first sample; StopStreams ends it and leaves the clock lines low. False
    // when the board refused (LastFault says why).
    virtual bool StartClockOutputs(const std::vector<std::uint32_t>& /*pattern*/, std::uint32_t /*mask*/,
                                   double /*interval*/)
    {
        return false;
    }
    // Starts sampling the port-0 lines in `mask` with the inputs, one port
    // value per input sample; started after StartInputs and before the mirror
    // output, whose clock takes both. StopStreams ends it. False when the
    // board refused (LastFault says why).
    virtual bool StartAuxInputs(std::uint32_t /*mask*/, double /*interval*/) { return false; }
    // Appends the port values sampled since the last read (value k of the
    // stream goes with input sample k); false when none came. A library error
    // is the stream's fault (StreamFault).
    virtual bool ReadAuxInputs(std::vector<std::uint32_t>& /*values*/) { return false; }
    // Starts the mirror stream: interleaved X,Y codes, or X,Y,Z codes when
    // `focusOutput` (>= 0) names the device's output that drives the focus.
    // False when the board refused (LastFault says why).
    virtual bool StartMirrors(std::int16_t* codes, std::uint32_t numScans, std::uint32_t scansInBuffer, double interval,
                              int focusOutput) = 0;
    // The same stream, its codes made by `source` as the board takes them:
    // `scans` scans from `firstScan` (counted from the stream's start) on, so
    // a stream of any length holds no more than the board's staging.
    using MirrorScanSource = std::function<void(std::uint64_t firstScan, std::int16_t* dest, std::uint64_t scans)>;
    virtual bool StartMirrorStream(MirrorScanSource source, double interval, int focusOutput) = 0;
    // New samples since the last read, written into `buffer` at their places in
    // the frame; false when none came.
    virtual bool ReadSamples(std::int16_t* buffer, std::int64_t& first, std::int64_t& last) = 0;
    // The first library error of the running streams; none while they run clean.
    virtual BoardFault StreamFault() const = 0;
    // Why the last call of StartInputs, StartMirrors, ParkMirrors or
    // SetNumberedOutput failed; none when it succeeded or the board cannot say.
    virtual BoardFault LastFault() const = 0;
    virtual void StopStreams() = 0;
    // False when the outputs could not be set (LastFault says why).
    virtual bool ParkMirrors() = 0;
    // Sets an analogue output counted over all devices (PMT control voltages);
    // true when there is no such output, false when it could not be set
    // (LastFault says why).
    virtual bool SetNumberedOutput(int output, float volts) = 0;
};

// The kinds of focus drive; each has travel limits of its own.
enum class FocusKind { None, Stage, Piezo };

// The focus (Z) drive: a Prior controller or a piezo.
class FocusDrive {
public:
    virtual ~FocusDrive() = default;
    virtual FocusKind Kind() const = 0;
    virtual double Position() const = 0; // um
    // False when the move could not be commanded (a piezo whose output write
    // the board refused; the board has said why): the focus stays where it was.
    virtual bool MoveTo(double position) = 0;
    // The same, for a caller that tells the user itself: a write the board
    // refused comes back in `refused` (its cause) instead of being shown.
    virtual bool TryMoveTo(double position, BoardFault& refused)
    {
        refused = {};
        return MoveTo(position);
    }
    // Where the scan's own waveform has taken a piezo it drives: the position
    // shown follows it; nothing is sent to the drive.
    virtual void FollowWaveform(double position) = 0;
    virtual void Poll() = 0;       // one step of a controller's poll cycle, every tick
    virtual bool Busy() const = 0; // a commanded move not yet confirmed
    // Whether Position() is where the drive stands: a controller's once it has
    // reported its position since it was opened and since its last move; a
    // drive that reports none (the piezo) always.
    virtual bool PositionKnown() const = 0;
    // Why the drive's position cannot be trusted: its replies are not
    // positions, or the position it reported after its last move does not
    // confirm that move. Empty when it can, and while a move is under way; the
    // next move clears it.
    virtual std::string Fault() const = 0;
    virtual bool Ready() const = 0; // can follow a scan now
    virtual bool Enabled() const = 0;
    virtual bool Answering() const = 0;
    virtual double StepTime() const = 0; // s per Z step
    // The device and channel of a piezo's output; false for any other drive.
    virtual bool PiezoOutput(int& device, int& channel) const = 0;
    // A piezo's volts per micrometre (0 for any other drive).
    virtual double PiezoVoltsPerMicron() const = 0;
    // The voltage range of a piezo's output; false for any other drive, and
    // for a piezo with no output.
    virtual bool PiezoOutputRange(double& minVolts, double& maxVolts) const = 0;
};

// The lasers' outputs that share the mirror device.
class LaserOutputs {
public:
    virtual ~LaserOutputs() = default;
    // Writes the laser outputs that waited for the mirror stream to stop.
    virtual void WritePending() = 0;
    // Switches every laser off; false when an output the board was to set to
    // 0 was refused (the board has said why).
    virtual bool AllOff() = 0;
};

// A motorised XY stage that carries the specimen (um). An instrument may have none.
class XYStageDrive {
public:
    virtual ~XYStageDrive() = default;
    // Starts a move to (x, y); false, with the reason, when it is refused and
    // nothing moved.
    virtual bool MoveTo(double x, double y, std::string& refusal) = 0;
    // Why a move to (x, y) would be refused (the stage is not enabled, the
    // target lies outside its travel); empty when it would be taken. Asked for
    // every position of a plan before anything moves.
    virtual std::string MoveRefusal(double /*x*/, double /*y*/) const { return {}; }
    // Where the stage stands; false while that is not known (not reported
    // since it opened or since its last move).
    virtual bool Position(double& x, double& y) const = 0;
    virtual void Poll() = 0;       // one step of its controller's cycle, every tick
    virtual bool Busy() const = 0; // a commanded move not yet confirmed
    // Why its position cannot be trusted; empty when it can.
    virtual std::string Fault() const = 0;
};

// A shutter in the excitation path: open while a frame's streams run, closed
// whenever the engine makes the outputs safe. An instrument may have none.
class ShutterControl {
public:
    virtual ~ShutterControl() = default;
    // False when it could not be switched (its cause in `why`).
    virtual bool SetOpen(bool open, std::string& why) = 0;
};

// What the engine drives, by role, handed over by the program's composition
// root. The board, the focus and the lasers are always there (a drive that
// is "none" stands for a missing focus); the XY stage and the shutter are
// null when the instrument has none.
struct ScanInstrument {
    ScanBoard& Board;     // the scanning board: mirrors out, PMT samples in
    FocusDrive& Focus;
    LaserOutputs& Lasers;
    int DeviceNum = 1; // the device that scans
    XYStageDrive* XYStage = nullptr;
    ShutterControl* Shutter = nullptr;
};
