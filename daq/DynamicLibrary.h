// The platform's run-time loader behind one seam: load a shared library by
// name or path, look up a symbol, unload. A Windows build would replace only
// DynamicLibrary.cpp.
#pragma once

#include <string>

using LibraryHandle = void*;

LibraryHandle LoadDynamicLibrary(const std::string& fileNameOrPath);
void* LookUpLibrarySymbol(LibraryHandle library, const char* name);
void UnloadDynamicLibrary(LibraryHandle library);
