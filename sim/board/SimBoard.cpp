/*
 * Holds the state of a simulated data-acquisition board and answers DAQmx-style calls on it:
 * devices from a profile, tasks found by handle, a specimen, a stage, noise and one simulated
 * clock that times them. Reset builds this state from settings. A task is created empty, given
 * channels, then timing and buffers, and Start checks them together before marking it as running.
 * Output voltages belong to the device and not to the task, so they outlast the task that wrote
 * them. Calls that can fail return 0 or the status from Fail, which callers pass up unchanged.
 */
#include "sim/board/SimBoard.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace simboard {
namespace {

std::string Env(const char* name)
{
    // An unset variable and an empty one look the same to the settings.
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Building a std::string from a null pointer is undefined, so null names from a caller become
// empty text first.
std::string Text(const char* s) { return s ? s : ""; }

// Slack for comparisons with range, rate and voltage limits, so that rounding in a computed limit
// does not push a request over a boundary it meets exactly.
constexpr double kTolerance = 1e-9;

// The handle carries the task's id and not its address, so Lookup can search for a stale handle
// and refuse it without touching freed memory.
TaskHandle ToHandle(std::uint64_t id) { return reinterpret_cast<TaskHandle>(static_cast<std::uintptr_t>(id)); }

bool NameMatches(const std::string& wanted, const std::string& name, const std::string& assigned)
{
    return wanted == name || (!assigned.empty() && wanted == assigned);
}

// Brings a caller's channel name to the form NameMatches compares: " /Dev1/AI0 " becomes
// "dev1/ai0". Assigned names are stored in lower case for the same reason. A blank result tells
// the callers that no channel was named.
std::string NormaliseChannelArg(const char* channel)
{
    std::string s = ToLower(Text(channel));
    while (!s.empty() && (s.front() == ' ' || s.front() == '/')) s.erase(0, 1);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

} // namespace

BoardSettings BoardSettings::FromEnvironment()
{
    BoardSettings s;
    s.profile = Env("KESTRAVA_SIM_PROFILE");
    s.clock = Env("KESTRAVA_SIM_CLOCK");
    s.seed = Env("KESTRAVA_SIM_SEED");
    s.fail = Env("KESTRAVA_SIM_FAIL");
    s.stopAfter = Env("KESTRAVA_SIM_STOP_AFTER");
    s.stageFile = Env("KESTRAVA_SIM_STAGE_FILE");
    s.trigger = Env("KESTRAVA_SIM_TRIGGER");
    s.aux = Env("KESTRAVA_SIM_AUX");
    return s;
}

Board::Board() { Reset(BoardSettings::FromEnvironment()); }

Board& TheBoard()
{
    // Built at the first call, which is also when the environment variables are read; later calls
    // share the same board.
    static Board board;
    return board;
}

// ---------------------------------------------------------------- configuration

int32 Board::Reset(const BoardSettings& s)
{
    tasks.clear(); // every handle given out so far becomes invalid (ids are never reused)
    edges.clear();
    auxPatterns = {};
    failures.clear();
    failuresFrom.clear();
    // The largest tick stands for no stop at all.
    stopTick = INT64_MAX;
    detectorGain = {1, 1, 1, 1};
    mirrorX = mirrorY = 0;
    piezoUm = 0;
    piezoTick = -1;
    std::vector<std::string> problems;

    // A profile that fails to load is replaced by a default one, so the remaining settings are
    // still checked and the caller gets the reasons together in one message.
    profileOk = LoadProfile(s.profile, profile, profileError);
    if (!profileOk) {
        profile = Profile{};
        problems.push_back(profileError);
    }
    devices.assign(profile.devices.size(), DeviceState{});
    // Outputs rest at 0 V, or at the nearest limit when the device cannot reach 0: a range of 1 to
    // 5 V starts at 1 V.
    for (std::size_t i = 0; i < devices.size(); ++i)
        devices[i].aoVolts.assign(static_cast<std::size_t>(profile.devices[i].aoChannels),
                                  std::clamp(0.0, profile.devices[i].aoLow, profile.devices[i].aoHigh));
    specimen = MakeSpecimen(profile.specimenSeed);

    std::string error;
    if (!clock.Configure(s.clock, error)) problems.push_back(error);
    std::uint64_t seed = 1;
    if (!s.seed.empty()) {
        char* end = nullptr;
        seed = std::strtoull(s.seed.c_str(), &end, 10);
        if (end == nullptr || *end != '\0') problems.push_back("seed '" + s.seed + "' is not a whole number");
    }
    noise.Seed(seed);
    stage.Configure(s.stageFile);

    std::stringstream fails(s.fail);
    for (std::string item; std::getline(fails, item, ',');) {
        if (item.empty()) continue;
        // A negative count is never counted down by InjectedFailure, so a name given without a
        // count goes on failing.
        int count = -1;
        // "Name@S": every call from S simulated seconds on (a write refused
        // only once a scan has run, at its end).
        if (auto at = item.find('@'); at != std::string::npos) {
            char* end = nullptr;
            const double seconds = std::strtod(item.c_str() + at + 1, &end);
            item.erase(at);
            if (end == nullptr || *end != '\0' || !(seconds >= 0) || item.rfind("DAQmx", 0) != 0)
                problems.push_back("cannot inject a failure into '" + item + "' from that time");
            else
                failuresFrom[item] = SimClock::SecondsToTicks(seconds);
            continue;
        }
        if (auto colon = item.find(':'); colon != std::string::npos) {
            count = std::atoi(item.c_str() + colon + 1);
            item.erase(colon);
        }
        if (FailCall(item, count) != 0) problems.push_back("cannot inject a failure into '" + item + "'");
    }
    if (std::string why; profileOk && !ParseTriggerSchedule(s.trigger, why)) problems.push_back(why);
    if (std::string why; !ParseAuxSchedule(s.aux, why)) problems.push_back(why);
    if (!s.stopAfter.empty()) {
        char* end = nullptr;
        const double seconds = std::strtod(s.stopAfter.c_str(), &end);
        if (end == nullptr || *end != '\0' || !(seconds >= 0))
            problems.push_back("stop-after time '" + s.stopAfter + "' is not a number of seconds");
        else
            stopTick = SimClock::SecondsToTicks(seconds);
    }
    if (problems.empty()) return 0;
    std::string all;
    for (const auto& p : problems) all += (all.empty() ? "" : "\n") + p;
    // Any setting the board cannot follow leaves it without devices, as a bad
    // profile does: a run with a failure or a stop that was asked for and
    // silently dropped would pass for one that had it. The device-list query
    // says why.
    profileOk = false;
    // The entries of devices are indexed by position in profile.devices, so the two must be
    // emptied together.
    profile = Profile{};
    devices.clear();
    profileError = all;
    return Fail(ErrProfile, all);
}

int32 Board::SetClock(const std::string& spec)
{
    std::string error;
    if (!clock.Configure(spec, error)) return Fail(ErrInvalidArgument, error);
    // Running tasks keep their tick counts relative to the new origin.
    for (auto& [id, t] : tasks) {
        (void)id;
        t->startTick = 0;
        t->ticksDone = 0;
    }
    return 0;
}

// A count of 0 lifts the failure, a negative count fails without end, and succeeding lets that
// many calls through first. With count 1 and succeeding 2, two calls work, the third fails and the
// fourth works again. A new order for the same entry point replaces the old one.
int32 Board::FailCall(const std::string& entryPoint, int count, int succeeding)
{
    if (entryPoint.rfind("DAQmx", 0) != 0) return Fail(ErrInvalidArgument, "not an entry point: " + entryPoint);
    if (count == 0)
        failures.erase(entryPoint);
    else
        failures[entryPoint] = {std::max(succeeding, 0), count};
    return 0;
}

int32 Board::InjectedFailure(const char* entryPoint)
{
    // A failure from a set time on is tested first, and calls refused by it do not use up a
    // counted failure of the same entry point.
    if (auto from = failuresFrom.find(entryPoint); from != failuresFrom.end() && clock.Now() >= from->second)
        return Fail(ErrInjectedFault, entryPoint);
    auto it = failures.find(entryPoint);
    if (it == failures.end()) return 0;
    if (it->second.succeeding > 0) {
        --it->second.succeeding;
        return 0;
    }
    if (it->second.left > 0 && --it->second.left == 0) failures.erase(it);
    return Fail(ErrInjectedFault, entryPoint);
}

void Board::StopSamplesAfter(double seconds)
{
    // The time counts from now, unlike the stop-after setting in Reset, which is a point in
    // simulated time; a negative value lifts the stop.
    stopTick = seconds < 0 ? INT64_MAX : clock.Now() + SimClock::SecondsToTicks(seconds);
}

void Board::SetDetectorGain(int channel, double gain)
{
    // There is no status to return, so an unknown channel or a gain that is not finite leaves the
    // earlier gains as they were.
    if (channel >= 0 && channel < 4 && std::isfinite(gain)) detectorGain[static_cast<std::size_t>(channel)] = gain;
}

void Board::SetMirrorLag(double microseconds)
{
    // This overwrites the value in the loaded profile, so the next Reset brings back the profile's
    // own lag.
    if (std::isfinite(microseconds) && microseconds >= 0) profile.mirrorTauUs = microseconds;
}

double Board::HeldAOVoltage(const std::string& device, int channel) const
{
    // An unknown device or channel gives NaN, because any ordinary number could be a voltage
    // really held.
    const int d = FindDevice(profile, device);
    if (d < 0 || channel < 0 || channel >= static_cast<int>(devices[static_cast<std::size_t>(d)].aoVolts.size()))
        return std::nan("");
    return devices[static_cast<std::size_t>(d)].aoVolts[static_cast<std::size_t>(channel)];
}

long long Board::HeldPort(const std::string& device) const
{
    const int d = FindDevice(profile, device);
    return d < 0 ? -1 : static_cast<long long>(devices[static_cast<std::size_t>(d)].port0);
}

// The focus is the stage position plus the piezo's share, taken from the voltage its output holds
// now: 2.5 V at 10 um per volt adds 25 um. Without a wired piezo the stage alone decides.
double Board::FocusZ()
{
    double z = stage.Z(clock.Now());
    if (profile.piezo.wired())
        z += devices[static_cast<std::size_t>(profile.piezo.device)]
                 .aoVolts[static_cast<std::size_t>(profile.piezo.channel)] *
             profile.piezoUmPerVolt;
    return z;
}

int32 Board::RenderGroundTruth(double x0, double y0, double x1, double y1, double z, int channel, int width, int height,
                               float* out) const
{
    if (out == nullptr || width <= 0 || height <= 0 || channel < 0)
        return Fail(ErrInvalidArgument, "ground truth needs a buffer, a positive size and a channel");
    // Channel numbers wrap around the four detectors, so channel 5 is rendered with the weights of
    // detector 1.
    const DetectorProfile& d = profile.detectors[static_cast<std::size_t>(channel % 4)];
    // Marks the specimen components this detector responds to; a component left out has weight 0
    // in the sum below, so it adds nothing to the pixel.
    const ComponentMask mask{d.beads != 0, d.grid != 0, d.rings != 0};
    // The first and last pixels lie exactly on the given edges, hence the division by width - 1:
    // five columns from 0 to 8 lie at 0, 2, 4, 6 and 8. A single column would divide by zero, so
    // it gets step 0 and lies at x0.
    const double dx = width > 1 ? (x1 - x0) / (width - 1) : 0;
    const double dy = height > 1 ? (y1 - y0) / (height - 1) : 0;
    const Focus focus = FocusAt(specimen, static_cast<float>(z));
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const Components v = EvaluateSpecimen(specimen, mask, focus, static_cast<float>(x0 + c * dx),
                                                  static_cast<float>(y0 + r * dy));
            out[static_cast<std::size_t>(r) * static_cast<std::size_t>(width) + static_cast<std::size_t>(c)] =
                d.beads * v.beads + d.grid * v.grid + d.rings * v.rings;
        }
    return 0;
}

int32 Board::RenderGroundTruthAt(const double* xs, const double* ys, int count, double z, int channel,
                                 float* out) const
{
    if (out == nullptr || xs == nullptr || ys == nullptr || count <= 0 || channel < 0)
        return Fail(ErrInvalidArgument, "ground truth needs places, a buffer, a positive count and a channel");
    const DetectorProfile& d = profile.detectors[static_cast<std::size_t>(channel % 4)];
    const ComponentMask mask{d.beads != 0, d.grid != 0, d.rings != 0};
    // The places share one depth, so the focus is worked out once, ahead of the loop.
    const Focus focus = FocusAt(specimen, static_cast<float>(z));
    for (int i = 0; i < count; ++i) {
        const Components v =
            EvaluateSpecimen(specimen, mask, focus, static_cast<float>(xs[i]), static_cast<float>(ys[i]));
        out[i] = d.beads * v.beads + d.grid * v.grid + d.rings * v.rings;
    }
    return 0;
}

// ---------------------------------------------------------------- devices

int32 Board::SysDevNames(std::string& names) const
{
    if (!profileOk) return Fail(ErrProfile, profileError);
    names.clear();
    for (const auto& d : profile.devices) names += (names.empty() ? "" : ", ") + d.name;
    return 0;
}

int32 Board::CheckDevice(const std::string& device) const
{
    if (!profileOk) return Fail(ErrProfile, profileError);
    if (FindDevice(profile, device) < 0) return Fail(ErrDeviceNotFound, "Device: " + device);
    return 0;
}

int32 Board::ProductType(const std::string& device, std::string& type) const
{
    // A non-zero status ends the call here, so the FindDevice below cannot give -1 as an index.
    if (int32 s = CheckDevice(device)) return s;
    type = Device(FindDevice(profile, device)).productType;
    return 0;
}

// Stops the device's tasks but leaves them in the map, so their handles, channels and timing stay
// valid and they can be started again. The outputs go back to the resting voltage Reset gives
// them, and the digital port to 0.
int32 Board::ResetDevice(const std::string& device)
{
    if (int32 s = CheckDevice(device)) return s;
    const int d = FindDevice(profile, device);
    for (auto& [id, t] : tasks) {
        (void)id;
        if (t->device == d) t->running = false;
    }
    auto& state = devices[static_cast<std::size_t>(d)];
    std::fill(state.aoVolts.begin(), state.aoVolts.end(), std::clamp(0.0, Device(d).aoLow, Device(d).aoHigh));
    state.port0 = 0;
    return 0;
}

// ---------------------------------------------------------------- tasks

int32 Board::CreateTask(TaskHandle* handle)
{
    if (handle == nullptr) return Fail(ErrInvalidArgument, "null task handle pointer");
    auto task = std::make_unique<Task>();
    task->id = nextTaskId++;
    *handle = ToHandle(task->id);
    // std::move is only a cast here, so task->id can still be read whichever argument is evaluated
    // first. The map owns the task from this point on, which is why the handle is written before.
    tasks.emplace(task->id, std::move(task));
    return 0;
}

int32 Board::Lookup(TaskHandle handle, Task*& task, bool evenIfFailed)
{
    task = nullptr;
    auto it = tasks.find(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle)));
    if (it == tasks.end()) return Fail(ErrInvalidTask);
    task = it->second.get();
    // An error stored in a task is returned again by each lookup that does not ask for failed
    // tasks too. The pointer is set even then, so callers must go by the status and not by a null
    // check.
    if (task->error != 0 && !evenIfFailed) return Fail(task->error);
    return 0;
}

