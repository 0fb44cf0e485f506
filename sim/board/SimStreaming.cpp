// The stream engine: sample clocks tick in simulated time; each tick of an
// output's clock moves its next written sample to the outputs (and the mirrors),
// and each tick of the clock an input follows converts one scan of all its
// channels. Work is done lazily, in chunks, whenever a call needs the state.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "sim/board/SimBoard.h"
#include "sim/board/SimDetector.h"

namespace simboard {

// One stretch of clock ticks, passed from the task that owns the clock to the tasks ticking with
// it. Outputs fill the drive arrays; the first input to take samples turns them into beam and
// focus positions. Index i stands for tick firstTick + i + 1, because the first tick falls one
// period after the start.
struct TickChunk {
    static constexpr std::uint64_t kSize = 4096;
    std::int64_t rootStart = 0;  // start of the clock that ticks
    std::int64_t divisor = 1;    // its period in timebase ticks
    std::uint64_t firstTick = 0; // its ticks processed before this chunk
    std::uint64_t count = 0;     // ticks in this chunk
    bool xStreamed = false, yStreamed = false, zStreamed = false;
    // Set once the positions are computed. It keeps a second input on the same chunk from applying
    // the mirror and piezo lag twice.
    bool beamReady = false;
    double piezoVoltsBefore = 0;                       // the piezo's drive before this chunk
    float xVolts[kSize], yVolts[kSize], zVolts[kSize]; // mirror and piezo drive per tick, when streamed
    float xs[kSize], ys[kSize];                        // beam position per tick, um
    float zs[kSize];                                   // focus per tick, um
};

namespace {

// The six arrays of 4096 floats take 96 KB, so one static chunk is shared instead of using the
// stack. Its contents survive from call to call, which is why RunClockRoot resets the flags for
// each chunk.
TickChunk& Scratch()
{
    static TickChunk chunk; // used only under the board's mutex
    return chunk;
}

// Dwell in seconds (10 us) for scans converted without a sample clock, where no period exists to
// derive it from.
constexpr double kOnDemandDwell = 10e-6;

// Scans converted but not yet read. ReadRaw takes no more than this, so readCount stays at or
// below acquired and the unsigned subtraction cannot wrap.
std::uint64_t AvailableScans(const Task& t) { return t.acquired - t.readCount; }

// Moves n scans of channel-interleaved values into one row per channel
// (`toRows`), or rows back into scans; the channel count is a template
// argument for the usual counts, so the inner loop unrolls.
template <int kChannels, typename T>
void MoveBetweenRowsAndScans(T* scans, std::size_t n, std::size_t channels, std::size_t row, T* rows, bool toRows)
{
    // A kChannels of 0 means the count is known only at run time and comes from the argument.
    const std::size_t nch = kChannels > 0 ? static_cast<std::size_t>(kChannels) : channels;
    for (std::size_t c = 0; c < nch; ++c) {
        T* r = rows + c * row;
        if (toRows)
            for (std::size_t i = 0; i < n; ++i) r[i] = scans[i * nch + c];
        else
            for (std::size_t i = 0; i < n; ++i) scans[i * nch + c] = r[i];
    }
}

// Chooses the unrolled variant at run time. Calls without a template argument land here, because
// kChannels cannot be deduced from the arguments.
template <typename T>
void MoveBetweenRowsAndScans(T* scans, std::size_t n, std::size_t channels, std::size_t row, T* rows, bool toRows)
{
    switch (channels) {
    case 1: MoveBetweenRowsAndScans<1>(scans, n, channels, row, rows, toRows); break;
    case 2: MoveBetweenRowsAndScans<2>(scans, n, channels, row, rows, toRows); break;
    case 4: MoveBetweenRowsAndScans<4>(scans, n, channels, row, rows, toRows); break;
    default: MoveBetweenRowsAndScans<0>(scans, n, channels, row, rows, toRows); break;
    }
}

// With two channels, draws d0 d1 d2 d3 become d0 d2 in the first row and d1 d3 in the second. Rows
// start `row` elements apart, which may be more than n.
void SplitChannels(float* draws, std::size_t n, std::size_t channels, std::size_t row, float* rows)
{
    MoveBetweenRowsAndScans(draws, n, channels, row, rows, true);
}

// The reverse of SplitChannels, for converted codes. Rows come first here, while the shared helper
// takes the scans first.
void InterleaveChannels(int16* rows, std::size_t n, std::size_t channels, std::size_t row, int16* scans)
{
    MoveBetweenRowsAndScans(scans, n, channels, row, rows, false);
}

} // namespace

// Brings the running streams up to the present. Only tasks on an onboard clock are run from here;
// a task that takes another's sample clock is reached through Tick, and running it here too would
// advance it twice.
void Board::CatchUp()
{
    std::vector<Task*> roots;
    for (auto& [id, t] : tasks) {
        (void)id;
        // The divisor has to be positive because RunClockRoot divides by it.
        if (t->running && t->error == 0 && t->timing.clocked && t->timing.source.onboard && t->divisor > 0)
            roots.push_back(t.get());
    }
    for (Task* root : roots) RunClockRoot(*root);
}

// Processes the ticks of one clock that have fallen due since the last call, in chunks. ticksDone
// remembers the progress, so calling again at the same time does nothing.
void Board::RunClockRoot(Task& root)
{
    const std::int64_t now = clock.Now();
    if (!TriggerArrived(root, now) || now <= root.startTick) return;
    // Whole periods only: with a start at 100, a divisor of 10 and now at 135, 3 ticks are due and
    // the remaining 5 timebase ticks wait for a later call.
    std::uint64_t due = static_cast<std::uint64_t>((now - root.startTick) / root.divisor);
    if (root.Finite()) due = std::min<std::uint64_t>(due, root.timing.samplesPerChannel);
    TickChunk& chunk = Scratch();
    // Running and error are tested again for each chunk because Tick can stop the task on an
    // underflow or overflow.
    while (root.ticksDone < due && root.running && root.error == 0) {
        const std::uint64_t m = std::min(due - root.ticksDone, TickChunk::kSize);
        chunk.rootStart = root.startTick;
        chunk.divisor = root.divisor;
        chunk.firstTick = root.ticksDone;
        chunk.count = m;
        chunk.xStreamed = chunk.yStreamed = chunk.zStreamed = chunk.beamReady = false;
        // Read ahead of Tick, in which an output task holds a new last sample. ComputeFocus needs
        // the older drive for the time before the chunk.
        chunk.piezoVoltsBefore = HeldVolts(profile.piezo);
        const std::uint64_t done = Tick(root, m, chunk, 0);
        root.ticksDone += done;
        // Keeps the mirror state current when nothing was converted. Otherwise the next input
        // chunk would start its lag from a position the drive left long ago.
        if (!chunk.beamReady && profile.beamX.wired() && profile.beamY.wired()) {
            // No input looked at the beam: the mirrors simply follow their drive.
            mirrorX = (chunk.xStreamed && done > 0 ? chunk.xVolts[done - 1]
                                                   : devices[profile.beamX.device].aoVolts[profile.beamX.channel]) *
                      profile.umPerVolt;
            mirrorY = (chunk.yStreamed && done > 0 ? chunk.yVolts[done - 1]
                                                   : devices[profile.beamY.device].aoVolts[profile.beamY.channel]) *
                      profile.umPerVolt;
        }
        // A short chunk means the task cannot go on for now. An output that regenerates but has
        // nothing written makes 0 ticks while still running, and the loop would never end without
        // this.
        if (done < m) break;
    }
}

// Advances a task by up to count ticks, then the tasks on its sample clock by as many as it really
// made, so they stop together. Digital tasks return early and pass no clock on; the default case
// lets other kinds tick without doing work. The return value is what RunClockRoot adds to its
// progress.
std::uint64_t Board::Tick(Task& task, std::uint64_t count, TickChunk& chunk, int depth)
{
    std::uint64_t made = 0;
    PhysicalKind exported = PhysicalKind::AnalogOut;
    switch (task.kind) {
    case TaskKind::AnalogOut: made = TickAnalogOut(task, count, chunk); break;
    case TaskKind::AnalogIn:
        made = TickAnalogIn(task, count, chunk);
        exported = PhysicalKind::AnalogIn;
        break;
    case TaskKind::DigitalOut: return TickDigitalOut(task, count);
    case TaskKind::DigitalIn: return TickDigitalIn(task, count, chunk);
    default: return count;
    }
    // The depth limit ends the recursion when dependent tasks name each other's clocks.
    if (depth >= 4 || made == 0) return made;
    // Tasks that take this task's sample clock tick with it.
    for (auto& [id, d] : tasks) {
        (void)id;
        Task& dep = *d;
        if (&dep == &task || !dep.running || dep.error != 0 || !dep.timing.clocked || dep.timing.source.onboard)
            continue;
        // A dependent matches when its source names the kind of clock this task exports, analogue
        // output or input, and the device this task runs on.
        if (dep.timing.source.kind != exported || FindDevice(profile, dep.timing.source.device) != task.device)
            continue;
        // Time of the last tick made: start 100, divisor 10, firstTick 0 and made 3 give 130. A
        // dependent whose trigger has not arrived by then sits out the whole chunk.
        const std::int64_t chunkEnd =
            chunk.rootStart + static_cast<std::int64_t>(chunk.firstTick + made) * chunk.divisor;
        if (!TriggerArrived(dep, chunkEnd)) continue;
        Tick(dep, made, chunk, depth + 1);
    }
    return made;
}

// Plays the next samples of an output. Samples for the mirrors and the piezo go into the chunk
// tick by tick, while the device itself is given just the last one to hold. Returns the samples
// played, which is fewer than count at an underflow or at the end of a finite task.
std::uint64_t Board::TickAnalogOut(Task& task, std::uint64_t count, TickChunk& chunk)
{
    const bool regen = task.regenMode == DAQmx_Val_AllowRegen;
    // The inner min keeps the unsigned subtraction from wrapping should generated ever exceed the
    // requested length.
    if (task.Finite())
        count = std::min<std::uint64_t>(count, task.timing.samplesPerChannel -
                                                   std::min(task.generated, task.timing.samplesPerChannel));
    std::uint64_t n = count;
    // With 100 written, 90 generated and 16 wanted, the last 10 still play before the task stops.
    // As count was limited first, a finite task written in full ends without an underflow.
    if (!regen && task.written - task.generated < count) {
        // The clock wants a sample that was never written: the generation underflows
        // and stops, taking every task on its clock with it.
        n = task.written - task.generated;
        task.error = Fail(ErrOutputUnderflow, "Task of " + Device(task.device).name);
        task.running = false;
    }
    // With regeneration the loop length is the part of the buffer actually written, so unwritten
    // space is not played.
    const std::uint64_t period = regen ? std::min(task.written, task.outBufferSize) : task.outBufferSize;
    if (n == 0 || period == 0) return 0;
    const std::size_t nch = task.ao.size();
    // Without regeneration the queue starts at the next sample to generate; with it,
    // the whole written buffer stays queued and plays round.
    const int16* queued = task.outQueue.Front();
    // With a period of 4 and 6 samples generated, i = 1 gives sample 7 % 4 = 3. Without
    // regeneration i is enough, because played samples are consumed below. Either way the result
    // is the offset of a scan's first channel.
    auto sampleIndex = [&](std::uint64_t i) { return (regen ? (task.generated + i) % period : i) * nch; };

    // The mirror drive, sample by sample, for the inputs on this clock.
    auto stream = [&](const OutputRef& ref, float* volts, bool& streamed) {
        // The queued codes belong to this task's device, so a mirror or piezo wired to another
        // device is left to that device's task.
        if (!ref.wired() || ref.device != task.device) return;
        for (std::size_t c = 0; c < nch; ++c) {
            if (task.ao[c].physical != ref.channel) continue;
            // Treats the code conversion as linear and takes its step and offset from codes 1 and
            // 0, which leaves one multiply and one add per sample.
            const float scale = static_cast<float>(CodeToVolts(task.device, 1) - CodeToVolts(task.device, 0));
            const float offset = static_cast<float>(CodeToVolts(task.device, 0));
            const auto& dev = Device(task.device);
            const float lo = static_cast<float>(dev.aoLow), hi = static_cast<float>(dev.aoHigh);
            for (std::uint64_t i = 0; i < n; ++i) {
                const float v = offset + scale * queued[sampleIndex(i) + c];
                volts[i] = v < lo ? lo : (v > hi ? hi : v);
            }
            streamed = true;
        }
    };
    stream(profile.beamX, chunk.xVolts, chunk.xStreamed);
    stream(profile.beamY, chunk.yVolts, chunk.yStreamed);
    stream(profile.piezo, chunk.zVolts, chunk.zStreamed);
    // Beyond n the drive arrays still hold values of earlier chunks. Shortening the chunk keeps
    // inputs that tick later from reading them.
    if (n < chunk.count && (chunk.xStreamed || chunk.yStreamed || chunk.zStreamed)) chunk.count = n;

    // The first sample leaves one period after the start: start 100 and divisor 10 give 110.
    // Tested before generated is raised, so it is recorded once per run of the counter.
    if (task.generated == 0 && task.timing.source.onboard)
        devices[static_cast<std::size_t>(task.device)].firstOutputTick =
            chunk.rootStart + static_cast<std::int64_t>(chunk.firstTick + 1) * chunk.divisor;
    // n is at least 1 here because of the early return above, so n - 1 cannot wrap.
    const std::size_t last = sampleIndex(n - 1);
    for (std::size_t c = 0; c < nch; ++c) HoldAO(task, c, CodeToVolts(task.device, queued[last + c]));
    task.generated += n;
    // Consumed last, since `queued` points into the queue and is still read for the held values.
    if (!regen) task.outQueue.Consume(n * nch);
    return n;
}

// Plays the written patterns round and round on the task's port lines. Unlike the analogue output
// there is no underflow: the clock may outrun the writes, and the patterns simply repeat.
std::uint64_t Board::TickDigitalOut(Task& task, std::uint64_t count)
{
    if (task.Finite())
        count = std::min<std::uint64_t>(count, task.timing.samplesPerChannel -
                                                   std::min(task.generated, task.timing.samplesPerChannel));
    const std::uint64_t period = std::min<std::uint64_t>(task.written, task.pattern.size());
    if (count == 0 || period == 0) return 0;
    DeviceState& device = devices[static_cast<std::size_t>(task.device)];
    std::uint32_t mask = 0;
    for (const auto& ch : task.digital) mask |= ch.mask;
    // Kept as the changes of the port's value, so a test can read every sample's state.
    constexpr std::size_t kHistoryLimit = std::size_t{1} << 22;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint32_t value = task.pattern[(task.generated + i) % period] & mask;
        // Unchanged values are skipped, so a pattern that stays level for thousands of samples
        // adds a single entry.
        if (value == task.lastPattern) continue;
        task.lastPattern = value;
        // At 4194304 entries the older half goes at once. Dropping one entry per new one would
        // move the rest of the history each time.
        if (device.portHistory.size() >= kHistoryLimit)
            device.portHistory.erase(device.portHistory.begin(),
                                     device.portHistory.begin() + static_cast<std::ptrdiff_t>(kHistoryLimit / 2));
        // The port is not updated inside this loop, so lines outside the mask appear as they stood
        // at the start of the call.
        device.portHistory.push_back(
            {task.digitalStream, static_cast<std::int64_t>(task.generated + i), (device.port0 & ~mask) | value});
    }
    // After the loop the port needs only the last sample's state. count is at least 1 here, so the
    // index cannot wrap.
    const std::uint32_t value = task.pattern[(task.generated + count - 1) % period];
    device.port0 = (device.port0 & ~mask) | (value & mask);
    task.generated += count;
    return count;
}

