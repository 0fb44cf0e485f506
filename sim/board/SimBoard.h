// The simulated board: devices from a profile, tasks, the outputs they hold,
// and the world behind them (mirrors, specimen, PMTs, stage). One instance per
// process, guarded by one mutex; every entry point takes it for its whole call.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/board/SimClock.h"
#include "sim/board/SimErrors.h"
#include "sim/board/SimNoise.h"
#include "sim/board/SimProfile.h"
#include "sim/board/SimSpecimen.h"
#include "sim/board/SimStageLink.h"
#include "sim/board/SimTask.h"

namespace simboard {

struct DeviceState {
    std::vector<double> aoVolts;       // held output of every AO channel
    std::uint32_t port0 = 0;           // held pattern of digital port 0
    std::int64_t firstOutputTick = -1; // first sample of the latest clocked AO stream; -1: none yet
    // Every sample's state of port 0 under clocked digital output, as the
    // changes of its value: stream (count of clocked digital starts on the
    // device), sample of that stream, the value from then on.
    struct PortChange {
        std::int64_t stream = 0, sample = 0;
        std::uint32_t value = 0;
    };
    std::vector<PortChange> portHistory;
    std::int64_t digitalStreams = 0;
};

// An edge on a PFI terminal at a simulated time.
struct TerminalEdge {
    int device = 0;
    int pfi = 0;
    bool rising = true;
    std::int64_t tick = 0;
};

// The test pattern on an auxiliary input line of port 0: low until `first`,
// then high, toggling every `period` ticks (0: high from then on).
struct AuxPattern {
    bool driven = false;
    std::int64_t first = 0, period = 0;
};

// Settings for a Reset; empty strings fall back to the environment.
struct BoardSettings {
    std::string profile, clock, seed, fail, stopAfter, stageFile, trigger, aux;
    static BoardSettings FromEnvironment();
};

// Per-chunk scratch of the stream engine: the mirror drive of each sample clock
// tick and, once an input needs them, the beam positions.
struct TickChunk;

class Board {
public:
    Board();
    std::mutex mutex;

    // --- configuration (control functions) ---
    int32 Reset(const BoardSettings& settings);
    int32 SetClock(const std::string& spec);
    // The next `count` calls fail (-1: all, 0: none) once `succeeding` calls have succeeded.
    int32 FailCall(const std::string& entryPoint, int count, int succeeding = 0);
    int32 InjectedFailure(const char* entryPoint); // 0, or the status to return
    void StopSamplesAfter(double seconds);
    void SetStageZ(double um) { stage.SetDirect(um); }
    double StageZ() { return stage.Z(clock.Now()); }
    void SetStageXY(double xUm, double yUm) { stage.SetDirectXY(xUm, yUm); }
    StagePlace StageXY() { return stage.Place(clock.Now()); }
    void SetDetectorGain(int channel, double gain);
    // The mirrors' lag, changed while the board runs (a scanner warming up).
    void SetMirrorLag(double microseconds);
    SimClock& Clock() { return clock; }
    double HeldAOVoltage(const std::string& device, int channel) const;
    long long HeldPort(const std::string& device) const;
    int32 RenderGroundTruth(double x0, double y0, double x1, double y1, double z, int channel, int width, int height,
                            float* out) const;
    // The same at `count` places (xs[i], ys[i]), such as the columns of a scan path.
    int32 RenderGroundTruthAt(const double* xs, const double* ys, int count, double z, int channel, float* out) const;
    double FocusZ();
    // An edge on "PFI0", "Dev1/PFI0" or "/Dev1/PFI0" at `seconds` (negative: now).
    int32 AddTerminalEdge(const std::string& terminal, double seconds, bool rising);
    // Drives port-0 line `line` of every device with a test pattern seen by
    // digital inputs (first edge at `firstSeconds`; negative: not driven).
    int32 SetAuxPattern(int line, double firstSeconds, double periodSeconds);
    // The port-0 history of clocked digital output (see DeviceState); false for no such device.
    bool PortHistory(const std::string& device, const std::vector<DeviceState::PortChange>*& history) const;
    // Seconds of the first sample of the device's latest clocked output stream; NaN when none has left.
    double OutputStartSeconds(const std::string& device) const;