int32 Board::ClearTask(TaskHandle handle)
{
    Task* task = nullptr;
    // Asks for failed tasks as well, otherwise a task with a stored error could never be removed.
    if (int32 s = Lookup(handle, task, true)) return s;
    tasks.erase(task->id);
    return 0;
}

// Compares the task with the running ones of the same kind on the same device. A device has one
// clocked analogue input and one clocked analogue output at a time. A clocked output on ao0 and an
// unclocked one on ao1 may run together, but two tasks that both hold ao0 may not, clocked or not.
int32 Board::TaskConflicts(const Task& task) const
{
    for (const auto& [id, other] : tasks) {
        if (id == task.id || !other->running || other->device != task.device || other->kind != task.kind) continue;
        if (task.kind == TaskKind::AnalogIn && task.timing.clocked && other->timing.clocked)
            return Fail(ErrResourceReserved, "the analogue input of this device is used by another running task");
        if (task.kind == TaskKind::AnalogOut) {
            if (task.timing.clocked && other->timing.clocked)
                return Fail(ErrResourceReserved,
                            "the analogue output clock of this device is used by another running task");
            for (const auto& a : task.ao)
                for (const auto& b : other->ao)
                    if (a.physical == b.physical)
                        return Fail(ErrResourceReserved, a.name + " is generating in another task");
        }
    }
    return 0;
}

