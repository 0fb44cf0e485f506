// The library's C entry points, each a thin call into the board. Every call
// takes the board's lock, honours injected failures, brings the simulated
// streams up to the present, and turns any unexpected C++ failure into a
// status, so nothing escapes into the C caller.
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

#include "daq/nidaqmx_prototypes.h"
#include "sim/board/SimBoard.h"
#include "sim/board/SimExport.h"

extern "C" {
// The definitions further down carry no export mark of their own; it is given here, once for each
// name in the list. Because these are C functions, a definition whose parameters differ from its
// declaration does not become an overload but fails to compile.
#define KESTRAVA_SIM_DECLARE(name, params) KESTRAVA_SIM_EXPORT int32 name params;
KESTRAVA_NIDAQMX_ENTRY_POINTS(KESTRAVA_SIM_DECLARE)
#undef KESTRAVA_SIM_DECLARE
}

// Every exported function has exactly the type the binder expects.
#define KESTRAVA_SIM_CHECK_TYPE(name, params)                                                                          \
    static_assert(std::is_same_v<decltype(&::name), name##_t>, #name " differs from the binder's prototype");
KESTRAVA_NIDAQMX_ENTRY_POINTS(KESTRAVA_SIM_CHECK_TYPE)
#undef KESTRAVA_SIM_CHECK_TYPE

using namespace simboard;

namespace {

using Lock = std::unique_lock<std::mutex>;
constexpr int32 kValBits = 10109; // resolution units: bits

// The common path of the entry points that touch the board: lock, injected failure, CatchUp, then
// the body. The body is also given the lock, so that a wait can release it. It must not call
// another entry point while holding it, because the mutex is not recursive and the thread would
// block on itself.
template <class Body>
int32 OnBoard(const char* entry, Body&& body)
{
    try {
        Board& board = TheBoard();
        Lock lock(board.mutex);
        // Checked before CatchUp, so a call that is made to fail neither runs its body nor moves
        // the streams itself. Zero means that no failure is due for this entry.
        if (int32 injected = board.InjectedFailure(entry)) return injected;
        // Bodies can rely on task state, such as the generated count or whether a task is done,
        // being current at the moment of the call.
        board.CatchUp();
        return body(board, lock);
    } catch (const std::bad_alloc&) {
        // Must stand before the catch-all, which would otherwise take this case too. The lock is
        // declared inside the try block, so it has already been released when either handler runs.
        return Fail(ErrInternal, "out of memory");
    } catch (...) {
        // The exception's type is not known here, so the name of the entry point is the only
        // detail passed on.
        return Fail(ErrInternal, entry);
    }
}

// OnBoard for calls that work on a task. The handle is resolved under the lock on each call, and a
// handle that Lookup refuses ends the call with its status before the body runs. The Task
// reference is good only while the lock is held; a body that releases the lock has to look the
// task up again.
template <class Body>
int32 OnTask(const char* entry, TaskHandle handle, Body&& body)
{
    return OnBoard(entry, [&](Board& board, Lock& lock) -> int32 {
        Task* task = nullptr;
        if (int32 s = board.Lookup(handle, task)) return s;
        return body(board, *task, lock);
    });
}

// For calls without a task handle. Going through OnBoard means that an injected failure still
// takes precedence over the "not supported" status.
int32 Unsupported(const char* entry, const char* what)
{
    return OnBoard(entry, [&](Board&, Lock&) -> int32 { return Fail(ErrNotSupported, what); });
}

// The handle is checked first, so a call with a bad handle reports the handle and not the missing
// feature.
int32 UnsupportedOnTask(const char* entry, TaskHandle handle, const char* what)
{
    return OnTask(entry, handle, [&](Board&, Task&, Lock&) -> int32 { return Fail(ErrNotSupported, what); });
}

// T is deduced from both arguments, which must agree exactly. Callers therefore name it, as in
// Put<bool32>, where the value's own type may not be that of the result pointer.
template <class T>
int32 Put(T* out, T value)
{
    if (out == nullptr) return Fail(ErrInvalidArgument, "null result pointer");
    *out = value;
    return 0;
}

// Shared body of the floating-point getters for an input channel. The channel is found by name
// within the task, then get computes the value from board, task and channel, and the result is
// converted to float64. A null data pointer is reported only after the channel has been found, so
// a wrong channel name wins over it.
template <class Get>
int32 AIProperty(const char* entry, TaskHandle h, const char* channel, float64* data, Get&& get)
{
    return OnTask(entry, h, [&](Board& b, Task& t, Lock&) -> int32 {
        AIChannel* ch = nullptr;
        if (int32 s = b.FindAI(t, channel, ch)) return s;
        return Put(data, static_cast<float64>(get(b, t, *ch)));
    });
}

// The same as AIProperty for output channels, with FindAO in place of FindAI.
template <class Get>
int32 AOProperty(const char* entry, TaskHandle h, const char* channel, float64* data, Get&& get)
{
    return OnTask(entry, h, [&](Board& b, Task& t, Lock&) -> int32 {
        AOChannel* ch = nullptr;
        if (int32 s = b.FindAO(t, channel, ch)) return s;
        return Put(data, static_cast<float64>(get(b, t, *ch)));
    });
}

// The limits are pointers so that one end can be set alone: the setters for the maximum pass null
// as low, and those for the minimum pass null as high.
int32 SetAI(const char* entry, TaskHandle h, const char* channel, const double* low, const double* high)
{
    return OnTask(entry, h, [&](Board& b, Task& t, Lock&) { return b.SetAILimits(t, channel, low, high); });
}

int32 SetAO(const char* entry, TaskHandle h, const char* channel, const double* low, const double* high)
{
    return OnTask(entry, h, [&](Board& b, Task& t, Lock&) { return b.SetAOLimits(t, channel, low, high); });
}

// Takes the first entry of the device's input ranges, so the gain and the reset values below
// depend on that list starting with the widest. The task needs a device: callers either test
// t.device >= 0 or have found one of its channels first.
double Widest(Board& b, const Task& t) { return b.Device(t.device).aiRanges.front(); }

// Succeeds when the task holds the named output channel.
int32 OnAOChannel(const char* entry, TaskHandle h, const char* channel)
{
    return OnTask(entry, h, [&](Board& b, Task& t, Lock&) {
        AOChannel* ch = nullptr;
        return b.FindAO(t, channel, ch);
    });
}

// The device's fixed DAC span: setting it to anything else is refused.
int32 CheckDACLimit(const char* entry, TaskHandle h, const char* channel, double value, bool high)
{
    return OnTask(entry, h, [&](Board& b, Task& t, Lock&) -> int32 {
        AOChannel* ch = nullptr;
        if (int32 s = b.FindAO(t, channel, ch)) return s;
        const auto& dev = b.Device(t.device);
        if (std::fabs(value - (high ? dev.aoHigh : dev.aoLow)) > 1e-9)
            return Fail(ErrRangeUnsupported, "the DAC range of " + dev.name + " is fixed");
        return 0;
    });
}

// Common to the 8-bit, 32-bit and scalar digital reads. A clocked input task delivers samples from
// its stream; other tasks have no stream, so the port is read once and the value stands for as
// many samples as were asked for.
int32 ReadPatterns(const char* entry, TaskHandle h, int32 samples, std::uint32_t* values, std::uint64_t size,
                   int32* read)
{
    return OnTask(entry, h, [&](Board& b, Task& t, Lock&) -> int32 {
        if (read) *read = 0;
        if (t.kind == TaskKind::DigitalIn && t.timing.clocked) {
            int32 n = 0;
            // n is passed on whatever the status, so samples delivered before a failure are still
            // counted.
            const int32 s = b.ReadClockedPatterns(t, samples, values, size, n);
            if (read) *read = n;
            return s;
        }
        std::uint32_t value = 0;
        if (int32 s = b.ReadPort(t, value)) return s;
        // A negative count asks for what is available, which for a port without a sample clock is
        // its single present value. A request for 3 samples on a port reading 5 gives 5, 5, 5.
        const std::uint64_t n = samples < 0 ? 1 : static_cast<std::uint64_t>(samples);
        // size counts array elements, not bytes. A null array is refused here as well, even for
        // zero samples.
        if (n > size || values == nullptr) return Fail(ErrBufferTooSmall, "read array too small");
        for (std::uint64_t i = 0; i < n; ++i) values[i] = value;
        if (read) *read = static_cast<int32>(n);
        return 0;
    });
}

// Common to the 8-bit and 32-bit digital writes. The count written is reported along with the
// status, on failure too.
int32 WritePatterns(const char* entry, TaskHandle h, int32 samples, bool32 autoStart, const std::uint32_t* data,
                    int32* written)
{
    return OnTask(entry, h, [&](Board& b, Task& t, Lock&) -> int32 {
        int32 n = 0;
        const int32 s = b.WritePatterns(t, samples, autoStart != 0, data, n);
        if (written) *written = n;
        return s;
    });
}

int32 NthChannel(const char* entry, TaskHandle h, uInt32 index, char buffer[], int32 bufferSize)
{
    return OnTask(entry, h, [&](Board& b, Task& t, Lock&) -> int32 {
        std::string name;
        if (int32 s = b.ChannelName(t, index, name)) return s;
        // A negative size becomes 0 before the cast; -1 would otherwise turn into 4294967295 and
        // claim a huge buffer.
        return CopyText(name, buffer, bufferSize < 0 ? 0u : static_cast<std::uint32_t>(bufferSize));
    });
}

} // namespace

extern "C" {

int32 DAQmxLoadTask(const char[], TaskHandle* taskHandle)
{
    // The handle is cleared before anything can fail, so the caller is not left holding an old
    // value after this call.
    if (taskHandle) *taskHandle = nullptr;
    return Unsupported(__func__, "the simulated board keeps no saved tasks");
}

int32 DAQmxCreateTask(const char[], TaskHandle* taskHandle)
{
    // The task name is ignored; tasks are known by their handle alone.
    return OnBoard(__func__, [&](Board& b, Lock&) { return b.CreateTask(taskHandle); });
}

int32 DAQmxSelfCal(const char deviceName[])
{
    // Nothing is calibrated: the result is simply whether the board accepts the device name.
    return OnBoard(__func__, [&](Board& b, Lock&) { return b.CheckDevice(deviceName ? deviceName : ""); });
}

int32 DAQmxGetAIDevScalingCoeff(TaskHandle taskHandle, const char channel[], float64* data, uInt32 arraySizeInElements)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) -> int32 {
        AIChannel* ch = nullptr;
        if (int32 s = b.FindAI(t, channel, ch)) return s;
        // A size of 0 is a query, answered with a positive count and not a status. It comes before
        // the null check because such a query may well pass a null array.
        if (arraySizeInElements == 0) return 4; // number of coefficients
        if (data == nullptr) return Fail(ErrInvalidArgument, "null coefficient array");
        double c[4];
        b.ScalingCoefficients(t.device, ch->rangeIndex, c);
        // A short array gets the first coefficients and a long one is padded with zeros: size 2
        // gives c[0] and c[1], size 6 gives all four followed by 0, 0.
        for (uInt32 i = 0; i < arraySizeInElements; ++i) data[i] = i < 4 ? c[i] : 0.0;
        return 0;
    });
}