    // --- devices ---
    int32 SysDevNames(std::string& names) const;
    int32 ProductType(const std::string& device, std::string& type) const;
    int32 ResetDevice(const std::string& device);
    int32 CheckDevice(const std::string& device) const;
    // The device's terminals as the library lists them: "/Dev1/PFI0, /Dev1/PFI1, ...".
    int32 Terminals(const std::string& device, std::string& list) const;

    // --- tasks ---
    int32 CreateTask(TaskHandle* handle);
    int32 ClearTask(TaskHandle handle);
    // Finds a task; a failed task reports its failure unless `evenIfFailed`.
    int32 Lookup(TaskHandle handle, Task*& task, bool evenIfFailed = false);
    int32 Start(Task& task);
    int32 Stop(Task& task);
    int32 IsDone(Task& task, bool& done);

    int32 CreateAIVoltage(Task& task, const char* channels, const char* assignedName, int32 terminal, double low,
                          double high, int32 units, const char* scale);
    int32 CreateAOVoltage(Task& task, const char* channels, const char* assignedName, double low, double high,
                          int32 units, const char* scale);
    int32 CreateDigital(Task& task, TaskKind kind, const char* lines, const char* assignedName, int32 grouping);
    int32 ChannelName(const Task& task, std::uint32_t index, std::string& name) const;

    int32 ConfigureSampleClock(Task& task, const char* source, double rate, int32 edge, int32 mode,
                               std::uint64_t samplesPerChannel);
    int32 SampleClockRate(Task& task, double& rate);
    int32 ConfigureInputBuffer(Task& task, std::uint32_t samplesPerChannel);
    int32 ConfigureStartTrigger(Task& task, const char* source, int32 edge);
    void DisableStartTrigger(Task& task) { task.trigger = StartTrigger{}; }
    int32 ConfigureOutputBuffer(Task& task, std::uint32_t samplesPerChannel);

    // --- channel properties ---
    int32 FindAI(Task& task, const char* channel, AIChannel*& found);
    int32 FindAO(Task& task, const char* channel, AOChannel*& found);
    int32 SetAILimits(Task& task, const char* channel, const double* low, const double* high);
    int32 SetAIGain(Task& task, const char* channel, double gain);
    double AIRangeHigh(const Task& task, const AIChannel& ch) const;
    void ScalingCoefficients(int device, int rangeIndex, double c[4]) const;
    int32 AIResolution(const Task& task) const;
    int32 AOResolution(const Task& task) const;
    int32 SetAOLimits(Task& task, const char* channel, const double* low, const double* high);
    const DeviceProfile& Device(int index) const { return profile.devices[static_cast<std::size_t>(index)]; }

    // --- streaming (SimStreaming.cpp) ---
    void CatchUp();
    int32 ReadRaw(Task& task, int32 samplesPerChannel, double timeout, bool interleaved, int16* out,
                  std::uint64_t arraySize, int32& read, std::unique_lock<std::mutex>& lock);
    int32 ReadVolts(Task& task, int32 samplesPerChannel, double timeout, bool interleaved, double* out,
                    std::uint64_t arraySize, int32& read, std::unique_lock<std::mutex>& lock);
    int32 ReadPort(Task& task, std::uint32_t& value);
    // Clocked digital input: the port values sampled and not yet read (samples < 0: all of them).
    int32 ReadClockedPatterns(Task& task, int32 samples, std::uint32_t* values, std::uint64_t size, int32& read);
    int32 WriteCodes(Task& task, int32 samplesPerChannel, bool autoStart, double timeout, bool interleaved,
                     const int16* data, int32& written, std::unique_lock<std::mutex>& lock);
    int32 WriteVolts(Task& task, int32 samplesPerChannel, bool autoStart, double timeout, bool interleaved,
                     const double* data, int32& written, std::unique_lock<std::mutex>& lock);
    int32 WritePatterns(Task& task, int32 samplesPerChannel, bool autoStart, const std::uint32_t* data, int32& written);
    int32 WriteSpaceAvailable(Task& task, std::uint32_t& space);

private:
    friend struct StreamEngine;