int32 Board::Start(Task& task)
{
    // Starting a running task again succeeds without resetting its counters, so samples under way
    // are not lost.
    if (task.running) return 0;
    if (task.NumChannels() == 0) return Fail(ErrNoChannels);
    // This also sets the task's divisor, so it must run at every start and not just when the rate
    // was changed.
    if (int32 s = VerifyTiming(task)) return s;
    if (int32 s = TaskConflicts(task)) return s;
    // A clocked output has nothing to play until samples are written, so the write must come
    // before the start; unclocked outputs are exempt.
    if (task.timing.clocked && (task.kind == TaskKind::AnalogOut || task.kind == TaskKind::DigitalOut) &&
        task.written == 0)
        return Fail(ErrNoDataWritten);
    AllocateBuffers(task);
    if (task.kind == TaskKind::AnalogIn || task.kind == TaskKind::DigitalIn) {
        // Input samples left unread from an earlier run are dropped, so counts and queue begin
        // together at nothing.
        task.acquired = task.readCount = 0;
        task.inQueue.Clear();
        task.patternsIn.clear();
    }
    // Output begins again at the first sample when regeneration is allowed or the task is finite.
    // A continuous task without regeneration keeps its count of samples already generated across a
    // stop and a start.
    if (task.regenMode == DAQmx_Val_AllowRegen || task.Finite()) task.generated = 0;
    task.running = true;
    task.everStarted = true;
    task.startTick = clock.Now();
    task.ticksDone = 0;
    // A task waiting for its trigger already counts as running, so it reserves its channels in
    // TaskConflicts and refuses configuration calls.
    task.waitingForTrigger = task.trigger.configured;
    task.armTick = task.startTick;
    if (task.kind == TaskKind::AnalogOut && task.timing.clocked)
        devices[static_cast<std::size_t>(task.device)].firstOutputTick = -1;
    if (task.kind == TaskKind::DigitalOut && task.timing.clocked) {
        task.digitalStream = ++devices[static_cast<std::size_t>(task.device)].digitalStreams;
        // All 64 bits are set, a value that no pattern of up to 32 lines can equal.
        task.lastPattern = ~0ull;
    }
    return 0;
}

