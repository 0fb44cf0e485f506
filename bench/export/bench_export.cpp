// An exported stack: 100 frames of 1000 x 1000 16-bit pixels written to a
// file and read back, by the image file component, by libtiff doing the same
// work, and as a plain sequential write/read of the same bytes (the floor any
// file format sits on). The component also writes the stack as an OME-TIFF:
// centimetre resolution tags and the OME-XML document of 100 planes, built
// and written with the file. The ratios of the medians are printed after the run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include "bench/support/LibTiffPage.h"
#include "bench/support/RatioReporter.h"
#include "files/ImageFile.h"
#include "files/OmeXml.h"

namespace {

constexpr uint32_t kSide = 1000;
constexpr int kFrames = 100;
constexpr std::size_t kFrameBytes = std::size_t(kSide) * kSide * 2;

const std::vector<uint16_t>& Frame()
{
    static const std::vector<uint16_t> frame = [] {
        std::vector<uint16_t> f(std::size_t(kSide) * kSide);
        for (std::size_t i = 0; i < f.size(); ++i) f[i] = uint16_t(i * 2654435761u >> 16);
        return f;
    }();
    return frame;
}

std::string ScratchPath(const char* name)
{
    return (std::filesystem::temp_directory_path() /
            ("kestrava-export-bench-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

// What the export does per channel: create for the whole stack, set the pixel size, save every section, close.
bool WriteComponent(const std::string& path)
{
    kestrava::TImageFile file;
    bool ok = file.CreateFile(path, kSide, kSide, 16, 1, kFrames);
    file.SetXResolution(0.25);
    file.SetYResolution(0.25);
    for (int k = 1; ok && k <= kFrames; ++k) ok = file.SaveFrame(k, Frame().data());
    return file.CloseFile() && ok;
}

kestrava::ImageMetadata StackMetadata()
{
    kestrava::ImageMetadata m;
    m.Name = "PMT0";
    m.SizeX = m.SizeY = int(kSide);
    m.SizeZ = kFrames;
    m.PhysicalSizeX = m.PhysicalSizeY = 0.25;
    m.PhysicalSizeZ = 2.0;
    m.Channels = {{"PMT0"}};
    m.Detectors = {"PMT0"};
    m.AcquisitionDate = "2026-12-15T10:00:00.000Z";
    m.Creator = "Kestrava";
    for (int k = 0; k < kFrames; ++k)
        m.Planes.push_back({.TheZ = k, .PositionZMicrons = 2.0 * k, .DeltaTSeconds = 0.5 * k});
    for (const char* key : {"Mode", "PixelDwellSeconds", "LineSeconds", "FrameSeconds", "Bidirectional", "PhaseDelaySeconds",
                            "ScanAreaMicrons", "ZoomLevel", "Averages", "InputRangeVolts", "GainIndex", "ControlVolts"})
        m.Annotations.emplace_back(key, "0.000123456789");
    return m;
}

// The same with what an OME-TIFF export adds: the document and centimetre tags.
bool WriteComponentWithMetadata(const std::string& path)
{
    kestrava::TImageFile file;
    bool ok = file.CreateFile(path, kSide, kSide, 16, 1, kFrames);
    file.SetResolutionUnit("cm");
    file.SetXResolution(0.25e-4);
    file.SetYResolution(0.25e-4);
    for (int k = 1; ok && k <= kFrames; ++k) ok = file.SaveFrame(k, Frame().data());
    file.SetImageDescription(kestrava::OmeXmlDocument(StackMetadata()));
    return file.CloseFile() && ok;
}

bool WriteLibTiff(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return false;
    bool ok = true;
    for (int k = 1; ok && k <= kFrames; ++k) {
        ok = WriteLibTiffPage(tif, kSide, k - 1, kFrames, Frame().data(), kFrameBytes, 4.0f);
    }
    TIFFClose(tif);
    return ok;
}

bool WritePlain(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (int k = 0; ok && k < kFrames; ++k) ok = ::write(fd, Frame().data(), kFrameBytes) == ssize_t(kFrameBytes);
    return ::close(fd) == 0 && ok;
}

bool ReadComponent(const std::string& path, std::vector<uint8_t>& buffer)
{
    kestrava::TImageFile file;
    bool ok = file.OpenFile(path) && file.NumFrames() == kFrames;
    for (int k = 1; ok && k <= kFrames; ++k) ok = file.LoadFrame(k, buffer.data(), buffer.size());
    file.CloseFile();
    return ok;
}

bool ReadLibTiff(const std::string& path, std::vector<uint8_t>& buffer)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return false;
    int pages = 0;
    do {
        // libtiff presents a large uncompressed strip as many small ones when reading.
        tmsize_t got = 0;
        for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s)
            got += TIFFReadEncodedStrip(tif, s, buffer.data() + got, tmsize_t(buffer.size()) - got);
        pages += got == tmsize_t(kFrameBytes);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages == kFrames;
}

bool ReadPlain(const std::string& path, std::vector<uint8_t>& buffer)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    for (int k = 0; ok && k < kFrames; ++k) ok = ::read(fd, buffer.data(), kFrameBytes) == ssize_t(kFrameBytes);
    ::close(fd);
    return ok;
}

void SetStackBytes(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * int64_t(kFrameBytes));
}

using TWriter = bool (*)(const std::string&);
using TReader = bool (*)(const std::string&, std::vector<uint8_t>&);

void RunWrite(benchmark::State& state, TWriter write, const char* file)
{
    const std::string path = ScratchPath(file);
    ::sync(); // every writer starts without the previous one's dirty pages still going to disk
    for (auto _ : state)
        if (!write(path)) state.SkipWithError("the stack could not be written");
    SetStackBytes(state);
    std::filesystem::remove(path);
}

// Each reader reads a file made by its own writer (the plain reader the plain bytes).
void RunRead(benchmark::State& state, TWriter write, TReader read, const char* file)
{
    const std::string path = ScratchPath(file);
    std::vector<uint8_t> buffer(kFrameBytes);
    if (!write(path)) state.SkipWithError("the stack could not be written");
    for (auto _ : state) {
        if (!read(path, buffer)) state.SkipWithError("the stack could not be read");
        benchmark::DoNotOptimize(buffer.data());
    }
    SetStackBytes(state);
    std::filesystem::remove(path);
}

void BM_WriteComponent(benchmark::State& state) { RunWrite(state, WriteComponent, "component.tif"); }
void BM_WriteComponentWithMetadata(benchmark::State& state)
{
    RunWrite(state, WriteComponentWithMetadata, "component.ome.tif");
}
void BM_WriteLibTiff(benchmark::State& state) { RunWrite(state, WriteLibTiff, "libtiff.tif"); }
void BM_WritePlain(benchmark::State& state) { RunWrite(state, WritePlain, "plain.raw"); }
void BM_ReadComponent(benchmark::State& state) { RunRead(state, WriteComponent, ReadComponent, "component-read.tif"); }
void BM_ReadLibTiff(benchmark::State& state) { RunRead(state, WriteLibTiff, ReadLibTiff, "libtiff-read.tif"); }
void BM_ReadPlain(benchmark::State& state) { RunRead(state, WritePlain, ReadPlain, "plain-read.raw"); }

// Medians of five runs: the machine is shared, and single runs of file work scatter widely.
void Settings(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_WriteComponent)->Apply(Settings);
BENCHMARK(BM_WriteComponentWithMetadata)->Apply(Settings);
BENCHMARK(BM_WriteLibTiff)->Apply(Settings);
BENCHMARK(BM_WritePlain)->Apply(Settings);
BENCHMARK(BM_ReadComponent)->Apply(Settings);
BENCHMARK(BM_ReadLibTiff)->Apply(Settings);
BENCHMARK(BM_ReadPlain)->Apply(Settings);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& times) {
        for (const std::string what : {"Write", "Read"}) {
            const std::string component = "BM_" + what + "Component";
            if (times.Time(component) == 0) continue; // filtered out on the command line
            std::printf("%s %d frames of %ux%u 16-bit: component / libtiff = %.2f, component / plain = %.2f\n",
                        what.c_str(), kFrames, kSide, kSide, times.Ratio(component, "BM_" + what + "LibTiff"),
                        times.Ratio(component, "BM_" + what + "Plain"));
        }
        if (times.Time("BM_WriteComponentWithMetadata") != 0)
            std::printf("Write with OME-XML metadata: / without = %.3f, / libtiff = %.3f\n",
                        times.Ratio("BM_WriteComponentWithMetadata", "BM_WriteComponent"),
                        times.Ratio("BM_WriteComponentWithMetadata", "BM_WriteLibTiff"));
    });
}