// Turns the mirror drive into beam positions with a first-order lag, once per chunk. An axis that
// no output streamed in this chunk moves towards its held voltage instead. mirrorX and mirrorY
// carry the position on to the next chunk.
void Board::ComputeBeam(TickChunk& chunk)
{
    if (chunk.beamReady) return;
    const double dt = static_cast<double>(chunk.divisor) / static_cast<double>(kTimebaseHz);
    // The share of the remaining distance covered in one tick. A tick of 10 us with a time
    // constant of 100 us gives 1 - exp(-0.1), about 0.095. With no time constant it is 1 and the
    // mirror follows at once.
    const float alpha =
        profile.mirrorTauUs > 0 ? static_cast<float>(1.0 - std::exp(-dt / (profile.mirrorTauUs * 1e-6))) : 1.f;
    const float um = static_cast<float>(profile.umPerVolt);
    auto held = [&](const OutputRef& r) {
        return r.wired() ? static_cast<float>(
                               devices[static_cast<std::size_t>(r.device)].aoVolts[static_cast<std::size_t>(r.channel)])
                         : 0.f;
    };
    const float hx = held(profile.beamX), hy = held(profile.beamY);
    float x = static_cast<float>(mirrorX), y = static_cast<float>(mirrorY);
    // Runs over the whole chunk even if the input takes fewer scans, so the mirror state ends at
    // the chunk's end.
    for (std::uint64_t i = 0; i < chunk.count; ++i) {
        x += ((chunk.xStreamed ? chunk.xVolts[i] : hx) * um - x) * alpha;
        y += ((chunk.yStreamed ? chunk.yVolts[i] : hy) * um - y) * alpha;
        chunk.xs[i] = x;
        chunk.ys[i] = y;
    }
    mirrorX = x;
    mirrorY = y;
    ComputeFocus(chunk);
    chunk.beamReady = true;
}