int32 Board::Stop(Task& task)
{
    // Only the flag changes: counters and queued samples stay as they are.
    task.running = false;
    return 0;
}

int32 Board::IsDone(Task& task, bool& done)
{
    done = !task.running;
    // A finite task is also done while still marked as running, once its count reaches the samples
    // asked for: with 1000 per channel, at 1000 and not at 999.
    if (task.running && task.Finite()) {
        const std::uint64_t n = task.kind == TaskKind::AnalogIn ? task.acquired : task.generated;
        done = n >= task.timing.samplesPerChannel;
    }
    // Without a sample clock there is no count to wait for, so such a task is done even while it
    // runs.
    if (!task.timing.clocked) done = true;
    return 0;
}

// ---------------------------------------------------------------- channels

int32 Board::ChooseAIRange(int device, double low, double high, int& rangeIndex) const
{
    // Written as a negation so that a NaN limit is refused too.
    if (!(low < high)) return Fail(ErrRangeUnsupported, "minimum must be below maximum");
    const double span = std::max(std::fabs(low), std::fabs(high));
    const auto& ranges = Device(device).aiRanges;
    // Ranges are listed widest first, so searching from the end finds the narrowest one that fits.
    // With ranges 10, 5 and 1, a request for -2 to 0.5 V has a span of 2 and gets index 1, the 5 V
    // range. The tolerance lets a request equal to a range, give or take rounding, use that range.
    for (int i = static_cast<int>(ranges.size()) - 1; i >= 0; --i)
        if (ranges[static_cast<std::size_t>(i)] >= span * (1 - kTolerance)) {
            rangeIndex = i;
            return 0;
        }
    return Fail(ErrRangeUnsupported, "largest input range is +-" + std::to_string(ranges.front()) + " V");
}

