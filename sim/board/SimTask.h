// One library task of the simulated board: its channels, timing and buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "daq/nidaqmx_prototypes.h"
#include "sim/board/SimChannelNames.h"

namespace simboard {

// Samples queued in order: appended at the back, consumed from the front. Only
// what is queued is stored, so a large configured buffer costs nothing until it
// fills, and the memory in use stays small and warm while the program keeps up.
class SampleFifo {
public:
    SampleFifo() = default;
    SampleFifo(const SampleFifo&) = delete;
    SampleFifo& operator=(const SampleFifo&) = delete;
    ~SampleFifo();
    // Room for `count` more values at the back; valid until the next call.
    int16* Append(std::size_t count);
    const int16* Front() const { return data.get() + head; }
    std::size_t Size() const { return tail - head; }
    void Consume(std::size_t count) { head += count < Size() ? count : Size(); }
    void Clear() { head = tail = 0; }

private:
    std::unique_ptr<int16[]> data;
    std::size_t capacity = 0, head = 0, tail = 0;
};

enum class TaskKind { None, AnalogIn, AnalogOut, DigitalOut, DigitalIn };

struct AIChannel {
    int physical = 0;
    std::string name;         // canonical "dev1/ai3"
    std::string assignedName; // lower case, may be empty
    int32 terminal = DAQmx_Val_Diff;
    double requestedLow = -10, requestedHigh = 10;
    int rangeIndex = 0; // range the board picked for the requested span
};

struct AOChannel {
    int physical = 0;
    std::string name, assignedName;
    double low = -10, high = 10; // requested output limits
};

struct DigitalChannel {
    int port = 0;
    std::uint32_t mask = 0;
    std::string name, assignedName;
};

struct SampleTiming {
    bool clocked = false;
    ClockSource source;
    double requestedRate = 0;
    int32 activeEdge = DAQmx_Val_Rising;
    int32 sampleMode = DAQmx_Val_ContSamps;
    std::uint64_t samplesPerChannel = 0;
};

// A digital edge on one of the device's PFI terminals that starts the task.
struct StartTrigger {
    bool configured = false;
    int pfi = 0;
    bool rising = true;
};

struct Task {
    std::uint64_t id = 0;
    TaskKind kind = TaskKind::None;
    int device = -1; // index into the profile's devices
    std::vector<AIChannel> ai;
    std::vector<AOChannel> ao;
    std::vector<DigitalChannel> digital;
    SampleTiming timing;

    bool running = false;
    bool everStarted = false;
    StartTrigger trigger;
    std::int64_t digitalStream = 0;    // clocked digital output: its number among the device's starts
    std::uint64_t lastPattern = ~0ull; // the value it last put out (none yet: an impossible one)
    bool waitingForTrigger = false; // started, its clock held until the edge comes
    std::int64_t armTick = 0;       // when it began to wait: earlier edges are missed
    int32 error = 0;             // sticky failure (underflow, overflow): every later call reports it
    std::int64_t startTick = 0;  // simulated time of the start
    std::int64_t divisor = 0;    // onboard clock: timebase ticks per sample
    std::uint64_t ticksDone = 0; // onboard clock: sample clock ticks already processed

    // Output buffer (analogue codes, or digital patterns), counted in samples per channel.
    std::uint64_t outBufferSize = 0;
    SampleFifo outQueue;                // analogue: scan-interleaved codes from sample `generated`
                                        // on (from sample 0 when regenerating)
    std::vector<std::uint32_t> pattern; // digital
    std::uint64_t written = 0, generated = 0;
    int32 regenMode = DAQmx_Val_AllowRegen;
    int32 writeRelativeTo = DAQmx_Val_CurrWritePos;
    int32 writeOffset = 0;

    // Input buffer, scan-interleaved raw codes.
    std::uint64_t inBufferSize = 0; // limit of unread scans before the input overflows
    SampleFifo inQueue;             // unread scans
    std::uint64_t acquired = 0, readCount = 0;
    bool readAllAvailable = false;
    std::vector<std::uint32_t> patternsIn; // clocked digital input: unread port values, oldest first

    std::size_t NumChannels() const
    {
        switch (kind) {
        case TaskKind::AnalogIn: return ai.size();
        case TaskKind::AnalogOut: return ao.size();
        case TaskKind::DigitalOut:
        case TaskKind::DigitalIn: return digital.size();
        case TaskKind::None: break;
        }
        return 0;
    }
    bool Finite() const { return timing.clocked && timing.sampleMode == DAQmx_Val_FiniteSamps; }
};

} // namespace simboard
