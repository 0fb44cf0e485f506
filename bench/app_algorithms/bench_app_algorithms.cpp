// Scan algorithms against plain memory and file operations on the same bytes,
// so the reports read as ratios:
//  - waveform and map of a 1000 x 1000 hi-res frame and of a 16-million-sample
//    frame vs memset of their bytes (samples/s: the generator's rate);
//  - lookup-table mapping of a 1000 x 1000 image vs memcpy of its bytes;
//  - raw section save/load of a two-channel 1000 x 1000 section vs pwrite/pread;
//  - an XZ frame's waveform with the piezo's channel vs the same frame without;
//  - a stack's one output stream, per frame, vs a plain frame's waveform.
#include "core/DisplayMapping.h"
#include "core/LargePages.h"
#include "core/RawSectionStore.h"
#include "core/ScanWaveform.h"
#include "core/ScanWaveformStack.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <filesystem>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Full-field frames, sine corrected, with the simulated microscope's signal
// delay so every pass of the generator runs.
ScanWaveformParams FrameParams(int width, int height)
{
    ScanWaveformParams p;
    p.Area = {0, 2000, 0, 2000, 2000, 2000};
    p.FrameWidth = width;
    p.FrameHeight = height;
    p.PhaseShift = -48e-6;
    return p;
}

// A 1000 x 1000 hi-res frame, and a frame of 16,000,000 samples (4000 x 4000
// waveform lines and samples).
constexpr int kHiResSide = 1000;
constexpr int kLargeWidth = 4000, kLargeHeight = 3998;

int64_t SamplesOf(int width, int height) { return int64_t{width} * (height + 2); }
// DAC pairs (4 bytes) and a map entry (4 bytes) per sample.
size_t WaveformBytes(int width, int height) { return static_cast<size_t>(SamplesOf(width, height)) * 8; }

void ReportSamples(benchmark::State& state, int64_t samplesPerIteration, size_t bytesPerIteration)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerIteration));
    state.counters["samples/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * samplesPerIteration), benchmark::Counter::kIsRate);
}