namespace {

// Resolves the device of a parsed channel list and checks it fits the task.
int32 TaskDevice(const Profile& profile, Task& task, const std::vector<PhysicalChannel>& list, TaskKind kind,
                 int& device)
{
    if (list.empty()) return Fail(ErrChannelNotFound, "empty channel list");
    device = FindDevice(profile, list.front().device);
    for (const auto& ch : list)
        if (FindDevice(profile, ch.device) != device || device < 0)
            return Fail(device < 0 ? ErrDeviceNotFound : ErrInvalidArgument,
                        device < 0 ? "Device: " + ch.device : "all channels of a task must be on one device");
    // Kind None and a negative device stand for a task without channels yet. The first successful
    // create call fixes both, and later calls can only add channels that agree with them.
    if (task.kind != TaskKind::None && task.kind != kind)
        return Fail(ErrChannelKind, "a task holds channels of one kind only");
    if (task.device >= 0 && task.device != device)
        return Fail(ErrInvalidArgument, "all channels of a task must be on one device");
    if (task.running) return Fail(ErrTaskRunning);
    return 0;
}

int32 CheckUnits(int32 units, const char* scale)
{
    if (units != DAQmx_Val_Volts) return Fail(ErrNotSupported, "only volts are simulated");
    // A null and an empty scale name both mean that no custom scale is wanted.
    if (scale != nullptr && scale[0] != '\0') return Fail(ErrNotSupported, "custom scales are not simulated");
    return 0;
}

} // namespace

int32 Board::CreateAIVoltage(Task& task, const char* channels, const char* assignedName, int32 terminal, double low,
                             double high, int32 units, const char* scale)
{
    if (!profileOk) return Fail(ErrProfile, profileError);
    std::vector<PhysicalChannel> list;
    std::string error;
    if (!ParseChannelList(Text(channels), list, error)) return Fail(ErrChannelNotFound, error);
    int device = -1;
    if (int32 s = TaskDevice(profile, task, list, TaskKind::AnalogIn, device)) return s;
    if (int32 s = CheckUnits(units, scale)) return s;
    const DeviceProfile& dev = Device(device);
    int32 config = terminal;
    // Auto takes the first wiring the device offers, in the order differential, pudo-differential,
    // single-ended.
    if (config == DAQmx_Val_Auto)
        config = dev.aiDifferential ? DAQmx_Val_Diff : dev.aiPseudoDifferential ? DAQmx_Val_PseudoDiff : DAQmx_Val_RSE;
    bool supported = false;
    // The number of usable inputs depends on the wiring: a device with 8 differential and 16
    // single-ended inputs accepts ai8 single-ended but refuses it as a differential channel.
    int count = 0;
    if (config == DAQmx_Val_Diff)
        supported = dev.aiDifferential, count = dev.aiChannels;
    else if (config == DAQmx_Val_PseudoDiff)
        supported = dev.aiPseudoDifferential, count = dev.aiChannels;
    else if (config == DAQmx_Val_NRSE || config == DAQmx_Val_RSE)
        supported = dev.aiSingleEnded, count = dev.aiSingleEndedChannels;
    if (!supported)
        return Fail(ErrTerminalConfig, "terminal configuration " + std::to_string(terminal) + " on " + dev.name);
    int rangeIndex = 0;
    if (int32 s = ChooseAIRange(device, low, high, rangeIndex)) return s;
    // Channels are collected here and added to the task after the loop, so one bad name in the
    // list leaves the task as it was.
    std::vector<AIChannel> made;
    for (const auto& ch : list) {
        if (ch.kind != PhysicalKind::AnalogIn || ch.number >= count)
            return Fail(ErrChannelNotFound, "Physical channel: " + ch.name);
        AIChannel ai;
        ai.physical = ch.number;
        ai.name = ch.name;
        // A list of several channels gets no assigned name, since they would all share it and a
        // lookup by that name could not tell them apart.
        ai.assignedName = list.size() == 1 ? ToLower(Text(assignedName)) : "";
        ai.terminal = config;
        ai.requestedLow = low;
        ai.requestedHigh = high;
        ai.rangeIndex = rangeIndex;
        made.push_back(ai);
    }
    task.kind = TaskKind::AnalogIn;
    task.device = device;
    task.ai.insert(task.ai.end(), made.begin(), made.end());
    return 0;
}

int32 Board::CreateAOVoltage(Task& task, const char* channels, const char* assignedName, double low, double high,
                             int32 units, const char* scale)
{
    if (!profileOk) return Fail(ErrProfile, profileError);
    std::vector<PhysicalChannel> list;
    std::string error;
    if (!ParseChannelList(Text(channels), list, error)) return Fail(ErrChannelNotFound, error);
    int device = -1;
    if (int32 s = TaskDevice(profile, task, list, TaskKind::AnalogOut, device)) return s;
    if (int32 s = CheckUnits(units, scale)) return s;
    const DeviceProfile& dev = Device(device);
    // The requested span must lie inside what the device can put out; limits in the wrong order,
    // equal or NaN fail the first test.
    if (!(low < high) || low < dev.aoLow - kTolerance || high > dev.aoHigh + kTolerance)
        return Fail(ErrRangeUnsupported, "outputs of " + dev.name + " span " + std::to_string(dev.aoLow) + " to " +
                                             std::to_string(dev.aoHigh) + " V");
    std::vector<AOChannel> made;
    for (const auto& ch : list) {
        if (ch.kind != PhysicalKind::AnalogOut || ch.number >= dev.aoChannels)
            return Fail(ErrChannelNotFound, "Physical channel: " + ch.name);
        made.push_back(AOChannel{ch.number, ch.name, list.size() == 1 ? ToLower(Text(assignedName)) : "", low, high});
    }
    task.kind = TaskKind::AnalogOut;
    task.device = device;
    task.ao.insert(task.ao.end(), made.begin(), made.end());
    return 0;
}