int32 DAQmxAddGlobalChansToTask(TaskHandle taskHandle, const char[])
{
    return UnsupportedOnTask(__func__, taskHandle, "the simulated board keeps no global channels");
}

int32 DAQmxStartTask(TaskHandle taskHandle)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) { return b.Start(t); });
}

int32 DAQmxStopTask(TaskHandle taskHandle)
{
    // Does its own lookup through OnBoard, because OnTask leaves the last argument of Lookup at
    // its default and this call needs it to be true.
    return OnBoard(__func__, [&](Board& b, Lock&) -> int32 {
        Task* t = nullptr;
        if (int32 s = b.Lookup(taskHandle, t, true)) return s;
        // The task is stopped first and its stored error read afterwards, so the stop takes place
        // even when the call then returns that error.
        b.Stop(*t);
        return t->error != 0 ? Fail(t->error) : 0; // stopping reports what stopped the task
    });
}

int32 DAQmxClearTask(TaskHandle taskHandle)
{
    // The raw handle goes to the board, which resolves it and removes the task in one call under
    // the lock.
    return OnBoard(__func__, [&](Board& b, Lock&) { return b.ClearTask(taskHandle); });
}

int32 DAQmxWaitUntilTaskDone(TaskHandle taskHandle, float64 timeToWait)
{
    // Polls once a millisecond until the task is done, the time is up or the task is gone. The
    // lock is released for each sleep, so other threads can stop or clear the task, or use the
    // board, in the meantime.
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock& lock) -> int32 {
        bool done = false;
        b.IsDone(t, done);
        if (done) return 0;
        // Fails at once, since waiting could not change the answer for a task that has no end.
        if (!t.Finite()) return Fail(ErrReadTimeout, "a continuous task is never done");
        // Kept as a number because t may no longer exist once the lock has been released. Inside
        // the loop only the id is used to reach the task.
        const std::uint64_t id = t.id;
        // A negative time stands for the longest wait, and that is one hour: -1 gives 3600 s, 10
        // gives 10 s and 7200 is cut to 3600 s.
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration<double>(std::min(timeToWait < 0 ? 3600.0 : timeToWait, 3600.0));
        // Virtual time does not pass while this thread sleeps, so on a virtual clock the loop is
        // skipped and an unfinished task times out immediately. The test is repeated on each pass
        // because another thread may change the clock during a sleep.
        while (!b.Clock().IsVirtual() && std::chrono::steady_clock::now() < deadline) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.lock();
            Task* again = nullptr;
            // The id is turned back into a handle and looked up afresh. If the task was cleared
            // during the sleep, this returns the lookup's status instead of touching a dead
            // object.
            if (int32 s = b.Lookup(reinterpret_cast<TaskHandle>(static_cast<std::uintptr_t>(id)), again)) return s;
            // The catch-up done by OnBoard dates from before the sleep. Without this one, IsDone
            // would judge streams that had not advanced.
            b.CatchUp();
            b.IsDone(*again, done);
            if (done) return 0;
        }
        return Fail(ErrReadTimeout, "the task did not finish in time");
    });
}

