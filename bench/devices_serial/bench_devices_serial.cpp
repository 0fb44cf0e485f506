#include "devices/SerialLink.h"
#include "devices/StagePositionReply.h"
#include "sim/stage/SimulatedStageController.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// One "PZ" question and its answer through the link and the simulated controller:
// what one position poll of the stage costs apart from the 9600 baud line itself.
void BM_PositionRoundTripThroughSimulatedStage(benchmark::State& state)
{
    SimulatedStageOptions options;
    options.InitialSteps = -123456;
    SimulatedStageController stage(options);
    ::setenv("KESTRAVA_COM12", stage.SlavePath().c_str(), 1);
    SerialLink link;
    link.OpenComPort(11);
    for (auto _ : state) {
        link.SendCommand("PZ");
        if (!link.WaitForReply()) state.SkipWithError("no reply");
    }
}
BENCHMARK(BM_PositionRoundTripThroughSimulatedStage)->UseRealTime();

// Baseline: the same bytes through a raw pseudo-terminal with a thread that echoes
// them, blocking reads on both sides; the cost of the terminal and two thread wake-ups.
void BM_BaselinePseudoTerminalEcho(benchmark::State& state)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master);
    ::unlockpt(master);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    termios line{};
    ::tcgetattr(slave, &line);
    ::cfmakeraw(&line);
    ::tcsetattr(slave, TCSANOW, &line);
    std::atomic<bool> running{true};
    std::thread echo([&] {
        std::array<char, 64> buffer{};
        while (running) {
            pollfd ready{master, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            const ssize_t count = ::read(master, buffer.data(), buffer.size());
            if (count > 0) [[maybe_unused]]
                auto written = ::write(master, "-123456\r", 8);
        }
    });
    std::array<char, 64> buffer{};
    for (auto _ : state) {
        [[maybe_unused]] auto written = ::write(slave, "PZ\r", 3);
        std::size_t got = 0;
        while (got < 8) {
            const ssize_t count = ::read(slave, buffer.data(), buffer.size());
            if (count > 0) got += static_cast<std::size_t>(count);
        }
    }
    running = false;
    echo.join();
    ::close(slave);
    ::close(master);
}
BENCHMARK(BM_BaselinePseudoTerminalEcho)->UseRealTime();

const std::array<std::string, 4> Replies{"1025", "-123456", "\n98765", "E,1"};

void BM_ParseStepPosition(benchmark::State& state)
{
    for (auto _ : state)
        for (const std::string& reply : Replies) benchmark::DoNotOptimize(ParseStepPosition(reply));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Replies.size()));
}
BENCHMARK(BM_ParseStepPosition);

// Baseline: std::from_chars over the same texts, with no trimming or checks.
void BM_BaselineFromChars(benchmark::State& state)
{
    for (auto _ : state)
        for (const std::string& reply : Replies) {
            std::int64_t value = 0;
            benchmark::DoNotOptimize(std::from_chars(reply.data(), reply.data() + reply.size(), value));
            benchmark::DoNotOptimize(value);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Replies.size()));
}
BENCHMARK(BM_BaselineFromChars);

} // namespace