// The focus follows the piezo's drive through the piezo's own lag, sample by
// sample. Between streams the piezo had time to settle towards the drive held
// before the chunk; within a stream it moves on from where the last chunk left it.
void Board::ComputeFocus(TickChunk& chunk)
{
    const double tickSeconds = static_cast<double>(chunk.divisor) / static_cast<double>(kTimebaseHz);
    const double tau = profile.piezoTauUs * 1e-6;
    const double um = profile.piezoUmPerVolt;
    const std::int64_t start = chunk.rootStart + static_cast<std::int64_t>(chunk.firstTick) * chunk.divisor;
    const double settledBefore = chunk.piezoVoltsBefore * um;
    // On the first use, after the clock has gone back, or without a lag there is no earlier
    // position to decay from, so the piezo counts as settled.
    if (piezoTick < 0 || start < piezoTick || tau <= 0) {
        piezoUm = settledBefore;
    } else {
        // Closed form of the lag over idle time: at 10 um, heading for 0, a gap of one time
        // constant leaves about 3.68 um. Chunks that follow each other directly have a gap of 0
        // and the position stays unchanged.
        const double gap = static_cast<double>(start - piezoTick) / static_cast<double>(kTimebaseHz);
        piezoUm = settledBefore + (piezoUm - settledBefore) * std::exp(-gap / tau);
    }
    const double alpha = tau > 0 ? 1.0 - std::exp(-tickSeconds / tau) : 1.0;
    const double held = HeldVolts(profile.piezo) * um;
    // The stage height is read once and added to the whole chunk, so a stage move shows from the
    // next chunk on.
    const float stageZ = static_cast<float>(stage.Z(clock.Now()));
    double p = piezoUm;
    for (std::uint64_t i = 0; i < chunk.count; ++i) {
        p += ((chunk.zStreamed ? chunk.zVolts[i] * um : held) - p) * alpha;
        chunk.zs[i] = stageZ + static_cast<float>(p);
    }
    piezoUm = p;
    // Equals the start of the next chunk when the stream goes on, which makes the gap above 0.
    piezoTick = start + static_cast<std::int64_t>(chunk.count) * chunk.divisor;
}