void Waveform(benchmark::State& state, const ScanWaveformParams& p, int64_t samples, size_t bytes, bool warmUp)
{
    if (warmUp) {
        ScanWaveform w;
        std::string error;
        CreateScanWaveform(p, {}, w, error);
    }
    for (auto _ : state) {
        ScanWaveform w;
        std::string error;
        if (!CreateScanWaveform(p, {}, w, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(w.ADCMap.data());
    }
    ReportSamples(state, samples, bytes);
}

void Waveform(benchmark::State& state, int width, int height, bool warmUp = false)
{
    Waveform(state, FrameParams(width, height), SamplesOf(width, height), WaveformBytes(width, height), warmUp);
}

void BM_Waveform_HiRes1000(benchmark::State& state) { Waveform(state, kHiResSide, kHiResSide); }
BENCHMARK(BM_Waveform_HiRes1000)->Unit(benchmark::kMillisecond);

void BM_Waveform_16MSamples(benchmark::State& state) { Waveform(state, kLargeWidth, kLargeHeight); }
BENCHMARK(BM_Waveform_16MSamples)->Unit(benchmark::kMillisecond);

// The same with the heap keeping freed blocks, so each new waveform lands in
// memory the previous one used: the generator's own work, without the cost of
// the kernel's first touch of fresh pages (which dominates on slow-faulting
// virtual machines). Compared with memset of an already touched buffer.
class WarmHeap {
public:
    WarmHeap()
    {
        ::mallopt(M_MMAP_THRESHOLD, 1 << 30);
        ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    ~WarmHeap()
    {
        ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        ::malloc_trim(0);
    }
};

void BM_Waveform_HiRes1000_WarmHeap(benchmark::State& state)
{
    WarmHeap warm;
    Waveform(state, kHiResSide, kHiResSide, true);
}
BENCHMARK(BM_Waveform_HiRes1000_WarmHeap)->Unit(benchmark::kMillisecond);

void BM_Waveform_16MSamples_WarmHeap(benchmark::State& state)
{
    WarmHeap warm;
    Waveform(state, kLargeWidth, kLargeHeight, true);
}
BENCHMARK(BM_Waveform_16MSamples_WarmHeap)->Unit(benchmark::kMillisecond);

// An XZ image of 200 sections across a hi-res line, four lines per section
// (one to settle, three averaged): the waveform with the piezo as its third
// channel against the same frame without it. Warm heap, as above.
ScanWaveformParams XZParams(bool withFocus)
{
    ScanWaveformParams p = FrameParams(kHiResSide, 200);
    p.ImageMode = imXZ;
    p.NumAverages = 3;
    p.ZStepTime = 1e-3;
    p.Focus = {.Enabled = withFocus, .StartMicrons = -20, .StepMicrons = 0.2, .VoltsPerMicron = 0.01};
    return p;
}

void XZWaveform(benchmark::State& state, bool withFocus)
{
    WarmHeap warm;
    const int64_t samples = int64_t{kHiResSide} * (200 + 2) * 4;
    Waveform(state, XZParams(withFocus), samples, static_cast<size_t>(samples) * (withFocus ? 10 : 8), true);
}

void BM_XZWaveform_MirrorsOnly(benchmark::State& state) { XZWaveform(state, false); }
BENCHMARK(BM_XZWaveform_MirrorsOnly)->Unit(benchmark::kMillisecond);

void BM_XZWaveform_WithPiezoChannel(benchmark::State& state) { XZWaveform(state, true); }
BENCHMARK(BM_XZWaveform_WithPiezoChannel)->Unit(benchmark::kMillisecond);

// A stack of 30 sections of a 256 x 256 fast frame in one output stream,
// built from one frame's codes (mirrors copied, the piezo held and stepped),
// per frame of the stream, against a plain 256 x 256 frame's waveform (no
// piezo channel) built from scratch. Warm heap, as above.
constexpr int kStackSide = 256, kStackSections = 30;

ScanWaveformParams StackFrameParams(bool withFocus)
{
    ScanWaveformParams p = FrameParams(kStackSide, kStackSide);
    p.ImageMode = withFocus ? imXYZStack : imXY;
    p.Focus = {.Enabled = withFocus, .StartMicrons = -30, .StepMicrons = 2, .VoltsPerMicron = 0.01};
    return p;
}

void BM_PlainFrame256_Waveform(benchmark::State& state)
{
    WarmHeap warm;
    const int64_t samples = SamplesOf(kStackSide, kStackSide);
    Waveform(state, StackFrameParams(false), samples, static_cast<size_t>(samples) * 8, true);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainFrame256_Waveform)->Unit(benchmark::kMillisecond);

void BM_StackStream256x30_PerFrame(benchmark::State& state)
{
    WarmHeap warm;
    ScanWaveform frame;
    std::string error;
    if (!CreateScanWaveform(StackFrameParams(true), {}, frame, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    StackStreamParams p;
    p.frameScans = frame.NumPixels;
    p.lineScans = frame.NumXPixels;
    p.settleScans = StackSettleScans(2e-3, frame.PixelDwellTime, frame.NumXPixels);
    p.sections = kStackSections;
    p.Focus = StackFrameParams(true).Focus;
    const int64_t scans = StackStreamScans(p);
    for (auto _ : state) {
        std::vector<int16_t> stream(static_cast<size_t>(scans) * 3);
        FillStackStream(p, frame.DACBuf.data(), stream.data());
        benchmark::DoNotOptimize(stream.data());
    }
    ReportSamples(state, scans, static_cast<size_t>(scans) * 6);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kStackSections, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StackStream256x30_PerFrame)->Unit(benchmark::kMillisecond);

// Baseline: the same bytes set in freshly mapped memory, as the generator's
// buffers are fresh allocations (their page faults belong to both sides).
void MemsetFresh(benchmark::State& state, int width, int height)
{
    const size_t bytes = WaveformBytes(width, height);
    for (auto _ : state) {
        void* buffer = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (buffer == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            break;
        }
        std::memset(buffer, 1, bytes);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
        ::munmap(buffer, bytes);
    }
    ReportSamples(state, SamplesOf(width, height), bytes);
}

void BM_Memset_WaveformBytes(benchmark::State& state) { MemsetFresh(state, kHiResSide, kHiResSide); }
BENCHMARK(BM_Memset_WaveformBytes)->Unit(benchmark::kMillisecond);

void BM_Memset_16MSampleWaveformBytes(benchmark::State& state) { MemsetFresh(state, kLargeWidth, kLargeHeight); }
BENCHMARK(BM_Memset_16MSampleWaveformBytes)->Unit(benchmark::kMillisecond);

void MemsetWarm(benchmark::State& state, int width, int height)
{
    std::vector<char> buffer(WaveformBytes(width, height), 0);
    for (auto _ : state) {
        std::memset(buffer.data(), 1, buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    ReportSamples(state, SamplesOf(width, height), buffer.size());
}

void BM_Memset_WaveformBytes_Warm(benchmark::State& state) { MemsetWarm(state, kHiResSide, kHiResSide); }
BENCHMARK(BM_Memset_WaveformBytes_Warm)->Unit(benchmark::kMillisecond);

void BM_Memset_16MSampleWaveformBytes_Warm(benchmark::State& state) { MemsetWarm(state, kLargeWidth, kLargeHeight); }
BENCHMARK(BM_Memset_16MSampleWaveformBytes_Warm)->Unit(benchmark::kMillisecond);

struct MappingFixture {
    std::vector<int16_t> image = std::vector<int16_t>(1000 * 1000);
    std::vector<uint8_t> bitmap = std::vector<uint8_t>(2000 * 2000);
    TLUT lut;
    MappingFixture()
    {
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<int16_t>((i * 37) % 4096);
        UpdateLUT(lut, 100, 3900, 4095);
    }
};

void MapAtScale(benchmark::State& state, double scale)
{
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

void BM_Memcpy_ImageBytes(benchmark::State& state)
{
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
    std::string file =
        (std::filesystem::temp_directory_path() / ("kestrava-bench-" + std::to_string(::getpid()) + ".raw")).string();
    RawSectionHeader header;
    std::vector<std::vector<int16_t>> images =
        std::vector<std::vector<int16_t>>(2, std::vector<int16_t>(1000 * 1000, 1234));
    std::vector<const int16_t*> pointers{images[0].data(), images[1].data()};
    RawFixture()
    {
        header.NumSections = 1;
        header.NumPMTChannels = 2;
        header.FrameWidth = 1000;
        header.FrameHeight = 1000;
    }
    ~RawFixture() { std::filesystem::remove(file); }
    size_t Bytes() const { return kRawSectionHeaderSize + 2 * 1000 * 1000 * sizeof(int16_t); }
};

void BM_RawSection_Save(benchmark::State& state)
{
    RawFixture f;
    std::string error;
    for (auto _ : state)
        if (!SaveRawImage(f.file, 0, f.header, f.pointers, error)) state.SkipWithError(error.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.Bytes()));
}
BENCHMARK(BM_RawSection_Save)->Unit(benchmark::kMillisecond);

void BM_RawSection_Load(benchmark::State& state)
{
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
void BM_PlainWrite_SectionBytes(benchmark::State& state)
{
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

void BM_PlainRead_SectionBytes(benchmark::State& state)
{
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

// The buffers a hi-res two-channel frame makes at scan start (the waveform
// codes and sample map, the samples, the sums and two images: about 24 MB),
// each made and written once in fresh memory, as in a new process: plainly,
// and advised for large pages first. Where the first touch of each small page
// is slow, this is most of the time between Start and the first sample.
class FreshHeap {
public:
    FreshHeap() { ::mallopt(M_MMAP_THRESHOLD, 128 * 1024); } // every large block is a new mapping
};

template <class T>
void FreshBuffer(std::vector<T>& buffer, std::size_t count, bool advised)
{
    if (advised)
        AssignLargeBuffer(buffer, count, T{0});
    else
        buffer.assign(count, T{0});
}

template <class T>
void FreshBuffer(LargeBuffer<T>& buffer, std::size_t count, bool)
{
    buffer.assign(count, T{0});
}

// The engine's samples and sums are its own large buffers; the waveform's
// codes and map and the images are vectors that others hold, advised.
template <template <class> class EngineBuffer>
void ScanStartBuffers(benchmark::State& state, bool advised)
{
    FreshHeap fresh;
    constexpr std::size_t kPixels = std::size_t{kHiResSide + 200} * (kHiResSide + 2);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::vector<int16_t> codes, image0, image1;
        std::vector<int32_t> map;
        EngineBuffer<int16_t> samples;
        EngineBuffer<int32_t> sums;
        FreshBuffer(codes, 2 * kPixels, advised);
        FreshBuffer(map, kPixels, advised);
        FreshBuffer(samples, 2 * kPixels, advised);
        FreshBuffer(sums, 2 * kPixels, advised);
        FreshBuffer(image0, std::size_t{kHiResSide} * kHiResSide, advised);
        FreshBuffer(image1, std::size_t{kHiResSide} * kHiResSide, advised);
        bytes = (codes.size() + samples.size() + image0.size() + image1.size()) * 2 + (map.size() + sums.size()) * 4;
        benchmark::DoNotOptimize(sums.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

template <class T>
using PlainBuffer = std::vector<T>;

void BM_ScanStartBuffers_Plain(benchmark::State& state) { ScanStartBuffers<PlainBuffer>(state, false); }
BENCHMARK(BM_ScanStartBuffers_Plain)->Unit(benchmark::kMillisecond);
void BM_ScanStartBuffers_LargePages(benchmark::State& state) { ScanStartBuffers<LargeBuffer>(state, true); }
BENCHMARK(BM_ScanStartBuffers_LargePages)->Unit(benchmark::kMillisecond);

} // namespace
