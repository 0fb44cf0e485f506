// A 100-section stack of 1000 x 1000 16-bit images of the simulated specimen
// streamed into an OME-Zarr store as the acquire command does (each section
// at every level, then the shape grown), against writing the same bytes
// uncompressed to one file, against memcpy, against the chunk codec alone on
// the full-size sections (the floor for any store of them), and against the
// full-size level alone (what the store costs without its smaller levels);
// and the same stack as a Zarr version 3 store in shards of 32 sections
// against the version 2 store, with the number of files in each.
// The ratios printed after the run: the store's write rate as a multiple of
// the board's fastest stream (4 channels x 2 MS/s of 16-bit samples), of the
// plain write and of the codec, and the compression ratio on the specimen.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "files/OmeZarrStore.h"
#include "files/ZarrArray.h"
#include "files/ZarrChunkCodec.h"

namespace {

constexpr int kSide = 1000;
constexpr int kSections = 100;
constexpr int kDistinctDepths = 20; // rendered once each, then repeated down the stack
constexpr std::size_t kFrameBytes = std::size_t(kSide) * kSide * 2;
constexpr double kBoardBytesPerSecond = 4 * 2e6 * 2;

using Render = int32_t (*)(double, double, double, double, double, int, int, int, float*);

// The specimen's beads as the detector sees them: brightness to photons,
// shot noise, and a code per photon, as the simulated PMT does.
std::vector<uint16_t> SpecimenFrame(Render render, double z, std::mt19937& noise)
{
    std::vector<float> truth(std::size_t(kSide) * kSide);
    render(0, 0, 2000, 2000, z, 3, kSide, kSide, truth.data());
    std::vector<uint16_t> frame(truth.size());
    constexpr double kCodesPerPhoton = 40.0, kBackgroundPhotons = 0.5, kPhotonsPerUnit = 200.0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        std::poisson_distribution<int> photons(kBackgroundPhotons + kPhotonsPerUnit * std::max(0.0f, truth[i]));
        frame[i] = uint16_t(std::min(32767.0, photons(noise) * kCodesPerPhoton));
    }
    return frame;
}

const std::vector<std::vector<uint16_t>>& Frames()
{
    static const std::vector<std::vector<uint16_t>> frames = [] {
        std::vector<std::vector<uint16_t>> made;
        void* library = dlopen(KESTRAVA_SIM_LIBRARY, RTLD_NOW);
        auto render = library ? reinterpret_cast<Render>(dlsym(library, "KestravaSim_RenderGroundTruth")) : nullptr;
        std::mt19937 noise(1);
        for (int k = 0; render && k < kDistinctDepths; ++k) made.push_back(SpecimenFrame(render, 2.0 * k, noise));
        return made;
    }();
    return frames;
}

const uint16_t* Section(int k) { return Frames()[std::size_t(k % kDistinctDepths)].data(); }

std::string ScratchPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / ("kestrava-zarr-bench-" + std::to_string(::getpid()) + name))
        .string();
}

uint64_t FilesUnder(const std::string& folder)
{
    uint64_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) files += entry.is_regular_file();
    return files;
}

uint64_t BytesUnder(const std::string& folder)
{
    uint64_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) bytes += entry.file_size();
    return bytes;
}

kestrava::OmeZarrDescription StackDescription(int version = 2)
{
    kestrava::OmeZarrDescription d;
    d.Format.Version = version;
    d.Image.SizeX = d.Image.SizeY = kSide;
    d.Image.Channels = {{"PMT0"}};
    d.Image.PhysicalSizeX = d.Image.PhysicalSizeY = 2.0;
    d.Image.PhysicalSizeZ = 2.0;
    return d;
}

bool StreamStoreOf(const std::string& folder, int version)
{
    const kestrava::OmeZarrDescription d = StackDescription(version);
    kestrava::OmeZarrWriter writer;
    std::string error;
    bool ok = writer.Create(folder, d, error);
    for (int k = 0; ok && k < kSections; ++k)
        ok = writer.WritePlane(0, k, Section(k), error) && writer.SetSections(k + 1, d, error);
    return ok && writer.Finish(error);
}

bool StreamStore(const std::string& folder) { return StreamStoreOf(folder, 2); }
bool StreamShardedStore(const std::string& folder) { return StreamStoreOf(folder, 3); }

// The full-size level as the store writes it: a compressed chunk per section, then the shape grown.
bool StreamLevelZero(const std::string& folder)
{
    kestrava::zarr::ArrayMeta meta;
    meta.Shape = {1, 0, kSide, kSide};
    meta.Chunks = {1, 1, kSide, kSide};
    kestrava::zarr::ArrayWriter array;
    std::string error;
    bool ok = array.Create(folder, meta, error);
    for (uint64_t k = 0; ok && k < kSections; ++k)
        ok = array.WriteChunk({0, k, 0, 0}, Section(int(k)), error) && array.SetShape({1, k + 1, kSide, kSide}, error);
    return ok;
}

bool WritePlain(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (int k = 0; ok && k < kSections; ++k) ok = ::write(fd, Section(k), kFrameBytes) == ssize_t(kFrameBytes);
    return ::close(fd) == 0 && ok;
}

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

void SetStackBytes(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * kSections * int64_t(kFrameBytes));
}

// Thread processor time per stack as a multiple of the board's stream.
void SetStreamMultiple(benchmark::State& state, double cpuSeconds)
{
    const double stackBytes = double(kSections) * double(kFrameBytes) * double(state.iterations());
    state.counters["x_stream_cpu"] = cpuSeconds > 0 ? stackBytes / cpuSeconds / kBoardBytesPerSecond : 0.0;
}