// Voltage an output holds now; an unwired reference counts as 0 V.
double Board::HeldVolts(const OutputRef& ref) const
{
    return ref.wired() ? devices[static_cast<std::size_t>(ref.device)].aoVolts[static_cast<std::size_t>(ref.channel)]
                       : 0.0;
}

// Converts the chunk's ticks into scans in the input queue. The stop time, the finite length and
// the free buffer space each cut what is taken, but the return value is the ticks passed, so the
// clock goes on even when no samples are kept.
std::uint64_t Board::TickAnalogIn(Task& task, std::uint64_t count, TickChunk& chunk)
{
    count = std::min(count, chunk.count);
    std::uint64_t take = count;
    // INT64_MAX stands for no stop time. With a start at 100, a divisor of 10 and a stop at 135
    // the last tick is 3; if 1 tick was processed before, 2 are allowed. A stop before the start
    // gives a negative number, which the clamp turns into 0.
    if (stopTick != INT64_MAX) {
        // Only ticks at or before the stop time deliver samples.
        const std::int64_t lastTick = stopTick < chunk.rootStart ? -1 : (stopTick - chunk.rootStart) / chunk.divisor;
        const std::int64_t allowed = lastTick - static_cast<std::int64_t>(chunk.firstTick);
        take = static_cast<std::uint64_t>(std::clamp<std::int64_t>(allowed, 0, static_cast<std::int64_t>(take)));
    }
    if (task.Finite())
        take = std::min<std::uint64_t>(take, task.timing.samplesPerChannel -
                                                 std::min(task.acquired, task.timing.samplesPerChannel));
    const std::uint64_t space = task.inBufferSize - AvailableScans(task);
    bool overflow = false;
    // The scans that still fit are converted before the task is stopped with the error: with 100
    // free and 160 due, 100 are kept.
    if (take > space) {
        take = space;
        overflow = true;
    }
    if (take > 0) {
        // Left out when nothing is taken; beamReady then stays false and RunClockRoot sets the
        // mirrors from their drive.
        ComputeBeam(chunk);
        const double dwell = static_cast<double>(chunk.divisor) / static_cast<double>(kTimebaseHz);
        // The queue hands out space that AcquireScans fills in place, and acquired is raised only
        // afterwards.
        AcquireScans(task, {chunk.xs, chunk.ys, chunk.zs}, take, dwell, task.inQueue.Append(take * task.ai.size()));
        task.acquired += take;
    }
    if (overflow) {
        task.error = Fail(ErrInputOverflow, "Task of " + Device(task.device).name);
        task.running = false;
    }
    return count;
}

