// Writing and reading a stack of 1000 x 1000 16-bit frames: the image file
// component against libtiff doing the same and against a plain memcpy of the same
// bytes. The ratios to both baselines are printed after the run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <tiffio.h>
#include <unistd.h>

#include "bench/support/LibTiffPage.h"
#include "bench/support/RatioReporter.h"
#include "files/ImageFile.h"

namespace {

// Pushes one generated frame, repeated for every page, through each writer, so that all of them
// handle the same bytes. The file-reading benchmarks first write their own input outside the timed
// loop, then load frame after frame into a single reused buffer. The memcpy benchmarks move the
// same amount of data without any file. After its loop each benchmark calls SetStackBytes, which
// turns the iteration count into a byte rate. The callback in main puts benchmark names together
// from their parts, so the functions must keep the BM_Write... and BM_Read... pattern.
constexpr uint32_t kSide = 1000;
constexpr int kFrames = 16;
// 2,000,000 bytes per frame, so a stack of 16 is 32,000,000 bytes.
constexpr std::size_t kFrameBytes = std::size_t(kSide) * kSide * 2;

const std::vector<uint16_t>& Frame()
{
    static const std::vector<uint16_t> frame = [] {
        std::vector<uint16_t> f(std::size_t(kSide) * kSide);
        // Multiplication comes before the shift, and the cast keeps bits 16 to 31 of the product.
        // Index 1 gives 40503 and index 2 gives 15470, so neighbouring samples differ widely.
        for (std::size_t i = 0; i < f.size(); ++i) f[i] = uint16_t(i * 2654435761u >> 16);
        return f;
    }();
    return frame;
}

std::string ScratchPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / ("kestrava-bench-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

void WriteComponent(const std::string& path)
{
    kestrava::TImageFile file;
    file.CreateFile(path, kSide, kSide, 16, 1, kFrames);
    file.SetXResolution(0.25);
    file.SetYResolution(0.25);
    // The component numbers frames from 1, whereas WriteLibTiffPage is given pages from 0.
    for (int k = 1; k <= kFrames; ++k) file.SaveFrame(k, Frame().data());
    // Closing is part of the timed work, as TIFFClose is in WriteLibTiff.
    file.CloseFile();
}

void WriteLibTiff(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    for (int k = 1; k <= kFrames; ++k) {
        // The 4.0 is the reciprocal of the 0.25 resolution set in WriteComponent.
        WriteLibTiffPage(tif, kSide, k - 1, kFrames, Frame().data(), kFrameBytes, 4.0f);
    }
    TIFFClose(tif);
}

void SetStackBytes(benchmark::State& state)
{
    // Must run after the timed loop, when the iteration count is final. The 64-bit casts matter:
    // 100 iterations already make 3,200,000,000 bytes, more than a 32-bit int holds.
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * int64_t(kFrameBytes));
}

void BM_WriteComponent(benchmark::State& state)
{
    const std::string path = ScratchPath("component.tif");
    for (auto _ : state) WriteComponent(path);
    SetStackBytes(state);
    std::filesystem::remove(path);
}

void BM_WriteLibTiff(benchmark::State& state)
{
    const std::string path = ScratchPath("libtiff.tif");
    for (auto _ : state) WriteLibTiff(path);
    SetStackBytes(state);
    std::filesystem::remove(path);
}

void BM_WriteMemcpy(benchmark::State& state)
{
    // Room for the whole stack, so each copy lands in a different 2 MB region, while the source is
    // the same frame each time.
    std::vector<uint8_t> target(kFrameBytes * kFrames);
    for (auto _ : state) {
        for (int k = 0; k < kFrames; ++k) std::memcpy(target.data() + k * kFrameBytes, Frame().data(), kFrameBytes);
        benchmark::ClobberMemory();
    }
    SetStackBytes(state);
}

void BM_ReadComponent(benchmark::State& state)
{
    const std::string path = ScratchPath("component-read.tif");
    // Done before the loop, so writing the input is not timed.
    WriteComponent(path);
    std::vector<uint8_t> buffer(kFrameBytes);
    for (auto _ : state) {
        kestrava::TImageFile file;
        file.OpenFile(path);
        for (int k = 1; k <= file.NumFrames(); ++k) file.LoadFrame(k, buffer.data(), buffer.size());
        file.CloseFile();
        // Makes the loaded samples count as used, so the compiler cannot drop the work that
        // produced them.
        benchmark::DoNotOptimize(buffer.data());
    }
    SetStackBytes(state);
    std::filesystem::remove(path);
}

void BM_ReadLibTiff(benchmark::State& state)
{
    const std::string path = ScratchPath("libtiff-read.tif");
    WriteLibTiff(path);
    std::vector<uint8_t> buffer(kFrameBytes);
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        int pages = 0;
        // TIFFOpen already stands on the first page, so the page is read before TIFFReadDirectory
        // moves on; that call returns 0 after the last page and ends the loop.
        do {
            // libtiff presents a large uncompressed strip as many small ones when reading.
            tmsize_t got = 0;
            // Each strip is placed right behind the previous one, and the room left in the buffer
            // shrinks by the same amount.
            for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s)
                got += TIFFReadEncodedStrip(tif, s, buffer.data() + got, tmsize_t(buffer.size()) - got);
            // Only a page whose strips add up to exactly 2,000,000 bytes counts, so a short page
            // shows up in the check after the close.
            if (got == tmsize_t(kFrameBytes)) ++pages;
        } while (TIFFReadDirectory(tif));
        TIFFClose(tif);
        if (pages != kFrames) state.SkipWithError("libtiff did not read every page");
        benchmark::DoNotOptimize(buffer.data());
    }
    SetStackBytes(state);
    std::filesystem::remove(path);
}