// Writes the stack into `folder` afresh each iteration, then sets the byte
// rate and the stream multiple; on a shared machine the processor time of the
// writing thread is what "one core" means. False when it could not be written.
bool TimeStackWrites(benchmark::State& state, const std::string& folder, bool (*write)(const std::string&))
{
    if (Frames().size() != kDistinctDepths) {
        state.SkipWithError("the simulated specimen could not be rendered");
        return false;
    }
    ::sync();
    double cpuSeconds = 0.0;
    bool written = true;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
        const double start = ThreadCpuSeconds();
        written = write(folder) && written;
        cpuSeconds += ThreadCpuSeconds() - start;
    }
    if (!written) state.SkipWithError("the stack could not be written");
    SetStackBytes(state);
    SetStreamMultiple(state, cpuSeconds);
    return written;
}

void TimeStore(benchmark::State& state, bool (*write)(const std::string&))
{
    const std::string folder = ScratchPath(".ome.zarr");
    if (TimeStackWrites(state, folder, write)) {
        const double levelZero = double(BytesUnder(folder + "/0"));
        state.counters["compression"] = levelZero > 0 ? double(kSections) * kFrameBytes / levelZero : 0.0;
        state.counters["all_levels_MB"] = double(BytesUnder(folder)) / 1e6;
        state.counters["files"] = double(FilesUnder(folder));
    }
    std::filesystem::remove_all(folder);
}

void BM_StreamStore(benchmark::State& state) { TimeStore(state, StreamStore); }
void BM_StreamShardedStore(benchmark::State& state) { TimeStore(state, StreamShardedStore); }

void BM_StreamLevelZero(benchmark::State& state)
{
    const std::string folder = ScratchPath(".level0");
    TimeStackWrites(state, folder, StreamLevelZero);
    std::filesystem::remove_all(folder);
}

void BM_CompressSections(benchmark::State& state)
{
    if (Frames().size() != kDistinctDepths) return state.SkipWithError("the simulated specimen could not be rendered");
    std::vector<uint8_t> stored;
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        for (int k = 0; k < kSections; ++k)
            if (kestrava::zarr::CompressChunk(Section(k), kFrameBytes, 2, stored) == 0)
                state.SkipWithError("a section could not be compressed");
        cpuSeconds += ThreadCpuSeconds() - start;
    }
    SetStackBytes(state);
    SetStreamMultiple(state, cpuSeconds);
}

void BM_WritePlain(benchmark::State& state)
{
    if (Frames().size() != kDistinctDepths) return state.SkipWithError("the simulated specimen could not be rendered");
    const std::string path = ScratchPath(".raw");
    ::sync();
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        if (!WritePlain(path)) state.SkipWithError("the stack could not be written");
        cpuSeconds += ThreadCpuSeconds() - start;
    }
    SetStackBytes(state);
    SetStreamMultiple(state, cpuSeconds);
    std::filesystem::remove(path);
}

void BM_Memcpy(benchmark::State& state)
{
    if (Frames().size() != kDistinctDepths) return state.SkipWithError("the simulated specimen could not be rendered");
    std::vector<uint16_t> target(std::size_t(kSide) * kSide);
    for (auto _ : state) {
        for (int k = 0; k < kSections; ++k) std::memcpy(target.data(), Section(k), kFrameBytes);
        benchmark::DoNotOptimize(target.data());
    }
    SetStackBytes(state);
}

// Medians of five runs: the machine is shared, and single runs of file work scatter widely.
void Settings(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_StreamStore)->Apply(Settings);
BENCHMARK(BM_StreamShardedStore)->Apply(Settings);
BENCHMARK(BM_StreamLevelZero)->Apply(Settings);
BENCHMARK(BM_CompressSections)->Apply(Settings);
BENCHMARK(BM_WritePlain)->Apply(Settings);
BENCHMARK(BM_Memcpy)->Apply(Settings);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& times) {
        const double store = times.Time("BM_StreamStore");
        if (store == 0) return;
        const double seconds = store / 1e3; // the unit is milliseconds
        std::printf("Stream %d sections of %dx%d 16-bit into OME-Zarr: %.1fx the 4 x 2 MS/s board stream in real "
                    "time, %.1fx in the writing thread's processor time; store / plain write = %.2f, store / memcpy "
                    "= %.1f (real time); compression %.2f:1 (level 0); in processor time, the codec alone on the "
                    "full-size sections: %.1fx the stream, the full-size level alone: %.1fx, the plain write: %.1fx\n",
                    kSections, kSide, kSide, kSections * double(kFrameBytes) / seconds / kBoardBytesPerSecond,
                    times.CounterValue("BM_StreamStore", "x_stream_cpu"),
                    times.Ratio("BM_StreamStore", "BM_WritePlain"), times.Ratio("BM_StreamStore", "BM_Memcpy"),
                    times.CounterValue("BM_StreamStore", "compression"),
                    times.CounterValue("BM_CompressSections", "x_stream_cpu"),
                    times.CounterValue("BM_StreamLevelZero", "x_stream_cpu"),
                    times.CounterValue("BM_WritePlain", "x_stream_cpu"));
        const double sharded = times.Time("BM_StreamShardedStore");
        if (sharded == 0) return;
        std::printf("The same stack as Zarr 3 in shards of 32 sections: %.1fx the board stream in real time, %.1fx in "
                    "processor time; Zarr 3 / Zarr 2 time = %.2f; files: %.0f (Zarr 3) against %.0f (Zarr 2)\n",
                    kSections * double(kFrameBytes) / (sharded / 1e3) / kBoardBytesPerSecond,
                    times.CounterValue("BM_StreamShardedStore", "x_stream_cpu"),
                    times.Ratio("BM_StreamShardedStore", "BM_StreamStore"),
                    times.CounterValue("BM_StreamShardedStore", "files"),
                    times.CounterValue("BM_StreamStore", "files"));
    });
}
