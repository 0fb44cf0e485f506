// The floating-point environment around library calls: some driver libraries
// raise floating-point exceptions internally, so every group of library calls
// runs with all exceptions masked and the caller's environment restored after.
#pragma once

#include <cfenv>

class FPUGuardState {
public:
    // Saves the caller's environment the first time only, then masks everything.
    void Mask();
    // Puts back the environment saved by the first Mask.
    void Restore();
    bool SavedOnce() const { return saved_; }

private:
    std::fenv_t savedEnvironment_{};
    bool saved_ = false;
};