int32 Board::CreateDigital(Task& task, TaskKind kind, const char* lines, const char* assignedName, int32 grouping)
{
    if (!profileOk) return Fail(ErrProfile, profileError);
    std::vector<PhysicalChannel> list;
    std::string error;
    if (!ParseChannelList(Text(lines), list, error)) return Fail(ErrChannelNotFound, error);
    int device = -1;
    if (int32 s = TaskDevice(profile, task, list, kind, device)) return s;
    const int width = Device(device).doLines;
    // Shifting a 32-bit value by 32 is undefined, so a full port is handled apart. Eight lines
    // give 0xFF.
    const std::uint32_t portMask = width >= 32 ? 0xffffffffu : (1u << width) - 1u;
    std::vector<DigitalChannel> made;
    for (const auto& ch : list) {
        const std::uint32_t mask = ch.allLines ? portMask : ch.lineMask;
        if (ch.kind != PhysicalKind::DigitalPort || ch.number != 0 || width == 0 || (mask & ~portMask) != 0)
            return Fail(ErrChannelNotFound, "Physical channel: " + ch.name);
        // One channel per line splits the mask, so 0x5 makes two channels, line0 and line2, named
        // after their lines without the assigned name. Otherwise the whole mask becomes one
        // channel.
        if (grouping == DAQmx_Val_ChanPerLine) {
            for (int l = 0; l < 32; ++l)
                if (mask & (1u << l))
                    made.push_back(DigitalChannel{0, 1u << l, ch.device + "/port0/line" + std::to_string(l), ""});
        } else {
            made.push_back(DigitalChannel{0, mask, ch.name, ToLower(Text(assignedName))});
        }
    }
    task.kind = kind;
    task.device = device;
    task.digital.insert(task.digital.end(), made.begin(), made.end());
    return 0;
}

// Channels are numbered from 1 in the order they were added, so index 0 is refused. A task holds
// one kind, so at most one of the three lists below has entries.
int32 Board::ChannelName(const Task& task, std::uint32_t index, std::string& name) const
{
    std::vector<std::string> names;
    for (const auto& c : task.ai) names.push_back(c.assignedName.empty() ? c.name : c.assignedName);
    for (const auto& c : task.ao) names.push_back(c.assignedName.empty() ? c.name : c.assignedName);
    for (const auto& c : task.digital) names.push_back(c.assignedName.empty() ? c.name : c.assignedName);
    if (index == 0 || index > names.size()) return Fail(ErrInvalidArgument, "channel index out of range");
    // Names come back with the device spelled as the profile spells it.
    name = names[index - 1];
    // A channel stored as dev1/ai0 comes back as Dev1/ai0 when the profile spells the device Dev1.
    if (task.device >= 0) {
        const std::string& dev = Device(task.device).name;
        if (name.size() > dev.size() && name.compare(0, dev.size(), ToLower(dev)) == 0)
            name.replace(0, dev.size(), dev);
    }
    return 0;
}

// ---------------------------------------------------------------- timing

int32 Board::ConfigureSampleClock(Task& task, const char* source, double rate, int32 edge, int32 mode,
                                  std::uint64_t samplesPerChannel)
{
    if (task.running) return Fail(ErrTaskRunning);
    // Channels must come before timing, because the digital check further down looks up the task's
    // device.
    if (task.kind == TaskKind::None) return Fail(ErrNoChannels);
    ClockSource src;
    if (!ParseClockSource(Text(source), src)) return Fail(ErrInvalidTerminal, "Terminal: " + Text(source));
    // An external clock terminal must name a device of the profile, but that need not be the
    // task's own device.
    if (!src.onboard && FindDevice(profile, src.device) < 0)
        return Fail(ErrInvalidTerminal, "Terminal: " + Text(source));
    if (!std::isfinite(rate) || rate <= 0) return Fail(ErrInvalidArgument, "sample clock rate must be positive");
    if (edge != DAQmx_Val_Rising && edge != DAQmx_Val_Falling) return Fail(ErrInvalidArgument, "active edge");
    if (mode != DAQmx_Val_ContSamps && mode != DAQmx_Val_FiniteSamps) return Fail(ErrNotSupported, "sample mode");
    if ((task.kind == TaskKind::DigitalIn || task.kind == TaskKind::DigitalOut) && !Device(task.device).doClocked)
        return Fail(ErrNotSupported, "hardware-timed digital patterns on " + Device(task.device).name);
    // Stored as given: the rate is checked against the device when it is read
    // back or the task starts, as the library does.
    task.timing = SampleTiming{true, src, rate, edge, mode, samplesPerChannel};
    return 0;
}