// The same stack as an ICS file stored with x as the slower axis of each
// frame ("bits y x t"): every frame is read by columns.
void WriteIcsXStoredLast(const std::string& base)
{
    // Binary mode keeps the carriage returns that end the header lines as they are. The sizes
    // follow the order line: 16 bits, 1000 for y, 1000 for x, 16 for t.
    std::FILE* header = std::fopen((base + ".ics").c_str(), "wb");
    std::fprintf(header,
                 "ics_version\t1.0\rlayout\tparameters\t4\rlayout\torder\tbits\ty\tx\tt\r"
                 "layout\tsizes\t16\t%u\t%u\t%d\r",
                 kSide, kSide, kFrames);
    std::fclose(header);
    std::FILE* data = std::fopen((base + ".ids").c_str(), "wb");
    // With y running fastest, sample n of a frame lies at x = n / 1000 and y = n % 1000: sample
    // 2345 is x 2, y 345.
    for (int k = 0; k < kFrames; ++k) std::fwrite(Frame().data(), 1, kFrameBytes, data);
    std::fclose(data);
}

void BM_ReadIcsXStoredLast(benchmark::State& state)
{
    const std::string base = ScratchPath("x-last");
    WriteIcsXStoredLast(base);
    std::vector<uint8_t> buffer(kFrameBytes);
    for (auto _ : state) {
        kestrava::TImageFile file;
        if (!file.OpenFile(base + ".ics")) state.SkipWithError("the ICS file did not open");
        for (int k = 1; k <= file.NumFrames(); ++k) file.LoadFrame(k, buffer.data(), buffer.size());
        file.CloseFile();
        benchmark::DoNotOptimize(buffer.data());
    }
    SetStackBytes(state);
    // The stack is a pair of files, header and samples, and both have to go.
    std::filesystem::remove(base + ".ics");
    std::filesystem::remove(base + ".ids");
}

void BM_ReadMemcpy(benchmark::State& state)
{
    // The mirror image of BM_WriteMemcpy: the source spans the whole stack and the target is one
    // frame, as in the file readers.
    std::vector<uint8_t> source(kFrameBytes * kFrames, 1), buffer(kFrameBytes);
    for (auto _ : state) {
        for (int k = 0; k < kFrames; ++k) std::memcpy(buffer.data(), source.data() + k * kFrameBytes, kFrameBytes);
        benchmark::DoNotOptimize(buffer.data());
    }
    SetStackBytes(state);
}

// Wall-clock time is used throughout, so waiting for the file system counts towards the results.
BENCHMARK(BM_WriteComponent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteLibTiff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadComponent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadLibTiff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadIcsXStoredLast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& times) {
        // Each pass compares three results, for example BM_WriteComponent with BM_WriteLibTiff and
        // BM_WriteMemcpy.
        for (const std::string what : {"Write", "Read"}) {
            const std::string component = "BM_" + what + "Component";
            if (times.Time(component) == 0) continue; // filtered out on the command line
            std::printf("%s %d frames of %ux%u 16-bit: component / libtiff = %.2f, component / memcpy = %.2f\n",
                        what.c_str(), kFrames, kSide, kSide, times.Ratio(component, "BM_" + what + "LibTiff"),
                        times.Ratio(component, "BM_" + what + "Memcpy"));
        }
        // Dividing by BM_ReadComponent sets reading by columns against the component's own TIFF
        // read of the same frame data; 2.00 would mean twice the time.
        if (times.Time("BM_ReadIcsXStoredLast") > 0)
            std::printf("Read %d ICS frames of %ux%u stored x last: component / memcpy = %.2f, component / TIFF read = "
                        "%.2f\n",
                        kFrames, kSide, kSide, times.Ratio("BM_ReadIcsXStoredLast", "BM_ReadMemcpy"),
                        times.Ratio("BM_ReadIcsXStoredLast", "BM_ReadComponent"));
    });
}