int32 DAQmxIsTaskDone(TaskHandle taskHandle, bool32* isTaskDone)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) -> int32 {
        bool done = false;
        b.IsDone(t, done);
        return Put<bool32>(isTaskDone, done ? 1u : 0u);
    });
}

int32 DAQmxTaskControl(TaskHandle taskHandle, int32 action)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) -> int32 {
        // Start and stop act as the separate calls do. The four actions between them hold no
        // resources here, so they change nothing on the task and serve only as a check of its
        // clock.
        switch (action) {
        case 0: return b.Start(t); // start
        case 1:
        case 6: return b.Stop(t); // stop, abort
        case 2:
        case 3:
        case 4:
        case 5: { // verify, commit, reserve, unreserve
            // Without a sample clock there is nothing to verify. With one, asking for its rate
            // brings out a clock that cannot be resolved; the rate itself is dropped and only the
            // status counts.
            if (!t.timing.clocked) return 0;
            double rate = 0;
            return b.SampleClockRate(t, rate);
        }
        default: return Fail(ErrInvalidArgument, "task control action " + std::to_string(action));
        }
    });
}

int32 DAQmxGetNthTaskChannel(TaskHandle taskHandle, uInt32 index, char buffer[], int32 bufferSize)
{
    return NthChannel(__func__, taskHandle, index, buffer, bufferSize);
}

int32 DAQmxCreateAIVoltageChan(TaskHandle taskHandle, const char physicalChannel[], const char nameToAssignToChannel[],
                               int32 terminalConfig, float64 minVal, float64 maxVal, int32 units,
                               const char customScaleName[])
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) {
        return b.CreateAIVoltage(t, physicalChannel, nameToAssignToChannel, terminalConfig, minVal, maxVal, units,
                                 customScaleName);
    });
}

int32 DAQmxCreateAOVoltageChan(TaskHandle taskHandle, const char physicalChannel[], const char nameToAssignToChannel[],
                               float64 minVal, float64 maxVal, int32 units, const char customScaleName[])
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) {
        return b.CreateAOVoltage(t, physicalChannel, nameToAssignToChannel, minVal, maxVal, units, customScaleName);
    });
}

int32 DAQmxCreateDIChan(TaskHandle taskHandle, const char lines[], const char nameToAssignToLines[], int32 lineGrouping)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) {
        // Input and output lines share one routine in the board; the task kind is the only
        // difference between this call and DAQmxCreateDOChan.
        return b.CreateDigital(t, TaskKind::DigitalIn, lines, nameToAssignToLines, lineGrouping);
    });
}

int32 DAQmxCreateDOChan(TaskHandle taskHandle, const char lines[], const char nameToAssignToLines[], int32 lineGrouping)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) {
        return b.CreateDigital(t, TaskKind::DigitalOut, lines, nameToAssignToLines, lineGrouping);
    });
}

// A macro and not a function, so that __func__ gives the name of the entry point that uses it. It
// contains the return statement and expects the enclosing function to call its handle taskHandle.
#define KESTRAVA_SIM_NO_COUNTERS return UnsupportedOnTask(__func__, taskHandle, "counters are not simulated")

// The counter calls exist because the binder's list names them. They check the handle, then
// refuse; their other parameters are left unnamed because nothing reads them.
int32 DAQmxCreateCIFreqChan(TaskHandle taskHandle, const char[], const char[], float64, float64, int32, int32, int32,
                            float64, uInt32, const char[])
{
    KESTRAVA_SIM_NO_COUNTERS;
}
int32 DAQmxCreateCIPeriodChan(TaskHandle taskHandle, const char[], const char[], float64, float64, int32, int32, int32,
                              float64, uInt32, const char[])
{
    KESTRAVA_SIM_NO_COUNTERS;
}
int32 DAQmxCreateCICountEdgesChan(TaskHandle taskHandle, const char[], const char[], int32, uInt32, int32)
{
    KESTRAVA_SIM_NO_COUNTERS;
}
int32 DAQmxCreateCIPulseWidthChan(TaskHandle taskHandle, const char[], const char[], float64, float64, int32, int32,
                                  const char[])
{
    KESTRAVA_SIM_NO_COUNTERS;
}
int32 DAQmxCreateCISemiPeriodChan(TaskHandle taskHandle, const char[], const char[], float64, float64, int32,
                                  const char[])
{
    KESTRAVA_SIM_NO_COUNTERS;
}
int32 DAQmxCreateCITwoEdgeSepChan(TaskHandle taskHandle, const char[], const char[], float64, float64, int32, int32,
                                  int32, const char[])
{
    KESTRAVA_SIM_NO_COUNTERS;
}
int32 DAQmxCreateCOPulseChanFreq(TaskHandle taskHandle, const char[], const char[], int32, int32, float64, float64,
                                 float64)
{
    KESTRAVA_SIM_NO_COUNTERS;
}
int32 DAQmxCreateCOPulseChanTime(TaskHandle taskHandle, const char[], const char[], int32, int32, float64, float64,
                                 float64)
{
    KESTRAVA_SIM_NO_COUNTERS;
}
int32 DAQmxCreateCOPulseChanTicks(TaskHandle taskHandle, const char[], const char[], const char[], int32, int32, int32,
                                  int32)
{
    KESTRAVA_SIM_NO_COUNTERS;
}

int32 DAQmxCfgSampClkTiming(TaskHandle taskHandle, const char source[], float64 rate, int32 activeEdge,
                            int32 sampleMode, uInt64 sampsPerChanToAcquire)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) {
        return b.ConfigureSampleClock(t, source, rate, activeEdge, sampleMode, sampsPerChanToAcquire);
    });
}

int32 DAQmxSetSampClkSrc(TaskHandle taskHandle, const char* data)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) -> int32 {
        // This call changes only the source, so there must already be a rate, an edge and a mode
        // to carry over.
        if (!t.timing.clocked) return Fail(ErrNotSupported, "configure the sample clock first");
        // A copy, so the values handed back in cannot change while ConfigureSampleClock works on
        // the same task.
        const SampleTiming old = t.timing;
        // The rate given is the one first requested, not the one obtained. Sample clocks divide
        // 100 MHz by a whole number, so a request such as 3 MHz cannot be met exactly, and feeding
        // back the rounded rate would lose what was asked for.
        return b.ConfigureSampleClock(t, data, old.requestedRate, old.activeEdge, old.sampleMode,
                                      old.samplesPerChannel);
    });
}

int32 DAQmxCfgHandshakingTiming(TaskHandle taskHandle, int32, uInt64)
{
    return UnsupportedOnTask(__func__, taskHandle, "handshaking timing is not simulated");
}
int32 DAQmxCfgChangeDetectionTiming(TaskHandle taskHandle, const char[], const char[], int32, uInt64)
{
    return UnsupportedOnTask(__func__, taskHandle, "change detection timing is not simulated");
}
int32 DAQmxCfgImplicitTiming(TaskHandle taskHandle, int32, uInt64)
{
    return UnsupportedOnTask(__func__, taskHandle, "implicit timing is not simulated");
}