// Converts count scans along the given path into channel-interleaved codes, for both clocked and
// on-demand input. Constants per channel are worked out once, then the samples are made block by
// block. dest must have room for count times the number of channels, and the path for count
// positions.
void Board::AcquireScans(Task& task, const BeamPath& path, std::uint64_t count, double dwellSeconds, int16* dest)
{
    const std::size_t nch = task.ai.size();
    const float *xs = path.xs, *ys = path.ys, *zs = path.zs;
    std::vector<DetectorConversion> conv(nch);
    double excitation = 1.0; // of the specimen's light, by the laser's intensity output
    if (profile.laser.wired()) {
        const double volts = devices[static_cast<std::size_t>(profile.laser.device)]
                                 .aoVolts[static_cast<std::size_t>(profile.laser.channel)];
        // 2 V of a full-scale 5 V gives 0.4; drive below 0 or above full scale is limited to 0 or
        // 1. Without a wired laser the excitation stays at 1.
        excitation = std::clamp(volts / profile.laserFullVolts, 0.0, 1.0);
    }
    ComponentMask mask{false, false, false};
    for (std::size_t c = 0; c < nch; ++c) {
        const AIChannel& ch = task.ai[c];
        // Detectors repeat every four inputs, so channel 5 reads detector 1.
        const std::size_t k = static_cast<std::size_t>(ch.physical % 4);
        const DetectorProfile& det = profile.detectors[k];
        double gain = detectorGain[k] * det.baseGain;
        if (det.control.wired()) {
            const double v = devices[static_cast<std::size_t>(det.control.device)]
                                 .aoVolts[static_cast<std::size_t>(det.control.channel)];
            // The gain doubles for each pmtDoublingVolts of control voltage: with a step of 0.5 V,
            // 1 V multiplies it by 4.
            gain *= std::exp2(v / profile.pmtDoublingVolts);
        }
        double coeff[4];
        ScalingCoefficients(task.device, ch.rangeIndex, coeff);
        // The specimen's light follows the excitation; the background and the PMT's response do not.
        const auto lit = [excitation](float weight) { return static_cast<float>(weight * excitation); };
        DetectorInputs in{{lit(det.beads), lit(det.grid), lit(det.rings)},
                          gain,
                          dwellSeconds,
                          profile.pmtFullScaleVolts,
                          profile.photonsPerUs,
                          profile.backgroundPhotonsPerUs,
                          profile.readNoisePhotons,
                          coeff[0],
                          coeff[1],
                          AIRangeHigh(task, ch),
                          Device(task.device).aiBits};
        conv[c] = MakeDetectorConversion(in);
        // A component is needed as soon as one channel's detector has a weight for it; the mask
        // tells the renderers which ones.
        mask.beads |= det.beads != 0;
        mask.grid |= det.grid != 0;
        mask.rings |= det.rings != 0;
    }
    // Blocks of samples: specimen components first, then each channel's detector.
    // Noise is drawn scan by scan, channel by channel, so the samples do not
    // depend on how a stretch of time was split into calls. A channel's rows
    // lie a little more than a block apart: rows exactly 4 KB apart would
    // share cache sets and slow the moves between rows and scans.
    constexpr std::size_t kBlock = 1024, kRow = kBlock + 16;
    // Kept per thread so that repeated calls reuse the storage. The pointers below are taken after
    // the resize, which may move it.
    static thread_local std::vector<float> scratch;
    static thread_local std::vector<int16> channelRaw;
    // Components, the channels' draws, and the beam's place on the specimen (x, y).
    scratch.resize(kRow * (3 + 2 * nch + 2));
    channelRaw.resize(kRow * nch);
    float* beads = scratch.data();
    float* grid = beads + kRow;
    float* rings = grid + kRow;
    float* normals = rings + kRow;       // channel c's draws at normals[c * kRow + i]
    float* draws = normals + kRow * nch; // the block's draws in the order they are made
    float* specimenX = draws + kRow * nch;
    float* specimenY = specimenX + kRow;
    // Cleared because the storage still holds values of earlier calls and the mask may leave a
    // component undrawn.
    std::fill(beads, normals, 0.f);
    // The XY stage carries the specimen: the beam at field position (x, y) sees
    // it at (x + stage x, y + stage y). The stage stands still while a stream runs.
    const StagePlace place = stage.Place(clock.Now());
    // At 0, 0 the path is used directly, which saves copying each block.
    const bool stageMoved = place.x != 0 || place.y != 0;
    for (std::uint64_t first = 0; first < count; first += kBlock) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, count - first));
        const float* z = zs + first;
        const float* bx = xs + first;
        const float* by = ys + first;
        if (stageMoved) {
            for (std::size_t i = 0; i < n; ++i) {
                specimenX[i] = static_cast<float>(bx[i] + place.x);
                specimenY[i] = static_cast<float>(by[i] + place.y);
            }
            bx = specimenX;
            by = specimenY;
        }
        // A block at one focus needs a single FocusAt; otherwise each sample is rendered with its
        // own z. The test is an exact comparison, so a piezo still creeping takes the second way.
        if (std::all_of(z, z + n, [z](float v) { return v == z[0]; }))
            RenderComponents(specimen, mask, FocusAt(specimen, z[0]), bx, by, n, beads, grid, rings);
        else
            RenderComponentsThroughFocus(specimen, mask, z, bx, by, n, beads, grid, rings);
        noise.Fill(draws, n * nch);
        // The draws were made in scan order, but DetectSamples works on one channel's row at a
        // time.
        SplitChannels(draws, n, nch, kRow, normals);
        for (std::size_t c = 0; c < nch; ++c)
            DetectSamples(conv[c], beads, grid, rings, normals + c * kRow, n, channelRaw.data() + c * kRow);
        InterleaveChannels(channelRaw.data(), n, nch, kRow, dest + first * nch);
    }
}

