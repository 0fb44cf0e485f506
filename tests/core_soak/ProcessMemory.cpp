/*
 * Picks two memory figures out of the kernel's line-by-line status text for this process and
 * formats them for test logs.
 */
#include "tests/core_soak/ProcessMemory.h"

#include <fstream>
#include <sstream>

namespace {
// "VmRSS:     12345 kB" -> 12345
bool ReadField(const std::string& line, const char* name, long& kib)
{
    const std::string prefix = std::string(name) + ":";
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    std::istringstream(line.substr(prefix.size())) >> kib;
    return true;
}
} // namespace

ProcessMemory ReadProcessMemory()
{
    ProcessMemory memory;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // A line carries at most one of the names, so the second is tried only when the first did
        // not match.
        ReadField(line, "VmRSS", memory.residentKiB) || ReadField(line, "VmHWM", memory.peakKiB);
    }
    return memory;
}

std::string Describe(const ProcessMemory& memory)
{
    return "VmHWM " + std::to_string(memory.peakKiB) + " kB, VmRSS " + std::to_string(memory.residentKiB) + " kB";
}
