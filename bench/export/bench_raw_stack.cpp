// A long stack of small frames through the raw section file and its export:
//  - processor time of saving (as the engine does, with each section's
//    acquisition record) and of loading a section, at sections 1-100 against
//    the last hundred of a 20000-section stack;
//  - the export of the whole stack as one multi-page TIFF file against libtiff
//    writing the same frames.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/support/LibTiffPage.h"
#include "bench/support/RatioReporter.h"
#include "core/RawSectionStore.h"
#include "core/SectionExport.h"

namespace {

// Builds a deep stack of identical small frames and times what each stage costs. StackHeader,
// SectionRecord and Frame supply the input that both raw-file benchmarks pass to SaveRawImage, one
// call per section in ascending order. The first benchmark sums thread processor time over two
// windows of sections and publishes averages as counters. The second builds its raw file before
// the timed loop, so only ExportSections is measured. The callback in main finds results and
// counters by their name strings, so a rename must be made in both places.
constexpr int kSections = 20000;
constexpr int kSide = 64;
constexpr int kWindow = 100;

// Only differences between two calls on the same thread mean anything. Time spent blocked, or work
// done by other threads, is not counted.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The process id keeps runs going on at the same time apart; within one run each benchmark needs
// its own name.
std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("kestrava-bench-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

// The caller passes k + 1 when saving section k, so the count in the header grows with the stack.
RawSectionHeader StackHeader(int sections)
{
    RawSectionHeader h;
    h.NumSections = sections;
    h.NumPMTChannels = 1;
    h.FrameWidth = h.FrameHeight = kSide;
    h.ScanArea[0] = {0, 2000, 0, 2000, 2000, 2000};
    h.ZStep = 0.5;
    return h;
}

AcquisitionRecord SectionRecord(int k)
{
    AcquisitionRecord r;
    // 2000 / 64 gives 31.25 microns per pixel.
    r.PixelSizeXMicrons = r.PixelSizeYMicrons = 2000.0 / kSide;
    r.ZStepMicrons = 0.5;
    // Position and time follow from the index, so records differ between sections: section 19999
    // gets 9999.5 microns and, below, 239.988 seconds.
    r.ZPositionMicrons = 0.5 * k;
    r.StartTime = "2027-01-03T10:00:00.000+00:00";
    r.SecondsSinceStart = 0.012 * k;
    r.Mode = "xyz";
    r.Channels = {{"PMT0", 10.0, 0, 0.5}};
    r.ProgramVersion = "1.0";
    r.BoardProductType = "PCIe-6363";
    return r;
}

// Built on the first call and kept until the program ends, so the pointers taken from it stay
// valid throughout a benchmark.
const std::vector<int16_t>& Frame()
{
    static const std::vector<int16_t> frame = [] {
        std::vector<int16_t> f(kSide * kSide);
        // Steps by 7 and wraps at 4096: index 585 gives 4095 and index 586 gives 6. As 7 and 4096
        // share no factor, the 4096 samples take each value from 0 to 4095 once.
        for (size_t i = 0; i < f.size(); ++i) f[i] = int16_t(i * 7 % 4096);
        return f;
    }();
    return frame;
}

// The whole stack saved section by section, then loaded back; processor
// seconds per section in the first and the last window.
void BM_RawStack_SaveAndLoad(benchmark::State& state)
{
    const std::string raw = TempPath("stack.raw");
    const int16_t* images[1] = {Frame().data()};
    double saveFirst = 0, saveLast = 0, loadFirst = 0, loadLast = 0;
    for (auto _ : state) {
        // A file left at this path would otherwise be there when section 0 is saved.
        std::filesystem::remove(raw);
        std::string error;
        for (int k = 0; k < kSections; ++k) {
            const double start = ThreadSeconds();
            if (!SaveRawImage(raw, k, StackHeader(k + 1), images, SectionRecord(k), error, kSections)) {
                state.SkipWithError(error.c_str());
                return;
            }
            const double spent = ThreadSeconds() - start;
            if (k < kWindow) saveFirst += spent;
            // Indices 19900 to 19999. All the saves in between still run, since they build up the
            // depth being measured.
            if (k >= kSections - kWindow) saveLast += spent;
        }
        // Here the clock is read once around each window of 100 loads, not around each call as for
        // saving.
        for (int k : {0, kSections - kWindow}) {
            const double start = ThreadSeconds();
            for (int j = k; j < k + kWindow; ++j) {
                RawSection section;
                // A section that loads without its acquisition record also counts as a failure, so
                // the load times include the record.
                if (!LoadRawImage(raw, j, section, error) || !section.RecordStored) {
                    state.SkipWithError(("section " + std::to_string(j) + ": " + error).c_str());
                    return;
                }
            }
            (k == 0 ? loadFirst : loadLast) += ThreadSeconds() - start;
        }
    }
    // Turns a sum over a window into a mean per section: with one iteration, 0.002 s over 100
    // sections becomes 20 microseconds.
    const double n = double(state.iterations()) * kWindow;
    state.counters["save_first_us"] = 1e6 * saveFirst / n;
    state.counters["save_last_us"] = 1e6 * saveLast / n;
    state.counters["load_first_us"] = 1e6 * loadFirst / n;
    state.counters["load_last_us"] = 1e6 * loadLast / n;
}
// One iteration already saves 20000 sections. The reported time is wall-clock time, while the
// counters hold processor time.
BENCHMARK(BM_RawStack_SaveAndLoad)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The stack's export: one multi-page file.
void BM_RawStack_Export(benchmark::State& state)
{
    const std::string raw = TempPath("export.raw");
    const int16_t* images[1] = {Frame().data()};
    std::string error;
    std::filesystem::remove(raw);
    for (int k = 0; k < kSections; ++k)
        if (!SaveRawImage(raw, k, StackHeader(k + 1), images, SectionRecord(k), error, kSections)) {
            state.SkipWithError(error.c_str());
            return;
        }
    SectionExportJob job;
    job.RawFileName = raw;
    job.BaseName = TempPath("export.tif");
    job.Layout.ChannelNames = {"PMT0"};
    job.Layout.NumSections = kSections;
    for (auto _ : state)
        if (!ExportSections(job, error)) state.SkipWithError(error.c_str());
    std::filesystem::remove(raw);
    // The names come from the same base name and layout as the job, so the cleanup follows
    // whatever naming the export uses.
    for (const std::string& file : ExportFiles(job.BaseName, job.Layout)) std::filesystem::remove(file);
}
BENCHMARK(BM_RawStack_Export)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// Baseline: libtiff writing the same frames into one file.
void BM_LibTiff_SameFrames(benchmark::State& state)
{
    const std::string path = TempPath("libtiff.tif");
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        // A failed open skips both the loop and the close, and is reported below.
        bool ok = tif != nullptr;
        for (int k = 0; ok && k < kSections; ++k) {
            // Pages count from 0; the size is in bytes, 4096 samples x 2 = 8192.
            ok = WriteLibTiffPage(tif, kSide, k, kSections, Frame().data(), Frame().size() * 2);
        }
        if (tif != nullptr) TIFFClose(tif);
        if (!ok) state.SkipWithError("libtiff could not write");
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_LibTiff_SameFrames)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& r) {
        const std::string stack = "BM_RawStack_SaveAndLoad";
        if (r.Time(stack) > 0) {
            // A value near 1 means the cost does not grow with depth; 30 against 20 microseconds
            // gives 1.50. A first-window counter of 0 gives 0 instead of a division by zero.
            const auto ratio = [&](const char* last, const char* first) {
                const double bottom = r.CounterValue(stack, first);
                return bottom > 0 ? r.CounterValue(stack, last) / bottom : 0.0;
            };
            // Sections are printed counting from 1, so indices 19900 to 19999 appear as
            // 19901-20000.
            std::printf("%d sections of %dx%d: processor time per section, sections %d-%d / 1-%d: save %.2f, load %.2f\n",
                        kSections, kSide, kSide, kSections - kWindow + 1, kSections, kWindow,
                        ratio("save_last_us", "save_first_us"), ratio("load_last_us", "load_first_us"));
        }
        if (r.Time("BM_RawStack_Export") > 0)
            std::printf("Export of %d sections / libtiff writing the same frames = %.2f\n", kSections,
                        r.Ratio("BM_RawStack_Export", "BM_LibTiff_SameFrames"));
    });
}