// ---------------------------------------------------------------- reads

int32 Board::WaitFor(Task& task, double timeout, std::unique_lock<std::mutex>& lock,
                     bool (*ready)(const Task&, std::uint64_t), std::uint64_t want)
{
    // Only the real clock moves while we wait; a virtual clock would wait forever.
    if (clock.IsVirtual() || timeout == 0 || ready(task, want)) return 0;
    // The id is copied while the lock is held. Once it is released another thread may clear the
    // task, and the reference must not be touched until the lookup has found it again.
    const std::uint64_t id = task.id;
    // A negative timeout waits as long as the cap allows, one hour.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(timeout < 0 ? 3600.0 : std::min(timeout, 3600.0));
    while (std::chrono::steady_clock::now() < deadline) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        lock.lock();
        auto it = tasks.find(id);
        if (it == tasks.end() || it->second.get() != &task)
            return Fail(ErrInvalidTask, "the task was cleared while waiting");
        // Samples are made lazily, so the state would not change during the wait without this
        // call.
        CatchUp();
        if (task.error != 0) return task.error;
        // A stopped task will not become ready, so waiting ends early. This return and the one at
        // the deadline give 0 as well, so callers have to recount what is there.
        if (ready(task, want) || !task.running) return 0;
    }
    return 0;
}

// Copies scans out as codes. A negative samplesPerChannel asks for whatever is queued and fits. If
// fewer arrive than wanted, those are still delivered and consumed along with ErrReadTimeout, so
// `read` counts even when the status is an error. The lock may be released while waiting.
int32 Board::ReadRaw(Task& task, int32 samplesPerChannel, double timeout, bool interleaved, int16* out,
                     std::uint64_t arraySize, int32& read, std::unique_lock<std::mutex>& lock)
{
    read = 0;
    if (task.kind != TaskKind::AnalogIn) return Fail(ErrChannelKind, "not an analogue input task");
    if (out == nullptr && arraySize > 0) return Fail(ErrInvalidArgument, "null read buffer");
    const std::size_t nch = task.ai.size();
    // Room per channel: an array of 1000 values holds 250 scans of 4 channels.
    const std::uint64_t capacity = arraySize / nch;
    if (!task.timing.clocked) {
        // On demand: convert now, at wherever the beam rests.
        const std::uint64_t n = samplesPerChannel < 0 ? 1 : static_cast<std::uint64_t>(samplesPerChannel);
        if (n > capacity) return Fail(ErrBufferTooSmall, "read array holds fewer samples than requested");
        std::vector<float> xs(n, static_cast<float>(mirrorX)), ys(n, static_cast<float>(mirrorY));
        std::vector<float> zs(n, static_cast<float>(FocusZ()));
        std::vector<int16> scans(n * nch);
        AcquireScans(task, {xs.data(), ys.data(), zs.data()}, n, kOnDemandDwell, scans.data());
        // With 2 channels and 3 scans, channel 1 of scan 1 lands at index 3 when interleaved and
        // at 4 when grouped by channel.
        for (std::uint64_t s = 0; s < n; ++s)
            for (std::size_t c = 0; c < nch; ++c) out[interleaved ? s * nch + c : c * n + s] = scans[s * nch + c];
        read = static_cast<int32>(n);
        return 0;
    }
    clock.AdvanceForRead();
    CatchUp();
    if (task.error != 0) return Fail(task.error);
    if (samplesPerChannel >= 0 && static_cast<std::uint64_t>(samplesPerChannel) > capacity)
        return Fail(ErrBufferTooSmall, "read array holds fewer samples than requested");
    std::uint64_t want = samplesPerChannel < 0 ? std::min(AvailableScans(task), capacity)
                                               : static_cast<std::uint64_t>(samplesPerChannel);
    if (samplesPerChannel >= 0) {
        auto enough = [](const Task& t, std::uint64_t w) { return t.acquired - t.readCount >= w; };
        if (int32 s = WaitFor(task, timeout, lock, enough, want)) return s;
    }
    // Counted afresh because WaitFor may have returned on a timeout or a stop.
    const std::uint64_t n = std::min(want, AvailableScans(task));
    const int16* unread = task.inQueue.Front();
    if (n == 0) {
        // Nothing queued: the queue may not even have storage yet.
    } else if (interleaved) {
        std::memcpy(out, unread, n * nch * sizeof(int16));
    } else {
        // Grouped channels lie n apart, the number really read and not the number requested.
        // ReadVolts relies on the same spacing.
        for (std::uint64_t s = 0; s < n; ++s)
            for (std::size_t c = 0; c < nch; ++c) out[c * n + s] = unread[s * nch + c];
    }
    // Consumed after the copy, because `unread` points into the queue.
    task.inQueue.Consume(n * nch);
    task.readCount += n;
    read = static_cast<int32>(n);
    if (n < want)
        return Fail(ErrReadTimeout, std::to_string(n) + " of " + std::to_string(want) + " samples per channel arrived");
    return 0;
}

