// Where the simulated acquisition board library that ships with the program lives.
#pragma once

#include <string>

// Folder of the running executable.
std::string ExecutableFolder();

// The simulated board library beside the executable (build tree), else in the
// installed library folder; empty when neither exists.
std::string SimulatedBoardLibraryPath();