// Triggers: a digital edge on a PFI terminal can start a task; analogue and reference triggers are not simulated.
int32 DAQmxDisableStartTrig(TaskHandle taskHandle)
{
    // The board's routine gives no status that is used here, so the call succeeds once the handle
    // has been found.
    return OnTask(__func__, taskHandle, [](Board& b, Task& t, Lock&) {
        b.DisableStartTrigger(t);
        return 0;
    });
}
int32 DAQmxCfgDigEdgeStartTrig(TaskHandle taskHandle, const char triggerSource[], int32 triggerEdge)
{
    // The only trigger set-up that reaches the board; the analogue, reference, advance and
    // software ones below are refused.
    return OnTask(__func__, taskHandle,
                  [&](Board& b, Task& t, Lock&) { return b.ConfigureStartTrigger(t, triggerSource, triggerEdge); });
}
int32 DAQmxCfgAnlgEdgeStartTrig(TaskHandle taskHandle, const char[], int32, float64)
{
    return UnsupportedOnTask(__func__, taskHandle, "start triggers are not simulated");
}
int32 DAQmxCfgAnlgWindowStartTrig(TaskHandle taskHandle, const char[], int32, float64, float64)
{
    return UnsupportedOnTask(__func__, taskHandle, "start triggers are not simulated");
}
int32 DAQmxDisableRefTrig(TaskHandle taskHandle)
{
    // Succeeds without doing anything: no reference trigger can be configured, so a task is
    // already in the state asked for. The handle is still checked.
    return OnTask(__func__, taskHandle, [](Board&, Task&, Lock&) { return 0; });
}
int32 DAQmxCfgDigEdgeRefTrig(TaskHandle taskHandle, const char[], int32, uInt32)
{
    return UnsupportedOnTask(__func__, taskHandle, "reference triggers are not simulated");
}
int32 DAQmxCfgAnlgEdgeRefTrig(TaskHandle taskHandle, const char[], int32, float64, uInt32)
{
    return UnsupportedOnTask(__func__, taskHandle, "reference triggers are not simulated");
}
int32 DAQmxCfgAnlgWindowRefTrig(TaskHandle taskHandle, const char[], int32, float64, float64, uInt32)
{
    return UnsupportedOnTask(__func__, taskHandle, "reference triggers are not simulated");
}
int32 DAQmxDisableAdvTrig(TaskHandle taskHandle)
{
    // As for the reference trigger, "disabled" is the only state there is, so a valid handle is
    // enough.
    return OnTask(__func__, taskHandle, [](Board&, Task&, Lock&) { return 0; });
}
int32 DAQmxCfgDigEdgeAdvTrig(TaskHandle taskHandle, const char[], int32)
{
    return UnsupportedOnTask(__func__, taskHandle, "advance triggers are not simulated");
}
int32 DAQmxSendSoftwareTrigger(TaskHandle taskHandle, int32)
{
    return UnsupportedOnTask(__func__, taskHandle, "software triggers are not simulated");
}

// ---------------------------------------------------------------- reads

int32 DAQmxReadAnalogF64(TaskHandle taskHandle, int32 numSampsPerChan, float64 timeout, bool32 fillMode,
                         float64 readArray[], uInt32 arraySizeInSamps, int32* sampsPerChanRead, bool32*)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock& lock) -> int32 {
        int32 n = 0;
        // Only DAQmx_Val_GroupByScanNumber selects interleaved data, one value per channel for
        // each sample in turn. Other values of fillMode mean grouped by channel.
        const int32 s = b.ReadVolts(t, numSampsPerChan, timeout, fillMode == DAQmx_Val_GroupByScanNumber, readArray,
                                    arraySizeInSamps, n, lock);
        // Written whatever the status, so a read that fails part way can still report the samples
        // it delivered.
        if (sampsPerChanRead) *sampsPerChanRead = n;
        return s;
    });
}

int32 DAQmxReadAnalogScalarF64(TaskHandle taskHandle, float64 timeout, float64* value, bool32*)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock& lock) -> int32 {
        if (value == nullptr) return Fail(ErrInvalidArgument, "null value pointer");
        // Tested before the buffer is made, because its size comes from the task's input channels,
        // and another kind of task would leave it with no first element to return.
        if (t.kind != TaskKind::AnalogIn) return Fail(ErrChannelKind, "not an analogue input task");
        // A read takes one sample from each channel of the task, so the buffer needs room for a
        // whole scan although one value is returned. With three channels, the second and third
        // values are read and dropped.
        std::vector<double> scan(t.ai.size());
        int32 n = 0;
        if (int32 s = b.ReadVolts(t, 1, timeout, true, scan.data(), scan.size(), n, lock)) return s;
        *value = scan.front();
        return 0;
    });
}

int32 DAQmxReadBinaryI16(TaskHandle taskHandle, int32 numSampsPerChan, float64 timeout, bool32 fillMode,
                         int16 readArray[], uInt32 arraySizeInSamps, int32* sampsPerChanRead, bool32*)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock& lock) -> int32 {
        int32 n = 0;
        // The same arrangement as DAQmxReadAnalogF64, but with the board's raw codes, not volts.
        const int32 s = b.ReadRaw(t, numSampsPerChan, timeout, fillMode == DAQmx_Val_GroupByScanNumber, readArray,
                                  arraySizeInSamps, n, lock);
        if (sampsPerChanRead) *sampsPerChanRead = n;
        return s;
    });
}

int32 DAQmxReadBinaryU16(TaskHandle taskHandle, int32 numSampsPerChan, float64 timeout, bool32 fillMode,
                         uInt16 readArray[], uInt32 arraySizeInSamps, int32* sampsPerChanRead, bool32* reserved)
{
    // Same codes, seen as unsigned 16-bit values.
    return DAQmxReadBinaryI16(taskHandle, numSampsPerChan, timeout, fillMode, reinterpret_cast<int16*>(readArray),
                              arraySizeInSamps, sampsPerChanRead, reserved);
}

int32 DAQmxReadDigitalU8(TaskHandle taskHandle, int32 numSampsPerChan, float64, bool32, uInt8 readArray[],
                         uInt32 arraySizeInSamps, int32* sampsPerChanRead, bool32*)
{
    std::vector<std::uint32_t> values(arraySizeInSamps);
    const int32 s =
        ReadPatterns(__func__, taskHandle, numSampsPerChan, values.data(), arraySizeInSamps, sampsPerChanRead);
    if (readArray)
        for (std::size_t i = 0; sampsPerChanRead && i < static_cast<std::size_t>(*sampsPerChanRead); ++i)
            readArray[i] = static_cast<uInt8>(values[i]);
    return s;
}

