// A 2-channel stack of 100 sections of 1000 x 1000 16-bit pixels:
//  - written through the dataset model (the dataset writer's OME-TIFF channel
//    files: every plane by its index, then each file's OME-XML of the whole
//    dataset, each file flushed to the disk before it takes its name) against
//    libtiff writing the same pages into two files, as they are and flushed;
//  - converted from those OME-TIFF files into an OME-Zarr store and from the
//    store back into OME-TIFF, each against reading plus writing the same
//    bytes plainly.
// The ratios of the medians are printed after the run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include "bench/support/LibTiffPage.h"
#include "bench/support/RatioReporter.h"
#include "files/DatasetWriter.h"
#include "files/ImageFileCommands.h"

namespace {

constexpr int kSide = 1000, kSections = 100, kChannels = 2;
constexpr std::size_t kPlaneBytes = std::size_t(kSide) * kSide * 2;

const std::vector<uint16_t>& Plane(int channel)
{
    static const std::vector<std::vector<uint16_t>> planes = [] {
        std::vector<std::vector<uint16_t>> p(kChannels, std::vector<uint16_t>(std::size_t(kSide) * kSide));
        for (int c = 0; c < kChannels; ++c)
            for (std::size_t i = 0; i < p[c].size(); ++i) p[c][i] = uint16_t((i + 7919u * c) * 2654435761u >> 20);
        return p;
    }();
    return planes[std::size_t(channel)];
}

std::string Scratch(const std::string& name)
{
    return (std::filesystem::temp_directory_path() /
            ("kestrava-dataset-bench-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

std::vector<std::string> ChannelFiles(const std::string& stem)
{
    return {Scratch(stem + ".PMT0.ome.tif"), Scratch(stem + ".PMT1.ome.tif")};
}

kestrava::ImageMetadata Planned()
{
    kestrava::ImageMetadata m;
    m.SizeX = m.SizeY = kSide;
    m.SizeZ = kSections;
    m.Channels = {{.Name = "PMT0", .Detector = "PMT0", .Colour = "00FF00"},
                  {.Name = "PMT1", .Detector = "PMT1", .Colour = "FF0000"}};
    m.PhysicalSizeX = m.PhysicalSizeY = 0.25;
    m.PhysicalSizeZ = 2.0;
    m.Creator = "Kestrava";
    for (const char* key : {"Mode", "PixelDwellSeconds", "LineSeconds", "FrameSeconds", "ScanAreaMicrons"})
        m.Annotations.emplace_back(key, "0.000123456789");
    return m;
}

bool WriteThroughModel(const std::string& stem)
{
    std::string error;
    auto writer = kestrava::CreateDatasetWriter(kestrava::DatasetFormat::OmeTiffSet, ChannelFiles(stem), Planned(), error);
    for (int z = 0; writer && z < kSections; ++z)
        for (int c = 0; c < kChannels; ++c) {
            const kestrava::ImagePlane plane{.TheZ = z, .TheC = c, .PositionZMicrons = 2.0 * z, .DeltaTSeconds = 0.5 * z};
            if (!writer->WritePlane(plane, Plane(c).data(), error)) return false;
        }
    return writer && writer->Finish(false, error);
}

// `durable`: each file flushed to the disk before it is closed, as every save
// of the program is (a file takes its name only once its bytes are on the disk).
bool WriteLibTiff(const std::string& stem, bool durable)
{
    bool ok = true;
    for (int c = 0; c < kChannels; ++c) {
        TIFF* tif = TIFFOpen(ChannelFiles(stem)[std::size_t(c)].c_str(), "w");
        if (tif == nullptr) return false;
        for (int k = 0; ok && k < kSections; ++k) {
            ok = WriteLibTiffPage(tif, kSide, k, kSections, Plane(c).data(), kPlaneBytes);
        }
        if (durable) ok = TIFFFlush(tif) == 1 && ::fsync(TIFFFileno(tif)) == 0 && ok;
        TIFFClose(tif);
    }
    return ok;
}

// The floor of a conversion: every plane's bytes read from one file and written to another.
bool CopyPlainly(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<uint8_t> buffer(kPlaneBytes);
    bool ok = in >= 0 && out >= 0;
    for (int k = 0; ok && k < kSections * kChannels; ++k)
        ok = ::read(in, buffer.data(), kPlaneBytes) == ssize_t(kPlaneBytes) &&
             ::write(out, buffer.data(), kPlaneBytes) == ssize_t(kPlaneBytes);
    if (in >= 0) ::close(in);
    if (out >= 0) ok = ::close(out) == 0 && ok;
    return ok;
}

void RemoveAll(const std::vector<std::string>& paths)
{
    std::error_code ec;
    for (const std::string& path : paths) std::filesystem::remove_all(path, ec);
}

void SetStackBytes(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * kSections * kChannels * int64_t(kPlaneBytes));
}

void BM_WriteThroughModel(benchmark::State& state)
{
    ::sync();
    for (auto _ : state)
        if (!WriteThroughModel("model")) state.SkipWithError("the dataset could not be written");
    SetStackBytes(state);
    RemoveAll(ChannelFiles("model"));
}

void RunLibTiff(benchmark::State& state, bool durable)
{
    ::sync();
    for (auto _ : state)
        if (!WriteLibTiff("libtiff", durable)) state.SkipWithError("the pages could not be written");
    SetStackBytes(state);
    RemoveAll(ChannelFiles("libtiff"));
}
void BM_WriteLibTiff(benchmark::State& state) { RunLibTiff(state, false); }
void BM_WriteLibTiffDurably(benchmark::State& state) { RunLibTiff(state, true); }

int Convert(const std::string& from, const std::string& to)
{
    std::ostringstream out, err;
    return kestrava::RunConvertCommand(from, to, true, out, err);
}

void BM_ConvertOmeTiffToStore(benchmark::State& state)
{
    if (!WriteThroughModel("source")) state.SkipWithError("the dataset could not be written");
    ::sync();
    for (auto _ : state)
        if (Convert(ChannelFiles("source").front(), Scratch("copy.ome.zarr")) != 0)
            state.SkipWithError("convert failed");
    SetStackBytes(state);
    RemoveAll(ChannelFiles("source"));
    RemoveAll({Scratch("copy.ome.zarr")});
}

void BM_ConvertStoreToOmeTiff(benchmark::State& state)
{
    if (!WriteThroughModel("source") || Convert(ChannelFiles("source").front(), Scratch("store.ome.zarr")) != 0)
        state.SkipWithError("the store could not be made");
    ::sync();
    for (auto _ : state)
        if (Convert(Scratch("store.ome.zarr"), Scratch("copy.ome.tif")) != 0) state.SkipWithError("convert failed");
    SetStackBytes(state);
    RemoveAll(ChannelFiles("source"));
    RemoveAll({Scratch("store.ome.zarr"), Scratch("copy.ome.tif")});
}

void BM_CopyPlainly(benchmark::State& state)
{
    const std::string from = Scratch("plain.raw"), to = Scratch("plain-copy.raw");
    {
        const int fd = ::open(from.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (int k = 0; fd >= 0 && k < kSections * kChannels; ++k)
            if (::write(fd, Plane(k % kChannels).data(), kPlaneBytes) != ssize_t(kPlaneBytes)) break;
        if (fd >= 0) ::close(fd);
    }
    ::sync();
    for (auto _ : state)
        if (!CopyPlainly(from, to)) state.SkipWithError("the bytes could not be copied");
    SetStackBytes(state);
    RemoveAll({from, to});
}

// Medians of five runs: the machine is shared, and single runs of file work scatter widely.
void Settings(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_WriteThroughModel)->Apply(Settings);
BENCHMARK(BM_WriteLibTiff)->Apply(Settings);
BENCHMARK(BM_WriteLibTiffDurably)->Apply(Settings);
BENCHMARK(BM_ConvertOmeTiffToStore)->Apply(Settings);
BENCHMARK(BM_ConvertStoreToOmeTiff)->Apply(Settings);
BENCHMARK(BM_CopyPlainly)->Apply(Settings);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& times) {
        std::printf("Write %d sections x %d channels of %dx%d 16-bit through the model: / libtiff = %.3f, / libtiff "
                    "flushed to the disk = %.3f\n",
                    kSections, kChannels, kSide, kSide, times.Ratio("BM_WriteThroughModel", "BM_WriteLibTiff"),
                    times.Ratio("BM_WriteThroughModel", "BM_WriteLibTiffDurably"));
        std::printf("Convert OME-TIFF to OME-Zarr: / plain read + write = %.2f\n",
                    times.Ratio("BM_ConvertOmeTiffToStore", "BM_CopyPlainly"));
        std::printf("Convert OME-Zarr to OME-TIFF: / plain read + write = %.2f\n",
                    times.Ratio("BM_ConvertStoreToOmeTiff", "BM_CopyPlainly"));
    });
}
