/*
 * Saves the floating-point environment once, so that each Restore returns to the same state
 * however often Mask ran; without an earlier Mask it does nothing.
 */
#include "daq/FPUGuard.h"

void FPUGuardState::Mask()
{
    if (!saved_) {
        std::fegetenv(&savedEnvironment_);
        saved_ = true;
    }
    // This copy is dropped: on a repeated Mask it could hold the masked state.
    std::fenv_t ignored;
    std::feholdexcept(&ignored); // non-stop mode: every exception masked
}

void FPUGuardState::Restore()
{
    if (saved_) std::fesetenv(&savedEnvironment_);
}
