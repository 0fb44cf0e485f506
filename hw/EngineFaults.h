// The acquisition layer's faults as the engine keeps them, and running one
// operation of the layer whose fault, if it fails, is the engine's to tell.
#pragma once

#include "core/ScanHardware.h"
#include "daq/LabIOUnit.h"

inline BoardFault EngineFault(const TDaqFault& fault) { return {fault.Call, fault.Status, fault.Text}; }

// Runs `operation` with the layer showing nothing of its fault; `fault` is
// then the fault it failed with, or none when it succeeded.
template <typename Operation>
bool RunTellingFault(TLabIO& labIO, BoardFault& fault, Operation operation)
{
    TLabIO::CallerTellsFaults callerTells(labIO);
    const bool done = operation();
    fault = done ? BoardFault{} : EngineFault(labIO.LastFault());
    return done;
}
