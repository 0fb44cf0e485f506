/*
 * Finds the simulator library relative to the running program, whose path comes from Linux's /proc
 * link.
 */
#include "app/SimulatorLocation.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string ExecutableFolder()
{
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    // An unreadable link falls back to the current directory.
    return error ? std::string(".") : executable.parent_path().string();
}

std::string SimulatedBoardLibraryPath()
{
    const fs::path folder = ExecutableFolder();
    for (const fs::path& candidate :
         {folder / "libkestrava_simdaq.so", folder / ".." / "lib" / "kestrava" / "libkestrava_simdaq.so"}) {
        // With an error code, a failed check moves on to the next candidate instead of throwing.
        std::error_code error;
        if (fs::exists(candidate, error)) return candidate.lexically_normal().string();
    }
    return {};
}