int32 DAQmxReadDigitalU32(TaskHandle taskHandle, int32 numSampsPerChan, float64, bool32, uInt32 readArray[],
                          uInt32 arraySizeInSamps, int32* sampsPerChanRead, bool32*)
{
    // The array already has the width of a pattern, so it is filled directly. The timeout and the
    // fill mode are not used by digital reads.
    return ReadPatterns(__func__, taskHandle, numSampsPerChan, readArray, arraySizeInSamps, sampsPerChanRead);
}

int32 DAQmxReadDigitalScalarU32(TaskHandle taskHandle, float64, uInt32* value, bool32*)
{
    // A null value is passed with a size of 0, so on a port without a sample clock the one sample
    // does not fit and the call fails as a buffer that is too small.
    return ReadPatterns(__func__, taskHandle, 1, value, value ? 1 : 0, nullptr);
}

// Gives one byte, 0 or 1, for each line of the task. The bytes follow the order of the task's
// channels and, within a channel, rising line number; DAQmxWriteDigitalLines uses the same order.
int32 DAQmxReadDigitalLines(TaskHandle taskHandle, int32 numSampsPerChan, float64, bool32, uInt8 readArray[],
                            uInt32 arraySizeInBytes, int32* sampsPerChanRead, int32* numBytesPerSamp, bool32*)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) -> int32 {
        std::uint32_t value = 0;
        // The port is read once, and each sample returned below repeats that reading.
        if (int32 s = b.ReadPort(t, value)) return s;
        std::vector<std::uint8_t> lines;
        for (const auto& ch : t.digital)
            for (int l = 0; l < 32; ++l)
                if (ch.mask & (1u << l)) lines.push_back((value >> l) & 1u);
        const std::size_t n = numSampsPerChan < 0 ? 1 : static_cast<std::size_t>(numSampsPerChan);
        // The size here is in bytes, one for each line and sample: 4 samples of 3 lines need 12.
        if (readArray == nullptr || n * lines.size() > arraySizeInBytes)
            return Fail(ErrBufferTooSmall, "read array too small");
        for (std::size_t s = 0; s < n; ++s) std::memcpy(readArray + s * lines.size(), lines.data(), lines.size());
        if (sampsPerChanRead) *sampsPerChanRead = static_cast<int32>(n);
        if (numBytesPerSamp) *numBytesPerSamp = static_cast<int32>(lines.size());
        return 0;
    });
}

int32 DAQmxReadCounterF64(TaskHandle taskHandle, int32, float64, float64[], uInt32, int32*, bool32*)
{
    KESTRAVA_SIM_NO_COUNTERS;
}
int32 DAQmxReadCounterU32(TaskHandle taskHandle, int32, float64, uInt32[], uInt32, int32*, bool32*)
{
    KESTRAVA_SIM_NO_COUNTERS;
}
int32 DAQmxReadCounterScalarF64(TaskHandle taskHandle, float64, float64*, bool32*) { KESTRAVA_SIM_NO_COUNTERS; }
int32 DAQmxReadCounterScalarU32(TaskHandle taskHandle, float64, uInt32*, bool32*) { KESTRAVA_SIM_NO_COUNTERS; }

// Raw data are the 16-bit codes, interleaved by scan, so this is DAQmxReadBinaryI16 with the size
// converted from bytes.
int32 DAQmxReadRaw(TaskHandle taskHandle, int32 numSampsPerChan, float64 timeout, void* readArray,
                   uInt32 arraySizeInBytes, int32* sampsRead, int32* numBytesPerSamp, bool32* reserved)
{
    // Set before the read, so the sample width is reported even if the read then fails.
    if (numBytesPerSamp) *numBytesPerSamp = 2;
    // Half the bytes, rounded down, gives the number of whole codes that fit: 1001 bytes hold 500.
    return DAQmxReadBinaryI16(taskHandle, numSampsPerChan, timeout, DAQmx_Val_GroupByScanNumber,
                              static_cast<int16*>(readArray), arraySizeInBytes / 2, sampsRead, reserved);
}

int32 DAQmxGetNthTaskReadChannel(TaskHandle taskHandle, uInt32 index, char buffer[], int32 bufferSize)
{
    return NthChannel(__func__, taskHandle, index, buffer, bufferSize);
}

// ---------------------------------------------------------------- writes

int32 DAQmxWriteAnalogF64(TaskHandle taskHandle, int32 numSampsPerChan, bool32 autoStart, float64 timeout,
                          bool32 dataLayout, const float64 writeArray[], int32* sampsPerChanWritten, bool32*)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock& lock) -> int32 {
        int32 n = 0;
        // Only DAQmx_Val_GroupByScanNumber marks the data as interleaved; other values mean one
        // channel after another. The samples accepted are counted even when the status is an
        // error.
        const int32 s = b.WriteVolts(t, numSampsPerChan, autoStart != 0, timeout,
                                     dataLayout == DAQmx_Val_GroupByScanNumber, writeArray, n, lock);
        if (sampsPerChanWritten) *sampsPerChanWritten = n;
        return s;
    });
}

int32 DAQmxWriteAnalogScalarF64(TaskHandle taskHandle, bool32 autoStart, float64 timeout, float64 value, bool32*)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock& lock) -> int32 {
        // The data pointer below refers to a single double. With two channels the board would
        // expect two values for the one sample and read past it, so the channel count must be
        // exactly one.
        if (t.ao.size() != 1) return Fail(ErrInvalidArgument, "a scalar write needs a task with one channel");
        int32 n = 0;
        return b.WriteVolts(t, 1, autoStart != 0, timeout, true, &value, n, lock);
    });
}

int32 DAQmxWriteBinaryI16(TaskHandle taskHandle, int32 numSampsPerChan, bool32 autoStart, float64 timeout,
                          bool32 dataLayout, const int16 writeArray[], int32* sampsPerChanWritten, bool32*)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock& lock) -> int32 {
        int32 n = 0;
        // Writes raw DAC codes; apart from the data type it follows DAQmxWriteAnalogF64.
        const int32 s = b.WriteCodes(t, numSampsPerChan, autoStart != 0, timeout,
                                     dataLayout == DAQmx_Val_GroupByScanNumber, writeArray, n, lock);
        if (sampsPerChanWritten) *sampsPerChanWritten = n;
        return s;
    });
}

int32 DAQmxWriteBinaryU16(TaskHandle taskHandle, int32 numSampsPerChan, bool32 autoStart, float64 timeout,
                          bool32 dataLayout, const uInt16 writeArray[], int32* sampsPerChanWritten, bool32* reserved)
{
    // The bits are passed unchanged and read as signed codes, so 65535 is written as -1.
    return DAQmxWriteBinaryI16(taskHandle, numSampsPerChan, autoStart, timeout, dataLayout,
                               reinterpret_cast<const int16*>(writeArray), sampsPerChanWritten, reserved);
}

int32 DAQmxWriteDigitalU8(TaskHandle taskHandle, int32 numSampsPerChan, bool32 autoStart, float64, bool32,
                          const uInt8 writeArray[], int32* sampsPerChanWritten, bool32*)
{
    std::vector<std::uint32_t> values;
    if (writeArray && numSampsPerChan > 0) values.assign(writeArray, writeArray + numSampsPerChan);
    return WritePatterns(__func__, taskHandle, numSampsPerChan, autoStart, writeArray ? values.data() : nullptr,
                         sampsPerChanWritten);
}