// Reads codes through ReadRaw, then converts them in the same layout. A partial read is converted
// too and its error status passed on.
int32 Board::ReadVolts(Task& task, int32 samplesPerChannel, double timeout, bool interleaved, double* out,
                       std::uint64_t arraySize, int32& read, std::unique_lock<std::mutex>& lock)
{
    if (out == nullptr && arraySize > 0) return Fail(ErrInvalidArgument, "null read buffer");
    std::vector<int16> raw(arraySize);
    const int32 status = ReadRaw(task, samplesPerChannel, timeout, interleaved, raw.data(), arraySize, read, lock);
    // Also leaves early for a task of the wrong kind, since ReadRaw then reports 0 read.
    if (read <= 0) return status;
    const std::size_t nch = task.ai.size();
    const auto n = static_cast<std::uint64_t>(read);
    for (std::size_t c = 0; c < nch; ++c) {
        double k[4];
        ScalingCoefficients(task.device, task.ai[c].rangeIndex, k);
        for (std::uint64_t s = 0; s < n; ++s) {
            const std::uint64_t i = interleaved ? s * nch + c : c * n + s;
            // Uses the constant and linear coefficients only: with 0.1 and 0.001, code 500 becomes
            // 0.6 V.
            out[i] = k[0] + k[1] * raw[i];
        }
    }
    return status;
}

// Returns the port's present value limited to the task's lines. For an output task that reads back
// the levels of its own lines.
int32 Board::ReadPort(Task& task, std::uint32_t& value)
{
    if (task.kind != TaskKind::DigitalIn && task.kind != TaskKind::DigitalOut)
        return Fail(ErrChannelKind, "not a digital task");
    std::uint32_t mask = 0;
    for (const auto& ch : task.digital) mask |= ch.mask;
    value = devices[static_cast<std::size_t>(task.device)].port0 & mask;
    return 0;
}

// ---------------------------------------------------------------- writes

int32 Board::WriteCodes(Task& task, int32 samplesPerChannel, bool autoStart, double timeout, bool interleaved,
                        const int16* data, int32& written, std::unique_lock<std::mutex>& lock)
{
    written = 0;
    if (task.kind != TaskKind::AnalogOut) return Fail(ErrChannelKind, "not an analogue output task");
    if (samplesPerChannel < 0 || (data == nullptr && samplesPerChannel > 0))
        return Fail(ErrInvalidArgument, "write array");
    const std::size_t nch = task.ao.size();
    const auto n = static_cast<std::uint64_t>(samplesPerChannel);
    // Without a clock the samples go out one after another within the call, so the last scan is
    // what stays on the outputs.
    if (!task.timing.clocked) {
        for (std::uint64_t s = 0; s < n; ++s)
            for (std::size_t c = 0; c < nch; ++c)
                HoldAO(task, c, CodeToVolts(task.device, data[interleaved ? s * nch + c : c * n + s]));
        written = samplesPerChannel;
        return 0;
    }
    if (task.outBufferSize == 0) task.outBufferSize = std::max<std::uint64_t>(n, 2); // the first write sizes the buffer
    auto space = [](const Task& t) { return t.outBufferSize - std::min(t.outBufferSize, t.written - t.generated); };
    // Waiting helps only while the task runs, because a stopped one generates nothing and frees no
    // room.
    if (task.running) {
        auto roomFor = [](const Task& t, std::uint64_t w) {
            return t.outBufferSize - std::min(t.outBufferSize, t.written - t.generated) >= w;
        };
        if (int32 s = WaitFor(task, timeout, lock, roomFor, n)) return s;
    }
    // The room is measured again, as the wait may have ended without it. In a buffer of 1000 with
    // 1500 written and 700 generated, 200 are free, so a write of 300 stores 200 and reports the
    // buffer full.
    const std::uint64_t k = std::min(n, space(task));
    int16* slot = task.outQueue.Append(k * nch);
    if (interleaved) {
        std::memcpy(slot, data, k * nch * sizeof(int16));
    } else {
        for (std::uint64_t s = 0; s < k; ++s)
            for (std::size_t c = 0; c < nch; ++c) slot[s * nch + c] = data[c * n + s];
    }
    task.written += k;
    written = static_cast<int32>(k);
    // Started after the samples are queued and counted, so that the first tick finds them.
    if (autoStart && !task.running)
        if (int32 s = Start(task)) return s;
    if (k < n)
        return Fail(ErrWriteBufferFull,
                    std::to_string(k) + " of " + std::to_string(n) + " samples per channel written");
    return 0;
}

int32 Board::WriteVolts(Task& task, int32 samplesPerChannel, bool autoStart, double timeout, bool interleaved,
                        const double* data, int32& written, std::unique_lock<std::mutex>& lock)
{
    written = 0;
    if (task.kind != TaskKind::AnalogOut) return Fail(ErrChannelKind, "not an analogue output task");
    if (samplesPerChannel < 0 || (data == nullptr && samplesPerChannel > 0))
        return Fail(ErrInvalidArgument, "write array");
    const std::size_t nch = task.ao.size();
    const auto n = static_cast<std::uint64_t>(samplesPerChannel);
    // The whole array is checked before anything is output or queued, so a rejected call leaves
    // the outputs as they were.
    for (std::uint64_t i = 0; i < n * nch; ++i) {
        // Grouped data holds n values per channel: with n = 3, value 4 belongs to channel 1.
        const AOChannel& ch = task.ao[interleaved ? i % nch : i / n];
        // Written as a negated range test so that NaN is refused too. The 1e-9 V margin lets
        // through limits that were rounded on the way.
        if (!(data[i] >= ch.low - 1e-9 && data[i] <= ch.high + 1e-9))
            return Fail(ErrValueOutOfRange, "Value " + std::to_string(data[i]) + " V on " + ch.name);
    }
    if (!task.timing.clocked) {
        for (std::uint64_t s = 0; s < n; ++s)
            for (std::size_t c = 0; c < nch; ++c) HoldAO(task, c, data[interleaved ? s * nch + c : c * n + s]);
        written = samplesPerChannel;
        return 0;
    }
    // Clocked samples are queued as codes, and the layout is passed on unchanged for WriteCodes to
    // sort out.
    std::vector<int16> codes(n * nch);
    for (std::uint64_t i = 0; i < n * nch; ++i) codes[i] = static_cast<int16>(VoltsToCode(task.device, data[i]));
    return WriteCodes(task, samplesPerChannel, autoStart, timeout, interleaved, codes.data(), written, lock);
}

