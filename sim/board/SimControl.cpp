// The control functions: what tests and tools use to steer the simulated board.
#include "sim/board/sim_control.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "sim/board/SimBoard.h"
#include "sim/board/SimExport.h"

using namespace simboard;

namespace {

// Holds the board's mutex until the body's result has been built, and returns that result by
// value. The mutex is a plain std::mutex, so a body must not call another exported function of the
// library that locks the board: the thread would wait for itself. Injected failures are not
// consulted on this path.
template <class Body>
auto Locked(Body&& body)
{
    Board& board = TheBoard();
    std::lock_guard lock(board.mutex);
    return body(board);
}

} // namespace

extern "C" {

KESTRAVA_SIM_EXPORT int32_t KestravaSim_Reset(const char* profile)
{
    return Locked([&](Board& b) {
        // The environment is read afresh at each reset. A profile argument replaces only the
        // profile taken from it; null or an empty string keeps the environment's choice.
        BoardSettings settings = BoardSettings::FromEnvironment();
        if (profile != nullptr && profile[0] != '\0') settings.profile = profile;
        return b.Reset(settings);
    });
}

KESTRAVA_SIM_EXPORT int32_t KestravaSim_SetClock(const char* spec)
{
    return Locked([&](Board& b) {
        // Streams are brought up to the present on the old clock before the time they are counted
        // in is replaced.
        b.CatchUp();
        return b.SetClock(spec ? spec : "");
    });
}

KESTRAVA_SIM_EXPORT int32_t KestravaSim_AdvanceTime(double seconds)
{
    return Locked([&](Board& b) -> int32_t {
        // Time moves first and the streams follow, so samples that fall due within the step exist
        // when the call returns. A refused step returns before CatchUp and leaves the streams
        // alone.
        if (!b.Clock().Advance(seconds))
            return Fail(ErrInvalidArgument, "time moves only on a virtual clock, forwards, by at most 1e6 s");
        b.CatchUp();
        return 0;
    });
}

KESTRAVA_SIM_EXPORT double KestravaSim_Now(void)
{
    // Ticks divided by the 100 MHz timebase: 250,000,000 ticks read as 2.5 s.
    return Locked([](Board& b) { return static_cast<double>(b.Clock().Now()) / static_cast<double>(kTimebaseHz); });
}

KESTRAVA_SIM_EXPORT double KestravaSim_GetAOVoltage(const char* device, int channel)
{
    return Locked([&](Board& b) {
        b.CatchUp();
        return b.HeldAOVoltage(device ? device : "", channel);
    });
}

KESTRAVA_SIM_EXPORT long long KestravaSim_GetDigitalPort(const char* device)
{
    return Locked([&](Board& b) {
        b.CatchUp();
        return b.HeldPort(device ? device : "");
    });
}

KESTRAVA_SIM_EXPORT int32_t KestravaSim_TriggerEdge(const char* terminal, double seconds, int rising)
{
    return Locked([&](Board& b) { return b.AddTerminalEdge(terminal ? terminal : "", seconds, rising != 0); });
}

KESTRAVA_SIM_EXPORT int32_t KestravaSim_SetAuxInput(int line, double firstEdgeSeconds, double periodSeconds)
{
    return Locked([&](Board& b) { return b.SetAuxPattern(line, firstEdgeSeconds, periodSeconds); });
}

KESTRAVA_SIM_EXPORT double KestravaSim_GetOutputStartTime(const char* device)
{
    return Locked([&](Board& b) {
        b.CatchUp();
        return b.OutputStartSeconds(device ? device : "");
    });
}

KESTRAVA_SIM_EXPORT long long KestravaSim_GetPortHistory(const char* device, long long* streams, long long* samples,
                                                         uint32_t* values, long long capacity)
{
    // The result is the full length of the history, not the number copied. With 5 changes and a
    // capacity of 3, the first 3 are copied and 5 is returned; a capacity of 0 copies nothing and
    // so just asks for the size. An array passed as null is skipped, and -1 means the history
    // could not be had.
    return Locked([&](Board& b) -> long long {
        b.CatchUp();
        const std::vector<DeviceState::PortChange>* history = nullptr;
        if (!b.PortHistory(device ? device : "", history)) return -1;
        const long long n = static_cast<long long>(history->size());
        for (long long i = 0; i < std::min(n, capacity); ++i) {
            const auto& change = (*history)[static_cast<std::size_t>(i)];
            if (streams) streams[i] = change.stream;
            if (samples) samples[i] = change.sample;
            if (values) values[i] = change.value;
        }
        return n;
    });
}

KESTRAVA_SIM_EXPORT void KestravaSim_SetStageZ(double zUm)
{
    Locked([&](Board& b) {
        b.CatchUp(); // samples up to now saw the old Z
        b.SetStageZ(std::isfinite(zUm) ? zUm : 0.0);
        return 0;
    });
}

KESTRAVA_SIM_EXPORT double KestravaSim_GetStageZ(void)
{
    return Locked([](Board& b) { return b.StageZ(); });
}

KESTRAVA_SIM_EXPORT void KestravaSim_SetStageXY(double xUm, double yUm)
{
    Locked([&](Board& b) {
        b.CatchUp(); // samples up to now saw the old place
        b.SetStageXY(std::isfinite(xUm) ? xUm : 0.0, std::isfinite(yUm) ? yUm : 0.0);
        return 0;
    });
}

KESTRAVA_SIM_EXPORT void KestravaSim_GetStageXY(double* xUm, double* yUm)
{
    // Both coordinates are taken under one lock, so x and y belong to the same place even if
    // another thread moves the stage meanwhile.
    const StagePlace place = Locked([](Board& b) { return b.StageXY(); });
    if (xUm != nullptr) *xUm = place.x;
    if (yUm != nullptr) *yUm = place.y;
}

KESTRAVA_SIM_EXPORT double KestravaSim_GetFocusZ(void)
{
    return Locked([](Board& b) { return b.FocusZ(); });
}

// Entry points report themselves to the board by their own function name, such as DAQmxStartTask.
// Those that forward to another, such as DAQmxReadRaw, arrive under the name of the one they call,
// DAQmxReadBinaryI16.
KESTRAVA_SIM_EXPORT int32_t KestravaSim_FailCall(const char* entryPoint, int count)
{
    return Locked([&](Board& b) { return b.FailCall(entryPoint ? entryPoint : "", count); });
}

KESTRAVA_SIM_EXPORT int32_t KestravaSim_FailCallAfter(const char* entryPoint, int succeeding, int count)
{
    // The board takes count before succeeding, the reverse of this function's order. Both are
    // ints, so a swap would compile unnoticed.
    return Locked([&](Board& b) { return b.FailCall(entryPoint ? entryPoint : "", count, succeeding); });
}

KESTRAVA_SIM_EXPORT void KestravaSim_StopSamples(double seconds)
{
    Locked([&](Board& b) {
        b.CatchUp();
        b.StopSamplesAfter(seconds);
        return 0;
    });
}

KESTRAVA_SIM_EXPORT void KestravaSim_SetPMTGain(int channel, double gain)
{
    Locked([&](Board& b) {
        // Samples already due are made with the old gain; the new one applies from here on.
        b.CatchUp();
        b.SetDetectorGain(channel, gain);
        return 0;
    });
}

KESTRAVA_SIM_EXPORT void KestravaSim_SetMirrorLag(double microseconds)
{
    Locked([&](Board& b) {
        // As with the gain, samples up to now are made with the old lag.
        b.CatchUp();
        b.SetMirrorLag(microseconds);
        return 0;
    });
}

KESTRAVA_SIM_EXPORT int32_t KestravaSim_RenderGroundTruth(double x0, double y0, double x1, double y1, double z,
                                                          int channel, int width, int height, float* out)
{
    return Locked([&](Board& b) { return b.RenderGroundTruth(x0, y0, x1, y1, z, channel, width, height, out); });
}

KESTRAVA_SIM_EXPORT int32_t KestravaSim_RenderGroundTruthAt(const double* xs, const double* ys, int count, double z,
                                                            int channel, float* out)
{
    return Locked([&](Board& b) { return b.RenderGroundTruthAt(xs, ys, count, z, channel, out); });
}

} // extern "C"
