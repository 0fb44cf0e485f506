// `kestrava acquire --simulate` of one frame, as a user runs it: the wall time
// of the whole process (start, board, scan, export, exit) against the frame's
// scan time, which the program itself records in the exported file, and the
// process's peak memory. An image of 10 averaged fast frames against 10 frame
// times: its averages go out back to back.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

// Ok is true only for a child that exited by itself with code 0; one ended by a signal still
// carries its time and peak.
struct ProcessRun {
    bool Ok = false;
    double WallSeconds = 0;
    double PeakMegabytes = 0;
};

// The folder is made at the first call and its path kept for later ones. mkdtemp fills in the X's
// in place, hence the writable array; on failure the path is empty, which Acquire checks.
const std::string& Folder()
{
    static const std::string folder = [] {
        char name[] = "/tmp/bench_acquire_process-XXXXXX";
        return std::string(mkdtemp(name) ? name : "");
    }();
    return folder;
}

// Runs the program with its output to /dev/null; the wait reports the child's own peak memory.
ProcessRun Run(const std::vector<std::string>& arguments)
{
    // These pointers lead into the caller's strings without copying them, so the strings must stay
    // unchanged until the spawn is done.
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ProcessRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a path to the program. It returns its
    // error number, with 0 for success.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    rusage usage{};
    // getrusage with RUSAGE_CHILDREN would give the largest peak of all children so far, so a
    // small run after a large one would show the wrong figure.
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.WallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux gives ru_maxrss in kilobytes: 204800 becomes 200 MB.
    run.PeakMegabytes = double(usage.ru_maxrss) / 1024.0;
    run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The frame time the acquisition record of an exported file gives, from `kestrava info`.
double RecordedFrameSeconds(const std::string& file)
{
    const std::string command = std::string("'") + KESTRAVA_PROGRAM + "' info '" + file + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    double seconds = 0;
    char line[512];
    // sscanf returns 1 only when both the label and a number match, so other lines are passed
    // over. Without a match the result stays 0, which Acquire reports as an error.
    while (std::fgets(line, sizeof line, pipe))
        if (std::sscanf(line, "FrameSeconds: %lf", &seconds) == 1) break;
    pclose(pipe);
    return seconds;
}

// Carries scan times and peaks from the benchmarks to the report in main, under keys such as "fast
// scan". Looking up a missing key yields 0, which the report takes as not measured.
std::map<std::string, double>& Figures()
{
    static std::map<std::string, double> figures;
    return figures;
}

void Acquire(benchmark::State& state, bool hiRes, const std::string& name, int averages = 1)
{
    if (Folder().empty()) return state.SkipWithError("no scratch folder");
    // Run hands this process's environment to the child, so this must be set before the first run.
    setenv("KESTRAVA_SETTINGS_DIR", Folder().c_str(), 1);
    const std::string out = Folder() + "/" + name + ".tif";
    std::vector<std::string> arguments{KESTRAVA_PROGRAM, "acquire", "--simulate", "--defaults",
                                       "--out",          out,       "--overwrite"};
    if (hiRes) arguments.push_back("--hires");
    if (averages > 1) arguments.insert(arguments.end(), {"--averages", std::to_string(averages)});
    double peak = 0;
    for (auto _ : state) {
        const ProcessRun run = Run(arguments);
        if (!run.Ok) return state.SkipWithError("acquire failed");
        // The work happens in another process, so the measured wall time is handed over by hand;
        // this needs UseManualTime at the registration.
        state.SetIterationTime(run.WallSeconds);
        peak = std::max(peak, run.PeakMegabytes);
    }
    // Read after the timed loop, so the info process does not count. The name must match what the
    // export makes of the --out name: for fast.tif, fast.PMT0.ome.tif.
    const double frame = RecordedFrameSeconds(Folder() + "/" + name + ".PMT0.ome.tif");
    if (frame <= 0) return state.SkipWithError("the exported file names no frame time");
    state.counters["scan_s"] = frame * averages;
    state.counters["peak_MB"] = peak;
    // Each repetition overwrites these, so the report shows the last one's values. Ten averages of
    // a 0.5 s frame are stored as 5 s.
    Figures()[name + " scan"] = frame * averages;
    Figures()[name + " peak"] = peak;
}

void BM_AcquireFastFrame(benchmark::State& state) { Acquire(state, false, "fast"); }
void BM_AcquireHiResFrame(benchmark::State& state) { Acquire(state, true, "hires"); }
void BM_AcquireTenAveragedFastFrames(benchmark::State& state) { Acquire(state, false, "averaged", 10); }

BENCHMARK(BM_AcquireFastFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_AcquireHiResFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_AcquireTenAveragedFastFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    const int result = RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& times) {
        for (const auto& [name, function] :
             {std::pair{"fast", "BM_AcquireFastFrame"}, std::pair{"hires", "BM_AcquireHiResFrame"}}) {
            // The benchmarks are registered in milliseconds, so 1500 becomes 1.5 s here.
            const double wall = times.Time(function) / 1e3, scan = Figures()[std::string(name) + " scan"];
            if (wall <= 0 || scan <= 0) continue;
            std::printf("acquire of one %s frame: %.3f s wall = scan time %.3f s + %.3f s (%.3f of the scan "
                        "time); peak memory %.1f MB\n",
                        name, wall, scan, wall - scan, wall / scan, Figures()[std::string(name) + " peak"]);
        }
        // Target: at most 1.05 x the frames' scan time plus 0.15 s.
        const double wall = times.Time("BM_AcquireTenAveragedFastFrames") / 1e3, frames = Figures()["averaged scan"];
        // With 10 s of frames and 10.65 s of wall time the last figure is (10.65 - 0.15) / 10 =
        // 1.05, just on target. It is only printed and does not change the exit code.
        if (wall > 0 && frames > 0)
            std::printf("acquire --averages 10 of a fast frame: %.3f s wall against 10 frame times %.3f s: %.3f of "
                        "them; (wall - 0.15 s) / frame times %.3f (target at most 1.05)\n",
                        wall, frames, wall / frames, (wall - 0.15) / frames);
    });
    // Comes last because the benchmarks keep their exported files there.
    std::filesystem::remove_all(Folder());
    return result;
}