int32 Board::WritePatterns(Task& task, int32 samplesPerChannel, bool autoStart, const std::uint32_t* data,
                           int32& written)
{
    written = 0;
    if (task.kind != TaskKind::DigitalOut) return Fail(ErrChannelKind, "not a digital output task");
    if (samplesPerChannel < 0 || (data == nullptr && samplesPerChannel > 0))
        return Fail(ErrInvalidArgument, "write array");
    const std::size_t nch = task.digital.size();
    const auto n = static_cast<std::uint64_t>(samplesPerChannel);
    std::uint32_t& port = devices[static_cast<std::size_t>(task.device)].port0;
    if (!task.timing.clocked) {
        // Each channel changes just the lines in its mask; the port's other lines keep their
        // levels.
        for (std::uint64_t s = 0; s < n; ++s)
            for (std::size_t c = 0; c < nch; ++c)
                port = (port & ~task.digital[c].mask) | (data[s * nch + c] & task.digital[c].mask);
        written = samplesPerChannel;
        return 0;
    }
    if (task.outBufferSize == 0) task.outBufferSize = n;
    task.pattern.resize(task.outBufferSize);
    // Writes either start at a fixed offset from the first sample, with a negative offset taken as
    // 0, or follow the patterns already written.
    const std::uint64_t pos = task.writeRelativeTo == DAQmx_Val_FirstSample
                                  ? static_cast<std::uint64_t>(std::max(0, task.writeOffset))
                                  : task.written;
    if (pos >= task.outBufferSize && n > 0) return Fail(ErrWriteBufferFull, "write position beyond the buffer");
    const std::uint64_t k = std::min(n, task.outBufferSize - pos);
    for (std::uint64_t s = 0; s < k; ++s) {
        std::uint32_t value = 0;
        // The channels of a sample are merged into one port value, and bits outside a channel's
        // lines are dropped.
        for (std::size_t c = 0; c < nch; ++c) value |= data[s * nch + c] & task.digital[c].mask;
        task.pattern[pos + s] = value;
    }
    // Rewriting earlier patterns must not shorten the sequence: with 100 written, 20 patterns at
    // position 10 leave 100.
    task.written = std::max(task.written, pos + k);
    written = static_cast<int32>(k);
    if (autoStart && !task.running)
        if (int32 s = Start(task)) return s;
    if (k < n) return Fail(ErrWriteBufferFull);
    return 0;
}

int32 Board::WriteSpaceAvailable(Task& task, std::uint32_t& space)
{
    if (task.kind != TaskKind::AnalogOut && task.kind != TaskKind::DigitalOut)
        return Fail(ErrChannelKind, "not an output task");
    // A regenerating task may have generated more than was written. The min then makes the queued
    // count 0 instead of letting it wrap, and the whole buffer is reported free.
    const std::uint64_t queued = task.written - std::min(task.written, task.generated);
    space = static_cast<std::uint32_t>(task.outBufferSize - std::min(task.outBufferSize, queued));
    return 0;
}

} // namespace simboard

namespace simboard {

// Clocked digital input: each sample takes port 0 as it stands at its clock
// tick, the lines a test pattern drives at their levels of that moment.
std::uint64_t Board::TickDigitalIn(Task& task, std::uint64_t count, const TickChunk& chunk)
{
    constexpr std::size_t kUnreadLimit = std::size_t{1} << 22;
    // Tested before any sample is added, so an overflow drops the whole batch, where the analogue
    // input keeps what fits.
    if (task.patternsIn.size() + count > kUnreadLimit) {
        task.error = Fail(ErrInputOverflow, "Task of " + Device(task.device).name);
        task.running = false;
        return 0;
    }
    std::uint32_t mask = 0;
    for (const auto& ch : task.digital) mask |= ch.mask;
    const std::uint32_t held = devices[static_cast<std::size_t>(task.device)].port0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::int64_t tick = chunk.rootStart + static_cast<std::int64_t>(chunk.firstTick + i + 1) * chunk.divisor;
        std::uint32_t driven = 0;
        const std::uint32_t levels = AuxLevels(tick, driven);
        // Driven lines take their level at this tick, the rest the held port: held 0101, driven
        // 0011 and levels 0010 give 0110.
        task.patternsIn.push_back(((held & ~driven) | (levels & driven)) & mask);
    }
    task.acquired += count;
    return count;
}

// Takes queued patterns without waiting, so it may return fewer than asked for, or none. A
// negative count asks for all of them.
int32 Board::ReadClockedPatterns(Task& task, int32 samples, std::uint32_t* values, std::uint64_t size, int32& read)
{
    read = 0;
    CatchUp();
    const std::uint64_t available = task.patternsIn.size();
    const std::uint64_t n = samples < 0 ? available : std::min<std::uint64_t>(available, std::uint64_t(samples));
    // Refused before anything is removed, so the caller can try again with a larger array.
    if (n > size || (values == nullptr && n > 0)) return Fail(ErrBufferTooSmall, "read array too small");
    std::copy_n(task.patternsIn.begin(), n, values);
    task.patternsIn.erase(task.patternsIn.begin(), task.patternsIn.begin() + static_cast<std::ptrdiff_t>(n));
    task.readCount += n;
    read = static_cast<int32>(n);
    return 0;
}

} // namespace simboard
