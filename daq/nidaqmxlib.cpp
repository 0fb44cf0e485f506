#include "daq/nidaqmxlib.h"

#include <cstdlib>
#include <vector>

namespace {

constexpr const char* PlatformLibraryFileName = "libnidaqmx.so";
// The vendor's installers provide the versioned name; development set-ups the plain one.
constexpr const char* PlatformLibraryNames[] = {"libnidaqmx.so", "libnidaqmx.so.1"};

std::string& ConfiguredLibraryPath()
{
    static std::string path;
    return path;
}

std::string BaseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct EntryPointSlot {
    const char* name;
    void** pointer;
};

const std::vector<EntryPointSlot>& EntryPointTable()
{
// Stringizing the same token that names the pointer keeps lookup name and target matched. The cast
// lets pointers of different function types share one slot type.
#define KESTRAVA_ENTRY_POINT_SLOT(name, params) {#name, reinterpret_cast<void**>(&daqmx::name)},
    static const std::vector<EntryPointSlot> table = {KESTRAVA_NIDAQMX_ENTRY_POINTS(KESTRAVA_ENTRY_POINT_SLOT)};
#undef KESTRAVA_ENTRY_POINT_SLOT
    return table;
}

LibraryHandle LoadConfiguredLibrary()
{
    const std::string path = NIDAQmxLibraryPath();
    // An explicit path is the sole candidate: if it fails to load, the platform names are not
    // tried.
    if (!path.empty()) return LoadDynamicLibrary(path);
    for (const char* name : PlatformLibraryNames) {
        if (LibraryHandle handle = LoadDynamicLibrary(name)) return handle;
    }
    return nullptr;
}

} // namespace

void SetNIDAQmxLibraryPath(const std::string& path) { ConfiguredLibraryPath() = path; }

std::string NIDAQmxLibraryPath()
{
    // A path set by call wins over the environment; setting an empty one restores the
    // environment's choice.
    if (!ConfiguredLibraryPath().empty()) return ConfiguredLibraryPath();
    const char* fromEnvironment = std::getenv("KESTRAVA_DAQMX_LIBRARY");
    return fromEnvironment != nullptr ? fromEnvironment : "";
}

std::string NIDAQmxLibraryFileName()
{
    const std::string path = NIDAQmxLibraryPath();
    return path.empty() ? PlatformLibraryFileName : BaseName(path);
}

void* GetDLLAddress(LibraryHandle libraryHandle, const char* name, const DaqReportSink& sink)
{
    void* address = LookUpLibrarySymbol(libraryHandle, name);
    if (address == nullptr) sink.ShowMessage(NIDAQmxLibraryFileName() + "- " + name + " not found");
    return address;
}

bool LoadNIDAQmxLibrary(LibraryHandle& libraryHandle, const DaqReportSink& sink)
{
    libraryHandle = LoadConfiguredLibrary();
    if (libraryHandle == nullptr) return false;
    for (const EntryPointSlot& slot : EntryPointTable()) {
        *slot.pointer = GetDLLAddress(libraryHandle, slot.name, sink);
    }
    return true;
}

void UnloadNIDAQmxLibrary(LibraryHandle& libraryHandle)
{
    UnloadDynamicLibrary(libraryHandle);
    libraryHandle = nullptr;
}

const char* const* NIDAQmxEntryPointNames()
{
#define KESTRAVA_ENTRY_POINT_NAME(name, params) #name,
    static const char* const names[] = {KESTRAVA_NIDAQMX_ENTRY_POINTS(KESTRAVA_ENTRY_POINT_NAME)};
#undef KESTRAVA_ENTRY_POINT_NAME
    return names;
}