int32 DAQmxWriteDigitalU32(TaskHandle taskHandle, int32 numSampsPerChan, bool32 autoStart, float64, bool32,
                           const uInt32 writeArray[], int32* sampsPerChanWritten, bool32*)
{
    return WritePatterns(__func__, taskHandle, numSampsPerChan, autoStart, writeArray, sampsPerChanWritten);
}

int32 DAQmxWriteDigitalScalarU32(TaskHandle taskHandle, bool32 autoStart, float64, uInt32 value, bool32*)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) -> int32 {
        // Refuses a clocked task, for which one lone value would be a one-sample waveform and not
        // a level to hold.
        if (t.timing.clocked) return Fail(ErrNotSupported, "a scalar write needs a task without a sample clock");
        int32 n = 0;
        return b.WritePatterns(t, 1, autoStart != 0, &value, n);
    });
}

int32 DAQmxWriteDigitalLines(TaskHandle taskHandle, int32 numSampsPerChan, bool32 autoStart, float64, bool32,
                             const uInt8 writeArray[], int32* sampsPerChanWritten, bool32*)
{
    // Turns one byte per line into port patterns in three steps: list the lines of the task, build
    // one combined pattern for each sample, then lay the patterns out per channel as WritePatterns
    // takes them.
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) -> int32 {
        if (t.kind != TaskKind::DigitalOut) return Fail(ErrChannelKind, "not a digital output task");
        std::vector<int> lines;
        // The position in this list is the position of the line's byte within a sample: channels
        // in task order, then rising line number.
        for (const auto& ch : t.digital)
            for (int l = 0; l < 32; ++l)
                if (ch.mask & (1u << l)) lines.push_back(l);
        // A negative count must be refused before it is cast to an unsigned size below, where -1
        // would ask for an enormous vector. A null array is accepted only when there are no
        // samples to take from it.
        if (numSampsPerChan < 0 || (writeArray == nullptr && numSampsPerChan > 0))
            return Fail(ErrInvalidArgument, "write array");
        std::vector<std::uint32_t> values(static_cast<std::size_t>(numSampsPerChan), 0);
        for (std::size_t s = 0; s < values.size(); ++s)
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (writeArray[s * lines.size() + i]) values[s] |= 1u << lines[i];
        // One combined pattern per sample: spread it over the task's channels.
        std::vector<std::uint32_t> perChannel(values.size() * t.digital.size());
        // Samples run in the outer loop, so the layout is interleaved by scan. With two channels,
        // the patterns 0x1 and 0x9 become 0x1, 0x1, 0x9, 0x9: each channel receives the full
        // pattern, including bits that belong to its neighbours.
        for (std::size_t s = 0; s < values.size(); ++s)
            for (std::size_t c = 0; c < t.digital.size(); ++c) perChannel[s * t.digital.size() + c] = values[s];
        int32 n = 0;
        const int32 status = b.WritePatterns(t, numSampsPerChan, autoStart != 0, perChannel.data(), n);
        if (sampsPerChanWritten) *sampsPerChanWritten = n;
        return status;
    });
}

int32 DAQmxWriteRaw(TaskHandle taskHandle, int32 numSamps, bool32 autoStart, float64 timeout, const void* writeArray,
                    int32* sampsPerChanWritten, bool32* reserved)
{
    // The count is in samples, not bytes, so unlike DAQmxReadRaw no size has to be converted. The
    // data are taken as 16-bit codes interleaved by scan.
    return DAQmxWriteBinaryI16(taskHandle, numSamps, autoStart, timeout, DAQmx_Val_GroupByScanNumber,
                               static_cast<const int16*>(writeArray), sampsPerChanWritten, reserved);
}

int32 DAQmxExportSignal(TaskHandle taskHandle, int32, const char[])
{
    return UnsupportedOnTask(__func__, taskHandle, "exporting signals is not simulated");
}

int32 DAQmxCfgInputBuffer(TaskHandle taskHandle, uInt32 numSampsPerChan)
{
    return OnTask(__func__, taskHandle,
                  [&](Board& b, Task& t, Lock&) { return b.ConfigureInputBuffer(t, numSampsPerChan); });
}

int32 DAQmxCfgOutputBuffer(TaskHandle taskHandle, uInt32 numSampsPerChan)
{
    return OnTask(__func__, taskHandle,
                  [&](Board& b, Task& t, Lock&) { return b.ConfigureOutputBuffer(t, numSampsPerChan); });
}

int32 DAQmxConnectTerms(const char[], const char[], int32)
{
    // The route calls name terminals and have no task handle, so there is nothing to look up
    // before refusing.
    return Unsupported(__func__, "terminal routes are not simulated");
}
int32 DAQmxDisconnectTerms(const char[], const char[])
{
    return Unsupported(__func__, "terminal routes are not simulated");
}
int32 DAQmxTristateOutputTerm(const char[]) { return Unsupported(__func__, "terminal routes are not simulated"); }

int32 DAQmxResetDevice(const char deviceName[])
{
    return OnBoard(__func__, [&](Board& b, Lock&) { return b.ResetDevice(deviceName ? deviceName : ""); });
}

// ---------------------------------------------------------------- errors

int32 DAQmxGetErrorString(int32 errorCode, char errorString[], uInt32 bufferSize)
{
    // Does not go through OnBoard: the call takes no board lock, cannot be hit by an injected
    // failure and does not move the streams, so asking what an error means leaves the simulation
    // as it was.
    try {
        return CopyText(StatusText(errorCode), errorString, bufferSize);
    } catch (...) {
        // Returned without calling Fail, unlike in OnBoard, so a failure to describe one error
        // does not record another.
        return ErrInternal;
    }
}

int32 DAQmxGetExtendedErrorInfo(char errorString[], uInt32 bufferSize)
{
    try {
        // Bypasses OnBoard for the same reasons as DAQmxGetErrorString. An injected failure here
        // would get in the way of reading the text of the error that came before.
        return CopyText(LastErrorText(), errorString, bufferSize);
    } catch (...) {
        return ErrInternal;
    }
}

// ---------------------------------------------------------------- channel properties

int32 DAQmxGetAIResolutionUnits(TaskHandle taskHandle, const char channel[], int32* data)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) -> int32 {
        AIChannel* ch = nullptr;
        // The answer is the same for each channel, but the name must still belong to the task.
        if (int32 s = b.FindAI(t, channel, ch)) return s;
        return Put(data, kValBits);
    });
}
int32 DAQmxGetAIResolution(TaskHandle taskHandle, const char channel[], float64* data)
{
    // The resolution comes from the task's board, not from the channel, which is looked up only to
    // check its name.
    return AIProperty(__func__, taskHandle, channel, data,
                      [](Board& b, Task& t, AIChannel&) { return b.AIResolution(t); });
}
int32 DAQmxGetAOResolutionUnits(TaskHandle taskHandle, const char channel[], int32* data)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) -> int32 {
        AOChannel* ch = nullptr;
        if (int32 s = b.FindAO(t, channel, ch)) return s;
        return Put(data, kValBits);
    });
}
int32 DAQmxGetAOResolution(TaskHandle taskHandle, const char channel[], float64* data)
{
    return AOProperty(__func__, taskHandle, channel, data,
                      [](Board& b, Task& t, AOChannel&) { return b.AOResolution(t); });
}

