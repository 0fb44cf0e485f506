// Run-time binding of the DAQmx library. The program is not linked against it:
// the first opening of the acquisition layer loads it and binds every entry
// point, so the program starts (and says so) on a computer without it.
#pragma once

#include <string>

#include "daq/DaqReports.h"
#include "daq/DynamicLibrary.h"
#include "daq/nidaqmx_prototypes.h"

// One process-wide pointer per entry point, all null until bound. Only the
// binder writes them; every call into the library goes through them. They sit
// in a namespace so that their names never clash with the library's symbols.
namespace daqmx {
#define KESTRAVA_DECLARE_ENTRY_POINT_POINTER(name, params) inline name##_t name = nullptr;
KESTRAVA_NIDAQMX_ENTRY_POINTS(KESTRAVA_DECLARE_ENTRY_POINT_POINTER)
#undef KESTRAVA_DECLARE_ENTRY_POINT_POINTER
} // namespace daqmx

// The library that the next binding loads: an explicit path (command line or
// KESTRAVA_DAQMX_LIBRARY), else the platform's library under its usual names.
void SetNIDAQmxLibraryPath(const std::string& path);
std::string NIDAQmxLibraryPath();
// File name used in messages about the library ("libnidaqmx.so" by default).
std::string NIDAQmxLibraryFileName();

// Loads the library into `libraryHandle` and binds every entry point in table
// order. False (with no message) when the library cannot be loaded; true
// otherwise, also when entry points were missing (each reported once to `sink`).
bool LoadNIDAQmxLibrary(LibraryHandle& libraryHandle, const DaqReportSink& sink);

// Looks up one entry point; null after a "<library>- <name> not found" message to `sink`.
void* GetDLLAddress(LibraryHandle libraryHandle, const char* name, const DaqReportSink& sink);

// Unloads the library. The entry-point pointers keep their values; nothing
// calls them until the next binding.
void UnloadNIDAQmxLibrary(LibraryHandle& libraryHandle);

// Names of all entry points in binding order (for tests and diagnostics).
const char* const* NIDAQmxEntryPointNames();
