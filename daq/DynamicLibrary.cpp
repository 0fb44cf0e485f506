#include "daq/DynamicLibrary.h"

#include <dlfcn.h>

LibraryHandle LoadDynamicLibrary(const std::string& fileNameOrPath)
{
    // RTLD_LOCAL keeps the library's symbols out of the global namespace, so a
    // second library with the same entry-point names never interposes.
    return dlopen(fileNameOrPath.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* LookUpLibrarySymbol(LibraryHandle library, const char* name)
{
    if (library == nullptr) return nullptr;
    return dlsym(library, name);
}

void UnloadDynamicLibrary(LibraryHandle library)
{
    if (library != nullptr) dlclose(library);
}