// Checks the requested rate against the device and derives the timebase divisor from it. The
// divisor stays 0 for an unclocked task or an external clock, which tells SampleClockRate that no
// rate was derived.
int32 Board::VerifyTiming(Task& task)
{
    task.divisor = 0;
    if (!task.timing.clocked || !task.timing.source.onboard) return 0;
    const DeviceProfile& dev = Device(task.device);
    double maxRate = 0;
    // Where the rate is not given per channel, the inputs share one converter rate: 1,000,000 S/s
    // over four channels leaves 250,000 S/s for each. The lower bound of 1 avoids a division by
    // zero.
    if (task.kind == TaskKind::AnalogIn)
        maxRate = dev.aiRatePerChannel ? dev.aiMaxRate
                                       : dev.aiMaxRate / static_cast<double>(std::max<std::size_t>(1, task.ai.size()));
    else if (task.kind == TaskKind::AnalogOut)
        maxRate = dev.aoMaxRate;
    else
        maxRate = dev.aoMaxRate;
    const double rate = task.timing.requestedRate;
    if (rate > maxRate * (1 + kTolerance))
        return Fail(ErrRateTooHigh, "Requested rate: " + std::to_string(rate) +
                                        " S/s; maximum for this task: " + std::to_string(maxRate) + " S/s");
    const double exact = static_cast<double>(kTimebaseHz) / rate;
    // The divisor must fit into 32 bits, which sets the slowest rate.
    if (exact > 4294967295.0) return Fail(ErrRateTooLow, "Requested rate: " + std::to_string(rate) + " S/s");
    // Rates are whole fractions of the timebase, so the nearest divisor is taken. With a 100 MHz
    // timebase, 300,000 S/s needs 333.33 and gets 333, which is about 300,300 S/s.
    std::int64_t divisor = std::max<std::int64_t>(1, std::llround(exact));
    // Rounding to the nearest divisor could exceed the maximum rate: 100 MHz over 1.105 MHz is
    // 90.498, and 90 would run at 1.111 MHz. Rounding up gives 91 as the smallest divisor allowed;
    // the tolerance keeps an exact quotient from being pushed up by one.
    const auto minDivisor =
        static_cast<std::int64_t>(std::ceil(static_cast<double>(kTimebaseHz) / maxRate - kTolerance));
    task.divisor = std::max(divisor, minDivisor);
    return 0;
}

int32 Board::SampleClockRate(Task& task, double& rate)
{
    if (!task.timing.clocked) return Fail(ErrNotSupported, "the task has no sample clock");
    if (int32 s = VerifyTiming(task)) return s;
    // Reports the rate the divisor really gives, which can differ from the one asked for. An
    // external clock has no divisor, so its requested rate is returned.
    rate = task.divisor > 0 ? static_cast<double>(kTimebaseHz) / static_cast<double>(task.divisor)
                            : task.timing.requestedRate;
    return 0;
}

int32 Board::ConfigureInputBuffer(Task& task, std::uint32_t samplesPerChannel)
{
    if (task.kind != TaskKind::AnalogIn) return Fail(ErrChannelKind, "input buffer of a task without inputs");
    if (task.running) return Fail(ErrTaskRunning);
    // A size of 0 hands the choice back to AllocateBuffers at the next start. Samples queued under
    // the old size are dropped.
    task.inBufferSize = samplesPerChannel;
    task.inQueue.Clear();
    return 0;
}

int32 Board::ConfigureOutputBuffer(Task& task, std::uint32_t samplesPerChannel)
{
    if (task.kind != TaskKind::AnalogOut && task.kind != TaskKind::DigitalOut)
        return Fail(ErrChannelKind, "output buffer of a task without outputs");
    if (task.running) return Fail(ErrTaskRunning);
    task.outBufferSize = samplesPerChannel;
    task.outQueue.Clear();
    task.pattern.clear();
    // With written back at 0, Start refuses a clocked output until new samples are written.
    task.written = task.generated = 0;
    return 0;
}

// Chooses an input buffer when none was set. A finite task gets room for its whole run, at least 2
// samples; a continuous one gets a second's worth, at least 10,000. So 250,000 S/s gives 250,000
// samples, while 1,000 S/s gives 10,000.
void Board::AllocateBuffers(Task& task)
{
    if (task.kind == TaskKind::AnalogIn && task.timing.clocked && task.inBufferSize == 0) {
        const double rate = task.timing.requestedRate;
        task.inBufferSize = task.Finite() ? std::max<std::uint64_t>(task.timing.samplesPerChannel, 2)
                                          : std::max<std::uint64_t>(10000, static_cast<std::uint64_t>(rate));
    }
}

// ---------------------------------------------------------------- properties

int32 Board::FindAI(Task& task, const char* channel, AIChannel*& found)
{
    found = nullptr;
    if (task.kind != TaskKind::AnalogIn || task.ai.empty()) return Fail(ErrChannelKind, "not an analogue input task");
    const std::string wanted = NormaliseChannelArg(channel);
    // No name means the first channel, which is what a property query on the whole task reports.
    if (wanted.empty()) {
        found = &task.ai.front();
        return 0;
    }
    for (auto& c : task.ai)
        if (NameMatches(wanted, c.name, c.assignedName)) {
            found = &c;
            return 0;
        }
    return Fail(ErrChannelNotFound, "Channel: " + Text(channel) + " is not in the task");
}

int32 Board::FindAO(Task& task, const char* channel, AOChannel*& found)
{
    found = nullptr;
    if (task.kind != TaskKind::AnalogOut || task.ao.empty()) return Fail(ErrChannelKind, "not an analogue output task");
    const std::string wanted = NormaliseChannelArg(channel);
    if (wanted.empty()) {
        found = &task.ao.front();
        return 0;
    }
    for (auto& c : task.ao)
        if (NameMatches(wanted, c.name, c.assignedName)) {
            found = &c;
            return 0;
        }
    return Fail(ErrChannelNotFound, "Channel: " + Text(channel) + " is not in the task");
}