// Range high/low and max/min both describe the range the board picked for the
// requested span; setting either asks for a new span.
int32 DAQmxGetAIRngHigh(TaskHandle taskHandle, const char channel[], float64* data)
{
    return AIProperty(__func__, taskHandle, channel, data,
                      [](Board& b, Task& t, AIChannel& c) { return b.AIRangeHigh(t, c); });
}
int32 DAQmxSetAIRngHigh(TaskHandle taskHandle, const char channel[], float64 data)
{
    return SetAI(__func__, taskHandle, channel, nullptr, &data);
}
int32 DAQmxResetAIRngHigh(TaskHandle taskHandle, const char channel[])
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) {
        // A task has no device (a negative index) until one is assigned, and Device must not be
        // called with that index. In that case 10 V stands in for the device's widest range.
        const double high = t.device >= 0 ? Widest(b, t) : 10.0;
        return b.SetAILimits(t, channel, nullptr, &high);
    });
}
int32 DAQmxGetAIRngLow(TaskHandle taskHandle, const char channel[], float64* data)
{
    // Input ranges are symmetric around zero, so the low end is the high end negated: a picked
    // range of 5 V reads as -5.
    return AIProperty(__func__, taskHandle, channel, data,
                      [](Board& b, Task& t, AIChannel& c) { return -b.AIRangeHigh(t, c); });
}
int32 DAQmxSetAIRngLow(TaskHandle taskHandle, const char channel[], float64 data)
{
    return SetAI(__func__, taskHandle, channel, &data, nullptr);
}
int32 DAQmxResetAIRngLow(TaskHandle taskHandle, const char channel[])
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) {
        // The mirror image of the high reset: minus the widest range, or -10 V while the task has
        // no device.
        const double low = t.device >= 0 ? -Widest(b, t) : -10.0;
        return b.SetAILimits(t, channel, &low, nullptr);
    });
}
int32 DAQmxGetAIMax(TaskHandle taskHandle, const char channel[], float64* data)
{
    return AIProperty(__func__, taskHandle, channel, data,
                      [](Board& b, Task& t, AIChannel& c) { return b.AIRangeHigh(t, c); });
}
int32 DAQmxSetAIMax(TaskHandle taskHandle, const char channel[], float64 data)
{
    return SetAI(__func__, taskHandle, channel, nullptr, &data);
}
// Maximum and upper range end are one setting here, so both resets share one path. The board sees
// this call as DAQmxResetAIRngHigh.
int32 DAQmxResetAIMax(TaskHandle taskHandle, const char channel[]) { return DAQmxResetAIRngHigh(taskHandle, channel); }
int32 DAQmxGetAIMin(TaskHandle taskHandle, const char channel[], float64* data)
{
    return AIProperty(__func__, taskHandle, channel, data,
                      [](Board& b, Task& t, AIChannel& c) { return -b.AIRangeHigh(t, c); });
}
int32 DAQmxSetAIMin(TaskHandle taskHandle, const char channel[], float64 data)
{
    return SetAI(__func__, taskHandle, channel, &data, nullptr);
}
int32 DAQmxResetAIMin(TaskHandle taskHandle, const char channel[]) { return DAQmxResetAIRngLow(taskHandle, channel); }
int32 DAQmxGetAIGain(TaskHandle taskHandle, const char channel[], float64* data)
{
    // The gain is the widest range divided by the one picked: on a device whose widest range is 10
    // V, a picked range of 2 V gives 5, and the widest itself gives 1.
    return AIProperty(__func__, taskHandle, channel, data,
                      [](Board& b, Task& t, AIChannel& c) { return Widest(b, t) / b.AIRangeHigh(t, c); });
}
int32 DAQmxSetAIGain(TaskHandle taskHandle, const char channel[], float64 data)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) { return b.SetAIGain(t, channel, data); });
}
int32 DAQmxResetAIGain(TaskHandle taskHandle, const char channel[])
{
    // A gain of 1 corresponds to the widest range, as the formula in the getter shows.
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) { return b.SetAIGain(t, channel, 1.0); });
}

int32 DAQmxGetAOMax(TaskHandle taskHandle, const char channel[], float64* data)
{
    // Returns the limit stored with the channel. This differs from the input side, where the
    // getter returns the range the board picked and not the limit requested.
    return AOProperty(__func__, taskHandle, channel, data, [](Board&, Task&, AOChannel& c) { return c.high; });
}
int32 DAQmxSetAOMax(TaskHandle taskHandle, const char channel[], float64 data)
{
    return SetAO(__func__, taskHandle, channel, nullptr, &data);
}
int32 DAQmxResetAOMax(TaskHandle taskHandle, const char channel[])
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) {
        // The default is the full DAC span of the device, or 10 V while the task has no device to
        // ask.
        const double high = t.device >= 0 ? b.Device(t.device).aoHigh : 10.0;
        return b.SetAOLimits(t, channel, nullptr, &high);
    });
}
int32 DAQmxGetAOMin(TaskHandle taskHandle, const char channel[], float64* data)
{
    return AOProperty(__func__, taskHandle, channel, data, [](Board&, Task&, AOChannel& c) { return c.low; });
}
int32 DAQmxSetAOMin(TaskHandle taskHandle, const char channel[], float64 data)
{
    return SetAO(__func__, taskHandle, channel, &data, nullptr);
}
int32 DAQmxResetAOMin(TaskHandle taskHandle, const char channel[])
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) {
        // Without a device the lower limit falls back to -10 V, matching the 10 V used for the
        // maximum.
        const double low = t.device >= 0 ? b.Device(t.device).aoLow : -10.0;
        return b.SetAOLimits(t, channel, &low, nullptr);
    });
}
int32 DAQmxGetAODACRngHigh(TaskHandle taskHandle, const char channel[], float64* data)
{
    // Taken from the device and not from the channel: narrowing the channel with DAQmxSetAOMax
    // does not change the DAC range reported here.
    return AOProperty(__func__, taskHandle, channel, data,
                      [](Board& b, Task& t, AOChannel&) { return b.Device(t.device).aoHigh; });
}
int32 DAQmxSetAODACRngHigh(TaskHandle taskHandle, const char channel[], float64 data)
{
    // Nothing is stored: the call succeeds only if the value equals the limit the device already
    // has.
    return CheckDACLimit(__func__, taskHandle, channel, data, true);
}
int32 DAQmxResetAODACRngHigh(TaskHandle taskHandle, const char channel[])
{
    return OnAOChannel(__func__, taskHandle, channel); // the span is fixed: already at its default
}
int32 DAQmxGetAODACRngLow(TaskHandle taskHandle, const char channel[], float64* data)
{
    return AOProperty(__func__, taskHandle, channel, data,
                      [](Board& b, Task& t, AOChannel&) { return b.Device(t.device).aoLow; });
}
int32 DAQmxSetAODACRngLow(TaskHandle taskHandle, const char channel[], float64 data)
{
    return CheckDACLimit(__func__, taskHandle, channel, data, false);
}
int32 DAQmxResetAODACRngLow(TaskHandle taskHandle, const char channel[])
{
    return OnAOChannel(__func__, taskHandle, channel);
}

