// Scan algorithms against plain memory and file operations on the same bytes,
// so the reports read as ratios:
//  - waveform and map of a 1000 x 1000 hi-res frame vs memset of their bytes;
//  - lookup-table mapping of a 1000 x 1000 image vs memcpy of its bytes;
//  - raw section save/load of a two-channel 1000 x 1000 section vs pwrite/pread.
#include "app/DisplayMapping.h"
#include "app/RawSectionStore.h"
#include "app/ScanWaveform.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

ScanWaveformParams HiResParams() {
    ScanWaveformParams p;
    p.Area = {0, 2000, 0, 2000, 2000, 2000};
    p.FrameWidth = 1000;
    p.FrameHeight = 1000;
    return p;
}

// DAC pairs (4 bytes) and a map entry (4 bytes) per sample.
constexpr size_t kWaveformBytes = size_t{1000} * 1002 * 8;

void BM_Waveform_HiRes1000(benchmark::State& state) {
    const ScanWaveformParams p = HiResParams();
    for (auto _ : state) {
        ScanWaveform w;
        std::string error;
        if (!CreateScanWaveform(p, {}, w, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(w.ADCMap.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kWaveformBytes));
}
BENCHMARK(BM_Waveform_HiRes1000)->Unit(benchmark::kMillisecond);

// Baseline: the same bytes set in freshly mapped memory, as the generator's
// buffers are fresh allocations (their page faults belong to both sides).
void BM_Memset_WaveformBytes(benchmark::State& state) {
    for (auto _ : state) {
        void* buffer = ::mmap(nullptr, kWaveformBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (buffer == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            break;
        }
        std::memset(buffer, 1, kWaveformBytes);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
        ::munmap(buffer, kWaveformBytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kWaveformBytes));
}
BENCHMARK(BM_Memset_WaveformBytes)->Unit(benchmark::kMillisecond);

struct MappingFixture {
    std::vector<int16_t> image = std::vector<int16_t>(1000 * 1000);
    std::vector<uint8_t> bitmap = std::vector<uint8_t>(2000 * 2000);
    TLUT lut;
    MappingFixture() {
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<int16_t>((i * 37) % 4096);
        UpdateLUT(lut, 100, 3900, 4095);
    }
};

void MapAtScale(benchmark::State& state, double scale) {
    MappingFixture f;
    const int side = static_cast<int>(1000 * scale);
    const BitmapWindow bm{f.bitmap.data(), side, side, side, 0, 0, scale, scale};
    for (auto _ : state) {
        MapImageToBitmap({f.image.data(), 1000, 1000, 1000}, f.lut, bm);
        benchmark::DoNotOptimize(f.bitmap.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.image.size() * sizeof(int16_t)));
}

void BM_MapBitmap_1000(benchmark::State& state) { MapAtScale(state, 1.0); }
BENCHMARK(BM_MapBitmap_1000)->Unit(benchmark::kMicrosecond);

// Magnified twice into a 2000 x 2000 bitmap: the column-table path.
void BM_MapBitmap_1000_Magnified2(benchmark::State& state) { MapAtScale(state, 2.0); }
BENCHMARK(BM_MapBitmap_1000_Magnified2)->Unit(benchmark::kMicrosecond);

void BM_Memcpy_ImageBytes(benchmark::State& state) {
    MappingFixture f;
    std::vector<int16_t> copy(f.image.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), f.image.data(), f.image.size() * sizeof(int16_t));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.image.size() * sizeof(int16_t)));
}
BENCHMARK(BM_Memcpy_ImageBytes)->Unit(benchmark::kMicrosecond);

struct RawFixture {
    std::string file = (std::filesystem::temp_directory_path() / ("kestrava-bench-" + std::to_string(::getpid()) + ".raw")).string();
    RawSectionHeader header;
    std::vector<std::vector<int16_t>> images = std::vector<std::vector<int16_t>>(2, std::vector<int16_t>(1000 * 1000, 1234));
    std::vector<const int16_t*> pointers{images[0].data(), images[1].data()};
    RawFixture() {
        header.NumSections = 1;
        header.NumPMTChannels = 2;
        header.FrameWidth = 1000;
        header.FrameHeight = 1000;
    }
    ~RawFixture() { std::filesystem::remove(file); }
    size_t Bytes() const { return kRawSectionHeaderSize + 2 * 1000 * 1000 * sizeof(int16_t); }
};

void BM_RawSection_Save(benchmark::State& state) {
    RawFixture f;
    std::string error;
    for (auto _ : state)
        if (!SaveRawImage(f.file, 0, f.header, f.pointers, error)) state.SkipWithError(error.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.Bytes()));
}
BENCHMARK(BM_RawSection_Save)->Unit(benchmark::kMillisecond);

void BM_RawSection_Load(benchmark::State& state) {
    RawFixture f;
    std::string error;
    SaveRawImage(f.file, 0, f.header, f.pointers, error);
    for (auto _ : state) {
        RawSection section;
        if (!LoadRawImage(f.file, 0, section, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(section.Images.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.Bytes()));
}
BENCHMARK(BM_RawSection_Load)->Unit(benchmark::kMillisecond);

// Baselines: the same bytes with one open, pwrite/pread and close.
void BM_PlainWrite_SectionBytes(benchmark::State& state) {
    RawFixture f;
    std::vector<char> bytes(f.Bytes(), 7);
    for (auto _ : state) {
        const int fd = ::open(f.file.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0 || ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            state.SkipWithError("write failed");
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.Bytes()));
}
BENCHMARK(BM_PlainWrite_SectionBytes)->Unit(benchmark::kMillisecond);

void BM_PlainRead_SectionBytes(benchmark::State& state) {
    RawFixture f;
    std::string error;
    SaveRawImage(f.file, 0, f.header, f.pointers, error);
    for (auto _ : state) {
        std::vector<char> bytes(f.Bytes());
        const int fd = ::open(f.file.c_str(), O_RDONLY);
        if (fd < 0 || ::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            state.SkipWithError("read failed");
        ::close(fd);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.Bytes()));
}
BENCHMARK(BM_PlainRead_SectionBytes)->Unit(benchmark::kMillisecond);

}  // namespace