int32 Board::SetAILimits(Task& task, const char* channel, const double* low, const double* high)
{
    if (task.running) return Fail(ErrTaskRunning);
    AIChannel* first = nullptr;
    if (int32 s = FindAI(task, channel, first)) return s;
    // For a change, no name means all channels of the task and not just the first one FindAI
    // returned.
    const bool all = NormaliseChannelArg(channel).empty();
    for (auto& c : task.ai) {
        if (!all && &c != first) continue;
        const double lo = low ? *low : c.requestedLow, hi = high ? *high : c.requestedHigh;
        int index = 0;
        // A caller may set the two limits in separate calls, and the first can cross the old value
        // of the other. With low set to 5 while high is still 1, the range is chosen for about 1
        // to 5 V instead of being refused for its order.
        if (int32 s = ChooseAIRange(task.device, std::min(lo, hi - kTolerance), std::max(hi, lo + kTolerance), index))
            return s;
        c.requestedLow = lo;
        c.requestedHigh = hi;
        c.rangeIndex = index;
    }
    return 0;
}

int32 Board::SetAIGain(Task& task, const char* channel, double gain)
{
    if (!(gain > 0)) return Fail(ErrValueOutOfRange, "gain must be positive");
    const double widest = Device(task.device < 0 ? 0 : task.device).aiRanges.front();
    // The gain is relative to the widest range: 10 V with gain 5 asks for -2 to 2 V, and
    // SetAILimits then picks the narrowest range that covers it.
    const double high = widest / gain, low = -high;
    return SetAILimits(task, channel, &low, &high);
}

double Board::AIRangeHigh(const Task& task, const AIChannel& ch) const
{
    return Device(task.device).aiRanges[static_cast<std::size_t>(ch.rangeIndex)];
}

void Board::ScalingCoefficients(int device, int rangeIndex, double c[4]) const
{
    const DeviceProfile& dev = Device(device);
    const double range = dev.aiRanges[static_cast<std::size_t>(rangeIndex)];
    // Calibration of a real board: a small offset and a gain a little off nominal.
    const double codes = std::ldexp(1.0, dev.aiBits - 1);
    // The offset in volts grows with the range: on device 0 the 10 V range is off by 1.23 mV.
    c[0] = range * (1.2e-4 + 1.5e-5 * device) + 3e-5;
    // Volts per code. At 16 bits there are 32768 codes on each side of zero, so the 10 V range
    // gives about 0.305 mV per code. The two higher terms are 0, which keeps the scaling linear.
    c[1] = range / codes * (1.0 + 2.1e-4 - 3e-5 * rangeIndex);
    c[2] = 0;
    c[3] = 0;
}

int32 Board::SetAOLimits(Task& task, const char* channel, const double* low, const double* high)
{
    if (task.running) return Fail(ErrTaskRunning);
    // A single channel is changed here, so a call without a name reaches the first output and not
    // the others.
    AOChannel* c = nullptr;
    if (int32 s = FindAO(task, channel, c)) return s;
    const DeviceProfile& dev = Device(task.device);
    const double lo = low ? *low : c->low, hi = high ? *high : c->high;
    if (!(lo < hi) || lo < dev.aoLow - kTolerance || hi > dev.aoHigh + kTolerance)
        return Fail(ErrRangeUnsupported, "outputs of " + dev.name + " span " + std::to_string(dev.aoLow) + " to " +
                                             std::to_string(dev.aoHigh) + " V");
    c->low = lo;
    c->high = hi;
    return 0;
}

int32 Board::AIResolution(const Task& task) const { return Device(task.device).aiBits; }
int32 Board::AOResolution(const Task& task) const { return Device(task.device).aoBits; }

// ---------------------------------------------------------------- output codes

double Board::CodeToVolts(int device, int code) const
{
    const DeviceProfile& dev = Device(device);
    double v;
    // A device that goes below 0 V uses signed codes, with the top code at aoHigh: at 16 bits and
    // 10 V, 32767 is 10 V. Code -32768 would come out just below -10 V, which the clamp corrects.
    // Other devices count from 0 at aoLow.
    if (dev.aoLow < 0)
        v = code * dev.aoHigh / (std::ldexp(1.0, dev.aoBits - 1) - 1);
    else
        v = dev.aoLow + code * (dev.aoHigh - dev.aoLow) / (std::ldexp(1.0, dev.aoBits) - 1);
    return std::clamp(v, dev.aoLow, dev.aoHigh);
}

int Board::VoltsToCode(int device, double volts) const
{
    const DeviceProfile& dev = Device(device);
    if (dev.aoLow < 0) {
        const double full = std::ldexp(1.0, dev.aoBits - 1) - 1;
        // The lower bound allows the one extra negative code of two's complement. On a 16-bit
        // output of -10 to 10 V, 2.5 V is 8191.75 and becomes 8192, which CodeToVolts turns back
        // into about 2.5001 V.
        return static_cast<int>(std::lround(std::clamp(volts / dev.aoHigh * full, -full - 1, full)));
    }
    const double full = std::ldexp(1.0, dev.aoBits) - 1;
    // Clamping before rounding keeps voltages outside the range at the end codes, so anything
    // below aoLow becomes code 0.
    return static_cast<int>(std::lround(std::clamp((volts - dev.aoLow) / (dev.aoHigh - dev.aoLow) * full, 0.0, full)));
}

// The channel counts within the task and is translated to the physical output: in a task that
// holds ao1 alone, channel 0 writes the voltage of output 1.
void Board::HoldAO(const Task& task, std::size_t channel, double volts)
{
    const DeviceProfile& dev = Device(task.device);
    devices[static_cast<std::size_t>(task.device)].aoVolts[static_cast<std::size_t>(task.ao[channel].physical)] =
        std::clamp(volts, dev.aoLow, dev.aoHigh);
}

} // namespace simboard