// ---------------------------------------------------------------- task properties

int32 DAQmxGetReadReadAllAvailSamp(TaskHandle taskHandle, bool32* data)
{
    return OnTask(__func__, taskHandle,
                  [&](Board&, Task& t, Lock&) { return Put<bool32>(data, t.readAllAvailable ? 1u : 0u); });
}
int32 DAQmxSetReadReadAllAvailSamp(TaskHandle taskHandle, bool32 data)
{
    return OnTask(__func__, taskHandle, [&](Board&, Task& t, Lock&) -> int32 {
        // Only the setter insists on an input task; the getter above reports the flag for a task
        // of whatever kind.
        if (t.kind != TaskKind::AnalogIn && t.kind != TaskKind::DigitalIn)
            return Fail(ErrChannelKind, "not an input task");
        t.readAllAvailable = data != 0;
        return 0;
    });
}

int32 DAQmxGetDevProductType(const char device[], char* data, uInt32 bufferSize)
{
    return OnBoard(__func__, [&](Board& b, Lock&) -> int32 {
        std::string type;
        if (int32 s = b.ProductType(device ? device : "", type)) return s;
        return CopyText(type, data, bufferSize);
    });
}

int32 DAQmxGetDevTerminals(const char device[], char* data, uInt32 bufferSize)
{
    return OnBoard(__func__, [&](Board& b, Lock&) -> int32 {
        std::string list;
        if (int32 s = b.Terminals(device ? device : "", list)) return s;
        return CopyText(list, data, bufferSize);
    });
}

int32 DAQmxGetSampClkRate(TaskHandle taskHandle, float64* data)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) -> int32 {
        double rate = 0;
        // A task whose rate the board cannot give returns that status, and data is left unwritten.
        if (int32 s = b.SampleClockRate(t, rate)) return s;
        return Put(data, rate);
    });
}

int32 DAQmxGetSysDevNames(char* data, uInt32 bufferSize)
{
    return OnBoard(__func__, [&](Board& b, Lock&) -> int32 {
        std::string names;
        if (int32 s = b.SysDevNames(names)) {
            // The result of this copy is ignored on purpose, as the status to report is the one
            // that made the lookup fail.
            CopyText("", data, bufferSize); // callers parse the buffer even after a failure
            return s;
        }
        return CopyText(names, data, bufferSize);
    });
}

namespace {
// The kind check shared by the write properties below, which accept analogue and digital output
// tasks alike. DAQmxGetWriteSpaceAvail does not use it and hands the task straight to the board.
int32 OutputTask(Task& t)
{
    if (t.kind != TaskKind::AnalogOut && t.kind != TaskKind::DigitalOut)
        return Fail(ErrChannelKind, "not an output task");
    return 0;
}
} // namespace

int32 DAQmxGetWriteOffset(TaskHandle taskHandle, int32* data)
{
    return OnTask(__func__, taskHandle, [&](Board&, Task& t, Lock&) -> int32 {
        if (int32 s = OutputTask(t)) return s;
        return Put(data, t.writeOffset);
    });
}
int32 DAQmxSetWriteOffset(TaskHandle taskHandle, int32 data)
{
    return OnTask(__func__, taskHandle, [&](Board&, Task& t, Lock&) -> int32 {
        if (int32 s = OutputTask(t)) return s;
        // Stored as given, negative values included, and allowed while the task runs; nothing is
        // checked against the buffer at this point.
        t.writeOffset = data;
        return 0;
    });
}
int32 DAQmxGetWriteRelativeTo(TaskHandle taskHandle, int32* data)
{
    return OnTask(__func__, taskHandle, [&](Board&, Task& t, Lock&) -> int32 {
        if (int32 s = OutputTask(t)) return s;
        return Put(data, t.writeRelativeTo);
    });
}
int32 DAQmxSetWriteRelativeTo(TaskHandle taskHandle, int32 data)
{
    return OnTask(__func__, taskHandle, [&](Board&, Task& t, Lock&) -> int32 {
        if (int32 s = OutputTask(t)) return s;
        // Only the first sample and the current write position are known as references. Another
        // value is refused and the previous setting stays.
        if (data != DAQmx_Val_FirstSample && data != DAQmx_Val_CurrWritePos)
            return Fail(ErrInvalidArgument, "write position reference " + std::to_string(data));
        t.writeRelativeTo = data;
        return 0;
    });
}
int32 DAQmxGetWriteRegenMode(TaskHandle taskHandle, int32* data)
{
    return OnTask(__func__, taskHandle, [&](Board&, Task& t, Lock&) -> int32 {
        if (int32 s = OutputTask(t)) return s;
        return Put(data, t.regenMode);
    });
}
int32 DAQmxSetWriteRegenMode(TaskHandle taskHandle, int32 data)
{
    return OnTask(__func__, taskHandle, [&](Board&, Task& t, Lock&) -> int32 {
        if (int32 s = OutputTask(t)) return s;
        // The mode is fixed once the task has started, so it must be set before the start. The
        // write offset and its reference have no such limit.
        if (t.running) return Fail(ErrTaskRunning);
        if (data != DAQmx_Val_AllowRegen && data != DAQmx_Val_DoNotAllowRegen)
            return Fail(ErrInvalidArgument, "regeneration mode " + std::to_string(data));
        t.regenMode = data;
        return 0;
    });
}
int32 DAQmxGetWriteSpaceAvail(TaskHandle taskHandle, uInt32* data)
{
    return OnTask(__func__, taskHandle, [&](Board& b, Task& t, Lock&) -> int32 {
        std::uint32_t space = 0;
        if (int32 s = b.WriteSpaceAvailable(t, space)) return s;
        return Put(data, space);
    });
}
int32 DAQmxGetWriteTotalSampPerChanGenerated(TaskHandle taskHandle, uInt64* data)
{
    return OnTask(__func__, taskHandle, [&](Board&, Task& t, Lock&) -> int32 {
        if (int32 s = OutputTask(t)) return s;
        // The count is up to date without further work, because OnBoard has caught up with the
        // clock before this body runs.
        return Put<uInt64>(data, t.generated);
    });
}
int32 DAQmxGetWriteCurrWritePos(TaskHandle taskHandle, uInt64* data)
{
    return OnTask(__func__, taskHandle, [&](Board&, Task& t, Lock&) -> int32 {
        if (int32 s = OutputTask(t)) return s;
        // Counts what has been written to the task, whereas the call above counts what has been
        // generated.
        return Put<uInt64>(data, t.written);
    });
}

} // extern "C"
