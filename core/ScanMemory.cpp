/*
 * Adds up the bytes a scan's buffers take, finds what the process can still get, and words the
 * refusal when the two do not fit. Comparing them is left to the caller. A negative amount means
 * "not known" all the way from the readers of the system's figures to the message text.
 */
#include "core/ScanMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/Formatted.h"

ScanMemoryNeed ScanMemoryNeeded(const ScanBufferSizes& sizes)
{
    // A count below one is still reckoned as one channel.
    const std::int64_t inputs = std::max(sizes.InputChannels, 1);
    ScanMemoryNeed need;
    need.WaveformBytes = sizes.OutputScans * sizes.OutputChannels * std::int64_t{sizeof(std::int16_t)};
    need.MapBytes = sizes.FrameSamples * std::int64_t{sizeof(std::int32_t)};
    need.SampleBytes = sizes.OutputScans * inputs * std::int64_t{sizeof(std::int16_t)};
    need.SumBytes = sizes.FrameSamples * inputs * std::int64_t{sizeof(std::int32_t)};
    need.ImageBytes = sizes.ImagePixels * inputs * std::int64_t{sizeof(std::int16_t)};
    need.StagingBytes = sizes.StagingBytes;
    return need;
}

// Adding a byte less than a MiB before the shift rounds up: 1 byte gives 1, 1048576 gives 1,
// 1048577 gives 2. Negative sizes give 0.
std::int64_t MiBRoundedUp(std::int64_t bytes) { return (std::max<std::int64_t>(bytes, 0) + (1 << 20) - 1) >> 20; }

std::string ScanMemoryRefusal(int frameWidth, int frameHeight, const ScanMemoryNeed& need, std::int64_t availableBytes)
{
    auto mib = [](std::int64_t bytes) { return static_cast<long long>(MiBRoundedUp(bytes)); };
    std::string text = Formatted("The scan cannot start: a %d x %d frame needs %lld MiB of memory (mirror waveform "
                                 "%lld MiB, sample-to-pixel map %lld MiB, samples %lld MiB, averaging sums %lld MiB, "
                                 "images %lld MiB, board staging %lld MiB)",
                                 frameWidth, frameHeight, mib(need.Total()), mib(need.WaveformBytes),
                                 mib(need.MapBytes), mib(need.SampleBytes), mib(need.SumBytes), mib(need.ImageBytes),
                                 mib(need.StagingBytes));
    // What can be had is rounded down while needs are rounded up, so a narrow shortage still
    // shows: 10.2 MiB needed against 10.1 reads as 11 against 10.
    text += availableBytes >= 0 ? Formatted(", and only %lld MiB can be had.", static_cast<long long>(availableBytes >> 20))
                                : std::string(", and it could not be had.");
    return text + " Nothing was moved. Choose a smaller frame, fewer channels or fewer lines per section.";
}

namespace {

// "MemAvailable" and "SwapFree" of the system's memory summary, in bytes.
std::int64_t SystemFreeBytes()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    std::int64_t total = 0;
    bool found = false;
    while (std::getline(meminfo, line)) {
        std::istringstream fields(line);
        std::string key;
        long long kib = 0;
        // A line without a name and a number is passed over. The figures are in KiB, hence the
        // 1024 below.
        if (!(fields >> key >> kib)) continue;
        if (key == "MemAvailable:" || key == "SwapFree:") {
            total += std::int64_t{kib} * 1024;
            found = true;
        }
    }
    // Keeps "nothing free" (0) apart from "could not be read" (-1).
    return found ? total : -1;
}

// Address space left under the process's limit; -1 when it has none.
std::int64_t AddressSpaceLeft()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    if (!(statm >> pages)) return -1;
    // The first figure of statm is the process's whole virtual size, counted in pages.
    const std::int64_t used = std::int64_t{pages} * sysconf(_SC_PAGESIZE);
    // Use above the limit gives 0, because a negative result would read as no limit.
    return std::max<std::int64_t>(static_cast<std::int64_t>(limit.rlim_cur) - used, 0);
}

} // namespace

std::int64_t AvailableMemoryBytes()
{
    const std::int64_t system = SystemFreeBytes(), addressSpace = AddressSpaceLeft();
    // An unknown figure must stay out of the minimum, where its -1 would win over the real one.
    if (system < 0) return addressSpace;
    if (addressSpace < 0) return system;
    return std::min(system, addressSpace);
}