    // Applies one on-demand value to an output channel.
    void HoldAO(const Task& task, std::size_t channel, double volts);
    double CodeToVolts(int device, int code) const;
    int VoltsToCode(int device, double volts) const;
    int32 ChooseAIRange(int device, double low, double high, int& rangeIndex) const;
    int32 VerifyTiming(Task& task);
    int32 TaskConflicts(const Task& task) const;
    void AllocateBuffers(Task& task);
    // Finds the terminal's device and PFI number; false when the board has no such terminal.
    bool FindTerminal(const std::string& terminal, int& device, int& pfi) const;
    // False with the reason when an item is not TERMINAL:SECONDS[:rising|falling] on a terminal of the board.
    bool ParseTriggerSchedule(const std::string& schedule, std::string& why);
    // False with the reason when an item is not LINE:SECONDS[:PERIOD].
    bool ParseAuxSchedule(const std::string& schedule, std::string& why);
    // The driven lines' levels at `tick`, and which lines are driven.
    std::uint32_t AuxLevels(std::int64_t tick, std::uint32_t& driven) const;
    // True once the edge a waiting task wants has come by `upTo`: its clock then starts at the edge.
    bool TriggerArrived(Task& task, std::int64_t upTo);
    void RunClockRoot(Task& root);
    std::uint64_t Tick(Task& task, std::uint64_t count, TickChunk& chunk, int depth);
    std::uint64_t TickAnalogOut(Task& task, std::uint64_t count, TickChunk& chunk);
    std::uint64_t TickAnalogIn(Task& task, std::uint64_t count, TickChunk& chunk);
    std::uint64_t TickDigitalOut(Task& task, std::uint64_t count);
    std::uint64_t TickDigitalIn(Task& task, std::uint64_t count, const TickChunk& chunk);
    void ComputeBeam(TickChunk& chunk);
    void ComputeFocus(TickChunk& chunk);
    double HeldVolts(const OutputRef& ref) const;
    // Where the beam is (um) and the focus (um) at each sample.
    struct BeamPath {
        const float *xs, *ys, *zs;
    };
    void AcquireScans(Task& task, const BeamPath& path, std::uint64_t count, double dwellSeconds, int16* dest);
    int32 WaitFor(Task& task, double timeout, std::unique_lock<std::mutex>& lock,
                  bool (*ready)(const Task&, std::uint64_t), std::uint64_t want);

    Profile profile;
    bool profileOk = false;
    std::string profileError;
    std::vector<DeviceState> devices;
    SimClock clock;
    StageLink stage;
    NoiseSource noise;
    Specimen specimen;
    std::map<std::uint64_t, std::unique_ptr<Task>> tasks;
    std::vector<TerminalEdge> edges;
    std::array<AuxPattern, 32> auxPatterns{};
    std::uint64_t nextTaskId = 0x51D0001;
    struct InjectedFault {
        int succeeding = 0; // calls that still succeed first
        int left = -1;      // calls left to fail after them (-1: all)
    };
    std::map<std::string, InjectedFault> failures; // by entry point
    std::map<std::string, std::int64_t> failuresFrom; // entry point -> every call fails from this tick on
    std::int64_t stopTick = INT64_MAX;
    double mirrorX = 0, mirrorY = 0; // beam position, um
    double piezoUm = 0;              // where the piezo stands, um (it lags its drive)
    std::int64_t piezoTick = -1;     // timebase tick of piezoUm; -1: settled at its drive
    std::array<double, 4> detectorGain{1, 1, 1, 1};
};

Board& TheBoard();

} // namespace simboard
