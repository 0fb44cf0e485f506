// Resident memory of this process as the kernel counts it, for tests that
// watch a long run for growth.
#pragma once

#include <string>

struct ProcessMemory {
    long residentKiB = -1; // VmRSS: pages resident now
    long peakKiB = -1;     // VmHWM: the most ever resident
};

// Reads VmRSS and VmHWM from /proc/self/status; -1 where a figure is missing.
ProcessMemory ReadProcessMemory();

std::string Describe(const ProcessMemory& memory);

// Freed memory stays in the sanitizer's quarantine, so resident memory
// there says nothing about leaks or growth.
constexpr bool kMemoryFiguresMeaningful =
#if defined(KESTRAVA_SANITIZED)
    false;
#else
    true;
#endif
