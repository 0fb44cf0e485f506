// For tests that run the program's code on the simulated microscope: binds the
// simulated board library (virtual clock, 0.1 s of samples per read, a fixed
// noise seed, the default board) and reaches its control functions.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>

#include "daq/nidaqmxlib.h"

// The simulator's control function of that name (a test failure when it lacks one).
template <typename Function>
Function SimulatorFunction(void* simulator, const char* name)
{
    void* address = dlsym(simulator, name);
    if (address == nullptr) ADD_FAILURE() << "simulator lacks " << name;
    return reinterpret_cast<Function>(address);
}

// Points the binder at the simulated board and returns the library, held open
// for its control functions (dlclose it at the end of the test).
inline void* BindSimulatedMicroscope(const char* library)
{
    setenv("KESTRAVA_SIM_CLOCK", "virtual:0.1", 1);
    setenv("KESTRAVA_SIM_SEED", "7", 1);
    unsetenv("KESTRAVA_SIM_PROFILE");
    unsetenv("KESTRAVA_SIM_AUX");
    unsetenv("KESTRAVA_SIM_STAGE_FILE");
    SetNIDAQmxLibraryPath(library);
    return dlopen(library, RTLD_NOW | RTLD_LOCAL);
}
